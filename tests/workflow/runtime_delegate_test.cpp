// Delegated tasks on PostgreSQL and MariaDB: handing a record's task over
// and back, the check of the acting user's hand-over, closing them on a
// final approval, and the lookups between delegates and the users who
// handed over.

#include <gtest/gtest.h>

#include "tests/workflow/runtime_fixture.h"

// Hands a record's task from user to user and checks the task, history and hand-over tables after
// each step. Saved() must come first in a test, since it creates the runtime and the record; then
// HandOver runs the real update in a transaction, or Row writes a hand-over row directly where
// only the lookups matter. The probe passes calls on to the runtime's inner lookups and reads the
// fields they leave behind. It stands outside the unnamed namespace, where other code can name it.
struct TWorkflowDelegateProbe {
  static bool CheckDelegatedTask(TWorkflowRuntime& r, const std::string& user, double recordid) {
    // The check takes no user argument and works from this field, which keeps the new name after
    // the call.
    r.FUsername = user;
    return r.CheckDelegatedTask("ordr", recordid);
  }
  // This and the group below are results of the last CheckDelegatedTask, so read them before
  // checking another user.
  static bool FinalApprove(const TWorkflowRuntime& r) { return r.DlgTaskFinalApprove; }
  static std::string FromUserGroup(const TWorkflowRuntime& r) { return r.DlgFromUserGroup; }
  static bool UserExists(TWorkflowRuntime& r, const std::string& u) { return r.UserExists(u); }
  static void CloseDelegatedTask(TWorkflowRuntime& r, const std::string& recordid) {
    r.CloseDelegatedTask("ordr", recordid);
  }
  static std::string GetDelegatingUser(TWorkflowRuntime& r, const std::string& user,
                                       const std::string& recordid) {
    return r.GetDelegatingUser(user, recordid);
  }
  // The runtime rewrites the list in place; the users are copied into a TStringList and read back,
  // so callers can compare plain vectors.
  static std::vector<std::string> ReplaceByDelegates(TWorkflowRuntime& r,
                                                     std::vector<std::string> users,
                                                     const std::string& recordid) {
    TStringList l;
    for (const auto& u : users) l.Add(u);
    r.ReplaceByDelegates(l, recordid);
    return wftest::Items(l);
  }
};

