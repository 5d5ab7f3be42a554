#pragma once
// Documents handed to a print queue. Printing goes through the CUPS client
// "lp", started with an argument list and waited for, so that a queue that
// refuses a job is an error the caller sees, with the spooler's own words.

#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"

// The spooler refused a job or could not be reached; the message is lp's.
class EPrintError : public Exception {
 public:
  using Exception::Exception;
};

struct TPrintJob {
  // host or host:port of the print server; empty: the CUPS_SERVER of the
  // environment, else the machine's own server.
  std::string Host;
  // The queue; empty: the server's default destination (or PRINTER).
  std::string Queue;
  int Copies = 1;
  // PPD names: a size ("A4", "Letter", "Custom.216x279mm") and a source
  // ("Tractor"); empty leaves the queue's default.
  std::string Media;
  std::string InputSlot;
  // 0: the queue's default; 3 portrait, 4 landscape (IPP values).
  int Orientation = 0;
  // The document goes to the printer as it is, printer codes and all.
  bool Raw = true;
};

// A printer or print-server name taken from a settings file: letters,
// digits, ".", "_" and "-", not starting with "-" (it would read as an
// option of lp); with host, a ":" and a port of up to five digits may follow.
bool PlainPrinterName(const std::string& s, bool host);

class TPrintSink {
 public:
  // Prints file and gives the job id the spooler assigned. Raises
  // EPrintError with lp's message when the job is refused.
  int Print(const std::string& file, const TPrintJob& job);
  // The arguments of the last lp call, for a caller that reports them.
  std::vector<std::string> LastArgs;
};
