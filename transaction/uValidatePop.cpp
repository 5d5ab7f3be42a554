// Pop grids of the validator: rows of a sub-form tied to a row of their
// parent frame by tie fields, found, relinked, deleted and filled from the
// pop grid's auto-fill SQL.
//
// Two parent rows with equal parent-field values share their pop rows: a
// pop row names its parent only by those values.

#include <algorithm>
#include <string>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/sql/Sql.h"
#include "store/uQnProvider.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStoreData.h"
#include "transaction/uValidate.h"

namespace {

// The first letter of the data type in lower case; an empty type counts as text, 'c'.
char TypeOf(pFld f) { return f->DataType.empty() ? 'c' : LowerCase(f->DataType)[0]; }

// The comma items of a list, trimmed, up to the first empty one.
std::vector<std::string> Items(TGeneralFunctions& g, const std::string& list) {
  std::vector<std::string> out;
  for (int k = 1;; ++k) {
    const std::string item = Trim(g.GetNthString(list, k));
    if (item.empty()) break;
    out.push_back(item);
  }
  return out;
}

std::string Pair(const std::string& name, const std::string& value) { return name + "=" + value; }

std::vector<int> RowsOf(const TStringList& rows) {
  std::vector<int> out;
  for (int k = 0; k < rows.Count(); ++k) out.push_back(StrToInt(rows[k]));
  return out;
}

// A result column that is compared with (and copied into) a pop row: one
// that names a field of the pop frame.
struct TPopColumn {
  int col;
  pFld f;
};

bool IsOpen(const TXDS& q) { return q.CDS && q.CDS->Active(); }

}  // namespace

// ---- the pop grid of a frame, its tie fields ------------------------------------------

pPopgrid TValidate::PopGridAt(int PopIndex) const {
  if (PopIndex < 0 || PopIndex >= sdef->popgrids.Count())
    throw Exception("The structure " + sdef->Caption + " has no pop grid " + IntToStr(PopIndex));
  return sdef->popgrids[PopIndex];
}

pPopgrid TValidate::PopGridOfFrame(int N) const {
  pfrm fr = FrameOf(N);
  if (!fr->Popup) throw Exception("Frame dc" + IntToStr(N) + " of " + sdef->Caption + " is not a pop grid");
  return PopGridAt(fr->PopIndex);
}

// The tie values decide which parent row a pop row belongs to; a pop frame
// without its tie field could never keep a row, so it is refused by name.
pFld TValidate::TieField(int PopFrame, const std::string& ParentField) const {
  // Frame 3 and parent field item give the tie field sub3_item.
  const std::string name = "sub" + IntToStr(PopFrame) + "_" + ParentField;
  pFld f = sdef->GetField(name);
  if (!f)
    throw Exception("Frame dc" + IntToStr(PopFrame) + " of " + sdef->Caption + " has no field " + name +
                    " to tie its rows to the parent field " + ParentField);
  return f;
}

pFld TValidate::AutoFillMarker(pPopgrid p) const {
  const std::string name = "sub" + IntToStr(p->FrameNo) + "_autofill";
  pFld f = sdef->GetField(name);
  if (!f)
    throw Exception("Frame dc" + IntToStr(p->FrameNo) + " of " + sdef->Caption + " has no field " + name +
                    " to mark its auto-filled rows");
  return f;
}

// Looks from the parent row down: the list pairs each tie field of the pop frame with the parent
// row's value, so item = A1 becomes sub3_item=A1 for frame 3. GetActualRows takes such a list to
// find the rows, SubmitParentValues to mark new ones. sList is emptied first.
void TValidate::GetParentValue(int frmno, int rowno, const std::string& pFields, TStringList& sList) {
  sList.Clear();
  for (const std::string& P : Items(gf(), pFields)) {
    pFld tie = TieField(frmno, P);
    std::string v = fStoreData->GetFieldValue(P, rowno);
    // An empty number becomes 0, because GetActualRows converts the wanted value with StrToFloat.
    if (TypeOf(tie) == 'n' && Trim(v).empty()) v = "0";
    sList.Add(Pair(tie->FieldName, v));
  }
}

