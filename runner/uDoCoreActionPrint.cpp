// The tasks "pdf", "print form" and "preview form": a document of the
// record the action works on (or of the selected rows) through the
// print-document producer, offered to the host as an "openfile" command.
// The print-document path keeps its failures (an error-log line and a
// message entry); the report-pack path raises them to the dispatcher.

#include <filesystem>
#include <set>

#include "core/uGeneralFunctions.h"
#include "core/uJsonCommand.h"
#include "core/uPaths.h"
#include "core/uRecordIds.h"
#include "db/uDBManager.h"
#include "jobs/uPrintDocs.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/StringGrid.h"
#include "runner/uDoCoreAction.h"
#include "store/uQnProvider.h"
#include "transaction/UGelmarEVAL.h"

namespace {

// Command texts keep the host's "\"; the file system reads "/".
std::string FsPath(const std::string& s) { return StringReplace(s, "\\", "/"); }

// The first column of row 0 whose lower-cased text is key or "recordid";
// -1 for none.
int KeyColumn(const TStringGrid& g, const std::string& key) {
  for (int c = 0; c < g.ColCount(); ++c) {
    const std::string h = LowerCase(g.Cells(c, 0));
    // The key must arrive lower-cased. An empty key is left out of the comparison, as it would
    // otherwise match the first column with a blank heading.
    if ((!key.empty() && h == key) || h == "recordid") return c;
  }
  return -1;
}

// Report-pack outputs of "print form" are numbered: the first number whose
// name (cut before its first ".") no file of the folders the document may
// land in has yet.
std::string FreeNumberedName(const std::string& start, const std::string& form) {
  namespace fs = std::filesystem;
  // The number goes between the base and the extension: with "inv0" and "inv1" taken, the form
  // "inv.doc" becomes "inv2.doc".
  const std::string base = RemoveFileExt(form);
  const size_t dot = form.find('.');
  const std::string ext = dot == std::string::npos ? "" : form.substr(dot);
  std::set<std::string> used;
  for (const char* sub : {"", "pdf", "PDF", "Printdocs"}) {
    // The error code form of the iterator does not throw when a folder is absent; the loop is
    // skipped and that folder adds no names.
    std::error_code ec;
    for (fs::directory_iterator it(fs::path(start) / sub, ec), end; !ec && it != end; it.increment(ec))
      used.insert(LowerCase(RemoveFileExt(it->path().filename().string())));
  }
  // Only the file name part is compared, in lower case like the collected names, while the
  // returned name keeps the form's own case and any folder in it.
  const std::string stem = LowerCase(ExtractFileName(FsPath(base)));
  int n = 0;
  while (used.count(stem + IntToStr(n))) ++n;
  return base + IntToStr(n) + ext;
}

}  // namespace

// ---- the selected rows ----------------------------------------------------------------------

void TDoCoreAction::GetSelectedRecIds(TStringList& list) {
  if (!SelectedRowList) return;
  const TStringGrid& g = *SelectedRowList;
  // For the table "Orders" the key is "ordersid". Without a table the key stays empty instead of
  // becoming plain "id", so only a "recordid" column can match.
  const int col = KeyColumn(g, iviewtable.empty() ? "" : LowerCase(iviewtable + "id"));
  if (col < 0) return;
  // The fixed rows hold headings, so reading starts behind them.
  for (int r = g.FixedRows(); r < g.RowCount(); ++r) {
    const std::string& id = g.Cells(col, r);
    bool seen = false;
    // Ids are compared without regard to case, and the first appearance sets the order: rows 7, 9,
    // 7 give 7, 9. Ids the caller already put into the list count as seen too.
    for (int i = 0; i < list.Count() && !seen; ++i) seen = SameText(list[i], id);
    if (!seen) list.Add(id);
  }
}

// Unlike GetSelectedRecIds this keeps repeated ids. Each row adds one id and one form, so entry i
// of both lists belongs to the same row; dropping a duplicate from one list would shift the pairs.
// Without a form column, forms gets nothing while ids is still filled.
void TDoCoreAction::GetSelectedRecIdsAndForms(TStringList& ids, TStringList& forms) {
  if (!SelectedRowList) return;
  const TStringGrid& g = *SelectedRowList;
  const int idcol = KeyColumn(g, iviewtable.empty() ? "" : LowerCase(iviewtable + "id"));
  if (idcol < 0) return;
  int formcol = -1;
  for (int c = 0; c < g.ColCount() && formcol < 0; ++c)
    if (c != idcol && LowerCase(g.Cells(c, 0)) == "f_printformname") formcol = c;
  for (int r = g.FixedRows(); r < g.RowCount(); ++r) {
    ids.Add(g.Cells(idcol, r));
    if (formcol >= 0) forms.Add(g.Cells(formcol, r));
  }
}

