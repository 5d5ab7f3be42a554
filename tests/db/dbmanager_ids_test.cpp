// Connection numbers and record ids: composed ids as a table; numbers and
// write-backs in CONNECTINFO on both servers; the numbering branches of the
// kinds without a server here on the scripted fake.

#include <set>

#include "tests/db/dbmanager_fixture.h"

namespace {

using dbmtest::DovoriXml;

// The parameter names the server, and ProjectDb hands the test a project database on it. A test
// works with managers that log in through the written project files and checks what they stored
// through db, which has a session of its own.
class DBManagerIdsServer : public qntest::TempStartFolder,
                           public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    qntest::TempStartFolder::SetUp();
    db = std::make_unique<dbmtest::ProjectDb>(GetParam());
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on without a
    // server.
    ASSERT_TRUE(db->Present()) << "run the tests through scripts/test";
    db->WriteProjectFiles(StartPath(), "m1proj", "key");
  }
  void TearDown() override {
    // The database is let go before the base class clears up the start folder that the project
    // files were written to.
    db.reset();
    qntest::TempStartFolder::TearDown();
  }
  // Each call gives a manager with a session of its own, and with it a connection number of its
  // own. EXPECT is used because ASSERT needs a function that returns void.
  std::unique_ptr<TDBManager> Connected() {
    auto m = std::make_unique<TDBManager>();
    dbmtest::ServiceRun(*m, StartPath());
    EXPECT_TRUE(m->ConnectToDatabase("m1proj"));
    return m;
  }
  // Reads through db and not through a manager, so the answer is what the server has stored and
  // not what a manager holds in memory.
  std::string LastNumber(int32_t connectNo) {
    return db->Value("select lastnumber from connectinfo where connectno = " + std::to_string(connectNo));
  }
  std::unique_ptr<dbmtest::ProjectDb> db;
};

