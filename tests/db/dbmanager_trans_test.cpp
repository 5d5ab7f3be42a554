// Transactions, the server time and working datasets of the manager: real
// transactions on both servers; the failures a server cannot be made to give
// on the scripted fake.

#include <filesystem>

#include "tests/db/dbmanager_fixture.h"

namespace {

using dbmtest::DovoriXml;

// Tests the manager's transactions, read-only opens, server time and working datasets. On real
// servers, statements go through the manager's own session with Exec, while Ids reads through a
// second session and so sees committed rows only. Failures that need scripting run on a fake
// driver, where errors are tied to statement texts and the outcome is read from the error log.
// Transactions are addressed by project name, so a record for "m1proj" must exist before any of
// them starts.
class DBManagerTransServer : public qntest::TempStartFolder,
                             public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    qntest::TempStartFolder::SetUp();
    db = std::make_unique<dbmtest::ProjectDb>(GetParam());
    ASSERT_TRUE(db->Present()) << "run the tests through scripts/test";
    // The project files must be in place before ConnectToDatabase looks the project up.
    db->WriteProjectFiles(StartPath(), "m1proj", "key");
    mgr = std::make_unique<TDBManager>();
    dbmtest::ServiceRun(*mgr, StartPath());
    ASSERT_TRUE(mgr->ConnectToDatabase("m1proj"));
    Exec("create table m1t (id integer primary key)");
  }
  void TearDown() override {
    // The manager goes first, while the database its session works on is still held by db.
    mgr.reset();
    db.reset();
    qntest::TempStartFolder::TearDown();
  }
  // Runs through a dataset on the manager's connection, so the statement belongs to the manager's
  // open transaction and gets the dataset's handling of errors and lost sessions.
  void Exec(const std::string& sql) {
    TXDS x("x", nullptr, mgr->Connection, mgr->gf);
    x.SetSqlText(sql);
    x.execsql();
  }
  // Rows 1 and 2 give "1;2;", an empty table gives "".
  std::string Ids() {
    std::string out;
    auto r = db->Session().Execute("select id from m1t order by id", {});
    for (int i = 0; i < r->RowCount(); ++i) out += std::string(r->Value(i, 0)) + ";";
    return out;
  }
  std::unique_ptr<dbmtest::ProjectDb> db;
  std::unique_ptr<TDBManager> mgr;
};

TEST_P(DBManagerTransServer, CommitRollbackAndDoubleRollback) {
  EXPECT_FALSE(mgr->InTransaction());
  mgr->StartTransaction("m1proj");
  EXPECT_TRUE(mgr->InTransaction());
  Exec("insert into m1t values (1)");
  EXPECT_EQ(Ids(), "");  // not visible to another session before the commit
  mgr->Commit("m1proj");
  EXPECT_FALSE(mgr->InTransaction());
  EXPECT_EQ(Ids(), "1;");

  // Other letter case and a trailing blank still find the same project.
  mgr->StartTransaction("M1Proj ");
  Exec("insert into m1t values (2)");
  mgr->RollBack("m1proj");
  EXPECT_FALSE(mgr->InTransaction());
  mgr->RollBack("m1proj");  // nothing open: nothing happens
  EXPECT_EQ(Ids(), "1;");
}

TEST_P(DBManagerTransServer, AFailedStatementLeavesTheTransactionUsable) {
  mgr->StartTransaction("m1proj");
  Exec("insert into m1t values (1)");
  EXPECT_THROW(Exec("insert into m1t values (1)"), Exception);
  // PostgreSQL refuses further statements in a transaction after an error unless it is rolled back
  // to a savepoint. This insert passes only if the failed one was undone on its own, with row 1
  // kept.
  Exec("insert into m1t values (2)");
  mgr->Commit("m1proj");
  EXPECT_EQ(Ids(), "1;2;");
}

// The manager's session ended from another one, as a server restart or a
// network failure would end it.
void KillSession(dbmtest::ProjectDb& db, TDBManager& mgr) {
  // The session has to report its own id while it is alive; the kill then comes from the other
  // session.
  TXDS x("x", nullptr, mgr.Connection, mgr.gf);
  x.SetSqlText(db.Pg() ? "select pg_backend_pid() as id" : "select connection_id() as id");
  x.open();
  const std::string id = x.fieldbyname("id")->AsString();
  x.close();
  db.Session().Execute(db.Pg() ? "select pg_terminate_backend(" + id + ")" : "kill " + id, {});
  const std::string alive = db.Pg() ? "select count(*) from pg_stat_activity where pid = " + id
                                    : "select count(*) from information_schema.processlist where id = " + id;
  // The server ends a session with some delay, so this waits until its id is gone from the list:
  // at most 100 rounds of 20 ms, about two seconds. After that it returns without an error.
  for (int i = 0; i < 100 && db.Value(alive) != "0"; ++i) usleep(20000);
}

