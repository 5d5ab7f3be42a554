// Text helpers and the Windows-1252 conversion.

#include <gtest/gtest.h>

#include "platform/rtl/Encoding.h"
#include "platform/rtl/StrUtils.h"

namespace {

// Checks the text helpers with literal inputs and then the code page conversion in both
// directions. Case changes, trimming and the comparisons that ignore case act on ASCII alone and
// pass other bytes through, so UTF-8 text stays intact. Positions count from one; the Utf8
// functions count code points, the other helpers count bytes.
TEST(RtlStrings, TrimAndCaseTouchOnlyAsciiBlanksAndLetters) {
  EXPECT_EQ(Trim(" \t\r\n a b \x01"), "a b");
  EXPECT_EQ(TrimLeft("  a "), "a ");
  EXPECT_EQ(TrimRight("  a "), "  a");
  EXPECT_EQ(Trim("\xC2\xA0x\xC2\xA0"), "\xC2\xA0x\xC2\xA0");  // no-break space stays
  EXPECT_EQ(LowerCase("ÄBC-Xyz"), "Äbc-xyz");
  EXPECT_EQ(UpperCase("äbc-xyz"), "äBC-XYZ");
  EXPECT_TRUE(SameText("Hello", "hELLO"));
  EXPECT_FALSE(SameText("Ä", "ä"));
  EXPECT_LT(CompareText("abc", "ABD"), 0);
  EXPECT_GT(CompareText("abcd", "ABC"), 0);
  EXPECT_EQ(CompareText("_", "_"), 0);
  EXPECT_LT(CompareStr("B", "a"), 0);
  EXPECT_GT(CompareStr("\xC3\xA4", "z"), 0);  // bytes compare unsigned
}

TEST(RtlStrings, OneBasedPositionsClampLikeTheOriginal) {
  EXPECT_EQ(Pos("lo", "hello"), 4);
  // 0 means not found, and an empty search text is not found either.
  EXPECT_EQ(Pos("", "hello"), 0);
  EXPECT_EQ(Pos("x", "hello"), 0);
  // The search includes the start position itself, so 4 finds the second "l" and 5 finds nothing.
  EXPECT_EQ(PosEx("l", "hello", 4), 4);
  EXPECT_EQ(PosEx("l", "hello", 5), 0);
  EXPECT_EQ(PosEx("l", "hello", 0), 0);
  EXPECT_EQ(PosEx("l", "hello", 9), 0);

  struct CopyCase {
    int index, count;
    const char* expected;
  };
  // A start below 1 is moved to 1 without shortening the count, so -5 with 2 still gives "he".
  const CopyCase copies[] = {{1, 3, "hel"}, {0, 2, "he"}, {-5, 2, "he"}, {4, 99, "lo"},
                             {5, 1, "o"},   {6, 1, ""},   {2, 0, ""},    {2, -1, ""}};
  for (const auto& c : copies) EXPECT_EQ(Copy("hello", c.index, c.count), c.expected) << c.index;

  std::string s = "hello";
  Delete(s, 2, 2);
  EXPECT_EQ(s, "hlo");
  // These three calls change nothing: index 0, an index past the three characters and a count of
  // zero. Unlike Copy, Delete does not move a start of 0 up to 1.
  Delete(s, 0, 1);
  Delete(s, 4, 1);
  Delete(s, 1, 0);
  EXPECT_EQ(s, "hlo");
  Delete(s, 2, 99);
  EXPECT_EQ(s, "h");
  Insert("ab", s, 1);
  EXPECT_EQ(s, "abh");
  // Insert moves positions outside the text to the nearer end.
  Insert("X", s, 0);
  Insert("Y", s, 99);
  EXPECT_EQ(s, "XabhY");
  Insert("-", s, 3);
  EXPECT_EQ(s, "Xa-bhY");

  EXPECT_EQ(LeftStr("hello", 2), "he");
  EXPECT_EQ(LeftStr("hello", 9), "hello");
  EXPECT_EQ(RightStr("hello", 2), "lo");
  EXPECT_EQ(RightStr("hello", -1), "");
}

TEST(RtlStrings, ReplaceAndAffixes) {
  EXPECT_EQ(StringReplace("aaa", "aa", "b"), "ba");  // replacements are not searched again
  EXPECT_EQ(StringReplace("a.b.c", ".", "::"), "a::b::c");
  // The fourth argument set to false replaces just the first occurrence; the fifth, in the next
  // line, ignores case.
  EXPECT_EQ(StringReplace("a.b.c", ".", "", false), "ab.c");
  EXPECT_EQ(StringReplace("Select FROM from", "from", "x", true, true), "Select x x");
  EXPECT_EQ(StringReplace("abc", "", "x"), "abc");

  EXPECT_TRUE(StartsStr("ab", "abc"));
  EXPECT_FALSE(StartsStr("AB", "abc"));
  EXPECT_TRUE(StartsText("AB", "abc"));
  EXPECT_TRUE(EndsStr("bc", "abc"));
  EXPECT_TRUE(EndsText("BC", "abc"));
  EXPECT_FALSE(EndsText("abcd", "bcd"));
  EXPECT_TRUE(ContainsText("Hello World", "o w"));
  EXPECT_FALSE(ContainsStr("Hello World", "o w"));
}

TEST(RtlStrings, QuotingHexAndSplitting) {
  EXPECT_EQ(QuotedStr("it's"), "'it''s'");
  EXPECT_EQ(QuotedStr(""), "''");
  EXPECT_EQ(AnsiDequotedStr("'it''s'", '\''), "it's");
  EXPECT_EQ(AnsiDequotedStr("''", '\''), "");
  // Reading stops at the closing quote and drops what follows, whereas a text that is not closed
  // comes back unchanged, quote included.
  EXPECT_EQ(AnsiDequotedStr("'a'b", '\''), "a");
  EXPECT_EQ(AnsiDequotedStr("'open", '\''), "'open");
  EXPECT_EQ(AnsiDequotedStr("plain", '\''), "plain");
  EXPECT_EQ(AnsiDequotedStr("\"x\"", '"'), "x");

  EXPECT_EQ(DupeString("ab", 3), "ababab");
  EXPECT_EQ(DupeString("ab", 0), "");
  // The second argument is a minimum width, so longer numbers are not cut. A negative value shows
  // all 64 bits.
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  EXPECT_EQ(IntToHex(0x1234, 2), "1234");
  EXPECT_EQ(IntToHex(-1, 1), "FFFFFFFFFFFFFFFF");

  EXPECT_EQ(SplitByChar("a,,b,", ','), (std::vector<std::string>{"a", "", "b", ""}));
  // There is one more part than separators, so an empty text yields one empty part.
  EXPECT_EQ(SplitByChar("", ','), (std::vector<std::string>{""}));
}

TEST(RtlStrings, Utf8CountsCodePoints) {
  // The characters take 1, 2, 3, 4 and 1 bytes, so all UTF-8 lengths occur and 11 bytes count as
  // five.
  const std::string s = "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80z";  // a ä € 😀 z
  EXPECT_EQ(Utf8Length(s), 5u);
  EXPECT_EQ(Utf8Copy(s, 2, 2), "\xC3\xA4\xE2\x82\xAC");
  EXPECT_EQ(Utf8Copy(s, 4, 99), "\xF0\x9F\x98\x80z");
  EXPECT_EQ(Utf8Copy(s, 0, 1), "a");
  EXPECT_EQ(Utf8Copy(s, 6, 1), "");
}

TEST(RtlEncoding, Cp1252BothWays) {
  struct Case {
    const char* utf8;
    const char* cp1252;
  };
  // Covers bytes from 0x80 to 0x9F, which mostly map to code points far from their own number, and
  // bytes above them, which keep it.
  const Case cases[] = {
      {"plain ASCII", "plain ASCII"},
      {"\xE2\x82\xAC", "\x80"},          // €
      {"\xE2\x80\x9C" "q\xE2\x80\x9D", "\x93q\x94"},  // “q”
      {"\xC5\xB8", "\x9F"},              // Ÿ
      {"\xC3\xA4\xC3\xBF", "\xE4\xFF"},  // äÿ
      {"\xC2\xA0", "\xA0"},
      {"\xC2\x81", "\x81"},  // an undefined byte keeps its number
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252) << c.utf8;
    EXPECT_EQ(Cp1252ToUtf8(c.cp1252), c.utf8) << c.utf8;
  }
  // What the code page cannot hold, and broken UTF-8, becomes "?".
  EXPECT_EQ(Utf8ToCp1252("\xC4\x80-\xE4\xB8\xAD-\xF0\x9F\x98\x80"), "?-?-?");
  // A lead byte without its continuation and a stray continuation byte each become one "?", and
  // the "b" between them survives. The literal is split because "b" would otherwise be read as
  // part of the hex escape.
  EXPECT_EQ(Utf8ToCp1252("a\xC3" "b\xA4"), "a?b?");

  std::string all;
  // Includes the zero byte, which appending by character keeps. The round trip shows that no two
  // bytes share a code point.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
}

}  // namespace
