#pragma once
// What the upgrade tests share: a manager on the scripted fake (for the
// kinds no test server runs, and for watching a walk), and on the test
// servers an empty project database of its own behind a statement log.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/uDialect.h"
#include "db/uDBManager.h"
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
