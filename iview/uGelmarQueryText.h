#pragma once
// Helpers the iview engine's row loop, totals and sinks share: properties of
// definition nodes, and the three number texts the rows are written in.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/xml/XmlDom.h"

namespace iview {

// A property's text; a missing one reads as "" and is not added.
inline std::string Prop(const IXMLNode& n, const std::string& name) {
  if (!n) return "";
  IXMLNode p = n.ChildNodes().FindNode(name);
  return p ? p.Text() : "";
}

inline bool Flag(const IXMLNode& n, const std::string& name) {
  return LowerCase(Prop(n, name)) == "true";
}

// The variable type letter of a data type ("c" when there is none).
inline char TypeLetter(const std::string& datatype) {
  if (datatype.empty()) return 'c';
  const char c = datatype[0];
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// The letter of ColTypes at column index i. A column whose type is blank
// adds no letter, so the last columns of such a definition have none: their
// variables take the text type.
inline std::string ColTypeAt(const std::string& types, int32_t i) {
  return i >= 0 && static_cast<size_t>(i) < types.size() ? types.substr(static_cast<size_t>(i), 1) : std::string();
}

// s == lit, compared inline: asked for every column of every row.
inline bool Equals(const std::string& s, std::string_view lit) {
  return s.size() == lit.size() && std::memcmp(s.data(), lit.data(), lit.size()) == 0;
}

// LowerCase(datatype) == the one letter t, without the copy: asked for
// every column of every row.
inline bool IsType(const std::string& datatype, char t) {
  return datatype.size() == 1 && (datatype[0] == t || datatype[0] == t - 32);
}

inline bool Blank(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) > 32) return false;
  return true;
}

// A number text as the rows read it; blank counts as 0.
inline double Num(const std::string& s) {
  if (s.empty()) return 0.0;
  if (static_cast<unsigned char>(s.front()) > 32 && static_cast<unsigned char>(s.back()) > 32)
    return StrToFloat(s);
  const std::string t = Trim(s);
  return t.empty() ? 0.0 : StrToFloat(t);
}

// Num(s) for a plain decimal s ("-12", "3.25", no blanks, at most 15
// digits), read as StrToFloat reads such a text: the digits as a whole
// number divided by the power of ten, both exact, so the one division is
// the correctly rounded number. False (v untouched) for any other text.
inline bool PlainDecimalNumber(const std::string& s, double& v) {
  static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const size_t n = s.size();
  size_t i = 0;
  const bool negative = n > 0 && s[0] == '-';
  if (negative) ++i;
  const char separator = FormatSettings().DecimalSeparator;
  uint64_t whole = 0;
  int digits = 0, intDigits = -1;
  for (; i < n; ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      whole = whole * 10 + static_cast<uint64_t>(c - '0');
      ++digits;
    } else if (c == separator && intDigits < 0 && digits > 0) {
      intDigits = digits;
    } else {
      return false;
    }
  }
  if (digits == 0 || digits > 15 || intDigits == digits) return false;
  const double w = static_cast<double>(whole);
  const double r = intDigits < 0 ? w : w / kPow10[digits - intDigits];
  v = negative ? -r : r;
  return true;
}

// Data rows: fixed-point text with the column's decimals.
inline std::string FixedText(double v, int32_t decimals) {
  return FloatToStrF(v, ffFixed, 15, decimals < 0 ? 0 : decimals);
}

// A plain decimal text ("-12", "0.5"): an optional "-", digits without a
// leading zero, then at most one "." followed by digits, and nothing else.
struct TPlainDecimal {
  bool negative = false, nonZero = false;
  size_t intStart = 0, intDigits = 0, fracStart = 0, frac = 0;
};

inline bool ScanPlainDecimal(const std::string& v, TPlainDecimal& d) {
  const size_t n = v.size();
  size_t i = 0;
  d.negative = n > 0 && v[0] == '-';
  if (d.negative) ++i;
  d.intStart = i;
  d.nonZero = false;
  while (i < n && v[i] >= '0' && v[i] <= '9') d.nonZero |= v[i++] != '0';
  d.intDigits = i - d.intStart;
  if (d.intDigits == 0 || (d.intDigits > 1 && v[d.intStart] == '0')) return false;
  d.fracStart = i;
  d.frac = 0;
  if (i < n && v[i] == '.') {
    d.fracStart = ++i;
    while (i < n && v[i] >= '0' && v[i] <= '9') d.nonZero |= v[i++] != '0';
    d.frac = i - d.fracStart;
    if (d.frac == 0) return false;
  }
  return i == n;
}

// FixedText(Num(v), decimals) without the round trip, when v is already a
// plain decimal of at most that many decimals and 15 digits: the number
// read from it has exactly those digits, so the text is v with zeros added.
// False (out untouched) for any other text.
inline bool PlainFixedText(const std::string& v, int32_t decimals, std::string* out) {
  if (decimals < 0) decimals = 0;
  if (decimals > 18 || FormatSettings().DecimalSeparator != '.') return false;
  TPlainDecimal d;
  // "-0" reads as a zero that is written without its sign.
  if (!ScanPlainDecimal(v, d) || d.frac > static_cast<size_t>(decimals) || d.intDigits + d.frac > 15 ||
      (d.negative && !d.nonZero))
    return false;
  if (!out) return d.frac == static_cast<size_t>(decimals);
  out->assign(v);
  if (decimals > 0) {
    if (d.frac == 0) *out += '.';
    out->append(static_cast<size_t>(decimals) - d.frac, '0');
  }
  return true;
}

