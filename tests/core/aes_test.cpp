/*
 * Checks AES at three levels: single blocks, text in hex form, and streams. The block tests build
 * one schedule for encrypting and another for decrypting from the same key. The text form is eight
 * hex digits of plaintext length, low byte first, then whole cipher blocks of zero-filled
 * plaintext. The stream calls write the bare blocks with no length in front. Expected hex is upper
 * case, because the strings are compared exactly.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "core/AES.h"
#include "core/ElAES.h"

namespace {

// Used as text, not decoded as hex: the first key byte is 0x30, the code of '0'.
const std::string kKeyText = "0123456789ABCDEF0123456789ABCDEF";

// A wrong length is reported but does not stop the test, since ASSERT macros cannot be used in a
// function that returns a value. The copy is therefore capped at N, and a short input leaves zeros
// at the end.
template <size_t N>
std::array<uint8_t, N> FromHex(const std::string& hex) {
  std::array<uint8_t, N> out{};
  const std::string bytes = HexTextToBytes(hex);
  EXPECT_EQ(bytes.size(), N);
  std::copy_n(bytes.begin(), std::min(N, bytes.size()), out.begin());
  return out;
}

std::string ToHex(const TAESBuffer& b) {
  return BytesToHexText(std::string(b.begin(), b.end()));
}

TEST(AesBlock, Fips197Vectors) {
  struct Case {
    const char *key, *plain, *cipher;
  } cases[] = {
      // Appendix B: the cipher example.
      {"2B7E151628AED2A6ABF7158809CF4F3C", "3243F6A8885A308D313198A2E0370734",
       "3925841D02DC09FBDC118597196A0B32"},
      // Appendix C.1: AES-128.
      {"000102030405060708090A0B0C0D0E0F", "00112233445566778899AABBCCDDEEFF",
       "69C4E0D86A7B0430D8CDB78070B4C55A"},
  };
  for (const auto& c : cases) {
    const auto key = FromHex<16>(c.key);
    const auto enc = AesKeySchedule(key);
    const auto dec = AesDecryptKeySchedule(key);
    EXPECT_EQ(ToHex(AesEncryptBlock(FromHex<16>(c.plain), enc)), c.cipher);
    EXPECT_EQ(ToHex(AesDecryptBlock(FromHex<16>(c.cipher), dec)), c.plain);
    // A schedule serves block after block.
    EXPECT_EQ(ToHex(AesEncryptBlock(FromHex<16>(c.plain), enc)), c.cipher);
  }
}

TEST(AesText, KnownFormOfAbc) {
  const std::string form = AESEncryptToHex("abc", kKeyText);
  // The length 3 is stored as the bytes 03 00 00 00, and one block adds 32 digits.
  EXPECT_EQ(form, "03000000" "58E6250FB71A1DDC21A07145D13CFF91");
  // The zero fill of the last block comes back; the stored length is not used.
  EXPECT_EQ(AESDecryptFromHex(form, kKeyText), std::string("abc") + std::string(13, '\0'));
  std::string lower = form;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  EXPECT_EQ(AESDecryptFromHex(lower, kKeyText), AESDecryptFromHex(form, kKeyText));
}

TEST(AesText, KeyIsFirstSixteenBytesOfTheText) {
  // Only the first 16 characters count, as ASCII bytes.
  EXPECT_EQ(AESEncryptToHex("abc", "0123456789ABCDEF"), AESEncryptToHex("abc", kKeyText));
  EXPECT_EQ(AESEncryptToHex("abc", "0123456789ABCDEFxyz"), AESEncryptToHex("abc", kKeyText));
  // A short key text is filled with zero bytes.
  TAESKey128 shortKey{};
  shortKey[0] = 'k';
  shortKey[1] = 'e';
  shortKey[2] = 'y';
  EXPECT_EQ(AesKeyFromText("key"), shortKey);
  std::string block = "abc";
  block.resize(16, '\0');
  // Builds the expected block by hand. The detour through hex only turns the 16-byte string into
  // the array that AesEncryptBlock takes.
  const auto enc = AesEncryptBlock(FromHex<16>(BytesToHexText(block)), AesKeySchedule(shortKey));
  EXPECT_EQ(AESEncryptToHex("abc", "key"), "03000000" + ToHex(enc));
}

// A length that is a multiple of 16 gets no extra block, and empty text gives the length alone.
// For 300 bytes, 19 blocks hold 304, and 300 is 0x12C, stored as 2C 01 00 00.
TEST(AesText, LengthsAndBlocks) {
  struct Case {
    std::string plain;
    size_t digits;
    const char* prefix;
  } cases[] = {
      {"", 8, "00000000"},
      {std::string(16, 'x'), 8 + 32, "10000000"},
      {std::string(17, 'x'), 8 + 64, "11000000"},
      {std::string(300, 'y'), 8 + 32 * 19, "2C010000"},
  };
  for (const auto& c : cases) {
    const std::string form = AESEncryptToHex(c.plain, kKeyText);
    EXPECT_EQ(form.size(), c.digits);
    EXPECT_EQ(form.substr(0, 8), c.prefix);
    std::string padded = c.plain;
    // Rounds up to whole blocks: 17 gives 32 / 16 * 16 = 32, 16 stays 16 and 0 stays 0.
    padded.resize((c.plain.size() + 15) / 16 * 16, '\0');
    EXPECT_EQ(AESDecryptFromHex(form, kKeyText), padded);
  }
  // ECB: equal plaintext blocks give equal cipher blocks.
  const std::string two = AESEncryptToHex(std::string(32, 'z'), kKeyText);
  // Digits 0 to 7 are the length, so the first block starts at 8 and the second at 40.
  EXPECT_EQ(two.substr(8, 32), two.substr(40, 32));
}

TEST(AesText, EightBitBytesPassUnchanged) {
  const std::string plain = "\xE9t\xE9\x80\xFF\x01";
  const std::string back = AESDecryptFromHex(AESEncryptToHex(plain, kKeyText), kKeyText);
  // Six bytes come back as a full block of 16, so only the front is compared.
  EXPECT_EQ(back.substr(0, plain.size()), plain);
}

TEST(AesText, Failures) {
  const std::string form = AESEncryptToHex("abc", kKeyText);
  struct Case {
    std::string text;
    const char* message;
  } cases[] = {
      {form.substr(0, form.size() - 2), "Invalid buffer size for decryption"},
      {form + "00", "Invalid buffer size for decryption"},
      {form.substr(0, form.size() - 1), "Invalid buffer size for decryption"},
      {"030000", "Stream read error"},
      {"", "Stream read error"},
  };
  // Less than the four length bytes is a read error; a cipher part that is not whole blocks is a
  // size error. The valid form has 40 digits, so cutting two leaves 15 cipher bytes.
  for (const auto& c : cases) {
    try {
      AESDecryptFromHex(c.text, kKeyText);
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const EAESError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.text;
    }
  }
  EXPECT_THROW(AESDecryptFromHex("03000000ZZ", kKeyText), EConvertError);
  // A wrong key is no error: it gives other bytes.
  EXPECT_NE(AESDecryptFromHex(form, "another key"), AESDecryptFromHex(form, kKeyText));
}

TEST(AesText, EmptyKeyIsRefused) {
  EXPECT_THROW(AESEncryptToHex("abc", ""), EAESError);
  EXPECT_THROW(AESDecryptFromHex("03000000" "58E6250FB71A1DDC21A07145D13CFF91", ""), EAESError);
}

TEST(AesHex, Conversions) {
  // The explicit length is needed because the data starts with a zero byte, which would otherwise
  // end the string at once.
  EXPECT_EQ(BytesToHexText(std::string("\x00\x0f\xa0\xff", 4)), "000FA0FF");
  EXPECT_EQ(HexTextToBytes("000fA0Ff"), std::string("\x00\x0f\xa0\xff", 4));
  // A lone last digit becomes the low half of its own byte.
  EXPECT_EQ(HexTextToBytes("ABC"), std::string("\xAB\x0C", 2));
  EXPECT_EQ(HexTextToBytes(""), "");
  EXPECT_THROW(HexTextToBytes("0G"), EConvertError);
}

TEST(AesStream, CountRule) {
  const TAESKey128 key = AesKeyFromText(kKeyText);
  // 36 bytes, so the last block holds 4 bytes of text and 12 of fill.
  const std::string data = std::string(16, 'a') + std::string(16, 'b') + "tail";

  // Count 0: the whole source from its start, wherever it stood.
  std::istringstream src(data);
  src.seekg(20);
  std::ostringstream all;
  AesEncryptStreamEcb(src, 0, key, all);
  EXPECT_EQ(all.str().size(), 48u);

  // Count n: at most n bytes from the current position.
  std::istringstream src2(data);
  src2.seekg(16);
  std::ostringstream part;
  AesEncryptStreamEcb(src2, 1000, key, part);
  // The 20 bytes left after position 16 make two blocks. They match the tail of the full result
  // because the start lies on a block boundary and ECB blocks do not depend on each other.
  EXPECT_EQ(part.str(), all.str().substr(16));

  // Decrypting appends to what the target holds.
  std::istringstream cipher(all.str());
  std::ostringstream plain;
  plain << "head";
  AesDecryptStreamEcb(cipher, 0, key, plain);
  EXPECT_EQ(plain.str(), "head" + data + std::string(12, '\0'));

  std::istringstream cipher2(all.str());
  cipher2.seekg(16);
  std::ostringstream one;
  // This call passes a ready decrypt schedule in place of the key.
  AesDecryptStreamEcb(cipher2, 16, AesDecryptKeySchedule(key), one);
  EXPECT_EQ(one.str(), std::string(16, 'b'));

  // Not whole blocks: refused before anything is written.
  std::istringstream odd(all.str().substr(0, 47));
  // 47 bytes are two whole blocks and 15 bytes over.
  std::ostringstream none;
  EXPECT_THROW(AesDecryptStreamEcb(odd, 0, key, none), EAESError);
  EXPECT_EQ(none.str(), "");
}

}  // namespace
