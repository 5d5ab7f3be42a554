// Font and colour texts, the sub-total colour marker, the flattened result
// grid and the caption lookup.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/uGeneralFunctions.h"
#include "platform/rtl/Exceptions.h"
#include "platform/ui/DataRows.h"
#include "platform/ui/StringGrid.h"

namespace {

// Takes a braced list so a test can spell a style set inline. An empty list gives the empty set.
TFontStyles Styles(std::initializer_list<TFontStyle> list) {
  TFontStyles s;
  for (TFontStyle st : list) s.Include(st);
  return s;
}

TEST(UiHelpersColourText, NamesAndNumbersBothWays) {
  EXPECT_EQ(ColorToString(clBlack), "clBlack");
  EXPECT_EQ(ColorToString(clMaroon), "clMaroon");
  EXPECT_EQ(ColorToString(clWindow), "clWindow");
  // No named colour has this value, so the text falls back to "$" and eight hex digits, with the
  // leading zeros kept.
  EXPECT_EQ(ColorToString(0x00123456), "$00123456");
  EXPECT_EQ(ColorToString(clSilver), "clSilver");  // not its alias clLtGray

  EXPECT_EQ(StringToColor("clNavy"), clNavy);
  EXPECT_EQ(StringToColor("CLNAVY"), clNavy);
  // Colour values keep red in the lowest byte and blue in the third, so $00FF0000 is blue while
  // 255, or 0x0000FF, is red.
  EXPECT_EQ(StringToColor("$00FF0000"), clBlue);
  // System colours carry FF in the top byte. The value is above the positive range of a signed
  // 32-bit integer, so parsing has to accept all eight hex digits.
  EXPECT_EQ(StringToColor("$FF000005"), clWindow);
  EXPECT_EQ(StringToColor("255"), clRed);
  EXPECT_EQ(StringToColor("0x0000FF"), clRed);
  // The bad texts cover nothing at all, a name that merely starts like a known one, a prefix
  // without digits, a letter outside hex, and digits followed by other text.
  for (const char* bad : {"", "clNavyBlue", "$", "$1G", "12x"}) {
    SCOPED_TRACE(bad);
    try {
      StringToColor(bad);
      // Reached when the conversion returned without throwing. FAIL leaves the test body at once,
      // so the texts after this one are not tried.
      FAIL();
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "'" + std::string(bad) + "' is not a valid integer value");
    }
  }
}

TEST(UiHelpersColourText, ColorToHtmlResolvesSystemColours) {
  TGeneralFunctions gf;
  EXPECT_EQ(gf.ColorToHtml(clRed), "#FF0000");
  EXPECT_EQ(gf.ColorToHtml(clBlue), "#0000FF");
  // The bytes come out in reverse: the low byte 12 is red and goes first, then 34 for green and 56
  // for blue.
  EXPECT_EQ(gf.ColorToHtml(0x00563412), "#123456");
  // A system colour has to be looked up before its bytes are written. Swapping the bytes of
  // $FF000005 directly would give "#050000" instead of white.
  EXPECT_EQ(gf.ColorToHtml(clWindow), "#FFFFFF");
  EXPECT_EQ(gf.ColorToHtml(clWindowText), "#000000");
  EXPECT_EQ(gf.ColorToHtml(clBtnFace), "#F0F0F0");
}