TEST_P(DBManagerTransServer, ALostSessionInsideATransactionIsNeverCarriedOnInAutocommit) {
  // In a service run a lost session is not reopened anyway. Outside one it would be, so here it is
  // the open transaction that must prevent it.
  mgr->gf->IsService = false;
  mgr->StartTransaction("m1proj");
  Exec("insert into m1t values (1)");
  KillSession(*db, *mgr);
  // Reconnecting here would commit this row on its own and lose row 1.
  try {
    Exec("insert into m1t values (2)");
    FAIL() << "the statement went on without its transaction";
  } catch (const ESqlError& e) {
    EXPECT_EQ(e.Kind, TSqlErrorKind::ConnectionLost) << e.what();
  }
  // The commit has to fail as well, or the caller would take row 1 as stored.
  EXPECT_THROW(mgr->Commit("m1proj"), ESqlError);
  // The rollback clears the manager's transaction state without an error, though the session is
  // gone. Until then the manager does not reconnect.
  mgr->RollBack("m1proj");
  EXPECT_FALSE(mgr->InTransaction());
  EXPECT_EQ(Ids(), "") << "nothing of the lost transaction is stored";

  // Between transactions the lost session is opened again.
  Exec("insert into m1t values (3)");
  // Row 3 was sent with no transaction open, so the dataset could reconnect and repeat it.
  EXPECT_EQ(Ids(), "3;");
  mgr->StartTransaction("m1proj");
  Exec("insert into m1t values (4)");
  mgr->Commit("m1proj");
  EXPECT_EQ(Ids(), "3;4;");
}

TEST_P(DBManagerTransServer, ANestedBeginLeavesTheOpenTransactionAlone) {
  mgr->StartTransaction("m1proj");
  Exec("insert into m1t values (1)");
  mgr->StartTransaction("m1proj");  // refused by the driver, logged, and the run goes on
  EXPECT_TRUE(mgr->InTransaction());
  mgr->RollBack("m1proj");
  // On MariaDB a second START TRANSACTION commits the open one implicitly. Had it reached the
  // server, row 1 would survive this rollback.
  EXPECT_EQ(Ids(), "");
  EXPECT_NE(ReadFile("Errorslog/vykerrorlog.txt").find("\\uDBManager\\StartTransaction - "),
            std::string::npos);
}

// A read the server holds to reading: its rows come whole, a write made
// through it is the server's refusal and leaves nothing, and the session is
// outside a transaction afterwards, so the next write commits on its own.
// Inside the caller's transaction it does not run, and that transaction
// goes on.
TEST_P(DBManagerTransServer, AReadOnlyOpenReadsAndTheServerRefusesItsWrites) {
  // A function that inserts row 5 and returns 1 lets a plain select write, so the refusal must
  // come from the server and not from a look at the statement's first word.
  Exec(db->Pg() ? "create function m1w() returns int language sql as $$ insert into m1t values (5); select 1 $$"
                : "create function m1w() returns int modifies sql data begin insert into m1t values (5); "
                  "return 1; end");
  Exec("insert into m1t values (1)");
  auto q = mgr->GetXDS(nullptr);
  q->Setbuffered(true);
  q->CDS->CommandText = "select id from m1t order by id";
  mgr->OpenReadOnly(*q);
  EXPECT_EQ(q->fieldbyname("id")->AsString(), "1");
  EXPECT_FALSE(mgr->InTransaction());
  q->close();

  q->CDS->CommandText = "select m1w() as id";
  try {
    mgr->OpenReadOnly(*q);
    FAIL() << "the write went through";
  } catch (const ESqlError& e) {
    // PostgreSQL writes "read-only" with a hyphen, MariaDB "READ ONLY" in capitals, so the text is
    // lowered and the pattern depends on the server.
    const std::string m = LowerCase(e.what());
    EXPECT_NE(m.find(db->Pg() ? "read-only transaction" : "read only transaction"), std::string::npos) << m;
  }
  EXPECT_FALSE(mgr->InTransaction());
  // Passes only if the session has left the read-only mode; the missing 5 in the list below shows
  // that the refused write left nothing.
  Exec("insert into m1t values (2)");
  EXPECT_EQ(Ids(), "1;2;");

  mgr->StartTransaction("m1proj");
  Exec("insert into m1t values (3)");
  q->CDS->CommandText = "select id from m1t";
  try {
    mgr->OpenReadOnly(*q);
    FAIL() << "opened inside the caller's transaction";
  } catch (const ESqlError& e) {
    EXPECT_STREQ(e.what(), "A statement that may only read cannot run inside an open transaction");
  }
  EXPECT_TRUE(mgr->InTransaction());
  mgr->Commit("m1proj");
  // Row 3 was inserted before the refused open and is committed after it, so the refusal did not
  // harm the caller's transaction.
  EXPECT_EQ(Ids(), "1;2;3;");
}

