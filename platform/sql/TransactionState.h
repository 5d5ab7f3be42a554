#pragma once
// The transaction state every backend keeps in the same way, so that the
// layer above sees one behaviour whatever the server:
//
//   open      StartTransaction succeeded and neither Commit nor Rollback
//             has ended it yet
//   aborted   the server ended the open transaction by itself (deadlock,
//             serialization failure, a lock-wait time-out that rolled it
//             back) or the session was lost while it was open; its work is
//             gone. Every statement, begin and commit raises the error that
//             ended it until the caller's Rollback, which has nothing left to
//             undo and clears the state. Statements in between would run
//             outside any transaction and commit on their own, which the
//             caller believes it can still roll back.
//
// Only the backends in this folder use it.

#include <optional>

#include "platform/sql/Sql.h"

class TSqlTransactionState {
 public:
  bool Open() const { return open_; }
  bool Aborted() const { return ended_.has_value(); }

  // Raises the error that ended the transaction while it is not rolled back.
  void RequireUsable() const {
    if (ended_) throw *ended_;
  }
  // Before a begin: an ended transaction raises as above; an open one is
  // left untouched, neither committed nor restarted.
  void RequireNoneOpen() const {
    RequireUsable();
    if (open_)
      throw ESqlError("A transaction is already open on this connection", TSqlErrorKind::Other);
  }

  void Begun() { open_ = true; }
  // Commit or rollback ended it as asked.
  void Ended() { open_ = false; }

  // A failure the backend is about to raise: one that means the transaction
  // is gone on the server puts an open transaction into the aborted state.
  void Failed(const ESqlError& error) {
    if (!open_) return;
    if (error.Kind != TSqlErrorKind::TransactionRolledBack &&
        error.Kind != TSqlErrorKind::ConnectionLost)
      return;
    open_ = false;
    ended_ = error;
  }

  // The caller's rollback: true when the transaction had been aborted, which
  // leaves nothing to undo; the state is clear afterwards either way.
  bool TakeAborted() {
    const bool was = ended_.has_value();
    ended_.reset();
    return was;
  }

  // A session opened or closed: nothing of the old one remains.
  void Reset() {
    open_ = false;
    ended_.reset();
  }

 private:
  bool open_ = false;
  std::optional<ESqlError> ended_;
};
