#pragma once
// A scripted database connection for the failures a real server cannot be
// made to produce on demand (a lost connection, a statement that fails
// once, odd driver messages). A script of rules is tried in order; a rule
// matches a statement whose text contains its fragment (A-Z compared
// case-blind). Statements that match no rule succeed with no result.
// Every call is recorded.
//
// Transactions follow the driver layer's rules: a scripted failure of kind
// TransactionRolledBack (or ConnectionLost) inside a transaction ends it on
// the "server", and from then on every statement, begin and commit raises
// that failure until Rollback.

#include <string>
#include <vector>

#include "platform/sql/Sql.h"
#include "platform/sql/TransactionState.h"

// One recorded call: the statement as executed, or "BEGIN", "COMMIT",
// "ROLLBACK", "OPEN", "CLOSE", or "CALL name" for a stored procedure.
struct TFakeCall {
  std::string Sql;
  std::vector<TSqlValue> Params;
  int Timeout = 0;
};

// A result column for Returns.
inline TSqlColumn FakeColumn(std::string name, TFieldType type = ftString) {
  TSqlColumn c;
  c.Name = std::move(name);
  c.DataType = type;
  return c;
}

class TFakeConnection : public TSqlConnection {
 public:
  using Row = std::vector<TMemResult::Cell>;

  // The script. Each returns *this so that rules can be chained.
  TFakeConnection& Returns(std::string fragment, std::vector<TSqlColumn> columns, std::vector<Row> rows);
  TFakeConnection& Affects(std::string fragment, int64_t rows);
  TFakeConnection& Fails(std::string fragment, std::string message,
                         TSqlErrorKind kind = TSqlErrorKind::Other);
  // Fails the first matching statement only; later ones go on to the
  // following rules.
  TFakeConnection& FailsOnce(std::string fragment, std::string message,
                             TSqlErrorKind kind = TSqlErrorKind::Other);
  // The matching statement finds the session gone: it raises kLostMessage
  // and the connection stays dropped, as after DropConnection.
  TFakeConnection& LosesSession(std::string fragment);
  // A stored procedure of that name (compared case-blind): its Output and
  // InputOutput parameters receive these values in order.
  TFakeConnection& Procedure(std::string name, std::vector<TSqlValue> outputs);
  // The next `times` calls of Open fail with that message.
  TFakeConnection& FailsOpen(std::string message, TSqlErrorKind kind = TSqlErrorKind::ConnectionLost,
                             int times = 1);

  // From now on every call raises a lost connection until Open is called;
  // an open transaction is aborted.
  void DropConnection();

  const std::vector<TFakeCall>& Log() const { return log_; }
  // Only the statement texts of the log, in order.
  std::vector<std::string> Statements() const;
  void ClearLog() { log_.clear(); }
  const TSqlConnectParams& LastOpenParams() const { return openParams_; }

  std::string Backend() const override { return "fake"; }
  void Open(const TSqlConnectParams& params) override;
  void Close() override;
  bool Connected() const override { return connected_ && !dropped_; }
  std::string Placeholder(int) const override { return "?"; }
  std::unique_ptr<TSqlResult> Execute(const std::string& sql, const std::vector<TSqlParam>& params,
                                      int timeoutSec = 0, int64_t* rowsAffected = nullptr) override;
  void StartTransaction() override;
  void StartTransactionWith(const std::string& beginSql) override;
  void Commit() override;
  void Rollback() override;
  bool InTransaction() const override { return tx_.Open(); }
  bool TransactionAborted() const override { return tx_.Aborted(); }
  std::string QuoteLiteral(const std::string& s) const override;
  // As QuoteLiteral: quotes doubled, backslashes ordinary.
  bool LiteralBackslashEscapes() const override { return false; }
  void CallProcedure(const std::string& name, std::vector<TSqlParam>& params) override;
  std::string ServerVersion() const override { return "fake"; }

  // The message of a dropped connection, as libpq words it.
  static constexpr const char* kLostMessage = "server closed the connection unexpectedly";

 private:
  enum class TRuleKind { Returns, Affects, Fails, FailsOnce, LosesSession, Procedure };
  struct TRule {
    TRuleKind Kind = TRuleKind::Affects;
    std::string Fragment;
    TMemResult Result;
    int64_t Rows = 0;
    std::string Message;
    TSqlErrorKind ErrorKind = TSqlErrorKind::Other;
    std::vector<TSqlValue> Outputs;
    bool Spent = false;
  };

  static TRule MakeRule(TRuleKind kind, std::string fragment);
  void Record(const std::string& sql, const std::vector<TSqlParam>& params = {}, int timeout = 0);
  void CheckAlive() const;
  // The first failing rule for that text raises; FailsOnce rules are spent.
  void RaiseIfFails(const std::string& text);
  // Raises a failure of the script, ending an open transaction when the
  // failure means that.
  [[noreturn]] void Raise(const ESqlError& error);
  [[noreturn]] void LoseSession();

  std::vector<TRule> rules_;
  std::vector<TFakeCall> log_;
  TSqlConnectParams openParams_;
  std::string openFailure_;
  TSqlErrorKind openFailureKind_ = TSqlErrorKind::ConnectionLost;
  int openFailures_ = 0;
  bool connected_ = false;
  bool dropped_ = false;
  TSqlTransactionState tx_;
};
