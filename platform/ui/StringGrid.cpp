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

}  // namespace

TStringGrid::TPackedRow::TPackedRow(const TPackedRow& Other) {
  if (!Other.Data) return;
  const size_t n = BlockSize(Other.Data.get());
  Data.reset(new char[n]);
  std::memcpy(Data.get(), Other.Data.get(), n);
}

TStringGrid::TPackedRow& TStringGrid::TPackedRow::operator=(const TPackedRow& Other) {
  if (this != &Other) *this = TPackedRow(Other);
  return *this;
}

TStringGrid::TStringGrid() : fColWidths(5, 64) { SetRowCount(5); }

void TStringGrid::SetColCount(int Value) {
  Value = std::max(Value, 1);
  if (Value <= fFixedCols) fFixedCols = Value - 1;
  if (Value < ColCount())
    for (int r = 0; r < fRowCount; ++r) KeepColumns(Packed(r), Value);
  fColWidths.resize(static_cast<size_t>(Value), fDefaultColWidth);
  for (auto& slot : fOpen)
    if (slot.Row >= 0) slot.Cells.resize(static_cast<size_t>(Value));
}

void TStringGrid::SetRowCount(int Value) {
  Value = std::max(Value, 1);
  if (Value <= fFixedRows) fFixedRows = Value - 1;
  const size_t chunks = (static_cast<size_t>(Value) + kChunkRows - 1) >> kChunkBits;
  if (Value < fRowCount) {
    for (auto& slot : fOpen)
      if (slot.Row >= Value) {
        slot.Row = -1;
        slot.Dirty = false;
        slot.LastUse = 0;
      }
    const int kept = static_cast<int>(std::min<size_t>(chunks << kChunkBits, static_cast<size_t>(fRowCount)));
    for (int r = Value; r < kept; ++r) Packed(r).Data.reset();
    fChunks.resize(chunks);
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
  // A writer goes back and forth between a row and the one below it.
  TOpenRow& last = fOpen[static_cast<size_t>(fLastOpen)];
  if (last.Row == ARow) {
    last.LastUse = ++fUseClock;
    return last;
  }
  int found = -1;
  if (fOpen[static_cast<size_t>(fPrevOpen)].Row == ARow) {
    found = fPrevOpen;
  } else {
    int victim = 0;
    for (int i = 0; i < kOpenRows && found < 0; ++i) {
      const TOpenRow& slot = fOpen[static_cast<size_t>(i)];
      if (slot.Row == ARow) found = i;
      else if (slot.LastUse < fOpen[static_cast<size_t>(victim)].LastUse) victim = i;
    }
    if (found < 0) {
      TOpenRow& slot = fOpen[static_cast<size_t>(victim)];
      if (slot.Row >= 0 && slot.Dirty) Pack(slot);
      slot.Row = ARow;
      slot.Dirty = false;
      Unpack(slot);
      found = victim;
    }
  }
  fPrevOpen = fLastOpen;
  fLastOpen = found;
  TOpenRow& slot = fOpen[static_cast<size_t>(found)];
  slot.LastUse = ++fUseClock;
  return slot;
}

void TStringGrid::Pack(TOpenRow& Slot) const {
  size_t payload = 0;
  for (size_t c = 0; c < Slot.Cells.size(); ++c) {
    const size_t len = Slot.Cells[c].size();
    if (len) payload += VarSize(c) + VarSize(len) + len;
  }
  TPackedRow& row = Packed(Slot.Row);
  if (payload == 0) {
    row.Data.reset();
    return;
  }
  row.Data.reset(new char[VarSize(payload) + payload]);
  char* p = PutVar(row.Data.get(), payload);
  for (size_t c = 0; c < Slot.Cells.size(); ++c) {
    const std::string& s = Slot.Cells[c];
    if (s.empty()) continue;
    p = PutVar(p, c);
    p = PutVar(p, s.size());
    std::memcpy(p, s.data(), s.size());
    p += s.size();
  }
}

void TStringGrid::Unpack(TOpenRow& Slot) const {
  Slot.Cells.resize(fColWidths.size());
  for (auto& s : Slot.Cells) s.clear();
  EachCell(Packed(Slot.Row).Data.get(),
           [&Slot](size_t col, const char* text, size_t len) { Slot.Cells[col].assign(text, len); });
}

void TStringGrid::KeepColumns(TPackedRow& Row, int Count) {
  const auto limit = static_cast<size_t>(Count);
  size_t payload = 0;
  bool cut = false;
  EachCell(Row.Data.get(), [&](size_t col, const char*, size_t len) {
    if (col < limit)
      payload += VarSize(col) + VarSize(len) + len;
    else
      cut = true;
  });
  if (!cut) return;
  if (payload == 0) {
    Row.Data.reset();
    return;
  }
  std::unique_ptr<char[]> kept(new char[VarSize(payload) + payload]);
  char* p = PutVar(kept.get(), payload);
  EachCell(Row.Data.get(), [&](size_t col, const char* text, size_t len) {
    if (col >= limit) return;
    p = PutVar(p, col);
    p = PutVar(p, len);
    std::memcpy(p, text, len);
    p += len;
  });
  Row.Data = std::move(kept);
}

std::string& TStringGrid::Cells(int ACol, int ARow) {
  CheckCell(ACol, ARow);
  TOpenRow& slot = Open(ARow);
  slot.Dirty = true;
  return slot.Cells[static_cast<size_t>(ACol)];
}

const std::string& TStringGrid::Cells(int ACol, int ARow) const {
  CheckCell(ACol, ARow);
  return Open(ARow).Cells[static_cast<size_t>(ACol)];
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
