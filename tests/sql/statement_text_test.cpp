// The statement text parsed once and shared by the client dataset and the
// query: what it sends and the parameters it reads stay those of the text
// split into lines and parsed by each on its own.

#include <gtest/gtest.h>

#include "platform/rtl/Classes.h"
#include "platform/sql/SqlDataSet.h"
#include "platform/sql/SqlParams.h"
#include "platform/sql/fake/FakeConnection.h"

namespace {

// Compares what a statement text turns into on several routes: read back from a line list, set on
// a query with SetSQLText, parsed into a TSqlStatement, or handed from a dataset to a query with
// UseStatement. The plain tests loop over one table of texts and take the line list and a direct
// ParseSqlParams call as their reference. The fixture tests run queries on a fake connection and
// read its log for the SQL and values that were sent.
std::string ThroughLines(const std::string& text) {
  TStringList lines;
  lines.SetText(text);
  return lines.Text();
}

// Texts where line breaks, quotes, comments and escapes meet parameters.
const char* const kTexts[] = {
    "",
    "select 1",
    "select :a\n",
    "select :a\r",
    "select :a\r\n",
    "\n\nselect :a\r\r\n:b",
    "select :a -- note\r:b from t",
    "select :a -- note\n:b from t\r\n",
    "select ':x\\' :b' as s, :c as t",
    "select 'a\nb' || :a from t where c = :a",
    "select $$ :x $$, $t$\r:y$t$ :z /* :w\r */ :v",
    "update t set a = :a::text, b := 1\rwhere c = :c",
};

TEST(StatementText, TheWholeTextIsTheLinesJoinedAgain) {
  for (const char* t : kTexts) {
    SCOPED_TRACE(testing::PrintToString(std::string(t)));
    EXPECT_EQ(JoinedLines(t), ThroughLines(t));
    TSqlQuery q;
    q.SetSQLText(t);
    EXPECT_EQ(q.SQLText(), ThroughLines(t));
    TStringList lines;
    lines.SetText(t);
    EXPECT_EQ(q.SQL().Text(), lines.Text());
    EXPECT_EQ(q.SQL().Count(), lines.Count());
  }
}

TEST(StatementText, BothReadingsAreThoseOfTheParser) {
  const std::unique_ptr<TSqlConnection> pg = CreatePostgresConnection();
  const std::unique_ptr<TSqlConnection> my = CreateMariaDBConnection();
  // The null entry covers a statement without a connection: the short circuit below then gives
  // false for mysql, and the placeholder falls back to "?".
  for (const TSqlConnection* conn : {pg.get(), my.get(), static_cast<TSqlConnection*>(nullptr)}) {
    const bool mysql = conn && conn->Backend() == "mysql";
    for (const char* t : kTexts) {
      SCOPED_TRACE(std::string(conn ? conn->Backend() : "none") + " " + testing::PrintToString(std::string(t)));
      const TSqlStatement s(t, JoinedLines(t), conn);
      // The two readings differ in their input: Sql and Names come from the rejoined lines with
      // the connection's placeholders, while CommandNames comes from the raw text with no
      // placeholder function.
      const TParsedSql query = ParseSqlParams(
          ThroughLines(t), [conn](int i) { return conn ? conn->Placeholder(i) : std::string("?"); }, mysql);
      EXPECT_EQ(s.Sql, query.Sql);
      EXPECT_EQ(s.Names, query.Names);
      EXPECT_EQ(s.CommandNames(), ParseSqlParams(t, {}).Names);
    }
  }
}

class StatementShared : public ::testing::Test {
 protected:
  void SetUp() override { db.Open({}); }
  TFakeConnection db;
};

TEST_F(StatementShared, TheQueryRunsTheDatasetsParseAndKeepsItsValues) {
  TClientDataSet cds;
  cds.Connection = &db;
  cds.CommandText = "select :a, :b\nfrom t where x = :a";
  // A repeated name takes a place each time, so :a, :b, :a gives three parameters, not two.
  ASSERT_EQ(cds.Params().Count(), 3);
  TSqlQuery q(&db);
  q.UseStatement(cds.Statement());
  EXPECT_EQ(q.SQLText(), "select :a, :b\r\nfrom t where x = :a\r\n");
  ASSERT_EQ(q.Params().Count(), 3);
  // Places 0 and 2 are both :a. Giving them different values shows whether a value is kept by
  // position or by name.
  q.Params()[0].Value = TSqlValue::Of("first");
  q.Params()[2].Value = TSqlValue::Of("second");
  q.ExecSQL();
  // The same text again: each place keeps its own value.
  q.UseStatement(cds.Statement());
  q.ExecSQL();
  EXPECT_EQ(q.Params()[0].Value.Text, "first");
  EXPECT_EQ(q.Params()[2].Value.Text, "second");
  ASSERT_GE(db.Log().size(), 2u);
  EXPECT_EQ(db.Log().back().Sql, "select ?, ?\r\nfrom t where x = ?\r\n");
  EXPECT_EQ(db.Log().back().Params[2].Text, "second");

  // A new text: the values go by name.
  cds.CommandText = "select :b, :a";
  q.UseStatement(cds.Statement());
  ASSERT_EQ(q.Params().Count(), 2);
  // Both old :a places held a value; the first one, "first", is what the new :a at index 1
  // receives.
  EXPECT_EQ(q.Params()[1].Value.Text, "first");
}

TEST_F(StatementShared, LinesTakenByACallerAreTheStatementFromThenOn) {
  TSqlQuery q(&db);
  q.SetSQLText("select :a from t");
  ASSERT_EQ(q.Params().Count(), 1);
  TStringList& lines = q.SQL();
  lines.Add("where b = :b");
  // The line went in through the reference alone, so Params() has to notice the change without any
  // setter being called on the query.
  EXPECT_EQ(q.Params().Count(), 2);
  q.SetSQLText("select :c\nfrom u");
  // The reference was taken before the second SetSQLText, so the query must go on using the same
  // list object; a replaced list would leave this line out of the statement.
  lines.Add("where d = :d");
  ASSERT_EQ(q.Params().Count(), 2);
  EXPECT_EQ(q.Params()[1].Name, "d");
  q.ExecSQL();
  EXPECT_EQ(db.Log().back().Sql, "select ?\r\nfrom u\r\nwhere d = ?\r\n");
}

}  // namespace
