// The helpers that the forms' settings and the report output share: font and
// colour texts, the flattened result grid and the caption lookup.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/DataRows.h"
#include "platform/ui/StringGrid.h"

namespace {

constexpr TFontStyle kStyleOrder[4] = {fsBold, fsItalic, fsUnderline, fsStrikeOut};

std::string StyleFlags(const TFontStyles& s) {
  std::string out;
  for (TFontStyle st : kStyleOrder) out += s.Contains(st) ? "t" : "f";
  return out;
}

}  // namespace

void TGeneralFunctions::LoadFont(TFont& f, const std::string& fontstr, const std::string& lf) {
  if (Trim(fontstr).empty()) {
    f.Name = "Tahoma";
    f.Size = 8;
    f.Style.Clear();
    f.Color = clBlack;
  } else {
    const std::string name = GetNthString(fontstr, 1);
    const std::string size = GetNthString(fontstr, 2);
    const std::string p3 = GetNthString(fontstr, 3);
    const std::string p4 = GetNthString(fontstr, 4);
    if (!name.empty()) f.Name = name;
    if (!size.empty()) f.Size = StrToInt(size);
    // Older texts put the colour before the flags; the flags are never longer
    // than four characters, so the length tells them apart.
    std::string colour, flags;
    if (p4.size() > 4) {
      colour = p4;
      flags = p3;
    } else if (p3.size() > 4) {
      colour = p3;
      flags = p4;
    } else if (p3.size() == 4) {
      flags = p3;
      colour = p4;
    } else {
      flags = p4;
      colour = p3;
    }
    if (!colour.empty()) f.Color = StringToColor(colour);
    if (!flags.empty()) {
      f.Style.Clear();
      for (size_t i = 0; i < 4 && i < flags.size(); ++i)
        if (flags[i] == 't') f.Style.Include(kStyleOrder[i]);
    }
  }
  if (!lf.empty() && !AppFontCharSet.empty()) {
    f.Charset = getcharacterset(AppFontCharSet);
    f.Name = AppFontName;
  }
}

void TGeneralFunctions::LoadFont(TFont& tf, const TFont& sf) {
  tf.Name = sf.Name;
  tf.Charset = sf.Charset;
  tf.Size = sf.Size;
  tf.Style = sf.Style;
  tf.Color = sf.Color;
}

void TGeneralFunctions::SaveFont(const TFont& f, IXMLNode n) {
  n.SetAttribute("font", f.Name + "," + IntToStr(f.Size) + "," + StyleFlags(f.Style) + "," +
                             ColorToString(f.Color));
}

void TGeneralFunctions::SaveFont(const TFont& f, const TFont& pf, IXMLNode n) {
  const std::string name = f.Name == pf.Name ? "" : f.Name;
  const std::string size = f.Size == pf.Size ? "" : IntToStr(f.Size);
  const std::string flags = f.Style == pf.Style ? "" : StyleFlags(f.Style);
  const std::string colour = f.Color == pf.Color ? "" : ColorToString(f.Color);
  n.SetAttribute("font", name + "," + size + "," + flags + "," + colour);
}

void TGeneralFunctions::StringToFont(const std::string& sFont, TFont& Font) {
  Font.Name = GetNthString(sFont, 1);
  Font.Size = StrToInt(GetNthString(sFont, 2));
  Font.Color = StringToColor(GetNthString(sFont, 4));
  const std::string styles = GetNthString(sFont, 3);
  Font.Style.Clear();
  const std::pair<const char*, TFontStyle> markers[] = {
      {"|Bold", fsBold}, {"|Italic", fsItalic}, {"|Underline", fsUnderline}, {"|Strikeout", fsStrikeOut}};
  for (const auto& [marker, style] : markers)
    if (styles.find(marker) != std::string::npos) Font.Style.Include(style);
}

