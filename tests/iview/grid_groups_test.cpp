// Groups and totals into the grid: the order of footers and headers over
// two levels, switched-off levels, totals on top, the last footers,
// running totals, grouped rows, cut totals beside rounded rows, the grand
// total on one page and over pages.

#include <sstream>

#include "tests/iview/grid_fixture.h"

namespace iviewtest {
namespace {

std::string Level(const std::string& name, const std::string& column, const std::string& order,
                  const std::string& attrs = "") {
  return Node(name, "subtotals",
              {{"a1", column}, {"a4", "{" + column + "}"}, {"a5", "Total {" + column + "}"}, {"a12", column}, {"a13", order}},
              attrs);
}

// A break of B: footer B, header B, A's totals go on. A break of A:
// footers B then A, headers A then B, both restart.
const char* const kTwoLevels =
            "N|||[b][u][TP][ST]o\n"
            "|Pune||[b][u][TP][ST]e\n"
            "N|Pune|1|0o[v]\n"
            "N|Pune|2|0e[v]\n"
            "|Total Pune |3|[b][T][ST]o\n"
            "|Thane||[b][u][TP][ST]e\n"
            "N|Thane|4|0o[v]\n"
            "|Total Thane |4|[b][T][ST]e\n"
            "Total N ||7|[b][T][ST]o\n"
            "S|||[b][u][TP][ST]e\n"
            "|Goa||[b][u][TP][ST]o\n"
            "S|Goa|8|0e[v]\n"
            "|Total Goa |8|[b][T][ST]o\n"
            "Total S ||8|[b][T][ST]e\n"
            "Grand Total||15|[b][GT]o\n"
            "|||\n";

class GridGroups : public GridServerTest {
 protected:
  std::string TwoLevels(const std::string& cityAttrs = "") {
    Table("t", "n int, region varchar(5), city varchar(10), amount numeric(12,3)",
          {"1, 'N', 'Pune', 1", "2, 'N', 'Pune', 2", "3, 'N', 'Thane', 4", "4, 'S', 'Goa', 8"});
    RunGrid(Def(Iview({{"a11", "true"}}) + QueryCol("region", "c") + QueryCol("city", "c") +
                QueryCol("amount", "n", {{"a8", "true"}}) + Level("sa", "region", "0") +
                Level("sb", "city", "1", cityAttrs) +
                Sql("q1", "reportsql", "select region, city, amount from t order by n")));
    return Body();
  }
};

TEST_P(GridGroups, SwitchedOffLevel) {
  // B is off: a break found on B prints no B rows, but the footer walk
  // goes on to A, whose totals are not restarted by it.
  EXPECT_EQ(TwoLevels(" active=\"F\""),
            "N|||[b][u][TP][ST]o\n"
            "N|Pune|1|0e[v]\n"
            "N|Pune|2|0o[v]\n"
            "Total N ||3|[b][T][ST]e\n"
            "N|Thane|4|0o[v]\n"
            "Total N ||7|[b][T][ST]e\n"
            "S|||[b][u][TP][ST]o\n"
            "S|Goa|8|0e[v]\n"
            "Total S ||8|[b][T][ST]o\n"
            "Grand Total||15|[b][GT]e\n"
            "|||\n");
}

TEST_P(GridGroups, NoRepeatTotalOnTopAndLastFooters) {
  Table("t", "n int, city varchar(10), kind varchar(5), amount int",
        {"1, 'A', 'x', 1", "2, 'A', 'x', 2", "3, 'B', 'x', 3", "4, '', 'x', 4"});
  const std::string cols = QueryCol("city", "c") + QueryCol("kind", "c", {{"a13", "true"}}) +
                           QueryCol("amount", "n", {{"a8", "true"}}) +
                           Sql("q1", "reportsql", "select city, kind, amount from t order by n");
  // "kind" is not repeated within a group but is after a subtotal; the
  // last row's break value is empty, so no last footer is printed.
  RunGrid(Def(Iview() + cols + Level("sa", "city", "0")));
  EXPECT_EQ(Body(),
            "A|||[b][u][TP][ST]o\n"
            "A|x|1|0e[v]\n"
            "A||2|0o[v]\n"
            "Total A ||3|[b][T][ST]e\n"
            "B|||[b][u][TP][ST]o\n"
            "B|x|3|0e[v]\n"
            "Total B ||3|[b][T][ST]o\n"
            "|x|4|0e[v]\n"
            "|||\n");
  // Totals on top go into the group's header row; there is no footer row.
  RunGrid(Def(Iview() + cols + Level("sa", "city", "0", " totalontop=\"True\"")));
  EXPECT_EQ(Body(),
            "A||3|[b][u][TP][ST]o\n"
            "A|x|1|0e[v]\n"
            "A||2|0o[v]\n"
            "B||3|[b][u][TP][ST]o\n"
            "B|x|3|0e[v]\n"
            "|x|4|0e[v]\n"
            "|||\n");
}

TEST_P(GridGroups, BreakColumnsThatAreNoColumns) {
  Table("t", "city varchar(10), amount int", {"'A', 1", "'B', 2"});
  const std::string cols =
      QueryCol("city", "c") + QueryCol("amount", "n") + Sql("q1", "reportsql", "select city, amount from t");
  struct Case {
    std::string levels;
    const char* message;
  } cases[] = {
      {Level("sx", "x", "0") + Level("sa", "city", "1"), "Invalid Column Name :  x"},
      {Level("sx", "x", "0"), "Subtotal column x not Found"},
  };
  for (const auto& c : cases) {
    try {
      RunGrid(Def(Iview() + cols + c.levels));
      ADD_FAILURE() << "ran without " << c.message;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST_P(GridGroups, RunningTotalsAndSerialNumbers) {
  // The running total restarts after a subtotal; a column headed zyv_sno
  // keeps counting. Each grand total is the sum of the rows' own values.
  Table("t", "n int, city varchar(5), amount int", {"1, 'A', 5", "2, 'A', 7", "3, 'B', 4", "4, 'B', 2"});
  RunGrid(Def(Iview({{"a11", "true"}}) + QueryCol("city", "c") +
              QueryCol("amount", "n", {{"a7", "true"}, {"a8", "true"}}) +
              QueryCol("sno", "n", {{"a3", "zyv_sno"}, {"a7", "true"}, {"a8", "true"}}) +
              Node("sa", "subtotals", {{"a1", "city"}, {"a4", "{city}"}, {"a5", "Total"}, {"a13", "0"}}) +
              Sql("q1", "reportsql", "select city, amount, amount as sno from t order by n")));
  EXPECT_EQ(Body(),
            "A|||[b][u][TP][ST]o\n"
            "A|5|5|0e[v]\n"
            "A|12|12|0o[v]\n"
            "Total|17|17|[b][T][ST]e\n"
            "B|||[b][u][TP][ST]o\n"
            "B|4|16|0e[v]\n"
            "B|6|18|0o[v]\n"
            "Total|10|34|[b][T][ST]e\n"
            "Grand Total|18|18|[b][GT]o\n"
            "|||\n");
}

TEST_P(GridGroups, GroupedRows) {
  Table("t", "n int, city varchar(5), amount numeric(12,3)",
        {"1, 'X', 1.5", "2, 'X', 2.25", "3, 'X', 3", "4, 'Y', 4"});
  RunGrid(Def(Iview({{"a7", "city"}}) + QueryCol("city", "c") + QueryCol("amount", "n", {{"a5", "2"}}) +
              QueryCol("zyv_sno", "n") + Sql("q1", "reportsql", "select city, amount, 0 as zyv_sno from t order by n")));
  EXPECT_EQ(Body(),
            "X|6.75|1|0o[v]\n"
            "Y|4.00|2|0e[v]\n"
            "|||\n");
}

TEST_P(GridGroups, TotalsCutRowsRoundedAndGrandTotalPlace) {
  Table("t", "code varchar(5), city varchar(5), amount numeric(12,3)", {"'c1', 'A', 2.676"});
  const std::string level = Node("sa", "subtotals", {{"a1", "city"}, {"a5", "Total"}, {"a12", "city"}, {"a13", "0"}});
  const std::string sql = Sql("q1", "reportsql", "select code, city, amount from t");
  const std::string amount = QueryCol("amount", "n", {{"a5", "2"}, {"a8", "true"}});
  // The first visible column is "city": its cell is empty, so "Grand Total"
  // goes there.
  RunGrid(Def(Iview({{"a11", "true"}}) + QueryCol("code", "c", {{"a21", "true"}}) + QueryCol("city", "c") + amount +
              level + sql));
  EXPECT_EQ(Body(),
            "c1|A|2.68|0o[v]\n"
            "|Total|2.67|[b][T][ST]e\n"
            "|Grand Total|2.67|[b][GT]o\n"
            "|||\n");
  // The first visible column holds a total: "Grand Total" goes into column 1.
  RunGrid(Def(Iview({{"a11", "TRUE"}}) + QueryCol("code", "c", {{"a21", "true"}}) + amount + QueryCol("city", "c") +
              level + sql));
  EXPECT_EQ(Body(),
            "c1|2.68|A|0o[v]\n"
            "|2.67|Total|[b][T][ST]e\n"
            "Grand Total|2.67||[b][GT]o\n"
            "|||\n");
}

TEST_P(GridGroups, GrandTotalOnTheLastPageOnly) {
  Table("t", "n int, city varchar(5), amount int", {"1, 'a', 1", "2, 'b', 2", "3, 'c', 4"});
  const std::string def = Def(Iview({{"a11", "true"}, {"a51", "2"}}) + QueryCol("city", "c") +
                              QueryCol("amount", "n", {{"a8", "true"}}) +
                              Sql("q1", "reportsql", "select city, amount from t order by n"));
  gf->IViewSQLPagination = true;
  gf->pagination_pageno = 1;
  RunGrid(def);
  EXPECT_EQ(gf->pagination_totalrows, 3);
  EXPECT_EQ(Body(), "a|1|0o[v]\nb|2|0e[v]\n||\n");
  // The next page takes the totals of the first over from the page state.
  EXPECT_TRUE(FileExists(StartPath() + "sales.lst"));
  gf->pagination_pageno = 2;
  RunGrid(def);
  EXPECT_EQ(Body(), "c|4|0o[v]\nGrand Total|7|[b][GT]e\n||\n");
}

// The totals' variables are written when an expression may read them, not
// on every row: a row's expressions see the totals of the rows before it,
// whether they read them plainly, through a function, or not at all.
TEST_P(GridGroups, ExpressionsSeeTheTotalsOfTheRowsBefore) {
  Table("t", "n int, city varchar(5), amount int", {"1, 'A', 1", "2, 'A', 2", "3, 'B', 4", "4, 'B', 8"});
  auto computed = [](const std::string& name, const std::string& expr) {
    return Node(name, "column", {{"a2", name}, {"a3", name}, {"a4", "n"}, {"a5", "0"}, {"a6", expr}, {"a17", "80"}});
  };
  RunGrid(Def(Iview({{"a11", "true"}}) + QueryCol("city", "c") + QueryCol("amount", "n", {{"a8", "true"}}) +
              computed("twice", "amount*2") + computed("sofar", "totamount+0") +
              computed("viafn", "abs(totamount)") + Level("sa", "city", "0") +
              Sql("q1", "reportsql", "select city, amount from t order by n")));
  std::string rows;
  std::istringstream body(Body());
  for (std::string line; std::getline(body, line);)
    if (line.find("[v]") != std::string::npos) rows += line.substr(0, line.rfind('|')) + "\n";
  EXPECT_EQ(rows,
            "A|1|2|0|0\n"
            "A|2|4|1|1\n"
            "B|4|8|3|3\n"
            "B|8|16|7|7\n");
}

INSTANTIATE_TEST_SUITE_P(Servers, GridGroups, ::testing::Values("postgre"));

// The same two-level grid from either server.
class GridGroupsBoth : public GridGroups {};
TEST_P(GridGroupsBoth, TwoLevels) { EXPECT_EQ(TwoLevels(), kTwoLevels); }
INSTANTIATE_TEST_SUITE_P(Servers, GridGroupsBoth, ::testing::Values("postgre", "mysql"));

}  // namespace
}  // namespace iviewtest
