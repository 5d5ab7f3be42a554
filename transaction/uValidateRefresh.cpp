// Field refresh and dependent fields: single fields recomputed out of the
// order of the whole pass. Refreshes do not cascade: a dependent is brought
// up to date by a plain RefreshField, so a cycle in the definitions cannot
// make a refresh loop.

#include "core/uGeneralFunctions.h"
#include "core/uRecordIds.h"
#include "platform/rtl/StrUtils.h"
#include "store/uQnProvider.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStoreData.h"
#include "transaction/uValidate.h"

namespace {

// Only the first letter of the data type counts, in lower case, so "Numeric" gives 'n'. An empty
// type is treated as 'c', which also keeps the index off an empty string.
char TypeOf(pFld f) { return f->DataType.empty() ? 'c' : LowerCase(f->DataType)[0]; }

bool HasListSql(pFld f) { return f->SQL && !Trim(f->SQL->Text()).empty(); }

bool IsOpen(TXDS* q) { return q && q->CDS && q->CDS->Active(); }

// Moves q to the first record whose column col equals value, ignoring case.
bool LocateText(TXDS* q, int col, const std::string& value) {
  // A closed or absent list gives the same answer as a list without the value, so callers need no
  // check of their own.
  if (!IsOpen(q)) return false;
  TClientDataSet& d = *q->CDS;
  if (col < 0 || col >= d.FieldCount()) return false;
  // The scan restarts at the first record, so the earliest of several matches wins. On success the
  // cursor stays on the match, where later Column calls read it. On failure it stands at the end,
  // where Column returns an empty string.
  for (d.First(); !d.Eof(); d.Next())
    if (SameText(d.FieldText(col), value)) return true;
  return false;
}

int RecordsOf(TXDS* q) {
  if (!IsOpen(q)) return 0;
  return q->CDS->RecordCount();
}

// A closed list, a cursor past the end and a column out of range all give an empty string, which
// callers cannot tell from an empty cell. A -1 from ColumnOf can therefore be passed straight in.
std::string Column(TXDS* q, int col) {
  if (!IsOpen(q) || q->CDS->Eof() || col < 0 || col >= q->CDS->FieldCount()) return std::string();
  return q->CDS->FieldText(col);
}

int ColumnOf(TXDS* q, const std::string& name) {
  if (!IsOpen(q)) return -1;
  return q->CDS->FindField(name);
}

int64_t IdOf(const std::string& s) {
  int64_t id = 0;
  TryStrToRecordId(s, id);
  return id;
}

}  // namespace

// Passes depcall as false, so a field whose value counts as filled is not evaluated again unless
// its mode is calculate.
std::string TValidate::RefreshField(const std::string& fname, int rowno) {
  pFld f = sdef->GetField(fname);
  if (!f) throw Exception("Field " + fname + " is not in the structure");
  return RefreshField(f, rowno, false);
}

// The store and the parser must change together: expressions read the parser variable, and one
// left behind would feed the old value into later fields. The variable carries no row number, so
// the row registered last is the one expressions see.
void TValidate::StoreAndRegister(pFld f, int rowno, const std::string& v, int64_t id) {
  fStoreData->SubmitValue(f->FieldName, rowno, v, "", id, 0, 0);
  Parser->RegisterVar(f->FieldName, TypeOf(f), v);
}

// On false, value is left untouched. Callers rely on this to keep what they had when there is no
// prepared expression (Exprn below 0) or the evaluation fails.
bool TValidate::EvaluateField(pFld f, std::string& value) {
  if (f->Exprn < 0) return false;
  Trace("Evaluating - " + f->cexp);
  if (!Parser->EvalPrepared(f->Exprn)) return false;
  value = Parser->Value;
  return true;
}

std::string TValidate::Formatted(pFld f, const std::string& value) {
  return TypeOf(f) == 'n' ? FormatNumber(f, value) : value;
}

