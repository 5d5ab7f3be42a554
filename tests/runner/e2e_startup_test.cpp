// The program's start and end as a scheduler sees them: one run at a time,
// the trace switch, failures before the action, the names of the built-in
// jobs, and the exit code.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "tests/runner/e2e_fixture.h"

namespace e2e {
namespace {

class E2eStartup : public RunnerTest {
 protected:
  void SetUp() override {
    OpenProject();
    if (HasFatalFailure()) return;
    StoreAction("noop", ActionXml("noop").Do("ran"));
  }
  std::set<std::string> FolderEntries() const {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(Dir()))
      out.insert(e.path().filename());
    return out;
  }
  // Waits until the table holds the mark (a run has reached that step).
  bool WaitForMark(const std::string& mark) {
    for (int i = 0; i < 3000; ++i) {
      for (const auto& m : Marks())
        if (m == mark) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

// The lock is a flock on the file "VYK" in the temporary folder; while any
// process holds it, a run ends at once with exit code 0 and touches nothing.
TEST_F(E2eStartup, ASecondInstanceEndsAtOnceAndWritesNothing) {
  const std::string lockFile = LockDir() + "/VYK";
  const int fd = ::open(lockFile.c_str(), O_RDONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  ::unlink((Dir() / "dovori.xml").c_str());  // a run would make it again
  const auto before = FolderEntries();

  EXPECT_EQ(RunAction("noop"), 0);
  EXPECT_EQ(FolderEntries(), before);
  EXPECT_TRUE(Marks().empty());

  ::close(fd);
  db->WriteProjectFiles(StartPath(), kProject, "e2ekey");
  EXPECT_EQ(RunAction("noop"), 0);
  EXPECT_EQ(Marks(), std::vector<std::string>{"ran"});
}

// A run holds the lock for its whole life, and the kernel drops it when the
// run dies, however it dies. The run waits in the middle of its action for a
// row that the test keeps locked, so it is certainly still running while the
// second one starts.
TEST_F(E2eStartup, ARunHoldsTheLockUntilItEndsEvenByAKill) {
  StoreAction(
      "slow",
      ActionXml("slow")
          .Do("started")
          .Task(
              {"firesql({u},{update sampleorders set status = 'open' where orderno = 'SO-1001'})"})
          .Do("finished"));
  TSqlConnection& session = db->Session();
  auto holdTheRow = [&] {
    session.StartTransaction();
    Exec("update sampleorders set status = 'open' where orderno = 'SO-1001'");
  };

  holdTheRow();
  const pid_t first = Start({kProject, kUser, "slow", "false"});
  ASSERT_TRUE(WaitForMark("started"));
  EXPECT_EQ(RunAction("noop"), 0);
  EXPECT_EQ(Marks(), std::vector<std::string>{"started"});  // the second run did nothing
  session.Commit();
  EXPECT_EQ(Wait(first), 0);
  EXPECT_EQ(Marks(), (std::vector<std::string>{"finished", "started"}));

  Exec("delete from marks");
  holdTheRow();
  const pid_t killed = Start({kProject, kUser, "slow", "false"});
  ASSERT_TRUE(WaitForMark("started"));
  ::kill(killed, SIGKILL);
  EXPECT_EQ(Wait(killed), 128 + SIGKILL);
  EXPECT_EQ(RunAction("noop"), 0);
  session.Commit();
  EXPECT_EQ(Marks(), (std::vector<std::string>{"ran", "started"}));
}

// Parameter 4 decides when it is not blank ("true" in any case, trimmed,
// turns tracing on; anything else off); otherwise the element "trace" of
// "qnprops.xml" does. A missing, empty or unreadable file is "<root/>".
TEST_F(E2eStartup, TheTraceSwitchOfTheCommandLineGoesBeforeTheLocalSetting) {
  const char* kOn = "<root><trace>true</trace></root>";
  const struct {
    const char* name;
    const char* localProps;         // nullptr: no file
    std::vector<std::string> tail;  // arguments after the action name
    bool traced;
  } cases[] = {
      {"file on, no parameter", kOn, {}, true},
      {"file on, parameter no", kOn, {"no"}, false},
      {"file on, blank parameter", kOn, {"  "}, true},
      {"file on in capitals", "<settings><trace>TRUE</trace></settings>", {}, true},
      {"file off, parameter TRUE with a blank",
       "<root><trace>false</trace></root>",
       {"TRUE "},
       true},
      {"empty file, no parameter", "", {}, false},
      {"empty file, parameter true", "", {"true"}, true},
      {"no file, no parameter", nullptr, {}, false},
      {"no file, parameter true", nullptr, {"true"}, true},
      {"unreadable file, parameter true", "<root><trace>true", {"true"}, true},
      {"unreadable file, no parameter", "<root><trace>true", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetRun();
    std::filesystem::remove(Dir() / "qnprops.xml");
    if (c.localProps) WriteFile("qnprops.xml", c.localProps);
    std::vector<std::string> args{kProject, kUser, "noop"};
    args.insert(args.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(Run(args), 0) << ErrorLog();
    EXPECT_EQ(HasLine(Trace(), "Action Name :noop"), c.traced);
    if (c.traced) {
      EXPECT_TRUE(HasLine(Trace(), "# 1#Closing connection")) << Trace();
    }
  }
}

// A failure before the action, and one of the action itself, ends the run
// with exit code 1 and always reaches the error log (its folder made when
// missing); with tracing on it is traced as well.
TEST_F(E2eStartup, FailuresEndTheRunWithExitCodeOneAndReachTheErrorLog) {
  const struct {
    const char* name;
    std::vector<std::string> args;  // before the trace switch
    std::string logLine;            // "" for a driver message
    std::string traceLine;
    bool connects;
  } cases[] = {
      {"empty action name",
       {kProject, kUser, ""},
       "\\uMain\\FormShow - Action name is empty",
       "Qundor sceduled action failed due to - Action name is empty",
       false},
      {"empty project name",
       {"", kUser, "noop"},
       "\\uMain\\FormShow - Project name is empty",
       "Qundor sceduled action failed due to - Project name is empty",
       false},
      {"blank action name is a name",
       {kProject, kUser, " "},
       "\\uMain\\DoScheduledAction - The action \" \" is not defined in qnscheduler",
       "",
       true},
      {"action without a definition",
       {kProject, kUser, "nosuchaction"},
       "\\uMain\\DoScheduledAction - The action \"nosuchaction\" is not defined in qnscheduler",
       "",
       true},
      {"project not in the connections file", {"nosuchproject", kUser, "noop"}, "", "", false},
  };
  for (const auto& c : cases) {
    for (const char* trace : {"true", "false"}) {
      SCOPED_TRACE(std::string(c.name) + ", trace " + trace);
      ForgetRun();
      auto args = c.args;
      args.push_back(trace);
      EXPECT_EQ(Run(args), 1);
      const std::string log = ErrorLog();
      if (!c.logLine.empty()) {
        EXPECT_TRUE(HasLine(log, c.logLine)) << log;
      } else {
        EXPECT_TRUE(HasLineStartingWith(log, "\\uMain\\FormShow - ")) << log;
      }
      if (std::string(trace) == "false") {
        EXPECT_EQ(Trace(), "");
        continue;
      }
      if (!c.traceLine.empty()) {
        EXPECT_TRUE(HasLine(Trace(), c.traceLine)) << Trace();
      }
      EXPECT_EQ(HasLine(Trace(), "Connection Successful"), c.connects) << Trace();
    }
  }
  EXPECT_TRUE(Marks().empty());
}

// Without the application properties "app" the start-up fails while loading
// the variables: no action is fetched or run.
TEST_F(E2eStartup, MissingApplicationPropertiesStopTheStartUp) {
  Exec("delete from qnprops");
  EXPECT_EQ(RunAction("noop"), 1);
  EXPECT_TRUE(HasLineStartingWith(Trace(), "Qundor sceduled action failed due to - ")) << Trace();
  EXPECT_FALSE(HasLine(Trace(), "Calling action in Scheduler")) << Trace();
  EXPECT_TRUE(HasLineStartingWith(ErrorLog(), "\\uMain\\FormShow - ")) << ErrorLog();
  EXPECT_TRUE(Marks().empty());
}

// The built-in jobs go by the action's name, lower-cased (the bulk printing
// job by its first nine characters). A job whose engine is not built yet
// fails with its own message, as a failure of the action; the jobs that are
// built run over their empty job tables and end well, writing nothing.
TEST_F(E2eStartup, BuiltInJobNamesReachTheirJobs) {
  const struct {
    const char* action;
    const char* job;    // the message of a job not built yet
    const char* begun;  // the first trace line of a built job that traces one
  } cases[] = {
      {"actonoverdue", nullptr, "ActOnOverDue begins"},
      {"BULKAPPROVE", nullptr, "BulkApprove begins"},
      {"htmlreport", nullptr, nullptr},
      {"repostgenmap", nullptr, "RepostGenmap begins"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    ForgetRun();
    if (c.job) {
      EXPECT_EQ(RunAction(c.action), 1);
      EXPECT_TRUE(HasLine(ErrorLog(), std::string("\\uMain\\DoScheduledAction - ") + c.job +
                                          " is not available in this version of the runner"))
          << ErrorLog();
    } else {
      EXPECT_EQ(RunAction(c.action), 0) << ErrorLog();
      if (c.begun) {
        EXPECT_TRUE(HasLine(Trace(), c.begun)) << Trace();
      }
      EXPECT_EQ(ErrorLog(), "");
      for (const auto& e : std::filesystem::directory_iterator(Dir()))
        EXPECT_NE(e.path().extension(), ".html") << e.path();
    }
  }
}

}  // namespace
}  // namespace e2e
