// TGelmarQuery: the XML result sink. With neither a grid nor an HTML page
// the run builds the result document in Data: "headrow" with one element
// per column, then one "row" per data, group-header, subtotal, grand-total,
// separator and line-space row, and at the end the head row's counters.

#include <cmath>
#include <string>
#include <vector>

#include "core/uDoDebug.h"
#include "iview/uGelmarQuery.h"
#include "iview/uGelmarQueryText.h"
#include "transaction/UGelmarEVAL.h"

using iview::Prop;
using iview::ColTypeAt;
using iview::TypeLetter;

namespace {

// The short form goes into the comma-separated font text, the long form of TrueFalse into the
// "hide" attributes; the two are not interchangeable.
const char* TF(bool b) { return b ? "t" : "f"; }
const char* TrueFalse(bool b) { return b ? "true" : "false"; }

// The number in the first 20 characters of a cell value, trimmed; it
// raises the conversion error for a text that is no number.
double CellNumber(const std::string& v) { return StrToFloat(Trim(v.substr(0, 20))); }

// The names of the head row's own children, which a column of that name
// would meet in a fresh row.
bool FixedChild(const std::string& name) {
  // "pivotghead" is left out on purpose: it is a child of the head row only, so a column of that
  // name cannot collide with anything in a data row.
  return name == "rowno" || name == "qnrowtype" || name == "zyv__font";
}

}  // namespace

// ---- head row -----------------------------------------------------------------------------

void TGelmarQuery::XmlCreateColumns() {
  Trace("Creating Columns");
  // Both counters hold the next number, not the last one used, so the count of rows written is the
  // counter less one. In this file xmlrow advances for each row written, while xmlrc advances for
  // data rows and line-space rows but not for header, subtotal or grand-total rows.
  xmlrow = 1;
  xmlrc = 1;
  FirstVisibleColNo = 0;
  OldValues.Clear();
  AlignmentList.Clear();
  HiColData.Clear();
  // Emptying the segments makes their size differ from Cols, which is the sign for
  // CopyNewValuesToXML to rebuild the font text and the row pattern on the first row.
  XmlFontSegs.clear();
  XmlRowPattern.clear();
  // The pattern belongs to one document and is recognised by the document's address, so it has to
  // be forgotten before another run fills Data.
  XmlPatternDoc = nullptr;

  IXMLNode root = Data->DocumentElement();
  rownode = root.AddChild("headrow");
  rownode.AddChild("pivotghead");
  IXMLNode n = rownode.AddChild("rowno");
  n.SetAttribute("hide", TrueFalse(hideFirstCol));
  for (const char* fixed : {"qnrowtype", "zyv__font"}) {
    n = rownode.AddChild(fixed);
    n.SetText(std::string(fixed) == "qnrowtype" ? "qnrowtype" : "zyv__fontdetails");
    n.SetAttribute("hide", "true");
    n.SetAttribute("width", "80");
    n.SetAttribute("dec", "0");
    n.SetAttribute("type", "c");
  }

  for (size_t i = 0; i < Cols.size(); ++i) {
    TColData& c = *Cols[i];
    Trace("Creating " + c.columnname);
    // Running totals are recorded by column position counted from 1, while i counts from 0.
    if (c.RunningTotal) RunningTotals.Add(IntToStr(static_cast<int32_t>(i + 1)));
    const std::string caption = c.ColumnHeading.find('{') != std::string::npos
                                    ? RePlaceCaption("columncaption", c.ColumnHeading)
                                    : c.ColumnHeading;
    colnode = rownode.AddChild(c.columnname);
    colnode.SetText(caption);
    colnode.SetAttribute("hide", TrueFalse(c.hidden));
    colnode.SetAttribute("width", IntToStr(c.width));
    colnode.SetAttribute("dec", IntToStr(c.decimals));
    colnode.SetAttribute("align", c.alignment);
    // "app_desc" is announced as text even if its data is numeric, because CopyNewValuesToXML
    // replaces the status number with a wording.
    colnode.SetAttribute("type", c.columnname == "app_desc" ? "c" : c.datatype);
    if (!c.actname.empty()) {
      colnode.SetAttribute("hlaction", c.actname);
      getActionProps(c.actname, colnode);
    }
    if (hnode) {
      IXMLNodeList links = hnode.ChildNodes();
      for (int k = 0; k < links.Count(); ++k) {
        IXMLNode h = links[k];
        // A link belongs to the column named in its "source". If several links name the same
        // column, the attributes of the last one remain.
        if (h.NodeType() != ntElement || h.Attribute("source") != c.columnname) continue;
        colnode.SetAttribute("hlink", h.Attribute("sname"));
        colnode.SetAttribute("pop", h.Attribute("pop"));
        // Only the exact text "False" gives "open"; a missing "load" attribute or any other
        // spelling gives "load".
        colnode.SetAttribute("hltype", h.Attribute("load") == "False" ? "open" : "load");
        std::string map;
        IXMLNodeList pairs = h.ChildNodes();
        for (int p = 0; p < pairs.Count(); ++p) {
          if (pairs[p].NodeType() != ntElement) continue;
          if (!map.empty()) map += ",";
          // Each child element adds one name=value pair, so children (n="cust", v=":code") and
          // (n="yr", v="5") give "cust=:code,yr=5".
          map += pairs[p].Attribute("n") + "=" + pairs[p].Attribute("v");
        }
        // A link without parameters passes the column's own value under its own name: for column
        // "code" the map is "code=:code".
        if (map.empty()) map = c.columnname + "=:" + c.columnname;
        colnode.SetAttribute("map", map);
      }
    }
  }
  // ActiveCol is registered before the filter expression is prepared, so that a31 may refer to it.
  // FilterExprn stays at -1 when a31 is blank.
  parser->RegisterVar("ActiveCol", 'n', "");
  FilterExprn = -1;
  const std::string a31 = Prop(XMaster, "a31");
  if (!Trim(a31).empty()) FilterExprn = parser->Prepare(a31);
}

