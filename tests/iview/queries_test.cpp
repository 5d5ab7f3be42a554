// The statements of an iview run for real: expression nodes first,
// parameter statements executed, report statements opened with paging,
// parameter values and placeholders put in.

#include "db/uDBManager.h"
#include "platform/rtl/SysUtils.h"
#include "tests/db/dbmanager_fixture.h"
#include "tests/iview/iview_fixture.h"

namespace iviewtest {
namespace {

class Queries : public IviewServerTest {
 protected:
  void MakeSales() {
    Exec("create table sales (id integer, city varchar(20), amount numeric(10,2))");
    const char* cities[] = {"Agra", "Bhopal", "Chennai", "Delhi", "Erode"};
    for (int i = 0; i < 5; ++i)
      Exec("insert into sales values (" + std::to_string(i + 1) + ", '" + cities[i] + "', " +
           std::to_string((i + 1) * 10) + ")");
  }
  std::string Paged(const std::string& extra = "") {
    return Def(Iview() + QueryCol("city", "c") + QueryCol("amount", "n") + extra +
               Sql("q1", "reportsql", "select city, amount from sales order by id"));
  }
  void RunPage(int pageno, int pagesize) {
    gf->IViewSQLPagination = true;
    gf->pagination_pageno = pageno;
    gf->pagination_pagesize = pagesize;
    gf->pagination_totalrows = 0;
    // Each run prepares its statements afresh, as ExecuteQuery does.
    PrepareSteps();
    log->ClearLog();
    RunStatements();
  }
};

TEST_P(Queries, ExpressionNodeAndStatements) {
  MakeSales();
  Exec("create table runlog (note varchar(20))");
  StoreIview("sales", Def(Iview() + QueryCol("city", "c") +
                          Sql("p1", "paramsql", "insert into runlog values ('ran')", "p") +
                          Sql("q1", "reportsql", "select city from sales where amount > :lim order by id") +
                          Expr("e1", "z := {done}")));
  Start(nullptr, false, {{"lim", "30"}});
  Open("sales");
  PrepareSteps();
  log->ClearLog();
  RunStatements();
  EXPECT_EQ(iv->parser->GetVarValue("z"), "done");
  EXPECT_EQ(Rows(*iv->QueryList[0]), "Delhi|Erode");
  EXPECT_EQ(iv->TotRecCount, 2);
  EXPECT_EQ(gf->pagination_totalrows, 2);
  // The parameter statement was executed once, in its place before the report.
  EXPECT_EQ(Rows("select note from runlog"), "ran");
  const std::vector<std::string> sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], "insert into runlog values ('ran')");
  ASSERT_EQ(log->Log()[1].Params.size(), 1u);
  EXPECT_EQ(log->Log()[1].Params[0].Text, "30");
}

TEST_P(Queries, PagingCountsOnPageOneOnly) {
  MakeSales();
  StoreIview("sales", Paged());
  Start();
  Open("sales");

  RunPage(1, 2);
  EXPECT_EQ(SentCount("recno"), 1);
  EXPECT_EQ(gf->pagination_totalrows, 5);
  EXPECT_EQ(iv->TotRecCount, 5);
  EXPECT_EQ(Rows(*iv->QueryList[0]), "Agra,10|Bhopal,20");

  RunPage(2, 2);
  EXPECT_EQ(SentCount("recno"), 0);
  EXPECT_EQ(Rows(*iv->QueryList[0]), "Chennai,30|Delhi,40");
  EXPECT_EQ(iv->TotRecCount, 2);

  // Page 0 runs the statement as it stands and no count.
  RunPage(0, 2);
  EXPECT_EQ(SentCount("recno"), 0);
  EXPECT_EQ(Sent(), std::vector<std::string>{"select city, amount from sales order by id"});
  EXPECT_EQ(iv->TotRecCount, 5);

  // A page size of 0: everything, and the total is the rows fetched.
  RunPage(1, 0);
  EXPECT_EQ(SentCount("recno"), 0);
  EXPECT_EQ(gf->pagination_totalrows, 5);

  // Only the count is wanted: it ends the run with the agreed message.
  gf->GetTotalRowsForWeb = true;
  try {
    RunPage(1, 2);
    FAIL() << "the run went on after the count";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "<totalrows>");
  }
  EXPECT_EQ(gf->pagination_totalrows, 5);
  EXPECT_EQ(SentCount("from sales"), 1);
}

TEST_P(Queries, ListViewCountsWithoutIviewPaging) {
  MakeSales();
  StoreListView("sales", "all", Paged());
  Start();
  iv->purpose = "list";
  Open("sales");
  PrepareSteps();
  gf->IViewSQLPagination = false;
  gf->pagination_pageno = 1;
  gf->pagination_pagesize = 3;
  gf->DisplayTotRows = false;  // not asked for a list view
  log->ClearLog();
  RunStatements();
  EXPECT_EQ(SentCount("recno"), 1);
  EXPECT_EQ(Rows(*iv->QueryList[0]), "Agra,10|Bhopal,20|Chennai,30");
  EXPECT_EQ(iv->TotRecCount, 3);
  EXPECT_EQ(gf->pagination_totalrows, 5);  // the count, not the page

  gf->pagination_pageno = 2;
  PrepareSteps();
  log->ClearLog();
  RunStatements();
  EXPECT_EQ(SentCount("recno"), 0);
  EXPECT_EQ(Rows(*iv->QueryList[0]), "Delhi,40|Erode,50");
}

