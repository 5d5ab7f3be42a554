// The rich-text model: formats that travel with the text through find,
// replace, bold, line moves, and the RTF and plain-text readers.
#include <gtest/gtest.h>

#include <string>

#include "platform/ui/RichEdit.h"
#include "tests/support/TestSupport.h"

namespace {

// Drives the rich-text model through edits and loads, then compares its plain lines with the
// attributes held beside them. The rows keep one attribute entry per byte of text, so an edit has
// to change both together. The first test builds on its own results: each step uses the rows left
// by the one before, so their order matters. The others load RTF or a file into a fresh model and
// read back text and styles.
TEST(RichEdit, EditsKeepTheFormatOfTheTextTheyTouch) {
  TRichEdit e;
  e.Lines.Add("Total {AMOUNT} due");
  TTextAttributes big;
  big.Name = "Arial";
  big.Size = 14;
  for (int i = 6; i < 14; ++i) e.Rows[0].Attrs[i] = big;

  TRichPos p = e.FindText("{amount}");
  ASSERT_TRUE(p.Found());
  EXPECT_EQ(p.Col, 6);
  // The search starts at the given column. Column 7 is already past the opening brace at 6, so
  // nothing is left to match.
  EXPECT_FALSE(e.FindText("{amount}", {0, 7}).Found());
  e.SelectBold(p, 8);
  e.ReplaceText(p, 8, "12.50");
  EXPECT_EQ(e.Lines[0], "Total 12.50 due");
  // Five characters replace eight, so the new text fills columns 6 to 10 and takes over the font
  // and bold of what it replaced. Column 11 is the space after it and stays plain.
  for (int i = 6; i < 11; ++i) {
    EXPECT_EQ(e.Rows[0].Attrs[i].Name, "Arial");
    EXPECT_TRUE(e.Rows[0].Attrs[i].Bold);
  }
  EXPECT_FALSE(e.Rows[0].Attrs[11].Bold);
  EXPECT_EQ(e.Rows[0].Attrs.size(), e.Rows[0].Text.size());

  TRichEdit other;
  other.Lines.Add("first");
  e.MoveLine(0, other, 0);
  EXPECT_EQ(e.Count(), 0);
  EXPECT_EQ(other.Lines.Text(), "Total 12.50 due\nfirst\n");
  EXPECT_TRUE(other.Rows[0].Attrs[6].Bold);

  other.Lines.Add("a {x");
  other.Lines.Add("y} b");
  // A range over line ends joins the head and the tail.
  other.DeleteText({2, 2}, {3, 2});
  EXPECT_EQ(other.Lines[2], "a  b");
  other.Lines.Delete(0);
  other.Lines.SetStrings(0, "only");
  EXPECT_EQ(other.Lines.Text(), "only\na  b\n");
  EXPECT_THROW(other.Lines.Delete(5), std::exception);
}

TEST(RichEdit, ReadsRtfFontsColoursStylesAndEscapes) {
  TRichEdit e;
  // Font sizes in RTF are half-points, so fs24 reads as 12. Both par and line start a new row, and
  // the question mark after u8364 is only a fallback for older readers and must not appear in the
  // text.
  e.LoadRtf(
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 Times New Roman;}{\\f1 Arial;}}"
      "{\\colortbl ;\\red0\\green0\\blue255;}{\\*\\generator Writer;}"
      "\\f1\\fs24 a\\b b\\b0\\i i\\i0\\ul u\\ulnone\\cf1 c\\plain p\\par "
      "caf\\'e9 \\u8364?\\tab\\{x\\}\\line second}");
  ASSERT_EQ(e.Count(), 3) << e.Lines.Text();
  EXPECT_EQ(e.Lines[0], "abiucp");
  EXPECT_EQ(e.Lines[1], "caf\xC3\xA9 \xE2\x82\xAC\t{x}");
  EXPECT_EQ(e.Lines[2], "second");
  const auto& a = e.Rows[0].Attrs;
  EXPECT_EQ(a[0].Name, "Arial");
  EXPECT_EQ(a[0].Size, 12);
  EXPECT_TRUE(a[1].Bold);
  EXPECT_FALSE(a[2].Bold);
  EXPECT_TRUE(a[2].Italic);
  EXPECT_TRUE(a[3].Underline);
  EXPECT_FALSE(a[4].Underline);
  // Colour 1 is the entry after the empty first one in the table. Blue sits in the high byte of a
  // TColor, so full blue is 0xFF0000.
  EXPECT_EQ(a[4].Color, static_cast<TColor>(0xFF0000));
  // \plain resets size, colour and styles but keeps the font.
  EXPECT_EQ(a[5].Size, e.DefAttributes.Size);
  EXPECT_EQ(a[5].Color, e.DefAttributes.Color);
  EXPECT_EQ(a[5].Name, "Arial");
}

class RichEditFile : public qntest::TempStartFolder {};

TEST_F(RichEditFile, LoadsRtfOrPlainTextByTheFilesBeginning) {
  WriteFile("t.rtf", "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0 {\\b x}\\par}");
  WriteFile("t.txt", "caf\xE9\r\nline 2\r\n");
  TRichEdit e;
  e.LoadFromFile(StartPath() + "t.rtf");
  ASSERT_EQ(e.Count(), 1);
  EXPECT_EQ(e.Lines[0], "x");
  EXPECT_TRUE(e.Rows[0].Attrs[0].Bold);
  // Loading again replaces the earlier content, and the single byte E9 becomes two bytes of UTF-8.
  e.LoadFromFile(StartPath() + "t.txt");
  EXPECT_EQ(e.Lines.Text(), "caf\xC3\xA9\nline 2\n");
}

}  // namespace
