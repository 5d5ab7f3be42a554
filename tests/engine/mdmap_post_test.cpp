// Posting master-detail maps on a real database: a store saves, deletes or
// drops a row with the map object as its MDMap, the maps post inside the same
// transaction, and the master rows show the result.

#include <gtest/gtest.h>

#include <functional>

#include "tests/engine/mdmap_fixture.h"

namespace {

using namespace mdmaptest;

const std::string kItemMaps = FieldMap("m1", "qty", "qty", "Add") + FieldMap("m2", "cnt", "", "Inc") +
                              FieldMap("m3", "hirate", "rate", "Highest") + FieldMap("m4", "lorate", "rate", "Lowest");

class MDMapPost : public MapHarness {
 protected:
  // qty, cnt, hirate, lorate of an item.
  std::string State(const std::string& item) {
    return Rows("select qty, cnt, hirate, lorate from mditem where item='" + item + "'");
  }
  void Reset() {
    for (const char* t : {"mditem", "mdhdr", "mdline", "mdstock"}) Exec(std::string("delete from ") + t);
  }
  // A saved document of rows {item, qty, rate}.
  void SaveDoc(TStructDef& sd, TMDMap& m, const std::vector<std::vector<std::string>>& rows,
               const std::string& ok = "t") {
    auto s = NewDoc(sd, ok);
    for (size_t i = 0; i < rows.size(); ++i) Row(*s, static_cast<int>(i) + 1, rows[i][0], rows[i][1], rows[i][2]);
    SaveAndPost(*s, m);
  }
};

TEST_P(MDMapPost, ANewDocumentPostsEachMasterRowOnce) {
  Item(1, "A", "100");
  Item(2, "B", "100");
  Exec("insert into mditem (mditemid, item, qty, cnt) values (3, 'O''N', 100, 0)");
  // A second map (another control field) on the same master rows: each
  // row is still written once.
  auto sd = Def(MapDoc(kItemMaps + FieldMap("m5", "okqty", "qty", "Add", "<a11>ok</a11>")));
  auto m = Map(*sd);
  ASSERT_EQ(m->GetDefList().Count(), 2);
  log->ClearLog();
  SaveDoc(*sd, *m, {{"A", "10", "4"}, {"A", "5", "6"}, {"B", "7", "2"}, {"Z", "1", "1"}, {"O'N", "1", "1"}});

  EXPECT_EQ(State("A"), "115.00,2,6.00,4.00");
  EXPECT_EQ(Rows("select okqty from mditem order by mditemid"), "15.00|7.00|1.00");
  EXPECT_EQ(State("B"), "107.00,1,2.00,2.00");
  EXPECT_EQ(State("O''N"), "101.00,1,1.00,1.00");
  // A master row that does not exist is not appended by a map without Append.
  EXPECT_EQ(Rows("select count(*) from mditem"), "3");
  int updates = 0;
  for (const auto& w : Writes()) updates += StartsText("update mditem", w) ? 1 : 0;
  EXPECT_EQ(updates, 3);
}

TEST_P(MDMapPost, AReSavePostsTheDifference) {
  const struct {
    const char* name;
    std::function<void(TStoreData&)> change;
    const char* a;
    const char* b;
  } cases[] = {
      {"nothing changed", [](TStoreData&) {}, "115.00,2", "100.00,0"},
      {"a quantity from 10 to 15", [](TStoreData& s) { s.SubmitValue("qty", 1, "15", "", 0, 0, 0); }, "120.00,2",
       "100.00,0"},
      // A loses the saved 10, B gains the current 15 and counts the row.
      {"a row moved from A to B with 15",
       [](TStoreData& s) {
         s.SubmitValue("item", 1, "B", "", 0, 0, 0);
         s.SubmitValue("qty", 1, "15", "", 0, 0, 0);
       },
       "105.00,1", "115.00,1"},
      // Only the amount: the store answers the count of a row added to a
      // loaded document as already counted.
      {"a new row", [](TStoreData& s) { Row(s, 3, "B", "2", "1"); }, "115.00", "102.00"},
  };
  auto sd = Def(MapDoc(kItemMaps));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    Item(1, "A", "100");
    Item(2, "B", "100");
    auto m = Map(*sd);
    SaveDoc(*sd, *m, {{"A", "10", "4"}, {"A", "5", "6"}});
    auto l = Loaded(*sd, LastDoc());
    c.change(*l);
    SaveAndPost(*l, *m);
    const std::string cols = Pos(",", c.a) > 0 ? "qty, cnt" : "qty";
    EXPECT_EQ(Rows("select " + cols + " from mditem where item='A'"), c.a);
    EXPECT_EQ(Rows("select " + cols + " from mditem where item='B'"), c.b);
  }
}

