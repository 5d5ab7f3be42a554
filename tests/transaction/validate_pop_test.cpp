// Pop grids of the validator. Without a database: the tie fields, the
// search of a pop row's parent row, relinking after a parent value changed,
// deleting the pop rows of a parent row and the rows the pass drops. On a
// real database: the firm-bind fill that keeps pop rows in step with the
// auto-fill SQL, its key columns, the pop condition, a pop grid without
// parent fields, and the fill that replaces a parent row's pop rows.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/store/store_fixture.h"
#include "tests/transaction/structdef_support.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStoreData.h"
#include "transaction/uValidate.h"

namespace {

using sdtest::Field;

// Frame 2 ("Lines", a grid) is the parent of pop frame 3 ("Batches"); a row
// of frame 3 belongs to the row of frame 2 whose item and lot it holds in
// sub3_item and sub3_lot.
struct PopDoc {
  std::string parents = "item,lot";
  std::string cond;
  bool firm = false;
  bool marker = true;
  std::string kcol;
  std::string sql;
  bool lotTie = true;

  std::string Xml() const {
    std::string a24 = "<a24 firm=\"" + std::string(firm ? "t" : "f") + "\" auto=\"" + (marker ? "t" : "f") +
                      "\" kcol=\"" + kcol + "\">" + (sql.empty() ? "" : "<l>" + sql + "</l>") + "</a24>";
    return "<root><header><a1>sale</a1><a2>Sale</a2></header>"
           "<dc1 cat=\"dc\"><a2>Head</a2><a3>1</a3><a5>hdr</a5><a6>False</a6></dc1>" +
           Field("docno") + "<dc2 cat=\"dc\"><a2>Lines</a2><a3>2</a3><a5>lines</a5><a6>True</a6><a17>True</a17></dc2>" +
           Field("item") + Field("lot", "", "n") + Field("btn") +
           "<dc3 cat=\"dc\"><a2>Batches</a2><a3>3</a3><a5>batches</a5><a6>True</a6><a17>True</a17>"
           "<a9 pop=\"t\"><a18>Batches</a18><a19>dc2</a19><a20>" +
           parents + "</a20><a21>btn</a21><a23 cond=\"" + cond + "\"/>" + a24 + "</a9></dc3>" + Field("batch") +
           Field("bqty", "", "n") + Field("sub3_item") + (lotTie ? Field("sub3_lot", "", "n") : "") +
           Field("sub3_autofill") + "</root>";
  }
};

// What both fixtures do with a loaded document: a store and a validator
// over it, rows put in by hand, and the pop frame read back.
class PopRows {
 protected:
  void Build(TQnProvider* prov, const PopDoc& doc) {
    val.reset();
    store.reset();
    sd.reset();
    sd = std::make_unique<TStructDef>(prov, "", "", "", LoadXMLData(doc.Xml()));
    sd->Caption = "Sale";
    for (auto& f : sd->flds) {
      f->Empty = true;
      f->Caption = f->FieldName;
    }
    store = std::make_unique<TStoreData>(sd.get(), "sale");
    store->LastSavedRecordId = 5;
    val = std::make_unique<TValidate>(prov);
    val->sdef = sd.get();
    val->SetStoreData(store.get());
  }
  void Put(const std::string& name, int row, const std::string& v) {
    pFld f = sd->GetField(name);
    store->SetFieldValue(f->FieldName, f->DataType, "", v, "", row, 0, 0, f->FrameNo, 0, false);
  }
  void Parent(int row, const std::string& item, const std::string& lot) {
    Put("item", row, item);
    Put("lot", row, lot);
  }
  // marker: the auto-fill marker's value, "" for a row entered by hand.
  void Pop(int row, const std::string& batch, const std::string& item, const std::string& lot,
           const std::string& marker = "", const std::string& qty = "1") {
    Put("batch", row, batch);
    Put("bqty", row, qty);
    Put("sub3_item", row, item);
    if (sd->GetField("sub3_lot")) Put("sub3_lot", row, lot);
    Put("sub3_autofill", row, marker);
  }
  // The pop rows in order: batch/item/lot/marker, joined by "|".
  std::string PopFrame() {
    std::string out;
    for (int r = 1; r <= store->GetRowCount(3); ++r) {
      out += (r > 1 ? "|" : "") + store->GetFieldValue("batch", r) + "/" + store->GetFieldValue("sub3_item", r) + "/" +
             StrFloat(store->GetFieldValue("sub3_lot", r)) + "/" + store->GetFieldValue("sub3_autofill", r);
    }
    return out;
  }
  static std::string StrFloat(const std::string& v) { return v.empty() ? v : FloatToStr(StrToFloat(v)); }
  std::string Var(const std::string& name) { return val->Parser->GetVarValue(name); }

