#include "iview/UConvSGridToHtml.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "db/uDBManager.h"
#include "iview/uGelmarQuery.h"
#include "iview/uGelmarQueryHtmlText.h"
#include "platform/rtl/Encoding.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"
#include "transaction/UGelmarEVAL.h"

namespace {

constexpr const char* kPageColor = "#FFFFFF";
constexpr const char* kFixedRowColor = "#55519A";
constexpr const char* kFirstDataColor = "#D9E3FC";
constexpr const char* kOtherDataColor = "#F1F1FF";
constexpr const char* kFixedFontColor = "#FFFFFF";
constexpr const char* kDataFontColor = "#000000";
constexpr const char* kPivotFontSize = "1";

bool Has(const std::string& s, const char* what) { return s.find(what) != std::string::npos; }

// Grid texts are database values: written as they stand they could carry
// markup, script included, into a mail.
std::string Escaped(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  iview::html::AppendEscaped(out, s);
  return out;
}

void AppendInt(std::string& out, int v) {
  char digits[16];
  const auto r = std::to_chars(digits, digits + sizeof digits, v);
  out.append(digits, static_cast<size_t>(r.ptr - digits));
}

std::vector<std::string> SplitCommas(const std::string& s) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    const size_t at = s.find(',', from);
    parts.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + 1;
  }
  return parts;
}

bool IsTrue(const std::string& s) { return SameText(s, "true"); }

// The colour the marker rule gives a text of markers, or none.
const char* MarkerRule(const std::string& t) {
  if (Has(t, "[l]")) return "black";
  if (Has(t, "[bt]") || Has(t, "[cb]") || Has(t, "[st]")) return "maroon";
  if (Has(t, "[gt]")) return "Green";
  return nullptr;
}

// Widens bytes below 0x80 into UTF-16LE at w, sixteen at a time where the
// processor allows; stops at the first other byte. Returns how many were
// widened.
size_t WidenAscii(const char* s, size_t n, char* w) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    if (_mm_movemask_epi8(v) != 0) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 2 * i), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 2 * i + 16), _mm_unpackhi_epi8(v, zero));
  }
  if (i + 8 <= n) {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + i));
    if (_mm_movemask_epi8(v) == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 2 * i), _mm_unpacklo_epi8(v, zero));
      i += 8;
    }
  }
#endif
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) break;
    w[2 * i] = static_cast<char>(c);
    w[2 * i + 1] = 0;
  }
  return i;
}

}  // namespace

void TConvertStrGridToHTML::Trace(const std::string& s) const {
  if (QnProvider && QnProvider->dbm && QnProvider->dbm->gf) QnProvider->dbm->gf->Trace(s);
}

void TConvertStrGridToHTML::Put(std::string_view text) {
  // UTF-16 takes at most two bytes per byte of UTF-8.
  const size_t need = fLength + 2 * text.size() + 4;
  if (need > fBuffer.size()) fBuffer.resize(std::max(need, 2 * fBuffer.size()));
  const size_t done = WidenAscii(text.data(), text.size(), fBuffer.data() + fLength);
  fLength += 2 * done;
  if (done == text.size()) return;
  // The rest from the character the ASCII run stopped at.
  const std::string wide = Utf8ToUtf16LE(std::string(text.substr(done)));
  std::memcpy(fBuffer.data() + fLength, wide.data(), wide.size());
  fLength += wide.size();
}

void TConvertStrGridToHTML::PutWide(std::string_view wide) {
  const size_t need = fLength + wide.size() + 4;
  if (need > fBuffer.size()) fBuffer.resize(std::max(need, 2 * fBuffer.size()));
  std::memcpy(fBuffer.data() + fLength, wide.data(), wide.size());
  fLength += wide.size();
}

void TConvertStrGridToHTML::EndLine() {
  if (fLength + 4 > fBuffer.size()) fBuffer.resize(fLength + 4);
  std::memcpy(fBuffer.data() + fLength, "\r\0\n\0", 4);
  fLength += 4;
  if (fLength >= (1u << 20)) Flush();
}

void TConvertStrGridToHTML::Add(std::string_view line) {
  Put(line);
  EndLine();
}

void TConvertStrGridToHTML::Flush() {
  fOut->write(fBuffer.data(), static_cast<std::streamsize>(fLength));
  if (!*fOut) throw Exception("Cannot write the html file");
  fLength = 0;
}

