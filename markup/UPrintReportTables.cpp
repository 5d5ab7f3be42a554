// Tables of the markup: the stored header and its columns, rows of cells,
// frame lines, and the page break a nearly full page forces at a row end.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "markup/UPrintReport.h"
#include "markup/UPrintReportScan.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"

namespace {

// What TextAt is given of a cell laid out and not drawn.
const std::string kNoText;

// As Trim, on a view.
std::string_view TrimView(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

// Whether the upper-cased s is "FALSE".
bool IsFalse(std::string_view s) {
  constexpr std::string_view kFalse = "FALSE";
  if (s.size() != kFalse.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i] >= 'a' && s[i] <= 'z' ? static_cast<char>(s[i] - 'a' + 'A') : s[i];
    if (c != kFalse[i]) return false;
  }
  return true;
}

// Halves to even, as lrint does in the default rounding mode: inline, since
// every row end asks for it.
long RoundEven(double v) {
#if defined(__SSE2__) && defined(__x86_64__)
  return _mm_cvtsd_si64(_mm_set_sd(v));
#else
  return std::lrint(v);
#endif
}

// Whether "FONTSTYLE", in any case, begins at s[at].
bool FontStyleAt(std::string_view s, size_t at) {
  constexpr std::string_view kName = "FONTSTYLE";
  if (at + kName.size() > s.size()) return false;
  for (size_t k = 0; k < kName.size(); ++k) {
    const char c = s[at + k] >= 'a' && s[at + k] <= 'z' ? static_cast<char>(s[at + k] - 'a' + 'A') : s[at + k];
    if (c != kName[k]) return false;
  }
  return true;
}

}  // namespace

void TPrintReport::ColumnOutOfBounds(int index) {
  throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
}

void TPrintReport::PrintTableHeader() {
  TH.y = YPos;
  YPos += Scaled(4);
  MeasureLineHeight(THString);
  ColList.clear();
  ColIndex = 0;
  WalkStored(THString, "{/THEND}", true, TWalkEnd::BeforeLastChar);
}

TPrintReport::TColumnTag& TPrintReport::ColumnTagOf(std::string_view params) {
  // The stored table header is read again at every page it starts: a
  // column tag already read gives what it said at once.
  for (TColumnTag& t : fColumnTags)
    if (t.Params.size() == params.size() && std::memcmp(t.Params.data(), params.data(), params.size()) == 0)
      return t;
  // Views into one upper-cased copy, not a string per parameter.
  std::string& upper = fUpperCol;
  upper.assign(params);
  for (char& ch : upper)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  const std::string_view up = TrimView(upper);
  const auto value = [&](std::string_view p) { return TrimView(ParamView(up, p)); };
  TColumnTag t;
  t.Params.assign(params);
  const std::string_view fontName = value("FONTNAME"), size = value("FONTSIZE"), colour = value("FONTCOLOR");
  t.FontName.assign(fontName);
  t.HasSize = !size.empty();
  if (t.HasSize) t.Size = TagInteger("{/TCOL", "FONTSIZE", std::string(size), -kMaxFontSize, kMaxFontSize);
  t.HasColour = !colour.empty();
  if (t.HasColour) t.Colour = StringToColor(std::string(colour));
  t.Style = FontStyleOf(up);
  const std::string_view width = value("WIDTH");
  t.HasWidth = !width.empty();
  if (t.HasWidth) t.Width = TagInteger("{/TCOL", "WIDTH", std::string(width), 0, kMaxPixels);
  t.Align.assign(value("ALIGN"));
  t.Line = !IsFalse(TrimView(ParamView(params, "VLINE")));
  t.Caption.assign(ParamView(params, "VALUE"));
  // Kept only once read whole: a malformed number raises again next time.
  if (fColumnTags.size() >= 64) fColumnTags.clear();
  fColumnTags.push_back(std::move(t));
  return fColumnTags.back();
}

