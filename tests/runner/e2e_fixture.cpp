/*
 * Builds scheduled-action definitions as XML, sets up a project database and start folder for one
 * test, and runs the built programs there as child processes. OpenProject comes first, because the
 * storing and querying methods work through the session it opens in db. ActionXml text then goes
 * through StoreDefinition into a table, StartProgram launches a program with its own environment,
 * and Wait turns its end into one number. Rows and the log readers show what the run left behind,
 * and ForgetRun clears those files between runs.
 */
#include "tests/runner/e2e_fixture.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "platform/rtl/StrUtils.h"
#include "store/uQnProvider.h"
#include "tests/support/SourceTree.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace e2e {

namespace {

// A run that takes longer than this is stuck: it is killed and the test fails.
constexpr auto kRunLimit = std::chrono::seconds(120);

std::filesystem::path SourceRoot() {
  return qntest::SourceTree();
}

}  // namespace

std::string SourceFile(const std::string& relative) {
  std::ifstream in(SourceRoot() / relative, std::ios::binary);
  std::stringstream ss;
  // With a file that did not open nothing is inserted, so the result is the same empty string as
  // for an empty file.
  ss << in.rdbuf();
  return ss.str();
}

// One pass over the input, so the & of an inserted entity is not escaped again: a<b&c gives
// a&lt;b&amp;c. Apostrophes stay as they are, so attribute values must stand in double quotes.
std::string XmlEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::vector<std::string> Lines(const std::string& text) { return dbmtest::LogLines(text); }

bool HasLine(const std::string& text, const std::string& line) {
  for (const auto& l : Lines(text))
    if (l == line) return true;
  return false;
}

bool HasLineEndingWith(const std::string& text, const std::string& tail) {
  for (const auto& l : Lines(text))
    if (EndsStr(tail, l)) return true;
  return false;
}

bool HasLineStartingWith(const std::string& text, const std::string& head) {
  for (const auto& l : Lines(text))
    if (StartsStr(head, l)) return true;
  return false;
}

// ---- action definitions -----------------------------------------------------------

ActionXml::ActionXml(std::string name, std::string attributes)
    : name_(std::move(name)), attributes_(std::move(attributes)) {}

// Takes the next step number and leaves the tag unclosed: the first call with op 5 gives <s1
// op="5". The caller adds "/>" or ">" with a matching end tag.
std::string ActionXml::Open(int op, const std::string& extra) {
  return "<s" + std::to_string(++count_) + " op=\"" + std::to_string(op) + "\"" + extra;
}

ActionXml& ActionXml::Cond(int op, const std::string& text) {
  // Worked out before Open raises count_, hence the + 1; taken after it, the end tag would be one
  // number too high.
  const std::string tag = "s" + std::to_string(count_ + 1);
  steps_ += Open(op) + ">" + XmlEscape(text) + "</" + tag + ">";
  return *this;
}

ActionXml& ActionXml::CondExpr(int op, const std::string& exprset) {
  steps_ += Open(op, " exprset=\"" + XmlEscape(exprset) + "\"") + "/>";
  return *this;
}

ActionXml& ActionXml::Bare(int op) {
  steps_ += Open(op) + "/>";
  return *this;
}

ActionXml& ActionXml::Task(const std::vector<std::string>& lines, const std::string& task) {
  const std::string tag = "s" + std::to_string(count_ + 1);
  steps_ += Open(5, " task=\"" + XmlEscape(task) + "\"") + "><params><expr>";
  for (const auto& l : lines) steps_ += "<line>" + XmlEscape(l) + "</line>";
  steps_ += "</expr></params></" + tag + ">";
  return *this;
}

// The mark goes unescaped into an SQL literal inside a braced argument, so it must hold no quote
// or brace.
std::string ActionXml::Mark(const std::string& mark) {
  return "firesql({w},{insert into marks (mark) values ('" + mark + "')})";
}

std::string ActionXml::Document() const {
  return "<root><" + name_ + " localnum=\"1\"" + (attributes_.empty() ? "" : " " + attributes_) +
         ">" + steps_ + "</" + name_ + "></root>";
}

// ---- the fixture --------------------------------------------------------------------

RunnerTest::RunnerTest() {
  std::random_device rd;
  // The process id keeps test processes running at the same time apart, the random number the
  // fixtures within one process.
  lockDir_ = (std::filesystem::temp_directory_path() /
              ("qn_e2e_lock_" + std::to_string(getpid()) + "_" + std::to_string(rd())))
                 .string();
  std::filesystem::create_directories(lockDir_);
}

RunnerTest::~RunnerTest() {
  // Left to member destruction, db would be released only after this body, when the folder is
  // already gone.
  db.reset();
  std::error_code ec;
  // The error_code form does not throw, which matters in a destructor; a folder that can't be
  // removed is left behind.
  std::filesystem::remove_all(lockDir_, ec);
}

