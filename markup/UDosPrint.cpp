// Rendering of TDosPrint: lines, tags, tables and pages as characters.

#include "markup/UDosPrint.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "markup/UMarkupLiteral.h"
#include "platform/print/Printer.h"
#include "platform/rtl/Encoding.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Columns skips these codes by their length, two bytes after an escape or three when a minus sign
// follows, so a code added here with another length has to be taught to it as well. Otherwise word
// wrap would count its bytes as printed characters.
constexpr const char* kReset = "\x1b\x46\x1b\x48\x14\x12";
constexpr const char* kCondensed = "\x0f";
constexpr const char* kBoldOn = "\x1b\x45";
constexpr const char* kBoldOff = "\x1b\x46";
constexpr const char* kItalicOn = "\x1b\x34";
constexpr const char* kItalicOff = "\x1b\x35";
constexpr const char* kUnderlineOn = "\x1b\x2d\x31";
constexpr const char* kUnderlineOff = "\x1b\x2d\x30";
constexpr const char* kFormFeed = "\x0c";

// The places of the table-line characters.
enum TPlace { kTopLeft, kTopJoin, kTopRight, kRowLeft, kRowJoin, kRowRight, kBottomLeft, kBottomJoin, kBottomRight,
              kHorizontal };
// Box-drawing characters of the PC character set, held as the characters of
// the same numbers so the code page writes them as those single bytes.
constexpr char32_t kGraphic[] = {0xDA, 0xC2, 0xBF, 0xC3, 0xC5, 0xB4, 0xC0, 0xC1, 0xD9, 0xC4};
// Indexed by TPlace like kGraphic, so the enum and both arrays must keep the same order.
constexpr char kPlain[] = {'|', '|', '|', '|', '|', '|', '|', '-', '|', '-'};

bool Has(const std::string& s, const char* what) { return s.find(what) != std::string::npos; }

// The value of name in params, where the name is looked up in searchIn (the
// parameters as written or an upper-cased copy, so positions agree) and the
// value read from params: after the "=" up to ";" or "}".
bool ParamAt(const std::string& params, const std::string& searchIn, const char* name, std::string& value) {
  // A missing name returns false and leaves value as it was. A name without "=" or without a
  // closing ";" or "}" returns true with value empty. For "WIDTH=10;ALIGN=LEFT}" and the name
  // WIDTH, the text between "=" and the first ";" gives "10".
  const size_t at = searchIn.find(name);
  if (at == std::string::npos) return false;
  const size_t eq = params.find('=', at + std::strlen(name));
  value.clear();
  if (eq == std::string::npos) return true;
  size_t stop = params.find(';', eq + 1);
  if (stop == std::string::npos) stop = params.find('}', eq + 1);
  if (stop == std::string::npos) return true;
  value = Trim(params.substr(eq + 1, stop - eq - 1));
  return true;
}

// An absent parameter and an empty one both come back as an empty string; callers that must tell
// them apart use ParamAt.
std::string Param(const std::string& params, const std::string& searchIn, const char* name) {
  std::string v;
  ParamAt(params, searchIn, name, v);
  return v;
}

// Zero and negative counts give no blanks, so the padding sums below need no check when a text is
// wider than its place.
std::string Blanks(int n) { return n > 0 ? std::string(static_cast<size_t>(n), ' ') : std::string(); }

int Len(const std::string& s) { return static_cast<int>(Utf8Length(s)); }

// The tag starting at from: up to the next "}" inclusive, or to the end.
size_t TagEnd(const std::string& s, size_t from) {
  // An unclosed tag runs to the end of the string. The result is one past the tag, which is why
  // the scanning loops set i to end - 1 and let their own ++i step over it.
  const size_t close = s.find('}', from);
  return close == std::string::npos ? s.size() : close + 1;
}

}  // namespace

std::string CodeChar(int n) {
  // Codes 0 to 255 are bytes of the code page, not Unicode numbers, and go through the conversion.
  // A higher n is taken as a code point, and a negative one becomes "?".
  if (n >= 0 && n <= 255) return Cp1252ToUtf8(std::string(1, static_cast<char>(n)));
  std::string out;
  AppendUtf8(out, static_cast<char32_t>(n < 0 ? '?' : n));
  return out;
}

TStringList LoadTextLines(const std::string& path) {
  TStringList l;
  l.SetText(TextFileToUtf8(ReadFileToString(path)));
  return l;
}

void SaveTextLines(const std::string& path, const TStringList& lines) {
  WriteStringToFile(path, Utf8ToCp1252(lines.Text()));
}

// ---- construction ---------------------------------------------------------------------

