// The page layout: the sort by top, a template laid out against the body
// band (page breaks, grids moved and split, controls beside a grid, the
// controls below moved), and where the controls are placed.

#include <gtest/gtest.h>

#include "tests/documents/pdf_fixture.h"
#include "tests/platform/pdf_tools.h"

namespace {

using namespace pdftest;

// Adds nothing to PdfRun and only gives these tests a suite name. Tests of single steps take their
// producer from Steps(), which sets the root node and the body height by hand; tests of the whole
// run use Make() and CreatePDF().
class PdfLayout : public PdfRun {};

// The height attribute stays 40 whatever the row count, so the expected positions show where the
// layout goes by rows times rowheight instead: 10 rows of 10 need 100 points. `more` is appended
// last and must not repeat an attribute written here, or the XML is no longer well formed.
std::string Grid(const std::string& name, int top, int rows, int trcount, const std::string& more = "",
                 int rowheight = 10, int height = 40) {
  return Ctl(name, "name=\"" + name + "\" type=\"grid\" top=\"" + std::to_string(top) +
                       "\" left=\"10\" width=\"200\" height=\"" + std::to_string(height) + "\" rows=\"" +
                       std::to_string(rows) + "\" rowheight=\"" + std::to_string(rowheight) + "\" trcount=\"" +
                       std::to_string(trcount) + "\" cols=\"1\" colwidths=\"200,\" coltypes=\"c,\" colnames=\"a\" " +
                       more);
}

// "name:top" per control, with the layout's attributes where set.
std::string Summary(const IXMLNode& n) {
  std::string s;
  for (const IXMLNode& c : ChildElements(n)) {
    if (!s.empty()) s += " ";
    s += c.Attribute("name") + ":" + c.Attribute("top");
    // Marks after the top: "/" the rows of a grid, "@" the data row a continuation starts at, "~"
    // the control it stands beside. "g1:1/6@4" is g1 at top 1 with 6 rows, starting at data row 4.
    if (LowerCase(c.Attribute("type")) == "grid") s += "/" + c.Attribute("rows");
    if (c.HasAttribute("startrow")) s += "@" + c.Attribute("startrow");
    if (c.HasAttribute("paralelto")) s += "~" + c.Attribute("paralelto");
  }
  return s;
}

// LayOutTemplate works on the template it is given and also returns a copy, and the two can
// differ, so both are checked. Continuation parts appear in the copy alone, while the shortened
// row count of a split grid shows in both. A control ending exactly at the body height stays (50 +
// 50 = 100); one point more sends it to top 0 of a new page.
TEST_F(PdfLayout, TemplatesAreLaidOutAgainstTheBody) {
  struct Case {
    const char* what;
    int body;
    std::string controls;
    // How a split counts, for 20 rows with 2 heading rows in a body of 100: from top 34 six rows
    // fit (34 + 60 = 94), which is 4 data rows, so g1 starts at 4. At top 1 nine rows fit, 7 of
    // them data, so g11 starts at 11 and takes the last 7 of the 18 data rows plus 2 heading rows.
    // Each part's name is the previous one with "1" appended.
    std::string tmpl, copy;
    // Pages added by the layout. Fixed rows add them even where the body has room: 9 data rows in
    // parts of 5 rows with 1 heading row give 4, 4 and 1, hence starts at 4 and 8, a last part of
    // 2 rows and two breaks. These parts keep top 100.
    int breaks;
  } cases[] = {
      {"the exact bottom stays", 100, Text("a", 0, "", 50) + Text("b", 50, "", 50), "a:0 b:50", "a:0 b:50", 0},
      {"one point more opens a page", 100, Text("a", 0, "", 50) + Text("b", 50, "", 51), "a:0 b:0", "a:0 b:0", 1},
      {"the same top stands beside", 100, Text("a", 20) + Text("b", 20), "a:20 b:20", "a:20 b:20", 0},
      {"a 2-row grid moves whole", 100, Text("a", 0, "", 80) + Grid("g", 85, 2, 1), "a:0 g:0/2", "a:0 g:0/2", 0},
      {"a 10-row grid splits", 100, Text("a", 0, "", 30) + Grid("g", 34, 10, 2), "a:0 g:34/6",
       "a:0 g:34/6 g1:1/6@4", 1},
      {"a second split", 100, Text("a", 0, "", 30) + Grid("g", 34, 20, 2), "a:0 g:34/6",
       "a:0 g:34/6 g1:1/9@4 g11:1/9@11", 2},
      {"the first row does not fit", 100, Text("a", 0, "", 90) + Grid("g", 95, 5, 1), "a:0 g:95/5", "a:0 g:1/5", 1},
      {"fixed rows end at 160", 600, Grid("g", 100, 10, 1, "fixedrows=\"5\" srows=\"9\""), "g:100/5",
       "g:100/5 g1:100/5@4 g11:100/2@8", 2},
      {"fixed rows not below the data", 600, Grid("g", 100, 10, 1, "fixedrows=\"9\" srows=\"9\""), "g:100/10",
       "g:100/10", 0},
      {"an empty hidden grid closes up", 600,
       Text("a", 0, "", 20) + Grid("g", 30, 1, 1, "showemptyg=\"False\"") + Text("b", 80, "", 20), "a:0 g:30/1 b:30",
       "a:0 g:30/1 b:30", 0},
      {"an empty shown grid moves the rest by its real height", 600,
       Text("a", 0, "", 20) + Grid("g", 30, 1, 1) + Text("b", 80, "", 20), "a:0 g:30/1 b:46", "a:0 g:30/1 b:46", 0},
      {"a grid beside a memo", 600,
       Ctl("m", "name=\"m\" type=\"memo\" top=\"50\" left=\"0\" width=\"50\" height=\"100\"") + Grid("g", 50, 3, 1),
       "m:50 g:50/3~m", "m:50 g:50/3~m", 0},
      {"a grid beside a grid", 600, Grid("g", 50, 3, 1) + Grid("h", 50, 3, 1), "g:50/3 h:50/3~g",
       "g:50/3 h:50/3~g", 0},
  };
  for (const auto& c : cases) {
    TDef d;
    d.templates = {c.controls};
    auto p = Steps(d.Xml(), c.body);
    IXMLNode T = ChildElements(p->enode.ChildNodes()["page"].ChildNodes()["controls"])[0];
    // The layout goes through the controls in document order, so they are put in order of top
    // first.
    p->SortControls(T);
    // Only the difference is compared, so the count the producer starts with does not matter.
    const int before = p->tot_page;
    const IXMLNode C = p->LayOutTemplate(T);
    EXPECT_EQ(Summary(T), c.tmpl) << c.what;
    EXPECT_EQ(Summary(C), c.copy) << c.what;
    EXPECT_EQ(p->tot_page - before, c.breaks) << c.what;
  }
}

// The part is built from a fixed set of attributes: "extra", "fixedrows" and "showg" do not reach
// it, and the value of "showg" arrives as "showvg" and "showhg". The empty "fixedrows" does not
// cause a fixed split. The part has 6 rows because 4 of the 8 data rows are left and the 2 heading
// rows are repeated.
TEST_F(PdfLayout, AContinuationPartCarriesTheGridsSettings) {
  TDef d;
  d.templates = {Text("a", 0, "", 30) +
                 Grid("g", 34, 10, 2, "showg=\"true\" datasource=\"s1\" heading=\"H\" fixedrows=\"\" extra=\"x\"")};
  auto p = Steps(d.Xml(), 100);
  IXMLNode T = ChildElements(p->enode.ChildNodes()["page"].ChildNodes()["controls"])[0];
  const IXMLNode C = p->LayOutTemplate(T);
  // Index 2 because the part is inserted right after its grid: a, g, g1.
  EXPECT_EQ(ChildElements(C)[2].XML(),
            "<g top=\"1\" gridcon=\"true\" left=\"10\" width=\"200\" height=\"40\" cols=\"1\" colwidths=\"200,\" "
            "coltypes=\"c,\" rows=\"6\" startrow=\"4\" type=\"grid\" name=\"g1\" datasource=\"s1\" colnames=\"a\" "
            "heading=\"H\" rowheight=\"10\" showvg=\"true\" showhg=\"true\" trcount=\"2\" footline=\"True\"/>");
}

// A bound grid gets rows = rows + trcount of its entry, so g ends with 7 + 1 = 8, and srows is
// copied as it stands, even when empty. The unbound grid u keeps its counts, and the text t gets
// none although it names a source.
TEST_F(PdfLayout, BoundGridsTakeTheRowCountsOfTheirEntry) {
  TDef d;
  d.templates = {Grid("g", 0, 1, 0, "datasource=\"S1\"") + Grid("h", 0, 1, 0, "datasource=\"s2\"") +
                 Grid("u", 0, 1, 0) + Text("t", 0, "datasource=\"s1\"")};
  d.extra = "<datasource><sqls><a name=\"s1\" rows=\"4\" trcount=\"2\" srows=\"6\"/>"
            "<b name=\"s2\" rows=\"\" trcount=\"\" srows=\"\"/><c name=\"S1\" rows=\"7\" trcount=\"1\" "
            "srows=\"8\"/></sqls></datasource>";
  auto p = Steps(d.Xml());
  p->SQLNodes = p->enode.ChildNodes()["datasource"].ChildNodes()["sqls"];
  p->SetGridRowCounts();
  std::string got;
  for (const IXMLNode& c : ChildElements(p->enode.ChildNodes()["page"].ChildNodes()["controls"].ChildNodes()["p1"]))
    got += c.Attribute("name") + "=" + c.Attribute("rows") + "," + c.Attribute("trcount") + "," +
           c.Attribute("srows") + " ";
  // The last entry of the name wins; empty counts are 0.
  EXPECT_EQ(got, "g=8,1,8 h=0,0, u=1,0, t=,, ");
  // The bad number is in the first s1 entry, whose counts the later entry replaces, and it still
  // raises the error.
  p->enode.ChildNodes()["datasource"].ChildNodes()["sqls"].ChildNodes()["a"].SetAttribute("rows", "many");
  EXPECT_THROW(p->SetGridRowCounts(), EConvertError);
}

// A control that changes place is rebuilt from a list of attributes, one that stays is left alone.
// The boxes show it: bx moves and loses "thick" and "linestyle", while st is already last and
// keeps "thick". A moved grid also has "showg" turned into "showvg" and "showhg" and gains
// "footline".
TEST_F(PdfLayout, TheSortKeepsOnlyTheListedAttributesOfWhatMoves) {
  TDef d;
  d.templates = {Ctl("bx", "name=\"bx\" type=\"box\" top=\"50\" left=\"0\" width=\"9\" height=\"9\" thick=\"3\" "
                           "linestyle=\"2\" linecolor=\"clRed\"") +
                 Ctl("gr", "name=\"gr\" type=\"grid\" top=\"40\" left=\"0\" width=\"9\" height=\"9\" showg=\"false\" "
                           "rows=\"2\" custom=\"y\"") +
                 Ctl("tx", "name=\"tx\" type=\"Memo\" top=\"10\" left=\"0\" width=\"9\" height=\"9\" bold=\"true\" "
                           "field=\"f\" pageno=\"3\"") +
                 Ctl("st", "name=\"st\" type=\"box\" top=\"60\" left=\"0\" width=\"9\" height=\"9\" thick=\"4\"")};
  auto p = Steps(d.Xml());
  IXMLNode T = ChildElements(p->enode.ChildNodes()["page"].ChildNodes()["controls"])[0];
  p->SortControls(T);
  EXPECT_EQ(T.XML(),
            "<p1><tx name=\"tx\" type=\"Memo\" top=\"10\" left=\"0\" width=\"9\" height=\"9\" bold=\"true\" "
            "field=\"f\"/>"
            "<gr name=\"gr\" type=\"grid\" top=\"40\" left=\"0\" width=\"9\" height=\"9\" rows=\"2\" showvg=\"false\" "
            "showhg=\"false\" footline=\"True\"/>"
            "<bx name=\"bx\" type=\"box\" top=\"50\" left=\"0\" width=\"9\" height=\"9\" linecolor=\"clRed\"/>"
            "<st name=\"st\" type=\"box\" top=\"60\" left=\"0\" width=\"9\" height=\"9\" thick=\"4\"/></p1>");
  // Equal tops keep their order; the first control's position must convert.
  TDef bad;
  // One control is enough: its left is converted even when there is nothing to sort.
  bad.templates = {Ctl("a", "name=\"a\" type=\"box\" top=\"5\" left=\"x\" width=\"9\" height=\"9\"")};
  auto q = Steps(bad.Xml());
  EXPECT_THROW(q->SortControls(ChildElements(q->enode.ChildNodes()["page"].ChildNodes()["controls"])[0]),
               EConvertError);
}

TEST_F(PdfLayout, ControlsArePlacedOnThePagesTheLayoutChose) {
  TDef d;
  // In a body of 100, b would end at 50 + 60 = 110, so it breaks and goes to top 0; c has the same
  // top and follows it there.
  d.body = 100;
  // b does not fit below a: page 2; c beside b; the second template starts
  // its own page.
  d.templates = {Text("a", 10, "constant=\"A\"", 60) + Text("b", 50, "constant=\"B\"", 60) +
                     Text("c", 50, "constant=\"C\"", 60, 200),
                 Text("d", 5, "constant=\"{name}\" field=\"pages\"")};
  auto p = Make(d.Xml());
  p->CreatePDF();
  // PRPage1 is listed among the components but is not a printed page, so the file has three pages
  // against four names here.
  EXPECT_EQ(PageNames(*p), (std::vector<std::string>{"PRPage1", "Page_1", "Page_2", "Page_3"}));
  EXPECT_EQ(OnBand(*p, 1, 2), (std::vector<std::string>{"a:TPRText 10,10 150x60 'A '"}));
  EXPECT_EQ(OnBand(*p, 2, 2), (std::vector<std::string>{"b:TPRText 10,0 150x60 'B '", "c:TPRText 200,0 150x60 'C '"}));
  // "pages" is the layout's count: two templates and one break.
  EXPECT_EQ(OnBand(*p, 3, 2), (std::vector<std::string>{"d:TPRText 10,5 150x14 '3 '"}));
  EXPECT_EQ(pdftools::Pages(p->PDFFileName), 3);
  EXPECT_EQ(p->tot_page, 3);
}

}  // namespace

