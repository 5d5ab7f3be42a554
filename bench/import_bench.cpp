// Importing a delimited file of 10,000 lines into a structure of 10 fields
// (the task "csv import" in a service run: the validate-only pass over the
// whole file, then one saved transaction per line), beside the same rows
// written by a prepared INSERT on a bare client session (libpq; Connector/C)
// committing each row, in turns within one run, on both servers. Reported:
// records per second of each side and their ratio (import / plain; target:
// at least 0.3), and the round trips a line of each side, counted on one
// more pass of each through the driver. A second benchmark gives the peak
// memory of an import of 1,000 and of 10,000 lines (target: flat in the
// lines).

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <mysql.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "db/uConnect.h"
#include "engine/uImport.h"
#include "platform/rtl/FileUtils.h"
#include "platform/sql/SqlLog.h"
#include "store/uQnProvider.h"
#include "tests/db/dbmanager_fixture.h"

namespace {

constexpr int kLines = 10000;
constexpr int kFields = 10;
constexpr double kTarget = 0.3;
constexpr int kFewLines = 1000;
// Flat: the import of ten times the lines takes at most this much more
// memory at its peak.
constexpr double kMemoryTarget = 1.1;


std::string Columns() {
  std::string s;
  for (int i = 1; i <= kFields; ++i) s += ", f" + std::to_string(i) + (i % 2 ? " varchar(20)" : " numeric(14,2)");
  return s;
}

std::string Value(int field, int line) { return qnbench::ImportValue(field, line); }

void WriteData(const std::string& path, int lines) { qnbench::WriteImportFile(path, lines, kFields); }

// A manager of the bench project whose driver connection stands behind a
// statement log, put in before the manager connects so that every dataset
// of the manager, its own included, sends through it.
struct TSession {
  explicit TSession(const std::string& start) {
    dbmtest::ServiceRun(mgr, start);
    mgr.Connect->AddConnection("benchimport");
    pConnection c = mgr.Connect->Connection;
    auto logged = std::make_unique<TLoggedConnection>(std::move(c->dbx));
    log = logged.get();
    log->Recording = false;
    c->dbx = std::move(logged);
    if (!mgr.ConnectToDatabase("benchimport")) throw ESqlError("could not connect the bench project");
    mgr.gf->username = "bench";
    mgr.gf->connectionname = "benchimport";
    mgr.gf->DoDebug->Msg = [](const std::string&) {};
    prov = std::make_unique<TQnProvider>(&mgr);
  }
  void Import(const std::string& file, int lines) {
    TImport imp(prov.get());
    imp.ReportFile = mgr.gf->StartPath + "Results.txt";
    imp.seperator = ",";
    for (int f = 1; f <= kFields; ++f) imp.CSFList.Add("f" + std::to_string(f) + "=col_" + std::to_string(f));
    imp.ReadFromCSV(file, "bimp", "", "", "");
    if (imp.sucLine != lines) throw Exception("imported " + std::to_string(imp.sucLine) + " lines");
  }
  TDBManager mgr;
  TLoggedConnection* log = nullptr;
  std::unique_ptr<TQnProvider> prov;
};

struct TWorkFolder {
  TWorkFolder() { qnbench::EnterWorkFolder(); }
};

struct TRun {
  explicit TRun(const std::string& kind) : kind(kind), db(kind) {
    start = std::filesystem::current_path().string() + "/";
    db.WriteProjectFiles(start, "benchimport", "qwerty");
    Exec("create table bimphdr (bimphdrid bigint primary key, sourceid bigint, cancel varchar(1), cancelremarks "
         "varchar(50)" + Columns() + ")");
    Exec("create table pimp (pimpid bigint primary key" + Columns() + ")");
    session = std::make_unique<TSession>(start);
    session->prov->SetStructure("tstructs", "bimp", "Bench import", LoadXMLData(qnbench::ImportDefinition(kFields)), false);
    WriteData(start + "bench.csv", kLines);
  }
  void Exec(const std::string& sql) { db.Session().Execute(sql, {}); }
  void Import() { session->Import(start + "bench.csv", kLines); }

