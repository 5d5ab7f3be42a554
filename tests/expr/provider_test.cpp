// An engine made as the run makes it, over the provider of a connected
// service run: it works on the run's context, and its failures reach the
// run's trace and error log.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "expr/UParse.h"
#include "tests/store/store_fixture.h"

namespace {

class EngineOnARun : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "h5expr"; }
  void Settings(TGeneralFunctions& g) override {
    g.username = "ravi";
    KeepTrace(g);
  }
};

TEST_P(EngineOnARun, UsesTheRunsContextAndReportsFailures) {
  TEVAL e(prov.get());
  EXPECT_EQ(&e.gf(), gf);
  ASSERT_TRUE(e.Evaluate("username+{!}"));
  EXPECT_EQ(e.Value, "ravi!");

  EXPECT_FALSE(e.Evaluate("nosuch*2"));
  EXPECT_TRUE(Traced("   Error while evaluating - nosuch is not defined"));

  EXPECT_EQ(e.Val("12 kg"), 12);
  EXPECT_EQ(e.Val("kg"), 0);
  EXPECT_NE(ErrorLog().find("\\uParse\\Val - 'kg' is not a valid floating point value"),
            std::string::npos);

  TStringList script;
  script.Add("x := {@error*Stop here}");
  EXPECT_THROW(e.EvalExps(&script), Exception);
  EXPECT_NE(ErrorLog().find("\\uParse\\EvalExprSet - @error*Stop here"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Servers, EngineOnARun, ::testing::Values("postgre", "mysql"));

}  // namespace
