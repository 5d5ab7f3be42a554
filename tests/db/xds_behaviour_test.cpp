// One table of dataset behaviours run on PostgreSQL, on MariaDB and on the
// scripted backend, so the fake cannot drift from what the servers do. Each
// kind's context answers the questions where they differ: how to make a
// statement fail and how to lose the session.


#include <functional>

#include <gtest/gtest.h>

#include "core/uDialect.h"
#include "db/uXDS.h"
#include "platform/sql/fake/FakeConnection.h"
#include "tests/support/TestSupport.h"

namespace {

// What a kind needs to take part.
struct KindContext {
  std::string dbType;                // the kind's dialect
  std::function<void(TConnection&)> connect;
  // Opens the record's driver connection again, as the manager's reconnect
  // does: the same object, so datasets holding it go on.
  std::function<void(TConnection&)> reopen;
  // Loses the session from outside, as a restarted server would.
  std::function<void(TConnection&)> killSession;
  // For the fake: scripts what the servers answer to the table's statements.
  std::function<void(TFakeConnection&)> script;
};

// The server's id of the session of a connection.
std::string SessionId(TConnection& rec, const std::string& sql) {
  auto r = rec.dbx->Execute(sql, {});
  return std::string(r->Value(0, 0));
}

KindContext Postgres() {
  KindContext k;
  k.dbType = "postgre";
  k.connect = [](TConnection& rec) {
    rec.dbx = CreateDriverConnection("postgre");
    rec.dbx->Open(qntest::ServerParams("postgre"));
  };
  k.reopen = [](TConnection& rec) {
    rec.dbx->Close();
    rec.dbx->Open(qntest::ServerParams("postgre"));
  };
  k.killSession = [](TConnection& rec) {
    const std::string pid = SessionId(rec, "select pg_backend_pid()");
    auto other = CreatePostgresConnection();
    other->Open(qntest::ServerParams("postgre"));
    other->Execute("select pg_terminate_backend(" + pid + ")", {});
  };
  return k;
}

KindContext MariaDB() {
  KindContext k;
  k.dbType = "mysql";
  k.connect = [](TConnection& rec) {
    rec.dbx = CreateDriverConnection("mysql");
    rec.dbx->Open(qntest::ServerParams("mysql"));
  };
  k.reopen = [](TConnection& rec) {
    rec.dbx->Close();
    rec.dbx->Open(qntest::ServerParams("mysql"));
  };
  k.killSession = [](TConnection& rec) {
    const std::string id = SessionId(rec, "select connection_id()");
    auto other = CreateMariaDBConnection();
    other->Open(qntest::ServerParams("mysql"));
    other->Execute("kill connection " + id, {});
  };
  return k;
}

KindContext Fake() {
  KindContext k;
  k.dbType = "postgre";
  k.connect = [](TConnection& rec) {
    auto fake = std::make_unique<TFakeConnection>();
    fake->Open({});
    fake->Fails("nosuchtable_qn", "ERROR:  relation \"nosuchtable_qn\" does not exist",
                TSqlErrorKind::InvalidStatement);
    fake->Returns("where 1 = 0", {FakeColumn("a", ftInteger)}, {});
    fake->Returns("select 1 as a", {FakeColumn("a", ftInteger), FakeColumn("b")},
                  {{std::string("1"), std::nullopt}});
    rec.dbx = std::move(fake);
  };
  k.reopen = [](TConnection& rec) { rec.dbx->Open({}); };
  k.killSession = [](TConnection& rec) { static_cast<TFakeConnection&>(*rec.dbx).DropConnection(); };
  return k;
}

class XdsBehaviour : public qntest::TempStartFolder,
                     public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    qntest::TempStartFolder::SetUp();
    const std::string name = GetParam();
    if (name != "fake") {
      ASSERT_TRUE(qntest::ServerFromEnv(name == "postgre" ? "pg" : "my").present)
          << "run the tests through scripts/test";
    }
    kind = name == "postgre" ? Postgres() : name == "mysql" ? MariaDB() : Fake();
    rec.DbType = kind.dbType;
    rec.Driver = "dbx";
    kind.connect(rec);
    rec.ReConnectToDatabase = [this] {
      ++reconnects;
      kind.reopen(rec);
      return true;
    };
    gf.IsService = true;
    gf.DoDebug->Zyv_logfname = StartPath() + "Errorslog\\vykerrorlog.txt";
    ApplyDialect(gf, kind.dbType);
  }

  KindContext kind;
  TGeneralFunctions gf;
  TConnection rec;
  int reconnects = 0;
};

TEST_P(XdsBehaviour, NullsEmptinessAndTheSharedAccessor) {
  TXDS x("xds", nullptr, &rec, &gf);
  EXPECT_TRUE(x.isempty()) << "closed";
  x.SetSqlText("select 1 as a, null as b");
  x.open();
  ASSERT_FALSE(x.isempty());
  TXField* a = x.fieldbyname("a");
  EXPECT_EQ(a->AsInteger(), 1);
  EXPECT_EQ(x.fieldbyname("b"), a);
  EXPECT_EQ(a->AsString(), "");
  x.close();
  EXPECT_TRUE(x.isempty());
  x.SetSqlText("select 1 as a where 1 = 0");
  x.open();
  EXPECT_TRUE(x.isempty());
  EXPECT_TRUE(x.eof());
}

TEST_P(XdsBehaviour, AFailedStatementInAServiceRunIsLoggedAndRaised) {
  TXDS x("xds", nullptr, &rec, &gf);
  x.SetSqlText("select * from nosuchtable_qn");
  try {
    x.open();
    FAIL();
  } catch (const ESqlError& e) {
    EXPECT_EQ(e.Kind, TSqlErrorKind::InvalidStatement) << e.what();
    EXPECT_EQ(ReadFile("Errorslog/vykerrorlog.txt"), "\\uXDS\\open - " + qntest::LoggedText(e.what()) + "\r\n");
  }
}

TEST_P(XdsBehaviour, ALostSessionInAServiceRunIsRaisedWithoutReconnecting) {
  kind.killSession(rec);
  TXDS x("xds", nullptr, &rec, &gf);
  x.SetSqlText("select 1 as a, null as b");
  try {
    x.open();
    FAIL();
  } catch (const ESqlError& e) {
    EXPECT_EQ(e.Kind, TSqlErrorKind::ConnectionLost) << e.what();
  }
  EXPECT_EQ(reconnects, 0);
}

TEST_P(XdsBehaviour, ALostSessionOutsideAServiceRunReconnectsAndRepeats) {
  gf.IsService = false;
  kind.killSession(rec);
  TXDS x("xds", nullptr, &rec, &gf);
  x.SetSqlText("select 1 as a, null as b");
  x.open();
  EXPECT_EQ(reconnects, 1);
  ASSERT_FALSE(x.isempty());
  EXPECT_EQ(x.fieldbyname("a")->AsInteger(), 1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, XdsBehaviour, ::testing::Values("postgre", "mysql", "fake"),
                         [](const auto& info) {
                           return info.param == "postgre" ? std::string("PostgreSQL")
                                  : info.param == "mysql" ? std::string("MariaDB")
                                                          : std::string("Fake");
                         });

}  // namespace