TEST(UiHelpersFonts, LoadFontFromStoredText) {
  TGeneralFunctions gf;
  struct Case {
    const char* text;
    TFont expected;
  };
  // Name, size, colour and style all differ from the Tahoma, 8, black, plain result expected for a
  // blank text, so a part that was kept can be told from one that was reset.
  TFont start;
  start.Name = "Times";
  start.Size = 12;
  start.Color = clBlue;
  start.Style = Styles({fsItalic});
  // Gives the expected font for a case by copying the start font and replacing the four parts that
  // the stored text can carry. The flag letters stand for bold, italic, underline and strikeout in
  // that order, so "tftf" is bold with underline.
  auto with = [&](const char* name, int size, TColor color, TFontStyles st) {
    TFont f = start;
    f.Name = name;
    f.Size = size;
    f.Color = color;
    f.Style = st;
    return f;
  };
  const Case cases[] = {
      // The flags and the colour are told apart by length, in either order.
      {"Arial,10,clNavy,tftf", with("Arial", 10, clNavy, Styles({fsBold, fsUnderline}))},
      {"Arial,10,tfff,clGreen", with("Arial", 10, clGreen, Styles({fsBold}))},
      {"Arial,10,ffft,$00FF0000", with("Arial", 10, clBlue, Styles({fsStrikeOut}))},
      // Empty parts leave the font as it was.
      {"Arial,,,clRed", with("Arial", 12, clRed, Styles({fsItalic}))},
      {",14", with("Times", 14, clBlue, Styles({fsItalic}))},
      // A short flag text switches off what it does not reach.
      {"Arial,9,,t", with("Arial", 9, clBlue, Styles({fsBold}))},
      {"", with("Tahoma", 8, clBlack, {})},
      {"  ", with("Tahoma", 8, clBlack, {})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh copy per case, because LoadFont changes the font in place and parts kept from an
    // earlier case would hide errors.
    TFont f = start;
    gf.LoadFont(f, c.text, "");
    EXPECT_EQ(f.Name, c.expected.Name);
    EXPECT_EQ(f.Size, c.expected.Size);
    EXPECT_EQ(f.Color, c.expected.Color);
    EXPECT_EQ(f.Style, c.expected.Style);
  }

  TFont f;
  // A size that is not a number and an unknown colour name both raise the conversion error;
  // neither is replaced by a default.
  EXPECT_THROW(gf.LoadFont(f, "Arial,ten,tfff,clRed", ""), EConvertError);
  EXPECT_THROW(gf.LoadFont(f, "Arial,10,tfff,clNoSuch", ""), EConvertError);
  // A short third part beside an empty fourth is read as the colour.
  EXPECT_THROW(gf.LoadFont(f, "Arial,9,t,", ""), EConvertError);
}

TEST(UiHelpersFonts, LoadFontTakesTheApplicationFontWhenAsked) {
  TGeneralFunctions gf;
  gf.AppFontName = "Arial Unicode";
  gf.AppFontCharSet = "Russian";
  TFont f;
  // With an empty third argument the application font is ignored even though both of its fields
  // are set.
  gf.LoadFont(f, "Verdana,10,tfff,clBlack", "");
  EXPECT_EQ(f.Name, "Verdana");
  EXPECT_EQ(f.Charset, DEFAULT_CHARSET);
  // "lf" replaces the name and the character set with the application's, where "Russian" becomes
  // 204. The size still comes from the stored text.
  gf.LoadFont(f, "Verdana,10,tfff,clBlack", "lf");
  EXPECT_EQ(f.Name, "Arial Unicode");
  EXPECT_EQ(f.Charset, 204);
  EXPECT_EQ(f.Size, 10);
}

TEST(UiHelpersFonts, SaveFontFullAndDifferenceForms) {
  TGeneralFunctions gf;
  IXMLDocument doc = NewXMLDocument();
  IXMLNode n = doc->AddChild("fld");
  TFont f;
  f.Name = "Arial";
  f.Size = 10;
  f.Color = clBlack;
  f.Style = Styles({fsBold, fsStrikeOut});
  // Without a parent font all four parts are written, which lets the text be loaded into a default
  // font and compare equal below.
  gf.SaveFont(f, n);
  EXPECT_EQ(n.Attribute("font"), "Arial,10,tfft,clBlack");

  TFont back;
  gf.LoadFont(back, n.Attribute("font"), "");
  EXPECT_EQ(back, f);

  TFont parent = f;
  // Given a parent, parts equal to the parent's are left empty but their commas stay, so the
  // remaining parts keep their positions.
  gf.SaveFont(f, parent, n);
  EXPECT_EQ(n.Attribute("font"), ",,,");
  f.Size = 12;
  gf.SaveFont(f, parent, n);
  EXPECT_EQ(n.Attribute("font"), ",12,,");
  f.Style = Styles({fsItalic});
  f.Color = 0x00123456;
  // The parent still has size 10, so 12 is written again. A changed style is written as the whole
  // flag text, not just the flags that differ: bold and strikeout gave way to italic, hence
  // "ftff".
  gf.SaveFont(f, parent, n);
  EXPECT_EQ(n.Attribute("font"), ",12,ftff,$00123456");
}

TEST(UiHelpersFonts, SkinFontText) {
  TGeneralFunctions gf;
  TFont f;
  f.Style = Styles({fsUnderline});
  // The styles in the text replace those of the font, so the underline set before the call is gone
  // afterwards.
  gf.StringToFont("Segoe,11,|Bold|Italic,clTeal", f);
  EXPECT_EQ(f.Name, "Segoe");
  EXPECT_EQ(f.Size, 11);
  EXPECT_EQ(f.Color, clTeal);
  EXPECT_EQ(f.Style, Styles({fsBold, fsItalic}));
  // Style words are matched with their case: "|bold" is passed over while "|Strikeout" counts. An
  // empty name is stored as it is, unlike in LoadFont, which keeps the old one.
  gf.StringToFont(",9,|bold|Strikeout,$000000FF", f);
  EXPECT_EQ(f.Name, "");
  EXPECT_EQ(f.Style, Styles({fsStrikeOut}));
  EXPECT_EQ(f.Color, clRed);
  // An empty colour or size is an error here, whereas LoadFont takes an empty part as "leave
  // unchanged".
  EXPECT_THROW(gf.StringToFont("Segoe,11,|Bold,", f), EConvertError);
  EXPECT_THROW(gf.StringToFont("Segoe,,|Bold,clRed", f), EConvertError);
}

TEST(UiHelpersFonts, FontFromXmlNode) {
  TGeneralFunctions gf;
  IXMLDocument doc = LoadXMLData(
      "<f><name>Arial</name><size>11</size><charset>Russian</charset><style>bs</style></f>");
  TFont f = gf.GetFontProp(doc->DocumentElement());
  EXPECT_EQ(f.Name, "Arial");
  EXPECT_EQ(f.Size, 11);
  EXPECT_EQ(f.Charset, 204);
  EXPECT_EQ(f.Style, Styles({fsBold, fsStrikeOut}));

  doc = LoadXMLData("<f><name/><size>9</size></f>");
  // An empty name element leaves the default font name, and a missing charset gives 0. The size is
  // the part that must be there, as the last case shows by throwing.
  f = gf.GetFontProp(doc->DocumentElement());
  EXPECT_EQ(f.Name, TFont().Name);
  EXPECT_EQ(f.Charset, 0);
  EXPECT_EQ(f.Style, TFontStyles());
  // Reading does not add the missing elements.
  EXPECT_EQ(doc->XML(), "<f><name/><size>9</size></f>");

  doc = LoadXMLData("<f><name>Arial</name></f>");
  EXPECT_THROW(gf.GetFontProp(doc->DocumentElement()), EConvertError);
}

TEST(UiHelpersFonts, GetFontPropsAndCharacterSets) {
  TGeneralFunctions gf;
  // The first pair of a row holds the two arguments, and the first half of the second pair is the
  // expected result. A property that is not found yields the value of the first entry, so "colour"
  // gives "Arial"; an entry without "=" yields its own text.
  const std::pair<const char*, const char*> props[][2] = {
      {{"name=Arial,size=10", "size"}, {"10", ""}},
      {{"name=Arial,size=10", "colour"}, {"Arial", ""}},
      {{"name=Arial,size=10", "name"}, {"Arial", ""}},
      {{"name = Arial , size= 10 ", "size"}, {"10", ""}},
      {{"bold,size=10", "bold"}, {"bold", ""}},
      {{"", "size"}, {"", ""}},
  };
  for (const auto& p : props) {
    SCOPED_TRACE(std::string(p[0].first) + " / " + p[0].second);
    EXPECT_EQ(gf.GetFontProps(p[0].first, p[0].second), p[1].first);
  }

  // Names match in any case but are not trimmed: "Russian" gives 204, while " russian" counts as
  // unknown and gives 0, the same number as "ansi".
  const std::pair<const char*, int> sets[] = {
      {"ansi", 0},      {"Default", 1},  {"SYMBOL", 2},      {"mac", 77},     {"shiftjis", 128},
      {"hangeul", 129}, {"johab", 130},  {"gb2312", 134},    {"chinesebig5", 136},
      {"greek", 161},   {"turkish", 162}, {"vietnamese", 0}, {"hebrew", 177}, {"arabic", 178},
      {"baltic", 186},  {"Russian", 204}, {"thai", 222},     {"easteurope", 238},
      {"oem", 255},     {"klingon", 0},  {" russian", 0},
  };
  for (const auto& [name, number] : sets) {
    SCOPED_TRACE(name);
    EXPECT_EQ(gf.getcharacterset(name), number);
  }
}

TEST(UiHelpersColourText, SubTotalColour) {
  TGeneralFunctions gf;
  // The marker's letters match in any case, and the text between is trimmed with its own case
  // kept. The first marker wins. Maroon is the answer when there is no opening "[tc"; an opening
  // without a later "tc]" gives an empty text instead, even if a "tc]" stands before it.
  const std::pair<const char*, const char*> cases[] = {
      {"Sub Total [TC clGreen TC]", "clGreen"},
      {"[tc$00FF00tc] tail", "$00FF00"},
      {"Total [Tc ClNavy tC] and [tc clRed tc]", "ClNavy"},
      {"no marker", "clMaroon"},
      {"", "clMaroon"},
      {"[tc clRed", ""},
      {"tc] before [tc clRed", ""},
      {"[tc]", ""},
      {"[tctc]", ""},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(gf.SubTotalColour(text), expected);
  }
}

// Builds a grid of one fixed row and the given data rows.
TStringGrid MakeGrid(const std::vector<std::vector<std::string>>& rows) {
  TStringGrid sg;
  // The first row sets the width, so the list must not be empty and no later row may be longer.
  // The number of fixed rows is left at the grid's default, and tests that need two set it
  // afterwards.
  sg.SetColCount(static_cast<int>(rows[0].size()));
  sg.SetRowCount(static_cast<int>(rows.size()));
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < rows[r].size(); ++c)
      sg.Cells(static_cast<int>(c), static_cast<int>(r)) = rows[r][c];
  return sg;
}

