#include "db/uSqlValue.h"

#include <cstring>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "core/uDialect.h"
#include "db/uIdentifier.h"
#include "db/uXDS.h"
#include "platform/rtl/StrUtils.h"
#include "platform/sql/Sql.h"

namespace {

// ---- reading the text ------------------------------------------------------------------------

// How a text is read: the kind's dialect and the session's literal rule.
struct TSqlRules {
  bool Backslashes = false;  // a backslash escapes in '...'
  bool DoubleQuotedLiterals = false;  // "..." is a literal read by the same rule (MySQL)
  bool HashComments = false;
  bool DollarQuotes = false;
  bool EscapeStrings = false;
  bool DashNeedsBlank = false;  // "--" opens a comment only before a blank (MySQL)
  bool BangComments = false;    // "/*!" and "/*M!" hold text the server runs
  bool NestedComments = false;  // "/* /* */ */" is one comment
  bool BracketNames = false;    // [name], "]]" inside
  bool BacktickNames = true;    // `name`, "``" inside
  bool Braces = true;           // "{name}" is a reference to place
};

TSqlRules RulesOf(const TStatementDialect& d, bool backslashes) {
  TSqlRules r;
  r.Backslashes = backslashes;
  r.DoubleQuotedLiterals = d.DoubleQuotedLiterals && backslashes;
  r.HashComments = d.HashComments;
  r.DollarQuotes = d.DollarQuotes;
  r.EscapeStrings = d.EscapeStrings;
  r.DashNeedsBlank = d.DashCommentNeedsBlank;
  r.BangComments = d.RunsBangComments;
  r.NestedComments = d.NestedComments;
  r.BracketNames = d.BracketNames;
  return r;
}

enum class TPieceKind { Blank, Word, Sign, Quoted, Comment, Dollar, Brace };

// One piece of the text, [From, To). A literal, quoted name or dollar body
// comes in several pieces when brace references stand inside it.
struct TPiece {
  TPieceKind Kind = TPieceKind::Blank;
  size_t From = 0, To = 0;
  bool Opens = false;     // the Quoted or Dollar piece that opens its literal or body
  char Quote = 0;         // the quote a Quoted piece or a Brace stands in
  bool EString = false;   // ... which opened as E'
  bool InDollar = false;  // a Brace inside a dollar-quoted body
  bool Unclosed = false;  // a Brace whose "{" has no "}" after it, or the last
                          // piece of a literal, quoted name, body or comment
                          // that never closes
  // The Blank opener and closer of a comment whose text the server runs.
  bool RunOpens = false, RunCloses = false;
};

bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// A dollar-quote tag ("$$" or "$tag$") at i, or "" when there is none.
std::string DollarTag(const std::string& s, size_t i) {
  if (i > 0 && IsWordChar(s[i - 1])) return "";
  size_t j = i + 1;
  while (j < s.size() && IsWordChar(s[j]) && !(j == i + 1 && s[j] >= '0' && s[j] <= '9')) ++j;
  if (j < s.size() && s[j] == '$') return s.substr(i, j - i + 1);
  return "";
}

// Reads text piece by piece as the server reads it, handing each piece to
// visit, which returns false to stop. A brace reference ends at the first
// "}" after its "{" and is never read inside; what follows it is read in
// the state before it. A "{" inside a comment is comment text.
template <typename Visit>
class TSqlWalk {
 public:
  TSqlWalk(const std::string& text, const TSqlRules& rules, Visit& visit)
      : s_(text), n_(text.size()), r_(rules), visit_(visit) {}

  void Run() {
    while (i_ < n_)
      if (!Step()) return;
  }

