// ".doc" templates: converted once per start folder by the office suite and
// filled like their ".docx" twins; a converter that fails or hangs ends Init
// with its message within the limit and leaves no process behind.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "documents/uMSWord.h"
#include "platform/os/Process.h"
#include "tests/documents/word_fixture.h"
#include "tests/platform/word_support.h"
#include "tests/transaction/structdef_support.h"
#include "transaction/UGelmarEVAL.h"

namespace {

namespace fs = std::filesystem;

class WordConvert : public sdtest::LightRun {
 protected:
  void SetUp() override {
    if (!wordtest::HavePythonDocx()) GTEST_SKIP() << "python3-docx is not installed (scripts/setup)";
    parser = std::make_unique<TGelmarEVAL>(nullptr, mgr.gf);
    fs::create_directories(Dir() / "Docs");
  }
  void TearDown() override {
    TWordApp::DefaultConvertTimeout = std::chrono::seconds(60);
    if (!oldPath.empty()) setenv("PATH", oldPath.c_str(), 1);
  }
  std::string Fill(const std::string& path) {
    TMSWord w;
    w.dbm = &mgr;
    w.parser = parser.get();
    w.GridTables = "2";
    w.SaveFile = StartPath() + "out.docx";
    w.AddToList("custname", 1, "c", "Acme", 0);
    for (int k = 1; k <= 3; ++k) {
      w.AddToList("item", k, "c", "i" + std::to_string(k), 0);
      w.AddToList("amount", k, "n", std::to_string(k * 100), 2);
    }
    fs::remove(Dir() / "out.docx");
    w.FillDoc(path, false);
    EXPECT_EQ(w.PrintJobException, "");
    return wordtest::ReadBack(StartPath() + "out.docx");
  }
  // A stand-in converter first on PATH.
  void StandIn(const std::string& body) { oldPath = wordtest::StandInOffice(Dir(), body); }
  // Killed processes take a moment to go.
  static bool Gone(int pid) {
    for (int k = 0; k < 40; ++k) {
      if (GoneNow(pid)) return true;
      usleep(50000);
    }
    return false;
  }
  static bool GoneNow(int pid) {
    if (pid <= 0) return false;
    if (kill(pid, 0) != 0) return true;
    // A child ended but not yet reaped by whoever adopted it.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t p = line.rfind(')');
    return p != std::string::npos && p + 2 < line.size() && line[p + 2] == 'Z';
  }
  std::unique_ptr<TGelmarEVAL> parser;
  std::string oldPath;
};

TEST_F(WordConvert, ADocTemplateFillsLikeItsDocxTwinAndIsConvertedOnce) {
  if (!wordtest::HaveOffice()) GTEST_SKIP() << "libreoffice-writer-nogui is not installed (scripts/setup)";
  // The office suite writes a python-docx table straight to ".doc" as plain
  // text: the twin is made through an ".odt".
  fs::copy_file(wordtest::Templates() + "fixed.docx", Dir() / "Docs" / "fixed.docx");
  const std::string profile = "-env:UserInstallation=file://" + StartPath() + "mk";
  ASSERT_EQ(RunProcess("soffice", {profile, "--headless", "--convert-to", "odt", "--outdir", StartPath() + "mk",
                                   StartPath() + "Docs/fixed.docx"})
                .ExitCode,
            0);
  ASSERT_EQ(RunProcess("soffice", {profile, "--headless", "--convert-to", "doc:MS Word 97", "--outdir",
                                   StartPath() + "Docs", StartPath() + "mk/fixed.odt"})
                .ExitCode,
            0);
  const std::string twin = Fill(StartPath() + "Docs/fixed.docx");
  EXPECT_EQ(Fill(StartPath() + "Docs/fixed.doc"), twin);
  const fs::path copy = Dir() / "Office" / "docx" / "fixed.docx";
  ASSERT_TRUE(fs::exists(copy));
  const auto made = fs::last_write_time(copy);
  // The second fill converts nothing: a converter that would fail proves it.
  StandIn("exit 3");
  EXPECT_EQ(Fill(StartPath() + "Docs/fixed.doc"), twin);
  EXPECT_EQ(fs::last_write_time(copy), made);
  EXPECT_NE(twin.find("R i1||300.00"), std::string::npos) << twin;
}

TEST_F(WordConvert, AConverterThatFailsOrHangsEndsInitWithItsMessage) {
  struct TCase {
    std::string Script;
    std::string Message;
  } cases[] = {
      {"echo 'Error: source file could not be loaded' >&2; exit 1", "Error: source file could not be loaded"},
      {"echo $$ > " + StartPath() + "pids; sleep 300 & echo $! >> " + StartPath() + "pids; wait",
       "no answer within 2 seconds"},
  };
  TWordApp::DefaultConvertTimeout = std::chrono::seconds(2);
  // The file the converter is given has the signature of a ".doc".
  WriteFile("Docs/t.doc", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0'));
  for (const TCase& c : cases) {
    StandIn(c.Script);
    TMSWord w;
    w.dbm = &mgr;
    w.parser = parser.get();
    w.SaveFile = StartPath() + "out.docx";
    const auto t0 = std::chrono::steady_clock::now();
    w.FillDoc(StartPath() + "Docs/t.doc", false);
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(w.PrintJobException,
              "The Word template \"" + StartPath() + "Docs/t.doc\" could not be converted: " + c.Message);
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_NE(ErrorLog().find("\\uMSWord\\Init - The Word template"), std::string::npos);
    setenv("PATH", oldPath.c_str(), 1);
  }
  std::ifstream pids(StartPath() + "pids");
  int shell = 0, sleeper = 0;
  pids >> shell >> sleeper;
  EXPECT_TRUE(Gone(shell)) << shell;
  EXPECT_TRUE(Gone(sleeper)) << sleeper;
}

}  // namespace