// Reads the whole grid, fixed rows included, into rows of cells, so one comparison checks the
// shape as well as the texts. Cells takes the column before the row.
std::vector<std::vector<std::string>> Contents(const TStringGrid& g) {
  std::vector<std::vector<std::string>> out;
  for (int r = 0; r < g.RowCount(); ++r) {
    out.emplace_back();
    for (int c = 0; c < g.ColCount(); ++c) out.back().push_back(g.Cells(c, r));
  }
  return out;
}

TEST(UiHelpersGrid, GridConvertMergesContinuationRows) {
  TGeneralFunctions gf;
  TStringGrid sg = MakeGrid({
      {"#", "Name", "Text", "cont"},
      {"1", "A", "alpha ", "0"},
      {"2", "", "more", "1"},
      {"3", "", " again", "1x"},
      {"4", "C", "gamma", ""},
      {"5", "D", "delta", "10"},  // "10" begins with "1": it continues C
  });
  sg.SetColWidths(2, 200);
  int drawn = 0;
  // The counter shows that the handler itself reached the copy: calling it through the new grid
  // must raise the count to 1.
  sg.OnDrawCell = [&drawn](TStringGrid&, int, int) { ++drawn; };

  // A data row whose last cell begins with "1" is joined, cell by cell, to the row above. Rows 2
  // and 3 go into A and row 5 into C, so five data rows become two, and A's last cell reads "0" +
  // "1" + "1x" = "011x".
  auto g = gf.GridConvert(sg);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->FixedRows(), 1);
  EXPECT_EQ(g->ColWidths(2), 200);
  EXPECT_EQ(g->ColWidths(1), 64);
  ASSERT_TRUE(g->OnDrawCell);
  g->OnDrawCell(*g, 0, 0);
  EXPECT_EQ(drawn, 1);
  // Column 0 of the data rows stays empty; the last column is joined too.
  EXPECT_EQ(Contents(*g), (std::vector<std::vector<std::string>>{
                              {"#", "Name", "Text", "cont"},
                              {"", "A", "alpha more again", "011x"},
                              {"", "CD", "gammadelta", "10"},
                          }));
}

