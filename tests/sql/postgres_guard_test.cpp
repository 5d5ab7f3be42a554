// Statements inside an open PostgreSQL transaction, each under the driver's
// savepoint, in every form the callers send: they run inside the
// transaction, a failed one is undone alone, and COPY is refused without
// harming the transaction.

#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sql/Sql.h"
#include "tests/sql/pg_schema_fixture.h"
#include "tests/support/TestSupport.h"

namespace {

class PostgresGuard : public qntest::PgSchemaTest {
 protected:
  std::string Stem() const override { return "qn_pgg"; }
  std::string FirstTable() const override { return "CREATE TABLE t (id integer PRIMARY KEY, name varchar(20))"; }
  std::string Names() {
    auto r = db_->Execute("SELECT string_agg(name, ',' ORDER BY id) FROM t", {});
    return r && r->RowCount() == 1 && !r->IsNull(0, 0) ? std::string(r->Value(0, 0)) : "";
  }
};

TEST_F(PostgresGuard, EveryFormRunsInsideTheTransaction) {
  struct Case {
    const char* sql;
    std::vector<std::string> args;
    int64_t affected;
  };
  const Case cases[] = {
      {"insert into t values ($1, $2)", {"1", "a"}, 1},
      {"-- a line comment\n  INSERT INTO t VALUES ($1, $2)", {"2", "b"}, 1},
      {"/* a block comment */ INSERT INTO t VALUES ($1, $2)", {"3", "c"}, 1},
      {"WITH n AS (SELECT $1::int AS id) INSERT INTO t SELECT id, $2 FROM n", {"4", "d"}, 1},
      {"Update t SET name = name || $1 WHERE id <= 2", {"!"}, 2},
      {"DELETE FROM t WHERE id = $1", {"3"}, 1},
      {"SET LOCAL lock_timeout = 1000", {}, 0},
      {"SELECT nope FROM t", {}, -1},  // fails and is undone alone
  };
  db_->StartTransaction();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    std::vector<TSqlParam> params(c.args.size());
    for (size_t i = 0; i < c.args.size(); ++i) params[i].Value = TSqlValue::Of(c.args[i]);
    int64_t affected = -7;
    if (c.affected < 0) {
      EXPECT_THROW(db_->Execute(c.sql, params, 0, &affected), ESqlError);
    } else {
      db_->Execute(c.sql, params, 0, &affected);
      EXPECT_EQ(affected, c.affected);
    }
    EXPECT_TRUE(db_->InTransaction());
    EXPECT_FALSE(db_->TransactionAborted());
  }
  EXPECT_EQ(Names(), "a!,b!,d");
  db_->Rollback();
  EXPECT_EQ(Names(), "");
}

TEST_F(PostgresGuard, FailedStatementIsUndoneAloneAndTheRestCommits) {
  db_->StartTransaction();
  db_->Execute("INSERT INTO t VALUES (1, 'kept')", {});
  try {
    db_->Execute("INSERT INTO t VALUES (1, 'twice')", {});
    FAIL() << "a duplicate key was taken";
  } catch (const ESqlError& e) {
    EXPECT_EQ(e.Kind, TSqlErrorKind::Constraint);
    EXPECT_EQ(e.SqlState, "23505");
  }
  // A failure raised inside a select's function is undone the same way.
  EXPECT_THROW(db_->Execute("SELECT 1 / (id - 1) FROM t", {}), ESqlError);
  db_->Execute("INSERT INTO t VALUES (2, 'after')", {});
  // COPY takes its own path and leaves the transaction usable.
  for (const char* copy : {"COPY t FROM STDIN", "COPY t TO STDOUT"}) EXPECT_THROW(db_->Execute(copy, {}), ESqlError);
  db_->Execute("INSERT INTO t VALUES (3, 'last')", {});
  db_->Commit();
  EXPECT_EQ(Names(), "kept,after,last");
}

// The caller's own COMMIT ends the transaction: the statements after it run
// on their own and stay.
TEST_F(PostgresGuard, CallersOwnCommitEndsTheTransaction) {
  db_->StartTransaction();
  db_->Execute("INSERT INTO t VALUES (1, 'a')", {});
  db_->Execute("COMMIT", {});
  db_->Execute("INSERT INTO t VALUES (2, 'b')", {});
  db_->Rollback();
  EXPECT_EQ(Names(), "a,b");
}

}  // namespace
