// The text and number functions of the library and the padding routines.
// Text functions count characters (UTF-8 code points), never bytes. The
// rounding routines keep their historical arithmetic on purpose: amounts
// stored by earlier runs were rounded that way, and a changed rounding would
// make recomputed documents disagree with them.

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>

#include "core/uGeneralFunctions.h"
#include "expr/UParse.h"
#include "expr/UParseFunctionTable.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"

namespace {

// The number of "Val": digit-group separators removed, and a text in
// brackets read as an accounting negative ("(1,234.50)" is -1234.5).
double ReadValText(const std::string& text, TGeneralFunctions& g) {
  std::string s = text.empty() ? "0" : g.RemoveCommas(text);
  if (s.empty()) s = "0";
  bool negative = false;
  if (s[0] == '(') {
    negative = true;
    s = Utf8Copy(s, 2, static_cast<int>(Utf8Length(s)) - 2);
  }
  const double d = StrToFloat(s);
  return negative ? -d : d;
}

// 10 to the power e, held in single precision as Round has always held its
// scale factors: 10^11 and above are not exact there, and the results of
// Round on numbers with many decimals carry that error.
double SinglePowerOfTen(int64_t e) {
  const double full = std::pow(10.0, static_cast<double>(e));
  if (!(full <= FLT_MAX)) throw Exception("Floating point overflow");
  return static_cast<double>(static_cast<float>(full));
}

int32_t IntegerResult(double r, const char* fn, double val) {
  if (!(r >= INT32_MIN && r <= INT32_MAX))
    throw Exception(std::string(fn) + " of " + FloatToStr(val) +
                    " is outside the range of an integer");
  return static_cast<int32_t>(r);
}

}  // namespace

void TEVAL::CallTextFunction(int fn, const TParamArray& FParam, std::string& Result) {
  switch (fn) {
    case fnUpper: Result = Upper(FParam[1]); break;
    case fnLower: Result = Lower(FParam[1]); break;
    case fnTrim: Result = Trim(FParam[1]); break;
    case fnSubStr:
      Result = SubStr(FParam[1], ReadIntArg(FParam[2]), ReadIntArg(FParam[3]));
      break;
    case fnStuff: Result = Stuff(FParam[1], FParam[2], ReadIntArg(FParam[3])); break;
    case fnGetLength: Result = GetLength(FParam[1]); break;
    case fnExtractNum: Result = ExtractNum(FParam[1]); break;
    case fnFindAndReplace: Result = FindAndReplace(FParam[1], FParam[2], FParam[3]); break;
    case fnVal:
      try {
        Result = FloatToStr(ReadValText(FParam[1], gf()));
      } catch (const std::exception& e) {
        LogLine("CallFunction", e.what());
        Result = "0";
      }
      break;
    case fnStr: Result = Str(ReadNumberArg(FParam[1])); break;
    case fnRound:
      Result = FloatToStr(Round(ReadNumberArg(FParam[1]), ReadIntArg(FParam[2])));
      break;
    case fnRnd: Result = FloatToStr(Rnd(ReadNumberArg(FParam[1]), ReadIntArg(FParam[2]))); break;
    case fnMod: {
      const int32_t a = ReadIntArg(FParam[1]);
      const int32_t b = ReadIntArg(FParam[2]);
      if (b == 0) throw Exception("Division by zero in mod(" + IntToStr(a) + ", 0)");
      // Every number divides by -1 without remainder; the machine division
      // of the smallest integer by -1 would trap instead.
      Result = IntToStr(b == -1 ? 0 : a % b);
      break;
    }
    case fnZyvCeil: Result = IntToStr(ZyvCeil(ReadNumberArg(FParam[1]))); break;
    case fnZyvFloor: Result = IntToStr(ZyvFloor(ReadNumberArg(FParam[1]))); break;
    case fnIIF: Result = IIF(FParam[1], FParam[2], FParam[3]); break;
    case fnRegVar:
      // A call without a type letter keeps the value as plain text.
      RegisterVar(FParam[1], FParam[2].empty() ? 'c' : FParam[2][0], FParam[3]);
      break;
    default: break;
  }
}

// ---- text ----------------------------------------------------------------------

std::string TEVAL::Upper(const std::string& Str) { return UpperCase(Str); }

std::string TEVAL::Lower(const std::string& Str) { return LowerCase(Str); }

std::string TEVAL::SubStr(const std::string& S, int32_t Sposn, int32_t Num) {
  if (LowerCase(S) == "null") return "";
  return Utf8Copy(S, Sposn, Num);
}

