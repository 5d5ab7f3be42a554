#pragma once
// What the upgrade tests share: a manager on the scripted fake (for the
// kinds no test server runs, and for watching a walk), and on the test
// servers an empty project database of its own behind a statement log.

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/uDialect.h"
#include "db/uDBManager.h"
#include "platform/rtl/StrUtils.h"
#include "platform/sql/SqlLog.h"
#include "platform/sql/fake/FakeConnection.h"
#include "store/uQnProvider.h"
#include "tests/db/dbmanager_fixture.h"
#include "tests/support/SourceTree.h"
#include "tests/support/TestSupport.h"
#include "upgrade/uUpdateMgr.h"

namespace upgradetest {

// Keeps the rows of these steps only, in table order, but those skipped.
inline void KeepSteps(TupdateMgr& m, const std::vector<std::string>& names,
                      const std::vector<std::string>& skip = {}) {
  auto& tv = m.updVerDetails->tv;
  std::vector<std::unique_ptr<Tverupd>> kept;
  for (auto& row : tv)
    for (const auto& n : names)
      if (row->progname == n && std::find(skip.begin(), skip.end(), n) == skip.end()) {
        kept.push_back(std::move(row));
        break;
      }
  tv = std::move(kept);
}

// The steps this version builds, as the version table names them.
inline const std::vector<std::string>& BuiltSteps() {
  static const std::vector<std::string> steps{
      "update32",           "update33",          "update731",
      "update733",          "update736",         "update741",
      "update7444",         "CreateFormSizeTable", "CreateErrorLogtable",
      "createfillgriddeftable", "createqnschematable", "createpopupsizes",
      "CreateMultiSelectTables", "createqnconstraints", "CreateSequence", "CreateRunnerTables",
      "deletefromqnschema", "createprintprmstable", "createtableforpromotion",
      "CreateAlterQnLanguageTable", "AlterStructTables", "upgradeRelation",
      "createusersequencetable", "altersequencetable", "languageupdate", "createqnsites",
      "createtableforlog", "createpktsandlogtables", "alterqundorlogtable",
      "CreateAlterQundorLogTable", "CreateAlterQnAuditTable", "alterqundorlogtablefordbtime",
      "createtablesforwyrinmssql", "createtablesforwyrinoracle", "alterzyvexchangetable",
      "alteroutboundtable", "createtablesforwyrinmysql", "inouttowyrinout",
      "createqnscheduler", "creategraphtable", "createpdfimagetable", "createqncustomviews",
      "alterpdfimagetable", "createqnmessagetable", "createuserprofiletables",
      "AlterPrintsTable", "alterconnectiontable", "UpdateInbox", "Workflowrelated", "update7760",
      "update7763", "updateforaddfields", "adddelegatetable", "adddelegatedtaskstable",
      "alterqntaskstable", "CreateReportingTo", "alterqnusertable", "addactiveflag",
      "updateqnattachworkflow", "createcolumnimportstruct", "createappslevelcolumn",
      "createwfrolescolumn", "AlterAttachWorkflowTbl", "alterhistorytable", "createdueactinqntasks",
      "alterqnusers", "createimportdetailstables", "CreateQnfastreportstables", "AlterQnfastlink",
      "AddColFinalApproveInDelTasks", "CreatePublishPropstable", "alignmentcorrection",
      "updateprintform", "createpageOrder", "upgradetstruct", "UpdatePorderOneTime", "updateimgtable",
      "CreatelViewTable", "upgradeTree", "UpdateDependencies", "Createqnpagedetail",
      "updatepdfflagtotstructsxml", "UpdPageType"};
  return steps;
}

// Connects the manager to the project database as qnupgrade does (the
// connect prepares the server-time query that saving a definition reads;
// an empty database has no "app" row yet, whose read fails after the
// session stands) and records every statement sent from then on.
inline TLoggedConnection* ConnectLogged(TDBManager& mgr, const std::string& name, const dbmtest::ProjectDb& db,
                                        const std::string& startPath) {
  db.WriteProjectFiles(startPath, name, "qwerty");
  mgr.remoteOpen = false;
  const std::string logFile = mgr.gf->DoDebug->Zyv_logfname;
  mgr.gf->DoDebug->Zyv_logfname = "/dev/null";
  try {
    mgr.ConnectToDatabase(name);
  } catch (const std::exception&) {
  }
  mgr.gf->DoDebug->Zyv_logfname = logFile;
  if (!mgr.Connection || !mgr.Connection->dbx) throw std::runtime_error("no session to " + name);
  auto logged = std::make_unique<TLoggedConnection>(std::move(mgr.Connection->dbx));
  TLoggedConnection* log = logged.get();
  mgr.Connection->dbx = std::move(logged);
  return log;
}

// The rows a query returns, each as its values joined by "|".
inline std::vector<std::string> Rows(dbmtest::ProjectDb& db, const std::string& sql) {
  std::vector<std::string> out;
  auto r = db.Session().Execute(sql, {});
  for (int i = 0; r && i < r->RowCount(); ++i) {
    std::string row;
    for (int c = 0; c < r->ColumnCount(); ++c) {
      if (c) row += "|";
      row += r->IsNull(i, c) ? "<null>" : std::string(r->Value(i, c));
    }
    out.push_back(row);
  }
  return out;
}

inline std::string SchemaCondition(const dbmtest::ProjectDb& db, const std::string& column) {
  return column + (db.Pg() ? " = current_schema()" : " = database()");
}

// The statements logged that change something, lower-cased; with
// sessionToo, without the ones that open a transaction or set the session.
inline std::vector<std::string> Changes(const TLoggedConnection& log, bool sessionToo = false) {
  std::vector<std::string> out;
  for (const auto& e : log.Log()) {
    const std::string s = LowerCase(Trim(e.Sql));
    if (s.rfind("select", 0) == 0 || s == "begin" || s == "commit" || s == "rollback") continue;
    if (sessionToo && (s.rfind("start transaction", 0) == 0 || s.rfind("set ", 0) == 0)) continue;
    out.push_back(s);
  }
  return out;
}

// A manager in a run of the service (the error log written) on an empty
// project database of the test server the parameter names.
class UpgradeOnServer : public qntest::TempStartFolder, public ::testing::WithParamInterface<const char*> {
 protected:
  // False, the test skipped, without that server. before sees the manager
  // ahead of the connect.
  bool Open(const std::string& name, const std::function<void(TDBManager&)>& before = {}) {
    db = std::make_unique<dbmtest::ProjectDb>(GetParam(), false);
    if (!db->Present()) {
      [this] { GTEST_SKIP() << GetParam() << " server not available"; }();
      return false;
    }
    mgr = std::make_unique<TDBManager>();
    dbmtest::ServiceRun(*mgr, StartPath());
    mgr->gf->IsService = false;
    if (before) before(*mgr);
    log = ConnectLogged(*mgr, name, *db, StartPath());
    mgr->gf->connectionname = name;
    prov = std::make_unique<TQnProvider>(mgr.get());
    return true;
  }
  void TearDown() override {
    prov.reset();
    mgr.reset();
    db.reset();
  }
  bool Pg() const { return std::string(GetParam()) == "postgre"; }
  void Exec(const std::string& sql) { db->Session().Execute(sql, {}); }
  std::vector<std::string> Rows(const std::string& sql) { return upgradetest::Rows(*db, sql); }
  // These of each column of the table, in column order.
  std::vector<std::string> ColumnsOf(const std::string& table, const std::string& what) {
    return Rows("select " + what + " from information_schema.columns where table_name = '" + table + "' and " +
                SchemaCondition(*db, "table_schema") + " order by ordinal_position");
  }
  // The rows of the steps built so far, but those skipped.
  void Upgrade(const std::vector<std::string>& skip = {}) {
    TupdateMgr m(prov.get());
    KeepSteps(m, BuiltSteps(), skip);
    m.execUpdate();
  }
  // These rows of the version table alone, as a project without a version.
  void Steps(const std::vector<std::string>& names) {
    TupdateMgr m(prov.get());
    KeepSteps(m, names);
    m.execUpdate();
    Exec("delete from qnversion");
  }
  // The structures' table in the shape the store writes them in: stored
  // compressed in a binary column.
  void StructuresTable() {
    Exec(std::string("create table tstructs (name varchar(15) not null, caption varchar(50), props ") +
         (Pg() ? "bytea" : "longblob") + ", blobno numeric(3) not null, primary key (name, blobno))");
  }
  std::vector<std::string> Changes() const { return upgradetest::Changes(*log); }
  std::string ErrorLog() const { return ReadFile("Errorslog/vykerrorlog.txt"); }

