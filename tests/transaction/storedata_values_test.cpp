// Value entry, look-ups, comparison and the map hook of the value store.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/transaction/structdef_support.h"
#include "transaction/uStoreData.h"

namespace {

using sdtest::Doc;
using sdtest::Field;

// A field saved in its frame's table.
std::string Saved(const std::string& name, const std::string& type, const std::string& extra = "") {
  // The extra text lands after the a12 element, inside the same field, so a caller can add further
  // settings such as the a5 element that the numeric fields below carry.
  return Field(name, "<a12>True</a12>" + extra, type);
}

// A header frame on "hdr", a grid on "lines" and a grid on "subl" that the
// tests use as the grid's sub-form.
std::string StoreDoc() {
  // Each frame element carries its number in a3, its table in a5 and the grid mark in a6. Only
  // frames 2 and 3 are grids, so a row number other than 1 has meaning only for their fields.
  const std::string dc1 = "<dc1 cat=\"dc\"><a3>1</a3><a5>hdr</a5><a6>False</a6></dc1>";
  const std::string dc2 = "<dc2 cat=\"dc\"><a3>2</a3><a5>lines</a5><a6>True</a6></dc2>";
  const std::string dc3 = "<dc3 cat=\"dc\"><a3>3</a3><a5>subl</a5><a6>True</a6></dc3>";
  // Position decides which frame a field belongs to: the fields after dc1 are header fields, those
  // after dc2 belong to the lines grid, and batch and bqty to frame 3. Moving a field in this
  // string changes the frame and table the tests expect for it. The memo field is built with Field
  // instead of Saved, so it lacks the a12 mark.
  return "<root><header><a1>sale</a1></header>" + dc1 + Saved("docno", "c") + Saved("docdate", "d") +
         Saved("total", "n", "<a5>2</a5>") + Saved("zyvcurrencydec", "c") + Saved("photo", "i") + Field("memo") + dc2 +
         Saved("item", "c") + Saved("qty", "n") + Saved("amount", "n", "<a5>3</a5>") +
         Saved("rate", "n", "<a5>3</a5>") + dc3 + Saved("batch", "c") + Saved("bqty", "n") + "</root>";
}

// The members the load and the save set, reachable for the tests.
struct TestStore : TStoreData {
  using TStoreData::PrimaryTableId;
  using TStoreData::TStoreData;
};

// Gives each test a freshly loaded structure and an empty store on it, so changes to definitions,
// such as decimals or row positions, do not leak from one test to the next.
class StoreValues : public sdtest::LightRun {
 protected:
  StoreValues() : sd(Load(StoreDoc())) {
    // The type name must match the header's a1 text for the store to take over the structure's
    // tables. The primary table name is set separately and decides which values count as header
    // values.
    store = std::make_unique<TestStore>(sd.get(), "sale");
    store->SetPrimaryTableName("hdr");
  }
  // Positions follow the order in which values were added. Check the list's count before calling
  // this where a case may store nothing.
  TFieldRec& At(int i) { return *store->FieldList[i]; }

