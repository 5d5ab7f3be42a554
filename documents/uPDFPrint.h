#pragma once
// PDF documents from a "pdfprops" definition: the record in the store, or a
// list of record ids one after the other in one file. The definition's page
// templates are laid out against the body band, grids split over pages,
// the texts filled from the record and the data sources, and the controls
// placed on pages that carry copies of the five template bands (report
// header, page header, body, the two footers).
//
// The caller creates the producer with the run's database manager, sets
// PDFXML, storedata, SetStoreData and PDFFileName, adds record ids to pglist
// for a document of several records, calls CreatePDF once and frees it.
// The build changes the definition in memory. The default page size of the
// PDF components is process-wide: documents are built one after another.
// The data sources run once per document, before the pages are laid out;
// their results are kept as text lines from which the grids and the
// SQL-bound texts are filled.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/xml/XmlDom.h"

class TDBManager;
class TGeneralFunctions;
class TStoreData;
class TPRComponent;
class TPRContainer;
class TPRPage;
class TPReport;
class TPRLayoutPanel;
class TPRGridPanel;
class TXDS;
class TSqlQuery;

// Loads the record with that id into the store the producer holds.
using TSetStoreData = std::function<void(int64_t recid)>;

class TPDFPrint {
 public:
  explicit TPDFPrint(TDBManager* pdbm);
  virtual ~TPDFPrint();
  TPDFPrint(const TPDFPrint&) = delete;
  TPDFPrint& operator=(const TPDFPrint&) = delete;

  IXMLDocument PDFXML;
  std::string PDFFileName;
  // Record ids as text; empty: the record already in storedata.
  TStringList pglist;
  TStoreData* storedata = nullptr;  // not owned
  TSetStoreData SetStoreData;
  int32_t fsize = 0;

  void CreatePDF();

 protected:
  // ---- the build (uPDFPrint.cpp)
  void CloneForRecords();
  void CheckDefinition();
  // ---- data sources (uPDFPrintData.cpp)
  void ExecuteDataSource();
  void RunSqlEntry(IXMLNode Entry, TXDS& ds, int64_t& loaded);
  // The lines of the dataset's current record; gives their number.
  int AddRecordLines(const std::string& name, const TSqlQuery& q, const std::vector<std::string>& fields,
                     const TStringList& settings);
  int AddBlankLines(const std::string& name, const std::vector<std::string>& fields, int total);
  void RunNameValueEntry(IXMLNode Entry, TXDS& ds);
  void AssignEntryParams(TXDS& ds);
  // The lines a memo box of width (plus width / fontsize) breaks text into,
  // each followed by "~".
  std::string WrapToWidth(const std::string& text, const std::string& fontname, int width, int fontsize);
  // ---- grids (uPDFPrintGrid.cpp)
  void CreateGrid(TPRLayoutPanel* Panel, IXMLNode Node);
  IXMLNode FindSourceGrid(const std::string& SourceName) const;
  TStringList GetColumnSettings(const std::string& SourceName);
  void BuildGridTitles(const std::string& SourceName);
  std::string SplitTitleLine(const std::string& Text, int Width);
  void GridBeforePrint(TPRGridPanel& Panel);
  void GridBeforePrintChild(TPRGridPanel& Panel, int Row);
  void GridAfterPrint(TPRGridPanel& Panel);
  std::string GetGridValue(const std::string& FieldName, int Row);
  bool IsRecordFirstLine(int Row);
  // ---- images (uPDFPrintImages.cpp)
  std::string GetFieldImage(const std::string& FieldName);
  std::string GetImage(const std::string& Name);
  std::string GetSourceImage(const std::string& Source);
  std::string GetTransFieldImage(const std::string& Prefix, const std::string& FieldName,
                                 const std::string& RecordId);
  std::string ConvertToBMP(const std::string& Path, const std::string& Ext);
  // Where an image of that name and type is written.
  std::string ImageFilePath(const std::string& Name, const std::string& Ext) const;
  void LogError(const char* method, const std::string& message) const;
  // ---- page layout (uPDFPrintLayout.cpp)
  void SetGridRowCounts();
  void CreatePages();
  IXMLNode SortControls(IXMLNode node);
  // Lays out one sorted page template and gives its laid-out copy.
  IXMLNode LayOutTemplate(IXMLNode T);
  void PlaceControls();
  void NewPage();
  void RemoveUnusedBands();
  // ---- controls (uPDFPrintControls.cpp)
  void FillControlValues();
  std::string GetFieldValue(const std::string& FieldName);
  std::string GetParamFieldValue(const std::string& FieldName, const std::string& Source, bool Flag);
  void CreateControl(TPRLayoutPanel* Panel, IXMLNode Node);
  // ---- bands and result-set values (uPDFPrintBands.cpp)
  void CreateReportHeader();
  void CreatePageHeader();
  void CreatePageFooter();
  void CreateReportFooter();
  void FillBand(IXMLNode band, const char* method);
  std::string GetSQLValue(const std::string& FieldName);
  std::string GetResultSetValue(const std::string& FieldName, const std::string& Filter);
  std::string GetSQLTotal(const std::string& FieldName, const std::string& SourceName);
  void ReplacePlaceholders(std::string& Text);
  std::string FillSQLFields(const std::string& SQL);
  static bool IsNumber(const std::string& S);

