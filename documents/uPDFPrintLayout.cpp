// The page layout: page templates laid out against the body band, grids
// split into continuation parts, the controls placed on pages made on
// demand, and the report header and footer kept on the first and last page.

#include <algorithm>
#include <optional>

#include "documents/uPDFPrint.h"
#include "documents/uPDFPrintNodes.h"
#include "platform/canvas/PdfComponents.h"

using namespace pdfnodes;

namespace {

bool IsGridOrMemo(const IXMLNode& n) {
  const std::string t = LowerAttr(n, "type");
  return t == "grid" || t == "memo";
}

// The attributes a swapped element keeps; every other is lost.
void CarrySortAttributes(const IXMLNode& from, IXMLNode& to) {
  for (const char* a : {"name", "type", "top", "left", "width", "height"}) CopyIfPresent(from, to, a);
  const std::string type = LowerAttr(from, "type");
  if (type == "textbox" || type == "memo") {
    for (const char* a : {"fontname", "fontcolor", "fontsize", "bold", "italic", "constant", "field", "al", "border",
                          "linecolor", "applycomma", "sourcesql"})
      CopyIfPresent(from, to, a);
  } else if (type == "grid") {
    for (const char* a : {"fontname", "fontcolor", "fontsize", "rows", "cols", "colwidths", "coltypes", "colnames",
                          "datasource", "rowheight", "startrow", "heading", "titlecolor", "linecolor"})
      CopyIfPresent(from, to, a);
    // A grid's own showvg or showhg wins; otherwise the shared showg is copied into both, as showg
    // itself is not carried over.
    for (const char* a : {"showvg", "showhg"}) {
      if (from.HasAttribute(a))
        to.SetAttribute(a, from.Attribute(a));
      else if (from.HasAttribute("showg"))
        to.SetAttribute(a, from.Attribute("showg"));
    }
    for (const char* a : {"showemptyg", "showtitle", "trcount", "headline"}) CopyIfPresent(from, to, a);
    to.SetAttribute("footline", from.HasAttribute("footline") ? from.Attribute("footline") : "True");
  } else if (type == "box") {
    CopyIfPresent(from, to, "linecolor");
  } else if (type == "image") {
    for (const char* a : {"field", "constant", "imgsource"}) CopyIfPresent(from, to, a);
  }
}

}  // namespace

// Gives the grids the row counts of the queries that feed them. LayOutTemplate splits grids by
// these counts, so this must run before it. "rows" includes the headings: 8 result rows with 2
// title rows give 10.
void TPDFPrint::SetGridRowCounts() {
  if (!SQLNodes) return;
  const IXMLNode controls = Child(Child(enode, "page"), "controls");
  for (const IXMLNode& t : ChildElements(controls)) {
    for (IXMLNode c : ChildElements(t)) {
      if (LowerAttr(c, "type") != "grid" || LowerAttr(c, "datasource").empty()) continue;
      const std::string source = LowerAttr(c, "datasource");
      for (const IXMLNode& e : ChildElements(SQLNodes)) {
        const std::string rows = e.Attribute("rows"), trcount = e.Attribute("trcount");
        const int r = rows.empty() ? 0 : LayoutInt(rows), tr = trcount.empty() ? 0 : LayoutInt(trcount);
        if (LowerAttr(e, "name") != source) continue;
        c.SetAttribute("rows", std::to_string(r + tr));
        c.SetAttribute("trcount", std::to_string(tr));
        c.SetAttribute("srows", e.Attribute("srows"));
      }
    }
  }
}

// Sorts the children by top, in place, by swapping neighbours. Equal tops are not swapped, so
// controls side by side keep their order, and LayOutTemplate pairs a grid with the control just
// before it.
IXMLNode TPDFPrint::SortControls(IXMLNode node) {
  if (!node) return node;
  std::vector<IXMLNode> kids = ChildElements(node);
  const int n = static_cast<int>(kids.size());
  if (n == 0) return node;
  for (const char* a : {"left", "top", "height", "width"}) Int(kids[0], a);
  // Every top takes part in a comparison once there are two controls.
  std::vector<int> tops;
  if (n > 1)
    for (const IXMLNode& k : kids) tops.push_back(Int(k, "top"));
  IXMLDocument doc = node.OwnerDocument();
  for (int pass = 0; pass < n; ++pass) {
    for (size_t i = 0; i + 1 < static_cast<size_t>(n); ++i) {
      if (!(tops[i + 1] < tops[i])) continue;
      const IXMLNode a = kids[i], b = kids[i + 1];
      // The swap puts in fresh copies: a copy of b takes a's place, the old b behind it is
      // deleted, and a copy of a goes in there. kids and tops must follow, since the old nodes are
      // no longer in the tree.
      IXMLNodeList list = node.ChildNodes();
      const int at = list.IndexOf(a);
      list.Delete(at);
      IXMLNode first = doc->CreateNode(b.NodeName());
      CarrySortAttributes(b, first);
      list.Insert(at, first);
      list.Delete(at + 1);
      IXMLNode second = doc->CreateNode(a.NodeName());
      CarrySortAttributes(a, second);
      list.Insert(at + 1, second);
      kids[i] = first;
      kids[i + 1] = second;
      std::swap(tops[i], tops[i + 1]);
    }
  }
  return node;
}