// ---- the producer ---------------------------------------------------------------------------

std::unique_ptr<TPrintDocs> TDoCoreAction::NewPrintDocs(bool storeOnly) {
  RequireProvider("Printing a document");
  auto docs = std::make_unique<TPrintDocs>();
  docs->Zyv = zyv;
  // An action bound to a structure's event has its name here, not transid.
  docs->Transid = transid;
  // With storeOnly the producer is not marked as called from an iview, even when StoreData is
  // null. Otherwise a null StoreData is what marks the call as coming from an iview.
  if (StoreData || storeOnly)
    docs->storedata = StoreData;
  else
    docs->CallFromIview = true;
  docs->parser = CoreParser;
  return docs;
}

// Reads RecId as it stands now, so call it after TakeSelectedRows, which may replace RecId. A text
// that is no record id raises EConvertError.
int64_t TDoCoreAction::PrintRecordId() const {
  int64_t id = 0;
  if (!TryStrToRecordId(RecId, id)) throw EConvertError("'" + RecId + "' is not a valid record id");
  return id;
}

// Fills the producer's list and makes the first selected record the current one, so RecId and the
// PrintRecordId call that follows agree with the list. A selection without any id raises instead
// of printing the earlier record.
void TDoCoreAction::TakeSelectedRows(TPrintDocs& docs, bool withForms) {
  if (withForms)
    GetSelectedRecIdsAndForms(docs.RecidList, docs.F_PrintformList);
  else
    GetSelectedRecIds(docs.RecidList);
  if (docs.RecidList.Count() == 0) throw Exception("The selected rows hold no record id");
  RecId = docs.RecidList[0];
  docs.FromRemoteDoAction = FromRemoteDoAction;
}

// Answers "fastreport" when the provider reports the format "qnfast" for the forms held in the
// variable, and "" for other formats. An unset variable answers "" before the provider is needed.
std::string TDoCoreAction::GetPrintSource(const std::string& list) {
  const std::string var = list.compare(0, 1, ":") == 0 ? list.substr(1) : list;
  const std::string forms = CoreParser->GetVarValue(var);
  if (forms.empty()) return "";
  RequireProvider("The print source of " + var);
  return LowerCase(zyv->FindPrintSourceFormat("", forms, false)) == "qnfast" ? "fastreport" : "";
}

// ---- "pdf" ----------------------------------------------------------------------------------

std::string TDoCoreAction::PDF(IXMLNode node) {
  Error_msg.clear();
  std::string result;
  const std::string form = ParamText(node, "pdfformlist");
  std::string file = ParamText(node, "pdffilename");
  const std::string show = ParamText(node, "showpdf");
  if (form.empty()) {
    createmsgnode("No PDF Template has been selected.");
    return result;
  }
  std::unique_ptr<TPrintDocs> docs;
  try {
    if (file.empty()) file = form;
    // Whether literal or from a variable, a name never picks the folder.
    file = ExtractFileName(file.compare(0, 1, ":") == 0 ? CoreParser->GetVarValue(file.substr(1)) : file);
    const std::string folder = IncludeTrailingPathDelimiter(gf_->StartPath) + "PDF/";
    // A variable may hold nothing or just blanks, so the fallback to the form name is repeated
    // after the variable has been read.
    if (Trim(file).empty()) file = form;
    // The test looks for ".pdf" anywhere in the name and in any case: "inv" becomes "inv.pdf", and
    // "INV.PDF" stays as it is.
    if (!ContainsStr(LowerCase(file), ".pdf")) file += ".pdf";
    std::string shortName = file;
    file = folder + shortName;
    Trace("File Name : " + file);

    docs = NewPrintDocs(false);
    if (SelectedRowList)
      TakeSelectedRows(*docs, SelectedRowList->ColCount() != 1);
    else
      docs->RecidList.Add(RecId);
    // Tested after the rows are taken, because a selection supplies RecId even when the action
    // began without one.
    if (RecId.empty()) throw Exception("Recordid not defind to create PDF file");
    const std::string r = docs->PDFPrint(PrintRecordId(), form, file);
    // The producer may answer another file name than the one asked for. Signing and the open
    // command must then use that name; an empty answer keeps the requested one.
    if (!r.empty()) {
      shortName = r;
      file = folder + r;
    }
    // The producer is released before the finished file is signed or offered to the host.
    docs.reset();

    IXMLNode dsign = node ? node.ChildNodes().FindNode("dsign") : IXMLNode();
    if (dsign && dsign.Text() == "t") {
      // When signing is asked for but no handler is attached, the text of EventNotAssigned serves
      // as the error, so the task fails instead of offering an unsigned document.
      Error_msg = OnUpdateDigiSign ? OnUpdateDigiSign(transid, form, file)
                                   : EventNotAssigned("signing the document");
      if (!Error_msg.empty()) throw Exception("Error in Digital signature : " + Error_msg);
    }
    Trace("Created");
    // Without "t" the document is still made, but no command is added and the answer is empty.
    if (show == "t") {
      result = file;
      createcmdnode("openfile", "PDF\\" + shortName);
      cmdnode += "},";
    }
  } catch (const std::exception& e) {
    Error_msg = e.what();
    LogError("PDF", Error_msg);
    docs.reset();
    createmsgnode(Error_msg);
    // The answer is emptied so that no file is named after a failure; Error_msg keeps the reason.
    result.clear();
  }
  return result;
}