namespace {

using P = TWorkflowDelegateProbe;
using rttest::Lines;

class RuntimeDelegate : public rttest::RuntimeServerTest {
 protected:
  // alice's save of record 1: open tasks for bob and carol at level 1.
  void Saved() {
    Staff();
    User("erin", "assistant");
    User("frank", "assistant");
    // The attachment must exist before Runtime(), because a runtime created without one is not
    // active.
    Attach("WK1");
    Runtime();
    ASSERT_TRUE(Save(1));
  }
  // Returns the runtime's error text, empty on success. The id is a double so that a test can pass
  // a fraction.
  std::string HandOver(const std::string& from, const std::string& to, bool returned,
                       const std::string& finalapp, double id = 1,
                       const std::string& sname = "ordr") {
    std::string failed;
    InTransaction([&] {
      failed = rt->UpdateDelegatedTasks(sname, "Purchase Order", from, to, id, returned, finalapp);
    });
    return failed;
  }
  // The coalesce calls matter on MariaDB, where concat gives null as soon as one part is null. The
  // sort is needed because the query sets no order.
  Lines HandOvers() {
    Lines out = Column(
        "select concat(fromuser, ' ', del_user, ' ', recordid, ' ', delegated, ' ', "
        "coalesce(finalapprove, ''), ' ', coalesce(uroles, '')) from qndelegatedtasks");
    std::sort(out.begin(), out.end());
    return out;
  }
  Lines SortedHistory(int id) {
    Lines out = History(id);
    std::sort(out.begin(), out.end());
    return out;
  }
  // The role is "manager" whoever hands over, and only the hand-over row is written: the delegate
  // gets no task.
  void Row(const std::string& from, const std::string& to, int id, const std::string& finalapp,
           const std::string& delegated = "T") {
    Exec("insert into qndelegatedtasks (fromuser, sname, recordid, delegated, del_user, "
         "finalapprove, uroles) values ('" +
         from + "', 'ordr', " + std::to_string(id) + ", '" + delegated + "', '" + to + "', '" +
         finalapp + "', 'manager')");
  }
};

TEST_P(RuntimeDelegate, HandOverWritesItsHistoryRowOnlyTheFirstTime) {
  Saved();
  // Without the final right only the hander's own task closes.
  ASSERT_EQ(HandOver("bob", "erin", false, "f"), "");
  EXPECT_EQ(SortedHistory(1),
            (Lines{"alice 0 0 ", "alice 1 4 ", "bob 1 4 Delegated by administrator"}));
  // The new task stays at level 1 and names bob as its sender, and carol's remains open beside it.
  EXPECT_EQ(Tasks(1, ", ' ', message"),
            (Lines{"bob alice 1 0 Purchase Order is waiting for your approval",
                   "carol alice 1 1 Purchase Order is waiting for your approval",
                   "erin bob 1 1 Purchase Order is waiting for your Approval/Reject"}));
  EXPECT_EQ(HandOvers(), (Lines{"bob erin 1 T f manager"}));

  // A second hand-over of the record, with the final right: every open
  // task closes, and no second history row.
  ASSERT_EQ(HandOver("carol", "frank", false, "t"), "");
  EXPECT_EQ(SortedHistory(1).size(), 3u);
  // Even erin's task from the first hand-over is closed; only frank's new one is open.
  EXPECT_EQ(Tasks(1), (Lines{"bob alice 1 0", "carol alice 1 0", "erin bob 1 0", "frank carol 1 1"}));
  // The last column holds the hander's own group, so carol's row says assistant although her task
  // was a copy of bob's.
  EXPECT_EQ(HandOvers(), (Lines{"bob erin 1 T f manager", "carol frank 1 T t assistant"}));
}

TEST_P(RuntimeDelegate, ReturningAHandOver) {
  Saved();
  ASSERT_EQ(HandOver("bob", "erin", false, "t"), "");
  // Back to an existing user: the delegate's hand-over row goes.
  ASSERT_EQ(HandOver("erin", "alice", true, "t"), "");
  EXPECT_EQ(Tasks(1, ", ' ', message").back(),
            "erin bob 1 0 Purchase Order is waiting for your Approval/Reject");
  EXPECT_EQ(Value("select concat(fromwhom, ' ', status, ' ', message) from qntasks where "
                  "towhom = 'alice'"),
            "erin 1 Purchase Order has been returned by erin");
  // The row from bob to erin is gone, and the return wrote none of its own.
  EXPECT_EQ(HandOvers(), Lines{});
  // The one row is from bob's hand-over; returning adds no history.
  EXPECT_EQ(Value("select count(*) from ordrworkflow where comments like 'Delegated%'"), "1");

  // Back to "admin", the stand-in for a user who left: it keeps a hand-over.
  ASSERT_EQ(HandOver("alice", "admin", true, "t"), "");
  EXPECT_EQ(HandOvers(), (Lines{"alice admin 1 T t clerk"}));
}

TEST_P(RuntimeDelegate, FailuresComeBackAsTheMessage) {
  Saved();
  const Lines before = Snapshot();
  const std::string missing = HandOver("bob", "erin", false, "f", 99);
  EXPECT_EQ(missing, "Record ID not found in orders.");
  // The same text also goes to the error log, behind the class and method it came from.
  EXPECT_NE(ErrorLog().find("\\uWorkflowRuntime\\UpdateDelegatedTasks - Record ID not found"),
            std::string::npos)
      << ErrorLog();
  // An unknown transaction name and a fractional record id must fail too; only the fact of a
  // message is checked, not its wording.
  EXPECT_NE(HandOver("bob", "erin", false, "f", 1, "nost"), "");
  EXPECT_NE(HandOver("bob", "erin", false, "f", 1.5), "");
  EXPECT_EQ(Snapshot(), before);
}

TEST_P(RuntimeDelegate, TheDelegatesTaskTakesItsIdentityValues) {
  // Three parallel lists, one entry per field: name, type and width. They are registered, and the
  // columns added, before Saved() creates the runtime and writes tasks.
  TStringList f, t, w;
  f.Add("branch");
  t.Add("c");
  w.Add("20");
  wf->AddTempUserFields(f, t, w);
  Exec("alter table qntasks add branch varchar(20)");
  Exec("alter table qnusers add branch varchar(20)");
  Saved();
  Exec("update qnusers set branch = 'north' where username = 'erin'");
  // The blanks around the value are there to be trimmed: the task must get "south".
  parser->RegisterVar("branch", 'c', " south ");
  // The order of precedence: erin's own "north" beats the record's "south", and a user-field entry
  // of "east" beats both.
  struct {
    const char* to;
    const char* fldData;  // the branch of a user-field entry, none when null
    const char* expected;
  } cases[] = {
      {"erin", nullptr, "north"},  // the delegate's own value
      {"frank", nullptr, "south"},  // the delegate has none: the record's
      {"erin", "east", "east"},     // the entry of the identification filter
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.to) + " " + (c.fldData ? c.fldData : "-"));
    // Removes the task of the case before, so the query below finds one row per delegate.
    Exec("delete from qntasks where towhom in ('erin', 'frank')");
    // An entry left from an earlier case would override the delegate's own value.
    rt->ClearFldData();
    if (c.fldData)
      rt->AddToUserFldList(LoadXMLData(std::string("<u><branch>") + c.fldData + "</branch></u>")
                               ->DocumentElement());
    ASSERT_EQ(HandOver("carol", c.to, false, "f"), "");
    EXPECT_EQ(Value(std::string("select branch from qntasks where towhom = '") + c.to + "'"),
              c.expected);
  }
}

