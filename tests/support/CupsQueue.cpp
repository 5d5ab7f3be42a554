/*
 * Keeps the process's print client variables pointed at a private CUPS queue for the lifetime of
 * one object, and reads back what that queue took in. The constructor saves the old values before
 * it overwrites them, and the destructor puts them back. Job ids link the queries: one asks the
 * server through lpstat, the others read the document files straight from the spool folder.
 */
#include "tests/support/CupsQueue.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/os/Process.h"

namespace qntest {

namespace {

std::string Get(const char* name, bool& had) {
  const char* v = std::getenv(name);
  had = v != nullptr;
  return v ? v : "";
}

// A variable that was not set before is removed, not left as an empty string, which getenv would
// still report as present.
void Restore(const char* name, bool had, const std::string& old) {
  if (had)
    setenv(name, old.c_str(), 1);
  else
    unsetenv(name);
}

}  // namespace

TCupsQueue::TCupsQueue() {
  bool unused = false;
  server_ = Get("QN_CUPS_SERVER", unused);
  spool_ = Get("QN_CUPS_SPOOL", unused);
  oldServer_ = Get("CUPS_SERVER", hadServer_);
  oldPrinter_ = Get("PRINTER", hadPrinter_);
  // Without the private server lp must still not reach the machine's own:
  // port 1 of loopback refuses every connection.
  setenv("CUPS_SERVER", server_.empty() ? "127.0.0.1:1" : server_.c_str(), 1);
  setenv("PRINTER", Queue, 1);
}

TCupsQueue::~TCupsQueue() {
  Restore("CUPS_SERVER", hadServer_, oldServer_);
  Restore("PRINTER", hadPrinter_, oldPrinter_);
}

std::string TCupsQueue::Port() const {
  const size_t colon = server_.rfind(':');
  return colon == std::string::npos ? "" : server_.substr(colon + 1);
}

std::string TCupsQueue::Received(int jobId) const {
  char name[32];
  // Five digits are a minimum width: job 7 gives "d00007-001".
  std::snprintf(name, sizeof name, "d%05d-001", jobId);
  std::ifstream in(std::filesystem::path(spool_) / name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool TCupsQueue::WaitCompleted(int jobId) const {
  // The closing space ends the number, so that waiting for job 1 is not satisfied by "qntest-12 ".
  const std::string wanted = std::string(Queue) + "-" + std::to_string(jobId) + " ";
  for (int i = 0; i < 200; ++i) {
    const TProcessResult r = RunProcess("lpstat", {"-h", server_, "-W", "completed", "-o", Queue});
    if (r.StdOut.find(wanted) != std::string::npos) return true;
    usleep(100000);
  }
  return false;
}

int TCupsQueue::LastJobId() const {
  int last = 0;
  std::error_code ec;
  // With the error code a spool folder that cannot be opened gives an empty listing, and so the
  // result 0.
  for (const auto& e : std::filesystem::directory_iterator(spool_, ec)) {
    const std::string n = e.path().filename().string();
    // "d" + the id + "-001": the documents stay, the control files may not.
    const size_t dash = n.find('-');
    if (n.size() < 2 || n[0] != 'd' || dash == std::string::npos) continue;
    // In "d00012-001" the first character after "d" that is no digit is the dash, so the name
    // counts; atoi then stops at that dash and yields 12.
    if (n.find_first_not_of("0123456789", 1) != dash) continue;
    last = std::max(last, std::atoi(n.c_str() + 1));
  }
  return last;
}

}  // namespace qntest
