// The HTML page's group header, footer, grand-total and ledger rows: one
// table of small iviews over one group of two rows, each with the body it
// must give, in the short form of HtmlServerTest::Rows.

#include <string>

#include "tests/iview/html_run_fixture.h"

namespace iviewtest {
namespace {

using htmlfixture::Col;
using htmlfixture::Definition;
using htmlfixture::IviewNode;
using htmlfixture::ReportSql;
using htmlfixture::Subtotal;

// Adds nothing to the base fixture; a class of its own gives these cases a suite name that can be
// instantiated for its own list of servers.
class HtmlGroupRows : public HtmlServerTest {};

// One iview and the rows it must give. The name is only the trace text of a failure; the other
// fields go into the definition or the comparison.
struct TGroupCase {
  const char* name;
  std::string body;  // columns and levels of the definition
  // Select list put between "select " and " from g order by n". All cases share the table, so this
  // is where a case bends the data: "0 as b" makes b zero in both rows, and the "case when n = 2"
  // form turns the second row's a into 'y', giving a second group.
  std::string select;
  // Expected text in the short form, each row closed by a line end. A row without cells is
  // therefore an empty line, as in "x|3\n\n".
  const char* rows;
  // Value of the iview's a11 property; when empty the property is left out. The cases that set it
  // to "true" expect a Grand Total row.
  const char* iviewProps = "";
};

std::string A() { return Col("a", "c", "A", "40"); }
// The a8 property is what gets the column summed in footers and the grand total; Text builds the
// same kind of column without it.
std::string Tot(const std::string& name) { return Col(name, "n", name, "40", {{"a8", "true"}}); }
std::string Text(const std::string& name) { return Col(name, "c", name, "40"); }
// Sets v, which the ledger line ":v" then shows as "hello".
const char* const kLedgerExpr = "<expr>v := {hello}</expr>";

TEST_P(HtmlGroupRows, HeaderFooterGrandTotalAndLedgerRows) {
  // Both rows have a = 'x', so grouping on a gives one group with totals b = 1 + 3 = 4 and c = 2 +
  // 4 = 6. Column e is empty so that a caption of "{e}" evaluates to nothing.
  Table("g", "n int, a varchar(10), b numeric(12,2), c numeric(12,2), d varchar(10), e varchar(10)",
        {"1, 'x', 1, 2, 'd1', ''", "2, 'x', 3, 4, 'd2', ''"});
  const TGroupCase cases[] = {
      {"blank header caption: no header row, its ledger header still written",
       A() + Tot("b") +
           Subtotal("s", "a", "", "Total", "a", "0", "",
                    std::string(kLedgerExpr) + "<header><l1><a>Opening</a></l1></header>"),
       "a, b", "Opening\n(G)\nx|1\nx|3\nTotal(M)|4(M)\n"},
      {"header caption evaluating empty: no row, and in the first headings no ledger header",
       A() + Tot("b") + Text("e") +
           Subtotal("s", "a", "{e}", "Total", "a", "0", "",
                    std::string(kLedgerExpr) + "<header><l1><a>Opening</a></l1></header>"),
       "a, b, e", "x|1|\nx|3|\nTotal(M)|4(M)\n"},
      {"footer caption 0: no footer row, no ledger footer",
       A() + Tot("b") +
           Subtotal("s", "a", "{a}", "0", "a", "0", "", "<footer><l1><a>Closing</a></l1></footer>"),
       "a, b", "x(M)|_\nx|1\nx|3\n"},
      {"A caption, B and C totals, D after them without a cell",
       A() + Tot("b") + Tot("c") + Text("d") + Subtotal("s", "a", "{a}", "Total", "a", "0"), "a, b, c, d",
       "x(M)|_|_|_\nx|1|2|d1\nx|3|4|d2\nTotal(M)|4(M)|6(M)\n"},
      {"totalontop without a headrows entry: an empty footer row",
       A() + Tot("b") + Subtotal("s", "a", "", "Total", "a", "0", " totalontop=\"True\""), "a, b",
       "x|1\nx|3\n\n"},
      {"totalontop with its header: the totals in a row after the group",
       A() + Tot("b") + Subtotal("s", "a", "{a}", "Total", "a", "0", " totalontop=\"True\""), "a, b",
       "x(M)|_\nx|1\nx|3\n4(M)\n"},
      {"caption column right of the last total column: fillers, then the caption",
       Tot("b") + Text("d") + A() + Subtotal("s", "a", "{a}", "Total {a}", "a", "0"), "b, d, a",
       "_|_|x(M)\n1|d1|x\n3|d2|x\n4(M)|_|Total x(M)\n"},
      {"grand total: the label in the text column, the value in Green",
       A() + Tot("b"), "a, b", "x|1\nx|3\nGrand Total(G)|4(G)\n", "true"},
      {"grand total: an empty first total column takes the label",
       Col("b", "n", "b", "40", {{"a8", "true"}, {"a16", "true"}}) + Tot("c"), "0 as b, c",
       "&nbsp;|2\n&nbsp;|4\nGrand Total(G)|6(G)\n", "true"},
      {"ledger line: a child naming no column is left out, \":v\" shows the variable",
       A() + Tot("b") +
           Subtotal("s", "a", "{a}", "0", "a", "0", "",
                    std::string(kLedgerExpr) + "<header><l1><a>:v</a><nosuch>y</nosuch></l1></header>"),
       "a, b", "x(M)|_\nhello\n(G)\nx|1\nx|3\n"},
      {"a level break with footer caption 0 and a blank header caption: the ledger header goes in front of "
       "the row still waiting",
       A() + Tot("b") +
           Subtotal("s", "a", "", "0", "a", "0", "",
                    std::string(kLedgerExpr) + "<header><l1><a>Opening</a></l1></header>"),
       "case when n = 2 then 'y' else a end as a, b", "Opening\n(G)\nOpening\n(G)\nx|1\ny|3\n"},
  };
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case is stored under its own name, hg1, hg2 and so on, so no definition replaces an
    // earlier one.
    const std::string name = "hg" + std::to_string(++k);
    const std::string props = c.iviewProps;
    const std::string def =
        Definition(IviewNode(name, "Groups", props.empty() ? htmlfixture::TProps{} : htmlfixture::TProps{{"a11", props}}) +
                   c.body + ReportSql("select " + c.select + " from g order by n"));
    // RunPage starts a new engine, so no totals or group state carry over from the case before.
    const std::string page = RunPage(name, def);
    // A mismatch is recorded without ending the loop, so the remaining cases still run.
    EXPECT_EQ(Rows(page), c.rows);
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, HtmlGroupRows, ::testing::Values("postgre"));

}  // namespace
}  // namespace iviewtest