// Copies the description and "apply" setting of an action from the report definition to a head
// element. Without a definition, an "actions" node or an action of that name, the element is left
// as it was.
void TGelmarQuery::getActionProps(const std::string& actname, IXMLNode anode) {
  IXMLNode root = xml ? xml->DocumentElement() : IXMLNode();
  IXMLNode actions = root ? root.ChildNodes().FindNode("actions") : IXMLNode();
  Trace("Action Name : " + actname);
  Trace("Action Name : " + actname);
  if (!actions) return;
  IXMLNode a = actions.ChildNodes().FindNode(actname);
  if (!a) return;
  anode.SetAttribute("desc", a.Attribute("desc"));
  anode.SetAttribute("apply", a.Attribute("apply"));
}

// Adds the head element for the column just appended to Cols, so the column must be in the list
// before the call. The first child of the document element is taken as the head row, which holds
// as long as nothing is inserted before "headrow".
void TGelmarQuery::XmlAddCol() {
  TColData& c = *Cols.back();
  IXMLNode head = Data->DocumentElement().ChildNodes().First();
  IXMLNode n = head.AddChild(c.columnname);
  n.SetText(c.ColumnHeading);
  n.SetAttribute("hide", TrueFalse(c.hidden));
  n.SetAttribute("width", IntToStr(c.width));
  n.SetAttribute("dec", IntToStr(c.decimals));
  n.SetAttribute("type", c.datatype);
}

