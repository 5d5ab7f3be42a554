// The page file, the page index, footers and page numbers, the drawing pass
// on the printer, page ranges, the saved copy and the clearing.

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "core/uGeneralFunctions.h"
#include "core/uPaths.h"
#include "db/uDBManager.h"
#include "markup/UPrintReport.h"
#include "markup/UPrintReportPageFile.h"
#include "platform/print/Printer.h"
#include "platform/rtl/Encoding.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"

using printreport::Record;
using printreport::RecordIndex;
using printreport::RecordMarkup;
using printreport::TPageReader;

namespace {

[[noreturn]] void NotOpen() { throw EInOutError("I/O error 103", 103); }

// A drawing pass that fails drops its job: half a document never reaches
// the printer, and the next print starts a job of its own.
class TAbortOnFailure {
 public:
  TAbortOnFailure() : exceptions_(std::uncaught_exceptions()) {}
  ~TAbortOnFailure() {
    if (std::uncaught_exceptions() > exceptions_) Printer().Abort();
  }
  TAbortOnFailure(const TAbortOnFailure&) = delete;
  TAbortOnFailure& operator=(const TAbortOnFailure&) = delete;

 private:
  int exceptions_;
};

bool HasText(const std::string& s, const char* sub) { return s.find(sub) != std::string::npos; }

// Records are mostly ASCII with the "¿" of the record and Latin-1 letters,
// which the code page holds at the same numbers: those convert byte by
// byte, runs of ASCII copied sixteen bytes at a time; anything else takes
// the full conversion. Writes the bytes at d, which has room for the
// text's length and sixteen more, and returns their count, or -1 for the
// rest; newline is set when the text holds a line feed.
long ToCodePageFast(std::string_view s, char* const d0, bool& newline) {
  const char* p = s.data();
  const char* const end = p + s.size();
  char* d = d0;
  // Where the bytes after the last converted character begin: from there on
  // a byte's place in d is a fixed distance before its place in s.
  const char* copied = p;
  while (p < end) {
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    bool special = false;
    while (end - p >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
      const auto high = static_cast<unsigned>(_mm_movemask_epi8(v));
      const auto feeds = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
      if (high != 0) {
        const int k = __builtin_ctz(high);
        if ((feeds & ((1u << k) - 1)) != 0) newline = true;
        p += k;
        d += k;
        special = true;
        break;
      }
      if (feeds != 0) newline = true;
      p += 16;
      d += 16;
    }
    if (!special && p < end && end - copied >= 16) {
      // The rest as the sixteen bytes that end the text, written again
      // over what they share with the bytes already copied.
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
      const int skip = 16 - static_cast<int>(end - p);
      if ((static_cast<unsigned>(_mm_movemask_epi8(v)) >> skip) == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d - skip), v);
        if ((static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf))) >> skip) != 0) newline = true;
        d += end - p;
        p = end;
        break;
      }
    }
    if (!special)
#endif
      while (p < end && static_cast<unsigned char>(*p) < 0x80) {
        if (*p == '\n') newline = true;
        *d++ = *p++;
      }
    if (p == end) break;
    const auto c = static_cast<unsigned char>(p[0]);
    if (p + 1 >= end) return -1;
    const auto e = static_cast<unsigned char>(p[1]);
    if (c == 0xC2 && e >= 0xA0 && e <= 0xBF)
      *d++ = static_cast<char>(e);
    else if (c == 0xC3 && e >= 0x80 && e <= 0xBF)
      *d++ = static_cast<char>(e + 0x40);
    else
      return -1;
    p += 2;
    copied = p;
  }
  return d - d0;
}

bool FromCodePageFast(const std::string& s, std::string& out) {
  out.clear();
  out.reserve(s.size() + 2);
  for (unsigned char c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c >= 0xA0) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      return false;
    }
  }
  return true;
}

// The bytes of a record that the fast conversions carry there and back
// unchanged.
bool RoundTrips(const std::string& bytes) {
  for (unsigned char c : bytes)
    if (c >= 0x80 && c < 0xA0) return false;
  return true;
}

// Whether a byte of data is one of 0x80 to 0x9F, the code page's own
// characters, eight bytes at a time.
bool HasC1Byte(const char* data, size_t n) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, data + i, 8);
    // A byte whose top three bits are 100 becomes zero here.
    const uint64_t v = (w & 0xE0E0E0E0E0E0E0E0ULL) ^ kHigh;
    if ((v - kOnes) & ~v & kHigh) return true;
  }
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(data[i]);
    if (c >= 0x80 && c < 0xA0) return true;
  }
  return false;
}

