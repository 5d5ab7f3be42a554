// The parser's sub-row, refresh, copy and new-transaction handlers, and the
// frame validation of a caller.
//
// A pop grid's rows belong to a row of its parent frame when each of the pop
// frame's fields "sub" + frame number + "_" + parent field holds that parent
// row's value of the parent field.

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/uDialect.h"
#include "db/uDBManager.h"
#include "engine/uDbCall.h"
#include "platform/rtl/StrUtils.h"
#include "platform/sql/Sql.h"
#include "store/uQnProvider.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStoreData.h"
#include "transaction/uStructDef.h"
#include "transaction/uValidate.h"

namespace {

char TypeOf(const std::string& DataType) { return DataType.empty() ? 'c' : LowerCase(DataType)[0]; }

pfrm FrameOf(const TStructDef& s, int FrameNo) {
  for (const auto& f : s.frames)
    if (f->FrameNo == FrameNo) return f.get();
  return nullptr;
}

// The parent value as the number sub field writes it: never fewer decimals
// than the field has, never cut.
std::string FormatDecimals(const TFld& field, const std::string& s) {
  std::string t = Trim(s);
  if (t.empty()) t = "0";
  if (field.Dec <= 0) return t;
  const size_t dot = t.find('.');
  if (dot == std::string::npos) return t + "." + std::string(static_cast<size_t>(field.Dec), '0');
  std::string after = t.substr(dot + 1, 100);
  if (static_cast<int>(after.size()) < field.Dec) after.append(static_cast<size_t>(field.Dec) - after.size(), '0');
  return t.substr(0, dot) + "." + after;
}

// The store's value look-up, by the field record every value of a
// structure field points at instead of by name.
std::string ValueOf(TStoreData& sd, pFld f, const std::string& name, int row) {
  if (!f) return sd.GetFieldValue(name, row);
  for (const auto& r : sd.FieldList)
    if (r->fld == f && r->RowNo == row) return r->Value;
  return "";
}

// What the four sub events share: the pop frame of the field and the value
// records of the parent row's sub rows, in the store's list order.
struct TSubRows {
  int PopFrame = 0;
  std::vector<TFieldRec*> Candidates;
};

}  // namespace

void TDbCall::BindRowEvents() {
  Parser->OnGetSubTotal = [this](const std::string& f, int32_t p) { return GetSubTotal(f, p); };
  Parser->OnGetSubDelimitedStr = [this](const std::string& f, const std::string& d, const std::string& q,
                                        int32_t p) { return GetSubDelimitedStr(f, d, q, p); };
  Parser->OnGetSubValue = [this](const std::string& f, int32_t r, int32_t p) { return GetSubValue(f, r, p); };
  Parser->OnGetSubRow = [this](const std::string& f, const std::string& v, int32_t p) {
    return GetSubRow(f, v, p);
  };
  Parser->OnRefreshFrame = [this](int32_t f) { RefreshFrame(f); };
  Parser->OnRefreshField = [this](const std::string& f, int32_t r) { return RefreshField(f, r); };
  Parser->OnCopyTrans = [this](double id) { CopyTrans(static_cast<int64_t>(std::llround(id))); };
  Parser->OnNewTrans = [this] { NewTrans(); };
}

// ---- sub rows

void TDbCall::GetParentValue(int32_t popindex, int32_t rowno, TStringList& sList) {
  Trace("Getting values of parent fields");
  sList.Clear();
  const pPopgrid p = Struct->popgrids[popindex];
  for (int k = 1;; ++k) {
    const std::string item = Trim(gf().GetNthString(p->ParentField, k));
    if (item.empty()) break;
    const std::string tie = "sub" + IntToStr(p->FrameNo) + "_" + item;
    const pFld sub = Struct->GetField(tie);
    if (!sub)
      throw Exception("Frame dc" + IntToStr(p->FrameNo) + " of " + Struct->Caption + " has no field " + tie +
                      " to tie its rows to the parent field " + item);
    std::string value = ValueOf(*StoreData, Struct->GetField(item), item, rowno);
    if (TypeOf(sub->DataType) == 'n') value = FormatDecimals(*sub, value);
    sList.Add(sub->FieldName + "=" + value);
    Trace("Gettin parent value - " + sub->FieldName + "=" + value);
  }
}

