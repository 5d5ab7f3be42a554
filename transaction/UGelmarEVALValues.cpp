// The value and aggregate functions over the transaction in memory. While
// WorkOnStoreData is set they read StoreData; otherwise, and always for rows
// of a sub-grid, they ask the owner, which alone maps grid rows to stored rows.

#include "transaction/UGelmarEVAL.h"

#include "core/uGeneralFunctions.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "transaction/uStoreData.h"

// Answers an expression's questions about field values, ids, rows and totals of the current
// transaction. The public functions mark the fields they use and then choose a source: the
// ...FromSD partner when WorkOnStoreData is set, or an owner hook for the forms that take a parent
// row. Without WorkOnStoreData only the plain GetValue has a hook to ask; the other choosing
// functions return 0, or -1 where the answer is a row number. GetOld and GetOldId read fStoreData
// whatever the flag says. A row of -1 means "no such row", so the result of a failed row search
// can be passed on to GetValue or GetId and yields empty text or 0.
std::string TGelmarEVAL::GetValue(const std::string& pFieldname, int32_t RowNo) {
  if (RowNo == -1) return "";
  MarkFieldUsed(pFieldname);
  if (WorkOnStoreData) return GetValueFromSD(pFieldname, RowNo);
  std::string value;
  double id = 0;
  // The hook also takes an id, which this function does not hand on; with no hook set the value
  // stays empty.
  if (OnGetValue) OnGetValue(pFieldname, RowNo, value, id);
  return value;
}

std::string TGelmarEVAL::GetValue(const std::string& pFieldname, int32_t RowNo,
                                  int32_t ParentRowNo) {
  // Either row being -1 ends the call before the owner is asked, so the hook never has to deal
  // with a missing row.
  if (RowNo == -1 || ParentRowNo == -1) return "";
  MarkFieldUsed(pFieldname);
  return OnGetSubValue ? OnGetSubValue(pFieldname, RowNo, ParentRowNo) : std::string();
}

std::string TGelmarEVAL::GetValueFromSD(const std::string& pFieldname, int32_t RowNo) {
  if (!fStoreData) return "";
  MarkFieldUsed(pFieldname);
  // Inside a with-transaction block only "parent." names stay on the main
  // transaction; they are looked up under the full name.
  TStoreData* sd = fStoreData;
  // Seven characters are the length of "parent."; a shorter name is compared whole and so cannot
  // match.
  if (wStoreData && LowerCase(pFieldname.substr(0, 7)) != "parent.") sd = wStoreData;
  const int i = sd->GetFieldIndex(pFieldname, RowNo);
  if (i < 0) return "";
  const TFieldRec* r = sd->FieldList[i];
  // FieldWidth and FieldDec are left for the caller as a side result. They keep their earlier
  // values when the field is not defined in the structure.
  if (sd->structdef) {
    if (pFld f = sd->structdef->GetField(pFieldname)) {
      FieldWidth = f->Width;
      FieldDec = f->Dec;
    }
  }
  // An empty number reads as "0" so that it can be calculated with. The test expects a lower-case
  // type, which is how the store's entry methods write it.
  if (!r->DataType.empty() && r->DataType[0] == 'n' && r->Value.empty()) return "0";
  return r->Value;
}

double TGelmarEVAL::GetId(const std::string& pFieldName, int32_t RowNo) {
  if (RowNo == -1) return 0;
  MarkFieldUsed(pFieldName);
  // Ids come from the store alone; there is no owner hook for them here.
  return WorkOnStoreData ? GetIdFromSD(pFieldName, RowNo) : 0;
}

double TGelmarEVAL::GetIdFromSD(const std::string& pFieldname, int32_t RowNo) {
  MarkFieldUsed(pFieldname);
  if (!fStoreData) return 0;
  const int i = fStoreData->GetFieldIndex(pFieldname, RowNo);
  if (i < 0) return 0;
  const TFieldRec* r = fStoreData->FieldList[i];
  // This text is a marker rather than a real value: the id is then the store's PublicSourceId, not
  // the one held in the record.
  if (r->Value == "sourcerecordid") return static_cast<double>(fStoreData->PublicSourceId);
  return static_cast<double>(r->IdValue);
}

std::string TGelmarEVAL::GetOld(const std::string& pFieldName, int32_t RowNo) {
  MarkFieldUsed(pFieldName);
  // The old value is read from the store without asking WorkOnStoreData, and no stored value gives
  // empty text.
  return fStoreData ? fStoreData->GetOldValue(pFieldName, RowNo) : std::string();
}

double TGelmarEVAL::GetOldId(const std::string& pFieldName, int32_t RowNo) {
  MarkFieldUsed(pFieldName);
  if (!fStoreData) return 0;
  const int i = fStoreData->GetFieldIndex(pFieldName, RowNo);
  // OldIdValue is the id that belongs to the old value, so it pairs with GetOld as IdValue does
  // with the current value.
  return i < 0 ? 0 : static_cast<double>(fStoreData->FieldList[i]->OldIdValue);
}

