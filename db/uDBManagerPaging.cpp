// Pagination, constraint messages, the error table, session ids and
// reconnecting: services the engines call around their own SQL.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "db/uDBManager.h"
#include "core/uDialect.h"
#include "platform/rtl/StrUtils.h"

namespace {

const char* const kNoOrderBy =
    "Order by clause is must for SQL pagination. Please check the defined SQL";

// A query that holds the search parameter ":zyv_searchval1" is read from its
// 22nd character on when columns are added and positions are mapped.
constexpr size_t kSearchPrefixLen = 21;

bool Contains(const std::string& s, const std::string& sub) {
  return s.find(sub) != std::string::npos;
}

// Digits with an optional sign: an ordering key or position written as a number.
bool IsWholeNumber(const std::string& s, int64_t* value = nullptr) {
  size_t i = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
  if (i >= s.size() || s.size() - i > 18) return false;
  int64_t v = 0;
  for (size_t k = i; k < s.size(); ++k) {
    if (s[k] < '0' || s[k] > '9') return false;
    v = v * 10 + (s[k] - '0');
  }
  if (value) *value = s[0] == '-' ? -v : v;
  return true;
}

std::string After(const std::string& s, size_t at) { return at >= s.size() ? "" : s.substr(at); }


std::string KindOf(pConnection c) { return c ? c->DbType : std::string(); }

// ---- the row-number form of MS SQL

struct TOrdering {
  std::string O;      // the order list handed to MapOrderColumns
  std::string D;      // the overall direction, "" when each key carries its own
  std::string Extra;  // E: ordering columns missing from the select list
};

// Splits the ordering list into its keys; L is the working text without the
// ORDER BY clause, against which missing columns are found.
TOrdering SplitOrdering(const std::string& list, const std::string& L) {
  std::vector<std::string> keys;
  for (const std::string& k : SplitByChar(list, ',')) keys.push_back(Trim(k));
  const bool several = keys.size() > 1;

  struct TKey {
    std::string column, direction;
  };
  std::vector<TKey> parsed;
  for (const std::string& k : keys) {
    const size_t blank = k.find(' ');
    TKey key;
    key.direction = blank == std::string::npos ? "" : k.substr(blank);
    key.column = Trim(k.substr(0, blank));
    parsed.push_back(key);
  }

  TOrdering r;
  for (TKey& key : parsed) {
    // A position (order by 2) is never a column to select: the derived table
    // would get an unnamed constant column.
    if (!Contains(L, key.column) && !IsWholeNumber(key.column)) r.Extra += "," + key.column;
    const size_t dot = key.column.find('.');
    if (dot != std::string::npos) key.column = key.column.substr(dot + 1);
  }

  if (!several) {
    r.O = parsed.empty() ? "" : parsed[0].column;
    r.D = parsed.empty() ? "" : parsed[0].direction;
  } else if (keys[0].find(' ') == std::string::npos) {
    for (size_t i = 0; i < parsed.size(); ++i) {
      if (i) r.O += ",";
      r.O += parsed[i].column;
      if (!parsed[i].direction.empty()) r.D = Trim(parsed[i].direction);
    }
  } else {
    for (size_t i = 0; i < parsed.size(); ++i) {
      if (i) r.O += ",";
      r.O += parsed[i].column + " " + Trim(parsed[i].direction);
    }
  }
  return r;
}

}  // namespace

std::string TDBManager::ChangeSqlForPagination(const std::string& orgSql, bool findCount) {
  if (gf->pagination_pageno == 0) return orgSql;
  if (gf->pagination_pageno == -1) gf->pagination_pageno = 1;
  const int64_t p = gf->pagination_pageno;
  const int64_t s = gf->pagination_pagesize;
  const std::string firstRow = IntToStr(p * s - s + 1);
  const std::string lastRow = IntToStr(p * s);

  const TStatementDialect& d = StatementDialectOf(LowerCase(KindOf(Connection)));
  // A kind without page forms (access, or one the system does not know) runs
  // the whole query.
  if (!d.PageSql) return orgSql;
  const std::string pageForm = p == 1 && d.FirstPageSql ? d.FirstPageSql : d.PageSql;
  if (!d.PageByRowNumber)
    return FillTemplate(findCount ? d.PageCountSql : pageForm,
                        {{"sql", orgSql}, {"first", firstRow}, {"last", lastRow},
                         {"size", IntToStr(s)}, {"offset", IntToStr(p * s - s)}});

  std::string T = orgSql;
  for (char& c : T)
    if (c == '\r' || c == '\n') c = ' ';
  T = gf->RemoveExtraSpaces(T);
  std::string L = LowerCase(T);
  if (!Contains(L, "order by")) throw Exception(kNoOrderBy);

  const size_t at = L.rfind("order by");
  const size_t ft = L.find(") ft", at);
  std::string list;
  if (ft == std::string::npos) {
    list = Trim(After(L, at + 8));
    T.erase(at);
    L.erase(at);
  } else {
    // The clause sits inside a derived table named ft: only the clause goes.
    list = Trim(L.substr(at + 8, ft - at - 8));
    const size_t len = std::string("order by ").size() + list.size();
    T.erase(at, len);
    L.erase(at, len);
  }

  TOrdering ord = SplitOrdering(list, L);
  if (!Contains(L, " distinct ") && !ord.Extra.empty()) {
    ord.Extra += "  ";
    const size_t skip = Contains(L, ":zyv_searchval1") ? kSearchPrefixLen : 0;
    const size_t from = After(L, skip).find(" from ");
    if (from != std::string::npos) T.insert(skip + from, ord.Extra);
  }

  std::string O = MapOrderColumns(ord.O, L);
  if (!ord.D.empty()) O += " " + ord.D;

  return FillTemplate(findCount ? d.PageCountSql : d.PageSql,
                      {{"order", O}, {"sql", T}, {"first", firstRow}, {"last", lastRow}});
}

