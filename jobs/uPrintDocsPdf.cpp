// The PDF of a record (or of the records of RecidList) from a stored PDF
// definition, and the report-pack documents of a record.

#include "core/uGeneralFunctions.h"
#include "core/uPaths.h"
#include "db/uDBManager.h"
#include "documents/uPDFPrint.h"
#include "engine/uDbCall.h"
#include "jobs/uPrintDocs.h"
#include "jobs/uQnfastRun.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStoreData.h"

// ---- names of the PDF and report-pack documents -------------------------------------------

std::string TPrintDocs::ResolveReportForm(const std::string& name) {
  // A name without a leading ":" is a literal and comes back unchanged; the others are looked up
  // and then pass CheckedDataName, because a looked-up name is data.
  if (!StartsStr(":", name)) return name;
  // At most 25 characters after the colon count as the variable's name, so ":billform" asks for
  // "billform".
  const std::string var = Copy(name, 2, 25);
  std::string value = FieldOrVariable(var, CallFromIview);
  // A service run that finds the value blank asks the evaluator directly before giving up. Iview
  // calls skip this second try.
  if (!CallFromIview && Trim(value).empty() && gf().IsService && parser) value = parser->GetVarValue(var);
  return CheckedDataName(value);
}

std::string TPrintDocs::ResolveReportFile(const std::string& name) {
  auto named = [&](const std::string& rest) {
    return CallFromIview ? FieldOrVariable(Copy(rest, 1, 25), true) : FieldOrVariable(Copy(rest, 1, 100), false);
  };
  if (StartsStr(":", name)) return CheckedDataName(named(name.substr(1)));
  // The first colon must be the ninth character: the eight before it stay as a fixed prefix and
  // the rest is looked up. "invoice_:docno" with docno 17 gives "invoice_17". A name whose first
  // colon stands elsewhere falls through as a literal.
  if (name.find(':') == 8) return CheckedDataName(name.substr(0, 8) + named(name.substr(9)));
  return name;
}

std::string TPrintDocs::GetPrintSourceFormat(const std::string& forms) {
  return Zyv->FindPrintSourceFormat("", forms, false);
}

// ---- PDF ------------------------------------------------------------------------------------

std::string TPrintDocs::PDFPrint(int64_t Recordid, const std::string& FormName, const std::string& FileName) {
  std::string result;
  if (FormName.empty() || FileName.empty()) throw Exception("Form/File Name not defined to create PDF file");
  if (CallFromIview) LoadRecordFromIview(Recordid, "Recordid not defind to create PDF file");
  const std::string form = ResolveReportForm(FormName);
  std::string file = ResolveReportFile(FileName);
  const std::string start = IncludeTrailingPathDelimiter(gf().StartPath);
  std::string folder = ExtractFilePath(file);
  // A service run drops whatever folder the name carried and keeps only the file name, so
  // "/tmp/a.pdf" ends up as "PDF/a.pdf" under the start folder.
  if (gf().IsService) {
    ForceDirectories(start);
    ForceDirectories(start + "PDF");
    folder = start + "PDF";
    file = folder + "/" + ExtractFileName(file);
  }
  if (folder.empty()) {
    ForceDirectories(start + "PDF");
    folder = start + "PDF/";
    file = folder + file;
  }
  // The test ignores case and looks anywhere in the path: "Bill.PDF" stays as it is, "bill"
  // becomes "bill.pdf".
  if (!ContainsStr(LowerCase(file), ".pdf")) file += ".pdf";

  auto pdf = std::make_unique<TPDFPrint>(Zyv->dbm);
  pdf->SetStoreData = [this](auto id) { SetStoreData(static_cast<int64_t>(id)); };
  // The check at the top sees only the text passed in; this one catches a ":" name that resolved
  // to nothing.
  if (form.empty()) throw Exception("Form/File Name not defined to create PDF file");
  pdf->PDFXML = Zyv->GetStructure("pdfprops", form, "", "");
  // A root without a "name" attribute means there is no PDF definition of that name, and the form
  // is then tried as a report pack. The PDF path returns an empty string, the pack path its output
  // names.
  if (!pdf->PDFXML->DocumentElement().Attribute("name").empty()) {
    pdf->storedata = storedata;
    pdf->PDFFileName = file;
    if ((CallFromIview || FromRemoteDoAction) && RecidList.Count() > 0)
      for (int i = 0; i < RecidList.Count(); ++i) pdf->pglist.Add(RecidList[i]);
    pdf->CreatePDF();
    return result;
  }
  return PackReport(form, file, "PDF Doc Not Found.");
}

