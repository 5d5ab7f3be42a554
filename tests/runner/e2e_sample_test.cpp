// The sample project (scripts/sample) run by the program as a scheduler runs
// it, on PostgreSQL and on MariaDB: the same data gives the same rows.
#include <gtest/gtest.h>

#include "tests/runner/e2e_fixture.h"

namespace e2e {
namespace {

class E2eSample : public RunnerTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    OpenProject(GetParam());
    if (HasFatalFailure()) return;
    StoreDefinition("qnscheduler", "ordercheck", SourceFile("scripts/sample/ordercheck.xml"));
    StoreDefinition("qnscheduler", "creditcheck", SourceFile("scripts/sample/creditcheck.xml"));
  }
  void ResetSample() {
    for (const auto& s : qntest::ScriptStatements(SourceFile("scripts/sample/tables.sql"))) Exec(s);
  }
  std::vector<std::string> Log() {
    return Rows(
        "select actname, branch, detail, figure from samplelog order by actname, branch, figure");
  }
};

// Each data set leads "ordercheck" into another branch of its if-chain; the
// summary after the chain's end runs every time. The threshold of "large"
// comes from the application variable computed from expression lines, the
// company name from one given as an attribute.
TEST_P(E2eSample, OrderCheckTakesTheBranchTheDataCallsFor) {
  struct Case {
    const char* name;
    const char* change;
    std::vector<std::string> rows;
  } cases[] = {
      {"large orders",
       "",
       {"ordercheck|large|open orders of at least 2000|3.00",
        "ordercheck|summary|Sample Traders|4.00"}},
      {"nothing open",
       "update sampleorders set status = 'closed'",
       {"ordercheck|none|no open orders|0.00", "ordercheck|summary|Sample Traders|0.00"}},
      {"small orders only",
       "update sampleorders set amount = 100",
       {"ordercheck|small|only small open orders|4.00", "ordercheck|summary|Sample Traders|4.00"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetSample();
    if (*c.change) Exec(c.change);
    ForgetRun();
    EXPECT_EQ(RunAction("ordercheck", "false"), 0);
    EXPECT_EQ(Log(), c.rows);
    EXPECT_EQ(ErrorLog(), "");
  }
}

// "creditcheck": an if with an and-condition puts the customer on hold; its
// task ends with an "@error*" result, which is logged and the action goes on
// to the or-chain; the orders are updated through the SQL functions.
TEST_P(E2eSample, CreditCheckHoldsTheCustomerAndGoesOnAfterTheReportedError) {
  ResetSample();
  EXPECT_EQ(RunAction("creditcheck"), 0);
  EXPECT_EQ(Log(), (std::vector<std::string>{"creditcheck|hold|C001|6200.00",
                                             "creditcheck|review|C001|2.00"}));
  EXPECT_EQ(Rows("select orderno, status from sampleorders order by orderno"),
            (std::vector<std::string>{"SO-1001|hold", "SO-1002|hold", "SO-1003|open",
                                      "SO-1004|open", "SO-1005|closed"}));
  EXPECT_TRUE(HasLine(ErrorLog(),
                      "\\uDoCoreAction\\ExecTask - @error*Customer C001 is over the credit limit"))
      << ErrorLog();
  EXPECT_TRUE(HasLine(Trace(), "Action Execution over - creditcheck")) << Trace();

  // Run again: the customer has nothing open any more, so only the or-chain's
  // first condition leads to the review.
  EXPECT_EQ(RunAction("creditcheck"), 0);
  EXPECT_EQ(Log(), (std::vector<std::string>{
                       "creditcheck|hold|C001|6200.00", "creditcheck|review|C001|0.00",
                       "creditcheck|review|C001|2.00", "creditcheck|within|C001|0.00"}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, E2eSample, ::testing::Values("postgre", "mysql"),
                         [](const auto& info) {
                           return info.param == "postgre" ? "PostgreSQL" : "MariaDB";
                         });

}  // namespace
}  // namespace e2e
