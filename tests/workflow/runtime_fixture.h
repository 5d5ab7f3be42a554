#pragma once
// What the workflow runtime tests share: a project of the test's own on
// PostgreSQL or MariaDB with the purchase order type "ordr" (primary table
// "orders", history table "ordrWorkflow"), users, groups and delegations
// written by the test, a harness that saves records as the transaction
// engine will (the primary row written with SQL, then the runtime's save
// step, inside the test's own transaction), and one that acts on them in
// the approval jobs' order (Job).

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "tests/workflow/workflow_fixture.h"
#include "transaction/UGelmarEVAL.h"
#include "workflow/uWorkFlowRuntime.h"

// The runtime's private steps, for tests that look at one of them alone.
struct TWorkflowRuntimeProbe {
  static int GetUserLevel(TWorkflowRuntime& r, int applevel, const std::string& roles) {
    return r.GetUserLevel(applevel, roles, r.Wwkid, false, r.FUsergroup);
  }
  static void UseLevels(TWorkflowRuntime& r, const std::string& xml) {
    r.wfXML = LoadXMLData(xml);
    r.maxlevel = r.GetWorkMaxLevel("");
  }
  static std::string ExpandListParams(TWorkflowRuntime& r, const std::string& sql,
                                      const std::string& list) {
    return r.ExpandListParams(sql, list);
  }
  static std::vector<std::string> LevelUsers(TWorkflowRuntime& r, const std::string& roles) {
    TStringList users;
    r.GetLevelUsers(roles, users, false);
    return wftest::Items(users);
  }
  static std::string GetDelegations(TWorkflowRuntime& r, const std::string& user,
                                    const std::string& direction) {
    return r.GetDelegations(user, direction);
  }
  static std::string GetStartLevelUser(TWorkflowRuntime& r, const std::string& transid,
                                       const std::string& recordid) {
    return r.GetStartLevelUser(transid, recordid);
  }
  // The close of a step that stays at the acting user's level (level 1)
  // after she covered the removed roles of a mandatory level.
  static void CloseAfterCovering(TWorkflowRuntime& r, const std::string& removed) {
    r.Wtransid = "ordr";
    r.Wrecordid = "1";
    r.RemovedRoles = removed;
    r.LastAppLevel = r.Wapplevel = 1;
    r.WappInt = 4;
    r.DelegatedUsers.clear();
    r.CreateTasks("ordr", "1", "orders", r.wfXML, false, false);
  }
  static bool HasPendingRole(TWorkflowRuntime& r, const std::string& pending) {
    r.WRoles = pending;
    return r.HasPendingRole();
  }
  static std::string DelegatedRoles(TWorkflowRuntime& r) { return r.DelegatedRoles; }
  static std::vector<std::string> ApplyIdentificationValues(TWorkflowRuntime& r,
                                                            std::vector<std::string> users,
                                                            const std::string& username,
                                                            std::vector<std::string> fields,
                                                            const std::string& appdesc) {
    TStringList u, f;
    for (const auto& s : users) u.Add(s);
    for (const auto& s : fields) f.Add(s);
    r.ApplyIdentificationValues(u, username, f, appdesc);
    return wftest::Items(u);
  }
};

