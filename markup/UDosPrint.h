#pragma once
// The brace-slash print markup rendered for a dot-matrix text printer: every
// output line is built as characters, with ESC/P codes for bold, italic,
// underline and condensed print, tables in fixed-width character columns and
// pages made by counting lines. Finished lines go to the render file
// "DPRender.txt" of the start folder; StartPrintDosFile copies it into the
// printer file behind the printer's initialisation codes and prints that raw,
// and ShowForm previews the printer file page by page.
//
// The layout fields carry the names of TPrintReport's and hide them: written
// through a TPrintReport reference, only the nine virtual operations (among
// them the four margins and Preview) reach this class.

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/print/PrintSink.h"
#include "markup/UPrintReport.h"
#include "platform/rtl/Classes.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Graphics.h"

class TGeneralFunctions;

class TDosPrint : public TPrintReport {
 public:
  explicit TDosPrint(TDBManager* dbMan);
  ~TDosPrint() override;

  // ---- the overridden operations, in slot order
  void StartPrint() override;
  void PrintString(const std::string& Str) override;
  bool CheckEOP() override;
  void SetPreview(bool flag) override;
  void ShowForm() override;
  void SetLeftMargin(float Value) override;
  void SetRightMargin(float Value) override;
  void SetBottomMargin(float Value) override;
  void SetTopMargin(float Value) override;