  // The store works on a raw pointer to this structure. Declared first, the structure is built
  // before the store and destroyed after it; swapping the two members would break both.
  std::unique_ptr<TStructDef> sd;
  std::unique_ptr<TestStore> store;
};

TEST_F(StoreValues, SetFieldValueTexts) {
  struct Case {
    std::string type, value, currencySeparator;
    bool stored;
    std::string expected;
    bool zeroValue;
    std::string oldValue;  // as created from an empty old value
  };
  // Dates in 1900 count as blank, while 01/01/1901 is kept with any time part. Empty numeric text
  // becomes "0" with ZeroValue false, which tells it apart from a zero someone typed. Commas are
  // stripped from numbers unless the currency separator is ".", so "1,234.50" becomes "1234.50" in
  // two cases and stays as typed in the third. Image values are not stored at all.
  const Case cases[] = {
      {"d", "01/01/1900", "", true, "", true, ""},
      {"D", "31/12/1900 23:59:59", "", true, "", true, ""},
      {"d", "01/01/1901", "", true, "01/01/1901", true, ""},
      {"d", "15/03/2024 10:20:30", "", true, "15/03/2024 10:20:30", true, ""},
      {"d", "", "", true, "", true, ""},
      {"n", "", "", true, "0", false, "0"},
      {"N", "", ".", true, "0", false, "0"},
      {"n", "1,234.50", "", true, "1234.50", true, "0"},
      {"n", "1,234.50", ",", true, "1234.50", true, "0"},
      {"n", "1,234.50", ".", true, "1,234.50", true, "0"},
      {"c", "a,b", "", true, "a,b", true, ""},
      {"i", "img.jpg", "", false, "", true, ""},
      {"I", "img.jpg", "", false, "", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type + " [" + c.value + "] sep " + c.currencySeparator);
    // Without this the name, table and row would match the previous case's value, and the call
    // would update it instead of creating one.
    store->ClearFieldList();
    mgr.gf->CurrencySeparator = c.currencySeparator;
    store->SetFieldValue("f", c.type, "other", c.value, "", 1, 0, 0, 1, 0, false);
    ASSERT_EQ(store->FieldList.Count(), c.stored ? 1 : 0);
    // The look-up uses a different case from the stored name on purpose. For the image cases it
    // finds nothing and returns the empty text, which is why they expect "".
    EXPECT_EQ(store->GetFieldValue("F", 1), c.expected);
    if (!c.stored) continue;
    EXPECT_EQ(At(0).DataType, LowerCase(c.type));
    EXPECT_EQ(At(0).ZeroValue, c.zeroValue);
    EXPECT_EQ(At(0).OldValue, c.oldValue);
    EXPECT_EQ(At(0).TableName, "OTHER");
  }
}

TEST_F(StoreValues, DatesThatAreNoDatesStoreNothing) {
  for (const std::string bad : {"  /  /    ", "abc", "32/01/2020"}) {
    SCOPED_TRACE(bad);
    // The conversion has to fail before a record is added; otherwise the count below would show a
    // half-filled value left in the list.
    EXPECT_THROW(store->SetFieldValue("docdate", "d", "hdr", bad, "", 1, 0, 0, 1, 0, false), EConvertError);
    EXPECT_THROW(store->DirectSubmitValue(sd->GetField("docdate"), bad, "", 1, 0, 0, 0), EConvertError);
    EXPECT_EQ(store->FieldList.Count(), 0);
  }
  // An existing value keeps its text when the new one is refused.
  store->SetFieldValue("docdate", "d", "hdr", "02/02/2020", "", 1, 0, 0, 1, 0, false);
  EXPECT_THROW(store->SetFieldValue("docdate", "d", "hdr", "  /  /    ", "", 1, 0, 0, 1, 0, false), EConvertError);
  EXPECT_EQ(store->GetFieldValue("docdate", 1), "02/02/2020");
}

TEST_F(StoreValues, SetFieldValueFindsByNameTableAndRow) {
  // Both calls use the same name, table and row, so only the special row -1 keeps the second from
  // overwriting the first.
  store->SetFieldValue("item", "c", "lines", "a", "", -1, 0, 0, 2, 0, false);
  store->SetFieldValue("item", "c", "lines", "b", "", -1, 0, 0, 2, 0, false);
  EXPECT_EQ(store->FieldList.Count(), 2) << "row -1 always appends";

  store->ClearFieldList();
  store->SetFieldValue("item", "c", "lines", "first", "", 1, 0, 0, 2, 0, false);
  // The table is part of the key, so this call adds a second record although name and row match.
  // The third call differs from the first only in letter case and overwrites it.
  store->SetFieldValue("ITEM", "c", "other", "second", "", 1, 0, 0, 2, 0, false);
  store->SetFieldValue("Item", "c", "LINES", "again", "", 1, 0, 0, 2, 0, false);
  ASSERT_EQ(store->FieldList.Count(), 2);
  // GetFieldValue searches by name and row without the table, so of the two records for row 1 it
  // returns the one added first.
  EXPECT_EQ(store->GetFieldValue("item", 1), "again");
  EXPECT_EQ(At(1).Value, "second");
}

TEST_F(StoreValues, CreatingAValueFillsItFromItsDefinition) {
  // The two lists run in parallel: the entry at the same position gives the parent, so frame 3 is
  // registered here as a sub-form of frame 2. This must happen before the values are set, since
  // their kind is worked out on creation.
  store->SubFrames.Add("3");
  store->SubFramesParent.Add("2");
  store->SetFieldValue("docno", "c", "HDR", "D1", "old", 1, 7, 8, 1, 99, true);
  store->SetFieldValue("item", "c", "lines", "x", "", 1, 0, 0, 2, 0, false);
  store->SetFieldValue("batch", "c", "subl", "b", "", 1, 0, 0, 3, 0, false);
  store->SetFieldValue("loose", "c", "", "l", "", 1, 0, 0, 1, 0, false);

  const TFieldRec& h = At(0);
  // The kind is 'a' for the primary table, compared without regard to case, 'x' for a registered
  // sub-frame and 'b' for the rest, including a value with no table.
  EXPECT_EQ(h.PrimaryTable, 'a');
  EXPECT_EQ(h.fld, sd->GetField("docno"));
  EXPECT_EQ(h.Orders, sd->GetField("docno")->orderno);
  EXPECT_EQ(h.RecordId, 99);
  EXPECT_EQ(h.IdValue, 7);
  EXPECT_EQ(h.OldIdValue, 8);
  EXPECT_EQ(h.OldValue, "old");
  EXPECT_TRUE(h.SourceKey);
  EXPECT_EQ(At(1).PrimaryTable, 'b');
  EXPECT_EQ(At(2).PrimaryTable, 'x');
  EXPECT_EQ(At(3).PrimaryTable, 'b');
  EXPECT_EQ(At(3).fld, nullptr);
  EXPECT_EQ(At(3).Orders, 0);
  // DataRows holds positions in the store's list, not row numbers: docno was added first, item
  // second. Field look-ups by definition depend on these positions.
  EXPECT_EQ(sd->GetField("docno")->DataRows->CommaText(), "0");
  EXPECT_EQ(sd->GetField("item")->DataRows->CommaText(), "1");
}

TEST_F(StoreValues, UpdatingKeepsTheLoadedStateOfAValue) {
  store->webdata = true;
  store->SetFieldValue("qty", "n", "lines", "5", "4", 2, 1, 2, 2, 55, true);
  TFieldRec& v = At(0);
  // These fields are set by hand because SetFieldValue has no arguments for them; the update below
  // must then either keep or reset each one.
  v.ParentRowNo = 3;
  v.OldRow = 9;
  v.AutoValue = true;
  store->ClientNotify = true;
  // Nearly every argument differs from the first call. Only the new id 11 gets through; the type,
  // old value, old id, frame, record id and source key mark stay as first stored, because a later
  // save needs the state the value was loaded with. OldRow is reset and the store's ClientNotify
  // is copied to the value.
  store->SetFieldValue("qty", "c", "LINES", "5", "x", 2, 11, 12, 7, 66, false);
  ASSERT_EQ(store->FieldList.Count(), 1);
  EXPECT_EQ(v.DataType, "n");
  EXPECT_EQ(v.OldValue, "4");
  EXPECT_EQ(v.OldIdValue, 2);
  EXPECT_EQ(v.RecordId, 55);
  EXPECT_EQ(v.FrameNo, 2);
  EXPECT_EQ(v.ParentRowNo, 3);
  EXPECT_TRUE(v.SourceKey);
  EXPECT_EQ(v.IdValue, 11);
  EXPECT_EQ(v.OldRow, 0);
  EXPECT_TRUE(v.ClientNotify);
  EXPECT_TRUE(v.AutoValue) << "the same text keeps the computed mark";

  // An empty number turns the text from "5" into "0", so the computed mark is dropped this time
  // and ZeroValue records that the zero was not entered. The old value "4" plays no part in this.
  store->SetFieldValue("qty", "n", "lines", "", "", 2, 0, 0, 2, 0, false);
  EXPECT_EQ(v.Value, "0");
  EXPECT_FALSE(v.ZeroValue);
  EXPECT_FALSE(v.AutoValue);
  EXPECT_EQ(v.webvalue, "");
  EXPECT_EQ(sd->GetField("qty")->DataRows->CommaText(), "0") << "one entry however often it is updated";
}

TEST_F(StoreValues, SubmitValueByDefinitionAndByKeyColumnName) {
  // Row 5 is given for a header field, which has only one row, so it is stored in row 1. The frame
  // and table come from the definition, as for qty, which keeps its row 3 because its frame is a
  // grid.
  store->SubmitValue("DOCNO", 5, "D1", "", 3, 0, 0);
  store->SubmitValue("qty", 3, "", "", 0, 0, 0);
  store->SubmitValue("photo", 1, "p.jpg", "", 0, 0, 0);
  ASSERT_EQ(store->FieldList.Count(), 2);
  EXPECT_EQ(store->GetFieldValue("docno", 1), "D1") << "a header field goes to row 1";
  EXPECT_EQ(At(0).TableName, "HDR");
  EXPECT_EQ(At(0).IdValue, 3);
  EXPECT_EQ(At(1).RowNo, 3);
  EXPECT_EQ(At(1).Value, "0");
  EXPECT_EQ(At(1).FrameNo, 2);

  // The definition at hand stands over the name.
  store->SubmitValue(sd->GetField("item"), "docno", 2, "via fp", "", 0, 0, 0);
  EXPECT_EQ(store->FieldList[2]->DataType, "c");
  EXPECT_EQ(store->FieldList[2]->RowNo, 2);
  EXPECT_EQ(store->FieldList[2]->TableName, "LINES");

  struct Case {
    std::string schema, tables, name;
    bool stored;
  };
  // A name that is no field is tried as a key column: the trailing "id" is cut off and the rest,
  // with the schema prefix if one is set, must be in the table list. With schema "sch", "linesid"
  // needs "sch.lines"; a plain "lines" does not match, and neither does the reverse. The list
  // begins with two commas, so a bare "id" would match an empty entry if the empty name were not
  // ruled out.
  const Case cases[] = {
      {"", "", "linesid", true},  // tables as the type set them: ",,hdr,lines,subl,"
      {"", "", "LINESid", true},
      {"", "", "hdrid", true},
      {"", "", "nosuchid", false},
      {"", "", "lines", false},  // "lin" is no table
      {"", "", "id", false},     // nothing before "id" names no table
      {"", "", "x", false},
      {"sch", ",,sch.lines,", "linesid", true},
      {"", ",,sch.lines,", "linesid", false},
      {"sch", ",,lines,", "linesid", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.schema + "|" + c.tables + "|" + c.name);
    store->ClearFieldList();
    store->SetCompanyName(c.schema);
    // The previous case may have replaced the list, so the default is put back for cases that
    // leave it empty.
    store->tables = c.tables.empty() ? ",,hdr,lines,subl," : c.tables;
    // The comma is a thousands separator even in "1,5", which gives "15". The three nines check
    // that the ids passed in are dropped for a key column.
    store->SubmitValue(c.name, 4, "1,5", "", 9, 9, 9);
    ASSERT_EQ(store->FieldList.Count(), c.stored ? 1 : 0);
    if (!c.stored) continue;
    EXPECT_EQ(At(0).DataType, "n");
    EXPECT_EQ(At(0).TableName, "");
    EXPECT_EQ(At(0).FrameNo, 0);
    EXPECT_EQ(At(0).RowNo, 4);
    EXPECT_EQ(At(0).Value, "15");
    EXPECT_EQ(At(0).IdValue, 0);
    EXPECT_EQ(At(0).RecordId, 0);
  }
}

// Every table name has a comma on both sides, so a search for a name with its commas cannot hit
// part of a longer name.
TEST_F(StoreValues, TablesComeFromTheStructureWithTheType) { EXPECT_EQ(store->tables, ",,hdr,lines,subl,"); }

TEST_F(StoreValues, DirectSubmitValueAlwaysAppends) {
  mgr.gf->CurrencySeparator = ".";
  pFld qty = sd->GetField("qty");
  // After the row come the id, the old id and the record id. The next call submits the same field
  // for the same row and must still add a second record.
  store->DirectSubmitValue(qty, "1,000", "", 1, 4, 5, 6);
  store->DirectSubmitValue(qty, "", "", 1, 0, 0, 0);
  store->DirectSubmitValue(sd->GetField("photo"), "p.jpg", "", 1, 0, 0, 0);
  store->DirectSubmitValue(sd->GetField("docdate"), "01/01/1900", "", 1, 0, 0, 0);
  // The currency check is not run: this text would fail it.
  store->DirectSubmitValue(sd->GetField("zyvcurrencydec"), "x,total", "", 1, 0, 0, 0);
  // Five values were submitted but the image is skipped, which also moves the date to position 2
  // and the currency text to position 3.
  ASSERT_EQ(store->FieldList.Count(), 4);
  EXPECT_EQ(At(0).Value, "1000") << "separators go whatever the currency separator";
  EXPECT_EQ(At(0).OldValue, "0");
  EXPECT_EQ(At(0).TableName, "LINES");
  EXPECT_EQ(At(0).fld, qty);
  EXPECT_EQ(At(0).RecordId, 6);
  EXPECT_EQ(At(1).Value, "0");
  EXPECT_FALSE(At(1).ZeroValue);
  EXPECT_EQ(At(2).Value, "");
  // Both qty records are indexed although they share row 1; a direct append does not look for an
  // existing one.
  EXPECT_EQ(qty->DataRows->CommaText(), "0,1");
  EXPECT_EQ(store->ins_del_rows.Count(), 0) << "no inserted row is noted";
}

TEST_F(StoreValues, SetRecFieldValueFindsByRecordId) {
  mgr.gf->CurrencySeparator = ".";
  store->FieldOrder = 42;
  // No record has id 500 yet, so a value is added. The id passed in is not kept, the order comes
  // from FieldOrder instead of the definition, and the value is neither linked to its definition
  // nor indexed there.
  store->SetRecFieldValue("qty", "N", "lines", "1,000", "", 3, 1, 2, 2, 500, false);
  ASSERT_EQ(store->FieldList.Count(), 1);
  TFieldRec& v = At(0);
  EXPECT_EQ(v.Value, "1000");
  EXPECT_EQ(v.RecordId, 0) << "a value made for a miss is a row not stored yet";
  EXPECT_EQ(v.Orders, 42);
  EXPECT_EQ(v.fld, nullptr);
  EXPECT_EQ(sd->GetField("qty")->DataRows->Count(), 0);
  EXPECT_EQ(store->ins_del_rows.Count(), 0);

  // The record id is put in by hand so that the next call finds the value. The match uses name,
  // table and record id, not the row, so the value moves from row 3 to row 7.
  v.RecordId = 500;
  v.OldRow = 4;
  store->SetRecFieldValue("QTY", "n", "LINES", "", "", 7, 3, 0, 2, 500, false);
  ASSERT_EQ(store->FieldList.Count(), 1);
  EXPECT_EQ(v.Value, "0");
  EXPECT_TRUE(v.ZeroValue) << "left as it was";
  EXPECT_EQ(v.RowNo, 7);
  EXPECT_EQ(v.OldRow, 0);
  EXPECT_EQ(v.IdValue, 3);

  struct Case {
    std::string type, value, expected;
  };
  // This path cleans dates less than SetFieldValue does: only a date without digits becomes empty,
  // while 01/01/1900 is kept. Image values are stored here, and spaces around text stay.
  const Case cases[] = {
      {"d", "  /  /    ", ""}, {"d", "01/01/1900", "01/01/1900"}, {"d", "//", ""},
      {"c", " x ", " x "},     {"i", "p.jpg", "p.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type + "[" + c.value + "]");
    store->ClearFieldList();
    store->SetRecFieldValue("f", c.type, "hdr", c.value, "", 1, 0, 0, 1, 0, false);
    ASSERT_EQ(store->FieldList.Count(), 1);
    EXPECT_EQ(At(0).Value, c.expected);
  }
  // Record id 0 never finds a value.
  store->SetRecFieldValue("f", "c", "hdr", "again", "", 1, 0, 0, 1, 0, false);
  EXPECT_EQ(store->FieldList.Count(), 2);
  EXPECT_EQ(store->GetRecIndex("f", "hdr", 0), -1);
}

// Setting this field changes the decimals of other fields. Its text is made of groups separated by
// "~", each a number of decimals followed by field names. For "2,amount,rate~1,total", amount and
// rate go from 3 to 2 and total from 2 to 1.
TEST_F(StoreValues, CurrencyDecimals) {
  std::vector<std::string> refreshed;
  // The hook is called only for fields whose decimals really change: "3,amount,rate" leaves both
  // at 3 and reports nothing.
  store->RefreshCurrencyFld = [&](pFld f) { refreshed.push_back(f->FieldName); };
  pFld total = sd->GetField("total"), amount = sd->GetField("amount"), rate = sd->GetField("rate");
  struct Case {
    std::string value;
    int row;
    std::string error;  // empty: no failure
    int total, amount, rate;
    std::string refreshed;
  };
  const std::string invalid = "ZyvCurrencyDec field is having invalid decimal value";
  // Groups are applied one after another and nothing is rolled back. In "1,rate~4,amount~1,total"
  // rate is already 1 when 4 exceeds amount's limit of 3, and total is not reached. An unknown
  // name is skipped, but an empty one ends its group, so "1,nosuch,amount,,rate" changes amount
  // and not rate. With row 0 even "x" raises no error.
  const Case cases[] = {
      {"2,amount,rate~1,total", 1, "", 1, 2, 2, "amount,rate,total"},
      {"2,amount~x,rate", 1, invalid, 2, 2, 3, "amount"},
      {"1,nosuch,amount,,rate", 1, "", 2, 1, 3, "amount"},
      {"3,amount,rate", 1, "", 2, 3, 3, ""},
      {"4,amount", 1,
       "amount field should not have decimal value  greater than defined decimal value(3) in tstruct field properties.",
       2, 3, 3, ""},
      {"1,rate~4,amount~1,total", 1,
       "amount field should not have decimal value  greater than defined decimal value(3) in tstruct field properties.",
       2, 3, 1, "rate"},
      {"x,amount", 0, "", 2, 3, 3, ""},
      {"   ", 1, "", 2, 3, 3, ""},
      {",amount", 1, invalid, 2, 3, 3, ""},
      {"~2,amount", 1, "", 2, 3, 3, ""},  // the first group is empty: the walk ends there
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value + " row " + std::to_string(c.row));
    store->ClearFieldList();
    // The decimals live in the shared definitions and survive ClearFieldList, so each case has to
    // restore them before it stores its value.
    total->Dec = 2;
    amount->Dec = 3;
    rate->Dec = 3;
    refreshed.clear();
    if (c.error.empty()) {
      store->SetFieldValue("ZyvCurrencyDec", "c", "hdr", c.value, "", c.row, 0, 0, 1, 0, false);
    } else {
      try {
        store->SetFieldValue("ZyvCurrencyDec", "c", "hdr", c.value, "", c.row, 0, 0, 1, 0, false);
        ADD_FAILURE() << "no failure";
      } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), c.error);
      }
    }
    EXPECT_EQ(store->GetFieldValue("zyvcurrencydec", c.row), c.value) << "the value is stored before the check";
    EXPECT_EQ(total->Dec, c.total);
    EXPECT_EQ(amount->Dec, c.amount);
    EXPECT_EQ(rate->Dec, c.rate);
    std::string names;
    for (const auto& n : refreshed) names += (names.empty() ? "" : ",") + n;
    EXPECT_EQ(names, c.refreshed);
  }
}

