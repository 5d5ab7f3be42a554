#pragma once
// The engine's document with a two-level approval workflow attached, on
// PostgreSQL and MariaDB: "dcwf" is "dcdoc" (same tables) with
//
//   - the workflow WK1: level 1 role "clerk", level 2 role "manager", every
//     action allowed at both; users ravi (clerk), mona (manager) and omar
//     (no group);
//   - actions bound to the five workflow events, each noting its tag in
//     "evlog"; "On Approve" also asks for another save ("ToSaveTrans");
//   - its md map into "dcacct" posting only on approval, a second one into
//     "dcrej" posting only on rejection, and its gen map posting only on
//     approval;
//   - a field "Zyv_WorkFlowFields" naming the workflow variables.
//
// "dcdoc" stays without a workflow. The tests begin, commit and roll back
// the transactions, as the engine's callers do.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/engine/dbcall_fixture.h"
#include "transaction/UGelmarEVAL.h"
#include "workflow/uWorkFlow.h"
#include "workflow/uWorkFlowRuntime.h"

namespace dbwftest {

using Lines = std::vector<std::string>;
using dbcalltest::Action;
using dbcalltest::ScriptStep;

constexpr const char* kTwoLevels =
    "<root maxlevel=\"2\">"
    "<Level1 role=\"clerk\"><actions approve=\"y\" reject=\"y\" review=\"y\" return=\"y\"/></Level1>"
    "<Level2 role=\"manager\"><actions approve=\"y\" reject=\"y\" review=\"y\" return=\"y\"/></Level2>"
    "</root>";

// A script line that notes tag in "evlog".
inline std::string Tag(const std::string& tag) {
  return "firesql({w},{insert into evlog (tag, recid) values ('" + tag + "', 0)})";
}

inline std::string Replaced(std::string s, const std::string& what, const std::string& with) {
  const size_t at = s.find(what);
  if (at != std::string::npos) s.replace(at, what.size(), with);
  return s;
}

inline std::string WorkflowDocXml() {
  std::string xml = dbcalltest::DocXml("", "dcwf", sdtest::Field("Zyv_WorkFlowFields", "<a9>True</a9>"));
  xml = Replaced(xml, "<a16>False</a16></mm1>",
                 "<a16>False</a16><a17>True</a17></mm1>"
                 "<mm2 cat=\"mdmap\"><a3>dcrej</a3><a4>balance</a4><a5>doctotal</a5><a6>acccode</a6>"
                 "<a7>acccode</a7><a8>dcrej</a8><a9>Add</a9><a14>2</a14><a16>False</a16><a18>True</a18></mm2>");
  xml = Replaced(xml, "<a4>dc1</a4><a6>True</a6>", "<a4>dc1</a4><a6>True</a6><a17>True</a17>");
  return dbcalltest::WithActions(
      xml, Action("wfapprove", "On Approve", ScriptStep({Tag("approve"), "ToSaveTrans := {T}"})) +
               Action("wfcreate", "On Create", ScriptStep({Tag("create")})) +
               Action("wfevery", "On Every Approve", ScriptStep({Tag("everyapprove")})) +
               Action("wfreject", "On Reject", ScriptStep({Tag("reject")})) +
               Action("wfreturn", "On Return", ScriptStep({Tag("return")})));
}

class DbCallWorkflowTest : public dbcalltest::DbCallTest {
 protected:
  std::string Project() const override { return "h36dbwf"; }
  void Settings(TGeneralFunctions& g) override {
    dbcalltest::DbCallTest::Settings(g);
    g.usergroup = "clerk";
    g.userroles = "default";
    // No "m_workflow": no list at all would count as holding every variable.
    g.AppVars = std::make_unique<TStringList>();
  }
  void Prepare() override {
    dbcalltest::DbCallTest::Prepare();
    Exec("create table dcrej (dcrejid bigint primary key, acccode varchar(10), balance numeric(14,2))");
    Exec("insert into dcrej values (1, 'A1', 0)");
    StoreDoc("dcwf", WorkflowDocXml());
    MakeEvLog();
    wf = std::make_unique<TWorkflow>(prov.get());
    wf->SaveWorkflow("WK1", "Doc approval", LoadXMLData(kTwoLevels));
    wf->SaveAttach("WK1", "dcwf", "", "", "", "");
    wf->createWorkTables("", "dcwfWorkflow", "dchdr");
    User("ravi", "clerk");
    User("mona", "manager");
    Exec("insert into qnusers (username, actflag) values ('omar', 't')");
  }
  void TearDown() override {
    job.reset();
    wf.reset();
    dbcalltest::DbCallTest::TearDown();
  }