TDosPrint::TDosPrint(TDBManager* dbMan)
    : TPrintReport(dbMan),
      OldFont(std::make_unique<TFont>()),
      SrlPgNo(std::make_unique<TStringList>()),
      SrlPrinterChars(std::make_unique<TStringList>()) {
  // InitPage derives the right margin from FPageWidth, which already holds its default of 80 here.
  // Without a database manager the start path is empty and the render file name is relative.
  InitPage();
  FileSavePath = StartPathText() + "DPRender.txt";
}

TDosPrint::~TDosPrint() {
  // Writing the INI file can fail, and an exception leaving a destructor would end the program.
  // The error is logged instead, and a failure of the logging itself is swallowed for the same
  // reason.
  try {
    ResetStartingPageNo();
  } catch (const std::exception& e) {
    if (TGeneralFunctions* gf = Context()) {
      try {
        gf->LogError("uDosPrint", "ResetStartingPageNo", e.what());
      } catch (...) {
      }
    }
  }
  // Still open here only when neither StartPrint nor SaveToFile reached ClearLists, which sets the
  // pointer to null.
  if (fRender) std::fclose(fRender);
}

TGeneralFunctions* TDosPrint::Context() const { return dbm ? dbm->gf : nullptr; }

std::string TDosPrint::StartPathText() const {
  TGeneralFunctions* gf = Context();
  return gf ? gf->StartPath : std::string();
}

void TDosPrint::Message(const std::string& method, const std::string& text) {
  if (TGeneralFunctions* gf = Context()) gf->Ui.Message("uDosPrint", method, text);
}

void TDosPrint::InitPage() {
  PgHght = 66;
  PgWidth = FPageWidth;
  FMinMarginLeftInches = FMinMarginTopInches = FMinMarginRightInches = FMinMarginBottomInches = 0;
  FLeftMargin = 0;
  // The margins are kept as character columns and line counts, so a right margin equal to PgWidth
  // leaves the full width for text.
  FRightMargin = PgWidth;
  FBottomMargin = 66;
  FTopMargin = 0;
}

void TDosPrint::ResetStartingPageNo() {
  if (!Context()) return;
  TIniFile(StartPathText() + "GELMAR5RM.INI").WriteString("gelmar5rm", "startingpageno", "0");
}

// ---- properties -----------------------------------------------------------------------

void TDosPrint::SetPageWidth(int Value) {
  // The right margin is not recomputed here; it follows the new width when InitPage runs again.
  FPageWidth = Value;
  PgWidth = Value;
}

void TDosPrint::SetFont(const std::string& Value) {
  FFont = Value;
  Printer().Canvas().Font.Name = Value;
}

void TDosPrint::SetLinesPerPage(int Value) {
  // 62 is taken as it stands: the forms laid out for it print 62 lines.
  FLpp = Value <= 0 || Value == 62 ? 62 : Value - 5;
}

void TDosPrint::SetPreview(bool) {}

int TDosPrint::InchToPixelX(float x) {
  // The result is a number of characters, not pixels. CondensedMode is read at the time of the
  // call, so it has to be set before the margins: a margin already converted stays as it is when
  // the mode changes.
  return InchesToPixels(x, CondensedMode ? 17 : PixelsPerInchHorizontal);
}

int TDosPrint::InchToPixelY(float x) {
  return InchesToPixels(x, PixelsPerInchVertical);
}

void TDosPrint::SetLeftMargin(float Value) {
  // 0.15 inch is taken off the request, and the result may not fall below the minimum. With the
  // minimum at 0, a request of 0.5 converts 0.35 inch, while 0.1 would give a negative distance
  // and converts 0 instead.
  const float a = Value - 0.15f;
  FLeftMargin = a > FMinMarginLeftInches ? InchToPixelX(a) : InchToPixelX(FMinMarginLeftInches);
}

// MovedIn starts from the current right margin, so a second call works on the result of the first.
// InitPage puts the margin back to the page width.
void TDosPrint::SetRightMargin(float Value) { FRightMargin = MovedIn(FRightMargin, InchToPixelX(Value)); }

void TDosPrint::SetTopMargin(float Value) {
  const float a = Value - 0.3f;
  FTopMargin = a > FMinMarginTopInches ? InchToPixelY(a) : InchToPixelY(FMinMarginTopInches);
}

// Starts from the current value, like the right margin. The result is the line count that NewLine
// compares with LinesPrinted before it breaks the page.
void TDosPrint::SetBottomMargin(float Value) { FBottomMargin = MovedIn(FBottomMargin, InchToPixelY(Value)); }

// ---- writing lines --------------------------------------------------------------------

