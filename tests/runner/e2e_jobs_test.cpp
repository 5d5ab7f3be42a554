// The built-in jobs that act on saved records, run through the built
// program on PostgreSQL and MariaDB: "bulkapprove" over its job table,
// "actonoverdue" over the overdue tasks of "qntasks", and "repostgenmap"
// over its job table. The records are entered by a scheduled SQL post, so
// they stand in their workflow with their history and tasks as a user's
// save leaves them.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "db/uDBManager.h"
#include "store/uQnProvider.h"
#include "tests/engine/provide_link_fixture.h"
#include "tests/runner/e2e_fixture.h"
#include "workflow/uWorkFlow.h"

namespace e2e {
namespace {

using Texts = std::vector<std::string>;

std::string Field(const std::string& name, const std::string& type) {
  return "<" + name + " cat=\"field\"><a1>" + name + "</a1><a2>" + name + "</a2><a3>" + type +
         "</a3><a4>12</a4><a5>" + (type == "n" ? "2" : "0") +
         "</a5><a6>to be entered</a6><a9>True</a9><a12>True</a12><a15>True</a15><a7><a22/></a7></" + name + ">";
}

// A structure of one frame (docno, amount) on table; with saveOnApprove its
// approval asks for the record to be saved again, so the job saves it
// rather than only posting its maps.
std::string DocXml(const std::string& name, const std::string& table, bool saveOnApprove) {
  std::string xml = "<root><header><a1>" + name + "</a1><a2>" + name + "</a2></header><dc1 cat=\"dc\"><a3>1</a3><a5>" +
                    table + "</a5><a6>False</a6></dc1>" + Field("docno", "c") + Field("amount", "n");
  if (saveOnApprove)
    xml += "<actions><wfapprove localnum=\"1\" apply=\"On Approve\"><s op=\"5\" task=\"scripts\"><p><script>"
           "<l>ToSaveTrans := {T}</l></script></p></s></wfapprove></actions>";
  return xml + "</root>";
}

// Level 1 the group "clerk" (the user of the runs), level 2 "manager".
constexpr const char* kTwoLevels =
    "<root maxlevel=\"2\">"
    "<Level1 role=\"clerk\"><actions approve=\"y\" reject=\"y\" review=\"y\" return=\"y\"/></Level1>"
    "<Level2 role=\"manager\"><actions approve=\"y\" reject=\"y\" review=\"y\" return=\"y\"/></Level2>"
    "</root>";

// Said by the test trigger when a record update is refused; the commas
// must reach the job row whole.
constexpr const char* kRefusal = "Refused by the audit, record BAD, amount 13, kept as it was";

class E2eJobs : public RunnerTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    OpenProject(GetParam());
    if (HasFatalFailure()) return;
    ConnectInProcess(m, prov);
  }
  void TearDown() override {
    wf.reset();
    prov.reset();
    m.reset();
  }

  bool Pg() const { return GetParam() == "postgre"; }
  std::string Ts() const { return Pg() ? "timestamp" : "datetime"; }
  std::string PrimaryColumns() const {
    return "sourceid bigint, mapname varchar(30), cancel varchar(1), cancelremarks varchar(100), createdon " + Ts() +
           ", createdby varchar(30), modifiedon " + Ts() + ", username varchar(30), siteno integer";
  }
  void StoreStructure(const std::string& name, const std::string& xml) {
    prov->SetStructure("tstructs", name, name, LoadXMLData(xml), false);
  }

