// TGelmarQuery: the HTML page's group header, subtotal footer, grand-total
// and ledger rows. They go straight into the page body; the header and
// footer rows move the pending data row first.

#include <string>

#include "iview/uGelmarQuery.h"
#include "iview/uGelmarQueryHtmlText.h"
#include "iview/uGelmarQueryText.h"
#include "transaction/UGelmarEVAL.h"

using iview::Prop;
using iview::ColTypeAt;
using iview::TypeLetter;
using iview::html::Escaped;

namespace {

// The number in the first 20 characters of a value.
double First20Number(const std::string& v) { return iview::Num(Trim(v.substr(0, 20))); }

}  // namespace

// Opens a banded row: NextColChar updates colchar first, and "e" selects the tinted background. It
// does not call HtmlMoveRow, and the caller must add the closing row tag itself.
void TGelmarQuery::HtmlOpenRow() {
  NextColChar();
  AddHtml(colchar == "e" ? "<tr bgcolor = \"#E4E4FF\">" : "<tr bgcolor = \"white\">");
}

// The style of group and total cells: a fixed colour, no alignment.
std::string TGelmarQuery::HtmlFixedStyle(const char* colour) const {
  // The current cell style wins when there is one; otherwise the page defaults apply. The result
  // is a complete style attribute ending in a blank, so callers can put it straight into a cell
  // tag.
  const std::string& face = HtmlStyleNow ? HtmlStyleNow->fontname : htmlfontface;
  const std::string& size = HtmlStyleNow ? HtmlStyleNow->size : htmlfontsize;
  return "style = \"font-family :" + face + ";color:" + colour + ";font-size:" + size + "pt\" ";
}

// Writes a whole row with the caption in column c, counted from 1, and an empty cell for every
// other visible column. Hidden columns get no cell at all, as one would shift the cells after it.
void TGelmarQuery::HtmlGroupCaptionRow(int32_t c, const std::string& caption) {
  NextColChar();
  HtmlMoveRow();
  AddHtml(colchar == "e" ? "<tr bgcolor = \"#E4E4FF\">" : "<tr bgcolor = \"white\">");
  for (int32_t i = 1; i <= static_cast<int32_t>(Cols.size()); ++i) {
    if (Cols[i - 1]->hidden) continue;
    if (i != c) {
      AddHtml("<td></td>");
      continue;
    }
    HtmlCellStyle();
    AddHtml(" <td width=\"" + IntToStr(ColData ? ColData->width : 0) + "\" height=\"" + rowheight + "\"   " +
            HtmlFixedStyle("Maroon") + ">" + caption + "</td>");
  }
  AddHtml("</tr>");
}

// XTotal is set first because HtmlDispAdvHeader takes the level from it. A blank caption drops
// just the caption row; the adv lines are still written.
void TGelmarQuery::HtmlDisplayHeader(int32_t totcnt) {
  XTotal = XTotals[totcnt]->TNode;
  RunAdvExpressions("h");
  int32_t c = GetColNo(Prop(XTotal, "a12"));
  if (c == -1) c = 1;
  std::string caption = Prop(XTotal, "a4");
  if (!Trim(caption).empty()) {
    if (caption.find('{') != std::string::npos) caption = HtmlCaption("headercaption", caption);
    if (!caption.empty()) {
      AddRows(1);
      HtmlGroupCaptionRow(c, caption);
      // Keeps level and row as a name=value pair, for example "1=12" for level index 1 at row 12.
      // HtmlDisplayFooter searches for that name before it writes totals on top.
      if (totalontop) headrows.Add(IntToStr(totcnt) + "=" + IntToStr(ActiveRow));
    }
  }
  HtmlDispAdvHeader();
}

void TGelmarQuery::HtmlPrintFirstHeading() {
  if (XTotals.empty()) return;
  // The column values are registered before the loop so that captions and header expressions can
  // refer to them.
  for (int32_t i = 0; i < ColNames.Count(); ++i)
    parser->RegisterVar(ColNames[i], TypeLetter(ColTypeAt(ColTypes, i)), NewValues[i]);
  for (int32_t k = 0; k < static_cast<int32_t>(XTotals.size()); ++k) {
    XTotal = XTotals[k]->TNode;
    if (XTotal.Attribute("active") == "F") continue;
    totalontop = XTotal.Attribute("totalontop") == "True";
    int32_t c = GetColNo(Prop(XTotal, "a12"));
    if (c == -1) c = 1;
    std::string caption = Prop(XTotal, "a4");
    if (!Trim(caption).empty()) {
      if (caption.find('{') != std::string::npos) caption = HtmlCaption("headercaption", caption);
      // A caption whose placeholders come out empty ends this level here, without its adv lines; a
      // level with a blank caption still reaches them below.
      if (caption.empty()) continue;
      HtmlGroupCaptionRow(c, caption);
      AddRows(1);
      if (totalontop) headrows.Add(IntToStr(k) + "=" + IntToStr(ActiveRow));
    }
    RunAdvExpressions("h");
    HtmlDispAdvHeader();
  }
}

