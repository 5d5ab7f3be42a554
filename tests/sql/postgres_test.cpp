// The PostgreSQL backend against the real server of scripts/services. Every
// test works in a schema of its own, which is also the session's search path.

#include <unistd.h>

#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sql/Sql.h"
#include "tests/support/TestSupport.h"

namespace {

// Drives the PostgreSQL connection class against a live server, from login and type mapping
// through parameters, errors, timeouts and transactions to procedures and streamed reads. The
// fixture keeps two sessions: admin_ creates and drops the schema, and db_ runs with that schema
// as its search path, so tables a test creates without a qualifier land there and go with it.
// Tests read single values through Scalar and catch expected failures through Failure. Where a
// test breaks or closes db_, admin_ remains usable for checks and cleanup. The derived fixtures
// add nothing but a group name.
class PostgresTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed assertion here ends SetUp and skips the test body, but TearDown still runs, with
    // both connections null.
    server_ = qntest::ServerFromEnv("pg");
    ASSERT_TRUE(server_.present) << "QN_PG_HOST is not set: run the tests through scripts/test";
    std::random_device rd;
    // Lower-case letters, digits and underscores let the name stand unquoted in SQL and come back
    // unchanged: draws of 4000000000 and 5017 give qn_pg_400000000017. At most 19 characters, it
    // stays within PostgreSQL's identifier limit.
    schema_ = "qn_pg_" + std::to_string(rd()) + std::to_string(rd() % 1000);
    admin_ = Connect("");
    admin_->Execute("CREATE SCHEMA " + schema_, {});
    db_ = Connect(schema_);
  }

  void TearDown() override {
    // The test's session goes first: a transaction left open by a failed test could hold locks
    // that the DROP below would wait for.
    db_.reset();
    // admin_ is null when SetUp stopped before connecting. CASCADE takes the test's tables,
    // functions and sequences along, so tests need not drop what they create in the schema.
    if (admin_) admin_->Execute("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE", {});
  }

  TSqlConnectParams Params(const std::string& schema) const {
    TSqlConnectParams p;
    // Host carries the port here as host:port, while the failed-login test below sets Host and
    // Port apart, so both ways of giving the port are exercised.
    p.Host = server_.host + ":" + server_.port;
    p.User = server_.user;
    p.Password = server_.password;
    p.Database = server_.database;
    p.SearchPath = {schema};
    p.ConnectTimeout = 10;
    return p;
  }

  std::unique_ptr<TSqlConnection> Connect(const std::string& schema) const {
    auto c = CreatePostgresConnection();
    c->Open(Params(schema));
    return c;
  }

  static std::vector<TSqlParam> Args(std::initializer_list<TSqlValue> values) {
    return qntest::Args(values);
  }

  // The first value of the first row.
  static std::string Scalar(TSqlConnection& c, const std::string& sql,
                            const std::vector<TSqlParam>& params = {}, int timeoutSec = 0) {
    auto r = c.Execute(sql, params, timeoutSec);
    // A statement without a result set gives a null result, a SELECT may give zero rows; both
    // become a marker that can't be confused with an empty value.
    if (!r || r->RowCount() == 0) return "<no row>";
    // The text is copied out because the result that holds it is released when this function
    // returns.
    return std::string(r->Value(0, 0));
  }

  // The failure of a statement that must fail.
  static ESqlError Failure(TSqlConnection& c, const std::string& sql,
                           const std::vector<TSqlParam>& params = {}, int timeoutSec = 0) {
    try {
      c.Execute(sql, params, timeoutSec);
    } catch (const ESqlError& e) {
      return e;
    }
    // A fatal assertion can't be used in a function that returns a value, so the miss is recorded
    // here and an empty error goes back; the caller's own checks then run and may fail as well.
    ADD_FAILURE() << "no failure from: " << sql;
    return ESqlError("");
  }

  qntest::ServerSettings server_;
  std::string schema_;
  std::unique_ptr<TSqlConnection> admin_, db_;
};

// ------------------------------------------------------------ connection