void TConvertStrGridToHTML::SaveAsHtmlFile(const std::string& QName, const std::string& FileName) {
  QueryName = QName;
  if (QueryCaption.empty()) QueryCaption = QName;
  // The lines go to the file as they are made, beside the target under a
  // name of their own, renamed over it when whole: a failure leaves neither
  // a half page nor a lost earlier one.
  const std::string temp = FileName + ".tmp";
  try {
    if (!StringGrid) throw Exception("No grid to convert");
    std::ofstream out(ToLocalPath(temp), std::ios::binary | std::ios::trunc);
    if (!out) throw Exception("Cannot create file " + temp);
    fOut = &out;
    fBuffer.resize((1u << 20) + (1u << 16));
    std::memcpy(fBuffer.data(), "\xFF\xFE", 2);
    fLength = 2;
    WriteHead();
    WriteTable();
    Flush();
    out.close();
    fOut = nullptr;
    if (!out) throw Exception("Cannot write file " + temp);
    std::error_code ec;
    std::filesystem::rename(ToLocalPath(temp), ToLocalPath(FileName), ec);
    if (ec) throw Exception("Cannot write file " + FileName + ": " + ec.message());
  } catch (const std::exception& e) {
    fOut = nullptr;
    fBuffer.clear();
    fBuffer.shrink_to_fit();
    fLength = 0;
    Trace(e.what());
    std::error_code ec;
    std::filesystem::remove(ToLocalPath(temp), ec);
    throw Exception("Unable to create a html file");
  }
  fBuffer.clear();
  fBuffer.shrink_to_fit();
  fLength = 0;
}

void TConvertStrGridToHTML::WriteHead() {
  Add(
      "<html><head><style type=\"text/css\">table.myborder { border:1px solid blue;}</style><title>" +
      QueryCaption + "</title></head><body bgcolor=" + kPageColor + ">");
  Add("<center><h3 ><font color=\"Blue\"><u>" + QueryCaption + "</u></font></h3>");
  Add("<center><h4><font color=\"Orange\">" + Heading1 + "</font></h4>");
  Add("<center><h5><font color=\"Blue\">" + Heading2 + "</font></h5>");
  Add("<center><h6><font color=\"Orange\">" + Heading3 + "</font></h6>");
}

std::string TConvertStrGridToHTML::Align(int32_t col, int32_t row) const {
  if (row == 0) return " align=center";
  const char letter =
      col >= 1 && static_cast<size_t>(col) <= ColumnsDatatype.size() ? ColumnsDatatype[col - 1] : ' ';
  switch (letter) {
    case 'R': case 'r': return " align=right";
    case 'C': case 'c': return " align=center";
    default: return " align=left";
  }
}

