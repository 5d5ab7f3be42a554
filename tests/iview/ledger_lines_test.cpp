// The advanced subtotal lines of a level: its script's header and footer
// parts, and its lines in the XML result and in the grid.

#include "tests/iview/xml_fixture.h"

namespace iviewtest {
namespace {

// A before both, B before headers only, C before footers only. Each
// statement appends a letter, so the order shows too.
const char* const kScript =
    "<expr>s := s + {A}\n&lt;header&gt;\ns := s + {B}\n&lt;/header&gt;\n&lt;footer&gt;\n"
    "s := s + {C}\n&lt;/footer&gt;</expr>";

// Header line: two columns and one element naming no column; footer line:
// a variable, an unregistered variable and a number.
const char* const kLines =
    "<header><l1><city>Opening</city><amount>12.5</amount><nosuch>x</nosuch></l1></header>"
    "<footer><l1><city>:obal</city><kind>:nosuchvar</kind><amount>:cbal</amount></l1></footer>";

std::string Ledger() {
  return Def(Iview() + Expr("e1", "s := {}\nobal := {Closing}\ncbal := 7") + QueryCol("city", "c") +
             QueryCol("kind", "c") + QueryCol("amount", "n", {{"a5", "2"}, {"a8", "true"}}) +
             Level("s", "city", "0", {{"adv", std::string(kScript) + kLines}}) +
             Sql("q1", "reportsql", "select city, kind, amount from t order by n"));
}

class LedgerLines : public XmlServerTest {
 protected:
  void SetUp() override {
    XmlServerTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    Table("t", "n int, city varchar(10), kind varchar(5), amount int", {"1, 'A', 'x', 1", "2, 'B', 'y', 2"});
  }
};

TEST_P(LedgerLines, ScriptPartsRunBeforeHeadersAndFooters) {
  RunXml(Ledger());
  // Header A, footer A, header B, footer B.
  EXPECT_EQ(iv->parser->GetVarValue("s"), "ABACABAC");
}

TEST_P(LedgerLines, LinesInTheXmlResult) {
  RunXml(Ledger());
  // Each line is one "stot" row with every column; the element naming no
  // column is left out, an unregistered variable shows empty.
  EXPECT_EQ(RowsText(),
            "1|subhead|A||\n"
            "2|stot|Opening||12.50\n"
            "3||A|x|1.00\n"
            "4|stot|Total A ||1.00\n"
            "5|stot|Closing||7.00\n"
            "6|subhead|B||\n"
            "7|stot|Opening||12.50\n"
            "8||B|y|2.00\n"
            "9|stot|Total B ||2.00\n"
            "10|stot|Closing||7.00\n");
}

TEST_P(LedgerLines, LinesInTheGrid) {
  RunGrid(Ledger());
  // The last line of each block carries the level's marker and the
  // row-parity letter; a footer's lines take the footer's letter.
  EXPECT_EQ(Body(),
            "A|||[b][u][TP][ST]o\n"
            "Opening||12.50|[b][TP][ST]e\n"
            "A|x|1.00|0e[v]\n"
            "Total A ||1.00|[b][T][ST]o\n"
            "Closing||7.00|[b][T][ST]o\n"
            "B|||[b][u][TP][ST]e\n"
            "Opening||12.50|[b][TP][ST]o\n"
            "B|y|2.00|0o[v]\n"
            "Total B ||2.00|[b][T][ST]e\n"
            "Closing||7.00|[b][T][ST]e\n"
            "|||\n");
}

TEST_P(LedgerLines, ColourMarkerOfTheLevel) {
  const std::string def = Def(
      Iview() + QueryCol("city", "c") + QueryCol("amount", "n", {{"a8", "true"}}) +
      Node("s", "subtotals", {{"a1", "city"}, {"a12", "city"}, {"a13", "0"}}).insert(
          std::string("<s cat=\"subtotals\">").size(),
          "<a4 fcolor=\"clRed\">{city}</a4><a5 fcolor=\" clBlue \">T</a5>"
          "<adv><header><l1><city>h</city></l1></header><footer><l1><city>f</city></l1></footer></adv>") +
      Sql("q1", "reportsql", "select city, amount from t order by n"));
  RunGrid(def);
  const std::string body = Body();
  EXPECT_NE(body.find("h||[b][TP][ST][TC clRed TC]"), std::string::npos) << body;
  EXPECT_NE(body.find("f||[b][T][ST][TC clBlue TC]"), std::string::npos) << body;
}

INSTANTIATE_TEST_SUITE_P(Servers, LedgerLines, ::testing::Values("postgre"));

}  // namespace
}  // namespace iviewtest