void TGelmarQuery::HtmlDisplayFooter(int32_t totcnt) {
  XTotal = XTotals[totcnt]->TNode;
  // The expression sets count levels from 1, so level index 0 runs "beforeprintst 1". It must run
  // before displaytotal is read, since a value of F there suppresses the whole footer, adv lines
  // included.
  DoEvalExprSet("beforeprintst " + IntToStr(totcnt + 1), "");
  RunAdvExpressions("f");
  if (UpperCase(parser->GetVarValue("displaytotal")) == "F") return;
  TotalPrinted = false;
  std::string caption = Prop(XTotal, "a5");
  if (!Trim(caption).empty() && caption.find('{') != std::string::npos)
    caption = HtmlCaption("footercaption", caption);
  // Returning here, before HtmlMoveRow and the row tag, leaves no half-open row in the page.
  if (caption.empty() || caption == "0") return;

  NextColChar();
  HtmlMoveRow();
  AddHtml(colchar == "e" ? "<tr bgcolor = \"#E4E4FF\">" : "<tr bgcolor = \"white\">");
  int32_t captionCol = GetColNo(Prop(XTotal, "a12"));
  if (captionCol == -1) captionCol = 1;
  const TStringList& totals = *TotalsList[totcnt];
  const std::string key = IntToStr(totcnt);
  int32_t m = 1;
  auto captionCell = [&] {
    return " <td  height=\"" + rowheight + "\"   " + HtmlFixedStyle("Maroon") + "><b>" + caption + "</b> </td>";
  };
  for (int32_t i = 1; i <= static_cast<int32_t>(Cols.size()); ++i) {
    TColData& col = *Cols[i - 1];
    if (col.hidden || !col.displaytotal || col.datatype != "n") continue;
    // The footer counts as one row, added at the first total column. With totals on top no row is
    // added.
    if (!TotalPrinted && !totalontop) AddRows(1);
    TotalPrinted = true;
    const std::string& s = totals[i - 1];
    double f = 0;
    try {
      f = First20Number(s);
    } catch (const std::exception& e) {
      HtmlLogError("DisplayFooter", e.what());
      f = 0;
    }
    const std::string value = FooterTotalText(col, s, f);
    if (totalontop) {
      bool found = false;
      // Totals on top are written only when a header row was recorded for this level. These cells
      // come without fillers or caption.
      for (int r = headrows.Count() - 1; r >= 0 && !found; --r) found = headrows.Names(r) == key;
      if (found) {
        HtmlCellStyle();
        AddHtml(" <td  height=\"" + rowheight + "\"   " + HtmlFixedStyle("Maroon") + "><b>" + Escaped(value) +
                "</b></td>");
      }
      continue;
    }
    HtmlCellStyle();
    // Fills the gap from the last written column up to this total. With the caption in column 1
    // and totals in 3 and 5, the first pass writes caption, filler, total and sets m to 4; the
    // second writes a filler and a total. In the caption's own column the caption takes the place
    // of the total.
    for (int32_t j = m; j <= i; ++j) {
      if (Cols[j - 1]->hidden) continue;
      if (j == captionCol)
        AddHtml(captionCell());
      else if (j == i)
        AddHtml(" <td  height=\"" + rowheight + "\"   " + HtmlFixedStyle("Maroon") + "><b>" + Escaped(value) +
                "</b></td>");
      else
        AddHtml("<td></td>");
    }
    m = i + 1;
  }
  // A caption column right of the last total column still shows the
  // caption, after fillers.
  if (TotalPrinted && !totalontop && captionCol >= m && captionCol <= static_cast<int32_t>(Cols.size()) &&
      !Cols[captionCol - 1]->hidden) {
    for (int32_t j = m; j < captionCol; ++j)
      if (!Cols[j - 1]->hidden) AddHtml("<td></td>");
    AddHtml(captionCell());
  }
  AddHtml("</tr>");
  if (totalontop || TotalPrinted) DispAdvFooter();
}