void TConvertStrGridToHTML::WriteTable() {
  TStringGrid& g = *StringGrid;
  const int last = g.ColCount() - 1;
  int64_t width = 0;
  for (int i = 1; i <= last; ++i)
    if (g.ColWidths(i) >= 0) width += g.ColWidths(i);
  if (iview)
    for (int i = 0; i < iview->AlignmentList.Count(); ++i) {
      const std::string& a = iview->AlignmentList[i];
      ColumnsDatatype += a.empty() ? std::string(" ") : a.substr(0, 1);
    }
  Add(" <table border=\"" + IntToStr(BorderSize) + "\" width=\"" + IntToStr(width) +
                "\" height=\"0\" class= \"myborder\">");
  int first = 0;
  if (pivot >= 0) {
    WritePivotHeadRow();
    first = 1;
  }
  const std::string face = g.Font.Name;
  // Read through a const grid: reading a row must not mark it written,
  // or every row read would be packed again once it leaves the open rows.
  const TStringGrid& cg = g;
  // What every row repeats: a column's opening up to its height, and from
  // its alignment up to its font size.
  std::vector<std::string> heads(static_cast<size_t>(last) + 1), mids(static_cast<size_t>(last) + 1);
  const std::string fontMid = std::string("\" face=\"") + face + "\" style = \"font-size:";
  for (int i = 1; i <= last; ++i) {
    heads[i] = " <td width=\"" + IntToStr(g.ColWidths(i)) + "\" height=\"";
    mids[i] = "\" " + Align(i, 1) + "><font color=\"";
  }
  // The same as UTF-16 for the data rows, the opening with the row height
  // in it: most of a cell's bytes are copied, not widened.
  std::vector<std::string> wideOpens(static_cast<size_t>(last) + 1);
  const std::string wideFontMid = Utf8ToUtf16LE(fontMid);
  int wideHeightOf = -1;
  const std::string fixedRowOpen = std::string("<tr bgcolor=") + kFixedRowColor + ">";
  const std::string firstRowOpen = std::string("<tr bgcolor=") + kFirstDataColor + ">";
  const std::string otherRowOpen = std::string("<tr bgcolor=") + kOtherDataColor + ">";
  int dataRow = 0;
  std::string line, markers, lower, height;
  int heightOf = -1;
  for (int r = first; r < g.RowCount(); ++r) {
    const bool heading = r < g.FixedRows();
    if (heading) {
      Add(fixedRowOpen);
      dataRow = 0;
    } else {
      Add(dataRow % 2 == 0 ? firstRowOpen : otherRowOpen);
      ++dataRow;
    }
    // Every marker is in brackets: a row without one needs no case copies.
    const std::string& mark = cg.Cells(last, r);
    if (mark.find('[') == std::string::npos) {
      markers.clear();
      lower.clear();
    } else {
      markers = UpperCase(mark);
      lower = LowerCase(markers);
    }
    const TRowMarks marks = RowMarks(lower);
    const bool grand = Has(markers, "[GT]");
    const bool sub = !grand && (Has(markers, "[U]") || Has(markers, "[ST]"));
    if (g.RowHeights(r) != heightOf) {
      heightOf = g.RowHeights(r);
      height = IntToStr(heightOf);
    }
    for (int i = 1; i <= last; ++i) {
      if (g.ColWidths(i) == -1) continue;
      const char* open = "";
      const char* close = "";
      std::string_view colour = heading ? kFixedFontColor : kDataFontColor;
      if (grand) {
        open = "<b>", close = "</b>", colour = "Green";
      } else if (sub) {
        open = "<b><u>", close = "</u></b>", colour = "maroon";
      }
      int size = 11;
      if (heading) {
        open = "<b>", close = "</b>", colour = kFixedFontColor;
      } else {
        const TCellFont c = CellFont(i, r, marks);
        colour = c.colour;
        if (c.bold) open = "<b>", close = "</b>";
        size = c.size < 9 ? 11 : c.size + 3;
      }
      const std::string& cell = cg.Cells(i, r);
      // The size, the value and the cell's end.
      auto finish = [&] {
        AppendInt(line, size);
        line += "px\">";
        line += open;
        if (cell.empty())
          line += "&nbsp;";
        else
          iview::html::AppendEscaped(line, cell);
        line += close;
        line += "</font></td>";
        Add(line);
      };
      if (r != 0) {
        if (wideHeightOf != heightOf) {
          for (int k = 1; k <= last; ++k) wideOpens[k] = Utf8ToUtf16LE(heads[k] + height + mids[k]);
          wideHeightOf = heightOf;
        }
        PutWide(wideOpens[i]);
        Put(colour);
        PutWide(wideFontMid);
        line.clear();
        finish();
        continue;
      }
      // Built whole, then widened in one pass: the pieces are short.
      line.assign(heads[i]);
      line += height;
      if (r == 0) {
        line += "\" ";
        line += Align(i, 0);
        line += "><font color=\"";
      } else {
        line += mids[i];
      }
      line += colour;
      line += fontMid;
      finish();
    }
    Add(" </tr>");
  }
  Add(" </table>");
  Add("</body>");
  Add("</html>");
}

void TConvertStrGridToHTML::WritePivotHeadRow() {
  TStringGrid& g = *StringGrid;
  const std::string face = g.Font.Name;
  const std::string height = IntToStr(g.RowHeights(0));
  Add(std::string("<tr bgcolor=") + kFixedRowColor + ">");
  std::string pending;
  int count = 0;
  auto groupCell = [&]() {
    Add(" <td colspan=\"" + IntToStr(count) + "\" height=\"" + height + "\"  align=center><font color=\"" +
                  kFixedFontColor + "\" face=\"" + face + "\" size = " + kPivotFontSize + "><b>" + pending +
                  "</b></font></td>");
    count = 0;
    pending.clear();
  };
  for (size_t k = 0; k < cols.size(); ++k) {
    const TColData& c = *cols[k];
    if (c.hidden) continue;
    const int col = static_cast<int>(k) + 1;
    if (!c.groupheading.empty()) {
      if (!pending.empty() && pending != c.groupheading) groupCell();
      pending = c.groupheading;
      ++count;
    } else {
      if (!pending.empty()) groupCell();
      const std::string cell = col < g.ColCount() ? g.Cells(col, 0) : std::string();
      // The heading cells of this row take their column's alignment.
      Add(" <td width=\"" + IntToStr(c.width) + "\" height=\"" + height + "\" " + Align(col, 1) +
                    "><font color=\"" + kFixedFontColor + "\" face=\"" + face + "\" size = " + kPivotFontSize +
                    "><b>" + (cell.empty() ? std::string("&nbsp;") : Escaped(cell)) + "</b></font></td>");
    }
  }
  if (!pending.empty()) groupCell();
  Add(" </tr>");
}

