#include "platform/ui/StringGrid.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/rtl/Exceptions.h"

namespace {

size_t VarSize(size_t v) {
  size_t n = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++n;
  }
  return n;
}

char* PutVar(char* p, size_t v) {
  while (v >= 0x80) {
    *p++ = static_cast<char>((v & 0x7F) | 0x80);
    v >>= 7;
  }
  *p++ = static_cast<char>(v);
  return p;
}

const char* GetVar(const char* p, size_t& v) {
  v = 0;
  for (int shift = 0;; shift += 7) {
    const auto b = static_cast<unsigned char>(*p++);
    v |= static_cast<size_t>(b & 0x7F) << shift;
    if (b < 0x80) return p;
  }
}

// The whole block's length, its own prefix included.
size_t BlockSize(const char* data) {
  size_t payload = 0;
  const char* body = GetVar(data, payload);
  return static_cast<size_t>(body - data) + payload;
}

// Calls f(col, text, len) for each cell of a block.
template <class F>
void EachCell(const char* data, F&& f) {
  if (!data) return;
  size_t payload = 0;
  const char* p = GetVar(data, payload);
  const char* end = p + payload;
  while (p < end) {
    size_t col = 0, len = 0;
    p = GetVar(p, col);
    p = GetVar(p, len);
    f(col, p, len);
    p += len;
  }
}

constexpr size_t kPageSize = 64 * 1024;

// memcpy for the short texts most cells hold, without a library call: two
// fixed-size copies that may overlap cover any length up to 16.
inline void CopyBytes(char* to, const char* from, size_t n) {
  if (n >= 8 && n <= 16) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4 && n < 8) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n < 4) {
    if (n > 0) to[0] = from[0];
    if (n > 1) to[1] = from[1];
    if (n > 2) to[2] = from[2];
  } else {
    std::memcpy(to, from, n);
  }
}

}  // namespace

TStringGrid::TStringGrid(const TStringGrid& Other)
    : Font(Other.Font), FixedColor(Other.FixedColor), OnDrawCell(Other.OnDrawCell) {
  CopyFrom(Other);
}

TStringGrid& TStringGrid::operator=(const TStringGrid& Other) {
  if (this == &Other) return *this;
  Font = Other.Font;
  FixedColor = Other.FixedColor;
  OnDrawCell = Other.OnDrawCell;
  fChunks.clear();
  fPages.clear();
  fPageLeft = 0;
  fPageNext = nullptr;
  fLiveBytes = fGivenUpBytes = 0;
  CopyFrom(Other);
  return *this;
}

// The packed rows are copied into pages of this grid; the open rows and the
// counts as they are.
void TStringGrid::CopyFrom(const TStringGrid& Other) {
  fChunks.assign(Other.fChunks.size(), TChunk(static_cast<size_t>(kChunkRows), nullptr));
  for (int r = 0; r < Other.fRowCount; ++r)
    if (const char* data = Other.Packed(r)) {
      const size_t n = BlockSize(data);
      char* to = Take(n);
      std::memcpy(to, data, n);
      Packed(r) = to;
    }
  fOpen = Other.fOpen;
  fOpenRow = Other.fOpenRow;
  fOpenUse = Other.fOpenUse;
  fLastOpen = Other.fLastOpen;
  fPrevOpen = Other.fPrevOpen;
  fUseClock = Other.fUseClock;
  fRowCount = Other.fRowCount;
  fColWidths = Other.fColWidths;
  fFixedCols = Other.fFixedCols;
  fFixedRows = Other.fFixedRows;
  fDefaultColWidth = Other.fDefaultColWidth;
  fRow = Other.fRow;
  fCol = Other.fCol;
}

char* TStringGrid::Take(size_t n) const {
  if (n > fPageLeft) {
    // A row longer than a page gets a page of its own, and the page being
    // filled stays in use.
    const size_t size = std::max(n, kPageSize);
    fPages.emplace_back(new char[size]);
    if (size > kPageSize) {
      fLiveBytes += n;
      return fPages.back().get();
    }
    fPageNext = fPages.back().get();
    fPageLeft = size;
  }
  char* at = fPageNext;
  fPageNext += n;
  fPageLeft -= n;
  fLiveBytes += n;
  return at;
}

void TStringGrid::GiveUp(TPackedRow& Row) const {
  if (!Row) return;
  const size_t n = BlockSize(Row);
  fLiveBytes -= n;
  fGivenUpBytes += n;
  Row = nullptr;
}

