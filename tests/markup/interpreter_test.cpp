// The interpreter as the drawing pass shows it: markup lines laid out, then
// replayed onto the recording printer, and the calls the canvas received.
// A4 at 600 per inch: the first line's top is at 120 (0.2 inch), an 8-point
// character is 32 pixels wide (40 bold) and 80 high.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "tests/markup/print_fixture.h"

namespace printtest {
namespace {

using Calls = std::vector<std::string>;

// One row of the table below: markup to lay out, page settings, and the calls of one kind the
// replay must give.
struct TDrawCase {
  const char* what;
  std::vector<std::string> lines;
  char kind;  // 'T' texts, 'L' lines
  Calls expected;
  // Zero keeps the A4 width of 4960 pixels, as the ALIGN case shows: five characters are 160 wide,
  // and centred they start at (4960 - 160) / 2 = 2400.
  int pageWidth = 0;
  bool wordWrap = true;
};

TEST_F(PrintTest, TagsDrawWhatTheyMean) {
  // Positions follow from the character sizes. In the second case "ab " takes three bold
  // characters, 3 * 40 = 120, so "cd" starts at 120 and "e" at 120 + 2 * 40 = 200. In the margin
  // case 760 pixels remain: four words of 160 reach 640, and the fifth needs 128 more, so it
  // wraps.
  const TDrawCase cases[] = {
      {"a line ending in a tag gives no line feed", {"Total {/BOLDEND}", "42"}, 'T',
       {"T 0,120 Total ", "T 192,120 42"}},
      {"tag names in any case", {"{/boldstart}ab cd{/BoldEnd}", "e"}, 'T',
       {"T 0,120 ab  /B", "T 120,120 cd /B", "T 200,120 e"}},
      {"a lower-case end tag does not end the page header",
       {"{/PHSTART}Head", "{/phend}", "body", "{/PHEND}", "text"}, 'T',
       {"T 0,120 Head", "T 0,200 body", "T 0,284 text"}},
      {"ALIGN needs a blank after its name; the alignment is the first value",
       {"{/ALIGN=CENTER;VALUE=Title}", "{/ALIGN A=CENTER;VALUE=Title}", "{/ALIGN X=RIGHT; VALUE = Title }",
        "{/ALIGN A=LEFT;VALUE=Title}"},
       'T', {"T 2400,120 Title", "T 4740,120 Title", "T 0,120 Title"}},
      {"a colour up to the closing brace",
       {"{/COLOURSTART clBlack}a", "{/COLOURSTART $0000FF}b", "{/COLOURSTART clRed}c",
        "{/COLOURSTART $000000FF}d", "{/COLOURSTART clLime}{/COLOUREND}e"},
       'T', {"T 0,120 a bg=clBlack", "T 0,200 b bg=clRed", "T 0,280 c bg=clRed", "T 0,360 d bg=clRed",
             "T 0,440 e bg=clRed"}},
      {"rules pair first with first", {"{/HLINESTART}a", "{/HLINESTART}b", "x{/HLINEEND}", "y{/HLINEEND}"}, 'L',
       {"L 0,120-32,280 w1", "L 0,200-64,280 w1"}},
      {"a box closes with the newest start left of the position",
       {"{/BOXSTART}a", "{/BOXSTART}b", "xx{/BOXEND}"}, 'L',
       {"L 0,200-0,280 w1", "L 0,200-64,200 w1", "L 0,280-64,280 w1", "L 64,200-64,280 w1"}},
      {"a thickness travels with its start point",
       {"{/HLINESTART THICKNESS=3}a", "{/VLINESTART THICKNESS = 2 }b", "c{/HLINEEND}{/VLINEEND}"}, 'L',
       {"L 0,120-32,280 w3", "L 0,200-0,360 w2"}},
      {"a word that does not fit goes whole to the next line", {"aaaa bbbb cccc"}, 'T',
       {"T 0,120 aaaa ", "T 160,120 bbbb ", "T 0,200 cccc"}, 320},
      {"a word wider than the line overflows its own line", {"ab aaaaaaaaaaaa"}, 'T',
       {"T 0,120 ab ", "T 0,200 aaaaaaaaaaaa"}, 320},
      {"without word wrap the words run on", {"aaaa bbbb cccc"}, 'T',
       {"T 0,120 aaaa ", "T 160,120 bbbb ", "T 320,120 cccc"}, 320, false},
      {"a tab is part of its word", {"a\tb c"}, 'T', {"T 0,120 a\tb ", "T 128,120 c"}},
      // The right margin moves in once in the drawing pass too: 4960 - 4200.
      {"a margin tag acts once", {"{/RIGHTMARGIN VALUE = 7}", "aaaa bbbb cccc dddd eeee"}, 'T',
       {"T 0,120 aaaa ", "T 160,120 bbbb ", "T 320,120 cccc ", "T 480,120 dddd ", "T 0,200 eeee"}},
  };
  for (const TDrawCase& c : cases) {
    Fresh();
    TPrintReport& p = Make();
    // Width and wrapping are set ahead of Layout, because the layout pass is where lines are
    // broken.
    p.page_width = c.pageWidth;
    p.SetWordWrap(c.wordWrap);
    std::vector<std::string> lines = c.lines;
    lines.push_back("{/ENDOFFILE}");
    Layout(lines);
    p.StartPrint();
    // The whole list is compared, so a missing, extra or reordered call of that kind fails the
    // case; calls of the other kind are not looked at.
    EXPECT_EQ(canvas->Of(c.kind), c.expected) << c.what;
    // Being first also proves that the layout pass before StartPrint left no call on the canvas.
    EXPECT_EQ(canvas->Calls.front(), "BeginDoc") << c.what;
    EXPECT_EQ(canvas->Calls.back(), "EndDoc") << c.what;
  }
}

TEST_F(PrintTest, MarginSettersMoveTheEdgesAndReadBack) {
  TPrintReport& p = Layout({"x"});
  // The left edge lies 0.15 inch less than the value given: 0.15 gives 0, and 1.15 gives 1.0 * 600
  // = 600.
  p.SetLeftMargin(0.15f);
  EXPECT_EQ(p.FLeftMargin, 0);
  p.SetLeftMargin(1.15f);
  EXPECT_EQ(p.FLeftMargin, 600);
  // The current position moves along with the left edge.
  EXPECT_EQ(p.XPos, 600);
  // For the top 0.3 inch is taken off: (0.5 - 0.3) * 600 = 120.
  p.SetTopMargin(0.5f);
  EXPECT_EQ(p.FTopMargin, 120);
  // 1.3 - 0.3 as a Single is just under 1 inch: cut, not rounded.
  p.SetTopMargin(1.3f);
  EXPECT_EQ(p.FTopMargin, 599);
  p.SetRightMargin(0.5f);
  // The second call is deliberate: each one moves the edge in by another 300 pixels from where it
  // stands, instead of setting it anew.
  p.SetRightMargin(0.5f);
  EXPECT_EQ(p.FRightMargin, 4960 - 2 * 300);
  p.SetBottomMargin(1.0f);
  EXPECT_EQ(p.FBottomMargin, 7015 - 600);
  // The getters return the inches last given, not a value worked back from the edge; the right
  // margin reads 0.5 although its edge has moved a whole inch.
  EXPECT_FLOAT_EQ(p.LeftMargin(), 1.15f);
  EXPECT_FLOAT_EQ(p.TopMargin(), 1.3f);
  EXPECT_FLOAT_EQ(p.RightMargin(), 0.5f);
  EXPECT_FLOAT_EQ(p.BottomMargin(), 1.0f);
}

TEST_F(PrintTest, UnitConversionsCutTheSingleProduct) {
  TPrintReport& p = Layout({});
  // The largest Single below 1; its product with 600 stays just under 600, so cutting gives 599
  // where rounding would give 600.
  EXPECT_EQ(p.InchToPixelX(0.99999994f), 599);
  EXPECT_EQ(p.InchToPixelY(1.0f), 600);
  EXPECT_EQ(p.InchToPixelX(0.2f), 120);
  EXPECT_FLOAT_EQ(p.PixelToInchX(300), 0.5f);
}

TEST_F(PrintTest, AParameterIsItsFirstOccurrence) {
  TPrintReport& p = Make();
  // The name is found inside TABLEWIDTH, so a parameter whose name ends another's must come before
  // it in the tag.
  EXPECT_EQ(p.GetParamValue("TABLEWIDTH=10; WIDTH=20}", "WIDTH"), "10");
  // Blanks before the equals sign are skipped, but those around the value are kept.
  EXPECT_EQ(p.GetParamValue("A=1; VALUE = x }", "VALUE"), " x ");
  // A value with no semicolon or brace to end it reads as empty, the same as an absent parameter.
  EXPECT_EQ(p.GetParamValue("VALUE=x", "VALUE"), "");
  EXPECT_EQ(p.GetParamValue("A=1}", "VALUE"), "");
  TFontStyles st = p.GetFontStyle("FONTSTYLE=[fsBold, fsUnderline]}");
  EXPECT_TRUE(st.Contains(fsBold));
  EXPECT_TRUE(st.Contains(fsUnderline));
  EXPECT_FALSE(st.Contains(fsItalic));
  // A style name outside the FONTSTYLE value does not count.
  EXPECT_TRUE(p.GetFontStyle("FSBOLD FONTSTYLE=none}").Empty());
}

TEST_F(PrintTest, AMalformedNumberRaisesAfterItsLineWasRecorded) {
  const char* lines[] = {
      "{/HLINESTART THICKNESS=}",
      "{/BOXSTART THICKNESS=thick}",
      "{/FontStart FontName = Arial; FontSize = big}",
      "{/THSTART TABLEWIDTH=wide}",
      "{/COLOURSTART notacolour}",
  };
  for (const char* line : lines) {
    Fresh();
    TPrintReport& p = Layout({"before"});
    EXPECT_THROW(p.PrintString(line), EConvertError) << line;
    // Stops here on an empty list, since the next line indexes the last record.
    ASSERT_GT(p.SrlPreview->Count(), 0);
    // The number is 3 because the opening {/NEWPAGE} record is 1 and "before" is 2.
    EXPECT_EQ((*p.SrlPreview)[p.SrlPreview->Count() - 1], std::string("3\xC2\xBF") + line);
  }
  // A width or border is read when the stored table header is replayed.
  for (const char* col : {"{/TCOL WIDTH=abc; VALUE=x}", "{/TCOL FONTSIZE=; VALUE=x}{/TCOL FONTSIZE=z}"}) {
    Fresh();
    // The bad column is stored outside EXPECT_THROW, so the test also fails if storing it raises.
    TPrintReport& p = Layout({"{/THSTART}", col, "{/TCOLEND}", "{/THEND}"});
    EXPECT_THROW(p.PrintString("{/TABLESTART}"), EConvertError) << col;
  }
  Fresh();
  TPrintReport& p = Layout({"{/THSTART}", "{/TCOL WIDTH=100; VALUE=x}", "{/TCOLEND}", "{/THEND}"});
  // The header is sound here, which leaves the empty BORDER as the sole cause; unlike the values
  // below, it may not be left empty.
  EXPECT_THROW(p.PrintString("{/TABLESTART BORDER=}"), EConvertError);
  // Absent and empty values that may be left out change nothing.
  Fresh();
  TPrintReport& q = Layout({"{/FontStart FontName = ; FontSize = }x", "{/THSTART TABLEWIDTH=}", "{/LEFTMARGIN VALUE=}"});
  EXPECT_EQ(canvas->Font.Size, 8);
  EXPECT_EQ(q.FLeftMargin, 0);
}

TEST_F(PrintTest, ALayoutDrawsNothingAndKeepsOnlyThePageInMemory) {
  TPrintReport& p = Layout({"{/HLINESTART}a", "b{/HLINEEND}", "{/FontStart FontSize = 10}c"}, 1000);
  for (int i = 0; i < 40; ++i) p.PrintString("line " + std::to_string(i));
  EXPECT_TRUE(canvas->Calls.empty());
  // The font tag does act on the canvas during layout, since measuring depends on it, while the
  // call list stays empty.
  EXPECT_EQ(canvas->Font.Size, 10);
  // More than forty lines went in, so a count this low means records of finished pages have left
  // the list.
  EXPECT_LT(p.SrlPreview->Count(), 12);
}

}  // namespace
}  // namespace printtest