// DynamicSQL is assigned on each call, to an empty string if need be, so that the text of a
// previously opened field does not linger. Read from the returned query and not from QSelect,
// because XQuery takes precedence when it is set.
TXDS* TValidate::OpenList(pFld f, int rowno, const std::string& value) {
  DynamicSQL = f->DynamicParams && f->SQL ? f->SQL->Text() : std::string();
  QueryOpen(f->QSelect, rowno, "0", value);
  return XQuery ? XQuery : f->QSelect.get();
}

// A default taken from the statement's first column.
std::string TValidate::ListDefault(pFld f, int rowno, TXDS* q, std::string value) {
  const char t = TypeOf(f);
  if (IsOpen(q)) q->CDS->First();
  // For these four types the incoming value is dropped even when the list is empty, so the default
  // then becomes an empty string. Other types keep what was passed in.
  if (t == 'c' || t == 'n' || t == 't' || t == 'd') value = Column(q, 0);
  // A leading "++" marks a value to be replaced by the outcome of ApplyTaxFormula, so this test
  // has to follow the read of the column.
  if (StartsStr("++", value)) value = ApplyTaxFormula(f, rowno);
  return Formatted(f, value);
}

// The list's answer for a selection, with IdValue: the only record when the
// field takes it by itself, then the value located in the display column.
std::string TValidate::SelectInList(pFld f, TXDS* q, std::string value, bool autoselect, bool clearMissing) {
  // A sole record replaces whatever value came in: with only "Cash" in the list, a stored "Card"
  // becomes "Cash". The search below then runs on the new value.
  if (autoselect && f->Autoselect && RecordsOf(q) == 1) {
    value = Column(q, f->searchcol);
    if (f->SourceKey) IdValue = IdOf(Column(q, 0));
  }
  if (LocateText(q, f->searchcol, value)) {
    // Column 0 holds the id of a list with SourceKey. Without SourceKey, IdValue stays as the
    // caller left it, so callers set it beforehand.
    if (f->SourceKey) IdValue = IdOf(Column(q, 0));
  } else if (clearMissing) {
    // Text and id are cleared as a pair, so that no id remains for a value the list does not have.
    // With clearMissing false both are kept.
    value.clear();
    IdValue = 0;
  }
  return Formatted(f, value);
}

// Takes one of three ways: a txtSelection field is checked against its pick list, a field in a
// mode other than accept has its selection looked up again, and an accept field gets the list's
// default. Only the last stores 0 as the id in every case.
std::string TValidate::RefreshFromList(pFld f, int rowno, const std::string& stored) {
  std::string result = stored;
  DynamicSQL = f->DynamicParams ? f->SQL->Text() : std::string();
  if (f->txtSelection) {
    if (result.empty()) EvaluateField(f, result);
    // With nothing stored and nothing computed, the method leaves before the store and the parser
    // variable are touched.
    if (result.empty()) return result;
    if (!ValidatePickList(f, result, rowno)) {
      result.clear();
      IdValue = 0;
    }
    StoreAndRegister(f, rowno, result, IdValue);
    return result;
  }
  TXDS* q = OpenList(f, rowno, stored);
  if (LowerCase(f->ModeofEntry) != "accept") {
    // IdValue is loaded along with the value because SelectInList changes it only for a SourceKey
    // list or a missing value. Otherwise the id found here is the one stored again.
    result = fStoreData->GetFieldValue(f->FieldName, rowno);
    IdValue = fStoreData->LastIdValue;
    if (result.empty()) EvaluateField(f, result);
    result = SelectInList(f, q, result, true, true);
    StoreAndRegister(f, rowno, result, IdValue);
    return result;
  }
  // The stored value does not protect itself here: for the types ListDefault reads from the list,
  // the first column replaces it.
  result = ListDefault(f, rowno, q, result);
  StoreAndRegister(f, rowno, result, 0);
  return result;
}

