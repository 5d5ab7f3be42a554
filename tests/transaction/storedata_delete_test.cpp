// Delete and cancel of a stored document on a real database.

#include <gtest/gtest.h>

#include <functional>

#include "tests/transaction/store_harness.h"

namespace {

using namespace storeharness;

// Deletes or cancels a document that was saved and loaded back, then checks the tables, the
// statements sent and the postings taken back. DeleteTrans and CancelTrans work in the caller's
// transaction, so the tests wrap them in InTransaction. Where statements are checked, the log is
// cleared just before the call, so that Writes gives only what the call sent. TNotingMap takes the
// place of the posting map and notes the calls it gets.
class StoreDelete : public StoreHarness {
 protected:
  // A saved document loaded into a new store.
  std::unique_ptr<TestStore> Loaded(TStructDef& sd) {
    auto s = NewStore(sd);
    s->DataValidate = false;
    Header(*s, "D-1", "5");
    Line(*s, 1, "bolt", "3");
    Line(*s, 2, "nut", "4");
    s->SubmitValue("remarks", 1, "first", "", 0, 0, 0);
    Save(*s);
    auto l = NewStore(sd);
    // The query must find exactly one header, so a test that calls this repeatedly has to empty
    // the tables first.
    l->LoadTrans(StrToInt64(Rows("select sdhdrid from sdhdr")));
    return l;
  }
  // Three counts side by side, for header, lines and notes: 121 is one header, two lines and one
  // note.
  std::string Counts() {
    return Rows("select count(*) from sdhdr") + Rows("select count(*) from sdline") + Rows("select count(*) from sdnote");
  }
};

// The definition is the usual one with its last 7 characters, the closing root tag, cut off so
// that a fourth frame can be appended.
TEST_P(StoreDelete, DeleteEmptiesEveryTableOnceLastFrameFirst) {
  // Frame 4 shares frame 2's table: that table is still emptied once.
  auto sd = Def(DocXml().substr(0, DocXml().size() - 7) + Frame(4, "sdline", true) + Saved("extra", "c") + "</root>");
  // The extra field of frame 4 is saved in sdline, so the column has to exist before Loaded saves
  // the document.
  Exec("alter table sdline add extra varchar(5)");
  auto l = Loaded(*sd);
  const std::string H = IntToStr(l->PrimaryTableId);
  TNotingMap map;
  l->MDMap = &map;
  log->ClearLog();
  InTransaction([&] { l->DeleteTrans(0); });
  // Frame 4 comes first and empties sdline, then frame 3 sdnote; frame 2 is passed over since its
  // table is done, and the header goes last.
  const std::vector<std::string> expected = {"delete from sdline where sdhdrid=" + H,
                                             "delete from sdnote where sdhdrid=" + H,
                                             "delete from sdhdr where sdhdrid=" + H};
  EXPECT_EQ(Writes(), expected);
  EXPECT_EQ(Counts(), "000");
  EXPECT_TRUE(l->Deleted);
  EXPECT_EQ(map.calls, std::vector<std::string>{"sdoc delete"});
}

TEST_P(StoreDelete, ACancelledDocumentIsDeletedWithoutReversingItsPostings) {
  auto sd = Def(DocXml());
  auto l = Loaded(*sd);
  // A cancel already sends the map its delete, as the cancel test shows; a second one here would
  // take the postings back twice.
  l->Cancelled = true;
  TNotingMap map;
  l->MDMap = &map;
  InTransaction([&] { l->DeleteTrans(0); });
  EXPECT_TRUE(map.calls.empty());
  EXPECT_EQ(Counts(), "000");
}

// The checks of delete and cancel, each refusing before any statement.
TEST_P(StoreDelete, LockAndControlChecks) {
  // header is put into the structure's header and names the control field; set changes the loaded
  // store just before the call. An empty text means allowed.
  struct Case {
    const char* name;
    std::string header;
    std::function<void(TestStore&)> set;
    const char* canDelete;    // CanDeleteTrans
    const char* deleteError;  // "" passes
    const char* cancelError;
  };
  // Gives the loaded document an export lock of the given value.
  auto lock = [](const char* v) { return [v](TestStore& s) { s.SubmitValue("zyv_parentcontrol", 1, v, "", 0, 0, 0); }; };
  // A control value of T allows, F refuses with the standard text, and other text is itself the
  // delete message, as D-1 is here. CanDeleteTrans reports on the control field alone, so it stays
  // empty for approvals and export locks. An approval of 2 above level 1 stops a delete but not a
  // cancel.
  const std::vector<Case> cases = {
      {"no delete control", "", [](TestStore&) {}, "", "", ""},
      {"control T", "<a5>pin</a5>", [](TestStore& s) { s.SubmitValue("pin", 1, "T", "", 0, 0, 0); }, "", "", ""},
      {"control F", "<a5>pin</a5>", [](TestStore& s) { s.SubmitValue("pin", 1, "F", "", 0, 0, 0); }, "F",
       "Deleting this document is not allowed.", "Cancelling this document is not allowed."},
      {"control other text", "<a5>docno</a5>", [](TestStore&) {}, "D-1", "D-1", "Cancelling this document is not allowed."},
      {"control field missing", "<a5>nosuch</a5>", [](TestStore&) {}, "Invalid value in delete control field",
       "Invalid control field", "Invalid control field"},
      {"approved above", "", [](TestStore& s) { s.Approval = 2, s.ApprovalNo = 1; }, "",
       "EntryDoc has been approved by higher authority. Cannot delete", ""},
      {"export lock 1", "", lock("1"), "", "", ""},
      {"export lock 2", "", lock("2"), "", "Transaction has been exported. Cannot Delete/Cancel.",
       "Transaction has been exported. Cannot Delete/Cancel."},
      {"empty export lock", "", lock(""), "", "", ""},
  };
  for (const Case& c : cases) {
    for (bool cancel : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (cancel ? " (cancel)" : " (delete)"));
      // Rows left by the case before would give Loaded more than one header id.
      Exec("delete from sdhdr");
      Exec("delete from sdline");
      Exec("delete from sdnote");
      auto sd = Def(DocXml(c.header, Saved("zyv_parentcontrol", "c")));
      auto l = Loaded(*sd);
      c.set(*l);
      EXPECT_EQ(l->CanDeleteTrans(), c.canDelete);
      const std::string error = cancel ? c.cancelError : c.deleteError;
      log->ClearLog();
      try {
        InTransaction([&] { cancel ? l->CancelTrans("wrong") : l->DeleteTrans(0); });
        // Reached only when nothing was thrown, so a case that expects an error fails here.
        EXPECT_EQ(error, "");
      } catch (const ESqlError& e) {
        EXPECT_EQ(e.Message(), error);
        EXPECT_TRUE(Writes().empty());
      }
    }
  }
}

