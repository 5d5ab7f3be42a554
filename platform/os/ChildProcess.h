#pragma once
// Work that may crash or run away, done in a forked copy of this process.
// The child runs one function that writes its answer to a pipe and then
// leaves with _exit, so it runs none of the parent's exit handlers or
// destructors and flushes none of its buffers. Before the function starts,
// the child closes every descriptor it inherited except the standard three
// and the pipe: the database connections and files of the parent stay the
// parent's alone. The parent reads the answer under a time limit and learns
// how the child ended; whatever the child does, the parent goes on.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

struct TChildLimits {
  // How much address space the child may take beyond what it inherited
  // (a forked child starts with the parent's mappings); 0 for no limit.
  // Not applied in a build with AddressSanitizer, whose shadow memory alone
  // reserves terabytes of address space.
  size_t MemoryBytes = 0;
  std::chrono::milliseconds Time{60000};
};

enum class TChildEnd { Exited, Signalled, TimedOut, OutOfMemory };

struct TChildResult {
  TChildEnd End = TChildEnd::Exited;
  int Code = 0;  // the exit status (Exited) or the signal (Signalled)
  std::chrono::milliseconds Limit{0};
  std::string Output;  // all the child wrote, also when it ended badly
  // How the child ended, worded to follow the name of what it did:
  // "was killed by signal 11", "exceeded its memory limit",
  // "timed out after 60 s", "ended with exit status 3".
  std::string Describe() const;
};

// A child's exit status that stands for running out of memory: a
// std::bad_alloc escaping the function ends the child with it.
constexpr int kChildOutOfMemory = 125;

// Runs body in the child with the write end of the pipe and ends the child
// with the status body returns (an exception other than std::bad_alloc gives
// status 1). A child still running at the time limit is killed. Raises
// Exception when no child can be started.
TChildResult RunInChild(const std::function<int(int fd)>& body, const TChildLimits& limits);

// Writes all of data to fd; false when it cannot (the reader went away).
bool WriteAll(int fd, std::string_view data);
