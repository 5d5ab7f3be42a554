// Number texts of the run-time library: integers, the general 15-digit form
// of a double, FloatToStrF and FormatFloat. Digits come from integer
// arithmetic and std::to_chars / std::from_chars, so the host locale never
// matters. These run for every operator of an expression, so the common
// values take paths without heap use or the exact-decimal conversion.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"

namespace {

// value = 0.digits x 10^exponent; digits carry no trailing zeros, and a
// zero value has no digits.
struct Decimal {
  bool negative = false;
  std::string digits;
  int exponent = 0;

  bool IsZero() const { return digits.empty(); }
};

void Normalize(Decimal& d) {
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  if (d.digits.empty()) d.exponent = 0;
}

// At most 15 significant digits of a positive finite value without trailing
// zeros: value = 0.digits x 10^exponent.
struct Digits15 {
  char digits[24];
  int count;
  int exponent;
};

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// n x 10^-places for a whole n above zero.
void FromWhole(uint64_t n, int places, Digits15& out) {
  const auto res = std::to_chars(out.digits, out.digits + sizeof out.digits, n);
  const int len = static_cast<int>(res.ptr - out.digits);
  int count = len;
  while (out.digits[count - 1] == '0') --count;
  out.count = count;
  out.exponent = len - places;
}

// The digits the correctly rounded scientific text gives; exact for every
// double, and the reference the quick paths below must agree with.
void ScientificDigits(double a, Digits15& out) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, 14);
  const char* p = buf;
  int n = 0;
  out.digits[n++] = *p++;
  if (*p == '.') {
    ++p;
    while (*p != 'e') out.digits[n++] = *p++;
  }
  ++p;  // 'e'
  const bool negExp = *p == '-';
  ++p;
  int e = 0;
  for (; p < res.ptr; ++p) e = e * 10 + (*p - '0');
  out.exponent = (negExp ? -e : e) + 1;
  while (n > 0 && out.digits[n - 1] == '0') --n;
  out.count = n;
}

// Whole numbers below 10^15 are their own 15 digits. Other values from 10^-5
// up are scaled to a 15-digit integer by an exact power of ten: the product is
// within 1/16 of the exact one, so unless it lies near a half the rounded
// integer is the correctly rounded 15-digit value. Larger whole numbers round
// as integers. The rest, and every exact half, take the scientific text.
void ToDigits15(double a, Digits15& out) {
  if (a < 1e15) {
    const auto n = static_cast<uint64_t>(a);
    if (static_cast<double>(n) == a) {
      FromWhole(n, 0, out);
      return;
    }
    if (a >= 1e-5) {
      // floor(log10(a)) from the binary exponent, possibly one too small;
      // the scaled value is checked against its range below.
      uint64_t bits;
      std::memcpy(&bits, &a, sizeof bits);
      const int e2 = static_cast<int>((bits >> 52) & 0x7FF) - 1023;
      const int m = (e2 * 78913) >> 18;
      int k = 14 - m;
      double p = a * kPow10[k];
      if (p >= 1e15) p = a * kPow10[--k];
      if (p >= 1e14 && p < 1e15) {
        const auto whole = static_cast<uint64_t>(p);
        const double frac = p - static_cast<double>(whole);
        if (std::fabs(frac - 0.5) > 0.07) {
          FromWhole(whole + (frac > 0.5 ? 1 : 0), k, out);
          return;
        }
      }
    }
  } else if (a < 18446744073709551616.0) {
    // Doubles from 2^53 up are whole; below that only whole ones come here.
    // Rounding the exact integer to 15 digits is plain unless the dropped
    // part is exactly a half, which the scientific text decides.
    const auto n = static_cast<uint64_t>(a);
    if (static_cast<double>(n) == a) {
      int dropped = 1;
      while (dropped < 5 && n >= static_cast<uint64_t>(kPow10[15 + dropped])) ++dropped;
      const auto unit = static_cast<uint64_t>(kPow10[dropped]);
      const uint64_t rest = n % unit, half = unit / 2;
      if (rest != half) {
        FromWhole(n / unit + (rest > half ? 1 : 0), -dropped, out);
        return;
      }
    }
  }
  ScientificDigits(a, out);
}

// The value with 15 significant digits, as the system writes a double when no
// format is given; all later rounding works on these decimal digits.
Decimal ToDecimal15(double value) {
  Decimal d;
  d.negative = std::signbit(value);
  if (value == 0) return d;
  Digits15 g;
  ToDigits15(std::fabs(value), g);
  d.digits.assign(g.digits, static_cast<size_t>(g.count));
  d.exponent = g.exponent;
  return d;
}

