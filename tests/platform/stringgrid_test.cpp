// The string grid's counting rules: fixed rows and columns stay fewer than the
// rows and columns, resizing keeps the texts, and cells outside raise.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/ui/StringGrid.h"

namespace {

TEST(StringGrid, StartsFiveByFiveWithOneFixedRowAndColumn) {
  TStringGrid g;
  EXPECT_EQ(g.ColCount(), 5);
  EXPECT_EQ(g.RowCount(), 5);
  EXPECT_EQ(g.FixedCols(), 1);
  EXPECT_EQ(g.FixedRows(), 1);
  EXPECT_EQ(g.ColWidths(4), 64);
  EXPECT_EQ(g.Cells(4, 4), "");
}

TEST(StringGrid, ResizingKeepsTextsAndNewCellsAreEmpty) {
  TStringGrid g;
  g.Cells(1, 1) = "kept";
  g.Cells(4, 4) = "dropped";
  g.SetColWidths(1, 120);
  g.SetColCount(2);
  g.SetRowCount(2);
  g.SetColCount(6);
  g.SetRowCount(7);
  EXPECT_EQ(g.Cells(1, 1), "kept");
  EXPECT_EQ(g.Cells(4, 4), "");
  EXPECT_EQ(g.Cells(5, 6), "");
  EXPECT_EQ(g.ColWidths(1), 120);
  EXPECT_EQ(g.ColWidths(5), 64);
  g.SetDefaultColWidth(80);
  EXPECT_EQ(g.ColWidths(1), 80);
}

TEST(StringGrid, FixedCountsStayBelowTheSize) {
  TStringGrid g;
  g.SetFixedRows(3);
  g.SetRowCount(2);
  EXPECT_EQ(g.FixedRows(), 1);
  g.SetRowCount(0);
  EXPECT_EQ(g.RowCount(), 1);
  EXPECT_EQ(g.FixedRows(), 0);
  g.SetColCount(1);
  EXPECT_EQ(g.FixedCols(), 0);
  try {
    g.SetFixedRows(1);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Fixed row count must be less than row count");
  }
  EXPECT_THROW(g.SetFixedCols(1), Exception);
  EXPECT_THROW(g.SetFixedRows(-1), Exception);
}

TEST(StringGrid, CellsOutsideTheGridRaise) {
  TStringGrid g;
  const TStringGrid& cg = g;
  for (auto [c, r] : {std::pair{5, 0}, std::pair{0, 5}, std::pair{-1, 0}, std::pair{0, -1}}) {
    EXPECT_THROW(g.Cells(c, r), Exception);
    EXPECT_THROW(cg.Cells(c, r), Exception);
  }
  EXPECT_THROW(g.ColWidths(5), Exception);
}

// Far more rows than the grid keeps open: every text must come back from
// its packed row whatever the order rows are reached in, through its cells
// or read row by row.
std::string Text(int r, int c) {
  static const std::vector<std::string> texts = {"", "x", std::string(127, 'a'), std::string(128, 'b'),
                                                 std::string(300, 'c'), std::string("n\0ul", 4), "total 12"};
  return texts[static_cast<size_t>(r * 3 + c) % texts.size()] + (r % 5 == 0 ? "" : std::to_string(r));
}

TEST(StringGrid, TextsSurviveRowsBeingPackedAndReopened) {
  TStringGrid g;
  const int rows = 10 * TStringGrid::kOpenRows, cols = 4;
  g.SetColCount(cols);
  g.SetRowCount(rows);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) g.Cells(c, r) = Text(r, c);
  // Written to again after it was packed; a reference holds while fewer
  // rows than the grid keeps open are reached in between.
  std::string& kept = g.Cells(1, 3);
  kept += "+";
  for (int r = 4; r < 4 + TStringGrid::kOpenRows - 1; ++r) (void)g.Cells(0, r);
  kept += "!";
  // Read row by row without opening any: the open row's newer texts, the
  // others as they were packed.
  std::vector<std::string_view> texts;
  for (int r = 0; r < rows; ++r) {
    g.RowTexts(r, texts);
    ASSERT_EQ(texts.size(), static_cast<size_t>(cols));
    for (int c = 0; c < cols; ++c)
      EXPECT_EQ(texts[static_cast<size_t>(c)], Text(r, c) + (r == 3 && c == 1 ? "+!" : "")) << r << "," << c;
  }
  EXPECT_THROW(g.RowTexts(rows, texts), Exception);
  const TStringGrid& cg = g;
  for (int r = rows - 1; r >= 0; --r)
    for (int c = cols - 1; c >= 0; --c)
      EXPECT_EQ(cg.Cells(c, r), Text(r, c) + (r == 3 && c == 1 ? "+!" : "")) << r << "," << c;
  g.Cells(2, 7).clear();
  for (int r = 0; r < rows; ++r) (void)g.Cells(0, r);
  EXPECT_EQ(g.Cells(2, 7), "");
  EXPECT_EQ(g.Cells(3, 7), Text(7, 3));
}

