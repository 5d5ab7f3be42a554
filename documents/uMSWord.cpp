/*
 * Fills a Word template with field values, then prints it, saves it or opens it as a preview.
 * FillDoc drives one run: Init gathers the records and pastes the template into a new document,
 * ReplaceFields or ReplaceFieldsAG swaps markers for values, and EndPrint puts the result out.
 * Values enter through AddToList and are found again by lower-case name and row number, while
 * flist counts the uses of a name and so picks the next row inside a table. A step that fails
 * leaves its message in PrintJobException, and Failed reports it and runs ClearObjects.
 */
#include "documents/uMSWord.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <thread>

#include "core/uGeneralFunctions.h"
#include "core/uPaths.h"
#include "db/uDBManager.h"
#include "db/uXDS.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/StringGrid.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStoreData.h"
#include "transaction/uStructDef.h"

namespace {

// Either kind of slash ends the folder part: "forms\a/bill.doc" gives "bill.doc". A name without a
// slash comes back whole, and one that ends in a slash gives an empty string.
std::string FilePart(const std::string& path) {
  const size_t p = path.find_last_of("/\\");
  return p == std::string::npos ? path : path.substr(p + 1);
}

bool Has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

}  // namespace

// Starts with a root that has no children, for which LoadPrintSQLS runs nothing until a caller
// supplies statements.
TMSWord::TMSWord() { PrintSQLS = LoadXMLData("<root></root>"); }

TMSWord::~TMSWord() {
  ClearFields();
  TableList.clear();
  // QuitWord can throw from the Word calls, and an exception must not leave a destructor. After an
  // earlier clean-up wordapp is already null and the call does nothing.
  try {
    QuitWord();
  } catch (...) {
  }
}

void TMSWord::Trace(const std::string& s) {
  if (dbm && dbm->gf) dbm->gf->Trace(s);
}

void TMSWord::LogLine(const std::string& line) {
  if (dbm && dbm->gf && dbm->gf->DoDebug) dbm->gf->DoDebug->Log(line);
}

// Without a parser each setting reads as empty, which the callers take as "not set".
std::string TMSWord::ParserVar(const std::string& name) { return parser ? parser->GetVarValue(name) : ""; }

// The report of a failed fill step: the dated trace line, the error-log
// line and the clean-up.
void TMSWord::Failed(const std::string& step, bool clearFields, bool endPrint) {
  // The steps call this after success too; a blank message means there is nothing to report or
  // clean up.
  if (Trim(PrintJobException).empty()) return;
  TGeneralFunctions* gf = dbm ? dbm->gf : nullptr;
  auto dated = [&] {
    return DateTimeToStr(Now()) + "\\" + (gf ? gf->AppName : "") + "\\" + (gf ? gf->username : "") + "\\uMSWord\\" +
           step + "- " + PrintJobException;
  };
  Trace(dated());
  if (endPrint || step == "ReplaceFieldsAG")
    LogLine(dated());
  else
    LogLine((gf ? gf->Zyv_logstr : "") + "\\uMSWord\\" + step + " - " + PrintJobException);
  // An auto-grow failure drops the fields before Word is closed. The other steps close Word first
  // and drop the fields only when clearFields asks for it, which Init does not.
  if (step == "ReplaceFieldsAG") {
    ClearFields();
    if (ClearObjects) ClearObjects();
    return;
  }
  if (ClearObjects) ClearObjects();
  if (clearFields) ClearFields();
}

void TMSWord::ShowProgress(const std::string&) {}
void TMSWord::HideProgress() {}

// ---- the fill ---------------------------------------------------------------------------

