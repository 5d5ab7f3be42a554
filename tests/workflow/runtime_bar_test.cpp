// The approval bar of a loaded record on PostgreSQL and MariaDB: what each
// user is offered and may edit, a rejected record, the start-level rules,
// and the status text of a record's latest level with its pending users.

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/workflow/runtime_fixture.h"

namespace {

using rttest::Lines;

// Drives one runtime object against a live server and reads back what it decided. Most cases save
// a record as alice, switch the acting user with Act and call EnableToolbar, which leaves its
// answer in the action list, the level and edit fields of rt and the parser variables. The status
// text cases skip the save and write history and task rows themselves, so that the times are
// fixed. Since rt is shared by the users within a test, an expected empty list also shows that
// nothing of the user before remains.
class RuntimeBar : public rttest::RuntimeServerTest {
 protected:
  // The bar's button codes of the offered actions.
  std::string Btn() const {
    // Follows the order of the action list, so an expected "a~r~t~" fixes the order as well. An
    // action without a code, such as "view comments", adds nothing.
    std::string out;
    for (int i = 0; i < rt->WActList.Count(); ++i) {
      const std::string a = LowerCase(rt->WActList[i]);
      out += a == "approve"  ? "a~"
             : a == "reject" ? "r~"
             : a == "return" ? "t~"
             : a == "review" ? "v~"
                             : "";
    }
    return out;
  }
  // The stored text of a history time of 2026-03-d h:n:s, and how the
  // status text shows it.
  std::string Stored(int d, int h, int n, int s) const {
    char text[32];
    // PostgreSQL's text has the day first here, MariaDB's the year: Stored(1, 9, 1, 0) is
    // 01/03/2026 09:01:00 or 2026-03-01 09:01:00.
    if (Pg())
      std::snprintf(text, sizeof text, "%02d/03/2026 %02d:%02d:%02d", d, h, n, s);
    else
      std::snprintf(text, sizeof text, "2026-03-%02d %02d:%02d:%02d", d, h, n, s);
    return text;
  }
  // The status text drops the seconds and puts the day first on both servers, so this needs no
  // Pg() and can be static.
  static std::string Shown(int d, int h, int n) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d/03/2026 %02d:%02d", d, h, n);
    return text;
  }
  // History rows of record id, each "user level code [comment]", a minute
  // apart from 09:00 on 1 March 2026.
  void WriteHistory(int id, const std::vector<std::string>& rows) {
    for (size_t i = 0; i < rows.size(); ++i) {
      // The comment starts empty because a row of three fields ends the scan before it. The last
      // field takes the rest with its blanks: "carol 2 2 Forwarded by carol for bob" gives level
      // 2, code 2 and the whole phrase. Each width leaves one byte for the terminator.
      char user[32], comment[128] = "";
      int level = 0, code = 0;
      std::sscanf(rows[i].c_str(), "%31s %d %d %127[^\n]", user, &level, &code, comment);
      // The row's index is its minute, so the third row is stamped 09:02.
      Exec("insert into ordrworkflow (recordid, comments, updusername, app_datetime, app_level, "
           "app_desc) values (" +
           std::to_string(id) + ", '" + comment + "', '" + user + "', '" +
           Stored(1, 9, static_cast<int>(i), 0) + "', " + std::to_string(level) + ", " +
           std::to_string(code) + ")");
    }
  }
  // Status 1 marks the task as open. The level stays 1 unless given, whatever level the record's
  // history has reached.
  void OpenTask(int id, const std::string& to, int level = 1, const std::string& from = "alice") {
    Exec("insert into qntasks (fromwhom, towhom, sname, recordid, status, app_level) values ('" +
         from + "', '" + to + "', 'ordr', " + std::to_string(id) + ", 1, " +
         std::to_string(level) + ")");
  }
};

