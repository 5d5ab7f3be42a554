// The run of a report-pack template: set-up, the record loop, the image
// server around preparing and exporting, and the outputs by kind.

#include "jobs/uQnfastRun.h"

#include "core/uCompress.h"
#include "core/uGeneralFunctions.h"
#include "core/uPaths.h"
#include "db/uDBManager.h"
#include "db/uXDS.h"
#include "expr/UParse.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"
#include "transaction/uStoreData.h"
#include "transaction/uStructDef.h"

namespace {

constexpr const char* kTextPrintRefused =
    "Text-mode printing of report packs is not supported on this system.";

bool EndsWithDelimiter(const std::string& s) {
  return !s.empty() && (s.back() == '\\' || s.back() == '/');
}

}  // namespace

TQnfastRun::TQnfastRun(TQnProvider* qnpro) : Qnpro1(qnpro) {
  DoFastPrint = false;
  ShowPrintDialogForPrint = true;
  connectQnfast();
}

TQnfastRun::~TQnfastRun() = default;

TGeneralFunctions& TQnfastRun::gf() const { return *Qnpro1->dbm->gf; }

void TQnfastRun::Trace(const std::string& s) const { gf().Trace(s); }

void TQnfastRun::connectQnfast() {
  frxReport = NewReportEngine();
  frxExportPDF = std::make_unique<TReportPDFExport>();
  frxHTMLExport = std::make_unique<TReportHTMLExport>();
  frxRTFExport = std::make_unique<TReportRTFExport>();
  frxDocxExport = std::make_unique<TReportDocxExport>();
  frxDotMatrixExport = std::make_unique<TReportDotMatrixExport>();
  frxXLSXExport = std::make_unique<TReportXLSXExport>();
  frxDBXComponents = std::make_unique<TReportDataComponents>();
  frxADOComponents = std::make_unique<TReportDataComponents>();
  if (const pConnection c = Qnpro1->dbm->Connection) {
    frxDBXComponents->DefaultDatabase = c->dbx.get();
    frxADOComponents->DefaultDatabase = c->ado.get();
  }
  frxReport->DBXComponents = frxDBXComponents.get();
  frxReport->ADOComponents = frxADOComponents.get();
  frxReport->EngineOptions.SilentMode = true;
  frxReport->EngineOptions.UseFileCache = true;
  frxReport->PreviewOptions.PictureCacheInFile = true;
}

// ---- the run ----------------------------------------------------------------------

void TQnfastRun::PrintQnreport() {
  try {
    Run();
  } catch (const std::exception& e) {
    RemoveWorkFiles();
    Trace(std::string("Exeception on  : ") + e.what());
    throw;
  }
}

void TQnfastRun::Run() {
  // Names are checked before anything is written under them.
  CheckReportName();
  DataFilePath(gf(), fastpath);
  frxReport->Errors.Clear();
  if (!fastpath.empty() && !DirectoryExists(fastpath)) ForceDirectories(fastpath);

  if (Reclist && Reclist->Count() > 0) {
    CheckListEntries(Reclist, "recordid");
    std::string prevReport, prevKind;
    double prevId = 0;
    const bool withForms = F_PrintFormList && F_PrintFormList->Count() > 0;
    for (int i = 0; i < Reclist->Count(); ++i) {
      const double id = StrToFloat(Trim((*Reclist)[i]));
      if (id != prevId) {
        if (!SetRecid) throw Exception("No record loader is set for the report-pack run.");
        SetRecid(id);
      }
      prevId = id;
      if (withForms) {
        CheckListEntries(F_PrintFormList, "report");
        // A record without its form has no form defined.
        if (i >= F_PrintFormList->Count())
          throw Exception("Print form not defined to create the print document.");
        Reportname = Trim(LowerCase((*F_PrintFormList)[i]));
        CheckReportName();
        Trace("Multiple printdocument - " + Reportname);
        if (Reportname != prevReport) {
          GetOutputFormat();
          if (!prevKind.empty() && prevKind != Output_Format)
            throw Exception(" The Selected Print Documents should have similar output format. ");
          prevKind = Output_Format;
          prevReport = Reportname;
          LoadTemplate();
        }
      } else if (Reportname != prevReport) {
        prevReport = Reportname;
        LoadTemplate();
      }
      SetParamValues();
      PrepareFastReport(false);
    }
  } else {
    LoadTemplate();
    Trace(Reportname + " is loaded from qundorreports");
    SetParamValues();
    PrepareFastReport(true);
  }

  const std::string errors = Trim(frxReport->Errors.Text());
  if (!errors.empty()) throw Exception(errors);
  if (Output_Format.empty()) GetOutputFormat();

  const std::string kind = LowerCase(Trim(Output_Format));
  if (DoFastPrint && kind != "dos") {
    frxReport->PrintOptions.ShowDialog = ShowPrintDialogForPrint;
    frxReport->Print();
  } else {
    WriteOutput();
  }
  RemoveWorkFiles();
  Trace("Outfile: " + outfile);
}

