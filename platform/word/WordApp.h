#pragma once
// The members of the word processor's object model that the document
// producers call, over DOCX packages read into memory: documents, ranges
// with character offsets, wildcard search, tables, rows and cells, a
// fragment buffer in place of the system clipboard, and a deterministic
// layout estimate where a page or line count is asked.
//
// Offsets count characters (code points) as the word processor does: a
// paragraph mark is one ("\r"), the end of a cell and the end of a row are
// two each ("\r\a"), a tab, a line or page break and a picture one each.
// Ranges are live: an edit anywhere moves the ranges behind it. Failures
// raise Exception, which the producers' guards catch.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TWordApp;
class TWordDoc;
class TWordTableRef;
struct TWordDocImpl;
struct TWordRangeState;

// Collapse directions, statistics, information and break kinds used.
enum : int {
  wdCollapseEnd = 0,
  wdCollapseStart = 1,
  wdStatisticLines = 1,
  wdStatisticPages = 2,
  wdActiveEndPageNumber = 3,
  wdStartOfRangeRowNumber = 13,
  wdStartOfRangeColumnNumber = 16,
  wdLineBreak = 6,
  wdPageBreak = 7,
  wdAlignParagraphLeft = 0,
  wdAlignParagraphCenter = 1,
  wdAlignParagraphRight = 2,
  wdRowHeightExactly = 2,
  wdAllowOnlyFormFields = 2,
  wdDialogFilePrint = 88,
};

class TWordRange;

class TWordFind {
 public:
  explicit TWordFind(std::shared_ptr<TWordRangeState> s) : s_(std::move(s)) {}
  // The word processor's eleven arguments. Only a forward search without
  // wrap or replacement is supported; wildcards know "*" (shortest run of
  // any characters), "?", "<" and ">" (start and end of a word). A match
  // moves the range onto it.
  bool Execute(const std::string& FindText, bool MatchCase, bool MatchWholeWord, bool MatchWildcards,
               bool MatchSoundsLike, bool MatchAllWordForms, bool Forward, int Wrap, bool Format,
               const std::string& ReplaceWith, int Replace);

 private:
  std::shared_ptr<TWordRangeState> s_;
};

class TWordTables {
 public:
  TWordTables(TWordDocImpl* d, std::vector<void*> t) : d_(d), t_(std::move(t)) {}
  int Count() const { return static_cast<int>(t_.size()); }
  // 1-based; raises "The requested member of the collection does not exist".
  TWordTableRef Item(int i) const;

 private:
  TWordDocImpl* d_;
  std::vector<void*> t_;
};

class TWordParagraphs;

class TWordRange {
 public:
  TWordRange() = default;
  explicit TWordRange(std::shared_ptr<TWordRangeState> s) : s_(std::move(s)) {}
  bool Assigned() const { return s_ != nullptr; }

  int Start() const;
  int End() const;
  void SetStart(int v);
  void SetEnd(int v);
  std::string Text() const;
  // Replaces the range's text; the range then covers the new text. Text
  // inserted in place of characters takes the first replaced character's
  // formatting. "\r" (or "\r\n", "\n") ends a paragraph, "\t" is a tab, "\v"
  // a line break, "\f" a page break.
  void SetText(const std::string& text);
  void Collapse(int Direction = wdCollapseStart);
  TWordFind Find() const { return TWordFind(s_); }
  TWordTables Tables() const;
  TWordParagraphs Paragraphs() const;
  void Copy() const;
  void Cut();
  // The buffer's blocks with their styles, numbering and pictures; the
  // range grows over the pasted content.
  void Paste();
  // A page break (7) or a line break (6) in place of the range.
  void InsertBreak(int Type);
  void InsertBefore(const std::string& text);
  // After the range; on a whole cell, at the end of the cell's text.
  void InsertAfter(const std::string& text);
  // Range.Bold, Range.ParagraphFormat.Alignment (0 left, 1 centred, 2
  // right) of every paragraph the range touches, and Cell.Width in points
  // of the cells the range lies in (their grid columns follow).
  void SetBold(bool Bold);
  void SetAlignment(int Alignment);
  void SetCellWidth(double Points);
  int ComputeStatistics(int Statistic) const;
  // wdActiveEndPageNumber: the page of the range's end; the row and column
  // numbers of the cell the range starts in (-1 outside a table).
  int Information(int Type) const;
  void Select();
  void Delete();

 private:
  friend class TWordFind;
  friend class TWordDoc;
  friend struct TWordDocImpl;
  std::shared_ptr<TWordRangeState> s_;
};

class TWordParagraphs {
 public:
  TWordParagraphs(TWordDocImpl* d, std::vector<void*> p) : d_(d), p_(std::move(p)) {}
  int Count() const { return static_cast<int>(p_.size()); }
  TWordRange Item(int i) const;  // the paragraph's range, 1-based

 private:
  TWordDocImpl* d_;
  std::vector<void*> p_;
};

class TWordRowRef {
 public:
  TWordRowRef(TWordDocImpl* d, void* n) : d_(d), n_(n) {}
  TWordRange Range() const;
  // The row's cell of that number: the table's Cell of this row, without
  // finding the row again.
  TWordRange Cell(int Column) const;
  void Delete();
  int HeightRule() const;  // 0 auto, 1 at least, 2 exactly

