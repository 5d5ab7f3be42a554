// Placeholder bodies: this area is being built; each operation raises a
// clear "not available" error until then.
#include "db/uDBManager.h"

namespace {
[[noreturn]] void NotYet(const char* op) {
  throw Exception(std::string("TDBManager.") + op + " is not available yet");
}
}  // namespace

bool TDBManager::OpenConnection() { NotYet("OpenConnection"); }
bool TDBManager::Gateclose() { NotYet("Gateclose"); }
bool TDBManager::GateOpen() { NotYet("GateOpen"); }
void TDBManager::CloseConnection(pConnection) { NotYet("CloseConnection"); }
void TDBManager::SaveToConnectInfo(pConnection) { NotYet("SaveToConnectInfo"); }
int64_t TDBManager::Gen_id(pConnection) { NotYet("Gen_id"); }