TEST_P(DBManagerIdsServer, IdsAndTheirWriteBack) {
  auto a = Connected();
  auto b = Connected();
  const int32_t na = a->Connection->ConnectNo, nb = b->Connection->ConnectNo;
  EXPECT_NE(na, nb);
  // The expected id starts with the site number, so both places that hold it are set by hand
  // before the first id is drawn.
  a->gf->SiteNo = 1;
  a->Connection->SiteNo = 1;
  const int64_t first = a->Gen_id(a->Connection);
  // Site, four digits of connection number, nine digits of running number: site 1, connection 7
  // and running number 0 give 1 0007 000000000, that is 10007000000000.
  EXPECT_EQ(first, 1'0000'000000000LL * 1 + static_cast<int64_t>(na) * 1'000000000LL + 0);
  EXPECT_EQ(a->Gen_id(a->Connection), first + 1);
  // LastNo is the next number to give out, not the last one given: after the ids with 0 and 1 it
  // stands at 2, and 2 is what the table holds.
  EXPECT_EQ(a->Connection->LastNo, 2);
  EXPECT_EQ(LastNumber(na), "2");

  std::set<int64_t> ids;
  // The two sessions draw in turn. Manager a goes on from 2 to 6 and b runs from 0 to 4, so
  // running numbers overlap and the connection number alone keeps the ten ids apart.
  for (int i = 0; i < 5; ++i) {
    ids.insert(a->Gen_id(a->Connection));
    ids.insert(b->Gen_id(b->Connection));
  }
  EXPECT_EQ(ids.size(), 10u);
  EXPECT_EQ(LastNumber(nb), "5");

  // A later session drawing the same number goes on from the stored
  // running number.
  const int32_t before = na;
  a.reset();
  // Sets the number source back so that the next draw gives the same number again. A PostgreSQL
  // sequence with the usual minimum of 1 refuses setval to 0, so for number 1 it is set to 9999,
  // and the draw after that has to come round to 1.
  auto r = db->Session().Execute(
      db->Pg() ? "select setval('connectnoseq', " + std::to_string(before - 1 > 0 ? before - 1 : 9999) + ")"
               : "update qnsequences set lastno = " + std::to_string(before - 1) + " where seqname = 'connectno'",
      {});
  auto c = Connected();
  EXPECT_EQ(c->Connection->ConnectNo, before);
  // Two ids at first and five in the loop were drawn under this number, so the new session starts
  // at 7.
  EXPECT_EQ(c->Connection->LastNo, 7);
}

TEST_P(DBManagerIdsServer, ANumberWithItsRunningNumbersUsedUpIsSkipped) {
  // Works out the number the next connect will draw. An unused PostgreSQL sequence has is_called
  // false and gives last_value itself; once used it gives last_value + 1. The MariaDB table holds
  // the last number given, so 1 is added there as well.
  const std::string next = db->Value(db->Pg() ? "select case when is_called then last_value + 1 else last_value end from connectnoseq"
                                              : "select lastno + 1 from qnsequences where seqname = 'connectno'");
  // Gives that number a row whose running number is already the highest of nine digits. If the
  // next number is 5, the manager has to pass over 5 and come up with 6.
  db->Session().Execute("insert into connectinfo (connectno, lastnumber) values (" + next + ", 999999999)", {});
  auto m = Connected();
  EXPECT_EQ(m->Connection->ConnectNo, std::stoi(next) + 1);
}

TEST_P(DBManagerIdsServer, NoNumberSource) {
  // Takes away what numbers are drawn from: a sequence on PostgreSQL, the nextval function on
  // MariaDB.
  db->Session().Execute(db->Pg() ? "drop sequence connectnoseq" : "drop function nextval", {});
  TDBManager m;
  dbmtest::ServiceRun(m, StartPath());
  // EXPECT_THROW checks the type alone; the try block is there to check the message too.
  try {
    m.ConnectToDatabase("m1proj");
    FAIL() << "connected";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Error in getting connection.");
  }
  const std::string routine = db->Pg() ? "GetPgaConnectNo" : "GetMySqlConnectNo";
  // The caller gets one general message on both servers, while the log line names the routine that
  // failed.
  EXPECT_NE(ReadFile("Errorslog/vykerrorlog.txt").find("\\uDBManager\\" + routine + " - "), std::string::npos);
}

// Inside a transaction the running number is written back once, before the
// commit; a rollback takes the write back as it took back every one of
// them, and the numbers given out are not given again.
TEST_P(DBManagerIdsServer, OneWriteBackPerTransaction) {
  auto a = Connected();
  pConnection c = a->Connection;
  std::vector<std::string> writes;
  // Collects the write-backs from the debug trace. The hook holds a reference to the local vector,
  // so it is taken off again before the manager is destroyed at the end.
  a->gf->DoDebug->Msg = [&](const std::string& line) {
    if (Pos("update connectinfo", LowerCase(line)) > 0) writes.push_back(Trim(line));
  };
  const int32_t n = c->ConnectNo;
  const int64_t first = a->Gen_id(c);
  const int64_t second = a->Gen_id(c);
  EXPECT_EQ(second, first + 1);
  ASSERT_EQ(writes.size(), 2u) << "outside a transaction each id writes at once";
  EXPECT_EQ(writes[0], writes[1]) << "the number is a bound value";
  EXPECT_EQ(LastNumber(n), "2");

  writes.clear();
  a->StartTransaction("m1proj");
  int64_t last = 0;
  // Running numbers 2 to 22 are given out here, which leaves LastNo at 23. The commit then stores
  // 23 with a single update in place of 21.
  for (int i = 0; i < 21; ++i) last = a->Gen_id(c);
  EXPECT_EQ(last, second + 21);
  EXPECT_TRUE(writes.empty());
  a->Commit("m1proj");
  EXPECT_EQ(writes.size(), 1u);
  EXPECT_EQ(LastNumber(n), "23");

  writes.clear();
  a->StartTransaction("m1proj");
  for (int i = 0; i < 3; ++i) last = a->Gen_id(c);
  a->RollBack("m1proj");
  EXPECT_TRUE(writes.empty());
  EXPECT_EQ(LastNumber(n), "23");
  // The rollback does not touch the counter in memory: it went from 23 to 26 while the table
  // stayed at 23. The next id outside a transaction takes 26 and stores 27, which closes the
  // distance.
  EXPECT_EQ(c->LastNo, 26);
  EXPECT_EQ(a->Gen_id(c), last + 1) << "a rolled-back id is not given again";
  EXPECT_EQ(LastNumber(n), "27");

  // After a rollback the next transaction writes its own number back.
  a->StartTransaction("m1proj");
  last = a->Gen_id(c);
  a->RollBack("m1proj");
  // The id drawn before the rollback must not stay marked as waiting to be written, or this empty
  // transaction would store 28 at its commit.
  a->StartTransaction("m1proj");
  a->Commit("m1proj");
  EXPECT_EQ(LastNumber(n), "27") << "a commit without ids writes nothing";
  a->StartTransaction("m1proj");
  // Running number 27 went with the rollback, so this id takes 28 and the commit stores 29.
  EXPECT_EQ(a->Gen_id(c), last + 1);
  a->Commit("m1proj");
  EXPECT_EQ(LastNumber(n), "29");

  // A later session with the same number goes on after the committed ones.
  a->gf->DoDebug->Msg = nullptr;
  a.reset();
  db->Session().Execute(
      db->Pg() ? "select setval('connectnoseq', " + std::to_string(n - 1 > 0 ? n - 1 : 9999) + ")"
               : "update qnsequences set lastno = " + std::to_string(n - 1) + " where seqname = 'connectno'",
      {});
  auto b = Connected();
  EXPECT_EQ(b->Connection->ConnectNo, n);
  EXPECT_EQ(b->Connection->LastNo, 29);
}

// A create inside the transaction commits it on MariaDB: the ids drawn
// before it belong to rows that stay, so a rollback after it must still
// leave their number written. On PostgreSQL the create rolls back with the
// rest, and so does the number.
TEST_P(DBManagerIdsServer, ARollbackAfterACreateThatCommittedKeepsTheNumber) {
  auto a = Connected();
  pConnection c = a->Connection;
  const int32_t n = c->ConnectNo;
  a->Gen_id(c);
  ASSERT_EQ(LastNumber(n), "1");
  a->StartTransaction("m1proj");
  for (int i = 0; i < 3; ++i) a->Gen_id(c);
  // The statement goes straight to the driver connection. MariaDB commits the open transaction
  // before a create table, PostgreSQL keeps it open.
  c->Driverconnection()->Execute("create table idkept (id integer)", {});
  a->RollBack("m1proj");
  // One id before the transaction and three inside it put the counter at 4. PostgreSQL falls back
  // to the 1 stored before; on MariaDB the 4 has to be there.
  EXPECT_EQ(LastNumber(n), db->Pg() ? "1" : "4");
  // The counter in memory is 4 on both servers, so this id takes 4 and stores 5 whichever number
  // the table held.
  a->Gen_id(c);
  EXPECT_EQ(LastNumber(n), "5") << "the numbers drawn are not given again";
}

INSTANTIATE_TEST_SUITE_P(DBManagerIdsServers, DBManagerIdsServer, ::testing::Values("postgre", "mysql"));

// ---- on the fake ---------------------------------------------------------------------

class DBManagerIdsFake : public qntest::TempStartFolder {
 protected:
  // Writes a project entry of the given kind and driver and puts a fake in the place of its driver
  // connection. The fake is opened here because some tests draw ids without connecting first. A
  // second call replaces mgr, so the pointer from an earlier call must not be used after it.
  TFakeConnection* Manager(const std::string& kind, const std::string& driver) {
    WriteFile("dovori.xml", DovoriXml("m1proj", "u", kind, "h", driver));
    mgr = std::make_unique<TDBManager>();
    dbmtest::ServiceRun(*mgr, StartPath());
    TFakeConnection* f = dbmtest::FakeDriver(*mgr, "m1proj");
    mgr->Connection = mgr->Connect->Connection;
    f->Open({});
    return f;
  }
  std::vector<std::string> Sent(TFakeConnection* f) {
    std::vector<std::string> out;
    for (const auto& s : f->Statements()) out.push_back(Trim(s));
    return out;
  }
  std::unique_ptr<TDBManager> mgr;
};

TEST_F(DBManagerIdsFake, ComposedIds) {
  // The running numbers are doubles because ten digits do not fit into an int32_t.
  struct Case {
    int32_t site, connectNo;
    double last, maxLastNo;
    bool newGen;
    int32_t maxSiteNo;
    int64_t id;
  };
  // The first row reads as 1, 0007, 0000000025. With NewGen the running number is not padded, so
  // the second reads as 1, 0007, 25. The id of the last row lies above 2^53, from where a double
  // can no longer hold every whole number.
  const Case cases[] = {
      {1, 7, 25, 9999999999, false, 0, 100070000000025},
      {1, 7, 25, 9999999999, true, 0, 1000725},
      {1, 7, 25, 99999999, false, 999, 1000770000025},
      {1, 10, 25, 99999999, false, 999, 1001010000025},
      // site numbers of two digits and more stay exact
      {91, 9999, 9999999998, 9999999999, false, 0, 9199999999999998},
  };
  for (const auto& c : cases) {
    TFakeConnection* f = Manager("oracle", "dbx");
    mgr->gf->MaxLastNo = c.maxLastNo;
    mgr->gf->NewGen = c.newGen;
    mgr->gf->MaxSiteNo = c.maxSiteNo;
    pConnection r = mgr->Connection;
    r->SiteNo = c.site;
    r->ConnectNo = c.connectNo;
    r->LastNo = c.last;
    EXPECT_EQ(mgr->Gen_id(r), c.id) << c.id;
    EXPECT_EQ(r->LastNo, c.last + 1);
    ASSERT_FALSE(f->Log().empty());
    const TFakeCall& call = f->Log().back();
    EXPECT_EQ(Trim(call.Sql), "update connectinfo set lastnumber=?,lastupdated=sysdate where connectno = ?");
    ASSERT_EQ(call.Params.size(), 2u);
    // What is stored is the next number: after an id with 25 the update sends 26. The cast gives
    // the double the text of a whole number.
    EXPECT_EQ(call.Params[0].Text, IntToStr(static_cast<int64_t>(c.last + 1)));
    EXPECT_EQ(call.Params[1].Text, IntToStr(c.connectNo));
  }
}

// An id whose number could not be stored must not be handed out, since a later session with the
// same connection number would start from the old value and give it again.
TEST_F(DBManagerIdsFake, AFailedWriteBackFailsTheId) {
  TFakeConnection* f = Manager("mysql", "dbx");
  f->Fails("update connectinfo", "lock wait timeout");
  mgr->Connection->ConnectNo = 3;
  EXPECT_THROW(mgr->Gen_id(mgr->Connection), ESqlError);
}

// The fake gives the same answers however often it is asked: number 5 with its running numbers
// used up. With MaxConnectNo 3 the manager gives up after four draws and leaves ConnectNo at -1,
// so the search ends even if no number is free.
TEST_F(DBManagerIdsFake, SequenceNumbersRunOut) {
  TFakeConnection* f = Manager("oracle", "dbx");
  mgr->gf->MaxConnectNo = 3;
  f->Returns("ConnectNoSeq", {FakeColumn("n", ftInteger)}, {{"5"}});
  f->Returns("SELECT lastnumber", {FakeColumn("lastnumber", ftFloat)}, {{"999999999"}});
  EXPECT_FALSE(mgr->OpenConnection());
  EXPECT_EQ(mgr->ErrorStr, "All connections are exhausted.");
  EXPECT_EQ(mgr->Connection->ConnectNo, -1);
  int draws = 0;
  for (const auto& s : Sent(f)) draws += s == "select ConnectNoSeq.NextVal from Dual";
  EXPECT_EQ(draws, 4);
}

// The connection number comes from a procedure result, the running number from the row of that
// number. SesCount takes the connection number as well.
TEST_F(DBManagerIdsFake, MsSqlNumberFromItsProcedure) {
  TFakeConnection* f = Manager("ms sql", "ado");
  f->Procedure("GetNextVal", {TSqlValue::Of("42")});
  f->Returns("SELECT lastnumber", {FakeColumn("lastnumber", ftFloat)}, {{"17"}});
  ASSERT_TRUE(mgr->OpenConnection());
  EXPECT_EQ(mgr->Connection->ConnectNo, 42);
  EXPECT_EQ(mgr->Connection->LastNo, 17);
  EXPECT_EQ(mgr->gf->SesCount, 42);
}

TEST_F(DBManagerIdsFake, AccessNumbering) {
  // An empty highest stands for the null that max gives on an empty table, and connectNo -1 for a
  // connect that has to fail.
  struct Case {
    std::optional<std::string> highest;
    std::vector<TFakeConnection::Row> reusable;
    int32_t connectNo;
    double lastNo;
    std::string write;
  };
  // The fake clock says 2 January 2026, and the statement writes the day first.
  const std::string stamp = "format('02/01/2026 03:04:05', 'dd/mm/yyyy hh:nn:ss')";
  // An empty table gets a new row 1. With a highest number of 4 and row 3 free, row 3 is taken
  // over and goes on from its stored 12. With 9999 reached and no row free there is nothing left
  // to give.
  const Case cases[] = {
      {std::nullopt, {}, 1, 0,
       "insert into connectinfo (connectno, lastnumber, lastupdated, active) values (1,0," + stamp + ",'T')"},
      {"4", {{"3", "12"}}, 3, 12,
       "update connectinfo set lastupdated=" + stamp + ", lastnumber=12, active='T' where connectno = 3"},
      // running numbers above the limit start again at 0
      {"4", {{"2", "1000000000"}}, 2, 0,
       "update connectinfo set lastupdated=" + stamp + ", lastnumber=0, active='T' where connectno = 2"},
      {"9999", {}, -1, 0, ""},
  };
  for (const auto& c : cases) {
    TFakeConnection* f = Manager("access", "ado");
    // An answer is picked by a piece of the statement text, so these pieces have to fit the
    // statements in the expected list below.
    f->Returns("sdt", {FakeColumn("sdt", ftDateTime)}, {{"2026-01-02 03:04:05"}});
    f->Returns("max(connectno)", {FakeColumn("cno", ftInteger)}, {{c.highest}});
    f->Returns("(active = ", {FakeColumn("connectno", ftInteger), FakeColumn("lastnumber", ftFloat)},
               c.reusable);
    f->Returns("from qnprops", {FakeColumn("props", ftMemo)}, {});
    // A failed numbering must drop connecttemp too, since an existing table keeps the gate closed
    // for the next session.
    if (c.connectNo < 0) {
      try {
        mgr->ConnectToDatabase("m1proj");
        ADD_FAILURE() << "numbered";
      } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Connections exhausted");
      }
      EXPECT_EQ(Sent(f).back(), "drop table connecttemp");  // the gate is open again
      continue;
    }
    ASSERT_TRUE(mgr->ConnectToDatabase("m1proj"));
    EXPECT_EQ(mgr->Connection->ConnectNo, c.connectNo);
    EXPECT_EQ(mgr->Connection->LastNo, c.lastNo);
    const auto sent = Sent(f);
    // Cuts out the statements from the closing of the gate to its opening; the + 1 takes in the
    // drop itself. What connecting sends before and after is not compared.
    const std::vector<std::string> numbering(std::find(sent.begin(), sent.end(),
                                                       "create table connecttemp (connecttempid integer)"),
                                             std::find(sent.begin(), sent.end(), "drop table connecttemp") + 1);
    const std::vector<std::string> expected = {
        "create table connecttemp (connecttempid integer)",
        "select max(connectno) as cno from connectinfo",
        "BEGIN",
        "select * from connectinfo where (active = ?) OR (now()-LASTUPDATED > 1)",
        "Select now() as sdt from dual",
        c.write,
        "COMMIT",
        "drop table connecttemp"};
    EXPECT_EQ(numbering, expected);
  }
}

// The create of connecttemp is the gate: while the table exists, the create fails and the manager
// tries again. After 100 failed tries, each with a log line, it writes one closing line, and
// OpenConnection returns false without throwing.
TEST_F(DBManagerIdsFake, AccessGateStaysClosed) {
  TFakeConnection* f = Manager("access", "ado");
  f->Fails("create table connecttemp", "table exists");
  EXPECT_FALSE(mgr->OpenConnection());
  EXPECT_EQ(mgr->ErrorStr, "Failed in Gateclose");
  const auto log = dbmtest::LogLines(ReadFile("Errorslog/vykerrorlog.txt"));
  int gateLines = 0;
  for (const auto& l : log) gateLines += l == "\\uDBManager\\GateClose - table exists";
  EXPECT_EQ(gateLines, 100);
  EXPECT_EQ(log.back(), "\\uDBManager\\GateClose - Unable to connect in GateClose.");
}

}  // namespace