INSTANTIATE_TEST_SUITE_P(DBManagerTransServers, DBManagerTransServer, ::testing::Values("postgre", "mysql"));

// ---- on the fake ---------------------------------------------------------------------

class DBManagerTransFake : public qntest::TempStartFolder {
 protected:
  void SetUp() override {
    qntest::TempStartFolder::SetUp();
    WriteFile("dovori.xml", DovoriXml("m1proj", "u", "oracle", "h", "dbx"));
    mgr = std::make_unique<TDBManager>();
    dbmtest::ServiceRun(*mgr, StartPath());
    fake = dbmtest::FakeDriver(*mgr, "m1proj");
    // No ConnectToDatabase runs in this setup, so the manager's current connection is set by hand.
    mgr->Connection = mgr->Connect->Connection;
    fake->Open({});
  }
  std::vector<std::string> ErrorLog() const { return dbmtest::LogLines(ReadFile("Errorslog/vykerrorlog.txt")); }
  std::unique_ptr<TDBManager> mgr;
  // Borrowed, not owned here; each SetUp replaces it along with the manager.
  TFakeConnection* fake = nullptr;
};

TEST_F(DBManagerTransFake, UnregisteredNames) {
  try {
    mgr->StartTransaction("other");
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Invalid project name in StartTransaction.");
  }
  // A failed StartTransaction leaves no current connection, not the former one.
  EXPECT_EQ(mgr->Connection, nullptr);
  try {
    mgr->Commit("other");
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Invalid project name in DbAccess.SetProjectName.");
  }
  EXPECT_EQ(ErrorLog(), (std::vector<std::string>{
                            "\\uDBManager\\Commit - Invalid project name in DbAccess.SetProjectName.",
                            "\\uDBManager\\Commit - 0"}));
  // Unlike StartTransaction and Commit, these two accept an unknown name without an error, and the
  // registered project keeps its driver.
  mgr->RollBack("other");
  mgr->Disconnect("other");
  EXPECT_NE(mgr->Connect->GetConnectionRecord("m1proj")->dbx, nullptr);
}

TEST_F(DBManagerTransFake, DriverFailures) {
  // A service run goes on without a transaction; no reconnect is tried.
  int reconnects = 0;
  // Succeeds on calls one and two and fails on the third, which bounds the retries below.
  mgr->Connection->ReConnectToDatabase = [&] { return ++reconnects < 3; };
  // The failure is lasting, so each later BEGIN meets it too.
  fake->Fails("BEGIN", "server closed the connection unexpectedly", TSqlErrorKind::ConnectionLost);
  mgr->StartTransaction("m1proj");
  EXPECT_FALSE(mgr->InTransaction());
  EXPECT_EQ(reconnects, 0);
  EXPECT_EQ(ErrorLog(), (std::vector<std::string>{
                            "\\uDBManager\\StartTransaction - server closed the connection unexpectedly"}));
  // Outside one, a lost connection is opened again while that succeeds.
  mgr->gf->IsService = false;
  mgr->StartTransaction("m1proj");
  EXPECT_EQ(reconnects, 3);
  // One line from the service run, then three more: BEGIN fails, a reconnect succeeds, BEGIN
  // fails, a reconnect succeeds, BEGIN fails, and the third reconnect returns false and ends the
  // loop.
  EXPECT_EQ(ErrorLog().size(), 1u + 3u);
}

