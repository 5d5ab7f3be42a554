// TGelmarQuery: life, the trace and the error log, sink selection, naming
// and loading a definition, and the run.

#include <algorithm>
#include "iview/uGelmarQuery.h"

#include <chrono>
#include <typeinfo>

#include "core/uDoDebug.h"
#include "db/uDBManager.h"
#include "db/uXDS.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"
#include "transaction/UGelmarEVAL.h"

namespace {

int ElapsedMs(std::chrono::steady_clock::time_point start) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count());
}

// The type of the entry a writer binds while tracing is off: it keeps a
// line only when a component is named, so nothing need be built for it.
const std::type_info& QuietTraceEntry() {
  // The probe entry is built once, on the first call. Returning the reference after d is gone is
  // sound because a type_info object lives as long as the program.
  static const std::type_info& type = []() -> const std::type_info& {
    TDoDebug d;
    return d.Msg.target_type();
  }();
  return type;
}

}  // namespace

// Each parser event calls back into this object through a captured this, so the object has to stay
// at one address while the parser lives. ShowAsHtml is still false here, so SetStringGrid(nullptr)
// installs the XML sink as the starting choice.
TGelmarQuery::TGelmarQuery(TQnProvider* QnPro) : QnProvider(QnPro) {
  parser = std::make_unique<TGelmarEVAL>(QnPro);
  parser->OnGetLedgerDetails = [this](const std::string& Refno, TDateTime RefDt,
                                      const std::string& ChequeNo, TDateTime ChqDt,
                                      const std::string& BnkName, const std::string& t1narr,
                                      double trans1id, const std::string& Mname,
                                      std::string& ResultStr) {
    GetLedgerDetails(Refno, RefDt, ChequeNo, ChqDt, BnkName, t1narr, trans1id, Mname, ResultStr);
  };
  parser->OnGetRCell = [this](const std::string& ColName, int32_t RowNo) {
    return GetRCell(ColName, RowNo);
  };
  parser->OnHidecolumn = [this](const std::string& columnname) { HideColumn(columnname); };
  parser->onActivateTotal = [this](const std::string& ordno, const std::string& active) {
    ActivateTotal(ordno, active);
  };
  SetStringGrid(nullptr);
  Data = LoadXMLData("<data/>");
  // dbm has not been given yet, so the context comes from the provider here, and without one the
  // reset is skipped. The selection table name is shared state: it is blanked so that this iview
  // does not start with the one before's.
  if (TGeneralFunctions* g = Context()) g->selectTable = "";
}

// The statements are closed and freed before the selection tables are dropped. The drop and the
// trace reach the context through dbm or the provider, so both have to outlive this object.
TGelmarQuery::~TGelmarQuery() {
  ClearNodeLists();
  Cols.clear();
  CellFontList.clear();
  for (auto& q : QueryList)
    if (q) q->close();
  for (auto& q : PQueryList)
    if (q) q->close();
  QueryList.clear();
  PQueryList.clear();
  CopyTables.clear();
  DelSelTables = true;
  displayParamWin = true;
  try {
    DropTempSelTables();
  } catch (...) {
    // Each failing drop is logged where it happens; a destructor raises nothing.
  }
  // Freed by hand while every member its callbacks reach still exists; left to the automatic
  // order, the members declared after parser would be gone before it.
  parser.reset();
}

// The caller's dbm wins over the provider's. Null comes back when neither is set: Trace then drops
// its line, but ExecuteQuery and LogError dereference the result, so a run needs one of the two.
TGeneralFunctions* TGelmarQuery::Context() const {
  if (dbm) return dbm->gf;
  if (QnProvider && QnProvider->dbm) return QnProvider->dbm->gf;
  return nullptr;
}

void TGelmarQuery::Trace(const std::string& s) const {
  if (TGeneralFunctions* g = Context()) g->Trace(s);
}

bool TGelmarQuery::Tracing() const {
  TGeneralFunctions* g = Context();
  const TDoDebug* d = g ? g->DoDebug.get() : nullptr;
  if (!d || !d->Msg) return false;
  // A named component makes even the quiet entry keep lines, so this test comes before the
  // comparison of entry types.
  if (!d->debugcomp.empty()) return true;
  const std::type_info& entry = d->Msg.target_type();
  // Equal addresses settle the usual case cheaply; the full comparison follows because one type
  // can have several type_info objects across shared libraries.
  return &entry != &QuietTraceEntry() && entry != QuietTraceEntry();
}

void TGelmarQuery::LogError(const std::string& method, const std::string& message) const {
  // When HtmlPivotLogKept answers true, nothing is logged at this point.
  if (HtmlPivotLogKept(false, method, message)) return;
  Context()->LogError("uGelmarQuery", method, message);
}

