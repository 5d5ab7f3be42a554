// The text, list and value helpers of the context object: one table per
// family, each row a case a caller relies on.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/uGeneralFunctions.h"
#include "platform/rtl/Exceptions.h"
#include "platform/sql/SqlDataSet.h"

namespace {

// Each test gets its own context object, so a date separator or pick list mode set on gf in one
// test does not reach the next. The aliases below give each family its own suite name on this one
// fixture.
class TextHelpersBase : public ::testing::Test {
 protected:
  TGeneralFunctions gf;
};

using TextHelpersLists = TextHelpersBase;
using TextHelpersReplace = TextHelpersBase;
using TextHelpersValues = TextHelpersBase;
using TextHelpersConversions = TextHelpersBase;

// Copies the list into a vector, which gtest can compare and print as a whole.
std::vector<std::string> Items(const TStringList& l) {
  std::vector<std::string> v;
  for (int i = 0; i < l.Count(); ++i) v.push_back(l[i]);
  return v;
}

// ---- lists inside text

TEST_F(TextHelpersLists, GetNthStringCutsAtTheSeparator) {
  struct Case {
    const char* src;
    int pos;
    std::string sep;  // "" : the comma form without a separator argument
    const char* expected;
  };
  // Positions count from 1. A position outside the list gives the same "" as an empty part: in
  // "a,,c" both 2 and 4 return it, so a caller cannot tell the two apart from the result.
  const Case cases[] = {
      {"a,,c", 1, "", "a"},
      {"a,,c", 2, "", ""},
      {"a,,c", 3, "", "c"},
      {"a,,c", 0, "", ""},
      {"a,,c", -1, "", ""},
      {"a,,c", 4, "", ""},
      {"a, b ,c", 2, "", " b "},  // parts are not trimmed
      {"", 1, "", ""},
      {"abc", 1, "", "abc"},
      {"a,b,", 3, "", ""},
      {"x|y|z", 2, "|", "y"},
      {"x|y|z", 3, "|", "z"},
      {"x,y|z", 1, "|", "x,y"},
      {"a~@#~b~@#~", 1, "~@#~", "a"},
      {"a~@#~b~@#~", 2, "~@#~", "b"},
      {"a~@#~b~@#~", 3, "~@#~", ""},
      {"a~@#~b~@#~", 4, "~@#~", ""},
      {"a~@#~b~@#~", 0, "~@#~", ""},
      {"a~@#b~@#~c", 2, "~@#~", "c"},  // an incomplete separator is text
      {"aaab", 2, "aa", "ab"},  // found left to right without overlap
      {"aaaa", 3, "aa", ""},
      {"a;b", 2, ";", "b"},  // one-character text separator: the character form
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.src) + " #" + std::to_string(c.pos) + " sep " + c.sep);
    // An empty sep in a row selects the comma forms, which must agree with an explicit ','. Other
    // rows use the text separator, and a one-character separator must give the same part through
    // the character overload too.
    if (c.sep.empty()) {
      EXPECT_EQ(gf.GetNthString(c.src, c.pos), c.expected);
      EXPECT_EQ(gf.GetNthString(c.src, c.pos, ','), c.expected);
    } else {
      EXPECT_EQ(gf.GetNthString(c.src, c.pos, c.sep), c.expected);
      if (c.sep.size() == 1) {
        EXPECT_EQ(gf.GetNthString(c.src, c.pos, c.sep[0]), c.expected);
      }
    }
  }
  // An empty text separator yields "" even for the first part. It stands outside the table because
  // there an empty sep means the comma form; std::string() picks the text overload.
  EXPECT_EQ(gf.GetNthString("a,b", 1, std::string()), "");
}

TEST_F(TextHelpersLists, CountsAndLastSeparator) {
  // These count separators, not parts: "a;b;;c" has 3 separators but 4 parts.
  EXPECT_EQ(gf.GetSeperatorCount("a;b;;c", ';'), 3);
  EXPECT_EQ(gf.GetSeperatorCount("", ';'), 0);
  EXPECT_EQ(gf.CountNumberOfComma("a,b,,"), 3);
  EXPECT_EQ(gf.CountNumberOfComma(""), 0);

  struct Case {
    const char* str;
    const char* sep;
    int expected;
  };
  // The result is a position counted from 1, with 0 for not found: the last backslash of a\b\c is
  // character 4. A separator of two characters gives 0 even where the text contains it, as "a::b"
  // shows.
  for (const Case& c : {Case{"a\\b\\c", "\\", 4}, Case{"abc", "\\", 0}, Case{"a.b", "", 0},
                        Case{"a::b", "::", 0}, Case{"/", "/", 1}}) {
    SCOPED_TRACE(c.str);
    EXPECT_EQ(gf.PosOfLastSeperator(c.str, c.sep), c.expected);
  }
}