 private:
  bool Step() {
    const char c = s_[i_];
    if (inRun_ && s_.compare(i_, 2, "*/") == 0) {
      TPiece end;
      end.From = i_;
      end.To = i_ += 2;
      end.RunCloses = true;
      inRun_ = false;
      return visit_(end);
    }
    if (c == '{' && r_.Braces) return Brace(TPiece{});
    TPiece p;
    p.From = i_;
    if (IsWordChar(c)) {
      size_t end = i_;
      while (end < n_ && (IsWordChar(s_[end]) || s_[end] == '$')) ++end;
      // E'...': the prefix and the quote make one literal.
      if (r_.EscapeStrings && end == i_ + 1 && (c == 'E' || c == 'e') && end < n_ && s_[end] == '\'')
        return Quoted(end, true);
      p.Kind = TPieceKind::Word;
      p.To = i_ = end;
      return visit_(p);
    }
    if (c == '\'' || c == '"' || (c == '`' && r_.BacktickNames) || (c == '[' && r_.BracketNames))
      return Quoted(i_, false);
    const bool pair = i_ + 1 < n_;
    p.Kind = TPieceKind::Comment;
    if (r_.BangComments && (s_.compare(i_, 3, "/*!") == 0 || s_.compare(i_, 4, "/*M!") == 0)) {
      // The server runs what follows the version number: only the opener
      // and its "*/" are left out.
      size_t end = s_.find('!', i_) + 1;
      while (end < n_ && s_[end] >= '0' && s_[end] <= '9') ++end;
      p.Kind = TPieceKind::Blank;
      p.RunOpens = true;
      inRun_ = true;
      p.To = end;
    } else if ((c == '-' && pair && s_[i_ + 1] == '-' &&
                (!r_.DashNeedsBlank || i_ + 2 >= n_ || static_cast<unsigned char>(s_[i_ + 2]) <= ' ')) ||
               (c == '#' && r_.HashComments)) {
      const size_t nl = s_.find('\n', i_);
      p.To = nl == std::string::npos ? n_ : nl + 1;
    } else if (c == '/' && pair && s_[i_ + 1] == '*') {
      p.To = CommentEnd(i_ + 2, p.Unclosed);
    } else {
      if (c == '$' && r_.DollarQuotes) {
        const std::string tag = DollarTag(s_, i_);
        if (!tag.empty()) return Dollar(tag);
      }
      p.Kind = static_cast<unsigned char>(c) > ' ' ? TPieceKind::Sign : TPieceKind::Blank;
      p.To = i_ + 1;
    }
    i_ = p.To;
    return visit_(p);
  }

  // Where a "/* */" comment whose text starts at from ends, nested ones
  // counted where the server nests them.
  size_t CommentEnd(size_t from, bool& unclosed) const {
    int depth = 1;
    size_t j = from;
    while (j < n_) {
      if (s_.compare(j, 2, "*/") == 0) {
        j += 2;
        if (--depth == 0) return j;
      } else if (r_.NestedComments && s_.compare(j, 2, "/*") == 0) {
        j += 2;
        ++depth;
      } else {
        ++j;
      }
    }
    unclosed = true;
    return n_;
  }

  // The reference at i_, standing where in says.
  bool Brace(TPiece in) {
    const size_t close = s_.find('}', i_ + 1);
    in.Kind = TPieceKind::Brace;
    in.Opens = false;
    in.Unclosed = close == std::string::npos;
    in.From = i_;
    in.To = in.Unclosed ? n_ : close + 1;
    i_ = in.To;
    return visit_(in);
  }

  // The part of p read so far, up to i_; p goes on from there.
  bool Flush(TPiece& p) {
    if (i_ == p.From) return true;
    p.To = i_;
    if (!visit_(p)) return false;
    p.Opens = false;
    p.From = i_;
    return true;
  }

  // The literal or quoted name whose quote is at q (an E prefix before it
  // when eString).
  bool Quoted(size_t q, bool eString) {
    TPiece p;
    p.Kind = TPieceKind::Quoted;
    p.From = i_;
    p.Opens = true;
    p.Quote = s_[q];
    p.EString = eString;
    const bool escapes = p.Quote == '\'' ? r_.Backslashes || eString
                                         : p.Quote == '"' && r_.DoubleQuotedLiterals;
    const char close = p.Quote == '[' ? ']' : p.Quote;
    i_ = q + 1;
    bool closed = false;
    while (i_ < n_) {
      const char c = s_[i_];
      if (c == '{' && r_.Braces) {
        if (!Flush(p) || !Brace(p)) return false;
        p.From = i_;
        continue;
      }
      if (c == '\\' && escapes && i_ + 1 < n_) {
        i_ += 2;
        continue;
      }
      ++i_;
      if (c != close) continue;
      if (i_ < n_ && s_[i_] == close) {
        ++i_;
        continue;
      }
      closed = true;
      break;
    }
    p.Unclosed = !closed;
    return Flush(p);
  }

  bool Dollar(const std::string& tag) {
    TPiece p;
    p.Kind = TPieceKind::Dollar;
    p.From = i_;
    p.Opens = true;
    p.InDollar = true;
    i_ += tag.size();
    bool closed = false;
    while (i_ < n_) {
      if (s_[i_] == '{' && r_.Braces) {
        if (!Flush(p) || !Brace(p)) return false;
        p.From = i_;
        continue;
      }
      if (s_.compare(i_, tag.size(), tag) == 0) {
        i_ += tag.size();
        closed = true;
        break;
      }
      ++i_;
    }
    p.Unclosed = !closed;
    return Flush(p);
  }

