// The engine's SQL lookups (named queries, delimited columns, variables from
// query rows), how variable values reach SQL texts (parameters and brace
// references), bulk execution, table construction and stored procedures.

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/uDialect.h"
#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "db/uIdentifier.h"
#include "db/uXDS.h"
#include "expr/UParse.h"
#include "expr/UParseFunctionTable.h"
#include "expr/UParseSql.h"
#include "platform/rtl/FieldTypes.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"

namespace {

TDBManager& Manager(TEVAL& e) {
  if (!e.zyv || !e.zyv->dbm || !e.zyv->dbm->Connection)
    throw Exception(
        "Database connection not established. Please varify connection parameters and DB "
        "connectivity");
  return *e.zyv->dbm;
}

std::unique_ptr<TXDS> BufferedDataSet(TEVAL& e, const std::string& name) {
  std::unique_ptr<TXDS> q = Manager(e).GetXDS(nullptr);
  if (!name.empty()) q->Name = name;
  q->Setbuffered(true);
  return q;
}

std::string DbKind(TEVAL& e) {
  if (e.zyv && e.zyv->dbm && e.zyv->dbm->Connection) return e.zyv->dbm->Connection->DbType;
  return e.gf().dbase;
}

// The system has no user interface: what a message box would show goes to
// the trace, where a person running the program by hand reads it.
void ShowMessageBox(TEVAL& e, const std::string& text) { e.gf().Trace(text); }

// A Yes/No question. Nobody can answer one here, and the question guards a
// step that loses data, so the answer is no.
bool ConfirmBox(TEVAL& e, const std::string& text) {
  e.gf().Trace(text);
  return false;
}

std::string RowText(const TClientDataSet& d, int col) {
  if (col >= d.FieldCount() || d.IsEmpty()) return "";
  return d.FieldText(col);
}

// Letters, digits and "_" only; the name becomes part of a dataset name.
bool IsQueryName(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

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

// ---- the dispatcher of this part ---------------------------------------------

void TEVAL::CallSqlFunction(int fn, const TParamArray& FParam, std::string& Result) {
  switch (fn) {
    case fnSqlGet:
      if (OnSQLGet)
        OnSQLGet(FParam[1], FParam[2], Result);
      else
        SQLGet(FParam[1], FParam[2], Result);
      break;
    case fnFindRecord:
      if (OnFindRecord)
        OnFindRecord(FParam[1], FParam[2], FParam[3], Result);
      else
        FindRecord(FParam[1], FParam[2], FParam[3], Result);
      break;
    case fnFireSql:
      if (OnFireSQL)
        OnFireSQL(FParam[1], FParam[2]);
      else
        FireSQL(FParam[1], FParam[2]);
      break;
    case fnGetDelimitedStr: Result = GetDelimitedStr(FParam[1], FParam[2], FParam[3]); break;
    case fnSQLRegVar: SQLRegVar(FParam[1], FParam[2]); break;
    case fnBulkExecute:
      Result = BulkExecute(FParam[1]);
      if (!Result.empty()) {
        if (gf().IsService) throw Exception(Result);
        ShowMessageBox(*this, Result);
      }
      break;
    case fnConstructTable: ConstructTable(FParam[1], FParam[2]); break;
    case fnDoStoredProc: Result = doStoredProc(FParam[1], FParam[2], FParam[3]); break;
    default: break;
  }
}

// ---- variable values in SQL texts ------------------------------------------------

// A brace reference is replaced according to where it stands, so that no
// value can change the shape of the statement:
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
// Quotes are read by the session's literal rule as the driver reports it
// at this moment, which a statement run before may have switched.
// A value next to a "$" of the statement always goes in quoted, so that it
// cannot form a dollar-quote tag with it.
// Inserted text is never scanned again, so a value that holds a reference
// (to itself or another) is inserted once, as it stands.
std::string ReplaceBraceValues(const std::string& text, const std::string& kind,
                               TSqlConnection* conn, const TBraceValueOf& valueOf) {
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
    if (q == '"' && dialect.BackslashEscapes && backslashes) return doubled(v, "\"\\");
    return doubled(v, std::string_view(&q, 1));
  };

  std::string out;
  out.reserve(text.size());
  const size_t n = text.size();
  TNamePlaces places;
  char quote = 0;             // the quote of the literal or name being read
  bool escapeString = false;  // the literal being read is an E'...'
  std::string dollarTag;      // the tag of the dollar-quoted body being read
  enum { None, Line, Block } comment = None;
  size_t i = 0;
  auto invalid = [&]() { return Exception("Invalid sql " + out + text.substr(i)); };
  while (i < n) {
    const char c = text[i];
    if (comment == Line) {
      out += c;
      ++i;
      if (c == '\n') comment = None;
      continue;
    }
    if (comment == Block) {
      if (c == '*' && i + 1 < n && text[i + 1] == '/') {
        out += "*/";
        i += 2;
        comment = None;
      } else {
        out += c;
        ++i;
      }
      continue;
    }
    if (c == '{') {
      const size_t close = text.find('}', i + 1);
      if (close == std::string::npos) throw invalid();
      const TBraceValue given = valueOf(text.substr(i + 1, close - i - 1));
      const std::string& value = given.Text;
      const bool nextToDollar = dialect.DollarQuotes && ((i > 0 && text[i - 1] == '$') ||
                                                         (close + 1 < n && text[close + 1] == '$'));
      const bool number = IsPlainNumber(value) && !nextToDollar;
      if (quote) {
        out += escaped(value, quote, escapeString);
        i = close + 1;
        continue;
      }
      std::string bare;
      if (!dollarTag.empty()) {
        if (value.find('$') != std::string::npos) throw invalid();
        bare = number || given.IsSql ? value : bodyLiteral(value);
      } else if (!places.AfterOperator() && ComparisonFollows(text, close + 1, dialect.HashComments)) {
        if (given.IsSql || nextToDollar || !IsColumnName(value)) throw invalid();
        bare = value;
      } else if (given.IsSql) {
        if (value.empty()) throw invalid();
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
      i = close + 1;
      continue;
    }
    if (!dollarTag.empty()) {
      if (text.compare(i, dollarTag.size(), dollarTag) == 0) {
        out += dollarTag;
        i += dollarTag.size();
        dollarTag.clear();
      } else {
        out += c;
        ++i;
      }
      continue;
    }
    if (quote) {
      const bool escapes = quote == '\'' ? backslashes || escapeString
                                         : quote == '"' && dialect.BackslashEscapes && backslashes;
      if (c == '\\' && escapes && i + 1 < n) {
        out.append(text, i, 2);
        i += 2;
        continue;
      }
      out += c;
      ++i;
      if (c == quote) {
        if (i < n && text[i] == quote) {
          out += text[i++];
        } else {
          quote = 0;
          escapeString = false;
        }
      }
      continue;
    }
    if (IsWordChar(c)) {
      size_t end = i;
      while (end < n && (IsWordChar(text[end]) || text[end] == '$')) ++end;
      const std::string word = text.substr(i, end - i);
      // E'...': the prefix and the quote make one literal.
      if (dialect.EscapeStrings && end == i + 1 && (c == 'E' || c == 'e') && end < n &&
          text[end] == '\'') {
        out += word;
        i = end;
        escapeString = true;
        continue;
      }
      out += word;
      i = end;
      places.Word(LowerCase(word));
      continue;
    }
    if (c == '\'' || c == '"' || c == '`') {
      quote = c;
      places.Operand();
      out += c;
      ++i;
      continue;
    }
    if ((c == '-' && i + 1 < n && text[i + 1] == '-') || (c == '#' && dialect.HashComments)) {
      comment = Line;
    } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      out += "/*";
      i += 2;
      comment = Block;
      continue;
    } else if (c == '$' && dialect.DollarQuotes) {
      const std::string tag = DollarTag(text, i);
      if (!tag.empty()) {
        dollarTag = tag;
        places.Operand();
        out += tag;
        i += tag.size();
        continue;
      }
    }
    if (static_cast<unsigned char>(c) > ' ' && comment == None) places.Sign(c);
    out += c;
    ++i;
  }
  return out;
}

std::string TEVAL::ReplaceBraceVars(const std::string& text) {
  if (text.find('{') == std::string::npos) return text;
  TSqlConnection* conn = zyv && zyv->dbm && zyv->dbm->Connection
                             ? zyv->dbm->Connection->Driverconnection()
                             : nullptr;
  return ReplaceBraceValues(text, DbKind(*this), conn,
                            [this](const std::string& name) { return TBraceValue{GetVarValue(name)}; });
}

void TEVAL::ReplaceParams(TXDS& Q) {
  const std::string text = Q.buffered() ? Q.CDS->CommandText : Q.SqlText();
  if (text.find('{') != std::string::npos) Q.SetStatement(ReplaceBraceVars(text));
  TStringList& names = Q.GetParamNames();
  // A date parameter may rewrite the statement, so the list is read anew
  // for every parameter.
  const int count = Q.buffered() ? Q.CDS->Params().Count() : names.Count();
  for (int i = 0; i < count; ++i) {
    const std::string name = Q.buffered() ? Q.CDS->Params()[i].Name : names[i];
    std::string value = GetVarValue(name);
    const std::string type = LastVarType;
    if (value.empty() && type == "n") value = "0";
    Q.AssignParam(i, value, type);
  }
}

// ---- named queries ------------------------------------------------------------------

namespace {

TXDS* FindQuery(std::vector<std::unique_ptr<TXDS>>& list, const std::string& name) {
  for (auto& q : list)
    if (q->Name == name) return q.get();
  return nullptr;
}

}  // namespace

void TEVAL::FireSQL(const std::string& SQLName, const std::string& SqlText) {
  if (!IsQueryName(SQLName)) throw Exception("Invalid query name \"" + SQLName + "\"");
  const std::string sql = Trim(SqlText);
  const std::string qname = "Expr_" + SQLName;
  const bool isSelect = LowerCase(sql.substr(0, 6)) == "select";
  TXDS* q = FindQuery(QueryList, qname);
  std::unique_ptr<TXDS> once;  // the dataset of a statement that runs once
  if (q && !isSelect) {
    // A statement that is no select keeps no query under its name, also
    // when a select was kept there.
    for (auto it = QueryList.begin(); it != QueryList.end(); ++it)
      if (it->get() == q) {
        once = std::move(*it);
        QueryList.erase(it);
        break;
      }
  }
  if (!q) {
    once = BufferedDataSet(*this, qname);
    q = once.get();
    if (isSelect) QueryList.push_back(std::move(once));
  }
  q->close();
  q->SetStatement(sql);
  ReplaceParams(*q);
  if (gf().RemoteLogin || isSelect)
    q->open();
  else
    q->execsql();
  if (once) once->close();
}

void TEVAL::SQLGet(const std::string& SQLName, const std::string& FieldName,
                   std::string& ResultStr) {
  TXDS* q = FindQuery(QueryList, "Expr_" + SQLName);
  if (!q) return;
  const int col = q->CDS->CommandText.empty() ? -1 : q->CDS->FindField(FieldName);
  if (col < 0) throw Exception("Unable to Evaluate an expression : SQLGet");
  ResultStr = RowText(*q->CDS, col);
}

void TEVAL::FindRecord(const std::string& SQLName, const std::string& SearchField,
                       const std::string& SearchValue, std::string& found) {
  TXDS* q = FindQuery(QueryList, "Expr_" + SQLName);
  if (!q) return;
  TClientDataSet& d = *q->CDS;
  if (d.CommandText.empty()) throw Exception("Unable to Evaluate an expression : SQLGet");
  const int col = d.FindField(SearchField);
  if (col < 0) throw Exception("Unable to Evaluate an expression : SQLGet" + SearchField);
  bool ok = false;
  if (IsIntegerOrFloatField(d.FieldDef(col).DataType)) {
    ok = gf().QueryLocate(d, d.FieldDef(col).Name, StrToFloat(SearchValue));
    if (!ok && d.RecordCount() > 0) d.Last();
  } else {
    const int was = d.RecNo();
    for (d.First(); !d.Eof(); d.Next())
      if (SameText(d.FieldText(col), SearchValue)) {
        ok = true;
        break;
      }
    if (!ok && was > 0) d.MoveTo(was);
  }
  found = ok ? "T" : "F";
}

// ---- lookups of one call ------------------------------------------------------------

std::string TEVAL::GetDelimitedStr(const std::string& sqltext, const std::string& fieldname,
                                   const std::string& delimiter) {
  std::string value;
  if (LowerCase(sqltext.substr(0, 7)) != "select ") return value;
  std::unique_ptr<TXDS> q = BufferedDataSet(*this, "Q__Delimited");
  q->SetStatement(ReplaceBraceVars(sqltext));
  const int count = q->CDS->Params().Count();
  for (int i = 0; i < count; ++i) q->AssignParam(i, GetVarValue(q->CDS->Params()[i].Name), "c");
  q->open();
  const TClientDataSet& d = *q->CDS;
  const int col = d.FindField(fieldname);
  if (col < 0) return value;
  const std::string delim = delimiter.empty() ? "," : delimiter;
  for (q->CDS->First(); !d.Eof(); q->CDS->Next()) value += d.FieldText(col) + delim;
  if (!value.empty()) value.erase(value.size() - delim.size());
  return value;
}

void TEVAL::SQLRegVar(const std::string& SQLText, const std::string& Direct) {
  if (!zyv || !zyv->dbm) return;
  std::unique_ptr<TXDS> q = BufferedDataSet(*this, "");
  q->SetStatement(SQLText);
  ReplaceParams(*q);
  q->open();
  TClientDataSet& d = *q->CDS;
  const std::string direct = LowerCase(Direct);
  if (direct == "true" || direct == "t") {
    for (d.First(); !d.Eof(); d.Next())
      for (int col = 0; col < d.FieldCount(); ++col) {
        std::string type = LowerCase(gf().GetDataType(d.FieldDef(col).DataType));
        if (type == "image") continue;
        // Types the helper does not name (Booleans among them) read as text.
        if (type == "text" || type == "unknown" || type.empty()) type = "character";
        const std::string& name = d.FieldDef(col).Name;
        const std::string value = d.FieldText(col);
        RegisterVar(name, type[0], value);
        const int at = MemVarList.IndexOf(name);
        if (at < 0) {
          MemVarList.Add(name);
          MemValList.Add(value);
          MemTypeStr += type[0];
        } else {
          MemValList[at] = value;
          MemTypeStr[at] = type[0];
        }
      }
    return;
  }
  const int nameCol = d.FindField("varname"), valueCol = d.FindField("varvalue"),
            typeCol = d.FindField("vartype");
  if (nameCol < 0 || valueCol < 0 || typeCol < 0) return;
  for (d.First(); !d.Eof(); d.Next()) {
    const std::string type = d.FieldText(typeCol);
    // A row without a type letter registers a character variable.
    RegisterVar(d.FieldText(nameCol), type.empty() ? 'c' : type[0], d.FieldText(valueCol));
  }
}

// ---- bulk execution ----------------------------------------------------------------------

std::string TEVAL::BulkExecute(const std::string& s) {
  Trace("   >>Executing BulkExecute");
  std::unique_ptr<TXDS> list = BufferedDataSet(*this, "");
  list->SetStatement(s);
  try {
    const int count = list->CDS->Params().Count();
    for (int i = 0; i < count; ++i) {
      const std::string value = GetVarValue(list->CDS->Params()[i].Name);
      list->AssignParam(i, value, LastVarType);
    }
    Trace("   Executing query " + s);
    Trace("   Executing query in server : " + s);
    list->open();
  } catch (const std::exception& e) {
    LogLine("BulkExecute", e.what());
    Trace(std::string("   ") + e.what());
    return e.what();
  }
  TClientDataSet& rows = *list->CDS;
  if (rows.RecordCount() == 0) return "";
  const int columns = rows.FieldCount();
  std::unique_ptr<TXDS> st = BufferedDataSet(*this, "");
  std::string progress;
  try {
    for (rows.First(); !rows.Eof(); rows.Next()) {
      const std::string text = rows.FieldText(0);
      if (Trim(text).empty()) continue;
      const std::string types = columns > 1 ? rows.FieldText(1) : "";
      progress = columns == 3 ? rows.FieldText(2) : "";
      st->close();
      st->SetStatement(text);
      if (OnDisplayMessage) OnDisplayMessage("Executing " + text, "f");
      Trace("   Executing " + text);
      if (columns == 3 && OnDisplayMessage) OnDisplayMessage(progress, "f");
      const int count = st->CDS->Params().Count();
      for (int k = 0; k < count; ++k) {
        const std::string name = st->CDS->Params()[k].Name;
        const std::string value = GetVarValue(name);
        if (columns == 1) {
          TSqlParam& p = st->CDS->Params()[k];
          p.Value = TSqlValue::Of(value);
          p.Bound = true;
        } else {
          const std::string letter =
              k < static_cast<int>(types.size()) ? LowerCase(types.substr(k, 1)) : "c";
          st->AssignParam(k, value, letter);
        }
        Trace("   " + name + "=" + ShownValue(name, value));
      }
      st->execsql();
    }
  } catch (const std::exception& e) {
    LogLine("BulkExecute", e.what());
    if (OnDisplayMessage) {
      if (columns == 3) OnDisplayMessage(progress, "f");
    } else {
      Trace(std::string("   Result Error ") + e.what());
    }
    return e.what();
  }
  return "";
}

// ---- table construction ------------------------------------------------------------------

namespace {

// The letter of the column types that the definition rows name.
std::string FieldTypeLetter(TFieldType t) {
  switch (t) {
    case ftString: case ftFixedChar: case ftWideString:
      return "c";
    case ftSmallint: case ftInteger: case ftWord: case ftFloat: case ftCurrency: case ftBCD:
    case ftBytes: case ftVarBytes: case ftAutoInc: case ftLargeint: case ftFMTBcd:
      return "n";
    case ftDate: case ftTime: case ftDateTime: case ftTimeStamp:
      return "d";
    case ftMemo: case ftFmtMemo: case ftOraClob:
      return "t";
    case ftBlob: case ftGraphic: case ftOraBlob:
      return "i";
    case ftBoolean:
      return "b";
    case ftUnknown: case ftParadoxOle: case ftDBaseOle: case ftTypedBinary: case ftCursor:
    case ftADT: case ftArray: case ftReference: case ftDataSet: case ftVariant: case ftInterface:
    case ftIDispatch: case ftGuid:
      return "u";
    default:
      return "";
  }
}

// One row of the definition query.
struct TColumnRow {
  std::string Name, Letter;
  int32_t Width = 0, Decimals = 0;
};

int32_t IntAt(const TClientDataSet& d, int col) {
  if (col >= d.FieldCount()) return 0;
  return d.Fields(col).AsInteger();
}

}  // namespace

bool TEVAL::TableFound(const std::string& tablename, TXDS& q) {
  try {
    RequireIdentifier(tablename, "table");
    q.Setbuffered(true);
    q.close();
    // Whether it opens is all that is asked: no row is fetched.
    q.SetStatement("Select * from " + UpperCase(tablename) + " where 1=2");
    q.open();
    return true;
  } catch (const std::exception& e) {
    LogLine("TableFound", e.what());
    return false;
  }
}

void TEVAL::ConstructTable(const std::string& s, const std::string& tablename) {
  std::vector<TColumnRow> rows;
  {
    std::unique_ptr<TXDS> def = BufferedDataSet(*this, "");
    def->SetStatement(s);
    def->open();
    TClientDataSet& d = *def->CDS;
    for (d.First(); !d.Eof(); d.Next())
      rows.push_back({RowText(d, 0), LowerCase(RowText(d, 1)), IntAt(d, 2), IntAt(d, 3)});
  }
  if (rows.empty()) return;
  ++Manager(*this).TableChanges;
  const std::string kind = DbKind(*this);
  try {
    // Every name is checked before the first statement, so that a bad one
    // leaves the table as it was.
    RequireIdentifier(tablename, "table");
    for (const TColumnRow& r : rows) RequireIdentifier(r.Name, "column");
    std::unique_ptr<TXDS> exec = Manager(*this).GetXDS(nullptr);
    auto run = [&exec](const std::string& sql) {
      exec->close();
      exec->SetSqlText(sql);
      exec->execsql();
    };
    auto definition = [&kind](const TColumnRow& r) {
      return TableColumnDefinition(kind, r.Name, r.Letter, r.Width, r.Decimals);
    };
    std::unique_ptr<TXDS> probe = Manager(*this).GetXDS(nullptr);
    if (!TableFound(tablename, *probe)) {
      std::string text;
      for (const TColumnRow& r : rows) text += ", " + definition(r);
      text.erase(0, 1);
      run("create table " + tablename + "( " + text + " )");
      return;
    }
    std::unique_ptr<TXDS> fields = BufferedDataSet(*this, "");
    fields->SetStatement("select * from " + tablename + " where 1=2");
    fields->open();
    const TClientDataSet& present = *fields->CDS;
    for (const TColumnRow& r : rows) {
      const int col = present.FindField(r.Name);
      if (col < 0) {
        run("alter table " + tablename + " add " + definition(r));
        continue;
      }
      if (FieldTypeLetter(present.FieldDef(col).DataType) == r.Letter) continue;
      bool recreate = false;
      if (gf().IsService)
        LogLine("ConstructTable",
                "FieldType of " + r.Name + " is changed; not recreated in a service run");
      else
        recreate = ConfirmBox(*this, "FieldType of " + r.Name + " is changed \r" +
                                         "Delete and Recreate the field " + r.Name + "?");
      if (!recreate) continue;
      run("alter table " + tablename + " drop column " + r.Name);
      run("alter table " + tablename + " add " + definition(r));
    }
  } catch (const std::exception& e) {
    LogLine("ConstructTable", e.what());
    if (!gf().IsService) ShowMessageBox(*this, e.what());
  }
}

// ---- stored procedures ------------------------------------------------------------------

std::string TEVAL::doStoredProc(const std::string& name, const std::string& invars,
                                const std::string& outvars) {
  Trace("   Starting doStoreProc");
  Trace("   Proc Name : " + name);
  try {
    std::string rest = invars, input;
    while (!rest.empty()) {
      if (rest[0] == ',') rest.erase(0, 1);
      std::string value;
      if (!rest.empty() && rest[0] == '\'') {
        const size_t close = rest.find('\'', 1);
        if (close == std::string::npos) {
          value = rest.substr(1);
          rest.clear();
        } else {
          value = rest.substr(1, close - 1);
          rest.erase(0, close + 1);
        }
      } else {
        const size_t comma = rest.find(',');
        value = GetVarValue(rest.substr(0, comma));
        rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
      }
      input += value + "~";
    }
    input = Trim(input);
    RequireIdentifier(name, "procedure");
    TXDS sp("sp", nullptr, Manager(*this).Connection, &gf());
    const std::string answer = sp.StoredProcExec(name, input, outvars);
    for (int k = 1;; ++k) {
      const std::string piece = gf().GetNthString(answer, k, '~');
      if (piece.empty()) break;
      const size_t eq = piece.find('=');
      RegisterVar(piece.substr(0, eq), 'c', eq == std::string::npos ? "" : piece.substr(eq + 1));
    }
  } catch (const std::exception& e) {
    LogLine("doStoredProc", e.what());
    Trace(std::string("   Error Message : ") + e.what());
  }
  return "false";
}
