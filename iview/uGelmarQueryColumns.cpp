// TGelmarQuery: the grid sink's column heads and the word wrap of grid
// cells, measured with the grid's font.

#include <algorithm>
#include <vector>

#include "iview/uGelmarQuery.h"
#include "platform/canvas/TextMetrics.h"
#include "platform/rtl/Encoding.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "transaction/UGelmarEVAL.h"

namespace {

// A text as its characters: the text's bytes, where each character starts
// in them, and the code point it is measured as (a malformed byte keeps its
// byte and measures as U+FFFD).
struct TChars {
  std::string text;
  std::vector<size_t> starts;
  std::vector<char32_t> points;

  explicit TChars(const std::string& s) { Assign(s); }
  TChars() = default;
  // Reuses the buffers: every wrapped cell of every row comes through here.
  void Assign(const std::string& s) {
    text = s;
    starts.clear();
    points.clear();
    size_t i = 0;
    while (i < s.size()) {
      starts.push_back(i);
      const auto b = static_cast<unsigned char>(s[i]);
      char32_t cp = b;
      if (b < 0x80)
        ++i;
      else if (!NextUtf8(s, i, cp))
        cp = 0xFFFD;
      points.push_back(cp);
    }
  }
  int Count() const { return static_cast<int>(points.size()); }
  size_t Start(int i) const { return i < Count() ? starts[i] : text.size(); }
  TChars Part(int from, int to) const {
    TChars out;
    const size_t b = Start(from);
    out.text = text.substr(b, Start(to) - b);
    for (int i = from; i < to; ++i) out.starts.push_back(starts[i] - b);
    out.points.assign(points.begin() + from, points.begin() + to);
    return out;
  }
  void Erase(int at) {
    const size_t len = Start(at + 1) - starts[at];
    text.erase(starts[at], len);
    starts.erase(starts.begin() + at);
    for (size_t i = at; i < starts.size(); ++i) starts[i] -= len;
    points.erase(points.begin() + at);
  }
  const std::string& Text() const { return text; }
};

// The length of the first line of the characters of t from pos on, within
// count characters; a "~" that ends it is taken out of t.
int WrapPointFrom(TChars& t, int pos, int count) {
  const int left = t.Count() - pos;
  if (count >= left) return left;
  for (int p = 0; p < count; ++p)
    if (t.points[pos + p] == U'~') {
      t.Erase(pos + p);
      return p;
    }
  int at = -1;
  for (int j = count - 1; j >= 0; --j) {
    const char32_t c = t.points[pos + j];
    if (c == U' ' || c == U',' || c == U'.') {
      at = j;
      break;
    }
  }
  return at <= 0 ? count : at + 1;
}

// Nothing but blanks and control characters from pos on.
bool RestBlank(const TChars& t, int pos) {
  for (size_t i = t.Start(pos); i < t.text.size(); ++i)
    if (static_cast<unsigned char>(t.text[i]) > 32) return false;
  return true;
}

}  // namespace

std::string TGelmarQuery::FindWrapPoint(std::string& text, int32_t count) {
  TChars t(text);
  const int n = WrapPointFrom(t, 0, count);
  text = t.Text();
  return t.Part(0, n).Text();
}

// The advances of the ASCII characters, the same values the metrics give
// one by one, so that a sum over them is the sum the metrics make. All are
// taken when the font changes: the wrap measures every cell of every row.
std::array<double, 128>& TGelmarQuery::AsciiWidthsOf(const TFont& font) {
  if (!SameFont(AsciiWidthsFont, font)) {
    TTextMetrics& m = TTextMetrics::Instance();
    for (char32_t c = 0; c < AsciiWidths.size(); ++c) AsciiWidths[c] = m.CharWidthPt(c, font);
    AsciiWidthsFont = font;
  }
  return AsciiWidths;
}

double TGelmarQuery::CharWidthPt(std::array<double, 128>& ascii, char32_t c, const TFont& font) {
  if (c >= ascii.size()) return TTextMetrics::Instance().CharWidthPt(c, font);
  return ascii[c];
}

double TGelmarQuery::TextWidthPx(const std::string& text, const TFont& font) {
  double pt = 0;
  if (font.Size > 0 && !text.empty()) {
    const std::array<double, 128>& ascii = AsciiWidthsOf(font);
    for (char ch : text) {
      const auto b = static_cast<unsigned char>(ch);
      if (b >= 0x80) return TTextMetrics::Instance().WidthPx(text, font);
      pt += ascii[b];
    }
  }
  return pt * 96.0 / 72.0;
}

