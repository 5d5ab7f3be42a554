#pragma once
// Small pieces shared by the sources of the database layer; not for callers
// outside db/.

#include <chrono>
#include <exception>

#include "db/uConnect.h"
#include "platform/rtl/Exceptions.h"
#include "platform/sql/Sql.h"

namespace dbinternal {

inline int ElapsedMs(std::chrono::steady_clock::time_point start) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count());
}

// Whether the failure says the session with the server is gone. A driver
// error says so by its kind; only a failure from outside the driver layer
// is read for the words of the original drivers' messages.
bool SaysConnectionLost(const std::exception& e);

// Whether the connection's session holds a transaction, open or ended by
// the server and not yet rolled back by its owner.
bool TransactionPending(pConnection c);

// Whether a statement that failed with e may be tried again after a
// reconnect: the session is gone and no transaction was open on it. Inside
// a transaction a reconnect would carry on in autocommit after the server
// dropped the transaction's work, so the failure goes to the caller, whose
// rollback path runs.
bool MayReconnect(const std::exception& e, pConnection c);

}  // namespace dbinternal
