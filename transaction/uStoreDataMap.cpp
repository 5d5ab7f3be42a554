// The row map of an interactive client: per frame and displayed row, which
// grid row, page row, stored row and parent page row belong together. In a
// scheduled run it stays empty.

#include <algorithm>

#include "core/uGeneralFunctions.h"
#include "platform/rtl/SysUtils.h"
#include "transaction/uStoreData.h"

namespace {

using TRowRecs = std::vector<std::unique_ptr<TRowRec>>;

// Entries below position to move one row; InsertRowRec and DeleteRowRec
// share the rule that page and stored rows of 0 ("not set") stay 0.
void Shift(TRowRec& r, int by) {
  r.SgRow += by;
  if (r.PgRow > 0) r.PgRow += by;
  if (r.SdRow > 0) r.SdRow += by;
}

}  // namespace

void TStoreData::TraceRowRec(const std::string& head, int FrmNo, int SgRow, int PgRow, int SdRow, int PPgRow) {
  TGeneralFunctions& g = gf();
  g.Trace(head + IntToStr(FrmNo));
  g.Trace("    SgRow= " + IntToStr(SgRow));
  g.Trace("    PgRow= " + IntToStr(PgRow));
  g.Trace("    SdRow= " + IntToStr(SdRow));
  g.Trace("    PPgRow= " + IntToStr(PPgRow));
}

// Appends without looking for an entry of the same frame and grid row. The lookups below return
// the first match, so a second entry for one row would stay hidden behind the first; SetRowRec is
// the call that updates in place.
void TStoreData::AddRowRec(int FrmNo, int SgRow, int PgRow, int SdRow, int PPgRow) {
  TraceRowRec("  Adding RowRec. FrameNo= ", FrmNo, SgRow, PgRow, SdRow, PPgRow);
  RowRec = RowList.Add(std::make_unique<TRowRec>(TRowRec{FrmNo, SgRow, PgRow, SdRow, PPgRow}));
}

void TStoreData::AddStaticRowRec(int FrmNo, int SgRow) {
  gf().Trace("  Adding Static RowRec. FrameNo= " + IntToStr(FrmNo));
  gf().Trace("    SgRow= " + IntToStr(SgRow));
  // Page, stored and parent row stay 0, so later shifts move only its SgRow.
  RowRec = RowList.Add(std::make_unique<TRowRec>(TRowRec{FrmNo, SgRow, 0, 0, 0}));
}

namespace {

void InsertAt(TRowRecs& items, int position, std::unique_ptr<TRowRec> rec) {
  // A position equal to the size is allowed and appends; anything beyond would form an iterator
  // outside the vector, so it is refused before the insert.
  if (position < 0 || position > static_cast<int>(items.size()))
    throw EListError("List index out of bounds (" + std::to_string(position) + ")");
  items.insert(items.begin() + position, std::move(rec));
}

}  // namespace

void TStoreData::InsertRowRec(int FrmNo, int SgRow, int PgRow, int SdRow, int PPgRow) {
  TraceRowRec("  Inserting RowRec. FrameNo= ", FrmNo, SgRow, PgRow, SdRow, PPgRow);
  // Makes room first: with grid rows 1, 2, 3 in the frame, an insert at 2 turns them into 1, 3, 4.
  // Doing this after the insert would move the new entry too.
  for (const auto& r : RowList)
    if (r->FrmNo == FrmNo && r->SgRow >= SgRow) Shift(*r, 1);
  auto rec = std::make_unique<TRowRec>(TRowRec{FrmNo, SgRow, PgRow, SdRow, PPgRow});
  // The address is taken before the move, since rec is empty afterwards. It stays valid when the
  // vector grows, because only the owning pointers are relocated.
  pRowRec p = rec.get();
  InsertAt(RowList.Items(), SgRow, std::move(rec));
  RowRec = p;
}

void TStoreData::InsertStaticRowRec(int FrmNo, int SgRow) {
  gf().Trace("  Inserting Static RowRec. FrameNo= " + IntToStr(FrmNo));
  gf().Trace("    SgRow= " + IntToStr(SgRow));
  // Only SgRow moves, since the new row takes up no page or stored row: {SgRow 2, PgRow 1, SdRow
  // 1} becomes {3, 1, 1} after a static insert at 2.
  for (const auto& r : RowList)
    if (r->FrmNo == FrmNo && r->SgRow >= SgRow) ++r->SgRow;
  auto rec = std::make_unique<TRowRec>(TRowRec{FrmNo, SgRow, 0, 0, 0});
  pRowRec p = rec.get();
  InsertAt(RowList.Items(), SgRow, std::move(rec));
  RowRec = p;
}

void TStoreData::SetRowRec(int FrmNo, int SgRow, int PgRow, int SdRow, int PPgRow) {
  TraceRowRec("  Setting RowRec. FrameNo= ", FrmNo, SgRow, PgRow, SdRow, PPgRow);
  const int i = GetRowRecIndex(FrmNo, SgRow);
  pRowRec r = i >= 0 ? RowList[i] : RowList.Add(std::make_unique<TRowRec>(TRowRec{FrmNo, SgRow, 0, 0, 0}));
  r->PgRow = PgRow;
  r->SdRow = SdRow;
  r->PPgRow = PPgRow;
  RowRec = r;
}

