#pragma once
// The graphic print-markup engine: lines of the brace-slash markup
// ("{/BoldStart}", "{/FontStart FontName = Arial; FontSize = 8}") are laid
// out with the printer's fonts and resolution without drawing (the layout
// pass), every line and every page break is recorded in the page file
// "Preview.txt" of the start folder, and printing replays that file through
// the same interpreter with drawing on (the drawing pass).
//
// The nine operations the text-printer classes override are virtual, in the
// order those classes rely on; every other member is plain, so that a
// subclass's own fields of the same names hide these.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/canvas/Canvas.h"
#include "platform/rtl/Classes.h"
#include "platform/ui/Graphics.h"

class TDBManager;
class TBitmapCanvas;
class TComboBox;

// The records of the page being laid out that are not yet in the page file,
// each its line index, "¿" and a markup line. They are held as the file
// will hold them (Windows-1252, CR LF after each) in one buffer reused from
// page to page, so that a page reaches the file in one piece and no record
// is a string of its own.
class TPageRecords {
 public:
  TPageRecords() = default;
  TPageRecords(const TPageRecords&) = delete;
  TPageRecords& operator=(const TPageRecords&) = delete;

  int Count() const { return static_cast<int>(entries_.size()); }
  // Record i as the markup holds it (UTF-8); raises EStringListError when
  // there is no record i.
  std::string operator[](int i) const;
  // Adds the record index + "¿" + markup.
  void Add(int index, std::string_view markup);
  // Record i becomes index + "¿" + markup.
  void Set(int i, int index, std::string_view markup);
  void Delete(int i);
  void Clear();

  // Every record's bytes, in order, each with its line end.
  const char* Data() const { return buf_.get(); }
  size_t Size() const { return used_; }
  // Every record went in as it is (see TPageFile::ClosedAsIs).
  bool AsIs() const { return changed_ == 0; }

 private:
  struct TEntry {
    size_t Start = 0;  // in buf_
    size_t Size = 0;   // with the line end
    // The record as given when its bytes do not read back as it: its place
    // in originals_, else -1.
    int32_t Original = -1;
    bool AsIs = true;
  };
  // Writes the record's bytes at the end of buf_ and returns its entry.
  TEntry Append(int index, std::string_view markup);
  void Grow(size_t need);
  [[noreturn]] static void OutOfBounds(int i);

  std::unique_ptr<char[]> buf_;
  size_t cap_ = 0;
  size_t used_ = 0;
  std::vector<TEntry> entries_;
  std::vector<std::string> originals_;
  // Records that did not go in as they are.
  int changed_ = 0;
};

// One table column of the markup.
struct TColumnInfoRecord {
  int XPosition = 0;
  int YPosition = 0;
  std::unique_ptr<TFont> Font;
  int Width = 0;
  int Index = 0;
  std::string Alignment;
  bool Line = false;
};

// Inches as whole pixels at perInch: the product rounded to a Single and
// then cut, as the stored layouts were laid out (0.99999994 inch at 600 per
// inch is 599 pixels). A length no page holds (not finite, or beyond a
// hundred million pixels) raises EConvertError.
int InchesToPixels(float inches, int perInch);

// The inches of a margin tag's value: a finite number from 0 to the page's
// extent in inches. Anything else is refused with an error that names the
// tag ("{/LEFTMARGIN}") and the value as written.
float MarginTagInches(const std::string& tagName, const std::string& value, float pageInches);

// A whole-number parameter of a tag ("WIDTH" of "{/TCOL"): a text that is
// no integer raises the conversion error, one outside lo..hi an error that
// names the tag and the parameter.
int TagInteger(const std::string& tagName, const char* param, const std::string& value, int lo, int hi);
// The right or bottom edge moved in by a margin: a margin repeated however
// often stops it at the page's other edge.
int MovedIn(int edge, int by);

// What a page can hold: a font size in points either way, and the widths,
// rule thicknesses and table widths of the graphic markup in pixels and of
// the text printer in characters.
constexpr int kMaxFontSize = 1638;
constexpr int kMaxPixels = 100000;
constexpr int kMaxCharacters = 1000;

class TPrintReport {
 public:
  explicit TPrintReport(TDBManager* dbMan);
  virtual ~TPrintReport();
  TPrintReport(const TPrintReport&) = delete;
  TPrintReport& operator=(const TPrintReport&) = delete;

