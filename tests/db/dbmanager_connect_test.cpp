// Connecting the manager to a project database: the real servers with the
// forms of dbuser, the password file and the default password; the kinds
// without a server here on the scripted fake, with the texts they hand to the
// driver as golden values.

#include <cmath>

#include "core/uDialect.h"
#include "tests/db/dbmanager_fixture.h"

namespace {

using dbmtest::DovoriXml;
using dbmtest::ProjectDb;

// ---- password files ----------------------------------------------------------------

TEST(DBManagerConnectPassword, DescramblesTheCodesLessTheKey) {
  // The codes come in groups of four decimal digits. Each group less the code of the key character
  // at the same place gives one character of the password.
  struct Case {
    std::string key, codes, expected;
  };
  // With key "abc" the groups are 201, 197 and 200; less 97, 98 and 99 they give 104, 99 and 101,
  // which is "hce". With key "a" only the first group uses 97, and the next two subtract 48, the
  // code of "0": 149 - 48 = 101 is "e". An empty key is therefore all "0", and empty codes give an
  // empty password.
  const Case cases[] = {
      {"abc", "020101970200", "hce"},
      // a key shorter than the codes is filled with "0"
      {"a", "014501490150", "0ef"},
      {"", "0097", "1"},
      {"xyz", "", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TDBManager::DescramblePassword(c.key, c.codes), c.expected) << c.key << " " << c.codes;
}

// Checks the fixture's ScrambledPassword against the manager's DescramblePassword. The other tests
// write their password files with that helper, so a wrong layout here would make their logins fail
// for the wrong reason.
TEST(DBManagerConnectPassword, ScrambledFormRoundTrips) {
  const std::string stored = dbmtest::ScrambledPassword("s3cret!", "k3yk3yk");
  // count, 7 codes, key, tail
  ASSERT_EQ(stored.size(), 4u + 28u + 7u + 4u);
  // Skips the four characters of the count and takes the 7 codes of 4 digits each, 28 characters.
  EXPECT_EQ(TDBManager::DescramblePassword("k3yk3yk", stored.substr(4, 28)), "s3cret!");
}

// ---- the real servers ----------------------------------------------------------------

class DBManagerConnectServer : public qntest::TempStartFolder,
                               public ::testing::WithParamInterface<std::string> {
 protected:
  // The start folder has to exist before Project writes into it. The assertion is fatal, so
  // without a server the test body is not run, and a ProjectDb that returned early from its
  // constructor is never queried.
  void SetUp() override {
    qntest::TempStartFolder::SetUp();
    db = std::make_unique<ProjectDb>(GetParam());
    ASSERT_TRUE(db->Present()) << "run the tests through scripts/test";
  }
  // The manager goes first: the destructor of ProjectDb drops the schema or database that the
  // manager is connected to. The start folder goes last.
  void TearDown() override {
    mgr.reset();
    db.reset();
    qntest::TempStartFolder::TearDown();
  }
  // The connections file, the password file and a manager of a service run.
  void Project(const std::string& dbuser, bool passwordFile = true) {
    // The driver is written "DBX" in upper case here and "dbx" in other tests; connecting has to
    // work with both.
    WriteFile("dovori.xml", DovoriXml("m1proj", dbuser, GetParam(), db->DbCon(), "DBX"));
    // The password file is named after the database user, not after the project, and ends in a
    // line break that must not become part of the password.
    if (passwordFile) WriteFile(db->Server().user + ".pwd", dbmtest::ScrambledPassword(db->Server().password, "qwerty") + "\r\n");
    mgr = std::make_unique<TDBManager>();
    // The start path has to be set before connecting, because the connections file and the
    // password file are looked for there.
    dbmtest::ServiceRun(*mgr, StartPath());
  }
  std::string ErrorLog() const { return ReadFile("Errorslog/vykerrorlog.txt"); }

  // Declared before the manager, so that even without TearDown the manager would be destroyed
  // first.
  std::unique_ptr<ProjectDb> db;
  std::unique_ptr<TDBManager> mgr;
};

// The main success path on a real server: the record in the registry, the dialect values copied
// into the context, the server time, the connect number and the current schema or database are all
// checked after one connect.
TEST_P(DBManagerConnectServer, ConnectsAndSetsUpTheRun) {
  Project(db->DbUser());
  // The blanks and the capitals are part of the test: the record must be found as "m1proj"
  // afterwards.
  ASSERT_TRUE(mgr->ConnectToDatabase("  M1Proj "));
  pConnection c = mgr->Connection;
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(mgr->Connect->GetConnectionRecord("m1proj"), c);
  EXPECT_EQ(mgr->gf->dbase, GetParam());
  const TDialect* d = DialectOf(GetParam());
  EXPECT_EQ(mgr->gf->SQLLower, d->SQLLower);
  EXPECT_EQ(mgr->gf->DbDateString, d->DbDateString);
  EXPECT_EQ(mgr->gf->dbdateformat, d->dbdateformat);
  EXPECT_EQ(mgr->gf->forupdate, d->forupdate);
  EXPECT_EQ(mgr->gf->exepath, Dir().string());
  // The server runs on this machine: its time is now, give or take a day
  // for its time zone.
  EXPECT_LT(std::fabs(mgr->ServerDateTime - Now()), 1.0);
  EXPECT_GT(c->ConnectNo, 0);
  EXPECT_EQ(mgr->gf->SesCount, c->ConnectNo);
  EXPECT_EQ(c->LastNo, 0);
  // The number must also be stored on the server. The look-up runs in the fixture's own session,
  // so it sees only what the manager has committed.
  EXPECT_EQ(db->Value("select count(*) from connectinfo where connectno = " + std::to_string(c->ConnectNo)), "1");
  EXPECT_EQ(ErrorLog(), "");

  TXDS x("x", nullptr, c, mgr->gf);
  // For PostgreSQL dbuser has three parts, user\db\schema, and for MySQL two, user\db. The test's
  // own name is the schema in the first case and the database in the second, so each branch asks
  // the server for a different thing.
  if (db->Pg()) {
    EXPECT_EQ(mgr->LoginUser, db->Server().user);
    EXPECT_EQ(mgr->pg_DbName, db->Server().database);
    EXPECT_EQ(mgr->pg_SchemaName, db->name);
    x.SetSqlText("select current_schema() as s");
    x.open();
    EXPECT_EQ(x.fieldbyname("s")->AsString(), db->name);
  } else {
    EXPECT_EQ(mgr->LoginUser, db->Server().user);
    // The test server compares table names without case.
    EXPECT_FALSE(mgr->gf->lowercase_tablenames);
    x.SetSqlText("select database() as s");
    x.open();
    EXPECT_EQ(x.fieldbyname("s")->AsString(), db->name);
  }
}

// Two attempts with a new manager each. The first has neither a password file nor a default and
// must fail; the second differs only in the registry value.
TEST_P(DBManagerConnectServer, WithoutAPasswordFileTheDefaultPasswordApplies) {
  Project(db->DbUser(), false);
  EXPECT_THROW(mgr->ConnectToDatabase("m1proj"), Exception);
  // The record stays current after a failed connect, and -1 marks that it got no connect number.
  EXPECT_EQ(mgr->Connection->ConnectNo, -1);

  Project(db->DbUser(), false);
  // Set after Project, which replaces the manager and its context, and before connecting, which
  // reads it.
  mgr->gf->SetRegistry("defaultdbpassword", db->Server().password);
  EXPECT_TRUE(mgr->ConnectToDatabase("m1proj"));
  // The password never reaches the log.
  EXPECT_EQ(ErrorLog().find(db->Server().password), std::string::npos);
}

TEST_P(DBManagerConnectServer, ANameWithABackslashIsCutWhenConnecting) {
  Project(db->DbUser());
  mgr->conXML = LoadXMLData(DovoriXml("m1proj", db->DbUser(), GetParam(), db->DbCon(), "dbx"));
  // Here the fields stand directly under the root, whatever its name, and not under an element
  // named after the connection as in DovoriXml.
  mgr->conXML = LoadXMLData("<any><dbuser>" + db->DbUser() + "</dbuser><db>" + GetParam() +
                            "</db><dbcon>" + db->DbCon() + "</dbcon><driver>dbx</driver></any>");
  ASSERT_TRUE(mgr->ConnectToDatabase("m1proj\\branch"));
  // Only the part before the backslash becomes the registry name, so "m1proj\branch" is found as
  // "m1proj" and not under its full name.
  EXPECT_EQ(mgr->Connection->ConnectionName, "m1proj");
  EXPECT_EQ(mgr->Connect->GetConnectionRecord("m1proj"), mgr->Connection);
  EXPECT_EQ(mgr->Connect->GetConnectionRecord("m1proj\\branch"), nullptr);
}

TEST_P(DBManagerConnectServer, DriverFailuresAreRaisedUnchanged) {
  Project(db->DbUser());
  // Overwrites the good password file that Project has just written; the manager has not connected
  // yet, so it reads this one.
  WriteFile(db->Server().user + ".pwd", dbmtest::ScrambledPassword("wrong", "key"));
  try {
    mgr->ConnectToDatabase("m1proj");
    FAIL() << "connected with a wrong password";
  } catch (const ESqlError& e) {  // the driver's error itself, with what it knows
    EXPECT_NE(std::string(e.what()).find(db->Server().user), std::string::npos) << e.what();
  }
}

// Every TEST_P of the fixture runs once per kind. The strings are the db values of the connections
// file and also choose the server and the dialect.
INSTANTIATE_TEST_SUITE_P(DBManagerConnectServers, DBManagerConnectServer, ::testing::Values("postgre", "mysql"));

// dbuser written user\db and user alone: the database of the project is
// named in dbuser, or is the user's name.
class DBManagerConnectPgForms : public qntest::TempStartFolder {};

TEST_F(DBManagerConnectPgForms, UserAndUserDbForms) {
  auto s = qntest::ServerFromEnv("pg");
  ASSERT_TRUE(s.present) << "run the tests through scripts/test";
  TSqlConnectParams p;
  p.Host = s.host;
  p.Port = std::stoi(s.port);
  p.User = s.user;
  p.Password = s.password;
  p.Database = s.database;
  auto admin = CreatePostgresConnection();
  admin->Open(p);
  const std::string dbname = dbmtest::UniqueName("qn_m1db");
  admin->Execute("create database " + dbname, {});
  // The plain form needs a database named like the user; it is kept for
  // the next run.
  try {
    // An error is swallowed because the database may be left from an earlier run. If it is missing
    // for another reason, opening it in the loop below fails.
    admin->Execute("create database " + s.user, {});
  } catch (const ESqlError&) {
  }
  // Both databases need the system objects, since connecting writes to them. The kept one gets the
  // script again on every run.
  for (const std::string& database : {dbname, s.user}) {
    p.Database = database;
    auto session = CreatePostgresConnection();
    session->Open(p);
    dbmtest::RunScript(*session, "postgres.sql");
  }
  // One password file serves both forms of dbuser, since its name depends on the user alone.
  WriteFile(s.user + ".pwd", dbmtest::ScrambledPassword(s.password, "k"));
  const std::string dbcon = s.host + ":" + s.port;
  // With "user\db" the second part names the database; with "user" alone the database has the
  // user's name. Neither form has a third part, so the schema name stays empty.
  for (const std::string& dbuser : {s.user + "\\" + dbname, s.user}) {
    WriteFile("dovori.xml", DovoriXml("m1proj", dbuser, "postgre", dbcon, "dbx"));
    TDBManager mgr;
    dbmtest::ServiceRun(mgr, StartPath());
    ASSERT_TRUE(mgr.ConnectToDatabase("m1proj")) << dbuser;
    EXPECT_EQ(mgr.LoginUser, s.user);
    EXPECT_EQ(mgr.pg_SchemaName, "");
    TXDS x("x", nullptr, mgr.Connection, mgr.gf);
    x.SetSqlText("select current_database() as d");
    x.open();
    EXPECT_EQ(x.fieldbyname("d")->AsString(), dbuser == s.user ? s.user : dbname);
  }
  // The force option ends sessions still open on the database, which would otherwise make the drop
  // fail. The database named after the user is not dropped.
  admin->Execute("drop database " + dbname + " with (force)", {});
}

// ---- the kinds without a server here, on the fake ------------------------------------------

class DBManagerConnectFake : public qntest::TempStartFolder {
 protected:
  // A manager whose connection "m1proj" runs on the fake; the fake answers
  // the server-time query.
  TFakeConnection* Project(const std::string& kind, const std::string& driver,
                           const std::string& extra = "") {
    WriteFile("dovori.xml", DovoriXml("m1proj", "sales", kind, "dbhost:1433", driver, extra));
    mgr = std::make_unique<TDBManager>();
    dbmtest::ServiceRun(*mgr, StartPath());
    // The record owns the fake, so the returned pointer is valid only until the manager is
    // replaced, as the next call of Project does. This also has to follow ServiceRun, since
    // registering the connection reads its definition from the start folder.
    TFakeConnection* f = dbmtest::FakeDriver(*mgr, "m1proj");
    f->Returns("sdt", {FakeColumn("sdt", ftDateTime)}, {{"2026-03-04 05:06:07"}});
    return f;
  }
  // Empty CONNECTINFO look-ups and the number sources; after a test's own
  // rules, which come first.
  static void AnswerNumbering(TFakeConnection* f) {
    f->Returns("SELECT lastnumber", {FakeColumn("lastnumber", ftFloat)}, {});
    f->Returns("(active = ", {FakeColumn("connectno", ftInteger), FakeColumn("lastnumber", ftFloat)}, {});
    // A null maximum is what an empty table gives. Tests that need a certain maximum add their own
    // rule before calling this.
    f->Returns("max(connectno)", {FakeColumn("cno", ftInteger)}, {{std::nullopt}});
    // The sequence, the nextval query and the procedure all answer 4, so a test can expect the
    // same connect number whichever source its kind uses.
    f->Returns("ConnectNoSeq", {FakeColumn("n", ftInteger)}, {{"4"}});
    f->Returns("nextval", {FakeColumn("n", ftInteger)}, {{"4"}});
    f->Procedure("GetNextVal", {TSqlValue::Of("4")});
    // no application properties stored
    f->Returns("from qnprops", {FakeColumn("props", ftMemo)}, {});
  }
  std::vector<std::string> ErrorLog() const {
    return dbmtest::LogLines(ReadFile("Errorslog/vykerrorlog.txt"));
  }
  std::unique_ptr<TDBManager> mgr;
};

TEST_F(DBManagerConnectFake, DialectValuesOfEveryKind) {
  struct Case {
    std::string kind, driver;
  };
  for (const Case& c : {Case{"access", "ado"}, Case{"ms sql", "ado"}, Case{"oracle", "dbx"}}) {
    TFakeConnection* f = Project(c.kind, c.driver);
    // Access counts on from the highest number, so 3 leads to 4, the same number that the other
    // sources answer. This rule must come before AnswerNumbering, whose null maximum would
    // otherwise not be overridden.
    f->Returns("max(connectno)", {FakeColumn("cno", ftInteger)}, {{"3"}});
    AnswerNumbering(f);
    EXPECT_TRUE(mgr->ConnectToDatabase("m1proj")) << c.kind;
    const TDialect* d = DialectOf(c.kind);
    EXPECT_EQ(mgr->gf->currencytable, d->currencytable) << c.kind;
    EXPECT_EQ(mgr->gf->SQLLower, d->SQLLower) << c.kind;
    EXPECT_EQ(mgr->gf->SqlNull, d->SqlNull) << c.kind;
    // The dialect may hold a null pointer here, which the context shows as an empty string.
    EXPECT_EQ(mgr->gf->nullcds, d->nullcds ? d->nullcds : "") << c.kind;
    EXPECT_EQ(mgr->gf->DbDateString, d->DbDateString) << c.kind;
    const auto sent = f->Statements();
    // Both sides are trimmed, so only the text of the statement counts and not the blanks around
    // it.
    EXPECT_NE(std::find_if(sent.begin(), sent.end(),
                           [&](const std::string& s) { return Trim(s) == Trim(d->ServerTimeSql); }),
              sent.end())
        << c.kind;
    // The exact comparison works because the value is the one scripted in Project, 2026-03-04
    // 05:06:07.
    EXPECT_EQ(mgr->ServerDateTime, EncodeDate(2026, 3, 4) + EncodeTime(5, 6, 7, 0)) << c.kind;
    EXPECT_EQ(mgr->Connection->ConnectNo, 4) << c.kind;
    EXPECT_EQ(mgr->Connection->dbtimeout, c.kind == "ms sql" ? 30 : 0) << c.kind;
  }
}

// The remote data mode takes only a few dialect fields; its MySQL texts are
// its own and PostgreSQL keeps the context's null fields as they were.
TEST_F(DBManagerConnectFake, RemoteModeDialectTexts) {
  struct Case {
    const char* kind;
    const char* SqlNull;
    std::string nullcds;
  };
  const Case cases[] = {
      {"mysql", "nvl", "select '" + std::string(44, ' ') + "ListVal' LVal from dual"},
      {"postgre", "before", "before"},
      {"ms sql", "isnull", "select lval from dual with(nolock)"},
      {"oracle", "nvl", "select lpad(' ', 250, ' ') LVAL from dual"},
      {"access", "nvl", "before"},
  };
  for (const Case& c : cases) {
    TDBManager m;
    m.gf->IsService = true;
    // In this mode the kind comes from remotedbType. No connections file is written and no fake is
    // installed, and connecting still succeeds.
    m.gf->RemoteLogin = true;
    m.gf->remotedbType = c.kind;
    // A marker that shows which fields connecting leaves alone: both for PostgreSQL, and nullcds
    // alone for Access.
    m.gf->SqlNull = "before";
    m.gf->nullcds = "before";
    EXPECT_TRUE(m.ConnectToDatabase("remoteproj")) << c.kind;
    EXPECT_EQ(m.gf->SqlNull, c.SqlNull) << c.kind;
    EXPECT_EQ(m.gf->nullcds, c.nullcds) << c.kind;
    EXPECT_EQ(m.gf->SQLLower, DialectOf(c.kind)->SQLLower) << c.kind;
  }
}

TEST_F(DBManagerConnectFake, AccessOpensTheDataSourceWithoutLogin) {
  TFakeConnection* f = Project("access", "ado");
  AnswerNumbering(f);
  mgr->ConnectToDatabase("m1proj");
  // The data source name is fixed. The "sales" of dbuser is required but is not passed on as a
  // login.
  EXPECT_EQ(f->LastOpenParams().Dsn, "GelmarAccessDSN");
  EXPECT_EQ(f->LastOpenParams().User, "");
  EXPECT_EQ(f->LastOpenParams().Password, "");
}

TEST_F(DBManagerConnectFake, MsSqlProviderByVersion) {
  struct Case {
    std::string version, provider, tds, hint;
  };
  // An empty or unlisted version such as "2019" gets the provider and protocol of 2008, but the
  // hint of "Above 2012". Provider and hint are therefore chosen separately and must be checked
  // separately.
  const Case cases[] = {
      {"2008", "SQLNCLI10.1", "7.3", " - SQL Server Native Client 10.0 needs to be installed in this system"},
      {"2012", "SQLNCLI11", "7.4", " - SQL Server Native Client 11.0 needs to be installed in this system"},
      {"Above 2012", "MSDASQL.1", "7.4", " - ODBC Driver for SQL Server needs to bo installed in this system"},
      {"", "SQLNCLI10.1", "7.3", " - ODBC Driver for SQL Server needs to bo installed in this system"},
      {"2019", "SQLNCLI10.1", "7.3", " - ODBC Driver for SQL Server needs to bo installed in this system"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TDBManager::MsSqlProvider(c.version), c.provider) << c.version;
    // The blanks around the version are deliberate: they have to be trimmed for "2012" to select
    // protocol 7.4.
    TFakeConnection* f = Project("ms sql", "ado", "<version> " + c.version + " </version>");
    f->FailsOpen("Provider cannot be found. It may not be properly installed.");
    try {
      mgr->ConnectToDatabase("m1proj");
      ADD_FAILURE() << "connected";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Provider cannot be found. It may not be properly installed." + c.hint);
    }
    const auto& attrs = f->LastOpenParams().Attributes;
    // The fake keeps the parameters of a failed open too. "dbhost:1433" is split into server and
    // port, and the order of the attributes is compared as well.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"DRIVER", "FreeTDS"}, {"SERVER", "dbhost"}, {"PORT", "1433"}, {"TDS_Version", c.tds},
        {"DATABASE", "sales"}};
    EXPECT_EQ(attrs, expected) << c.version;
    // An MS SQL failure leaves no error-log line.
    EXPECT_TRUE(ErrorLog().empty());
  }
}

TEST_F(DBManagerConnectFake, MsSqlConnectionStrings) {
  Project("ms sql", "ado", "<version>2012</version><pwd>AdminPw</pwd>");
  mgr->Connect->AddConnection("m1proj");
  // Nothing connects in this test, so the record is made current and the login fields are filled
  // by hand; the string is built from them.
  mgr->Connection = mgr->Connect->Connection;
  mgr->LoginUser = "sales";
  mgr->LoginDatabase = "dbhost";
  mgr->LoginPassword = "pw";
  EXPECT_EQ(mgr->MsSqlConnectionString(),
            "Provider=SQLNCLI11;Persist Security Info=False;User ID=sales;pwd=pw;Initial Catalog=sales;"
            "Data Source=dbhost");
  // In this mode the catalog becomes master instead of sales, while user and password stay.
  mgr->gf->dbmflag = "bbydep";
  EXPECT_EQ(mgr->MsSqlConnectionString(),
            "Provider=SQLNCLI11;Persist Security Info=False;User ID=sales;pwd=pw;Initial Catalog=master;"
            "Data Source=dbhost");
  mgr->gf->dbmflag.clear();
  // Windows authentication drops user and password from the string and uses master even with the
  // mode flag cleared.
  mgr->MsWinAuth = true;
  EXPECT_EQ(mgr->MsSqlConnectionString(),
            "Provider=SQLNCLI11;Persist Security Info=False;Initial Catalog=master;Data Source=dbhost; "
            "Integrated Security=SSPI;");
  // The newest version setting changes the form as well as the provider: the server name becomes a
  // DSN inside the extended properties, together with the name of this machine.
  mgr->Connection->MsDBverno = "Above 2012";
  // The buffer is zeroed and one byte is held back, so the name stays terminated even if it is
  // cut.
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  const std::string wsid = host;
  ASSERT_FALSE(wsid.empty());
  EXPECT_EQ(mgr->MsSqlConnectParams().Attributes.at(2),
            (std::pair<std::string, std::string>{"WSID", wsid}));
  EXPECT_EQ(mgr->MsSqlConnectionString(),
            "Provider=MSDASQL.1;Persist Security Info=False;Extended Properties=\"DSN=dbhost;"
            "Trusted_Connection=Yes;APP=Enterprise;WSID=" + wsid + ";DATABASE=master;\"");
  EXPECT_EQ(mgr->MsSqlConnectParams().Dsn, "dbhost");
}

TEST_F(DBManagerConnectFake, MsSqlAdministrationModeTakesThePasswordOfTheConnectionsFile) {
  TFakeConnection* f = Project("ms sql", "ado", "<pwd>AdminPw</pwd>");
  AnswerNumbering(f);
  mgr->gf->dbmflag = "bbydep";
  // The open itself succeeds, as the parameters below show, but without a connect number the
  // result is false.
  EXPECT_FALSE(mgr->ConnectToDatabase("m1proj"));  // no number in this mode
  EXPECT_EQ(f->LastOpenParams().Password, "AdminPw");
  EXPECT_EQ(f->LastOpenParams().Attributes.back(), (std::pair<std::string, std::string>{"DATABASE", "master"}));
}

TEST_F(DBManagerConnectFake, OracleErrorMapping) {
  struct Case {
    int code;
    std::string message, raised;
  };
  // Code 22 decides alone, whatever the message. The ORA texts count only with code -1: the same
  // ORA-01017 message is mapped with -1 and not with 5. An empty result means that there is no
  // mapping.
  const Case cases[] = {
      {-1, "DBX Error:  Error Code:  -1", "OCI.dll not compatible with your oracle client"},
      {22, "anything at all", "OCI.dll library may be missing from the system path"},
      {-1, " ORA-12154: TNS:could not resolve the connect identifier specified ", "Invalid Host String"},
      {-1, "ORA-01017: invalid username/password; logon denied", "Invalid username/password"},
      {-1, "ORA-03113: end-of-file on communication channel", ""},
      {5, "ORA-01017: invalid username/password; logon denied", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TDBManager::OracleConnectError(c.code, c.message), c.raised) << c.message;
}

TEST_F(DBManagerConnectFake, OracleFailuresAreRaisedAtTheEndThroughErrorStr) {
  TFakeConnection* f = Project("oracle", "dbx");
  // The ORA code stands behind the driver's prefixes, so the mapping has to find it inside the
  // message.
  f->FailsOpen("[Oracle][ODBC][Ora]ORA-01017: invalid username/password; logon denied");
  // Scripted although it must not be asked for; the loop over the statements below checks that.
  f->Returns("ConnectNoSeq", {FakeColumn("n", ftInteger)}, {{"4"}});
  try {
    mgr->ConnectToDatabase("m1proj");
    FAIL() << "connected";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Invalid username/password");
  }
  EXPECT_EQ(mgr->ErrorCode, "-1");
  const auto log = ErrorLog();
  // The driver's own text is logged first and the mapped text second, so the original cause stays
  // in the log although only the mapped one is raised.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0],
            "\\uDBManager\\OracleConnect - [Oracle][ODBC][Ora]ORA-01017: invalid username/password; logon denied");
  EXPECT_EQ(log[1], "\\uDBManager\\OracleConnect - Invalid username/password");
  // Nothing after the connect ran: no server time, no number.
  for (const auto& s : f->Statements()) EXPECT_EQ(s.find("ConnectNoSeq"), std::string::npos) << s;

  // An unmapped failure stays the error.
  f = Project("oracle", "dbx");
  // Project has built a new manager and a new fake, so nothing of the first failure carries over.
  // ORA-12541 has no mapping and reaches the caller word for word.
  f->FailsOpen("ORA-12541: TNS:no listener");
  try {
    mgr->ConnectToDatabase("m1proj");
    FAIL() << "connected";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "ORA-12541: TNS:no listener");
  }
}

