// The workflow step of a save on PostgreSQL and MariaDB: a new record
// entering the purchase workflow, saves of records already in it, and a
// failing statement inside the step.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "tests/workflow/runtime_fixture.h"

namespace {

using rttest::Lines;

class RuntimeSave : public rttest::RuntimeServerTest {
 protected:
  // Seconds since the epoch of a history time in the kind's text.
  long long Seconds(const std::string& text) {
    int d = 0, m = 0, y = 0, h = 0, n = 0, s = 0;
    const int read = Pg() ? std::sscanf(text.c_str(), "%d/%d/%d %d:%d:%d", &d, &m, &y, &h, &n, &s)
                          : std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &y, &m, &d, &h, &n, &s);
    EXPECT_EQ(read, 6) << text;
    // Days from civil date (proleptic Gregorian), enough to subtract two times.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long days = era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return days * 86400 + h * 3600 + n * 60 + s;
  }
};

TEST_P(RuntimeSave, NewRecordEntersAtTheSaversLevelAndAddressesTheNextOne) {
  Staff();
  Delegate("carol", "dan");  // a delegate's own delegation is not followed
  User("dan", "assistant");
  Attach("WK1");
  Runtime();
  ASSERT_TRUE(rt->Active);

  ASSERT_TRUE(Save(1));
  EXPECT_EQ(Primary(1), "WK1 1 1 4 []");
  EXPECT_EQ(History(1), (Lines{"alice 0 0 ", "alice 1 4 "}));
  const Lines times =
      Column("select app_datetime from ordrworkflow where recordid = 1 order by " + HistoryTime());
  ASSERT_EQ(times.size(), 2u);
  EXPECT_EQ(Seconds(times[1]) - Seconds(times[0]), 1) << times[0] << " " << times[1];
  EXPECT_EQ(Tasks(1, ", ' ', dueact, ' ', message"),
            (Lines{"bob alice 1 1 4 Purchase Order is waiting for your approval",
                   "carol alice 1 1 4 Purchase Order is waiting for your approval"}));
  const std::string dueIn =
      Pg() ? "select min(extract(epoch from dueby) - extract(epoch from localtimestamp(0))) from "
             "qntasks"
           : "select min(timestampdiff(second, now(), dueby)) from qntasks";
  EXPECT_NEAR(std::stod(Value(dueIn)), 53 * 3600, 2);
  EXPECT_EQ(statuses, (Lines{"Approve"}));
  EXPECT_EQ(rt->AppStatus, "Approve");
  EXPECT_EQ(parser->GetVarValue("WF_Applevel"), "1");
  EXPECT_EQ(parser->GetVarValue("WF_Status"), "approve");
  EXPECT_FALSE(rt->ToBeSaved);

  // The note of "wf_message" stands in brackets inside the message, and a
  // status action asking for another save is heard.
  parser->RegisterVar("wf_message", 'c', "urgent");
  onStatus = [this] { parser->RegisterVar("ToSaveTrans", 'c', "True"); };
  ASSERT_TRUE(Save(2));
  EXPECT_EQ(Tasks(2, ", ' ', message"),
            (Lines{"bob alice 1 1 Purchase Order (urgent)  is waiting for your approval",
                   "carol alice 1 1 Purchase Order (urgent)  is waiting for your approval"}));
  EXPECT_TRUE(rt->ToBeSaved);
}

// The rows of the step above, each table's in one insert where the kind
// takes several rows.
TEST_P(RuntimeSave, ANewRecordsHistoryAndTasksGoInOneInsertEach) {
  Staff();
  Attach("WK1");
  Runtime();
  trace.clear();
  ASSERT_TRUE(Save(1));
  auto inserts = [this](const std::string& start) {
    return std::count_if(trace.begin(), trace.end(), [&](const std::string& t) {
      return LowerCase(t).rfind(start, 0) == 0;
    });
  };
  EXPECT_EQ(inserts("insert into ordrworkflow("), 1);
  EXPECT_EQ(inserts("insert into qntasks("), 1);
  EXPECT_EQ(History(1), (Lines{"alice 0 0 ", "alice 1 4 "}));
  EXPECT_EQ(Tasks(1, ", ' ', message"),
            (Lines{"bob alice 1 1 Purchase Order is waiting for your approval",
                   "carol alice 1 1 Purchase Order is waiting for your approval"}));
}

