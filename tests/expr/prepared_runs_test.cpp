// Prepared handles run many times, and the shortcuts of the number reader and
// of the variable table that such runs lean on: every shortcut must give what
// the full cleaning gives, whatever the thousand separator.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "expr/UParse.h"
#include "tests/expr/prepared_as_plain.h"

namespace {

// "again" runs the handle being run once more on the same engine while the
// outer run waits for its result; its own inner call answers its argument.
class TAgainEVAL : public TEVAL {
 public:
  explicit TAgainEVAL(TGeneralFunctions* ctx) : TEVAL(nullptr, ctx) { RegisterFnc("again", 'n'); }
  void CallFunction(const std::string& fname, const TParamArray& FParam, int32_t FParamCount,
                    std::string& Result) override {
    TEVAL::CallFunction(fname, FParam, FParamCount, Result);
    if (fname != "again") return;
    if (nested) {
      Result = FParam[1];
      return;
    }
    nested = true;
    EvalPrepared(handle);
    nested = false;
    Result = Value;
  }
  int32_t handle = -1;
  bool nested = false;
};

using exprtest::ExpectPreparedAsPlain;
using exprtest::PlainCase;

class PreparedRuns : public ::testing::Test {
 protected:
  PreparedRuns() : e(&ctx) { ctx.IsService = true; }
  TGeneralFunctions ctx;
  TAgainEVAL e;
};

TEST_F(PreparedRuns, CallsAndLateNamesGiveWhatAPlainEvaluationGivesRunAfterRun) {
  e.RegisterVar("qty", 'n', "2");
  const std::string text = "abs(qty-1)*2+iif(1,late,0)+abs(qty)";
  const int h = e.Prepare(text);
  struct Step {
    const char* late;  // null: not registered yet
    const char* value;
  };
  for (const Step& s : {Step{nullptr, "4"}, Step{"5", "9"}, Step{"1", "5"}, Step{"", "4"}}) {
    if (s.late) e.RegisterVar("late", 'n', s.late);
    ASSERT_TRUE(e.EvalPrepared(h));
    const std::string prepared = e.Value;
    const char type = e.ExpressionType;
    EXPECT_EQ(prepared, s.value) << (s.late ? s.late : "(unregistered)");
    // A name that is no variable yet is refused by a plain evaluation.
    if (!s.late) continue;
    ASSERT_TRUE(e.Evaluate(text)) << e.ErrorMsg;
    EXPECT_EQ(prepared, e.Value) << s.late;
    EXPECT_EQ(type, e.ExpressionType) << s.late;
  }
}

TEST_F(PreparedRuns, TheSameHandleRunInsideItsOwnCallReadsTheVariablesAfresh) {
  e.RegisterVar("qty", 'n', "2");
  e.handle = e.Prepare("qty*10+again(qty)");
  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(e.EvalPrepared(e.handle));
    // Inside: 2*10+2; outside: 2*10+22.
    EXPECT_EQ(e.Value, "42") << "run " << run + 1;
  }
}

TEST_F(PreparedRuns, AWriterSetByTheCallerGetsTheLinesOfAPreparedRun) {
  std::vector<std::string> lines;
  e.RegisterVar("qty", 'n', "2");
  const int h = e.Prepare("abs(qty)+1");
  // No component named and the writer left as it is: the lines go nowhere.
  ASSERT_TRUE(e.EvalPrepared(h));
  EXPECT_EQ(ctx.DoDebug->tracefile.Count(), 0);
  ctx.DoDebug->Msg = [&](const std::string& s) { lines.push_back(s); };
  ASSERT_TRUE(e.EvalPrepared(h));
  EXPECT_EQ(e.Value, "3");
  EXPECT_EQ(lines, (std::vector<std::string>{"   qty = 2", "   Result of abs = 2"}));
}

// Between the operators of a prepared run a result goes on as the text that
// the number writer makes of it, rounding included, and is read back from
// that text; the plain evaluation works on the texts throughout.
TEST_F(PreparedRuns, ResultsGoOnAsTheirWrittenTexts) {
  const PlainCase cases[] = {
      {"0.1", "(n+0.2)*10-3", "0"},                       // 0.3 written, not 0.30000000000000004
      {"999999999999999", "(n+2)-1000000000000000", "0"},  // 1E15 written
      {"999999999999", "(n+2)-1000000000000", "1"},
      {"5", "(n>1)+1", "2"},
      {"5", "n/0+1", "1"},
      {"5", "n*2+{ kg}", "10 kg"},
      {"1", "(n=1)&(n<2)", "1"},
      {"", "n-4", "-4"},
      {"2.5", "n*n*n", "15.625"},
  };
  for (const PlainCase& c : cases) ExpectPreparedAsPlain(e, c);
}

struct NumberCase {
  const char* separator;
  const char* text;
  const char* stored;  // the variable's value once set as a number
  double read;         // what the number reader makes of the text
};

// A text of digits and points is kept as it is only when the separator is
// not in it, even when the separator is a point or a digit itself.
const NumberCase kNumbers[] = {
    {",", "1234.50", "1234.50", 1234.5},
    {",", "1,234.50", "1234.50", 1234.5},
    {",", "-7", "-7", -7},
    {".", "1.234", "1234", 1234},
    {"", "12 kg", "12", 12},
    {"", "7.5", "7.5", 7.5},
    {"0.", "10.5", "1.5", 1.5},  // one character goes at each place found
    {"'", "1'234", "1234", 1234},
};

