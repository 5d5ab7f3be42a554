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
// through Cells opens rows too: several threads read one grid at once only
// through RowTexts and as the source of CopyRow, while none changes it.

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Graphics.h"

class TStringGrid;

// Asked to draw one cell; the grid only carries the handler from one grid to
// its copies, it never calls it itself.
using TDrawCellEvent = std::function<void(TStringGrid& Sender, int ACol, int ARow)>;

// What a grid draws and lets a user do; kept for the forms that set them.
enum TGridOption : uint8_t {
  goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goRangeSelect, goDrawFocusSelected,
  goRowSizing, goColSizing, goRowMoving, goColMoving, goEditing, goTabs, goRowSelect,
  goAlwaysShowEditor, goThumbTracking
};
struct TGridOptions {
  uint16_t Bits = 0;
  TGridOptions() = default;
  TGridOptions(std::initializer_list<TGridOption> options) {
    for (TGridOption o : options) Include(o);
  }
  bool Contains(TGridOption o) const { return (Bits >> o) & 1u; }
  void Include(TGridOption o) { Bits = static_cast<uint16_t>(Bits | (1u << o)); }
  void Exclude(TGridOption o) { Bits = static_cast<uint16_t>(Bits & ~(1u << o)); }
  bool operator==(const TGridOptions&) const = default;
};

class TStringGrid {
 public:
  TStringGrid();
  // A copy holds the same texts in pages of its own.
  TStringGrid(const TStringGrid& Other);
  TStringGrid& operator=(const TStringGrid& Other);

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
  std::string& Cells(int ACol, int ARow) {
    // The row reached last, as nearly every call of a row's writer is, or
    // the one before it, as a writer of wrapped lines goes back and forth.
    auto at = static_cast<size_t>(fLastOpen);
    if (fOpenRow[at] != ARow || ARow < 0 || static_cast<size_t>(ACol) >= fColWidths.size()) {
      const auto prev = static_cast<size_t>(fPrevOpen);
      if (fOpenRow[prev] != ARow || ARow < 0 || static_cast<size_t>(ACol) >= fColWidths.size())
        return OpenCell(ACol, ARow);
      fPrevOpen = fLastOpen;
      fLastOpen = static_cast<int>(prev);
      fOpenUse[prev] = ++fUseClock;
      at = prev;
    }
    fOpen[at].Dirty = true;
    return fOpen[at].Cells[static_cast<size_t>(ACol)];
  }
  const std::string& Cells(int ACol, int ARow) const {
    const auto at = static_cast<size_t>(fLastOpen);
    if (fOpenRow[at] != ARow || ARow < 0 || static_cast<size_t>(ACol) >= fColWidths.size())
      return OpenCell(ACol, ARow);
    return fOpen[at].Cells[static_cast<size_t>(ACol)];
  }

  // The texts of a row's cells (ColCount of them), read without opening the
  // row: for a reader that goes through many rows once. The views stay valid
  // until the grid is next changed or a cell of it is reached through Cells.
  void RowTexts(int ARow, std::vector<std::string_view>& Texts) const;
  // Row ARow's cells from FirstCol on become those of From's row FromRow,
  // as one block where it can: for a copy of many rows. Cells before
  // FirstCol keep their texts; From's cells past this grid's columns are
  // left out.
  void CopyRow(const TStringGrid& From, int FromRow, int ARow, int FirstCol);
  // Row ARow's cells from FirstCol on become Texts' (those past Texts
  // empty), packed at once where the row has no texts yet: for a writer
  // that makes whole rows aside.
  void SetRowTexts(int ARow, const std::vector<std::string>& Texts, int FirstCol);
  // Part's rows [0, Count) become this grid's rows from ARow on, their
  // blocks and pages moved rather than copied: for a copy made in pieces on
  // grids of their own; Part is then left with empty rows. Rows with texts
  // here already, and a Part of other columns, take the texts cell by cell
  // and leave Part as it was.
  void TakeRows(TStringGrid& Part, int Count, int ARow);

