// Amounts in words for printed documents. The blanks of the results (double
// blanks before "and" and before "only", leading blanks of the grouping in
// millions) come from the stored words and the joining rules and are kept
// byte for byte: printed layouts and stored comparisons rely on them.

#include <cmath>
#include <cstdint>
#include <string>

#include "core/uGeneralFunctions.h"
#include "expr/UParse.h"
#include "expr/UParseFunctionTable.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"

namespace {

const char* const kOnes[20] = {"",         "One ",     "Two ",       "Three ",    "Four ",
                               "Five ",    "Six ",     "Seven ",     "Eight ",    "Nine ",
                               "Ten ",     "Eleven ",  "Twelve ",    "Thirteen ", "Fourteen ",
                               "Fifteen ", "Sixteen ", "Seventeen ", "Eighteen ", "Nineteen "};
const char* const kTens[10] = {"",       "Ten ",   "Twenty ",  "Thirty ", "Forty ",
                               "Fifty ", "Sixty ", "Seventy ", "Eighty ", "Ninety "};
// By the place of a digit counted from the right (units 1 ... ten-crores 9).
const char* const kPlaces[10] = {"",          "",     "",     "Hundred ", "Thousand ",
                                 "Thousand ", "Lakh", "Lakh", "Crore",    "Crore"};
const char* const kGroupNames[4] = {"Trillion", "Billion", "Million", "Thousand"};
const int64_t kGroupDivisors[4] = {1000000000000, 1000000000, 1000000, 1000};

constexpr size_t kMaxIndianDigits = 9;
// The trillions group reads at most three digits, and a double keeps whole
// units only up to 15 digits.
constexpr size_t kMaxMillionsDigits = 15;
constexpr int kMaxDecimals = 9;

// The texts given to the converters come from number formatting, but the
// converters are public: anything but digits (a sign, a point) would index
// the word tables with a non-digit.
void RequireDigits(const std::string& s) {
  for (char c : s)
    if (c < '0' || c > '9')
      throw EConvertError("'" + s + "' cannot be written in words: only digits can");
}

std::string WithoutLeadingZeros(const std::string& s) {
  const size_t i = s.find_first_not_of('0');
  return i == std::string::npos ? "0" : s.substr(i);
}

// An amount with a fixed number of decimals, split at the point: the
// 15-significant-digit text of the number rounded half up at the last
// decimal, as the documents print the figure beside its words.
struct TFixedAmount {
  std::string whole, fraction;
};

TFixedAmount FixAmount(double amount, int decimals) {
  if (!std::isfinite(amount))
    throw EConvertError("'" + FloatToStr(amount) + "' cannot be written in words");
  TFormatSettings fs = FormatSettings();
  fs.DecimalSeparator = '.';
  const std::string text = FloatToStrF(amount, ffFixed, 15, decimals, fs);
  // A negative amount would read as the words of its magnitude: on a payment
  // document that turns a debit into a credit. Expressions that mean the
  // magnitude write abs() around the amount.
  if (!text.empty() && text[0] == '-')
    throw EConvertError("The negative amount " + text + " cannot be written in words");
  // From 10^15 on the text takes the exponent form: more digits than words.
  if (text.find('E') != std::string::npos)
    throw EConvertError("The amount " + FloatToStr(amount) +
                        " is too large to be written in words");
  TFixedAmount r;
  const size_t dot = text.find('.');
  r.whole = text.substr(0, dot);
  if (dot != std::string::npos) r.fraction = text.substr(dot + 1);
  return r;
}

}  // namespace

void TEVAL::CallWordsFunction(int fn, const TParamArray& FParam, std::string& Result) {
  switch (fn) {
    case fnAmtWord: Result = AmtWord(ReadNumberArg(FParam[1])); break;
    case fnCurrAmtWord: {
      const double amount = ReadNumberArg(FParam[1]);
      const bool mrep = StartsStr("t", LowerCase(FParam[4]));
      Result = CurrAmtWord(amount, FParam[2], FParam[3], mrep, ReadIntArg(FParam[5]));
      break;
    }
    default: break;
  }
}

