/*
 * Runs AES-128 in ECB mode over single blocks, block arrays and streams, using OpenSSL's EVP
 * interface. A schedule object owns a cipher context prepared for one key and one direction, and
 * every path ends in its Apply, which hands the blocks to Run. The stream functions first settle
 * how many bytes to take, then read, transform and write one chunk at a time through a single
 * buffer. Encryption fills the last block with zeros, while decryption accepts whole blocks only.
 * Failures are raised as EAESError.
 */
#include "core/ElAES.h"

#include <openssl/evp.h>

#include <algorithm>
#include <vector>

namespace {

constexpr size_t kBlock = 16;
// Blocks go through the library a chunk at a time; a multiple of the block.
constexpr size_t kChunk = 64 * 1024;

const char* const SInvalidInBufSize = "Invalid buffer size for decryption";
const char* const SReadError = "Stream read error";
const char* const SWriteError = "Stream write error";

}  // namespace

// ECB without the library's padding: every update turns whole blocks into
// whole blocks and keeps nothing back, so one context serves any number of
// calls.
struct TAesScheduleCtx {
  EVP_CIPHER_CTX* ctx = nullptr;
  // Freeing a null context is a no-op in OpenSSL, so a holder whose allocation failed can still be
  // destroyed.
  ~TAesScheduleCtx() { EVP_CIPHER_CTX_free(ctx); }
};

