#include "iview/UConvSGridToHtml.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "db/uDBManager.h"
#include "iview/uBlockWriter.h"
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

// Widened once: the cell parts that are the same in every cell.
std::string Wide(std::string_view s) {
  std::string out(2 * s.size(), '\0');
  out.resize(WriteUtf16LE(s.data(), s.size(), out.data()));
  return out;
}

}  // namespace

void TConvertStrGridToHTML::Trace(const std::string& s) const {
  if (QnProvider && QnProvider->dbm && QnProvider->dbm->gf) QnProvider->dbm->gf->Trace(s);
}

void TConvertStrGridToHTML::Grow(size_t n) {
  fBuffer.resize(std::max({fLength + n, 2 * fBuffer.size(), kBufferSize}));
}

void TConvertStrGridToHTML::Put(std::string_view text) {
  fLength += WriteUtf16LE(text.data(), text.size(), Room(2 * text.size()));
}

void TConvertStrGridToHTML::PutCell(std::string_view text) {
  if (text.empty()) {
    static constexpr char kSpace[] = "&\0n\0b\0s\0p\0;\0";
    PutWide(std::string_view(kSpace, sizeof kSpace - 1));
    return;
  }
  // At most "&amp;" for a byte: five units.
  char* const start = Room(10 * text.size());
  // Most values are short and plain: widened as they are checked.
  const auto* u = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  for (; i < n; ++i) {
    const unsigned char c = u[i];
    if (c >= 0x80 || c == '&' || c == '<' || c == '>') break;
    start[2 * i] = static_cast<char>(c);
    start[2 * i + 1] = 0;
  }
  char* w = start + 2 * i;
  const char* p = text.data() + i;
  const char* const end = text.data() + n;
  const char* run = p;
  for (; p != end; ++p) {
    const char c = *p;
    if (c != '&' && c != '<' && c != '>') continue;
    w += WriteUtf16LE(run, static_cast<size_t>(p - run), w);
    const std::string_view e = c == '&' ? std::string_view("&\0a\0m\0p\0;\0", 10)
                               : c == '<' ? std::string_view("&\0l\0t\0;\0", 8)
                                          : std::string_view("&\0g\0t\0;\0", 8);
    std::memcpy(w, e.data(), e.size());
    w += e.size();
    run = p + 1;
  }
  w += WriteUtf16LE(run, static_cast<size_t>(end - run), w);
  fLength += static_cast<size_t>(w - start);
}

void TConvertStrGridToHTML::EndLine() {
  std::memcpy(Room(4), "\r\0\n\0", 4);
  fLength += 4;
  FlushFull();
}

void TConvertStrGridToHTML::Add(std::string_view line) {
  Put(line);
  EndLine();
}

void TConvertStrGridToHTML::Flush() {
  if (fLength == 0) return;
  // The writer takes this block and gives back the one it wrote before,
  // still large: the room is made once.
  if (const int e = fWriter->Hand(fOut, fBuffer, fLength))
    throw Exception(std::string("Cannot write the html file: ") + std::strerror(e));
  fLength = 0;
  if (fBuffer.size() < kBufferSize) fBuffer.resize(kBufferSize);
}

std::string_view TConvertStrGridToHTML::Text(int32_t cl, int32_t rw) {
  if (rw != fTextsRow) {
    fTextsRow = -1;
    Grid().RowTexts(rw, fTexts);
    fTextsRow = rw;
  }
  if (cl < 0 || static_cast<size_t>(cl) >= fTexts.size()) throw Exception("Grid index out of range");
  return fTexts[static_cast<size_t>(cl)];
}

