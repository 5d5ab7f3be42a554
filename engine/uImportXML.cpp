// The XML import: a data file read through a map file straight into tables.

#include "engine/uImport.h"

void TImport::XMLImport(const std::string&, const std::string&) {
  throw Exception("The XML import not available in this build");
}
