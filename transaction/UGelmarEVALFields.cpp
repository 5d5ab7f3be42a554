// Field, variable, sequence and stock functions: change tests against the
// loaded values, direct writes into the store, requests handed to the owner,
// variables registered from a query, and the stock valuation.

#include "transaction/UGelmarEVAL.h"

#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "db/uXDS.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "stock/uValueStock.h"
#include "store/uQnProvider.h"
#include "transaction/uStoreData.h"

// Keeps two places in step: the store's field records, which hold Value and OldValue, and the
// parser's variables, which expressions read. SetValue writes to both, and FieldChanged compares
// the record's OldValue with the variable. Sequences and signing go out through callbacks and
// answer "T" even when no callback is set. The stock functions share one valuestock object, so
// each valuation sets its connection and ParentDocId before calling it, and the results it leaves
// in its members are registered as variables afterwards.
std::string TGelmarEVAL::FieldChanged(const std::string& FieldName, int32_t RowNo) {
  MarkFieldUsed(FieldName);
  if (!fStoreData) return "F";
  const int i = fStoreData->GetFieldIndex(FieldName, RowNo);
  if (i < 0) return "F";
  const TFieldRec* r = fStoreData->FieldList[i];
  // A record id of 0 gives "F" whatever the value is.
  if (r->RecordId == 0) return "F";
  // Varlist is searched by the lower-case name. A field that was never registered has no current
  // value to compare.
  if (Varlist.IndexOf(LowerCase(FieldName)) < 0) return "F";
  const std::string oldv = r->OldValue;
  const std::string cur = GetVarValue(FieldName);
  std::string result = oldv != cur ? "T" : "F";
  // A number field is decided by its value alone: 5 and 5.0 are the same.
  if (result == "T" && LowerCase(r->DataType) == "n")
    result = StrToFloat(oldv) != StrToFloat(cur) ? "T" : "F";
  return result;
}

std::string TGelmarEVAL::SetValue(const std::string& FieldName, int32_t Rowno,
                                  const std::string& Value) {
  MarkFieldUsed(FieldName);
  // Rows count from 1.
  if (!fStoreData || FieldName.empty() || Rowno < 1) return "F";
  if (WorkOnStoreData) {
    int i = fStoreData->GetFieldIndex(FieldName, Rowno);
    if (i < 0) {
      fStoreData->SubmitValue(FieldName, Rowno, Value, "", 0, 0, 0);
      // The new record's index is known only after SubmitValue, so it is looked up again. It may
      // still be negative, which is why it is tested below.
      i = fStoreData->GetFieldIndex(FieldName, Rowno);
    } else {
      // Only Value is replaced. OldValue stays as it was, so FieldChanged can still see the
      // difference.
      fStoreData->FieldList[i]->Value = Value;
    }
    if (i >= 0) {
      const std::string& t = fStoreData->FieldList[i]->DataType;
      // The variable takes the first letter of the record's data type, or 'c' when that is empty.
      // Without this step, later expressions would go on reading the former value.
      RegisterVar(FieldName, t.empty() ? 'c' : t[0], Value);
    }
  }
  // The owner is told even when WorkOnStoreData is off and nothing was written here.
  if (OnSetValue) OnSetValue(FieldName, Rowno, Value);
  return "T";
}

std::string TGelmarEVAL::SetSequence(const std::string& FieldName, const std::string& Prefix) {
  // The empty first argument stands where SetExtSequence passes a transaction id.
  if (OnSetSequnce) OnSetSequnce("", FieldName, Prefix);
  return "T";
}

std::string TGelmarEVAL::SetExtSequence(const std::string& sTransid, const std::string& FieldName,
                                        const std::string& Prefix) {
  if (OnSetSequnce) OnSetSequnce(sTransid, FieldName, Prefix);
  return "T";
}

std::string TGelmarEVAL::SendToSign(const std::string& TransId, const std::string& FormName) {
  if (OnSendToSign) {
    // Keeps what follows the last separator: "C:\forms\a.pdf" gives "a.pdf". The session id in the
    // path below keeps equal names of different sessions apart.
    const size_t cut = FormName.find_last_of("\\:/");
    const std::string name = cut == std::string::npos ? FormName : FormName.substr(cut + 1);
    const std::string path = GetCurrentDir() + "\\Qundor\\" + gf().SessionId + "\\" + name;
    OnSendToSign(TransId, FormName, path);
  }
  return "T";
}

