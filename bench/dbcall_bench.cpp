// Saving a document of 10 header fields and a 20-row grid through the
// transaction engine as its callers do (submit every value, validate, save
// inside the caller's transaction, commit), beside the same 21 rows written
// with plain prepared inserts in one transaction per record on a bare client
// session (libpq; Connector/C), in turns within one run, on both servers.
// Reported: saves per second of each side, their ratio (engine / plain;
// target: at least 0.2), and the average milliseconds of each step of
// SaveData, read from its elapsed-time trace lines. On PostgreSQL every
// statement inside a transaction runs under the driver's savepoint, and
// every record id also updates the connection's running number.

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <mysql.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "engine/uDbCall.h"
#include "platform/rtl/StrUtils.h"
#include "store/uQnProvider.h"
#include "tests/db/dbmanager_fixture.h"

namespace {

constexpr int kHeaderFields = 10;
constexpr int kGridRows = 20;
constexpr int kGridFields = 5;
constexpr double kTarget = 0.2;

std::string Field(const std::string& name, const std::string& type) {
  return "<" + name + " cat=\"field\"><a1>" + name + "</a1><a2>" + name + "</a2><a3>" + type +
         "</a3><a4>14</a4><a5>" + (type == "n" ? "2" : "0") + "</a5><a6>to be entered</a6><a9>True</a9><a12>True</a12><a15>True</a15><a7><a22/></a7></" +
         name + ">";
}

std::string Definition() {
  std::string s = "<root><header><a1>bdoc</a1><a2>Bench doc</a2></header>"
                  "<dc1 cat=\"dc\"><a3>1</a3><a5>bhdr</a5><a6>False</a6></dc1>";
  for (int i = 1; i <= kHeaderFields; ++i) s += Field("h" + std::to_string(i), i % 2 ? "c" : "n");
  s += "<dc2 cat=\"dc\"><a3>2</a3><a5>bline</a5><a6>True</a6></dc2>";
  for (int i = 1; i <= kGridFields; ++i) s += Field("g" + std::to_string(i), i % 2 ? "c" : "n");
  return s + "</root>";
}

using qnbench::Columns;
using qnbench::Value;

// The steps of SaveData whose elapsed-time lines it traces, in order.
const char* const kSteps[] = {"insert/update", "Gen Map", "MD Map", "Save History", "Save Attachment",
                              "After Save WF Exec"};

// The project of the run on one server: its own schema or database with the
// system objects, the document's tables, the reference tables, and a manager
// connected as a service run with one engine for the document.
// The system writes its files into the current folder from the moment its
// manager is made: the work folder is entered before any member is built.
struct TWorkFolder {
  TWorkFolder() { qnbench::EnterWorkFolder(); }
};

struct TRun {
  explicit TRun(const std::string& kind) : kind(kind), db(kind) {
    start = std::filesystem::current_path().string() + "/";
    db.WriteProjectFiles(start, "benchcall", "qwerty");
    Exec("create table bhdr (bhdrid bigint primary key, sourceid bigint, cancel varchar(1), cancelremarks "
         "varchar(50)" + Columns("h", kHeaderFields) + ")");
    Exec("create table bline (blineid bigint primary key, bhdrid bigint, blinerow integer" +
         Columns("g", kGridFields) + ")");
    Exec("create table phdr (phdrid bigint primary key" + Columns("h", kHeaderFields) + ")");
    Exec("create table pline (plineid bigint primary key, phdrid bigint, plinerow integer" +
         Columns("g", kGridFields) + ")");
    dbmtest::ServiceRun(mgr, start);
    if (!mgr.ConnectToDatabase("benchcall")) throw ESqlError("could not connect the bench project");
    mgr.gf->username = "bench";
    mgr.gf->SessionId = "bench-session";
    // Only the step lines are kept; every other trace line is dropped.
    mgr.gf->DoDebug->Msg = [this](const std::string& s) {
      if (StartsStr("Time elapsed for ", s)) stepLines.push_back(s);
    };
    prov = std::make_unique<TQnProvider>(&mgr);
    call = std::make_unique<TDbCall>();
    call->Dbm = &mgr;
    call->qnprovider = prov.get();
    call->sxml = LoadXMLData(Definition());
    call->Settransid("bdoc");
  }
  void Exec(const std::string& sql) { db.Session().Execute(sql, {}); }

