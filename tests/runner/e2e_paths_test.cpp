// Runs of the program whose action names local files outside the start
// folder: the FTP task's download target, an export file and a file to copy.
// Each is refused with the file's name in the error log and nothing appears
// outside, while a folder listed in "allowedfolders" is open to them.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/runner/e2e_fixture.h"
#include "tests/runner/peers/peers.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

class E2ePaths : public RunnerTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    OpenProject(GetParam());
    outside = Dir().string() + "_out";
    allowed = Dir().string() + "_allowed";
    fs::create_directories(outside);
    fs::create_directories(allowed);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(outside, ec);
    fs::remove_all(allowed, ec);
  }
  bool LogHas(const std::string& text) const { return ErrorLog().find(text) != std::string::npos; }
  static std::string Refusal(const std::string& name) {
    return "File " + name + " is outside the folders this run may use";
  }
  // "../NAME" seen from the start folder is NAME in the folder "outside".
  std::string Up(const std::string& name) const {
    return "../" + fs::path(outside).filename().string() + "/" + name;
  }

  std::string outside, allowed;
};

TEST_P(E2ePaths, FtpDownloadTargetsStayInTheFoldersTheRunMayUse) {
  WriteFile("qnprops.xml", "<root><allowedfolders>" + allowed + "</allowedfolders></root>");
  const fs::path root = Dir() / "ftproot";
  fs::create_directories(root / "in");
  qntest::Spit(root / "in" / "d.txt", "from the server\n");
  peers::TPeer ftp("ftp_server.py", {root.string(), "tester", "Ftp-Pw-31", (Dir() / "ev").string()});
  auto step = [&](int n, const std::string& target) {
    const std::string tag = "s" + std::to_string(n);
    return "<" + tag + " op=\"5\" task=\"ftp upload/download \"><p><ftpaddress>127.0.0.1:" +
           std::to_string(ftp.Port()) +
           "</ftpaddress><username>tester</username><password>Ftp-Pw-31</password>"
           "<sfilepath>/in/d.txt</sfilepath><tfilepath>" +
           XmlEscape(target) + "</tfilepath><Load>download</Load></p></" + tag + ">";
  };
  const std::string inAllowed = allowed + "/d.txt";
  StoreDefinition("qnscheduler", "fetch",
                  "<root><fetch localnum=\"1\">" + step(1, Up("d.txt")) + step(2, inAllowed) +
                      "</fetch></root>");
  EXPECT_EQ(RunAction("fetch"), 0) << ErrorLog();

  EXPECT_TRUE(LogHas("\\uDoCoreAction\\FileIn - " + Refusal(Up("d.txt")))) << ErrorLog();
  EXPECT_FALSE(fs::exists(fs::path(outside) / "d.txt"));
  EXPECT_EQ(qntest::Slurp(inAllowed), "from the server\n") << "the allowed folder takes the file";
}

TEST_P(E2ePaths, ParserFileFunctionsReadAndWriteOnlyWhereTheRunMay) {
  qntest::Spit(fs::path(outside) / "secret.txt", "kept outside\n");
  StoreAction("export", ActionXml("export").Task(
                            {"exportsql({select mark from marks},{mark~c10},{" + Up("e.txt") + "},{;},{t})"}));
  StoreAction("copy", ActionXml("copy").Task(
                          {"copyfile({" + outside + "/secret.txt},{stolen.txt})"}));
  Exec("insert into marks values ('m1')");
  RunAction("export");
  RunAction("copy");

  EXPECT_TRUE(LogHas(Refusal(Up("e.txt")))) << ErrorLog();
  EXPECT_TRUE(LogHas(Refusal(outside + "/secret.txt"))) << ErrorLog();
  EXPECT_FALSE(fs::exists(fs::path(outside) / "e.txt"));
  EXPECT_FALSE(fs::exists(Dir() / "stolen.txt"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, E2ePaths,
                         ::testing::Values(std::string("postgre"), std::string("mysql")));

}  // namespace
}  // namespace e2e