  const std::string& s_;
  const size_t n_;
  const TSqlRules r_;
  Visit& visit_;
  size_t i_ = 0;
  bool inRun_ = false;
};

template <typename Visit>
void WalkSql(const std::string& text, const TSqlRules& rules, Visit visit) {
  TSqlWalk<Visit>(text, rules, visit).Run();
}

// ---- where a value goes in -------------------------------------------------------------------

// Digits with an optional leading "-" and one inner ".".
bool IsPlainNumber(const std::string& s) {
  size_t i = s.size() > 1 && s[0] == '-' ? 1 : 0;
  bool digit = false, point = false;
  for (; i < s.size(); ++i) {
    if (s[i] >= '0' && s[i] <= '9') {
      digit = true;
    } else if (s[i] == '.' && !point && digit && i + 1 < s.size()) {
      point = true;
    } else {
      return false;
    }
  }
  return digit;
}

bool OneOf(std::string_view word, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words)
    if (w == word) return true;
  return false;
}

// Where SQL expects a name, decided by the token before a brace: the last
// word or sign outside quotes and comments, and for a comma the list it
// continues at its depth of parentheses.
class TNamePlaces {
 public:
  void Word(const std::string& lower) {
    TList& list = lists_.back();
    if (lower == "by" && (last_ == "order" || last_ == "group"))
      list = OrderList;
    else if (lower == "select")
      list = SelectList;
    else if (lower == "from")
      list = FromList;
    else if (OneOf(lower, {"where", "group", "order", "having", "limit", "offset", "union",
                           "intersect", "except", "into", "values", "set", "on", "using",
                           "returning", "window", "fetch", "for", "join"}))
      list = NoList;
    last_ = lower;
  }
  void Sign(char c) {
    if (c == '(') {
      lists_.push_back(NoList);
    } else if (c == ')') {
      if (lists_.size() > 1) lists_.pop_back();
    } else if (c == ';') {
      lists_.assign(1, NoList);
    }
    last_ = std::string(1, c);
  }
  // A literal, a quoted name or an inserted value.
  void Operand() { last_.clear(); }

  bool NameExpected() const {
    const TList list = lists_.back();
    if (OneOf(last_, {"from", "join", "into", "update", "table", "."})) return true;
    if (last_ == ",") return list != NoList;
    if (list == SelectList) return OneOf(last_, {"select", "distinct"});
    return list == OrderList && last_ == "by";
  }
  // The brace is one operand of an arithmetic term, not the whole left side
  // of a comparison.
  bool AfterOperator() const { return last_.size() == 1 && std::strchr("+-*/%|&^~", last_[0]); }

 private:
  enum TList { NoList, SelectList, FromList, OrderList };
  std::vector<TList> lists_{NoList};
  std::string last_;
};

// A name that cannot be read as a number either.
bool IsColumnName(const std::string& v) {
  return IsSafeIdentifier(v) && !(v[0] >= '0' && v[0] <= '9');
}

// Whether the text from i, after blanks and comments, compares what stands
// before it: a value there could make the comparison true for every row.
bool ComparisonFollows(const std::string& s, size_t i, bool hashComments) {
  const size_t n = s.size();
  while (i < n) {
    if (static_cast<unsigned char>(s[i]) <= ' ') {
      ++i;
    } else if (s.compare(i, 2, "--") == 0 || (hashComments && s[i] == '#')) {
      i = s.find('\n', i);
    } else if (s.compare(i, 2, "/*") == 0) {
      i = s.find("*/", i + 2);
      if (i != std::string::npos) i += 2;
    } else {
      break;
    }
  }
  if (i >= n) return false;
  if (s[i] == '=' || s[i] == '<' || s[i] == '>' || s.compare(i, 2, "!=") == 0) return true;
  size_t j = i;
  while (j < n && IsWordChar(s[j])) ++j;
  return OneOf(LowerCase(s.substr(i, j - i)),
               {"like", "ilike", "in", "is", "between", "not", "similar", "regexp", "rlike"});
}

}  // namespace

