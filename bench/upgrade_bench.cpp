// The schema upgrade as a user runs it: a whole "qnupgrade PROJECT admin"
// process on an empty project database, beside the server's command-line
// client (psql; mariadb on MariaDB) running the schema script the upgrade
// stands for (scripts/schema, the same catalogue) followed by the rows the
// upgrade writes (a data dump of one upgraded database taken before the
// turns), each side on a fresh empty database of its own made before its
// pass, in turns, on both servers. Reported: the time ratio (target: 1.3),
// the statements of both sides counted on the wire on one more pass of
// each (target: at most 300 for the upgrade), and a second qnupgrade that
// finds nothing due: its statements (target: at most 10) and its time.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "tests/db/dbmanager_fixture.h"
#include "tests/support/ProjectFiles.h"

namespace {

constexpr const char* kProject = "benchup";
constexpr double kTarget = 1.3, kStatements = 300, kNothingDue = 10;

struct TUpgrade {
  explicit TUpgrade(const std::string& kind) : kind(kind) {
    qnbench::EnterWorkFolder();
    static int made = 0;
    folder = std::filesystem::current_path().string() + "/upgrade-" + kind + "-" + std::to_string(++made);
    lockFolder = folder + "-lock";
    std::filesystem::remove_all(folder);
    ForceDirectories(folder);
    ForceDirectories(lockFolder);
  }
  bool Pg() const { return kind == "postgre"; }
  // A fresh empty project database in the slot, the one before dropped.
  dbmtest::ProjectDb& Fresh(std::unique_ptr<dbmtest::ProjectDb>& slot) {
    slot.reset();
    slot = std::make_unique<dbmtest::ProjectDb>(kind, false);
    if (!slot->Present()) throw Exception("no " + kind + " server");
    return *slot;
  }
  long Upgrade(dbmtest::ProjectDb& db, int port = 0) {
    const std::string dbcon = port ? db.Server().host + ":" + std::to_string(port) : db.DbCon();
    WriteStringToFile(folder + "/dovori.xml", dbmtest::DovoriXml(kProject, db.DbUser(), kind, dbcon, "dbx"));
    WriteStringToFile(folder + "/" + db.Server().user + ".pwd",
                      qntest::ScrambledPassword(db.Server().password, "qwerty"));
    return qnbench::RunProgramOk({QNUPGRADE_PATH, kProject, "admin"}, folder, {"TMPDIR=" + lockFolder});
  }
  // The client's arguments and environment for a database, through port
  // when given.
  void Client(dbmtest::ProjectDb& db, int port, std::vector<std::string>& args, std::vector<std::string>& env,
              const std::vector<std::string>& tail) const {
    const qntest::ServerSettings& v = db.Server();
    const std::string p = port ? std::to_string(port) : v.port;
    if (Pg()) {
      args = {"-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", v.host, "-p", p, "-U", v.user, "-d", v.database};
      env = {"PGPASSWORD=" + v.password, "PGOPTIONS=-csearch_path=" + db.name};
    } else {
      args = {"--batch", "--skip-ssl", "-h", v.host, "-P", p, "-u", v.user};
      env = {"MYSQL_PWD=" + v.password};
    }
    args.insert(args.end(), tail.begin(), tail.end());
  }
  // The reference script: the schema script, then the rows of an upgraded
  // database as inserts (and on PostgreSQL the sequences' values), their
  // schema's name taken out so that they run in the session's; a row the
// script writes itself is kept as the script wrote it.
  void MakeScript(dbmtest::ProjectDb& upgraded) {
    std::vector<std::string> args, env;
    const std::string dump = folder + "/rows.sql";
    if (Pg()) {
      Client(upgraded, 0, args, env, {"--data-only", "--inserts", "--no-owner", "--schema=" + upgraded.name});
      args.erase(args.begin(), args.begin() + 4);  // psql's own switches
      args.insert(args.begin(), "pg_dump");
    } else {
      Client(upgraded, 0, args, env,
             {"--no-create-info", "--skip-extended-insert", "--compact", "--skip-triggers", upgraded.name});
      args.erase(args.begin());  // --batch
      args.insert(args.begin(), "mariadb-dump");
    }
    qnbench::RunProgramOk(args, "", env, "", dump);
    std::string script = qntest::SchemaScript(Pg() ? "postgres.sql" : "mariadb.sql") + "\n";
    rows = 0;
    for (std::string s : qntest::ScriptStatements(ReadFileToString(dump))) {
      s = Trim(s);
      if (!StartsStr("INSERT INTO", s) && !StartsStr("SELECT pg_catalog.setval", s)) continue;
      s = StringReplace(s, upgraded.name + ".", "");
      // The script itself writes MariaDB's sequence row.
      if (!Pg()) s = "INSERT IGNORE" + s.substr(6);
      script += s + ";\n";
      ++rows;
    }
    scriptFile = folder + "/reference.sql";
    WriteStringToFile(scriptFile, script);
  }
  void RunScript(dbmtest::ProjectDb& db, int port = 0) {
    std::vector<std::string> args, env;
    if (Pg()) {
      Client(db, port, args, env, {"-f", scriptFile});
      args.insert(args.begin(), "psql");
      qnbench::RunProgramOk(args, "", env);
    } else {
      Client(db, port, args, env, {"-D", db.name});
      args.insert(args.begin(), "mariadb");
      qnbench::RunProgramOk(args, "", env, scriptFile);
    }
  }

