// TGelmarQuery: the grid sink (data, header, footer and grand-total rows
// with their markers in the grid's last column), the captions with braced
// expressions, number formatting and the page-skip marks, and the operations
// every sink shares.

#include "iview/uGelmarQuery.h"

#include <algorithm>
#include <cmath>

#include "iview/uGelmarQueryText.h"
#include "platform/canvas/TextMetrics.h"
#include "transaction/UGelmarEVAL.h"

using iview::Flag;
using iview::Prop;
using iview::ColTypeAt;
using iview::TypeLetter;

namespace {

// The number in the first 20 characters of a cell value.
double CellNumber(const std::string& v) {
  return v.size() <= 20 ? iview::Num(v) : iview::Num(Trim(v.substr(0, 20)));
}

// FormatValue leaves a plain fixed text alone: no commas to put in, and
// no separator in it to take out.
bool SeparatorsLeave(const TGeneralFunctions& g, const std::string& value, bool ApplyCommas) {
  return !ApplyCommas && g.CurrencySeparator != "." &&
         (g.LocThousandSeparator.empty() || value.find(g.LocThousandSeparator) == std::string::npos);
}

}  // namespace

std::string& TGelmarQuery::Marker(int32_t row) {
  return fStringGrid->Cells(fStringGrid->ColCount() - 1, row);
}

// Toggled before every row: one character rewritten in place.
void TGelmarQuery::NextColChar() { colchar.assign(1, colchar == "o" ? 'e' : 'o'); }

// ---- the data row ---------------------------------------------------------------------------

