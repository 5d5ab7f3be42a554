// The Word print of the record in memory, the record-list Word print that
// feeds every record of RecidList into one Word run per file name, and the
// text-mode print of a print form.

#include <chrono>

#include "core/uGeneralFunctions.h"
#include "core/uPaths.h"
#include "core/uRecordIds.h"
#include "db/uDBManager.h"
#include "documents/UTprovideprintdata.h"
#include "documents/uDosObject.h"
#include "documents/uMSWord.h"
#include "engine/uDbCall.h"
#include "jobs/uPrintDocs.h"
#include "markup/UDocObject.h"
#include "markup/UDosPrintDoc.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/RichEdit.h"
#include "store/uQnProvider.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStructDef.h"

namespace {

// Puts the working pointers back however the call ends.
struct TRestore {
  Tprintdocument*& pd;
  TProvidePrintdata*& pp;
  TMSWord*& mw;
  bool& blk;
  Tprintdocument* savedPd;
  TProvidePrintdata* savedPp;
  TMSWord* savedMw;
  TRestore(Tprintdocument*& a, TProvidePrintdata*& b, TMSWord*& c, bool& d)
      : pd(a), pp(b), mw(c), blk(d), savedPd(a), savedPp(b), savedMw(c) {}
  ~TRestore() {
    pd = savedPd;
    pp = savedPp;
    mw = savedMw;
    blk = false;
  }
};

}  // namespace

// ---- the template -------------------------------------------------------------------------

// Word templates go under their file-name part; a text-mode template is read
// under the attribute as written.
std::string TPrintDocs::TemplatePath(IXMLDocument definition, bool word) const {
  const std::string name = definition->DocumentElement().Attribute("filename");
  const std::string docs = IncludeTrailingPathDelimiter(Trim(gf().StartPath)) + "Docs/";
  return word ? docs + ExtractFileName(name) : DataFilePath(gf(), docs + name);
}

void TPrintDocs::WriteTemplate(const std::string& FormName, const std::string& path) {
  Zyv->dbm->ReadBlob("template", "prints", gf().SQLLower + "(name)=" + QuotedStr(LowerCase(FormName)), path);
}

// ---- one record -------------------------------------------------------------------------

void TPrintDocs::PrintFormThroughWord(bool PrintMode, const std::string& FormName, const std::string& FileName,
                                      IXMLDocument definition) {
  Trace("Creating MS Word Object");
  auto word = std::make_unique<TMSWord>();
  TRestore restore(PrintDoc, provideprintdata, msword, blkPrinting);
  msword = word.get();
  word->SD = storedata;
  word->dbm = Zyv->dbm;
  word->parser = parser;
  word->ForMail = formail;
  word->pnlProgress = nullptr;
  word->TransDesc = Transid;
  Trace("Printing document through MS Word - " + FormName);
  const std::string doprint = parser ? LowerCase(parser->GetVarValue("doprint")) : "";
  ForceDirectories(IncludeTrailingPathDelimiter(gf().StartPath) + "Docs");
  const std::string path = TemplatePath(definition, true);
  WriteTemplate(FormName, path);
  Trace("Executing Data Source");
  IXMLNode ds = definition->DocumentElement().ChildNodes().FindNode("datasource");
  if (ds) {
    Trace("Data  Source : " + ds.XML());
    IXMLNodeList kids = ds.ChildNodes();
    int n = 0;
    for (int i = 0; i < kids.Count(); ++i) {
      if (kids[i].NodeType() != ntElement) continue;
      word->LoadPrintSQL(IntToStr(n++), kids[i].Text());
    }
  }
  if (!doprint.empty() && doprint != "t") throw Exception(doprint);
  const TSettings& s = Settings();
  word->SaveFile = FileName;
  word->AutoSize = s.AutoSize;
  word->AutoGrow = s.AutoGrow;
  word->DefaultDecimals = s.DefaultDecimals;
  word->ShowPrintDialog = s.ShowPrintDialog;
  word->GridTables = s.GridTables;
  if (word->parser) word->parser->RegisterVar("pageheadtable", 'c', s.PageHeadTable);
  word->FillDoc(path, PrintMode);
  // The producer reports a failed step only in its field: a document that
  // was never made must not pass for one.
  if (!word->PrintJobException.empty()) throw Exception(word->PrintJobException);
}

// ---- the record-list print ---------------------------------------------------------------

