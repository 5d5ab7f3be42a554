#pragma once
// Large output blocks written to their file by a helper thread while the
// next block fills: the bytes are made while the file system takes the
// block before. The thread is joined before the writer goes, so no write
// outlasts the file's owner.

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
  // Waits for the block in writing; returns the first errno a write met,
  // or 0.
  int Drain();

 private:
  void Loop();

  std::thread fThread;
  std::mutex fMutex;
  std::condition_variable fDue, fIdle;
  std::string fBlock;
  size_t fLength = 0;
  std::FILE* fFile = nullptr;
  bool fBlockDue = false, fStop = false;
  int fError = 0;
};