  // "ewdoc" on "ewhdr" (saved again on approval) and "exdoc" on "exhdr",
  // both in the workflow WK1; users clerk, mona (manager) and omar (none).
  void MakeWorkflowDocs() {
    for (const char* user : {"clerk", "mona", "omar"})
      Exec(std::string("insert into qnusers (username, actflag) values ('") + user + "', 't')");
    Exec("insert into qnuserlevelgroups (username, usergroup) values ('clerk', 'clerk'), ('mona', 'manager')");
    wf = std::make_unique<TWorkflow>(prov.get());
    wf->SaveWorkflow("WK1", "Doc approval", LoadXMLData(kTwoLevels));
    for (const auto& [doc, table, save] :
         {std::tuple{"ewdoc", "ewhdr", true}, std::tuple{"exdoc", "exhdr", false}}) {
      Exec(std::string("create table ") + table + " (" + table + "id bigint primary key, " + PrimaryColumns() +
           ", docno varchar(12), amount numeric(12,2))");
      StoreStructure(doc, DocXml(doc, table, save));
      wf->SaveAttach("WK1", doc, "", "", "", "");
      wf->createWorkTables("", std::string(doc) + "Workflow", table);
    }
    Exec("create table docsrc (doc varchar(10), docno varchar(12), amount numeric(12,2), n integer)");
  }
  // Enters the documents through an SQL post, in the order given, and ages
  // the history the saves wrote.
  void Enter(const std::vector<std::pair<std::string, std::string>>& docs) {
    Exec("delete from docsrc");
    int n = 0;
    for (const auto& [doc, docno] : docs)
      Exec("insert into docsrc values ('" + doc + "', '" + docno + "', 35, " + std::to_string(++n) + ")");
    ActionXml action("entry", "breakonerror=\"yes\"");
    for (const char* doc : {"ewdoc", "exdoc"})
      action.Task({std::string("sqlpost({select docno, amount from docsrc where doc = '") + doc +
                   "' order by n}, {" + doc + "}, {}, {}, {})"});
    StoreAction("entry", action);
    ForgetRun();
    ASSERT_EQ(RunAction("entry"), 0) << ErrorLog();
    ASSERT_EQ(ErrorLog(), "");
    Age();
    ForgetRun();
  }

  // History times have whole seconds: the job's rows could share the
  // second of the save's and sort among them. Every history row moves a
  // minute back, as if the job ran a while after the saves.
  void Age() {
    for (const char* h : {"ewdocworkflow", "exdocworkflow"})
      Exec(Pg() ? std::string("update ") + h +
                      " set app_datetime = to_char(to_timestamp(app_datetime, 'DD/MM/YYYY HH24:MI:SS') - "
                      "interval '1 minute', 'DD/MM/YYYY HH24:MI:SS')"
                : std::string("update ") + h +
                      " set app_datetime = date_format(str_to_date(app_datetime, '%Y-%m-%d %H:%i:%s') - "
                      "interval 1 minute, '%Y-%m-%d %H:%i:%s')");
  }

  std::string Table(const std::string& doc) const { return doc == "ewdoc" ? "ewhdr" : "exhdr"; }
  std::string Id(const std::string& doc, const std::string& docno) {
    const Texts r = Rows("select " + Table(doc) + "id from " + Table(doc) + " where docno = '" + docno + "'");
    return r.size() == 1 ? r[0] : "?";
  }
  void Job(const std::string& doc, const std::string& docno, const std::string& actno, const std::string& user,
           int level = 1) {
    const std::string id = doc == "abdoc" ? "4242" : Id(doc, docno);
    Exec("insert into Zyv_BulkApproval (sname, recordid, ActNo, PendingWith, app_level) values ('" + doc + "', " +
         id + ", " + actno + ", '" + user + "', " + std::to_string(level) + ")");
  }

