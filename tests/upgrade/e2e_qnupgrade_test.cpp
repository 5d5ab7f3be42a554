// The built qnupgrade as a process, started in a start folder of its own
// against an empty project database on both servers: the whole upgrade,
// a failing step that stops it, and a run that finds the machine's lock
// held and touches nothing.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>

#include "platform/os/SingleInstance.h"
#include "platform/rtl/FileUtils.h"
#include "tests/runner/peers/peers.h"
#include "tests/upgrade/upgrade_catalogue.h"
#include "tests/upgrade/upgrade_fixture.h"

extern char** environ;

namespace {

using dbmtest::ProjectDb;

class QnUpgradeProcess : public qntest::TempStartFolder,
                         public ::testing::WithParamInterface<const char*> {
 protected:
  static constexpr const char* kProject = "shop";

  void SetUp() override {
    db = std::make_unique<ProjectDb>(GetParam(), false);
    if (!db->Present()) GTEST_SKIP() << GetParam() << " server not available";
    db->WriteProjectFiles(StartPath(), kProject, "qwerty");
    lockDir = (Dir() / "locks").string();
    std::filesystem::create_directories(lockDir);
  }
  void TearDown() override { db.reset(); }

  // Runs qnupgrade with these arguments; its exit code.
  int Run(const std::vector<std::string>& args) {
    const std::string path = QNUPGRADE_PATH;
    std::vector<std::string> argText{path};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "TMPDIR=", 7) != 0) envText.emplace_back(*e);
    envText.push_back("TMPDIR=" + lockDir);
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), envp.data());
    EXPECT_EQ(rc, 0) << std::strerror(rc);
    if (rc != 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "qnupgrade did not end within the time limit";
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::vector<std::string> Tables() {
    std::vector<std::string> out;
    auto r = db->Session().Execute(
        std::string("select table_name from information_schema.tables where table_schema = ") +
            (db->Pg() ? "current_schema()" : "database()") + " order by 1",
        {});
    for (int i = 0; r && i < r->RowCount(); ++i) out.emplace_back(r->Value(i, 0));
    return out;
  }
  std::string ErrorLog() const { return ReadFile("Errorslog/vykerrorlog.txt"); }

  std::unique_ptr<ProjectDb> db;
  std::string lockDir;
};

// The whole version table: the catalogue is the schema scripts', both ways,
// the rows those of the golden dump (the run's times masked); a second run
// changes nothing.
TEST_P(QnUpgradeProcess, AnEmptyProjectIsUpgradedWholeAndASecondRunChangesNothing) {
  ASSERT_EQ(Run({kProject, "admin", "true"}), 0) << ErrorLog();
  EXPECT_NE(ReadFile("tracemsg.txt").find("Project Version No     = 0"), std::string::npos)
      << "the trace switch was not honoured";
  EXPECT_EQ(ErrorLog(), "");
  const std::string upgraded = upgradetest::Catalogue(*db);
  const std::string rows = upgradetest::Digest(*db);
  {
    ProjectDb scripted(GetParam(), true);
    const std::string fromScripts = upgradetest::Catalogue(scripted);
    EXPECT_EQ(upgradetest::LinesMissing(upgraded, fromScripts), std::vector<std::string>{});
    EXPECT_EQ(upgradetest::LinesMissing(fromScripts, upgraded), std::vector<std::string>{});
  }
  EXPECT_EQ(upgradetest::TimesMasked(rows),
            ReadFileToString((qntest::SourceTree() / "tests/upgrade" / (std::string("golden_fresh_") + GetParam() + ".txt"))
                             .string()));
  EXPECT_EQ(db->Value("select verno from qnversion"), "9.0.0.0");

  ASSERT_EQ(Run({kProject, "admin"}), 0) << ErrorLog();
  EXPECT_EQ(upgradetest::Catalogue(*db), upgraded);
  EXPECT_EQ(upgradetest::Digest(*db), rows);
}

// What the server runs for a whole upgrade of an empty project, counted on
// the wire by a pass-through peer (statements sent as text and the parsed
// ones executed, the session's own settings included): the transactions
// of the run, which roll back whole at a failure, take no savepoint per
// statement. A second run that finds nothing due reads the version alone.
TEST_P(QnUpgradeProcess, AFreshUpgradeAndARunWithNothingDueSendFewStatements) {
  const std::string events = (Dir() / "sql-events.txt").string();
  const auto& server = db->Server();
  peers::TPeer counter("sql_counter.py", {GetParam(), server.host, server.port, events});
  WriteStringToFile(StartPath() + "dovori.xml",
                    dbmtest::DovoriXml(kProject, db->DbUser(), GetParam(),
                                       server.host + ":" + std::to_string(counter.Port()), "dbx"));
  auto statements = [&] {
    size_t n = 0;
    std::istringstream in(ReadFileToString(events));
    for (std::string l; std::getline(in, l);)
      n += StartsStr("QUERY ", l) || l == "EXECUTE" || StartsStr("EXECUTE ", l);
    return n;
  };
  ASSERT_EQ(Run({kProject, "admin"}), 0) << ErrorLog();
  EXPECT_EQ(db->Value("select verno from qnversion"), "9.0.0.0");
  const std::string sent = ReadFileToString(events);
  EXPECT_EQ(sent.find("SAVEPOINT"), std::string::npos);
  EXPECT_LE(statements(), 300u) << sent;
  WriteStringToFile(events, "");
  ASSERT_EQ(Run({kProject, "admin"}), 0) << ErrorLog();
  EXPECT_LE(statements(), 10u) << ReadFileToString(events);
}

