// What a save does after the record's rows are written: provisional
// auto-numbers replaced by their final values, the attachment rows of the
// files the caller names, and the image rows of the image fields with the
// image check of the validation. All inside the caller's transaction.

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/engine/dbcall_fixture.h"
#include "transaction/UGelmarEVAL.h"

namespace {

using namespace dbcalltest;

class DbCallAttach : public DbCallTest {
 protected:
  void Prepare() override {
    DbCallTest::Prepare();
    const std::string blob = db->Pg() ? "bytea" : "longblob";
    for (const char* t : {"dcdocattach", "dcschattach"})
      Exec(std::string("create table ") + t + " (recordid varchar(20), recid varchar(120), filename varchar(100), "
           "template " + blob + ", blobno numeric(3), primary key (recid, blobno))");
    for (const char* t : {"dcimgphoto", "dcimgsign", "dcimglogo"})
      Exec(std::string("create table ") + t + " (recordid numeric(16), blobno numeric(3), ftype varchar(10), img " +
           blob + ")");
  }
  bool Exists(const std::string& relative) const { return std::filesystem::exists(StartPath() + relative); }
  std::string SavingFails(TDbCall& c) {
    try {
      InTransaction([&] { c.SaveData(); });
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  // The stored record loaded again with all its rows kept, validated and
  // saved with the record document given (nil: none).
  void Resave(TDbCall& c, int64_t id, IXMLDocument doc) {
    c.LoadData(id);
    for (int i = 0; i < c.NewMaxRows.Count(); ++i)
      if (c.NewMaxRows[i] != "*") c.NewMaxRows.SetStrings(i, c.maxrows[i]);
    c.XMLData = doc;
    ASSERT_EQ(c.ValidateData(), "");
    InTransaction([&] { c.SaveData(); });
  }
};

// ---- attachments

TEST_P(DbCallAttach, TheFilesBecomeRowsOfTheRecordWithAndWithoutSchema) {
  // The project schema itself, so that the qualified tables are the ones made here.
  std::string xml = DocXml("", "dcsch");
  xml.insert(xml.find("</header>"), "<a24>" + db->name + "</a24>");
  StoreDoc("dcsch", xml);
  const struct {
    const char *transid, *table;
    bool schema;
  } variants[] = {{"dcdoc", "dcdocattach", false}, {"dcsch", "dcschattach", true}};
  for (const auto& v : variants) {
    SCOPED_TRACE(v.transid);
    WriteFile("a.txt", "first file\r\n");
    WriteFile("b.bin", std::string("\0\x01\xff", 3));
    trace.clear();
    auto c = NewCall(v.transid);
    c->attachments = "a.txt,b.bin";
    const std::string id = Id(SaveNew(*c, "A-1"));
    EXPECT_EQ(Rows(std::string("select recordid, recid, filename from ") + v.table + " order by recid"),
              id + "," + id + "$a.txt,a.txt|" + id + "," + id + "$b.bin,b.bin");
    EXPECT_TRUE(Traced("Saving attachments"));
    // The second registration goes to the schema and type written together:
    // a table nobody made, whose failure is only traced. Without a schema it
    // would write the same row again.
    bool second = false;
    for (const auto& line : trace) second = second || StartsStr("Attachment a.txt under ", line);
    EXPECT_EQ(second, v.schema);
    if (v.schema) {
      EXPECT_FALSE(Traced("Attachment a.txt under " + db->name + "dcsch : done"));
    }
    std::filesystem::remove(StartPath() + "a.txt");
    prov->ViewAttachment(v.table, id, "a.txt");
    EXPECT_EQ(ReadFile("a.txt"), "first file\r\n");
  }
  // Without names nothing is stored or traced.
  trace.clear();
  auto c = NewCall();
  SaveNew(*c, "A-2");
  EXPECT_FALSE(Traced("Saving attachments"));
  EXPECT_EQ(Count("dcdocattach"), 2);
}

TEST_P(DbCallAttach, AFileThatCannotBeStoredFailsTheSave) {
  WriteFile("a.txt", "first file");
  const std::string before = Dump();
  auto c = NewCall();
  c->attachments = "a.txt,missing.txt";
  Header(*c, "A-3");
  Line(*c, "bolt", "1", "1");
  ASSERT_EQ(c->ValidateData(), "");
  EXPECT_EQ(SavingFails(*c), "<error> File :" + StartPath() + "missing.txt does not exists.</error>");
  EXPECT_EQ(Dump(), before);
  EXPECT_EQ(Count("dcdocattach"), 0) << "the first file went with the rollback";
}

// ---- images

class DbCallImages : public DbCallAttach {
 protected:
  void Prepare() override {
    DbCallAttach::Prepare();
    // photo and sign must not be empty, logo may.
    StoreDoc("dcimg", DocXml("", "dcimg",
                             Saved("photo", "i") + Saved("sign", "i") + Saved("logo", "i", "<a9>True</a9>")));
  }
  static IXMLDocument Data(const std::string& elements) {
    return LoadXMLData("<root><data>" + elements + "</data></root>");
  }
  void Images(const std::string& photo, const std::string& sign, const std::string& logo) {
    WriteFile(photo, "photo " + photo);
    WriteFile(sign, "sign " + sign);
    if (!logo.empty()) WriteFile(logo, "logo " + logo);
  }
  // recordid:ftype of each image table, and the content of the photo.
  std::string Stored(int64_t id) {
    std::string all;
    for (const char* t : {"dcimgphoto", "dcimgsign", "dcimglogo"})
      all += Rows(std::string("select recordid, ftype from ") + t) + ";";
    const std::string back = prov->LoadImage("dcimgphoto", "back", id);
    return all + (back.empty() ? "" : ReadFile(back));
  }
};

TEST_P(DbCallImages, ARequiredImageFieldMustBeNamed) {
  const struct {
    const char* xml;
    const char* error;
  } cases[] = {
      {"<root><data><photo>p.png</photo></data></root>", "Image field sign can not be left empty."},
      {"<root><data><photo>p.png</photo><sign/></data></root>", "Image field sign can not be left empty."},
      {"<root><data><photo></photo><sign>s.png</sign></data></root>", "Image field photo can not be left empty."},
      {"<root><data><sign>s.png</sign><photo>p.png</photo></data></root>", ""},
      {"<root><varlist><row><photo>p.png</photo><sign>s.png</sign></row></varlist></root>", ""},
      {"<root><varlist><row><photo>p.png</photo></row></varlist></root>", "Image field sign can not be left empty."},
      {"", ""},  // no record document
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.xml);
    auto c = NewCall("dcimg");
    Header(*c, "I-1");
    Line(*c, "bolt", "1", "1");
    if (*k.xml) c->XMLData = LoadXMLData(k.xml);
    std::string error;
    try {
      EXPECT_EQ(c->ValidateData(), "");
    } catch (const Exception& e) {
      error = e.Message();
    }
    EXPECT_EQ(error, k.error);
  }
}

TEST_P(DbCallImages, TheRecordDocumentDecidesWhatIsStoredAndRemoved) {
  Images("p1.png", "s1.jpg", "l1.gif");
  auto c = NewCall("dcimg");
  c->XMLData = Data("<photo>p1.png</photo><sign>s1.jpg</sign><logo>l1.gif</logo>");
  const int64_t id = SaveNew(*c, "I-2");
  const std::string i = Id(id);
  EXPECT_EQ(Stored(id), i + ",png;" + i + ",jpg;" + i + ",gif;photo p1.png");
  for (const char* f : {"p1.png", "s1.jpg", "l1.gif"}) EXPECT_FALSE(Exists(f)) << f << " was stored and removed";

  // A save without a record document, as every scheduled save is, keeps them.
  auto s = NewCall("dcimg");
  Resave(*s, id, nullptr);
  EXPECT_EQ(Stored(id), i + ",png;" + i + ",jpg;" + i + ",gif;photo p1.png");

  // A field the document leaves out keeps its image; a named one is replaced.
  Images("p2.png", "s2.jpg", "");
  Resave(*s, id, Data("<photo>p2.png</photo><sign>s2.jpg</sign>"));
  EXPECT_EQ(Stored(id), i + ",png;" + i + ",jpg;" + i + ",gif;photo p2.png");

  // Named with an empty text, the image goes.
  Images("p3.png", "s3.jpg", "");
  Resave(*s, id, Data("<photo>p3.png</photo><sign>s3.jpg</sign><logo></logo>"));
  EXPECT_EQ(Stored(id), i + ",png;" + i + ",jpg;;photo p3.png");
}

TEST_P(DbCallImages, AnImageThatCannotBeStoredFailsTheSave) {
  WriteFile("p1.png", "photo");
  const std::string before = Dump();
  auto c = NewCall("dcimg");
  Header(*c, "I-3");
  Line(*c, "bolt", "1", "1");
  c->XMLData = Data("<photo>p1.png</photo><sign>nosuch.jpg</sign>");
  ASSERT_EQ(c->ValidateData(), "");
  EXPECT_EQ(SavingFails(*c), "Could not save image...");
  EXPECT_EQ(Dump(), before);
  EXPECT_TRUE(Exists("p1.png")) << "a failed save removes no file";
}

// ---- auto-numbers posted after the maps

class DbCallAutoGen : public DbCallTest {
 protected:
  void Prepare() override {
    DbCallTest::Prepare();
    // The numbering rows of these tests, in place of the schema's own table.
    Exec("drop table sequence");
    Exec("create table sequence (sequenceid bigint, transtype varchar(10), fieldname varchar(20), prefix "
         "varchar(30), prefixfield varchar(30), activesequence varchar(1), description varchar(50), lastno integer, "
         "noofdigits integer)");
    Exec("insert into sequence (sequenceid, transtype, fieldname, prefix, prefixfield, activesequence, lastno, "
         "noofdigits) values (1, 'dcauto', 'docno', 'INV', '', 'T', 7, 4)");
    // Its transaction ids are longer than the schema's usersequence takes.
    Exec("drop table usersequence");
    Exec("create table usersequence (transtype varchar(10), fieldname varchar(20), uname varchar(30), prefix "
         "varchar(30))");
    Exec("alter table dchdr add docref varchar(20)");
    // docno is numbered; docref follows it and refuses the number the
    // parser variable "blocked" names.
    std::string xml = DocXml("", "dcauto",
                             Saved("docref", "c",
                                   "<a6>to be calculated</a6><a13>docno</a13>"
                                   "<a14>iif(docref=blocked,{ is taken},{T})</a14>"));
    const std::string entered = "<a6>to be entered</a6><a15>True</a15><a7><a22/></a7></docno>";
    xml.replace(xml.find(entered), entered.size(), "<a6>autogenerate</a6><a15>True</a15><a58>edocref</a58><a7><a22/><a41/></a7></docno>");
    StoreDoc("dcauto", xml);
  }
  void Settings(TGeneralFunctions& g) override {
    DbCallTest::Settings(g);
    g.PostAutoGen = true;
    g.AutoGenData = std::make_unique<TAutoGenList>();
  }
  std::unique_ptr<TDbCall> Validated() {
    auto c = NewCall("dcauto");
    c->ClearFields = false;
    c->Parser->RegisterVar("blocked", 'c', "");
    Header(*c, "");
    Line(*c, "bolt", "2", "10");
    EXPECT_EQ(c->ValidateData(), "");
    // A number the validator keeps as it is.
    auto mod = std::make_unique<TAutoGenRec>();
    mod->Transid = "dcauto";
    mod->FieldName = "remarks";
    mod->TableName = "dcfoot";
    mod->RType = "mod";
    mod->Value = "KEPT-1";
    mod->RecordId = 999;
    gf->AutoGenData->push_back(std::move(mod));
    return c;
  }
  const TAutoGenRec* Entry(const std::string& type) const {
    for (const auto& a : *gf->AutoGenData)
      if (a->RType == type) return a.get();
    return nullptr;
  }
};

TEST_P(DbCallAutoGen, TheFinalNumberReplacesTheProvisionalOneAfterTheMaps) {
  auto c = Validated();
  InTransaction([&] { c->SaveData(); });
  const int64_t id = c->LastSavedId;
  // The row, the value that follows it, the generated document the gen map
  // posted with the provisional number, and the store all carry the final one.
  EXPECT_EQ(Rows("select docno, docref from dchdr"), "INV0007,INV0007");
  EXPECT_EQ(Rows("select lastno from sequence"), "8");
  EXPECT_EQ(Rows("select gdocno from dcgenhdr"), "INV0007");
  EXPECT_EQ(c->StoreData->GetFieldValue("docno", 1), "INV0007");
  EXPECT_EQ(c->AutoGenString, "docno*-INV0007");
  // The generated document's entry was numbered in its own table only.
  const TAutoGenRec* dep = Entry("dep");
  ASSERT_NE(dep, nullptr);
  EXPECT_EQ(dep->Transid, "dcgen");
  EXPECT_EQ(dep->Value, "INV0007");
  for (const auto& v : c->StoreData->FieldList) EXPECT_NE(v->FieldName, dep->FieldName);
  // The kept number was not touched.
  const TAutoGenRec* mod = Entry("mod");
  ASSERT_NE(mod, nullptr);
  EXPECT_EQ(mod->Value, "KEPT-1");
  EXPECT_EQ(c->StoreData->GetFieldValue("remarks", 1), "");
  EXPECT_NE(id, 0);
}

// One engine saving record after record: the entries of the first save
// are not numbered again by the second.
TEST_P(DbCallAutoGen, EachSaveNumbersOnlyItsOwnRecord) {
  auto c = NewCall("dcauto");
  c->Parser->RegisterVar("blocked", 'c', "");
  for (int i = 0; i < 2; ++i) {
    Header(*c, "");
    Line(*c, "bolt", "1", "1");
    ASSERT_EQ(c->ValidateData(), "");
    InTransaction([&] { c->SaveData(); });
  }
  EXPECT_EQ(Rows("select docno from dchdr order by dchdrid"), "INV0007|INV0008");
  EXPECT_EQ(Rows("select gdocno from dcgenhdr order by dcgenhdrid"), "INV0007|INV0008");
  EXPECT_EQ(Rows("select lastno from sequence"), "9");
}

TEST_P(DbCallAutoGen, ARefusedRefreshRaisesAndTheRollbackKeepsTheNumberFree) {
  auto c = Validated();
  const std::string before = Dump();
  // The provisional number passes; the final one is refused.
  c->Parser->RegisterVar("blocked", 'c', "INV0007");
  try {
    InTransaction([&] { c->SaveData(); });
    ADD_FAILURE() << "the refused refresh did not raise";
  } catch (const ESqlError& e) {
    EXPECT_NE(std::string(e.what()).find("is taken"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Dump(), before);
  EXPECT_EQ(Rows("select lastno from sequence"), "7");
  EXPECT_NE(Entry("auto"), nullptr) << "the pending entries stay";
}

INSTANTIATE_TEST_SUITE_P(Servers, DbCallAttach, ::testing::Values("postgre", "mysql"));
INSTANTIATE_TEST_SUITE_P(Servers, DbCallImages, ::testing::Values("postgre", "mysql"));
INSTANTIATE_TEST_SUITE_P(Servers, DbCallAutoGen, ::testing::Values("postgre", "mysql"));

}  // namespace
