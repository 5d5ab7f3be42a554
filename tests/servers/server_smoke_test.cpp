// Proves that both test servers started by scripts/services are up and take
// statements, before any test of the driver layer depends on them.

#include <libpq-fe.h>
#include <mysql.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace {

TEST(ServerSmoke, PostgreSQLAnswersAStatement) {
  auto s = qntest::ServerFromEnv("pg");
  ASSERT_TRUE(s.present) << "QN_PG_HOST is not set: run the tests through scripts/test";
  std::string conninfo = "host=" + s.host + " port=" + s.port + " user=" + s.user +
                         " password=" + s.password + " dbname=" + s.database;
  PGconn* conn = PQconnectdb(conninfo.c_str());
  ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
  PGresult* res = PQexec(conn, "select 40 + 2, current_setting('server_version_num')::int / 10000");
  ASSERT_EQ(PQresultStatus(res), PGRES_TUPLES_OK) << PQerrorMessage(conn);
  EXPECT_STREQ(PQgetvalue(res, 0, 0), "42");
  EXPECT_STREQ(PQgetvalue(res, 0, 1), "15");
  PQclear(res);
  PQfinish(conn);
}

TEST(ServerSmoke, MariaDBAnswersAStatementAndFoldsTableNames) {
  auto s = qntest::ServerFromEnv("my");
  ASSERT_TRUE(s.present) << "QN_MY_HOST is not set: run the tests through scripts/test";
  MYSQL* conn = mysql_init(nullptr);
  ASSERT_NE(conn, nullptr);
  ASSERT_NE(mysql_real_connect(conn, s.host.c_str(), s.user.c_str(), s.password.c_str(),
                               s.database.c_str(), static_cast<unsigned>(std::stoi(s.port)),
                               nullptr, 0),
            nullptr)
      << mysql_error(conn);
  ASSERT_EQ(mysql_query(conn, "select 40 + 2, @@lower_case_table_names"), 0) << mysql_error(conn);
  MYSQL_RES* res = mysql_store_result(conn);
  ASSERT_NE(res, nullptr);
  MYSQL_ROW row = mysql_fetch_row(res);
  ASSERT_NE(row, nullptr);
  EXPECT_STREQ(row[0], "42");
  // The system mixes the case of table names; the server must fold them.
  EXPECT_STREQ(row[1], "1");
  mysql_free_result(res);
  mysql_close(conn);
}

}  // namespace