TEST_P(Queries, ParametersPlaceholdersAndPrimaryStatement) {
  MakeSales();
  StoreIview("sales", Def(Iview() + QueryCol("col1", "c") +
                          Sql("q1", "reportsql", "select {col1} from sales t where t.city = :city")));
  caller->RegisterVar("col1", 'c', "t.amount");
  Start(nullptr, false, {{"city", "Delhi"}});
  Open("sales");
  PrepareSteps();
  // The placeholder took the column's place and name, lower-casing the text.
  EXPECT_EQ(iv->QueryList[0]->CDS->CommandText, "select t.amount from sales t where t.city = :city");
  EXPECT_EQ(iv->Cols[0]->columnname, "amount");
  EXPECT_EQ(iv->ColNames[0], "amount");
  EXPECT_EQ(iv->parser->GetVarValue("col1"), "amount");
  RunStatements();
  EXPECT_EQ(Rows(*iv->QueryList[0]), "40");

  // A script may swap the one report statement.
  Start(nullptr, false, {{"city", "Agra"}});
  iv->parser->RegisterVar("Zyv_primarysql", 'c', "select city from sales where amount > 40");
  Open("sales");
  PrepareSteps();
  RunStatements();
  EXPECT_EQ(Rows(*iv->QueryList[0]), "Erode");

  // A brace without its end.
  StoreIview("bad", Def(Iview() + QueryCol("city", "c") + Sql("q1", "reportsql", "select {city from sales")));
  Start();
  Open("bad");
  iv->FillColNames();
  iv->PrepareQueries();
  try {
    iv->AssignParamValues();
    FAIL() << "an open brace passed";
  } catch (const ESqlError& e) {
    EXPECT_STREQ(e.what(), "Invalid SQL");
  }
}

TEST_P(Queries, IndexPageSettings) {
  StoreIview("sales", Def(Iview() + QueryCol("city", "c")));
  Start();
  Open("sales");
  iv->parser->RegisterVar("indexpage", 'c', "TRUE");
  iv->parser->RegisterVar("startingpageno", 'c', "7");
  iv->SetIndexPageProperty();
  EXPECT_TRUE(iv->printIndexPage);
  EXPECT_FALSE(iv->IsAppendIndpage);
  EXPECT_EQ(iv->startingpageno, 7);
  iv->parser->RegisterVar("startingpageno", 'c', "abc");
  iv->SetIndexPageProperty();
  EXPECT_EQ(iv->startingpageno, 0);
  EXPECT_NE(ErrorLog().find("\\uGelmarQuery\\SetIndexPageProperty - 'abc' is not a valid integer value"),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Servers, Queries, ::testing::Values("postgre", "mysql"));

// The time-out of the statements follows the scripts only on MS SQL; no
// such server runs here, so its connection is the scripted fake.
class QueryTimeout : public qntest::TempStartFolder {};

TEST_F(QueryTimeout, OnlyMsSqlTakesTheScriptsTimeout) {
  for (const std::string kind : {"ms sql", "oracle", "postgre"}) {
    SCOPED_TRACE(kind);
    TDBManager mgr;
    dbmtest::ServiceRun(mgr, StartPath());
    dbmtest::FakeConnected(mgr, "fake", kind);
    mgr.Connection->dbtimeout = 99;
    TQnProvider prov(&mgr);
    TGelmarQuery q(&prov);
    q.dbm = &mgr;
    q.xml = LoadXMLData(Def(Iview() + Expr("e1", "zyv_sqltimeout := {45}")));
    q.Open("t", "");
    q.RunQueries();
    EXPECT_EQ(mgr.Connection->dbtimeout, kind == "ms sql" ? 45 : 99);
    // A blank value restores the run's default.
    q.xml = LoadXMLData(Def(Iview() + Expr("e1", "zyv_sqltimeout := {}")));
    q.OpenTables();
    q.RunQueries();
    EXPECT_EQ(mgr.Connection->dbtimeout, kind == "ms sql" ? 30 : 99);
  }
}

// a2's lines: one per child for the statement, "l0" pieces joined for the
// expression reader.
TEST(StatementLines, TheTwoReaders) {
  struct Case {
    const char* a2;
    const char* statement;
    const char* expression;
  } cases[] = {
      {"<a2>select 1</a2>", "select 1", "select 1\r\n"},
      {"<a2><l0>x := </l0><l0>1</l0><l1>y := 2</l1></a2>", "x := \r\n1\r\ny := 2\r\n", "x := 1\r\ny := 2\r\n"},
      {"<a2><l0>a</l0><l1>b</l1><l2>c</l2></a2>", "a\r\nb\r\nc\r\n", "a\r\nb\r\nc\r\n"},
      {"<a2/>", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a2);
    IXMLNode a2 = LoadXMLData(c.a2)->DocumentElement();
    EXPECT_EQ(StatementText(a2), c.statement);
    TStringList lines;
    ExpressionLines(a2, lines);
    EXPECT_EQ(lines.Text(), c.expression);
  }
}

}  // namespace
}  // namespace iviewtest