// Rows far from the last written are packed in the source and copied as
// their blocks: merged runs among them read the same as the small grid's.
TEST(UiHelpersGrid, GridConvertMergesPackedRows) {
  TGeneralFunctions gf;
  std::vector<std::vector<std::string>> rows = {{"#", "Name", "cont"}};
  std::vector<std::vector<std::string>> expected = {{"#", "Name", "cont"}};
  for (int i = 1; i <= 4 * TStringGrid::kOpenRows; ++i) {
    // Every fourth row continues the one before, every seventh is empty
    // but for its first cell.
    const bool continues = i % 4 == 0;
    // The two patterns meet at 28: that row has no name yet continues row 27, adding just its "1".
    // Row 7 has neither name nor mark and so starts an empty row of its own.
    const std::string name = i % 7 == 0 ? "" : "n" + std::to_string(i);
    const std::string mark = continues ? "1" : i % 7 == 0 ? "" : "0";
    rows.push_back({std::to_string(i), name, mark});
    if (continues) {
      expected.back()[1] += name;
      expected.back()[2] += mark;
    } else {
      expected.push_back({"", name, mark});
    }
  }
  const TStringGrid sg = MakeGrid(rows);
  auto g = gf.GridConvert(sg);
  EXPECT_EQ(Contents(*g), expected);
}

