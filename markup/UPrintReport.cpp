// The object, its setup and the interpreter: lines, words, tags, rules and
// boxes, the page header and the page end.

#include "markup/UPrintReport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "markup/UMarkupLiteral.h"
#include "markup/UPrintReportPageFile.h"
#include "markup/UPrintReportScan.h"
#include "platform/canvas/CairoCanvas.h"
#include "platform/print/Printer.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/Forms.h"

using printreport::FindChar;
using printreport::FindEither;
using printreport::Record;

namespace {

bool Has(const std::string& s, const char* sub) { return s.find(sub) != std::string::npos; }

// The text a cell height is asked with: any text has the font's height.
const std::string kAnyText = "h";

// As Trim and UpperCase treat a character.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }
char UpperChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }


// Where the upper-cased s holds upperSub from `from` on, without making the
// copy. Candidates are found by memchr: the first character, in both cases
// when it is a letter, each case's next place kept until it is passed.
size_t FindUpper(std::string_view s, const char* upperSub, size_t from = 0) {
  const size_t m = std::char_traits<char>::length(upperSub);
  if (m == 0) return from <= s.size() ? from : std::string::npos;
  if (s.size() < m || from > s.size() - m) return std::string::npos;
  const char first = upperSub[0];
  const bool letter = first >= 'A' && first <= 'Z';
  const char lower = letter ? static_cast<char>(first - 'A' + 'a') : first;
  const char* const base = s.data();
  const char* const end = base + (s.size() - m) + 1;  // past the last start
  const auto next = [end](const char* from, char c) {
    const char* q = static_cast<const char*>(std::memchr(from, c, static_cast<size_t>(end - from)));
    return q ? q : end;
  };
  const char* p = base + from;
  const char* up = next(p, first);
  const char* low = letter ? next(p, lower) : end;
  while (true) {
    p = std::min(up, low);
    if (p == end) return std::string::npos;
    size_t k = 1;
    while (k < m) {
      char c = p[k];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c != upperSub[k]) break;
      ++k;
    }
    if (k == m) return static_cast<size_t>(p - base);
    if (p == up) up = next(p + 1, first);
    if (p == low) low = letter ? next(p + 1, lower) : end;
  }
}

// Whether the upper-cased s holds upperSub.
bool HasUpper(std::string_view s, const char* upperSub) { return FindUpper(s, upperSub) != std::string::npos; }

// Whether s holds upperSub at `at`, its letters in any case.
bool UpperAt(std::string_view s, size_t at, std::string_view upperSub) {
  if (at + upperSub.size() > s.size()) return false;
  for (size_t k = 0; k < upperSub.size(); ++k)
    if (UpperChar(s[at + k]) != upperSub[k]) return false;
  return true;
}

// "x,y,width" of a pending rule or box.
std::string StartPoint(int x, int y, int width) {
  return std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(width);
}

void ParseStartPoint(const std::string& entry, TPoint& p, int& width) {
  const std::vector<std::string> parts = SplitByChar(entry, ',');
  p.x = parts.size() > 0 ? StrToInt(parts[0]) : 0;
  p.y = parts.size() > 1 ? StrToInt(parts[1]) : 0;
  width = parts.size() > 2 ? StrToInt(parts[2]) : 1;
}

// Whether s begins with the n bytes of t.
[[gnu::always_inline]] inline bool Begins(std::string_view s, const char* t, size_t n) {
  return s.size() >= n && std::memcmp(s.data(), t, n) == 0;
}

// The tag from s[i] to the next "}" inclusive, or to the end of s.
[[gnu::always_inline]] inline size_t TagEnd(const std::string& s, size_t i) {
  const size_t close = FindChar(s.data(), i, s.size(), '}');
  return close == std::string::npos ? s.size() - 1 : close;
}

// The tags by name, as ProcessTag tells them apart.
enum TTag {
  kUnknownTag, kColourstart, kPageno, kFontstart, kColourend, kFontend, kHlinestart, kVlinestart,
  kBoxstart, kHlineend, kVlineend, kBoxend, kPhstart, kPhend, kPfstart, kPfend, kRfstart, kRfend, kNewline,
  kBoldstart, kBoldend, kItalicstart, kItalicend, kUnderlinestart, kUnderlineend, kNewpage, kSkipline,
  kAlign, kThstart, kThend, kTcolend, kTcol, kTrstart, kTrend, kTablestart, kTableend, kLeftmargin,
  kRightmargin, kTopmargin, kBottommargin, kReportend, kEndoffile, kTd,
};

