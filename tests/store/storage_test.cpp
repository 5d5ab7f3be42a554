// Reading and saving structures on PostgreSQL and MariaDB: the stored rows
// (compressed props for "tstructs", text for the other kinds, joined in
// blobno order), the cache copies in the structure folder, the per-user
// fallback, the transaction rules of a save and the print templates.

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/uCompress.h"
#include "tests/store/store_fixture.h"

namespace {

// Text that compresses poorly, so that its compressed form spans rows.
std::string NoisyText(size_t n) {
  // The seed is fixed, so every run gets the same text. Unsigned arithmetic wraps at 32 bits
  // without undefined behaviour, and the letter is taken from the bits above 16 because the low
  // bits of such a generator repeat in short cycles, which would compress well.
  std::string s;
  uint32_t v = 12345;
  for (size_t i = 0; i < n; ++i) {
    v = v * 1103515245u + 12345u;
    s += static_cast<char>('a' + (v >> 16) % 26);
  }
  return s;
}

// Fixture for the storage tests, run once per database server. It fixes the project, application
// and user that the expectations below spell out, and adds helpers to look at the cache copies and
// to write binary literals for either server.
class StoreStorage : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "s1proj"; }
  // The application name is also the folder in the paths built by Cache and CacheXml, the
  // connection name equals Project(), and "tester" is the user expected in the stamps. Change them
  // together.
  void Settings(TGeneralFunctions& g) override {
    g.AppName = "app";
    g.username = "tester";
    g.connectionname = "s1proj";
  }

  // Gives a full path under the start path, and the structure folder itself when the file name is
  // empty. ReadFile and WriteFile are given paths relative to the start path instead, so the two
  // forms must not be mixed.
  std::string Cache(const std::string& file) const { return StartPath() + "Structures/app/" + file; }
  bool CacheExists(const std::string& file) const { return std::filesystem::exists(Cache(file)); }
  // Cache copies are decompressed for each kind tested, including iviews and lviews, whose props
  // are stored as plain text in the rows.
  std::string CacheXml(const std::string& file) const {
    return TCompress::DecompressStream(ReadFile("Structures/app/" + file), true);
  }
  // The names of the files in a folder, sorted.
  static std::vector<std::string> FolderFiles(const std::string& folder) {
    // Directory iteration has no defined order, so the names are sorted to compare equal to a
    // literal list.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Returns an SQL expression, not a quoted string, so it is spliced into a statement without
  // quotes. "tail" becomes decode('7461696c','hex') on PostgreSQL and unhex('7461696c') on
  // MariaDB.
  std::string Hex(const std::string& bytes) const {
    static const char* digits = "0123456789abcdef";
    std::string h;
    // The loop variable must be unsigned: a byte of 0x80 or more held in a signed char would shift
    // to a negative index into the digits.
    for (unsigned char c : bytes) {
      h += digits[c >> 4];
      h += digits[c & 15];
    }
    return db->Pg() ? "decode('" + h + "','hex')" : "unhex('" + h + "')";
  }
};

