// The change history on a real database: the memo layout (modification
// numbers, newest block first), the detail layout rows, and cancellation.

#include <gtest/gtest.h>

#include "tests/transaction/store_harness.h"

namespace {

using namespace storeharness;

// Saves tracked changes and reads both history layouts back. The structure id leads to the table:
// sdoc to sdochistory, which keeps one growing memo per record, and sdetl to sdetlhistory, which
// gets a row per change. Tracked prepares a store for record 5, SubmitValue supplies new and old
// values, and MemoSave or PrepareHistoryDetails writes the differences.
class StoreHistory : public StoreHarness {
 protected:
  void Prepare() override {
    StoreHarness::Prepare();
    const std::string memo = db->Pg() ? "text" : "longtext";
    Exec("create table sdochistory (recordid numeric(15), modno numeric(3), transdeleted varchar(1), changedvalue " +
         memo + ", blobno numeric(3))");
    Exec("create table sdetlhistory (modifieddate " + std::string(db->Pg() ? "timestamp" : "datetime") +
         ", recordid numeric(15), username varchar(30), tablerecid numeric(15), fieldname varchar(30), modno "
         "numeric(3), frameno numeric(3), parentrow numeric(5), idvalue numeric(15), oldidvalue numeric(15), rowno "
         "numeric(5), newvalue varchar(100), oldvalue varchar(100), delflag varchar(1), newtrans varchar(1), "
         "canceltrans varchar(1), cancelremarks varchar(100), transdeleted varchar(1))");
  }
  std::unique_ptr<TestStore> Tracked(TStructDef& sd, bool isNew) {
    // Set on the definition, so it holds for every store made from it.
    sd.TrackAllFields = true;
    auto s = NewStore(sd);
    s->SetTrackChanges(true);
    s->NewTrans = isNew;
    // No document is saved in these tests; the id is set by hand and the history is written under
    // it.
    s->LastSavedRecordId = 5;
    return s;
  }
  void MemoSave(TStoreData& s) {
    InTransaction([&] {
      // The order matters: MakeList fills the emptied list with the changes, and
      // SaveHistoryToTable then writes that list.
      s.tracklist->Clear();
      s.MakeList(false);
      s.SaveHistoryToTable(false);
    });
  }
  std::string Memo(const std::string& table) {
    std::string m;
    mgr->ReadMemo("ChangedValue", table, "recordid=5", m);
    return m;
  }
};

TEST_P(StoreHistory, TheMemoKeepsTheNewestBlockFirstAndCountsModifications) {
  auto sd = Def(DocXml());
  auto s = Tracked(*sd, true);
  Header(*s, "D-1", "5");
  MemoSave(*s);
  EXPECT_EQ(Rows("select recordid, modno, transdeleted from sdochistory"), "5,1,f");
  const std::string created = Memo("sdochistory");
  EXPECT_TRUE(StartsStr("<d>\r\n", created)) << created;
  EXPECT_TRUE(EndsStr(",ravi\r\n<nt>", created)) << created;

  // 5 to 5.00 is no change; 5 to 6 is, and so is a deleted grid row; the
  // password is never written in clear.
  auto m = Tracked(*sd, false);
  m->SubmitValue("docno", 1, "D-1", "D-1", 0, 0, 0);
  m->SubmitValue("amount", 1, "5.00", "5", 0, 0, 0);
  m->SubmitValue("pin", 1, "9999", "4711", 0, 0, 0);
  m->SubmitValue("item", 2, "nut", "nut", 0, 0, 0);
  // Row -1 marks the value as deleted. From here on it is found under -1 and no longer under 2, so
  // OldRow has to keep the row it came from.
  m->FieldList[m->GetFieldIndex("item", 2)]->RowNo = -1;
  m->FieldList[m->GetFieldIndex("item", -1)]->OldRow = 2;
  MemoSave(*m);
  // Still a single row: the second save raised modno and put its block into the same memo.
  EXPECT_EQ(Rows("select modno from sdochistory"), "2");
  const std::string after = Memo("sdochistory");
  const std::string sdPin = sd->GetField("pin")->Caption;
  const std::string sdItem = sd->GetField("item")->Caption;
  // Each entry gives the caption, the row and a deleted flag, then the old and new value. The
  // header field pin shows row 0 although it was submitted for row 1, and the deleted item shows
  // its old row 2.
  const auto block = after.find("<f>\r\n" + sdPin + ",0,f\r\n<o>\r\n****\r\n<n>\r\n****\r\n<f>\r\n" + sdItem +
                                ",2,t\r\n<o>\r\nnut\r\n<n>\r\nnut\r\n<d>");
  EXPECT_NE(block, std::string::npos) << after;
  EXPECT_EQ(after.find("amount"), std::string::npos);
  EXPECT_TRUE(EndsStr(created, after)) << "the creation block comes last";

  // Nothing for an undone amendment.
  auto u = Tracked(*sd, false);
  // The change from 5 to 6 would be listed without this flag.
  u->UndoAmendment = true;
  u->SubmitValue("amount", 1, "6", "5", 0, 0, 0);
  u->tracklist->Clear();
  u->MakeList(false);
  EXPECT_EQ(u->tracklist->Count(), 0);
}

TEST_P(StoreHistory, TheDetailLayoutWritesARowPerChangeAndTheCancelRow) {
  auto xml = DocXml();
  // 13 is the length of the replaced id element, tags included.
  xml.replace(xml.find("<a1>sdoc</a1>"), 13, "<a1>sdetl</a1>");
  auto sd = Def(xml);
  auto n = Tracked(*sd, true);
  InTransaction([&] { n->PrepareHistoryDetails(false); });
  EXPECT_EQ(Rows("select recordid, username, tablerecid, newtrans, canceltrans from sdetlhistory"), "5,ravi,5,t,f");

  auto m = Tracked(*sd, false);
  m->SubmitValue("amount", 1, "6", "5", 0, 0, 0);
  m->SubmitValue("docno", 1, "D-1", "D-1", 0, 0, 0);
  // A deleted value that was 0 and has no OldRow leaves no history row, nor does the unchanged
  // docno.
  m->SubmitValue("qty", 3, "", "0", 0, 0, 0);
  m->FieldList[m->GetFieldIndex("qty", 3)]->RowNo = -1;
  // The submitted x is not recorded: a deleted value is written with its old text bolt and an
  // empty new value.
  m->SubmitValue("item", 2, "x", "bolt", 0, 0, 0);
  m->FieldList[m->GetFieldIndex("item", 2)]->RowNo = -1;
  m->FieldList[m->GetFieldIndex("item", -1)]->OldRow = 2;
  InTransaction([&] { m->PrepareHistoryDetails(false); });
  // Rows without a field name, such as the one for the creation above, are left out.
  EXPECT_EQ(Rows("select fieldname, modno, rowno, oldvalue, newvalue, delflag, transdeleted from sdetlhistory "
                 "where fieldname is not null order by fieldname"),
            "amount,1,0,5,6,f,f|item,1,2,bolt,,t,f");

  InTransaction([&] { m->SaveCancelHistory(true, "wrong customer"); });
  EXPECT_EQ(Rows("select canceltrans, cancelremarks from sdetlhistory where canceltrans = 't'"), "t,wrong customer");
}

TEST_P(StoreHistory, ACancelInTheMemoLayoutIsABlockWithTheRemarks) {
  auto sd = Def(DocXml());
  auto s = Tracked(*sd, false);
  // There is no history for the record yet, so the cancel itself makes the row, with modification
  // 1 and transdeleted set.
  InTransaction([&] { s->SaveCancelHistory(true, "no stock"); });
  EXPECT_EQ(Rows("select modno, transdeleted from sdochistory"), "1,t");
  EXPECT_TRUE(EndsStr("\r\n<cr>\r\nno stock", Memo("sdochistory"))) << Memo("sdochistory");
}

INSTANTIATE_TEST_SUITE_P(Servers, StoreHistory, ::testing::Values("postgre", "mysql"));

}  // namespace
