// Loading one stored record into the engine, taking values for it, the row
// bookkeeping that decides which loaded grid rows a save keeps, and the id
// lookups against the primary table. Values of the lookups are bound as
// parameters; names come from the structure or pass the identifier check.

#include <vector>

#include "core/uRecordIds.h"
#include "db/uDBManager.h"
#include "engine/uDbCall.h"
#include "platform/rtl/StrUtils.h"
#include "store/uQnProvider.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStructDef.h"
#include "transaction/uValidate.h"

namespace {

// The parameter type of a field's value: its type letter when a lookup
// binds it as one, text otherwise.
std::string BindType(const std::string& letter) {
  const std::string t = LowerCase(letter.substr(0, 1));
  return t == "n" || t == "d" ? t : "c";
}

// Callers quote character values themselves, as the values once stood in
// the statement; the bound value is the text inside those quotes.
std::string Unquoted(const std::string& v) {
  if (v.size() < 2 || v.front() != '\'' || v.back() != '\'') return v;
  std::string out;
  for (size_t i = 1; i + 1 < v.size(); ++i) {
    out += v[i];
    if (v[i] == '\'' && i + 2 < v.size() && v[i + 1] == '\'') ++i;
  }
  return out;
}

}  // namespace

void TDbCall::LoadData(int64_t ModifyRecordId) {
  const std::string id = IntToStr(ModifyRecordId);
  Trace("Transid:" + fTransid);
  Trace("recordid:" + id);
  Trace("primarytable:" + Struct->PrimaryTable);
  gf().ClearAutoGenData(true);

  if (LowerCase(gf().username).substr(0, 6) != "portal") {
    RecordLocked = qnprovider->CheckExistanceInTransControl(id, StoreData->TransType());
    if (!RecordLocked) qnprovider->InsertIntoTransControl(StoreData->TransType(), ModifyRecordId);
  }

  ForgetRowChanges();
  StoreData->LoadTrans(ModifyRecordId);
  Parser->RegisterVar("ChildDoc", 'c', StoreData->ChildDoc);
  Parser->RegisterVar("recordid", 'n', id);
  Validate->FillOnLoadFlds.Clear();
  RunEventActions("After DBLoad", "");
  if (dataval) DataValidate("l", false);
  AssignApprovalBar(ModifyRecordId, true);

  maxrows.Clear();
  NewMaxRows.Clear();
  fnames.Clear();
  const std::string grids = LowerCase(Trim(Struct->gridstring));
  for (size_t i = 0; i < grids.size(); ++i) {
    if (grids[i] == 't') {
      maxrows.Add(IntToStr(StoreData->GetRowCount(static_cast<int>(i) + 1)));
      NewMaxRows.Add("0");
    } else {
      maxrows.Add("*");
      NewMaxRows.Add("*");
    }
  }

  ZyvImgPath = Parser->GetVarValue("ZyvImagePath");
  ZyvAttPath = Parser->GetVarValue("ZyvAttachmentPath");
  StoreData->ZyvImagePath = ZyvImgPath;
  Trace("newmaxrow count=" + IntToStr(NewMaxRows.Count()));
}

int TDbCall::SubmittedBefore(const std::string& FieldName) {
  const int n = fnames.Count();
  if (n < fnamesCounted || (fnamesCounted > 0 && fnames[fnamesCounted - 1] != fnamesLast)) {
    fnameCounts.clear();
    fnamesCounted = 0;
  }
  for (; fnamesCounted < n; ++fnamesCounted) ++fnameCounts[fnames[fnamesCounted]];
  if (n > 0) fnamesLast = fnames[n - 1];
  const auto it = fnameCounts.find(FieldName);
  return it == fnameCounts.end() ? 0 : it->second;
}

void TDbCall::SubmitValue(const std::string& FieldName, const std::string& Value, const std::string& OldValue,
                          int64_t IdValue, int64_t OldIdValue, int64_t Recordid) {
  const pFld f = Struct->GetField(FieldName);
  int row = 1;
  // The n-th submission of a grid field fills row n; the count is by the
  // exact name.
  if (!f || f->AsGrid) row += SubmittedBefore(FieldName);
  Trace(FieldName + "[" + IntToStr(row) + "]=" + Shown(FieldName, Value));
  StoreData->SubmitValue(f, FieldName, row, Value, OldValue, IdValue, OldIdValue, Recordid);
  if (f) Parser->RegisterVar(FieldName, f->DataType.empty() ? 'c' : f->DataType[0], Value);
  fnames.Add(FieldName);
  if (f && NewMaxRows.Count() > 0) {
    const int k = f->FrameNo - 1;
    if (k >= 0 && k < NewMaxRows.Count() && NewMaxRows[k] != "*" && StrToInt64Def(NewMaxRows[k], 0) < row)
      NewMaxRows.SetStrings(k, IntToStr(row));
  }
  LastRowNo = row;
}

