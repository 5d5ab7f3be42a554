// The MariaDB backend against the real server that scripts/services runs.

#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sql/Sql.h"
#include "tests/support/TestSupport.h"

namespace {

// Passes the value as text whatever the column type; the server converts it. Having a parameter at
// all also moves a statement from the text protocol to a prepared one.
TSqlParam In(std::string text) {
  TSqlParam p;
  p.Value = TSqlValue::Of(std::move(text));
  return p;
}

// For binary values, which may hold zero bytes and sequences that are not valid text.
TSqlParam InBytes(std::string bytes) {
  TSqlParam p;
  p.Value = TSqlValue::Bytes(std::move(bytes));
  return p;
}

// A default parameter is a null input.
TSqlParam InNull() { return TSqlParam{}; }

// The value stays null for the call to fill. For an InputOutput parameter with a starting value,
// the procedure test takes In and changes its direction instead.
TSqlParam Out(TParamDirection dir = TParamDirection::Output) {
  TSqlParam p;
  p.Direction = dir;
  return p;
}

// Each test gets its own session from SetUp. Table and Unique give names of its own to what it
// creates, cleanup_ gathers the drops, and TearDown runs them. One and Failure shorten the two
// common checks: a single value, and a statement that must fail.
class MariaDB : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = qntest::ServerFromEnv("my");
    ASSERT_TRUE(server_.present) << "QN_MY_HOST is not set: run the tests through scripts/test";
    db_ = Connect();
  }

  void TearDown() override {
    // Null when SetUp stopped at its assertion or Connect threw; there is nothing to drop then.
    if (!db_) return;
    if (!db_->Connected()) db_->Open(Params());
    // Newest first, because a table with a foreign key must go before the one it refers to:
    // "child" is created after "parent" and so dropped before it.
    for (auto drop = cleanup_.rbegin(); drop != cleanup_.rend(); ++drop) {
      // One drop that fails must not keep the rest from running.
      try {
        db_->Execute(*drop, {});
      } catch (const ESqlError&) {
      }
    }
  }

  TSqlConnectParams Params() const {
    TSqlConnectParams p;
    p.Host = server_.host + ":" + server_.port;
    p.User = server_.user;
    p.Password = server_.password;
    p.Database = server_.database;
    p.ConnectTimeout = 10;
    p.ReadWriteTimeout = 30;
    return p;
  }

  // Opens a further, independent session on each call; the lock-wait test uses this to have two
  // sessions compete for a row.
  std::unique_ptr<TSqlConnection> Connect() const {
    auto c = CreateMariaDBConnection();
    c->Open(Params());
    return c;
  }

  // A schema object of this test alone, dropped when the test ends.
  std::string Table(const std::string& stem, const std::string& columns) {
    const std::string name = Unique(stem);
    db_->Execute("CREATE TABLE " + name + " (" + columns + ") ENGINE=InnoDB", {});
    // Noted after the create has succeeded, so a failed create leaves no drop behind.
    cleanup_.push_back("DROP TABLE IF EXISTS " + name);
    return name;
  }

  std::string Unique(const std::string& stem) {
    return qntest::UniqueName("qn_my_" + stem);
  }

  // Returns the first column of the single row as text, from db_ unless another connection is
  // given. With no row it records a failure and returns "<no row>", so the caller's comparison
  // fails readably too. A null comes back as an empty string.
  std::string One(const std::string& sql, const std::vector<TSqlParam>& params = {},
                  TSqlConnection* on = nullptr) {
    auto res = (on ? on : db_.get())->Execute(sql, params);
    EXPECT_TRUE(res && res->RowCount() == 1 && res->ColumnCount() >= 1) << sql;
    if (!res || res->RowCount() < 1) return "<no row>";
    return std::string(res->Value(0, 0));
  }

  // Returns a copy of the error so that the caller can check its fields. If the statement
  // succeeds, the test is marked as failed and a blank error returned, so the caller's checks
  // still run.
  ESqlError Failure(const std::string& sql, const std::vector<TSqlParam>& params = {},
                    int timeoutSec = 0) {
    try {
      db_->Execute(sql, params, timeoutSec);
    } catch (const ESqlError& e) {
      return e;
    }
    ADD_FAILURE() << "no error from: " << sql;
    return ESqlError("");
  }

  qntest::ServerSettings server_;
  std::unique_ptr<TSqlConnection> db_;
  // Drop statements in order of creation.
  std::vector<std::string> cleanup_;
};

