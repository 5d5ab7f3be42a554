// One table of expressions run three times: through Evaluate, through Prepare
// and EvalPrepared with the variables registered only after preparing (late
// binding), and as the statement of a script run again and again (whose
// prepared lines must give exactly what Evaluate gives). Rows whose prepared run differs on purpose say so and carry the
// prepared expectation; everything else must agree in both modes. Several
// rows pin quirks that stored expressions rely on (-5 gives 5, comparisons
// bind tighter than +, number literals set no type): they are not bugs.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "expr/UParse.h"

namespace {

struct Var {
  std::string name;
  char type;
  std::string value;
};

struct Outcome {
  std::string value;
  char type;
  std::string error;
};

struct Case {
  std::string expr;
  std::vector<Var> vars;
  Outcome plain;
  std::optional<Outcome> prepared = std::nullopt;  // when the prepared run differs on purpose
  bool early = false;               // register the variables before preparing
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.expr; }

const std::vector<Var> kQty{{"qty", 'n', "2"}};
const std::vector<Var> kWeek{{"d1", 'd', "08/01/2024"}, {"d2", 'd', "01/01/2024"}};

const std::string k21Args = "iif(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21)";

const Case kCases[] = {
    // precedence and grouping
    {"2+3*4", {}, {"14", 'n', ""}},
    {"(2+3)*4", {}, {"20", 'n', ""}},
    {"10-4-3", {}, {"3", 'n', ""}},
    {"8/4/2", {}, {"1", 'n', ""}},
    {"1+2=3", {}, {"1", 'n', ""}},  // 2=3 first
    {"5>3=1", {}, {"1", 'n', ""}},  // 3=1 first, then 5>0
    {"1=1&2=2", {}, {"1", 'n', ""}},
    {"1=2|2=2", {}, {"1", 'n', ""}},
    // there is no unary minus: a leading "-" has no left value
    {"-5", {}, {"5", 'n', ""}},
    {"0-5", {}, {"-5", 'n', ""}},
    {"2*-3", {}, {"-3", 'n', ""}},  // (2*"") - 3
    {"5/0", {}, {"0", 'n', ""}},
    {"1+", {}, {"1", 'n', ""}},
    // a number literal sets no type; literals set "c"
    {"7", {}, {"7", 'v', ""}},
    {"{a,b (c)+d}", {}, {"a,b (c)+d", 'c', ""}},
    {"{ab}cd", {}, {"abcd", 'c', ""}},
    {"{a{b}c}", {}, {"a{b}c", 'c', ""}},
    {"{}", {}, {"", 'c', ""}},
    {"{abc", {}, {"abc ", 'v', ""}},  // an open literal takes the rest and the closing blank
    // the operation type is the last typed operand before the operator
    {"{x}+(1+2)", {}, {"3", 'n', ""}},
    {"(1+2)+{x}", {}, {"3x", 'c', ""}},
    {"qty+{a}", kQty, {"2a", 'c', ""}},
    // emptiness: "null", blanks and "~e~"
    {"{null}+{x}", {}, {"x", 'c', ""}},
    {"{NULL }+2", {}, {"2", 'n', ""}},
    {"{ }+1", {}, {"1", 'n', ""}},
    {"b+{x}", {{"b", 'c', "  "}}, {"x", 'c', ""}},
    {"v+1", {{"v", 'n', "1,234.50"}}, {"1235.5", 'n', ""}},
    // texts compare case-sensitively
    {"{abc}={ABC}", {}, {"0", 'c', ""}},
    {"{B}<{a}", {}, {"1", 'c', ""}},
    {"{bc}${abcd}", {}, {"1", 'c', ""}},
    {"{abcd}${bc}", {}, {"0", 'c', ""}},
    // dates subtract to days; a blank date is 1 January 1900
    {"d1-d2", kWeek, {"7", 'd', ""}},
    {"d1>d2", kWeek, {"1", 'd', ""}},
    {"d1-d2", {{"d1", 'd', "02/01/1900"}, {"d2", 'd', ""}}, {"1", 'd', ""}},
    {"d1>d1", {{"d1", 'd', "someday"}}, {"", 'd', "'someday' is not a valid date"}},
    // functions: names without brackets, case, results that drop out
    {"abs (qty)+1", kQty, {"3", 'n', ""}},
    {"ABS(0-3)", {}, {"3", 'n', ""}},
    {"isempty()", {}, {"T", 'c', ""}},             // empty brackets pass one empty argument
    {"iif(0,2,)+{x}", {}, {"x", 'c', ""}},         // a trailing "," passes one more
    {"abs 1+(0-3)", {}, {"2", 'n', ""}},           // the list opens at the next "("
    {"isempty (1)", {}, {"F", 'c', ""}},
    {"abs(iif(1,0-4,2))", {}, {"4", 'n', ""}},
    {"iif(1,{a},{b})", {}, {"a", 'v', ""}},
    {"iif(1,{a},{b})+iif(0,{c},{d})", {}, {"ad", 's', ""}},
    // the empty result drops out of a plain evaluation but stays an operand
    // of the prepared one
    {"trimspace({})-5", {}, {"5", 'n', ""}, Outcome{"-5", 'n', ""}},
    {"1/iif(1,{x},{y})", {}, {"", 'n', "'x' is not a valid floating point value"}},
    {"abs", {}, {"", 'v', "Invalid expression: the argument list of abs is not closed"}},
    {k21Args, {}, {"", 'v', "Too many arguments in the call of iif: a call takes at most 20"}},
    {"upper({a})", {}, {"A", 'c', ""}},
    // a variable hides a function of the same name
    {"abs+1", {{"abs", 'c', "7"}}, {"8", 'n', ""}, std::nullopt, true},
    // a variable whose value is an operator acts as one when substituted
    // into the text; a prepared expression has fixed its postfix order
    {"1 op 2", {{"op", 'c', "+"}}, {"3", 'n', ""}, Outcome{"", 'n', ""}},
    // eval evaluates its result once more; in a prepared run it ends the run
    {"eval({1+2})", {}, {"3", 'n', ""}},
    {"eval({1+2})*10", {}, {"0", 'v', ""}, Outcome{"3", 'n', ""}},
    {"eval(x)", {{"x", 'c', "eval(x)"}},
     {"", 's', "The expression eval(x) is evaluated again more than 100 times"}},
    // errors
    {"}", {}, {"", 'v', "Invalid expression"}},
    {"foo+1", {}, {"", 'v', "foo is not defined"}, Outcome{"1", 'n', ""}},
    {"1+2)", {}, {"", 'v', "Invalid Expression"}},
    {"+", {}, {"", 'v', "Invalid expression: the operator + has no value to work on"}},
    {"1+(2", {}, {"", 'v', ""}},  // the unclosed bracket leaves two values
    // every operator's result is its text: a number read back from it
    {"(0.1+0.2)=0.3", {}, {"1", 'n', ""}},
    {"10/3*3", {}, {"9.99999999999999", 'n', ""}},
    {"(10/3)+{x}", {}, {"3.33333333333333x", 'c', ""}},
    {"(999999999999999+1)-1", {}, {"999999999999999", 'n', ""}},
    {"999999999999999+1", {}, {"1E15", 'n', ""}},
    {"(123456789012345678+0)-123456789012345678", {}, {"320", 'n', ""}},
    {"0-0.5+0.5", {}, {"0", 'n', ""}},
    {"007+1", {}, {"8", 'n', ""}},
    {"qty*3", {{"qty", 'n', "007"}}, {"21", 'n', ""}},
    {"docno+1", {{"docno", 'c', "007"}}, {"8", 'n', ""}},  // the last typed operand is 1
    {"{No. }+docno", {{"docno", 'c', "007"}}, {"No. 007", 'c', ""}},
    {"(qty*2)+{ pcs}", kQty, {"4 pcs", 'c', ""}},
    {"x+1", {{"x", 'c', "1e3"}}, {"1001", 'n', ""}},
    {"(x+0)+1", {{"x", 'n', "1e3"}}, {"14", 'n', ""}},
    {"1e3+1", {}, {"", 'v', "1e3 is not defined"}, Outcome{"1001", 'n', ""}},
    {"(2*3)+{x}+(1+1)", {}, {"2", 'n', ""}},
    // results that act as a separator or an operator where the calls are
    // reduced; a prepared expression has fixed its order
    {"upper(iif(1,{,},{b}))+{x}", {}, {"x", 'c', ""}, Outcome{",x", 'c', ""}},
    {"abs(iif(1,{-},{b}) 5)", {},
     {"", 'c', "Invalid expression: the operator - has no value to work on"}},
    {"upper(trimspace({ , }))+{x}", {}, {"x", 'c', ""}, Outcome{",x", 'c', ""}},
    {"5 trimspace({ - }) 2", {}, {"3", 'n', ""}, Outcome{"", 'n', ""}},
    {"iif(1,x,2)*3", {{"x", 'c', ""}}, {"0", 'n', ""}},
};

class EvaluateCases : public ::testing::TestWithParam<Case> {
 protected:
  EvaluateCases() : e(nullptr, &ctx) { ctx.IsService = true; }
  void Register(const Case& c) {
    for (const Var& v : c.vars) e.RegisterVar(v.name, v.type, v.value);
  }
  TGeneralFunctions ctx;
  TEVAL e;
};

TEST_P(EvaluateCases, Plain) {
  const Case& c = GetParam();
  Register(c);
  const bool ok = e.Evaluate(c.expr);
  EXPECT_EQ(ok, c.plain.error.empty()) << e.ErrorMsg;
  EXPECT_EQ(e.Value, c.plain.value);
  EXPECT_EQ(e.ExpressionType, c.plain.type);
  if (!ok) {
    EXPECT_EQ(e.ErrorMsg, c.plain.error);
  }
}

TEST_P(EvaluateCases, Prepared) {
  const Case& c = GetParam();
  const Outcome want = c.prepared.value_or(c.plain);
  if (c.early) Register(c);
  const int h = e.Prepare(c.expr);
  std::string error = e.ErrorMsg;
  if (!c.early) Register(c);
  e.ErrorMsg.clear();
  try {
    EXPECT_TRUE(e.EvalPrepared(h));
  } catch (const std::exception& ex) {
    if (error.empty()) error = ex.what();
  }
  if (error.empty()) error = e.ErrorMsg;
  EXPECT_EQ(error, want.error);
  if (want.error.empty()) {
    EXPECT_EQ(e.Value, want.value);
    EXPECT_EQ(e.ExpressionType, want.type);
  }
  EXPECT_EQ(e.CallType, 'n');
}

// The same statement run as a script over and over: the first run before
// the variables exist (the line must be prepared again once they do), then
// runs that each take a new copy of the same text, as a job's rows do.
TEST_P(EvaluateCases, InAScript) {
  const Case& c = GetParam();
  auto run = [&] {
    TStringList script;
    script.Add("r :=" + c.expr);
    e.Value.clear();
    e.ErrorMsg.clear();
    e.EvalExps(&script);
  };
  if (!c.vars.empty()) run();
  Register(c);
  for (int round = 1; round <= 3; ++round) {
    run();
    const bool ok = e.ErrorMsg.empty();
    EXPECT_EQ(ok, c.plain.error.empty()) << "run " << round << ": " << e.ErrorMsg;
    EXPECT_EQ(e.Value, c.plain.value) << "run " << round;
    EXPECT_EQ(e.ExpressionType, c.plain.type) << "run " << round;
    if (!ok) {
      EXPECT_EQ(e.ErrorMsg, c.plain.error) << "run " << round;
    }
  }
  EXPECT_EQ(e.ScriptsPrepared(), 1);
}

INSTANTIATE_TEST_SUITE_P(Table, EvaluateCases, ::testing::ValuesIn(kCases));

}  // namespace
