// Inserts, updates and deletes that run again with other values on one
// MariaDB session: every run binds its own values, a failed run harms none
// after it, and a table changed or made again between runs is written as it
// is now.

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sql/Sql.h"
#include "tests/support/TestSupport.h"

namespace {

// Each test works on one session and one table. Run sends the same statement text again with other
// values, Make replaces the table between runs, and Rows reads the outcome back as one string to
// compare.
class MariaDBRepeated : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = qntest::ServerFromEnv("my");
    // A failed assertion leaves SetUp at once with db_ still null, which is why TearDown checks
    // for that first.
    ASSERT_TRUE(server_.present) << "QN_MY_HOST is not set: run the tests through scripts/test";
    TSqlConnectParams p;
    p.Host = server_.host + ":" + server_.port;
    p.User = server_.user;
    p.Password = server_.password;
    p.Database = server_.database;
    p.ConnectTimeout = 10;
    p.ReadWriteTimeout = 30;
    params_ = p;
    db_ = CreateMariaDBConnection();
    db_->Open(p);
    // The process ID keeps test processes that run side by side apart. Tests within one process
    // share the name, so SetUp drops what an earlier one may have left.
    table_ = "qn_my_kept_" + std::to_string(getpid());
    db_->Execute("DROP TABLE IF EXISTS " + table_, {});
    Make("id integer primary key, name varchar(20)");
  }
  void TearDown() override {
    if (!db_) return;
    // A test that ends with its session closed or lost still has to drop its table, so the session
    // is opened again.
    if (!db_->Connected()) db_->Open(params_);
    db_->Execute("DROP TABLE IF EXISTS " + table_, {});
  }
  // Drops first, so a second call replaces both the columns and the rows.
  void Make(const std::string& columns) {
    db_->Execute("DROP TABLE IF EXISTS " + table_, {});
    db_->Execute("CREATE TABLE " + table_ + " (" + columns + ") ENGINE=InnoDB", {});
  }
  // Binds the values as text by position and leaves conversion to the column types to the server.
  // Returns the affected count; a failure passes through as ESqlError.
  int64_t Run(const std::string& sql, const std::vector<std::string>& values) {
    std::vector<TSqlParam> params(values.size());
    for (size_t i = 0; i < values.size(); ++i) params[i].Value = TSqlValue::Of(values[i]);
    int64_t affected = -1;
    db_->Execute(sql, params, 0, &affected);
    return affected;
  }
  // Joins columns with a comma and rows with a bar and writes a null as "null", as in
  // "1,n1|2,changed". The table needs an id column, since the order rests on it.
  std::string Rows(const std::string& columns) {
    auto r = db_->Execute("SELECT " + columns + " FROM " + table_ + " ORDER BY id", {});
    std::string out;
    for (int i = 0; r && i < r->RowCount(); ++i) {
      out += out.empty() ? "" : "|";
      for (int c = 0; c < r->ColumnCount(); ++c)
        out += (c ? "," : "") + (r->IsNull(i, c) ? std::string("null") : std::string(r->Value(i, c)));
    }
    return out;
  }

  qntest::ServerSettings server_;
  TSqlConnectParams params_;
  std::unique_ptr<TSqlConnection> db_;
  std::string table_;
};

TEST_F(MariaDBRepeated, EveryRunTakesItsOwnValues) {
  const std::string insert = "insert into " + table_ + " (id, name) values (?, ?)";
  const std::string update = "update " + table_ + " set name = ? where id = ?";
  db_->StartTransaction();
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(Run(insert, {std::to_string(i), "n" + std::to_string(i)}), 1);
  EXPECT_EQ(Run(update, {"changed", "2"}), 1);
  // No row has id 9, so the run succeeds with a count of 0, which is not an error.
  EXPECT_EQ(Run(update, {"none", "9"}), 0);
  // A duplicate key fails this run only.
  EXPECT_THROW(Run(insert, {"1", "again"}), ESqlError);
  // The same insert text succeeds right after its duplicate key error, inside the same
  // transaction, and the rows from before the error are there after the commit.
  EXPECT_EQ(Run(insert, {"4", "n4"}), 1);
  EXPECT_EQ(Run("delete from " + table_ + " where id = ?", {"3"}), 1);
  db_->Commit();
  EXPECT_EQ(Rows("id, name"), "1,n1|2,changed|4,n4");
}

TEST_F(MariaDBRepeated, TableChangedBetweenRunsIsWrittenAsItIsNow) {
  const std::string insert = "insert into " + table_ + " (id, name) values (?, ?)";
  Run(insert, {"1", "before"});
  db_->Execute("ALTER TABLE " + table_ + " ADD COLUMN note varchar(10) DEFAULT 'x'", {});
  Run(insert, {"2", "altered"});
  // The insert names its columns, so it stays valid with a third one added; the default fills note
  // in both the old row and the new one.
  EXPECT_EQ(Rows("id, name, note"), "1,before,x|2,altered,x");
  // Made again with the columns in another order and types.
  Make("name varchar(20), id bigint primary key");
  // The values follow the column names in the statement, not the table's new order: "3" still
  // lands in id. Row 3 stands alone because Make emptied the table.
  Run(insert, {"3", "remade"});
  EXPECT_EQ(Rows("id, name"), "3,remade");
  // Gone: the server's own failure, and the session goes on.
  db_->Execute("DROP TABLE " + table_, {});
  try {
    Run(insert, {"4", "gone"});
    FAIL() << "an insert into a dropped table ran";
  } catch (const ESqlError& e) {
    EXPECT_TRUE(e.MissingObject) << e.what();
  }
  Make("id integer primary key, name varchar(20)");
  // The text that has just failed must work again once the table is back.
  Run(insert, {"5", "back"});
  EXPECT_EQ(Rows("id, name"), "5,back");
}

TEST_F(MariaDBRepeated, ReopenedSessionRunsTheSameStatement) {
  const std::string insert = "insert into " + table_ + " (id, name) values (?, ?)";
  Run(insert, {"1", "first"});
  // Prepared statements end with their server session, so the second run cannot lean on anything
  // prepared in the first. Row 1 was written outside a transaction and so outlives the close.
  db_->Close();
  db_->Open(params_);
  Run(insert, {"2", "second"});
  EXPECT_EQ(Rows("id, name"), "1,first|2,second");
}

}  // namespace
