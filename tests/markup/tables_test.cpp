// Tables of the markup on the recording printer: the stored header printed
// at the table's start and again on a new page, column positions, frame
// lines, and the page break a nearly full page forces at a row end.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "tests/markup/print_fixture.h"

namespace printtest {
namespace {

using Calls = std::vector<std::string>;

// 1000 pixels wide, centred by TableLeft: (4960 - 248) div 2 - 500 = 1856.
const std::vector<std::string> kHeader = {
    "{/THSTART TABLEWIDTH=1000}",
    "{/TCOL WIDTH=400; ALIGN=LEFT; FONTSIZE=8; VALUE=Item}",
    "{/TCOL WIDTH=600; ALIGN=RIGHT; FONTSIZE=8; VALUE=Amount}",
    "{/TCOL WIDTH=0; VALUE=}",
    "{/TCOLEND LINE=false}",
    "{/THEND}",
};

std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(PrintTest, ATableDrawsItsHeaderCellsAndFrame) {
  TPrintReport& p = Layout(With(kHeader, {"{/TABLESTART}", "{/TRSTART}{/TD VALUE=Pen}{/TD VALUE=12}{/TREND}",
                                          "{/TRSTART}{/TD VALUE=Ink}{/TD VALUE=7}{/TREND LINE=false}",
                                          "{/TABLEEND}", "{/ENDOFFILE}"}));
  p.StartPrint();
  // Captions bold and centred; LEFT cells 5 in, RIGHT cells 5 short of the
  // column's right edge; rows 4 + 80 + 6 apart.
  EXPECT_EQ(canvas->Of('T'), (Calls{"T 1976,124 Item /B", "T 2436,124 Amount /B", "T 1861,218 Pen",
                                    "T 2787,218 12", "T 1861,308 Ink", "T 2819,308 7"}));
  // The header's bottom line although LINE=false (compared as written);
  // none below the second row, whose LINE=false counts in any case.
  EXPECT_EQ(canvas->Of('L'),
            (Calls{"L 1856,120-2856,120 w1", "L 1856,120-1856,210 w1", "L 2256,120-2256,210 w1",
                   "L 2856,120-2856,210 w1", "L 1856,210-2856,210 w1", "L 1856,210-1856,304 w1",
                   "L 2256,210-2256,304 w1", "L 2856,210-2856,304 w1", "L 1856,304-2856,304 w1",
                   "L 1856,304-1856,394 w1", "L 2256,304-2256,394 w1", "L 2856,304-2856,394 w1"}));
}

TEST_F(PrintTest, TableLeftCentresANarrowTableOnly) {
  TPrintReport& p = Layout({});
  EXPECT_EQ(p.TableLeft(1000), 1856);
  EXPECT_EQ(p.TableLeft(4960), p.FLeftMargin);
  p.SetLeftMargin(1.15f);
  EXPECT_EQ(p.TableLeft(1000), 2456);
  EXPECT_EQ(p.TableLeft(4360), 600);
}

TEST_F(PrintTest, ANearlyFullPageBreaksAtTheNextRowEndAndKeepsItsFont) {
  // A page header, then rows until the page is nine tenths full.
  TPrintReport& p = Layout(With({"{/PHSTART}Head", "{/PHEND}"}, With(kHeader, {"{/TABLESTART}"})), 1000);
  int rows = 0;
  while (!p.SendTotal && rows < 50) {
    p.PrintString("{/TRSTART}{/TD VALUE=r" + std::to_string(++rows) + "}{/TREND}");
  }
  ASSERT_TRUE(p.SendTotal);
  EXPECT_TRUE(p.CheckEOP());
  // The caller's carried-forward totals in their own font, then the row
  // that ends the page.
  p.PrintString("{/FontStart FontSize = 12}");
  p.PrintString("{/TRSTART}{/TD VALUE=last}{/TREND}");
  EXPECT_FALSE(p.SendTotal);
  EXPECT_TRUE(p.ChangeFont);
  p.PrintString("{/FontStart FontSize = 12}Brought");
  EXPECT_EQ(canvas->Font.Size, 12);
  // The next row puts back the font in force at the break.
  p.PrintString("{/TRSTART}{/TD VALUE=next}{/TREND}");
  EXPECT_EQ(canvas->Font.Size, 8);
  EXPECT_FALSE(p.ChangeFont);
  p.PrintString("{/TABLEEND}");
  p.PrintString("{/ENDOFFILE}");
  p.StartPrint();
  // Page 2 begins with the page header and the table header again.
  const auto& calls = canvas->Calls;
  const auto page2 = std::find(calls.begin(), calls.end(), "NewPage");
  ASSERT_NE(page2, calls.end());
  Calls texts;
  for (auto it = page2; it != calls.end(); ++it)
    if (it->rfind("T ", 0) == 0) texts.push_back(*it);
  ASSERT_GE(texts.size(), 4u);
  EXPECT_EQ(texts[0], "T 0,120 Head");
  EXPECT_EQ(texts[1], "T 1976,208 Item /B");
  EXPECT_EQ(texts[2], "T 2436,208 Amount /B");
  // The captions advanced the position from the margin by their widths.
  EXPECT_EQ(texts[3], "T 400,298 Brought");
}

TEST_F(PrintTest, WithoutAPageHeaderANewPageRepeatsNoTableHeader) {
  TPrintReport& p = Layout(With(kHeader, {"{/TABLESTART}", "{/TRSTART}{/TD VALUE=a}{/TREND}", "{/NEWPAGE}",
                                          "{/TRSTART}{/TD VALUE=b}{/TREND}", "{/ENDOFFILE}"}));
  p.StartPrint();
  const Calls texts = canvas->Of('T');
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "T 1976,124 Item /B"), 1);
  EXPECT_EQ(texts.back(), "T 1861,124 b");
}