// The tag a name is, its letters in any case. By length and the name's
// first letter: a name is compared with one or two candidates at most, and
// read where it stands, not copied upper-cased first (reading a copy just
// written byte by byte as words stalls the processor).
TTag TagOf(std::string_view name) {
  if (name.size() < 3 || name[0] != '{' || name[1] != '/') return kUnknownTag;
  const char* const p = name.data();
  const size_t n = name.size();
  const auto is = [p, n](const char* t) {
    for (size_t k = 3; k < n; ++k)
      if (UpperChar(p[k]) != t[k]) return false;
    return true;
  };
  // Each candidate's full name, its first letter already matched.
  const auto one = [&](const char* t, TTag tag) { return is(t) ? tag : kUnknownTag; };
  const auto two = [&](const char* t, TTag tag, const char* u, TTag tag2) {
    return is(t) ? tag : is(u) ? tag2 : kUnknownTag;
  };
  const char first = UpperChar(p[2]);
  switch (n) {
    case 4:
      return first == 'T' ? one("{/TD", kTd) : kUnknownTag;
    case 6:
      return first == 'T' ? one("{/TCOL", kTcol) : kUnknownTag;
    case 7:
      switch (first) {
        case 'P': return two("{/PHEND", kPhend, "{/PFEND", kPfend);
        case 'R': return one("{/RFEND", kRfend);
        case 'A': return one("{/ALIGN", kAlign);
        case 'T': return two("{/THEND", kThend, "{/TREND", kTrend);
        default: return kUnknownTag;
      }
    case 8:
      switch (first) {
        case 'P': return one("{/PAGENO", kPageno);
        case 'B': return one("{/BOXEND", kBoxend);
        default: return kUnknownTag;
      }
    case 9:
      switch (first) {
        case 'F': return one("{/FONTEND", kFontend);
        case 'P': return two("{/PHSTART", kPhstart, "{/PFSTART", kPfstart);
        case 'R': return one("{/RFSTART", kRfstart);
        case 'N': return two("{/NEWLINE", kNewline, "{/NEWPAGE", kNewpage);
        case 'B': return one("{/BOLDEND", kBoldend);
        case 'T':
          if (UpperChar(p[3]) == 'H') return one("{/THSTART", kThstart);
          return two("{/TCOLEND", kTcolend, "{/TRSTART", kTrstart);
        default: return kUnknownTag;
      }
    case 10:
      switch (first) {
        case 'B': return one("{/BOXSTART", kBoxstart);
        case 'H': return one("{/HLINEEND", kHlineend);
        case 'V': return one("{/VLINEEND", kVlineend);
        case 'S': return one("{/SKIPLINE", kSkipline);
        case 'T': return one("{/TABLEEND", kTableend);
        default: return kUnknownTag;
      }
    case 11:
      switch (first) {
        case 'F': return one("{/FONTSTART", kFontstart);
        case 'C': return one("{/COLOUREND", kColourend);
        case 'B': return one("{/BOLDSTART", kBoldstart);
        case 'I': return one("{/ITALICEND", kItalicend);
        case 'T': return one("{/TOPMARGIN", kTopmargin);
        case 'R': return one("{/REPORTEND", kReportend);
        case 'E': return one("{/ENDOFFILE", kEndoffile);
        default: return kUnknownTag;
      }
    case 12:
      switch (first) {
        case 'H': return one("{/HLINESTART", kHlinestart);
        case 'V': return one("{/VLINESTART", kVlinestart);
        case 'T': return one("{/TABLESTART", kTablestart);
        case 'L': return one("{/LEFTMARGIN", kLeftmargin);
        default: return kUnknownTag;
      }
    case 13:
      switch (first) {
        case 'C': return one("{/COLOURSTART", kColourstart);
        case 'I': return one("{/ITALICSTART", kItalicstart);
        case 'R': return one("{/RIGHTMARGIN", kRightmargin);
        default: return kUnknownTag;
      }
    case 14:
      switch (first) {
        case 'U': return one("{/UNDERLINEEND", kUnderlineend);
        case 'B': return one("{/BOTTOMMARGIN", kBottommargin);
        default: return kUnknownTag;
      }
    case 16:
      return first == 'U' ? one("{/UNDERLINESTART", kUnderlinestart) : kUnknownTag;
    default:
      return kUnknownTag;
  }
}

// The tag named by tag[0, n) trimmed, its letters in any case.
TTag TagNamed(std::string_view tag, size_t n) {
  size_t b = 0;
  while (b < n && IsBlank(tag[b])) ++b;
  while (n > b && IsBlank(tag[n - 1])) --n;
  return TagOf(tag.substr(b, n - b));
}

}  // namespace

// ---- life ---------------------------------------------------------------------

TPrintReport::TPrintReport(TDBManager* dbMan)
    : OldFont(std::make_unique<TFont>()),
      HLineList(std::make_unique<TStringList>()),
      VLineList(std::make_unique<TStringList>()),
      BoxList(std::make_unique<TStringList>()),
      SrlPreview(std::make_unique<TPageRecords>()),
      PreviewFile(std::make_unique<TPageFile>()),
      dbm(dbMan) {
  if (dbm && dbm->gf) {
    PrintOnlypageNo = LowerCase(dbm->gf->GetRegistry("printonlypageno")) == "true";
    PageNoFix = LowerCase(dbm->gf->GetRegistry("pagenofix")) == "true";
  }
}

TPrintReport::~TPrintReport() {
  // A job still open here is one whose pass failed: nothing of it prints.
  try {
    if (Printer().Printing()) Printer().Abort();
  } catch (...) {
  }
  try {
    ClearLists();
  } catch (...) {
  }
}

void TPrintReport::SetFont(TFont* Value) {
  FFont = Value;
  if (Value) Canvas().Font = *Value;
}

TCanvas& TPrintReport::CanvasOutsideLine() {
  if (FPreview && ImgPreview) return *ImgPreview;
  return Printer().Canvas();
}

std::string TPrintReport::StartPath() const { return dbm && dbm->gf ? dbm->gf->StartPath : std::string(); }

void TPrintReport::Log(const std::string& method, const std::string& message) {
  if (dbm && dbm->gf) dbm->gf->LogError("uPrintReport", method, message);
}

int TPrintReport::ScaledForPreview(int pixels) {
  // The width SetZoom read: asking the printer again would ask its server.
  const int printerWidth = fPreviewFrom > 0 ? fPreviewFrom : Printer().PageWidth();
  if (printerWidth <= 0) return pixels;
  return static_cast<int>(std::lrint(static_cast<double>(pixels) * PgWidth / printerWidth));
}

// ---- units and page setup ----------------------------------------------------------

int InchesToPixels(float inches, int perInch) {
  const float product = static_cast<float>(static_cast<double>(inches) * perInch);
  if (!std::isfinite(product) || std::fabs(product) > 1e8f)
    throw EConvertError("A length of " + FloatToStr(static_cast<double>(inches)) + " inches is not on a page");
  return static_cast<int>(std::trunc(product));
}

float MarginTagInches(const std::string& tagName, const std::string& value, float pageInches) {
  double v = 0;
  const bool number = TryStrToFloat(value, v);
  // A text that is no number at all keeps the conversion's own error; the
  // words for "not a number" and "infinite" are refused as a margin.
  if (!number) {
    const std::string low = LowerCase(value);
    if (low.find("nan") == std::string::npos && low.find("inf") == std::string::npos) StrToFloat(value);
  }
  if (!number || !std::isfinite(v) || v < 0 || v > pageInches)
    throw EConvertError("The tag " + tagName + "} has the VALUE \"" + value +
                        "\", which is not a number of inches within the page");
  return static_cast<float>(v);
}

int TagInteger(const std::string& tagName, const char* param, const std::string& value, int lo, int hi) {
  const int v = StrToInt(value);
  if (v < lo || v > hi)
    throw EConvertError("The tag " + tagName + "} has the " + param + " \"" + value +
                        "\", which is not a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
  return v;
}

int MovedIn(int edge, int by) {
  return static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(edge) - by, 0, INT32_MAX));
}

