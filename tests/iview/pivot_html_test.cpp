// Pivot iviews into the HTML page: the heading row grows while the rows are
// written and is closed after the last one, each key's row written once.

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

INSTANTIATE_TEST_SUITE_P(Servers, PivotHtml, ::testing::Values("postgre"));

}  // namespace
}  // namespace iviewtest