std::string TDosPrint::Prefix() const { return CondensedMode ? kCondensed : kReset; }

void TDosPrint::OpenRender() {
  if (fRenderOpened) return;
  // Set before the attempt, so the file is opened at most once per object. After a failed open or
  // after ClearLists, later calls return at once and the next write raises error 103, rather than
  // truncating a finished file.
  fRenderOpened = true;
  fRender = std::fopen(ToLocalPath(FileSavePath).c_str(), "wb");
  if (!fRender) RaiseInOutError(errno);
}

void TDosPrint::WriteRender(const std::string& text) {
  // Pascal's "File not open": the render file was closed by the end of the
  // rendering, or could not be made.
  if (!fRender) throw EInOutError("I/O error 103", 103);
  // The line end is written out as CR LF because the file is opened in binary mode, which leaves
  // line ends untranslated.
  const std::string bytes = Utf8ToCp1252(text) + "\r\n";
  if (std::fwrite(bytes.data(), 1, bytes.size(), fRender) != bytes.size()) RaiseInOutError(errno);
}

void TDosPrint::WriteLine() {
  // The prefix is repeated on each line, so the print mode does not depend on what the previous
  // line left switched on. Lines that bypass this method and go straight to WriteRender are not in
  // LinesPrinted unless the caller counts them.
  WriteRender(Prefix() + PrintText);
  ++LinesPrinted;
  PrintText.clear();
}

size_t TDosPrint::Columns(const std::string& s) const {
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == 0x1b) {
      // The underline codes have a third byte after the minus sign; the other escape codes used
      // here are two bytes long. A sequence cut off at the end of the string moves i past the
      // size, which ends the loop.
      i += i + 1 < s.size() && s[i + 1] == '-' ? 3 : 2;
      continue;
    }
    if (c == 0x0f || c == 0x14 || c == 0x12 || c == 0x0c) {
      ++i;
      continue;
    }
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so "é" takes one column
    // although it is two bytes.
    if ((c & 0xC0) != 0x80) ++n;
    ++i;
  }
  return n;
}

// ---- lines and words ------------------------------------------------------------------

void TDosPrint::PrintString(const std::string& Str) {
  // The file is created here even if the line is merely collected into a header and nothing is
  // written yet.
  OpenRender();
  ProcessLine(Str);
}

void TDosPrint::ProcessLine(const std::string& line) {
  // NewPage just sets NewPg, so the header of a new page is printed when the next line arrives. A
  // report that ends at a page break therefore gets no page holding nothing but a header.
  if (NewPg && !HeaderString.empty()) StartPage();
  std::string word, literal;
  // The empty case keeps size() - 1 from wrapping around. An empty line never enters the loop and
  // prints nothing, not even a line end.
  const size_t last = line.empty() ? 0 : line.size() - 1;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // Between the start and end tags of a page or table header the text is stored, not printed, so
    // that it can be replayed on each page. The mode is tested for each character because a tag
    // within the line can switch it.
    if (Header || TableHeader) {
      std::string& into = Header ? HeaderString : THString;
      const char* endName = Header ? "PHEND" : "THEND";
      const bool header = Header;
      if (c == '{') {
        const size_t end = TagEnd(line, i);
        const std::string tag = line.substr(i, end - i);
        // The end tag is carried out at once to leave the collecting mode, and is also stored,
        // because Replay needs it as its stop mark. The comparison is case-sensitive: "{/phend}"
        // would be stored without ending the header.
        if (Has(tag, endName)) ProcessTag(tag);
        into += tag;
        // A literal character ends its line as the character would.
        if (end - 1 == last && header && markupliteral::Read(tag, literal)) into += "{/NewLine}";
        i = end - 1;
      } else if (i == last && header) {
        into += c;
        // Replay sees one long string with no line ends, so the end of a header line is stored as
        // a tag. Table header text gets none; its line breaks come from the column tags.
        into += "{/NewLine}";
      } else {
        into += c;
      }
      continue;
    }
    if (c == '{') {
      const size_t end = TagEnd(line, i);
      // Literals are tested before other tags because they belong to the word around them. Treated
      // as a tag, a literal would split the word and allow a wrap in the middle of it.
      if (markupliteral::Read(std::string_view(line).substr(i, end - i), literal)) {
        // A character of a record value, part of its word.
        word += literal;
        if (end - 1 == last) {
          PrintWord(word);
          word.clear();
          NewLine();
        }
        i = end - 1;
        continue;
      }
      // The word before the tag has to go out first, or the codes the tag adds would land in front
      // of it. A line that ends with such a tag gets no line end of its own.
      PrintWord(word);
      word.clear();
      ProcessTag(line.substr(i, end - i));
      i = end - 1;
    } else if (i == last) {
      word += c;
      PrintWord(word);
      word.clear();
      NewLine();
    } else if (c == ' ') {
      // The blank stays with the word it follows, so it counts in the width that PrintWord checks.
      word += c;
      PrintWord(word);
      word.clear();
    } else {
      word += c;
    }
  }
}

