// The whole-transaction pass of the validator: frame by frame, row by row,
// field by field, with the row trim and the parser's position variables.

#include "core/uGeneralFunctions.h"
#include "platform/rtl/StrUtils.h"
#include "platform/sql/Sql.h"
#include "store/uQnProvider.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStoreData.h"
#include "transaction/uValidate.h"

namespace {

// An empty type counts as 'c'; otherwise the first letter decides, in lower case, so "Numeric"
// gives 'n'.
char TypeOf(pFld f) { return f->DataType.empty() ? 'c' : LowerCase(f->DataType)[0]; }

// Resolved when the document is saved; the pass must not compute them.
bool IsSavePlaceholder(const std::string& v) {
  const std::string l = LowerCase(v);
  return l == "sourcerecordid" || l == "parentrecordid" || l == "primaryrecordid";
}

}  // namespace

// Raises for an unknown number instead of returning null, so callers use the result unchecked. The
// frame stays owned by sdef.
pfrm TValidate::FrameOf(int N) const {
  for (auto& fr : sdef->frames)
    if (fr->FrameNo == N) return fr.get();
  throw Exception("Frame dc" + IntToStr(N) + " is not in the structure " + sdef->Caption);
}

std::string TValidate::NoRowsMessage(pfrm fr) const {
  return fr->caption + " grid in " + sdef->Caption + " should have atleast one row.";
}

// A failing popup fill or field gives false, while a required grid without rows raises ESqlError,
// so callers must be ready for both.
bool TValidate::FillAndValidate(bool TrimEmptyRows) {
  InFrame = false;
  Trace(">>Validating " + fStoreData->TransType());
  Trace(">>Frame No 1");
  ErrorStr.clear();
  TrimRows = TrimEmptyRows;
  const bool savedWork = Parser->WorkOnStoreData;
  Parser->WorkOnStoreData = true;
  Parser->SetStoreData(fStoreData);
  onsave = Parser->GetVarValue("onsave") == "s";
  starttime = Now();

  if (gf().IsService && !gf().FillAllFields && Loading) {
    RefreshNonSaveFields();
    return true;
  }

  if (!Loading) {
    for (auto& fr : sdef->frames) {
      if (!fr->Popup) continue;
      if (!FillPopup(fr->FrameNo, 0)) {
        Trace(ErrorStr);
        return false;
      }
      RefreshPopRows(fr->FrameNo);
      // The difference is in days and a day has 86400000 milliseconds: 0.00001 is traced as about
      // 864.
      Trace("Time elapsed for popgrid  = dc" + IntToStr(fr->FrameNo) + " - " +
            IntToStr(static_cast<int64_t>((Now() - starttime) * 86400000.0)));
    }
  }

  IdValue = 0;
  const int count = sdef->flds.Count();
  int i = 0;
  // flds is one flat list over the frames. A non-grid field moves i by one, a grid frame by its
  // whole run: for a grid at 3 to 6, WalkGridFrame gets 3 and returns 7.
  while (i < count) {
    fld = sdef->flds[i];
    if (LowerCase(fld->DataType) == "i") {
      ++i;
      continue;
    }
    const std::string name = fld->FieldName;
    error_fieldname = name;
    error_row = "1";
    FrameNo = fld->FrameNo;
    fStoreData->ShowProgress("Filling dependent : " + name);
    Parser->RegisterVar("ActiveFrame", 'n', IntToStr(FrameNo));
    Parser->RegisterVar("ActiveRow", 'n', "1");
    Parser->RegisterVar("activefield", 'c', name);
    if (!fld->AsGrid) {
      FillFieldValue(name, 1);
      if (!IsSavePlaceholder(FieldValue) && !FieldStep(name, 1, false)) return false;
      ++i;
      continue;
    }
    bool ok = true;
    i = WalkGridFrame(i, ok);
    if (!ok) return false;
  }

  SyncSubFrameParentRows();
  // On a web save WalkGridFrame leaves an unchanged frame before counting its rows, so an empty
  // required grid among those is caught only here.
  if (gf().IsService && OnWebSave) {
    for (auto& fr : sdef->frames) {
      if (!fr->AsGrid || fr->AllowEmpty || fStoreData->RowCount(fr->FrameNo) > 0) continue;
      error_fieldname.clear();
      throw ESqlError(NoRowsMessage(fr.get()));
    }
  }
  Parser->WorkOnStoreData = savedWork;
  Loading = false;
  return true;
}

