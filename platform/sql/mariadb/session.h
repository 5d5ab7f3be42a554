#pragma once
// The MariaDB/MySQL backend (kind "mysql") over MariaDB Connector/C.

#include <mysql.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/sql/Sql.h"
#include "platform/sql/TransactionState.h"

class TRowStream;

namespace qnmariadb {

class TMariaDBConnection final : public TSqlConnection {
 public:
  TMariaDBConnection() = default;
  TMariaDBConnection(const TMariaDBConnection&) = delete;
  TMariaDBConnection& operator=(const TMariaDBConnection&) = delete;
  ~TMariaDBConnection() override;

  std::string Backend() const override { return "mysql"; }
  void Open(const TSqlConnectParams& params) override;
  void Close() override;
  bool Connected() const override;

  std::string Placeholder(int) const override { return "?"; }
  std::unique_ptr<TSqlResult> Execute(const std::string& sql, const std::vector<TSqlParam>& params,
                                      int timeoutSec = 0,
                                      int64_t* rowsAffected = nullptr) override;
  // A SELECT without values, outside a transaction, comes back while its
  // rows still arrive; anything else runs as Execute.
  std::unique_ptr<TSqlResult> ExecuteStreamed(const std::string& sql, const std::vector<TSqlParam>& params,
                                              int timeoutSec = 0) override;

  void StartTransaction() override;
  void StartTransactionWith(const std::string& beginSql) override;
  void Commit() override;
  void Rollback() override;
  bool InTransaction() const override { return tx_.Open(); }
  bool TransactionAborted() const override { return tx_.Aborted(); }

  std::string QuoteLiteral(const std::string& s) const override;
  bool LiteralBackslashEscapes() const override;
  void CallProcedure(const std::string& name, std::vector<TSqlParam>& params) override;
  std::string ServerVersion() const override;

 private:
  // The session, its streamed result finished first.
  MYSQL* Handle() const;
  // Waits for the rows of a streamed result still arriving: the session
  // takes nothing else meanwhile.
  void FinishStream() const;
  std::string WithTimeout(const std::string& sql, int timeoutSec) const;
  std::unique_ptr<TSqlResult> ExecuteText(const std::string& sql, int64_t* rowsAffected);
  std::unique_ptr<TSqlResult> ExecutePrepared(const std::string& sql,
                                              const std::vector<TSqlParam>& params,
                                              int64_t* rowsAffected);
  std::string FetchWhole(MYSQL_STMT* st, const MYSQL_FIELD& field, unsigned int col,
                         unsigned long length, unsigned long bufferLength);
  void FetchInto(MYSQL_STMT* st, const MYSQL_FIELD& field, unsigned int col, char* to,
                 unsigned long length);
  [[noreturn]] void Fail();
  [[noreturn]] void Fail(MYSQL_STMT* stmt);
  [[noreturn]] void Raise(unsigned int code, const char* sqlState, const char* message);
  // Asks the server, after a failure, whether the caller's transaction is
  // still open there (an error answer carries no status of its own).
  bool ServerKeptTransaction();

 public:
  bool ServerHoldsTransaction() override { return tx_.Open() && ServerKeptTransaction(); }

 private:

  // Prepared inserts, updates and deletes kept for their next run, by
  // their text: a save sends the same few texts again and again, and each
  // prepare costs a round trip. Taken out while they run, so that a failed
  // one is closed, never reused.
  MYSQL_STMT* TakePrepared(const std::string& sql);
  void KeepPrepared(const std::string& sql, MYSQL_STMT* stmt);
  void ClosePrepared();
  std::vector<std::pair<std::string, MYSQL_STMT*>> prepared_;

  MYSQL* conn_ = nullptr;
  // The streamed result whose rows may still arrive.
  mutable std::shared_ptr<TRowStream> stream_;
  mutable bool lost_ = false;
  TSqlTransactionState tx_;
  bool mariaDB_ = false;  // MySQL servers lack SET STATEMENT
};

}  // namespace qnmariadb