void TQnfastRun::CheckReportName() const {
  // The name becomes a file name inside the work and output folders.
  const bool plain = Reportname.find_first_of("/\\") == std::string::npos &&
                     Reportname.find('\0') == std::string::npos && Reportname != "." &&
                     Reportname != "..";
  if (!plain) throw Exception("File " + Reportname + " is outside the folders this run may use");
}

void TQnfastRun::CheckListEntries(const TStringList* list, const std::string& kind) {
  for (int i = 0; i < list->Count(); ++i) {
    if (!Trim((*list)[i]).empty()) continue;
    if (kind == "recordid") throw Exception("Recordid not defined to create the print document.");
    if (kind == "report") throw Exception("Print form not defined to create the print document.");
  }
}

void TQnfastRun::LoadTemplate() {
  std::unique_ptr<TXDS> x = Qnpro1->dbm->GetXDS(nullptr);
  const std::string where = LowerCase(gf().SQLLower + "(caption) = " + x->Quote(Reportname));
  x.reset();
  const std::string file = LoadTemplateFile(where);
  templateSql_.clear();
  frxReport->LoadFromFile(file);
  // A template that did not load has nothing to prepare.
  const std::string errors = Trim(frxReport->Errors.Text());
  if (!errors.empty()) throw Exception(errors);
}

std::string TQnfastRun::TemplateFolder() const {
  return (fastpath.empty() ? std::string() : IncludeTrailingPathDelimiter(fastpath)) + "frxtemp";
}

void TQnfastRun::RemoveWorkFiles() {
  for (int i = 0; i < workfiles_.Count(); ++i)
    if (FileExists(workfiles_[i])) DeleteFile(workfiles_[i]);
}

// ---- outputs ----------------------------------------------------------------------

void TQnfastRun::WriteOutput() {
  Trace("Output Format :" + Output_Format);
  Trace("Embeddedfont :" + Embeddedfont);
  const std::string kind = LowerCase(Trim(Output_Format));
  const std::string name = ExtractFileName(Trim(outfile));
  const std::string ext = LowerCase(ExtractFileExt(name));

  // PDF, HTML and XLSX keep a given extension; Word and DOCX replace
  // everything from the first ".".
  auto kept = [&](const std::string& kindExt) {
    if (name.empty()) return Reportname + kindExt;
    return ext.empty() ? name + kindExt : name;
  };
  auto replaced = [&](const std::string& kindExt) {
    if (name.empty()) return Reportname + kindExt;
    return (ext.empty() ? name : name.substr(0, name.find('.'))) + kindExt;
  };
  auto exportTo = [&](TReportExportFilter& filter, const std::string& file, const std::string& line) {
    filter.ShowDialog = false;
    filter.ShowProgress = false;
    filter.FileName = file;
    filter.DefaultPath = fastpath;
    outfile = file;
    ExportFastReport(filter);
    Trace(line);
  };

  if (kind == "pdf" || kind.empty()) {
    if (gf().IsService && !name.empty() && ext.empty()) {
      std::string folder = ExcludeTrailingPathDelimiter(fastpath);
      if (folder.size() >= 3 && LowerCase(folder.substr(folder.size() - 3)) == "pdf")
        folder += "/";
      else
        folder += "/pdf/";
      if (!DirectoryExists(folder)) ForceDirectories(folder);
      fastpath = folder;
    }
    TReportPDFExport& pdf = *frxExportPDF;
    pdf.Compressed = true;
    pdf.Quality = 30;
    pdf.PrintOptimized = true;
    pdf.EmbeddedFonts = LowerCase(Trim(Embeddedfont)) == "t";
    pdf.UserPassword = storedata ? Trim(storedata->GetFieldValue("pdf_password", 1)) : "";
    exportTo(pdf, kept(".pdf"), "PDF Exported");
  } else if (kind == "msword") {
    frxRTFExport->SuppressPageHeadersFooters = true;
    frxRTFExport->HeaderFooterMode = TReportHeaderFooterMode::hfPrint;
    exportTo(*frxRTFExport, replaced(".doc"), "Ms-word Exported");
  } else if (kind == "docx") {
    exportTo(*frxDocxExport, replaced(".docx"), "Docx Exported");
  } else if (kind == "html") {
    exportTo(*frxHTMLExport, kept(".html"), "HTML Exported");
  } else if (kind == "xlsx") {
    frxXLSXExport->ExportPageBreaks = true;
    frxXLSXExport->EmptyLines = true;
    frxXLSXExport->Wysiwyg = false;
    exportTo(*frxXLSXExport, kept(".xlsx"), "XLSX Exported");
  } else if (kind == "dos") {
    outfile.clear();
    // Printing the text pages meant running a batch through the shell.
    if (DoFastPrint) throw Exception(kTextPrintRefused);
    frxReport->ShowPreparedReport();
    Trace("DOS Preview created.");
  }
}

