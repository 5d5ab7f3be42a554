// The images of a record mail, through rows of the bulk e-mail job: from
// the folder under "ZyvImagePath" ("RECID-NAME" by field, "RECID.ext" for
// an image field), from the image server of a structure that keeps image
// paths, and from the image tables; patterns, referred images, one image as
// a file and several as a folder, and image paths that leave their root.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <tuple>

#include "core/uGeneralFunctions.h"
#include "runner/uDoCoreAction.h"
#include "tests/runner/e2e_mail_fixture.h"
#include "transaction/uStoreData.h"
#include "transaction/uStructDef.h"

namespace e2e {
namespace {

struct TImageCase {
  const char* jobid;
  const char* transid;
  const char* recordid;
  const char* attachments;
  const char* message;  // "" for a sent mail
  Texts names;          // the mail's files, sorted
};

class E2eMailImages : public MailTest {
 protected:
  void SetUp() override {
    MailTest::SetUp();
    if (HasFatalFailure()) return;
    // "gdoc": names in dc1_image, one image in the image field photo.
    Exec(std::string("create table ghdr (ghdrid bigint primary key, ") + PrimaryColumns() +
         ", docno varchar(12), dc1_image varchar(200))");
    StoreStructure("gdoc", "<root><header><a1>gdoc</a1><a2>Gallery</a2></header>"
                           "<dc1 cat=\"dc\"><a3>1</a3><a5>ghdr</a5><a6>False</a6></dc1>" +
                               MailField("docno", "c") + MailField("dc1_image", "c") + MailField("photo", "i") +
                               "</root>");
    // "sdoc" keeps image paths: its images are on the image server.
    Exec(std::string("create table shdr (shdrid bigint primary key, ") + PrimaryColumns() +
         ", dc1_image varchar(200), dc1_imagepath varchar(200), dc1_referimages varchar(200))");
    StoreStructure("sdoc", "<root><header><a1>sdoc</a1><a2>Shelf</a2></header>"
                           "<dc1 cat=\"dc\"><a3>1</a3><a5>shdr</a5><a6>False</a6></dc1>" +
                               MailField("dc1_image", "c") + MailField("dc1_imagepath", "c") +
                               MailField("dc1_referimages", "c") + "</root>");
    // Bound values: a backslash is data on both kinds of server.
    TSqlConnection& s = db->Session();
    for (const auto& [id, images] : std::vector<std::pair<std::string, std::string>>{
             {"21", "Front.png,back.png,logo.gif"},
             {"22", "x@refs,5(r1.png,r2.png)@refs,6(r3.png)"},
             {"24", "@..\\secret,5(a.png)"},
             {"26", "@refs,5 or 1(r1.png)"},
             {"27", "@bad-table,21(a.png)"},
             {"28", "@gdocx,21(Extra.png)"}})
      s.Execute("insert into ghdr (ghdrid, docno, dc1_image) values (" + id + ", 'G-" + id + "', " + s.Placeholder(0) +
                    ")",
                qntest::Args({TSqlValue::Of(images)}));
    for (const auto& [id, images, path, refer] : std::vector<std::tuple<std::string, std::string, std::string, std::string>>{
             {"41", "p1.png,p2.png", "shelf\\a", "first.png@ref\\r1.png@ref\\R2.PNG"}, {"42", "p1.png", "..\\x", ""}})
      s.Execute("insert into shdr (shdrid, dc1_image, dc1_imagepath, dc1_referimages) values (" + id + ", " +
                    s.Placeholder(0) + ", " + s.Placeholder(1) + ", " + s.Placeholder(2) + ")",
                qntest::Args({TSqlValue::Of(images), TSqlValue::Of(path), TSqlValue::Of(refer)}));
  }

