// The engine on a real database: a record saved, loaded, modified and
// deleted with its maps and history; failed saves that leave nothing after
// the caller's rollback; validation failures; record locks; cancelling and
// the delete control.

#include <gtest/gtest.h>

#include "platform/sql/Sql.h"
#include "tests/engine/dbcall_fixture.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStructDef.h"

namespace {

using namespace dbcalltest;

// Lines() and Balance() read back what the engine wrote, as text with "," between columns and "|"
// between rows. Tests follow one order: fill a fresh engine, validate, then save, delete or cancel
// inside a transaction that the test itself opens and ends.
class DbCallSave : public DbCallTest {
 protected:
  // The record's rows in the tables the tests compare.
  std::string Lines() { return Rows("select dclinerow, item, qty, rate, amount from dcline order by dclinerow"); }
  // The account starts at 100.00 and carries the total of each live document, so a saved total of
  // 35 shows as 135.00.
  std::string Balance() { return Rows("select balance from dcacct where acccode = 'A1'"); }
  // Adds the lines to the structure of this engine, before the call that runs them. A label line
  // such as {aftersave} names the event that the lines after it belong to.
  void Script(TDbCall& c, const std::vector<std::string>& lines) {
    for (const auto& l : lines) c.Struct->ExprSetList->Add(l);
  }
};

// Count and Balance must read outside the open transaction: they still see no rows and the old
// balance until the commit.
TEST_P(DbCallSave, ANewRecordIsVisibleOnlyAfterTheCallersCommitThenLoadsBackWhole) {
  auto c = NewCall();
  Header(*c, "D-1");
  Line(*c, "bolt", "2", "10");
  Line(*c, "nut", "3", "5");
  ASSERT_EQ(c->ValidateData(), "");
  mgr->StartTransaction(Project());
  EXPECT_EQ(c->SaveData(), "");
  // The id outlives the save, although the store is emptied by it.
  const int64_t id = c->LastSavedId;
  ASSERT_GT(id, 0);
  EXPECT_TRUE(mgr->InTransaction()) << "the engine leaves the transaction to its caller";
  EXPECT_EQ(Count("dchdr"), 0);
  EXPECT_EQ(Count("dcgenhdr"), 0);
  EXPECT_EQ(Balance(), "100.00");
  mgr->Commit(Project());

  EXPECT_EQ(Rows("select docno, acccode, pin from dchdr"), "D-1,A1,4711");
  // Row amounts are 2*10 = 20 and 3*5 = 15. Their sum of 35 goes to the footer, the account (100 +
  // 35) and the generated record.
  EXPECT_EQ(Lines(), "1,bolt,2.000,10.00,20.00|2,nut,3.000,5.00,15.00");
  EXPECT_EQ(Rows("select doctotal from dcfoot"), "35.00");
  EXPECT_EQ(Balance(), "135.00");
  EXPECT_EQ(Rows("select gdocno, gtotal, mapname from dcgenhdr where sourceid = " + Id(id)), "D-1,35.00,gm1");
  EXPECT_EQ(Rows("select modno from dcdochistory where recordid = " + Id(id)), "1");
  EXPECT_EQ(c->StoreData->FieldList.Count(), 0) << "ClearFields empties the store";
  EXPECT_EQ(c->Parser->GetVarValue("recordid"), Id(id));

  // A second engine loads the record, so that what it holds can only come from the database.
  auto l = NewCall();
  l->LoadData(id);
  TStoreData& sd = *l->StoreData;
  EXPECT_EQ(sd.GetFieldValue("docno", 1), "D-1");
  EXPECT_EQ(sd.GetFieldValue("docdate", 1), "05/03/2024");
  EXPECT_EQ(sd.GetFieldValue("pin", 1), "4711");
  EXPECT_EQ(sd.GetFieldValue("item", 1), "bolt");
  EXPECT_EQ(sd.GetFieldValue("item", 2), "nut");
  // Compared as numbers, so the count of decimals in the loaded text does not matter.
  EXPECT_EQ(StrToFloat(sd.GetFieldValue("amount", 2)), 15);
  EXPECT_EQ(StrToFloat(sd.GetFieldValue("doctotal", 1)), 35);
  EXPECT_EQ(sd.LastSavedRecordId, id);
  // Each frame row keeps the id of its own table row; for frame 1 that is the record id itself.
  EXPECT_EQ(sd.GetParentDocId(1, 1), id);
  EXPECT_EQ(IntToStr(sd.GetParentDocId(2, 1)), Rows("select dclineid from dcline where dclinerow = 1"));
  EXPECT_EQ(IntToStr(sd.GetParentDocId(2, 2)), Rows("select dclineid from dcline where dclinerow = 2"));
  EXPECT_EQ(IntToStr(sd.GetParentDocId(3, 1)), Rows("select dcfootid from dcfoot"));
  // One entry per frame: "*" for the non-grid frames 1 and 3, and the loaded row count for the
  // grid. The new count stays 0 because no line has been submitted yet.
  EXPECT_EQ(l->maxrows.CommaText(), "*,2,*");
  EXPECT_EQ(l->NewMaxRows.CommaText(), "*,0,*");
  EXPECT_FALSE(l->RecordLocked);
  // The password must not reach the trace in clear text.
  EXPECT_FALSE(Traced("pin[1]=4711"));
}

// One record goes through two modifications and a deletion, each on a fresh engine. The account
// moves only by the change in the total: 135 + 15 = 150, then 150 + 4 = 154, then 154 - 54 = 100.
TEST_P(DbCallSave, AModificationStoresExactlyWhatWasSubmittedAndRepostsByDifference) {
  auto c = NewCall();
  const int64_t id = SaveNew(*c, "D-1");
  // Read before the change, since the row can be looked up afterwards only by its id.
  const std::string nutId = Rows("select dclineid from dcline where dclinerow = 2");

  // Row 1 changed, row 2 left out: it is removed and the total goes 35 -> 50.
  auto m = NewCall();
  // The load has to come before the submits: it makes the save a modification of this record.
  // acccode is not submitted again, yet the total still goes to A1.
  m->LoadData(id);
  m->SubmitValue("docno", "D-1A", "", 0, 0, 0);
  Line(*m, "bolt", "5", "10");
  ASSERT_EQ(m->ValidateData(), "");
  InTransaction([&] { m->SaveData(); });
  EXPECT_EQ(m->LastSavedId, id);
  EXPECT_EQ(Rows("select docno from dchdr"), "D-1A");
  EXPECT_EQ(Lines(), "1,bolt,5.000,10.00,50.00");
  EXPECT_EQ(Count("dcline where dclineid = " + nutId), 0);
  EXPECT_EQ(Rows("select doctotal from dcfoot"), "50.00");
  EXPECT_EQ(Balance(), "150.00");
  EXPECT_EQ(Rows("select gdocno, gtotal from dcgenhdr"), "D-1A,50.00");

  // A row added: a new line row, the total 54.
  auto a = NewCall();
  a->LoadData(id);
  Line(*a, "bolt", "5", "10");
  Line(*a, "washr", "4", "1");
  EXPECT_EQ(a->LastRowNo, 2);
  ASSERT_EQ(a->ValidateData(), "");
  InTransaction([&] { a->SaveData(); });
  EXPECT_EQ(Lines(), "1,bolt,5.000,10.00,50.00|2,washr,4.000,1.00,4.00");
  EXPECT_EQ(Balance(), "154.00");
  EXPECT_EQ(Rows("select gtotal from dcgenhdr"), "54.00");
  // One history entry from the first save and one from each of the two modifications make 3.
  EXPECT_EQ(Rows("select modno from dcdochistory where recordid = " + Id(id) + ""), "3");
  EXPECT_EQ(Count("dcgenhdr"), 1) << "the same generated record is updated";

  // Deleted: every frame table, the generated record, the lock row and the
  // master total.
  gf->Zyv_LockOnRead = true;
  auto d = NewCall();
  d->LoadData(id);
  // With lock on read set, loading alone writes a lock row, which the deletion has to remove as
  // well.
  EXPECT_EQ(Count("qntranscontrol where recordid = " + Id(id)), 1);
  InTransaction([&] { d->DeleteData(id); });
  EXPECT_EQ(Count("dchdr"), 0);
  EXPECT_EQ(Count("dcline"), 0);
  EXPECT_EQ(Count("dcfoot"), 0);
  EXPECT_EQ(Count("dcgenhdr"), 0);
  EXPECT_EQ(Count("qntranscontrol"), 0);
  EXPECT_EQ(Balance(), "100.00");
  EXPECT_TRUE(Traced("Completed Deletion"));
}

// Covers a refusal after the writes and one during them. In both, the engine throws and leaves the
// transaction open, so undoing the work is up to the caller's rollback.
TEST_P(DbCallSave, AFailedSaveLeavesNothingAfterTheCallersRollback) {
  auto first = NewCall();
  SaveNew(*first, "D-0");
  // The snapshot already holds one saved record, so the comparison would also notice damage to
  // existing rows.
  const std::string before = Dump();

  // Refused late: after the store, the maps and the history wrote.
  auto late = NewCall();
  Script(*late, {"{aftersave}", "aftersavestatus := {Credit limit exceeded}", "{other}"});
  Header(*late, "D-1");
  Line(*late, "bolt", "2", "10");
  ASSERT_EQ(late->ValidateData(), "");
  mgr->StartTransaction(Project());
  // A try block instead of EXPECT_THROW, because the message text is checked too.
  try {
    late->SaveData();
    ADD_FAILURE() << "the status refuses the save";
  } catch (const ESqlError& e) {
    EXPECT_EQ(e.Message(), "Credit limit exceeded");
  }
  EXPECT_TRUE(mgr->InTransaction());
  mgr->RollBack(Project());
  EXPECT_EQ(Dump(), before);

  // Refused early: a grid value longer than its column.
  auto early = NewCall();
  Header(*early, "D-2");
  // Validation does not check the column length, so this value passes it and is refused only when
  // the row is written.
  Line(*early, "toolong", "2", "10");
  ASSERT_EQ(early->ValidateData(), "");
  mgr->StartTransaction(Project());
  EXPECT_THROW(early->SaveData(), ESqlError);
  EXPECT_TRUE(mgr->InTransaction());
  mgr->RollBack(Project());
  EXPECT_EQ(Dump(), before);
}

TEST_P(DbCallSave, ATimeZoneThatIsNoNumberStopsTheSaveBeforeAnyWrite) {
  auto c = NewCall();
  Header(*c, "D-1");
  Line(*c, "bolt", "1", "1");
  ASSERT_EQ(c->ValidateData(), "");
  // Registered after the validation, so that the save is the step that meets the bad value.
  c->Parser->RegisterVar("zyv_timezone", 'c', "five");
  mgr->StartTransaction(Project());
  EXPECT_THROW(c->SaveData(), EConvertError);
  // A commit, not a rollback: anything written before the exception would now become visible, so
  // the zero count proves that nothing was.
  mgr->Commit(Project());
  EXPECT_EQ(Count("dchdr"), 0);
  EXPECT_TRUE(Traced("time zone difference  = five"));
}

TEST_P(DbCallSave, TheStatusOfTheAfterSaveScriptDecidesTheResult) {
  struct Case {
    const char* status;
    const char* display;
    const char* result;  // nullptr: refused with the status text
  } cases[] = {
      {"", "", ""},
      {"T", "", ""},
      {"t", "", ""},
      {"_Saved with warnings", "", "Saved with warnings"},
      {"_Saved with warnings", "docno", "D-5"},
      {"", "docno", "D-5"},
      {"Stop", "", nullptr},
  };
  // An empty status, "T" or "t" lets the save pass with an empty result. A leading "_" also passes
  // and returns the rest as a message. A display field replaces either result with its value, here
  // D-5. Other text, such as "Stop", refuses.
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.status) + "/" + k.display);
    // A new engine per case keeps the script lines of one case out of the next.
    auto c = NewCall();
    Script(*c, {"{aftersave}", std::string("aftersavestatus := {") + k.status + "}",
                std::string("displayfieldname := {") + k.display + "}"});
    Header(*c, "D-5");
    Line(*c, "bolt", "1", "1");
    ASSERT_EQ(c->ValidateData(), "");
    mgr->StartTransaction(Project());
    if (k.result) {
      EXPECT_EQ(c->SaveData(), k.result);
      if (std::string(k.display) == "docno") {
        EXPECT_EQ(c->AutoGenString, "D-5");
      }
    } else {
      EXPECT_THROW(c->SaveData(), ESqlError);
    }
    // Rolled back after success and refusal alike, so every case starts from the same tables.
    mgr->RollBack(Project());
  }
}

