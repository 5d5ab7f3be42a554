// The stock valuation, the stock check and the stock age on the real
// servers, over a movement table with and without the column cancel: the
// figures of a small item worked by hand, the cursor's reloads as the
// statement log shows them, the edges of the running rate, and the walks'
// running quantities against one window query over many items.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/sql/FieldText.h"
#include "tests/stock/stock_fixture.h"

namespace stocktest {
namespace {

using Kind = std::tuple<std::string, bool>;  // database kind, table has cancel

class StockValuation : public StockDb, public ::testing::WithParamInterface<Kind> {
 protected:
  void SetUp() override {
    Open(std::get<0>(GetParam()), std::get<1>(GetParam()));
    if (HasFatalFailure()) return;
    // Item 1: the worked example. Its rows alternate an empty and an "F"
    // cancel mark; neither cancels.
    Move(1, 1, "2024-01-01", "09:00", 1, "p", "10", "100", 101, "null");
    Move(2, 1, "2024-01-02", "09:00", 1, "p", "10", "140", 102, "'F'");
    Move(3, 1, "2024-01-03", "09:00", 1, "m", "15", "null", 103, "null");
    Move(4, 1, "2024-01-04", "09:00", 1, "p", "5", "80", 104, "'F'");
    Move(5, 1, "2024-01-05", "09:00", 1, "m", "8", "null", 105, "null");
    // Item 2 at two locations, interleaved in date order.
    Move(21, 2, "2024-01-01", "09:00", 1, "p", "4", "40", 201);
    Move(22, 2, "2024-01-01", "10:00", 2, "p", "6", "120", 202);
    Move(23, 2, "2024-01-02", "09:00", 1, "m", "1", "null", 203);
    Move(24, 2, "2024-01-02", "10:00", 2, "m", "2", "null", 204);
    // Item 3 goes below zero; item 4 has a receipt of nothing; item 5 a
    // receipt after the age date.
    Move(31, 3, "2024-01-01", "09:00", 1, "p", "10", "100", 301);
    Move(32, 3, "2024-01-02", "09:00", 1, "m", "15", "null", 302);
    Move(33, 3, "2024-01-03", "09:00", 1, "p", "10", "40", 303);
    Move(41, 4, "2024-01-01", "09:00", 1, "p", "10", "100", 401);
    Move(42, 4, "2024-01-02", "09:00", 1, "p", "0", "0", 402);
    Move(43, 4, "2024-01-03", "09:00", 1, "m", "10", "null", 403);
    Move(51, 5, "2024-01-01", "09:00", 1, "p", "4", "40", 501);
    Move(52, 5, "2024-03-01", "09:00", 1, "p", "3", "30", 502);
    // Cancelled movements that would change every figure of items 1 and 2.
    if (cancel_) {
      Move(6, 1, "2024-01-02", "12:00", 1, "p", "100", "1", 106, "'T'");
      Move(7, 1, "2024-01-03", "12:00", 1, "m", "1", "null", 107, "'T'");
      Move(25, 2, "2024-01-01", "11:00", 2, "m", "6", "null", 205, "'T'");
    }
  }