TFont TGeneralFunctions::GetFontProp(IXMLNode xnode) {
  auto child = [&xnode](const char* name) -> std::string {
    IXMLNode c = xnode ? xnode.ChildNodes().FindNode(name) : IXMLNode();
    return c ? c.Text() : "";
  };
  TFont f;
  const std::string name = child("name");
  if (!name.empty()) f.Name = name;
  f.Size = StrToInt(child("size"));
  f.Charset = getcharacterset(child("charset"));
  const std::string style = child("style");
  if (!style.empty()) {
    f.Style.Clear();
    if (style.find('b') != std::string::npos) f.Style.Include(fsBold);
    if (style.find('i') != std::string::npos) f.Style.Include(fsItalic);
    if (style.find('u') != std::string::npos) f.Style.Include(fsUnderline);
    if (style.find('s') != std::string::npos) f.Style.Include(fsStrikeOut);
  }
  return f;
}

std::string TGeneralFunctions::GetFontProps(const std::string& OrgStr,
                                            const std::string& SearchStr) {
  std::string s = OrgStr;
  const int p = Pos(SearchStr, s);
  if (p > 1) s = s.substr(static_cast<size_t>(p - 1));
  const std::string entry = s.substr(0, s.find(','));
  const size_t eq = entry.find('=');
  return Trim(eq == std::string::npos ? entry : entry.substr(eq + 1));
}

TFontCharset TGeneralFunctions::getcharacterset(const std::string& s) {
  static const std::pair<const char*, TFontCharset> kSets[] = {
      {"ansi", 0},        {"default", 1},   {"symbol", 2},      {"mac", 77},
      {"shiftjis", 128},  {"hangeul", 129}, {"johab", 130},     {"gb2312", 134},
      {"chinesebig5", 136}, {"greek", 161}, {"turkish", 162},
      // Kept as the ansi set, not the Vietnamese one: stored forms rely on it.
      {"vietnamese", 0},  {"hebrew", 177},  {"arabic", 178},    {"baltic", 186},
      {"russian", 204},   {"thai", 222},    {"easteurope", 238}, {"oem", 255},
  };
  const std::string name = LowerCase(s);
  for (const auto& [key, value] : kSets)
    if (name == key) return value;
  return 0;
}

std::string TGeneralFunctions::ColorToHtml(TColor DColor) {
  const TColor rgb = ColorToRGB(DColor);
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
  return buf;
}

std::string TGeneralFunctions::SubTotalColour(const std::string& FStr) {
  const std::string lower = LowerCase(FStr);
  const size_t open = lower.find("[tc");
  if (open == std::string::npos) return "clMaroon";
  const size_t close = lower.find("tc]");
  if (close == std::string::npos || close <= open + 3) return "";
  return Trim(FStr.substr(open + 3, close - open - 3));
}

namespace {

// A row that continues the one before: its last column begins with "1".
bool Continues(const std::vector<std::string_view>& texts) {
  const std::string_view mark = texts.back();
  return !mark.empty() && mark[0] == '1';
}

// The source rows [from, to) merged into g from target row first on; the
// first data row (fixed) never continues. Returns the rows written.
//
// Long cell texts arrive as a row followed by continuation rows; the HTML
// writer wants one row each. The source rows are read as they are packed,
// none opened: each is read once, and a copy through its cells would unpack
// every one of them. A row of its own is copied as its packed block.
int MergeRows(const TStringGrid& sg, int fixed, int from, int to, TStringGrid& g, int first) {
  const int cols = sg.ColCount();
  const int rows = sg.RowCount();
  // The row after is read ahead: a row that continuation rows follow is
  // made aside, where they append to its cells, and packed whole once the
  // next row of its own comes.
  std::vector<std::string_view> texts, next;
  std::vector<std::string> merged(static_cast<size_t>(cols));
  int mergedRow = -1;
  auto putMerged = [&] {
    if (mergedRow >= 0) g.SetRowTexts(mergedRow, merged, 1);
    mergedRow = -1;
  };
  if (from < to) sg.RowTexts(from, next);
  int target = first - 1;
  for (int r = from; r < to; ++r) {
    texts.swap(next);
    const bool continued = r > fixed && Continues(texts);
    const bool followed = r + 1 < rows && (sg.RowTexts(r + 1, next), Continues(next));
    if (continued) {
      for (int c = 1; c < cols; ++c) {
        const std::string_view t = texts[static_cast<size_t>(c)];
        if (mergedRow >= 0)
          merged[static_cast<size_t>(c)].append(t);
        else
          g.Cells(c, target).append(t);
      }
      continue;
    }
    putMerged();
    ++target;
    if (target >= g.RowCount()) g.SetRowCount(target + 1);
    if (followed) {
      for (int c = 1; c < cols; ++c) merged[static_cast<size_t>(c)].assign(texts[static_cast<size_t>(c)]);
      mergedRow = target;
      continue;
    }
    // A row of its own: its first cell stays empty, as in a copy from cell 1.
    g.CopyRow(sg, r, target, 1);
  }
  putMerged();
  return target - first + 1;
}

// Below this many data rows the copy is made on the caller's thread.
constexpr int kMergedByHelpersFrom = 16384;

}  // namespace