// Completes the head row after the rows are written, because the row counters, the final hidden
// flags and the pivot group headings depend on the finished run. It does nothing if there is no
// "headrow".
void TGelmarQuery::FinishXmlHeadRow() {
  TGeneralFunctions& g = *Context();
  IXMLNode head = Data->DocumentElement().ChildNodes().FindNode("headrow");
  if (!head) return;
  if (g.DisplayTotRows) {
    // Without pagination this counts all rows written, header, subtotal and grand-total rows
    // included, since they advance xmlrow too.
    int32_t reccount = xmlrow - 1;
    if (g.IViewSQLPagination) {
      reccount = g.pagination_pagesize != 0 ? g.pagination_pagesize : xmlrow - 1;
      // A page that is not full reports its real size: with a page size of 50 and 12 data rows
      // xmlrc is 13, so reccount becomes 12 instead of 50.
      if (xmlrc > 1 && xmlrc - 1 < g.pagination_pagesize) reccount = xmlrc - 1;
    }
    head.SetAttribute("reccount", IntToStr(reccount));
    if (g.pagination_totalrows > 0) {
      head.SetAttribute("totalrows", IntToStr(g.pagination_totalrows));
      head.SetAttribute("datarows", IntToStr(g.pagination_totalrows));
    }
  }
  if (g.IViewSQLPagination && pagesize != -1)
    head.SetAttribute("pagesize", IntToStr(g.pagination_pagesize));
  IXMLNodeList heads = head.ChildNodes();
  // The "hide" attributes were written before the first data row; a hidden flag changed since then
  // reaches the document only through this second pass.
  for (const auto& c : Cols) {
    Trace("Rehiding column " + c->columnname);
    IXMLNode n = heads.FindNode(c->columnname);
    if (n) n.SetAttribute("hide", TrueFalse(c->hidden));
  }

  IXMLNode ghead = heads.FindNode("pivotghead");
  if (!ghead) return;
  // The group heading is kept only for a pivot or for at least two fixed rows; otherwise the
  // placeholder made by XmlCreateColumns is taken out again.
  if (pivot < 0 && rfixedrow < 2) {
    heads.Remove(ghead);
    return;
  }
  Trace("Creating Pivot Group Heading");
  const int32_t count = static_cast<int32_t>(Cols.size());
  int32_t k = 1, v = 0;
  std::string first;
  // k is the position among all columns and v the position among the visible ones, both from 1. If
  // column 1 has no group and columns 2 to 4 share one, the first head gets sn 1, en 2, snno 1,
  // enno 1 and the second sn 2, en 5, snno 2, enno 4. So "en" is the column after the span, while
  // "enno" is the last one inside it.
  while (k <= count) {
    TColData& c = *Cols[k - 1];
    Trace("Column No : " + IntToStr(k));
    Trace("Column Name : " + c.columnname);
    Trace("Group No : " + IntToStr(c.groupno));
    Trace("Group Heading : " + c.groupheading);
    if (c.hidden) {
      ++k;
      continue;
    }
    ++v;
    IXMLNode h = ghead.AddChild("head");
    h.AddChild("sn").SetText(IntToStr(k));
    h.SetAttribute("snno", IntToStr(v));
    if (Trim(c.groupheading).empty()) {
      // An ungrouped visible column still gets a head of its own with an empty "ghead", so that
      // the spans cover the visible columns without a gap.
      h.AddChild("ghead");
      h.AddChild("en").SetText(IntToStr(k + 1));
      h.SetAttribute("enno", IntToStr(v));
      ++k;
      continue;
    }
    const std::string gname = c.groupheading;
    if (first.empty()) first = gname;
    // n is the number of visible columns with this heading in the whole list. The jump by n below
    // relies on these columns standing side by side.
    int32_t n = 0;
    for (const auto& o : Cols)
      if (!o->hidden && o->groupheading == gname) ++n;
    h.AddChild("ghead").SetText(pivot >= 0 ? RePlaceCaption("groupcaption", gname) : gname);
    h.AddChild("en").SetText(IntToStr(k + n));
    h.SetAttribute("enno", IntToStr(v + n - 1));
    k += n;
    v += n - 1;
  }
  // No visible column had a group heading, so the heads made above are all blank and the whole
  // element is dropped.
  if (first.empty()) heads.Remove(ghead);
}

// ---- data rows ----------------------------------------------------------------------------

std::string TGelmarQuery::CellFontText(TColData& c) {
  // Without rules the text depends on the column's settings alone, which lets CopyNewValuesToXML
  // make it once for all rows. The fields are column, font, size, bold, italic, underline, strike,
  // colour, for example "amt,Arial,8,t,f,f,f,red".
  if (!c.cellFont)
    return c.columnname + "," + c.fontname + "," + IntToStr(c.fontsize) + "," + TF(c.fontbold) + "," +
           TF(c.fontitalic) + "," + TF(c.fontunderline) + "," + TF(c.fontstrike) + "," + c.fontcolor;
  std::string seg;
  IXMLNodeList rules = c.cellFont.ChildNodes();
  for (int i = 0; i < rules.Count(); ++i) {
    IXMLNode r = rules[i];
    if (r.NodeType() != ntElement) continue;
    const std::string cond = r.Text();
    // The condition is evaluated with the parser's present variables, so the result can differ
    // from row to row. A rule applies only if the evaluation succeeds and gives "T" in either
    // case.
    if (Trim(cond).empty() || !parser->Evaluate(cond) || UpperCase(parser->Value) != "T") continue;
    TStringList style;
    // Strict splitting keeps a font name with blanks, such as "Times New Roman", in one part.
    style.StrictDelimiter = true;
    style.SetDelimitedText(r.Attribute("textstyle"));
    auto part = [&style](int k) { return k <= style.Count() ? style[k - 1] : std::string(); };
    // The order in "textstyle" differs from the order written out: colour comes before strike and
    // the size is last. A missing part reads as empty, which means false for a flag and 8 for the
    // size. Font, flags and colour are also stored in the column and stay there after this row;
    // the size is not.
    c.fontname = part(1);
    c.fontbold = part(2) == "t";
    c.fontitalic = part(3) == "t";
    c.fontunderline = part(4) == "t";
    c.fontcolor = part(5);
    c.fontstrike = part(6) == "t";
    const std::string size = part(7).empty() ? "8" : part(7);
    seg += c.columnname + "," + c.fontname + "," + size + "," + TF(c.fontbold) + "," + TF(c.fontitalic) +
           "," + TF(c.fontunderline) + "," + TF(c.fontstrike) + "," + c.fontcolor;
  }
  // Empty when no rule matched; the caller then leaves this column out of the row's font text.
  return seg;
}

