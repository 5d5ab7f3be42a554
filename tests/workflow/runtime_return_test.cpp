// Returning a task on PostgreSQL and MariaDB, in the approval jobs' order:
// back to the last actor and on to the initiator, past a level whose
// members left, never to a skipped level's or a return's user, a return by
// a hand-over's delegate, and a return from a mandatory level.

#include <gtest/gtest.h>

#include "tests/workflow/runtime_fixture.h"

namespace {

using rttest::Lines;

constexpr const char* kMandatory =
    "<root maxlevel=\"3\">"
    "<Level1 role=\"clerk\"><actions approve=\"y\" reject=\"y\"/></Level1>"
    "<Level2 role=\"manager,buyer\"><actions approve=\"y\" reject=\"y\" return=\"y\"/>"
    "<mndtry>y</mndtry></Level2>"
    "<Level3 role=\"director\"><actions approve=\"y\" reject=\"y\" return=\"y\"/></Level3>"
    "</root>";

class RuntimeReturn : public rttest::RuntimeServerTest {
 protected:
  void Saved(std::initializer_list<int> ids, const std::string& wkid = "WK1") { SavedUnder(ids, wkid, kMandatory); }
  // Open tasks of the record: "towhom from level".
  Lines OpenOnly(int id, const std::string& extra = "") {
    Lines out;
    for (const auto& t :
         Column("select concat(towhom, ' ', fromwhom, ' ', app_level" + extra +
                ") from qntasks where status = 1 and recordid = " + std::to_string(id)))
      out.push_back(t);
    std::sort(out.begin(), out.end());
    return out;
  }
  // A history row of the record written now plus a few seconds, newer than
  // every row of the steps so far.
  void Entry(int id, const std::string& user, int level, int code, const std::string& comments) {
    const std::string at =
        Pg() ? "to_char(localtimestamp + interval '5 second', 'DD/MM/YYYY HH24:MI:SS')"
             : "date_format(now() + interval 5 second, '%Y-%m-%d %H:%i:%s')";
    Exec("insert into ordrworkflow (recordid, updusername, app_datetime, app_level, app_desc, "
         "comments) values (" +
         std::to_string(id) + ", '" + user + "', " + at + ", " + std::to_string(level) + ", " +
         std::to_string(code) + ", '" + comments + "')");
  }
};

TEST_P(RuntimeReturn, BackToTheLastActorThenToTheInitiator) {
  Saved({1});
  ASSERT_EQ(Job(1, "approve", "bob", "manager,"), "");
  ASSERT_EQ(Job(1, "return", "dave", "director,"), "");
  EXPECT_EQ(Primary(1), "WK1 1 1 3 []");
  EXPECT_EQ(History(1).back(), "dave 3 3 ");
  EXPECT_EQ(OpenOnly(1), (Lines{"bob dave 1", "carol dave 1"}));
  EXPECT_EQ(rt->AppStatus, "return");
  EXPECT_EQ(parser->GetVarValue("WF_Applevel"), "1");

  // Below the start level the record goes back to the users who started it.
  ASSERT_EQ(Job(1, "return", "bob", "manager,"), "");
  EXPECT_EQ(Primary(1), "WK1 0 1 3 []");
  EXPECT_EQ(History(1).back(), "bob 2 3 ");
  EXPECT_EQ(OpenOnly(1), (Lines{"alice bob 0"}));
}

TEST_P(RuntimeReturn, LevelWhoseMembersLeftIsAutoreturned) {
  Saved({1});
  ASSERT_EQ(Job(1, "approve", "bob", "manager,"), "");
  Exec("update qnusers set actflag = 'f' where username = 'bob'");
  ASSERT_EQ(Job(1, "return", "dave", "director,"), "");
  EXPECT_EQ(Primary(1), "WK1 0 1 3 []");
  const Lines history = History(1);
  EXPECT_EQ(Lines(history.end() - 2, history.end()),
            (Lines{"dave 3 3 ", "dave 2 3 Autoreturned"}));
  EXPECT_EQ(OpenOnly(1), (Lines{"alice Auto 0"}));
}

TEST_P(RuntimeReturn, SkippedLevelsAndReturnsAreNotReturnedTo) {
  Saved({1, 2});
  // Newer than bob's approval at level 2, each at level 1: returned to,
  // either would send the record back to the initiator.
  const struct {
    int id;
    int code;
    const char* comments;
  } rows[] = {{1, 2, "Skipped"}, {2, 3, ""}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.id);
    ASSERT_EQ(Job(r.id, "approve", "bob", "manager,"), "");
    Entry(r.id, "zed", 1, r.code, r.comments);
    ASSERT_EQ(Job(r.id, "return", "dave", "director,"), "");
    EXPECT_EQ(Primary(r.id), "WK1 1 1 3 []");
    EXPECT_EQ(OpenOnly(r.id), (Lines{"bob dave 1", "carol dave 1"}));
  }
}

TEST_P(RuntimeReturn, DelegateReturnsAHandOver) {
  Saved({1});
  User("frank", "assistant");
  Age();
  Act("bob", "manager,");
  ASSERT_TRUE(rt->EnableToolbar("ordr", "1", "orders"));
  std::string failed;
  InTransaction([&] {
    failed = rt->UpdateDelegatedTasks("ordr", "Purchase Order", "bob", "frank", 1, false, "f");
  });
  ASSERT_EQ(failed, "");

  // The runner's own user is somebody else: the delegate's rows are what
  // the return must move.
  gf->username = "runner";
  ASSERT_EQ(Job(1, "return", "frank", "assistant,"), "");
  EXPECT_EQ(Primary(1), "WK1 0 1 3 []");
  EXPECT_EQ(History(1).back(), "frank 2 3 Returned by frank");
  EXPECT_EQ(OpenOnly(1, ", ' ', message"),
            (Lines{"bob frank 0 Purchase Order has been returned by frank"}));
  EXPECT_EQ(Value("select count(*) from qndelegatedtasks where recordid = 1"), "0");
}

TEST_P(RuntimeReturn, ReturnFromAMandatoryLevel) {
  Saved({1}, "WK2");
  ASSERT_EQ(Primary(1), "WK2 1 1 4 [manager,buyer]");
  ASSERT_EQ(Job(1, "return", "bob", "manager,"), "");
  EXPECT_EQ(Primary(1), "WK2 0 1 3 []");
  EXPECT_EQ(History(1).back(), "bob 2 3 ");
  EXPECT_EQ(OpenOnly(1), (Lines{"alice bob 0"}));
}

INSTANTIATE_TEST_SUITE_P(Servers, RuntimeReturn, ::testing::Values("postgre", "mysql"));

}  // namespace