void TConvertStrGridToHTML::SaveAsHtmlFile(const std::string& QName, const std::string& FileName) {
  QueryName = QName;
  if (QueryCaption.empty()) QueryCaption = QName;
  // The lines go to the file as they are made, beside the target under a
  // name of their own, renamed to it when whole: a failure leaves neither a
  // half page nor a lost earlier one.
  const std::string temp = FileName + ".tmp";
  try {
    if (!StringGrid) throw Exception("No grid to convert");
    // The file closes after the writer is done with it, whatever happens.
    struct TFile {
      std::FILE* f = nullptr;
      ~TFile() {
        if (f) std::fclose(f);
      }
    } file;
    file.f = std::fopen(ToLocalPath(temp).c_str(), "wb");
    if (!file.f) throw Exception("Cannot create file " + temp + ": " + std::strerror(errno));
    // The blocks go to the file in one call each.
    std::setvbuf(file.f, nullptr, _IONBF, 0);
    {
      TBlockWriter writer;
      fWriter = &writer;
      fOut = file.f;
      fTextsRow = -1;
      fBuffer.resize(kBufferSize);
      std::memcpy(fBuffer.data(), "\xFF\xFE", 2);
      fLength = 2;
      WriteHead();
      WriteTable();
      Flush();
      if (const int e = writer.Drain())
        throw Exception("Cannot write file " + temp + ": " + std::strerror(e));
    }
    fWriter = nullptr;
    fOut = nullptr;
    const bool closed = std::fclose(file.f) == 0;
    file.f = nullptr;
    if (!closed) throw Exception("Cannot write file " + temp);
    std::error_code ec;
    ReplaceFile(ToLocalPath(temp), ToLocalPath(FileName), ec);
    if (ec) throw Exception("Cannot write file " + FileName + ": " + ec.message());
  } catch (const std::exception& e) {
    fWriter = nullptr;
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

// What every row repeats, made once per page: a column's opening up to
// its height, and from its alignment up to its font size; the ends of the
// three cell styles and the row tags, widened.
struct TConvertStrGridToHTML::TTableParts {
  int last = 0, first = 0, firstData = 0;
  std::vector<std::string> heads, mids;
  std::string fontMid;
  std::string wideEnds[3];
  std::string fixedRowOpen, firstRowOpen, otherRowOpen, rowEnd;
  // A column with a cell-font rule works its font out cell by cell.
  std::vector<char> ruled;
  bool anyRuled = false;
};

namespace {

enum TStyle { kPlain, kBold, kBoldUnderline };
constexpr const char* kOpen[] = {"", "<b>", "<b><u>"};
constexpr const char* kClose[] = {"", "</b>", "</u></b>"};

// Rows a helper makes at a time, and the fewest data rows worth helpers.
constexpr int kRowsAPiece = 512;
constexpr int kHelpedFrom = 4 * kRowsAPiece;

}  // namespace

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
  TTableParts p;
  p.last = last;
  if (pivot >= 0) {
    WritePivotHeadRow();
    p.first = 1;
  }
  p.firstData = std::max(p.first, g.FixedRows());
  const std::string face = g.Font.Name;
  p.heads.resize(static_cast<size_t>(last) + 1);
  p.mids.resize(static_cast<size_t>(last) + 1);
  p.fontMid = std::string("\" face=\"") + face + "\" style = \"font-size:";
  for (int i = 1; i <= last; ++i) {
    p.heads[i] = " <td width=\"" + IntToStr(g.ColWidths(i)) + "\" height=\"";
    p.mids[i] = "\" " + Align(i, 1) + "><font color=\"";
  }
  for (int k = 0; k < 3; ++k) p.wideEnds[k] = Wide(std::string(kClose[k]) + "</font></td>\r\n");
  p.fixedRowOpen = Wide(std::string("<tr bgcolor=") + kFixedRowColor + ">\r\n");
  p.firstRowOpen = Wide(std::string("<tr bgcolor=") + kFirstDataColor + ">\r\n");
  p.otherRowOpen = Wide(std::string("<tr bgcolor=") + kOtherDataColor + ">\r\n");
  p.rowEnd = Wide(" </tr>\r\n");
  p.ruled.assign(static_cast<size_t>(last) + 1, 0);
  if (iview)
    for (int i = 1; i <= last && static_cast<size_t>(i) <= iview->Cols.size(); ++i) {
      p.ruled[static_cast<size_t>(i)] = iview->Cols[static_cast<size_t>(i) - 1]->cellFont ? 1 : 0;
      p.anyRuled |= p.ruled[static_cast<size_t>(i)] != 0;
    }
  const int rows = g.RowCount();
  // The heading rows here; a large body by helpers, unless a cell-font
  // rule must ask the engine, which serves one caller at a time.
  WriteRows(p, p.first, std::min(p.firstData, rows));
  const int helpers = HelperThreads(MakerThreads);
  if (helpers > 0 && !p.anyRuled && rows - p.firstData >= kHelpedFrom)
    WriteRowsHelped(p, p.firstData, rows, helpers);
  else
    WriteRows(p, p.firstData, rows);
  Add(" </table>");
  Add("</body>");
  Add("</html>");
}

void TConvertStrGridToHTML::WriteRows(const TTableParts& p, int from, int to) {
  const TStringGrid& g = Grid();
  const int last = p.last;
  struct TOpening {
    bool made = false;
    int height = 0, size = 0;
    TStyle style = kPlain;
    std::string colour, wide;
  };
  std::vector<TOpening> openings(static_cast<size_t>(last) + 1);
  // What a row's markers say, for the last two marker texts seen: the rows
  // of a run alternate between two.
  struct TMarkers {
    bool known = false;
    std::string mark, lower;
    TRowMarks marks;
    bool grand = false, sub = false;
  };
  TMarkers seen[2];
  int older = 0;
  // What the data row before's markers said.
  struct TSaid {
    bool value = false;
    const char* rule = nullptr;
    bool grand = false, sub = false;
    bool operator==(const TSaid&) const = default;
  };
  bool afterData = false;
  TSaid before;
  // The data rows alternate their colour from the first one on.
  int dataRow = from > p.firstData ? from - p.firstData : 0;
  std::string line, height;
  int heightOf = -1;
  for (int r = from; r < to; ++r) {
    const bool heading = r < g.FixedRows();
    if (heading) {
      PutWide(p.fixedRowOpen);
      dataRow = 0;
    } else {
      PutWide(dataRow % 2 == 0 ? p.firstRowOpen : p.otherRowOpen);
      ++dataRow;
    }
    // Every marker is in brackets: a row without one needs no case copies.
    std::string_view rowMark = Text(last, r);
    if (rowMark.find('[') == std::string_view::npos) rowMark = {};
    TMarkers* m = nullptr;
    for (int k = 0; k < 2; ++k)
      if (seen[k].known && seen[k].mark == rowMark) {
        m = &seen[k];
        older = 1 - k;
      }
    if (!m) {
      m = &seen[older];
      older = 1 - older;
      m->known = true;
      m->mark.assign(rowMark);
      const std::string markers = UpperCase(m->mark);
      m->lower = LowerCase(markers);
      m->marks = RowMarks(m->lower);
      m->grand = Has(markers, "[GT]");
      m->sub = !m->grand && (Has(markers, "[U]") || Has(markers, "[ST]"));
    }
    const TRowMarks& marks = m->marks;
    const bool grand = m->grand, sub = m->sub;
    const bool sameHeight = g.RowHeights(r) == heightOf;
    if (!sameHeight) {
      heightOf = g.RowHeights(r);
      height = IntToStr(heightOf);
    }
    // A data row whose markers say what the data row before's said: the
    // same openings, unless a rule decides.
    const TSaid said{marks.value, marks.rule, grand, sub};
    const bool again = !heading && afterData && sameHeight && said == before;
    afterData = !heading;
    before = said;
    for (int i = 1; i <= last; ++i) {
      if (g.ColWidths(i) == -1) continue;
      if (heading) {
        // Few rows: made whole, then widened.
        line.assign(p.heads[i]);
        line += height;
        line += r == 0 ? "\" " + Align(i, 0) + "><font color=\"" : p.mids[i];
        line += kFixedFontColor;
        line += p.fontMid;
        line += "11px\"><b>";
        Put(line);
        PutCell(Text(i, r));
        PutWide(p.wideEnds[kBold]);
        FlushFull();
        continue;
      }
      TOpening& o = openings[static_cast<size_t>(i)];
      if (!again || p.ruled[static_cast<size_t>(i)]) {
        const TCellFont c = CellFont(i, r, marks);
        const TStyle style = c.bold || grand ? kBold : sub ? kBoldUnderline : kPlain;
        const int size = c.size < 9 ? 11 : c.size + 3;
        if (!o.made || o.height != heightOf || o.size != size || o.style != style || o.colour != c.colour) {
          o.made = true;
          o.height = heightOf;
          o.size = size;
          o.style = style;
          o.colour.assign(c.colour);
          line.assign(p.heads[i]);
          line += height;
          line += p.mids[i];
          line += c.colour;
          line += p.fontMid;
          AppendInt(line, size);
          line += "px\">";
          line += kOpen[style];
          o.wide = Wide(line);
        }
      }
      PutWide(o.wide);
      PutCell(Text(i, r));
      PutWide(p.wideEnds[o.style]);
      FlushFull();
    }
    PutWide(p.rowEnd);
  }
}

// The body's rows made by helpers a piece at a time, each piece into a
// converter of its own over the same grid, and handed to the writer in
// order. The bytes are those WriteRows makes: a piece starts its own caches
// of openings and markers, which only save making the same text again.
// Pieces are made at most a few ahead of the writer.
void TConvertStrGridToHTML::WriteRowsHelped(const TTableParts& p, int from, int to, int helpers) {
  Flush();
  const int pieces = (to - from + kRowsAPiece - 1) / kRowsAPiece;
  const int ahead = 2 * helpers;
  struct TPiece {
    std::string bytes;
    size_t length = 0;
    bool ready = false;
    std::exception_ptr failure;
  };
  std::vector<TPiece> slots(static_cast<size_t>(ahead));
  std::mutex mutex;
  std::condition_variable changed;
  int next = 0, handed = 0;
  bool stop = false;
  auto help = [&] {
    TConvertStrGridToHTML maker;
    maker.iview = iview;
    maker.fGrid = &Grid();
    for (;;) {
      int piece;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return stop || next >= pieces || next < handed + ahead; });
        if (stop || next >= pieces) return;
        piece = next++;
      }
      TPiece& slot = slots[static_cast<size_t>(piece % ahead)];
      std::exception_ptr failure;
      try {
        // The slot's storage, given back by the writer, is filled again.
        maker.fBuffer.swap(slot.bytes);
        maker.fLength = 0;
        const int start = from + piece * kRowsAPiece;
        maker.WriteRows(p, start, std::min(to, start + kRowsAPiece));
      } catch (...) {
        failure = std::current_exception();
      }
      std::lock_guard<std::mutex> lock(mutex);
      maker.fBuffer.swap(slot.bytes);
      slot.length = maker.fLength;
      slot.failure = failure;
      slot.ready = true;
      changed.notify_all();
    }
  };
  std::vector<std::thread> threads;
  // The helpers end before the pieces they write into go, whatever happens.
  struct TJoin {
    std::vector<std::thread>& threads;
    std::mutex& mutex;
    std::condition_variable& changed;
    bool& stop;
    ~TJoin() {
      {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
      }
      changed.notify_all();
      for (auto& t : threads) t.join();
    }
  } join{threads, mutex, changed, stop};
  for (int k = 0; k < helpers; ++k) {
    try {
      threads.emplace_back(help);
    } catch (const std::system_error&) {
      break;
    }
  }
  if (threads.empty()) {
    WriteRows(p, from, to);
    return;
  }
  for (int piece = 0; piece < pieces; ++piece) {
    TPiece& slot = slots[static_cast<size_t>(piece % ahead)];
    std::string bytes;
    size_t length;
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return slot.ready; });
      if (slot.failure) std::rethrow_exception(slot.failure);
      bytes.swap(slot.bytes);
      length = slot.length;
    }
    if (length > 0)
      if (const int e = fWriter->Hand(fOut, bytes, length))
        throw Exception(std::string("Cannot write the html file: ") + std::strerror(e));
    std::lock_guard<std::mutex> lock(mutex);
    slot.bytes.swap(bytes);
    slot.ready = false;
    handed = piece + 1;
    changed.notify_all();
  }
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
      const std::string cell = col < g.ColCount() ? std::string(Text(col, 0)) : std::string();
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
  // The grid may have changed since the last call.
  fTextsRow = -1;
  const std::string lower = LowerCase(std::string(Text(g.ColCount() - 1, rw)));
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
  if (rw >= Grid().RowCount() || !iview || cl < 1 || static_cast<size_t>(cl) > iview->Cols.size()) return f;
  coldata = iview->Cols[static_cast<size_t>(cl) - 1].get();
  f.colour = coldata->fontcolor;
  f.size = coldata->fontsize;
  if (rw < Grid().FixedRows()) {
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
  if (Text(cl, rw).empty()) return result;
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