std::string TDBManager::MapOrderColumns(const std::string& O, const std::string& L) {
  std::string S;
  if (Contains(L, ":zyv_searchval1")) {
    S = Trim(After(L, kSearchPrefixLen));
  } else {
    S = After(L, 7);
    const size_t from = S.find("from");
    if (from != std::string::npos) S.erase(from);
    S = Trim(S);
  }

  std::string result;
  for (int i = 1;; ++i) {
    std::string part = gf->GetNthString(O, i, ',');
    if (part.empty()) break;
    int64_t k = 0;
    if (IsWholeNumber(part, &k)) {
      // "a.qty" names qty, "b as c" and "b c" name c.
      // A position past the select list names nothing.
      std::string col =
          k < 1 || k > INT32_MAX ? "" : Trim(gf->GetNthString(S, static_cast<int>(k), ','));
      size_t blank = col.find(' ');
      if (blank != std::string::npos) {
        col = col.substr(blank + 1);
        blank = col.find(' ');
        if (blank != std::string::npos) col = col.substr(blank + 1);
      } else if (const size_t dot = col.find('.'); dot != std::string::npos) {
        col = col.substr(dot + 1);
      }
      part = col;
    }
    if (i > 1) result += ",";
    result += part;
  }
  return result;
}

namespace {

// The constraint name of "<word> X": X begins past the word, a blank and one
// more character (the opening quote or bracket of the name).
std::string AfterConstraintWord(const std::string& msg, size_t at) {
  return Trim(After(msg, at + 12));
}

// The index name of "index 'X' ...".
std::string IndexName(const std::string& msg, size_t at) {
  std::string X = Trim(After(msg, at + 6));
  if (!X.empty()) X.erase(0, 1);
  const size_t blank = X.find(' ');
  if (blank != std::string::npos) return Trim(X.substr(0, blank));
  if (!X.empty()) X.pop_back();
  return Trim(X);
}

}  // namespace