TEST_P(RuntimeBar, WhatEachUserIsOffered) {
  Staff();
  User("henry", "porter");
  Attach("WK1");
  Runtime();
  ASSERT_TRUE(Save(1));
  struct {
    const char* user;
    const char* groups;
    const char* btn;
    int enabledAt;
    bool editable;
  } cases[] = {
      {"bob", "manager,", "a~r~t~", 2, true},
      {"carol", "assistant,", "a~r~t~", 2, true},  // stands in for bob
      {"dave", "director,", "", 3, true},           // has not acted on it
      {"alice", "clerk,", "", 0, false},            // below her level: the edit right decides
      {"henry", "porter,", "", 0, false},
  };
  // dave follows carol on the same runtime, so his empty bar also shows that her three actions
  // don't carry over.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    Act(c.user, c.groups);
    ASSERT_TRUE(rt->EnableToolbar("ordr", "1", "orders"));
    EXPECT_EQ(Btn(), c.btn);
    EXPECT_EQ(rt->EnblAppLevel, c.enabledAt);
    EXPECT_EQ(rt->EnabledTrans, c.editable);
    // The level, status and AppStatus belong to the record, so they are the same for all five
    // users, even those who are offered nothing.
    EXPECT_EQ(parser->GetVarValue("WF_Applevel"), "1");
    EXPECT_EQ(parser->GetVarValue("WF_Status"), "approve");
    EXPECT_EQ(rt->AppStatus, "Approve");
    EXPECT_FALSE(rt->AllowEdit);
  }

  // The attachment's rights: alice may edit, and cancel.
  Exec("update qnattachworkflow set wf_edit = 'T', wf_cancel = 't'");
  // The two rights are stored as 'T' and 't' on purpose: either case must count as granted.
  Act("alice", "clerk,");
  ASSERT_TRUE(rt->EnableToolbar("ordr", "1", "orders"));
  EXPECT_TRUE(rt->AllowEdit);
  EXPECT_TRUE(rt->AllowCancel);
  // The loop expected false here for the same user and record; only the attachment's edit right
  // has changed.
  EXPECT_TRUE(rt->EnabledTrans);

  // No bar: a missing record, one outside any workflow, a type without one.
  EXPECT_FALSE(rt->EnableToolbar("ordr", "2", "orders"));
  Exec("insert into orders (ordersid, amount) values (3, 1)");
  EXPECT_FALSE(rt->EnableToolbar("ordr", "3", "orders"));
  // Record 1 left WF_Applevel at "1", so these values show that a record without a workflow resets
  // the level instead of keeping the last one.
  EXPECT_EQ(rt->Wapplevel, -1);
  EXPECT_EQ(parser->GetVarValue("WF_Applevel"), "0");
  // Record 1 gave a bar a few lines above, so the refusal can only come from Active.
  rt->Active = false;
  EXPECT_FALSE(rt->EnableToolbar("ordr", "1", "orders"));
}

// The role list stored with the record decides: it starts as manager and buyer, and bob's approval
// takes his role out, which costs him his buttons but not erin hers.
TEST_P(RuntimeBar, AtAMandatoryLevelOnlyThePendingRolesAreOffered) {
  Levels("WK2", "Mandatory",
         "<root maxlevel=\"3\">"
         "<Level1 role=\"clerk\"><actions approve=\"y\" reject=\"y\"/></Level1>"
         "<Level2 role=\"manager,buyer\"><actions approve=\"y\" reject=\"y\" return=\"y\"/>"
         "<mndtry>y</mndtry></Level2>"
         "<Level3 role=\"director\"><actions approve=\"y\" reject=\"y\"/></Level3>"
         "</root>");
  Staff();
  User("erin", "buyer");
  Attach("WK2");
  Runtime();
  ASSERT_TRUE(Save(1));
  ASSERT_EQ(Primary(1), "WK2 1 1 4 [manager,buyer]");
  // EXPECT_TRUE rather than ASSERT_TRUE, because a fatal assertion returns without a value and
  // would not compile in a lambda that returns a string.
  auto offered = [this](const char* user, const char* groups) {
    Act(user, groups);
    EXPECT_TRUE(rt->EnableToolbar("ordr", "1", "orders"));
    return Btn();
  };
  EXPECT_EQ(offered("bob", "manager,"), "a~r~t~");
  EXPECT_EQ(offered("erin", "buyer,"), "a~r~t~");
  ASSERT_EQ(Job(1, "approve", "bob", "manager,"), "");
  // The record already stands at level 2 while the buyer is pending, so erin is now offered
  // actions at the record's own level, not at the one after it.
  ASSERT_EQ(Primary(1), "WK2 2 1 4 [buyer]");
  EXPECT_EQ(offered("bob", "manager,"), "");
  EXPECT_EQ(offered("erin", "buyer,"), "a~r~t~");
}