  void Save() {
    TDbCall& c = *call;
    auto t0 = Clock::now();
    for (int f = 1; f <= kHeaderFields; ++f) c.SubmitValue("h" + std::to_string(f), Value(f, 0), "", 0, 0, 0);
    for (int r = 1; r <= kGridRows; ++r)
      for (int f = 1; f <= kGridFields; ++f) c.SubmitValue("g" + std::to_string(f), Value(f, r), "", 0, 0, 0);
    auto t1 = Clock::now();
    const std::string err = c.ValidateData();
    if (!err.empty()) throw Exception(err);
    auto t2 = Clock::now();
    mgr.StartTransaction("benchcall");
    try {
      c.SaveData();
    } catch (...) {
      mgr.RollBack("benchcall");
      throw;
    }
    auto t3 = Clock::now();
    mgr.Commit("benchcall");
    auto t4 = Clock::now();
    phaseMs["submit"] += Ms(t0, t1);
    phaseMs["validate"] += Ms(t1, t2);
    phaseMs["savedata"] += Ms(t2, t3);
    phaseMs["commit"] += Ms(t3, t4);
    AddSteps();
  }
  using Clock = std::chrono::steady_clock;
  static double Ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
  }
  // The lines are cumulative from the start of SaveData: each step is the
  // difference to the line before.
  void AddSteps() {
    double last = 0;
    for (const auto& line : stepLines) {
      const size_t eq = line.rfind("= ");
      if (eq == std::string::npos) continue;
      const std::string name = line.substr(17, eq - 18);
      const double at = StrToFloat(line.substr(eq + 2));
      stepMs[name] += at - last;
      last = at;
    }
    stepLines.clear();
    ++saves;
  }

  TWorkFolder folder;
  std::string kind;
  dbmtest::ProjectDb db;
  std::string start;
  TDBManager mgr;
  std::unique_ptr<TQnProvider> prov;
  std::unique_ptr<TDbCall> call;
  std::vector<std::string> stepLines;
  std::map<std::string, double> stepMs;
  std::map<std::string, double> phaseMs;  // submit, validate, savedata, commit
  int saves = 0;
};

// The same rows through the bare client library: two prepared inserts, one
// transaction per record.
class TPlain {
 public:
  explicit TPlain(TRun& run) : pg_(run.kind == "postgre") {
    std::string hdr = "insert into phdr (phdrid", hv = ") values (" + Mark(1);
    for (int f = 1; f <= kHeaderFields; ++f) {
      hdr += ",h" + std::to_string(f);
      hv += "," + Mark(f + 1);
    }
    std::string line = "insert into pline (plineid,phdrid,plinerow", lv = ") values (" + Mark(1) + "," + Mark(2) +
                                                                            "," + Mark(3);
    for (int f = 1; f <= kGridFields; ++f) {
      line += ",g" + std::to_string(f);
      lv += "," + Mark(f + 3);
    }
    hdrSql_ = hdr + hv + ")";
    lineSql_ = line + lv + ")";
    if (pg_) {
      c_ = qnbench::BarePg();
      qnbench::BarePgExec(c_, "set search_path to " + run.db.name);
      Check(PQprepare(c_, "h", hdrSql_.c_str(), 0, nullptr));
      Check(PQprepare(c_, "l", lineSql_.c_str(), 0, nullptr));
    } else {
      m_ = qnbench::BareMy();
      if (mysql_select_db(m_, run.db.name.c_str())) throw ESqlError(mysql_error(m_));
      hs_ = Prepare(hdrSql_);
      ls_ = Prepare(lineSql_);
    }
  }
  ~TPlain() {
    if (c_) PQfinish(c_);
    if (hs_) mysql_stmt_close(hs_);
    if (ls_) mysql_stmt_close(ls_);
    if (m_) mysql_close(m_);
  }
  void Save() {
    Begin();
    const std::string h = std::to_string(++id_);
    std::vector<std::string> values = {h};
    for (int f = 1; f <= kHeaderFields; ++f) values.push_back(Value(f, 0));
    Insert(true, values);
    for (int r = 1; r <= kGridRows; ++r) {
      values = {std::to_string(++id_), h, std::to_string(r)};
      for (int f = 1; f <= kGridFields; ++f) values.push_back(Value(f, r));
      Insert(false, values);
    }
    Commit();
  }

