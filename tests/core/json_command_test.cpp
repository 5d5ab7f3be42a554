// The command list the host reads: entries and members as JSON, whatever
// the texts hold.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/uJsonCommand.h"

namespace {

TEST(JsonCommand, TextsAreEscapedAndUtf8PassesThrough) {
  struct Case {
    std::string text, escaped;
  };
  const std::vector<Case> cases = {
      {"plain.txt", "plain.txt"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"C:\\out\\", "C:\\\\out\\\\"},
      {"a\r\nb\tc\bd\fe", "a\\r\\nb\\tc\\bd\\fe"},
      {std::string("nul\0x\x01\x1f", 7), "nul\\u0000x\\u0001\\u001f"},
      {"\x7f/", "\x7f/"},
      {"Müller – 東京", "Müller – 東京"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(JsonEscape(c.text), c.escaped) << c.text;
}

TEST(JsonCommand, EntryAndMembersCannotEndTheirStrings) {
  std::string list = "{\"command\":[";
  // The entry's object stays open for AppendJsonMember, and the caller closes it. The single
  // backslash in "x\" is doubled, so the quote after it still ends the string.
  AppendJsonCommand(list, "openfile", "a \"b\".txt");
  AppendJsonMember(list, "pvalue", "x\\");
  list += "},";
  EXPECT_EQ(list, "{\"command\":[{\"cmd\":\"openfile\",\"cmdval\":\"a \\\"b\\\".txt\",\"pvalue\":\"x\\\\\"},");
}

}  // namespace
