// Record locks in "qntranscontrol" on PostgreSQL and MariaDB, with two
// sessions (two managers on the same project): a lock taken by one is seen
// by the other and released; locking is off unless the run switches it on
// and for portal users.

#include <memory>
#include <string>

#include "tests/store/store_fixture.h"

namespace {

struct Session {
  std::unique_ptr<TDBManager> mgr;
  std::unique_ptr<TQnProvider> prov;
  TGeneralFunctions* gf = nullptr;
};

// Two sessions of their own in place of the fixture's one manager.
class StoreLocks : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "s2proj"; }
  void OpenSessions() override {
    Open(a, "alice", "S-A");
    if (HasFatalFailure()) return;
    Open(b, "bob", "S-B");
  }
  void TearDown() override {
    for (Session* s : {&a, &b}) {
      s->prov.reset();
      s->mgr.reset();
    }
    storetest::StoreServerTest::TearDown();
  }
  void Open(Session& s, const std::string& user, const std::string& session) {
    Connect(s.mgr);
    if (HasFatalFailure()) return;
    s.gf = s.mgr->gf;
    s.gf->username = user;
    s.gf->SessionId = session;
    s.gf->Zyv_LockOnRead = true;
    s.prov = std::make_unique<TQnProvider>(s.mgr.get());
  }
  // The lock rows as "user/session/transid/recordid", in that order.
  std::string Rows() {
    std::string out;
    auto r = db->Session().Execute(
        "select username, sessionid, transid, recordid from qntranscontrol order by sessionid, recordid, username", {});
    for (int i = 0; r && i < r->RowCount(); ++i) {
      if (!out.empty()) out += " ";
      out += std::string(r->Value(i, 0)) + "/" + std::string(r->Value(i, 1)) + "/" +
             std::string(r->Value(i, 2)) + "/" + std::string(r->Value(i, 3));
    }
    return out;
  }

  Session a, b;
};

TEST_P(StoreLocks, ALockOfOneSessionIsSeenByTheOtherUntilReleased) {
  // The engine's load: check, and take the lock when the record is free.
  ASSERT_FALSE(a.prov->CheckExistanceInTransControl("42", "sorder"));
  a.prov->InsertIntoTransControl("sorder", 42);
  EXPECT_EQ(Rows(), "alice/S-A/sorder/42");
  EXPECT_EQ(db->Value("select count(*) from qntranscontrol where loadedon is not null"), "1");

  b.gf->RecordLockedBy = "stale";
  EXPECT_TRUE(b.prov->CheckExistanceInTransControl("42", "sorder"));
  EXPECT_EQ(b.gf->RecordLockedBy, "alice");
  // Not the same record: another id, or another transaction type.
  EXPECT_FALSE(b.prov->CheckExistanceInTransControl("43", "sorder"));
  EXPECT_EQ(b.gf->RecordLockedBy, "");
  EXPECT_FALSE(b.prov->CheckExistanceInTransControl("42", "pinv"));
  // The holder's own session never counts.
  EXPECT_FALSE(a.prov->CheckExistanceInTransControl("42", "sorder"));

  // Loading the same record again keeps one row; loading another moves the lock.
  a.prov->InsertIntoTransControl("sorder", 42);
  EXPECT_EQ(Rows(), "alice/S-A/sorder/42");
  a.prov->InsertIntoTransControl("sorder", 9007199254740993);
  EXPECT_EQ(Rows(), "alice/S-A/sorder/9007199254740993");
  EXPECT_FALSE(b.prov->CheckExistanceInTransControl("42", "sorder"));
  EXPECT_TRUE(b.prov->CheckExistanceInTransControl("9007199254740993", "sorder"));

  // The release of one record touches only this session's row.
  b.prov->InsertIntoTransControl("sorder", 9007199254740993);
  EXPECT_EQ(Rows(), "alice/S-A/sorder/9007199254740993 bob/S-B/sorder/9007199254740993");
  b.prov->DeleteTransControl("9007199254740993", "sorder");
  EXPECT_EQ(Rows(), "alice/S-A/sorder/9007199254740993");
  EXPECT_TRUE(b.prov->CheckExistanceInTransControl("9007199254740993", "sorder"));
  a.prov->DeleteTransControl("9007199254740993", "sorder");
  EXPECT_EQ(Rows(), "");
  EXPECT_FALSE(b.prov->CheckExistanceInTransControl("9007199254740993", "sorder"));

  EXPECT_THROW(b.prov->CheckExistanceInTransControl("42 or 1=1", "sorder"), EConvertError);
}

