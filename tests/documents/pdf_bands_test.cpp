// The header and footer bands of the pages, the look-ups over the result
// lines, and a written document read back.

#include <gtest/gtest.h>

#include "tests/documents/pdf_fixture.h"
#include "tests/platform/pdf_tools.h"

namespace {

using namespace pdftest;

class PdfBands : public PdfRun {
 protected:
  // Three pages: each template's second text does not fit below its first.
  TDef ThreePages(const std::string& rootAttrs) {
    TDef d;
    d.rootAttrs = rootAttrs;
    d.body = 100;
    d.reportheader = Text("rh", 2, "constant=\"Company {name}\" al=\"left\"");
    d.pageheader = Text("ph", 2, "constant=\"Page\" field=\"pageno\" al=\"right\"");
    d.pagefooter = Text("pf", 2, "constant=\"of {pages}\"") +
                   Ctl("g", "name=\"g\" type=\"grid\" top=\"0\" left=\"0\" width=\"9\" height=\"9\"");
    d.reportfooter = Text("rf", 2, "constant=\"End of report\"") +
                     Ctl("line", "name=\"line\" type=\"box\" top=\"0\" left=\"5\" width=\"500\" height=\"1\"");
    d.templates = {Text("a", 10, "constant=\"Body one\"", 60) + Text("b", 50, "constant=\"Body two\"", 60),
                   Text("c", 0, "constant=\"Body three\"", 60)};
    return d;
  }
};

TEST_F(PdfBands, HeadersOnTheFirstPageFootersOnTheLast) {
  for (const bool rfFirst : {false, true}) {
    auto p = Make(ThreePages(rfFirst ? "pshowrffirst=\"true\"" : "").Xml());
    p->CreatePDF();
    const int rfBand = rfFirst ? 3 : 4, pfBand = rfFirst ? 4 : 3;
    EXPECT_EQ(OnBand(*p, 1, 0), (std::vector<std::string>{"rh:TPRText 10,2 150x14 'Company Acme Traders '"}));
    EXPECT_EQ(OnBand(*p, 2, 0), (std::vector<std::string>{"(no band)"}));
    EXPECT_EQ(OnBand(*p, 3, 0), (std::vector<std::string>{"(no band)"}));
    for (int page = 1; page <= 3; ++page) {
      // The design comes back from "cc" on every page before the number.
      EXPECT_EQ(OnBand(*p, page, 1), (std::vector<std::string>{"ph:TPRLabel 10,2 150x14 '" +
                                                                std::to_string(page) + " '"}))
          << page;
      // The grid of the footer never appears; "pages" is the layout's count.
      EXPECT_EQ(OnBand(*p, page, pfBand), (std::vector<std::string>{"pf:TPRText 10,2 150x14 'of 3 '"})) << page;
      if (page < 3) {
        EXPECT_EQ(OnBand(*p, page, rfBand), (std::vector<std::string>{"(no band)"})) << page;
      }
    }
    // The box of the footer sorts before the text below it.
    EXPECT_EQ(OnBand(*p, 3, rfBand),
              (std::vector<std::string>{"line3Page_3_pnl_" + std::to_string(rfBand) + ":TPRRect 5,0 500x1",
                                        "rf:TPRText 10,2 150x14 'End of report '"}));
    const IXMLNode ph = ChildElements(p->enode.ChildNodes()["page"].ChildNodes()["pageheader"])[0];
    EXPECT_EQ(ph.Attribute("cc"), "Page");

    ASSERT_EQ(pdftools::Check(p->PDFFileName), "");
    ASSERT_EQ(pdftools::Pages(p->PDFFileName), 3);
    for (int page = 1; page <= 3; ++page) {
      const std::string text = pdftools::Text(p->PDFFileName, page);
      EXPECT_EQ(text.find("Company Acme Traders") != std::string::npos, page == 1) << page;
      EXPECT_EQ(text.find("End of report") != std::string::npos, page == 3) << page;
      EXPECT_NE(text.find(std::to_string(page) + "\n"), std::string::npos) << text;
      EXPECT_NE(text.find("of 3"), std::string::npos) << page;
    }
  }
  // One page keeps both.
  TDef one;
  one.reportheader = Text("rh", 2, "constant=\"Head\"");
  one.reportfooter = Text("rf", 2, "constant=\"Foot\"");
  auto p = Make(one.Xml());
  p->CreatePDF();
  EXPECT_EQ(OnBand(*p, 1, 0).size(), 1u);
  EXPECT_EQ(OnBand(*p, 1, 4).size(), 1u);
}

TEST_F(PdfBands, AMissingBandElementLeavesTheBandEmpty) {
  auto p = Steps("<root name=\"d\"><page/></root>");
  auto* band = new TPRLayoutPanel(p->AOwner.get());
  band->SetName("b");
  p->pgcount = 4;
  trace.clear();
  p->CreateReportHeader();
  p->CreatePageFooter();
  p->CreatePageHeader();
  EXPECT_EQ(trace, (std::vector<std::string>{"     Creating Page Header for Page 4"}));
}

TEST_F(PdfBands, LookupsOverTheResultLines) {
  auto p = Steps(TDef().Xml());
  for (const char* line : {"s1,T,$$CODE__A1$$NAME__First line$$$$", "s1,F,$$CODE__$$NAME__second line$$$$",
                           "s2,T,$$code__B1$$amt__1.5$$$$", "s2,T,$$code__B2$$amt__$$$$", "s2,T,$$code__B3$$amt__2$$$$",
                           "nv,Total__55$$$$", ",T,$$amt__4$$$$", ",T,$$amt__0.5$$$$"})
    p->FromSQLResultSet.Add(line);
  // The first line that has the column wins, whichever source it is.
  EXPECT_EQ(p->GetSQLValue("code"), "A1");
  EXPECT_EQ(p->GetSQLValue("NAME"), "First line");
  EXPECT_EQ(p->GetSQLValue("amt"), "1.5");
  EXPECT_EQ(p->GetSQLValue("total"), "55");
  EXPECT_EQ(p->GetSQLValue("T"), "");
  EXPECT_EQ(p->GetSQLValue("nosuch"), "");
  EXPECT_EQ(p->GetResultSetValue("code", "s2,"), "B1");
  EXPECT_EQ(p->GetResultSetValue("code", "S2,"), "");
  EXPECT_EQ(p->GetSQLTotal("amt", "s2"), "3.5");
  EXPECT_EQ(p->GetSQLTotal("amt", "S2"), "");
  EXPECT_EQ(p->GetSQLTotal("amt", ""), "4.5");
  EXPECT_EQ(p->GetSQLTotal("code", "nosuch"), "");
  EXPECT_THROW(p->GetSQLTotal("code", "s2"), EConvertError);
  // A name-value line reads as one pair, also for the record's fields.
  EXPECT_EQ(p->GetFieldValue("total"), "55");
  EXPECT_EQ(p->GetFieldValue("name"), "Acme Traders");

  // Only 500 characters after the source name are read, a value is cut to 100.
  auto q = Steps(TDef().Xml());
  q->FromSQLResultSet.Add("s,T,$$pad__" + std::string(490, 'x') + "$$far__1$$$$");
  q->FromSQLResultSet.Add("s,T,$$long__" + std::string(150, 'y') + "$$$$");
  EXPECT_EQ(q->GetResultSetValue("far", "s,"), "");
  EXPECT_EQ(q->GetSQLValue("far"), "1");
  EXPECT_EQ(q->GetResultSetValue("long", "s,"), std::string(100, 'y'));
  EXPECT_EQ(q->GetSQLValue("long"), std::string(150, 'y'));

  std::string t = "{#amt} and { name }{name";
  p->ReplacePlaceholders(t);
  EXPECT_EQ(t, "4.5 and Acme Traders{name ");

  for (const char* yes : {"", " 12 ", "007"}) EXPECT_TRUE(Probe::IsNumber(yes)) << yes;
  for (const char* no : {"1.5", "-3", "1,000", "12a"}) EXPECT_FALSE(Probe::IsNumber(no)) << no;
}

}  // namespace
