// The digest and cipher functions of stored expressions: MD5 on the RFC 1321
// vectors, and the string cipher on vectors computed outside the system, so
// that texts stored by other installations keep reading back.

#include <gtest/gtest.h>

#include <string>

#include "core/ElAES.h"
#include "core/uGeneralFunctions.h"
#include "expr/UParse.h"
#include "tests/expr/engine_calls.h"
#include "tests/support/TestSupport.h"

namespace {

// Only its first 16 characters, as ASCII bytes, form the AES-128 key.
const std::string kKeyText = "00112233445566778899AABBCCDDEEFF";

// Derived once with
//   printf 'hello\0\0\0\0\0\0\0\0\0\0\0' |
//     openssl enc -aes-128-ecb -nopad -K 30303131323233333434353536363737
// after the 4-byte little-endian length; the second text is Windows-1252
// ("\xe9" for the e acute) and fills two blocks.
const std::string kHelloCipher = "05000000BD1E72573EC46A1663837858F86AAD7F";
const std::string kCafeText = "Caf\xc3\xa9 au lait, 2 blocks!!";
const std::string kCafeCipher =
    "18000000476C428E9A3C856B3CE82FB6FFE2EE55CDCC339E5C0DD64A448AC58B5A7FF3EC";

class Cipher : public qntest::TempStartFolder {
 protected:
  Cipher() : e(nullptr, &ctx) { e.StrCipherKey = kKeyText; }
  std::string Call(const std::string& fn, const std::string& arg) {
    return exprtest::CallEngineFunction(e, fn, {arg});
  }
  TGeneralFunctions ctx;
  TEVAL e;
};

TEST_F(Cipher, Md5OfTheRfcVectorsInLowerCase) {
  const struct {
    std::string text, digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      // the UTF-8 bytes of the text, not its 8-bit form
      {"caf\xc3\xa9", "07117fe4a1ebd544965dc19573183da2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Call("convertmd5", c.text), c.digest) << c.text;
    EXPECT_EQ(Call("CONVERTMD5", c.text), c.digest) << c.text;  // a second digest starts afresh
  }
}

TEST_F(Cipher, EnciphersToTheKnownVectors) {
  const struct {
    std::string plain, cipher;
  } cases[] = {
      {"hello", kHelloCipher},
      {kCafeText, kCafeCipher},
      {"", "00000000"},
      {":", "00000000"},  // a variable without a name: the empty text
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Call("encryptstr", c.plain), c.cipher) << c.plain;
    EXPECT_EQ(Call("encryptstr", c.plain), c.cipher) << "same text again: " << c.plain;
  }
  EXPECT_EQ(Call("decryptstr", kHelloCipher), "hello");
  EXPECT_EQ(Call("decryptstr", kCafeCipher), kCafeText);
  // digits of either case read back
  EXPECT_EQ(Call("decryptstr", "05000000bd1e72573ec46a1663837858f86aad7f"), "hello");
}

TEST_F(Cipher, RoundTripsWithoutTheBlanksAtTheEnds) {
  const struct {
    std::string plain, back;
  } cases[] = {
      {"secret", "secret"},
      {"exactly16chars!!", "exactly16chars!!"},
      {"seventeen chars!!", "seventeen chars!!"},
      {"  padded text  ", "padded text"},
      {"\xe2\x82\xac 12,50", "\xe2\x82\xac 12,50"},  // the euro sign is in the code page
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Call("decryptstr", Call("encryptstr", c.plain)), c.back) << c.plain;
}

TEST_F(Cipher, AColonNamesAVariable) {
  e.RegisterVar("note", 'c', "hello");
  EXPECT_EQ(Call("encryptstr", ":note"), kHelloCipher);
  EXPECT_EQ(Call("encryptstr", ":NOTE"), kHelloCipher);
  EXPECT_EQ(Call("encryptstr", ":nosuchvar"), "00000000");
  e.RegisterVar("stored", 'c', kCafeCipher);
  EXPECT_EQ(Call("decryptstr", ":stored"), kCafeText);
  // through the language, where a literal's leading ":" reaches the function
  ASSERT_TRUE(e.Evaluate("decryptstr(encryptstr({:note}))"));
  EXPECT_EQ(e.Value, "hello");
}

TEST_F(Cipher, CipherTextsThatAreNoWholeBlocksAreRefused) {
  EXPECT_THROW(Call("decryptstr", "0500000"), EAESError);       // no whole length
  EXPECT_THROW(Call("decryptstr", "05000000BD1E"), EAESError);  // no whole block
  EXPECT_THROW(Call("decryptstr", "05000000" + std::string(32, 'Z')), EConvertError);
}

TEST_F(Cipher, TheKeyComesFromTheLocalSettingsAndHasNoDefault) {
  {
    TGeneralFunctions plain;
    TEVAL none(nullptr, &plain);
    EXPECT_EQ(none.StrCipherKey, "");
    TParamArray p;
    p[1] = "hello";
    std::string result;
    EXPECT_THROW(none.CallFunction("encryptstr", p, 1, result), EAESError);
    p[1] = kHelloCipher;
    EXPECT_THROW(none.CallFunction("decryptstr", p, 1, result), EAESError);
    EXPECT_EQ(result, "");
    // the digest needs no key
    p[1] = "abc";
    none.CallFunction("convertmd5", p, 1, result);
    EXPECT_EQ(result, "900150983cd24fb0d6963f7d28e17f72");
  }
  // A hand-edited settings file may put line breaks around the key text.
  ctx.SetRegistry("strcipherkey", "\n  " + kKeyText + "\n");
  TEVAL configured(nullptr, &ctx);
  TParamArray p;
  p[1] = "hello";
  std::string result;
  configured.CallFunction("encryptstr", p, 1, result);
  EXPECT_EQ(result, kHelloCipher);
}

TEST_F(Cipher, TheKeyAppearsInNoTraceLogOrMessage) {
  ctx.DoDebug->debugcomp = "expr";
  ctx.DoDebug->Zyv_logfname = StartPath() + "errors.txt";
  ASSERT_TRUE(e.Evaluate("encryptstr({hello})"));
  EXPECT_EQ(e.Value, kHelloCipher);
  EXPECT_FALSE(e.Evaluate("decryptstr({05000000BD1E})"));
  const std::string firstHalf = kKeyText.substr(0, 16);
  EXPECT_EQ(e.ErrorMsg.find(firstHalf), std::string::npos);
  std::string trace;
  for (int i = 0; i < ctx.DoDebug->tracefile.Count(); ++i)
    trace += ctx.DoDebug->tracefile[i] + "\n";
  EXPECT_NE(trace.find("encryptstr"), std::string::npos);  // the trace was written
  EXPECT_EQ(trace.find(firstHalf), std::string::npos);
  EXPECT_EQ(ReadFile("errors.txt").find(firstHalf), std::string::npos);

  TEVAL keyless(nullptr, &ctx);
  keyless.StrCipherKey.clear();
  EXPECT_FALSE(keyless.Evaluate("encryptstr({hello})"));
  EXPECT_NE(keyless.ErrorMsg.find("strcipherkey"), std::string::npos);  // says what to set
}

}  // namespace

namespace {

// A deciphered text is a secret: the function's result line hides it, plain
// and prepared.
TEST_F(Cipher, TheDecipheredTextStaysOutOfTheResultLine) {
  ctx.DoDebug->debugcomp = "expr";
  const std::string expr = "decryptstr({" + kHelloCipher + "})";
  ASSERT_TRUE(e.Evaluate(expr));
  EXPECT_EQ(e.Value, "hello");
  const int h = e.Prepare(expr);
  ASSERT_TRUE(e.EvalPrepared(h));
  EXPECT_EQ(e.Value, "hello");
  int results = 0;
  for (int i = 0; i < ctx.DoDebug->tracefile.Count(); ++i) {
    const std::string& line = ctx.DoDebug->tracefile[i];
    if (line.rfind("   Result of decryptstr = ", 0) == 0) {
      EXPECT_EQ(line, "   Result of decryptstr = ****");
      ++results;
    }
  }
  EXPECT_EQ(results, 2);
}

}  // namespace
