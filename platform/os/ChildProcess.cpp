/*
 * Runs work in a child process and returns the bytes it wrote to a pipe together with the way it
 * ended. The work is either a callable run in a fork of this process or a program started with
 * posix_spawn whose standard output is the pipe. Both ways hand the pid and the read end to
 * Collect, which reads until end of file or the deadline, then reaps the child and classifies its
 * status. The parent must close its own copy of the write end before collecting, or end of file
 * would never arrive.
 */
#include "platform/os/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/os/Spawn.h"
#include "platform/rtl/Exceptions.h"

#if defined(__SANITIZE_ADDRESS__)
#define QN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QN_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

// The descriptor the pipe's write end gets in the child; all above it close.
constexpr int kChildPipe = 3;

#if !defined(QN_ADDRESS_SANITIZER)
// The address space the child holds now, from /proc/self/statm (in pages).
size_t MappedBytes() {
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[64] = {};
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return 0;
  // The first number of statm is the total mapped size, and strtoull stops at the blank after it:
  // "5000 1200 ..." with pages of 4096 bytes gives 20480000.
  return static_cast<size_t>(std::strtoull(buf, nullptr, 10)) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}
#endif

[[noreturn]] void ChildMain(int writeEnd, const std::function<int(int)>& body, const TChildLimits& limits) {
  // With a pipe on 3 (read) and 4 (write), dup2 replaces the inherited read end by the write end,
  // and close_range then drops 4.
  if (writeEnd != kChildPipe && dup2(writeEnd, kChildPipe) < 0) _exit(127);
  close_range(kChildPipe + 1, ~0U, 0);
  // Nothing the work might start may keep the answer open.
  fcntl(kChildPipe, F_SETFD, FD_CLOEXEC);
  // An ignored SIGPIPE would be inherited through fork; with the default action, a write after the
  // parent closed its end kills the child.
  signal(SIGPIPE, SIG_DFL);
  LimitOwnMemory(limits.MemoryBytes);
  int status = 1;
  try {
    status = body(kChildPipe);
  } catch (const std::bad_alloc&) {
    status = kChildOutOfMemory;
  } catch (...) {
    status = 1;
  }
  // Skips exit handlers and the flushing of stdio buffers copied from the parent, which would
  // otherwise take effect a second time.
  _exit(status);
}

// Kills and reaps the child unless it was reaped already.
struct TChildGuard {
  pid_t pid;
  int readEnd;
  bool reaped = false;
  int Wait() {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Once reaped, the pid may be given to another process, so the destructor must not signal it.
    reaped = true;
    return status;
  }
  // Covers the exits of Collect by exception, such as a failed poll: no running child or zombie
  // stays behind.
  ~TChildGuard() {
    if (readEnd >= 0) ::close(readEnd);
    if (!reaped) {
      kill(pid, SIGKILL);
      Wait();
    }
  }
};

}  // namespace

std::string TChildResult::Describe() const {
  switch (End) {
    case TChildEnd::Signalled: return "was killed by signal " + std::to_string(Code);
    case TChildEnd::OutOfMemory: return "exceeded its memory limit";
    case TChildEnd::TimedOut: {
      // 5000 ms reads "5 s", 1500 ms reads "1500 ms" and zero reads "0 ms".
      const auto ms = Limit.count();
      return "timed out after " + (ms > 0 && ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms");
    }
    case TChildEnd::Exited: break;
  }
  return "ended with exit status " + std::to_string(Code);
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A pipe may take only part of the data; the loop goes on with the rest.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

namespace {

// Reads the child's answer from readEnd up to the time limit and reaps it.
TChildResult Collect(pid_t pid, int readEnd, std::chrono::milliseconds time) {
  TChildGuard child{pid, readEnd};
  TChildResult result;
  result.Limit = time;
  // Fixed once, so a child that keeps writing small pieces cannot extend its time.
  const auto deadline = std::chrono::steady_clock::now() + time;
  bool timedOut = false;
  char buf[65536];
  for (;;) {
    // Rounded up: 0.4 ms left becomes 1, where truncation would give 0 and report the timeout
    // early.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{child.readEnd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) throw Exception(std::string("Cannot wait for a child process: ") + std::strerror(errno));
    if (ready <= 0) continue;
    const ssize_t n = ::read(child.readEnd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      break;
    }
    if (n == 0) break;
    result.Output.append(buf, static_cast<size_t>(n));
  }
  // Must come before Wait, which would otherwise block on a child that is still running.
  if (timedOut) kill(pid, SIGKILL);
  const int status = child.Wait();
  // Tested before the signal, since the SIGKILL sent above would otherwise be reported as
  // Signalled.
  if (timedOut) {
    result.End = TChildEnd::TimedOut;
  } else if (WIFSIGNALED(status)) {
    result.End = TChildEnd::Signalled;
    result.Code = WTERMSIG(status);
  } else {
    result.Code = WEXITSTATUS(status);
    result.End = result.Code == kChildOutOfMemory ? TChildEnd::OutOfMemory : TChildEnd::Exited;
  }
  return result;
}

}  // namespace

void LimitOwnMemory(size_t bytes) {
#if defined(QN_ADDRESS_SANITIZER)
  (void)bytes;
#else
  if (bytes == 0) return;
  // The limit counts from what the fork already maps: with 300 MB inherited, 100 MB allowed gives
  // a cap of 400 MB.
  const rlim_t as = MappedBytes() + bytes;
  const rlimit lim{as, as};
  setrlimit(RLIMIT_AS, &lim);
#endif
}

TChildResult RunInChild(const std::function<int(int fd)>& body, const TChildLimits& limits) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw Exception(std::string("Cannot make a pipe: ") + std::strerror(errno));
  const pid_t pid = fork();
  if (pid < 0) {
    // Saved first, because close may change errno.
    const int err = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    throw Exception(std::string("Cannot start a child process: ") + std::strerror(err));
  }
  if (pid == 0) ChildMain(fds[1], body, limits);
  ::close(fds[1]);
  return Collect(pid, fds[0], limits.Time);
}

TChildResult RunChildProgram(const std::string& program, const std::vector<std::string>& args,
                             const std::vector<std::string>& env, std::chrono::milliseconds time) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw Exception(std::string("Cannot make a pipe: ") + std::strerror(errno));

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The answer's end first: it may itself be number 0 in a caller without
  // a standard input.
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  // Descriptors the caller opened without O_CLOEXEC (a library's socket,
  // a file) stay the caller's.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  posix_spawnattr_t attr;
  InitSpawnAttributes(attr);
  TSpawnVector argv(program, args);
  TSpawnVector envp(env);

  pid_t pid = 0;
  // The error comes back as the return value, not in errno.
  const int rc = posix_spawn(&pid, program.c_str(), &fa, &attr, argv.Data(), envp.Data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    throw Exception("\"" + program + "\" cannot be started: " + std::strerror(rc));
  }
  return Collect(pid, fds[0], time);
}
