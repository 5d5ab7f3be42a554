// The "{name}" placeholders of iview statements: what they are replaced
// with, the columns they rename, and the check that keeps a value from
// turning into SQL of its own. Inside a quoted literal a value gets the
// connection's escaping; elsewhere only an empty value, a number or a
// plain name may stand.

#include "db/uSqlValue.h"
#include "platform/sql/Sql.h"
#include "tests/iview/iview_fixture.h"

namespace iviewtest {
namespace {

TEST(SqlValue, LiteralsAreFoundByScanningTheQuotes) {
  struct Case {
    const char* sql;
    bool backslash;
    bool inside;  // at the "{"
  } cases[] = {
      {"select * from t where a = '{x}'", false, true},
      {"select * from t where a = {x}", false, false},
      {"select 'it''s' as a, {x}", false, false},
      {"select 'it''s {x}'", false, true},
      {"select 'a\\', {x}", false, false},
      {"select 'a\\', {x}", true, true},
      {"select \"o'k\" , {x}", false, false},
      {"select `o'k` , {x}", true, false},
  };
  for (const auto& c : cases) {
    const std::string sql = c.sql;
    EXPECT_EQ(InsideSqlLiteral(sql, sql.find('{'), c.backslash), c.inside) << c.sql;
  }
  for (const char* ok : {"", "12", "-1.5", "t.amount", "a_b9"})
    EXPECT_TRUE(PlainSqlValue(ok)) << ok;
  for (const char* bad : {"1 or 1=1", "a;b", "x--", "'a'", "a b", "1e5)"})
    EXPECT_FALSE(PlainSqlValue(bad)) << bad;
  EXPECT_EQ(LowerCaseOutsideLiterals("SELECT 'ABC''D' AS X, \"Q\" FROM T", false),
            "select 'ABC''D' as x, \"q\" from t");
}

class Placeholders : public IviewServerTest {
 protected:
  void Prepare() override {
    IviewServerTest::Prepare();
    Exec("create table h15p (x int, amount int, name varchar(20))");
    Exec("insert into h15p values (1, 10, 'ABC')");
    Exec("insert into h15p values (2, 20, 'O''Brien')");
    Exec(db->Pg() ? "insert into h15p values (3, 30, 'a\\b')" : "insert into h15p values (3, 30, 'a\\\\b')");
  }
  // An iview of one statement, with the values the job gave.
  void Load(const std::string& sql, const std::map<std::string, std::string>& params,
            const std::string& cols = QueryCol("col1", "n")) {
    StoreIview("sales", Def(Iview() + cols + Sql("q1", "reportsql", sql)));
    Start(nullptr, false, params);
    // Placeholders read the caller's parser first, and a value found only
    // in the engine's is handed on to it: each case has a caller of its own.
    caller = std::make_unique<TGelmarEVAL>(prov.get());
    for (const auto& [k, v] : params) caller->RegisterVar(k, 'c', v);
    iv->ParentParser = caller.get();
    Open("sales");
    iv->FillColNames();
    iv->PrepareQueries();
  }
  std::string& Text() { return iv->QueryList[0]->CDS->CommandText; }
};

TEST_P(Placeholders, ColumnNamedByAPlaceholder) {
  Load("SELECT {col1} FROM h15p t WHERE x = :x OR name = 'ABC' ORDER BY x", {{"col1", "t.amount"}, {"x", "2"}});
  iv->AssignParamValues();
  // Literals keep their case; the rest is lower-cased.
  EXPECT_EQ(Text(), "select t.amount from h15p t where x = :x or name = 'ABC' order by x");
  EXPECT_EQ(iv->Cols[0]->columnname, "amount");
  EXPECT_EQ(iv->Cols[0]->ColumnHeading, "amount");
  EXPECT_EQ(iv->ColNames[0], "amount");
  EXPECT_EQ(iv->parser->GetVarValue("col1"), "amount");
  RunStatements();
  EXPECT_EQ(Rows(*iv->QueryList[0]), "10|20");
  // The statement holds no placeholder any more.
  trace.clear();
  iv->FillDynamicParams(*iv->QueryList[0]);
  EXPECT_EQ(Text(), "select t.amount from h15p t where x = :x or name = 'ABC' order by x");
  EXPECT_TRUE(trace.empty());
}

TEST_P(Placeholders, LiteralCaseBlankNamesAndOpenBraces) {
  Load("select amount from h15p where name = 'ABC' and x = {n}", {{"n", "1"}});
  iv->AssignParamValues();
  RunStatements();
  EXPECT_EQ(Rows(*iv->QueryList[0]), "10");

  // A blank name ends the substitution; what follows keeps its braces.
  Load("select {n}, '{ }' as b, {n} as c from h15p", {{"n", "1"}});
  iv->AssignParamValues();
  EXPECT_EQ(Text(), "select 1, '{ }' as b, {n} as c from h15p");

  Load("select {n from h15p", {{"n", "1"}});
  log->ClearLog();
  try {
    iv->AssignParamValues();
    FAIL() << "a brace without its end passed";
  } catch (const ESqlError& e) {
    EXPECT_STREQ(e.what(), "Invalid SQL");
  }
}

TEST_P(Placeholders, ValuesAreCheckedWhereTheyStand) {
  struct Case {
    const char* sql;
    const char* value;
    const char* rows;  // nullptr: refused
  } cases[] = {
      {"select x from h15p where name = '{v}'", "O'Brien", "2"},
      {"select x from h15p where name = '{v}' or name = 'none'", "ABC", "1"},
      {"select x from h15p where x = {v}", "3", "3"},
      {"select {v} from h15p where x = 1", "amount", "10"},
      {"select x from h15p where x = {v}", "1 or 1=1", nullptr},
      {"select x from h15p where x = 1{v}", ";delete from h15p", nullptr},
      // A quote in the value cannot close the literal.
      {"select x from h15p where name = '{v}'", "x' or 'a'='a", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.sql) + " / " + c.value);
    Load(c.sql, {{"v", c.value}}, QueryCol("x", "n"));
    log->ClearLog();
    try {
      iv->AssignParamValues();
      RunStatements();
      ASSERT_NE(c.rows, nullptr) << Text();
      EXPECT_EQ(Rows(*iv->QueryList[0]), c.rows);
    } catch (const ESqlError& e) {
      ASSERT_EQ(c.rows, nullptr) << e.what();
      EXPECT_STREQ(e.what(), "Invalid value for {v} in the SQL text");
      EXPECT_EQ(SentCount("h15p"), 0);
    }
  }
  // A backslash in the value: escaped where the server reads it as one.
  Load("select x from h15p where name = '{v}'", {{"v", "a\\b"}}, QueryCol("x", "n"));
  iv->AssignParamValues();
  RunStatements();
  EXPECT_EQ(Rows(*iv->QueryList[0]), "3") << Text();
}

INSTANTIATE_TEST_SUITE_P(Servers, Placeholders, ::testing::Values("postgre", "mysql"));

}  // namespace
}  // namespace iviewtest