TEST_F(PrintTest, ACellPastTheLastColumnRaisesTheListIndexError) {
  TPrintReport& p = Layout(With(kHeader, {"{/TABLESTART}"}));
  EXPECT_THROW(p.PrintString("{/TRSTART}{/TD VALUE=a}{/TD VALUE=b}{/TD VALUE=c}{/TD VALUE=d}{/TREND}"),
               EStringListError);
  // A header row without a column has nothing to frame.
  Fresh();
  TPrintReport& q = Layout({"{/THSTART}", "{/TCOLEND}", "{/THEND}"});
  EXPECT_THROW(q.PrintString("{/TABLESTART}"), EStringListError);
}

TEST_F(PrintTest, PrintedRowsAreAsHighAsTheirFont) {
  // A 10-point cell is 100 high; row_height 27 makes every cell one and a
  // half times its font (the 8-point captions 120, the cells 150).
  struct TCase {
    int rowHeight, aY, bY;
  };
  for (const TCase& c : {TCase{0, 218, 218 + 100 + 6 + 4}, TCase{27, 258, 258 + 150 + 6 + 4}}) {
    Fresh();
    TPrintReport& p = Make();
    p.row_height = c.rowHeight;
    Layout(With(kHeader, {"{/TABLESTART}", "{/TRSTART}{/TD VALUE=a; FONTSIZE=10}{/TREND}",
                          "{/TRSTART}{/TD VALUE=b; FONTSIZE=10}{/TREND}", "{/ENDOFFILE}"}));
    p.StartPrint();
    const Calls texts = canvas->Of('T');
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[2], "T 1861," + std::to_string(c.aY) + " a") << c.rowHeight;
    EXPECT_EQ(texts[3], "T 1861," + std::to_string(c.bY) + " b") << c.rowHeight;
  }
}

