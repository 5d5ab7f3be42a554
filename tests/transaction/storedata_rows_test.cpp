// Grid rows, sub-form rows, record-id lines and the row map of the value
// store.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/sql/Sql.h"
#include "tests/transaction/structdef_support.h"
#include "transaction/uStoreData.h"

namespace {

using sdtest::Field;

std::string Saved(const std::string& name, const std::string& type) { return Field(name, "<a12>True</a12>", type); }

// A header on "hdr", a grid on "lines" (frame 2) and a grid on "subl"
// (frame 3) that the store's owner declares the grid's sub-form.
std::string RowsDoc() {
  // In each dc element a3 is the frame number, a5 its table and a6 tells whether it is a grid. The
  // fields that follow a dc belong to that frame, so the order of the pieces in the text matters.
  const std::string dc1 = "<dc1 cat=\"dc\"><a3>1</a3><a5>hdr</a5><a6>False</a6></dc1>";
  const std::string dc2 = "<dc2 cat=\"dc\"><a3>2</a3><a5>lines</a5><a6>True</a6></dc2>";
  const std::string dc3 = "<dc3 cat=\"dc\"><a3>3</a3><a5>subl</a5><a6>True</a6></dc3>";
  return "<root><header><a1>sale</a1></header>" + dc1 + Saved("docno", "c") + dc2 + Saved("item", "c") +
         Saved("qty", "n") + dc3 + Saved("batch", "c") + Saved("bqty", "n") + "</root>";
}

// The using lines make two members and the constructor of the base available to the tests; nothing
// of its behaviour is changed.
struct TestStore : TStoreData {
  using TStoreData::ModTable;
  using TStoreData::SubmitParentRecordId;
  using TStoreData::TStoreData;
};

// Map object that records what it is asked to reverse and what the store's
// hooks show at that moment.
class TRecordingMap : public TMDMapLink {
 public:
  // The value and the row count are fetched at the moment of the call, so each entry shows whether
  // the store had already been changed. Deleting grid row 2 of a, b, c in a new document gives
  // "sale:2:2=b new rows 3": the value is still there and so are all three rows.
  void DeleteRow(const std::string& TransType, int FrameNo, int RowNo) override {
    TFieldData d;
    GetFieldData(FrameNo == 2 ? "item" : "batch", RowNo, &d);
    calls.push_back(TransType + ":" + std::to_string(FrameNo) + ":" + std::to_string(RowNo) + "=" + d.Value +
                    (NewTrans ? " new" : "") + " rows " + std::to_string(GetRowCount(FrameNo)));
  }
  std::vector<std::string> calls;
};

// Every test starts with an empty store over the same three frames, with frame 3 declared the
// sub-form of frame 2 through the two parallel lists.
class StoreRows : public sdtest::LightRun {
 protected:
  StoreRows() : sd(Load(RowsDoc())) {
    store = std::make_unique<TestStore>(sd.get(), "sale");
    store->SetPrimaryTableName("hdr");
    store->SubFrames.Add("3");
    store->SubFramesParent.Add("2");
  }

  // Both fields of the row get the same record id, and 0 stands for a row not stored yet. The
  // quantity is set to the original row number, so after a renumbering it still tells where a
  // value came from.
  void GridRow(TStoreData& s, int row, const std::string& item, int64_t recid) {
    s.SetFieldValue("item", "c", "lines", item, "", row, 0, 0, 2, recid, false);
    s.SetFieldValue("qty", "n", "lines", std::to_string(row), "", row, 0, 0, 2, recid, false);
  }
  // SetFieldValue is given no parent row here, so the parent is written into the row's values
  // afterwards. A row number must be unique within frame 3, whatever its parent.
  void SubRow(int row, int parent, const std::string& batch, int64_t recid) {
    store->SetFieldValue("batch", "c", "subl", batch, "", row, 0, 0, 3, recid, false);
    store->SetFieldValue("bqty", "n", "subl", std::to_string(row), "", row, 0, 0, 3, recid, false);
    for (const auto& v : store->FieldList)
      if (v->FrameNo == 3 && v->RowNo == row) v->ParentRowNo = parent;
  }
  // Grid rows a, b, c and the sub-form rows 1-2 under row 1, 3-4 under row
  // 2 and 5 under row 3, all stored.
  void FiveRowSubForm() {
    GridRow(*store, 1, "a", 101);
    GridRow(*store, 2, "b", 102);
    GridRow(*store, 3, "c", 103);
    // Row r takes the entry at r - 1: row 3, for example, goes under grid row 2 with the value s3
    // and the record id 303.
    const int parents[] = {1, 1, 2, 2, 3};
    for (int r = 1; r <= 5; ++r) SubRow(r, parents[r - 1], "s" + std::to_string(r), 300 + r);
  }

