// The date texts the context writes for PostgreSQL and MySQL/MariaDB, put
// into each kind's date template and run on the real servers: the database
// must read back the date and the time of day that were written.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/uGeneralFunctions.h"
#include "core/uDialect.h"
#include "platform/sql/Sql.h"
#include "tests/support/TestSupport.h"

namespace {

// The date templates (DbDateString) the connection sets per kind; the
// placeholder ":value" receives ConvertToDBDateTime of the kind.
// Read when a test runs: the dialect table is another unit's static.
std::string Template(const std::string& dbType) { return DialectOf(dbType)->DbDateString; }

std::vector<TDateTime> SampleDates() {
  return {
      EncodeDate(2024, 12, 25) + EncodeTime(10, 30, 5, 0),
      EncodeDate(2024, 12, 25),  // midnight: the mysql text has no time part
      EncodeDate(2024, 2, 29) + EncodeTime(23, 59, 59, 0),
      EncodeDate(1999, 1, 2) + EncodeTime(0, 0, 1, 0),
      EncodeDate(2024, 7, 4) + EncodeTime(13, 7, 48, 0),  // minutes differ from the month
  };
}

std::string Expected(TDateTime dt) { return FormatDateTime("yyyy'-'mm'-'dd hh':'nn':'ss", dt); }

// A session on the kind's test server through the driver layer; null when
// the server is not configured.
std::unique_ptr<TSqlConnection> Connect(const std::string& dbType) {
  if (!qntest::ServerForKind(dbType).present) return nullptr;
  auto c = dbType == "postgre" ? CreatePostgresConnection() : CreateMariaDBConnection();
  c->Open(qntest::ServerParams(dbType));
  return c;
}

// One statement; the first row's first value, or "ERROR: " and the driver's message.
std::string Value(TSqlConnection& c, const std::string& sql) {
  try {
    auto r = c.Execute(sql, {});
    return r && r->RowCount() > 0 ? std::string(r->Value(0, 0)) : "";
  } catch (const ESqlError& e) {
    return std::string("ERROR: ") + e.what();
  }
}

class DialectDates : public qntest::TempStartFolder {
 protected:
  TGeneralFunctions gf;
};

TEST_F(DialectDates, PostgreSQLReadsBackTheTemplateDate) {
  auto conn = Connect("postgre");
  ASSERT_TRUE(conn) << "QN_PG_HOST is not set: run the tests through scripts/test";
  ASSERT_EQ(Value(*conn, "create temp table qn_dialect_dates (d timestamp)"), "");
  for (TDateTime dt : SampleDates()) {
    const std::string literal =
        gf.FindAndReplace(Template("postgre"), ":value", gf.ConvertToDBDateTime("postgre", dt));
    ASSERT_EQ(Value(*conn, "delete from qn_dialect_dates"), "");
    ASSERT_EQ(Value(*conn, "insert into qn_dialect_dates values (" + literal + ")"), "")
        << literal;
    EXPECT_EQ(Value(*conn, "select to_char(d, 'YYYY-MM-DD HH24:MI:SS') from qn_dialect_dates"),
              Expected(dt))
        << literal;
  }
}

TEST_F(DialectDates, PostgreSQLReadsTheQuotedDateTimeDayFirst) {
  auto conn = Connect("postgre");
  ASSERT_TRUE(conn) << "QN_PG_HOST is not set: run the tests through scripts/test";
  // The plain quoted form is day first: the server reads it so only with a
  // day-first date style on the session.
  ASSERT_EQ(Value(*conn, "set datestyle to 'ISO, DMY'"), "");
  for (TDateTime dt : SampleDates()) {
    const std::string expr = gf.ConvertDateTime("postgre", dt);
    EXPECT_EQ(Value(*conn, "select to_char(" + expr + "::timestamp, 'YYYY-MM-DD HH24:MI:SS')"),
              Expected(dt))
        << expr;
  }
}

TEST_F(DialectDates, MariaDBReadsBackTheTemplateDateAndTheQuotedDateTime) {
  auto conn = Connect("mysql");
  ASSERT_TRUE(conn) << "QN_MY_HOST is not set: run the tests through scripts/test";
  ASSERT_EQ(Value(*conn, "create temporary table qn_dialect_dates (d datetime)"), "");
  for (TDateTime dt : SampleDates()) {
    const std::string literal =
        gf.FindAndReplace(Template("mysql"), ":value", gf.ConvertToDBDateTime("mysql", dt));
    const std::string expr = gf.ConvertDateTime("mysql", dt);
    for (const std::string& value : {literal, expr}) {
      ASSERT_EQ(Value(*conn, "delete from qn_dialect_dates"), "");
      ASSERT_EQ(Value(*conn, "insert into qn_dialect_dates values (" + value + ")"), "")
          << value;
      EXPECT_EQ(Value(*conn,
                      "select date_format(d, '%Y-%m-%d %H:%i:%s') from qn_dialect_dates"),
                Expected(dt))
          << value;
    }
  }
}

}  // namespace