// The text as the content of an element, for a pattern the document parses.
static std::string XmlEscaped(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    // Working character by character into a new string keeps the "&" of an entity just written
    // from being escaped a second time.
    if (ch == '&')
      out += "&amp;";
    else if (ch == '<')
      out += "&lt;";
    else if (ch == '>')
      out += "&gt;";
    else
      out += ch;
  }
  return out;
}

// A fresh row of the plain case is the same elements every time: with no
// pivot, font rules, display expressions or columns named like the row's
// own children, made as one pattern of names and font text that every row
// copies, only its texts its own.
void TGelmarQuery::MakeXmlRowPattern() {
  XmlRowPattern.clear();
  XmlPatternDoc = nullptr;
  // An early return leaves XmlRowPattern empty, which is how CopyNewValuesToXML knows that it must
  // build each row element by element.
  if (pivot >= 0 || !XmlFontFixed || XmlFontText.find('\0') != std::string::npos) return;
  std::string p = "<row><rowno/><qnrowtype/>";
  p += XmlFontText.empty() ? "<zyv__font/>" : "<zyv__font>" + XmlEscaped(XmlFontText) + "</zyv__font>";
  for (const auto& c : Cols) {
    // The column name becomes a tag in text that is parsed, so it must be a valid XML name. One
    // column that does not fit rules out the pattern for the entire report.
    if (FixedChild(c->columnname) || !IsValidXMLName(c->columnname) || c->displayexprn >= 0) return;
    p += "<" + c->columnname + "/>";
  }
  XmlRowPattern = p + "</row>";
  // The values must have their final size before their addresses are taken below; resizing later
  // could move the strings and leave the pointers dangling.
  XmlRowValues.resize(Cols.size());
  // One entry per child of the row in pattern order: 0 is "rowno", 1 "qnrowtype", 2 "zyv__font",
  // and the columns start at 3. Entries 1 and 2 stay null because those children have no text of
  // their own per row.
  XmlRowTexts.assign(Cols.size() + 3, nullptr);
  XmlRowTexts[0] = &XmlRowNo;
  for (size_t i = 0; i < Cols.size(); ++i) XmlRowTexts[i + 3] = &XmlRowValues[i];
}