// The order of steps matters: LayOutTemplate measures the gap from one control to the next, so the
// controls must be sorted first, and PlaceControls builds pages from node4, the laid-out copy.
void TPDFPrint::CreatePages() {
  const IXMLNode controls = Child(Child(enode, "page"), "controls");
  if (!controls) return;
  const std::vector<IXMLNode> templates = ChildElements(controls);
  tot_page = static_cast<int>(templates.size());
  int64_t loaded = 0;
  for (IXMLNode T : templates) {
    if (pglist.Count() > 0) {
      const std::string rid = T.Attribute("recordid");
      const int64_t id = PdfRecordId(rid.empty() ? pglist[0] : rid);
      if (id != loaded) {
        LoadRecord(id);
        loaded = id;
      }
    }
    SortControls(T);
    node4 = LayOutTemplate(T);
    FillControlValues();
    PlaceControls();
  }
}

// Works out where the controls fall in a body band of height B and returns a copy of the template
// with those tops. No page numbers are written: a top that drops back marks a new page, and
// PlaceControls reads it so. T's own tops change too, because later steps compare with them and
// shift them.
IXMLNode TPDFPrint::LayOutTemplate(IXMLNode T) {
  IXMLNode C = T.CloneNode(true);
  std::vector<IXMLNode> ctl = ChildElements(T);
  const int count = static_cast<int>(ctl.size());
  const int B = PRLayoutPanel3->Height;
  int p = 0, r = 0, q = 0;
  std::vector<IXMLNode> copies = ChildElements(C);
  // p counts the continuation parts inserted so far. They stand in copies but not in ctl, so the
  // index must be moved on by that many.
  auto copyOf = [&](int i) { return copies[static_cast<size_t>(i + p)]; };
  auto setTop = [](IXMLNode n, int v) { n.SetAttribute("top", std::to_string(v)); };

  for (int i = 0; i < count; ++i) {
    IXMLNode c = ctl[static_cast<size_t>(i)];
    const int t = Int(c, "top");
    diff_top = t - q;
    if (LowerAttr(c, "type") != "grid") {
      const int h = Int(c, "height");
      if (r + diff_top + h > B) {
        r = 0;
        ++tot_page;
      } else {
        r += diff_top;
      }
      setTop(c, r);
      setTop(copyOf(i), r);
      q = t;
      continue;
    }

    // A grid.
    int k = 0;
    const int tr = Int(c, "trcount"), g = t, gh = Int(c, "height");
    const int rowheight = Int(c, "rowheight");
    // A grid of exactly two rows must fit whole or it goes to the top; any other grid may start
    // here and be split below.
    const int block = Int(c, "rows") == 2 ? Int(c, "rows") * rowheight : 0;
    if (r + diff_top + block > B)
      r = 0;
    else
      r += diff_top;
    setTop(c, r);
    setTop(copyOf(i), r);
    const int r0 = r;
    int s = 0;
    bool besideNext = false;
    if (i < count - 1) {
      const IXMLNode d = ctl[static_cast<size_t>(i) + 1];
      besideNext = !(IsGridOrMemo(d) && Int(d, "top") == r);
    }
    if (count >= 2 && i > 0) {
      const IXMLNode e = ctl[static_cast<size_t>(i) - 1];
      if (IsGridOrMemo(e) && r == Int(e, "top")) {
        c.SetAttribute("paralelto", e.Attribute("name"));
        copyOf(i).SetAttribute("paralelto", e.Attribute("name"));
      }
    }
    const bool hideEmpty = LowerAttr(c, "showemptyg") == "false";
    int L = B;
    bool fixedGrid = false;
    const std::string fixedrows = c.Attribute("fixedrows");
    // A fixed row count below srows replaces the band height as the limit, and continuation parts
    // then start at the grid's own top instead of at 1.
    if (!fixedrows.empty() && fixedrows != "0" && LayoutInt(fixedrows) < Int(c, "srows")) {
      L = rowheight * (LayoutInt(fixedrows) + tr) + r;
      fixedGrid = true;
    }
    // Continuation parts normally start at 1, and PlaceControls opens a page for a grid whose top
    // is not greater than the one before. A first part left at 0 would not trigger that.
    if (r + Int(c, "rows") * rowheight > L && r == 0) r = 1;
    setTop(copyOf(i), r);

    IXMLNode P = c, PC = copyOf(i);
    bool split = false;
    int R = 0, H = 0;
    for (;;) {
      R = Int(P, "rows");
      H = R * (rowheight + 1) + 2;
      const int top = Int(P, "top");
      int b = 0;
      for (int row = 1; row <= R; ++row)
        if (top + row * (rowheight + 1) > L) {
          b = row;
          break;
        }
      if (b > 0) {
        const int shown = b == 1 ? R : b - 1;
        P.SetAttribute("rows", std::to_string(shown));
        PC.SetAttribute("rows", std::to_string(shown));
        H = shown * (rowheight + 1) + 2;
        ++tot_page;
      } else {
        b = R <= 0 ? 1 : R + 1;
      }
      if (b == 1) {
        for (IXMLNode e : copies)
          if (e.NodeName() == P.NodeName()) {
            setTop(e, 1);
            break;
          }
        s = r0;
        break;
      }
      if (b > R) break;

      s = r0;
      IXMLNode N = C.OwnerDocument()->CreateNode(P.NodeName());
      N.SetAttribute("top", fixedGrid ? std::to_string(g) : "1");
      N.SetAttribute("gridcon", "true");
      for (const char* a : {"left", "width", "height", "cols", "colwidths", "coltypes"}) CopyIfPresent(P, N, a);
      // The headings are printed again, so they are added to the rows and taken off startrow. With
      // 12 rows, 2 of them headings, and b at 9, the next part has 12 - 9 + 2 + 1 = 6 rows and
      // starts at 9 - 2 - 1 = 6: its headings use up rows 6 and 7, and the data goes on at row 8.
      N.SetAttribute("rows", std::to_string(R - b + tr + 1));
      N.SetAttribute("startrow", std::to_string(k + b - tr - 1));
      N.SetAttribute("type", "grid");
      N.SetAttribute("name", P.Attribute("name") + "1");
      for (const char* a : {"datasource", "colnames", "heading", "rowheight", "fontname", "fontcolor", "fontsize",
                            "titlecolor", "linecolor"})
        CopyIfPresent(P, N, a);
      for (const char* a : {"showvg", "showhg"}) {
        if (P.HasAttribute(a))
          N.SetAttribute(a, P.Attribute(a));
        else if (P.HasAttribute("showg"))
          N.SetAttribute(a, P.Attribute("showg"));
      }
      for (const char* a : {"showemptyg", "showtitle", "trcount", "headline"}) CopyIfPresent(P, N, a);
      N.SetAttribute("footline", P.HasAttribute("footline") ? P.Attribute("footline") : "True");
      IXMLNodeList list = C.ChildNodes();
      list.Insert(list.IndexOf(PC) + 1, N);
      copies.insert(std::find(copies.begin(), copies.end(), PC) + 1, N);
      ++p;
      split = true;
      r = 0;
      k += b - tr - 1;
      P = N;
      PC = N;
    }
    q = split ? 2 : t;

    if (!besideNext) continue;
    // CreateGrid will not build this grid, so its space is closed. With g at 100 and the next
    // control at 160, the controls after it move up by 60, less the greatest height found beside
    // the grid.
    if (R == tr && hideEmpty) {
      int m = 0;
      for (int j = i - 1; j >= 0 && Int(ctl[static_cast<size_t>(j)], "top") == g; --j)
        m = std::max(m, Int(ctl[static_cast<size_t>(j)], "height"));
      const int nt = Int(ctl[static_cast<size_t>(i) + 1], "top");
      for (int j = i + 1; j < count; ++j) setTop(ctl[static_cast<size_t>(j)], Int(ctl[static_cast<size_t>(j)], "top") - (nt - g) + m);
    } else {
      // The controls below move by the grid's printed height instead of its designed one. For a
      // grid at 100 with gh 50 and H 162, not split, a control at 160 goes to 162 + 160 - 57 =
      // 265. After a split s takes off the first part's position as well, since counting starts
      // again on the new page.
      for (int j = i + 1; j < count; ++j)
        setTop(ctl[static_cast<size_t>(j)], H + Int(ctl[static_cast<size_t>(j)], "top") - (gh + s + 7));
    }
  }
  return C;
}

