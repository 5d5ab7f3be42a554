// One approval as the approval jobs make it (the acting user set, the
// record's approval bar, SetAction inside the job's own transaction, the
// commit) of a record that a clerk's save put into a three-level purchase
// workflow, beside the same statements, as the driver sent them in the last
// approval, replayed bare through the client library (libpq; Connector/C)
// in one transaction, in turns within one run, on both servers. The saves
// that give every approval a fresh record are made before each turn and not
// timed. Reported: approvals per second of each side, their ratio (replay /
// ours; target: ours within 1.5 times the replay's time) and the statements
// of one approval. On PostgreSQL every statement inside a transaction runs
// under the driver's savepoint; the replay has none.

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <mysql.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "core/uDialect.h"
#include "platform/sql/SqlLog.h"
#include "store/uQnProvider.h"
#include "tests/db/dbmanager_fixture.h"
#include "transaction/UGelmarEVAL.h"
#include "workflow/uWorkFlow.h"
#include "workflow/uWorkFlowRuntime.h"

namespace {

constexpr double kTarget = 1.5;
constexpr const char* kProject = "benchappr";


// The system writes its files into the current folder from the moment its
// manager is made.
struct TWorkFolder {
  TWorkFolder() { qnbench::EnterWorkFolder(); }
};

// The project of the run on one server: the system objects, the purchase
// order type with its workflow, its people, and a manager connected as a
// service run whose connection records what it sends.
struct TRun {
  explicit TRun(const std::string& kind) : kind(kind), db(kind) {
    const std::string start = std::filesystem::current_path().string() + "/";
    db.WriteProjectFiles(start, kProject, "qwerty");
    Exec("create table orders (ordersid numeric(16), amount numeric(10))");
    for (const std::string& sql : qnbench::WorkflowUsers())
      Exec(sql);
    dbmtest::ServiceRun(mgr, start);
    if (!mgr.ConnectToDatabase(kProject)) throw ESqlError("could not connect the bench project");
    mgr.gf->username = "alice";
    mgr.gf->usergroup = "clerk";
    mgr.gf->AppVars = std::make_unique<TStringList>();
    auto logged = std::make_unique<TLoggedConnection>(std::move(mgr.Connection->dbx));
    log = logged.get();
    log->Recording = false;
    mgr.Connection->dbx = std::move(logged);
    prov = std::make_unique<TQnProvider>(&mgr);
    prov->SetStructure("tstructs", "ordr", "Purchase Order",
                       LoadXMLData("<root wflow=\"t\"><h cat=\"tstruct\"><a1>ordr</a1><a24></a24></h>"
                                   "<dc1 cat=\"dc\"><a3>1</a3><a5>orders</a5><a6>False</a6></dc1></root>"),
                       false);
    TWorkflow wf(prov.get());
    wf.createWorkTables("", "ordrWorkflow", "orders");
    wf.SaveWorkflow("WK1", "Purchase", LoadXMLData(qnbench::kThreeLevels));
    wf.SaveAttach("WK1", "ordr", "", "", "", "");
    parser = std::make_unique<TGelmarEVAL>(prov.get());
    rt = std::make_unique<TWorkflowRuntime>(prov.get());
    rt->Parser = parser.get();
    rt->SetTransid("ordr");
  }
  void Exec(const std::string& sql) { db.Session().Execute(sql, {}); }

  // alice's save of the next record: not timed.
  void SaveNext() {
    const std::string rid = std::to_string(++id);
    rt->FUsername = "alice";
    rt->FUsergroup = "clerk,";
    mgr.StartTransaction(kProject);
    try {
      prov->ExecSQL("insert into orders (ordersid, amount) values (" + rid + ", 100)", "", "", false);
      if (!rt->UpdatePrimaryTable("ordr", "orders", rid)) throw Exception("the save took no workflow step");
    } catch (...) {
      mgr.RollBack(kProject);
      throw;
    }
    mgr.Commit(kProject);
  }
  // bob's approval of the record saved last, as the job makes it; what the
  // driver received is kept for the replay.
  void Approve() {
    const std::string rid = std::to_string(id);
    log->ClearLog();
    log->Recording = true;
    rt->FUsername = "bob";
    rt->FUsergroup = "manager,";
    rt->EnableToolbar("ordr", rid, "orders");
    parser->OnSaveTrans = [this] { return rt->SaveTrans(); };
    mgr.StartTransaction(kProject);
    try {
      rt->SetAction("approve", "orders", "ordr", rid, "", 1, rt->EnblAppLevel, false);
    } catch (...) {
      mgr.RollBack(kProject);
      log->Recording = false;
      throw;
    }
    if (!rt->ErrString.empty()) {
      mgr.RollBack(kProject);
      log->Recording = false;
      throw Exception(rt->ErrString);
    }
    mgr.Commit(kProject);
    log->Recording = false;
    last.assign(timeReads.begin(), timeReads.end());
    last.insert(last.end(), log->Log().begin(), log->Log().end());
  }