// The opposite direction of GetParentValue: ParentList pairs the parent's field names with the
// values stored in pop row RowNo. The list then suits ParentRowMatches but not SubmitParentValues,
// which expects tie field names.
void TValidate::GetPopParentValue(int N, int RowNo, const std::string& ParentField) {
  ParentList.Clear();
  for (std::string P : Items(gf(), ParentField)) {
    pFld parent = sdef->GetField(P);
    if (parent) P = parent->FieldName;
    std::string v = fStoreData->GetFieldValue(TieField(N, P)->FieldName, RowNo);
    if (parent && TypeOf(parent) == 'n' && Trim(v).empty()) v = "0";
    ParentList.Add(Pair(P, v));
    Trace("Parent Values = " + Pair(P, v));
  }
}

// Returns the matching row numbers in ascending order as comma text, such as 2,5. A row must match
// each pair: numbers by value, so 1.0 equals 1, and text without regard to case. An empty list
// matches no row.
std::string TValidate::GetActualRows(int frmno, const TStringList& PList) {
  std::string result;
  if (PList.Count() == 0) return result;
  const int rc = fStoreData->GetRowCount(frmno);
  for (int row = 1; row <= rc; ++row) {
    bool match = true;
    for (int k = 0; k < PList.Count() && match; ++k) {
      const std::string name = PList.Names(k);
      const std::string want = PList.ValueFromIndex(k);
      const std::string have = fStoreData->GetFieldValue(name, row);
      // An empty stored number matches nothing, not even a wanted 0.
      pFld f = sdef->GetField(name);
      if (f && TypeOf(f) == 'n')
        match = !have.empty() && StrToFloat(have) == StrToFloat(want);
      else
        match = LowerCase(have) == LowerCase(want);
    }
    if (match) result += (result.empty() ? "" : ",") + IntToStr(row);
  }
  return result;
}

// ParentList must come from GetParentValue, whose names are tie fields of the pop frame; pairs
// added to it, such as the auto-fill marker, are written as well.
void TValidate::SubmitParentValues(int RowNo) {
  for (int k = 0; k < ParentList.Count(); ++k)
    fStoreData->SubmitValue(ParentList.Names(k), RowNo, ParentList.ValueFromIndex(k), "", 0, 0, 0);
}

// Rowno is a row of the parent frame here, not of pop frame N. A pop grid without parent fields
// counts as bound.
bool TValidate::IsParentFieldsBound(int N, int Rowno) {
  pPopgrid p = PopGridOfFrame(N);
  for (const std::string& P : Items(gf(), p->ParentField))
    if (fStoreData->GetFieldValue(P, Rowno).empty()) return false;
  return true;
}

bool TValidate::IsPopRowBound(int N, int RowNo) {
  pPopgrid p = PopGridOfFrame(N);
  for (const std::string& P : Items(gf(), p->ParentField))
    if (fStoreData->GetFieldValue(TieField(N, P)->FieldName, RowNo).empty()) return false;
  return true;
}

// ---- the parent row of a pop row -------------------------------------------------------

bool TValidate::ParentRowMatches(int row) const {
  // With no pairs, every row would pass the loop below, so an empty list is refused first.
  if (ParentList.Count() == 0) return false;
  for (int k = 0; k < ParentList.Count(); ++k) {
    const std::string name = ParentList.Names(k);
    const std::string want = ParentList.ValueFromIndex(k);
    const std::string have = fStoreData->GetFieldValue(name, row);
    pFld f = sdef->GetField(name);
    if (f && TypeOf(f) == 'n') {
      if (have.empty() || gf().strtofloatz(have) != gf().strtofloatz(want)) return false;
    } else if (LowerCase(have) != LowerCase(want)) {
      return false;
    }
  }
  return true;
}

// Returns the lowest matching parent row, or 0. GetPopParentValue has to run before the loop, as
// ParentRowMatches reads what it left in ParentList.
int TValidate::FindParentRow(int RowNo, int PopIndex) {
  pPopgrid p = PopGridAt(PopIndex);
  GetPopParentValue(p->FrameNo, RowNo, p->ParentField);
  const int rc = fStoreData->GetRowCount(p->ParentFrameNo);
  Trace("Parent Row count = " + IntToStr(rc));
  for (int row = 1; row <= rc; ++row)
    if (ParentRowMatches(row)) return row;
  return 0;
}

