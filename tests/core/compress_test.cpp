#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "core/uCompress.h"
#include "core/uGeneralFunctions.h"
#include "tests/support/TestSupport.h"

namespace {

std::string Bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

// Text that compresses, long enough to pass through several buffers.
std::string Sample(size_t n) {
  std::mt19937 rng(7);
  std::string s;
  static const char* words[] = {"<root>", "field ", "name=\"x\" ", "\xC3\xA9t\xC3\xA9 ", "42 "};
  while (s.size() < n) s += words[rng() % 5];
  s.resize(n);
  return s;
}

// "abc" in two stored (uncompressed) deflate blocks, as another deflater
// may write it: header 78 01, blocks "ab" and "c", Adler-32 of "abc".
const std::string kStoredAbc = Bytes({0x78, 0x01, 0x00, 0x02, 0x00, 0xFD, 0xFF, 'a', 'b', 0x01,
                                      0x01, 0x00, 0xFE, 0xFF, 'c', 0x02, 0x4D, 0x01, 0x27});

TEST(CompressStream, ExactBytesAtDefaultLevel) {
  EXPECT_EQ(TCompress::CompressStream("abc"),
            Bytes({0x03, 0, 0, 0, 0x78, 0x9C, 0x4B, 0x4C, 0x4A, 0x06, 0x00, 0x02, 0x4D, 0x01, 0x27}));
  EXPECT_EQ(TCompress::CompressStream(""),
            Bytes({0, 0, 0, 0, 0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}));
}

TEST(CompressStream, RoundTrip) {
  for (size_t n : {size_t{0}, size_t{1}, size_t{1000}, size_t{300000}}) {
    const std::string text = Sample(n);
    const std::string packed = TCompress::CompressStream(text);
    EXPECT_EQ(TCompress::DecompressStream(packed, true), text) << n;
  }
  TCompress c;  // callers also make an instance
  EXPECT_EQ(c.DecompressStream(c.CompressStream("x"), true), "x");
}

TEST(CompressStream, SizeFieldRules) {
  // Another deflater's stream expands.
  EXPECT_EQ(TCompress::DecompressStream(Bytes({3, 0, 0, 0}) + kStoredAbc, true), "abc");
  // A smaller size truncates; 0 takes all the stream yields.
  EXPECT_EQ(TCompress::DecompressStream(Bytes({2, 0, 0, 0}) + kStoredAbc, true), "ab");
  EXPECT_EQ(TCompress::DecompressStream(Bytes({0, 0, 0, 0}) + kStoredAbc, true), "abc");
  // Bytes after the end of the zlib stream are not read.
  EXPECT_EQ(TCompress::DecompressStream(Bytes({3, 0, 0, 0}) + kStoredAbc + "junk", true), "abc");
}

// 1 MB of zeros deflates to about a thousand bytes: a small stream that a
// size field of 0 or a tiny one must not let expand unbounded.
std::string ZerosStream(uint32_t sizeField) {
  std::string packed = TCompress::CompressStream(std::string(1 << 20, '\0'));
  for (int i = 0; i < 4; ++i) packed[i] = static_cast<char>((sizeField >> (8 * i)) & 0xFF);
  return packed;
}

TEST(CompressStream, InflatesNoFurtherThanItsLimit) {
  const std::string ten = ZerosStream(10);
  EXPECT_EQ(TCompress::DecompressStream(ten, true), std::string(10, '\0'));
  // What follows the size is not inflated at all: damage there goes unseen.
  std::string damagedTail = ten;
  damagedTail.back() ^= 0x01;
  EXPECT_EQ(TCompress::DecompressStream(damagedTail, true), std::string(10, '\0'));

  // Without a size everything comes, within the bound; past it, a refusal.
  const std::string unsized = ZerosStream(0);
  EXPECT_EQ(TCompress::DecompressStream(unsized, true).size(), size_t{1} << 20);
  EXPECT_EQ(TCompress::DecompressStream(unsized, true, 1 << 20).size(), size_t{1} << 20)
      << "a bound equal to the length is no overrun";
  try {
    TCompress::DecompressStream(unsized, true, 64 * 1024);
    ADD_FAILURE() << "expanded past the bound";
  } catch (const ECompressError& e) {
    EXPECT_STREQ(e.what(), "Compressed data without a size expands beyond 65536 bytes");
  }
}

TEST(CompressStream, AnsiOrUtf8Text) {
  const std::string utf8 = "caf\xC3\xA9 \xE2\x82\xAC";
  EXPECT_EQ(TCompress::DecompressStream(TCompress::CompressStream(utf8), true), utf8);
  // Bytes of the 8-bit code page come back as UTF-8.
  EXPECT_EQ(TCompress::DecompressStream(TCompress::CompressStream("caf\xE9 \x80"), false), utf8);
}

TEST(CompressStream, FailuresRaise) {
  const std::string good = TCompress::CompressStream(Sample(5000));
  std::string damaged = good;
  damaged[4] = 0x11;  // not a zlib header
  try {
    TCompress::DecompressStream(damaged, true);
    ADD_FAILURE() << "damaged header accepted";
  } catch (const ECompressError& e) {
    EXPECT_STREQ(e.what(), "data error");
  }
  // A bad Adler-32 is found when the stream ends where its size says, or
  // without a size.
  std::string badSum = Bytes({3, 0, 0, 0}) + kStoredAbc;
  badSum.back() ^= 0x01;
  EXPECT_THROW(TCompress::DecompressStream(badSum, true), ECompressError);
  badSum[0] = 0;
  EXPECT_THROW(TCompress::DecompressStream(badSum, true), ECompressError);

  struct Case {
    std::string data;
    const char* why;
  } reads[] = {
      {Bytes({4, 0, 0, 0}) + kStoredAbc, "size larger than the data"},
      {good.substr(0, good.size() / 2), "stream cut short"},
      {Bytes({3, 0}), "no size field"},
      {Bytes({0, 0, 0, 0}), "no zlib stream"},
  };
  for (const auto& c : reads) {
    try {
      TCompress::DecompressStream(c.data, true);
      ADD_FAILURE() << c.why;
    } catch (const EStreamReadError& e) {
      EXPECT_STREQ(e.what(), "Stream read error") << c.why;
    }
  }
}

class CompressFiles : public qntest::TempStartFolder {};

TEST_F(CompressFiles, RoundTripThroughFiles) {
  const std::string text = Sample(200000);
  WriteFile("in.xml", text);
  TCompress::CompressFile("in.xml", "c__in.xml");
  EXPECT_EQ(ReadFile("c__in.xml"), TCompress::CompressStream(text));
  TCompress::DecompressFile("c__in.xml", "out.xml");
  EXPECT_EQ(ReadFile("out.xml"), text);

  // An existing output is replaced, not appended to; "\" names a folder.
  WriteFile("sub/out.xml", std::string(500000, 'q'));
  TCompress::DecompressFile("c__in.xml", "sub\\out.xml");
  EXPECT_EQ(ReadFile("sub/out.xml"), text);
}

TEST_F(CompressFiles, EmptyFile) {
  WriteFile("empty", "");
  TCompress::CompressFile("empty", "c__empty");
  EXPECT_EQ(ReadFile("c__empty"), Bytes({0, 0, 0, 0, 0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}));
  TCompress::DecompressFile("c__empty", "back");
  EXPECT_TRUE(std::filesystem::exists("back"));
  EXPECT_EQ(ReadFile("back"), "");
}

TEST_F(CompressFiles, SizeFieldTruncates) {
  WriteFile("c__short", Bytes({2, 0, 0, 0}) + kStoredAbc);
  TCompress::DecompressFile("c__short", "short");
  EXPECT_EQ(ReadFile("short"), "ab");
  WriteFile("c__zeros", ZerosStream(10));
  TCompress::DecompressFile("c__zeros", "zeros");
  EXPECT_EQ(ReadFile("zeros"), std::string(10, '\0'));
}

TEST_F(CompressFiles, FailuresAreSwallowed) {
  // Missing input: compressing leaves the output alone, even absent.
  EXPECT_NO_THROW(TCompress::CompressFile("missing", "none"));
  EXPECT_FALSE(std::filesystem::exists("none"));
  WriteFile("kept", "old");
  TCompress::CompressFile("missing", "kept");
  EXPECT_EQ(ReadFile("kept"), "old");

  // Missing input: expanding leaves an empty output behind.
  EXPECT_NO_THROW(TCompress::DecompressFile("missing", "empty"));
  EXPECT_TRUE(std::filesystem::exists("empty"));
  EXPECT_EQ(ReadFile("empty"), "");

  // Damaged data: no error, the output holds what came before the damage.
  WriteFile("c__bad", Bytes({3, 0, 0, 0, 0x11, 0x22, 0x33}));
  EXPECT_NO_THROW(TCompress::DecompressFile("c__bad", "bad"));
  EXPECT_EQ(ReadFile("bad"), "");
  WriteFile("c__long", Bytes({9, 0, 0, 0}) + kStoredAbc);
  EXPECT_NO_THROW(TCompress::DecompressFile("c__long", "long"));
  EXPECT_EQ(ReadFile("long"), "abc");

  // An output that cannot be created.
  WriteFile("in", "abc");
  EXPECT_NO_THROW(TCompress::CompressFile("in", "nofolder/out"));
  EXPECT_NO_THROW(TCompress::DecompressFile("in", "nofolder/out"));
  EXPECT_FALSE(std::filesystem::exists("nofolder"));
}

TEST_F(CompressFiles, SameFileInAndOutKeepsTheData) {
  const std::string text = Sample(100000);
  WriteFile("doc", text);
  TCompress::CompressFile("doc", "doc");
  EXPECT_EQ(ReadFile("doc"), TCompress::CompressStream(text));
  TCompress::DecompressFile("doc", "./doc");
  EXPECT_EQ(ReadFile("doc"), text);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(CompressFiles, ContextExpandsPrefixedFilesBesideThem) {
  TGeneralFunctions gf;
  EXPECT_TRUE(gf.CheckIfCompressedFile("Structures/c__sales.xml"));
  EXPECT_FALSE(gf.CheckIfCompressedFile("Structures/C__sales.xml")) << "the prefix is exact";
  EXPECT_FALSE(gf.CheckIfCompressedFile("c__dir/sales.xml")) << "only the file name counts";

  WriteFile("Structures/c__sales.xml", TCompress::CompressStream("<root/>"));
  EXPECT_EQ(gf.DeCompressFile(StartPath() + "Structures/c__sales.xml"),
            StartPath() + "Structures/sales.xml");
  EXPECT_EQ(ReadFile("Structures/sales.xml"), "<root/>");
  EXPECT_EQ(gf.DeCompressFile("Structures/c__missing.xml"), "Structures/c__missing.xml");
}

}  // namespace
