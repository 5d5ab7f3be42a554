#include "platform/os/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/rtl/Exceptions.h"

std::string TSingleInstance::LockPath(const std::string& name) {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = tmp && *tmp ? tmp : "/tmp";
  if (dir.back() != '/') dir += '/';
  return dir + name;
}

TSingleInstance::TSingleInstance(const std::string& name) {
  const std::string path = LockPath(name);
  // Read-only is enough for flock, so the file that one user made serves the
  // runs of every other user as well. A symbolic link planted in the shared
  // folder is refused rather than followed; the descriptor is not inherited
  // by programs the run starts, which would otherwise keep the lock after it.
  fd_ = ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    const int err = errno;
    throw Exception("Cannot open the lock file " + path + ": " + std::strerror(err));
  }
  struct stat st {};
  // Whoever made the file lets everybody open it, whatever their umask was.
  if (::fstat(fd_, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 0444) != 0444)
    (void)::fchmod(fd_, 0644);
  int rc;
  do {
    rc = ::flock(fd_, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  held_ = rc == 0;
  if (!held_ && errno != EWOULDBLOCK) {
    const int err = errno;
    ::close(fd_);
    fd_ = -1;
    throw Exception("Cannot lock " + path + ": " + std::strerror(err));
  }
}

TSingleInstance::~TSingleInstance() {
  if (fd_ >= 0) ::close(fd_);
}