// Copies whole lines (data[n - 1] is a line feed) of a page file to out as
// its reader and writer carry them: each record once, its line end CR LF.
// Lines that already are so, in bytes the code page reads back unchanged,
// go in one piece.
void CopyRecords(const char* data, size_t n, TPrintReport::TPageFile& out) {
  bool asIs = !HasC1Byte(data, n);
  for (const char* lf = data; asIs;) {
    lf = static_cast<const char*>(std::memchr(lf, '\n', static_cast<size_t>(data + n - lf)));
    if (!lf) break;
    if (lf == data || lf[-1] != '\r') asIs = false;
    ++lf;
  }
  if (asIs) {
    out.WriteBytes(data, n);
    return;
  }
  std::string line;
  for (size_t at = 0; at < n;) {
    const char* lf = static_cast<const char*>(std::memchr(data + at, '\n', n - at));
    size_t len = static_cast<size_t>(lf - (data + at));
    line.assign(data + at, len);
    at += len + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (RoundTrips(line)) {
      line += "\r\n";
      out.WriteBytes(line.data(), line.size());
    } else {
      out.WriteLine(Cp1252ToUtf8(line));
    }
  }
}

}  // namespace

// ---- the records of the page ---------------------------------------------------------

void TPageRecords::OutOfBounds(int i) {
  throw EStringListError("List index out of bounds (" + std::to_string(i) + ")");
}

void TPageRecords::Grow(size_t need) {
  const size_t cap = std::max({need, 2 * cap_, size_t{16 * 1024}});
  auto grown = std::make_unique_for_overwrite<char[]>(cap);
  if (used_ > 0) std::memcpy(grown.get(), buf_.get(), used_);
  buf_ = std::move(grown);
  cap_ = cap;
}

// Inline: the entry is taken field by field as it is made, not written
// and at once read back whole, which the processor cannot forward.
[[gnu::always_inline]] inline TPageRecords::TEntry TPageRecords::Append(int index, std::string_view markup) {
  // Room for the index and its separator, the markup as it is (the code
  // page never needs more), the line end and a last piece of sixteen bytes.
  constexpr size_t kHead = 16;
  const size_t room = kHead + markup.size() + 2 + 16;
  if (cap_ - used_ < room) Grow(used_ + room);
  char* const start = buf_.get() + used_;
  const auto [end, ec] = std::to_chars(start, start + kHead - 1, index);
  (void)ec;
  char* d = end;
  *d++ = static_cast<char>(0xBF);
  TEntry e;
  e.Start = used_;
  bool newline = false;
  const long n = ToCodePageFast(markup, d, newline);
  if (n >= 0) {
    d += n;
    e.AsIs = !newline;
  } else {
    // What the quick conversion does not carry reads back otherwise: the
    // record is kept as given too.
    const std::string bytes = Utf8ToCp1252(std::string(markup));
    const size_t head = static_cast<size_t>(d - start);
    if (cap_ - used_ < head + bytes.size() + 2) Grow(used_ + head + bytes.size() + 2);
    d = buf_.get() + used_ + head;
    std::memcpy(d, bytes.data(), bytes.size());
    d += bytes.size();
    originals_.push_back(Record(index, std::string(markup)));
    e.Original = static_cast<int32_t>(originals_.size() - 1);
    e.AsIs = false;
  }
  *d++ = '\r';
  *d++ = '\n';
  e.Size = static_cast<size_t>(d - (buf_.get() + used_));
  used_ += e.Size;
  return e;
}

void TPageRecords::Add(int index, std::string_view markup) {
  entries_.push_back(Append(index, markup));
  if (!entries_.back().AsIs) ++changed_;
}

std::string TPageRecords::operator[](int i) const {
  if (static_cast<unsigned>(i) >= entries_.size()) OutOfBounds(i);
  const TEntry& e = entries_[static_cast<size_t>(i)];
  if (e.Original >= 0) return originals_[static_cast<size_t>(e.Original)];
  std::string markup;
  FromCodePageFast(std::string(buf_.get() + e.Start, e.Size - 2), markup);
  return markup;
}

void TPageRecords::Set(int i, int index, std::string_view markup) {
  if (static_cast<unsigned>(i) >= entries_.size()) OutOfBounds(i);
  // Written after the last record, then moved into the place of the old
  // one, whose bytes end up last and are dropped.
  const TEntry old = entries_[static_cast<size_t>(i)];
  TEntry e = Append(index, markup);
  char* const b = buf_.get();
  const size_t oldEnd = old.Start + old.Size;
  std::rotate(b + old.Start, b + oldEnd, b + used_);
  const size_t tail = e.Start - oldEnd;
  std::rotate(b + old.Start, b + old.Start + tail, b + old.Start + tail + e.Size);
  used_ -= old.Size;
  e.Start = old.Start;
  for (size_t k = static_cast<size_t>(i) + 1; k < entries_.size(); ++k)
    entries_[k].Start = entries_[k].Start - old.Size + e.Size;
  if (!old.AsIs) --changed_;
  if (!e.AsIs) ++changed_;
  entries_[static_cast<size_t>(i)] = e;
}

