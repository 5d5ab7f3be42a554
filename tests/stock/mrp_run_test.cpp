// The MRP run on the real servers: a small plan worked by hand, the netting
// of one item's requirements over its dates, the parents of a tree's
// branches, demand without a bill of materials, the refusals of a malformed
// tree or a missing definition, and what a failed run leaves of the last
// plan.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/xml/XmlDom.h"
#include "stock/uMRPRun.h"
#include "store/uQnProvider.h"
#include "tests/stock/stock_fixture.h"

namespace stocktest {
namespace {

class MrpRun : public StockDb, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    Open(GetParam(), false);
    if (HasFatalFailure()) return;
    const std::string date = Pg() ? "timestamp" : "datetime";
    Exec("create table demand (demandid bigint, itemid bigint, demanddate " + date + ", demandqty numeric(14,3))");
    Exec("create table bommaster (bomid bigint, itemid bigint)");
    // One table serves the planning run and the tree builder: it carries
    // the columns of both.
    Exec("create table bomtree (bomid bigint, parentid bigint, childid bigint, itemid bigint, bomqty numeric(14,3), "
         "bomtreeid bigint, leadtime integer, mlevel integer, mtreeid integer, orderno integer, levelno integer, "
         "parentqty numeric(14,3), childqty numeric(14,3), hasbom varchar(1), effectivedate " + date +
         ", rstatus varchar(1))");
    Exec("create table schrec (schrecid bigint, itemid bigint, recdate " + date +
         ", recqty numeric(14,3), issqty numeric(14,3))");
    Exec("create table itemmaster (itemmasterid bigint, safetystock numeric(14,3), lotsize numeric(14,3))");
    Exec("create table mrptable (mrptableid bigint, itemid bigint, bomqty numeric(14,3), finalqty numeric(14,3), "
         "bomtreeid bigint, reqdate " + date + ", plandate " + date +
         ", demandqty numeric(14,3), mlevel integer, avlqty numeric(14,3), actualqty numeric(14,3))");
    prov = std::make_unique<TQnProvider>(&mgr);
    prov->BOMXMLSource = [this]() -> IXMLDocument { return bomXml.empty() ? nullptr : LoadXMLData(bomXml); };
  }
  void TearDown() override { prov.reset(); }

  // Dates are "yyyy-mm-dd".
  void DemandRow(int item, const std::string& date, const std::string& qty) {
    Exec("insert into demand values (" + std::to_string(++demands) + ", " + std::to_string(item) + ", '" + date +
         "', " + qty + ")");
  }
  void Master(int bom, int item) {
    Exec("insert into bommaster values (" + std::to_string(bom) + ", " + std::to_string(item) + ")");
  }
  // Tree rows in the order given: item, bomqty, leadtime, level.
  struct TNode {
    int item;
    const char* qty;
    int lead;
    int level;
  };
  void Tree(int bom, const std::vector<TNode>& nodes) {
    int order = 0;
    for (const TNode& n : nodes) {
      ++order;
      Exec("insert into bomtree (bomid, itemid, bomqty, bomtreeid, leadtime, mlevel, mtreeid) values (" +
           std::to_string(bom) + ", " + std::to_string(n.item) + ", " + n.qty + ", " +
           std::to_string(bom * 100 + order) + ", " + std::to_string(n.lead) + ", " + std::to_string(n.level) + ", " +
           std::to_string(order) + ")");
    }
  }
  void Stock(int item, const std::string& qty) {
    static int id = 0;
    Move(++id, item, "2023-12-01", "09:00", 1, "p", qty, "0", 1);
  }
  void Receipt(int item, const std::string& date, const std::string& qty) {
    Exec("insert into schrec values (1, " + std::to_string(item) + ", '" + date + "', " + qty + ", 0)");
  }
  void ItemParams(int item, const std::string& safe, const std::string& lot) {
    Exec("insert into itemmaster values (" + std::to_string(item) + ", " + safe + ", " + lot + ")");
  }

