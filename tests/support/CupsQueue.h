#pragma once
// The private print server of scripts/services for one test: while a
// TCupsQueue lives, CUPS_SERVER names that server and PRINTER the queue
// "qntest", so that no lp of a test reaches the machine's own server. The
// server keeps every job's document in its spool after the job completes;
// that file is what the queue received (its device discards it).

#include <string>

namespace qntest {

class TCupsQueue {
 public:
  TCupsQueue();
  ~TCupsQueue();
  TCupsQueue(const TCupsQueue&) = delete;
  TCupsQueue& operator=(const TCupsQueue&) = delete;

  // scripts/services started the server (QN_CUPS_SERVER and QN_CUPS_SPOOL).
  bool Present() const { return !server_.empty() && !spool_.empty(); }
  // "127.0.0.1:PORT"
  const std::string& Server() const { return server_; }
  std::string Port() const;
  static constexpr const char* Queue = "qntest";

  // The bytes the queue received for the job ("" when there is no such job).
  std::string Received(int jobId) const;
  // Waits (up to 20 s) until the job has completed; false when it has not.
  bool WaitCompleted(int jobId) const;
  // The highest job id whose document is in the spool (0 for none).
  int LastJobId() const;

 private:
  std::string server_, spool_;
  std::string oldServer_, oldPrinter_;
  bool hadServer_ = false, hadPrinter_ = false;
};

}  // namespace qntest
