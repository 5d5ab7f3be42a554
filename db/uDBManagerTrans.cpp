// Placeholder bodies: this area is being built; each operation raises a
// clear "not available" error until then.
#include "db/uDBManager.h"

namespace {
[[noreturn]] void NotYet(const char* op) {
  throw Exception(std::string("TDBManager.") + op + " is not available yet");
}
}  // namespace

void TDBManager::StartTransaction(const std::string&) { NotYet("StartTransaction"); }
void TDBManager::Commit(const std::string&) { NotYet("Commit"); }
void TDBManager::RollBack(const std::string&) { NotYet("RollBack"); }
bool TDBManager::InTransaction() { NotYet("InTransaction"); }
void TDBManager::Disconnect(const std::string&) { NotYet("Disconnect"); }
TDateTime TDBManager::GetServerDateTime() { NotYet("GetServerDateTime"); }
TXDS* TDBManager::GetXDS(TXDS*) { NotYet("GetXDS"); }
TXDS* TDBManager::GetData(TXDS*, const std::string&, const std::string&) { NotYet("GetData"); }
void TDBManager::CloseAllDS() { NotYet("CloseAllDS"); }
void TDBManager::Setmygf(TGeneralFunctions*) { NotYet("Setmygf"); }