void TDosPrint::PrintWord(const std::string& word) {
  if (word.empty()) return;
  if (FWordWrap) {
    const size_t cols = Columns(PrintText);
    // With margins 0 and 80, 75 columns plus a word of 7 make 82, so the line is written first; 74
    // plus 6 fits exactly. A word wider than the line is not split: it goes out whole when no
    // column is filled yet. The wrap does not test for the page end; NewLine does that.
    if (cols > 0 && static_cast<int>(cols) + Len(word) > FRightMargin - FLeftMargin) WriteLine();
  }
  PrintText += word;
}

void TDosPrint::NewLine() {
  WriteLine();
  if (LinesPrinted > FBottomMargin) {
    NewPage();
    LinesPrinted = 0;
  }
}

// ---- tags -----------------------------------------------------------------------------

void TDosPrint::ProcessTag(const std::string& tag) {
  // "{/TCOL WIDTH=10}" splits into the name "{/TCOL" and the parameters "WIDTH=10}", while
  // "{/NewLine}" has no blank and leaves "}" as its parameters. Names are compared in upper case,
  // and an unknown name does nothing.
  const size_t blank = tag.find(' ');
  size_t nameEnd = blank;
  if (blank == std::string::npos) nameEnd = tag.find('}');
  const std::string name = UpperCase(Trim(tag.substr(0, nameEnd)));
  std::string params;
  if (nameEnd != std::string::npos) params = tag.substr(blank == std::string::npos ? nameEnd : blank + 1);
  const std::string upper = UpperCase(params);

  if (name == "{/COLOURSTART") {
    StringToColor(Trim(upper.substr(0, upper.find('}'))));
  } else if (name == "{/FONTSTART" || name == "{/FONTEND" || name == "{/HLINEEND" || name == "{/VLINEEND" ||
             name == "{/SKIPLINE") {
  } else if (name == "{/HLINESTART" || name == "{/VLINESTART") {
    std::string v;
    if (ParamAt(params, upper, "THICKNESS", v)) StrToInt(v);
  } else if (name == "{/PHSTART") {
    Header = true;
  } else if (name == "{/PHEND") {
    Header = false;
  } else if (name == "{/NEWLINE") {
    NewLine();
  } else if (name == "{/BOLDSTART") {
    PrintText += kBoldOn;
  } else if (name == "{/BOLDEND") {
    PrintText += kReset;
    // The reset ends condensed print too: the rest of the line was laid
    // out condensed.
    if (CondensedMode) PrintText += kCondensed;
  } else if (name == "{/ITALICSTART") {
    PrintText += kItalicOn;
  } else if (name == "{/ITALICEND") {
    PrintText += kItalicOff;
  } else if (name == "{/UNDERLINESTART") {
    PrintText += kUnderlineOn;
  } else if (name == "{/UNDERLINEEND") {
    PrintText += kUnderlineOff;
  } else if (name == "{/NEWPAGE") {
    NewPage();
  } else if (name == "{/ALIGN") {
    // The alignment is the value after the first "=", whatever the name before it, so it has to
    // come ahead of VALUE in the tag. Other words than LEFT, RIGHT and CENTER print nothing.
    const size_t eq = params.find('=');
    std::string align;
    if (eq != std::string::npos) {
      size_t stop = params.find(';', eq + 1);
      if (stop == std::string::npos) stop = params.find('}', eq + 1);
      align = UpperCase(Trim(params.substr(eq + 1, stop == std::string::npos ? std::string::npos : stop - eq - 1)));
    }
    const std::string text = Param(params, upper, "VALUE");
    if (align == "LEFT")
      PrintText += text;
    else if (align == "RIGHT")
      RightOnPage(text);
    else if (align == "CENTER")
      CenterOnPage(text);
  } else if (name == "{/THSTART") {
    TableHeader = true;
    ColIndex = 0;
    std::string v;
    if (ParamAt(params, upper, "TABLEWIDTH", v)) TableCharWidth = TagInteger(name, "TABLEWIDTH", v, 0, kMaxCharacters);
  } else if (name == "{/THEND") {
    TableHeader = false;
  } else if (name == "{/TCOLEND") {
    // Writes the row of captions. The bold that the column tags switched on is then ended at the
    // start of the next line, ahead of the rule.
    WriteLine();
    PrintText += kBoldOff;
    if (Param(params, upper, "LINE") == "TRUE") {
      RowLine(true);
      WriteLine();
    }
  } else if (name == "{/TCOL") {
    TagTCol(params, upper);
  } else if (name == "{/TRSTART") {
    PrintText += Prefix();
    if (!THString.empty()) TableDataIndex = 0;
  } else if (name == "{/REPORTEND") {
    if (!THString.empty()) {
      PrintText += Vline();
      WriteLine();
      if (!TablelastRowPrinted) BottomLine(true);
      WriteLine();
    }
  } else if (name == "{/TREND") {
    TagTREnd(params);
  } else if (name == "{/TABLESTART") {
    Table = true;
    if (!THString.empty()) {
      // Needs a table header collected earlier; without one the tag only sets Table. Replaying it
      // fills ColList, on which the cells that follow depend.
      PrintTableHeader();
      std::string v;
      if (ParamAt(params, upper, "BORDER", v)) TableThickness = StrToInt(v);
      TableType = Param(upper, upper, "TYPE");
    }
  } else if (name == "{/TABLEEND") {
    Table = false;
  } else if (name == "{/LEFTMARGIN" || name == "{/RIGHTMARGIN" || name == "{/TOPMARGIN" ||
             name == "{/BOTTOMMARGIN") {
    // The page is PgWidth characters wide and PgHght lines long.
    const bool across = name == "{/LEFTMARGIN" || name == "{/RIGHTMARGIN";
    // The page size in inches goes along with the requested margin. With the defaults, 80
    // characters at 10 an inch make 8 inches and 66 lines at 6 an inch make 11; in condensed mode
    // 80 characters make about 4.7 inches.
    const float page = across ? static_cast<float>(PgWidth) / (CondensedMode ? 17 : PixelsPerInchHorizontal)
                              : static_cast<float>(PgHght) / PixelsPerInchVertical;
    const float v = MarginTagInches(name, Param(params, upper, "VALUE"), page);
    if (name == "{/LEFTMARGIN")
      SetLeftMargin(v);
    else if (name == "{/RIGHTMARGIN")
      SetRightMargin(v);
    else if (name == "{/TOPMARGIN")
      SetTopMargin(v);
    else
      SetBottomMargin(v);
  } else if (name == "{/TD") {
    TagTD(params, upper);
  }
}

