// Many records of one template through one application object: each record
// fills a fresh copy of the template and is printed, saved for mail or added
// after a page break to one collected document. And the iview export: an
// iview's grid as one table under its caption and heading lines.

#include <string>

#include "core/uGeneralFunctions.h"
#include "core/uPaths.h"
#include "db/uDBManager.h"
#include "documents/uMSWord.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/StringGrid.h"
#include "transaction/UGelmarEVAL.h"

namespace {

// The helper of this name in uMSWord.cpp sits in an unnamed namespace and cannot be reached from
// here.
std::string FilePart(const std::string& path) {
  const size_t p = path.find_last_of("/\\");
  return p == std::string::npos ? path : path.substr(p + 1);
}

}  // namespace

// Assigning the new object destroys the one held before, together with its documents.
void TMSWord::NewWordApp() {
  wordapp = std::make_unique<TWordApp>();
  if (dbm && dbm->gf) wordapp->StartFolder = dbm->gf->StartPath;
}

std::string TMSWord::PathOf(const std::string& name) const {
  return dbm && dbm->gf ? DataFilePath(*dbm->gf, name) : name;
}

// The report of a failed bulk step: the dated trace line, the same line in
// the error log, then the clean-up.
void TMSWord::BulkFailed(const std::string& method, bool blankLines) {
  TGeneralFunctions* gf = dbm ? dbm->gf : nullptr;
  auto dated = [&] {
    // The method text brings its own separators, since it is joined directly to the user name and
    // the message.
    return DateTimeToStr(Now()) + "\\" + (gf ? gf->AppName : "") + "\\" + (gf ? gf->username : "") + method +
           PrintJobException;
  };
  if (blankLines) Trace("");
  Trace(dated());
  if (blankLines) Trace("");
  LogLine(dated());
  // After StartBulkPrint this hook is EndBulkPrint, which resets wordapp; DoBulkPrint sees the
  // null pointer and starts a new one for the next record.
  if (ClearObjects) ClearObjects();
  ClearFields();
}

// Called once before the records. It settles the output name and the table layout, then
// DoBulkPrint runs once per record and EndBulkPrint closes Word.
bool TMSWord::StartBulkPrint(const std::string& DocName, bool PrintMode) {
  bool result = false;
  PrintJobException.clear();
  Trace("\\\\UMSWord\\StartBulkprint Starts");
  Trace("DocName =" + DocName);
  Trace("Linking to MS Word");
  ToPrinter = PrintMode;
  // Set ahead of the try block so that a failure in this method can already clean up through
  // BulkFailed.
  ClearObjects = [this] { EndBulkPrint(); };
  TGeneralFunctions* gf = dbm ? dbm->gf : nullptr;
  try {
    Doc = DocName;
    ShowProgress("Loading MS Word");
    NewWordApp();
    const std::string start = gf ? gf->StartPath : "";
    // The same choice of names as in FillDoc. Filename is not cleared here, and
    // PreviewBulkPrintDoc opens its preview only while it is empty.
    if (ForMail) {
      PrvFile = !SaveFile.empty() ? SaveFile : start + FilePart(Doc);
    } else if (!SaveFile.empty()) {
      PrvFile = SaveFile;
      Filename = PrvFile;
    } else {
      PrvFile = start + "Prv" + std::to_string(gf ? gf->SesCount : 0) + FilePart(Doc);
    }
    wordapp->Visible = false;
    AutoQuit = true;
    // The template is opened here just to read its tables; DoBulkPrint opens it again for each
    // record's content.
    TWordDoc tmpl = wordapp->DocumentsOpen(PathOf(Doc));
    ShowPrintDialog = LowerCase(ParserVar("showprintdialog")) == "t";
    ReadTableSettings();
    // Makes the next saved record the start of a collected document instead of an addition to one.
    FileSaved = false;
    SelectRange = wordapp->ActiveDocument().Range();
    TableCount = SelectRange.Tables().Count();
    // Has to run before the template is closed, because it works on the tables of the open
    // document.
    MaketableList();
    tmpl.Close();
    wordapp->Visible = false;
    result = true;
  } catch (const Exception& e) {
    if (gf && !gf->IsService) gf->Ui.Message("uMSWord", "StartBulkPrint", e.what());
    PrintJobException = e.what();
  }
  if (!Trim(PrintJobException).empty()) BulkFailed("\\uMSWord\\StartBulkPrint - ", true);
  Trace("\\\\UMSWord\\StartBulkprint Ends");
  return result;
}