// Numbering rows the unique key refuses, made before the run, stop it at
// their step; with the duplicate gone the next run completes.
TEST_P(QnUpgradeProcess, AFailingStepStopsTheRunUntilItsCauseIsGone) {
  auto& s = db->Session();
  s.Execute("create table sequence (transtype varchar(20) not null, fieldname varchar(30) not null, "
            "prefix varchar(30) not null default '', prefixfield varchar(30), lastno bigint)",
            {});
  s.Execute("insert into sequence values ('so', 'docno', 'A', 'x', 1)", {});
  s.Execute("insert into sequence values ('so', 'docno', 'A', 'x', 2)", {});
  EXPECT_EQ(Run({kProject, "admin"}), 1);
  EXPECT_NE(ErrorLog().find("\\uUpdateMgr\\execUpdate - createusersequencetable : "), std::string::npos)
      << ErrorLog();
  EXPECT_EQ(db->Value("select count(*) from qnversion"), "0");
  // The definition tables come in a later row.
  const auto tables = Tables();
  EXPECT_EQ(std::find(tables.begin(), tables.end(), "zyvflds"), tables.end());

  s.Execute("delete from sequence where lastno = 2", {});
  EXPECT_EQ(Run({kProject, "admin"}), 0) << ErrorLog();
  EXPECT_EQ(db->Value("select verno from qnversion"), "9.0.0.0");
}

// A project of before the access table: its roles table goes and the
// administrator is moved into the group that sees everything, which the
// error log says once.
TEST_P(QnUpgradeProcess, TheOldRolesTableGoesAndTheMovedAdministratorIsLoggedOnce) {
  auto& s = db->Session();
  s.Execute("create table qnroles (rolename varchar(50) not null primary key, roledesc varchar(100))", {});
  s.Execute("create table qnusers (username varchar(30), password varchar(50), usergroup varchar(30), "
            "build char(1), groupno numeric(3))",
            {});
  s.Execute("insert into qnusers (username, usergroup, groupno) values ('admin', 'clerk', 4), "
            "('ann', 'clerk', 4)",
            {});
  ASSERT_EQ(Run({kProject, "admin"}), 0) << ErrorLog();
  const std::string log = ErrorLog();
  const std::string line = "qnroles was dropped: the user admin was put into the group default";
  const size_t at = log.find(line);
  EXPECT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find(line, at + 1), std::string::npos) << log;
  EXPECT_EQ(db->Value("select concat(usergroup, ' ', groupno) from qnusers where username = 'admin'"), "default 1");
  EXPECT_EQ(db->Value("select concat(usergroup, ' ', groupno) from qnusers where username = 'ann'"), "clerk 4");
  const auto tables = Tables();
  EXPECT_EQ(std::find(tables.begin(), tables.end(), "qnroles"), tables.end());
}

// A recorded version that is not one stops the run before anything is
// touched, naming the text as it stands.
TEST_P(QnUpgradeProcess, ARecordedVersionThatIsNoneIsNamed) {
  auto& s = db->Session();
  s.Execute("create table qnversion (verno varchar(20), upgradedon varchar(25))", {});
  s.Execute("insert into qnversion values ('8.a', 'x')", {});
  EXPECT_EQ(Run({kProject, "admin"}), 1);
  EXPECT_NE(ErrorLog().find("The version \"8.a\" recorded in qnversion is not a version number"),
            std::string::npos)
      << ErrorLog();
  EXPECT_EQ(Tables(), std::vector<std::string>{"qnversion"});
  EXPECT_EQ(db->Value("select verno from qnversion"), "8.a");
}

// A copy of the definitions left by an earlier conversion is replaced by
// this run's, empty as the project's definitions are.
TEST_P(QnUpgradeProcess, AStaleCopyOfTheDefinitionsIsReplaced) {
  db->Session().Execute("create table tmp_tstructs (name varchar(15), caption varchar(50), props text, "
                        "blobno numeric(3))",
                        {});
  db->Session().Execute("insert into tmp_tstructs values ('gone', 'Removed since', '<root/>', 1)", {});
  ASSERT_EQ(Run({kProject, "admin"}), 0) << ErrorLog();
  EXPECT_EQ(db->Value("select count(*) from tmp_tstructs"), "0");
  const auto columns = upgradetest::Rows(
      *db, "select column_name from information_schema.columns where table_name = 'tmp_tstructs' and " +
               upgradetest::SchemaCondition(*db, "table_schema") + " and column_name = 'updatedon'");
  EXPECT_EQ(columns.size(), 1u);
}

TEST_P(QnUpgradeProcess, ALockHeldElsewhereTouchesNothing) {
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  setenv("TMPDIR", lockDir.c_str(), 1);
  TSingleInstance other("VYK");
  if (old)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
  ASSERT_TRUE(other.Held());
  EXPECT_EQ(Run({kProject, "admin"}), 1);
  EXPECT_NE(ErrorLog().find("Another run holds the lock: the upgrade did not run"), std::string::npos)
      << ErrorLog();
  EXPECT_TRUE(Tables().empty());
}

TEST_P(QnUpgradeProcess, AnUnknownProjectIsReportedNotUpgraded) {
  EXPECT_EQ(Run({"nosuchproject", "admin"}), 1);
  EXPECT_FALSE(ErrorLog().empty());
  EXPECT_TRUE(Tables().empty());
}

INSTANTIATE_TEST_SUITE_P(Servers, QnUpgradeProcess, ::testing::Values("postgre", "mysql"));

}  // namespace
