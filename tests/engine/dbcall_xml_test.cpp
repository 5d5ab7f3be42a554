// The engine saving a series of transactions in one call: XML record
// elements posted one database transaction each, and detail entries saved,
// deleted or left inside the caller's transaction.

#include <gtest/gtest.h>

#include "platform/rtl/FileUtils.h"
#include "tests/engine/dbcall_fixture.h"

namespace {

using namespace dbcalltest;

// The engine's document under the type "xpdoc", its docno a primary field.
std::string XpDoc() {
  std::string xml = DocXml("", "xpdoc");
  const std::string plain = Saved("docno", "c");
  const size_t at = xml.find(plain);
  // This check does not stop the function: if the fixture no longer holds this exact text, `at` is
  // npos and the replace below throws std::out_of_range.
  EXPECT_NE(at, std::string::npos);
  return xml.replace(at, plain.size(), Saved("docno", "c", "<a15>False</a15>"));
}

// Values go in unescaped, so an item containing markup characters would break the posted XML.
std::string L(const std::string& item, const std::string& qty, const std::string& rate) {
  return "<item>" + item + "</item><qty>" + qty + "</qty><rate>" + rate + "</rate>";
}

// A record element: the header values, then more.
std::string R(const std::string& docno, const std::string& more) {
  // The docno comes first and the other header values are the same for each record, so records
  // differ only in docno and in what `more` adds.
  return "<r><docno>" + docno + "</docno><docdate>05/03/2024</docdate><acccode>A1</acccode><pin>1</pin>" + more +
         "</r>";
}

class DbCallXml : public DbCallTest {
 protected:
  void Prepare() override {
    DbCallTest::Prepare();
    // PostXML is handed only the type's name, so the document has to be stored under that name
    // before a test posts to it.
    StoreDoc("xpdoc", XpDoc());
  }
  // An engine with no type yet: PostXML gives it one.
  std::unique_ptr<TDbCall> Bare() {
    auto c = std::make_unique<TDbCall>();
    // The engine gets raw pointers to the fixture's manager and provider, so it must be destroyed
    // before they are.
    c->Dbm = mgr.get();
    c->qnprovider = prov.get();
    return c;
  }
  // As the expected values show, Rows joins records with "|" and the columns of one record with
  // ",".
  std::string Docnos() { return Rows("select docno from dchdr order by docno"); }
  std::string LinesOf(const std::string& docno) {
    return Rows("select l.item, l.amount from dcline l join dchdr h on h.dchdrid = l.dchdrid where h.docno = '" +
                docno + "' order by l.dclinerow");
  }
};

// P-2 is refused for its quantity of -1, between two good records. P-3 is still committed after
// it, yet the call returns the refusal and not the success text.
TEST_P(DbCallXml, EachRecordIsCommittedOnItsOwnAndARefusedOneIsTheResult) {
  auto c = Bare();
  const std::string xml = "<rows><empty/>" + R("P-1", L("bolt", "2", "10")) +
                          R("P-2", "<remarks>second</remarks>" + L("nut", "-1", "5")) + R("P-3", L("bolt", "1", "4")) +
                          "</rows>";
  const std::string result = c->PostXML(xml, "xpdoc");
  EXPECT_NE(result.find("must be above zero"), std::string::npos) << result;
  EXPECT_FALSE(mgr->InTransaction());
  EXPECT_EQ(Docnos(), "P-1|P-3");
  EXPECT_EQ(LinesOf("P-1"), "bolt,20.00");
  EXPECT_EQ(LinesOf("P-3"), "bolt,4.00");
  // P-2 set its remarks before its line was refused and P-3 posts none, so a value left over in
  // the engine would show up here.
  EXPECT_EQ(Rows("select f.remarks from dcfoot f join dchdr h on h.dchdrid = f.dchdrid where h.docno = 'P-3'"), "")
      << "nothing of the refused record reaches the next";
  EXPECT_TRUE(Traced("Transaction commited"));

  // The same engine works on after a refusal, and a record element without children does not count
  // as a failure.
  EXPECT_EQ(c->PostXML("<rows><r/>" + R("P-4", L("nut", "1", "1")) + "</rows>", "xpdoc"), "Transactions commited");
}

TEST_P(DbCallXml, APrimaryFieldAfterOtherValuesUpdatesTheStoredRecordWithAllOfThem) {
  auto c = Bare();
  ASSERT_EQ(c->PostXML("<rows>" + R("P-1", L("bolt", "2", "10") + L("nut", "3", "5")) + "</rows>", "xpdoc"),
            "Transactions commited");
  // The table holds a single record here, so finding this id again after the second post proves an
  // update and not a second insert.
  const std::string id = Rows("select dchdrid from dchdr");

  // "doc" is part of the primary-field list's text but no item of it; the
  // primary element matches whatever its letter case.
  const std::string update = "<rows><r><pin>9999</pin><remarks>late</remarks><doc>x</doc><DocNo>P-1</DocNo>" +
                             L("nut", "4", "5") + "</r></rows>";
  EXPECT_EQ(c->PostXML(update, "xpdoc"), "Transactions commited");
  // The update posts no docdate, so a date that is still set comes from the stored record, while
  // the pin posted ahead of the primary field has replaced the stored 1. The servers print a true
  // condition differently, hence the two spellings.
  EXPECT_EQ(Rows("select dchdrid, pin, docdate is not null from dchdr"), id + ",9999," +
                                                                             (db->Pg() ? "t" : "1"));
  // The record held 2 * 10 + 3 * 5 = 35. Now only the posted line counts, 4 * 5 = 20, because the
  // posted lines replace the stored ones.
  EXPECT_EQ(Rows("select remarks, doctotal from dcfoot"), "late,20.00");
  EXPECT_EQ(LinesOf("P-1"), "nut,20.00");
}

TEST_P(DbCallXml, TheDocumentIsTextWhenItBeginsWithAnAngleBracketElseAFile) {
  const std::string file = StartPath() + "post.xml";
  WriteStringToFile(file, "<rows>" + R("F-1", L("bolt", "1", "1")) + "</rows>");
  struct {
    std::string input, result, saved;
  } cases[] = {
      {" \r\n\t<rows>" + R("T-1", L("bolt", "1", "1")) + "</rows>", "Transactions commited", "T-1"},
      {"  " + file + " ", "Transactions commited", "F-1"},
      {StartPath() + "none.xml", "XML Source file not found.....", ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.input);
    auto c = Bare();
    // An empty `saved` means nothing may be stored. Earlier cases have already added records, so
    // the count is compared with the one just before the call.
    const int before = Count("dchdr");
    EXPECT_EQ(c->PostXML(k.input, "xpdoc"), k.result);
    if (k.saved.empty())
      EXPECT_EQ(Count("dchdr"), before);
    else
      EXPECT_EQ(Rows("select docno from dchdr where docno = '" + k.saved + "'"), k.saved);
  }
  EXPECT_NE(ErrorLog().find("\\uDbcall\\PostXML - XML Source file not found....."), std::string::npos);

  // Interactive, the message goes to the user and nothing is returned.
  gf->IsService = false;
  std::string shown;
  auto c = Bare();
  c->ShowMessage = [&](const std::string& m) { shown = m; };
  EXPECT_EQ(c->PostXML(StartPath() + "none.xml", "xpdoc"), "");
  // The EXPECT above is not fatal, so service mode is restored even when that check fails.
  gf->IsService = true;
  EXPECT_EQ(shown, "XML Source file not found.....");
}

TEST_P(DbCallXml, AFailingSaveIsLoggedRolledBackAndLeavesNothingToTheNextRecord) {
  auto c = Bare();
  const std::string xml = "<rows>" + R("P-1", "<remarks>first</remarks>" + L("toolong", "1", "1")) +
                          R("P-2", L("bolt", "1", "1")) + "</rows>";
  const std::string result = c->PostXML(xml, "xpdoc");
  // The exact wording is left open. The result must only differ from the success text, not be
  // empty, and be the same text that reaches the error log.
  EXPECT_NE(result, "Transactions commited");
  EXPECT_FALSE(result.empty());
  EXPECT_NE(ErrorLog().find("\\uDbcall\\PostXML - " + result), std::string::npos) << ErrorLog();
  EXPECT_FALSE(mgr->InTransaction());
  EXPECT_EQ(Docnos(), "P-2");
  EXPECT_EQ(LinesOf("P-2"), "bolt,1.00");
  EXPECT_EQ(Rows("select remarks from dcfoot"), "");
}

// ---- detail entries

class DbCallDetail : public DbCallTest {
 protected:
  // The value record of the entry at p; nil when absent.
  static const TFieldRec* ValueOf(TDbCall& c, int p, const std::string& name, int row) {
    // `p` counts entries from zero, while `row` is the one-based row within the frame. The entry
    // keeps ownership of the record returned.
    for (const auto& v : c.DetailData[static_cast<size_t>(p)]->FieldList)
      if (v->FieldName == name && v->RowNo == row) return v.get();
    return nullptr;
  }
};

TEST_P(DbCallDetail, EntriesAreSavedDeletedOrLeftAndReportedInTheCallersTransaction) {
  // A separate engine stores these records, so `c` starts without any of their values.
  auto other = NewCall();
  const int64_t kept = SaveNew(*other, "K-1");
  const int64_t gone1 = SaveNew(*other, "G-1");
  const int64_t gone2 = SaveNew(*other, "G-2");

  auto c = NewCall();
  c->DetailAddRow();
  ASSERT_EQ(c->DetailData[0]->RowNo, 1);
  Header(*c, "N-1");
  Line(*c, "bolt", "2", "10");
  Line(*c, "nut", "3", "5");
  c->StoreDataToFList(0);
  c->Clear();
  // Removed by the user before it was ever saved.
  c->DetailAddRow();
  Header(*c, "N-X");
  Line(*c, "bolt", "1", "1");
  c->StoreDataToFList(1);
  // A row number of -1 marks the entry as removed. It has no record id either, so there is nothing
  // to delete and N-X never reaches the database.
  c->DetailData[1]->RowNo = -1;
  c->Clear();
  // Only the id of a stored record.
  c->DetailAddRow();
  // The entry holds no values and is not marked as removed, yet its stored record G-2 is deleted
  // by the save.
  c->SetRecordid(2, gone2);
  // A stored record the user removed.
  c->DetailAddRow();
  c->LoadData(gone1);
  c->StoreDataToFList(3);
  c->SetRecordid(3, gone1);
  c->DetailData[3]->RowNo = -1;
  // A stored record changed; the caller's last load is this one's.
  c->DetailAddRow();
  c->LoadData(kept);
  c->SubmitValue("remarks", "changed", "", 0, 0, 0);
  c->StoreDataToFList(4);
  c->SetRecordid(4, kept);

  c->MasterRecord = 900;
  c->SecRecList.Add("701");
  c->SecRecList.Add("");
  std::vector<std::string> seen;
  // The callback runs for saved entries only, after `num` is set and before `recordid`, which is
  // why docno stands between the two in the expected XML.
  c->LoadSDValue = [&](IXMLNode& row, TStoreData*& sd) {
    seen.push_back(row.Attribute("num") + ":" + IntToStr(sd->MasterRecord) + ":" + IntToStr(sd->SecondaryRecord));
    row.SetAttribute("docno", sd->GetFieldValue("docno", 1));
  };

  IXMLDocument out = LoadXMLData("<rows/>");
  mgr->StartTransaction(Project());
  c->SaveDetailStructs(out->DocumentElement());
  EXPECT_EQ(c->ErrorStr, "");
  EXPECT_TRUE(mgr->InTransaction()) << "the caller's transaction";
  // This query still finds G-1 and G-2 and no N-1, so it reads from outside the open transaction
  // and shows that nothing was committed early.
  EXPECT_EQ(Rows("select docno from dchdr order by docno"), "G-1|G-2|K-1");
  mgr->Commit(Project());

  const std::string n1 = Rows("select dchdrid from dchdr where docno = 'N-1'");
  // `num` is the entry's one-based position, so the three entries deleted or skipped leave a gap
  // from 1 to 5.
  EXPECT_EQ(out->XML(), "<rows><row num=\"1\" docno=\"N-1\" recordid=\"" + n1 +
                            "\"/><row num=\"5\" docno=\"K-1\" recordid=\"" + Id(kept) + "\"/></rows>");
  EXPECT_EQ(seen, (std::vector<std::string>{"1:900:701", "5:900:0"}));
  EXPECT_EQ(Rows("select docno from dchdr order by docno"), "K-1|N-1");
  EXPECT_EQ(Rows("select item, amount from dcline where dchdrid = " + n1 + " order by dclinerow"),
            "bolt,20.00|nut,15.00");
  EXPECT_EQ(Rows("select item, amount from dcline where dchdrid = " + Id(kept) + " order by dclinerow"),
            "bolt,20.00|nut,15.00");
  EXPECT_EQ(Rows("select remarks, doctotal from dcfoot where dchdrid = " + Id(kept)), "changed,35.00");
  // Deleting a record also removes the generated records that name it as their source.
  EXPECT_EQ(Count("dcgenhdr where sourceid in (" + Id(gone1) + ", " + Id(gone2) + ")"), 0);

  // The saved entry now holds the record ids its rows are stored under.
  const TFieldRec* docno = ValueOf(*c, 0, "docno", 1);
  const TFieldRec* nut = ValueOf(*c, 0, "item", 2);
  ASSERT_TRUE(docno && nut);
  EXPECT_EQ(IntToStr(docno->RecordId), n1);
  // Each value carries the id of the table row it is stored in: the header's for docno, the second
  // line's for this item.
  EXPECT_EQ(IntToStr(nut->RecordId), Rows("select dclineid from dcline where dchdrid = " + n1 + " and dclinerow = 2"));
  EXPECT_EQ(nut->fld, nullptr);
  EXPECT_TRUE(Traced("Executed dbcall SaveDetailStructs"));
}

// N-2 is refused for its negative quantity, so neither N-3 nor the deletion of G-1 behind it is
// carried out, while N-1 stays saved.
TEST_P(DbCallDetail, TheFirstRefusedEntryStopsTheRest) {
  auto other = NewCall();
  const int64_t gone = SaveNew(*other, "G-1");

  auto c = NewCall();
  const std::vector<std::pair<std::string, std::string>> entries = {{"N-1", "2"}, {"N-2", "-1"}, {"N-3", "2"}};
  for (size_t p = 0; p < entries.size(); ++p) {
    c->DetailAddRow();
    Header(*c, entries[p].first);
    Line(*c, "bolt", entries[p].second, "10");
    c->StoreDataToFList(static_cast<int>(p));
    c->Clear();
  }
  c->DetailAddRow();
  c->SetRecordid(3, gone);

  IXMLDocument out = LoadXMLData("<rows/>");
  InTransaction([&] { c->SaveDetailStructs(out->DocumentElement()); });
  EXPECT_NE(c->ErrorStr.find("must be above zero"), std::string::npos) << c->ErrorStr;
  EXPECT_EQ(Rows("select docno from dchdr order by docno"), "G-1|N-1");
  const std::string n1 = Rows("select dchdrid from dchdr where docno = 'N-1'");
  // The refused entry still has its row element, but without a recordid, which tells the caller
  // where the save stopped.
  EXPECT_EQ(out->XML(), "<rows><row num=\"1\" recordid=\"" + n1 + "\"/><row num=\"2\"/></rows>");
  const TFieldRec* third = ValueOf(*c, 2, "docno", 1);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->RecordId, 0);
  // The closing trace line appears only when the run gets through its entries.
  EXPECT_FALSE(Traced("Executed dbcall SaveDetailStructs"));
}

INSTANTIATE_TEST_SUITE_P(Servers, DbCallXml, ::testing::Values("postgre", "mysql"));
INSTANTIATE_TEST_SUITE_P(Servers, DbCallDetail, ::testing::Values("postgre", "mysql"));

}  // namespace
