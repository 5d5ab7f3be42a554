#pragma once
// What every program this system starts with posix_spawn shares: an
// argument vector of the program's name and its arguments, and attributes
// that give the program the default signal dispositions and an empty signal
// mask, whatever the caller ignores or blocks.

#include <signal.h>
#include <spawn.h>

#include <string>
#include <vector>

// Texts as the NULL-ended vector posix_spawn takes; the vector points into
// this object's own copies.
class TSpawnVector {
 public:
  explicit TSpawnVector(std::vector<std::string> words) : words_(std::move(words)) {
    for (auto& w : words_) ptrs_.push_back(w.data());
    ptrs_.push_back(nullptr);
  }
  TSpawnVector(const std::string& program, const std::vector<std::string>& args)
      : TSpawnVector(Join(program, args)) {}
  TSpawnVector(const TSpawnVector&) = delete;
  TSpawnVector& operator=(const TSpawnVector&) = delete;
  char** Data() { return ptrs_.data(); }

 private:
  static std::vector<std::string> Join(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> w;
    w.reserve(args.size() + 1);
    w.push_back(program);
    w.insert(w.end(), args.begin(), args.end());
    return w;
  }
  std::vector<std::string> words_;
  std::vector<char*> ptrs_;
};

// attr initialised with the default dispositions and an empty mask, and
// flags (POSIX_SPAWN_SETPGROUP, ...) besides.
inline void InitSpawnAttributes(posix_spawnattr_t& attr, short flags = 0) {
  posix_spawnattr_init(&attr);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attr, &all);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, static_cast<short>(flags | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));
}
