#pragma once
// The Word producer: a template's content copied into a new document, every
// marker (a tilde and a field name) replaced by its field's value, grid
// tables filled row by row over the template's rows or by adding rows, and
// the document saved to the caller's file. The Word members it calls are the
// object model of platform/word.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/word/WordApp.h"
#include "platform/xml/XmlDom.h"

class TDBManager;
class TGelmarEVAL;
class TStoreData;
class TStringGrid;
class TXDS;

// This unit's field record (the store has its own of that name).
struct TPrintFieldRec {
  std::string FieldName;  // trimmed, lower case
  int RowNo = 1;
  std::string DataType;  // lower-case type letter
  std::string Value;     // numbers without thousands separators
  int Decimals = 0;
};
using pPrintFieldRec = TPrintFieldRec*;

struct TPrintTable {
  std::string Doc;
  int TableNo = 0;
  bool Fixed = true;
  bool Grid = false;
  bool Partial = false;
  bool StartGridInNewPage = false;
  int TotalRow = 0;
  int RowCount = 0;
  int OTotalRow = 0;
  int OERow = 0;
  int SRow = 2, ERow = 0;
  int SCol = 1, ECol = 0;
  TStringList Cols;
  std::string TextRows = ",";
  std::string OTextRows = ",";
};
using pPrintTable = TPrintTable*;

using TOnClearObjects = std::function<void()>;

class TMSWord {
 public:
  TMSWord();
  virtual ~TMSWord();
  TMSWord(const TMSWord&) = delete;
  TMSWord& operator=(const TMSWord&) = delete;

 private:
  std::string Filename;
  TStringList flist;
  // How often each name stands in flist, as of its first fUsesCounted
  // entries: asked for every value a fill takes, whose list grows by one
  // each time.
  mutable std::unordered_map<std::string, int> fUses;
  mutable int fUsesCounted = 0;
  // Where each (name, row) stands in fieldlist, as of its first
  // fFieldsIndexed records: every value added or read looks one up.
  struct TFieldKey {
    std::string Name;
    int Row;
    bool operator==(const TFieldKey&) const = default;
  };
  struct TFieldKeyHash {
    size_t operator()(const TFieldKey& k) const {
      return std::hash<std::string>()(k.Name) ^ (static_cast<size_t>(k.Row) * 0x9E3779B97F4A7C15ull);
    }
  };
  mutable std::unordered_map<TFieldKey, int, TFieldKeyHash> fFieldAt;
  mutable size_t fFieldsIndexed = 0;
  TStringList fnames;
  TStringList totcols;
  std::vector<std::unique_ptr<TPrintFieldRec>> fieldlist;
  pPrintFieldRec FRec = nullptr;

 public:
  std::unique_ptr<TWordApp> wordapp;
  TWordRange DocRange;
  TWordTableRef mytable{nullptr, nullptr};
  TWordRange mycell;
  TWordRange FootRange;
  TWordRange SelectRange;
  TWordRange MyRow;
  std::string FieldDataType;
  std::string NoCommas;
  std::string Doc;
  std::string BDCaption, CFCaption;
  std::string PrvFile = "DocPreview";
  int FieldDecimal = 0;
  int PageNo = 1;
  int TableStart = -1, ActiveTableStart = -1;
  int TableCount = 0;
  int TIndex = -1;
  int STIndex = -1;
  int CapCol = -1;
  bool PrintBD = false;
  bool InTable = false;
  bool FileSaved = false, ToPrinter = false;
  bool AutoQuit = true;
  pPrintTable PrintTable = nullptr;
  std::vector<std::unique_ptr<TPrintTable>> TableList;
  TOnClearObjects ClearObjects;
  bool PrintedPageHeadTable = false;
  int TableNumber = 1;
  bool CanCreateGridInNewPage = false;
  std::string Errstr;
  pPrintFieldRec FRecA = nullptr;
  std::vector<pPrintFieldRec> fieldlistA;
  bool AutoSize = false;
  bool AutoGrow = false;
  bool ShowPrintDialog = false;
  bool PreviewReadOnly = false;
  std::string PGColumn, PaperSize, PaperSource, PaperOrientation, PrinterName, CustomPaperWidth,
      CustomPaperHeight, NoOfCopy, LeftMargin, RightMargin, TopMargin, BottomMargin;
  std::string GridTables;
  std::string DefaultDecimals;
  std::string StartGridTablesNewPage;
  std::string PageHeadTable;
  std::string TransDesc;
  TStoreData* SD = nullptr;
  std::string SaveFile;
  TGelmarEVAL* parser = nullptr;
  TDBManager* dbm = nullptr;
  TStringGrid* SG = nullptr;
  std::string Querycaption, Head1, Head2, Head3;
  std::string Foot1, Foot2, Foot3;
  TStringList* AlignList = nullptr;
  bool FromIView = false;
  bool ForMail = false;
  std::string ValueCol, VarCol;
  std::string DataTypes;
  TStringList* ColNames = nullptr;
  TStringList* ExprSetList = nullptr;
  void* tEv = nullptr;
  void* pnlProgress = nullptr;
  IXMLDocument PrintSQLS;
  std::string PrintJobException;

