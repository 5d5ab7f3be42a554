#pragma once
// The network peers of the tests: the Python scripts beside this header,
// run with Debian's /usr/bin/python3 on 127.0.0.1 at a free port that the
// script chooses and prints ("PORT <n>"), and ended by their pid.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>
#include "tests/support/SourceTree.h"

extern char** environ;

namespace peers {

inline std::string Script(const std::string& name) {
  return (qntest::SourceTree() / "tests" / "runner" / "peers" / name).string();
}

class TPeer {
 public:
  TPeer(const std::string& script, const std::vector<std::string>& args) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> all{"/usr/bin/python3", Script(script)};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    if (rc != 0) {
      close(out[0]);
      throw std::runtime_error("cannot start " + script);
    }
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&p, 1, 15000) > 0) {
      char buf[64];
      const ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    if (line.compare(0, 5, "PORT ") != 0) {
      Stop();
      throw std::runtime_error(script + " did not start: " + line);
    }
    port_ = std::stoi(line.substr(5));
  }
  TPeer(const TPeer&) = delete;
  TPeer& operator=(const TPeer&) = delete;
  ~TPeer() { Stop(); }

  int Port() const { return port_; }

  // Ends the peer now; the connections it held close. Nothing once ended.
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// Stops the peer when the deadline still lives after the seconds, so that a
// client missing a time limit fails its test instead of hanging it.
class TDeadline {
 public:
  TDeadline(TPeer& peer, double seconds)
      : watch_([this, &peer, seconds] {
          std::unique_lock<std::mutex> lock(m_);
          if (!cv_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return done_; }))
            peer.Stop();
        }) {}
  TDeadline(const TDeadline&) = delete;
  TDeadline& operator=(const TDeadline&) = delete;
  ~TDeadline() {
    {
      std::lock_guard<std::mutex> lock(m_);
      done_ = true;
    }
    cv_.notify_one();
    watch_.join();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread watch_;  // last: it starts once the rest is ready
};

}  // namespace peers
