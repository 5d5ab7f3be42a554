#pragma once
// TGelmarQuery: the iview engine. One object runs one stored iview
// definition: it reads the definition, evaluates its expression nodes, opens
// its parameter and report statements with paging and hands every output
// row to one of three sinks (a string grid, the iview XML result document,
// an HTML page) through the Call* fields. The caller creates it, sets its
// public fields, calls Open and then ExecuteQuery, reads what it needs and
// frees it; it never frees what the caller gave it.
//
// Paging and selection-table state live in the run's shared context, so one
// iview runs at a time per context.
//
// The bodies live in the uGelmarQuery*.cpp files by area:
//
//   uGelmarQuery.cpp          life, trace and error log, sink selection, the run
//   uGelmarQueryDef.cpp       the definition document and its columns
//   uGelmarQuerySql.cpp       statements, selection tables, paging, SQL rewrites
//   uGelmarQueryParams.cpp    parameter values and the placeholders of statements
//   uGelmarQueryColumns.cpp   grid column heads and the word wrap of cells
//   uGelmarQueryRows.cpp      the row loop, merging report queries, page state
//   uGelmarQueryTotals.cpp    group breaks, subtotals, grand and running totals
//   uGelmarQueryGrid.cpp      the grid sink, captions, number formatting
//   uGelmarQueryXml.cpp       the XML fast path
//   uGelmarQueryXmlRows.cpp   the XML result sink: head, data, group and total rows
//   uGelmarQueryLedger.cpp    the line writers of the advanced subtotal lines
//   uGelmarQueryCallbacks.cpp the answers to the expression functions on the run
//   uGelmarQueryPivot.cpp     pivot columns: generated columns, their rows and totals
//   uGelmarQueryPivotHtml.cpp the pending row of a pivot page
//   uGelmarQueryPivotUpkeep.cpp node lists, default properties, a host's refresh
//   uGelmarQueryHtml.cpp      the HTML page: head, column heads, data rows, the page file
//   uGelmarQueryHtmlRows.cpp  the HTML page's group, total and ledger rows

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "platform/rtl/Classes.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/StringGrid.h"
#include "platform/xml/XmlDom.h"

class TDBManager;
class TGelmarEVAL;
class TQnProvider;
class TXDS;
class THtmlPageFile;

// One definition node kept in a node list.
struct TNodeRecord {
  IXMLNode TNode;
};
using pNodeRecord = TNodeRecord*;

// A font given to one grid cell by a column's cell-font rules.
struct TCellFont {
  int32_t col = 0, row = 0;
  std::string FontStr;
};

struct TTempTableRecord {
  std::string TempTableName, ReplacedName;
};

using TCallProc = std::function<void()>;
using TDispFooter = std::function<void(int32_t totcnt)>;
using TDispHeader = std::function<void(int32_t totcnt)>;
using TDispAdvLine = std::function<void(IXMLNode n)>;
using TGetParamValue =
    std::function<std::string(const std::string& Paramname, const std::string& ParamType)>;
using TSortIView = std::function<void()>;
using TNotifyEvent = std::function<void(void* Sender)>;

class TGelmarQuery {
 public:
  explicit TGelmarQuery(TQnProvider* QnPro);  // create
  TGelmarQuery(const TGelmarQuery&) = delete;
  TGelmarQuery& operator=(const TGelmarQuery&) = delete;
  virtual ~TGelmarQuery();  // Destroy

  // ---- virtual operations, in the order the system gives them
  virtual void RunQueries();
  virtual void AssignParamValues();
  virtual void FillGroupData();
  virtual void SetQueryName(const std::string& Value);
  virtual void PrintSubTotals(int32_t Level);
  virtual void SetStringGrid(TStringGrid* Value);
  virtual void EvaluateRow();
  virtual void PrepareQueries();
  virtual void CreateColumns();
  virtual void DisplayFooter(int32_t totcnt);
  virtual void DisplayHeader(int32_t totcnt);
  virtual void PrintFirstHeading();
  virtual void PrintAllSubTotals(int32_t Level);
  virtual void PrintLastTotals();
  virtual void Unnamed1() {}
  virtual void Unnamed2() {}
  virtual void RegisterGroupVars();
  virtual void CopyNewValuesToGrid();
  virtual void NextRecord(TXDS*& q);
  // (the constructor stands here in the system's order)
  virtual bool ExecuteQuery();
  virtual void CopytoReport();
  virtual void ShowReport();
  virtual void CopyToGrid();

