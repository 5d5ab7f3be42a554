#pragma once
// AES-128 (FIPS-197) in ECB mode over whole 16-byte blocks: the block cipher,
// its two key schedules and the stream forms that the string cipher of AES.h
// is built on. The rounds come from OpenSSL's libcrypto; what lives here is
// the framing the system's stored texts rely on (blocks, zero fill of the last
// partial block, count rule of the streams).
//
// Streams are std::istream / std::ostream so that one form serves memory
// (std::stringstream) and files (std::fstream). Sources must be seekable:
// the count rule needs the source's size.

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>

#include "platform/rtl/Exceptions.h"

// The cipher's failures: a buffer that is not whole blocks, a key text that
// gives no key, a stream that cannot be read or written.
class EAESError : public Exception {
 public:
  using Exception::Exception;
};

using TAESBuffer = std::array<uint8_t, 16>;
using TAESKey128 = std::array<uint8_t, 16>;

struct TAesScheduleCtx;  // the library's prepared key, kept out of this header

// An expanded key, ready for many blocks. Encryption and decryption schedules
// are distinct types so that one cannot be handed where the other belongs.
// Move-only; one instance serves one thread at a time.
class TAesEncryptSchedule {
 public:
  explicit TAesEncryptSchedule(const TAESKey128& Key);
  ~TAesEncryptSchedule();
  TAesEncryptSchedule(TAesEncryptSchedule&&) noexcept;
  TAesEncryptSchedule& operator=(TAesEncryptSchedule&&) noexcept;
  // Runs whole blocks: in and out hold Blocks * 16 bytes (they may be the same).
  void Apply(const uint8_t* In, uint8_t* Out, size_t Blocks) const;

 private:
  std::unique_ptr<TAesScheduleCtx> ctx_;
};

class TAesDecryptSchedule {
 public:
  explicit TAesDecryptSchedule(const TAESKey128& Key);
  ~TAesDecryptSchedule();
  TAesDecryptSchedule(TAesDecryptSchedule&&) noexcept;
  TAesDecryptSchedule& operator=(TAesDecryptSchedule&&) noexcept;
  // Runs whole blocks: in and out hold Blocks * 16 bytes (they may be the same).
  void Apply(const uint8_t* In, uint8_t* Out, size_t Blocks) const;

 private:
  std::unique_ptr<TAesScheduleCtx> ctx_;
};

TAesEncryptSchedule AesKeySchedule(const TAESKey128& Key);
TAesDecryptSchedule AesDecryptKeySchedule(const TAESKey128& Key);

TAESBuffer AesEncryptBlock(const TAESBuffer& InBuf, const TAesEncryptSchedule& Key);
TAESBuffer AesDecryptBlock(const TAESBuffer& InBuf, const TAesDecryptSchedule& Key);

// Count 0: the whole source from its start (the source is positioned at 0
// first). Any other count: at most that many bytes from the source's current
// position. The blocks are appended to Dest at its current position.
//
// Encryption fills a last partial block with zero bytes.
void AesEncryptStreamEcb(std::istream& Source, uint64_t Count, const TAESKey128& Key,
                         std::ostream& Dest);
void AesEncryptStreamEcb(std::istream& Source, uint64_t Count, const TAesEncryptSchedule& Key,
                         std::ostream& Dest);
// Decryption takes whole blocks only: any other byte count raises EAESError
// "Invalid buffer size for decryption" before a byte is read.
void AesDecryptStreamEcb(std::istream& Source, uint64_t Count, const TAESKey128& Key,
                         std::ostream& Dest);
void AesDecryptStreamEcb(std::istream& Source, uint64_t Count, const TAesDecryptSchedule& Key,
                         std::ostream& Dest);