  struct TRow {
    const char* date;
    double qty;
  };
  // Item 1's movements in their order, each with its own quantity.
  static constexpr TRow kItem1[] = {
      {"01/01/2024", 10}, {"02/01/2024", 10}, {"03/01/2024", 15}, {"04/01/2024", 5}, {"05/01/2024", 8}};
};

TEST_P(StockValuation, AReportWalksEachMovementOnceAtTheRunningRate) {
  const struct {
    const char* method;
    std::vector<double> values;
    double closingQty, closingValue;
    int queries;  // the movement cursor, and for FIFO the receipts
  } cases[] = {
      {"w", {100, 140, 180, 80, 112}, 2, 28, 1},
      {"f", {100, 140, 170, 80, 118}, 2, 32, 2},
      {"W", {100, 140, 180, 80, 112}, 2, 28, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    vs.SetQueryMode(true);
    const int before = MovementQueries();
    std::vector<double> got;
    for (const TRow& r : kItem1) got.push_back(Value(1, r.date, r.qty, c.method));
    EXPECT_EQ(got, c.values);
    EXPECT_DOUBLE_EQ(vs.TotalQty, c.closingQty);
    EXPECT_DOUBLE_EQ(vs.TotalValue, c.closingValue);
    EXPECT_EQ(MovementQueries() - before, c.queries);
  }
  // The cancel probe ran for the first call only.
  EXPECT_EQ(Sent("stockvalueid = 0"), 1);
  EXPECT_EQ(Value(1, "05/01/2024", 8, "x"), 0);
  EXPECT_EQ(vs.GetCostRate(1, StrToDateTime("05/01/2024"), 8, "", ""), 0);
  EXPECT_EQ(vs.GetClosingStock(1, StrToDateTime("05/01/2024"), "a", ""), 0);
}

TEST_P(StockValuation, ClosingStockLeavesItsOpeningReceiptAndIssueTotals) {
  const struct {
    const char* method;
    double closing, recQty, recValue, issQty, issValue, opQty, opValue;
  } cases[] = {
      {"w", 2, 25, 320, 23, 292, 10, 140},
      {"f", 2, 25, 320, 23, 288, 10, 150},
  };
  for (bool queryMode : {false, true}) {
    vs.SetQueryMode(queryMode);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.method) + (queryMode ? " query mode" : ""));
      EXPECT_DOUBLE_EQ(vs.GetClosingStock(1, StrToDateTime("05/01/2024"), c.method, ""), c.closing);
      EXPECT_DOUBLE_EQ(vs.Rec_StockQty, c.recQty);
      EXPECT_DOUBLE_EQ(vs.Rec_StockValue, c.recValue);
      EXPECT_DOUBLE_EQ(vs.Iss_StockQty, c.issQty);
      EXPECT_DOUBLE_EQ(vs.Iss_StockValue, c.issValue);
      EXPECT_DOUBLE_EQ(vs.Op_StockQty, c.opQty);
      EXPECT_DOUBLE_EQ(vs.Op_StockValue, c.opValue);
    }
  }
}

TEST_P(StockValuation, CostRateLeavesTheDocumentsOwnMovementOut) {
  const TDateTime d = StrToDateTime("05/01/2024");
  vs.ParentDocId = 105;
  EXPECT_DOUBLE_EQ(vs.GetCostRate(1, d, 8, "w", ""), 14);
  EXPECT_DOUBLE_EQ(vs.GetCostRate(1, d, 8, "f", ""), 14.75);
  EXPECT_EQ(vs.GetCostRate(1, d, 0, "w", ""), 0);
  EXPECT_EQ(vs.GetCostRate(1, d, 0, "f", ""), 0);
  // Without a document of its own the issue of row 5 is stock gone.
  vs.ParentDocId = 0;
  EXPECT_DOUBLE_EQ(vs.GetCostRate(1, d, 2, "w", ""), 14);
  EXPECT_DOUBLE_EQ(vs.GetCostRate(1, d, 2, "f", ""), 16);
  // The cursor is left on the document's row: a following value goes on
  // from there without a reload.
  vs.ParentDocId = 105;
  EXPECT_DOUBLE_EQ(vs.GetCostRate(1, d, 8, "w", ""), 14);
  log->ClearLog();
  vs.ParentDocId = 0;
  EXPECT_DOUBLE_EQ(Value(1, "05/01/2024", 8, "w"), 112);
  EXPECT_EQ(MovementQueries(), 0);
}

TEST_P(StockValuation, ADocumentBeingEnteredIsValuedFromTheStockBeforeIt) {
  const struct {
    const char* method;
    double qty, value;
  } cases[] = {
      {"w", 2, 28},
      {"f", 2, 32},
      {"w", 5, 70},
      // Two units left at 16; the shortfall takes the last layer's rate.
      {"f", 5, 80},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + FloatToStr(c.qty));
    vs.InitStock();
    EXPECT_DOUBLE_EQ(Value(1, "06/01/2024", c.qty, c.method), c.value);
    EXPECT_DOUBLE_EQ(vs.Op_StockQty, 2);
    // The same line valued again gets the same value.
    EXPECT_DOUBLE_EQ(Value(1, "06/01/2024", c.qty, c.method), c.value);
  }
  // The day before a movement the cursor holds nothing after the reload.
  vs.InitStock();
  EXPECT_DOUBLE_EQ(Value(1, "03/01/2024", 1, "w"), 12);
  vs.InitStock();
  EXPECT_DOUBLE_EQ(Value(1, "03/01/2024", 1, "f"), 10);
}

