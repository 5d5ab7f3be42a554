#pragma once
// How a failure of MariaDB Connector/C becomes an ESqlError.

#include <string>

#include "platform/sql/Sql.h"

namespace qnmariadb {

// What broke, by the server's or the client library's error number.
// transactionEnded: the server no longer has the caller's transaction open
// after the failure (a lock-wait time-out rolls back the statement alone,
// unless the server is set to roll back the whole transaction).
TSqlErrorKind ErrorKind(unsigned int code, bool transactionEnded = false);

// The error for a failure the library reported. The message stays the
// library's own (callers parse it); secret, when not empty, is blanked out
// of it, so a password echoed by a server never reaches a log.
ESqlError MakeError(unsigned int code, const char* sqlState, const char* message,
                    const std::string& secret = "", bool transactionEnded = false);

}  // namespace qnmariadb
