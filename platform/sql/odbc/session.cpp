/*
 * Opens and closes an ODBC session and runs its transactions. Open allocates the environment, then
 * the connection handle, and connects; Close undoes this in reverse and skips handles that are
 * already null. A transaction starts by switching auto-commit off and ends with SQLEndTran
 * followed by switching it back on, while tx_ records where it stands. Driver failures met while
 * starting or ending a transaction go through Fail, which reads the diagnostics, notes a lost
 * session in lost_, informs tx_ and throws.
 */
#include <cstdint>

#include "platform/sql/odbc/Odbc.h"
#include "platform/sql/odbc/OdbcConnection.h"
#include "platform/sql/odbc/OdbcConnectionString.h"

namespace {

bool Ok(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// A query the driver refuses gives an empty text, not an error.
std::string GetInfoText(SQLHDBC dbc, SQLUSMALLINT what) {
  char buf[256] = {};
  SQLSMALLINT length = 0;
  if (!Ok(SQLGetInfo(dbc, what, buf, sizeof buf, &length))) return "";
  return buf;
}

}  // namespace

std::unique_ptr<TSqlConnection> CreateOdbcConnection() { return std::make_unique<TOdbcConnection>(); }

TOdbcConnection::~TOdbcConnection() { Close(); }

void TOdbcConnection::Open(const TSqlConnectParams& params) {
  Close();
  if (!Ok(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_))) {
    env_ = SQL_NULL_HENV;
    throw ESqlError("ODBC: cannot allocate an environment handle");
  }
  if (!Ok(SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)) ||
      !Ok(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_))) {
    // The diagnostics live in the handle, so they are read before Close frees it.
    ESqlError e = OdbcError(SQL_HANDLE_ENV, env_, "ODBC: cannot allocate a connection handle");
    dbc_ = SQL_NULL_HDBC;
    Close();
    throw e;
  }
  // The login time-out has to be set before connecting; zero or less leaves the driver's default.
  if (params.ConnectTimeout > 0)
    SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(params.ConnectTimeout)), 0);
  const std::string text = BuildOdbcConnectionString(params);
  const SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())),
                                        SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
  if (!Ok(rc)) {
    ESqlError e = OdbcError(SQL_HANDLE_DBC, dbc_, "ODBC: the connection failed", params.Password);
    // Freed here because the handle never connected; with dbc_ null, Close skips the rollback and
    // the disconnect and just frees the environment.
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    dbc_ = SQL_NULL_HDBC;
    Close();
    throw e;
  }
  lost_ = false;
  tx_.Reset();
}

void TOdbcConnection::Close() {
  if (dbc_ != SQL_NULL_HDBC) {
    // Closing inside a transaction abandons it, as a dropped session would.
    if ((tx_.Open() || tx_.Aborted()) && !lost_) SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
    // ODBC wants the session disconnected before its handle is freed, and the connection handle
    // freed before the environment.
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    dbc_ = SQL_NULL_HDBC;
  }
  if (env_ != SQL_NULL_HENV) {
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
    env_ = SQL_NULL_HENV;
  }
  tx_.Reset();
  lost_ = false;
}

void TOdbcConnection::CheckOpen() const {
  // A lost session still has its handle and passes this check.
  if (dbc_ == SQL_NULL_HDBC) throw ESqlError("ODBC: not connected", TSqlErrorKind::ConnectionLost);
}

void TOdbcConnection::Fail(SQLSMALLINT handleType, SQLHANDLE handle, const std::string& fallback) {
  ESqlError e = OdbcError(handleType, handle, fallback);
  if (e.Kind == TSqlErrorKind::ConnectionLost) lost_ = true;
  tx_.Failed(e);
  throw e;
}

void TOdbcConnection::StartTransaction() {
  CheckOpen();
  tx_.RequireNoneOpen();
  // ODBC has no begin call: with auto-commit off, the next statement opens the transaction.
  if (!Ok(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF),
                            SQL_IS_UINTEGER)))
    Fail(SQL_HANDLE_DBC, dbc_, "ODBC: cannot start a transaction");
  tx_.Begun();
}

bool TOdbcConnection::AutoCommitOn() {
  return Ok(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON),
                              SQL_IS_UINTEGER));
}

void TOdbcConnection::EndTransaction(SQLSMALLINT completion) {
  CheckOpen();
  if (!tx_.Open()) return;
  // On failure the transaction stays open (a rollback may be tried after a
  // failed commit); switching auto-commit back on would commit it.
  if (!Ok(SQLEndTran(SQL_HANDLE_DBC, dbc_, completion)))
    Fail(SQL_HANDLE_DBC, dbc_, "ODBC: cannot end the transaction");
  // Recorded before auto-commit is touched, so a failure there does not leave a finished
  // transaction marked as open.
  tx_.Ended();
  if (!AutoCommitOn()) Fail(SQL_HANDLE_DBC, dbc_, "ODBC: cannot switch auto-commit back on");
}

void TOdbcConnection::Commit() {
  tx_.RequireUsable();
  EndTransaction(SQL_COMMIT);
}

void TOdbcConnection::Rollback() {
  if (tx_.TakeAborted()) {
    // The server ended the transaction, or the session is gone: nothing is
    // left to undo, but the connection still waits in manual-commit mode.
    if (dbc_ != SQL_NULL_HDBC && !lost_) {
      SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
      AutoCommitOn();
    }
    return;
  }
  if (!tx_.Open()) return;
  try {
    EndTransaction(SQL_ROLLBACK);
  } catch (const ESqlError& e) {
    // A session that is gone took its transaction with it.
    if (e.Kind != TSqlErrorKind::ConnectionLost) throw;
    tx_.TakeAborted();
  }
}

std::string TOdbcConnection::QuoteLiteral(const std::string& s) const {
  std::string out = "'";
  for (char c : s) {
    out += c;
    // Doubles the quote, so it's becomes 'it''s'.
    if (c == '\'') out += '\'';
  }
  out += '\'';
  return out;
}

std::string TOdbcConnection::ServerVersion() const {
  CheckOpen();
  return GetInfoText(dbc_, SQL_DBMS_VER);
}