// A large grid is merged in ranges by helpers: the copy is the one the
// caller's thread alone makes, whatever the ranges' bounds meet. Runs of
// continuation rows stand across the bounds (one run reaches the last row),
// rows without texts are among them, and the source's last rows are open.
TEST(UiHelpersGrid, GridConvertByHelpersMergesAsOneThread) {
  TGeneralFunctions gf;
  const int dataRows = 40000;
  std::vector<std::vector<std::string>> rows = {{"#", "Name", "Text", "cont"}, {"h2", "n2", "t2", "c2"}};
  // Both heading rows are expected unchanged, first cell included, since blanking column 0 applies
  // to data rows.
  std::vector<std::vector<std::string>> expected = rows;
  for (int i = 0; i < dataRows; ++i) {
    const int at = i % 10000;
    // Long runs around each quarter of the rows and up to the end.
    const bool run = (at > 9000 && at != 9500) || i > dataRows - 50;
    // Row 0 must not continue, although 0 % 5 is 0, or the expected text would be added to the
    // second heading. Around a quarter the runs are long: rows 9000 to 10000 all join row 8999, so
    // a range that begins among them has to hand its first texts to a row of an earlier range.
    const bool continues = i > 0 && (run || i % 5 == 0);
    const bool empty = i % 11 == 0;
    const std::string name = empty ? "" : "n" + std::to_string(i);
    const std::string mark = continues ? "1" : empty ? "" : "0";
    rows.push_back({std::to_string(i), name, i % 3 ? "t" : "", mark});
    if (continues) {
      expected.back()[1] += name;
      expected.back()[2] += rows.back()[2];
      expected.back()[3] += mark;
    } else {
      expected.push_back({"", name, rows.back()[2], mark});
    }
  }
  TStringGrid sg = MakeGrid(rows);
  // Has to come before the conversion. With one fixed row, the second heading would be handled as
  // data and lose its "h2".
  sg.SetFixedRows(2);
  sg.SetColWidths(2, 120);
  // One thread is the plain merge to compare with. Four puts even bounds at the quarters, inside
  // or at the end of the long runs, and seven does not divide 40000 evenly, so its bounds fall
  // elsewhere.
  for (int threads : {1, 2, 4, 7}) {
    SCOPED_TRACE(threads);
    auto g = gf.GridConvert(sg, threads);
    EXPECT_EQ(g->FixedRows(), 2);
    EXPECT_EQ(g->ColWidths(2), 120);
    EXPECT_EQ(Contents(*g), expected);
  }
}

