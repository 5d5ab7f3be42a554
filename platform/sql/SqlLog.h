#pragma once
// A statement log on any driver connection: it stands in front of the real
// backend, passes every call on unchanged and records, in order, each
// statement as the backend received it (text with placeholders, values)
// and the transaction calls. What a caller sent can then be checked on a
// real server, not only on the scripted fake.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/sql/Sql.h"

// One recorded call: the statement text, or "BEGIN", "COMMIT", "ROLLBACK",
// or "CALL name" for a stored procedure.
struct TSqlLogEntry {
  std::string Sql;
  std::vector<TSqlValue> Params;
};

class TLoggedConnection : public TSqlConnection {
 public:
  explicit TLoggedConnection(std::unique_ptr<TSqlConnection> inner);

  // Called for each entry as it is recorded (before the backend runs it).
  std::function<void(const TSqlLogEntry&)> OnStatement;
  // Off: calls pass without being recorded.
  bool Recording = true;
  const std::vector<TSqlLogEntry>& Log() const { return log_; }
  void ClearLog() { log_.clear(); }
  TSqlConnection& Inner() { return *inner_; }

  std::string Backend() const override { return inner_->Backend(); }
  void Open(const TSqlConnectParams& params) override { inner_->Open(params); }
  void Close() override { inner_->Close(); }
  bool Connected() const override { return inner_->Connected(); }
  std::string Placeholder(int index) const override { return inner_->Placeholder(index); }
  std::unique_ptr<TSqlResult> Execute(const std::string& sql, const std::vector<TSqlParam>& params,
                                      int timeoutSec = 0, int64_t* rowsAffected = nullptr) override;
  std::unique_ptr<TSqlResult> ExecuteBlobRead(const std::string& sql, const std::vector<TSqlParam>& params,
                                              int timeoutSec = 0) override;
  std::unique_ptr<TSqlResult> ExecuteStreamed(const std::string& sql, const std::vector<TSqlParam>& params,
                                              int timeoutSec = 0) override;
  void StartTransaction() override;
  void StartTransactionWith(const std::string& beginSql) override;
  void StartWholeTransaction() override;
  void Commit() override;
  void Rollback() override;
  bool InTransaction() const override { return inner_->InTransaction(); }
  bool TransactionAborted() const override { return inner_->TransactionAborted(); }
  std::string QuoteLiteral(const std::string& s) const override { return inner_->QuoteLiteral(s); }
  bool LiteralBackslashEscapes() const override { return inner_->LiteralBackslashEscapes(); }
  void CallProcedure(const std::string& name, std::vector<TSqlParam>& params) override;
  std::string ServerVersion() const override { return inner_->ServerVersion(); }

 private:
  void Record(std::string sql, const std::vector<TSqlParam>* params);
  std::unique_ptr<TSqlConnection> inner_;
  std::vector<TSqlLogEntry> log_;
};
