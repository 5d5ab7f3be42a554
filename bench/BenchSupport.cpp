/*
 * Sets a reference and a measured side to work in alternating turns and reports medians, spreads
 * and ratios as benchmark counters. A prepare function does its untimed setup and returns the
 * side, and only the call of that side is timed or measured for memory. Around this sit bare libpq
 * and MySQL client calls, a child process runner, a counter of statements sent through a proxy
 * port, and generators of test data. Server addresses and run sizes come from environment
 * variables. The work folder is process-wide state: entering it changes the current directory for
 * all code that runs afterwards.
 */
#include "bench/BenchSupport.h"

#include "platform/rtl/FileUtils.h"

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "platform/os/ProcessMemory.h"
#include "tests/runner/peers/peers.h"
#include "tests/support/ProjectFiles.h"
#include "tests/support/TestSupport.h"

extern char** environ;

namespace qnbench {

// An unset variable and an empty one give the same result, so callers test for empty only.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Only the host variable decides. Any kind other than "postgre" is taken as the MySQL side, here
// and in Params.
bool ServerPresent(const std::string& kind) {
  return !Env(kind == "postgre" ? "QN_PG_HOST" : "QN_MY_HOST").empty();
}

// On false the state is already marked as skipped, so the caller should just return.
bool RequireServer(benchmark::State& state, const std::string& kind) {
  if (ServerPresent(kind)) return true;
  state.SkipWithError("test servers not configured: run eval \"$(scripts/services)\" first");
  return false;
}

// The variable is read once, at the first call; a later change in the environment has no effect.
void ApplyMallocSetting() {
  static const bool keep = Env("QN_BENCH_MALLOC") != "default";
  if (keep) KeepFreedMemory();
}

// Missing variables do not fail here: texts stay empty and an unset port becomes 0.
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

// A nonzero via replaces the configured port while host and login stay the same, so the connection
// can go through a TStatementCounter's port. The caller owns the connection and ends it with
// PQfinish.
PGconn* BarePg(int via) {
  const TSqlConnectParams p = Params("postgre");
  const std::string port = std::to_string(via ? via : p.Port);
  const char* keys[] = {"host", "port", "user", "password", "dbname", nullptr};
  const char* values[] = {p.Host.c_str(), port.c_str(), p.User.c_str(), p.Password.c_str(),
                          p.Database.c_str(), nullptr};
  PGconn* c = PQconnectdbParams(keys, values, 0);
  if (PQstatus(c) != CONNECTION_OK) {
    // The message belongs to the connection, so it is copied before PQfinish frees it.
    const std::string m = PQerrorMessage(c);
    PQfinish(c);
    throw ESqlError(m);
  }
  return c;
}

MYSQL* BareMy(int via) {
  const TSqlConnectParams p = Params("mysql");
  MYSQL* m = mysql_init(nullptr);
  // The character set option must be set before connecting, as it takes part in the handshake.
  mysql_options(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  if (!mysql_real_connect(m, p.Host.c_str(), p.User.c_str(), p.Password.c_str(), p.Database.c_str(),
                          static_cast<unsigned>(via ? via : p.Port), nullptr, 0)) {
    const std::string msg = mysql_error(m);
    mysql_close(m);
    throw ESqlError(msg);
  }
  return m;
}

// Takes over the result and frees it on success and failure alike. The status is read before the
// clear; the error text comes from the connection and so outlives the result.
void BarePgCheck(PGconn* c, PGresult* r) {
  const auto status = PQresultStatus(r);
  PQclear(r);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) throw ESqlError(PQerrorMessage(c));
}

void BarePgExec(PGconn* c, const std::string& sql) { BarePgCheck(c, PQexec(c, sql.c_str())); }

void BareMyExec(MYSQL* m, const std::string& sql) {
  if (mysql_real_query(m, sql.data(), static_cast<unsigned long>(sql.size())) != 0)
    throw ESqlError(mysql_error(m));
  // A statement that returns rows must have them fetched before the connection takes its next
  // command. For one without rows the store call gives null and there is nothing to free.
  if (MYSQL_RES* r = mysql_store_result(m)) mysql_free_result(r);
}

// Binds every value as text and leaves conversion to the server. The values must match the
// statement's parameter markers in number and order. The bindings point into values and into the
// local length array, so they hold for this one execution and are made anew at each call.
void BareMyExecPrepared(MYSQL_STMT* s, const std::vector<std::string>& values) {
  std::vector<MYSQL_BIND> b(values.size());
  // Sized in full beforehand, because the bindings keep addresses of its elements and growth would
  // move them.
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

// Takes a copy since it sorts. An even count averages the two middle values: 3, 1, 2, 10 sorts to
// 1, 2, 3, 10 and gives 2.5. An empty list gives 0.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Callers pass the freshly prepared side as the argument, so its preparation ends before the clock
// starts, and the side is destroyed after the clock has stopped.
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

// At least 5 turns in every case, so a median has something to rest on: asking for 3 gives 5. A
// missing, unreadable or non-positive setting falls back to the usual count.
int Turns(int usual) {
  const int asked = std::atoi(Env("QN_BENCH_TURNS").c_str());
  return std::max(5, asked > 0 ? asked : usual);
}

// The floor of 10 applies only when a scale is set. With 0.05, 1000 becomes 50 and 100 becomes 10
// rather than 5; without a scale, 5 stays 5.
int Scaled(int n) {
  const std::string scale = Env("QN_BENCH_SCALE");
  if (scale.empty()) return n;
  return std::max(10, static_cast<int>(n * std::atof(scale.c_str())));
}

TSpread Spread(const std::vector<double>& v) {
  if (v.empty()) return {};
  return {Median(v), *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end())};
}

// Divides within each turn, so that a slowdown that hits both sides of a turn largely cancels out.
// Times of 12 and 10 give 1.2. A divisor that is not positive gives 0, and turns beyond the
// shorter list are dropped.
std::vector<double> PerTurnRatio(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> out;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) out.push_back(b[i] > 0 ? a[i] / b[i] : 0);
  return out;
}