TEST_F(StoreValues, GetFieldDataForTheMaps) {
  store->PrimaryTableId = 123;
  store->SetCompanyName("sch");
  store->SubmitValue("docno", 1, "D1", "D0", 5, 4, 0);
  store->SubmitValue("qty", 1, "2", "1", 0, 0, 0);
  store->SubmitValue("qty", 2, "3", "", 0, 0, 0);

  struct Case {
    std::string name;
    int row;
    bool newTrans;
    TFieldData expected;
  };
  // The expected members are value, old value, type, table, id and old id. The old value of the
  // pseudo-fields and of the primary key is "0" for a new transaction and equals the value for an
  // existing one. The key's name is the primary table name plus "id", in either case. The table
  // gets the schema prefix, but keeps the letter case it was stored with.
  const Case cases[] = {
      {"__autoinc", 1, true, {"1", "0", "n", "", 0, 0}},
      {"__autoinc", 1, false, {"1", "1", "n", "", 0, 0}},
      {"__autodec", 1, true, {"-1", "0", "n", "", 0, 0}},
      {"__autodec", 4, false, {"-1", "-1", "n", "", 0, 0}},
      {"__AUTOINC", 1, false, {"", "", "", "", 0, 0}},  // the pseudo-fields are exact
      {"HDRID", 1, true, {"123", "0", "n", "sch.hdr", 0, 0}},
      {"hdrid", 2, false, {"123", "123", "n", "sch.hdr", 0, 0}},
      {"docno", 1, false, {"D1", "D0", "c", "sch.HDR", 5, 4}},
      {"docno", 3, false, {"D1", "D0", "c", "sch.HDR", 5, 4}},  // a header field from row 1
      {"qty", 2, false, {"3", "0", "n", "sch.LINES", 0, 0}},
      {"qty", 3, false, {"2", "1", "n", "sch.LINES", 0, 0}},  // row 1 stands in for any missing row
      {"nosuch", 1, false, {"", "", "", "", 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " row " + std::to_string(c.row));
    store->NewTrans = c.newTrans;
    // Stale contents prove that each call overwrites all the members, also for an unknown name,
    // where they must come back empty or zero.
    TFieldData d{"stale", "stale", "stale", "stale", 77, 77};
    store->GetFieldData(c.name, c.row, &d);
    EXPECT_EQ(d.Value, c.expected.Value);
    EXPECT_EQ(d.OldValue, c.expected.OldValue);
    EXPECT_EQ(d.datatype, c.expected.datatype);
    EXPECT_EQ(d.table, c.expected.table);
    EXPECT_EQ(d.id, c.expected.id);
    EXPECT_EQ(d.oldid, c.expected.oldid);
  }
  store->GetFieldData("docno", 1, nullptr);
}

TEST_F(StoreValues, IsTransChangedComparesNumbersAsNumbers) {
  struct Case {
    std::string type, value, oldValue;
    bool changed;
  };
  const Case cases[] = {
      {"n", "1,000.00", "1000", false},
      {"n", "1000.01", "1000", true},
      {"n", "0", "", false},
      {"n", "", "0.00", false},
      {"c", "abc", "abc", false},
      {"c", "abc", "ABC", true},
      {"c", "1,000.00", "1000", true},
      {"d", "01/02/2020", "01/02/2020", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type + " " + c.value + " / " + c.oldValue);
    store->ClearFieldList();
    // With "." as separator the commas stay in the stored text, so "1,000.00" equals "1000" only
    // if the comparison itself strips them and compares numbers. The same pair as type c counts as
    // a change.
    mgr.gf->CurrencySeparator = ".";  // the text is kept as entered
    store->SetFieldValue("f", c.type, "hdr", c.value, c.oldValue, 1, 0, 0, 1, 0, false);
    // Creating a numeric value turns an empty old value into "0", so the raw text is written back
    // to test the comparison with an empty one.
    store->FieldList[0]->OldValue = c.oldValue;
    EXPECT_EQ(store->IsTransChanged(), c.changed);
  }
  store->ClearFieldList();
  store->SetFieldValue("loose", "c", "", "new", "old", 1, 0, 0, 1, 0, false);
  EXPECT_FALSE(store->IsTransChanged()) << "values without a table are not compared";
  // The text is accepted when stored and fails only when the comparison converts it to a number.
  store->SetFieldValue("f", "n", "hdr", "abc", "1", 1, 0, 0, 1, 0, false);
  EXPECT_THROW(store->IsTransChanged(), EConvertError);
}

TEST_F(StoreValues, LookUps) {
  // Two records share row 2 but differ in table, id and record id. Look-ups by name and row must
  // return the earlier one, at position 1; only GetRecIndex, which also takes the table and record
  // id, can reach the one at position 2.
  store->SetFieldValue("qty", "n", "lines", "1", "", 1, 3, 0, 2, 10, false);
  store->SetFieldValue("qty", "n", "other", "2", "o", 2, 4, 0, 2, 20, false);
  store->SetFieldValue("qty", "n", "lines", "3", "p", 2, 5, 0, 2, 30, false);
  store->LastIdValue = 0;
  EXPECT_EQ(store->GetFieldValue("QTY", 2), "2");
  EXPECT_EQ(store->LastIdValue, 4);
  EXPECT_EQ(store->GetFieldValue("qty", 9), "");
  EXPECT_EQ(store->LastIdValue, 4) << "a miss leaves the last id";
  EXPECT_EQ(store->GetOldValue("qty", 2), "o");
  EXPECT_EQ(store->GetOldValue("qty", 9), "");
  EXPECT_EQ(store->GetFieldIndex("qty", 2), 1);
  EXPECT_EQ(store->GetFieldIndex("qty", 3), -1);
  EXPECT_EQ(store->GetFieldFirstIndex("Qty"), 0);
  EXPECT_EQ(store->GetFieldFirstIndex("none"), -1);
  EXPECT_EQ(store->GetRecIndex("qty", "LINES", 30), 2);
  EXPECT_EQ(store->GetRecIndex("qty", "lines", 20), -1);
  EXPECT_EQ(store->GetFieldRec("qty", 2), store->FieldList[1]);
  EXPECT_EQ(store->GetFieldRec("qty", 5), nullptr);
  // Through the index: the first position with that row.
  EXPECT_EQ(store->GetFieldRec(sd->GetField("qty"), 2), store->FieldList[1]);
  EXPECT_EQ(store->GetFieldRec(sd->GetField("qty"), 5), nullptr);
  EXPECT_EQ(store->GetFieldRec(static_cast<pFld>(nullptr), 1), nullptr);
}

TEST_F(StoreValues, ClearFieldListAndInitRecordIds) {
  store->SetFieldValue("qty", "n", "lines", "1", "", 1, 0, 0, 2, 10, false);
  store->SetFieldValue("docno", "c", "hdr", "d", "", 1, 0, 0, 1, 11, false);
  store->PrimaryTableId = 11;
  store->LastSavedRecordId = 11;
  // The values stay in the list but lose their record ids, as do the primary id and the last saved
  // id, so that they count as not stored yet.
  store->InitRecordIds();
  EXPECT_EQ(store->FieldList[0]->RecordId, 0);
  EXPECT_EQ(store->FieldList[1]->RecordId, 0);
  EXPECT_EQ(store->PrimaryTableId, 0);
  EXPECT_EQ(store->LastSavedRecordId, 0);

  // One entry goes into the lists that must survive, and the flags get values other than their
  // defaults, so the checks below can tell cleared members from kept ones.
  store->subgrid_del_recid_list.Add("DC2=0,");
  store->AddRowRec(2, 1, 1, 1, 0);
  store->RecordIdList.Add(store->RecordIdLine(1, 1, 11, "hdr"));
  store->Cancelled = true;
  store->ChildDoc = "T";
  store->ApprovalStatus = "x";
  store->ClearFieldList();
  EXPECT_EQ(store->FieldList.Count(), 0);
  EXPECT_EQ(store->RecordIdList.Count(), 0);
  EXPECT_EQ(sd->GetField("qty")->DataRows->Count(), 0);
  EXPECT_FALSE(store->Cancelled);
  EXPECT_EQ(store->ChildDoc, "F");
  EXPECT_EQ(store->ApprovalStatus, "");
  // Clearing the values does not forget row changes: the inserted and deleted rows, the deleted
  // sub-grid records and the row list are kept. Code that reuses a store must reset these itself.
  EXPECT_EQ(store->ins_del_rows.Count(), 1);
  EXPECT_EQ(store->subgrid_del_recid_list.Count(), 1);
  EXPECT_EQ(store->RowList.Count(), 1);
}

TEST_F(StoreValues, ConstructionAndSettings) {
  TStoreData s(sd.get(), "");
  EXPECT_EQ(s.TransType(), "");
  EXPECT_EQ(s.tables, "") << "an empty type copies nothing";
  EXPECT_EQ(s.connection, mgr.Connection);
  EXPECT_TRUE(s.DataValidate);
  EXPECT_EQ(s.ChildDoc, "F");
  ASSERT_NE(s.tracklist, nullptr);
  s.SetCompanyName("");
  // An empty company name stays empty. Any other gets a trailing dot, so it can be put straight in
  // front of a table name.
  EXPECT_EQ(s.CompanyName(), "");
  s.SetCompanyName("acme");
  EXPECT_EQ(s.CompanyName(), "acme.");
  s.DataClosed = true;
  // The site number starts at 0, so this sets the value it already has. Only a real change, as
  // with 3 below, reopens the data.
  s.Setsiteno(0);
  EXPECT_TRUE(s.DataClosed) << "the same number changes nothing";
  s.Setsiteno(3);
  EXPECT_FALSE(s.DataClosed);
  EXPECT_EQ(s.siteno(), 3);

  // A detail store writes into its parent's list and does not free it.
  TStringList parentList;
  {
    // The inner block destroys the detail store before the list is checked. If its destructor
    // freed the parent's list, the count afterwards would read a dead object.
    TStoreData detail(sd.get(), "sale");
    detail.DetailStruct = true;
    detail.SetChildTrackListToParent(&parentList);
    detail.tracklist->Add("change");
  }
  EXPECT_EQ(parentList.Count(), 1);
}

}  // namespace