// ---- sink selection -----------------------------------------------------------------

void TGelmarQuery::SetStringGrid(TStringGrid* Value) {
  // Only a repeated grid returns early. A repeated null goes on, which lets a caller choose the
  // sink again after changing ShowAsHtml; with the same grid that change has no effect here.
  if (Value && Value == fStringGrid) return;
  fStringGrid = Value;
  // ShowAsHtml wins over a grid: the page's writers are installed even when Value is set, though
  // the grid is still remembered in fStringGrid.
  if (ShowAsHtml) {
    CallCopyNewValues = [this] { HtmlCopyNewValues(); };
    CallDisplayHeader = [this](int32_t totcnt) { HtmlDisplayHeader(totcnt); };
    CallPrintFirstHeading = [this] { HtmlPrintFirstHeading(); };
    CallDisplayGrandTotal = [this] { HtmlDisplayGrandTotal(); };
    CallAddCol = [this] { HtmlAddCol(); };
    CallCreateColumns = [this] { HtmlCreateColumns(); };
    CallDisplayFooter = [this](int32_t totcnt) { HtmlDisplayFooter(totcnt); };
    CallDispAdvLine = [this](IXMLNode n) { HtmlDispAdvLine(n); };
  } else if (Value) {
    CallCopyNewValues = [this] { CopyNewValuesToGrid(); };
    CallDisplayHeader = [this](int32_t totcnt) { DisplayHeader(totcnt); };
    CallPrintFirstHeading = [this] { PrintFirstHeading(); };
    CallDisplayGrandTotal = [this] { DisplayGrandTotal(); };
    CallAddCol = [this] { GridAddCol(); };
    CallCreateColumns = [this] { CreateColumns(); };
    CallDisplayFooter = [this](int32_t totcnt) { DisplayFooter(totcnt); };
    CallDispAdvLine = [this](IXMLNode n) { DispAdvLine(n); };
    // Copied by value: a handler put into EnterParams after this call does not reach
    // CallEnterParams through it.
    CallEnterParams = EnterParams;
  } else {
    CallCopyNewValues = [this] { CopyNewValuesToXML(); };
    CallDisplayHeader = [this](int32_t totcnt) { XmlDisplayHeader(totcnt); };
    CallPrintFirstHeading = [this] { XmlPrintFirstHeading(); };
    CallDisplayGrandTotal = [this] { DisplayGrandTotalXML(); };
    CallAddCol = [this] { XmlAddCol(); };
    CallCreateColumns = [this] { XmlCreateColumns(); };
    CallDisplayFooter = [this](int32_t totcnt) { DisplayFooterXML(totcnt); };
    CallDispAdvLine = [this](IXMLNode n) { DispAdvLineXML(n); };
  }
  if (Value) parser->StringGrid = Value;
}

// ---- naming and loading ---------------------------------------------------------------

void TGelmarQuery::Open(const std::string& pName, const std::string& pCaption) {
  // There is no comparison with the name already held, so opening the same name again reads its
  // definition again, unlike SetQueryName.
  fQueryName = pName;
  fQueryCaption = pCaption;
  parser->zyv = QnProvider;
  parser->SetStockQueryMode(true);
  Trace("Reading definition " + pName + "-" + pCaption);
  OpenTables();
  LoadExprSetList();
}

// Setting the name already held does nothing. A new name also becomes the caption, replacing one
// given to Open.
void TGelmarQuery::SetQueryName(const std::string& Value) {
  if (Value == fQueryName) return;
  fQueryName = Value;
  fQueryCaption = Value;
  parser->zyv = QnProvider;
  parser->SetStockQueryMode(true);
  Trace(">>Reading defintion - " + Value);
  OpenTables();
  LoadExprSetList();
}

// ---- the run ---------------------------------------------------------------------------