TEST(PostgresConnect, FailureKeepsTheDriverMessageButNotThePassword) {
  auto s = qntest::ServerFromEnv("pg");
  ASSERT_TRUE(s.present);
  struct Case {
    std::string user, port, expected;
  };
  // Both cases send the wrong password. The first reaches the server and is turned down at login;
  // the second expects nothing to listen on port 1 and fails before any login.
  const Case cases[] = {
      {s.user, s.port, "password authentication failed for user \"" + s.user + "\""},
      {s.user, "1", "Connection refused"},
  };
  for (const auto& c : cases) {
    TSqlConnectParams p;
    p.Host = s.host;
    p.Port = std::stoi(c.port);
    p.User = c.user;
    // An unmistakable word, so that finding "Sesame" in the message can only mean that the
    // password was copied into it.
    p.Password = "Sesame-7731-secret";
    p.Database = s.database;
    auto conn = CreatePostgresConnection();
    try {
      conn->Open(p);
      ADD_FAILURE() << "connected as " << c.user << " on port " << c.port;
    } catch (const ESqlError& e) {
      const std::string msg = e.what();
      EXPECT_NE(msg.find(c.expected), std::string::npos) << msg;
      EXPECT_EQ(msg.find("Sesame"), std::string::npos) << msg;
      // libpq ends its messages with a newline, which the backend has to strip.
      EXPECT_NE(msg.back(), '\n');
      // A refused login and an unreachable port share one kind; only the message tells them apart.
      EXPECT_EQ(e.Kind, TSqlErrorKind::ConnectionLost);
    }
    EXPECT_FALSE(conn->Connected());
    EXPECT_FALSE(conn->InTransaction());
    conn->Rollback();  // nothing open: no failure
  }
}

TEST_F(PostgresTest, SessionDescribesItselfAndUsesTheSchema) {
  EXPECT_TRUE(db_->Connected());
  EXPECT_EQ(db_->Backend(), "postgre");
  // Placeholder takes an index counted from zero while the server counts from one, so index 11 is
  // $12.
  EXPECT_EQ(db_->Placeholder(0), "$1");
  EXPECT_EQ(db_->Placeholder(11), "$12");
  // Only the first three characters are compared, since the server's own text may go on with a
  // packaging suffix after the version number.
  EXPECT_EQ(db_->ServerVersion().substr(0, 3), Scalar(*db_, "SHOW server_version").substr(0, 3));
  // The day-first order decides how date parameters are read: the parameter test below relies on
  // 05/03/2024 being 5 March.
  EXPECT_EQ(Scalar(*db_, "SHOW DateStyle"), "ISO, DMY");
  EXPECT_EQ(Scalar(*db_, "SHOW standard_conforming_strings"), "on");
  EXPECT_EQ(Scalar(*db_, "SELECT current_setting('application_name')"), "qnrunner");
  EXPECT_EQ(Scalar(*db_, "SELECT current_schema()"), schema_);
  // The table is created without a schema and then looked up from the other session, which shows
  // where the search path really put it.
  db_->Execute("CREATE TABLE placed (id int)", {});
  EXPECT_EQ(Scalar(*admin_, "SELECT table_schema FROM information_schema.tables "
                            "WHERE table_name = 'placed' AND table_schema = $1",
                   Args({TSqlValue::Of(schema_)})),
            schema_);
  db_->Close();
  EXPECT_FALSE(db_->Connected());
  // A closed connection must raise an error and not quietly open a new session.
  EXPECT_THROW(db_->Execute("SELECT 1", {}), ESqlError);
}

TEST_F(PostgresTest, SchemaNameIsQuotedAsAnIdentifier) {
  const std::string odd = schema_ + "_Mixed \"Q\"";
  // Inside a quoted identifier each double quote is written twice: for schema qn_pg_1 the name
  // qn_pg_1_Mixed "Q" becomes "qn_pg_1_Mixed ""Q""". Left unquoted, it would break at the space.
  std::string quoted = "\"" + schema_ + "_Mixed \"\"Q\"\"\"";
  admin_->Execute("CREATE SCHEMA " + quoted, {});
  try {
    auto c = Connect(odd);
    EXPECT_EQ(Scalar(*c, "SELECT current_schema()"), odd);
  } catch (...) {
    // This schema lies beside the fixture's own, so TearDown doesn't remove it; it has to be
    // dropped here even when Connect or the query throws.
    admin_->Execute("DROP SCHEMA " + quoted, {});
    throw;
  }
  admin_->Execute("DROP SCHEMA " + quoted, {});
}