TEST_F(DBManagerTransFake, CommitAndRollBackFailures) {
  fake->Fails("COMMIT", "commit refused", TSqlErrorKind::Constraint);
  fake->Fails("ROLLBACK", "rollback refused");
  mgr->StartTransaction("m1proj");
  try {
    mgr->Commit("m1proj");
    FAIL() << "no error";
  } catch (const ESqlError& e) {  // the driver's error, not a copy of its text
    EXPECT_EQ(e.Message(), "commit refused");
    EXPECT_EQ(e.Kind, TSqlErrorKind::Constraint);
  }
  EXPECT_EQ(ErrorLog(), (std::vector<std::string>{"\\uDBManager\\Commit - commit refused",
                                                  "\\uDBManager\\Commit - -1"}));
  try {
    // The failed commit left the transaction open, so this call reaches the driver. With nothing
    // open it would return silently.
    mgr->RollBack("m1proj");
    FAIL() << "no error";
  } catch (const ESqlError& e) {  // unchanged
    EXPECT_EQ(e.Message(), "rollback refused");
  }
  // Still the two lines of the commit: a failed rollback is raised but not logged.
  EXPECT_EQ(ErrorLog().size(), 2u);
}

TEST_F(DBManagerTransFake, ServerTimeRetries) {
  // The limit is ten tries: after nine failures the tenth try gets the time, after ten the connect
  // gives up with the driver's error.
  for (int failures : {9, 10}) {
    // Each round needs a new manager, a new fake and an empty log, since the scripted answers and
    // the logged lines would otherwise add up.
    TearDown();
    std::filesystem::remove_all(Dir() / "Errorslog");
    SetUp();
    for (int i = 0; i < failures; ++i) fake->FailsOnce("sdt", "no time today");
    fake->Returns("sdt", {FakeColumn("sdt", ftDateTime)}, {{"2026-05-06 07:08:09"}});
    // These answers are for the further statements of a connect, so that the round with nine
    // failures can run to its end.
    fake->Returns("ConnectNoSeq", {FakeColumn("n", ftInteger)}, {{"4"}});
    fake->Returns("SELECT lastnumber", {FakeColumn("lastnumber", ftFloat)}, {});
    fake->Returns("from qnprops", {FakeColumn("props", ftMemo)}, {});
    if (failures == 9) {
      ASSERT_TRUE(mgr->ConnectToDatabase("m1proj"));
      EXPECT_EQ(mgr->ServerDateTime, EncodeDate(2026, 5, 6) + EncodeTime(7, 8, 9, 0));
    } else {
      EXPECT_THROW(mgr->ConnectToDatabase("m1proj"), ESqlError);
    }
    int lines = 0;
    // Adds 1 for each line that equals the text exactly.
    for (const auto& l : ErrorLog()) lines += l == "\\uDBManager\\GetServerDateTime - no time today";
    EXPECT_EQ(lines, failures);
  }
}

TEST_F(DBManagerTransFake, WorkingDatasets) {
  // Named "xds" and the context's next number: session 5, serial number 12
  // give xds500012.
  mgr->gf->SesCount = 5;
  // The number is raised before use, so 11 gives 12 for the first dataset and 13 for the second.
  mgr->gf->GlobalSerialNo = 11;
  const std::string expected = "xds500012";
  std::unique_ptr<TXDS> a = mgr->GetXDS(nullptr);
  std::unique_ptr<TXDS> b = mgr->GetXDS(nullptr);
  EXPECT_EQ(a->Name, expected);
  EXPECT_EQ(b->Name, "xds500013");
  EXPECT_EQ(a->Connection, mgr->Connection);
  EXPECT_FALSE(a->buffered());

  // A dataset handed in comes back, the same object with its name.
  TXDS* raw = a.get();
  std::unique_ptr<TXDS> same = mgr->GetXDS(std::move(a));
  EXPECT_EQ(same.get(), raw);
  EXPECT_EQ(same->Name, expected);
  std::unique_ptr<TXDS> data = mgr->GetData(std::move(same), "m1t", "id = 1");
  EXPECT_EQ(data->Name, expected);
  EXPECT_EQ(Trim(data->SqlText()), "select * from m1t where id = 1");
  // The table name must be a plain identifier. Put into the statement as it stands, this one would
  // turn the condition after it into a comment and select all rows.
  EXPECT_THROW(mgr->GetData(nullptr, "m1t where 1=1 --", "id = 1"), EUnsafeIdentifier);
}

}  // namespace
