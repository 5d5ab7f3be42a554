// The registry of the engine's own functions and the dispatcher: names and
// type letters in the order stored expressions see them, look-up without
// regard to case, the first registration winning over a subclass's, the
// empty-operand marker, and the functions that only reach the owner's events.

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "expr/UParse.h"
#include "tests/expr/engine_calls.h"

namespace {

// Compares the engine's own list of functions with a written-out table and then calls functions
// through the dispatcher, without any store behind the engine. Position in the table matters as
// well as content, because the tests compare list entries by index and by pointer. Most calls go
// through the fixture's Call, which hands name and arguments to the engine directly. Others go
// through Evaluate, so that parsing and the resulting type are covered too. The tests of owner
// events assign handlers that record what reaches them.
struct Registered {
  const char* name;
  char type;
};

// Written out from the system's function table, not read from the code.
const Registered kRegistry[] = {
    {"power", 'n'},          {"abs", 'n'},           {"isempty", 'c'},
    {"isemptyvalue", 'c'},   {"upper", 'c'},         {"lower", 'c'},
    {"dtoc", 'c'},           {"cmonthyear", 'c'},    {"ctod", 'd'},
    {"makedate", 'd'},       {"rnd", 'n'},           {"stuff", 'n'},
    {"round", 'n'},          {"iif", 'v'},           {"amtword", 'c'},
    {"curramtword", 'c'},    {"val", 'n'},           {"str", 'c'},
    {"substr", 'c'},         {"addtodate", 'd'},     {"date", 'd'},
    {"time", 's'},           {"dayofdate", 'n'},     {"monthofdate", 'n'},
    {"yearofdate", 'n'},     {"mandy", 'c'},         {"dayselapsed", 'n'},
    {"timeelapsed", 'n'},    {"getlength", 'n'},     {"addtotime", 'c'},
    {"formatdatetime", 'c'}, {"addtomonth", 'd'},    {"lastdayofmonth", 'd'},
    {"validencodedate", 'd'}, {"eval", 's'},         {"trim", 's'},
    {"regvar", 's'},         {"isvarempty", 's'},    {"sqlget", 's'},
    {"findrecord", 's'},     {"firesql", 's'},       {"getdelimitedstr", 's'},
    {"extractnum", 's'},     {"trimspace", 's'},     {"findandreplace", 's'},
    {"domrp", 's'},          {"mod", 'n'},           {"verifytree", 's'},
    {"buildtreelink", 's'},  {"convertmd5", 's'},    {"bulkexecute", 's'},
    {"constructtable", 's'}, {"posttotable", 's'},   {"savesqlresult", 's'},
    {"setdeps", 's'},        {"dostoredproc", 's'},  {"sqlpost", 's'},
    {"nowstring", 's'},      {"exportsql", 's'},     {"postfromiview", 's'},
    {"downloadattachment", 's'}, {"zyvceil", 'n'},   {"zyvfloor", 'n'},
    {"days360", 'n'},        {"networkdays", 'n'},   {"sqlregvar", 'n'},
    {"encryptstr", 's'},     {"decryptstr", 's'},
};

// A subclass that registers names of the engine again, after the engine's
// own, with other letters, as an application engine might.
class TRegisteringEVAL : public TEVAL {
 public:
  // The base constructor has already registered the engine's functions when this body runs, so the
  // two names land behind them at the end of the list.
  explicit TRegisteringEVAL(TGeneralFunctions* ctx) : TEVAL(nullptr, ctx) {
    RegisterFnc("IsEmpty", 'n');
    RegisterFnc("CONVERTMD5", 'd');
  }
};

class FunctionTable : public ::testing::Test {
 protected:
  // The engine keeps working with ctx, so ctx must stay declared before e: members are built in
  // that order and destroyed in reverse.
  FunctionTable() : e(nullptr, &ctx) {}
  std::string Call(const std::string& fn, const std::vector<std::string>& args) {
    return exprtest::CallEngineFunction(e, fn, args);
  }
  TGeneralFunctions ctx;
  TEVAL e;
};

TEST_F(FunctionTable, TheEngineRegistersItsFunctionsInOrderWithTheirLetters) {
  // This has to be an ASSERT: with a shorter list the loop below would index past its end.
  ASSERT_EQ(e.ValidFncList.size(), std::size(kRegistry));
  for (size_t i = 0; i < std::size(kRegistry); ++i) {
    EXPECT_EQ(e.ValidFncList[i]->Fname, kRegistry[i].name) << "entry " << i;
    EXPECT_EQ(e.ValidFncList[i]->FType, kRegistry[i].type) << kRegistry[i].name;
    // Comparing the pointer and not just the name also rules out duplicates: if two entries shared
    // a name, the look-up could return only one of them and the other would fail here.
    EXPECT_EQ(e.FindFunction(kRegistry[i].name), e.ValidFncList[i].get()) << kRegistry[i].name;
  }
}

TEST_F(FunctionTable, NamesAreFoundWhateverTheirCase) {
  // Entry 14, counted from zero, is amtword in the table above; inserting a function before it
  // shifts this index.
  for (const char* name : {"AmtWord", "AMTWORD", "amtword", "aMtWoRd"})
    EXPECT_EQ(e.FindFunction(name), e.ValidFncList[14].get()) << name;
  // The whole name has to match; a known name with one more letter is not found.
  EXPECT_EQ(e.FindFunction("amtwords"), nullptr);
  EXPECT_EQ(Call("ISEMPTY", {" "}), "T");
  // The expected text is the standard MD5 digest of "abc", in lower-case hex.
  EXPECT_EQ(Call("ConvertMd5", {"abc"}), "900150983cd24fb0d6963f7d28e17f72");
  // Braces enclose literal text, so the argument here is a single blank, which counts as empty.
  for (const char* expr : {"IsEmpty({ })", "ISEMPTY({ })", "isempty({ })"}) {
    ASSERT_TRUE(e.Evaluate(expr)) << expr << ": " << e.ErrorMsg;
    EXPECT_EQ(e.Value, "T") << expr;
    EXPECT_EQ(e.ExpressionType, 'c') << expr;
  }
}

TEST(FunctionTableSubclass, AnEarlierRegistrationWinsTheLookUp) {
  TGeneralFunctions ctx;
  TRegisteringEVAL e(&ctx);
  // Registering a name again adds an entry and neither replaces nor rejects anything, hence two
  // more than the engine's own.
  ASSERT_EQ(e.ValidFncList.size(), std::size(kRegistry) + 2);
  EXPECT_EQ(e.FindFunction("isempty"), e.ValidFncList[2].get());
  // The letter is still the engine's 'c', not the 'n' of the later registration; the evaluation
  // below shows that the result type follows it as well.
  EXPECT_EQ(e.FindFunction("IsEmpty")->FType, 'c');
  EXPECT_EQ(e.FindFunction("convertmd5")->FType, 's');
  ASSERT_TRUE(e.Evaluate("isempty({x})"));
  EXPECT_EQ(e.Value, "F");
  EXPECT_EQ(e.ExpressionType, 'c');
}

// An unknown name raises nothing and yields an empty result, even when it differs from a known one
// by a single character, as amtword2 does.
TEST_F(FunctionTable, ANameNoEngineHandlesGivesTheEmptyText) {
  for (const char* name : {"nosuchfunction", "", "Expr_orders", "amtword2"})
    EXPECT_EQ(Call(name, {"1", "2"}), "") << name;
}

TEST_F(FunctionTable, TheEmptyOperandMarkerIsAnEmptyArgument) {
  EXPECT_EQ(Call("IsEmpty", {"~e~"}), "T");
  EXPECT_EQ(Call("IsEmpty", {"~e~x"}), "F");  // only the marker on its own
  // The marker becomes an empty condition, and empty is not "0", so the second argument is chosen.
  EXPECT_EQ(Call("IIF", {"~e~", "yes", "no"}), "yes");
  // Here the marker stands in the chosen place, so the result is empty text and not the marker
  // itself.
  EXPECT_EQ(Call("IIF", {"0", "~e~", "~e~"}), "");
}

// The condition is compared as text, not as a number: "0.0" and " 0" are zero in value, yet both
// give "yes".
TEST_F(FunctionTable, IifTakesTheThirdArgumentOnlyForExactlyZero) {
  const struct {
    std::string condition, expected;
  } cases[] = {
      {"", "yes"}, {"0", "no"}, {"F", "yes"}, {"1", "yes"}, {" 0", "yes"}, {"0.0", "yes"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Call("IIF", {c.condition, "yes", "no"}), c.expected) << c.condition;
}

// The value, or what the call raised.
std::string ValueOrError(const std::function<std::string()>& call) {
  // An exception becomes part of the returned text, so a call that throws fails its comparison
  // with the message shown, and the remaining argument sets still run.
  try {
    return call();
  } catch (const std::exception& x) {
    return std::string("raised: ") + x.what();
  }
}

TEST_F(FunctionTable, FunctionsThatAlwaysGiveTheEmptyText) {
  // The sets vary the count and the form of the arguments: a time with a number, an empty text,
  // and four arguments with a negative fraction among them.
  const std::vector<std::vector<std::string>> argumentSets = {
      {"10:30", "2"}, {"", "0"}, {"abc", "-1.5", "1", "2"}};
  for (const char* fn : {"buildtreelink", "AddToTime"})
    for (const auto& args : argumentSets)
      EXPECT_EQ(ValueOrError([&] { return Call(fn, args); }), "")
          << fn << " with " << args.size() << " arguments";
  // Only buildtreelink is also called with no arguments at all.
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"x", "y"}, {"a", "b", "c"}})
    EXPECT_EQ(Call("buildtreelink", args), "");
}

