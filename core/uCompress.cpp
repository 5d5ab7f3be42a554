#include "core/uCompress.h"

#include "platform/rtl/Encoding.h"
#include "platform/rtl/FileUtils.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr size_t kBufSize = 64 * 1024;
const char* const SReadError = "Stream read error";

// Reads up to n bytes into buf; 0 at the end of the input.
using TReader = std::function<size_t(uint8_t* buf, size_t n)>;
using TWriter = std::function<void(const uint8_t* buf, size_t n)>;

[[noreturn]] void ZFail(int code) { throw ECompressError(zError(code), code); }

void PutSize(uint8_t out[4], uint64_t size) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>((size >> (8 * i)) & 0xFF);
}

uint32_t GetSize(const uint8_t in[4]) {
  return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
         static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
}

void Deflate(const TReader& read, const TWriter& write) {
  z_stream zs{};
  if (int rc = deflateInit(&zs, Z_DEFAULT_COMPRESSION); rc != Z_OK) ZFail(rc);
  std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&zs, deflateEnd);
  std::vector<uint8_t> in(kBufSize), out(kBufSize);
  int flush = Z_NO_FLUSH;
  do {
    zs.avail_in = static_cast<uInt>(read(in.data(), in.size()));
    zs.next_in = in.data();
    if (zs.avail_in == 0) flush = Z_FINISH;
    do {
      zs.next_out = out.data();
      zs.avail_out = static_cast<uInt>(out.size());
      const int rc = deflate(&zs, flush);
      if (rc == Z_STREAM_ERROR) ZFail(rc);
      write(out.data(), out.size() - zs.avail_out);
    } while (zs.avail_out == 0);
  } while (flush != Z_FINISH);
}

// Inflates until the size field is met: exactly `size` bytes, and the zlib
// stream is checked to its end only when it ends there (an exact size);
// a stream that goes on past the size is cut, not read further. Without a
// size (0) everything the stream yields is taken, up to maxUnsized bytes,
// beyond which the stream is refused. No call inflates more than one byte
// past its limit, so a small stream that claims little cannot make much.
void Inflate(const TReader& read, const TWriter& write, uint32_t size, uint64_t maxUnsized) {
  z_stream zs{};
  if (int rc = inflateInit(&zs); rc != Z_OK) ZFail(rc);
  std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&zs, inflateEnd);
  const uint64_t limit = size != 0 ? size : maxUnsized;
  std::vector<uint8_t> in(kBufSize), out(kBufSize);
  uint64_t written = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (zs.avail_in == 0) {
      zs.avail_in = static_cast<uInt>(read(in.data(), in.size()));
      zs.next_in = in.data();
      if (zs.avail_in == 0) throw EStreamReadError(SReadError);
    }
    // Room for what the limit still allows and one byte more, which tells
    // a stream that goes on from one that ends here.
    const uint64_t room = std::min<uint64_t>(out.size(), limit - written + 1);
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(room);
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc == Z_NEED_DICT) ZFail(Z_DATA_ERROR);
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) ZFail(rc);
    const uint64_t produced = room - zs.avail_out;
    if (written + produced > limit) {
      if (size == 0)
        throw ECompressError("Compressed data without a size expands beyond " +
                                 std::to_string(maxUnsized) + " bytes",
                             Z_DATA_ERROR);
      write(out.data(), static_cast<size_t>(limit - written));
      return;
    }
    if (produced > 0) write(out.data(), static_cast<size_t>(produced));
    written += produced;
  }
  if (size != 0 && written < size) throw EStreamReadError(SReadError);
}

TReader StringReader(const std::string& s, size_t pos) {
  return [&s, pos](uint8_t* buf, size_t n) mutable {
    const size_t take = std::min(n, s.size() - std::min(pos, s.size()));
    std::copy_n(s.data() + pos, take, reinterpret_cast<char*>(buf));
    pos += take;
    return take;
  };
}

