// The ODBC backend. No MS SQL, Access or Oracle server runs here, so the
// backend is exercised for real through the SQLite ODBC driver: SQLite is
// only a stand-in ODBC peer, to run the handles, binds, fetches,
// transactions and diagnostics of our own code.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/sql/Sql.h"
#include "platform/sql/odbc/Odbc.h"
#include "platform/sql/odbc/OdbcConnectionString.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::string_literals;

// Marks the parameter as bound even when its value is null, so P(TSqlValue::Null()) passes an
// explicit null. The type defaults to ftUnknown, which lets a test leave the choice of binding to
// the backend.
TSqlParam P(TSqlValue value, TFieldType type = ftUnknown) {
  TSqlParam p;
  p.DataType = type;
  p.Value = std::move(value);
  p.Bound = true;
  return p;
}

struct ConnectionStringCase {
  const char* name;
  TSqlConnectParams params;
  std::string expected;
};

TEST(OdbcConnectionString, QuotesEveryValueFromSettings) {
  // Empty arguments count as not given: the expected strings then have no DSN, UID or PWD part at
  // all.
  auto with = [](std::string dsn, std::vector<std::pair<std::string, std::string>> attrs, std::string user,
                 std::string password) {
    TSqlConnectParams p;
    p.Dsn = std::move(dsn);
    p.Attributes = std::move(attrs);
    p.User = std::move(user);
    p.Password = std::move(password);
    return p;
  };
  // The expected order is DSN, the attributes as listed, UID, PWD. A value with a semicolon,
  // brace, equals sign or blank is put in braces, and a closing brace inside it is doubled: a}b
  // becomes {a}}b}, and {abc} becomes {{abc}}}, where the first two of the three closing braces
  // stand for the one in the value. Without the doubling, a value could end its own quoting and
  // add attributes.
  const ConnectionStringCase cases[] = {
      {"plain dsn", with("qnprod", {}, "sa", "secret"), "DSN=qnprod;UID=sa;PWD=secret"},
      {"attributes in order, no dsn",
       with("", {{"DRIVER", "FreeTDS"}, {"SERVER", "db1"}, {"PORT", "1433"}}, "sa", "pw"),
       "DRIVER=FreeTDS;SERVER=db1;PORT=1433;UID=sa;PWD=pw"},
      {"dsn before attributes", with("ora", {{"DBQ", "orcl"}}, "", ""), "DSN=ora;DBQ=orcl"},
      {"semicolon cannot add an attribute", with("qn", {}, "u", "a;DRIVER={x}"), "DSN=qn;UID=u;PWD={a;DRIVER={x}}}"},
      {"braces", with("qn", {}, "u", "{abc}"), "DSN=qn;UID=u;PWD={{abc}}}"},
      {"closing brace alone", with("qn", {}, "u", "a}b"), "DSN=qn;UID=u;PWD={a}}b}"},
      {"equals sign", with("qn", {}, "u", "a=b"), "DSN=qn;UID=u;PWD={a=b}"},
      {"blank inside", with("", {{"DRIVER", "ODBC Driver 18"}}, "", ""), "DRIVER={ODBC Driver 18}"},
      {"leading blank", with("qn", {}, " sa", ""), "DSN=qn;UID={ sa}"},
      {"user in braces", with("qn", {}, "dom;ain", ""), "DSN=qn;UID={dom;ain}"},
      {"non-ASCII stays plain", with("qn", {}, "m\xC3\xBCller", ""), "DSN=qn;UID=m\xC3\xBCller"},
  };
  for (const auto& c : cases) EXPECT_EQ(BuildOdbcConnectionString(c.params), c.expected) << c.name;
}