TEST_P(DbCallSave, AValidationFailureReturnsItsMessageDescribesTheRecordAndWritesNothing) {
  auto c = NewCall();
  // Names match without regard to case, and transid is accepted although it is not a field of the
  // record.
  c->ErrorDisplay = "DocNo,transid,pin";
  // The quote in the number shows the two forms: doubled in TransDetails, where values are quoted,
  // and unchanged in TLines.
  Header(*c, "D'9");
  Line(*c, "bolt", "0", "10");
  const std::string err = c->ValidateData();
  EXPECT_EQ(err, "qty* Row 1  must be above zero");
  EXPECT_EQ(c->ErrorStr, err);
  EXPECT_EQ(c->TransDetails, ">>docno='D''9', transid='dcdoc', pin='****'");
  // The values as submitted, the password masked; the row the failure
  // stopped at was not computed further.
  EXPECT_EQ(c->TLines.Text(),
            "dcdoc,ravi,3,0\r\ndocno,1,0,0\r\nD'9\r\ndocdate,1,0,0\r\n05/03/2024\r\nacccode,1,0,0\r\nA1\r\n"
            "pin,1,0,0\r\n****\r\nitem,1,0,0\r\nbolt\r\nqty,1,0,0\r\n0\r\nrate,1,0,0\r\n10\r\n");
  // A failed validation also empties the store and the name list, so nothing submitted before it
  // is left to be saved.
  EXPECT_EQ(c->StoreData->FieldList.Count(), 0);
  EXPECT_EQ(c->fnames.Count(), 0);
  EXPECT_TRUE(Traced("Validate error msg2 : " + err));
  EXPECT_EQ(Count("dchdr"), 0);

  // Without a display list: the visible header fields in structure order.
  auto n = NewCall();
  Header(*n, "D-9");
  Line(*n, "bolt", "0", "10");
  n->ValidateData();
  // This form has no quoting, and two spaces follow each value, the last one included.
  EXPECT_EQ(n->TransDetails, "docno = D-9  docdate = 05/03/2024  acccode = A1  pin = ****  ");
}

