// A whole scheduled run: the qnrunner process started on the sample action
// "ordercheck" (connect, application variables, the action's definition, five
// statements, one row written, close), beside a bare libpq client
// (bench/bare/bare_pg.cpp: connect, "select 1", end) against the same
// PostgreSQL server, in turns within one run. The bare client is the floor of
// any run: starting a process and connecting. Target: at most 1.3 times the
// floor. Each side is a process of its own, started the same way and waited
// for; qnrunner runs with tracing off in a folder of its own and with a lock
// folder of its own, so that another run on the machine cannot make it end
// early.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "platform/rtl/FileUtils.h"
#include "tests/support/ProjectFiles.h"
#include "tests/support/SourceTree.h"

extern char** environ;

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
void RunProcess(const std::vector<std::string>& args, const std::string& folder,
                const std::vector<std::string>& extraEnv) {
  std::vector<std::string> argText(args);
  std::vector<char*> argv;
  for (auto& a : argText) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envText(extraEnv);
  for (char** e = environ; *e; ++e) {
    bool replaced = false;
    for (const auto& x : extraEnv)
      replaced = replaced || std::strncmp(*e, x.c_str(), x.find('=') + 1) == 0;
    if (!replaced) envText.emplace_back(*e);
  }
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw Exception("cannot start " + args[0] + ": " + std::strerror(rc));
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw Exception(args[0] + " did not end with exit code 0");
}

void BM_ScheduledRun(benchmark::State& state) {
  if (!qnbench::RequireServer(state, "postgre")) return;
  const TSqlConnectParams p = qnbench::Params("postgre");
  std::string folder, lockFolder;
  try {
    PrepareProject();
    qnbench::EnterWorkFolder();
    folder = GetCurrentDir() + "/runner";
    lockFolder = GetCurrentDir() + "/runner-lock";
    ForceDirectories(folder);
    ForceDirectories(lockFolder);
    const std::string dbuser = p.User + "\\" + p.Database + "\\" + kSchema;
    WriteStringToFile(folder + "/dovori.xml",
                      std::string("<connections><") + kProject + "><dbuser>" + dbuser +
                          "</dbuser><db>postgre</db><dbcon>" + p.Host + ":" +
                          std::to_string(p.Port) + "</dbcon><driver>dbx</driver></" + kProject +
                          "></connections>");
    WriteStringToFile(folder + "/" + p.User + ".pwd",
                      qntest::ScrambledPassword(p.Password, "bench"));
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
  PGconn* c = qnbench::BarePg();
  qnbench::BarePgExec(c, "drop schema if exists " + kSchema + " cascade");
  PQfinish(c);
}
BENCHMARK(BM_ScheduledRun)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
