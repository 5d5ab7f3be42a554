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
// A "datasource" element, a grid control and an image control raise "PDF
// data sources, grids and images are not available in this version of the
// runner" where the build first reaches them; the layout of grids is whole.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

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

// Loads the record with that id into the store the producer holds.
using TSetStoreData = std::function<void(double recid)>;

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
  // ---- data sources
  void ExecuteDataSource();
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
  void LoadRecord(double id);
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
};

// A Boolean text of a definition: "true" or "false" in any case, or an
// integer, non-zero meaning true; EConvertError otherwise.
bool PdfBoolean(const std::string& S);