void TGelmarQuery::CopyNewValuesToGrid() {
  TStringGrid& gr = *fStringGrid;
  const bool tracing = Tracing();
  std::string wkid;
  if (tracing) Trace("Displaying columns");
  if (pivot < 0 || pivotchanged) ++TotPivotRows;
  if (pivot > 0 && !pivotchanged && LastActiveRow != 0) ActiveRow = LastActiveRow;
  // A pivot record after the first of its key writes the row in hand again.
  const bool rewrite = pivot >= 0 && !pivotchanged;
  const bool memo = pivot >= 0;
  if (memo && GridMemos.size() < Cols.size()) GridMemos.resize(Cols.size());
  const bool reuse = rewrite && GridMemoRow == ActiveRow;
  if (memo) GridMemoRow = ActiveRow;
  bool hasData = false;
  int32_t lines = 1;
  for (int32_t i = 1; i <= static_cast<int32_t>(Cols.size()); ++i) {
    TColData& c = *Cols[i - 1];
    const std::string& v = NewValues[i - 1];
    DoEvalExprSet("beforedisplaycol", ColNames[i - 1]);
    ColData = &c;
    const bool hasDisplay = c.displayexprn >= 0;
    if (hasDisplay && tracing) Trace(c.columnname + "- evaluating dDisplay expression");
    const bool text = !iview::Equals(c.datatype, "n");
    // The same value into the same cell writes the same: only a cell that
    // depends on nothing but its value is left alone.
    TGridCellMemo* m = memo ? &GridMemos[static_cast<size_t>(i - 1)] : nullptr;
    if (reuse && m->Valid && !hasDisplay && !(text && c.norepeat) && !iview::Equals(c.columnname, "app_desc") &&
        m->Text == v) {
      hasData |= m->Data;
      if (text) {
        if (iview::Equals(c.columnname, "wkid"))
          wkid = v;
        else
          wkid.clear();
        if (m->Lines > lines) lines = m->Lines;
      }
      continue;
    }
    bool cellData = false;
    int32_t used = 1;
    if (text) {
      if (!(c.norepeat && v == OldValues[i - 1] && !SubTotalPrinted)) {
        if (!v.empty()) cellData = true;
        if (c.hidden)
          gr.Cells(i, ActiveRow) = v;
        else if (WordWrap)
          used = WrapCellText(v, ActiveRow, i, c.width, hasDisplay);
        else
          gr.Cells(i, ActiveRow) = v;
        if (iview::Equals(c.columnname, "wkid"))
          wkid = v;
        else
          wkid.clear();
        if (used > lines) lines = used;
      }
    } else {
      double f = 0;
      try {
        f = v.size() <= 20 ? NewValueNum(i - 1, v) : CellNumber(v);
      } catch (const std::exception& e) {
        LogError("CopyNewValuesToGrid", e.what());
        f = 0;
      }
      // A cell that is only its number is formatted in the grid's own text;
      // one that an expression or the workflow name replaces is made aside.
      const bool direct = !hasDisplay && !iview::Equals(c.columnname, "app_desc");
      std::string aside;
      std::string& s = direct ? gr.Cells(i, ActiveRow) : aside;
      if (direct) s.clear();
      if (!(c.ZeroOff && f == 0)) {
        if (f != 0) cellData = true;
        NumberCellText(c, v, f, s);
        if (hasDisplay) {
          parser->SetVarValue(c.VIndex, TypeLetter(c.datatype), s);
          s = EvalDisplayExpr(c.displayexprn);
        }
        if (iview::Equals(c.columnname, "app_desc") && !c.hidden && !s.empty()) {
          if (WkidFound && wkid.empty())
            s = "";
          else
            s = TGeneralFunctions::GetWFString(StrToInt(s));
        }
      }
      if (!direct) gr.Cells(i, ActiveRow) = std::move(s);
    }
    hasData |= cellData;
    // Nearly always the widest text is already wider: left without a call.
    const std::string& cell = gr.Cells(i, ActiveRow);
    const std::string& seen = HiColData[i - 1];
    if (seen.size() < std::max<size_t>(cell.size(), 1) || static_cast<unsigned char>(seen.front()) <= 32 ||
        static_cast<unsigned char>(seen.back()) <= 32)
      RememberWidth(i, cell);
    if (m) {
      m->Text = v;
      m->Lines = used;
      m->Data = cellData;
      m->Valid = true;
    }
  }
  // Markers and colour once per output row, however often it is written.
  if (!rewrite || GridMarkedRow != ActiveRow) {
    std::string& marker = Marker(ActiveRow);
    if (PageSkipColNo != -1) marker += "[" + gr.Cells(PageSkipColNo, ActiveRow) + "]";
    marker += "[v]";
    NextColChar();
    GridMarkedRow = ActiveRow;
  }
  LastActiveRow = pivot > 0 && pivotchanged ? ActiveRow : 0;
  ActiveRow += lines - 1;
  if (!hasData) {
    // A row of empty texts and zeros is dropped; what it wrote goes with it,
    // so that the next row starts on a clean line.
    for (int32_t r = ActiveRow - lines + 1; r <= ActiveRow; ++r)
      for (int32_t k = 0; k < gr.ColCount(); ++k) gr.Cells(k, r).clear();
    ActiveRow -= 1;
    if (gr.RowCount() > gr.FixedRows() + 1) gr.SetRowCount(gr.RowCount() - 1);
    GridMarkedRow = GridMemoRow = -1;
  }
  if (RowLoopRunning ? RowLoopA18 : Flag(XMaster, "a18")) AddRows(1);
}

// The widest text seen per column: the column widths are taken from it.
void TGelmarQuery::RememberWidth(int32_t i, const std::string& cell) {
  std::string& seen = HiColData[i - 1];
  size_t first = 0, last = seen.size();
  while (first < last && static_cast<unsigned char>(seen[first]) <= 32) ++first;
  while (last > first && static_cast<unsigned char>(seen[last - 1]) <= 32) --last;
  if (last - first >= (cell.empty() ? 1 : cell.size())) return;
  std::string t = cell.empty() ? "W" : cell;
  if (WordWrap) {
    TTextMetrics& m = TTextMetrics::Instance();
    // A damaged definition may give any integer as the width: the text is
    // made no wider than the widest column a screen could show, counted at
    // once rather than a letter at a time.
    constexpr double kWidestColumnPx = 65535;
    const double width = std::min<double>(Cols[i - 1]->width, kWidestColumnPx);
    const double px = m.WidthPx(t, fStringGrid->Font);
    const double w = m.WidthPx("W", fStringGrid->Font);
    if (px < width && w > 0) t.append(static_cast<size_t>(std::ceil((width - px) / w)), 'W');
  }
  seen = t;
}

// ---- group rows -----------------------------------------------------------------------------