TEST(OdbcErrors, KindFromSqlState) {
  // The state alone does not settle the kind. 42000 is NoPrivilege with native code 229 or 1031
  // but InvalidStatement with 102. Nor do the first two characters: 40001 is a rolled back
  // transaction, while 40002 is a constraint failure.
  const struct {
    const char* state;
    int native;
    TSqlErrorKind kind;
  } cases[] = {
      {"08S01", 0, TSqlErrorKind::ConnectionLost}, {"08001", 0, TSqlErrorKind::ConnectionLost},
      {"23000", 2627, TSqlErrorKind::Constraint},  {"40002", 0, TSqlErrorKind::Constraint},
      {"28000", 18456, TSqlErrorKind::NoPrivilege}, {"42000", 229, TSqlErrorKind::NoPrivilege},
      {"42000", 1031, TSqlErrorKind::NoPrivilege},  {"42000", 102, TSqlErrorKind::InvalidStatement},
      {"42S02", 208, TSqlErrorKind::InvalidStatement}, {"42S22", 207, TSqlErrorKind::InvalidStatement},
      {"37000", 0, TSqlErrorKind::InvalidStatement}, {"HYT00", 0, TSqlErrorKind::Timeout},
      {"40001", 1205, TSqlErrorKind::TransactionRolledBack},
      {"HYT01", 0, TSqlErrorKind::Timeout},         {"HY000", 0, TSqlErrorKind::Other},
      {"", 0, TSqlErrorKind::Other},
  };
  for (const auto& c : cases)
    EXPECT_EQ(OdbcErrorKind(c.state, c.native), c.kind) << c.state << " " << c.native;
}