  void FillDoc(const std::string& DocName, bool PrintMode);
  void LoadPrintSQL(const std::string& SQLName, const std::string& SQLText);
  void AddToList(const std::string& FieldName, int RowNo, const std::string& DataType, const std::string& Value,
                 int Decimals);
  void ClearFields();
  void ShowProgress(const std::string& s);
  void HideProgress();
  void QuitWord();
  // How QuitWord waits between its looks at background printing.
  std::function<void(std::chrono::milliseconds)> Sleep;

  // ---- many records through one application object, and the iview export
  bool StartBulkPrint(const std::string& DocName, bool PrintMode);
  bool DoBulkPrint();
  void EndBulkPrint();
  bool PreviewBulkPrintDoc();
  void FillFromParser();
  void CopyIViewToWord();

  // ---- steps of the fill, also for the table and bulk parts
  bool Init(const std::string& DocName);
  bool ReplaceFields();
  bool EndPrint(bool PrintMode);
  void ClearObjs();
  std::string GetMarkerValue(const std::string& name);
  std::string GetRowValue(const std::string& name, int row);
  int UsedCount(const std::string& name) const;
  int FieldRowCount(const std::string& name) const;
  int IndexOfField(const std::string& name, int row) const;
  static std::string FormatDecimals(double value, int decimals);
  void FillFromStoreData();
  int GetFieldDecimals(const std::string& name);
  void FillFromGrid();
  void LoadPrintSQLS();
  void AssignSQLParams(TXDS& ds);
  std::string ReplaceSQLVars(const std::string& SQLText);
  static void SetRangeText(TWordRange range, const std::string& text);

  // ---- tables and auto-grow pages
  void MaketableList();
  void SetPartialGrid(int i);
  bool IsTableField(const std::string& name);
  void FillFixedTable(const std::string& name);
  bool DeleteExtraRows(int row, int count);
  void ReleaseRowFields();
  bool AllRowsUsed() const;
  void NewPage();
  std::string GetTotal(const std::string& name, int used);
  bool ReplaceFieldsAG();
  void FillTable();
  void AddBroughtDownRow(int& ins);
  void FillTotalRow(bool last);
  void CopyTableTail();
  void CreateNewPageAg();
  void CreateNewPageAg(bool);
  void LoadExprSet(const std::string& Transid, const std::string& DocName);
  void RemoveBlankGridRows();
  bool IsBlankGridRow(const TPrintTable& table, int row);
  void CreatePageHead();

  // Read-only views for callers that walk the field list.
  const std::vector<std::unique_ptr<TPrintFieldRec>>& FieldList() const { return fieldlist; }
  const TStringList& FList() const { return flist; }

 private:
  void Trace(const std::string& s);
  void LogLine(const std::string& line);
  void Failed(const std::string& step, bool clearFields, bool endPrint);
  void BulkFailed(const std::string& method, bool blankLines = false);
  // The clipboard emptied (a failure only logged, under method) and Word left.
  void CloseWord(const std::string& method);
  // What the parser's variables say of the grid tables and their totals.
  void ReadTableSettings();
  void NewWordApp();
  // A name the fill writes or reads, through the start folder's rules.
  std::string PathOf(const std::string& name) const;
  std::string ParserVar(const std::string& name);
  void SetPageNo();
  int TextRowsHas(int row) const;
  // The value in the fill's number form, refused when it is no number.
  static double NumberOf(const std::string& s);
  void SetField(const std::string& name, const std::string& value);

  // Records let go by ClearFields: fieldlistA still points at them.
  std::vector<std::unique_ptr<TPrintFieldRec>> retired_;
  // The names of a total row's markers, for the passes after the first has
  // written its values over them.
  std::vector<std::pair<pPrintTable, std::vector<std::string>>> totalNames_;
  // Auto-grow tables whose fill went on to a further page in this fill.
  std::vector<pPrintTable> continued_;
};
