// Saving a document of a 10-field header and a 20-row grid through the value
// store's save pass, inside a database transaction as the transaction engine
// holds one, beside the same 21 rows written with plain prepared inserts in
// one transaction on a bare libpq session, in turns within one run.
// Reported: saves per second of each side and their ratio (store / plain);
// target: at least 0.3. On PostgreSQL every statement inside a transaction
// runs under a savepoint (three round trips), and every new record id also
// updates the connection's running number: both are part of a save.

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "platform/sql/SqlLog.h"
#include "store/uQnProvider.h"
#include "tests/db/dbmanager_fixture.h"
#include "transaction/uStoreData.h"
#include "transaction/uStructDef.h"

namespace {

constexpr int kHeaderFields = 10;
constexpr int kGridRows = 20;
constexpr int kGridFields = 5;
constexpr double kTarget = 0.3;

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

// The project of the run: its own schema with the system objects, tables of
// the document, and a manager connected to it as a service run.
struct TRun {
  TRun() : db("postgre") {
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
    dbmtest::ServiceRun(mgr, start);
    if (!mgr.ConnectToDatabase("benchsave")) throw ESqlError("could not connect the bench project");
    prov = std::make_unique<TQnProvider>(&mgr);
    sd = std::make_unique<TStructDef>(prov.get(), "", "", "", LoadXMLData(Definition()));
    // Counts what one save sends through the store's datasets; recording
    // costs next to nothing. The manager's own update of the connection's
    // running number, one per record id, runs on a dataset made before the
    // log and is not counted.
    auto logged = std::make_unique<TLoggedConnection>(std::move(mgr.Connection->dbx));
    log = logged.get();
    mgr.Connection->dbx = std::move(logged);
    // One store per structure, as the transaction engine keeps it; each
    // new document empties it.
    store = std::make_unique<TStoreData>(sd.get(), "bdoc");
    store->SetPrimaryTableName("bhdr");
    store->UserName = "bench";
  }
  dbmtest::ProjectDb db;
  std::string start;
  TDBManager mgr;
  std::unique_ptr<TQnProvider> prov;
  std::unique_ptr<TStructDef> sd;
  TLoggedConnection* log = nullptr;
  std::unique_ptr<TStoreData> store;
};

void OurSave(TRun& run) {
  TStoreData& s = *run.store;
  s.ClearFieldList();
  s.RecordIdList.Clear();
  for (int f = 1; f <= kHeaderFields; ++f) s.SubmitValue("h" + std::to_string(f), 1, Value(f, 0), "", 0, 0, 0);
  for (int r = 1; r <= kGridRows; ++r)
    for (int f = 1; f <= kGridFields; ++f) s.SubmitValue("g" + std::to_string(f), r, Value(f, r), "", 0, 0, 0);
  run.mgr.StartTransaction("benchsave");
  try {
    s.StoreTrans();
  } catch (...) {
    run.mgr.RollBack("benchsave");
    throw;
  }
  run.mgr.Commit("benchsave");
  s.EndSave();
}

struct TPlain {
  explicit TPlain(TRun& run) {
    TSqlConnectParams p = qnbench::Params("postgre");
    const std::string conninfo = "host=" + p.Host + (p.Port ? " port=" + std::to_string(p.Port) : "") +
                                 " user=" + p.User + " password=" + p.Password + " dbname=" + p.Database +
                                 " options=-csearch_path=" + run.db.name;
    c = PQconnectdb(conninfo.c_str());
    if (PQstatus(c) != CONNECTION_OK) throw ESqlError(PQerrorMessage(c));
    std::string hdr = "insert into phdr (phdrid", hv = ") values ($1";
    for (int f = 1; f <= kHeaderFields; ++f) {
      hdr += ",h" + std::to_string(f);
      hv += ",$" + std::to_string(f + 1);
    }
    std::string line = "insert into pline (plineid,phdrid,plinerow", lv = ") values ($1,$2,$3";
    for (int f = 1; f <= kGridFields; ++f) {
      line += ",g" + std::to_string(f);
      lv += ",$" + std::to_string(f + 3);
    }
    Check(PQprepare(c, "h", (hdr + hv + ")").c_str(), 0, nullptr));
    Check(PQprepare(c, "l", (line + lv + ")").c_str(), 0, nullptr));
  }
  ~TPlain() { PQfinish(c); }
  void Check(PGresult* r) {
    const auto st = PQresultStatus(r);
    PQclear(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) throw ESqlError(PQerrorMessage(c));
  }
  void Exec(const char* name, const std::vector<std::string>& values) {
    std::vector<const char*> v;
    for (const auto& s : values) v.push_back(s.c_str());
    Check(PQexecPrepared(c, name, static_cast<int>(v.size()), v.data(), nullptr, nullptr, 0));
  }
  void Save() {
    Check(PQexec(c, "begin"));
    const std::string h = std::to_string(++id);
    std::vector<std::string> values = {h};
    for (int f = 1; f <= kHeaderFields; ++f) values.push_back(Value(f, 0));
    Exec("h", values);
    for (int r = 1; r <= kGridRows; ++r) {
      values = {std::to_string(++id), h, std::to_string(r)};
      for (int f = 1; f <= kGridFields; ++f) values.push_back(Value(f, r));
      Exec("l", values);
    }
    Check(PQexec(c, "commit"));
  }
  PGconn* c = nullptr;
  int64_t id = 0;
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

void BM_StoreTransBesidePlainInserts(benchmark::State& state) {
  qnbench::ApplyMallocSetting();
  if (!qnbench::RequireServer(state, "postgre")) return;
  try {
    TRun run;
    TPlain plain(run);
    run.log->ClearLog();
    OurSave(run);
    const double statements = static_cast<double>(run.log->Log().size());
    run.log->Recording = false;
    plain.Save();
    std::vector<double> ours, ref;
    bool swap = false;
    for (auto _ : state) {
      double o, r;
      if (swap) {
        o = TimedMs([&] { OurSave(run); });
        r = TimedMs([&] { plain.Save(); });
      } else {
        r = TimedMs([&] { plain.Save(); });
        o = TimedMs([&] { OurSave(run); });
      }
      swap = !swap;
      ours.push_back(o);
      ref.push_back(r);
      state.SetIterationTime(o / 1000);
    }
    const double o = Median(ours), r = Median(ref);
    const double ourRate = o > 0 ? 1000 / o : 0, plainRate = r > 0 ? 1000 / r : 0;
    state.counters["saves_per_s"] = ourRate;
    state.counters["plain_per_s"] = plainRate;
    state.counters["ratio"] = plainRate > 0 ? ourRate / plainRate : 0;
    state.counters["target"] = kTarget;
    state.counters["store_statements"] = statements;
    char label[160];
    std::snprintf(label, sizeof label, "saves/s %.1f, plain inserts/s %.1f, ratio %.2f, target >= %.2f", ourRate,
                  plainRate, plainRate > 0 ? ourRate / plainRate : 0, kTarget);
    state.SetLabel(label);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}
BENCHMARK(BM_StoreTransBesidePlainInserts)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);

}  // namespace
