// Acting on a task on PostgreSQL and MariaDB, driven in the approval jobs'
// order from alice's save of a purchase order: approvals through to the
// end, acting for a delegator and for a hand-over, rejection, a mandatory
// level with two roles, an overdue task, and the refusals, which must leave
// every workflow table as it was.

#include <gtest/gtest.h>

#include "tests/workflow/runtime_fixture.h"

namespace {

using rttest::Lines;

// Level 2 needs a manager and a buyer.
constexpr const char* kMandatory =
    "<root maxlevel=\"3\">"
    "<Level1 role=\"clerk\"><actions approve=\"y\" reject=\"y\"/></Level1>"
    "<Level2 role=\"manager,buyer\"><actions approve=\"y\" reject=\"y\" return=\"y\"/>"
    "<mndtry>y</mndtry></Level2>"
    "<Level3 role=\"director\"><actions approve=\"y\" reject=\"y\"/></Level3>"
    "</root>";

class RuntimeAction : public rttest::RuntimeServerTest {
 protected:
  // Staff and the purchase workflow, and alice's saves of the records.
  void Saved(std::initializer_list<int> ids, const std::string& wkid = "WK1") { SavedUnder(ids, wkid, kMandatory); }
  // A hand-over as the approval bar's user does it: bob's task of the
  // record to frank.
  void HandOver(int id, const std::string& finalapp) {
    Age();
    Act("bob", "manager,");
    ASSERT_TRUE(rt->EnableToolbar("ordr", std::to_string(id), "orders"));
    std::string failed;
    InTransaction([&] {
      failed = rt->UpdateDelegatedTasks("ordr", "Purchase Order", "bob", "frank", id, false,
                                        finalapp);
    });
    ASSERT_EQ(failed, "");
  }
  // Open tasks of the record: "towhom from level".
  Lines OpenOnly(int id) {
    Lines out;
    for (const auto& t : Tasks(id))
      if (t.size() > 2 && t.substr(t.size() - 2) == " 1") out.push_back(t.substr(0, t.size() - 2));
    return out;
  }
  int HandOvers(int id) {
    return std::stoi(
        Value("select count(*) from qndelegatedtasks where recordid = " + std::to_string(id)));
  }
  // The stored history time shown as the status text shows it.
  std::string Shown(const std::string& stored) {
    if (Pg()) return stored.substr(0, 16);
    return stored.substr(8, 2) + "/" + stored.substr(5, 2) + "/" + stored.substr(0, 4) + " " +
           stored.substr(11, 5);
  }
};

TEST_P(RuntimeAction, ApprovalsWalkTheLevelsToTheEnd) {
  Saved({1});
  onStatus = [this] { parser->RegisterVar("ToSaveTrans", 'c', "T"); };
  ASSERT_EQ(Job(1, "approve", "bob", "manager,", -1,
                "  Enter any remarks and click on approve/reject/review/return "),
            "");
  EXPECT_EQ(Primary(1), "WK1 2 1 4 []");
  EXPECT_EQ(History(1), (Lines{"alice 0 0 ", "alice 1 4 ", "bob 2 4 "}));
  EXPECT_EQ(Tasks(1), (Lines{"bob alice 1 0", "carol alice 1 0", "dave bob 2 1"}));
  EXPECT_EQ(rt->AppStatus, "Approve");
  EXPECT_EQ(parser->GetVarValue("WF_Applevel"), "2");
  EXPECT_EQ(parser->GetVarValue("WF_Status"), "approve");
  EXPECT_TRUE(rt->ToBeSaved);
  const std::string when =
      Value("select app_datetime from ordrworkflow where recordid = 1 and updusername = 'bob'");
  EXPECT_EQ(rt->GetStatus("ordr", "1"),
            "Approved by 'bob' on " + Shown(when) + ". Pending with 'dave'.");

  // The last level completes the workflow: every task closed, none
  // written, the record's hand-overs gone.
  Exec("insert into qndelegatedtasks (fromuser, sname, recordid, delegated, del_user, "
       "finalapprove, uroles) values ('dave', 'ordr', 1, 'T', 'gina', 't', 'director')");
  onStatus = nullptr;
  ASSERT_EQ(Job(1, "approve", "dave", "director,", -1, "  fine "), "");
  EXPECT_EQ(Primary(1), "WK1 3 1 1 []");
  EXPECT_EQ(History(1).back(), "dave 3 1 fine");
  EXPECT_EQ(Tasks(1), (Lines{"bob alice 1 0", "carol alice 1 0", "dave bob 2 0"}));
  EXPECT_EQ(rt->AppStatus, "Approved");
  EXPECT_EQ(HandOvers(1), 0);
  EXPECT_FALSE(rt->ToBeSaved);
}

TEST_P(RuntimeAction, ActingForOthers) {
  Saved({1, 2, 3, 4});
  // carol stands in for bob by his standing delegation.
  ASSERT_EQ(Job(1, "approve", "carol", "assistant,"), "");
  EXPECT_EQ(Primary(1), "WK1 2 1 4 []");
  EXPECT_EQ(History(1).back(), "carol 2 4 ");
  EXPECT_EQ(OpenOnly(1), (Lines{"dave carol 2"}));

  // frank holds bob's task of record 2 without the final right: the next
  // level gets its tasks.
  User("frank", "assistant");
  HandOver(2, "f");
  EXPECT_EQ(Value("select count(*) from ordrworkflow where recordid = 2 and comments = "
                  "'Delegated by administrator'"),
            "1");
  ASSERT_EQ(Job(2, "approve", "frank", "assistant,"), "");
  EXPECT_EQ(Primary(2), "WK1 2 1 4 []");
  EXPECT_EQ(OpenOnly(2), (Lines{"dave frank 2"}));

  // With the final right the hand-over closes every task and opens none.
  HandOver(3, "t");
  ASSERT_EQ(Job(3, "approve", "frank", "assistant,"), "");
  EXPECT_EQ(Primary(3), "WK1 2 1 4 []");
  EXPECT_EQ(OpenOnly(3), Lines{});
  EXPECT_EQ(HandOvers(3), 0);

  // A hand-over that cannot be returned leaves ErrString and nothing of
  // the return.
  HandOver(4, "f");
  Exec("alter table qntasks add constraint h34noreturn check (message not like '%returned%')");
  Age();
  const Lines before = Snapshot();
  EXPECT_NE(Job(4, "return", "frank", "assistant,").find("h34noreturn"), std::string::npos);
  EXPECT_EQ(Snapshot(), before);
}

TEST_P(RuntimeAction, RejectionEndsTheWorkflow) {
  Saved({1}, "WK2");
  EXPECT_EQ(Primary(1), "WK2 1 1 4 [manager,buyer]");
  Exec("insert into qndelegatedtasks (fromuser, sname, recordid, delegated, del_user, "
       "finalapprove, uroles) values ('erin', 'ordr', 1, 'T', 'gina', 't', 'buyer')");
  ASSERT_EQ(Job(1, "reject", "bob", "manager,"), "");
  EXPECT_EQ(Primary(1), "WK2 2 1 5 []");
  EXPECT_EQ(History(1).back(), "bob 2 5 ");
  EXPECT_EQ(OpenOnly(1), Lines{});
  EXPECT_EQ(Tasks(1).size(), 3u);
  EXPECT_EQ(HandOvers(1), 0);
  EXPECT_EQ(rt->AppStatus, "Rejected");
}

TEST_P(RuntimeAction, MandatoryLevelWaitsForEveryRole) {
  Saved({1, 2}, "WK2");
  ASSERT_EQ(Job(1, "approve", "bob", "manager,"), "");
  EXPECT_EQ(Primary(1), "WK2 2 1 4 [buyer]");
  EXPECT_EQ(OpenOnly(1), (Lines{"erin alice 1"}));
  EXPECT_EQ(History(1).back(), "bob 2 4 ");
  // erin acts at the level the record now stands at.
  ASSERT_EQ(Job(1, "approve", "erin", "buyer,", 2), "");
  EXPECT_EQ(Primary(1), "WK2 2 1 4 []");
  EXPECT_EQ(History(1).back(), "erin 2 4 ");
  EXPECT_EQ(OpenOnly(1), (Lines{"dave erin 2"}));

  // The same runtime on the next record, buyer first: only erin's task
  // closes, whatever roles the action before covered.
  ASSERT_EQ(Job(2, "approve", "erin", "buyer,"), "");
  EXPECT_EQ(Primary(2), "WK2 2 1 4 [manager]");
  EXPECT_EQ(OpenOnly(2), (Lines{"bob alice 1", "carol alice 1"}));
}

TEST_P(RuntimeAction, LastLevelWithoutMembersOrphansTheRecord) {
  Saved({1});
  Exec("update qnusers set actflag = 'f' where username = 'dave'");
  ASSERT_EQ(Job(1, "approve", "bob", "manager,"), "");
  EXPECT_EQ(Primary(1), "WK1 2 1 9 []");
  const Lines history = History(1);
  EXPECT_EQ(Lines(history.end() - 2, history.end()), (Lines{"bob 2 4 ", "bob 3 4 Autoforwarded"}));
  EXPECT_EQ(OpenOnly(1), Lines{});
}

TEST_P(RuntimeAction, ReviewKeepsTheCallersWord) {
  Saved({1});
  ASSERT_EQ(Job(1, "Review", "bob", "manager,"), "");
  EXPECT_EQ(Primary(1), "WK1 2 1 2 []");
  EXPECT_EQ(rt->AppStatus, "Review");
  EXPECT_EQ(parser->GetVarValue("WF_Status"), "review");
  EXPECT_EQ(OpenOnly(1), (Lines{"dave bob 2"}));
}

TEST_P(RuntimeAction, OverdueTaskIsActedOnAsItsOwnUser) {
  Saved({1});
  Exec(std::string("update qntasks set dueby = ") +
       (Pg() ? "localtimestamp - interval '1 day'" : "now() - interval 1 day") +
       " where towhom = 'bob'");
  // The overdue job's row: the task's user, level and due action.
  const auto due = Column(
      "select concat(towhom, ' ', app_level, ' ', dueact) from qntasks where status = 1 and "
      "dueby < " +
      std::string(Pg() ? "localtimestamp" : "now()"));
  ASSERT_EQ(due, (Lines{"bob 1 4"}));
  const std::string word = LowerCase(gf->GetWFString(4));
  ASSERT_EQ(Job(1, word, "bob", "manager,", 1), "");
  EXPECT_EQ(Primary(1), "WK1 2 1 4 []");
  EXPECT_EQ(OpenOnly(1), (Lines{"dave bob 2"}));
}

TEST_P(RuntimeAction, RefusalsChangeNothing) {
  Saved({1, 2, 3, 4});
  User("henry", "porter");
  User("gina", "director");
  ASSERT_EQ(Job(2, "approve", "bob", "manager,"), "");
  // Record 3 claims level 2 without any history there.
  Exec("update orders set app_level = 2 where ordersid = 3");
  // Record 4 has two entries at level 2 whose texts sort the other way
  // round than their times on a kind that writes the day first.
  const std::string older = Pg() ? "31/12/2026 10:00:00" : "2026-12-31 10:00:00";
  const std::string newer = Pg() ? "02/01/2027 10:00:00" : "2027-01-02 10:00:00";
  for (const auto& [user, at] : {std::pair{"zed", older}, std::pair{"yan", newer}})
    Exec(std::string("insert into ordrworkflow (recordid, updusername, app_datetime, app_level, "
                     "app_desc, comments) values (4, '") +
         user + "', '" + at + "', 2, 4, '')");
  Exec("update orders set app_level = 2 where ordersid = 4");
  Age();
  const std::string when =
      Value("select app_datetime from ordrworkflow where recordid = 2 and updusername = 'bob'");
  const std::string yan =
      Value("select app_datetime from ordrworkflow where recordid = 4 and updusername = 'yan'");
  struct Case {
    int id;
    const char* user;
    const char* groups;
    int lno;
    std::string text;
  } cases[] = {
      {1, "henry", "porter,", -1, "This transaction is not pending with henry."},
      {1, "gina", "director,", -1, "This transaction is not pending with gina."},
      {2, "carol", "assistant,", 1, "This transaction has been Approved by 'bob' on " + when + "."},
      {3, "bob", "manager,", 1, "This transaction is no longer pending at level 1."},
      {4, "bob", "manager,", 1, "This transaction has been Approved by 'yan' on " + yan + "."},
      {42, "bob", "manager,", 1, "Record ID not found in orders."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user + std::string(" on ") + std::to_string(c.id));
    const Lines before = Snapshot();
    EXPECT_EQ(Job(c.id, "approve", c.user, c.groups, c.lno), c.text);
    EXPECT_EQ(Snapshot(), before);
  }

  // With a display-name statement the stale text names the user by it.
  gf->LocalProps = LoadXMLData(
                       "<root><unamesql>select concat('Mr ', username) from qnusers where "
                       "username in (:users)</unamesql></root>")
                       ->DocumentElement();
  EXPECT_EQ(Job(2, "approve", "carol", "assistant,", 1),
            "This transaction has been Approved by Mr bob on " + when + ".");
}

TEST_P(RuntimeAction, OnlyATaskOfTheLevelActedOnAndADelegationOfTodayCount) {
  Saved({1, 2, 3});
  // Record 4 is saved once carol is a manager herself: her task of it is
  // her own, not a copy of bob's.
  User("carol", "manager");
  ASSERT_TRUE(Save(4));
  // bob's level-1 task of record 1, left open after his approval moved the
  // record on to dave.
  ASSERT_EQ(Job(1, "approve", "bob", "manager,"), "");
  Exec("update qntasks set status = 1 where recordid = 1 and towhom = 'bob'");
  // carol's copies of bob's tasks outlive his delegation to her, which
  // ended yesterday.
  Exec(std::string("update qndelegateusers set todate = ") +
       (Pg() ? "current_date - 1" : "curdate() - interval 1 day") +
       " where fromuser = 'bob' and touser = 'carol'");
  Age();
  const struct {
    int id;
    const char* user;
    const char* groups;
    int lno;
  } refused[] = {
      {1, "bob", "manager,", 2},
      {2, "carol", "assistant,", 1},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.user);
    const Lines before = Snapshot();
    EXPECT_EQ(Job(c.id, "approve", c.user, c.groups, c.lno),
              std::string("This transaction is not pending with ") + c.user + ".");
    EXPECT_EQ(Snapshot(), before);
  }
  ASSERT_EQ(Job(4, "approve", "carol", "assistant,manager,"), "");
  EXPECT_EQ(Primary(4), "WK1 2 1 4 []");

  // A delegation that ends today still covers the day.
  Exec(std::string("update qndelegateusers set todate = ") + Today() +
       " where fromuser = 'bob' and touser = 'carol'");
  ASSERT_EQ(Job(3, "approve", "carol", "assistant,"), "");
  EXPECT_EQ(Primary(3), "WK1 2 1 4 []");
  EXPECT_EQ(OpenOnly(3), (Lines{"dave carol 2"}));
  // dave holds the task of the level record 1 stands at.
  ASSERT_EQ(Job(1, "approve", "dave", "director,"), "");
  EXPECT_EQ(Primary(1), "WK1 3 1 1 []");
}

TEST_P(RuntimeAction, NoWorkflowAttachedIsARefusal) {
  Staff();
  Runtime("bob", "manager,");
  ASSERT_FALSE(rt->Active);
  rt->ErrString = "left from before";
  ASSERT_TRUE(Save(1));
  EXPECT_EQ(Job(1, "approve", "bob", "manager,", 0), "No workflow is attached to ordr.");
}

INSTANTIATE_TEST_SUITE_P(Servers, RuntimeAction, ::testing::Values("postgre", "mysql"));

}  // namespace