std::string TConvertStrGridToHTML::Getcellfontstr(int32_t cl, int32_t rw) {
  TStringGrid& g = *StringGrid;
  if (rw >= g.RowCount() || !iview || cl < 1 || static_cast<size_t>(cl) > iview->Cols.size()) return ",,0";
  const std::string lower = LowerCase(std::as_const(g).Cells(g.ColCount() - 1, rw));
  const TCellFont f = CellFont(cl, rw, RowMarks(lower));
  return std::string(f.colour) + "," + (f.bold ? "T" : "") + "," + IntToStr(f.size);
}

TConvertStrGridToHTML::TRowMarks TConvertStrGridToHTML::RowMarks(const std::string& lower) {
  TRowMarks m;
  m.lower = &lower;
  m.value = Has(lower, "[v]");
  m.rule = MarkerRule(lower);
  return m;
}

TConvertStrGridToHTML::TCellFont TConvertStrGridToHTML::CellFont(int32_t cl, int32_t rw, const TRowMarks& m) {
  TCellFont f;
  if (rw >= StringGrid->RowCount() || !iview || cl < 1 || static_cast<size_t>(cl) > iview->Cols.size()) return f;
  coldata = iview->Cols[static_cast<size_t>(cl) - 1].get();
  f.colour = coldata->fontcolor;
  f.size = coldata->fontsize;
  if (rw < StringGrid->FixedRows()) {
    f.colour = {};
  } else {
    // The marker rule reads the cell-font answer when there is one, else
    // the row's markers.
    const char* rule = m.rule;
    if (m.value) {
      if (coldata->cellFont) {
        const std::string t = EvalCellFont(cl, rw);
        if (!t.empty()) rule = MarkerRule(t);
      } else if (!coldata->font.empty()) {
        rule = MarkerRule(coldata->font);
      }
      f.colour = coldata->fontcolor;
    } else {
      f.colour = {};
    }
    f.size = coldata->fontsize;
    f.bold = coldata->fontbold;
    if (rule) f.colour = rule;
  }
  if (f.colour.substr(0, 2) == "cl") f.colour.remove_prefix(2);
  return f;
}

std::string TConvertStrGridToHTML::EvalCellFont(int32_t cl, int32_t rw) {
  std::string result;
  if (std::as_const(*StringGrid).Cells(cl, rw).empty()) return result;
  iview->RegisterRow(rw);
  TColData& c = *coldata;
  IXMLNodeList rules = c.cellFont.ChildNodes();
  for (int i = 0; i < rules.Count(); ++i) {
    IXMLNode rule = rules[i];
    if (rule.NodeType() != ntElement) continue;
    const bool ok = iview->parser && iview->parser->Evaluate(rule.Text());
    if (ok && UpperCase(iview->parser->Value) == "T") {
      std::vector<std::string> p = SplitCommas(rule.Attribute("textstyle"));
      p.resize(5);
      c.fontname = p[0];
      c.fontbold = p[1] == "t";
      c.fontitalic = p[2] == "t";
      c.fontunderline = p[3] == "t";
      c.fontcolor = p[4];
      return "~";
    }
    if (c.font.empty()) {
      c.fontname.clear();
      c.fontcolor.clear();
      c.fontbold = c.fontstrike = c.fontunderline = c.fontitalic = false;
      c.fontsize = 8;
    } else {
      std::vector<std::string> p = SplitCommas(c.font.substr(1));
      p.resize(8);
      c.fontname = p[0].empty() ? p[0] : p[0].substr(1);
      c.fontsize = StrToIntDef(p[1], c.fontsize);
      c.fontcolor = p[2];
      c.fontbold = IsTrue(p[4]);
      c.fontitalic = IsTrue(p[5]);
      c.fontunderline = IsTrue(p[6]);
      c.fontstrike = IsTrue(p[7].empty() ? p[7] : p[7].substr(0, p[7].size() - 1));
    }
    result.assign(1, '~');
  }
  return result;
}
