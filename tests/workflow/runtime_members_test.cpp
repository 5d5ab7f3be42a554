// Who the runtime addresses, and which attached workflow it takes, on
// PostgreSQL and MariaDB: group and delegation dates, identity fields, the
// reporting-to chain, the custom member SQL, the attachment conditions and
// the start-level user of a record.

#include <gtest/gtest.h>

#include "tests/workflow/runtime_fixture.h"

namespace {

using rttest::Lines;
using P = TWorkflowRuntimeProbe;

// The purchase workflow with the manager's level narrowed by identification.
std::string NarrowedSecondLevel(const std::string& identification) {
  return "<root maxlevel=\"3\">"
         "<Level1 role=\"clerk\"><actions approve=\"y\"/></Level1>"
         "<Level2 role=\"manager\"><actions approve=\"y\"/><identification>" +
         identification +
         "</identification></Level2>"
         "<Level3 role=\"director\"><actions approve=\"y\"/></Level3>"
         "</root>";
}

class RuntimeMembers : public rttest::RuntimeServerTest {};

TEST_P(RuntimeMembers, AGroupEndingTodayCountsForTheDayButNotForNow) {
  User("alice", "clerk");
  User("bob", "manager");
  User("gina", "manager", "", true, "today");
  Exec("insert into qndelegateusers (fromuser, touser, todate) values ('gina', 'alice', " +
       Today() + ")");
  Runtime();
  // The member lookup compares the server's date and time ...
  EXPECT_EQ(P::LevelUsers(*rt, "manager"), (Lines{"bob"}));
  // ... the delegation and the delegator's groups the date alone: alice
  // reaches gina's level through her.
  EXPECT_EQ(P::GetDelegations(*rt, "alice", "ToUser"), "gina");
  EXPECT_EQ(P::GetDelegations(*rt, "gina", "FromUser"), "alice");
  P::UseLevels(*rt, rttest::kThreeLevels);
  EXPECT_EQ(P::GetUserLevel(*rt, 1, ""), 2);
  EXPECT_TRUE(rt->ProcessForDelegatedUser);
}

TEST_P(RuntimeMembers, AnIdentityFieldNarrowsTheMembersAndTravelsWithTheTasks) {
  TStringList f, t, w;
  f.Add("branch");
  t.Add("c");
  w.Add("20");
  wf->AddUserFields(f, t, w);
  Levels("WK1", "Purchase", NarrowedSecondLevel("branch"));
  Attach("WK1");
  User("alice", "clerk");
  User("bob", "manager");
  User("frank", "manager");
  User("dave", "director");
  Exec("update qnusers set branch = 'north,south' where username = 'bob'");
  Exec("update qnusers set branch = 'east' where username = 'frank'");
  parser->RegisterVar("branch", 'c', "north");
  Runtime();
  ASSERT_TRUE(Save(1));
  EXPECT_EQ(Tasks(1, ", ' ', branch"), (Lines{"bob alice 1 1 north"}));
}

TEST_P(RuntimeMembers, AReportingToLevelAddressesTheSaversSuperior) {
  Levels("WK1", "Purchase", NarrowedSecondLevel("ReportingTo"));
  Attach("WK1");
  User("alice", "clerk", "frank");
  User("bob", "manager", "dave");
  User("frank", "manager", "dave");
  User("dave", "director");
  Runtime();
  ASSERT_TRUE(Save(1));
  EXPECT_EQ(Tasks(1), (Lines{"frank alice 1 1"}));
}

TEST_P(RuntimeMembers, ACustomMemberSqlGetsTheRolesAndTheParserValues) {
  gf->AppVars->Add("m_workflow=custom");
  parser->RegisterVar("m_workflow", 'c',
                      "select username,usergroup from qnuserlevelgroups where (usergroup in "
                      "(:to_role) and username <> :skipuser) or username in (:roles)");
  parser->RegisterVar("skipuser", 'c', "frank");
  Levels("WK1", "Purchase", NarrowedSecondLevel("custom"));
  Attach("WK1");
  User("alice", "clerk");
  User("bob", "manager");
  User("frank", "manager");
  User("dave", "director");
  Runtime();
  ASSERT_TRUE(Save(1));
  EXPECT_EQ(Tasks(1), (Lines{"bob alice 1 1"}));

  struct {
    const char* sql;
    const char* list;
    const char* expanded;
  } cases[] = {
      {"u in (:list)", "'a','b'", "u in ('a','b')"},
      {"u in (:list)", "", "u in (' ')"},
      {"u in (:a) and g in (:b)", "'r'", "u in ('r') and g in ('r')"},
      {"u in (:open", "'r'", "u in (:open"},
  };
  for (const auto& c : cases) EXPECT_EQ(P::ExpandListParams(*rt, c.sql, c.list), c.expanded);
}

TEST_P(RuntimeMembers, TheAttachmentWhoseConditionHoldsIsChosen) {
  Levels("WK2", "Sales Flow", rttest::kThreeLevels);
  struct TAttach {
    const char* wkid;  // "" for the multi-condition row
    const char* condition;
  };
  struct {
    const char* name;
    std::vector<TAttach> attachments;
    const char* chosen;  // "" when none applies
  } cases[] = {
      {"a condition giving lower-case t", {{"WK1", "{t}"}}, "WK1"},
      {"a false condition, then an empty one", {{"WK1", "{f}"}, {"WK2", ""}}, "WK2"},
      {"rows are tried by workflow number", {{"WK2", ""}, {"WK1", "{t}"}}, "WK1"},
      {"an expression set names the workflow by caption",
       {{"", "<root><c1><l1>zyvworkflow := {sales flow}</l1></c1></root>"}},
       "WK2"},
      {"nothing applies", {{"WK1", "{f}"}}, ""},
  };
  User("alice", "clerk");
  User("bob", "manager");
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("delete from qnattachworkflow");
    for (const TAttach& a : c.attachments)
      if (*a.wkid)
        Attach(a.wkid, a.condition);
      else
        wf->SaveMultiCondAttach("ordr", LoadXMLData(a.condition));
    Runtime();
    ++id;
    EXPECT_EQ(Save(id), *c.chosen != 0);
    EXPECT_EQ(Value("select coalesce(wkid, '') from orders where ordersid = " + std::to_string(id)),
              c.chosen);
  }
}