 private:
  friend class TWordRowsRef;
  TWordDocImpl* d_;
  void* n_;
};

class TWordRowsRef {
 public:
  TWordRowsRef(TWordDocImpl* d, void* t) : d_(d), t_(t) {}
  int Count() const;
  TWordRowRef Item(int i) const;
  // A new empty row before the given one, with its properties.
  TWordRowRef Add(const TWordRowRef& BeforeRow);

 private:
  TWordDocImpl* d_;
  void* t_;
};

class TWordTableRef {
 public:
  TWordTableRef(TWordDocImpl* d, void* t) : d_(d), t_(t) {}
  TWordRowsRef Rows() const { return TWordRowsRef(d_, t_); }
  int ColumnsCount() const;
  // 1-based row and column; raises "The requested member of the collection
  // does not exist" outside the table.
  TWordRange Cell(int Row, int Column) const;
  TWordRange Range() const;
  void Delete();

 private:
  TWordDocImpl* d_;
  void* t_;
};

class TWordDoc {
 public:
  explicit TWordDoc(std::shared_ptr<TWordDocImpl> d) : d_(std::move(d)) {}
  TWordRange Range() const;
  TWordRange Range(int Start, int End) const;
  TWordRange Content() const { return Range(); }
  TWordTables Tables() const { return Range().Tables(); }
  // Tables.Add: a table of empty cells where the range starts, the text
  // before it left in a paragraph of its own.
  TWordTableRef TablesAdd(const TWordRange& Range, int NumRows, int NumColumns);
  // The layout estimate's page count (ActiveWindow.ActivePane.Pages.Count).
  int PagesCount() const;
  // Writes a DOCX package under the name given, extension included.
  void SaveAs(const std::string& FileName);
  // Forms-only protection (2); no password.
  void Protect(int Type, bool NoReset = false, const std::string& Password = "");
  // Saves under the file it was opened from or last saved as.
  void Save();
  // Printed in the foreground, whatever Background asks: the document is
  // written as a DOCX in StartFolder + "Office/print/", converted to PDF by
  // the office suite and handed to the default print queue; both files go
  // once the spooler has the job. Only the whole document (Range 0) and no
  // append. Raises 'Printing the Word document failed: ' + the reason.
  void PrintOut(bool Background, bool Append, int Range);
  void Close();
  // The main document part as it stands (for tests and the bench).
  std::string DocumentXml() const;

 private:
  friend class TWordApp;
  std::shared_ptr<TWordDocImpl> d_;
};

class TWordApp {
 public:
  TWordApp();
  ~TWordApp();
  TWordApp(const TWordApp&) = delete;
  TWordApp& operator=(const TWordApp&) = delete;

  bool Visible = false;
  // Where ".doc" templates are converted: StartFolder + "Office/docx", with
  // the converter's profile in StartFolder + "Office/profile".
  std::string StartFolder;
  // The limit a conversion may take; new applications start with the
  // process-wide default.
  static inline std::chrono::milliseconds DefaultConvertTimeout = std::chrono::seconds(60);
  std::chrono::milliseconds ConvertTimeout = DefaultConvertTimeout;

  // Opens a ".docx" as it is, a ".doc" through its converted copy. Raises
  // 'The Word template "FILE" is not a Word document', 'The Word template
  // "FILE" could not be converted: ' + the converter's message, or 'The Word
  // document "FILE" is damaged or too large' for a package whose parts do
  // not read as their headers state or unpack past 64 MiB a part, 256 MiB
  // in all or 10,000 parts (FILE is the name given, also for a ".doc").
  TWordDoc DocumentsOpen(const std::string& FileName, bool ConfirmConversions = false,
                         bool ReadOnly = false);
  TWordDoc DocumentsAdd();
  int DocumentsCount() const;
  TWordDoc ActiveDocument() const;
  // The range last selected (Selection.Information).
  TWordRange Selection() const;
  // The print dialog (88) has nobody to answer it: the active document is
  // printed as PrintOut prints it.
  void DialogShow(int Dialog);
  // Printing is done in the foreground, so nothing is left printing (0)
  // unless PrintingStatus, the spooler's view a host may give, says so.
  std::function<int()> PrintingStatus;
  int BackgroundPrintingStatus() const { return PrintingStatus ? PrintingStatus() : 0; }
  // Told of every Quit, with its argument.
  std::function<void(int)> OnQuit;
  void Quit(int SaveChanges);
  void ClearClipboard();

  // The fragment buffer: blocks copied from a document, with the package
  // they came from (for styles, numbering and pictures).
  struct TFragment;
  std::shared_ptr<TFragment> Clipboard;
  TWordRange SelectionRange;

 private:
  friend struct TWordDocImpl;
  friend class TWordDoc;
  std::vector<std::shared_ptr<TWordDocImpl>> docs_;
  // The last document closed unchanged since it was saved.
  std::shared_ptr<TWordDocImpl> closed_;
};

// The conversion of a ".doc" file to DOCX: once per source, the copy kept in
// StartFolder + "Office/docx/"; a copy newer than its source is used as it
// is. Returns the path of the copy.
std::string ConvertDocToDocx(const std::string& StartFolder, const std::string& FileName,
                             std::chrono::milliseconds Timeout);