  void Send(const std::vector<TImageCase>& cases) {
    Exec("delete from zyv_mailjobs");
    for (const auto& c : cases)
      AddJob({c.jobid, c.transid, c.recordid, "", "", std::string(c.jobid) + "@shop.test", "", c.jobid, "",
              c.attachments});
    ForgetRun();
    ASSERT_EQ(RunAction("bulkemail"), 0) << ErrorLog();
  }
  void Check(const std::vector<TImageCase>& cases) {
    const auto mails = Mails();
    const Texts rows = JobRows();
    ASSERT_EQ(rows.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
      const TImageCase& c = cases[i];
      SCOPED_TRACE(c.jobid);
      const bool sent = std::string(c.message).empty();
      EXPECT_EQ(rows[i], std::string(c.jobid) + "|" + (sent ? "1" : "2") + "|" + c.message);
      const peers::TSinkMail* m = MailTo(mails, std::string(c.jobid) + "@shop.test");
      ASSERT_EQ(m != nullptr, sent);
      if (!m) continue;
      EXPECT_EQ(PartNames(*m), c.names);
      for (const auto& p : m->Parts) {
        if (p.Name.empty()) continue;
        const auto want = expected.find(p.Name);
        if (want != expected.end()) {
          EXPECT_EQ(p.Data, want->second) << p.Name;
        }
      }
    }
  }
  void Image(const std::string& path, const std::string& bytes) {
    WriteFile(path, bytes);
    expected[std::filesystem::path(path).filename().string()] = bytes;
  }
  std::map<std::string, std::string> expected;  // file name: bytes as mailed
};

TEST_P(E2eMailImages, FolderAndServerImagesByPattern) {
  Image("srv/imgs/gdoc/dc1_image/21-Front.png", std::string("front\0png", 9));
  Image("srv/imgs/gdoc/dc1_image/21-back.png", "back");
  Image("srv/imgs/gdoc/dc1_image/21-logo.gif", "logo");
  WriteFile("srv/imgs/gdoc/photo/21.jpg", "photo of 21");
  expected["photo.jpg"] = "photo of 21";
  Image("srv/imgs/refs/5-r1.png", "ref one");
  Image("srv/imgs/refs/5-r2.png", "ref two");
  Image("srv/imgs/refs/6-r3.png", "ref three");
  Image("srv/shelf/a/p1.png", "shelf one");
  Image("srv/shelf/a/p2.png", "shelf two");
  Image("srv/ref/r1.png", "server ref one");
  Image("srv/ref/r2.png", "server ref two");
  WriteFile("srv/first.png", "never");
  // The folder store's root is the server's root followed by the image root.
  StartSink("<ZyvImagePath value=\"imgs/\"/><ZyvImageServer value=\" srv \"/>");
  const std::vector<TImageCase> cases = {
      // Several images go as the files of a folder; the image field's
      // "RECID.ext" goes out under the field's name.
      {"c01", "gdoc", "21", "i__*.*", "", {"21-Front.png", "21-back.png", "21-logo.gif", "photo.jpg"}},
      // One image goes as the file itself.
      {"c02", "gdoc", "21", "i__fr*.*", "", {"21-Front.png"}},
      {"c03", "gdoc", "21", "i__Back.PNG", "", {"21-back.png"}},
      {"c04", "gdoc", "21", "i__none.png", "", {}},
      // Referred images: every "@" part but the first, "FOLDER,RECID(NAMES)".
      {"c05", "gdoc", "22", "r__*.*", "", {"5-r1.png", "5-r2.png", "6-r3.png"}},
      {"c06", "gdoc", "22", "r__r2*.*", "", {"5-r2.png"}},
      {"c07", "gdoc", "24", "r__*.*", "File ..\\secret is outside the folders this run may use", {}},
      {"c08", "gdoc", "26", "r__*.*", "Invalid record id \"5 or 1\"", {}},
      // The server: names under the record's own folder, referred images
      // from the second "@" part on.
      {"c09", "sdoc", "41", "i__*.*;r__*.*", "", {"p1.png", "p2.png", "r1.png", "r2.png"}},
      {"c10", "sdoc", "42", "i__*.*", "File ..\\x is outside the folders this run may use", {}},
  };
  Send(cases);
  Check(cases);
  // The folders of the mails are gone once they are sent.
  EXPECT_FALSE(std::filesystem::exists(Dir() / "temp" / "gdoc_21"));
  EXPECT_FALSE(std::filesystem::exists(Dir() / "temp" / "gdoc_22"));
  EXPECT_FALSE(std::filesystem::exists(Dir() / "temp" / "sdoc_41"));
}

TEST_P(E2eMailImages, ImageTablesAndTheNamedFolder) {
  TSqlConnection& s = db->Session();
  for (const char* t : {"gdocdc1_image", "gdocphoto", "gdocx"})
    Exec(std::string("create table ") + t + " (recordid numeric(20), blobno numeric(3), filename varchar(100), ftype "
         "varchar(10), img " + Blob() + ")");
  auto blob = [&](const std::string& table, const std::string& rid, const std::string& name, const std::string& type,
                  const std::string& bytes) {
    s.Execute("insert into " + table + " values (" + rid + ", 1, '" + name + "', '" + type + "', " +
                  s.Placeholder(0) + ")",
              qntest::Args({TSqlValue::Bytes(bytes)}));
    expected[name.empty() ? "photo." + type : name] = bytes;
  };
  blob("gdocdc1_image", "21", "Front.png", "", std::string("db\0front", 8));
  blob("gdocdc1_image", "21", "back.png", "", "db back");
  blob("gdocphoto", "21", "", "jpg", "db photo");
  blob("gdocx", "21", "extra.png", "", "db extra");
  StartSink("<Zyv_EmailFiles value=\"mailimgs\"/>");
  const std::vector<TImageCase> cases = {
      // A name without a stored image ("logo.gif") gives nothing.
      {"d01", "gdoc", "21", "i__*.*", "", {"Front.png", "back.png", "photo.jpg"}},
      {"d02", "gdoc", "21", "i__front.png", "", {"Front.png"}},
      {"d03", "gdoc", "28", "r__*.*", "", {"extra.png"}},
      {"d04", "gdoc", "27", "r__*.*", "Invalid table name \"bad-table\"", {}},
  };
  Send(cases);
  Check(cases);
  EXPECT_FALSE(std::filesystem::exists(Dir() / "temp" / "mailimgs"));
}

// An image root outside the start folder is refused until "allowedfolders"
// names it.
TEST_P(E2eMailImages, AnImageRootMustBeAFolderTheRunMayUse) {
  std::random_device rd;
  const std::filesystem::path ext =
      std::filesystem::temp_directory_path() / ("qn_mailimg_" + std::to_string(getpid()) + "_" + std::to_string(rd()));
  std::filesystem::create_directories(ext / "gdoc" / "dc1_image");
  {
    std::ofstream(ext / "gdoc" / "dc1_image" / "21-back.png") << "outside back";
  }
  expected["21-back.png"] = "outside back";
  StartSink("<ZyvImagePath value=\"" + ext.string() + "/\"/>");
  const std::string refused = "File " + ext.string() + "/ is outside the folders this run may use";
  std::vector<TImageCase> cases = {{"e01", "gdoc", "21", "i__back.png", refused.c_str(), {}}};
  Send(cases);
  Check(cases);
  WriteFile("qnprops.xml", "<root><allowedfolders>" + ext.string() + "</allowedfolders></root>");
  cases[0].message = "";
  cases[0].names = {"21-back.png"};
  Send(cases);
  Check(cases);
  std::filesystem::remove_all(ext);
}

// The image event of a record that was never saved gives nothing.
TEST_P(E2eMailImages, AnUnsavedRecordHasNoImages) {
  TStructDef def(prov.get(), "gdoc", "", "");
  TStoreData sd(&def, "gdoc");
  TDoCoreAction act(prov.get());
  act.StoreData = &sd;
  EXPECT_EQ(act.GetImagesForAttachment("i__*.*", "r__*.*"), "");
  EXPECT_EQ(act.GetImagesForAttachment("", ""), "");
  EXPECT_FALSE(std::filesystem::exists(Dir() / "temp"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, E2eMailImages, ::testing::Values("postgre", "mysql"),
                         [](const auto& info) { return info.param == "postgre" ? "Pg" : "MariaDb"; });

}  // namespace
}  // namespace e2e
