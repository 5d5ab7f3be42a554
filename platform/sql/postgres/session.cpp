#include "platform/sql/postgres/backend.h"

#include <sys/socket.h>

#include <cerrno>

namespace qnpg {

namespace {

// libpq's connection messages do not quote the password; this guards against
// one that would (a short password would only blank out ordinary letters).
std::string HidePassword(std::string message, const std::string& password) {
  if (password.size() < 4) return message;
  for (auto pos = message.find(password); pos != std::string::npos;
       pos = message.find(password, pos + 4))
    message.replace(pos, password.size(), "****");
  return message;
}

// Notices ("there is no transaction in progress", "table does not exist,
// skipping") are no failures; libpq would print them to stderr.
void IgnoreNotice(void*, const char*) {}

std::string QuotedIdentifier(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

// One setting in the login's options: "-c name=value", with blanks and
// backslashes in the value escaped as the server splits the options.
void AddSetting(std::string& options, const char* name, const std::string& value) {
  if (!options.empty()) options += ' ';
  options += "-c ";
  options += name;
  options += '=';
  for (char c : value) {
    if (c == ' ' || c == '\\') options += '\\';
    options += c;
  }
}

// The settings of backend.h, and the caller's search path.
std::string SessionOptions(const TSqlConnectParams& params) {
  std::string options;
  AddSetting(options, "DateStyle", "ISO, DMY");
  AddSetting(options, "standard_conforming_strings", "on");
  std::string path;
  for (const auto& name : params.SearchPath) path += (path.empty() ? "" : ",") + QuotedIdentifier(name);
  if (!path.empty()) AddSetting(options, "search_path", path);
  return options;
}

}  // namespace

TPgConnection::~TPgConnection() { Close(); }

void TPgConnection::Open(const TSqlConnectParams& params) {
  Close();
  std::string host;
  int port = 0;
  SplitHostPort(params.Host, host, port);
  if (params.Port > 0) port = params.Port;

  std::vector<std::string> texts;
  std::vector<const char*> keys;
  texts.reserve(8);
  auto add = [&](const char* key, const std::string& value) {
    if (value.empty()) return;  // libpq's default (or environment) for it
    keys.push_back(key);
    texts.push_back(value);
  };
  add("host", host);
  add("port", port > 0 ? std::to_string(port) : "");
  add("user", params.User);
  add("password", params.Password);
  add("dbname", params.Database);
  add("connect_timeout", params.ConnectTimeout > 0 ? std::to_string(params.ConnectTimeout) : "");
  add("client_encoding", "UTF8");
  add("application_name", "qnrunner");
  // The session settings travel with the login: no statement after it.
  add("options", SessionOptions(params));
  std::vector<const char*> values;
  for (const auto& t : texts) values.push_back(t.c_str());
  keys.push_back(nullptr);
  values.push_back(nullptr);

  // expand_dbname 0: a database name is a name, never a connection string.
  PGconn* conn = PQconnectdbParams(keys.data(), values.data(), 0);
  if (!conn) throw ESqlError("out of memory connecting to PostgreSQL", ErrorKind("", true));
  if (PQstatus(conn) != CONNECTION_OK) {
    std::string message = HidePassword(TrimMessage(PQerrorMessage(conn)), params.Password);
    PQfinish(conn);
    throw ESqlError(message, ErrorKind("", true));
  }
  PQsetNoticeProcessor(conn, IgnoreNotice, nullptr);
  conn_ = conn;
  timeout_ = "DEFAULT";
}

void TPgConnection::Close() {
  FinishStream();
  if (conn_) PQfinish(conn_);
  conn_ = nullptr;
  tx_.Reset();
  timeout_.clear();
  // A new session has none of the old one's statements.
  prepared_.clear();
  drops_.clear();
  dropAll_ = false;
  singleRowMode_ = false;
}

bool TPgConnection::Connected() const {
  FinishStream();
  return conn_ && PQstatus(conn_) == CONNECTION_OK;
}

void TPgConnection::FinishStream() const {
  if (!stream_) return;
  const std::shared_ptr<TRowStream> stream = std::move(stream_);
  stream_.reset();
  // The transfer's failure is its result's to raise; a lost session shows
  // in the connection's own status.
  stream->Join();
}

PGconn* TPgConnection::Session() const {
  FinishStream();
  if (!conn_) throw ESqlError("Not connected to the database", ErrorKind("", true));
  return conn_;
}

void TPgConnection::Fail(const PGresult* res) {
  ESqlError error = MakeError(conn_, res);
  tx_.Failed(error);
  throw error;
}

void TPgConnection::Command(const char* sql) {
  TResultPtr res(PQexec(Session(), sql));
  const auto status = PQresultStatus(res.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) Fail(res.get());
}

bool TPgConnection::ServerInTransaction() const {
  FinishStream();
  if (!conn_) return false;
  const auto status = PQtransactionStatus(conn_);
  return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
}

void TPgConnection::NoticeLostSession() const {
  FinishStream();
  if (!tx_.Open() || !conn_ || PQstatus(conn_) != CONNECTION_OK) return;
  // Nothing arrives on a live session that is idle: one look at the socket,
  // which neither reads nor waits, answers for nearly every statement.
  char next;
  if (recv(PQsocket(conn_), &next, 1, MSG_PEEK | MSG_DONTWAIT) < 0 &&
      (errno == EAGAIN || errno == EWOULDBLOCK))
    return;
  // Reads what has arrived without waiting: a terminated backend has sent
  // its last words and closed the socket, which leaves the connection bad.
  // The first read may take only the words; the end of the stream shows in
  // a later one.
  for (int i = 0; i < 3 && PQstatus(conn_) == CONNECTION_OK; ++i)
    if (!PQconsumeInput(conn_)) break;
  if (PQstatus(conn_) != CONNECTION_BAD) return;
  std::string message = TrimMessage(PQerrorMessage(conn_));
  if (message.empty()) message = "server closed the connection unexpectedly";
  tx_.Failed(ESqlError(message, ErrorKind("", true)));
}

void TPgConnection::StartTransaction() { StartTransactionWith("BEGIN"); }

void TPgConnection::StartTransactionWith(const std::string& beginSql) {
  Session();
  NoticeLostSession();
  tx_.RequireNoneOpen();
  // One begun by a statement of the caller's own is just as open.
  if (ServerInTransaction())
    throw ESqlError("A transaction is already open on this connection", TSqlErrorKind::Other);
  Command(beginSql.c_str());
  tx_.Begun();
  whole_ = false;
}

void TPgConnection::StartWholeTransaction() {
  StartTransactionWith("BEGIN");
  whole_ = true;
}

// Without an open transaction Commit does nothing; one the server ended, or
// whose session was lost, raises, since its work is gone.
void TPgConnection::Commit() {
  NoticeLostSession();
  tx_.RequireUsable();
  if (!tx_.Open() && !ServerInTransaction()) return;
  whole_ = false;
  PGconn* conn = Session();
  TResultPtr res(PQexec(conn, "COMMIT"));
  if (PQresultStatus(res.get()) != PGRES_COMMAND_OK) {
    timeout_.clear();
    ESqlError error = MakeError(conn, res.get());
    // A failed COMMIT ends the transaction on the server in any case.
    tx_.Failed(error);
    tx_.Ended();
    throw error;
  }
  tx_.Ended();
  // The server answers COMMIT of a failed transaction with ROLLBACK and no error.
  if (std::string_view(PQcmdStatus(res.get())) == "ROLLBACK") {
    timeout_.clear();
    throw ESqlError("The transaction had failed: it was rolled back, not committed",
                    ErrorKind("25P02", false), "25P02");
  }
}

// Without an open transaction Rollback does nothing, so the callers' double
// rollback after a failure is safe. A transaction the server ended, or a
// session that is gone, left nothing to undo.
void TPgConnection::Rollback() {
  const bool aborted = tx_.TakeAborted();
  const bool open = tx_.Open() || ServerInTransaction();
  tx_.Ended();
  whole_ = false;
  if (!open || !conn_) return;
  // A SET made inside the transaction is undone with it.
  timeout_.clear();
  if (PQstatus(conn_) == CONNECTION_BAD) return;
  TResultPtr res(PQexec(conn_, "ROLLBACK"));
  if (PQresultStatus(res.get()) != PGRES_COMMAND_OK && PQstatus(conn_) != CONNECTION_BAD &&
      !aborted)
    throw MakeError(conn_, res.get());
}

bool TPgConnection::InTransaction() const {
  NoticeLostSession();
  return !tx_.Aborted() && (tx_.Open() || ServerInTransaction());
}

bool TPgConnection::TransactionAborted() const {
  NoticeLostSession();
  return tx_.Aborted();
}

// The server reports standard_conforming_strings whenever it changes, so
// libpq's copy follows a "set" of the session; without a session the
// setting the connection makes (on) holds.
bool TPgConnection::LiteralBackslashEscapes() const {
  FinishStream();
  if (!conn_ || PQstatus(conn_) != CONNECTION_OK) return false;
  const char* scs = PQparameterStatus(conn_, "standard_conforming_strings");
  return scs && std::string_view(scs) == "off";
}

// libpq escapes for the session's own standard_conforming_strings, which a
// stored statement may have turned off; without a session the setting is on.
std::string TPgConnection::QuoteLiteral(const std::string& s) const {
  if (s.find('\0') != std::string::npos)
    throw ESqlError("A PostgreSQL text cannot hold a NUL character", TSqlErrorKind::Other,
                    "22021");
  std::string out;
  FinishStream();
  if (conn_ && PQstatus(conn_) == CONNECTION_OK) {
    out.assign(2 * s.size() + 3, '\0');
    out[0] = '\'';
    int error = 0;
    const size_t length = PQescapeStringConn(conn_, out.data() + 1, s.data(), s.size(), &error);
    if (error) throw ESqlError(TrimMessage(PQerrorMessage(conn_)), TSqlErrorKind::Other, "22021");
    out.resize(1 + length);
    out += '\'';
    return out;
  }
  out.reserve(s.size() + 2);
  out += '\'';
  for (char c : s) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

std::string TPgConnection::ServerVersion() const {
  FinishStream();
  if (!conn_) return "";
  const char* version = PQparameterStatus(conn_, "server_version");
  return version ? version : "";
}

}  // namespace qnpg

std::unique_ptr<TSqlConnection> CreatePostgresConnection() {
  return std::make_unique<qnpg::TPgConnection>();
}
