// TGelmarQuery: the report and parameter statements, their selection
// tables, paging and time-out, and the parameter values they are given.

#include <cctype>
#include <chrono>
#include <set>

#include "core/uDialect.h"
#include "db/uDBManager.h"
#include "db/uIdentifier.h"
#include "db/uSqlValue.h"
#include "db/uXDS.h"
#include "iview/uGelmarQuery.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/sql/Sql.h"
#include "store/uQnProvider.h"
#include "transaction/UGelmarEVAL.h"

namespace {

// A missing child element and an empty one both read as an empty text.
std::string Prop(const IXMLNode& n, const std::string& name) {
  IXMLNode p = n.ChildNodes().FindNode(name);
  return p ? p.Text() : "";
}

std::string Kind(const IXMLNode& n) { return LowerCase(Prop(n, "a4")); }

// An "a2" node has two layouts: its text directly, or split over child elements, of which at least
// one is called "l0". The readers below choose by this test.
bool HasL0(const IXMLNode& a2) {
  IXMLNodeList children = a2.ChildNodes();
  for (int i = 0; i < children.Count(); ++i)
    if (children[i].NodeType() == ntElement && children[i].NodeName() == "l0") return true;
  return false;
}

// The entries of a comma-separated list of names, blanks around them dropped.
std::vector<std::string> Names(const std::string& list) {
  // A trailing comma gives a last empty entry, and an empty list gives one empty entry: "a, b,"
  // becomes "a", "b" and "". Callers have to test for blanks themselves.
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= list.size()) {
    const size_t comma = list.find(',', start);
    const size_t end = comma == std::string::npos ? list.size() : comma;
    out.push_back(Trim(list.substr(start, end - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// The system's own form of a selection table: parameter name + "selection"
// + the connection number.
bool SelectionTableForm(const std::string& name) {
  // Trailing digits are stripped, and what remains must end in "selection". "custselection12"
  // passes; "custselection" fails for want of a number, and "custselection12x" because it does not
  // end in digits.
  const std::string l = LowerCase(name);
  size_t i = l.size();
  while (i > 0 && l[i - 1] >= '0' && l[i - 1] <= '9') --i;
  return i < l.size() && i >= 9 && l.compare(i - 9, 9, "selection") == 0;
}

}  // namespace

// In the split layout each child element becomes one line of the statement, whatever its name; a
// missing node gives an empty text.
std::string StatementText(IXMLNode a2) {
  if (!a2) return "";
  if (!HasL0(a2)) return a2.Text();
  TStringList lines;
  IXMLNodeList children = a2.ChildNodes();
  for (int i = 0; i < children.Count(); ++i)
    if (children[i].NodeType() == ntElement) lines.Add(children[i].Text());
  return lines.Text();
}

void ExpressionLines(IXMLNode a2, TStringList& lines) {
  lines.Clear();
  if (!a2) return;
  if (!HasL0(a2)) {
    lines.SetText(a2.Text());
    return;
  }
  // Unlike StatementText, this treats "l0" as a continuation of the line before it, and any other
  // element starts a new line. The children l0 "a", l0 "b", l1 "c", l0 "d" give the two lines "ab"
  // and "cd". The last line is added after the loop, as no further element closes it.
  std::string line;
  IXMLNodeList children = a2.ChildNodes();
  for (int i = 0; i < children.Count(); ++i) {
    IXMLNode c = children[i];
    if (c.NodeType() != ntElement) continue;
    if (c.NodeName() == "l0") {
      line += c.Text();
    } else {
      lines.Add(line);
      line = c.Text();
    }
  }
  lines.Add(line);
}

// ---- PrepareQueries -------------------------------------------------------------------------

void TGelmarQuery::SetColumnQIndex(const std::string& name, int32_t index) {
  for (auto& c : Cols)
    if (c->QuerySQLName == name) c->QIndex = index;
}

void TGelmarQuery::PrepareQueries() {
  Trace("Preparing SQL statements");
  // QueryList, RelationFields and validquerystr get one entry per report statement in the same
  // step, so one index serves all three. The row merge relies on this. Flags start as 'F' until a
  // record has been matched.
  validquerystr = "";
  RelationFields.Clear();
  // A second run builds its statements afresh: the column indexes point
  // into these lists, so the datasets of an earlier run must not stay in
  // front of them.
  QueryList.clear();
  PQueryList.clear();
  TDBManager* m = dbm ? dbm : QnProvider->dbm;
  for (const auto& r : XSQLs) {
    IXMLNode n = r->TNode;
    const std::string kind = Kind(n);
    if (kind != "reportsql" && kind != "paramsql") continue;
    std::unique_ptr<TXDS> q = m->GetXDS(nullptr);
    q->Name = Trim(n.NodeName());
    q->Setbuffered(true);
    const std::string text = StatementText(n.ChildNodes().FindNode("a2"));
    if (kind == "reportsql") {
      // A filtered text, when given, takes the place of the statement's own.
      q->CDS->CommandText = filtered_sql && !filtered_sqltext.empty() ? filtered_sqltext : text;
      QueryList.push_back(std::move(q));
      // The size is taken after the push, so the column indexes count from 1, as ColumnValueTo
      // expects.
      SetColumnQIndex(Prop(n, "a1"), static_cast<int32_t>(QueryList.size()));
      RelationFields.Add(Prop(n, "a3"));
      validquerystr += "F";
    } else {
      q->CDS->CommandText = text;
      PQueryList.push_back(std::move(q));
      SetColumnQIndex(Prop(n, "a1"), static_cast<int32_t>(PQueryList.size()));
    }
  }
}

// ---- RunQueries ---------------------------------------------------------------------------

void TGelmarQuery::ApplyQueryTimeout() {
  TDBManager* m = dbm ? dbm : QnProvider->dbm;
  // The time-out is set for this database type alone. The parser variable goes before the
  // configured default, and a text that is no number makes StrToInt throw.
  if (!m->Connection || m->Connection->DbType != "ms sql") return;
  const std::string v = Trim(parser->GetVarValue("zyv_sqltimeout"));
  m->Connection->dbtimeout = v.empty() ? Context()->defaultdbtimeout : StrToInt(v);
}

void TGelmarQuery::RunExprNode(IXMLNode n) {
  TStringList lines;
  ExpressionLines(n.ChildNodes().FindNode("a2"), lines);
  parser->EvalExps(&lines);
}

void TGelmarQuery::RunQueries() {
  TGeneralFunctions& g = *Context();
  TotRecCount = 0;
  StreamedCountDue = false;
  ApplyQueryTimeout();
  // Expressions run before any statement, as they may set variables. One of these can be the
  // time-out itself, so it is applied again after each expression.
  for (const auto& r : XSQLs)
    if (Kind(r->TNode) == "expr") {
      RunExprNode(r->TNode);
      ApplyQueryTimeout();
    }
  // Each list has its own counter, and both were filled in XSQLs order by PrepareQueries, so the
  // next unused dataset belongs to the current node. Parameter and report statements run mixed, in
  // document order.
  size_t p = 0, q = 0;
  for (const auto& r : XSQLs) {
    const std::string kind = Kind(r->TNode);
    if (kind == "paramsql" && p < PQueryList.size())
      RunParamStatement(*PQueryList[p++]);
    else if (kind == "reportsql" && q < QueryList.size())
      RunReportStatement(*QueryList[q++]);
  }
  // The names are handed over only after the last statement has had its placeholders filled; from
  // then on selTables keeps them for DropTempSelTables.
  if (!g.selectTable.empty()) {
    selTables = g.selectTable;
    g.selectTable = "";
  }
  SetIndexPageProperty();
}

void TGelmarQuery::RunParamStatement(TXDS& q) {
  q.close();
  q.Setbuffered(true);
  q.CDS->CommandText = PutSelectionTables(q.CDS->CommandText);
  Trace(q.CDS->CommandText);
  if (Context()->RemoteLogin)
    q.open();
  else
    q.execsql();
}

// The statement is turned into its counting form and its "recno" field read. The dataset is left
// closed but with the counting text in it, so the caller must put its own text back before
// opening.
void TGelmarQuery::CountRows(TXDS& q, const std::string& text) {
  TGeneralFunctions& g = *Context();
  TDBManager* m = dbm ? dbm : QnProvider->dbm;
  q.CDS->CommandText = m->ChangeSqlForPagination(text, true);
  OpenReportStatement(q);
  g.pagination_totalrows = StrToInt(Trim(q.fieldbyname("recno")->AsString()));
  q.close();
}

void TGelmarQuery::RunReportStatement(TXDS& q) {
  TGeneralFunctions& g = *Context();
  TDBManager* m = dbm ? dbm : QnProvider->dbm;
  q.close();
  q.Setbuffered(true);
  const std::string text = PutSelectionTables(q.CDS->CommandText);
  q.CDS->CommandText = text;

  const bool paged = g.IViewSQLPagination;
  if (paged) {
    if (pivot < 0 && g.pagination_pagesize > 0) {
      // Counting costs an extra statement, so it is done for the first page only; later pages rely
      // on the total found then.
      if (g.pagination_pageno == 1 && (g.DisplayTotRows || XmlRun)) {
        CountRows(q, text);
        // The exception ends the run once the total is known: it carries no error but tells the
        // caller that pagination_totalrows is filled.
        if (g.GetTotalRowsForWeb && !XmlRun) throw Exception("<totalrows>");
        q.CDS->CommandText = text;
        // With a total of zero the plain text is run instead of its paged form.
        if (g.pagination_totalrows > 0 && g.pagination_pagesize > 0)
          q.CDS->CommandText = m->ChangeSqlForPagination(text, false);
      } else {
        q.CDS->CommandText = m->ChangeSqlForPagination(text, false);
      }
    }
  } else if (purpose == "list") {
    // A list is paged even when IViewSQLPagination is off, and its first page is always counted.
    if (g.pagination_pageno == 1) {
      CountRows(q, text);
      q.CDS->CommandText = text;
      if (g.pagination_totalrows > 0) q.CDS->CommandText = m->ChangeSqlForPagination(text, false);
    } else {
      q.CDS->CommandText = m->ChangeSqlForPagination(text, false);
    }
  }

  // The fast path has the database build the first statement's rows as
  // one XML value.
  if (XmlRun && !QueryList.empty() && &q == QueryList[0].get()) SqlToXmlQuery();
  const auto start = std::chrono::steady_clock::now();
  // This is decided before the open, because the driver query must carry the flag while the
  // statement opens. The guard takes the flag back even if the open throws.
  const bool streamed = StreamsRows(q);
  {
    // The flag is this open's alone: the dataset's other statements read
    // whole.
    TSqlQuery* driver = q.DriverQuery();
    struct TStreamFlag {
      TSqlQuery* q;
      ~TStreamFlag() {
        if (q) q->Streamed = false;
      }
    } flag{streamed ? driver : nullptr};
    if (flag.q) flag.q->Streamed = true;
    OpenReportStatement(q);
  }
  Trace("Time elapsed = " +
        IntToStr(std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - start)
                     .count()));
  if (streamed) {
    // The row loop starts on the first rows; the count waits for the last.
    StreamedCountDue = true;
    StreamedPaged = paged;
    if (!q.isempty()) q.first();
    return;
  }
  // For a statement read whole the count is known at once. An empty result is counted as 0 and the
  // cursor is not moved.
  const int32_t count = q.isempty() ? 0 : q.CDS->RecordCount();
  CountReportRows(count, paged);
  if (count > 0) q.first();
}

void TGelmarQuery::CountReportRows(int32_t count, bool paged) {
  TGeneralFunctions& g = *Context();
  // On page 1 of 140 rows in pages of 50, TotRecCount is the full 140; on page 2 it is the 50 rows
  // read. A page size of 0 reads everything, so the count is then also the total. Without paging,
  // a count of 0 leaves both numbers untouched.
  if (paged) {
    if (pivot < 0 && g.pagination_pagesize > 0 && g.pagination_pageno == 1) {
      TotRecCount = g.pagination_totalrows;
    } else {
      TotRecCount = count;
      if (g.pagination_pagesize == 0) g.pagination_totalrows = TotRecCount;
    }
  } else if (count > 0) {
    TotRecCount = count;
    if (purpose != "list") g.pagination_totalrows = TotRecCount;
  }
}

bool TGelmarQuery::StreamsRows(const TXDS& q) const {
  const TGeneralFunctions& g = *Context();
  // The whole statement, no page of it, and a service run only: one never
  // opens again after a failed transfer, so a failure that shows in the row
  // loop ends it as one at the open would.
  const bool whole = !(g.IViewSQLPagination && g.pagination_pagesize > 0);
  // A replaced statement reads inside a transaction of its own, which
  // ends once the rows are in.
  return RowLoopNext && !PrimarySqlGiven && g.IsService && whole && purpose.empty() && !XmlRun && !DirectPrint &&
         pivot < 0 && QueryList.size() == 1 && &q == QueryList[0].get() &&
         Trim(Prop(XMaster, "a7")).empty() && q.DriverQuery();
}

void TGelmarQuery::TakeStreamedCount() {
  // The flag is cleared first, so the count is taken at most once per run. It must not be called
  // before the row loop ends, as the dataset would hold only part of the rows.
  if (!StreamedCountDue) return;
  StreamedCountDue = false;
  if (QueryList.empty() || !QueryList[0]->CDS->Active()) return;
  // As the open would have counted them, now that they are in.
  CountReportRows(QueryList[0]->CDS->RecordCount(), StreamedPaged);
}

// ---- selection tables -----------------------------------------------------------------------

bool TGelmarQuery::UsableSelectionTable(const std::string& name, const std::string& method) const {
  // A name must be a valid identifier and also have the selection table form: an ordinary table's
  // name is refused here, so it can be neither put into a statement nor dropped.
  if (IsSafeIdentifier(name) && SelectionTableForm(name)) return true;
  std::string shown;
  // Control characters are shown as '?', which keeps the log entry on one line.
  for (char c : name) shown += static_cast<unsigned char>(c) < 32 ? '?' : c;
  Context()->LogError("uGelmarQuery", method,
                      "The selection table \"" + shown + "\" is not used: it is no selection table name");
  return false;
}

std::string TGelmarQuery::PutSelectionTables(const std::string& source) {
  TGeneralFunctions& g = *Context();
  if (g.selectTable.empty()) return source;
  std::string text = source;
  // Pos counts from 1 and returns 0 when nothing is found; a text without "select " comes back
  // unchanged.
  const int first = Pos("select ", LowerCase(text));
  if (first == 0) return text;
  // Names are checked once per text; a refused one is logged once.
  std::vector<std::string> entries;
  for (const std::string& e : Names(g.selectTable)) {
    if (e.empty()) break;
    if (UsableSelectionTable(e, "RunQueries")) entries.push_back(e);
  }
  static const char* const kPlaceholders[] = {"zyvselectionc", "zyvselectionn", "zyvselectiond"};
  // One round is made for each "select " in the text, and in a round each table replaces one
  // placeholder. With tables t1 and t2, "from zyvselectionc, zyvselectionn" becomes "from t1, t2".
  // With a single table and two selects, the second round fills the placeholder left over.
  int pos = first + 8;
  for (;;) {
    for (const std::string& e : entries) {
      // The lower-case copy is made anew for each table, since the replacement before it may have
      // shifted the positions.
      const std::string lower = LowerCase(text);
      for (const char* ph : kPlaceholders) {
        const size_t at = lower.find(ph);
        if (at != std::string::npos) {
          // Each of the three placeholders is 13 characters long. The break leaves the others to
          // the next table.
          text.replace(at, 13, e);
          break;
        }
      }
    }
    const int next = PosEx("select ", LowerCase(text), pos);
    if (next == 0) break;
    pos = next + 8;
  }
  return text;
}

void TGelmarQuery::DropTempSelTables() {
  // Nothing is dropped unless deletion is on and the parameter window was shown.
  if (!DelSelTables || !displayParamWin || selTables.empty()) return;
  TGeneralFunctions& g = *Context();
  TDBManager* m = dbm ? dbm : QnProvider->dbm;
  std::set<std::string> dropped;
  for (const std::string& name : Names(selTables)) {
    // A table listed twice, in whatever case, is dropped once; a second drop would fail.
    if (name.empty() || !dropped.insert(LowerCase(name)).second) continue;
    if (!UsableSelectionTable(name, "DropTempSelTables")) continue;
    // Each table has its own transaction, so one that cannot be dropped is rolled back and logged
    // while the rest still go. A failing rollback is logged too and does not stop the loop.
    try {
      m->StartTransaction(g.connectionname);
      QnProvider->ExecSQL("drop table " + name, "", "", false);
      m->Commit(g.connectionname);
    } catch (const std::exception& e) {
      g.LogError("uGelmarQuery", "DropTempSelTables", e.what());
      try {
        m->RollBack(g.connectionname);
      } catch (const std::exception& r) {
        g.LogError("uGelmarQuery", "DropTempSelTables", r.what());
      }
    }
  }
  selTables = "";
}

// ---- index page and primary statement ---------------------------------------------------------

void TGelmarQuery::SetIndexPageProperty() {
  printIndexPage = LowerCase(parser->GetVarValue("indexpage")) == "true";
  IsAppendIndpage = LowerCase(parser->GetVarValue("appendindexpage")) == "true";
  startingpageno = 0;
  const std::string v = parser->GetVarValue("startingpageno");
  if (v.empty()) return;
  // A starting page that is no number is logged and taken as 0, so it does not stop the report.
  try {
    startingpageno = StrToInt(v);
  } catch (const std::exception& e) {
    Context()->LogError("uGelmarQuery", "SetIndexPageProperty", e.what());
    startingpageno = 0;
  }
}

bool TGelmarQuery::ChoosesStatement(const std::string& name) { return LowerCase(Trim(name)) == "zyv_primarysql"; }

void TGelmarQuery::ApplyPrimarySql() {
  // The flag is cleared before the early returns, so a replacement from an earlier run cannot
  // affect this one.
  PrimarySqlGiven = false;
  if (build) return;
  int sqlNodes = 0;
  for (const auto& r : XSQLs)
    if (r->TNode.Attribute("cat") == "sql") ++sqlNodes;
  // The replacement is possible only for a report with exactly one "sql" node; otherwise it would
  // be unclear which statement is meant.
  if (sqlNodes != 1) return;
  const std::string v = parser->GetVarValue("Zyv_primarysql");
  if (v.empty() || QueryList.empty() || !QueryList[0]->CDS) return;
  // A caller's variable may narrow the report, never run anything else;
  // the server holds it to reading besides (OpenReportStatement).
  TXDS& q = *QueryList[0];
  // Where a string ends and a second statement could begin depends on the database's quoting
  // rules, so the check is given the dialect and whether backslashes escape.
  const std::string kind = q.Connection ? q.Connection->DbType : Context()->dbase;
  if (!SingleReadStatement(v, StatementDialectOf(kind), BackslashEscapes(q)))
    throw ESqlError("Zyv_primarysql must be a single select statement",
                    TSqlErrorKind::InvalidStatement);
  // This overwrites the text set by PrepareQueries, so it has to come after that call and before
  // RunQueries.
  q.CDS->CommandText = v;
  PrimarySqlGiven = true;
}

void TGelmarQuery::OpenReportStatement(TXDS& q) {
  // Only the first query can hold a replaced statement. CountRows opens through here as well, so
  // the counting form of that statement is held to reading too.
  if (PrimarySqlGiven && !QueryList.empty() && &q == QueryList[0].get()) {
    TDBManager* m = dbm ? dbm : QnProvider->dbm;
    m->OpenReadOnly(q);
  } else {
    q.open();
  }
}

// ---- dynamic filters and query numbers --------------------------------------------------------

std::string TGelmarQuery::RemoveDynamicFilters(const std::string& source) {
  // Each marker is cut from its opening brace to the next closing one, whatever its case: "where a
  // = 1 {dynamicfilter and b = 2} order by a" loses the braces and all between them. A marker
  // without a closing brace is an error, since there is no telling where the statement goes on.
  std::string s = source;
  for (;;) {
    const size_t at = LowerCase(s).find("{dynamicfilter");
    if (at == std::string::npos) break;
    const size_t close = s.find('}', at);
    if (close == std::string::npos) throw ESqlError("Invalid SQL", TSqlErrorKind::InvalidStatement);
    s.erase(at, close - at + 1);
  }
  return s;
}

void TGelmarQuery::AssignQIndex() {
  // Gives the columns the same numbers from 1 that PrepareQueries gives for report statements, but
  // without creating datasets. XSQL is left on the last node.
  int32_t count = 0;
  for (const auto& r : XSQLs) {
    XSQL = r->TNode;
    if (Kind(XSQL) == "reportsql") SetColumnQIndex(Prop(XSQL, "a1"), ++count);
  }
}

TStringList& TGelmarQuery::GetTolCols() { return TotCols; }