TEST_P(StockValuation, TheCursorReloadsOnlyForANewItemOrLocation) {
  // Outside query mode the same item at another date consumes the next
  // row of the loaded cursor.
  vs.SetQueryMode(false);
  log->ClearLog();
  EXPECT_DOUBLE_EQ(Value(1, "03/01/2024", 15, "w"), 180);  // loads 01/01 and 02/01
  EXPECT_DOUBLE_EQ(Value(1, "09/01/2024", 15, "w"), 180);  // the end: rate 12
  EXPECT_EQ(MovementQueries(), 1);

  // A report over item 2, first the rows of location 1, then location 2:
  // one load per location with either method.
  const struct {
    const char* method;
    std::vector<double> values;
    int queries;
  } cases[] = {
      {"w", {40, 10, 120, 40}, 2},
      {"f", {40, 10, 120, 40}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    vs.SetQueryMode(true);
    log->ClearLog();
    const std::vector<double> got = {Value(2, "01/01/2024", 4, c.method, "1"), Value(2, "02/01/2024", 1, c.method, "1"),
                                     Value(2, "01/01/2024", 6, c.method, "2"), Value(2, "02/01/2024", 2, c.method, "2")};
    EXPECT_EQ(got, c.values);
    EXPECT_EQ(MovementQueries(), c.queries);
  }
  // Every location together: the two receipts make one rate of 16.
  vs.SetQueryMode(false);
  EXPECT_DOUBLE_EQ(Value(2, "03/01/2024", 1, "w", ""), 16);
  EXPECT_THROW(Value(2, "03/01/2024", 1, "w", "north"), EConvertError);
}

TEST_P(StockValuation, EdgesOfTheRunningRate) {
  vs.SetQueryMode(false);
  // Item 3: 10 at 10, an issue of 15, then 10 at 4: five units worth -10.
  // The opening walk divides the signed figures: -2 a unit.
  EXPECT_DOUBLE_EQ(Value(3, "04/01/2024", 1, "w"), -2);
  EXPECT_DOUBLE_EQ(vs.Op_StockQty, 5);
  EXPECT_DOUBLE_EQ(vs.Op_StockValue, -10);
  // Every other walk divides their sizes: 2 a unit.
  EXPECT_DOUBLE_EQ(vs.GetCostRate(3, StrToDateTime("03/01/2024"), 1, "w", ""), 2);
  EXPECT_DOUBLE_EQ(vs.GetClosingStock(3, StrToDateTime("03/01/2024"), "w", ""), 5);
  EXPECT_DOUBLE_EQ(vs.Iss_StockValue, 150);
  vs.SetQueryMode(true);
  std::vector<double> got;
  for (const char* date : {"01/01/2024", "02/01/2024", "03/01/2024"}) got.push_back(Value(3, date, 15, "w"));
  EXPECT_EQ(got, (std::vector<double>{100, 150, 40}));
  EXPECT_DOUBLE_EQ(Value(3, "04/01/2024", 1, "w"), 2);
  // FIFO takes the five units short from the next receipt: five left at 4.
  vs.SetQueryMode(false);
  EXPECT_DOUBLE_EQ(Value(3, "04/01/2024", 1, "f"), 4);
  EXPECT_DOUBLE_EQ(vs.Op_StockQty, 5);
  EXPECT_DOUBLE_EQ(vs.Op_StockValue, 20);

  // Item 4: a receipt of nothing and a running quantity of 0 keep the rate.
  for (const char* method : {"w", "f"}) {
    SCOPED_TRACE(method);
    vs.InitStock();
    EXPECT_DOUBLE_EQ(Value(4, "04/01/2024", 2, method), 20);
    EXPECT_DOUBLE_EQ(vs.Op_StockQty, 0);
  }
  // An item without movements.
  for (const char* method : {"w", "f"}) {
    vs.InitStock();
    EXPECT_EQ(Value(99, "04/01/2024", 2, method), 0);
    EXPECT_EQ(vs.GetClosingStock(99, StrToDateTime("04/01/2024"), method, ""), 0);
    EXPECT_EQ(vs.Rec_StockQty + vs.Iss_StockQty + vs.Op_StockValue, 0);
  }
}

TEST_P(StockValuation, CancelledMovementsAreLeftOutWhereTheTableMarksThem) {
  TValueStock fresh;
  fresh.dbm = &mgr;
  log->ClearLog();
  for (int i = 0; i < 3; ++i) fresh.GetClosingStock(1, StrToDateTime("05/01/2024"), "f", "");
  EXPECT_EQ(Sent("stockvalueid = 0"), 1);
  EXPECT_EQ(Sent("CANCEL"), cancel_ ? 6 : 0);
  EXPECT_DOUBLE_EQ(fresh.Rec_StockQty, 25);
  EXPECT_EQ(fresh.CheckStock("1", "0", "05/01/2024", "", "m", "3", "0", "2", "", ""),
            "Not enough stock on 05/01/2024");
  // A new connection is probed again.
  TDBManager other;
  dbmtest::ServiceRun(other, StartPath());
  dbmtest::AttachRecord(other, "other", kind_, db->ProjectParams());
  other.gf->dbase = kind_;
  ApplyDialect(*other.gf, kind_);
  fresh.dbm = &other;
  EXPECT_DOUBLE_EQ(fresh.GetClosingStock(1, StrToDateTime("05/01/2024"), "w", ""), 2);
  fresh.dbm = &mgr;
  log->ClearLog();
  EXPECT_DOUBLE_EQ(fresh.GetClosingStock(1, StrToDateTime("05/01/2024"), "w", ""), 2);
  EXPECT_EQ(Sent("stockvalueid = 0"), 1);
}

// ---- stock check -----------------------------------------------------------------------

TEST_P(StockValuation, CheckStockFindsTheFirstDayTheStockGoesShort) {
  const struct {
    const char* what;
    const char* item;
    const char* oldItem;
    const char* date;
    const char* oldDate;
    const char* porm;
    const char* qty;
    const char* oldQty;
    const char* loc;
    const char* expected;
  } cases[] = {
      {"new issue of 8", "1", "0", "03/01/2024", "", "m", "8", "0", "", "Not enough stock on 03/01/2024"},
      {"new issue of 2, 0 after row 5", "1", "0", "03/01/2024", "", "m", "2", "0", "", "T"},
      {"new issue of 3", "1", "0", "03/01/2024", "", "m", "3", "0", "", "Not enough stock on 05/01/2024"},
      {"new receipt", "1", "0", "01/01/2024", "", "p", "1", "0", "", "T"},
      {"issue 5 moved back to 03/01", "1", "1", "03/01/2024", "05/01/2024", "m", "8", "8", "", "Not enough stock on 03/01/2024"},
      {"issue 5 moved back to 04/01", "1", "1", "04/01/2024", "05/01/2024", "m", "8", "8", "", "T"},
      {"issue 3 moved on to 04/01", "1", "1", "04/01/2024", "03/01/2024", "m", "15", "15", "", "T"},
      {"receipt 4 moved on past issue 5", "1", "1", "06/01/2024", "04/01/2024", "p", "5", "5", "", "Not enough stock on 05/01/2024"},
      {"receipt 4 to another item", "9", "1", "04/01/2024", "04/01/2024", "p", "5", "5", "", "Not enough stock on 05/01/2024"},
      {"issue 3 to another item", "9", "1", "03/01/2024", "03/01/2024", "m", "15", "15", "", "Not enough stock on 03/01/2024"},
      {"issue 5 lowered", "1", "1", "05/01/2024", "05/01/2024", "m", "5", "8", "", "T"},
      {"issue 5 raised", "1", "1", "05/01/2024", "05/01/2024", "m", "11", "8", "", "Not enough stock on 05/01/2024"},
      {"issue 3 raised, same date text", "1", "1", "03/01/2024", "03/01/2024", "m", "21", "15", "", "Not enough stock on 03/01/2024"},
      // The same day in another text takes the path of a moved date.
      {"issue 3 raised, other date text", "1", "1", "03/01/2024", "3/1/2024", "m", "21", "15", "", "Not enough stock on 05/01/2024"},
      {"-0.009 is cut to 0", "1", "0", "05/01/2024", "", "m", "2.009", "0", "", "T"},
      {"-0.02", "1", "0", "05/01/2024", "", "m", "2.02", "0", "", "Not enough stock on 05/01/2024"},
      {"location 2 alone", "2", "0", "02/01/2024", "", "m", "5", "0", "2", "Not enough stock on 02/01/2024"},
      {"every location", "2", "0", "02/01/2024", "", "m", "5", "0", "", "T"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(vs.CheckStock(c.item, c.oldItem, c.date, c.oldDate, c.porm, c.qty, c.oldQty, "2", c.loc, ""),
              c.expected);
  }
  // Blank decimals mean 2; with 3 the -0.009 stays.
  EXPECT_EQ(vs.CheckStock("1", "0", "05/01/2024", "", "m", "2.009", "0", "", "", ""), "T");
  EXPECT_EQ(vs.CheckStock("1", "0", "05/01/2024", "", "m", "2.009", "0", "3", "", ""),
            "Not enough stock on 05/01/2024");
  // A blank old item or quantity is not a number.
  EXPECT_THROW(vs.CheckStock("1", "", "05/01/2024", "", "m", "1", "0", "2", "", ""), EConvertError);
  EXPECT_THROW(vs.CheckStock("1", "0", "05/01/2024", "", "m", "1", "", "2", "", ""), EConvertError);
  EXPECT_THROW(vs.CheckStock("1", "0", "05/01/2024", "", "m", "1", "0", "two", "", ""), EConvertError);
}

// ---- stock age --------------------------------------------------------------------------

TEST_P(StockValuation, StockAgeSpreadsWhatIsLeftOverTheLatestReceipts) {
  for (bool queryMode : {false, true}) {
    SCOPED_TRACE(queryMode ? "query mode" : "");
    vs.SetQueryMode(queryMode);
    // Two units of row 4 (04/01) are left: 42 days old.
    EXPECT_EQ(vs.GetStockAge(1, StrToDateTime("15/02/2024"), "0-30, 31-60 ,61-9999", ""), "");
    EXPECT_EQ(vs.SRange.CommaText(), "0,31,61");
    EXPECT_EQ(vs.ERange.CommaText(), "30,60,9999");
    EXPECT_EQ(vs.RValue.CommaText(), "0,2,0");
    // The receipt of 01/03 is later than the date and not aged.
    vs.GetStockAge(5, StrToDateTime("15/02/2024"), "0-30,31-60", "");
    EXPECT_EQ(vs.RValue.CommaText(), "0,4");
  }
  EXPECT_THROW(vs.GetStockAge(1, StrToDateTime("15/02/2024"), "0-30,31", ""), EConvertError);
}

INSTANTIATE_TEST_SUITE_P(Kinds, StockValuation,
                         ::testing::Combine(::testing::Values(std::string("postgre"), std::string("mysql")),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<Kind>& i) {
                           return std::get<0>(i.param) + (std::get<1>(i.param) ? "_cancel" : "_plain");
                         });

// ---- the walks against one window query ---------------------------------------------

class StockWindow : public StockDb, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override { Open(GetParam(), false); }
};

// Many items, one movement a day each in a shuffled order of insertion;
// issues never take more than the item holds, so both methods value every
// unit.
TEST_P(StockWindow, EveryWalksRunningQuantitiesEqualTheWindowSums) {
  constexpr int kItems = 12, kDays = 25;
  std::mt19937 rnd(46);
  std::map<int, double> held;
  std::vector<std::string> rows;
  int id = 1000;
  for (int day = 0; day < kDays; ++day)
    for (int item = 1; item <= kItems; ++item) {
      const bool receipt = held[item] == 0 || rnd() % 3 != 0;
      const int qty = receipt ? 1 + static_cast<int>(rnd() % 20) : 1 + static_cast<int>(rnd() % static_cast<int>(held[item]));
      held[item] += receipt ? qty : -qty;
      const std::string date = FormatDateTime("yyyy-mm-dd", EncodeDate(2024, 1, 1) + day);
      ++id;
      rows.push_back("(" + std::to_string(id) + ", " + std::to_string(100 + item) + ", '" + date + "', '0" +
                     std::to_string(item % 10) + ":00', 0, '" + (receipt ? "p" : "m") + "', " + std::to_string(qty) +
                     ", " + (receipt ? std::to_string(qty * (5 + static_cast<int>(rnd() % 7))) + ".25" : "null") +
                     ", " + std::to_string(id) + ")");
    }
  std::shuffle(rows.begin(), rows.end(), rnd);
  std::string insert = "insert into stockvalue values ";
  for (size_t i = 0; i < rows.size(); ++i) insert += (i ? ", " : "") + rows[i];
  Exec(insert);

  struct TWindow {
    int item;
    TDateTime date;
    double qty, runQty, runReceipts;
    bool receipt;
  };
  std::vector<TWindow> window;
  auto r = db->Session().Execute(
      "select itemid, docdate, qty, plusorminus, sum(case when plusorminus='p' then qty else -qty end) over "
      "(partition by itemid order by docdate, doctime), sum(case when plusorminus='p' then stockvalue else 0 end) "
      "over (partition by itemid order by docdate, doctime) from stockvalue order by itemid, docdate, doctime",
      {});
  for (int i = 0; i < r->RowCount(); ++i) {
    TDateTime d = 0;
    ASSERT_TRUE(ParseNeutralDateTime(r->Value(i, 1), d)) << r->Value(i, 1);
    window.push_back({std::stoi(std::string(r->Value(i, 0))), d, std::stod(std::string(r->Value(i, 2))),
                      std::stod(std::string(r->Value(i, 4))), std::stod(std::string(r->Value(i, 5))),
                      r->Value(i, 3) == "p"});
  }
  ASSERT_EQ(window.size(), rows.size());

  // The report's walk: one value per movement, the running quantity after it.
  for (const char* method : {"w", "f"}) {
    SCOPED_TRACE(method);
    vs.SetQueryMode(true);
    vs.InitStock();
    log->ClearLog();
    std::map<int, double> valued;  // receipts in, issues out
    for (const TWindow& w : window) {
      const double v = vs.GetStockValue(w.item, w.date, w.qty, method, "");
      valued[w.item] += w.receipt ? v : -v;
      if (std::string(method) == "w") {
        ASSERT_NEAR(vs.TotalQty, w.runQty, 1e-9) << w.item << " " << DateToStr(w.date);
      }
    }
    EXPECT_EQ(MovementQueries(), kItems * (std::string(method) == "f" ? 2 : 1));
    // What is left is what came in less what the walk valued out.
    for (int item = 101; item <= 100 + kItems; ++item) {
      vs.GetClosingStock(item, EncodeDate(2024, 1, 1) + kDays, method, "");
      EXPECT_NEAR(vs.Rec_StockValue - vs.Iss_StockValue, valued[item], 1e-6) << item;
    }
  }
  // The closing walks at each movement's day.
  vs.SetQueryMode(false);
  for (const char* method : {"w", "f"})
    for (const TWindow& w : window) {
      vs.GetClosingStock(w.item, w.date, method, "");
      ASSERT_NEAR(vs.Rec_StockQty - vs.Iss_StockQty, w.runQty, 1e-9) << method << " " << w.item << " " << DateToStr(w.date);
      ASSERT_NEAR(vs.Rec_StockValue, w.runReceipts, 1e-6) << method << " " << w.item << " " << DateToStr(w.date);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, StockWindow, ::testing::Values(std::string("postgre"), std::string("mysql")));

}  // namespace
}  // namespace stocktest