// Copies the SourceField column from the record that the link field's value selects in the link
// field's list. When the link field is not found, missing is set, ErrorStr says so, and nothing is
// stored.
std::string TValidate::RefreshFill(pFld f, int rowno, const std::string& stored, bool& missing) {
  Trace("Finding linkfield");
  const int li = sdef->GetFieldIndex(f->LinkField);
  if (li < 0) {
    ErrorStr = "Unable to find LinkField for " + GetFieldCaption(f, rowno);
    missing = true;
    return stored;
  }
  pFld link = sdef->flds[li];
  Trace("Linkfield found and assigning Query from link field");
  Query = link->QSelect.get();
  std::string result;
  const std::string linkValue = GetValue(link->FieldName, rowno);
  if (link->txtSelection) {
    // A list already standing on the link value is read as it is, without validation. The other
    // branch looks the column up again after ValidatePickList, because sc is -1 if the list was
    // closed at this point.
    const int sc = ColumnOf(Query, f->SourceField);
    if (IsOpen(Query) && !Query->CDS->Eof() && SameText(Column(Query, link->searchcol), linkValue))
      result = Column(Query, sc);
    else if (ValidatePickList(link, linkValue, rowno))
      result = Column(Query, ColumnOf(Query, f->SourceField));
  } else {
    Trace("Query assigned");
    if (Query) {
      DynamicSQL = link->DynamicParams && link->SQL ? link->SQL->Text() : std::string();
      QueryOpen(link->QSelect, rowno, "0", fStoreData->GetFieldValue(link->FieldName, rowno));
      Query = XQuery ? XQuery : link->QSelect.get();
      if (!linkValue.empty()) {
        // The search is skipped when the cursor is already on the value. The comparison is
        // repeated afterwards because a failed search leaves the cursor at the end, and result
        // must then stay empty.
        if (!SameText(Column(Query, link->searchcol), linkValue)) LocateText(Query, link->searchcol, linkValue);
        if (SameText(Column(Query, link->searchcol), linkValue)) result = Column(Query, ColumnOf(Query, f->SourceField));
      }
    }
  }
  if (TypeOf(f) == 'n') result = FormatNumber(f, result);
  // An empty link value or one without a match also arrives here, with an empty result, so a fill
  // from an earlier selection does not survive.
  StoreAndRegister(f, rowno, result, 0);
  return result;
}

// The order of the cases matters: a field with list SQL goes to its list whatever its mode, then
// come fill and autogenerate, then fields without an expression. Only what remains is evaluated,
// and only if it is a calculate field, counts as empty, or depcall is set.
std::string TValidate::RefreshField(pFld xfld, int rowno, bool depcall) {
  Trace("Refresh Field - " + xfld->FieldName + " Row No " + IntToStr(rowno));
  const int idx = fStoreData->GetFieldIndex(xfld->FieldName, rowno);
  const std::string stored = idx >= 0 ? fStoreData->FieldList[idx]->Value : std::string();
  bool wasEmpty = idx < 0 || stored.empty();
  // A numeric zero counts as empty, so a stored "0.00" may be computed again.
  if (!wasEmpty && TypeOf(xfld) == 'n' && gf().strtofloatz(stored) == 0) wasEmpty = true;
  if (!gf().IsService && idx >= 0) {
    const bool autoValue = fStoreData->FieldList[idx]->AutoValue;
    // Outside a service, AutoValue tells computed values from entered ones. An accept field
    // holding 25 is computed again while AutoValue is true, and one left blank with AutoValue
    // false stays blank. Other modes need both a blank value and AutoValue.
    wasEmpty = LowerCase(xfld->ModeofEntry) == "accept" ? autoValue : wasEmpty && autoValue;
  }
  std::string result = stored;

  pfrm fr = nullptr;
  for (auto& f : sdef->frames)
    if (f->FrameNo == xfld->FrameNo) fr = f.get();
  if (fr && fr->Popup) GetParentActiveRow(rowno, fr->PopIndex);
  // Registered before any case below runs, so that an expression using activerow sees this row and
  // not the one refreshed before it.
  Parser->RegisterVar("activerow", 'n', IntToStr(rowno));

  const std::string mode = LowerCase(xfld->ModeofEntry);
  const char t = TypeOf(xfld);
  if (HasListSql(xfld)) {
    result = RefreshFromList(xfld, rowno, stored);
  } else if (mode == "fill") {
    bool missing = false;
    result = RefreshFill(xfld, rowno, stored, missing);
    if (missing) return result;
  } else if (mode == "autogenerate") {
    result = fStoreData->GetLastNo(xfld->FieldName, true);
    StoreAndRegister(xfld, rowno, result, 0);
  } else if (xfld->Exprn < 0) {
    // Without an expression there is nothing to compute. A number is still stored again in its
    // display format, and the variable is registered so that the parser holds this row's value.
    if (t == 'n') {
      result = FormatNumber(xfld, result);
      fStoreData->SubmitValue(xfld->FieldName, rowno, result, "", 0, 0, 0);
    }
    Parser->RegisterVar(xfld->FieldName, t, result);
  } else if (mode == "calculate" || wasEmpty || depcall) {
    Trace("Evaluating - " + xfld->cexp);
    if (Parser->EvalPrepared(xfld->Exprn)) result = Parser->Value;
    // A failed evaluation leaves result at the stored value. An empty result is stored for text
    // but not for a number, whose earlier value then stays.
    if (t != 'n' || !result.empty()) {
      if (t == 'n') result = FormatNumber(xfld, result);
      StoreAndRegister(xfld, rowno, result, 0);
      // Marks the value as computed, which lets the next refresh replace it through the AutoValue
      // test above.
      if (!gf().IsService && mode == "accept")
        if (PFieldRec rec = fStoreData->GetFieldRec(xfld->FieldName, rowno)) rec->AutoValue = true;
    }
  }
  Trace("Refresh Field Value - " + result);
  return result;
}

