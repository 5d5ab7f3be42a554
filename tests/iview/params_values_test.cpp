// Parameter values of stored iviews, run in the runner's calling order:
// where each value comes from (the caller, the definition's default, its
// expression and statement), what is kept in the definition, the saved
// parameter file, the multi-select tables, and how the values reach the
// statements as bound parameters, also when a host changes them and runs
// the iview again.

#include <algorithm>

#include "platform/rtl/FileUtils.h"
#include "tests/iview/grid_fixture.h"

namespace iviewtest {
namespace {

class Params : public IviewServerTest {
 protected:
  // The steps of ExecuteQuery up to the statements, parameters worked out
  // by the engine unless the caller gave them; then the statements run.
  std::string Run(bool given) {
    iv->ParamsGiven = given;
    iv->FillColNames();
    iv->LinkHyperlinkColumns();
    iv->FindPivotColumn();
    iv->PrepareQueries();
    iv->SetDefaultParamValues();
    std::string validation;
    if (!given) validation = iv->ProcessParams();
    iv->AssignParamValues();
    iv->ApplyPrimarySql();
    RunStatements();
    return validation;
  }
  std::string Cast(const std::string& p) const {
    return db->Pg() ? "cast(:" + p + " as varchar(40))" : "cast(:" + p + " as char(40))";
  }
  bool Traced(const std::string& line) const {
    return std::find(trace.begin(), trace.end(), line) != trace.end();
  }
};

TEST_P(Params, WhereEachValueComesFrom) {
  struct Case {
    const char* what;
    bool given;
    const char* caller;  // nullptr: the caller's parser has no such variable
    Props props;
    const char* expected;
  } cases[] = {
      {"given by the caller: nothing is worked out", true, nullptr, {{"a6", "{over}"}}, "job"},
      {"the caller's value", false, "west", {}, "west"},
      {"null", false, "null", {}, ""},
      {"the default when the caller has none", false, nullptr, {}, "north"},
      {"expression", false, "west", {{"a6", "{over}"}}, "over"},
      {"statement in accept mode", false, "west", {{"a11", "select 'fromsql' as s"}, {"a13", "Accept"}}, "fromsql"},
      {"statement, other mode", false, "west", {{"a11", "select 'fromsql' as s"}, {"a13", "select"}}, ""},
      {"statement without a row", false, "west", {{"a11", "select 'x' as s where 1 = 0"}, {"a13", "accept"}}, ""},
      {"a11 naming an sql node", false, "west", {{"a11", " PickRegion "}, {"a13", "accept"}}, "named"},
      {"statement given the values before", false, "west",
       {{"a11", "select 'got ' || :shop as s"}, {"a13", "accept"}}, "got main"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Props p{{"a0", "region"}, {"a56", "north"}};
    p.insert(p.end(), c.props.begin(), c.props.end());
    std::string a11 = "";
    StoreIview("sales",
               Def(Iview() + QueryCol("v", "c") + Node("shop", "params", {{"a0", "shop"}, {"a56", "main"}}) +
                   Node("region", "params", p) +
                   Node("PickRegion", "sql", {{"a1", "pick"}, {"a2", "select 'named' as s"}, {"a4", "paramsql"}}) +
                   Sql("q1", "reportsql", "select " + Cast("region") + " as v")));
    if (!db->Pg() && std::string(c.what) == "statement given the values before") continue;
    Start(nullptr, false, {{"region", "job"}});
    caller = std::make_unique<TGelmarEVAL>(prov.get());
    iv->ParentParser = caller.get();
    if (c.caller) caller->RegisterVar("region", 'c', c.caller);
    Open("sales");
    Run(c.given);
    EXPECT_EQ(iv->parser->GetVarValue("region"), c.expected);
    EXPECT_EQ(Rows(*iv->QueryList[0]), c.expected);
  }
}

TEST_P(Params, ValidationSystemNamesSavedValuesAndTraces) {
  StoreIview("sales",
             Def(Node("sales", "iview", {{"a0", "salesmaster"}, {"a2", "Sales"}}) + QueryCol("v", "c") +
                 Node("username", "params", {{"a0", "username"}, {"a56", "someone"}}) +
                 Node("fromdate", "params", {{"a0", "fromdate"}, {"a4", "D"}, {"a56", "01/04/2024"}, {"a10", "{t}"}}) +
                 Node("Region", "params",
                      {{"a0", "Region"}, {"a56", "north"}, {"a10", "{Pick a region}"}, {"a12", "TRUE"}}) +
                 Node("city", "params", {{"a0", "city"}, {"a6", "{Pune}"}, {"a12", "true"}}) +
                 Sql("q1", "reportsql", "select " + Cast("region") + " as v")));
  Start();
  Open("sales");
  iv->parser->RegisterVar("username", 'c', "ravi");
  // The last parameter with a validation says what is wrong.
  EXPECT_EQ(Run(false), "Pick a region");
  EXPECT_EQ(iv->parser->GetVarValue("username"), "ravi");
  EXPECT_TRUE(Traced("fromdate[D]=01/04/2024"));
  EXPECT_TRUE(Traced("Region[C]=north"));
  EXPECT_TRUE(Traced("region(c)=north")) << ::testing::PrintToString(trace);
  // Kept values go under the iview's master node, made when missing; a
  // child of the parameter's name is found whatever its case.
  IXMLNode master = iv->xml->DocumentElement().ChildNodes().FindNode("salesmaster");
  ASSERT_TRUE(master);
  EXPECT_EQ(master.XML(), "<salesmaster><Region>north</Region><city>Pune</city></salesmaster>");
  master.ChildNodes().FindNode("city").SetText("old");
  iv->parser->RegisterVar("region", 'c', "east");
  caller->RegisterVar("Region", 'c', "east");
  Run(false);
  EXPECT_EQ(master.XML(), "<salesmaster><Region>east</Region><city>Pune</city></salesmaster>");
  // Reading the default finds without making anything.
  EXPECT_EQ(iv->GetParamValues("nosuch"), "");
  EXPECT_FALSE(iv->xml->DocumentElement().ChildNodes().FindNode("nosuch"));
}

TEST_P(Params, DateParameterBindsAsADate) {
  Exec("create table h15d (d date)");
  Exec("insert into h15d values ('2024-03-31')");
  Exec("insert into h15d values ('2024-04-01')");
  Exec("insert into h15d values ('2024-04-02')");
  StoreIview("sales", Def(Iview() + QueryCol("n", "n") +
                          Node("fromdate", "params", {{"a0", "fromdate"}, {"a4", "D"}, {"a56", "01/04/2024"}}) +
                          Sql("q1", "reportsql", "select count(*) as n from h15d where d >= :fromdate")));
  Start();
  Open("sales");
  Run(false);
  EXPECT_EQ(Rows(*iv->QueryList[0]), "2") << ::testing::PrintToString(Sent()) << ::testing::PrintToString(trace);
  EXPECT_TRUE(Traced("fromdate(d)=01/04/2024")) << ::testing::PrintToString(trace);
}

TEST_P(Params, SavedParameterFile) {
  StoreIview("sales", Def(Iview() + QueryCol("v", "c") + Node("region", "params", {{"a0", "region"}, {"a56", "north"}}) +
                          Sql("q1", "reportsql", "select " + Cast("region") + " as v")));
  Start();
  Open("sales");
  EXPECT_FALSE(iv->LoadSavedParams());
  ForceDirectories(StartPath() + "Params/shop/ravi");
  WriteStringToFile(StartPath() + "Params/shop/ravi/sales.xml",
                    "<root><s seltable=\"aselection7\"/><junk/>"
                    "<p param=\"region\" value=\"south\" datatype=\"Character\"/>"
                    "<p param=\"fromdate\" value=\"02/04/2024\" datatype=\"Date\"/></root>");
  iv->PaginationParamsGiven = true;
  trace.clear();
  Run(false);
  // The statements took the file's selection table over.
  EXPECT_EQ(iv->selTables, "aselection7");
  EXPECT_FALSE(Traced("Processing Params"));
  EXPECT_EQ(Rows(*iv->QueryList[0]), "south");
  EXPECT_EQ(caller->GetVarValue("fromdate"), "02/04/2024");
  EXPECT_EQ(caller->LastVarType, "d");
  // A user name that is no plain file name never becomes a path.
  for (const char* user : {"../ravi", "a/b", "x\\y"}) {
    gf->username = user;
    trace.clear();
    EXPECT_FALSE(iv->LoadSavedParams()) << user;
    EXPECT_EQ(trace.size(), 1u);
  }
}

TEST_P(Params, MultiSelectTables) {
  Exec("create table aselection7 (v varchar(10))");
  Exec("create table bselection7 (v varchar(10))");
  StoreIview("sales", Def(Iview() + QueryCol("v", "c") + Node("a", "params", {{"a0", "a"}, {"a13", "Multi Select"}}) +
                          Node("c", "params", {{"a0", "c"}, {"a13", "multi select"}}) +
                          Node("d", "params", {{"a0", "d"}, {"a13", "accept"}}) +
                          Node("b", "params", {{"a0", "b"}, {"a13", "multi select"}}) +
                          Sql("q1", "reportsql", "select 'x' as v")));
  Start();
  Open("sales");
  gf->SesCount = 7;
  gf->selectTable = "";
  iv->GetMultiSelectParamTableForDrillDownIviews();
  EXPECT_EQ(gf->selectTable, "aselection7,bselection7");
  EXPECT_TRUE(Traced("Multi Select Table Names : aselection7,bselection7"));
  // With the parameter window up the host chooses.
  gf->selectTable = "";
  iv->displayParamWin = true;
  iv->GetMultiSelectParamTableForDrillDownIviews();
  EXPECT_EQ(gf->selectTable, "");
}

INSTANTIATE_TEST_SUITE_P(Servers, Params, ::testing::Values("postgre", "mysql"));

class ChangedParams : public GridServerTest {};

// The grid then holds the rows and the grand total of the new values only,
// and a further change runs it once more.
TEST_P(ChangedParams, ChangedValuesRunTheIviewAgain) {
  Table("t", "n int, branch varchar(10), sdate date, city varchar(10), amount int",
        {"1, 'North', '2024-03-31', 'Pune', 1", "2, 'North', '2024-04-01', 'Thane', 2",
         "3, 'South', '2024-04-02', 'Goa', 4", "4, 'South', '2024-05-01', 'Agra', 8"});
  Begin(Def(Iview({{"a11", "true"}}) + QueryCol("city", "c") + QueryCol("amount", "n", {{"a8", "true"}}) +
            Sql("q1", "reportsql",
                "select city, amount from t where branch = :branch and sdate >= :fromdate order by n")));
  iv->parser->RegisterVar("branch", 'c', "North");
  iv->parser->RegisterVar("fromdate", 'd', "01/01/2024");
  iv->ExecuteQuery();
  ASSERT_EQ(Body(), "Pune|1|0o[v]\nThane|2|0e[v]\nGrand Total|3|[b][GT]o\n||\n");

  struct Change {
    const char *branch, *fromdate, *body;
  } changes[] = {
      {"South", "01/01/2024", "Goa|4|0o[v]\nAgra|8|0e[v]\nGrand Total|12|[b][GT]o\n||\n"},
      {"South", "01/05/2024", "Agra|8|0o[v]\nGrand Total|8|[b][GT]e\n||\n"},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(std::string(c.branch) + " " + c.fromdate);
    iv->parser->RegisterVar("branch", 'c', c.branch);
    iv->parser->RegisterVar("fromdate", 'd', c.fromdate);
    iv->SetChangedParamValue();
    EXPECT_EQ(Body(), c.body);
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, ChangedParams, ::testing::Values("postgre", "mysql"));

}  // namespace
}  // namespace iviewtest
