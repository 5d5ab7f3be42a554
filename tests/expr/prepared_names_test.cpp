// The names a prepared expression refers to, read from its parsed form:
// nothing of the expression runs, and every branch counts.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "expr/UParse.h"

namespace {

// Prepares expressions and asks for the names they refer to, while counting every function call
// and SQL event so that any execution would show. Variables count wherever they stand in the
// expression. Literal texts count only in the argument positions that FieldSlots reports for a
// function, and the caller passes that table in.
class TCountingEVAL : public TEVAL {
 public:
  explicit TCountingEVAL(TGeneralFunctions* ctx) : TEVAL(nullptr, ctx) {
    RegisterFnc("fieldtotal", 'n');
    RegisterFnc("fieldsum", 'n');
    OnFireSQL = [this](const std::string&, const std::string&) { ++calls; };
  }
  void CallFunction(const std::string& fname, const TParamArray& FParam, int32_t FParamCount,
                    std::string& Result) override {
    ++calls;
    TEVAL::CallFunction(fname, FParam, FParamCount, Result);
  }
  int calls = 0;
};

// Positions count from 1; the second argument of fieldsum is left out, so {k} never appears among
// the names.
std::vector<int> FieldSlots(const std::string& fname) {
  if (fname == "fieldtotal") return {1};
  if (fname == "fieldsum") return {1, 3};
  return {};
}

TEST(PreparedNames, VariablesAndFieldTextsComeFromTheParsedFormAlone) {
  TGeneralFunctions ctx;
  TCountingEVAL e(&ctx);
  // Qty is registered with a capital but expected back as "qty".
  for (const char* v : {"Qty", "rate", "a", "b", "amount", "netamount"}) e.RegisterVar(v, 'n', "1");
  // A field text needs no variable behind it: {cost} counts although none is registered. A
  // computed text such as {x}+{y} names nothing, even in a field position.
  struct TCase {
    const char* expr;
    std::vector<std::string> names;
  } cases[] = {
      {"qty * rate", {"qty", "rate"}},
      {"qty + qty * later", {"qty"}},  // a name no variable yet names nothing
      {"iif(a > 1, b, {x})", {"a", "b"}},
      {"firesql({q}, {delete from t where x = }+rate)", {"rate"}},
      {"fieldtotal({Amount}) + fieldsum({netamount}, {k}, {cost})", {"amount", "netamount", "cost"}},
      {"fieldtotal(a) + fieldsum({x}+{y}, {k}, {z})", {"a", "z"}},
      {"netamount - amount", {"netamount", "amount"}},
      {"{qty} + 3", {}},
  };
  for (const auto& c : cases) {
    e.Varsused.Clear();
    const int32_t h = e.Prepare(c.expr);
    std::vector<std::string> got = e.PreparedNames(h, FieldSlots);
    // Order is not part of the check, but repeats are: qty used twice must come back once.
    std::sort(got.begin(), got.end());
    std::vector<std::string> want = c.names;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << c.expr;
  }
  EXPECT_EQ(e.calls, 0);
  // Without a table of field functions only the variables count.
  EXPECT_EQ(e.PreparedNames(e.Prepare("fieldtotal({amount}) * b"), nullptr), std::vector<std::string>{"b"});
}

}  // namespace