  std::unique_ptr<TStructDef> sd;
  std::unique_ptr<TStoreData> store;
  std::unique_ptr<TValidate> val;
};

// ---- without a database -------------------------------------------------------------------

class PopGrids : public sdtest::LightRun, public PopRows {
 protected:
  PopGrids() {
    mgr.gf->SQLLower = "lower";
    Build(prov.get(), PopDoc{});
  }
  void Calc(const std::string& name, const std::string& text) {
    pFld f = sd->GetField(name);
    f->ModeofEntry = "calculate";
    f->cexp = text;
    f->Exprn = val->Parser->Prepare(text);
  }
};

TEST_F(PopGrids, TieValuesFindTheParentRowOfAPopRow) {
  Parent(1, "pen", "2");
  Parent(2, "ink", "");
  Parent(3, "PEN", "2");  // equal to row 1 but for the case: the same parent values
  Pop(1, "b1", "pen", "2");
  Pop(2, "b2", "ink", "0");
  Pop(3, "b3", "Pen", "2.0");
  Pop(4, "b4", "cap", "2");

  TStringList ties;
  val->GetParentValue(3, 2, "item, lot", ties);
  EXPECT_EQ(ties.CommaText(), "sub3_item=ink,sub3_lot=0");

  struct Case {
    int popRow;
    int parentRow;  // 0: none
    int position;   // among the pop rows of that parent row
  } cases[] = {{1, 1, 1}, {2, 2, 1}, {3, 1, 2}, {4, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("pop row " + std::to_string(c.popRow));
    val->Parser->RegisterVar("activeprow", 'n', "0");
    val->GetParentActiveRow(c.popRow, 0);
    EXPECT_EQ(val->GetParentActiveRowNo(c.popRow, 0), c.parentRow);
    if (c.parentRow == 0) {
      EXPECT_EQ(val->ErrorStr, "Active parentrow is not found.");
      continue;
    }
    EXPECT_EQ(val->ErrorStr, "");
    EXPECT_EQ(Var("activeprow"), std::to_string(c.parentRow));
    EXPECT_EQ(Var("item"), store->GetFieldValue("item", c.parentRow)) << "the parent row is registered";
    EXPECT_EQ(val->GetPopRowPosition(c.popRow, 0), c.position);
  }
  EXPECT_TRUE(val->IsParentFieldsBound(3, 1));
  Put("item", 1, "");
  EXPECT_FALSE(val->IsParentFieldsBound(3, 1));
}

TEST_F(PopGrids, AChangedParentValueRelinksItsPopRows) {
  // Through the pass: lot is computed anew, and its pop rows follow it; they
  // would otherwise have no parent row left and fail the pass.
  Calc("lot", "lot * 10");
  Parent(1, "pen", "1");
  Parent(2, "cap", "2");
  Pop(1, "b1", "pen", "1");
  Pop(2, "b2", "cap", "2");
  Pop(3, "b3", "pen", "1");
  ASSERT_TRUE(val->FillAndValidate(false)) << val->ErrorStr;
  EXPECT_EQ(PopFrame(), "b1/pen/10/|b2/cap/20/|b3/pen/10/");

  // A text value: only the rows tied to the old text in that parent row move.
  Parent(3, "pen", "30");
  Pop(4, "b4", "pen", "30");
  Put("item", 1, "ink");
  val->UpdatePopParentChanges(sd->GetField("item"), "ink", "pen", 1);
  EXPECT_EQ(PopFrame(), "b1/ink/10/|b2/cap/20/|b3/ink/10/|b4/pen/30/");
  EXPECT_EQ(Var("sub3_item"), "ink");
}

TEST_F(PopGrids, PopRowsGoWithTheirParentRow) {
  Parent(1, "pen", "1");
  Parent(2, "cap", "2");
  Pop(1, "b1", "pen", "1");
  Pop(2, "b2", "cap", "2");
  Pop(3, "b3", "pen", "1");
  Pop(4, "b4", "cap", "2");
  val->DeleteDetailRows(2, 1);
  EXPECT_EQ(PopFrame(), "b2/cap/2/|b4/cap/2/");

  // Orphans go; the rest stay in order.
  Pop(3, "b5", "ink", "7");
  Pop(4, "b6", "cap", "2");
  val->DeletePopRows(3);
  EXPECT_EQ(PopFrame(), "b2/cap/2/|b4/cap/2/|b6/cap/2/");

  // The pass drops a pop row without ties before its fields.
  Pop(2, "b7", "", "2");
  EXPECT_FALSE(val->IsPopRowBound(3, 2));
  EXPECT_TRUE(val->IsPopRowBound(3, 1));
  ASSERT_TRUE(val->FillAndValidate(false)) << val->ErrorStr;
  EXPECT_EQ(PopFrame(), "b2/cap/2/|b6/cap/2/");

  // A pop row whose parent row is gone stops the pass.
  Pop(3, "b8", "ink", "7");
  EXPECT_FALSE(val->FillAndValidate(false));
  EXPECT_EQ(val->ErrorStr, "Active parentrow is not found.");
}

TEST_F(PopGrids, APopFrameWithoutItsTieFieldIsRefused) {
  PopDoc doc;
  doc.lotTie = false;
  Build(prov.get(), doc);
  Parent(1, "pen", "1");
  Pop(1, "b1", "pen", "1");
  try {
    val->IsPopRowBound(3, 1);
    FAIL() << "a missing tie field was passed over";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("sub3_lot"), std::string::npos) << e.what();
  }
}

// ---- on a real database ---------------------------------------------------------------------

class PopFill : public storetest::StoreServerTest, public PopRows {
 protected:
  std::string Project() const override { return "h17pop"; }
  void Settings(TGeneralFunctions& g) override { KeepTrace(g); }
  void Prepare() override {
    Exec("create table stock (item varchar(10), batch varchar(10), bqty numeric(10,2))");
    Exec("insert into stock values ('pen', 'b1', 5), ('pen', 'b2', 6), ('ink', 'b3', 7)");
  }
  PopDoc FirmBind(const std::string& kcol = "") {
    PopDoc d;
    d.firm = true;
    d.kcol = kcol;
    d.sql = "select batch, bqty from stock where item = :item order by batch";
    return d;
  }
  void TwoParents() {
    Parent(1, "pen", "1");
    Parent(2, "ink", "2");
  }
};

TEST_P(PopFill, FirmBindKeepsThePopRowsInStepWithTheSql) {
  Build(prov.get(), FirmBind());
  TwoParents();
  Pop(1, "hand", "pen", "1");  // entered by hand: no marker
  ASSERT_TRUE(val->FillPopup(3, 0)) << val->ErrorStr;
  EXPECT_EQ(PopFrame(), "hand/pen/1/|b1/pen/1/T|b2/pen/1/T|b3/ink/2/T");
  EXPECT_EQ(StrFloat(store->GetFieldValue("bqty", 2)), "5");

  ASSERT_TRUE(val->FillPopup(3, 0)) << val->ErrorStr;
  EXPECT_EQ(PopFrame(), "hand/pen/1/|b1/pen/1/T|b2/pen/1/T|b3/ink/2/T") << "a second fill changes nothing";

  // Rows the SQL no longer gives go, new ones come in after the existing
  // rows of their parent row; hand-entered rows stay.
  Exec("delete from stock where batch = 'b1'");
  Exec("insert into stock values ('pen', 'b4', 8)");
  ASSERT_TRUE(val->FillPopup(3, 0)) << val->ErrorStr;
  EXPECT_EQ(PopFrame(), "hand/pen/1/|b2/pen/1/T|b4/pen/1/T|b3/ink/2/T");

  // The result emptied for a parent row: its auto-filled rows go.
  Exec("delete from stock where item = 'ink'");
  ASSERT_TRUE(val->FillPopup(3, 2)) << val->ErrorStr;
  EXPECT_EQ(PopFrame(), "hand/pen/1/|b2/pen/1/T|b4/pen/1/T");
}

TEST_P(PopFill, KeyColumnsDecideWhichRecordsArePresent) {
  Build(prov.get(), FirmBind("batch"));
  TwoParents();
  Pop(1, "b1", "pen", "1", "T", "99");
  Pop(2, "b3", "ink", "2", "T", "7");
  ASSERT_TRUE(val->FillPopup(3, 0)) << val->ErrorStr;
  // b1 differs only outside the key: it stays as it is. b2, the second
  // record of pen, comes in after pen's last row.
  EXPECT_EQ(PopFrame(), "b1/pen/1/T|b2/pen/1/T|b3/ink/2/T");
  EXPECT_EQ(StrFloat(store->GetFieldValue("bqty", 1)), "99");

  // Without key columns every column that names a field is compared.
  Build(prov.get(), FirmBind());
  TwoParents();
  Pop(1, "b1", "pen", "1", "T", "99");
  ASSERT_TRUE(val->FillPopup(3, 1)) << val->ErrorStr;
  EXPECT_EQ(PopFrame(), "b1/pen/1/T|b2/pen/1/T");
  EXPECT_EQ(StrFloat(store->GetFieldValue("bqty", 1)), "5");
}

TEST_P(PopFill, AFalsePopConditionRemovesThePopRowsOfItsParentRow) {
  PopDoc doc = FirmBind();
  doc.cond = "iif(lot>1,{T},{F})";
  Build(prov.get(), doc);
  TwoParents();
  Pop(1, "hand", "pen", "1");
  Pop(2, "old", "pen", "1", "T");
  ASSERT_TRUE(val->FillAndValidate(false)) << val->ErrorStr;
  EXPECT_EQ(PopFrame(), "b3/ink/2/T") << "pen's lot 1 fails the condition: even its hand-entered rows go";

  // A condition that cannot be evaluated removes nothing and fails the fill.
  Build(prov.get(), [&] {
    PopDoc bad = FirmBind();
    bad.cond = "nosuchfunction(lot)";
    return bad;
  }());
  TwoParents();
  Pop(1, "hand", "pen", "1");
  EXPECT_FALSE(val->FillPopup(3, 0));
  EXPECT_NE(val->ErrorStr.find("could not be evaluated"), std::string::npos) << val->ErrorStr;
  EXPECT_EQ(PopFrame(), "hand/pen/1/");
}

TEST_P(PopFill, WithoutParentFieldsAFillReplacesTheRows) {
  PopDoc doc;
  doc.parents = "";
  doc.firm = true;
  doc.marker = false;
  doc.sql = "select batch, bqty from stock order by batch";
  Build(prov.get(), doc);
  TwoParents();
  for (int pass = 1; pass <= 2; ++pass) {
    SCOPED_TRACE("pass " + std::to_string(pass));
    ASSERT_TRUE(val->FillPopup(3, 0)) << val->ErrorStr;
    EXPECT_EQ(PopFrame(), "b1///|b2///|b3///");
  }
  Exec("delete from stock where batch = 'b2'");
  ASSERT_TRUE(val->FillPopup(3, 0)) << val->ErrorStr;
  EXPECT_EQ(PopFrame(), "b1///|b3///");
}

TEST_P(PopFill, AFailingFillIsReportedAndLogged) {
  PopDoc doc = FirmBind();
  doc.sql = "select batch from nosuchstock where item = :item";
  Build(prov.get(), doc);
  TwoParents();
  EXPECT_FALSE(val->FillPopup(3, 0));
  EXPECT_FALSE(val->ErrorStr.empty());
  EXPECT_NE(ErrorLog().find("\\uValidate\\FillPopup - "), std::string::npos) << ErrorLog();

  // The pass stops with it.
  EXPECT_FALSE(val->FillAndValidate(false));
  EXPECT_FALSE(val->ErrorStr.empty());
}

TEST_P(PopFill, FillPopupAllComputesWhatTheResultLacks) {
  PopDoc doc = FirmBind();
  doc.sql = "select batch from stock where item = :item order by batch";
  Build(prov.get(), doc);
  pFld bqty = sd->GetField("bqty");
  bqty->cexp = "lot * 3";
  bqty->Exprn = val->Parser->Prepare(bqty->cexp);
  TwoParents();
  ASSERT_TRUE(val->FillPopupAll(3, 0)) << val->ErrorStr;
  EXPECT_EQ(PopFrame(), "b1/pen/1/T|b2/pen/1/T|b3/ink/2/T");
  EXPECT_EQ(StrFloat(store->GetFieldValue("bqty", 1)), "3");
  EXPECT_EQ(StrFloat(store->GetFieldValue("bqty", 3)), "6");
}

TEST_P(PopFill, AutoFillWithoutFirmBindReplacesTheParentRowsPopRows) {
  PopDoc doc;
  doc.sql = "select batch, bqty from stock where item = {item} order by batch";
  Build(prov.get(), doc);
  TwoParents();
  Pop(1, "old", "pen", "1", "T");
  Pop(2, "b3", "ink", "2", "T");
  val->RegRow(2, 1);
  ASSERT_TRUE(val->PopupAutoFill(sd->popgrids[0], 1));
  EXPECT_EQ(PopFrame(), "b3/ink/2/T|b1/pen/1/T|b2/pen/1/T");
  EXPECT_EQ(val->ActualRows.CommaText(), "2,3");

  // Every result column must be a field of the pop frame.
  doc.sql = "select batch, item from stock where item = {item}";
  Build(prov.get(), doc);
  TwoParents();
  Pop(1, "old", "pen", "1", "T");
  val->RegRow(2, 1);
  try {
    val->PopupAutoFill(sd->popgrids[0], 1);
    FAIL() << "a column of another frame was copied";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "item is not found in dc Batches");
  }
  EXPECT_EQ(PopFrame(), "") << "the parent row's pop rows were deleted first";

  PopDoc none;
  Build(prov.get(), none);
  EXPECT_FALSE(val->PopupAutoFill(sd->popgrids[0], 1));
  EXPECT_TRUE(Traced("Autofill SQL not defined"));
}

INSTANTIATE_TEST_SUITE_P(Servers, PopFill, ::testing::Values("postgre", "mysql"));

}  // namespace
