// A whole scheduled run: the qnrunner process started on the sample action
// "ordercheck" (connect, application variables, the action's definition, five
// statements, one row written, close), beside a bare libpq client
// (bench/bare/bare_pg.cpp: connect, "select 1", end) against the same
// PostgreSQL server, in turns within one run. The bare client is the floor of
// any run: starting a process and connecting. Target: at most 1.3 times the
// floor. Each side is a process of its own, started the same way and waited
// for; qnrunner runs with tracing off in a folder of its own and with a lock
// folder of its own, so that another run on the machine cannot make it end
// early. One more run of each, not measured, goes through the peer that
// counts the statements the server ran (target: at most 9 for the run);
// QN_BENCH_STATEMENTS=1 lists them.
//
// The job "htmlreport": qnrunner on one job row over the grid iview of
// bench/iview_bench.cpp (100,000 rows into its page), start to exit,
// beside the server's own command-line client (psql; mariadb on MariaDB)
// fetching the same rows to /dev/null, each a process of its own, in turns,
// on both servers. Target: within 3 times. Memory over 1,000,000 rows: the
// peak resident sizes of the two processes (from wait4), within 1.5 times,
// since the page is streamed to its file.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/BenchSupport.h"
#include "tests/db/dbmanager_fixture.h"
#include "platform/rtl/FileUtils.h"
#include "tests/support/ProjectFiles.h"
#include "tests/support/SourceTree.h"

