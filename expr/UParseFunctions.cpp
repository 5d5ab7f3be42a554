// The dispatcher of the engine's own functions. The bodies that belong to
// the evaluator itself live here (emptiness tests, power, absolute value,
// blank removal, IIF and the eval re-pass); the rest of the library is not
// built yet and says so when called.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/uGeneralFunctions.h"
#include "expr/UParse.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"

namespace {

// The length first: the names are tested one after the other on every call.
template <size_t N>
bool NameIs(const std::string& name, const char (&text)[N]) {
  return name.size() == N - 1 && name.compare(0, N - 1, text, N - 1) == 0;
}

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
  TParamArray cleaned;
  if (marked) {
    cleaned = FParam;
    for (std::string& a : cleaned.items)
      if (a.size() == 3 && a == "~e~") a.clear();
  }
  const TParamArray& args = marked ? cleaned : FParam;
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

// The engine's own functions are the first records of the registry;
// subclasses register theirs after them.
bool TEVAL::IsEngineFunction(const std::string& fname) {
  const size_t n = std::min<size_t>(ValidFncList.size(), kEngineFunctionCount);
  for (size_t i = 0; i < n; ++i)
    if (ValidFncList[i]->Fname == fname) return true;
  return false;
}

void TEVAL::RunFunction(const std::string& fname, const TParamArray& FParam, std::string& Result) {
  if (NameIs(fname, "power")) {
    Result = EvaluatePower(ReadAmount(FParam[1]), ReadAmount(FParam[2]));
  } else if (NameIs(fname, "abs")) {
    Result = AbsValue(FParam[1]);
  } else if (NameIs(fname, "isempty")) {
    Result = IsEmpty(FParam[1]);
  } else if (NameIs(fname, "isemptyvalue")) {
    Result = IsEmptyValue(FParam[1], FParam[2]);
  } else if (NameIs(fname, "isvarempty")) {
    Result = IsVarEmpty(FParam[1]);
  } else if (NameIs(fname, "trimspace")) {
    Result = RemoveSpaces(FParam[1]);
  } else if (NameIs(fname, "iif")) {
    Result = FParam[1] == "0" ? FParam[3] : FParam[2];
  } else if (NameIs(fname, "eval")) {
    Result = FParam[1];
    DynamicCompute = true;
  } else if (IsEngineFunction(fname)) {
    throw Exception("The function " + fname + " is not available in this version of the engine");
  }
  // Any other name is left to the subclasses: its value is the empty text.
}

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
