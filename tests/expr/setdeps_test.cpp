// setdeps writing, for every changed row of a dependency table, the
// variables whose expressions use it, on both servers.

#include <gtest/gtest.h>

#include <string>

#include "expr/UParse.h"
#include "tests/store/store_fixture.h"

namespace {

class SetDeps : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "h5deps"; }
  void Prepare() override {
    Exec("create table vdeps (varname varchar(20), expr varchar(100), deps varchar(200), "
         "dirty varchar(1))");
  }
  void Row(const std::string& name, const std::string& expr, const std::string& deps,
           const std::string& dirty) {
    Exec("insert into vdeps values ('" + name + "', '" + expr + "', '" + deps + "', " +
         (dirty.empty() ? std::string("null") : "'" + dirty + "'") + ")");
  }
  std::string State() {
    std::string out;
    auto r = db->Session().Execute("select varname, deps, dirty from vdeps order by varname", {});
    for (int i = 0; i < r->RowCount(); ++i)
      out += std::string(r->Value(i, 0)) + "=" + std::string(r->Value(i, 1)) + "/" +
             std::string(r->Value(i, 2)) + ";";
    return out;
  }
};

TEST_P(SetDeps, ListsDirectAndIndirectDependentsOfChangedRows) {
  Row("a", "b + c", "", "t");
  Row("b", "c * 2", "", "T");
  Row("c", "", "", "t");
  Row("p", "c + c", "", "t");
  Row("d", "a + c", "keep", "f");  // not changed: its expression is not followed
  Row("e", "", "old", "");
  TEVAL e(prov.get());
  ASSERT_TRUE(e.Evaluate("setdeps({vdeps})")) << e.ErrorMsg;
  EXPECT_EQ(e.Value, "");
  EXPECT_EQ(State(), "a=/f;b=a/f;c=a,b,p/f;d=keep/f;e=old/;p=/f;");

  // Nothing changed since: nothing is written.
  Exec("update vdeps set deps = 'mine' where varname = 'c'");
  ASSERT_TRUE(e.Evaluate("setdeps({vdeps})")) << e.ErrorMsg;
  EXPECT_EQ(db->Value("select deps from vdeps where varname = 'c'"), "mine");

  EXPECT_FALSE(e.Evaluate("setdeps({vdeps where 1=1})"));
  EXPECT_EQ(e.ErrorMsg, "Invalid table name \"vdeps where 1=1\"");
}

// An expression that fails does not stop the others; the quote in a name
// stays a value in the update.
TEST_P(SetDeps, FailingExpressionsAndQuotedNames) {
  Row("x", "nosuchname + y", "", "t");
  Row("y", "", "", "t");
  Row("o''k", "y + 1", "", "t");
  TEVAL e(prov.get());
  ASSERT_TRUE(e.Evaluate("setdeps({vdeps})")) << e.ErrorMsg;
  EXPECT_EQ(State(), "o'k=/f;x=/f;y=o'k/f;");
}

INSTANTIATE_TEST_SUITE_P(Servers, SetDeps, ::testing::Values("postgre", "mysql"));

}  // namespace