  // ---- names the definition and loads it
  void Open(const std::string& pName, const std::string& pCaption);
  const std::string& QueryName() const { return fQueryName; }
  TStringGrid* StringGrid() const { return fStringGrid; }
  void ShowMore();

  // ---- the definition document
  void OpenTables();
  void FillColNames();
  void LoadColData(const std::string& ColType);
  void LoadExprSetList();
  void ApplyButtonAccess();
  void FillTotCols();

  // ---- statements
  void DropTempSelTables();
  // The text of a statement with the selection tables of the context's
  // list put in for its placeholders.
  std::string PutSelectionTables(const std::string& text);
  int32_t WrapCellText(const std::string& text, int32_t row, int32_t col, int32_t width, bool evaluate);
  std::string FindWrapPoint(std::string& text, int32_t count);

  // ---- upkeep, parameters, pivot, SQL rewrites
  void ClearNodeLists();
  void LinkHyperlinkColumns();
  void SetIndexPageProperty();
  void SetDefaultParamValues();
  std::string GetParamValues(const std::string& paramname);
  void FillDynamicParams(TXDS& q);
  TXDS* FindQuery(const std::string& name);
  // Runs the iview again after a host changed parameter values in parser.
  void SetChangedParamValue();
  void FindPivotColumn();
  void ApplyPrimarySql();
  // Whether a variable of that name chooses the statement the engine runs
  // (A to Z compared case-blind): data of a caller's, such as a job row's
  // parameters, must never set it.
  static bool ChoosesStatement(const std::string& name);
  std::string RemoveDynamicFilters(const std::string& s);
  void AssignQIndex();
  TStringList& GetTolCols();
  int32_t GetColNo(const std::string& ColName);

  // ---- the row loop
  void InitReport();
  void InitMoreRecords();
  void BuildAndFilterRow();
  std::string ColumnValue(int32_t Index);
  std::string EvalColumnExpr(int32_t Handle);
  std::string EvalDisplayExpr(int32_t handle);
  void KeepOldValues();
  void AddEmptyValues(TStringList& List);
  void ResetValues(TStringList& List, bool ZeroNumeric);
  bool AdvanceQueries();
  void MatchRelationRows();
  void AddRows(int32_t n);
  std::string NextSerialNo(bool& First);
  void PrepareCopyTables(const std::string& TableNames);
  TXDS* GetCopyTable(const std::string& name);
  bool HasWkidColumn();
  void StoreSubtotals();
  void RestoreSubtotals();

  // ---- groups and totals
  void CreateTotalsLists();
  void CheckSubTotalBreak();
  void ResetGroupOldValues(int32_t Level);
  void RegisterGrandTotalVars();
  void UpdateTotals();
  void UpdateGrandTotal();
  void UpdateRunningTotals();
  std::string CalculateGrpField(int32_t GColNo);
  void SaveColumnVars();
  void RestoreColumnVars();
  void ActivateTotalLevel(const std::string& ordno, const std::string& active);

  // ---- the grid sink, captions and the operations the sinks share
  void DisplayGrandTotal();
  void ClearStringGrid();
  void UpdatePageSkip();
  pColData FindColData(const std::string& name);
  std::string ParentVarOrName(const std::string& name);
  std::string RePlaceCaption(const std::string& Heading, const std::string& Caption);
  // RePlaceCaption with the values it puts in escaped for a page.
  std::string HtmlCaption(const std::string& Heading, const std::string& Caption);
  std::string FormatValue(const std::string& value, int32_t Declen, bool ApplyCommas);
  // The shown text of a footer total: empty for a zero the column hides,
  // else the total (divided by the factor where the column asks), through
  // the column's display expression or its number format.
  std::string FooterTotalText(TColData& c, const std::string& total, double f);
  void DoEvalExprSet(std::string_view EventName, std::string_view CompName);
  void RegisterRow(int32_t ARow);
  void RunAdvExpressions(const std::string& kind);
  void DispAdvHeader();
  void DispAdvFooter();
  std::string FontColorMarker(const std::string& kind);
  std::string TextColorMark(const std::string& kind) { return FontColorMarker(kind); }

