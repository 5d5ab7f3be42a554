// Reading an iview definition from the store: nodes into their lists, the
// column records, the page size, the fast-path flag, the hidden-columns
// file, list views and absent definitions.

#include <functional>

#include "platform/rtl/FileUtils.h"
#include "tests/iview/iview_fixture.h"

namespace iviewtest {
namespace {

// Adds nothing to the server fixture; the separate name gives these tests a suite of their own,
// which the instantiation at the end runs on PostgreSQL.
class Definition : public IviewServerTest {};

// One definition with every kind of node the first test counts: two params, two query columns, a
// computed column, two SQL statements, an expression and two subtotals. That test's expected
// sizes, names and widths all follow from this text, so a node added here changes them.
std::string Full() {
  return Def(Iview({{"a6", "{Before}\n x := 1 \ny := 2"}, {"a11", "true"}, {"a57", "false"}, {"a60", "1"}}) +
             Node("pm", "params", {{"a0", "fromdate"}, {"a4", "d"}}) +
             Node("who", "params", {{"a0", "region"}, {"a56", "north"}}) +
             QueryCol("city", "c", {{"a3", "City~Name"}}) + QueryCol("amount", "n", {{"a5", "2"}}) +
             Node("total", "column", {{"a1", "q1"}, {"a2", "Total"}, {"a4", "n"}, {"a5", "2"}, {"a17", "60"},
                                      {"a6", "amount*2"}}) +
             Sql("q1", "ReportSQL", "select city, amount from sales\nwhere 1 = 1") +
             Sql("p1", "paramsql", "update x set y = 1", "p") + Expr("e1", "z := 3") +
             Node("st1", "subtotals", {{"a1", "city"}, {"a13", "0"}}) +
             Node("st2", "subtotals", {{"a1", "nosuchcol"}, {"a13", "1"}}) +
             "<hyperlinks><h source=\"city\"/></hyperlinks>");
}

TEST_P(Definition, OpenFillsColumnsStatementsParamsAndSubtotals) {
  StoreIview("sales", Full());
  Start();
  Open("sales");
  EXPECT_EQ(iv->QueryCaption, "Sales report");
  EXPECT_EQ(iv->QueryMasterName, "sales");
  ASSERT_EQ(iv->Cols.size(), 3u);
  EXPECT_EQ(iv->ColNames.CommaText(), "city,amount,total");
  // One capital letter per column in definition order: city is c, amount and total are n.
  EXPECT_EQ(iv->ColTypes, "CNN");
  // The expression node e1 is held among the statements, beside q1 and p1.
  EXPECT_EQ(iv->XSQLs.size(), 3u);
  EXPECT_EQ(iv->XParams.size(), 2u);
  // Both subtotal nodes are kept here, also st2 with its unknown column; only TotCols below drops
  // it.
  EXPECT_EQ(iv->XTotals.size(), 2u);
  EXPECT_TRUE(iv->hnode);
  EXPECT_TRUE(iv->GTotal);
  // A subtotal on a column that does not exist is left out.
  EXPECT_EQ(iv->TotCols.CommaText(), "1");
  // A computed column never takes a statement name.
  EXPECT_EQ(iv->Cols[2]->QuerySQLName, "");
  EXPECT_EQ(iv->Cols[0]->QuerySQLName, "q1");
  // columnno counts from 1, while the index into Cols counts from 0.
  EXPECT_EQ(iv->Cols[2]->columnno, 3);
  // The computed column has an a6 expression and so gets an id of 0 or more; -1 marks a column
  // without one.
  EXPECT_GE(iv->Cols[2]->exprid, 0);
  EXPECT_EQ(iv->Cols[0]->exprid, -1);
  // Two query columns at 80 each and the 60 of total's a17 make 220.
  EXPECT_EQ(iv->totColWidth, 80 + 80 + 60);
  // The a6 text is cut at its line feeds: "{Before}" comes back in lower case, " x := 1 " loses
  // its outer blanks, and each line ends in CR LF.
  EXPECT_EQ(iv->ExprSetList.Text(), "{before}\r\nx := 1\r\ny := 2\r\n");
  // The columns' variables exist with the column's type.
  iv->parser->GetVarValue("tot10amount");
  // LastVarType describes the variable looked up last, so the GetVarValue call just before has to
  // come first.
  EXPECT_EQ(iv->parser->LastVarType, "n");
  // The parameter is defined as "who": the lookup ignores case and gives its a56 value.
  EXPECT_EQ(iv->GetParamValues("WHO"), "north");

  // Statements, their names and the index of the columns they fill.
  iv->PrepareQueries();
  // The report statement q1 and the parameter statement p1 go to separate lists, and the
  // expression e1 goes to neither. The definition spells the kind "ReportSQL", so its case does
  // not matter.
  ASSERT_EQ(iv->QueryList.size(), 1u);
  ASSERT_EQ(iv->PQueryList.size(), 1u);
  EXPECT_EQ(iv->QueryList[0]->Name, "q1");
  // The line feed of the definition becomes CR LF, and the last line gets one too.
  EXPECT_EQ(iv->QueryList[0]->CDS->CommandText, "select city, amount from sales\r\nwhere 1 = 1\r\n");
  EXPECT_EQ(iv->validquerystr, "F");
  // QIndex counts from 1, so 1 means QueryList[0]; -1 marks the computed column, which no
  // statement fills.
  EXPECT_EQ(iv->Cols[0]->QIndex, 1);
  EXPECT_EQ(iv->Cols[2]->QIndex, -1);
  // A second preparation starts afresh.
  iv->PrepareQueries();
  // Were the lists added to instead of rebuilt, q1 would stand here twice.
  EXPECT_EQ(iv->QueryList.size(), 1u);
  EXPECT_EQ(iv->Cols[0]->QIndex, 1);
}

TEST_P(Definition, AbsentIviewAndListViewWithoutParent) {
  Start();
  try {
    Open("nosuch");
    FAIL() << "an absent iview opened";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "The iview \"nosuch\" is not defined in iviews");
  }