  // "wkid level desc" of the record.
  std::string Primary(const std::string& doc, const std::string& docno) {
    const Texts r = Rows("select concat(coalesce(wkid, ''), ' ', coalesce(app_level, -1), ' ', coalesce(app_desc, "
                         "-1)) from " + Table(doc) + " where docno = '" + docno + "'");
    return r.size() == 1 ? r[0] : "?";
  }
  // "user level desc" per history row, in time order.
  Texts History(const std::string& doc, const std::string& docno) {
    const std::string t = Pg() ? "to_timestamp(app_datetime, 'DD/MM/YYYY HH24:MI:SS')"
                               : "str_to_date(app_datetime, '%Y-%m-%d %H:%i:%s')";
    return Rows("select concat(updusername, ' ', app_level, ' ', app_desc) from " + doc + "workflow where recordid = " +
                Id(doc, docno) + " order by " + t + ", app_level");
  }
  // "towhom fromwhom level status" per task of the record, sorted.
  Texts Tasks(const std::string& doc, const std::string& docno) {
    Texts out = Rows("select concat(towhom, ' ', fromwhom, ' ', app_level, ' ', status) from qntasks where sname = '" +
                     doc + "' and recordid = " + Id(doc, docno));
    std::sort(out.begin(), out.end());
    return out;
  }
  // "status|remarks" of the job rows of the record, in the order written.
  Texts JobRows(const std::string& doc, const std::string& docno) {
    return Rows("select concat(status, '|', coalesce(remarks, '')) from Zyv_BulkApproval where sname = '" + doc +
                "' and recordid = " + (doc == "abdoc" ? "4242" : Id(doc, docno)));
  }
  int Count(const std::string& text, const std::string& line) {
    const Texts l = Lines(text);
    return static_cast<int>(std::count(l.begin(), l.end(), line));
  }
  void RefuseBad(const std::string& table) {
    if (Pg()) {
      Exec("create function refuse_bad() returns trigger language plpgsql as $$ begin if new.docno = 'BAD' then "
           "raise exception '" + std::string(kRefusal) + "'; end if; return new; end $$");
      Exec("create trigger " + table + "_refuse before update on " + table +
           " for each row execute function refuse_bad()");
    } else {
      Exec("create trigger " + table + "_refuse before update on " + table +
           " for each row begin if new.docno = 'BAD' then signal sqlstate '45000' set message_text = '" +
           kRefusal + "'; end if; end");
    }
  }

  std::unique_ptr<TDBManager> m;
  std::unique_ptr<TQnProvider> prov;
  std::unique_ptr<TWorkflow> wf;
};

// What the SQL post leaves: clerk's level 1 approved at once, the record
// waiting for mona at level 2.
const Texts kEntered{"clerk 0 0", "clerk 1 4"};

TEST_P(E2eJobs, BulkApprovalActsForThePendingUserRowByRow) {
  MakeWorkflowDocs();
  Enter({{"ewdoc", "A1"}, {"ewdoc", "A2"}, {"ewdoc", "A3"}, {"exdoc", "B1"}, {"exdoc", "B2"}, {"exdoc", "B3"}});
  ASSERT_EQ(Primary("ewdoc", "A1"), "WK1 1 4");
  ASSERT_EQ(History("ewdoc", "A1"), kEntered);
  ASSERT_EQ(Tasks("ewdoc", "A1"), (Texts{"mona clerk 1 1"}));
  // Action numbers: 0 and none approve, as do 1 ("Approved") and 4; 2
  // forwards for review; 5 rejects.
  Job("ewdoc", "A1", "0", "mona");
  Job("ewdoc", "A2", "1", "mona");
  Job("ewdoc", "A3", "4", "mona");
  Job("exdoc", "B1", "2", "mona");
  Job("exdoc", "B2", "0", "mona");
  Job("exdoc", "B3", "5", "mona");

  ASSERT_EQ(RunAction("bulkapprove"), 0) << ErrorLog();
  EXPECT_EQ(ErrorLog(), "");
  EXPECT_TRUE(HasLine(Trace(), "BulkApprove begins"));
  EXPECT_EQ(Count(Trace(), "Creating dbcall."), 2) << "one engine per structure";
  EXPECT_EQ(Count(Trace(), "Completed SetAction."), 6);
  for (const char* a : {"A1", "A2", "A3"}) {
    SCOPED_TRACE(a);
    EXPECT_EQ(Primary("ewdoc", a), "WK1 2 1");
    EXPECT_EQ(History("ewdoc", a), (Texts{"clerk 0 0", "clerk 1 4", "mona 2 1"}));
    EXPECT_EQ(Tasks("ewdoc", a), (Texts{"mona clerk 1 0"}));
    EXPECT_EQ(JobRows("ewdoc", a), (Texts{"1|"}));
  }
  EXPECT_EQ(Primary("exdoc", "B2"), "WK1 2 1") << "the row before asked for a review: this one approves";
  EXPECT_EQ(History("exdoc", "B2"), (Texts{"clerk 0 0", "clerk 1 4", "mona 2 1"}));
  EXPECT_EQ(Tasks("exdoc", "B2"), (Texts{"mona clerk 1 0"}));
  EXPECT_EQ(Primary("exdoc", "B3"), "WK1 2 5");
  EXPECT_EQ(History("exdoc", "B3"), (Texts{"clerk 0 0", "clerk 1 4", "mona 2 5"}));
  EXPECT_EQ(Tasks("exdoc", "B3"), (Texts{"mona clerk 1 0"}));
  for (const char* b : {"B1", "B2", "B3"}) EXPECT_EQ(JobRows("exdoc", b), (Texts{"1|"})) << b;
  // The save of the approval went through the engine, with its trace.
  EXPECT_TRUE(HasLineStartingWith(Trace(), "Time elapsed for insert/update = ")) << Trace();

  // A second run finds nothing pending.
  ForgetRun();
  ASSERT_EQ(RunAction("bulkapprove"), 0);
  EXPECT_EQ(Count(Trace(), "Creating dbcall."), 0);
}