TEST_F(TextHelpersLists, SplitStringItems) {
  struct Case {
    const char* s;
    const char* delim;
    std::vector<std::string> expected;
  };
  // An empty text gives no items, while a lone "," gives one empty item. As a trailing delimiter
  // adds nothing, "a,b," has two commas but two items, so the separator count plus one is not the
  // item count.
  const Case cases[] = {
      {"a,b,", ",", {"a", "b"}},  // a trailing delimiter opens no empty item
      {",a", ",", {"", "a"}},
      {"a,,b", ",", {"a", "", "b"}},
      {",", ",", {""}},
      {"a,b", ",;", {"a,b"}},  // not one character: never matches
      {"a,b", "", {"a,b"}},
      {"", ",", {}},
      {"", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.s) + " / " + c.delim);
    auto list = gf.SplitString(c.s, c.delim);
    // Stops the test before the dereference below; empty input too must return a list, not null.
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Items(*list), c.expected);
  }
}

TEST_F(TextHelpersLists, ValueFromStringListSides) {
  struct Case {
    const char* input;
    const char* side;
    const char* expected;
  };
  // The text is cut at the first "=" and both sides are trimmed, so " name = a=b " gives "name"
  // and "a=b". Without "=" the whole trimmed text counts as the right side and the left is empty.
  // The side letter is case-sensitive: "R" gives "".
  for (const Case& c : {Case{" name = a=b ", "r", "a=b"}, Case{" name = a=b ", "l", "name"},
                        Case{" plain ", "r", "plain"}, Case{" plain ", "l", ""},
                        Case{"n=v", "R", ""}, Case{"n=v", "x", ""}, Case{"", "r", ""}}) {
    SCOPED_TRACE(std::string(c.input) + " " + c.side);
    EXPECT_EQ(gf.GetValueFromStringList(c.input, c.side), c.expected);
  }
}

TEST_F(TextHelpersLists, ValuesBetweenCurlyBraces) {
  struct Case {
    const char* in;
    const char* expected;
  };
  // A comma goes in front of a piece once the result holds something, even when the piece is
  // empty. In "{a}}x{b}" the stray "}" adds an empty piece after "a", giving "a,,b"; in "}x{a}"
  // the result is still empty at that point, so no comma appears. A position in the result is thus
  // not the number of the brace pair.
  for (const Case& c : {
           Case{"Amount {net} of {gross}", "net,gross"},
           Case{"{}{second}", "second"},  // an empty first piece leaves no ","
           Case{"{a}{}{b}", "a,,b"},
           Case{"{open only", ""},
           Case{"{a} and {unclosed", "a"},
           Case{"}x{a}", "a"},  // "}" before "{": nothing from that step
           Case{"{a}}x{b}", "a,,b"},
           Case{"no braces", ""},
           Case{"", ""},
       }) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(gf.getValueBetweenCurlyBraces(c.in), c.expected);
  }
}

TEST_F(TextHelpersLists, SubStringOccurencesWithoutOverlap) {
  struct Case {
    const char* sub;
    const char* src;
    bool caseSensitive;
    int expected;
  };
  // Counting resumes behind each match, so "aaa" holds "aa" once. An empty searched text counts as
  // 0.
  for (const Case& c : {Case{"aa", "aaaa", true, 2}, Case{"aa", "aaa", true, 1},
                        Case{"Ab", "ab AB Ab", true, 1}, Case{"Ab", "ab AB Ab", false, 3},
                        Case{"", "abc", true, 0}, Case{"x", "", false, 0}}) {
    SCOPED_TRACE(std::string(c.sub) + " in " + c.src);
    EXPECT_EQ(gf.SubStringOccurences(c.sub, c.src, c.caseSensitive), c.expected);
  }
}

// ---- replacing and removing

