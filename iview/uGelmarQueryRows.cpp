// TGelmarQuery: the row loop. It walks the report queries' cursors, keeps
// only the current and the previous output row (NewValues, OldValues), the
// totals and what the sink wrote, and hands each row to the selected sink.

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "core/uDoDebug.h"
#include "core/uPaths.h"
#include "db/uDBManager.h"
#include "db/uIdentifier.h"
#include "db/uXDS.h"
#include "iview/uGelmarQuery.h"
#include "iview/uGelmarQueryText.h"
#include "platform/rtl/Encoding.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/sql/Sql.h"
#include "store/uQnProvider.h"
#include "transaction/UGelmarEVAL.h"

using iview::Flag;
using iview::Prop;
using iview::TypeLetter;

namespace {

// fQueryName and AppName become parts of a path in PageStatePath, so a name with a separator,
// "..", a NUL or no text at all is refused. "sales.v2" passes, "a/b" and "..x" do not.
bool PlainName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && name.find("..") == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// A date as the field reader writes it in the default short form,
// "dd/mm/yyyy", of a day that exists: TryStrToDateTime reads every such
// text, so the row loop need not scan it again. False says nothing.
bool PlainShortDate(const std::string& v) {
  const TFormatSettings& fs = FormatSettings();
  // The check applies to one short format alone; with another format set, the text goes to the
  // full parser instead. The slash of the format stands for the configured separator, so with '-'
  // set the text "05-03-2024" qualifies and "05/03/2024" does not.
  if (v.size() != 10 || fs.ShortDateFormat != std::string_view("dd/mm/yyyy")) return false;
  const char sep = fs.DateSeparator;
  // A blank or a digit as separator could not be told from the rest of the date, so such settings
  // are left to the full parser.
  if (sep == ' ' || (sep >= '0' && sep <= '9') || v[2] != sep || v[5] != sep) return false;
  int n[8];
  // The eight digit positions, with the separators at 2 and 5 left out: "05/03/2024" fills n with
  // 0,5,0,3,2,0,2,4, which give day 5, month 3 and year 2024.
  static constexpr int at[8] = {0, 1, 3, 4, 6, 7, 8, 9};
  for (int k = 0; k < 8; ++k) {
    const char ch = v[static_cast<size_t>(at[k])];
    if (ch < '0' || ch > '9') return false;
    n[k] = ch - '0';
  }
  TDateTime d;
  // Digits in the right places are not enough: "31/02/2024" gets this far and is refused by
  // TryEncodeDate.
  return TryEncodeDate(n[4] * 1000 + n[5] * 100 + n[6] * 10 + n[7], n[2] * 10 + n[3], n[0] * 10 + n[1], d);
}

// KeepOldValues swaps whole lists, and a swap carries the list settings along with the texts.
// Lists whose settings differ must be copied entry by entry, or each would take over the other's
// delimiter and sorting rules.
bool SameListSettings(const TStringList& a, const TStringList& b) {
  return a.Delimiter == b.Delimiter && a.QuoteChar == b.QuoteChar && a.StrictDelimiter == b.StrictDelimiter &&
         a.NameValueSeparator == b.NameValueSeparator && a.Sorted == b.Sorted && a.Duplicates == b.Duplicates &&
         a.CaseSensitive == b.CaseSensitive;
}

}  // namespace

// ---- InitReport -----------------------------------------------------------------------------

void TGelmarQuery::InitReport() {
  TGeneralFunctions& g = *Context();
  Trace("Initializing Report");
  OldValues.Clear();
  NewValues.Clear();
  Grandtotals.Clear();
  if (!DirectView) ClearStringGrid();
  // ActiveRow starts one above the first data row, because AddRows moves it before a row is
  // written: with one fixed row it is 0 here and 1 for the first row.
  if (fStringGrid) ActiveRow = fStringGrid->FixedRows() - 1;
  FontColNo = NextQueryColNo = PageSkipColNo = TransidColNo = -1;
  TotalPrinted = false;
  FirstFlag = true;
  RunningGrpValue = "";
  // Paging is switched on for reports without a pivot; for a pivot report the setting stays as the
  // caller left it.
  if (pivot < 0) g.IViewSQLPagination = true;
  const std::string a32 = Trim(Prop(XMaster, "a32"));
  Factor = a32.empty() ? 0 : StrToInt(a32);
  // A blank or zero "a32" gives 1, so the parser's "factor" variable never starts at zero.
  if (Factor == 0) Factor = 1;
  parser->RegisterVar("factor", 'n', IntToStr(Factor));
  for (auto& t : TotalsList) t->Clear();
  RunningTotals.Clear();
  for (auto& q : QueryList)
    if (q) q->close();
  QueryList.clear();
  AlignmentList.Clear();
  FontColNo = GetColNo("FontColumn");
  NextQueryColNo = GetColNo("NextQuery");
  PageSkipColNo = GetColNo("PageSkip");
  TransidColNo = GetColNo("Transid");
  TotPivotRows = 0;
  if (fStringGrid && !g.IsService && !Trim(g.GridHead).empty())
    fStringGrid->FixedColor = StringToColor(Trim(g.GridHead));
  // NextSerialNo raises the number before returning it, so the first serial number after this is
  // 1.
  ZyvSNo = 0;
}

