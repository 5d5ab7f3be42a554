// The UTF-16 little-endian writer against the reader beside it: characters
// beyond the basic plane as surrogate pairs, and a stray 8-bit byte taken
// as its Windows-1252 character rather than lost.

#include <gtest/gtest.h>

#include <string>

#include "platform/rtl/Encoding.h"

namespace {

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
