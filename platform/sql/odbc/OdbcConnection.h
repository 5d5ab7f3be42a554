#pragma once
// The ODBC backend's connection (kinds "ms sql", "access", "oracle" over
// unixODBC). Internal to platform/sql/odbc: callers use
// CreateOdbcConnection() of Sql.h.

#include <sql.h>
#include <sqlext.h>

#include "platform/sql/Sql.h"
#include "platform/sql/TransactionState.h"

// The error of the last call on that handle: the text of every diagnostic
// record joined by "\n", SQLSTATE and native code of the first record that
// is not a warning. A non-empty secret is replaced by "****" wherever it
// shows in the text (drivers may echo the connection string).
ESqlError OdbcError(SQLSMALLINT handleType, SQLHANDLE handle, const std::string& fallback,
                    const std::string& secret = "");

class TOdbcConnection : public TSqlConnection {
 public:
  TOdbcConnection() = default;
  TOdbcConnection(const TOdbcConnection&) = delete;
  TOdbcConnection& operator=(const TOdbcConnection&) = delete;
  ~TOdbcConnection() override;

  std::string Backend() const override { return "odbc"; }
  void Open(const TSqlConnectParams& params) override;
  void Close() override;
  bool Connected() const override { return dbc_ != SQL_NULL_HDBC && !lost_; }
  std::string Placeholder(int) const override { return "?"; }
  std::unique_ptr<TSqlResult> Execute(const std::string& sql, const std::vector<TSqlParam>& params,
                                      int timeoutSec = 0, int64_t* rowsAffected = nullptr) override;
  void StartTransaction() override;
  void Commit() override;
  void Rollback() override;
  bool InTransaction() const override { return tx_.Open(); }
  bool TransactionAborted() const override { return tx_.Aborted(); }
  std::string QuoteLiteral(const std::string& s) const override;
  // None of the kinds reached through ODBC escapes with a backslash.
  bool LiteralBackslashEscapes() const override { return false; }
  void CallProcedure(const std::string& name, std::vector<TSqlParam>& params) override;
  std::string ServerVersion() const override;

 private:
  friend class TOdbcStatement;
  void CheckOpen() const;
  void EndTransaction(SQLSMALLINT completion);
  // Back to auto-commit after a transaction.
  bool AutoCommitOn();
  // Raises the error of the last call on the handle; a lost connection is
  // remembered so that Connected() answers false, and a failure that ended
  // the open transaction on the server enters the aborted state.
  [[noreturn]] void Fail(SQLSMALLINT handleType, SQLHANDLE handle, const std::string& fallback);

  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  bool lost_ = false;
  TSqlTransactionState tx_;
};