  Start();
  // Set before Open, which then looks for a stored list view and not for an iview.
  iv->purpose = "list";
  try {
    Open("orders");
    FAIL() << "a list view without parent opened";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(),
                 "Parent List View not found for the structure [orders]. Please check structure definition");
  }

  // A list view stored for every user serves this one; its rows are always separated.
  StoreListView("orders", "all", Def(Iview() + QueryCol("docno", "c")));
  Start();
  iv->purpose = "list";
  Open("orders");
  EXPECT_EQ(iv->Cols.size(), 1u);
  EXPECT_TRUE(iv->rowseparator);
}

TEST_P(Definition, CompsAddedWhenMissing) {
  StoreIview("sales", Def(Iview() + QueryCol("city", "c")));
  Start();
  Open("sales");
  ASSERT_TRUE(iv->cnode);
  EXPECT_EQ(iv->cnode.XML(), "<comps cat=\"comps\" localnum=\"0\"/>");

  StoreIview("sales", Def(Iview() + QueryCol("city", "c") + "<comps><b1/><b2/><b3/></comps>"));
  Start();
  // The access node must be in place before Open, since the buttons are filtered while the
  // definition loads.
  iv->btnaccessnode = LoadXMLData("<x><b1 a=\"h\"/><b2 a=\"d\"/><b3/></x>")->DocumentElement();
  Open("sales");
  // Access "h" removes b1, "d" keeps b2 but marks it disabled, and b3, with no access stated,
  // stays as it was.
  EXPECT_EQ(iv->cnode.XML(), "<comps><b2 dis=\"yes\"/><b3/></comps>");
}

// One column definition and its outcome: either the message Open must raise, or a check of the
// loaded record. With an error given, check stays null and must not be called.
struct ColumnCase {
  const char* what;
  Props props;
  const char* error;  // "" when the column loads
  std::function<void(const TColData&)> check;
};

