// Evaluations per second of typical stored expressions, beside the same
// expressions run by an embedded Lua 5.4 interpreter in the same process, in
// turns within one run. Each expression is timed twice:
//   plain:    the engine scans and evaluates the text every time (Evaluate);
//             Lua compiles the text every time (luaL_loadstring) and runs it.
//   prepared: the engine prepares the text once and runs the handle
//             (EvalPrepared); Lua runs the chunk it compiled once.
// Each evaluation first sets the expression's variables to the next row of
// values, as a field expression evaluated for every row does, and then reads
// the result: the engine takes the values as the texts it stores, Lua takes
// the numbers as numbers (read once), and each side's result is taken as the
// value it is (a text for the engine). Target: a prepared evaluation at most
// 3 times Lua's time for the same expression; the plain evaluation has no
// target and is printed for scale. BM_Script runs a script of 200 lines once
// per row beside the same statements in one Lua chunk compiled once (target:
// at most 10 times Lua's time).
//
// QN_BENCH_EVALS sets the evaluations of one timed pass (default 10000).

#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "expr/UParse.h"

namespace {

using qnbench::TSide;

int Evals() {
  const int n = std::atoi(qnbench::Env("QN_BENCH_EVALS").c_str());
  return n > 0 ? n : 10000;
}

// ---- the variables and the rows of values they take in turn

constexpr int kRows = 4;

struct TBenchVar {
  const char* name;
  char type;  // the engine's letter; "n" is a number in Lua too, "c" a string
  const char* values[kRows];
};

const TBenchVar kVars[] = {
    {"qty", 'n', {"12", "3", "40", "7"}},
    {"rate", 'n', {"7.5", "120", "12.25", "99"}},
    {"freight", 'n', {"40", "150", "0", "25"}},
    {"discount", 'n', {"15", "0", "30", "2.5"}},
    {"taxpct", 'n', {"18", "5", "12", "0"}},
    {"branch", 'c', {"BLR", "MUM", "DEL", "CHN"}},
    {"docno", 'c', {"00017", "00018", "00231", "04410"}},
};

// ---- the expressions: the engine's text and the same work written in Lua
//
// The language's comparisons bind tighter than "*" and "+", so a product
// compared with a number is bracketed, as stored expressions write it. The
// engine evaluates every argument of iif; the Lua iif is a function too, so
// that both sides evaluate both branches. A literal whose whole text is an
// operator character acts as that operator, so no literal here is one.

struct TExprCase {
  const char* name;
  const char* ours;
  const char* lua;
  std::vector<const char*> vars;
};

const std::vector<TExprCase>& Cases() {
  static const std::vector<TExprCase> cases = {
      {"arithmetic", "qty*rate+freight-discount", "qty*rate+freight-discount",
       {"qty", "rate", "freight", "discount"}},
      {"arithmetic_tax", "(qty*rate-discount)*(100+taxpct)/100",
       "(qty*rate-discount)*(100+taxpct)/100", {"qty", "rate", "discount", "taxpct"}},
      {"condition", "(qty*rate)>400&freight<100",
       "(qty*rate>400 and freight<100) and 1 or 0", {"qty", "rate", "freight"}},
      {"nested_call", "iif((qty*rate)>400, abs(discount-qty*rate)/3, abs(freight-discount))",
       "iif(qty*rate>400, math.abs(discount-qty*rate)/3, math.abs(freight-discount))",
       {"qty", "rate", "freight", "discount"}},
      {"text_join", "{Invoice }+docno+{ of }+branch", "'Invoice '..docno..' of '..branch",
       {"branch", "docno"}},
      {"getlength_sum", "GetLength(docno)+GetLength(branch)+qty", "#docno+#branch+qty",
       {"qty", "branch", "docno"}},
  };
  return cases;
}

// The positions in kVars of the variables an expression sets, found once so
// that the timed passes do no lookup by name.
using TVarSet = std::vector<size_t>;

TVarSet VarSet(const TExprCase& c) {
  TVarSet set;
  for (const char* name : c.vars) {
    size_t i = 0;
    while (i < std::size(kVars) && std::string(kVars[i].name) != name) ++i;
    if (i == std::size(kVars)) throw std::logic_error(std::string("no bench variable ") + name);
    set.push_back(i);
  }
  return set;
}

// ---- the Lua side

// iif(condition, a, b): a when the condition holds, else b.
int LuaIif(lua_State* L) {
  lua_settop(L, 3);
  lua_pushvalue(L, lua_toboolean(L, 1) ? 2 : 3);
  return 1;
}

class TLuaSide {
 public:
  TLuaSide() : L(luaL_newstate()) {
    if (!L) throw std::runtime_error("Lua state could not be created");
    luaL_openlibs(L);
    lua_register(L, "iif", LuaIif);
  }
  TLuaSide(const TLuaSide&) = delete;
  TLuaSide& operator=(const TLuaSide&) = delete;
  ~TLuaSide() { lua_close(L); }