TEST_P(RuntimeMembers, TheStartLevelUserSavedFirstAtTheStartLevel) {
  Attach("WK1");
  Exec("insert into orders (ordersid, wkid, app_level, app_slevel) values (7, 'WK1', 2, 1)");
  // bob's row is written first and on the same day: the earliest time of
  // day decides, in the afternoon as well.
  auto row = [&](const char* user, int level, const char* day, const char* time) {
    const std::string text =
        Pg() ? std::string(day) + "/12/2026 " + time : std::string("2026-12-") + day + " " + time;
    Exec(std::string("insert into ordrworkflow (recordid, updusername, app_datetime, app_level, "
                     "app_desc) values (7, '") +
         user + "', '" + text + "', " + std::to_string(level) + ", 4)");
  };
  row("bob", 1, "05", "14:00:00");
  row("alice", 1, "05", "13:00:00");
  row("zed", 0, "04", "09:00:00");
  row("yan", 1, "06", "08:00:00");
  Runtime("alice", "clerk");
  EXPECT_EQ(rt->GetCurrentAppLevel("ordr", "orders", "7"), 2);
  EXPECT_EQ(rt->StAppLevel, 1);
  EXPECT_EQ(P::GetStartLevelUser(*rt, "ordr", "7"), "alice");
  // alice started the workflow, and the record is past her level.
  EXPECT_FALSE(rt->DoWorkflowProcess("ordr", "orders", "7"));
  Exec("update orders set app_level = 0 where ordersid = 7");
  EXPECT_TRUE(rt->DoWorkflowProcess("ordr", "orders", "7"));
  Act("bob", "manager");
  EXPECT_FALSE(rt->DoWorkflowProcess("ordr", "orders", "7"));
}

TEST_P(RuntimeMembers, StayingAtTheLevelClosesOnlyTheTasksOfTheCoveredRoles) {
  User("alice", "clerk");
  User("bob", "manager");
  struct {
    const char* removed;
    Lines tasks;  // "towhom status"
  } cases[] = {
      {"manager", {"alice 1", "bob 0"}},
      // Nobody holds the covered role: the acting user's own task alone.
      {"auditor", {"alice 0", "bob 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.removed);
    Exec("delete from qntasks");
    for (const char* u : {"alice", "bob"})
      Exec(std::string("insert into qntasks (towhom, fromwhom, sname, recordid, status) values "
                       "('") +
           u + "', 'x', 'ordr', 1, 1)");
    Runtime();
    P::UseLevels(*rt, rttest::kThreeLevels);
    P::CloseAfterCovering(*rt, c.removed);
    Lines tasks = Column("select concat(towhom, ' ', status) from qntasks");
    std::sort(tasks.begin(), tasks.end());
    EXPECT_EQ(tasks, c.tasks);
  }
}

TEST_P(RuntimeMembers, APendingRoleIsTheUsersOwnOrComesThroughADelegator) {
  User("alice", "clerk");
  User("gina", "assistant");
  Runtime();
  EXPECT_FALSE(P::HasPendingRole(*rt, ""));
  EXPECT_TRUE(P::HasPendingRole(*rt, "manager,clerk"));
  EXPECT_FALSE(P::HasPendingRole(*rt, "manager"));
  // A delegator counts even when none of her groups is pending; her groups
  // are kept for the check of the caller.
  Delegate("gina", "alice");
  EXPECT_TRUE(P::HasPendingRole(*rt, "manager"));
  EXPECT_EQ(P::DelegatedRoles(*rt), "assistant,");
}

INSTANTIATE_TEST_SUITE_P(Servers, RuntimeMembers, ::testing::Values("postgre", "mysql"));

}  // namespace