std::string SpreadText(const TSpread& s, const char* format) {
  char m[32], lo[32], hi[32];
  std::snprintf(m, sizeof m, format, s.Median);
  std::snprintf(lo, sizeof lo, format, s.Lo);
  std::snprintf(hi, sizeof hi, format, s.Hi);
  return std::string(m) + " (" + lo + "-" + hi + ")";
}

void Report(benchmark::State& state, const std::string& name, const TSpread& s) {
  state.counters[name] = s.Median;
  state.counters[name + "_lo"] = s.Lo;
  state.counters[name + "_hi"] = s.Hi;
}

// Starts the program, waits for it and returns its exit code; only a failed start or a missing
// peak throws. With measurePeak the program runs under the helper at QN_PEAK_PATH, which leaves
// the peak in a temporary file that is read and removed here.
TProcessEnd RunProgram(const std::vector<std::string>& args, const std::string& folder,
                       const std::vector<std::string>& extraEnv, const std::string& inputFile,
                       const std::string& outputFile, bool measurePeak) {
  // A copy, because the argument array needs writable text that stays in place until the spawn,
  // and the helper may be put in front. Error messages still use args[0], the program asked for.
  std::vector<std::string> argText(args);
  std::string peakFile;
  if (measurePeak) {
    // The process id keeps names apart between processes, the counter between calls in this one.
    static int made = 0;
    peakFile = (std::filesystem::temp_directory_path() /
                ("qn_peak_" + std::to_string(getpid()) + "_" + std::to_string(++made)))
                   .string();
    argText.insert(argText.begin(), {QN_PEAK_PATH, peakFile});
  }
  std::vector<char*> argv;
  for (auto& a : argText) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envText(extraEnv);
  for (char** e = environ; *e; ++e) {
    bool replaced = false;
    // Compares up to and including the '=', so "PATH=/x" replaces PATH but not PATHEXT. Entries of
    // extraEnv must therefore have the form NAME=value.
    for (const auto& x : extraEnv) replaced = replaced || std::strncmp(*e, x.c_str(), x.find('=') + 1) == 0;
    if (!replaced) envText.emplace_back(*e);
  }
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in the order they are added. Output and input are opened before the folder
  // change, so relative paths for them start from the caller's directory, not from folder.
  posix_spawn_file_actions_addopen(&actions, 1, outputFile.empty() ? "/dev/null" : outputFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!inputFile.empty()) posix_spawn_file_actions_addopen(&actions, 0, inputFile.c_str(), O_RDONLY, 0);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw Exception("cannot start " + args[0] + ": " + std::strerror(rc));
  int status = 0;
  waitpid(pid, &status, 0);
  TProcessEnd end;
  // Death by a signal is reported the way a shell does it: signal 9 gives 137.
  end.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (measurePeak) {
    std::ifstream in(peakFile);
    // A missing peak is an error only after a successful run; otherwise the exit code already
    // tells the caller what happened.
    if (!(in >> end.PeakKb) && end.ExitCode == 0) throw Exception("qn_peak wrote no peak for " + args[0]);
    in.close();
    std::filesystem::remove(peakFile);
  }
  return end;
}