  // ---- the XML fast path
  void ShowReportXML();
  void RunXMLQueries();
  void CopyXMLResult();
  void SqlToXmlQuery();

  // ---- the XML result sink
  void XmlCreateColumns();
  void getActionProps(const std::string& actname, IXMLNode anode);
  std::string CellFontText(TColData& c);
  void CopyNewValuesToXML();
  void XmlAddCol();
  void FinishXmlHeadRow();
  void CompleteXMLHead() { FinishXmlHeadRow(); }
  void XmlPrintFirstHeading();
  void XmlDisplayHeader(int32_t totcnt);
  void DisplayFooterXML(int32_t totcnt);
  void DisplayGrandTotalXML();
  // A line-space row of the XML result after a footer.
  void XmlLineSpaceRow();

  // ---- advanced subtotal lines
  void DispAdvLine(IXMLNode n);
  void DispAdvLineXML(IXMLNode n);
  void EvalAdvExpr(const std::string& kind) { RunAdvExpressions(kind); }

  // ---- answers to the parser's events
  std::string GetRCell(const std::string& ColName, int32_t RowNo);
  std::string GetCell(const std::string& ColName, const std::string& RColName, const std::string& Rvalue);
  void HideColumn(const std::string& columnname);
  void ActivateTotal(const std::string& ordno, const std::string& active) { ActivateTotalLevel(ordno, active); }
  void GetLedgerDetails(const std::string& Refno, TDateTime RefDt, const std::string& ChequeNo, TDateTime ChqDt,
                        const std::string& BnkName, const std::string& t1narr, double trans1id,
                        const std::string& Mname, std::string& ResultStr);

  // ---- parameters
  // The validation text of the last parameter with one; empty when valid.
  std::string ProcessParams();
  bool LoadSavedParams();
  void GetMultiSelectParamTableForDrillDownIviews();

  // ---- pivot columns
  void PivotRow();
  void CheckPivotKeys();
  void AddPivotKeyTotals();
  void AddPivotColumns(const std::string& v);
  void AddPivotTotal(TColData& col, int32_t i, const std::string& value);
  void RemovePivotColumns();
  void GridAddCol();
  void HtmlAddCol();

  // ---- upkeep and host services
  void AddtoXTotals(IXMLNode xnode);
  void DeleteFromXTotals(IXMLNode xnode);
  void AddDefProps(const std::string& tname, IXMLNode tnode);
  void RefreshView();
  void RegisterRow(int32_t ARow, TStringGrid* TmpGrid);

  // ---- the HTML page
  void HtmlCreateColumns();
  void HtmlCopyNewValues();
  void HtmlPrintFirstHeading();
  void HtmlDisplayHeader(int32_t totcnt);
  void HtmlDisplayFooter(int32_t totcnt);
  void HtmlDisplayGrandTotal();
  void HtmlDispAdvLine(IXMLNode n);
  void HtmlPageEnd();
  // A test page of the column heads and the row in hand, written to
  // "IvwHtml" + caption + ".html" in the start folder.
  void GridtoHtml();
  // Pivot columns: HtmlAddCol (installed in CallAddCol) appends the added
  // column's heading cell to ReportColHtml. With pivot >= 0 the rows follow
  // ReportHeaderHtml and ReportColHtml as they stand when the first rows
  // are written; a heading cell added after that makes HtmlPageSave write
  // the page again with the heading and "</tr>" in front of the same body,
  // so heading cells may be added while the rows are written.
  // Pixel width of a text in a font for the word wrap of HTML cells; empty:
  // the text metrics at 96 per inch. Tests set a fixed-advance measurer.
  std::function<double(const std::string& Text, const TFont& Font)> HtmlTextWidth;
  // A pivot page makes its pending row's cells once, when the row moves
  // into the body (uGelmarQueryPivotHtml.cpp); off, every record of the
  // row makes them. The page is the same either way.
  bool HtmlPivotRowsOnce = true;

