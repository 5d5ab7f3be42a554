// Grid rows and sub-form rows of the value store, the record-id lines that
// tie stored rows to their record ids, and the row-change and deleted-id
// notes.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/sql/Sql.h"
#include "transaction/uStoreData.h"
#include "transaction/uStoreDataIndex.h"

// ---- counting and finding rows

int TStoreData::RowCount(int FrameNo) const {
  const pfrm fr = structdef->frames[FrameNo - 1];
  int result = 0;
  for (int fi = fr->StartIndex; fi >= 0 && fi < fr->StartIndex + fr->FieldCount; ++fi) {
    const pFld f = structdef->flds[fi];
    if (f->DataRows) result = std::max(result, LiveDataRows(f));
  }
  return result;
}

int TStoreData::GetSubFormLastRow(int FrameNo, int ParentRowNo) const {
  int result = 0;
  for (const auto& r : FieldList)
    if (r->FrameNo == FrameNo && r->ParentRowNo == ParentRowNo) result = std::max<int>(result, r->RowNo);
  return result;
}

int TStoreData::GetSubFormRowCount(int FrameNo, int ParentRowNo) const {
  int count = 0, last = 0;
  for (const auto& r : FieldList)
    if (r->FrameNo == FrameNo && r->ParentRowNo == ParentRowNo && r->RowNo != -1 && r->RowNo > last) {
      ++count;
      last = r->RowNo;
    }
  return count;
}

void TStoreData::SortLoadOrder() {
  if (!PutInLoadOrder()) AfterSort();
}

bool TStoreData::PutInLoadOrder() {
  if (MergeDeletedBlock()) return true;
  auto& items = FieldList.Items();
  const auto before = [](const auto& a, const auto& b) {
    if (a->FrameNo != b->FrameNo) return a->FrameNo < b->FrameNo;
    if (a->RowNo != b->RowNo) return a->RowNo < b->RowNo;
    return a->Orders < b->Orders;
  };
  // Every row deletion sorts; the list is mostly in order already, and a
  // stable sort of a sorted list changes nothing.
  if (!std::is_sorted(items.begin(), items.end(), before)) {
    // The values out of order (mostly the ones the last deletion marked)
    // are taken out, sorted and merged back, ties going by their places in
    // the list: the order of a stable sort, without sorting the whole list.
    using TPlaced = std::pair<size_t, std::unique_ptr<TFieldRec>>;
    std::vector<TPlaced> kept, out;
    kept.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
      if (!kept.empty() && before(items[i], kept.back().second))
        out.emplace_back(i, std::move(items[i]));
      else
        kept.emplace_back(i, std::move(items[i]));
    }
    std::stable_sort(out.begin(), out.end(),
                     [&](const TPlaced& a, const TPlaced& b) { return before(a.second, b.second); });
    const auto first = [&](const TPlaced& a, const TPlaced& b) {
      if (before(a.second, b.second)) return true;
      if (before(b.second, a.second)) return false;
      return a.first < b.first;
    };
    size_t k = 0, o = 0, at = 0;
    while (k < kept.size() || o < out.size()) {
      const bool takeOut = k == kept.size() || (o < out.size() && first(out[o], kept[k]));
      items[at++] = std::move(takeOut ? out[o++].second : kept[k++].second);
    }
  }
  return false;
}

// ---- inserting and adding rows

void TStoreData::InsertRow(int FrameNo, int RowNo) {
  bool moved = false;
  for (const auto& r : FieldList)
    if (r->FrameNo == FrameNo && r->RowNo >= RowNo) {
      ++r->RowNo;
      moved = true;
    }
  if (moved) IndexMoved();
  if (moved) AddInsertedRow(FrameNo, RowNo);
}

void TStoreData::InsertFrameRow(int FrameNo, int Row) {
  SortLoadOrder();
  for (const auto& r : FieldList) {
    if (r->FrameNo == FrameNo && r->RowNo >= Row) ++r->RowNo;
    if (r->ParentRowNo >= Row && IsSubFrame(r->FrameNo) && SubFrameParent(r->FrameNo) == FrameNo) ++r->ParentRowNo;
  }
  IndexMoved();
}

void TStoreData::AddGridRow(int FrameNo) {
  const int row = GetRowCount(FrameNo) + 1;
  const int first = structdef->GetFirstFieldIndex(FrameNo);
  if (first < 0) return;
  for (int i = first; i < structdef->flds.Count() && structdef->flds[i]->FrameNo == FrameNo; ++i) {
    const pFld f = structdef->flds[i];
    SetFieldValue(f->FieldName, f->DataType, f->Tablename, "", "", row, 0, 0, FrameNo, 0, f->SourceKey);
  }
}