std::string TEVAL::Stuff(const std::string& Str1, const std::string& Str2, int32_t P) {
  if (Tracing()) {
    Trace("   Executing Stuff()");
    Trace("   Parameters :");
    Trace("   Param 1 - " + Str1);
    Trace("   Param 2 - " + Str2);
  }
  const int64_t length = static_cast<int64_t>(Utf8Length(Str1));
  if (P > length || Str2.empty()) {
    Trace("   Position is out of focus or Param 2 is empty.");
    return "";
  }
  if (P <= 1) return Str2 + Str1;
  return Utf8Copy(Str1, 1, P - 1) + Str2 + Utf8Copy(Str1, P, static_cast<int>(length));
}

std::string TEVAL::GetLength(const std::string& s) {
  return IntToStr(static_cast<int64_t>(Utf8Length(s)));
}

std::string TEVAL::ExtractNum(const std::string& s) {
  const auto numeric = [](char c) { return (c >= '0' && c <= '9') || c == '.' || c == '-'; };
  size_t i = 0;
  while (i < s.size() && !numeric(s[i])) ++i;
  size_t j = i;
  while (j < s.size() && numeric(s[j])) ++j;
  return s.substr(i, j - i);
}

std::string TEVAL::FindAndReplace(const std::string& S, const std::string& FindWhat,
                                  const std::string& ReplaceWith) {
  return StringReplace(S, FindWhat, ReplaceWith);
}

std::string TEVAL::Lpad(const std::string& str, int32_t Width, char padChar) {
  const int64_t missing = static_cast<int64_t>(Width) - static_cast<int64_t>(Utf8Length(str));
  if (missing <= 0) return str;
  return std::string(static_cast<size_t>(missing), padChar == '\0' ? ' ' : padChar) + str;
}

std::string TEVAL::Rpad(const std::string& str, int32_t Width, char padChar) {
  const int64_t missing = static_cast<int64_t>(Width) - static_cast<int64_t>(Utf8Length(str));
  if (missing <= 0) return str;
  return str + std::string(static_cast<size_t>(missing), padChar == '\0' ? ' ' : padChar);
}

// ---- numbers -------------------------------------------------------------------

std::string TEVAL::Str(double Num) { return FloatToStr(Num); }

// Half up at D decimals for positive numbers; a negative number's remainder
// is never positive, so it is cut toward zero instead (-2.345 gives -2.34).
// The number of decimals is read from the number's text; a text without a
// decimal point counts its whole length.
double TEVAL::Round(double Num, int32_t D) {
  if (Num == 0) return 0;
  if (!std::isfinite(Num)) return Num;
  const std::string text = FloatToStr(Num);
  const size_t dot = text.find('.');
  const int64_t k = static_cast<int64_t>(dot == std::string::npos ? text.size()
                                                                   : text.size() - dot - 1);
  if (D > k) return Num;
  const double p = SinglePowerOfTen(k);
  const double q = SinglePowerOfTen(k - D);
  double N = Num * p;
  const double r = N - std::trunc(N / q) * q;
  N = r >= q / 2 ? N + (q - r) : N - r;
  const double result = N / p;
  if (!std::isfinite(result)) throw Exception("Floating point overflow");
  return result;
}

// To the next multiple of RV hundredths when the remainder is at least half
// a step (RV / 2 cut toward zero), else down to the multiple below.
double TEVAL::Rnd(double Frm, int32_t RV) {
  if (RV == 0) throw Exception("Division by zero in Rnd: the step is 0");
  const double step = RV;
  const double a = std::trunc(Frm * 100);
  if (!std::isfinite(a)) throw Exception("Invalid floating point operation");
  const double b = std::trunc(step / 2);
  const double c = a - step * std::trunc(a / step);
  return c >= b ? (a + step - c) / 100 : (a - c) / 100;
}

int32_t TEVAL::ZyvCeil(double val) {
  const double whole = std::trunc(val);
  return IntegerResult(val - whole > 0 ? whole + 1 : whole, "ZyvCeil", val);
}

int32_t TEVAL::ZyvFloor(double val) {
  const double whole = std::trunc(val);
  return IntegerResult(val - whole < 0 ? whole - 1 : whole, "ZyvFloor", val);
}

// ---- other ---------------------------------------------------------------------

// Only the operators' false ("0") is false: the empty text and "F" are true.
std::string TEVAL::IIF(const std::string& BoolExpression, const std::string& True_Res,
                       const std::string& False_Res) {
  return BoolExpression == "0" ? False_Res : True_Res;
}