  // The values of one field in list order: row@parent=value, a deleted one
  // as x(old row@old parent)=value.
  std::string Values(const TStoreData& s, const std::string& name) const {
    std::string out;
    for (const auto& v : s.FieldList) {
      if (!SameText(v->FieldName, name)) continue;
      if (!out.empty()) out += " ";
      if (v->RowNo == -1)
        out += "x(" + std::to_string(v->OldRow) + "@" + std::to_string(v->OldParentRow) + ")";
      else
        out += std::to_string(v->RowNo) + "@" + std::to_string(v->ParentRowNo);
      out += "=" + v->Value;
    }
    return out;
  }
  // Every field's index holds exactly the positions of its values.
  void ExpectIndexCurrent(const TStoreData& s) const {
    // The index is kept in the definition's fields, not in the store, and holds positions in
    // FieldList. After two grid rows the list is item, qty, item, qty, so the item field must hold
    // "0,2" and qty "1,3". Run this after whatever moves or sorts values.
    for (const auto& f : sd->flds) {
      std::string want;
      for (int i = 0; i < s.FieldList.Count(); ++i)
        if (s.FieldList[i]->fld == f.get()) want += (want.empty() ? "" : ",") + std::to_string(i);
      EXPECT_EQ(f->DataRows->CommaText(), want) << f->FieldName;
    }
  }
  std::string Lines(const TStringList& l) const {
    std::string out;
    for (int i = 0; i < l.Count(); ++i) out += (i ? " | " : "") + l[i];
    return out;
  }