void TMSWord::FillDoc(const std::string& DocName, bool PrintMode) {
  Filename.clear();
  // Must be set before Init, because Failed uses this hook to close Word when a step breaks off.
  ClearObjects = [this] { ClearObjs(); };
  Trace("Linking to MS Word");
  ShowProgress("Loading MS Word");
  wordapp = std::make_unique<TWordApp>();
  if (dbm && dbm->gf) wordapp->StartFolder = dbm->gf->StartPath;
  Trace("Word OLE object created");
  Doc = DocName;
  const std::string start = dbm && dbm->gf ? dbm->gf->StartPath : "";
  // PrvFile is the name EndPrint saves to outside a service run. Filename is set only for a
  // caller's own file without mail; left empty, it lets EndPrint open the preview. With StartPath
  // "/data/", SesCount 4 and Doc "forms/bill.doc" the preview name becomes "/data/Prv4bill.doc".
  if (ForMail && !SaveFile.empty()) {
    PrvFile = SaveFile;
  } else if (ForMail) {
    PrvFile = start + FilePart(Doc);
  } else if (!SaveFile.empty()) {
    PrvFile = SaveFile;
    Filename = PrvFile;
  } else {
    PrvFile = start + "Prv" + std::to_string(dbm && dbm->gf ? dbm->gf->SesCount : 0) + FilePart(Doc);
  }
  // A failed step has already been through Failed, which ran ClearObjects, so the early returns
  // here and below need no clean-up of their own.
  if (!Init(DocName)) return;
  ShowProgress("Filling values");
  Trace("Filling values");
  if (!(AutoGrow ? ReplaceFieldsAG() : ReplaceFields())) return;
  if (EndPrint(PrintMode)) {
    ShowProgress("Done");
    if (ClearObjects) ClearObjects();
    ClearFields();
  }
}

bool TMSWord::Init(const std::string& DocName) {
  bool result = false;
  PrintJobException.clear();
  ShowProgress("Initializing.");
  Trace("Initializing");
  try {
    // Store data wins over the grid when both are set. The records are loaded before Word is
    // touched.
    if (SD)
      FillFromStoreData();
    else
      FillFromGrid();
    // FillDoc creates wordapp beforehand; a caller that runs Init directly has to do the same.
    if (!wordapp) throw Exception("Word is not started");
    wordapp->Visible = false;
    AutoQuit = true;
    const std::string path = dbm && dbm->gf ? DataFilePath(*dbm->gf, DocName) : DocName;
    TWordDoc tmpl = wordapp->DocumentsOpen(path);
    // The template's content travels by the clipboard, so the template can be closed unchanged
    // before the new document is made. CloseWord empties the clipboard at the end.
    tmpl.Content().Copy();
    tmpl.Close();
    TWordDoc doc = wordapp->DocumentsAdd();
    DocRange = doc.Range();
    DocRange.Collapse(wdCollapseStart);
    DocRange.Paste();
    DocRange.Collapse(wdCollapseEnd);
    ReadTableSettings();
    // The outer commas let a whole entry be matched: ",3," is not found in ",13,". A second Init
    // on the same object adds further commas, and ",3," is still found.
    StartGridTablesNewPage = "," + StartGridTablesNewPage + ",";
    // The range spans the whole pasted document, so it has to be taken after the paste;
    // ReplaceFields searches from it.
    SelectRange = wordapp->ActiveDocument().Range();
    TableCount = SelectRange.Tables().Count();
    MaketableList();
    RemoveBlankGridRows();
    // Use counts left from an earlier fill would make table markers start at a later row than 1.
    flist.Clear();
    totcols.Clear();
    PageNo = 1;
    // The page number is an ordinary record of type c, so GetRowValue returns it without number
    // formatting. If the source already gave a "pageno" for row 1, that value stays.
    AddToList("pageno", 1, "c", "1", 0);
    TableStart = -1;
    ActiveTableStart = -1;
    TableNumber = 1;
    CanCreateGridInNewPage = false;
    result = true;
  } catch (const Exception& e) {
    if (dbm && dbm->gf && !dbm->gf->IsService) dbm->gf->Ui.Message("uMSWord", "Init", e.what());
    PrintJobException = e.what();
  }
  Failed("Init", false, false);
  Trace("Initializing over");
  return result;
}

void TMSWord::ReadTableSettings() {
  NoCommas = ParserVar("nocommas");
  // GetRowValue looks for ",name,", so the list needs a comma at both ends for its first and last
  // names to match.
  if (!NoCommas.empty()) NoCommas = "," + NoCommas + ",";
  PrintBD = LowerCase(ParserVar("PrintBDTotal")) == "t";
  BDCaption = ParserVar("bdcaption");
  CFCaption = ParserVar("cfcaption");
  const std::string cap = ParserVar("TotalCaptionColumn");
  // -1 stands for no caption column.
  CapCol = cap.empty() ? -1 : StrToInt(cap);
  GridTables = "," + GridTables + ",";
}