// ---- aligned text ---------------------------------------------------------------------

void TDosPrint::RightOnPage(const std::string& text) {
  // Pads so that the text ends at column FLeftMargin + PgWidth, provided PrintText is still empty.
  // With no left margin and a width of 80, a text of 10 gets 70 blanks.
  PrintText += Blanks(FLeftMargin + PgWidth - Len(text));
  PrintText += text;
}

void TDosPrint::CenterOnPage(const std::string& text) {
  PrintText += Prefix();
  int c = PgWidth / 2;
  // Condensed print puts more characters on the same paper: the centre of
  // the paper lies further right.
  if (CondensedMode) c = PgWidth == 80 ? (PgWidth + 60) / 2 : (PgWidth + 100) / 2;
  const int len = Len(text);
  // "Page No : 1" has 11 characters. On a page of 80 without a left margin it starts after 40 - 5
  // = 35 blanks; condensed, the centre is 70 and it starts after 65.
  const int n = c + FLeftMargin - len / 2;
  PrintText += Blanks(n);
  PrintText += text;
  PrintText += Blanks(PgWidth - n - len + 1);
}

// ---- tables ---------------------------------------------------------------------------

std::string TDosPrint::Vline() const {
  std::string s;
  AppendUtf8(s, VlineChar);
  return s;
}

std::string TDosPrint::Chars(int place) const {
  if (!EnableGraphicChar) return std::string(1, kPlain[place]);
  std::string s;
  AppendUtf8(s, kGraphic[place]);
  return s;
}

TColumnInfoRecord& TDosPrint::Column(int index) {
  // A row with more cells than the header has columns ends here with an exception rather than
  // reading past the list.
  if (index < 0 || index >= static_cast<int>(ColList.size()))
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  return *ColList[static_cast<size_t>(index)];
}

