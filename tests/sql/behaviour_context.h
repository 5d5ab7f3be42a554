#pragma once
// One context per backend for the behaviour suite (behaviour_test.cpp): it
// opens sessions on a scratch area of the test's own, writes the few texts
// that differ between servers, and answers the known differences as
// questions, so that each case says what it expects of every backend and
// where one differs.

#include <memory>
#include <string>

#include "platform/sql/Sql.h"

class TFakeConnection;

class TBackendContext {
 public:
  virtual ~TBackendContext() = default;

  // False, with the reason, when the backend cannot run here at all.
  virtual bool Ready(std::string& why) = 0;
  // A new session on this test's scratch area.
  virtual std::unique_ptr<TSqlConnection> Connect() = 0;
  // Opens a closed or lost session again.
  virtual void Reopen(TSqlConnection& c) = 0;
  // Creates a table of this test and gives its name. In columns, {int},
  // {text}, {memo} and {blob} stand for the server's types.
  virtual std::string Table(const std::string& stem, const std::string& columns) = 0;

  // ---- the known differences
  // The fake runs no SQL: statements succeed unless its script says not.
  virtual bool RunsSql() const { return true; }
  // The scripted backend behind a session, for the cases it must script.
  TFakeConnection* Fake(TSqlConnection& c) const;
  // A text value may hold a NUL character (PostgreSQL text cannot).
  virtual bool TextHoldsNul() const { return true; }
  // Oracle would; none of the servers tested here does.
  virtual bool TreatsEmptyStringAsNull() const { return false; }
  // The kinds this server's failures can be told apart into.
  virtual TSqlErrorKind ConstraintKind() const { return TSqlErrorKind::Constraint; }
  virtual TSqlErrorKind SyntaxKind() const { return TSqlErrorKind::InvalidStatement; }
  // A statement that runs for that many seconds; empty when there is none.
  virtual std::string SleepSql(int /*seconds*/) const { return ""; }
  // A row source of one column "n" holding 1 to rows, for a FROM clause.
  virtual std::string Series(int rows) const {
    return "(WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < " + std::to_string(rows) +
           ") SELECT n FROM c) s";
  }
  // A SELECT of the rows 1 to rows of Series whose row after the first
  // "after" fails on the server; empty when the server has no such failure.
  virtual std::string FailsAfterRowsSql(int /*rows*/, int /*after*/) const { return ""; }
  // Two sessions that each hold a row the other wants end in the server
  // choosing a victim (SQLite makes the second writer wait or fail busy).
  virtual bool CanDeadlock() const { return false; }
  // Sets lock waits short enough that a missed deadlock fails the test
  // instead of hanging it.
  virtual void LimitLockWaits(TSqlConnection& /*c*/) {}
  // Ends the victim's session from another one, and returns once the
  // server has dropped it; false when the server cannot.
  virtual bool KillSession(TSqlConnection& /*victim*/) { return false; }
  // Creates a procedure (IN a int, INOUT b int, OUT c text) that sets
  // b := a * b and c := 'ok ' || a, and gives its name; empty when the
  // backend has no procedures.
  virtual std::string CreateProcedure() { return ""; }
  // The statement that makes the session read literals the old way
  // (backslash as an escape, or not), so that QuoteLiteral must follow it;
  // empty when the server has no such switch.
  virtual std::string OtherLiteralRules() const { return ""; }
  // Why a case cannot run here, for GTEST_SKIP.
  virtual std::string WhyNot(const std::string& what) const;
};

// "postgre", "mysql", "odbc" or "fake".
std::unique_ptr<TBackendContext> MakeBackendContext(const std::string& backend);