void TPDFPrint::PlaceControls() {
  if (!node4) return;
  NewPage();
  active_page = PageNamed("Page_" + std::to_string(pgcount));
  Trace("     Printing Page " + std::to_string(pgcount));
  // NewPage leaves active_pnl on the last band it filled, so the body band has to be chosen again
  // after it.
  active_pnl = BandOf(active_page, 2);
  std::string m = "0";
  std::optional<int> y;
  const std::vector<IXMLNode> kids = ChildElements(node4);
  // The page each control went onto, for a partner placed beside another
  // control, which carries no "pageno".
  std::vector<int> placedOn(kids.size(), 0);
  for (size_t idx = 0; idx < kids.size(); ++idx) {
    IXMLNode c = kids[idx];
    // A control beside another goes onto that one's page, which need not be the latest. If no
    // earlier control has the name, it is not placed.
    if (c.HasAttribute("paralelto")) {
      const std::string want = LowerCase(c.Attribute("paralelto"));
      size_t j = 0;
      while (j < idx && LowerAttr(kids[j], "name") != want) ++j;
      if (j == idx) continue;
      const std::string pageno = kids[j].Attribute("pageno");
      const int no = pageno.empty() ? placedOn[j] : LayoutInt(pageno);
      active_page = PageNamed("Page_" + std::to_string(no));
      m = std::to_string(no);
      active_pnl = BandOf(active_page, 2);
      y = Int(c, "top");
      placedOn[idx] = no;
      CreateControl(active_pnl, c);
      continue;
    }
    const int t = Int(c, "top");
    const bool newPage = y && (t < *y || (t == *y && LowerAttr(c, "type") == "grid"));
    if (newPage) {
      // A grid beside one that already ran over must use the page made for that one. If the first
      // grid covers pages 1 and 2 and its partner began on page 1, m is 1 and pgcount 2, so the
      // partner's next part goes onto page 2 and no page is added.
      if (m == "0" || pgcount < LayoutInt(m) + 1) {
        NewPage();
      } else {
        m = std::to_string(pgcount);
      }
      active_page = PageNamed("Page_" + std::to_string(pgcount));
      active_pnl = BandOf(active_page, 2);
    }
    y = t;
    c.SetAttribute("pageno", std::to_string(pgcount));
    placedOn[idx] = pgcount;
    CreateControl(active_pnl, c);
  }
}