bool TMSWord::DoBulkPrint() {
  bool result = false;
  PrintJobException.clear();
  Trace("\\\\UMSWord\\DoBulkprint Starts");
  ShowProgress("Filling values");
  TGeneralFunctions* gf = dbm ? dbm->gf : nullptr;
  try {
    // A failed record ended the application object; the records after it
    // get a new one, and the collected file on disk goes on growing.
    if (!wordapp) {
      NewWordApp();
      wordapp->Visible = false;
      AutoQuit = true;
    }
    if (SD)
      FillFromStoreData();
    else if (parser)
      FillFromParser();
    // Comes after the record's own values, so where a query returns the same name and row,
    // AddToList keeps the record's value.
    LoadPrintSQLS();
    TWordDoc tmpl = wordapp->DocumentsOpen(PathOf(Doc));
    wordapp->Visible = false;
    tmpl.Content().Copy();
    tmpl.Close();
    TWordDoc doc = wordapp->DocumentsAdd();
    DocRange = doc.Range();
    DocRange.Collapse(wdCollapseEnd);
    DocRange.Paste();
    DocRange.Collapse(wdCollapseEnd);
    SelectRange = wordapp->ActiveDocument().Range();
    // Otherwise the uses counted for the previous record would send this record's table markers
    // past row 1.
    flist.Clear();
    totcols.Clear();
    PageNo = 1;
    // Needed again for each record, since ClearFields dropped the previous one.
    AddToList("pageno", 1, "c", "1", 0);
    TableStart = -1;
    ActiveTableStart = -1;
    // A failed replacement has made its own report and ended the
    // application object.
    if (!(AutoGrow ? ReplaceFieldsAG() : ReplaceFields())) return false;
    // Matches EndPrint: the caller's file in a service run, the preview name otherwise.
    const std::string file = gf && gf->IsService ? SaveFile : PrvFile;
    TWordDoc active = wordapp->ActiveDocument();
    if (ForMail) {
      // The name is the same for each record, so a mail file has to be taken away before the next
      // call.
      active.SaveAs(PathOf("sendmail.doc"));
      active.Close();
    } else if (ToPrinter) {
      active.PrintOut(false, false, 0);
      active.Close();
    } else if (!FileSaved) {
      // The first record is the collected document; it stays open.
      active.SaveAs(PathOf(file));
      FileSaved = true;
    } else {
      // Copied before closing, as the filled document is not saved under a name of its own.
      active.Content().Copy();
      active.Close();
      TWordDoc collected = wordapp->DocumentsOpen(PathOf(file), false, false);
      DocRange = collected.Range();
      // A break or a paste replaces the range it is given, so the range is shrunk to its end
      // before both; otherwise the paste could overwrite the page break or the earlier records.
      DocRange.Collapse(wdCollapseEnd);
      DocRange.InsertBreak(wdPageBreak);
      DocRange.Collapse(wdCollapseEnd);
      DocRange.Paste();
      DocRange.Collapse(wdCollapseEnd);
      collected.Save();
      collected.Close();
      wordapp->Visible = false;
    }
    // Without this the next record's values would be dropped, as AddToList keeps the first value
    // for a name and row.
    ClearFields();
    ShowProgress("Done");
    result = true;
  } catch (const Exception& e) {
    if (gf && !gf->IsService) gf->Ui.Message("uMSWord", "DoBulkPrint", e.what());
    PrintJobException = e.what();
  }
  if (!Trim(PrintJobException).empty()) BulkFailed("\\uMSWord\\DoBulkPrint - ");
  Trace("\\\\UMSWord\\DoBulkprint Ends");
  return result;
}

void TMSWord::EndBulkPrint() { CloseWord("EndBulkPrint"); }

bool TMSWord::PreviewBulkPrintDoc() {
  bool result = false;
  PrintJobException.clear();
  HideProgress();
  TGeneralFunctions* gf = dbm ? dbm->gf : nullptr;
  try {
    // For mail, for a file the caller named and in a service run there is nothing to show, and the
    // method returns true without opening anything.
    if (!ForMail && Filename.empty() && !(gf && gf->IsService)) {
      if (!wordapp) throw Exception("Word is not started");
      TWordDoc doc = wordapp->DocumentsOpen(PathOf(PrvFile), false, true);
      // Limits editing of the preview to form fields.
      doc.Protect(wdAllowOnlyFormFields, false, "");
      wordapp->Visible = true;
      // With this off, a later EndBulkPrint lets go of wordapp without calling Quit.
      AutoQuit = false;
    }
    result = true;
  } catch (const Exception& e) {
    if (gf && !gf->IsService) gf->Ui.Message("uMSWord", "PreviewBulkPrintDoc", e.what());
    PrintJobException = e.what();
  }
  if (!Trim(PrintJobException).empty()) BulkFailed("\\uMSWord\\PreviewBulkPrintDoc- ");
  return result;
}

