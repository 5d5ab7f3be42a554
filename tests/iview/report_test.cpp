// ShowReport's statement step: a script's stop, and a failing report
// statement traced, logged and raised.

#include "tests/iview/iview_fixture.h"

namespace iviewtest {
namespace {

// Both tests store an iview with a single report statement, open and prepare it through
// SetUpReport, and then call ShowReport on the server named by the test parameter. SetUpReport
// clears the statement log as its last step, so whatever the tests find there was sent by the
// calls that follow it.
class Report : public IviewServerTest {
 protected:
  void SetUpReport(const std::string& sql) {
    StoreIview("sales", Def(Iview() + QueryCol("n", "n") + Sql("q1", "reportsql", sql)));
    Start();
    Open("sales");
    PrepareSteps();
    log->ClearLog();
  }
};

TEST_P(Report, ProceedStatus) {
  struct Case {
    const char* status;
    bool proceeds;
  } cases[] = {{"", true}, {"t", true}, {"T", true}, {"F", false}, {"No stock for the period", false}};
  // An empty status or a "t" in either case lets the run go on. Other text stops it, and "F" gets
  // no special treatment: it comes back as the message just as a full sentence does.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    SetUpReport("select 1 as n");
    iv->parser->RegisterVar("ProceedStatus", 'c', c.status);
    if (c.proceeds) {
      // It runs the statements and writes the row into the XML result.
      iv->CallCreateColumns();
      iv->ShowReport();
      EXPECT_EQ(SentCount("select 1"), 1);
      EXPECT_NE(iv->Data->XML().find("<n>1</n>"), std::string::npos) << iv->Data->XML();
      continue;
    }
    try {
      iv->ShowReport();
      FAIL() << "a stopped run went on";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), c.status);
      // The stop comes before the report statement is sent, so the log is still empty.
      EXPECT_EQ(Sent().size(), 0u);
    }
  }
}

TEST_P(Report, FailingStatementIsTracedLoggedAndRaised) {
  SetUpReport("select n from nosuchtable");
  // Emptied so that the line looked for below can't come from the set-up.
  trace.clear();
  std::string message;
  try {
    iv->ShowReport();
    FAIL() << "a failing statement passed";
  } catch (const Exception& e) {
    message = e.what();
  }
  ASSERT_FALSE(message.empty());
  EXPECT_NE(message.find("nosuchtable"), std::string::npos);
  EXPECT_EQ(iv->Errorstr, message);
  EXPECT_TRUE(Traced("Exception on Show Iview :" + message));
  EXPECT_NE(ErrorLog().find("\\uGelmarQuery\\ShowReport :" + qntest::LoggedText(message)), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Servers, Report, ::testing::Values("postgre", "mysql"));

}  // namespace
}  // namespace iviewtest
