// Placeholder bodies: this area is being built; each operation raises a
// clear "not available" error until then.
#include "db/uDBManager.h"

namespace {
[[noreturn]] void NotYet(const char* op) {
  throw Exception(std::string("TDBManager.") + op + " is not available yet");
}
}  // namespace

void TDBManager::WriteMemo(const std::string&, const std::string&, const std::string&, const std::string&) { NotYet("WriteMemo"); }
void TDBManager::WriteMemo(const std::string&, const std::string&, const std::string&, const std::string&, bool) { NotYet("WriteMemo"); }
void TDBManager::WriteMemo(const std::string&, const std::string&, const std::string&, const std::string&, int) { NotYet("WriteMemo"); }
void TDBManager::WriteBlob(const std::string&, const std::string&, const std::string&, const std::string&) { NotYet("WriteBlob"); }
void TDBManager::WriteBlob(const std::string&, const std::string&, const std::string&, const std::string&, bool) { NotYet("WriteBlob"); }
void TDBManager::WriteCLOB(const std::string&, const std::string&, const std::string&, const std::string&) { NotYet("WriteCLOB"); }
void TDBManager::ReadMemo(const std::string&, const std::string&, const std::string&, const std::string&) { NotYet("ReadMemo"); }
void TDBManager::ReadMemo(const std::string&, const std::string&, const std::string&, const std::string&, const std::string&, std::string&) { NotYet("ReadMemo"); }
void TDBManager::ReadMemo(const std::string&, const std::string&, const std::string&, std::string&) { NotYet("ReadMemo"); }
void TDBManager::ReadBlob(const std::string&, const std::string&, const std::string&, const std::string&) { NotYet("ReadBlob"); }
void TDBManager::ReadBlob(const std::string&, const std::string&, const std::string&, const std::string&, bool) { NotYet("ReadBlob"); }
int TDBManager::SplitFileIntoParts(const std::string&, int) { NotYet("SplitFileIntoParts"); }
