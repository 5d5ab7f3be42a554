#include <algorithm>
#include <string_view>

#include "platform/sql/odbc/Odbc.h"
#include "platform/sql/odbc/OdbcConnection.h"
#include "platform/sql/odbc/OdbcConnectionString.h"

namespace {

bool StartsWith(const std::string& s, std::string_view prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
  if (what.empty()) return;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

// Native codes of "permission denied" that drivers report under the
// catch-all SQLSTATE 42000: MS SQL 229, 230, 262, 297, 300; Oracle 1031.
bool IsPermissionCode(int nativeCode) {
  switch (nativeCode) {
    case 229: case 230: case 262: case 297: case 300: case 1031:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool OdbcMissingObject(const std::string& sqlState, const std::string& message) {
  // Base table or view not found, column not found.
  if (sqlState == "42S02" || sqlState == "42S22") return true;
  // The SQLite driver reports every failure as HY000 with SQLite's generic
  // code; its own texts are the only sign of a missing table or column.
  if (sqlState != "HY000" || !StartsWith(message, "[SQLite]")) return false;
  return message.find("no such table: ") != std::string::npos ||
         message.find("no such column: ") != std::string::npos;
}

TSqlErrorKind OdbcErrorKind(const std::string& sqlState, int nativeCode) {
  if (StartsWith(sqlState, "08")) return TSqlErrorKind::ConnectionLost;
  if (sqlState == "HYT00" || sqlState == "HYT01") return TSqlErrorKind::Timeout;
  // Serialization failure: MS SQL's deadlock victim (1205) among others.
  if (sqlState == "40001") return TSqlErrorKind::TransactionRolledBack;
  if (StartsWith(sqlState, "23") || sqlState == "40002") return TSqlErrorKind::Constraint;
  if (StartsWith(sqlState, "28") || sqlState == "42501") return TSqlErrorKind::NoPrivilege;
  if (StartsWith(sqlState, "42") || sqlState == "37000") {
    if (IsPermissionCode(nativeCode)) return TSqlErrorKind::NoPrivilege;
    return TSqlErrorKind::InvalidStatement;
  }
  return TSqlErrorKind::Other;
}

ESqlError OdbcError(SQLSMALLINT handleType, SQLHANDLE handle, const std::string& fallback,
                    const std::string& secret) {
  std::string message, state;
  int native = 0;
  bool haveError = false;
  for (SQLSMALLINT rec = 1;; ++rec) {
    SQLCHAR sqlState[6] = {};
    SQLINTEGER nativeCode = 0;
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetDiagRec(handleType, handle, rec, sqlState, &nativeCode, nullptr, 0, &length);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) break;
    std::string text(static_cast<size_t>(length) + 1, '\0');
    rc = SQLGetDiagRec(handleType, handle, rec, sqlState, &nativeCode,
                       reinterpret_cast<SQLCHAR*>(text.data()), static_cast<SQLSMALLINT>(text.size()),
                       &length);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) break;
    text.resize(std::min<size_t>(static_cast<size_t>(length), text.size() - 1));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (!message.empty()) message += '\n';
    message += text;
    const std::string recState(reinterpret_cast<const char*>(sqlState));
    // Warnings ("01xxx") may come before the error that ended the call.
    if (!haveError && (state.empty() || !StartsWith(recState, "01"))) {
      state = recState;
      native = nativeCode;
      haveError = !StartsWith(recState, "01");
    }
  }
  if (message.empty()) message = fallback;
  if (!secret.empty()) {
    ReplaceAll(message, "PWD=" + QuoteOdbcValue(secret), "PWD=****");
    // A very short password would also match ordinary words of the message.
    if (secret.size() >= 4) ReplaceAll(message, secret, "****");
  }
  ESqlError error(message, OdbcErrorKind(state, native), state, native);
  error.MissingObject = OdbcMissingObject(state, message);
  if (error.MissingObject) error.Kind = TSqlErrorKind::InvalidStatement;
  return error;
}
