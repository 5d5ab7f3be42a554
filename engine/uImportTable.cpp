// Loading a delimited file straight into a table.

#include "engine/uImport.h"

void TImport::CSVToTable(const std::string&) {
  throw Exception("Loading a delimited file into a table not available in this build");
}