// The order matters: the values are registered while the row exists, its detail rows go while r
// still names it, and the row itself goes last. The next row then takes number r, so callers that
// loop re-read the row count and do not advance.
void TValidate::DeleteTrimmedRow(pfrm fr, int r) {
  RegRow(fr->FrameNo, r);
  if (fr->PopParent != -1) DeleteDetailRows(fr->FrameNo, r);
  fStoreData->DeleteRow(fr->FrameNo, r);
}

// Walks the grid frame whose first field is at i; returns the index past its
// fields. ok turns false when a field fails.
int TValidate::WalkGridFrame(int i, bool& ok) {
  const int count = sdef->flds.Count();
  const int N = sdef->flds[i]->FrameNo;
  pfrm fr = FrameOf(N);
  int end = i;
  while (end < count && sdef->flds[end]->FrameNo == N) ++end;
  const std::string frameKey = IntToStr(N);
  int fills = 0;

  for (;;) {
    // A web save walks only the frames and rows the client changed.
    bool rowFilter = false;
    std::string changedRows;
    if (gf().IsService && OnWebSave) {
      // The two lists are matched by position. A frame that is not listed is not walked; one
      // listed without an entry in chgrownos counts as "*", all rows.
      const int p = chgrowdcs.IndexOf("dc" + frameKey);
      if (p < 0) return end;
      changedRows = p < chgrownos.Count() ? Trim(chgrownos[p]) : std::string("*");
      rowFilter = changedRows != "*";
    }

    if (fStoreData->LastSavedRecordId == 0) {
      int rc = fStoreData->RowCount(N);
      // A single empty row counts as no content. It is removed whatever TrimRows says, so that the
      // fill grid can run.
      if (rc == 1 && GetRowValidity(N, 1) == 0) {
        DeleteTrimmedRow(fr, 1);
        rc = 0;
      }
      if (rc < 1 && ExecuteFillGrid) {
        // If all filled rows are trimmed as empty, the loop starts over and fills again; without
        // this bound it could go on for ever. A limit of 3 would allow three runs and fail at the
        // fourth.
        if (++fills > MaxFillGridRuns) {
          ErrorStr = fr->caption + " grid in " + sdef->Caption +
                     " is filled again and again: every row its fill grid gives is removed as empty.";
          Trace(ErrorStr);
          ok = false;
          return end;
        }
        ExecuteFillGrid(N);
      }
    }

    int rc = fStoreData->RowCount(N);
    Trace(">>rc " + IntToStr(rc));
    if (rc < 1) {
      if (!fr->AllowEmpty) throw ESqlError(NoRowsMessage(fr));
      return end;
    }

    // RegisterRow is called only for parent rows above 0, so 0 matches none and forces a fresh
    // load for this frame.
    LastRegisteredRow = 0;
    bool deletedBeforeFields = false;
    int r = 1;
    while (r <= rc) {
      deletedBeforeFields = false;
      Trace(">>Frame No " + frameKey + ", Row " + IntToStr(r));
      // The quotes keep numbers whole: with '2','12' as changed rows, row 2 is found, but row 1 is
      // not mistaken for the start of 12.
      if (rowFilter && Pos("'" + IntToStr(r) + "'", changedRows) == 0) {
        ++r;
        continue;
      }
      error_row = IntToStr(r);
      if (fr->Popup) {
        if (!IsPopRowBound(N, r)) {
          fStoreData->DeleteRow(N, r);
          rc = fStoreData->RowCount(N);
          deletedBeforeFields = true;
          continue;
        }
        GetParentActiveRow(r, fr->PopIndex);
        // ErrorStr is the failure signal of GetParentActiveRow, so it has to be empty before that
        // call.
        if (!ErrorStr.empty()) {
          Trace(ErrorStr);
          ok = false;
          return end;
        }
        ActualRowNo = GetPopRowPosition(r, fr->PopIndex);
        if (ActualRowNo == 0) ActualRowNo = r;
      } else {
        Parser->RegisterVar("ActivePRow", 'n', IntToStr(r));
      }

      ValidRowPos = fStoreData->GetFieldIndex("validrow" + frameKey, r);
      // Only 0, an empty row, is trimmed. A row rated -1 has content but lacks a required value,
      // so it stays and its fields are walked.
      if (TrimRows && GetRowValidity(N, r) == 0) {
        DeleteTrimmedRow(fr, r);
        rc = fStoreData->RowCount(N);
        deletedBeforeFields = true;
        continue;
      }

      for (int j = i; j < end; ++j) {
        fld = sdef->flds[j];
        if (LowerCase(fld->DataType) == "i") continue;
        const std::string name = fld->FieldName;
        Parser->RegisterVar("ActiveRow", 'n', IntToStr(r));
        fStoreData->ShowProgress("Filling dependent : " + name + " Row No. " + IntToStr(r));
        FillFieldValue(name, r);
        if (IsSavePlaceholder(FieldValue)) continue;
        // The parent row's values must be in the parser before FieldStep enters and exits the
        // field.
        if (ParentRowno > 0) {
          Trace("Parent Row = " + IntToStr(ParentRowno));
          RegisterRow();
        }
        if (!FieldStep(name, r, true)) {
          ok = false;
          return end;
        }
      }

      ValidRowPos = fStoreData->GetFieldIndex("validrow" + frameKey, r);
      // With the fields filled, the row's own validrow value decides: empty or F removes it.
      // deletedBeforeFields stays false, so the frame is not walked again, and a required grid
      // that lost its last row must raise here.
      if (TrimRows && ValidRowPos >= 0) {
        const std::string v = fStoreData->FieldList[ValidRowPos]->Value;
        if (v.empty() || UpperCase(v) == "F") {
          DeleteTrimmedRow(fr, r);
          rc = fStoreData->RowCount(N);
          if (rc < 1 && !fr->AllowEmpty) throw ESqlError(NoRowsMessage(fr));
          continue;
        }
      }
      ++r;
    }
    // The last row went before its fields were walked: the frame is walked
    // again with its new row count.
    if (!deletedBeforeFields) return end;
  }
}

