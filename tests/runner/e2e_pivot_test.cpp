// A pivot iview through the job "htmlreport" of the built program, on
// PostgreSQL and MariaDB: the page an operator opens, byte for byte its
// golden. The heading row gains a cell per pivot value while the body is
// written and is closed after the last record; each key's row is written
// once, however many records it gathers, and the row colours alternate per
// row written, not per record; the generated columns carry the subtotals and
// the grand total. Two rows naming the same iview in one run
// give the same page: nothing of the first run's generated columns is left
// for the second.
#include "tests/runner/e2e_htmlreport_fixture.h"

namespace e2e {
namespace {

using htmlfixture::Col;
using htmlfixture::Definition;
using htmlfixture::IviewNode;
using htmlfixture::ReportSql;
using htmlfixture::Subtotal;

// "" when the texts are equal, else the line number and both lines where
// they first differ.
std::string FirstDifference(const std::string& got, const std::string& want) {
  if (got == want) return "";
  size_t at = 0, line = 1;
  while (at < got.size() && at < want.size() && got[at] == want[at]) {
    if (got[at] == '\n') ++line;
    ++at;
  }
  auto lineAt = [at](const std::string& s) {
    const size_t from = s.rfind('\n', at == 0 ? 0 : at - 1);
    const size_t start = from == std::string::npos || at == 0 ? 0 : from + 1;
    return s.substr(start, s.find('\n', start) - start);
  };
  return "line " + std::to_string(line) + ": got \"" + lineAt(got) + "\", want \"" + lineAt(want) + "\"";
}

class E2ePivot : public HtmlReportTest {
 protected:
  void StorePivot() {
    Exec("create table psales (n int, region varchar(10), cust varchar(10), month varchar(10), amount int)");
    // k1 twice in Jan (10 + 1) and once in Feb (three records, one row); a
    // key without a Jan record shows 0 there; Mar first appears in the last
    // group, after the first group's footer; an empty pivot value adds
    // nothing to its key's row; k3 has two records, so a colour taken per
    // record would not alternate.
    Exec("insert into psales values (1, 'East', 'k1', 'Jan', 10), (2, 'East', 'k1', 'Feb', 5), "
         "(3, 'East', 'k1', 'Jan', 1), (4, 'East', 'k2', 'Feb', 7), (5, 'East', 'k2', '', 100), "
         "(6, 'West', 'k3', 'Mar', 4), (7, 'West', 'k3', 'Jan', 2)");
    StoreIview("hpivot",
               Definition(IviewNode("hpivot", "Monthly sales", {{"a11", "true"}, {"a50", "16"}}) +
                          Col("region", "c", "Region", "60") + Col("cust", "c", "Customer", "70") +
                          Col("pivot", "c", "Month", "50") +
                          Col("amount", "n", "Amount", "60", {{"a8", "true"}}) +
                          Subtotal("s1", "region", "{region}", "Total {region}", "region", "0") +
                          ReportSql("select region, cust, month as pivot, amount from psales order by n")));
  }
};

TEST_P(E2ePivot, ThePageEqualsItsGoldenOnEveryRowOfTheRun) {
  StorePivot();
  AddJob("v1", "hpivot", "pivot1.html");
  AddJob("v2", "hpivot", "pivot2.html");
  ASSERT_EQ(RunAction("htmlreport"), 0) << ErrorLog();
  EXPECT_EQ(JobRows(), (Texts{"v1|1|", "v2|1|"}));

  const std::string golden = SourceFile("tests/runner/pivot_page_golden.html");
  ASSERT_FALSE(golden.empty()) << "no golden page tests/runner/pivot_page_golden.html";
  EXPECT_EQ(FirstDifference(ReadFile("pivot1.html"), golden), "");
  EXPECT_EQ(FirstDifference(ReadFile("pivot2.html"), golden), "") << "the second row's page";
}

INSTANTIATE_TEST_SUITE_P(Kinds, E2ePivot, ::testing::Values("postgre", "mysql"), KindName);

}  // namespace
}  // namespace e2e