// Returns false with the error text in result when a row fails, which ends the whole refresh. A
// dependent whose frame is not found counts as success.
bool TValidate::RefreshDependentRows(pFld dep, const std::string& table, TXDS* ModTable, std::string& result) {
  const char t = TypeOf(dep);
  pfrm fr = nullptr;
  for (auto& f : sdef->frames)
    if (f->FrameNo == dep->FrameNo) fr = f.get();
  if (!fr) return true;
  // The row count is read again on each pass and RowNo advances only at the bottom, because a row
  // may be deleted on the way. If row 2 of 3 goes, the former row 3 is handled next as row 2.
  for (int RowNo = 1; RowNo <= fStoreData->GetRowCount(fr->FrameNo);) {
    if (fr->Popup) {
      GetParentActiveRow(RowNo, fr->PopIndex);
      if (!ErrorStr.empty()) {
        Trace(ErrorStr);
        result = ErrorStr;
        return false;
      }
      ActualRowNo = GetPopRowPosition(RowNo, fr->PopIndex);
      // A position of 0 means none was found, so the row's own number is used instead.
      if (ActualRowNo == 0) ActualRowNo = RowNo;
      Parser->RegisterVar("activerow", 'n', IntToStr(ActualRowNo));
    } else {
      Parser->RegisterVar("ActivePRow", 'n', IntToStr(RowNo));
      Parser->RegisterVar("activerow", 'n', IntToStr(RowNo));
    }
    Parser->RegisterVar("activefield", 'c', dep->FieldName);
    RegRow(fr->FrameNo, RowNo);
    RefreshField(dep, RowNo, false);
    FillFieldValue(dep->FieldName, RowNo);
    // A copy is handed to ExitField, so its argument stays fixed even if the FieldValue member
    // changes during the call. The Submit below uses the member as it stands afterwards.
    const std::string v = FieldValue;
    if (!ExitField(dep->FieldName, RowNo, v, IdValue)) {
      Trace(ErrorStr);
      result = ErrorStr;
      return false;
    }
    if (StartsText("validrow", dep->FieldName)) {
      // The field is looked up by frame number, "validrow2" for frame 2, whatever suffix the
      // dependent's own name carries.
      ValidRowPos = fStoreData->GetFieldIndex("validrow" + IntToStr(fr->FrameNo), RowNo);
      if (TrimRows && ValidRowPos >= 0) {
        const std::string vr = fStoreData->FieldList[ValidRowPos]->Value;
        // An empty flag condemns the row just as "F" does. The continue below skips both the
        // increment and the Submit, so a deleted row is not written to ModTable.
        if (vr.empty() || UpperCase(vr) == "F") {
          DeleteTrimmedRow(fr, RowNo);
          if (fStoreData->RowCount(fr->FrameNo) < 1 && !fr->AllowEmpty) {
            ErrorStr = NoRowsMessage(fr);
            Trace(ErrorStr);
            result = ErrorStr;
            return false;
          }
          continue;
        }
      }
    }
    if (ModTable && SameText(dep->Tablename, table)) ModTable->Submit(dep->FieldName, FieldValue, std::string(1, t));
    ++RowNo;
  }
  return true;
}

