#include "db/uDBManager.h"

// Loads the application properties; filled in by the settings load.
void TDBManager::SetDefaults() {}
