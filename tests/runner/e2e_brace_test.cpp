// Brace references in a scheduled action's statements: a table name in a
// brace still names the table, a value that happens to be a column name
// stays a value, and a value on the left of a comparison fails its step
// with the statement named in the error log.
#include <gtest/gtest.h>

#include "tests/runner/e2e_fixture.h"

namespace e2e {
namespace {

class E2eBraces : public RunnerTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override { OpenProject(GetParam()); }
};

TEST_P(E2eBraces, AColumnNameInABraceDeletesOnlyItsOwnRow) {
  for (const char* mark : {"mark", "keep", "also kept"})
    Exec(std::string("insert into marks (mark) values ('") + mark + "')");
  StoreAction("prune", ActionXml("prune").Task({"x := {mark}", "tab := {marks}",
                                                "firesql({d},{delete from {tab} where mark = {x}})"}));
  ASSERT_EQ(RunAction("prune"), 0) << ErrorLog();
  EXPECT_EQ(Marks(), (std::vector<std::string>{"also kept", "keep"}));

  StoreAction("sweep", ActionXml("sweep").Task({"x := {'keep'}",
                                                "firesql({d},{delete from marks where {x} = mark})"}));
  // The step fails; the action goes on to its end.
  EXPECT_EQ(RunAction("sweep"), 0);
  EXPECT_EQ(Marks(), (std::vector<std::string>{"also kept", "keep"}));
  EXPECT_NE(ErrorLog().find("Invalid sql delete from marks where {x} = mark"), std::string::npos)
      << ErrorLog();
}

INSTANTIATE_TEST_SUITE_P(Servers, E2eBraces, ::testing::Values("postgre", "mysql"));

}  // namespace
}  // namespace e2e