  // The chunk of an expression: its value returned.
  static std::string Chunk(const std::string& expr) { return "return " + expr; }

  // Compiles the chunk and keeps it; answers its reference.
  int Compile(const std::string& chunk) {
    Load(chunk);
    return luaL_ref(L, LUA_REGISTRYINDEX);
  }

  void SetRow(const TVarSet& vars, int row) {
    for (const size_t i : vars) {
      const TBenchVar& v = kVars[i];
      if (v.type == 'n')
        lua_pushnumber(L, numbers_[i][static_cast<size_t>(row)]);
      else
        lua_pushstring(L, v.values[row]);
      lua_setglobal(L, v.name);
    }
  }

  // Runs a kept chunk and takes its result as the value it is.
  void Run(int ref) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    Call();
  }
  // Compiles the chunk and runs it.
  void CompileAndRun(const std::string& chunk) {
    Load(chunk);
    Call();
  }

  // The result of a kept chunk as the engine writes numbers: up to 15
  // significant digits, integers without a decimal point.
  std::string RunText(int ref) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    if (lua_pcall(L, 0, 1, 0) != LUA_OK) Fail();
    std::string text;
    char buf[64];
    if (lua_isinteger(L, -1)) {
      std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(lua_tointeger(L, -1)));
      text = buf;
    } else if (lua_type(L, -1) == LUA_TNUMBER) {
      std::snprintf(buf, sizeof buf, "%.15g", static_cast<double>(lua_tonumber(L, -1)));
      text = buf;
    } else {
      size_t len = 0;
      const char* s = lua_tolstring(L, -1, &len);
      text = s ? std::string(s, len) : "";
    }
    lua_pop(L, 1);
    return text;
  }

  // A global's value written as RunText writes a result.
  std::string GlobalText(const char* name) {
    lua_getglobal(L, name);
    lua_pushvalue(L, -1);
    lua_setglobal(L, "__qn_result");
    lua_pop(L, 1);
    const int r = Compile("return __qn_result");
    std::string text = RunText(r);
    luaL_unref(L, LUA_REGISTRYINDEX, r);
    return text;
  }

  double sink = 0;

 private:
  void Load(const std::string& chunk) {
    if (luaL_loadstring(L, chunk.c_str()) != LUA_OK) Fail();
  }
  void Call() {
    if (lua_pcall(L, 0, 1, 0) != LUA_OK) Fail();
    if (lua_type(L, -1) == LUA_TNUMBER)
      sink += lua_tonumber(L, -1);
    else
      sink += static_cast<double>(lua_rawlen(L, -1));
    lua_pop(L, 1);
  }
  [[noreturn]] void Fail() {
    const std::string msg = lua_tostring(L, -1) ? lua_tostring(L, -1) : "Lua error";
    lua_pop(L, 1);
    throw std::runtime_error(msg);
  }

  lua_State* L;
  // The numbers of kVars as Lua holds them, read once.
  std::vector<std::vector<double>> numbers_ = [] {
    std::vector<std::vector<double>> n;
    for (const auto& v : kVars) {
      n.emplace_back();
      for (const char* s : v.values)
        n.back().push_back(v.type == 'n' ? std::strtod(s, nullptr) : 0);
    }
    return n;
  }();
};

// ---- the engine's side

// abs and iif are the engine's own functions.
struct TEngineSide {
  TEngineSide() {
    for (const auto& v : kVars) index.push_back(ev.RegisterVar(v.name, v.type, v.values[0]));
  }
  void SetRow(const TVarSet& vars, int row) {
    for (const size_t i : vars) ev.SetVarValue(index[i], kVars[i].type, kVars[i].values[row]);
  }
  void Evaluate(const std::string& expr) {
    if (!ev.Evaluate(expr)) throw std::runtime_error(expr + ": " + ev.ErrorMsg);
  }
  void EvalPrepared(int32_t handle) {
    if (!ev.EvalPrepared(handle)) throw std::runtime_error("prepared expression did not run");
  }

