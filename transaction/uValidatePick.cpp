// Pick lists and their dynamic filter, tax formulas of list values, and the
// labels that name a field in messages.

#include <memory>
#include <string>

#include "core/uGeneralFunctions.h"
#include "core/uRecordIds.h"
#include "db/uDBManager.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/sql/Sql.h"
#include "store/uQnProvider.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStoreData.h"
#include "transaction/uValidate.h"

namespace {

int64_t IdOf(const TClientDataSet& d, int col) {
  int64_t id = 0;
  TryStrToRecordId(d.FieldText(col), id);
  return id;
}

}  // namespace

// Runs the field's list query with Value as its dynamic filter and accepts Value when at least one
// record comes back; the records are not compared with Value here. Success stores the value
// through fStoreData, failure leaves the reason in ErrorStr. A null field or one without
// txtSelection gives false with ErrorStr unchanged.
bool TValidate::ValidatePickList(pFld fd, const std::string& Value, int rowno) {
  if (!fd || !fd->txtSelection) return false;
  // The statement text has to be taken before QSelect is replaced below, since without fd->SQL its
  // one source is the old query.
  const std::string listSql = fd->SQL ? fd->SQL->Text() : (fd->QSelect ? fd->QSelect->CDS->CommandText : "");
  if (fd->QSelect) fd->QSelect->close();
  Trace("Query component recreating and opening again");
  fd->QSelect = dbm().GetXDS(nullptr);
  fd->QSelect->Setbuffered(true);
  XQuery = Query = fd->QSelect.get();

  const std::string command = ApplyDynamicFilter(listSql, Value, fd->pickfields.get(), 1);
  fd->QSelect->SetStatement(command);
  // An empty DynamicSQL makes QueryOpen run the statement just set, without a marker scan.
  DynamicSQL = fd->DynamicParams ? command : "";
  // The page number is shared state: 0 keeps RunQuery from its page 1 count, and both the normal
  // and the throwing path put the old number back.
  const int32_t page = gf().pagination_pageno;
  gf().pagination_pageno = 0;
  try {
    QueryOpen(fd->QSelect, 1, "0", Value);
  } catch (...) {
    gf().pagination_pageno = page;
    throw;
  }
  gf().pagination_pageno = page;
  // QueryOpen may have put a new query object into QSelect, which leaves the pointer taken earlier
  // invalid; XQuery follows the replacement.
  Query = XQuery;
  Trace("Query opened");

  const TClientDataSet& d = *XQuery->CDS;
  const bool found = d.Active() && !d.IsEmpty();
  if (found) {
    ErrorStr.clear();
    if (fd->SourceKey) IdValue = IdOf(d, 0);
    fStoreData->SubmitValue(fd->FieldName, rowno, Value, "", IdValue, 0, 0);
  } else {
    ErrorStr = "Invalid selection \"" + Value + "\" in " + GetFieldCaption(fd, rowno);
  }
  Trace("Query component recreating and opening completed");
  return found;
}

std::string TValidate::ApplyDynamicFilter(const std::string& SQL, const std::string& Value, TStringList* pickfields,
                                          int item) {
  if (!ContainsText(SQL, "dynamicfilter")) return SQL;
  std::string v = Value;
  if (v.find('"') != std::string::npos && v.find(':') != std::string::npos) v = EscapeFilterColons(v);
  Parser->RegisterVar("zyv_dynamicfilter", 'c', v);

  const std::string lower = LowerCase(SQL);
  const std::string& fn = gf().SQLLower;
  std::string out;
  size_t from = 0;
  int k = 0;
  // The k-th marker takes its column from the k-th pickfields entry. With SQLLower "lower" and
  // column "name", "from t {dynamicfilter}" ends in "where lower(name)=lower( :zyv_dynamicfilter
  // )"; the value itself is bound later from the parser variable.
  for (size_t at = lower.find("{dynamicfilter"); at != std::string::npos;
       at = lower.find("{dynamicfilter", from), ++k) {
    const std::string segment = SQL.substr(from, at - from);
    const size_t close = SQL.find('}', at);
    if (close == std::string::npos) throw ESqlError("Invalid SQL", TSqlErrorKind::InvalidStatement);
    const std::string marker = SQL.substr(at, close - at + 1);
    const std::string column =
        pickfields && k < pickfields->Count() ? Trim(gf().GetNthString((*pickfields)[k], item)) : std::string();
    if (column.empty()) throw Exception("The dynamic filter " + marker + " names no filter column");
    out += segment;
    // Just the text since the previous marker is searched, so a later union branch without a where
    // gets one.
    out += LowerCase(segment).find("where") == std::string::npos ? " where " : " and ";
    out += fn + "(" + column + ")" + "=" + fn + "( :zyv_dynamicfilter )";
    from = close + 1;
  }
  return out + SQL.substr(from);
}