// A brace reference is replaced according to where it stands:
//  - inside a quoted literal or quoted name: the value escaped by that
//    quote's rule (the connection's literal quoting inside '...', backslashes
//    doubled as well inside E'...'), no quotes added;
//  - where SQL expects a name (after from, join, into, update, table or a
//    ".", before a ".", in a select list, a from list, an order or group
//    list): a plain number or a value that passes the identifier check as
//    it is, anything else as a quoted literal;
//  - as the left side of a comparison: only a value that passes the
//    identifier check, since a number or a literal there could make the
//    comparison true for every row;
//  - elsewhere: a plain number as it is, anything else as a quoted literal;
//  - inside a dollar-quoted body: a plain number or a quoted literal; a
//    value with a "$" is refused, since it could end the body;
//  - inside a comment: left as written, since it changes nothing the
//    statement does, while a value with a line break could end the comment.
// A value next to a "$" of the statement always goes in quoted, so that it
// cannot form a dollar-quote tag with it.
std::string PlaceBraceValues(const std::string& text, const std::string& kind,
                             TSqlConnection* conn, const TBracePlacing& how) {
  if (text.find('{') == std::string::npos) return text;
  const TStatementDialect& dialect = StatementDialectOf(kind);
  const bool backslashes = conn ? conn->LiteralBackslashEscapes() : dialect.BackslashEscapes;
  auto literal = [&](const std::string& v) -> std::string {
    if (conn) return conn->QuoteLiteral(v);
    std::string out = "'";
    for (char c : v) {
      if (c == '\'' || (c == '\\' && backslashes)) out += c;
      out += c;
    }
    return out + "'";
  };
  auto doubled = [](const std::string& v, std::string_view chars) {
    std::string out;
    for (char c : v) {
      if (chars.find(c) != std::string_view::npos) out += c;
      out += c;
    }
    return out;
  };
  // A literal whose reading does not depend on the session's rule, for a
  // body that may run under another one.
  auto bodyLiteral = [&](const std::string& v) -> std::string {
    if (dialect.EscapeStrings && v.find('\\') != std::string::npos)
      return "E'" + doubled(v, "'\\") + "'";
    return "'" + doubled(v, "'") + "'";
  };
  // The value as it may stand between two quotes q of the statement.
  auto escaped = [&](const std::string& v, char q, bool eString) -> std::string {
    if (eString) return doubled(v, "'\\");
    if (q == '\'') {
      const std::string l = literal(v);
      return l.substr(1, l.size() - 2);
    }
    // In MySQL a double-quoted text is a literal, read by the literal rule.
    if (q == '"' && dialect.DoubleQuotedLiterals && backslashes) return doubled(v, "\"\\");
    if (q == '[') return doubled(v, "]");
    return doubled(v, std::string_view(&q, 1));
  };

  std::string out;
  out.reserve(text.size());
  const size_t n = text.size();
  TNamePlaces places;
  auto place = [&](const TPiece& p) -> bool {
    const size_t at = p.From;
    std::string name = text.substr(at + 1, (p.Unclosed ? n : p.To - 1) - at - 1);
    if (how.BlankNameEnds) name = Trim(name);
    auto fault = [&](TBraceFault why) {
      if (how.Fault) how.Fault(why, out, at, name);
      return Exception("Invalid sql " + out + text.substr(at));
    };
    if (p.Unclosed) throw fault(TBraceFault::Unclosed);
    if (how.BlankNameEnds && name.empty()) {
      out.append(text, at, std::string::npos);
      return false;
    }
    const TBraceValue given = how.ValueOf(name);
    const std::string& value = given.Text;
    const size_t close = p.To - 1;
    const bool nextToDollar = dialect.DollarQuotes && ((at > 0 && text[at - 1] == '$') ||
                                                       (close + 1 < n && text[close + 1] == '$'));
    const bool number = IsPlainNumber(value) && !nextToDollar;
    if (p.Quote) {
      out += escaped(value, p.Quote, p.EString);
      return true;
    }
    std::string bare;
    if (p.InDollar) {
      if (value.find('$') != std::string::npos) throw fault(TBraceFault::Refused);
      bare = number || given.IsSql ? value : bodyLiteral(value);
    } else if (!places.AfterOperator() && ComparisonFollows(text, close + 1, dialect.HashComments)) {
      if (given.IsSql || nextToDollar || !IsColumnName(value)) throw fault(TBraceFault::Refused);
      bare = value;
    } else if (given.IsSql) {
      if (value.empty()) throw fault(TBraceFault::Refused);
      bare = value;
    } else if (number || ((places.NameExpected() || text.compare(close + 1, 1, ".") == 0) &&
                          !nextToDollar && IsSafeIdentifier(value))) {
      bare = value;
    } else {
      bare = literal(value);
    }
    // "1-{x}" with x = -1 must not become the comment "1--1".
    if (bare[0] == '-' && !out.empty() && out.back() == '-') out += ' ';
    out += bare;
    places.Operand();
    return true;
  };
  WalkSql(text, RulesOf(dialect, backslashes), [&](const TPiece& p) -> bool {
    if (p.Kind == TPieceKind::Brace) return place(p);
    out.append(text, p.From, p.To - p.From);
    switch (p.Kind) {
      case TPieceKind::Word: places.Word(LowerCase(text.substr(p.From, p.To - p.From))); break;
      case TPieceKind::Sign: places.Sign(text[p.From]); break;
      case TPieceKind::Quoted:
      case TPieceKind::Dollar:
        if (p.Opens) places.Operand();
        break;
      default: break;
    }
    return true;
  });
  return out;
}