  void Run(const std::string& from = "01/01/2024", const std::string& to = "31/01/2024") {
    TMRPRun r;
    r.dbm = &mgr;
    r.zyv = prov.get();
    r.StartDate = StrToDateTime(from);
    r.EndDate = StrToDateTime(to);
    r.RunMRP();
  }
  std::string RunError() {
    try {
      Run();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  // MRPTABLE in explosion order, committed rows only: item, reqdate,
  // plandate, demandqty, finalqty, avlqty, actualqty.
  std::vector<std::string> Plan() {
    const std::string day = Pg() ? "to_char(%s, 'DD/MM/YYYY')" : "date_format(%s, '%d/%m/%Y')";
    auto fmt = [&](const char* col) {
      std::string s = day;
      return s.replace(s.find("%s"), 2, col);
    };
    auto r = db->Session().Execute("select itemid, " + fmt("reqdate") + ", " + fmt("plandate") +
                                       ", demandqty, finalqty, avlqty, actualqty from mrptable order by mrptableid",
                                   {});
    std::vector<std::string> rows;
    for (int i = 0; r && i < r->RowCount(); ++i) {
      std::string row;
      for (int c = 0; c < 7; ++c) {
        std::string v(r->Value(i, c));
        if (c == 0 || c > 2) v = FloatToStr(std::strtod(v.c_str(), nullptr));
        row += (c ? " " : "") + v;
      }
      rows.push_back(row);
    }
    return rows;
  }

  std::string bomXml = "<bom><mrp/></bom>";
  std::unique_ptr<TQnProvider> prov;
  int demands = 0;
};

using Rows = std::vector<std::string>;

// A 20 on 10/01: A (lead 2) needs B x2 (lead 3) and C x3 (lead 1). Stock A 5,
// B 10, C 0; C keeps 5 in safety and comes in lots of 25; 5 B arrive on
// 08/01, the day B is required.
TEST_P(MrpRun, TheWorkedPlan) {
  DemandRow(1, "2024-01-10", "20");
  Master(10, 1);
  Tree(10, {{1, "1", 2, 1}, {2, "2", 3, 2}, {3, "3", 1, 2}});
  Stock(1, "5");
  Stock(2, "10");
  ItemParams(3, "5", "25");
  Receipt(2, "2024-01-08", "5");
  log->ClearLog();
  Run();
  EXPECT_EQ(Plan(), (Rows{"1 10/01/2024 08/01/2024 20 15 5 20", "2 08/01/2024 05/01/2024 40 15 15 30",
                          "3 08/01/2024 07/01/2024 60 50 0 45"}));
  // Stock and item parameters once per item, receipts once per date of it.
  EXPECT_EQ(Sent("from stockvalue where"), 3);
  EXPECT_EQ(Sent("from itemmaster where"), 3);
  EXPECT_EQ(Sent("FROM SCHREC WHERE"), 3);

  // The next run replaces the plan.
  Exec("delete from demand");
  DemandRow(1, "2024-01-12", "1");
  Run();
  EXPECT_EQ(Plan(), (Rows{"1 12/01/2024 10/01/2024 1 0 5 1", "2 10/01/2024 07/01/2024 2 0 15 0",
                          "3 10/01/2024 09/01/2024 3 25 0 0"}));
}

// Single-node trees of three items, no stock:
// item 1: 10 and 10 on 10/01 (receipts 7 on 05/01 and 5 on 10/01), 4 on 15/01
//         (receipt 3 on 15/01): each receipt counted once, on its own date;
// item 2: lots of 25, 10 on 10/01 and 10 on 20/01: the first lot's surplus
//         covers the second requirement;
// item 3: safety stock 4, 6 on 10/01.
TEST_P(MrpRun, AnItemsRequirementsAreNettedInDateOrder) {
  for (int item : {1, 2, 3}) {
    Master(item, item);
    Tree(item, {{item, "1", 0, 1}});
  }
  DemandRow(1, "2024-01-10", "10");
  DemandRow(1, "2024-01-15", "4");
  DemandRow(1, "2024-01-10", "10");
  Receipt(1, "2024-01-05", "7");
  Receipt(1, "2024-01-10", "5");
  Receipt(1, "2024-01-15", "3");
  Receipt(1, "2024-02-01", "100");
  DemandRow(2, "2024-01-20", "10");
  DemandRow(2, "2024-01-10", "10");
  ItemParams(2, "0", "25");
  DemandRow(3, "2024-01-10", "6");
  ItemParams(3, "4", "0");
  log->ClearLog();
  Run();
  EXPECT_EQ(Plan(), (Rows{"1 10/01/2024 10/01/2024 10 0 12 10", "1 15/01/2024 15/01/2024 4 1 3 4",
                          "1 10/01/2024 10/01/2024 10 8 2 10", "2 20/01/2024 20/01/2024 10 0 15 10",
                          "2 10/01/2024 10/01/2024 10 25 0 10", "3 10/01/2024 10/01/2024 6 10 0 6"}));
  // Once per date of each item.
  EXPECT_EQ(Sent("FROM SCHREC WHERE"), 5);
}

// A (1) -> B x2 (2) -> D x3 (3), then A -> C x5 (2) -> E x7 (3): E is C's,
// dated from C's plan date, not from B's or D's.
TEST_P(MrpRun, ASecondBranchTakesItsOwnParent) {
  DemandRow(1, "2024-01-20", "1");
  Master(10, 1);
  Tree(10, {{1, "1", 1, 1}, {2, "2", 2, 2}, {4, "3", 1, 3}, {3, "5", 4, 2}, {5, "7", 1, 3}});
  Run();
  EXPECT_EQ(Plan(), (Rows{"1 20/01/2024 19/01/2024 1 1 0 1", "2 19/01/2024 17/01/2024 2 2 0 2",
                          "4 17/01/2024 16/01/2024 6 6 0 6", "3 19/01/2024 15/01/2024 5 5 0 5",
                          "5 15/01/2024 14/01/2024 35 35 0 35"}));
}

TEST_P(MrpRun, DemandWithoutABillOfMaterialsAddsNoRows) {
  DemandRow(1, "2024-01-10", "3");
  DemandRow(7, "2024-01-10", "9");  // no BOMMaster row
  DemandRow(1, "2024-02-10", "3");  // after the range
  Master(10, 1);
  Tree(10, {{1, "1", 0, 1}});
  Run();
  EXPECT_EQ(Plan(), (Rows{"1 10/01/2024 10/01/2024 3 3 0 3"}));

  // Where the demand names its bill of materials, BOMMaster is not asked;
  // a row naming none adds nothing.
  Exec("alter table demand add bomid bigint");
  Exec("update demand set bomid = 20 where itemid = 1");
  Master(20, 7);
  Tree(20, {{1, "1", 1, 1}, {6, "4", 0, 2}});
  log->ClearLog();
  Run();
  EXPECT_EQ(Plan(), (Rows{"1 10/01/2024 09/01/2024 3 3 0 3", "6 09/01/2024 09/01/2024 12 12 0 12"}));
  EXPECT_EQ(Sent("BOMMaster"), 0);
}

// A failed run raises and leaves the plan of the run before it; inside the
// caller's transaction the run neither commits nor rolls back on its own.
TEST_P(MrpRun, AFailedRunLeavesThePreviousPlan) {
  DemandRow(1, "2024-01-10", "2");
  Master(10, 1);
  Tree(10, {{1, "1", 0, 1}, {2, "1", 0, 2}});
  Run();
  const Rows before = Plan();
  ASSERT_EQ(before.size(), 2u);

  struct Case {
    const char* what;
    std::vector<TNode> tree;
    const char* doc;
    const char* error;
  } cases[] = {
      {"a second top item", {{1, "1", 0, 1}, {2, "1", 0, 2}, {3, "1", 0, 1}}, nullptr, "Improper bom tree"},
      {"a level jump", {{1, "1", 0, 1}, {2, "1", 0, 2}, {3, "1", 0, 4}}, nullptr, "Improper bom tree"},
      {"a jump after a shallower branch",
       {{1, "1", 0, 1}, {2, "1", 0, 2}, {3, "1", 0, 3}, {4, "1", 0, 2}, {5, "1", 0, 4}},
       nullptr,
       "Improper bom tree"},
      {"a tree without its top item", {{2, "1", 0, 2}, {3, "1", 0, 3}}, nullptr, "Improper bom tree"},
      {"no definition document", {{1, "1", 0, 1}}, "", "<mrp> tag is not found"},
      {"no mrp element", {{1, "1", 0, 1}}, "<bom><xbom/></bom>", "<mrp> tag is not found"},
      {"an item parameter of another name",
       {{1, "1", 0, 1}},
       "<bom><mrp><getstock>select sum(qty) from stockvalue where itemid = :i</getstock></mrp></bom>",
       "The MRP query \"getstock\" has the parameter \"i\", which the run does not fill"},
      {"a tree query of other parameters",
       {{1, "1", 0, 1}},
       "<bom><mrp><getbom>select * from bomtree where bomid = :bomid and mlevel &lt; :depth</getbom></mrp></bom>",
       "The MRP query \"getbom\" has the parameter \"depth\", which the run does not fill"},
      {"a receipts query of two parameters",
       {{1, "1", 0, 1}},
       "<bom><mrp><getschrec>select 0 from schrec where itemid = :i and recdate &lt;= :e</getschrec></mrp></bom>",
       "The MRP query \"getschrec\" takes three parameters: the item, the from date and the to date"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Exec("delete from bomtree");
    Tree(10, c.tree);
    bomXml = c.doc ? c.doc : "<bom><mrp/></bom>";
    EXPECT_EQ(RunError(), c.error);
    EXPECT_EQ(Plan(), before);
  }

  // A database error half way: the stock query fails after the explosion.
  Exec("delete from bomtree");
  Tree(10, {{1, "1", 0, 1}, {3, "1", 0, 2}});
  bomXml = "<bom><mrp><getstock>select nosuchcolumn from stockvalue where itemid = :itemid</getstock></mrp></bom>";
  EXPECT_NE(RunError(), "");
  EXPECT_EQ(Plan(), before);

  // The caller's transaction decides.
  bomXml = "<bom><mrp/></bom>";
  Exec("update demand set demandqty = 5");
  mgr.StartTransaction("stock");
  Run();
  EXPECT_TRUE(mgr.InTransaction());
  EXPECT_EQ(Plan(), before);
  mgr.RollBack("stock");
  EXPECT_EQ(Plan(), before);
}

// The document's templates: the item bound by the name itemid, the tree
// query given the connection number where it has a second parameter, the
// receipts by position.
TEST_P(MrpRun, TheDocumentsTemplatesAreBoundByName) {
  Exec("create table mytree (bomno bigint, connectno integer, itemid bigint, bomqty numeric(14,3), bomtreeid bigint, "
       "leadtime integer, mlevel integer, seq integer)");
  Exec("create table onhand (item bigint, qty numeric(14,3))");
  Exec("create table itemparams (item bigint, safe numeric(14,3), lot numeric(14,3))");
  Exec("create table receipts (item bigint, dated " + std::string(Pg() ? "timestamp" : "datetime") +
       ", qty numeric(14,3))");
  mgr.gf->SesCount = 7;
  Exec("insert into mytree values (10, 7, 1, 1, 1, 0, 1, 1), (10, 7, 2, 3, 2, 1, 2, 2), (10, 8, 9, 1, 3, 0, 2, 3)");
  Exec("insert into onhand values (1, 4), (2, 1)");
  Exec("insert into itemparams values (2, 2, 10)");
  Exec("insert into receipts values (2, '2024-01-09', 1)");
  DemandRow(1, "2024-01-10", "6");
  Master(10, 1);
  bomXml =
      "<bom><mrp>"
      "<getbom>select * from mytree where bomno = :bomid and connectno = :connectno order by seq</getbom>"
      "<getstock>select sum(qty) from onhand where item = :itemid</getstock>"
      "<getstockparams>select safe, lot from itemparams where item = :itemid</getstockparams>"
      "<getschrec>select coalesce(sum(qty), 0) from receipts where item = :x and dated &gt; :a and dated &lt;= :b"
      "</getschrec>"
      "</mrp></bom>";
  Run();
  // 1: 6 less 4 on hand; 2: the 2 planned of 1 x 3 = 6, less 1 on hand and
  // 1 received, plus 2 safety, in a lot of 10. Item 9 belongs to another
  // connection's tree.
  EXPECT_EQ(Plan(), (Rows{"1 10/01/2024 10/01/2024 6 2 4 6", "2 10/01/2024 09/01/2024 18 10 2 6"}));
}

INSTANTIATE_TEST_SUITE_P(Servers, MrpRun, ::testing::Values("postgre", "mysql"));

TEST(MrpLotRound, RoundsUpToWholeLots) {
  struct Case {
    double q, lot, expected;
  } cases[] = {{7, 5, 10}, {10, 5, 10}, {7, 0, 7}, {0, 25, 0}, {26, 25, 50}, {0.5, 25, 25}, {2.5, 0.5, 2.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.q) + " in lots of " + std::to_string(c.lot));
    EXPECT_DOUBLE_EQ(TMRPRun::LotRound(c.q, c.lot), c.expected);
  }
}

}  // namespace
}  // namespace stocktest
