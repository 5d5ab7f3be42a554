// The task "csv import" as a user runs it: a whole "qnrunner PROJECT USER imp"
// process (tracing off, start to exit) importing a delimited file of 1,000
// and of 100,000 lines into a structure of 10 fields, beside a bare process
// (bench/bare/bare_insert.cpp) that reads the same file and writes the same
// rows into the same table with one prepared insert, one transaction a line,
// as the import saves each record; the four sides in turns, the table
// emptied before each, on both servers. Reported: microseconds a line of
// each side at each size, the time ratio at 100,000 lines (target: at least
// 0.3 of the bare rate, so at most 3.33 times its time), the cost a line at
// 100,000 beside 1,000 (target: at most 1.2), the peak resident size of
// each process (flat in the lines: at most 1.1 times), and the statements a
// line of both sides, counted on the wire on one more pass of each.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "db/uDBManager.h"
#include "platform/rtl/FileUtils.h"
#include "platform/xml/XmlDom.h"
#include "store/uQnProvider.h"
#include "tests/db/dbmanager_fixture.h"
#include "tests/support/ProjectFiles.h"
#include "tests/support/SourceTree.h"

namespace {

constexpr int kFields = 10;
constexpr const char* kProject = "benchimp";
constexpr double kTimeTarget = 1 / 0.3, kGrowthTarget = 1.2, kMemoryTarget = 1.1;

std::string SourceFile(const std::string& relative) {
  std::ifstream in(qntest::SourceTree() / relative, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}


// An action that names the file as a client would and imports it by column
// numbers.
std::string Action(const std::string& name, const std::string& file) {
  std::string map;
  for (int f = 1; f <= kFields; ++f)
    map += "<f v=\"f" + std::to_string(f) + "\" n=\"" + std::to_string(f) + "\"/>";
  return "<root><" + name + " localnum=\"1\"><s1 op=\"5\" task=\"scripts\"><params><expr><line>__file := {C:\\in\\" +
         file + "}</line></expr></params></s1><s2 op=\"5\" task=\"csv import\"><params><name>bimp</name>"
         "<seperator>,</seperator><fieldvalues>" + map + "</fieldvalues></params></s2></" + name + "></root>";
}

std::string Value(int field, int line) { return qnbench::ImportValue(field, line); }

void WriteData(const std::string& path, int lines) { qnbench::WriteImportFile(path, lines, kFields); }

struct TProject {
  explicit TProject(const std::string& kind) : kind(kind), db(kind) {
    if (!db.Present()) throw Exception("no " + kind + " server");
    qnbench::EnterWorkFolder();
    static int made = 0;
    folder = std::filesystem::current_path().string() + "/import-" + kind + "-" + std::to_string(++made);
    lockFolder = folder + "-lock";
    std::filesystem::remove_all(folder);
    ForceDirectories(folder);
    ForceDirectories(lockFolder);
    db.WriteProjectFiles(folder + "/", kProject, "qwerty");
    for (const auto& s : qntest::ScriptStatements(SourceFile("scripts/sample/tables.sql"))) Exec(s);
    std::string columns;
    for (int i = 1; i <= kFields; ++i) columns += ", f" + std::to_string(i) + (i % 2 ? " varchar(20)" : " numeric(14,2)");
    Exec("create table bimphdr (bimphdrid bigint primary key, sourceid bigint, cancel varchar(1), cancelremarks "
         "varchar(50)" + columns + ")");
    Store("qnprops", "app", SourceFile("scripts/sample/app.xml"));
    // Structures are stored compressed: through the provider, from the
    // folder whose connections file names the project.
    const auto back = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    {
      TDBManager mgr;
      dbmtest::ServiceRun(mgr, folder + "/");
      if (!mgr.ConnectToDatabase(kProject)) throw Exception("cannot connect to the bench project");
      TQnProvider(&mgr).SetStructure("tstructs", "bimp", "Bench import", LoadXMLData(qnbench::ImportDefinition(kFields)), false);
    }
    std::filesystem::current_path(back);
  }
  void Exec(const std::string& sql) { db.Session().Execute(sql, {}); }
  void Store(const std::string& table, const std::string& name, const std::string& xml) {
    TSqlConnection& s = db.Session();
    s.Execute("delete from " + table + " where name = " + s.Placeholder(0), qntest::Args({TSqlValue::Of(name)}));
    s.Execute("insert into " + table + " (name, caption, props, blobno) values (" + s.Placeholder(0) + ", " +
                  s.Placeholder(1) + ", " + s.Placeholder(2) + ", 1)",
              qntest::Args({TSqlValue::Of(name), TSqlValue::Of(name), TSqlValue::Of(xml)}));
  }
  // A size's file and its action.
  std::string AddSize(int lines) {
    const std::string name = "imp" + std::to_string(lines), file = "bench" + std::to_string(lines) + ".csv";
    WriteData(folder + "/" + file, lines);
    Store("qnscheduler", name, Action(name, file));
    return name;
  }
  // The table as before a pass, after checking that the pass before wrote
  // every line.
  void Empty(int lastLines) {
    if (lastLines > 0 && db.Value("select count(*) from bimphdr") != std::to_string(lastLines))
      throw Exception("a pass did not write all its " + std::to_string(lastLines) + " lines");
    Exec(db.Pg() ? "truncate bimphdr" : "truncate table bimphdr");
  }
  void ConnectVia(int port) {
    const std::string dbcon = port ? db.Server().host + ":" + std::to_string(port) : db.DbCon();
    WriteStringToFile(folder + "/dovori.xml", dbmtest::DovoriXml(kProject, db.DbUser(), kind, dbcon, "dbx"));
  }
  long Import(const std::string& action) {
    return qnbench::RunProgramOk({QNRUNNER_PATH, kProject, "bench", action, "false"}, folder,
                                 {"TMPDIR=" + lockFolder}, "", "", true);
  }
  long Bare(int lines, int port = 0) {
    const qntest::ServerSettings& v = db.Server();
    const std::string p = port ? std::to_string(port) : v.port;
    return qnbench::RunProgramOk({QN_BARE_INSERT_PATH, kind, v.host, p, v.user, db.Pg() ? v.database : db.name,
                                  db.Pg() ? db.name : "", "bimphdr",
                                  folder + "/bench" + std::to_string(lines) + ".csv"},
                                 "", {db.Pg() ? "PGPASSWORD=" + v.password : "MYSQL_PWD=" + v.password}, "", "", true);
  }

  std::string kind;
  dbmtest::ProjectDb db;
  std::string folder, lockFolder;
};

void BM_CsvImportRun(benchmark::State& state, const std::string& kind) {
  qnbench::ApplyMallocSetting();
  if (!qnbench::RequireServer(state, kind)) return;
  try {
    TProject project(kind);
    const int sizes[2] = {qnbench::Scaled(1000), qnbench::Scaled(100000)};
    const std::string actions[2] = {project.AddSize(sizes[0]), project.AddSize(sizes[1])};
    int last = 0;
    // Per side the peak resident size of each of its passes.
    std::vector<double> peakKb[4];
    std::vector<qnbench::TPrepare> sides;
    for (int k = 0; k < 2; ++k) {
      const int lines = sizes[k];
      const std::string action = actions[k];
      sides.push_back([&, lines, action, k] {
        project.Empty(last);
        last = lines;
        return qnbench::TSide([&, action, k] { peakKb[2 * k].push_back(project.Import(action)); });
      });
      sides.push_back([&, lines, k] {
        project.Empty(last);
        last = lines;
        return qnbench::TSide([&, lines, k] { peakKb[2 * k + 1].push_back(project.Bare(lines)); });
      });
    }
    const auto ms = qnbench::TimeInTurns(state, sides);
    project.Empty(last);
    last = 0;
    auto aLine = [&](int side) {
      std::vector<double> v;
      for (double t : ms[static_cast<size_t>(side)]) v.push_back(t * 1000 / sizes[side / 2]);
      return v;
    };
    const std::string at[2] = {std::to_string(sizes[0]), std::to_string(sizes[1])};
    std::string label;
    for (int k = 0; k < 2; ++k) {
      const auto ours = aLine(2 * k), bare = aLine(2 * k + 1);
      qnbench::Report(state, "us a line at " + at[k], qnbench::Spread(ours));
      qnbench::Report(state, "x inserts at " + at[k], qnbench::Spread(qnbench::PerTurnRatio(ours, bare)));
      qnbench::Report(state, "MB at " + at[k], qnbench::Spread([&] {
                        std::vector<double> mb;
                        for (double kb : peakKb[2 * k]) mb.push_back(kb / 1024);
                        return mb;
                      }()));
      label += at[k] + " lines: import " + qnbench::SpreadText(qnbench::Spread(ours), "%.0f") +
               " us a line, inserts " + qnbench::SpreadText(qnbench::Spread(bare), "%.0f") + "; peak " +
               qnbench::SpreadText(qnbench::Spread(peakKb[2 * k]), "%.0f") + " kB against " +
               qnbench::SpreadText(qnbench::Spread(peakKb[2 * k + 1]), "%.0f") + " kB; ";
    }
    state.counters["x inserts at " + at[1] + "_atmost"] = kTimeTarget;
    const std::string growth = "us a line " + at[1] + " / " + at[0];
    qnbench::Report(state, growth, qnbench::Spread(qnbench::PerTurnRatio(aLine(2), aLine(0))));
    state.counters[growth + "_atmost"] = kGrowthTarget;
    const std::string memory = "peak " + at[1] + " / " + at[0];
    qnbench::Report(state, memory, qnbench::Spread(qnbench::PerTurnRatio(peakKb[2], peakKb[0])));
    state.counters[memory + "_atmost"] = kMemoryTarget;

    qnbench::TStatementCounter counter(kind);
    project.ConnectVia(counter.Port());
    try {
      project.Import(actions[0]);
    } catch (...) {
      project.ConnectVia(0);
      throw;
    }
    project.ConnectVia(0);
    const double ours = static_cast<double>(counter.Statements()) / sizes[0];
    if (qnbench::Env("QN_BENCH_STATEMENTS") == "1") std::printf("csv import:\n%s", counter.Listing().c_str());
    project.Empty(sizes[0]);
    counter.Clear();
    project.Bare(sizes[0], counter.Port());
    const double bare = static_cast<double>(counter.Statements()) / sizes[0];
    project.Empty(sizes[0]);
    state.counters["statements a line"] = ours;
    state.counters["insert statements a line"] = bare;
    char counted[120];
    std::snprintf(counted, sizeof counted, "statements a line at %d lines: import %.2f, inserts %.2f", sizes[0],
                  ours, bare);
    state.SetLabel(label + counted);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}
BENCHMARK_CAPTURE(BM_CsvImportRun, pg, std::string("postgre"))
    ->UseManualTime()
    ->Iterations(qnbench::Turns())
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CsvImportRun, my, std::string("mysql"))
    ->UseManualTime()
    ->Iterations(qnbench::Turns())
    ->Unit(benchmark::kMillisecond);

}  // namespace