void TPrintDocs::BulkPrinting(bool PrintMode, const std::string& FormName, const std::string& FileName,
                              IXMLDocument definition) {
  const auto started = std::chrono::steady_clock::now();
  TRestore restore(PrintDoc, provideprintdata, msword, blkPrinting);
  blkPrinting = true;
  try {
    std::string failed;
    for (int i = 0; i < RecidList.Count(); ++i) {
      int64_t id = 0;
      if (!TryStrToRecordId(RecidList[i], id))
        throw EConvertError("'" + RecidList[i] + "' is not a valid record id");
      TBulkPrint& entry = GetBulkPrintEntry(PrintMode, FormName, FileName, definition);
      // A run that never started takes no record: it would fail each one
      // without a word.
      if (!entry.Started) throw Exception(entry.Refused);
      BlkDBCall->LoadData(id);
      if (!msword->DoBulkPrint() && failed.empty())
        failed = msword->PrintJobException.empty() ? "Record " + IntToStr(id) + " could not be printed"
                                                   : msword->PrintJobException;
    }
    if (!failed.empty()) throw Exception(failed);
    if (!gf().IsService && !PrintMode) {
      if (!msword->PreviewBulkPrintDoc()) return;
    }
    blkPrinting = false;
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    Trace("Time elapsed = " + IntToStr(static_cast<int64_t>(ms)));
  } catch (const std::exception& e) {
    const std::string message = e.what();
    if (Zyv) LogLine(gf().Zyv_logstr + "\\uPrintDocs\\BulkPrinting (overload with 4 params)- " + message);
    throw Exception(message);
  }
}

TBulkPrint& TPrintDocs::GetBulkPrintEntry(bool PrintMode, const std::string& FormName,
                                          const std::string& FileName, IXMLDocument definition) {
  const std::string key = LowerCase(FileName);
  TBulkPrint* entry = nullptr;
  for (const auto& e : BulkPrintList)
    if (e->Name == key) {
      entry = e.get();
      break;
    }
  const bool created = entry == nullptr;
  if (created) {
    auto e = std::make_unique<TBulkPrint>();
    e->Name = key;
    e->DbCall = std::make_unique<TDbCall>();
    e->DbCall->qnprovider = Zyv;
    e->DbCall->Dbm = Zyv->dbm;
    e->DbCall->Settransid(Transid);
    e->PrintDoc = std::make_unique<Tprintdocument>();
    e->PrintDoc->qnpro = Zyv;
    e->ProvidePrintData = std::make_unique<TProvidePrintdata>(Zyv);
    e->ProvidePrintData->SetPrintdoc(e->PrintDoc.get());
    e->ProvidePrintData->StoreData = e->DbCall->StoreData.get();
    e->ProvidePrintData->Parser = e->DbCall->Parser.get();
    Trace("Creating MS Word Object");
    e->MSWord = std::make_unique<TMSWord>();
    e->MSWord->SD = e->DbCall->StoreData.get();
    e->MSWord->dbm = Zyv->dbm;
    e->MSWord->parser = e->DbCall->Parser.get();
    e->MSWord->ForMail = formail;
    entry = e.get();
    BulkPrintList.push_back(std::move(e));
  }
  PrintDoc = entry->PrintDoc.get();
  provideprintdata = entry->ProvidePrintData.get();
  msword = entry->MSWord.get();
  BlkDBCall = entry->DbCall.get();
  if (created) StartFormBulkPrint(PrintMode, FormName, FileName, definition);
  return *entry;
}

void TPrintDocs::StartFormBulkPrint(bool PrintMode, const std::string& FormName, const std::string& FileName,
                                    IXMLDocument definition) {
  TBulkPrint& entry = *BulkPrintList.back();
  msword->TransDesc = BlkDBCall->Struct ? BlkDBCall->Struct->Caption : "";
  Trace("Printing document through MS Word - " + FormName);
  const std::string doprint = parser ? LowerCase(parser->GetVarValue("doprint")) : "";
  const std::string path = TemplatePath(definition, true);
  WriteTemplate(FormName, path);
  // Without a "datasource" element there is nothing to rerun per record.
  IXMLNode ds = definition->DocumentElement().ChildNodes().FindNode("datasource");
  if (ds) msword->PrintSQLS->DocumentElement().ChildNodes().Add(ds.CloneNode(true));
  if (!doprint.empty() && doprint != "t") {
    Trace(doprint);
    if (!gf().IsService) gf().Ui.Message("uPrintDocs", "StartFormBulkPrint", doprint);
    entry.Refused = doprint;
    return;
  }
  const TSettings& s = Settings();
  msword->AutoSize = s.AutoSize;
  msword->AutoGrow = s.AutoGrow;
  msword->DefaultDecimals = s.DefaultDecimals;
  msword->ShowPrintDialog = s.ShowPrintDialog;
  msword->GridTables = s.GridTables;
  if (msword->parser) msword->parser->RegisterVar("pageheadtable", 'c', s.PageHeadTable);
  std::string saveName = FileName;
  if (StartsStr(":", FileName))
    saveName = CheckedDataName(BlkDBCall->Parser ? BlkDBCall->Parser->GetVarValue(Trim(FileName.substr(1))) : "");
  if (gf().IsService) msword->SaveFile = saveName;
  entry.Started = msword->StartBulkPrint(path, PrintMode);
  if (!entry.Started)
    entry.Refused = msword->PrintJobException.empty() ? "The Word run of " + FormName + " could not be started"
                                                      : msword->PrintJobException;
}