TEST_F(DBManagerConnectFake, OracleLoginParametersAndDateTemplate) {
  TFakeConnection* f = Project("oracle", "dbx");
  AnswerNumbering(f);
  // The registry value is read while connecting, so it is set first. It becomes the second
  // argument of to_date, and ":value" stays as the placeholder for the date.
  mgr->gf->SetRegistry("oradatestring", "dd/mm/yyyy hh24:mi:ss");
  WriteFile("sales.pwd", dbmtest::ScrambledPassword("tiger", "abcdefgh"));
  ASSERT_TRUE(mgr->ConnectToDatabase("m1proj"));
  EXPECT_EQ(f->LastOpenParams().User, "sales");
  EXPECT_EQ(f->LastOpenParams().Password, "tiger");
  // Unlike for MS SQL, host and port stay together in one attribute.
  const std::vector<std::pair<std::string, std::string>> expected = {{"DRIVER", "Oracle"},
                                                                     {"DBQ", "dbhost:1433"}};
  EXPECT_EQ(f->LastOpenParams().Attributes, expected);
  EXPECT_EQ(mgr->gf->DbDateString, "to_date(':value','dd/mm/yyyy hh24:mi:ss')");
  f = Project("oracle", "dbx");
  AnswerNumbering(f);
  mgr->gf->SetRegistry("oradatestring", "yyyy-mm-dd");
  mgr->ConnectToDatabase("m1proj");
  EXPECT_EQ(mgr->gf->DbDateString, "to_date(':value','yyyy-mm-dd')");
}

