#pragma once
// The print document of one record: the record's values as a flat field
// list (number values formatted for printing), the template filler that
// turns a print template and those values into markup or section-tagged
// lines for a print object, and the preparation of the list before filling
// (continuation rows for long texts, grouping, blanked repeats).

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/image/Image.h"
#include "platform/rtl/Classes.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/RichEdit.h"

class TQnProvider;
class TDBManager;
class TPrintReport;
class TXDS;
class TGeneralFunctions;

struct Tfieldrec {
  int32_t FrameNo = 0;
  std::string Fieldname;
  std::string Fieldtype;
  int32_t Width = 0;
  int32_t Decimals = 0;
  std::string value;
  int32_t rowno = 0;
  bool singular = false;
};

class Tprintdocument {
 public:
  Tprintdocument();
  ~Tprintdocument();
  Tprintdocument(const Tprintdocument&) = delete;
  Tprintdocument& operator=(const Tprintdocument&) = delete;

  // ---- public fields
  std::vector<std::unique_ptr<Tfieldrec>> Fieldlist;
  TQnProvider* qnpro = nullptr;
  // The manager when the document is made without a provider (which needs
  // a connection): its context serves the same way.
  TDBManager* dbm = nullptr;
  TPrintReport* PR = nullptr;  // not owned
  std::string PrintType;
  TRichEdit* TmpRichEdit = nullptr;  // the template; not owned
  TRichEdit* RichEdit = nullptr;     // the working text; not owned
  TRichEdit* MainRichEdit = nullptr; // the produced lines; not owned
  bool AutoSize = false, AutoGrow = false;
  bool SingleTablePrint = false;
  bool Print = false, DosPrint = false;
  std::string FormName;
  bool ShowPrintDialog = false;
  std::string PGColumn, PaperSize, PaperSource, PaperOrientation, PrinterName, CustomPaperWidth,
      CustomPaperHeight, NoOfCopy, LeftMargin, RightMargin, TopMargin, BottomMargin;
  TStringList BarCodeFormat;
  std::string BarCodeDataSaveFile;
  bool HasBarCode = false, BarCodeFileCreated = false;
  // The bar-code data built from BarCodeFormat for an outside bar-code
  // program, and the picture that program made, which PrintToPrinter draws
  // (a caller puts it here; the form that holds it shows nothing).
  TStringList BarCodeData;
  std::unique_ptr<TPicture> ImgBc = std::make_unique<TPicture>();
  std::unique_ptr<TForm> BarCodeContainerForm = std::make_unique<TForm>();

  int32_t DocTableId() const { return fDocTableId; }
  void SetDocTableId(int32_t id);

  // ---- the field list
  void AddToList(int32_t FrameNo, const std::string& Fname, const std::string& Ftype, int32_t Width,
                 int32_t Decimals, const std::string& value, int32_t rowno, bool asgrid);
  void ClearFieldList();
  void SaveList();
  int IndexOfField(const std::string& name, int32_t row);
  std::string GetRowValue(const std::string& name, int32_t row);
  int32_t FieldRowCount(const std::string& name);
  bool IsSingular(const std::string& name);
  // The look-ups follow the list through an index; whoever changes rows,
  // names or the order of Fieldlist directly calls this afterwards.
  void FieldListChanged() { indexValid_ = false; }

  // ---- the filler
  void PrepareDoc();
  bool Replaceinline(int TableRow);
  std::string GetField();
  std::string oldGetField();
  bool GetFieldvalue(const std::string& Fname, int TableRow);
  void Replacevalue(const std::string& FName, const std::string& value, const std::string& printstyle,
                    bool AdjustToWidth);
  std::string GetTotalValue(const std::string& name, const std::string& kind);
  bool AllRowsPrinted(int table);
  void ExtractCommands();
  void MoveLinesPerPage();
  void MoveSection(const std::string& S);
  void CopyTemplate(bool firstPass);
  void ExpandTables();
  void EmitLine();
  void EmitAllLines();
  std::string LineToMarkup();

  // ---- bar codes and direct printing
  // The data file is BarCodeDataSaveFile followed by the name of the
  // placeholder the filler filled last, which a caller may also set.
  const std::string& BarCodeFileName() const { return Fname; }
  void SetBarCodeFileName(const std::string& name) { Fname = name; }
  void SaveBarCodeFile();
  TStringList BuildBarCodeData();
  void PrintToPrinter();

  // ---- the preparation
  void LoadColumnDefs();
  void WrapLongValues();
  void SplitRow(int32_t F, int32_t R, const std::string& N, int W);
  void SplitIntoNextRow(const std::string& N, int32_t R, int W);
  void GroupRows();
  void MergeRows(int32_t frame, int32_t i, int32_t j);
  void RemoveRow(int32_t frame, int32_t j);
  void PackFieldList();
  void BlankRepeats();
  static std::string CutAtBreak(const std::string& value, int width);

  // ---- state the tests and the print-job code read
  TStringList lstTemp;
  TStringList commands;
  TStringList SlRepeatFields;
  std::string GroupFieldName;
  int32_t groupframeno = 0;
  TStringList sumlist, Avglist;
  std::string PrintInstruction;
  std::string PrintStatus;
  bool FirstPage = true;

 private:
  TGeneralFunctions& gf() const;
  TDBManager& Manager() const;
  std::string FormatNumber(double v, int32_t Width, int32_t Decimals);
  void EnsureIndex();
  void SortFrameRowName();
  void SortFrameNameRow();
  bool IsTagWord(const std::string& lowerName) const;
  void ReportMissing(const std::string& method, const std::string& text);
  void EmitText(const std::string& line);
  bool TablesLeft();

  // the filler's state
  bool SkipIsAllRowsPrinted = false;
  std::string Fname, value;
  int StartPos = 0;
  int TableRow = 1;
  TStringList TableRowList, FieldNames, TableNoList;
  std::string TotalCaptionColumn, PrintedTables, PrintTotal, DataType;
  int TableNo = 0;
  bool FirstTableField = false;
  bool SendingTotalLines = false;
  bool PrintingTable = false;
  int PrintingTableNo = 1;
  std::string clipstring;
  TFont fnt, Rfnt;
  bool BoldStart = false, ItalicStart = false, UnderLineStart = false;
  std::string OldBold, NewBold, OldItalic, NewItalic, OldUnderLine, NewUnderLine;
  int rowsThisPass_ = 0;
  // Lines of a page break's totals rows still to go before the row they
  // interrupted: that row follows them whatever room its page has.
  int breakLines_ = 0;

  std::unique_ptr<TXDS> QryDocColDef;
  int32_t fDocTableId = 0;

  // The entries of one lower-cased name: their positions in Fieldlist, in
  // list order, and by row the first and the last position of that row.
  // Rows are mostly 1 to the grid's count, so they index a plain array; a
  // row below 0 or far past the others goes into a map.
  struct TRowSlot {
    int First = -1, Last = -1;
  };
  struct TNameIndex {
    std::vector<int> All;
    std::vector<TRowSlot> Rows;
    std::unordered_map<int32_t, TRowSlot> Far;
  };
  static const TRowSlot* FindSlot(const TNameIndex& n, int32_t row);
  static void Note(TNameIndex& n, int32_t row, int pos);
  const TRowSlot* FindEntry(const std::string& name, int32_t row);
  std::unordered_map<std::string, TNameIndex> byName_;
  bool indexValid_ = true;
  size_t indexedCount_ = 0;
};
