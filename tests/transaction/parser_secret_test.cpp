// A password field's value never reaches the trace through the parser: not
// as the variable read, nor as a result it went into, plain or prepared.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "core/uGeneralFunctions.h"
#include "tests/transaction/structdef_support.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStoreData.h"

namespace {

class ParserSecret : public sdtest::LightRun {
 protected:
  // The a50 property is what sets pin apart from login; login serves as the counterpart whose
  // value must stay readable.
  ParserSecret()
      : sd(Load("<root><header><a1>acct</a1></header><dc1 cat=\"dc\"><a3>1</a3><a5>acct</a5><a6>False</a6></dc1>" +
                sdtest::Field("login") + sdtest::Field("pin", "<a50>*</a50>") + "</root>")) {
    store = std::make_unique<TStoreData>(sd.get(), "acct");
    e = std::make_unique<TGelmarEVAL>(prov.get());
    e->SetStoreData(store.get());
    // Registering the variables directly lets the expressions find them without values in the
    // store.
    e->RegisterVar("login", 'c', "ann");
    e->RegisterVar("pin", 'c', "4711");
  }
  // A part of a line is enough, so the secret would also be found inside a longer text.
  bool Shows(const std::string& text) const {
    return std::any_of(trace.begin(), trace.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }

  std::unique_ptr<TStructDef> sd;
  std::unique_ptr<TStoreData> store;
  std::unique_ptr<TGelmarEVAL> e;
};

TEST_F(ParserSecret, APasswordFieldShowsAsStarsInEveryTraceLine) {
  struct Case {
    const char* expr;
    const char* line;  // a line the trace must hold
  } cases[] = {{"pin", "   pin = ****"}, {"trim(pin)", "   Result of trim = ****"}, {"login", "   Result = ann"}};
  for (const auto& c : cases) {
    // Emptied so that each expression answers for its own lines only.
    trace.clear();
    ASSERT_TRUE(e->Evaluate(c.expr)) << e->ErrorMsg;
    EXPECT_TRUE(Shows(c.line)) << c.expr;
    EXPECT_FALSE(Shows("4711")) << c.expr;
  }
  EXPECT_EQ(e->Value, "ann");

  trace.clear();
  // The prepared path is checked separately, as it need not write its trace the way Evaluate does.
  const int32_t h = e->Prepare("trim(pin)");
  ASSERT_TRUE(e->EvalPrepared(h));
  // Only the trace is masked: the caller still gets the real value.
  EXPECT_EQ(e->Value, "4711");
  EXPECT_TRUE(Shows("   pin = ****"));
  EXPECT_FALSE(Shows("4711"));
}

}  // namespace
