// Context settings, the shell, the transaction's values as one list, the
// dependencies of a field's expression and unique number texts.

#include "transaction/UGelmarEVAL.h"

#include "core/uGeneralFunctions.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "transaction/uStoreData.h"

// Keeps shared settings and the evaluator's variables in step, and answers questions about the
// transaction's values and expressions. A setting is matched by its lower-cased name, written to
// the TGeneralFunctions object and then registered as a variable, so code and expressions see the
// same value; an unknown name changes nothing. GetAllValues and GetDependency read fStoreData and
// return empty text without it. GetDependency runs the evaluator itself and reads the names which
// that run leaves in Varsused. RandomNo carries lastRandomNo and nownum from one call to the next.
void TGelmarEVAL::SetSystemVar(const std::string& P1, const std::string& P2) {
  TGeneralFunctions& g = gf();
  const std::string n = LowerCase(P1);
  struct TextSetting {
    const char* key;
    std::string TGeneralFunctions::*field;
    const char* var;
  };
  // The keys must be in lower case, because they are compared with the lower-cased name; the third
  // column is the spelling under which the variable is registered.
  static const TextSetting texts[] = {
      {"companyname", &TGeneralFunctions::companyname, "CompanyName"},
      {"username", &TGeneralFunctions::username, "UserName"},
      {"usercategory", &TGeneralFunctions::usercategory, "UserCategory"},
      {"userdepartment", &TGeneralFunctions::userdepartment, "UserDepartment"},
      {"dbrep", &TGeneralFunctions::dbrep, "DbRep"},
      {"crrep", &TGeneralFunctions::crrep, "CrRep"},
      {"gelmarpath", &TGeneralFunctions::gelmarpath, "GelmarPath"},
      {"qundorpath", &TGeneralFunctions::QundorPath, "QundorPath"},
      {"_maincurr", &TGeneralFunctions::_MainCurr, "_MainCurr"},
      {"_subcurr", &TGeneralFunctions::_SubCurr, "_subCurr"},
  };
  for (const TextSetting& t : texts)
    if (n == t.key) {
      g.*t.field = P2;
      RegisterVar(t.var, 'c', P2);
      return;
    }
  struct DateSetting {
    const char* key;
    TDateTime TGeneralFunctions::*field;
  };
  static const DateSetting dates[] = {{"finyrst", &TGeneralFunctions::finyrst},
                                      {"finyred", &TGeneralFunctions::finyred},
                                      {"afinyrst", &TGeneralFunctions::afinyrst},
                                      {"afinyred", &TGeneralFunctions::afinyred}};
  for (const DateSetting& d : dates)
    if (n == d.key) {
      // The conversion comes first, so a text that is no date raises its error before the setting
      // or the variable changes.
      g.*d.field = StrToDateTime(P2);
      RegisterVar(d.key, 'd', P2);
      return;
    }
  if (n == "_currdecimal") {
    g._CurrDecimal = StrToInt(P2);
    RegisterVar("_CurrDecimal", 'n', P2);
  } else if (n == "basecurrencyid") {
    g.BaseCurrencyId = StrToFloat(P2);
    RegisterVar("basecurrencyid", 'n', P2);
  } else if (n == "_millions") {
    g.Millions = P2 == "t";
    RegisterVar("_millions", 'c', UpperCase(P2));
  }
}

void TGelmarEVAL::XRun(const std::string& P1) {
  // A scheduled run starts no program; the login's session stays as it is.
  if (gf().IsService || P1.empty()) return;
  // This program has no desktop shell to hand the command to.
  const std::string msg = "Programs cannot be opened by this program: " + P1;
  if (zyv) gf().LogError("uGelmarEval", "XRun", msg);
  gf().Trace(msg);
}

std::string TGelmarEVAL::GetAllValues(const std::string& FName, const std::string& Quoted) {
  const std::string name = LowerCase(Trim(FName)), quoted = LowerCase(Trim(Quoted));
  MarkFieldUsed(name);
  if (!fStoreData) return "";
  const bool q = quoted == "true" || quoted == "t";
  std::string result;
  for (const auto& r : fStoreData->FieldList) {
    // Row 0 is listed too; only negative rows, other fields and empty values are left out.
    if (r->RowNo < 0 || LowerCase(Trim(r->FieldName)) != name || r->Value.empty()) continue;
    result += q ? ",'" + r->Value + "'" : "," + r->Value;
  }
  // Each value was added with a comma before it, so the first character is dropped: ",A,B" becomes
  // "A,B".
  if (!result.empty()) result = Trim(result).substr(1);
  return result;
}

std::string TGelmarEVAL::GetDependency(const std::string& PFieldName) {
  MarkFieldUsed(PFieldName);
  if (!fStoreData || !fStoreData->structdef) return "";
  pFld fld = fStoreData->structdef->GetField(PFieldName);
  if (!fld) {
    gf().Trace("   Invalid Fieldname.");
    return "";
  }
  // Only the variables the evaluation meets matter, not its value or failure.
  const std::string saved = gf().ErrorInActionExecution;
  // The trial evaluation below may record an error of its own; text and cause are kept together so
  // that an earlier error survives it.
  const std::exception_ptr savedCause = gf().ErrorInActionCause;
  try {
    Evaluate(fld->cexp);
  } catch (const std::exception&) {
  }
  gf().SetActionError(saved, savedCause);
  const std::string used = Varsused.CommaText();
  std::string seen, result;
  // Items are counted from 1, and the first empty one ends the list.
  for (int k = 1;; ++k) {
    const std::string item = Trim(GetCommaItem(used, k));
    if (item.empty()) break;
    if (seen.find(item + ",") != std::string::npos) continue;
    seen += item + ",";
    // System variables and the field itself are not dependencies on other fields.
    if (gf().IsSysVar(item) || SameText(item, PFieldName)) continue;
    result += result.empty() ? item : "," + item;
  }
  return result;
}

std::string TGelmarEVAL::RandomNo() {
  const std::string t =
      LeftPad(IntToStr(gf().SiteNo), 2, '0') + FormatDateTime("yyyymmddhhnnss", Now());
  // The counter tells apart numbers made within one second and restarts at 1 when the stamp
  // changes. The result is 2 site digits, 14 of date and time, 4 of counter and 4 of session
  // count, 24 in all while no part outgrows its padding.
  nownum = t == lastRandomNo ? nownum + 1 : 1;
  lastRandomNo = t;
  return t + LeftPad(IntToStr(nownum), 4, '0') + LeftPad(IntToStr(gf().SesCount), 4, '0');
}