inline bool PlainFixedText(const std::string& v, int32_t decimals, std::string& out) {
  return PlainFixedText(v, decimals, &out);
}

// v is a plain decimal with exactly that many decimals: its own fixed text.
inline bool IsPlainFixedText(const std::string& v, int32_t decimals) {
  return PlainFixedText(v, decimals, nullptr);
}

// FixedText(Num(v), decimals) for a plain decimal v ("-12.345") with more
// decimals than that and at most 15 digits in all: those digits are the
// number's own 15 digits, which the fixed-point conversion rounds half away
// from zero, as done here on the text. False (out untouched) otherwise.
inline bool RoundedPlainText(const std::string& v, int32_t decimals, std::string& out) {
  if (decimals < 0) decimals = 0;
  if (decimals > 18 || FormatSettings().DecimalSeparator != '.') return false;
  TPlainDecimal p;
  const auto kept = static_cast<size_t>(decimals);
  if (!ScanPlainDecimal(v, p) || p.frac <= kept || p.intDigits + p.frac > 15) return false;
  const bool negative = p.negative;
  const size_t intStart = p.intStart, intDigits = p.intDigits, fracStart = p.fracStart;
  // The kept digits, one place in front for a carry out of the first.
  char d[17];
  d[0] = '0';
  std::memcpy(d + 1, v.data() + intStart, intDigits);
  std::memcpy(d + 1 + intDigits, v.data() + fracStart, kept);
  const size_t len = 1 + intDigits + kept;
  if (v[fracStart + kept] >= '5') {
    size_t k = len;
    while (d[--k] == '9') d[k] = '0';
    ++d[k];
  }
  const size_t first = d[0] == '0' ? 1 : 0;
  bool zero = true;
  for (size_t k = first; k < len; ++k) zero &= d[k] == '0';
  out.clear();
  if (negative && !zero) out += '-';
  out.append(d + first, 1 + intDigits - first);
  if (kept > 0) {
    out += '.';
    out.append(d + 1 + intDigits, kept);
  }
  return true;
}

// Totals: the general 15-digit form. A whole number below 10^15 is its
// digits, written here without the general conversion: totals are written
// for every row.
// The decimal digits of n, with a "-" before them when n is negative,
// written from buf on (room for 20 characters); the end is returned. The
// totals of every row are written so.
inline char* IntDigits(int64_t n, char* buf) {
  uint64_t a = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  char rev[20];
  int k = 0;
  do {
    rev[k++] = static_cast<char>('0' + a % 10);
    a /= 10;
  } while (a != 0);
  if (n < 0) *buf++ = '-';
  while (k > 0) *buf++ = rev[--k];
  return buf;
}

// GeneralTextTo writes it into out, which keeps its buffer.
inline void GeneralTextTo(double v, std::string& out);

inline std::string GeneralText(double v) {
  std::string out;
  GeneralTextTo(v, out);
  return out;
}

inline void GeneralTextTo(double v, std::string& out) {
  if (v > -1e15 && v < 1e15) {
    const auto n = static_cast<int64_t>(v);
    if (n != 0 && static_cast<double>(n) == v) {
      char buf[24];
      out.assign(buf, IntDigits(n, buf));
      return;
    }
  }
  // A multiple of 1/16 below 10^10 is exactly its digits and at most four
  // decimals, 14 digits in all, which is what the general form writes.
  if (v != 0 && std::fabs(v) < 1e10 && v * 16.0 == std::floor(v * 16.0)) {
    const int64_t k = static_cast<int64_t>(v * 10000.0);  // exact: 625 per sixteenth
    const uint64_t a = k < 0 ? static_cast<uint64_t>(-k) : static_cast<uint64_t>(k);
    char buf[32];
    char* p = buf;
    if (k < 0) *p++ = '-';
    p = IntDigits(static_cast<int64_t>(a / 10000), p);
    uint64_t frac = a % 10000;
    if (frac != 0) {
      *p++ = FormatSettings().DecimalSeparator;
      int digits = 4;
      while (frac % 10 == 0) {
        frac /= 10;
        --digits;
      }
      for (int i = digits - 1; i >= 0; --i) {
        p[i] = static_cast<char>('0' + frac % 10);
        frac /= 10;
      }
      p += digits;
    }
    out.assign(buf, p);
    return;
  }
  out = FloatToStr(v);
}

// Whether Num(GeneralText(v)) is v again: a multiple of 1/16 below 10^10
// has at most 14 significant digits, and the text writes them all.
inline bool ExactInGeneralText(double v) {
  if (v == 0 || !(std::fabs(v) < 1e10)) return false;
  // Below 1.6e11 in size: the whole part fits the integer, and the cast
  // takes no library call, as floor can (every total of every row asks).
  const double sixteenths = v * 16.0;
  return sixteenths == static_cast<double>(static_cast<int64_t>(sixteenths));
}

// Grouped rows and the grand-total row count in fixed point with four
// decimals, as a currency amount does.
inline int64_t ToCurr(double v) { return std::llround(v * 10000.0); }
inline std::string CurrText(int64_t c) { return FloatToStr(static_cast<double>(c) / 10000.0); }

}  // namespace iview