// A failed ASSERT returns from this function only, so a SetUp that goes on afterwards must check
// HasFatalFailure first.
void RunnerTest::OpenProject(const std::string& kind, bool upgraded) {
  db = std::make_unique<dbmtest::ProjectDb>(kind, !upgraded);
  ASSERT_TRUE(db->Present()) << "run the tests through scripts/test";
  db->WriteProjectFiles(StartPath(), kProject, "e2ekey");
  if (upgraded) {
    // Runs before the sample tables are created, so the upgrade meets an empty database. ForgetRun
    // then drops its trace and log, which a test would otherwise take for its own run's.
    ASSERT_EQ(Wait(StartProgram(QNUPGRADE_PATH, {kProject, kUser})), 0) << ErrorLog();
    ForgetRun();
  }
  for (const auto& s : qntest::ScriptStatements(SourceFile("scripts/sample/tables.sql"))) Exec(s);
  if (kind == "postgre")
    for (const auto& s : qntest::ScriptStatements(SourceFile("scripts/sample/tables-postgre.sql"))) Exec(s);
  Exec("create table marks (mark varchar(60))");
  StoreDefinition("qnprops", "app", SourceFile("scripts/sample/app.xml"));
}

void RunnerTest::StoreDefinition(const std::string& table, const std::string& name,
                                 const std::string& xml) {
  TSqlConnection& s = db->Session();
  // Deleting first lets a test store the same name again with other content, as when one action is
  // tried with several attributes.
  s.Execute("delete from " + table + " where name = " + s.Placeholder(0),
            qntest::Args({TSqlValue::Of(name)}));
  s.Execute("insert into " + table + " (name, caption, props, blobno) values (" + s.Placeholder(0) +
                ", " + s.Placeholder(1) + ", " + s.Placeholder(2) + ", 1)",
            qntest::Args({TSqlValue::Of(name), TSqlValue::Of(name), TSqlValue::Of(xml)}));
}

// The provider is built on the manager's raw pointer, so the caller must release prov before m. If
// the connection fails, prov is left unset.
void RunnerTest::ConnectInProcess(std::unique_ptr<TDBManager>& m, std::unique_ptr<TQnProvider>& prov) {
  m = std::make_unique<TDBManager>();
  dbmtest::ServiceRun(*m, StartPath());
  ASSERT_TRUE(m->ConnectToDatabase(kProject));
  prov = std::make_unique<TQnProvider>(m.get());
  UseTestSequence();
}

void RunnerTest::UseTestSequence() {
  Exec("drop table sequence");
  Exec("create table sequence (sequenceid bigint, transtype varchar(10), fieldname varchar(20), prefix "
       "varchar(30), prefixfield varchar(30), activesequence varchar(1), description varchar(50), lastno "
       "integer, noofdigits integer)");
}

void RunnerTest::Exec(const std::string& sql) { db->Session().Execute(sql, {}); }

std::vector<std::string> RunnerTest::Rows(const std::string& sql) {
  std::vector<std::string> out;
  auto r = db->Session().Execute(sql, {});
  // A statement without a result set gives no rows. Empty columns still get their separator, so a
  // row of two empty values reads "|".
  for (int i = 0; r && i < r->RowCount(); ++i) {
    std::string row;
    for (int c = 0; c < r->ColumnCount(); ++c) {
      if (c) row += "|";
      row += r->Value(i, c);
    }
    out.push_back(row);
  }
  return out;
}

pid_t RunnerTest::Start(const std::vector<std::string>& args) { return StartProgram(QNRUNNER_PATH, args); }

pid_t RunnerTest::StartProgram(const std::string& path, const std::vector<std::string>& args) {
  std::vector<std::string> argText{path};
  argText.insert(argText.end(), args.begin(), args.end());
  // These pointers, like those in envp, point into the strings above, so neither text vector may
  // change before the spawn.
  std::vector<char*> argv;
  for (auto& a : argText) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> envText;
  // The inherited TMPDIR is left out, as with two entries the child might find the old one.
  // Comparing the "=" too keeps longer names that begin alike.
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "TMPDIR=", 7) != 0) envText.emplace_back(*e);
  envText.push_back("TMPDIR=" + lockDir_);
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  // Returns the error number itself rather than setting errno. The child inherits the current
  // directory.
  const int rc = posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), envp.data());
  EXPECT_EQ(rc, 0) << "cannot start " << path << ": " << std::strerror(rc);
  return rc == 0 ? pid : -1;
}

int RunnerTest::Wait(pid_t pid) {
  // A failed start arrives here as -1, which waitpid would take as any child and kill as every
  // process it may signal.
  if (pid <= 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // Collects the killed child, which would otherwise stay as a zombie.
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "qnrunner did not end within the time limit";
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child ended by signal 11 gives 139.
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

void RunnerTest::ForgetRun() {
  // Files that don't exist yet are no error here.
  std::error_code ec;
  std::filesystem::remove(Dir() / "tracemsg.txt", ec);
  std::filesystem::remove_all(Dir() / "Errorslog", ec);
}

}  // namespace e2e