// The first value for a name and row wins: a later one is dropped and FRec is set to the record
// already there. The order in which sources are loaded therefore decides which of them supplies a
// value.
void TMSWord::AddToList(const std::string& FieldName, int RowNo, const std::string& DataType,
                        const std::string& Value, int Decimals) {
  const std::string name = LowerCase(Trim(FieldName));
  const int at = IndexOfField(name, RowNo);
  if (at >= 0) {
    FRec = fieldlist[at].get();
    return;
  }
  auto rec = std::make_unique<TPrintFieldRec>();
  rec->FieldName = name;
  rec->RowNo = RowNo;
  rec->DataType = LowerCase(DataType);
  rec->Value = Value;
  rec->Decimals = Decimals;
  // One entry per name however many rows it has; GetMarkerValue uses this list to tell fields from
  // parser variables.
  if (fnames.IndexOf(name) < 0) fnames.Add(name);
  FRec = rec.get();
  // The raw pointer stays valid when fieldlist grows, since growth moves the owning pointers and
  // not the records themselves.
  fieldlistA.push_back(rec.get());
  fieldlist.push_back(std::move(rec));
}

void TMSWord::ClearFields() {
  // fieldlistA keeps its pointers for the callers that read it after the
  // fill: the records stay alive until the object goes.
  for (auto& r : fieldlist) retired_.push_back(std::move(r));
  fieldlist.clear();
  // The index is reset along with the list. IndexOfField compares lengths only, so a list refilled
  // to its old size would otherwise be answered from old entries.
  fFieldAt.clear();
  fFieldsIndexed = 0;
  fnames.Clear();
  FRec = nullptr;
}

void TMSWord::FillFromStoreData() {
  Trace("Filling from storedata");
  for (const auto& f : SD->FieldList) {
    const std::string type = LowerCase(f->DataType);
    std::string value = f->Value;
    int dec = 0;
    if (type == "n") {
      // DefaultDecimals, when given, overrides the decimals of the single fields.
      dec = !DefaultDecimals.empty() ? StrToInt(DefaultDecimals) : GetFieldDecimals(f->FieldName);
      // NumberOf refuses thousands separators, so they are taken out before the value is stored.
      value = dbm && dbm->gf ? dbm->gf->RemoveCommas(value) : value;
    }
    AddToList(f->FieldName, static_cast<int32_t>(f->RowNo), type, value, dec);
  }
  Trace("Filling from storedata over");
}

// An earlier record of the same name answers first, so later rows of a field take the decimals of
// its first row; the structure definition is asked only when there is none. Unknown names get 0.
int TMSWord::GetFieldDecimals(const std::string& name) {
  const std::string n = LowerCase(Trim(name));
  for (auto& r : fieldlist)
    if (r->FieldName == n) return r->Decimals;
  if (SD && SD->structdef)
    if (pFld f = SD->structdef->GetField(name)) return f->Dec;
  return 0;
}

void TMSWord::FillFromGrid() {
  if (!SG) return;
  int taken = 0;
  // Row 0 is left out. A row counts when its last column contains "[v]", and the rows taken are
  // numbered 1, 2, 3 without gaps, as the table fill asks for them.
  for (int row = 1; row < SG->RowCount(); ++row) {
    if (!Has(LowerCase(SG->Cells(SG->ColCount() - 1, row)), "[v]")) continue;
    ++taken;
    if (!VarCol.empty() && ColNames) {
      const int v = 1 + ColNames->IndexOf(VarCol);
      const int w = 1 + ColNames->IndexOf(ValueCol);
      const std::string type = v >= 1 && v <= static_cast<int>(DataTypes.size()) ? LowerCase(DataTypes.substr(v - 1, 1)) : "";
      AddToList(SG->Cells(v, row), taken, type, SG->Cells(w, row), 0);
      continue;
    }
    for (int i = 1; ColNames && i <= ColNames->Count(); ++i) {
      // A negative width leaves the column out; a width of 0 does not.
      if (SG->ColWidths(i) < 0) continue;
      // Grid column i belongs to entry i - 1 of ColNames and letter i - 1 of DataTypes. With
      // DataTypes "cnd" column 2 is numeric; a column beyond the string gets an empty type.
      const std::string type = i <= static_cast<int>(DataTypes.size()) ? LowerCase(DataTypes.substr(i - 1, 1)) : "";
      std::string value = SG->Cells(i, row);
      if (type == "n" && dbm && dbm->gf) value = dbm->gf->RemoveCommas(value);
      AddToList((*ColNames)[i - 1], taken, type, value, 0);
    }
  }
}

// ---- SQL sources -------------------------------------------------------------------------

