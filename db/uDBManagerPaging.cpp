// Placeholder bodies: this area is being built; each operation raises a
// clear "not available" error until then.
#include "db/uDBManager.h"

namespace {
[[noreturn]] void NotYet(const char* op) {
  throw Exception(std::string("TDBManager.") + op + " is not available yet");
}
}  // namespace

std::string TDBManager::ChangeSqlForPagination(const std::string&, bool) { NotYet("ChangeSqlForPagination"); }
std::string TDBManager::GetQundorMsg(const std::string&) { NotYet("GetQundorMsg"); }
void TDBManager::update_errorlog(const std::string&, const std::string&) { NotYet("update_errorlog"); }
std::string TDBManager::CreateSessionId() { NotYet("CreateSessionId"); }
bool TDBManager::ReConnectToDatabase() { NotYet("ReConnectToDatabase"); }
std::string TDBManager::MapOrderColumns(const std::string&, const std::string&) { NotYet("MapOrderColumns"); }
