// Proves that both test servers started by scripts/services are up and take
// statements, and that the MariaDB server folds the case of table names as
// the system needs, before the tests of the layers above depend on them.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/sql/Sql.h"
#include "tests/support/TestSupport.h"

namespace {

// The first row of a statement on the kind's test server, each value in turn.
std::string FirstRow(const std::string& dbType, const std::string& sql, int columns) {
  auto c = dbType == "postgre" ? CreatePostgresConnection() : CreateMariaDBConnection();
  c->Open(qntest::ServerParams(dbType));
  auto r = c->Execute(sql, {});
  if (!r || r->RowCount() == 0) return "<no row>";
  std::string out;
  for (int col = 0; col < columns; ++col) out += (col ? "," : "") + std::string(r->Value(0, col));
  return out;
}

TEST(ServerSmoke, PostgreSQLAnswersAStatement) {
  ASSERT_TRUE(qntest::ServerFromEnv("pg").present) << "QN_PG_HOST is not set: run the tests through scripts/test";
  EXPECT_EQ(FirstRow("postgre", "select 40 + 2, current_setting('server_version_num')::int / 10000", 2),
            "42,15");
}

TEST(ServerSmoke, MariaDBAnswersAStatementAndFoldsTableNames) {
  ASSERT_TRUE(qntest::ServerFromEnv("my").present) << "QN_MY_HOST is not set: run the tests through scripts/test";
  // The system mixes the case of table names; the server must fold them.
  EXPECT_EQ(FirstRow("mysql", "select 40 + 2, @@lower_case_table_names", 2), "42,1");
}

}  // namespace
