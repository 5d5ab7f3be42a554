// A writer may hold back its writes of some variables (the iview's totals,
// set on every row) until something reads them. Every way of reading a
// variable must see the held value, and a prepared expression that reads
// neither a held variable nor calls a function runs without the writes.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "expr/UParse.h"
#include "platform/rtl/Classes.h"

namespace {

// Holds "tot" at "held" until flushed; counts the flushes.
class THeldTot : public TEVAL::TPendingWrites {
 public:
  int32_t pos = -1;
  std::string value;
  int flushes = 0;
  bool Holds(int32_t posn) const override { return posn == pos; }
  void Flush(TEVAL& e) override {
    ++flushes;
    e.SetVarValue(pos, 'n', value);
  }
};

class PendingWrites : public ::testing::Test {
 protected:
  PendingWrites() : e(nullptr, &ctx) {
    ctx.IsService = true;
    w.pos = e.RegisterVar("tot", 'n', "1");
    qty = e.RegisterVar("qty", 'n', "3");
    name = e.RegisterVar("name", 'c', "x");
  }
  // Holds 7 for tot, as a row's total would.
  void Hold() {
    w.value = "7";
    e.PendingWrites = &w;
  }
  TGeneralFunctions ctx;
  TEVAL e;
  THeldTot w;
  int32_t qty = -1, name = -1;
};

TEST_F(PendingWrites, EveryReaderSeesTheHeldValue) {
  struct TCase {
    const char* what;
    std::function<std::string(TEVAL&)> read;
  };
  const std::vector<TCase> cases = {
      {"GetVarValue", [](TEVAL& e) { return e.GetVarValue("tot"); }},
      {"IsVarEmpty", [](TEVAL& e) {
         const std::string empty = e.IsVarEmpty("tot");
         return empty + e.ValueList[e.IndexOfVar("tot")];
       }},
      {"Evaluate", [](TEVAL& e) { return e.Evaluate("tot+0") ? e.Value : "failed"; }},
      {"Evaluate of a function", [](TEVAL& e) { return e.Evaluate("abs(tot)") ? e.Value : "failed"; }},
      {"prepared, reading it", [](TEVAL& e) {
         const int h = e.Prepare("tot*1");
         return e.EvalPrepared(h) ? e.Value : "failed";
       }},
      {"prepared, calling a function", [](TEVAL& e) {
         const int h = e.Prepare("abs(qty)");
         e.EvalPrepared(h);
         return e.ValueList[e.IndexOfVar("tot")];
       }},
      {"a script", [](TEVAL& e) {
         TStringList lines;
         lines.Add("seen := tot");
         e.EvalExps(&lines);
         return e.GetVarValue("seen");
       }},
      {"RegisterVar of another", [](TEVAL& e) {
         e.RegisterVar("other", 'c', "y");
         return e.ValueList[e.IndexOfVar("tot")];
       }},
      {"Assign", [](TEVAL& e) {
         TEVAL copy(nullptr, &e.gf());
         copy.Assign(&e);
         return copy.GetVarValue("tot");
       }}};
  for (const auto& c : cases) {
    Hold();
    const int before = w.flushes;
    EXPECT_EQ(c.read(e), c.what == std::string("IsVarEmpty") ? "F7" : "7") << c.what;
    EXPECT_EQ(w.flushes, before + 1) << c.what;
    EXPECT_EQ(e.PendingWrites, nullptr) << c.what;
  }
}

TEST_F(PendingWrites, WritesOfOtherVariablesAndPureExpressionsLeaveThemHeld) {
  const int pure = e.Prepare("qty*2");
  Hold();
  e.SetVarValue(qty, 'n', "4");
  e.SetVarValue(name, 'c', "z");
  ASSERT_TRUE(e.EvalPrepared(pure));
  EXPECT_EQ(e.Value, "8");
  EXPECT_EQ(w.flushes, 0);
  EXPECT_EQ(e.PendingWrites, &w);
  EXPECT_EQ(e.ValueList[w.pos], "1");
  // A write of the held variable itself comes after the held one.
  e.SetVarValue(w.pos, 'n', "9");
  EXPECT_EQ(w.flushes, 1);
  EXPECT_EQ(e.GetVarValue("tot"), "9");
}

}  // namespace