  // ---- 1. set by the caller before Open
  TDBManager* dbm = nullptr;            // not owned
  TQnProvider* QnProvider = nullptr;    // not owned
  TGelmarEVAL* ParentParser = nullptr;  // not owned
  bool ParamsGiven = false;
  bool ShowAsHtml = false;
  std::string htmlFilePath;
  std::string purpose;
  std::string tname;
  IXMLDocument xml;
  TXDS* fontCDS = nullptr;  // not owned
  IXMLNode btnaccessnode;
  IXMLNode paramvalues;
  bool displayParamWin = false;
  bool build = false;
  bool DirectView = false;
  bool DirectPrint = false;
  std::string StatusBar;
  TGetParamValue GetParamValue;
  TSortIView SortIView;
  TOnLoadtstruct OnLoadtstruct;
  TCallProc OnRefreshHeading;
  TNotifyEvent OnCloseForm;
  TOnAcceptParams EnterParams;

  // ---- 2. identity and settings from the definition
  std::string fQueryName, fQueryCaption;
  std::string QueryMasterName, QueryCaption, block;
  bool GTotal = false, hideFirstCol = false, hideColLines = false, rowseparator = false;
  std::string rowheight;
  int32_t rfixedrow = 1;
  bool AbsCheck = false, Default_displayParamWin = false;
  TStringList ExprSetList;
  int32_t FilterExprn = -1;
  std::string DynamicFilterExprn;
  bool MatchCase = true;
  int32_t Factor = 1;
  int32_t pivot = -1;
  bool bPerfData = true;

  // ---- 3. definition nodes
  IXMLNode eNode, cnode, actnode, hnode, xNode;
  pNodeRecord NodeRec = nullptr;
  IXMLNode XMaster, XSQL, XTotal, XBalance, XParam, XCol, XFontColor, XSplView, xRunTimePopup;
  IXMLNode sqlnode;
  std::vector<std::unique_ptr<TNodeRecord>> XSQLs, XTotals, XBalances, XParams;

  // ---- 4. columns
  std::vector<std::unique_ptr<TColData>> Cols;
  pColData ColData = nullptr;
  TStringList ColNames;
  std::string ColTypes;
  TStringList AlignmentList, HiColData, NotInView;
  int32_t QColNo = 0, totColWidth = 0, TransidColNo = 0, FontColNo = 0, NextQueryColNo = 0,
          PageSkipColNo = 0, FirstVisibleColNo = 0, LastDataCol = -1;
  TCellFont CellFont;
  std::vector<std::unique_ptr<TCellFont>> CellFontList;
  bool WordWrap = true;
  std::string colchar = "o";

  // ---- 5. statements
  std::vector<std::unique_ptr<TXDS>> QueryList, PQueryList;
  TStringList RelationFields;
  std::string validquerystr, OldvalidQueryStr;
  int32_t QSQLId = 0;
  TStringList sql_slist;
  bool filtered_sql = false;
  std::string filtered_sqltext, QueryChanges_sql;
  std::string selTables;
  bool DelSelTables = true;
  int32_t TotRecCount = 0, filterreccount = 0;
  std::string Exprset;
  std::unique_ptr<TXDS> LedgerQry;
  std::string QueryTempTable, QueryBalanceDef;
  TXDS* CopyTable = nullptr;  // one of CopyTables
  std::string CopyPost;
  std::vector<std::unique_ptr<TXDS>> CopyTables;
  std::string CopyTablesAtLoad;
  TStringList CopyRecordIds;
  std::string NoAppend;
  TTempTableRecord TempTableRecord;