TEST_P(Definition, ColumnProperties) {
  const std::vector<ColumnCase> cases = {
      {"decimals not a number", {{"a5", "two"}}, "'two' is not a valid integer value", nullptr},
      {"empty decimals", {{"a5", ""}}, "'' is not a valid integer value", nullptr},
      {"empty width", {{"a17", ""}}, "'' is not a valid integer value", nullptr},
      {"flags",
       {{"a7", "True"}, {"a19", "TRUE"}, {"a16", "true"}, {"a11", "true"}, {"a13", "true"}, {"a21", "true"},
        {"a8", "true"}, {"a10", "true"}, {"a15", "true"}, {"a61", "2"}, {"a55", "act1"}, {"a14", "Right"}},
       "",
       [](const TColData& c) {
         // The flags are written "True", "TRUE" and "true", and all of them count.
         EXPECT_TRUE(c.RunningTotal && c.ComputePost && c.ZeroOff && c.SetFactor && c.norepeat && c.hidden &&
                     c.displaytotal && c.applycomma && c.colseperator);
         EXPECT_EQ(c.groupno, 2);
         EXPECT_EQ(c.dblclick, "act1");
         // The one a55 value fills both dblclick and actname.
         EXPECT_EQ(c.actname, "act1");
         EXPECT_EQ(c.alignment, "Right");
       }},
      {"flags other than true", {{"a7", "yes"}, {"a21", "1"}}, "",
       [](const TColData& c) {
         // Only the word true sets a flag; "yes" and "1" leave it off.
         EXPECT_FALSE(c.RunningTotal);
         EXPECT_FALSE(c.hidden);
         EXPECT_EQ(c.groupno, 0);
         EXPECT_EQ(c.fontsize, 8);
       }},
      {"font with a leading tilde", {{"a9", "~(Arial,10,clRed,x,True,False,False,False)"}}, "",
       [](const TColData& c) {
         // With a leading tilde the whole text is kept in font as well as split into its parts;
         // the next case, without the tilde, leaves font empty.
         EXPECT_EQ(c.font, "~(Arial,10,clRed,x,True,False,False,False)");
         EXPECT_EQ(c.fontname, "Arial");
         EXPECT_EQ(c.fontsize, 10);
         EXPECT_EQ(c.fontcolor, "clRed");
         EXPECT_TRUE(c.fontbold);
         EXPECT_FALSE(c.fontitalic || c.fontunderline || c.fontstrike);
       }},
      {"font size 0", {{"a9", "(Verdana,0,clBlue,x,False,True,True,True)"}}, "",
       [](const TColData& c) {
         EXPECT_EQ(c.font, "");
         EXPECT_EQ(c.fontname, "Verdana");
         // A size of 0 falls back to 8, the size a column without a font has.
         EXPECT_EQ(c.fontsize, 8);
         EXPECT_TRUE(c.fontitalic && c.fontunderline && c.fontstrike);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StoreIview("cols", Def(Iview() + QueryCol("amount", "n", c.props)));
    Start();
    if (*c.error) {
      try {
        Open("cols");
        ADD_FAILURE() << "the column loaded";
      } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), c.error);
      }
      continue;
    }
    Open("cols");
    ASSERT_EQ(iv->Cols.size(), 1u);
    c.check(*iv->Cols[0]);
  }
}

TEST_P(Definition, PageSize) {
  struct Case {
    const char* a51;
    int pagesize;
    bool full;
  } cases[] = {{"-1", 0, true}, {"25", 25, false}, {"", -1, false}};
  // "-1" asks for all records and gives page size 0, a number is taken as it is, and an empty a51
  // leaves -1, meaning no size of its own.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a51);
    StoreIview("paged", Def(Iview({{"a51", c.a51}}) + QueryCol("amount", "n") +
                            Sql("q1", "reportsql", "select 1 as amount")));
    Start();
    Open("paged");
    EXPECT_EQ(iv->pagesize, c.pagesize);
    EXPECT_EQ(iv->fetch_fullrec, c.full);
    // The run gives the context the iview's page size only when it has one.
    gf->IViewSQLPagination = true;
    gf->pagination_pagesize = 40;
    EXPECT_TRUE(iv->ExecuteQuery());
    // The context's 40 is remembered before the run replaces it: "25" makes it 25, "-1" makes it
    // 0, and the empty a51 leaves 40.
    EXPECT_EQ(iv->org_pagesize, 40);
    EXPECT_EQ(gf->pagination_pagesize, c.pagesize == -1 ? 40 : c.pagesize);
  }
  StoreIview("paged", Def(Iview({{"a51", "ten"}}) + QueryCol("amount", "n")));
  Start();
  EXPECT_THROW(Open("paged"), EConvertError);
}