// Keeps the first n digits, rounding half away from zero.
void RoundAt(Decimal& d, int n) {
  if (n < 0) {
    d.digits.clear();
  } else if (static_cast<size_t>(n) < d.digits.size()) {
    const bool up = d.digits[static_cast<size_t>(n)] >= '5';
    d.digits.resize(static_cast<size_t>(n));
    if (up) {
      while (!d.digits.empty() && d.digits.back() == '9') d.digits.pop_back();
      if (d.digits.empty()) {
        d.digits = "1";
        ++d.exponent;
      } else {
        ++d.digits.back();
      }
    }
  }
  Normalize(d);
}

// Digit for the power of ten q.
char DigitAt(const Decimal& d, int q) {
  const int idx = d.exponent - 1 - q;
  return (idx >= 0 && idx < static_cast<int>(d.digits.size())) ? d.digits[static_cast<size_t>(idx)]
                                                                  : '0';
}

std::string SpecialText(double value) {
  if (std::isnan(value)) return "NAN";
  return value < 0 ? "-INF" : "INF";
}

std::string ExponentDigits(int e, int minDigits) {
  std::string t = std::to_string(e < 0 ? -e : e);
  if (static_cast<int>(t.size()) < minDigits) t.insert(0, static_cast<size_t>(minDigits) - t.size(), '0');
  return t;
}

std::string GeneralText(const Decimal& d, int precision, int digits, const TFormatSettings& fs) {
  if (d.IsZero()) return "0";
  std::string out = d.negative ? "-" : "";
  if (d.exponent > precision || d.exponent < -3) {
    out += d.digits[0];
    if (d.digits.size() > 1) {
      out += fs.DecimalSeparator;
      out.append(d.digits, 1, std::string::npos);
    }
    const int e = d.exponent - 1;
    out += 'E';
    if (e < 0) out += '-';
    out += ExponentDigits(e, std::clamp(digits, 0, 4));
    return out;
  }
  const int len = static_cast<int>(d.digits.size());
  if (d.exponent <= 0) {
    out += '0';
    out += fs.DecimalSeparator;
    out.append(static_cast<size_t>(-d.exponent), '0');
    out += d.digits;
    return out;
  }
  for (int q = d.exponent - 1; q >= 0; --q) out += DigitAt(d, q);
  if (len > d.exponent) {
    out += fs.DecimalSeparator;
    out.append(d.digits, static_cast<size_t>(d.exponent), std::string::npos);
  }
  return out;
}

// Integer digits (at least "0"), grouped when asked, then exactly `decimals`
// decimals.
std::string FixedText(const Decimal& d, int decimals, bool group, const TFormatSettings& fs) {
  std::string out;
  if (d.exponent <= 0) {
    out = "0";
  } else {
    for (int q = d.exponent - 1; q >= 0; --q) {
      out += DigitAt(d, q);
      if (group && q > 0 && q % 3 == 0) out += fs.ThousandSeparator;
    }
  }
  if (decimals > 0) {
    out += fs.DecimalSeparator;
    for (int j = 1; j <= decimals; ++j) out += DigitAt(d, -j);
  }
  return out;
}

}  // namespace

// ---- integers --------------------------------------------------------------

namespace {

// Leading blanks, a sign, then decimal digits, or hex after "$" or "0x".
// Hex texts wrap into the width (as "$FFFFFFFF" reads as -1 in 32 bits).
bool ParseInteger(const std::string& s, int64_t& value, bool wide) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  bool hex = false;
  if (i < s.size() && s[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  if (i >= s.size()) return false;
  const uint64_t hexLimit = wide ? std::numeric_limits<uint64_t>::max() : 0xFFFFFFFFull;
  const uint64_t decLimit =
      wide ? (negative ? (1ull << 63) : (1ull << 63) - 1) : (negative ? (1ull << 31) : (1ull << 31) - 1);
  uint64_t v = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (hex && c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else if (hex && c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else
      return false;
    const uint64_t base = hex ? 16 : 10;
    const uint64_t limit = hex ? hexLimit : decLimit;
    if (v > (limit - digit) / base) return false;
    v = v * base + digit;
  }
  if (hex && !wide) v = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(v))));
  const int64_t signedValue = static_cast<int64_t>(v);
  value = negative ? static_cast<int64_t>(0ull - v) : signedValue;
  return true;
}

[[noreturn]] void InvalidInteger(const std::string& s) {
  throw EConvertError("'" + s + "' is not a valid integer value");
}

}  // namespace

std::string IntToStr(int64_t value) {
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}

