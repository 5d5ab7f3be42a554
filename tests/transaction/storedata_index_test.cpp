// The DataRows index of the value store after a rebuild: whatever state the
// shared definition's index was left in, it lists exactly the positions of
// this store's values, ascending, as plain numbers.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/transaction/structdef_support.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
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

// A large store answers every look-up as a plain scan of its list would,
// through appends, re-entered values, deletions, insertions, a sort, a row
// number changed from outside and a refill: the indexes beside the list
// follow each change.
TEST_F(StoreIndex, ALargeStoreAnswersAsAPlainScanThroughEveryChange) {
  constexpr int kRows = 10000;
  store->ClearFieldList();
  mgr.gf->IsService = true;
  for (int r = 1; r <= kRows; ++r) {
    store->SetFieldValue("item", "c", "lines", "i" + std::to_string(r), "", r, 0, 0, 2, 0, false);
    store->SetFieldValue(r % 2 ? "QTY" : "qty", "n", "lines", std::to_string(r), "", r, 0, 0, 2, 0, false);
  }
  store->SetFieldValue("docno", "c", "hdr", "D1", "", 1, 0, 0, 1, 0, false);

  const pFld item = sd->GetField("item");
  // The answers of a plain scan, one pass over the list; the names and rows
  // asked include misses on every side.
  const auto check = [&](const std::string& when) {
    SCOPED_TRACE(when);
    std::map<std::pair<std::string, int>, int> first;
    int maxRow = 0;
    for (int i = 0; i < store->FieldList.Count(); ++i) {
      const TFieldRec& v = *store->FieldList[i];
      first.emplace(std::make_pair(LowerCase(v.FieldName), static_cast<int>(v.RowNo)), i);
      maxRow = std::max<int>(maxRow, v.RowNo);
    }
    int wrong = 0;
    // From the last row down: a row that only the change made is asked
    // before any row whose value the change moved.
    for (const char* name : {"item", "Qty", "docno", "none"})
      for (int r = maxRow + 1; r >= -1; --r) {
        const auto it = first.find({LowerCase(name), r});
        const int want = it == first.end() ? -1 : it->second;
        if (store->GetFieldIndex(name, r) != want && ++wrong < 5)
          ADD_FAILURE() << name << " row " << r << ": " << store->GetFieldIndex(name, r) << " not " << want;
        const std::string value = want < 0 ? std::string() : store->FieldList[want]->Value;
        if (store->GetFieldValue(name, r) != value && ++wrong < 5) ADD_FAILURE() << name << " row " << r;
      }
    // Through the row index of the field: its entries read in order.
    const TStringList& rows = *item->DataRows;
    for (int r = -1; r <= maxRow + 1; r += r < 3 || r > maxRow - 3 ? 1 : 97) {
      PFieldRec want = nullptr;
      for (int k = 0; k < rows.Count() && !want; ++k) {
        const int pos = StrToInt(rows[k]);
        if (pos < store->FieldList.Count() && store->FieldList[pos]->fld == item && store->FieldList[pos]->RowNo == r)
          want = store->FieldList[pos];
      }
      if (store->GetFieldRec(item, r) != want && ++wrong < 5) ADD_FAILURE() << "item's row index, row " << r;
    }
    EXPECT_EQ(wrong, 0);
  };
  check("filled");

  for (int r = 1; r <= kRows; r += 1000) store->SetFieldValue("Item", "c", "lines", "again", "", r, 0, 0, 2, 0, false);
  EXPECT_EQ(store->RowCount(2), kRows) << "a value entered again is no new row";
  EXPECT_EQ(store->ins_del_rows.Count(), 1);
  const std::string line = store->ins_del_rows[0];
  EXPECT_EQ(line.size(), std::string("DC2=").size() + [] {
    size_t n = 0;
    for (int r = 1; r <= kRows; ++r) n += std::to_string(r).size() + 2;
    return n;
  }()) << "each new row once on the row-change line";
  check("entered again");

  for (const int r : {kRows, 5000, 1, 2}) store->DeleteRow(2, r);
  EXPECT_EQ(store->RowCount(2), kRows - 4);
  check("after deletions");

  store->InsertRow(2, 10);
  store->SetFieldValue("item", "c", "lines", "new", "", 10, 0, 0, 2, 0, false);
  check("after an insertion");

  store->InsertFrameRow(2, 20);
  check("after the sort of an inserted frame row");

  store->FieldList[store->GetFieldIndex("item", 30)]->RowNo = kRows + 5;
  check("after a row number changed from outside");

  store->ClearFieldList();
  for (int r = 1; r <= 50; ++r) store->SetFieldValue("item", "c", "lines", "x", "", r, 0, 0, 2, 0, false);
  check("refilled");
}

