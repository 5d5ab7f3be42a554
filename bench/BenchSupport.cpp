#include "bench/BenchSupport.h"

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/os/ProcessMemory.h"
#include "tests/support/ProjectFiles.h"

namespace qnbench {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

bool ServerPresent(const std::string& kind) {
  return !Env(kind == "postgre" ? "QN_PG_HOST" : "QN_MY_HOST").empty();
}

bool RequireServer(benchmark::State& state, const std::string& kind) {
  if (ServerPresent(kind)) return true;
  state.SkipWithError("test servers not configured: run eval \"$(scripts/services)\" first");
  return false;
}

void ApplyMallocSetting() {
  static const bool keep = Env("QN_BENCH_MALLOC") != "default";
  if (keep) KeepFreedMemory();
}

TSqlConnectParams Params(const std::string& kind) {
  const char* prefix = kind == "postgre" ? "QN_PG_" : "QN_MY_";
  auto get = [prefix](const char* what) { return Env((std::string(prefix) + what).c_str()); };
  TSqlConnectParams p;
  p.Host = get("HOST");
  p.Port = std::atoi(get("PORT").c_str());
  p.User = get("USER");
  p.Password = get("PASSWORD");
  p.Database = get("DB");
  return p;
}

PGconn* BarePg() {
  const TSqlConnectParams p = Params("postgre");
  const std::string port = std::to_string(p.Port);
  const char* keys[] = {"host", "port", "user", "password", "dbname", nullptr};
  const char* values[] = {p.Host.c_str(), port.c_str(), p.User.c_str(), p.Password.c_str(),
                          p.Database.c_str(), nullptr};
  PGconn* c = PQconnectdbParams(keys, values, 0);
  if (PQstatus(c) != CONNECTION_OK) {
    const std::string m = PQerrorMessage(c);
    PQfinish(c);
    throw ESqlError(m);
  }
  return c;
}

MYSQL* BareMy() {
  const TSqlConnectParams p = Params("mysql");
  MYSQL* m = mysql_init(nullptr);
  mysql_options(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  if (!mysql_real_connect(m, p.Host.c_str(), p.User.c_str(), p.Password.c_str(), p.Database.c_str(),
                          static_cast<unsigned>(p.Port), nullptr, 0)) {
    const std::string msg = mysql_error(m);
    mysql_close(m);
    throw ESqlError(msg);
  }
  return m;
}

void BarePgCheck(PGconn* c, PGresult* r) {
  const auto status = PQresultStatus(r);
  PQclear(r);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) throw ESqlError(PQerrorMessage(c));
}

void BarePgExec(PGconn* c, const std::string& sql) { BarePgCheck(c, PQexec(c, sql.c_str())); }

void BareMyExec(MYSQL* m, const std::string& sql) {
  if (mysql_real_query(m, sql.data(), static_cast<unsigned long>(sql.size())) != 0)
    throw ESqlError(mysql_error(m));
  if (MYSQL_RES* r = mysql_store_result(m)) mysql_free_result(r);
}

void BareMyExecPrepared(MYSQL_STMT* s, const std::vector<std::string>& values) {
  std::vector<MYSQL_BIND> b(values.size());
  std::vector<unsigned long> len(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    b[i] = MYSQL_BIND{};
    len[i] = values[i].size();
    b[i].buffer_type = MYSQL_TYPE_STRING;
    b[i].buffer = const_cast<char*>(values[i].data());
    b[i].buffer_length = len[i];
    b[i].length = &len[i];
  }
  if (mysql_stmt_bind_param(s, b.data()) || mysql_stmt_execute(s)) throw ESqlError(mysql_stmt_error(s));
}

namespace {

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double TimedMs(const TSide& side) {
  const auto start = std::chrono::steady_clock::now();
  side();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::string TargetText(double target) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.2f", target);
  return buf;
}

}  // namespace

TPrepare Always(TSide side) {
  return [side] { return side; };
}

void Compare(benchmark::State& state, const TPrepare& reference, const TPrepare& ours,
             double target, const std::string& referenceName, bool warmUp) {
  try {
    if (warmUp) {
      // One unmeasured pass of each warms the servers' caches for both.
      reference()();
      ours()();
    }
    std::vector<double> refMs, ourMs;
    bool swap = false;
    for (auto _ : state) {
      double r, o;
      if (swap) {
        o = TimedMs(ours());
        r = TimedMs(reference());
      } else {
        r = TimedMs(reference());
        o = TimedMs(ours());
      }
      swap = !swap;
      refMs.push_back(r);
      ourMs.push_back(o);
      state.SetIterationTime(o / 1000);
    }
    if (refMs.empty()) return;
    const double r = Median(refMs), o = Median(ourMs);
    state.counters["ref_ms"] = r;
    state.counters["qn_ms"] = o;
    state.counters["ratio"] = r > 0 ? o / r : 0;
    // The fastest turn of each: what is left when the machine's other work
    // stayed out of the way.
    const double rMin = *std::min_element(refMs.begin(), refMs.end());
    const double oMin = *std::min_element(ourMs.begin(), ourMs.end());
    state.counters["ratio_min"] = rMin > 0 ? oMin / rMin : 0;
    if (target > 0) {
      state.counters["target"] = target;
      state.SetLabel("medians of turns; ratio to " + referenceName + ", target <= " + TargetText(target));
    } else {
      state.SetLabel("medians of turns; ratio to " + referenceName + "; no target");
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

void ComparePerRow(benchmark::State& state, int rows, int refRows, const std::function<TSide(int)>& prepare,
                   double target) {
  try {
    prepare(rows)();
    prepare(refRows)();
    std::vector<double> refUs, ourUs;
    bool swap = false;
    for (auto _ : state) {
      TSide ours = prepare(rows), reference = prepare(refRows);
      double r, o;
      if (swap) {
        o = TimedMs(ours);
        r = TimedMs(reference);
      } else {
        r = TimedMs(reference);
        o = TimedMs(ours);
      }
      swap = !swap;
      refUs.push_back(r * 1000 / refRows);
      ourUs.push_back(o * 1000 / rows);
      state.SetIterationTime(o / 1000);
    }
    if (refUs.empty()) return;
    const double r = Median(refUs), o = Median(ourUs);
    state.counters["rows"] = rows;
    state.counters["us_row"] = o;
    state.counters["ref_us_row"] = r;
    state.counters["ratio"] = r > 0 ? o / r : 0;
    state.counters["target"] = target;
    state.SetLabel("medians of turns; per row beside " + std::to_string(refRows) + " rows, target <= " +
                   TargetText(target));
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

namespace {

std::filesystem::path& WorkFolder() {
  static std::filesystem::path dir;
  return dir;
}
pid_t workFolderOwner = 0;

// At the process's end, after the benchmarks' own objects are gone: a run
// leaves no folder behind. Only the process that made it removes it, not a
// measuring child that ends another way.
void RemoveWorkFolder() {
  if (getpid() != workFolderOwner) return;
  std::error_code ec;
  const std::filesystem::path& d = WorkFolder();
  std::filesystem::current_path(d.parent_path(), ec);
  std::filesystem::remove_all(d, ec);
}

}  // namespace

void EnterWorkFolder() {
  static const bool made = [] {
    auto d = std::filesystem::temp_directory_path() / ("qn_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(d);
    WorkFolder() = d;
    workFolderOwner = getpid();
    std::atexit(RemoveWorkFolder);
    return true;
  }();
  (void)made;
  std::filesystem::current_path(WorkFolder());
}

std::vector<std::string> SchemaStatements(const std::string& file) {
  const std::string text = qntest::SchemaScript(file);
  if (text.empty()) throw ESqlError("schema script " + file + " not found");
  return qntest::ScriptStatements(text);
}

namespace {

// A line "Name:   1234 kB" of /proc/self/status.
long StatusKb(const char* name) {
  std::ifstream in("/proc/self/status");
  const std::string key = std::string(name) + ":";
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, key.size(), key) == 0) return std::atol(line.c_str() + key.size());
  return -1;
}

}  // namespace

long PeakGrowthKb(const TPrepare& prepare) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    close(fds[0]);
    long growth = -1;
    try {
      TSide run = prepare();
      // The parent's freed heap is resident in the child too and would take
      // the side's allocations without a page fault: give it back first.
      malloc_trim(0);
      // 5: reset the high-water mark to the present resident set.
      std::ofstream("/proc/self/clear_refs") << "5";
      const long before = StatusKb("VmRSS");
      run();
      growth = StatusKb("VmHWM") - before;
    } catch (...) {
    }
    (void)!write(fds[1], &growth, sizeof growth);
    _exit(0);
  }
  close(fds[1]);
  long growth = -1;
  if (read(fds[0], &growth, sizeof growth) != sizeof growth) growth = -1;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return growth;
}

void CompareMemory(benchmark::State& state, const TPrepare& reference, const TPrepare& ours,
                   double target, const std::string& referenceName) {
  long ref = -1, our = -1;
  for (auto _ : state) {
    ref = PeakGrowthKb(reference);
    our = PeakGrowthKb(ours);
  }
  if (ref < 0 || our < 0) {
    state.SkipWithError("the peak memory of a side could not be measured");
    return;
  }
  state.counters["ref_MB"] = ref / 1024.0;
  state.counters["qn_MB"] = our / 1024.0;
  state.counters["ratio"] = ref > 0 ? static_cast<double>(our) / ref : 0;
  state.counters["target"] = target;
  state.SetLabel("resident peak growth; ratio to " + referenceName + ", target <= " + TargetText(target));
}

const std::vector<std::string>& WorkflowUsers() {
  static const std::vector<std::string> users = {"insert into qnusers (username, actflag, reportingto) values ('alice', 't', 'bob')",
      "insert into qnusers (username, actflag, reportingto) values ('bob', 't', 'dave')",
      "insert into qnusers (username, actflag, reportingto) values ('carol', 't', '')",
      "insert into qnusers (username, actflag, reportingto) values ('dave', 't', '')",
      "insert into qnuserlevelgroups (username, usergroup) values ('alice', 'clerk')",
      "insert into qnuserlevelgroups (username, usergroup) values ('bob', 'manager')",
      "insert into qnuserlevelgroups (username, usergroup) values ('carol', 'assistant')",
      "insert into qnuserlevelgroups (username, usergroup) values ('dave', 'director')",
      "insert into qndelegateusers (fromuser, touser) values ('bob', 'carol')"};
  return users;
}

std::string Columns(const char* prefix, int n) {
  std::string s;
  for (int i = 1; i <= n; ++i)
    s += std::string(", ") + prefix + std::to_string(i) + (i % 2 ? " varchar(20)" : " numeric(14,2)");
  return s;
}

std::string Value(int field, int row) {
  return field % 2 ? "text" + std::to_string(field) + "-" + std::to_string(row)
                   : std::to_string(field * 10 + row) + ".25";
}

}  // namespace qnbench