TEST_P(StoreDelete, CancelMarksThePrimaryRowAndLogsTablesWithoutTheColumns) {
  auto sd = Def(DocXml());
  auto l = Loaded(*sd);
  TNotingMap map;
  l->MDMap = &map;
  // Read with the day first: 02/03/2024 is 2 March and is stored as 2024-03-02.
  l->ModifiedOn = "02/03/2024 08:30:00";
  InTransaction([&] { l->CancelTrans("wrong entry"); });
  EXPECT_EQ(Rows("select cancel, cancelremarks, username, modifiedon from sdhdr"),
            "T,wrong entry,ravi,2024-03-02 08:30:00");
  // A cancel removes no row.
  EXPECT_EQ(Counts(), "121");
  // One error-log line per detail table that has no cancel columns.
  const auto lines = dbmtest::LogLines(ErrorLog());
  int cancelLines = 0;
  for (const auto& line : lines)
    if (line.find("\\uStoreData\\CancelTrans - ") != std::string::npos) ++cancelLines;
  // Only sdhdr has the cancel columns, so sdline and sdnote give one line each, and the cancel
  // still succeeds.
  EXPECT_EQ(cancelLines, 2);
  EXPECT_EQ(map.calls, std::vector<std::string>{"sdoc delete"});
  // The store that cancelled keeps its flag as it was; the mark shows once the document is loaded
  // again.
  EXPECT_FALSE(l->Cancelled);

  auto again = NewStore(*sd);
  again->LoadTrans(l->PrimaryTableId);
  EXPECT_TRUE(again->Cancelled);
  EXPECT_EQ(again->CancelRemarks, "wrong entry");
}

// Without its primary row marked the cancel fails and nothing further of it
// happens: no postings are taken back.
TEST_P(StoreDelete, ACancelWhosePrimaryRowCannotBeMarkedFails) {
  auto sd = Def(DocXml());
  auto l = Loaded(*sd);
  // The header can no longer be marked, while sdline gets all the columns it needs, so its rows
  // are marked before the failure.
  Exec("alter table sdhdr drop column cancelremarks");
  Exec("alter table sdline add cancel varchar(1)");
  Exec("alter table sdline add cancelremarks varchar(100)");
  Exec("alter table sdline add modifiedon " + std::string(db->Pg() ? "timestamp" : "datetime"));
  TNotingMap map;
  l->MDMap = &map;
  try {
    InTransaction([&] { l->CancelTrans("wrong entry"); });
    ADD_FAILURE() << "cancelled";
  } catch (const ESqlError& e) {
    EXPECT_TRUE(StartsText("Error in cancellation. \r", e.Message())) << e.Message();
  }
  EXPECT_TRUE(map.calls.empty());
  // The detail rows marked before were rolled back with the caller's transaction.
  EXPECT_EQ(Rows("select count(*) from sdline where cancel = 'T'"), "0");
}

TEST_P(StoreDelete, ASchemaQualifiesTheDeletedTables) {
  // A schema in PostgreSQL is a database of its own in MySQL; the name of the test database is
  // added to tell it from those of other runs.
  Exec(db->Pg() ? "create schema acme_" + db->name : "create database acme_" + db->name);
  const std::string acme = "acme_" + db->name;
  // The false condition copies the columns without rows.
  for (const char* t : {"sdhdr", "sdline", "sdnote"})
    Exec("create table " + acme + "." + t + " as select * from " + t + " where 1=0");
  auto sd = Def(DocXml("<a24>" + acme + "</a24>"));
  auto s = NewStore(*sd);
  Header(*s, "D-1", "5");
  Line(*s, 1, "bolt", "3");
  Save(*s);
  // 01 means no header in the default place and one line in the named schema.
  EXPECT_EQ(Rows("select count(*) from sdhdr") + Rows("select count(*) from " + acme + ".sdline"), "01");
  auto l = NewStore(*sd);
  l->LoadTrans(StrToInt64(Rows("select sdhdrid from " + acme + ".sdhdr")));
  log->ClearLog();
  InTransaction([&] { l->DeleteTrans(0); });
  ASSERT_EQ(Writes().size(), 3u);
  EXPECT_TRUE(StartsText("delete from " + acme + ".sdnote ", Writes()[0])) << Writes()[0];
  EXPECT_EQ(Rows("select count(*) from " + acme + ".sdline"), "0");
  Exec(db->Pg() ? "drop schema " + acme + " cascade" : "drop database " + acme);
}

INSTANTIATE_TEST_SUITE_P(Servers, StoreDelete, ::testing::Values("postgre", "mysql"));

}  // namespace
