// The stock valuation of a report: 100,000 movements of 100 items on
// PostgreSQL, each valued in order by GetStockValue in query mode (one
// movement query per item, two for FIFO), with moving average ("w") and with
// FIFO ("f"), beside one statement on a bare libpq session that computes per
// movement the running quantity and the running receipt value of its item
// with window sums, every value read. Both sides warm, timed in turns.
// Reported: the medians, their ratio (target <= 3), and the statements of a
// walk beside the reference's one.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "core/uDialect.h"
#include "db/uDBManager.h"
#include "platform/rtl/Exceptions.h"
#include "platform/sql/FieldText.h"
#include "platform/sql/SqlLog.h"
#include "stock/uValueStock.h"
#include "tests/db/dbmanager_fixture.h"

namespace {

constexpr int kMovements = 100000;
constexpr int kItems = 100;

constexpr const char* kWindowSql =
    "select itemid, docdate, sum(case when plusorminus='p' then qty else -qty end) over (partition by itemid order "
    "by docdate, doctime), sum(case when plusorminus='p' then stockvalue else 0 end) over (partition by itemid "
    "order by docdate, doctime) from stockvalue order by itemid, docdate, doctime";

struct TWorkFolder {
  TWorkFolder() { qnbench::EnterWorkFolder(); }
};

struct TMovement {
  double item;
  TDateTime date;
  double qty;
};

struct TRun {
  TRun() : db("postgre", false) {
    // Every item moves once a day: two receipts, then an issue smaller
    // than either, so the stock never runs short.
    Exec("create table stockvalue (stockvalueid bigint, itemid bigint, docdate timestamp, doctime varchar(8), locid "
         "bigint, plusorminus varchar(1), qty numeric(14,3), stockvalue numeric(14,3), sourceid bigint)");
    Exec("insert into stockvalue select g, g % " + std::to_string(kItems) + " + 1, date '2000-01-01' + g / " +
         std::to_string(kItems) + ", '09:00', 1, case when (g / " + std::to_string(kItems) +
         ") % 3 = 2 then 'm' else 'p' end, case when (g / " + std::to_string(kItems) +
         ") % 3 = 2 then 5 + g % 5 else 10 + g % 7 end, case when (g / " + std::to_string(kItems) +
         ") % 3 = 2 then null else (10 + g % 7) * (5 + g % 11) + 0.25 end, g from generate_series(0, " +
         std::to_string(kMovements - 1) + ") g");
    // A movement table is read by item: the project indexes it so.
    Exec("create index stockvalue_item on stockvalue (itemid, docdate, doctime)");
    Exec("analyze stockvalue");

    dbmtest::ServiceRun(mgr, std::filesystem::current_path().string() + "/");
    log = dbmtest::AttachLoggedRecord(mgr, "stockbench", "postgre", db.ProjectParams());
    vs.dbm = &mgr;

    // The report's rows, read once: the movements in the order it lists them.
    auto rows = db.Session().Execute("select itemid, docdate, qty from stockvalue order by itemid, docdate, doctime", {});
    for (int i = 0; i < rows->RowCount(); ++i) {
      TDateTime d = 0;
      ParseNeutralDateTime(rows->Value(i, 1), d);
      movements.push_back({std::strtod(std::string(rows->Value(i, 0)).c_str(), nullptr), d,
                           std::strtod(std::string(rows->Value(i, 2)).c_str(), nullptr)});
    }
    if (movements.size() != kMovements) throw Exception("the bench table holds another number of movements");

    bare = qnbench::BarePg();
    qnbench::BarePgExec(bare, "set search_path to " + db.name);
  }
  ~TRun() {
    if (bare) PQfinish(bare);
  }
  void Exec(const std::string& sql) { db.Session().Execute(sql, {}); }

  void Walk(const char* method) {
    // As the iview engine does when it opens a report and fills its grid.
    vs.SetQueryMode(true);
    vs.InitStock();
    log->ClearLog();
    double sum = 0;
    for (const TMovement& m : movements) sum += vs.GetStockValue(m.item, m.date, m.qty, method, "");
    benchmark::DoNotOptimize(sum);
    statements = static_cast<int>(log->Log().size());
  }

  void Window() {
    PGresult* res = PQexec(bare, kWindowSql);
    if (PQresultStatus(res) != PGRES_TUPLES_OK) qnbench::BarePgCheck(bare, res);
    const int n = PQntuples(res);
    double sum = 0;
    for (int i = 0; i < n; ++i) {
      sum += std::strtod(PQgetvalue(res, i, 0), nullptr);
      TDateTime d = 0;
      ParseNeutralDateTime(PQgetvalue(res, i, 1), d);
      sum += d + std::strtod(PQgetvalue(res, i, 2), nullptr) + std::strtod(PQgetvalue(res, i, 3), nullptr);
    }
    PQclear(res);
    benchmark::DoNotOptimize(sum);
    if (n != kMovements) throw Exception("the window query gave another number of rows");
  }

  TWorkFolder folder;
  dbmtest::ProjectDb db;
  TDBManager mgr;
  TLoggedConnection* log = nullptr;
  TValueStock vs;
  std::vector<TMovement> movements;
  PGconn* bare = nullptr;
  int statements = 0;
};

void StockWalk(benchmark::State& state, const char* method) {
  qnbench::ApplyMallocSetting();
  if (!qnbench::RequireServer(state, "postgre")) return;
  try {
    TRun run;
    qnbench::Compare(state, qnbench::Always([&] { run.Window(); }), qnbench::Always([&] { run.Walk(method); }), 3,
                     "the window query");
    state.counters["qn_statements"] = run.statements;
    state.counters["ref_statements"] = 1;
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

void BM_StockWalkAverage(benchmark::State& state) { StockWalk(state, "w"); }
void BM_StockWalkFIFO(benchmark::State& state) { StockWalk(state, "f"); }
BENCHMARK(BM_StockWalkAverage)->UseManualTime()->Iterations(qnbench::Turns())->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StockWalkFIFO)->UseManualTime()->Iterations(qnbench::Turns())->Unit(benchmark::kMillisecond);

}  // namespace