void TGelmarQuery::DisplayFooter(int32_t totcnt) {
  XTotal = XTotals[totcnt]->TNode;
  DoEvalExprSet("beforeprintst " + IntToStr(totcnt + 1), "");
  RunAdvExpressions("f");
  if (UpperCase(parser->GetVarValue("displaytotal")) == "F") return;
  TotalPrinted = false;
  std::string caption = Prop(XTotal, "a5");
  if (!Trim(caption).empty() && caption.find('{') != std::string::npos)
    caption = RePlaceCaption("footercaption", caption);
  if (caption.empty() || caption == "0") return;
  FooterTotals(totcnt, caption);
  if (totalontop) {
    DispAdvFooter();
    NextColChar();
  } else if (TotalPrinted) {
    int32_t col = GetColNo(Prop(XTotal, "a12"));
    if (col == -1) col = 1;
    fStringGrid->Cells(col, ActiveRow) = caption;
    Marker(ActiveRow) += "[b][T][ST]" + TextColorMark("f") + colchar;
    DispAdvFooter();
    NextColChar();
  }
}

void TGelmarQuery::FooterTotals(int32_t totcnt, const std::string& caption) {
  TStringGrid& gr = *fStringGrid;
  TStringList& totals = *TotalsList[totcnt];
  int32_t headRow = -1;
  if (totalontop) {
    const std::string key = IntToStr(totcnt);
    for (int k = headrows.Count() - 1; k >= 0; --k)
      if (headrows.Names(k) == key) {
        headRow = StrToInt(headrows.ValueFromIndex(k));
        break;
      }
  }
  for (int32_t i = 1; i <= static_cast<int32_t>(Cols.size()); ++i) {
    TColData& c = *Cols[i - 1];
    if (!c.displaytotal || c.datatype != "n") continue;
    if (!TotalPrinted && !totalontop) AddRows(1);
    TotalPrinted = true;
    const std::string& t = totals[i - 1];
    double f = 0;
    try {
      f = CellNumber(t);
    } catch (const std::exception& e) {
      LogError("DisplayFooter", e.what());
      f = 0;
    }
    const std::string text = FooterTotalText(c, t, f);
    if (totalontop) {
      if (headRow >= 0) gr.Cells(i, headRow) = text;
    } else {
      int32_t col = GetColNo(Prop(XTotal, "a12"));
      if (col == -1) col = 1;
      gr.Cells(col, ActiveRow) = caption;
      gr.Cells(i, ActiveRow) = text;
    }
  }
}

void TGelmarQuery::DisplayHeader(int32_t totcnt) {
  XTotal = XTotals[totcnt]->TNode;
  RunAdvExpressions("h");
  int32_t col = GetColNo(Prop(XTotal, "a12"));
  if (col == -1) col = 1;
  if (LowerCase(Prop(XTotal, "a12")) == "true") Marker(ActiveRow) += "[lS]";
  if (LowerCase(Prop(XTotal, "a7")) == "true") Marker(ActiveRow) += "[skip]";
  std::string caption = Prop(XTotal, "a4");
  if (!Trim(caption).empty()) {
    if (caption.find('{') != std::string::npos) caption = RePlaceCaption("headercaption", caption);
    if (!caption.empty()) {
      AddRows(1);
      fStringGrid->Cells(col, ActiveRow) = caption;
      Marker(ActiveRow) += "[b][u][TP][ST]" + TextColorMark("h") + colchar;
      NextColChar();
      if (totalontop) headrows.Add(IntToStr(totcnt) + "=" + IntToStr(ActiveRow));
    }
  }
  DispAdvHeader();
}

