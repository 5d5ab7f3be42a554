// Re-opening a lost connection: the kind's connect procedure runs again on
// the same driver object; a service run makes one attempt and reports a
// failure without asking anyone.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "db/uDBManager.h"
#include "core/uDialect.h"
#include "platform/rtl/StrUtils.h"
#include "platform/sql/fake/FakeConnection.h"
#include "tests/support/TestSupport.h"

namespace {

// Drives ReConnectToDatabase on a scripted driver and on real servers, and judges it by the
// driver's state, the error log and the collected traces. The fixture builds a connection record
// by hand and makes it current in both the manager and its Connect object, so no project file is
// needed. A test then scripts a refused open or drops the session, reconnects, and checks the
// return value along with how often the driver was opened. This text is what the fake reports for
// a refused open.
const char* const kRefused = "could not connect to server: Connection refused";

class DBManagerReconnect : public qntest::TempStartFolder {
 protected:
  void SetUp() override {
    qntest::TempStartFolder::SetUp();
    mgr = std::make_unique<TDBManager>();
    ASSERT_NE(mgr->gf, nullptr);
    gf = mgr->gf;
    gf->IsService = true;
    gf->exepath = Dir().string();
    gf->DoDebug->Zyv_logfname = StartPath() + "Errorslog\\vykerrorlog.txt";
    // Collects the traces in the fixture, so tests can search them for messages and for a leaked
    // password.
    gf->DoDebug->Msg = [this](const std::string& s) { traces.push_back(s); };
  }
  void TearDown() override {
    // Destroyed here and not with the members: traces is declared after mgr and would go first,
    // leaving the Msg callback with a dead vector. The log folder is also still there at this
    // point.
    mgr.reset();
    qntest::TempStartFolder::TearDown();
  }

  // A registered record of the kind whose driver object is the given one.
  TConnection* Register(const std::string& kind, std::unique_ptr<TSqlConnection> driver,
                        const std::string& user, const std::string& host) {
    auto rec = std::make_unique<TConnection>();
    rec->ConnectionName = "reconnect";
    rec->DbType = kind;
    // Holds user and database joined by a backslash, as DbName holds host and port joined by a
    // colon. From "qnuser\app" and "dbhost:5433" the connect procedure gets user qnuser, database
    // app and host dbhost.
    rec->ProjectName = user;
    rec->DbName = host;
    // These two kinds keep their driver in the ado slot, the others in dbx; Driver and the filled
    // slot must agree.
    const bool ado = kind == "ms sql" || kind == "access";
    rec->Driver = ado ? "ado" : "dbx";
    (ado ? rec->ado : rec->dbx) = std::move(driver);
    // The record gets the same event as a connected one, so a dataset can ask for the reconnect
    // through its record.
    rec->ReConnectToDatabase = mgr->Connect->ReConnectToDatabase;
    // Taken before the move below, after which Connections owns the record. The pointer stays good
    // because the vector holds the records by unique_ptr.
    TConnection* r = rec.get();
    mgr->Connection = r;
    mgr->Connect->Connection = r;
    // Calling Register again in one test adds a further record with the same name; the newest is
    // the current one.
    mgr->Connect->Connections.push_back(std::move(rec));
    ApplyDialect(*gf, kind);
    gf->dbase = kind;
    return r;
  }
  TFakeConnection* RegisterFake(const std::string& kind) {
    auto fake = std::make_unique<TFakeConnection>();
    TFakeConnection* f = fake.get();
    // The fake starts as an open connection. Its log is cleared after registering, so this open is
    // not counted among the attempts.
    f->Open({});
    Register(kind, std::move(fake), "qnuser\\app", "dbhost:5433");
    f->ClearLog();
    return f;
  }
  static int Opens(const TFakeConnection& f) {
    const auto s = f.Statements();
    return static_cast<int>(std::count(s.begin(), s.end(), std::string("OPEN")));
  }
  // Splits at CRLF. For "a\r\nb" the first pass takes "a" and moves to 3; the second finds no end,
  // takes the rest and stops. A final CRLF adds no empty line, and an empty log gives no lines.
  std::vector<std::string> LogLines() const {
    std::vector<std::string> r;
    const std::string text = ReadFile("Errorslog/vykerrorlog.txt");
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find("\r\n", at);
      r.push_back(text.substr(at, end - at));
      at = end == std::string::npos ? text.size() : end + 2;
    }
    return r;
  }
  bool Traced(const std::string& s) const {
    return std::find(traces.begin(), traces.end(), s) != traces.end();
  }

  std::unique_ptr<TDBManager> mgr;
  TGeneralFunctions* gf = nullptr;
  std::vector<std::string> traces;
};

TEST_F(DBManagerReconnect, ServiceRunGivesUpAfterOneAttemptWithoutADialog) {
  for (const char* kind : {"postgre", "mysql", "oracle", "ms sql", "access"}) {
    TFakeConnection* db = RegisterFake(kind);
    db->FailsOpen(kRefused, TSqlErrorKind::ConnectionLost, 5);
    // The manager, the traces and the log file are shared by all five kinds, so both records are
    // emptied before each.
    traces.clear();
    WriteFile("Errorslog/vykerrorlog.txt", "");
    EXPECT_FALSE(mgr->ReConnectToDatabase()) << kind;
    EXPECT_EQ(Opens(*db), 1) << kind << ": one attempt, no loop";
    const std::vector<std::string> lines = LogLines();
    ASSERT_FALSE(lines.empty()) << kind;
    const std::string prefix = "\\uDBManager\\ReConnectToDatabase - ";
    // Other lines may come before it, but exactly one must start with this prefix, and the checks
    // below want it to be the last and to carry the driver's text.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }),
              1)
        << kind;
    EXPECT_EQ(lines.back().rfind(prefix, 0), 0u) << kind;
    EXPECT_NE(lines.back().find("Connection refused"), std::string::npos) << lines.back();
    EXPECT_FALSE(Traced("DataBase Connection lost due to Network problem.")) << kind;
    EXPECT_FALSE(mgr->Connect->TerminateRequested) << "a service run goes on";
  }
}

