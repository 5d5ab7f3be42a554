// Field tokens in a template's SQL: each value goes in by where its token
// stands, in one pass, and a substitution that fails leaves the text as it
// came.

#include "db/uXDS.h"
#include "tests/jobs/qnfast_fixture.h"
#include "tests/support/ServerKind.h"

namespace {

// Fixture run once per server kind; GetParam() is the kind's name, "postgre" or "mysql". The base
// Prepare() comes first, then the field values the tests read.
class QnfastTokens : public qnfasttest::QnfastTest {
 protected:
  void Prepare() override {
    qnfasttest::QnfastTest::Prepare();
    Values();
  }
  // Sets known values for the fields the tests overwrite. Prepare() calls it once and the table
  // test calls it again before each case. Commas in "1,234.50" and "1,000" are there to be dropped
  // when the numbers go into SQL.
  void Values() {
    Set("custname", 1, "Ann");
    Set("amount", 1, "1,234.50");
    Set("note", 1, "O'Brien");
    Set("item", 1, "A");
    Set("item", 2, "B");
    Set("qty", 1, "2");
    Set("qty", 2, "1,000");
  }
};

// Quoting depends on the field and on the place. A bare {note} gains quotes, while inside quotes
// just the content goes in; either way O'Brien becomes O''Brien. amount and qty are written
// without quotes or commas, so 1,234.50 becomes 1234.50.
TEST_P(QnfastTokens, ValuesGoInByWhereTheyStand) {
  const qntest::TServerKind server(GetParam());
  struct Case {
    std::string field, value;  // set before the case, when field is given
    std::string sql, expected;
  } cases[] = {
      {"", "", "select * from t where a = {amount}", "select * from t where a = 1234.50"},
      {"", "", "select * from t where a = '{amount}'", "select * from t where a = '1234.50'"},
      {"", "", "select * from t where i in ({item*})", "select * from t where i in ('A','B')"},
      {"", "", "select * from t where q in ({ qty* })", "select * from t where q in (2,1000)"},
      {"", "", "select * from t where w in ({weight*})", "select * from t where w in (0)"},
      {"", "", "select * from t where c in ({code*})", "select * from t where c in ('')"},
      {"", "", "select * from t where n = '{note}'", "select * from t where n = 'O''Brien'"},
      {"", "", "select * from t where n = {note}", "select * from t where n = 'O''Brien'"},
      // A list token of a header field is its value.
      {"", "", "select * from t where n = '{note*}'", "select * from t where n = 'O''Brien'"},
      {"", "", "select * from t where n = {custname} and a > {amount}",
       "select * from t where n = 'Ann' and a > 1234.50"},
      {"custname", "x\\y", "select * from t where n = '{custname}'",
       server.LiteralsEscapeBackslash() ? "select * from t where n = 'x\\\\y'" : "select * from t where n = 'x\\y'"},
      // An inserted value is never read for tokens again.
      {"custname", "{amount}", "select * from t where n = {custname}", "select * from t where n = '{amount}'"},
      {"custname", "' or '1'='1", "select * from t where n = '{custname}'",
       "select * from t where n = ''' or ''1''=''1'"},
      {"amount", "", "select * from t where a = {amount}", "select * from t where a = 0"},
      // Failures leave the text unchanged.
      {"", "", "select * from t where a = {amount", "select * from t where a = {amount"},
      {"", "", "select * from t where a = {nosuch}", "select * from t where a = {nosuch}"},
      {"amount", "12; drop table t", "select * from t where a = {amount}", "select * from t where a = {amount}"},
      {"amount", "1e5", "select * from t where a = {amount}", "select * from t where a = {amount}"},
      {"qty", "two", "select * from t where q in ({qty*})", "select * from t where q in ({qty*})"},
      // A list is never the left side of a comparison.
      {"", "", "select * from t where {item*} = i", "select * from t where {item*} = i"},
  };
  auto run = NewRun("inv");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql + " with " + c.field + "=" + c.value);
    // Must run before the case's own Set(), or a value such as custname = {amount} would leak into
    // the cases after it.
    Values();
    // A case with an empty field keeps the defaults. One with a field and an empty value really
    // sets it empty, which is how amount comes out as 0.
    if (!c.field.empty()) Set(c.field, 1, c.value);
    EXPECT_EQ(run->ReplaceFieldTokens(c.sql), c.expected);
  }
}

TEST_P(QnfastTokens, BackslashesFollowTheSessionsLiteralRule) {
  if (GetParam() != "mysql") GTEST_SKIP() << "only MariaDB reads backslashes in literals";
  Set("custname", 1, "x\\y");
  // Appends the mode on the fixture's connection and keeps the modes already there. With it a
  // backslash in a literal is an ordinary character, so the value x\y must go in with its single
  // backslash instead of a doubled one.
  TXDS x("x", nullptr, mgr->Connection, gf);
  x.SetSqlText("set session sql_mode = concat(@@sql_mode, ',NO_BACKSLASH_ESCAPES')");
  x.execsql();
  auto run = NewRun("inv");
  EXPECT_EQ(run->ReplaceFieldTokens("select * from t where n = '{custname}' or n = {custname}"),
            "select * from t where n = 'x\\y' or n = 'x\\y'");
  // Replaces row 1 alone; row 2 still holds the B from Values(), so the list has two members.
  Set("item", 1, "a\\b");
  EXPECT_EQ(run->ReplaceFieldTokens("select * from t where i in ({item*})"),
            "select * from t where i in ('a\\b','B')");
}

INSTANTIATE_TEST_SUITE_P(Servers, QnfastTokens, ::testing::Values("postgre", "mysql"), qnfasttest::KindName);

}  // namespace