  std::unique_ptr<dbmtest::ProjectDb> db;
  std::unique_ptr<TDBManager> mgr;
  std::unique_ptr<TQnProvider> prov;
  TLoggedConnection* log = nullptr;
};

class UpgradeFake : public qntest::TempStartFolder {
 protected:
  // version: the row of "qnversion"; "" for a project without the table.
  void Use(const std::string& kind, const std::string& version) {
    mgr = std::make_unique<TDBManager>();
    fake = dbmtest::FakeConnected(*mgr, "upfake", kind);
    ApplyDialect(*mgr->gf, kind);
    mgr->gf->dbase = kind;
    mgr->gf->connectionname = "upfake";
    mgr->gf->StartPath = StartPath();
    mgr->gf->DoDebug->Zyv_logfname = StartPath() + "Errorslog\\vykerrorlog.txt";
    mgr->gf->DoDebug->Msg = [this](const std::string& s) { trace.push_back(s); };
    // The server-time query a connect prepares: saving a definition reads it.
    TDBManagerPagingProbe::GiveServerTime(*mgr);
    if (version.empty()) {
      // Missing for the manager's construction and the walk's first look:
      // the walk makes the table, then reads it empty.
      fake->FailsOnce("qnversion where 1=2", "relation \"qnversion\" does not exist");
      fake->FailsOnce("qnversion where 1=2", "relation \"qnversion\" does not exist");
      fake->Returns("select verno from qnversion", {FakeColumn("verno")}, {});
    } else {
      fake->Returns("qnversion where 1=2", {FakeColumn("verno")}, {});
      fake->Returns("select verno from qnversion", {FakeColumn("verno")}, {{version}});
    }
    // The row and object probes of the steps find nothing.
    fake->Returns("name = 'inbox'", {FakeColumn("name")}, {});
    fake->Returns("user_sequences", {FakeColumn("sequence_name")}, {});
    // Nobody to read for the group dates, no registered identity field.
    fake->Returns("select username,usergroup from Qnusers", {FakeColumn("username"), FakeColumn("usergroup")}, {});
    fake->Returns("select fldname from qntempuserfields", {FakeColumn("fldname")}, {});
    // No stored structure for the per-structure steps to load.
    fake->Returns("from tstructs where blobno = 1", {FakeColumn("name")}, {});
    // No stored iview, page or structure list for the definition steps.
    fake->Returns("select name,caption from", {FakeColumn("name"), FakeColumn("caption")}, {});
    fake->Returns("select name from tstructs", {FakeColumn("name")}, {{"sales"}, {"o'x"}});
    fake->Returns("select transid from qnschema where", {FakeColumn("transid")}, {{"sales"}});
    fake->Returns("sdt", {FakeColumn("sdt", ftDateTime)}, {{"2026-03-04 05:06:07"}});
    // Any other row probe finds no row.
    fake->Returns("select name from", {FakeColumn("name")}, {});
    prov = std::make_unique<TQnProvider>(mgr.get());
  }
  // The walk's catalogue on the kinds that read one: these rows of table,
  // column and width (null: no text column).
  void CatalogueHolds(const std::vector<TFakeConnection::Row>& rows) {
    fake->Returns("as table_name",
                  {FakeColumn("table_name"), FakeColumn("column_name"), FakeColumn("character_maximum_length")},
                  rows);
  }
  // Every table and column probe finds nothing.
  void ProbesMissing() {
    fake->Fails("where 1=2", "missing");
  }
  void TearDown() override {
    prov.reset();
    mgr.reset();
  }
  std::vector<std::string> Sent() const { return qntest::WithoutLineEnds(fake->Statements()); }
  std::string ErrorLog() const { return ReadFile("Errorslog/vykerrorlog.txt"); }

  std::unique_ptr<TDBManager> mgr;
  std::unique_ptr<TQnProvider> prov;
  TFakeConnection* fake = nullptr;
  std::vector<std::string> trace;
};

}  // namespace upgradetest
