// Schema helpers per database kind: the column definitions of every kind,
// the statements of the kinds that only run through ODBC (on the scripted
// fake), and tables, columns and constraints created, changed, dropped and
// probed for real on PostgreSQL and MariaDB, with the trace and error-log
// lines of the failures they swallow.

#include <algorithm>
#include <memory>

#include "core/uDialect.h"
#include "tests/store/store_fixture.h"

namespace {

using dbmtest::LogLines;

std::vector<std::string> Lines(const std::string& text) { return LogLines(text); }

// ---- on the scripted fake ----------------------------------------------------------

class StoreSchemaFake : public qntest::TempStartFolder {
 protected:
  // Starts over with a new manager, connection and provider for one database kind, so scripted
  // answers of an earlier kind do not carry over. The log is cleared last, so that Sent() starts
  // with the first provider call. The trace is not cleared; a test that needs it empty does that
  // itself.
  void Use(const std::string& kind) {
    mgr = std::make_unique<TDBManager>();
    fake = dbmtest::FakeConnected(*mgr, "s3fake", kind);
    ApplyDialect(*mgr->gf, kind);
    mgr->gf->connectionname = "s3fake";
    mgr->gf->DoDebug->Zyv_logfname = StartPath() + "Errorslog\\vykerrorlog.txt";
    // The trace vector belongs to the fixture and outlives the manager that holds this callback.
    mgr->gf->DoDebug->Msg = [this](const std::string& s) { trace.push_back(s); };
    prov = std::make_unique<TQnProvider>(mgr.get());
    fake->ClearLog();
  }
  // The provider goes first because it was built on a plain pointer to the manager.
  void TearDown() override {
    prov.reset();
    mgr.reset();
    qntest::TempStartFolder::TearDown();
  }
  // The statements sent, without the line end the statement text carries.
  std::vector<std::string> Sent() const {
    return qntest::WithoutLineEnds(fake->Statements());
  }
  std::unique_ptr<TDBManager> mgr;
  std::unique_ptr<TQnProvider> prov;
  // Set anew by each Use and not deleted here; a copy kept across two calls of Use would point to
  // the earlier connection.
  TFakeConnection* fake = nullptr;
  std::vector<std::string> trace;
};

// Input and result of one column definition: database kind, type letter, width, decimals and the
// expected text. The rows sit on the limits where the type changes: on access a number of width 5
// without decimals is INTEGER, while width 6 or any decimals give DOUBLE.
struct TJoinCase {
  const char* kind;
  const char* letter;
  int w, d;
  const char* expected;
};

// Leading blanks and widths are part of the statements other units build.
const TJoinCase kJoinCases[] = {
    {"access", "N", 5, 0, "[f]  INTEGER"},
    {"access", "N", 6, 0, "[f]  DOUBLE"},
    {"access", "N", 5, 2, "[f]  DOUBLE"},
    {"access", "C", 254, 0, "[f]  Text(254)"},
    {"access", "C", 255, 0, "[f] Memo"},
    {"access", "D", 0, 0, "[f]  DATE"},
    {"access", "T", 0, 0, "[f] Memo"},
    {"access", "I", 0, 0, "[f] Memo"},
    {"access", "X", 10, 0, "[f]"},
    {"access", "n", 5, 0, "[f]  INTEGER"},
    {"ms sql", "N", 10, 2, "[f]  NUMERIC(10,2)"},
    {"ms sql", "C", 30, 0, "[f]  VARCHAR(30)"},
    {"ms sql", "C", 300, 0, "[f]  VARCHAR(300)"},
    {"ms sql", "D", 0, 0, "[f]  DATETIME"},
    {"ms sql", "T", 0, 0, "[f]  VARCHAR(MAX)"},
    {"ms sql", "I", 0, 0, "[f]  IMAGE"},
    {"ms sql", "Z", 0, 0, "[f]"},
    {"mysql", "N", 12, 3, "f  NUMERIC(12,3) Default 0"},
    {"mysql", "C", 254, 0, "f  VARCHAR(254) Default ''"},
    {"mysql", "C", 255, 0, "f Text Default ''"},
    {"mysql", "C", 1, 0, "f  VARCHAR(1) Default null"},
    {"mysql", "c", 1, 0, "f  VARCHAR(1) Default null"},
    {"mysql", "D", 0, 0, "f  DATETIME Default '1900/01/01'"},
    {"mysql", "T", 0, 0, "f Text Default ''"},
    {"mysql", "I", 0, 0, "f LONGBLOB Default ''"},
    {"mysql", "Q", 0, 0, "f"},
    {"oracle", "N", 8, 0, "f  NUMERIC(8,0)"},
    {"oracle", "C", 40, 0, "f  VARCHAR2(40)"},
    {"oracle", "D", 0, 0, "f  DATE"},
    {"oracle", "T", 0, 0, "f  CLOB"},
    {"oracle", "I", 0, 0, "f  BLOB"},
    {"oracle", "", 0, 0, "f"},
    {"postgre", "N", 15, 4, "f  NUMERIC(15,4)"},
    {"postgre", "C", 255, 0, "f  VARCHAR(255)"},
    {"postgre", "D", 0, 0, "f  TIMESTAMP"},
    {"postgre", "d", 0, 0, "f  TIMESTAMP"},
    {"postgre", "T", 0, 0, "f  Text"},
    {"postgre", "I", 0, 0, "f  BYTEA"},
    {"postgre", "NC", 5, 0, "f"},
    // Kinds are compared exactly: any other spelling takes the words of the
    // kinds without a branch of their own.
    {"MySQL", "C", 1, 0, "f  VARCHAR(1)"},
    {"", "I", 0, 0, "f  BYTEA"},
};

// The width limit for text differs by kind: on access and mysql 254 is still a sized column and
// 255 becomes Memo or Text, while ms sql keeps VARCHAR(300). An unknown, empty or two-letter type
// gives the bare column name and no error. On mysql a text column of width 1 defaults to null,
// wider ones to ''.
TEST_F(StoreSchemaFake, GetJoinStrGoldenTable) {
  for (const auto& c : kJoinCases) {
    Use(c.kind);
    EXPECT_EQ(prov->GetJoinStr("f", c.letter, c.w, c.d), c.expected)
        << c.kind << " " << c.letter << " " << c.w << "," << c.d;
  }
}

// The expected list is compared as a whole and in order, so a new call in the test below needs its
// statement at the same place in each kind's list.
struct TStatementCase {
  const char* kind;
  std::vector<std::string> expected;
};

// One run of every statement-building operation per kind, in this order.
const TStatementCase kStatementCases[] = {
    {"access",
     {"Create Table [QNT] (qnTid double)", "Create Table [QNT] (a integer)",
      "Alter table [QNT] add [c]  Text(10)", "BEGIN", "Alter table [QNT] modify [c]  Text(20)", "COMMIT",
      "Alter table [QNT] Drop Column [c]", "Drop Table QNT",
      "Alter table [QNT] add constraint PK_qnT primary key (qnTid)", "Alter table [QNT] drop constraint PK_qnT",
      "Alter table [QNT] drop constraint pk_x", "Select * from [QNT] where 1=2",
      "select c from qnT where 1=2 "}},
    {"ms sql",
     {"Create Table [QNT] (qnTid integer)", "Create Table [QNT] (a integer)",
      "Alter table [QNT] add [c]  VARCHAR(10)", "BEGIN", "Alter table [QNT] alter column [c]  VARCHAR(20)",
      "COMMIT", "Alter table [QNT] Drop Column [c]", "Drop Table QNT",
      "Alter table [QNT] add Constraint PK_qnT primary key (qnTid)", "Alter table [QNT] drop Constraint PK_qnT",
      "Alter table [QNT] drop Constraint pk_x", "Select * from [QNT] where 1=2",
      "select c from qnT where 1=2 "}},
    {"oracle",
     {"Create Table QNT(qnTid integer)", "Create Table QNT(a integer)", "Alter table QNT add c  VARCHAR2(10)",
      "BEGIN", "Alter table QNT modify c  VARCHAR2(20)", "COMMIT", "Alter table QNT Drop Column c",
      "Drop Table QNT", "Alter table QNT add Constraint PK_qnT primary key (qnTid)",
      "Alter table QNT drop Constraint PK_qnT", "Alter table QNT drop Constraint pk_x",
      "Select * from QNT where 1=2", "select c from qnT where 1=2 "}},
    {"mysql",
     {"Create Table QNT(qnTid decimal(16)) ENGINE=InnoDB", "Create Table QNT(a integer) ENGINE=InnoDB",
      "Alter table QNT add c  VARCHAR(10) Default ''", "BEGIN", "Alter table QNT modify c  VARCHAR(20) Default ''",
      "COMMIT", "Alter table QNT Drop Column c", "Drop Table QNT",
      "Alter table QNT add Constraint PK_qnT primary key (qnTid)", "Alter table QNT drop primary key ",
      "Alter table QNT drop foreign key pk_x", "Select * from QNT where 1=2", "select c from qnT where 1=2 "}},
    {"postgre",
     {"Create Table QNT(qnTid integer)", "Create Table QNT(a integer)", "Alter table QNT add c  VARCHAR(10)",
      "BEGIN", "Alter table QNT alter column c TYPE VARCHAR(20)", "COMMIT",
      "Alter table QNT Drop Column c", "Drop Table QNT",
      "Alter table QNT add Constraint PK_qnT primary key (qnTid)", "Alter table QNT drop Constraint PK_qnT",
      "Alter table QNT drop Constraint pk_x", "Select * from QNT where 1=2", "select c from qnT where 1=2 "}},
};

// Eleven calls give thirteen statements per kind, because EditField wraps its ALTER in BEGIN and
// COMMIT. The table is passed as "qnT" and sent as QNT, except in the FieldFound probe, which
// keeps the caller's spelling.
TEST_F(StoreSchemaFake, StatementsOfEveryKind) {
  for (const auto& c : kStatementCases) {
    Use(c.kind);
    // Both probes at the end use "where 1=2": they ask for columns and no rows. The scripted
    // answer therefore has a column "c" and an empty row list.
    fake->Returns("where 1=2", {FakeColumn("c")}, {});
    // With an empty definition the table gets one column named after it, qnTid. Its type depends
    // on the kind: double on access, decimal(16) on mysql and integer elsewhere.
    prov->CreateTable("qnT", "");
    prov->CreateTable("qnT", "a integer");
    prov->CreateField("qnT", "c", "C", 10, 0);
    // The third argument is the type letter, here a lower-case "c", so the column becomes text of
    // width 20. An empty answer means the change was made.
    EXPECT_EQ(prov->EditField("qnT", "c", "c", 20, 0), "");
    prov->Deletefields("qnT", "c");
    prov->DropTable("qnT");
    prov->AddConstraint("qnT", "PK_qnT primary key (qnTid)");
    // Two names are dropped because mysql treats them differently: PK_qnT becomes "drop primary
    // key", pk_x becomes "drop foreign key pk_x". The other kinds name the constraint both times.
    prov->DropConstraint("qnT", "PK_qnT");
    prov->DropConstraint("qnT", "pk_x");
    EXPECT_TRUE(prov->TableFound("qnT"));
    EXPECT_TRUE(prov->FieldFound("c", "qnT"));
    EXPECT_EQ(Sent(), c.expected) << c.kind;
    // ErrorStr keeps the last refusal, so an empty value after the whole run shows that no step
    // failed unnoticed.
    EXPECT_EQ(prov->ErrorStr, "");
  }
}

// One statement where the kind adds several columns at once; elsewhere one
// per column, up to the first the server refuses. The refusal is kept.
TEST_F(StoreSchemaFake, CreateFieldsInOneStatementWhereTheKindCan) {
  const struct {
    const char* kind;
    std::vector<std::string> expected;
  } cases[] = {
      {"postgre", {"Alter table QNT add a  VARCHAR(5), add b  NUMERIC(4,1), add c  TIMESTAMP, add d  VARCHAR(2)"}},
      {"mysql",
       {"Alter table QNT add a  VARCHAR(5) Default '', add b  NUMERIC(4,1) Default 0, add c  DATETIME Default "
        "'1900/01/01', add d  VARCHAR(2) Default ''"}},
      {"oracle",
       {"Alter table QNT add a  VARCHAR2(5)", "Alter table QNT add b  NUMERIC(4,1)", "Alter table QNT add c  DATE"}},
      {"ms sql",
       {"Alter table [QNT] add [a]  VARCHAR(5)", "Alter table [QNT] add [b]  NUMERIC(4,1)",
        "Alter table [QNT] add [c]  DATETIME"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    Use(c.kind);
    // Scripted under two spellings because ms sql puts the column name in brackets. On postgre and
    // mysql the text occurs inside the one combined statement, which then fails as a whole.
    fake->Fails("add c", "refused");
    fake->Fails("add [c]", "refused");
    // The third column is refused. On oracle and ms sql a and b have been added by then and d is
    // never sent, so a failure can leave the table partly extended. No exception reaches the
    // caller; ErrorStr is the sign of it.
    prov->CreateFields("qnT", {{"a", "C", 5, 0}, {"b", "N", 4, 1}, {"c", "D", 0, 0}, {"d", "C", 2, 0}});
    EXPECT_EQ(Sent(), c.expected);
    EXPECT_EQ(prov->ErrorStr, "refused");
  }
}

TEST_F(StoreSchemaFake, ConstraintNameIsTheLastRowOnMsSqlAndOracle) {
  Use("ms sql");
  // Two constraints come back and the later row, FK_QNT_B, is the answer. With several constraints
  // on a table the result depends on the row order.
  fake->Returns("TABLE_CONSTRAINTS", {FakeColumn("constraint_name")}, {{"PK_QNT"}, {"FK_QNT_B"}});
  EXPECT_EQ(prov->GetConstraintName("QnT"), "FK_QNT_B");
  // The table name is put in lower case on both sides of the comparison, so "QnT" finds a table
  // stored in any spelling.
  EXPECT_EQ(Sent(),
            std::vector<std::string>{
                " SELECT  constraint_name FROM INFORMATION_SCHEMA.TABLE_CONSTRAINTS WHERE lower(TABLE_NAME) = 'qnt'"});

  Use("oracle");
  fake->Returns("user_constraints", {FakeColumn("constraint_name")}, {{"SYS_C001"}});
  EXPECT_EQ(prov->GetConstraintName("QnT"), "SYS_C001");
  EXPECT_EQ(Sent(), std::vector<std::string>{
                                    "Select constraint_name from user_constraints where lower(Table_name) = 'qnt'"});
  Use("oracle");
  // A failed lookup is thrown to the caller, unlike the failed changes, which are swallowed and
  // traced.
  fake->Fails("user_constraints", "ORA-00942: table or view does not exist");
  EXPECT_THROW(prov->GetConstraintName("QnT"), Exception);

  // For these kinds the answer is empty without asking the server, so an empty name does not mean
  // that the table has no constraint.
  for (const char* kind : {"mysql", "postgre", "access"}) {
    Use(kind);
    EXPECT_EQ(prov->GetConstraintName("qnT"), "") << kind;
    EXPECT_TRUE(fake->Statements().empty()) << kind;
  }
}

// Whether a failure is the missing table or column that dropping a column
// expects is the driver's word (its MissingObject, from the server's codes;
// the servers' cases are below), never the message's: a failure that only
// reads like one is traced like any other.
TEST_F(StoreSchemaFake, DeletefieldsTracesFailuresTheDriverDoesNotCallMissing) {
  Use("ms sql");
  for (const char* message : {"Invalid column name 'c'.", "permission denied for table qnt"}) {
    // The same fixture serves both messages, so the lines of the first pass must go before the
    // second is checked.
    trace.clear();
    // Fails a single statement, which leaves the next pass free to script its own message.
    fake->FailsOnce("Drop Column", message);
    EXPECT_NO_THROW(prov->Deletefields("qnT", "c"));
    // The column name and the server's message are joined by a carriage return, and the whole line
    // is compared.
    EXPECT_NE(std::find(trace.begin(), trace.end(), std::string("Not able to drop field 'c'\r") + message),
              trace.end());
  }
}

// Two results come from one failure: the return value is a fixed sentence naming the column, and
// ErrorStr keeps the server's own message. The change runs in its own transaction, which must be
// closed again on the way out.
TEST_F(StoreSchemaFake, EditFieldRollsBackOnAFailure) {
  Use("oracle");
  fake->Fails("modify", "ORA-01441: cannot decrease column length because some value is too big");
  EXPECT_EQ(prov->EditField("qnT", "c", "C", 5, 0),
            "Column[c] to be modified must be empty to change datatype or to decrease width or decimal.");
  EXPECT_EQ(prov->ErrorStr, "ORA-01441: cannot decrease column length because some value is too big");
  EXPECT_EQ(Sent(), (std::vector<std::string>{"BEGIN", "Alter table QNT modify c  VARCHAR2(5)", "ROLLBACK"}));
  // An open transaction left here would take in whatever the run did next.
  EXPECT_FALSE(mgr->InTransaction());

  fake->ClearLog();
  // In a remote login these calls send nothing. EditField then answers the empty string it also
  // gives on success, although the scripted failure for "modify" is still in place.
  mgr->gf->RemoteLogin = true;
  EXPECT_EQ(prov->EditField("qnT", "c", "C", 5, 0), "");
  prov->AddConstraint("qnT", "PK_qnT primary key (qnTid)");
  prov->DropConstraint("qnT", "PK_qnT");
  EXPECT_TRUE(fake->Statements().empty());
}

// Table, column and constraint names become part of the statement text, where they cannot be bound
// as parameters. They are therefore checked first, and a bad one raises an exception even in
// methods that swallow server errors.
TEST_F(StoreSchemaFake, NamesThatAreNoIdentifiersAreRefused) {
  Use("postgre");
  const std::string bad = "t; drop table qnprops";
  // The first element labels a failed check; the lambda makes the call. A provider method that
  // takes a table name belongs in this list.
  const std::vector<std::pair<std::string, std::function<void()>>> calls = {
      {"CreateTable", [&] { prov->CreateTable(bad, ""); }},
      {"CreateField", [&] { prov->CreateField(bad, "c", "C", 5, 0); }},
      {"EditField", [&] { prov->EditField(bad, "c", "C", 5, 0); }},
      {"Deletefields", [&] { prov->Deletefields(bad, "c"); }},
      {"DropTable", [&] { prov->DropTable(bad); }},
      {"AddConstraint", [&] { prov->AddConstraint(bad, "pk primary key (id)"); }},
      {"DropConstraint", [&] { prov->DropConstraint(bad, "pk"); }},
      {"GetConstraintName", [&] { prov->GetConstraintName(bad); }},
      {"TableFound", [&] { prov->TableFound(bad); }},
      {"FieldFound", [&] { prov->FieldFound("c", bad); }},
  };
  // A call that returns is reported and the loop goes on, so one run shows all methods that let
  // the name through.
  for (const auto& [method, call] : calls) {
    try {
      call();
      ADD_FAILURE() << method << " accepted the name";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Invalid table name \"" + bad + "\"") << method;
    }
  }
  // Names other than the table's. "*" matters for FieldFound: as a select list it would be valid
  // SQL, and a probe with it would succeed on any existing table.
  const struct {
    std::function<void()> call;
    std::string message;
  } columns[] = {
      {[&] { prov->CreateField("t", "c x", "C", 5, 0); }, "Invalid column name \"c x\""},
      {[&] { prov->FieldFound("*", "t"); }, "Invalid column name \"*\""},
      {[&] { prov->Deletefields("t", "c--"); }, "Invalid column name \"c--\""},
      {[&] { prov->DropConstraint("t", "pk cascade"); }, "Invalid constraint name \"pk cascade\""},
  };
  for (const auto& c : columns) {
    try {
      c.call();
      ADD_FAILURE() << c.message;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  // The check has to come before the first statement: EditField, for one, must not even have sent
  // its BEGIN.
  EXPECT_TRUE(fake->Statements().empty());
  // The refusal is logged under the unit and the method that was called, as well as thrown.
  const auto log = Lines(ReadFile("Errorslog/vykerrorlog.txt"));
  EXPECT_NE(std::find(log.begin(), log.end(), "\\uQnProvider\\CreateTable - Invalid table name \"" + bad + "\""),
            log.end());
}

// ---- on the servers ----------------------------------------------------------------

class StoreSchemaServer : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "s3proj"; }
  std::string PasswordKey() const override { return "key"; }
  void Settings(TGeneralFunctions& g) override {
    g.connectionname = "s3proj";
    KeepTrace(g);
  }

  // True on PostgreSQL; false stands for MariaDB, as the suite is run with just these two
  // parameters.
  bool Pg() const { return GetParam() == "postgre"; }
  // In place of the fixture's Exec: through the manager's own connection, so
  // that a statement runs inside the transaction a test opened there.
  void Exec(const std::string& sql) {
    // A dataset built on the manager's connection shares its transaction. Through db the insert
    // would be committed apart from it, and the rollback checks would prove nothing.
    TXDS x("x", nullptr, mgr->Connection, mgr->gf);
    x.SetSqlText(sql);
    x.execsql();
  }
  // Asked on a session of its own, so only committed rows are seen.
  std::string Column(const std::string& table, const std::string& column, const std::string& what) {
    // The schema filter keeps a table of the same name elsewhere on the server out of the answer.
    // The name is compared as given, so the tests pass it in lower case, "qnscht" for a table
    // created as qnSchT.
    return db->Value("select " + what + " from information_schema.columns where table_schema = " +
                     (Pg() ? "current_schema()" : "database()") + " and table_name = '" + table +
                     "' and column_name = '" + column + "'");
  }
  // Gives the ids in ascending order, each followed by a semicolon: rows 1 and 2 read "1;2;".
  std::string Ids(const std::string& table) {
    std::string out;
    auto r = db->Session().Execute("select id from " + table + " order by id", {});
    for (int i = 0; i < r->RowCount(); ++i) out += std::string(r->Value(i, 0)) + ";";
    return out;
  }
  // The message after prefix of the one trace line that starts with it.
  std::string TracedMessage(const std::string& prefix) {
    // Collects all hits before judging, so that a failure traced twice is reported as well as one
    // not traced at all. The check is not fatal, and without a hit the caller goes on with an
    // empty message.
    std::vector<std::string> hits;
    for (const auto& s : trace)
      if (s.rfind(prefix, 0) == 0) hits.push_back(s.substr(prefix.size()));
    EXPECT_EQ(hits.size(), 1u) << prefix;
    return hits.empty() ? "" : hits.front();
  }
  // The dataset layer's own line comes first, then the provider's, which is
  // the bare line without unit and method.
  void ExpectLogPair(const std::string& xdsLine, const std::string& providerLine) {
    // Looks up the provider's line and compares the one directly before it, so a line written
    // between the two fails the check.
    const auto log = Lines(ReadFile("Errorslog/vykerrorlog.txt"));
    auto at = std::find(log.begin(), log.end(), providerLine);
    ASSERT_NE(at, log.end()) << providerLine;
    // Guards the step back below: on the first log line there is nothing before it to read.
    ASSERT_NE(at, log.begin());
    EXPECT_EQ(*(at - 1), xdsLine);
  }
};

TEST_P(StoreSchemaServer, TableAndColumnsOfEveryTypeLetter) {
  prov->CreateTable("qnSchT", "");
  // Fatal, because all later steps need this table.
  ASSERT_TRUE(prov->TableFound("qnSchT"));
  // Another spelling finds the same table, since the name is put in upper case before it is sent.
  EXPECT_TRUE(prov->TableFound("QNSCHT"));
  EXPECT_TRUE(prov->FieldFound("qnSchTid", "qnSchT"));

  // The same call gives different types on the two servers. lcol shows the width limit: 300 stays
  // character varying on PostgreSQL and becomes text on MariaDB. tcol passes its letter in lower
  // case.
  const struct {
    const char *name, *letter;
    int w, d;
    const char *pgType, *myType;
  } columns[] = {
      {"ncol", "N", 12, 3, "numeric", "decimal(12,3)"},
      {"ccol", "C", 20, 0, "character varying", "varchar(20)"},
      {"flag", "C", 1, 0, "character varying", "varchar(1)"},
      {"lcol", "C", 300, 0, "character varying", "text"},
      {"dcol", "D", 0, 0, "timestamp without time zone", "datetime"},
      {"tcol", "t", 0, 0, "text", "text"},
      {"icol", "I", 0, 0, "bytea", "longblob"},
  };
  for (const auto& c : columns) {
    // CreateField swallows a refusal, so the empty ErrorStr and the probe after it are what show
    // that the column exists.
    prov->CreateField("qnSchT", c.name, c.letter, c.w, c.d);
    EXPECT_EQ(prov->ErrorStr, "") << c.name;
    EXPECT_TRUE(prov->FieldFound(c.name, "qnSchT")) << c.name;
    EXPECT_EQ(Column("qnscht", c.name, Pg() ? "data_type" : "column_type"), Pg() ? c.pgType : c.myType)
        << c.name;
  }
  // A date column keeps the time of day.
  Exec("insert into qnscht (qnschtid, dcol) values (1, '2024-03-05 13:45:10')");
  EXPECT_NE(db->Value("select dcol from qnscht").find("13:45:10"), std::string::npos);
  if (!Pg()) {
    // The MySQL defaults of the definitions hold for a row that names no column.
    Exec("insert into qnscht (qnschtid) values (2)");
    // Reads one default per column: 0.000 for the number with three decimals, empty text, null for
    // the one-character flag, the 1900 date, empty text again and a blob of length 0. The null is
    // turned into a word because concat would otherwise return null for the whole line.
    EXPECT_EQ(db->Value("select concat(ncol, '|', ccol, '|', ifnull(flag, 'null'), '|', dcol, '|', tcol, '|', "
                        "length(icol)) from qnscht where qnschtid = 2"),
              "0.000||null|1900-01-01 00:00:00||0");
  }

  // Just the named column may go; the probe for ncol checks that its neighbour is still there.
  prov->Deletefields("qnSchT", "ccol");
  EXPECT_FALSE(prov->FieldFound("ccol", "qnSchT"));
  EXPECT_TRUE(prov->FieldFound("ncol", "qnSchT"));
  prov->DropTable("qnSchT");
  EXPECT_FALSE(prov->TableFound("qnSchT"));
  // A probe on a table that is gone answers false and does not throw.
  EXPECT_FALSE(prov->FieldFound("ncol", "qnSchT"));

  // A definition that is given is used as it stands, without an added id column.
  prov->CreateTable("qnSchL", "id integer, name varchar(10)");
  EXPECT_TRUE(prov->FieldFound("name", "qnSchL"));
  if (!Pg()) {
    EXPECT_EQ(db->Value("select engine from information_schema.tables where table_schema = database() "
                        "and table_name = 'qnschl'"),
              "InnoDB");
  }
}

TEST_P(StoreSchemaServer, SwallowedFailuresTraceAndLogTheirLines) {
  prov->CreateTable("qnSchT", "");
  // TracedMessage expects exactly one matching line, so whatever the first, successful creation
  // traced is dropped.
  trace.clear();
  EXPECT_NO_THROW(prov->CreateTable("qnSchT", ""));
  // The server's text differs by server and version, so it is cut from the trace line and then
  // used to build the two expected log lines.
  const std::string created = TracedMessage("TablesCreated ~ qnSchT  ");
  EXPECT_NE(created.find("exists"), std::string::npos) << created;
  // The dataset layer logs the bare server message under its own name; the provider's line repeats
  // its trace text, prefix included.
  ExpectLogPair("\\uXDS\\execsql - " + created, "TablesCreated ~ qnSchT  " + created);

  EXPECT_NO_THROW(prov->DropTable("qnNoSuch"));
  const std::string dropped = TracedMessage("Cannot Drop Table  ~ qnNoSuch  ");
  // Compared in lower case because the servers spell the table name differently in their messages.
  EXPECT_NE(LowerCase(dropped).find("qnnosuch"), std::string::npos) << dropped;
  ExpectLogPair("\\uXDS\\execsql - " + dropped, "Cannot Drop Table  ~ qnNoSuch  " + dropped);

  EXPECT_NO_THROW(prov->CreateField("qnNoSuch", "c", "C", 10, 0));
  // A failed CreateField leaves the plain server message in three places, ErrorStr, trace and log,
  // without the kind of prefix the table calls add.
  const std::string field = prov->ErrorStr;
  ASSERT_NE(field, "");
  EXPECT_NE(std::find(trace.begin(), trace.end(), field), trace.end());
  ExpectLogPair("\\uXDS\\execsql - " + field, field);

  // A missing column or table is what dropping a column expects.
  EXPECT_NO_THROW(prov->Deletefields("qnSchT", "nocol"));
  EXPECT_NO_THROW(prov->Deletefields("qnNoSuch", "nocol"));
  for (const auto& s : trace) EXPECT_NE(s.rfind("Not able to drop field", 0), 0u) << s;

  EXPECT_FALSE(prov->TableFound("qnNoSuch"));
  EXPECT_FALSE(prov->FieldFound("nocol", "qnSchT"));
  EXPECT_FALSE(prov->FieldFound("nocol", "qnNoSuch"));
}

TEST_P(StoreSchemaServer, EditFieldChangesTheTypeOrAnswersWhyNot) {
  // ccol gets a value of ten characters, which fills it. ncol stays null so that its type can
  // change from text to number without data to convert.
  prov->CreateTable("qnSchE", "id integer, ccol varchar(10), ncol varchar(10)");
  Exec("insert into qnsche (id, ccol) values (1, 'abcdefghij')");

  // Widening is allowed on a filled column; the value still fits.
  EXPECT_EQ(prov->EditField("qnSchE", "ccol", "C", 40, 0), "");
  EXPECT_EQ(prov->ErrorStr, "");
  EXPECT_EQ(Column("qnsche", "ccol", "character_maximum_length"), "40");
  EXPECT_FALSE(mgr->InTransaction());
  // An empty column changes its data type.
  EXPECT_EQ(prov->EditField("qnSchE", "ncol", "N", 10, 2), "");
  EXPECT_EQ(Column("qnsche", "ncol", "numeric_scale"), "2");

  // The caller's open transaction is committed with the change.
  mgr->StartTransaction("s3proj");
  Exec("insert into qnsche (id) values (2)");
  EXPECT_EQ(prov->EditField("qnSchE", "ccol", "C", 50, 0), "");
  EXPECT_FALSE(mgr->InTransaction());
  // Row 2 was inserted in the caller's transaction and is read from the other session, which
  // proves that it was committed. A caller can no longer undo its earlier work after this call.
  EXPECT_EQ(Ids("qnsche"), "1;2;");

  // A narrower width than the stored value is refused, and the caller's
  // transaction is rolled back.
  mgr->StartTransaction("s3proj");
  Exec("insert into qnsche (id) values (3)");
  // The stored ten characters do not fit into 5. The answer is the fixed sentence, the same on
  // both servers, and the server's reason is in ErrorStr.
  EXPECT_EQ(prov->EditField("qnSchE", "ccol", "C", 5, 0),
            "Column[ccol] to be modified must be empty to change datatype or to decrease width or decimal.");
  EXPECT_NE(prov->ErrorStr, "");
  EXPECT_FALSE(mgr->InTransaction());
  // The width is still the 50 of the last successful change.
  EXPECT_EQ(Column("qnsche", "ccol", "character_maximum_length"), "50");
  // MySQL commits the open transaction before any ALTER TABLE runs.
  EXPECT_EQ(Ids("qnsche"), Pg() ? "1;2;" : "1;2;3;");
}

// PostgreSQL refuses further statements in a transaction once one has failed, and a probe for a
// missing table or column is such a failure. The probes must therefore contain their own errors,
// or the second insert would be refused.
TEST_P(StoreSchemaServer, ProbesLeaveAnOpenTransactionUsable) {
  prov->CreateTable("qnSchP", "id integer");
  mgr->StartTransaction("s3proj");
  Exec("insert into qnschp (id) values (1)");
  EXPECT_FALSE(prov->TableFound("qnNoSuch"));
  EXPECT_FALSE(prov->FieldFound("nocol", "qnSchP"));
  EXPECT_FALSE(prov->FieldFound("id", "qnNoSuch"));
  EXPECT_TRUE(prov->TableFound("qnSchP"));
  EXPECT_TRUE(prov->FieldFound("id", "qnSchP"));
  Exec("insert into qnschp (id) values (2)");
  // The probes may not end the transaction either; the commit belongs to the caller.
  ASSERT_TRUE(mgr->InTransaction());
  mgr->Commit("s3proj");
  // Both rows are there, the one inserted before the failed probes and the one after.
  EXPECT_EQ(Ids("qnschp"), "1;2;");
  // A probe's answer is no error of the run.
  EXPECT_EQ(ErrorLog(), "");
}

TEST_P(StoreSchemaServer, ConstraintsAreAddedAndDropped) {
  prov->CreateTable("qnSchK", "qnSchKid integer not null, ref integer");
  // Counts the primary keys of the table, named in lower case as the catalog stores it: "1" after
  // the first AddConstraint and "0" after the drop.
  const std::string count =
      std::string("select count(*) from information_schema.table_constraints where table_schema = ") +
      (Pg() ? "current_schema()" : "database()") + " and table_name = 'qnschk' and constraint_type = 'PRIMARY KEY'";
  prov->AddConstraint("qnSchK", "PK_qnSchK primary key (qnSchKid)");
  EXPECT_EQ(db->Value(count), "1");
  prov->AddConstraint("qnSchK", "PK_again primary key (ref)");  // refused by the server, swallowed
  prov->DropConstraint("qnSchK", "PK_qnSchK");
  // The zero also shows that the second key was not added: had it been, one primary key would be
  // left after PK_qnSchK is dropped.
  EXPECT_EQ(db->Value(count), "0");
  EXPECT_EQ(prov->GetConstraintName("qnSchK"), "");
}

// Runs the server tests once per database. The tests on the scripted fake have no parameter and
// run once.
INSTANTIATE_TEST_SUITE_P(StoreSchemaServers, StoreSchemaServer, ::testing::Values("postgre", "mysql"));

}  // namespace
