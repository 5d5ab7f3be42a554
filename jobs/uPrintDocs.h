#pragma once
// TPrintDocs: the documents of one record of a structure. A print form is a
// Word template or a text-mode template, chosen by its stored print
// definition ("printprops"); a PDF comes from a stored PDF definition
// ("pdfprops"), and a form listed in "zudivivozurar" is a report pack run by
// TQnfastRun. The action runner creates one object per task, sets the public
// fields, calls one operation and frees it; the mail sender reaches
// PrintDocForm and PDFPrint through its document events.
//
// The object owns what it creates. BlkDBCall, PrintDoc, provideprintdata
// and msword only point at the objects in use: those of a record-list
// entry, of the text print or of the Word print of one record.
//
// Names taken from the record or from the evaluator (":name") are data:
// they must lie inside the start folder or a folder of "allowedfolders".

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/xml/XmlDom.h"

class TDbCall;
class TSqlConnection;
struct TDbObj;
class TStructDef;
class TXDS;
class TDosObject;
class TDosPrintDoc;
class TGelmarEVAL;
class TGeneralFunctions;
class TMSWord;
class TPrinterSettings;
class TProvidePrintdata;
class TQnProvider;
class TRichEdit;
class TStoreData;
class TValidate;
class Tprintdocument;

// The name cut before its first "." when it has an extension, else as it is.
std::string RemoveFileExt(const std::string& name);

// One print file of a record-list Word print: its Word run stays open, and
// its engine loads each record, until the object is freed.
struct TBulkPrint {
  std::string Name;  // the lower-cased file name
  std::unique_ptr<Tprintdocument> PrintDoc;
  std::unique_ptr<TProvidePrintdata> ProvidePrintData;
  std::unique_ptr<TDbCall> DbCall;
  std::unique_ptr<TMSWord> MSWord;
  bool Started = false;  // its Word run is open
  std::string Refused;   // why it never started
  TBulkPrint();
  ~TBulkPrint();
};

// One Word run of the print-job queue per print form and job: every row of
// that form and job goes into it until the object is freed.
struct TPJBulkPrint {
  std::string Name;  // the lower-cased print file name with the job id before its first "."
  std::unique_ptr<TMSWord> MSWord;
  bool Started = false;  // its Word run is open
  std::string Refused;   // why it never started
  TPJBulkPrint();
  ~TPJBulkPrint();
};

class TPrintDocs {
 public:
  TPrintDocs();
  virtual ~TPrintDocs();
  TPrintDocs(const TPrintDocs&) = delete;
  TPrintDocs& operator=(const TPrintDocs&) = delete;

  // ---- set by the caller
  TQnProvider* Zyv = nullptr;          // not owned
  TStoreData* storedata = nullptr;     // not owned; an attached engine's store replaces it
  TGelmarEVAL* parser = nullptr;       // not owned; ":" names and the switch "doprint"
  TValidate* validate = nullptr;       // not owned; handed to the text-mode producer
  std::string Transid;
  bool CallFromIview = false;
  bool FromRemoteDoAction = false;
  bool formail = false;
  TStringList RecidList;        // record ids as text, in print order
  TStringList F_PrintformList;  // form names per record, for the report-pack runner
  bool DoFastPrint = false;
  bool ShowPrintDialogForPrint = true;
  // Read after PDFPrint and FastReportPrint: their form text named several forms.
  bool MultiPrintDocs = false;

  // The engine this object attached (owned), and the one of the record-list
  // entry in use (owned by the entry).
  std::unique_ptr<TDbCall> dbCall;
  TDbCall* BlkDBCall = nullptr;

  // ---- operations
  // Prints (printmode) or previews form formname of one record into filename.
  void PrintDocument(int64_t recordid, const std::string& formname, const std::string& filename,
                     bool printmode);
  // The document of print form FormName for the record in memory. A failure
  // is written to the error log and raised; an empty form name does nothing.
  void PrintDocForm(bool PrintMode, const std::string& PrintType, const std::string& FormName,
                    const std::string& FileName);
  // Loads record recid into the attached engine and takes its store; without
  // an engine it only traces.
  void SetStoreData(int64_t recid);
  // The print settings into ps, applied to the current printer.
  void LoadPrintSettings(TPrinterSettings& ps);
  // A PDF of a PDF definition (""), or the report-pack outputs joined by "|".
  std::string PDFPrint(int64_t Recordid, const std::string& FormName, const std::string& FileName);
  // Report-pack documents only; their outputs joined by "|".
  std::string FastReportPrint(int64_t Recordid, const std::string& FormName, const std::string& FileName);
  // Works the print-job queue "QnPrinting" once; sCond, when not blank, is
  // added to the selection with " and ". True when the pass ended.
  bool BulkPrint(const std::string& sCond);

  // ---- the print settings a definition's props set (kept for later calls)
  struct TSettings {
    std::string PGColumn, PaperSize, PaperSource, PaperOrientation, PrinterName, CustomPaperWidth,
        CustomPaperHeight, NoOfCopy, LinesPerPage, LeftMargin, RightMargin, TopMargin, BottomMargin, GridTables,
        DefaultDecimals, PageHeadTable;
    bool AutoSize = false, AutoGrow = false, ShowPrintDialog = false;
  };
  const TSettings& Settings() const { return settings_; }
  // Reads a props text ("key=value," items) into the settings.
  void ParseProps(const std::string& props);
  // The record-list entries, for those who check them.
  const std::vector<std::unique_ptr<TBulkPrint>>& BulkEntries() const { return BulkPrintList; }

