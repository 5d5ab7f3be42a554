#pragma once
// What the benchmarks share: where the test servers are, the bare client
// sessions of the reference sides, the two sides of a comparison timed in
// turns within one run, and the peak memory of one side in a process of its
// own. Needs the test servers (eval "$(scripts/services)").

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <mysql.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/sql/Sql.h"

namespace qnbench {

std::string Env(const char* name);
// "postgre" or "mysql": the server is configured in the environment.
bool ServerPresent(const std::string& kind);
// Skips the benchmark with a hint when the server is not configured.
bool RequireServer(benchmark::State& state, const std::string& kind);

// The run's malloc setting (KeepFreedMemory), unless QN_BENCH_MALLOC is
// "default": then the allocator keeps its own. Call it first in a benchmark.
void ApplyMallocSetting();

// The driver layer's connect parameters for the test database.
TSqlConnectParams Params(const std::string& kind);
// Bare client sessions on the same database; they raise ESqlError on failure.
// port: another way to the server (a statement counter), 0 for the server's.
PGconn* BarePg(int port = 0);
MYSQL* BareMy(int port = 0);
// Makes a working folder of this process its current folder (the system
// writes its files there); the same folder on every call.
void EnterWorkFolder();
// The statements of a schema script of scripts/schema, as the command-line
// clients read them ("--" lines, DELIMITER lines).
std::vector<std::string> SchemaStatements(const std::string& file);

// Runs statements without a result on a bare session; raises ESqlError.
void BarePgExec(PGconn* c, const std::string& sql);
// Frees a bare libpq result, raising the session's message when it failed.
void BarePgCheck(PGconn* c, PGresult* r);
void BareMyExec(MYSQL* m, const std::string& sql);
// Runs a prepared statement with every value bound as text.
void BareMyExecPrepared(MYSQL_STMT* s, const std::vector<std::string>& values);

// The turns of a timed benchmark: QN_BENCH_TURNS when set (scripts/bench
// --turns), else `usual`, never fewer than five.
int Turns(int usual = 5);
// A job size scaled by QN_BENCH_SCALE (scripts/bench --scale, for a quick
// pass over every case), at least 10.
int Scaled(int n);

// The median and the range of a figure over the turns.
struct TSpread {
  double Median = 0, Lo = 0, Hi = 0;
};
TSpread Spread(const std::vector<double>& v);
// Per turn a / b.
std::vector<double> PerTurnRatio(const std::vector<double>& a, const std::vector<double>& b);
// "1.23 (1.10-1.40)" with the format of one number.
std::string SpreadText(const TSpread& s, const char* format = "%.2f");
// The counters scripts/bench reads: name (the median), name_lo, name_hi.
void Report(benchmark::State& state, const std::string& name, const TSpread& s);

// A program run to its end as a user starts it: found on the PATH when it
// has no "/", in folder (none: this one), these environment entries added
// or replaced, its input from inputFile and its output into outputFile when
// given (dropped when not). With measurePeak it is started through qn_peak,
// one fork and exec more, which gives the program's own peak resident size.
struct TProcessEnd {
  int ExitCode = -1;
  long PeakKb = 0;  // measurePeak only
};
TProcessEnd RunProgram(const std::vector<std::string>& args, const std::string& folder = "",
                       const std::vector<std::string>& extraEnv = {}, const std::string& inputFile = "",
                       const std::string& outputFile = "", bool measurePeak = false);
// The same, raising when the exit code is not 0; the peak when measured.
long RunProgramOk(const std::vector<std::string>& args, const std::string& folder = "",
                  const std::vector<std::string>& extraEnv = {}, const std::string& inputFile = "",
                  const std::string& outputFile = "", bool measurePeak = false);

// What clients ask of a server, counted on the wire: the tests' pass-through
// peer (tests/runner/peers/sql_counter.py) between the clients and the test
// server of the kind. Statements are those sent as text and the prepared
// ones executed, the sessions' own settings included.
class TStatementCounter {
 public:
  explicit TStatementCounter(const std::string& kind);
  ~TStatementCounter();
  int Port() const;
  // Forgets what was counted so far.
  void Clear();
  long Statements() const;
  long Connects() const;
  // Each statement text with its count, most frequent first (prepared
  // statements by their text, executions counted on the text prepared last
  // in the session).
  std::string Listing(size_t top = 30) const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};

// One side of a comparison: one pass of the measured work.
using TSide = std::function<void()>;
// Makes what a pass needs that is not measured (a new session for a cold
// read, a fresh manager) and returns the pass.
using TPrepare = std::function<TSide()>;
// A side without per-pass preparation.
TPrepare Always(TSide side);

// Times the two sides in turns, the order swapped every pass, so that both
// meet the same state of the machine and the servers. Reports the median
// milliseconds of each side, their ratio, and the target beside it (a target
// of 0: a figure without a target).
// warmUp: one unmeasured pass of each side first.
void Compare(benchmark::State& state, const TPrepare& reference, const TPrepare& ours,
             double target, const std::string& referenceName, bool warmUp = true);

// Times any number of sides in turns, the order rotated every turn, a
// warm-up pass of each first: per side the milliseconds of each turn.
std::vector<std::vector<double>> TimeInTurns(benchmark::State& state, const std::vector<TPrepare>& sides,
                                             bool warmUp = true);

// The cost per row of work over `rows` rows beside the same work over
// refRows rows, timed in turns: prepare(n) makes what a pass over n rows
// needs (not timed, just before the pass) and returns the pass, whose time
// is divided by counted(n), the rows the pass works on (n when not given).
// Reports the median microseconds per row of each, their ratio and the
// target beside it (a target of 0: a figure without a target).
void ComparePerRow(benchmark::State& state, int rows, int refRows, const std::function<TSide(int)>& prepare,
                   double target, const std::function<int(int)>& counted = nullptr);

// For memory, prepare (connecting, not counted) returns the work whose
// resident-memory growth is measured.
// The growth of the resident set high-water mark, in kB, of one run of the
// side, in a child process of its own (forked, so both sides start from the
// same state); -1 when it could not be measured.
long PeakGrowthKb(const TPrepare& prepare);
// Measures both sides that way and reports them beside the target ratio.
void CompareMemory(benchmark::State& state, const TPrepare& reference, const TPrepare& ours,
                   double target, const std::string& referenceName);

// The save benchmarks' documents: odd fields are texts, even ones numbers.
// Columns: ", " + prefix + N + its type, for N = 1..n; Value: field N's value
// in a row.
std::string Columns(const char* prefix, int n);
// The users of the three-level workflow benches: alice reports to bob, bob
// to dave, each in the group of his level, and bob delegates to carol.
const std::vector<std::string>& WorkflowUsers();
// Their three-level purchase workflow: clerk, manager (due in two days and
// five hours), director.
constexpr const char* kThreeLevels =
    "<root maxlevel=\"3\">"
    "<Level1 role=\"clerk\"><actions approve=\"y\" reject=\"y\"/></Level1>"
    "<Level2 role=\"manager\"><actions approve=\"y\" reject=\"y\" return=\"y\"/>"
    "<days>2</days><hrs>5</hrs></Level2>"
    "<Level3 role=\"director\"><actions approve=\"y\" reject=\"y\"/></Level3>"
    "</root>";

std::string Value(int field, int row);

// The import benchmarks' data: the value of a field on a line (odd fields
// text, even ones numbers with two decimals), and a file of that many lines
// of fields values, separated by commas, lines ended by CR LF.
std::string ImportValue(int field, int line);
void WriteImportFile(const std::string& path, int lines, int fields);
// The structure "bimp" the import benchmarks fill: fields f1 to fN in the
// table "bimphdr", odd ones text, even ones numbers with two decimals.
std::string ImportDefinition(int fields);

}  // namespace qnbench
