#pragma once
// The page file between the passes: Windows-1252 text with CR LF line ends,
// one record per line: the line index, "¿", the markup line.

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "markup/UPrintReport.h"

class TPrintReport::TPageFile {
 public:
  TPageFile() = default;
  ~TPageFile();
  TPageFile(const TPageFile&) = delete;
  TPageFile& operator=(const TPageFile&) = delete;
  // Opens the file for writing from its start. An existing file is
  // written over in place and cut to what was written when it is closed:
  // emptying it first made the system free and then allocate again every
  // page of it, which cost more than the writing itself.
  void Rewrite(const std::string& path);
  bool IsOpen() const { return fd_ >= 0; }
  // Raises EInOutError 103 when the file is not open.
  void WriteLine(const std::string& line);
  // Bytes as they are, already in the file's code page and line ends.
  void WriteBytes(const char* data, size_t n);
  // The records in order, as WriteLine would write each.
  void WriteRecords(const TPageRecords& records);
  // What was written reaches the file.
  void Flush();
  void Close();
  // Whether the file open as fd is this one as its last Close left it and
  // every line written was stored as is: no character the code page holds
  // above 0x7F under 0xA0, no line feed inside a line. Such a file is its
  // own faithful copy, byte for byte.
  bool ClosedAsIs(int fd) const;
  // The same, for the file at path, without opening it.
  bool ClosedAsIsAt(const std::string& path) const;
  // Appends this file's bytes to out from what was kept of them while they
  // were written: false, with nothing written, when they were not all kept
  // or the file is not as its last Close left it (ClosedAsIs).
  bool CopyKeptTo(TPageFile& out) const;
  // Every byte of the file as its last Close left it was kept.
  bool KeptWhole() const { return keeping_ && closedAsIs_ && keptBytes_ == closedSize_; }
  // Appends the rest of the file open as fd; false, with nothing written,
  // when the system cannot copy between these files (the caller then reads
  // and writes itself).
  bool CopyFrom(int fd);

 private:
  // Records are gathered here and written in large pieces.
  static constexpr size_t kChunk = 256 * 1024;
  // The pieces written are kept, up to this many bytes, for a saved copy
  // to be written from them: reading the file back costs a second pass
  // of the system over every byte.
  static constexpr uint64_t kKeptLimit = 16 * 1024 * 1024;
  void WriteBuffer();
  // Writes what is buffered, cuts what an older file left beyond it and
  // closes; the first failure's errno, or 0.
  int Finish();
  int fd_ = -1;
  // Bytes written since Rewrite, and the file's length when it was opened.
  uint64_t written_ = 0;
  uint64_t oldSize_ = 0;
  // Bytes buf_[0, used_) are waiting; the rest, up to cap_, is room kept
  // for more. Not a string: a new piece is written before it is read, and
  // clearing each first cost as much as filling it.
  std::unique_ptr<char[]> buf_;
  size_t cap_ = 0;
  size_t used_ = 0;
  // Room for n more bytes at the end of what is waiting.
  char* Room(size_t n) {
    if (cap_ < used_ + n) Grow(used_ + n);
    return buf_.get() + used_;
  }
  void Grow(size_t need);
  // The pieces written since Rewrite, in order, while keeping_.
  struct TPiece {
    std::unique_ptr<char[]> Data;
    size_t Size = 0;
  };
  std::vector<TPiece> kept_;
  uint64_t keptBytes_ = 0;
  bool keeping_ = true;
  // Keeps buf_[0, used_) once written, or stops keeping.
  void Keep();
  void Forget();
  // Every line so far went in as is (see ClosedAsIs).
  bool asIs_ = true;
  // The file as the last Close left it, when that Close succeeded.
  bool closedAsIs_ = false;
  bool SameAsClosed(const struct ::stat& st) const;
  uint64_t closedDev_ = 0, closedIno_ = 0, closedSize_ = 0;
  int64_t closedMtimeSec_ = 0, closedMtimeNsec_ = 0, closedCtimeSec_ = 0, closedCtimeNsec_ = 0;
};

namespace printreport {

// Reads a page file record by record, one record ahead, so that a reader
// knows whether the record it holds is the file's last.
class TPageReader {
 public:
  // Raises EInOutError when the file cannot be opened.
  explicit TPageReader(const std::string& path);
  ~TPageReader();
  TPageReader(const TPageReader&) = delete;
  TPageReader& operator=(const TPageReader&) = delete;
  bool Next(std::string& line);
  // Nothing follows the record Next gave last.
  bool AtEnd() const { return !hasNext_; }
  void Close();

 private:
  bool ReadRaw(std::string& line);
  FILE* f_ = nullptr;
  char* buf_ = nullptr;
  size_t cap_ = 0;
  std::string next_;
  bool hasNext_ = false;
};

// "¿" as the markup holds it.
inline constexpr const char* kSep = "\xC2\xBF";

// The markup of a record (after its first "¿"; the whole line without one)
// and its line index (before it), which raises EConvertError when it is
// not a number.
std::string RecordMarkup(const std::string& line);
std::string RecordIndexText(const std::string& line);
int RecordIndex(const std::string& line);
std::string Record(int index, const std::string& markup);
void AppendRecord(std::string& out, int index, const std::string& markup);

}  // namespace printreport