// A lock held by someone else is only reported on load, through a flag and the holder's name, but
// it stops a deletion with an exception.
TEST_P(DbCallSave, ARecordHeldByAnotherSessionIsReportedAndCannotBeDeleted) {
  auto c = NewCall();
  const int64_t id = SaveNew(*c, "D-1");
  gf->Zyv_LockOnRead = true;
  HeldBy("mohan", id);
  // Taken after the lock is set, so the comparison at the end covers only what the deletion
  // attempt did.
  const std::string before = Dump();

  auto l = NewCall();
  l->LoadData(id);
  EXPECT_TRUE(l->RecordLocked);
  EXPECT_EQ(gf->RecordLockedBy, "mohan");
  EXPECT_EQ(l->StoreData->GetFieldValue("docno", 1), "D-1") << "the load goes on";

  mgr->StartTransaction(Project());
  try {
    l->DeleteData(id);
    ADD_FAILURE() << "the lock refuses the deletion";
  } catch (const ESqlError& e) {
    EXPECT_EQ(e.Message(), "This transaction cannot be deleted,it is already opened by user - mohan");
  }
  mgr->RollBack(Project());
  EXPECT_EQ(Dump(), before);
}

// The delete control: a calculated field that is "T" for account A1 and a
// reason text otherwise.
class DbCallControl : public DbCallSave {
 protected:
  void Prepare() override {
    // The base step comes first, since the insert below needs the account table.
    DbCallSave::Prepare();
    // PostgreSQL has no longtext type, so the long text column depends on the server.
    const std::string memo = db->Pg() ? "text" : "longtext";
    Exec("create table dcdelhistory (recordid numeric(15), modno numeric(3), transdeleted varchar(1), changedvalue " +
         memo + ", blobno numeric(3))");
    // The second account makes the control give its reason text: acccode B2 is not A1, so delok
    // becomes "Posted to ledger".
    Exec("insert into dcacct values (2, 'B2', 0)");
    std::string xml = DocXml("", "dcdel",
                             sdtest::Field("delok", "<a9>True</a9><a6>to be calculated</a6>"
                                                    "<a13>iif(acccode={A1},{T},{Posted to ledger})</a13>"));
    // Without flags StringReplace changes only the first match, so the tag naming delok as the
    // control lands once, after the document's title.
    xml = StringReplace(xml, "</a2>", "</a2><a5>delok</a5>", {});
    prov->SetStructure("tstructs", "dcdel", "Engine del", LoadXMLData(xml), false);
  }
  // Saves a one-line document for the account and returns its id. The account alone decides
  // whether the record may later be cancelled or deleted.
  int64_t SaveFor(const std::string& acc) {
    auto c = NewCall("dcdel");
    Header(*c, "D-" + acc, acc);
    Line(*c, "bolt", "1", "1");
    EXPECT_EQ(c->ValidateData(), "");
    InTransaction([&] { c->SaveData(); });
    return c->LastSavedId;
  }
};

