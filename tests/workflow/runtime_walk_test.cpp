// The level walk of a new record's save on PostgreSQL and MariaDB: the
// saver's own level, levels passed automatically, mandatory levels, jumps
// asked for by the status handler and forced approval.

#include <gtest/gtest.h>

#include "tests/workflow/runtime_fixture.h"

namespace {

using rttest::Lines;

// Saves a new record once for every row of a table of walks and compares where the walk stops,
// what history it writes and who gets a task. A TPerson is one user set up for such a walk; an
// inactive one, or one whose membership has ended, leaves a level without somebody to act. The
// last test skips saving and asks directly for the saver's level.
struct TPerson {
  const char* name;
  const char* group;
  bool active = true;
  const char* until = "";
};

// The rows fill these fields by position, so a field added in the middle shifts all that follow.
struct TWalkCase {
  const char* name;
  const char* levels;
  std::vector<TPerson> people;
  const char* saver;
  // Handed to Runtime() as the saver's groups, apart from the group stored for that user in
  // people.
  const char* groups;
  // Run by the status handler; sets parser variables as status actions do.
  std::function<void(TGelmarEVAL&)> onStatus;
  const char* force;  // "Zyv_WK1ForceUsersAppr", "" for none
  // Workflow, level, start level, status code and, in brackets, the roles still to approve. "WK1 2
  // 1 4 [manager]" stands at level 2, started at level 1, and waits for a manager.
  const char* primary;
  // User, level, code and comment, oldest first.
  Lines history;
  // Receiver, sender, level and status. The level is the one already passed: dave of level 3 gets
  // "dave Auto 2 1".
  Lines tasks;
};

// Both roles of level 2 have to approve. The capital "Y" counts as mandatory just like the "y"
// used elsewhere.
const char* kMandatorySecond =
    "<root maxlevel=\"3\">"
    "<Level1 role=\"clerk\"><actions approve=\"y\"/></Level1>"
    "<Level2 role=\"manager,auditor\"><actions approve=\"y\"/><mndtry>Y</mndtry></Level2>"
    "<Level3 role=\"director\"><actions approve=\"y\"/></Level3>"
    "</root>";

const char* kFiveLevels =
    "<root maxlevel=\"5\">"
    "<Level1 role=\"clerk\"><actions approve=\"y\"/></Level1>"
    "<Level2 role=\"manager\"><actions approve=\"y\"/></Level2>"
    "<Level3 role=\"auditor\"><actions approve=\"y\"/></Level3>"
    "<Level4 role=\"controller\"><actions approve=\"y\"/></Level4>"
    "<Level5 role=\"director\"><actions approve=\"y\" review=\"y\"/></Level5>"
    "</root>";

// A status action that asks for level `to` when the record stands at `at`.
std::function<void(TGelmarEVAL&)> JumpAt(const char* at, const char* to) {
  // The lambda keeps the two pointers, not copies of the text, so callers must pass strings that
  // outlive it, such as literals. At a level other than `at` the variable stays as it is.
  return [at, to](TGelmarEVAL& p) {
    if (p.GetVarValue("WF_Applevel") == at) p.RegisterVar("WF_Applevel", 'n', to);
  };
}

// No auditor is among them, which the mandatory case relies on. The list must stay above kWalks,
// whose rows copy it while the file's statics are initialised in order.
const std::vector<TPerson> kStaff = {{"alice", "clerk"}, {"bob", "manager"}, {"dave", "director"}};

// In the status codes 0 is a plain save, 1 the final approval, 2 a skipped level, 4 an approval
// and 9 an orphaned record. A nullptr handler becomes an empty function, which the test checks
// for.
const TWalkCase kWalks[] = {
    {"a level without active members is passed",
     rttest::kThreeLevels,
     {{"alice", "clerk"}, {"bob", "manager", false}, {"dave", "director"}},
     "alice",
     "clerk",
     nullptr,
     "",
     "WK1 2 1 4 []",
     {"alice 1 0 ", "alice 2 4 Autoforwarded"},
     {"dave Auto 2 1"}},
    {"passing the last level leaves the record orphaned",
     rttest::kThreeLevels,
     {{"alice", "clerk"}, {"bob", "manager", false}, {"dave", "director", false}},
     "alice",
     "clerk",
     nullptr,
     "",
     "WK1 3 1 9 []",
     {"alice 1 0 ", "alice 2 4 Autoforwarded", "alice 3 4 Autoforwarded"},
     {}},
    {"a mandatory level approves the role nobody holds and waits for the other",
     kMandatorySecond,
     kStaff,
     "alice",
     "clerk",
     nullptr,
     "",
     "WK1 2 1 4 [manager]",
     {"alice 1 0 ", "alice 2 4 Autoapproved for auditor role."},
     {"bob alice 1 1"}},
    {"level 100 from the status handler is the final approval",
     rttest::kThreeLevels,
     kStaff,
     "alice",
     "clerk",
     JumpAt("1", "100"),
     "",
     "WK1 3 1 1 []",
     {"alice 0 0 ", "alice 3 1 "},
     {}},
    {"a jump from level 2 to 5 skips levels 3 and 4",
     kFiveLevels,
     {{"alice", "clerk"},
      {"bob", "manager"},
      {"erin", "auditor"},
      {"frank", "controller"},
      {"dave", "director"}},
     "bob",
     "manager",
     JumpAt("2", "5"),
     "",
     "WK1 4 2 2 []",
     {"bob 2 0 ", "bob 3 2 Skipped", "bob 4 2 Skipped"},
     {"dave bob 4 1"}},
    {"forced approval by a member of the saver's level",
     rttest::kThreeLevels,
     kStaff,
     "alice",
     "clerk",
     nullptr,
     "true",
     "WK1 1 1 4 []",
     {"alice 0 0 ", "alice 1 4 "},
     {}},
    {"forced approval leaves the saver's level to its members",
     rttest::kThreeLevels,
     // alice's group ends today: her level is found, but she is no member.
     {{"alice", "clerk", true, "today"},
      {"erin", "clerk"},
      {"bob", "manager"},
      {"dave", "director"}},
     "alice",
     "clerk",
     nullptr,
     "T",
     "WK1 0 0 0 []",
     {"alice 0 0 "},
     {"erin alice 0 1"}},
    {"a mandatory level without roles is passed like any other",
     "<root maxlevel=\"3\">"
     "<Level1 role=\"clerk\"><actions approve=\"y\"/></Level1>"
     "<Level2 role=\"\"><actions approve=\"y\"/><mndtry>y</mndtry></Level2>"
     "<Level3 role=\"director\"><actions approve=\"y\"/></Level3>"
     "</root>",
     kStaff,
     "alice",
     "clerk",
     nullptr,
     "",
     "WK1 2 1 4 []",
     {"alice 1 0 ", "alice 2 4 Autoforwarded"},
     {"dave Auto 2 1"}},
    {"a saver at the last level approves finally",
     rttest::kThreeLevels,
     kStaff,
     "dave",
     "director",
     nullptr,
     "",
     "WK1 3 3 1 []",
     {"dave 0 0 ", "dave 3 1 "},
     {}},
};

class RuntimeWalk : public rttest::RuntimeServerTest {
 protected:
  // The cases share one database and each saves record 1, so what the previous one left has to go
  // first.
  void Clear() {
    for (const char* t : {"qnusers", "qnuserlevelgroups", "qndelegateusers", "qntasks",
                          "ordrworkflow", "orders", "qnattachworkflow"})
      Exec(std::string("delete from ") + t);
  }
};

TEST_P(RuntimeWalk, NewRecordWalksToTheFirstLevelWithSomebodyToAct) {
  for (const TWalkCase& c : kWalks) {
    SCOPED_TRACE(c.name);
    Clear();
    Levels("WK1", "Purchase", c.levels);
    Attach("WK1");
    for (const TPerson& p : c.people) User(p.name, p.group, "", p.active, p.until);
    // A new parser drops variables of the previous case, such as a forced approval or a level
    // asked for by a jump.
    parser = std::make_unique<TGelmarEVAL>(prov.get());
    // An empty string leaves the variable unregistered; "true" and "T" both switch forcing on.
    if (*c.force) parser->RegisterVar("Zyv_WK1ForceUsersAppr", 'c', c.force);
    // The handler refers to the row in the static table, so it stays valid after the loop moves
    // on. Without a handler an empty function replaces the one of the case before.
    onStatus = c.onStatus ? [this, &c] { c.onStatus(*parser); } : std::function<void()>();
    Runtime(c.saver, c.groups);
    ASSERT_TRUE(Save(1));
    EXPECT_EQ(Primary(1), c.primary);
    EXPECT_EQ(History(1), c.history);
    EXPECT_EQ(Tasks(1), c.tasks);
  }
}

TEST_P(RuntimeWalk, TheSaversLevelIsTheFirstOfHerGroupsAfterTheRecordsLevel) {
  Runtime("xena", "x");
  TWorkflowRuntimeProbe::UseLevels(
      *rt,
      "<root maxlevel=\"4\"><Level1 role=\"a\"/><Level2 role=\"x,b\"/><Level3 role=\"b\"/>"
      "<Level4 role=\"c,x\"><actions approve=\"y\"/></Level4></root>");
  // From level 0 the first level with x is 2; after 2 it is 4; after 4 there is none, which gives
  // 0. Level 2 has the roles "x,b": given exactly these it counts as done and the answer is 4,
  // while "x,y" differs and keeps it at 2.
  struct {
    int applevel;
    const char* roles;
    int level;
  } cases[] = {
      {0, "", 2},    {2, "", 4},
      {2, "x,y", 2},  // roles other than the level's own keep it in question
      {2, "x,b", 4}, {4, "", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TWorkflowRuntimeProbe::GetUserLevel(*rt, c.applevel, c.roles), c.level)
        << c.applevel << " " << c.roles;
}

INSTANTIATE_TEST_SUITE_P(Servers, RuntimeWalk, ::testing::Values("postgre", "mysql"));

}  // namespace