// Puts the new value into row 1 and brings the dependents up to date, handing them to ModTable
// where their table matches. An empty return means success or nothing to do, anything else is the
// error text.
std::string TValidate::RefreshAutoGen(TXDS* ModTable, const std::string& FldName, const std::string& NewValue) {
  std::string result;
  pFld f = sdef->GetField(FldName);
  if (!f || !f->deps) return result;
  if (PFieldRec rec = fStoreData->GetFieldRec(f->FieldName, 1)) rec->Value = NewValue;
  Parser->RegisterVar(FldName, TypeOf(f), NewValue);
  if (f->deps->Count() > 0) Trace("Refreshing dependent fields of " + FldName);
  // RefreshDependentRows takes any text in ErrorStr as a failure of the row at hand, so a message
  // left from earlier work would stop a popup frame at its first row.
  ErrorStr.clear();
  const std::string table = ModTable ? LowerCase(ModTable->GetTable()) : std::string();
  for (int k = 0; k < f->deps->Count(); ++k) {
    pFld dep = sdef->GetField((*f->deps)[k]);
    if (!dep) continue;
    fld = dep;
    const std::string mode = LowerCase(dep->ModeofEntry);
    // An accept field takes part only if its value comes from an expression and it has no query,
    // so list choices are left alone.
    const bool refresh = mode == "calculate" || (mode == "accept" && !dep->QSelect && dep->Exprn >= 0);
    // A field outside a grid has just row 1 and is handled here. Grid fields go through each row
    // of their frame.
    if (refresh && !dep->AsGrid) {
      Parser->RegisterVar("ActiveRow", 'n', "1");
      Parser->RegisterVar("activefield", 'c', dep->FieldName);
      RefreshField(dep, 1, false);
      FillFieldValue(dep->FieldName, 1);
      const std::string v = FieldValue;
      if (!ExitField(dep->FieldName, 1, v, IdValue)) {
        Trace(ErrorStr);
        return ErrorStr;
      }
      if (ModTable && SameText(dep->Tablename, table))
        ModTable->Submit(dep->FieldName, FieldValue, std::string(1, TypeOf(dep)));
    } else if (refresh && !RefreshDependentRows(dep, table, ModTable, result)) {
      return result;
    }
    Trace(" ");
  }
  return result;
}

void TValidate::RegisterAfterSave() {
  for (int k = 0; k < fStoreData->AutogenFields.Count(); ++k) {
    const std::string& name = fStoreData->AutogenFields[k];
    Parser->RegisterVar(name, 'c', fStoreData->GetFieldValue(name, 1));
  }
  Parser->RegisterVar("recordid", 'n', IntToStr(fStoreData->LastSavedRecordId));
}

// Works from the fld and FieldValue members, so both must already describe the changed field when
// this is called. The list hangs on gf() and is created at the first entry.
void TValidate::AddModAutoGen(int RowNo) {
  if (!gf().AutoGenData) gf().AutoGenData = std::make_unique<TAutoGenList>();
  auto rec = std::make_unique<TAutoGenRec>();
  rec->Transid = fStoreData->TransType();
  rec->FieldName = fld->FieldName;
  rec->Schema = fStoreData->CompanyName();
  rec->TableName = fld->Tablename;
  rec->RType = "mod";
  rec->Value = FieldValue;
  rec->RecordId = fStoreData->GetParentDocId(fld->FrameNo, RowNo);
  rec->RecordidUpdated = true;
  rec->Rowno = RowNo;
  rec->Active = true;
  gf().AutoGenData->push_back(std::move(rec));
}

