// The text and number functions, called by name as the evaluator calls them,
// one table a family. The rounding rows pin the historical arithmetic that
// stored amounts were made with: negative numbers cut toward zero, a number
// without decimals counting its whole text as decimals, single-precision
// scale factors. They are not bugs to fix.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "expr/UParse.h"
#include "tests/expr/engine_calls.h"
#include "tests/support/TestSupport.h"

namespace {

struct Call {
  std::string name;
  std::vector<std::string> args;
  std::string expected;
};

void PrintTo(const Call& c, std::ostream* os) {
  *os << c.name << "(";
  for (size_t i = 0; i < c.args.size(); ++i) *os << (i ? ", " : "") << c.args[i];
  *os << ")";
}

class TextFunctionsBase : public qntest::TempStartFolder {
 protected:
  TextFunctionsBase() : e(nullptr, &ctx) {
    ctx.IsService = true;
    ctx.DoDebug->debugcomp = "expr";  // trace lines kept in memory
    ctx.DoDebug->Zyv_logfname = StartPath() + "errors.txt";
  }
  std::string Run(const std::string& name, const std::vector<std::string>& args) {
    return exprtest::CallEngineFunction(e, name, args);
  }
  std::vector<std::string> TraceLines() {
    std::vector<std::string> r;
    for (int i = 0; i < ctx.DoDebug->tracefile.Count(); ++i) r.push_back(ctx.DoDebug->tracefile[i]);
    ctx.DoDebug->tracefile.Clear();
    return r;
  }
  std::string Log() { return ReadFile("errors.txt"); }

