/*
 * Computes MD5 through OpenSSL's EVP interface: Update feeds one running context, Final closes and
 * restarts it, and AsString and AsGUID reformat what Final returns.
 */
#include "core/MessageDigest_5.h"

#include <openssl/evp.h>

#include "platform/rtl/Exceptions.h"

struct TMD5Ctx {
  EVP_MD_CTX* ctx = nullptr;
  // Frees the context even when the constructor throws after allocating it; a null pointer is
  // accepted.
  ~TMD5Ctx() { EVP_MD_CTX_free(ctx); }
};

namespace {

void Check(int ok) {
  if (ok != 1) throw Exception("The MD5 digest is not available");
}

}  // namespace

TMD5::TMD5() : FContext(std::make_unique<TMD5Ctx>()) {
  FContext->ctx = EVP_MD_CTX_new();
  if (!FContext->ctx) Check(0);
  Init();
}

// Defaulted here because unique_ptr needs the complete TMD5Ctx to delete it.
TMD5::~TMD5() = default;

void TMD5::Init() { Check(EVP_DigestInit_ex(FContext->ctx, EVP_md5(), nullptr)); }

void TMD5::Update(const uint8_t* Input, uint32_t Len) {
  if (Len == 0) return;
  Check(EVP_DigestUpdate(FContext->ctx, Input, Len));
}

void TMD5::Update(const std::string& Input) {
  if (Input.empty()) return;
  Check(EVP_DigestUpdate(FContext->ctx, Input.data(), Input.size()));
}

TMD5Digest TMD5::Final() {
  TMD5Digest digest{};
  unsigned int len = 0;
  Check(EVP_DigestFinal_ex(FContext->ctx, digest.data(), &len));
  if (len != digest.size()) Check(0);
  // A finalised context takes no further updates until it is initialised again.
  Init();
  return digest;
}

std::string TMD5::AsString() {
  static const char kDigits[] = "0123456789ABCDEF";
  const TMD5Digest digest = Final();
  std::string out;
  out.reserve(32);
  for (uint8_t b : digest) {
    // High nibble first: byte 0x3A gives '3', then 'A'.
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

std::string TMD5::AsGUID() {
  const std::string hex = AsString();
  // The five pieces use up all 32 digits: 8+4+4+4+12.
  return "{" + hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20, 12) + "}";
}

std::shared_ptr<IMD5> NewMD5() { return std::make_shared<TMD5>(); }
