#pragma once
// The system's one compressed form, for files and for bytes in memory:
//
//   4 bytes   the uncompressed size, 32-bit little-endian (the low 32 bits)
//   rest      a zlib stream (RFC 1950) of the whole input, default level
//
// The structure store keeps the props of "tstructs" and its local caches in
// it, blob columns may hold it, and the print and report jobs compress their
// files with it. A reader takes exactly the stated number of bytes from the
// inflated data and inflates no further: a stream that goes on past its size
// is cut there, and one that ends exactly there is checked to its end
// (Adler-32). A size of 0 means all that the zlib stream yields, up to
// MaxUnsizedLength: the writers record the size, which is 0 only for an
// empty input (or one of a multiple of 4 GiB, outside the form's range), so
// a 0 is no promise of anything and must not let a stream expand unbounded.
//
// In-memory streams are std::string byte buffers: the structure store joins
// the blob rows of a definition into one, expands it and parses the text, and
// compresses a text into the bytes it stores. File operations stream through
// a fixed buffer and never hold a whole file in memory.
//
// The file operations drop every failure (callers look at the output file);
// the stream operations raise.

#include <cstdint>
#include <string>

#include "platform/rtl/Exceptions.h"

// A failure of the zlib library; the message is zlib's own ("data error" for
// damaged data), Code its return code.
class ECompressError : public Exception {
 public:
  ECompressError(const std::string& msg, int code) : Exception(msg), Code(code) {}
  int Code;
};

// The compressed bytes ended before the size field or the zlib stream did:
// "Stream read error".
class EStreamReadError : public Exception {
 public:
  using Exception::Exception;
};

class TCompress {
 public:
  // The most a stream with a size field of 0 may expand to; past it the
  // stream is refused (ECompressError), in memory and in files alike.
  static constexpr uint64_t MaxUnsizedLength = uint64_t{256} << 20;

  // When inFile exists, OutFile is replaced by the compressed form of its
  // content; a missing inFile leaves OutFile as it is, even absent.
  static void CompressFile(const std::string& inFile, const std::string& OutFile);
  // OutFile is created (empty) first and then replaced by the expanded
  // content; a missing or damaged inFile leaves what was written by then.
  static void DecompressFile(const std::string& inFile, const std::string& OutFile);
  static std::string CompressStream(const std::string& inFile);
  // Reads the size at the start of inFile and expands what follows.
  // utfdecode true: the bytes are UTF-8 text and are returned as they are;
  // false: they are text in the system's 8-bit code page (Windows-1252) and
  // are returned converted to UTF-8. maxUnsized bounds a stream without a
  // size (callers that expect less may pass a lower bound).
  static std::string DecompressStream(const std::string& inFile, bool utfdecode,
                                      uint64_t maxUnsized = MaxUnsizedLength);
};