// A report pack that was not made fails the call: the PDF task and the mail
// would otherwise take the file name for a written document.
std::string TPrintDocs::PackReport(const std::string& form, const std::string& file, const char* notFound) {
  // The caller passes its own not-found text, since both PDFPrint and FastReportPrint end here.
  if (GetPrintSourceFormat(form) != "qnfast") throw Exception(notFound);
  Trace("QNFast Report Creating.");
  bool failed = false;
  std::string failure;
  std::string result = ReportLoop(form, file, failed, failure);
  if (failed) throw Exception(failure);
  return result;
}

// ---- report packs ---------------------------------------------------------------------------

std::string TPrintDocs::FastReportPrint(int64_t Recordid, const std::string& FormName,
                                        const std::string& FileName) {
  try {
    if (FormName.empty() || FileName.empty()) throw Exception("Form/File Name not defined to create PDF file");
    if (CallFromIview) LoadRecordFromIview(Recordid, "Recordid not defined to create print document.");
    const std::string form = ResolveReportForm(FormName);
    std::string file = ResolveReportFile(FileName);
    const std::string start = IncludeTrailingPathDelimiter(gf().StartPath);
    std::string folder = ExtractFilePath(file);
    if (gf().IsService) {
      // The form's extension picks the service folder, not the file's: form "bill.pdf" writes
      // below "PDF/", any other form directly into the start folder.
      folder = LowerCase(ExtractFileExt(form)) == ".pdf" ? start + "PDF/" : start;
      if (!DirectoryExists(folder)) ForceDirectories(folder);
      file = IncludeTrailingPathDelimiter(folder) + ExtractFileName(file);
    }
    if (folder.empty()) {
      folder = start + "Printdocs/";
      if (!DirectoryExists(folder)) ForceDirectories(folder);
      file = folder + file;
    }
    return PackReport(form, file, "Document Not Found.");
  } catch (const std::exception& e) {
    Trace("Exception on Creating FastReport.");
    throw Exception(e.what());
  }
}

std::string TPrintDocs::ReportLoop(const std::string& forms, std::string file, bool& failed,
                                   std::string& failure) {
  std::string result;
  // One comma is enough to switch the naming of outputs in the loop below, and callers read the
  // flag after the call.
  MultiPrintDocs = forms.find(',') != std::string::npos;
  const std::string folder = ExcludeTrailingPathDelimiter(ExtractFilePath(file));
  std::string form;
  try {
    for (int i = 1;; ++i) {
      form = gf().GetNthString(forms, i);
      if (form.empty()) break;
      // The name is taken before the extension is cut off the form. Forms "a.pdf,b.pdf" with file
      // "/out/x.pdf" write "/out/a.pdf" and "/out/b.pdf", while a single form keeps "/out/x.pdf".
      if (MultiPrintDocs) file = folder + "/" + form;
      form = RemoveFileExt(form);
      const std::string out = RunReportPack(form, file);
      if (!result.empty()) result += "|";
      result += out;
    }
  } catch (const std::exception& e) {
    // The first failing pack ends the loop. Nothing is raised here; PackReport turns the flag and
    // message into an exception, and the names of packs already made are then not returned.
    Trace("Exception on Creating Qnfast : " + form + " ." + "\r" + " Error : " + e.what());
    failed = true;
    failure = e.what();
  }
  return result;
}

std::string TPrintDocs::RunReportPack(const std::string& form, const std::string& file) {
  Trace("FastReport Creating.");
  auto run = std::make_unique<TQnfastRun>(Zyv);
  run->SetRecid = [this](auto id) { SetStoreData(static_cast<int64_t>(id)); };
  run->storedata = storedata;
  run->parser = parser;
  // The run gets pointers to this object's lists, not copies, and is freed before this method
  // returns.
  run->Reclist = &RecidList;
  run->F_PrintFormList = &F_PrintformList;
  run->Reportname = ExtractFileName(form);
  run->fastpath = IncludeTrailingPathDelimiter(ExtractFilePath(file));
  run->outfile = file;
  run->Structname = Transid;
  run->DoFastPrint = DoFastPrint;
  run->ShowPrintDialogForPrint = ShowPrintDialogForPrint;
  run->PrintQnreport();
  // The name is read back from the run instead of reusing the file argument, so a name changed by
  // the run reaches the caller.
  const std::string result = run->outfile;
  Trace("FastReport Created sucessfully ");
  return result;
}