void TValidate::RefreshNonSaveFields() {
  Trace("Refreshing nonsave fields during loading");
  for (auto& frp : sdef->frames) {
    pfrm fr = frp.get();
    for (int row = 1; row <= fStoreData->RowCount(fr->FrameNo); ++row) {
      if (fr->Popup)
        GetParentActiveRow(row, fr->PopIndex);
      else
        Parser->RegisterVar("activeprow", 'n', IntToStr(row));
      RegRow(fr->FrameNo, row);
      for (int k = 0; k < fr->FieldCount; ++k) {
        const int idx = fr->StartIndex + k;
        // The fields of a frame lie next to each other in flds, from StartIndex on, so the first
        // index out of range ends the frame.
        if (idx < 0 || idx >= sdef->flds.Count()) break;
        pFld f = sdef->flds[idx];
        if (!f->SaveValue) {
          RefreshField(f, row, false);
        } else if (LowerCase(f->ModeofEntry) == "calculate" && !f->cexp.empty() && Parser->EvalPrepared(f->Exprn)) {
          // A saved calculate field is evaluated directly, without the list and mode cases of
          // RefreshField, and is formatted to its Width and Dec. If the evaluation fails, the
          // stored value stays.
          std::string v = Parser->Value;
          if (TypeOf(f) == 'n') v = FormatFixed(v, f->Width, f->Dec);
          StoreAndRegister(f, row, v, 0);
        }
      }
    }
  }
  Trace("Refreshing nonsave fields during loading over");
}

void TValidate::RefreshDependentFields(pFld xfld, int rowno) {
  // The names are gathered between commas so that the search below matches whole names: ",amt," is
  // not found in ",netamt,".
  FldDependentFields = ",";
  if (!xfld->Dependents || Loading) return;
  pfrm own = nullptr;
  for (auto& f : sdef->frames)
    if (f->FrameNo == xfld->FrameNo) own = f.get();
  for (int k = 0; k < xfld->Dependents->Count(); ++k) {
    // DependentTypes holds one letter for each dependent, by position. A dependent beyond its end
    // gets an empty kind and is refreshed.
    const std::string kind = k < static_cast<int>(xfld->DependentTypes.size()) ? xfld->DependentTypes.substr(k, 1) : "";
    if (kind == "d" || kind == "g") continue;
    pFld dep = fStoreData->structdef->GetField((*xfld->Dependents)[k]);
    if (!dep) continue;
    pfrm df = nullptr;
    for (auto& f : sdef->frames)
      if (f->FrameNo == dep->FrameNo) df = f.get();
    // A dependent in a popup frame is refreshed only from a field that is itself in a popup, since
    // rowno would otherwise not be a popup row.
    if (df && df->Popup && !(own && own->Popup)) continue;
    RefreshField(dep, rowno, false);
    if (dep->FrameNo != xfld->FrameNo && Pos("," + dep->FieldName + ",", FldDependentFields) == 0)
      FldDependentFields += dep->FieldName + ",";
  }
  // Strips the outer commas: ",qty,rate," becomes "qty,rate", and a lone "," becomes an empty
  // string.
  FldDependentFields = FldDependentFields.size() >= 2 ? FldDependentFields.substr(1, FldDependentFields.size() - 2)
                                                     : std::string();
}

