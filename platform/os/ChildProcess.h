#pragma once
// Work that may crash or run away, done in a forked copy of this process.
// The child runs one function that writes its answer to a pipe and then
// leaves with _exit, so it runs none of the parent's exit handlers or
// destructors and flushes none of its buffers. Before the function starts,
// the child closes every descriptor it inherited except the standard three
// and the pipe: the database connections and files of the parent stay the
// parent's alone. The parent reads the answer under a time limit and learns
// how the child ended; whatever the child does, the parent goes on.
//
// A forked child holds a copy of all the parent's memory, the database
// passwords among it. Work that a faulty library may make read past its
// buffers is a program of its own instead (RunChildProgram), started afresh
// with posix_spawn: the only memory it can read is its own.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

// Runs program (a path, never looked up on PATH, never through a shell) with
// args as a fresh process. It gets env as its whole environment, empty
// standard input, a pipe on its standard output whose text becomes Output,
// and the caller's standard error; no other descriptor of the caller. It
// applies its memory limit itself at its start (LimitOwnMemory) and ends
// with kChildOutOfMemory when it runs out. Still running at time, it is
// killed. Raises Exception "\"PROGRAM\" cannot be started: REASON" when the
// program cannot be started (missing, not executable).
TChildResult RunChildProgram(const std::string& program, const std::vector<std::string>& args,
                             const std::vector<std::string>& env, std::chrono::milliseconds time);

// For such a program at its start: its address space may grow by bytes
// beyond what it holds now (not applied under AddressSanitizer, as for a
// forked child).
void LimitOwnMemory(size_t bytes);
