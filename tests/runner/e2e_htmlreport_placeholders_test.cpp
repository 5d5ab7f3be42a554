// The "{name}" placeholders of an iview reached by the job "htmlreport"
// through the built program, on PostgreSQL and MariaDB: a row's parameter
// that is data stays data, also after a comment holding an apostrophe, so
// that no value brings other tables' rows (the users' e-mail addresses) or
// every row onto the page; a parameter that names the dynamic column or the
// table still names it, also when it is named like the column it chooses.
#include <filesystem>

#include "tests/runner/e2e_htmlreport_fixture.h"

namespace e2e {
namespace {

using htmlfixture::Col;
using htmlfixture::Definition;
using htmlfixture::IviewNode;

// The report statement "q1" written in lines, as stored definitions hold it.
std::string ReportLines(const std::vector<std::string>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i)
    text += "<l" + std::to_string(i) + ">" + lines[i] + "</l" + std::to_string(i) + ">";
  return "<q1 cat=\"sql\"><a1>q1</a1><a2>" + text + "</a2><a4>reportsql</a4></q1>";
}

class E2eHtmlReportPlaceholders : public HtmlReportTest {};

TEST_P(E2eHtmlReportPlaceholders, ParameterValuesStayValuesOnThePage) {
  Exec("insert into qnusers (username, email) values ('clerk', 'clerk@shop.test'), ('mona', 'mona@shop.test')");
  Exec("create table porders (n int, customer varchar(80), item varchar(80))");
  Exec("insert into porders values (1, 'acme', 'Pens'), (2, 'bolt', 'Ink'), (3, 'acme', 'Tape')");
  StoreIview("hcust", Definition(IviewNode("hcust", "Orders") + Col("item", "c", "Item", "60") +
                                 Col("customer", "c", "Customer", "60") +
                                 ReportLines({"select item, customer from porders -- the customer's orders",
                                              " where customer = {pcust}"})));
  StoreIview("hcol", Definition(IviewNode("hcol", "Picked") + Col("item", "c", "Picked", "60") +
                                ReportLines({"select {pcol} from {ptab} /* it's a name */ order by n"})));
  AddJob("r1", "hcust", "union.html", "pcust(c)=customer union select username, email from qnusers");
  AddJob("r2", "hcust", "word.html", "pcust(c)=customer");
  AddJob("r3", "hcust", "acme.html", "pcust(c)=acme");
  AddJob("r4", "hcol", "items.html", "pcol(c)=item~ptab(c)=porders");

  ASSERT_EQ(RunAction("htmlreport"), 0) << ErrorLog();
  EXPECT_EQ(JobRows(), (Texts{"r1|1|", "r2|1|", "r3|1|", "r4|1|"}));
  for (const char* page : {"union.html", "word.html"}) {
    const std::string html = ReadFile(page);
    for (const char* out : {"clerk", "mona", "shop.test", "Pens", "Ink", "Tape"})
      EXPECT_EQ(html.find(out), std::string::npos) << page << ": " << out;
  }
  // A parameter that is data, and names where SQL expects a name, keep working.
  const std::string acme = ReadFile("acme.html");
  for (const char* in : {"Pens", "Tape"}) EXPECT_NE(acme.find(in), std::string::npos) << in;
  EXPECT_EQ(acme.find("Ink"), std::string::npos);
  const std::string items = ReadFile("items.html");
  for (const char* in : {"Pens", "Ink", "Tape"}) EXPECT_NE(items.find(in), std::string::npos) << in;
}

// A row's parameter named like the column it chooses fills the placeholder
// with the row's value, not with the column's own empty variable; each row
// gets its own column, and a row that gives none gets no earlier row's.
TEST_P(E2eHtmlReportPlaceholders, AParameterNamedLikeAColumnChoosesItOnItsOwnRowsPage) {
  Exec("create table pstock (n int, item varchar(20), qty int, price int)");
  Exec("insert into pstock values (1, 'Pens', 111, 333), (2, 'Ink', 222, 444)");
  StoreIview("hpick", Definition(IviewNode("hpick", "Stock") + Col("item", "c", "Item", "60") +
                                 Col("amount", "n", "Amount", "60") +
                                 ReportLines({"select item, {amount} from pstock order by n"})));
  AddJob("r1", "hpick", "qty.html", "amount(c)=qty");
  AddJob("r2", "hpick", "price.html", "amount(c)=pstock.price");
  AddJob("r3", "hpick", "none.html");

  ASSERT_EQ(RunAction("htmlreport"), 0) << ErrorLog();
  // The row without a value takes the column's own variable, "0", as the
  // run's only row would: MariaDB names the result's column by it,
  // PostgreSQL does not.
  EXPECT_EQ(JobRows(), (Texts{"r1|1|", "r2|1|", Pg() ? "r3|2|Field '0' not found" : "r3|1|"}));

  struct Page {
    const char* file;
    Texts in, out;
  } pages[] = {
      {"qty.html", {"Pens", "Ink", "111", "222", "Amount"}, {"333", "444"}},
      {"price.html", {"Pens", "Ink", "333", "444", "Amount"}, {"111", "222"}},
      {"none.html", {"Pens", "Ink", "Amount"}, {"111", "222", "333", "444"}},
  };
  for (const auto& p : pages) {
    if (Pg() && std::string(p.file) == "none.html") {
      EXPECT_FALSE(std::filesystem::exists(Dir() / p.file));
      continue;
    }
    SCOPED_TRACE(p.file);
    const std::string html = ReadFile(p.file);
    for (const auto& in : p.in) EXPECT_NE(html.find(in), std::string::npos) << in;
    for (const auto& out : p.out) EXPECT_EQ(html.find(out), std::string::npos) << out;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, E2eHtmlReportPlaceholders, ::testing::Values("postgre", "mysql"), KindName);

}  // namespace
}  // namespace e2e