int TPrintReport::InchToPixelX(float inches) { return InchesToPixels(inches, PixelsPerInchHorizontal); }

int TPrintReport::InchToPixelY(float inches) { return InchesToPixels(inches, PixelsPerInchVertical); }

float TPrintReport::PixelToInchX(int pixels) {
  return PixelsPerInchHorizontal ? static_cast<float>(static_cast<double>(pixels) / PixelsPerInchHorizontal) : 0;
}

float TPrintReport::PixelToInchY(int pixels) {
  return PixelsPerInchVertical ? static_cast<float>(static_cast<double>(pixels) / PixelsPerInchVertical) : 0;
}

void TPrintReport::InitPage() {
  if (page_height == 0 || page_width == 0) {
    int w = 0, h = 0;
    Printer().PageSize(w, h);
    if (page_height == 0) page_height = h;
    if (page_width == 0) page_width = w;
  }
  PgHght = page_height;
  PgWidth = page_width;
  PixelsPerInchHorizontal = Printer().PixelsPerInchX();
  PixelsPerInchVertical = Printer().PixelsPerInchY();
  FMinMarginLeftInches = 0;
  FMinMarginRightInches = PixelToInchX(PgWidth);
  FMinMarginTopInches = 0.2f;
  FMinMarginBottomInches = PixelToInchY(PgHght);
  FLeftMargin = InchToPixelX(0);
  FRightMargin = InchToPixelX(FMinMarginRightInches);
  FBottomMargin = InchToPixelY(FMinMarginBottomInches);
  FTopMargin = InchToPixelY(0.2f);
  PrintToCanvas = false;
}

// ---- margins -----------------------------------------------------------------------

void TPrintReport::RecordMargin(const char* tag, float Value) {
  // A change made between lines is recorded for the drawing pass; a margin
  // tag is not, since its own line replays it.
  if (PrintToCanvas || fMarginFromTag) return;
  ++LineIdx;
  AddRecord(std::string(tag) + FloatToStr(static_cast<double>(Value)) + "}");
}

void TPrintReport::SetLeftMargin(float Value) {
  RecordMargin("{/LEFTMARGIN VALUE = ", Value);
  FLeftMarginInches = Value;
  const float a = static_cast<float>(static_cast<double>(Value) - 0.15);
  FLeftMargin = a > FMinMarginLeftInches ? InchToPixelX(a) : InchToPixelX(FMinMarginLeftInches);
  XPos = FLeftMargin;
}

void TPrintReport::SetRightMargin(float Value) {
  RecordMargin("{/RIGHTMARGIN VALUE = ", Value);
  FRightMarginInches = Value;
  FRightMargin = MovedIn(FRightMargin, InchToPixelX(Value));
}

void TPrintReport::SetTopMargin(float Value) {
  RecordMargin("{/TOPMARGIN VALUE = ", Value);
  FTopMarginInches = Value;
  const float a = static_cast<float>(static_cast<double>(Value) - 0.3);
  FTopMargin = a > FMinMarginTopInches ? InchToPixelY(a) : InchToPixelY(0.2f);
  YPos = FTopMargin;
}

void TPrintReport::SetBottomMargin(float Value) {
  RecordMargin("{/BOTTOMMARGIN VALUE = ", Value);
  FBottomMarginInches = Value;
  FBottomMargin = MovedIn(FBottomMargin, InchToPixelY(Value));
}

// ---- the layout pass ---------------------------------------------------------------

void TPrintReport::SetPreview(bool flag) {
  FPreview = false;
  zoom = 108;
  InitPrinter();
  fLayoutFont = Canvas().Font;
  fLayoutBrush = Canvas().BrushColor;
  fLayoutBegun = true;
  fHeightCanvas = nullptr;
  for (TColumnTag& t : fColumnTags) t.CaptionCanvas = nullptr;
  // A new document: its page file numbers its records from 1 again, which
  // range printing relies on, and it starts at the top-left margin where
  // the drawing pass starts.
  XPos = FLeftMargin;
  YPos = FTopMargin;
  fPageBare = true;
  LineIdx = 0;
  PreviewFile->Rewrite(PageFileName());
  ++LineIdx;
  PreviewFile->WriteLine(Record(LineIdx, "{/NEWPAGE}"));
  PreviewFile->Flush();
  SrlPreview->Clear();
  PgNo = flag ? 0 : 1;
  if (PageNoFix) PgNo = 1;
}

// Inlined where a line is laid out: built in place, its flags are not packed
// into a register and read back, which costs more than the scan.
[[gnu::always_inline]] inline TPrintReport::TLineMarks TPrintReport::MarksOf(std::string_view line) {
  TLineMarks m;
  const size_t n = line.size();
  m.Blank = std::all_of(line.begin(), line.end(), IsBlank);
  // Every mark starts at a "/" or an "F" in either case: only those places
  // are looked at, and the letter after each tells which mark could begin
  // there, so most (every "/" of a row's tags) are passed over on it alone.
  const auto at = [&](size_t i) __attribute__((always_inline)) {
    if (i + 1 >= n) return;
    const char c = line[i];
    const char next = UpperChar(line[i + 1]);
    if (c == '/') {
      if (next == 'P') {
        if (!m.PageNo && UpperAt(line, i, "/PAGENO=")) m.PageNo = true;
      } else if (i > 0 && line[i - 1] == '{') {
        if (next == 'E') {
          if (!m.EndOfFile && UpperAt(line, i - 1, "{/ENDOFFILE}")) m.EndOfFile = true;
        } else if (next == 'N') {
          if (!m.NewPage && UpperAt(line, i - 1, "{/NEWPAGE}")) m.NewPage = true;
        }
      }
    } else if ((c == 'F' || c == 'f') && next == 'O') {
      if (!m.FontStart && UpperAt(line, i, "FONTSTART")) m.FontStart = true;
      if (!m.FontStyle && UpperAt(line, i, "FONTSTYLE")) m.FontStyle = true;
      if (!m.Font && line.compare(i, 4, "FONT") == 0) m.Font = true;
    }
  };
  size_t i = 0;
#if defined(__SSE2__)
  // Sixteen places at a time, each with the byte after it: only a "/"
  // before a "P", "E" or "N" and an "F" before an "O" (in either case) can
  // begin a mark. A byte | 0x20 is the small letter only for that letter
  // in either case.
  const __m128i slash = _mm_set1_epi8('/'), f = _mm_set1_epi8('f'), o = _mm_set1_epi8('o'),
                pe = _mm_set1_epi8('p'), e = _mm_set1_epi8('e'), ne = _mm_set1_epi8('n'),
                caseBit = _mm_set1_epi8(0x20);
  const char* const p = line.data();
  const auto candidates = [&](size_t from) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + from));
    const __m128i w = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + from + 1)), caseBit);
    const __m128i slashes = _mm_and_si128(
        _mm_cmpeq_epi8(v, slash),
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(w, pe), _mm_cmpeq_epi8(w, e)), _mm_cmpeq_epi8(w, ne)));
    const __m128i fonts = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(v, caseBit), f), _mm_cmpeq_epi8(w, o));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(slashes, fonts)));
  };
  for (; i + 17 <= n; i += 16) {
    unsigned bits = candidates(i);
    while (bits != 0) {
      at(i + static_cast<size_t>(__builtin_ctz(bits)));
      bits &= bits - 1;
    }
  }
  if (n >= 17) {
    // The rest as the sixteen places that end before the last byte (no
    // mark begins there), those already looked at masked off.
    const size_t last = n - 17;
    unsigned bits = candidates(last) >> (i - last);
    while (bits != 0) {
      at(i + static_cast<size_t>(__builtin_ctz(bits)));
      bits &= bits - 1;
    }
    return m;
  }
