/*
 * Makes and checks password list entries, and compares two passwords directly. PasswordListEntry
 * draws a salt and stores it beside the digest; PasswordListMatches cuts that salt out again,
 * repeats Digest with it and compares the results. The final comparisons all go through
 * SameDigest.
 */
#include "core/uPasswordDigest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <cstdint>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"

namespace {

constexpr const char* kTag = "$q1$";
constexpr size_t kTagLen = 4;
constexpr size_t kSaltBytes = 12;    // 16 base64 characters
constexpr size_t kDigestBytes = 18;  // 24 base64 characters
constexpr size_t kSaltLen = 16;
constexpr size_t kDigestLen = 24;
// 4 + 16 + 1 + 24 = 45. IsHashedEntry demands exactly this length, so after a change to any part,
// entries already stored would be compared as plain passwords.
constexpr size_t kEntryLen = kTagLen + kSaltLen + 1 + kDigestLen;

using TSha = std::array<unsigned char, SHA256_DIGEST_LENGTH>;

TSha Sha(const std::string& s) {
  TSha d{};
  SHA256(reinterpret_cast<const unsigned char*>(s.data()), s.size(), d.data());
  return d;
}

// Hashing first gives both sides the same 32 bytes, as CRYPTO_memcmp needs, whatever the lengths
// of the texts.
bool SameDigest(const std::string& a, const std::string& b) {
  const TSha da = Sha(a), db = Sha(b);
  return CRYPTO_memcmp(da.data(), db.data(), da.size()) == 0;
}

// Base64 of a whole number of 3-byte groups: no padding.
std::string Base64(const unsigned char* p, size_t n) {
  // The extra byte takes the NUL that EVP_EncodeBlock writes after the text: 12 bytes need 17
  // here, and the resize leaves 16.
  std::string out(4 * ((n + 2) / 3) + 1, '\0');
  const int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), p, static_cast<int>(n));
  out.resize(len < 0 ? 0 : static_cast<size_t>(len));
  return out;
}

// The salt goes in as its base64 text, not as the raw bytes. The entry does not record the number
// of rounds, so changing kPasswordListRounds stops existing entries from matching.
std::string Digest(const std::string& pwd, const std::string& salt) {
  const std::string lowered = LowerCase(pwd);
  std::array<unsigned char, kDigestBytes> d{};
  if (PKCS5_PBKDF2_HMAC(lowered.data(), static_cast<int>(lowered.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                        kPasswordListRounds, EVP_sha256(), static_cast<int>(d.size()), d.data()) != 1)
    throw Exception("The password digest is not available");
  return Base64(d.data(), d.size());
}

bool IsHashedEntry(const std::string& e) {
  return e.size() == kEntryLen && e.compare(0, kTagLen, kTag) == 0 && e[kTagLen + kSaltLen] == '$';
}

}  // namespace

bool SamePassword(const std::string& stored, const std::string& given) { return SameDigest(stored, given); }

std::string PasswordListEntry(const std::string& pwd) {
  std::array<unsigned char, kSaltBytes> raw{};
  if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1)
    throw Exception("The password digest is not available");
  const std::string salt = Base64(raw.data(), raw.size());
  return kTag + salt + "$" + Digest(pwd, salt);
}

bool PasswordListMatches(const std::string& entry, const std::string& pwd) {
  if (!IsHashedEntry(entry)) return SameDigest(LowerCase(entry), LowerCase(pwd));
  const std::string salt = entry.substr(kTagLen, kSaltLen);
  return SameDigest(entry.substr(kTagLen + kSaltLen + 1), Digest(pwd, salt));
}
