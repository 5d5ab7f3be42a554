#include "iview/uBlockWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace {

constexpr long long kReserveStep = 16ll << 20;
// A block goes to the file in writes of at most this much: a write of two
// megabytes or more can take the kernel many times as long a megabyte.
constexpr size_t kWriteSlice = size_t{1} << 20;

}  // namespace

void TBlockWriter::Stop() {
  if (!fThread.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(fMutex);
    fStop = true;
  }
  fDue.notify_one();
  fThread.join();
  fStop = false;
}

int TBlockWriter::Hand(std::FILE* File, std::string& Block, size_t Length) {
  std::unique_lock<std::mutex> lock(fMutex);
  fIdle.wait(lock, [this] { return !fBlockDue; });
  if (fError != 0) return fError;
  fBlock.swap(Block);
  fLength = Length;
  fFile = File;
  fBlockDue = true;
  lock.unlock();
  if (!fThread.joinable()) {
    try {
      fThread = std::thread([this] { Loop(); });
    } catch (const std::system_error&) {
      // No thread to be had: the block is written here.
      const int error = WriteBlock();
      fBlockDue = false;
      if (error != 0) fError = error;
      return fError;
    }
  }
  fDue.notify_one();
  return 0;
}

int TBlockWriter::Drain() {
  std::unique_lock<std::mutex> lock(fMutex);
  fIdle.wait(lock, [this] { return !fBlockDue; });
  if (fReservedFd >= 0) {
    // The reserved room beyond the last byte goes back: cutting the file
    // at its own length frees it.
    struct stat st{};
    if (fstat(fReservedFd, &st) == 0 && ftruncate(fReservedFd, st.st_size) != 0 && fError == 0)
      fError = errno != 0 ? errno : EIO;
    fReservedFd = -1;
    fReservedTo = 0;
  }
  return fError;
}

void TBlockWriter::Reserve(int Fd, size_t Length) {
  const off_t at = lseek(Fd, 0, SEEK_CUR);
  if (at < 0) {
    fReserving = false;
    return;
  }
  const long long end = static_cast<long long>(at) + static_cast<long long>(Length);
  if (Fd == fReservedFd && end <= fReservedTo) return;
  const long long size = std::max(kReserveStep, static_cast<long long>(Length));
  // Only room: the file's length stays what the writes make it. A file
  // system without it, or too full for it, takes the blocks as they come.
  if (fallocate(Fd, FALLOC_FL_KEEP_SIZE, at, size) != 0) {
    fReserving = false;
    return;
  }
  fReservedFd = Fd;
  fReservedTo = static_cast<long long>(at) + size;
}

int TBlockWriter::WriteBlock() {
  if (fReserving) {
    const int fd = fileno(fFile);
    if (fd >= 0) Reserve(fd, fLength);
  }
  for (size_t at = 0; at < fLength;) {
    const size_t n = std::min(kWriteSlice, fLength - at);
    if (std::fwrite(fBlock.data() + at, 1, n, fFile) != n) return errno != 0 ? errno : EIO;
    at += n;
  }
  return 0;
}

void TBlockWriter::Loop() {
  std::unique_lock<std::mutex> lock(fMutex);
  for (;;) {
    fDue.wait(lock, [this] { return fBlockDue || fStop; });
    if (!fBlockDue) return;
    const bool failed = fError != 0;
    lock.unlock();
    const int error = failed ? 0 : WriteBlock();
    lock.lock();
    if (error != 0) fError = error;
    fBlockDue = false;
    fIdle.notify_all();
  }
}