long RunProgramOk(const std::vector<std::string>& args, const std::string& folder,
                  const std::vector<std::string>& extraEnv, const std::string& inputFile,
                  const std::string& outputFile, bool measurePeak) {
  const TProcessEnd end = RunProgram(args, folder, extraEnv, inputFile, outputFile, measurePeak);
  if (end.ExitCode != 0)
    throw Exception(args[0] + " ended with exit code " + std::to_string(end.ExitCode));
  return end.PeakKb;
}

namespace {
bool IsExecute(const std::string& line) { return line == "EXECUTE" || line.rfind("EXECUTE ", 0) == 0; }
}  // namespace

// Holds the path of the events file that the peer is given, and reads that file afresh at each
// query. A file that cannot be opened reads as no events.
struct TStatementCounter::TImpl {
  std::string events;
  std::unique_ptr<peers::TPeer> peer;
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    std::ifstream in(events);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
};

// Moves the process into the work folder first, because the events path is built from the current
// directory. The path is absolute, so later directory changes do not affect it.
TStatementCounter::TStatementCounter(const std::string& kind) : impl_(std::make_unique<TImpl>()) {
  static int made = 0;
  EnterWorkFolder();
  impl_->events = std::filesystem::current_path().string() + "/sql-events-" + std::to_string(++made) + ".txt";
  const qntest::ServerSettings server = qntest::ServerForKind(kind);
  impl_->peer = std::make_unique<peers::TPeer>(
      "sql_counter.py", std::vector<std::string>{kind, server.host, server.port, impl_->events});
}

TStatementCounter::~TStatementCounter() {
  // The peer is released before its events file is removed. The error code form keeps a failed
  // removal from throwing out of a destructor.
  impl_->peer.reset();
  std::error_code ec;
  std::filesystem::remove(impl_->events, ec);
}

int TStatementCounter::Port() const { return impl_->peer->Port(); }

void TStatementCounter::Clear() { std::ofstream(impl_->events, std::ios::trunc); }

// Counts direct queries and runs of prepared statements. PREPARE lines do not count, so one
// statement prepared once and run five times counts as 5.
long TStatementCounter::Statements() const {
  long n = 0;
  for (const auto& l : impl_->Lines()) n += l.rfind("QUERY ", 0) == 0 || IsExecute(l);
  return n;
}

long TStatementCounter::Connects() const {
  long n = 0;
  for (const auto& l : impl_->Lines()) n += l == "CONNECT";
  return n;
}

// Groups runs by text and lists the most frequent first, with each text cut to 160 characters.
std::string TStatementCounter::Listing(size_t top) const {
  std::map<std::string, long> texts;
  std::string prepared;
  for (const auto& l : impl_->Lines()) {
    if (l.rfind("QUERY ", 0) == 0) ++texts[l.substr(6)];
    if (l.rfind("PREPARE ", 0) == 0) prepared = l.substr(8);
    // PostgreSQL's runs name their statement; MariaDB's run the last prepared.
    if (IsExecute(l)) ++texts[l.size() > 8 ? l.substr(8) : prepared];
  }
  std::vector<std::pair<long, std::string>> sorted;
  // Counts are stored negated, so a plain ascending sort puts the largest first and orders equal
  // counts by text: 7 and 3 become -7 and -3.
  for (const auto& [text, n] : texts) sorted.emplace_back(-n, text);
  std::sort(sorted.begin(), sorted.end());
  std::string out;
  for (size_t i = 0; i < sorted.size() && i < top; ++i)
    out += std::to_string(-sorted[i].first) + "  " + sorted[i].second.substr(0, 160) + "\n";
  return out;
}

