// Stored iviews run through ExecuteQuery into the XML result document: the
// head row and data rows, group and total rows, the group headings of the
// head row and its counters.

#include "tests/iview/xml_fixture.h"

namespace iviewtest {
namespace {

class XmlRows : public XmlServerTest {};

TEST_P(XmlRows, HeadAndDataRows) {
  // Row 2: a zero in a ZeroOff column, a repeated text of a norepeat
  // column, status 0, a city whose cell-font rule does not hold; "bad" is
  // a numeric column fed a text.
  Table("t", "n int, city varchar(10), kind varchar(5), amount numeric(12,2), app_desc int, bad varchar(5)",
        {"1, 'Pune', 'x', 5, 1, 'abc'", "2, 'Goa', 'x', 0, 0, '7'"});
  const std::string font = "[Arial,8,clBlack,x,false,false,false,false]";
  const std::string def = Def(
      Iview({{"a11", "false"}}) +
      QueryCol("city", "c", {{"a55", "opencity"}, {"a22", "<f1 textstyle=\"Verdana,t,f,f,clRed,f,\">iif(amount &gt; 1, {t}, {F})</f1>"}}) +
      QueryCol("kind", "c", {{"a13", "true"}, {"a55", "noaction"}, {"a14", "left"}}) +
      QueryCol("amount", "n", {{"a5", "2"}, {"a16", "true"}, {"a9", font}, {"a10", "true"}}) +
      QueryCol("app_desc", "n") + QueryCol("bad", "n") +
      "<actions><opencity desc=\"Open the city\" apply=\"t\"/></actions>"
      "<hyperlinks cat=\"hyperlinks\"><h1 source=\"city\" sname=\"citymaster\" pop=\"f\" load=\"False\">"
      "<m n=\"cityname\" v=\":city\"/><m n=\"k\" v=\"1\"/></h1>"
      "<h2 source=\"app_desc\" sname=\"status\" pop=\"t\" load=\"True\"/></hyperlinks>" +
      Sql("q1", "reportsql", "select city, kind, amount, app_desc, bad from t order by n"));
  ExpectGolden("datarows", RunXml(def));
  EXPECT_NE(ErrorLog().find("\\uGelmarQuery\\CopyNewValuesToXML - "), std::string::npos) << ErrorLog();
}

TEST_P(XmlRows, SubtotalSeparatorAndLineSpaceRows) {
  // A service run: a18 of a level writes line-space rows there. Level B's
  // a12 "true" asks for a separator row before its header. The amounts
  // are shown in thousands, the grand total too.
  gf->IsService = true;
  Table("t", "n int, region varchar(5), city varchar(10), amount numeric(12,3)",
        {"1, 'N', 'Pune', 1500", "2, 'N', 'Pune', 2500", "3, 'N', 'Thane', 4000", "4, 'S', 'Goa', 8000"});
  const std::string def = Def(
      Iview({{"a11", "true"}, {"a32", "1000"}}) + QueryCol("region", "c") + QueryCol("city", "c") +
      QueryCol("amount", "n", {{"a5", "1"}, {"a8", "true"}, {"a11", "true"}}) +
      Level("sa", "region", "0", {{"a18", "true"}}) + Level("sb", "city", "1", {{"a12", "true"}}) +
      Sql("q1", "reportsql", "select region, city, amount from t order by n"));
  ExpectGolden("subtotals", RunXml(def));
}

TEST_P(XmlRows, FooterHeaderAndGrandTotalForms) {
  Table("t", "n int, city varchar(10), amount int", {"1, 'A', 1", "2, 'A', 2", "3, 'B', 4"});
  struct Case {
    const char* what;
    std::string nodes;  // the level and anything more
    bool amountFirst;
    const char* rows;
  } cases[] = {
      {"plain", Level("s", "city", "0"), false,
       "1|subhead|A|\n2||A|1\n3||A|2\n4|stot|Total A |3\n5|subhead|B|\n6||B|4\n7|stot|Total B |4\n8|gtot|Grand Total|7\n"},
      // Footer caption "0": no footer row and no footer lines, but the
      // footer script still runs.
      {"caption 0",
       Level("s", "city", "0", {{"a5", "0"}, {"adv", "<expr>&lt;footer&gt;\nran := {yes}\n&lt;/footer&gt;</expr><footer><l1><amount>9</amount></l1></footer>"}}),
       false, "1|subhead|A|\n2||A|1\n3||A|2\n4|subhead|B|\n5||B|4\n6|gtot|Grand Total|7\n"},
      // Totals on top go into the level's header row.
      {"totalontop", Level("s", "city", "0", {}, " totalontop=\"True\""), false,
       "1|subhead|A|3\n2||A|1\n3||A|2\n4|subhead|B|4\n5||B|4\n6|gtot|Grand Total|7\n"},
      // "displaytotal" F from the footer script: no footer, no grand total.
      {"displaytotal", Level("s", "city", "0", {{"adv", "<expr>displaytotal := {F}</expr>"}}), false,
       "1|subhead|A|\n2||A|1\n3||A|2\n4|subhead|B|\n5||B|4\n"},
      // The first visible column is a total column: it holds its total.
      {"amount first", Level("s", "city", "0"), true,
       "1|subhead||A\n2||1|A\n3||2|A\n4|stot|3|Total A \n5|subhead||B\n6||4|B\n7|stot|4|Total B \n8|gtot|7|\n"},
      // A level switched off before the rows writes no heading at all.
      {"activatetotal", Level("s", "city", "7") + Expr("e1", "activatetotal({7}, {F})"), false,
       "1||A|1\n2||A|2\n3||B|4\n4|gtot|Grand Total|7\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string city = QueryCol("city", "c"), amount = QueryCol("amount", "n", {{"a8", "true"}});
    RunXml(Def(Iview({{"a11", "true"}}) + (c.amountFirst ? amount + city : city + amount) + c.nodes +
               Sql("q1", "reportsql", c.amountFirst ? "select amount, city from t order by n"
                                                    : "select city, amount from t order by n")));
    EXPECT_EQ(RowsText(), c.rows);
    if (std::string(c.what) == "caption 0") {
      EXPECT_EQ(iv->parser->GetVarValue("ran"), "yes");
    }
  }
  // A list view's run gets no grand total from the XML sink.
  const int before = iv->Data->DocumentElement().ChildNodes().Count();
  iv->purpose = "list";
  iv->DisplayGrandTotalXML();
  EXPECT_EQ(iv->Data->DocumentElement().ChildNodes().Count(), before);
}

TEST_P(XmlRows, GroupHeadings) {
  Table("t", "a int, b int, c int", {"1, 2, 3"});
  const std::string sql = Sql("q1", "reportsql", "select a, b, c from t");
  RunXml(Def(Iview({{"a60", "2"}}) + QueryCol("a", "n", {{"a62", "A"}}) + QueryCol("b", "n", {{"a62", "A"}}) +
             QueryCol("c", "n", {{"a62", "B"}}) + sql));
  const std::string doc = iv->Data->XML();
  EXPECT_NE(doc.find("<pivotghead><head snno=\"1\" enno=\"2\"><sn>1</sn><ghead>A</ghead><en>3</en></head>"
                     "<head snno=\"3\" enno=\"3\"><sn>3</sn><ghead>B</ghead><en>4</en></head></pivotghead>"),
            std::string::npos)
      << doc;
  // No column with a group heading: no "pivotghead" in the final head row.
  RunXml(Def(Iview({{"a60", "2"}}) + QueryCol("a", "n") + QueryCol("b", "n") + QueryCol("c", "n") + sql));
  EXPECT_EQ(iv->Data->XML().find("pivotghead"), std::string::npos) << iv->Data->XML();
}

TEST_P(XmlRows, HeadRowCounters) {
  Table("t", "n int, city varchar(10), amount int", {"1, 'A', 1", "2, 'A', 2", "3, 'B', 4"});
  struct Case {
    bool paged;
    int pagesize;
    const char* attributes;
  } cases[] = {
      // A full fetch: every row element counts, the subtotal rows too.
      {true, 0, " reccount=\"7\" totalrows=\"3\" datarows=\"3\" pagesize=\"0\""},
      // Paged, page 1 of size 2: the page size and the count of all rows.
      {true, 2, " reccount=\"2\" totalrows=\"3\" datarows=\"3\" pagesize=\"2\""},
      // A page larger than the rows: the data rows.
      {true, 500, " reccount=\"3\" totalrows=\"3\" datarows=\"3\" pagesize=\"500\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pagesize);
    StoreIview("sales", Def(Iview({{"a51", IntToStr(c.pagesize)}}) + QueryCol("city", "c") +
                            QueryCol("amount", "n", {{"a8", "true"}}) + Level("s", "city", "0") +
                            Sql("q1", "reportsql", "select city, amount from t order by n")));
    Start();
    Open("sales");
    gf->IViewSQLPagination = c.paged;
    gf->pagination_pageno = 1;
    gf->pagination_pagesize = 0;
    gf->pagination_totalrows = 0;
    iv->ExecuteQuery();
    const std::string doc = iv->Data->XML();
    EXPECT_EQ(doc.substr(0, doc.find("><rowno")), std::string("<data><headrow") + c.attributes) << doc;
  }
  // Without pagination the count is every row element of the run, its
  // group rows too, whatever the page size.
  gf->IViewSQLPagination = false;
  iv->FinishXmlHeadRow();
  EXPECT_EQ(iv->Data->DocumentElement().ChildNodes().First().Attribute("reccount"), "7");
}

INSTANTIATE_TEST_SUITE_P(Servers, XmlRows, ::testing::Values("postgre"));

// One fixture on MariaDB: the same document.
class XmlRowsBoth : public XmlServerTest {};

TEST_P(XmlRowsBoth, SubtotalDocument) {
  Table("t", "n int, city varchar(10), amount int", {"1, 'A', 1", "2, 'A', 2", "3, 'B', 4"});
  ExpectGolden("subtotals_small",
               RunXml(Def(Iview({{"a11", "true"}}) + QueryCol("city", "c") + QueryCol("amount", "n", {{"a8", "true"}}) +
                          Level("s", "city", "0") + Sql("q1", "reportsql", "select city, amount from t order by n"))));
}

// Without a trace a run copies its fresh data rows from one pattern of
// names and font text: the same documents, line-space rows, separators,
// totals, a font name with markup characters and empty cells among them.
TEST_P(XmlRowsBoth, UntracedRunsWriteTheSameDocuments) {
  gf->DoDebug->Msg = nullptr;
  gf->IsService = true;
  Table("t", "n int, region varchar(5), city varchar(10), amount numeric(12,3)",
        {"1, 'N', 'Pune', 1500", "2, 'N', 'Pune', 2500", "3, 'N', '', 4000", "4, 'S', 'Goa', 8000"});
  const std::string def = Def(
      Iview({{"a11", "true"}, {"a32", "1000"}}) + QueryCol("region", "c", {{"a9", "[A&amp;B &lt;x&gt;,9,clRed,x,true,false,false,false]"}}) +
      QueryCol("city", "c") + QueryCol("amount", "n", {{"a5", "1"}, {"a8", "true"}, {"a11", "true"}}) +
      Level("sa", "region", "0", {{"a18", "true"}}) + Level("sb", "city", "1", {{"a12", "true"}}) +
      Sql("q1", "reportsql", "select region, city, amount from t order by n"));
  ExpectGolden("untraced", RunXml(def));
  EXPECT_TRUE(trace.empty());
}

INSTANTIATE_TEST_SUITE_P(Servers, XmlRowsBoth, ::testing::Values("postgre", "mysql"));

}  // namespace
}  // namespace iviewtest
