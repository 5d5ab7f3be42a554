// TDosPrint's rendering state: page lengths, what reaches the class through
// a TPrintReport reference, the stored page header, failures of tags and of
// the render file, and the ini file written at destruction.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/IniFiles.h"
#include "tests/markup/dosprint_fixture.h"

namespace dosprinttest {
namespace {

TEST_F(DosPrintTest, LinesPerPageGivesTheTablePageLength) {
  struct Case {
    int set, lpp;
  } cases[] = {{62, 62}, {63, 58}, {66, 61}, {0, 62}, {-1, 62}};
  for (const Case& c : cases) {
    TDosPrint p(&mgr);
    p.SetLinesPerPage(c.set);
    EXPECT_EQ(p.LinesPerPage(), c.lpp) << c.set;
    p.LinesPrinted = c.lpp - 1;
    EXPECT_FALSE(p.CheckEOP()) << c.set;
    EXPECT_FALSE(p.SendTotal);
    p.LinesPrinted = c.lpp;
    EXPECT_TRUE(p.CheckEOP()) << c.set;
    EXPECT_TRUE(p.SendTotal);
  }
  // Never set, the table page is full from the first line.
  TDosPrint p(&mgr);
  EXPECT_TRUE(p.CheckEOP());
}

TEST_F(DosPrintTest, OnlyTheVirtualSettersReachTheClassThroughTheBase) {
  TDosPrint p(&mgr);
  TPrintReport& base = p;
  base.SetLeftMargin(1.0f);   // (1 - 0.15) inch at 10 characters an inch
  base.SetBottomMargin(1.0f);  // 6 lines an inch
  base.SetPageWidth(40);
  base.SetWordWrap(false);
  EXPECT_EQ(p.FLeftMargin, 8);
  EXPECT_EQ(p.FBottomMargin, 60);
  EXPECT_EQ(p.PageWidth(), 80);
  EXPECT_EQ(p.PgWidth, 80);
  EXPECT_TRUE(p.WordWrap());
  EXPECT_EQ(base.PageWidth(), 40);
  // Condensed print sets 17 characters an inch.
  p.CondensedMode = true;
  p.SetRightMargin(1.0f);
  EXPECT_EQ(p.FRightMargin, 80 - 17);
  p.SetTopMargin(0.2f);  // below the minimum
  EXPECT_EQ(p.FTopMargin, 0);
}

TEST_F(DosPrintTest, ThePageHeaderIsCollectedUntilItsEndTagInCapitals) {
  TDosPrint p(&mgr);
  p.PrintString("{/PHSTART}");
  p.PrintString("Heading");
  EXPECT_EQ(p.HeaderString, "Heading{/NewLine}");
  p.PrintString("{/phend}");
  EXPECT_TRUE(p.Header);
  p.PrintString("{/PHEND}");
  EXPECT_FALSE(p.Header);
  EXPECT_EQ(p.HeaderString, "Heading{/NewLine}{/phend}{/PHEND}");
  p.PrintString("body");
  p.StartPrint();
  // The header printed bold at the top of the page, then the body line.
  const std::string render = ReadFile("DPRender.txt");
  EXPECT_EQ(Show(render.substr(0, render.find("\r\n", render.find("\r\n") + 2) + 2)),
            "^[F^[H^T^R^[EHeading^M^J^[F^[H^T^Rbody^M^J");
}

TEST_F(DosPrintTest, MalformedTagsRaiseAfterTheLineSoFar) {
  struct Case {
    const char* line;
    const char* message;
  } cases[] = {
      {"{/HLINESTART THICKNESS=a}", "'a' is not a valid integer value"},
      {"{/THSTART TABLEWIDTH=wide}", "'wide' is not a valid integer value"},
      {"{/LEFTMARGIN VALUE=x}", "'x' is not a valid floating point value"},
      {"{/COLOURSTART clNoSuch}", "'CLNOSUCH' is not a valid integer value"},
      {"{/TD VALUE=a}", "List index out of bounds (0)"},
  };
  for (const Case& c : cases) {
    TDosPrint p(&mgr);
    p.PrintString("kept {/FONTSTART}");
    try {
      p.PrintString(c.line);
      ADD_FAILURE() << c.line << " did not raise";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.line;
    }
    EXPECT_EQ(p.PrintText, "kept ") << c.line;
  }
}

TEST_F(DosPrintTest, ARenderFileThatFailsToCloseIsLoggedAndTheListsReleased) {
  std::filesystem::create_symlink("/dev/full", Dir() / "DPRender.txt");
  TDosPrint p(&mgr);
  p.SetLinesPerPage(66);
  for (const char* l : {"{/THSTART}", "{/TCOL WIDTH=4; ALIGN=LEFT; VALUE=a}{/TCOL}{/TCOLEND}", "{/THEND}",
                        "{/TABLESTART}", "short"})
    p.PrintString(l);
  ASSERT_EQ(p.ColList.size(), 2u);
  p.StartPrint();
  EXPECT_TRUE(p.ColList.empty());
  EXPECT_EQ(p.OldFont, nullptr);
  EXPECT_NE(ErrorLog().find("\\uDosPrint\\ClearLists - I/O error 112"), std::string::npos) << ErrorLog();
  // Written after the end, a line has no file to go to.
  EXPECT_THROW(p.PrintString("late"), EInOutError);
}

TEST_F(DosPrintTest, DestructionResetsTheStartingPageNumberAndKeepsTheRest) {
  WriteFile("GELMAR5RM.INI", "[other]\r\nkey=1\r\n[gelmar5rm]\r\nstartingpageno=7\r\n");
  { TDosPrint p(&mgr); }
  TIniFile ini(StartPath() + "GELMAR5RM.INI");
  EXPECT_EQ(ini.ReadString("gelmar5rm", "startingpageno", ""), "0");
  EXPECT_EQ(ini.ReadString("other", "key", ""), "1");
  // Nothing rendered: no render file.
  EXPECT_EQ(Files(), std::vector<std::string>{"GELMAR5RM.INI"});
}

}  // namespace
}  // namespace dosprinttest