namespace rttest {

using wftest::Lines;

// The purchase workflow every test starts from: clerk, manager (due in
// two days and five hours), director.
constexpr const char* kThreeLevels =
    "<root maxlevel=\"3\">"
    "<Level1 role=\"clerk\"><actions approve=\"y\" reject=\"y\"/></Level1>"
    "<Level2 role=\"manager\"><actions approve=\"y\" reject=\"y\" return=\"y\"/>"
    "<days>2</days><hrs>5</hrs></Level2>"
    "<Level3 role=\"director\"><actions approve=\"y\" reject=\"y\"/></Level3>"
    "</root>";

class RuntimeServerTest : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "h24wf"; }
  void Settings(TGeneralFunctions& g) override {
    g.username = "alice";
    g.usergroup = "clerk";
    g.userroles = "default";
    // No "m_workflow" unless a test adds it (no list at all would count as
    // holding every variable).
    g.AppVars = std::make_unique<TStringList>();
    KeepTrace(g);
  }
  void Prepare() override {
    wf = std::make_unique<TWorkflow>(prov.get());
    Exec("create table orders (ordersid numeric(16), amount numeric(10))");
    prov->SetStructure("tstructs", "ordr", "Purchase Order",
                       LoadXMLData("<root wflow=\"t\"><h cat=\"tstruct\"><a1>ordr</a1><a24></a24></h>"
                                   "<dc1 cat=\"dc\"><a3>1</a3><a5>orders</a5><a6>False</a6>"
                                   "</dc1></root>"),
                       false);
    wf->createWorkTables("", "ordrWorkflow", "orders");
    Levels("WK1", "Purchase", kThreeLevels);
    parser = std::make_unique<TGelmarEVAL>(prov.get());
  }
  void TearDown() override {
    rt.reset();
    parser.reset();
    wf.reset();
    storetest::StoreServerTest::TearDown();
  }

  bool Pg() const { return GetParam() == "postgre"; }

  // The staff, workflow wkid attached (any other than "WK1" with erin as a
  // buyer and the levels given), and alice's saves of the records.
  void SavedUnder(std::initializer_list<int> ids, const std::string& wkid, const char* levels) {
    Staff();
    if (wkid != "WK1") {
      User("erin", "buyer");
      Levels(wkid, "Mandatory", levels);
    }
    Attach(wkid);
    Runtime();
    for (int id : ids) ASSERT_TRUE(Save(id));
  }

  // ---- definitions and people
  void Levels(const std::string& wkid, const std::string& caption, const std::string& xml) {
    wf->SaveWorkflow(wkid, caption, LoadXMLData(xml));
  }
  void Attach(const std::string& wkid, const std::string& condition = "") {
    wf->SaveAttach(wkid, "ordr", condition, "", "", "");
  }
  // until: "" open-ended, "today" the server day (its start), else a date
  // expression of the server.
  void User(const std::string& name, const std::string& group, const std::string& reportingto = "",
            bool active = true, const std::string& until = "") {
    if (Value("select count(*) from qnusers where username = '" + name + "'") == "0")
      Exec("insert into qnusers (username, actflag, reportingto) values ('" + name + "', '" +
           (active ? "t" : "f") + "', '" + reportingto + "')");
    const std::string end = until.empty() ? "null" : until == "today" ? Today() : until;
    Exec("insert into qnuserlevelgroups (username, usergroup, enddate) values ('" + name + "', '" +
         group + "', " + end + ")");
  }
  std::string Today() const { return Pg() ? "current_date" : "curdate()"; }
  void Delegate(const std::string& from, const std::string& to) {
    Exec("insert into qndelegateusers (fromuser, touser) values ('" + from + "', '" + to + "')");
  }
  // The people of the three-level purchase workflow.
  void Staff() {
    User("alice", "clerk", "bob");
    User("bob", "manager", "dave");
    User("carol", "assistant");
    User("dave", "director");
    Delegate("bob", "carol");
  }

  // ---- the engine's side
  // A runtime as the transaction engine makes one, acting as user.
  void Runtime(const std::string& user = "alice", const std::string& groups = "clerk") {
    rt = std::make_unique<TWorkflowRuntime>(prov.get());
    rt->Parser = parser.get();
    rt->SetTransid("ordr");
    rt->Schema = "";
    rt->WorkFlowAction = [this] {
      statuses.push_back(rt->AppStatus);
      if (onStatus) onStatus();
    };
    Act(user, groups);
  }
  void Act(const std::string& user, const std::string& groups) {
    rt->FUsername = user;
    rt->FUsergroup = groups;
  }
  // Saves record id: a new one is inserted first; a changed one goes
  // through the runtime only when DoWorkflowProcess says so. The result is
  // UpdatePrimaryTable's (false also when the step was not asked for).
  bool Save(int id, bool isNew = true) {
    const std::string rid = std::to_string(id);
    mgr->StartTransaction(Project());
    try {
      bool result = false;
      if (isNew) {
        prov->ExecSQL("insert into orders (ordersid, amount) values (" + rid + ", 100)", "", "",
                      false);
        // As the engine tells it of a row its save has just made.
        rt->SavedAsNew = true;
        result = rt->UpdatePrimaryTable("ordr", "orders", rid);
      } else {
        prov->ExecSQL("update orders set amount = amount + 1 where ordersid = " + rid, "", "",
                      false);
        if (rt->DoWorkflowProcess("ordr", "orders", rid))
          result = rt->UpdatePrimaryTable("ordr", "orders", rid);
      }
      mgr->Commit(Project());
      return result;
    } catch (...) {
      mgr->RollBack(Project());
      throw;
    }
  }

  // Acts on record id as the approval jobs do: the acting user and groups
  // set, the record loaded (the approval bar leaves EnblAppLevel), the
  // parser's savetrans pointed at the runtime, then SetAction inside the
  // job's own transaction, rolled back when ErrString is not empty. lno is
  // the task's level; -1 takes the app_level of the user's open task of the
  // record, or the record's own when the user has none. The result is
  // ErrString.
  std::string Job(int id, const std::string& action, const std::string& user,
                  const std::string& groups, int lno = -1, const std::string& comments = "") {
    const std::string rid = std::to_string(id);
    Age();
    Act(user, groups);
    rt->EnableToolbar("ordr", rid, "orders");
    parser->OnSaveTrans = [this] { return rt->SaveTrans(); };
    if (lno < 0) {
      const std::string task = Value("select min(app_level) from qntasks where recordid = '" + rid +
                                     "' and status = 1 and towhom = '" + user + "'");
      lno = std::stoi(!task.empty() ? task
                                    : Value("select coalesce(min(app_level), 0) from orders "
                                            "where ordersid = " + rid));
    }
    mgr->StartTransaction(Project());
    try {
      rt->SetAction(action, "orders", "ordr", rid, comments, lno, rt->EnblAppLevel, false);
    } catch (...) {
      mgr->RollBack(Project());
      throw;
    }
    if (!rt->ErrString.empty())
      mgr->RollBack(Project());
    else
      mgr->Commit(Project());
    return rt->ErrString;
  }

  // History times have whole seconds and a step's later rows lie a second
  // or two ahead, so a step run right after another could tie with it.
  // When a row is that recent, every row moves a minute back (order and
  // spacing kept), as if the job ran a while after the step before; a
  // second call changes nothing. Rows a test dates far ahead do not count.
  void Age() {
    const std::string t = HistoryTime();
    const std::string now = Pg() ? "localtimestamp" : "now()";
    if (Value("select count(*) from ordrworkflow where " + t + " > " + now +
              " - interval '2' second and " + t + " < " + now + " + interval '1' minute") == "0")
      return;
    Exec(Pg() ? "update ordrworkflow set app_datetime = to_char(" + t +
                    " - interval '1 minute', 'DD/MM/YYYY HH24:MI:SS')"
              : "update ordrworkflow set app_datetime = date_format(" + t +
                    " - interval 1 minute, '%Y-%m-%d %H:%i:%s')");
  }

  // ---- what the database holds
  // wkid, app_level, app_slevel, app_desc and wfroles of the record.
  std::string Primary(int id) {
    return Value(
        "select concat(coalesce(wkid, ''), ' ', coalesce(app_level, -1), ' ', "
        "coalesce(app_slevel, -1), ' ', coalesce(app_desc, -1), ' [', coalesce(wfroles, ''), "
        "']') from orders where ordersid = " +
        std::to_string(id));
  }
  // "user level code comment" per history row, in time order.
  Lines History(int id) {
    return Column(
        "select concat(updusername, ' ', app_level, ' ', app_desc, ' ', coalesce(comments, '')) "
        "from ordrworkflow where recordid = " +
        std::to_string(id) + " order by " + HistoryTime() + ", app_level");
  }
  std::string HistoryTime() const {
    return Pg() ? "to_timestamp(app_datetime, 'dd/mm/yyyy hh24:mi:ss')"
                : "str_to_date(app_datetime, '%Y-%m-%d %H:%i:%s')";
  }
  // "towhom from level status" per task of the record, sorted.
  Lines Tasks(int id, const std::string& extra = "") {
    Lines out = Column("select concat(towhom, ' ', fromwhom, ' ', app_level, ' ', status" + extra +
                       ") from qntasks where recordid = " + std::to_string(id));
    std::sort(out.begin(), out.end());
    return out;
  }
  // Every workflow table's rows as text, for "nothing changed".
  Lines Snapshot() {
    Lines out;
    for (const char* sql :
         {"select concat(ordersid, ' ', coalesce(wkid, ''), ' ', coalesce(app_level, -1), ' ', "
          "coalesce(app_slevel, -1), ' ', coalesce(app_desc, -1), ' ', coalesce(wfroles, '')) "
          "from orders",
          "select concat(recordid, ' ', updusername, ' ', app_level, ' ', app_desc, ' ', "
          "app_datetime, ' ', coalesce(comments, '')) from ordrworkflow",
          "select concat(towhom, ' ', fromwhom, ' ', status, ' ', app_level, ' ', upddatetime, "
          "' ', message) from qntasks",
          "select concat(fromuser, ' ', recordid) from qndelegatedtasks"}) {
      Lines part = Column(sql);
      std::sort(part.begin(), part.end());
      out.insert(out.end(), part.begin(), part.end());
      out.push_back("--");
    }
    return out;
  }
  std::string Value(const std::string& sql) { return db->Value(sql); }

  std::unique_ptr<TWorkflow> wf;
  std::unique_ptr<TGelmarEVAL> parser;
  std::unique_ptr<TWorkflowRuntime> rt;
  std::vector<std::string> statuses;
  std::function<void()> onStatus;
};