void TDosPrint::Replay(const std::string& s, const std::string& stopTag) {
  std::string word, literal;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '{') {
      const size_t end = TagEnd(s, i);
      const std::string tag = s.substr(i, end - i);
      if (markupliteral::Read(tag, literal)) {
        word += literal;
        i = end - 1;
        continue;
      }
      PrintWord(word);
      word.clear();
      ProcessTag(tag);
      // The stop tag is carried out before the return, so it still switches its mode off, and
      // whatever is stored behind it is ignored. The comparison is exact, including case and
      // blanks.
      if (tag == stopTag) return;
      i = end - 1;
    } else if (c == ' ') {
      word += c;
      PrintWord(word);
      word.clear();
    } else {
      word += c;
    }
  }
  PrintWord(word);
}

void TDosPrint::TopLine() {
  for (size_t i = 0; i < THString.size(); ++i) {
    if (THString[i] != '{') continue;
    const size_t end = TagEnd(THString, i);
    const std::string tag = THString.substr(i, end - i);
    // Just the column tags are run in this pass. While TColLine is set, TagTCol draws a piece of
    // the top rule for each of them instead of printing a caption.
    if (tag.compare(0, 7, "{/TCOL ") == 0 || tag.compare(0, 7, "{/TCOL}") == 0) ProcessTag(tag);
    i = end - 1;
  }
  // The rule has counted ColIndex up, and the pass that records the columns must start again at 0.
  // Clearing TColLine makes that pass print captions; NewPage sets it again for the next page.
  ColIndex = 0;
  TColLine = false;
}

void TDosPrint::PrintTableHeader() {
  // The header is replayed on each new page, so the columns of the previous page have to go first,
  // or the list would grow and the rules would be drawn twice as wide. The replay up to "{/THEND}"
  // also clears TableHeader, which each column tag sets.
  ColList.clear();
  ColIndex = 0;
  TopLine();
  WriteLine();
  Replay(THString, "{/THEND}");
}

void TDosPrint::TagTCol(const std::string& params, const std::string& upper) {
  TableHeader = true;
  PrintText += Prefix();
  std::string width;
  // A column tag without WIDTH stands for the right edge of the table: in the top rule it becomes
  // the closing corner. The rules further down take the last entry of ColList as that edge.
  const bool hasWidth = ParamAt(upper, upper, "WIDTH", width);
  const int w = hasWidth ? TagInteger("{/TCOL", "WIDTH", width, 0, kMaxCharacters) : 0;
  if (TColLine) {
    if (Tableheaderbold) PrintText += kBoldOn;
    if (ColIndex == 0) {
      PrintText += Chars(kTopLeft);
      // A cell is one border character followed by w + 1 characters, so the rules and the cell
      // methods all use w + 1. Changing it in one place would shift the borders against each
      // other.
      for (int k = 0; k < w + 1; ++k) PrintText += Chars(kHorizontal);
    } else if (hasWidth) {
      PrintText += Chars(kTopJoin);
      for (int k = 0; k < w + 1; ++k) PrintText += Chars(kHorizontal);
    } else {
      PrintText += Chars(kTopRight);
    }
    ++ColIndex;
    return;
  }
  auto rec = std::make_unique<TColumnInfoRecord>();
  rec->Index = ColIndex;
  rec->Font = std::make_unique<TFont>();
  std::string v;
  if (ParamAt(upper, upper, "FONTNAME", v) && !v.empty()) rec->Font->Name = v;
  if (ParamAt(upper, upper, "FONTSIZE", v)) rec->Font->Size = StrToInt(v);
  if (ParamAt(upper, upper, "FONTCOLOR", v) && !v.empty()) rec->Font->Color = StringToColor(v);
  rec->Font->Style = GetFontStyle(params);
  rec->Alignment = Param(upper, upper, "ALIGN");
  rec->Width = w;
  rec->Line = UpperCase(Param(params, upper, "VLINE")) != "FALSE";
  // Stored before the caption is printed, because CenterInColumn looks the width up in ColList
  // under this index.
  ColList.push_back(std::move(rec));
  std::string value;
  if (ParamAt(params, upper, "VALUE", value)) {
    if (Tableheaderbold) PrintText += kBoldOn;
    CenterInColumn(ColIndex, value);
  } else {
    PrintText += Vline();
    PrintText += Blanks(w + 1);
  }
  ++ColIndex;
}

