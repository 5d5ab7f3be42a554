// The life cycle of TPrintDocs, the engine it attaches, the print form of
// a record up to the choice of the document kind, the record loader and
// the print settings.

#include "jobs/uPrintDocs.h"

#include "core/uGeneralFunctions.h"
#include "core/uPaths.h"
#include "db/uDBManager.h"
#include "documents/UTprovideprintdata.h"
#include "documents/uDosObject.h"
#include "documents/uMSWord.h"
#include "documents/uTPrinterSettings.h"
#include "engine/uDbCall.h"
#include "jobs/uDbObj.h"
#include "markup/UDocObject.h"
#include "markup/UDosPrintDoc.h"
#include "platform/print/Printer.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/RichEdit.h"
#include "store/uQnProvider.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStoreData.h"

// Cuts at the first dot, not the last: "a.b.doc" becomes "a". A name without a dot comes back
// unchanged.
std::string RemoveFileExt(const std::string& name) {
  const size_t dot = name.find('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

TBulkPrint::TBulkPrint() = default;
TBulkPrint::~TBulkPrint() = default;

TPrintDocs::TPrintDocs() = default;

TPrintDocs::~TPrintDocs() {
  // The Word runs wait for their printing and quit; a failure there must not
  // leave the other entries open.
  try {
    EndJobBulkPrints();
    EndBulkPrints();
  } catch (const std::exception& e) {
    // The error stops here, since an exception that leaves a destructor ends the program. The two
    // steps below therefore run after a failure too.
    if (Zyv) Trace(std::string("Error while ending the bulk prints : ") + e.what());
  }
  BlkDBCall = nullptr;
  ReleaseTextObjects();
}

// For callers that cannot go on without the general functions: it raises an error when a link of
// the chain is missing, while Trace and LogLine then do nothing.
TGeneralFunctions& TPrintDocs::gf() const {
  if (!Zyv || !Zyv->dbm || !Zyv->dbm->gf) throw Exception("The print documents have no provider");
  return *Zyv->dbm->gf;
}

void TPrintDocs::Trace(const std::string& s) const {
  if (Zyv && Zyv->dbm && Zyv->dbm->gf) Zyv->dbm->gf->Trace(s);
}

void TPrintDocs::LogLine(const std::string& line) const {
  if (Zyv && Zyv->dbm && Zyv->dbm->gf && Zyv->dbm->gf->DoDebug) Zyv->dbm->gf->DoDebug->Log(line);
}

// ---- the engine -------------------------------------------------------------------------

void TPrintDocs::AttachTransaction() {
  if (Transid.empty()) throw Exception("Transaction is not attached.");
  // The engine of an earlier call goes first: its store is replaced below.
  if (dbCall && storedata == dbCall->StoreData.get()) storedata = nullptr;
  dbCall.reset();
  // The engine is set up in a local variable and moved into dbCall last. If Settransid raises an
  // error, dbCall stays empty instead of holding a half-prepared engine.
  auto c = std::make_unique<TDbCall>();
  c->qnprovider = Zyv;
  c->Dbm = Zyv ? Zyv->dbm : nullptr;
  c->Settransid(Transid);
  dbCall = std::move(c);
  storedata = dbCall->StoreData.get();
}

// Loads another record into the engine already attached, without building a new one. Without an
// engine it only writes traces and leaves storedata as it was, so AttachTransaction has to come
// first.
void TPrintDocs::SetStoreData(int64_t recid) {
  Trace("Executing - set storedata");
  if (dbCall) {
    dbCall->Clear();
    dbCall->LoadData(recid);
    storedata = dbCall->StoreData.get();
  } else {
    Trace("dbcall is not assigned");
    Trace("Unable to load record to storedata for " + IntToStr(recid));
  }
}

void TPrintDocs::LoadRecordFromIview(int64_t Recordid, const std::string& noIdMessage) {
  // The id is checked before AttachTransaction, so a refused call leaves the earlier engine and
  // its record in place.
  if (Recordid == 0) throw Exception(noIdMessage);
  AttachTransaction();
  dbCall->LoadData(Recordid);
  storedata = dbCall->StoreData.get();
}

// ---- names --------------------------------------------------------------------------------

std::string TPrintDocs::FieldOrVariable(const std::string& name, bool fromParser) {
  // The value comes from the evaluator or from the record; if the chosen source is not there, the
  // result is empty and no error is raised.
  if (fromParser) return parser ? parser->GetVarValue(name) : "";
  return storedata ? storedata->GetFieldValue(name, 1) : "";
}

// A value fetched from the record or the evaluator names a file or a
// form: it may not lead outside the folders the run may use.
std::string TPrintDocs::CheckedDataName(const std::string& value) {
  // The path that DataFilePath returns is not used; the call is made for its check, and the value
  // itself is returned unchanged. An empty value skips the check.
  if (!value.empty()) DataFilePath(gf(), value);
  return value;
}

// A leading colon marks a reference: ":docname" gives the value of "docname", taken from the
// evaluator when CallFromIview is set and from the record otherwise. A name without the colon is
// returned as it stands.
std::string TPrintDocs::ResolveFormName(const std::string& name) {
  if (!StartsStr(":", name)) return name;
  return CheckedDataName(FieldOrVariable(name.substr(1), CallFromIview));
}

std::string TPrintDocs::ResolveFileName(const std::string& name) { return ResolveFormName(name); }

// ---- one record ---------------------------------------------------------------------------

void TPrintDocs::PrintDocument(int64_t recordid, const std::string& formname, const std::string& filename,
                               bool printmode) {
  if (formname.empty() || filename.empty())
    throw Exception("Form/File Name not defined for printing the document");
  // Only a call from an iview loads recordid here. In the other case the document is printed from
  // the store that is already attached, and recordid is not used.
  if (CallFromIview) {
    Trace("Creating DBCall Objects");
    if (recordid == 0) throw Exception("Recordid not defind for printing the document");
    AttachTransaction();
    Trace("Loading Record - " + IntToStr(recordid));
    dbCall->LoadData(recordid);
    storedata = dbCall->StoreData.get();
  }
  PrintDocForm(printmode, "", formname, filename);
}

// Reads "key=value" items into settings_. An item is taken when the comma after it is reached, so
// the last one needs a comma too: "autosize=true,leftmargin=5," sets both. Keys that do not occur
// keep the value they had before the call.
void TPrintDocs::ParseProps(const std::string& props) {
  TSettings& s = settings_;
  size_t start = 0;
  for (size_t i = 0; i < props.size(); ++i) {
    if (props[i] != ',') continue;
    const std::string item = props.substr(start, i - start);
    start = i + 1;
    const size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    // The key is trimmed and compared in lower case. The value is put into lower case but not
    // trimmed, so "autosize= true" does not count as true.
    const std::string key = LowerCase(Trim(item.substr(0, eq)));
    const std::string value = LowerCase(item.substr(eq + 1));
    // Unknown keys are passed over. Since a comma ends an item, "gridtables" separates its names
    // with semicolons, which are turned into commas here: "t1;t2" is stored as "t1,t2".
    if (key == "autosize") s.AutoSize = value == "true";
    else if (key == "autogrow") s.AutoGrow = value == "true";
    else if (key == "showprintdialog") s.ShowPrintDialog = value == "true";
    else if (key == "linesperpage") s.LinesPerPage = value;
    else if (key == "pgcolumn") s.PGColumn = value;
    else if (key == "papersize") s.PaperSize = value;
    else if (key == "papersource") s.PaperSource = value;
    else if (key == "paperorientation") s.PaperOrientation = value;
    else if (key == "printername") s.PrinterName = value;
    else if (key == "custompaperwidth") s.CustomPaperWidth = value;
    else if (key == "custompaperheight") s.CustomPaperHeight = value;
    else if (key == "noofcopies") s.NoOfCopy = value;
    else if (key == "leftmargin") s.LeftMargin = value;
    else if (key == "rightmargin") s.RightMargin = value;
    else if (key == "topmargin") s.TopMargin = value;
    else if (key == "bottommargin") s.BottomMargin = value;
    else if (key == "gridtables") s.GridTables = StringReplace(value, ";", ",");
    else if (key == "pageheadtable") s.PageHeadTable = value;
    else if (key == "defaultdecimals") s.DefaultDecimals = value;
  }
}

// Resolves both names, reads the print definition, takes over its settings and then chooses the
// printing method by document type. An empty form name returns at once without an error.
void TPrintDocs::PrintDocForm(bool PrintMode, const std::string& /*PrintType*/, const std::string& FormName,
                              const std::string& FileName) {
  if (FormName.empty()) return;
  try {
    if (!Zyv) throw Exception("The print documents have no provider");
    const std::string form = ResolveFormName(FormName);
    const std::string file = ResolveFileName(FileName);
    Trace("Form Name - " + form);
    Trace("FileName Name - " + file);
    IXMLDocument definition = Zyv->GetStructure("printprops", form, "", "");
    IXMLNode root = definition->DocumentElement();
    // A definition whose root has no name counts as not found.
    if (root.Attribute("name").empty()) throw Exception("Print Document Not Found.");
    const std::string doctype = root.Attribute("doctype");
    const std::string defname = root.Attribute("name");
    IXMLNode datasource = root.ChildNodes().FindNode("datasource");
    IXMLNode props = root.ChildNodes().FindNode("props");
    ParseProps(props ? props.Text() : "");
    Trace("doc type : " + doctype);
    // The type is compared exactly, capital letter included. "M" goes to Word, through
    // BulkPrinting when FromRemoteDoAction is set; "D" goes to the text printer, which also gets
    // the data source node.
    if (doctype == "M") {
      if (FromRemoteDoAction)
        BulkPrinting(PrintMode, defname, file, definition);
      else
        PrintFormThroughWord(PrintMode, defname, file, definition);
    } else if (doctype == "D") {
      TextPrint(PrintMode, form, file, definition, datasource);
    } else {
      Trace("Step4");
    }
  } catch (const std::exception& e) {
    const std::string message = e.what();
    if (Zyv) LogLine(gf().Zyv_logstr + "\\uPrintDocs\\PrintDocForm( overload with 4 params ) - " + message);
    // The text objects are released before the error is passed on, so a failed document leaves
    // none of them for the next one.
    ReleaseTextObjects();
    // The callers must know: a print task or a mail would report a document
    // that was never made.
    throw Exception(message);
  }
}

// Turns the texts kept by ParseProps into numbers for the printer, so the definition has to be
// parsed first. A text that is no number is logged and replaced, and does not stop the printing.
void TPrintDocs::LoadPrintSettings(TPrinterSettings& ps) {
  const TSettings& s = settings_;
  ps.Size = s.PaperSize;
  ps.Source = s.PaperSource;
  ps.Orientation = s.PaperOrientation;
  auto log = [&](const std::exception& e) {
    if (Zyv) gf().LogError("uPrintDocs", "LoadPrintSettings", e.what());
  };
  try {
    // An empty text is no number for StrToInt either, so a definition without a usable copy count
    // prints one copy.
    ps.NoOfCopies = StrToInt(s.NoOfCopy);
  } catch (const std::exception& e) {
    log(e);
    ps.NoOfCopies = 1;
  }
  auto number = [&](const std::string& text) -> double {
    try {
      return gf().strtofloatz(text);
    } catch (const std::exception& e) {
      log(e);
      return 0;
    }
  };
  ps.CustomPaperWidth = number(s.CustomPaperWidth);
  ps.CustomPaperLength = number(s.CustomPaperHeight);
  ps.Left = static_cast<float>(number(s.LeftMargin));
  ps.Right = static_cast<float>(number(s.RightMargin));
  ps.Top = static_cast<float>(number(s.TopMargin));
  ps.Bottom = static_cast<float>(number(s.BottomMargin));
  // Comes last because it hands the filled values to the printer; a field set after this call
  // would come too late for it.
  ps.SetPrinterSettings(Printer());
}
