// The print document's field list: number formatting, the upsert by name and
// row, the row counts and the trace listing.
#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "tests/markup/docobject_fixture.h"

namespace {

using docobjecttest::DocTest;

// One AddToList call and the text it must store. The millions flag picks the digit grouping:
// 1234567 becomes 12,34,567 when it is false and 1,234,567 when it is true.
struct AddCase {
  const char* type;
  int width, decimals;
  const char* in;
  bool millions;
  const char* stored;
};

TEST_F(DocTest, AddToListFormatsNumbersForPrinting) {
  // Zero without decimals prints as blanks, six of them for width 6, but with two decimals it
  // prints as 0.00. Empty input stays empty. A width that is too small cuts no digits: 1234567 in
  // width 4 is still 12,34,567. Halves round away from zero, so -2.345 gives -2.35. With width and
  // decimals both 0 the input keeps its own decimals. Text of type c is stored as given, whatever
  // the width.
  const std::vector<AddCase> cases = {
      {"n", 10, 2, "1,234.5", false, "  1,234.50"},
      {"n", 12, 0, "1234567", false, "   12,34,567"},
      {"n", 12, 0, "1234567", true, "   1,234,567"},
      {"n", 6, 0, "0", false, "      "},
      {"n", 6, 2, "0", false, "  0.00"},
      {"n", 6, 2, "", false, ""},
      {"N", 10, 2, "1234.5", false, "  1,234.50"},
      {"num", 10, 2, "1234.5", false, "  1,234.50"},
      {"n", 8, 0, "-12345", false, " -12,345"},
      {"n", 0, 2, "1234.5", false, "1,234.50"},
      {"n", 0, 0, "1234.5", false, "1,234.5"},
      {"n", 4, 0, "1234567", false, "12,34,567"},
      {"n", 8, 2, "2.345", false, "    2.35"},
      {"n", 8, 2, "-2.345", false, "   -2.35"},
      {"c", 3, 0, "  long text ", false, "  long text "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.in);
    mgr.gf->Millions = c.millions;
    // Without this the next case would update the entry of the same name and row instead of adding
    // one.
    doc.ClearFieldList();
    doc.AddToList(1, "amount", c.type, c.width, c.decimals, c.in, 1, false);
    ASSERT_EQ(doc.Fieldlist.size(), 1u);
    EXPECT_EQ(doc.Fieldlist[0]->value, c.stored);
  }
}

TEST_F(DocTest, AddToListUpdatesByNameAndRowAndCountsRows) {
  doc.AddToList(1, "amount", "c", 5, 0, "a", 1, true);
  // Names match without regard to case, so this updates the first entry, which takes over the new
  // spelling and frame number.
  doc.AddToList(2, "Amount", "c", 5, 0, "b", 1, true);
  ASSERT_EQ(doc.Fieldlist.size(), 1u);
  EXPECT_EQ(doc.Fieldlist[0]->Fieldname, "Amount");
  EXPECT_EQ(doc.Fieldlist[0]->FrameNo, 2);
  // GetRowValue answers in capitals, while the entry itself keeps the text as it was given.
  EXPECT_EQ(doc.GetRowValue("AMOUNT", 1), "B");

  doc.AddToList(2, "amount", "c", 5, 0, "c", 2, true);
  doc.AddToList(2, "amount", "c", 5, 0, "d", 3, true);
  EXPECT_EQ(doc.Fieldlist.size(), 3u);
  EXPECT_EQ(doc.IndexOfField("AMOUNT", 3), 2);
  EXPECT_EQ(doc.IndexOfField("amount", 4), -1);
  EXPECT_EQ(doc.FieldRowCount("amount"), 3);
  EXPECT_FALSE(doc.IsSingular("amount"));
  // The last entry decides: a singular last row makes the field one row.
  doc.AddToList(2, "amount", "c", 5, 0, "d", 3, false);
  EXPECT_EQ(doc.FieldRowCount("amount"), 1);
  EXPECT_TRUE(doc.IsSingular("amount"));
  EXPECT_FALSE(doc.IsSingular("missing"));
  // An unknown name counts as one row, just like a singular field, so IsSingular is needed to tell
  // the two apart.
  EXPECT_EQ(doc.FieldRowCount("missing"), 1);
  EXPECT_EQ(doc.GetRowValue("missing", 1), "");

  // After a direct change of the list the look-ups follow it.
  doc.Fieldlist[1]->rowno = 7;
  doc.Fieldlist[2]->singular = false;
  doc.FieldListChanged();
  EXPECT_EQ(doc.IndexOfField("amount", 7), 1);
  // With the singular mark gone the count is the highest row number, 7 from entry 1, although the
  // last entry holds row 3.
  EXPECT_EQ(doc.FieldRowCount("amount"), 7);
  EXPECT_EQ(doc.IndexOfField("amount", 2), -1);
}

// Rows far apart, below 0 and reached later by the rows in between: each
// (name, row) stays one entry, found again however the list grew.
TEST_F(DocTest, RowsFarApartAndBelowZeroKeepOneEntryEach) {
  doc.AddToList(1, "item", "c", 5, 0, "far", 500, true);
  doc.AddToList(1, "item", "c", 5, 0, "minus", -2, true);
  // Row 500 exists already, so these 600 calls add 599 entries to the two above and make 601.
  for (int r = 1; r <= 600; ++r) doc.AddToList(1, "Item", "c", 5, 0, "v" + std::to_string(r), r, true);
  ASSERT_EQ(doc.Fieldlist.size(), 601u);
  EXPECT_EQ(doc.IndexOfField("ITEM", 500), 0);
  EXPECT_EQ(doc.GetRowValue("item", 500), "V500");
  EXPECT_EQ(doc.IndexOfField("item", -2), 1);
  EXPECT_EQ(doc.GetRowValue("item", -2), "MINUS");
  EXPECT_EQ(doc.GetRowValue("item", 600), "V600");
  EXPECT_EQ(doc.IndexOfField("item", 601), -1);
  EXPECT_EQ(doc.FieldRowCount("item"), 600);

  // Two entries of one row after a direct change: the first is found, the
  // last gives the value.
  doc.Fieldlist[5]->rowno = 500;
  // The list begins with rows 500, -2, 1, 2, 3, 4, so entry 5 was row 4 with the value v4. Row 4
  // is now gone and row 500 has two entries.
  doc.FieldListChanged();
  EXPECT_EQ(doc.IndexOfField("item", 500), 0);
  EXPECT_EQ(doc.GetRowValue("item", 500), "V4");
  EXPECT_EQ(doc.IndexOfField("item", 4), -1);
  doc.AddToList(1, "item", "c", 5, 0, "again", 500, true);
  EXPECT_EQ(doc.Fieldlist[0]->value, "again");
  EXPECT_EQ(doc.Fieldlist.size(), 601u);
}

TEST_F(DocTest, NonNumberLeavesTheEntryAsFarAsItGot) {
  // Frame and width are set before the text is converted, value, row and singular mark after it.
  // The failed call therefore leaves a new entry behind at row 0.
  EXPECT_THROW(doc.AddToList(3, "qty", "n", 6, 0, "12x", 4, true), Exception);
  ASSERT_EQ(doc.Fieldlist.size(), 1u);
  const Tfieldrec& e = *doc.Fieldlist[0];
  EXPECT_EQ(e.FrameNo, 3);
  EXPECT_EQ(e.Width, 6);
  EXPECT_EQ(e.value, "");
  EXPECT_EQ(e.rowno, 0);
  EXPECT_FALSE(e.singular);
  EXPECT_EQ(doc.IndexOfField("qty", 0), 0);

  // The leftover entry sits at row 0, so row 4 is not found and a second entry is added.
  doc.AddToList(3, "qty", "n", 6, 0, "5", 4, true);
  EXPECT_THROW(doc.AddToList(3, "qty", "n", 6, 0, "abc", 4, true), Exception);
  ASSERT_EQ(doc.Fieldlist.size(), 2u);
  // A failed update keeps the old value and row.
  EXPECT_EQ(doc.Fieldlist[1]->value, "     5");
  EXPECT_EQ(doc.Fieldlist[1]->rowno, 4);
}

TEST_F(DocTest, SaveListWritesTheTraceOnlyWhileTracing) {
  std::vector<std::string> trace;
  doc.AddToList(2, "amount", "n", 8, 2, "1234.5", 1, false);
  mgr.gf->DoDebug->Msg = [&](const std::string& s) { trace.push_back(s); };
  doc.SaveList();
  EXPECT_TRUE(trace.empty());
  mgr.gf->DoDebug->SetActive(true);
  mgr.gf->DoDebug->Msg = [&](const std::string& s) { trace.push_back(s); };
  doc.SaveList();
  EXPECT_EQ(trace, (std::vector<std::string>{"Print Data", "amount[Frame=2,Row=1] = 1,234.50"}));
}

}  // namespace