void TMSWord::LoadPrintSQL(const std::string&, const std::string& SQLText) {
  // Turns a result set into records: data row r and column name become RowNo r and FieldName.
  // Needs dbm and its gf to be set.
  std::unique_ptr<TXDS> ds = dbm->GetXDS(nullptr);
  ds->Setbuffered(true);
  ds->SetStatement(SQLText);
  Trace(">>Opening Sql");
  Trace(SQLText);
  Trace(">>Replacing Param Values");
  AssignSQLParams(*ds);
  ds->open();
  const int def = DefaultDecimals.empty() ? 0 : StrToInt(DefaultDecimals);
  TClientDataSet& c = *ds->CDS;
  int r = 1;
  for (c.First(); !c.Eof(); c.Next()) {
    for (int col = 0; col < c.FieldCount(); ++col) {
      const TSqlField f = c.Fields(col);
      const std::string name = f.FieldName();
      const std::string kind = dbm->gf->GetDataType(f.DataType());
      std::string type = "c";
      int dec = 0;
      if (kind == "Numeric") {
        type = "n";
        // A parser variable named after the column decides its decimals: for "amount" it is
        // "amountdecimals", and DefaultDecimals or 0 applies if that is empty.
        const std::string d = ParserVar(name + "decimals");
        dec = d.empty() ? def : StrToInt(d);
      } else if (kind == "Date") {
        type = "d";
      }
      AddToList(name, r, type, c.FieldText(col), dec);
    }
    ++r;
  }
  ds->close();
}

void TMSWord::AssignSQLParams(TXDS& ds) {
  std::string text = ds.CDS->CommandText;
  // Brace variables change the statement itself, so they go in before the parameter names are read
  // from the dataset.
  if (text.find('{') != std::string::npos) {
    text = ReplaceSQLVars(text);
    ds.SetStatement(text);
  }
  // A buffered dataset holds its statement's parameters in its buffer.
  TStringList& names = ds.GetParamNames();
  if (names.Count() == 0 && ds.buffered() && ds.CDS) {
    TSqlParamList& params = ds.CDS->Params();
    for (int i = 0; i < params.Count(); ++i) names.Add(params[i].Name);
  }
  for (int i = 0; i < names.Count(); ++i) {
    std::string value = ParserVar(names[i]);
    // LastVarType belongs to the lookup just made, so it must be read before the next one.
    const std::string type = parser ? parser->LastVarType : "";
    Trace(names[i] + "=" + value);
    // An empty numeric parameter is sent as 0; a parameter without a type is sent as c.
    if (value.empty() && type == "n") value = "0";
    ds.AssignParam(i, value, type.empty() ? "c" : type);
  }
}

std::string TMSWord::ReplaceSQLVars(const std::string& SQLText) {
  if (SQLText.find('{') == std::string::npos) return SQLText;
  const size_t open = SQLText.find('{');
  // An opening brace with no closing one after it, or one that meets no parser, stops the load
  // with an exception instead of sending the text to the database.
  if (SQLText.find('}', open) == std::string::npos) throw Exception("Invalid sql " + SQLText);
  if (!parser) throw Exception("Invalid sql " + SQLText);
  return parser->ReplaceBraceVars(SQLText);
}

void TMSWord::LoadPrintSQLS() {
  if (!PrintSQLS) return;
  IXMLNode root = PrintSQLS->DocumentElement();
  if (root.IsNull() || root.ChildNodes().Count() == 0) return;
  // The statements are the element children of the root's first child; other nodes such as white
  // space are passed over.
  IXMLNode first = root.ChildNodes()[0];
  IXMLNodeList kids = first.ChildNodes();
  for (int i = 0; i < kids.Count(); ++i) {
    IXMLNode n = kids[i];
    if (n.NodeType() != ntElement) continue;
    LoadPrintSQL(std::to_string(i), n.Text());
  }
}

// ---- markers and values -------------------------------------------------------------------

void TMSWord::SetRangeText(TWordRange range, const std::string& text) {
  range.SetText(text);
  range.Collapse(wdCollapseEnd);
}