// ---- prepare and export with the image server --------------------------------------

void TQnfastRun::PrepareFastReport(bool ClearLastReport) {
  Trace("frx PrepareReoprt executing.");
  const std::string server = GetImageServer();
  std::string mapped;
  if (HasServerImage() && !server.empty() && !gf().sMapUserName.empty() && !gf().sMapPassword.empty())
    mapped = MapNetWorkDrive(server);
  try {
    frxReport->PrepareReport(ClearLastReport);
  } catch (...) {
    if (!mapped.empty()) gf().DisconnectMap(mapped, "X:");
    throw;
  }
  if (!mapped.empty()) gf().DisconnectMap(mapped, "X:");
  Trace("frx PrepareReoprt ends.");
}

void TQnfastRun::ExportFastReport(TReportExportFilter& filter) {
  Trace("frx ExportReoprt executing.");
  const std::string server = GetImageServer();
  std::string mapped;
  if (HasServerImage() && !server.empty() && !gf().sMapUserName.empty() && !gf().sMapPassword.empty())
    mapped = MapNetWorkDrive(server);
  try {
    frxReport->Export(filter);
  } catch (...) {
    if (!mapped.empty()) gf().DisconnectMap(mapped, "X:");
    throw;
  }
  if (!mapped.empty()) gf().DisconnectMap(mapped, "X:");
  Trace("frx ExportReoprt ends.");
}

std::string TQnfastRun::GetImageServer() {
  std::string s = parser ? Trim(parser->GetVarValue("ZyvImageServer")) : "";
  if (!s.empty() && !EndsWithDelimiter(s)) s += "\\";
  return s;
}

std::string TQnfastRun::GetImagePath() {
  if (storedata && storedata->structdef && storedata->structdef->HasImgPath) return "";
  std::string s = parser ? parser->GetVarValue("ZyvImagePath") : "";
  if (!s.empty() && !EndsWithDelimiter(s)) s += "\\";
  return s;
}

std::string TQnfastRun::MapNetWorkDrive(const std::string& server) {
  Trace("MapNetWorkDrive executing.");
  const bool imgPath = storedata && storedata->structdef && storedata->structdef->HasImgPath;
  const std::string path = imgPath ? server : server + GetImagePath();
  if (!gf().IsAccessiblePath(path, gf().sMapUserName, gf().sMapPassword))
    throw Exception("You do not have the access for the path which is used in the report.");
  Trace("MapNetWorkDrive execution ends.");
  return path;
}

bool TQnfastRun::HasServerImage() {
  if (!Qnpro1->FieldFound("hasserverimage", "Qnfastlink")) {
    Qnpro1->CreateField("Qnfastlink", "hasserverimage", "C", 5, 0);
    Trace("HasServerImage field created in Qnfastlink");
    return false;
  }
  std::unique_ptr<TXDS> x = Qnpro1->dbm->GetXDS(nullptr);
  bool result = false;
  try {
    x->Setbuffered(true);
    x->SetStatement("Select hasserverimage from Qnfastlink where Caption=:caption and transid =:transid");
    x->AssignParam(0, LowerCase(Reportname), "c");
    x->AssignParam(1, LowerCase(Structname), "c");
    x->open();
    if (!x->eof()) {
      const std::string v = LowerCase(x->fieldbyname("hasserverimage")->AsString());
      result = v == "t" || v == "true";
    }
  } catch (const std::exception& e) {
    Trace(e.what());
    result = false;
  }
  x->close();
  return result;
}
