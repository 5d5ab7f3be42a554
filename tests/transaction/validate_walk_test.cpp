// The whole-transaction pass of the validator without a database: field
// order, the single empty row of a new transaction and its fill grid, grid
// frames that may not be empty, the row trim before and after the fields and
// the parser's position variables.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/sql/Sql.h"
#include "tests/transaction/structdef_support.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStoreData.h"
#include "transaction/uValidate.h"

namespace {

using sdtest::Field;

// Header frame 1 (a, b, c) and grid frame 2 (item, amount, rowno, validrow2).
std::string WalkDoc() {
  // The fields written after a dc element belong to that frame, so a, b and c land in frame 1 and
  // the other four in frame 2.
  const std::string dc1 = "<dc1 cat=\"dc\"><a3>1</a3><a5>hdr</a5><a6>False</a6></dc1>";
  const std::string dc2 = "<dc2 cat=\"dc\"><a3>2</a3><a5>lines</a5><a6>True</a6></dc2>";
  return "<root><header><a1>sale</a1><a2>Sale</a2></header>" + dc1 + Field("a", "", "n") + Field("b", "", "n") +
         Field("c", "", "n") + dc2 + Field("item") + Field("amount", "", "n") + Field("rowno", "", "n") +
         Field("validrow2") + "</root>";
}

// Builds structure, store and validator by hand and ties them together, so each test only adds
// rows, expressions and flags before calling FillAndValidate.
class ValidateWalk : public sdtest::LightRun {
 public:
  ValidateWalk() {
    mgr.gf->SQLLower = "lower";
    mgr.gf->nullcds.clear();
    sd = Load(WalkDoc());
    sd->Caption = "Sale";
    // The captions end up in the error texts, as in "Lines grid in Sale should have atleast one
    // row."
    for (auto& fr : sd->frames) fr->caption = fr->FrameNo == 1 ? "Header" : "Lines";
    store = std::make_unique<TStoreData>(sd.get(), "sale");
    val = std::make_unique<TValidate>(prov.get());
    val->sdef = sd.get();
    val->SetStoreData(store.get());
    for (auto& f : sd->flds) {
      // Fields may be left blank by default; a test that needs a required field switches Empty off
      // itself, as RowValidity does for amount.
      f->Empty = true;
      f->NoDuplicate = false;
      f->Tablename.clear();
      f->Caption = f->FieldName;
    }
    // Every grid row learns its own number, so a row walked shows it.
    Calc("rowno", "ActiveRow");
    // A row whose item is "F" or empty is marked invalid by its fields.
    Calc("validrow2", "item");
  }
  pFld F(const std::string& name) { return sd->GetField(name); }
  // Sets both the text and its prepared form. The preparing is done by the validator's own parser,
  // so val must exist before the first call.
  void Calc(const std::string& name, const std::string& text) {
    pFld f = F(name);
    f->ModeofEntry = "calculate";
    f->cexp = text;
    f->Exprn = val->Parser->Prepare(text);
  }
  void Header(const std::string& name, const std::string& v) {
    store->SetFieldValue(name, "n", "", v, "", 1, 0, 0, 1, 0, false);
  }
  // Writes only item and amount; rowno and validrow2 are left to their calculations during the
  // pass. Rows count from 1. An amount of "0" counts as no entry, so ("", "0") is an empty row
  // while ("", "5") is not.
  void Row(int r, const std::string& item, const std::string& amount) {
    store->SetFieldValue("item", "c", "", item, "", r, 0, 0, 2, 0, false);
    store->SetFieldValue("amount", "n", "", amount, "", r, 0, 0, 2, 0, false);
  }
  std::vector<std::string> Items() {
    std::vector<std::string> out;
    for (int r = 1; r <= store->RowCount(2); ++r) out.push_back(store->GetFieldValue("item", r));
    return out;
  }

