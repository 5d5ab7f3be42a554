// The PostgreSQL backend keeps the statements it runs with values prepared
// on the session, by their text; checked on the real server through the
// session's own list of prepared statements (pg_prepared_statements).

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sql/Sql.h"
#include "tests/sql/pg_schema_fixture.h"
#include "tests/support/TestSupport.h"

namespace {

class PostgresPrepared : public qntest::PgSchemaTest {
 protected:
  std::string Stem() const override { return "qn_pgprep"; }
  std::string FirstTable() const override { return "CREATE TABLE t (a int primary key)"; }

  // The first value of the first row of a statement run with one value.
  std::string With(const std::string& sql, const std::string& value) {
    auto r = db_->Execute(sql, qntest::Args({TSqlValue::Of(value)}));
    return r && r->RowCount() > 0 ? std::string(r->Value(0, 0)) : "<no row>";
  }
  // The session's prepared statements: "text|prepare time", in the order
  // they were prepared.
  std::vector<std::string> Kept() {
    std::vector<std::string> out;
    auto r = db_->Execute(
        "SELECT statement, prepare_time FROM pg_prepared_statements ORDER BY prepare_time, name",
        {});
    for (int i = 0; r && i < r->RowCount(); ++i)
      out.push_back(std::string(r->Value(i, 0)) + "|" + std::string(r->Value(i, 1)));
    return out;
  }
  std::vector<std::string> KeptTexts() {
    std::vector<std::string> out;
    for (const auto& k : Kept()) out.push_back(k.substr(0, k.rfind('|')));
    return out;
  }
  ESqlError Failure(const std::string& sql, const std::string& value) {
    try {
      db_->Execute(sql, qntest::Args({TSqlValue::Of(value)}));
    } catch (const ESqlError& e) {
      return e;
    }
    ADD_FAILURE() << "no failure from: " << sql;
    return ESqlError("");
  }

};

const char* const kPlus = "SELECT $1::int + 1";

// A statement with values is prepared on its first run and runs by its name
// from then on; one without values is sent as it stands.
TEST_F(PostgresPrepared, SameTextRunsPreparedTheSecondTime) {
  EXPECT_EQ(With(kPlus, "1"), "2");
  const std::vector<std::string> first = Kept();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(KeptTexts(), std::vector<std::string>{kPlus});
  EXPECT_EQ(With(kPlus, "41"), "42");
  EXPECT_EQ(Kept(), first) << "prepared once, not again";
  db_->Execute("SELECT 1", {});
  EXPECT_EQ(Kept(), first);

  // Inside a transaction the same statement runs by its name under the
  // statement's savepoint; a new one is prepared there and stays after a
  // rollback, since prepared statements are not part of a transaction.
  db_->StartTransaction();
  EXPECT_EQ(With(kPlus, "2"), "3");
  EXPECT_EQ(With("INSERT INTO t VALUES ($1) RETURNING a", "5"), "5");
  db_->Rollback();
  EXPECT_EQ(Kept().size(), 2u);
  EXPECT_EQ(Kept()[0], first[0]);
  EXPECT_EQ(With("INSERT INTO t VALUES ($1) RETURNING a", "6"), "6");
  EXPECT_EQ(Kept().size(), 2u);
}

// The bound of the MariaDB backend holds: the least recently used statement
// makes room, and is dropped on the server with the next statement.
TEST_F(PostgresPrepared, TheBoundKeepsTheMostRecentlyUsed) {
  const size_t n = kKeptPreparedStatements;
  auto text = [](size_t i) { return "SELECT $1::int + " + std::to_string(i); };
  auto has = [](const std::vector<std::string>& texts, const std::string& t) {
    return std::find(texts.begin(), texts.end(), t) != texts.end();
  };
  for (size_t i = 0; i < n; ++i) EXPECT_EQ(With(text(i), "1"), std::to_string(1 + i));
  const std::vector<std::string> full = Kept();
  EXPECT_EQ(full.size(), n);
  EXPECT_EQ(With(text(0), "1"), "1");  // now the most recent: statement 1 goes first
  EXPECT_EQ(With(text(n), "1"), std::to_string(1 + n));
  EXPECT_EQ(With(text(0), "2"), "2");
  const std::vector<std::string> after = Kept();
  EXPECT_EQ(after.size(), n);
  EXPECT_EQ(after[0], full[0]) << "statement 0 was never prepared again";
  const std::vector<std::string> texts = KeptTexts();
  EXPECT_TRUE(has(texts, text(n)));
  EXPECT_FALSE(has(texts, text(1)));
  // The one that went is prepared again when it comes back, within the bound.
  EXPECT_EQ(With(text(1), "1"), "2");
  EXPECT_EQ(With(text(1), "1"), "2");
  EXPECT_EQ(Kept().size(), n);
  EXPECT_TRUE(has(KeptTexts(), text(1)));
}

// A new session has none of the old one's statements: after a reconnect and
// after the server killed the session, the statement is prepared again and
// runs.
TEST_F(PostgresPrepared, AReconnectOrALostSessionDropsThem) {
  EXPECT_EQ(With(kPlus, "1"), "2");
  db_->Close();
  db_ = Connect(schema_);
  EXPECT_EQ(Kept(), std::vector<std::string>{});
  EXPECT_EQ(With(kPlus, "2"), "3");
  EXPECT_EQ(KeptTexts(), std::vector<std::string>{kPlus});

  const auto pid = qntest::Args({TSqlValue::Of(std::string(db_->Execute("SELECT pg_backend_pid()", {})->Value(0, 0)))});
  admin_->Execute("SELECT pg_terminate_backend($1::int)", pid);
  for (int i = 0; i < 200 && db_->Connected(); ++i) {
    auto r = admin_->Execute("SELECT count(*) FROM pg_stat_activity WHERE pid = $1::int", pid);
    if (std::string(r->Value(0, 0)) == "0") break;
    usleep(25000);
  }
  EXPECT_EQ(Failure(kPlus, "3").Kind, TSqlErrorKind::ConnectionLost);
  // What the database layer's reconnect does: the same object opened again.
  TSqlConnectParams p;
  p.Host = server_.host + ":" + server_.port;
  p.User = server_.user;
  p.Password = server_.password;
  p.Database = server_.database;
  p.SearchPath = {schema_};
  db_->Open(p);
  EXPECT_EQ(With(kPlus, "3"), "4");
  EXPECT_EQ(KeptTexts(), std::vector<std::string>{kPlus});
}

// A kept statement the server no longer has as we know it is prepared anew
// and runs: dropped by a statement of the caller's own, or its result's
// columns changed by a change of the table; in a transaction as well.
TEST_F(PostgresPrepared, DroppedOrChangedStatementsArePreparedAgain) {
  const std::string select = "SELECT * FROM t WHERE a = $1";
  db_->Execute("INSERT INTO t VALUES (1)", {});
  EXPECT_EQ(With(select, "1"), "1");
  db_->Execute("DEALLOCATE ALL", {});
  EXPECT_EQ(With(select, "1"), "1");
  EXPECT_EQ(KeptTexts(), std::vector<std::string>{select});

  db_->Execute("ALTER TABLE t ADD COLUMN b int DEFAULT 7", {});
  auto r = db_->Execute(select, qntest::Args({TSqlValue::Of("1")}));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->ColumnCount(), 2);
  EXPECT_EQ(std::string(r->Value(0, 1)), "7");

