// The row loop into the grid, on PostgreSQL: data rows and their markers,
// wrapped texts, dropped rows, factors, the workflow text, blank rows, the
// page-skip column, filters, and several report queries merged on their
// relation fields.

#include "tests/iview/grid_fixture.h"

namespace iviewtest {
namespace {

class GridRows : public GridServerTest {};

// The iview's report statement over the table t.
std::string Q(const std::string& columns, const std::string& order = "1") {
  return Sql("q1", "reportsql", "select " + columns + " from t order by " + order);
}

TEST_P(GridRows, DataRowsWrapAndDrop) {
  // The third row holds only an empty text and zeros: it is dropped, and
  // the row after it takes its grid line cleanly.
  Table("t", "n int, city varchar(40), amount numeric(12,3), app_desc int",
        {"1, 'Pune', 5, 1", "2, 'Mumbai and the suburbs beyond', 0, 5", "3, '', 0, 0", "4, 'Nagpur', 2.676, 0"});
  RunGrid(Def(Iview() + QueryCol("city", "c") + QueryCol("amount", "n", {{"a5", "2"}, {"a16", "true"}}) +
              QueryCol("app_desc", "n") + Q("city, amount, app_desc", "n")));
  EXPECT_EQ(Body(),
            "Pune|5.00|Approved|0o[v]\n"
            "Mumbai and the ||Rejected|0e[v]\n"
            "suburbs beyond|||1e\n"
            "Nagpur|2.68|Created|0e[v]\n"
            "|||\n");
}

TEST_P(GridRows, ShowMoreRunsTheStatementsAgainBelowTheRowsShown) {
  Table("t", "n int, city varchar(40)", {"1, 'Pune'", "2, 'Nagpur'"});
  RunGrid(Def(Iview() + QueryCol("city", "c") + Q("city", "n")));
  const std::string first = Body();
  ASSERT_EQ(first, "Pune|0o[v]\nNagpur|0e[v]\n|\n");
  iv->ShowMore();
  // The rows come again below those shown, the totals start afresh, and
  // the grid's current cell is the row in hand.
  EXPECT_EQ(Body(), "Pune|0o[v]\nNagpur|0e[v]\nPune|0o[v]\nNagpur|0e[v]\n|\n");
  EXPECT_EQ(grid.Row(), std::min(iv->ActiveRow, grid.RowCount() - 1));
}

TEST_P(GridRows, ARunAgainFindsTheFieldsOfItsNewResult) {
  // The statement names no columns, and between the runs of one engine the
  // table changes the order of its columns: each result's fields are found
  // by name again, never at the places found in the result before.
  Table("t", "city varchar(10), n int, amount numeric(12,2)", {"'Pune', 1, 2.5", "'Agra', 2, 4"});
  RunGrid(Def(Iview() + QueryCol("city", "c") + QueryCol("amount", "n", {{"a5", "1"}}) + Q("*", "n")));
  ASSERT_EQ(Body(), "Pune|2.5|0o[v]\nAgra|4.0|0e[v]\n||\n");
  Exec("drop table t");
  Table("t", "amount numeric(12,2), n int, city varchar(10)", {"7, 1, 'Goa'"});
  iv->ShowMore();
  EXPECT_EQ(Body(), "Pune|2.5|0o[v]\nAgra|4.0|0e[v]\nGoa|7.0|0o[v]\n||\n");
}

TEST_P(GridRows, DateTextsThatNameNoDayAreNotShown) {
  // A text column shown as a date: texts of a day that exists stay as they
  // are, whatever their form; those of no day are logged and left empty.
  Table("t", "n int, d varchar(20)",
        {"1, '29/02/2024'", "2, '29/02/2026'", "3, '31/04/2026'", "4, '1/2/2026'", "5, '05/13/2026'",
         "6, '31/12/1999'", "7, '00/01/2026'", "8, '28/02/2026 10:20:30'"});
  RunGrid(Def(Iview() + QueryCol("n", "n") + QueryCol("d", "d", {{"a17", "200"}}) + Q("n, d", "n")));
  EXPECT_EQ(Body(),
            "1|29/02/2024|0o[v]\n2||0e[v]\n3||0o[v]\n4|1/2/2026|0e[v]\n5||0o[v]\n"
            "6|31/12/1999|0e[v]\n7||0o[v]\n8|28/02/2026 10:20:30|0e[v]\n||\n");
}

TEST_P(GridRows, FactorBlankRowsPageSkipAndWkid) {
  // a32 divides the factor columns; a18 puts a blank row after each row;
  // the "PageSkip" value leads the marker; without a wkid value the
  // workflow text stays empty.
  Table("t", "n int, wkid varchar(10), app_desc int, pageskip varchar(5), amount numeric(12,3)",
        {"1, 'w1', 1, 'p', 2500", "2, '', 1, 'q', 1000"});
  RunGrid(Def(Iview({{"a32", "1000"}, {"a18", "true"}}) + QueryCol("wkid", "c") + QueryCol("app_desc", "n") +
              QueryCol("PageSkip", "c") + QueryCol("amount", "n", {{"a5", "1"}, {"a11", "true"}}) +
              Q("wkid, app_desc, pageskip, amount", "n")));
  EXPECT_EQ(Body(),
            "w1|Approved|p|2.5|0o[p][v]\n"
            "||||\n"
            "||q|1.0|0e[q][v]\n"
            "||||\n"
            "||||\n");
}

TEST_P(GridRows, Filters) {
  Table("t", "city varchar(10), amount int", {"'a', 1", "'b', 3", "'c', 5"});
  struct Case {
    const char* definitionFilter;
    const char* dynamicFilter;
    const char* body;
  } cases[] = {
      // The definition's filter drops only "F".
      {"iif(amount > 2, {T}, {f})", "", "b|3|0o[v]\nc|5|0e[v]\n||\n"},
      {"{yes}", "", "a|1|0o[v]\nb|3|0e[v]\nc|5|0o[v]\n||\n"},
      // The dynamic filter keeps only "t".
      {"", "iif(amount > 2, {T}, {f})", "b|3|0o[v]\nc|5|0e[v]\n||\n"},
      {"", "{yes}", "||\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.definitionFilter) + c.dynamicFilter);
    Begin(Def(Iview({{"a31", c.definitionFilter}}) + QueryCol("city", "c") + QueryCol("amount", "n") +
              Q("city, amount")));
    iv->DynamicFilterExprn = c.dynamicFilter;
    iv->ExecuteQuery();
    EXPECT_EQ(Body(), c.body);
  }
}

TEST_P(GridRows, QueriesMergedOnRelationFields) {
  Exec("create table t1 (k varchar(5), a varchar(5))");
  Exec("create table t2 (k varchar(5), b varchar(5))");
  auto run = [&](const std::string& k1, const std::string& k2, bool absCheck) {
    Exec("delete from t1");
    Exec("delete from t2");
    Exec("insert into t1 values ('" + k1 + "', 'x')");
    Exec("insert into t2 values ('" + k2 + "', 'y')");
    return RunGrid(Def(Iview({{"a41", absCheck ? "true" : "false"}}) + QueryCol("k", "c") + QueryCol("a", "c") +
                       QueryCol("b", "c", {{"a1", "q2"}}) +
                       Node("q1", "sql", {{"a1", "q1"}, {"a2", "select k, a from t1 order by k"}, {"a3", "k"}, {"a4", "reportsql"}}) +
                       Node("q2", "sql", {{"a1", "q2"}, {"a2", "select k, b from t2 order by k"}, {"a3", "k"}, {"a4", "reportsql"}})));
  };
  struct Case {
    const char *k1, *k2;
    bool absCheck;
    const char* body;
  } cases[] = {
      {"10", "12", false, "10|x||0o[v]\n||y|0e[v]\n|||\n"},
      {"12", "10", false, "||y|0o[v]\n12|x||0e[v]\n|||\n"},
      {"Ab", "aB", false, "Ab|x|y|0o[v]\n|||\n"},
      // Compared as they are, in code-point order: "A" before "a".
      {"Ab", "aB", true, "Ab|x||0o[v]\n||y|0e[v]\n|||\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.k1) + "/" + c.k2);
    run(c.k1, c.k2, c.absCheck);
    EXPECT_EQ(Body(), c.body);
  }
}

TEST_P(GridRows, EmptyQueries) {
  Exec("create table t1 (city varchar(5), amount int)");
  Exec("create table t2 (city varchar(5), qty int)");
  const std::string heads = QueryCol("city", "c") + QueryCol("amount", "n") + QueryCol("qty", "n", {{"a1", "q2"}}) +
                            Node("st", "subtotals", {{"a1", "city"}, {"a4", "Cities"}, {"a5", "Total"}, {"a13", "0"}});
  // One report query without rows still makes one pass: the first heading
  // is written and the empty row is dropped.
  RunGrid(Def(Iview() + heads + Sql("q1", "reportsql", "select city, amount from t1")));
  EXPECT_EQ(Body(), "Cities|||[b][u][TP][ST]o\n|||\n");
  // Two report queries without rows make none.
  RunGrid(Def(Iview() + heads +
              Node("q1", "sql", {{"a1", "q1"}, {"a2", "select city, amount from t1"}, {"a3", "city"}, {"a4", "reportsql"}}) +
              Node("q2", "sql", {{"a1", "q2"}, {"a2", "select city, qty from t2"}, {"a3", "city"}, {"a4", "reportsql"}})));
  EXPECT_EQ(Body(), "|||\n");
}

TEST_P(GridRows, BadColumnsAndExpressions) {
  Table("t", "city varchar(10), amount int", {"'a', 1"});
  // A query column that is no field of its statement.
  EXPECT_THROW(RunGrid(Def(Iview() + QueryCol("city", "c") + QueryCol("nosuch", "n") + Q("city, amount"))),
               ESqlError);
  // A head-row colour that is no colour stops the run.
  try {
    RunGrid(Def(Iview({{"a46", "greenish"}}) + QueryCol("city", "c") + Q("city")));
    FAIL() << "a bad colour passed";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'greenish' is not a valid integer value");
  }
  RunGrid(Def(Iview({{"a46", "clAqua"}}) + QueryCol("city", "c") + Q("city")));
  EXPECT_EQ(grid.FixedColor, StringToColor("clAqua"));
}

TEST_P(GridRows, CopyTablesNamedByVariables) {
  Table("t", "city varchar(10)", {"'a'"});
  // The names are read upper-cased.
  struct Case {
    const char *tables, *ids, *error, *statement;
  } cases[] = {
      {"orders", "city", "", "SELECT * FROM ORDERS WHERE CITY = :v1"},
      {"orders", "", "", "SELECT * FROM ORDERS WHERE ORDERSID = 0"},
      {"orders", "city,nosuch", "nosuch defined in CopyRecordId is improper", ""},
      // The names go into a statement: anything but a table name is refused.
      {"orders;drop table t", "", "Invalid copy table name \"ORDERS;DROP TABLE T\"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tables + std::string("/") + c.ids);
    Begin(Def(Iview() + QueryCol("city", "c") + Q("city")));
    iv->parser->RegisterVar("CopyTableName", 'c', c.tables);
    iv->parser->RegisterVar("orders_ID", 'c', c.ids);
    if (*c.error) {
      try {
        iv->ExecuteQuery();
        ADD_FAILURE() << "prepared";
      } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), c.error);
      }
      continue;
    }
    iv->ExecuteQuery();
    ASSERT_EQ(iv->CopyTables.size(), 1u);
    EXPECT_EQ(iv->CopyTables[0]->CDS->CommandText, c.statement);
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, GridRows, ::testing::Values("postgre"));

}  // namespace
}  // namespace iviewtest