bool TValidate::IsFieldEmpty(pFld xFld, int rowno) {
  PFieldRec rec = fStoreData->GetFieldRec(xFld, xFld->AsGrid ? rowno : 1);
  if (!rec) return true;
  // In a service only the text decides, so "0" counts as filled. Elsewhere a zero is blank, yet
  // one with AutoValue false still counts as filled.
  if (gf().IsService) return rec->Value.empty();
  const bool blank = rec->Value.empty() || (TypeOf(xFld) == 'n' && gf().strtofloatz(rec->Value) == 0);
  return LowerCase(xFld->ModeofEntry) == "accept" ? rec->AutoValue : blank && rec->AutoValue;
}

// Applies the interactive rule of IsFieldEmpty in a service too, and takes rowno as given even for
// a field outside a grid.
bool TValidate::EmptyCheck(pFld xFld, int rowno) {
  PFieldRec rec = fStoreData->GetFieldRec(xFld, rowno);
  if (!rec) return true;
  const bool blank = rec->Value.empty() || (TypeOf(xFld) == 'n' && gf().strtofloatz(rec->Value) == 0);
  return LowerCase(xFld->ModeofEntry) == "accept" ? rec->AutoValue : blank && rec->AutoValue;
}

// True when no listed parent is empty, which includes a field without parents. Names in oldfields
// and names the structure does not know are passed over and cannot block the field.
bool TValidate::FieldParentsBound(pFld xfld, int rowno) {
  const std::string parents = sdef->ParentList ? Trim(sdef->ParentList->Values(xfld->FieldName)) : std::string();
  Trace("Parents of " + xfld->FieldName + " are " + parents);
  for (int k = 1;; ++k) {
    const std::string name = gf().GetNthString(parents, k);
    if (name.empty()) break;
    if (sdef->oldfields && sdef->oldfields->IndexOf(name) >= 0) continue;
    pFld p = sdef->GetField(name);
    if (!p) continue;
    if (IsFieldEmpty(p, rowno)) return false;
  }
  return true;
}

PFieldRec TValidate::PrepareField(pFld xfld, int RowNo) {
  fld = xfld;
  Trace("Preparing " + xfld->FieldName + "-" + xfld->ModeofEntry);
  const std::string mode = LowerCase(xfld->ModeofEntry);
  const bool hasExpr = !xfld->cexp.empty();
  // Run at each use and not once up front, so the parents are checked only where a branch needs
  // them.
  auto bound = [&] { return FieldParentsBound(xfld, RowNo); };
  std::string value;
  if (xfld->txtSelection) {
    value = GetValue(xfld->FieldName, RowNo);
    if (value.empty() && hasExpr && bound()) EvaluateField(xfld, value);
    if (!value.empty()) {
      Query = xfld->QSelect.get();
      if (ValidatePickList(xfld, value, RowNo)) {
        // The value is read back from the list's record, so the list's own spelling is what gets
        // stored.
        value = Column(Query, xfld->searchcol);
        IdValue = xfld->SourceKey ? IdOf(Column(Query, 0)) : 0;
      } else {
        value.clear();
        IdValue = 0;
      }
      StoreAndRegister(xfld, RowNo, value, IdValue);
    }
  } else if (mode == "accept") {
    if (hasExpr && bound() && EvaluateField(xfld, value)) {
      value = Formatted(xfld, value);
      StoreAndRegister(xfld, RowNo, value, 0);
    }
    if (xfld->QSelect && bound()) {
      // The expression's result has been stored by now and serves as input to the query. The
      // list's default is then stored over it.
      value = ListDefault(xfld, RowNo, OpenList(xfld, RowNo, value), value);
      StoreAndRegister(xfld, RowNo, value, 0);
    }
  } else if (mode == "select" && xfld->FromList) {
    if (xfld->Exprn >= 0 && bound() && EvaluateField(xfld, value)) {
      value = Formatted(xfld, value);
      StoreAndRegister(xfld, RowNo, value, 0);
    }
  } else if (mode == "select") {
    IdValue = 0;
    if (hasExpr && bound()) EvaluateField(xfld, value);
    if (xfld->QSelect && bound()) value = SelectInList(xfld, OpenList(xfld, RowNo, value), value, true, true);
    // An empty value is stored only if the list is open, that is, when the list really gave no
    // answer. With a closed list the stored value is left alone.
    if (!value.empty() || IsOpen(xfld->QSelect.get())) StoreAndRegister(xfld, RowNo, value, IdValue);
  } else if (mode == "fill") {
    const int li = sdef->GetFieldIndex(xfld->LinkField);
    if (li < 0) {
      Trace("Master field of " + xfld->FieldName + " is not found.");
      return nullptr;
    }
    pFld link = sdef->flds[li];
    // Unlike RefreshFill, this reads the link's list where its cursor stands, without opening or
    // searching it. The link field must therefore have been prepared for the same row first.
    TXDS* q = link->QSelect.get();
    if (!fStoreData->GetFieldValue(link->FieldName, RowNo).empty() && IsOpen(q))
      value = Column(q, ColumnOf(q, xfld->SourceField));
    value = Formatted(xfld, value);
    StoreAndRegister(xfld, RowNo, value, 0);
  } else if (mode == "autogenerate" && fStoreData->GetFieldValue(xfld->FieldName, RowNo).empty()) {
    // Reached only while the field is empty, so a number already given is kept.
    value = Formatted(xfld, fStoreData->GetLastNo(xfld->FieldName, true));
    StoreAndRegister(xfld, RowNo, value, 0);
  } else if (mode == "calculate" && hasExpr && bound() && EvaluateField(xfld, value)) {
    value = Formatted(xfld, value);
    StoreAndRegister(xfld, RowNo, value, 0);
  }
  Trace("Field Value - " + value);
  return fStoreData->GetFieldRec(xfld->FieldName, RowNo);
}