bool TryStrToInt(const std::string& s, int& value) {
  int64_t v;
  if (!ParseInteger(s, v, false)) return false;
  value = static_cast<int>(v);
  return true;
}

int StrToInt(const std::string& s) {
  int v;
  if (!TryStrToInt(s, v)) InvalidInteger(s);
  return v;
}

int StrToIntDef(const std::string& s, int def) {
  int v;
  return TryStrToInt(s, v) ? v : def;
}

bool TryStrToInt64(const std::string& s, int64_t& value) { return ParseInteger(s, value, true); }

int64_t StrToInt64(const std::string& s) {
  int64_t v;
  if (!TryStrToInt64(s, v)) InvalidInteger(s);
  return v;
}

int64_t StrToInt64Def(const std::string& s, int64_t def) {
  int64_t v;
  return TryStrToInt64(s, v) ? v : def;
}

// ---- floating point --------------------------------------------------------

// Checks the text in place; from_chars then reads the same slice, through a
// copy with "." only when the settings use another decimal separator.
bool TryStrToFloat(const std::string& s, double& value, const TFormatSettings& fs) {
  const char* p = s.data();
  const char* end = p + s.size();
  while (p < end && *p == ' ') ++p;
  while (end > p && end[-1] == ' ') --end;
  const char* const trimmed = p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  const std::string_view rest(p, static_cast<size_t>(end - p));
  if (rest == "INF" || rest == "inf" || rest == "Inf") {
    value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return true;
  }
  if ((rest == "NAN" || rest == "nan" || rest == "NaN") && p == trimmed) {
    value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  const char* const number = p;
  const char* separator = nullptr;
  int mantissaDigits = 0, intDigits = 0;
  while (p < end && *p >= '0' && *p <= '9') {
    ++p;
    ++mantissaDigits;
    ++intDigits;
  }
  if (p < end && *p == fs.DecimalSeparator) {
    separator = p++;
    while (p < end && *p >= '0' && *p <= '9') {
      ++p;
      ++mantissaDigits;
    }
  }
  if (mantissaDigits == 0) return false;
  int exponent = 0;
  const bool hasExponent = p < end && (*p == 'e' || *p == 'E');
  if (hasExponent) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    const char* start = p;
    while (p < end && *p >= '0' && *p <= '9') ++p;
    if (p == start) return false;
    std::from_chars(start, p, exponent);
    if (start[-1] == '-') exponent = -exponent;
  }
  if (p != end) return false;

  // Up to 15 digits and no exponent: the digits as a whole number and the
  // power of ten are both exact doubles, so one division is correctly
  // rounded, the same double from_chars gives.
  if (!hasExponent && mantissaDigits <= 15) {
    uint64_t n = 0;
    for (const char* q = number; q < end; ++q)
      if (q != separator) n = n * 10 + static_cast<uint64_t>(*q - '0');
    const double whole = static_cast<double>(n);
    const double v = mantissaDigits > intDigits ? whole / kPow10[mantissaDigits - intDigits] : whole;
    value = negative ? -v : v;
    return true;
  }

  const char* first = number;
  const char* last = end;
  char local[128];
  std::string copy;
  if (separator != nullptr && *separator != '.') {
    const size_t len = static_cast<size_t>(end - number);
    char* dst = local;
    if (len > sizeof local) {
      copy.assign(number, len);
      dst = copy.data();
    } else {
      std::copy(number, end, local);
    }
    dst[separator - number] = '.';
    first = dst;
    last = dst + len;
  }
  double v = 0;
  const auto res = std::from_chars(first, last, v);
  if (res.ec == std::errc::result_out_of_range) {
    if (intDigits + exponent > 0) return false;  // overflow
    v = 0;                                        // underflow reads as zero
  } else if (res.ec != std::errc() || res.ptr != last) {
    return false;
  }
  value = negative ? -v : v;
  return true;
}

bool TryStrToFloat(const std::string& s, double& value) {
  return TryStrToFloat(s, value, FormatSettings());
}

double StrToFloat(const std::string& s) {
  double v;
  if (!TryStrToFloat(s, v)) throw EConvertError("'" + s + "' is not a valid floating point value");
  return v;
}

double StrToFloatDef(const std::string& s, double def) {
  double v;
  return TryStrToFloat(s, v) ? v : def;
}

