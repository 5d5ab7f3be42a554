#pragma once
// Other programs (the print spooler's clients, the desktop's opener) started
// with an argument list, never through a shell: no text of ours is ever read
// as a command line. The child leads a process group of its own, so that at
// the time limit the whole group it may have started is killed by its id and
// nothing is left running behind the caller.

#include <chrono>
#include <string>
#include <vector>

struct TProcessResult {
  // The exit status, or 128 + the signal that ended the child.
  int ExitCode = 0;
  std::string StdOut, StdErr;
  // The limit was reached and the group was killed.
  bool TimedOut = false;
};

// Runs program (looked up on PATH) with args and waits for it, reading both
// of its outputs while it runs so that a child that writes much never blocks.
// Its input is empty. Raises Exception when the program cannot be started.
TProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                          std::chrono::milliseconds timeout = std::chrono::seconds(60));