bool TGelmarQuery::ExecuteQuery() {
  const auto start = std::chrono::steady_clock::now();
  Cancelled = false;
  TGeneralFunctions& g = *Context();
  org_pagesize = g.pagination_pagesize;
  // A pagesize of -1 means no size of its own, and the context's stands. With pagesize 50 and
  // IViewSQLPagination on, the shared context pages by 50 from here.
  if (pagesize != -1 && g.IViewSQLPagination) g.pagination_pagesize = pagesize;

  // A service run prepares even with ParamsGiven set, but then skips ProcessParams. Outside a
  // service, ParamsGiven skips the whole block, so the run relies on columns and statements
  // prepared earlier.
  const bool prepare = g.IsService || !ParamsGiven;
  if (prepare) {
    FillColNames();
    LinkHyperlinkColumns();
    FindPivotColumn();
    InitReport();
    PrepareQueries();
    SetDefaultParamValues();
    if (!ParamsGiven) ProcessParams();
  }
  if (!g.IsService) GetMultiSelectParamTableForDrillDownIviews();
  AssignParamValues();
  ApplyPrimarySql();

  if (Cancelled) {
    // Cancelled was cleared at the start, so it was set during the steps above. The context gets
    // its page size back and a row total of 0, and the caller sees false before any column is
    // created.
    Cancelled = false;
    g.pagination_pagesize = org_pagesize;
    g.pagination_totalrows = 0;
    return false;
  }
  DoEvalExprSet("beforestartreport", "");
  // Registered after the beforestartreport expressions, so each run's rows start from "0" in these
  // variables.
  for (const char* v : {"DBRow", "Op_StockQty", "Op_StockValue", "Rec_StockQty", "Rec_StockValue",
                        "Iss_StockQty", "Iss_StockValue"})
    parser->RegisterVar(v, 'n', "0");
  // With build set the run ends after the column heads: no heading refresh and no report rows.
  if (OnRefreshHeading && !build) OnRefreshHeading();
  CallCreateColumns();
  if (!build) {
    // The fast path fills only the result document: with a grid or the
    // HTML page selected the callers read those, so they take ShowReport.
    const bool xmlSink = !fStringGrid && !ShowAsHtml;
    // Without dbm or its connection the kind stays empty and ShowReport runs. So does an oracle
    // service run whose purpose is "list".
    const std::string kind = dbm && dbm->Connection ? dbm->Connection->DbType : "";
    if (xmlSink && g.IsService && bPerfData && purpose != "list" &&
        (kind == "ms sql" || kind == "oracle"))
      ShowReportXML();
    else
      ShowReport();
  }
  Trace("Total Time elapsed = " + IntToStr(ElapsedMs(start)));
  return true;
}

void TGelmarQuery::ShowReport() {
  // Empty, "t" or "T" lets the report go on. Any other text stops it and is itself the message
  // raised, so "Period closed" reaches the caller word for word.
  const std::string proceed = parser->GetVarValue("ProceedStatus");
  if (!proceed.empty() && LowerCase(proceed) != "t") throw Exception(proceed);
  Errorstr = "";
  try {
    // The row loop follows at once: the statement's rows may go to it as
    // they arrive.
    struct TRowLoopNext {
      bool& flag;
      // Runs on a throw from RunQueries too, so a later RunQueries, such as ShowMore's, does not
      // find the flag still set.
      ~TRowLoopNext() { flag = false; }
    } next{RowLoopNext};
    RowLoopNext = true;
    RunQueries();
  } catch (const std::exception& e) {
    Errorstr = e.what();
    // A failure with a blank message is still a failure.
    if (Errorstr.empty()) Errorstr = "The report statements failed";
  }
  // Errorstr is the failure signal: it was emptied before the statements, so any text now means
  // they failed. The error is raised anew as Exception with the same message, whatever type was
  // caught.
  if (!Errorstr.empty()) {
    Trace("Exception on Show Iview :" + Errorstr);
    TGeneralFunctions& g = *Context();
    g.DoDebug->Log(g.Zyv_logstr + "\\uGelmarQuery\\ShowReport :" + Errorstr);
    throw Exception(Errorstr);
  }
  DoEvalExprSet("beforeprintreport", "");
  // Cleared only once the statements have succeeded, so a failure in them leaves the grid's rows
  // to this point untouched.
  if (fStringGrid) ClearStringGrid();
  Trace("Copying result to grid");
  TotPivotRows = 0;
  const auto start = std::chrono::steady_clock::now();
  CopyToGrid();
  Trace("Time elapsed = " + IntToStr(ElapsedMs(start)));
}

// Fetches further rows into the same output: the columns are not created again and the grid is not
// cleared. Parameters are processed anew, and a failing statement raises straight to the caller.
void TGelmarQuery::ShowMore() {
  InitMoreRecords();
  PrepareQueries();
  SetDefaultParamValues();
  ProcessParams();
  AssignParamValues();
  RunQueries();
  CopyToGrid();
  if (fStringGrid) {
    TStringGrid& gr = *fStringGrid;
    // Both positions are held to the last row and column: with 40 rows, an ActiveRow of 40 selects
    // row 39.
    gr.SetRow(std::min(ActiveRow, gr.RowCount() - 1));
    gr.SetCol(std::min(FirstVisibleColNo, gr.ColCount() - 1));
  }
}