TEST_P(StoreLocks, TheSameUserInTwoSessionsIsAnotherHolder) {
  // Outside a service run the session is the connection number.
  for (Session* s : {&a, &b}) {
    s->gf->IsService = false;
    s->gf->username = "alice";
  }
  ASSERT_NE(a.mgr->Connection->ConnectNo, b.mgr->Connection->ConnectNo);
  a.prov->InsertIntoTransControl("sorder", 7);
  EXPECT_EQ(Rows(), "alice/" + std::to_string(a.mgr->Connection->ConnectNo) + "/sorder/7");
  EXPECT_TRUE(b.prov->CheckExistanceInTransControl("7", "sorder"));
  EXPECT_EQ(b.gf->RecordLockedBy, "alice");
  // Releasing all of b's locks leaves a's.
  b.prov->DeleteTransControl();
  EXPECT_TRUE(b.prov->CheckExistanceInTransControl("7", "sorder"));
  a.prov->DeleteTransControl();
  EXPECT_EQ(Rows(), "");
}

TEST_P(StoreLocks, ReleasingAllWithoutAUserNameClearsTheWholeSession) {
  db->Session().Execute("insert into qntranscontrol (username, sessionid, transid, recordid) values "
                        "('x', 'S-A', 'sorder', 1), ('y', 'S-A', 'sorder', 2), ('alice', 'S-B', 'sorder', 3)",
                        {});
  a.gf->username = "x";
  a.prov->DeleteTransControl();
  EXPECT_EQ(Rows(), "y/S-A/sorder/2 alice/S-B/sorder/3");
  a.gf->username = "";
  a.prov->DeleteTransControl();
  EXPECT_EQ(Rows(), "alice/S-B/sorder/3");
}

TEST_P(StoreLocks, LockingIsOffUnlessSwitchedOnAndForPortalUsers) {
  b.prov->InsertIntoTransControl("sorder", 5);
  struct Case {
    bool lockOnRead;
    std::string user;
  };
  const Case cases[] = {{false, "alice"}, {true, "portal"}, {true, "PortalUser"}, {true, "PORTAL_x"}};
  for (const auto& c : cases) {
    a.gf->Zyv_LockOnRead = c.lockOnRead;
    a.gf->username = c.user;
    a.gf->RecordLockedBy = "kept";
    EXPECT_FALSE(a.prov->CheckExistanceInTransControl("5", "sorder")) << c.user;
    EXPECT_EQ(a.gf->RecordLockedBy, "kept");
    a.prov->InsertIntoTransControl("sorder", 6);
    a.prov->DeleteTransControl("5", "sorder");
    a.prov->DeleteTransControl();
    EXPECT_EQ(Rows(), "bob/S-B/sorder/5") << c.user;
  }
  // "portal" only counts at the start of the name.
  a.gf->username = "myportal";
  EXPECT_TRUE(a.prov->CheckExistanceInTransControl("5", "sorder"));
}

// A scheduled run has no session id unless a function set one: its locks
// are still released, and another session's lock is still seen.
TEST_P(StoreLocks, LocksOfARunWithoutASessionIdAreReleased) {
  a.gf->SessionId.clear();
  a.prov->InsertIntoTransControl("sorder", 11);
  b.prov->InsertIntoTransControl("sorder", 12);
  EXPECT_TRUE(a.prov->CheckExistanceInTransControl("12", "sorder"));
  EXPECT_FALSE(a.prov->CheckExistanceInTransControl("11", "sorder"));
  EXPECT_TRUE(b.prov->CheckExistanceInTransControl("11", "sorder"));
  a.prov->DeleteTransControl("11", "sorder");
  EXPECT_EQ(Rows(), "bob/S-B/sorder/12");
  a.prov->InsertIntoTransControl("sorder", 13);
  a.prov->DeleteTransControl();
  EXPECT_EQ(Rows(), "bob/S-B/sorder/12");
}

INSTANTIATE_TEST_SUITE_P(StoreLocksServers, StoreLocks, ::testing::Values("postgre", "mysql"));

}  // namespace