TEST_F(TextHelpersReplace, FindAndReplaceScansForwardReplaceStrSearchesAgain) {
  struct Case {
    const char* s;
    const char* find;
    const char* repl;
    const char* findAndReplace;
    const char* replaceStr;
  };
  // FindAndReplace does not look again at what it has written; ReplaceStr repeats until the
  // searched text is gone. For "aabb" with "ab" -> "a", the first pass leaves "aab", where a new
  // "ab" has formed, and ReplaceStr goes on to "aa". When the replacement itself holds the
  // searched text, repeating could not end, so both make one pass.
  const Case cases[] = {
      {"aaa", "aa", "b", "ba", "ba"},
      {"aabb", "ab", "a", "aab", "aa"},  // the replacement forms a new occurrence
      {"a  b   c", "  ", " ", "a b  c", "a b c"},
      {"abc", "", "x", "abc", "abc"},
      {"abc", "z", "x", "abc", "abc"},
      {"", "a", "b", "", ""},
      {"Select x", "select", "update", "Select x", "Select x"},  // case-sensitive
      {"a.b.c", ".", "", "abc", "abc"},
      {"aXbX", "X", "YY", "aYYbYY", "aYYbYY"},
      // The replacement holds the searched text: one forward pass, and it ends.
      {"a,b", ",", ",,", "a,,b", "a,,b"},
      {"xx", "x", "xyx", "xyxxyx", "xyxxyx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.s) + " : " + c.find + " -> " + c.repl);
    EXPECT_EQ(gf.FindAndReplace(c.s, c.find, c.repl), c.findAndReplace);
    EXPECT_EQ(gf.ReplaceStr(c.s, c.find, c.repl), c.replaceStr);
  }
}

TEST_F(TextHelpersReplace, ReplaceStrAgreesWithReplacingTheFirstOccurrenceAgain) {
  // The definition, run literally; false when it has not settled in 10000 rounds.
  auto literal = [](std::string s, const std::string& f, const std::string& r, std::string& out) {
    // The cap keeps a rewrite that does not settle from hanging the test; such combinations return
    // false and are skipped below.
    for (int round = 0; round < 10000; ++round) {
      const size_t at = s.find(f);
      if (at == std::string::npos) {
        out = s;
        return true;
      }
      s.replace(at, f.size(), r);
    }
    return false;
  };
  // Every text, searched text and replacement of up to a few characters over
  // {a, b}: the neighbours of each replacement are where the two could differ.
  std::vector<std::string> words{""};
  // Builds the words by length, each shorter one extended by "a" and "b": 1 + 2 + 4 + ... + 64 =
  // 127 words of up to 6 characters. The loop goes by index because push_back may move the
  // vector's storage, which would invalidate iterators.
  for (size_t i = 0; i < words.size() && words.size() < 127; ++i)
    if (words[i].size() < 6)
      for (char c : {'a', 'b'}) words.push_back(words[i] + c);
  int compared = 0;
  for (const std::string& f : words) {
    if (f.empty() || f.size() > 3) continue;
    for (const std::string& r : words) {
      // A replacement that holds the searched text is left out: the literal rule would not end
      // there, while ReplaceStr makes a single pass.
      if (r.size() > 3 || r.find(f) != std::string::npos) continue;
      for (const std::string& s : words) {
        std::string expected;
        if (!literal(s, f, r, expected)) continue;
        ASSERT_EQ(gf.ReplaceStr(s, f, r), expected) << s << " : " << f << " -> " << r;
        ++compared;
      }
    }
  }
  // Guards against a filter above that skips nearly everything, which would let the test pass
  // without comparing much.
  EXPECT_GT(compared, 1000);
}

TEST_F(TextHelpersReplace, ReplaceStrEndsOnARewriteThatNeverSettles) {
  // "ab" -> "bba" keeps moving the "a" right and doubling the "b"s; the
  // rewrite of a long run of "a"s would not settle in any useful time.
  const std::string s = std::string(40, 'a') + "b";
  // Each "a" that passes the "b"s doubles them: "aab" ends as four "b"s and two "a"s. Forty "a"s
  // would need 2^40 "b"s, so the test asks just that the call returns with some text and does not
  // fix which.
  const std::string r = gf.ReplaceStr(s, "ab", "bba");
  EXPECT_FALSE(r.empty());
  // Moving characters between halves keeps a rewrite that does settle exact.
  EXPECT_EQ(gf.ReplaceStr("aab", "ab", "bba"), "bbbbaa");
}

TEST_F(TextHelpersReplace, RemovingAndSpacing) {
  // Each "&" goes, doubled ones too, but the blanks around them stay, hence the two blanks in the
  // result.
  EXPECT_EQ(gf.RemoveAmpherSand("&Save && close&"), "Save  close");
  EXPECT_EQ(gf.RemoveSlash("01/02/2024"), "01022024");
  // Blanks go wherever they stand; the tab is kept.
  EXPECT_EQ(gf.RemoveSpace(" a b\tc "), "ab\tc");

  struct Case {
    const char* in;
    const char* expected;
  };
  // At the ends tabs and line breaks are trimmed as well, but inside the text just runs of blanks
  // shrink to one. In "a \t  b" the tab parts two runs, so a blank remains on either side of it.
  for (const Case& c : {Case{"  one   two  three ", "one two three"}, Case{"\t a  \r\n", "a"},
                        Case{"a \t  b", "a \t b"}, Case{"", ""}, Case{"    ", ""}}) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(gf.RemoveExtraSpaces(c.in), c.expected);
    EXPECT_EQ(gf.TrimToSingleSpace(c.in), c.expected);
  }

  // A count of zero or less gives an empty text, not an error.
  EXPECT_EQ(gf.RepeatString("ab", 3), "ababab");
  EXPECT_EQ(gf.RepeatString("ab", 0), "");
  EXPECT_EQ(gf.RepeatString("ab", -2), "");
  EXPECT_EQ(gf.AddString("-", 4), "----");
}