void TDosPrint::TagTD(const std::string& params, const std::string& upper) {
  const std::string value = Param(params, upper, "VALUE");
  TColumnInfoRecord& col = Column(TableDataIndex);
  std::string style;
  // A FONTSTYLE in the cell replaces the style of the column, even when it is not bold. The name
  // is searched in the parameters as written, so it is found in upper case only.
  if (ParamAt(params, params, "FONTSTYLE", style)) {
    if (Has(UpperCase(style), "FSBOLD")) PrintText += CondensedMode ? "\x1b\x47\x1b\x45\x0f" : kBoldOn;
  } else if (col.Font) {
    // One style is applied at most: bold goes before italic, and italic before underline.
    if (col.Font->Style.Contains(fsBold))
      PrintText += kBoldOn;
    else if (col.Font->Style.Contains(fsItalic))
      PrintText += kItalicOn;
    else if (col.Font->Style.Contains(fsUnderline))
      PrintText += kUnderlineOn;
  }
  if (TableHeader) {
    if (Tableheaderbold) PrintText += kBoldOn;
    CenterInColumn(TableDataIndex, value);
  } else if (!THString.empty()) {
    if (col.Alignment == "LEFT")
      LeftInColumn(TableDataIndex, value);
    else if (col.Alignment == "RIGHT")
      RightInColumn(TableDataIndex, value);
    else if (col.Alignment == "CENTER")
      CenterInColumn(TableDataIndex, value);
  }
  // Moves to the next column; "{/TRSTART" and "{/TREND" put the index back to 0.
  ++TableDataIndex;
}

void TDosPrint::TagTREnd(const std::string& params) {
  if (!THString.empty()) {
    TableDataIndex = 0;
    // The separator is drawn unless LINE says FALSE, so a row tag without the parameter gets one.
    const bool separator = UpperCase(Param(params, params, "LINE")) != "FALSE";
    PrintText += Vline();
    // A condensed row switches condensed print off at its end.
    WriteRender(CondensedMode ? kCondensed + PrintText + kReset : Prefix() + PrintText);
    // The row went straight to WriteRender, so it is counted and cleared by hand here.
    ++LinesPrinted;
    PrintText.clear();
    if (SendTotal) {
      if (!TablelastRowPrinted) BottomLine(true);
      WriteLine();
    } else {
      RowLine(separator);
      if (separator) WriteLine();
    }
  }
  if (SendTotal) {
    *OldFont = Printer().Canvas().Font;
    ChangeFont = true;
    NewPage();
    SendTotal = false;
  } else {
    CheckSendTotal();
  }
}

void TDosPrint::LeftInColumn(int col, const std::string& text) {
  // Text up to w + 1 characters is kept and longer text is cut there. For w = 10, a text of 4 gets
  // 7 blanks, and one of 15 is cut to 11 and gets none.
  const int w = Column(col).Width, len = Len(text);
  PrintText += Vline();
  PrintText += len < w ? text : Utf8Copy(text, 1, w + 1);
  PrintText += Blanks(w - len + 1);
}

void TDosPrint::RightInColumn(int col, const std::string& text) {
  const int w = Column(col).Width, len = Len(text);
  // Text that leaves no room for a leading blank is handed over to be set left and cut if need be.
  // Otherwise, with w = 10, "125.50" gets 5 blanks in front, again 11 characters in all.
  if (len > w) return LeftInColumn(col, text);
  PrintText += Vline();
  PrintText += Blanks(w - len + 1);
  PrintText += text;
}

void TDosPrint::CenterInColumn(int col, const std::string& text) {
  const int w = Column(col).Width, len = Len(text);
  if (len > w - 1) return LeftInColumn(col, text);
  // For w = 10 and a text of 5 the lead is 5 - 2 = 3, and 3 blanks follow. For w = 11 and a text
  // of 4 it is 5 - 2 + 1 = 4, and 4 follow. Both fill w + 1.
  int lead = w / 2 - len / 2;
  if (w % 2 != 0) ++lead;
  PrintText += Vline();
  PrintText += Blanks(lead);
  PrintText += text;
  PrintText += Blanks(w - lead - len + 1);
}

void TDosPrint::RowLine(bool draw) {
  if (!draw) return;
  PrintText += Prefix();
  const size_t n = ColList.size();
  for (size_t i = 0; i < n; ++i) {
    const int w = ColList[i]->Width;
    // The last column adds a single edge character and no width. Widths 5 and 3 plus the edge
    // column give "|------|----|" in plain characters.
    if (i == 0 || i + 1 < n) {
      PrintText += Chars(i == 0 ? kRowLeft : kRowJoin);
      for (int k = 0; k < w + 1; ++k) PrintText += Chars(kHorizontal);
    } else {
      PrintText += Chars(kRowRight);
    }
  }
}

void TDosPrint::BottomLine(bool draw) {
  if (draw) {
    PrintText += Prefix();
    const size_t n = ColList.size();
    for (size_t i = 0; i < n; ++i) {
      const int w = ColList[i]->Width;
      if (i == 0 || i + 1 < n) {
        PrintText += Chars(i == 0 ? kBottomLeft : kBottomJoin);
        for (int k = 0; k < w + 1; ++k) PrintText += Chars(kHorizontal);
      } else {
        PrintText += Chars(kBottomRight);
      }
    }
  }
  // Set even when nothing is drawn. It keeps NewPage and the report end from closing the same
  // table twice, until NewPage clears it.
  TablelastRowPrinted = true;
}

