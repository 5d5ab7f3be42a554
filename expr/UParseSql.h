#pragma once
// How values reach an SQL text through brace references ("{name}"): the one
// rule the expression engine and the report packs share. A value goes in by
// where its reference stands (inside a quoted literal escaped for it as the
// session reads literals; outside, a number as it stands and other text as
// a quoted literal; the finer cases are described at the definition), and
// inserted text is never scanned again.

#include <functional>
#include <string>

class TSqlConnection;

struct TBraceValue {
  std::string Text;
  // Text is SQL already, made by the caller from numbers and quoted
  // literals (a list of a grid's values): outside quotes it goes in as it
  // stands, except as the left side of a comparison, where it is refused;
  // inside quotes it is escaped like any other text.
  bool IsSql = false;
};

// The value of the reference whose braces enclose name (as written); raising
// abandons the whole substitution.
using TBraceValueOf = std::function<TBraceValue(const std::string& name)>;

// text with every brace reference replaced. kind is the database kind
// ("postgre", "mysql", ...); conn, when given, decides how its session reads
// literals at this moment. A reference without its "}", or a value that
// cannot stand where its reference does, raises "Invalid sql ...".
std::string ReplaceBraceValues(const std::string& text, const std::string& kind,
                               TSqlConnection* conn, const TBraceValueOf& valueOf);
