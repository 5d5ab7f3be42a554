// Number text, separators and rounding; serial numbers and time stamps.

#include <cmath>
#include <cstdlib>

#include "core/uGeneralFunctions.h"
#include "platform/rtl/StrUtils.h"

namespace {

// Integral power in single precision by repeated squaring, widened to double.
// PRound's scale factors must be the very values the platform's other
// programs use, so the inexact negative powers (and the powers above 10^10)
// keep their single-precision error on purpose.
double SinglePower(float base, int exponent) {
  int y = std::abs(exponent);
  float b = base;
  float result = 1.0f;
  while (y > 0) {
    while ((y & 1) == 0) {
      y >>= 1;
      b *= b;
    }
    --y;
    result *= b;
  }
  if (exponent < 0) result = 1.0f / result;
  return static_cast<double>(result);
}

// Number of decimals PRound works at: the characters after the decimal
// separator in the value's 15-digit text, or the text's whole length when it
// has none.
int TextDecimals(double num, const std::string& decimalSeparator) {
  const std::string text = Trim(FloatToStr(num));
  const int p = Pos(decimalSeparator, text);
  if (p == 0) return static_cast<int>(text.size());
  return static_cast<int>(text.size()) - (p + static_cast<int>(decimalSeparator.size()) - 1);
}

// Steps 4 to 7 of the rounding: half up on the scaled value; for negative
// values the remainder is never positive, so they are cut toward zero.
double RoundAt(double num, int n, int d) {
  const double e = SinglePower(10.0f, n);
  const double f = SinglePower(10.0f, n - d);
  double r = num * e;
  // std::trunc instead of a 64-bit integer cast: a huge value must not
  // overflow, and the truncated quotient is the same wherever the cast works.
  const double q = std::trunc(r / f);
  const double rem = r - q * f;
  if (rem >= f / 2)
    r = r + (f - rem);
  else
    r = r - rem;
  return r / e;
}

}  // namespace

// ---- number text, separators and rounding ----------------------------------

std::string TGeneralFunctions::InsertCommas(const std::string& Value) {
  std::string text = RemoveCommas(Trim(Value));
  std::string sign;
  if (!text.empty() && text[0] == '-') {
    sign = "-";
    text.erase(0, 1);
  }
  int p = Pos(LocDecimalSeparator, text);
  if (p == 0) p = static_cast<int>(text.size()) + 1;
  if (p - 3 <= 1) return sign + text;

  std::string result = Copy(text, p - 3, static_cast<int>(text.size()));
  std::string rest = Copy(text, 1, p - 4);
  const size_t g = Millions ? 3 : 2;
  while (!rest.empty()) {
    const size_t take = rest.size() < g ? rest.size() : g;
    result = rest.substr(rest.size() - take) + LocThousandSeparator + result;
    rest.erase(rest.size() - take);
  }
  return sign + result;
}

std::string TGeneralFunctions::InsertSeparator(const std::string& S) { return InsertCommas(S); }

std::string TGeneralFunctions::RemoveCommas(const std::string& S) {
  if (LocThousandSeparator.empty()) return S;
  // One character goes at each place the separator text is found; a search
  // can only find a new occurrence from a little before the deleted place.
  std::string s = S;
  const int back = static_cast<int>(LocThousandSeparator.size()) - 1;
  int p = Pos(LocThousandSeparator, s);
  while (p > 0) {
    Delete(s, p, 1);
    p = PosEx(LocThousandSeparator, s, p - back > 1 ? p - back : 1);
  }
  return s;
}

std::string TGeneralFunctions::RemoveSeparator(const std::string& S) { return RemoveCommas(S); }

std::string TGeneralFunctions::FormatValue(const std::string& value, int Declen) {
  if (value.empty()) return "";
  if (Declen <= 0) return value;
  const int p = Pos(LocDecimalSeparator, value);
  // Stored amounts were written with at least two decimals.
  if (p == 0) return value + LocDecimalSeparator + std::string(Declen < 2 ? 2 : Declen, '0');
  const int decimalsFrom = p + static_cast<int>(LocDecimalSeparator.size());
  return Copy(value + "00000", 1, decimalsFrom - 1 + Declen);
}

std::string TGeneralFunctions::MakeFormatString(int Width, int Decimals) {
  const int hashes = Decimals > 0 ? Width - Decimals - 2 : Width;
  std::string mask(hashes > 0 ? hashes : 0, '#');
  if (Decimals > 0) mask += "0" + LocDecimalSeparator + std::string(Decimals, '0');
  return mask;
}

int32_t TGeneralFunctions::strtointz(const std::string& s) {
  if (Trim(s).empty()) return 0;
  return StrToInt(RemoveCommas(s));
}

double TGeneralFunctions::strtofloatz(const std::string& s) {
  if (Trim(s).empty()) return 0;
  return StrToFloat(RemoveCommas(s));
}

double TGeneralFunctions::PRound(double num, int d) {
  if (num == 0) return 0;
  const int n = TextDecimals(num, LocDecimalSeparator);
  if (d > n) return num;
  return RoundAt(num, n, d);
}

double TGeneralFunctions::RealRound(double num, int d) {
  if (num == 0) return 0;
  return RoundAt(num, TextDecimals(num, LocDecimalSeparator), d);
}

double TGeneralFunctions::GetNumericVerNo(const std::string& verno) {
  std::string digits;
  for (int i = 1; i <= 4; ++i) digits += LeftPad(GetNthString(verno, i, '.'), 2, '0');
  return StrToFloat(digits);
}

void TGeneralFunctions::ZyvGetLocaleInfo() {
  // The locale is the process's fixed defaults; the current settings may
  // already hold an earlier swap and are not where the locale is read.
  const TFormatSettings& locale = DefaultFormatSettings();
  LocDecimalSeparator = std::string(1, locale.DecimalSeparator);
  LocThousandSeparator = std::string(1, locale.ThousandSeparator);
  if (CurrencySeparator.empty() || CurrencySeparator == LocThousandSeparator) return;

  TFormatSettings fs = DefaultFormatSettings();
  fs.ThousandSeparator = CurrencySeparator[0];
  fs.DecimalSeparator = CurrencySeparator == "." ? ',' : '.';
  LocThousandSeparator = CurrencySeparator;
  LocDecimalSeparator = std::string(1, fs.DecimalSeparator);
  FormatSettings() = fs;
}

// ---- serial numbers and time stamps ----------------------------------------

std::string TGeneralFunctions::GetNumber() {
  GlobalSerialNo += 1;
  return LeftPad(IntToStr(SesCount), 3, '0') +
         LeftPad(IntToStr(static_cast<int64_t>(GlobalSerialNo)), 5, '0');
}

double TGeneralFunctions::GenerateNumber() { return StrToFloat(GetNumber()); }

double TGeneralFunctions::Gen_id(const std::string& /*TableName*/, int /*Incr*/) {
  return GenerateNumber();
}

std::string TGeneralFunctions::NowString() {
  const std::string stamp = FormatDateTime("yyyymmddhhnnss", Now());
  if (stamp == lastnowstring)
    ++nownum;
  else
    nownum = 1;
  lastnowstring = stamp;
  return stamp + LeftPad(IntToStr(nownum), 4, '0') + LeftPad(IntToStr(SesCount), 4, '0') +
         LeftPad(IntToStr(SiteNo), LenMaxSiteNo, '0');
}
