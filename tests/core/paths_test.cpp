// File names from data against the start folder and "allowedfolders": what a
// name resolves to, and which names are refused.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/uGeneralFunctions.h"
#include "core/uPaths.h"
#include "platform/rtl/Exceptions.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

class DataPaths : public qntest::TempStartFolder {
 protected:
  void SetUp() override {
    // Beside the start folder: one folder the settings allow, one whose
    // name only begins like it, and a link from inside to outside.
    base = fs::weakly_canonical(Dir());
    allowed = base.string() + "_allowed";
    fs::create_directories(allowed);
    fs::create_directories(allowed + "x");
    fs::create_directories(base / "sub");
    fs::create_directory_symlink(fs::path(allowed + "x"), base / "away");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(allowed, ec);
    fs::remove_all(allowed + "x", ec);
  }
  std::string Settings() const { return "relative/folder; " + allowed + "\\;"; }

  fs::path base;
  std::string allowed;
};

TEST_F(DataPaths, NamesInsideResolveToTheFileThatIsOpened) {
  struct Case {
    std::string name, want;
  };
  const std::vector<Case> cases = {
      {"a.txt", "a.txt"},
      {"sub\\b.txt", "sub/b.txt"},
      {"sub/../c.txt", "c.txt"},
      {"./sub/./d.txt", "sub/d.txt"},
      {StartPath() + "e.txt", "e.txt"},
      {"new/folder/f.txt", "new/folder/f.txt"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ResolveDataPath(c.name, StartPath(), Settings()), (base / c.want).string()) << c.name;
  EXPECT_EQ(ResolveDataPath(allowed + "/in/g.txt", StartPath(), Settings()), allowed + "/in/g.txt");
  EXPECT_EQ(ResolveDataPath("", StartPath(), Settings()), "");
}

TEST_F(DataPaths, NamesOutsideAreRefusedByName) {
  const std::vector<std::string> refused = {
      "../x.txt",
      "sub/../../x.txt",
      "..\\x.txt",
      "/etc/passwd",
      base.string() + "x/y.txt",  // a sibling whose name begins like the start folder
      allowed + "x/y.txt",        // likewise beside the allowed folder
      allowed + "/../y.txt",
      "away/y.txt",  // a link inside that leads outside
      std::string("a.txt\0/../../y", 14),
  };
  for (const std::string& name : refused) {
    try {
      const std::string got = ResolveDataPath(name, StartPath(), Settings());
      ADD_FAILURE() << name << " resolved to " << got;
    } catch (const Exception& e) {
      std::string shown = name;
      if (const size_t nul = shown.find('\0'); nul != std::string::npos) shown.replace(nul, 1, "\\0");
      EXPECT_EQ(e.Message(), "File " + shown + " is outside the folders this run may use");
    }
  }
  // Without the setting the allowed folder is as foreign as any other.
  EXPECT_THROW(ResolveDataPath(allowed + "/g.txt", StartPath(), ""), Exception);
}

TEST_F(DataPaths, TheContextReadsTheSettingFromTheLocalProperties) {
  TGeneralFunctions gf;
  gf.StartPath = StartPath();
  EXPECT_THROW(DataFilePath(gf, allowed + "/g.txt"), Exception);
  gf.QnProps = LoadXMLData("<root><allowedfolders>" + allowed + "</allowedfolders></root>");
  gf.LocalProps = gf.QnProps->DocumentElement();
  EXPECT_EQ(DataFilePath(gf, allowed + "/g.txt"), allowed + "/g.txt");
  EXPECT_EQ(DataFilePath(gf, "h.txt"), (base / "h.txt").string());
}

}  // namespace
