// The file-name mask matcher.

#include <gtest/gtest.h>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Masks.h"

namespace {

// Drives MatchesMask from two tables, one of names and masks with the expected verdict and one of
// malformed masks with the exact exception text. A match has to cover the whole name, so "*.txt"
// refuses "report.txt.bak", and a malformed mask raises EMaskException instead of counting as a
// plain mismatch.
TEST(RtlMasks, MatchTable) {
  struct Case {
    const char* name;
    const char* mask;
    bool matches;
  };
  const Case cases[] = {
      {"report.txt", "*.txt", true},
      {"report.TXT", "*.txt", true},
      {"report.txt.bak", "*.txt", false},
      {"report", "*.*", false},  // the dot is literal
      {"", "*", true},
      {"", "?", false},
      {"abc", "a*c", true},
      {"ac", "a*c", true},
      {"abcbc", "a*bc", true},
      {"abcb", "a*bc", false},
      {"abc", "a?c", true},
      {"ac", "a?c", false},
      {"a1", "a[0-9]", true},
      {"ax", "a[0-9]", false},
      {"aX", "a[wxy]", true},
      {"ab", "a[!b]", false},
      {"aB", "a[!b]", false},
      {"ac", "a[!b]", true},
      {"a-", "a[a-c-]", true},  // a "-" after a range is a member
      {"M", "[a-z]", true},
      {"x", "[!a-z]", false},
      {"_", "[a-z_]", true},
      {"ä.txt", "?.txt", true},  // one character, two bytes
      {"Ä", "ä", false},         // only A-Z fold
      {"file-2024-01.log", "file-????" "-[01][0-9].log", true},
      {"abc", "abc*", true},
      {"abc", "**a**", true},
      {"abc", "abcd", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchesMask(c.name, c.mask), c.matches) << c.name << " / " << c.mask;
}

TEST(RtlMasks, MalformedMasksNameThePosition) {
  struct Case {
    const char* mask;
    const char* message;
  };
  // Positions count from one. "abc[" ends inside an open set, so the error sits at 5, one past its
  // four characters, while "a[]" fails at 3, on the bracket that closes an empty set.
  const Case cases[] = {
      {"abc[", "'abc[' is an invalid mask at (5)"},
      {"[abc", "'[abc' is an invalid mask at (5)"},
      {"a[]", "'a[]' is an invalid mask at (3)"},
      {"[!]x", "'[!]x' is an invalid mask at (3)"},
      {"[a-]", "'[a-]' is an invalid mask at (4)"},
      {"*[a-", "'*[a-' is an invalid mask at (5)"},
  };
  for (const auto& c : cases) {
    try {
      // The name "a" runs out before the bracket in "abc[", yet the throw is still expected, so a
      // mismatch must not hide a broken mask.
      MatchesMask("a", c.mask);
      ADD_FAILURE() << c.mask;
    } catch (const EMaskException& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

}  // namespace
