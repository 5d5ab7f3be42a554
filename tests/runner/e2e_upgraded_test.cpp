// The sample project on a database made by the built qnupgrade in place of
// the schema scripts: the sample's actions write the same rows as on the
// scripts' database, on PostgreSQL and on MariaDB.
#include <gtest/gtest.h>

#include "tests/runner/e2e_fixture.h"

namespace e2e {
namespace {

class E2eUpgraded : public RunnerTest, public ::testing::WithParamInterface<std::string> {
 protected:
  // The rows the two sample actions leave, run twice, on a project made so.
  std::vector<std::string> SampleRows(bool upgraded) {
    OpenProject(GetParam(), upgraded);
    if (HasFatalFailure()) return {};
    StoreDefinition("qnscheduler", "ordercheck", SourceFile("scripts/sample/ordercheck.xml"));
    StoreDefinition("qnscheduler", "creditcheck", SourceFile("scripts/sample/creditcheck.xml"));
    std::vector<std::string> out;
    for (int run = 0; run < 2; ++run)
      for (const char* action : {"ordercheck", "creditcheck"}) {
        EXPECT_EQ(RunAction(action), 0) << action << "\n" << ErrorLog();
        out.push_back(action);
      }
    for (const auto& r : Rows("select actname, branch, detail, figure from samplelog order by actname, branch, "
                              "detail, figure"))
      out.push_back(r);
    for (const auto& r : Rows("select orderno, status from sampleorders order by orderno")) out.push_back(r);
    return out;
  }
};

TEST_P(E2eUpgraded, TheSampleActionsWriteTheRowsTheyWriteOnTheScriptsDatabase) {
  const auto scripted = SampleRows(false);
  ForgetRun();
  const auto upgraded = SampleRows(true);
  EXPECT_GT(scripted.size(), 4u);
  EXPECT_EQ(upgraded, scripted);
}

INSTANTIATE_TEST_SUITE_P(Kinds, E2eUpgraded, ::testing::Values("postgre", "mysql"),
                         [](const auto& info) {
                           return info.param == "postgre" ? "PostgreSQL" : "MariaDB";
                         });

}  // namespace
}  // namespace e2e