TEST_F(MariaDB, OpensAndDescribesItself) {
  EXPECT_TRUE(db_->Connected());
  EXPECT_EQ(db_->Backend(), "mysql");
  EXPECT_EQ(db_->Placeholder(0), "?");
  EXPECT_EQ(db_->Placeholder(3), "?");
  EXPECT_NE(db_->ServerVersion().find("MariaDB"), std::string::npos) << db_->ServerVersion();
  EXPECT_EQ(One("select @@character_set_client"), "utf8mb4");
  EXPECT_EQ(One("select database()"), server_.database);

  // No database: connected without a default schema.
  auto p = Params();
  // With an empty name no schema is selected, and database() then gives null.
  p.Database.clear();
  auto bare = CreateMariaDBConnection();
  bare->Open(p);
  auto res = bare->Execute("select database()", {});
  ASSERT_TRUE(res);
  EXPECT_TRUE(res->IsNull(0, 0));

  db_->Close();
  EXPECT_FALSE(db_->Connected());
  EXPECT_THROW(db_->Execute("select 1", {}), ESqlError);
}

TEST_F(MariaDB, ConnectFailuresSayWhatBrokeWithoutThePassword) {
  struct Case {
    const char* what;
    std::string port, password;
    TSqlErrorKind kind;
    int code;
    const char* fragment;
  };
  // Used in both cases, so the search below shows that neither a refused login nor a failed
  // connect repeats the password in its message.
  const std::string secret = "S3cret-Wr0ng-pw";
  const Case cases[] = {
      {"wrong password", server_.port, secret, TSqlErrorKind::NoPrivilege, 1045, "Access denied"},
      {"nobody listening", "1", secret, TSqlErrorKind::ConnectionLost, 2002, "Can't connect"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto p = Params();
    p.Host = server_.host + ":" + c.port;
    p.Password = c.password;
    // A connection of its own, so that the failed open leaves the fixture's session alone.
    auto conn = CreateMariaDBConnection();
    try {
      conn->Open(p);
      ADD_FAILURE() << "connected";
    } catch (const ESqlError& e) {
      const std::string msg = e.what();
      EXPECT_EQ(e.Kind, c.kind) << msg;
      EXPECT_EQ(e.NativeCode, c.code) << msg;
      EXPECT_NE(msg.find(c.fragment), std::string::npos) << msg;
      EXPECT_EQ(msg.find(secret), std::string::npos) << msg;
      EXPECT_NE(msg.back(), '\n');
    }
    EXPECT_FALSE(conn->Connected());
  }
}

// One column of every type the server has, read through the text protocol
// (no parameters) and through a prepared statement (one parameter): both
// must give the same field types and the same neutral texts.
TEST_F(MariaDB, ColumnTypesMapOntoFieldTypesInBothProtocols) {
  struct Case {
    const char* column;
    const char* type;
    const char* literal;
    TFieldType field;
    std::string text;
    // Zero means that the size is not compared for this type.
    int size = 0;
  };
  // Some rows test limits. 4294967295 does not fit a signed 32-bit integer, so int unsigned maps
  // to ftLargeint. 9007199254740993 is 2^53 + 1, which a double cannot hold, so it must not pass
  // through one. b'100000000101' is 2048 + 4 + 1 = 2053. The binary texts carry explicit lengths
  // because they hold zero bytes, and "\xff" "A" is split because the A would otherwise be read as
  // part of the hex escape.
  const Case cases[] = {
      {"c_tiny", "tinyint", "-7", ftSmallint, "-7"},
      {"c_flag", "tinyint(1)", "1", ftSmallint, "1"},  // no real Boolean on this server
      {"c_utiny", "tinyint unsigned", "255", ftSmallint, "255"},
      {"c_small", "smallint", "-32768", ftSmallint, "-32768"},
      {"c_medium", "mediumint", "8388607", ftInteger, "8388607"},
      {"c_int", "int", "-2147483648", ftInteger, "-2147483648"},
      {"c_uint", "int unsigned", "4294967295", ftLargeint, "4294967295"},
      {"c_big", "bigint", "9007199254740993", ftLargeint, "9007199254740993"},
      {"c_dec", "decimal(10,2)", "-12.5", ftFMTBcd, "-12.50"},
      {"c_float", "float", "0.5", ftFloat, "0.5"},
      {"c_double", "double", "0.1", ftFloat, "0.1"},
      {"c_dsmall", "double", "1e-7", ftFloat, "0.0000001"},
      {"c_dhuge", "double", "-1.5e300", ftFloat, "-1.5e300"},
      {"c_dfixed", "double(30,20)", "12345.678", ftFloat, "12345.67800000000000000000"},
      {"c_date", "date", "'2024-02-29'", ftDate, "2024-02-29"},
      {"c_time", "time", "'13:45:07'", ftTime, "13:45:07"},
      {"c_time3", "time(3)", "'13:45:07.250'", ftTime, "13:45:07.250"},
      {"c_dt", "datetime", "'2024-02-29 13:45:07'", ftDateTime, "2024-02-29 13:45:07"},
      {"c_dt6", "datetime(6)", "'2024-02-29 13:45:07.000123'", ftDateTime,
       "2024-02-29 13:45:07.000123"},
      {"c_ts", "timestamp null", "'2024-03-01 00:00:00'", ftDateTime, "2024-03-01 00:00:00"},
      {"c_year", "year", "2024", ftSmallint, "2024"},
      {"c_char", "char(5)", "'ab'", ftFixedChar, "ab", 5},
      {"c_vchar", "varchar(20)", "'Grüße'", ftString, "Grüße", 20},
      {"c_text", "text", "'memo'", ftMemo, "memo"},
      {"c_ltext", "longtext", "'long memo'", ftMemo, "long memo"},
      {"c_json", "json", "'{\"a\": 1}'", ftMemo, "{\"a\": 1}"},
      {"c_enum", "enum('red','green')", "'green'", ftString, "green"},
      {"c_bin", "binary(3)", "x'00ff41'", ftBytes, std::string("\0\xff" "A", 3), 3},
      {"c_vbin", "varbinary(8)", "x'0001'", ftVarBytes, std::string("\0\x01", 2), 8},
      {"c_blob", "longblob", "x'00'", ftBlob, std::string("\0", 1)},
      {"c_bit1", "bit(1)", "b'1'", ftBoolean, "t"},
      {"c_bit1f", "bit(1)", "b'0'", ftBoolean, "f"},
      {"c_bit12", "bit(12)", "b'100000000101'", ftLargeint, "2053"},
  };
  // The three lists grow in step, so column, name and literal keep the same position. The id comes
  // first and shifts the tested columns by one.
  std::string columns = "id int primary key", names = "id", values = "1";
  for (const auto& c : cases) {
    columns += std::string(", ") + c.column + " " + c.type;
    names += std::string(", ") + c.column;
    values += std::string(", ") + c.literal;
  }
  const std::string table = Table("types", columns);
  // The literals are part of the SQL text, so what is tested here is how values are read, not how
  // they are bound.
  db_->Execute("insert into " + table + " (" + names + ") values (" + values + ")", {});

  const std::string select = "select " + names + " from " + table;
  auto text = db_->Execute(select, {});
  auto prepared = db_->Execute(select + " where id = ?", {In("1")});
  for (const TSqlResult* res : {text.get(), prepared.get()}) {
    SCOPED_TRACE(res == text.get() ? "text protocol" : "prepared");
    // Stops before the checks below, which would otherwise go through a null result.
    ASSERT_TRUE(res);
    ASSERT_EQ(res->RowCount(), 1);
    ASSERT_EQ(res->ColumnCount(), static_cast<int>(std::size(cases)) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
      const auto& c = cases[i];
      // Skips the id column: cases[0] is column 1.
      const int col = static_cast<int>(i) + 1;
      SCOPED_TRACE(c.column);
      EXPECT_EQ(res->Column(col).Name, c.column);
      EXPECT_EQ(res->Column(col).DataType, c.field) << res->Column(col).NativeType;
      EXPECT_EQ(std::string(res->Value(0, col)), c.text);
      if (c.size) {
        EXPECT_EQ(res->Column(col).Size, c.size);
      }
    }
    // Found by an upper-case name although the column was created as c_dec, so the lookup ignores
    // case.
    const TSqlColumn& dec = res->Column(res->FindColumn("C_DEC"));
    EXPECT_EQ(dec.Precision, 10);
    EXPECT_EQ(dec.Scale, 2);
  }
}

TEST_F(MariaDB, ParametersBindByPositionAndNullsStayNull) {
  // The fourth and fifth parameters both go into the concat, so a swapped pair would show as
  // "y-x".
  auto res = db_->Execute("select ? as a, ? as b, ? as c, concat(?, '-', ?) as d",
                          {In("first"), In("42"), InNull(), In("x"), In("y")});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->Value(0, 0), "first");
  EXPECT_EQ(res->Value(0, 1), "42");
  EXPECT_TRUE(res->IsNull(0, 2));
  // A null also reads as an empty text, so IsNull is what tells the two apart.
  EXPECT_EQ(res->Value(0, 2), "");
  EXPECT_EQ(res->Value(0, 3), "x-y");

  // Text values land in typed columns; the server converts them.
  const std::string t = Table("params", "id int primary key, amount decimal(12,3), d date, note varchar(40)");
  // The last value is a null, which must reach the note column as a null and not as an empty text.
  int64_t affected = 0;
  db_->Execute("insert into " + t + " values (?, ?, ?, ?)", {In("1"), In("12.345"), In("2023-12-31"), InNull()},
               0, &affected);
  EXPECT_EQ(affected, 1);
  auto row = db_->Execute("select amount, d, note from " + t + " where id = ? and d = ?",
                          {In("1"), In("2023-12-31")});
  ASSERT_TRUE(row);
  ASSERT_EQ(row->RowCount(), 1);
  EXPECT_EQ(row->Value(0, 0), "12.345");
  EXPECT_EQ(row->Value(0, 1), "2023-12-31");
  EXPECT_TRUE(row->IsNull(0, 2));

  // Two placeholders and one value: the mismatch must surface as an error rather than run with a
  // parameter unset.
  EXPECT_EQ(Failure("select ?, ?", {In("1")}).Kind, TSqlErrorKind::InvalidStatement);
}