// Deleting the document takes back every saved value; a highest or lowest
// value it held is recomputed from the detail rows left, none here.
TEST_P(MDMapPost, DeletingTheDocumentTakesItsPostingsBack) {
  Item(1, "A", "100");
  auto sd = Def(MapDoc(kItemMaps));
  auto m = Map(*sd);
  SaveDoc(*sd, *m, {{"A", "10", "4"}, {"A", "5", "6"}});
  ASSERT_EQ(State("A"), "115.00,2,6.00,4.00");
  auto l = Loaded(*sd, LastDoc());
  DeleteAndPost(*l, *m);
  EXPECT_EQ(State("A"), "100.00,0,,");
}

// "Replace" writes the value; taking it back empties the column only with
// "initondel".
TEST_P(MDMapPost, ReplaceAndInitialiseOnDelete) {
  Item(1, "A", "100");
  Exec("insert into mdstock values (1, 'A', 'W1', 0)");
  auto sd = Def(MapDoc(ExprMap("m1", {"transid=mddoc", "sourceframe=2", "tablename=mditem", "initondel=true",
                                      "@item=item", "*okqty=qty"}) +
                       FieldMap("m2", "qty", "rate", "Replace", "<a8>mdstock</a8>")));
  auto m = Map(*sd);
  SaveDoc(*sd, *m, {{"A", "10", "4"}});
  EXPECT_EQ(Rows("select okqty from mditem") + "/" + Rows("select qty from mdstock"), "10.00/4.00");
  auto l = Loaded(*sd, LastDoc());
  DeleteAndPost(*l, *m);
  EXPECT_EQ(Rows("select okqty from mditem") + "/" + Rows("select qty from mdstock"), "0.00/4.00");
}

// Dates compare as dates, not as their text.
TEST_P(MDMapPost, TheHighestDateComparesAsADate) {
  Item(1, "A", "100");
  auto sd = Def(MapDoc(FieldMap("m1", "lastdate", "ldate", "Highest")));
  auto m = Map(*sd);
  auto s = NewDoc(*sd);
  Row(*s, 1, "A", "1");
  s->SubmitValue("ldate", 1, "20/01/2024", "", 0, 0, 0);
  Row(*s, 2, "A", "1");
  s->SubmitValue("ldate", 2, "05/03/2024", "", 0, 0, 0);
  SaveAndPost(*s, *m);
  EXPECT_EQ(Rows("select lastdate from mditem"), "2024-03-05 00:00:00");

  // Dropping the row of the highest date recomputes it from the other row.
  auto l = Loaded(*sd, LastDoc());
  l->MDMap = m.get();
  l->DeleteRow(2, 2);
  SaveAndPost(*l, *m);
  EXPECT_EQ(Rows("select lastdate from mditem"), "2024-01-20 00:00:00");
}

TEST_P(MDMapPost, DroppingARowRecomputesTheHighestAndLowestItHeld) {
  Item(1, "A", "100");
  auto sd = Def(MapDoc(kItemMaps));
  auto m = Map(*sd);
  SaveDoc(*sd, *m, {{"A", "10", "4"}, {"A", "5", "6"}, {"A", "1", "5"}});
  ASSERT_EQ(State("A"), "116.00,3,6.00,4.00");
  const struct {
    int row;
    const char* after;
  } steps[] = {
      // The highest goes, the lowest stays.
      {2, "111.00,2,5.00,4.00"},
      // The lowest goes; the highest, 5, stays.
      {1, "101.00,1,5.00,5.00"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.row);
    auto l = Loaded(*sd, LastDoc());
    l->MDMap = m.get();
    l->DeleteRow(2, step.row);
    SaveAndPost(*l, *m);
    EXPECT_EQ(State("A"), step.after);
  }
}

