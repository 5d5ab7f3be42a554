// The string grid's counting rules: fixed rows and columns stay fewer than the
// rows and columns, resizing keeps the texts, and cells outside raise.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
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

// Column numbers and lengths from 128 on take two 7-bit groups in a packed
// row; mixed with one-group cells in the same row they must read back whole.
TEST(StringGrid, WideRowsWithLongCellsSurvivePacking) {
  TStringGrid g;
  const int cols = 300;
  g.SetColCount(cols);
  g.SetRowCount(3 * TStringGrid::kOpenRows);
  const std::vector<std::pair<int, std::string>> cells = {
      {1, "a"}, {126, std::string(127, 'x')}, {127, std::string(128, 'y')}, {128, "b"}, {129, std::string(200, 'z')},
      {299, "last"}};
  for (int r = 0; r < g.RowCount(); ++r)
    for (const auto& [c, text] : cells) g.Cells(c, r) = text + std::to_string(r);
  std::vector<std::string_view> texts;
  for (int r = 0; r < g.RowCount(); ++r) {
    g.RowTexts(r, texts);
    for (const auto& [c, text] : cells)
      EXPECT_EQ(texts[static_cast<size_t>(c)], text + std::to_string(r)) << r << "," << c;
    EXPECT_EQ(texts[0], "");
    EXPECT_EQ(texts[130], "");
  }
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

// A row copied as its block, or cell by cell where the block cannot be
// taken, reads the same: columns before the first kept, the others the
// source's, and the copy unaffected by later changes on either side.
TEST(StringGrid, CopyRowTakesTheSourcesCellsFromTheFirstColumn) {
  TStringGrid from;
  from.SetColCount(6);
  from.SetRowCount(4 * TStringGrid::kOpenRows);
  // Row 0 has a first cell, row 1 none, row 2 is empty, row 3 stays open
  // with texts newer than its block, row 4 has a cell past the target's
  // columns.
  from.Cells(0, 0) = "zero";
  from.Cells(1, 0) = "a";
  from.Cells(3, 0) = "cc";
  from.Cells(2, 1) = "b";
  from.Cells(1, 3) = "old";
  from.Cells(5, 4) = "far";
  from.Cells(4, 4) = "near";
  for (int r = 10; r < from.RowCount(); ++r) from.Cells(1, r) = Text(r, 1);
  from.Cells(1, 3) = "new";

  TStringGrid to;
  to.SetColCount(5);
  to.SetRowCount(from.RowCount());
  // Target row 6 holds texts already, row 7 is open.
  to.Cells(0, 6) = "keep";
  to.Cells(2, 6) = "gone";
  to.Cells(3, 7) = "gone too";
  for (int r = 10; r < to.RowCount(); ++r) to.Cells(0, r) = "x";  // pushes rows 6 and 7 out
  to.Cells(3, 7) = "gone too";

  struct TCase {
    int from, to;
    std::vector<std::string> cells;  // the target row's five cells after
  };
  const std::vector<TCase> cases = {
      {0, 1, {"", "a", "", "cc", ""}},
      {1, 2, {"", "", "b", "", ""}},
      {2, 3, {"", "", "", "", ""}},
      {3, 4, {"", "new", "", "", ""}},
      {4, 5, {"", "", "", "", "near"}},
      {0, 6, {"keep", "a", "", "cc", ""}},
      {1, 7, {"", "", "b", "", ""}},
  };
  for (const TCase& c : cases) to.CopyRow(from, c.from, c.to, 1);
  // Changes afterwards touch one side only.
  from.Cells(1, 0) = "changed";
  for (int r = 10; r < from.RowCount(); ++r) to.CopyRow(from, r, r, 1);
  to.Cells(1, 1) += "!";
  for (int r = 10; r < to.RowCount(); ++r) to.Cells(0, r) = "y";  // packs every copied row again
  for (const TCase& c : cases) {
    std::vector<std::string> cells(5);
    for (int col = 0; col < 5; ++col) cells[static_cast<size_t>(col)] = to.Cells(col, c.to);
    if (c.to == 1) cells[1].pop_back();
    EXPECT_EQ(cells, c.cells) << "row " << c.from << " into " << c.to;
  }
  EXPECT_EQ(from.Cells(1, 0), "changed");
  for (int r = 10; r < to.RowCount(); ++r) {
    EXPECT_EQ(to.Cells(1, r), Text(r, 1)) << r;
    EXPECT_EQ(to.Cells(0, r), "y") << r;
  }
  EXPECT_THROW(to.CopyRow(from, from.RowCount(), 1, 1), Exception);
  EXPECT_THROW(to.CopyRow(from, 0, to.RowCount(), 1), Exception);
}

// A row set whole is packed at once when it has no texts yet, or written
// cell by cell when it is open or packed already: each reads the same, the
// cells before the first kept, those past the texts emptied, texts past the
// columns left out, long texts and columns past 127 included.
TEST(StringGrid, SetRowTextsReadsAsCellByCell) {
  const std::string longText(300, 'w');
  const std::vector<std::string> texts = {"skipped", "a", "", longText, "d", "past"};
  TStringGrid g;
  g.SetColCount(5);
  g.SetRowCount(4 * TStringGrid::kOpenRows);
  // Row 1 is new, row 2 packed with texts, row 3 open, row 4 new with
  // fewer texts than columns.
  g.Cells(0, 2) = "keep";
  g.Cells(4, 2) = "gone";
  for (int r = 10; r < g.RowCount(); ++r) g.Cells(1, r) = "x";  // packs row 2
  g.Cells(2, 3) = "gone too";
  g.SetRowTexts(1, texts, 1);
  g.SetRowTexts(2, texts, 1);
  g.SetRowTexts(3, texts, 1);
  g.SetRowTexts(4, {"", "only"}, 1);
  for (int r = 10; r < g.RowCount(); ++r) g.Cells(1, r) = "y";  // packs every row again
  const std::vector<std::vector<std::string>> expected = {
      {"", "a", "", longText, "d"},
      {"keep", "a", "", longText, "d"},
      {"", "a", "", longText, "d"},
      {"", "only", "", "", ""},
  };
  for (int r = 1; r <= 4; ++r) {
    std::vector<std::string> cells;
    for (int c = 0; c < 5; ++c) cells.push_back(g.Cells(c, r));
    EXPECT_EQ(cells, expected[static_cast<size_t>(r - 1)]) << "row " << r;
  }
  TStringGrid wide;
  wide.SetColCount(200);
  std::vector<std::string> many(200);
  many[150] = "far";
  wide.SetRowTexts(1, many, 0);
  EXPECT_EQ(wide.Cells(150, 1), "far");
  EXPECT_EQ(wide.Cells(149, 1), "");
  EXPECT_THROW(g.SetRowTexts(g.RowCount(), texts, 1), Exception);
}

// Rows taken from a part grid read as they read there: packed ones, open
// ones written through Cells, long ones on pages of their own. The part
// keeps nothing, the target keeps its own rows, and both go on taking
// rows. Rows with texts already, or a part of other columns, take the
// texts cell by cell.
TEST(StringGrid, TakeRowsMovesAPartsRowsInPlace) {
  const std::string longText(100000, 'l');
  auto row = [](int r) { return std::vector<std::string>{"", "p" + std::to_string(r), r % 3 ? "" : "x"}; };
  TStringGrid part;
  part.SetColCount(3);
  part.SetRowCount(3 * TStringGrid::kOpenRows + 2);
  for (int r = 0; r < part.RowCount(); ++r) part.SetRowTexts(r, row(r), 1);
  // The last rows open and written through their cells, one long.
  for (int r = part.RowCount() - 4; r < part.RowCount(); ++r) part.Cells(0, r) = "open";
  part.Cells(2, part.RowCount() - 3) = longText;
  TStringGrid g;
  g.SetColCount(3);
  g.SetRowCount(2 + part.RowCount() + 1);
  g.Cells(1, 0) = "head";
  g.Cells(1, 1) = "own";
  const int taken = part.RowCount() - 1;  // the last row of the part left out
  g.TakeRows(part, taken, 2);
  EXPECT_EQ(g.Cells(1, 0), "head");
  EXPECT_EQ(g.Cells(1, 1), "own");
  for (int r = 0; r < taken; ++r) {
    std::vector<std::string> want = row(r);
    if (r >= part.RowCount() - 4) want[0] = "open";
    if (r == part.RowCount() - 3) want[2] = longText;
    std::vector<std::string> got;
    for (int c = 0; c < 3; ++c) got.push_back(g.Cells(c, 2 + r));
    EXPECT_EQ(got, want) << "row " << r;
  }
  EXPECT_EQ(g.Cells(0, g.RowCount() - 1), "");
  for (int r = 0; r < part.RowCount(); ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(part.Cells(c, r), "") << r << "," << c;
  // Both grids take rows again; the target's moved rows stay as they were.
  for (int r = 0; r < part.RowCount(); ++r) part.SetRowTexts(r, {"", "again"}, 1);
  g.Cells(1, g.RowCount() - 1) = "last";
  for (int r = 2; r < 2 + taken; r += 5) g.Cells(2, r) = "rewritten";
  EXPECT_EQ(part.Cells(1, 3), "again");
  EXPECT_EQ(g.Cells(1, g.RowCount() - 1), "last");
  EXPECT_EQ(g.Cells(1, 2 + 3), "p3");
  EXPECT_EQ(g.Cells(2, 2 + 5), "rewritten");
  EXPECT_EQ(g.Cells(2, 2 + taken - 2), longText);

  // A target row with texts, or a part of other columns: cell by cell.
  TStringGrid small;
  small.SetColCount(3);
  small.SetRowTexts(0, {"", "a", "b"}, 1);
  small.SetRowTexts(1, {"", "c"}, 1);
  TStringGrid busy;
  busy.SetColCount(3);
  busy.Cells(0, 2) = "mine";
  busy.TakeRows(small, 2, 1);
  EXPECT_EQ(busy.Cells(1, 1), "a");
  EXPECT_EQ(busy.Cells(2, 1), "b");
  EXPECT_EQ(busy.Cells(0, 2), "");
  EXPECT_EQ(busy.Cells(1, 2), "c");
  TStringGrid narrow;
  narrow.SetColCount(2);
  narrow.SetRowTexts(0, {"", "n", "cut"}, 1);
  TStringGrid wide;
  wide.SetColCount(3);
  wide.TakeRows(narrow, 1, 1);
  EXPECT_EQ(wide.Cells(1, 1), "n");
  EXPECT_EQ(wide.Cells(2, 1), "");
  EXPECT_THROW(wide.TakeRows(narrow, 1, wide.RowCount()), Exception);
}

}  // namespace