TEST(UiHelpersGrid, GridConvertKeepsEveryFixedRowAndOneDataRow) {
  TGeneralFunctions gf;
  TStringGrid sg = MakeGrid({{"h1", "x"}, {"h2", "y"}, {"d", "z"}});
  sg.SetFixedRows(2);
  auto g = gf.GridConvert(sg);
  EXPECT_EQ(Contents(*g), (std::vector<std::vector<std::string>>{{"h1", "x"}, {"h2", "y"}, {"", "z"}}));

  // Headings only: the copy still has room for one data row.
  TStringGrid heads = MakeGrid({{"h", "x"}, {"d", "y"}, {"e", "z"}});
  heads.SetFixedRows(2);
  // Cutting the grid to two rows after fixing two leaves no data row below the headings. The
  // result is expected to have one fixed row, with the second treated as data: its "d" is blanked
  // and its "y" kept.
  heads.SetRowCount(2);
  auto h = gf.GridConvert(heads);
  EXPECT_EQ(h->FixedRows(), 1);
  EXPECT_EQ(Contents(*h), (std::vector<std::vector<std::string>>{{"h", "x"}, {"", "y"}}));
}

// Caption rows in memory, walked the way a dataset is.
class MemRows : public TDataRows {
 public:
  // Takes the rows by value, so the open and the closed set in the test below each own a copy.
  MemRows(bool active, std::vector<std::map<std::string, std::string>> rows)
      : active_(active), rows_(std::move(rows)) {}
  bool Active() const override { return active_; }
  void First() override { pos_ = 0; }
  void Next() override { ++pos_; }
  bool Eof() const override { return pos_ >= rows_.size(); }
  // The field name must match exactly, and a missing one throws, so a misspelt column fails the
  // test instead of reading as empty. The at() call also throws when the position is past the last
  // row, which makes the plain indexing after it valid.
  std::string FieldText(const std::string& name) const override {
    auto it = rows_.at(pos_).find(name);
    if (it == rows_[pos_].end()) throw Exception("Field '" + name + "' not found");
    return it->second;
  }

 private:
  bool active_;
  std::vector<std::map<std::string, std::string>> rows_;
  // Starts beyond the end of the rows on purpose: a reader that does not call First() sees Eof at
  // once and finds nothing.
  size_t pos_ = 99;
};

TEST(UiHelpersGrid, SetColHeadingsFromTheCaptionRows) {
  TGeneralFunctions gf;
  const std::vector<std::map<std::string, std::string>> rows = {
      {{"compname", "Amount"}, {"compcaption", "Betrag"}},
      {{"compname", "qty"}, {"compcaption", "Menge"}},
      {{"compname", "QTY"}, {"compcaption", "second"}},
  };
  MemRows open(true, rows);
  // Component names match in any case, and the first matching row wins, so "Qty" gives "Menge" and
  // not "second". The same set serves several lookups, the third of which runs through to the end
  // without a match.
  EXPECT_EQ(gf.setColHeadings("AMOUNT", &open), "Betrag");
  EXPECT_EQ(gf.setColHeadings("Qty", &open), "Menge");
  EXPECT_EQ(gf.setColHeadings("price", &open), "");
  // The closed set holds a matching row, so the empty result comes from its inactive state. A null
  // pointer gives the same empty text.
  MemRows closed(false, rows);
  EXPECT_EQ(gf.setColHeadings("qty", &closed), "");
  EXPECT_EQ(gf.setColHeadings("qty", nullptr), "");
}

}  // namespace