TEST_F(DBManagerConnectFake, MissingValuesAndNames) {
  struct Case {
    std::string kind, driver, dbuser, dbcon, message;
  };
  // An empty dbuser is reported as the project name and an empty dbcon as the database name. With
  // both empty, as for Access, the project name is reported.
  const Case cases[] = {
      {"postgre", "dbx", "", "h", "Improper Project Name"},
      {"postgre", "dbx", "u", "", "Improper Database Name"},
      {"mysql", "dbx", "u", "", "Improper Database Name"},
      {"oracle", "dbx", "", "h", "Improper Project Name"},
      {"access", "ado", "", "", "Improper Project Name"},
      {"ms sql", "ado", "", "h", "Improper Project Name"},
  };
  for (const auto& c : cases) {
    WriteFile("dovori.xml", DovoriXml("m1proj", c.dbuser, c.kind, c.dbcon, c.driver));
    TDBManager m;
    dbmtest::ServiceRun(m, StartPath());
    try {
      m.ConnectToDatabase("m1proj");
      ADD_FAILURE() << c.kind << " connected";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message) << c.kind;
    }
  }
  TDBManager m;
  // An empty connection name is no error: the result is false, and no record is left in the
  // registry.
  EXPECT_FALSE(m.ConnectToDatabase(""));
  EXPECT_TRUE(m.Connect->Connections.empty());
}

