/*
 * Starts a program and gathers both of its outputs under one deadline. Two pipes carry the
 * outputs; a poll loop empties them until both close or time runs out, then a second loop waits
 * for the child. Running out of time in either loop leads to the same kill of the process group.
 */
#include "platform/os/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/os/Spawn.h"
#include "platform/rtl/Exceptions.h"

extern char** environ;

namespace {

// Owns one descriptor. After Close it holds -1, which the poll loop takes as "this stream has
// ended".
struct TFd {
  int fd = -1;
  ~TFd() { Close(); }
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

[[noreturn]] void Fail(const std::string& what, int err) {
  throw Exception(what + ": " + std::strerror(err));
}

// Reads what is there; false at the end of the stream.
bool Drain(TFd& f, std::string& into) {
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<size_t>(n));
      continue;
    }
    // A signal restarts the read, and EAGAIN means empty for now. End of stream or another error
    // closes f.
    if (n < 0 && (errno == EINTR)) continue;
    if (n < 0 && errno == EAGAIN) return true;
    f.Close();
    return false;
  }
}

}  // namespace

TProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                          std::chrono::milliseconds timeout) {
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0) Fail("Cannot make a pipe", errno);
  TFd outRead{out[0]}, outWrite{out[1]};
  if (pipe2(err, O_CLOEXEC) != 0) Fail("Cannot make a pipe", errno);
  TFd errRead{err[0]}, errWrite{err[1]};

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, outWrite.fd, 1);
  posix_spawn_file_actions_adddup2(&fa, errWrite.fd, 2);
  posix_spawnattr_t attr;
  InitSpawnAttributes(attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  TSpawnVector argv(program, args);

  pid_t pid = 0;
  // posix_spawnp returns its error number, so rc goes to Fail, not errno.
  const int rc = posix_spawnp(&pid, program.c_str(), &fa, &attr, argv.Data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) Fail("Cannot start \"" + program + "\"", rc);
  // While the parent holds a write end, its reader would never see the end of the stream.
  outWrite.Close();
  errWrite.Close();
  // Drain reads until EAGAIN and runs on both pipes when either is ready, so a blocking read would
  // hang there.
  fcntl(outRead.fd, F_SETFL, O_NONBLOCK);
  fcntl(errRead.fd, F_SETFL, O_NONBLOCK);

  TProcessResult result;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (outRead.fd >= 0 || errRead.fd >= 0) {
    // Rounding up makes 0.4 ms left a wait of 1 ms, not an early timeout.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      result.TimedOut = true;
      break;
    }
    pollfd p[2];
    nfds_t n = 0;
    if (outRead.fd >= 0) p[n++] = {outRead.fd, POLLIN, 0};
    if (errRead.fd >= 0) p[n++] = {errRead.fd, POLLIN, 0};
    const int ready = poll(p, n, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    if (outRead.fd >= 0) Drain(outRead, result.StdOut);
    if (errRead.fd >= 0) Drain(errRead, result.StdErr);
  }
  // At the limit the group goes, by its id: the child and what it started.
  // A child that closed its outputs but lives on is waited for up to the limit.
  int status = 0;
  for (;;) {
    if (!result.TimedOut) {
      const pid_t w = waitpid(pid, &status, WNOHANG);
      if (w == pid) break;
      if (w < 0 && errno != EINTR) break;
      if (std::chrono::steady_clock::now() >= deadline) {
        result.TimedOut = true;
      } else {
        usleep(2000);
        continue;
      }
    }
    // The child is not reaped yet, so its id cannot have passed to another group.
    kill(-pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    break;
  }
  // A child ended by SIGKILL (9) gives 137.
  if (WIFSIGNALED(status))
    result.ExitCode = 128 + WTERMSIG(status);
  else if (WIFEXITED(status))
    result.ExitCode = WEXITSTATUS(status);
  return result;
}