  db_->StartTransaction();
  EXPECT_EQ(With(select, "1"), "1");
  db_->Execute("ALTER TABLE t ADD COLUMN c int DEFAULT 8", {});
  r = db_->Execute(select, qntest::Args({TSqlValue::Of("1")}));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->ColumnCount(), 3);
  EXPECT_TRUE(db_->InTransaction());
  db_->Commit();
  EXPECT_EQ(With("SELECT c FROM t WHERE a = $1", "1"), "8");
}

// Inside a transaction each statement keeps its savepoint: a kept statement
// that fails, and one whose prepare fails, are undone alone, and the
// transaction goes on and commits the rest.
TEST_F(PostgresPrepared, FailuresInsideATransactionAreUndoneAlone) {
  const std::string insert = "INSERT INTO t VALUES ($1)";
  db_->StartTransaction();
  db_->Execute(insert, qntest::Args({TSqlValue::Of("1")}));
  EXPECT_EQ(Failure(insert, "1").Kind, TSqlErrorKind::Constraint);
  EXPECT_EQ(Failure(insert, "x").SqlState, "22P02");
  const ESqlError bad = Failure("INSERT INTO missing VALUES ($1)", "1");
  EXPECT_EQ(bad.Kind, TSqlErrorKind::InvalidStatement);
  EXPECT_TRUE(bad.MissingObject);
  EXPECT_TRUE(db_->InTransaction());
  db_->Execute(insert, qntest::Args({TSqlValue::Of("2")}));
  db_->Commit();
  auto r = db_->Execute("SELECT string_agg(a::text, ',' ORDER BY a) FROM t", {});
  EXPECT_EQ(std::string(r->Value(0, 0)), "1,2");
  EXPECT_EQ(KeptTexts(), std::vector<std::string>{insert});
}

}  // namespace