TEST_P(E2eJobs, AFailedBulkRowIsMarkedWithItsMessageAndTheOthersGoOn) {
  MakeWorkflowDocs();
  Enter({{"ewdoc", "A4"}, {"ewdoc", "BAD"}, {"ewdoc", "A6"}, {"exdoc", "B4"}});
  RefuseBad("ewhdr");
  Job("abdoc", "", "0", "mona");   // no such structure; sorts first
  Job("ewdoc", "A4", "0", "omar");  // holds no task
  Job("ewdoc", "BAD", "0", "mona");
  Job("ewdoc", "A6", "0", "mona");
  // Two rows of one record: the first approves it and marks both done; the
  // second is still worked, refused, and marks both failed.
  Job("exdoc", "B4", "0", "mona");
  Job("exdoc", "B4", "0", "mona");

  ASSERT_EQ(RunAction("bulkapprove"), 0) << ErrorLog();
  EXPECT_EQ(Count(Trace(), "Creating dbcall."), 3);
  const Texts unknown = JobRows("abdoc", "");
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_EQ(unknown[0].substr(0, 2), "2|");
  EXPECT_GT(unknown[0].size(), 2u) << "the failure says why";

  EXPECT_EQ(JobRows("ewdoc", "A4"), (Texts{"2|This transaction is not pending with omar."}));
  EXPECT_EQ(Primary("ewdoc", "A4"), "WK1 1 4");
  EXPECT_EQ(History("ewdoc", "A4"), kEntered);
  EXPECT_EQ(Tasks("ewdoc", "A4"), (Texts{"mona clerk 1 1"}));

  const Texts bad = JobRows("ewdoc", "BAD");
  ASSERT_EQ(bad.size(), 1u);
  EXPECT_EQ(bad[0].substr(0, 2), "2|");
  EXPECT_NE(bad[0].find(kRefusal), std::string::npos) << bad[0];
  EXPECT_EQ(Primary("ewdoc", "BAD"), "WK1 1 4") << "rolled back";
  EXPECT_EQ(History("ewdoc", "BAD"), kEntered);
  EXPECT_EQ(Tasks("ewdoc", "BAD"), (Texts{"mona clerk 1 1"}));

  EXPECT_EQ(JobRows("ewdoc", "A6"), (Texts{"1|"})) << "the row after a failure of its engine";
  EXPECT_EQ(Primary("ewdoc", "A6"), "WK1 2 1");
  EXPECT_EQ(History("ewdoc", "A6"), (Texts{"clerk 0 0", "clerk 1 4", "mona 2 1"}));

  EXPECT_EQ(Primary("exdoc", "B4"), "WK1 2 1");
  EXPECT_EQ(History("exdoc", "B4"), (Texts{"clerk 0 0", "clerk 1 4", "mona 2 1"}));
  EXPECT_EQ(Tasks("exdoc", "B4"), (Texts{"mona clerk 1 0"}));
  const Texts twice = JobRows("exdoc", "B4");
  ASSERT_EQ(twice.size(), 2u);
  EXPECT_EQ(twice[0], twice[1]);
  EXPECT_EQ(twice[0].rfind("2|This transaction has been Approved by 'mona' on ", 0), 0u) << twice[0];

  const std::string log = ErrorLog();
  EXPECT_TRUE(HasLineEndingWith(log, "\\uDoCoreAction\\BulkApprove - This transaction is not pending with omar."))
      << log;
  EXPECT_TRUE(HasLineStartingWith(Trace(), "Error in workflow process. ")) << Trace();
}

