/*
 * Decides whether a failed statement may be tried again after a reconnect, from two checks: the
 * failure reads as a lost session, and the connection holds no transaction.
 */
#include "db/uDbInternal.h"

#include "platform/rtl/StrUtils.h"

namespace dbinternal {

namespace {

// Tested in this order as parts of the lower-cased message.
const char* const kLostConnectionWords[] = {"shared", "memory",  "pipe",          "catastrophic",
                                            "oracle", "connect", "communication", "link"};

}  // namespace

bool SaysConnectionLost(const std::exception& e) {
  if (const auto* sqlError = dynamic_cast<const ESqlError*>(&e))
    return sqlError->Kind == TSqlErrorKind::ConnectionLost;
  const std::string m = LowerCase(e.what());
  // A word counts anywhere in the message, so "Disconnected" matches through "connect".
  for (const char* w : kLostConnectionWords)
    if (m.find(w) != std::string::npos) return true;
  return false;
}

bool TransactionPending(pConnection c) {
  // A null connection or driver connection counts as holding no transaction.
  const TSqlConnection* d = c ? c->Driverconnection() : nullptr;
  return d && (d->InTransaction() || d->TransactionAborted());
}

bool MayReconnect(const std::exception& e, pConnection c) {
  return SaysConnectionLost(e) && !TransactionPending(c);
}

}  // namespace dbinternal
