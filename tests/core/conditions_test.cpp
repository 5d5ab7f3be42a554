// Conditions in words turned into expression-language text. Every blank of
// the results is part of what stored definitions hold, so the expected texts
// are compared whole.

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "core/uGeneralFunctions.h"
#include "platform/rtl/Exceptions.h"

namespace {

// One table row: the five arguments in call order, then the whole text expected back.
// ConvertToExpr and GetCondStr take the same arguments, so both tests share it.
struct CondCase {
  const char* fldname;
  // Decides how a plain value is written in a comparison: "c" gives {x}, "n" gives x bare, and "d"
  // gives ctod({x}).
  const char* dtype;
  // Matched without regard to case but not trimmed, so a blank before or after it makes the
  // operator unknown. ConvertToExpr also takes underscores for the blanks; GetCondStr does not.
  const char* op;
  // A leading ":" marks a name: in comparisons the colon is dropped and the rest stands bare, so
  // ":other" becomes other even for type "c".
  const char* fldvalue;
  // The upper bound of between; the other operators in these tables leave it empty.
  const char* fldvalue1;
  const char* expected;
};

// Lets a failed check name its row through "<< c". The expected text is left out because EXPECT_EQ
// prints it anyway.
std::ostream& operator<<(std::ostream& os, const CondCase& c) {
  return os << c.fldname << "|" << c.dtype << "|" << c.op << "|" << c.fldvalue << "|"
            << c.fldvalue1;
}

// "Or equal" operators become two comparisons joined by "|", and between joins two such pairs with
// "&". A single comparison has a blank before the comma of iif, while a pair closes with a
// parenthesis and has none. isempty is not wrapped in iif at all, and an unknown operator gives an
// empty string.
TEST(ConditionsTest, ConvertToExprBuildsAnIif) {
  const CondCase cases[] = {
      {"amount", "n", "Less Than or Equal To", "100", "",
       "iif ((amount < 100) | (amount = 100), {T} , {F})"},
      {"qty", "n", "less_than", "5", "", "iif (qty < 5 , {T} , {F})"},
      {"docdate", "d", "between", "01/04/2024", ":todate",
       "iif (((docdate > ctod({01/04/2024})) | (docdate = ctod({01/04/2024}))) & ((docdate < "
       "todate) | (docdate = todate)), {T} , {F})"},
      {"name", "c", "containing", "ab", "", "iif ({ab} $ name , {T} , {F})"},
      {"d1", "d", "greater_than_or_equal_to", "01/01/2024", "",
       "iif ((d1 > ctod({01/01/2024})) | (d1 = ctod({01/01/2024})), {T} , {F})"},
      {"s", "c", "not equal to", "x", "", "iif (s # {x} , {T} , {F})"},
      {"s", "c", "Not_Equal_To", ":other", "", "iif (s # other , {T} , {F})"},
      {"s", "c", "equal_to", "x", "", "iif (s = {x} , {T} , {F})"},
      {"n1", "n", "GREATER THAN", "0", "", "iif (n1 > 0 , {T} , {F})"},
      {"q", "n", "less_than_or_equal_to", ":m", "", "iif ((q < m) | (q = m), {T} , {F})"},
      {"qty", "n", "isempty", "ignored", "", "isemptyvalue (qty , {n})"},
      // The bounds of between take no braces; the lower is always ">".
      {"qty", "n", "between", ":lo", "20",
       "iif (((qty > lo) | (qty = lo)) & ((qty < 20) | (qty = 20)), {T} , {F})"},
      {"c1", "c", "between", "a", "b",
       "iif (((c1 > a) | (c1 = a)) & ((c1 < b) | (c1 = b)), {T} , {F})"},
      // Type letters are case-sensitive: "N" and "D" are characters.
      {"x", "N", "equal to", "5", "", "iif (x = {5} , {T} , {F})"},
      {"x", "D", "less than", "01/01/2024", "", "iif (x < {01/01/2024} , {T} , {F})"},
      // Empty values: braces for characters, nothing for numbers; ":" alone
      // is an empty name.
      {"x", "c", "equal to", "", "", "iif (x = {} , {T} , {F})"},
      {"x", "n", "equal to", "", "", "iif (x =  , {T} , {F})"},
      {"x", "c", "equal to", ":", "", "iif (x =  , {T} , {F})"},
      // containing ignores the type and the ":" rule.
      {"x", "d", "containing", ":v", "", "iif ({:v} $ x , {T} , {F})"},
      {"x", "n", " equal to", "1", "", ""},
      {"x", "n", "equal to ", "1", "", ""},
      {"x", "n", "equals", "1", "", ""},
  };
  // One object builds all the rows, so text left over from an earlier row would show up in a later
  // one.
  TGeneralFunctions gf;
  for (const CondCase& c : cases)
    EXPECT_EQ(gf.ConvertToExpr(c.fldname, c.dtype, c.op, c.fldvalue, c.fldvalue1), c.expected)
        << c;
}

// The same conditions without the iif: a comparison gets one outer pair of parentheses and no
// blank before the closing one. "Less than or equal to" 5 thus gives ((qty < 5) | (qty = 5)),
// while isemptyvalue stands without outer parentheses.
TEST(ConditionsTest, GetCondStrBuildsTheConditionOnly) {
  const CondCase cases[] = {
      {"status", "c", "equal to", "open", "", "(status = {open})"},
      {"qty", "n", "not equal to", ":minqty", "", "(qty # minqty)"},
      {"qty", "n", "less than or equal to", "5", "", "((qty < 5) | (qty = 5))"},
      {"qty", "n", "isempty", "", "", "isemptyvalue (qty , {n})"},
      {"d1", "d", "Greater Than or Equal To", "01/01/2024", "",
       "((d1 > ctod({01/01/2024})) | (d1 = ctod({01/01/2024})))"},
      {"qty", "n", "less than", "5", "", "(qty < 5)"},
      {"qty", "n", "greater than", "5", "", "(qty > 5)"},
      {"docdate", "d", "between", "01/04/2024", ":todate",
       "(((docdate > ctod({01/04/2024})) | (docdate = ctod({01/04/2024}))) & ((docdate < todate) "
       "| (docdate = todate)))"},
      {"name", "c", "containing", ":ab", "", "({:ab} $ name)"},
      // Only the worded operators.
      {"qty", "n", "less_than", "5", "", ""},
      {"qty", "n", "LESS THAN", "5", "", "(qty < 5)"},
  };
  TGeneralFunctions gf;
  for (const CondCase& c : cases)
    EXPECT_EQ(gf.GetCondStr(c.fldname, c.dtype, c.op, c.fldvalue, c.fldvalue1), c.expected) << c;
}

// Takes one phrase and splits it into name, operator and value. The name keeps the blank before
// the operator, which is why two blanks stand before "<". The phrase carries no type, so a value
// gets braces unless it starts with ":", even a number such as {100}. Operator words must match in
// case: "less than" gives an empty string.
TEST(ConditionsTest, ConvertToExprSetKeepsTheNamesTrailingBlank) {
  // Most results start with the name and "-", but Contains starts with "-" alone. In the last row
  // the text left of the first dot, "t", is taken as the name, and "x . a" as the value.
  const std::pair<const char*, const char*> cases[] = {
      {"amount Less Than 100", "amount -iif (amount  < {100} , {T} , {F})"},
      {"amount Less Than or Equal to :limit",
       "amount -iif ((amount  < limit) | (amount  = limit), {T} , {F})"},
      {"amount Greater Than or Equal to 5",
       "amount -iif ((amount  > {5}) | (amount  = {5}), {T} , {F})"},
      {"s Not Equal to x", "s -iif (s  # {x} , {T} , {F})"},
      {"s Equal to  x ", "s -iif (s  = {x} , {T} , {F})"},
      {"n Greater Than :m", "n -iif (n  > m , {T} , {F})"},
      {"city Contains :town", "-iif ({:town} $ city  , {T} , {F})"},
      {"x Is Empty", "x -isemptyvalue (x  , {})"},
      {"x less than 5", ""},
      {"nothing here", ""},
      // A "." already in the name is where the split falls.
      {"t.x Contains a", "-iif ({x . a} $ t , {T} , {F})"},
  };
  TGeneralFunctions gf;
  for (const auto& [in, out] : cases) EXPECT_EQ(gf.ConvertToExprSet(in), out) << in;
}

// The value is cut at the comma and the second part is not trimmed, hence { 20}. Where the value
// starts with ":", both bounds stand without braces. With no comma both bounds come out empty. The
// two "|" pairs stand side by side, where ConvertToExpr puts each in parentheses of its own.
TEST(ConditionsTest, ConvertToExprSetBetweenIsNotGrouped) {
  const std::pair<const char*, const char*> cases[] = {
      {"qty Between 10, 20",
       "qty -iif ((qty  > {10}) | (qty  = {10}) & (qty  < { 20}) | (qty  = { 20}), {T} , {F})"},
      {"qty Between :a,:b", "qty -iif ((qty  > a) | (qty  = a) & (qty  < b) | (qty  = b), {T} , {F})"},
      // A blank after the comma keeps the second ":".
      {"qty Between :a, :b",
       "qty -iif ((qty  > a) | (qty  = a) & (qty  <  :b) | (qty  =  :b), {T} , {F})"},
      {"qty Between 10", "qty -iif ((qty  > {}) | (qty  = {}) & (qty  < {}) | (qty  = {}), {T} , {F})"},
      {"qty Between :a", "qty -iif ((qty  > ) | (qty  = ) & (qty  < ) | (qty  = ), {T} , {F})"},
  };
  TGeneralFunctions gf;
  for (const auto& [in, out] : cases) EXPECT_EQ(gf.ConvertToExprSet(in), out) << in;
}

// A literal ends where its braces close by depth: a value that balances them
// stays one literal; one that does not would end it early and make its rest
// expression text, so it is refused before any text is built.
TEST(ConditionsTest, LiteralValuesMustBalanceTheirBraces) {
  struct BraceCase {
    const char* what;
    // Holds the whole call, so one table can drive three functions with different arguments.
    std::function<std::string(TGeneralFunctions&)> build;
    const char* expected;  // nullptr: refused
    // For between this is the single bound at fault: "2}", not "1,2}".
    const char* value;     // the value the refusal names
  };
  // Equal counts of braces are not enough; the depth must never fall below zero and must end at
  // zero. "a{b}c" goes 0, 1, 0 and passes. "}{" drops to -1 at its first character, and "a{" ends
  // at 1, so both are refused.
  const BraceCase cases[] = {
      {"balanced character value", [](auto& g) { return g.GetCondStr("s", "c", "equal to", "a{b}c", ""); },
       "(s = {a{b}c})", ""},
      {"nested balanced value", [](auto& g) { return g.ConvertToExpr("s", "c", "equal_to", "{{x}}", ""); },
       "iif (s = {{{x}}} , {T} , {F})", ""},
      {"closing brace", [](auto& g) { return g.GetCondStr("s", "c", "equal to", "a}b", ""); }, nullptr, "a}b"},
      {"escape attempt", [](auto& g) { return g.ConvertToExpr("s", "c", "equal to", "x} | {T", ""); },
       nullptr, "x} | {T"},
      {"opening brace", [](auto& g) { return g.GetCondStr("s", "c", "less than", "a{", ""); }, nullptr, "a{"},
      {"closes before it opens", [](auto& g) { return g.GetCondStr("s", "c", "equal to", "}{", ""); },
       nullptr, "}{"},
      {"date value", [](auto& g) { return g.ConvertToExpr("d", "d", "greater than", "1}/2", ""); }, nullptr,
       "1}/2"},
      {"date bound of between", [](auto& g) { return g.GetCondStr("d", "d", "between", "01/01/2024", "x}"); },
       nullptr, "x}"},
      {"containing", [](auto& g) { return g.ConvertToExpr("s", "n", "containing", "}", ""); }, nullptr, "}"},
      {"type letter of isempty", [](auto& g) { return g.GetCondStr("s", "}", "isempty", "", ""); }, nullptr,
       "}"},
      {"phrase value", [](auto& g) { return g.ConvertToExprSet("s Equal to a}b"); }, nullptr, "a}b"},
      {"phrase contains", [](auto& g) { return g.ConvertToExprSet("s Contains {a"); }, nullptr, "{a"},
      {"phrase between", [](auto& g) { return g.ConvertToExprSet("s Between 1,2}"); }, nullptr, "2}"},
      // A named value stands bare, no literal; values an operator does not
      // write are not looked at.
      {"named value", [](auto& g) { return g.GetCondStr("s", "c", "equal to", ":a}", ""); }, "(s = a})", ""},
      {"unused value", [](auto& g) { return g.GetCondStr("s", "c", "isempty", "}", ""); },
       "isemptyvalue (s , {c})", ""},
      {"unknown operator", [](auto& g) { return g.ConvertToExpr("s", "c", "equals", "}", ""); }, "", ""},
  };
  TGeneralFunctions gf;
  for (const auto& c : cases) {
    // A null pointer marks refusal because an empty string is a real result, the one for an
    // unknown operator.
    if (c.expected != nullptr) {
      EXPECT_EQ(c.build(gf), c.expected) << c.what;
      continue;
    }
    try {
      // Kept in a variable so that the failure message can show what was built from a value that
      // should have been refused.
      const std::string got = c.build(gf);
      ADD_FAILURE() << c.what << " accepted: " << got;
    } catch (const Exception& e) {
      // The whole message is compared, so the refusal must also quote the right value. The first
      // piece is made a std::string because two C strings cannot be joined with "+".
      EXPECT_EQ(e.Message(), std::string("Unbalanced braces in value \"") + c.value + "\"") << c.what;
    }
  }
}

}  // namespace
