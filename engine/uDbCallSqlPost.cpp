// The parser's SQL post: the rows of an SQL result posted as transactions of
// another structure, with the transaction in hand as their source.

#include "engine/uDbCall.h"

std::string TDbCall::SQLPost(const std::string&, const std::string& Target, const std::string&, const std::string&,
                             const std::string&) {
  throw Exception("SQL post into " + Target + " not available in this build");
}
