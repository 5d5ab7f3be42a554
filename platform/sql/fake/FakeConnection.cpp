/*
 * Plays a database session from a list of rules. The script methods append rules, and the
 * connection calls record themselves first, so a refused call is in the log too. Statements,
 * begins, commits and procedure calls then pass the transaction state and the session check before
 * a rule is looked for. Scripted failures go through tx_ before they are thrown, which is how one
 * of them can abort an open transaction and make later calls fail until Rollback, Open or Close
 * clears it.
 */
#include "platform/sql/fake/FakeConnection.h"

#include "platform/rtl/StrUtils.h"

TFakeConnection::TRule TFakeConnection::MakeRule(TRuleKind kind, std::string fragment) {
  TRule rule;
  rule.Kind = kind;
  rule.Fragment = std::move(fragment);
  return rule;
}

TFakeConnection& TFakeConnection::Returns(std::string fragment, std::vector<TSqlColumn> columns,
                                          std::vector<Row> rows) {
  TRule rule = MakeRule(TRuleKind::Returns, std::move(fragment));
  rule.Result.Columns = std::move(columns);
  rule.Result.Rows = std::move(rows);
  rules_.push_back(std::move(rule));
  return *this;
}

TFakeConnection& TFakeConnection::Affects(std::string fragment, int64_t rows) {
  TRule rule = MakeRule(TRuleKind::Affects, std::move(fragment));
  rule.Rows = rows;
  rules_.push_back(std::move(rule));
  return *this;
}

TFakeConnection& TFakeConnection::Fails(std::string fragment, std::string message, TSqlErrorKind kind) {
  TRule rule = MakeRule(TRuleKind::Fails, std::move(fragment));
  rule.Message = std::move(message);
  rule.ErrorKind = kind;
  rules_.push_back(std::move(rule));
  return *this;
}

// Adds an ordinary Fails rule and then changes the kind of that last entry, so both share one way
// of being filled.
TFakeConnection& TFakeConnection::FailsOnce(std::string fragment, std::string message, TSqlErrorKind kind) {
  Fails(std::move(fragment), std::move(message), kind);
  rules_.back().Kind = TRuleKind::FailsOnce;
  return *this;
}

TFakeConnection& TFakeConnection::LosesSession(std::string fragment) {
  rules_.push_back(MakeRule(TRuleKind::LosesSession, std::move(fragment)));
  return *this;
}

TFakeConnection& TFakeConnection::Procedure(std::string name, std::vector<TSqlValue> outputs) {
  TRule rule = MakeRule(TRuleKind::Procedure, std::move(name));
  rule.Outputs = std::move(outputs);
  rules_.push_back(std::move(rule));
  return *this;
}

TFakeConnection& TFakeConnection::FailsOpen(std::string message, TSqlErrorKind kind, int times) {
  openFailure_ = std::move(message);
  openFailureKind_ = kind;
  openFailures_ = times;
  return *this;
}

// connected_ stays set; dropped_ alone makes Connected() false. Without an open transaction tx_
// ignores the failure, and CheckAlive does the refusing.
void TFakeConnection::DropConnection() {
  dropped_ = true;
  tx_.Failed(ESqlError(kLostMessage, TSqlErrorKind::ConnectionLost, "08006"));
}

void TFakeConnection::Raise(const ESqlError& error) {
  // The state must change before the throw. tx_ reacts just to TransactionRolledBack and
  // ConnectionLost, so a failure of kind Other leaves the transaction open.
  tx_.Failed(error);
  throw error;
}

void TFakeConnection::LoseSession() {
  DropConnection();
  throw ESqlError(kLostMessage, TSqlErrorKind::ConnectionLost, "08006");
}

std::vector<std::string> TFakeConnection::Statements() const {
  std::vector<std::string> out;
  for (const auto& call : log_) out.push_back(call.Sql);
  return out;
}

void TFakeConnection::Record(const std::string& sql, const std::vector<TSqlParam>& params, int timeout) {
  TFakeCall call{sql, {}, timeout};
  for (const auto& p : params) call.Params.push_back(p.Value);
  log_.push_back(std::move(call));
}

void TFakeConnection::CheckAlive() const {
  // Tested first because a failed Open clears connected_ but not dropped_: a dropped session keeps
  // reporting the loss.
  if (dropped_) throw ESqlError(kLostMessage, TSqlErrorKind::ConnectionLost, "08006");
  if (!connected_) throw ESqlError("not connected", TSqlErrorKind::ConnectionLost, "08003");
}

