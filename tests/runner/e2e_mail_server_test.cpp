// The bulk e-mail job "bulkemail" against a mail server that fails, on
// PostgreSQL and MariaDB: two rows in a row failed by the server stop the
// job, the rows not tried stay pending for the next run and the run fails;
// a refused recipient or message, a row's own failure or a mail that went
// out in between keeps the job going.
#include "platform/net/Curl.h"
#include "runner/uDoCoreAction.h"
#include "tests/runner/e2e_mail_fixture.h"

namespace e2e {
namespace {

class E2eMailServer : public MailTest {
 protected:
  // Rows m01 .. mNN of plain mails, each to its own address.
  void AddPlainRows(int count) {
    for (int i = 1; i <= count; ++i) {
      const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
      AddJob({"m" + n, "", "", "", "", "m" + n + "@shop.test", "", "Mail " + n, "", ""});
    }
  }
  static std::string Stopped(int left, const std::string& failure) {
    return "The mail server failed twice in a row; the job stopped with " + std::to_string(left) +
           " rows of zyv_mailjobs left pending: " + failure;
  }
};

// The connect limit of the program is not a setting; in the engine it can
// be lowered, so twenty rows to a server that accepts and never answers
// show what a run would do, after two limits instead of twenty.
TEST_P(E2eMailServer, ASilentServerStopsTheJobAfterTwoRows) {
  struct Restore {
    TNetLimits saved = NetLimits();
    ~Restore() { NetLimits() = saved; }
  } restore;
  NetLimits().ConnectSeconds = 1;
  NetLimits().StallSeconds = 1;
  peers::TPeer silent("bad_server.py", {"silent"});
  peers::TDeadline guard(silent, 60);
  SetApp("", std::to_string(silent.Port()), "127.0.0.1");
  AddPlainRows(20);
  m->gf->username = kUser;

  std::string error;
  {
    TDoCoreAction act(prov.get());
    try {
      act.BulkEmail();
    } catch (const std::exception& e) {
      error = e.what();
    }
  }
  const std::string failure =
      "Connecting to smtp://127.0.0.1:" + std::to_string(silent.Port()) + "/ took more than 1 second";
  EXPECT_EQ(error, Stopped(18, failure));
  Texts expected{"m01|2|" + failure, "m02|2|" + failure};
  for (int i = 3; i <= 20; ++i) expected.push_back("m" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "|0|");
  EXPECT_EQ(JobRows(), expected);
}

// Through the program: a server that takes each connection and drops it
// fails the first two rows, the run ends with exit code 1 and says in the
// error log how many rows it left and why; the next run, with the server
// back, sends every one of them once.
TEST_P(E2eMailServer, AFailingServerStopsTheRunAndTheNextRunSendsTheRest) {
  peers::TPeer down("bad_server.py", {"hangup"});
  SetApp("", std::to_string(down.Port()), "127.0.0.1");
  AddPlainRows(20);

  EXPECT_EQ(RunAction("bulkemail"), 1);
  const Texts rows = JobRows();
  ASSERT_EQ(rows.size(), 20u);
  const std::string kDropped = "Failure when receiving data from the peer";
  EXPECT_EQ(rows[0].rfind("m01|2|" + kDropped, 0), 0u) << rows[0];
  EXPECT_EQ(rows[1].rfind("m02|2|" + kDropped, 0), 0u) << rows[1];
  for (int i = 2; i < 20; ++i) EXPECT_EQ(rows[i].substr(3), "|0|") << rows[i];
  EXPECT_EQ(Rows("select count(*) from zyv_mailjobs where senton is not null"), Texts{"2"});
  EXPECT_TRUE(HasLine(ErrorLog(), "\\uMain\\DoScheduledAction - " + Stopped(18, rows[1].substr(6))))
      << ErrorLog();

  down.Stop();
  StartSink();
  ForgetRun();
  ASSERT_EQ(RunAction("bulkemail"), 0) << ErrorLog();
  EXPECT_EQ(Rows("select count(*) from zyv_mailjobs where status = 1"), Texts{"18"});
  EXPECT_EQ(Rows("select count(*) from zyv_mailjobs where status = 0"), Texts{"0"});
  Texts to;
  for (const auto& mail : Mails()) to.push_back(mail.Header("To"));
  std::sort(to.begin(), to.end());
  Texts expected;
  for (int i = 3; i <= 20; ++i) expected.push_back("m" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "@shop.test");
  EXPECT_EQ(to, expected);
}

// Dropped connections (the sink's 1st, 2nd, 4th, 6th and 8th) with, after
// each, a row that fails by itself, by a refused recipient or message, or
// goes out: no two server failures come in a row, every row is tried and
// the run ends well.
TEST_P(E2eMailServer, OnlyServerFailuresOneAfterAnotherStopTheJob) {
  StartSink("", 0, "", {"--hangup", "1,2,4,6,8"});
  const std::vector<TJob> jobs = {
      {"r01", "", "", "", "", "a@shop.test", "", "Dropped", "", ""},
      {"r02", "nosuch", "1", "", "", "b@shop.test", "", "No structure", "", ""},
      {"r03", "", "", "", "", "c@shop.test", "", "Dropped", "", ""},
      {"r04", "", "", "", "", "reject@shop.test", "", "Refused", "", ""},
      {"r05", "", "", "", "", "e@shop.test", "", "Dropped", "", ""},
      {"r06", "", "", "", "", "nodata@shop.test", "", "Refused data", "", ""},
      {"r07", "", "", "", "", "g@shop.test", "", "Dropped", "", ""},
      {"r08", "", "", "", "", "h@shop.test", "", "Sent", "", ""},
      {"r09", "", "", "", "", "i@shop.test", "", "Dropped", "", ""},
      {"r10", "", "", "", "", "j@shop.test", "", "Sent", "", ""},
  };
  for (const auto& j : jobs) AddJob(j);

  ASSERT_EQ(RunAction("bulkemail"), 0) << ErrorLog();
  Texts statuses;
  for (const std::string& row : JobRows()) statuses.push_back(row.substr(0, 5));
  EXPECT_EQ(statuses, (Texts{"r01|2", "r02|2", "r03|2", "r04|2", "r05|2", "r06|2", "r07|2", "r08|1", "r09|2",
                             "r10|1"}));
  EXPECT_EQ(Rows("select jobid, errormessage from zyv_mailjobs where jobid in ('r02', 'r04', 'r06') order by jobid"),
            (Texts{"r02|The structure \"nosuch\" could not be loaded", "r04|User unknown\r\n5.1.1",
                   "r06|Message refused\r\n5.6.0"}));
  const auto mails = Mails();
  ASSERT_EQ(mails.size(), 2u);
  EXPECT_TRUE(MailTo(mails, "h@shop.test"));
  EXPECT_TRUE(MailTo(mails, "j@shop.test"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, E2eMailServer, ::testing::Values("postgre", "mysql"),
                         [](const auto& info) { return info.param == "postgre" ? "Pg" : "MariaDb"; });

}  // namespace
}  // namespace e2e
