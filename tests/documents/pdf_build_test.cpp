// The document build: page sizes, the template bands, the definition
// multiplied per record id, the record loader's calls and what stops a build.

#include <gtest/gtest.h>

#include "tests/documents/pdf_fixture.h"
#include "tests/platform/pdf_tools.h"

namespace {

using namespace pdftest;

// Builds PDF documents from small XML definitions and checks page sizes, band positions, the
// copies made per record id, the record loads and the errors that end a build. Most tests fill a
// TDef, pass its XML to Make, call CreatePDF and then look at the components or the written file.
// The cloning test uses Steps instead and calls CloneForRecords alone, so that the changed XML can
// be read directly. The size of a built page carries over to pages created later, so the order of
// builds matters in the size test.
class PdfBuild : public PdfRun {};

TEST_F(PdfBuild, PageSizeByTypeAndOrientation) {
  // Type and orientation ignore letter case, and landscape swaps the sides: legal turns from
  // 612x1008 into 1008x612. A custom size is taken as given, so 300x400 stays so even in
  // landscape, and without its two numbers it gives the legal size. An unknown type or orientation
  // falls back to 596x842.
  struct Case {
    std::string attrs;
    int w, h;
  } cases[] = {
      {"", 596, 842},
      {"ptype=\"A4\" porient=\"landscape\"", 842, 596},
      {"ptype=\"LEGAL\" porient=\"LandScape\"", 1008, 612},
      {"ptype=\"legal\"", 612, 1008},
      {"ptype=\"a3\" porient=\"Landscape\"", 1191, 842},
      {"ptype=\"letter\"", 612, 792},
      {"ptype=\"letter\" porient=\"landscape\"", 792, 612},
      {"ptype=\"Custom\" porient=\"landscape\" customwidth=\"300\" customheight=\"400\"", 300, 400},
      {"ptype=\"custom\"", 612, 1008},
      {"ptype=\"b5\" porient=\"sideways\"", 596, 842},
  };
  for (const auto& c : cases) {
    TDef d;
    d.rootAttrs = c.attrs;
    d.templates = {Text("t1", 10, "constant=\"x\"")};
    auto p = Make(d.Xml());
    p->CreatePDF();
    auto* page = p->AOwner->FindComponent("Page_1");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(std::to_string(page->Width) + "x" + std::to_string(page->Height),
              std::to_string(c.w) + "x" + std::to_string(c.h))
        << c.attrs;
    // The size is read back from the file as well, since the component alone would not show what
    // was written.
    EXPECT_EQ(pdftools::PageSize(p->PDFFileName, 1), std::to_string(c.w) + " x " + std::to_string(c.h) + " pts")
        << c.attrs;
  }
  // The last build's size is where the next page starts.
  TPRContainer owner;
  // The width of 596 comes from the last case of the table above. A case of another width added
  // after it would change what is expected here.
  auto* fresh = new TPRPage(&owner);
  EXPECT_EQ(fresh->Width, 596);
  TDef letter;
  letter.rootAttrs = "ptype=\"letter\"";
  Make(letter.Xml())->CreatePDF();
  // Created only after the letter build; the size is taken when the page is made.
  auto* after = new TPRPage(&owner);
  EXPECT_EQ(std::make_pair(after->Width, after->Height), std::make_pair(612, 792));
}

TEST_F(PdfBuild, BandsStackWithOnePointBetween) {
  struct Case {
    std::string attrs;
    bool rfFirst;
  } cases[] = {{"", false}, {"pshowrffirst=\"TRUE\"", true}, {"pshowrffirst=\"1\"", true},
               {"pshowrffirst=\"false\"", false}, {"pshowrffirst=\"0\"", false}};
  for (const auto& c : cases) {
    TDef d;
    d.rootAttrs = c.attrs + " height=\"\"";
    // Each band starts one point below the end of the one before: 0+50 gives 51, 51+30 gives 82
    // and 82+600 gives 683. The fifth band then starts at 683+20+1 = 704, or at 683+45+1 = 729
    // when the report footer comes first.
    d.rh = 50, d.ph = 30, d.body = 600, d.pf = 20, d.rf = 45;
    auto p = Make(d.Xml());
    p->CreatePDF();
    // The fourth and fifth panels stand for positions, not for fixed footers: the flag decides
    // which of them gets the 45 points of the report footer. Component names count from zero, so
    // Page_1_pnl_4 is compared with b[4], the fifth panel.
    TPRLayoutPanel* b[] = {p->PRLayoutPanel1, p->PRLayoutPanel2, p->PRLayoutPanel3, p->PRLayoutPanel4,
                           p->PRLayoutPanel5};
    std::string got;
    for (auto* x : b) got += std::to_string(x->Top) + "+" + std::to_string(x->Height) + " ";
    EXPECT_EQ(got, c.rfFirst ? "0+50 51+30 82+600 683+45 729+20 " : "0+50 51+30 82+600 683+20 704+45 ") << c.attrs;
    // A root "height" of "" leaves the template page alone.
    EXPECT_EQ(p->PRPage1->Height, 842);
    // Every page copies the template bands.
    EXPECT_EQ(p->AOwner->FindComponent("Page_1_pnl_4")->Top, b[4]->Top);
  }
  TDef d;
  d.rootAttrs = "height=\"500\"";
  auto p = Make(d.Xml());
  p->CreatePDF();
  EXPECT_EQ(p->PRPage1->Height, 500);
  // The template page is never printed.
  EXPECT_EQ(pdftools::Pages(p->PDFFileName), 1);
}

TEST_F(PdfBuild, WhatStopsTheBuildBeforeAnythingIsBuilt) {
  // Each definition lacks one required element, and the error gives its path below the root. When
  // the page itself is missing, the error names "page" and not one of its children.
  struct Case {
    std::string xml, error;
  } cases[] = {
      {"<root name=\"d\"><reportfooter height=\"1\"/><page><controls height=\"1\"/><pageheader height=\"1\"/>"
       "<pagefooter height=\"1\"/></page></root>",
       "The PDF definition \"d\" has no element \"reportheader\""},
      {"<root name=\"d\"><reportheader height=\"1\"/><reportfooter height=\"1\"/><page><controls height=\"1\"/>"
       "<pageheader height=\"1\"/></page></root>",
       "The PDF definition \"d\" has no element \"page/pagefooter\""},
      {"<root name=\"d\"><reportheader height=\"1\"/><reportfooter height=\"1\"/></root>",
       "The PDF definition \"d\" has no element \"page\""},
      {"<root name=\"d\"><reportheader height=\"1\"/><reportfooter height=\"1\"/><page><pageheader height=\"1\"/>"
       "<pagefooter height=\"1\"/></page></root>",
       "The PDF definition \"d\" has no element \"page/controls\""},
  };
  for (const auto& c : cases) {
    auto p = Make(c.xml);
    try {
      p->CreatePDF();
      ADD_FAILURE() << c.error;
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
    // No page counted and no file written: the check of the elements runs before the first page is
    // made.
    EXPECT_EQ(p->pgcount, 0);
    EXPECT_FALSE(std::filesystem::exists(p->PDFFileName));
  }
}

TEST_F(PdfBuild, ConversionsOfTheRootAndTheBandsStopTheBuild) {
  struct Case {
    std::string attrs;
    int rh;
    std::string error;
  } cases[] = {
      {"pshowrffirst=\"yes\"", 40, "'yes' is not a valid boolean value"},
      {"pshowrffirst=\"\"", 40, "'' is not a valid boolean value"},
      {"customheight=\"\"", 40, "'' is not a valid integer value"},
      {"customwidth=\"12pt\"", 40, "'12pt' is not a valid integer value"},
      {"height=\"big\"", 40, "'big' is not a valid integer value"},
  };
  // The attributes are converted even where the case names no page type that would use them, as
  // with customheight. An empty text fails here too, unlike the empty root height in the band
  // test, which is skipped.
  for (const auto& c : cases) {
    TDef d;
    d.rootAttrs = c.attrs;
    auto p = Make(d.Xml());
    try {
      p->CreatePDF();
      ADD_FAILURE() << c.attrs;
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), c.error) << c.attrs;
    }
  }
  // Written out by hand because the band heights of TDef are numbers and cannot be empty.
  auto p = Make("<root name=\"d\"><reportheader height=\"\"/><reportfooter height=\"1\"/><page><controls "
                "height=\"1\"/><pageheader height=\"1\"/><pagefooter height=\"1\"/></page></root>");
  EXPECT_THROW(p->CreatePDF(), EConvertError);
}

