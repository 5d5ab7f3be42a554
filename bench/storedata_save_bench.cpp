// Saving a document of a 10-field header and a 20-row grid through the value
// store's save pass, one database transaction per record as the transaction
// engine holds one, new and load-modify, on PostgreSQL and MariaDB, beside
// the same rows with plain prepared statements on a bare session of the same
// server (inserts; for a modified record a read of the header and the lines
// and their updates), in turns within one run. Reported: saves per second of
// each side and their ratio (store / plain; target at least 0.3), and the
// statements of one save, every one counted (the connection's running number
// written back before the commit, the server time), beside the plain side's:
// target at most 3 more. On PostgreSQL every statement inside a transaction
// runs under the driver's savepoint; the plain side has none. A new record
// is also counted with a three-level workflow attached to its type, the
// workflow step following the write as the transaction engine gives it:
// target at most 8 statements more than without.

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <mysql.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "core/uDialect.h"
#include "platform/rtl/StrUtils.h"
#include "platform/sql/SqlLog.h"
#include "store/uQnProvider.h"
#include "tests/db/dbmanager_fixture.h"
#include "transaction/uStoreData.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStructDef.h"
#include "workflow/uWorkFlow.h"
#include "workflow/uWorkFlowRuntime.h"

namespace {

constexpr int kHeaderFields = 10;
constexpr int kGridRows = 20;
constexpr int kGridFields = 5;
constexpr double kTarget = 0.3;
constexpr int kMoreStatements = 3;
constexpr int kMoreForWorkflow = 8;


std::string Field(const std::string& name, const std::string& type) {
  return "<" + name + " cat=\"field\"><a1>" + name + "</a1><a2>" + name + "</a2><a3>" + type +
         "</a3><a4>20</a4><a5>0</a5><a6>to be entered</a6><a12>True</a12><a15>True</a15><a7><a22/></a7></" + name + ">";
}

std::string Definition() {
  std::string s = "<root><header><a1>bdoc</a1></header><dc1 cat=\"dc\"><a3>1</a3><a5>bhdr</a5><a6>False</a6></dc1>";
  for (int i = 1; i <= kHeaderFields; ++i) s += Field("h" + std::to_string(i), i % 2 ? "c" : "n");
  s += "<dc2 cat=\"dc\"><a3>2</a3><a5>bline</a5><a6>True</a6></dc2>";
  for (int i = 1; i <= kGridFields; ++i) s += Field("g" + std::to_string(i), i % 2 ? "c" : "n");
  return s + "</root>";
}

using qnbench::Columns;
using qnbench::Value;

// The project of the run on one server: its own schema with the system
// objects, tables of the document, and a manager connected to it as a
// service run. With a workflow, the type "bdoc" has the three-level
// workflow attached and its people, and each save of a new record takes
// the workflow step as the transaction engine gives it.
struct TRun {
  TRun(const std::string& kind, bool workflow) : kind(kind), db(kind) {
    qnbench::EnterWorkFolder();
    start = std::filesystem::current_path().string() + "/";
    db.WriteProjectFiles(start, "benchsave", "qwerty");
    db.Session().Execute("create table bhdr (bhdrid bigint primary key, sourceid bigint, cancel varchar(1), "
                         "cancelremarks varchar(50)" + Columns("h", kHeaderFields) + ")", {});
    db.Session().Execute("create table bline (blineid bigint primary key, bhdrid bigint, blinerow integer" +
                             Columns("g", kGridFields) + ")", {});
    db.Session().Execute("create table phdr (phdrid bigint primary key" + Columns("h", kHeaderFields) + ")", {});
    db.Session().Execute("create table pline (plineid bigint primary key, phdrid bigint, plinerow integer" +
                             Columns("g", kGridFields) + ")", {});
    if (workflow)
      for (const std::string& sql : qnbench::WorkflowUsers())
        db.Session().Execute(sql, {});
    dbmtest::ServiceRun(mgr, start);
    if (!mgr.ConnectToDatabase("benchsave")) throw ESqlError("could not connect the bench project");
    mgr.gf->username = "alice";
    mgr.gf->usergroup = "clerk";
    mgr.gf->AppVars = std::make_unique<TStringList>();
    // Counts what one save sends through the datasets made from here on;
    // recording costs next to nothing. The manager's own statements (the
    // write-back of the running number, the server time) run on datasets
    // made before the log: they are counted from the trace (Count).
    auto logged = std::make_unique<TLoggedConnection>(std::move(mgr.Connection->dbx));
    log = logged.get();
    mgr.Connection->dbx = std::move(logged);
    prov = std::make_unique<TQnProvider>(&mgr);
    sd = std::make_unique<TStructDef>(prov.get(), "", "", "", LoadXMLData(Definition()));
    if (workflow) {
      prov->SetStructure("tstructs", "bdoc", "Bench Order", LoadXMLData(Definition()), false);
      TWorkflow wf(prov.get());
      wf.createWorkTables("", "bdocWorkflow", "bhdr");
      wf.SaveWorkflow("WK1", "Purchase", LoadXMLData(qnbench::kThreeLevels));
      wf.SaveAttach("WK1", "bdoc", "", "", "", "");
      parser = std::make_unique<TGelmarEVAL>(prov.get());
      rt = std::make_unique<TWorkflowRuntime>(prov.get());
      rt->Parser = parser.get();
      rt->SetTransid("bdoc");
      rt->FUsername = "alice";
      rt->FUsergroup = "clerk,";
    }
    // One store per structure, as the transaction engine keeps it; each
    // new document empties it.
    store = std::make_unique<TStoreData>(sd.get(), "bdoc");
    store->SetPrimaryTableName("bhdr");
    store->UserName = "bench";
    store->HasWorkFlow = rt && rt->Active;
  }
  std::string kind;
  dbmtest::ProjectDb db;
  std::string start;
  TDBManager mgr;
  std::unique_ptr<TQnProvider> prov;
  std::unique_ptr<TStructDef> sd;
  TLoggedConnection* log = nullptr;
  std::unique_ptr<TStoreData> store;
  std::unique_ptr<TGelmarEVAL> parser;
  std::unique_ptr<TWorkflowRuntime> rt;
  int64_t lastId = 0;
};

void InTransaction(TRun& run, const std::function<void()>& work) {
  run.mgr.StartTransaction("benchsave");
  try {
    work();
  } catch (...) {
    run.mgr.RollBack("benchsave");
    throw;
  }
  run.mgr.Commit("benchsave");
}

// A new document; with a workflow, the engine's step follows the write.
void SaveNew(TRun& run) {
  TStoreData& s = *run.store;
  s.ClearFieldList();
  s.RecordIdList.Clear();
  for (int f = 1; f <= kHeaderFields; ++f) s.SubmitValue("h" + std::to_string(f), 1, Value(f, 0), "", 0, 0, 0);
  for (int r = 1; r <= kGridRows; ++r)
    for (int f = 1; f <= kGridFields; ++f) s.SubmitValue("g" + std::to_string(f), r, Value(f, r), "", 0, 0, 0);
  InTransaction(run, [&] {
    s.StoreTrans();
    run.lastId = s.LastSavedRecordId;
    if (run.rt) {
      run.rt->SavedAsNew = s.NewTrans;
      run.rt->SaveTimeKnown = s.NewTrans && s.PassServerTime(run.rt->SaveServerTime);
      if (!run.rt->UpdatePrimaryTable("bdoc", "bhdr", IntToStr(s.LastSavedRecordId)))
        throw Exception("the save took no workflow step");
    }
  });
  s.EndSave();
}

// The document saved last, loaded and saved with every value changed.
void LoadModify(TRun& run, int turn) {
  TStoreData& s = *run.store;
  s.LoadTrans(run.lastId);
  auto change = [&](const std::string& name, int row, int field) {
    const PFieldRec rec = s.GetFieldRec(name, row);
    const std::string v = field % 2 ? Value(field, row) + "m" + std::to_string(turn % 10)
                                    : std::to_string(field * 10 + row + turn % 10) + ".5";
    s.SubmitValue(name, row, v, rec ? rec->Value : "", 0, 0, rec ? rec->RecordId : 0);
  };
  for (int f = 1; f <= kHeaderFields; ++f) change("h" + std::to_string(f), 1, f);
  for (int r = 1; r <= kGridRows; ++r)
    for (int f = 1; f <= kGridFields; ++f) change("g" + std::to_string(f), r, f);
  InTransaction(run, [&] { s.StoreTrans(); });
  s.EndSave();
}

// The same rows with plain prepared statements on a bare session of the
// same server: inserts of a new document; a read of the header and the
// lines and their updates for a modified one.
class TPlain {
 public:
  explicit TPlain(TRun& run) : pg_(run.kind == "postgre") {
    std::string hdr = "insert into phdr (phdrid", hv = ") values (" + P(1);
    std::string upd = "update phdr set ";
    for (int f = 1; f <= kHeaderFields; ++f) {
      hdr += ",h" + std::to_string(f);
      hv += "," + P(f + 1);
      upd += std::string(f > 1 ? "," : "") + "h" + std::to_string(f) + "=" + P(f);
    }
    upd += " where phdrid=" + P(kHeaderFields + 1);
    std::string line = "insert into pline (plineid,phdrid,plinerow", lv = ") values (" + P(1) + "," + P(2) + "," + P(3);
    std::string lupd = "update pline set ";
    for (int f = 1; f <= kGridFields; ++f) {
      line += ",g" + std::to_string(f);
      lv += "," + P(f + 3);
      lupd += std::string(f > 1 ? "," : "") + "g" + std::to_string(f) + "=" + P(f);
    }
    lupd += " where plineid=" + P(kGridFields + 1);
    const std::string readHdr = "select * from phdr where phdrid=" + P(1);
    const std::string readLines = "select * from pline where phdrid=" + P(1) + " order by plinerow";
    if (pg_) {
      c_ = qnbench::BarePg();
      qnbench::BarePgExec(c_, "set search_path to " + run.db.name);
      int i = 0;
      for (const std::string& sql : {hdr + hv + ")", line + lv + ")", upd, lupd, readHdr, readLines})
        Check(PQprepare(c_, std::to_string(i++).c_str(), sql.c_str(), 0, nullptr));
    } else {
      m_ = qnbench::BareMy();
      if (mysql_select_db(m_, run.db.name.c_str())) throw ESqlError(mysql_error(m_));
      for (const std::string& sql : {hdr + hv + ")", line + lv + ")", upd, lupd, readHdr, readLines}) {
        MYSQL_STMT* st = mysql_stmt_init(m_);
        if (!st || mysql_stmt_prepare(st, sql.data(), static_cast<unsigned long>(sql.size())))
          throw ESqlError(mysql_error(m_));
        my_.push_back(st);
      }
    }
  }
  ~TPlain() {
    for (MYSQL_STMT* st : my_) mysql_stmt_close(st);
    if (c_) PQfinish(c_);
    if (m_) mysql_close(m_);
  }
  void SaveNew() {
    Plain("begin");
    const std::string h = std::to_string(++id_);
    header_ = h;
    lines_.clear();
    std::vector<std::string> values = {h};
    for (int f = 1; f <= kHeaderFields; ++f) values.push_back(Value(f, 0));
    Run(0, values);
    for (int r = 1; r <= kGridRows; ++r) {
      lines_.push_back(std::to_string(++id_));
      values = {lines_.back(), h, std::to_string(r)};
      for (int f = 1; f <= kGridFields; ++f) values.push_back(Value(f, r));
      Run(1, values);
    }
    Plain("commit");
  }
  void LoadModify(int turn) {
    Run(4, {header_});
    Run(5, {header_});
    Plain("begin");
    std::vector<std::string> values;
    for (int f = 1; f <= kHeaderFields; ++f) values.push_back(Value(f, 0) + std::to_string(turn % 10));
    values.push_back(header_);
    Run(2, values);
    for (int r = 1; r <= kGridRows; ++r) {
      values.clear();
      for (int f = 1; f <= kGridFields; ++f) values.push_back(Value(f, r) + std::to_string(turn % 10));
      values.push_back(lines_[r - 1]);
      Run(3, values);
    }
    Plain("commit");
  }
  // begin, the header, the lines, commit; a modify reads twice first.
  static int Statements(bool modify) { return 2 + 1 + kGridRows + (modify ? 2 : 0); }

