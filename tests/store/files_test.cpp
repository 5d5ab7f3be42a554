// Attachments, images and stored files on PostgreSQL and MariaDB: files go
// into blob rows and come back byte for byte, a missing file stops a list
// with the first files stored, and names from callers or the database never
// lead outside the start folder.

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/StrUtils.h"
#include "tests/store/store_fixture.h"

namespace {

// Bytes of every value, a NUL among them, over several 30000-byte pieces.
std::string Binary(size_t n) {
  // The generator is a fixed 32-bit recurrence seeded with 77, so Binary(n) gives the same bytes
  // at every call and a test may build the expected content anew instead of keeping it.
  std::string s;
  uint32_t v = 77;
  for (size_t i = 0; i < n; ++i) {
    v = v * 1103515245u + 12345u;
    // The byte is taken from bits 16 to 23 because the low bits of such a recurrence repeat after
    // a short cycle. The first value is 3366307586, which gives the byte 0xA5.
    s += static_cast<char>(v >> 16);
  }
  return s;
}

// Each test gets the three tables below and reaches them through prov, the provider under test.
// Count and Column look at the rows directly, Exists and ReadFile at the start folder, so both
// ends of a transfer are checked without relying on the provider's own answer.
class StoreFiles : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "s4proj"; }
  void Settings(TGeneralFunctions& g) override {
    g.username = "tester";
    g.connectionname = "s4proj";
    // The tests search the collected trace for the messages about stored files.
    KeepTrace(g);
  }
  void Prepare() override {
    const std::string blob = db->Pg() ? "bytea" : "longblob";
    // A file takes one row per piece, told apart by blobno, so the key is recid with blobno.
    // Inserting a file again without clearing or updating its rows would break this key.
    Exec("create table salesattach (recordid varchar(20), recid varchar(120), filename varchar(100), "
         "template " + blob + ", blobno numeric(3), primary key (recid, blobno))");
    // Neither this table nor salesimgs has a key, so the database would accept leftover or doubled
    // pieces. Replacing an earlier image rests on the provider alone, and the tests count rows to
    // see it.
    Exec("create table salesphoto (recordid numeric(16), blobno numeric(3), ftype varchar(10), img " +
         blob + ")");
    Exec("create table salesimgs (recordid numeric(16), blobno numeric(3), filename varchar(100), img " +
         blob + ")");
  }

  std::string Count(const std::string& table, const std::string& where) {
    return Column("select count(*) from " + table + " where " + where).at(0);
  }
  bool Exists(const std::string& relative) const { return std::filesystem::exists(StartPath() + relative); }
};

// ---- attachments -------------------------------------------------------------------