void TDbCall::TrimExtraRows() {
  if (maxrows.Count() == 0) return;
  // The rows dropped from here on, by the trim and by the validation of the
  // save after it, may be stored ones: the store takes back what such a row
  // posted only when the maps are there as it drops the row.
  CreateMapObjects();
  Trace("Trimming extra rows");
  for (int i = 0; i < maxrows.Count(); ++i) {
    if (maxrows[i] == "*") continue;
    const int frame = i + 1;
    const int64_t now = i < NewMaxRows.Count() ? StrToInt64Def(NewMaxRows[i], 0) : 0;
    const int64_t old = StrToInt64Def(maxrows[i], 0);
    Trace("Frame " + IntToStr(frame) + " No of Rows Before =" + IntToStr(old) + " After = " + IntToStr(now));
    // Each deletion moves the later rows up, so the same row goes each time.
    if (old > now) StoreData->DeleteRows(frame, std::vector<int>(static_cast<size_t>(old - now), static_cast<int>(now) + 1));
  }
  maxrows.Clear();
  NewMaxRows.Clear();
}

bool TDbCall::IsFound(const std::string& SearchField) {
  if (SearchField.empty()) return false;
  const std::string table = StoreData->CompanyName() + StoreData->PrimaryTableName();
  RequireIdentifier(SearchField, "column");
  RequireIdentifier(table, "table");
  const pFld f = Struct->GetField(SearchField);
  TXDS& q = Work();
  q.SetStatement("select " + SearchField + " from " + table + " where " + SearchField + "=:v");
  q.AssignParam(0, StoreData->GetFieldValue(SearchField, 1), f ? BindType(f->DataType) : "c");
  q.open();
  const bool found = !q.eof();
  q.close();
  return found;
}

bool TDbCall::IsRecFound(int64_t RecId) {
  if (RecId == 0) return false;
  const std::string key = StoreData->PrimaryTableName() + "id";
  const std::string table = StoreData->CompanyName() + StoreData->PrimaryTableName();
  RequireIdentifier(table, "table");
  TXDS& q = Work();
  q.SetStatement("select " + key + " from " + table + " where " + key + "=:id");
  q.AssignParam(0, IntToStr(RecId), "n");
  q.open();
  const bool found = !q.eof();
  q.close();
  return found;
}

namespace {

int64_t FirstId(TXDS& q, const std::string& column) {
  int64_t id = 0;
  if (!q.eof()) TryStrToRecordId(q.fieldbyname(column)->AsString(), id);
  q.close();
  return id;
}

}  // namespace

int64_t TDbCall::GetRecordId(const std::string& SearchField, const std::string& SearchValue,
                             const std::string& FieldTypes) {
  if (SearchField.empty()) return 0;
  const std::string pt = StoreData->PrimaryTableName();
  const std::string table = StoreData->CompanyName() + pt;
  RequireIdentifier(table, "table");
  std::string sql = "select " + pt + "id from " + table + " where ";
  struct TBind {
    std::string value, type;
  };
  std::vector<TBind> binds;
  for (int n = 1;; ++n) {
    const std::string name = gf().GetNthString(SearchField, n);
    if (name.empty()) break;
    RequireIdentifier(name, "column");
    const std::string value = gf().GetNthString(SearchValue, n, '~');
    const std::string letter = n <= static_cast<int>(FieldTypes.size()) ? FieldTypes.substr(n - 1, 1) : "";
    if (n > 1) sql += " and ";
    sql += name + "=:p" + IntToStr(n);
    binds.push_back({LowerCase(letter) == "d" ? value : Unquoted(value), BindType(letter)});
  }
  Trace("Get Record id sql : " + sql);
  TXDS& q = Work();
  q.SetStatement(sql);
  for (size_t i = 0; i < binds.size(); ++i) q.AssignParam(static_cast<int>(i), binds[i].value, binds[i].type);
  q.open();
  return FirstId(q, pt + "id");
}

int64_t TDbCall::GetRecordId(const std::string& FieldName, const std::string& FieldValue) {
  if (FieldName.empty()) return 0;
  const std::string pt = StoreData->PrimaryTableName();
  const std::string table = StoreData->CompanyName() + pt;
  RequireIdentifier(table, "table");
  RequireIdentifier(FieldName, "column");
  const std::string sql = "select " + pt + "id from " + table + " where " + FieldName + " = :v";
  Trace("Get Record id sql : " + sql);
  TXDS& q = Work();
  q.SetStatement(sql);
  const pFld f = Struct->GetField(FieldName);
  q.AssignParam(0, FieldValue, f ? BindType(f->DataType) : "c");
  q.open();
  return FirstId(q, pt + "id");
}
