// Reading a 200 KB transaction structure with GetStructure: cold (the first
// read on a freshly opened session) and warm (repeated reads on one
// session), beside the bare libpq select of the same rows in the same run.
// The read is the select, the join of the compressed rows, the inflate and
// the parse. Needs the test servers (eval "$(scripts/services)").

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/uCompress.h"
#include "db/uDialect.h"
#include "platform/rtl/FileUtils.h"
#include "store/uQnProvider.h"

namespace {

const char* const kSchema = "qn_bench_store";
const char* const kSelect =
    "select props from qn_bench_store.tstructs where lower(name)='bench' order by blobno";

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string ConnInfo() {
  return "host=" + Env("QN_PG_HOST") + " port=" + Env("QN_PG_PORT") + " user=" + Env("QN_PG_USER") +
         " password=" + Env("QN_PG_PASSWORD") + " dbname=" + Env("QN_PG_DB");
}

// About 200 KB of definition text: fields as a transaction structure lists them.
std::string Definition() {
  std::string s = "<root name=\"bench\" caption=\"Bench\">";
  for (int i = 0; s.size() < 200 * 1024; ++i) {
    const std::string n = std::to_string(i);
    s += "<field name=\"fld" + n + "\" caption=\"Field " + n +
         "\" datatype=\"c\" width=\"20\" dec=\"0\"><expr>fld" + n + " + " +
         std::to_string(i * 7 % 1000) + "</expr><hint>Value of field " + n + "</hint></field>";
  }
  return s + "</root>";
}

// A manager on its own session of the bench schema, without the run's
// connect step (the read needs none of it).
struct TSession {
  TSession() {
    auto r = std::make_unique<TConnection>();
    r->ConnectionName = "bench";
    r->DbType = "postgre";
    r->Driver = "dbx";
    r->dbx = CreateDriverConnection("postgre");
    TSqlConnectParams p;
    p.Host = Env("QN_PG_HOST");
    p.Port = std::atoi(Env("QN_PG_PORT").c_str());
    p.User = Env("QN_PG_USER");
    p.Password = Env("QN_PG_PASSWORD");
    p.Database = Env("QN_PG_DB");
    p.Schema = kSchema;
    r->dbx->Open(p);
    mgr.Connection = r.get();
    mgr.Connect->Connections.push_back(std::move(r));
    ApplyDialect(*mgr.gf, "postgre");
    mgr.gf->dbase = "postgre";
    mgr.gf->IsService = true;
    prov = std::make_unique<TQnProvider>(&mgr);
  }
  TDBManager mgr;
  std::unique_ptr<TQnProvider> prov;
};

bool Exec(PGconn* c, const std::string& sql, benchmark::State& state) {
  PGresult* r = PQexec(c, sql.c_str());
  const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  if (!ok) state.SkipWithError(PQerrorMessage(c));
  PQclear(r);
  return ok;
}

// Stores the definition once per process, through the manager's blob rows,
// in a working folder of its own (the manager keeps its files there).
bool Prepare(benchmark::State& state) {
  static int ready = 0;
  if (ready) return ready > 0;
  ready = -1;
  if (Env("QN_PG_HOST").empty()) {
    state.SkipWithError("QN_PG_HOST not set: run eval \"$(scripts/services)\" first");
    return false;
  }
  const auto dir = std::filesystem::temp_directory_path() / ("qn_store_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  PGconn* c = PQconnectdb(ConnInfo().c_str());
  const bool ok =
      Exec(c, std::string("drop schema if exists ") + kSchema + " cascade; create schema " + kSchema, state) &&
      Exec(c, std::string("create table ") + kSchema +
                  ".tstructs (name varchar(15) not null, caption varchar(50), props bytea, "
                  "blobno numeric(3) not null, primary key (name, blobno)); insert into " +
                  kSchema + ".tstructs (name, caption, blobno) values ('bench', 'Bench', 1)",
           state);
  PQfinish(c);
  if (!ok) return false;
  TSession s;
  WriteStringToFile("bench.tstructs", TCompress::CompressStream(Definition()));
  s.mgr.WriteBlob("props", "tstructs", "name='bench'", "bench.tstructs");
  ready = 1;
  return true;
}

void BM_BareSelect(benchmark::State& state) {
  if (!Prepare(state)) return;
  PGconn* c = PQconnectdb(ConnInfo().c_str());
  size_t bytes = 0;
  for (auto _ : state) {
    PGresult* r = PQexecParams(c, kSelect, 0, nullptr, nullptr, nullptr, nullptr, 1);
    for (int row = 0; row < PQntuples(r); ++row) {
      std::string v(PQgetvalue(r, row, 0), PQgetlength(r, row, 0));
      bytes += v.size();
    }
    PQclear(r);
  }
  benchmark::DoNotOptimize(bytes);
  PQfinish(c);
  state.SetLabel("reference: the rows' bytes, binary, no join or parse");
}
BENCHMARK(BM_BareSelect)->Unit(benchmark::kMillisecond);

void BM_GetStructureCold(benchmark::State& state) {
  if (!Prepare(state)) return;
  size_t size = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto s = std::make_unique<TSession>();
    state.ResumeTiming();
    size += s->prov->GetStructure("tstructs", "Bench", "", "")->DocumentElement().AttributeCount();
    state.PauseTiming();
    s.reset();
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(size);
  state.SetLabel("first read on a new session");
}
BENCHMARK(BM_GetStructureCold)->Unit(benchmark::kMillisecond);

void BM_GetStructureWarm(benchmark::State& state) {
  if (!Prepare(state)) return;
  TSession s;
  s.prov->GetStructure("tstructs", "Bench", "", "");
  size_t size = 0;
  for (auto _ : state)
    size += s.prov->GetStructure("tstructs", "Bench", "", "")->DocumentElement().AttributeCount();
  benchmark::DoNotOptimize(size);
  state.SetLabel("repeated reads on one session");
}
BENCHMARK(BM_GetStructureWarm)->Unit(benchmark::kMillisecond);

}  // namespace