  TEVAL ev{nullptr};
  std::vector<int32_t> index;
};

// Both sides must compute the same values before their times mean anything:
// every value row through the plain and the prepared engine and through Lua.
bool SameResults(benchmark::State& state, const TExprCase& c, const TVarSet& vars,
                 TEngineSide& ours, int32_t handle, TLuaSide& lua, int ref) {
  try {
    for (int row = 0; row < kRows; ++row) {
      ours.SetRow(vars, row);
      lua.SetRow(vars, row);
      ours.Evaluate(c.ours);
      const std::string plain = ours.ev.Value;
      ours.EvalPrepared(handle);
      const std::string prepared = ours.ev.Value;
      const std::string reference = lua.RunText(ref);
      if (plain != reference || prepared != reference) {
        state.SkipWithError((std::string(c.name) + ", row " + std::to_string(row + 1) +
                             ": engine plain \"" + plain + "\", prepared \"" + prepared +
                             "\", Lua \"" + reference + "\"")
                                .c_str());
        return false;
      }
    }
  } catch (const std::exception& e) {
    state.SkipWithError((std::string(c.name) + ": " + e.what()).c_str());
    return false;
  }
  return true;
}

void ReportRates(benchmark::State& state, int evals) {
  if (!state.counters.count("qn_ms")) return;
  const double qnMs = state.counters["qn_ms"], refMs = state.counters["ref_ms"];
  if (qnMs > 0) state.counters["qn_evals_per_s"] = evals / (qnMs / 1000);
  if (refMs > 0) state.counters["lua_evals_per_s"] = evals / (refMs / 1000);
}

void BM_Expr(benchmark::State& state, size_t caseNo, bool prepared) {
  qnbench::ApplyMallocSetting();
  const TExprCase& c = Cases()[caseNo];
  const int evals = Evals();
  TEngineSide ours;
  TLuaSide lua;
  int32_t handle = -1;
  int ref = LUA_NOREF;
  TVarSet vars;
  try {
    vars = VarSet(c);
    handle = ours.ev.Prepare(c.ours);
    // A preparation that fails still answers a handle; only ErrorMsg tells.
    if (!ours.ev.ErrorMsg.empty())
      throw std::runtime_error(std::string(c.ours) + ": " + ours.ev.ErrorMsg);
    ref = lua.Compile(TLuaSide::Chunk(c.lua));
  } catch (const std::exception& e) {
    state.SkipWithError((std::string(c.name) + ": " + e.what()).c_str());
    return;
  }
  if (!SameResults(state, c, vars, ours, handle, lua, ref)) return;

  const std::string text = c.ours, luaChunk = TLuaSide::Chunk(c.lua);
  size_t bytes = 0;
  // The mode test is loop-invariant and costs nothing beside an evaluation.
  const TSide reference = [&] {
    for (int i = 0; i < evals; ++i) {
      lua.SetRow(vars, i % kRows);
      if (prepared)
        lua.Run(ref);
      else
        lua.CompileAndRun(luaChunk);
    }
  };
  const TSide engine = [&] {
    for (int i = 0; i < evals; ++i) {
      ours.SetRow(vars, i % kRows);
      if (prepared)
        ours.EvalPrepared(handle);
      else
        ours.Evaluate(text);
      bytes += ours.ev.Value.size();
    }
  };
  qnbench::Compare(state, qnbench::Always(reference), qnbench::Always(engine), prepared ? 3.0 : 0.0,
                   prepared ? "Lua 5.4, compiled once" : "Lua 5.4, compiling every time");
  ReportRates(state, evals);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * evals);
  benchmark::DoNotOptimize(bytes);
  benchmark::DoNotOptimize(lua.sink);
}

// ---- a script of 200 lines run once per row
//
// The script a job runs for each of its rows: statements, if/else blocks, a
// while loop, calls and text joins, 200 lines in all, on the same engine row
// after row with the row's values set first. Lua runs the same statements as
// one chunk compiled once. Target: at most 10 times Lua's time.

struct TScriptTexts {
  std::vector<std::string> ours;
  std::string lua;
};

