// The printer file of TDosPrint, its batch file, raw printing and the text
// preview.

#include <cmath>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "markup/UDosPrint.h"
#include "platform/print/PrintSink.h"
#include "platform/rtl/Encoding.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"

namespace {

// The lines of a file as a text-file reader gives them: ended by CR LF, LF
// or CR; a last line without a line end counts too.
std::vector<std::string> FileLines(const std::string& path) {
  // CR LF counts as one line end, so "a", CR, LF, "b" gives two lines, and a line end at the very
  // end of the file adds no empty line.
  const std::string bytes = ReadFileToString(path);
  std::vector<std::string> lines;
  std::string cur;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(cur);
      cur.clear();
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

// No screen to ask: the preview takes the work area of a common display.
constexpr int kWorkAreaWidth = 1024, kWorkAreaHeight = 768;

}  // namespace

void TDosPrint::CheckPlainFileName() const {
  // The name is joined to the start folder and written into a batch file, so separators, drive
  // colons, quotes and percent signs are refused, as are the empty name and the two dot folders.
  const std::string& n = DosPrintFile;
  const bool plain = !n.empty() && n != "." && n != ".." && n.find_first_of("/\\:\"%") == std::string::npos;
  if (plain) return;
  throw Exception("The printer file name \"" + n + "\" is not a plain file name");
}

// The name is checked before anything is written; EndPrintProcess sends the file that WriteDosFile
// has just made.
void TDosPrint::StartPrintDosFile() {
  CheckPlainFileName();
  WriteDosFile();
  EndPrintProcess();
}

void TDosPrint::WriteDosFile() {
  // The source first, so an unreadable render file leaves no printer file.
  const std::vector<std::string> lines = FileLines(FileSavePath);
  // Both prefixes begin with the same codes; they differ in the ending, SI for condensed print or
  // ESC P for the normal pitch.
  std::string out = CondensedMode ? "\x1b\x46\x1b\x48\x14\x12\x0f" : "\x1b\x46\x1b\x48\x14\x12\x1b\x50";
  out += "\r\n";
  for (const std::string& l : lines) out += l + "\r\n";
  WriteStringToFile(StartPathText() + DosPrintFile, out);
}

void TDosPrint::WriteBatchFile() {
  // The short form of a folder is the folder itself here.
  const std::string folder = Trim(StartPathText());
  // Cut at the first dot: "bill.v2.txt" gives "bill.bat".
  const size_t dot = DosPrintFile.find('.');
  const std::string name = (dot == std::string::npos ? std::string() : DosPrintFile.substr(0, dot)) + ".bat";
  TStringList bat;
  bat.Add("cd " + folder);
  bat.Add("type \"" + DosPrintFile + "\" >Prn");
  SaveTextLines(folder + name, bat);
}

void TDosPrint::EndPrintProcess() {
  WriteBatchFile();
  // The batch file is kept for the installation's habits; the printer file
  // itself goes raw to the default queue and the spooler's answer is waited
  // for.
  try {
    TPrintSink().Print(StartPathText() + DosPrintFile, TPrintJob{});
  } catch (const EPrintError& e) {
    if (TGeneralFunctions* gf = Context()) gf->LogError("uDosPrint", "EndPrintProcess", e.what());
  }
}

// ---- the preview ----------------------------------------------------------------------

void TDosPrint::PreviewRange() { ShowForm(); }

void TDosPrint::ShowForm() {
  // The index comes first: the form fills its page list from it, and the page to show is found
  // through it.
  IndexPreviewPages();
  CreatePreviewForm();
  ShowPreviewPage(PreviewIdx);
  if (TGeneralFunctions* gf = Context()) gf->Ui.ShowModal(*FrmPreview);
  // The form frees itself once closed: it lives only while ShowForm runs.
  FrmPreview.reset();
  // The form owned these controls, so the pointers would dangle after the reset.
  TopPanel = LblGoToPage = LblTop = LblRight = LblLeft = LblBottom = nullptr;
  ToolPanel = ScrlPreview = nullptr;
  BtnFirst = BtnPrev = BtnNext = BtnLast = BtnClose = nullptr;
  CmbPgNo = nullptr;
  PreviewRichEdit = nullptr;
}

void TDosPrint::IndexPreviewPages() {
  // Built anew every time: appending to the last index listed every page
  // once more per preview.
  SrlPgNo->Clear();
  SrlPrinterChars->Clear();
  const std::vector<std::string> lines = FileLines(StartPathText() + DosPrintFile);
  SrlPgNo->Add("1");
  for (size_t i = 0; i < lines.size(); ++i)
    if (UpperCase(lines[i]).find(PgSkipChar) != std::string::npos) SrlPgNo->Add(std::to_string(i + 1));
  // The long sequence comes first: removing ESC F before it would break it up and leave its other
  // codes in the text.
  for (const char* code : {"\x1b\x46\x1b\x48\x14\x12", "\x0f", "\x1b\x45", "\x1b\x46", "\x1b\x47"})
    SrlPrinterChars->Add(code);
}

std::string TDosPrint::StripPrinterChars(const std::string& line) {
  std::string s = line;
  TGeneralFunctions* gf = Context();
  for (int i = 0; i < SrlPrinterChars->Count(); ++i) {
    const std::string& code = (*SrlPrinterChars)[i];
    if (gf) {
      s = gf->FindAndReplace(s, code, "");
    } else {
      // Searches from the start after each removal, so a code formed by closing a gap goes too.
      for (size_t at; (at = s.find(code)) != std::string::npos;) s.erase(at, code.size());
    }
  }
  return s;
}

// k counts pages from 0 and must be a valid index of SrlPgNo; the file is read again for each
// page.
void TDosPrint::ShowPreviewPage(int k) {
  PreviewRichEdit->Lines.Clear();
  const std::vector<std::string> lines = FileLines(StartPathText() + DosPrintFile);
  size_t pos = 0;
  const int skipTo = StrToInt((*SrlPgNo)[k]);
  // With k = 1 and an entry of 40, pos ends at 40, the line after the mark. For k = 0 the entry is
  // 1, so the loop stops at once with pos still 0.
  for (int n = 0; pos < lines.size();) {
    ++n;
    if (k > 0) ++pos;
    if (n == skipTo) break;
  }
  while (pos < lines.size()) {
    const std::string& line = lines[pos++];
    // Lines are compared upper-cased, so PgSkipChar must hold no small letters; the marked line
    // itself is not shown.
    if (UpperCase(line).find(PgSkipChar) != std::string::npos) break;
    if (pos == lines.size()) break;
    // Printer codes are stripped while the text is still Cp1252 bytes, as the file holds them.
    PreviewRichEdit->Lines.Add("  " + Cp1252ToUtf8(StripPrinterChars(line)));
  }
}

void TDosPrint::CreatePreviewForm() {
  FrmPreview = std::make_unique<TForm>();
  TForm& f = *FrmPreview;
  f.Name = "FrmPreview";
  f.Caption = Title + "Preview";
  f.Width = kWorkAreaWidth;
  f.Height = static_cast<int>(std::trunc(kWorkAreaHeight * 0.95));
  f.OnClose = [this] { PreviewFormClose(); };

  TopPanel = f.Add<TLabel>();
  TopPanel->Name = "TopPanel";
  TopPanel->Caption = Title + "Preview";
  TopPanel->Height = 22;
  ToolPanel = f.Add<TControl>();
  ToolPanel->Name = "ToolPanel";
  ToolPanel->Top = 22;
  ToolPanel->Height = 25;

  BtnFont = std::make_unique<TFont>();
  BtnFont->Name = "Verdana";
  BtnFont->Size = 8;
  BtnFont->Color = clBlack;

  int left = 0;
  // Controls sit 100 apart in the order they are placed: the fifth, LblGoToPage, starts at 400.
  const auto place = [&](TControl* c, const char* name, int top) {
    c->Name = name;
    c->SetBounds(left, top, 100, c->Height);
    left += 100;
  };
  const auto button = [&](const char* name, const char* caption, void (TDosPrint::*handler)()) {
    TButton* b = f.Add<TButton>(ToolPanel);
    b->Caption = caption;
    b->OnClick = [this, handler] { (this->*handler)(); };
    place(b, name, 0);
    return b;
  };
  BtnFirst = button("BtnFirst", "&First Page", &TDosPrint::BtnFirstClick);
  BtnPrev = button("BtnPrev", "&Prev Page", &TDosPrint::BtnPrevClick);
  BtnNext = button("BtnNext", "&Next Page", &TDosPrint::BtnNextClick);
  BtnLast = button("BtnLast", "&Last Page", &TDosPrint::BtnLastClick);
  LblGoToPage = f.Add<TLabel>(ToolPanel);
  LblGoToPage->Caption = " Go To Page ";
  place(LblGoToPage, "LblGoToPage", 6);
  CmbPgNo = f.Add<TComboBox>(ToolPanel);
  CmbPgNo->DropDownList = true;
  for (int i = 1; i < SrlPgNo->Count(); ++i) CmbPgNo->Items.Add(std::to_string(i));
  CmbPgNo->OnClick = [this] { CmbPgNoChange(); };
  place(CmbPgNo, "CmbPgNo", 0);
  BtnClose = button("BtnClose", "&Close Preview", &TDosPrint::BtnCloseClick);

  ScrlPreview = f.Add<TControl>();
  ScrlPreview->Name = "ScrlPreview";
  for (TLabel** l : {&LblTop, &LblBottom, &LblLeft, &LblRight}) *l = f.Add<TLabel>(ScrlPreview);
  PreviewRichEdit = f.Add<TRichEdit>(ScrlPreview);
  PreviewRichEdit->Name = "PreviewRichEdit";
  PreviewRichEdit->ReadOnly = true;
  PreviewRichEdit->WordWrap = false;
}

void TDosPrint::PreviewFormClose() {}

void TDosPrint::BtnFirstClick() {
  if (PreviewIdx == 0) {
    Message("BtnFirstClick", "This is the First Page !!!");
    return;
  }
  PreviewIdx = 0;
  ShowPreviewPage(0);
}

void TDosPrint::BtnLastClick() {
  // Pages count from 0 and the last index entry is no page: entries 1, 40, 80 give 1.
  const int last = SrlPgNo->Count() - 2;
  if (PreviewIdx >= last) {
    Message("BtnLastClick", "This is the Last Page !!!");
    return;
  }
  PreviewIdx = last;
  ShowPreviewPage(last);
}

void TDosPrint::BtnPrevClick() {
  --PreviewIdx;
  if (PreviewIdx < 0) {
    Message("BtnPrevClick", "This is the First Page !!!");
    PreviewIdx = 0;
    return;
  }
  ShowPreviewPage(PreviewIdx);
}

void TDosPrint::BtnNextClick() {
  const int last = SrlPgNo->Count() - 2;
  ++PreviewIdx;
  if (PreviewIdx > last) {
    Message("BtnNextClick", "This is the Last Page !!!");
    PreviewIdx = last;
    return;
  }
  ShowPreviewPage(PreviewIdx);
}

void TDosPrint::BtnCloseClick() {
  if (FrmPreview) FrmPreview->Close();
}

void TDosPrint::CmbPgNoChange() {
  const std::string text = Trim(CmbPgNo->Text());
  if (text.empty()) return;
  // The list shows pages from 1, the index counts from 0.
  const int k = StrToInt(text) - 1;
  ShowPreviewPage(k);
  // Set only once the page is shown, so a failure there leaves the old position.
  PreviewIdx = k;
}