TEST_P(E2eJobs, AKilledRunLeavesTheRowItWasWorkingPending) {
  MakeWorkflowDocs();
  Enter({{"ewdoc", "C1"}, {"ewdoc", "C2"}, {"ewdoc", "C3"}});
  for (const char* c : {"C1", "C2", "C3"}) Job("ewdoc", c, "0", "mona");
  const std::string c3 = Id("ewdoc", "C3");

  // The third record's row stays locked on a connection of the test's own,
  // so the run waits there for as long as the test wants.
  std::unique_ptr<TSqlConnection> locker = CreateDriverConnection(GetParam());
  locker->Open(db->ProjectParams());
  locker->StartTransaction();
  locker->Execute("update ewhdr set amount = amount where ewhdrid = " + c3, {});
  const pid_t run = Start({kProject, kUser, "bulkapprove", "true"});
  auto done = [&] {
    return Rows("select count(*) from Zyv_BulkApproval where status = 1") == Texts{"2"};
  };
  bool reached = false;
  for (int i = 0; i < 6000 && !(reached = done()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(reached) << Trace();
  ::kill(run, SIGKILL);
  EXPECT_EQ(Wait(run), 128 + SIGKILL);
  locker->Rollback();
  locker->Close();

  EXPECT_EQ(JobRows("ewdoc", "C1"), (Texts{"1|"}));
  EXPECT_EQ(JobRows("ewdoc", "C2"), (Texts{"1|"}));
  EXPECT_EQ(JobRows("ewdoc", "C3"), (Texts{"0|"}));
  EXPECT_EQ(Primary("ewdoc", "C3"), "WK1 1 4");
  EXPECT_EQ(History("ewdoc", "C3"), kEntered);
  EXPECT_EQ(Tasks("ewdoc", "C3"), (Texts{"mona clerk 1 1"}));

  ForgetRun();
  ASSERT_EQ(RunAction("bulkapprove"), 0) << ErrorLog();
  EXPECT_EQ(Count(Trace(), "Completed SetAction."), 1) << "only the row left pending";
  EXPECT_EQ(JobRows("ewdoc", "C3"), (Texts{"1|"}));
  EXPECT_EQ(Primary("ewdoc", "C3"), "WK1 2 1");
  EXPECT_EQ(History("ewdoc", "C3"), (Texts{"clerk 0 0", "clerk 1 4", "mona 2 1"}));
  EXPECT_EQ(History("ewdoc", "C1"), (Texts{"clerk 0 0", "clerk 1 4", "mona 2 1"})) << "not approved twice";
}

TEST_P(E2eJobs, OverdueTasksGetTheirDueActionAsTheirAddressee) {
  MakeWorkflowDocs();
  Enter({{"ewdoc", "D1"}, {"ewdoc", "D2"}, {"ewdoc", "D3"}, {"ewdoc", "D4"}, {"ewdoc", "D5"}, {"exdoc", "E1"}});
  const std::string past = Pg() ? "localtimestamp - interval '1 day'" : "now() - interval 1 day";
  const std::string ahead = Pg() ? "localtimestamp + interval '1 day'" : "now() + interval 1 day";
  auto due = [&](const std::string& doc, const std::string& docno, const std::string& when, int act) {
    Exec("update qntasks set dueby = " + when + ", dueact = " + std::to_string(act) + " where sname = '" + doc +
         "' and recordid = " + Id(doc, docno));
  };
  due("ewdoc", "D1", past, 0);   // approves
  due("exdoc", "E1", past, 5);   // rejects
  due("ewdoc", "D2", ahead, 4);  // not yet due
  due("ewdoc", "D3", past, 4);   // closed
  Exec("update qntasks set status = 0 where recordid = " + Id("ewdoc", "D3"));
  due("ewdoc", "D4", past, 4);  // its record is gone
  const std::string d4 = Id("ewdoc", "D4");
  Exec("delete from ewhdr where docno = 'D4'");
  // D5's task keeps the due time it was written with: none.
  Job("ewdoc", "D1", "0", "mona");

  ASSERT_EQ(RunAction("actonoverdue"), 0) << ErrorLog();
  EXPECT_TRUE(HasLine(Trace(), "ActOnOverDue begins"));
  EXPECT_EQ(Primary("ewdoc", "D1"), "WK1 2 1");
  EXPECT_EQ(History("ewdoc", "D1"), (Texts{"clerk 0 0", "clerk 1 4", "mona 2 1"}));
  EXPECT_EQ(Tasks("ewdoc", "D1"), (Texts{"mona clerk 1 0"}));
  EXPECT_EQ(JobRows("ewdoc", "D1"), (Texts{"1|"})) << "its bulk row is done as well";
  EXPECT_EQ(Primary("exdoc", "E1"), "WK1 2 5");
  EXPECT_EQ(History("exdoc", "E1"), (Texts{"clerk 0 0", "clerk 1 4", "mona 2 5"}));
  for (const char* d : {"D2", "D5"}) {
    EXPECT_EQ(Primary("ewdoc", d), "WK1 1 4") << d;
    EXPECT_EQ(History("ewdoc", d), kEntered) << d;
    EXPECT_EQ(Tasks("ewdoc", d), (Texts{"mona clerk 1 1"})) << d;
  }
  EXPECT_EQ(Primary("ewdoc", "D3"), "WK1 1 4");
  EXPECT_EQ(Tasks("ewdoc", "D3"), (Texts{"mona clerk 1 0"}));
  EXPECT_EQ(Rows("select status from qntasks where recordid = " + d4), (Texts{"1"})) << "still open";
  bool logged = false;
  for (const auto& l : Lines(ErrorLog())) logged = logged || l.find("\\uDoCoreAction\\ActOnOverDue - ") != std::string::npos;
  EXPECT_TRUE(logged) << ErrorLog();
  EXPECT_EQ(Rows("select count(*) from Zyv_BulkApproval where status = 2"), (Texts{"0"}))
      << "the overdue job writes no job status of its own";
}

// A job row without a record id can never be worked: it ends failed with
// the reason, marked by the row's other columns, and only it among the rows
// still pending; the good row beside it is worked, and the next run finds
// nothing left.
TEST_P(E2eJobs, AJobRowWithoutARecordIdEndsFailedAndTheOthersGoOn) {
  MakeWorkflowDocs();
  Enter({{"ewdoc", "N1"}, {"ewdoc", "N2"}, {"ewdoc", "N3"}});
  const std::string n2 = Id("ewdoc", "N2");
  const std::string past = Pg() ? "localtimestamp - interval '1 day'" : "now() - interval 1 day";
  const std::string ahead = Pg() ? "localtimestamp + interval '1 day'" : "now() + interval 1 day";
  // A task like N2's as a user's save writes it, with no record id.
  auto copyTask = [&](const std::string& dueby) {
    Exec("insert into qntasks (fromwhom, towhom, sname, recordid, status, upddatetime, message, dueby, app_level, "
         "dueact) select fromwhom, towhom, sname, null, status, upddatetime, 'Approve it', " + dueby +
         ", app_level, dueact from qntasks where recordid = " + n2);
  };
  // "id" or "none", the status and the text of each row, sorted.
  auto rows = [&](const std::string& table, const std::string& text) {
    Texts r = Rows("select concat(case when recordid is null then 'none' else 'id' end, '|', status, '|', "
                   "coalesce(" + text + ", '')) from " + table);
    std::sort(r.begin(), r.end());
    return r;
  };
  const std::string noId = "The job row has no record id";
  const struct {
    const char* Action;
    const char* Method;
    std::function<void()> Queue;
    std::function<Texts()> Rows;
    Texts Expected;
  } cases[] = {
      {"bulkapprove", "BulkApprove",
       [&] {
         Job("ewdoc", "N1", "0", "mona");
         Exec("insert into Zyv_BulkApproval (sname, recordid, ActNo, PendingWith, app_level) values "
              "('ewdoc', null, 0, 'mona', 1)");
         Exec("insert into Zyv_BulkApproval (sname, recordid, ActNo, PendingWith, app_level, status, remarks) "
              "values ('ewdoc', null, 0, 'mona', 1, 2, 'earlier')");
       },
       [&] { return rows("Zyv_BulkApproval", "remarks"); },
       {"id|1|", "none|2|" + noId, "none|2|earlier"}},
      // The task not yet due stays open; N2's own task is closed by its
      // approval.
      {"actonoverdue", "ActOnOverDue",
       [&] {
         Exec("update qntasks set dueby = " + past + ", dueact = 4 where recordid = " + n2);
         copyTask(past);
         copyTask(ahead);
       },
       [&] { return rows("qntasks where sname = 'ewdoc' and (recordid is null or recordid = " + n2 + ")", "message"); },
       {"id|0|ewdoc is waiting for your approval/review", "none|1|Approve it", "none|2|" + noId}},
      {"repostgenmap", "RepostGenmap",
       [&] {
         Exec("insert into repostgenmap (transid, recordid, genmapname) values ('ewdoc', " + Id("ewdoc", "N3") +
              ", ''), ('ewdoc', null, '')");
         Exec("insert into repostgenmap (transid, recordid, genmapname, status, errormsg) values "
              "('ewdoc', null, '', 2, 'earlier')");
       },
       [&] { return rows("repostgenmap", "errormsg"); },
       {"id|1|", "none|2|" + noId, "none|2|earlier"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Action);
    c.Queue();
    ForgetRun();
    ASSERT_EQ(RunAction(c.Action), 0) << ErrorLog();
    EXPECT_EQ(c.Rows(), c.Expected);
    EXPECT_EQ(Lines(ErrorLog()).size(), 1u) << ErrorLog();
    EXPECT_TRUE(HasLineEndingWith(ErrorLog(), std::string("\\uDoCoreAction\\") + c.Method + " - " + noId))
        << ErrorLog();
    ForgetRun();
    ASSERT_EQ(RunAction(c.Action), 0) << ErrorLog();
    EXPECT_EQ(ErrorLog(), "") << "nothing was left to fail again";
    EXPECT_EQ(c.Rows(), c.Expected);
  }
  EXPECT_EQ(Primary("ewdoc", "N1"), "WK1 2 1");
  EXPECT_EQ(Primary("ewdoc", "N2"), "WK1 2 1");
}

// ---- repost

TEST_P(E2eJobs, RepostPostsTheNamedMapsOfRecordedSources) {
  using namespace pltest;
  const std::string pc = PrimaryColumns();
  Exec("create table sohdr (sohdrid bigint primary key, " + pc +
       ", docno varchar(20), company varchar(40), ctl varchar(1), amount numeric(14,2))");
  Exec("create table soline (solineid bigint primary key, sohdrid bigint, solinerow integer, item varchar(20), qty "
       "numeric(14,2), grp varchar(20), ok varchar(1))");
  Exec("create table sihdr (sihdrid bigint primary key, " + pc +
       ", invno varchar(20), srcid numeric(20), total numeric(14,2))");
  Exec("create table siline (silineid bigint primary key, sihdrid bigint, silinerow integer, item varchar(20), qty "
       "numeric(14,2))");
  Exec("create table sphdr (sphdrid bigint primary key, " + pc +
       ", item varchar(20), qty numeric(14,2), lineid numeric(20))");
  StoreStructure("sinv", Structure("sinv", InvoiceBody()));
  StoreStructure("spick", Structure("spick", PickBody()));
  StoreStructure("sord", Structure("sord", SourceBody() + InvoiceMap() + PickMap()));
  Exec("create table srcrows (n integer, docno varchar(20), amount numeric(14,2), item varchar(20), qty "
       "numeric(14,2))");
  Exec("insert into srcrows values (1, 'SO1', 10, 'bolt', 2), (2, 'SO2', 20, 'nut', 3)");
  ActionXml action("entry", "breakonerror=\"yes\"");
  action.Task({"sqlpost({select docno, amount, 't' as ctl, item, qty, 't' as ok from srcrows order by n}, {sord}, "
               "{docno}, {}, {})"});
  StoreAction("entry", action);
  ASSERT_EQ(RunAction("entry"), 0) << ErrorLog();
  const std::string so1 = Rows("select sohdrid from sohdr where docno = 'SO1'").at(0);
  const std::string so2 = Rows("select sohdrid from sohdr where docno = 'SO2'").at(0);
  ASSERT_EQ(Rows("select invno, total from sihdr order by invno"), (Texts{"SO1|10.00", "SO2|20.00"}));
  ASSERT_EQ(Rows("select item, qty from sphdr order by item"), (Texts{"bolt|2.00", "nut|3.00"}));

  // The targets drift from their sources.
  Exec("update sihdr set total = 0");
  Exec("delete from sphdr");
  Exec("insert into repostgenmap (transid, recordid, genmapname) values ('sord', " + so1 + ", ''), ('sord', " + so2 +
       ", 'topick'), ('sord', 999999, '')");
  ForgetRun();
  ASSERT_EQ(RunAction("repostgenmap"), 0) << ErrorLog();
  EXPECT_TRUE(HasLine(Trace(), "RepostGenmap begins"));
  EXPECT_TRUE(HasLine(Trace(), "Completed RepostGenmap for transid =sord recordid =" + so1)) << Trace();
  EXPECT_TRUE(HasLine(Trace(), "Completed RepostGenmap for transid =sord recordid =" + so2)) << Trace();
  EXPECT_EQ(Rows("select invno, total from sihdr order by invno"), (Texts{"SO1|10.00", "SO2|0.00"}))
      << "SO2 named only its pick map";
  EXPECT_EQ(Rows("select item, qty from sphdr order by item"), (Texts{"bolt|2.00", "nut|3.00"}));
  EXPECT_EQ(Rows("select count(*) from sihdr"), (Texts{"2"})) << "reposted in place, not doubled";
  const Texts rows = Rows("select recordid, status, coalesce(errormsg, '') from repostgenmap order by recordid");
  EXPECT_EQ(rows, (Texts{"999999|2|The record 999999 of sord does not exist", so1 + "|1|", so2 + "|1|"}));
  EXPECT_TRUE(HasLineEndingWith(ErrorLog(), "\\uDoCoreAction\\RepostGenmap - The record 999999 of sord does not exist"))
      << ErrorLog();
  EXPECT_TRUE(HasLineStartingWith(Trace(), "Error in RepostGenmap. ")) << Trace();
}

INSTANTIATE_TEST_SUITE_P(Kinds, E2eJobs, ::testing::Values("postgre", "mysql"),
                         [](const auto& info) { return info.param == "postgre" ? "Postgres" : "MariaDb"; });

}  // namespace
}  // namespace e2e