namespace {

using namespace pdftest;

// The break moves b up by 50, and the controls after it move by the same amount: c from 60 to 10,
// d from 70 to 20, e from 75 to 25. f would then end at 30 + 80 = 110, so it breaks too, but it
// lands at top 0 of the existing page 2, over b, and no third page is made. The partner is found
// whatever the case of its name ("A" for a), and x, whose partner does not exist, is on neither
// page.
TEST_F(PdfRun, AControlBesideAnotherGoesOntoItsPartnersPage) {
  TDef d;
  d.body = 100;
  // b breaks onto page 2; c stands beside a, d beside c (which carries no
  // page number of its own); e follows d on its page; x's partner is missing;
  // f breaks, and goes onto the newest page, made after a's.
  d.templates = {Text("a", 10, "constant=\"A\"", 60) + Text("b", 50, "constant=\"B\"", 60) +
                 Text("c", 60, "constant=\"C\" paralelto=\"A\"", 10) + Text("d", 70, "constant=\"D\" paralelto=\"c\"", 10) +
                 Text("x", 72, "constant=\"X\" paralelto=\"nosuch\"", 10) + Text("e", 75, "constant=\"E\"", 60) +
                 Text("f", 80, "constant=\"F\"", 80)};
  auto p = Make(d.Xml());
  p->CreatePDF();
  EXPECT_EQ(OnBand(*p, 1, 2), (std::vector<std::string>{"a:TPRText 10,10 150x60 'A '", "c:TPRText 10,10 150x10 'C '",
                                                         "d:TPRText 10,20 150x10 'D '", "e:TPRText 10,25 150x60 'E '"}));
  EXPECT_EQ(OnBand(*p, 2, 2),
            (std::vector<std::string>{"b:TPRText 10,0 150x60 'B '", "f:TPRText 10,0 150x80 'F '"}));
  EXPECT_EQ(pdftools::Pages(p->PDFFileName), 2);
}

}  // namespace