  TWorkFolder folder;
  std::string kind;
  dbmtest::ProjectDb db;
  std::string start;
  std::unique_ptr<TSession> session;
};

// The same rows through the bare client library: one prepared insert, one
// transaction per row.
class TPlain {
 public:
  explicit TPlain(TRun& run) : pg_(run.kind == "postgre") {
    std::string sql = "insert into pimp (pimpid", values = ") values (" + Mark(1);
    for (int f = 1; f <= kFields; ++f) {
      sql += ",f" + std::to_string(f);
      values += "," + Mark(f + 1);
    }
    sql += values + ")";
    if (pg_) {
      c_ = qnbench::BarePg();
      qnbench::BarePgExec(c_, "set search_path to " + run.db.name);
      Check(PQprepare(c_, "i", sql.c_str(), 0, nullptr));
    } else {
      m_ = qnbench::BareMy();
      if (mysql_select_db(m_, run.db.name.c_str())) throw ESqlError(mysql_error(m_));
      s_ = mysql_stmt_init(m_);
      if (!s_ || mysql_stmt_prepare(s_, sql.c_str(), sql.size())) throw ESqlError(mysql_error(m_));
    }
  }
  ~TPlain() {
    if (c_) PQfinish(c_);
    if (s_) mysql_stmt_close(s_);
    if (m_) mysql_close(m_);
  }
  void Load() {
    for (int l = 1; l <= kLines; ++l) {
      std::vector<std::string> v = {std::to_string(++id_)};
      for (int f = 1; f <= kFields; ++f) v.push_back(Value(f, l));
      Begin();
      Insert(v);
      Commit();
    }
  }
  // Each call below is one round trip.
  int64_t Trips = 0;

 private:
  std::string Mark(int n) const { return pg_ ? "$" + std::to_string(n) : "?"; }
  void Check(PGresult* r) {
    const auto st = PQresultStatus(r);
    PQclear(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) throw ESqlError(PQerrorMessage(c_));
  }
  void Begin() {
    ++Trips;
    if (pg_)
      Check(PQexec(c_, "begin"));
    else if (mysql_query(m_, "start transaction"))
      throw ESqlError(mysql_error(m_));
  }
  void Commit() {
    ++Trips;
    if (pg_)
      Check(PQexec(c_, "commit"));
    else if (mysql_commit(m_))
      throw ESqlError(mysql_error(m_));
  }
  void Insert(const std::vector<std::string>& values) {
    ++Trips;
    if (pg_) {
      std::vector<const char*> v;
      for (const auto& s : values) v.push_back(s.c_str());
      Check(PQexecPrepared(c_, "i", static_cast<int>(v.size()), v.data(), nullptr, nullptr, 0));
      return;
    }
    qnbench::BareMyExecPrepared(s_, values);
  }