TEST(OdbcErrors, MissingObjectFromTheStateOrTheSqliteDriversText) {
  // 42S02 and 42S22 name a missing object by themselves. Under the generic HY000 the text decides,
  // and it must carry the [SQLite] tag: the last two rows have the right words but the wrong tag
  // or the wrong state, and must stay false.
  const struct {
    const char* state;
    const char* message;
    bool missing;
  } cases[] = {
      {"42S02", "[Microsoft][ODBC Driver 18]Invalid object name 'x'.", true},
      {"42S22", "[Microsoft][ODBC Driver 18]Invalid column name 'y'.", true},
      {"HY000", "[SQLite]no such column: y (1)", true},
      {"HY000", "[SQLite]near \"selec\": syntax error (1)", false},
      {"HY000", "[Other]no such table: x", false},
      {"42000", "no such table: x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(OdbcMissingObject(c.state, c.message), c.missing) << c.message;
}

TEST(OdbcStatementText, CallEscape) {
  EXPECT_EQ(OdbcCallText("GetNextVal", 2), "{call GetNextVal(?,?)}");
  EXPECT_EQ(OdbcCallText("dbo.refresh", 1), "{call dbo.refresh(?)}");
  EXPECT_EQ(OdbcCallText("noargs", 0), "{call noargs}");
  // The name goes into the call text unquoted, so one that could end the escape or add to it has
  // to be refused: an empty name, or one with a semicolon, parenthesis, blank or closing brace.
  // The dot of a schema prefix is accepted above.
  for (const char* bad : {"", "x;drop table t", "p(1)", "a b", "p}"}) {
    try {
      OdbcCallText(bad, 0);
      // ADD_FAILURE does not leave the loop, so the remaining names are still tried after one is
      // wrongly accepted.
      ADD_FAILURE() << "accepted " << bad;
    } catch (const ESqlError& e) {
      EXPECT_EQ(e.Kind, TSqlErrorKind::InvalidStatement);
    }
  }
}

TEST(OdbcStatementText, NeutralValueText) {
  // SQL data type numbers as ODBC defines them.
  constexpr int kBit = -7, kDecimal = 3, kDouble = 8, kDate = 91, kTime = 92, kTimestamp = 93, kVarchar = 12;
  // The column type decides the rewriting, not the look of the text: the same timestamp loses its
  // .000 as kTimestamp but keeps it as kVarchar. A fraction is dropped when it is all zeros and
  // otherwise kept whole, so .120 does not become .12. A decimal gets its leading zero after the
  // sign, -.5 to -0.5.
  const struct {
    int type;
    const char* driverText;
    const char* neutral;
  } cases[] = {
      {kBit, "1", "t"},
      {kBit, "0", "f"},
      {kDecimal, ".50", "0.50"},
      {kDecimal, "-.5", "-0.5"},
      {kDecimal, "12.50", "12.50"},
      {kDouble, "1e-07", "1e-07"},
      {kTimestamp, "2024-03-01 10:20:30.000", "2024-03-01 10:20:30"},
      {kTimestamp, "2024-03-01 10:20:30.120", "2024-03-01 10:20:30.120"},
      {kTimestamp, "2024-03-01 10:20:30", "2024-03-01 10:20:30"},
      {kTime, "10:20:30.0000000", "10:20:30"},
      {kDate, "2024-03-01", "2024-03-01"},
      {kDate, "2024-03-01 00:00:00", "2024-03-01"},
      {kVarchar, "2024-03-01 10:20:30.000", "2024-03-01 10:20:30.000"},
      {kVarchar, ".5", ".5"},
  };
  for (const auto& c : cases) EXPECT_EQ(OdbcNeutralText(c.type, c.driverText), c.neutral) << c.driverText;
}

// Gives each test a new connection to a SQLite file of its own under the start folder. The tests
// share nothing, so each creates the tables it needs.
class OdbcSqlite : public qntest::TempStartFolder {
 protected:
  void SetUp() override {
    TempStartFolder::SetUp();
    // GTEST_SKIP returns from SetUp and the test body does not run, but TearDown still does. db_
    // is then null, hence the check there.
    if (!std::filesystem::exists("/etc/odbcinst.ini")) GTEST_SKIP() << "no ODBC drivers registered";
    params_.Attributes = {{"DRIVER", "SQLite3"}, {"Database", StartPath() + "odbc.db"}};
    db_ = CreateOdbcConnection();
    db_->Open(params_);
  }
  void TearDown() override {
    // Closed ahead of the base fixture's TearDown, so that the database file is no longer in use
    // when that runs.
    if (db_) db_->Close();
    TempStartFolder::TearDown();
  }
  // For statements that give no result set: Execute must return null for them. The count starts at
  // -1, so a backend that never sets it cannot pass for one that reports 0 rows.
  int64_t Run(const std::string& sql, const std::vector<TSqlParam>& params = {}) {
    int64_t affected = -1;
    EXPECT_EQ(db_->Execute(sql, params, 0, &affected), nullptr) << sql;
    return affected;
  }
  std::string One(const std::string& sql) {
    auto r = db_->Execute(sql, {});
    EXPECT_TRUE(r && r->RowCount() == 1) << sql;
    return r && r->RowCount() == 1 ? std::string(r->Value(0, 0)) : "<none>";
  }

  // Kept after SetUp so that a test can open the same connection object again.
  TSqlConnectParams params_;
  std::unique_ptr<TSqlConnection> db_;
};

TEST_F(OdbcSqlite, ParametersRoundTripAndRowsAffected) {
  Run("create table t (id integer, name varchar(40), amount decimal(10,2), note varchar(40), data blob)");
  // The length is passed because the literal holds zero bytes; without it the string would end at
  // the first one and be empty.
  const std::string bytes("\x00\x01\xFF\x00z", 5);
  // The literal is split after \x9F because a hex escape takes every hex digit that follows, and
  // the e would become part of it.
  const std::string text = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC 'q' \"d\"";
  EXPECT_EQ(Run("insert into t values (?, ?, ?, ?, ?)",
                {P(TSqlValue::Of("1")), P(TSqlValue::Of(text)), P(TSqlValue::Of("12.50"), ftFMTBcd),
                 P(TSqlValue::Null()), P(TSqlValue::Bytes(bytes))}),
            1);
  EXPECT_EQ(Run("insert into t (id, name) values (?, ?)", {P(TSqlValue::Of("2"), ftInteger), P(TSqlValue::Of(""))}),
            1);

  auto r = db_->Execute("select id, name, amount, note, data from t where id = ?", {P(TSqlValue::Of("1"))});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->RowCount(), 1);
  EXPECT_EQ(r->Value(0, 0), "1");
  EXPECT_EQ(r->Value(0, 1), text);
  EXPECT_EQ(r->Value(0, 2), "12.5");  // SQLite keeps decimals as reals
  EXPECT_TRUE(r->IsNull(0, 3));
  // A null reads as empty text, so only IsNull tells it from an empty string.
  EXPECT_EQ(r->Value(0, 3), "");
  EXPECT_EQ(r->Value(0, 4), bytes);
  // The column was selected as name; finding it as NAME shows that the lookup ignores case.
  EXPECT_EQ(r->FindColumn("NAME"), 1);

  // Checks only that the row is there. Whether the empty string comes back as empty or as null is
  // left open.
  EXPECT_FALSE(One("select name from t where id = 2") == "<none>");
  EXPECT_EQ(Run("update t set note = ? where id > ?", {P(TSqlValue::Of("x")), P(TSqlValue::Of("0"))}), 2);
  EXPECT_EQ(Run("delete from t where id = ?", {P(TSqlValue::Of("99"))}), 0);
  int64_t affected = -1;
  // A select without rows still returns a result with its five columns, and the count moves from
  // -1 to 0.
  auto empty = db_->Execute("select * from t where 1 = 2", {}, 5, &affected);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->RowCount(), 0);
  EXPECT_EQ(empty->ColumnCount(), 5);
  EXPECT_EQ(affected, 0);
}