TEST_P(DbCallControl, TheDeleteControlAllowsOrRefusesWithItsText) {
  const int64_t ok = SaveFor("A1");
  const int64_t posted = SaveFor("B2");

  // The same record is cancelled and then deleted: the control allows both, and an earlier
  // cancellation does not block the deletion.
  auto k = NewCall("dcdel");
  InTransaction([&] { k->CancelTransaction(ok, "allowed"); });
  EXPECT_EQ(Count("dchdr where dchdrid = " + Id(ok) + " and cancel = 'T'"), 1);
  auto d = NewCall("dcdel");
  InTransaction([&] { d->DeleteData(ok); });
  EXPECT_EQ(Count("dchdr where dchdrid = " + Id(ok)), 0);

  auto r = NewCall("dcdel");
  mgr->StartTransaction(Project());
  try {
    r->DeleteData(posted);
    ADD_FAILURE() << "refused";
  } catch (const ESqlError& e) {
    // The control's value itself becomes the error message.
    EXPECT_EQ(e.Message(), "Posted to ledger");
  }
  mgr->RollBack(Project());
  auto x = NewCall("dcdel");
  mgr->StartTransaction(Project());
  // Cancelling obeys the same control as deleting.
  EXPECT_THROW(x->CancelTransaction(posted, "why"), ESqlError);
  mgr->RollBack(Project());
  EXPECT_EQ(Count("dchdr where dchdrid = " + Id(posted) + " and cancel = 'T'"), 0);
}

