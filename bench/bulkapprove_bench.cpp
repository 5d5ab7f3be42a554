// The bulk approval job over 200 rows of "Zyv_BulkApproval" beside a plain
// loop doing the same work by hand: one transaction engine for the
// structure, then per record LoadData, SetAction, SaveData and the row's
// status update, one transaction each. Both sides approve the same kind of
// records of the same structure in the same run, on both servers: a clerk's
// save put each one into a two-level purchase workflow, and its approval by
// the manager asks for the record to be saved again. The records and the
// job rows of each pass are made fresh before it and not timed. Reported:
// milliseconds per pass of each side, their ratio (target: the job within
// 1.5 times the loop) and the statements per record of each side.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "db/uDBManager.h"
#include "db/uXDS.h"
#include "engine/uDbCall.h"
#include "platform/sql/SqlLog.h"
#include "runner/uDoCoreAction.h"
#include "store/uQnProvider.h"
#include "tests/db/dbmanager_fixture.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStructDef.h"
#include "workflow/uWorkFlow.h"
#include "workflow/uWorkFlowRuntime.h"

namespace {

constexpr double kTarget = 1.5;
constexpr int kRows = 200;
constexpr const char* kProject = "benchbulk";

constexpr const char* kTwoLevels =
    "<root maxlevel=\"2\">"
    "<Level1 role=\"clerk\"><actions approve=\"y\" reject=\"y\"/></Level1>"
    "<Level2 role=\"manager\"><actions approve=\"y\" reject=\"y\" return=\"y\"/></Level2>"
    "</root>";

std::string Field(const std::string& name, const std::string& type) {
  return "<" + name + " cat=\"field\"><a1>" + name + "</a1><a2>" + name + "</a2><a3>" + type +
         "</a3><a4>12</a4><a5>0</a5><a6>to be entered</a6><a9>True</a9><a12>True</a12><a15>True</a15>"
         "<a7><a22/></a7></" + name + ">";
}

struct TWorkFolder {
  TWorkFolder() { qnbench::EnterWorkFolder(); }
};

struct TRun {
  explicit TRun(const std::string& kind) : kind(kind), db(kind) {
    const std::string start = std::filesystem::current_path().string() + "/";
    db.WriteProjectFiles(start, kProject, "qwerty");
    const std::string ts = kind == "postgre" ? "timestamp" : "datetime";
    Exec("create table orders (ordersid bigint primary key, sourceid bigint, mapname varchar(30), cancel "
         "varchar(1), cancelremarks varchar(100), createdon " + ts + ", createdby varchar(30), modifiedon " + ts +
         ", username varchar(30), siteno integer, docno varchar(12), amount numeric(10))");
    for (const std::string& sql : qnbench::WorkflowUsers()) Exec(sql);
    RegisterCoreActionEngine();
    dbmtest::ServiceRun(mgr, start);
    if (!mgr.ConnectToDatabase(kProject)) throw ESqlError("could not connect the bench project");
    mgr.gf->username = "alice";
    mgr.gf->usergroup = "clerk";
    mgr.gf->AppVars = std::make_unique<TStringList>();
    auto logged = std::make_unique<TLoggedConnection>(std::move(mgr.Connection->dbx));
    logged->Recording = false;
    log = logged.get();
    mgr.Connection->dbx = std::move(logged);
    prov = std::make_unique<TQnProvider>(&mgr);
    prov->SetStructure(
        "tstructs", "ordr", "Purchase Order",
        LoadXMLData("<root><header><a1>ordr</a1><a2>Purchase Order</a2></header><dc1 cat=\"dc\"><a3>1</a3><a5>"
                    "orders</a5><a6>False</a6></dc1>" + Field("docno", "c") + Field("amount", "n") +
                    "<actions><wfapprove localnum=\"1\" apply=\"On Approve\"><s op=\"5\" task=\"scripts\"><p>"
                    "<script><l>ToSaveTrans := {T}</l></script></p></s></wfapprove></actions></root>"),
        false);
    TWorkflow wf(prov.get());
    wf.createWorkTables("", "ordrWorkflow", "orders");
    wf.SaveWorkflow("WK1", "Purchase", LoadXMLData(kTwoLevels));
    wf.SaveAttach("WK1", "ordr", "", "", "", "");
    parser = std::make_unique<TGelmarEVAL>(prov.get());
    rt = std::make_unique<TWorkflowRuntime>(prov.get());
    rt->Parser = parser.get();
    rt->SetTransid("ordr");
  }
  void Exec(const std::string& sql) { db.Session().Execute(sql, {}); }

  // alice's saves of kRows new records, and their job rows for bob when
  // asked: not timed. The ids of the records.
  std::vector<int64_t> Fresh(bool jobRows) {
    std::vector<int64_t> ids;
    rt->FUsername = "alice";
    rt->FUsergroup = "clerk";
    for (int i = 0; i < kRows; ++i) {
      const std::string rid = std::to_string(++id);
      mgr.StartTransaction(kProject);
      try {
        prov->ExecSQL("insert into orders (ordersid, docno, amount) values (" + rid + ", 'PO" + rid + "', 100)", "",
                      "", false);
        if (!rt->UpdatePrimaryTable("ordr", "orders", rid)) throw Exception("the save took no workflow step");
        if (jobRows)
          prov->ExecSQL("insert into Zyv_BulkApproval (sname, recordid, ActNo, PendingWith, app_level, status) "
                        "values ('ordr', " + rid + ", 0, 'bob', 1, 0)",
                        "", "", false);
      } catch (...) {
        mgr.RollBack(kProject);
        throw;
      }
      mgr.Commit(kProject);
      ids.push_back(id);
    }
    // History times have whole seconds: the approvals must come after the
    // saves in time, as they do when the job runs later.
    Exec(kind == "postgre"
             ? "update ordrworkflow set app_datetime = to_char(to_timestamp(app_datetime, 'DD/MM/YYYY HH24:MI:SS') "
               "- interval '1 minute', 'DD/MM/YYYY HH24:MI:SS') where recordid > " + std::to_string(ids.front() - 1)
             : "update ordrworkflow set app_datetime = date_format(str_to_date(app_datetime, '%Y-%m-%d %H:%i:%s') "
               "- interval 1 minute, '%Y-%m-%d %H:%i:%s') where recordid > " + std::to_string(ids.front() - 1));
    return ids;
  }