  // ---- the overridable operations, in this order
  virtual void StartPrint();
  virtual void PrintString(const std::string& Str);
  virtual bool CheckEOP();
  virtual void SetPreview(bool flag);
  virtual void ShowForm();
  virtual void SetLeftMargin(float Value);
  virtual void SetRightMargin(float Value);
  virtual void SetBottomMargin(float Value);
  virtual void SetTopMargin(float Value);

  // ---- properties
  int PageHeight() const { return FPageHeight; }
  void SetPageHeight(int v) { FPageHeight = v; }
  int PageWidth() const { return FPageWidth; }
  void SetPageWidth(int v) { FPageWidth = v; }
  float LeftMargin() const { return FLeftMarginInches; }
  float RightMargin() const { return FRightMarginInches; }
  float TopMargin() const { return FTopMarginInches; }
  float BottomMargin() const { return FBottomMarginInches; }
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool v) { FWordWrap = v; }
  TFont* Font() const { return FFont; }
  void SetFont(TFont* Value);
  bool Preview() const { return FPreview; }

  // ---- pages and page files
  void InitPrinter();
  void InitReportPageno();
  void SaveToFile(const std::string& SaveToFilePath);
  void PrintRange(int FromPage, int ToPage);
  // The page file is always "Preview.txt" of the start folder.
  void SetFPath(const std::string& Value);
  // ShowForm on a page file that is already closed.
  void PreviewRange();

  // ---- the interpreter
  void InitPage();
  void ProcessLine(const std::string& line);
  void ProcessTag(const std::string& tag);
  void PrintWord(const std::string& word);
  void TextAt(int x, int y, const std::string& text) { TextAt(x, y, text, Canvas().TextWidth(text)); }
  void NewLine();
  // The next line would not fit the page: NewLine would start another.
  bool NewLineEndsPage() const;
  void SkipLine();
  void NewPage();
  void StartPage();
  void UpdateFontHeight();
  void MeasureLineHeight(const std::string& line);
  void UpdateRowHeight();
  std::string GetParamValue(const std::string& params, const std::string& name);
  TFontStyles GetFontStyle(const std::string& params);
  int InchToPixelX(float inches);
  int InchToPixelY(float inches);
  float PixelToInchX(int pixels);
  float PixelToInchY(int pixels);
  // Inline: a table row draws one per column rule.
  void DrawLine(int x1, int y1, int x2, int y2, int width) {
    TCanvas& c = Canvas();
    c.PenWidth = width;
    c.MoveTo(x1, y1);
    if (PrintToCanvas) c.LineTo(x2, y2);
  }
  void DrawBox(int x1, int y1, int x2, int y2, int width);
  void PrintPageHeader();
  void PrintTableHeader();
  void DrawHeaderLines(bool drawBottom);
  void DrawRowLines(bool drawBottom);
  void CenterOnPage(const std::string& text);
  void RightOnPage(const std::string& text);
  // Inline, as TextAt: a table cell goes through one of them.
  void CenterInColumn(TColumnInfoRecord& col, const std::string& text) {
    const int w = Canvas().TextWidth(text);
    TextAt(col.XPosition + col.Width / 2 - w / 2, YPos, text, w);
  }
  void RightInColumn(TColumnInfoRecord& col, const std::string& text) {
    const int w = Canvas().TextWidth(text);
    TextAt(col.XPosition + col.Width - w - 5, YPos, text, w);
  }
  int TableLeft(int w);
  void CheckSendTotal();

  // ---- page-file and pass operations
  void ClearLists();
  void ChangePgno(const std::string& Str);
  void BeginDrawingPass();
  void PreparePageFile();
  void DropLastPageLine();
  void IndexPreviewPages();
  void PrintPageFooter();
  void PrintPageNoFooter();
  void PrintPageNoLine();
  void PrintReportFooter();
  void MeasureReportFooter();
  void EndOfDocumentCheck();
  void EndDrawingPass();
  void ReplayUpToTable();

  // The canvas measured and drawn on: the preview's image when FPreview is
  // set and there is one, else the printer's.
  TCanvas& Canvas() { return fLineCanvas ? *fLineCanvas : CanvasOutsideLine(); }

  // ---- geometry
  int FPageHeight = 0, FPageWidth = 0;
  float FLeftMarginInches = 0, FRightMarginInches = 0, FTopMarginInches = 0, FBottomMarginInches = 0;
  bool FWordWrap = true;
  int page_height = 0, page_width = 0;
  int PgHght = 0, PgWidth = 0;
  int PixelsPerInchHorizontal = 0, PixelsPerInchVertical = 0;
  int FLeftMargin = 0, FRightMargin = 0, FTopMargin = 0, FBottomMargin = 0;
  float FMinMarginLeftInches = 0, FMinMarginTopInches = 0, FMinMarginRightInches = 0, FMinMarginBottomInches = 0;
  int XPos = 0, YPos = 0;
  float PreviewBottomMargin = 1.0f;
  int zoom = 0;

  // ---- fonts and heights
  int FontHeight = 0, MaxFontHeight = 0, PrevFontHeight = 0, TRFontHeight = 0;
  int row_height = 0;
  TFont* FFont = nullptr;
  std::unique_ptr<TFont> OldFont;
  bool ChangeFont = false;

  // ---- rules, boxes and colour
  int LineWidth = 1;
  // Pending start points "x,y,width": the width given at the start tag
  // travels to the end tag.
  std::unique_ptr<TStringList> HLineList, VLineList, BoxList;
  TPoint HLine, Vline, Box;
  std::string PrevColor;

  // ---- sections and flags
  bool Header = false, PageFooter = false, ReportFooter = false, TableHeader = false, Table = false;
  std::string HeaderString, FooterString, RepFooterString, THString;
  bool PgFooter = false;
  bool RepFooter = true;
  int FooterHeight = 0, ReportFooterHeight = 0;
  bool NewPg = true;
  bool SendTotal = false;

  // ---- tables
  std::vector<std::unique_ptr<TColumnInfoRecord>> ColList;
  int ColIndex = 0, TableDataIndex = 0;
  TPoint TH;
  int LastTDYPos = 0;
  int TrailingSpace = 0;

  // ---- page list and passes
  bool PrintToCanvas = false;
  bool FPreview = false;
  // The records of the current page not yet in the page file.
  std::unique_ptr<TPageRecords> SrlPreview;
  class TPageFile;
  std::unique_ptr<TPageFile> PreviewFile;
  int LineIdx = 0;
  int PgNo = 0, IniFilePgno = 0;
  bool ToClose = true;
  bool PrintOnlypageNo = false, PageNoFix = false;
  TDBManager* dbm = nullptr;

  std::string Title;
  bool PrintPgno = false, PrintLogo = false, PrintFooterDetails = false, FitToPage = false;
  double To_Be_Ratioed_by = 0;
  int FromPageNo = 0, ToPageNo = 0;
  bool PrintFromFile = false;
  int StartingPageNo = 0;
  std::unique_ptr<TStringList> SrlPgNo;
  int PreviewIdx = 0;
  bool PagenoWritten = false, RepFooterWritten = false;
  bool suppressNewPage = false;
  // ---- the preview: no window is built (a service run has no screen); each
  // page shown is written as "PreviewPage" + its number + ".png" in the
  // start folder, and the handlers' messages go through the context's Ui.
  // ImgPreview is the page's bitmap; the image shows ImgWidth by ImgHeight
  // of it from the top-left corner.
  std::unique_ptr<TBitmapCanvas> ImgPreview;
  int ImgWidth = 0, ImgHeight = 0;
  // The page selector: items "1" to n.
  std::unique_ptr<TComboBox> CmbPgNo;
  std::unique_ptr<TFont> BtnFont, ImgFont;
  void CreatePreviewForm();
  void SetZoom(int Zoom);
  void ShowPreviewPage(int Start);
  void BtnFirstClick();
  void BtnPrevClick();
  void BtnNextClick();
  void BtnLastClick();
  void CmbPgNoChange();

 private:
  // The markup line PrintString is laying out, so that a page break inside
  // it splits its record at the breaking word.
  struct TLineSplit {
    const std::string* Text = nullptr;
    int Record = -1;     // its entry in SrlPreview
    int Index = 0;       // its line index
    size_t Mark = 0;     // where a break now would split the line
    bool Split = false;  // a page ended: the rest starts at Mark
  };
  TLineSplit* fLine = nullptr;
  // A margin tag is replayed from its own line: its setter records nothing.
  bool fMarginFromTag = false;
  // The report footer is being measured: nothing may end a page meanwhile.
  bool fMeasuring = false;
  // Stored headers and footers being walked: what they hold never starts a
  // page, or a footer ending the page would end it again without end.
  int fSectionWalk = 0;
  // No word of the page's own is on it yet (its header's are not its own):
  // a word that fits no line there and whose line no page holds is placed
  // on it, since each page it moved on to would be the same.
  bool fPageBare = true;
  // The printer canvas's font and brush when the layout began: a drawing
  // pass starts from them, not from what the layout left on the canvas.
  TFont fLayoutFont;
  TColor fLayoutBrush = clWhite;
  bool fLayoutBegun = false;
  // The drawing pass just ended a page at a "{/NEWPAGE" tag of a line: the
  // page-break records the layout wrote after that line are the same break.
  bool fTagBreak = false;
  // The opening record of a printed range: the replay of what comes before
  // the first table stops there at the latest.
  int fReplayLimit = 0;

  enum class TWalkEnd { AtLastChar, BeforeLastChar };
  // Replays stored markup (a header or footer): words and tags up to
  // closingTag, which is interpreted too when interpretClosing is set.
  void WalkStored(const std::string& stored, const std::string& closingTag, bool interpretClosing, TWalkEnd end);
  // Inline, as the helpers below: asked for at every cell.
  TColumnInfoRecord& Column(int index) {
    if (static_cast<unsigned>(index) >= ColList.size()) ColumnOutOfBounds(index);
    return *ColList[static_cast<size_t>(index)];
  }
  [[noreturn]] static void ColumnOutOfBounds(int index);
  // TextAt of a text already measured in the current font. Inline, as
  // the helpers below: every cell of a table goes through it.
  void TextAt(int x, int y, const std::string& text, int width) {
    if (x < 0) x = FLeftMargin;
    if (FPreview) {
      UpdateRowHeight();
      UpdateFontHeight();
    } else {
      // On the printer both heights are the font's cell: one look at it.
      const int cell = CellHeight(Canvas());
      RowHeightFromCell(cell);
      FontHeightFrom(cell);
    }
    if (PrintToCanvas && !text.empty()) Canvas().TextOut(x, y, text);
    XPos += width;
  }
  // UpdateFontHeight and, on the printer, UpdateRowHeight from a cell
  // height already looked up.
  void FontHeightFrom(int height) {
    FontHeight = height;
    MaxFontHeight = FontHeight;
    if (FontHeight > PrevFontHeight) PrevFontHeight = FontHeight;
  }
  void RowHeightFromCell(int cell) {
    // A printed row is as high as its font's cell, scaled by row_height in
    // eighteenths when that is set.
    int h = cell;
    if (row_height > 0) h = RowHeightScaled(h);
    if (h > TRFontHeight) TRFontHeight = h;
    if (row_height > TRFontHeight) TRFontHeight = row_height;
  }
  int RowHeightScaled(int cell) const;
  // What the layout asks of a whole line: one look at it instead of a
  // search per question.
  struct TLineMarks {
    bool EndOfFile = false;  // "{/ENDOFFILE}", any case
    bool NewPage = false;    // "{/NEWPAGE}", any case
    bool FontStart = false;  // "FONTSTART", any case
    bool PageNo = false;     // "/PAGENO=", any case
    bool Blank = true;       // nothing but characters of code 32 or less
    bool Font = false;       // "FONT", as written
    bool FontStyle = false;  // "FONTSTYLE", any case
  };
  // What a column tag of the table header says, as its text read it.
  struct TColumnTag {
    std::string Params;
    std::string FontName;
    bool HasSize = false, HasColour = false, HasWidth = false;
    int Size = 0, Width = 0;
    TColor Colour = 0;
    TFontStyles Style;
    std::string Align;
    bool Line = true;
    std::string Caption;
    // The caption's width as the layout measured it, and the canvas and
    // font it was measured in: the header is laid out again on every page,
    // and the same text measures the same in the same font. Forgotten when
    // a layout begins.
    const TCanvas* CaptionCanvas = nullptr;
    int CaptionPixelsPerInch = 0;
    TFont CaptionFont;
    int CaptionWidth = 0;
  };
  std::vector<TColumnTag> fColumnTags;
  TColumnTag& ColumnTagOf(std::string_view params);
  // The table tags.
  void TagTCol(std::string_view params);
  void TagTColEnd(std::string_view params);
  void TagTRStart();
  // marks: those of the line the cell stands in, when known.
  void TagTD(std::string_view params, const TLineMarks* marks);
  // The canvas font of a cell whose parameters may name a font or a style.
  // Out of line: most cells take their column's font as it is.
  [[gnu::noinline]] void CellFont(std::string_view params, const TColumnInfoRecord& col, TCanvas& c);
  // The same, of a cell whose value the caller found.
  void TagTD(std::string_view params, const TLineMarks* marks, std::string_view value);
  void TagTREnd(std::string_view params);
  void TagReportEnd();

  static TLineMarks MarksOf(std::string_view line);
  void ProcessLine(const std::string& line, const TLineMarks& marks);
  // ProcessTag on a tag inside a line, without a copy of it; marks are
  // the line's.
  void ProcessTagAt(std::string_view tag, const TLineMarks* marks = nullptr);
  // A table row's tag in the spelling the print jobs write, interpreted;
  // false for any other tag.
  bool RowTag(std::string_view tag, const TLineMarks* marks);
  // The tags but those of a table row, by their kind.
  void OtherTag(int tagKind, std::string_view params);
  // GetParamValue and GetFontStyle without copies.
  static std::string_view ParamView(std::string_view params, std::string_view name);
  static TFontStyles FontStyleOf(std::string_view params);
  // The text of the cell being drawn, kept so its buffer is reused; the
  // layout measures a cell's text where it stands and draws none.
  std::string fCellText;
  // The buffers of the upper-cased parameters of the tag and of the table
  // column handled last.
  std::string fUpperTag, fUpperCol;

  void LayoutLine(const std::string& line, const TLineMarks& marks);
  // LayoutLine of a plain table row, without its general walk; false, with
  // nothing done, for any other line.
  bool LayoutRow(const std::string& line, const TLineMarks& marks);
  // A distance of the printer in preview pixels while the target is the
  // preview; unchanged on the printer.
  int Scaled(int pixels) { return FPreview ? ScaledForPreview(pixels) : pixels; }
  int ScaledForPreview(int pixels);
  // The printer's page width SetZoom scaled from (0: not yet).
  int fPreviewFrom = 0;
  void ShowPreviewIndex(int Index);
  void ClearSections();
  void PreviewMessage(const char* Method, const char* Text);
  int CurrentFontHeight();
  std::string PageFileName() const;
  void WritePending();
  // Adds the record of markup at LineIdx to SrlPreview.
  void AddRecord(std::string_view markup) { SrlPreview->Add(LineIdx, markup); }
  // The canvas while PrintString lays out a line: nothing in a line
  // changes it, and looking it up again costs more than most tags.
  TCanvas* fLineCanvas = nullptr;
  TCanvas& CanvasOutsideLine();
  // The cell height of c's font (TextHeight); within a layout the font last
  // asked for on the canvas of the lines is remembered, since rows mostly
  // share one.
  int CellHeight(TCanvas& c) {
    if (fLineCanvas == &c && fHeightCanvas == &c && SameFont(c.Font, fHeightFont)) return fHeightValue;
    return CellHeightAsked(c);
  }
  int CellHeightAsked(TCanvas& c);
  const TCanvas* fHeightCanvas = nullptr;
  // Fonts compared field by field, the numbers all at once rather than one
  // branch each.
  static bool SameFont(const TFont& a, const TFont& b) {
    const bool numbers = (a.Size == b.Size) & (a.Style.Bits == b.Style.Bits) & (a.Color == b.Color) &
                         (a.Charset == b.Charset);
    return numbers && SameText(a.Name, b.Name);
  }
  static bool SameText(const std::string& a, const std::string& b) { return SameFontName(a, b); }
  TFont fHeightFont;
  int fHeightValue = 0;
  void ClosePageFile();
  // The saved copy's last line, and its close.
  void WriteSavedTrailer(TPageFile& out);
  void RecordMargin(const char* tag, float Value);
  std::string StartPath() const;
  void Log(const std::string& method, const std::string& message);
};