std::string TDbCall::GetActualRows(int32_t popindex, const TStringList& PList) {
  Trace("Getting acutalrows of popupform");
  if (PList.Count() == 0) return "";
  const int frame = Struct->popgrids[popindex]->FrameNo;
  const int n = StoreData->GetRowCount(frame);

  struct TPair {
    std::string name, want;
    pFld f;
    bool number;
    double wantNumber;
  };
  std::vector<TPair> pairs;
  for (int k = 0; k < PList.Count(); ++k) {
    TPair p{PList.Names(k), PList.ValueFromIndex(k), nullptr, false, 0};
    p.f = Struct->GetField(p.name);
    if (!p.f) throw Exception("The sub-row key " + p.name + " is not a field of " + Struct->Caption);
    p.number = TypeOf(p.f->DataType) == 'n';
    if (p.number) p.wantNumber = gf().strtofloatz(p.want);
    pairs.push_back(std::move(p));
  }

  // One pass over the values instead of one look-up per row and pair: the
  // first value of a field in a row is the one a look-up would find.
  std::vector<std::vector<const std::string*>> have(pairs.size(),
                                                   std::vector<const std::string*>(static_cast<size_t>(n) + 1));
  for (const auto& r : StoreData->FieldList) {
    if (r->RowNo < 1 || r->RowNo > n) continue;
    for (size_t k = 0; k < pairs.size(); ++k) {
      const std::string*& slot = have[k][static_cast<size_t>(r->RowNo)];
      if (r->fld == pairs[k].f && !slot) slot = &r->Value;
    }
  }

  std::string result;
  static const std::string empty;
  for (int row = 1; row <= n; ++row) {
    bool match = true;
    for (size_t k = 0; k < pairs.size() && match; ++k) {
      const std::string* found = have[k][static_cast<size_t>(row)];
      const std::string& v = found ? *found : empty;
      match = pairs[k].number ? gf().strtofloatz(v) == pairs[k].wantNumber : v == pairs[k].want;
    }
    if (match) result += (result.empty() ? "" : ",") + IntToStr(row);
  }
  return result;
}

namespace {

// False when the field is no pop-grid field or the parent row has no sub rows.
bool SubRowsOf(TDbCall& c, const std::string& FieldName, int32_t ParentRowNo, TSubRows* out) {
  const pFld f = c.Struct->GetField(FieldName);
  if (!f) return false;
  const pfrm fr = FrameOf(*c.Struct, f->FrameNo);
  if (!fr || fr->PopIndex == -1) return false;
  c.GetParentValue(fr->PopIndex, ParentRowNo, c.ParentList);
  c.ActualRows.SetCommaText(c.GetActualRows(fr->PopIndex, c.ParentList));
  if (c.ActualRows.Count() == 0) return false;
  if (!out) return true;
  out->PopFrame = c.Struct->popgrids[fr->PopIndex]->FrameNo;
  std::set<int> rows;
  for (int k = 0; k < c.ActualRows.Count(); ++k) rows.insert(StrToInt(c.ActualRows[k]));
  for (const auto& r : c.StoreData->FieldList)
    if (r->fld == f && r->FrameNo == out->PopFrame && r->RowNo != -1 && rows.count(r->RowNo))
      out->Candidates.push_back(r.get());
  return true;
}

}  // namespace

double TDbCall::GetSubTotal(const std::string& DetFldName, int32_t ParentRowNo) {
  TSubRows sub;
  if (!SubRowsOf(*this, DetFldName, ParentRowNo, &sub)) return 0;
  double total = 0;
  for (const TFieldRec* r : sub.Candidates) total += gf().strtofloatz(r->Value);
  return total;
}

