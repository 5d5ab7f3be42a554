#include "platform/sql/postgres/backend.h"

namespace qnpg {

TSqlErrorKind ErrorKind(std::string_view sqlState, bool connectionBad) {
  if (connectionBad) return TSqlErrorKind::ConnectionLost;
  if (sqlState == "57014") return TSqlErrorKind::Timeout;  // query_canceled
  // admin_shutdown, crash_shutdown, cannot_connect_now: the server drops the session.
  if (sqlState == "57P01" || sqlState == "57P02" || sqlState == "57P03")
    return TSqlErrorKind::ConnectionLost;
  if (sqlState == "42501") return TSqlErrorKind::NoPrivilege;
  // deadlock_detected, serialization_failure: the server gave up on the
  // transaction (the driver then rolls it back whole).
  if (sqlState == "40P01" || sqlState == "40001") return TSqlErrorKind::TransactionRolledBack;
  // protocol_violation on a session that is still up: a statement given
  // the wrong number of values, the caller's mistake.
  if (sqlState == "08P01") return TSqlErrorKind::InvalidStatement;
  const std::string_view cls = sqlState.substr(0, 2);
  if (cls == "08") return TSqlErrorKind::ConnectionLost;
  if (cls == "23") return TSqlErrorKind::Constraint;
  if (cls == "42") return TSqlErrorKind::InvalidStatement;
  return TSqlErrorKind::Other;
}

std::string TrimMessage(std::string_view message) {
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
    message.remove_suffix(1);
  return std::string(message);
}

ESqlError MakeError(PGconn* conn, const PGresult* res) {
  std::string message = res ? PQresultErrorMessage(res) : "";
  if (message.empty() && conn) message = PQerrorMessage(conn);
  message = TrimMessage(message);
  if (message.empty()) message = "PostgreSQL reported a failure without a message";
  const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
  const std::string sqlState = state ? state : "";
  const bool connectionBad = !conn || PQstatus(conn) == CONNECTION_BAD;
  // PostgreSQL has no numeric error codes beside the SQLSTATE.
  ESqlError error(message, ErrorKind(sqlState, connectionBad), sqlState, 0);
  // undefined_table, undefined_column
  error.MissingObject = sqlState == "42P01" || sqlState == "42703";
  return error;
}

}  // namespace qnpg