TEST_F(OdbcSqlite, LongValuesArriveWhole) {
  Run("create table big (memo text, data blob)");
  std::string memo, blob;
  // Each round adds 10 bytes, two for the first character, seven letters and a digit, so the memo
  // is 200,000 bytes long. The literal is split because the b would otherwise join the hex escape.
  for (int i = 0; i < 20000; ++i) memo += "\xC3\xA4" "bcdefgh" + std::to_string(i % 10);
  // The pattern repeats every 251 bytes. As 251 is prime, a piece of a power-of-two size that is
  // lost, doubled or swapped shifts the pattern and shows. The zero bytes in it also catch a value
  // cut at a terminator.
  for (int i = 0; i < 150000; ++i) blob += static_cast<char>(i % 251);
  Run("insert into big values (?, ?)", {P(TSqlValue::Of(memo), ftMemo), P(TSqlValue::Bytes(blob))});
  auto r = db_->Execute("select memo, data from big", {});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Value(0, 0).size(), memo.size());
  // Compared inside EXPECT_TRUE so that a failure does not print the whole value; the size check
  // before it gives the useful numbers.
  EXPECT_TRUE(r->Value(0, 0) == memo);
  EXPECT_EQ(r->Value(0, 1).size(), blob.size());
  EXPECT_TRUE(r->Value(0, 1) == blob);
}

// The SQLite driver reports decimal and char(n) columns as varchar or
// double, so those rows of the type table are not reachable through it.
TEST_F(OdbcSqlite, ColumnTypesMapToFieldTypes) {
  Run("create table ty (i integer, s smallint, ti tinyint, b bigint, r real, f float, db double, "
      "v varchar(20), tx text, bl blob, vb varbinary(10), dt date, tm time, ts timestamp, bt bit)");
  Run("insert into ty values (1, 2, 3, 4, 1.5, 2.5, 3.5, 'cd', 'ef', x'00', x'01', "
      "'2024-03-01', '10:20:30', '2024-03-01 10:20:30', 1)");
  auto r = db_->Execute("select * from ty", {});
  ASSERT_TRUE(r);
  // In the order of the columns in the create statement, so a column added there needs its entry
  // at the same place here. Several declared types share one field type: tinyint joins smallint,
  // and real, float and double are all ftFloat.
  const TFieldType expected[] = {ftInteger, ftSmallint, ftSmallint, ftLargeint, ftFloat,
                                 ftFloat,   ftFloat,    ftString,   ftMemo,     ftBlob,
                                 ftBlob,    ftDate,     ftTime,     ftDateTime, ftBoolean};
  // Must be an ASSERT: with more columns than entries the loop below would read past the end of
  // expected.
  ASSERT_EQ(r->ColumnCount(), static_cast<int>(std::size(expected)));
  for (int c = 0; c < r->ColumnCount(); ++c)
    EXPECT_EQ(r->Column(c).DataType, expected[c]) << r->Column(c).Name << " " << r->Column(c).NativeType;
  EXPECT_EQ(r->Column(7).Size, 20);
  EXPECT_EQ(r->Value(0, 4), "1.5");
  EXPECT_EQ(r->Value(0, 11), "2024-03-01");
  EXPECT_EQ(r->Value(0, 12), "10:20:30");
  EXPECT_EQ(r->Value(0, 13), "2024-03-01 10:20:30");
  EXPECT_EQ(r->Value(0, 14), "t");
}