TEST_P(StoreStorage, ATransactionStructureRoundTripsThroughCompressedRows) {
  // The folder has to exist before the first save so that stale files can be planted in it.
  std::filesystem::create_directories(Cache(""));
  for (const char* stale : {"sales.res", "sales.cls", "sales.pfx", "sales.agf", "sales_cust.cds"})
    WriteFile("Structures/app/" + std::string(stale), "old");
  // This name begins with "sales" too, so clearing the stale files by a bare prefix would wrongly
  // delete it.
  WriteFile("Structures/app/salesman.res", "another structure's");

  // The 100000 noisy letters force several rows, while the umlaut and the escaped ampersand show
  // that encoding and escaping survive compression. The wflow attribute is what the workflow
  // column is checked against.
  IXMLDocument doc = LoadXMLData("<root wflow=\"t\"><field name=\"amt\">" + NoisyText(100000) +
                                 "</field><note>Grüße &amp; more</note></root>");
  prov->SetStructure("tstructs", "sales", "Sales", doc, false);
  // Taken after the save, because saving writes attributes such as the name and the stamps into
  // the caller's document, and the stored text includes them.
  const std::string saved = doc->XML();

  const std::string sql = "select props from tstructs where name='sales' order by blobno";
  // Counted before joining: with one row the test would pass without ever proving that the pieces
  // are put together in order.
  const std::vector<std::string> rows = Column(sql);
  ASSERT_GE(rows.size(), 2u) << "the compressed props must span several rows";
  EXPECT_EQ(TCompress::DecompressStream(Joined(sql), true), saved);
  // Distinct gives a single value only if each of the rows carries the same caption.
  EXPECT_EQ(Column("select distinct caption from tstructs where name='sales'"), std::vector<std::string>{"Sales"});
  EXPECT_EQ(Column("select workflow from tstructs where name='sales' and blobno=1"), std::vector<std::string>{"t"});

  // A name in capitals finds the rows stored in small letters.
  EXPECT_EQ(prov->GetStructure("tstructs", "SALES", "", "")->XML(), saved);
  // With an empty name the structure is looked up by its caption.
  EXPECT_EQ(prov->GetStructure("tstructs", "", "Sales", "")->XML(), saved);

  EXPECT_EQ(CacheXml("sales.tstructs"), saved);
  // Comparing the whole listing also catches leftover files that the loop below does not name.
  EXPECT_EQ(FolderFiles(Cache("")), (std::vector<std::string>{"sales.tstructs", "salesman.res"}));
  for (const char* stale : {"sales.res", "sales.cls", "sales.pfx", "sales.agf", "sales_cust.cds"})
    EXPECT_FALSE(CacheExists(stale)) << stale;
  EXPECT_TRUE(CacheExists("salesman.res"));
  EXPECT_EQ(ErrorLog(), "");
}

TEST_P(StoreStorage, AbsentDefinitionsReadAsAnEmptyRoot) {
  // A marker value: reads that find nothing must leave the name of the last structure found as it
  // was.
  prov->GetStructName = "kept";
  EXPECT_EQ(prov->GetStructure("tstructs", "nothing", "", "")->XML(), "<root/>");
  EXPECT_EQ(prov->GetStructure("iviews", "", "No caption", "")->XML(), "<root/>");
  EXPECT_EQ(prov->GetStructure("lviews", "nothing", "", "", "bob")->XML(), "<root/>");
  EXPECT_EQ(prov->GetStructure("lviews", "nothing", "", "", "bob", "sale")->XML(), "<root/>");
  EXPECT_EQ(prov->GetStructName, "kept");
  // Unlike GetStructure, which gives an empty root, GetPage answers a missing page with null, so
  // its callers must test for it.
  EXPECT_EQ(prov->GetPage("a", "b", "c"), nullptr);
}

TEST_P(StoreStorage, TextPropsJoinInBlobnoOrderAndNamesMayHoldCommas) {
  // Stored out of order: the read must not depend on the order of the rows.
  Exec("insert into iviews (name, caption, props, blobno) values ('a,b', 'Cap, x', '<b>2</b></root>', 2)");
  // The blanks before the root are absent from the expected text, so they do not survive the read.
  Exec("insert into iviews (name, caption, props, blobno) values ('a,b', 'Cap, x', '  <root><a>1</a>', 1)");
  // A decoy: if the name or the caption were cut at its comma, 'a' or 'Cap' would match this row
  // and return the wrong root.
  Exec("insert into iviews (name, caption, props, blobno) values ('a', 'Cap', '<root>wrong</root>', 1)");
  const std::string expected = "<root><a>1</a><b>2</b></root>";
  EXPECT_EQ(prov->GetStructure("iviews", "A,B", "", "")->XML(), expected);
  EXPECT_EQ(prov->GetStructure("iviews", "", "Cap, x", "")->XML(), expected);
  // Captions are compared exactly (MariaDB's collation compares text
  // case-blind by itself).
  if (db->Pg()) {
    // Only PostgreSQL can show the exact comparison, as there the small first letter finds no row.
    EXPECT_EQ(prov->GetStructure("iviews", "", "cap, x", "")->XML(), "<root/>");
  }
}