#endif
  for (; i < n; ++i) at(i);
  return m;
}

void TPrintReport::PrintString(const std::string& Str) {
  fLineCanvas = nullptr;
  fLineCanvas = &Canvas();
  struct TForget {
    TCanvas*& canvas;
    ~TForget() { canvas = nullptr; }
  } forget{fLineCanvas};
  const TLineMarks marks = MarksOf(Str);
  if (marks.EndOfFile) {
    // Interpreted first: a page break of the end check comes before it.
    ProcessLine(Str, marks);
    ++LineIdx;
    AddRecord(Str);
    return;
  }
  ++LineIdx;
  AddRecord(Str);
  if (marks.NewPage) {
    // The page changes when the drawing pass replays the line.
    XPos = FLeftMargin;
    YPos = FTopMargin;
    fPageBare = true;
    StartPage();
    return;
  }
  if (!LayoutRow(Str, marks)) LayoutLine(Str, marks);
}

bool TPrintReport::LayoutRow(const std::string& line, const TLineMarks& marks) {
  // A table row as the print jobs write it, "{/TRSTART}", its cells
  // "{/TD ...}" and "{/TREND}" with nothing between them, is most of what a
  // layout reads. Such a line holds no word, and no tag of it can end the
  // page while no total is due: the handlers are called as ProcessLine
  // would call them, without its walk of every character and its care for
  // a page break inside the line. Anything else, or anything that would
  // take that care, goes the general way from the start.
  if (PrintToCanvas || marks.FontStart || marks.PageNo || SendTotal || (NewPg && !HeaderString.empty()) ||
      (Header | PageFooter | ReportFooter | TableHeader))
    return false;
  constexpr size_t kStart = 10, kEnd = 8;  // "{/TRSTART}", "{/TREND}"
  const size_t n = line.size();
  const char* const p = line.data();
  if (n < kStart + kEnd || std::memcmp(p, "{/TRSTART}", kStart) != 0 ||
      std::memcmp(p + n - kEnd, "{/TREND}", kEnd) != 0)
    return false;
  // The cells' ends, each its first "}", found before anything is done,
  // and whether a ";" comes before it. A cell "VALUE=text}" without one has
  // the value that text: its "}" is the first after the "=".
  constexpr int kMaxCells = 64;
  struct TCell {
    uint32_t End;
    bool Plain;
  } cell[kMaxCells];
  int cells = 0;
  const size_t body = n - kEnd;
  for (size_t i = kStart; i < body;) {
    if (cells == kMaxCells || body - i < 8 || std::memcmp(p + i, "{/TD ", 5) != 0) return false;
    size_t e = FindEither(p, i + 5, body, ';', '}');
    bool plain = e != std::string::npos && p[e] == '}';
    if (!plain && e != std::string::npos) e = FindChar(p, e + 1, body, '}');
    if (e == std::string::npos || e + 1 - i < 8) return false;
    plain = plain && std::memcmp(p + i + 5, "VALUE=", 6) == 0;
    cell[cells++] = {static_cast<uint32_t>(e), plain};
    i = e + 1;
  }
  MaxFontHeight = CurrentFontHeight();
  LineWidth = 1;
  TagTRStart();
  size_t at = kStart;
  for (int k = 0; k < cells; ++k) {
    const size_t e = cell[k].End;
    const std::string_view params(p + at + 5, e + 1 - at - 5);
    if (cell[k].Plain)
      TagTD(params, &marks, params.substr(6, params.size() - 7));
    else
      TagTD(params, &marks);
    at = e + 1;
  }
  TagTREnd(std::string_view(p + n - 1, 1));
  return true;
}

void TPrintReport::LayoutLine(const std::string& line, const TLineMarks& marks) {
  // The line itself until a page break splits it, then what is left of it.
  std::string rest;
  const std::string* text = &line;
  int record = SrlPreview->Count() - 1;
  int index = LineIdx;
  for (;;) {
    TLineSplit split;
    split.Text = text;
    split.Record = record;
    split.Index = index;
    fLine = &split;
    try {
      if (text == &line)
        ProcessLine(line, marks);
      else
        ProcessLine(*text, MarksOf(*text));
    } catch (...) {
      fLine = nullptr;
      throw;
    }
    fLine = nullptr;
    if (!split.Split || split.Mark >= text->size()) return;
    // The rest of the line opens the new page as a record of its own.
    rest = text->substr(split.Mark);
    text = &rest;
    ++LineIdx;
    AddRecord(rest);
    record = SrlPreview->Count() - 1;
    index = LineIdx;
  }
}