  // The job itself.
  void Job() {
    TDoCoreAction act(prov.get());
    act.BulkApprove();
  }
  // The same work by hand.
  void Loop(const std::vector<int64_t>& ids) {
    TDbCall c;
    c.qnprovider = prov.get();
    c.Dbm = &mgr;
    c.Settransid("ordr");
    c.CreateMapObjects();
    TWorkflowRuntime& w = *c.WorkFlow;
    for (const int64_t rid : ids) {
      const std::string r = std::to_string(rid);
      w.FUsername = "bob";
      w.FUsergroup = "manager";
      c.dataval = false;
      c.LoadData(rid);
      c.Parser->OnSaveTrans = [&w] { return w.SaveTrans(); };
      mgr.StartTransaction(kProject);
      try {
        w.SetAction("approve", "orders", "ordr", r, "", 1, w.EnblAppLevel, false);
        if (!w.ErrString.empty()) throw Exception(w.ErrString);
        if (!w.ToBeSaved) throw Exception("the approval asked for no save");
        c.CallFromSaveDataInWFAction = true;
        c.SaveData();
        c.CallFromSaveDataInWFAction = false;
        std::unique_ptr<TXDS> q = mgr.GetXDS(nullptr);
        q->SetStatement("update Zyv_BulkApproval set status=1 where sname = :tid and recordid=:recid");
        q->AssignParam(0, "ordr", "c");
        q->AssignParam(1, r, "n");
        q->execsql();
      } catch (...) {
        mgr.RollBack(kProject);
        throw;
      }
      mgr.Commit(kProject);
    }
  }
  // Every job row of the pass is done; raises otherwise.
  void CheckDone() {
    std::unique_ptr<TXDS> q = mgr.GetXDS(nullptr);
    q->SetStatement("select count(*) as n from Zyv_BulkApproval where status <> 1");
    q->open();
    const std::string left = q->fieldbyname("n")->AsString();
    q->close();
    if (left != "0") throw Exception(left + " job rows were not approved");
  }

  TWorkFolder folder;
  std::string kind;
  dbmtest::ProjectDb db;
  TDBManager mgr;
  std::unique_ptr<TQnProvider> prov;
  std::unique_ptr<TGelmarEVAL> parser;
  std::unique_ptr<TWorkflowRuntime> rt;
  // Statements the driver received in one pass of a side.
  template <class F>
  double StatementsPerRow(F pass) {
    log->ClearLog();
    log->Recording = true;
    pass();
    log->Recording = false;
    const double n = static_cast<double>(log->Log().size()) / kRows;
    log->ClearLog();
    return n;
  }

  TLoggedConnection* log = nullptr;
  int64_t id = 1000;
};

void BulkBesideLoop(benchmark::State& state, const std::string& kind) {
  qnbench::ApplyMallocSetting();
  if (!qnbench::RequireServer(state, kind)) return;
  try {
    TRun run(kind);
    // One counted pass of each side, besides the timed ones.
    run.Fresh(true);
    const double jobStatements = run.StatementsPerRow([&] { run.Job(); });
    run.CheckDone();
    const std::vector<int64_t> ids = run.Fresh(true);
    const double loopStatements = run.StatementsPerRow([&] { run.Loop(ids); });
    run.CheckDone();

    qnbench::Compare(
        state,
        [&] {
          const std::vector<int64_t> fresh = run.Fresh(true);
          return qnbench::TSide([&run, fresh] { run.Loop(fresh); });
        },
        [&] {
          run.Fresh(true);
          return qnbench::TSide([&run] { run.Job(); });
        },
        kTarget, "the same work in a plain loop");
    run.CheckDone();
    const double qn = state.counters["qn_ms"], ref = state.counters["ref_ms"];
    state.counters["job_statements_per_row"] = jobStatements;
    state.counters["loop_statements_per_row"] = loopStatements;
    char label[240];
    std::snprintf(label, sizeof label,
                  "%d rows: job %.1f ms, loop %.1f ms, time ratio %.2f (target <= %.2f); statements per row: job "
                  "%.1f, loop %.1f",
                  kRows, qn, ref, ref > 0 ? qn / ref : 0, kTarget, jobStatements, loopStatements);
    state.SetLabel(label);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

void BM_BulkApprovePostgres(benchmark::State& state) { BulkBesideLoop(state, "postgre"); }
void BM_BulkApproveMariaDb(benchmark::State& state) { BulkBesideLoop(state, "mysql"); }
BENCHMARK(BM_BulkApprovePostgres)->UseManualTime()->Iterations(qnbench::Turns(4))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulkApproveMariaDb)->UseManualTime()->Iterations(qnbench::Turns(4))->Unit(benchmark::kMillisecond);

}  // namespace