// Writes the current NewValues as a data row, either by copying the prepared pattern or by
// building the elements one at a time. In a pivot run it may instead fill further cells of the row
// begun by an earlier call.
void TGelmarQuery::CopyNewValuesToXML() {
  const bool tracing = Tracing();
  if (tracing) Trace("Creating Row");
  IXMLNode fontnode;
  // In a pivot run several records share one output row; a new one begins only when pivotchanged
  // is set, and otherwise rownode still points to the row being filled.
  const bool fresh = pivot < 0 || pivotchanged;
  // A different size means a new run or an added column, so the old pattern no longer matches
  // Cols. This row is then built element by element, and the pattern made further down serves from
  // the next row on.
  if (XmlFontSegs.size() != Cols.size()) XmlRowPattern.clear();
  const bool patterned = fresh && !tracing && !XmlRowPattern.empty();
  IXMLNode root;
  if (!patterned) root = Data->DocumentElement();
  if (patterned) {
    // The row is added once its texts are known.
  } else if (fresh) {
    rownode = root.AddChild("row");
    rownode.AddTextChild("rowno", IntToStr(xmlrow));
    if (tracing) Trace("Row No" + IntToStr(xmlrow) + " Created");
    ++xmlrow;
    ++xmlrc;
    rownode.AddChild("qnrowtype");
    fontnode = rownode.AddChild("zyv__font");
    if (tracing) Trace("Displaying columns");
  } else {
    fontnode = rownode.ChildNodes()["zyv__font"];
  }
  if (XmlFontSegs.size() != Cols.size()) {
    // A column without cell-font rules has the same segment on every row;
    // without any such rules the whole text is the same.
    XmlFontSegs.assign(Cols.size(), std::string());
    // Assumed true until a column with font rules turns up; from then on the font text has to be
    // put together again for each row.
    XmlFontFixed = true;
    XmlFontText.clear();
    for (size_t i = 0; i < Cols.size(); ++i) {
      if (Cols[i]->cellFont) {
        XmlFontFixed = false;
        continue;
      }
      XmlFontSegs[i] = CellFontText(*Cols[i]);
      if (!XmlFontSegs[i].empty()) XmlFontText += (XmlFontText.empty() ? "" : "~") + XmlFontSegs[i];
    }
    MakeXmlRowPattern();
  }
  std::string font;
  std::string plainValue;
  // 1: FormatValue leaves a plain fixed-point text as it is (no "." to
  // turn into ","); 0: it does not.
  const int plainFormat =
      Context()->CurrencySeparator == "." || FormatSettings().DecimalSeparator != '.' ? 0 : 1;
  for (int32_t i = 1; i <= static_cast<int32_t>(Cols.size()); ++i) {
    TColData& c = *Cols[i - 1];
    const std::string& nv = NewValues[i - 1];
    DoEvalExprSet("beforedisplaycol", ColNames[i - 1]);
    ColData = &c;
    const bool hasDisplay = c.displayexprn >= 0;
    if (hasDisplay && tracing) Trace(c.columnname + "- evaluating dDisplay expression");
    // In the patterned case the value is written straight into XmlRowValues, because XmlRowTexts
    // hands the copy pointers and the strings must outlive this loop step.
    std::string& value = patterned ? XmlRowValues[static_cast<size_t>(i - 1)] : plainValue;
    // The text the pattern's element gets: a text column's own value is
    // taken where it is.
    const std::string* shown = &value;
    // A no-repeat column is blanked while it equals the previous value, but SubTotalPrinted brings
    // it back so that the first row after a subtotal is readable by itself.
    if (!iview::Equals(c.datatype, "n")) {
      if (c.norepeat && nv == OldValues[i - 1] && !SubTotalPrinted)
        value.clear();
      else if (patterned)
        shown = &nv;
      else
        value = nv;
    } else {
      double num = 0;
      try {
        // The row's numbers are read once per row for the totals already.
        num = nv.size() <= 20 ? NewValueNum(i - 1) : CellNumber(nv);
      } catch (const std::exception& e) {
        // Text that is no number does not stop the report; it is logged and treated as 0, which
        // also blanks it in a ZeroOff column.
        LogError("CopyNewValuesToXML", e.what());
        num = 0;
      }
      value.clear();
      // The test uses the number before scaling and rounding: in a two-decimal column 0 is
      // blanked, but 0.004 is not, although it rounds to zero.
      if (!(c.ZeroOff && num == 0)) {
        // With a Factor of 1000 the value 1234500 becomes 1234.5. The source text then no longer
        // matches the number, so the text has to be made from num.
        if (c.SetFactor) num = num / Factor;
        // A text read with the column's decimals is its own fixed-point text.
        if ((c.SetFactor && Factor != 1) || nv.size() > 20 ||
            !(iview::PlainFixedText(nv, c.decimals, value) || iview::RoundedPlainText(nv, c.decimals, value)))
          value = iview::FixedText(num, c.decimals);
        // A fixed-point text with the column's decimals is its own format
        // unless separators are to be put in.
        if (c.applycomma || plainFormat == 0) value = FormatValue(value, c.decimals, c.applycomma);
        // The expression sees the formatted text, not the raw number, and its result replaces the
        // cell. Zeros blanked by ZeroOff never get here.
        if (hasDisplay) {
          parser->SetVarValue(c.VIndex, TypeLetter(c.datatype), value);
          value = EvalDisplayExpr(c.displayexprn);
        }
        if (iview::Equals(c.columnname, "app_desc") && !c.hidden && !value.empty()) {
          int status = 0;
          // A status text that is not a plain integer, such as "3.00", falls back to the number
          // read before, here 3.
          if (!TryStrToInt(Trim(value), status)) status = static_cast<int>(num);
          value = TGeneralFunctions::GetWFString(status);
        }
      }
    }
    if (tracing) {
      Trace("Column Name : " + c.columnname);
      Trace("Column Value : " + value);
    }
    if (patterned) {
      // i counts from 1 and three fixed children come first, so column 1 goes to entry 3.
      XmlRowTexts[static_cast<size_t>(i) + 2] = shown;
      continue;
    }
    // In a fresh row the cell cannot exist yet unless the column is named like a fixed child, so
    // the search by name is skipped. A pivot row being continued is always searched.
    IXMLNode cell = fresh && !FixedChild(c.columnname) ? IXMLNode() : rownode.ChildNodes().FindNode(c.columnname);
    if (!cell) {
      rownode.AddTextChild(c.columnname, value);
    } else if (!value.empty()) {
      // Only a value with text overwrites an existing cell, so a later record of the same pivot
      // row cannot wipe out what an earlier one filled in.
      cell.SetText(value);
    }
    if (!XmlFontFixed) {
      const std::string& seg = c.cellFont ? CellFontText(c) : XmlFontSegs[i - 1];
      if (!seg.empty()) {
        font += seg;
        font += '~';
      }
    }
  }
  if (patterned) {
    // The pattern holds the font text already.
    XmlRowNo = IntToStr(xmlrow);
    // The parsed pattern and the root are fetched once per document and reused for the following
    // rows.
    if (XmlPatternDoc != Data.get()) {
      XmlPatternRoot = Data->DocumentElement();
      XmlPatternNode = Data->SharedPattern(XmlRowPattern);
      XmlPatternDoc = Data.get();
    }
    rownode = XmlPatternRoot.AddCopy(XmlPatternNode, XmlRowTexts.data(), XmlRowTexts.size());
    ++xmlrow;
    ++xmlrc;
  } else if (XmlFontFixed) {
    if (!XmlFontText.empty()) fontnode.SetText(XmlFontText);
  } else if (!font.empty()) {
    // Removes the "~" left after the last segment, so that the text has the same form as the fixed
    // XmlFontText.
    font.pop_back();
    fontnode.SetText(font);
  }
  // During the row loop the flag comes from RowLoopA18 instead of being looked up in the report
  // definition for each row.
  if (RowLoopRunning ? RowLoopA18 : iview::Flag(XMaster, "a18")) AddRows(1);
}

