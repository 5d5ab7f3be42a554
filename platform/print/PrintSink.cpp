/*
 * Turns a print job into the argument list of one lp call and reads the job id from its answer.
 * Print runs lp through RunProcess and makes a timeout, a failing exit status or an answer without
 * an id an EPrintError. The name check stands apart: Print does not call it.
 */
#include "platform/print/PrintSink.h"

#include <cctype>
#include <cstdlib>

#include "platform/os/Process.h"
#include "platform/rtl/StrUtils.h"

namespace {

// "request id is qntest-12 (1 file(s))": the number after the queue's name.
int JobId(const std::string& out) {
  // The last dash is the one that counts, as a queue's name may hold dashes: "lab-2-12" gives 12.
  // Text of another form gives 0, which Print reports as an error.
  const std::string lead = "request id is ";
  const size_t at = out.find(lead);
  if (at == std::string::npos) return 0;
  size_t end = out.find_first_of(" \r\n", at + lead.size());
  if (end == std::string::npos) end = out.size();
  const std::string id = out.substr(at + lead.size(), end - at - lead.size());
  const size_t dash = id.rfind('-');
  return dash == std::string::npos ? 0 : std::atoi(id.c_str() + dash + 1);
}

}  // namespace

bool PlainPrinterName(const std::string& s, bool host) {
  if (s.empty()) return false;
  // With host, "srv:631" splits into "srv" and "631"; without it the colon stays in the name and
  // fails the letter check.
  const size_t colon = host ? s.find(':') : std::string::npos;
  const std::string name = s.substr(0, colon);
  if (name.empty() || name[0] == '-') return false;
  for (unsigned char c : name)
    if (!std::isalnum(c) && c != '.' && c != '_' && c != '-') return false;
  if (colon == std::string::npos) return true;
  const std::string port = s.substr(colon + 1);
  if (port.empty() || port.size() > 5) return false;
  for (unsigned char c : port)
    if (!std::isdigit(c)) return false;
  return true;
}

int TPrintSink::Print(const std::string& file, const TPrintJob& job) {
  std::vector<std::string> a;
  if (!job.Host.empty()) a.insert(a.end(), {"-h", job.Host});
  if (!job.Queue.empty()) a.insert(a.end(), {"-d", job.Queue});
  if (job.Raw) a.insert(a.end(), {"-o", "raw"});
  a.insert(a.end(), {"-n", std::to_string(job.Copies > 0 ? job.Copies : 1)});
  if (!job.Media.empty()) a.insert(a.end(), {"-o", "media=" + job.Media});
  if (job.Orientation == 3 || job.Orientation == 4)
    a.insert(a.end(), {"-o", "orientation-requested=" + std::to_string(job.Orientation)});
  if (!job.InputSlot.empty()) a.insert(a.end(), {"-o", "InputSlot=" + job.InputSlot});
  // Everything after "--" is a file, whatever its name begins with.
  a.insert(a.end(), {"--", file});
  // Stored before the run, so the arguments can be read after a failure too.
  LastArgs = a;
  const TProcessResult r = RunProcess("lp", a);
  // Tested first, since a killed lp also has a failing exit status.
  if (r.TimedOut) throw EPrintError("lp did not answer within its time limit");
  if (r.ExitCode != 0) {
    const std::string msg = Trim(r.StdErr);
    throw EPrintError(msg.empty() ? "lp ended with exit status " + std::to_string(r.ExitCode) : msg);
  }
  const int id = JobId(r.StdOut);
  if (id <= 0) throw EPrintError("lp gave no job id: " + Trim(r.StdOut));
  return id;
}