std::string TDbCall::GetSubDelimitedStr(const std::string& DetFldName, const std::string& Delimiter,
                                        const std::string& Quoted, int32_t ParentRowNo) {
  TSubRows sub;
  if (!SubRowsOf(*this, DetFldName, ParentRowNo, &sub)) return "";
  const std::string delim = Delimiter.empty() ? std::string(",") : Delimiter;
  const bool quoted = LowerCase(Quoted) == "t";
  // Scripts put the list into statements, so a quoted value must stay one
  // literal on the kind it runs on (on MySQL a backslash escapes).
  TSqlConnection* conn = Dbm && Dbm->Connection ? Dbm->Connection->Driverconnection() : nullptr;
  const TStatementDialect& d =
      StatementDialectOf(Dbm && Dbm->Connection ? Dbm->Connection->DbType : gf().dbase);
  auto literal = [&](const std::string& v) { return conn ? conn->QuoteLiteral(v) : QuoteLiteral(d, v); };
  std::string result;
  for (const TFieldRec* r : sub.Candidates) result += (quoted ? literal(r->Value) : r->Value) + delim;
  if (!result.empty()) result.erase(result.size() - delim.size());
  return result;
}

std::string TDbCall::GetSubValue(const std::string& Fieldname, int32_t RowNo, int32_t ParentRowNo) {
  if (!SubRowsOf(*this, Fieldname, ParentRowNo, nullptr)) return "";
  if (RowNo < 1) throw Exception("Sub rows of " + Fieldname + " are counted from 1, not from " + IntToStr(RowNo));
  if (ActualRows.Count() < RowNo) return "";
  return StoreData->GetFieldValue(Fieldname, StrToInt(ActualRows[RowNo - 1]));
}

int32_t TDbCall::GetSubRow(const std::string& Fieldname, const std::string& FieldValue, int32_t ParentRowNo) {
  TSubRows sub;
  if (!SubRowsOf(*this, Fieldname, ParentRowNo, &sub)) return -1;
  for (const TFieldRec* r : sub.Candidates) {
    const bool same = TypeOf(r->DataType) == 'n' ? gf().strtofloatz(r->Value) == gf().strtofloatz(FieldValue)
                                                 : r->Value == FieldValue;
    if (same) return r->RowNo;
  }
  return -1;
}

// ---- refresh

void TDbCall::RefreshFrame(int32_t FrmNo) {
  Trace("Refresh frame : " + IntToStr(FrmNo));
  const int n = StoreData->RowCount(FrmNo);
  const pfrm fr = Struct->frames[FrmNo - 1];
  for (int r = 1; r <= n; ++r) {
    Validate->RegRow(FrmNo, r);
    for (int fi = fr->StartIndex; fi >= 0 && fi < fr->StartIndex + fr->FieldCount; ++fi) {
      const pFld f = Struct->flds[fi];
      Validate->RegRow(f->FrameNo, r);
      // A saved record keeps the number it was given.
      if (LowerCase(f->ModeofEntry) == "autogenerate" && StoreData->LastSavedRecordId != 0) continue;
      Validate->RefreshField(f, r, false);
    }
  }
}

std::string TDbCall::RefreshField(const std::string& FldName, int32_t RowNo) {
  if (RowNo < 0 || !StoreData->structdef) return "";
  const pFld f = StoreData->structdef->GetField(FldName);
  if (!f) return "";
  if (f->AsGrid) {
    if (RowNo > 0) {
      Validate->RefreshField(f, RowNo, false);
    } else {
      const int n = StoreData->GetRowCount(f->FrameNo);
      for (int r = 1; r <= n; ++r) {
        Validate->RegRow(f->FrameNo, r);
        Validate->RefreshField(f, r, false);
      }
    }
  } else if (RowNo <= 1) {
    Validate->RefreshField(f, 1, false);
  }
  return "";
}