// A runtime over a manager "connected" to the scripted fake of a kind.
class RuntimeFakeTest : public qntest::TempStartFolder {
 protected:
  void Use(const std::string& kind) {
    mgr = std::make_unique<TDBManager>();
    fake = dbmtest::FakeConnected(*mgr, "h24fake", kind);
    ApplyDialect(*mgr->gf, kind);
    mgr->gf->connectionname = "h24fake";
    mgr->gf->IsService = true;
    mgr->gf->AppVars = std::make_unique<TStringList>();
    mgr->gf->DoDebug->Zyv_logfname = StartPath() + "Errorslog\\vykerrorlog.txt";
    prov = std::make_unique<TQnProvider>(mgr.get());
    parser = std::make_unique<TGelmarEVAL>(prov.get());
    // The user identity list of the constructor: no identity field.
    fake->Returns("from Qnusers where 1=2", {FakeColumn("username")}, {});
    rt = std::make_unique<TWorkflowRuntime>(prov.get());
    rt->Parser = parser.get();
    fake->ClearLog();
  }
  void TearDown() override {
    rt.reset();
    parser.reset();
    prov.reset();
    mgr.reset();
    qntest::TempStartFolder::TearDown();
  }
  std::vector<std::string> Sent() const {
    return qntest::WithoutLineEnds(fake->Statements());
  }
  std::unique_ptr<TDBManager> mgr;
  std::unique_ptr<TQnProvider> prov;
  std::unique_ptr<TGelmarEVAL> parser;
  std::unique_ptr<TWorkflowRuntime> rt;
  TFakeConnection* fake = nullptr;
};

}  // namespace rttest
