/*
 * Feeds known texts to an MD5 object and compares the finished digest as hex text, as GUID text
 * and as raw bytes. Objects come from NewMD5, take bytes through Update and are finished by
 * AsString, AsGUID or Final. One table of texts and digests serves both the whole-text and the
 * piecewise test, so splitting the input must not change a result. AsString also empties the
 * object, so a second call without an Update gives the digest of the empty text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/MessageDigest_5.h"

namespace {

std::string Md5Of(const std::string& text) {
  auto md5 = NewMD5();
  md5->Update(text);
  return md5->AsString();
}

// 'abc...z' repeated up to n bytes.
std::string Alphabet(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + i % 26));
  return s;
}

struct DigestCase {
  std::string text;
  const char* digest;
};

// Padding adds one byte and an 8-byte length. 55 bytes therefore still fit one 64-byte block,
// while 56 need a second.
std::vector<DigestCase> Rfc1321AndBoundaries() {
  return {
      // The test suite of RFC 1321, appendix A.5.
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
      // Padding on either side of a block boundary.
      {Alphabet(55), "0D7AE056B2F015CD7DC67494EFD658F1"},
      {Alphabet(56), "31FCFB5165169EB55898E7E4CF34D19A"},
      {Alphabet(63), "1B30C0670C15E7DA3C2BA7BCE77EBE99"},
      {Alphabet(64), "A2EAF6295C32ADC403865FD96A2F182B"},
      {Alphabet(65), "EBA2CCE0CA8DF47E62414A736B3105A2"},
      // UTF-8 bytes of a text with non-ASCII letters.
      {"Gr\xC3\xBC\xC3\x9F" "e", "49C5F675B49037B6044B803AC9D1A6D7"},
  };
}

TEST(Md5Digest, WholeTextGivesKnownDigest) {
  for (const auto& c : Rfc1321AndBoundaries())
    EXPECT_EQ(Md5Of(c.text), c.digest) << "length " << c.text.size();
}

TEST(Md5Digest, UnevenUpdatesGiveTheSameDigest) {
  // Pieces of 1, 2, 3, ... bytes, so that pieces straddle the buffered
  // partial block at every offset.
  for (const auto& c : Rfc1321AndBoundaries()) {
    auto md5 = NewMD5();
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.text.data());
    size_t pos = 0;
    // The last piece is clipped to what is left: 26 letters go in as 1 to 6 bytes (21), then 5.
    // The empty text gets no Update at all.
    for (uint32_t piece = 1; pos < c.text.size(); ++piece) {
      const uint32_t n = std::min<uint32_t>(piece, static_cast<uint32_t>(c.text.size() - pos));
      md5->Update(bytes + pos, n);
      pos += n;
    }
    EXPECT_EQ(md5->AsString(), c.digest) << "length " << c.text.size();
  }
}

TEST(Md5Digest, LargePieceAfterSmallOneCrossesSeveralBlocks) {
  const std::string text = Alphabet(1000);
  auto md5 = NewMD5();
  md5->Update(text.substr(0, 3));
  // With 3 bytes buffered, 61 of these 200 fill the first block, two blocks follow whole and 11
  // bytes stay buffered. The empty Update must leave those 11 alone.
  md5->Update(text.substr(3, 200));
  md5->Update(std::string());
  md5->Update(text.substr(203));
  EXPECT_EQ(md5->AsString(), Md5Of(text));
}

TEST(Md5Digest, AsGuidKeepsDigestByteOrder) {
  auto md5 = NewMD5();
  // The hex digits keep their order in each group, unlike a Windows GUID, whose first three fields
  // are stored little-endian. The second result shows that AsGUID also starts afresh.
  EXPECT_EQ(md5->AsGUID(), "{D41D8CD9-8F00-B204-E980-0998ECF8427E}");
  md5->Update("abc");
  EXPECT_EQ(md5->AsGUID(), "{90015098-3CD2-4FB0-D696-3F7D28E17F72}");
}

TEST(Md5Digest, FinalReturnsRawBytes) {
  auto md5 = NewMD5();
  md5->Update("abc");
  const TMD5Digest d = md5->Final();
  EXPECT_EQ(d[0], 0x90);
  EXPECT_EQ(d[15], 0x72);
}

TEST(Md5Digest, FinishingStartsAFreshDigest) {
  auto md5 = NewMD5();
  md5->Update("abc");
  EXPECT_EQ(md5->AsString(), "900150983CD24FB0D6963F7D28E17F72");
  // Not the first digest again: the next message starts empty.
  EXPECT_EQ(md5->AsString(), "D41D8CD98F00B204E9800998ECF8427E");
  md5->Update("message ");
  // Init drops the pending "message ", so the result is the digest of "a" alone.
  md5->Init();
  md5->Update("a");
  EXPECT_EQ(md5->AsString(), "0CC175B9C0F1B6A831C399E269772661");
}

}  // namespace
