// The look-ups the value store keeps beside its lists, so that finding a
// value, a field's row or a parent record id costs the same in a grid of
// ten rows and of ten thousand.

#include "transaction/uStoreDataIndex.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <iterator>
#include <memory>

#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "transaction/uStoreData.h"

namespace {

// Row numbers past this are rare enough to live in the sparse part.
constexpr int kDenseRows = 1 << 20;

// The position text AfterSort writes: digits, no leading zero; -1 otherwise.
int PlainPosition(const std::string& t) {
  if (t.empty() || t.size() > 9 || (t[0] == '0' && t.size() > 1)) return -1;
  int pos = 0;
  for (const char c : t) {
    if (c < '0' || c > '9') return -1;
    pos = pos * 10 + (c - '0');
  }
  return pos;
}

// The text AfterSort writes for a position, in place.
void SetPosition(std::string& text, int pos) {
  char buf[16];
  const auto done = std::to_chars(buf, buf + sizeof buf, pos);
  text.assign(buf, done.ptr);
}

// The entries of an ascending list of plain positions below pos.
int EntriesBelow(const TStringList& rows, int pos) {
  int lo = 0, hi = rows.Count();
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (PlainPosition(rows[mid]) < pos)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// A field's DataRows as they were counted: their count and the entries at
// the start, the middle and the end.
bool SameRows(const TStoreDataIndex::TRowCounts::TLive& seen, const TStringList& rows) {
  const int n = rows.Count();
  if (seen.count != n) return false;
  return n == 0 || (rows[0] == seen.first && rows[n / 2] == seen.middle && rows[n - 1] == seen.last);
}

void SeeRows(TStoreDataIndex::TRowCounts::TLive& seen, const TStringList& rows) {
  const int n = rows.Count();
  seen.count = n;
  seen.first = n > 0 ? rows[0] : std::string();
  seen.middle = n > 0 ? rows[n / 2] : std::string();
  seen.last = n > 0 ? rows[n - 1] : std::string();
}

}  // namespace

void TStoreDataIndex::Clear() {
  byName.clear();
  listCount = -1;
}

void TStoreDataIndex::Add(const std::string& lowerName, int RowNo, int pos) {
  TRows& rows = byName[lowerName];
  if (RowNo >= 0 && RowNo < kDenseRows) {
    if (static_cast<int>(rows.first.size()) <= RowNo) rows.first.resize(static_cast<size_t>(RowNo) + 1, -1);
    int& first = rows.first[static_cast<size_t>(RowNo)];
    if (first < 0) {
      first = pos;
      return;
    }
  }
  rows.more[RowNo].push_back(pos);
}

TStoreDataIndex& TStoreData::ValueIndex() const {
  if (!lookups) lookups = std::make_unique<TStoreDataIndex>();
  TStoreDataIndex& x = *lookups;
  if (x.listCount == FieldList.Count() && x.listChanges == FieldList.Changes() && x.rowChanges == TRowNo::Changes())
    return x;
  x.Clear();
  for (int i = 0; i < FieldList.Count(); ++i) {
    const TFieldRec* r = FieldList[i];
    x.Add(LowerCase(r->FieldName), r->RowNo, i);
  }
  x.listCount = FieldList.Count();
  x.listChanges = FieldList.Changes();
  x.rowChanges = TRowNo::Changes();
  return x;
}

void TStoreData::IndexAppended() {
  if (!lookups) return;
  TStoreDataIndex& x = *lookups;
  const int n = FieldList.Count();
  TStoreDataIndex::TRowCounts& c = x.counts;
  if (c.listCount == n - 1 && c.listChanges + 1 == FieldList.Changes() && c.rowChanges == TRowNo::Changes()) {
    const TFieldRec* r = FieldList[n - 1];
    c.listCount = n;
    c.listChanges = FieldList.Changes();
    if (c.maxKnown) {
      int& m = c.maxRow[r->FrameNo];
      m = std::max<int>(m, r->RowNo);
    }
    // An entry of the new position already in the field's DataRows (left
    // there by another store) now counts: the field is counted again.
    if (r->fld && r->fld->DataRows) {
      const TStringList& rows = *r->fld->DataRows;
      if (rows.Count() > 0 && (!DataRowsAscending(rows) || PlainPosition(rows[rows.Count() - 1]) >= n - 1))
        c.live.erase(r->fld);
    }
  }
  // Current before the add, which counted one change.
  if (x.listCount != n - 1 || x.listChanges + 1 != FieldList.Changes() || x.rowChanges != TRowNo::Changes()) return;
  const TFieldRec* r = FieldList[n - 1];
  x.Add(LowerCase(r->FieldName), r->RowNo, n - 1);
  x.listCount = n;
  x.listChanges = FieldList.Changes();
}

void TStoreData::IndexMoved() const {
  if (lookups) lookups->listCount = -1;
}

int TStoreData::IndexedPosition(const std::string& FieldName, int RowNo,
                                const std::function<bool(const TFieldRec&, int)>& accept) const {
  const std::string key = LowerCase(FieldName);
  // A position whose value no longer has the name and row means a change
  // the index was not told of: it is made again and asked once more.
  for (int pass = 0;; ++pass) {
    bool moved = false;
    const int p = ValueIndex().First(key, RowNo, [&](int pos) {
      const TFieldRec* r = pos < FieldList.Count() ? FieldList[pos] : nullptr;
      if (!r || r->RowNo != RowNo || !SameText(r->FieldName, FieldName)) {
        moved = true;
        return true;
      }
      return accept(*r, pos);
    });
    if (!moved) return p;
    if (pass > 0) return -1;
    IndexMoved();
  }
}

bool TStoreData::DataRowsAscending(const TStringList& rows) const {
  if (!lookups) lookups = std::make_unique<TStoreDataIndex>();
  TStoreDataIndex::TAscending& a = lookups->ascending[&rows];
  const int n = rows.Count();
  int from = 0, prev = -1;
  // A list that only grew since it was seen is checked on its new entries.
  if (a.count > 0 && a.count <= n && rows[a.count - 1] == a.last) {
    from = a.count;
    prev = PlainPosition(a.last);
  }
  for (int k = from; k < n; ++k) {
    const int pos = PlainPosition(rows[k]);
    if (pos < 0 || pos <= prev) {
      a.count = 0;
      return false;
    }
    prev = pos;
  }
  a.count = n;
  a.last = n > 0 ? rows[n - 1] : std::string();
  return true;
}

bool TStoreData::HasDataRow(const TStringList& rows, int pos) {
  int lo = 0, hi = rows.Count() - 1;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    const int at = PlainPosition(rows[mid]);
    if (at == pos) return true;
    if (at < pos)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return false;
}

// Lines whose frame or row is no number are found by the plain scan, which
// raises the conversion error where it reaches them.
bool TStoreData::ParentIdsIndexed() const {
  if (!lookups) lookups = std::make_unique<TStoreDataIndex>();
  TStoreDataIndex& x = *lookups;
  const int n = RecordIdList.Count();
  if (x.idLines > n || (x.idLines > 0 && RecordIdList[x.idLines - 1] != x.lastIdLine)) {
    x.parentIds.clear();
    x.idLines = 0;
  }
  for (int i = x.idLines; i < n; ++i) {
    const std::string& line = RecordIdList[i];
    int frame = 0, row = 0;
    if (!TryStrToInt(Trim(Copy(line, 1, 3)), frame) || !TryStrToInt(Trim(Copy(line, 4, 5)), row)) {
      x.parentIds.clear();
      x.idLines = 0;
      return false;
    }
    x.parentIds.emplace(std::make_pair(frame, row), i);
  }
  x.idLines = n;
  x.lastIdLine = n > 0 ? RecordIdList[n - 1] : std::string();
  return true;
}

// ---- row counts

TStoreDataIndex& TStoreData::CurrentCounts() const {
  if (!lookups) lookups = std::make_unique<TStoreDataIndex>();
  TStoreDataIndex::TRowCounts& c = lookups->counts;
  if (c.listCount != FieldList.Count() || c.listChanges != FieldList.Changes() || c.rowChanges != TRowNo::Changes()) {
    c = TStoreDataIndex::TRowCounts{};
    c.listCount = FieldList.Count();
    c.listChanges = FieldList.Changes();
    c.rowChanges = TRowNo::Changes();
  }
  return *lookups;
}

int TStoreData::GetRowCount(int FrameNo) const {
  TStoreDataIndex::TRowCounts& c = CurrentCounts().counts;
  if (!c.maxKnown) {
    int frame = INT_MIN;
    int* m = nullptr;
    for (const auto& r : FieldList) {
      if (r->FrameNo != frame) {
        frame = r->FrameNo;
        m = &c.maxRow[frame];
      }
      *m = std::max<int>(*m, r->RowNo);
    }
    c.maxKnown = true;
  }
  const auto it = c.maxRow.find(FrameNo);
  return it == c.maxRow.end() ? 0 : it->second;
}

int TStoreData::LiveDataRows(pFld f) const {
  TStoreDataIndex::TRowCounts& c = CurrentCounts().counts;
  const TStringList& rows = *f->DataRows;
  TStoreDataIndex::TRowCounts::TLive& seen = c.live[f];
  if (SameRows(seen, rows)) return seen.live;
  int live = 0;
  for (int i = 0; i < rows.Count(); ++i) {
    const int pos = DataRowPosition(rows[i]);
    // A position that points past the list or at another field's value
    // was written by another store over the same definition.
    if (pos < 0 || pos >= FieldList.Count()) continue;
    const TFieldRec* r = FieldList[pos];
    if (r->fld == f && r->RowNo >= 0) ++live;
  }
  seen.live = live;
  SeeRows(seen, rows);
  return live;
}

void TStoreData::AddCountedDataRow(pFld f, TStringList& rows, const std::string& pos, int Index) {
  TStoreDataIndex::TRowCounts& c = CurrentCounts().counts;
  const auto s = c.live.find(f);
  const bool counted = s != c.live.end() && SameRows(s->second, rows);
  const int before = rows.Count();
  rows.Add(pos);
  if (!counted) return;
  if (rows.Count() != before + 1 || rows[before] != pos) {
    c.live.erase(s);
    return;
  }
  const TFieldRec* r = Index >= 0 && Index < FieldList.Count() ? FieldList[Index] : nullptr;
  if (r && r->fld == f && r->RowNo >= 0) ++s->second.live;
  SeeRows(s->second, rows);
}

// ---- the block a row deletion leaves out of the load order

void TStoreData::NoteDeletedBlock(int frameStart, int liveStart, int marked, int markedEnd, std::map<int, int> maxRow,
                                  const std::vector<std::pair<const TFld*, int>>* live) {
  if (!lookups) lookups = std::make_unique<TStoreDataIndex>();
  TStoreDataIndex::TRowCounts& c = CurrentCounts().counts;
  c.live.clear();
  if (live)
    for (const auto& [f, n] : *live) {
      TStoreDataIndex::TRowCounts::TLive& seen = c.live[f];
      seen.live = n;
      SeeRows(seen, *f->DataRows);
    }
  c.maxRow = std::move(maxRow);
  c.maxKnown = true;

  TStoreDataIndex::TDeletedBlock& b = lookups->deleted;
  b.set = frameStart >= 0 && structdef;
  if (!b.set) return;
  b.frameStart = frameStart;
  b.liveStart = liveStart;
  b.marked = marked;
  b.markedEnd = markedEnd;
  b.listCount = FieldList.Count();
  b.listChanges = FieldList.Changes();
  b.rowChanges = TRowNo::Changes();
  b.dataRows.clear();
  for (const auto& f : structdef->flds) {
    if (!f->DataRows) continue;
    const TStringList& rows = *f->DataRows;
    const int n = rows.Count();
    b.dataRows.push_back({&rows, n, n > 0 ? rows[n - 1] : std::string()});
  }
}

bool TStoreData::MergeDeletedBlock() {
  if (!lookups || !lookups->deleted.set) return false;
  TStoreDataIndex::TDeletedBlock& b = lookups->deleted;
  b.set = false;
  if (b.listCount != FieldList.Count() || b.listChanges != FieldList.Changes() || b.rowChanges != TRowNo::Changes())
    return false;
  size_t k = 0;
  for (const auto& f : structdef->flds) {
    if (!f->DataRows) continue;
    const TStringList& rows = *f->DataRows;
    if (k >= b.dataRows.size()) return false;
    const auto& seen = b.dataRows[k++];
    if (seen.rows != &rows || seen.count != rows.Count() || (seen.count > 0 && rows[seen.count - 1] != seen.last))
      return false;
  }
  if (k != b.dataRows.size()) return false;

  const int fs = b.frameStart, ls = b.liveStart, m0 = b.marked, m1 = b.markedEnd;
  const int d = m1 - m0;
  if (d == 0) return true;
  TStoreDataIndex::TRowCounts& c = lookups->counts;
  const bool counted =
      c.listCount == FieldList.Count() && c.listChanges == FieldList.Changes() && c.rowChanges == TRowNo::Changes();

  // The frame's deleted values, earlier ones first among equal orders, as a
  // stable sort puts them; the live rows above the deleted one move down.
  auto& items = FieldList.Items();
  std::vector<std::unique_ptr<TFieldRec>> merged;
  merged.reserve(static_cast<size_t>(ls - fs + d));
  std::merge(std::make_move_iterator(items.begin() + fs), std::make_move_iterator(items.begin() + ls),
             std::make_move_iterator(items.begin() + m0), std::make_move_iterator(items.begin() + m1),
             std::back_inserter(merged), [](const auto& a, const auto& b) { return a->Orders < b->Orders; });
  std::move_backward(items.begin() + ls, items.begin() + m0, items.begin() + m1);
  std::move(merged.begin(), merged.end(), items.begin() + fs);

  // Each field's entries in [fs, m1) were its deleted values, its live
  // values above the row and its values of the row, in that order; now they
  // are its deleted values at their new places, then the live ones moved.
  std::unordered_map<const TFld*, std::vector<int>> deletedAt;
  for (int i = fs; i < ls + d; ++i) {
    const TFieldRec* r = FieldList[i];
    if (r->fld && r->fld->DataRows) deletedAt[r->fld].push_back(i);
  }
  struct TMove {
    TStringList* rows;
    int lo, hi, below;  // entries [lo, hi) in [fs, m1); below: of the row
    const std::vector<int>* at;
  };
  std::vector<TMove> moves;
  static const std::vector<int> none;
  for (const auto& f : structdef->flds) {
    if (!f->DataRows) continue;
    TStringList& rows = *f->DataRows;
    const int lo = EntriesBelow(rows, fs), live = EntriesBelow(rows, ls), row = EntriesBelow(rows, m0),
              hi = EntriesBelow(rows, m1);
    const auto it = deletedAt.find(f.get());
    const std::vector<int>& at = it == deletedAt.end() ? none : it->second;
    if ((live - lo) + (hi - row) != static_cast<int>(at.size())) {
      // Not the entries the deletion left: the index is written again.
      AfterSort();
      return true;
    }
    moves.push_back({&rows, lo, hi, hi - row, &at});
  }
  for (const TMove& m : moves) {
    TStringList& rows = *m.rows;
    const int placed = static_cast<int>(m.at->size());
    for (int j = m.hi - 1; j >= m.lo + placed; --j) SetPosition(rows[j], PlainPosition(rows[j - m.below]) + d);
    for (int t = 0; t < placed; ++t) SetPosition(rows[m.lo + t], (*m.at)[static_cast<size_t>(t)]);
  }

  // No value changed its row or field: the counts hold with the new lists.
  if (counted) {
    c.listChanges = FieldList.Changes();
    for (auto& [f, seen] : c.live)
      if (const TFld* fld = static_cast<const TFld*>(f); fld->DataRows) SeeRows(seen, *fld->DataRows);
  }
  return true;
}
