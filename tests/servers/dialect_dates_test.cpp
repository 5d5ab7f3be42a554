// The date texts the context writes for PostgreSQL and MySQL/MariaDB, put
// into each kind's date template and run on the real servers: the database
// must read back the date and the time of day that were written.

#include <libpq-fe.h>
#include <mysql.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/uGeneralFunctions.h"
#include "db/uDialect.h"
#include "tests/support/TestSupport.h"

namespace {

// The date templates (DbDateString) the connection sets per kind; the
// placeholder ":value" receives ConvertToDBDateTime of the kind.
const std::string kPgTemplate = DialectOf("postgre")->DbDateString;
const std::string kMyTemplate = DialectOf("mysql")->DbDateString;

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

struct PgDeleter {
  void operator()(PGconn* c) const { PQfinish(c); }
};
using PgConn = std::unique_ptr<PGconn, PgDeleter>;

PgConn ConnectPg() {
  auto s = qntest::ServerFromEnv("pg");
  if (!s.present) return nullptr;
  const std::string conninfo = "host=" + s.host + " port=" + s.port + " user=" + s.user +
                               " password=" + s.password + " dbname=" + s.database;
  return PgConn(PQconnectdb(conninfo.c_str()));
}

// One statement; the first row's first value, or the error text after "ERROR: ".
std::string PgValue(PGconn* conn, const std::string& sql) {
  PGresult* res = PQexec(conn, sql.c_str());
  std::string out;
  const auto st = PQresultStatus(res);
  if (st == PGRES_TUPLES_OK && PQntuples(res) > 0)
    out = PQgetvalue(res, 0, 0);
  else if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
    out = std::string("ERROR: ") + PQerrorMessage(conn);
  PQclear(res);
  return out;
}

struct MyDeleter {
  void operator()(MYSQL* c) const { mysql_close(c); }
};
using MyConn = std::unique_ptr<MYSQL, MyDeleter>;

MyConn ConnectMy(std::string& error) {
  auto s = qntest::ServerFromEnv("my");
  if (!s.present) return nullptr;
  MyConn conn(mysql_init(nullptr));
  if (!mysql_real_connect(conn.get(), s.host.c_str(), s.user.c_str(), s.password.c_str(),
                          s.database.c_str(), static_cast<unsigned>(std::stoi(s.port)), nullptr,
                          0)) {
    error = mysql_error(conn.get());
    return nullptr;
  }
  return conn;
}

std::string MyValue(MYSQL* conn, const std::string& sql) {
  if (mysql_query(conn, sql.c_str()) != 0) return std::string("ERROR: ") + mysql_error(conn);
  MYSQL_RES* res = mysql_store_result(conn);
  if (res == nullptr) return "";
  MYSQL_ROW row = mysql_fetch_row(res);
  std::string out = row && row[0] ? row[0] : "";
  mysql_free_result(res);
  return out;
}

class DialectDates : public qntest::TempStartFolder {
 protected:
  TGeneralFunctions gf;
};

TEST_F(DialectDates, PostgreSQLReadsBackTheTemplateDate) {
  PgConn conn = ConnectPg();
  ASSERT_TRUE(conn) << "QN_PG_HOST is not set: run the tests through scripts/test";
  ASSERT_EQ(PQstatus(conn.get()), CONNECTION_OK) << PQerrorMessage(conn.get());
  ASSERT_EQ(PgValue(conn.get(), "create temp table qn_dialect_dates (d timestamp)"), "");
  for (TDateTime dt : SampleDates()) {
    const std::string literal =
        gf.FindAndReplace(kPgTemplate, ":value", gf.ConvertToDBDateTime("postgre", dt));
    ASSERT_EQ(PgValue(conn.get(), "delete from qn_dialect_dates"), "");
    ASSERT_EQ(PgValue(conn.get(), "insert into qn_dialect_dates values (" + literal + ")"), "")
        << literal;
    EXPECT_EQ(PgValue(conn.get(), "select to_char(d, 'YYYY-MM-DD HH24:MI:SS') from qn_dialect_dates"),
              Expected(dt))
        << literal;
  }
}

TEST_F(DialectDates, PostgreSQLReadsTheQuotedDateTimeDayFirst) {
  PgConn conn = ConnectPg();
  ASSERT_TRUE(conn) << "QN_PG_HOST is not set: run the tests through scripts/test";
  ASSERT_EQ(PQstatus(conn.get()), CONNECTION_OK) << PQerrorMessage(conn.get());
  // The plain quoted form is day first: the server reads it so only with a
  // day-first date style on the session.
  ASSERT_EQ(PgValue(conn.get(), "set datestyle to 'ISO, DMY'"), "");
  for (TDateTime dt : SampleDates()) {
    const std::string expr = gf.ConvertDateTime("postgre", dt);
    EXPECT_EQ(PgValue(conn.get(), "select to_char(" + expr +
                                      "::timestamp, 'YYYY-MM-DD HH24:MI:SS')"),
              Expected(dt))
        << expr;
  }
}

TEST_F(DialectDates, MariaDBReadsBackTheTemplateDateAndTheQuotedDateTime) {
  std::string error;
  MyConn conn = ConnectMy(error);
  ASSERT_TRUE(conn) << (error.empty() ? "QN_MY_HOST is not set: run the tests through scripts/test"
                                      : error);
  ASSERT_EQ(MyValue(conn.get(), "create temporary table qn_dialect_dates (d datetime)"), "");
  for (TDateTime dt : SampleDates()) {
    const std::string literal =
        gf.FindAndReplace(kMyTemplate, ":value", gf.ConvertToDBDateTime("mysql", dt));
    const std::string expr = gf.ConvertDateTime("mysql", dt);
    for (const std::string& value : {literal, expr}) {
      ASSERT_EQ(MyValue(conn.get(), "delete from qn_dialect_dates"), "");
      ASSERT_EQ(MyValue(conn.get(), "insert into qn_dialect_dates values (" + value + ")"), "")
          << value;
      EXPECT_EQ(MyValue(conn.get(),
                        "select date_format(d, '%Y-%m-%d %H:%i:%s') from qn_dialect_dates"),
                Expected(dt))
          << value;
    }
  }
}

}  // namespace