void TMSWord::FillFromParser() {
  Trace("Filling from parser");
  if (parser) {
    // The list is read by index: a lookup may add to it.
    const TStringList& vars = parser->Varlist;
    for (int i = 0; i < vars.Count(); ++i) {
      // Taken as a copy, because a reference into the list could be left dangling if the lookup
      // adds to it.
      const std::string name = vars[i];
      const std::string value = parser->GetVarValue(name);
      // Variables have a single value, so they go in as row 1. LastVarType is valid only right
      // after the lookup above, and 0 decimals leaves a number's fraction as it is.
      AddToList(name, 1, parser->LastVarType, value, 0);
    }
  }
  Trace("Filling from parser over");
}

// Builds its table straight from the grid and does not use the field list. A failure is logged and
// the half-built document dropped, and the caller gets no result value.
void TMSWord::CopyIViewToWord() {
  Errstr.clear();
  try {
    if (!SG) throw Exception("The iview has no result grid");
    NewWordApp();
    TWordDoc doc = wordapp->DocumentsAdd();
    DocRange = doc.Range();
    DocRange.InsertBreak(wdLineBreak);
    DocRange.Collapse(wdCollapseEnd);
    for (const std::string* line : {&Querycaption, &Head1, &Head2, &Head3}) {
      if (line->empty()) continue;
      DocRange.InsertAfter(*line);
      // Formatting goes on before the range is collapsed, while it still covers the inserted line.
      DocRange.SetBold(true);
      DocRange.SetAlignment(wdAlignParagraphCenter);
      DocRange.Collapse(wdCollapseEnd);
      DocRange.InsertBreak(wdLineBreak);
      DocRange.Collapse(wdCollapseEnd);
    }
    std::vector<int> visible;
    const int n = ColNames ? ColNames->Count() : 0;
    // Keeps grid column numbers, so the table gets no gaps: widths 50, 0 and 80 for columns 1 to 3
    // give {1, 3}, which fill Word columns 1 and 2. Column 0 is not exported.
    for (int i = 1; i <= n; ++i)
      if (SG->ColWidths(i) > 0) visible.push_back(i);
    // Checked before the table is added, which needs at least one column.
    if (visible.empty()) throw Exception("The iview has no visible column");
    wordapp->ActiveDocument().TablesAdd(DocRange, SG->RowCount(), static_cast<int>(visible.size()));
    mytable = wordapp->ActiveDocument().Tables().Item(1);
    for (int j = 0; j < SG->RowCount(); ++j) {
      int k = 1;
      for (int i : visible) {
        // Grid rows count from 0 and Word cells from 1, so grid row 0 lands in table row 1.
        mycell = mytable.Cell(j + 1, k);
        mycell.SetCellWidth(SG->ColWidths(i));
        mycell.InsertAfter(SG->Cells(i, j));
        if (j < SG->FixedRows()) mycell.SetBold(true);
        // AlignList is numbered like ColNames, one below the grid column. L and R are honoured,
        // and another letter or a missing entry centres the cell.
        const std::string align = AlignList && i - 1 < AlignList->Count() ? (*AlignList)[i - 1] : "";
        const char c = align.empty() ? ' ' : align[0];
        mycell.SetAlignment(c == 'L' ? wdAlignParagraphLeft : c == 'R' ? wdAlignParagraphRight : wdAlignParagraphCenter);
        // The heading row is centred whatever its column says, so this must follow the line above.
        if (j == 0) mycell.SetAlignment(wdAlignParagraphCenter);
        ++k;
        mycell.Collapse();
      }
    }
    HideProgress();
    if (ForMail) {
      // The ending is added to the name as given: "out/list" is saved as "out/list.doc". Without a
      // SaveFile the name comes from TransDesc in the start folder.
      PrvFile = !SaveFile.empty() ? SaveFile + ".doc" : (dbm && dbm->gf ? dbm->gf->StartPath : "") + TransDesc + ".doc";
      TWordDoc active = wordapp->ActiveDocument();
      active.SaveAs(PathOf(PrvFile));
      active.Close();
    } else if (!SaveFile.empty()) {
      TWordDoc active = wordapp->ActiveDocument();
      active.SaveAs(PathOf(SaveFile));
      active.Close();
    } else {
      wordapp->Visible = true;
    }
    HideProgress();
    wordapp.reset();
  } catch (const Exception& e) {
    Errstr = e.what();
  }
  if (!Errstr.empty()) {
    HideProgress();
    wordapp.reset();
    if (dbm) LogLine((dbm->gf ? dbm->gf->Zyv_logstr : "") + "\\uMSWord\\CopyIViewToWord - " + Errstr);
    Errstr.clear();
  }
}