// ------------------------------------------------------------ types

class PostgresTypes : public PostgresTest {};

TEST_F(PostgresTypes, EachServerTypeMapsToItsFieldTypeAndNeutralText) {
  db_->Execute(
      "CREATE TABLE typed (c_int2 int2, c_int4 int4, c_int8 int8, c_num numeric(12,3), "
      "c_numfree numeric, c_f4 float4, c_f8 float8, c_bool boolean, c_char char(5), "
      "c_varchar varchar(40), c_text text, c_bytea bytea, c_date date, c_time time, "
      "c_ts timestamp, c_tstz timestamptz, c_oid oid, c_uuid uuid, c_json json, "
      "c_jsonb jsonb, c_name name, c_onechar \"char\", c_interval interval, c_timetz timetz)",
      {});
  // Several values are picked to expose a lossy path. 9007199254740993 is 2^53 + 1, which a double
  // can't hold; 'ab' is shorter than char(5); the bytea starts with a zero byte, which would end a
  // C string.
  db_->Execute(
      "INSERT INTO typed VALUES (-12, 2147483647, 9007199254740993, 12.5, 1e20, 0.5, 1e-7, "
      "true, 'ab', 'Grüße', 'long text', '\\x00ff41', '2024-03-05', '13:14:15.25', "
      "'2024-03-05 13:14:15.5', '2024-03-05 13:14:15+00', 7, "
      "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', '{\"a\": 1}', '{\"a\": 1}', 'nm', 'x', "
      "'1 day', '10:00:00+02')",
      {});
  // The server prints a timestamptz in the session's zone, so the zone is fixed to keep the
  // expected 13:14:15 independent of the server's configuration.
  db_->Execute("SET TimeZone = 'UTC'", {});
  auto r = db_->Execute("SELECT * FROM typed", {});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->RowCount(), 1);

  struct Case {
    const char* column;
    TFieldType type;
    int size, precision, scale;
    const char* native;
    std::string value;
  };
  // Size is filled for char and varchar with a declared length, precision and scale for
  // numeric(12,3) alone; elsewhere they are 0, also for the unconstrained numeric. Values keep the
  // server's text, so 12.5 stored with scale 3 reads 12.500 and char(5) is padded to "ab   ". The
  // exceptions are bytea, which is decoded, and the zoned types, which lose their offset:
  // 10:00:00+02 reads 10:00:00.
  const Case cases[] = {
      {"c_int2", ftSmallint, 0, 0, 0, "int2", "-12"},
      {"c_int4", ftInteger, 0, 0, 0, "int4", "2147483647"},
      {"c_int8", ftLargeint, 0, 0, 0, "int8", "9007199254740993"},
      {"c_num", ftFMTBcd, 0, 12, 3, "numeric", "12.500"},
      {"c_numfree", ftFMTBcd, 0, 0, 0, "numeric", "100000000000000000000"},
      {"c_f4", ftFloat, 0, 0, 0, "float4", "0.5"},
      {"c_f8", ftFloat, 0, 0, 0, "float8", "1e-07"},
      {"c_bool", ftBoolean, 0, 0, 0, "bool", "t"},
      {"c_char", ftFixedChar, 5, 0, 0, "bpchar", "ab   "},
      {"c_varchar", ftString, 40, 0, 0, "varchar", "Grüße"},
      {"c_text", ftMemo, 0, 0, 0, "text", "long text"},
      {"c_bytea", ftBlob, 0, 0, 0, "bytea", std::string("\0\xff\x41", 3)},
      {"c_date", ftDate, 0, 0, 0, "date", "2024-03-05"},
      {"c_time", ftTime, 0, 0, 0, "time", "13:14:15.25"},
      {"c_ts", ftDateTime, 0, 0, 0, "timestamp", "2024-03-05 13:14:15.5"},
      {"c_tstz", ftDateTime, 0, 0, 0, "timestamptz", "2024-03-05 13:14:15"},
      {"c_oid", ftInteger, 0, 0, 0, "oid", "7"},
      {"c_uuid", ftString, 0, 0, 0, "uuid", "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"},
      {"c_json", ftMemo, 0, 0, 0, "json", "{\"a\": 1}"},
      {"c_jsonb", ftMemo, 0, 0, 0, "jsonb", "{\"a\": 1}"},
      {"c_name", ftString, 0, 0, 0, "name", "nm"},
      {"c_onechar", ftFixedChar, 1, 0, 0, "char", "x"},
      {"c_interval", ftString, 0, 0, 0, "interval", "1 day"},
      {"c_timetz", ftTime, 0, 0, 0, "timetz", "10:00:00"},
  };
  // Keeps table and cases in step: a column added to the table without a case here fails at once.
  ASSERT_EQ(r->ColumnCount(), static_cast<int>(std::size(cases)));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column);
    const int col = r->FindColumn(c.column);
    ASSERT_GE(col, 0);
    const TSqlColumn& info = r->Column(col);
    EXPECT_EQ(info.DataType, c.type);
    EXPECT_EQ(info.Size, c.size);
    EXPECT_EQ(info.Precision, c.precision);
    EXPECT_EQ(info.Scale, c.scale);
    EXPECT_EQ(info.NativeType, c.native);
    EXPECT_FALSE(r->IsNull(0, col));
    EXPECT_EQ(r->Value(0, col), c.value);
  }
  // With one row, row 1 is the first index out of range, and ColumnCount() is the first such
  // column; both must throw.
  EXPECT_THROW(r->Value(1, 0), ESqlError);
  EXPECT_THROW(r->Value(0, r->ColumnCount()), ESqlError);

  // The client dataset copies a result; the copy must read the same.
  auto copy = TMemResult::CopyOf(*r);
  EXPECT_EQ(copy->Value(0, r->FindColumn("c_bytea")), std::string("\0\xff\x41", 3));
}