// Reports through ErrorStr, which it clears on entry and fills when the pop row has no parent. On
// success the parent row is registered and activeprow set, which GetPopRowPosition reads.
void TValidate::GetParentActiveRow(int RowNo, int PopIndex) {
  ErrorStr.clear();
  const int row = FindParentRow(RowNo, PopIndex);
  if (row == 0) {
    ErrorStr = "Active parentrow is not found.";
    return;
  }
  RegRow(PopGridAt(PopIndex)->ParentFrameNo, row);
  Parser->RegisterVar("activeprow", 'n', IntToStr(row));
  Trace("Parent Row = " + IntToStr(row));
}

int TValidate::GetParentActiveRowNo(int RowNo, int PopIndex) {
  pPopgrid p = PopGridAt(PopIndex);
  GetPopParentValue(p->FrameNo, RowNo, p->ParentField);
  const int rc = fStoreData->GetRowCount(p->ParentFrameNo);
  for (int row = 1; row <= rc; ++row)
    if (ParentRowMatches(row)) {
      Trace("Curren Parent Row = " + IntToStr(row));
      return row;
    }
  return 0;
}

// Gives the 1-based place of RowNo among the pop rows of the parent row in activeprow, which must
// have been registered before. With ActualRows 2,5,7 row 5 is found at index 1 and gives 2; a row
// outside the list gives 0.
int TValidate::GetPopRowPosition(int RowNo, int PopIndex) {
  pPopgrid p = PopGridAt(PopIndex);
  const int prow = StrToIntDef(Parser->GetVarValue("activeprow"), 0);
  GetParentValue(p->FrameNo, prow, p->ParentField, ParentList);
  ActualRows.SetCommaText(GetActualRows(p->FrameNo, ParentList));
  const int at = ActualRows.IndexOf(IntToStr(RowNo));
  return at < 0 ? 0 : at + 1;
}

// ---- deleting and relinking pop rows ---------------------------------------------------

void TValidate::DeleteActualRows(int PopFrame) {
  // Deleting a row renumbers the rows after it: last first.
  std::vector<int> rows = RowsOf(ActualRows);
  std::reverse(rows.begin(), rows.end());
  fStoreData->DeleteRows(PopFrame, rows);
}

// Empties each pop grid whose parent frame is N of the rows tied to RowNo. ParentList and
// ActualRows are overwritten on the way, so callers must rebuild them before further use. A grid
// without parent fields yields no pairs and keeps its rows.
void TValidate::DeleteDetailRows(int N, int RowNo) {
  for (auto& pg : sdef->popgrids) {
    if (pg->ParentFrameNo != N) continue;
    GetParentValue(pg->FrameNo, RowNo, pg->ParentField, ParentList);
    ActualRows.SetCommaText(GetActualRows(pg->FrameNo, ParentList));
    DeleteActualRows(pg->FrameNo);
  }
}

// Removes pop rows whose parent row cannot be found, using ErrorStr from GetParentActiveRow as the
// signal.
void TValidate::DeletePopRows(int PopFrmNo) {
  const int popIndex = FrameOf(PopFrmNo)->PopIndex;
  for (int RowNo = 1; RowNo <= fStoreData->GetRowCount(PopFrmNo);) {
    GetParentActiveRow(RowNo, popIndex);
    if (ErrorStr.empty()) {
      ++RowNo;
      continue;
    }
    // RowNo stays put after a delete: when row 2 goes, the old row 3 becomes row 2 and is tested
    // next. The loop rereads the row count for the same reason.
    fStoreData->DeleteRow(PopFrmNo, RowNo);
  }
  // The orphans are gone: their missing parent is no error of the caller's.
  ErrorStr.clear();
}

// Carries a change of parent field fd from ov to v over to its pop rows, which still hold ov. If
// item changes from A1 to B2, the search runs with sub3_item=A1 and the rows found receive B2.
// Nothing happens while a parent field of the row is empty.
void TValidate::UpdatePopParentChanges(pFld fd, const std::string& v, const std::string& ov, int rowno) {
  pPopgrid p = PopGridAt(fd->PopIndex);
  if (!IsParentFieldsBound(p->FrameNo, rowno)) return;
  GetParentValue(p->FrameNo, rowno, p->ParentField, ParentList);
  pFld tie = TieField(p->FrameNo, fd->FieldName);
  const int at = ParentList.IndexOfName(tie->FieldName);
  if (at < 0) return;
  // The search must use the old value, with 0 for an empty number just as GetParentValue writes
  // it; the new value would miss the rows.
  ParentList[at] = Pair(tie->FieldName, TypeOf(tie) == 'n' && Trim(ov).empty() ? std::string("0") : ov);
  ActualRows.SetCommaText(GetActualRows(p->FrameNo, ParentList));
  for (int row : RowsOf(ActualRows)) {
    fStoreData->SubmitValue(tie->FieldName, row, v, "", 0, 0, 0);
    Parser->RegisterVar(tie->FieldName, TypeOf(fd), v);
  }
}