  // SetStoreData with the id; a document of record ids without a loader
  // would show one record on every page.
  void LoadRecord(int64_t id);
  TGeneralFunctions& gf() const;
  void Trace(const std::string& s) const;
  TPRPage* PageNamed(const std::string& name) const;
  TPRLayoutPanel* BandOf(TPRPage* page, int k) const;

  // The invisible container that owns and parents every page; declared
  // first so that it goes last.
  std::unique_ptr<TPRContainer> AOwner;
  TPRPage* PRPage1 = nullptr;
  TPReport* PReport1 = nullptr;
  TPRLayoutPanel* PRLayoutPanel1 = nullptr;
  TPRLayoutPanel* PRLayoutPanel2 = nullptr;
  TPRLayoutPanel* PRLayoutPanel3 = nullptr;
  TPRLayoutPanel* PRLayoutPanel4 = nullptr;
  TPRLayoutPanel* PRLayoutPanel5 = nullptr;
  IXMLDocument PDFPageXML;
  TStringList FromSQLResultSet;
  IXMLNode SQLNodes;
  TPRLayoutPanel* active_pnl = nullptr;
  TPRPage* active_page = nullptr;
  IXMLNode enode;
  IXMLNode node4;
  int32_t pgcount = 0, pgtop = 0, diff_top = 0, tot_page = 0;
  TDBManager* dbm = nullptr;  // not owned
  bool ShowRFFirst = false;
  int32_t CustomPageWidth = 612, CustomPageHeight = 1008;

  // ---- data sources and grids
  int32_t title_rows = 0, fixedrows = 0, sqlresultsetrows = 0;
  // One entry per grid made, at its grid number.
  TStringList Grid_props, Grid_Start_Pos, Grid_Title, grid_title_color, grid_count_pos, grid_title_rcount,
      grid_Data_source;
  TStringList grid_titles, grid_foot;
  TStringList FromSQLGridResultSet, g_curr_titles, g_curr_foot;
  int32_t GridCount = 0, current_row = 0, title_row = 0, tot_print_row = 0, column_count = 0;
  std::string column_names;
  // One letter and one colour per cell painted in this print of a panel:
  // the design of its first line.
  std::string column_Alignment;
  TStringList column_color;
  std::string bcolor, bbcolor, blcolor, b1color, b2color, b3color;
  std::string pline, pfline, titlestring;
  bool isTitleRow = true, found = false;
  // The column parts of the panel being printed, found once per print.
  struct TGridParts {
    TPRComponent *T = nullptr, *B = nullptr, *BB = nullptr, *BL = nullptr;
  };
  std::vector<TGridParts> gridParts;
  const TPRGridPanel* gridPartsOf = nullptr;
};

// A record id of a definition or of the list of ids: an integer, also when
// written with a zero fraction; EConvertError otherwise.
int64_t PdfRecordId(const std::string& S);

// A Boolean text of a definition: "true" or "false" in any case, or an
// integer, non-zero meaning true; EConvertError otherwise.
bool PdfBoolean(const std::string& S);
