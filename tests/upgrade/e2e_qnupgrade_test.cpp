// The built qnupgrade as a process, started in a start folder of its own
// against an empty project database on both servers: the product-id
// conversion that a project without a version is due first belongs to a
// later upgrade, so the walk stops there, every run alike; and a run that
// finds the machine's lock held touches nothing.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/os/SingleInstance.h"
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

TEST_P(QnUpgradeProcess, AnEmptyProjectStopsAtTheProductIdConversionEveryRun) {
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    EXPECT_EQ(Run({kProject, "admin", "true"}), 1) << ErrorLog();
    const std::string log = ErrorLog();
    EXPECT_NE(log.find("\\uUpdateMgr\\execUpdate - prodidupdate : The upgrade step "
                       "\"prodidupdate\" is not available in this version"),
              std::string::npos)
        << log;
    EXPECT_EQ(Tables(), std::vector<std::string>{"qnversion"});
    EXPECT_EQ(db->Value("select count(*) from qnversion"), "0");
  }
  EXPECT_NE(ReadFile("tracemsg.txt").find("Project Version No     = 0"), std::string::npos)
      << "the trace switch was not honoured";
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