  // ---- 6. paging
  int32_t pagesize = -1, org_pagesize = -1, pageno = 1, startingpageno = 0;
  bool fetch_fullrec = false, PaginationParamsGiven = false, printIndexPage = false,
       IsAppendIndpage = false;

  // ---- 7. row and total state
  TStringList NewValues, OldValues, oldvaluelist;
  std::string CurrValue, OldValue;
  TStringList Grandtotals, RunningTotals;
  std::vector<std::unique_ptr<TStringList>> TotalsList;
  TStringList TotCols, LevelList;
  int32_t Level = 0, Subtotalscnt = 0;
  std::string Groupvalue, RunningGrpValue;
  int32_t ActiveRow = 0, VActiveRow = 0, LastActiveRow = 0, DbRow = 0;
  bool ValidRowFlag = false, GroupQuery = false, PrintingSubTotal = false, SubTotalPrinted = false,
       TotalPrinted = false, FirstFlag = true, chkgrandtotal = false, totalontop = false;
  TStringList headrows;
  bool Endoffile = false;
  int32_t TotPivotRows = 0;
  TStringList pivotvals, valcols;
  bool pivotchanged = false;
  TStringList AdvList, Selections, PList;
  int32_t ParentRowNo = 0;
  bool RefQuery = false, ISShift = false, WkidFound = false;
  std::string selectedtableid;
  int32_t ZyvSNo = 0;

  // ---- 8. output
  TStringGrid* fStringGrid = nullptr;  // not owned
  TCallProc CallCopyNewValues, CallPrintFirstHeading, CallDisplayGrandTotal, CallAddCol,
      CallCreateColumns;
  TOnAcceptParams CallEnterParams;
  TDispFooter CallDisplayFooter;
  TDispHeader CallDisplayHeader;
  TDispAdvLine CallDispAdvLine;
  IXMLDocument Data, dxml;
  IXMLNode rownode, colnode, pnode;
  int32_t xmlrow = 0, xmlrc = 0;
  TDrawCellEvent EventBak;
  std::string heading1, heading2, heading3;
  std::string Footer1, Footer2, Footer3, Summary1, Summary2, Summary3;
  TStringList HTML, ReportHeaderHtml, ReportColHtml, rowdataHtml;
  // htmlfontface and htmlfontsize: the face and size of the last styled
  // cell while no style of the table is the current one (HtmlStyleNow).
  std::string DispHeadHtml, htmlfontface, htmlfontsize, htmlfontstyle, htmlSStyle1, htmlSStyle2;
  TFont HtmlFont;

  // ---- 9. run
  std::unique_ptr<TGelmarEVAL> parser;
  bool Cancelled = false;
  std::string Errorstr;

