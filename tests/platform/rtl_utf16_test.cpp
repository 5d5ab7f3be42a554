// The UTF-16 little-endian writer against the reader beside it: characters
// beyond the basic plane as surrogate pairs, and a stray 8-bit byte taken
// as its Windows-1252 character rather than lost.

#include <gtest/gtest.h>

#include <string>

#include "platform/rtl/Encoding.h"

namespace {

std::string Units(const std::u16string& s) {
  std::string out;
  for (char16_t u : s) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
  return out;
}

TEST(Utf16Writer, UnitsAndRoundTrip) {
  struct Case {
    std::string utf8;
    std::string units;
  } cases[] = {
      {"", ""},
      {"A\r\n", std::string("A\0\r\0\n\0", 6)},
      {"\xC3\xA9\xE2\x82\xAC", std::string("\xE9\x00\xAC\x20", 4)},          // é €
      {"\xF0\x9F\x98\x80", std::string("\x3D\xD8\x00\xDE", 4)},              // U+1F600
      {"a\x80", std::string("a\0\xAC\x20", 4)},                             // lone 0x80 is €
      // Plain runs longer than the writer widens at once, each ending on a
      // character of its own at a different offset.
      {std::string(40, 'a') + "\xC3\xA9" + std::string(20, 'b'),
       Units(std::u16string(40, u'a') + u"\u00E9" + std::u16string(20, u'b'))},
      {std::string(17, 'c') + "\x9F" + std::string(7, 'd'),
       Units(std::u16string(17, u'c') + u"\u0178" + std::u16string(7, u'd'))},
      {std::string(24, 'e') + "\xF0\x9F\x98\x80" + std::string(9, 'f'),
       Units(std::u16string(24, u'e') + u"\U0001F600" + std::u16string(9, u'f'))},
      // A sequence cut off by the end, an impossible lead byte, a stray
      // byte of the code page's upper half: each byte as its own character.
      {"abc\xE2\x82", Units(u"abc\u00E2\u201A")},
      {"\xC0\xAF", Units(u"\u00C0\u00AF")},
      {"\xA0x", Units(u"\u00A0x")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    const std::string got = Utf8ToUtf16LE(c.utf8);
    EXPECT_EQ(got, c.units);
    if (IsValidUtf8(c.utf8)) {
      EXPECT_EQ(Utf16ToUtf8(got, 0, false), c.utf8);
    }
  }
}

}  // namespace