TEST_F(PdfBuild, CloneForRecordsMultipliesEntriesAndTemplates) {
  TDef d;
  d.templates = {Text("a", 10, "constant=\"\" sourcesql=\"s1\""), Text("b", 10, "constant=\"\"") +
                                                                        Ctl("g", "name=\"g\" type=\"grid\" datasource=\"s1\"")};
  d.extra = "<datasource><sqls><s name=\"s1\">select 1</s></sqls><namevalue><n name=\"nv\">select 2</n></namevalue>"
            "</datasource>";
  auto p = Steps(d.Xml());
  // The first id keeps the original entries, so 11 appears nowhere in the results. The copies for
  // 12 take the prefix p_1 and those for 13 the prefix p_2.
  for (const char* id : {"11", "12", "13"}) p->pglist.Add(id);
  p->CloneForRecords();
  const IXMLNode root = p->PDFXML->DocumentElement();
  EXPECT_EQ(root.ChildNodes()["datasource"].ChildNodes()["sqls"].XML(),
            "<sqls><s name=\"s1\">select 1</s><s name=\"p_1s1\" recid=\"12\">select 1</s>"
            "<s name=\"p_2s1\" recid=\"13\">select 1</s></sqls>");
  EXPECT_EQ(root.ChildNodes()["datasource"].ChildNodes()["namevalue"].XML(),
            "<namevalue><n name=\"nv\">select 2</n><n name=\"p_1nv\" recid=\"12\">select 2</n>"
            "<n name=\"p_2nv\" recid=\"13\">select 2</n></namevalue>");
  std::vector<std::string> templates;
  // Writes each template as one line: node name, record id, then its controls with source and
  // recid. The two source attributes can be joined because no control here has both.
  for (const IXMLNode& t : ChildElements(root.ChildNodes()["page"].ChildNodes()["controls"])) {
    std::string s = t.NodeName() + "(" + t.Attribute("recordid") + "):";
    for (const IXMLNode& c : ChildElements(t))
      s += " " + c.Attribute("name") + "[" + c.Attribute("sourcesql") + c.Attribute("datasource") + "," +
           c.Attribute("recid") + "]";
    templates.push_back(s);
  }
  // Two templates times three ids give p1 to p6, numbered on without a gap. A copied control must
  // point to the copied query, p_1g to p_1s1, or it would show the first record's rows; a control
  // without a source gets neither a source nor a recid.
  EXPECT_EQ(templates, (std::vector<std::string>{"p1(): a[s1,]", "p2(): b[,] g[s1,]", "p3(12): p_1a[p_1s1,12]",
                                                 "p4(12): p_1b[,] p_1g[p_1s1,12]", "p5(13): p_2a[p_2s1,13]",
                                                 "p6(13): p_2b[,] p_2g[p_2s1,13]"}));

  // Without a data source only the templates are multiplied.
  TDef plain;
  plain.templates = {Text("a", 10, "constant=\"\"")};
  auto q = Steps(plain.Xml());
  q->pglist.Add("1");
  q->pglist.Add("2");
  q->CloneForRecords();
  EXPECT_EQ(ChildElements(q->PDFXML->DocumentElement().ChildNodes()["page"].ChildNodes()["controls"]).size(), 2u);
  EXPECT_FALSE(q->PDFXML->XML().find("datasource") != std::string::npos);
}

