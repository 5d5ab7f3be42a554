#include "db/uSqlValue.h"

#include "db/uXDS.h"
#include "platform/sql/Sql.h"

namespace {

bool Digit(char c) { return c >= '0' && c <= '9'; }
bool Letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool Number(const std::string& v) {
  size_t i = 0;
  if (i < v.size() && (v[i] == '-' || v[i] == '+')) ++i;
  size_t digits = 0;
  while (i < v.size() && Digit(v[i])) ++i, ++digits;
  if (i < v.size() && v[i] == '.') {
    ++i;
    while (i < v.size() && Digit(v[i])) ++i, ++digits;
  }
  return digits > 0 && i == v.size();
}

// Walks sql up to end, telling for each place whether it lies in a literal.
template <typename Visit>
void Walk(const std::string& sql, size_t end, bool backslashEscapes, Visit visit) {
  char open = 0;  // the quote of the literal or name in hand
  for (size_t i = 0; i < end && i < sql.size(); ++i) {
    const char c = sql[i];
    visit(i, open == '\'');
    if (open == 0) {
      if (c == '\'' || c == '"' || c == '`') open = c;
    } else if (open == '\'' && backslashEscapes && c == '\\') {
      if (i + 1 < sql.size()) visit(++i, true);
    } else if (c == open) {
      if (i + 1 < sql.size() && sql[i + 1] == open)
        visit(++i, open == '\'');
      else
        open = 0;
    }
  }
}

}  // namespace

bool InsideSqlLiteral(const std::string& sql, size_t pos, bool backslashEscapes) {
  bool inside = false;
  Walk(sql, pos + 1, backslashEscapes, [&](size_t i, bool lit) {
    if (i == pos) inside = lit;
  });
  return inside;
}

bool PlainSqlValue(const std::string& value) {
  if (value.empty() || Number(value)) return true;
  for (char c : value)
    if (!Letter(c) && !Digit(c) && c != '_' && c != '.') return false;
  return true;
}

std::string SqlValueAt(const std::string& sql, size_t pos, const std::string& name,
                       const std::string& value, bool backslashEscapes) {
  if (!InsideSqlLiteral(sql, pos, backslashEscapes)) {
    if (PlainSqlValue(value)) return value;
    throw ESqlError("Invalid value for {" + name + "} in the SQL text",
                    TSqlErrorKind::InvalidStatement);
  }
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (c == '\0')
      throw ESqlError("Invalid value for {" + name + "} in the SQL text",
                      TSqlErrorKind::InvalidStatement);
    if (c == '\'' || (backslashEscapes && c == '\\')) out += c;
    out += c;
  }
  return out;
}

bool BackslashEscapes(TXDS& q) {
  // The literal quoting of the connection is the one source of truth: a
  // kind that escapes backslashes doubles this one.
  return q.Quote("\\").size() > 3;
}

std::string SqlValueAt(TXDS& q, const std::string& sql, size_t pos, const std::string& name,
                       const std::string& value) {
  return SqlValueAt(sql, pos, name, value, BackslashEscapes(q));
}

std::string LowerCaseOutsideLiterals(const std::string& sql, bool backslashEscapes) {
  std::string out = sql;
  Walk(sql, sql.size(), backslashEscapes, [&](size_t i, bool lit) {
    if (!lit && out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] + 32);
  });
  return out;
}