void TGelmarQuery::PrintFirstHeading() {
  if (XTotals.empty()) return;
  for (int32_t i = 0; i < static_cast<int32_t>(Cols.size()); ++i)
    parser->RegisterVar(ColNames[i], TypeLetter(ColTypeAt(ColTypes, i)), NewValues[i]);
  for (int32_t p = 0; p < static_cast<int32_t>(XTotals.size()); ++p) {
    XTotal = XTotals[p]->TNode;
    if (XTotal.Attribute("active") == "F") continue;
    totalontop = XTotal.Attribute("totalontop") == "True";
    int32_t col = GetColNo(Prop(XTotal, "a12"));
    if (col == -1) col = 1;
    std::string caption = Prop(XTotal, "a4");
    if (!Trim(caption).empty()) {
      if (caption.find('{') != std::string::npos) caption = RePlaceCaption("headercaption", caption);
      if (caption.empty()) continue;
      AddRows(1);
      fStringGrid->Cells(col, ActiveRow) = caption;
      Marker(ActiveRow) += "[b][u][TP][ST]" + TextColorMark("h") + colchar;
      NextColChar();
      if (totalontop) headrows.Add(IntToStr(p) + "=" + IntToStr(ActiveRow));
    }
    RunAdvExpressions("h");
    DispAdvHeader();
  }
}

void TGelmarQuery::DisplayGrandTotal() {
  const std::string a11 = LowerCase(Prop(XMaster, "a11"));
  if (a11.empty() || a11 == "false") return;
  DoEvalExprSet("beforeprintgt", "");
  if (UpperCase(parser->GetVarValue("displaytotal")) == "F") return;
  TStringGrid& gr = *fStringGrid;
  Marker(ActiveRow) = "[b][GT]" + colchar;
  NextColChar();
  for (int32_t i = 1; i <= static_cast<int32_t>(Cols.size()); ++i) {
    TColData& c = *Cols[i - 1];
    if (!c.displaytotal || c.datatype != "n") continue;
    std::string g = Grandtotals[i - 1];
    if (c.SetFactor)
      g = iview::CurrText(std::llround(static_cast<double>(iview::ToCurr(iview::Num(g))) / Factor));
    parser->RegisterVar(c.columnname, TypeLetter(c.datatype), g);
    std::string text = c.displayexprn >= 0 ? EvalDisplayExpr(c.displayexprn)
                                           : FormatValue(g, c.decimals, c.applycomma);
    if (c.ZeroOff && iview::Num(g) == 0) text = "";
    gr.Cells(i, ActiveRow) = text;
  }
  const int32_t first = FirstVisibleColNo > 0 ? FirstVisibleColNo : 1;
  if (gr.Cells(first, ActiveRow).empty())
    gr.Cells(first, ActiveRow) = "Grand Total";
  else
    gr.Cells(1, ActiveRow) = "Grand Total";
}

// ---- advanced header and footer lines -------------------------------------------------------

void TGelmarQuery::RunAdvExpressions(const std::string& kind) {
  if (!XTotal) return;
  IXMLNode adv = XTotal.ChildNodes().FindNode("adv");
  if (!adv) return;
  IXMLNode expr = adv.ChildNodes().FindNode("expr");
  if (!expr) return;
  AdvList.SetText(expr.Text());
  const bool header = kind == "h";
  const std::string start = header ? "<header>" : "<footer>";
  const std::string stop1 = header ? "<footer>" : "</footer>";
  const std::string stop2 = header ? "</header>" : "<header>";
  bool keep = true;
  TStringList run;
  for (int i = 0; i < AdvList.Count(); ++i) {
    const std::string line = Trim(AdvList[i]);
    if (line == start)
      keep = true;
    else if (line == stop1 || line == stop2)
      keep = false;
    else if (keep)
      run.Add(AdvList[i]);
  }
  parser->EvalExps(&run);
  AdvList.Clear();
}

void TGelmarQuery::DispAdvHeader() {
  if (!XTotal) return;
  IXMLNode adv = XTotal.ChildNodes().FindNode("adv");
  IXMLNode header = adv ? adv.ChildNodes().FindNode("header") : IXMLNode();
  if (!header) return;
  CallDispAdvLine(header);
  Trace("DispAdvHeader");
  if (fStringGrid) Marker(ActiveRow) += "[b][TP][ST]" + FontColorMarker("h") + colchar;
}

void TGelmarQuery::DispAdvFooter() {
  if (!XTotal) return;
  IXMLNode adv = XTotal.ChildNodes().FindNode("adv");
  IXMLNode footer = adv ? adv.ChildNodes().FindNode("footer") : IXMLNode();
  if (!footer) return;
  CallDispAdvLine(footer);
  Trace("DispAdvFooter");
  if (fStringGrid) Marker(ActiveRow) += "[b][T][ST]" + FontColorMarker("f") + colchar;
}