// Two grids between a header and a footer frame, so that a deleted row's
// values move past values of the frames on either side.
std::string GridsDoc() {
  const std::string saved = "<a12>True</a12>";
  const auto frame = [](int n, const char* table, bool grid) {
    const std::string no = std::to_string(n);
    return "<dc" + no + " cat=\"dc\"><a3>" + no + "</a3><a5>" + table + "</a5><a6>" + (grid ? "True" : "False") +
           "</a6></dc" + no + ">";
  };
  return "<root><header><a1>sale</a1></header>" + frame(1, "hdr", false) + Field("docno", saved, "c") +
         frame(2, "lines", true) + Field("item", saved, "c") + Field("qty", saved, "n") + frame(3, "notes", true) +
         Field("note", saved, "c") + frame(4, "foot", false) + Field("total", saved, "n") + "</root>";
}

class StoreDeletions : public sdtest::LightRun {
 public:
  StoreDeletions() : sd(Load(GridsDoc())), store(std::make_unique<TStoreData>(sd.get(), "sale")) {}
  void Fill(int rows) {
    store->SetFieldValue("docno", "c", "hdr", "D1", "", 1, 0, 0, 1, 0, false);
    for (int r = 1; r <= rows; ++r) {
      store->SetFieldValue("item", "c", "lines", "i" + std::to_string(r), "", r, 0, 0, 2, 0, false);
      store->SetFieldValue("qty", "n", "lines", std::to_string(r), "", r, 0, 0, 2, 0, false);
      store->SetFieldValue("note", "c", "notes", "n" + std::to_string(r), "", r, 0, 0, 3, 0, false);
    }
    store->SetFieldValue("total", "n", "foot", "9", "", 1, 0, 0, 4, 0, false);
  }
  std::vector<const TFieldRec*> Order() const {
    std::vector<const TFieldRec*> out;
    for (const auto& r : store->FieldList) out.push_back(r.get());
    return out;
  }
  // The list as a stable sort into the load order leaves it.
  std::vector<const TFieldRec*> Sorted() const {
    auto out = Order();
    std::stable_sort(out.begin(), out.end(), [](const TFieldRec* a, const TFieldRec* b) {
      if (a->FrameNo != b->FrameNo) return a->FrameNo < b->FrameNo;
      if (a->RowNo != b->RowNo) return a->RowNo < b->RowNo;
      return a->Orders < b->Orders;
    });
    return out;
  }
  // Every field's DataRows as a rebuild writes them, beside what they are.
  void ExpectRowIndexRebuilt() const {
    std::map<const TFld*, std::string> want;
    for (int i = 0; i < store->FieldList.Count(); ++i) {
      std::string& w = want[store->FieldList[i]->fld];
      w += (w.empty() ? "" : ",") + std::to_string(i);
    }
    for (const auto& f : sd->flds) EXPECT_EQ(f->DataRows->CommaText(), want[f.get()]) << f->FieldName;
  }
  // The counts as plain scans make them: the frame's highest row, and the
  // most live values of one of its fields through the field's DataRows.
  void ExpectRowCounts() const {
    for (int frame = 1; frame <= 4; ++frame) {
      int highest = 0;
      for (const auto& r : store->FieldList)
        if (r->FrameNo == frame) highest = std::max<int>(highest, r->RowNo);
      int live = 0;
      for (const auto& f : sd->flds) {
        if (f->FrameNo != frame) continue;
        int n = 0;
        for (int k = 0; k < f->DataRows->Count(); ++k) {
          const int pos = StrToInt((*f->DataRows)[k]);
          if (pos < store->FieldList.Count() && store->FieldList[pos]->fld == f.get() &&
              store->FieldList[pos]->RowNo >= 0)
            ++n;
        }
        live = std::max(live, n);
      }
      EXPECT_EQ(store->GetRowCount(frame), highest) << "frame " << frame;
      EXPECT_EQ(store->RowCount(frame), live) << "frame " << frame;
    }
  }

  std::unique_ptr<TStructDef> sd;
  std::unique_ptr<TStoreData> store;
};