TEST_P(StoreFiles, AttachmentsRoundTripAndAreFoundByBothReaders) {
  // At 30000 bytes a piece, 65000 bytes split into 30000, 30000 and 5000, so the last piece is a
  // short one.
  const std::string big = Binary(65000), small = "memo text\r\n";
  WriteFile("scan.bin", big);
  WriteFile("Note.txt", small);
  ASSERT_EQ(prov->SetAttachments("sales", "101", "scan.bin,Note.txt"), "done");
  // 65000 bytes are three pieces; each row carries the key and the name.
  EXPECT_EQ(Column("select blobno from salesattach where recid='101$scan.bin' order by blobno"),
            (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(Count("salesattach", "recordid='101' and filename='scan.bin'"), "3");
  // With the sources gone, whatever is read below can only have come out of the database.
  std::filesystem::remove(StartPath() + "scan.bin");
  std::filesystem::remove(StartPath() + "Note.txt");

  // By record id and file name, without regard to the name's case.
  EXPECT_EQ(prov->ViewAttachments("sess", "sales", "101", "SCAN.BIN"), "SCAN.BIN");
  // The file is written under the spelling the caller used, not the stored one. Equal content also
  // shows that the three pieces were joined in blobno order.
  EXPECT_EQ(ReadFile("SCAN.BIN"), big);
  EXPECT_NE(std::find(trace.begin(), trace.end(), "File stored at " + StartPath() + "SCAN.BIN"), trace.end());

  // By the key SetAttachments wrote: the mail sender passes the full table name.
  EXPECT_EQ(prov->ViewAttachment("salesAttach", "101", "note.txt"), StartPath() + "note.txt");
  EXPECT_EQ(ReadFile("note.txt"), small);

  // The order of the names is not part of what is checked, so the list is sorted first; upper case
  // sorts before lower case, hence Note.txt leads.
  std::vector<std::string> names = SplitByChar(prov->GetAttachmentAsStr("sales", 101), ',');
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Note.txt", "scan.bin"}));

  IXMLDocument doc = prov->GetAttachments("sales", "101");
  ASSERT_TRUE(doc);
  IXMLNode root = doc->DocumentElement();
  // Two elements, although scan.bin fills three rows: a file is listed once, not once per piece.
  ASSERT_EQ(root.ChildNodes().Count(), 2);
  EXPECT_EQ(root.ChildNodes()[0].NodeName(), "a0");
  EXPECT_EQ(root.ChildNodes()[1].NodeName(), "a1");
  names = {root.ChildNodes()[0].Text(), root.ChildNodes()[1].Text()};
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Note.txt", "scan.bin"}));

  IXMLDocument e = LoadXMLData("<entry/>");
  // This overload adds an Attachments node to the caller's element, and its children are all named
  // "a" rather than numbered.
  prov->GetAttachments("sales", e->DocumentElement(), 101);
  IXMLNode list = e->DocumentElement().ChildNodes().FindNode("Attachments");
  ASSERT_TRUE(list);
  EXPECT_EQ(list.ChildNodes().Count(), 2);
  EXPECT_EQ(list.ChildNodes()[0].NodeName(), "a");

  // Storing the same name again rewrites the row of that key.
  WriteFile("Note.txt", "second version");
  ASSERT_EQ(prov->SetAttachments("sales", "101", "Note.txt"), "done");
  EXPECT_EQ(Count("salesattach", "recid='101$Note.txt'"), "1");
  prov->ViewAttachments("", "sales", "101", "Note.txt");
  EXPECT_EQ(ReadFile("Note.txt"), "second version");

  EXPECT_EQ(prov->RemoveAttachments("sales", "101", "SCAN.bin,note.TXT"), "done");
  // Zero rows means that every piece of scan.bin went, not just its first.
  EXPECT_EQ(Count("salesattach", "1=1"), "0");
  EXPECT_EQ(ErrorLog(), "");
}

TEST_P(StoreFiles, AMissingFileEndsTheListWithTheEarlierFilesStored) {
  WriteFile("first.txt", "one");
  // The list is worked through in order. third.txt is missing too, but the answer names only
  // second.txt, where the work stopped.
  EXPECT_EQ(prov->SetAttachments("sales", "7", "first.txt,second.txt,third.txt"),
            "<error> File :" + StartPath() + "second.txt does not exists.</error>");
  EXPECT_EQ(Column("select filename from salesattach"), std::vector<std::string>{"first.txt"});
  // A missing file is told only in the returned text; ErrorStr is left for failures such as the
  // database error below.
  EXPECT_EQ(prov->ErrorStr, "");

  // An empty list is a success that changes nothing: the row of first.txt stays.
  EXPECT_EQ(prov->SetAttachments("sales", "7", ""), "done");
  EXPECT_EQ(Count("salesattach", "1=1"), "1");

  // A database failure answers its message and keeps it in ErrorStr: the
  // server's word on the missing table.
  EXPECT_EQ(prov->SetAttachments("nosuch", "7", "first.txt"), prov->ErrorStr);
  // The table name is the first argument followed by the attachment suffix. Lower case makes the
  // check independent of how the server spells the name.
  EXPECT_NE(LowerCase(prov->ErrorStr).find("nosuchattach"), std::string::npos) << prov->ErrorStr;
}

TEST_P(StoreFiles, ListsOfARecordWithoutAttachmentsOrWithoutATable) {
  // A missing table gives a null document, while a table without matching rows gives an empty
  // root, so a caller has to test for null before using the result.
  EXPECT_EQ(prov->GetAttachments("nosuch", "1"), nullptr);
  IXMLDocument doc = prov->GetAttachments("sales", "1");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->XML(), "<root/>");
  // Record id 0 reads nothing, so even a missing table answers "".
  EXPECT_EQ(prov->GetAttachmentAsStr("nosuch", 0), "");
  EXPECT_EQ(prov->GetAttachmentAsStr("sales", 1), "");
  IXMLDocument e = LoadXMLData("<entry/>");
  prov->GetAttachments("sales", e->DocumentElement(), 1);
  // Without attachments the caller's element stays untouched; not even an empty Attachments node
  // is added.
  EXPECT_EQ(e->XML(), "<entry/>");
  // An id that is not a plain number raises instead of widening the condition to all records.
  EXPECT_THROW(prov->GetAttachments("sales", "1 or 1=1"), Exception);
}

TEST_P(StoreFiles, TheStartFolderIsCreatedForAnAttachmentWrittenBack) {
  WriteFile("a.txt", "abc");
  ASSERT_EQ(prov->SetAttachments("sales", "3", "a.txt"), "done");
  // Only the provider's folder moves; StartPath() and ReadFile of the fixture still refer to the
  // original one. The trailing slash matters, as file names are appended directly.
  gf->StartPath = StartPath() + "later/";
  EXPECT_EQ(prov->ViewAttachments("", "sales", "3", "a.txt"), "a.txt");
  EXPECT_EQ(ReadFile("later/a.txt"), "abc");
  gf->StartPath = StartPath() + "again/";
  EXPECT_EQ(prov->ViewAttachment("salesattach", "3", "a.txt"), StartPath() + "again/a.txt");
  EXPECT_EQ(ReadFile("again/a.txt"), "abc");
}

TEST_P(StoreFiles, NamesThatWouldLeaveTheStartFolderAreRefused) {
  WriteFile("ok.txt", "fine");
  ASSERT_EQ(prov->SetAttachments("sales", "5", "ok.txt"), "done");
  // The length 7 keeps the NUL inside the string. Built from the literal alone it would end at
  // "ok", which is an acceptable name.
  const std::string names[] = {"../ok.txt", "/etc/passwd", "sub/ok.txt", "sub\\ok.txt", "..",
                               std::string("ok\0.txt", 7), ""};
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    // SetAttachments takes an empty text as an empty list and answers "done", so this name is
    // tried only with the other calls.
    if (!name.empty()) {
      EXPECT_TRUE(StartsStr("Invalid file name", prov->SetAttachments("sales", "5", name)));
    }
    // The same refusal shows in three ways: ViewAttachments returns the message and keeps it in
    // ErrorStr, ViewAttachment and the SaveImage with a folder raise, and the SaveImage with three
    // arguments answers false.
    const std::string viewed = prov->ViewAttachments("", "sales", "5", name);
    EXPECT_TRUE(StartsStr("Invalid file name", viewed)) << viewed;
    EXPECT_EQ(prov->ErrorStr, viewed);
    EXPECT_THROW(prov->ViewAttachment("salesattach", "5", name), Exception);
    EXPECT_FALSE(prov->SaveImage("salesphoto", name, 1));
    EXPECT_THROW(prov->SaveImage(StartPath(), name, "salesimgs", 1), Exception);
  }
  EXPECT_FALSE(std::filesystem::exists(Dir().parent_path() / "ok.txt"));
  EXPECT_NE(ErrorLog().find("\\uQnProvider\\ViewAttachment - Invalid file name \"../ok.txt\": a plain "
                            "file name without folders is required"),
            std::string::npos);
  // The one row is ok.txt, stored before the loop.
  EXPECT_EQ(Count("salesattach", "1=1"), "1");
  EXPECT_EQ(Count("salesphoto", "1=1"), "0");

  // A file type read from the database is a name part as well.
  Exec("insert into salesphoto (recordid, blobno, ftype) values (9, 1, '/../../x')");
  // The stored type is put after the given name and a dot, so this row would yield "pic./../../x".
  // The check therefore has to cover the finished name, not only the caller's part.
  EXPECT_THROW(prov->LoadImage("salesphoto", "pic", 9), Exception);
  EXPECT_TRUE(StartsStr("Invalid file name", prov->GetObject("salesphoto", "img", "recordid=9")));
  // Table and column names go into statements only when they are names.
  EXPECT_EQ(prov->GetObject("salesphoto; drop table x", "img", "1=1"),
            "Invalid table name \"salesphoto; drop table x\"");
  EXPECT_EQ(prov->GetObject("salesphoto", "img from salesphoto --", "1=1"),
            "Invalid column name \"img from salesphoto --\"");
}