 private:
  // ---- the engine and the names
  void AttachTransaction();
  std::string FieldOrVariable(const std::string& name, bool fromParser);
  std::string CheckedDataName(const std::string& value);
  std::string ResolveFormName(const std::string& name);
  std::string ResolveFileName(const std::string& name);
  std::string ResolveReportForm(const std::string& name);
  std::string ResolveReportFile(const std::string& name);
  void LoadRecordFromIview(int64_t Recordid, const std::string& noIdMessage);

  // ---- Word and text prints (uPrintDocsWord.cpp)
  std::string TemplatePath(IXMLDocument definition, bool word) const;
  void WriteTemplate(const std::string& FormName, const std::string& path);
  void PrintFormThroughWord(bool PrintMode, const std::string& FormName, const std::string& FileName,
                            IXMLDocument definition);
  void BulkPrinting(bool PrintMode, const std::string& FormName, const std::string& FileName,
                    IXMLDocument definition);
  TBulkPrint& GetBulkPrintEntry(bool PrintMode, const std::string& FormName, const std::string& FileName,
                                IXMLDocument definition);
  void StartFormBulkPrint(bool PrintMode, const std::string& FormName, const std::string& FileName,
                          IXMLDocument definition);
  void EndBulkPrints();
  void CreatePrintObjects();
  void TextPrint(bool PrintMode, const std::string& FormName, const std::string& FileName,
                 IXMLDocument definition, IXMLNode datasource);
  void ReleaseTextObjects();

  // ---- PDF and report packs (uPrintDocsPdf.cpp)
  std::string ReportLoop(const std::string& forms, std::string file, bool& failed, std::string& failure);
  std::string PackReport(const std::string& form, const std::string& file, const char* notFound);
  std::string RunReportPack(const std::string& form, const std::string& file);
  std::string GetPrintSourceFormat(const std::string& forms);

  // ---- the print-job queue (uPrintDocsQueue.cpp)
  friend struct TPrintQueueProbe;  // the queue tests reach the steps below
  void LoadParamsfromNameValue(std::string params);
  void UpdateStatusForPrintJob(const std::string& jobname, const std::string& status);
  void UpdateStatusForPrintJob(const std::string& key, const std::string& status, double endtime);
  void SetRowStatus(const std::string& transid, const std::string& status);
  void LoadJobTransaction(TXDS& ds);
  TDbObj* GetDbObj(const std::string& transid);
  void FreeDbObjs();
  void RegisterStructFields(TStructDef& sdef, TGelmarEVAL& evaluator);
  void PrintQueueRow(TXDS& ds, bool named, int rowno);
  void FinalStatus(const std::string& key);
  std::string OutputFolder(TXDS& ds) const;
  void BulkPrintDoc(const std::string& iviewname, const std::string& printfilename);
  void BulkPrinting(const std::string& sql, const std::string& printfilename);
  std::string ReplaceBraceParams(const std::string& sql);
  std::string ReplaceColonParams(const std::string& sql);
  // Each "(:name)" of sql as replace gives it for the name into out; false
  // when one is not closed.
  static bool ReplaceListParams(const std::string& sql, std::string& out,
                                const std::function<std::string(const std::string&)>& replace);
  std::string ListParamValue(const std::string& name, TSqlConnection* conn);
  TPJBulkPrint& GetBulkPrint(const std::string& printfilename);
  void PrintDocForm(const std::string& FormName, const std::string& FileName);
  void PrintDocToMSWord(const std::string& FormName, IXMLDocument definition, const std::string& FileName);
  void EndJobBulkPrints();
  void PrintReportRow(TXDS& ds, const std::string& printfilename);
  void UpdateReportOutput(const std::string& folder, const std::string& file, const std::string& condition);

  TGeneralFunctions& gf() const;
  void Trace(const std::string& s) const;
  void LogLine(const std::string& line) const;

  TSettings settings_;

  // The working objects the pointers below may point at.
  std::unique_ptr<Tprintdocument> ownPrintDoc_;
  std::unique_ptr<TProvidePrintdata> ownProvide_;
  std::unique_ptr<TDosObject> DosObj;
  std::unique_ptr<TRichEdit> tmpRich_, rich_, mainRich_;
  std::unique_ptr<TDosPrintDoc> dosPrint_;
  Tprintdocument* PrintDoc = nullptr;
  TProvidePrintdata* provideprintdata = nullptr;
  TMSWord* msword = nullptr;

  std::vector<std::unique_ptr<TBulkPrint>> BulkPrintList;
  bool blkPrinting = false;

  // ---- the print-job queue: the row being printed, the structure cache and
  // the Word runs of the pass
  std::string rid, PrintJobId, savetofile, PrintJobException;
  bool printstructs = false;
  TDbObj* Dbobj = nullptr;
  std::vector<std::unique_ptr<TDbObj>> DbObjs;
  std::vector<std::unique_ptr<TPJBulkPrint>> PJBulkPrintList;
  TMSWord* pjmsword = nullptr;
  std::string pjName;
  bool PJBlkPrinting = false;
  // The print definitions a pass has read, by form name, their templates
  // written once to "Docs": every row of a form would read them again.
  std::vector<std::pair<std::string, IXMLDocument>> passForms_;
};
