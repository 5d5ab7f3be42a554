#pragma once
// The one reader of SQL texts that values are written into in place of
// brace references ("{name}": the expression engine's statements, the
// report packs, the print and Word layouts' field markers, an iview's
// dynamic parameters). It reads a text as the server will: quoted literals
// by the session's literal rule, quoted names, "--" and "/* */" comments
// (and "#" where the kind has them), dollar-quoted bodies. A value goes in
// by where its reference stands, so that no value can change the shape of
// the statement, and inserted text is never read again.

#include <functional>
#include <string>

class TSqlConnection;
class TXDS;
struct TStatementDialect;

struct TBraceValue {
  std::string Text;
  // Text is SQL already, made by the caller from numbers and quoted
  // literals (a list of a grid's values): outside quotes it goes in as it
  // stands, except as the left side of a comparison, where it is refused;
  // inside quotes it is escaped like any other text.
  bool IsSql = false;
};

// The value of the reference whose braces enclose name; raising abandons
// the whole placing.
using TBraceValueOf = std::function<TBraceValue(const std::string& name)>;

// Why a reference could not be placed.
enum class TBraceFault {
  Unclosed,  // its "{" has no "}" after it
  Refused    // its value cannot stand where the reference does
};

struct TBracePlacing {
  TBraceValueOf ValueOf;
  // Raises the caller's error. done is the text made before the reference,
  // at the place of its "{" in the text, name as ValueOf would get it.
  std::function<void(TBraceFault fault, const std::string& done, size_t at,
                     const std::string& name)>
      Fault;
  // Names are trimmed, and a blank one ends the placing: the rest of the
  // text stays as written.
  bool BlankNameEnds = false;
};

// text with its brace references replaced. kind is the database kind
// ("postgre", "mysql", ...); conn, when given, decides how its session reads
// literals at this moment (a statement run before may have switched it) and
// quotes the literals.
std::string PlaceBraceValues(const std::string& text, const std::string& kind,
                             TSqlConnection* conn, const TBracePlacing& how);

// Whether the place pos of sql lies inside a single-quoted literal, sql read
// by the rules every kind shares: quotes (doubled quotes, and with
// backslashEscapes a backslash, escape the next character), quoted names,
// "--" and "/* */" comments.
bool InsideSqlLiteral(const std::string& sql, size_t pos, bool backslashEscapes);

// Whether a backslash escapes the next character of a literal on q's
// connection, asked now.
bool BackslashEscapes(TXDS& q);

// sql with A to Z lower-cased outside its single-quoted literals and its
// dollar-quoted bodies, read as PlaceBraceValues reads it for kind.
std::string LowerCaseOutsideLiterals(const std::string& sql, const std::string& kind,
                                     bool backslashEscapes);

// Whether sql is one read: a single SELECT or WITH statement without INTO
// and without a part that changes data, its words read as the server of
// the dialect reads them (comments, quoted literals and quoted names
// stepped over; backslashEscapes: a backslash escapes inside '...'). A text
// that does not end where the server would see it end (an open literal or
// comment) is no read either.
bool SingleReadStatement(const std::string& sql, const TStatementDialect& d, bool backslashEscapes);