bool TMSWord::ReplaceFields() {
  bool result = false;
  PrintJobException.clear();
  Trace(">>Replacing fields");
  try {
    while (true) {
      // With wildcards on, the pattern matches a tilde and what follows up to the end of a word,
      // and a hit narrows SelectRange to the marker. The search runs forward without wrapping, so
      // a miss means the fill is complete.
      if (!SelectRange.Find().Execute("~*>", false, false, true, false, false, true, 0, false, "", 0)) {
        result = true;
        break;
      }
      // The tilde is cut off and the rest put in lower case, the form in which AddToList keeps
      // names: "~Amount" becomes "amount".
      const std::string name = LowerCase(Trim(SelectRange.Text().substr(1)));
      if (IsTableField(name)) {
        mytable = SelectRange.Tables().Item(1);
        // GetMarkerValue reads InTable to choose the row, so it is set before the table is filled.
        InTable = true;
        FillFixedTable(name);
      } else {
        InTable = false;
        const std::string value = GetMarkerValue(name);
        Trace(name + " = " + value);
        SetRangeText(SelectRange, value);
      }
    }
  } catch (const Exception& e) {
    if (dbm && dbm->gf && !dbm->gf->IsService) dbm->gf->Ui.Message("uMSWord", "ReplaceFields", e.what());
    PrintJobException = e.what();
    result = false;
  }
  Failed("ReplaceFields", true, false);
  return result;
}

std::string TMSWord::GetMarkerValue(const std::string& name) {
  // A name that starts with "#" asks for the total of the field behind it, given the number of its
  // values used so far.
  if (!name.empty() && name[0] == '#') {
    const std::string n = name.substr(1);
    FieldDataType = "n";
    return GetTotal(n, UsedCount(n));
  }
  if (fnames.IndexOf(name) < 0) return ParserVar(name);
  // The row is worked out before this use is added to flist. After two uses of "amount" a marker
  // in a table takes row 3, while one outside a table takes row 1 however often it occurs.
  int row = UsedCount(name) + 1;
  if (!InTable && row > 1) row = 1;
  flist.Add(name);
  // UsedCount has just brought the counts level with flist, so one addition can be booked here
  // without counting the list again.
  if (fUsesCounted + 1 == flist.Count()) {
    ++fUses[name];
    ++fUsesCounted;
  }
  return GetRowValue(name, row);
}

double TMSWord::NumberOf(const std::string& s) {
  double v = 0;
  const std::string t = Trim(s);
  const char* b = t.data();
  const char* e = b + t.size();
  // std::from_chars accepts no leading plus sign, so it is skipped here. The whole text must be
  // used up: "12x" and "1,234" are refused.
  if (b != e && *b == '+') ++b;
  auto [p, ec] = std::from_chars(b, e, v);
  if (ec != std::errc() || p != e || t.empty())
    throw EConvertError("'" + s + "' is not a valid floating point value");
  return v;
}

std::string TMSWord::GetRowValue(const std::string& name, int row) {
  // Set first, so that a missing record leaves type c and 0 decimals and not those of the previous
  // marker.
  FieldDataType = "c";
  FieldDecimal = 0;
  const int at = IndexOfField(name, row);
  if (at < 0) return "";
  const TPrintFieldRec& r = *fieldlist[at];
  FieldDataType = r.DataType;
  FieldDecimal = r.Decimals;
  std::string result = r.Value;
  if (r.DataType == "n" && !r.Value.empty()) {
    // A stored "1234.5" with 2 decimals becomes "1234.50" and then gets its separators, unless the
    // name stands in NoCommas. An empty number stays empty.
    result = FormatDecimals(NumberOf(r.Value), FieldDecimal);
    if (!Has(NoCommas, "," + name + ",") && dbm && dbm->gf) result = dbm->gf->InsertCommas(result);
  }
  return result;
}

int TMSWord::UsedCount(const std::string& name) const {
  // Counted again whenever the list changed other than by the additions
  // and removals that keep the counts (a cleared list, for one).
  if (fUsesCounted != flist.Count()) {
    fUses.clear();
    for (int i = 0; i < flist.Count(); ++i) ++fUses[flist[i]];
    fUsesCounted = flist.Count();
  }
  const auto it = fUses.find(name);
  return it == fUses.end() ? 0 : it->second;
}

int TMSWord::FieldRowCount(const std::string& name) const {
  int n = 0;
  for (auto& r : fieldlist)
    if (r->FieldName == name) ++n;
  return n;
}

int TMSWord::IndexOfField(const std::string& name, int row) const {
  // The records are only ever added to the end or all cleared: an index
  // of another length is made again, the first record of a (name, row)
  // winning as the search from the front found it.
  if (fFieldsIndexed > fieldlist.size()) {
    fFieldAt.clear();
    fFieldsIndexed = 0;
  }
  for (; fFieldsIndexed < fieldlist.size(); ++fFieldsIndexed) {
    const TPrintFieldRec& r = *fieldlist[fFieldsIndexed];
    fFieldAt.emplace(TFieldKey{r.FieldName, r.RowNo}, static_cast<int>(fFieldsIndexed));
  }
  const auto it = fFieldAt.find(TFieldKey{name, row});
  return it == fFieldAt.end() ? -1 : it->second;
}