// ---- "print form" and "preview form" --------------------------------------------------------

std::string TDoCoreAction::PrintForm(IXMLNode node) { return PrintOrPreview(node, false); }
std::string TDoCoreAction::PreviewForm(IXMLNode node) { return PrintOrPreview(node, true); }

// Both tasks share this body. The flag picks the parameter holding the form, the wording of errors
// and the member that tells the host to print or to preview.
std::string TDoCoreAction::PrintOrPreview(IXMLNode node, bool preview) {
  std::string result;
  Error_msg.clear();
  const std::string form = ParamText(node, preview ? "previewformlist" : "printformlist");
  if (form.empty()) {
    createmsgnode("Print form Template should not be left empty");
    return result;
  }
  std::unique_ptr<TPrintDocs> docs;
  try {
    if (!DirectoryExists(gf_->StartPath)) ForceDirectories(gf_->StartPath);
    std::string file = IncludeTrailingPathDelimiter(gf_->StartPath) + form;
    Trace("Creating print/preview form");
    Trace("Form Name : " + form);
    Trace("File Name : " + file);
    // Only these kinds have records to print; any other makes no document.
    const bool withProducer = stype == "tstructs" || stype == "iviews" || stype == "listviews";
    if (withProducer) {
      // A structure always counts as a store call, even with a null StoreData. For iviews and
      // listviews NewPrintDocs decides by whether StoreData is set.
      docs = NewPrintDocs(stype == "tstructs");
      if (SelectedRowList) TakeSelectedRows(*docs, false);
    }
    if (!preview && RecId.empty()) throw Exception("Recordid not defind to create printform");
    // A name without extension is a text document to print.
    bool printmode = false;
    // "invoice" becomes "invoice.txt" with printmode on, while "invoice.doc" keeps its name and
    // leaves printmode off.
    if (ExtractFileExt(file).empty()) {
      file += ".txt";
      printmode = true;
    }
    if (preview && RecId.empty()) throw Exception("Recordid not defind to create PDF file");
    // Without a producer the task ends here quietly: no command, no message and an empty answer.
    if (docs) {
      const int64_t id = PrintRecordId();
      // The form names the file too: it may not lead out of the run's folders.
      const std::string path = DataFilePath(*gf_, file);
      // For iviews and listviews a document left by an earlier run is removed first; for a
      // structure the existing file is left for the producer to deal with.
      if (stype != "tstructs" && FileExists(path)) DeleteFile(path);
      docs->PrintDocument(id, form, path, printmode);
      docs.reset();
      result = file;
      createcmdnode("openfile", form);
      AppendJsonMember(cmdnode, preview ? "preview" : "print", "yes");
      cmdnode += "},";
    }
  } catch (const std::exception& e) {
    Error_msg = e.what();
    LogError(preview ? "PreviewForm" : "PrintForm", Error_msg);
    createmsgnode(Error_msg);
    result.clear();
  }
  return result;
}