void TDosPrint::CheckSendTotal() {
  if (LinesPrinted > FLpp) SendTotal = true;
}

bool TDosPrint::CheckEOP() {
  // Looks one line ahead: with FLpp at 61 it answers true from 61 printed lines on, while
  // CheckSendTotal waits for 62. It also marks the next row end as the last of the page.
  if (LinesPrinted + 1 > FLpp) {
    SendTotal = true;
    return true;
  }
  return false;
}

// ---- pages ----------------------------------------------------------------------------

void TDosPrint::NewPage() {
  // A short page is closed with the table's bottom rule and filled with blank lines up to FLpp +
  // 3, which keeps the page number at the same height. Unfinished text in PrintText is dropped, so
  // it has to be written before this call.
  if (LinesPrinted < FLpp + 3) {
    PrintText.clear();
    if (!TablelastRowPrinted) BottomLine(true);
    WriteLine();
    while (LinesPrinted < FLpp + 3) WriteLine();
  }
  // This test must come before PagenoWritten is cleared below; the cleared flag then lets the next
  // page have its own number line.
  if (!PagenoWritten) PrintPageNo();
  TablelastRowPrinted = false;
  PrintText.clear();
  LinesPrinted = 0;
  TColLine = true;
  PagenoWritten = false;
  NewPg = true;
}

void TDosPrint::PrintPageNo() {
  // The page is counted and its line written even when PrintPgno is off. Neither that line nor the
  // form feed raises LinesPrinted.
  ++PgNo;
  const std::string text = "Page No : " + std::to_string(PgNo + IniFilePgno);
  if (PrintPgno) CenterOnPage(text);
  WriteRender(Prefix() + PrintText);
  WriteRender(kFormFeed);
  PagenoWritten = true;
}

void TDosPrint::StartPage() {
  // While a header is still being collected over several lines its end tag is not stored yet, so
  // nothing is printed and NewPg stays set for the next line. The page header goes first, then the
  // table header.
  if (Has(HeaderString, "PHEND")) {
    PrintPageHeader();
    NewPg = false;
  }
  if (Has(THString, "THEND")) PrintTableHeader();
}

void TDosPrint::PrintPageHeader() {
  if (Tableheaderbold) PrintText += CondensedMode ? "\x1b\x45\x0f\x14" : kBoldOn;
  Replay(HeaderString, "{/PHEND}");
  // A header closed by the exact tag is done here. Otherwise the replay ran to the end of the
  // string, and the reset ends any style left on.
  if (HeaderString.find("{/PHEND}") != std::string::npos) return;
  PrintText += kReset;
  NewPg = false;
}

// ---- ending ---------------------------------------------------------------------------

void TDosPrint::StartPrint() {
  // Ends the rendering rather than starting it. The file is opened first so that it exists, and
  // the last page number can be written, even if no line was printed. ClearLists closes it, so it
  // has to stay last.
  OpenRender();
  if (!PagenoWritten) PrintPageNo();
  if (Printer().Printing()) Printer().EndDoc();
  ClearLists();
}

void TDosPrint::SaveToFile(const std::string&) {
  OpenRender();
  if (!PagenoWritten) PrintPageNo();
  // Must come before ClearLists, which closes the file. After StartPrint this line raises error
  // 103, so a rendering is ended by one of the two methods, not both.
  WriteRender("dosfile savedsuccessfully");
  ClearLists();
}

void TDosPrint::ClearLists() {
  if (fRender) {
    std::FILE* f = fRender;
    // Cleared before closing, so that the destructor cannot close the same file again whatever
    // happens below.
    fRender = nullptr;
    if (std::fclose(f) != 0) {
      // Saved at once, because the calls that follow may change errno. Closing flushes the buffer,
      // so a full disk can first show up here; it is logged and not thrown.
      const int err = errno;
      if (TGeneralFunctions* gf = Context()) {
        std::string message;
        try {
          // Raised and caught on the spot just to obtain the message text for the log.
          RaiseInOutError(err);
        } catch (const EInOutError& e) {
          message = e.what();
        }
        gf->LogError("uDosPrint", "ClearLists", message);
      }
    }
  }
  ColList.clear();
  // TagTREnd writes through OldFont at a page break, so no further rows may be processed after
  // this point.
  OldFont.reset();
  BtnFont.reset();
}