std::string TDbCall::ValidateFrame(int32_t fno) {
  const pfrm fr = Struct->frames[fno - 1];
  if (!fr->AsGrid) return "";
  const int n = StoreData->GetRowCount(fno);
  for (int r = 1; r <= n; ++r) {
    Validate->RegRow(fno, r);
    Validate->ActualRowNo = r;
    for (int fi = fr->StartIndex; fi >= 0 && fi < fr->StartIndex + fr->FieldCount; ++fi) {
      const std::string name = Struct->flds[fi]->FieldName;
      Validate->EnterField(name, r);
      const std::string value = StoreData->GetFieldValue(name, r);
      Validate->ExitField(name, r, value, 0);
      const int i = StoreData->GetFieldIndex(name, r);
      if (i < 0) continue;
      const TFieldRec* rec = StoreData->FieldList[i];
      if (TypeOf(rec->DataType) != 'n') continue;
      double v = 1;
      try {
        v = gf().strtofloatz(rec->Value);
      } catch (const std::exception&) {
        continue;  // text that is no number is no zero
      }
      if (v != 0) continue;
      auto& items = StoreData->FieldList.Items();
      items.erase(items.begin() + i);
      StoreData->AfterSort();
    }
  }
  return "";
}

// ---- copy and new transaction

void TDbCall::CopyTrans(int64_t pRecordId) {
  Trace("Copying record");
  std::unique_ptr<TStoreData> sd;
  std::unique_ptr<TValidate> val;
  // Every store of the structure indexes its values in the fields' DataRows;
  // the second store's load and release overwrite and empty that index.
  std::vector<std::string> kept;
  bool isKept = false;
  TStoreData* const parserStore = Parser->StoreData();
  auto putBack = [&] {
    if (!isKept) return;
    for (size_t i = 0; i < kept.size() && i < static_cast<size_t>(Struct->flds.Count()); ++i)
      if (const pFld f = Struct->flds[static_cast<int>(i)]; f->DataRows) f->DataRows->SetCommaText(kept[i]);
  };
  try {
    sd = std::make_unique<TStoreData>(Struct.get(), fTransid);
    sd->SetPrimaryTableName(Struct->PrimaryTable);
    val = std::make_unique<TValidate>(qnprovider);
    val->UseParser(Parser.get());
    val->sdef = Struct.get();
    val->SetStoreData(sd.get());
    val->Loading = true;

    sd->LoadTrans(pRecordId);
    val->Validation = false;
    // The copied record's expressions read its own values.
    Parser->SetStoreData(sd.get());
    const bool valid = val->FillAndValidate(true);
    Parser->SetStoreData(parserStore);
    if (!valid) {
      Trace("Copy Trans Validate error msg : " + val->ErrorStr);
      gf().SetActionError(val->ErrorStr);
    }

    for (const auto& r : sd->FieldList) {
      // A row the validation trimmed is no value of the copy.
      if (r->RowNo == -1) continue;
      StoreData->SubmitValue(r->FieldName, r->RowNo, r->Value, "", r->IdValue, 0, 0);
    }
    StoreData->ins_del_rows.Clear();

    for (const auto& f : Struct->flds) kept.push_back(f->DataRows ? f->DataRows->CommaText() : std::string());
    isKept = true;
    val.reset();
    sd.reset();
    putBack();
    StoreData->AfterSort();
  } catch (const std::exception& e) {
    const std::string msg = e.what();
    Parser->SetStoreData(parserStore);
    if (qnprovider) gf().LogError("uDbcall", "CopyTrans", msg);
    val.reset();
    sd.reset();
    putBack();
    if (StoreData) StoreData->AfterSort();
    // The script that asked must stop: the parser passes an event's failure
    // on only while the action's error text is set.
    gf().SetActionError(msg, std::current_exception());
    throw;
  }
}

void TDbCall::NewTrans() {
  if (!StoreData) return;
  Parser->RegisterVar("recordid", 'n', "0");
  if (Validate && Validate->Parser && Validate->Parser != Parser.get())
    Validate->Parser->RegisterVar("recordid", 'n', "0");
  StoreData->ClearFieldList();
  StoreData->RecordIdList.Clear();
  StoreData->ins_del_rows.Clear();
  // The row counts of a record loaded before would make the next validation
  // trim the new transaction's rows down to the rows submitted since the load.
  maxrows.Clear();
  NewMaxRows.Clear();
  fnames.Clear();
  gf().NewTrans = true;
}
