// Pivot iviews into the HTML page: the heading row grows while the rows are
// written and is closed after the last one, each key's row written once.

#include <algorithm>

#include "tests/db/dbmanager_fixture.h"
#include "tests/iview/html_run_fixture.h"

namespace iviewtest {
namespace {

class PivotHtml : public HtmlServerTest {
 protected:
  std::string Run(const std::vector<std::string>& records, const Props& iview = {}, const std::string& more = "") {
    Table("t", "n int, cust varchar(10), month varchar(20), amount int", records);
    return RunPage("sales", Def(Iview(iview) + QueryCol("cust", "c") + QueryCol("pivot", "c") +
                                QueryCol("amount", "n", {{"a8", "true"}}) + more +
                                Sql("q1", "reportsql", "select cust, month as pivot, amount from t order by n")));
  }
  // The heading row's cells and what follows them up to the first data row.
  static std::string HeadingRow(const std::string& page) {
    const size_t from = page.find("<tr bgcolor = \"#3366CC\">");
    const size_t to = page.find("<tr bgcolor", from + 1);
    return page.substr(from, to - from);
  }
};

TEST_P(PivotHtml, HeadingRowCompletedAfterTheBody) {
  const std::string page = Run({"1, 'k1', 'Jan', 10", "2, 'k1', 'Feb', 5", "3, 'k1', 'Jan', 1", "4, 'k2', 'Feb', 7"});
  EXPECT_EQ(HeadingRow(page),
            "<tr bgcolor = \"#3366CC\">\r\n"
            " <td width=\"80\" height=\"\" >cust</td>\r\n"
            " <td width=\"80\" height=\"\" >pivot</td>\r\n"
            " <td width=\"80\" height=\"\" >amount</td>\r\n"
            " <td width=\"80\" height=\"\" >Jan</td>\r\n"
            " <td width=\"80\" height=\"\" >Feb</td>\r\n"
            "</tr>\r\n\r\n");
  // The row in hand is replaced per record: one row per key.
  EXPECT_EQ(Rows(page), "k1|Jan|16|11|5\nk2|Feb|7|0|7\n");
  WriteFile("pivot.html", page);
  EXPECT_EQ(ParseErrors(StartPath() + "pivot.html"), KnownPageErrors(page));
  // Only the page is left: the body waited in a file of its own.
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(StartPath()))
    if (e.path().filename().string().rfind("report.html", 0) == 0) ++files;
  EXPECT_EQ(files, 1);
}

TEST_P(PivotHtml, HeadingsOfDataAreEscapedAndTotalsFollow) {
  const std::string page = Run({"1, 'k1', 'a<b>', 10", "2, 'k2', 'Feb', 7"}, {{"a11", "true"}},
                               Level("sa", "cust", "0"));
  EXPECT_NE(HeadingRow(page).find(" >a&lt;b&gt;</td>"), std::string::npos) << HeadingRow(page);
  EXPECT_EQ(page.find("a<b>"), std::string::npos);
  // The generated columns carry the subtotals and the grand total.
  EXPECT_EQ(Rows(page),
            "k1(M)|_|_\n"
            "k1|a&lt;b&gt;|10|10\n"
            "Total k1(M)|_|10(M)|10(M)\n"
            "k2(M)|_|_|_\n"
            "k2|Feb|7|0|7\n"
            "Total k2(M)|_|7(M)|0(M)|7(M)\n"
            "Grand Total(G)|_|17(G)|10(G)|7(G)\n");
}

// The rows go to the file behind the heading as it stands; a pivot value
// first seen after that makes the page be written again with the grown
// heading in front of the same body.
TEST_P(PivotHtml, AHeadingThatGrowsAfterTheFirstRowsLeadsTheWholeBody) {
  Exec("create table t (n int, cust varchar(10), month varchar(20), amount int)");
  // Enough rows for the body to be written before the last record.
  Exec("insert into t select g, 'k' || g, 'Jan', g from generate_series(1, 4000) g");
  Exec("insert into t values (4001, 'k4001', 'Feb', 7)");
  const std::string page =
      RunPage("sales", Def(Iview() + QueryCol("cust", "c") + QueryCol("pivot", "c") + QueryCol("amount", "n") +
                           Sql("q1", "reportsql", "select cust, month as pivot, amount from t order by n")));
  EXPECT_GT(page.size(), 1u << 20);
  EXPECT_EQ(page.rfind("<html><head>", 0), 0u);
  EXPECT_NE(HeadingRow(page).find(" >Jan</td>\r\n <td width=\"80\" height=\"\" >Feb</td>\r\n</tr>\r\n\r\n"),
            std::string::npos)
      << HeadingRow(page);
  const std::string rows = Rows(page);
  EXPECT_EQ(rows.rfind("k1|Jan|1|1\nk2|Jan|2|2\n", 0), 0u);
  EXPECT_NE(rows.find("\nk4000|Jan|4000|4000\nk4001|Feb|7|0|7\n"), std::string::npos);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 4001);
  EXPECT_EQ(page.find("<html>", 1), std::string::npos);
  // Only the page is left.
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(StartPath()))
    if (e.path().filename().string().rfind("report.html", 0) == 0) ++files;
  EXPECT_EQ(files, 1);
}