// ---- firm bind ---------------------------------------------------------------------------

// ActualRows := the pop rows that ParentList names. A pop grid without parent
// fields or auto-fill marker names none by its pairs; its rows are then all
// rows of its frame, so that a fill replaces them instead of adding the
// whole result again on every pass.
void TValidate::LoadActualRows(pPopgrid p) {
  if (ParentList.Count() > 0) {
    ActualRows.SetCommaText(GetActualRows(p->FrameNo, ParentList));
    return;
  }
  ActualRows.Clear();
  const int rc = fStoreData->GetRowCount(p->FrameNo);
  for (int row = 1; row <= rc; ++row) ActualRows.Add(IntToStr(row));
}

namespace {

// Picks the result columns that decide whether a record and a pop row are the same. keyCols
// narrows them when it is set. A column left out here can still be copied by AddFirmBindRow. The
// result may be empty.
std::vector<TPopColumn> ComparedColumns(const TStructDef& sd, pPopgrid p, TGeneralFunctions& g,
                                        const TClientDataSet& d) {
  const std::vector<std::string> keys = Items(g, p->keyCols);
  std::vector<TPopColumn> out;
  for (int c = 0; c < d.FieldCount(); ++c) {
    const std::string& name = d.FieldDef(c).Name;
    pFld f = sd.GetField(name);
    if (!f || f->FrameNo != p->FrameNo) continue;
    if (!keys.empty()) {
      bool listed = false;
      for (const std::string& k : keys) listed = listed || SameText(k, name);
      if (!listed) continue;
    }
    out.push_back({c, f});
  }
  return out;
}

// The current record of d against the stored values of one pop row.
bool RecordMatches(TStoreData& s, const std::vector<TPopColumn>& cols, const TClientDataSet& d, int row) {
  for (const TPopColumn& c : cols) {
    const std::string have = s.GetFieldValue(c.f->FieldName, row);
    if (TypeOf(c.f) == 'n') {
      // An empty stored number is skipped and does not count as a difference, unlike in
      // GetActualRows.
      if (have.empty()) continue;
      if (StrToFloat(have) != d.Fields(c.col).AsFloat()) return false;
    } else if (LowerCase(Trim(have)) != LowerCase(Trim(d.FieldText(c.col)))) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool TValidate::FillPopup(int FrmNo, int rowno) { return FirmBindFill(FrmNo, rowno, false); }

// Works through the fields of the frame instead of the result columns, so fields missing from the
// result can be computed from their expressions.
bool TValidate::FillPopupAll(int FrmNo, int rowno) { return FirmBindFill(FrmNo, rowno, true); }

// Brings the pop rows in line with the auto-fill result while keeping rows that still match. rowno
// 0 covers all parent rows. A grid without auto-fill SQL or firm bind counts as done and returns
// true; an Exception is logged, put in ErrorStr and turned into false.
bool TValidate::FirmBindFill(int FrmNo, int rowno, bool fieldByField) {
  pPopgrid p = PopGridOfFrame(FrmNo);
  if (!p->AutoFill || Trim(p->AutoFill->Text()).empty() || !p->FirmBind) return true;
  TXDSPtr q;
  try {
    q = dbm().GetXDS(nullptr);
    q->Setbuffered(true);
    Trace("Fill popup with firm bind " + IntToStr(FrmNo) + " Row " + IntToStr(rowno));
    const int parent = p->ParentFrameNo;
    const std::string sql = Trim(p->AutoFill->Text());
    q->SetStatement(sql);
    // Without parameters one result serves every parent row; with them the
    // statement runs again for each parent row's values.
    const bool params = q->CDS->Params().Count() > 0;
    if (!params) {
      // Handing the text over in DynamicSQL lets QueryOpen replace its markers, here with the
      // values for row 1.
      DynamicSQL = q->CDS->CommandText;
      QueryOpen(q.get(), 1);
    }
    const int first = rowno == 0 ? 1 : rowno;
    const int last = rowno == 0 ? fStoreData->GetRowCount(parent) : rowno;
    Trace("Popgrid row count : " + IntToStr(fStoreData->GetRowCount(FrmNo)));
    for (int i = first; i <= last; ++i) FirmBindParentRow(p, parent, i, *q, params, fieldByField);
    Trace("FillPopup completed");
  } catch (const Exception& e) {
    gf().LogError("uValidate", fieldByField ? "FillPopupAll" : "FillPopup", e.Message());
    ErrorStr = e.Message();
    if (q) q->close();
    return false;
  }
  q->close();
  return true;
}

void TValidate::FirmBindParentRow(pPopgrid p, int parent, int i, TXDS& q, bool params, bool fieldByField) {
  // The parent row is registered first so that the pop condition is evaluated with this row's
  // values.
  RegRow(parent, i);
  if (!Trim(p->Popcond).empty()) {
    Trace("Evaluating - " + p->Popcond);
    // A condition that cannot be evaluated says nothing about the parent
    // row; its pop rows are not deleted on its account.
    if (!Parser->Evaluate(p->Popcond))
      throw Exception("The pop condition of dc" + IntToStr(p->FrameNo) + " (" + p->Popcond +
                      ") could not be evaluated: " + Parser->ErrorMsg);
    if (UpperCase(Parser->Value) != "T") {
      RegRow(parent, i);
      DeleteDetailRows(parent, i);
      return;
    }
  }
  if (params) {
    // RunQuery returns at once for an open query, so it must be closed to run with this row's
    // values.
    const std::string text = q.CDS->CommandText;
    q.close();
    q.SetStatement(text);
    QueryOpen(&q, i);
  }
  Parser->RegisterVar("activeprow", 'n', IntToStr(i));
  // Rows of an unbound parent row could not be tied to it.
  if (!IsParentFieldsBound(p->FrameNo, i)) return;
  GetParentValue(p->FrameNo, i, p->ParentField, ParentList);
  // The pair sub3_autofill=T limits the search to auto-filled rows, so rows without the mark are
  // not removed. SubmitParentValues later writes the same pair into new rows, which makes them
  // findable.
  if (p->AutoFillFld) ParentList.Add(Pair(AutoFillMarker(p)->FieldName, "T"));
  LoadActualRows(p);
  Trace("Popgrid rows : " + ActualRows.CommaText());

  TClientDataSet& d = *q.CDS;
  if (!IsOpen(q) || d.RecordCount() == 0) {
    DeleteActualRows(p->FrameNo);
    return;
  }
  const std::vector<TPopColumn> cols = ComparedColumns(*sdef, p, gf(), d);

  // Rows that no record matches any more go.
  for (int pos = 0; pos < ActualRows.Count();) {
    const int row = StrToInt(ActualRows[pos]);
    bool found = false;
    for (int rec = 1; rec <= d.RecordCount() && !found; ++rec) {
      d.MoveTo(rec);
      found = RecordMatches(*fStoreData, cols, d, row);
    }
    if (found) {
      ++pos;
      continue;
    }
    // Deleting renumbers the rows, so the list is rebuilt and pos stays. With rows 2,3,5 the loss
    // of row 2 leaves 2,4, and pos 0 now means the old row 3.
    fStoreData->DeleteRow(p->FrameNo, row);
    LoadActualRows(p);
  }

  // Records that no row matches yet come in.
  for (int j = 0; j < d.RecordCount(); ++j) {
    d.MoveTo(j + 1);
    // Without compared columns nothing can tell records apart: existing rows then stand for every
    // record.
    bool present = cols.empty() && ActualRows.Count() > 0;
    for (int pos = 0; pos < ActualRows.Count() && !present && !cols.empty(); ++pos) {
      Trace("arowno : " + ActualRows[pos]);
      present = RecordMatches(*fStoreData, cols, d, StrToInt(ActualRows[pos]));
    }
    if (present) continue;
    Trace("Popgrid rows: " + ActualRows.CommaText());
    AddFirmBindRow(p, q, j, fieldByField);
  }
}

// Adds record j (0-based, current) of q as a pop row of the parent row that
// ParentList names: after the j-th of its rows, or at the end of the frame
// when it has none.
void TValidate::AddFirmBindRow(pPopgrid p, TXDS& q, int j, bool fieldByField) {
  TClientDataSet& d = *q.CDS;
  int row;
  if (ActualRows.Count() > 0) {
    // With rows 2,3,6 record j = 1 goes in as row 4, after row 3; j = 5 is past the list and goes
    // after the last row, as row 7.
    const int after = j < ActualRows.Count() ? j : ActualRows.Count() - 1;
    row = StrToInt(ActualRows[after]) + 1;
    fStoreData->InsertRow(p->FrameNo, row);
  } else {
    row = fStoreData->GetRowCount(p->FrameNo) + 1;
    Trace("arowno : " + IntToStr(row));
  }
  if (!fieldByField) {
    for (int c = 0; c < d.FieldCount(); ++c) {
      pFld f = sdef->GetField(d.FieldDef(c).Name);
      if (f && f->FrameNo == p->FrameNo) fStoreData->SubmitValue(f->FieldName, row, d.FieldText(c), "", 0, 0, 0);
    }
  } else {
    pfrm fr = FrameOf(p->FrameNo);
    // A result column takes precedence; the expression is tried just for a field without one, and
    // the field is left as it is when evaluation fails.
    for (int k = 0; k < fr->FieldCount; ++k) {
      const int idx = fr->StartIndex + k;
      if (idx < 0 || idx >= sdef->flds.Count()) break;
      pFld f = sdef->flds[idx];
      bool tie = false;
      for (int n = 0; n < ParentList.Count() && !tie; ++n) tie = ParentList.Names(n) == f->FieldName;
      if (tie) continue;
      const int c = d.FindField(f->FieldName);
      if (c >= 0) {
        StoreAndRegister(f, row, d.FieldText(c), 0);
      } else if (!f->cexp.empty() && FieldParentsBound(f, row) && Parser->EvalPrepared(f->Exprn)) {
        std::string v = Parser->Value;
        if (TypeOf(f) == 'n') v = FormatNumber(f, v);
        StoreAndRegister(f, row, v, 0);
      }
    }
  }
  // LoadActualRows finds the new row by its tie values, so these must be stored before the reload.
  SubmitParentValues(row);
  LoadActualRows(p);
}

// ---- replacing pop rows ------------------------------------------------------------------

bool TValidate::PopupAutoFill(pPopgrid PopGrid, int rowno) {
  // Replaces the pop rows of one parent row by the whole auto-fill result, without comparing.
  // Returns false just when no auto-fill SQL is set; errors of the query pass to the caller as
  // exceptions.
  Trace("Fill popup frame without firm bind" + IntToStr(PopGrid->FrameNo) + " Parent row " + IntToStr(rowno));
  if (!PopGrid->AutoFill) {
    Trace("Autofill SQL not defined");
    return false;
  }
  TXDSPtr q = dbm().GetXDS(nullptr);
  q->Setbuffered(true);
  q->SetStatement(PopGrid->AutoFill->Text());
  DynamicSQL = q->CDS->CommandText;
  QueryOpen(q.get(), rowno);
  Trace("Record count : " + IntToStr(IsOpen(*q) ? q->CDS->RecordCount() : 0));
  // Deleting comes after the query has opened, so a statement that fails leaves the old rows in
  // place.
  DeleteDetailRows(PopGrid->ParentFrameNo, rowno);
  if (Items(gf(), PopGrid->ParentField).empty()) {
    // Nothing ties these rows to a parent row: the grid's (auto-filled)
    // rows are all replaced, as a firm-bind fill replaces them.
    ParentList.Clear();
    if (PopGrid->AutoFillFld) ParentList.Add(Pair(AutoFillMarker(PopGrid)->FieldName, "T"));
    LoadActualRows(PopGrid);
    DeleteActualRows(PopGrid->FrameNo);
  }
  // DeleteDetailRows has overwritten ParentList, so it is built again for this grid.
  GetParentValue(PopGrid->FrameNo, rowno, PopGrid->ParentField, ParentList);
  Parser->RegisterVar("activeprow", 'n', IntToStr(rowno));
  CopyAutoFillResult(*q, PopGrid);
  q->close();
  return true;
}

// Appends one pop row per record and leaves exactly these rows in ActualRows. With 4 rows present,
// two records become rows 5 and 6. ParentList must hold the tie values.
void TValidate::CopyAutoFillResult(TXDS& query, pPopgrid PopGrid) {
  Trace("Copying result");
  const int N = PopGrid->FrameNo;
  pfrm fr = FrameOf(N);
  int last = fStoreData->RowCount(N);
  ActualRows.Clear();
  if (!IsOpen(query)) {
    Trace("Result copied");
    return;
  }
  TClientDataSet& d = *query.CDS;
  // All columns are checked before the first row is written, so an unknown column cannot leave
  // half the records copied.
  for (int c = 0; c < d.FieldCount(); ++c) {
    const std::string& name = d.FieldDef(c).Name;
    pFld f = sdef->GetField(name);
    if (!f || f->FrameNo != N) {
      const std::string msg = name + " is not found in dc " + fr->caption;
      Trace(msg);
      throw Exception(msg);
    }
  }
  pFld marker = PopGrid->AutoFillFld ? AutoFillMarker(PopGrid) : nullptr;
  for (d.First(); !d.Eof(); d.Next()) {
    const int row = ++last;
    ActualRows.Add(IntToStr(row));
    SubmitParentValues(row);
    for (int k = 0; k < fr->FieldCount; ++k) {
      const int idx = fr->StartIndex + k;
      if (idx < 0 || idx >= sdef->flds.Count()) break;
      pFld f = sdef->flds[idx];
      bool tie = false;
      for (int n = 0; n < ParentList.Count() && !tie; ++n) tie = ParentList.Names(n) == f->FieldName;
      if (tie) continue;
      const int c = d.FindField(f->FieldName);
      if (c >= 0) {
        StoreAndRegister(f, row, d.FieldText(c), 0);
      } else if (!f->cexp.empty() && FieldParentsBound(f, row) && Parser->EvalPrepared(f->Exprn)) {
        std::string v = Parser->Value;
        if (TypeOf(f) == 'n') v = FormatFixed(v, f->Width, f->Dec);
        StoreAndRegister(f, row, v, 0);
      }
    }
    // The mark lets later fills and RefreshPopRows find the row as auto-filled.
    if (marker) fStoreData->SubmitValue(marker->FieldName, row, "T", "", 0, 0, 0);
  }
  Trace("Result copied");
}

// ---- refreshing pop rows -----------------------------------------------------------------

void TValidate::RefreshPopRows(int FrmNo) {
  // Walks all parent rows and the pop rows tied to them. The row numbers go into a local list
  // instead of ActualRows, but ParentList is refilled for each parent row.
  pPopgrid p = PopGridOfFrame(FrmNo);
  const int parent = p->ParentFrameNo;
  pfrm fr = FrameOf(FrmNo);
  for (int j = 1; j <= fStoreData->GetRowCount(parent); ++j) {
    Trace("Fill popup with firm bind " + IntToStr(parent) + " Row " + IntToStr(j));
    RegRow(parent, j);
    Parser->RegisterVar("activeprow", 'n', IntToStr(j));
    GetParentValue(FrmNo, j, p->ParentField, ParentList);
    if (p->AutoFillFld) ParentList.Add(Pair(AutoFillMarker(p)->FieldName, "T"));
    TStringList rows;
    rows.SetCommaText(GetActualRows(FrmNo, ParentList));
    for (int r : RowsOf(rows)) {
      RegRow(FrmNo, r);
      Parser->RegisterVar("activerow", 'n', IntToStr(r));
      for (int k = 0; k < fr->FieldCount; ++k) {
        const int idx = fr->StartIndex + k;
        if (idx < 0 || idx >= sdef->flds.Count()) break;
        pFld f = sdef->flds[idx];
        // A field with a stored record just has its value registered for the parser; one without
        // goes to RefreshField, provided its parents are bound.
        if (PFieldRec rec = fStoreData->GetFieldRec(f, r))
          Parser->RegisterVar(f->FieldName, TypeOf(f), rec->Value);
        else if (FieldParentsBound(f, r))
          RefreshField(f, r, false);
      }
    }
  }
}
