#pragma once
// What the structure store's server tests share: a project database of the
// test's own on PostgreSQL or MariaDB (the test parameter), the connections
// and password files of that project, a manager connected to it as a service
// run, and a provider on that manager.

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <cstdlib>
#include <string>
#include <vector>

#include "db/uXDS.h"
#include "store/uQnProvider.h"
#include "tests/db/dbmanager_fixture.h"

namespace storetest {

class StoreServerTest : public qntest::TempStartFolder, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    qntest::TempStartFolder::SetUp();
    db = std::make_unique<dbmtest::ProjectDb>(GetParam());
    ASSERT_TRUE(db->Present()) << "run the tests through scripts/test";
    db->WriteProjectFiles(StartPath(), Project(), PasswordKey());
    OpenSessions();
  }
  void TearDown() override {
    prov.reset();
    mgr.reset();
    db.reset();
    qntest::TempStartFolder::TearDown();
  }

  // The definition in the connections file that the managers open.
  virtual std::string Project() const = 0;
  virtual std::string PasswordKey() const { return "qwerty"; }
  // The run settings of a file's tests, set before the provider is made.
  virtual void Settings(TGeneralFunctions&) {}
  // Tables of a file's own, made once the provider stands.
  virtual void Prepare() {}
  // One manager with its provider; a file with sessions of its own replaces it.
  virtual void OpenSessions() {
    Connect(mgr);
    if (HasFatalFailure()) return;
    gf = mgr->gf;
    Settings(*gf);
    prov = std::make_unique<TQnProvider>(mgr.get());
    Prepare();
  }

  // A manager of a service run in the start folder, connected to the project.
  void Connect(std::unique_ptr<TDBManager>& m) {
    m = std::make_unique<TDBManager>();
    dbmtest::ServiceRun(*m, StartPath());
    ASSERT_TRUE(m->ConnectToDatabase(Project()));
  }
  void KeepTrace(TGeneralFunctions& g) {
    g.DoDebug->Msg = [this](const std::string& s) { trace.push_back(s); };
  }

  // Statements and queries on a session of their own in the project.
  void Exec(const std::string& sql) { db->Session().Execute(sql, {}); }
  // Every row of the result: columns joined by ",", rows by "|"; read on a
  // session of its own, so only committed rows show.
  std::string Rows(const std::string& sql) {
    std::string all;
    auto r = db->Session().Execute(sql, {});
    for (int i = 0; r && i < r->RowCount(); ++i) {
      if (i) all += "|";
      for (int c = 0; c < r->ColumnCount(); ++c) all += (c ? "," : "") + std::string(r->Value(i, c));
    }
    return all;
  }
  int Count(const std::string& from) { return std::atoi(db->Value("select count(*) from " + from).c_str()); }
  // The first column of every row.
  std::vector<std::string> Column(const std::string& sql) {
    std::vector<std::string> out;
    auto r = db->Session().Execute(sql, {});
    for (int i = 0; r && i < r->RowCount(); ++i) out.emplace_back(r->Value(i, 0));
    return out;
  }
  std::string Joined(const std::string& sql) {
    std::string all;
    for (const auto& v : Column(sql)) all += v;
    return all;
  }
  // Runs f inside a transaction of the fixture's manager: committed when f
  // returns, rolled back when it raises.
  template <class F>
  void InTransaction(F f) {
    mgr->StartTransaction(Project());
    try {
      f();
    } catch (...) {
      mgr->RollBack(Project());
      throw;
    }
    mgr->Commit(Project());
  }
  std::string ErrorLog() const { return ReadFile("Errorslog/vykerrorlog.txt"); }
  // Ends the manager's session from another one, as a server restart or a
  // network failure would, and waits until the server has let it go.
  void KillSession() {
    TXDS x("x", nullptr, mgr->Connection, mgr->gf);
    x.SetSqlText(db->Pg() ? "select pg_backend_pid() as id" : "select connection_id() as id");
    x.open();
    const std::string id = x.fieldbyname("id")->AsString();
    x.close();
    db->Session().Execute(db->Pg() ? "select pg_terminate_backend(" + id + ")" : "kill " + id, {});
    const std::string alive = db->Pg() ? "select count(*) from pg_stat_activity where pid = " + id
                                       : "select count(*) from information_schema.processlist where id = " + id;
    for (int i = 0; i < 250 && db->Value(alive) != "0"; ++i) usleep(20000);
  }
  bool Traced(const std::string& line) const {
    return std::find(trace.begin(), trace.end(), line) != trace.end();
  }

  std::unique_ptr<dbmtest::ProjectDb> db;
  std::unique_ptr<TDBManager> mgr;
  std::unique_ptr<TQnProvider> prov;
  TGeneralFunctions* gf = nullptr;
  std::vector<std::string> trace;
};

}  // namespace storetest