// ---- images --------------------------------------------------------------------------

TEST_P(StoreFiles, AnImageRoundTripsUnderTheTypeAfterItsLastDot) {
  const std::string img = Binary(40000);
  WriteFile("photo.small.jpeg", img);
  ASSERT_TRUE(prov->SaveImage("salesphoto", "photo.small.jpeg", 12));
  EXPECT_FALSE(Exists("photo.small.jpeg")) << "without savedimages the file goes once stored";
  // Two rows because 40000 bytes make pieces of 30000 and 10000, and each piece carries the type.
  EXPECT_EQ(Column("select ftype from salesphoto where recordid=12 order by blobno"),
            (std::vector<std::string>{"jpeg", "jpeg"}));
  EXPECT_NE(std::find(trace.begin(), trace.end(), "Image File Name :" + StartPath() + "photo.small.jpeg"),
            trace.end());

  EXPECT_EQ(prov->LoadImage("salesphoto", "out", 12), "out.jpeg");
  EXPECT_EQ(ReadFile("out.jpeg"), img);
  // GetObject names the file after the column, here img, and adds the stored type.
  EXPECT_EQ(prov->GetObject("salesphoto", "img", "recordid=12"), "openfile," + StartPath() + "img.jpeg");
  EXPECT_EQ(ReadFile("img.jpeg"), img);

  // A second image replaces the first; with savedimages set the file stays listed.
  WriteFile("logo.png", "png bytes");
  // The list starts as a single comma and each saved path is followed by another, so every entry
  // stands between commas.
  prov->savedimages = ",";
  ASSERT_TRUE(prov->SaveImage("salesphoto", "logo.png", 12));
  EXPECT_TRUE(Exists("logo.png"));
  EXPECT_EQ(prov->savedimages, "," + StartPath() + "logo.png,");
  // The earlier image had two pieces and this one has one; a leftover second piece would show here
  // as an extra "jpeg".
  EXPECT_EQ(Column("select ftype from salesphoto where recordid=12"), std::vector<std::string>{"png"});
  EXPECT_EQ(prov->LoadImage("salesphoto", "again", 12), "again.png");
  EXPECT_EQ(ReadFile("again.png"), "png bytes");

  EXPECT_EQ(prov->LoadImage("salesphoto", "none", 13), "");
  EXPECT_EQ(prov->GetObject("salesphoto", "img", "recordid=13"), "");
  EXPECT_FALSE(Exists("none"));
}