  // The store works on this definition through a plain pointer. Members are destroyed in reverse
  // order, so the definition has to be declared first to outlive the store.
  std::unique_ptr<TStructDef> sd;
  std::unique_ptr<TestStore> store;
};

// A deleted row's values stay in the list with row -1 and their old number, and the rows below
// move up by one: c goes from 3 to 2. The insert notes come from filling the rows, and the
// deletion is added to the same line.
TEST_F(StoreRows, DeletingAGridRow) {
  GridRow(*store, 1, "a", 101);
  GridRow(*store, 2, "b", 102);
  GridRow(*store, 3, "c", 103);
  store->DeleteRow(2, 2);
  // Sorted before the marking: a deleted row keeps its place until the next sort.
  EXPECT_EQ(Values(*store, "item"), "1@0=a x(2@0)=b 2@0=c");
  EXPECT_EQ(Values(*store, "qty"), "1@0=1 x(2@0)=2 2@0=3");
  EXPECT_EQ(store->RowCount(2), 2);
  EXPECT_EQ(store->GetRowCount(2), 2);
  EXPECT_EQ(Lines(store->ins_del_rows), "DC2=i1,i2,i3,d2,");
  EXPECT_EQ(Lines(store->subgrid_del_recid_list), "DC2=102,");
  ExpectIndexCurrent(*store);

  // A row never stored notes record id 0, once.
  GridRow(*store, 3, "new", 0);
  GridRow(*store, 4, "new2", 0);
  // The second call does not repeat the first. Once row 3 is gone, new2 moves from 4 to 3 and is
  // deleted in turn. Both rows have id 0, which is noted a single time. The sort at the start of
  // each deletion has brought the values deleted earlier to the front, while new2, marked last,
  // still stands at the end.
  store->DeleteRow(2, 3);
  store->DeleteRow(2, 3);
  EXPECT_EQ(Lines(store->subgrid_del_recid_list), "DC2=102,0,");
  EXPECT_EQ(Values(*store, "item"), "x(2@0)=b x(3@0)=new 1@0=a 2@0=c x(3@0)=new2");
  ExpectIndexCurrent(*store);
}

// Grid row 2 takes its sub-form rows 3 and 4 with it. The remaining row s5 changes twice: from row
// 5 to 3, because two rows above it are gone, and from parent 3 to 2, because its grid row moved
// up.
TEST_F(StoreRows, DeletingAGridRowDeletesItsSubFormRows) {
  FiveRowSubForm();
  TRecordingMap map;
  store->MDMap = &map;
  store->NewTrans = true;
  store->DeleteRow(2, 2);
  EXPECT_EQ(Values(*store, "item"), "1@0=a x(2@0)=b 2@0=c");
  EXPECT_EQ(Values(*store, "batch"), "1@1=s1 2@1=s2 x(3@2)=s3 x(4@2)=s4 3@2=s5");
  EXPECT_EQ(Values(*store, "bqty"), "1@1=1 2@1=2 x(3@2)=3 x(4@2)=4 3@2=5");
  // The grid row is reversed before anything moves; each stored sub-form
  // row once, while its own values are still there.
  const std::vector<std::string> calls = {"sale:2:2=b new rows 3", "sale:3:3=s3 new rows 5", "sale:3:4=s4 new rows 5"};
  EXPECT_EQ(map.calls, calls);
  // The sub-form deletions are noted under their numbers from before the deletion, 3 and 4, and
  // not as 3 twice.
  EXPECT_EQ(Lines(store->ins_del_rows), "DC2=i1,i2,i3,d2, | DC3=i1,i2,i3,i4,i5,d3,d4,");
  // Only the grid row's id is listed; the ids 303 and 304 of the sub-form rows deleted with it are
  // not.
  EXPECT_EQ(Lines(store->subgrid_del_recid_list), "DC2=102,");
  EXPECT_EQ(store->RowCount(3), 3);
  // The one row now counted under grid row 2 is s5, which was under row 3 before.
  EXPECT_EQ(store->GetSubFormRowCount(3, 2), 1);
  ExpectIndexCurrent(*store);
}

// A map that fails on a sub-form row stops the deletion before any value
// has changed.
TEST_F(StoreRows, AFailingMapLeavesTheRowsAsTheyWere) {
  class TFailingMap : public TRecordingMap {
   public:
    // The call is recorded before the exception is raised, so the failing row appears among the
    // calls too.
    void DeleteRow(const std::string& TransType, int FrameNo, int RowNo) override {
      TRecordingMap::DeleteRow(TransType, FrameNo, RowNo);
      if (FrameNo == 3 && RowNo == 4) throw ESqlError("master row locked");
    }
  } map;
  FiveRowSubForm();
  store->MDMap = &map;
  const std::string before = Values(*store, "batch") + " | " + Values(*store, "item");
  // Filling the rows has left insert notes; with those gone, any note found at the end would come
  // from the failed deletion.
  store->ins_del_rows.Clear();
  EXPECT_THROW(store->DeleteRow(2, 2), ESqlError);
  EXPECT_EQ(Values(*store, "batch") + " | " + Values(*store, "item"), before);
  // The calls are the grid row, sub-form row 3 and sub-form row 4, the last of which fails. The
  // map has therefore already been told of two rows when the store gives up, though the store's
  // own values are unchanged.
  EXPECT_EQ(map.calls.size(), 3u);
  EXPECT_EQ(store->ins_del_rows.Count(), 0);
  EXPECT_EQ(store->subgrid_del_recid_list.Count(), 0);
}

// A record id of 0 marks a row the maps know nothing about. The grid row and s1 are deleted
// silently, and only s2 with id 301 is reported; the unstored grid row is still noted with id 0
// among the deleted ones.
TEST_F(StoreRows, UnstoredRowsAreNotReportedToTheMaps) {
  GridRow(*store, 1, "a", 0);
  SubRow(1, 1, "s1", 0);
  SubRow(2, 1, "s2", 301);
  TRecordingMap map;
  store->MDMap = &map;
  store->DeleteRow(2, 1);
  EXPECT_EQ(map.calls, std::vector<std::string>{"sale:3:2=s2 rows 2"});
  EXPECT_EQ(Lines(store->subgrid_del_recid_list), "DC2=0,");
  EXPECT_EQ(Values(*store, "batch"), "x(1@1)=s1 x(2@1)=s2");
}

// A sub-form row deleted on its own keeps its row -1 and its parent row.
// Deleting that parent later must neither renumber it again nor take its
// -1 for the last deleted row, which would shift every live sub-form row.
TEST_F(StoreRows, AnEarlierDeletedSubFormRowTakesNoPartInTheRenumbering) {
  FiveRowSubForm();
  // The arguments are the frame, the parent row and the row. Deleted this way, s3 keeps 3 as its
  // old row but gets 0 as its old parent row, and s4 and s5 move up by one.
  store->DeleteSubFormRow(3, 2, 3);
  EXPECT_EQ(Values(*store, "batch"), "1@1=s1 2@1=s2 x(3@0)=s3 3@2=s4 4@3=s5");
  store->DeleteRow(2, 2);
  // Only s4 was still live under grid row 2, so s5 moves by one row, from 4 to 3, and its parent
  // goes from 3 to 2. The entry for s3 is the same as before.
  EXPECT_EQ(Values(*store, "batch"), "x(3@0)=s3 1@1=s1 2@1=s2 x(3@2)=s4 3@2=s5");
  ExpectIndexCurrent(*store);
}

TEST_F(StoreRows, RowChangeNotes) {
  // The store is empty here: a deletion is noted even when no such row exists. The notes of a
  // frame share one line in the order of the calls, not in row order.
  store->DeleteRow(2, 5);
  EXPECT_EQ(Lines(store->ins_del_rows), "DC2=d5,");
  store->DeleteRow(2, 3);
  EXPECT_EQ(Lines(store->ins_del_rows), "DC2=d5,d3,");
  store->DeleteRow(3, 1);
  EXPECT_EQ(Lines(store->ins_del_rows), "DC2=d5,d3, | DC3=d1,");

  // Emptying a grid before refilling it: one line, however many calls.
  store->ins_del_rows.Clear();
  FiveRowSubForm();
  store->ins_del_rows.Clear();
  TRecordingMap map;
  store->MDMap = &map;
  // The count is taken once before the loop, as it shrinks with every deletion.
  const int rows = store->GetRowCount(2);
  // Row 1 is deleted each time because the rows below move up into its place. The flag on the
  // first call starts the line with d*, and the deletions after it add no numbers of their own.
  for (int i = 0; i < rows; ++i) store->DeleteRow(2, 1, i == 0);
  // Even on the empty grid a further call with the flag set does not add a second line.
  store->DeleteRow(2, 1, true);
  EXPECT_EQ(Lines(store->ins_del_rows), "DC2=d*, | DC3=d*,");
  EXPECT_EQ(store->RowCount(2), 0);
  EXPECT_EQ(store->RowCount(3), 0);
  // The short note does not replace the list of ids: each of the three stored rows is still named,
  // since the flag concerns ins_del_rows only.
  EXPECT_EQ(Lines(store->subgrid_del_recid_list), "DC2=101,102,103,");
}

// Inserting at row 1 moves the only row to 2, so it is the deletion of row 2 that notes id 7. Row
// 1 then holds no values, and deleting it adds no id.
TEST_F(StoreRows, OutsideAServiceRunOnlyTheDeletedIdsAreNoted) {
  mgr.gf->IsService = false;
  GridRow(*store, 1, "a", 7);
  store->InsertRow(2, 1);
  store->DeleteRow(2, 2);
  store->DeleteRow(2, 1, true);
  EXPECT_EQ(store->ins_del_rows.Count(), 0);
  EXPECT_EQ(Lines(store->subgrid_del_recid_list), "DC2=7,");
}

// Many rows in one call leave the store as the same deletions one after
// another do: values, their order, old rows, notes, deleted ids and the
// index, then and after the next deletion's sort.
TEST_F(StoreRows, DeletingManyRowsLeavesWhatDeletingThemOneByOneLeaves) {
  // Row numbers in the lists are meant as a sequence: each one counts in the rows as the deletions
  // before it have left them.
  struct TCase {
    const char* what;
    int frame, rows;
    std::vector<int> deleted;
    bool init;
    // Rows of another frame after the grid's, and rows deleted by a second
    // call after the first.
    bool other = false;
    std::vector<int> then = {};
  };
  // In the first case one row is removed in advance, which leaves 8. Deleting 2, 3, 4 and 5 in
  // turn then takes the rows that stood at 2, 4, 6 and 8, as each deletion moves the later rows
  // up. The other cases repeat a row, count down, go beyond the grid or use row 0.
  const std::vector<TCase> cases = {
      {"every other row", 2, 9, {2, 3, 4, 5}, false},
      {"row 1 until none is left", 2, 6, {1, 1, 1, 1, 1, 1}, true},
      {"the last rows, last first", 2, 7, {7, 6, 5}, false},
      {"the same row twice, rows beyond the grid", 2, 6, {3, 3, 9, 1, 2}, false},
      {"rows of the sub-form, which has none of its own", 3, 5, {4, 1, 2}, false},
      {"the grid of a sub-form, row by row", 2, 4, {1, 2}, false},
      {"rows of a grid with a frame after it, then more", 2, 12, {2, 3, 4, 5, 6}, false, true, {1, 3, 3, 2}},
      {"a last row far beyond the grid", 2, 8, {2, 4, 100000}, false, true},
      {"a last row 0, then rows from the top", 2, 8, {3, 2, 0}, true, true, {1, 1, 5}},
      {"every row, the last one last", 2, 7, {7, 6, 5, 4, 3, 2, 1}, true, true, {1, 2}},
      {"the rows of a frame whose grid comes before it", 3, 6, {5, 1, 2}, false, true, {2, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each store has its own definition: the fields' index lives there.
    std::unique_ptr<TStructDef> defs[2] = {Load(RowsDoc()), Load(RowsDoc())};
    // Store 0 deletes row by row and serves as the measure; store 1 is given the same rows in one
    // call.
    std::unique_ptr<TestStore> stores[2];
    std::string seen[2];
    for (int k = 0; k < 2; ++k) {
      stores[k] = std::make_unique<TestStore>(defs[k].get(), "sale");
      TestStore& s = *stores[k];
      // This condition picks out the one case that has a sub-form, by its two deleted rows. A new
      // case on frame 2 with exactly two rows would switch the sub-form on as well.
      if (c.frame == 2 && c.deleted.size() == 2) {
        s.SubFrames.Add("3");
        s.SubFramesParent.Add("2");
      }
      for (int r = 1; r <= c.rows; ++r) {
        // Rows 2 and 3 share a record id, row 4 has none yet.
        const int64_t id = r == 4 ? 0 : 100 + (r == 3 ? 2 : r);
        s.SetFieldValue(c.frame == 2 ? "item" : "batch", "c", "l", "v" + std::to_string(r), "", r, 0, 0, c.frame, id,
                        false);
        s.SetFieldValue(c.frame == 2 ? "qty" : "bqty", "n", "l", std::to_string(r), "", r, 0, 0, c.frame, id, false);
      }
      const int otherFrame = c.frame == 2 ? 3 : 2;
      // Three rows of the other frame show that renumbering stays within its own frame. Their ids
      // start at 201, apart from those of the frame under test.
      if (c.other)
        for (int r = 1; r <= 3; ++r)
          s.SetFieldValue(otherFrame == 2 ? "item" : "batch", "c", "o", "o" + std::to_string(r), "", r, 0, 0,
                          otherFrame, 200 + r, false);
      // The header value is added last although its frame is the first, so the list is out of
      // order until the first deletion sorts it.
      s.SetFieldValue("docno", "c", "hdr", "D1", "", 1, 0, 0, 1, 9, false);
      // A row deleted before, whose values stay among the deleted ones.
      s.DeleteRow(c.frame, 2);
      // In single calls only the first carries the flag, which is how it has to be compared with
      // one DeleteRows call that has it set. Without it both sides use the shorter form of the
      // call.
      const auto remove = [&](const std::vector<int>& rows, bool init) {
        if (k == 0) {
          for (size_t i = 0; i < rows.size(); ++i)
            if (init)
              s.DeleteRow(c.frame, rows[i], i == 0);
            else
              s.DeleteRow(c.frame, rows[i]);
        } else if (init) {
          s.DeleteRows(c.frame, rows, true);
        } else {
          s.DeleteRows(c.frame, rows);
        }
      };
      const std::string a = c.frame == 2 ? "item" : "batch", b = c.frame == 2 ? "qty" : "bqty";
      // Everything compared is put into one text, so a single comparison at the end covers it. The
      // index is checked here against each store's own list, as it has to be right in itself and
      // not merely alike in both.
      const auto state = [&] {
        std::string out = Values(s, a) + " / " + Values(s, b) + " / " + Lines(s.ins_del_rows) + " / " +
                          Lines(s.subgrid_del_recid_list);
        for (const int f : {1, 2, 3})
          out += " / " + std::to_string(s.RowCount(f)) + " " + std::to_string(s.GetRowCount(f));
        for (const auto& f : defs[k]->flds) {
          std::string want;
          for (int i = 0; i < s.FieldList.Count(); ++i)
            if (s.FieldList[i]->fld == f.get()) want += (want.empty() ? "" : ",") + std::to_string(i);
          EXPECT_EQ(f->DataRows->CommaText(), want) << f->FieldName;
        }
        return out;
      };
      remove(c.deleted, c.init);
      seen[k] = state();
      if (!c.then.empty()) {
        remove(c.then, false);
        seen[k] += " // " + state();
      }
      // This deletion sorts the list before it marks anything, so a difference in how the earlier
      // deletions were left would show in the order now.
      s.DeleteRow(c.frame, 1);
      seen[k] += " // " + Values(s, a) + " / " + Values(s, b) + " / " + s.GetFieldValue(a, 1);
      if (c.other) seen[k] += " / " + Values(s, otherFrame == 2 ? "item" : "batch");
    }
    EXPECT_EQ(seen[1], seen[0]);
  }
}

// Inserting only makes room: the rows from the given number on move down by one and no values are
// created. That is why the store ends with rows 1 and 4 and nothing between them.
TEST_F(StoreRows, InsertingRows) {
  GridRow(*store, 1, "a", 0);
  GridRow(*store, 2, "b", 0);
  SubRow(1, 2, "s1", 0);
  store->ins_del_rows.Clear();
  // The grid ends at row 2, so an insertion at 3 has no row to move.
  store->InsertRow(2, 3);
  EXPECT_EQ(store->ins_del_rows.Count(), 0) << "nothing moved, nothing noted";
  // Row b moves from 2 to 3 and then to 4. Both insertions are at row 2 and the note appears once.
  store->InsertRow(2, 2);
  store->InsertRow(2, 2);
  EXPECT_EQ(Values(*store, "item"), "1@0=a 4@0=b");
  EXPECT_EQ(Values(*store, "batch"), "1@2=s1") << "sub-form rows are left to the caller";
  EXPECT_EQ(Lines(store->ins_del_rows), "DC2=i2,");

  // InsertFrameRow sorts first and carries the sub-form's parent rows along.
  store->ins_del_rows.Clear();
  store->SetFieldValue("docno", "c", "hdr", "d", "", 1, 0, 0, 1, 0, false);
  // Here b moves from 4 to 5, and the parent of s1, which was 2, becomes 3. Unlike InsertRow, this
  // call leaves no note.
  store->InsertFrameRow(2, 2);
  EXPECT_EQ(Values(*store, "item"), "1@0=a 5@0=b");
  EXPECT_EQ(Values(*store, "batch"), "1@3=s1");
  // The header value was added after all the others; standing first in the list shows that the
  // sort took place.
  EXPECT_EQ(store->FieldList[0]->FieldName, "docno");
  EXPECT_EQ(store->ins_del_rows.Count(), 0);
  ExpectIndexCurrent(*store);
}

// Each call adds a row after the last one, with a value for both fields of the frame: empty for
// the text and 0 for the number. Two calls therefore give four values.
TEST_F(StoreRows, AddGridRowFillsEveryFieldOfTheFrame) {
  store->AddGridRow(2);
  store->AddGridRow(2);
  EXPECT_EQ(Values(*store, "item"), "1@0= 2@0=");
  EXPECT_EQ(Values(*store, "qty"), "1@0=0 2@0=0");
  EXPECT_EQ(store->FieldList.Count(), 4);
  EXPECT_EQ(Lines(store->ins_del_rows), "DC2=i1,i2,");
  EXPECT_EQ(store->RowCount(2), 2);
}

TEST_F(StoreRows, CountingRows) {
  FiveRowSubForm();
  // Both rows under grid row 1 are marked as deleted, with old row and old parent 0, and the
  // others are not renumbered. This is what makes the two counts differ: 3 rows are live, but the
  // highest number is still 5.
  store->DeleteSubFormBreakup(3, 1);
  EXPECT_EQ(Values(*store, "batch"), "x(0@0)=s1 x(0@0)=s2 3@2=s3 4@2=s4 5@3=s5");
  EXPECT_EQ(store->RowCount(3), 3) << "live rows";
  EXPECT_EQ(store->GetRowCount(3), 5) << "the highest row";
  EXPECT_EQ(store->RowCount(1), 0);
  // A frame that does not exist counts as empty here, whereas RowCount raises an error for a frame
  // number outside 1 to 3.
  EXPECT_EQ(store->GetRowCount(9), 0);
  EXPECT_EQ(store->GetSubFormRowCount(3, 2), 2);
  // This is the row's number within the whole frame, not within its parent: the rows under grid
  // row 2 are 3 and 4.
  EXPECT_EQ(store->GetSubFormLastRow(3, 2), 4);
  EXPECT_EQ(store->GetSubFormLastRow(3, 9), 0);
  EXPECT_THROW(store->RowCount(0), EListError);
  EXPECT_THROW(store->RowCount(4), EListError);
}

// Two stores over one definition share the fields' index, so the store that changed last decides
// what it holds. The other one must rebuild the index before its counts can be relied on.
TEST_F(StoreRows, TheIndexBelongsToTheStoreThatLastRebuiltIt) {
  GridRow(*store, 1, "a", 0);
  GridRow(*store, 2, "b", 0);
  GridRow(*store, 3, "c", 0);
  {
    // A second store over the same definition, larger than the first.
    TStoreData other(sd.get(), "sale");
    for (int r = 1; r <= 30; ++r) GridRow(other, r, "o", 0);
    EXPECT_EQ(other.RowCount(2), 30);
    // For item the index now holds 0, 2, 4 and so on up to 58, the positions in the larger store.
    // This store has only the positions 0 to 5, of which 0, 2 and 4 are items, and so it still
    // arrives at 3.
    EXPECT_EQ(store->RowCount(2), 3) << "positions past the list or of other fields are passed over";
    PFieldRec seen = store->GetFieldRec(sd->GetField("item"), 2);
    EXPECT_EQ(seen, store->FieldList[2]);
    // Clearing the second store also empties the shared index, although the first store still has
    // all its values.
    other.ClearFieldList();
    EXPECT_EQ(store->RowCount(2), 0) << "the index now is the other store's";
  }
  // Calling AfterSort rebuilds the index from this store's list, which brings its count back.
  store->AfterSort();
  EXPECT_EQ(store->RowCount(2), 3);
  ExpectIndexCurrent(*store);
  store->DeleteRow(2, 1);
  EXPECT_EQ(store->RowCount(2), 2);
  EXPECT_EQ(store->GetFieldRec(sd->GetField("item"), 1)->Value, "b");
  ExpectIndexCurrent(*store);
}

TEST_F(StoreRows, SubFormValues) {
  FiveRowSubForm();
  // One value is added for each row under grid row 2, here rows 3 and 4, with 77 as the value and
  // 5 as the id. The new values have no table name.
  store->AddSubFormIdElement("srcid", "n", "77", 5, 3, 2, true);
  EXPECT_EQ(Values(*store, "srcid"), "3@2=77 4@2=77");
  PFieldRec id = store->GetFieldRec("srcid", 3);
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(id->TableName, "");
  EXPECT_EQ(id->IdValue, 5);
  EXPECT_TRUE(id->SourceKey);

  // A source key is compared by its id alone, so the text x with id 5 counts as unchanged. Other
  // fields are compared by their trimmed text, so " 77 " is unchanged although the id is 0. Row 3
  // lies under parent 2; asked for parent 1, nothing is found and the answer is unchanged.
  struct Case {
    std::string value;
    int parent;
    int64_t idvalue;
    bool sourceKey, changed;
  };
  const Case cases[] = {
      {"x", 2, 5, true, false},  {"x", 2, 6, true, true},   {" 77 ", 2, 0, false, false},
      {"78", 2, 5, false, true}, {"78", 1, 6, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value + " parent " + std::to_string(c.parent));
    EXPECT_EQ(store->CheckIdFieldChanged("srcid", c.value, 3, c.parent, c.idvalue, c.sourceKey), c.changed);
  }

  store->SetParentRowNo("batch", 5, 7);
  EXPECT_EQ(store->GetFieldRec("batch", 5)->ParentRowNo, 7);
  // There is no row 9, and the call passes without an error.
  store->SetParentRowNo("batch", 9, 7);
}

// Under grid row 2 there are three values: 1.25, an empty one and abc. The sum is 1.25, as the
// empty one counts as 0 and the text is left out and logged.
TEST_F(StoreRows, BreakupSumSkipsTextsThatAreNoNumbers) {
  FiveRowSubForm();
  store->GetFieldRec("bqty", 3)->Value = "1.25";
  store->GetFieldRec("bqty", 4)->Value = "";
  // The different table name makes this a second value for row 4 beside the existing one instead
  // of replacing it.
  store->SetFieldValue("bqty", "c", "other", "abc", "", 4, 0, 0, 3, 0, false);
  store->SetParentRowNo("bqty", 4, 2);
  // Table names are held in upper case, so the value added for "other" is found under OTHER.
  for (const auto& v : store->FieldList)
    if (v->TableName == "OTHER") v->ParentRowNo = 2;
  EXPECT_DOUBLE_EQ(store->GetBreakupCumilation(3, 2, "BQTY"), 1.25);
  EXPECT_EQ(store->GetFieldRec("bqty", 4)->Value, "0") << "an empty value is set to 0 in the store";
  const std::string log = ErrorLog();
  EXPECT_NE(log.find("\\uStoreData\\GetBreakupCumilation - "), std::string::npos) << log;
  // Exactly one line is logged, for abc; the empty value is no error.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_DOUBLE_EQ(store->GetBreakupCumilation(3, 1, "bqty"), 3.0);
  EXPECT_DOUBLE_EQ(store->GetBreakupCumilation(3, 9, "bqty"), 0.0);
}

// A line has fixed columns, 3 characters for the frame, 5 for the row and 15 for the id, followed
// by the table name. The lookups go both ways, from frame and row to the id and from frame and id
// to the row, and give 0 when no line fits.
TEST_F(StoreRows, RecordIdLines) {
  EXPECT_EQ(store->RecordIdLine(2, 3, 12345, "LINES"), "2  3    12345          LINES");
  struct Case {
    int frame, row;
    int64_t id;
    std::string table;
  };
  // Frame 999 and row 99999 fill their columns completely, so no blank separates them from the
  // next number. Reading has to go by position and not by blanks.
  const Case cases[] = {
      {1, 1, 500, "hdr"},      {2, 1, 601, "lines"},           {2, 2, 602, "Lines"},
      {3, 99999, 700, "subl"}, {999, 7, 123456789012345, "t"},
  };
  for (const auto& c : cases) store->RecordIdList.Add(store->RecordIdLine(c.frame, c.row, c.id, c.table));
  for (const auto& c : cases) {
    SCOPED_TRACE(store->RecordIdLine(c.frame, c.row, c.id, c.table));
    EXPECT_EQ(store->GetParentDocId(c.frame, c.row), c.id);
    EXPECT_EQ(store->GetParentRowNo(c.frame, c.id), c.row);
  }
  EXPECT_EQ(store->GetParentDocId(2, 3), 0);
  EXPECT_EQ(store->GetParentRowNo(2, 999), 0);

  // Padding never cuts: a longer number shifts the later columns.
  EXPECT_EQ(store->RecordIdLine(2, 100000, 7, "t"), "2  1000007              t");
  // This is the largest 64-bit number. Its 19 digits run 4 past the id column, and the table name
  // follows directly.
  const int64_t big = 9223372036854775807;
  EXPECT_EQ(store->RecordIdLine(5, 1, big, "bigt"), "5  1    9223372036854775807bigt");
  store->RecordIdList.Add(store->RecordIdLine(5, 1, big, "bigt"));
  EXPECT_EQ(store->GetParentDocId(5, 1), big) << "a long id is read back whole";
  EXPECT_EQ(store->GetParentRowNo(5, big), 1);
  // The table is found whatever the case of its name, and a line with its id is added for frame 6.
  store->SetParentDocId("BIGT", 6);
  EXPECT_EQ(store->GetParentDocId(6, 1), big);

  // Blanks around the name are ignored in the search but kept in the new line. Two lines belong to
  // this table, 601 and 602, and the id is taken from the first.
  store->SetParentDocId(" LINES ", 4);
  EXPECT_EQ(store->RecordIdList[store->RecordIdList.Count() - 1], store->RecordIdLine(4, 1, 601, " LINES "));
  const int n = store->RecordIdList.Count();
  store->SetParentDocId("nosuch", 4);
  EXPECT_EQ(store->RecordIdList.Count(), n);

  // The frame number of this line cannot be read. Nothing fits frame 9 and row 9, so the search
  // gets as far as the last line and fails there.
  store->RecordIdList.Add("x  1    5              t");
  EXPECT_THROW(store->GetParentDocId(9, 9), EConvertError);
}

// A sub-form row finds its parent's record id through RecordIdList, using the parent's frame and
// row. While the grid row has no line there the id is 0, and the row is refused after the trace
// has been written.
TEST_F(StoreRows, ParentRecordIdOfASubFormRow) {
  FiveRowSubForm();
  trace.clear();
  const int sub = store->GetFieldIndex("batch", 3);
  try {
    store->SubmitParentRecordId(sub);
    ADD_FAILURE() << "no failure";
  } catch (const ESqlError& e) {
    EXPECT_EQ(e.Message(), "ParentRecordId improper");
  }
  EXPECT_EQ(trace, std::vector<std::string>{"Parent RecordId for Frame No 3, Row 3 Parent Row 2 is 0"});

  trace.clear();
  store->SubmitParentRecordId(store->GetFieldIndex("item", 1));
  EXPECT_TRUE(trace.empty()) << "a frame that is no sub-form is left alone";

  // This line is all that was missing: frame 2 and row 2 now lead to 602.
  store->RecordIdList.Add(store->RecordIdLine(2, 2, 602, "lines"));
  // The parent id is written through this table, so it has to exist before the call. The two calls
  // above ended before they needed it.
  store->ModTable = std::make_unique<TXDS>("ModTable", nullptr, mgr.Connection, mgr.gf);
  store->SubmitParentRecordId(sub);
  EXPECT_EQ(trace.back(), "Parent RecordId for Frame No 3, Row 3 Parent Row 2 is 602");
}

// ---- row map

TEST_F(StoreRows, AnEmptyRowMap) {
  // Each conversion takes a frame and a row, so they can be called through one kind of member
  // pointer. A result of -1 means that no entry was found, which keeps it apart from the 0 in
  // static entries.
  for (auto conv : {&TStoreData::Sg2Pg, &TStoreData::Pg2Sg, &TStoreData::Pg2Sd, &TStoreData::Sg2Sd, &TStoreData::Sd2Sg,
                    &TStoreData::Sd2Pg})
    EXPECT_EQ((store.get()->*conv)(2, 1), -1);
  EXPECT_EQ(store->PrPg2Sd(2, 1, 1), -1);
  EXPECT_EQ(store->GetSubRowCount(2, 0), 0);
  // Deleting from an empty map does nothing and raises no error.
  store->DeleteRowRec(2, 1);
  store->DelRowRecWithSdRow(2, 1);
  store->DeleteRowList(2);
  EXPECT_EQ(store->RowList.Count(), 0);
}

// Each entry is written as frame:SgRow/PgRow/SdRow/PPgRow, in list order, so the texts below show
// both the numbers and the positions.
std::string Map(const TStoreData& s) {
  std::string out;
  for (const auto& r : s.RowList)
    out += (out.empty() ? "" : " ") + std::to_string(r->FrmNo) + ":" + std::to_string(r->SgRow) + "/" +
           std::to_string(r->PgRow) + "/" + std::to_string(r->SdRow) + "/" + std::to_string(r->PPgRow);
  return out;
}

TEST_F(StoreRows, RowMapInsertAndDelete) {
  trace.clear();
  store->AddRowRec(2, 1, 1, 1, 0);
  const std::vector<std::string> head = {"  Adding RowRec. FrameNo= 2", "    SgRow= 1", "    PgRow= 1", "    SdRow= 1",
                                         "    PPgRow= 0"};
  EXPECT_EQ(trace, head);
  store->AddRowRec(2, 2, 2, 2, 0);
  store->AddRowRec(3, 1, 1, 1, 2);
  // The frame's entries from row 1 on move up by one in all three row numbers before the new one
  // is added. Frame 3 keeps its numbers.
  store->InsertRowRec(2, 1, 1, 1, 0);
  // The new entry goes to list position SgRow, whatever the frames around it.
  EXPECT_EQ(Map(*store), "2:2/2/2/0 2:1/1/1/0 2:3/3/3/0 3:1/1/1/2");
  EXPECT_EQ(store->CurrentRowRec(), store->RowList[1]);

  // A static entry has a place in SgRow only. The entries from 2 on move up there, while their
  // other two numbers stay: 2/2/2 becomes 3/2/2 and 3/3/3 becomes 4/3/3.
  store->InsertStaticRowRec(2, 2);
  EXPECT_EQ(Map(*store), "2:3/2/2/0 2:1/1/1/0 2:2/0/0/0 2:4/3/3/0 3:1/1/1/2");
  // The entry with SgRow 1 goes and the later ones move down in all three numbers, so 3/2/2
  // becomes 2/1/1.
  store->DeleteRowRec(2, 1);
  EXPECT_EQ(Map(*store), "2:2/1/1/0 2:1/0/0/0 2:3/2/2/0 3:1/1/1/2") << "a static entry keeps its zeros";
  // Here the entry is looked for by SdRow, so it is 2/1/1 that goes and not the static entry,
  // which has 1 only as its SgRow. The one after it moves from 3/2/2 to 2/1/1.
  store->DelRowRecWithSdRow(2, 1);
  EXPECT_EQ(Map(*store), "2:1/0/0/0 2:2/1/1/0 3:1/1/1/2");
  store->DelRowRecWithSdRow(2, 9);
  EXPECT_EQ(Map(*store), "2:1/0/0/0 2:2/1/1/0 3:1/1/1/2");

  // SgRow is also the list position of the new entry, and position 9 lies beyond the three entries
  // left.
  EXPECT_THROW(store->InsertRowRec(2, 9, 0, 0, 0), EListError);
  EXPECT_EQ(Map(*store), "2:1/0/0/0 2:2/1/1/0 3:1/1/1/2") << "no entry at or above row 9 to move";
  store->DeleteRowList(2);
  EXPECT_EQ(Map(*store), "3:1/1/1/2");
  // Clearing the map also resets the current entry, so it does not point to one that is gone.
  store->ClearRowList();
  EXPECT_EQ(store->RowList.Count(), 0);
  EXPECT_EQ(store->CurrentRowRec(), nullptr);
}

TEST_F(StoreRows, RowMapConversions) {
  store->SetRowRec(2, 4, 3, 7, 0);  // unknown: added
  store->AddRowRec(2, 5, 4, 8, 0);
  store->AddRowRec(3, 1, 1, 2, 3);
  store->AddRowRec(3, 2, 2, 3, 3);
  store->AddStaticRowRec(3, 3);
  // An entry for this frame and SgRow already exists, so it is filled in place and the count stays
  // at 5.
  store->SetRowRec(3, 3, 1, 5, 4);
  EXPECT_EQ(store->RowList.Count(), 5);
  struct Case {
    const char* name;
    int got, expected;
  };
  // Within frame 3, PgRow 1 occurs twice, under parent 3 with SdRow 2 and under parent 4 with
  // SdRow 5. PrPg2Sd therefore takes the parent row as its second argument, and the same number
  // asked for under the wrong parent gives -1.
  const Case cases[] = {
      {"Sg2Pg", store->Sg2Pg(2, 4), 3},
      {"Pg2Sg", store->Pg2Sg(2, 4), 5},
      {"Pg2Sd", store->Pg2Sd(2, 3), 7},
      {"Sg2Sd", store->Sg2Sd(2, 5), 8},
      {"Sd2Sg", store->Sd2Sg(2, 7), 4},
      {"Sd2Pg", store->Sd2Pg(2, 8), 4},
      {"Sd2Pg other frame", store->Sd2Pg(3, 8), -1},
      {"PrPg2Sd", store->PrPg2Sd(3, 3, 2), 3},
      {"PrPg2Sd parent 4", store->PrPg2Sd(3, 4, 1), 5},
      {"PrPg2Sd none", store->PrPg2Sd(3, 4, 2), -1},
      {"GetSubRowCount", store->GetSubRowCount(3, 3), 2},
      {"GetSubRowCount none", store->GetSubRowCount(2, 3), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
}

}  // namespace