  bool pg_;
  PGconn* c_ = nullptr;
  MYSQL* m_ = nullptr;
  MYSQL_STMT* s_ = nullptr;
  int64_t id_ = 0;
};

// The statements of one import pass through the driver, a round trip each,
// per line; with QN_BENCH_STATEMENTS=1 each text is listed with its count.
double CountedImport(TRun& run) {
  TLoggedConnection& log = *run.session->log;
  log.ClearLog();
  log.Recording = true;
  try {
    run.Import();
  } catch (...) {
    log.Recording = false;
    throw;
  }
  log.Recording = false;
  const double perLine = static_cast<double>(log.Log().size()) / kLines;
  if (qnbench::Env("QN_BENCH_STATEMENTS") == "1") {
    std::map<std::string, int> texts;
    for (const TSqlLogEntry& e : log.Log()) ++texts[e.Sql];
    for (const auto& [sql, n] : texts) std::printf("%8d  %s\n", n, sql.c_str());
  }
  log.ClearLog();
  return perLine;
}

void ImportBesidePlainInserts(benchmark::State& state, const std::string& kind) {
  qnbench::ApplyMallocSetting();
  if (!qnbench::RequireServer(state, kind)) return;
  try {
    TRun run(kind);
    TPlain plain(run);
    // Compare's ratio is a time ratio: the rate target is its inverse.
    qnbench::Compare(state, qnbench::Always([&] { plain.Load(); }), qnbench::Always([&] { run.Import(); }),
                     1 / kTarget, "prepared inserts, a commit per row");
    const double qn = state.counters["qn_ms"], ref = state.counters["ref_ms"];
    const double ourRate = qn > 0 ? kLines * 1000 / qn : 0, plainRate = ref > 0 ? kLines * 1000 / ref : 0;
    state.counters["records_per_s"] = ourRate;
    state.counters["plain_per_s"] = plainRate;
    state.counters["rate_ratio"] = plainRate > 0 ? ourRate / plainRate : 0;
    state.counters["rate_ratio_atleast"] = kTarget;
    const double trips = CountedImport(run);
    plain.Trips = 0;
    plain.Load();
    const double plainTrips = static_cast<double>(plain.Trips) / kLines;
    state.counters["trips_per_line"] = trips;
    state.counters["plain_trips_per_line"] = plainTrips;
    char label[240];
    std::snprintf(label, sizeof label,
                  "records/s %.0f, plain/s %.0f, ratio %.2f (target >= %.2f); round trips a line %.2f, plain %.2f",
                  ourRate, plainRate, plainRate > 0 ? ourRate / plainRate : 0, kTarget, trips, plainTrips);
    state.SetLabel(label);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

void BM_ImportCsvPostgres(benchmark::State& state) { ImportBesidePlainInserts(state, "postgre"); }
void BM_ImportCsvMariaDb(benchmark::State& state) { ImportBesidePlainInserts(state, "mysql"); }
// The resident peak growth of an import of 1,000 lines beside one of 10,000,
// each in a child process of its own on a session of its own.
void ImportMemory(benchmark::State& state, const std::string& kind) {
  qnbench::ApplyMallocSetting();
  if (!qnbench::RequireServer(state, kind)) return;
  try {
    TRun run(kind);
    const std::string few = run.start + "bench_few.csv";
    WriteData(few, kFewLines);
    auto side = [&run](const std::string& file, int lines) -> qnbench::TPrepare {
      return [&run, file, lines]() -> qnbench::TSide {
        // Lives until the child ends.
        auto* s = new TSession(run.start);
        return [s, file, lines] { s->Import(file, lines); };
      };
    };
    qnbench::CompareMemory(state, side(few, kFewLines), side(run.start + "bench.csv", kLines), kMemoryTarget,
                           "an import of 1,000 lines");
    if (state.counters.count("ratio") == 0) return;
    char label[200];
    std::snprintf(label, sizeof label,
                  "peak growth: 1,000 lines %.1f MB, 10,000 lines %.1f MB, ratio %.2f (target <= %.2f)",
                  state.counters["ref_MB"].value, state.counters["qn_MB"].value, state.counters["ratio"].value,
                  kMemoryTarget);
    state.SetLabel(label);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

void BM_ImportMemoryPostgres(benchmark::State& state) { ImportMemory(state, "postgre"); }
void BM_ImportMemoryMariaDb(benchmark::State& state) { ImportMemory(state, "mysql"); }
BENCHMARK(BM_ImportMemoryPostgres)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportMemoryMariaDb)->Iterations(1)->Unit(benchmark::kMillisecond);

// A warm-up pass of each side, then five measured turns.
BENCHMARK(BM_ImportCsvPostgres)->UseManualTime()->Iterations(qnbench::Turns())->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportCsvMariaDb)->UseManualTime()->Iterations(qnbench::Turns())->Unit(benchmark::kMillisecond);

}  // namespace