void TGelmarQuery::InitMoreRecords() {
  // Unlike InitReport, this leaves ActiveRow, FirstFlag, the special column numbers and ZyvSNo
  // alone: the further records go on from where the rows shown so far ended, without a new first
  // heading or restarted numbering.
  TGeneralFunctions& g = *Context();
  Trace("Initializing Report to show more records");
  OldValues.Clear();
  NewValues.Clear();
  Grandtotals.Clear();
  for (auto& t : TotalsList) t->Clear();
  RunningTotals.Clear();
  for (auto& q : QueryList)
    if (q) q->close();
  QueryList.clear();
  // A pagesize of -1 means that no size of its own was given, so the paging size in force stays.
  if (pagesize != -1 && g.IViewSQLPagination) g.pagination_pagesize = pagesize;
}

// ---- CopyToGrid -----------------------------------------------------------------------------

void TGelmarQuery::CopyToGrid() {
  // The report statements must have been run before this call: the row matching below reads their
  // current records at once.
  if (QueryList.empty()) return;
  TGeneralFunctions& g = *Context();
  const bool tracing = Tracing();

  parser->InitStock();
  NoAppend = UpperCase(parser->GetVarValue("noappend"));
  CopyTablesAtLoad = UpperCase(parser->GetVarValue("CopyTableName"));
  WkidFound = HasWkidColumn();
  PrepareCopyTables(CopyTablesAtLoad);
  Groupvalue = "";
  // The index of the last total, not their number: three entries in XTotals give 2, none gives -1.
  Subtotalscnt = static_cast<int32_t>(XTotals.size()) - 1;
  OldValues.Clear();
  NewValues.Clear();
  // With chkgrandtotal set, the grand totals of an earlier pass are kept, and the row loop does
  // not add to them either. The list is filled below only if it is empty, since AddEmptyValues
  // appends and would otherwise double its length.
  if (!chkgrandtotal) Grandtotals.Clear();
  AddEmptyValues(OldValues);
  AddEmptyValues(NewValues);
  if (Grandtotals.Count() == 0) AddEmptyValues(Grandtotals);
  RegisterGroupVars();
  GroupQuery = !Trim(Prop(XMaster, "a7")).empty();
  CreateTotalsLists();

  // The row number is set before RestoreSubtotals, which may replace it with the number stored by
  // the page before; the DBRow variable is registered after both, so it starts from the final
  // value.
  DbRow = 1;
  // The remembered field positions belong to the columns and results of an earlier run.
  FieldPlaces.clear();
  if (purpose.empty() && pivot < 0 && g.pagination_pageno > 1 && g.IViewSQLPagination)
    RestoreSubtotals();

  Endoffile = false;
  // Several report statements are merged on their relation fields. Without a relation field "T"
  // marks the first query alone as valid, and columns of further queries stay empty.
  if (RelationFields.Count() > 0 && !RelationFields[0].empty())
    MatchRelationRows();
  else
    validquerystr = "T";
  Endoffile = validquerystr.find('T') == std::string::npos;

  DbRowVar = parser->RegisterVar("DBRow", 'n', IntToStr(DbRow));
  parser->RegisterVar("Op_StockQty", 'n', "0");
  parser->RegisterVar("Op_StockValue", 'n', "0");
  // A direct print gets the lists, totals, variables and first match prepared here, but no row is
  // read into NewValues.
  if (DirectPrint) return;

  // From here a failure leaves no part of the page behind.
  struct THtmlPageRun {
    // The guard's destructor also runs on a normal return, after HtmlPageSave; with ShowAsHtml off
    // the pointer is null and it does nothing.
    TGelmarQuery* q;
    ~THtmlPageRun() {
      if (q) q->HtmlPageDiscard();
    }
  } htmlRun{ShowAsHtml ? this : nullptr};
  if (ShowAsHtml) HtmlPageBegin();

  // This guard runs when the method is left, by return or by exception. An exception that escaped
  // a destructor during unwinding would end the program, so a failure to write the deferred totals
  // is swallowed here; the normal path makes the same call after the loop, where its errors do
  // reach the caller.
  struct TRowLoop {
    TGelmarQuery* q;
    ~TRowLoop() {
      q->RowLoopRunning = false;
      // The document stays the caller's alone.
      q->XmlPatternNode = IXMLNode();
      q->XmlPatternRoot = IXMLNode();
      q->XmlPatternDoc = nullptr;
      try {
        q->EndTotalVarDeferral();
      } catch (...) {
        // The loop ends by an error already.
      }
    }
  } rowLoop{this};
  RowLoopA18 = iview::Flag(XMaster, "a18");
  // While this is set, KeepOldValues may swap the row lists instead of copying them, so nothing in
  // the loop may read NewValues after that call expecting the current row.
  RowLoopRunning = true;
  // Plain and pivot rows: the totals' texts and variables are written when
  // something next needs them. Grouped rows write theirs on every row.
  if (!GroupQuery) BeginTotalVarDeferral();
  while (!Endoffile) {
    if (tracing) Trace("Row " + IntToStr(DbRow));
    BuildAndFilterRow();
    if (ValidRowFlag) {
      if (FirstFlag) CallPrintFirstHeading();
      if (pivot < 0) {
        // CheckSubTotalBreak runs before UpdateTotals and KeepOldValues: at this point OldValues
        // still holds the last row that passed the filter, not the last record read.
        CheckSubTotalBreak();
        if (!chkgrandtotal) UpdateGrandTotal();
      }
      // A pivot row starts on a change of the keys, the first record
      // included (PivotRow counts it as one); the HTML page replaces its
      // pending row as long as ActiveRow stays.
      if (pivot < 0 || pivotchanged || (GroupQuery && ActiveRow == rfixedrow - 1)) AddRows(1);
      VActiveRow = ActiveRow;
      if (RunningTotals.Count() > 0 && SubTotalPrinted) UpdateRunningTotals();
      CallCopyNewValues();
      if (pivot < 0) UpdateTotals();
      // This comes last in the row's work because the swap inside it can leave older texts in
      // NewValues; whatever needs the current row has to run above.
      KeepOldValues();
    }
    // A row the filter refused advances the cursors too, or the loop would meet it again forever.
    // With GroupQuery set no advance is made here, so the group path itself has to bring Endoffile
    // about.
    if (!GroupQuery) AdvanceQueries();
  }
  RowLoopRunning = false;
  // The deferred totals must be written before PrintLastTotals uses them, and the streamed count
  // can be taken only now that the loop has read the rows to the end.
  EndTotalVarDeferral();
  TakeStreamedCount();

  // After the swaps NewValues can hold the texts of an earlier row; they are blanked so that the
  // closing totals do not show them.
  ResetValues(NewValues, true);
  PrintLastTotals();
  if (ShowAsHtml) HtmlMoveRow();

  // With 140 rows and pages of 50, page 2 reaches 100 and is not the last, page 3 reaches 150 and
  // is. The product is taken in 64 bits so that large page numbers do not overflow. Without SQL
  // paging, or with a page size of zero or less, the one page counts as the last.
  bool lastPage = true;
  if (pivot < 0 && g.IViewSQLPagination)
    lastPage = static_cast<int64_t>(g.pagination_pageno) * g.pagination_pagesize >=
                   g.pagination_totalrows ||
               g.pagination_pagesize <= 0;
  // ActiveRow above zero keeps a grand total line off a report that has put out no row.
  if (lastPage && LowerCase(Prop(XMaster, "a11")) == "true" && ActiveRow > 0) {
    AddRows(1);
    CallDisplayGrandTotal();
  }
  if (ShowAsHtml) {
    HtmlPageEnd();
    HtmlPageSave();
  }

  UpdatePageSkip();
  if (!fStringGrid && !ShowAsHtml) FinishXmlHeadRow();
  // The counterpart of RestoreSubtotals above: the state left after this page is what the next
  // page number starts from. It is stored under the same conditions, first page included.
  if (purpose.empty() && pivot < 0 && g.IViewSQLPagination) StoreSubtotals();
}