// On the engine itself (no subclass answering calls), abs of a whole number
// goes on without its text and iif picks its argument in place; every value
// and type must stay those of a plain evaluation, and the trace its own lines.
TEST(PreparedDirectCalls, GiveWhatAPlainEvaluationGives) {
  TGeneralFunctions ctx;
  ctx.IsService = true;
  TEVAL e(nullptr, &ctx);
  const PlainCase cases[] = {
      {"3", "abs(n-10)", "7"},
      {"3", "abs(n-10)/3", "2.33333333333333"},
      {"3", "abs(n*0)-1", "-1"},
      {"3", "abs(n-3.5)*2", "1"},  // no whole number: read from its text
      {"999999999999999", "abs(0-n)+abs(n)", "2E15"},
      {"3", "abs(n-10)+{ kg}", "7 kg"},
      {"3", "iif(abs(n-10)>5, abs(n-10), 0)", "7"},
      {"3", "abs(n-10, n)*2", "14"},  // a second argument: the first read from its text
      {"-4", "abs(abs(n*2)-20)", "12"},
      {"0", "iif(n, {a}, {b})", "b"},
      {"0", "iif(n-1, {a}, {b})", "a"},
      {"2", "iif({}, n, 5)", "2"},  // only "0" is false
      {"2", "iif(n>1, {}, 5)+{x}", "x"},
      {"2", "iif(n>1, {}, 5)", ""},
      {"2", "iif(n>1, 7)", "7"},
      {"2", "iif(n<1, 7)", ""},  // no third argument
      {"3", "abs(n-3.5)", "0.5"},
      {"3", "abs({ -2.5 })*n", "7.5"},
      {"12345", "GetLength(n)", "5"},
      {"", "GetLength(n)+1", "2"},  // an empty number is "0"
      {"3", "GetLength({})+n", "3"},
      {"3", "GetLength({\xC3\xA9t\xC3\xA9})*n", "9"},  // characters, not bytes
      {"25", "GetLength(n*10)", "3"},
      {"3", "GetLength({ab})+{ kg}", "2 kg"},
      {"3", "iif(GetLength({abc})=n, {same}, {other})", "same"},
      {"3", "GetLength(abs(n-10)/2)+GetLength(n)", "4"},
  };
  for (const PlainCase& c : cases) ExpectPreparedAsPlain(e, c);
  std::vector<std::string> lines;
  ctx.DoDebug->Msg = [&](const std::string& s) { lines.push_back(s); };
  e.SetVarValue(e.RegisterVar("n", 'n', "3"), 'n', "3");
  const int h = e.Prepare("abs(n-10)/2");
  lines.clear();
  ASSERT_TRUE(e.EvalPrepared(h));
  EXPECT_EQ(e.Value, "3.5");
  EXPECT_EQ(lines, (std::vector<std::string>{"   n = 3", "   Result of abs = 7"}));
}

// A subclass that answers a function of the engine itself gets its answer
// in a prepared run too; only the names it says it does not answer go
// straight to the engine's code.
class TOwnAnswersEVAL : public TEVAL {
 public:
  TOwnAnswersEVAL(TGeneralFunctions* ctx, bool saysWhich) : TEVAL(nullptr, ctx), saysWhich(saysWhich) {}
  void CallFunction(const std::string& fname, const TParamArray& FParam, int32_t FParamCount,
                    std::string& Result) override {
    TEVAL::CallFunction(fname, FParam, FParamCount, Result);
    if (fname == "getlength") Result = "L" + FParam[1];
    if (!saysWhich && (fname == "abs" || fname == "iif")) Result = "own";
  }
  bool AnswersItself(const std::string& fname) const override {
    return saysWhich ? fname == "getlength" : TEVAL::AnswersItself(fname);
  }
  bool saysWhich;
};

TEST(PreparedDirectCalls, ASubclassThatAnswersANameItselfStillWins) {
  TGeneralFunctions ctx;
  ctx.IsService = true;
  TOwnAnswersEVAL named(&ctx, true);
  for (const PlainCase& c : {PlainCase{"3", "GetLength({ab})+{!}", "Lab!"},
                             PlainCase{"3", "GetLength(abs(n-10))", "L7"},
                             PlainCase{"3", "iif(n>1, abs(n-3.5), 0)", "0.5"}})
    ExpectPreparedAsPlain(named, c);
  // Saying nothing: every name is taken to be its own.
  TOwnAnswersEVAL silent(&ctx, false);
  for (const PlainCase& c : {PlainCase{"3", "abs(n-10)", "own"}, PlainCase{"3", "abs(n-3.5)", "own"},
                             PlainCase{"3", "iif(n, 1, 2)", "own"},
                             PlainCase{"3", "GetLength({ab})", "Lab"}})
    ExpectPreparedAsPlain(silent, c);
}

TEST_F(PreparedRuns, NumbersAreCleanedTheSameWithOrWithoutAShortcut) {
  for (const NumberCase& c : kNumbers) {
    ctx.LocThousandSeparator = c.separator;
    const int i = e.RegisterVar("amt", 'n', "0");
    e.SetVarValue(i, 'n', c.text);
    EXPECT_EQ(e.ValueList[i], c.stored) << c.separator << " " << c.text;
    EXPECT_EQ(e.RegisterVar("amt", 'n', c.text), i);
    EXPECT_EQ(e.ValueList[i], c.stored) << c.separator << " " << c.text;
    EXPECT_EQ(e.Val(c.text), c.read) << c.separator << " " << c.text;
  }
}

}  // namespace
