// The preview: pages of the page file drawn one at a time onto a picture at
// the preview's scale, the page selector and the four moves between pages.
// No window is built; each page drawn is written as a PNG file in the start
// folder, where a host with a screen can show it.

#include <cmath>
#include <string>

#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "markup/UPrintReport.h"
#include "markup/UPrintReportPageFile.h"
#include "platform/canvas/CairoCanvas.h"
#include "platform/print/Printer.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/Forms.h"

using printreport::RecordIndex;
using printreport::RecordMarkup;
using printreport::TPageReader;

namespace {

// Halves to even, as the layouts were rounded.
int RoundEven(double v) { return static_cast<int>(std::lrint(v)); }

bool HasText(const std::string& s, const char* sub) { return s.find(sub) != std::string::npos; }

}  // namespace

// Starts the preview over from page 1. IndexPreviewPages runs before the selector is filled,
// because the selector gets one entry for each entry of SrlPgNo. FPreview also changes how
// UpdateRowHeight measures a table row.
void TPrintReport::ShowForm() {
  ClosePageFile();
  PreparePageFile();
  SrlPreview->Clear();
  BoxList->Clear();
  FPreview = true;
  IndexPreviewPages();
  YPos = FTopMargin;
  PreviewIdx = 0;
  FooterHeight = 0;
  ClearSections();
  RepFooterWritten = false;
  PgNo = 1;
  SendTotal = false;
  fTagBreak = false;
  CreatePreviewForm();
  for (int i = 1; i <= SrlPgNo->Count(); ++i) CmbPgNo->Items.Add(std::to_string(i));
  // Selected as the program selects, without running the change handler.
  if (SrlPgNo->Count() > 0) CmbPgNo->ItemIndex = 0;
  ShowPreviewPage(1);
}

void TPrintReport::CreatePreviewForm() {
  // A second preview replaces the first's picture and fonts.
  CmbPgNo = std::make_unique<TComboBox>();
  CmbPgNo->OnClick = [this] { CmbPgNoChange(); };
  BtnFont = std::make_unique<TFont>();
  BtnFont->Name = "Verdana";
  BtnFont->Size = 8;
  BtnFont->Color = clBlack;
  // The size of 1 by 1 is a placeholder. The canvas must exist before SetZoom runs, which sizes
  // the picture from the printer's page and skips it when there is none.
  ImgPreview = std::make_unique<TBitmapCanvas>(1, 1, 108);
  ImgPreview->BrushColor = clWhite;
  zoom = 108;
  SetZoom(zoom);
  ImgFont = std::make_unique<TFont>();
  ImgFont->Name = "Arial";
  ImgFont->Size = 8;
  ImgFont->Style.Clear();
  ImgFont->Color = clBlack;
  ImgPreview->Font = *ImgFont;
}

// Zoom is the preview's pixels per inch: printer pixels over printer resolution give inches, times
// Zoom gives preview pixels. A page 4960 pixels wide at 600 per inch and Zoom 108 becomes 892.8,
// so PgWidth is 893. Resizing the bitmap also erases what was drawn on it.
void TPrintReport::SetZoom(int Zoom) {
  int width = 0, height = 0;
  Printer().PageSize(width, height);
  const int dpiX = Printer().PixelsPerInchX(), dpiY = Printer().PixelsPerInchY();
  PgHght = RoundEven(static_cast<double>(height) * Zoom / dpiY);
  PgWidth = RoundEven(static_cast<double>(width) * Zoom / dpiX);
  fPreviewFrom = width;
  if (ImgPreview) {
    // The bitmap reaches past the page; the image shows the page's width.
    ImgHeight = PgHght + RoundEven(PgHght * 0.2);
    ImgWidth = PgWidth;
    // With PgWidth 893 and PgHght 1263 the bitmap is 982 by 1516, while ImgWidth stays 893; saving
    // crops to ImgWidth.
    ImgPreview->SetSize(PgWidth + RoundEven(PgWidth / 10.0), ImgHeight);
    ImgPreview->BrushColor = clWhite;
    ImgPreview->PixelsPerInch = Zoom;
    ImgPreview->PenWidth = 1;
    ImgPreview->Rectangle(0, 0, ImgPreview->Width(), ImgPreview->Height());
  }
  FLeftMargin = 0;
  FTopMargin = 0;
  // The bottom margin is a position measured from the top, not a distance from the lower edge:
  // CheckSendTotal compares YPos with it directly.
  FBottomMargin = RoundEven(PgHght * static_cast<double>(PreviewBottomMargin));
  FRightMargin = PgWidth;
  PixelsPerInchHorizontal = Zoom;
  PixelsPerInchVertical = Zoom;
}

// These strings outlive a page, so they must go when drawing restarts at the first page. An empty
// THString also tells the row and cell tags that no table header is in force.
void TPrintReport::ClearSections() {
  HeaderString.clear();
  FooterString.clear();
  RepFooterString.clear();
  THString.clear();
}