namespace {

// The holder owns the context before anything is checked, so a throw from here does not leak it.
// Padding is switched off after the init; left on, decryption would hold back the last block and
// Run's length check would fail.
void MakeCtx(std::unique_ptr<TAesScheduleCtx>& holder, const TAESKey128& Key, bool encrypt) {
  holder = std::make_unique<TAesScheduleCtx>();
  holder->ctx = EVP_CIPHER_CTX_new();
  if (!holder->ctx ||
      EVP_CipherInit_ex(holder->ctx, EVP_aes_128_ecb(), nullptr, Key.data(), nullptr,
                        encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(holder->ctx, 0) != 1)
    throw EAESError("The AES cipher is not available");
}

// Splits the work because the library takes its length as an int. A chunk is 4096 blocks, so 5000
// blocks go as 4096 and then 904. In and Out may be the same buffer, as the stream functions pass
// it.
void Run(const TAesScheduleCtx& holder, const uint8_t* In, uint8_t* Out, size_t Blocks) {
  size_t done = 0;
  while (done < Blocks) {
    const size_t n = std::min(Blocks - done, kChunk / kBlock);
    int outLen = 0;
    if (EVP_CipherUpdate(holder.ctx, Out + done * kBlock, &outLen, In + done * kBlock,
                         static_cast<int>(n * kBlock)) != 1 ||
        outLen != static_cast<int>(n * kBlock))
      throw EAESError("The AES cipher failed");
    done += n;
  }
}

// The count rule of both stream forms; returns the number of bytes to take.
uint64_t TakeCount(std::istream& Source, uint64_t Count) {
  // A zero count ignores the current position and starts over; clearing comes first because seekg
  // does nothing on a stream whose fail bit is set. A nonzero count starts wherever the stream
  // stands.
  if (Count == 0) {
    Source.clear();
    Source.seekg(0);
  }
  const auto pos = Source.tellg();
  Source.seekg(0, std::ios::end);
  const auto end = Source.tellg();
  Source.seekg(pos);
  // A stream that cannot seek reports position -1 or goes into a failed state, and both end here.
  if (!Source || pos < 0 || end < pos) throw EAESError(SReadError);
  const auto avail = static_cast<uint64_t>(end - pos);
  // A count beyond the end is cut to what remains: 40 asked with 32 left gives 32.
  return Count == 0 ? avail : std::min(Count, avail);
}

void ReadExact(std::istream& Source, uint8_t* buf, size_t n) {
  Source.read(reinterpret_cast<char*>(buf), static_cast<std::streamsize>(n));
  // TakeCount has already measured the stream, so a short read means a failing source and not a
  // normal end.
  if (static_cast<size_t>(Source.gcount()) != n) throw EAESError(SReadError);
}

void WriteAll(std::ostream& Dest, const uint8_t* buf, size_t n) {
  Dest.write(reinterpret_cast<const char*>(buf), static_cast<std::streamsize>(n));
  if (!Dest) throw EAESError(SWriteError);
}

}  // namespace

TAesEncryptSchedule::TAesEncryptSchedule(const TAESKey128& Key) { MakeCtx(ctx_, Key, true); }
// The destructor and moves are defaulted here because TAesScheduleCtx is complete only in this
// file, and deleting it through the unique_ptr needs the full type. A moved-from schedule has no
// context left, so Apply must not be called on it.
TAesEncryptSchedule::~TAesEncryptSchedule() = default;
TAesEncryptSchedule::TAesEncryptSchedule(TAesEncryptSchedule&&) noexcept = default;
TAesEncryptSchedule& TAesEncryptSchedule::operator=(TAesEncryptSchedule&&) noexcept = default;
void TAesEncryptSchedule::Apply(const uint8_t* In, uint8_t* Out, size_t Blocks) const {
  Run(*ctx_, In, Out, Blocks);
}

TAesDecryptSchedule::TAesDecryptSchedule(const TAESKey128& Key) { MakeCtx(ctx_, Key, false); }
TAesDecryptSchedule::~TAesDecryptSchedule() = default;
TAesDecryptSchedule::TAesDecryptSchedule(TAesDecryptSchedule&&) noexcept = default;
TAesDecryptSchedule& TAesDecryptSchedule::operator=(TAesDecryptSchedule&&) noexcept = default;
void TAesDecryptSchedule::Apply(const uint8_t* In, uint8_t* Out, size_t Blocks) const {
  Run(*ctx_, In, Out, Blocks);
}

TAesEncryptSchedule AesKeySchedule(const TAESKey128& Key) { return TAesEncryptSchedule(Key); }
TAesDecryptSchedule AesDecryptKeySchedule(const TAESKey128& Key) {
  return TAesDecryptSchedule(Key);
}

TAESBuffer AesEncryptBlock(const TAESBuffer& InBuf, const TAesEncryptSchedule& Key) {
  TAESBuffer out{};
  Key.Apply(InBuf.data(), out.data(), 1);
  return out;
}

TAESBuffer AesDecryptBlock(const TAESBuffer& InBuf, const TAesDecryptSchedule& Key) {
  TAESBuffer out{};
  Key.Apply(InBuf.data(), out.data(), 1);
  return out;
}

void AesEncryptStreamEcb(std::istream& Source, uint64_t Count, const TAESKey128& Key,
                         std::ostream& Dest) {
  // Sets up a schedule for this one call; callers with many streams under one key can build it
  // once and use the other overload.
  AesEncryptStreamEcb(Source, Count, AesKeySchedule(Key), Dest);
}

void AesEncryptStreamEcb(std::istream& Source, uint64_t Count, const TAesEncryptSchedule& Key,
                         std::ostream& Dest) {
  uint64_t left = TakeCount(Source, Count);
  std::vector<uint8_t> buf(kChunk);
  while (left > 0) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, kChunk));
    ReadExact(Source, buf.data(), n);
    // Peers decrypt the zero fill back and trim it off; the length prefix
    // written by the callers is what tells the real size.
    const size_t padded = (n + kBlock - 1) / kBlock * kBlock;
    // Only the final chunk can be partial, as kChunk is a multiple of 16, so zeros never land in
    // the middle of the output. With n = 20, padded is 35 / 16 * 16 = 32 and 12 zero bytes are
    // added; an exact multiple gets no extra block.
    std::fill(buf.begin() + static_cast<std::ptrdiff_t>(n),
              buf.begin() + static_cast<std::ptrdiff_t>(padded), 0);
    Key.Apply(buf.data(), buf.data(), padded / kBlock);
    WriteAll(Dest, buf.data(), padded);
    // Counts the bytes read, not the padded size, which could exceed left and wrap the unsigned
    // value.
    left -= n;
  }
}

void AesDecryptStreamEcb(std::istream& Source, uint64_t Count, const TAESKey128& Key,
                         std::ostream& Dest) {
  AesDecryptStreamEcb(Source, Count, AesDecryptKeySchedule(Key), Dest);
}

void AesDecryptStreamEcb(std::istream& Source, uint64_t Count, const TAesDecryptSchedule& Key,
                         std::ostream& Dest) {
  uint64_t left = TakeCount(Source, Count);
  // Tested on the count after it was cut to the stream, and before any output, so a bad length
  // leaves Dest untouched.
  if (left % kBlock != 0) throw EAESError(SInvalidInBufSize);
  std::vector<uint8_t> buf(kChunk);
  while (left > 0) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, kChunk));
    ReadExact(Source, buf.data(), n);
    // Whole blocks every time: left and kChunk are both multiples of 16, so n is too and the
    // division drops nothing. The zero fill is written out with the rest.
    Key.Apply(buf.data(), buf.data(), n / kBlock);
    WriteAll(Dest, buf.data(), n);
    left -= n;
  }
}
