// The string grid's counting rules: fixed rows and columns stay fewer than the
// rows and columns, resizing keeps the texts, and cells outside raise.

#include <gtest/gtest.h>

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

}  // namespace