TEST_F(OdbcSqlite, TypedParametersBind) {
  Run("create table tp (d date, ts timestamp, ok bit, n integer, x double)");
  Run("insert into tp values (?, ?, ?, ?, ?)",
      {P(TSqlValue::Of("2024-02-29"), ftDate), P(TSqlValue::Of("2024-02-29 23:59:58.5"), ftDateTime),
       P(TSqlValue::Of("t"), ftBoolean), P(TSqlValue::Of("-7"), ftInteger), P(TSqlValue::Of("0.25"), ftFloat)});
  auto r = db_->Execute("select d, ts, ok, n, x from tp", {});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Value(0, 0), "2024-02-29");
  // The first 19 characters reach to the seconds. The .5 that was bound is left out of the
  // comparison, so the form in which the fraction returns is not fixed here.
  EXPECT_EQ(r->Value(0, 1).substr(0, 19), "2024-02-29 23:59:58");
  EXPECT_EQ(r->Value(0, 2), "t");
  EXPECT_EQ(r->Value(0, 3), "-7");
  EXPECT_EQ(r->Value(0, 4), "0.25");
}

TEST_F(OdbcSqlite, FailingStatementKeepsTheDriverMessage) {
  try {
    db_->Execute("select * from no_such_table", {});
    FAIL() << "no error";
  } catch (const ESqlError& e) {
    // The SQLite driver reports every failure as HY000 with SQLite's own code.
    EXPECT_STREQ(e.what(), "[SQLite]no such table: no_such_table (1)");
    EXPECT_EQ(e.SqlState, "HY000");
    EXPECT_EQ(e.NativeCode, 1);
    // The driver's generic state says nothing more; its text tells the
    // missing table apart, in the one place that decides the kind.
    EXPECT_EQ(e.Kind, TSqlErrorKind::InvalidStatement);
    EXPECT_TRUE(e.MissingObject);
  }
  // The connection stays usable after a failed statement.
  EXPECT_EQ(One("select 1 + 1"), "2");
  EXPECT_TRUE(db_->Connected());
}

TEST_F(OdbcSqlite, ServerVersionAndQuoting) {
  EXPECT_EQ(db_->Backend(), "odbc");
  EXPECT_EQ(db_->Placeholder(3), "?");
  EXPECT_FALSE(db_->ServerVersion().empty());
  // The C++ literal holds a backslash and an n, not a line break. The quote is doubled and the
  // backslash stays as it is, since standard SQL gives it no meaning in a literal.
  EXPECT_EQ(db_->QuoteLiteral("O'Brien \\n"), "'O''Brien \\n'");
  EXPECT_EQ(One("select " + db_->QuoteLiteral("it's")), "it's");
}

TEST_F(OdbcSqlite, ClosedConnectionRaisesConnectionLost) {
  db_->Close();
  EXPECT_FALSE(db_->Connected());
  try {
    db_->Execute("select 1", {});
    FAIL() << "no error";
  } catch (const ESqlError& e) {
    EXPECT_EQ(e.Kind, TSqlErrorKind::ConnectionLost);
  }
  // Close must leave the object reusable: the same one is opened again with the same parameters
  // and has to run statements.
  db_->Open(params_);
  EXPECT_EQ(One("select 1"), "1");
}

TEST(OdbcConnect, FailureNeverShowsThePassword) {
  TSqlConnectParams p;
  p.Attributes = {{"DRIVER", "NoSuchDriverHere"}};
  p.User = "qn";
  // The semicolon and braces make this password take the quoted form, {Top;Secret{1}}}. The check
  // below looks for Secret alone, because that part reads the same in both forms, while a search
  // for the whole password could miss a differently quoted one.
  p.Password = "Top;Secret{1}";
  auto db = CreateOdbcConnection();
  try {
    db->Open(p);
    FAIL() << "connected";
  } catch (const ESqlError& e) {
    const std::string msg = e.what();
    EXPECT_FALSE(msg.empty());
    EXPECT_EQ(msg.find("Secret"), std::string::npos) << msg;
    // The failed connect must still bring its diagnostics along: an error without a state could
    // not be sorted into a kind.
    EXPECT_FALSE(e.SqlState.empty());
  }
  EXPECT_FALSE(db->Connected());
}

}  // namespace