// ---- one output row ------------------------------------------------------------------------

void TGelmarQuery::BuildAndFilterRow() {
  // Grouping goes before pivoting: a report with both set is filled by FillGroupData and never
  // reaches PivotRow.
  if (GroupQuery)
    FillGroupData();
  else if (pivot >= 0) {
    PivotRow();
    if (PivotSkipped) {
      // A skipped pivot record is no row of its own: it is neither tested against the filter nor
      // counted in filterreccount.
      ValidRowFlag = false;
      return;
    }
  } else
    EvaluateRow();
  ValidRowFlag = true;
  // A dynamic filter replaces the prepared one, and the two read their result differently. The
  // dynamic filter keeps a row only on "t", the prepared one on anything but "F", so an empty
  // result drops the row in the first case and keeps it in the second.
  if (!DynamicFilterExprn.empty()) {
    // Without MatchCase, EvaluateRow puts the column variables in lower case, so the constants in
    // the filter must be lower case as well to be found equal.
    if (!MatchCase) DynamicFilterExprn = LowerCase(DynamicFilterExprn);
    parser->Evaluate(DynamicFilterExprn);
    ValidRowFlag = LowerCase(parser->Value) == "t";
    if (ValidRowFlag) ++filterreccount;
  } else if (FilterExprn >= 0) {
    if (Tracing()) Trace("Evaluating filter expression");
    parser->EvalPrepared(FilterExprn);
    ValidRowFlag = UpperCase(parser->Value) != "F";
    if (ValidRowFlag) ++filterreccount;
  } else {
    ++filterreccount;
  }
}

