// The expression functions that act on the iview being run: GetRCell and
// GetCell read the result, hidecolumn and activatetotal change the run,
// getledgerdetails builds a voucher's detail text from the ledger tables.

#include "tests/iview/xml_fixture.h"

namespace iviewtest {
namespace {

class Callbacks : public XmlServerTest {
 protected:
  void SetUp() override {
    XmlServerTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    Table("t", "n int, city varchar(10), amount numeric(12,2)",
          {"1, 'A', 1000", "2, 'B', 2", "3, 'B', 3"});
  }
  // A level on city with a separator row before its header (a12 "true")
  // when separated, and its caption in the city column otherwise.
  std::string Def2(bool separated, const std::string& more = "") {
    return Def(Iview() + QueryCol("city", "c") +
               QueryCol("amount", "n", {{"a5", "2"}, {"a8", "true"}, {"a10", "true"}}) +
               Level("s", "city", "0", separated ? Props{{"a12", "true"}} : Props{}) + more +
               Sql("q1", "reportsql", "select city, amount from t order by n"));
  }
  std::string Eval(const std::string& expr) {
    EXPECT_TRUE(iv->parser->Evaluate(expr)) << expr;
    return iv->parser->Value;
  }
};

TEST_P(Callbacks, GetRCellCountsDataRowsOnly) {
  // The second data row lies behind A's footer (and, separated, B's
  // separator row), in the grid and in the XML result alike.
  for (bool separated : {false, true})
    for (bool grid : {false, true}) {
      SCOPED_TRACE(std::string(grid ? "grid" : "xml") + (separated ? " separated" : ""));
      if (grid)
        RunGrid(Def2(separated));
      else
        RunXml(Def2(separated));
      EXPECT_EQ(Eval("GetRCell({amount}, 2)"), "2.00");
      // The thousands separator is taken out.
      EXPECT_EQ(Eval("GetRCell({amount}, 1)"), "1000.00");
      EXPECT_EQ(Eval("GetRCell({city}, 3)"), "B");
      EXPECT_EQ(Eval("GetRCell({amount}, 0)"), "");
      EXPECT_EQ(Eval("GetRCell({amount}, 4)"), "");
      EXPECT_EQ(Eval("GetRCell({nosuch}, 1)"), "");
    }
}

TEST_P(Callbacks, GetCellLooksUpTheXmlResult) {
  RunXml(Def2(true));
  iv->parser->OnGetCell = [this](const std::string& c, const std::string& r, const std::string& v) {
    return iv->GetCell(c, r, v);
  };
  EXPECT_EQ(Eval("GetCell({AMOUNT}, {City}, { B })"), "2.00");
  EXPECT_EQ(Eval("GetCell({amount}, {city}, {C})"), "");
  // The footer's caption column holds "Total A": a footer is no data row.
  EXPECT_EQ(Eval("GetCell({amount}, {amount}, {1,000.00})"), "1000.00");
  const size_t before = iv->Data->XML().size();
  EXPECT_EQ(Eval("GetCell({nosuch}, {city}, {A})"), "");
  EXPECT_EQ(iv->Data->XML().size(), before);  // looked up, not created
}

TEST_P(Callbacks, HideColumnAndActivateTotal) {
  // Hidden during the run: the final head row and the grid show it.
  const std::string hide = Expr("e1", "hidecolumn({amount})\nhidecolumn({})\nhidecolumn({nosuch})");
  RunXml(Def2(false, hide));
  EXPECT_NE(iv->Data->XML().find("<amount hide=\"true\""), std::string::npos) << iv->Data->XML();
  EXPECT_NE(iv->Data->XML().find("<city hide=\"false\""), std::string::npos);
  RunGrid(Def2(false, hide));
  EXPECT_EQ(grid.ColWidths(2), -1);
  EXPECT_NE(grid.ColWidths(1), -1);
  // An order no level has changes nothing.
  RunXml(Def2(false, Expr("e1", "activatetotal({5}, {F})")));
  EXPECT_NE(RowsText().find("|stot|"), std::string::npos);
  EXPECT_FALSE(iv->XTotals[0]->TNode.HasAttribute("active"));
}

INSTANTIATE_TEST_SUITE_P(Servers, Callbacks, ::testing::Values("postgre"));

class LedgerDetails : public XmlServerTest {
 protected:
  void SetUp() override {
    XmlServerTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    Table("master", "masterid int, mname varchar(40)", {"1, 'Cash'", "2, 'Sales'", "3, 'Bank''s Own'", "4, 'VAT'"});
    Table("trans1", "trans1id bigint", {"10", "11", "3000000000"});
    Table("trans2", "trans1id bigint, mid int, dbamount numeric(12,2), cramount numeric(12,2), dbcr varchar(2)",
          {"10, 1, 100, 0, 'Db'", "10, 2, 0, 80, 'Cr'", "10, 4, 0, 20, 'Cr'", "11, 3, 5, 0, 'Db'",
           "3000000000, 2, 0, 1, 'Cr'"});
    StoreIview("sales", Def(Iview() + QueryCol("city", "c") + Sql("q1", "reportsql", "select 1 as city")));
    Start();
    Open("sales");
  }
  std::string Details(const std::string& refno, const std::string& refdt, const std::string& chq,
                      const std::string& chqdt, const std::string& bank, const std::string& narr,
                      const std::string& id, const std::string& mname) {
    std::string r;
    TDateTime rd = 0, cd = 0;
    if (!refdt.empty()) rd = StrToDate(refdt);
    if (!chqdt.empty()) cd = StrToDate(chqdt);
    iv->GetLedgerDetails(refno, rd, chq, cd, bank, narr, StrToFloat(id), mname, r);
    return r;
  }
};

TEST_P(LedgerDetails, VoucherTexts) {
  const std::string narr =
      "Being goods sold to the party on credit as per the 'order no 1 - dated 1st March' and the "
      "delivery made to the site-office at Pune";
  ASSERT_EQ(narr.size(), 130u);
  struct Case {
    const char* what;
    std::string refno, refdt, chq, chqdt, bank, narr, id, mname, result;
  } cases[] = {
      {"accounts only, Mname in any case", "", "", "", "", "", "", "10", "cASH", "~Sales 80 Cr~VAT 20 Cr"},
      {"reference and cheque padded to 15", "R1", "01/03/2024", "C7", "", "HDFC", "", "10", "Cash",
       "Ref. No: R1              Ref Dt.:01/03/2024~Chq. No: C7              Chq Dt.: Bank :HDFC~"
       "~Sales 80 Cr~VAT 20 Cr"},
      // 65 at most per line, at blanks and hyphens, never inside quotes.
      {"narration wrapped", "", "", "", "", "", narr, "10", "Sales",
       "Being goods sold to the party on credit as per the~"
       "'order no 1 - dated 1st March' and the delivery made to the site-~"
       "office at Pune~~Cash 100 Db~VAT 20 Cr"},
      // A name with a quote is quoted as a literal and left out.
      {"quoted name", "", "", "", "", "", "x", "11", "BANK'S OWN", ""},
      // The zero date is no date; no rows: nothing of the voucher is added.
      {"zero date and no rows", "", "30/12/1899", "", "30/12/1899", "", narr, "99", "Cash", ""},
      {"large id", "", "", "", "", "", "", "3000000000", "Cash", "~Sales 1 Cr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Details(c.refno, c.refdt, c.chq, c.chqdt, c.bank, c.narr, c.id, c.mname), c.result);
  }
  // Through the expression function, appending to nothing.
  EXPECT_TRUE(iv->parser->Evaluate("getledgerdetails({}, {}, {}, {}, {}, {}, 10, {sales})"));
  EXPECT_EQ(iv->parser->Value, "~Cash 100 Db~VAT 20 Cr");
}

INSTANTIATE_TEST_SUITE_P(Servers, LedgerDetails, ::testing::Values("postgre", "mysql"));

}  // namespace
}  // namespace iviewtest