// Returns normally when no failing rule matches. Returns and Affects rules are passed over here,
// so they cannot hide a later failure as they can in Execute.
void TFakeConnection::RaiseIfFails(const std::string& text) {
  for (auto& rule : rules_) {
    const bool failing = rule.Kind == TRuleKind::Fails || rule.Kind == TRuleKind::LosesSession ||
                         (rule.Kind == TRuleKind::FailsOnce && !rule.Spent);
    if (!failing || !ContainsText(text, rule.Fragment)) continue;
    if (rule.Kind == TRuleKind::LosesSession) LoseSession();
    if (rule.Kind == TRuleKind::FailsOnce) rule.Spent = true;
    Raise(ESqlError(rule.Message, rule.ErrorKind));
  }
}

void TFakeConnection::Open(const TSqlConnectParams& params) {
  Record("OPEN");
  openParams_ = params;
  // Done before the scripted failure, so the old transaction is forgotten even when opening fails.
  tx_.Reset();
  if (openFailures_ != 0) {
    // A positive count runs down to zero; a negative one is never changed, so every Open fails.
    if (openFailures_ > 0) --openFailures_;
    connected_ = false;
    throw ESqlError(openFailure_, openFailureKind_);
  }
  connected_ = true;
  dropped_ = false;
}

void TFakeConnection::Close() {
  Record("CLOSE");
  connected_ = false;
  dropped_ = false;
  tx_.Reset();
}

std::unique_ptr<TSqlResult> TFakeConnection::Execute(const std::string& sql, const std::vector<TSqlParam>& params,
                                                     int timeoutSec, int64_t* rowsAffected) {
  Record(sql, params, timeoutSec);
  // Comes before the session check so that an aborted transaction repeats the error that ended it.
  tx_.RequireUsable();
  CheckAlive();
  if (rowsAffected) *rowsAffected = 0;
  for (auto& rule : rules_) {
    if (rule.Kind == TRuleKind::Procedure || !ContainsText(sql, rule.Fragment)) continue;
    switch (rule.Kind) {
      case TRuleKind::Fails:
        Raise(ESqlError(rule.Message, rule.ErrorKind));
      case TRuleKind::FailsOnce:
        // Continues the loop over the rules, not the switch. With FailsOnce("update") followed by
        // Affects("update", 3), the first update raises and the second reports 3 rows.
        if (rule.Spent) continue;
        rule.Spent = true;
        Raise(ESqlError(rule.Message, rule.ErrorKind));
      case TRuleKind::LosesSession:
        LoseSession();
      case TRuleKind::Affects:
        if (rowsAffected) *rowsAffected = rule.Rows;
        return nullptr;
      case TRuleKind::Returns:
        if (rowsAffected) *rowsAffected = rule.Result.RowCount();
        // The rule keeps its own rows and is not spent, so it can answer the next matching
        // statement as well.
        return TMemResult::CopyOf(rule.Result);
      default:
        break;
    }
  }
  return nullptr;
}

void TFakeConnection::StartTransaction() { StartTransactionWith("BEGIN"); }

void TFakeConnection::StartTransactionWith(const std::string& beginSql) {
  Record(beginSql);
  tx_.RequireUsable();
  CheckAlive();
  tx_.RequireNoneOpen();
  RaiseIfFails(beginSql);
  // Reached only when no rule failed, so a failed begin leaves no transaction open.
  tx_.Begun();
}

void TFakeConnection::Commit() {
  Record("COMMIT");
  tx_.RequireUsable();
  CheckAlive();
  // A commit with nothing open succeeds without consulting the rules, so a FailsOnce rule for
  // COMMIT is not used up by it.
  if (!tx_.Open()) return;
  RaiseIfFails("COMMIT");
  tx_.Ended();
}

// Nothing open, or a transaction the "server" ended: nothing to undo, and
// no failure even on a dropped session.
void TFakeConnection::Rollback() {
  Record("ROLLBACK");
  // TakeAborted runs first because it also clears the aborted state. A dropped session remains
  // dropped after this return, and the next statement still raises until Open.
  if (tx_.TakeAborted() || !tx_.Open()) return;
  CheckAlive();
  RaiseIfFails("ROLLBACK");
  tx_.Ended();
}

std::string TFakeConnection::QuoteLiteral(const std::string& s) const {
  return QuotedStr(s);
}

void TFakeConnection::CallProcedure(const std::string& name, std::vector<TSqlParam>& params) {
  Record("CALL " + name, params);
  tx_.RequireUsable();
  CheckAlive();
  // Failing rules are matched against the bare name, without the "CALL " written to the log.
  RaiseIfFails(name);
  for (const auto& rule : rules_) {
    if (rule.Kind != TRuleKind::Procedure || !SameText(rule.Fragment, name)) continue;
    size_t next = 0;
    // Input parameters use up no output: for Input, Output, InputOutput and outputs {7, 8}, the
    // second receives 7 and the third 8. When the outputs run out, the remaining parameters keep
    // their values.
    for (auto& p : params)
      if (p.Direction != TParamDirection::Input && next < rule.Outputs.size()) p.Value = rule.Outputs[next++];
    return;
  }
}
