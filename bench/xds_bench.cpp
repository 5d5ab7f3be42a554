// Reading 100,000 rows through the dataset wrapper, beside the same rows
// read with bare libpq in the same run. Target: the wrapper within 1.5 times
// the bare library. Needs the test servers (eval "$(scripts/services)").

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "db/uDialect.h"
#include "db/uXDS.h"

namespace {

constexpr int kRows = 100000;
const char* const kTable = "qn_bench_rows";
const char* const kSelect = "select id, name, amount, stamp from qn_bench_rows";

// An unset variable comes back as an empty string, since building a std::string from the null that
// getenv returns would be undefined. PrepareTable relies on this to tell that no server is
// configured.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string ConnInfo() {
  return "host=" + Env("QN_PG_HOST") + " port=" + Env("QN_PG_PORT") + " user=" + Env("QN_PG_USER") +
         " password=" + Env("QN_PG_PASSWORD") + " dbname=" + Env("QN_PG_DB");
}

// Creates the table once per process.
bool PrepareTable(benchmark::State& state) {
  // Set only after a successful build, so both benchmarks, and repeated calls of either, share one
  // table, while a failed attempt is tried again by the next caller.
  static bool ready = false;
  if (ready) return true;
  if (Env("QN_PG_HOST").empty()) {
    state.SkipWithError("QN_PG_HOST not set: run eval \"$(scripts/services)\" first");
    return false;
  }
  PGconn* c = PQconnectdb(ConnInfo().c_str());
  // PQexec runs both statements and returns the result of the last, so the status checked below is
  // that of the create. Row g = 4 becomes id 4, "name 4", amount 5.00 and a stamp four minutes
  // past midnight.
  const std::string sql = std::string("drop table if exists ") + kTable + "; create table " + kTable +
                          " as select g as id, 'name ' || g as name, (g * 1.25)::numeric(12,2) as "
                          "amount, timestamp '2026-01-01' + g * interval '1 minute' as stamp from "
                          "generate_series(1, " + std::to_string(kRows) + ") g";
  PGresult* r = PQexec(c, sql.c_str());
  const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  // The message belongs to the connection, so it has to be read before PQfinish.
  if (!ok) state.SkipWithError(PQerrorMessage(c));
  PQclear(r);
  PQfinish(c);
  ready = ok;
  return ok;
}

// The reference side. PQexec brings the whole result into client memory, then each of the 4 fields
// of a row is copied into a string of its own: 400,000 copies a pass. Connecting stays outside the
// timed loop.
void BM_BareLibpq(benchmark::State& state) {
  if (!PrepareTable(state)) return;
  PGconn* c = PQconnectdb(ConnInfo().c_str());
  size_t bytes = 0;
  for (auto _ : state) {
    PGresult* r = PQexec(c, kSelect);
    const int n = PQntuples(r);
    for (int row = 0; row < n; ++row)
      for (int col = 0; col < 4; ++col) {
        std::string v(PQgetvalue(r, row, col), PQgetlength(r, row, col));
        bytes += v.size();
      }
    PQclear(r);
  }
  // Using the byte total keeps the compiler from dropping the copies as dead work.
  benchmark::DoNotOptimize(bytes);
  PQfinish(c);
  state.SetItemsProcessed(state.iterations() * kRows);
  state.SetLabel("reference");
}
BENCHMARK(BM_BareLibpq)->Unit(benchmark::kMillisecond);

// The wrapper side, with the same select, the same four columns and the connection again opened
// before timing starts.
void BM_TXDS(benchmark::State& state) {
  if (!PrepareTable(state)) return;
  TGeneralFunctions gf;
  gf.IsService = true;
  ApplyDialect(gf, "postgre");
  TConnection rec;
  rec.DbType = "postgre";
  rec.Driver = "dbx";
  rec.dbx = CreateDriverConnection("postgre");
  TSqlConnectParams p;
  p.Host = Env("QN_PG_HOST");
  p.Port = std::atoi(Env("QN_PG_PORT").c_str());
  p.User = Env("QN_PG_USER");
  p.Password = Env("QN_PG_PASSWORD");
  p.Database = Env("QN_PG_DB");
  rec.dbx->Open(p);
  size_t bytes = 0;
  // Declared after rec and gf, whose addresses it is given, so it is destroyed before them.
  TXDS x("xds", nullptr, &rec, &gf);
  x.SetSqlText(kSelect);
  // Each pass opens and closes the dataset, matching the PQexec and PQclear of the reference. The
  // lookups by name on every row are part of the measured cost.
  for (auto _ : state) {
    x.open();
    while (!x.eof()) {
      bytes += x.fieldbyname("id")->value.size();
      bytes += x.fieldbyname("name")->value.size();
      bytes += x.fieldbyname("amount")->value.size();
      bytes += x.fieldbyname("stamp")->value.size();
      x.next();
    }
    x.close();
  }
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(state.iterations() * kRows);
  state.SetLabel("target: within 1.5x of BM_BareLibpq");
}
BENCHMARK(BM_TXDS)->Unit(benchmark::kMillisecond);

}  // namespace