// The general form with 15 digits written straight from the digits into a
// stack buffer: one string built, no other allocation.
std::string FloatToStr(double value, const TFormatSettings& fs) {
  if (!std::isfinite(value)) return SpecialText(value);
  if (value == 0) return "0";
  Digits15 g;
  ToDigits15(std::fabs(value), g);
  char buf[48];
  char* o = buf;
  if (value < 0) *o++ = '-';
  const int n = g.count, ex = g.exponent;
  if (ex > 15 || ex < -3) {
    *o++ = g.digits[0];
    if (n > 1) {
      *o++ = fs.DecimalSeparator;
      for (int j = 1; j < n; ++j) *o++ = g.digits[j];
    }
    *o++ = 'E';
    int e = ex - 1;
    if (e < 0) {
      *o++ = '-';
      e = -e;
    }
    o = std::to_chars(o, buf + sizeof buf, e).ptr;
  } else if (ex <= 0) {
    *o++ = '0';
    *o++ = fs.DecimalSeparator;
    for (int j = 0; j < -ex; ++j) *o++ = '0';
    for (int j = 0; j < n; ++j) *o++ = g.digits[j];
  } else {
    const int whole = std::min(n, ex);
    for (int j = 0; j < whole; ++j) *o++ = g.digits[j];
    for (int j = whole; j < ex; ++j) *o++ = '0';
    if (n > ex) {
      *o++ = fs.DecimalSeparator;
      for (int j = ex; j < n; ++j) *o++ = g.digits[j];
    }
  }
  return std::string(buf, o);
}

std::string FloatToStr(double value) { return FloatToStr(value, FormatSettings()); }

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& fs) {
  if (!std::isfinite(value)) return SpecialText(value);
  precision = std::clamp(precision, 1, 15);
  digits = std::clamp(digits, 0, 18);
  Decimal d = ToDecimal15(value);
  switch (format) {
    case ffGeneral:
      RoundAt(d, precision);
      return GeneralText(d, precision, digits, fs);
    case ffExponent: {
      RoundAt(d, precision);
      std::string out = (d.negative && !d.IsZero()) ? "-" : "";
      const int e = d.IsZero() ? 0 : d.exponent - 1;
      const Decimal shifted{d.negative, d.digits, 1};
      out += DigitAt(shifted, 0);
      if (precision > 1) {
        out += fs.DecimalSeparator;
        for (int j = 1; j < precision; ++j) out += DigitAt(shifted, -j);
      }
      out += 'E';
      out += e < 0 ? '-' : '+';
      out += ExponentDigits(e, std::min(digits, 4));
      return out;
    }
    case ffFixed:
    case ffNumber:
    case ffCurrency: {
      if (d.exponent > precision) {
        RoundAt(d, precision);
        return GeneralText(d, precision, 0, fs);
      }
      RoundAt(d, std::min(precision, d.exponent + digits));
      std::string text = FixedText(d, digits, format != ffFixed, fs);
      const bool minus = d.negative && !d.IsZero();
      if (format == ffCurrency) text = fs.CurrencyString + text;
      return minus ? "-" + text : text;
    }
  }
  return FloatToStr(value, fs);
}

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits) {
  return FloatToStrF(value, format, precision, digits, FormatSettings());
}

// ---- FormatFloat -----------------------------------------------------------