// What a line left of the layout: positions, heights, the page count, the
// row state and the canvas's font and pen.
std::string LayoutState(const TPrintReport& p, const TCanvas& c) {
  return std::to_string(p.XPos) + " " + std::to_string(p.YPos) + " " + std::to_string(p.TRFontHeight) + " " +
         std::to_string(p.MaxFontHeight) + " " + std::to_string(p.FontHeight) + " " +
         std::to_string(p.PrevFontHeight) + " " + std::to_string(p.LastTDYPos) + " " +
         std::to_string(p.TableDataIndex) + " " + std::to_string(p.PgNo) + " " + std::to_string(p.LineIdx) +
         (p.SendTotal ? " total" : "") + (p.ChangeFont ? " carried" : "") + " " + c.Font.Name + " " +
         std::to_string(c.Font.Size) + " " + std::to_string(c.Font.Style.Bits) + " " +
         std::to_string(c.Font.Color) + " " + std::to_string(c.PenPos.x) + "," + std::to_string(c.PenPos.y) +
         " w" + std::to_string(c.PenWidth);
}

std::string Lower(std::string s) {
  for (char& ch : s)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return s;
}

TEST_F(PrintTest, ARowAsThePrintJobsWriteItLaysOutAsTheSameRowSpelledOtherwise) {
  // The row tags in capitals are laid out by a quicker way than the same
  // tags in small letters: line by line both leave the same state, the
  // same page breaks and the same page file but for the spelling. The rows
  // cover plain values, values with more parameters, a cell's own font
  // and style, empty and missing values, a row without cells, rows that
  // fill the small pages and rows past the last column.
  const std::vector<std::string> rows = {
      "{/TRSTART}{/TD VALUE=Pen}{/TD VALUE=12}{/TREND}",
      "{/TRSTART}{/TD VALUE=a; ALIGN=RIGHT}{/TD VALUE=b;c}{/TREND}",
      "{/TRSTART}{/TD VALUE=Big; FONTSIZE=12}{/TD VALUE=9}{/TREND}",
      "{/TRSTART}{/TD VALUE=Bold; FONTSTYLE=[FSBOLD]}{/TD VALUE=}{/TREND}",
      "{/TRSTART}{/TD ALIGN=LEFT}{/TD  VALUE=x}{/TREND}",
      "{/TRSTART}{/TREND}",
      "{/TRSTART}{/TD VALUE={x}{/TD VALUE=y}{/TREND}",
      "{/TRSTART}{/TD VALUE=FONT of it}{/TD VALUE=7}{/TREND}",
      "{/TRSTART}{/TD VALUE=one}{/TD VALUE=two}{/TD VALUE=three}{/TD VALUE=four}{/TREND}",
  };
  struct TCase {
    const char* name;
    int rowHeight;
    bool pageHeader;
  };
  for (const TCase& c : {TCase{"plain", 0, false}, TCase{"row height", 27, false}, TCase{"page header", 0, true}}) {
    std::vector<std::string> states[2];
    std::string files[2];
    for (int spelled = 0; spelled < 2; ++spelled) {
      Fresh();
      TPrintReport& p = Make();
      p.row_height = c.rowHeight;
      Layout(With(c.pageHeader ? std::vector<std::string>{"{/PHSTART}Head", "{/PHEND}"} : std::vector<std::string>{},
                  With(kHeader, {"{/TABLESTART}"})),
             1500);
      for (int round = 0; round < 6; ++round) {
        for (const std::string& row : rows) {
          const std::string line = spelled ? Lower(row.substr(0, 10)) + row.substr(10) : row;
          std::string text = line;
          for (const char* tag : {"{/TD ", "{/TREND}"})
            for (size_t at = 0; spelled && (at = text.find(tag, at)) != std::string::npos; ++at)
              text.replace(at, 5, Lower(text.substr(at, 5)));
          std::string thrown;
          try {
            p.PrintString(text);
          } catch (const EStringListError& e) {
            thrown = e.what();
          }
          states[spelled].push_back(LayoutState(p, *canvas) + " " + thrown);
        }
      }
      p.PrintString("{/TABLEEND}");
      p.PrintString("{/ENDOFFILE}");
      p.SaveToFile("copy.txt");
      files[spelled] = Lower(PageFile());
    }
    EXPECT_EQ(states[0], states[1]) << c.name;
    EXPECT_EQ(files[0], files[1]) << c.name;
    EXPECT_NE(files[0].find("{/pageno="), std::string::npos) << c.name << ": the rows fill more than a page";
  }
}

}  // namespace
}  // namespace printtest