// Every pass over the rows packs them again; the bytes given up pile up
// until the live rows are moved to new pages.
TEST(StringGrid, RowsWrittenOverAndOverKeepTheirLatestTexts) {
  TStringGrid g;
  const int rows = 2 * TStringGrid::kOpenRows;
  g.SetRowCount(rows);
  for (int pass = 0; pass < 40; ++pass)
    for (int r = 0; r < rows; ++r) {
      g.Cells(1, r) = std::string(900 + r, static_cast<char>('a' + pass % 26)) + std::to_string(pass);
      if (pass % 7 == 0) g.Cells(3, r).clear();
      else g.Cells(3, r) += "x";
    }
  for (int r = 0; r < rows; ++r) {
    ASSERT_EQ(g.Cells(1, r), std::string(900 + r, 'a' + 39 % 26) + "39") << r;
    ASSERT_EQ(g.Cells(3, r), std::string(39 % 7, 'x')) << r;
  }
}

TEST(StringGrid, CutRowsAndColumnsComeBackEmpty) {
  TStringGrid g;
  const int rows = 4 * TStringGrid::kOpenRows;
  g.SetRowCount(rows);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < g.ColCount(); ++c) g.Cells(c, r) = Text(r, c) + "v";
  // Rows cut both while open and while packed, then the grid grows again.
  g.SetRowCount(2);
  g.SetRowCount(rows + 1);
  for (int r = 2; r <= rows; ++r)
    for (int c = 0; c < g.ColCount(); ++c) ASSERT_EQ(g.Cells(c, r), "") << r << "," << c;
  EXPECT_EQ(g.Cells(4, 1), Text(1, 4) + "v");
  for (int r = 2; r < rows; ++r) g.Cells(4, r) = "far";
  g.SetColCount(3);
  g.SetColCount(5);
  for (int r = 0; r < rows; ++r) {
    ASSERT_EQ(g.Cells(4, r), "") << r;
    ASSERT_EQ(g.Cells(3, r), "") << r;
  }
  EXPECT_EQ(g.Cells(2, 0), Text(0, 2) + "v");
}

TEST(StringGrid, CopyHoldsTheSameTextsAndStandsAlone) {
  TStringGrid g;
  const int rows = 3 * TStringGrid::kOpenRows;
  g.SetRowCount(rows);
  for (int r = 0; r < rows; ++r) g.Cells(1, r) = Text(r, 1);
  g.Cells(2, rows - 1) = "open";
  TStringGrid copy = g;
  g.Cells(1, 0) = "changed";
  g.Cells(2, rows - 1) = "changed";
  for (int r = 1; r < rows; ++r) EXPECT_EQ(copy.Cells(1, r), Text(r, 1)) << r;
  EXPECT_EQ(copy.Cells(1, 0), Text(0, 1));
  EXPECT_EQ(copy.Cells(2, rows - 1), "open");
  copy = g;
  EXPECT_EQ(copy.Cells(1, 0), "changed");
}

}  // namespace
