#pragma once
// What the end-to-end tests share: the built qnrunner started as a process
// in the test's own start folder, against a project database of the test's
// own (with the system tables, the sample project's tables and its "app"
// definition), and readers of what a user would look at afterwards: rows,
// the trace, the error log, the exit code.
//
// Each run gets a temporary folder of its own for the single-instance lock
// ($TMPDIR of the child), so tests running side by side do not see each
// other as a second instance; a test that wants the lock held takes it there.

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/db/dbmanager_fixture.h"

class TDBManager;
class TQnProvider;

namespace e2e {

// The whole text of a file of the source tree ("" when missing).
std::string SourceFile(const std::string& relative);
// The text with & < > " escaped for an XML element or attribute.
std::string XmlEscape(const std::string& s);
// The non-empty lines of a trace or log file, line ends removed.
std::vector<std::string> Lines(const std::string& text);
bool HasLine(const std::string& text, const std::string& line);
bool HasLineEndingWith(const std::string& text, const std::string& tail);
bool HasLineStartingWith(const std::string& text, const std::string& head);

// An action definition built step by step; each step element is numbered.
class ActionXml {
 public:
  // attributes: written into the action node as they stand, e.g.
  // breakonerror="yes" failmessage="...".
  explicit ActionXml(std::string name, std::string attributes = "");
  ActionXml& If(const std::string& condition) { return Cond(0, condition); }
  ActionXml& Elseif(const std::string& condition) { return Cond(2, condition); }
  ActionXml& And(const std::string& condition) { return Cond(3, condition); }
  ActionXml& Or(const std::string& condition) { return Cond(4, condition); }
  // The expression form: "exprset" instead of the node's text.
  ActionXml& IfExpr(const std::string& exprset) { return CondExpr(0, exprset); }
  ActionXml& ElseifExpr(const std::string& exprset) { return CondExpr(2, exprset); }
  ActionXml& AndExpr(const std::string& exprset) { return CondExpr(3, exprset); }
  ActionXml& OrExpr(const std::string& exprset) { return CondExpr(4, exprset); }
  ActionXml& Else() { return Bare(1); }
  ActionXml& End() { return Bare(8); }
  // A task step running the lines as a script.
  ActionXml& Task(const std::vector<std::string>& lines, const std::string& task = "scripts");
  // A task step that writes one row with that mark into "marks".
  ActionXml& Do(const std::string& mark) { return Task({Mark(mark)}); }
  std::string Document() const;

  // The script line that writes mark into "marks".
  static std::string Mark(const std::string& mark);

 private:
  ActionXml& Cond(int op, const std::string& text);
  ActionXml& CondExpr(int op, const std::string& exprset);
  ActionXml& Bare(int op);
  std::string Open(int op, const std::string& extra = "");
  std::string name_, attributes_, steps_;
  int count_ = 0;
};

class RunnerTest : public qntest::TempStartFolder {
 protected:
  static constexpr const char* kProject = "shop";
  static constexpr const char* kUser = "clerk";

  RunnerTest();
  ~RunnerTest() override;

  // The project database on the kind ("postgre" or "mysql"), its
  // connections and password files in the start folder, the sample's
  // tables and "app", and the table "marks" (one text column "mark").
  // upgraded: the system's tables made by the built qnupgrade on the empty
  // database in place of the schema scripts.
  void OpenProject(const std::string& kind = "postgre", bool upgraded = false);
  void StoreDefinition(const std::string& table, const std::string& name, const std::string& xml);
  void StoreAction(const std::string& name, const ActionXml& action) {
    StoreDefinition("qnscheduler", name, action.Document());
  }
  void Exec(const std::string& sql);
  // Every save looks up the type's numbered fields in "sequence": the
  // tests' own numbering rows, in place of the schema's table.
  void UseTestSequence();
  // The test's own manager and provider on the project, connected as a
  // scheduled run connects, with the tests' numbering rows.
  void ConnectInProcess(std::unique_ptr<TDBManager>& m, std::unique_ptr<TQnProvider>& prov);
  // Every row of the result, its columns joined by "|".
  std::vector<std::string> Rows(const std::string& sql);
  std::vector<std::string> Marks() { return Rows("select mark from marks order by mark"); }

  // Starts qnrunner with these arguments in the start folder.
  pid_t Start(const std::vector<std::string>& args);
  // Starts the program at path (qnrunner or qnupgrade) the same way.
  pid_t StartProgram(const std::string& path, const std::vector<std::string>& args);
  // Waits for the process: its exit code, or 128 + the signal that ended it.
  int Wait(pid_t pid);
  int Run(const std::vector<std::string>& args) { return Wait(Start(args)); }
  // The usual run of an action of the project by the test user.
  int RunAction(const std::string& action, const std::string& trace = "true") {
    return Run({kProject, kUser, action, trace});
  }

  std::string Trace() const { return ReadFile("tracemsg.txt"); }
  std::string ErrorLog() const { return ReadFile("Errorslog/vykerrorlog.txt"); }
  // Removes what earlier runs of the test left in the start folder.
  void ForgetRun();
  // The lock folder handed to the program as its temporary folder.
  std::string LockDir() const { return lockDir_; }

  std::unique_ptr<dbmtest::ProjectDb> db;

 private:
  std::string lockDir_;
};

}  // namespace e2e