// Columns are evaluated from left to right, and each sets its parser variable at once, so an
// expression can use this row's values of the columns before it. The order of Cols is therefore
// part of the result.
void TGelmarQuery::EvaluateRow() {
  DoEvalExprSet("beforeprintrow", "");
  const bool tracing = Tracing();
  if (tracing) Trace("Evaluating column values");
  for (int32_t i = 1; i <= static_cast<int32_t>(Cols.size()); ++i) {
    ColData = Cols[i - 1].get();
    // Written in place: the text keeps its buffer from row to row, and
    // nothing that builds the value reads the row's own texts.
    std::string& v = NewValues[i - 1];
    ColumnValueTo(i, v, tracing);
    // ColumnValueTo runs scripts and expressions, so ColData is pointed at this column again
    // before it is read.
    ColData = Cols[i - 1].get();
    // Only the variable is put in lower case. NewValues keeps the text as read, so "Paris" is
    // printed unchanged while a filter compares "paris".
    if (!MatchCase) {
      // ColumnValueTo has just set the variable to v: only a text with
      // capitals sets it again.
      if (std::any_of(v.begin(), v.end(), [](char ch) { return ch >= 'A' && ch <= 'Z'; }))
        parser->SetVarValue(ColData->VIndex, TypeLetter(ColData->datatype), LowerCase(v));
      if (tracing) Trace(ColData->columnname + " = " + LowerCase(v));
    }
  }
}

std::string TGelmarQuery::FieldText(TXDS& q, const std::string& name) {
  std::string out;
  FieldTextTo(q, name, out);
  return out;
}

// An unknown field is an error and not an empty text, so a column that does not match its
// statement ends the run instead of printing blanks.
void TGelmarQuery::FieldTextTo(TXDS& q, const std::string& name, std::string& out) {
  if (!q.CDS->FieldTextByName(name, out))
    throw ESqlError("Field '" + name + "' not found", TSqlErrorKind::InvalidStatement);
}

// Looks a column's field up by name once per result and by position after that. A remembered place
// counts only for the same result serial and the same column object; if either differs, or the
// read by position fails, the name lookup runs again and the place is renewed.
void TGelmarQuery::ColumnFieldTextTo(size_t i, TXDS& q, const TColData& c, std::string& out) {
  const TClientDataSet& ds = *q.CDS;
  const uint64_t result = ds.ResultSerial();
  // The list grows to the number of columns in one step, before the reference into it is taken,
  // since a resize may move the entries.
  if (FieldPlaces.size() <= i) FieldPlaces.resize(std::max(i + 1, Cols.size()));
  TFieldPlace& f = FieldPlaces[i];
  if (result != 0 && f.Result == result && f.Column == &c && ds.FieldTextAt(f.Col, out)) return;
  FieldTextTo(q, c.columnname, out);
  f = {result, &c, result != 0 ? ds.FindField(c.columnname) : -1};
  // A result serial of 0 never matches, so a field without a usable position is looked up by name
  // each time.
  if (f.Col < 0) f.Result = 0;
}

std::string TGelmarQuery::ColumnValue(int32_t Index) {
  std::string v;
  ColumnValueTo(Index, v, Tracing());
  return v;
}

