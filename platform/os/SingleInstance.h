#pragma once
// The machine-wide guard that lets one run of the program at a time: an
// exclusive flock on a lock file of the guard's name in the system's
// temporary folder ($TMPDIR, else /tmp). The lock lives as long as the
// object; the kernel drops it when the process ends in any way, so a run that
// crashed never leaves the next one locked out.

#include <string>

class TSingleInstance {
 public:
  // Tries the lock once, without waiting. Raises Exception when the lock
  // file cannot be opened at all (then nothing says whether another run is
  // active).
  explicit TSingleInstance(const std::string& name);
  TSingleInstance(const TSingleInstance&) = delete;
  TSingleInstance& operator=(const TSingleInstance&) = delete;
  ~TSingleInstance();

  // False when another process holds the lock.
  bool Held() const { return held_; }

  // Where the lock file of that name lives.
  static std::string LockPath(const std::string& name);

 private:
  int fd_ = -1;
  bool held_ = false;
};