TEST_F(DBManagerConnectFake, ARecordWithoutItsDriverObjectFails) {
  // PostgreSQL runs on the dbx object, but the definition names "ado", so the record lacks the
  // object that its kind needs.
  WriteFile("dovori.xml", DovoriXml("m1proj", "u", "postgre", "h", "ado"));
  TDBManager m;
  dbmtest::ServiceRun(m, StartPath());
  try {
    m.ConnectToDatabase("m1proj");
    FAIL() << "connected";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("Improper Driver"), std::string::npos) << e.Message();
  }
}

TEST_F(DBManagerConnectFake, MySqlTableNameCaseSetting) {
  for (const char* value : {"0", "1", "2"}) {
    // Written out instead of calling Project, because dbuser needs the form user\db here:
    // "app\appdb" must give user "app" and database "appdb".
    WriteFile("dovori.xml", DovoriXml("m1proj", "app\\appdb", "mysql", "h", "dbx"));
    mgr = std::make_unique<TDBManager>();
    dbmtest::ServiceRun(*mgr, StartPath());
    TFakeConnection* f = dbmtest::FakeDriver(*mgr, "m1proj");
    f->Returns("lower_case_table_names", {FakeColumn("lowercasetablename", ftInteger)}, {{std::string(value)}});
    f->Returns("sdt", {FakeColumn("sdt", ftDateTime)}, {{"2026-03-04 05:06:07"}});
    AnswerNumbering(f);
    ASSERT_TRUE(mgr->ConnectToDatabase("m1proj"));
    // Only 0, the setting under which the server tells table names apart by case, turns the flag
    // on; 1 and 2 leave it off.
    EXPECT_EQ(mgr->gf->lowercase_tablenames, std::string(value) == "0");
    EXPECT_EQ(f->LastOpenParams().User, "app");
    EXPECT_EQ(f->LastOpenParams().Database, "appdb");
    EXPECT_EQ(f->LastOpenParams().Host, "h");
  }
  // A failing query is logged and connecting goes on.
  WriteFile("dovori.xml", DovoriXml("m1proj", "app", "mysql", "h", "dbx"));
  mgr = std::make_unique<TDBManager>();
  dbmtest::ServiceRun(*mgr, StartPath());
  TFakeConnection* f = dbmtest::FakeDriver(*mgr, "m1proj");
  f->Fails("lower_case_table_names", "no such variable");
  f->Returns("sdt", {FakeColumn("sdt", ftDateTime)}, {{"2026-03-04 05:06:07"}});
  AnswerNumbering(f);
  // Set to true beforehand to show that a failed query leaves the flag as it was, rather than
  // resetting it.
  mgr->gf->lowercase_tablenames = true;
  ASSERT_TRUE(mgr->ConnectToDatabase("m1proj"));
  EXPECT_TRUE(mgr->gf->lowercase_tablenames);
  // Without a backslash in dbuser the user's name is also the database.
  EXPECT_EQ(f->LastOpenParams().Database, "app");
  const auto log = ErrorLog();
  EXPECT_NE(std::find(log.begin(), log.end(), "\\uDBManager\\SetLowerCaseTableNameValue - no such variable"),
            log.end());
}

TEST_F(DBManagerConnectFake, DestroyClosesDisconnectsAndRemoves) {
  TFakeConnection* f = Project("access", "ado");
  f->Returns("max(connectno)", {FakeColumn("cno", ftInteger)}, {{"6"}});
  AnswerNumbering(f);
  ASSERT_TRUE(mgr->ConnectToDatabase("m1proj"));
  ASSERT_EQ(mgr->Connection->ConnectNo, 7);
  // Clears the statements of the connect, so that the count below covers the closing alone.
  f->ClearLog();
  mgr->CloseConnection(mgr->Connection);
  ASSERT_EQ(f->Statements().size(), 1u);
  // The row is kept and only marked inactive; 7 is the scripted maximum 6 plus one.
  EXPECT_EQ(Trim(f->Statements()[0]), "update connectinfo set active = 'F' where connectno = 7");
  // Must not fail with the record, its datasets and its driver object gone.
  mgr.reset();
  // Destroyed at the end of the test without a current connection, which must not fail either.
  TDBManager neverConnected;
}

}  // namespace
