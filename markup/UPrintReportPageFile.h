#pragma once
// The page file between the passes: Windows-1252 text with CR LF line ends,
// one record per line: the line index, "¿", the markup line.

#include <cstdint>
#include <cstdio>
#include <string>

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
  // What was written reaches the file: a reader sees every finished page.
  void Flush();
  void Close();
  // Whether the file open as fd is this one as its last Close left it and
  // every line written was stored as is: no character the code page holds
  // above 0x7F under 0xA0, no line feed inside a line. Such a file is its
  // own faithful copy, byte for byte.
  bool ClosedAsIs(int fd) const;
  // Appends the rest of the file open as fd; false, with nothing written,
  // when the system cannot copy between these files (the caller then reads
  // and writes itself).
  bool CopyFrom(int fd);

 private:
  // Records are gathered here and written in large pieces.
  static constexpr size_t kChunk = 64 * 1024;
  void WriteBuffer();
  // Writes what is buffered, cuts what an older file left beyond it and
  // closes; the first failure's errno, or 0.
  int Finish();
  int fd_ = -1;
  // Bytes written since Rewrite, and the file's length when it was opened.
  uint64_t written_ = 0;
  uint64_t oldSize_ = 0;
  std::string buf_;
  // Every line so far went in as is (see ClosedAsIs).
  bool asIs_ = true;
  // The file as the last Close left it, when that Close succeeded.
  bool closedAsIs_ = false;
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