// The value comes from one of three sources: the query's field, an expression, or the field with
// the expression as a condition on it. Date conversion and the running total follow, and the
// finished text goes to both v and the parser variable.
void TGelmarQuery::ColumnValueTo(int32_t Index, std::string& v, bool tracing) {
  TColData& c = *Cols[Index - 1];
  // The column's script runs before the value is read, so what it sets is already seen by the
  // expression.
  DoEvalExprSet("beforeprintcol", ColNames[Index - 1]);
  const char type = TypeLetter(c.datatype);
  v.clear();
  if (c.exprid < 0 || !c.QuerySQLName.empty()) {
    // QIndex counts from 1: QIndex 2 reads QueryList[1] under the flag validquerystr[1]. If that
    // query has no record for the current key, its flag is 'F' and the text stays empty rather
    // than showing a record of a later key.
    const int32_t q = c.QIndex;
    if (q >= 1 && q <= static_cast<int32_t>(QueryList.size()) &&
        q <= static_cast<int32_t>(validquerystr.size()) && validquerystr[q - 1] != 'F')
      ColumnFieldTextTo(static_cast<size_t>(Index - 1), *QueryList[q - 1], c, v);
  } else if (!c.ComputePost) {
    if (tracing) Trace(c.columnname + " - evaluating expression");
    v = EvalColumnExpr(c.exprid);
    // When PlainFixedText accepts the value, its text is taken over from FixedScratch by a swap,
    // which spares the conversion to a number and back. Otherwise the value is converted and
    // rounded to the column's decimals.
    if (iview::IsType(c.datatype, 'n') && !iview::PlainFixedText(v, c.decimals, FixedScratch))
      v = iview::FixedText(iview::Num(v), c.decimals);
    else if (iview::IsType(c.datatype, 'n'))
      v.swap(FixedScratch);
  }
  if (iview::Equals(c.datatype, "d") && !iview::Blank(v)) {
    TDateTime d;
    // The cheap test goes first, and a full parse is made only if it fails. A text that neither
    // accepts is logged and rewritten for the connection's database type.
    if (!PlainShortDate(v) && !TryStrToDateTime(v, d)) {
      LogError("ColumnValue", "'" + v + "' is not a valid date and time");
      TDBManager* m = dbm ? dbm : QnProvider->dbm;
      v = Context()->ToShortDateFormat(m && m->Connection ? m->Connection->DbType : "", v);
    }
  }
  // OldValues already holds the running sum, so adding the previous kept row is enough: values 10,
  // 5 and 7 print as 10, 15 and 22. Rows refused by the filter never enter OldValues and so do not
  // count. If a text is no number, the error is logged and the row's own value stays.
  if (c.RunningTotal) {
    try {
      v = iview::FixedText(iview::Num(v) + iview::Num(OldValues[Index - 1]), c.decimals);
    } catch (const std::exception& e) {
      LogError("ColumnValue", e.what());
    }
  }
  // The field's value is put into the variable first, so that the expression can test it. On "f"
  // the cell becomes "0" or empty. A failing expression returns an empty text, which is not "f",
  // so the value is kept.
  if (c.exprid >= 0 && !c.QuerySQLName.empty()) {
    parser->SetVarValue(c.VIndex, type, v);
    if (LowerCase(EvalColumnExpr(c.exprid)) == "f") v = type == 'n' ? "0" : "";
  }
  parser->SetVarValue(c.VIndex, type, v);
  if (tracing) Trace(c.columnname + " = " + v);
}

// A missing expression, a failed one and one that throws give the same empty text: a bad
// expression costs one cell and not the whole report.
std::string TGelmarQuery::EvalColumnExpr(int32_t Handle) {
  if (Handle < 0) return "";
  try {
    if (!parser->EvalPrepared(Handle)) return "";
  } catch (const std::exception&) {
    return "";
  }
  return parser->Value;
}

std::string TGelmarQuery::EvalDisplayExpr(int32_t handle) { return EvalColumnExpr(handle); }

void TGelmarQuery::KeepOldValues() {
  // Within a pivot key only the columns its records wrote can differ from
  // the values kept, unless running totals rewrite others.
  const bool pivotRows = pivot >= 0 && !GroupQuery;
  // When running totals are in use this shortcut is not taken, and the rows are copied in full.
  if (pivotRows && !PivotWroteAll && RunningTotals.Count() == 0) {
    for (const int32_t i : PivotWritten)
      if (i < NewValues.Count() && i < OldValues.Count()) OldValues[i] = NewValues[i];
  } else if (RowLoopRunning && pivot < 0 && !GroupQuery && NewValues.Count() == OldValues.Count() &&
             SameListSettings(NewValues, OldValues)) {
    // The loop's next row writes every text of NewValues before anything
    // reads them, and the loop's end clears them: the lists change places
    // instead of the texts being copied.
    std::swap(OldValues, NewValues);
  } else {
    for (int i = 0; i < NewValues.Count() && i < OldValues.Count(); ++i) OldValues[i] = NewValues[i];
  }
  // The set of written columns starts anew for the next pivot record. Outside pivot rows the flag
  // is set, so that the next pivot pass begins with a complete copy.
  PivotWritten.clear();
  PivotWroteAll = !pivotRows;
}

// Appends without clearing, so the caller has to empty the list first. Numeric columns start at
// "0", which gives sums and running totals a number to read on the first row.
void TGelmarQuery::AddEmptyValues(TStringList& List) {
  for (const auto& c : Cols) List.Add(iview::IsType(c->datatype, 'n') ? "0" : "");
}

void TGelmarQuery::ResetValues(TStringList& List, bool ZeroNumeric) {
  for (int i = 0; i < List.Count() && i < static_cast<int>(Cols.size()); ++i)
    List[i] = ZeroNumeric && iview::IsType(Cols[i]->datatype, 'n') ? "0" : "";
}