// Rows written again and again leave their old bytes behind; once those are
// most of the pages, the live rows move to new pages.
void TStringGrid::Compact() const {
  if (fGivenUpBytes < 4 * kPageSize || fGivenUpBytes < fLiveBytes) return;
  std::vector<std::unique_ptr<char[]>> old;
  old.swap(fPages);
  fPageLeft = 0;
  fPageNext = nullptr;
  fLiveBytes = fGivenUpBytes = 0;
  for (int r = 0; r < fRowCount; ++r)
    if (TPackedRow& row = Packed(r)) {
      const size_t n = BlockSize(row);
      char* to = Take(n);
      std::memcpy(to, row, n);
      row = to;
    }
}

TStringGrid::TStringGrid() : fColWidths(5, 64) { SetRowCount(5); }

void TStringGrid::SetColCount(int Value) {
  Value = std::max(Value, 1);
  if (Value <= fFixedCols) fFixedCols = Value - 1;
  if (Value < ColCount()) {
    for (int r = 0; r < fRowCount; ++r) KeepColumns(Packed(r), Value);
    Compact();
  }
  fColWidths.resize(static_cast<size_t>(Value), fDefaultColWidth);
  for (size_t i = 0; i < fOpen.size(); ++i)
    if (fOpenRow[i] >= 0) fOpen[i].Cells.resize(static_cast<size_t>(Value));
}

void TStringGrid::SetRowCount(int Value) {
  Value = std::max(Value, 1);
  if (Value <= fFixedRows) fFixedRows = Value - 1;
  const size_t chunks = (static_cast<size_t>(Value) + kChunkRows - 1) >> kChunkBits;
  if (Value < fRowCount) {
    for (size_t i = 0; i < fOpen.size(); ++i)
      if (fOpenRow[i] >= Value) {
        fOpenRow[i] = -1;
        fOpenUse[i] = 0;
        fOpen[i].Dirty = false;
      }
    for (int r = Value; r < fRowCount; ++r) GiveUp(Packed(r));
    fChunks.resize(chunks);
    fRowCount = Value;
    Compact();
  } else {
    while (fChunks.size() < chunks) fChunks.emplace_back(static_cast<size_t>(kChunkRows));
  }
  fRowCount = Value;
}

void TStringGrid::SetFixedCols(int Value) {
  if (Value < 0 || Value >= ColCount())
    throw Exception("Fixed column count must be less than column count");
  fFixedCols = Value;
}

void TStringGrid::SetFixedRows(int Value) {
  if (Value < 0 || Value >= RowCount())
    throw Exception("Fixed row count must be less than row count");
  fFixedRows = Value;
}

void TStringGrid::CheckCell(int ACol, int ARow) const {
  if (ACol < 0 || ARow < 0 || ACol >= ColCount() || ARow >= RowCount())
    throw Exception("Grid index out of range");
}

// The row's open texts, opening it in place of the row least recently
// reached (packed first when it was written to).
TStringGrid::TOpenRow& TStringGrid::Open(int ARow) const {
  // The last row reached is the latest in use already.
  if (fOpenRow[static_cast<size_t>(fLastOpen)] == ARow) return fOpen[static_cast<size_t>(fLastOpen)];
  // A writer goes back and forth between a row and the one below it.
  int found = -1;
  if (fOpenRow[static_cast<size_t>(fPrevOpen)] == ARow) {
    found = fPrevOpen;
  } else {
    // A row is open in one slot at most; the slot reached least recently is
    // found in the same pass, as a new row (the common case) needs it.
    int victim = 0;
    for (int i = 0; i < kOpenRows; ++i) {
      const auto at = static_cast<size_t>(i);
      if (fOpenRow[at] == ARow) {
        found = i;
        break;
      }
      if (fOpenUse[at] < fOpenUse[static_cast<size_t>(victim)]) victim = i;
    }
    if (found < 0) {
      const auto at = static_cast<size_t>(victim);
      if (fOpenRow[at] >= 0 && fOpen[at].Dirty) Pack(victim);
      fOpenRow[at] = ARow;
      fOpen[at].Dirty = false;
      Unpack(victim);
      found = victim;
    }
  }
  fPrevOpen = fLastOpen;
  fLastOpen = found;
  fOpenUse[static_cast<size_t>(found)] = ++fUseClock;
  return fOpen[static_cast<size_t>(found)];
}

TStringGrid::TPackedRow TStringGrid::PackTexts(const std::string* Cells, size_t First, size_t Count) const {
  size_t payload = 0;
  for (size_t c = First; c < Count; ++c) {
    const size_t len = Cells[c].size();
    // Nearly every column number and cell length takes one 7-bit group.
    if (len) payload += (c < 0x80 && len < 0x80 ? 2 : VarSize(c) + VarSize(len)) + len;
  }
  if (payload == 0) return nullptr;
  char* block = Take(VarSize(payload) + payload);
  char* p = PutVar(block, payload);
  for (size_t c = First; c < Count; ++c) {
    const std::string& s = Cells[c];
    if (s.empty()) continue;
    const size_t len = s.size();
    if (c < 0x80 && len < 0x80) {
      p[0] = static_cast<char>(c);
      p[1] = static_cast<char>(len);
      p += 2;
    } else {
      p = PutVar(p, c);
      p = PutVar(p, len);
    }
    CopyBytes(p, s.data(), len);
    p += len;
  }
  return block;
}