TEST_P(RuntimeSave, SavingARecordAgain) {
  Staff();
  Attach("WK1");
  Runtime();
  ASSERT_TRUE(Save(1));

  // Pending at the manager's level: neither the changed-record check nor
  // the save step itself touches anything, whoever saves.
  const Lines before = Snapshot();
  EXPECT_FALSE(Save(1, false));
  EXPECT_FALSE(rt->UpdatePrimaryTable("ordr", "orders", "1"));
  Act("bob", "manager");
  EXPECT_FALSE(Save(1, false));
  EXPECT_FALSE(rt->UpdatePrimaryTable("ordr", "orders", "1"));
  EXPECT_EQ(Snapshot(), before);

  // Returned to its initiator: alice's save starts the workflow again from
  // her level, without a second "Created" row.
  Exec("update orders set app_level = 0 where ordersid = 1");
  Exec("update qntasks set status = 0 where recordid = 1");
  Act("alice", "clerk");
  Runtime();  // a fresh engine: the start level comes from the record
  EXPECT_TRUE(Save(1, false));
  EXPECT_EQ(Primary(1), "WK1 1 1 4 []");
  EXPECT_EQ(Value("select count(*) from ordrworkflow where recordid = 1 and app_desc = 0"), "1");
  EXPECT_EQ(Value("select count(*) from ordrworkflow where recordid = 1"), "3");
  EXPECT_EQ(Tasks(1),
            (Lines{"bob alice 1 0", "bob alice 1 1", "carol alice 1 0", "carol alice 1 1"}));
}

TEST_P(RuntimeSave, AFinalApprovalAtItsOwnLevelEndsTheDelegatedTasks) {
  Levels("WK1", "Purchase",
         "<root maxlevel=\"2\">"
         "<Level1 role=\"clerk\"><actions approve=\"y\"/></Level1>"
         "<Level2 role=\"director\"><actions approve=\"y\"/><mndtry>y</mndtry></Level2>"
         "</root>");
  Attach("WK1");
  Staff();
  Exec(
      "insert into qndelegatedtasks (fromuser, sname, recordid, del_user) values ('dave', "
      "'ordr', 1, 'carol')");
  Runtime("dave", "director");
  ASSERT_TRUE(Save(1));
  EXPECT_EQ(Primary(1), "WK1 2 2 1 []");
  EXPECT_EQ(Value("select count(*) from qndelegatedtasks"), "0");
  EXPECT_EQ(Tasks(1), Lines{});
}

TEST_P(RuntimeSave, WithoutAttachmentsTheRuntimeStandsAside) {
  Staff();
  Runtime();
  EXPECT_FALSE(rt->Active);
  EXPECT_TRUE(Save(1));
  EXPECT_FALSE(rt->DoWorkflowProcess("ordr", "orders", "1"));
  EXPECT_EQ(Value("select coalesce(wkid, '') from orders where ordersid = 1"), "");
  EXPECT_EQ(Value("select count(*) from ordrworkflow"), "0");
}

TEST_P(RuntimeSave, AFailingStatementLeavesTheRecordAndItsTasksToTheRollback) {
  Staff();
  Attach("WK1");
  // An identity field registered without its task column: writing the
  // first task fails after the record's columns, its history and the close
  // of its open tasks were written.
  TStringList f, t, w;
  f.Add("branch");
  t.Add("c");
  w.Add("20");
  wf->AddTempUserFields(f, t, w);
  Exec(
      "insert into qntasks (towhom, fromwhom, sname, recordid, status, app_level) values "
      "('zed', 'yan', 'ordr', 1, 1, 0)");
  // Stored before the workflow was attached: its changed save enters it.
  Exec("insert into orders (ordersid, amount) values (1, 100)");
  Runtime();
  const Lines before = Snapshot();
  EXPECT_THROW(Save(1, false), Exception);
  auto wrote = [this](const std::string& start) {
    return std::any_of(trace.begin(), trace.end(),
                       [&](const std::string& t) { return t.rfind(start, 0) == 0; });
  };
  ASSERT_TRUE(wrote("update orders set wkid='WK1'"));
  ASSERT_TRUE(wrote("update Qntasks set status=0 where recordid=1"));
  ASSERT_TRUE(wrote("insert into Qntasks(Fromwhom"));
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(Value("select amount from orders where ordersid = 1"), "100");

  // A record id that is not a whole number never reaches a statement.
  EXPECT_THROW(rt->UpdatePrimaryTable("ordr", "orders", "1 or 1=1"), EConvertError);
  EXPECT_THROW(rt->GetCurrentAppLevel("ordr", "orders", "1;"), EConvertError);
}

TEST_P(RuntimeSave, ARuntimeKeepsTheAttachmentsUntilTheRunChangesThem) {
  Staff();
  Attach("WK1");
  Runtime();
  ASSERT_TRUE(Save(1));
  EXPECT_EQ(Primary(1), "WK1 1 1 4 []");

  Levels("WK2", "Second", rttest::kThreeLevels);
  wf->DeleteAttaches("ordr");
  Attach("WK2");
  ASSERT_TRUE(Save(2));
  EXPECT_EQ(Primary(2), "WK2 1 1 4 []");
  EXPECT_EQ(Tasks(2), (Lines{"bob alice 1 1", "carol alice 1 1"}));
}

INSTANTIATE_TEST_SUITE_P(Servers, RuntimeSave, ::testing::Values("postgre", "mysql"));

}  // namespace