void TPrintReport::TagTCol(std::string_view params) {
  TableHeader = true;
  TColumnTag& t = ColumnTagOf(params);
  auto col = std::make_unique<TColumnInfoRecord>();
  col->Index = ColIndex;
  col->XPosition = ColList.empty() ? TH.x : ColList.back()->XPosition + ColList.back()->Width;
  col->YPosition = YPos;
  col->Font = std::make_unique<TFont>();
  if (!t.FontName.empty()) col->Font->Name = t.FontName;
  if (t.HasSize) col->Font->Size = t.Size;
  if (t.HasColour) col->Font->Color = t.Colour;
  col->Font->Style = t.Style;
  col->Width = t.HasWidth ? Scaled(t.Width) : 0;
  col->Alignment = t.Align;
  col->Line = t.Line;
  ColList.push_back(std::move(col));
  if (!t.Caption.empty()) {
    TCanvas& c = Canvas();
    if (!t.FontName.empty()) c.Font.Name = t.FontName;
    if (t.HasSize) c.Font.Size = t.Size;
    c.Font.Color = clBlack;
    c.Font.Style.Clear();
    c.Font.Style.Include(fsBold);
    const bool known = !PrintToCanvas && t.CaptionCanvas == &c && t.CaptionPixelsPerInch == c.PixelsPerInch &&
                       SameFont(c.Font, t.CaptionFont);
    if (!known) {
      t.CaptionWidth = c.TextWidth(t.Caption);
      if (!PrintToCanvas) {
        t.CaptionCanvas = &c;
        t.CaptionPixelsPerInch = c.PixelsPerInch;
        t.CaptionFont = c.Font;
      }
    }
    const TColumnInfoRecord& col = *ColList.back();
    TextAt(col.XPosition + col.Width / 2 - t.CaptionWidth / 2, YPos, t.Caption, t.CaptionWidth);
  }
  ++ColIndex;
}

void TPrintReport::TagTColEnd(std::string_view params) {
  YPos += TRFontHeight + Scaled(6) + Scaled(TrailingSpace);
  Canvas().Font.Style.Exclude(fsBold);
  // Compared as written: "LINE=false" still draws the line.
  DrawHeaderLines(TrimView(ParamView(params, "LINE")) != "FALSE");
}

void TPrintReport::DrawHeaderLines(bool drawBottom) {
  const int left = Column(0).XPosition;
  int right = left;
  for (const auto& c : ColList) right = std::max(right, c->XPosition);
  DrawLine(left, TH.y, right, TH.y, LineWidth);
  for (const auto& c : ColList)
    if (c->Line) DrawLine(c->XPosition, TH.y, c->XPosition, YPos, LineWidth);
  if (drawBottom) DrawLine(left, YPos, right, YPos, LineWidth);
  LastTDYPos = YPos;
}

void TPrintReport::DrawRowLines(bool drawBottom) {
  const int left = Column(0).XPosition;
  if (!PrintToCanvas) {
    // Laid out, not drawn: the rules leave only the pen where the last of
    // them starts, which one move gives.
    TCanvas& c = Canvas();
    if (drawBottom) {
      c.PenWidth = LineWidth;
      c.MoveTo(left, YPos);
    } else {
      for (auto it = ColList.rbegin(); it != ColList.rend(); ++it) {
        if (!(*it)->Line) continue;
        c.PenWidth = LineWidth;
        c.MoveTo((*it)->XPosition, LastTDYPos);
        break;
      }
    }
    LastTDYPos = YPos;
    return;
  }
  // One walk of the columns: the rules in their order, the right end
  // found on the way for the bottom line drawn after them.
  int right = left;
  for (const auto& c : ColList) {
    right = std::max(right, c->XPosition);
    if (c->Line) DrawLine(c->XPosition, LastTDYPos, c->XPosition, YPos, LineWidth);
  }
  if (drawBottom) DrawLine(left, YPos, right, YPos, LineWidth);
  LastTDYPos = YPos;
}

void TPrintReport::TagTRStart() {
  TRFontHeight = 0;
  if (!THString.empty()) {
    TableDataIndex = 0;
    XPos = FLeftMargin;
    YPos += Scaled(4);
  }
  if (ChangeFont) {
    Canvas().Font = *OldFont;
    ChangeFont = false;
  }
}

void TPrintReport::CellFont(std::string_view params, const TColumnInfoRecord& col, TCanvas& c) {
  // Most cells name no font and no style: one look at the places where
  // either could begin spares the searches.
  bool fonted = false, styled = false;
  for (size_t i = 0; i < params.size() && !(fonted && styled); ++i) {
    const char ch = params[i];
    if (ch != 'F' && ch != 'f') continue;
    if (!fonted && params.compare(i, 4, "FONT") == 0) fonted = true;
    if (!styled && FontStyleAt(params, i)) styled = true;
  }
  const std::string_view fontName = fonted ? TrimView(ParamView(params, "FONTNAME")) : std::string_view();
  const std::string_view size = fonted ? TrimView(ParamView(params, "FONTSIZE")) : std::string_view();
  const std::string_view colour = fonted ? TrimView(ParamView(params, "FONTCOLOR")) : std::string_view();
  if (!fontName.empty())
    c.Font.Name.assign(fontName);
  else if (!SameText(c.Font.Name, col.Font->Name))
    c.Font.Name = col.Font->Name;
  c.Font.Size =
      size.empty() ? col.Font->Size : TagInteger("{/TD", "FONTSIZE", std::string(size), -kMaxFontSize, kMaxFontSize);
  c.Font.Color = colour.empty() ? col.Font->Color : StringToColor(std::string(colour));
  const TFontStyles style = styled ? FontStyleOf(params) : TFontStyles();
  c.Font.Style = style.Empty() ? col.Font->Style : style;
}