  // Members are destroyed in reverse order: the validator goes first, then the store, then the
  // structure whose raw pointer both were given. Keep this order.
  std::unique_ptr<TStructDef> sd;
  std::unique_ptr<TStoreData> store;
  std::unique_ptr<TValidate> val;
};

TEST_F(ValidateWalk, HeaderFieldsAreWalkedOnceInStructureOrder) {
  // The test enters no lines, and without this the pass would throw for the empty grid.
  sd->frames[1]->AllowEmpty = true;
  Calc("a", "1");
  Calc("b", "a + 1");
  Calc("c", "b * 10");
  store->LastSavedRecordId = 5;
  ASSERT_TRUE(val->FillAndValidate(false)) << val->ErrorStr;
  // a is 1, b is 1 + 1 = 2 and c is 2 * 10 = 20, which comes out only if each field is calculated
  // after the one it reads.
  EXPECT_EQ(StrToFloat(store->GetFieldValue("c", 1)), 20);
  EXPECT_FALSE(val->Loading);
}

TEST_F(ValidateWalk, AFailingFieldStopsThePass) {
  sd->frames[1]->AllowEmpty = true;
  Calc("a", "1");
  pFld b = F("b");
  // A constant false, so b fails whatever value it holds.
  b->cvalexp = "{F}";
  b->ValExprn = val->Parser->Prepare("{F}");
  Calc("c", "7");
  // Had the walk gone on past b, the calculation of c would have replaced this 3 with 7.
  Header("c", "3");
  // Switched off beforehand, so the true found at the end must have been set by the pass, even
  // though it failed.
  val->Parser->WorkOnStoreData = false;
  EXPECT_FALSE(val->FillAndValidate(false));
  EXPECT_EQ(val->ErrorStr, "Invalid input in b");
  EXPECT_EQ(val->error_fieldname, "b");
  EXPECT_EQ(store->GetFieldValue("c", 1), "3");
  EXPECT_TRUE(val->Parser->WorkOnStoreData);
}

TEST_F(ValidateWalk, SavePlaceholdersAndImagesAreNotEntered) {
  sd->frames[1]->AllowEmpty = true;
  Calc("a", "1");
  Calc("b", "2");
  // The calculation of a would give 1; the placeholder already in the field has to survive it.
  Header("a", "SourceRecordId");
  F("b")->DataType = "i";
  ASSERT_TRUE(val->FillAndValidate(false)) << val->ErrorStr;
  EXPECT_EQ(store->GetFieldValue("a", 1), "SourceRecordId");
  EXPECT_EQ(store->GetFieldValue("b", 1), "");
}

TEST_F(ValidateWalk, NewTransactionDropsItsSingleEmptyRowAndFillsTheGrid) {
  // LastSavedRecordId is not set, so the transaction is new and this lone empty row is dropped
  // before the grid is filled.
  Row(1, "", "0");
  std::vector<int> filled;
  val->ExecuteFillGrid = [&](int frame) {
    filled.push_back(frame);
    Row(1, "pen", "2");
    Row(2, "ink", "3");
  };
  ASSERT_TRUE(val->FillAndValidate(false)) << val->ErrorStr;
  EXPECT_EQ(filled, std::vector<int>{2});
  EXPECT_EQ(Items(), (std::vector<std::string>{"pen", "ink"}));
  // The row number is calculated during the walk, so a 2 here shows that the rows added by the
  // fill were walked too.
  EXPECT_EQ(StrToFloat(store->GetFieldValue("rowno", 2)), 2);
}

TEST_F(ValidateWalk, AGridWithoutRowsMustBeAllowedEmpty) {
  Row(1, "", "0");
  // An empty grid is reported by an exception, unlike a failing field, which makes FillAndValidate
  // return false.
  try {
    val->FillAndValidate(false);
    FAIL() << "an empty grid passed";
  } catch (const ESqlError& e) {
    EXPECT_STREQ(e.what(), "Lines grid in Sale should have atleast one row.");
  }
  // Trimmed away after its fields, the last row gives the same error.
  Row(1, "F", "4");
  // The row is not empty, so it passes the first trim; its validrow2 then becomes "F" and the
  // second trim removes it, leaving no rows.
  store->LastSavedRecordId = 9;
  EXPECT_THROW(val->FillAndValidate(true), ESqlError);

  sd->frames[1]->AllowEmpty = true;
  store->ClearFieldList();
  store->LastSavedRecordId = 0;
  EXPECT_TRUE(val->FillAndValidate(true)) << val->ErrorStr;
}

TEST_F(ValidateWalk, AFillGridWhoseRowsAreAlwaysTrimmedStops) {
  int runs = 0;
  val->ExecuteFillGrid = [&](int) {
    ++runs;
    Row(1, "", "0");
  };
  // With empty grids allowed, the stop can only come from the limit on fill runs. Each fill puts
  // back the same empty row, the trim removes it and the grid is filled again.
  sd->frames[1]->AllowEmpty = true;
  EXPECT_FALSE(val->FillAndValidate(true));
  EXPECT_EQ(runs, TValidate::MaxFillGridRuns);
  EXPECT_NE(val->ErrorStr.find("Lines grid in Sale"), std::string::npos) << val->ErrorStr;
}

TEST_F(ValidateWalk, RowTrimBeforeAndAfterTheFields) {
  // The rows are item and amount pairs; kept lists the items left afterwards, in order.
  struct Case {
    const char* what;
    bool trim;
    std::vector<std::pair<std::string, std::string>> rows;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {"no trim keeps empty and invalid rows", false, {{"pen", "1"}, {"", "0"}, {"F", "2"}}, {"pen", "", "F"}},
      {"empty row goes before its fields", true, {{"", "0"}, {"pen", "1"}, {"ink", "2"}}, {"pen", "ink"}},
      {"validrow F goes after its fields", true, {{"pen", "1"}, {"F", "5"}, {"ink", "2"}}, {"pen", "ink"}},
      {"validrow empty goes after its fields", true, {{"pen", "1"}, {"", "5"}}, {"pen"}},
      {"trailing empty rows walk the frame again", true, {{"pen", "1"}, {"ink", "2"}, {"", "0"}, {"", "0"}},
       {"pen", "ink"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one store, so the rows of the previous case must go first.
    store->ClearFieldList();
    store->LastSavedRecordId = 3;
    for (size_t k = 0; k < c.rows.size(); ++k) Row(static_cast<int>(k) + 1, c.rows[k].first, c.rows[k].second);
    ASSERT_TRUE(val->FillAndValidate(c.trim)) << val->ErrorStr;
    // In the "validrow F" case row 2 goes and ink moves from row 3 to row 2, so its rowno must
    // read 2 and not 3.
    EXPECT_EQ(Items(), c.kept);
    // Every kept row was walked at its final position.
    for (int r = 1; r <= store->RowCount(2); ++r) EXPECT_EQ(StrToFloat(store->GetFieldValue("rowno", r)), r);
  }
}

TEST_F(ValidateWalk, PositionVariablesFollowTheRows) {
  Row(1, "pen", "1");
  Row(2, "ink", "2");
  Row(3, "cap", "3");
  store->LastSavedRecordId = 3;
  ASSERT_TRUE(val->FillAndValidate(false)) << val->ErrorStr;
  // The variables stay at the last row walked once the pass is over, here row 3 of frame 2.
  EXPECT_EQ(val->Parser->GetVarValue("ActiveRow"), "3");
  EXPECT_EQ(val->Parser->GetVarValue("ActivePRow"), "3");
  EXPECT_EQ(val->Parser->GetVarValue("ActiveFrame"), "2");
  EXPECT_EQ(val->Parser->GetVarValue("activefield"), "item");
  EXPECT_EQ(val->Parser->GetVarValue("item"), "cap");

  // RegRow puts one row's values (and blanks for missing ones) in place.
  store->SetFieldValue("rowno", "n", "", "", "", 2, 0, 0, 2, 0, false);
  // The frame comes first, then the row. The lower-case name below finds the same variable as
  // "ActiveRow" above.
  val->RegRow(2, 1);
  EXPECT_EQ(val->Parser->GetVarValue("activerow"), "1");
  EXPECT_EQ(val->Parser->GetVarValue("item"), "pen");
}

TEST_F(ValidateWalk, RowValidity) {
  F("amount")->Empty = false;
  Row(1, "", "0");
  Row(2, "pen", "0");
  Row(3, "pen", "4");
  Row(4, "pen", "4");
  store->SetFieldValue("validrow2", "c", "", "f", "", 4, 0, 0, 2, 0, false);
  // An empty row gives 0, a row lacking its required amount -1 and a complete one 1. Row 4 is
  // complete too, but its validrow2 of "f" brings it to 0, so lower case counts as well.
  EXPECT_EQ(val->GetRowValidity(2, 1), 0);
  EXPECT_EQ(val->GetRowValidity(2, 2), -1);
  EXPECT_EQ(val->GetRowValidity(2, 3), 1);
  EXPECT_EQ(val->GetRowValidity(2, 4), 0);
  // With this value in onsave, the empty row 1 that gave 0 above now gives 1.
  val->Parser->RegisterVar("onsave", 'c', "l");
  EXPECT_EQ(val->GetRowValidity(2, 1), 1);
}

}  // namespace
