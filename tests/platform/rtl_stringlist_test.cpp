// TStringList: name=value pairs, comma text, sorted lists and files.

#include <gtest/gtest.h>

#include "platform/rtl/Classes.h"
#include "platform/rtl/Exceptions.h"
#include "tests/support/TestSupport.h"

namespace {

// Copies the items into a vector through Count and the index operator, so a test can compare the
// whole list, order included, in one step and see both sides when it fails.
std::vector<std::string> Items(const TStringList& l) {
  std::vector<std::string> v;
  for (int i = 0; i < l.Count(); ++i) v.push_back(l[i]);
  return v;
}

TEST(RtlStringList, NameValuePairs) {
  TStringList l;
  l.Add("Name=Ann");
  l.Add("plain");
  l.Add("city = Oslo");
  l.Add("Empty=");
  l.Add("eq=a=b");
  EXPECT_EQ(l.IndexOfName("NAME"), 0);
  EXPECT_EQ(l.IndexOfName("plain"), -1);  // no separator, no name
  EXPECT_EQ(l.IndexOfName("city "), 2);   // names are not trimmed
  EXPECT_EQ(l.Values("name"), "Ann");
  EXPECT_EQ(l.Values("eq"), "a=b");
  EXPECT_EQ(l.Values("missing"), "");
  EXPECT_EQ(l.Names(1), "");
  EXPECT_EQ(l.ValueFromIndex(1), "");
  EXPECT_EQ(l.Names(4), "eq");
  EXPECT_EQ(l.IndexOf("PLAIN"), 1);

  l.SetValues("name", "Bob");
  // The whole line is rewritten with the name as passed, so "Name" becomes "name".
  EXPECT_EQ(l[0], "name=Bob");
  l.SetValues("new", "1");
  EXPECT_EQ(l[l.Count() - 1], "new=1");
  l.SetValues("NAME", "");  // an empty value deletes
  EXPECT_EQ(l.IndexOfName("name"), -1);
  // Five items at the start, one added for "new" and one deleted for the empty value.
  EXPECT_EQ(l.Count(), 5);

  // The switch takes effect at once for both names and whole items.
  l.CaseSensitive = true;
  EXPECT_EQ(l.IndexOfName("EQ"), -1);
  EXPECT_EQ(l.IndexOf("PLAIN"), -1);

  TStringList colon;
  colon.NameValueSeparator = ':';
  colon.Add("a:1");
  EXPECT_EQ(colon.Values("A"), "1");
}

TEST(RtlStringList, CommaTextQuotesAndReadsBack) {
  TStringList l;
  for (const char* s : {"plain", "two words", "a,b", "say \"hi\"", "", "tab\there", "ünï"}) l.Add(s);
  const std::string text = l.CommaText();
  // Quotes inside an item are doubled. Blanks, tabs and commas force quoting because they would
  // split the item when read back, while an empty item among others needs no quotes.
  EXPECT_EQ(text, "plain,\"two words\",\"a,b\",\"say \"\"hi\"\"\",,\"tab\there\",ünï");
  TStringList back;
  back.SetCommaText(text);
  EXPECT_EQ(Items(back), Items(l));

  struct Case {
    const char* text;
    std::vector<std::string> items;
  };
  // A comma at the end opens one more, empty item, but an empty text holds no items. A closing
  // quote ends its item even without a comma, and a missing one is tolerated.
  const Case cases[] = {
      {"a, b ,c", {"a", "b", "c"}},
      {"a b", {"a", "b"}},  // blanks outside quotes split too
      {"  a", {"a"}},
      {"a,", {"a", ""}},
      {"a,,b", {"a", "", "b"}},
      {"\"x y\"z", {"x y", "z"}},
      {"\"open", {"open"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    back.SetCommaText(c.text);
    EXPECT_EQ(Items(back), c.items) << c.text;
  }

  TStringList single;
  single.Add("");
  // A lone empty item has to be written as a pair of quotes, since an empty text would read back
  // as an empty list.
  EXPECT_EQ(single.CommaText(), "\"\"");
}

TEST(RtlStringList, DelimitedTextWithOwnDelimiterAndStrict) {
  TStringList l;
  l.Delimiter = ';';
  l.QuoteChar = '\'';
  l.SetDelimitedText("a b;'c;d';e");
  EXPECT_EQ(Items(l), (std::vector<std::string>{"a", "b", "c;d", "e"}));
  // In strict mode blanks no longer split or get trimmed, so " c" keeps its leading blank and is
  // written back without quotes.
  l.StrictDelimiter = true;
  l.SetDelimitedText("a b; c;d");
  EXPECT_EQ(Items(l), (std::vector<std::string>{"a b", " c", "d"}));
  EXPECT_EQ(l.DelimitedText(), "a b; c;d");
  l.Add("x;y");
  EXPECT_EQ(l.DelimitedText(), "a b; c;d;'x;y'");
  // CommaText ignores the list's own delimiter, quote character and strict mode: "a b" is quoted
  // again and "x;y" is not.
  EXPECT_EQ(l.CommaText(), "\"a b\",\" c\",d,x;y");
}

TEST(RtlStringList, TextUsesCrLfAndSplitsAnyLineBreak) {
  TStringList l;
  // CR LF counts as one break, a lone LF or CR as one each, so only the doubled CR LF produces an
  // empty item.
  l.SetText("a\r\nb\nc\rd\r\n\r\ne");
  EXPECT_EQ(Items(l), (std::vector<std::string>{"a", "b", "c", "d", "", "e"}));
  l.SetText("one\r\n");
  EXPECT_EQ(l.Count(), 1);
  EXPECT_EQ(l.Text(), "one\r\n");
  l.SetText("");
  EXPECT_EQ(l.Count(), 0);
  EXPECT_EQ(l.Text(), "");
}

TEST(RtlStringList, SortedListsAndDuplicates) {
  TStringList l;
  l.Add("pear");
  l.Add("Apple");
  l.Add("fig");
  // Sorting applies to the items already there and ignores case; later calls to Add choose the
  // position themselves.
  l.SetSorted(true);
  EXPECT_EQ(Items(l), (std::vector<std::string>{"Apple", "fig", "pear"}));
  EXPECT_EQ(l.Add("banana"), 1);
  EXPECT_EQ(l.Add("APPLE"), 0);  // dupIgnore: the index of the one there
  EXPECT_EQ(l.Count(), 4);
  int index;
  EXPECT_TRUE(l.Find("PEAR", index));
  EXPECT_EQ(index, 3);
  EXPECT_FALSE(l.Find("cherry", index));
  // On a miss, index is the place to insert: "cherry" belongs between "banana" at 1 and "fig" at
  // 2.
  EXPECT_EQ(index, 2);

  l.Duplicates = dupAccept;
  l.Add("fig");
  EXPECT_EQ(Items(l), (std::vector<std::string>{"Apple", "banana", "fig", "fig", "pear"}));
  EXPECT_TRUE(l.Find("fig", index));
  // Among equal items the first one is found.
  EXPECT_EQ(index, 2);

  l.Duplicates = dupError;
  try {
    l.Add("Fig");
    FAIL();
  } catch (const EStringListError& e) {
    EXPECT_STREQ(e.what(), "String list does not allow duplicates");
  }
  // A position chosen by the caller could break the order, so a sorted list refuses both calls.
  EXPECT_THROW(l.Insert(0, "x"), EStringListError);
  EXPECT_THROW(l.SetStrings(0, "x"), EStringListError);

  // A sorted list keeps its order when a value changes.
  TStringList pairs;
  pairs.SetSorted(true);
  pairs.SetValues("b", "2");
  pairs.SetValues("a", "1");
  pairs.SetValues("b", "0");
  EXPECT_EQ(Items(pairs), (std::vector<std::string>{"a=1", "b=0"}));

  TStringList exact;
  exact.CaseSensitive = true;
  exact.SetSorted(true);
  exact.Add("b");
  exact.Add("B");
  exact.Add("a");
  // With case respected, the capital "B" has a lower code than "a" and comes first.
  EXPECT_EQ(Items(exact), (std::vector<std::string>{"B", "a", "b"}));
}

TEST(RtlStringList, IndexErrorsCopiesAndAssign) {
  TStringList l;
  l.Add("a");
  for (int bad : {-1, 1}) {
    try {
      (void)l[bad];
      ADD_FAILURE();
    } catch (const EStringListError& e) {
      EXPECT_EQ(e.Message(), "List index out of bounds (" + std::to_string(bad) + ")");
    }
  }
  EXPECT_THROW(l.Delete(3), EStringListError);
  // Inserting at Count appends, as the next line does; one position further is an error.
  EXPECT_THROW(l.Insert(2, "x"), EStringListError);
  l.Insert(1, "b");
  l.Insert(0, "c");
  EXPECT_EQ(Items(l), (std::vector<std::string>{"c", "a", "b"}));
  l.Delete(1);
  l[0] = "z";
  EXPECT_EQ(l.Strings(0), "z");

  // A copy owns its items, so adding to it leaves the source at two.
  TStringList copy = l;
  copy.Add("more");
  EXPECT_EQ(l.Count(), 2);
  TStringList sorted;
  sorted.SetSorted(true);
  sorted.AddStrings(copy);
  EXPECT_EQ(Items(sorted), (std::vector<std::string>{"b", "more", "z"}));
  // The source is the list being changed. Duplicates are ignored by default, so the count stays at
  // three.
  sorted.AddStrings(sorted);
  EXPECT_EQ(sorted.Count(), 3);
  TStringList assigned;
  assigned.Assign(sorted);
  // Assign carries over the sorted state along with the items.
  EXPECT_TRUE(assigned.Sorted);
  EXPECT_EQ(Items(assigned), Items(sorted));
  l.Clear();
  EXPECT_EQ(l.Count(), 0);
}

class RtlStringListFile : public qntest::TempStartFolder {};

TEST_F(RtlStringListFile, SaveAndLoadUtf8WithCrLf) {
  TStringList l;
  l.Add("ä=1");
  l.Add("");
  l.Add("last");
  // The subfolder is created before saving. The backslash in the next line must work as a path
  // separator, because the result is read back through "sub/".
  std::filesystem::create_directory(Dir() / "sub");
  l.SaveToFile("sub\\list.txt");
  EXPECT_EQ(ReadFile("sub/list.txt"), "ä=1\r\n\r\nlast\r\n");

  // The byte order mark must not end up in the first item, and plain LF line ends are accepted.
  WriteFile("bom.txt", "\xEF\xBB\xBFx\ny");
  TStringList back;
  back.LoadFromFile("bom.txt");
  EXPECT_EQ(Items(back), (std::vector<std::string>{"x", "y"}));
  EXPECT_THROW(back.LoadFromFile("missing.txt"), EInOutError);
}

}  // namespace
