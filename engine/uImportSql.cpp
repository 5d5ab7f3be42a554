// Posting the rows of an SQL result or of an iview result into a structure.

#include "engine/uImport.h"

void TImport::ReadFromSqlResult(const std::string&, const std::string& transname, const std::string&,
                                const std::string&, const std::string&) {
  throw Exception("Posting an SQL result into " + transname + " not available in this build");
}
void TImport::ReadFromIviewRows(const std::string& transname, const std::string&, const std::string&,
                                const std::string&) {
  throw Exception("Posting iview rows into " + transname + " not available in this build");
}