// Cuts or pads and does not round: 12.345 with 2 decimals gives "12.34", 12.5 with 3 gives
// "12.500". With 0 decimals the number keeps what it has, and a negative count drops the fraction.
std::string TMSWord::FormatDecimals(double value, int decimals) {
  std::string s = FloatToStr(value);
  if (decimals == 0 || s.empty()) return s;
  const size_t dot = s.find('.');
  if (dot != std::string::npos) {
    if (decimals < 0) return s.substr(0, dot);
    std::string frac = s.substr(dot + 1, static_cast<size_t>(decimals));
    frac.append(static_cast<size_t>(decimals) - frac.size(), '0');
    return s.substr(0, dot) + "." + frac;
  }
  if (decimals > 0) return s + "." + std::string(static_cast<size_t>(decimals), '0');
  return s;
}

// ---- end of the fill ----------------------------------------------------------------------

bool TMSWord::EndPrint(bool PrintMode) {
  bool result = false;
  PrintJobException.clear();
  try {
    TGeneralFunctions* gf = dbm ? dbm->gf : nullptr;
    const bool service = gf && gf->IsService;
    HideProgress();
    if (PrintMode) {
      if (ShowPrintDialog) {
        // Nobody could answer the dialog: it would hold the run.
        if (service) Trace("Print dialog not shown in a scheduled run: printing directly");
        wordapp->DialogShow(wdDialogFilePrint);
        wordapp->Visible = false;
      } else {
        wordapp->ActiveDocument().PrintOut(false, false, 0);
      }
    } else {
      TWordDoc doc = wordapp->ActiveDocument();
      // A service run saves to the caller's SaveFile and opens no preview; other runs save to the
      // PrvFile chosen in FillDoc.
      if (service) {
        doc.SaveAs(gf ? DataFilePath(*gf, SaveFile) : SaveFile);
      } else {
        doc.SaveAs(gf ? DataFilePath(*gf, PrvFile) : PrvFile);
        if (PreviewReadOnly) doc.Protect(wdAllowOnlyFormFields, false, "");
      }
      doc.Close();
      if (!ForMail && Filename.empty() && !service) {
        wordapp->DocumentsOpen(gf ? DataFilePath(*gf, PrvFile) : PrvFile, false, true);
        wordapp->Visible = true;
        // Keeps the QuitWord that follows through ClearObjects from quitting Word under the open
        // preview.
        AutoQuit = false;
      }
    }
    result = true;
  } catch (const Exception& e) {
    if (dbm && dbm->gf && !dbm->gf->IsService) dbm->gf->Ui.Message("uMSWord", "EndPrint", e.what());
    PrintJobException = e.what();
  }
  Failed("EndPrint", true, true);
  return result;
}

void TMSWord::ClearObjs() { CloseWord("ClearObjs"); }

void TMSWord::CloseWord(const std::string& method) {
  Errstr.clear();
  try {
    // The clipboard is emptied while wordapp still exists. A failure here is logged and does not
    // stop QuitWord.
    if (wordapp) wordapp->ClearClipboard();
  } catch (const Exception& e) {
    Errstr = e.what();
  }
  if (!Errstr.empty()) {
    LogLine((dbm && dbm->gf ? dbm->gf->Zyv_logstr : "") + "\\uMSWord\\" + method + " - " + Errstr);
    Trace("Error while clearing clipboard");
    Errstr.clear();
  }
  QuitWord();
  HideProgress();
}

void TMSWord::QuitWord() {
  if (!wordapp) return;
  if (AutoQuit) {
    // Looks at most ten times, half a second apart, so about five seconds in all. After that a
    // user is asked to confirm the end of printing, while a service run goes on without asking.
    int waits = 0;
    while (wordapp->BackgroundPrintingStatus() > 0) {
      ShowProgress("Printing...");
      if (Sleep)
        Sleep(std::chrono::milliseconds(500));
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
      if (++waits >= 10) {
        if (dbm && dbm->gf && !dbm->gf->IsService)
          dbm->gf->Ui.Message("uMSWord", "QuitWord", "Press OK after the document has been printed.");
        break;
      }
    }
    // 0 tells Word to quit without saving changes, so whatever must last has to be saved before
    // this point.
    wordapp->Quit(0);
  }
  // Without AutoQuit the user keeps the document: this layer has no
  // visible instance to leave behind, so the model goes either way.
  wordapp.reset();
}