TEST_F(MariaDB, BlobAndMemoRoundTripByteForByte) {
  // Holds each byte value once, then three more zero bytes: 256 + 3 = 259, the length the server
  // is asked for below. The zeros at the end would be lost if the value were handled as a C
  // string.
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  bytes += std::string(3, '\0');
  // 3145735 bytes. The pattern runs through all 256 byte values before it repeats, so a lost or
  // shifted piece would in general show, and the odd 7 keeps the end off a round boundary.
  std::string big(3 * 1024 * 1024 + 7, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 31) & 0xff);
  const std::string memo = "Grüße, naïve café – 日本語 ✓\r\nline two\ttab 'quote' \\ back";

  const std::string t = Table("lobs", "id int primary key, b longblob, m longtext");
  db_->Execute("insert into " + t + " values (?, ?, ?)", {In("1"), InBytes(bytes), In(memo)});
  // An empty memo here and a null memo in row 3, so that the checks can tell the two apart. Row 3
  // does the same for a blob that is empty but not null.
  db_->Execute("insert into " + t + " values (?, ?, ?)", {In("2"), InBytes(big), In("")});
  db_->Execute("insert into " + t + " values (?, ?, ?)", {In("3"), InBytes(""), InNull()});

  const std::string select = "select id, b, m, length(b) from " + t + " order by id";
  auto text = db_->Execute(select, {});
  // The condition holds for all three rows; it is there to bring in a parameter and with it the
  // prepared protocol.
  auto prepared = db_->Execute("select id, b, m, length(b) from " + t + " where id > ? order by id", {In("0")});
  for (const TSqlResult* res : {text.get(), prepared.get()}) {
    SCOPED_TRACE(res == text.get() ? "text protocol" : "prepared");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->RowCount(), 3);
    EXPECT_EQ(res->Column(1).DataType, ftBlob);
    EXPECT_EQ(res->Column(2).DataType, ftMemo);
    // Compared inside EXPECT_TRUE so that a mismatch does not print the binary data, which for the
    // large blob would be megabytes.
    EXPECT_TRUE(res->Value(0, 1) == bytes) << "first blob differs";
    EXPECT_EQ(res->Value(0, 2), memo);
    EXPECT_EQ(res->Value(0, 3), "259");
    EXPECT_TRUE(res->Value(1, 1) == big) << "large blob differs, size " << res->Value(1, 1).size();
    EXPECT_FALSE(res->IsNull(1, 2));
    EXPECT_EQ(res->Value(1, 2), "");
    EXPECT_FALSE(res->IsNull(2, 1));
    EXPECT_EQ(res->Value(2, 1).size(), 0u);
    EXPECT_TRUE(res->IsNull(2, 2));
  }
  // The server stored characters, not bytes taken one by one.
  size_t chars = 0;
  // Counts the bytes that start a UTF-8 character by leaving out continuation bytes, which have
  // the form 10xxxxxx. "ü" is C3 BC and counts once. Had the server taken each byte for a
  // character, its count would be higher.
  for (unsigned char b : memo) chars += (b & 0xC0) != 0x80;
  EXPECT_EQ(One("select char_length(m) from " + t + " where id = 1"), std::to_string(chars));
}