// Bytea cells are decoded on reading, one kept per column: every row must
// still read as its own bytes, in any order, in both output forms.
TEST_F(PostgresTypes, ByteaRowsReadInAnyOrderAndForm) {
  db_->Execute("CREATE TABLE pieces (n int, b bytea, c bytea)", {});
  // Each value strains one of the output forms: a zero and a high byte, no bytes at all, 3000 zero
  // bytes, which grow to 6002 characters in hex and 12000 in escape form, and a backslash, which
  // the escape form doubles.
  const std::vector<std::string> values = {std::string("\0\xff\x41", 3), "", std::string(3000, '\0'),
                                           "plain \\ text"};
  for (size_t i = 0; i < values.size(); ++i)
    db_->Execute("INSERT INTO pieces VALUES ($1, $2, $2)",
                 Args({TSqlValue::Of(std::to_string(i)), TSqlValue::Bytes(values[i])}));
  // Row 4 pairs a NULL in b with a value in c, so the null flag must be settled per cell.
  db_->Execute("INSERT INTO pieces VALUES (9, NULL, 'x')", {});
  for (const char* form : {"hex", "escape"}) {
    SCOPED_TRACE(form);
    // The setting changes only how the server writes bytea, not what is stored, so the same
    // expectations hold for both passes.
    db_->Execute(std::string("SET bytea_output = '") + form + "'", {});
    auto r = db_->Execute("SELECT n, b, c FROM pieces ORDER BY n", {});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->RowCount(), 5);
    // The order jumps back, repeats row 0 at once and returns to row 3 after others have been
    // decoded, so a kept cell that is not tied to its row would show up.
    for (int row : {3, 0, 0, 2, 1, 3}) {
      EXPECT_EQ(r->Value(row, 1), values[row]) << row;
      EXPECT_EQ(r->Value(row, 2), values[row]) << row;
    }
    bool isNull = false;
    EXPECT_EQ(r->CellValue(4, 1, isNull), "");
    EXPECT_TRUE(isNull);
    // The flag still holds true from the NULL beside it, so CellValue has to clear it as well as
    // set it.
    EXPECT_EQ(r->CellValue(4, 2, isNull), "x");
    EXPECT_FALSE(isNull);
    EXPECT_EQ(r->Value(0, 1), values[0]);
  }
}

