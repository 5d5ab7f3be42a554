/*
 * Stands in front of another connection and keeps a log of the statements and parameter values
 * going through it. Calls are recorded first and then forwarded with the same arguments, so a
 * statement that fails is logged too. With Recording off they are only forwarded.
 */
#include "platform/sql/SqlLog.h"

TLoggedConnection::TLoggedConnection(std::unique_ptr<TSqlConnection> inner) : inner_(std::move(inner)) {
  if (!inner_) throw ESqlError("A statement log needs a connection to stand in front of");
}

void TLoggedConnection::Record(std::string sql, const std::vector<TSqlParam>* params) {
  if (!Recording) return;
  TSqlLogEntry e;
  e.Sql = std::move(sql);
  // Transaction calls pass null and get an entry without values. Names are not kept, only values
  // in order.
  if (params)
    for (const auto& p : *params) e.Params.push_back(p.Value);
  log_.push_back(std::move(e));
  // Runs before the statement reaches the inner connection, so an exception thrown here keeps it
  // from being sent.
  if (OnStatement) OnStatement(log_.back());
}

std::unique_ptr<TSqlResult> TLoggedConnection::Execute(const std::string& sql, const std::vector<TSqlParam>& params,
                                                       int timeoutSec, int64_t* rowsAffected) {
  Record(sql, &params);
  return inner_->Execute(sql, params, timeoutSec, rowsAffected);
}

std::unique_ptr<TSqlResult> TLoggedConnection::ExecuteBlobRead(const std::string& sql,
                                                               const std::vector<TSqlParam>& params, int timeoutSec) {
  Record(sql, &params);
  return inner_->ExecuteBlobRead(sql, params, timeoutSec);
}

std::unique_ptr<TSqlResult> TLoggedConnection::ExecuteStreamed(const std::string& sql,
                                                               const std::vector<TSqlParam>& params, int timeoutSec) {
  Record(sql, &params);
  return inner_->ExecuteStreamed(sql, params, timeoutSec);
}

void TLoggedConnection::StartTransaction() {
  Record("BEGIN", nullptr);
  inner_->StartTransaction();
}

void TLoggedConnection::StartTransactionWith(const std::string& beginSql) {
  Record(beginSql, nullptr);
  inner_->StartTransactionWith(beginSql);
}

void TLoggedConnection::StartWholeTransaction() {
  // Logged just like StartTransaction, so the log does not tell the two apart.
  Record("BEGIN", nullptr);
  inner_->StartWholeTransaction();
}

void TLoggedConnection::Commit() {
  Record("COMMIT", nullptr);
  inner_->Commit();
}

void TLoggedConnection::Rollback() {
  Record("ROLLBACK", nullptr);
  inner_->Rollback();
}

void TLoggedConnection::CallProcedure(const std::string& name, std::vector<TSqlParam>& params) {
  // Recorded before the call, so the log shows the values passed in, not any the procedure writes
  // back.
  Record("CALL " + name, &params);
  inner_->CallProcedure(name, params);
}
