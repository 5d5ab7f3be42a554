#include "platform/sql/mariadb/error.h"

namespace qnmariadb {

TSqlErrorKind ErrorKind(unsigned int code, bool transactionEnded) {
  switch (code) {
    case 1213:  // ER_LOCK_DEADLOCK: the victim's whole transaction is rolled back
      return TSqlErrorKind::TransactionRolledBack;
    case 1205:  // ER_LOCK_WAIT_TIMEOUT
      return transactionEnded ? TSqlErrorKind::TransactionRolledBack : TSqlErrorKind::Other;
    case 2002:  // CR_CONNECTION_ERROR
    case 2003:  // CR_CONN_HOST_ERROR
    case 2006:  // CR_SERVER_GONE_ERROR
    case 2013:  // CR_SERVER_LOST
    case 2055:  // CR_SERVER_LOST_EXTENDED
    case 4031:  // ER_CLIENT_INTERACTION_TIMEOUT (MySQL 8 closes idle sessions)
      return TSqlErrorKind::ConnectionLost;
    case 1048:  // ER_BAD_NULL_ERROR
    case 1062:  // ER_DUP_ENTRY
    case 1216:  // ER_NO_REFERENCED_ROW (servers before 5.0.14)
    case 1217:  // ER_ROW_IS_REFERENCED (servers before 5.0.14)
    case 1451:  // ER_ROW_IS_REFERENCED_2
    case 1452:  // ER_NO_REFERENCED_ROW_2
    case 1557:  // ER_FOREIGN_DUPLICATE_KEY
    case 1586:  // ER_DUP_ENTRY_WITH_KEY_NAME
    case 3819:  // ER_CHECK_CONSTRAINT_VIOLATED (MySQL)
    case 4025:  // ER_CONSTRAINT_FAILED (MariaDB)
      return TSqlErrorKind::Constraint;
    case 1044:  // ER_DBACCESS_DENIED_ERROR
    case 1045:  // ER_ACCESS_DENIED_ERROR
    case 1142:  // ER_TABLEACCESS_DENIED_ERROR
    case 1143:  // ER_COLUMNACCESS_DENIED_ERROR
    case 1227:  // ER_SPECIFIC_ACCESS_DENIED_ERROR
    case 1370:  // ER_PROCACCESS_DENIED_ERROR
      return TSqlErrorKind::NoPrivilege;
    case 1054:  // ER_BAD_FIELD_ERROR
    case 1064:  // ER_PARSE_ERROR
    case 1146:  // ER_NO_SUCH_TABLE
    case 1305:  // ER_SP_DOES_NOT_EXIST
    case 1318:  // ER_SP_WRONG_NO_OF_ARGS
      return TSqlErrorKind::InvalidStatement;
    case 1969:  // ER_STATEMENT_TIMEOUT (MariaDB max_statement_time)
    case 3024:  // ER_QUERY_TIMEOUT (MySQL MAX_EXECUTION_TIME)
      return TSqlErrorKind::Timeout;
    default:
      return TSqlErrorKind::Other;
  }
}

ESqlError MakeError(unsigned int code, const char* sqlState, const char* message,
                    const std::string& secret, bool transactionEnded) {
  std::string text = message ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (!secret.empty())
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 4))
      text.replace(at, secret.size(), "****");
  ESqlError error(text, ErrorKind(code, transactionEnded), sqlState ? sqlState : "",
                  static_cast<int>(code));
  // ER_NO_SUCH_TABLE, ER_BAD_FIELD_ERROR, ER_BAD_TABLE_ERROR, and
  // ER_CANT_DROP_FIELD_OR_KEY (a column or key to drop that is not there)
  error.MissingObject = code == 1146 || code == 1054 || code == 1051 || code == 1091;
  return error;
}

}  // namespace qnmariadb
