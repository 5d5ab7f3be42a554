// The stock check's balance statement as each database kind gets it, on the
// scripted connection: the kinds without a test server are checked on the
// text they are sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/uDialect.h"
#include "db/uDBManager.h"
#include "platform/sql/fake/FakeConnection.h"
#include "stock/uValueStock.h"
#include "tests/db/dbmanager_fixture.h"

namespace {

// Runs the stock check once per database kind and location choice against a scripted connection,
// then compares the one balance statement it sent with the expected text. The scripted answers
// steer the check to a passing result, so each case covers both the return value and the SQL with
// its bound values.
class StockTexts : public qntest::TempStartFolder {};

// Where the table has the column cancel (the trailing blank of the text is
// dropped with the line ends).
const std::string kCancel = "(CANCEL is null or CANCEL <> 'T')";

TEST_F(StockTexts, TheBalanceStatementOfEveryKind) {
  const struct {
    const char* kind;
    // An empty location means every location: the expected text then has no locid condition and
    // only two values are bound instead of three.
    const char* loc;
    std::string sent;
  } cases[] = {
      // values after "|": the item, the date as the kind's date template
      // reads it, the location
      {"access", "",
       "Select sum(iif(plusorminus='p',qty,-qty)) from stockvalue where itemid=? and docdate <= format(?, 'dd/mm/yyyy hh:nn:ss') and " + kCancel + "|1|03/01/2024 00:00:00"},
      {"access", "3",
       "Select sum(iif(plusorminus='p',qty,-qty)) from stockvalue where itemid=? and docdate <= format(?, 'dd/mm/yyyy hh:nn:ss') and locid=? and " + kCancel + "|1|03/01/2024 00:00:00|3"},
      {"ms sql", "",
       "Select sum(case when plusorminus='p' then qty else -qty end) from stockvalue where itemid=? and docdate <= CONVERT(VARCHAR(23), ?, 101) and " + kCancel + "|1|01/03/2024"},
      {"ms sql", "3",
       "Select sum(case when plusorminus='p' then qty else -qty end) from stockvalue where itemid=? and docdate <= CONVERT(VARCHAR(23), ?, 101) and locid=? and " + kCancel + "|1|01/03/2024|3"},
      {"oracle", "",
       "Select sum(case when plusorminus='p' then qty else -qty end) from stockvalue where itemid=? and docdate <= to_date(?,'dd/mm/yyyy hh24:mi:ss') and " + kCancel + "|1|03/01/2024 00:00:00"},
      {"oracle", "3",
       "Select sum(case when plusorminus='p' then qty else -qty end) from stockvalue where itemid=? and docdate <= to_date(?,'dd/mm/yyyy hh24:mi:ss') and locid=? and " + kCancel + "|1|03/01/2024 00:00:00|3"},
      {"mysql", "",
       "Select sum(case when plusorminus='p' then qty else -qty end) from stockvalue where itemid=? and docdate <= date_format(?, '%Y-%m-%d %T') and " + kCancel + "|1|2024-01-03"},
      {"mysql", "3",
       "Select sum(case when plusorminus='p' then qty else -qty end) from stockvalue where itemid=? and docdate <= date_format(?, '%Y-%m-%d %T') and locid=? and " + kCancel + "|1|2024-01-03|3"},
      {"postgre", "",
       "Select sum(case when plusorminus='p' then qty else -qty end) from stockvalue where itemid=? and docdate <= to_timestamp(?,'dd/mm/yyyy hh24:mi:ss') and " + kCancel + "|1|03/01/2024 00:00:00"},
      {"postgre", "3",
       "Select sum(case when plusorminus='p' then qty else -qty end) from stockvalue where itemid=? and docdate <= to_timestamp(?,'dd/mm/yyyy hh24:mi:ss') and locid=? and " + kCancel + "|1|03/01/2024 00:00:00|3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.loc);
    // A new manager and, below, a new TValueStock for each case, so no dialect or column probe
    // result carries over from the previous kind.
    TDBManager m;
    dbmtest::ServiceRun(m, StartPath());
    TFakeConnection* f = dbmtest::FakeConnected(m, "fake", c.kind);
    m.gf->dbase = c.kind;
    ApplyDialect(*m.gf, c.kind);
    // The answer to the column probe has no rows; its column list alone shows that the table has
    // cancel, which brings the CANCEL condition into the expected text.
    f->Returns("stockvalueid = 0", {FakeColumn("stockvalueid"), FakeColumn("cancel")}, {});
    // A balance of 5 against the issue of 5 below leaves 0, which is not short.
    f->Returns("sum(", {FakeColumn("balance", ftFloat)}, {{"5"}});
    // No later movements, so the check has no further day to test after 03/01/2024. The fragment
    // does not match the balance statement, which has "docdate <=".
    f->Returns("docdate >", {FakeColumn("qty")}, {});
    TValueStock vs;
    vs.dbm = &m;
    EXPECT_EQ(vs.CheckStock("1", "0", "03/01/2024", "", "m", "5", "0", "2", c.loc, ""), "T");
    std::vector<std::string> sums;
    for (const auto& call : f->Log())
      if (call.Sql.find("sum(") != std::string::npos) {
        std::string params;
        // Values are joined in binding order, so a swapped date and location would fail the
        // comparison even with the right SQL.
        for (const auto& p : call.Params) params += "|" + p.Text;
        sums.push_back(qntest::WithoutLineEnds({call.Sql})[0] + params);
      }
    // Guards the index below; a failure here ends the whole test, leaving the remaining kinds
    // unchecked.
    ASSERT_EQ(sums.size(), 1u);
    EXPECT_EQ(sums[0], c.sent);
  }
}

}  // namespace