void TPDFPrint::NewPage() {
  ++pgcount;
  auto* page = new TPRPage(AOwner.get());
  page->Top = pgtop;
  pgtop += page->Height + 1;
  page->SetName("Page_" + std::to_string(pgcount));
  page->Visible = true;
  page->SetParent(AOwner.get());
  const std::vector<TPRComponent*> bands = PRPage1->Controls();
  for (size_t k = 0; k < bands.size(); ++k) {
    auto* band = new TPRLayoutPanel(AOwner.get());
    band->SetName(page->Name() + "_pnl_" + std::to_string(k));
    band->Left = bands[k]->Left;
    band->Height = bands[k]->Height;
    band->Top = bands[k]->Top;
    band->Width = bands[k]->Width;
    band->Visible = true;
    band->SetParent(page);
  }
  // The report header and footer are put on each page, since the last page is not known yet;
  // RemoveUnusedBands takes the extra ones away. active_pnl must be set before each call, as the
  // calls are given no band.
  for (int k = 0; k < 5; ++k) {
    active_pnl = BandOf(page, k);
    switch (k) {
      case 0: CreateReportHeader(); break;
      case 1: CreatePageHeader(); break;
      case 3: ShowRFFirst ? CreateReportFooter() : CreatePageFooter(); break;
      case 4: ShowRFFirst ? CreatePageFooter() : CreateReportFooter(); break;
      default: break;
    }
  }
}

// Must run after the last page is made, because it judges by pgcount. With three pages and
// ShowRFFirst off, band 0 goes from pages 2 and 3 and band 4 from pages 1 and 2; a single page
// keeps both.
void TPDFPrint::RemoveUnusedBands() {
  if (pgcount == 1) return;
  for (int i = 1; i <= pgcount; ++i) {
    for (int k = 0; k < 5; ++k) {
      const bool header = k == 0 && i > 1;
      const bool footer = i < pgcount && ((k == 4 && !ShowRFFirst) || (k == 3 && ShowRFFirst));
      if (!header && !footer) continue;
      TPRComponent* band = AOwner->FindComponent("Page_" + std::to_string(i) + "_pnl_" + std::to_string(k));
      if (band) band->Free();
    }
  }
}
