// Planning and bill-of-materials functions in a scheduled action, through
// the built program on both servers. A run has no bill-of-materials
// document, so the MRP run and the tree build fail where a user sees it, in
// the error log, and leave the tables as they were; the dated copy of a
// tree needs no document and fills the work table under the run's
// connection number.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/runner/e2e_fixture.h"
#include "tests/stock/bom_fixture.h"

namespace e2e {
namespace {

using Texts = std::vector<std::string>;

// Runs planning and tree functions inside scheduled actions, once for each server kind, and
// compares the tables, the marks and the error log afterwards. SetUp opens the project for the
// parameter and creates the tree tables; a test then adds its rows, stores an action and runs it.
// The last step of a script's task is a mark, so Marks() shows that the action went on even where
// the function failed. A function that fails still leaves the exit code at 0, so the tests read
// the log and the tables to learn what it did.
class E2eBom : public RunnerTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    OpenProject(GetParam());
    // A fatal failure inside OpenProject returns only from OpenProject, so it has to be asked for
    // here before SQL is sent.
    if (HasFatalFailure()) return;
    for (const std::string& sql : bomtest::TreeTables(GetParam())) Exec(sql);
  }
  // Adds one dated line of a tree. Calls that differ only in qty and date make versions of the
  // same line. The quantity goes into the statement unquoted, so qty must be a numeric literal.
  void Version(int bom, int orderno, int parent, int child, int level, const std::string& qty,
               const std::string& date) {
    Exec("insert into bomtree (bomid, orderno, parentid, childid, levelno, parentqty, childqty, effectivedate) "
         "values (" + std::to_string(bom) + ", " + std::to_string(orderno) + ", " + std::to_string(parent) + ", " +
         std::to_string(child) + ", " + std::to_string(level) + ", 1, " + qty + ", '" + date + "')");
  }
  // The action: the script, then the mark "after".
  int RunScript(const std::string& line) {
    StoreAction("bom", ActionXml("bom").Task({line}).Do("after"));
    return RunAction("bom");
  }
  // Keeps the order of the log, so comparing the result with a list also checks the count and the
  // order of the lines.
  Texts LogLinesWith(const std::string& part) const {
    Texts out;
    for (const auto& l : Lines(ErrorLog()))
      if (l.find(part) != std::string::npos) out.push_back(l);
    return out;
  }
};

TEST_P(E2eBom, DoMrpWithoutTheDocumentIsLoggedAndLeavesTheLastResult) {
  Exec("create table mrptable (mrptableid integer, itemid bigint, bomqty numeric(12,3), finalqty numeric(14,3), "
       "bomtreeid bigint, reqdate date, plandate date, demandqty numeric(14,3), mlevel integer, avlqty "
       "numeric(14,3), actualqty numeric(14,3))");
  Exec("insert into mrptable (mrptableid, itemid, demandqty) values (1, 5, 20)");
  Exec("create table demand (itemid bigint, demanddate date, demandqty numeric(14,3))");
  // The demand lies inside the January range given to domrp, so a missing plan cannot be put down
  // to a lack of demand.
  Exec("insert into demand values (5, '2024-01-10', 20)");

  ASSERT_EQ(RunScript("domrp({01/01/2024},{31/01/2024})"), 0) << ErrorLog();

  EXPECT_EQ(Marks(), Texts{"after"});
  EXPECT_TRUE(HasLineEndingWith(ErrorLog(), "\\uParse\\DoMRP - <mrp> tag is not found")) << ErrorLog();
  EXPECT_EQ(Rows("select mrptableid, itemid, demandqty from mrptable"), Texts{"1|5|20.000"});
}

TEST_P(E2eBom, ExplodeBomWithoutTheDocumentKeepsEveryRequestAndTree) {
  Exec("insert into createbom values (100, 'new'), (200, 'revise')");
  Version(100, 1, 100, 101, 1, "2", "2024-01-01");

  ASSERT_EQ(RunScript("explodebom()"), 0) << ErrorLog();

  EXPECT_EQ(Marks(), Texts{"after"});
  // The whole list is compared: one more line from this function, or the two in the other order,
  // would fail.
  EXPECT_EQ(LogLinesWith("\\uBOM\\ExplodeBOM - "),
            (Texts{"\\uBOM\\ExplodeBOM - Unable to find the xbom node in XML",
                   "\\uBOM\\ExplodeBOM - xbom tag is not found in xml doc"}));
  EXPECT_EQ(Rows("select itemid, bomaction from createbom order by itemid"), (Texts{"100|new", "200|revise"}));
  EXPECT_EQ(Rows("select bomid, orderno, parentid, childid, levelno, childqty from bomtree"),
            Texts{"100|1|100|101|1|2.000"});
}

TEST_P(E2eBom, PrepareBomFillsTheWorkTableUnderTheRunsConnection) {
  // Three versions of one line. For 15/01/2024 the one of 10 January counts, with quantity 3: that
  // of 1 January is superseded and that of 20 January is not yet in force.
  Version(100, 1, 100, 101, 1, "1", "2024-01-01");
  Version(100, 1, 100, 101, 1, "3", "2024-01-10");
  Version(100, 1, 100, 101, 1, "9", "2024-01-20");
  Version(100, 2, 101, 102, 2, "1", "2024-01-01");
  Version(200, 1, 200, 201, 1, "4", "2024-01-01");
  Exec("create table bomsel (bomid bigint)");
  Exec("insert into bomsel values (100), (200)");
  ActionXml action("bom");
  action.Task({"preparebom({bomwork},{100},{15/01/2024})"}).Do("one");
  // The second preparation of 100 replaces the first.
  action.Task({"preparebom({bomwork},{select bomid from bomsel},{15/01/2024})"}).Do("two");
  StoreAction("bom", action);

  ASSERT_EQ(RunAction("bom"), 0) << ErrorLog();

  EXPECT_EQ(Marks(), (Texts{"one", "two"}));
  EXPECT_EQ(ErrorLog(), "");
  const Texts connections = Rows("select distinct connectno from bomwork");
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_NE(connections[0], "0");
  EXPECT_TRUE(HasLine(Trace(), "c - " + connections[0])) << connections[0];
  EXPECT_EQ(Rows("select bomid, orderno, parentid, childid, levelno, childqty from bomwork order by bomid, orderno"),
            (Texts{"100|1|100|100|1|1.000", "100|2|100|101|2|3.000", "100|3|101|102|3|1.000",
                   "200|1|200|200|1|1.000", "200|2|200|201|2|4.000"}));
}

TEST_P(E2eBom, ATableNameThatFailsTheCheckIsLoggedByTheParser) {
  ASSERT_EQ(RunScript("preparebom({bomwork where 1=1},{100},{15/01/2024})"), 0) << ErrorLog();

  EXPECT_EQ(Marks(), Texts{"after"});
  EXPECT_TRUE(HasLineEndingWith(
      ErrorLog(), "\\uGelmarEval\\CallFunction - Invalid bill-of-materials table \"bomwork where 1=1\""))
      << ErrorLog();
  // The refused name begins with a real table, which must still be empty.
  EXPECT_EQ(Rows("select count(*) from bomwork"), Texts{"0"});
}

INSTANTIATE_TEST_SUITE_P(Servers, E2eBom, ::testing::Values("postgre", "mysql"));

}  // namespace
}  // namespace e2e