bool InsideSqlLiteral(const std::string& sql, size_t pos, bool backslashEscapes) {
  TSqlRules rules;
  rules.Backslashes = backslashEscapes;
  bool inside = false;
  WalkSql(sql, rules, [&](const TPiece& p) {
    if (pos >= p.To) return true;
    // The opening quote itself still stands outside.
    inside = p.Quote == '\'' && !(p.Opens && pos == p.From);
    return false;
  });
  return inside;
}

bool BackslashEscapes(TXDS& q) {
  // The literal quoting of the connection is the one source of truth: a
  // kind that escapes backslashes doubles this one.
  return q.Quote("\\").size() > 3;
}

std::string LowerCaseOutsideLiterals(const std::string& sql, const std::string& kind,
                                     bool backslashEscapes) {
  std::string out = sql;
  WalkSql(sql, RulesOf(StatementDialectOf(kind), backslashEscapes), [&](const TPiece& p) {
    if (p.Quote == '\'' || p.InDollar) return true;
    for (size_t i = p.From; i < p.To; ++i)
      if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] + 32);
    return true;
  });
  return out;
}

namespace {
// Words that start a statement of their own.
bool StartsAnotherStatement(const std::string& word) {
  static const char* const kWords[] = {"alter", "begin",  "call",   "commit", "create", "declare",
                                       "deny",  "drop",   "exec",   "execute", "grant", "kill",
                                       "revoke", "rollback", "set", "shutdown", "truncate", "use",
                                       "waitfor", "dbcc", "bulk", "backup", "restore", "replace"};
  for (const char* w : kWords)
    if (word == w) return true;
  return false;
}
}  // namespace

bool SingleReadStatement(const std::string& sql, const TStatementDialect& d, bool backslashEscapes) {
  TSqlRules rules = RulesOf(d, backslashEscapes);
  rules.Braces = false;
  rules.BacktickNames = d.QuoteOpen && std::strcmp(d.QuoteOpen, "`") == 0;
  bool read = true, first = true;
  bool inRunComment = false;
  WalkSql(sql, rules, [&](const TPiece& p) {
    const char c = sql[p.From];
    if (p.Unclosed) {
      read = false;
    } else if (p.RunOpens || p.RunCloses) {
      // The server ends such a comment at the first "*/" and nests none.
      read = p.RunOpens != inRunComment;
      inRunComment = p.RunOpens;
    } else if (p.Kind == TPieceKind::Blank) {
    } else if (p.Kind == TPieceKind::Comment) {
      // The server would end the outer comment at the inner one's "*/".
      read = !(inRunComment && c == '/');
    } else if (first && p.Kind != TPieceKind::Word) {
      read = false;
    } else if (p.Kind == TPieceKind::Sign) {
      read = c != ';';
    } else if (p.Kind == TPieceKind::Word) {
      const std::string word = LowerCase(sql.substr(p.From, p.To - p.From));
      if (first) {
        read = word == "select" || word == "with";
        first = false;
      } else if (word == "into" || word == "insert" || word == "update" || word == "delete" ||
                 word == "merge") {
        read = false;
      } else if (!d.ReadOnlyTransactionSql && StartsAnotherStatement(word)) {
        // A kind whose server cannot be told to refuse writes runs a batch
        // of statements without ";" between them: no word that starts one
        // may follow.
        read = false;
      }
    }
    return read;
  });
  return read && !first && !inRunComment;
}