// Times any number of sides and returns one list of milliseconds per side, indexed as in sides
// whatever the running order was. There must be at least one side. Exceptions pass through to the
// caller, unlike in Compare.
std::vector<std::vector<double>> TimeInTurns(benchmark::State& state, const std::vector<TPrepare>& sides,
                                             bool warmUp) {
  if (warmUp)
    for (const auto& side : sides) side()();
  std::vector<std::vector<double>> ms(sides.size());
  size_t first = 0;
  for (auto _ : state) {
    double own = 0;
    for (size_t k = 0; k < sides.size(); ++k) {
      // The starting side moves on by one each turn, so none keeps the same place. Three sides run
      // as 0 1 2, then 1 2 0, then 2 0 1.
      const size_t i = (first + k) % sides.size();
      ms[i].push_back(TimedMs(sides[i]()));
      if (i == 0) own = ms[i].back();
    }
    first = (first + 1) % sides.size();
    // The benchmark's own time is that of side 0 alone, in seconds.
    state.SetIterationTime(own / 1000);
  }
  return ms;
}

// For a side that needs no fresh setup: every turn gets the same callable back.
TPrepare Always(TSide side) {
  return [side] { return side; };
}

// Runs both sides once per turn and swaps their order each time, so neither gains from always
// going second. Only our time becomes the benchmark's iteration time. A ratio below 1 means ours
// is faster, and a target of 0 or less means none is set. An exception from either side marks the
// benchmark as skipped.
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
    // Without a finished turn there is no smallest element to take below.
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
    Report(state, "ratio", Spread(PerTurnRatio(ourMs, refMs)));
    Report(state, "ref_ms", Spread(refMs));
    Report(state, "qn_ms", Spread(ourMs));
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

// Checks how cost per row changes with size by running the same work at two row counts. With 10000
// rows in 50 ms against 100 rows in 1 ms, that is 5 against 10 microseconds per row, a ratio of
// 0.5. If given, counted turns a row count into the number to divide by.
void ComparePerRow(benchmark::State& state, int rows, int refRows, const std::function<TSide(int)>& prepare,
                   double target, const std::function<int(int)>& counted) {
  const auto per = [&](int n) { return static_cast<double>(counted ? counted(n) : n); };
  try {
    // One unmeasured run at each size before the turns begin.
    prepare(rows)();
    prepare(refRows)();
    std::vector<double> refUs, ourUs;
    bool swap = false;
    for (auto _ : state) {
      // Each side is made just before it is timed, so that neither meets
      // the cache as the other's work left it.
      double r, o;
      if (swap) {
        o = TimedMs(prepare(rows));
        r = TimedMs(prepare(refRows));
      } else {
        r = TimedMs(prepare(refRows));
        o = TimedMs(prepare(rows));
      }
      swap = !swap;
      refUs.push_back(r * 1000 / per(refRows));
      ourUs.push_back(o * 1000 / per(rows));
      state.SetIterationTime(o / 1000);
    }
    if (refUs.empty()) return;
    const double r = Median(refUs), o = Median(ourUs);
    state.counters["rows"] = rows;
    Report(state, "us_row", Spread(ourUs));
    Report(state, "ref_us_row", Spread(refUs));
    Report(state, "ratio", Spread(PerTurnRatio(ourUs, refUs)));
    // Set after Report, so the main ratio is that of the two medians, while the _lo and _hi
    // counters keep the range of the per-turn ratios.
    state.counters["ratio"] = r > 0 ? o / r : 0;
    state.counters["target"] = target;
    state.SetLabel("medians of turns; per row beside " + std::to_string(refRows) + " rows" +
                   (target > 0 ? ", target <= " + TargetText(target) : "; no target"));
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
  // Steps out of the folder before deleting it, so the process is not left in a directory that no
  // longer exists.
  std::filesystem::current_path(d.parent_path(), ec);
  std::filesystem::remove_all(d, ec);
}

}  // namespace