void TStringGrid::Pack(int Slot) const {
  const std::vector<std::string>& cells = fOpen[static_cast<size_t>(Slot)].Cells;
  TPackedRow& row = Packed(fOpenRow[static_cast<size_t>(Slot)]);
  GiveUp(row);
  row = PackTexts(cells.data(), 0, cells.size());
  // Only a row written before leaves bytes behind.
  if (fGivenUpBytes >= 4 * kPageSize) Compact();
}

void TStringGrid::SetRowTexts(int ARow, const std::vector<std::string>& Texts, int FirstCol) {
  CheckCell(0, ARow);
  FirstCol = std::max(FirstCol, 0);
  bool open = false;
  for (int i = 0; i < kOpenRows; ++i) open = open || fOpenRow[static_cast<size_t>(i)] == ARow;
  TPackedRow& row = Packed(ARow);
  // A row with texts of its own, open or packed, is written cell by cell.
  if (open || row) {
    for (int c = FirstCol; c < ColCount(); ++c)
      Cells(c, ARow) = static_cast<size_t>(c) < Texts.size() ? Texts[static_cast<size_t>(c)] : std::string();
    return;
  }
  row = PackTexts(Texts.data(), static_cast<size_t>(FirstCol), std::min(Texts.size(), fColWidths.size()));
}

void TStringGrid::TakeRows(TStringGrid& Part, int Count, int ARow) {
  if (Count <= 0) return;
  Part.CheckCell(0, Count - 1);
  CheckCell(0, ARow + Count - 1);
  // The part's rows written through Cells go to their blocks first.
  for (int i = 0; i < kOpenRows; ++i) {
    const auto at = static_cast<size_t>(i);
    if (Part.fOpenRow[at] >= 0 && Part.fOpen[at].Dirty) Part.Pack(i);
    Part.fOpenRow[at] = -1;
    Part.fOpenUse[at] = 0;
    Part.fOpen[at].Dirty = false;
  }
  bool whole = &Part != this && Part.ColCount() == ColCount();
  for (int i = 0; whole && i < kOpenRows; ++i) {
    const int open = fOpenRow[static_cast<size_t>(i)];
    whole = open < ARow || open >= ARow + Count;
  }
  for (int r = 0; whole && r < Count; ++r) whole = Packed(ARow + r) == nullptr;
  if (!whole) {
    std::vector<std::string> texts;
    std::vector<std::string_view> views;
    for (int r = 0; r < Count; ++r) {
      Part.RowTexts(r, views);
      texts.assign(views.begin(), views.end());
      for (int c = 0; c < ColCount(); ++c)
        Cells(c, ARow + r) = static_cast<size_t>(c) < texts.size() ? texts[static_cast<size_t>(c)] : std::string();
    }
    return;
  }
  // Rows of the part past Count lose their pages with the rest.
  for (int r = Count; r < Part.fRowCount; ++r) Part.GiveUp(Part.Packed(r));
  // The pages go behind this grid's own: the page being filled stays the
  // one rows are taken from.
  for (auto& page : Part.fPages) fPages.push_back(std::move(page));
  Part.fPages.clear();
  Part.fPageLeft = 0;
  Part.fPageNext = nullptr;
  fLiveBytes += Part.fLiveBytes;
  fGivenUpBytes += Part.fGivenUpBytes;
  Part.fLiveBytes = Part.fGivenUpBytes = 0;
  for (int r = 0; r < Count; ++r) {
    Packed(ARow + r) = Part.Packed(r);
    Part.Packed(r) = nullptr;
  }
  Compact();
}

void TStringGrid::Unpack(int Slot) const {
  std::vector<std::string>& cells = fOpen[static_cast<size_t>(Slot)].Cells;
  cells.resize(fColWidths.size());
  for (auto& s : cells) s.clear();
  EachCell(Packed(fOpenRow[static_cast<size_t>(Slot)]),
           [&cells](size_t col, const char* text, size_t len) { cells[col].assign(text, len); });
}