// An even number of quotes leaves Value as it is. With an odd number the colons after the last
// quote are doubled: a"b:c has one quote and becomes a"b::c.
std::string TValidate::EscapeFilterColons(const std::string& Value) {
  int quotes = 0;
  for (char c : Value)
    if (c == '"') ++quotes;
  if (quotes % 2 == 0) return Value;
  const size_t last = Value.rfind('"');
  std::string out = Value.substr(0, last + 1);
  for (size_t i = last + 1; i < Value.size(); ++i) {
    if (Value[i] == ':') out += ':';
    out += Value[i];
  }
  return out;
}

// Evaluates one formula per record and returns the sum as text; without an open, filled query the
// current FieldValue comes back. Taxes A = 10 and B = 2.5 give 12.5, and the breakdown field
// receives A,10,B,2.5.
std::string TValidate::ApplyTaxFormula(pFld f, int rowno) {
  TXDS* q = f ? f->QSelect.get() : nullptr;
  if (!q || !q->CDS || !q->CDS->Active() || q->CDS->RecordCount() == 0) return FieldValue;
  TClientDataSet& d = *q->CDS;
  d.First();
  const std::string breakdownField = gf().GetNthString(d.FieldText(0), 2, ' ');
  double sum = 0;
  std::string breakdown;
  for (; !d.Eof(); d.Next()) {
    const std::string code = d.FieldByName("taxcode").AsString();
    Parser->RegisterVar("basicamount", 'n', d.FieldByName("basicamount").AsString());
    Parser->RegisterVar("rate", 'n', d.FieldByName("rate").AsString());
    const std::string formula = d.FieldByName("formula").AsString();
    // A formula that fails must not count as a tax of 0.
    if (!Parser->Evaluate(formula))
      throw Exception("The tax formula of " + code + " could not be evaluated: " + Parser->ErrorMsg);
    const std::string value = Parser->Value;
    // Later formulas can use this result under its tax code, so the order of the records matters.
    Parser->RegisterVar(code, 'n', value);
    sum += gf().strtofloatz(value);
    breakdown += code + "," + value + ",";
  }
  if (!breakdown.empty()) breakdown.pop_back();
  if (!breakdownField.empty()) fStoreData->SubmitValue(breakdownField, rowno, breakdown, "", 0, 0, 0);
  return FloatToStr(sum);
}

// f must not be null. Caption "Item~Code" in grid row 3 gives "Item Code Row 3 " with a trailing
// blank.
std::string TValidate::GetFieldCaption(pFld f, int rowno) {
  std::string caption = StringReplace(f->Caption, "~", " ", true);
  if (caption.empty()) caption = f->Hint;
  if (f->AsGrid) caption += " Row " + IntToStr(rowno) + " ";
  return caption;
}

// A leading -- is cut off and raises DeleteRowOnError, which is not lowered here for other texts.
std::string TValidate::GetValidationMessage(const std::string& text, int rowno) {
  if (StartsStr("--", text)) {
    DeleteRowOnError = true;
    return GetFieldCaption(fld, rowno) + " " + text.substr(2);
  }
  return GetFieldCaption(fld, rowno) + " " + text;
}