TWriter StringWriter(std::string& s) {
  return [&s](const uint8_t* buf, size_t n) { s.append(reinterpret_cast<const char*>(buf), n); };
}

TReader FileReader(std::ifstream& f) {
  return [&f](uint8_t* buf, size_t n) {
    f.read(reinterpret_cast<char*>(buf), static_cast<std::streamsize>(n));
    if (f.bad()) throw EStreamReadError(SReadError);
    return static_cast<size_t>(f.gcount());
  };
}

TWriter FileWriter(std::ofstream& f) {
  return [&f](const uint8_t* buf, size_t n) {
    f.write(reinterpret_cast<const char*>(buf), static_cast<std::streamsize>(n));
    if (!f) throw Exception("Stream write error");
  };
}

// Stored paths may name folders with "\".
fs::path LocalPath(const std::string& name) { return fs::path(ToLocalPath(name)); }

void CreateIfMissing(const fs::path& p) {
  if (!fs::exists(p)) std::ofstream(p, std::ios::binary);
}

// Writes OutFile anew through body. When OutFile is the input file itself,
// the output goes to a temporary file beside it that replaces it at the end:
// truncating it first would destroy the input before it was read.
void WriteOut(const fs::path& inPath, const fs::path& outPath,
              const std::function<void(std::ofstream&)>& body) {
  std::error_code ec;
  const bool same = fs::equivalent(inPath, outPath, ec);
  fs::path target = outPath;
  if (same) {
    std::random_device rd;
    target += ".~" + std::to_string(rd());
  }
  {
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out) throw Exception("Cannot create file");
    body(out);
    out.close();
    if (!out) throw Exception("Stream write error");
  }
  if (same) {
    fs::rename(target, outPath, ec);
    if (ec) fs::remove(target, ec);
  }
}

}  // namespace

void TCompress::CompressFile(const std::string& inFile, const std::string& OutFile) {
  try {
    const fs::path inPath = LocalPath(inFile), outPath = LocalPath(OutFile);
    if (!fs::exists(inPath)) return;
    CreateIfMissing(outPath);
    std::ifstream in(inPath, std::ios::binary);
    if (!in) return;
    uint8_t head[4];
    PutSize(head, fs::file_size(inPath));
    WriteOut(inPath, outPath, [&](std::ofstream& out) {
      const TWriter write = FileWriter(out);
      write(head, 4);
      Deflate(FileReader(in), write);
    });
  } catch (...) {
    // Callers judge by the output file; nothing is reported.
  }
}

void TCompress::DecompressFile(const std::string& inFile, const std::string& OutFile) {
  try {
    const fs::path inPath = LocalPath(inFile), outPath = LocalPath(OutFile);
    CreateIfMissing(outPath);
    std::ifstream in(inPath, std::ios::binary);
    uint8_t head[4];
    if (!in.read(reinterpret_cast<char*>(head), 4)) return;
    WriteOut(inPath, outPath,
             [&](std::ofstream& out) {
               Inflate(FileReader(in), FileWriter(out), GetSize(head), TCompress::MaxUnsizedLength);
             });
  } catch (...) {
    // Callers judge by the output file; nothing is reported.
  }
}

std::string TCompress::CompressStream(const std::string& inFile) {
  std::string out(4, '\0');
  PutSize(reinterpret_cast<uint8_t*>(out.data()), inFile.size());
  Deflate(StringReader(inFile, 0), StringWriter(out));
  return out;
}

std::string TCompress::DecompressStream(const std::string& inFile, bool utfdecode,
                                        uint64_t maxUnsized) {
  if (inFile.size() < 4) throw EStreamReadError(SReadError);
  const uint32_t size = GetSize(reinterpret_cast<const uint8_t*>(inFile.data()));
  std::string out;
  // The size field is only a claim until the data bears it out.
  out.reserve(std::min<size_t>(size, inFile.size() * 8));
  Inflate(StringReader(inFile, 4), StringWriter(out), size, maxUnsized);
  return utfdecode ? out : Cp1252ToUtf8(out);
}