TEST_F(TextHelpersReplace, RemoveDynamicFilterCBraces) {
  struct Case {
    const char* in;
    const char* expected;
  };
  // The marker is found in any letter case and cut through the next "}", while the text around it
  // keeps its case and blanks. The search repeats after a cut: "{dynamic{dynamicfilter
  // x}filter}Keep" becomes "{dynamicfilter}Keep" and then "Keep".
  for (const Case& c : {
           Case{"select * from t where {dynamicfilter a=1} and B=2", "select * from t where  and B=2"},
           Case{"X{DynamicFilter one}Y{DYNAMICFILTER two}Z", "XYZ"},
           Case{"a {dynamicfilter} b", "a  b"},
           Case{"{dynamic{dynamicfilter x}filter}Keep", "Keep"},  // the cut forms a new marker
           Case{"a {dynamicfilter open", "a {dynamicfilter open"},  // unclosed: stays, and it ends
           Case{"{x}{dynamicfilter y}{dynamicfilter", "{x}{dynamicfilter"},
           Case{"} {dynamic filter}", "} {dynamic filter}"},
           Case{"", ""},
       }) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(gf.RemoveDynamicFilterCBraces(c.in), c.expected);
  }
}

TEST_F(TextHelpersReplace, ReplaceSpecialCharsKeepsNameCharacters) {
  // Unwanted characters are deleted with nothing put in their place. Letters, digits and "_" stay;
  // blanks, brackets, points and hyphens go, and so do both bytes of a UTF-8 letter.
  EXPECT_EQ(gf.ReplaceSpecialChars("Net Amt (Rs.)_2024-x"), "NetAmtRs_2024x");
  EXPECT_EQ(gf.ReplaceSpecialChars("a\tb\x01"), "a\tb\x01");  // control characters pass
  EXPECT_EQ(gf.ReplaceSpecialChars("caf\xC3\xA9"), "caf");
  EXPECT_EQ(gf.ReplaceSpecialChars(""), "");
}

// ---- filling to a length

TEST_F(TextHelpersValues, PadNeverCuts) {
  struct Case {
    const char* s;
    int len;
    const char* pad;
    const char* leftPad;
  };
  // The length is a minimum. A text already that long comes back whole, and a negative length
  // changes nothing.
  for (const Case& c : {Case{"7", 3, "700", "007"}, Case{"1234", 3, "1234", "1234"},
                        Case{"123", 3, "123", "123"}, Case{"", 2, "00", "00"},
                        Case{"ab", -1, "ab", "ab"}}) {
    SCOPED_TRACE(c.s);
    EXPECT_EQ(gf.Pad(c.s, c.len, '0'), c.pad);
    EXPECT_EQ(gf.LeftPad(c.s, c.len, '0'), c.leftPad);
  }
}