PFieldRec TValidate::LoadDropDown(pFld xfld, PFieldRec frec) {
  if (LowerCase(xfld->ModeofEntry) != "select" || xfld->FromList || xfld->txtSelection) return frec;
  Trace("Loading drop down " + xfld->FieldName);
  fld = xfld;
  const int row = frec ? frec->RowNo : 1;
  // Copied before anything is stored, because the comparison at the end needs the old value and
  // frec may refer to the record being updated.
  const std::string before = frec ? frec->Value : std::string();
  // Without parents in the grid the list does not vary by row, so loading it for row 1 is enough.
  if (frec && !xfld->HasGridParents && row > 1) return frec;
  std::string value = before;
  IdValue = frec ? frec->IdValue : 0;
  const bool bound = FieldParentsBound(xfld, row);
  if (!xfld->cexp.empty() && value.empty() && bound) EvaluateField(xfld, value);
  if (xfld->QSelect && bound) {
    TXDS* q = OpenList(xfld, row, value);
    // A sole record is taken only if there was a value already, so an empty field stays empty for
    // the user to choose. A value missing from the list is cleared only when ComponentType is
    // empty.
    value = SelectInList(xfld, q, value, !value.empty(), xfld->ComponentType.empty());
  }
  if (IsOpen(xfld->QSelect.get())) {
    StoreAndRegister(xfld, row, value, IdValue);
    // Dependents follow only a real change: a different value, or a first value where there was no
    // record.
    if (frec ? before != value : !value.empty()) RefreshDependentFields(xfld, row);
  }
  Trace("Field Value - " + value);
  return frec ? frec : fStoreData->GetFieldRec(xfld->FieldName, row);
}

// Returns null when there is no expression or a parent is still empty, and nothing is stored then.
// If the evaluation itself fails, the old value and id are stored again unchanged.
PFieldRec TValidate::EvalExpression(pFld xfld, PFieldRec frec) {
  const int row = frec ? frec->RowNo : 1;
  std::string value = frec ? frec->Value : std::string();
  IdValue = frec ? frec->IdValue : 0;
  if (xfld->cexp.empty() || !FieldParentsBound(xfld, row)) return nullptr;
  Trace("Evaluating expression of " + xfld->FieldName);
  EvaluateField(xfld, value);
  StoreAndRegister(xfld, row, value, IdValue);
  Trace("Field Value - " + value);
  return frec ? frec : fStoreData->GetFieldRec(xfld->FieldName, row);
}