void TStoreData::DeleteRowRec(int FrmNo, int SgRow) {
  gf().Trace("  Deleting RowRec. FrameNo= " + IntToStr(FrmNo));
  gf().Trace("    SgRow= " + IntToStr(SgRow));
  auto& items = RowList.Items();
  const int i = GetRowRecIndex(FrmNo, SgRow);
  if (i >= 0) {
    // The list owns the entry, so the current-row pointer is dropped before the erase destroys
    // what it points to.
    if (RowRec == items[static_cast<size_t>(i)].get()) RowRec = nullptr;
    items.erase(items.begin() + i);
  }
  for (const auto& r : items)
    if (r->FrmNo == FrmNo && r->SgRow > SgRow) Shift(*r, -1);
}

void TStoreData::DelRowRecWithSdRow(int FrmNo, int SdRow) {
  gf().Trace("  Deleting RowRec with sdrow. FrameNo= " + IntToStr(FrmNo));
  gf().Trace("    SdRow= " + IntToStr(SdRow));
  auto& items = RowList.Items();
  auto it =
      std::find_if(items.begin(), items.end(), [&](const auto& r) { return r->FrmNo == FrmNo && r->SdRow == SdRow; });
  if (it == items.end()) return;
  const int sg = (*it)->SgRow;
  if (RowRec == it->get()) RowRec = nullptr;
  items.erase(it);
  // Either test is enough, and an entry shifts once even when both hold. The SgRow test catches
  // rows without a stored row: after removing grid row 3, {SgRow 5, SdRow 0} becomes {4, 0}.
  for (const auto& r : items)
    if (r->FrmNo == FrmNo && (r->SdRow > SdRow || r->SgRow > sg)) Shift(*r, -1);
}

void TStoreData::DeleteRowList(int FrmNo) {
  auto& items = RowList.Items();
  for (auto it = items.begin(); it != items.end();) {
    if ((*it)->FrmNo != FrmNo) {
      ++it;
      continue;
    }
    if (RowRec == it->get()) RowRec = nullptr;
    // erase returns the following position, so the loop must not step forward here or it would
    // pass over an entry.
    it = items.erase(it);
  }
}

void TStoreData::ClearRowList() {
  RowList.Clear();
  RowRec = nullptr;
}

// The result is a zero-based place in the whole list, across frames, and not a grid row.
int TStoreData::GetRowRecIndex(int FrmNo, int SgRow) const {
  for (int i = 0; i < RowList.Count(); ++i)
    if (RowList[i]->FrmNo == FrmNo && RowList[i]->SgRow == SgRow) return i;
  return -1;
}

int TStoreData::GetSubRowCount(int FrmNo, int PPgRow) const {
  int n = 0;
  for (const auto& r : RowList)
    if (r->FrmNo == FrmNo && r->PPgRow == PPgRow) ++n;
  return n;
}

namespace {

using TRowField = int32_t TRowRec::*;

// The result field of the first entry of the frame whose key field holds
// value; -1 when there is none.
int FirstOf(const TRecList<TRowRec>& list, int FrmNo, TRowField key, int value, TRowField result) {
  // 0 and -1 differ: 0 comes from an entry whose result field is not set, -1 means no entry
  // matched. A value of 0 searched in PgRow or SdRow finds the first entry without one.
  for (const auto& r : list)
    if (r->FrmNo == FrmNo && (*r).*key == value) return (*r).*result;
  return -1;
}

}  // namespace

int TStoreData::Sg2Pg(int FrmNo, int SgRow) const {
  return FirstOf(RowList, FrmNo, &TRowRec::SgRow, SgRow, &TRowRec::PgRow);
}
int TStoreData::Pg2Sg(int FrmNo, int PgRow) const {
  return FirstOf(RowList, FrmNo, &TRowRec::PgRow, PgRow, &TRowRec::SgRow);
}
int TStoreData::Pg2Sd(int FrmNo, int PgRow) const {
  return FirstOf(RowList, FrmNo, &TRowRec::PgRow, PgRow, &TRowRec::SdRow);
}
int TStoreData::Sg2Sd(int FrmNo, int SgRow) const {
  return FirstOf(RowList, FrmNo, &TRowRec::SgRow, SgRow, &TRowRec::SdRow);
}
int TStoreData::Sd2Sg(int FrmNo, int SdRow) const {
  return FirstOf(RowList, FrmNo, &TRowRec::SdRow, SdRow, &TRowRec::SgRow);
}
int TStoreData::Sd2Pg(int FrmNo, int SdRow) const {
  return FirstOf(RowList, FrmNo, &TRowRec::SdRow, SdRow, &TRowRec::PgRow);
}

int TStoreData::PrPg2Sd(int FrmNo, int PPgRow, int PgRow) const {
  for (const auto& r : RowList)
    if (r->FrmNo == FrmNo && r->PPgRow == PPgRow && r->PgRow == PgRow) return r->SdRow;
  return -1;
}
