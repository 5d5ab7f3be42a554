#pragma once
// One run of a stored report-pack template: the template of a named report
// read from "zudivivozurar", its queries pointed at the record being printed,
// the pages built by the report engine and then exported (PDF, Word, DOCX,
// HTML, XLSX, text), printed or previewed. The output kind and the PDF font
// flag come from the report's row in "qnfastlink".
//
// The print documents create one runner per document, set the public
// fields, call PrintQnreport once, take outfile and free the runner.
//
// The engine is the one the report-engine factory gives; the system's own
// reads no template format, so here every run of a stored template ends
// with "Report-pack templates cannot be run on this system." after the
// template was read and its queries bound. Text-mode printing of the pages
// (through batch files run by a shell) is refused.

#include <map>
#include <memory>
#include <string>

#include "documents/uPDFPrint.h"
#include "platform/report/ReportEngine.h"
#include "platform/rtl/Classes.h"

class TQnProvider;
class TStoreData;
class TEVAL;
class TGeneralFunctions;

class TQnfastRun {
 public:
  explicit TQnfastRun(TQnProvider* qnpro);
  TQnfastRun(const TQnfastRun&) = delete;
  TQnfastRun& operator=(const TQnfastRun&) = delete;
  ~TQnfastRun();

 private:
  std::string Embeddedfont;
  std::string Output_Format;
  std::string Errorstr;

 public:
  std::unique_ptr<TReportEngine> frxReport;
  std::unique_ptr<TReportDataComponents> frxDBXComponents, frxADOComponents;
  std::unique_ptr<TReportPDFExport> frxExportPDF;
  // The template's own queries while SetParamValues binds them: owned by
  // frxReport, never freed here.
  TReportDBXQuery* dbquery = nullptr;
  TReportADOQuery* adoquery = nullptr;
  std::unique_ptr<TReportHTMLExport> frxHTMLExport;
  std::unique_ptr<TReportRTFExport> frxRTFExport;
  std::unique_ptr<TReportDocxExport> frxDocxExport;
  std::unique_ptr<TReportDotMatrixExport> frxDotMatrixExport;
  std::unique_ptr<TReportXLSXExport> frxXLSXExport;

  TQnProvider* Qnpro1 = nullptr;
  TStoreData* storedata = nullptr;  // not owned
  TEVAL* parser = nullptr;          // not owned: its variables name the image server
  // A plain file name (no folder): it names the work files and the output.
  std::string Reportname;
  // The output folder, ending in "\" or "/".
  std::string fastpath;
  // On entry the requested output file; on return the bare name of the
  // file written ("" for text output; unchanged for direct printing and an
  // output kind that writes nothing).
  std::string outfile;
  TStringList* Reclist = nullptr;         // not owned; may be null
  TStringList* F_PrintFormList = nullptr;  // not owned; may be null
  TSetStoreData SetRecid;
  std::string Structname;
  bool DoFastPrint = false;
  bool ShowPrintDialogForPrint = true;

  // Raises on failure, after removing the work files, with the message
  // traced as "Exeception on  : " + message.
  void PrintQnreport();
  void SetParamValues();
  void ReadFastReport(const std::string& Whrstr, const std::string& sfile, const std::string& tfile);
  void WriteFastReport(const std::string& Whrstr, const std::string& sfile, const std::string& tfile);

  // Exposed for tests: the output settings of the report's link row and the
  // SQL text with its tokens replaced.
  const std::string& OutputFormat() const { return Output_Format; }
  const std::string& EmbeddedFont() const { return Embeddedfont; }
  const std::string& ErrorText() const { return Errorstr; }
  void GetOutputFormat();
  bool HasServerImage();
  std::string ReplaceFieldTokens(const std::string& sql);
  std::string GetImageServer();
  std::string GetImagePath();
  std::string MapNetWorkDrive(const std::string& server);

 private:
  void connectQnfast();
  void CheckListEntries(const TStringList* list, const std::string& kind);
  void PrepareFastReport(bool ClearLastReport);
  void ExportFastReport(TReportExportFilter& filter);
  std::string LoadTemplateFile(const std::string& where);
  // The steps of PrintQnreport.
  void Run();
  void LoadTemplate();
  void WriteOutput();
  void CheckReportName() const;
  std::string TemplateFolder() const;
  void RemoveWorkFiles();
  TGeneralFunctions& gf() const;
  void Trace(const std::string& s) const;

  // Template work files this run wrote: all are removed at its end.
  TStringList workfiles_;
  // The SQL of each query of the loaded template as the template holds it:
  // every record's pass binds its tokens afresh.
  std::map<const TReportQuery*, std::string> templateSql_;
};
