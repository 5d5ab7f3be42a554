// Grid controls: the panel and its column parts, the heading and foot lines
// of a bound grid, and what each printed line shows once it is painted.

#include <gtest/gtest.h>

#include "platform/canvas/TextMetrics.h"
#include "tests/documents/pdf_fixture.h"

namespace {

using namespace pdftest;

class PdfGrid : public PdfRun {
 protected:
  // A grid element of three columns 60, 120 and 40 wide, 12 high rows.
  static std::string Grid(const std::string& more, const std::string& name = "g") {
    return Ctl(name, "name=\"" + name + "\" type=\"grid\" top=\"10\" left=\"20\" width=\"9\" height=\"60\" rows=\"5\" "
                     "rowheight=\"12\" trcount=\"1\" cols=\"3\" colnames=\"code,name,amt,\" startrow=\"0\" " +
                         more);
  }
  static IXMLNode Child(const IXMLNode& n, const char* name) { return n.ChildNodes()[name]; }
  TPRComponent* Comp(Probe& p, const std::string& name) { return p.AOwner->FindComponent(name); }
  TPRRect* R(Probe& p, const std::string& name) { return static_cast<TPRRect*>(Comp(p, name)); }
};

std::string J(const TStringList& l) {
  std::string s;
  for (int i = 0; i < l.Count(); ++i) s += l[i] + "|";
  return s;
}

std::string Geometry(const TPRComponent* c) {
  return std::to_string(c->Left) + "," + std::to_string(c->Top) + " " + std::to_string(c->Width) + "x" +
         std::to_string(c->Height);
}

TEST_F(PdfGrid, PanelColumnsAndLines) {
  TDef d;
  d.templates = {Grid("colwidths=\"60,120,40,\" coltypes=\"c,N,c,\" datasource=\"s1\" showg=\"true\" "
                      "linecolor=\"clBlue\"") +
                 Grid("colwidths=\"60,120,40,\" coltypes=\"c,c,c,\" datasource=\"\" showg=\"true\" showvg=\"false\" "
                      "linecolor=\"clRed\"",
                      "h")};
  auto p = Steps(d.Xml());
  const std::vector<IXMLNode> ctl = ChildElements(ChildElements(Child(Child(p->enode, "page"), "controls"))[0]);
  p->CreateControl(p->PRLayoutPanel3, ctl[0]);
  p->CreateControl(p->PRLayoutPanel3, ctl[1]);

  auto* g = static_cast<TPRGridPanel*>(Comp(*p, "g"));
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(Geometry(g), "20,10 230x60");
  EXPECT_EQ(g->RowCount, 5);
  EXPECT_EQ(g->Tag, 1);
  EXPECT_EQ(static_cast<TPRGridPanel*>(Comp(*p, "h"))->Tag, 0);
  struct Col {
    std::string label, box, left, bottom, right;
  } want[] = {
      {"2,2 60x12", "0,0 62x13", "0,0 1x13", "0,12 62x1", "61,0 1x13"},
      // The number column's label is right-aligned and 2 further left.
      {"61,2 120x12", "61,0 122x13", "61,0 1x13", "61,12 122x1", "182,0 1x13"},
      {"184,2 40x12", "182,0 42x13", "182,0 1x13", "182,12 42x1", "223,0 1x13"},
  };
  for (int k = 0; k < 3; ++k) {
    const std::string ks = std::to_string(k);
    auto* label = static_cast<TPRLabel*>(Comp(*p, "g_" + ks));
    EXPECT_EQ(Geometry(label), want[k].label) << k;
    EXPECT_EQ(label->Caption, "g_" + ks);
    EXPECT_EQ(label->Alignment, k == 1 ? taRightJustify : taLeftJustify);
    EXPECT_EQ(label->Parent(), g);
    EXPECT_EQ(Geometry(Comp(*p, "g_b_" + ks)), want[k].box) << k;
    EXPECT_EQ(Geometry(Comp(*p, "g_bl_" + ks)), want[k].left) << k;
    EXPECT_EQ(Geometry(Comp(*p, "g_bb_" + ks)), want[k].bottom) << k;
    EXPECT_EQ(Geometry(Comp(*p, "g_br_" + ks)), want[k].right) << k;
    for (const char* part : {"_b_", "_bl_", "_bb_", "_br_"}) {
      EXPECT_EQ(R(*p, "g" + std::string(part) + ks)->LineColor, clBlue) << part;
      EXPECT_EQ(R(*p, "g" + std::string(part) + ks)->LineWidth, 0) << part;
    }
    // Vertical lines hidden: white, and the left line a point shorter at the top.
    EXPECT_EQ(R(*p, "h_b_" + ks)->LineColor, clRed);
    EXPECT_EQ(R(*p, "h_bb_" + ks)->LineColor, clRed);
    EXPECT_EQ(R(*p, "h_bl_" + ks)->LineColor, clWhite);
    EXPECT_EQ(R(*p, "h_br_" + ks)->LineColor, clWhite);
    EXPECT_EQ(Geometry(Comp(*p, "h_bl_" + ks)), want[k].left.substr(0, want[k].left.find(',')) + ",1 1x12");
  }
  // The left line is drawn over the other parts of its column.
  const auto& kids = g->Controls();
  EXPECT_EQ(kids[4]->Name(), "g_bl_0");
  // The bookkeeping, one entry per grid at its number; "headline" written back.
  EXPECT_EQ(J(p->Grid_props), "3,code,name,amt,|3,code,name,amt,|");
  EXPECT_EQ(J(p->grid_count_pos), "g=0|h=1|");
  EXPECT_EQ(J(p->grid_Data_source), "s1||");
  EXPECT_EQ(J(p->grid_title_rcount), "1,1|1,1|");
  EXPECT_EQ(ctl[0].Attribute("headline"), "true");
  EXPECT_EQ(ctl[0].Attribute("showemptyg"), "true");
}

TEST_F(PdfGrid, GridsThatAreNotMadeAndGridNumbersAcrossPages) {
  const std::string ok = "colwidths=\"60,120,40,\" coltypes=\"c,c,c,\" datasource=\"\" showg=\"true\" ";
  struct Case {
    std::string grid;
    bool made;
  } cases[] = {
      {Grid(ok + "showemptyg=\"FALSE\"").replace(Grid("").find("rows=\"5\""), 8, "rows=\"1\""), false},
      {Grid(ok + "showemptyg=\"FALSE\""), true},
      {Grid(ok).replace(Grid("").find("rows=\"5\""), 8, "rows=\"\""), false},
      {Grid(ok).replace(Grid("").find("cols=\"3\""), 8, "cols=\"\""), false},
      {Grid(ok + "headline=\"no\""), true},
  };
  for (const auto& c : cases) {
    TDef d;
    d.templates = {c.grid};
    auto p = Steps(d.Xml());
    p->CreateControl(p->PRLayoutPanel3, ChildElements(ChildElements(Child(Child(p->enode, "page"), "controls"))[0])[0]);
    EXPECT_EQ(Comp(*p, "g") != nullptr, c.made) << c.grid;
    EXPECT_EQ(p->Grid_props.Count(), c.made ? 1 : 0) << c.grid;
  }
  // Two grids on one page and one on the next: numbers 0, 1 and 2.
  TDef d;
  d.templates = {Grid(ok, "a") + Grid(ok, "b").replace(Grid("", "b").find("top=\"10\""), 8, "top=\"100\""),
                 Grid(ok, "c")};
  auto p = Make(d.Xml());
  p->CreatePDF();
  EXPECT_EQ(J(p->grid_count_pos), "a=0|b=1|c=2|");
  EXPECT_EQ(J(p->grid_title_rcount), "1,1|1,1|1,1|");
}

TEST_F(PdfGrid, HeadingAndFootLines) {
  EXPECT_EQ(Probe(&mgr).SplitTitleLine("abc", 5), "abc");
  struct Split {
    std::string text;
    int width;
    std::string line;
  } splits[] = {
      {"hello world", 8, "hello "}, {"a,bcdefgh", 4, "a,"}, {",bcdef", 3, ",bc"}, {"abcdefgh", 3, "abc"},
      {"ab.cd ef", 7, "ab.cd "},    {"abc", 3, "abc"},
  };
  for (const auto& s : splits) EXPECT_EQ(Probe(&mgr).SplitTitleLine(s.text, s.width), s.line) << s.text;

  struct Case {
    std::string attrs;
    std::vector<std::string> titles;
    std::string foot;
    int title_rows;
  } cases[] = {
      // "Description of goods" does not fit 60: cut every 60 / 7 + 2
      // characters; the column after it is cut by the width / 8 rule.
      {"heading=\"Code,Description of goods,Qty,\"",
       {"s1,T$$Code$$Descriptio$$Qty$$", "s1,F$$eieie$$n of goods$$eieie$$"},
       "s1,T$$",
       2},
      {"heading=\"Code,Description of goods,Qty\" headline=\"FALSE\" footline=\"false\"",
       {"s1,F$$Code$$Descriptio$$Qty$$", "s1,F$$eieie$$n of goods$$eieie$$"},
       "s1,F$$",
       2},
      {"heading=\"Code,,Qty,\" showtitle=\"false\"", {"s1,T$$Code$$eieie$$Qty$$"}, "s1,T$$", 0},
      {"", {"s1,T$$"}, "s1,T$$", 1},
      {"heading=\"Code,A much longer heading text,Qty,\" fontsize=\"20\"",
       // Cut 60 / 15 + 2 characters at a time, after the last blank from the
       // second character on.
       {"s1,T$$Code$$A $$Qty$$", "s1,F$$eieie$$much $$eieie$$", "s1,F$$eieie$$longer$$eieie$$",
        "s1,F$$eieie$$ headi$$eieie$$", "s1,F$$eieie$$ng $$eieie$$", "s1,F$$eieie$$text$$eieie$$"},
       "s1,T$$",
       6},
  };
  for (const auto& c : cases) {
    TDef d;
    d.templates = {Grid("colwidths=\"40,60,30,\" coltypes=\"c,c,n,\" datasource=\"S1\" showg=\"true\" fixedrows=\"7\" " +
                        c.attrs)};
    auto p = Steps(d.Xml());
    p->title_rows = 9;
    p->BuildGridTitles("s1");
    std::vector<std::string> titles;
    for (int i = 0; i < p->grid_titles.Count(); ++i) titles.push_back(p->grid_titles[i]);
    EXPECT_EQ(titles, c.titles) << c.attrs;
    EXPECT_EQ(J(p->grid_foot), c.foot + "|") << c.attrs;
    EXPECT_EQ(p->title_rows, c.title_rows) << c.attrs;
    EXPECT_EQ(p->fixedrows, 7);
    const TStringList settings = p->GetColumnSettings("s1");
    EXPECT_EQ(J(settings), std::string("code,40,c|name,60,c|amt,30,n|") +
                                   (c.attrs.find("fontsize") == std::string::npos ? "" : "fontsize,20|"));
    // A source no grid is bound to: nothing written, the counts kept.
    p->BuildGridTitles("s2");
    EXPECT_EQ(p->grid_titles.Count(), static_cast<int>(c.titles.size()));
    EXPECT_EQ(p->title_rows, c.title_rows);
    EXPECT_EQ(p->GetColumnSettings("s2").Count(), 0);
  }
}

// What one printed line shows in columns 0 and 2.
struct TLine {
  std::string text0, text2;
  bool bold;
  TPRAlignment align0, align2;
  TColor font0, b, bb, bl;
  bool operator==(const TLine&) const = default;
};

std::ostream& operator<<(std::ostream& o, const TLine& l) {
  return o << "'" << l.text0 << "' '" << l.text2 << "' bold " << l.bold << " align " << l.align0 << "/" << l.align2
           << " font " << ColorToString(l.font0) << " B " << ColorToString(l.b) << " BB " << ColorToString(l.bb)
           << " BL " << ColorToString(l.bl);
}

TEST_F(PdfGrid, EachLineIsPaintedFromWhatTheLineBeforeLeft) {
  // Two records, the second on two lines, under one heading line.
  const std::vector<std::string> lines = {"S1,T,$$code__A1$$name__Bolts$$amt__1234567$$$$",
                                          "S1,T,$$code__B2$$name__Nuts and$$amt__25$$$$",
                                          "S1,F,$$code__$$name__washers$$amt__$$$$"};
  auto paint = [&](const std::string& attrs, int rows) {
    TDef d;
    d.templates = {Grid("colwidths=\"40,60,60,\" coltypes=\"c,c,n,\" datasource=\"S1\" showg=\"true\" "
                        "linecolor=\"clBlue\" fontcolor=\"clGreen\" titlecolor=\"clRed\" heading=\"Code,Name,Amount,\" " +
                        attrs)
                       .replace(Grid("").find("rows=\"5\""), 8, "rows=\"" + std::to_string(rows) + "\"")};
    auto p = Steps(d.Xml());
    for (const auto& l : lines) p->FromSQLResultSet.Add(l);
    p->FromSQLResultSet.Add("other,T,$$code__X$$$$");
    p->BuildGridTitles("S1");
    IXMLNode g = ChildElements(ChildElements(Child(Child(p->enode, "page"), "controls"))[0])[0];
    g.SetAttribute("trcount", std::to_string(p->title_rows));
    p->CreateControl(p->PRLayoutPanel3, g);
    auto* panel = static_cast<TPRGridPanel*>(Comp(*p, "g"));
    std::vector<TLine> out;
    p->GridBeforePrint(*panel);
    for (int row = 0; row < panel->RowCount; ++row) {
      p->GridBeforePrintChild(*panel, row);
      auto* t0 = static_cast<TPRLabel*>(Comp(*p, "g_0"));
      auto* t2 = static_cast<TPRLabel*>(Comp(*p, "g_2"));
      out.push_back({t0->Caption, t2->Caption, t0->Font.Bold, t0->Alignment, t2->Alignment, t0->Font.Color,
                     R(*p, "g_b_0")->LineColor, R(*p, "g_bb_0")->LineColor, R(*p, "g_bl_0")->LineColor});
    }
    p->GridAfterPrint(*panel);
    return out;
  };
  const auto L = taLeftJustify, Rt = taRightJustify, C = taCenter;
  // Heading bold and centred in the title colour with black rules; the first
  // data line boxed black; the next in the saved design colours; the
  // continuation without its rules but with its left line, and the foot
  // rule black under the last line.
  EXPECT_EQ(paint("", 4), (std::vector<TLine>{
                              {"Code", "Amount", true, C, C, clRed, clBlack, clBlack, clBlue},
                              {"A1", " 12,34,567 ", false, L, Rt, clGreen, clBlack, clBlack, clBlue},
                              {"B2", " 25 ", false, L, Rt, clGreen, clBlue, clBlue, clBlue},
                              {"", "  ", false, L, Rt, clGreen, clWhite, clBlack, clBlue},
                          }));
  // Without a heading line: the heading carries "F", shows no horizontal
  // rules, and nothing is forced black.
  EXPECT_EQ(paint("headline=\"false\" footline=\"false\"", 4),
            (std::vector<TLine>{
                {"Code", "Amount", true, C, C, clRed, clWhite, clWhite, clBlue},
                {"A1", " 12,34,567 ", false, L, Rt, clGreen, clBlue, clBlue, clBlue},
                {"B2", " 25 ", false, L, Rt, clGreen, clBlue, clBlue, clBlue},
                {"", "  ", false, L, Rt, clGreen, clWhite, clWhite, clBlue},
            }));
  // Heading lines not shown: the first line is a data line; lines past the
  // data are empty and ruled.
  EXPECT_EQ(paint("showtitle=\"false\"", 4), (std::vector<TLine>{
                                                 {"A1", " 12,34,567 ", false, L, Rt, clGreen, clBlack, clBlack, clBlue},
                                                 {"B2", " 25 ", false, L, Rt, clGreen, clBlue, clBlue, clBlue},
                                                 {"", "  ", false, L, Rt, clGreen, clWhite, clWhite, clBlue},
                                                 {"", "  ", false, L, Rt, clGreen, clBlue, clBlack, clBlue},
                                             }));
  // A heading that is the only line keeps every cell's text under the foot rule.
  EXPECT_EQ(paint("", 1), (std::vector<TLine>{{"Code", "Amount", true, C, C, clRed, clBlack, clBlack, clBlue}}));
}

TEST_F(PdfGrid, WrapToWidthBreaksAsAMemoBox) {
  Probe p(&mgr);
  auto lines = [](const std::string& wrapped) {
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t at; (at = wrapped.find('~', from)) != std::string::npos; from = at + 1)
      out.push_back(wrapped.substr(from, at - from));
    EXPECT_EQ(from, wrapped.size()) << "every line ends with ~: " << wrapped;
    return out;
  };
  TFont arial;
  arial.Name = "Arial";
  arial.Size = 10;
  // The box is 60 + 60 / 10 pixels wide; lines break at blanks.
  const std::string text = "The quick brown fox jumps over the lazy dog";
  const auto got = lines(p.WrapToWidth(text, "Arial", 60, 10));
  ASSERT_GT(got.size(), 2u);
  std::string joined;
  for (const auto& l : got) {
    EXPECT_LE(TTextMetrics::Instance().WidthPx(l, arial), 66.0) << l;
    joined += (joined.empty() ? "" : " ") + Trim(l);
  }
  EXPECT_EQ(joined, text);
  // A word wider than the box is cut where the next character would not fit.
  const auto cut = lines(p.WrapToWidth("Supercalifragilistic", "Arial", 30, 10));
  ASSERT_GT(cut.size(), 1u);
  std::string whole;
  for (const auto& l : cut) {
    EXPECT_LE(TTextMetrics::Instance().WidthPx(l, arial), 33.0) << l;
    whole += l;
  }
  EXPECT_EQ(whole, "Supercalifragilistic");
  // CR LF breaks the line; nothing gives no line.
  EXPECT_EQ(p.WrapToWidth("a\r\nb", "Courier New", 100, 10), "a~b~");
  EXPECT_EQ(p.WrapToWidth("", "Arial", 100, 10), "");
}

TEST_F(PdfGrid, ValuesAndFirstLinesByRow) {
  auto p = Steps(TDef().Xml());
  p->title_rows = 1;
  for (const char* l : {"s1,T,$$code__A1$$Name__x$$$$", "s1,F,$$code__$$Name__y$$$$"}) {
    p->FromSQLResultSet.Add(l);
  }
  // The grid's lines as the print selects them.
  p->grid_count_pos.Add("g=0");
  p->Grid_Start_Pos.Add("0");
  p->grid_Data_source.Add("S1");
  TPRGridPanel panel(nullptr);
  panel.SetName("G");
  panel.Tag = 1;
  p->GridBeforePrint(panel);
  struct Case {
    int row;
    std::string code, name;
    bool first;
  } cases[] = {{0, "", "", true}, {1, "A1", "x", true}, {2, "", "y", false}, {3, "", "", true}};
  for (const auto& c : cases) {
    EXPECT_EQ(p->GetGridValue("CODE", c.row), c.code) << c.row;
    EXPECT_EQ(p->GetGridValue("name", c.row), c.name) << c.row;
    EXPECT_EQ(p->IsRecordFirstLine(c.row), c.first) << c.row;
  }
}

}  // namespace
