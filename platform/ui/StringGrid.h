#pragma once
// A grid of texts without a screen: the iview engine fills one with its
// result rows, the mail composer flattens it and the HTML writer reads it.
// It keeps the counting rules the report code was written against: at least
// one row and one column, and the fixed rows and columns always fewer than
// the rows and columns.
//
// A report grid holds millions of mostly short cells, so the rows are kept
// packed (one block per row holding only its non-empty cells) and only the
// rows being read or written are open as texts. A reference from Cells
// stays valid while fewer than kOpenRows other rows of the grid are
// reached, and until the columns change or its row is cut off. Reading
// opens rows too, so one grid is never read from two threads at once.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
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
  int RowCount() const { return fRowCount; }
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

  static constexpr int kOpenRows = 16;

 private:
  // A row's non-empty cells, each as its column and length (both as 7-bit
  // groups) and its bytes, after the length of the whole; null when every
  // cell of the row is empty.
  struct TPackedRow {
    std::unique_ptr<char[]> Data;
    TPackedRow() = default;
    TPackedRow(const TPackedRow& Other);
    TPackedRow& operator=(const TPackedRow& Other);
    TPackedRow(TPackedRow&&) noexcept = default;
    TPackedRow& operator=(TPackedRow&&) noexcept = default;
  };
  // A row open as texts; Dirty once a cell was handed out for writing.
  struct TOpenRow {
    int Row = -1;
    bool Dirty = false;
    uint64_t LastUse = 0;
    std::vector<std::string> Cells;
  };
  static constexpr int kChunkBits = 10;
  static constexpr int kChunkRows = 1 << kChunkBits;
  using TChunk = std::vector<TPackedRow>;  // always kChunkRows long

  void CheckCell(int ACol, int ARow) const;
  TPackedRow& Packed(int ARow) const {
    return fChunks[static_cast<size_t>(ARow) >> kChunkBits][static_cast<size_t>(ARow) & (kChunkRows - 1)];
  }
  TOpenRow& Open(int ARow) const;
  void Pack(TOpenRow& Slot) const;
  void Unpack(TOpenRow& Slot) const;
  static void KeepColumns(TPackedRow& Row, int Count);

  // Packed rows in chunks, so that a growing grid never copies them all.
  mutable std::vector<TChunk> fChunks;
  mutable std::array<TOpenRow, kOpenRows> fOpen;
  mutable int fLastOpen = 0, fPrevOpen = 0;
  mutable uint64_t fUseClock = 0;
  int fRowCount = 0;
  std::vector<int> fColWidths;
  int fFixedCols = 1;
  int fFixedRows = 1;
  int fDefaultColWidth = 64;
};