TEST_P(DbCallSave, ACancelMarksOnceAndASecondCancelDoesNothing) {
  auto c = NewCall();
  const int64_t id = SaveNew(*c, "D-1");
  EXPECT_EQ(Balance(), "135.00");

  auto k = NewCall();
  InTransaction([&] { k->CancelTransaction(id, "wrong customer"); });
  EXPECT_EQ(Rows("select cancel, cancelremarks from dchdr"), "T,wrong customer");
  // The cancellation takes the total back, 135 - 35 = 100, and marks the generated record with the
  // same remark.
  EXPECT_EQ(Balance(), "100.00");
  EXPECT_EQ(Rows("select cancel, cancelremarks from dcgenhdr"), "T,wrong customer");

  // Already cancelled: the script that would refuse is not even run.
  auto again = NewCall();
  Script(*again, {"{aftercancel}", "aftercancelstatus := {Refused}"});
  InTransaction([&] { again->CancelTransaction(id, "other"); });
  EXPECT_EQ(Rows("select cancelremarks from dchdr"), "wrong customer");
  // A second reversal would have left 65.00.
  EXPECT_EQ(Balance(), "100.00");
}

TEST_P(DbCallSave, TheStatusOfTheAfterDeleteScriptGoesOnOrRefuses) {
  struct Case {
    const char* status;
    bool deleted;
  } cases[] = {{"", true}, {"T", true}, {"_done quietly", true}, {"Not today", false}};
  // Uses the same status rules as the save: empty, "T" or a leading "_" goes on, and other text
  // refuses with that text as the message.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.status);
    auto c = NewCall();
    const int64_t id = SaveNew(*c, "D-1");
    auto d = NewCall();
    Script(*d, {"{afterdelete}", std::string("afterdeletestatus := {") + k.status + "}"});
    mgr->StartTransaction(Project());
    if (k.deleted) {
      d->DeleteData(id);
      mgr->Commit(Project());
      EXPECT_EQ(Count("dchdr"), 0);
    } else {
      try {
        d->DeleteData(id);
        ADD_FAILURE() << "refused";
      } catch (const ESqlError& e) {
        EXPECT_EQ(e.Message(), k.status);
      }
      mgr->RollBack(Project());
      EXPECT_EQ(Count("dchdr"), 1);
      // Deletes the record through an engine without the script, so the next case starts empty and
      // the balance check below holds for both branches.
      InTransaction([&] { NewCall()->DeleteData(id); });
    }
    EXPECT_EQ(Balance(), "100.00");
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, DbCallSave, ::testing::Values("postgre", "mysql"));
// The derived fixture needs its own instantiation. It runs only the tests declared under its name,
// not those of DbCallSave.
INSTANTIATE_TEST_SUITE_P(Servers, DbCallControl, ::testing::Values("postgre", "mysql"));

}  // namespace