TEST_P(Definition, EachConditionClearsTheFastPath) {
  const std::string col = QueryCol("amount", "n");
  const std::string sql = Sql("q1", "reportsql", "select 1 as amount");
  struct Case {
    const char* what;
    std::string xml;
    bool fast;
  } cases[] = {
      {"simple", Def(Iview() + col + sql), true},
      {"computed column", Def(Iview() + Node("c", "column", {{"a2", "c"}, {"a4", "n"}, {"a5", "0"}, {"a17", "9"}}) + sql), false},
      {"cell font", Def(Iview() + QueryCol("amount", "n", {{"a22", "<r/>"}}) + sql), false},
      {"display expression", Def(Iview() + QueryCol("amount", "n", {{"a18", "amount"}}) + sql), false},
      {"grand total", Def(Iview({{"a11", "true"}}) + col + sql), false},
      {"running total", Def(Iview() + QueryCol("amount", "n", {{"a7", "true"}}) + sql), false},
      {"value expression", Def(Iview() + QueryCol("amount", "n", {{"a6", "1+1"}}) + sql), false},
      {"subtotals", Def(Iview() + col + sql + Node("s", "subtotals", {{"a1", "amount"}})), false},
      {"two statements", Def(Iview() + col + sql + Expr("e", "x := 1")), false},
      {"tilde font", Def(Iview() + QueryCol("amount", "n", {{"a9", "~(Arial,8,clRed,x,False,False,False,False)"}}) + sql), false},
      {"org_datatype", Def(Iview() + QueryCol("amount", "n", {}, " org_datatype=\"c\"") + sql), false},
  };
  // Each later case differs from the simple one in a single point, so a wrong flag names its
  // condition. In "two statements" the second one is an expression.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StoreIview("fast", c.xml);
    Start();
    Open("fast");
    EXPECT_EQ(iv->bPerfData, c.fast);
  }
  // A list view never counts.
  StoreListView("fastl", "all", cases[0].xml);
  Start();
  iv->purpose = "list";
  Open("fastl");
  EXPECT_TRUE(iv->bPerfData);

  // Once cleared it stays cleared, even for a simple definition loaded later.
  StoreIview("fast", cases[1].xml);
  StoreIview("fast2", cases[0].xml);
  Start();
  Open("fast");
  // The held document is dropped so that the same iview object reads "fast2" from the store; a new
  // Start would reset the flag under test.
  iv->xml = nullptr;
  iv->SetQueryName("fast2");
  // One column and not two: the columns of the earlier definition are gone.
  EXPECT_EQ(iv->Cols.size(), 1u);
  EXPECT_FALSE(iv->bPerfData);
}

TEST_P(Definition, HiddenColumnsFile) {
  StoreIview("sales", Def(Iview() + QueryCol("city", "c") + QueryCol("amount", "n")));
  // No separator between the application and the iview name.
  WriteFile("Views/shopsales.niv", "amount\n");
  Start();
  Open("sales");
  EXPECT_EQ(iv->NotInView.CommaText(), "amount");

  // A name that would lead out of the folder never reaches a path.
  for (const std::string name : {"../sales", "x/y", "x\\y"}) {
    SCOPED_TRACE(name);
    trace.clear();
    Start();
    // The definition is handed over directly, so Open needs no stored iview under such a name and
    // gets as far as the hidden-columns file.
    iv->xml = LoadXMLData(Def(Iview() + QueryCol("city", "c")));
    iv->Open(name, "");
    EXPECT_EQ(iv->NotInView.Count(), 0);
    EXPECT_TRUE(Traced("The hidden columns of the iview \"" + name +
                       "\" are not read: its name is no plain file name"));
  }
}

INSTANTIATE_TEST_SUITE_P(Pg, Definition, ::testing::Values("postgre"));

}  // namespace
}  // namespace iviewtest