// A pivot row's cells are made once, when the row moves into the body; made
// for every record instead, the run leaves the same page, the same
// error-log lines and the same widest texts. The records repeat values,
// change keys, groups and pivot values inside and between rows, skip and
// filter records (one with a pivot value never seen while its row waits),
// and give a numeric key that is no number.
TEST_P(PivotHtml, RowsMadeOnceLeaveWhatRowsMadePerRecordLeave) {
  Table("t", "n int, region varchar(10), code varchar(10), cust varchar(40), month varchar(20), amount varchar(20)",
        {"1, 'East', '1', 'k1 has a name long enough to wrap', 'Jan', '10'",
         "2, 'East', '1', 'k1 has a name long enough to wrap', 'Feb', '5.5'",
         "3, 'East', '1', 'k1 has a name long enough to wrap', 'Jan', '1'",
         "4, 'East', 'x', 'k2', 'Mar', '7'", "5, 'East', 'x', 'k2', 'Mar', '-7'", "6, 'East', 'x', 'k2', '', '3'",
         "7, 'West', '2', 'k3', 'Apr', '1234567'", "8, 'West', '2', 'k3', 'Jan', '2'",
         "9, 'West', '2', 'k3', 'May', '0.25'", "10, 'West', '2', 'k4', 'Jan', '1'"});
  const std::string sql = Sql("q1", "reportsql", "select region, code, cust, month as pivot, amount from t order by n");
  const std::string font = "(Arial,12,clRed,x,True,False,False,True)";
  struct Case {
    const char* name;
    Props iview, code, amount;
    std::string more;
    // Records of the key "x" that reach the page, each logging it.
    long keyErrors;
  } cases[] = {
      {"groups, totals, repeated keys left out",
       {{"a11", "true"}},
       {},
       {{"a8", "true"}, {"a5", "2"}, {"a10", "true"}, {"a16", "true"}},
       Level("sa", "region", "0"), 2},
      {"filtered records", {{"a31", "iif(amount > 2, {T}, {f})"}}, {}, {{"a8", "true"}}, "", 1},
      {"factor, hidden key", {{"a32", "10"}, {"a11", "true"}}, {{"a21", "true"}},
       {{"a8", "true"}, {"a11", "true"}, {"a5", "1"}}, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string def =
        Def(Iview(c.iview) + QueryCol("region", "c", {{"a13", "true"}}) + QueryCol("code", "n", c.code) +
            QueryCol("cust", "c", {{"a17", "40"}, {"a9", font}}) + QueryCol("pivot", "c") +
            QueryCol("amount", "n", c.amount) + c.more + sql);
    struct Run {
      std::string page;
      std::vector<std::string> log, widest;
    };
    auto run = [&](bool once) {
      const std::string before = ErrorLog();
      BeginHtml("sales", def);
      iv->HtmlPivotRowsOnce = once;
      iv->ExecuteQuery();
      Run r{ReadFileToString(PagePath()), {}, {}};
      for (const auto& line : dbmtest::LogLines(ErrorLog().substr(before.size()))) {
        const size_t at = line.find("\\uGelmarQuery\\");
        r.log.push_back(at == std::string::npos ? line : line.substr(at));
      }
      for (int i = 0; i < iv->HiColData.Count(); ++i) r.widest.push_back(iv->HiColData[i]);
      return r;
    };
    const Run each = run(false), once = run(true);
    EXPECT_EQ(once.page, each.page);
    EXPECT_EQ(once.log, each.log);
    EXPECT_EQ(once.widest, each.widest);
    EXPECT_EQ(std::count_if(each.log.begin(), each.log.end(),
                            [](const std::string& l) { return l.find("CopyNewValuesToGrid") != std::string::npos; }),
              c.keyErrors);
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, PivotHtml, ::testing::Values("postgre"));

}  // namespace
}  // namespace iviewtest