// ---- group rows ---------------------------------------------------------------------------

// The column that shows a level's caption: "a12" lower-cased, or the
// caller's variable of that name.
std::string TGelmarQuery::XmlCaptionColumn() {
  return ParentVarOrName(LowerCase(Prop(XTotal, "a12")));
}

// Adds a "subhead" row with the caption in the level's caption column. The other columns get empty
// elements, which DisplayFooterXML fills later when totals are shown on top.
void TGelmarQuery::XmlHeaderRow(int32_t level, const std::string& caption) {
  IXMLNode root = Data->DocumentElement();
  rownode = root.AddChild("row");
  rownode.AddChild("rowno").SetText(IntToStr(xmlrow));
  // Remembers the row as "level=row number", for example "1=17", so that DisplayFooterXML can find
  // it again. This must happen before xmlrow is advanced.
  if (totalontop) headrows.Add(IntToStr(level) + "=" + IntToStr(xmlrow));
  ++xmlrow;
  rownode.AddChild("qnrowtype").SetText("subhead");
  const std::string capcol = XmlCaptionColumn();
  for (const auto& c : Cols) {
    IXMLNode n = rownode.AddChild(c->columnname);
    if (c->columnname == capcol) n.SetText(caption);
  }
}

// A line-space row after a footer: only its number.
void TGelmarQuery::XmlLineSpaceRow() {
  IXMLNode r = Data->DocumentElement().AddChild("row");
  r.AddChild("rowno").SetText(IntToStr(xmlrow));
  ++xmlrow;
  // Unlike the header and footer rows, a line-space row also counts in xmlrc and so in the record
  // count of a page.
  ++xmlrc;
}