// ---- the report-pack path -------------------------------------------------------------------

std::string TDoCoreAction::FastReportDoc(IXMLNode node) {
  // The value of act decides which parameters are read: "pdf", "print form", and anything else as
  // a preview. The last two always show their document.
  std::string result;
  std::string form, file, show;
  if (act == "pdf") {
    form = ParamText(node, "pdfformlist");
    file = ParamText(node, "pdffilename");
    show = ParamText(node, "showpdf");
  } else if (act == "print form") {
    form = ParamText(node, "printformlist");
    if (!form.empty()) file = FreeNumberedName(IncludeTrailingPathDelimiter(gf_->StartPath), form);
    show = "t";
  } else {
    form = ParamText(node, "previewformlist");
    file = ParamText(node, "filename");
    show = "t";
  }
  // A leading colon means the file name comes from a variable; its folder part is dropped, and an
  // empty value falls back to the form. With no file name at all, the form "Inv" gives
  // "prv_frx_inv".
  if (!file.empty() && file[0] == ':') {
    file = ExtractFileName(CoreParser->GetVarValue(file.substr(1)));
    if (file.empty()) file = form;
  } else if (file.empty() && !form.empty()) {
    file = "prv_frx_" + LowerCase(form);
  }
  // A missing template is answered as plain text, without an exception or a message entry.
  if (form.empty()) return "No Print Doc Template has been selected.";
  if (file.empty()) return "Print Doc File Name Should Not Be Left Empty.";

  std::unique_ptr<TPrintDocs> docs;
  try {
    docs = NewPrintDocs(false);
    if (SelectedRowList) {
      // The first character is skipped before comparing, so ":F_PrintFormName" matches and each
      // row brings its own form. The form was found non-empty above, which substr(1) relies on.
      if (LowerCase(form.substr(1)) == "f_printformname")
        GetSelectedRecIdsAndForms(docs->RecidList, docs->F_PrintformList);
      else
        GetSelectedRecIds(docs->RecidList);
      // A selection without ids does not raise here: RecId keeps its earlier value and the test
      // for an empty RecId below decides.
      if (docs->RecidList.Count() > 0) RecId = docs->RecidList[0];
    } else {
      docs->RecidList.Add(RecId);
    }
    if (RecId.empty()) throw Exception("Recordid not defind to create PDF file");
    docs->DoFastPrint = false;
    std::string r = docs->FastReportPrint(PrintRecordId(), form, file);
    // Several documents get one command of their own. Clearing r afterwards skips both the signing
    // and the second "openfile" entry below, and leaves the answer empty.
    if (docs->MultiPrintDocs) {
      createcmdnode("openfile", r);
      AppendJsonMember(cmdnode, "multiprintdocs", "yes");
      if (act == "pdf") AppendJsonMember(cmdnode, "directory", "PDF\\");
      cmdnode += "},";
      r.clear();
    }
    docs.reset();
    IXMLNode dsign = node ? node.ChildNodes().FindNode("dsign") : IXMLNode();
    if (act == "pdf" && dsign && dsign.Text() == "t" && !r.empty()) {
      // Signing needs the full path on disk, so an answer "inv" becomes "inv.pdf" in the PDF
      // folder under StartPath.
      std::string f = ContainsStr(LowerCase(r), ".pdf") ? r : r + ".pdf";
      f = IncludeTrailingPathDelimiter(gf_->StartPath) + "PDF/" + f;
      Trace("File Name : " + f);
      Error_msg = OnUpdateDigiSign ? OnUpdateDigiSign(transid, form, f) : EventNotAssigned("signing the document");
      if (!Error_msg.empty()) throw Exception("Error in Digital signature : " + Error_msg);
    }
    if (!r.empty()) {
      // PDF documents are offered from the host's PDF folder; a file with another extension goes
      // out under the name the producer gave.
      if (show == "t" && LowerCase(ExtractFileExt(r)) == ".pdf") r = "PDF\\" + r;
      createcmdnode("openfile", r);
      cmdnode += "},";
      Trace("File Name : " + r);
      result = ExtractFileName(r);
    }
  } catch (const std::exception& e) {
    Trace(e.what());
    docs.reset();
    // A bare throw passes on the same exception, so its type survives, for instance the
    // EConvertError of PrintRecordId.
    throw;
  }
  return result;
}
