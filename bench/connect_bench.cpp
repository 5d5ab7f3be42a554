// Connecting a run to its project database (ConnectToDatabase: the login,
// the session settings, the server time, the connection number and the
// application settings), beside a bare connect of the client library that
// runs "select 1", in turns within one run, on PostgreSQL and on MariaDB.
// Each pass uses a new manager and a new session; making the manager and
// closing it again are not measured. Target: at most 1.2 times the bare
// connect. One more pass of each side, not measured, goes through the peer
// that counts the statements the server ran; QN_BENCH_STATEMENTS=1 lists
// them.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench/BenchSupport.h"
#include "db/uDBManager.h"
#include "platform/rtl/FileUtils.h"
#include "tests/support/ProjectFiles.h"

namespace {

const char* const kProject = "qn_bench_connect";


// The project: a schema (PostgreSQL) or a database (MariaDB) with the
// system objects of the schema script. Once per kind and process.
bool Prepare(benchmark::State& state, const std::string& kind) {
  static bool pgReady = false, myReady = false;
  bool& ready = kind == "postgre" ? pgReady : myReady;
  if (ready) return true;
  if (!qnbench::RequireServer(state, kind)) return false;
  try {
    qnbench::EnterWorkFolder();
    if (kind == "postgre") {
      PGconn* c = qnbench::BarePg();
      qnbench::BarePgExec(c, std::string("drop schema if exists ") + kProject + " cascade");
      qnbench::BarePgExec(c, std::string("create schema ") + kProject + "; set search_path to " + kProject);
      for (const auto& s : qnbench::SchemaStatements("postgres.sql")) qnbench::BarePgExec(c, s);
      PQfinish(c);
    } else {
      MYSQL* m = qnbench::BareMy();
      qnbench::BareMyExec(m, std::string("drop database if exists ") + kProject);
      qnbench::BareMyExec(m, std::string("create database ") + kProject);
      qnbench::BareMyExec(m, std::string("use ") + kProject);
      for (const auto& s : qnbench::SchemaStatements("mariadb.sql")) qnbench::BareMyExec(m, s);
      mysql_close(m);
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return false;
  }
  ready = true;
  return true;
}

// The connections file with the project of the kind, and its user's
// password file; port: the server's own, or the counting peer's.
void WriteProjectFiles(const std::string& kind, const std::string& name, int port = 0) {
  const TSqlConnectParams p = qnbench::Params(kind);
  const std::string dbuser =
      p.User + "\\" + (kind == "postgre" ? p.Database + "\\" + kProject : std::string(kProject));
  WriteStringToFile("dovori.xml", "<connections><" + name + "><dbuser>" + dbuser + "</dbuser><db>" +
                                      kind + "</db><dbcon>" + p.Host + ":" +
                                      std::to_string(port > 0 ? port : p.Port) +
                                      "</dbcon><driver>dbx</driver></" + name + "></connections>");
  WriteStringToFile(p.User + ".pwd", qntest::ScrambledPassword(p.Password, "bench"));
}

size_t sink = 0;

qnbench::TSide BareConnect(const std::string& kind, int port = 0) {
  if (kind == "postgre")
    return [port] {
      PGconn* c = qnbench::BarePg(port);
      PGresult* r = PQexec(c, "select 1");
      sink += PQntuples(r);
      PQclear(r);
      PQfinish(c);
    };
  return [port] {
    MYSQL* m = qnbench::BareMy(port);
    if (mysql_real_query(m, "select 1", 8) == 0)
      if (MYSQL_RES* r = mysql_store_result(m)) {
        sink += mysql_num_rows(r);
        mysql_free_result(r);
      }
    mysql_close(m);
  };
}

void BM_ConnectToDatabase(benchmark::State& state, const std::string& kind) {
  qnbench::ApplyMallocSetting();
  if (!Prepare(state, kind)) return;
  const std::string name = kind == "postgre" ? "pgproj" : "myproj";
  WriteProjectFiles(kind, name);
  std::shared_ptr<TDBManager> mgr;
  auto connecting = [&mgr](const std::string& project) -> qnbench::TPrepare {
    return [&mgr, project]() -> qnbench::TSide {
      mgr.reset();
      mgr = std::make_shared<TDBManager>();
      mgr->gf->IsService = true;
      mgr->gf->StartPath = GetCurrentDir() + "/";
      mgr->gf->DoDebug->Zyv_logfname = mgr->gf->StartPath + "Errorslog\\vykerrorlog.txt";
      return [&mgr, project] {
        if (!mgr->ConnectToDatabase(project)) throw ESqlError("no connection number was taken");
      };
    };
  };
  qnbench::Compare(state, qnbench::Always(BareConnect(kind)), connecting(name), 1.2,
                   "a bare connect with \"select 1\"");
  mgr.reset();
  try {
    qnbench::TStatementCounter counter(kind);
    BareConnect(kind, counter.Port())();
    state.counters["ref_statements"] = static_cast<double>(counter.Statements());
    counter.Clear();
    const std::string counted = name + "count";
    WriteProjectFiles(kind, counted, counter.Port());
    connecting(counted)()();
    mgr.reset();
    state.counters["qn_statements"] = static_cast<double>(counter.Statements());
    if (qnbench::Env("QN_BENCH_STATEMENTS") == "1")
      std::printf("connect (%s):\n%s", kind.c_str(), counter.Listing().c_str());
    WriteProjectFiles(kind, name);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
  mgr.reset();
}
BENCHMARK_CAPTURE(BM_ConnectToDatabase, pg, std::string("postgre"))->UseManualTime()->Iterations(qnbench::Turns(30))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConnectToDatabase, my, std::string("mysql"))->UseManualTime()->Iterations(qnbench::Turns(30))->Unit(benchmark::kMillisecond);

}  // namespace