std::unique_ptr<TStringGrid> TGeneralFunctions::GridConvert(const TStringGrid& sg, int Threads) {
  auto g = std::make_unique<TStringGrid>();
  const int cols = sg.ColCount();
  const int fixed = sg.FixedRows();
  g->SetColCount(cols);
  g->SetRowCount(fixed + 1);
  g->SetFixedRows(fixed);
  g->OnDrawCell = sg.OnDrawCell;
  for (int r = 0; r < fixed; ++r)
    for (int c = 0; c < cols; ++c) g->Cells(c, r) = sg.Cells(c, r);
  for (int c = 0; c < cols; ++c) {
    g->Cells(c, 0) = sg.Cells(c, 0);
    g->SetColWidths(c, sg.ColWidths(c));
  }
  const int rows = sg.RowCount();
  const int helpers = HelperThreads(Threads);
  if (helpers <= 0 || rows - fixed < kMergedByHelpersFrom) {
    MergeRows(sg, fixed, fixed, rows, *g, fixed);
    return g;
  }
  // A large grid is merged in ranges, each starting on a row of its own,
  // into grids of their own whose rows then move into the copy in order.
  // The source is only read (its rows as they are packed), never opened.
  const int pieces = helpers + 1;
  std::vector<int> bounds{fixed};
  std::vector<std::string_view> texts;
  for (int k = 1; k < pieces; ++k) {
    int at = std::max(bounds.back(), fixed + static_cast<int>(static_cast<int64_t>(rows - fixed) * k / pieces));
    while (at < rows && at > fixed && (sg.RowTexts(at, texts), Continues(texts))) ++at;
    bounds.push_back(at);
  }
  bounds.push_back(rows);
  std::vector<std::unique_ptr<TStringGrid>> parts(static_cast<size_t>(pieces));
  std::vector<int> counts(static_cast<size_t>(pieces), 0);
  std::vector<std::exception_ptr> failures(static_cast<size_t>(pieces));
  auto merge = [&](int k) {
    try {
      auto part = std::make_unique<TStringGrid>();
      part->SetColCount(cols);
      const auto at = static_cast<size_t>(k);
      counts[at] = MergeRows(sg, fixed, bounds[at], bounds[at + 1], *part, 0);
      parts[at] = std::move(part);
    } catch (...) {
      failures[static_cast<size_t>(k)] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  int onCaller = pieces;
  for (int k = 1; k < pieces; ++k) {
    try {
      threads.emplace_back(merge, k);
    } catch (const std::system_error&) {
      // No thread to be had: the rest is merged here.
      onCaller = k;
      break;
    }
  }
  merge(0);
  for (auto& t : threads) t.join();
  for (int k = onCaller; k < pieces; ++k) merge(k);
  for (const auto& f : failures)
    if (f) std::rethrow_exception(f);
  int target = fixed;
  for (int k = 0; k < pieces; ++k) {
    const int n = counts[static_cast<size_t>(k)];
    if (n == 0) continue;
    if (target + n > g->RowCount()) g->SetRowCount(target + n);
    g->TakeRows(*parts[static_cast<size_t>(k)], n, target);
    target += n;
  }
  return g;
}

std::string TGeneralFunctions::setColHeadings(const std::string& cName, TDataRows* fontCDS) {
  if (fontCDS == nullptr || !fontCDS->Active()) return "";
  const std::string key = LowerCase(cName);
  for (fontCDS->First(); !fontCDS->Eof(); fontCDS->Next())
    if (LowerCase(fontCDS->FieldText("compname")) == key) return fontCDS->FieldText("compcaption");
  return "";
}
