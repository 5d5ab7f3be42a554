// The DataRows index of the value store after a rebuild: whatever state the
// shared definition's index was left in, it lists exactly the positions of
// this store's values, ascending, as plain numbers.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "tests/transaction/structdef_support.h"
#include "transaction/uStoreData.h"

namespace {

using sdtest::Field;

std::string Doc() {
  const std::string saved = "<a12>True</a12>";
  return "<root><header><a1>sale</a1></header><dc1 cat=\"dc\"><a3>1</a3><a5>hdr</a5><a6>False</a6></dc1>" +
         Field("docno", saved, "c") + "<dc2 cat=\"dc\"><a3>2</a3><a5>lines</a5><a6>True</a6></dc2>" +
         Field("item", saved, "c") + Field("qty", saved, "n") + "</root>";
}

class StoreIndex : public sdtest::LightRun {
 public:
  StoreIndex() : sd(Load(Doc())) {
    store = std::make_unique<TStoreData>(sd.get(), "sale");
    store->SetFieldValue("docno", "c", "hdr", "D1", "", 1, 0, 0, 1, 0, false);
    for (int r = 1; r <= 3; ++r) {
      store->SetFieldValue("item", "c", "lines", "i" + std::to_string(r), "", r, 0, 0, 2, 0, false);
      store->SetFieldValue("qty", "n", "lines", std::to_string(r), "", r, 0, 0, 2, 0, false);
    }
    // docno 0; item 1, 3, 5; qty 2, 4, 6
  }
  std::string Index() const {
    std::string out;
    for (const auto& f : sd->flds) out += f->FieldName + "=" + f->DataRows->CommaText() + ";";
    return out;
  }
  TStringList& Rows(const char* name) { return *sd->GetField(name)->DataRows; }

  std::unique_ptr<TStructDef> sd;
  std::unique_ptr<TStoreData> store;
};

TEST_F(StoreIndex, RebuildMendsEveryStaleForm) {
  const std::string fresh = "docno=0;item=1,3,5;qty=2,4,6;";
  struct Case {
    const char* what;
    std::function<void(StoreIndex&)> spoil;
  };
  const Case cases[] = {
      {"as built", [](StoreIndex&) {}},
      {"an entry missing", [](StoreIndex& t) { t.Rows("item").Delete(1); }},
      {"an entry twice", [](StoreIndex& t) { t.Rows("qty").Add("4"); }},
      {"out of order", [](StoreIndex& t) {
         t.Rows("item").SetCommaText("5,1,3");
       }},
      {"a position of another field", [](StoreIndex& t) { t.Rows("docno").Add("2"); }},
      {"entries moved between fields", [](StoreIndex& t) {
         t.Rows("item").SetCommaText("1,3");
         t.Rows("qty").SetCommaText("2,4,5,6");
       }},
      {"a leading zero", [](StoreIndex& t) { t.Rows("docno").SetCommaText("00"); }},
      {"past the list", [](StoreIndex& t) { t.Rows("qty").Add("60"); }},
      {"emptied", [](StoreIndex& t) {
         for (const auto& f : t.sd->flds) f->DataRows->Clear();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    store->AfterSort();
    c.spoil(*this);
    store->AfterSort();
    EXPECT_EQ(Index(), fresh);
  }
}

// A deletion sorts and rebuilds: an index of another store over the same
// definition is replaced, and look-ups through it find this store's rows.
TEST_F(StoreIndex, DeletionRebuildsAnIndexOfAnotherStore) {
  {
    TStoreData other(sd.get(), "sale");
    other.SetFieldValue("item", "c", "lines", "o1", "", 1, 0, 0, 2, 0, false);
    other.SetFieldValue("item", "c", "lines", "o2", "", 2, 0, 0, 2, 0, false);
    other.AfterSort();
  }
  store->DeleteRow(2, 1);
  EXPECT_EQ(Index(), "docno=0;item=1,3,5;qty=2,4,6;");
  EXPECT_EQ(store->RowCount(2), 2);
  EXPECT_EQ(store->GetFieldRec(sd->GetField("item"), 1)->Value, "i2");
}

}  // namespace