TEST_F(FunctionTable, NowStringGivesANewTextEachCall) {
  // The calls follow each other directly, so a text made from whole seconds alone would usually
  // repeat and fail the last check.
  const std::string a = Call("nowstring", {});
  const std::string b = Call("NowString", {});
  EXPECT_NE(a, "");
  EXPECT_NE(a, b);
}

TEST_F(FunctionTable, OwnerEventsGetTheArgumentsInOrder) {
  const struct {
    std::string fn;
    int argCount;
    bool hasResult;
  } cases[] = {
      {"sqlpost", 5, true},
      {"postfromiview", 4, true},
      {"downloadattachment", 4, false},
  };
  // Six arguments are more than any of these events takes, so the surplus must be dropped: sqlpost
  // passes on a1 to a5, the other two a1 to a4.
  const std::vector<std::string> args = {"a1", "a2", "a3", "a4", "a5", "a6"};
  for (const auto& c : cases) {
    // Each case gets its own engine, so the unassigned check cannot meet handlers set for the case
    // before.
    TGeneralFunctions ctx2;
    TEVAL fresh(nullptr, &ctx2);
    auto call = [&](TEVAL& en) {
      TParamArray p;
      // Parameters are numbered from 1, so args[0] goes into slot 1.
      for (size_t i = 0; i < args.size(); ++i) p[static_cast<int>(i) + 1] = args[i];
      std::string result;
      en.CallFunction(c.fn, p, 6, result);
      return result;
    };
    // With no handler assigned the call must neither throw nor leave anything in the result.
    EXPECT_EQ(call(fresh), "") << c.fn << " unassigned";

    // All three handlers write to this one list; it is declared inside the loop, so it starts
    // empty for each case.
    std::vector<std::string> seen;
    fresh.OnSQLPost = [&](const std::string& a, const std::string& b, const std::string& x,
                          const std::string& d, const std::string& f) {
      seen = {a, b, x, d, f};
      return std::string("posted");
    };
    fresh.OnPostFromIview = [&](const std::string& a, const std::string& b, const std::string& x,
                                const std::string& d) {
      seen = {a, b, x, d};
      return std::string("posted");
    };
    // This event returns nothing, so the result stays empty. That is also what tells it from
    // postfromiview, which passes on the same four arguments but answers "posted".
    fresh.OnDownLoadAttachment = [&](const std::string& a, const std::string& b,
                                     const std::string& x, const std::string& d) {
      seen = {a, b, x, d};
    };
    EXPECT_EQ(call(fresh), c.hasResult ? "posted" : "") << c.fn;
    EXPECT_EQ(seen, std::vector<std::string>(args.begin(), args.begin() + c.argCount)) << c.fn;
  }
}

// The same route, but starting from expression text: the parser strips the braces and keeps the
// argument order, and the handler's answer becomes the value of the expression.
TEST_F(FunctionTable, OwnerEventsFireFromExpressions) {
  std::vector<std::string> seen;
  e.OnSQLPost = [&](const std::string& a, const std::string& b, const std::string& x,
                    const std::string& d, const std::string& f) {
    seen = {a, b, x, d, f};
    return std::string("done");
  };
  ASSERT_TRUE(e.Evaluate("SQLPost({select 1},{orders},{grp},{id},{q1})")) << e.ErrorMsg;
  EXPECT_EQ(e.Value, "done");
  EXPECT_EQ(seen, (std::vector<std::string>{"select 1", "orders", "grp", "id", "q1"}));
}

}  // namespace