 private:
  std::string P(int i) const { return pg_ ? "$" + std::to_string(i) : "?"; }
  void Plain(const char* sql) {
    if (pg_) {
      Check(PQexec(c_, sql));
    } else if (mysql_query(m_, std::string(sql) == "begin" ? "start transaction" : sql)) {
      throw ESqlError(mysql_error(m_));
    }
  }
  void Run(int n, const std::vector<std::string>& values) {
    if (pg_) {
      std::vector<const char*> v;
      for (const auto& s : values) v.push_back(s.c_str());
      Check(PQexecPrepared(c_, std::to_string(n).c_str(), static_cast<int>(v.size()), v.data(), nullptr, nullptr, 0));
      return;
    }
    MYSQL_STMT* st = my_[n];
    qnbench::BareMyExecPrepared(st, values);
    if (mysql_stmt_store_result(st)) throw ESqlError(mysql_stmt_error(st));
    mysql_stmt_free_result(st);
  }
  void Check(PGresult* r) { qnbench::BarePgCheck(c_, r); }
  bool pg_;
  PGconn* c_ = nullptr;
  MYSQL* m_ = nullptr;
  std::vector<MYSQL_STMT*> my_;
  int64_t id_ = 0;
  std::string header_;
  std::vector<std::string> lines_;
};

double TimedMs(const std::function<void()>& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Every statement of one pass: those on the log, and the manager's own
// (write-back of the running number, server time) from the trace.
int Count(TRun& run, const std::function<void()>& pass) {
  run.log->ClearLog();
  run.log->Recording = true;
  int own = 0;
  const std::string timeSql = DialectOf(run.kind)->ServerTimeSql;
  run.mgr.gf->DoDebug->Msg = [&](const std::string& line) {
    std::string t = line;
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    if (Pos("update connectinfo", LowerCase(t)) > 0 || t == timeSql) ++own;
  };
  pass();
  run.mgr.gf->DoDebug->Msg = nullptr;
  run.log->Recording = false;
  return static_cast<int>(run.log->Log().size()) + own;
}

void SaveBesidePlain(benchmark::State& state, const std::string& kind, bool modify) {
  qnbench::ApplyMallocSetting();
  if (!qnbench::RequireServer(state, kind)) return;
  try {
    TRun run(kind, false);
    TPlain plain(run);
    int turn = 0;
    auto ours = [&] {
      if (modify)
        LoadModify(run, ++turn);
      else
        SaveNew(run);
    };
    auto ref = [&] {
      if (modify)
        plain.LoadModify(++turn);
      else
        plain.SaveNew();
    };
    // Warm sides first: what a run asks once is not part of every save.
    SaveNew(run);
    plain.SaveNew();
    ours();
    ref();
    const int statements = Count(run, ours);
    const int plainStatements = TPlain::Statements(modify);
    // The same save with the three-level workflow, counted beside it.
    int withWorkflow = -1, withoutWorkflow = -1;
    if (!modify) {
      TRun wf(kind, true);
      SaveNew(wf);
      withWorkflow = Count(wf, [&] { SaveNew(wf); });
      withoutWorkflow = statements;
    }
    std::vector<double> o, r;
    bool swap = false;
    for (auto _ : state) {
      double a, b;
      if (swap) {
        a = TimedMs(ours);
        b = TimedMs(ref);
      } else {
        b = TimedMs(ref);
        a = TimedMs(ours);
      }
      swap = !swap;
      o.push_back(a);
      r.push_back(b);
      state.SetIterationTime(a / 1000);
    }
    const double om = Median(o), rm = Median(r);
    const double ourRate = om > 0 ? 1000 / om : 0, plainRate = rm > 0 ? 1000 / rm : 0;
    state.counters["saves_per_s"] = ourRate;
    state.counters["plain_per_s"] = plainRate;
    // A throughput, so at least its target (the table of scripts/bench
    // reads "ratio" with "target" as a time ratio at most).
    state.counters["rate_ratio"] = plainRate > 0 ? ourRate / plainRate : 0;
    state.counters["rate_ratio_atleast"] = kTarget;
    state.counters["store_statements"] = statements;
    state.counters["plain_statements"] = plainStatements;
    char label[320];
    int at = std::snprintf(label, sizeof label,
                           "saves/s %.1f, plain/s %.1f, ratio %.2f (target >= %.2f); statements %d, plain %d "
                           "(target <= %d)",
                           ourRate, plainRate, plainRate > 0 ? ourRate / plainRate : 0, kTarget, statements,
                           plainStatements, plainStatements + kMoreStatements);
    if (withWorkflow >= 0) {
      state.counters["workflow_statements"] = withWorkflow;
      std::snprintf(label + at, sizeof label - at, "; with workflow %d, without %d, more %d (target <= %d)",
                    withWorkflow, withoutWorkflow, withWorkflow - withoutWorkflow, kMoreForWorkflow);
    }
    state.SetLabel(label);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

void BM_SaveNewPostgres(benchmark::State& state) { SaveBesidePlain(state, "postgre", false); }
void BM_SaveNewMariaDb(benchmark::State& state) { SaveBesidePlain(state, "mysql", false); }
void BM_SaveLoadModifyPostgres(benchmark::State& state) { SaveBesidePlain(state, "postgre", true); }
void BM_SaveLoadModifyMariaDb(benchmark::State& state) { SaveBesidePlain(state, "mysql", true); }
BENCHMARK(BM_SaveNewPostgres)->UseManualTime()->Iterations(qnbench::Turns(60))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveNewMariaDb)->UseManualTime()->Iterations(qnbench::Turns(60))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveLoadModifyPostgres)->UseManualTime()->Iterations(qnbench::Turns(60))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveLoadModifyMariaDb)->UseManualTime()->Iterations(qnbench::Turns(60))->Unit(benchmark::kMillisecond);

}  // namespace