std::string TEVAL::NumberToWordsIndian(const std::string& s) {
  RequireDigits(s);
  const size_t L = s.size();
  if (L == 0) return "";
  if (L > kMaxIndianDigits)
    throw EConvertError("'" + s + "' cannot be written in words: lakhs and crores take at most " +
                        std::to_string(kMaxIndianDigits) + " digits");
  const bool millions = gf().Millions;
  std::string result;
  size_t pos = 1, last = 0;
  size_t w = L % 2 == 0 ? 1 : 2;
  for (;;) {
    const size_t k = L - pos + 1;
    if (k == 3 || L < 2)
      w = 1;
    else if (L == 2)
      w = 2;
    const std::string chunk = s.substr(pos - 1, w);
    const int n = chunk.size() == 1 ? chunk[0] - '0' : (chunk[0] - '0') * 10 + (chunk[1] - '0');
    std::string words;
    const char* plural = "s ";
    if (n >= 1 && n <= 19) {
      words = kOnes[n];
      if (n == 1) plural = " ";
    } else if (n >= 20) {
      words = kTens[n / 10];
      if (n % 10 != 0) words += kOnes[n % 10];
    }
    if (!words.empty()) {
      if (last == 3 && !millions) result += " and ";
      last = k;
      words += kPlaces[k];
      if (k > 5) words += plural;
      result += words;
    }
    if (pos + w - 1 == L) break;
    pos += w;
    w = 2;
  }
  return result;
}

std::string TEVAL::NumberToWordsMillions(const std::string& s) {
  RequireDigits(s);
  const std::string digits = WithoutLeadingZeros(s);
  if (digits.size() > kMaxMillionsDigits)
    throw EConvertError("'" + s +
                        "' cannot be written in words: the grouping in millions takes at most " +
                        std::to_string(kMaxMillionsDigits) + " digits");
  int64_t a = std::stoll(digits);
  std::string result;
  for (int i = 0; i < 4; ++i) {
    if (a <= 0) continue;
    const int64_t d = kGroupDivisors[i];
    const int64_t g = a / d;
    a -= g * d;
    // A group of zero still leaves its blank: the results begin with them.
    result += " " + NumberToWordsIndian(std::to_string(g));
    if (g != 0) {
      result += " ";
      result += kGroupNames[i];
      result += (g != 1 && i < 3) ? "s" : " ";
    }
  }
  result += " " + NumberToWordsIndian(std::to_string(a));
  return result;
}

std::string TEVAL::AmtWord(double Act_Num) {
  const TFixedAmount f = FixAmount(Act_Num, 2);
  const std::string rupees =
      gf().Millions ? NumberToWordsMillions(f.whole) : NumberToWordsIndian(f.whole);
  std::string text;
  if (!rupees.empty()) text = "Rupees " + rupees;
  const std::string paise = NumberToWordsIndian(f.fraction);
  if (!text.empty() && !paise.empty())
    text += " and Paise " + paise;
  else if (!paise.empty())
    text = "Paise " + paise;
  return text.empty() ? "" : text + " only";
}

std::string TEVAL::CurrAmtWord(double Act_Num, const std::string& CurcyName,
                               const std::string& SubCurcyName, bool MRep, int32_t DecWidth) {
  if (DecWidth < 0)
    throw EConvertError("Format '%16." + std::to_string(DecWidth) +
                        "f' invalid or incompatible with argument");
  if (DecWidth > kMaxDecimals)
    throw EConvertError("An amount with " + std::to_string(DecWidth) +
                        " decimals cannot be written in words: at most " +
                        std::to_string(kMaxDecimals));
  const TFixedAmount f = FixAmount(Act_Num, DecWidth);
  const std::string fractionText = DecWidth == 0 ? "0" : f.fraction;
  const std::string main =
      Trim(gf().Millions || MRep ? NumberToWordsMillions(f.whole) : NumberToWordsIndian(f.whole));
  std::string text;
  if (!main.empty()) text = Trim(CurcyName) + " " + main;
  const std::string fraction = Trim(NumberToWordsIndian(fractionText));
  if (!text.empty() && !fraction.empty())
    text += " and " + SubCurcyName + " " + fraction;
  else if (!fraction.empty())
    text = SubCurcyName + " " + fraction;
  return text.empty() ? "" : text + " only";
}
