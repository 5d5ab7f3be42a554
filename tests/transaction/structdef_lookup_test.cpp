// Look-ups, setters and the two field orders of the structure model.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/transaction/structdef_support.h"

namespace {

using sdtest::Doc;
using sdtest::Field;

class ModelLookups : public sdtest::LightRun {};

// Two fields differ only in case. GetField returns the first match in list order, so Total finds
// index 0, while GetFieldIndex compares exactly and gives 1. TOTAL is found by the first and not
// by the second.
TEST_F(ModelLookups, FieldNamesAreCaseBlindForGetFieldAndExactForGetFieldIndex) {
  auto sd = Load(Doc(Field("total") + Field("Total") + Field("qty")));
  ASSERT_EQ(sd->flds.Count(), 3);
  struct Case {
    std::string name;
    int getField;  // index in flds of the field GetField finds, -1 none
    int index;     // GetFieldIndex
  };
  const Case cases[] = {
      {"total", 0, 0}, {"Total", 0, 1}, {"TOTAL", 0, -1}, {"QTY", 2, -1}, {"qty", 2, 2}, {"nosuch", -1, -1}, {"", -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sd->GetField(c.name), c.getField < 0 ? nullptr : sd->flds[c.getField]);
    EXPECT_EQ(sd->GetFieldIndex(c.name), c.index);
  }
  EXPECT_EQ(sd->GetFrameNo("QTY"), 1);
  EXPECT_EQ(sd->GetFrameNo("nosuch"), -1);
  // The display name of a field without a9 ends in a star, and the star is part of what is
  // compared. QTY* therefore matches regardless of case, and qty without the star finds nothing.
  EXPECT_EQ(sd->SearchDisplayName("QTY*"), sd->flds[2]);
  EXPECT_EQ(sd->SearchDisplayName("qty"), nullptr);
}

// The number is matched with the frame's own number and not with its position: dc12 is the fourth
// frame and is found at index 3. The first two characters are not checked, so xx3 works like dc3.
TEST_F(ModelLookups, GetFrameTakesTheNumberAfterTwoCharacters) {
  const std::string frames =
      "<dc1 cat=\"dc\"><a3>1</a3><a6>False</a6></dc1><dc2 cat=\"dc\"><a3>2</a3><a6>False</a6></dc2>"
      "<dc3 cat=\"dc\"><a3>3</a3><a6>True</a6></dc3><dc12 cat=\"dc\"><a3>12</a3><a6>False</a6></dc12>";
  auto sd = Load(Doc("", frames));
  EXPECT_EQ(sd->GetFrame("dc12"), sd->frames[3]);
  EXPECT_EQ(sd->GetFrame("dc3"), sd->frames[2]);
  EXPECT_EQ(sd->GetFrame("xx3"), sd->frames[2]);
  EXPECT_EQ(sd->GetFrame("dc9"), nullptr);
  // A well-formed number without a frame gives null, as dc9 does, but a remainder that is no
  // integer raises an error. For dc and for the empty name nothing is left to convert.
  for (const std::string bad : {"dcx", "dc", "dc1a", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(sd->GetFrame(bad), EConvertError);
  }
}

// Frames read out of number order: the last-field scan stops at the first
// field of a higher frame, and the frame order of the load restores it.
TEST_F(ModelLookups, FieldRangesOfFramesAndTheFrameOrder) {
  const std::string dc1 = "<dc1 cat=\"dc\"><a3>1</a3><a5>t1</a5><a6>False</a6></dc1>";
  const std::string dc3 = "<dc3 cat=\"dc\"><a3>3</a3><a5>t3</a5><a6>True</a6></dc3>";
  const std::string dc2 = "<dc2 cat=\"dc\"><a3>2</a3><a5>t2</a5><a6>True</a6></dc2>";
  auto sd = Load("<root><header><a1>t</a1></header>" + dc1 + Field("h1") + Field("h2") + dc3 + Field("c1") + dc2 +
                 Field("b1", "<a8>True</a8>") + Field("b2", "<a10>True</a10>") + "</root>");
  // The list is h1, h2, c1, b1, b2 with frames 1, 1, 3, 2, 2. The first field of frame 2 is at
  // index 3, but the scan for its last field meets c1 of frame 3 at index 2 and ends with -1.
  EXPECT_EQ(sd->GetFirstFieldIndex(2), 3);
  EXPECT_EQ(sd->GetLastFieldIndex(2), -1);
  EXPECT_EQ(sd->GetLastFieldIndex(1), 1);
  // One field of frame 2 has a8 set and the other a10, and neither counts as enabled, so the
  // answer is an empty name.
  EXPECT_EQ(sd->GetFirstEnabledFldName(2), "");
  EXPECT_EQ(sd->GetFirstEnabledFldName(3), "c1");
  EXPECT_EQ(sd->GetFirstFieldIndex(7), -1);

  sd->SortFieldsByFrame();
  std::vector<std::string> order;
  for (const auto& f : sd->flds) order.push_back(f->FieldName);
  EXPECT_EQ(order, (std::vector<std::string>{"h1", "h2", "b1", "b2", "c1"}));
  // With the frames in ascending order the scan gets through: frame 2 now ends at index 3 and
  // frame 3 at index 4.
  EXPECT_EQ(sd->GetLastFieldIndex(2), 3);
  EXPECT_EQ(sd->GetLastFieldIndex(3), 4);
}

TEST_F(ModelLookups, TheTableOrderSortsByTableWithinAFrame) {
  // Values not saved have no table and come first; the rest by table name,
  // then by their order within the frame.
  auto sd = Load(Doc(Field("z", "<a12>True</a12>") + Field("y") + Field("x", "<a12>True</a12>") + Field("w"),
                     "<dc1 cat=\"dc\"><a3>1</a3><a5>B</a5><a6>False</a6></dc1>") );
  sd->SortFieldsByTable();
  std::vector<std::string> order;
  for (const auto& f : sd->flds) order.push_back(f->FieldName + "/" + f->Tablename);
  // Within one table the document order stands, not the alphabet: y stays before w and z before x.
  EXPECT_EQ(order, (std::vector<std::string>{"y/", "w/", "z/B", "x/B"}));
  // The table order can be undone: sorting by frame again puts z, the first field of the document,
  // back in front.
  sd->SortFieldsByFrame();
  EXPECT_EQ(sd->flds[0]->FieldName, "z");
}

// The same member holds two different things. After the load it counts the enabled fields, here a
// and b, giving 2. After SetLastEnabledFieldNo it is the index of the last of them, 1. The field
// of type i, the one with a8 and the one with a10 are left out of both.
TEST_F(ModelLookups, LastFieldNoIsACountAndSetLastEnabledFieldNoAnIndex) {
  auto sd = Load(Doc(Field("a") + Field("b") + Field("pic", "", "i") + Field("h", "<a8>True</a8>") +
                     Field("r", "<a10>True</a10>")));
  EXPECT_EQ(sd->LastFieldNo, 2);
  EXPECT_EQ(sd->frames[0]->LastFieldNo, 2);
  sd->SetLastEnabledFieldNo();
  EXPECT_EQ(sd->LastFieldNo, 1);

  auto none = Load(Doc(Field("h", "<a8>True</a8>")));
  EXPECT_EQ(none->LastFieldNo, 0);
  // A preset value shows that with no enabled field the member is left untouched, neither cleared
  // nor set to -1.
  none->LastFieldNo = 7;
  none->SetLastEnabledFieldNo();
  EXPECT_EQ(none->LastFieldNo, 7);
}

// The load itself adds the first label, because the caption contains a part in braces. Names are
// compared whole: lbla is the beginning of lblamt and is still added, while its second addition
// changes nothing.
TEST_F(ModelLookups, DynamicLabelsKeepEachNameOnce) {
  auto sd = Load(Doc(Field("amt", "<a2>Amount {cur}</a2>")));
  EXPECT_EQ(sd->DynamicLabels, "lblamt");
  sd->AddToDynamicLabel("lblamt");
  sd->AddToDynamicLabel("lbla");
  sd->AddToDynamicLabel("lblamount");
  sd->AddToDynamicLabel("lbla");
  EXPECT_EQ(sd->DynamicLabels, "lblamt,lbla,lblamount");
}

// Read-only frames, tab stops, patterns, modes: the per-field rules of the
// loader, one row each.
TEST_F(ModelLookups, FieldRulesOfTheLoader) {
  struct Case {
    std::string extra;
    std::string member;
    std::string expected;
  };
  // Turns the member named in a row into text, so that flags and strings fit one table. An unknown
  // name gives a question mark, which no row expects, so a mistyped row fails.
  auto member = [](const TFld& f, const std::string& m) -> std::string {
    if (m == "Tabstop") return f.Tabstop ? "T" : "F";
    if (m == "Pattern") return f.Pattern;
    if (m == "ModeofEntry") return f.ModeofEntry;
    if (m == "Caption") return f.Caption + "|" + f.DispName;
    if (m == "NoDuplicate") return f.NoDuplicate ? "T" : "F";
    return "?";
  };
  // An explicit a67 wins over a10, and without it a read-only field loses its tab stop. For a17
  // the mode decides: Accept becomes select, while To be entered stays accept. With an empty a2 no
  // star is added and the display name falls back to the field name f.
  const Case cases[] = {
      {"<a67>TrUe</a67><a10>True</a10>", "Tabstop", "T"},
      {"<a67>FALSE</a67>", "Tabstop", "F"},
      {"<a10>True</a10>", "Tabstop", "F"},
      {"", "Tabstop", "T"},
      {"<a49>IsEmail</a49>", "Pattern", ""},
      {"<a49>isURL</a49>", "Pattern", ""},
      {"<a49>^isemail$</a49>", "Pattern", "^isemail$"},
      {"<a6>From List</a6>", "ModeofEntry", "select"},
      {"<a6>From the ledger</a6>", "ModeofEntry", "fill"},
      {"<a6>fromledger</a6>", "ModeofEntry", "fromledger"},
      {"<a6>Accept</a6><a17>True</a17>", "ModeofEntry", "select"},
      {"<a6>To be entered</a6><a17>True</a17>", "ModeofEntry", "accept"},
      {"<a6>To be Calculated</a6><a17>True</a17>", "ModeofEntry", "calculate"},
      {"<a6>From the ledger</a6><a17>True</a17>", "ModeofEntry", "select"},
      {"<a2>Qty</a2><a9>False</a9>", "Caption", "Qty*|Qty*"},
      {"<a2></a2><a9>False</a9>", "Caption", "|f"},
      {"<a2>Qty</a2><a9>True</a9>", "Caption", "Qty|Qty"},
      {"<a15>true</a15>", "NoDuplicate", "T"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra);
    // The row's own properties come before the defaults of the helper, so
    // they are the ones read.
    auto sd = Load("<root><header/><dc1 cat=\"dc\"><a3>1</a3><a6>False</a6></dc1><f cat=\"field\">" + c.extra +
                   "<a1>f</a1><a3>c</a3><a4>1</a4><a5>0</a5><a6>to be entered</a6><a7><a22/></a7></f></root>");
    EXPECT_EQ(member(*sd->flds[0], c.member), c.expected);
  }
}

// One writable field is enough to clear the flag, and the read-only field c that follows does not
// set it again. A frame without fields keeps the flag set and has no start index.
TEST_F(ModelLookups, AFrameIsReadOnlyOnlyWhileEveryFieldIs) {
  auto ro = Load(Doc(Field("a", "<a10>True</a10>") + Field("b", "<a10>True</a10>")));
  EXPECT_TRUE(ro->frames[0]->ReadOnly);
  auto mixed = Load(Doc(Field("a", "<a10>True</a10>") + Field("b") + Field("c", "<a10>True</a10>")));
  EXPECT_FALSE(mixed->frames[0]->ReadOnly);
  auto empty = Load(Doc(""));
  EXPECT_TRUE(empty->frames[0]->ReadOnly);
  EXPECT_EQ(empty->frames[0]->StartIndex, -1);
}

}  // namespace