namespace {

// The dump grows by a block per call: the caller's text, then each value
// with its place and the positions its field's rows have in the list. A
// password field's value stays out of it.
TEST_F(StoreValues, SaveListAppendsADumpOfTheValues) {
  // The mark is set before the values are submitted, and the dump then prints four asterisks for
  // "bolt" as well as "nut", so the length does not show either.
  sd->GetField("item")->pwchar = '*';
  store->SubmitValue("docno", 1, "S-1", "", 0, 0, 0);
  store->SubmitValue("item", 1, "bolt", "", 0, 0, 0);
  store->SubmitValue("item", 2, "nut", "", 0, 0, 0);
  store->SetFieldValue("loose", "c", "", "x", "", 1, 0, 0, 1, 7, false);
  // Existing text shows that the dump is appended to the file and does not replace it.
  WriteFile("slist.txt", "earlier\r\n");
  store->SaveList("after load");
  store->SaveList("again");
  // Each line holds name, frame, row, record id and value, then a space and the field's list
  // positions. Both item lines therefore end in "1,2", and loose, which has no definition, ends in
  // the bare space.
  const std::string block =
      "docno,1,1,0,S-1 0\r\n"
      "item,2,1,0,**** 1,2\r\n"
      "item,2,2,0,**** 1,2\r\n"
      "loose,1,1,7,x \r\n";
  EXPECT_EQ(ReadFile("slist.txt"), "earlier\r\nafter load\r\n" + block + "again\r\n" + block);
}

}  // namespace
