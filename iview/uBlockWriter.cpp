#include "iview/uBlockWriter.h"

#include <cerrno>
#include <system_error>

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
      const bool ok = std::fwrite(fBlock.data(), 1, fLength, fFile) == fLength;
      fBlockDue = false;
      if (!ok) fError = errno != 0 ? errno : EIO;
      return fError;
    }
  }
  fDue.notify_one();
  return 0;
}

int TBlockWriter::Drain() {
  std::unique_lock<std::mutex> lock(fMutex);
  fIdle.wait(lock, [this] { return !fBlockDue; });
  return fError;
}

void TBlockWriter::Loop() {
  std::unique_lock<std::mutex> lock(fMutex);
  for (;;) {
    fDue.wait(lock, [this] { return fBlockDue || fStop; });
    if (!fBlockDue) return;
    std::FILE* f = fFile;
    const size_t n = fLength;
    const bool failed = fError != 0;
    lock.unlock();
    int error = 0;
    if (!failed && std::fwrite(fBlock.data(), 1, n, f) != n) error = errno != 0 ? errno : EIO;
    lock.lock();
    if (error != 0) fError = error;
    fBlockDue = false;
    fIdle.notify_all();
  }
}
