#pragma once
// A grid of texts without a screen: the iview engine fills one with its
// result rows, the mail composer flattens it and the HTML writer reads it.
// It keeps the counting rules the report code was written against: at least
// one row and one column, and the fixed rows and columns always fewer than
// the rows and columns.

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Graphics.h"

class TStringGrid;

// Asked to draw one cell; the grid only carries the handler from one grid to
// its copies, it never calls it itself.
using TDrawCellEvent = std::function<void(TStringGrid& Sender, int ACol, int ARow)>;

class TStringGrid {
 public:
  TStringGrid();

  int ColCount() const { return static_cast<int>(fColWidths.size()); }
  // Below 1 counts as 1; FixedCols is lowered when it would no longer be
  // fewer than the columns. Cells of kept columns keep their texts.
  void SetColCount(int Value);
  int RowCount() const { return static_cast<int>(fCells.size()); }
  void SetRowCount(int Value);
  int FixedCols() const { return fFixedCols; }
  // Raises Exception "Fixed column count must be less than column count".
  void SetFixedCols(int Value);
  int FixedRows() const { return fFixedRows; }
  // Raises Exception "Fixed row count must be less than row count".
  void SetFixedRows(int Value);

  // The text of a cell; Exception "Grid index out of range" outside the grid.
  std::string& Cells(int ACol, int ARow);
  const std::string& Cells(int ACol, int ARow) const;

  int DefaultColWidth() const { return fDefaultColWidth; }
  // Sets every column to the new width, as a new default does.
  void SetDefaultColWidth(int Value);
  int ColWidths(int ACol) const;
  void SetColWidths(int ACol, int Value);

  // The font the cells are drawn and measured with.
  TFont Font;
  // The colour of the fixed (head) rows and columns.
  TColor FixedColor = clBtnFace;
  TDrawCellEvent OnDrawCell;

 private:
  void CheckCell(int ACol, int ARow) const;

  std::vector<std::vector<std::string>> fCells;  // by row, then column
  std::vector<int> fColWidths;
  int fFixedCols = 1;
  int fFixedRows = 1;
  int fDefaultColWidth = 64;
};