TEST_P(RuntimeBar, AHandedOverTaskOffersApproveAndReject) {
  Staff();
  User("frank", "assistant");
  User("gina", "assistant");
  Attach("WK1");
  Runtime();
  ASSERT_TRUE(Save(1));
  std::string failed;
  InTransaction([&] {
    failed = rt->UpdateDelegatedTasks("ordr", "Purchase Order", "bob", "frank", 1, false, "f");
  });
  ASSERT_EQ(failed, "");
  // The delegate acts in the groups the hander had.
  Act("frank", "assistant,");
  ASSERT_TRUE(rt->EnableToolbar("ordr", "1", "orders"));
  // bob himself is offered return as well; the delegate is not.
  EXPECT_EQ(Btn(), "a~r~");
  // An assistant has no level in this workflow. The 2 is the managers' level, reached through
  // bob's hand-over.
  EXPECT_EQ(rt->EnblAppLevel, 2);
  EXPECT_TRUE(rt->EnabledTrans);
  // A hander without a role of the workflow leaves the delegate nothing.
  Exec("insert into qndelegatedtasks (fromuser, sname, recordid, delegated, del_user, "
       "finalapprove, uroles) values ('henry', 'ordr', 1, 'T', 'gina', 'f', 'porter')");
  Act("gina", "assistant,");
  // Empties frank's actions, so the empty bar below is gina's own result. The call still returns
  // true: there is a bar, but with nothing on it.
  rt->WActList.Clear();
  ASSERT_TRUE(rt->EnableToolbar("ordr", "1", "orders"));
  EXPECT_EQ(rt->EnblAppLevel, 0);
  EXPECT_FALSE(rt->EnabledTrans);
  EXPECT_EQ(Btn(), "");
}

TEST_P(RuntimeBar, ARejectedRecordIsNotEditable) {
  Staff();
  Attach("WK1");
  Runtime();
  ASSERT_TRUE(Save(1));
  ASSERT_EQ(Job(1, "reject", "bob", "manager,"), "");
  // Job stamps the row with the current time, so the expected text has to be built from what was
  // stored.
  const std::string when = Value(
      "select app_datetime from ordrworkflow where recordid = 1 and updusername = 'bob'");
  Act("dave", "director,");
  rt->WActList.Clear();
  // Put in by hand to show that a rejected record leaves the list as it was: "a~" below is this
  // entry, not an offer.
  rt->WActList.Add("approve");
  ASSERT_TRUE(rt->EnableToolbar("ordr", "1", "orders"));
  EXPECT_FALSE(rt->EnabledTrans);
  // PostgreSQL's text only loses its seconds. MariaDB's is rearranged: 2026-03-01 09:01:00 becomes
  // 01/03/2026 09:01.
  const std::string shown = Pg() ? when.substr(0, 16)
                                 : when.substr(8, 2) + "/" + when.substr(5, 2) + "/" +
                                       when.substr(0, 4) + " " + when.substr(11, 5);
  EXPECT_EQ(rt->StrStatus, "Rejected by 'bob' on " + shown + ".");
  EXPECT_EQ(Btn(), "a~");
  EXPECT_EQ(parser->GetVarValue("WF_Status"), "rejected");
}

TEST_P(RuntimeBar, BackBelowTheStartLevelOnlyTheOthersMayActWithoutReturn) {
  Staff();
  Attach("WK1");
  Runtime();
  // bob started it at his level 2; dave returned it to the managers.
  Exec("insert into orders (ordersid, amount, wkid, app_level, app_slevel, app_desc, wfroles) "
       "values (30, 1, 'WK1', 1, 2, 3, '')");
  WriteHistory(30, {"bob 0 0", "bob 2 4", "dave 3 3"});
  // Both users get an open task, so the difference between their bars comes from the start-level
  // rule and not from a missing task.
  OpenTask(30, "bob", 1, "dave");
  OpenTask(30, "carol", 1, "dave");
  struct {
    const char* user;
    const char* groups;
    const char* btn;
  } cases[] = {
      {"carol", "assistant,", "a~r~"},  // not among the starters: no return
      {"bob", "manager,", ""},          // a starter without delegators
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    Act(c.user, c.groups);
    ASSERT_TRUE(rt->EnableToolbar("ordr", "30", "orders"));
    EXPECT_EQ(Btn(), c.btn);
  }
}