TEST_P(MDMapPost, TheControlFieldSwitchesPosting) {
  const struct {
    const char* first;
    const char* second;
    const char* afterFirst;
    const char* afterSecond;
  } cases[] = {
      {"t", "t", "15.00", "15.00"},
      // Posted while on: the saved values are taken back.
      {"t", "f", "15.00", "0.00"},
      // The whole current value is added.
      {"f", "T", "0.00", "15.00"},
      {"f", "f", "0.00", "0.00"},
  };
  auto sd = Def(MapDoc(FieldMap("m1", "okqty", "qty", "Add", "<a11>ok</a11>")));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " to " + c.second);
    Reset();
    Item(1, "A", "100");
    auto m = Map(*sd);
    SaveDoc(*sd, *m, {{"A", "10", "1"}, {"A", "5", "1"}}, c.first);
    EXPECT_EQ(Rows("select okqty from mditem"), c.afterFirst);
    auto l = Loaded(*sd, LastDoc());
    l->SubmitValue("ok", 1, c.second, "", 0, 0, 0);
    SaveAndPost(*l, *m);
    EXPECT_EQ(Rows("select okqty from mditem"), c.afterSecond);
  }
}

// An appended master row gets 0 in its numeric columns, its key, the mapped
// values, and a record id of its own.
TEST_P(MDMapPost, AppendInsertsMissingMasterRows) {
  Item(1, "A", "100");
  auto sd = Def(MapDoc(ExprMap("m1", {"transid=mddoc", "sourceframe=2", "tablename=mditem", "append=true",
                                      "@item=item", "+qty=qty,2", "^cnt="})));
  auto m = Map(*sd);
  SaveDoc(*sd, *m, {{"C", "3", "1"}, {"D", "4", "1"}, {"A", "1", "1"}});
  EXPECT_EQ(Rows("select item, qty, cnt, okqty, hirate, mparent1, mstatus from mditem order by item"),
            "A,101.00,1,0.00,,,|C,3.00,1,0.00,0.00,0,|D,4.00,1,0.00,0.00,0,");
  const std::string ids = Rows("select mditemid from mditem where item in ('C','D') order by item");
  EXPECT_EQ(ids.find("0|"), std::string::npos) << ids;
  EXPECT_NE(Rows("select mditemid from mditem where item='C'"), Rows("select mditemid from mditem where item='D'"));
}

TEST_P(MDMapPost, AMapThatPostsOnApprovalWaitsForIt) {
  Item(1, "A", "100");
  auto sd = Def(MapDoc(FieldMap("m1", "qty", "qty", "Add", "<a17>true</a17>")));
  auto m = Map(*sd);
  m->HasWorkFlow = true;
  SaveDoc(*sd, *m, {{"A", "10", "1"}, {"A", "5", "1"}});
  EXPECT_EQ(State("A"), "100.00,0,,");

  // The engine's save of a workflow step: the store collects, then the
  // workflow's action decides.
  auto step = [&](const std::string& action) {
    auto l = Loaded(*sd, LastDoc());
    l->MDMap = m.get();
    m->WorkFlow = "";
    InTransaction([&] {
      l->StoreTrans();
      m->WorkFlow = action;
      m->SubmitOnApprove("MDDOC", false);
      m->DoUpdate();
    });
  };
  step("reject");
  EXPECT_EQ(State("A"), "100.00,0,,");
  // The whole values, though the loaded document changed nothing.
  step("approve");
  EXPECT_EQ(State("A"), "115.00,0,,");
}