TEST_F(PdfBuild, RecordsAreLoadedWhenTheRecordIdChanges) {
  TDef d;
  d.templates = {Text("a", 10, "constant=\"{name}\""), Text("b", 10, "constant=\"\""),
                 Text("c", 10, "constant=\"\"")};
  std::string xml = d.Xml();
  // The first template stays without a recordid and is filled from 5, the id in pglist.
  xml.replace(xml.find("<p2>"), 4, "<p2 recordid=\"5\">");
  xml.replace(xml.find("<p3>"), 4, "<p3 recordid=\"7\">");
  auto p = Make(xml);
  p->pglist.Add("5");
  p->CreatePDF();
  // The page builder loads 5 and then 7; the text filling loads each
  // template's record again.
  EXPECT_EQ(loads, (std::vector<double>{5, 5, 5, 7, 7}));
  EXPECT_EQ(pdftools::Pages(p->PDFFileName), 3);

  // Without record ids nothing is loaded.
  loads.clear();
  Make(d.Xml())->CreatePDF();
  EXPECT_TRUE(loads.empty());

  // Record ids without a loader would repeat one record on every page.
  auto q = Make(d.Xml());
  // The loader is required only once pglist holds an id, so both lines are needed to reach the
  // error.
  q->SetStoreData = nullptr;
  q->pglist.Add("5");
  try {
    q->CreatePDF();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "The PDF document of several records has no record loader");
  }
}

}  // namespace