void TStringGrid::KeepColumns(TPackedRow& Row, int Count) {
  const auto limit = static_cast<size_t>(Count);
  size_t payload = 0;
  bool cut = false;
  EachCell(Row, [&](size_t col, const char*, size_t len) {
    if (col < limit)
      payload += VarSize(col) + VarSize(len) + len;
    else
      cut = true;
  });
  if (!cut) return;
  const char* old = Row;
  GiveUp(Row);
  if (payload == 0) return;
  char* kept = Take(VarSize(payload) + payload);
  char* p = PutVar(kept, payload);
  EachCell(old, [&](size_t col, const char* text, size_t len) {
    if (col >= limit) return;
    p = PutVar(p, col);
    p = PutVar(p, len);
    std::memcpy(p, text, len);
    p += len;
  });
  Row = kept;
}

std::string& TStringGrid::OpenCell(int ACol, int ARow) {
  CheckCell(ACol, ARow);
  TOpenRow& slot = Open(ARow);
  slot.Dirty = true;
  return slot.Cells[static_cast<size_t>(ACol)];
}

const std::string& TStringGrid::OpenCell(int ACol, int ARow) const {
  CheckCell(ACol, ARow);
  return Open(ARow).Cells[static_cast<size_t>(ACol)];
}

void TStringGrid::RowTexts(int ARow, std::vector<std::string_view>& Texts) const {
  CheckCell(0, ARow);
  Texts.assign(fColWidths.size(), std::string_view());
  // An open row may hold texts newer than its packed block.
  for (size_t i = 0; i < fOpenRow.size(); ++i)
    if (fOpenRow[i] == ARow) {
      const std::vector<std::string>& cells = fOpen[i].Cells;
      for (size_t c = 0; c < Texts.size(); ++c) Texts[c] = cells[c];
      return;
    }
  EachCell(Packed(ARow), [&Texts](size_t col, const char* text, size_t len) { Texts[col] = {text, len}; });
}

void TStringGrid::SetDefaultColWidth(int Value) {
  fDefaultColWidth = Value;
  std::fill(fColWidths.begin(), fColWidths.end(), Value);
}

int TStringGrid::ColWidths(int ACol) const {
  CheckCell(ACol, 0);
  return fColWidths[static_cast<size_t>(ACol)];
}

void TStringGrid::SetColWidths(int ACol, int Value) {
  CheckCell(ACol, 0);
  fColWidths[static_cast<size_t>(ACol)] = Value;
}

int TStringGrid::Row() const { return std::clamp(fRow, 0, std::max(fRowCount - 1, 0)); }

int TStringGrid::Col() const { return std::clamp(fCol, 0, std::max(ColCount() - 1, 0)); }

void TStringGrid::SetRow(int Value) {
  CheckCell(0, Value);
  fRow = Value;
}

void TStringGrid::SetCol(int Value) {
  CheckCell(Value, 0);
  fCol = Value;
}

void TStringGrid::CopyRow(const TStringGrid& From, int FromRow, int ARow, int FirstCol) {
  From.CheckCell(0, FromRow);
  CheckCell(0, ARow);
  FirstCol = std::max(FirstCol, 0);
  bool fromOpen = false, toOpen = false;
  for (int i = 0; i < kOpenRows; ++i) {
    fromOpen = fromOpen || From.fOpenRow[static_cast<size_t>(i)] == FromRow;
    toOpen = toOpen || fOpenRow[static_cast<size_t>(i)] == ARow;
  }
  TPackedRow& to = Packed(ARow);
  const char* data = From.Packed(FromRow);
  // Only a row packed on both sides, the target empty, can take the block.
  if (fromOpen || toOpen || to || &From == this) {
    std::vector<std::string_view> texts;
    From.RowTexts(FromRow, texts);
    std::vector<std::string> kept(texts.begin(), texts.end());
    for (int c = FirstCol; c < ColCount(); ++c)
      Cells(c, ARow) = static_cast<size_t>(c) < kept.size() ? kept[static_cast<size_t>(c)] : std::string();
    return;
  }
  if (!data) return;
  const auto first = static_cast<size_t>(FirstCol), limit = fColWidths.size();
  size_t payload = 0;
  bool whole = true;
  EachCell(data, [&](size_t col, const char*, size_t len) {
    if (col >= first && col < limit)
      payload += VarSize(col) + VarSize(len) + len;
    else
      whole = false;
  });
  if (whole) {
    const size_t n = BlockSize(data);
    char* block = Take(n);
    std::memcpy(block, data, n);
    to = block;
    return;
  }
  if (payload == 0) return;
  char* block = Take(VarSize(payload) + payload);
  char* p = PutVar(block, payload);
  EachCell(data, [&](size_t col, const char* text, size_t len) {
    if (col < first || col >= limit) return;
    p = PutVar(p, col);
    p = PutVar(p, len);
    std::memcpy(p, text, len);
    p += len;
  });
  to = block;
}