  int DefaultColWidth() const { return fDefaultColWidth; }
  // Sets every column to the new width, as a new default does.
  void SetDefaultColWidth(int Value);
  int ColWidths(int ACol) const;
  void SetColWidths(int ACol, int Value);

  // The current cell. It starts on the first cell after the fixed rows and
  // columns and reads as the last row or column when the grid got smaller.
  int Row() const;
  int Col() const;
  // Raises Exception "Grid index out of range" outside the grid.
  void SetRow(int Value);
  void SetCol(int Value);

  // Every row is drawn this high; a copy starts from the default again, as
  // the copy the mail makes of a result grid does.
  int DefaultRowHeight = 24;
  int RowHeights(int /*ARow*/) const { return DefaultRowHeight; }
  // Like the row height, a copy starts from the defaults.
  TGridOptions Options{goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goRangeSelect};

  // The font the cells are drawn and measured with.
  TFont Font;
  // The colour of the fixed (head) rows and columns.
  TColor FixedColor = clBtnFace;
  TDrawCellEvent OnDrawCell;

  static constexpr int kOpenRows = 16;

 private:
  // A packed row: its non-empty cells, each as its column and length (both
  // as 7-bit groups) and its bytes, after the length of the whole. Null when
  // every cell of the row is empty. The bytes live in the grid's pages.
  using TPackedRow = const char*;
  // A row open as texts; Dirty once a cell was handed out for writing.
  struct TOpenRow {
    bool Dirty = false;
    std::vector<std::string> Cells;
  };
  static constexpr int kChunkBits = 10;
  static constexpr int kChunkRows = 1 << kChunkBits;
  using TChunk = std::vector<TPackedRow>;  // always kChunkRows long

  void CheckCell(int ACol, int ARow) const;
  std::string& OpenCell(int ACol, int ARow);
  const std::string& OpenCell(int ACol, int ARow) const;
  TPackedRow& Packed(int ARow) const {
    return fChunks[static_cast<size_t>(ARow) >> kChunkBits][static_cast<size_t>(ARow) & (kChunkRows - 1)];
  }
  TOpenRow& Open(int ARow) const;
  void Pack(int Slot) const;
  // Cells [First, Count) as a new block (empty ones left out); null when
  // all are empty.
  TPackedRow PackTexts(const std::string* Cells, size_t First, size_t Count) const;
  void Unpack(int Slot) const;
  void KeepColumns(TPackedRow& Row, int Count);
  // Room for a packed row of n bytes; the row it replaces is given up.
  char* Take(size_t n) const;
  void GiveUp(TPackedRow& Row) const;
  // Copies every packed row into new pages once most bytes are given up.
  void Compact() const;
  void CopyFrom(const TStringGrid& Other);

  // Packed rows in chunks, so that a growing grid never copies them all.
  mutable std::vector<TChunk> fChunks;
  // The bytes of the packed rows, taken in turn from pages that are only
  // freed with the grid: a row costs no allocation of its own.
  mutable std::vector<std::unique_ptr<char[]>> fPages;
  mutable size_t fPageLeft = 0;
  mutable char* fPageNext = nullptr;
  mutable size_t fLiveBytes = 0, fGivenUpBytes = 0;
  mutable std::array<TOpenRow, kOpenRows> fOpen;
  // Per open slot its row (-1 when free) and when it was last reached, apart
  // from the texts so that a search reads few cache lines.
  mutable std::array<int, kOpenRows> fOpenRow = FreeSlots();
  mutable std::array<uint64_t, kOpenRows> fOpenUse{};
  static constexpr std::array<int, kOpenRows> FreeSlots() {
    std::array<int, kOpenRows> rows{};
    for (int& r : rows) r = -1;
    return rows;
  }
  mutable int fLastOpen = 0, fPrevOpen = 0;
  mutable uint64_t fUseClock = 0;
  int fRowCount = 0;
  std::vector<int> fColWidths;
  int fFixedCols = 1;
  int fFixedRows = 1;
  int fDefaultColWidth = 64;
  int fRow = 1, fCol = 1;
};
