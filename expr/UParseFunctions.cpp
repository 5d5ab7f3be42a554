// The dispatcher of the engine's own functions and the readers of their
// arguments. The bodies that belong to the evaluator itself live here
// (emptiness tests, power, absolute value, blank removal, the eval re-pass)
// with the functions that only hand their arguments to the owner's events;
// the other parts of the library have a file each (UParseFunctionTable.h).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <unordered_map>

#include "core/uGeneralFunctions.h"
#include "expr/UParse.h"
#include "expr/UParseFunctionTable.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"

namespace {

// An amount with four decimals, as the power function reads its arguments.
double ReadAmount(const std::string& s) {
  const double d = StrToFloat(s);
  return std::nearbyint(d * 10000) / 10000;
}

}  // namespace

void TEVAL::CallFunction(const std::string& fname, const TParamArray& FParam,
                         int32_t /*FParamCount*/, std::string& Result) {
  // An empty operand marker stands for the empty text in an argument; the
  // arguments are copied only when one holds it.
  bool marked = false;
  for (const std::string& a : FParam.items)
    if (a.size() == 3 && a == "~e~") marked = true;
  std::unique_ptr<TParamArray> cleaned;
  if (marked) {
    cleaned = std::make_unique<TParamArray>(FParam);
    for (std::string& a : cleaned->items)
      if (a.size() == 3 && a == "~e~") a.clear();
  }
  const TParamArray& args = marked ? *cleaned : FParam;
  // The recorded names are lower case already; only a name passed from
  // outside needs a lowered copy.
  bool lower = true;
  for (char c : fname)
    if (c >= 'A' && c <= 'Z') lower = false;
  if (lower)
    RunFunction(fname, args, Result);
  else
    RunFunction(LowerCase(fname), args, Result);
}

namespace {

// Lower-case name to its place in the registration order.
const std::unordered_map<std::string, int>& EngineFunctionIndex() {
  static const std::unordered_map<std::string, int> index = [] {
    std::unordered_map<std::string, int> m;
    for (int i = 0; i < fnEngineFunctionCount; ++i)
      m.emplace(LowerCase(engine_functions::kTable[i].name), i);
    return m;
  }();
  return index;
}

}  // namespace

int engine_functions::Number(const std::string& name) {
  const auto& index = EngineFunctionIndex();
  const auto it = index.find(name);
  return it == index.end() ? -1 : it->second;
}

void TEVAL::RunFunction(const std::string& fname, const TParamArray& FParam, std::string& Result) {
  int fn = -1;
  if (hintName_ == &fname) {
    fn = hintFn_;  // found when the call was prepared
    hintName_ = nullptr;
  } else {
    const auto& index = EngineFunctionIndex();
    const auto it = index.find(fname);
    if (it != index.end()) fn = it->second;
  }
  // Any other name is left to the subclasses: its value is the empty text.
  if (fn < 0) return;
  switch (engine_functions::kTable[fn].family) {
    case TFnFamily::Core: CallCoreFunction(fn, FParam, Result); break;
    case TFnFamily::Dates: CallDateFunction(fn, FParam, Result); break;
    case TFnFamily::Text: CallTextFunction(fn, FParam, Result); break;
    case TFnFamily::Words: CallWordsFunction(fn, FParam, Result); break;
    case TFnFamily::Cipher: CallCipherFunction(fn, FParam, Result); break;
    case TFnFamily::SqlLookup: CallSqlFunction(fn, FParam, Result); break;
    case TFnFamily::SqlPost: CallSqlPostFunction(fn, FParam, Result); break;
  }
}

void TEVAL::CallCoreFunction(int fn, const TParamArray& FParam, std::string& Result) {
  switch (fn) {
    case fnPower: Result = EvaluatePower(ReadAmount(FParam[1]), ReadAmount(FParam[2])); break;
    case fnAbs: Result = AbsValue(FParam[1]); break;
    case fnIsEmpty: Result = IsEmpty(FParam[1]); break;
    case fnIsEmptyValue: Result = IsEmptyValue(FParam[1], FParam[2]); break;
    case fnIsVarEmpty: Result = IsVarEmpty(FParam[1]); break;
    case fnTrimSpace: Result = RemoveSpaces(FParam[1]); break;
    case fnEval: Result = Eval(FParam[1]); break;
    case fnBuildTreeLink: break;
    case fnNowString: Result = gf().NowString(); break;
    case fnSqlPost:
      if (OnSQLPost) Result = OnSQLPost(FParam[1], FParam[2], FParam[3], FParam[4], FParam[5]);
      break;
    case fnPostFromIview:
      if (OnPostFromIview) Result = OnPostFromIview(FParam[1], FParam[2], FParam[3], FParam[4]);
      break;
    case fnDownloadAttachment:
      if (OnDownLoadAttachment) OnDownLoadAttachment(FParam[1], FParam[2], FParam[3], FParam[4]);
      break;
    default: break;
  }
}

std::string TEVAL::Eval(const std::string& Expr) {
  DynamicCompute = true;
  return Expr;
}

// ---- argument readers ------------------------------------------------------

TDateTime TEVAL::ReadDateArg(const std::string& s) { return StrToDate(s); }

TDateTime TEVAL::ReadDateTimeArg(const std::string& s) { return StrToDateTime(s); }

int32_t TEVAL::ReadIntArg(const std::string& s) {
  // Leading blanks and a sign as the run-time library allows them, but only
  // decimal digits: no hexadecimal forms.
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  bool digits = i < s.size();
  for (; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') digits = false;
  int v = 0;
  if (!digits || !TryStrToInt(s, v)) throw EConvertError("'" + s + "' is not a valid integer value");
  return v;
}

double TEVAL::ReadNumberArg(const std::string& s) { return StrToFloat(s); }

std::string TEVAL::EvaluatePower(double a, double b) {
  std::string result = "0";
  try {
    const double p = std::pow(a, b);
    if (std::isnan(p)) throw Exception("Invalid floating point operation");
    if (std::isinf(p)) throw Exception("Floating point overflow");
    const double scaled = std::nearbyint(p * 10000);  // ties to even in the default mode
    if (!(scaled >= -9223372036854775808.0 && scaled < 9223372036854775808.0))
      throw Exception("Floating point overflow");
    const int64_t n = static_cast<int64_t>(scaled);
    const uint64_t mag = n < 0 ? static_cast<uint64_t>(-(n + 1)) + 1 : static_cast<uint64_t>(n);
    std::string text = std::to_string(mag / 10000);
    std::string frac = std::to_string(mag % 10000);
    frac = std::string(4 - frac.size(), '0') + frac;
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    if (!frac.empty()) text += std::string(1, FormatSettings().DecimalSeparator) + frac;
    result = (n < 0 ? "-" : "") + text;
  } catch (const std::exception& e) {
    LogLine("EvaluatePower", e.what());
    result = "0";
  }
  return result;
}

std::string TEVAL::AbsValue(const std::string& s) {
  return FloatToStr(std::fabs(StrToFloat(Trim(s))));
}

std::string TEVAL::RemoveSpaces(const std::string& s) {
  std::string r;
  r.reserve(s.size());
  for (char c : s)
    if (c != ' ') r += c;
  return r;
}
