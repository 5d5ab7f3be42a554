// User profiles and the application's mail settings on PostgreSQL and
// MariaDB: documents and pictures back byte for byte, the pictures and
// names refused, and the "app" properties changed only where the mail
// settings live.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/rtl/FileUtils.h"
#include "tests/admin/admin_fixture.h"

namespace {

using admintest::AdminServerTest;

// The UTF-8 byte order mark, three bytes long, which is why Copy cuts three characters.
const char kBom[] = "\xEF\xBB\xBF";

// SaveUserProfile reads a profile file and the picture it names into the database; GetUserProfile
// writes both back into the start folder under the user's name. The tests compare those files with
// what went in.
class AdminProfiles : public AdminServerTest {
 protected:
  // Gives a file's text without a leading byte order mark, so that a written copy can be compared
  // with the profile as it was built.
  std::string Copy(const std::string& name) {
    std::string text = ReadFile(name);
    return text.rfind(kBom, 0) == 0 ? text.substr(3) : text;
  }
  int Pictures() { return Count("qnuserprofileimage"); }
};

TEST_P(AdminProfiles, ProfileAndPictureComeBackByteForByte) {
  std::string picture;
  // Every byte value once, zero and line ends included, so any text conversion on the way in or
  // out would show.
  for (int i = 0; i < 256; ++i) picture += static_cast<char>(i);
  WriteFile("face.png", picture);
  std::string profile = "<profile imagefile=\"" + StartPath() + "face.png\" imgfileext=\"png\"><about>";
  while (profile.size() < 70000) profile += "Ünïcode & more text ";
  profile += "</about></profile>";
  WriteFile("in.xml", profile);
  KeepTrace(*gf);
  ASSERT_EQ(prov->SaveUserProfile(StartPath() + "in.xml"), "done");
  // A profile of 70000 bytes or more must be spread over several rows; joined in blobno order they
  // give the text back unchanged.
  EXPECT_GE(Count("qnuserprofile"), 3);
  EXPECT_EQ(Joined("select userprofile from qnuserprofile order by blobno"), profile);
  EXPECT_TRUE(Traced("Profile Updated"));
  EXPECT_TRUE(Traced("Image Updated for Profile"));

  // With the source file gone, the picture can come from nowhere but the database.
  std::remove((StartPath() + "face.png").c_str());
  IXMLDocument got = prov->GetUserProfile();
  EXPECT_EQ(got->DocumentElement().Attribute("imgfilename"), StartPath() + "admin.png");
  EXPECT_EQ(ReadFile("admin.png"), picture);
  EXPECT_EQ(Copy("admin.xml"), profile);
  // GetUserProfile adds imgfilename to the document it returns; without it the rest must equal the
  // stored profile. Both sides go through the parser, so differences in layout do not count.
  got->DocumentElement().RemoveAttribute("imgfilename");
  EXPECT_EQ(got->DocumentElement().XML(), LoadXMLData(profile)->DocumentElement().XML());

  // A picture of no bytes and no extension in the profile: the stored
  // profile takes the picture's, and the empty picture comes back empty.
  WriteFile("blank.jpg", "");
  WriteFile("in.xml", "<profile imagefile=\"blank.jpg\"/>");
  ASSERT_EQ(prov->SaveUserProfile("in.xml"), "done");
  // The extension is taken from the file name, blank.jpg giving "jpg", and added to the profile
  // that is stored. The rows of the longer profile before it are gone.
  EXPECT_EQ(Joined("select userprofile from qnuserprofile"), "<profile imagefile=\"blank.jpg\" imgfileext=\"jpg\"/>");
  EXPECT_EQ(Pictures(), 1);
  got = prov->GetUserProfile();
  EXPECT_EQ(got->DocumentElement().Attribute("imgfilename"), StartPath() + "admin.jpg");
  // Existence is checked on its own, because the content of an empty picture says nothing about
  // whether a file was written.
  EXPECT_TRUE(FileExists(StartPath() + "admin.jpg"));
  EXPECT_EQ(ReadFile("admin.jpg"), "");

  // Without a picture the stored one stays and is still handed back.
  WriteFile("in.xml", "<profile/>");
  ASSERT_EQ(prov->SaveUserProfile("in.xml"), "done");
  EXPECT_EQ(Pictures(), 1);
  // The profile stored last has no imgfileext, so the name ends at the dot although the picture is
  // still there.
  EXPECT_EQ(prov->GetUserProfile()->DocumentElement().Attribute("imgfilename"), StartPath() + "admin.");
}

// A picture that is refused does not stop the save: the profile is stored as sent, the answer is
// "done", and only the trace and the missing picture row tell the difference.
TEST_P(AdminProfiles, RefusedPicturesAndNames) {
  namespace fs = std::filesystem;
  // The start path ends in a separator, so the first parent_path merely drops that and the second
  // goes up a level: /t/start/ gives /t. The process id keeps parallel runs apart.
  const fs::path outside = fs::path(StartPath()).parent_path().parent_path() / ("h21out" + std::to_string(getpid()));
  fs::create_directories(outside);
  WriteStringToFile((outside / "secret.png").string(), "secret");
  WriteFile("ok.png", "ok");
  // This link points to a file within the start folder and is refused all the same, so being a
  // link is enough.
  fs::create_symlink(StartPath() + "ok.png", StartPath() + "link.png");
  fs::create_symlink((outside / "secret.png").string(), StartPath() + "away.png");
  fs::create_directories(StartPath() + "dir.png");
  struct Case {
    std::string imagefile;
    bool refused;
  };
  // Full path, climbing path, both links and a folder are refused with a trace line. A file that
  // does not exist stores no picture either, but is not reported as refused.
  const Case cases[] = {
      {(outside / "secret.png").string(), true},
      {"../" + outside.filename().string() + "/secret.png", true},
      {StartPath() + "link.png", true},
      {"away.png", true},
      {"dir.png", true},
      {"missing.png", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.imagefile);
    // Without this a refusal traced for an earlier case could be found again.
    trace.clear();
    KeepTrace(*gf);
    WriteFile("in.xml", "<profile imagefile=\"" + c.imagefile + "\"/>");
    EXPECT_EQ(prov->SaveUserProfile("in.xml"), "done");
    EXPECT_EQ(Pictures(), 0);
    EXPECT_EQ(Traced("Image file refused : " + c.imagefile), c.refused);
    // No imgfileext is added when the picture was not taken.
    EXPECT_EQ(Joined("select userprofile from qnuserprofile"), "<profile imagefile=\"" + c.imagefile + "\"/>");
  }
  // A folder of "allowedfolders" serves.
  gf->QnProps = LoadXMLData("<root><allowedfolders>" + outside.string() + "</allowedfolders></root>");
  // LocalProps has to be set again because it refers to the root of the document just replaced.
  gf->LocalProps = gf->QnProps->DocumentElement();
  WriteFile("in.xml", "<profile imagefile=\"" + (outside / "secret.png").string() + "\"/>");
  EXPECT_EQ(prov->SaveUserProfile("in.xml"), "done");
  // The very file refused in the first case is now stored, so the folder setting made the
  // difference.
  EXPECT_EQ(Pictures(), 1);
  // The folder lies beside the start folder, not in it, so the test removes it itself.
  fs::remove_all(outside);

  EXPECT_EQ(prov->SaveUserProfile(StartPath() + "nosuch.xml"), StartPath() + "nosuch.xml does not exists");
  WriteFile("bad.xml", "<profile>");
  EXPECT_NE(prov->SaveUserProfile("bad.xml"), "done");

  // Names that are no plain file name, and a user with no profile.
  for (const char* user : {"../evil", "a/b", "ravi"}) {
    SCOPED_TRACE(user);
    gf->username = user;
    IXMLDocument got = prov->GetUserProfile();
    EXPECT_EQ(got->DocumentElement().NodeName(), "error");
    EXPECT_NE(got->DocumentElement().Text(), "");
  }
  EXPECT_FALSE(FileExists(StartPath() + "../evil.xml"));
}

TEST_P(AdminProfiles, MailSettingsWithoutAnAppRow) {
  // SetAppProps must then build the whole root, props and mail structure and insert the row
  // itself.
  Exec("delete from qnprops where name = 'app'");
  KeepTrace(*gf);
  const std::string request = "<r><host>mail.example.org</host><port>2525</port><userid>mailer7</userid>"
                              "<password>Pa55-w0rd!</password></r>";
  ASSERT_EQ(prov->SetAppProps(Request(request)), "done");
  EXPECT_EQ(Joined("select props from qnprops where name = 'app'"),
            "<root><props><mail><host>mail.example.org</host><port>2525</port><userid>mailer7</userid>"
            "<password>Pa55-w0rd!</password></mail></props></root>");
  EXPECT_EQ(Rows("select updusername, blobno from qnprops where name = 'app'"), "admin,1");
  EXPECT_NE(Joined("select updatedon from qnprops where name = 'app'"), "");
  EXPECT_EQ(prov->GetAppProps()->DocumentElement().XML(),
            "<root><row caption=\"Mail Settings\"><host>mail.example.org</host><port>2525</port><userid>mailer7</userid>"
            "<password>Pa55-w0rd!</password></row></root>");
  // No line of the trace may hold any of the four values, the host and port included.
  for (const std::string& line : trace)
    for (const char* secret : {"mail.example.org", "2525", "mailer7", "Pa55-w0rd!"})
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
  // The run's mail sender reads what was saved.
  prov->SetMailVars(IXMLNode());
  EXPECT_EQ(gf->MailHost + " " + gf->MailPort + " " + gf->MailUserId + " " + gf->MailPassword,
            "mail.example.org 2525 mailer7 Pa55-w0rd!");
}

TEST_P(AdminProfiles, MailSettingsLeaveTheRestOfTheDocument) {
  Exec("delete from qnprops where name = 'app'");
  // A document over two rows: the rest must come back whole.
  std::string vars;
  while (vars.size() < 40000) vars += "<v" + std::to_string(vars.size()) + ">x</v" + std::to_string(vars.size()) + ">";
  const std::string stored = "<root><props><appvars>" + vars + "</appvars><mail><host>old</host><password>old</password>"
                             "<extra>keep</extra></mail></props><pwdsetting/></root>";
  // The cut at 30000 can fall inside an element, so neither row need be XML by itself; the rows
  // must be joined before they are parsed.
  Exec("insert into qnprops (name, caption, props, blobno) values ('app', 'app', '" + stored.substr(0, 30000) + "', 1)");
  Exec("insert into qnprops (name, caption, props, blobno) values ('app', 'app', '" + stored.substr(30000) + "', 2)");
  // The request names host and userid only. Host is replaced, the password it leaves out is
  // emptied, the unknown "extra" stays in place, and the port and userid that were missing are
  // appended after it.
  ASSERT_EQ(prov->SetAppProps(Request("<r><host>new</host><userid>u</userid></r>")), "done");
  EXPECT_EQ(Joined("select props from qnprops where name = 'app' order by blobno"),
            "<root><props><appvars>" + vars + "</appvars><mail><host>new</host><password/><extra>keep</extra>"
            "<port/><userid>u</userid></mail></props><pwdsetting/></root>");
  EXPECT_EQ(Rows("select caption, updusername from qnprops where name = 'app' order by blobno"), "app,admin|app,admin");

  // A "mail" without "port", and a document without "mail".
  Exec("delete from qnprops where name = 'app'");
  // Settings the document lacks come back as empty elements in a fixed order; with no "mail" at
  // all the row has no children.
  Exec("insert into qnprops (name, props, blobno) values ('app', '<root><props><mail><host>h</host></mail></props></root>', 1)");
  EXPECT_EQ(prov->GetAppProps()->DocumentElement().XML(),
            "<root><row caption=\"Mail Settings\"><host>h</host><port/><userid/><password/></row></root>");
  Exec("update qnprops set props = '<root><props/></root>' where name = 'app'");
  EXPECT_EQ(prov->GetAppProps()->DocumentElement().XML(), "<root><row caption=\"Mail Settings\"/></root>");
}

// The mail settings and profiles must behave alike on both kinds, so no test here branches on the
// server.
INSTANTIATE_TEST_SUITE_P(Servers, AdminProfiles, ::testing::Values("postgre", "mysql"));

}  // namespace
