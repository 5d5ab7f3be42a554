// Drawing passes on the recording printer: footers and page numbers, page
// ranges, the saved copy, the page-number settings, and what the object does
// without a printer that can print.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "markup/UPrintReport.h"
#include "platform/canvas/TextMetrics.h"
#include "platform/print/PrintSink.h"
#include "platform/rtl/Exceptions.h"
#include "tests/markup/print_fixture.h"

namespace printtest {
namespace {

using Calls = std::vector<std::string>;

std::vector<std::string> Lines(const char* stem, int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) out.push_back(stem + std::to_string(i));
  return out;
}

std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The texts drawn on each page, split at the printer's page changes.
std::vector<Calls> Pages(const Calls& calls) {
  std::vector<Calls> pages(1);
  for (const auto& c : calls) {
    if (c == "NewPage")
      pages.emplace_back();
    else if (c.rfind("T ", 0) == 0)
      pages.back().push_back(c.substr(c.find(' ', 2) + 1));
  }
  return pages;
}

int Count(const Calls& texts, const std::string& text) {
  return static_cast<int>(std::count(texts.begin(), texts.end(), text));
}

// Pages of 1000 pixels hold eleven 8-point lines.
const std::vector<std::string> kFooters = {"{/PFSTART}Footer", "{/PFEND}", "{/RFSTART}The end", "Thanks",
                                           "{/RFEND}"};

TEST_F(PrintTest, ThreePagesWithPageFooterNumbersAndAReportFooterOnAPageOfItsOwn) {
  TPrintReport& p = Make();
  p.PrintPgno = true;
  Layout(With(With(kFooters, Lines("l", 1, 32)), {"{/ENDOFFILE}"}), 1000);
  p.StartPrint();
  const std::vector<Calls> pages = Pages(canvas->Calls);
  ASSERT_EQ(pages.size(), 4u);
  for (int k = 0; k < 3; ++k) {
    const std::string number = "Page : " + std::to_string(k + 1) + " of 3 /B";
    EXPECT_EQ(Count(pages[k], number), 1) << k;
    EXPECT_EQ(Count(pages[k], "Footer"), 1) << k;
    EXPECT_EQ(Count(pages[k], "The "), 0) << k;
  }
  EXPECT_EQ(pages[0].front(), "l1");
  EXPECT_EQ(pages[2][9], "l32");
  // The report footer, then the page footer once, at the foot of the page.
  const Calls& last = pages[3];
  ASSERT_GE(last.size(), 4u);
  EXPECT_EQ(last[0], "The ");
  EXPECT_EQ(last[1], "end");
  EXPECT_EQ(last[2], "Thanks");
  EXPECT_EQ(Count(last, "Footer"), 1);
  const auto footer = std::find_if(canvas->Calls.rbegin(), canvas->Calls.rend(),
                                   [](const std::string& c) { return c.find(" Footer") != std::string::npos; });
  ASSERT_NE(footer, canvas->Calls.rend());
  EXPECT_EQ(*footer, "T 0,606 Footer");
  EXPECT_EQ(canvas->Calls.back(), "EndDoc");
}

TEST_F(PrintTest, ALineBrokenByThePageEndGoesOnOnTheNextPage) {
  TPrintReport& p = Make();
  p.page_width = 320;
  Layout(With(Lines("l", 1, 10), {"aaaa bbbb cccc dddd eeee", "{/ENDOFFILE}"}), 1000);
  p.StartPrint();
  const Calls& calls = canvas->Calls;
  const auto page2 = std::find(calls.begin(), calls.end(), "NewPage");
  ASSERT_NE(page2, calls.end());
  EXPECT_EQ(*(page2 - 2), "T 0,920 aaaa ");
  EXPECT_EQ(*(page2 - 1), "T 160,920 bbbb ");
  EXPECT_EQ(Calls(page2 + 1, calls.end()),
            (Calls{"T 0,120 cccc ", "T 160,120 dddd ", "T 0,200 eeee", "EndDoc"}));
}

TEST_F(PrintTest, APageEndedByANewPageTagIsOnePageBreak) {
  // The tag breaks the page when the line is replayed; the page-break
  // records the layout wrote for it are the same break, not a blank page.
  TPrintReport& p = Layout({"before {/NEWPAGE now}after", "{/NEWPAGE}", "last", "{/ENDOFFILE}"});
  p.StartPrint();
  EXPECT_EQ(canvas->Calls, (Calls{"BeginDoc", "T 0,120 before ", "NewPage", "T 0,120 after", "NewPage",
                                  "T 0,120 last", "EndDoc"}));
}

TEST_F(PrintTest, ARangeReplaysUpToTheFirstTableAndStopsAtThePageAfterIt) {
  TPrintReport& p = Make();
  p.FromPageNo = 2;
  p.ToPageNo = 3;
  // Five pages: a title and a table start on page 1, then plain lines.
  Layout(With({"Title", "{/THSTART}", "{/TCOL WIDTH=400; VALUE=Item}", "{/TCOLEND}", "{/THEND}", "{/TABLESTART}"},
              With(Lines("l", 1, 50), {"{/ENDOFFILE}"})),
         1000);
  p.StartPrint();
  const std::vector<Calls> pages = Pages(canvas->Calls);
  ASSERT_EQ(pages.size(), 2u);
  // What stands before the table, then pages 2 and 3 (l9 to l30; the
  // table header took room on page 1), and no page after them.
  EXPECT_EQ(pages[0][0], "Title");
  EXPECT_EQ(pages[0][1], "Item /B");
  EXPECT_EQ(pages[0][2], "l9");
  EXPECT_EQ(Count(pages[0], "l8"), 0);
  EXPECT_EQ(pages[0].back(), "l19");
  EXPECT_EQ(pages[1].front(), "l20");
  EXPECT_EQ(pages[1].back(), "l30");
  EXPECT_EQ(canvas->Calls.front(), "BeginDoc");
  EXPECT_EQ(canvas->Calls.back(), "EndDoc");
  // Pages outside the document fail before anything is drawn.
  Fresh();
  TPrintReport& q = Make();
  Layout({"a", "{/NEWPAGE}", "b", "{/ENDOFFILE}"});
  EXPECT_THROW(q.PrintRange(2, 3), EStringListError);
  EXPECT_EQ(canvas->Of('T'), Calls{});
}

TEST_F(PrintTest, ARangeToTheLastPagePrintsItWhole) {
  TPrintReport& p = Make();
  p.page_height = 200000;
  p.SetPreview(true);
  p.PrintString("first");
  p.PrintString("{/NEWPAGE}");
  for (int i = 1; i <= 1200; ++i) p.PrintString("n" + std::to_string(i));
  p.PrintString("{/ENDOFFILE}");
  p.SaveToFile("copy.txt");
  p.PrintRange(2, 2);
  const Calls texts = Pages(canvas->Calls)[0];
  // "first" once, from what precedes the range, then every line of page 2.
  EXPECT_EQ(Count(texts, "first"), 1);
  ASSERT_EQ(texts.size(), 1u + 1200u);
  EXPECT_EQ(texts[1], "n1");
  EXPECT_EQ(texts.back(), "n1200");
}

TEST_F(PrintTest, TheSavedCopyEndsWithItsTrailerAndPrintingStillWorks) {
  struct TCase {
    bool pgno, logo;
    std::string trailer;
  } cases[] = {
      {false, false, "printreportfile savedsuccessfully \r\n"},
      {true, false, "printreportfile savedsuccessfully \xBF\r\n"},
      {true, true, "printreportfile savedsuccessfully \xBF\xB6\r\n"},
      {false, true, "printreportfile savedsuccessfully \xB6\r\n"},
  };
  for (const TCase& c : cases) {
    Fresh();
    TPrintReport& p = Make();
    p.PrintPgno = c.pgno;
    p.PrintLogo = c.logo;
    Layout({"Hello", "{/ENDOFFILE}"});
    p.SaveToFile("saved.txt");
    EXPECT_EQ(ReadFile("saved.txt"),
              "1\xBF{/NEWPAGE}\r\n2\xBFHello\r\n3\xBF{/ENDOFFILE}\r\n" + c.trailer);
    p.StartPrint();
    EXPECT_EQ(canvas->Calls.front(), "BeginDoc");
    EXPECT_EQ(Count(Pages(canvas->Calls)[0], "Hello"), 1);
    EXPECT_EQ(canvas->Calls.back(), "EndDoc");
  }
}

TEST_F(PrintTest, PageNumbersFromThePageFile) {
  TPrintReport& p = Make();
  p.ChangePgno("{/PAGENO=7}");
  EXPECT_EQ(p.PgNo, 7);
  p.PrintFromFile = true;
  p.ChangePgno("{/pageno=7}");
  EXPECT_EQ(p.PgNo, 6);
  p.ChangePgno("{/PAGENO=seven}");
  EXPECT_EQ(p.PgNo, 6);
  EXPECT_NE(ErrorLog().find("\\uPrintReport\\ChangePgno - "), std::string::npos);
  p.PageNoFix = true;
  p.ChangePgno("{/PAGENO=3}");
  EXPECT_EQ(p.PgNo, 6);
}

TEST_F(PrintTest, PageNumberSettingsOfTheLocalSettings) {
  struct TCase {
    const char* settings;
    Calls numbers;
  } cases[] = {
      {"<root/>", {"Page : 1 of 2 /B", "Page : 2 of 2 /B"}},
      {"<root><printonlypageno>TRUE</printonlypageno></root>", {"Page : 1 /B", "Page : 2 /B"}},
      {"<root><pagenofix>true</pagenofix></root>", {"Page : 1 of 2 /B", "Page : 2 of 2 /B"}},
      {"<root><pagenofix>true</pagenofix><printonlypageno>true</printonlypageno></root>",
       {"Page : 1 /B", "Page : 2 /B"}},
  };
  for (const TCase& c : cases) {
    Fresh();
    LocalSettings(c.settings);
    TPrintReport& p = Make();
    p.PrintPgno = true;
    Layout(With(Lines("l", 1, 15), {"{/ENDOFFILE}"}), 1000);
    p.StartPrint();
    Calls numbers;
    for (const auto& page : Pages(canvas->Calls))
      for (const auto& t : page)
        if (t.rfind("Page", 0) == 0) numbers.push_back(t);
    EXPECT_EQ(numbers, c.numbers) << c.settings;
  }
}

TEST_F(PrintTest, AnObjectThatNeverPrintsLeavesNoTrace) {
  Printer().SetCanvas(nullptr);
  { TPrintReport p(&mgr); }
  { TPrintReport p(nullptr); }
  EXPECT_EQ(ErrorLog(), "");
  EXPECT_FALSE(std::filesystem::exists(Dir() / "Preview.txt"));
}

TEST_F(PrintTest, WithoutAPrintServerTheLayoutWorksAndPrintingSaysSo) {
  // The printer's own canvas, whose PDF finds no server to take it.
  Printer().SetCanvas(nullptr);
  TPrintReport& p = Make();
  p.SetPreview(true);
  p.PrintString("{/FontStart FontName = Arial; FontSize = 10}Hello world{/BoldEnd}");
  p.PrintString("{/ENDOFFILE}");
  // Measured on the printer's canvas through the one metrics source.
  TFont arial;
  arial.Name = "ARIAL";
  arial.Size = 10;
  TTextMetrics& m = TTextMetrics::Instance();
  EXPECT_EQ(p.XPos, m.TextWidthAt("Hello ", arial, 600) + m.TextWidthAt("world", arial, 600));
  EXPECT_EQ(p.FontHeight, m.CellHeightAt(arial, 600));
  try {
    p.StartPrint();
    ADD_FAILURE() << "printing went through";
  } catch (const EPrintError& e) {
    EXPECT_STRNE(e.what(), "");
  }
  EXPECT_FALSE(Printer().Printing());
  // Nothing was lost: the page file still holds the document.
  EXPECT_NE(ReadFile("Preview.txt").find("2\xBF{/FontStart FontName = Arial; FontSize = 10}Hello world"),
            std::string::npos);
  EXPECT_EQ(ErrorLog(), "");
}

}  // namespace
}  // namespace printtest