// Writes the opening headers of all active levels. The columns are first registered as parser
// variables with the values in NewValues, because captions and header expressions may refer to
// them.
void TGelmarQuery::XmlPrintFirstHeading() {
  if (XTotals.empty()) return;
  for (int32_t i = 0; i < static_cast<int32_t>(Cols.size()) && i < ColNames.Count(); ++i)
    parser->RegisterVar(ColNames[i], TypeLetter(ColTypeAt(ColTypes, i)), NewValues[i]);
  Trace("First Heading");
  for (int32_t p = 0; p < static_cast<int32_t>(XTotals.size()); ++p) {
    XTotal = XTotals[p]->TNode;
    if (XTotal.Attribute("active") == "F") continue;
    if (Prop(XTotal, "a12").empty()) continue;
    totalontop = XTotal.Attribute("totalontop") == "True";
    std::string caption = Prop(XTotal, "a4");
    if (!Trim(caption).empty()) {
      if (caption.find('{') != std::string::npos) caption = RePlaceCaption("headercaption", caption);
      // A caption whose replacement comes out empty skips the level's expressions and advanced
      // header as well, whereas a level with a blank caption from the start still runs both.
      if (caption.empty()) continue;
      XmlHeaderRow(p, caption);
    }
    RunAdvExpressions("h");
    DispAdvHeader();
  }
  Trace("Headrow : " + headrows.Text());
}

// Writes the header of one level, given by its index from 0. Unlike XmlPrintFirstHeading, it runs
// the header expressions before the caption is worked out, and an empty replaced caption does not
// suppress the advanced header.
void TGelmarQuery::XmlDisplayHeader(int32_t totcnt) {
  XTotal = XTotals[totcnt]->TNode;
  RunAdvExpressions("h");
  if (LowerCase(Prop(XTotal, "a12")) == "true") {
    IXMLNode r = Data->DocumentElement().AddChild("row");
    r.SetAttribute("type", "empty");
    r.AddChild("rowno").SetText(IntToStr(xmlrow));
    ++xmlrow;
  }
  std::string caption = Prop(XTotal, "a4");
  if (!Trim(caption).empty()) {
    if (caption.find('{') != std::string::npos) caption = RePlaceCaption("headercaption", caption);
    if (!caption.empty()) XmlHeaderRow(totcnt, caption);
  }
  DispAdvHeader();
}

void TGelmarQuery::DisplayFooterXML(int32_t totcnt) {
  XTotal = XTotals[totcnt]->TNode;
  // Expression sets are numbered from 1 and levels from 0, so level 0 runs "beforeprintst 1". It
  // runs before displaytotal is read, so it can still decide whether the footer appears.
  DoEvalExprSet("beforeprintst " + IntToStr(totcnt + 1), "");
  RunAdvExpressions("f");
  if (UpperCase(parser->GetVarValue("displaytotal")) == "F") return;
  TotalPrinted = false;
  std::string caption = Prop(XTotal, "a5");
  if (!Trim(caption).empty() && caption.find('{') != std::string::npos)
    caption = RePlaceCaption("footercaption", caption);
  // An empty caption or "0" means no footer at all for this level: no totals are written and the
  // advanced footer is not called.
  if (caption.empty() || caption == "0") return;

  IXMLNode root = Data->DocumentElement();
  IXMLNode footer;
  // Totals at the bottom get a new "stot" row; with totals on top no row is added and xmlrow stays
  // as it is.
  if (!totalontop) {
    footer = root.AddChild("row");
    footer.AddChild("rowno").SetText(IntToStr(xmlrow));
    ++xmlrow;
    footer.AddChild("qnrowtype").SetText("stot");
    rownode = footer;
  }
  // With the totals on top, the level's header rows, the latest first.
  std::vector<IXMLNode> heads;
  if (totalontop) {
    const std::string key = IntToStr(totcnt);
    for (int k = headrows.Count() - 1; k >= 0; --k) {
      // The part before "=" is the level and the part after it the row number, so "1=17" makes
      // level 1 look for the row whose "rowno" is 17.
      if (headrows.Names(k) != key) continue;
      const std::string no = headrows.ValueFromIndex(k);
      // Searched from the end: the header is among the rows written last.
      for (IXMLNode r = root.ChildNodes().Last(); r; r = r.PreviousSibling()) {
        if (r.NodeType() != ntElement || r.NodeName() != "row") continue;
        IXMLNode rn = r.ChildNodes().FindNode("rowno");
        if (rn && rn.Text() == no) {
          heads.push_back(r);
          break;
        }
      }
    }
  }
  const std::string capcol = XmlCaptionColumn();
  TStringList& totals = *TotalsList[totcnt];
  for (int32_t i = 1; i <= static_cast<int32_t>(Cols.size()); ++i) {
    TColData& c = *Cols[i - 1];
    std::string value;
    const bool numericTotal = c.displaytotal && c.datatype == "n";
    if (numericTotal) {
      TotalPrinted = true;
      const std::string& t = totals[i - 1];
      double num = 0;
      try {
        num = CellNumber(t);
      } catch (const std::exception& e) {
        LogError("DisplayFooterXML", e.what());
        num = 0;
      }
      if (!(c.ZeroOff && num == 0)) {
        // With a Factor of 1000 a total of "2500000" is shown as 2500; without scaling the stored
        // text is used unchanged.
        const std::string s = c.SetFactor ? iview::GeneralText(num / Factor) : t;
        if (c.displayexprn < 0) {
          value = FormatValue(s, c.decimals, c.applycomma);
        } else {
          // The expression receives the unformatted total here, whereas in a data row it gets the
          // formatted text.
          parser->SetVarValue(c.VIndex, 'n', s);
          value = EvalDisplayExpr(c.displayexprn);
        }
      }
    }
    // The caption wins over a total that falls in the same column.
    if (c.columnname == capcol) value = caption;
    if (totalontop) {
      // Columns without a total are passed over so that the caption and the empty cells of the
      // header row stay untouched.
      if (!numericTotal) continue;
      for (IXMLNode& h : heads) h.ChildNodes()[c.columnname].SetText(value);
    } else {
      footer.AddChild(c.columnname).SetText(value);
    }
  }
  DispAdvFooter();
}