void TGelmarEVAL::RegVarsFromSQL(const std::string& SQL) {
  if (!zyv || !zyv->dbm) return;
  // A failed open leaves the dataset in work for the next call.
  work = zyv->dbm->GetXDS(std::move(work));
  work->Setbuffered(true);
  work->SetStatement(SQL);
  ReplaceParams(*work);
  work->open();
  TClientDataSet& d = *work->CDS;
  const int nameCol = d.FindField("varname"), valueCol = d.FindField("varvalue"),
            typeCol = d.FindField("vartype");
  // All three columns are required; otherwise no variable is registered and no error is raised.
  if (nameCol >= 0 && valueCol >= 0 && typeCol >= 0) {
    for (d.First(); !d.Eof(); d.Next()) {
      const std::string type = d.FieldText(typeCol);
      // A row without a type letter registers a character variable.
      RegisterVar(d.FieldText(nameCol), type.empty() ? 'c' : type[0], d.FieldText(valueCol));
    }
  }
  work->close();
  work.reset();
}

// ---- stock -------------------------------------------------------------------------------

namespace {

// A variable that is not registered counts as 1, the first frame or row; a registered one is read
// through ReadIntArg.
int32_t IntVarOr1(TGelmarEVAL& e, const std::string& name) {
  if (e.Varlist.IndexOf(LowerCase(name)) < 0) return 1;
  return e.ReadIntArg(e.GetVarValue(name));
}

}  // namespace

double TGelmarEVAL::GetCostRate(double ItemId, TDateTime DocDate, double IssueQty,
                                const std::string& VMethod, const std::string& plocid) {
  if (!fStoreData || !valuestock) return 0;
  valuestock->dbm = zyv ? zyv->dbm : nullptr;
  const int32_t frame = IntVarOr1(*this, "ActiveFrame");
  const int32_t row = IntVarOr1(*this, "ActiveRow");
  // The parent is looked up from the active frame and row unless recordid is the text "0". It is
  // set on every call because GetStockValue and GetClosingStock leave 0 in the shared object.
  valuestock->ParentDocId =
      GetVarValue("recordid") != "0"
          ? static_cast<double>(fStoreData->GetParentDocId(frame, row))
          : 0;
  return valuestock->GetCostRate(ItemId, DocDate, IssueQty, VMethod, plocid);
}

void TGelmarEVAL::SetStockQueryMode(bool value) {
  if (valuestock) valuestock->SetQueryMode(value);
}

void TGelmarEVAL::InitStock() {
  if (valuestock) valuestock->InitStock();
}

double TGelmarEVAL::GetStockValue(double ItemId, TDateTime DocDate, double IssueQty,
                                  const std::string& VMethod, const std::string& plocid) {
  if (!valuestock) return 0;
  valuestock->dbm = zyv ? zyv->dbm : nullptr;
  valuestock->ParentDocId = 0;
  const double r = valuestock->GetStockValue(ItemId, DocDate, IssueQty, VMethod, plocid);
  // These members are read after the call above, which must come first for them to belong to this
  // item and date.
  RegisterVar("Op_StockQty", 'n', FloatToStr(valuestock->Op_StockQty));
  RegisterVar("Op_StockValue", 'n', FloatToStr(valuestock->Op_StockValue));
  return r;
}

double TGelmarEVAL::GetClosingStock(double ItemId, TDateTime DocDate, const std::string& VMethod,
                                    const std::string& plocid) {
  if (!valuestock) return 0;
  valuestock->dbm = zyv ? zyv->dbm : nullptr;
  valuestock->ParentDocId = 0;
  const double r = valuestock->GetClosingStock(ItemId, DocDate, VMethod, plocid);
  // Beyond the return value, the caller gets opening, receipt and issue figures through six
  // variables, which the next valuation may overwrite.
  RegisterVar("Op_StockQty", 'n', FloatToStr(valuestock->Op_StockQty));
  RegisterVar("Op_StockValue", 'n', FloatToStr(valuestock->Op_StockValue));
  RegisterVar("Rec_StockQty", 'n', FloatToStr(valuestock->Rec_StockQty));
  RegisterVar("Rec_StockValue", 'n', FloatToStr(valuestock->Rec_StockValue));
  RegisterVar("Iss_StockQty", 'n', FloatToStr(valuestock->Iss_StockQty));
  RegisterVar("Iss_StockValue", 'n', FloatToStr(valuestock->Iss_StockValue));
  return r;
}
