#pragma once
// MD5 digests (RFC 1321) handed out as hexadecimal text. Reached through the
// interface IMD5 that NewMD5 returns; the expression function "convertmd5"
// feeds its text in and lower-cases AsString.
//
// One digest per Init: Final, AsString and AsGUID complete the message and
// start a new, empty one, so a second AsString without further Update gives
// the digest of the empty message, never the first digest again.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

using TMD5Digest = std::array<uint8_t, 16>;

class IMD5 {
 public:
  virtual ~IMD5() = default;
  virtual void Init() = 0;
  // Adds the first Len bytes at Input.
  virtual void Update(const uint8_t* Input, uint32_t Len) = 0;
  // Adds the text's UTF-8 bytes (no terminator, no byte-order mark).
  virtual void Update(const std::string& Input) = 0;
  virtual TMD5Digest Final() = 0;
  // 32 upper-case hexadecimal digits, in digest byte order.
  virtual std::string AsString() = 0;
  // The same digits as "{8-4-4-4-12}", bytes in digest order (the groups are
  // not reordered the way a GUID's fields would be).
  virtual std::string AsGUID() = 0;
};

struct TMD5Ctx;  // the library's digest state

class TMD5 : public IMD5 {
 public:
  TMD5();
  ~TMD5() override;
  TMD5(const TMD5&) = delete;
  TMD5& operator=(const TMD5&) = delete;

  void Init() override;
  void Update(const uint8_t* Input, uint32_t Len) override;
  void Update(const std::string& Input) override;
  TMD5Digest Final() override;
  std::string AsString() override;
  std::string AsGUID() override;

 private:
  std::unique_ptr<TMD5Ctx> FContext;
};

// A new digest, already initialised. Shared ownership stands for the
// reference counting of the interface.
std::shared_ptr<IMD5> NewMD5();