  void User(const std::string& name, const std::string& group) {
    Exec("insert into qnusers (username, actflag) values ('" + name + "', 't')");
    Exec("insert into qnuserlevelgroups (username, usergroup) values ('" + name + "', '" + group + "')");
  }
  // The user of the run; engines made afterwards act as that user.
  void As(const std::string& user, const std::string& groups) {
    gf->username = user;
    gf->usergroup = groups;
  }

  // A new "dcwf" record with two lines (total 35) saved in a committed
  // transaction; its record id.
  int64_t SaveNewWf(TDbCall& c, const std::string& docno) {
    Header(c, docno);
    Line(c, "bolt", "2", "10");
    Line(c, "nut", "3", "5");
    EXPECT_EQ(c.ValidateData(), "");
    InTransaction([&] { c.SaveData(); });
    return c.LastSavedId;
  }

  // An approval job's row: the record loaded without validation by the
  // job's one engine of the type, acting as user, the action applied and
  // the record saved with the workflow step skipped, in one transaction
  // that a refusal rolls back. The runtime's refusal text.
  std::string Job(int64_t id, const std::string& action, const std::string& user, const std::string& groups,
                  int lno) {
    As(user, groups);
    if (!job) {
      job = NewCall("dcwf");
      job->CreateMapObjects();
    }
    TDbCall& c = *job;
    c.WorkFlow->FUsername = user;
    c.WorkFlow->FUsergroup = groups;
    c.dataval = false;
    c.LoadData(id);
    TWorkflowRuntime* rt = c.WorkFlow.get();
    c.Parser->OnSaveTrans = [rt] { return rt->SaveTrans(); };
    mgr->StartTransaction(Project());
    try {
      rt->SetAction(action, "dchdr", "dcwf", Id(id), "", lno, rt->EnblAppLevel, false);
      if (!rt->ErrString.empty()) {
        mgr->RollBack(Project());
        return rt->ErrString;
      }
      trace.clear();
      c.CallFromSaveDataInWFAction = true;
      c.SaveData();
      c.CallFromSaveDataInWFAction = false;
    } catch (...) {
      mgr->RollBack(Project());
      throw;
    }
    mgr->Commit(Project());
    return "";
  }

  // wkid, app_level, app_slevel and app_desc of the record.
  std::string Primary(int64_t id) {
    return db->Value("select concat(coalesce(wkid, ''), ' ', coalesce(app_level, -1), ' ', coalesce(app_slevel, "
                     "-1), ' ', coalesce(app_desc, -1)) from dchdr where dchdrid = " + Id(id));
  }
  // "user level code" per history row, in time order.
  Lines History(int64_t id) {
    const std::string time = db->Pg() ? "to_timestamp(app_datetime, 'dd/mm/yyyy hh24:mi:ss')"
                                      : "str_to_date(app_datetime, '%Y-%m-%d %H:%i:%s')";
    return Column("select concat(updusername, ' ', app_level, ' ', app_desc) from dcwfWorkflow where recordid = " +
                  Id(id) + " order by " + time + ", app_level");
  }
  // "towhom fromwhom level status" per task of the record, sorted.
  Lines Tasks(int64_t id) {
    Lines out = Column("select concat(towhom, ' ', fromwhom, ' ', app_level, ' ', status) from qntasks where "
                       "recordid = " + Id(id));
    std::sort(out.begin(), out.end());
    return out;
  }
  // The tags noted by the workflow events, in the order written.
  Lines Events() { return Column("select tag from evlog order by n"); }
  std::string Balance(const std::string& table) { return db->Value("select balance from " + table); }
  bool TracedStart(const std::string& start) const {
    return std::any_of(trace.begin(), trace.end(), [&](const std::string& t) { return t.rfind(start, 0) == 0; });
  }

  std::unique_ptr<TWorkflow> wf;
  std::unique_ptr<TDbCall> job;
};

}  // namespace dbwftest