std::string TGelmarQuery::FontColorMarker(const std::string& kind) {
  if (!XTotal) return "";
  IXMLNode caption = XTotal.ChildNodes().FindNode(kind == "h" ? "a4" : "a5");
  const std::string c = caption ? Trim(caption.Attribute("fcolor")) : "";
  return c.empty() ? "" : "[TC " + c + " TC]";
}

// ---- grid upkeep ----------------------------------------------------------------------------

void TGelmarQuery::ClearStringGrid() {
  TStringGrid* gr = fStringGrid;
  if (!gr) return;
  for (int r = rfixedrow; r < gr->RowCount(); ++r)
    for (int c = 0; c < gr->ColCount(); ++c) gr->Cells(c, r).clear();
  if (DirectPrint) gr->SetRowCount(gr->FixedRows() + 1);
  TGeneralFunctions& g = *Context();
  // An iview that names no colour keeps the grid's own.
  const std::string colour = Trim(g.IsService ? Prop(XMaster, "a46") : g.GridHead);
  if (!colour.empty()) gr->FixedColor = StringToColor(colour);
  colchar.assign(1, 'o');
}

void TGelmarQuery::UpdatePageSkip() {
  TStringGrid* gr = fStringGrid;
  if (!gr) return;
  const std::string a8 = Trim(Prop(XMaster, "a8"));
  const int fixed = gr->FixedRows();
  for (int r = fixed + 1; r < gr->RowCount(); ++r) {
    if (Marker(r).find("[GT]") != std::string::npos) break;
    // No lines per page: no page skips, and nothing to report.
    if (a8.empty()) break;
    try {
      const int n = StrToInt(a8);
      if (n > 0 && (r - fixed) % n == 0) Marker(r - 1) += "[skip]";
    } catch (const std::exception& e) {
      LogError("UpdatePageSkip", e.what());
    }
  }
}

// ---- shared operations ----------------------------------------------------------------------

pColData TGelmarQuery::FindColData(const std::string& name) {
  for (auto& c : Cols)
    if (c->columnname == name) return c.get();
  return nullptr;
}

std::string TGelmarQuery::ParentVarOrName(const std::string& name) {
  if (ParentParser) {
    const std::string v = ParentParser->GetVarValue(name);
    if (!v.empty()) return v;
  }
  return name;
}

std::string TGelmarQuery::RePlaceCaption(const std::string& Heading, const std::string& Caption) {
  if (build) return Caption;
  const size_t p1 = Caption.find('{');
  const size_t p2 = Caption.find('}');
  // A "{" without a "}" after it has nothing to replace; left as it is, it
  // would be replaced again for ever.
  if (p1 == std::string::npos || p2 == std::string::npos || p2 < p1) return Caption;
  const std::string before = Trim(Caption.substr(0, p1));
  const std::string after = Trim(Caption.substr(p2 + 1, 100));
  const std::string inner = Caption.substr(p1 + 1, p2 - p1 - 1);
  const int32_t rc = GetColNo(inner);
  std::string value;
  if (Heading == "footercaption" && rc != -1) {
    value = Trim(OldValues[rc - 1]);
  } else if (Heading == "headercaption" && rc != -1) {
    value = Trim(NewValues[rc - 1]);
  } else if (!Trim(inner).empty()) {
    // A failed evaluation leaves the value of the one before it behind.
    if (parser->Evaluate(inner)) value = Trim(parser->Value);
  }
  if (LowerCase(inner) == "factor") value = Factor < 2 ? " in Actuals" : " in " + IntToStr(Factor) + "'s";
  std::string result = before.empty() && after.empty() ? value : before + " " + value + " " + after;
  if (result.find('{') != std::string::npos) result = RePlaceCaption(Heading, result);
  if (result.empty() && Heading == "columncaption") result = ParentVarOrName(inner);
  return result;
}

