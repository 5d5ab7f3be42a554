// The save pass on a real database: what a new document and a changed one
// write, the lock and control checks, and a failure in the middle.

#include <gtest/gtest.h>

#include <functional>

#include "core/uDialect.h"
#include "tests/transaction/store_harness.h"
#include "transaction/UGelmarEVAL.h"

namespace {

using namespace storeharness;

class StoreSave : public StoreHarness {
 protected:
  // A saved document: header, lines bolt and nut, a note.
  int64_t SavedDoc(TStructDef& sd) {
    auto s = NewStore(sd);
    Header(*s, "D-1", "12.50");
    Line(*s, 1, "bolt", "3");
    Line(*s, 2, "nut", "4.5");
    s->SubmitValue("remarks", 1, "first", "", 0, 0, 0);
    Save(*s);
    return StrToInt64(Rows("select sdhdrid from sdhdr"));
  }
  std::string Tables() {
    return Rows("select docno, amount from sdhdr") + "/" + Rows("select sdlinerow, item, qty from sdline order by sdlinerow") +
           "/" + Rows("select remarks from sdnote");
  }
};


TEST_P(StoreSave, ANewDocumentWritesThePrimaryRowFirstAndNumbersTheGridRows) {
  auto sd = Def(DocXml());
  auto s = NewStore(*sd);
  Header(*s, "D-1", "12.5");
  Line(*s, 1, "bolt", "3");
  Line(*s, 2, "nut", "4.5");
  s->SubmitValue("remarks", 1, "first", "", 0, 0, 0);
  log->ClearLog();
  Save(*s);

  const std::vector<std::string> writes = Writes();
  ASSERT_EQ(writes.size(), 4u);
  EXPECT_TRUE(StartsText("insert into SDHDR ", writes[0])) << writes[0];
  EXPECT_TRUE(StartsText("insert into SDLINE ", writes[1])) << writes[1];
  EXPECT_TRUE(StartsText("insert into SDLINE ", writes[2])) << writes[2];
  EXPECT_TRUE(StartsText("insert into SDNOTE (sdnoteid,sdhdrid,remarks) ", writes[3])) << writes[3];

  const std::string h = Rows("select sdhdrid from sdhdr");
  // Bookkeeping columns only where the table has them; the primary row
  // carries no row number, every detail row the primary id.
  EXPECT_EQ(Rows("select sourceid, cancel, createdby, username, siteno, docno, amount, pin from sdhdr"),
            ",F,ravi,ravi,3,D-1,12.50,4711");
  EXPECT_NE(Rows("select createdon from sdhdr"), "");
  EXPECT_EQ(Rows("select modifiedon from sdhdr"), Rows("select createdon from sdhdr"));
  EXPECT_EQ(Rows("select sdlinerow, sdhdrid, username, item from sdline order by sdlinerow"),
            "1," + h + ",ravi,bolt|2," + h + ",ravi,nut");
  EXPECT_EQ(Rows("select sdhdrid, remarks from sdnote"), h + ",first");
  // The password field's value is written but the store never traces it.
  EXPECT_TRUE(Traced("pin = ****"));
  // Nor does the row writer, in its bound values or its statement text.
  for (const std::string& line : trace) EXPECT_EQ(line.find("4711"), std::string::npos) << line;

  // Loading it gives back the same values, record ids and record-id lines.
  auto l = NewStore(*sd);
  l->LoadTrans(StrToInt64(h));
  auto values = [](const TStoreData& st) {
    std::vector<std::string> out;
    for (const auto& v : st.FieldList)
      if (!v->TableName.empty())
        out.push_back(v->FieldName + "@" + std::to_string(v->RowNo) + "=" + v->Value + "#" +
                      std::to_string(v->RecordId));
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(values(*l), values(*s));
  ASSERT_EQ(l->RecordIdList.Count(), s->RecordIdList.Count());
  for (int i = 0; i < l->RecordIdList.Count(); ++i) EXPECT_TRUE(SameText(l->RecordIdList[i], s->RecordIdList[i]));
  EXPECT_EQ(l->GetFieldValue("olddocno", 1), "D-1");
  EXPECT_EQ(l->CreatedBy, "ravi");
  EXPECT_EQ(l->SSiteNo, "3");
  EXPECT_FALSE(l->Cancelled);
}

TEST_P(StoreSave, AChangedDocumentDeletesFirstThenUpdatesAndInsertsOnlyNewRows) {
  auto sd = Def(DocXml());
  const int64_t h = SavedDoc(*sd);
  auto l = NewStore(*sd);
  l->LoadTrans(h);
  const int64_t bolt = l->GetFieldRec("item", 1)->RecordId, nut = l->GetFieldRec("item", 2)->RecordId;
  const int64_t note = l->GetFieldRec("remarks", 1)->RecordId;
  l->SubmitValue("amount", 1, "20", "", 0, 0, 0);
  l->DeleteRow(2, 1);
  Line(*l, 2, "washr", "7");
  log->ClearLog();
  Save(*l);

  const std::string H = IntToStr(h);
  const std::vector<std::string> writes = Writes();
  ASSERT_EQ(writes.size(), 5u);
  EXPECT_EQ(writes[0], "delete from SDLINE where SDLINEid=" + IntToStr(bolt));
  EXPECT_TRUE(StartsText("update SDHDR set ", writes[1])) << writes[1];
  EXPECT_TRUE(EndsText(" where SDHDRid=" + H, writes[1])) << writes[1];
  EXPECT_TRUE(StartsText("update SDLINE set ", writes[2])) << writes[2];
  EXPECT_TRUE(EndsText(" where SDLINEid=" + IntToStr(nut), writes[2])) << writes[2];
  EXPECT_TRUE(StartsText("insert into SDLINE ", writes[3])) << writes[3];
  EXPECT_TRUE(EndsText(" where SDNOTEid=" + IntToStr(note), writes[4])) << writes[4];
  // An update writes neither the creation columns nor the key.
  EXPECT_EQ(Pos("createdby", writes[1]) + Pos("createdon", writes[1]) + Pos("sdhdrid=?", writes[1]), 0) << writes[1];
  EXPECT_EQ(Tables(), "D-1,20.00/1,nut,4.500|2,washr,7.000/first");
  EXPECT_EQ(Rows("select count(*) from sdline where sdhdrid = " + H), "2");
}

// A store kept for the run asks for the type's auto-number rows and a
// table's columns once, an empty answer included; a changed document reads
// a stored row again only for the creation stamps that it keeps.
TEST_P(StoreSave, AKeptStoreAsksOnceForNumbersAndColumns) {
  auto sd = Def(DocXml());
  auto s = NewStore(*sd);
  auto newDoc = [&](const std::string& docno) {
    s->ClearFieldList();
    s->RecordIdList.Clear();
    Header(*s, docno, "1");
    Line(*s, 1, "bolt", "3");
    Line(*s, 2, "nut", "4");
    s->SubmitValue("remarks", 1, docno, "", 0, 0, 0);
    Save(*s);
  };
  newDoc("D-1");
  EXPECT_EQ(Reads("from Sequence").size(), 1u);
  EXPECT_EQ(Reads("from SDLINE where").size(), 1u) << "one probe for both new lines";
  log->ClearLog();
  newDoc("D-2");
  EXPECT_TRUE(Reads("from Sequence").empty());
  EXPECT_TRUE(Reads(" where  ").empty()) << Reads(" where  ").front();
  EXPECT_EQ(Writes().size(), 4u);
  EXPECT_EQ(Rows("select docno, sourceid, cancel, createdby, siteno from sdhdr order by docno"),
            "D-1,,F,ravi,3|D-2,,F,ravi,3");
  EXPECT_EQ(Rows("select remarks, count(*) from sdnote n join sdline l on l.sdhdrid = n.sdhdrid group by remarks "
                 "order by remarks"),
            "D-1,2|D-2,2");

  const int64_t h = StrToInt64(Rows("select sdhdrid from sdhdr where docno = 'D-2'"));
  auto l = NewStore(*sd);
  for (int pass = 1; pass <= 2; ++pass) {
    l->ClearFieldList();
    l->RecordIdList.Clear();
    l->LoadTrans(h);
    l->SubmitValue("amount", 1, std::to_string(10 * pass), "", 0, 0, 0);
    l->SubmitValue("qty", 2, std::to_string(pass), "", 0, 0, 0);
    l->SubmitValue("remarks", 1, "pass " + std::to_string(pass), "", 0, 0, 0);
    log->ClearLog();
    Save(*l);
    EXPECT_EQ(Reads("from SDHDR where").size(), 1u) << "the header keeps its creation stamps";
    EXPECT_EQ(Reads("from SDLINE where").size(), pass == 1 ? 1u : 0u);
    EXPECT_EQ(Reads("from SDNOTE where").size(), pass == 1 ? 1u : 0u);
    EXPECT_EQ(Writes().size(), 4u);
    EXPECT_EQ(l->CreatedBy, "ravi");
    EXPECT_EQ(Rows("select amount, createdby from sdhdr where sdhdrid = " + IntToStr(h)),
              std::to_string(10 * pass) + ".00,ravi");
    EXPECT_EQ(Rows("select item, qty from sdline where sdhdrid = " + IntToStr(h) + " order by sdlinerow"),
              "bolt,3.000|nut," + std::to_string(pass) + ".000");
    EXPECT_EQ(Rows("select remarks from sdnote where sdhdrid = " + IntToStr(h)), "pass " + std::to_string(pass));
  }
}

// A record loaded and saved again and again with a full grid sends the same
// texts each time (a load per table, an update per row): the session keeps
// every one of them prepared, so a later save prepares none of them again.
// What the session holds is read from the server: PostgreSQL lists its
// prepared statements, MariaDB counts the prepares it was asked for.
TEST_P(StoreSave, ARecordSavedAgainPreparesNothingAgain) {
  constexpr int kLines = 20;
  auto sd = Def(DocXml());
  auto s = NewStore(*sd);
  Header(*s, "D-1", "1");
  for (int r = 1; r <= kLines; ++r) Line(*s, r, "i" + std::to_string(r), "1");
  s->SubmitValue("remarks", 1, "new", "", 0, 0, 0);
  Save(*s);
  const int64_t h = StrToInt64(Rows("select sdhdrid from sdhdr"));

  // The store's own session: prepared statements belong to it alone.
  auto prepared = [&] {
    auto r = mgr->Connection->dbx->Execute(
        db->Pg() ? "select name || ' ' || prepare_time from pg_prepared_statements order by name"
                 : "show session status like 'Com_stmt_prepare'",
        {});
    std::vector<std::string> out;
    for (int i = 0; i < r->RowCount(); ++i) out.emplace_back(r->Value(i, db->Pg() ? 0 : 1));
    return out;
  };
  auto l = NewStore(*sd);
  std::vector<std::string> before;
  for (int pass = 1; pass <= 3; ++pass) {
    l->ClearFieldList();
    l->RecordIdList.Clear();
    l->LoadTrans(h);
    l->SubmitValue("amount", 1, std::to_string(pass), "", 0, 0, 0);
    for (int r = 1; r <= kLines; ++r) l->SubmitValue("qty", r, std::to_string(pass + r), "", 0, 0, 0);
    l->SubmitValue("remarks", 1, "pass " + std::to_string(pass), "", 0, 0, 0);
    Save(*l);
    if (pass == 2) before = prepared();
  }
  ASSERT_FALSE(before.empty());
  if (db->Pg()) EXPECT_GE(before.size(), static_cast<size_t>(kLines + 2));
  EXPECT_EQ(prepared(), before);
  EXPECT_EQ(Rows("select sum(qty) from sdline where sdhdrid = " + IntToStr(h)),
            std::to_string(3 * kLines + kLines * (kLines + 1) / 2) + ".000");
  EXPECT_EQ(Rows("select amount, remarks from sdhdr a join sdnote n on n.sdhdrid = a.sdhdrid"), "3.00,pass 3");
}

// A table that the run changes itself is asked for its columns again: a
// bookkeeping column added to it is filled from the next new row on.
TEST_P(StoreSave, ATableTheRunChangesIsAskedAgain) {
  auto sd = Def(DocXml());
  auto s = NewStore(*sd);
  TGelmarEVAL parser(prov.get());
  struct Change {
    std::string column, value;
    std::function<void()> run;
  };
  const std::vector<Change> changes = {
      {"siteno", "3", [&] { prov->CreateField("sdline", "siteno", "N", 5, 0); }},
      {"createdby", "ravi", [&] { parser.ConstructTable("select 'createdby', 'c', 30, 0", "sdline"); }},
  };
  int no = 0;
  auto newDoc = [&] {
    s->ClearFieldList();
    s->RecordIdList.Clear();
    Header(*s, "D-" + std::to_string(++no), "1");
    Line(*s, 1, "bolt", "3");
    Save(*s);
    return Rows("select sdhdrid from sdhdr where docno = 'D-" + std::to_string(no) + "'");
  };
  newDoc();
  for (const Change& c : changes) {
    c.run();
    const std::string h = newDoc();
    EXPECT_EQ(Rows("select " + c.column + " from sdline where sdhdrid = " + h), c.value) << c.column;
  }
}

// The lock and control checks refuse before anything is written.
TEST_P(StoreSave, LockAndControlChecksWriteNothing) {
  struct Case {
    const char* name;
    std::string header;  // header properties of the structure
    std::function<void(TestStore&)> set;
    const char* message;  // "" passes
  };
  const std::vector<Case> cases = {
      {"approved above the store's level", "", [](TestStore& s) { s.Approval = 2, s.ApprovalNo = 1; },
       "Transaction has been approved by higher authority. Cannot change"},
      {"approved, status e", "", [](TestStore& s) { s.Approval = 2, s.ApprovalNo = 1, s.ApprovalStatus = "E"; }, ""},
      {"save control missing", "<a4>allowsave</a4>", [](TestStore&) {}, "Invalid control field"},
      {"save control refuses", "<a4>docno</a4>", [](TestStore&) {}, "D-1"},
      {"exported", "", [](TestStore& s) { s.SubmitValue("zyv_parentcontrol", 1, "1", "", 0, 0, 0); },
       "Transaction has been exported. Cannot change"},
      {"empty export lock", "", [](TestStore& s) { s.SubmitValue("zyv_parentcontrol", 1, "", "", 0, 0, 0); }, ""},
      {"exported child document", "",
       [](TestStore& s) { s.SubmitValue("zyv_parentcontrol", 1, "1", "", 0, 0, 0), s.ChildTrans = true; }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto sd = Def(DocXml(c.header, Saved("zyv_parentcontrol", "c")));
    Exec("delete from sdhdr");
    Exec("delete from sdline");
    Exec("delete from sdnote");
    auto first = NewStore(*sd);
    first->DataValidate = false;
    Header(*first, "D-1", "1");
    Save(*first);
    auto s = NewStore(*sd);
    s->LoadTrans(StrToInt64(Rows("select sdhdrid from sdhdr")));
    c.set(*s);
    log->ClearLog();
    if (*c.message) {
      try {
        Save(*s);
        ADD_FAILURE() << "saved";
      } catch (const ESqlError& e) {
        EXPECT_EQ(e.Message(), c.message);
      }
      EXPECT_TRUE(Writes().empty());
    } else {
      EXPECT_NO_THROW(Save(*s));
      EXPECT_EQ(s->ParentControl, 0);
    }
  }
}

// A new document's export lock does not refuse its first save.
TEST_P(StoreSave, AnExportLockOnANewDocumentLetsItPass) {
  auto sd = Def(DocXml("", Saved("zyv_parentcontrol", "c")));
  auto s = NewStore(*sd);
  Header(*s, "D-9", "1");
  s->SubmitValue("zyv_parentcontrol", 1, "1", "", 0, 0, 0);
  EXPECT_NO_THROW(Save(*s));
  EXPECT_EQ(Rows("select docno, zyv_parentcontrol from sdhdr"), "D-9,1");
}

// A statement that fails in the middle of a save leaves the tables as they
// were once the caller rolls back.
TEST_P(StoreSave, AFailedStatementInTheMiddleLeavesTheDatabaseAsBefore) {
  auto sd = Def(DocXml());
  const int64_t h = SavedDoc(*sd);
  const std::string before = Tables() + "/" + Rows("select * from sdhdr");
  auto l = NewStore(*sd);
  l->LoadTrans(h);
  l->SubmitValue("amount", 1, "99", "", 0, 0, 0);
  l->DeleteRow(2, 2);
  Line(*l, 2, "far-too-long-for-the-column", "1");
  log->ClearLog();
  EXPECT_THROW(Save(*l), ESqlError);
  // The header update and the delete had been sent before the insert failed.
  const std::vector<std::string> writes = Writes();
  ASSERT_GE(writes.size(), 3u);
  EXPECT_TRUE(StartsText("delete from SDLINE", writes[0]));
  EXPECT_TRUE(StartsText("update SDHDR", writes[1]));
  EXPECT_EQ(Tables() + "/" + Rows("select * from sdhdr"), before);
}

// A modified-on text given by the caller stands in every row of the pass;
// a time-zone difference shifts it.
TEST_P(StoreSave, ModifiedOnAndTheTimeZoneDifference) {
  auto sd = Def(DocXml());
  auto s = NewStore(*sd);
  Header(*s, "D-1", "1");
  s->ModifiedOn = "01/02/2024 10:00:00";
  s->timezone_diff = 0.25;
  Save(*s);
  EXPECT_EQ(Rows("select modifiedon from sdhdr"), "2024-02-01 16:00:00");
  EXPECT_EQ(s->SModifiedOn, "01/02/2024 16:00:00");
}

INSTANTIATE_TEST_SUITE_P(Servers, StoreSave, ::testing::Values("postgre", "mysql"));

}  // namespace

namespace {

using namespace storeharness;

// A generated document: saved with its map name and source id, its marker
// values replaced by the ids of the map, and loaded again by them.
class StoreChild : public StoreHarness {};

TEST_P(StoreChild, AChildDocumentIsSavedAndLoadedByItsMapAndSource) {
  Exec("alter table sdhdr add mapname varchar(20)");
  Exec("alter table sdhdr add srcref bigint");
  Exec("alter table sdline add mapname varchar(20)");
  Exec("alter table sdline add sourceid bigint");
  auto sd = Def(DocXml("", Saved("srcref", "n")));
  auto s = NewStore(*sd);
  s->ChildTrans = true;
  Header(*s, "C-1", "1");
  s->SubmitValue("srcref", 1, "sourcerecordid", "", 0, 0, 0);
  Line(*s, 1, "bolt", "1");
  InTransaction([&] { s->StoreChildTrans("map'1", 77, 70); });
  EXPECT_EQ(s->MapName, "");
  EXPECT_EQ(s->SourceId, 0);
  EXPECT_EQ(s->GetFieldValue("srcref", 1), "77");
  EXPECT_EQ(Rows("select mapname, sourceid, srcref from sdhdr"), "map'1,77,77");
  EXPECT_EQ(Rows("select mapname, sourceid from sdline"), "map'1,77");

  // The quote in the map name reaches the statement as a literal.
  auto l = NewStore(*sd);
  l->ChildTrans = true;
  log->ClearLog();
  l->LoadChildTrans("map'1", 77);
  EXPECT_EQ(l->GetFieldValue("docno", 1), "C-1");
  EXPECT_EQ(l->PrimaryTableId, StrToInt64(Rows("select sdhdrid from sdhdr")));
  EXPECT_EQ(l->GetFieldValue("item", 1), "bolt");
  EXPECT_EQ(l->MapName, "");
  ASSERT_FALSE(Reads("sdhdr a where").empty());
  // The source id is bound where bound reads stay prepared.
  const bool bound = StatementDialectOf(GetParam()).KeepsBoundReads;
  EXPECT_TRUE(EndsText(std::string(" where a.SourceId = ") + (bound ? "?" : "77") + " and a.mapname = 'map''1'",
                       Reads("sdhdr a where")[0]))
      << Reads("sdhdr a where")[0];
  EXPECT_EQ(ParamsOf("sdhdr a where"), bound ? std::vector<std::string>{"77"} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Servers, StoreChild, ::testing::Values("postgre", "mysql"));

}  // namespace