bool TPrintReport::CheckEOP() {
  int limit = FBottomMargin - static_cast<int>(std::lrint(FBottomMargin * 0.1)) - TRFontHeight - 10;
  if (PgFooter) limit -= FooterHeight;
  return YPos > limit;
}


void TPrintReport::PreviewRange() {
  const bool toClose = ToClose;
  ToClose = false;
  try {
    ShowForm();
  } catch (...) {
    ToClose = toClose;
    throw;
  }
}

// ---- lines --------------------------------------------------------------------------

void TPrintReport::ProcessLine(const std::string& line) { ProcessLine(line, MarksOf(line)); }

void TPrintReport::ProcessLine(const std::string& line, const TLineMarks& marks) {
  if (PrintToCanvas && fTagBreak) {
    if (line == "{/NEWPAGE}") {
      fTagBreak = false;
      return;
    }
    if (!marks.PageNo) fTagBreak = false;
  }
  if (marks.FontStart) {
    MeasureLineHeight(Trim(line));
  } else {
    // Without a font tag the line is as high as the current font (nothing
    // when it is blank): no trimmed copy needed.
    MaxFontHeight = marks.Blank ? 0 : CurrentFontHeight();
  }
  if (NewPg && !HeaderString.empty()) {
    TLineSplit* outer = fLine;
    fLine = nullptr;
    StartPage();
    fLine = outer;
  }
  if (marks.PageNo) {
    ChangePgno(line);
    return;
  }
  const size_t n = line.size();
  std::string word, literal;
  size_t wordStart = 0;
  auto mark = [this](size_t at) {
    if (fLine) fLine->Mark = at;
  };
  auto split = [this] { return fLine && fLine->Split; };
  for (size_t i = 0; i < n; ++i) {
    const char c = line[i];
    // Mostly nothing is being collected: one test of the four flags.
    if (Header | PageFooter | ReportFooter | TableHeader) {
      std::string* dest = &THString;
      const char* endTag = "THEND";
      if (Header) {
        dest = &HeaderString;
        endTag = "PHEND";
      } else if (PageFooter) {
        dest = &FooterString;
        endTag = "PFEND";
      } else if (ReportFooter) {
        dest = &RepFooterString;
        endTag = "RFEND";
      }
      if (c == '{') {
        const size_t e = TagEnd(line, i);
        const std::string tag = line.substr(i, e - i + 1);
        // End tags are matched as written while collecting.
        if (Has(tag, endTag)) ProcessTag(tag);
        *dest += tag;
        // A literal character ends its line as the character would.
        if (e == n - 1 && (dest != &THString || ColList.empty()) && markupliteral::Read(tag, literal))
          *dest += "{/NewLine}";
        i = e;
        continue;
      }
      *dest += c;
      if (i == n - 1 && (dest != &THString || ColList.empty())) *dest += "{/NewLine}";
      continue;
    }
    if (c == '{') {
      const size_t e = TagEnd(line, i);
      if (markupliteral::Read(std::string_view(line).substr(i, e - i + 1), literal)) {
        // A character of a record value, part of its word.
        if (word.empty()) wordStart = i;
        word += literal;
        if (e == n - 1) {
          mark(wordStart);
          PrintWord(word);
          word.clear();
          if (split()) return;
          mark(n);
          NewLine();
          if (split()) return;
        }
        i = e;
        continue;
      }
      if (!word.empty()) {
        mark(wordStart);
        PrintWord(word);
        word.clear();
        if (split()) return;
      }
      mark(e + 1);
      const std::string_view tag = std::string_view(line).substr(i, e - i + 1);
      LineWidth = 1;
      if (!RowTag(tag, &marks)) ProcessTagAt(tag, &marks);
      if (split()) return;
      i = e;
      continue;
    }
    if (word.empty()) wordStart = i;
    word += c;
    const bool last = i == n - 1;
    if (c == ' ' || last) {
      mark(wordStart);
      PrintWord(word);
      word.clear();
      if (split()) return;
    }
    if (last) {
      mark(n);
      NewLine();
      if (split()) return;
    }
  }
}

int TPrintReport::CurrentFontHeight() {
  TCanvas& c = Canvas();
  if (FPreview) {
    const TTextMetric tm = c.GetTextMetrics();
    return tm.tmHeight + tm.tmExternalLeading;
  }
  return CellHeight(c);
}

int TPrintReport::CellHeightAsked(TCanvas& c) {
  if (fLineCanvas != &c) return c.TextHeight(kAnyText);
  fHeightValue = c.TextHeight(kAnyText);
  fHeightFont = c.Font;
  fHeightCanvas = &c;
  return fHeightValue;
}

void TPrintReport::UpdateFontHeight() { FontHeightFrom(CurrentFontHeight()); }

void TPrintReport::MeasureLineHeight(const std::string& line) {
  // Without a font tag every character is in the current font.
  if (!HasUpper(line, "FONTSTART")) {
    MaxFontHeight = line.empty() ? 0 : CurrentFontHeight();
    return;
  }
  const TFont saved = Canvas().Font;
  MaxFontHeight = 0;
  int h = CurrentFontHeight();
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '{') {
      const size_t e = TagEnd(line, i);
      const std::string_view tag = std::string_view(line).substr(i, e - i + 1);
      if (tag.find("TCOL") != std::string_view::npos) {
        i = e;
        continue;
      }
      if (HasUpper(tag, "FONTSTART")) {
        ProcessTagAt(tag);
        h = CurrentFontHeight();
        i = e;
        continue;
      }
    }
    MaxFontHeight = std::max(MaxFontHeight, h);
  }
  if (MaxFontHeight == 0 && !line.empty()) MaxFontHeight = CurrentFontHeight();
  Canvas().Font = saved;
}

void TPrintReport::PrintWord(const std::string& word) {
  UpdateFontHeight();
  const int w = Canvas().TextWidth(word);
  if (FWordWrap && XPos + w > FRightMargin && !(fPageBare && fSectionWalk == 0 && NewLineEndsPage())) {
    NewLine();
    // The page ended before this word: it opens the rest of the line.
    if (fLine && fLine->Split) return;
  }
  if (PrintToCanvas && !word.empty()) Canvas().TextOut(XPos, YPos, word);
  XPos += w;
  if (fSectionWalk == 0 && !word.empty()) fPageBare = false;
}