// ------------------------------------------------------------ parameters

class PostgresParams : public PostgresTest {};

TEST_F(PostgresParams, UntypedPositionalValuesBesideACast) {
  db_->Execute("CREATE TABLE t (code int, d date)", {});
  // Starts at -1, a count no statement reports, so a call that leaves it untouched is noticed.
  int64_t affected = -1;
  // $2 serves both rows, so three arguments fill four places; the rows get codes 5 and 6 with the
  // same date.
  db_->Execute("INSERT INTO t VALUES ($1, $2), ($3, $2)",
               Args({TSqlValue::Of("5"), TSqlValue::Of("05/03/2024"), TSqlValue::Of("6")}), 0,
               &affected);
  EXPECT_EQ(affected, 2);
  // $1 compares with a text, $2 with an integer: the server infers both.
  auto r = db_->Execute(
      "SELECT CAST(code AS VARCHAR) = $1 AS same, $2::int + code AS total, d::text AS day "
      "FROM t WHERE code = $2",
      Args({TSqlValue::Of("5"), TSqlValue::Of("5")}));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->RowCount(), 1);
  EXPECT_EQ(r->Value(0, 0), "t");
  // The row with code 5 gives 5 + 5 = 10; the one with code 6 is filtered out.
  EXPECT_EQ(r->Value(0, 1), "10");
  EXPECT_EQ(r->Value(0, 2), "2024-03-05");  // the date text was read day first

  db_->Execute("UPDATE t SET code = code + 10", {}, 0, &affected);
  EXPECT_EQ(affected, 2);
  // The codes are 15 and 16 by now, so nothing matches and the earlier count of 2 must be
  // overwritten with 0.
  db_->Execute("DELETE FROM t WHERE code < 0", {}, 0, &affected);
  EXPECT_EQ(affected, 0);
  // A statement that yields no result set returns null, whereas the SELECT below matches no row
  // and still returns a result with its column.
  EXPECT_EQ(db_->Execute("UPDATE t SET code = 1 WHERE false", {}), nullptr);
  auto empty = db_->Execute("SELECT code FROM t WHERE false", {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->RowCount(), 0);
  EXPECT_EQ(empty->ColumnCount(), 1);
}

// libpq writes the literal by the session's own rules, which a stored
// statement may change; a closed session falls back to the rules every
// session starts with.
TEST_F(PostgresParams, QuoteLiteralFollowsTheSessionAndRefusesNul) {
  struct Case {
    std::string text, standard, old;
  };
  // Under standard rules only the quote is doubled and a backslash stands for itself; under the
  // old rules a backslash escapes, so it must be doubled too. In the third text both backslashes
  // stay single in one column and become pairs in the other, with the final quote doubled in each.
  const Case cases[] = {
      {"plain", "'plain'", "'plain'"},
      {"it's", "'it''s'", "'it''s'"},
      {R"(back\slash\')", R"('back\slash\''')", R"('back\\slash\\''')"},
      {"", "''", "''"},
  };
  for (const auto& c : cases) EXPECT_EQ(db_->QuoteLiteral(c.text), c.standard) << c.text;
  db_->Execute("SET standard_conforming_strings = off", {});
  for (const auto& c : cases) EXPECT_EQ(db_->QuoteLiteral(c.text), c.old) << c.text;
  try {
    // The explicit length 3 keeps the NUL and the b behind it; built from a plain C string the
    // text would end after the a.
    db_->QuoteLiteral(std::string("a\0b", 3));
    ADD_FAILURE() << "a NUL was quoted";
  } catch (const ESqlError& e) {
    EXPECT_NE(std::string(e.what()).find("NUL"), std::string::npos) << e.what();
  }
  db_->Close();
  for (const auto& c : cases) EXPECT_EQ(db_->QuoteLiteral(c.text), c.standard) << c.text;
}

// ------------------------------------------------------------ errors

class PostgresErrors : public PostgresTest {};