// ---- tests on values and names

TEST_F(TextHelpersValues, IsEmptyValue) {
  struct Case {
    const char* value;
    const char* type;
    const char* expected;
  };
  // The answer is the text "T" or "F", not a bool. White space and "null" in any case count as
  // empty for the types tried here. Type "d", in either case, also takes an unfilled date mask,
  // which needs two blanks between its separators: "/  /" is empty, "/ /" is not.
  const Case cases[] = {
      {"", "c", "T"},         {"  \t ", "n", "T"},    {" NuLL ", "c", "T"},
      {"null", "d", "T"},     {"0", "n", "F"},        {"nullx", "c", "F"},
      {" /  / ", "D", "T"},   {"/  /", "d", "T"},     {"/  /", "c", "F"},
      {"/ /", "d", "F"},      {"01/01/2024", "d", "F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.value + "' " + c.type);
    EXPECT_EQ(gf.IsEmptyValue(c.value, c.type), c.expected);
  }
  // The mask follows the context's date separator.
  gf.ShortDateFormat.DateSeparator = '-';
  EXPECT_EQ(gf.IsEmptyValue("-  -", "d"), "T");
  EXPECT_EQ(gf.IsEmptyValue("/  /", "d"), "F");
}

TEST_F(TextHelpersValues, AlphaNumericTests) {
  struct Case {
    const char* s;
    bool isAlphaNumeric, alphaNumericCheck;
  };
  // IsAlphaNumeric ignores outer blanks and accepts an empty text. AlphaNumericCheck is stricter,
  // closer to an identifier: it refuses outer blanks, a leading digit and empty text. Both accept
  // "_" and refuse bytes outside ASCII.
  for (const Case& c : {Case{"Abc_12", true, true}, Case{" abc ", true, false},
                        Case{"123", true, false}, Case{"_1", true, true}, Case{"", true, false},
                        Case{"   ", true, false}, Case{"a-1", false, false},
                        Case{"a 1", false, false}, Case{"x\xC3\xA9", false, false}}) {
    SCOPED_TRACE(c.s);
    EXPECT_EQ(gf.IsAlphaNumeric(c.s), c.isAlphaNumeric);
    EXPECT_EQ(gf.AlphaNumericCheck(c.s), c.alphaNumericCheck);
  }
  // The second argument is the set of allowed characters. Since just s is lower-cased, a set in
  // capitals does not match even the same letters.
  EXPECT_TRUE(gf.IsAlphaNumeric(" AB ", "ab"));  // s lower-cased, schar as given
  EXPECT_FALSE(gf.IsAlphaNumeric("ab", "AB"));
  EXPECT_TRUE(gf.IsAlphaNumeric("", "x"));
}

TEST_F(TextHelpersValues, IsValidEmailid) {
  struct Case {
    const char* mail;
    bool valid;
  };
  const Case cases[] = {
      {"John.Smith@Example.com", true},
      {"a_b-c@mail.co.in", true},
      {"@example.com", true},  // an empty local part passes
      {"no-at-sign.com", false},
      {"a@b.c", false},  // domain of three characters
      {"a@bc.d", false},  // last-but-one character is "."
      {"a@bcd.", false},
      {"a@.bcd", false},
      {"a..b@example.com", false},
      {"a@example..com", false},
      {"a@examplecom", false},
      {"a@b@example.com", false},
      {"a b@example.com", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mail);
    EXPECT_EQ(gf.IsValidEmailid(c.mail), c.valid);
  }
}

TEST_F(TextHelpersValues, IsValidName) {
  struct Case {
    const char* name;
    int allowed;  // 0: the one-argument form
    const char* expected;
  };
  // The result is the reason for refusal, and "" means the name is valid. Where several rules are
  // broken the order decides: a blank is reported before a leading digit, and a leading digit
  // before the length. The limit is inclusive, so five characters pass with 5.
  const Case cases[] = {
      {"customer_01", 0, ""},
      {"dbo.customer", 0, ""},
      {".x", 0, ""},
      {"1abc", 0, "Should not begin with number."},
      {"a-b", 0, "Special characters not allowed."},
      {"1a b-c", 0, "Space not allowed."},  // the blank is reported first
      {"a\tb", 0, "Special characters not allowed."},
      {"na\xC3\xAFve", 0, "Special characters not allowed."},
      {"abcdef", 5, "Should not allow more than 5 characters"},
      {"abcde", 5, ""},
      {"1bcdef", 5, "Should not begin with number."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.allowed == 0) {
      EXPECT_EQ(gf.isValidName(c.name), c.expected);
    } else {
      EXPECT_EQ(gf.isValidName(c.name, c.allowed), c.expected);
    }
  }
}

TEST_F(TextHelpersValues, IsDefaultFldName) {
  // The whole name must match, in any letter case; "cancelled" and "app" merely resemble listed
  // names and are not defaults.
  for (const char* n : {"cancel", "SourceId", "wfroles", "CANCELREMARKS", "app_slevel"})
    EXPECT_TRUE(gf.IsDefaultFldName(n)) << n;
  for (const char* n : {"", "cancelled", "app", "amount"}) EXPECT_FALSE(gf.IsDefaultFldName(n)) << n;
}

TEST_F(TextHelpersValues, CheckMatchUsesTheFileMask) {
  struct Case {
    const char* mask;
    const char* value;
    bool expected;
  };
  // The mask must cover the whole value, ignoring case: "a*b" refuses "abc" because of the final
  // "c". "?" stands for exactly one character, "*" also for none, and "!" negates a set.
  for (const Case& c : {Case{"*.txt", "Report.TXT", true}, Case{"inv??", "inv01", true},
                        Case{"inv??", "inv1", false}, Case{"[a-c]*", "Bill", true},
                        Case{"[!a-c]*", "bill", false}, Case{"*", "", true},
                        Case{"a*b", "acb", true}, Case{"a*b", "abc", false}}) {
    SCOPED_TRACE(std::string(c.mask) + " ~ " + c.value);
    EXPECT_EQ(gf.CheckMatch(c.mask, c.value), c.expected);
  }
  try {
    gf.CheckMatch("[abc", "a");
    FAIL() << "a malformed mask must raise";
  } catch (const EMaskException& e) {
    // rfind with start 0 can match just at the beginning, so this tests the prefix of the message
    // and leaves open what follows the bracket.
    EXPECT_EQ(std::string(e.what()).rfind("'[abc' is an invalid mask at (", 0), 0u) << e.what();
  }
}

// ---- conversions and pick lists

TEST_F(TextHelpersConversions, BooleanFlags) {
  EXPECT_EQ(gf.Bool2Str(true), "t");
  EXPECT_EQ(gf.Bool2Str(false), "f");
  // Just the one letter, in either case, reads as true. "true", "1" and " t" are false, since
  // nothing is trimmed or interpreted.
  for (const char* s : {"t", "T"}) EXPECT_TRUE(gf.Str2Bool(s)) << s;
  for (const char* s : {"true", "1", "", " t", "y"}) EXPECT_FALSE(gf.Str2Bool(s)) << s;
}

TEST_F(TextHelpersConversions, GetDataTypeGroupsFieldTypes) {
  struct Case {
    TFieldType type;
    const char* expected;
  };
  // Two answers mean that no group applies: "Unknown" for ftUnknown and ftGuid, and "" for others
  // such as ftBoolean. A caller that tests for one of them misses the other.
  const Case cases[] = {
      {ftString, "Character"},  {ftFixedChar, "Character"}, {ftWideString, "Character"},
      {ftSmallint, "Numeric"},  {ftLargeint, "Numeric"},    {ftFMTBcd, "Numeric"},
      {ftAutoInc, "Numeric"},   {ftVarBytes, "Numeric"},    {ftDate, "Date"},
      {ftTimeStamp, "Date"},    {ftMemo, "Text"},           {ftOraClob, "Text"},
      {ftBlob, "Image"},        {ftOraBlob, "Image"},       {ftUnknown, "Unknown"},
      {ftGuid, "Unknown"},      {ftBoolean, ""},            {ftWideMemo, ""},
      {ftFixedWideChar, ""},    {ftSingle, ""},             {ftOraTimeStamp, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    EXPECT_EQ(gf.GetDataType(c.type), c.expected);
  }
}

TEST_F(TextHelpersConversions, PickListModes) {
  // plmNone shares the letter "c" with plmAnywhere, so a mode stored as its letter reads back as
  // plmAnywhere.
  EXPECT_EQ(gf.GetPickListModeValue(plmStartwith), "s");
  EXPECT_EQ(gf.GetPickListModeValue(plmEndsWith), "e");
  EXPECT_EQ(gf.GetPickListModeValue(plmAnywhere), "c");
  EXPECT_EQ(gf.GetPickListModeValue(plmNone), "c");

  struct Case {
    const char* smode;
    TPickListMode mode;
    const char* item;
  };
  // The letter is read in either case, and an unknown or empty one falls back to "contains"
  // instead of raising an error.
  for (const Case& c : {Case{"S", plmStartwith, "Starts with"}, Case{"e", plmEndsWith, "Ends with"},
                        Case{"c", plmAnywhere, "Contains"}, Case{"x", plmAnywhere, "Contains"},
                        Case{"", plmAnywhere, "Contains"}}) {
    SCOPED_TRACE(c.smode);
    EXPECT_EQ(gf.GetPickListMode(c.smode), c.mode);
    EXPECT_EQ(gf.GetPickListModeItem(c.smode), c.item);
  }
}

TEST_F(TextHelpersConversions, GetSearchValueFallsBackThroughTheLevels) {
  struct Case {
    TPickListMode asked, formLevel, appLevel;
    const char* expected;
  };
  // The first level that is not plmNone decides: the mode asked for, then the form's, then the
  // application's. Row four asks for none, so the form's "starts with" beats the application's
  // "ends with" and gives "ab%". With none at each level the search is "contains".
  const Case cases[] = {
      {plmStartwith, plmEndsWith, plmEndsWith, "ab%"},
      {plmEndsWith, plmStartwith, plmStartwith, "%ab"},
      {plmAnywhere, plmStartwith, plmStartwith, "%ab%"},
      {plmNone, plmStartwith, plmEndsWith, "ab%"},
      {plmNone, plmNone, plmEndsWith, "%ab"},
      {plmNone, plmNone, plmNone, "%ab%"},
  };
  for (const Case& c : cases) {
    // Packs the three modes into one number, a digit each, so that a failure names its row.
    SCOPED_TRACE(static_cast<int>(c.asked) * 100 + c.formLevel * 10 + c.appLevel);
    // Both levels are set anew for each row because the rows share one context.
    gf.FormLevelPickListMode = c.formLevel;
    gf.PickListMode = c.appLevel;
    EXPECT_EQ(gf.GetSearchValue(c.asked, "ab"), c.expected);
  }
  gf.FormLevelPickListMode = plmAnywhere;
  EXPECT_EQ(gf.GetSearchValue(plmNone, "50%_x"), "%50%_x%");  // not escaped
}

}  // namespace

namespace {

TEST(TextHelpersQueryLocate, FindsTheFirstRowWithTheNumberOrEndsAtTheEnd) {
  TGeneralFunctions gf;
  auto data = std::make_shared<TMemResult>();
  TSqlColumn id;
  id.Name = "Id";
  id.DataType = ftFMTBcd;
  TSqlColumn name;
  name.Name = "name";
  data->Columns = {id, name};
  // Cells are text in the order of Columns. The first id is "1.50" so that the search for 1.5
  // below must compare numbers, not text; the double 7 shows which of two equal rows wins.
  data->Rows = {{std::string("1.50"), std::string("a")},
                {std::string("7"), std::string("b")},
                {std::string("7"), std::string("c")}};
  TClientDataSet q;
  q.SetData(data);
  // Starting from the last row, a search that ran forward from the current position would miss the
  // first 7, in row "b".
  q.Last();
  EXPECT_TRUE(gf.QueryLocate(q, "id", 7)) << "field names are case-blind, the search starts at the top";
  EXPECT_EQ(q.FieldByName("name").AsString(), "b");
  EXPECT_TRUE(gf.QueryLocate(q, "ID", 1.5));
  EXPECT_EQ(q.RecNo(), 1);
  EXPECT_FALSE(gf.QueryLocate(q, "id", 2));
  // A failed search does not return to the row it started from: the cursor is left at the end, so
  // a caller that needs its old row must save the position first.
  EXPECT_TRUE(q.Eof());
  // An unknown field name raises an error, which keeps it apart from a number that is not found.
  EXPECT_THROW(gf.QueryLocate(q, "nosuch", 1), ESqlError);
}

}  // namespace
