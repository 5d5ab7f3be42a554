/*
 * Gives backend-neutral tests their sessions, tables and SQL on PostgreSQL, MariaDB, SQLite
 * through ODBC, or a fake that runs no SQL. MakeBackendContext picks the context by name, and
 * Ready must return true before anything else is asked of it. For the real databases Ready opens
 * an administrative session that creates the tables, while Connect hands the test separate
 * sessions that it owns. Whatever was created goes away in the context's destructor, so the
 * context has to outlive the test's use of its tables.
 */
#include "tests/sql/behaviour_context.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "platform/sql/fake/FakeConnection.h"
#include "tests/support/TestSupport.h"

namespace {

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty: it would be found at every position and
// the loop would not end.
std::string Replaced(std::string text, const std::string& what, const std::string& with) {
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

struct TTypes {
  // The contexts fill these by position, so the order here must match their brace lists: int,
  // text, memo, blob.
  const char *Int, *Text, *Memo, *Blob;
};

// With MariaDB's types, "id {int}, t {memo}" becomes "id int, t longtext". Text outside the four
// placeholders passes through unchanged.
std::string Columns(const std::string& spec, const TTypes& t) {
  return Replaced(Replaced(Replaced(Replaced(spec, "{int}", t.Int), "{text}", t.Text), "{memo}", t.Memo),
                  "{blob}", t.Blob);
}

std::string UniqueStem() { return qntest::UniqueName("x").substr(2); }

// No result, no row and an empty first value all come back as "". An ESqlError is passed on to the
// caller.
std::string Scalar(TSqlConnection& c, const std::string& sql, const std::vector<TSqlParam>& params = {}) {
  auto r = c.Execute(sql, params);
  return r && r->RowCount() > 0 ? std::string(r->Value(0, 0)) : "";
}

TSqlParam Text(std::string v) {
  TSqlParam p;
  p.Value = TSqlValue::Of(std::move(v));
  return p;
}

// Waits until the server no longer lists the session.
void AwaitGone(TSqlConnection& killer, const std::string& sql, const std::string& id) {
  // At most 200 polls with 25 ms between them, about five seconds plus the queries' own time.
  // After that it returns without an error even if the session is still listed. The statement must
  // take the id as its one parameter and return a count.
  for (int i = 0; i < 200 && Scalar(killer, sql, {Text(id)}) != "0"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
}

// ---------------------------------------------------------------- PostgreSQL
// Every test works in a schema of its own, the session's search path.
class TPostgresContext : public TBackendContext {
 public:
  ~TPostgresContext() override {
    // Null when Ready refused, and then there is nothing to drop. CASCADE takes the tables and the
    // procedure along with the schema, so they are not tracked singly. The error is swallowed
    // because an exception leaving a destructor ends the program.
    if (admin_) {
      try {
        admin_->Execute("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE", {});
      } catch (const ESqlError&) {
      }
    }
  }
  bool Ready(std::string& why) override {
    if (!qntest::ServerFromEnv("pg").present) {
      why = "QN_PG_HOST is not set: run the tests through scripts/test";
      return false;
    }
    schema_ = "qn_sb_" + UniqueStem();
    admin_ = CreatePostgresConnection();
    // This session opens before the schema exists and without it in the search path, so what it
    // creates must be qualified with schema_.
    admin_->Open(Params(""));
    admin_->Execute("CREATE SCHEMA " + schema_, {});
    return true;
  }
  std::unique_ptr<TSqlConnection> Connect() override {
    auto c = CreatePostgresConnection();
    c->Open(Params(schema_));
    return c;
  }
  void Reopen(TSqlConnection& c) override { c.Open(Params(schema_)); }
  // Created under the qualified name but returned bare, since the sessions from Connect find it
  // through their search path. The stem gets no suffix, so it can be used once per context.
  std::string Table(const std::string& stem, const std::string& columns) override {
    admin_->Execute("CREATE TABLE " + schema_ + "." + stem + " (" +
                        Columns(columns, {"int", "varchar(100)", "text", "bytea"}) + ")",
                    {});
    return stem;
  }
  bool TextHoldsNul() const override { return false; }
  std::string SleepSql(int seconds) const override {
    return "SELECT pg_sleep(" + std::to_string(seconds) + ")";
  }
  bool CanDeadlock() const override { return true; }
  void LimitLockWaits(TSqlConnection& c) override { c.Execute("SET lock_timeout = '20s'", {}); }
  // The victim must still be alive to tell its own pid. pg_terminate_backend only sends a signal,
  // hence the wait until the session has left pg_stat_activity.
  bool KillSession(TSqlConnection& victim) override {
    const std::string pid = Scalar(victim, "SELECT pg_backend_pid()");
    admin_->Execute("SELECT pg_terminate_backend($1::int)", {Text(pid)});
    AwaitGone(*admin_, "SELECT count(*) FROM pg_stat_activity WHERE pid = $1::int", pid);
    return true;
  }
  // For a = 6 and b = 7 it gives b = 42 and c = 'ok 6', which covers an IN, an INOUT and an OUT
  // parameter.
  std::string CreateProcedure() override {
    admin_->Execute("CREATE PROCEDURE " + schema_ +
                        ".qn_proc(IN a int, INOUT b int, OUT c text) LANGUAGE plpgsql AS "
                        "$$ BEGIN b := a * b; c := 'ok ' || a; END $$",
                    {});
    return "qn_proc";
  }
  // Turned off, a backslash in a plain quoted literal becomes an escape character instead of an
  // ordinary one.
  std::string OtherLiteralRules() const override { return "SET standard_conforming_strings = off"; }
  std::string Series(int rows) const override { return "generate_series(1, " + std::to_string(rows) + ") AS s(n)"; }
  // With rows = 10 and after = 3 the divisor is n - 4: rows 1 to 3 compute, and row 4 divides by
  // zero. It fails only if after is less than rows.
  std::string FailsAfterRowsSql(int rows, int after) const override {
    return "SELECT n, 1 / (n - " + std::to_string(after + 1) + ") FROM " + Series(rows);
  }

 private:
  TSqlConnectParams Params(const std::string& schema) const {
    TSqlConnectParams p = qntest::ServerParams("postgre");
    p.SearchPath = {schema};
    p.ConnectTimeout = 10;
    return p;
  }
  std::string schema_;
  std::unique_ptr<TSqlConnection> admin_;
};

// ---------------------------------------------------------------- MariaDB
// Tables of their own names in the shared test database, dropped afterwards.
class TMariaDBContext : public TBackendContext {
 public:
  ~TMariaDBContext() override {
    if (!admin_) return;
    // Drops in reverse order of creation, each in its own try, so one failure does not keep the
    // rest from being dropped.
    for (auto drop = cleanup_.rbegin(); drop != cleanup_.rend(); ++drop) {
      try {
        admin_->Execute(*drop, {});
      } catch (const ESqlError&) {
      }
    }
  }
  bool Ready(std::string& why) override {
    if (!qntest::ServerFromEnv("my").present) {
      why = "QN_MY_HOST is not set: run the tests through scripts/test";
      return false;
    }
    admin_ = Connect();
    return true;
  }
  std::unique_ptr<TSqlConnection> Connect() override {
    auto c = CreateMariaDBConnection();
    c->Open(Params());
    return c;
  }
  void Reopen(TSqlConnection& c) override { c.Open(Params()); }
  std::string Table(const std::string& stem, const std::string& columns) override {
    // The database is shared, so the name gets a unique suffix and tests must use the returned
    // name, not the stem. InnoDB is named because rollback and row locks depend on it.
    const std::string name = "qn_sb_" + stem + "_" + UniqueStem();
    admin_->Execute("CREATE TABLE " + name + " (" +
                        Columns(columns, {"int", "varchar(100)", "longtext", "longblob"}) +
                        ") ENGINE=InnoDB",
                    {});
    cleanup_.push_back("DROP TABLE IF EXISTS " + name);
    return name;
  }
  std::string SleepSql(int seconds) const override {
    return "select sleep(" + std::to_string(seconds) + ")";
  }
  bool CanDeadlock() const override { return true; }
  void LimitLockWaits(TSqlConnection& c) override {
    c.Execute("SET SESSION innodb_lock_wait_timeout = 20", {});
  }
  bool KillSession(TSqlConnection& victim) override {
    const std::string id = Scalar(victim, "select connection_id()");
    // The id is a number the server itself gave, so it is joined into the text; the poll below
    // binds it with MariaDB's ? marker.
    admin_->Execute("kill connection " + id, {});
    AwaitGone(*admin_, "select count(*) from information_schema.processlist where id = ?", id);
    return true;
  }
  std::string CreateProcedure() override {
    const std::string name = "qn_sb_proc_" + UniqueStem();
    admin_->Execute("CREATE PROCEDURE " + name +
                        "(IN a INT, INOUT b INT, OUT c VARCHAR(40)) "
                        "BEGIN SET b = a * b; SET c = CONCAT('ok ', a); END",
                    {});
    cleanup_.push_back("DROP PROCEDURE IF EXISTS " + name);
    return name;
  }
  // The seq_1_to_N tables come from MariaDB's Sequence engine. Their column seq is renamed n, so
  // tests can select n here as on PostgreSQL.
  std::string Series(int rows) const override {
    return "(SELECT seq AS n FROM seq_1_to_" + std::to_string(rows) + ") s";
  }
  std::string FailsAfterRowsSql(int rows, int after) const override {
    // A division by zero in a MariaDB select yields NULL, not an error, so a scalar subquery does
    // the failing. With after = 3 it is empty, hence NULL, for rows 1 to 3, and at row 4 it
    // returns two rows, which the server refuses.
    return "SELECT s.n, (SELECT 1 FROM seq_1_to_2 WHERE s.n > " + std::to_string(after) + ") FROM " + Series(rows);
  }
  std::string OtherLiteralRules() const override {
    // Appended to the current mode so that the session's other settings stay in force.
    return "SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')";
  }

 private:
  TSqlConnectParams Params() const {
    TSqlConnectParams p = qntest::ServerParams("mysql");
    p.ConnectTimeout = 10;
    p.ReadWriteTimeout = 30;
    return p;
  }
  std::unique_ptr<TSqlConnection> admin_;
  std::vector<std::string> cleanup_;
};

// ---------------------------------------------------------------- ODBC
// No MS SQL, Access or Oracle server runs here: the SQLite ODBC driver is
// the stand-in peer that runs our handles, binds, fetches and diagnostics.
class TOdbcContext : public TBackendContext {
 public:
  ~TOdbcContext() override {
    // The session is closed before its database file is removed. The error_code overload keeps a
    // failed removal from throwing out of the destructor.
    admin_.reset();
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  bool Ready(std::string& why) override {
    if (!std::filesystem::exists("/etc/odbcinst.ini")) {
      why = "no ODBC drivers registered";
      return false;
    }
    dir_ = std::filesystem::temp_directory_path() / ("qn_sb_odbc_" + UniqueStem());
    std::filesystem::create_directories(dir_);
    // Must be set before Connect, which reads it. All sessions of one context open the same file
    // and so see the same tables.
    params_.Attributes = {{"DRIVER", "SQLite3"}, {"Database", (dir_ / "odbc.db").string()}};
    admin_ = Connect();
    return true;
  }
  std::unique_ptr<TSqlConnection> Connect() override {
    auto c = CreateOdbcConnection();
    c->Open(params_);
    return c;
  }
  void Reopen(TSqlConnection& c) override { c.Open(params_); }
  std::string Table(const std::string& stem, const std::string& columns) override {
    admin_->Execute("create table " + stem + " (" +
                        Columns(columns, {"integer", "varchar(100)", "text", "blob"}) + ")",
                    {});
    return stem;
  }
  // The SQLite driver reports every other failure as HY000 with SQLite's
  // generic code.
  TSqlErrorKind ConstraintKind() const override { return TSqlErrorKind::Other; }
  TSqlErrorKind SyntaxKind() const override { return TSqlErrorKind::Other; }
  bool TextHoldsNul() const override { return false; }
  std::string WhyNot(const std::string& what) const override {
    return "SQLite, the ODBC stand-in here, has no " + what;
  }

 private:
  std::filesystem::path dir_;
  TSqlConnectParams params_;
  std::unique_ptr<TSqlConnection> admin_;
};

// ---------------------------------------------------------------- fake
class TFakeContext : public TBackendContext {
 public:
  bool Ready(std::string&) override { return true; }
  std::unique_ptr<TSqlConnection> Connect() override {
    auto c = std::make_unique<TFakeConnection>();
    c->Open({});
    return c;
  }
  void Reopen(TSqlConnection& c) override { c.Open({}); }
  // Nothing is created and the column spec is ignored; the stem only serves as a name in statement
  // texts.
  std::string Table(const std::string& stem, const std::string&) override { return stem; }
  bool RunsSql() const override { return false; }
  std::string WhyNot(const std::string& what) const override {
    return "the fake runs no SQL, so it has no " + what + " (fake_test.cpp checks its script)";
  }
};

}  // namespace

TFakeConnection* TBackendContext::Fake(TSqlConnection& c) const {
  // Null for a connection of any real driver, so a caller must check it before scripting the fake.
  return dynamic_cast<TFakeConnection*>(&c);
}

std::string TBackendContext::WhyNot(const std::string& what) const {
  return "this backend has no " + what;
}

std::unique_ptr<TBackendContext> MakeBackendContext(const std::string& backend) {
  if (backend == "postgre") return std::make_unique<TPostgresContext>();
  if (backend == "mysql") return std::make_unique<TMariaDBContext>();
  if (backend == "odbc") return std::make_unique<TOdbcContext>();
  // Any other name, a misspelt one included, gets the fake.
  return std::make_unique<TFakeContext>();
}