TEST_P(RuntimeDelegate, CheckOfTheActingUsersHandOver) {
  Saved();
  // A capital F also withholds the final right, while frank's empty value below grants it.
  Row("bob", "erin", 1, "F");
  Row("bob", "frank", 1, "");
  Row("carol", "gina", 1, "t", "F");  // not an active hand-over
  struct {
    const char* user;
    bool delegated;
    bool finalApprove;
    const char* groups;
  } cases[] = {
      {"erin", true, false, "manager"},
      {"frank", true, true, "manager"},
      {"gina", false, true, ""},
      {"bob", false, true, ""},
  };
  // Without an active hand-over the final right reads true and the group is empty. gina comes
  // after frank, so her empty group shows that each check clears the last result.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    EXPECT_EQ(P::CheckDelegatedTask(*rt, c.user, 1), c.delegated);
    EXPECT_EQ(P::FinalApprove(*rt), c.finalApprove);
    EXPECT_EQ(P::FromUserGroup(*rt), c.groups);
  }
  EXPECT_FALSE(P::CheckDelegatedTask(*rt, "erin", 2));
  // A negative id is an error, not simply a record without a hand-over.
  EXPECT_THROW(P::CheckDelegatedTask(*rt, "erin", -1), EConvertError);
}

TEST_P(RuntimeDelegate, DelegatesAndTheUsersTheyStandFor) {
  Saved();
  Row("bob", "erin", 1, "f");
  Row("dave", "frank", 1, "f");
  Row("bob", "gina", 2, "f");
  struct {
    const char* user;
    const char* recordid;
    const char* delegator;
  } cases[] = {{"erin", "1", "bob"}, {"frank", "1", "dave"}, {"erin", "2", "erin"},
               {"gina", "2", "bob"}};
  // erin has no hand-over for record 2, so the lookup gives back her own name.
  for (const auto& c : cases)
    EXPECT_EQ(P::GetDelegatingUser(*rt, c.user, c.recordid), c.delegator) << c.user;
  // Names are replaced in their places: bob becomes erin, dave becomes frank, and alice, who
  // handed nothing over, stays. bob's row to gina belongs to record 2 and is not used.
  EXPECT_EQ(P::ReplaceByDelegates(*rt, {"bob", "alice", "dave"}, "1"),
            (Lines{"erin", "alice", "frank"}));
  EXPECT_EQ(P::ReplaceByDelegates(*rt, {}, "1"), Lines{});
  EXPECT_EQ(P::ReplaceByDelegates(*rt, {"bob"}, "3"), (Lines{"bob"}));
  EXPECT_TRUE(P::UserExists(*rt, "bob"));
  EXPECT_FALSE(P::UserExists(*rt, "nobody"));

  // A final approval by a delegate: the record's hand-overs go and its open
  // tasks close; another record keeps its own.
  InTransaction([&] { P::CloseDelegatedTask(*rt, "1"); });
  EXPECT_EQ(HandOvers(), (Lines{"bob gina 2 T f manager"}));
  // These two tasks come from alice's save; they close although neither belongs to a delegate.
  EXPECT_EQ(Tasks(1), (Lines{"bob alice 1 0", "carol alice 1 0"}));
  EXPECT_THROW(P::CloseDelegatedTask(*rt, "1 or 1=1"), EConvertError);
}

// Runs each case above once per server name; a new case needs no entry here.
INSTANTIATE_TEST_SUITE_P(Servers, RuntimeDelegate, ::testing::Values("postgre", "mysql"));

}  // namespace