// The value travels in the member FieldValue, which entering and exiting may change; the result is
// compared with the value the field came in with. False stops the whole pass.
bool TValidate::FieldStep(const std::string& name, int r, bool grid) {
  Parser->RegisterVar(name, TypeOf(fld), FieldValue);
  const std::string shown = TStoreData::TracedValue(fld, FieldValue);
  if (grid) {
    Trace(name + " = " + shown);
    if (IdValue > 0) Trace("Id = " + IntToStr(IdValue));
  } else {
    Trace(name + " = " + shown + (IdValue > 0 ? " Id = " + IntToStr(IdValue) : std::string()));
  }
  const std::string old = FieldValue;
  error_fieldname = name;
  error_value = FieldValue;
  // fld is a member that the calls below could move to another field, so the pointer is kept here
  // and put back afterwards.
  pFld f = fld;
  if (!EnterField(name, r)) {
    Trace(ErrorStr);
    return false;
  }
  const std::string entered = FieldValue;
  if (!ExitField(name, r, entered, IdValue)) {
    Trace(ErrorStr);
    return false;
  }
  fld = f;
  if (old != FieldValue) {
    Trace(name + " after validation = " + FieldValue + (IdValue > 0 ? " Id = " + IntToStr(IdValue) : std::string()));
    if (f->PopIndex >= 0 && f->IsParentField && !Loading) UpdatePopParentChanges(f, FieldValue, old, r);
  }
  if (!grid) Parser->RegisterVar(name, TypeOf(f), FieldValue);
  return true;
}

// Loads the parent row's fields into the parser for the current subframe row. SubFrames and
// SubFramesParent are matched by position; a parent entry that is absent or not a number is
// logged, then raised.
void TValidate::RegisterRow() {
  const int p = fStoreData->SubFrames.IndexOf(IntToStr(SubFrameNo));
  const std::string missing = "No Parent Frame is available for subframe " + IntToStr(SubFrameNo);
  if (p < 0) throw Exception(missing);
  int parent = 0;
  if (p >= fStoreData->SubFramesParent.Count() || !TryStrToInt(fStoreData->SubFramesParent[p], parent)) {
    const std::string bad = p < fStoreData->SubFramesParent.Count() ? fStoreData->SubFramesParent[p] : std::string();
    gf().LogError("uValidate", "RegisterRow", "'" + bad + "' is not a valid integer value");
    throw Exception(missing);
  }
  ParentFrameNo = parent;
  // Consecutive fields and rows under one parent reuse the values already registered. Only the row
  // number is compared, which is why WalkGridFrame resets it for each walk of a frame.
  if (LastRegisteredRow == ParentRowno) return;
  for (int k = 0; k < fStoreData->FieldList.Count(); ++k) {
    const TFieldRec& rec = *fStoreData->FieldList[k];
    if (rec.FrameNo != ParentFrameNo || rec.RowNo != ParentRowno) continue;
    pFld f = sdef->GetField(rec.FieldName);
    const char t = f ? TypeOf(f) : (rec.DataType.empty() ? 'c' : rec.DataType[0]);
    // A source key reaches the parser as its numeric id, not as its text.
    if (rec.SourceKey)
      Parser->RegisterVar(rec.FieldName, 'n', IntToStr(rec.IdValue));
    else
      Parser->RegisterVar(rec.FieldName, t, rec.Value);
  }
  LastRegisteredRow = ParentRowno;
}