// ---- moving on ------------------------------------------------------------------------------

void TGelmarQuery::NextRecord(TXDS*& q) { q->CDS->Next(); }

// Keys compare by code point, never by the host's collation: the report
// statements' ORDER BY must sort the same way for the merge to pair rows.
void TGelmarQuery::MatchRelationRows() {
  // One step of a merge over sorted queries: it finds the smallest key among the current records
  // and marks the queries that stand on it. For the keys "b", "a", "a" the first is marked, then
  // dropped when "a" proves smaller, and the result is "FTT". QueryList must not be empty.
  if (validquerystr.size() < QueryList.size()) validquerystr.resize(QueryList.size(), 'F');
  auto key = [this](size_t i) {
    const std::string v = FieldText(*QueryList[i], RelationFields[static_cast<int>(i)]);
    // Without AbsCheck the keys are paired whatever their case, "AB12" with "ab12".
    return AbsCheck ? v : LowerCase(v);
  };
  TClientDataSet& first = *QueryList[0]->CDS;
  bool firstEnded = first.Eof();
  std::string k;
  if (firstEnded) {
    validquerystr[0] = 'F';
  } else {
    validquerystr[0] = 'T';
    k = key(0);
  }
  for (size_t i = 1; i < QueryList.size(); ++i) {
    // A query at its end keeps the 'F' it was given by PrepareQueries or AdvanceQueries.
    if (QueryList[i]->CDS->Eof()) continue;
    const std::string v = key(i);
    int cmp = v.compare(k);
    // If the first query has ended, k is still empty and real keys would compare greater than it.
    // The result is forced to "smaller" once, so that the first query with a record left supplies
    // the starting key.
    if (firstEnded) {
      cmp = -1;
      firstEnded = false;
    }
    if (cmp < 0) {
      for (size_t j = 0; j < i; ++j) validquerystr[j] = 'F';
      k = v;
      validquerystr[i] = 'T';
    } else {
      validquerystr[i] = cmp == 0 ? 'T' : 'F';
    }
  }
}

bool TGelmarQuery::AdvanceQueries() {
  // Only the queries that supplied the row just handled move on; the others stay on their larger
  // key until its turn comes. After "FTT" the second and third advance while the first keeps
  // waiting on "b". The report ends when no query is marked any more.
  if (RelationFields.Count() > 0 && !RelationFields[0].empty()) {
    for (size_t i = 0; i < QueryList.size() && i < validquerystr.size(); ++i) {
      if (validquerystr[i] != 'T') continue;
      TXDS* q = QueryList[i].get();
      NextRecord(q);
      if (q->CDS->Eof()) validquerystr[i] = 'F';
    }
    MatchRelationRows();
    Endoffile = validquerystr.find('T') == std::string::npos;
  } else {
    TXDS* q = QueryList[0].get();
    NextRecord(q);
    Endoffile = q->CDS->Eof();
  }
  // DbRow counts steps through the data, filtered rows included, so it can run ahead of ActiveRow.
  ++DbRow;
  SetDbRowVar();
  return Endoffile;
}

// ActiveRow moves even when no grid exists or DirectView is on, since the other sinks use it as
// their row position.
void TGelmarQuery::AddRows(int32_t n) {
  if (fStringGrid && !DirectView) fStringGrid->SetRowCount(fStringGrid->RowCount() + n);
  ActiveRow += n;
  SetDbRowVar();
}

// Set for every row and every grid row added: the variable's place is
// looked up once per run, and a value it holds already is not written again.
void TGelmarQuery::SetDbRowVar() {
  auto isDbRow = [](const std::string& n) { return n.size() == 5 && std::memcmp(n.data(), "dbrow", 5) == 0; };
  // The remembered place is checked by range and name before use, because a variable list that was
  // rebuilt may hold another variable there.
  if (DbRowVar < 0 || DbRowVar >= parser->Varlist.Count() || !isDbRow(parser->Varlist[DbRowVar])) {
    DbRowVar = parser->RegisterVar("DBRow", 'n', IntToStr(DbRow));
    return;
  }
  char buf[24];
  const char* end = iview::IntDigits(DbRow, buf);
  const std::string_view text(buf, static_cast<size_t>(end - buf));
  if (parser->ValueList[DbRowVar] != text) parser->SetVarValue(DbRowVar, 'n', std::string(text));
}