void TGelmarQuery::HtmlDisplayGrandTotal() {
  const std::string a11 = LowerCase(Prop(XMaster, "a11"));
  if (a11.empty() || a11 == "false") return;
  // Runs before displaytotal is read, so that its expressions can switch the row off by setting F.
  DoEvalExprSet("beforeprintgt", "");
  if (UpperCase(parser->GetVarValue("displaytotal")) == "F") return;
  HtmlOpenRow();
  bool labelled = false;
  int32_t m = 1;
  for (int32_t i = 1; i <= static_cast<int32_t>(Cols.size()); ++i) {
    TColData& col = *Cols[i - 1];
    if (!col.displaytotal || col.datatype != "n") continue;
    const std::string& g = Grandtotals[i - 1];
    double total = 0;
    try {
      total = iview::Num(g);
    } catch (const std::exception& e) {
      HtmlLogError("DisplayGrandTotal", e.what());
    }
    // A four-decimal amount, divided by the factor and kept to four decimals.
    const std::string f = iview::CurrText(std::llround(static_cast<double>(iview::ToCurr(total)) / Factor));
    // The scaled amount goes under the column's own name, where the display expression can read
    // it: 1234.5 with a Factor of 1000 gives 1.2345. Without such an expression, SetFactor decides
    // between this amount and the raw total.
    parser->RegisterVar(col.columnname, TypeLetter(col.datatype), f);
    std::string value = col.displayexprn >= 0 ? EvalDisplayExpr(col.displayexprn)
                                              : FormatValue(col.SetFactor ? f : g, col.decimals, col.applycomma);
    if (col.ZeroOff) {
      int32_t zero = 0;
      // Only text that reads as a whole number is tested for zero; other text is logged and kept.
      if (TryStrToInt(value, zero)) {
        if (zero == 0) value.clear();
      } else {
        HtmlLogError("DisplayGrandTotal", "'" + value + "' is not a valid integer value");
      }
    }
    for (int32_t j = m; j <= i; ++j) {
      TColData& cj = *Cols[j - 1];
      if (cj.hidden) continue;
      // The label takes the first visible cell that is not numeric, or any cell reached while the
      // total is empty. A non-empty total is therefore never displaced: if column 1 holds one, the
      // label waits for a later cell.
      if (!labelled && (value.empty() || cj.datatype != "n")) {
        HtmlCellStyle();
        AddHtml(" <td  height=\"" + rowheight + "\"   " + HtmlFixedStyle("Green") + "><b>Grand Total</b></td>");
        labelled = true;
      } else if (j == i) {
        HtmlCellStyle();
        AddHtml(" <td  height=\"" + rowheight + "\"   " + HtmlFixedStyle("Green") + "><b>" + Escaped(value) +
                "</b></td>");
      } else {
        AddHtml("<td></td>");
      }
    }
    m = i + 1;
  }
  AddHtml("</tr>");
}

// Each child element of n becomes a row, and each element inside it a cell for the column it
// names. Cells follow the order of the elements, without fillers, and names that match no column
// are dropped.
void TGelmarQuery::HtmlDispAdvLine(IXMLNode n) {
  if (!n) return;
  IXMLNodeList lines = n.ChildNodes();
  for (int l = 0; l < lines.Count(); ++l) {
    IXMLNode line = lines[l];
    if (line.NodeType() != ntElement) continue;
    AddRows(1);
    HtmlOpenRow();
    IXMLNodeList cells = line.ChildNodes();
    for (int k = 0; k < cells.Count(); ++k) {
      IXMLNode e = cells[k];
      if (e.NodeType() != ntElement) continue;
      const int32_t c = GetColNo(e.NodeName());
      if (c < 1) continue;
      const std::string value = AdvLineValue(e, *Cols[c - 1], "DispAdvLine");
      AddHtml(" <td  height=\"" + rowheight + "\"  >" + Escaped(value) + "</td>");
    }
    AddHtml("</tr>");
  }
}

// Relies on XTotal being set by the caller. Without an adv block or a header in it, nothing is
// written.
void TGelmarQuery::HtmlDispAdvHeader() {
  if (!XTotal) return;
  IXMLNode adv = XTotal.ChildNodes().FindNode("adv");
  IXMLNode header = adv ? adv.ChildNodes().FindNode("header") : IXMLNode();
  if (!header) return;
  HtmlDispAdvLine(header);
  Trace("DispAdvHeader");
  // Closes the block with a spacer row, which is not counted through AddRows.
  HtmlOpenRow();
  AddHtml(" <td height=\"" + rowheight + "\" ><font color = \"Green\"><b></b> </font> </td>");
  AddHtml("</tr>");
}