TEST_P(RuntimeBar, StatusTextOfTheLatestLevel) {
  Staff();
  User("erin", "buyer");
  User("olga", "manager", "", false);  // inactive
  Attach("WK1");
  Runtime();
  // t0 to t3 are the minutes WriteHistory gives to rows 0 to 3 of a case.
  const std::string t0 = Shown(1, 9, 0), t1 = Shown(1, 9, 1), t2 = Shown(1, 9, 2),
                    t3 = Shown(1, 9, 3);
  // Entries of the latest level share the time of the newest one: bob's approval is stored at
  // 09:02 and erin's at 09:03, yet both are shown with t3. Two entries at level 0 turn "Created"
  // into "Modified". Pending users stop at three, followed by dots, and the inactive olga is left
  // out.
  struct {
    std::vector<std::string> history;
    std::vector<std::string> pending;
    std::string text;
  } cases[] = {
      {{"alice 0 0"}, {}, "Created by 'alice' on " + t0 + "."},
      {{"alice 0 0", "alice 0 0"},
       {},
       "Modified by 'alice' on " + t1 + ", Modified by 'alice' on " + t1 + "."},
      {{"alice 0 0", "alice 1 4", "bob 2 4", "erin 2 4"},
       {"dave"},
       "Approved by 'bob' on " + t3 + ", Approved by 'erin' on " + t3 + ". Pending with 'dave'."},
      {{"alice 1 4", "bob 2 4 Autoforwarded", "dave 2 3 Autoreturned"},
       {},
       "Autoforwarded by system on " + t2 + ", Autoreturned by system on " + t2 + "."},
      {{"alice 1 4", "carol 2 2 Forwarded by carol for bob", "sys 2 4 Autoapproved for buyer role."},
       {},
       "Forwarded by carol for bob on " + t2 + ", Autoapproved by system on " + t2 + "."},
      {{"carol 2 4 Approved by carol for bob", "dave 3 3 note"},
       {"bob", "carol"},
       "Returned by 'dave' on " + t1 + ". Pending with 'bob','carol'."},
      {{"alice 1 4"},
       {"bob", "carol", "dave", "erin", "olga"},
       "Approved by 'alice' on " + t0 + ". Pending with 'bob','carol','dave'..."},
      {{}, {"bob", "olga"}, " Pending with 'bob'."},
  };
  // Each case has its own record id, from 41 on, so rows of one can't appear in the text of
  // another. No orders row exists for them; the text comes from history and tasks.
  int id = 40;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ++id;
    WriteHistory(id, c.history);
    for (const auto& u : c.pending) OpenTask(id, u);
    EXPECT_EQ(rt->GetStatus("ordr", std::to_string(id)), c.text);
  }
  // A record id that is not a number raises an exception instead of giving a status text.
  EXPECT_THROW(rt->GetStatus("ordr", "1 or 1=1"), EConvertError);
}

TEST_P(RuntimeBar, ACustomerSeesAWorkInProgressAsUnderProcess) {
  Staff();
  User("cust", "customer");
  // The role type, not the group name passed to Runtime, is what this case sets up for the
  // customer's view.
  Exec("update qnusers set roletype = 'Customer' where username = 'cust'");
  Runtime("cust", "customer,");
  WriteHistory(50, {"alice 1 4", "carol 2 2"});
  WriteHistory(51, {"alice 1 4", "bob 2 4"});
  WriteHistory(52, {"alice 0 0"});
  rt->WActList.Clear();
  EXPECT_EQ(rt->GetStatus("ordr", "50"), "Under Process");
  EXPECT_EQ(rt->AppStatus, "Review");
  // The list was emptied before, so this is the one action the customer gets for a record in
  // progress.
  EXPECT_EQ(wftest::Items(rt->WActList), (Lines{"view comments"}));
  EXPECT_EQ(rt->GetStatus("ordr", "51"), "Approved by 'bob' on " + Shown(1, 9, 1) + ".");
  EXPECT_EQ(rt->GetStatus("ordr", "52"), "Created by 'alice' on " + Shown(1, 9, 0) + ".");
  // Anybody else sees the entries.
  Act("dave", "director,");
  EXPECT_EQ(rt->GetStatus("ordr", "50"), "Forwarded by 'carol' on " + Shown(1, 9, 1) + ".");
}

// Without this the TEST_P cases would not run. Each runs once per name, and the name picks the
// server.
INSTANTIATE_TEST_SUITE_P(Servers, RuntimeBar, ::testing::Values("postgre", "mysql"));

}  // namespace
