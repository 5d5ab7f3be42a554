// Selection tables of multi-select parameters: put into the statement
// texts for their placeholders, dropped when the engine is freed, and names
// that are not the system's own never reach a statement.

#include "tests/iview/iview_fixture.h"

namespace iviewtest {
namespace {

class Selection : public IviewServerTest {
 protected:
  void MakeTables(const std::vector<std::string>& names) {
    for (const auto& n : names) Exec("create table " + n + " (v varchar(10))");
  }
  bool TableThere(const std::string& name) {
    const std::string sql =
        db->Pg() ? "select count(*) from information_schema.tables where table_schema = '" + db->name +
                       "' and table_name = '" + name + "'"
                 : "select count(*) from information_schema.tables where table_schema = '" + db->name +
                       "' and table_name = '" + name + "'";
    return db->Value(sql) == "1";
  }
};

TEST_P(Selection, PlaceholderTexts) {
  StoreIview("sales", Def(Iview() + QueryCol("city", "c")));
  Start();
  Open("sales");
  struct Case {
    const char* list;
    const char* text;
    const char* expected;
  } cases[] = {
      // Text placeholders are served first, whatever their place.
      {"citysel1selection7,idselection7",
       "select * from t where n in (select v from ZyvSelectionN) and c in (select v from zyvselectionc)",
       "select * from t where n in (select v from idselection7) and c in (select v from citysel1selection7)"},
      {"aselection7", "select a from zyvselectiond", "select a from aselection7"},
      // More names than placeholders: the rest are skipped.
      {"aselection7,bselection7,cselection7", "select x from zyvselectionc",
       "select x from aselection7"},
      // A nested select starts the list again for what is left.
      {"aselection7,bselection7",
       "select * from (select v from zyvselectionc) s where s.v in (select v from zyvselectionc) and w in "
       "(select v from zyvselectionn) and z in (select v from zyvselectionn)",
       "select * from (select v from aselection7) s where s.v in (select v from bselection7) and w in "
       "(select v from aselection7) and z in (select v from bselection7)"},
      // No "select ": unchanged.
      {"aselection7", "update zyvselectionc set v = 1", "update zyvselectionc set v = 1"},
      // A name that is not the system's own form is not used.
      {"orders,aselection7", "select * from zyvselectionc, zyvselectionn",
       "select * from aselection7, zyvselectionn"},
      {"x;drop table t--selection1,bselection7", "select * from zyvselectionc",
       "select * from bselection7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    gf->selectTable = c.list;
    EXPECT_EQ(iv->PutSelectionTables(c.text), c.expected);
  }
  EXPECT_NE(ErrorLog().find("\\uGelmarQuery\\RunQueries - The selection table \"orders\" is not used"),
            std::string::npos);
}

TEST_P(Selection, TablesDroppedWhenTheEngineIsFreed) {
  MakeTables({"aselection7", "bselection7", "orders"});
  Exec("insert into aselection7 values ('Agra')");
  StoreIview("sales", Def(Iview() + QueryCol("v", "c") +
                          Sql("q1", "reportsql", "select v from zyvselectionc order by v")));
  Start();
  Open("sales");
  PrepareSteps();
  // Listed twice, one missing, one not a selection table.
  gf->selectTable = "aselection7,bselection7,aselection7,cselection7,orders";
  RunStatements();
  EXPECT_EQ(Rows(*iv->QueryList[0]), "Agra");
  EXPECT_EQ(gf->selectTable, "");
  EXPECT_EQ(iv->selTables, "aselection7,bselection7,aselection7,cselection7,orders");

  log->ClearLog();
  iv.reset();
  EXPECT_FALSE(TableThere("aselection7"));
  EXPECT_FALSE(TableThere("bselection7"));
  EXPECT_TRUE(TableThere("orders"));
  // Each drop in a transaction of its own; the failing one rolled back and
  // the next still went.
  std::vector<std::string> calls;
  for (const auto& s : Sent())
    if (s == "BEGIN" || s == "COMMIT" || s == "ROLLBACK" || StartsText("drop", s)) calls.push_back(s);
  EXPECT_EQ(calls, (std::vector<std::string>{"BEGIN", "drop table aselection7", "COMMIT", "BEGIN",
                                             "drop table bselection7", "COMMIT", "BEGIN",
                                             "drop table cselection7", "ROLLBACK"}));
  EXPECT_EQ(SentCount("orders"), 0);
  const std::string errors = ErrorLog();
  EXPECT_NE(errors.find("\\uGelmarQuery\\DropTempSelTables - "), std::string::npos);
  EXPECT_NE(errors.find("The selection table \"orders\" is not used"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Servers, Selection, ::testing::Values("postgre", "mysql"));

}  // namespace
}  // namespace iviewtest
