// What the workflow step of a save sends to the server, counted on the
// connection itself (every statement) and, for the manager's server-time
// reads that run on a dataset of its own, in the trace.

#include <gtest/gtest.h>

#include <algorithm>

#include "core/uDialect.h"
#include "platform/sql/SqlLog.h"
#include "tests/engine/dbcall_workflow_fixture.h"

namespace {

using dbwftest::Lines;

class DbCallWorkflowTrips : public dbwftest::DbCallWorkflowTest {
 protected:
  void Settings(TGeneralFunctions& g) override {
    dbwftest::DbCallWorkflowTest::Settings(g);
    // Before the provider and every engine make their datasets.
    auto logged = std::make_unique<TLoggedConnection>(std::move(mgr->Connection->dbx));
    log = logged.get();
    mgr->Connection->dbx = std::move(logged);
  }

  struct TSent {
    Lines statements;
    int stepTimeReads = 0;
  };
  TSent Saved(TDbCall& c, const std::string& docno) {
    log->ClearLog();
    trace.clear();
    SaveNewWf(c, docno);
    TSent s;
    for (const TSqlLogEntry& e : log->Log()) s.statements.push_back(e.Sql);
    // The step lies between the store's write and the gen maps.
    const std::string timeSql = DialectOf(GetParam())->ServerTimeSql;
    bool inStep = false;
    for (std::string t : trace) {
      if (t.rfind("Time elapsed for insert/update", 0) == 0) inStep = true;
      if (t.rfind(">>Executing genmaps", 0) == 0) inStep = false;
      while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
      if (inStep && t == timeSql) ++s.stepTimeReads;
    }
    return s;
  }
  static int Matching(const Lines& sent, const std::string& start) {
    return static_cast<int>(std::count_if(sent.begin(), sent.end(), [&](const std::string& s) {
      return LowerCase(s).rfind(LowerCase(start), 0) == 0;
    }));
  }

  TLoggedConnection* log = nullptr;
};

TEST_P(DbCallWorkflowTrips, ANewRecordsStepAsksOnlyWhatTheSaveCannotKnow) {
  auto c = NewCall("dcwf");
  // Warm engines: what a run asks once is not part of every save.
  Saved(*c, "W-1");

  const TSent wf = Saved(*c, "W-2");
  const int64_t id = c->LastSavedId;
  EXPECT_EQ(Primary(id), "WK1 1 1 4");
  EXPECT_EQ(History(id), (Lines{"ravi 0 0", "ravi 1 4"}));
  EXPECT_EQ(Tasks(id), (Lines{"mona ravi 1 1"}));

  const struct {
    const char* start;
    int times;
  } cases[] = {
      // once per run
      {"select wkid,wf_condition from QnAttachWorkflow", 0},
      {"select caption from tstructs", 0},
      {"Select * from QNTASKS where 1=2", 0},
      // the row the save has just written, and tasks of a record just made
      {"select wkid,app_level,app_desc,app_slevel,wfroles from", 0},
      {"update Qntasks set status=0", 0},
      // what the step must send
      {"update dchdr set wkid=", 1},
      // both history rows in one insert
      {"insert into dcwfWorkflow", 1},
      {"insert into Qntasks", 1},
  };
  for (const auto& k : cases) EXPECT_EQ(Matching(wf.statements, k.start), k.times) << k.start;
  // The save has read the server time for the record's stamps just before.
  EXPECT_EQ(wf.stepTimeReads, 0);
}

INSTANTIATE_TEST_SUITE_P(Servers, DbCallWorkflowTrips, ::testing::Values("postgre", "mysql"));

}  // namespace
