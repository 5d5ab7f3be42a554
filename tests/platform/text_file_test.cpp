// The text of files the installation or an older version wrote, whatever
// encoding they came in.

#include <gtest/gtest.h>

#include <string>

#include "platform/rtl/Encoding.h"

namespace {

TEST(TextFileToUtf8, EncodingsByMarkOrContent) {
  struct Case {
    const char* what;
    std::string bytes, text;
  } cases[] = {
      {"UTF-8 with its mark", "\xEF\xBB\xBF" "caf\xC3\xA9", "caf\xC3\xA9"},
      {"UTF-8 without a mark", "caf\xC3\xA9\r\n", "caf\xC3\xA9\r\n"},
      {"the 8-bit code page", "caf\xE9 \x80", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"UTF-16 little-endian", std::string("\xFF\xFE" "a\0\xE9\0", 6), "a\xC3\xA9"},
      {"UTF-16 big-endian", std::string("\xFE\xFF\0a\0\xE9", 6), "a\xC3\xA9"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(TextFileToUtf8(c.bytes), c.text) << c.what;
}

}  // namespace
