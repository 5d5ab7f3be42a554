// Pivot iviews run through ExecuteQuery into the XML result and the grid:
// generated columns per pivot value, one output row per key, their totals,
// headings and group headings, and removing the generated columns again.

#include "tests/iview/xml_fixture.h"

namespace iviewtest {
namespace {

class Pivot : public XmlServerTest {
 protected:
  // Keys, the pivot column and amount; records in order of n.
  void Sales(const std::vector<std::string>& rows) {
    Table("t", "n int, cust varchar(10), month varchar(20), amount varchar(10)", rows);
  }
  static std::string Basic(const Props& amount = {}, const std::string& more = "") {
    Props a{{"a8", "true"}};
    a.insert(a.end(), amount.begin(), amount.end());
    return Def(Iview() + QueryCol("cust", "c") + QueryCol("pivot", "c") + QueryCol("amount", "n", a) + more +
               Sql("q1", "reportsql", "select cust, month as pivot, amount from t order by n"));
  }
  std::string Names() const {
    std::string out;
    for (const auto& c : iv->Cols) out += c->columnname + "(" + c->ColumnHeading + "," + c->groupheading + "," +
                                          std::to_string(c->groupno) + ") ";
    return out;
  }
};

const std::vector<std::string> kRecords = {"1, 'k1', 'Jan', '10'", "2, 'k1', 'Feb', '5'", "3, 'k1', 'Jan', '1'",
                                           "4, 'k2', 'Feb', '7'"};

// Also on MariaDB.
class PivotBoth : public Pivot {};

TEST_P(PivotBoth, OneRowPerKeyInTheXmlResult) {
  mgr->gf->IViewSQLPagination = true;
  Sales(kRecords);
  // ZeroOff shows a value column that no record of the key reached as empty.
  RunXml(Basic({{"a16", "true"}}));
  EXPECT_EQ(RowsText(), "1||k1|Jan|16|11|5\n2||k2|Feb|7||7\n");
  EXPECT_EQ(Names(), "cust(cust,,0) pivot(pivot,,0) amount(amount,,0) p_v_3_amount(Jan,,0) p_v_4_amount(Feb,,0) ");
  EXPECT_EQ(iv->pivotvals.CommaText(), "Jan,Feb");
  EXPECT_EQ(iv->valcols.CommaText(), "3,4");
  EXPECT_FALSE(mgr->gf->IViewSQLPagination);
  IXMLNode head = iv->Data->DocumentElement().ChildNodes().FindNode("headrow");
  IXMLNode jan = head.ChildNodes().FindNode("p_v_3_amount");
  ASSERT_TRUE(jan);
  EXPECT_EQ(jan.Text(), "Jan");
  EXPECT_EQ(jan.Attribute("type"), "n");
  // The generated columns are columns of the run like the others.
  EXPECT_EQ(iv->GetColNo("p_v_4_amount"), 5);
  EXPECT_EQ(iv->ColTypes, "CCNNN");
}

TEST_P(Pivot, GeneratedColumnsCarryTheTotals) {
  Sales(kRecords);
  RunXml(Basic({}, Level("sa", "cust", "0")));
  EXPECT_EQ(RowsText(),
            "1|subhead|k1||\n"
            "2||k1|Jan|16|11|5\n"
            "3|stot|Total k1 ||16|11|5\n"
            "4|subhead|k2||||\n"
            "5||k2|Feb|7|0|7\n"
            "6|stot|Total k2 ||7|0|7\n");
  EXPECT_EQ(iv->parser->GetVarValue("Totp_v_3_amount"), "11");
  EXPECT_EQ(iv->parser->GetVarValue("Totp_v_4_amount"), "12");
  EXPECT_EQ(iv->parser->GetVarValue("Totamount"), "23");
  EXPECT_EQ(iv->parser->GetVarValue("Tot1p_v_4_amount"), "7");
  // Every list kept per column grew with the generated columns, and loses
  // them again; the XML sink keeps no alignment or width of its own columns.
  ASSERT_EQ(iv->TotalsList.size(), 1u);
  auto counts = [&] {
    std::string out;
    for (const TStringList* list : {&iv->ColNames, &iv->OldValues, &iv->NewValues, &iv->Grandtotals,
                                    iv->TotalsList[0].get(), &iv->AlignmentList, &iv->HiColData})
      out += std::to_string(list->Count());
    return out + " " + std::to_string(iv->ColTypes.size());
  };
  EXPECT_EQ(counts(), "5555522 5");
  iv->RemovePivotColumns();
  EXPECT_EQ(counts(), "3333300 3");
  EXPECT_EQ(iv->ColTypes, "CCN");
}

// The records of one key change the totals and the row's values one by
// one: a filter reads the totals as the records so far left them, and a
// dropped record's values are part of the row the next record keeps.
TEST_P(Pivot, RecordsWithinAKeyAsTheFilterSeesThem) {
  struct Case {
    const char* what;
    std::vector<std::string> records;
    const char* filter;
    const char* rows;
    const char* totals;  // Totamount Totp_v_3_amount Tot1p_v_4_amount
    const char* kept;    // OldValues after the run
  } cases[] = {
      // The new key's break cleared the group column kept.
      {"totals so far", kRecords, "iif(totamount > 14, {f}, {T})", "2||k1|Jan|10|10\n", "23 11 7",
       "|Jan|10|10|0"},
      {"a dropped record between kept ones",
       {"1, 'k1', 'Jan', '10'", "2, 'k1', 'Feb', '5'", "3, 'k1', 'Jan', '1'", "4, 'k1', 'Mar', '2'"},
       "iif(amount = 5, {f}, iif(amount = 2, {f}, {T}))", "2||k1|Jan|16|11|5\n", "18 11 5", "k1|Jan|16|11|5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Exec("drop table if exists t");
    Sales(c.records);
    RunXml(Def(Iview({{"a31", c.filter}}) + QueryCol("cust", "c", {{"a8", "true"}}) + QueryCol("pivot", "c") +
               QueryCol("amount", "n", {{"a8", "true"}}) + Level("sa", "cust", "0") +
               Sql("q1", "reportsql", "select cust, month as pivot, amount from t order by n")));
    // The data rows; the subtotal rows only make the level's totals.
    std::string rows, line;
    std::istringstream all(RowsText());
    while (std::getline(all, line))
      if (line.find("|sub") == std::string::npos && line.find("|stot") == std::string::npos) rows += line + "\n";
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(iv->parser->GetVarValue("Totamount") + " " + iv->parser->GetVarValue("Totp_v_3_amount") + " " +
                  iv->parser->GetVarValue("Tot1p_v_4_amount"),
              c.totals);
    std::string kept;
    for (int i = 0; i < iv->OldValues.Count(); ++i) kept += (i ? "|" : "") + iv->OldValues[i];
    EXPECT_EQ(kept.substr(0, std::string(c.kept).size()), c.kept);
  }
}

TEST_P(Pivot, RunningTotalValueColumn) {
  Sales(kRecords);
  RunXml(Basic({{"a7", "true"}}));
  EXPECT_EQ(iv->RunningTotals.CommaText(), "3,4,5");
  iv->RemovePivotColumns();
  EXPECT_EQ(iv->RunningTotals.CommaText(), "3");
}

TEST_P(Pivot, HeadingsAndGroups) {
  struct Case {
    const char* what;
    std::vector<std::string> records;
    bool twoValues;
    const char* names;
    const char* groups;  // of "pivotghead", by visible column
  } cases[] = {
      {"one value column, year^month", {"1, 'k1', '2024^Jan', '1'", "2, 'k1', '2024^Feb', '2'", "3, 'k2', '2025^Jan', '3'"},
       false,
       "p_v_3_amount(Jan,2024,1) p_v_4_amount(Feb,2024,1) p_v_5_amount(Jan,2025,2) ", "2024:4-5 2025:6-6 "},
      {"one value column, plain", {"1, 'k1', 'Jan', '1'", "2, 'k2', 'Feb', '3'"}, false,
       "p_v_3_amount(Jan,,0) p_v_4_amount(Feb,,0) ", ""},
      {"two value columns", {"1, 'k1', 'Jan', '1'", "2, 'k1', 'Feb', '2'"}, true,
       "p_v_4_amount(amount,Jan,1) p_v_5_qty(qty,Jan,1) p_v_6_amount(amount,Feb,2) p_v_7_qty(qty,Feb,2) ",
       "Jan:5-6 Feb:7-8 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Exec("drop table if exists t");
    Sales(c.records);
    const std::string def =
        c.twoValues ? Def(Iview() + QueryCol("cust", "c") + QueryCol("pivot", "c") + QueryCol("amount", "n") +
                          QueryCol("qty", "n") +
                          Sql("q1", "reportsql", "select cust, month as pivot, amount, amount as qty from t order by n"))
                    : Basic();
    RunXml(def);
    const std::string all = Names();
    EXPECT_EQ(all.substr(all.find("p_v_")), c.names);
    // The head row's group headings span the generated columns of a group.
    std::string groups;
    IXMLNode ghead = iv->Data->DocumentElement().ChildNodes().FindNode("headrow").ChildNodes().FindNode("pivotghead");
    if (ghead)
      for (IXMLNode h = ghead.ChildNodes().First(); h; h = h.NextSibling())
        if (!h.ChildNodes().FindNode("ghead").Text().empty())
          groups += h.ChildNodes().FindNode("ghead").Text() + ":" + h.Attribute("snno") + "-" + h.Attribute("enno") + " ";
    EXPECT_EQ(groups, c.groups);
  }
}

TEST_P(Pivot, GeneratedNamesPadFromTenOn) {
  Table("t", "n int, a varchar(2), b varchar(2), c varchar(2), d varchar(2), e varchar(2), m varchar(5), amount int",
        {"1, 'a', 'b', 'c', 'd', 'e', 'm1', 1", "2, 'a', 'b', 'c', 'd', 'e', 'm2', 2",
         "3, 'a', 'b', 'c', 'd', 'e', 'm3', 3", "4, 'a', 'b', 'c', 'd', 'e', 'm4', 4"});
  RunXml(Def(Iview() + QueryCol("a", "c") + QueryCol("b", "c") + QueryCol("c", "c") + QueryCol("d", "c") +
             QueryCol("e", "c") + QueryCol("pivot", "c") + QueryCol("amount", "n") +
             Sql("q1", "reportsql", "select a, b, c, d, e, m as pivot, amount from t order by n")));
  std::string names;
  for (size_t i = 7; i < iv->Cols.size(); ++i) names += iv->Cols[i]->columnname + " ";
  EXPECT_EQ(names, "p_v_7_amount p_v_8_amount p_v_9_amount p_v_010_amount ");
  EXPECT_EQ(RowsText(), "1||a|b|c|d|e|m4|10|1|2|3|4\n");
}

TEST_P(Pivot, NoValueColumns) {
  Sales(kRecords);
  RunXml(Def(Iview() + QueryCol("cust", "c") + QueryCol("pivot", "c") +
             Sql("q1", "reportsql", "select cust, month as pivot from t order by n")));
  EXPECT_EQ(RowsText(), "1||k1|Jan\n2||k2|Feb\n");
  EXPECT_EQ(iv->Cols.size(), 2u);
  EXPECT_EQ(iv->pivotvals.CommaText(), "Jan,Feb");
}

TEST_P(Pivot, EmptyPivotValueAndBadNumber) {
  Sales({"1, 'k1', 'Jan', '10'", "2, 'k1', '', '99'", "3, 'k1', NULL, '98'", "4, 'k2', 'Feb', '7'"});
  RunXml(Basic());
  EXPECT_EQ(RowsText(), "1||k1|Jan|10|10\n2||k2|Feb|7|0|7\n");

  Exec("drop table t");
  Sales({"1, 'k1', 'Jan', '10'", "2, 'k1', 'Feb', 'abc'"});
  EXPECT_THROW(RunXml(Basic()), EConvertError);
}

INSTANTIATE_TEST_SUITE_P(Servers, Pivot, ::testing::Values("postgre"));
INSTANTIATE_TEST_SUITE_P(Servers, PivotBoth, ::testing::Values("postgre", "mysql"));

}  // namespace
}  // namespace iviewtest