  TWorkFolder folder;
  std::string kind;
  dbmtest::ProjectDb db;
  TDBManager mgr;
  TLoggedConnection* log = nullptr;
  std::unique_ptr<TQnProvider> prov;
  std::unique_ptr<TGelmarEVAL> parser;
  std::unique_ptr<TWorkflowRuntime> rt;
  std::vector<TSqlLogEntry> last;
  // The server-time reads of one approval (see ApprovalBesideReplay).
  std::vector<TSqlLogEntry> timeReads;
  int id = 1000;
};

// The recorded statements on a bare session: PQexecParams with text values
// on PostgreSQL; on MariaDB a plain query without values and a prepared
// statement with them, as the driver sends them. Every result is fetched.
class TReplay {
 public:
  explicit TReplay(TRun& run) : pg_(run.kind == "postgre") {
    if (pg_) {
      c_ = qnbench::BarePg();
      qnbench::BarePgExec(c_, "set search_path to " + run.db.name);
    } else {
      m_ = qnbench::BareMy();
      if (mysql_select_db(m_, run.db.name.c_str())) throw ESqlError(mysql_error(m_));
    }
  }
  ~TReplay() {
    if (c_) PQfinish(c_);
    if (m_) mysql_close(m_);
  }
  void Run(const std::vector<TSqlLogEntry>& entries) {
    for (const TSqlLogEntry& e : entries) {
      if (e.Sql == "BEGIN")
        Plain(pg_ ? "begin" : "start transaction");
      else if (e.Sql == "COMMIT")
        Plain("commit");
      else if (e.Sql == "ROLLBACK")
        Plain("rollback");
      else if (pg_)
        Pg(e);
      else if (e.Params.empty())
        Plain(e.Sql);
      else
        MyPrepared(e);
    }
  }

 private:
  void Plain(const std::string& sql) {
    if (pg_) {
      CheckPg(PQexec(c_, sql.c_str()));
      return;
    }
    if (mysql_real_query(m_, sql.data(), static_cast<unsigned long>(sql.size())))
      throw ESqlError(mysql_error(m_));
    if (MYSQL_RES* r = mysql_store_result(m_)) mysql_free_result(r);
  }
  void Pg(const TSqlLogEntry& e) {
    std::vector<const char*> v;
    for (const TSqlValue& p : e.Params) v.push_back(p.IsNull ? nullptr : p.Text.c_str());
    CheckPg(PQexecParams(c_, e.Sql.c_str(), static_cast<int>(v.size()), nullptr, v.data(), nullptr,
                         nullptr, 0));
  }
  void MyPrepared(const TSqlLogEntry& e) {
    MYSQL_STMT* s = mysql_stmt_init(m_);
    if (!s) throw ESqlError(mysql_error(m_));
    try {
      if (mysql_stmt_prepare(s, e.Sql.data(), static_cast<unsigned long>(e.Sql.size())))
        throw ESqlError(mysql_stmt_error(s));
      std::vector<std::string> values;
      for (const TSqlValue& p : e.Params) values.push_back(p.Text);
      qnbench::BareMyExecPrepared(s, values);
      if (mysql_stmt_store_result(s)) throw ESqlError(mysql_stmt_error(s));
      mysql_stmt_free_result(s);
    } catch (...) {
      mysql_stmt_close(s);
      throw;
    }
    mysql_stmt_close(s);
  }
  void CheckPg(PGresult* r) { qnbench::BarePgCheck(c_, r); }

  bool pg_;
  PGconn* c_ = nullptr;
  MYSQL* m_ = nullptr;
};

void ApprovalBesideReplay(benchmark::State& state, const std::string& kind) {
  qnbench::ApplyMallocSetting();
  if (!qnbench::RequireServer(state, kind)) return;
  try {
    TRun run(kind);
    TReplay replay(run);
    run.SaveNext();
    // The manager reads the server's time on a dataset of its own, which
    // the log does not see: its reads are counted from the trace of one
    // approval and replayed with the rest. No trace is kept while timing.
    const std::string timeSql = DialectOf(kind)->ServerTimeSql;
    int timeReads = 0;
    run.mgr.gf->DoDebug->Msg = [&](const std::string& line) {
      std::string t = line;
      while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
      if (t == timeSql) ++timeReads;
    };
    run.Approve();
    run.mgr.gf->DoDebug->Msg = nullptr;
    run.timeReads.assign(timeReads, TSqlLogEntry{timeSql, {}});
    run.SaveNext();
    run.Approve();
    const double statements = static_cast<double>(run.last.size());
    qnbench::Compare(
        state, qnbench::Always([&] { replay.Run(run.last); }),
        [&] {
          run.SaveNext();
          return qnbench::TSide([&] { run.Approve(); });
        },
        kTarget, "the same statements replayed bare");
    const double qn = state.counters["qn_ms"], ref = state.counters["ref_ms"];
    const double ourRate = qn > 0 ? 1000 / qn : 0, bareRate = ref > 0 ? 1000 / ref : 0;
    state.counters["approvals_per_s"] = ourRate;
    state.counters["replay_per_s"] = bareRate;
    state.counters["statements"] = statements;
    char label[200];
    std::snprintf(label, sizeof label,
                  "approvals/s %.1f, replayed bare/s %.1f, time ratio %.2f (target <= %.2f), %d statements",
                  ourRate, bareRate, ref > 0 ? qn / ref : 0, kTarget, static_cast<int>(statements));
    state.SetLabel(label);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

void BM_ApprovalPostgres(benchmark::State& state) { ApprovalBesideReplay(state, "postgre"); }
void BM_ApprovalMariaDb(benchmark::State& state) { ApprovalBesideReplay(state, "mysql"); }
BENCHMARK(BM_ApprovalPostgres)->UseManualTime()->Iterations(qnbench::Turns(40))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApprovalMariaDb)->UseManualTime()->Iterations(qnbench::Turns(40))->Unit(benchmark::kMillisecond);

}  // namespace