void TValidate::RegisterRowValues(pfrm fr, int RowNo) {
  for (int k = 0; k < fr->FieldCount; ++k) {
    const int idx = fr->StartIndex + k;
    if (idx < 0 || idx >= sdef->flds.Count()) break;
    pFld f = sdef->flds[idx];
    PFieldRec rec = fStoreData->GetFieldRec(f, RowNo);
    // A missing record registers an empty value, so that an earlier row's value does not linger
    // under the field's name.
    Parser->RegisterVar(f->FieldName, TypeOf(f), rec ? rec->Value : std::string());
  }
}

void TValidate::RegRow(int N, int RowNo) {
  Parser->RegisterVar("activerow", 'n', IntToStr(RowNo));
  // Read before the row's values are registered and put back after them; it also selects the
  // parent row registered last.
  const int prow = StrToIntDef(Parser->GetVarValue("activeprow"), 0);
  pfrm fr = FrameOf(N);
  RegisterRowValues(fr, RowNo);
  if (!fr->Popup) return;
  Parser->RegisterVar("activeprow", 'n', IntToStr(prow));
  if (fr->PopIndex < 0 || fr->PopIndex >= sdef->popgrids.Count()) return;
  RegisterRowValues(FrameOf(sdef->popgrids[fr->PopIndex]->ParentFrameNo), prow);
}

// Gives 0 for an empty row, -1 for one with content but a required field blank, and 1 for a
// complete one. Item "A" with a required quantity of "0.00" gives -1; with both blank the result
// is 0.
int TValidate::GetRowValidity(int N, int RowNo) {
  if (Parser->GetVarValue("onsave") == "l") return 1;
  pfrm fr = FrameOf(N);
  bool nonEmpty = false, incomplete = false;
  for (int k = 0; k < fr->FieldCount; ++k) {
    const int idx = fr->StartIndex + k;
    if (idx < 0 || idx >= sdef->flds.Count()) break;
    pFld f = sdef->flds[idx];
    PFieldRec rec = fStoreData->GetFieldRec(f, RowNo);
    if (!rec) continue;
    const bool numeric = TypeOf(f) == 'n';
    const std::string v = Trim(rec->Value);
    // In a numeric field zero is blank, and so is text that is no number, because it falls back to
    // 0.
    const bool blank = numeric ? (v.empty() || StrToFloatDef(v, 0) == 0) : v.empty();
    if (!blank) nonEmpty = true;
    if (blank && !f->Empty) incomplete = true;
  }
  const int vr = fStoreData->GetFieldIndex("validrow" + IntToStr(N), RowNo);
  if (vr >= 0 && UpperCase(fStoreData->FieldList[vr]->Value) == "F") nonEmpty = false;
  if (!nonEmpty) return 0;
  return incomplete ? -1 : 1;
}

// Gives all fields of a subframe row the same parent row. The first pass notes one parent per row,
// the second writes it to each record: key "3,2" with parent 4 sets ParentRowNo to 4 throughout
// row 2 of frame 3.
void TValidate::SyncSubFrameParentRows() {
  if (fStoreData->SubFrames.Count() == 0) return;
  for (int k = 0; k < fStoreData->FieldList.Count(); ++k) {
    const TFieldRec& rec = *fStoreData->FieldList[k];
    if (rec.ParentRowNo <= 0 || fStoreData->SubFrames.IndexOf(IntToStr(rec.FrameNo)) < 0) continue;
    const std::string key = IntToStr(rec.FrameNo) + "," + IntToStr(rec.RowNo);
    // The first parent noted for a row wins; later records that disagree are overwritten below.
    if (RowList.IndexOf(key) >= 0) continue;
    RowList.Add(key);
    ParentRowList.Add(IntToStr(rec.ParentRowNo));
  }
  for (int e = 0; e < RowList.Count(); ++e) {
    const std::string& key = RowList[e];
    const size_t comma = key.find(',');
    const int frame = StrToIntDef(key.substr(0, comma), 0);
    const int row = StrToIntDef(key.substr(comma + 1), 0);
    const int parent = StrToIntDef(ParentRowList[e], 0);
    for (int k = 0; k < fStoreData->FieldList.Count(); ++k) {
      TFieldRec& rec = *fStoreData->FieldList[k];
      if (rec.FrameNo == frame && rec.RowNo == row) rec.ParentRowNo = parent;
    }
  }
  RowList.Clear();
  ParentRowList.Clear();
}