void TPrintReport::TagTD(std::string_view params, const TLineMarks* marks, std::string_view value) {
  TColumnInfoRecord& col = Column(TableDataIndex);
  XPos = col.XPosition + 10;
  TCanvas& c = Canvas();
  if (!marks || marks->Font || marks->FontStyle) {
    CellFont(params, col, c);
  } else {
    // The line names no font and no style: the column's font as it is.
    const TFont& f = *col.Font;
    if (!SameText(c.Font.Name, f.Name)) c.Font.Name = f.Name;
    c.Font.Size = f.Size;
    c.Font.Color = f.Color;
    c.Font.Style = f.Style;
  }
  // Laid out, not drawn, the text is only measured: through the view, with
  // no copy of it.
  const std::string& drawn = PrintToCanvas ? fCellText.assign(value) : kNoText;
  if (TableHeader) {
    c.Font.Style.Include(fsBold);
    c.Font.Color = clBlack;
    const int w = c.TextWidthOf(value);
    TextAt(col.XPosition + col.Width / 2 - w / 2, YPos, drawn, w);
  } else if (!THString.empty()) {
    const std::string& a = col.Alignment;
    if (a.size() == 4 && std::memcmp(a.data(), "LEFT", 4) == 0) {
      TextAt(col.XPosition + 5, YPos, drawn, c.TextWidthOf(value));
    } else if (a.size() == 5 && std::memcmp(a.data(), "RIGHT", 5) == 0) {
      const int w = c.TextWidthOf(value);
      TextAt(col.XPosition + col.Width - w - 5, YPos, drawn, w);
    } else if (a.size() == 6 && std::memcmp(a.data(), "CENTER", 6) == 0) {
      const int w = c.TextWidthOf(value);
      TextAt(col.XPosition + col.Width / 2 - w / 2, YPos, drawn, w);
    }
  }
  ++TableDataIndex;
}

void TPrintReport::TagTD(std::string_view params, const TLineMarks* marks) {
  // Mostly the cell's only parameter, written first: found without a search.
  const bool valueFirst = params.size() > 6 && std::memcmp(params.data(), "VALUE=", 6) == 0;
  TagTD(params, marks, valueFirst ? printreport::ValueAfter(params, 5) : ParamView(params, "VALUE"));
}

void TPrintReport::TagTREnd(std::string_view params) {
  if (!THString.empty()) {
    TableDataIndex = 0;
    if (ColList.empty()) TRFontHeight = MaxFontHeight;
    YPos += TRFontHeight + Scaled(6) + Scaled(TrailingSpace);
    // Mostly the tag has no parameter: its "}" alone is no "LINE".
    const bool drawBottom = params.size() < 4 || !IsFalse(TrimView(ParamView(params, "LINE"))) || SendTotal;
    if (!ColList.empty()) DrawRowLines(drawBottom);
  } else {
    YPos += FontHeight + Scaled(4);
    XPos = FLeftMargin;
  }
  if (SendTotal) {
    // The font in force goes over the break and is put back at the next row.
    *OldFont = Canvas().Font;
    ChangeFont = true;
    NewPage();
    SendTotal = false;
  } else if (!PrintToCanvas) {
    CheckSendTotal();
  }
}

void TPrintReport::TagReportEnd() {
  if (THString.empty()) return;
  YPos += TRFontHeight + Scaled(6);
  if (!ColList.empty()) DrawRowLines(true);
}

void TPrintReport::CheckSendTotal() {
  if (PgFooter) {
    if (YPos > FBottomMargin - FooterHeight) SendTotal = true;
  } else if (YPos > FBottomMargin - static_cast<int>(RoundEven(FBottomMargin * 0.1))) {
    SendTotal = true;
  }
}

void TPrintReport::UpdateRowHeight() {
  TCanvas& c = Canvas();
  if (FPreview)
    TRFontHeight = std::max({TRFontHeight, c.GetTextMetrics().tmHeight, row_height});
  else
    RowHeightFromCell(CellHeight(c));
}

int TPrintReport::TableLeft(int w) {
  if (w < PgWidth - FLeftMargin) {
    const int x = (PgWidth - static_cast<int>(std::lrint(PgWidth * 0.05))) / 2 + FLeftMargin - w / 2;
    return x < 0 ? FLeftMargin : x;
  }
  return FLeftMargin;
}

int TPrintReport::RowHeightScaled(int cell) const {
  return static_cast<int>(std::lrint(cell * row_height / 18.0));
}