// Delivers one row per call: records the filter refuses are passed over, and the loop breaks after
// the first accepted one. The advance comes before the break, so the call that hands over the last
// row also finds Endoffile set and prints the closing totals. RowLoopRunning is off here, so
// KeepOldValues copies plain rows and NewValues stays readable after the call.
void TGelmarQuery::CopytoReport() {
  if (!fStringGrid) return;
  ActiveRow = fStringGrid->FixedRows() - 1;
  while (!Endoffile) {
    BuildAndFilterRow();
    if (ValidRowFlag) {
      if (FirstFlag) CallPrintFirstHeading();
      CheckSubTotalBreak();
      AddRows(1);
      VActiveRow = ActiveRow;
      if (RunningTotals.Count() > 0 && SubTotalPrinted) UpdateRunningTotals();
      UpdateTotals();
      KeepOldValues();
      if (!GroupQuery) AdvanceQueries();
      break;
    }
    if (!GroupQuery) AdvanceQueries();
  }
  if (Endoffile) {
    ResetValues(NewValues, true);
    PrintLastTotals();
    if (LowerCase(Prop(XMaster, "a11")) == "true") {
      AddRows(1);
      CallDisplayGrandTotal();
    }
  }
}

// ---- serial numbers, copy tables, the wkid column -------------------------------------------

std::string TGelmarQuery::NextSerialNo(bool& First) {
  // The caller's flag ties the number to one unit of its own: with ZyvSNo at 4, a call with First
  // true returns 5 and clears the flag, and later calls return 5 until the caller sets it again.
  if (First) {
    ++ZyvSNo;
    First = false;
  }
  return IntToStr(ZyvSNo);
}

// The dataset stays owned by CopyTables, so callers must not delete the pointer. The name is
// compared exactly, and an unknown one creates a new unopened dataset.
TXDS* TGelmarQuery::GetCopyTable(const std::string& name) {
  for (auto& t : CopyTables)
    if (t->Name == name) return t.get();
  TDBManager* m = dbm ? dbm : QnProvider->dbm;
  CopyTables.push_back(m->GetXDS(nullptr));
  CopyTables.back()->Name = name;
  return CopyTables.back().get();
}

// The names come from parser variables (scripts, job parameters): every
// table and id column passes the identifier check before any text is set,
// so a bad name prepares nothing.
void TGelmarQuery::PrepareCopyTables(const std::string& TableNames) {
  // Reading stops at the first blank entry: "a, b,,c" gives "a" and "b". Strict delimiting keeps
  // blanks inside an entry from splitting it.
  auto entries = [](const std::string& list) {
    TStringList items;
    items.StrictDelimiter = true;
    items.SetDelimitedText(list);
    std::vector<std::string> out;
    for (int i = 0; i < items.Count(); ++i) {
      std::string t = Trim(items[i]);
      if (t.empty()) break;
      out.push_back(std::move(t));
    }
    return out;
  };
  struct TPrepared {
    std::string name, ids, text;
  };
  std::vector<TPrepared> todo;
  for (const std::string& t : entries(TableNames)) RequireIdentifier(t, "copy table");
  for (const std::string& t : entries(TableNames)) {
    const std::string ids = parser->GetVarValue(t + "_ID");
    // Prepared by an earlier run of this engine: so are the ones after it.
    auto known = std::find_if(CopyTables.begin(), CopyTables.end(), [&](const auto& q) { return q->Name == t; });
    if (known != CopyTables.end() && !(*known)->CDS->CommandText.empty()) break;
    std::string text = "SELECT * FROM " + UpperCase(t);
    const std::vector<std::string> cols = entries(ids);
    // Without id columns the text selects on the table's own id being 0: "orders" gives SELECT *
    // FROM ORDERS WHERE ordersID = 0.
    if (Trim(ids).empty()) {
      text += " WHERE " + t + "ID = 0";
    } else {
      text += " WHERE ";
      for (size_t k = 0; k < cols.size(); ++k) {
        const std::string& c = cols[k];
        // An id column must be a column of the report as well as a valid identifier. The ids
        // "code,branch" become "CODE = :v1 AND BRANCH = :v2"; the values are left as parameters
        // numbered from 1.
        if (!FindColData(c))
          throw ESqlError(c + " defined in CopyRecordId is improper", TSqlErrorKind::InvalidStatement);
        RequireIdentifier(c, "column");
        if (k > 0) text += " AND ";
        text += UpperCase(c) + " = :v" + IntToStr(static_cast<int32_t>(k) + 1);
      }
    }
    todo.push_back({t, ids, std::move(text)});
  }
  // Datasets are touched only after the whole list has passed. Each prepared table adds one entry
  // to CopyRecordIds, in the same order, and CopyTable is left on the last.
  for (auto& p : todo) {
    CopyTable = GetCopyTable(p.name);
    CopyTable->Setbuffered(true);
    CopyRecordIds.Add(p.ids);
    CopyTable->CDS->CommandText = std::move(p.text);
  }
}

bool TGelmarQuery::HasWkidColumn() {
  for (const auto& c : Cols)
    if (c->columnname == "wkid") return true;
  return false;
}