TEST_P(MDMapPost, TheMasterRowStaysLockedUntilTheTransactionEnds) {
  Item(1, "A", "100");
  auto sd = Def(MapDoc(FieldMap("m1", "qty", "qty", "Add")));
  auto m = Map(*sd);
  Exec(db->Pg() ? "set lock_timeout = '300ms'" : "set session innodb_lock_wait_timeout = 1");
  auto s = NewDoc(*sd);
  Row(*s, 1, "A", "10");
  s->MDMap = m.get();
  log->ClearLog();
  InTransaction([&] {
    s->StoreTrans();
    m->DoUpdate();
    EXPECT_THROW(Exec("select qty from mditem where item='A' for update"), ESqlError);
    EXPECT_THROW(Exec("update mditem set cnt = 5 where item='A'"), ESqlError);
  });
  EXPECT_EQ(Rows("select qty, cnt from mditem where item='A' for update"), "110.00,0");

  // The row was read with the lock before it was written.
  int locked = -1, written = -1, i = 0;
  for (const auto& e : log->Log()) {
    const std::string sql = LowerCase(Normal(e.Sql));
    if (locked < 0 && StartsText("select", sql) && Pos("mditem", sql) > 0 && Pos("for update", sql) > 0) locked = i;
    if (written < 0 && StartsText("update mditem", sql)) written = i;
    ++i;
  }
  EXPECT_GE(locked, 0);
  EXPECT_LT(locked, written);
}

// A row whose key has an empty part is not posted: the condition would
// select every master row that matches the other parts.
TEST_P(MDMapPost, ARowWithAnEmptyKeyPartIsNotPosted) {
  Exec("insert into mdstock values (1, 'A', 'W1', 0)");
  Exec("insert into mdstock values (2, 'A', 'W2', 0)");
  auto sd = Def(MapDoc(ExprMap(
      "m1", {"transid=mddoc", "sourceframe=2", "tablename=mdstock", "@item=item", "@wh=wh", "+qty=qty"})));
  auto m = Map(*sd);
  auto s = NewDoc(*sd);
  Row(*s, 1, "A", "3");
  s->SubmitValue("wh", 1, "W1", "", 0, 0, 0);
  Row(*s, 2, "A", "5");
  s->SubmitValue("wh", 2, "", "", 0, 0, 0);
  SaveAndPost(*s, *m);
  EXPECT_EQ(Rows("select wh, qty from mdstock order by wh"), "W1,3.00|W2,0.00");
  EXPECT_NE(ErrorLog().find("does not post row 2: its key wh has no value"), std::string::npos) << ErrorLog();
}

// Tree propagation: every ancestor listed in the master row's "mparent"
// columns gets the same change; a shared ancestor the sum. An ancestor's
// row, when first collected, is marked as a group in its "mstatus" entry;
// a later row merged into it replaces the mark as it replaces any value.
TEST_P(MDMapPost, ATreeMapPostsToTheAncestors) {
  Item(10, "G", "100");
  Item(11, "H", "100");
  Item(1, "A", "100", ", mparent1, mparent2", ", 10, 11");
  Item(2, "B", "100", ", mparent1, mparent2", ", 10, 12");
  auto sd = Def(MapDoc(ExprMap("m1", {"transid=mddoc", "sourceframe=2", "tablename=mditem", "treeupdate=true",
                                      "append=true", "@mditemid=itemid", "+qty=qty", "*mstatus=ok"})));
  auto m = Map(*sd);
  auto s = NewDoc(*sd);
  for (int r = 1; r <= 2; ++r) {
    Row(*s, r, "", r == 1 ? "10" : "5");
    s->SubmitValue("itemid", r, std::to_string(r), "", 0, 0, 0);
  }
  SaveAndPost(*s, *m);
  EXPECT_EQ(Rows("select mditemid, qty, mstatus from mditem order by mditemid"),
            "1,110.00,t|2,105.00,t|10,115.00,t|11,110.00,g|12,5.00,g");

  auto l = Loaded(*sd, LastDoc());
  DeleteAndPost(*l, *m);
  EXPECT_EQ(Rows("select mditemid, qty from mditem order by mditemid"),
            "1,100.00|2,100.00|10,100.00|11,100.00|12,0.00");
}

INSTANTIATE_TEST_SUITE_P(Servers, MDMapPost, ::testing::Values("postgre", "mysql"));

}  // namespace