  std::string kind, folder, lockFolder, scriptFile;
  int rows = 0;
};

void BM_UpgradeEmpty(benchmark::State& state, const std::string& kind) {
  if (!qnbench::RequireServer(state, kind)) return;
  try {
    TUpgrade up(kind);
    std::unique_ptr<dbmtest::ProjectDb> ours, reference;
    up.Upgrade(up.Fresh(ours));
    up.MakeScript(*ours);
    const auto ms = qnbench::TimeInTurns(
        state, {[&]() -> qnbench::TSide {
                  dbmtest::ProjectDb& db = up.Fresh(ours);
                  return [&up, &db] { up.Upgrade(db); };
                },
                [&]() -> qnbench::TSide {
                  dbmtest::ProjectDb& db = up.Fresh(reference);
                  return [&up, &db] { up.RunScript(db); };
                }});
    qnbench::Report(state, "ratio", qnbench::Spread(qnbench::PerTurnRatio(ms[0], ms[1])));
    state.counters["target"] = kTarget;
    qnbench::Report(state, "qn_ms", qnbench::Spread(ms[0]));
    qnbench::Report(state, "ref_ms", qnbench::Spread(ms[1]));

    // A second run finds nothing due, on the database the last turn upgraded.
    std::vector<double> again;
    for (int i = 0; i < qnbench::Turns(); ++i) {
      const auto start = std::chrono::steady_clock::now();
      up.Upgrade(*ours);
      again.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    qnbench::Report(state, "nothing due ms", qnbench::Spread(again));

    qnbench::TStatementCounter counter(kind);
    up.Upgrade(up.Fresh(ours), counter.Port());
    const long upgrade = counter.Statements();
    if (qnbench::Env("QN_BENCH_STATEMENTS") == "1") std::printf("qnupgrade:\n%s", counter.Listing().c_str());
    counter.Clear();
    up.Upgrade(*ours, counter.Port());
    const long nothingDue = counter.Statements();
    counter.Clear();
    up.RunScript(up.Fresh(reference), counter.Port());
    const long script = counter.Statements();
    state.counters["statements"] = static_cast<double>(upgrade);
    state.counters["statements_atmost"] = kStatements;
    state.counters["nothing due statements"] = static_cast<double>(nothingDue);
    state.counters["nothing due statements_atmost"] = kNothingDue;
    state.counters["script statements"] = static_cast<double>(script);
    char label[300];
    std::snprintf(label, sizeof label,
                  "qnupgrade %s ms, the schema script and %d rows through %s %s ms; statements %ld against %ld; "
                  "nothing due %s ms, %ld statements",
                  qnbench::SpreadText(qnbench::Spread(ms[0]), "%.0f").c_str(), up.rows, up.Pg() ? "psql" : "mariadb",
                  qnbench::SpreadText(qnbench::Spread(ms[1]), "%.0f").c_str(), upgrade, script,
                  qnbench::SpreadText(qnbench::Spread(again), "%.0f").c_str(), nothingDue);
    state.SetLabel(label);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}
BENCHMARK_CAPTURE(BM_UpgradeEmpty, pg, std::string("postgre"))
    ->UseManualTime()
    ->Iterations(qnbench::Turns())
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_UpgradeEmpty, my, std::string("mysql"))
    ->UseManualTime()
    ->Iterations(qnbench::Turns())
    ->Unit(benchmark::kMillisecond);

}  // namespace