int32_t TGelmarQuery::WrapCellText(const std::string& given, int32_t row, int32_t col, int32_t width,
                                   bool evaluate) {
  std::string evaluated;
  if (evaluate) evaluated = EvalDisplayExpr(ColData ? ColData->displayexprn : -1);
  const std::string& text = evaluate ? evaluated : given;
  if (width <= 0) width = 150;
  TStringGrid& gr = *fStringGrid;
  const int marker = gr.ColCount() - 1;
  // Most cells fit on one line: measured whole, the same sum of advances.
  // One pass over an ASCII text finds its breaks and sums its advances.
  bool noBreaks = true, ascii7 = true;
  double px = 0;
  if (gr.Font.Size > 0) {
    const std::array<double, 128>& widths = AsciiWidthsOf(gr.Font);
    double pt = 0;
    for (char ch : text) {
      const auto b = static_cast<unsigned char>(ch);
      if (b >= 0x80) {
        ascii7 = false;
        break;
      }
      noBreaks &= b != '~' && b != '\r';
      pt += widths[b];
    }
    px = pt * 96.0 / 72.0;
  } else {
    ascii7 = std::all_of(text.begin(), text.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
  }
  if (!ascii7 || gr.Font.Size <= 0) {
    noBreaks = text.find('~') == std::string::npos && text.find('\r') == std::string::npos;
    px = TextWidthPx(text, gr.Font);
  }
  if (noBreaks && px < width) {
    if (row >= gr.RowCount()) gr.SetRowCount(row + 1);
    gr.Cells(col, row) = text;
    std::string& m = gr.Cells(marker, row);
    if (m.empty()) {
      m.assign(1, '0');
      m += colchar;
    }
    if (row + 1 >= gr.RowCount()) gr.SetRowCount(row + 2);
    return 1;
  }
  // The pixel test is monotonic in pt: below this bound it cannot hold, so
  // the division is made only near the width, with the same result.
  const double surelyNarrower = width * 0.75 * (1.0 - 1e-9);
  std::array<double, 128>& ascii = AsciiWidthsOf(gr.Font);
  // A line of the text into the next grid row, marked as the text's first
  // line or a continuation.
  int32_t lines = 0;
  auto putLine = [&](const char* data, size_t size) {
    if (row >= gr.RowCount()) gr.SetRowCount(row + 1);
    gr.Cells(col, row).assign(data, size);
    std::string& m = gr.Cells(marker, row);
    if (m.empty()) {
      m.assign(1, lines == 0 ? '0' : '1');
      m += colchar;
    }
    ++row;
    if (row >= gr.RowCount()) gr.SetRowCount(row + 1);
    ++lines;
  };
  if (noBreaks && ascii7) {
    // A column narrower than its texts wraps every row. With nothing to take
    // out and a byte per character, the lines below are cut from the bytes
    // themselves, without a character list.
    const int n = static_cast<int>(text.size());
    int pos = 0;
    do {
      int fit = 0;
      double pt = 0;
      for (int i = pos; i < n; ++i) {
        pt += CharWidthPt(ascii, static_cast<unsigned char>(text[i]), gr.Font);
        if (pt >= surelyNarrower && pt * 96.0 / 72.0 >= width) break;
        fit = i + 1 - pos;
      }
      const int count = fit == 0 ? 10 : fit;
      int len = n - pos;
      if (count < len) {
        int at = -1;
        for (int j = count - 1; j >= 0; --j) {
          const char c = text[static_cast<size_t>(pos + j)];
          if (c == ' ' || c == ',' || c == '.') {
            at = j;
            break;
          }
        }
        len = at <= 0 ? count : at + 1;
      }
      putLine(text.data() + pos, static_cast<size_t>(len));
      pos += len;
    } while (std::any_of(text.begin() + pos, text.end(),
                         [](char ch) { return static_cast<unsigned char>(ch) > 32; }));
    return lines;
  }
  // The lines are taken from one character list, from pos on, so that a
  // long text is not copied once per line; a "~" or CR that ends a line is
  // taken out of it.
  thread_local TChars chars;
  chars.Assign(text);
  int pos = 0;
  auto find = [](char32_t c, int from, int to) {
    for (int i = from; i < to; ++i)
      if (chars.points[i] == c) return i;
    return -1;
  };
  do {
    int fit = 0;
    double pt = 0;
    for (int i = pos; i < chars.Count(); ++i) {
      pt += CharWidthPt(ascii, chars.points[i], gr.Font);
      if (pt >= surelyNarrower && pt * 96.0 / 72.0 >= width) break;
      fit = i + 1 - pos;
    }
    int end = pos + WrapPointFrom(chars, pos, fit == 0 ? 10 : fit);
    int next = end;
    for (char32_t stop : {U'~', U'\r'}) {
      const int at = find(stop, pos, end);
      if (at < 0) continue;
      chars.Erase(at);
      end = next = at;
    }
    putLine(chars.text.data() + chars.Start(pos), chars.Start(end) - chars.Start(pos));
    pos = next;
  } while (!RestBlank(chars, pos));
  return lines;
}

// ---- CreateColumns ------------------------------------------------------------------------

int32_t TGelmarQuery::WriteCaption(int32_t k, const std::string& caption, int32_t lines,
                                   int32_t grouped) {
  (void)lines;
  TStringGrid& gr = *fStringGrid;
  const bool wrapped = caption.find('~') != std::string::npos;
  const int32_t width = Cols[k - 1]->width;
  if (rfixedrow < 2) {
    if (WordWrap && wrapped) return WrapCellText(caption, 0, k, width, false);
    gr.Cells(k, 0) = Trim(caption);
    return 1;
  }
  if (!WordWrap || !wrapped) {
    gr.Cells(k, 1) = Trim(caption);
    return 2;
  }
  if (grouped == 0 && pivot < 0) return WrapCellText(caption, 0, k, width, false);
  return 1 + WrapCellText(caption, 1, k, width, false);
}

void TGelmarQuery::CreateColumns() {
  Trace("Creating Columns");
  TotPivotRows = 0;
  const std::string activeCol = parser->GetVarValue("ActiveCol");
  ActiveRow = FirstVisibleColNo = LastActiveRow = 0;
  OldValues.Clear();
  AlignmentList.Clear();
  HiColData.Clear();
  RunningTotals.Clear();
  TStringGrid* gr = fStringGrid;
  const int32_t n = static_cast<int32_t>(Cols.size());

  if (gr) {
    gr->SetColCount(n + 2);
    gr->SetRowCount(rfixedrow + 1);
    gr->SetFixedRows(rfixedrow);
    ActiveRow = gr->FixedRows() - 1;
    gr->SetColWidths(0, build || !hideFirstCol ? 22 : 1);
    gr->SetColWidths(n + 1, -1);
    ClearStringGrid();
    gr->Cells(n + 1, 0) = "[b][l]";
  }

  rfixedrow = 1;
  int32_t lines = 0, grouped = 0;
  for (const auto& c : Cols) {
    int32_t parts = 1;
    for (char ch : c->ColumnHeading)
      if (ch == '~') ++parts;
    lines = std::max(lines, parts);
    if (c->groupno > 0) ++grouped;
  }
  rfixedrow = std::max<int32_t>(1, lines);
  if (grouped > 0 || pivot >= 0) ++rfixedrow;

  int32_t mostRows = 0;
  for (int32_t k = 1; k <= n; ++k) {
    TColData& c = *Cols[k - 1];
    AlignmentList.Add(c.alignment);
    HiColData.Add("");
    if (c.RunningTotal) RunningTotals.Add(IntToStr(k));
    if (!gr) continue;
    const std::string caption = c.ColumnHeading.find('{') != std::string::npos
                                    ? RePlaceCaption("columncaption", c.ColumnHeading)
                                    : c.ColumnHeading;
    ColData = &c;
    const int32_t rows = WriteCaption(k, caption, lines, grouped);
    if (c.hidden || NotInView.IndexOf(c.columnname) >= 0) {
      gr->SetColWidths(k, -1);
    } else {
      gr->SetColWidths(k, c.width);
      if (FirstVisibleColNo == 0) FirstVisibleColNo = c.columnno;
    }
    mostRows = std::max(mostRows, rows);
    if (rows > gr->FixedRows()) {
      if (gr->RowCount() < rows + 1) gr->SetRowCount(rows + 1);
      gr->SetFixedRows(rows);
      ActiveRow = rows - 1;
    }
  }

  if (XMaster) XMaster.ChildNode("a60").SetText(IntToStr(rfixedrow));
  if (gr) {
    gr->SetRowCount(rfixedrow + 1);
    gr->SetFixedRows(rfixedrow);
    for (int32_t r = gr->FixedRows(); r < mostRows && r < gr->RowCount(); ++r)
      gr->Cells(n + 1, r) += "[b][l]";
  }

  parser->RegisterVar("ActiveCol", 'n', activeCol);
  FilterExprn = -1;
  if (XMaster) {
    IXMLNode a31 = XMaster.ChildNodes().FindNode("a31");
    const std::string filter = a31 ? a31.Text() : "";
    if (!Trim(filter).empty()) FilterExprn = parser->Prepare(filter);
  }
  if (gr) ActiveRow = gr->FixedRows() - 1;
}