int32_t TGelmarEVAL::GetRow(const std::string& pFieldName, const std::string& Fieldvalue) {
  MarkFieldUsed(pFieldName);
  return WorkOnStoreData ? GetRowFromSD(pFieldName, Fieldvalue) : -1;
}

int32_t TGelmarEVAL::GetRow(const std::string& pFieldName, const std::string& Fieldvalue,
                            int32_t ParentRowNo) {
  MarkFieldUsed(pFieldName);
  // Rows of a sub-grid are known to the owner only, so without a hook the answer is "not found".
  return OnGetSubRow ? OnGetSubRow(pFieldName, Fieldvalue, ParentRowNo) : -1;
}

int32_t TGelmarEVAL::GetRowFromSD(const std::string& pFieldName, const std::string& Fieldvalue) {
  MarkFieldUsed(pFieldName);
  if (!fStoreData) return -1;
  // The first match in list order wins, which need not be the lowest row number. The field name
  // ignores case, but the value must match exactly, so "10" does not find "10.00".
  for (const auto& r : fStoreData->FieldList)
    if (r->RowNo > 0 && SameText(r->FieldName, pFieldName) && r->Value == Fieldvalue)
      return r->RowNo;
  return -1;
}

int32_t TGelmarEVAL::GetRowCount(const std::string& pFieldName) {
  MarkFieldUsed(pFieldName);
  return WorkOnStoreData ? GetRowCountFromSD(pFieldName) : 0;
}

int32_t TGelmarEVAL::GetRowCountFromSD(const std::string& pFieldName) {
  MarkFieldUsed(pFieldName);
  if (!fStoreData) return 0;
  int32_t n = 0;
  // Counts stored values of the field in rows above 0, empty ones included; a row that holds no
  // record for the field is not counted.
  for (const auto& r : fStoreData->FieldList)
    if (r->RowNo > 0 && SameText(r->FieldName, pFieldName)) ++n;
  return n;
}

double TGelmarEVAL::Total(const std::string& PFieldName) {
  // The name is trimmed here because TotalFromSD compares it as given.
  const std::string name = Trim(PFieldName);
  MarkFieldUsed(name);
  return WorkOnStoreData ? TotalFromSD(name) : 0;
}

double TGelmarEVAL::TotalFromSD(const std::string& PFieldName) {
  MarkFieldUsed(PFieldName);
  if (!fStoreData) return 0;
  double total = 0;
  // Empty values are skipped before the conversion, since StrToFloat raises an error on empty
  // text. Other text that is no number still raises it and ends the total.
  for (const auto& r : fStoreData->FieldList)
    if (r->RowNo > 0 && SameText(r->FieldName, PFieldName) && !r->Value.empty())
      total += StrToFloat(r->Value);
  return total;
}

double TGelmarEVAL::Sum(const std::string& ClassificationFld,
                        const std::string& ClassificationValue,
                        const std::string& CumulationFld) {
  // Only the two field names are trimmed; the classification value is compared exactly as passed.
  const std::string cf = Trim(ClassificationFld), sf = Trim(CumulationFld);
  MarkFieldUsed(cf);
  MarkFieldUsed(sf);
  return WorkOnStoreData ? SumFromSD(cf, ClassificationValue, sf) : 0;
}

double TGelmarEVAL::Sum(const std::string& ClassificationFld,
                        const std::string& ClassificationValue, const std::string& CumulationFld,
                        int32_t ParentRowNo) {
  if (ParentRowNo == -1) return 0;
  const std::string cf = Trim(ClassificationFld), sf = Trim(CumulationFld);
  MarkFieldUsed(cf);
  MarkFieldUsed(sf);
  return OnSubSum ? OnSubSum(cf, ClassificationValue, sf, ParentRowNo) : 0;
}

namespace {

// Adds the sum field of every live row whose classification field holds the
// value exactly, up to the last row given.
double ClassifiedSum(TStoreData& sd, const std::string& cf, const std::string& cv,
                     const std::string& sf, int32_t lastRow) {
  double total = 0;
  for (int i = 0; i < sd.FieldList.Count(); ++i) {
    const TFieldRec* r = sd.FieldList[i];
    // With rows 1 to 3 classed A, B, A and amounts 10, 20, 30, the sum for A is 40 without a limit
    // and 10 up to row 2.
    if (r->RowNo <= 0 || r->RowNo > lastRow || !SameText(r->FieldName, cf) || r->Value != cv)
      continue;
    // The amount is looked up in the same row as the classification; a row without one, or with an
    // empty one, adds nothing.
    const int j = sd.GetFieldIndex(sf, r->RowNo);
    if (j >= 0 && !sd.FieldList[j]->Value.empty()) total += StrToFloat(sd.FieldList[j]->Value);
  }
  return total;
}

}  // namespace