const TScriptTexts& Script() {
  static const TScriptTexts texts = [] {
    TScriptTexts t;
    std::string& lua = t.lua;
    for (int k = 0; k < 19; ++k) {
      const std::string n = std::to_string(k);
      const std::string a = "a_" + n, b = "b_" + n, c = "c_" + n, d = "d_" + n, x = "t_" + n,
                        g = "n_" + n;
      const std::vector<std::string> block{
          a + " := qty*rate+" + n,
          b + " := (" + a + "-discount)*(100+taxpct)/100",
          "if " + a + " > 400",
          c + " := {high}",
          "else",
          c + " := {low}",
          "end",
          d + " := iif((qty*rate)>400, abs(discount-qty*rate)/3, abs(freight-discount))",
          x + " := {Inv }+docno+{ of }+branch",
          g + " := GetLength(docno)+GetLength(branch)+qty"};
      t.ours.insert(t.ours.end(), block.begin(), block.end());
      lua += a + " = qty*rate+" + n + "\n";
      lua += b + " = (" + a + "-discount)*(100+taxpct)/100\n";
      lua += "if " + a + " > 400 then " + c + " = 'high' else " + c + " = 'low' end\n";
      lua += d + " = iif(qty*rate>400, math.abs(discount-qty*rate)/3, math.abs(freight-discount))\n";
      lua += x + " = 'Inv '..docno..' of '..branch\n";
      lua += g + " = #docno+#branch+qty\n";
    }
    const std::vector<std::string> loop{"i := 0",       "s := 0",     "while i < 5",
                                        "i := i+1",     "s := s+i*rate", "endloop",
                                        "done := s+freight", "// the row's end", "k := 0",
                                        "z := k+1"};
    t.ours.insert(t.ours.end(), loop.begin(), loop.end());
    lua += "i = 0 s = 0 while i < 5 do i = i+1 s = s+i*rate end done = s+freight k = 0 z = k+1\n";
    return t;
  }();
  return texts;
}

// The script's results that are checked on both sides.
const char* const kScriptResults[] = {"a_18", "b_3", "c_7", "d_11", "t_0", "n_5", "i", "done", "z"};

void BM_Script(benchmark::State& state) {
  qnbench::ApplyMallocSetting();
  const int rows = std::max(1, Evals() / 100);
  TEngineSide ours;
  TLuaSide lua;
  TStringList lines;
  for (const std::string& l : Script().ours) lines.Add(l);
  TVarSet vars;
  for (size_t i = 0; i < std::size(kVars); ++i) vars.push_back(i);
  int ref = LUA_NOREF;
  try {
    if (lines.Count() != 200) throw std::logic_error("the script is not 200 lines");
    ref = lua.Compile(Script().lua + "return 0");
    for (int row = 0; row < kRows; ++row) {
      ours.SetRow(vars, row);
      lua.SetRow(vars, row);
      ours.ev.EvalExps(&lines);
      lua.RunText(ref);
      for (const char* name : kScriptResults) {
        const std::string mine = ours.ev.GetVarValue(name);
        const std::string theirs = lua.GlobalText(name);
        if (mine != theirs)
          throw std::runtime_error(std::string(name) + ", row " + std::to_string(row + 1) +
                                   ": engine \"" + mine + "\", Lua \"" + theirs + "\"");
      }
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  const TSide reference = [&] {
    for (int i = 0; i < rows; ++i) {
      lua.SetRow(vars, i % kRows);
      lua.Run(ref);
    }
  };
  const TSide engine = [&] {
    for (int i = 0; i < rows; ++i) {
      ours.SetRow(vars, i % kRows);
      ours.ev.EvalExps(&lines);
    }
  };
  qnbench::Compare(state, qnbench::Always(reference), qnbench::Always(engine), 10.0,
                   "Lua 5.4, compiled once");
  state.counters["scripts_prepared"] = ours.ev.ScriptsPrepared();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * rows);
  benchmark::DoNotOptimize(lua.sink);
}

BENCHMARK(BM_Script)->UseManualTime()->Iterations(qnbench::Turns(20))->Unit(benchmark::kMillisecond);

// One benchmark per expression and mode, named after the expression.
const bool kRegistered = [] {
  for (size_t i = 0; i < Cases().size(); ++i)
    for (const bool prepared : {false, true})
      benchmark::RegisterBenchmark(
          (std::string("BM_Expr/") + Cases()[i].name + (prepared ? "/prepared" : "/plain")).c_str(),
          [i, prepared](benchmark::State& state) { BM_Expr(state, i, prepared); })
          ->UseManualTime()
          ->Iterations(qnbench::Turns(20))
          ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