std::string TDBManager::GetQundorMsg(const std::string& ErrMsg) {
  std::string result = ErrMsg;
  std::string N;
  const std::string kind = KindOf(Connection);

  if (kind == "oracle" && Contains(ErrMsg, "ORA-")) {
    if (gf->OraErrFrom > 0 && gf->OraErrTo > 0) {
      // Errors raised by the application's own triggers and procedures carry
      // the text to show between the first ":" and the next error number.
      const size_t numAt = ErrMsg.find("ORA-") + 4;
      const size_t colon = ErrMsg.find(':', numAt);
      const std::string num =
          ErrMsg.substr(numAt, colon == std::string::npos ? std::string::npos : colon - numAt);
      int64_t n = 0;
      if (IsWholeNumber(num, &n) && n >= gf->OraErrFrom && n <= gf->OraErrTo) {
        const std::string rest = After(ErrMsg, ErrMsg.find(':') + 1);
        return rest.substr(0, rest.find("ORA-"));
      }
    }
    if (!gf->QnConstraintExist) return ErrMsg;
    if (const size_t c = ErrMsg.find("constraint"); c != std::string::npos) {
      std::string X = AfterConstraintWord(ErrMsg, c);
      if (const size_t v = X.find("violated"); v != std::string::npos) {
        X = Trim(X.substr(0, v >= 2 ? v - 2 : 0));
        const size_t dot = X.find('.');
        N = dot == std::string::npos ? "" : Trim(X.substr(dot + 1));
      }
    } else if (const size_t i = ErrMsg.find("index"); i != std::string::npos) {
      N = IndexName(ErrMsg, i);
    }
  } else if (kind == "ms sql") {
    if (!gf->QnConstraintExist) return ErrMsg;
    if (const size_t c = ErrMsg.find("constraint"); c != std::string::npos) {
      const std::string X = AfterConstraintWord(ErrMsg, c);
      if (const size_t dot = X.find('.'); dot != std::string::npos)
        N = Trim(X.substr(0, dot >= 1 ? dot - 1 : 0));
    } else if (const size_t i = ErrMsg.find("index"); i != std::string::npos) {
      N = IndexName(ErrMsg, i);
    }
  } else if (kind == "mysql") {
    if (!gf->QnConstraintExist) return ErrMsg;
    if (const size_t c = ErrMsg.find("CONSTRAINT"); c != std::string::npos) {
      const std::string X = AfterConstraintWord(ErrMsg, c);
      if (const size_t blank = X.find(' '); blank != std::string::npos)
        N = Trim(X.substr(0, blank >= 1 ? blank - 1 : 0));
    } else if (const size_t i = ErrMsg.find("INDEX"); i != std::string::npos) {
      N = IndexName(ErrMsg, i);
    }
  }

  gf->Trace("Constraint Name  = " + N);
  if (N.empty()) return result;

  std::unique_ptr<TXDS> x(GetXDS(nullptr));
  x->Setbuffered(true);
  x->CDS->CommandText = "select msg from qnconstraints where " + gf->SQLLower +
                        "(constraint_name) = " + x->Quote(LowerCase(N));
  x->open();
  if (!x->isempty()) result = x->fieldbyname("msg")->AsString();
  x->close();
  return result;
}

void TDBManager::update_errorlog(const std::string& sname, const std::string& errmsg) {
  const std::string kind = LowerCase(gf->RemoteLogin ? gf->remotedbType : KindOf(Connection));
  std::unique_ptr<TXDS> x(GetXDS(nullptr));
  x->Setbuffered(true);
  // A failing server-time read is the caller's to see; only the insert is
  // kept from it.
  const std::string eventdate =
      StringReplace(gf->DbDateString, ":value", gf->ConvertToDBDateTime(kind, GetServerDateTime()));
  x->CDS->CommandText = "insert into qnerrorlog values(" + x->Quote(gf->username) + "," +
                        eventdate + "," + x->Quote(sname) + "," +
                        x->Quote(gf->execActName) + "," + x->Quote(errmsg) + ")";
  try {
    if (gf->RemoteLogin)
      x->open();
    else
      x->execsql();
  } catch (const std::exception& e) {
    gf->LogError("uDBManager", "update_errorlog", e.what());
    gf->Trace(e.what());
  }
  x->close();
}

std::string TDBManager::CreateSessionId() {
  int y = 0, m = 0, d = 0, h = 0, n = 0, s = 0, ms = 0;
  const TDateTime now = Now();
  DecodeDate(now, y, m, d);
  DecodeTime(now, h, n, s, ms);
  auto two = [this](int v) { return gf->LeftPad(IntToStr(v), 2, '0'); };
  return gf->username + IntToStr(y) + two(m) + two(d) + two(h) + two(n) + two(s) +
         gf->LeftPad(IntToStr(ms), 3, '0');
}

bool TDBManager::ReConnectToDatabase() {
  // Nothing to re-open without a current record.
  if (!Connection) return false;
  ErrorStr.clear();
  try {
    const std::string& kind = Connection->DbType;
    TSqlConnection* driver = Connection->Driverconnection();
    if (kind == "access") {
      AccessConnect();
    } else if (kind == "ms sql") {
      if (driver) driver->Close();
      MsSqlConnect();
    } else if (kind == "oracle" || kind == "mysql" || kind == "postgre") {
      // The same driver object is opened again: datasets hold a pointer to it.
      if (driver) driver->Close();
      if (kind == "oracle")
        OracleConnect();
      else if (kind == "mysql")
        MySqlConnect();
      else
        PostgreConnect();
    }
    // The Oracle connect reports a failed open in ErrorStr instead of raising.
    if (!ErrorStr.empty()) throw Exception(ErrorStr);
    return true;
  } catch (const std::exception& e) {
    gf->LogError("uDBManager", "ReConnectToDatabase", e.what());
    gf->Trace(e.what());
    if (gf->IsService) return false;
    // Outside a service run the user would be asked whether to retry; with no
    // one here to answer, that is the Abort answer, and the run must end.
    const std::string giveUp = "Please contact Network Administrator.";
    gf->Trace("DataBase Connection lost due to Network problem.");
    gf->Trace(giveUp);
    Connect->ErrorStr = giveUp;
    Connect->TerminateRequested = true;
    return false;
  }
}