TEST_F(MariaDB, StatementTimeoutRaisesTheServersMessageAndTheSessionGoesOn) {
  struct Case {
    const char* what;
    std::vector<TSqlParam> params;
  };
  const Case cases[] = {{"text protocol", {}}, {"prepared", {In("5")}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string sql = c.params.empty() ? "select sleep(5)" : "select sleep(?)";
    // A limit of 1 second against a sleep of 5, so the server has to break the statement off.
    const ESqlError e = Failure(sql, c.params, 1);
    EXPECT_EQ(e.Kind, TSqlErrorKind::Timeout);
    EXPECT_EQ(e.NativeCode, 1969);
    EXPECT_STREQ(e.what(), "Query execution was interrupted (max_statement_time exceeded)");
    EXPECT_TRUE(db_->Connected());
    // A new statement with its own answer shows that nothing of the interrupted one is left on the
    // connection.
    EXPECT_EQ(One("select 40 + 2"), "42");
  }
  // A statement inside its time-out runs normally, with its result.
  auto res = db_->Execute("select ? + 1", {In("41")}, 5);
  // The same call with a limit of 5 seconds that is not reached: setting a time-out must not cost
  // the statement its result.
  ASSERT_TRUE(res);
  EXPECT_EQ(res->Value(0, 0), "42");
}

// A failure the server reports after it has sent the first rows fails the
// whole statement, never gives a short result, and the session goes on.
TEST_F(MariaDB, FailureAfterTheFirstRowsFailsTheWholeStatement) {
  // Table t gives the rows to send. Table k has no primary key, so it can hold 3 twice, and the
  // subquery for id 3 then finds two rows where one is allowed.
  const std::string t = Table("sent", "id int primary key");
  const std::string k = Table("keys", "id int");
  db_->Execute("insert into " + t + " values (1), (2), (3), (4)", {});
  db_->Execute("insert into " + k + " values (1), (2), (3), (3), (4)", {});
  // Rows far beyond the server's send buffer leave before the third fails.
  const std::string select = "select " + t + ".id, repeat('x', 200000), (select id from " + k +
                             " where " + k + ".id = " + t + ".id) from " + t;
  struct Case {
    const char* what;
    std::string sql;
    std::vector<TSqlParam> params;
  };
  // Both statements sort by id, so rows 1 and 2, at 200000 characters each, come before the one
  // that fails.
  const Case cases[] = {{"text protocol", select + " order by 1", {}},
                        {"prepared", select + " where " + t + ".id > ? order by 1", {In("0")}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ESqlError e = Failure(c.sql, c.params);
    // The server's code for a subquery that returns more than one row.
    EXPECT_EQ(e.NativeCode, 1242) << e.what();
    EXPECT_TRUE(db_->Connected());
    // Rows of the failed statement still waiting on the connection would get in the way of this
    // one. It is prepared, in both cases.
    EXPECT_EQ(One("select count(*) from " + t + " where id > ?", {In("0")}), "4");
  }
}

TEST_F(MariaDB, ErrorsKeepTheServersMessageAndSayWhatBroke) {
  // Created before the child, which refers to it; the reverse order in TearDown relies on this.
  const std::string parent = Table("parent", "id int primary key");
  const std::string child =
      Table("child", "id int primary key, parent int, qty int not null, check (qty >= 0), foreign key (parent) references " +
                         parent + "(id)");
  db_->Execute("insert into " + parent + " values (1)", {});
  // Sets up two of the failures below: id 1 is taken, and parent 1 cannot be deleted while this
  // row refers to it.
  db_->Execute("insert into " + child + " values (1, 1, 5)", {});

  struct Case {
    std::string sql;
    std::vector<TSqlParam> params;  // none: the text protocol, else prepared
    TSqlErrorKind kind;
    int code;
    std::string message;  // how the message starts, when not empty
  };
  // The cases mix both protocols, since errors must come out alike from either. Five break a
  // constraint: a duplicate key, a null in qty, parent 99 that does not exist, a parent still in
  // use, and -1 against the check. The next four are faulty statements, and the last is an error
  // raised by the SQL itself, which fits neither kind.
  const std::vector<Case> cases = {
      {"insert into " + child + " values (?, 1, 1)", {In("1")}, TSqlErrorKind::Constraint, 1062,
       "Duplicate entry '1' for key 'PRIMARY'"},
      {"insert into " + child + " values (2, 1, null)", {}, TSqlErrorKind::Constraint, 1048,
       "Column 'qty' cannot be null"},
      {"insert into " + child + " values (?, ?, 1)", {In("3"), In("99")}, TSqlErrorKind::Constraint,
       1452, ""},
      {"delete from " + parent, {}, TSqlErrorKind::Constraint, 1451, ""},
      {"insert into " + child + " values (4, 1, ?)", {In("-1")}, TSqlErrorKind::Constraint, 4025, ""},
      {"selec 1", {}, TSqlErrorKind::InvalidStatement, 1064, ""},
      {"selec ?", {In("1")}, TSqlErrorKind::InvalidStatement, 1064, ""},
      {"select * from qn_my_no_such_table", {}, TSqlErrorKind::InvalidStatement, 1146,
       "Table '" + server_.database + ".qn_my_no_such_table' doesn't exist"},
      {"select no_such_column from " + parent + " where id = ?", {In("1")},
       TSqlErrorKind::InvalidStatement, 1054, "Unknown column 'no_such_column' in '"},
      {"signal sqlstate '45000' set message_text = 'custom failure'", {}, TSqlErrorKind::Other, 1644,
       "custom failure"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    const ESqlError e = Failure(c.sql, c.params);
    EXPECT_EQ(e.Kind, c.kind) << e.what();
    EXPECT_EQ(e.NativeCode, c.code) << e.what();
    // An SQLSTATE has five characters by the SQL standard.
    EXPECT_EQ(e.SqlState.size(), 5u) << e.SqlState;
    if (!c.message.empty()) {
      // Just the start is compared, because the rest of some messages depends on the server.
      EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message);
    }
  }
  EXPECT_TRUE(db_->Connected());
}

TEST_F(MariaDB, RowsAffectedCountsTheRowsAStatementMatched) {
  const std::string t = Table("rows", "id int primary key, v int");
  // Not a count a statement could give, so a value left unwritten would show.
  int64_t n = -1;
  db_->Execute("insert into " + t + " values (1, 0), (2, 0), (3, 5)", {}, 0, &n);
  EXPECT_EQ(n, 3);
  db_->Execute("update " + t + " set v = ? where v = ?", {In("7"), In("0")}, 0, &n);
  // Rows 1 and 2 had v = 0 and now hold 7; row 3 has 5 and does not match.
  EXPECT_EQ(n, 2);
  // Rows that already hold the value still count, as on the other kinds.
  db_->Execute("update " + t + " set v = 7 where id <= 2", {}, 0, &n);
  // Both rows already hold 7. MariaDB by default reports the rows it changed, which would be 0
  // here, so the connection has to ask for matched rows instead.
  EXPECT_EQ(n, 2);
  db_->Execute("delete from " + t + " where id = ?", {In("99")}, 0, &n);
  EXPECT_EQ(n, 0);
  db_->Execute("delete from " + t, {}, 0, &n);
  EXPECT_EQ(n, 3);
}

// The round trip of quoted texts is in the behaviour suite.
TEST_F(MariaDB, QuoteLiteralEscapesBackslashesUnlessTheSessionSaysNot) {
  // A quote is doubled in either mode. A backslash is doubled here because the server would
  // otherwise read it as the start of an escape.
  EXPECT_EQ(db_->QuoteLiteral("O'Brien"), "'O''Brien'");
  EXPECT_EQ(db_->QuoteLiteral("C:\\path"), "'C:\\\\path'");
  EXPECT_EQ(db_->QuoteLiteral(""), "''");
  // Appends to the current modes, so the others stay in force.
  db_->Execute("SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')", {});
  // Backslash is now an ordinary character, and doubling it would store two. The mode was changed
  // by a plain statement, so QuoteLiteral has to follow the session's state and not a value fixed
  // at connect.
  EXPECT_EQ(db_->QuoteLiteral("C:\\path"), "'C:\\path'");
}

// A lock-wait time-out undoes the waiting statement alone (unless the
// server is set to roll back on time-outs): the transaction goes on, and is
// not taken for one the server ended.
TEST_F(MariaDB, LockWaitTimeoutKeepsTheTransaction) {
  const std::string t = Table("wait", "id int primary key, v int");
  db_->Execute("insert into " + t + " values (1, 0)", {});
  // A second session whose open transaction keeps row 1 locked until the rollback at the end. A
  // session does not wait for its own locks, so one connection would not do.
  auto holder = Connect();
  holder->StartTransaction();
  holder->Execute("update " + t + " set v = 1 where id = 1", {});
  // Shortens the wait to one second for this session, so the test does not sit through the
  // server's usual time-out.
  db_->Execute("SET SESSION innodb_lock_wait_timeout = 1", {});
  db_->StartTransaction();
  // Work done before the failure: the later count shows whether it was still part of the
  // transaction that Rollback undid.
  db_->Execute("insert into " + t + " values (2, 0)", {});
  const ESqlError e = Failure("update " + t + " set v = 2 where id = 1");
  EXPECT_EQ(e.NativeCode, 1205) << e.what();
  // The server's own setting decides which outcome is right, so the test asks for it instead of
  // assuming the default.
  if (One("select @@innodb_rollback_on_timeout") == "0") {
    EXPECT_EQ(e.Kind, TSqlErrorKind::Other) << e.what();
    EXPECT_TRUE(db_->InTransaction());
    EXPECT_FALSE(db_->TransactionAborted());
    // Must still run inside the open transaction. The rollback then removes rows 2 and 3 and
    // leaves row 1, hence a count of 1.
    db_->Execute("insert into " + t + " values (3, 0)", {});
    db_->Rollback();
    EXPECT_EQ(One("select count(*) from " + t), "1") << "the rollback undid nothing";
  } else {
    EXPECT_EQ(e.Kind, TSqlErrorKind::TransactionRolledBack) << e.what();
    EXPECT_TRUE(db_->TransactionAborted());
    // Clears the aborted state, so the session takes the drops in TearDown.
    db_->Rollback();
  }
  holder->Rollback();
}

TEST_F(MariaDB, CallProcedureFillsItsOutputParameters) {
  const std::string proc = Unique("proc");
  // The SELECT in the body sends a result set ahead of the outputs, which CallProcedure must read
  // past. total is set before c is doubled: with a = 40 and c = 2 it is 42, c then becomes 4, and
  // label is "sum=42".
  db_->Execute("CREATE PROCEDURE " + proc +
                   "(IN a INT, IN b VARCHAR(20), INOUT c INT, OUT total INT, OUT label VARCHAR(40))\n"
                   "BEGIN\n"
                   "  SELECT 'a result set the caller does not read';\n"
                   "  SET total = a + c;\n"
                   "  SET c = c * 2;\n"
                   "  SET label = CONCAT(b, '=', total);\n"
                   "END",
               {});
  cleanup_.push_back("DROP PROCEDURE IF EXISTS " + proc);

  std::vector<TSqlParam> params = {In("40"), In("sum"), In("2"), Out(), Out()};
  // In supplies the starting value 2; the changed direction makes the call write the new value
  // back into the same parameter.
  params[2].Direction = TParamDirection::InputOutput;
  db_->CallProcedure(proc, params);
  EXPECT_EQ(params[2].Value.Text, "4");
  EXPECT_FALSE(params[3].Value.IsNull);
  EXPECT_EQ(params[3].Value.Text, "42");
  EXPECT_EQ(params[4].Value.Text, "sum=42");

  // A null input gives null outputs; the session takes statements afterwards.
  std::vector<TSqlParam> nulls = {InNull(), In("x"), In("1"), Out(), Out()};
  // c has to be both read and written here as well, although the checks look just at the two
  // outputs.
  nulls[2].Direction = TParamDirection::InputOutput;
  db_->CallProcedure(proc, nulls);
  // NULL + 1 is NULL, and CONCAT with a NULL argument is NULL too, so both outputs become null
  // without an error.
  EXPECT_TRUE(nulls[3].Value.IsNull);
  EXPECT_TRUE(nulls[4].Value.IsNull);
  EXPECT_EQ(One("select 1"), "1");

  std::vector<TSqlParam> none;
  // A unique name that was not created, so the call is sure to find no procedure.
  const std::string missing = Unique("missing");
  try {
    db_->CallProcedure(missing, none);
    ADD_FAILURE() << "called a missing procedure";
  } catch (const ESqlError& e) {
    EXPECT_EQ(e.Kind, TSqlErrorKind::InvalidStatement) << e.what();
    EXPECT_EQ(e.NativeCode, 1305);
  }
  // A name that carries further SQL must end in an error and not be run as part of the call.
  EXPECT_THROW(db_->CallProcedure("p(); drop table x; --", none), ESqlError);
}

// A SELECT whose values go into variables yields no rows to stream; the
// session goes on (the streamed reads themselves are in the behaviour suite).
TEST_F(MariaDB, AStreamedSelectIntoVariablesYieldsNoResult) {
  // User variables belong to the session, so the follow-up on the same connection can read it: 5 +
  // 1 = 6 shows that the statement did run although it returned no result object.
  EXPECT_EQ(db_->ExecuteStreamed("select 5 into @qn_streamed", {}), nullptr);
  EXPECT_EQ(One("select @qn_streamed + 1"), "6");
}

}  // namespace
