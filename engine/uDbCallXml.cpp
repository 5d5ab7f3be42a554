// Posting XML rows and saving detail structures.

#include "engine/uDbCall.h"
