#pragma once
// Large output blocks written to their file by a helper thread while the
// next block fills: the bytes are made while the file system takes the
// block before. The thread is joined before the writer goes, so no write
// outlasts the file's owner.
//
// The file's room is reserved ahead of the blocks, some megabytes at a
// time: ext4 then takes a block without finding room for every page of it
// on its own, about a third less time a megabyte. Drain gives back what was
// reserved past the file's end.

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

class TBlockWriter {
 public:
  TBlockWriter() = default;
  TBlockWriter(const TBlockWriter&) = delete;
  TBlockWriter& operator=(const TBlockWriter&) = delete;
  ~TBlockWriter() { Stop(); }
  // Writes a block handed and not yet written, then ends the thread; for
  // an owner that closes the file before its members go.
  void Stop();

  // Hands the first Length bytes of Block to be written to File, after the
  // block before is written. Block then holds the storage of the block
  // written before, its size and bytes as they were: a filler that keeps
  // writing into room past its length does not make the room again.
  // Returns the first errno a write met (the block is then not handed), or
  // 0.
  int Hand(std::FILE* File, std::string& Block, size_t Length);
  // Waits for the block in writing and gives back the room reserved past
  // the end of the file; returns the first errno a write met, or 0. An
  // owner drains before it closes the file.
  int Drain();

 private:
  void Loop();
  // Writes the block handed, its room reserved first; returns the errno of
  // a failed write, or 0.
  int WriteBlock();
  void Reserve(int Fd, size_t Length);

  std::thread fThread;
  std::mutex fMutex;
  std::condition_variable fDue, fIdle;
  std::string fBlock;
  size_t fLength = 0;
  std::FILE* fFile = nullptr;
  bool fBlockDue = false, fStop = false;
  int fError = 0;
  // Reserved up to fReservedTo in fReservedFd; no more tries once the file
  // system refuses.
  int fReservedFd = -1;
  long long fReservedTo = 0;
  bool fReserving = true;
};