namespace {

// What one section of a FormatFloat mask asks for.
struct SectionInfo {
  int digitCount = 0;    // "0" and "#" placeholders
  int decimalIndex = -1; // placeholders before the first "."
  int firstZero = 32767; // index of the first "0" placeholder
  int lastZero = 0;      // placeholders up to and including the last "0"
  bool thousands = false;
  bool scientific = false;
};

size_t SkipQuoted(const std::string& s, size_t i) {
  const size_t close = s.find(s[i], i + 1);
  return close == std::string::npos ? s.size() : close + 1;
}

bool IsExponentMark(const std::string& s, size_t i) {
  return (s[i] == 'E' || s[i] == 'e') && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-');
}

std::vector<std::string> SplitSections(const std::string& fmt) {
  std::vector<std::string> sections;
  size_t start = 0, i = 0;
  while (i < fmt.size()) {
    if (fmt[i] == '\'' || fmt[i] == '"') {
      i = SkipQuoted(fmt, i);
    } else if (fmt[i] == ';') {
      sections.push_back(fmt.substr(start, i - start));
      start = ++i;
    } else {
      ++i;
    }
  }
  sections.push_back(fmt.substr(start));
  return sections;
}

SectionInfo ScanSection(const std::string& sec) {
  SectionInfo info;
  size_t i = 0;
  while (i < sec.size()) {
    const char c = sec[i];
    if (c == '0' || c == '#') {
      if (c == '0' && info.digitCount < info.firstZero) info.firstZero = info.digitCount;
      ++info.digitCount;
      if (c == '0') info.lastZero = info.digitCount;
      ++i;
    } else if (c == '.') {
      if (info.decimalIndex < 0) info.decimalIndex = info.digitCount;
      ++i;
    } else if (c == ',') {
      info.thousands = true;
      ++i;
    } else if (c == '\'' || c == '"') {
      i = SkipQuoted(sec, i);
    } else if (IsExponentMark(sec, i)) {
      info.scientific = true;
      i += 2;
      while (i < sec.size() && sec[i] == '0') ++i;
    } else {
      ++i;
    }
  }
  if (info.decimalIndex < 0) info.decimalIndex = info.digitCount;
  return info;
}

Decimal RoundForSection(Decimal d, const SectionInfo& info) {
  if (info.scientific)
    RoundAt(d, std::min(info.digitCount, 15));
  else
    RoundAt(d, d.exponent + (info.digitCount - info.decimalIndex));
  return d;
}

std::string ApplySection(const std::string& sec, const SectionInfo& info, const Decimal& value,
                         const TFormatSettings& fs) {
  // In scientific form the digits are shifted to fill the integer
  // placeholders exactly; the shift is the exponent written.
  Decimal d = value;
  int shownExponent = 0;
  if (info.scientific && !d.IsZero()) {
    shownExponent = d.exponent - info.decimalIndex;
    d.exponent = info.decimalIndex;
  }
  const int maxDec = info.digitCount - info.decimalIndex;
  const int minDec = std::max(0, info.lastZero - info.decimalIndex);
  const int available = std::clamp(static_cast<int>(d.digits.size()) - d.exponent, 0, maxDec);
  const int fracShown = std::max(minDec, available);

  std::string out;
  auto emit = [&](int q) {
    out += DigitAt(d, q);
    if (info.thousands && !info.scientific && q > 0 && q % 3 == 0) out += fs.ThousandSeparator;
  };
  auto emitLeading = [&](int above) {
    for (int q = d.exponent - 1; q > above; --q) emit(q);
  };

  int k = 0;
  bool pointDone = false;
  size_t i = 0;
  while (i < sec.size()) {
    const char c = sec[i];
    if (c == '0' || c == '#') {
      if (k < info.decimalIndex) {
        const int p = info.decimalIndex - 1 - k;
        if (k == 0) emitLeading(p);
        if (p < d.exponent || k >= info.firstZero) emit(p);
      } else {
        const int j = k - info.decimalIndex + 1;
        if (j <= fracShown) out += DigitAt(d, -j);
      }
      ++k;
      ++i;
    } else if (c == '.') {
      if (!pointDone) {
        pointDone = true;
        if (info.decimalIndex == 0) emitLeading(-1);
        if (fracShown > 0) out += fs.DecimalSeparator;
      }
      ++i;
    } else if (c == ',') {
      ++i;
    } else if (c == '\'' || c == '"') {
      const size_t close = sec.find(c, i + 1);
      const size_t end = close == std::string::npos ? sec.size() : close;
      out.append(sec, i + 1, end - (i + 1));
      i = close == std::string::npos ? sec.size() : close + 1;
    } else if (info.scientific && IsExponentMark(sec, i)) {
      out += c;
      if (sec[i + 1] == '+')
        out += shownExponent < 0 ? '-' : '+';
      else if (shownExponent < 0)
        out += '-';
      i += 2;
      int zeros = 0;
      while (i < sec.size() && sec[i] == '0') {
        ++zeros;
        ++i;
      }
      out += ExponentDigits(shownExponent, std::min(zeros, 4));
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

}  // namespace

std::string FormatFloat(const std::string& fmt, double value, const TFormatSettings& fs) {
  if (fmt.empty() || !std::isfinite(value)) return FloatToStr(value, fs);
  const std::vector<std::string> sections = SplitSections(fmt);
  auto usable = [&](size_t n) { return n < sections.size() && !sections[n].empty(); };

  const Decimal raw = ToDecimal15(value);
  size_t pick = raw.IsZero() ? 2 : (raw.negative ? 1 : 0);
  if (!usable(pick)) pick = 0;
  SectionInfo info = ScanSection(sections[pick]);
  Decimal d = RoundForSection(raw, info);
  if (!info.scientific && d.exponent > 18) return FloatToStr(value, fs);
  if (d.IsZero() && pick != 2 && usable(2)) {
    pick = 2;
    info = ScanSection(sections[pick]);
    d = RoundForSection(raw, info);
  }
  // The positive section serves negative values with a sign in front; a
  // value that rounds to zero shows none.
  const bool minus = raw.negative && pick == 0 && !d.IsZero();
  return (minus ? "-" : "") + ApplySection(sections[pick], info, d, fs);
}

std::string FormatFloat(const std::string& fmt, double value) {
  return FormatFloat(fmt, value, FormatSettings());
}