 private:
  std::string Mark(int n) const { return pg_ ? "$" + std::to_string(n) : "?"; }
  void Check(PGresult* r) {
    const auto st = PQresultStatus(r);
    PQclear(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) throw ESqlError(PQerrorMessage(c_));
  }
  MYSQL_STMT* Prepare(const std::string& sql) {
    MYSQL_STMT* s = mysql_stmt_init(m_);
    if (!s || mysql_stmt_prepare(s, sql.c_str(), sql.size())) throw ESqlError(mysql_error(m_));
    return s;
  }
  void Begin() {
    if (pg_)
      Check(PQexec(c_, "begin"));
    else if (mysql_query(m_, "start transaction"))
      throw ESqlError(mysql_error(m_));
  }
  void Commit() {
    if (pg_)
      Check(PQexec(c_, "commit"));
    else if (mysql_commit(m_))
      throw ESqlError(mysql_error(m_));
  }
  void Insert(bool header, const std::vector<std::string>& values) {
    if (pg_) {
      std::vector<const char*> v;
      for (const auto& s : values) v.push_back(s.c_str());
      Check(PQexecPrepared(c_, header ? "h" : "l", static_cast<int>(v.size()), v.data(), nullptr, nullptr, 0));
      return;
    }
    MYSQL_STMT* s = header ? hs_ : ls_;
    qnbench::BareMyExecPrepared(s, values);
  }

  bool pg_;
  PGconn* c_ = nullptr;
  MYSQL* m_ = nullptr;
  MYSQL_STMT* hs_ = nullptr;
  MYSQL_STMT* ls_ = nullptr;
  std::string hdrSql_, lineSql_;
  int64_t id_ = 0;
};

void SaveBesidePlainInserts(benchmark::State& state, const std::string& kind) {
  qnbench::ApplyMallocSetting();
  if (!qnbench::RequireServer(state, kind)) return;
  try {
    TRun run(kind);
    TPlain plain(run);
    // Compare times in turns; its "ratio" is the time of a save over the
    // time of the plain inserts, so the rate target of 0.2 is a time target
    // of 5.
    qnbench::Compare(state, qnbench::Always([&] { plain.Save(); }), qnbench::Always([&] { run.Save(); }),
                     1 / kTarget, "plain prepared inserts");
    const double qn = state.counters["qn_ms"], ref = state.counters["ref_ms"];
    const double ourRate = qn > 0 ? 1000 / qn : 0, plainRate = ref > 0 ? 1000 / ref : 0;
    state.counters["saves_per_s"] = ourRate;
    state.counters["plain_per_s"] = plainRate;
    state.counters["rate_ratio"] = plainRate > 0 ? ourRate / plainRate : 0;
    state.counters["rate_ratio_atleast"] = kTarget;
    std::string steps;
    for (const char* s : kSteps) {
      const double avg = run.saves > 0 ? run.stepMs[s] / run.saves : 0;
      std::string key = std::string("step_ms_") + s;
      for (char& ch : key)
        if (ch == ' ' || ch == '/') ch = '_';
      state.counters[key] = avg;
      char part[64];
      std::snprintf(part, sizeof part, "%s%s %.2f", steps.empty() ? "" : ", ", s, avg);
      steps += part;
    }
    for (const char* p : {"submit", "validate", "savedata", "commit"})
      state.counters[std::string("phase_ms_") + p] = run.saves > 0 ? run.phaseMs[p] / run.saves : 0;
    char label[400];
    std::snprintf(label, sizeof label, "saves/s %.1f, plain/s %.1f, ratio %.2f (target >= %.2f); SaveData ms: %s",
                  ourRate, plainRate, plainRate > 0 ? ourRate / plainRate : 0, kTarget, steps.c_str());
    state.SetLabel(label);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

void BM_DbCallSavePostgres(benchmark::State& state) { SaveBesidePlainInserts(state, "postgre"); }
void BM_DbCallSaveMariaDb(benchmark::State& state) { SaveBesidePlainInserts(state, "mysql"); }
BENCHMARK(BM_DbCallSavePostgres)->UseManualTime()->Iterations(qnbench::Turns(40))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DbCallSaveMariaDb)->UseManualTime()->Iterations(qnbench::Turns(40))->Unit(benchmark::kMillisecond);

}  // namespace