// ---- deleting rows

// Steps shared by both forms of DeleteRow: the maps reverse the postings of
// the row and of its stored sub-form rows while their values are in place,
// then those rows are marked deleted and the rows below move up. reported
// receives the sub-form rows (frame, row) reported to the maps.
void TStoreData::DeleteRowValues(int FrameNo, int Row, std::vector<std::pair<int, int>>& reported, bool inLoadOrder) {
  if (MDMap) {
    MDMap->GetFieldData = [this](const std::string& n, int r, pFieldData d) { GetFieldData(n, r, d); };
    MDMap->GetRowCount = [this](int f) { return GetRowCount(f); };
    MDMap->NewTrans = NewTrans;
    if (GetRowRecordId(FrameNo, Row) > 0) MDMap->DeleteRow(fTransType, FrameNo, Row);
  }
  if (!inLoadOrder) SortLoadOrder();
  const uint64_t sortedAt = FieldList.Changes(), rowsAt = TRowNo::Changes();
  const int count = FieldList.Count();
  // Every stored sub-form row of the deleted row is reported before any
  // value changes, so that a failing map leaves the rows as they were.
  if (MDMap) {
    for (int i = 0; i < FieldList.Count(); ++i) {
      const TFieldRec& v = *FieldList[i];
      if (v.RowNo == -1 || v.ParentRowNo != Row || v.RecordId <= 0 || !IsSubFrame(v.FrameNo) ||
          SubFrameParent(v.FrameNo) != FrameNo)
        continue;
      const std::pair<int, int> key{v.FrameNo, v.RowNo};
      if (std::find(reported.begin(), reported.end(), key) != reported.end()) continue;
      MDMap->DeleteRow(fTransType, v.FrameNo, v.RowNo);
      reported.push_back(key);
    }
  }

  struct TSubState {
    int count = 0;
    int lastDeleted = 0;
    bool seen = false;
  };
  std::map<int, TSubState> subs;
  // The list is in load order here unless a map's report changed it. The
  // marked values then form one block, and when nothing but the frame's
  // own rows changed, the next sort only has to move that block.
  const bool inOrder = FieldList.Changes() == sortedAt && TRowNo::Changes() == rowsAt && FieldList.Count() == count;
  bool othersMoved = false;
  int frameStart = -1, liveStart = -1, marked = -1, markedEnd = -1, markedCount = 0;
  std::map<int, int> maxRow;
  int maxFrame = 0;
  int* frameMax = nullptr;
  for (int i = 0; i < FieldList.Count(); ++i) {
    TFieldRec& v = *FieldList[i];
    if (v.FrameNo == FrameNo) {
      if (frameStart < 0) frameStart = i;
      if (liveStart < 0 && v.RowNo != -1) liveStart = i;
      if (v.RowNo == Row) {
        if (marked < 0) marked = i;
        markedEnd = i + 1;
        ++markedCount;
        v.OldRow = v.RowNo;
        v.RowNo = -1;
        AddDeletedRecordId(IdToStr(v.RecordId), IntToStr(v.FrameNo));
      } else if (v.RowNo > Row) {
        --v.RowNo;
      }
    }
    // A sub-form value deleted before keeps its OldRow and takes no part in
    // the renumbering: its row -1 would otherwise count as the last deleted
    // row and shift every live row of the sub-form.
    if (v.RowNo != -1 && IsSubFrame(v.FrameNo) && SubFrameParent(v.FrameNo) == FrameNo) {
      const int wasRow = v.RowNo, wasParent = v.ParentRowNo;
      TSubState& s = subs[v.FrameNo];
      if (v.ParentRowNo == Row) {
        if (!s.seen) {
          s.count = GetSubFormRowCount(v.FrameNo, Row);
          s.seen = true;
        }
        s.lastDeleted = v.RowNo;
        v.OldRow = v.RowNo;
        v.RowNo = -1;
        v.OldParentRow = v.ParentRowNo;
        v.ParentRowNo = -1;
      } else if (v.ParentRowNo > Row) {
        --v.ParentRowNo;
      }
      if (s.seen && v.RowNo > s.lastDeleted) v.RowNo -= s.count;
      if (v.RowNo != wasRow || v.ParentRowNo != wasParent) othersMoved = true;
    }
    if (!frameMax || v.FrameNo != maxFrame) {
      maxFrame = v.FrameNo;
      frameMax = &maxRow[maxFrame];
    }
    *frameMax = std::max<int>(*frameMax, v.RowNo);
  }
  IndexMoved();
  if (!inOrder || othersMoved || Row < 0 || (marked >= 0 && markedCount != markedEnd - marked)) {
    NoteDeletedBlock(-1, -1, -1, -1, std::move(maxRow));
  } else if (marked < 0) {
    NoteDeletedBlock(0, 0, 0, 0, std::move(maxRow));
  } else {
    NoteDeletedBlock(frameStart, liveStart, marked, markedEnd, std::move(maxRow));
  }
}

