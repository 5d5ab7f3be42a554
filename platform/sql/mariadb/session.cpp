#include "platform/sql/mariadb/session.h"

#include <cstring>

#include "platform/sql/mariadb/error.h"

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
  inTransaction_ = false;
  const char* info = mysql_get_server_info(m);
  mariaDB_ = info && std::strstr(info, "MariaDB");
}

void TMariaDBConnection::Close() {
  if (conn_) mysql_close(conn_);
  conn_ = nullptr;
  lost_ = false;
  inTransaction_ = false;
}

bool TMariaDBConnection::Connected() const { return conn_ && !lost_; }

MYSQL* TMariaDBConnection::Handle() const {
  if (!conn_)
    throw ESqlError("The MariaDB connection is not open", TSqlErrorKind::ConnectionLost);
  return conn_;
}

void TMariaDBConnection::Raise(const ESqlError& error) {
  if (error.Kind == TSqlErrorKind::ConnectionLost) {
    lost_ = true;
    inTransaction_ = false;
  }
  throw error;
}

void TMariaDBConnection::Fail() {
  Raise(MakeError(mysql_errno(conn_), mysql_sqlstate(conn_), mysql_error(conn_)));
}

void TMariaDBConnection::Fail(MYSQL_STMT* stmt) {
  Raise(MakeError(mysql_stmt_errno(stmt), mysql_stmt_sqlstate(stmt), mysql_stmt_error(stmt)));
}

void TMariaDBConnection::StartTransaction() {
  // START TRANSACTION would silently commit the open one.
  if (inTransaction_)
    throw ESqlError("A transaction is already active on this connection", TSqlErrorKind::Other);
  ExecuteText("START TRANSACTION", nullptr);
  inTransaction_ = true;
}

void TMariaDBConnection::Commit() {
  inTransaction_ = false;
  ExecuteText("COMMIT", nullptr);
}

void TMariaDBConnection::Rollback() {
  inTransaction_ = false;
  ExecuteText("ROLLBACK", nullptr);
}

std::string TMariaDBConnection::QuoteLiteral(const std::string& s) const {
  // A server in NO_BACKSLASH_ESCAPES mode would keep both backslashes.
  bool escapeBackslash = true;
  if (conn_) {
    unsigned int status = 0;
    if (mariadb_get_infov(conn_, MARIADB_CONNECTION_SERVER_STATUS, &status) == 0 &&
        (status & SERVER_STATUS_NO_BACKSLASH_ESCAPES))
      escapeBackslash = false;
  }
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