 private:
  TGeneralFunctions* Context() const;
  void Trace(const std::string& s) const;
  // Places of the total variables in the parser, found on their first row:
  // "Tot" + column, and "Tot" + level + column.
  std::vector<int32_t> TotVarPos;
  std::vector<std::vector<int32_t>> LevelVarPos;
  int32_t DbRowVar = -1;
  void SetDbRowVar();
  // RunQueries is running for the fast path (RunXMLQueries).
  bool XmlRun = false;
  // The record in hand has an empty pivot value: it writes nothing.
  bool PivotSkipped = false;
  bool PivotTracing = false;
  std::string PivotValue, PivotScratch;
  // The columns of NewValues the pivot records wrote since KeepOldValues
  // last ran (filtered records included); all of them after a new key.
  std::vector<int32_t> PivotWritten;
  bool PivotWroteAll = true;
  void PivotWrote(int32_t k);
  // The index of the record before's pivot value: records take the
  // values in turn, so the next one is tried first.
  int PivotLastIndex = -1;
  int PivotValueIndex(const std::string& v);
  // The pivot sums, with the value read once.
  void AddToValue(int32_t k, double add);
  void AddPivotTotal(TColData& col, int32_t i, const std::string& value, double number);
  struct TPivotVar {
    int32_t Pos = -1;
    std::string Name;
  };
  // Per level (0: the grand total) and column the place of its total variable.
  std::vector<std::vector<TPivotVar>> PivotTotVars;
  void SetPivotVar(std::vector<std::vector<TPivotVar>>& vars, size_t col, int32_t level,
                   const std::string& column, const std::string& value);
  // Steps of the XML sink and the ledger lines.
  std::vector<std::string> XmlFontSegs;
  bool XmlFontFixed = false;
  std::string XmlFontText;
  // A fresh data row as one pattern the document copies: "" when a row
  // cannot be made so (then each element is added in turn).
  std::string XmlRowPattern;
  std::vector<std::string> XmlRowValues;
  std::vector<const std::string*> XmlRowTexts;
  std::string XmlRowNo;
  // The pattern's node and the document element the rows go into, taken
  // once per pattern of the document XmlPatternDoc (null: not yet taken).
  IXMLNode XmlPatternNode, XmlPatternRoot;
  const TXMLDocument* XmlPatternDoc = nullptr;
  void MakeXmlRowPattern();
  std::string XmlCaptionColumn();
  void XmlHeaderRow(int32_t level, const std::string& caption);
  std::string AdvLineValue(IXMLNode e, TColData& c, const char* method);
  // Per-row trace texts are built only while a trace writer listens.
  bool Tracing() const;
  void LogError(const std::string& method, const std::string& message) const;
  // Steps of ProcessParams and FillDynamicParams.
  std::string CallerParamValue(const std::string& name);
  std::string EvaluateText(const std::string& expr);
  std::string ParamSqlText(IXMLNode n);
  std::string ParamSqlValue(TXDS& work, IXMLNode n);
  void SaveParamValue(const std::string& name, const std::string& value);
  std::string PlaceholderValue(const std::string& name);
  // The page state of the page before was restored: the first row's break
  // from it restarts the running totals.
  bool PageContinued = false;
  // The file of the page state carried from one page to the next.
  std::string PageStatePath(bool create) const;
  // Steps of the grid sink.
  void RememberWidth(int32_t i, const std::string& cell);
  void FooterTotals(int32_t totcnt, const std::string& caption);
  void NextColChar();
  std::string& Marker(int32_t row);
  // A pivot row is written again for every record of its key: its markers
  // and colour go once to the grid row (GridMarkedRow), and a cell whose
  // value is the one written last into that row is left as it is.
  int32_t GridMarkedRow = -1, GridMemoRow = -1;
  struct TGridCellMemo {
    std::string Text;
    int32_t Lines = 1;
    bool Data = false, Valid = false;
  };
  std::vector<TGridCellMemo> GridMemos;
  // The text of a field of a report query's current row.
  std::string FieldText(TXDS& q, const std::string& name);
  void FieldTextTo(TXDS& q, const std::string& name, std::string& out);
  void ColumnValueTo(int32_t Index, std::string& v, bool tracing);
  // Per column (by its place in Cols), where its field was found in the
  // result its query held then: the row loop finds each name once per
  // result, not once per row.
  struct TFieldPlace {
    uint64_t Result = 0;
    const TColData* Column = nullptr;
    int Col = -1;
  };
  std::vector<TFieldPlace> FieldPlaces;
  void ColumnFieldTextTo(size_t i, TXDS& q, const TColData& c, std::string& out);
  std::string FixedScratch;
  // While CopyToGrid runs: the definition's a18 (a blank row after each
  // data row), read once instead of once per row.
  bool RowLoopRunning = false, RowLoopA18 = false;
  // While the row loop of plain or pivot rows runs (not grouped rows),
  // the totals' texts (while they read back as the total) and their
  // variables ("Tot" + column, "Tot" + level + column) are written when the
  // parser is next used or a total row is printed, rather than on every
  // row (the parser's PendingWrites). Code that reads or changes the texts
  // in the loop writes them first (FlushTotalVars).
  struct TTotalVarWrites;
  std::shared_ptr<TTotalVarWrites> TotalVarWrites;
  bool DeferTotalVars = false;
  // Writes the variable at pos from the total text of level (-1: the grand
  // total) and column k, now or when the parser is next used.
  void SetTotalVar(int32_t pos, int32_t level, size_t k, const std::string& text);
  void BeginTotalVarDeferral();
  void FlushTotalVars();
  void EndTotalVarDeferral();
  struct TNumMemo {
    std::string Text;
    double Value = 0;
    bool Valid = false;
    // While the totals are held back: the total's text is not written yet;
    // Value is the total (and its general text reads back as it).
    bool Stale = false, Listed = false;
  };
  std::vector<TNumMemo> NewNums, GrandNums;
  std::vector<std::vector<TNumMemo>> LevelNums;
  // The same as Num(NewValues[k]), parsed once per text; t is NewValues[k].
  double NewValueNum(int k) { return NewValueNum(k, NewValues[k]); }
  double NewValueNum(int k, const std::string& t);
  bool PlainFormatted(const std::string& value, int32_t Declen, bool ApplyCommas);
  // A number cell's text before its display expression: the factor, the
  // column's decimals and separators; f is the cell's number (divided by
  // the factor here), v its text.
  void NumberCellText(const TColData& c, const std::string& v, double& f, std::string& out);
  double TotalNum(TNumMemo& m, const std::string& text);
  // level and k name the total (level -1: the grand total) whose text may
  // be held back while the loop defers; -2: none, the text is written.
  void SetTotal(TNumMemo& m, std::string& text, double v, int32_t level = -2, size_t k = 0);
  // Reading steps of OpenTables.
  IXMLDocument ReadDefinition();
  void ReadIviewNode(IXMLNode n);
  void ReadPageSize(IXMLNode n);
  void LoadHiddenColumns();
  void ReadColumnFont(TColData& c, const std::string& a9);
  bool FastPathColumn(const std::string& ColType, const TColData& c) const;
  // Statement steps of RunQueries.
  void ApplyQueryTimeout();
  void RunExprNode(IXMLNode n);
  void RunParamStatement(TXDS& q);
  void RunReportStatement(TXDS& q);
  // Whether the report statement's rows may be taken while they arrive:
  // one statement, read once in order by the row loop that ShowReport
  // starts next (RowLoopNext).
  bool RowLoopNext = false;
  bool StreamsRows(const TXDS& q) const;
  // The streamed statement's count, once its rows are in.
  void TakeStreamedCount();
  bool StreamedCountDue = false, StreamedPaged = false;
  // TotRecCount and the run's total rows from the report statement's count.
  void CountReportRows(int32_t count, bool paged);
  void PageReportStatement(TXDS& q);
  void CountRows(TXDS& q, const std::string& text);
  // Opens a report statement; the one ApplyPrimarySql replaced opens as a
  // read the server holds to.
  void OpenReportStatement(TXDS& q);
  bool PrimarySqlGiven = false;
  void SetColumnQIndex(const std::string& name, int32_t index);
  // A selection-table name that may reach a statement; any other is logged.
  bool UsableSelectionTable(const std::string& name, const std::string& method) const;
  // Advances of the grid font's ASCII characters, all taken from the
  // metrics when the font changes: the wrap measures every cell of every row.
  std::array<double, 128> AsciiWidths{};
  TFont AsciiWidthsFont{.Name = "", .Size = 0, .Color = clWindowText, .Style = {}, .Charset = DEFAULT_CHARSET};
  std::array<double, 128>& AsciiWidthsOf(const TFont& font);
  double CharWidthPt(std::array<double, 128>& ascii, char32_t c, const TFont& font);
  double TextWidthPx(const std::string& text, const TFont& font);
  // Column heads of CreateColumns.
  int32_t WriteCaption(int32_t k, const std::string& caption, int32_t lines, int32_t grouped);
  // Steps of the HTML page.
  void AddHtml(const std::string& s);
  void HtmlPageHead();
  void HtmlHeadings(const std::string& text1, const std::string& text2, const std::string& text3);
  void HtmlCellStyle();
  int32_t HtmlWrapCell(const std::string& text, int32_t width, bool withdisplay);
  void HtmlColumnRow();
  void HtmlDispAdvHeader();
  void HtmlOpenRow();
  void HtmlMoveRow();
  void HtmlGroupCaptionRow(int32_t c, const std::string& caption);
  std::string HtmlFixedStyle(const char* colour) const;
  double HtmlWidth(const std::string& text);
  int HtmlFitChars(const std::string& text, int32_t width, int& total);
  int32_t HtmlWrapLines(const std::string& given, int32_t width, std::string& out);
  int32_t HtmlWrapPlain(std::string_view text, int32_t width, std::string& out);
  // The advances of the ASCII characters in the styled column's own font,
  // every one of them taken; null when the column has no size of its own
  // (the font then keeps the size it had).
  const std::array<double, 128>* HtmlAsciiWidths();
  void HtmlLogError(const char* method, const std::string& message) const;
  // The page file of a run: opened before the first row under a temporary
  // name beside htmlFilePath, renamed over it by HtmlPageSave; a run that
  // fails leaves neither (HtmlPageDiscard).
  void HtmlPageBegin();
  // The column numbers of the heading cells, in the heading row's order;
  // a heading whose column a script hid before the first row goes.
  std::vector<int32_t> HtmlHeadCols;
  void HtmlDropHiddenHeads();
  void HtmlPageSave();
  void HtmlPageDiscard();
  std::shared_ptr<THtmlPageFile> HtmlPage;
  // While the page streams, the pending row's lines, each ending in CR LF,
  // stand in for rowdataHtml: the lines are written straight into the end
  // of the page's buffer, converted to the code page only when the row
  // moves into the body (a pivot row is replaced many times before it
  // moves).
  std::string HtmlCellScratch;
  int32_t HtmlRowLines = 0;
  void HtmlRowLine(const std::string& s);
  // The text a row line is built in, then ended as a line of the row
  // (ended: its CR LF is there already).
  std::string& HtmlRowOut();
  void HtmlRowEnd(std::string& out, bool ended = false);
  void HtmlRowClear();
  // The pending row of a pivot page, made once (uGelmarQueryPivotHtml.cpp).
  struct THtmlPivotRow;
  std::shared_ptr<THtmlPivotRow> HtmlPivotPending;
  void HtmlPivotRowsBegin();
  bool HtmlPivotRowKept();
  void HtmlPivotRowText();
  void HtmlPivotRowClear();
  // A pivot record wrote NewValues[k] (all: any of them).
  void HtmlPivotTouched(int32_t k, bool all);
  bool HtmlPivotLogKept(bool page, const std::string& method, const std::string& message) const;
  // HtmlCellStyle's texts per column, made again only when the column's
  // font fields differ from those they were made of.
  struct THtmlStyle {
    std::string fontcolor, fontname, alignment;
    int32_t fontsize = -1;
    bool bold = false, strike = false, underline = false, italic = false, made = false;
    std::string color, size, s1, s2, style;
    // The column's width as the cells write it.
    int32_t width = -1;
    std::string widthText;
    // A cell's texts before and after its value, as a data cell and as a
    // wrapped cell, made for widthText and heightText; the texts after end
    // the line with CR LF.
    std::string heightText, cellHead, cellTail, wrapHead, wrapTail;
    bool cellsMade = false;
    // Advances in points of the ASCII characters in the column's font,
    // all taken on the first measure in it.
    std::array<double, 128> ascii{};
    bool asciiMade = false;
  };
  std::vector<THtmlStyle> HtmlStyles;
  // The style HtmlCellStyle last made the cell's: the cell is written with
  // its texts, and the group and total rows after it read its face and
  // size. Null when no column was styled; HtmlCreateColumns keeps its face
  // and size in htmlfontface and htmlfontsize before the table goes.
  THtmlStyle* HtmlStyleNow = nullptr;
};

// The text of an sql or expr node's a2 as the statement builder reads it:
// one line per child of a2 ("l0", "l1", ...) or a2's own text.
std::string StatementText(IXMLNode a2);
// The same lines as the expression reader joins them: "l0" continues the
// current line, any other child starts a new one.
void ExpressionLines(IXMLNode a2, TStringList& lines);

