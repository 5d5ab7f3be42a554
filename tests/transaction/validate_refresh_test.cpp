// Field refresh without a database: the load path of a service run, the
// refresh after an auto-number changed and the refresh of one field by its
// mode of entry.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "tests/transaction/structdef_support.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStoreData.h"
#include "transaction/uValidate.h"

namespace {

using sdtest::Field;

// The first frame holds docno, label, total and note, the second the grid fields qty and twice.
// The frame number given to Put has to agree with this layout.
std::string RefreshDoc() {
  const std::string dc1 = "<dc1 cat=\"dc\"><a3>1</a3><a5>hdr</a5><a6>False</a6></dc1>";
  const std::string dc2 = "<dc2 cat=\"dc\"><a3>2</a3><a5>lines</a5><a6>True</a6></dc2>";
  return "<root><header><a1>sale</a1><a2>Sale</a2></header>" + dc1 + Field("docno") + Field("label") +
         Field("total", "", "n") + Field("note") + dc2 + Field("qty", "", "n") + Field("twice", "", "n") +
         "</root>";
}

// Builds structure, store and validator in that order, each pointing to the ones before.
// Destruction runs against the order of the members, so the validator goes first and the structure
// last.
class ValidateRefresh : public sdtest::LightRun {
 public:
  ValidateRefresh() {
    mgr.gf->SQLLower = "lower";
    mgr.gf->nullcds.clear();
    sd = Load(RefreshDoc());
    sd->Caption = "Sale";
    store = std::make_unique<TStoreData>(sd.get(), "sale");
    val = std::make_unique<TValidate>(prov.get());
    val->sdef = sd.get();
    val->SetStoreData(store.get());
    for (auto& f : sd->flds) {
      f->Empty = true;
      f->NoDuplicate = false;
      f->Tablename.clear();
      f->Caption = f->FieldName;
      f->SaveValue = true;
    }
  }
  pFld F(const std::string& name) { return sd->GetField(name); }
  // Mode, text and prepared handle are replaced together, so a field can be given another
  // expression in the middle of a test.
  void Expr(const std::string& name, const std::string& mode, const std::string& text) {
    pFld f = F(name);
    f->ModeofEntry = mode;
    f->cexp = text;
    f->Exprn = val->Parser->Prepare(text);
  }
  // Writes to the store without going through the validator, so no check or refresh runs. Tests
  // that call the validator for a single field register the parser variable separately.
  void Put(const std::string& name, int row, const std::string& v, int frame) {
    store->SetFieldValue(name, F(name)->DataType, "", v, "", row, 0, 0, frame, 0, false);
  }

