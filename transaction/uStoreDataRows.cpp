// Grid rows and sub-form rows of the value store, the record-id lines that
// tie stored rows to their record ids, and the row-change and deleted-id
// notes.

#include <algorithm>
#include <cmath>
#include <map>

#include "core/uGeneralFunctions.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/sql/Sql.h"
#include "transaction/uStoreData.h"

// ---- counting and finding rows

int TStoreData::RowCount(int FrameNo) const {
  const pfrm fr = structdef->frames[FrameNo - 1];
  int result = 0;
  for (int fi = fr->StartIndex; fi >= 0 && fi < fr->StartIndex + fr->FieldCount; ++fi) {
    const pFld f = structdef->flds[fi];
    if (!f->DataRows) continue;
    int n = 0;
    for (int i = 0; i < f->DataRows->Count(); ++i) {
      const int pos = DataRowPosition((*f->DataRows)[i]);
      // A position that points past the list or at another field's value
      // was written by another store over the same definition.
      if (pos < 0 || pos >= FieldList.Count()) continue;
      const TFieldRec* r = FieldList[pos];
      if (r->fld == f && r->RowNo >= 0) ++n;
    }
    result = std::max(result, n);
  }
  return result;
}

int TStoreData::GetRowCount(int FrameNo) const {
  int result = 0;
  for (const auto& r : FieldList)
    if (r->FrameNo == FrameNo) result = std::max(result, r->RowNo);
  return result;
}

int TStoreData::GetSubFormLastRow(int FrameNo, int ParentRowNo) const {
  int result = 0;
  for (const auto& r : FieldList)
    if (r->FrameNo == FrameNo && r->ParentRowNo == ParentRowNo) result = std::max(result, r->RowNo);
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
  auto& items = FieldList.Items();
  const auto before = [](const auto& a, const auto& b) {
    if (a->FrameNo != b->FrameNo) return a->FrameNo < b->FrameNo;
    if (a->RowNo != b->RowNo) return a->RowNo < b->RowNo;
    return a->Orders < b->Orders;
  };
  // Every row deletion sorts; the list is mostly in order already, and a
  // stable sort of a sorted list changes nothing.
  if (!std::is_sorted(items.begin(), items.end(), before)) std::stable_sort(items.begin(), items.end(), before);
  AfterSort();
}

// ---- inserting and adding rows

void TStoreData::InsertRow(int FrameNo, int RowNo) {
  bool moved = false;
  for (const auto& r : FieldList)
    if (r->FrameNo == FrameNo && r->RowNo >= RowNo) {
      ++r->RowNo;
      moved = true;
    }
  if (moved) AddInsertedRow(FrameNo, RowNo);
}

void TStoreData::InsertFrameRow(int FrameNo, int Row) {
  SortLoadOrder();
  for (const auto& r : FieldList) {
    if (r->FrameNo == FrameNo && r->RowNo >= Row) ++r->RowNo;
    if (r->ParentRowNo >= Row && IsSubFrame(r->FrameNo) && SubFrameParent(r->FrameNo) == FrameNo) ++r->ParentRowNo;
  }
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
void TStoreData::DeleteRowValues(int FrameNo, int Row, std::vector<std::pair<int, int>>& reported) {
  if (MDMap) {
    MDMap->GetFieldData = [this](const std::string& n, int r, pFieldData d) { GetFieldData(n, r, d); };
    MDMap->GetRowCount = [this](int f) { return GetRowCount(f); };
    MDMap->NewTrans = NewTrans;
    if (GetRowRecordId(FrameNo, Row) > 0) MDMap->DeleteRow(fTransType, FrameNo, Row);
  }
  SortLoadOrder();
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
  for (int i = 0; i < FieldList.Count(); ++i) {
    TFieldRec& v = *FieldList[i];
    if (v.FrameNo == FrameNo) {
      if (v.RowNo == Row) {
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
    if (v.RowNo == -1 || !IsSubFrame(v.FrameNo) || SubFrameParent(v.FrameNo) != FrameNo) continue;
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
  }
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
}

void TStoreData::DeleteSubFormBreakup(int FrameNo, int ParentRowNo) {
  for (const auto& r : FieldList)
    if (r->FrameNo == FrameNo && r->ParentRowNo == ParentRowNo && r->RowNo != -1) r->RowNo = -1;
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

void TStoreData::NoteDeleted(int FrameNo, const std::string& item) {
  const std::string name = "DC" + IntToStr(FrameNo);
  const int i = ins_del_rows.IndexOfName(name);
  if (i < 0)
    ins_del_rows.Add(name + "=" + item);
  else
    ins_del_rows[i] += item;
}

void TStoreData::AddInsertedRow(int FrameNo, int RowNo) {
  if (RowNo == -1 || !gf().IsService) return;
  const std::string name = "DC" + IntToStr(FrameNo);
  const std::string item = "i" + IntToStr(RowNo) + ",";
  const int i = ins_del_rows.IndexOfName(name);
  if (i < 0)
    ins_del_rows.Add(name + "=" + item);
  else if (Pos("," + item, "," + ins_del_rows.ValueFromIndex(i)) == 0)
    ins_del_rows[i] += item;
}

void TStoreData::AddDeletedRecordId(const std::string& RecordId, const std::string& FrameNo) {
  const std::string name = "DC" + FrameNo;
  const int i = subgrid_del_recid_list.IndexOfName(name);
  if (i < 0)
    subgrid_del_recid_list.Add(name + "=" + RecordId + ",");
  else if (Pos("," + RecordId + ",", "," + subgrid_del_recid_list.ValueFromIndex(i)) == 0)
    subgrid_del_recid_list[i] += RecordId + ",";
}