  // ---- properties of this class
  int PageHeight() const { return FPageHeight; }
  void SetPageHeight(int v) { FPageHeight = v; }
  int PageWidth() const { return FPageWidth; }
  void SetPageWidth(int Value);
  float LeftMargin() const { return FLeftMarginInches; }
  float RightMargin() const { return FRightMarginInches; }
  float TopMargin() const { return FTopMarginInches; }
  float BottomMargin() const { return FBottomMarginInches; }
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool v) { FWordWrap = v; }
  const std::string& Font() const { return FFont; }
  void SetFont(const std::string& Value);
  int LinesPerPage() const { return FLpp; }
  void SetLinesPerPage(int Value);
  bool Preview() const { return FPreview; }

  // Ends the rendering with the closing line; the argument is not used.
  void SaveToFile(const std::string& FileSavePath);

  // ---- the printer file, printing and the preview
  // Refuses a DosPrintFile that is no plain file name before writing
  // anything, writes the printer file and prints it raw.
  void StartPrintDosFile();
  void WriteDosFile();
  void WriteBatchFile();
  // The batch file, then the printer file raw to the default queue; a queue
  // that refuses it is an error-log line.
  void EndPrintProcess();
  void PreviewRange();

  // ---- options
  bool CondensedMode = false;
  bool EnableGraphicChar = false;
  bool Tableheaderbold = true;
  bool PrintPgno = true;
  bool PrintLogo = true;
  char16_t VlineChar = u' ';
  std::string DosPrintFile = "DPFile.txt";
  std::string Title;
  std::string Orientation;
  int PgNo = 0;

  // ---- the steps
  void InitPage();
  void ProcessLine(const std::string& line);
  void ProcessTag(const std::string& tag);
  void PrintWord(const std::string& word);
  void NewLine();
  void NewPage();
  void StartPage();
  void PrintPageHeader();
  void PrintTableHeader();
  void PrintPageNo();
  void TopLine();
  void RowLine(bool draw);
  void BottomLine(bool draw);
  void LeftInColumn(int col, const std::string& text);
  void RightInColumn(int col, const std::string& text);
  void CenterInColumn(int col, const std::string& text);
  void RightOnPage(const std::string& text);
  void CenterOnPage(const std::string& text);
  void CheckSendTotal();
  int InchToPixelX(float x);
  int InchToPixelY(float x);
  void ClearLists();
  void ResetStartingPageNo();

  // The preview.
  void IndexPreviewPages();
  void CreatePreviewForm();
  void ShowPreviewPage(int k);
  std::string StripPrinterChars(const std::string& line);
  void PreviewFormClose();
  void BtnFirstClick();
  void BtnPrevClick();
  void BtnNextClick();
  void BtnLastClick();
  void BtnCloseClick();
  void CmbPgNoChange();

  // ---- page and line state
  int FPageHeight = 0;
  int FPageWidth = 80, PgWidth = 80;
  int PgHght = 66;
  int FBottomMargin = 66, FLeftMargin = 0, FRightMargin = 80, FTopMargin = 0;
  float FMinMarginLeftInches = 0, FMinMarginTopInches = 0, FMinMarginRightInches = 0, FMinMarginBottomInches = 0;
  float FLeftMarginInches = 0, FRightMarginInches = 0, FTopMarginInches = 0, FBottomMarginInches = 0;
  // Characters and lines per inch for the margin setters: 10 characters an
  // inch (17 in condensed mode, see InchToPixelX) and 6 lines.
  int PixelsPerInchHorizontal = 10, PixelsPerInchVertical = 6;
  int FLpp = 0;
  int LinesPrinted = 0;
  std::string PrintText;
  bool NewPg = true;
  bool PagenoWritten = false;
  bool FWordWrap = true;
  std::string FFont;
  bool FPreview = false;

  // ---- sections and tables
  bool Header = false;
  std::string HeaderString;
  bool TableHeader = false;
  std::string THString;
  bool Table = false;
  bool TColLine = true;
  std::vector<std::unique_ptr<TColumnInfoRecord>> ColList;
  int ColIndex = 0;
  int TableDataIndex = 0;
  bool TablelastRowPrinted = false;
  int TableCharWidth = 0, TableThickness = 0;
  std::string TableType;

  std::unique_ptr<TFont> OldFont;
  bool ChangeFont = false;

  // ---- the render file and the preview
  // The render file: StartPath + "DPRender.txt", created when the first
  // line is rendered.
  std::string FileSavePath;
  std::string PgSkipChar = "\x0c";
  std::unique_ptr<TStringList> SrlPgNo, SrlPrinterChars;
  int PreviewIdx = 0;
  std::unique_ptr<TForm> FrmPreview;
  TLabel* TopPanel = nullptr;
  TControl* ToolPanel = nullptr;
  TButton *BtnFirst = nullptr, *BtnPrev = nullptr, *BtnNext = nullptr, *BtnLast = nullptr, *BtnClose = nullptr;
  TLabel* LblGoToPage = nullptr;
  TComboBox* CmbPgNo = nullptr;
  TControl* ScrlPreview = nullptr;
  TLabel *LblTop = nullptr, *LblRight = nullptr, *LblLeft = nullptr, *LblBottom = nullptr;
  TRichEdit* PreviewRichEdit = nullptr;
  std::unique_ptr<TFont> BtnFont;

 protected:
  std::string StartPathText() const;
  TGeneralFunctions* Context() const;
  // The line prefix: condensed on, or the resets.
  std::string Prefix() const;
  // One finished line to the render file, in the code page, with CR LF.
  void WriteRender(const std::string& text);
  // The prefix and PrintText as one counted line; PrintText emptied.
  void WriteLine();
  // "a:b", "x\"y", "50%" and names with a folder are refused.
  void CheckPlainFileName() const;

 private:
  // The render file, opened for writing once.
  std::FILE* fRender = nullptr;
  bool fRenderOpened = false;
  void OpenRender();
  // A tag of the stored table or page header, replayed word by word up to
  // and including the tag that is exactly stopTag.
  void Replay(const std::string& s, const std::string& stopTag);
  TColumnInfoRecord& Column(int index);
  void TagTCol(const std::string& params, const std::string& upper);
  void TagTD(const std::string& params, const std::string& upper);
  void TagTREnd(const std::string& params);
  // Characters of PrintText that take a column: the control sequences of
  // this class take none.
  size_t Columns(const std::string& s) const;
  std::string Vline() const;
  std::string Chars(int place) const;
  void Message(const std::string& method, const std::string& text);
};

// The character with code n as the printer receives it: 0 to 255 are the
// bytes of the code page.
std::string CodeChar(int n);
// A text file of the start folder as lines (the code page or UTF-8), and
// lines saved in the code page with CR LF.
TStringList LoadTextLines(const std::string& path);
void SaveTextLines(const std::string& path, const TStringList& lines);