bool TPrintReport::NewLineEndsPage() const {
  return static_cast<int64_t>(YPos) + 2 * static_cast<int64_t>(MaxFontHeight) > FBottomMargin;
}


void TPrintReport::NewLine() {
  XPos = FLeftMargin;
  YPos += MaxFontHeight;
  if (YPos > FBottomMargin - MaxFontHeight && !PrintToCanvas && !fMeasuring) NewPage();
}

void TPrintReport::SkipLine() {
  XPos = FLeftMargin;
  YPos += 2 * FontHeight;
  if (YPos > FBottomMargin && !PrintToCanvas && !fMeasuring) NewPage();
}

void TPrintReport::CenterOnPage(const std::string& text) {
  const int w = Canvas().TextWidth(text);
  TextAt(PgWidth / 2 + FLeftMargin - w / 2, YPos, text, w);
}

void TPrintReport::RightOnPage(const std::string& text) {
  const int w = Canvas().TextWidth(text);
  TextAt(FLeftMargin + PgWidth - w - 60, YPos, text, w);
}

// ---- pages --------------------------------------------------------------------------

void TPrintReport::NewPage() {
  if (fMeasuring || fSectionWalk > 0) return;
  if (PrintToCanvas && FPreview) {
    if (PrintPgno) {
      if (PgFooter) PrintPageFooter();
      PrintPageNoFooter();
    }
  } else if (!PrintToCanvas) {
    if (fLine && !fLine->Split) {
      // The part of the line before the break stays on this page; the
      // rest follows the page markers.
      const std::string before = fLine->Text->substr(0, fLine->Mark);
      if (before.empty()) {
        SrlPreview->Delete(fLine->Record);
        --LineIdx;
      } else {
        SrlPreview->Set(fLine->Record, fLine->Index, before);
      }
      fLine->Split = true;
    }
    ++LineIdx;
    AddRecord("{/PAGENO=" + std::to_string(PgNo + IniFilePgno) + "}");
    ++LineIdx;
    AddRecord("{/NEWPAGE}");
    ++PgNo;
    WritePending();
  } else {
    if (PgFooter) PrintPageFooter();
    if (PrintPgno) PrintPageNoFooter();
    Printer().NewPage();
    PagenoWritten = false;
  }
  XPos = FLeftMargin;
  YPos = FTopMargin;
  NewPg = true;
  fPageBare = true;
}

void TPrintReport::StartPage() {
  // The lines a section draws (the page number of a page header) start no
  // page: the page they are on is being started.
  if (fSectionWalk > 0) return;
  TLineSplit* outer = fLine;
  fLine = nullptr;
  try {
    if (Has(HeaderString, "PHEND")) {
      PrintPageHeader();
      NewPg = false;
      YPos += Scaled(4);
      FooterHeight = YPos - FTopMargin;
    }
    if (Has(THString, "THEND")) {
      if (ChangeFont) Canvas().Font = *OldFont;
      if (Table) {
        const int trailing = TrailingSpace;
        TrailingSpace = 0;
        try {
          PrintTableHeader();
        } catch (...) {
          TrailingSpace = trailing;
          throw;
        }
        TrailingSpace = trailing;
      }
      YPos += Scaled(4);
    }
  } catch (...) {
    fLine = outer;
    throw;
  }
  fLine = outer;
}

void TPrintReport::WalkStored(const std::string& stored, const std::string& closingTag, bool interpretClosing,
                              TWalkEnd end) {
  // A copy: a tag of the section may clear or collect into the stored
  // section while it is walked ("{/THSTART" inside the table header).
  const std::string s = stored;
  TLineSplit* outer = fLine;
  fLine = nullptr;
  struct TRestore {
    TLineSplit*& line;
    TLineSplit* value;
    int& walks;
    ~TRestore() {
      line = value;
      --walks;
    }
  } restore{fLine, outer, fSectionWalk};
  ++fSectionWalk;
  std::string word, literal;
  const size_t n = s.size();
  const size_t stop = end == TWalkEnd::BeforeLastChar ? (n == 0 ? 0 : n - 1) : n;
  for (size_t i = 0; i < stop; ++i) {
    const char c = s[i];
    if (c == '{') {
      const size_t e = TagEnd(s, i);
      const std::string_view tag = std::string_view(s).substr(i, e - i + 1);
      if (markupliteral::Read(tag, literal)) {
        word += literal;
        if (end == TWalkEnd::AtLastChar && e == n - 1) {
          PrintWord(word);
          word.clear();
        }
        i = e;
        continue;
      }
      if (!word.empty()) {
        PrintWord(word);
        word.clear();
      }
      if (tag == closingTag) {
        if (interpretClosing) ProcessTagAt(tag);
        return;
      }
      ProcessTagAt(tag);
      i = e;
      continue;
    }
    word += c;
    if (c == ' ' || (end == TWalkEnd::AtLastChar && i == n - 1)) {
      PrintWord(word);
      word.clear();
    }
  }
}

void TPrintReport::PrintPageHeader() {
  if (FPreview) {
    XPos = FLeftMargin;
    YPos = FTopMargin;
  }
  const TFont saved = Canvas().Font;
  Canvas().Font.Style.Clear();
  MeasureLineHeight(HeaderString);
  WalkStored(HeaderString, "{/PHEND}", false, TWalkEnd::BeforeLastChar);
  Canvas().Font = saved;
  NewPg = false;
}

// ---- rules and boxes -----------------------------------------------------------------

void TPrintReport::DrawBox(int x1, int y1, int x2, int y2, int width) {
  TCanvas& c = Canvas();
  c.PenWidth = width;
  if (!PrintToCanvas) return;
  c.MoveTo(x1, y1);
  c.LineTo(x1, y2);
  c.MoveTo(x1, y1);
  c.LineTo(x2, y1);
  c.MoveTo(x1, y2);
  c.LineTo(x2, y2);
  c.MoveTo(x2, y1);
  c.LineTo(x2, y2);
}

// ---- tags ------------------------------------------------------------------------------