TEST_P(StoreStorage, PerUserReadsFallBackToTheUserAll) {
  // The two rows share a name and differ in user and transaction, so the root's v attribute tells
  // which one a read picked.
  Exec("insert into lviews (name, caption, props, blobno, username, transid) values "
       "('List1', 'For all', '<root v=\"all\"/>', 1, 'all', '')");
  Exec("insert into lviews (name, caption, props, blobno, username, transid) values "
       "('List1', 'For bob', '<root v=\"bob\"/>', 1, 'bob', 'sale')");

  // No row belongs to carol, so the one of "all" is returned. The stored props hold only v: name
  // and caption are added to the root from the row, in the stored spelling "List1" rather than the
  // requested "list1".
  IXMLDocument d = prov->GetStructure("lviews", "list1", "", "", "carol");
  EXPECT_EQ(d->XML(), "<root v=\"all\" name=\"List1\" caption=\"For all\"/>");
  EXPECT_EQ(prov->GetStructName, "List1");
  EXPECT_EQ(prov->GetStructCaption, "For all");

  // Without a transaction in the request, bob's own row is found although it is stored under
  // 'sale'.
  EXPECT_EQ(prov->GetStructure("lviews", "list1", "", "", "bob")->DocumentElement().Attribute("v"), "bob");
  EXPECT_EQ(prov->GetStructure("lviews", "list1", "", "", "bob", "sale")->DocumentElement().Attribute("v"), "bob");
  // Another transaction of bob's falls back to the rows of "all" with no transaction.
  EXPECT_EQ(prov->GetStructure("lviews", "list1", "", "", "bob", "buy")->DocumentElement().Attribute("v"), "all");
  // The caption belongs to the latest read, so it is the one of "all" again after the reads that
  // found bob's row.
  EXPECT_EQ(prov->GetStructCaption, "For all");
}

