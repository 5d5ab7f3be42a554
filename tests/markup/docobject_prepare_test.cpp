// Preparing the field list before a template is filled: continuation rows
// for long texts, grouping, dropped rows and blanked repeats.
#include <string>
#include <vector>

#include "tests/markup/docobject_fixture.h"

namespace {

using docobjecttest::DocTest;

TEST(DocCutAtBreak, KeepsThePartThatFits) {
  struct Case {
    const char* in;
    int width;
    const char* kept;
  } cases[] = {
      {"red, green and blue", 10, "red, "},
      {"green and blue", 10, "green and "},
      {"blue", 10, "blue"},
      {"abcdefghijkl", 5, "abcde"},
      {" abcdefgh", 5, " abcd"},  // a blank at the first position does not count
      {"abc,defgh", 5, "abc,"},
      {"abcde", 5, "abcde"},
  };
  for (const auto& c : cases) EXPECT_EQ(Tprintdocument::CutAtBreak(c.in, c.width), c.kept) << c.in;
}

// The values of one field over the rows, in row order.
std::vector<std::string> Column(Tprintdocument& d, const std::string& name) {
  std::vector<std::string> out;
  for (int r = 1; r <= d.FieldRowCount(name); ++r) {
    int i = d.IndexOfField(name, r);
    out.push_back(i < 0 ? "<none>" : d.Fieldlist[i]->value);
  }
  return out;
}

TEST_F(DocTest, LongTextsWrapIntoContinuationRows) {
  Template({"{TABLESTART}", "{descr   } {code   } {qty}", "{TABLEEND}"});
  doc.AddToList(1, "descr", "c", 0, 0, "red, green and blue", 1, true);
  doc.AddToList(1, "code", "c", 0, 0, "ABCDEFGHIJKLMNOPQRST", 1, true);
  doc.AddToList(1, "qty", "n", 0, 0, "123456789012", 1, true);
  doc.AddToList(1, "descr", "c", 0, 0, "ink", 2, true);
  doc.AddToList(1, "code", "c", 0, 0, "X", 2, true);
  doc.AddToList(1, "qty", "n", 0, 0, "2", 2, true);
  doc.WrapLongValues();
  EXPECT_EQ(Column(doc, "descr"), (std::vector<std::string>{"red, ", "green and ", "blue", "ink"}));
  // A second long value of the row is cut into the rows the first one made;
  // a hard cut where it has no break.
  EXPECT_EQ(Column(doc, "code"), (std::vector<std::string>{"ABCDEFGHI", "JKLMNOPQR", "ST", "X"}));
  // Only texts wrap.
  EXPECT_EQ(Column(doc, "qty"), (std::vector<std::string>{"1,23,45,67,89,012", "", "", "2"}));
}

TEST_F(DocTest, GroupingKeepsTheFirstRowOfEachValue) {
  const char* fruit[] = {"Apple", "apple", "Pear"};
  for (int r = 1; r <= 3; ++r) {
    doc.AddToList(1, "fruit", "c", 0, 0, fruit[r - 1], r, true);
    doc.AddToList(1, "s.no", "c", 0, 0, std::to_string(r), r, true);
  }
  doc.AddToList(0, "title", "c", 0, 0, "T", 1, false);
  doc.GroupFieldName = "FRUIT";
  doc.GroupRows();
  doc.PackFieldList();
  EXPECT_EQ(Column(doc, "fruit"), (std::vector<std::string>{"Apple", "Pear"}));
  EXPECT_EQ(Column(doc, "s.no"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(doc.Fieldlist.size(), 5u);
  EXPECT_EQ(doc.GetRowValue("title", 1), "T");
}

TEST_F(DocTest, NoRepeatColumnsPrintAValueOnlyWhereItChanges) {
  const char* dates[] = {"01/01", "01/01", "02/01", "02/01"};
  for (int r = 1; r <= 4; ++r) {
    doc.AddToList(1, "Date", "d", 0, 0, dates[r - 1], r, true);
    doc.AddToList(1, "item", "c", 0, 0, "same", r, true);
  }
  doc.SlRepeatFields.Add("date");
  doc.BlankRepeats();
  EXPECT_EQ(Column(doc, "date"), (std::vector<std::string>{"01/01", "", "02/01", ""}));
  EXPECT_EQ(Column(doc, "item"), (std::vector<std::string>{"same", "same", "same", "same"}));
}

}  // namespace
