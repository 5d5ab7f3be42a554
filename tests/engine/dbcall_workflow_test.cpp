// The engine with the approval workflow of its transaction type, on
// PostgreSQL and MariaDB: the runtime's wiring, the workflow step of a save
// with the posting by approval state, the approval bar of a load, the
// approval jobs' load-act-save, the status events, the clean-up of a
// deletion and a cancellation, and a type without a workflow.

#include <gtest/gtest.h>

#include "engine/uMDMap.h"
#include "engine/uProvideLink.h"
#include "transaction/uValidate.h"
#include "platform/rtl/Exceptions.h"
#include "tests/engine/dbcall_workflow_fixture.h"

namespace {

using dbwftest::Lines;

class DbCallWorkflow : public dbwftest::DbCallWorkflowTest {
 protected:
  static Lines AttributeNames(const IXMLNode& n) {
    Lines out;
    for (int i = 0; i < n.AttributeCount(); ++i) out.push_back(n.AttributeName(i));
    return out;
  }
  // Loads the record as the action runner's load-and-save does, keeping
  // every loaded grid row, and saves it again with a new remark.
  void Resave(TDbCall& c, int64_t id) {
    c.LoadData(id);
    for (int i = 0; i < c.NewMaxRows.Count(); ++i)
      if (c.NewMaxRows[i] != "*") c.NewMaxRows.SetStrings(i, IntToStr(c.StoreData->GetRowCount(i + 1)));
    c.SubmitValue("remarks", "again", "", 0, 0, 0);
    ASSERT_EQ(c.ValidateData(), "");
    InTransaction([&] { c.SaveData(); });
  }
};

TEST_P(DbCallWorkflow, EveryEngineGetsARuntimeOnItsOwnParser) {
  auto c = NewCall("dcwf");
  ASSERT_TRUE(c->WorkFlow);
  EXPECT_TRUE(c->WorkFlow->Active);
  EXPECT_TRUE(c->StoreData->HasWorkFlow);
  EXPECT_EQ(c->WorkFlow->Parser, c->Parser.get());
  EXPECT_EQ(c->Validate->Parser, c->Parser.get());
  // SetTransid registered its variables in the engine's parser.
  EXPECT_EQ(c->Parser->GetVarValue("WF_Applevel"), "0");
  c->CreateMapObjects();
  EXPECT_TRUE(c->MDMap->HasWorkFlow);
  EXPECT_EQ(c->ProvideLink->WorkFlow, "");

  auto d = NewCall("dcdoc");
  ASSERT_TRUE(d->WorkFlow);
  EXPECT_FALSE(d->WorkFlow->Active);
  EXPECT_FALSE(d->StoreData->HasWorkFlow);
  d->CreateMapObjects();
  EXPECT_FALSE(d->MDMap->HasWorkFlow);
  EXPECT_EQ(d->ProvideLink->WorkFlow, "approve");

  trace.clear();
  c.reset();
  const auto at = [this](const char* line) { return std::find(trace.begin(), trace.end(), line) - trace.begin(); };
  EXPECT_LT(at("Freeing EventList"), at("Freeing Workflow Obj"));
  EXPECT_LT(at("Freeing Workflow Obj"), at("Freeing DbCall Completed"));
  EXPECT_LT(at("Freeing DbCall Completed"), static_cast<long>(trace.size()));
}

TEST_P(DbCallWorkflow, ATypeWithoutAWorkflowSavesAndLoadsAsWithout) {
  auto c = NewCall("dcdoc");
  const int64_t id = SaveNew(*c, "P-1");
  // Its gen map and md map post at once; no workflow row is written.
  EXPECT_EQ(Count("dcgenhdr"), 1);
  EXPECT_EQ(Balance("dcacct"), "135.00");
  EXPECT_EQ(Count("qntasks"), 0);
  EXPECT_EQ(Count("dcwfWorkflow"), 0);
  EXPECT_EQ(Rows("select coalesce(wkid, ''), app_desc from dchdr"), ",1");
  c->LoadData(id);
  EXPECT_FALSE(c->ApprovalNode);
  EXPECT_EQ(c->StoreData->GetFieldValue("docno", 1), "P-1");
}

TEST_P(DbCallWorkflow, ANewRecordEntersTheWorkflowAndAPendingOneIsLeftAlone) {
  auto c = NewCall("dcwf");
  const int64_t id = SaveNewWf(*c, "W-1");
  EXPECT_EQ(Primary(id), "WK1 1 1 4");
  EXPECT_EQ(History(id), (Lines{"ravi 0 0", "ravi 1 4"}));
  EXPECT_EQ(Tasks(id), (Lines{"mona ravi 1 1"}));
  // The saver's own approval at level 1 is an intermediate one.
  EXPECT_EQ(Events(), (Lines{"everyapprove"}));
  EXPECT_EQ(c->WorkFlow->AppStatus, "Approve");
  EXPECT_FALSE(c->CallWorkFlowApproval);
  EXPECT_EQ(c->StoreData->FieldList.Count(), 0);
  // Everything that waits for the approval waits.
  EXPECT_EQ(Balance("dcacct"), "100.00");
  EXPECT_EQ(Balance("dcrej"), "0.00");
  EXPECT_EQ(Count("dcgenhdr"), 0);

  // Saved again while it waits at level 2: the runtime is asked and says no.
  trace.clear();
  Resave(*c, id);
  EXPECT_TRUE(TracedStart("select wkid,app_level,app_slevel from dchdr"));
  EXPECT_FALSE(TracedStart("select wkid,app_level,app_desc,app_slevel,wfroles from"));
  EXPECT_EQ(Primary(id), "WK1 1 1 4");
  EXPECT_EQ(History(id), (Lines{"ravi 0 0", "ravi 1 4"}));
  EXPECT_EQ(Tasks(id), (Lines{"mona ravi 1 1"}));
  EXPECT_EQ(Events(), (Lines{"everyapprove"}));
  EXPECT_EQ(Joined("select remarks from dcfoot"), "again");
}

TEST_P(DbCallWorkflow, APlainSaveThatApprovesKeepsTheRecordForItsNextSave) {
  // The manager's level is the last: her save approves at once, and the
  // "On Approve" action asks for another save.
  As("mona", "manager");
  auto c = NewCall("dcwf");
  const int64_t id = SaveNewWf(*c, "W-2");
  EXPECT_EQ(Primary(id), "WK1 2 2 1");
  EXPECT_EQ(Events(), (Lines{"approve"}));
  EXPECT_TRUE(c->WorkFlow->ToBeSaved);
  EXPECT_TRUE(c->CallWorkFlowApproval);
  EXPECT_TRUE(c->ClearFields);
  EXPECT_EQ(c->StoreData->LastSavedRecordId, id);
  EXPECT_EQ(c->StoreData->GetFieldValue("docno", 1), "W-2");
  // The posting by approval state, once.
  EXPECT_EQ(Balance("dcacct"), "135.00");
  EXPECT_EQ(Rows("select gdocno, gtotal from dcgenhdr"), "W-2,35.00");
  EXPECT_EQ(Balance("dcrej"), "0.00");
}

TEST_P(DbCallWorkflow, TheApprovalBarOfALoad) {
  auto c = NewCall("dcwf");
  const int64_t a = SaveNewWf(*c, "W-1");
  const int64_t b = SaveNewWf(*c, "W-2");
  Exec("update dchdr set wkid = null where dchdrid = " + Id(b));

  As("mona", "manager");
  auto m = NewCall("dcwf");
  m->LoadData(a);
  ASSERT_TRUE(m->ApprovalNode);
  const IXMLNode n = m->ApprovalNode;
  EXPECT_EQ(n.NodeName(), "approval");
  EXPECT_FALSE(n.ParentNode());
  EXPECT_EQ(AttributeNames(n), (Lines{"btn", "status", "appstatus", "lno", "elno", "dlgusr", "allowedit",
                                      "allowcancel", "readonlyform"}));
  EXPECT_EQ(n.Attribute("btn"), "a~r~v~t~");
  EXPECT_EQ(n.Attribute("status"), m->WorkFlow->StrStatus);
  EXPECT_NE(n.Attribute("status").find("Pending with 'mona'"), std::string::npos) << n.Attribute("status");
  EXPECT_EQ(n.Attribute("appstatus"), "Approve");
  EXPECT_EQ(n.Attribute("lno"), "1");
  EXPECT_EQ(n.Attribute("elno"), "2");
  EXPECT_EQ(n.Attribute("dlgusr"), "false");
  EXPECT_EQ(n.Attribute("allowedit"), "false");
  EXPECT_EQ(n.Attribute("allowcancel"), "false");
  EXPECT_EQ(n.Attribute("readonlyform"), "false");

  // A record outside the workflow shows no bar, not the previous record's.
  m->LoadData(b);
  EXPECT_FALSE(m->ApprovalNode);

  auto e = NewCall("dcwf");
  EXPECT_TRUE(e->EnableApprovalBar(a));
  ASSERT_TRUE(e->ApprovalNode);
  EXPECT_EQ(AttributeNames(e->ApprovalNode), (Lines{"btn", "status", "appstatus", "lno", "elno", "allowedit",
                                                    "allowcancel", "readonlyform"}));
  EXPECT_EQ(e->ApprovalNode.Attribute("btn"), "a~r~v~t~");
  EXPECT_FALSE(e->EnableApprovalBar(b));
  EXPECT_FALSE(e->ApprovalNode);

  // A cancelled record keeps its bar, without status and without actions.
  InTransaction([&] { NewCall("dcwf")->CancelTransaction(a, "void"); });
  auto f = NewCall("dcwf");
  f->LoadData(a);
  ASSERT_TRUE(f->ApprovalNode);
  EXPECT_EQ(f->ApprovalNode.Attribute("status"), "");
  EXPECT_EQ(f->ApprovalNode.Attribute("btn"), "");
}

TEST_P(DbCallWorkflow, ApprovalJobsPostOnlyOnTheFinalApproval) {
  auto c = NewCall("dcwf");
  const int64_t a = SaveNewWf(*c, "W-1");
  ASSERT_EQ(Job(a, "approve", "mona", "manager", 1), "");
  EXPECT_EQ(Primary(a), "WK1 2 1 1");
  EXPECT_EQ(Events(), (Lines{"everyapprove", "approve"}));
  // The save of the job skipped the workflow step but not the posting.
  EXPECT_FALSE(TracedStart("select wkid,app_level,app_slevel from"));
  EXPECT_FALSE(TracedStart("select wkid,app_level,app_desc,app_slevel,wfroles from"));
  EXPECT_EQ(Balance("dcacct"), "135.00");
  EXPECT_EQ(Rows("select gdocno, gtotal from dcgenhdr"), "W-1,35.00");
  EXPECT_EQ(Balance("dcrej"), "0.00");
  EXPECT_EQ(Tasks(a), (Lines{"mona ravi 1 0"}));

  // Started by a user of no level: level 1's approval is an intermediate
  // one and posts nothing, although the job's engine has just posted the
  // previous row's final approval.
  As("omar", "");
  auto o = NewCall("dcwf");
  const int64_t b = SaveNewWf(*o, "W-2");
  EXPECT_EQ(Primary(b), "WK1 0 0 0");
  EXPECT_EQ(Events(), (Lines{"everyapprove", "approve"}));
  ASSERT_EQ(Job(b, "approve", "ravi", "clerk", 0), "");
  EXPECT_EQ(Primary(b), "WK1 1 0 4");
  EXPECT_EQ(Events(), (Lines{"everyapprove", "approve", "everyapprove"}));
  EXPECT_EQ(Balance("dcacct"), "135.00");
  EXPECT_EQ(Count("dcgenhdr"), 1);
  ASSERT_EQ(Job(b, "approve", "mona", "manager", 1), "");
  EXPECT_EQ(Events(), (Lines{"everyapprove", "approve", "everyapprove", "approve"}));
  EXPECT_EQ(Balance("dcacct"), "170.00");
  EXPECT_EQ(Count("dcgenhdr"), 2);

  // A stale task changes nothing and says why.
  EXPECT_NE(Job(b, "approve", "mona", "manager", 1), "");
  EXPECT_EQ(Balance("dcacct"), "170.00");
}

TEST_P(DbCallWorkflow, RejectionAndReturnJobs) {
  auto c = NewCall("dcwf");
  const int64_t a = SaveNewWf(*c, "W-1");
  const int64_t b = SaveNewWf(*c, "W-2");
  ASSERT_EQ(Job(a, "reject", "mona", "manager", 1), "");
  EXPECT_EQ(Primary(a), "WK1 2 1 5");
  EXPECT_EQ(Events(), (Lines{"everyapprove", "everyapprove", "reject"}));
  EXPECT_EQ(Balance("dcrej"), "35.00");
  EXPECT_EQ(Balance("dcacct"), "100.00");
  EXPECT_EQ(Count("dcgenhdr"), 0);

  ASSERT_EQ(Job(b, "Return", "mona", "manager", 1), "");
  EXPECT_EQ(Events(), (Lines{"everyapprove", "everyapprove", "reject", "return"}));
  EXPECT_EQ(Balance("dcrej"), "35.00");
  EXPECT_EQ(Balance("dcacct"), "100.00");
}

TEST_P(DbCallWorkflow, StatusEventsFollowTheStatusWordExactly) {
  struct Case {
    const char* status;
    Lines events;
    const char* maps;
  };
  const Case cases[] = {
      {"Approved", {"approve"}, "approve"},
      {"created", {"create"}, ""},
      {"modified", {"create"}, ""},
      {"Approve", {"everyapprove"}, ""},
      {"Rejected", {"reject"}, "reject"},
      {"Return", {"return"}, ""},
      {"approved", {}, ""},
      {"Created", {}, ""},
      {"rejected", {}, ""},
      {"Review", {}, ""},
      {"", {}, ""},
  };
  auto c = NewCall("dcwf");
  c->CreateMapObjects();
  for (const Case& k : cases) {
    Exec("delete from evlog");
    c->MDMap->WorkFlow = "";
    c->ProvideLink->WorkFlow = "";
    c->WorkFlow->AppStatus = k.status;
    trace.clear();
    c->DoWorkFlowAction();
    EXPECT_EQ(Events(), k.events) << k.status;
    EXPECT_EQ(c->MDMap->WorkFlow, k.maps) << k.status;
    EXPECT_EQ(c->ProvideLink->WorkFlow, k.maps) << k.status;
    EXPECT_TRUE(Traced(std::string("Workflow status : ") + k.status)) << k.status;
  }
}

TEST_P(DbCallWorkflow, DeletingRemovesTheWorkflowRowsCancellingClosesTheTasks) {
  auto c = NewCall("dcwf");
  const int64_t a = SaveNewWf(*c, "W-1");
  const int64_t b = SaveNewWf(*c, "W-2");
  const int64_t d = SaveNewWf(*c, "W-3");
  const Lines history = History(b);
  ASSERT_EQ(history.size(), 2u);

  InTransaction([&] { NewCall("dcwf")->DeleteData(a); });
  EXPECT_EQ(Tasks(a), Lines{});
  EXPECT_EQ(History(a), Lines{});

  InTransaction([&] { NewCall("dcwf")->CancelTransaction(b, "void"); });
  EXPECT_EQ(Tasks(b), (Lines{"mona ravi 1 2"}));
  EXPECT_EQ(History(b), history);

  auto e = NewCall("dcwf");
  e->CreateMapObjects();
  e->LoadData(d);
  InTransaction([&] { e->CancelData(d, "void"); });
  EXPECT_EQ(Rows("select cancel from dchdr where dchdrid = " + Id(d)), "T");
  EXPECT_EQ(Tasks(d), (Lines{"mona ravi 1 1"}));
  EXPECT_EQ(History(d).size(), 2u);
}

TEST_P(DbCallWorkflow, RegWFFieldsRegistersTheNamedFieldValues) {
  auto c = NewCall("dcwf");
  Header(*c, "W-7");
  c->SubmitValue("Zyv_WorkFlowFields",
                 "wfdoc=docno, wfacc = acccode ,noequals,=docno,wfempty=,wfnone=nosuchfield,wfdate=docdate", "",
                 0, 0, 0);
  // A registered variable keeps its first type, so only the skipped ones
  // are there beforehand.
  for (const char* v : {"noequals", "wfempty", "wfnone"}) c->Parser->RegisterVar(v, 'c', "untouched");
  c->RegWFFields();
  struct Case {
    const char* var;
    const char* value;
    const char* type;
  };
  const Case cases[] = {
      {"wfdoc", "W-7", "c"},          {"wfacc", "A1", "c"},           {"wfdate", "05/03/2024", "d"},
      {"noequals", "untouched", "c"}, {"wfempty", "untouched", "c"}, {"wfnone", "untouched", "c"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(c->Parser->GetVarValue(k.var), k.value) << k.var;
    EXPECT_EQ(c->Parser->LastVarType, k.type) << k.var;
  }
}

TEST_P(DbCallWorkflow, ARuntimeFailureReachesTheCallersRollback) {
  Exec("drop table dcwfWorkflow");
  auto c = NewCall("dcwf");
  c->SaveTrans = [] { return std::string("caller's"); };
  Header(*c, "W-9");
  Line(*c, "bolt", "1", "1");
  ASSERT_EQ(c->ValidateData(), "");
  mgr->StartTransaction(Project());
  EXPECT_THROW(c->SaveData(), Exception);
  mgr->RollBack(Project());
  EXPECT_EQ(Count("dchdr"), 0);
  EXPECT_EQ(Count("qntasks"), 0);
  ASSERT_TRUE(c->Parser->OnSaveTrans);
  EXPECT_EQ(c->Parser->OnSaveTrans(), "caller's");
}

INSTANTIATE_TEST_SUITE_P(Servers, DbCallWorkflow, ::testing::Values("postgre", "mysql"));

TEST(DbCallApprovalButtons, OneCodePerKnownActionInListOrder) {
  struct Case {
    Lines actions;
    const char* btn;
  };
  const Case cases[] = {
      {{"Approve", "Reject", "Return", "Review"}, "a~r~t~v~"},
      {{"approve", "reject", "review", "return"}, "a~r~v~t~"},
      {{"view comments", "REVIEW", "approve"}, "v~a~"},
      {{}, ""},
  };
  for (const Case& k : cases) {
    TStringList l;
    for (const auto& a : k.actions) l.Add(a);
    EXPECT_EQ(TDbCall::ApprovalButtons(l), k.btn);
  }
}

}  // namespace
