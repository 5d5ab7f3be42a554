#include "platform/sql/postgres/backend.h"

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

  std::string setup = "SET DateStyle = 'ISO, DMY'; SET standard_conforming_strings = on";
  if (!params.Schema.empty()) {
    char* schema = PQescapeIdentifier(conn_, params.Schema.c_str(), params.Schema.size());
    if (!schema) {
      const std::string message = TrimMessage(PQerrorMessage(conn_));
      Close();
      throw ESqlError(message, ErrorKind("", false));
    }
    setup += "; SET search_path TO ";
    setup += schema;
    PQfreemem(schema);
  }
  try {
    Command(setup.c_str());
  } catch (...) {
    Close();
    throw;
  }
  timeout_ = "DEFAULT";
}

void TPgConnection::Close() {
  if (conn_) PQfinish(conn_);
  conn_ = nullptr;
  inTransaction_ = false;
  timeout_.clear();
}

bool TPgConnection::Connected() const { return conn_ && PQstatus(conn_) == CONNECTION_OK; }

PGconn* TPgConnection::Session() const {
  if (!conn_) throw ESqlError("Not connected to the database", ErrorKind("", true));
  return conn_;
}

void TPgConnection::Command(const char* sql) {
  TResultPtr res(PQexec(Session(), sql));
  const auto status = PQresultStatus(res.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) RaiseError(conn_, res.get());
}

bool TPgConnection::ServerInTransaction() const {
  if (!conn_) return false;
  const auto status = PQtransactionStatus(conn_);
  return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
}

// A second StartTransaction inside an open one changes nothing, as BEGIN
// does on the server.
void TPgConnection::StartTransaction() {
  Session();
  if (InTransaction()) return;
  Command("BEGIN");
  inTransaction_ = true;
}

// Without an open transaction Commit does nothing; a transaction whose
// session was lost raises, since its work is gone.
void TPgConnection::Commit() {
  if (!inTransaction_ && !ServerInTransaction()) return;
  inTransaction_ = false;
  PGconn* conn = Session();
  TResultPtr res(PQexec(conn, "COMMIT"));
  if (PQresultStatus(res.get()) != PGRES_COMMAND_OK) {
    timeout_.clear();
    RaiseError(conn, res.get());
  }
  // The server answers COMMIT of a failed transaction with ROLLBACK and no error.
  if (std::string_view(PQcmdStatus(res.get())) == "ROLLBACK") {
    timeout_.clear();
    throw ESqlError("The transaction had failed: it was rolled back, not committed",
                    ErrorKind("25P02", false), "25P02");
  }
}

// Without an open transaction Rollback does nothing, so the callers' double
// rollback after a failure is safe. A session that is gone took its
// transaction with it: nothing is left to undo.
void TPgConnection::Rollback() {
  const bool open = inTransaction_ || ServerInTransaction();
  inTransaction_ = false;
  if (!open || !conn_) return;
  // A SET made inside the transaction is undone with it.
  timeout_.clear();
  if (PQstatus(conn_) == CONNECTION_BAD) return;
  TResultPtr res(PQexec(conn_, "ROLLBACK"));
  if (PQresultStatus(res.get()) != PGRES_COMMAND_OK && PQstatus(conn_) != CONNECTION_BAD)
    RaiseError(conn_, res.get());
}

bool TPgConnection::InTransaction() const { return inTransaction_ || ServerInTransaction(); }

// standard_conforming_strings is on for every session: backslashes are ordinary.
std::string TPgConnection::QuoteLiteral(const std::string& s) const {
  std::string out;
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
  if (!conn_) return "";
  const char* version = PQparameterStatus(conn_, "server_version");
  return version ? version : "";
}

}  // namespace qnpg

std::unique_ptr<TSqlConnection> CreatePostgresConnection() {
  return std::make_unique<qnpg::TPgConnection>();
}