  TGeneralFunctions ctx;
  TEVAL e;
};

class TextFunctions : public TextFunctionsBase, public ::testing::WithParamInterface<Call> {};

TEST_P(TextFunctions, GiveTheValue) {
  const Call& c = GetParam();
  EXPECT_EQ(Run(c.name, c.args), c.expected);
  EXPECT_EQ(Log(), "");
}

const Call kText[] = {
    // only A-Z and a-z change case
    {"Upper", {"abc é z1"}, "ABC é Z1"},
    {"LOWER", {"ÀBC-Q"}, "Àbc-q"},
    {"Trim", {"\t ab c \r\n"}, "ab c"},
    {"Trim", {"\x01" "ab\x1f"}, "ab"},
    {"SubStr", {"NULL", "1", "3"}, ""},
    {"SubStr", {"null ", "1", "3"}, "nul"},
    {"SubStr", {"abcdef", "0", "2"}, "ab"},
    {"SubStr", {"abcdef", "-5", "2"}, "ab"},
    {"SubStr", {"abc", "2", "10"}, "bc"},
    {"SubStr", {"abc", "4", "1"}, ""},
    {"SubStr", {"abc", "1", "0"}, ""},
    {"SubStr", {"abc", "1", "-1"}, ""},
    {"SubStr", {"añoé€x", "2", "4"}, "ñoé€"},
    {"Stuff", {"abcd", "XY", "3"}, "abXYcd"},
    {"Stuff", {"abcd", "XY", "4"}, "abcXYd"},
    {"Stuff", {"abcd", "XY", "1"}, "XYabcd"},
    {"Stuff", {"abcd", "XY", "-3"}, "XYabcd"},
    {"Stuff", {"abcd", "XY", "5"}, ""},
    {"Stuff", {"abcd", "", "2"}, ""},
    {"Stuff", {"", "XY", "0"}, "XY"},
    {"Stuff", {"añob", "X", "3"}, "añXob"},
    {"Stuff", {"añ", "X", "3"}, ""},  // two characters, though four bytes
    // characters, not bytes; a character outside the 16-bit range counts 1
    {"GetLength", {""}, "0"},
    {"GetLength", {"abc"}, "3"},
    {"GetLength", {"añ€😀"}, "4"},
    {"extractnum", {"ab-12.5cd7"}, "-12.5"},
    {"extractnum", {"abc"}, ""},
    {"extractnum", {"7"}, "7"},
    {"extractnum", {"№1.2.3-x"}, "1.2.3-"},
    {"findandreplace", {"aaa", "aa", "b"}, "ba"},
    {"findandreplace", {"aaa", "", "b"}, "aaa"},
    {"findandreplace", {"a.b.c", ".", "--"}, "a--b--c"},
    {"findandreplace", {"Abc", "a", "x"}, "Abc"},
    {"findandreplace", {"ab", "b", "bb"}, "abb"},  // replacements are not searched again
    {"findandreplace", {"xyz", "q", "r"}, "xyz"},
};
INSTANTIATE_TEST_SUITE_P(Text, TextFunctions, ::testing::ValuesIn(kText));

const Call kNumbers[] = {
    {"Val", {"(1,234.50)"}, "-1234.5"},
    {"Val", {""}, "0"},
    {"Val", {","}, "0"},
    {"Val", {"1,234"}, "1234"},
    {"Val", {"(5)"}, "-5"},
    {"Val", {"(-5)"}, "5"},
    {"Val", {" -3.10 "}, "-3.1"},
    {"Val", {"0.1"}, "0.1"},
    {"Str", {"2.50"}, "2.5"},
    {"Str", {"1e20"}, "1E20"},
    {"Str", {"0.000001"}, "1E-6"},
    // the remainder has the sign of the dividend
    {"mod", {"-7", "3"}, "-1"},
    {"mod", {"7", "-3"}, "1"},
    {"mod", {"7", "3"}, "1"},
    {"mod", {"0", "5"}, "0"},
    {"mod", {"-2147483648", "-1"}, "0"},
    {"mod", {"-2147483648", "7"}, "-2"},
    {"ZyvCeil", {"-1.5"}, "-1"},
    {"ZyvCeil", {"2"}, "2"},
    {"ZyvCeil", {"1.2"}, "2"},
    {"ZyvCeil", {"-0.5"}, "0"},
    {"ZyvCeil", {"-2147483648.5"}, "-2147483648"},
    {"ZyvFloor", {"-1.5"}, "-2"},
    {"ZyvFloor", {"1.9"}, "1"},
    {"ZyvFloor", {"-3"}, "-3"},
    {"ZyvFloor", {"2147483647.5"}, "2147483647"},
};
INSTANTIATE_TEST_SUITE_P(Numbers, TextFunctions, ::testing::ValuesIn(kNumbers));

const Call kRounding[] = {
    {"Round", {"2.345", "2"}, "2.35"},
    {"Round", {"2.344", "2"}, "2.34"},
    {"Round", {"0.125", "2"}, "0.13"},
    {"Round", {"7.5", "0"}, "8"},
    {"Round", {"0", "3"}, "0"},
    // 1.005 is held as a little less than 1.005
    {"Round", {"1.005", "2"}, "1"},
    // more decimals asked than the number has: unchanged
    {"Round", {"2.5", "2"}, "2.5"},
    // without a decimal point the whole text counts: "2" has one "decimal"
    {"Round", {"2", "2"}, "2"},
    {"Round", {"12", "1"}, "12"},
    // negative numbers are cut toward zero
    {"Round", {"-2.345", "2"}, "-2.34"},
    {"Round", {"-2.349", "2"}, "-2.34"},
    {"Round", {"-7.5", "0"}, "-7"},
    // a negative D rounds to tens, hundreds ...
    {"Round", {"1234.5", "-2"}, "1200"},
    {"Round", {"1250", "-2"}, "1300"},
    {"Round", {"1249", "-2"}, "1200"},
    {"Round", {"-15", "-1"}, "-10"},
    // ten to the 11th and above are not exact in single precision
    {"Round", {"0.12345678901234", "5"}, "0.123459999534763"},
    {"Rnd", {"12.32", "5"}, "12.35"},
    {"Rnd", {"12.31", "5"}, "12.3"},
    {"Rnd", {"1.5", "100"}, "2"},
    {"Rnd", {"1.49", "100"}, "1"},
    {"Rnd", {"12.34", "10"}, "12.3"},
    {"Rnd", {"12.35", "10"}, "12.4"},
    {"Rnd", {"12.30", "5"}, "12.3"},
    {"Rnd", {"12.329", "5"}, "12.35"},  // hundredths cut first: 1232
    {"Rnd", {"-12.32", "5"}, "-12.3"},  // toward zero below a whole step
};
INSTANTIATE_TEST_SUITE_P(Rounding, TextFunctions, ::testing::ValuesIn(kRounding));

// Only the operators' false "0" chooses the third argument.
const Call kChoice[] = {
    {"IIF", {"", "a", "b"}, "a"},
    {"IIF", {"0", "a", "b"}, "b"},
    {"IIF", {"F", "a", "b"}, "a"},
    {"IIF", {"1", "a", "b"}, "a"},
    {"IIF", {"00", "a", "b"}, "a"},
    {"IIF", {" 0", "a", "b"}, "a"},
    {"IIF", {"~e~", "a", "b"}, "a"},
    {"IIF", {"0", "a", "~e~"}, ""},
};
INSTANTIATE_TEST_SUITE_P(Choice, TextFunctions, ::testing::ValuesIn(kChoice));

// Calls that end the evaluation instead of giving a value.
class TextFunctionFailures : public TextFunctionsBase,
                             public ::testing::WithParamInterface<std::string> {};

TEST_P(TextFunctionFailures, EndTheEvaluation) {
  EXPECT_FALSE(e.Evaluate(GetParam()));
  EXPECT_FALSE(e.ErrorMsg.empty());
  EXPECT_EQ(Log(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, TextFunctionFailures,
    ::testing::Values("mod(7,0)", "mod({-2147483648},0)", "rnd(12.32,0)",
                      "zyvceil(3000000000)", "zyvfloor({-3000000000})",
                      "zyvceil({2147483647.5})", "zyvfloor({-2147483648.5})", "zyvceil({NAN})",
                      "round(123,{-40})", "round(2.345,{-2147483648})", "round({1.5E308},{-30})",
                      "round({abc},2)", "round({1,234.5},2)", "substr({abc},{1.5},1)",
                      "stuff({abc},{X},{})", "str({})", "rnd({INF},5)"));

// ---- behaviour beyond the value ---------------------------------------------------

TEST_F(TextFunctionsBase, ValLogsAnUnreadableTextOnceAndGivesZero) {
  EXPECT_EQ(Run("Val", {"abc"}), "0");
  EXPECT_EQ(Log(), "\\uParse\\CallFunction - 'abc' is not a valid floating point value\r\n");
  ASSERT_TRUE(e.Evaluate("val({()})+1"));
  EXPECT_EQ(e.Value, "1");
  EXPECT_EQ(Log(),
            "\\uParse\\CallFunction - 'abc' is not a valid floating point value\r\n"
            "\\uParse\\CallFunction - '' is not a valid floating point value\r\n");
}

TEST_F(TextFunctionsBase, StuffTracesItsArgumentsAndARefusal) {
  EXPECT_EQ(Run("Stuff", {"abcd", "XY", "3"}), "abXYcd");
  EXPECT_EQ(TraceLines(), (std::vector<std::string>{"   Executing Stuff()", "   Parameters :",
                                                    "   Param 1 - abcd", "   Param 2 - XY"}));
  EXPECT_EQ(Run("Stuff", {"abcd", "XY", "9"}), "");
  EXPECT_EQ(TraceLines(),
            (std::vector<std::string>{"   Executing Stuff()", "   Parameters :",
                                      "   Param 1 - abcd", "   Param 2 - XY",
                                      "   Position is out of focus or Param 2 is empty."}));
}

TEST_F(TextFunctionsBase, RegVarRegistersWithTheFirstLetterOfTheType) {
  EXPECT_EQ(Run("RegVar", {"Qty", "number", "1,250.5"}), "");
  EXPECT_EQ(e.GetVarValue("qty"), "1250.5");
  EXPECT_EQ(e.LastVarType, "n");
  EXPECT_EQ(Run("RegVar", {"qty", "n", "7"}), "");
  EXPECT_EQ(e.GetVarValue("qty"), "7");
  EXPECT_EQ(Run("RegVar", {"note", "", "a,b"}), "");
  EXPECT_EQ(e.GetVarValue("note"), "a,b");
  EXPECT_EQ(e.LastVarType, "c");
  ASSERT_TRUE(e.Evaluate("regvar({total},{n},{3})"));
  EXPECT_EQ(e.Value, "");
  ASSERT_TRUE(e.Evaluate("total*2"));
  EXPECT_EQ(e.Value, "6");
}

TEST_F(TextFunctionsBase, PaddingCountsCharacters) {
  struct Pad {
    std::string str;
    int32_t width;
    char padChar;
    std::string left, right;
  };
  const Pad kPads[] = {
      {"ab", 5, '*', "***ab", "ab***"},
      {"ab", 4, '\0', "  ab", "ab  "},
      {"né", 4, '.', "..né", "né.."},
      {"abc", 3, '*', "abc", "abc"},
      {"abcd", 2, '*', "abcd", "abcd"},
      {"", 0, '*', "", ""},
      {"x", -5, '*', "x", "x"},
  };
  for (const Pad& p : kPads) {
    EXPECT_EQ(e.Lpad(p.str, p.width, p.padChar), p.left) << p.str << " " << p.width;
    EXPECT_EQ(e.Rpad(p.str, p.width, p.padChar), p.right) << p.str << " " << p.width;
  }
}

}  // namespace