// Draws the page that follows record Start - 1; that record itself is not drawn. Start 43 looks
// for index 42 and draws from the next record on. PreviewIdx must be set before the call, since it
// names the PNG.
void TPrintReport::ShowPreviewPage(int Start) {
  if (!ImgPreview) CreatePreviewForm();
  TBitmapCanvas& c = *ImgPreview;
  const TColor brush = c.BrushColor;
  c.BrushColor = clWhite;
  c.FillRect(0, 0, ImgWidth, ImgHeight);
  c.BrushColor = brush;
  c.PenColor = clBlack;
  // Makes the table code draw its text and rules instead of only measuring them.
  PrintToCanvas = true;
  HLineList->Clear();
  VLineList->Clear();
  XPos = FLeftMargin;
  YPos = FTopMargin;
  PagenoWritten = false;
  if (Start == 1) ClearSections();
  NewPg = true;
  fPageBare = true;
  const int page = PreviewIdx + 1;
  const int wanted = Start > 1 ? Start - 1 : 1;
  TPageReader r(PageFileName());
  std::string line;
  bool found = false;
  // If no record has the wanted index, no markup is drawn, but the footer step and the saving
  // below still run.
  while (r.Next(line))
    if (RecordIndex(line) == wanted) {
      found = true;
      break;
    }
  while (found && r.Next(line)) {
    const std::string markup = RecordMarkup(line);
    if (r.AtEnd()) {
      // The last record is drawn as the printer draws it, unless it is the
      // break the end of the document left.
      if (!HasText(UpperCase(markup), "NEWPAGE")) ProcessLine(markup);
      EndOfDocumentCheck();
      break;
    }
    // A page ends at a bare break or at a record with a page number change, which goes to
    // ChangePgno before the loop stops.
    if (Trim(markup) == "{/NEWPAGE}") break;
    if (HasText(UpperCase(markup), "/PAGENO=")) {
      ChangePgno(markup);
      break;
    }
    ProcessLine(markup);
  }
  if (!PagenoWritten) {
    if (PgFooter) PrintPageFooter();
    if (PrintPgno) PrintPageNoFooter();
  }
  r.Close();
  NewPg = false;
  c.SaveToPng(ToLocalPath(StartPath() + "PreviewPage" + std::to_string(page) + ".png"), ImgWidth, ImgHeight);
}

void TPrintReport::PreviewMessage(const char* Method, const char* Text) {
  if (dbm && dbm->gf) dbm->gf->Ui.Message("uPrintReport", Method, Text);
}

// The entry is a record index kept as text; the 1 added here is taken off again in
// ShowPreviewPage. An entry of 1 or more therefore never counts as Start 1, so moves to the first
// page clear the sections themselves.
void TPrintReport::ShowPreviewIndex(int Index) { ShowPreviewPage(StrToInt((*SrlPgNo)[Index]) + 1); }

void TPrintReport::BtnFirstClick() {
  const int n = SrlPgNo ? SrlPgNo->Count() : 0;
  if (n == 0) return;
  if (PreviewIdx == 0) return PreviewMessage("BtnFirstClick", " This is the First Page");
  PreviewIdx = 0;
  SetZoom(zoom);
  ClearSections();
  PgNo = 1;
  ShowPreviewIndex(0);
}

void TPrintReport::BtnPrevClick() {
  const int n = SrlPgNo ? SrlPgNo->Count() : 0;
  if (n == 0) return;
  if (PreviewIdx == 0) return PreviewMessage("BtnPrevClick", " This is the First Page");
  --PreviewIdx;
  Table = true;
  PgNo = PreviewIdx + 1;
  if (PreviewIdx == 0) {
    SetZoom(zoom);
    ClearSections();
  }
  ShowPreviewIndex(PreviewIdx);
}

void TPrintReport::BtnNextClick() {
  const int n = SrlPgNo ? SrlPgNo->Count() : 0;
  if (n == 0) return;
  if (PreviewIdx == n - 1) return PreviewMessage("BtnNextClick", " This is the Last Page");
  ++PreviewIdx;
  PgNo = PreviewIdx + 1;
  if (PreviewIdx == n - 1) {
    // Drawing the page may replace the table header, so the one in force before the move is put
    // back afterwards.
    const std::string saved = THString;
    ShowPreviewIndex(PreviewIdx);
    THString = saved;
    return;
  }
  ShowPreviewIndex(PreviewIdx);
}

void TPrintReport::BtnLastClick() {
  const int n = SrlPgNo ? SrlPgNo->Count() : 0;
  if (n == 0) return;
  if (PreviewIdx == n - 1) return PreviewMessage("BtnLastClick", " This is the Last Page");
  PreviewIdx = n - 1;
  PgNo = n;
  ShowPreviewIndex(PreviewIdx);
}

// The selector's text counts from 1 and PreviewIdx from 0: "3" gives PreviewIdx 2 and PgNo 3.
// Choosing the page already shown only gives a message.
void TPrintReport::CmbPgNoChange() {
  const int n = SrlPgNo ? SrlPgNo->Count() : 0;
  if (n == 0 || !CmbPgNo) return;
  const std::string text = Trim(CmbPgNo->Text());
  if (text.empty()) return;
  const int k = StrToInt(text);
  if (k - 1 == PreviewIdx) return PreviewMessage("CmbPgNoChange", " This is the Same Page");
  PreviewIdx = k - 1;
  PgNo = k;
  if (k == 1) {
    SetZoom(zoom);
    ClearSections();
    Table = true;
    ShowPreviewIndex(0);
  } else if (k == n) {
    const std::string saved = THString;
    ShowPreviewIndex(PreviewIdx);
    THString = saved;
  } else {
    Table = true;
    ShowPreviewIndex(PreviewIdx);
  }
}
