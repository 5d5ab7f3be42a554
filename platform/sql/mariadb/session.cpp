#include "platform/sql/mariadb/session.h"

#include <cstring>

#include "platform/sql/mariadb/error.h"
#include "platform/sql/mariadb/result.h"

namespace qnmariadb {

TMariaDBConnection::~TMariaDBConnection() { Close(); }

void TMariaDBConnection::Open(const TSqlConnectParams& params) {
  Close();
  MYSQL* m = mysql_init(nullptr);
  if (!m) throw ESqlError("MariaDB client: out of memory", TSqlErrorKind::Other);
  mysql_options(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  if (params.ConnectTimeout > 0) {
    const unsigned int seconds = static_cast<unsigned int>(params.ConnectTimeout);
    mysql_options(m, MYSQL_OPT_CONNECT_TIMEOUT, &seconds);
  }
  // The read and write time-outs end a call whose server stopped answering,
  // whatever the statement's own time-out.
  if (params.ReadWriteTimeout > 0) {
    const unsigned int seconds = static_cast<unsigned int>(params.ReadWriteTimeout);
    mysql_options(m, MYSQL_OPT_READ_TIMEOUT, &seconds);
    mysql_options(m, MYSQL_OPT_WRITE_TIMEOUT, &seconds);
  }
  std::string host;
  int port = 0;
  SplitHostPort(params.Host, host, port);
  if (params.Port > 0) port = params.Port;
  // Found rows, not changed rows: an UPDATE that writes the values a row
  // already has still counts it, as on the other kinds. Multi-results for
  // CALL; never multi-statements.
  const unsigned long flags = CLIENT_FOUND_ROWS | CLIENT_MULTI_RESULTS;
  if (!mysql_real_connect(m, host.empty() ? nullptr : host.c_str(), params.User.c_str(),
                          params.Password.c_str(),
                          params.Database.empty() ? nullptr : params.Database.c_str(),
                          static_cast<unsigned int>(port), nullptr, flags)) {
    ESqlError error = MakeError(mysql_errno(m), mysql_sqlstate(m), mysql_error(m), params.Password);
    mysql_close(m);
    throw error;
  }
  conn_ = m;
  lost_ = false;
  tx_.Reset();
  const char* info = mysql_get_server_info(m);
  mariaDB_ = info && std::strstr(info, "MariaDB");
}

void TMariaDBConnection::Close() {
  FinishStream();
  ClosePrepared();
  if (conn_) mysql_close(conn_);
  conn_ = nullptr;
  lost_ = false;
  tx_.Reset();
}

bool TMariaDBConnection::Connected() const { return conn_ && !lost_; }

void TMariaDBConnection::FinishStream() const {
  if (!stream_) return;
  const std::shared_ptr<TRowStream> stream = std::move(stream_);
  stream_.reset();
  stream->Join();
  // The transfer's failure is its result's to raise; a session it lost is
  // the session's to know.
  if (stream->Failure() && stream->Failure()->Kind == TSqlErrorKind::ConnectionLost) lost_ = true;
}

MYSQL* TMariaDBConnection::Handle() const {
  FinishStream();
  if (!conn_)
    throw ESqlError("The MariaDB connection is not open", TSqlErrorKind::ConnectionLost);
  return conn_;
}

bool TMariaDBConnection::ServerKeptTransaction() {
  // Any statement's answer carries the server's status flags; this one
  // changes nothing.
  if (mysql_real_query(conn_, "DO 0", 4) != 0) return true;
  unsigned int status = 0;
  if (mariadb_get_infov(conn_, MARIADB_CONNECTION_SERVER_STATUS, &status) != 0) return true;
  return (status & SERVER_STATUS_IN_TRANS) != 0;
}

void TMariaDBConnection::Raise(unsigned int code, const char* sqlState, const char* message) {
  // Copied first: asking the server below overwrites the library's texts.
  const std::string state = sqlState ? sqlState : "";
  const std::string text = message ? message : "";
  const bool ended = code == 1205 && tx_.Open() && !ServerKeptTransaction();
  ESqlError error = MakeError(code, state.c_str(), text.c_str(), "", ended);
  if (error.Kind == TSqlErrorKind::ConnectionLost) lost_ = true;
  tx_.Failed(error);
  throw error;
}

void TMariaDBConnection::Fail() { Raise(mysql_errno(conn_), mysql_sqlstate(conn_), mysql_error(conn_)); }

void TMariaDBConnection::Fail(MYSQL_STMT* stmt) {
  Raise(mysql_stmt_errno(stmt), mysql_stmt_sqlstate(stmt), mysql_stmt_error(stmt));
}

void TMariaDBConnection::StartTransaction() { StartTransactionWith("START TRANSACTION"); }

void TMariaDBConnection::StartTransactionWith(const std::string& beginSql) {
  Handle();
  // START TRANSACTION would silently commit the open one.
  tx_.RequireNoneOpen();
  ExecuteText(beginSql, nullptr);
  tx_.Begun();
}

void TMariaDBConnection::Commit() {
  tx_.RequireUsable();
  if (!tx_.Open()) return;
  try {
    ExecuteText("COMMIT", nullptr);
  } catch (const ESqlError&) {
    // A deadlock or a lost session left the aborted state for the caller's
    // rollback; any other failure ended the transaction with the COMMIT.
    tx_.Ended();
    throw;
  }
  tx_.Ended();
}

void TMariaDBConnection::Rollback() {
  const bool aborted = tx_.TakeAborted();
  const bool open = tx_.Open();
  tx_.Ended();
  if ((!open && !aborted) || !conn_ || lost_) return;
  try {
    // After a deadlock the server has rolled back already; a second
    // ROLLBACK is harmless and leaves no doubt.
    ExecuteText("ROLLBACK", nullptr);
  } catch (const ESqlError& e) {
    // A session that is gone took its transaction with it.
    if (!aborted && e.Kind != TSqlErrorKind::ConnectionLost) throw;
  }
}

// The server reports its sql_mode's NO_BACKSLASH_ESCAPES in the status of
// every reply, so a "set sql_mode" of the session shows from its own reply on.
bool TMariaDBConnection::LiteralBackslashEscapes() const {
  unsigned int status = 0;
  FinishStream();
  return !(conn_ && mariadb_get_infov(conn_, MARIADB_CONNECTION_SERVER_STATUS, &status) == 0 &&
           (status & SERVER_STATUS_NO_BACKSLASH_ESCAPES));
}

std::string TMariaDBConnection::QuoteLiteral(const std::string& s) const {
  // A server in NO_BACKSLASH_ESCAPES mode would keep both backslashes.
  const bool escapeBackslash = LiteralBackslashEscapes();
  std::string out;
  out.reserve(s.size() + 2);
  out += '\'';
  for (char c : s) {
    if (c == '\'')
      out += "''";
    else if (c == '\\' && escapeBackslash)
      out += "\\\\";
    else
      out += c;
  }
  out += '\'';
  return out;
}

std::string TMariaDBConnection::ServerVersion() const {
  const char* info = mysql_get_server_info(Handle());
  return info ? info : "";
}

}  // namespace qnmariadb

std::unique_ptr<TSqlConnection> CreateMariaDBConnection() {
  return std::make_unique<qnmariadb::TMariaDBConnection>();
}
