// What a whole run of the sample action asks of the database server, counted
// on the wire by a pass-through peer between qnrunner and the real server,
// on PostgreSQL and on MariaDB.
#include <gtest/gtest.h>

#include "platform/rtl/StrUtils.h"
#include "tests/runner/e2e_fixture.h"
#include "tests/runner/peers/peers.h"

namespace e2e {
namespace {

class E2eStatements : public RunnerTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    OpenProject(GetParam());
    if (HasFatalFailure()) return;
    StoreDefinition("qnscheduler", "ordercheck", SourceFile("scripts/sample/ordercheck.xml"));
    const std::string events = (Dir() / "sql-events.txt").string();
    const auto& server = db->Server();
    counter_ = std::make_unique<peers::TPeer>(
        "sql_counter.py", std::vector<std::string>{GetParam(), server.host, server.port, events});
    // The project's connection goes through the peer.
    WriteStringToFile(StartPath() + "dovori.xml",
                      dbmtest::DovoriXml(kProject, db->DbUser(), GetParam(),
                                         server.host + ":" + std::to_string(counter_->Port()), "dbx"));
  }
  void TearDown() override { counter_.reset(); }

  // The lines of the events file that start with head.
  std::vector<std::string> Events(const std::string& head) {
    std::vector<std::string> out;
    for (const auto& l : Lines(ReadFile("sql-events.txt")))
      if (StartsStr(head, l)) out.push_back(l);
    return out;
  }
  // Statements the server ran: those sent as text and the prepared or
  // parsed ones executed.
  size_t Statements() { return Events("QUERY ").size() + Events("EXECUTE").size(); }

  std::unique_ptr<peers::TPeer> counter_;
};

// One run of "ordercheck": the start-up reads the application row once and
// takes its connection number with the server time in one statement that
// creates the number's row as well (on MariaDB it brings the table-name
// setting too); the action's user rights and its own four statements
// follow. Every statement the server ran counts, the session's own
// settings included.
TEST_P(E2eStatements, ASampleRunSendsFewStatements) {
  const size_t limit = 9;
  ForgetRun();
  ASSERT_EQ(RunAction("ordercheck", "false"), 0) << ErrorLog();
  EXPECT_EQ(ErrorLog(), "");
  EXPECT_EQ(Rows("select count(*) from samplelog where branch = 'summary'"),
            std::vector<std::string>{"1"});
  // The first number of the project, its row made with running number 0.
  EXPECT_EQ(Rows("select connectno, lastnumber from connectinfo"), std::vector<std::string>{"1|0"});
  EXPECT_EQ(Events("CONNECT").size(), 1u);
  size_t appReads = 0;
  // A statement's text, not the runs of it that the peer writes with it.
  for (const auto& l : Lines(ReadFile("sql-events.txt")))
    if (!StartsStr("EXECUTE", l) && LowerCase(l).find("qnprops") != std::string::npos) ++appReads;
  EXPECT_EQ(appReads, 1u) << ReadFile("sql-events.txt");
  EXPECT_LE(Statements(), limit) << ReadFile("sql-events.txt");
}

INSTANTIATE_TEST_SUITE_P(Kinds, E2eStatements, ::testing::Values("postgre", "mysql"),
                         [](const auto& info) {
                           return info.param == "postgre" ? "PostgreSQL" : "MariaDB";
                         });

}  // namespace
}  // namespace e2e