// Creates the folder at the first call only, but changes into it at every call, which brings the
// process back if it has moved elsewhere.
void EnterWorkFolder() {
  static const bool made = [] {
    auto d = std::filesystem::temp_directory_path() / ("qn_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(d);
    WorkFolder() = d;
    workFolderOwner = getpid();
    // Registered after WorkFolder() was first used. Exit handlers and static destructors run in
    // reverse order, so the stored path is still alive when the handler reads it.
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

// Measures in a forked child, so the parent's own earlier peak does not count and the side's
// memory goes with the child. Preparation happens in the child before the baseline is read. With
// 50000 kB resident before and a peak of 62000 kB the result is 12000. A failure, including an
// exception in the side, gives -1.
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
    // Leaves without running exit handlers or static destructors, which belong to the parent, and
    // without flushing output buffers copied from it.
    _exit(0);
  }
  // The parent must close its own write end; otherwise the read below would never see the end of
  // the pipe if the child died without writing.
  close(fds[1]);
  long growth = -1;
  if (read(fds[0], &growth, sizeof growth) != sizeof growth) growth = -1;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return growth;
}

// Each iteration overwrites the last, so the figures come from the final one. They are shown in
// MB, while the measurement is in kB.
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

// The rows form a small hierarchy: alice reports to bob, bob to dave, while carol and dave report
// to nobody, and bob delegates to carol.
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

// Each piece starts with a comma, so the text must follow an earlier column. For prefix "f" and 2
// it gives ", f1 varchar(20), f2 numeric(14,2)".
std::string Columns(const char* prefix, int n) {
  std::string s;
  for (int i = 1; i <= n; ++i)
    s += std::string(", ") + prefix + std::to_string(i) + (i % 2 ? " varchar(20)" : " numeric(14,2)");
  return s;
}

// Odd fields are text and even ones numeric, matching Columns. Field 1 in row 7 gives "text1-7",
// field 2 gives "27.25".
std::string Value(int field, int row) {
  return field % 2 ? "text" + std::to_string(field) + "-" + std::to_string(row)
                   : std::to_string(field * 10 + row) + ".25";
}

// The odd and even split of field types must stay the same as in ImportValue, or the generated
// file would put text into numeric fields.
std::string ImportDefinition(int fields) {
  std::string s = "<root><header><a1>bimp</a1><a2>Bench import</a2></header>"
                  "<dc1 cat=\"dc\"><a3>1</a3><a5>bimphdr</a5><a6>False</a6></dc1>";
  for (int i = 1; i <= fields; ++i) {
    const std::string name = "f" + std::to_string(i), type = i % 2 ? "c" : "n";
    s += "<" + name + " cat=\"field\"><a1>" + name + "</a1><a2>" + name + "</a2><a3>" + type +
         "</a3><a4>14</a4><a5>" + (type == "n" ? "2" : "0") +
         "</a5><a6>to be entered</a6><a9>True</a9><a12>True</a12><a15>True</a15><a7><a22/></a7></" + name + ">";
  }
  return s + "</root>";
}

std::string ImportValue(int field, int line) {
  return field % 2 ? "t" + std::to_string(field) + "-" + std::to_string(line)
                   : std::to_string(field * 10 + line % 1000) + ".25";
}

// Writes no heading line and quotes nothing, which works because the generated values contain no
// commas. With two fields the first line is "t1-1,21.25". The whole text is built in memory before
// it is written.
void WriteImportFile(const std::string& path, int lines, int fields) {
  std::string all;
  for (int l = 1; l <= lines; ++l) {
    for (int f = 1; f <= fields; ++f) all += (f > 1 ? "," : "") + ImportValue(f, l);
    all += "\r\n";
  }
  WriteStringToFile(path, all);
}

}  // namespace qnbench