std::string_view TPrintReport::ParamView(std::string_view params, std::string_view name) {
  // The value ends at the first ";" after the "=", else at the first "}"
  // after it.
  const size_t n = params.size(), m = name.size();
  if (m > n) return {};
  const char* const p = params.data();
  size_t at = 0;
  if (m > 0) {
    const char first = name[0];
    // Names are a few letters: compared inline, not by a library call.
    const auto matches = [&](size_t from) {
      for (size_t k = 1; k < m; ++k)
        if (p[from + k] != name[k]) return false;
      return true;
    };
    // Candidates by their first letter, sixteen places at a time.
    for (;; ++at) {
      at = FindChar(p, at, n - m + 1, first);
      if (at == std::string_view::npos) return {};
      if (matches(at)) break;
    }
  }
  // Mostly the "=" follows the name at once.
  const size_t eq = at + m < n && p[at + m] == '=' ? at + m : FindChar(p, at + m, n, '=');
  if (eq == std::string_view::npos) return {};
  return printreport::ValueAfter(params, eq);
}

std::string TPrintReport::GetParamValue(const std::string& params, const std::string& name) {
  return std::string(ParamView(params, name));
}

TFontStyles TPrintReport::GetFontStyle(const std::string& params) { return FontStyleOf(params); }

TFontStyles TPrintReport::FontStyleOf(std::string_view params) {
  TFontStyles st;
  const size_t at = FindUpper(params, "FONTSTYLE");
  if (at == std::string::npos) return st;
  if (FindUpper(params, "FSBOLD", at) != std::string::npos) st.Include(fsBold);
  if (FindUpper(params, "FSITALIC", at) != std::string::npos) st.Include(fsItalic);
  if (FindUpper(params, "FSUNDERLINE", at) != std::string::npos) st.Include(fsUnderline);
  if (FindUpper(params, "FSSTRIKOUT", at) != std::string::npos) st.Include(fsStrikeOut);
  return st;
}

void TPrintReport::ProcessTag(const std::string& tag) { ProcessTagAt(tag); }


[[gnu::always_inline]] inline bool TPrintReport::RowTag(std::string_view tag, const TLineMarks* marks) {
  // A table row's tags as the print jobs write them are told at once; any
  // other spelling takes the general look of ProcessTagAt, with the same
  // result.
  if (tag.size() < 8 || tag[1] != '/' || tag[2] != 'T') return false;
  if (Begins(tag, "{/TD ", 5)) {
    TagTD(tag.substr(5), marks);
    return true;
  }
  if (tag.size() == 10 && Begins(tag, "{/TRSTART}", 10)) {
    TagTRStart();
    return true;
  }
  if (tag.size() == 8 && Begins(tag, "{/TREND}", 8)) {
    TagTREnd(tag.substr(7));
    return true;
  }
  return false;
}

void TPrintReport::ProcessTagAt(std::string_view tag, const TLineMarks* marks) {
  LineWidth = 1;
  if (RowTag(tag, marks)) return;
  size_t nameEnd = 0;
  // The first blank ends the name; without one (or with one first) the
  // first "}". One look finds the first of both: a tag cut from a line ends
  // at its "}", so a "}" found last leaves no blank after it.
  const size_t n = tag.size();
  const size_t hit = FindEither(tag.data(), 0, n, ' ', '}');
  if (hit == std::string::npos) return;
  if (tag[hit] == ' ' && hit > 0) {
    nameEnd = hit + 1;
  } else if (tag[hit] == '}' && hit == n - 1) {
    nameEnd = hit;
  } else {
    const size_t blank = FindChar(tag.data(), 0, n, ' ');
    if (blank != std::string::npos && blank > 0) {
      nameEnd = blank + 1;
    } else {
      const size_t close = FindChar(tag.data(), 0, n, '}');
      if (close == std::string::npos) return;
      nameEnd = close;
    }
  }
  const TTag tag_ = TagNamed(tag, nameEnd);
  // The tags of every table row first.
  switch (tag_) {
    case kUnknownTag:
      return;
    case kTd:
      TagTD(tag.substr(nameEnd), marks);
      return;
    case kTrstart:
      TagTRStart();
      return;
    case kTrend:
      TagTREnd(tag.substr(nameEnd));
      return;
    default:
      OtherTag(static_cast<int>(tag_), tag.substr(nameEnd));
      return;
  }
}