// ---- page state -----------------------------------------------------------------------------

std::string TGelmarQuery::PageStatePath(bool create) const {
  // An empty result means that there is no usable path, and both callers then leave the page state
  // alone. Folders are made only when storing, so a mere attempt to read leaves no trace on disk.
  TGeneralFunctions& g = *Context();
  if (!PlainName(fQueryName)) return "";
  if (g.IsService) {
    if (create) ForceDirectories(g.StartPath);
    return DataFilePath(g, g.StartPath + "\\" + fQueryName + ".lst");
  }
  if (!PlainName(g.AppName)) return "";
  const std::string folder = DataFilePath(g, g.StartPath + "Params\\" + g.AppName);
  if (create) ForceDirectories(folder);
  return DataFilePath(g, g.StartPath + "Params\\" + g.AppName + "\\" + fQueryName + ".lst");
}

void TGelmarQuery::StoreSubtotals() {
  Trace("Storing subtotals");
  const std::string path = PageStatePath(true);
  if (path.empty()) {
    Trace("The page state of the iview \"" + fQueryName +
          "\" is not stored: the iview and application names must be plain file names");
    return;
  }
  if (Context()->IsService) Trace("Storing subtotals at : " + path);
  if (FileExists(path)) DeleteFile(path);
  TStringList lines;
  // Each totals list becomes one line named by its index, "s0=", "s1=" and so on; RestoreSubtotals
  // looks them up by the same index.
  for (size_t n = 0; n < TotalsList.size(); ++n)
    lines.Add("s" + IntToStr(static_cast<int32_t>(n)) + "=" + TotalsList[n]->CommaText());
  // The "r=" line must follow "o=" directly, because the reader takes everything between the two
  // as the previous row.
  lines.Add("o=" + OldValues.CommaText());
  lines.Add("r=" + RunningTotals.CommaText());
  lines.Add("g=" + Grandtotals.CommaText());
  lines.Add("RunningGrpValue=" + RunningGrpValue);
  lines.Add("DbRow=" + IntToStr(DbRow));
  // The file is in the system's 8-bit code page, lines ending in CR LF.
  std::string text;
  for (int i = 0; i < lines.Count(); ++i) text += lines[i] + "\r\n";
  WriteStringToFile(path, Utf8ToCp1252(text));
}

void TGelmarQuery::RestoreSubtotals() {
  const std::string path = PageStatePath(false);
  if (path.empty())
    Trace("The page state of the iview \"" + fQueryName +
          "\" is not read: the iview and application names must be plain file names");
  // Without a stored state the lists stay as CopyToGrid prepared them, and the page starts its
  // totals from zero.
  if (path.empty() || !FileExists(path)) return;
  TStringList lines;
  lines.SetText(Cp1252ToUtf8(ReadFileToString(path)));
  auto nameOf = [](const std::string& line) {
    const auto eq = line.find('=');
    return eq == std::string::npos ? line : line.substr(0, eq);
  };
  auto valueOf = [&](const std::string& name, bool& found) {
    // The first line with the name wins, whatever its case.
    for (int i = 0; i < lines.Count(); ++i)
      if (SameText(nameOf(lines[i]), name)) {
        found = true;
        return lines[i].substr(lines[i].find('=') + 1);
      }
    found = false;
    return std::string();
  };
  bool found = false;
  for (size_t n = 0; n < TotalsList.size(); ++n) {
    // TotalsList must already have its lists, which is why CreateTotalsLists runs before this. A
    // list whose line is missing ends up empty.
    TotalsList[n]->Clear();
    const std::string v = valueOf("s" + IntToStr(static_cast<int32_t>(n)), found);
    if (found) TotalsList[n]->SetCommaText(v);
  }
  // A previous-row value holding a line break spreads over several lines:
  // everything from "o=" up to "r=" is the one value.
  std::string o;
  bool inO = false;
  for (int i = 0; i < lines.Count(); ++i) {
    const std::string name = nameOf(lines[i]);
    if (!inO && SameText(name, "o") && lines[i].find('=') != std::string::npos) {
      inO = true;
      o = lines[i].substr(lines[i].find('=') + 1);
    } else if (inO) {
      if (SameText(name, "r") && lines[i].find('=') != std::string::npos) break;
      // The pieces are joined without the line breaks that separated them.
      o += lines[i];
    }
  }
  OldValues.SetCommaText(o);
  RunningTotals.SetCommaText(valueOf("r", found));
  Grandtotals.SetCommaText(valueOf("g", found));
  RunningGrpValue = valueOf("RunningGrpValue", found);
  const std::string row = valueOf("DbRow", found);
  // Without a stored number DbRow keeps the 1 set by CopyToGrid.
  if (!row.empty()) DbRow = StrToInt(row);
  PageContinued = true;
}