double TGelmarEVAL::SumFromSD(const std::string& ClassificationFld,
                              const std::string& ClassificationValue,
                              const std::string& CumulationFld) {
  MarkFieldUsed(ClassificationFld);
  MarkFieldUsed(CumulationFld);
  if (!fStoreData) return 0;
  // The highest int32_t as last row means no limit, so every row above 0 can take part.
  return ClassifiedSum(*fStoreData, ClassificationFld, ClassificationValue, CumulationFld,
                       INT32_MAX);
}

double TGelmarEVAL::SumTill(const std::string& ClassificationFld,
                            const std::string& ClassificationValue,
                            const std::string& CumulationFld, int32_t Rowno) {
  MarkFieldUsed(ClassificationFld);
  MarkFieldUsed(CumulationFld);
  // The names go on untrimmed here, unlike in Sum, so they must arrive without surrounding blanks.
  return WorkOnStoreData
             ? SumTillFromSD(ClassificationFld, ClassificationValue, CumulationFld, Rowno)
             : 0;
}

double TGelmarEVAL::SumTill(const std::string& ClassificationFld,
                            const std::string& ClassificationValue,
                            const std::string& CumulationFld, int32_t Rowno,
                            int32_t ParentRowNo) {
  if (Rowno == -1 || ParentRowNo == -1) return 0;
  MarkFieldUsed(ClassificationFld);
  MarkFieldUsed(CumulationFld);
  return OnSubSumTill
             ? OnSubSumTill(ClassificationFld, ClassificationValue, CumulationFld, Rowno,
                            ParentRowNo)
             : 0;
}

double TGelmarEVAL::SumTillFromSD(const std::string& ClassificationFld,
                                  const std::string& ClassificationValue,
                                  const std::string& CumulationFld, int32_t RowNo) {
  MarkFieldUsed(ClassificationFld);
  MarkFieldUsed(CumulationFld);
  if (!fStoreData) return 0;
  // The given row itself is included; a row of 0 or less gives 0, because only rows above 0 are
  // summed.
  return ClassifiedSum(*fStoreData, ClassificationFld, ClassificationValue, CumulationFld, RowNo);
}

int32_t TGelmarEVAL::GetMax(const std::string& pFieldName) {
  MarkFieldUsed(pFieldName);
  // The answer is the number of the row that holds the highest value, not the value; GetValue can
  // then read it. -1 means that no row qualified.
  return WorkOnStoreData ? GetMaxFromSD(pFieldName) : -1;
}

int32_t TGelmarEVAL::GetMin(const std::string& pFieldName) {
  MarkFieldUsed(pFieldName);
  return WorkOnStoreData ? GetminFromSD(pFieldName) : -1;
}

namespace {

// One pass for both extremes. A number field starts its running maximum at
// 0, so only values above 0 can win there; the minimum takes the first value
// it meets. A value that does not read as a number counts as 0.
int32_t Extreme(TGelmarEVAL& e, TStoreData* sd, const std::string& name, bool wantMax,
                const char* method) {
  // -1 also serves as the sign that no row has been taken yet, which is how the minimum recognises
  // its first value.
  int32_t result = -1;
  if (!sd) return result;
  double maxNum = 0;
  std::string maxText;
  for (const auto& r : sd->FieldList) {
    // Empty values never compete, so a blank number field does not win the minimum as 0.
    if (r->RowNo <= 0 || !SameText(r->FieldName, name) || r->Value.empty()) continue;
    const bool better = [&] {
      if (LowerCase(r->DataType) == "n") {
        double v = 0;
        try {
          v = StrToFloat(r->Value);
        } catch (const std::exception& ex) {
          if (e.zyv) e.gf().LogError("uGelmarEval", method, ex.what());
        }
        if (result == -1 && !wantMax) { maxNum = v; return true; }
        if (wantMax ? v > maxNum : v < maxNum) { maxNum = v; return true; }
        return false;
      }
      if (result == -1 && !wantMax) { maxText = r->Value; return true; }
      // Text is compared character by character, so "9" ranks above "10". The running maximum
      // starts as empty text, which any value kept by the filter above beats.
      if (wantMax ? r->Value > maxText : r->Value < maxText) { maxText = r->Value; return true; }
      return false;
    }();
    // The comparisons are strict, so among equal values the first in list order keeps the place:
    // 3, 7, 7 gives the row of the first 7.
    if (better) result = r->RowNo;
  }
  return result;
}

}  // namespace

int32_t TGelmarEVAL::GetMaxFromSD(const std::string& pFieldName) {
  MarkFieldUsed(pFieldName);
  // The method name is passed along only for the error log.
  return Extreme(*this, fStoreData, pFieldName, true, "GetMaxFromSD");
}

int32_t TGelmarEVAL::GetminFromSD(const std::string& pFieldName) {
  MarkFieldUsed(pFieldName);
  return Extreme(*this, fStoreData, pFieldName, false, "GetminFromSD");
}