void TPrintReport::OtherTag(int tagKind, std::string_view params) {
  const TTag tag_ = static_cast<TTag>(tagKind);
  // Most tags read their parameters upper-cased; the cells read them as
  // written, so the upper-cased copy is made only when asked for, in a
  // buffer kept for the next tag. A tag inside this one's handling (a
  // stored header replayed) makes its own copy, so this one's is taken
  // from the buffer, which it gives back when done.
  std::string upper;
  bool upperMade = false;
  struct TGiveBack {
    std::string& from;
    std::string& to;
    ~TGiveBack() {
      if (from.capacity() > to.capacity()) from.swap(to);
    }
  } giveBack{upper, fUpperTag};
  const auto up = [&]() -> const std::string& {
    if (!upperMade) {
      upper.swap(fUpperTag);
      upper.assign(params);
      for (char& ch : upper) ch = UpperChar(ch);
      upperMade = true;
    }
    return upper;
  };
  const auto value = [&](const char* p) { return Trim(GetParamValue(up(), p)); };
  // The same without a copy: as Trim, on a view into the upper-cased text.
  const auto valueView = [&](const char* p) {
    std::string_view v = ParamView(up(), p);
    while (!v.empty() && IsBlank(v.front())) v.remove_prefix(1);
    while (!v.empty() && IsBlank(v.back())) v.remove_suffix(1);
    return v;
  };
  TCanvas& c = Canvas();

  if (tag_ == kColourstart) {
    const TColor colour = StringToColor(Trim(up().substr(0, up().find('}'))));
    PrevColor = ColorToString(c.BrushColor);
    c.BrushColor = colour;
  } else if (tag_ == kPageno) {
    if (PrintToCanvas) PrintPageNoLine();
  } else if (tag_ == kFontstart) {
    const std::string_view fontName = valueView("FONTNAME"), size = valueView("FONTSIZE"),
                           colour = valueView("FONTCOLOR");
    if (!fontName.empty()) c.Font.Name.assign(fontName);
    if (!size.empty()) c.Font.Size = TagInteger("{/FONTSTART", "FONTSIZE", std::string(size), -kMaxFontSize, kMaxFontSize);
    if (!colour.empty()) c.Font.Color = StringToColor(std::string(colour));
  } else if (tag_ == kColourend) {
    if (!PrevColor.empty()) c.BrushColor = StringToColor(PrevColor);
  } else if (tag_ == kFontend) {
  } else if (tag_ == kHlinestart || tag_ == kVlinestart || tag_ == kBoxstart) {
    if (Has(up(), "THICKNESS"))
      LineWidth = TagInteger(tag_ == kHlinestart ? "{/HLINESTART" : tag_ == kVlinestart ? "{/VLINESTART" : "{/BOXSTART",
                             "THICKNESS", value("THICKNESS"), 0, kMaxPixels);
    TStringList& list = tag_ == kHlinestart ? *HLineList : tag_ == kVlinestart ? *VLineList : *BoxList;
    list.Add(StartPoint(XPos, YPos, LineWidth));
  } else if (tag_ == kHlineend) {
    if (HLineList->Count() > 0) {
      int width = 1;
      ParseStartPoint((*HLineList)[0], HLine, width);
      DrawLine(HLine.x, HLine.y, XPos, YPos, width);
      HLineList->Delete(0);
    }
  } else if (tag_ == kVlineend) {
    if (VLineList->Count() > 0) {
      int width = 1;
      ParseStartPoint((*VLineList)[0], Vline, width);
      DrawLine(Vline.x, Vline.y, Vline.x, YPos + PrevFontHeight, width);
      VLineList->Delete(0);
    }
  } else if (tag_ == kBoxend) {
    for (int k = BoxList->Count() - 1; k >= 0; --k) {
      TPoint p;
      int width = 1;
      ParseStartPoint((*BoxList)[k], p, width);
      if (p.x < XPos) {
        Box = p;
        DrawBox(p.x, p.y, XPos, YPos, width);
        BoxList->Delete(k);
        break;
      }
    }
  } else if (tag_ == kPhstart) {
    Header = true;
  } else if (tag_ == kPhend) {
    Header = false;
  } else if (tag_ == kPfstart) {
    PageFooter = true;
    PgFooter = true;
  } else if (tag_ == kPfend) {
    PageFooter = false;
  } else if (tag_ == kRfstart) {
    ReportFooter = true;
  } else if (tag_ == kRfend) {
    ReportFooter = false;
    MeasureReportFooter();
  } else if (tag_ == kNewline) {
    NewLine();
  } else if (tag_ == kBoldstart) {
    c.Font.Style.Include(fsBold);
  } else if (tag_ == kBoldend) {
    c.Font.Style.Exclude(fsBold);
  } else if (tag_ == kItalicstart) {
    c.Font.Style.Include(fsItalic);
  } else if (tag_ == kItalicend) {
    c.Font.Style.Exclude(fsItalic);
  } else if (tag_ == kUnderlinestart) {
    c.Font.Style.Include(fsUnderline);
  } else if (tag_ == kUnderlineend) {
    c.Font.Style.Exclude(fsUnderline);
  } else if (tag_ == kNewpage) {
    if (fSectionWalk > 0) return;
    NewPage();
    if (PrintToCanvas) fTagBreak = true;
  } else if (tag_ == kSkipline) {
    SkipLine();
  } else if (tag_ == kAlign) {
    // The alignment is the first value of the tag, whatever its name.
    std::string align;
    const size_t eq = up().find('=');
    if (eq != std::string::npos) {
      size_t stop = up().find(';', eq + 1);
      if (stop == std::string::npos) stop = up().find('}', eq + 1);
      if (stop != std::string::npos) align = Trim(up().substr(eq + 1, stop - eq - 1));
    }
    const std::string text = Trim(std::string(ParamView(params, "VALUE")));
    if (align == "LEFT")
      TextAt(FLeftMargin, YPos, text);
    else if (align == "RIGHT")
      RightOnPage(text);
    else if (align == "CENTER")
      CenterOnPage(text);
  } else if (tag_ == kThstart) {
    // Read before the stored header, which may hold this tag, is cleared.
    const std::string w = value("TABLEWIDTH");
    TableHeader = true;
    THString.clear();
    ColIndex = 0;
    TRFontHeight = 0;
    if (!w.empty()) TH.x = TableLeft(Scaled(TagInteger("{/THSTART", "TABLEWIDTH", w, 0, kMaxPixels)));
  } else if (tag_ == kThend) {
    TableHeader = false;
  } else if (tag_ == kTcolend) {
    TagTColEnd(params);
  } else if (tag_ == kTcol) {
    TagTCol(params);
  } else if (tag_ == kTablestart) {
    Table = true;
    if (!THString.empty()) {
      const int trailing = TrailingSpace;
      TrailingSpace = 0;
      try {
        PrintTableHeader();
      } catch (...) {
        TrailingSpace = trailing;
        throw;
      }
      TrailingSpace = trailing;
      // The border is checked as a number; the frame itself is drawn by
      // the header and the rows.
      if (Has(up(), "BORDER")) StrToInt(value("BORDER"));
      YPos += Scaled(4);
    }
  } else if (tag_ == kTableend) {
    Table = false;
  } else if (tag_ == kLeftmargin || tag_ == kRightmargin || tag_ == kTopmargin ||
             tag_ == kBottommargin) {
    const std::string v = value("VALUE");
    if (v.empty()) return;
    const bool across = tag_ == kLeftmargin || tag_ == kRightmargin;
    const float inches = MarginTagInches(across ? (tag_ == kLeftmargin ? "{/LEFTMARGIN" : "{/RIGHTMARGIN")
                                                : (tag_ == kTopmargin ? "{/TOPMARGIN" : "{/BOTTOMMARGIN"),
                                         v, across ? FMinMarginRightInches : FMinMarginBottomInches);
    fMarginFromTag = true;
    try {
      if (tag_ == kLeftmargin)
        SetLeftMargin(inches);
      else if (tag_ == kRightmargin)
        SetRightMargin(inches);
      else if (tag_ == kTopmargin)
        SetTopMargin(inches);
      else
        SetBottomMargin(inches);
    } catch (...) {
      fMarginFromTag = false;
      throw;
    }
    fMarginFromTag = false;
  } else if (tag_ == kReportend) {
    TagReportEnd();
  } else if (tag_ == kEndoffile) {
    if (!PrintToCanvas) EndOfDocumentCheck();
  }
}
