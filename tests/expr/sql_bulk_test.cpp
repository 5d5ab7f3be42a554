// "bulkexecute" on a real run: statements listed by a query run one by one,
// with their parameters bound by the letters of the list's second column
// (or as plain text from a one-column list); the first failure stops the
// list, keeps what ran and is the value, raised in a service run.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "expr/UParse.h"
#include "tests/store/store_fixture.h"

namespace {

class SqlBulk : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "h4bulk"; }
  void Settings(TGeneralFunctions& g) override { KeepTrace(g); }
  void Prepare() override {
    const bool pg = GetParam() == "postgre";
    Exec("create table stmts (ord int, grp varchar(5), sqltext varchar(200), types varchar(10), "
         "progress varchar(40))");
    Exec("create table done (a varchar(20))");
    Exec(std::string("create table bound (a varchar(20), b ") + (pg ? "timestamp" : "datetime") +
         ", c varchar(20))");
    e = std::make_unique<TEVAL>(prov.get());
    e->OnDisplayMessage = [this](const std::string& s, const std::string& hide) {
      shown.push_back(s + "|" + hide);
    };
  }
  void TearDown() override {
    e.reset();
    StoreServerTest::TearDown();
  }
  void Row(int ord, const std::string& grp, const std::string& sql, const std::string& types = "",
           const std::string& progress = "") {
    auto q = [](const std::string& s) {
      std::string out = "'";
      for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
      return out + "'";
    };
    Exec("insert into stmts values (" + std::to_string(ord) + ", " + q(grp) + ", " + q(sql) + ", " +
         q(types) + ", " + q(progress) + ")");
  }
  std::unique_ptr<TEVAL> e;
  std::vector<std::string> shown;
};

TEST_P(SqlBulk, TheThirdStatementFailsAndTheFirstTwoStay) {
  Row(1, "g", "insert into done values ('one')", "", "first");
  Row(2, "g", "   ", "", "blank");
  Row(3, "g", "insert into done values ('two')", "", "second");
  Row(4, "g", "insert into nosuch values ('three')", "", "third");
  Row(5, "g", "insert into done values ('four')", "", "fourth");
  e->RegisterVar("grp", 'c', "g");
  const std::string list = "select sqltext, types, progress from stmts where grp = :grp order by ord";

  gf->IsService = false;
  const std::string result = e->BulkExecute(list);
  EXPECT_FALSE(result.empty());
  EXPECT_EQ(Joined("select a from done order by a"), "onetwo");
  // The progress text of the failing row is shown before it runs and again
  // when it fails; the blank row is skipped without a word.
  const std::vector<std::string> want = {
      "Executing insert into done values ('one')|f", "first|f",
      "Executing insert into done values ('two')|f", "second|f",
      "Executing insert into nosuch values ('three')|f", "third|f", "third|f"};
  EXPECT_EQ(shown, want);
  EXPECT_FALSE(Traced("   Executing    "));
  EXPECT_NE(ErrorLog().find("\\uParse\\BulkExecute - " + qntest::LoggedText(result)), std::string::npos);

  // Outside a service run the failure is the function's value.
  Exec("delete from done");
  ASSERT_TRUE(e->Evaluate("bulkexecute({" + list + "})")) << e->ErrorMsg;
  EXPECT_EQ(e->Value, result);

  // In a service run it fails the expression.
  Exec("delete from done");
  gf->IsService = true;
  EXPECT_FALSE(e->Evaluate("bulkexecute({" + list + "})"));
  EXPECT_EQ(e->ErrorMsg, result);
  EXPECT_EQ(Joined("select a from done order by a"), "onetwo");

  // Without a display event the failure goes to the trace.
  e->OnDisplayMessage = nullptr;
  trace.clear();
  e->BulkExecute(list);
  EXPECT_TRUE(Traced("   Result Error " + result));
}

TEST_P(SqlBulk, ParametersAreBoundByTheLettersOfTheSecondColumn) {
  e->RegisterVar("x", 'c', "12.50");
  e->RegisterVar("y", 'c', "05/02/2023");
  e->RegisterVar("z", 'n', "007");
  Row(1, "n", "insert into bound (a, b, c) values (:x, :y, :z)", "nD");
  ASSERT_EQ(e->BulkExecute("select sqltext, types from stmts where grp = 'n'"), "");
  // x as a number, y as a date (day first, as the run reads dates), z with
  // no letter of its own as text.
  EXPECT_EQ(db->Value("select a from bound"), "12.5");
  EXPECT_EQ(db->Value("select b from bound").substr(0, 10), "2023-02-05");
  EXPECT_EQ(db->Value("select c from bound"), "007");
  EXPECT_TRUE(Traced("   x=12.50"));

  // A one-column list binds every parameter as the variable's plain text.
  Exec("delete from bound");
  Exec("update stmts set sqltext = 'insert into bound (a, c) values (:x, :y)'");
  ASSERT_EQ(e->BulkExecute("select sqltext from stmts"), "");
  EXPECT_EQ(db->Value("select a from bound"), "12.50");
  EXPECT_EQ(db->Value("select c from bound"), "05/02/2023");
}

TEST_P(SqlBulk, EmptyListsAndBadListQueries) {
  EXPECT_EQ(e->BulkExecute("select sqltext from stmts"), "");
  const std::string bad = e->BulkExecute("select sqltext from nosuchlist");
  EXPECT_FALSE(bad.empty());
  EXPECT_TRUE(Traced("   " + bad));
  EXPECT_NE(ErrorLog().find("\\uParse\\BulkExecute - " + qntest::LoggedText(bad)), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Servers, SqlBulk, ::testing::Values("postgre", "mysql"));

}  // namespace