void TPageRecords::Delete(int i) {
  if (static_cast<unsigned>(i) >= entries_.size()) OutOfBounds(i);
  const TEntry old = entries_[static_cast<size_t>(i)];
  const size_t oldEnd = old.Start + old.Size;
  std::memmove(buf_.get() + old.Start, buf_.get() + oldEnd, used_ - oldEnd);
  used_ -= old.Size;
  entries_.erase(entries_.begin() + i);
  for (size_t k = static_cast<size_t>(i); k < entries_.size(); ++k) entries_[k].Start -= old.Size;
  if (!old.AsIs) --changed_;
}

void TPageRecords::Clear() {
  entries_.clear();
  originals_.clear();
  used_ = 0;
  changed_ = 0;
  // A page of very long lines does not keep its room for the rest.
  if (cap_ > 4 * 1024 * 1024) {
    buf_.reset();
    cap_ = 0;
  }
}

// ---- the page file -------------------------------------------------------------------

TPrintReport::TPageFile::~TPageFile() {
  // What was written reaches the file, as a close would write it.
  if (fd_ >= 0) Finish();
}

int TPrintReport::TPageFile::Finish() {
  int err = 0;
  const char* p = buf_.get();
  size_t n = used_;
  while (n > 0) {
    const ssize_t w = ::write(fd_, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    p += w;
    n -= static_cast<size_t>(w);
    written_ += static_cast<uint64_t>(w);
  }
  if (err == 0) Keep();
  used_ = 0;
  // Only an older, longer file has anything beyond what was written.
  if (oldSize_ > written_ && ::ftruncate(fd_, static_cast<off_t>(written_)) != 0 && err == 0) err = errno;
  struct stat st {};
  const bool known = err == 0 && ::fstat(fd_, &st) == 0 && static_cast<uint64_t>(st.st_size) == written_;
  if (::close(fd_) != 0 && err == 0) err = errno;
  fd_ = -1;
  closedAsIs_ = known && err == 0 && asIs_;
  if (!closedAsIs_) Forget();
  if (closedAsIs_) {
    closedDev_ = static_cast<uint64_t>(st.st_dev);
    closedIno_ = static_cast<uint64_t>(st.st_ino);
    closedSize_ = static_cast<uint64_t>(st.st_size);
    closedMtimeSec_ = st.st_mtim.tv_sec;
    closedMtimeNsec_ = st.st_mtim.tv_nsec;
    closedCtimeSec_ = st.st_ctim.tv_sec;
    closedCtimeNsec_ = st.st_ctim.tv_nsec;
  }
  return err;
}

bool TPrintReport::TPageFile::ClosedAsIs(int fd) const {
  if (!closedAsIs_ || fd_ >= 0) return false;
  struct stat st {};
  return ::fstat(fd, &st) == 0 && SameAsClosed(st);
}

bool TPrintReport::TPageFile::ClosedAsIsAt(const std::string& path) const {
  if (!closedAsIs_ || fd_ >= 0) return false;
  struct stat st {};
  return ::stat(ToLocalPath(path).c_str(), &st) == 0 && SameAsClosed(st);
}

bool TPrintReport::TPageFile::SameAsClosed(const struct ::stat& st) const {
  return static_cast<uint64_t>(st.st_dev) == closedDev_ && static_cast<uint64_t>(st.st_ino) == closedIno_ &&
         static_cast<uint64_t>(st.st_size) == closedSize_ && st.st_mtim.tv_sec == closedMtimeSec_ &&
         st.st_mtim.tv_nsec == closedMtimeNsec_ && st.st_ctim.tv_sec == closedCtimeSec_ &&
         st.st_ctim.tv_nsec == closedCtimeNsec_;
}

void TPrintReport::TPageFile::Keep() {
  if (!keeping_ || used_ == 0) return;
  if (!asIs_ || keptBytes_ + used_ > kKeptLimit) {
    Forget();
    return;
  }
  keptBytes_ += used_;
  kept_.push_back({std::move(buf_), used_});
  cap_ = 0;
}

void TPrintReport::TPageFile::Forget() {
  keeping_ = false;
  kept_.clear();
  kept_.shrink_to_fit();
  keptBytes_ = 0;
}

bool TPrintReport::TPageFile::CopyKeptTo(TPageFile& out) const {
  if (!KeptWhole()) return false;
  if (out.fd_ < 0) NotOpen();
  out.WriteBuffer();
  out.asIs_ = false;
  // The pieces in as few calls as the system takes.
  std::vector<iovec> parts;
  parts.reserve(kept_.size());
  for (const TPiece& k : kept_) parts.push_back({k.Data.get(), k.Size});
  size_t first = 0;
  while (first < parts.size()) {
    const int count = static_cast<int>(std::min<size_t>(parts.size() - first, IOV_MAX));
    const ssize_t w = ::writev(out.fd_, parts.data() + first, count);
    if (w < 0) {
      if (errno == EINTR) continue;
      RaiseInOutError(errno);
    }
    out.written_ += static_cast<uint64_t>(w);
    for (size_t left = static_cast<size_t>(w); left > 0 && first < parts.size();) {
      iovec& p = parts[first];
      if (left >= p.iov_len) {
        left -= p.iov_len;
        ++first;
      } else {
        p.iov_base = static_cast<char*>(p.iov_base) + left;
        p.iov_len -= left;
        left = 0;
      }
    }
    while (first < parts.size() && parts[first].iov_len == 0) ++first;
  }
  return true;
}

bool TPrintReport::TPageFile::CopyFrom(int fd) {
  if (fd_ < 0) NotOpen();
  WriteBuffer();
  asIs_ = false;
  bool any = false;
  for (;;) {
    const ssize_t n = ::copy_file_range(fd, nullptr, fd_, nullptr, 1 << 30, 0);
    if (n > 0) {
      any = true;
      written_ += static_cast<uint64_t>(n);
      continue;
    }
    if (n == 0) return true;
    if (errno == EINTR) continue;
    // Not between these files (another file system, an old kernel): the
    // caller copies, from where this stopped.
    if (!any && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) return false;
    RaiseInOutError(errno);
  }
}

void TPrintReport::TPageFile::Rewrite(const std::string& path) {
  if (fd_ >= 0) Finish();
  used_ = 0;
  written_ = 0;
  oldSize_ = 0;
  asIs_ = true;
  closedAsIs_ = false;
  kept_.clear();
  keptBytes_ = 0;
  keeping_ = true;
  fd_ = ::open(ToLocalPath(path).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) RaiseInOutError(errno);
  struct stat st {};
  if (::fstat(fd_, &st) == 0 && st.st_size > 0) oldSize_ = static_cast<uint64_t>(st.st_size);
}

void TPrintReport::TPageFile::WriteLine(const std::string& line) {
  if (fd_ < 0) NotOpen();
  // Converted in place at the buffer's end: room for the line as it is
  // (the code page never needs more), its line end and a last piece of
  // sixteen bytes, then cut to what was written.
  char* at = Room(line.size() + 2 + 16);
  bool newline = false;
  const long n = ToCodePageFast(line, at, newline);
  if (n < 0) {
    const std::string bytes = Utf8ToCp1252(line);
    at = Room(bytes.size() + 2);
    std::memcpy(at, bytes.data(), bytes.size());
    at[bytes.size()] = '\r';
    at[bytes.size() + 1] = '\n';
    used_ += bytes.size() + 2;
    asIs_ = false;
  } else {
    at[n] = '\r';
    at[n + 1] = '\n';
    used_ += static_cast<size_t>(n) + 2;
    if (newline) asIs_ = false;
  }
  if (used_ >= kChunk) WriteBuffer();
}

void TPrintReport::TPageFile::WriteRecords(const TPageRecords& records) {
  if (records.Count() == 0) return;
  if (fd_ < 0) NotOpen();
  const size_t n = records.Size();
  // A page that no longer fits the room left follows what is waiting
  // rather than making the room larger.
  if (used_ > 0 && cap_ - used_ < n) WriteBuffer();
  std::memcpy(Room(n), records.Data(), n);
  used_ += n;
  if (!records.AsIs()) asIs_ = false;
  if (used_ >= kChunk) WriteBuffer();
}

void TPrintReport::TPageFile::WriteBytes(const char* data, size_t n) {
  if (fd_ < 0) NotOpen();
  asIs_ = false;
  std::memcpy(Room(n), data, n);
  used_ += n;
  if (used_ >= kChunk) WriteBuffer();
}

void TPrintReport::TPageFile::Grow(size_t need) {
  const size_t cap = std::max(need, kChunk + 4096);
  auto grown = std::make_unique_for_overwrite<char[]>(cap);
  if (used_ > 0) std::memcpy(grown.get(), buf_.get(), used_);
  buf_ = std::move(grown);
  cap_ = cap;
}

void TPrintReport::TPageFile::WriteBuffer() {
  const char* p = buf_.get();
  size_t n = used_;
  while (n > 0) {
    const ssize_t w = ::write(fd_, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      used_ = 0;
      RaiseInOutError(err);
    }
    p += w;
    n -= static_cast<size_t>(w);
    written_ += static_cast<uint64_t>(w);
  }
  Keep();
  used_ = 0;
}

void TPrintReport::TPageFile::Flush() {
  if (fd_ < 0) NotOpen();
  WriteBuffer();
}

void TPrintReport::TPageFile::Close() {
  if (fd_ < 0) NotOpen();
  const int err = Finish();
  if (err != 0) RaiseInOutError(err);
}

namespace printreport {

TPageReader::TPageReader(const std::string& path) {
  f_ = fopen(ToLocalPath(path).c_str(), "rb");
  if (!f_) RaiseInOutError(errno);
  hasNext_ = ReadRaw(next_);
}

TPageReader::~TPageReader() {
  if (f_) fclose(f_);
  free(buf_);
}

bool TPageReader::ReadRaw(std::string& line) {
  line.clear();
  if (!f_) return false;
  const ssize_t n = getline(&buf_, &cap_, f_);
  if (n < 0) return false;
  line.assign(buf_, static_cast<size_t>(n));
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

bool TPageReader::Next(std::string& line) {
  if (!hasNext_) return false;
  if (!FromCodePageFast(next_, line)) line = Cp1252ToUtf8(next_);
  hasNext_ = ReadRaw(next_);
  return true;
}

void TPageReader::Close() {
  if (f_) fclose(f_);
  f_ = nullptr;
  hasNext_ = false;
}

std::string RecordMarkup(const std::string& line) {
  const size_t at = line.find(kSep);
  return at == std::string::npos ? line : line.substr(at + 2);
}

std::string RecordIndexText(const std::string& line) {
  const size_t at = line.find(kSep);
  return at == std::string::npos ? std::string() : line.substr(0, at);
}

int RecordIndex(const std::string& line) { return StrToInt(RecordIndexText(line)); }

std::string Record(int index, const std::string& markup) {
  std::string r;
  AppendRecord(r, index, markup);
  return r;
}

void AppendRecord(std::string& out, int index, const std::string& markup) {
  // The index and the separator go in as one piece.
  char head[16];
  const auto [end, ec] = std::to_chars(head, head + sizeof head - 2, index);
  (void)ec;
  end[0] = kSep[0];
  end[1] = kSep[1];
  const size_t headSize = static_cast<size_t>(end - head) + 2;
  out.reserve(out.size() + headSize + markup.size());
  out.append(head, headSize);
  out.append(markup);
}

}  // namespace printreport


std::string TPrintReport::PageFileName() const { return StartPath() + "Preview.txt"; }

void TPrintReport::WritePending() {
  PreviewFile->WriteRecords(*SrlPreview);
  SrlPreview->Clear();
  // Pages go on gathering in the file's buffer: every reader of the file
  // closes it first, and a write per page cost more than the bytes.
}

void TPrintReport::ClosePageFile() {
  if (!PreviewFile->IsOpen()) return;
  WritePending();
  PreviewFile->Close();
}

void TPrintReport::SetFPath(const std::string&) {}

void TPrintReport::InitPrinter() {
  InitPage();
  InitReportPageno();
}

void TPrintReport::InitReportPageno() {
  if (StartingPageNo > 0) IniFilePgno = StartingPageNo - 1;
}

void TPrintReport::PreparePageFile() {
  std::string last;
  bool any = false;
  {
    TPageReader r(PageFileName());
    std::string line;
    while (r.Next(line)) {
      last = line;
      any = true;
    }
  }
  if (any && HasText(UpperCase(last), "ENDOFFILE")) DropLastPageLine();
}

void TPrintReport::DropLastPageLine() {
  const std::string name = PageFileName();
  const std::string temp = StartPath() + "Preview1.txt";
  {
    TPageReader r(name);
    TPageFile out;
    out.Rewrite(temp);
    std::string line;
    while (r.Next(line))
      if (!r.AtEnd()) out.WriteLine(line);
    out.Close();
  }
  DeleteFile(name);
  if (std::rename(ToLocalPath(temp).c_str(), ToLocalPath(name).c_str()) != 0) RaiseInOutError(errno);
}

void TPrintReport::IndexPreviewPages() {
  if (!SrlPgNo) SrlPgNo = std::make_unique<TStringList>();
  SrlPgNo->Clear();
  TPageReader r(PageFileName());
  std::string line;
  while (r.Next(line)) {
    if (r.AtEnd()) break;
    if (RecordMarkup(line) == "{/NEWPAGE}") SrlPgNo->Add(printreport::RecordIndexText(line));
  }
}

// ---- footers and page numbers ---------------------------------------------------------------

void TPrintReport::PrintPageFooter() {
  XPos = FLeftMargin;
  YPos += Scaled(6);
  const TFont saved = Canvas().Font;
  Canvas().Font.Style.Clear();
  MeasureLineHeight(FooterString);
  WalkStored(FooterString, "{/PFEND}", false, TWalkEnd::AtLastChar);
  Canvas().Font = saved;
}

void TPrintReport::PrintReportFooter() {
  XPos = FLeftMargin;
  YPos += Scaled(6);
  const TFont saved = Canvas().Font;
  Canvas().Font.Style.Clear();
  MeasureLineHeight(RepFooterString);
  WalkStored(RepFooterString, "{/RFEND}", false, TWalkEnd::AtLastChar);
  Canvas().Font = saved;
  RepFooterWritten = true;
}

void TPrintReport::MeasureReportFooter() {
  ReportFooterHeight = 0;
  const int x0 = XPos, y0 = YPos;
  const bool drawing = PrintToCanvas;
  PrintToCanvas = false;
  fMeasuring = true;
  const TFont saved = Canvas().Font;
  Canvas().Font.Style.Clear();
  try {
    WalkStored(RepFooterString, "{/RFEND}", false, TWalkEnd::AtLastChar);
  } catch (...) {
    fMeasuring = false;
    PrintToCanvas = drawing;
    Canvas().Font = saved;
    throw;
  }
  fMeasuring = false;
  ReportFooterHeight = YPos - y0;
  // Measuring moves nothing: the text after the tag goes on where it was.
  XPos = x0;
  YPos = y0;
  PrintToCanvas = drawing;
  Canvas().Font = saved;
}

void TPrintReport::PrintPageNoFooter() {
  const TFont saved = Canvas().Font;
  Canvas().Font.Style.Clear();
  YPos += Scaled(4);
  ProcessLine("{/FontStart FontName = Arial; FontSize = 8; FontColor = clBlack}");
  ProcessLine("{/BoldStart}");
  if (!PageNoFix && !FPreview && PrintToCanvas) ++PgNo;
  const int pages = SrlPgNo ? SrlPgNo->Count() : 0;
  const std::string text = PrintOnlypageNo
                               ? "Page : " + std::to_string(PgNo + IniFilePgno)
                               : "Page : " + std::to_string(PgNo) + " of " + std::to_string(pages);
  if (PageNoFix) ++PgNo;
  MeasureLineHeight(text);
  if (PrintPgno) {
    if (FitToPage)
      Canvas().Font.Size = 4;
    else if (To_Be_Ratioed_by > 0)
      Canvas().Font.Size = static_cast<int>(std::lrint(To_Be_Ratioed_by * 10));
    CenterOnPage(text);
  }
  ProcessLine("{/BoldEnd}");
  ProcessLine("{/FontStart FontName = Courier New; FontSize = 7; FontColor = clBlack}");
  const int x = ColList.empty() ? FLeftMargin : ColList[0]->XPosition;
  if (PrintLogo) {
    TextAt(x, YPos, (dbm && dbm->gf ? dbm->gf->AppTitle : std::string()) + DateTimeToStr(Now()));
  } else if (PrintFooterDetails) {
    TextAt(x, YPos, (dbm && dbm->gf ? dbm->gf->username : std::string()) + " " + DateTimeToStr(Now()));
  }
  Canvas().Font = saved;
  PagenoWritten = true;
}

void TPrintReport::PrintPageNoLine() {
  const TFont saved = Canvas().Font;
  Canvas().Font.Style.Clear();
  ProcessLine("{/FontStart FontName = Arial; FontSize = 8; FontColor = clBlack}");
  ProcessLine("{/BoldStart}");
  if (!PageNoFix && !FPreview && PrintToCanvas) ++PgNo;
  const int pages = SrlPgNo ? SrlPgNo->Count() : 0;
  std::string text;
  if (pages > 1)
    text = PrintOnlypageNo ? "Page No: " + std::to_string(PgNo)
                           : "Page No: " + std::to_string(PgNo) + " of " + std::to_string(pages);
  if (PageNoFix) ++PgNo;
  MeasureLineHeight(text);
  PrintWord(text);
  ProcessLine("{/BoldEnd}");
  ProcessLine("{/FontStart FontName = Courier New; FontSize = 6; FontColor = clBlack}");
  Canvas().Font = saved;
}

void TPrintReport::ChangePgno(const std::string& Str) {
  if (PageNoFix) return;
  if (!HasText(UpperCase(Str), "/PAGENO=")) return;
  const size_t eq = Str.find('=');
  const size_t close = Str.find('}', eq);
  const std::string number = Str.substr(eq + 1, close == std::string::npos ? std::string::npos : close - eq - 1);
  try {
    PgNo = StrToInt(number);
    if (PrintFromFile) --PgNo;
  } catch (const EConvertError& e) {
    Log("ChangePgno", e.what());
  }
}

// ---- the end of the document ------------------------------------------------------------------

void TPrintReport::EndOfDocumentCheck() {
  if (!PrintToCanvas) {
    if (FBottomMargin - YPos < ReportFooterHeight) {
      ++LineIdx;
      AddRecord("{/NEWPAGE}");
      WritePending();
      XPos = FLeftMargin;
      YPos = FTopMargin;
      NewPg = true;
      fPageBare = true;
    }
  } else if (RepFooter && FBottomMargin - YPos > ReportFooterHeight) {
    PrintReportFooter();
  }
}

void TPrintReport::EndDrawingPass() {
  // Without a report footer there is nothing to give a page of its own.
  if (!RepFooterWritten && RepFooter && !RepFooterString.empty()) {
    if (YPos < FBottomMargin - ReportFooterHeight) {
      PrintReportFooter();
    } else {
      // A page of its own, with the page header; its page footer follows
      // below at the foot of the page, once.
      ProcessLine("{/NEWPAGE}");
      PrintPageHeader();
      PrintReportFooter();
    }
  }
  if (!PagenoWritten) {
    const int foot = FBottomMargin - (5 * MaxFontHeight + FooterHeight);
    if (PgFooter && YPos < foot) YPos = foot;
    if (PgFooter) PrintPageFooter();
    if (PrintPgno) PrintPageNoFooter();
  }
}

// ---- the drawing pass on the printer ---------------------------------------------------------

void TPrintReport::BeginDrawingPass() {
  SrlPreview->Clear();
  FPreview = false;
  PreviewIdx = 0;
  FooterHeight = 0;
  HeaderString.clear();
  FooterString.clear();
  RepFooterString.clear();
  THString.clear();
  SendTotal = false;
  NewPg = true;
  PgNo = PageNoFix ? 1 : 0;
  InitPrinter();
  if (fLayoutBegun) {
    Canvas().Font = fLayoutFont;
    Canvas().BrushColor = fLayoutBrush;
  }
  XPos = FLeftMargin;
  YPos = FTopMargin;
  fPageBare = true;
  PrintToCanvas = true;
  PagenoWritten = false;
  RepFooterWritten = false;
  fTagBreak = false;
}

void TPrintReport::StartPrint() {
  // Fails before anything changes when the printer cannot print.
  Printer().BeginDoc();
  const TAbortOnFailure abortOnFailure;
  // Pending records are written and the file closed whenever it is still
  // open, so a print never reads a file that lacks its last page.
  ClosePageFile();
  BeginDrawingPass();
  PreparePageFile();
  IndexPreviewPages();
  if ((FromPageNo > 0 || ToPageNo > 0) && !(FromPageNo == 1 && ToPageNo == SrlPgNo->Count())) {
    PrintFromFile = false;
    PrintRange(FromPageNo, ToPageNo);
    return;
  }
  TPageReader r(PageFileName());
  std::string line;
  bool first = true;
  while (r.Next(line)) {
    const std::string markup = RecordMarkup(line);
    if (first) {
      first = false;
      if (Trim(markup) == "{/NEWPAGE}") continue;
    }
    if (r.AtEnd() && HasText(UpperCase(markup), "NEWPAGE")) {
      EndOfDocumentCheck();
      break;
    }
    ProcessLine(markup);
  }
  EndDrawingPass();
  NewPg = false;
  r.Close();
  Printer().EndDoc();
}

void TPrintReport::ReplayUpToTable() {
  TPageReader r(PageFileName());
  std::string line;
  bool first = true;
  while (r.Next(line)) {
    // Never the range itself: a document without a table would otherwise
    // be drawn whole before its range.
    if (fReplayLimit > 0 && RecordIndex(line) >= fReplayLimit) break;
    const std::string markup = RecordMarkup(line);
    if (first) {
      first = false;
      if (Trim(markup) == "{/NEWPAGE}") continue;
    }
    ProcessLine(markup);
    if (UpperCase(Trim(markup)) == "{/TABLESTART}") break;
  }
}

void TPrintReport::PrintRange(int FromPage, int ToPage) {
  Printer().BeginDoc();
  const TAbortOnFailure abortOnFailure;
  // A caller may print a range straight after the layout.
  ClosePageFile();
  BeginDrawingPass();
  if (!PrintFromFile) IniFilePgno = 0;
  // The index of this file, also for a caller that did not print first.
  PreparePageFile();
  IndexPreviewPages();
  const int pages = SrlPgNo->Count();
  // Pages outside the document fail here, before anything is drawn.
  const int start = StrToInt((*SrlPgNo)[FromPage - 1]);
  const std::string last = (*SrlPgNo)[ToPage - 1];
  PgNo = FromPage;
  ToClose = false;
  if (FromPage == 1 && ToPage == pages) {
    FromPageNo = 0;
    ToPageNo = 0;
    StartPrint();
    return;
  }
  // The last page of the document runs to the end of the file.
  const bool toEnd = ToPage >= pages;
  const int stop = toEnd ? -1 : StrToInt((*SrlPgNo)[ToPage]);
  TPageReader r(PageFileName());
  std::string line;
  int i = 0;
  if (FromPage == 1) {
    while (r.Next(line)) {
      ++i;
      if (RecordIndex(line) == stop) {
        ProcessLine("{/NEWPAGE}");
        r.Close();
        Printer().EndDoc();
        return;
      }
      const std::string markup = RecordMarkup(line);
      if (i == 1 && Trim(markup) == "{/NEWPAGE}") continue;
      ProcessLine(markup);
    }
  } else {
    fReplayLimit = start;
    try {
      ReplayUpToTable();
    } catch (...) {
      fReplayLimit = 0;
      throw;
    }
    fReplayLimit = 0;
    while (r.Next(line)) {
      ++i;
      if (RecordIndex(line) == stop) {
        EndDrawingPass();
        r.Close();
        Printer().EndDoc();
        return;
      }
      const std::string markup = RecordMarkup(line);
      if (r.AtEnd()) {
        if (HasText(UpperCase(line), "NEWPAGE")) {
          EndOfDocumentCheck();
          break;
        }
        EndDrawingPass();
      }
      if (i > start && !(i == 1 && Trim(markup) == "{/NEWPAGE}")) ProcessLine(markup);
    }
  }
  r.Close();
  Printer().EndDoc();
}

// ---- the saved copy and the clearing ----------------------------------------------------------

void TPrintReport::SaveToFile(const std::string& SaveToFilePath) {
  ClosePageFile();
  // Nothing stays pending: a later print reads the file as it is.
  SrlPreview->Clear();
  const std::string target = dbm && dbm->gf ? DataFilePath(*dbm->gf, SaveToFilePath) : SaveToFilePath;
  // The page file as this object wrote and closed it is written again from
  // the pieces kept of it; any other is read back.
  if (PreviewFile->KeptWhole() && PreviewFile->ClosedAsIsAt(PageFileName())) {
    TPageFile out;
    out.Rewrite(target);
    PreviewFile->CopyKeptTo(out);
    WriteSavedTrailer(out);
    return;
  }
  const int in = ::open(ToLocalPath(PageFileName()).c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) RaiseInOutError(errno);
  TPageFile out;
  try {
    out.Rewrite(target);
    // The page file as this object wrote and closed it is copied as it is,
    // by the system; any other is read and each record written again.
    if (!PreviewFile->ClosedAsIs(in) || !out.CopyFrom(in)) {
      // Whole lines are copied; a partial one waits for the rest.
      std::string held;
      std::vector<char> block(64 * 1024);
      for (;;) {
        const ssize_t n = ::read(in, block.data(), block.size());
        if (n < 0) {
          if (errno == EINTR) continue;
          RaiseInOutError(EIO);
        }
        if (n == 0) break;
        held.append(block.data(), static_cast<size_t>(n));
        const size_t end = held.rfind('\n');
        if (end == std::string::npos) continue;
        CopyRecords(held.data(), end + 1, out);
        held.erase(0, end + 1);
      }
      if (!held.empty()) {
        held += '\n';
        CopyRecords(held.data(), held.size(), out);
      }
    }
  } catch (...) {
    ::close(in);
    throw;
  }
  ::close(in);
  WriteSavedTrailer(out);
}

void TPrintReport::WriteSavedTrailer(TPageFile& out) {
  out.WriteLine(std::string("printreportfile savedsuccessfully ") + (PrintPgno ? printreport::kSep : "") +
                (PrintLogo ? "\xC2\xB6" : ""));
  out.Close();
}

void TPrintReport::ClearLists() {
  // Only a page file that is open is closed: most objects never open one.
  if (PreviewFile && PreviewFile->IsOpen()) {
    try {
      PreviewFile->Close();
    } catch (const std::exception& e) {
      Log("ClearLists", e.what());
    }
  }
  THString.clear();
  HeaderString.clear();
  FooterString.clear();
  RepFooterString.clear();
  ColList.clear();
  SrlPgNo.reset();
  SrlPreview->Clear();
  VLineList->Clear();
  HLineList->Clear();
  BoxList->Clear();
  BtnFont.reset();
  ImgFont.reset();
}