void TGelmarQuery::DisplayGrandTotalXML() {
  const std::string a11 = Prop(XMaster, "a11");
  // A list, a run without records, or an a11 that is blank or "false" gets no grand total.
  if (purpose == "list" || TotRecCount == 0 || a11.empty() || LowerCase(a11) == "false") return;
  DoEvalExprSet("beforeprintgt", "");
  if (UpperCase(parser->GetVarValue("displaytotal")) == "F") return;
  IXMLNode root = Data->DocumentElement();
  rownode = root.AddChild("row");
  rownode.AddChild("rowno").SetText(IntToStr(xmlrow));
  ++xmlrow;
  rownode.AddChild("qnrowtype").SetText("gtot");
  bool named = false;
  for (int32_t i = 1; i <= static_cast<int32_t>(Cols.size()); ++i) {
    TColData& c = *Cols[i - 1];
    std::string value;
    // The label goes into the first visible column only; named stops the later ones from repeating
    // it.
    if (!named && !c.hidden) {
      value = "Grand Total";
      named = true;
    }
    if (c.displaytotal && c.datatype == "n") {
      const std::string& g = Grandtotals[i - 1];
      double total = 0;
      try {
        total = iview::Num(g);
      } catch (const std::exception& e) {
        LogError("DisplayGrandTotalXML", e.what());
      }
      // A four-decimal amount, divided by the factor and kept to four decimals.
      const std::string divided =
          iview::CurrText(std::llround(static_cast<double>(iview::ToCurr(total)) / Factor));
      // The variable is set before the display expression runs, so the expression can work with
      // the scaled amount. With a Factor of 1000 a total of 1234567.5 becomes 1234.5675.
      parser->RegisterVar(c.columnname, TypeLetter(c.datatype), divided);
      // A column shown in thousands shows its grand total so too.
      const std::string shown = c.SetFactor ? divided : g;
      value = c.displayexprn >= 0 ? EvalDisplayExpr(c.displayexprn)
                                  : FormatValue(shown, c.decimals, c.applycomma);
      if (c.ZeroOff) {
        int zero = 0;
        // The finished text is tested, not the number: "0" is blanked, while text that is no whole
        // number, such as "12.50", is logged and kept.
        if (TryStrToInt(value, zero)) {
          if (zero == 0) value.clear();
        } else {
          LogError("DisplayGrandTotalXML", "'" + value + "' is not a valid integer value");
        }
      }
    }
    rownode.AddChild(c.columnname).SetText(value);
  }
}