TEST_F(PostgresErrors, KindAndStateFollowTheServersCode) {
  // Each constraint here serves one failing insert below: a repeated id, a missing name and a
  // quantity of 0.
  db_->Execute("CREATE TABLE u (id int PRIMARY KEY, name text NOT NULL, "
               "qty int CHECK (qty > 0))", {});
  db_->Execute("INSERT INTO u VALUES (1, 'a', 1)", {});
  struct Case {
    const char* sql;
    TSqlErrorKind kind;
    const char* state;
    const char* message;  // the start of the server's message
  };
  // SQLSTATE class 23 becomes Constraint, the listed class 42 codes InvalidStatement apart from
  // 42501, which is NoPrivilege, and division by zero falls to Other. The pg_authid case needs a
  // test user who is not a superuser. No transaction is open, so one failure doesn't block the
  // next statement.
  const Case cases[] = {
      {"SELECT * FROM qn_missing", TSqlErrorKind::InvalidStatement, "42P01",
       "ERROR:  relation \"qn_missing\" does not exist"},
      {"SELEC 1", TSqlErrorKind::InvalidStatement, "42601", "ERROR:  syntax error"},
      {"SELECT nope FROM u", TSqlErrorKind::InvalidStatement, "42703", "ERROR:  column \"nope\""},
      {"INSERT INTO u VALUES (1, 'b', 1)", TSqlErrorKind::Constraint, "23505",
       "ERROR:  duplicate key value violates unique constraint \"u_pkey\""},
      {"INSERT INTO u VALUES (2, NULL, 1)", TSqlErrorKind::Constraint, "23502", "ERROR:  "},
      {"INSERT INTO u VALUES (3, 'c', 0)", TSqlErrorKind::Constraint, "23514", "ERROR:  "},
      {"SELECT * FROM pg_catalog.pg_authid", TSqlErrorKind::NoPrivilege, "42501",
       "ERROR:  permission denied"},
      {"SELECT 1 / 0", TSqlErrorKind::Other, "22012", "ERROR:  division by zero"},
      {"SELECT 1; SELECT 2", TSqlErrorKind::InvalidStatement, "42601", "ERROR:  "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    const ESqlError e = Failure(*db_, c.sql);
    EXPECT_EQ(e.Kind, c.kind);
    EXPECT_EQ(e.SqlState, c.state);
    const std::string msg = e.what();
    // rfind from position 0 matches only at the start, so text the server adds after the expected
    // part doesn't matter.
    EXPECT_EQ(msg.rfind(c.message, 0), 0u) << msg;
    EXPECT_NE(msg.back(), '\n');
  }
  // COPY wants a data stream no caller supplies: refused, and the session goes on.
  for (const char* copy : {"COPY u FROM STDIN", "COPY u TO STDOUT"}) {
    SCOPED_TRACE(copy);
    EXPECT_THROW(db_->Execute(copy, {}), ESqlError);
  }
  EXPECT_TRUE(db_->Connected());
  // The single row from the setup remains: neither the refused inserts nor the COPY attempts added
  // one.
  EXPECT_EQ(Scalar(*db_, "SELECT count(*) FROM u"), "1");
}

TEST_F(PostgresErrors, StatementTimeoutRaisesTheServersMessage) {
  // The statement would sleep for five seconds under a limit of one, so the server cancels it well
  // before it ends.
  const ESqlError e = Failure(*db_, "SELECT pg_sleep(5)", {}, 1);
  EXPECT_EQ(e.Kind, TSqlErrorKind::Timeout);
  EXPECT_EQ(e.SqlState, "57014");
  EXPECT_STREQ(e.what(), "ERROR:  canceling statement due to statement timeout");
  // The limit applies to the statement that asks for it, and no other.
  EXPECT_EQ(Scalar(*db_, "SHOW statement_timeout", {}, 3), "3s");
  // The server shows 0 for no limit, so the 3 seconds of the call before must be withdrawn, not
  // left for the next statement.
  EXPECT_EQ(Scalar(*db_, "SHOW statement_timeout"), "0");
}

// libpq learns that the server ended the session only when it reads from
// it: asking about the transaction reads what has arrived, so a killed
// session is not taken for an open transaction before a statement fails.
TEST_F(PostgresErrors, KilledSessionIsNoticedBeforeTheNextStatement) {
  // An open transaction gives InTransaction something to be wrong about: it stays true until the
  // loss is noticed.
  db_->StartTransaction();
  const auto pid = Args({TSqlValue::Of(Scalar(*db_, "SELECT pg_backend_pid()"))});
  admin_->Execute("SELECT pg_terminate_backend($1::int)", pid);
  const std::string alive = "SELECT count(*) FROM pg_stat_activity WHERE pid = $1::int";
  // Waits up to 200 times 25 ms, five seconds, for the process to vanish, since
  // pg_terminate_backend only signals it. The loop below allows one more second for the client
  // side.
  for (int i = 0; i < 200 && Scalar(*admin_, alive, pid) != "0"; ++i) usleep(25000);
  // The socket's end may trail the server's process list by a moment.
  for (int i = 0; i < 40 && db_->InTransaction(); ++i) usleep(25000);
  EXPECT_FALSE(db_->InTransaction());
  // The lost transaction stays marked as aborted until the caller rolls back; Rollback below
  // clears the mark although no session is left to send it to.
  EXPECT_TRUE(db_->TransactionAborted());
  EXPECT_FALSE(db_->Connected());
  EXPECT_EQ(Failure(*db_, "SELECT 1").Kind, TSqlErrorKind::ConnectionLost);
  db_->Rollback();
  EXPECT_FALSE(db_->TransactionAborted());
}

// ------------------------------------------------------------ transactions

class PostgresTransactions : public PostgresTest {};

TEST_F(PostgresTransactions, TimeoutSurvivesARollbackOfItsSetting) {
  db_->StartTransaction();
  EXPECT_EQ(Scalar(*db_, "SHOW statement_timeout", {}, 2), "2s");
  db_->Rollback();  // undoes the SET made inside the transaction
  // ROLLBACK also reverts a SET made inside the transaction. A connection that remembered 2
  // seconds as still in force and skipped the SET would read 0 here.
  EXPECT_EQ(Scalar(*db_, "SHOW statement_timeout", {}, 2), "2s");
  db_->StartTransaction();
  // PostgreSQL refuses further statements in a transaction after an error unless it goes back to a
  // savepoint, so the SHOW below also proves that the transaction survived the timeout.
  EXPECT_EQ(Failure(*db_, "SELECT pg_sleep(3)", {}, 1).Kind, TSqlErrorKind::Timeout);
  // The failed statement's savepoint was undone, not the limit set before it.
  EXPECT_EQ(Scalar(*db_, "SHOW statement_timeout", {}, 1), "1s");
  db_->Commit();
  EXPECT_EQ(Scalar(*db_, "SHOW statement_timeout"), "0");
}

// ------------------------------------------------------------ procedures

class PostgresProcedures : public PostgresTest {};

TEST_F(PostgresProcedures, FunctionAndProcedureOutputsInOrder) {
  db_->Execute(
      "CREATE FUNCTION qn_calc(a int, b int, OUT total int, OUT label text) "
      "LANGUAGE sql AS $$ SELECT a + b, 'sum of ' || a || ' and ' || b $$",
      {});
  db_->Execute(
      "CREATE PROCEDURE qn_proc(IN a int, INOUT b int, OUT c text) "
      "LANGUAGE plpgsql AS $$ BEGIN b := a * b; c := 'ok ' || a; END $$",
      {});
  // An output parameter is passed without a value; std::nullopt leaves Value as TSqlParam
  // initialises it.
  auto param = [](TParamDirection d, std::optional<std::string> v) {
    TSqlParam p;
    p.Direction = d;
    if (v) p.Value = TSqlValue::Of(*v);
    return p;
  };

  std::vector<TSqlParam> fn = {param(TParamDirection::Input, "3"),
                               param(TParamDirection::Input, "4"),
                               param(TParamDirection::Output, std::nullopt),
                               param(TParamDirection::Output, std::nullopt)};
  // The results come back in the caller's vector, at the places of the output parameters: 3 + 4
  // lands in fn[2] and the label in fn[3].
  db_->CallProcedure("qn_calc", fn);
  EXPECT_EQ(fn[2].Value.Text, "7");
  EXPECT_EQ(fn[3].Value.Text, "sum of 3 and 4");
  EXPECT_FALSE(fn[3].Value.IsNull);

  std::vector<TSqlParam> proc = {param(TParamDirection::Input, "6"),
                                 param(TParamDirection::InputOutput, "7"),
                                 param(TParamDirection::Output, std::nullopt)};
  db_->CallProcedure("qn_proc", proc);
  // An InputOutput slot is read and then overwritten: 7 goes in, 6 * 7 = 42 comes out.
  EXPECT_EQ(proc[1].Value.Text, "42");
  EXPECT_EQ(proc[2].Value.Text, "ok 6");

  // A schema-qualified function; inputs the function cannot take.
  db_->CallProcedure(schema_ + ".qn_calc", fn);
  EXPECT_EQ(fn[2].Value.Text, "7");
  // One argument that is not a number, where the function wants two integers. The next call fails
  // on its name, whose opening quote is never closed.
  std::vector<TSqlParam> bad = {param(TParamDirection::Input, "x")};
  EXPECT_THROW(db_->CallProcedure("qn_calc", bad), ESqlError);
  EXPECT_THROW(db_->CallProcedure("\"open", fn), ESqlError);
}

// ------------------------------------------------------------ streamed reads

// A streamed read gives the server's own forms as Execute does: the zone of
// a timestamptz left off, bytea decoded (the streamed reads themselves are
// in the behaviour suite).
TEST_F(PostgresTest, AStreamedReadKeepsTheServersForms) {
  db_->Execute("CREATE TABLE kinds (n int, b bytea, tz timestamptz)", {});
  db_->Execute("INSERT INTO kinds VALUES (1, '\\x00ff41', '2024-03-05 13:14:15.5+00'), (2, '', NULL), "
               "(3, NULL, '2024-03-05 13:14:15+02')", {});
  const std::string sql = "select n, b, tz from kinds order by n";
  // The buffered read is the yardstick: both reads run in the same session, so zone and bytea
  // settings are the same for the two.
  auto whole = db_->Execute(sql, {});
  auto streamed = db_->ExecuteStreamed(sql, {});
  ASSERT_TRUE(whole && streamed);
  ASSERT_EQ(streamed->RowCount(), 3);
  for (int row = 0; row < 3; ++row)
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(streamed->IsNull(row, c), whole->IsNull(row, c)) << row << "/" << c;
      EXPECT_TRUE(streamed->Value(row, c) == whole->Value(row, c)) << row << "/" << c;
    }
  // The literal is split because a hex escape takes every hex digit that follows: "\xffA" would be
  // read as one oversized character.
  EXPECT_TRUE(streamed->Value(0, 1) == std::string("\0\xff" "A", 3));
  EXPECT_EQ(streamed->Value(0, 2).find('+'), std::string_view::npos);
}

// A reader that leaves a long stream early has the server end the
// statement: the rows it goes on making are counted by a sequence, which the
// statement would take to its last value if its rest were read and dropped.
TEST_F(PostgresTest, AStreamLeftEarlyEndsOnTheServer) {
  // nextval advances once per row produced and is never undone, so the sequence still tells how
  // far the server got after the statement was cancelled.
  db_->Execute("CREATE SEQUENCE made", {});
  const int rows = 3000000;
  const std::string sql = "SELECT n, nextval('made') FROM generate_series(1, " + std::to_string(rows) + ") n";
  {
    auto streamed = db_->ExecuteStreamed(sql, {});
    // Asking for index 9 needs ten rows, a tiny part of the three million; leaving this block then
    // destroys the unfinished stream.
    ASSERT_TRUE(streamed && streamed->HasRow(9));
  }
  EXPECT_LT(std::stoll(Scalar(*db_, "SELECT last_value FROM made")), rows);
  // The ended statement must leave nothing behind in the session that would disturb the next one.
  EXPECT_EQ(Scalar(*db_, "SELECT 1"), "1");
}

}  // namespace