namespace {

// Per process, so that two bench programs running at once keep apart.
const std::string kSchema = "qn_bench_runner_" + std::to_string(getpid());
const char* const kProject = "benchshop";

std::string SourceFile(const std::string& relative) {
  const auto root = qntest::SourceTree();
  std::ifstream in(root / relative, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The sample project in a schema of its own: system tables, the sample's
// tables, "app" and the action.
void PrepareProject() {
  PGconn* c = qnbench::BarePg();
  qnbench::BarePgExec(c, std::string("drop schema if exists ") + kSchema + " cascade");
  qnbench::BarePgExec(c,
                      std::string("create schema ") + kSchema + "; set search_path to " + kSchema);
  for (const auto& s : qnbench::SchemaStatements("postgres.sql")) qnbench::BarePgExec(c, s);
  for (const auto& s : qntest::ScriptStatements(SourceFile("scripts/sample/tables.sql")))
    qnbench::BarePgExec(c, s);
  const struct {
    const char* table;
    const char* name;
    const char* file;
  } defs[] = {{"qnprops", "app", "scripts/sample/app.xml"},
              {"qnscheduler", "ordercheck", "scripts/sample/ordercheck.xml"}};
  for (const auto& d : defs) {
    const std::string props = SourceFile(d.file);
    const char* values[] = {d.name, props.c_str()};
    PGresult* r = PQexecParams(c,
                               (std::string("insert into ") + d.table +
                                " (name, caption, props, blobno) values ($1, $1, $2, 1)")
                                   .c_str(),
                               2, nullptr, values, nullptr, nullptr, 0);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    const std::string error = PQerrorMessage(c);
    PQclear(r);
    if (!ok) {
      PQfinish(c);
      throw ESqlError(error);
    }
  }
  PQfinish(c);
}

long SummaryRows() {
  PGconn* c = qnbench::BarePg();
  PGresult* r = PQexec(
      c, (std::string("select count(*) from ") + kSchema + ".samplelog where branch = 'summary'")
             .c_str());
  const long n = PQresultStatus(r) == PGRES_TUPLES_OK ? std::atol(PQgetvalue(r, 0, 0)) : -1;
  PQclear(r);
  PQfinish(c);
  return n;
}

// Starts the program (found on the PATH when it has no "/") in the folder
// with these environment additions, its output dropped, and waits for it.
// The child's peak resident size in kB.
long RunProcess(const std::vector<std::string>& args, const std::string& folder,
                const std::vector<std::string>& extraEnv) {
  return qnbench::RunProgramOk(args, folder, extraEnv);
}

void BM_ScheduledRun(benchmark::State& state) {
  if (!qnbench::RequireServer(state, "postgre")) return;
  const TSqlConnectParams p = qnbench::Params("postgre");
  std::string folder, countFolder, lockFolder;
  std::unique_ptr<qnbench::TStatementCounter> counter;
  try {
    PrepareProject();
    qnbench::EnterWorkFolder();
    folder = GetCurrentDir() + "/runner";
    countFolder = GetCurrentDir() + "/runner-count";
    lockFolder = GetCurrentDir() + "/runner-lock";
    ForceDirectories(lockFolder);
    counter = std::make_unique<qnbench::TStatementCounter>("postgre");
    // The program's folder, and one whose connection goes through the peer.
    for (const auto& [dir, port] : {std::pair{folder, p.Port}, std::pair{countFolder, counter->Port()}}) {
      ForceDirectories(dir);
      const std::string dbuser = p.User + "\\" + p.Database + "\\" + kSchema;
      WriteStringToFile(dir + "/dovori.xml",
                        std::string("<connections><") + kProject + "><dbuser>" + dbuser +
                            "</dbuser><db>postgre</db><dbcon>" + p.Host + ":" +
                            std::to_string(port) + "</dbcon><driver>dbx</driver></" + kProject +
                            "></connections>");
      WriteStringToFile(dir + "/" + p.User + ".pwd", qntest::ScrambledPassword(p.Password, "bench"));
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }

  auto bare = qnbench::Always([p] {
    RunProcess({QN_BARE_PG_PATH, p.Host, std::to_string(p.Port), p.User, p.Database}, "",
               {"PGPASSWORD=" + p.Password});
  });
  long runs = 0;
  auto ours = qnbench::Always([&runs, folder, lockFolder] {
    RunProcess({QNRUNNER_PATH, kProject, "bench", "ordercheck", "false"}, folder,
               {"TMPDIR=" + lockFolder});
    ++runs;
  });
  const long before = SummaryRows();
  try {
    qnbench::Compare(state, bare, ours, 1.3, "a bare libpq client with \"select 1\"");
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  // Every measured run did the whole action.
  if (SummaryRows() - before != runs) state.SkipWithError("a run did not write its row");
  try {
    counter->Clear();
    RunProcess({QN_BARE_PG_PATH, p.Host, std::to_string(counter->Port()), p.User, p.Database}, "",
               {"PGPASSWORD=" + p.Password});
    state.counters["ref_statements"] = static_cast<double>(counter->Statements());
    counter->Clear();
    RunProcess({QNRUNNER_PATH, kProject, "bench", "ordercheck", "false"}, countFolder,
               {"TMPDIR=" + lockFolder});
    state.counters["qn_statements"] = static_cast<double>(counter->Statements());
    state.counters["qn_statements_atmost"] = 9;
    if (qnbench::Env("QN_BENCH_STATEMENTS") == "1")
      std::printf("ordercheck:\n%s", counter->Listing().c_str());
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
  PGconn* c = qnbench::BarePg();
  qnbench::BarePgExec(c, "drop schema if exists " + kSchema + " cascade");
  PQfinish(c);
}
BENCHMARK(BM_ScheduledRun)->UseManualTime()->Iterations(qnbench::Turns(20))->Unit(benchmark::kMillisecond);

// ---- the job "htmlreport"

std::string ReportTable(int rows) { return "qn_bench_report" + std::to_string(rows); }

// The rows and the iview of the iview bench's grid case.
std::string ReportTableSql(int rows, bool pg) {
  const std::string n = std::to_string(rows);
  if (pg)
    return "create table " + ReportTable(rows) +
           " as select g as id, 'item ' || g as item, 'city ' || (g % 97) as city, g % 1000 as qty, "
           "(g * 1.25)::numeric(12,2) as amount, date '2026-01-01' + (g % 365) as docdate "
           "from generate_series(1, " + n + ") g";
  return "create table " + ReportTable(rows) +
         " as select g as id, concat('item ', g) as item, concat('city ', g % 97) as city, g % 1000 as qty, "
         "cast(g * 1.25 as decimal(12,2)) as amount, date '2026-01-01' + interval (g % 365) day as docdate "
         "from (select seq as g from seq_1_to_" + n + ") s";
}

std::string ReportSelect(int rows) {
  return "select id, item, city, qty, amount, docdate from " + ReportTable(rows) + " order by city, id";
}

std::string ReportIview(int rows) {
  auto col = [](const std::string& name, const std::string& type, const std::string& extra) {
    return "<" + name + " cat=\"querycol\"><a1>q1</a1><a2>" + name + "</a2><a3>" + name + "</a3><a4>" + type +
           "</a4><a5>0</a5><a17>80</a17>" + extra + "</" + name + ">";
  };
  return "<root><sales cat=\"iview\"><a0>sales</a0><a2>Sales</a2><a11>true</a11><a51>-1</a51></sales>" +
         col("id", "n", "") +
         "<item cat=\"querycol\"><a1>q1</a1><a2>item</a2><a3>Item</a3><a4>c</a4><a5>0</a5><a17>40</a17></item>" +
         col("city", "c", "") + col("qty", "n", "<a8>true</a8>") + col("amount", "n", "<a8>true</a8>") +
         col("docdate", "d", "") +
         "<value cat=\"column\"><a2>value</a2><a3>Value</a3><a4>n</a4><a5>2</a5><a6>qty*2</a6><a8>true</a8>"
         "<a17>80</a17></value>"
         "<st cat=\"subtotals\"><a1>city</a1><a4>{city}</a4><a5>Total {city}</a5><a12>city</a12><a13>0</a13></st>"
         "<q1 cat=\"sql\"><a1>q1</a1><a2>" + ReportSelect(rows) + "</a2><a4>reportsql</a4></q1></root>";
}

// A project of its own on the kind with the table, the iview and one job
// row, and the program's folder for it; the two processes of a pass.
struct TReportRun {
  std::unique_ptr<dbmtest::ProjectDb> db;
  std::string folder, lockFolder;
  std::vector<std::string> client, clientEnv;

  TReportRun(const std::string& kind, int rows) {
    db = std::make_unique<dbmtest::ProjectDb>(kind);
    if (!db->Present()) throw Exception("no " + kind + " server");
    TSqlConnection& s = db->Session();
    s.Execute(ReportTableSql(rows, db->Pg()), {});
    const std::string app = SourceFile("scripts/sample/app.xml"), def = ReportIview(rows);
    s.Execute("insert into qnprops (name, caption, props, blobno) values ('app', 'app', " + s.Placeholder(0) +
                  ", 1)",
              qntest::Args({TSqlValue::Of(app)}));
    s.Execute("insert into iviews (name, caption, props, blobno) values ('sales', 'sales', " + s.Placeholder(0) +
                  ", 1)",
              qntest::Args({TSqlValue::Of(def)}));
    s.Execute("insert into ZYV_ReportJobs (jobid, iviewname, filepath, status) values ('b1', 'sales', "
              "'page.html', 0)",
              {});
    qnbench::EnterWorkFolder();
    folder = GetCurrentDir() + "/report-" + db->name;
    lockFolder = folder + "-lock";
    ForceDirectories(folder);
    ForceDirectories(lockFolder);
    db->WriteProjectFiles(folder + "/", kProject, "bench");
    const qntest::ServerSettings& v = db->Server();
    if (db->Pg()) {
      client = {"psql", "-X", "-q", "-A", "-t", "-h", v.host, "-p", v.port, "-U", v.user, "-d", v.database,
                "-c", ReportSelect(rows)};
      clientEnv = {"PGPASSWORD=" + v.password, "PGOPTIONS=-csearch_path=" + db->name};
    } else {
      client = {"mariadb", "--batch", "--skip-column-names", "-h", v.host, "-P", v.port, "-u", v.user,
                "-D", db->name, "-e", ReportSelect(rows)};
      clientEnv = {"MYSQL_PWD=" + v.password};
    }
  }
  ~TReportRun() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    std::filesystem::remove_all(lockFolder, ec);
  }
  // The row pending again and its page gone, as before the first run.
  void Reset() {
    db->Session().Execute("update ZYV_ReportJobs set status = 0, ERRORMESSAGE = NULL, senton = NULL", {});
    std::error_code ec;
    std::filesystem::remove(folder + "/page.html", ec);
  }
  long Client() { return RunProcess(client, "", clientEnv); }
  long Runner() {
    return RunProcess({QNRUNNER_PATH, kProject, "bench", "htmlreport", "false"}, folder, {"TMPDIR=" + lockFolder});
  }
  // The run did the row: done, and its page written.
  bool Done() {
    return db->Value("select status from ZYV_ReportJobs where jobid = 'b1'") == "1" &&
           std::filesystem::exists(folder + "/page.html") && std::filesystem::file_size(folder + "/page.html") > 0;
  }
};

std::string ClientName(const std::string& kind) { return kind == "postgre" ? "psql" : "the mariadb client"; }

void BM_HtmlReportRun(benchmark::State& state, const std::string& kind) {
  if (!qnbench::RequireServer(state, kind)) return;
  std::unique_ptr<TReportRun> run;
  try {
    run = std::make_unique<TReportRun>(kind, 100000);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  bool allDone = true;
  auto reference = qnbench::Always([&run] { run->Client(); });
  auto ours = [&run, &allDone]() -> qnbench::TSide {
    run->Reset();
    return [&run, &allDone] {
      run->Runner();
      allDone = allDone && run->Done();
    };
  };
  try {
    qnbench::Compare(state, reference, ours, 3.0, ClientName(kind) + " fetching the rows");
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  if (!allDone) state.SkipWithError("a run did not write its page");
}
BENCHMARK_CAPTURE(BM_HtmlReportRun, pg_100k, std::string("postgre"))
    ->UseManualTime()
    ->Iterations(qnbench::Turns(6))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HtmlReportRun, my_100k, std::string("mysql"))
    ->UseManualTime()
    ->Iterations(qnbench::Turns(6))
    ->Unit(benchmark::kMillisecond);

void BM_HtmlReportMemory(benchmark::State& state, const std::string& kind) {
  if (!qnbench::RequireServer(state, kind)) return;
  long ref = -1, our = -1;
  try {
    TReportRun run(kind, 1000000);
    for (auto _ : state) {
      run.Reset();
      ref = run.Client();
      our = run.Runner();
      if (!run.Done()) throw Exception("the run did not write its page");
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  state.counters["ref_MB"] = ref / 1024.0;
  state.counters["qn_MB"] = our / 1024.0;
  state.counters["ratio"] = ref > 0 ? static_cast<double>(our) / ref : 0;
  state.counters["target"] = 1.5;
  state.SetLabel("peak resident size of the process; ratio to " + ClientName(kind) + ", target <= 1.5");
}
BENCHMARK_CAPTURE(BM_HtmlReportMemory, pg_1m, std::string("postgre"))->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HtmlReportMemory, my_1m, std::string("mysql"))->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