TEST_P(StoreFiles, AMissingImageFileFailsAndKeepsTheStoredImage) {
  WriteFile("a.gif", "gif");
  ASSERT_TRUE(prov->SaveImage("salesphoto", "a.gif", 4));
  // The file has to be found missing before the old rows are deleted, or the load below would
  // return an empty name.
  EXPECT_FALSE(prov->SaveImage("salesphoto", "gone.gif", 4));
  EXPECT_EQ(prov->LoadImage("salesphoto", "back", 4), "back.gif");
  EXPECT_EQ(ReadFile("back.gif"), "gif");
  // A failing statement answers false too.
  WriteFile("b.gif", "gif");
  EXPECT_FALSE(prov->SaveImage("nosuchtable", "b.gif", 4));
  // The file is removed only after it has been stored, so a failed save does not lose it.
  EXPECT_TRUE(Exists("b.gif"));
}

TEST_P(StoreFiles, ImagesOfAMultiImageFieldAndCopies) {
  std::filesystem::create_directories(StartPath() + "pics");
  WriteFile("pics/one.png", "first");
  WriteFile("pics/two.png", Binary(31000));
  prov->SaveImage(StartPath() + "pics/", "one.png", "salesimgs", 8);
  prov->SaveImage(StartPath() + "pics/", "two.png", "salesimgs", 8);
  // Saving one.png again replaces the rows of that file name only. two.png of the same record
  // keeps its two pieces, 30000 and 1000 bytes, unlike salesphoto, where a new image replaces the
  // record's old one.
  prov->SaveImage(StartPath() + "pics/", "one.png", "salesimgs", 8);
  EXPECT_TRUE(Exists("pics/one.png"));
  EXPECT_EQ(Count("salesimgs", "recordid=8 and filename='one.png'"), "1");
  EXPECT_EQ(Count("salesimgs", "recordid=8 and filename='two.png'"), "2");
  EXPECT_EQ(Column("select " + std::string(db->Pg() ? "octet_length" : "length") +
                   "(img) from salesimgs where filename='one.png'"),
            std::vector<std::string>{"5"});
  EXPECT_THROW(prov->SaveImage(StartPath() + "pics/", "three.png", "salesimgs", 8), Exception);

  // With a text as last argument, SaveImage copies from one folder and name to another; with a
  // number there, it stores into a table.
  prov->SaveImage(StartPath() + "pics/", "one.png", StartPath(), "copy.png");
  EXPECT_EQ(ReadFile("copy.png"), "first");
  // The target already exists with five bytes and must be overwritten in full.
  prov->SaveImage(StartPath() + "pics/", "two.png", StartPath(), "copy.png");
  EXPECT_EQ(ReadFile("copy.png"), Binary(31000));
  // A copy that cannot be made is not reported.
  EXPECT_NO_THROW(prov->SaveImage(StartPath(), "absent.png", StartPath(), "copy2.png"));
}

// Each test runs once per server name, and the fixture chooses column types and functions through
// db->Pg().
INSTANTIATE_TEST_SUITE_P(Servers, StoreFiles, ::testing::Values("postgre", "mysql"));

}  // namespace