TEST_P(StoreStorage, ASaveReplacesTheRowsStoredUnderAnotherLetterCase) {
  // The old definition is split over two rows, neither of them well formed alone. Had either
  // survived the save, the one-row expectations below would fail.
  Exec("insert into iviews (name, caption, props, blobno) values ('sales', 'Old', '<root>', 1)");
  Exec("insert into iviews (name, caption, props, blobno) values ('sales', 'Old', 'old</root>', 2)");
  IXMLDocument doc = LoadXMLData("<root readonly=\"t\"><x>new</x></root>");
  // The caption is empty, so the name serves as caption, as checked below.
  prov->SetStructure("iviews", "Sales", "", doc, false);
  const std::string saved = doc->XML();
  // The save drops the readonly mark from the caller's document as well, so it is not stored.
  EXPECT_EQ(doc->DocumentElement().Attribute("readonly"), "");
  EXPECT_EQ(doc->DocumentElement().Attribute("caption"), "Sales");

  EXPECT_EQ(Column("select name from iviews"), std::vector<std::string>{"Sales"});
  EXPECT_EQ(Column("select props from iviews"), std::vector<std::string>{saved});
  EXPECT_EQ(prov->GetStructure("iviews", "sales", "", "")->XML(), saved);
  // The copy is named with the spelling given to the save, not with that of the replaced rows.
  EXPECT_EQ(CacheXml("Sales.iviews"), saved);
  // The props go from memory to the rows: no file passes between, and the
  // structure folder holds the copy alone.
  EXPECT_FALSE(std::filesystem::exists(StartPath() + "temp"));
  EXPECT_EQ(FolderFiles(Cache("")), std::vector<std::string>{"Sales.iviews"});

  // A document with its declaration keeps it, as in a file of it.
  IXMLDocument declared = LoadXMLData("<root><x>d</x></root>");
  // XML() leaves the declaration out, which is why the expected row puts it in front by hand.
  declared->SetDeclaration(true);
  prov->SetStructure("iviews", "Sales", "", declared, false);
  EXPECT_EQ(Column("select props from iviews"),
            std::vector<std::string>{"<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + declared->XML()});
}

TEST_P(StoreStorage, StampsOfOrdinarySavesAndImports) {
  IXMLDocument doc = LoadXMLData("<root/>");
  // With no name given, the first 15 characters of the caption become the name:
  // "Acaptionlongerthanfifteen" gives "Acaptionlongert".
  prov->SetStructure("iviews", "", "Acaptionlongerthanfifteen", doc, false);
  IXMLNode r = doc->DocumentElement();
  const std::string now = r.Attribute("createdon");
  EXPECT_FALSE(now.empty());
  EXPECT_EQ(r.Attribute("name"), "Acaptionlongert");
  // On a first save the creation and update stamps are the same moment, so one value serves for
  // both.
  EXPECT_EQ(r.Attribute("updatedon"), now);
  EXPECT_EQ(r.Attribute("createdby"), "tester");
  EXPECT_EQ(r.Attribute("updatedby"), "tester");
  // Before any import the attribute exists but is empty, while the column holds null. The coalesce
  // in the query tells null apart from an empty string.
  EXPECT_TRUE(r.HasAttribute("importedon"));
  EXPECT_EQ(r.Attribute("importedon"), "");
  EXPECT_EQ(Column("select coalesce(importedon, 'null') from iviews where name='Acaptionlongert'"),
            std::vector<std::string>{"null"});
  EXPECT_EQ(Column("select createdon from iviews where name='Acaptionlongert'"), std::vector<std::string>{now});

  // An import over the stored structure keeps the stored creation and the
  // document's own update stamps.
  IXMLDocument imp = LoadXMLData("<root createdon=\"elsewhere\" updatedon=\"01/01/2020 10:00:00\" updatedby=\"maker\"/>");
  gf->username = "importer";
  // The last argument marks the save as an import.
  prov->SetStructure("iviews", "Acaptionlongert", "Imported", imp, true);
  IXMLNode i = imp->DocumentElement();
  // The "elsewhere" brought by the document gives way to the stored creation time.
  EXPECT_EQ(i.Attribute("createdon"), now);
  EXPECT_EQ(i.Attribute("createdby"), "tester");
  EXPECT_EQ(i.Attribute("updatedon"), "01/01/2020 10:00:00");
  EXPECT_EQ(i.Attribute("updatedby"), "maker");
  EXPECT_EQ(i.Attribute("importedby"), "importer");
  EXPECT_FALSE(i.Attribute("importedon").empty());
  EXPECT_EQ(Column("select concat(createdby, '/', updatedby, '/', importedby) from iviews"),
            std::vector<std::string>{"tester/maker/importer"});

  // An ordinary save afterwards keeps the stored import stamps.
  gf->username = "editor";
  IXMLDocument again = prov->GetStructure("iviews", "Acaptionlongert", "", "");
  // Only the updating user changes from "maker" to "editor"; creator and importer stay.
  prov->SetStructure("iviews", "Acaptionlongert", "Imported", again, false);
  EXPECT_EQ(Column("select concat(createdby, '/', updatedby, '/', importedby) from iviews"),
            std::vector<std::string>{"tester/editor/importer"});
}

TEST_P(StoreStorage, AFailedWriteIsReportedAndLeavesNoCacheCopy) {
  struct Case {
    std::string kind;
    bool service;
  };
  // Both ways of storing props, compressed and text, are tried with and without a service run,
  // since the run decides whether the failure is raised or only logged.
  const Case cases[] = {{"tstructs", true}, {"tstructs", false}, {"iviews", true}, {"iviews", false}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind + (c.service ? " service" : " interactive"));
    // Each case gets its own name, fail0 to fail3, so no case sees the rows of another.
    const std::string name = "fail" + std::to_string(n++);
    gf->IsService = c.service;
    IXMLDocument good = LoadXMLData("<root><v>good</v></root>");
    prov->SetStructure(c.kind, name, "Good", good, false);
    const std::string stored = good->XML();
    // The good save left a copy. It is removed so that a copy found later could only come from the
    // failed save.
    std::filesystem::remove(Cache(name + "." + c.kind));
    // The log is emptied for each case, or the message of an earlier one would satisfy the search
    // below.
    WriteFile("Errorslog/vykerrorlog.txt", "");

    // The caption is wider than its column: the row cannot be written.
    IXMLDocument bad = LoadXMLData("<root><v>bad</v></root>");
    const std::string wide(80, 'c');
    if (c.service)
      EXPECT_THROW(prov->SetStructure(c.kind, name, wide, bad, false), Exception);
    else
      EXPECT_NO_THROW(prov->SetStructure(c.kind, name, wide, bad, false));
    EXPECT_NE(ErrorLog().find("\\uQnProvider\\SetStructure - "), std::string::npos) << ErrorLog();
    EXPECT_FALSE(CacheExists(name + "." + c.kind));
    EXPECT_FALSE(CacheExists(name + ".xml"));
    // Here the save runs without a caller's transaction, so it must have ended its own even though
    // it failed.
    EXPECT_FALSE(mgr->InTransaction());
    // The rows deleted before the failure are back.
    EXPECT_EQ(prov->GetStructure(c.kind, name, "", "")->XML(), stored);
  }
}

TEST_P(StoreStorage, ASaveInsideTheCallersTransactionNeverEndsIt) {
  mgr->StartTransaction("s1proj");
  IXMLDocument doc = LoadXMLData("<root><v>1</v></root>");
  prov->SetStructure("iviews", "intrans", "In", doc, false);
  ASSERT_TRUE(mgr->InTransaction());
  // The read sees the rows not yet committed, as it runs in the same transaction.
  EXPECT_EQ(prov->GetStructure("iviews", "intrans", "", "")->XML(), doc->XML());
  mgr->RollBack("s1proj");
  // The rollback takes the rows away, which proves that the save did not commit them.
  EXPECT_EQ(prov->GetStructure("iviews", "intrans", "", "")->XML(), "<root/>");

  // A failure inside the caller's transaction is raised, also outside a
  // service run, and the transaction stays the caller's to end.
  gf->IsService = false;
  // Removing a file that is not there is no error, so this holds whether or not a copy outlived
  // the rollback.
  std::filesystem::remove(Cache("intrans.iviews"));
  mgr->StartTransaction("s1proj");
  IXMLDocument bad = LoadXMLData("<root/>");
  EXPECT_THROW(prov->SetStructure("iviews", "intrans", std::string(80, 'c'), bad, false), Exception);
  // Checked before the rollback below, which is the caller's own and would otherwise hide a
  // transaction ended by the save.
  EXPECT_TRUE(mgr->InTransaction());
  EXPECT_FALSE(CacheExists("intrans.iviews"));
  mgr->RollBack("s1proj");
}

TEST_P(StoreStorage, PrintTemplatesAreExtractedUnderThePrintDefinitionsName) {
  const std::string part1(30000, 'x'), part2 = "tail";
  // The second part is inserted first, so the template comes out right only if it is joined by
  // blobno.
  Exec("insert into prints (name, caption, template, blobno) values ('invprint', 'Inv', " + Hex(part2) + ", 2)");
  Exec("insert into prints (name, caption, template, blobno) values ('invprint', 'Inv', " + Hex(part1) + ", 1)");
  Exec("insert into prints (name, caption, template, blobno) values ('other', 'Other', " + Hex("wrong") + ", 1)");
  // The folder in the file name is dropped: C:\forms\inv.rtf is extracted as Docs/inv.rtf.
  IXMLDocument def = LoadXMLData("<root filename=\"C:\\forms\\inv.rtf\"/>");
  prov->SetStructure("printprops", "InvPrint", "Invoice", def, false);
  // No row in prints matches this definition, so reading it must not leave an empty file behind.
  IXMLDocument none = LoadXMLData("<root filename=\"none.rtf\"/>");
  prov->SetStructure("printprops", "noprint", "No template", none, false);

  // A list view read before must not redirect the template.
  prov->GetStructName = "other";
  // The leftover name "other" has a template of its own, whose text "wrong" would land in the file
  // if the lookup used that name instead of the definition's.
  prov->GetStructure("printprops", "invprint", "", "");
  EXPECT_EQ(ReadFile("Docs/inv.rtf"), part1 + part2);

  prov->GetStructure("printprops", "noprint", "", "");
  EXPECT_FALSE(std::filesystem::exists(StartPath() + "Docs/none.rtf"));

  // Once extracted, the file is not fetched again.
  WriteFile("Docs/inv.rtf", "edited");
  prov->GetStructure("printprops", "invprint", "", "");
  EXPECT_EQ(ReadFile("Docs/inv.rtf"), "edited");
}

TEST_P(StoreStorage, ReservedAndUnsafeNamesStoreNothing) {
  IXMLDocument doc = LoadXMLData("<root/>");
  // A reserved name is logged without raising, so a caller learns of it only from the log.
  EXPECT_NO_THROW(prov->SetStructure("iviews", "Resource", "", doc, false));
  EXPECT_NE(ErrorLog().find("Resource is an reserved word..Use another name to save the structure.."),
            std::string::npos);
  // The document is still bare: the refusal comes before any stamp is written into it.
  EXPECT_EQ(doc->XML(), "<root/>");

  // The structure name, the user and the kind are each refused with an exception, as they go into
  // file names or, for the kind, name a table.
  EXPECT_THROW(prov->SetStructure("iviews", "../evil", "", doc, false), Exception);
  EXPECT_THROW(prov->SetStructure("iviews", "x", "", "../u", doc, false), Exception);
  EXPECT_THROW(prov->SetStructure("iviews; drop", "x", "", doc, false), Exception);
  EXPECT_EQ(Column("select count(*) from iviews"), std::vector<std::string>{"0"});
  // This is where "../evil" would lead from the folder Structures/app.
  EXPECT_FALSE(std::filesystem::exists(StartPath() + "Structures/evil.iviews"));

  // Names only have to name a file: a caption with blanks still gives the name.
  IXMLDocument named = LoadXMLData("<root/>");
  prov->SetStructure("iviews", "", "Sales report", named, false);
  EXPECT_EQ(Column("select name from iviews"), std::vector<std::string>{"Sales report"});
}

TEST_P(StoreStorage, PerUserSavesAndDeletes) {
  IXMLDocument doc = LoadXMLData("<root><c/></root>");
  // This overload also takes a user and a transaction, and the root is marked with the type
  // "lview".
  prov->SetStructure("lviews", "view1", "View", "bob", "sale", "", doc, false);
  EXPECT_EQ(doc->DocumentElement().Attribute("type"), "lview");
  EXPECT_EQ(Column("select concat(username, '/', transid) from lviews where name='view1'"),
            std::vector<std::string>{"bob/sale"});
  EXPECT_EQ(prov->GetStructure("lviews", "view1", "", "", "bob", "sale")->DocumentElement().ChildNodes().Count(), 1);
  // A per-user copy carries the user as its last extension, so the copies of two users do not
  // overwrite each other.
  EXPECT_EQ(CacheXml("view1.lviews.bob"), doc->XML());

  gf->username = "bob";
  // The delete runs with bob as the current user, and both his row and his cache copy must go.
  prov->DeleteStructure("lviews", "view1", "", "sale");
  EXPECT_EQ(Column("select count(*) from lviews"), std::vector<std::string>{"0"});
  EXPECT_FALSE(CacheExists("view1.lviews.bob"));

  // The overloads with a transaction id write their failure under their own
  // name, spelled as the system spells it.
  gf->IsService = true;
  for (bool withPurpose : {false, true}) {
    // The check below wants the message at the very start of the log, so the log must be empty
    // before each attempt.
    WriteFile("Errorslog/vykerrorlog.txt", "");
    IXMLDocument bad = LoadXMLData("<root/>");
    const std::string wide(80, 'c');
    if (withPurpose)
      EXPECT_THROW(prov->SetStructure("lviews", "view2", wide, "bob", "sale", "", bad, false), Exception);
    else
      EXPECT_THROW(prov->SetStructure("lviews", "view2", wide, "bob", "sale", bad, false), Exception);
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
    // The small p in "uQnprovider" differs from the spelling in the failure test above and must
    // stay so.
    EXPECT_EQ(ErrorLog().rfind("\\uQnprovider\\SetStructure(Overload with 7 params) - ", 0), 0u)
        << ErrorLog();
  }
}

// Each test runs once for each of these names, which choose the server and with it the branches on
// db->Pg().
INSTANTIATE_TEST_SUITE_P(StoreStorageServers, StoreStorage, ::testing::Values("postgre", "mysql"));

}  // namespace