  std::unique_ptr<TStructDef> sd;
  std::unique_ptr<TStoreData> store;
  std::unique_ptr<TValidate> val;
};

TEST_F(ValidateRefresh, LoadInServiceModeRefreshesOnlyWhatIsNotSaved) {
  ASSERT_TRUE(mgr.gf->IsService);
  mgr.gf->FillAllFields = false;
  Put("docno", 1, "S-1", 1);
  Put("label", 1, "stale", 1);
  Put("total", 1, "1", 1);
  Put("note", 1, "typed", 1);
  Put("qty", 1, "2", 2);
  Put("qty", 2, "5", 2);
  Put("twice", 1, "0", 2);
  Put("twice", 2, "0", 2);
  F("total")->Width = 10;
  F("total")->Dec = 2;
  // Braces hold literal text, so docno + {!} gives "S-1!" in place of the stale label.
  Expr("label", "calculate", "docno + {!}");
  F("label")->SaveValue = false;
  Expr("total", "calculate", "3.5");
  // An accept field that already has a value keeps it on loading, so "computed" must not appear.
  Expr("note", "accept", "{computed}");
  Expr("twice", "calculate", "qty * 2");
  F("twice")->SaveValue = false;
  // A failing check would show if the load path ran the field checks.
  F("docno")->cvalexp = "{F}";
  F("docno")->ValExprn = val->Parser->Prepare("{F}");

  val->Loading = true;
  ASSERT_TRUE(val->FillAndValidate(true)) << val->ErrorStr;
  // The flag belongs to the caller, and the run must not reset it.
  EXPECT_TRUE(val->Loading);
  EXPECT_EQ(store->GetFieldValue("label", 1), "S-1!");
  // The result 3.5 is stored with the field's two decimals, as "3.50".
  EXPECT_EQ(store->GetFieldValue("total", 1), "3.50");
  EXPECT_EQ(store->GetFieldValue("note", 1), "typed");
  // Each row is calculated from its own qty: 2*2 in row 1 and 5*2 in row 2.
  EXPECT_EQ(StrToFloat(store->GetFieldValue("twice", 1)), 4);
  EXPECT_EQ(StrToFloat(store->GetFieldValue("twice", 2)), 10);
}

TEST_F(ValidateRefresh, AutoNumberRefreshStopsAtTheFirstFailingField) {
  Put("docno", 1, "old", 1);
  Put("note", 1, "untouched", 1);
  Expr("label", "calculate", "docno + {-L}");
  Expr("total", "calculate", "7");
  // The check expression yields the text F, which counts as a failed check, so total is the field
  // where the refresh stops.
  F("total")->cvalexp = "{F}";
  F("total")->ValExprn = val->Parser->Prepare("{F}");
  Expr("note", "calculate", "{changed}");
  F("docno")->deps = std::make_unique<TStringList>();
  // The dependents are handled in this order. The unknown name is passed over, label is
  // calculated, total fails its check and note is not reached.
  for (const char* d : {"nosuch", "label", "total", "note"}) F("docno")->deps->Add(d);

  // The answer is the error text, or "" when there is none. What was written before the failure
  // stays, so docno and label already carry the new number.
  EXPECT_EQ(val->RefreshAutoGen(nullptr, "docno", "S-9"), "Invalid input in total");
  EXPECT_EQ(store->GetFieldValue("docno", 1), "S-9");
  EXPECT_EQ(store->GetFieldValue("label", 1), "S-9-L");
  EXPECT_EQ(store->GetFieldValue("note", 1), "untouched");

  // Without a dependent list nothing changes, not even the number.
  EXPECT_EQ(val->RefreshAutoGen(nullptr, "label", "x"), "");
  EXPECT_EQ(store->GetFieldValue("label", 1), "S-9-L");
}

TEST_F(ValidateRefresh, RefreshFieldByModeOfEntry) {
  struct Case {
    const char* what;
    std::string mode, expr, stored, expected;
  };
  // The mode decides whether a stored value protects itself: calculate overwrites "old", while
  // accept runs its expression only on an empty value.
  const Case cases[] = {
      {"calculate always recomputes", "calculate", "{new}", "old", "new"},
      {"accept keeps a value", "accept", "{new}", "old", "old"},
      {"accept fills an empty value", "accept", "{new}", "", "new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Expr("note", c.mode, c.expr);
    Put("note", 1, c.stored, 1);
    EXPECT_EQ(val->RefreshField("note", 1), c.expected);
    EXPECT_EQ(store->GetFieldValue("note", 1), c.expected);
  }
  // A typed 0 in a numeric accept field counts as empty; an empty numeric
  // result leaves the stored value alone.
  Expr("total", "accept", "12");
  Put("total", 1, "0", 1);
  EXPECT_EQ(StrToFloat(val->RefreshField("total", 1)), 12);
  // The empty braces yield no text. For a number that is no result, so the 12 stored just before
  // stays.
  Expr("total", "calculate", "{}");
  val->RefreshField("total", 1);
  EXPECT_EQ(StrToFloat(store->GetFieldValue("total", 1)), 12);

  F("note")->ModeofEntry = "fill";
  F("note")->LinkField = "nosuch";
  F("note")->cexp.clear();
  // Text and handle are cleared together, so that the fill mode is left with its link alone. The
  // missing link is reported in ErrorStr.
  F("note")->Exprn = -1;
  val->RefreshField("note", 1);
  EXPECT_EQ(val->ErrorStr, "Unable to find LinkField for note");
}

// One field at a time by its mode of entry: the expression runs only once
// the field's parents hold values, and the answer is the field's record.
TEST_F(ValidateRefresh, PrepareFieldByModeOfEntry) {
  sd->ParentList = std::make_unique<TStringList>();
  // An entry reads child=parent: note must wait until docno has a value.
  sd->ParentList->Add("note=docno");
  struct Case {
    const char* what;
    std::string mode, parent, stored, expected;
    bool fromList;
  };
  // With a parent the expression gives "S-1" followed by "/new". Without one the stored "old"
  // stays. Unlike a refresh, accept replaces a stored value here.
  const Case cases[] = {
      {"calculate", "calculate", "S-1", "old", "S-1/new", false},
      {"calculate waits for its parent", "calculate", "", "old", "old", false},
      {"accept takes the expression", "accept", "S-1", "old", "S-1/new", false},
      {"select from a list", "select", "S-1", "", "S-1/new", true},
      {"a selection without a list is emptied", "select", "S-1", "old", "S-1/new", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The record of the case before would otherwise supply a parent or a stored value that this
    // case means to lack.
    store->ClearFieldList();
    Expr("note", c.mode, "docno + {/new}");
    F("note")->FromList = c.fromList;
    if (!c.parent.empty()) Put("docno", 1, c.parent, 1);
    // The parent is given in both places, as a stored value and as the variable that the
    // expression reads.
    val->Parser->RegisterVar("docno", 'c', c.parent);
    if (!c.stored.empty()) Put("note", 1, c.stored, 1);
    PFieldRec rec = val->PrepareField(F("note"), 1);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->Value, c.expected);
    EXPECT_EQ(store->GetFieldValue("note", 1), c.expected);
  }

  F("note")->ModeofEntry = "fill";
  F("note")->LinkField = "nosuch";
  // A missing link gives no record and a line in the trace, so a caller has to expect a null
  // pointer.
  EXPECT_EQ(val->PrepareField(F("note"), 1), nullptr);
  EXPECT_NE(std::find(trace.begin(), trace.end(), "Master field of note is not found."), trace.end());
}

TEST_F(ValidateRefresh, EvalExpressionStoresTheValueInTheRecordsRow) {
  sd->ParentList = std::make_unique<TStringList>();
  sd->ParentList->Add("twice=qty");
  Expr("twice", "accept", "qty * 2");
  Put("twice", 2, "1", 2);
  // Points into the store, so the later checks see the new value through the same record.
  PFieldRec row2 = store->GetFieldRec("twice", 2);
  // Without the parent's value in the row nothing is evaluated.
  EXPECT_EQ(val->EvalExpression(F("twice"), row2), nullptr);
  EXPECT_EQ(row2->Value, "1");

  // With qty 4 in row 2 the parent is there, and 4*2 = 8 goes into the record and into the
  // variable twice.
  Put("qty", 2, "4", 2);
  val->Parser->RegisterVar("qty", 'n', "4");
  EXPECT_EQ(val->EvalExpression(F("twice"), row2), row2);
  EXPECT_EQ(StrToFloat(row2->Value), 8);
  EXPECT_EQ(StrToFloat(val->Parser->GetVarValue("twice")), 8);

  // Without a record the field's first row is meant.
  Put("qty", 1, "3", 2);
  val->Parser->RegisterVar("qty", 'n', "3");
  // qty is now 3 in row 1, so the null record leads to a record for row 1 with 6, and row 2 is not
  // meant.
  PFieldRec row1 = val->EvalExpression(F("twice"), nullptr);
  ASSERT_NE(row1, nullptr);
  EXPECT_EQ(row1->RowNo, 1);
  EXPECT_EQ(StrToFloat(row1->Value), 6);

  // A field without an expression has nothing to evaluate, and the answer is null and not an empty
  // record.
  F("note")->cexp.clear();
  EXPECT_EQ(val->EvalExpression(F("note"), nullptr), nullptr);
}

}  // namespace