namespace {

// The places of the fields that have DataRows, as a walk over the values
// meets them: mostly in the definition's order, so the place after the last
// one found is tried first.
class TFieldPlaces {
 public:
  explicit TFieldPlaces(const TStructDef* sd) {
    if (!sd) return;
    for (const auto& f : sd->flds) {
      if (!f->DataRows) continue;
      places_.emplace(f.get(), static_cast<int>(flds_.size()));
      flds_.push_back(f.get());
    }
  }
  // -1 for a field of another definition.
  int Of(const TFld* f) {
    const int n = static_cast<int>(flds_.size());
    const int next = last_ + 1 < n ? last_ + 1 : 0;
    if (next < n && flds_[static_cast<size_t>(next)] == f) return last_ = next;
    const auto it = places_.find(f);
    if (it == places_.end()) return -1;
    return last_ = it->second;
  }
  const std::vector<const TFld*>& Fields() const { return flds_; }

 private:
  std::vector<const TFld*> flds_;
  std::unordered_map<const TFld*, int> places_;
  int last_ = -1;
};

}  // namespace

// Many rows of a frame at once: each deletion of DeleteRowValues walks the
// whole list, so here every row goes in one walk over the frame's values.
// The list is left as the deletions one after another leave it: the values
// of the rows before the last among the frame's deleted values, those of
// the last row marked where they stand for the next sort to move, and the
// fields' DataRows and the row counts as that deletion leaves them. Nothing
// of a map or a sub-form hears of single rows here, so a frame with either
// is deleted row by row; so is a last row out of reach, after the others.
bool TStoreData::DeleteRowsAtOnce(int FrameNo, const std::vector<int>& Rows) {
  if (Rows.size() < 2 || MDMap) return false;
  for (int i = 0; i < SubFrames.Count(); ++i) {
    const int sub = StrToIntDef(Trim(SubFrames[i]), 0);
    if (sub != 0 && SubFrameParent(sub) == FrameNo) return false;
  }
  const int K = static_cast<int>(Rows.size()), last = Rows.back();
  int top = 0;
  for (int i = 0; i < K - 1; ++i) {
    if (Rows[static_cast<size_t>(i)] < 1) return false;
    top = std::max(top, Rows[static_cast<size_t>(i)]);
  }
  // The fields' DataRows are written afresh below.
  const bool rowsFollowed = PutInLoadOrder();
  auto& items = FieldList.Items();
  // In load order the frame's values stand together.
  const auto fb = std::lower_bound(items.begin(), items.end(), FrameNo,
                                   [](const std::unique_ptr<TFieldRec>& r, int f) { return r->FrameNo < f; });
  const auto fz = std::upper_bound(fb, items.end(), FrameNo,
                                   [](int f, const std::unique_ptr<TFieldRec>& r) { return f < r->FrameNo; });
  const int fs = static_cast<int>(fb - items.begin()), fe = static_cast<int>(fz - items.begin());
  // A row number far beyond the frame's values deletes nothing: such a
  // call is left to the row-by-row steps rather than sized for.
  const auto fits = [&](int64_t m, int deletions) {
    return m <= 4 * (static_cast<int64_t>(fe - fs) + deletions) + 1024;
  };
  const bool withLast = last >= 1 && fits(static_cast<int64_t>(std::max(top, last)) + K, K);
  if (!withLast && !fits(static_cast<int64_t>(top) + K - 1, K - 1)) {
    if (!rowsFollowed) AfterSort();
    return false;
  }
  const int steps = withLast ? K : K - 1;
  const int M = (withLast ? std::max(top, last) : top) + steps;

  // Each deletion takes the Rows[i]-th number still standing, counted on
  // the numbers as they were: a tree of counts finds it.
  std::vector<int> tree(static_cast<size_t>(M) + 1);
  for (int x = 1; x <= M; ++x) tree[static_cast<size_t>(x)] = x & -x;
  int high = 1;
  while (high * 2 <= M) high *= 2;
  std::vector<int> stepOf(static_cast<size_t>(M) + 1, -1), oldRow(static_cast<size_t>(M) + 1, 0);
  for (int i = 0; i < steps; ++i) {
    int want = Rows[static_cast<size_t>(i)], at = 0;
    for (int step = high; step > 0; step /= 2)
      if (at + step <= M && tree[static_cast<size_t>(at + step)] < want) {
        at += step;
        want -= tree[static_cast<size_t>(at)];
      }
    const int x = at + 1;
    stepOf[static_cast<size_t>(x)] = i;
    oldRow[static_cast<size_t>(x)] = Rows[static_cast<size_t>(i)];
    for (int y = x; y <= M; y += y & -y) --tree[static_cast<size_t>(y)];
  }
  std::vector<int> newRow(static_cast<size_t>(M) + 1, 0);
  for (int x = 1, gone = 0; x <= M; ++x) {
    if (stepOf[static_cast<size_t>(x)] >= 0)
      ++gone;
    else
      newRow[static_cast<size_t>(x)] = x - gone;
  }

  // One walk over the frame: what each value was and is, and what the
  // order and the notes below need of it, so that no value is read again.
  enum : uint8_t { kLive, kTaken, kLastRow, kDeletedBefore, kBelowDeleted };
  std::vector<uint8_t> kind(static_cast<size_t>(fe - fs), kLive);
  struct TMark {
    int step, pos, orders;
    int64_t id;
  };
  std::vector<TMark> marks;
  marks.reserve(static_cast<size_t>(fe - fs));
  std::vector<int> deletedOrders;
  std::vector<int64_t> lastIds;
  std::vector<TFld*> fldAt(static_cast<size_t>(fe - fs));
  int frameTop = 0;  // the frame's highest row now
  for (int p = fs; p < fe; ++p) {
    TFieldRec& v = *items[static_cast<size_t>(p)];
    uint8_t& k = kind[static_cast<size_t>(p - fs)];
    fldAt[static_cast<size_t>(p - fs)] = v.fld;
    const int x = v.RowNo;
    if (x < 1) {
      frameTop = std::max(frameTop, x);
      if (x == -1) {
        k = kDeletedBefore;
        deletedOrders.push_back(v.Orders);
      } else if (x < -1) {
        k = kBelowDeleted;
      }
      continue;
    }
    if (x <= M && stepOf[static_cast<size_t>(x)] >= 0) {
      const int step = stepOf[static_cast<size_t>(x)];
      v.OldRow = oldRow[static_cast<size_t>(x)];
      v.RowNo = -1;
      if (withLast && step == K - 1) {
        k = kLastRow;
        lastIds.push_back(v.RecordId);
      } else {
        k = kTaken;
        marks.push_back({step, p, v.Orders, v.RecordId});
      }
    } else {
      v.RowNo = x <= M ? newRow[static_cast<size_t>(x)] : x - steps;
      frameTop = std::max<int>(frameTop, v.RowNo);
    }
  }

  // The deleted ids in the order of the deletions; an id already listed
  // is listed once.
  {
    std::vector<int> start(static_cast<size_t>(steps) + 1, 0);
    for (const TMark& m : marks) ++start[static_cast<size_t>(m.step) + 1];
    for (size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
    std::vector<int64_t> byStep(marks.size());
    for (const TMark& m : marks) byStep[static_cast<size_t>(start[static_cast<size_t>(m.step)]++)] = m.id;
    std::unordered_set<int64_t> seen;
    std::vector<std::string> ids;
    for (const int64_t id : byStep)
      if (seen.insert(id).second) ids.push_back(IdToStr(id));
    AddDeletedRecordIds(ids, IntToStr(FrameNo));
  }

  // The load order a deletion after each row leaves: among the frame's
  // deleted values of one order, those deleted before come first, then by
  // the deletion that took them. The rest of the frame keeps its order.
  int lo = 0, hi = -1;
  for (const TMark& m : marks) {
    if (hi < lo) lo = hi = m.orders;
    lo = std::min(lo, m.orders);
    hi = std::max(hi, m.orders);
  }
  // (Orders, position) of the values taken, by order, then by deletion.
  std::vector<std::pair<int, int>> byOrder;
  {
    std::vector<TMark> inSteps(marks.size());
    std::vector<int> start(static_cast<size_t>(steps) + 1, 0);
    for (const TMark& m : marks) ++start[static_cast<size_t>(m.step) + 1];
    for (size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
    for (const TMark& m : marks) inSteps[static_cast<size_t>(start[static_cast<size_t>(m.step)]++)] = m;
    byOrder.reserve(marks.size());
    if (!marks.empty() && static_cast<int64_t>(hi) - lo <= 4 * static_cast<int64_t>(marks.size()) + 1024) {
      std::vector<int> at(static_cast<size_t>(hi - lo) + 2, 0);
      for (const TMark& m : inSteps) ++at[static_cast<size_t>(m.orders - lo) + 1];
      for (size_t o = 1; o < at.size(); ++o) at[o] += at[o - 1];
      byOrder.resize(marks.size());
      for (const TMark& m : inSteps)
        byOrder[static_cast<size_t>(at[static_cast<size_t>(m.orders - lo)]++)] = {m.orders, m.pos};
    } else {
      for (const TMark& m : inSteps) byOrder.emplace_back(m.orders, m.pos);
      std::stable_sort(byOrder.begin(), byOrder.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
    }
  }

  // The frame in its new order, and where the row-by-row deletion of the
  // last row would have found its values in it.
  std::vector<std::unique_ptr<TFieldRec>> seg;
  seg.reserve(static_cast<size_t>(fe - fs));
  // Each place's field, and whether its value is live.
  std::vector<std::pair<TFld*, bool>> placed;
  placed.reserve(static_cast<size_t>(fe - fs));
  int liveStart = -1, marked = -1, markedEnd = -1, markedCount = 0;
  const auto place = [&](int p, uint8_t k) {
    const int at = fs + static_cast<int>(seg.size());
    placed.emplace_back(fldAt[static_cast<size_t>(p - fs)], k == kLive);
    if (liveStart < 0 && k != kTaken && k != kDeletedBefore) liveStart = at;
    if (k == kLastRow) {
      if (marked < 0) marked = at;
      markedEnd = at + 1;
      ++markedCount;
    }
    seg.push_back(std::move(items[static_cast<size_t>(p)]));
  };
  int p = fs;
  for (; p < fe && kind[static_cast<size_t>(p - fs)] == kBelowDeleted; ++p) place(p, kBelowDeleted);
  const int p0 = p;
  int before = p;
  while (before < fe && kind[static_cast<size_t>(before - fs)] == kDeletedBefore) ++before;
  // The values deleted before, merged with these; ties go to the former.
  size_t b = 0;
  while (p < before || b < byOrder.size()) {
    const bool takeMark =
        p == before || (b < byOrder.size() && byOrder[b].first < deletedOrders[static_cast<size_t>(p - p0)]);
    if (takeMark) {
      place(byOrder[b++].second, kTaken);
    } else {
      place(p, kDeletedBefore);
      ++p;
    }
  }
  for (; p < fe; ++p)
    if (kind[static_cast<size_t>(p - fs)] != kTaken) place(p, kind[static_cast<size_t>(p - fs)]);
  for (int q = fs; q < fe; ++q) items[static_cast<size_t>(q)] = std::move(seg[static_cast<size_t>(q - fs)]);
  for (const int64_t id : lastIds) AddDeletedRecordId(IdToStr(id), IntToStr(FrameNo));
  IndexMoved();
  if (lookups) lookups->deleted.set = false;

  // The fields' DataRows as AfterSort writes them, counting on the way
  // what the row counts ask for: each frame's highest row and each field's
  // live values. The frame's values are known from the walk above and
  // not read again; the entries are written over the ones there.
  TFieldPlaces places(structdef);
  const auto& own = places.Fields();
  std::vector<int> live(own.size(), 0), written(own.size(), 0);
  for (const TFld* f : own)
    if (f->DataRows->Sorted) f->DataRows->Clear();
  char digits[16];
  const auto enter = [&](TFld* f, int pos, bool isLive) {
    if (!f || !f->DataRows) return;
    TStringList& rows = *f->DataRows;
    const auto end = std::to_chars(digits, digits + sizeof digits, pos).ptr;
    const int at = places.Of(f);
    if (at < 0) {
      rows.Add(std::string(digits, end));
      return;
    }
    int& w = written[static_cast<size_t>(at)];
    if (w < rows.Count() && !rows.Sorted)
      rows[w].assign(digits, end);
    else
      rows.Add(std::string(digits, end));
    ++w;
    if (isLive) ++live[static_cast<size_t>(at)];
  };
  std::map<int, int> maxRow;
  int maxFrame = 0;
  int* frameMax = nullptr;
  const auto other = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      const TFieldRec& v = *items[static_cast<size_t>(i)];
      if (!frameMax || v.FrameNo != maxFrame) {
        maxFrame = v.FrameNo;
        frameMax = &maxRow[maxFrame];
      }
      *frameMax = std::max<int>(*frameMax, v.RowNo);
      enter(v.fld, i, v.RowNo >= 0);
    }
    frameMax = nullptr;
  };
  other(0, fs);
  if (fe > fs) maxRow[FrameNo] = frameTop;
  for (int i = fs; i < fe; ++i) {
    const auto& [f, isLive] = placed[static_cast<size_t>(i - fs)];
    enter(f, i, isLive);
  }
  other(fe, static_cast<int>(items.size()));
  for (size_t i = 0; i < own.size(); ++i) {
    TStringList& rows = *own[i]->DataRows;
    while (rows.Count() > written[i]) rows.Delete(rows.Count() - 1);
  }
  if (lookups) lookups->counts.live.clear();
  if (!withLast) {
    std::vector<std::pair<int, int>> reported;
    DeleteRowValues(FrameNo, last, reported, true);
    return true;
  }
  std::vector<std::pair<const TFld*, int>> counted;
  for (size_t i = 0; i < live.size(); ++i) counted.emplace_back(own[i], live[i]);
  if (markedCount != markedEnd - marked)
    NoteDeletedBlock(-1, -1, -1, -1, std::move(maxRow), &counted);
  else if (marked < 0)
    NoteDeletedBlock(0, 0, 0, 0, std::move(maxRow), &counted);
  else
    NoteDeletedBlock(fs, liveStart, marked, markedEnd, std::move(maxRow), &counted);
  return true;
}

void TStoreData::DeleteRows(int FrameNo, const std::vector<int>& Rows) {
  if (Rows.empty()) return;
  if (DeleteRowsAtOnce(FrameNo, Rows)) {
    if (!gf().IsService) return;
    for (const int r : Rows) NoteDeleted(FrameNo, "d" + IntToStr(r) + ",");
    return;
  }
  for (const int r : Rows) DeleteRow(FrameNo, r);
}

void TStoreData::DeleteRows(int FrameNo, const std::vector<int>& Rows, bool init) {
  if (Rows.empty()) return;
  if (DeleteRowsAtOnce(FrameNo, Rows)) {
    if (!init || !gf().IsService) return;
    const std::string line = "DC" + IntToStr(FrameNo) + "=d*,";
    if (ins_del_rows.IndexOf(line) < 0) ins_del_rows.Add(line);
    if (lookups) lookups->inserted.erase(FrameNo);
    return;
  }
  for (size_t i = 0; i < Rows.size(); ++i) DeleteRow(FrameNo, Rows[i], init && i == 0);
}

void TStoreData::DeleteRow(int FrameNo, int Row) {
  std::vector<std::pair<int, int>> reported;
  DeleteRowValues(FrameNo, Row, reported);
  if (!gf().IsService) return;
  NoteDeleted(FrameNo, "d" + IntToStr(Row) + ",");
  for (const auto& [frame, row] : reported) NoteDeleted(frame, "d" + IntToStr(row) + ",");
}

void TStoreData::DeleteRow(int FrameNo, int Row, bool init) {
  std::vector<std::pair<int, int>> reported;
  DeleteRowValues(FrameNo, Row, reported);
  if (!init || !gf().IsService) return;
  auto clearedLine = [this](int frame) {
    const std::string line = "DC" + IntToStr(frame) + "=d*,";
    if (ins_del_rows.IndexOf(line) < 0) ins_del_rows.Add(line);
    if (lookups) lookups->inserted.erase(frame);
  };
  clearedLine(FrameNo);
  for (const auto& rep : reported) clearedLine(rep.first);
}

void TStoreData::DeleteSubFormRow(int FrameNo, int ParentRow, int Row) {
  for (const auto& r : FieldList) {
    if (r->FrameNo != FrameNo) continue;
    if (r->RowNo == Row && r->ParentRowNo == ParentRow) {
      r->OldRow = r->RowNo;
      r->RowNo = -1;
    } else if (r->RowNo > Row) {
      --r->RowNo;
    }
  }
  IndexMoved();
}

void TStoreData::DeleteSubFormBreakup(int FrameNo, int ParentRowNo) {
  for (const auto& r : FieldList)
    if (r->FrameNo == FrameNo && r->ParentRowNo == ParentRowNo && r->RowNo != -1) r->RowNo = -1;
  IndexMoved();
}

// ---- sub-form values

void TStoreData::SetParentRowNo(const std::string& FieldName, int RowNo, int ParentRowNo) {
  const int i = GetFieldIndex(FieldName, RowNo);
  if (i >= 0) FieldList[i]->ParentRowNo = ParentRowNo;
}

void TStoreData::AddSubFormIdElement(const std::string& Fieldname, const std::string& DataType,
                                     const std::string& Value, int64_t IdValue, int FrameNo, int Rowno,
                                     bool SourceKey) {
  const int n = FieldList.Count();
  int last = 0;
  for (int i = 0; i < n; ++i) {
    const TFieldRec* v = FieldList[i];
    if (v->FrameNo != FrameNo || v->ParentRowNo != Rowno || v->RowNo == -1 || v->RowNo <= last) continue;
    last = v->RowNo;
    SetFieldValue(Fieldname, DataType, "", Value, "", last, IdValue, 0, FrameNo, 0, SourceKey);
    SetParentRowNo(Fieldname, last, Rowno);
  }
}

bool TStoreData::CheckIdFieldChanged(const std::string& idField, const std::string& value, int FrameNo, int Rowno,
                                     int64_t idvalue, bool Sourcekey) const {
  const std::string want = Trim(LowerCase(value));
  for (const auto& r : FieldList) {
    if (r->FrameNo != FrameNo || r->ParentRowNo != Rowno || r->RowNo == -1 || LowerCase(r->FieldName) != idField)
      continue;
    if (Sourcekey ? r->IdValue != idvalue : Trim(LowerCase(r->Value)) != want) return true;
  }
  return false;
}

double TStoreData::GetBreakupCumilation(int Frameno, int ParentRowno, const std::string& Fieldname) {
  // Currency: whole ten-thousandths, so the sum carries no binary rounding.
  int64_t sum = 0;
  for (const auto& r : FieldList) {
    if (r->FrameNo != Frameno || r->ParentRowNo != ParentRowno || r->RowNo == -1 || !SameText(r->FieldName, Fieldname))
      continue;
    if (r->Value.empty()) r->Value = "0";
    try {
      sum += std::llround(StrToFloat(r->Value) * 10000.0);
    } catch (const EConvertError& e) {
      gf().LogError("uStoreData", "GetBreakupCumilation", e.what());
    }
  }
  return static_cast<double>(sum) / 10000.0;
}

// ---- record-id lines and parent ids

namespace {

int FrameColumn(const std::string& line) { return StrToInt(Trim(Copy(line, 1, 3))); }
int RowColumn(const std::string& line) { return StrToInt(Trim(Copy(line, 4, 5))); }

// The id column is 15 wide, but an id text longer than that is written
// whole and runs on into the table column without a blank; it is then read
// to its last digit so that the id and the table both come back.
size_t LongIdEnd(const std::string& line) {
  size_t i = 8;
  if (i < line.size() && line[i] == '-') ++i;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
  return i > 8 + 15 ? i : 0;
}
std::string IdColumn(const std::string& line) {
  const size_t end = LongIdEnd(line);
  return end ? line.substr(8, end - 8) : Trim(Copy(line, 9, 15));
}
std::string TableColumn(const std::string& line) {
  const size_t end = LongIdEnd(line);
  return end ? Trim(line.substr(end)) : Trim(Copy(line, 24, static_cast<int>(line.size())));
}

}  // namespace

std::string TStoreData::RecordIdLine(int FrameNo, int RowNo, int64_t RecordId, const std::string& Table) const {
  TGeneralFunctions& g = gf();
  return g.Pad(IntToStr(FrameNo), 3, ' ') + g.Pad(IntToStr(RowNo), 5, ' ') + g.Pad(IdToStr(RecordId), 15, ' ') + Table;
}

int64_t TStoreData::GetParentDocId(int FrameNo, int RowNo) const {
  if (ParentIdsIndexed()) {
    const auto& ids = lookups->parentIds;
    const auto it = ids.find({FrameNo, RowNo});
    return it == ids.end() ? 0 : StrToInt64(IdColumn(RecordIdList[it->second]));
  }
  for (int i = 0; i < RecordIdList.Count(); ++i) {
    const std::string& line = RecordIdList[i];
    if (FrameColumn(line) == FrameNo && RowColumn(line) == RowNo) return StrToInt64(IdColumn(line));
  }
  return 0;
}

int TStoreData::GetParentRowNo(int FrameNo, int64_t RecordId) const {
  for (int i = 0; i < RecordIdList.Count(); ++i) {
    const std::string& line = RecordIdList[i];
    if (FrameColumn(line) == FrameNo && StrToInt64(IdColumn(line)) == RecordId) return RowColumn(line);
  }
  return 0;
}

void TStoreData::SetParentDocId(const std::string& TableName, int FrameNo) {
  const std::string want = Trim(TableName);
  for (int i = 0; i < RecordIdList.Count(); ++i) {
    const std::string line = RecordIdList[i];
    if (!SameText(TableColumn(line), want)) continue;
    RecordIdList.Add(RecordIdLine(FrameNo, 1, StrToInt64(IdColumn(line)), TableName));
    return;
  }
}

void TStoreData::SubmitParentRecordId(int Index) {
  const TFieldRec& v = *FieldList[Index];
  if (!IsSubFrame(v.FrameNo)) return;
  const int64_t id = GetParentDocId(SubFrameParent(v.FrameNo), v.ParentRowNo);
  gf().Trace("Parent RecordId for Frame No " + IntToStr(v.FrameNo) + ", Row " + IntToStr(v.RowNo) + " Parent Row " +
             IntToStr(v.ParentRowNo) + " is " + IdToStr(id));
  if (id == 0) throw ESqlError("ParentRecordId improper");
  if (!ModTable) throw Exception("TStoreData.SubmitParentRecordId needs the row being written");
  ModTable->Submit("parentrecordid", IdToStr(id), "n");
}

// ---- change notes

namespace {

// The items of a row-change line that a comma closes: an item is on the
// line when "," + item + "," is in "," + its value.
std::set<std::string> ClosedItems(const std::string& value) {
  std::set<std::string> items;
  size_t from = 0;
  for (size_t comma = value.find(','); comma != std::string::npos; comma = value.find(',', from)) {
    items.insert(value.substr(from, comma - from));
    from = comma + 1;
  }
  return items;
}

}  // namespace

// item ends with its comma.
void TStoreData::NoteDeleted(int FrameNo, const std::string& item) {
  const std::string name = "DC" + IntToStr(FrameNo);
  const int i = ins_del_rows.IndexOfName(name);
  if (!lookups) lookups = std::make_unique<TStoreDataIndex>();
  TStoreDataIndex::TInserted& seen = lookups->inserted[FrameNo];
  if (i < 0) {
    ins_del_rows.Add(name + "=" + item);
    seen = {ins_del_rows.Count() - 1, ins_del_rows[ins_del_rows.Count() - 1].size(), ClosedItems(item)};
    return;
  }
  const bool current = seen.line == i && seen.length == ins_del_rows[i].size();
  ins_del_rows[i] += item;
  if (!current) return;
  seen.length = ins_del_rows[i].size();
  for (const auto& one : ClosedItems(item)) seen.items.insert(one);
}

void TStoreData::AddInsertedRow(int FrameNo, int RowNo) {
  if (RowNo == -1 || !gf().IsService) return;
  const std::string name = "DC" + IntToStr(FrameNo);
  const std::string item = "i" + IntToStr(RowNo);
  const int i = ins_del_rows.IndexOfName(name);
  if (!lookups) lookups = std::make_unique<TStoreDataIndex>();
  TStoreDataIndex::TInserted& seen = lookups->inserted[FrameNo];
  if (i < 0) {
    ins_del_rows.Add(name + "=" + item + ",");
    seen = {ins_del_rows.Count() - 1, ins_del_rows[ins_del_rows.Count() - 1].size(), {item}};
    return;
  }
  // The line was changed or replaced by someone else: its items are read
  // again.
  if (seen.line != i || seen.length != ins_del_rows[i].size()) {
    seen = {i, ins_del_rows[i].size(), ClosedItems(ins_del_rows.ValueFromIndex(i))};
  }
  if (!seen.items.insert(item).second) return;
  ins_del_rows[i] += item + ",";
  seen.length = ins_del_rows[i].size();
}

void TStoreData::AddDeletedRecordIds(const std::vector<std::string>& RecordIds, const std::string& FrameNo) {
  if (RecordIds.empty()) return;
  const std::string name = "DC" + FrameNo;
  int i = subgrid_del_recid_list.IndexOfName(name);
  if (i < 0) {
    subgrid_del_recid_list.Add(name + "=" + RecordIds.front() + ",");
    i = subgrid_del_recid_list.IndexOfName(name);
  }
  // The ids already listed, as AddDeletedRecordId finds them between commas.
  std::unordered_set<std::string> listed;
  const std::string had = subgrid_del_recid_list.ValueFromIndex(i);
  for (size_t a = 0; a <= had.size();) {
    const size_t b = std::min(had.find(',', a), had.size());
    listed.insert(had.substr(a, b - a));
    a = b + 1;
  }
  std::string more;
  for (const auto& id : RecordIds)
    if (listed.insert(id).second) more += id + ",";
  if (!more.empty()) subgrid_del_recid_list[i] += more;
}

void TStoreData::AddDeletedRecordId(const std::string& RecordId, const std::string& FrameNo) {
  const std::string name = "DC" + FrameNo;
  const int i = subgrid_del_recid_list.IndexOfName(name);
  if (i < 0)
    subgrid_del_recid_list.Add(name + "=" + RecordId + ",");
  else if (Pos("," + RecordId + ",", "," + subgrid_del_recid_list.ValueFromIndex(i)) == 0)
    subgrid_del_recid_list[i] += RecordId + ",";
}