void TGelmarQuery::NumberCellText(const TColData& c, const std::string& v, double& f, std::string& out) {
  if (c.SetFactor) f = f / Factor;
  // A text read or computed as a plain decimal gives its fixed-point text
  // without the round trip through the number.
  const bool plain = !(c.SetFactor && Factor != 1) && v.size() <= 20 &&
                     (iview::PlainFixedText(v, c.decimals, out) || iview::RoundedPlainText(v, c.decimals, out));
  if (!plain) out = iview::FixedText(f, c.decimals);
  // Such a text of at most 15 digits is already a plain fixed text of its
  // decimals: only the separators may make FormatValue change it.
  const size_t digits = out.size() - (!out.empty() && out[0] == '-' ? 1 : 0) - (c.decimals > 0 ? 1 : 0);
  const bool formatted = plain && digits <= 15 ? SeparatorsLeave(*Context(), out, c.applycomma)
                                               : PlainFormatted(out, c.decimals, c.applycomma);
  if (!formatted) out = FormatValue(out, c.decimals, c.applycomma);
}

// FormatValue(value, Declen, ApplyCommas) is value itself: a plain fixed
// text of those decimals, with no separator to take out or put in.
bool TGelmarQuery::PlainFormatted(const std::string& value, int32_t Declen, bool ApplyCommas) {
  return !ApplyCommas && iview::IsPlainFixedText(value, Declen) && SeparatorsLeave(*Context(), value, false);
}

std::string TGelmarQuery::FormatValue(const std::string& value, int32_t Declen, bool ApplyCommas) {
  if (value.empty()) return "";
  TGeneralFunctions& g = *Context();
  std::string v = g.RemoveCommas(value);
  double f = 0;
  const bool trimmed = v.empty() || (static_cast<unsigned char>(v.front()) > 32 &&
                                     static_cast<unsigned char>(v.back()) > 32);
  if (!TryStrToFloat(trimmed ? v : Trim(v), f)) {
    LogError("FormatValue", "'" + v + "' is not a valid floating point value");
    return v;
  }
  const size_t p = v.find('.');
  std::string result = std::move(v);
  if (p != std::string::npos && Declen > 0) {
    // Cut or padded to the decimals, never rounded.
    result.resize(p + 1 + Declen, '0');
  } else if (p == std::string::npos && Declen > 0) {
    result += '.';
    result.append(static_cast<size_t>(Declen), '0');
  }
  if (ApplyCommas) {
    result = g.InsertSeparator(result);
  } else if (g.CurrencySeparator == ".") {
    for (char& ch : result)
      if (ch == '.') ch = ',';
  }
  return result;
}

// The hook where an iview's event scripts would run; none runs here.
void TGelmarQuery::DoEvalExprSet(std::string_view, std::string_view) {}

void TGelmarQuery::RegisterRow(int32_t ARow) {
  TStringGrid* gr = fStringGrid;
  if (!gr) return;
  const int marker = gr->ColCount() - 1;
  if (ARow < 0) ARow = ActiveRow;
  if (ARow >= gr->RowCount()) return;
  const std::string& m = gr->Cells(marker, ARow);
  if (m.find('0') == std::string::npos && m.find('1') == std::string::npos &&
      m.find("[v]") == std::string::npos)
    return;
  for (const auto& c : Cols) {
    const char type = TypeLetter(c->datatype);
    const int32_t col = GetColNo(c->columnname);
    if (col < 1) continue;
    int32_t r = ARow;
    if (StartsStr("1", gr->Cells(marker, r))) {
      while (r >= 0) {
        const std::string& mr = gr->Cells(marker, r);
        if (StartsStr("0", mr) || Trim(mr).empty()) break;
        --r;
      }
    }
    std::string value = r >= 0 ? gr->Cells(col, r) : "";
    for (int32_t k = r + 1; k < gr->RowCount() && k >= 0; ++k) {
      if (!StartsStr("1", gr->Cells(marker, k))) break;
      if (!Trim(gr->Cells(col, k)).empty()) value += gr->Cells(col, k);
    }
    parser->SetVarValue(c->VIndex, type, Trim(value));
  }
}

std::string TGelmarQuery::FooterTotalText(TColData& c, const std::string& total, double f) {
  if (c.ZeroOff && f == 0) return {};
  std::string text = c.SetFactor ? iview::GeneralText(f / Factor) : total;
  if (c.displayexprn < 0) return FormatValue(text, c.decimals, c.applycomma);
  parser->SetVarValue(c.VIndex, 'n', text);
  return EvalDisplayExpr(c.displayexprn);
}