TEST_F(DBManagerReconnect, TheSameDriverObjectIsOpenedAgain) {
  TFakeConnection* db = RegisterFake("postgre");
  db->DropConnection();
  ASSERT_FALSE(db->Connected());
  // The password the connect procedure uses; the loop over the traces below makes sure it is not
  // written out.
  gf->SetRegistry("defaultdbpassword", "s3cret");
  EXPECT_TRUE(mgr->ReConnectToDatabase());
  EXPECT_EQ(mgr->Connection->dbx.get(), db);
  EXPECT_TRUE(db->Connected());
  EXPECT_EQ(Opens(*db), 1);
  EXPECT_EQ(db->LastOpenParams().User, "qnuser");
  EXPECT_EQ(db->LastOpenParams().Database, "app");
  EXPECT_EQ(db->LastOpenParams().Host, "dbhost");
  // A reconnect that succeeds leaves the error log empty.
  EXPECT_EQ(ReadFile("Errorslog/vykerrorlog.txt"), "");
  for (const std::string& t : traces) EXPECT_EQ(t.find("s3cret"), std::string::npos) << t;

  // Through the record's event, as the datasets fire it.
  db->DropConnection();
  EXPECT_TRUE(mgr->Connection->ReConnectToDatabase());
  EXPECT_TRUE(db->Connected());
}

// With no procedure for the kind the result is still true, so a caller cannot tell from it that
// anything was opened.
TEST_F(DBManagerReconnect, AKindWithoutAConnectProcedureDoesNothing) {
  TFakeConnection* db = RegisterFake("informix");
  EXPECT_TRUE(mgr->ReConnectToDatabase());
  EXPECT_TRUE(db->Statements().empty());
}

// Outside a service run the failure also ends the program's run: TerminateRequested is set and
// ErrorStr holds the text for the user.
TEST_F(DBManagerReconnect, OutsideAServiceRunGivingUpEndsTheRun) {
  gf->IsService = false;
  TFakeConnection* db = RegisterFake("mysql");
  db->FailsOpen(kRefused, TSqlErrorKind::ConnectionLost, 5);
  EXPECT_FALSE(mgr->ReConnectToDatabase());
  EXPECT_EQ(Opens(*db), 1) << "nobody is there to ask for a retry";
  EXPECT_EQ(LogLines().size(), 1u);
  EXPECT_TRUE(Traced("Please contact Network Administrator."));
  EXPECT_TRUE(mgr->Connect->TerminateRequested);
  EXPECT_EQ(mgr->Connect->ErrorStr, "Please contact Network Administrator.");
}

// ---- on the real servers

class DBManagerReconnectServer : public DBManagerReconnect,
                                 public ::testing::WithParamInterface<std::string> {};

TEST_P(DBManagerReconnectServer, ReopensALostSessionAndReportsAnUnreachableServer) {
  const std::string kind = GetParam();
  const auto s = qntest::ServerFromEnv(kind == "postgre" ? "pg" : "my");
  ASSERT_TRUE(s.present) << "run the tests through scripts/test";
  gf->SetRegistry("defaultdbpassword", s.password);
  // The driver is created but not opened, so the first reconnect below makes its first real
  // connection.
  TConnection* rec = Register(kind, CreateDriverConnection(kind), s.user + "\\" + s.database,
                              s.host + ":" + s.port);
  TSqlConnection* driver = rec->dbx.get();
  ASSERT_FALSE(driver->Connected());

  ASSERT_TRUE(mgr->ReConnectToDatabase()) << ReadFile("Errorslog/vykerrorlog.txt");
  EXPECT_EQ(rec->dbx.get(), driver);
  {
    // A query through a dataset shows that the record's driver really works after the reconnect,
    // beyond reporting itself connected.
    TXDS x("xds", nullptr, rec, gf);
    x.SetSqlText("select 1 as one");
    x.open();
    EXPECT_EQ(x.fieldbyname("one")->AsString(), "1");
  }
  EXPECT_TRUE(mgr->ReConnectToDatabase()) << "an open session is simply opened again";
  EXPECT_TRUE(driver->Connected());

  // Port 1 on the loopback address: nothing listens there.
  rec->DbName = "127.0.0.1:1";
  EXPECT_FALSE(mgr->ReConnectToDatabase());
  const std::vector<std::string> lines = LogLines();
  // The log was not cleared in between, so a single line also shows that the two successful
  // reconnects wrote nothing.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("\\uDBManager\\ReConnectToDatabase - ", 0), 0u) << lines[0];
  EXPECT_FALSE(Traced("DataBase Connection lost due to Network problem."));
  for (const std::string& l : lines) EXPECT_EQ(l.find(s.password), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DBManagerReconnectServer, ::testing::Values("postgre", "mysql"),
                         [](const auto& info) { return info.param == "postgre" ? "pg" : "my"; });

}  // namespace