// Each deletion finds the list in the load order a stable sort gives, from
// the order the deletion before it left; the fields' DataRows and the row
// counts follow every step, also when other work comes between deletions.
TEST_F(StoreDeletions, DeletionsKeepTheLoadOrderTheRowIndexAndTheCounts) {
  struct TStep {
    std::function<void(StoreDeletions&)> run;
    bool sorts = false;  // works on the list in load order
  };
  const auto del = [](int frame, int row) {
    return TStep{[=](StoreDeletions& t) { t.store->DeleteRow(frame, row); }, true};
  };
  const auto insert = [](int frame, int row) {
    return TStep{[=](StoreDeletions& t) { t.store->InsertFrameRow(frame, row); }, true};
  };
  struct Case {
    const char* what;
    std::vector<TStep> steps;
  };
  const Case cases[] = {
      {"the first row, again and again", {del(2, 1), del(2, 1), del(2, 1)}},
      {"the last row, again and again", {del(2, 6), del(2, 5), del(2, 4)}},
      {"rows spread over the grid, from the bottom", {del(2, 5), del(2, 3), del(2, 1)}},
      {"rows spread over the grid, from the top", {del(2, 1), del(2, 3), del(2, 2)}},
      {"every row of the grid", {del(2, 3), del(2, 1), del(2, 4), del(2, 2), del(2, 1), del(2, 1), del(2, 1)}},
      {"rows of both grids in turns", {del(2, 2), del(3, 2), del(2, 2), del(3, 6), del(3, 1)}},
      {"rows that are not there", {del(2, 9), del(2, 2), del(2, 0), del(2, 9), del(3, 7)}},
      {"a single row of the header", {del(1, 1), del(2, 1), del(1, 1)}},
      {"a row added between deletions",
       {del(2, 2), {[](StoreDeletions& t) { t.store->AddGridRow(2); }}, del(2, 1), del(2, 6)}},
      {"a value entered again between deletions",
       {del(2, 4),
        {[](StoreDeletions& t) { t.store->SetFieldValue("qty", "n", "lines", "70", "", 2, 0, 0, 2, 0, false); }},
        del(2, 2), del(2, 1)}},
      {"frame rows inserted between deletions",
       {del(2, 3), insert(2, 2), del(2, 5), insert(2, 1), del(2, 1)}},
      {"a row number changed from outside",
       {del(2, 2), {[](StoreDeletions& t) { t.store->FieldList[3]->RowNo = 40; }}, del(2, 1), del(2, 1)}},
      {"the index of another store between deletions",
       {del(2, 2),
        {[](StoreDeletions& t) {
          {
            TStoreData other(t.sd.get(), "sale");
            other.SetFieldValue("item", "c", "lines", "o1", "", 1, 0, 0, 2, 0, false);
            other.AfterSort();
          }
          t.store->AfterSort();
        }},
        del(2, 1), del(2, 3)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    store->ClearFieldList();
    Fill(6);
    store->AfterSort();
    for (size_t k = 0; k < c.steps.size(); ++k) {
      SCOPED_TRACE("step " + std::to_string(k + 1));
      const auto sorted = Sorted();
      c.steps[k].run(*this);
      // The values stay where the sort put them, marked or renumbered.
      if (c.steps[k].sorts) {
        EXPECT_TRUE(Order() == sorted);
      }
      ExpectRowIndexRebuilt();
      ExpectRowCounts();
    }
  }
}

// The counts kept with the store follow values added one by one, values
// entered again and an index of the same definition written by another
// store, as counting through the lists does.
TEST_F(StoreDeletions, RowCountsFollowAppendsAndAStaleIndex) {
  for (int r = 1; r <= 5; ++r) {
    SCOPED_TRACE(r);
    store->SetFieldValue("item", "c", "lines", "i", "", r, 0, 0, 2, 0, false);
    ExpectRowCounts();
    store->SetFieldValue("note", "c", "notes", "n", "", r * 2, 0, 0, 3, 0, false);
    ExpectRowCounts();
    store->SetFieldValue("item", "c", "lines", "again", "", r, 0, 0, 2, 0, false);
    ExpectRowCounts();
  }
  {
    // Its positions run past this store's list and onto other fields.
    TStoreData other(sd.get(), "sale");
    for (int r = 1; r <= 12; ++r) {
      other.SetFieldValue("note", "c", "notes", "x", "", r, 0, 0, 3, 0, false);
      other.SetFieldValue("item", "c", "lines", "x", "", r, 0, 0, 2, 0, false);
    }
    other.AfterSort();
    ExpectRowCounts();
    // At positions that the other store's index already lists for them.
    store->SetFieldValue("note", "c", "notes", "new", "", 11, 0, 0, 3, 0, false);
    ExpectRowCounts();
    store->SetFieldValue("item", "c", "lines", "new", "", 6, 0, 0, 2, 0, false);
    ExpectRowCounts();
    store->SetFieldValue("qty", "n", "lines", "1", "", 7, 0, 0, 2, 0, false);
    ExpectRowCounts();
  }
  store->AfterSort();
  ExpectRowIndexRebuilt();
  ExpectRowCounts();
}

// The parent record id of a frame and row is the first record-id line that
// names them, through lines added, removed and cleared.
TEST_F(StoreIndex, ParentIdsFollowTheRecordIdLines) {
  TStringList& ids = store->RecordIdList;
  const auto plain = [&](int frame, int row) -> int64_t {
    for (int i = 0; i < ids.Count(); ++i)
      if (StrToInt(Trim(ids[i].substr(0, 3))) == frame && StrToInt(Trim(ids[i].substr(3, 5))) == row)
        return StrToInt64(Trim(ids[i].substr(8, 15)));
    return 0;
  };
  const auto check = [&](const std::string& when) {
    SCOPED_TRACE(when);
    for (int frame = 1; frame <= 3; ++frame)
      for (int row = 0; row <= 6; ++row)
        EXPECT_EQ(store->GetParentDocId(frame, row), plain(frame, row)) << frame << "," << row;
  };
  for (int row = 1; row <= 5; ++row) ids.Add(store->RecordIdLine(2, row, 100 + row, "LINES"));
  check("added");
  ids.Add(store->RecordIdLine(2, 3, 999, "LINES"));
  ids.Add(store->RecordIdLine(1, 1, 7, "HDR"));
  check("a second line of a row and a new frame");
  ids.Delete(2);
  check("a line removed");
  ids.Clear();
  ids.Add(store->RecordIdLine(3, 2, 55, "SUB"));
  check("cleared and added");
}

}  // namespace