void TPrintDocs::EndBulkPrints() {
  std::string failure;
  for (auto& e : BulkPrintList) {
    e->ProvidePrintData.reset();
    e->PrintDoc.reset();
    if (e->MSWord) {
      try {
        e->MSWord->EndBulkPrint();
      } catch (const std::exception& ex) {
        if (failure.empty()) failure = ex.what();
      }
    }
    e->MSWord.reset();
    e->DbCall.reset();
  }
  BulkPrintList.clear();
  BlkDBCall = nullptr;
  msword = nullptr;
  if (!failure.empty()) throw Exception(failure);
}

// ---- the text print ------------------------------------------------------------------------

void TPrintDocs::CreatePrintObjects() {
  if (!ownPrintDoc_) {
    ownPrintDoc_ = std::make_unique<Tprintdocument>();
    ownPrintDoc_->qnpro = Zyv;
  }
  if (!ownProvide_) {
    ownProvide_ = std::make_unique<TProvidePrintdata>(Zyv);
    ownProvide_->SetPrintdoc(ownPrintDoc_.get());
    ownProvide_->StoreData = storedata;
    ownProvide_->Parser = parser;
  }
  if (!DosObj) DosObj = std::make_unique<TDosObject>();
  PrintDoc = ownPrintDoc_.get();
  provideprintdata = ownProvide_.get();
}

void TPrintDocs::ReleaseTextObjects() {
  if (PrintDoc == ownPrintDoc_.get()) {
    if (PrintDoc) {
      PrintDoc->TmpRichEdit = PrintDoc->RichEdit = PrintDoc->MainRichEdit = nullptr;
      PrintDoc->PR = nullptr;
    }
    PrintDoc = nullptr;
  }
  if (provideprintdata == ownProvide_.get()) provideprintdata = nullptr;
  DosObj.reset();
  dosPrint_.reset();
  tmpRich_.reset();
  rich_.reset();
  mainRich_.reset();
  ownProvide_.reset();
  ownPrintDoc_.reset();
}

void TPrintDocs::TextPrint(bool PrintMode, const std::string& FormName, const std::string& FileName,
                           IXMLDocument definition, IXMLNode datasource) {
  CreatePrintObjects();
  PrintDoc->PrintType = "D";
  tmpRich_ = std::make_unique<TRichEdit>();
  rich_ = std::make_unique<TRichEdit>();
  mainRich_ = std::make_unique<TRichEdit>();
  for (TRichEdit* r : {tmpRich_.get(), rich_.get(), mainRich_.get()}) {
    r->WordWrap = false;
    r->Visible = false;
  }
  PrintDoc->TmpRichEdit = tmpRich_.get();
  PrintDoc->RichEdit = rich_.get();
  PrintDoc->MainRichEdit = mainRich_.get();
  dosPrint_ = std::make_unique<TDosPrintDoc>(Zyv->dbm);
  PrintDoc->PR = dosPrint_.get();
  dosPrint_->DosPrintFile = FileName;
  const std::string path = TemplatePath(definition, false);
  PrintDoc->DosPrint = true;
  PrintDoc->TmpRichEdit->LoadFromFile(path);
  Trace("Print file loaded");
  PrintDoc->RichEdit->Clear();
  PrintDoc->MainRichEdit->Clear();
  const TSettings& s = Settings();
  PrintDoc->AutoSize = s.AutoSize;
  PrintDoc->AutoGrow = s.AutoGrow;
  PrintDoc->ShowPrintDialog = s.ShowPrintDialog;
  PrintDoc->TopMargin = s.TopMargin;
  PrintDoc->BottomMargin = s.BottomMargin;
  PrintDoc->RightMargin = s.RightMargin;
  PrintDoc->LeftMargin = s.LeftMargin;
  PrintDoc->PrinterName = s.PrinterName;
  PrintDoc->PGColumn = s.PGColumn;
  PrintDoc->PaperSize = s.PaperSize;
  PrintDoc->PaperSource = s.PaperSource;
  PrintDoc->PaperOrientation = s.PaperOrientation;
  PrintDoc->CustomPaperWidth = s.CustomPaperWidth;
  PrintDoc->CustomPaperHeight = s.CustomPaperHeight;
  PrintDoc->NoOfCopy = s.NoOfCopy;
  PrintDoc->ClearFieldList();
  PrintDoc->FormName = FormName;
  provideprintdata->XML = definition;
  provideprintdata->PrintTransaction();
  LoadTemplateLines(path, DosObj->FormatLines);
  DosObj->AutoGrow = s.AutoGrow;
  DosObj->AutoSize = s.AutoSize;
  if (!s.LinesPerPage.empty()) DosObj->LinesPerPage = s.LinesPerPage;
  DosObj->StoreData = storedata;
  DosObj->validate = validate;
  DosObj->DSourceNode = datasource;
  DosObj->dbm = Zyv->dbm;
  DosObj->formname = FormName;
  if (gf().IsService) DosObj->PrintMode = true;
  DosObj->PrepareDoc();
  // A scheduled run writes the text document and never prints it.
  if (PrintMode && !gf().IsService) DosObj->Print();
  Trace("Step4");
  ReleaseTextObjects();
}
