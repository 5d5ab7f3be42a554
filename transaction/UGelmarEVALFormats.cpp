// Formatting and number functions: fixed decimals (cut, never rounded),
// grouping in thousands or in the lakh style, markers for negative amounts
// and for the marked side of an account class, padding, integer part,
// remainder and the round-off of a grid column's total.

#include <algorithm>
#include <cmath>

#include "transaction/UGelmarEVAL.h"

#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"

// Works on numbers as text, so that decimals can be cut and digits grouped without further
// arithmetic. FormatAmount and FormatAccAmount pass the absolute value through FormatValue, which
// calls InsertCommas last, and then add their own marker for the sign. The remaining functions are
// independent helpers, except GetRoundOff, which reads grid rows through GetValue.
std::string TGelmarEVAL::StripCommas(const std::string& text) {
  std::string r;
  for (char c : text)
    if (c != ',') r += c;
  return r;
}

std::string TGelmarEVAL::InsertCommas(const std::string& text, const std::string& MillionRep) {
  // Commas already present are removed first, so grouped text can be grouped again in the other
  // style.
  std::string s = StripCommas(Trim(text));
  std::string sign;
  if (!s.empty() && s[0] == '-') {
    sign = "-";
    s.erase(0, 1);
  }
  const size_t dot = s.find('.');
  // p is the 1-based place of the decimal point, or one past the last digit when there is none.
  const int p = dot == std::string::npos ? static_cast<int>(s.size()) + 1 : static_cast<int>(dot) + 1;
  const size_t group = LowerCase(MillionRep) == "t" ? 3 : 2;
  if (p - 3 > 1) {
    // The last three whole digits stay together with the decimals. "1234567.50" splits into "1234"
    // and "567.50"; groups of two then give "12,34,567.50", groups of three "1,234,567.50".
    std::string tail = s.substr(p - 4);
    std::string rest = s.substr(0, p - 4);
    while (rest.size() >= group) {
      tail = rest.substr(rest.size() - group) + "," + tail;
      rest.erase(rest.size() - group);
    }
    // An empty rest must not leave a comma in front.
    s = rest.empty() ? tail : rest + "," + tail;
  }
  return sign + s;
}

std::string TGelmarEVAL::FormatValue(const std::string& value, int32_t Declen,
                                     const std::string& ApplyCommas,
                                     const std::string& MillionRep) {
  if (value.empty()) return "";
  std::string r;
  const size_t dot = value.find('.');
  if (dot != std::string::npos) {
    // Surplus decimals are cut; missing ones are filled from 21 zeros, so a
    // longer request gives a shorter text.
    r = value;
    if (Declen > 0) {
      const std::string padded = value + std::string(21, '0');
      // With Declen 2, "12.345" becomes "12.34"; with 3, "12.5" becomes "12.500". A Declen of 0 or
      // less keeps the decimals as they are.
      r = padded.substr(0, std::min(padded.size(), dot + 1 + static_cast<size_t>(Declen)));
    }
  } else {
    r = Declen > 0 ? value + "." + std::string(Declen, '0') : value;
  }
  if (LowerCase(ApplyCommas) == "t") r = InsertCommas(r, MillionRep);
  return r;
}

std::string TGelmarEVAL::FormatAmount(double Value, int32_t DecLen, const std::string& withComma,
                                      const std::string& MillionRep,
                                      const std::string& NegativeRep,
                                      const std::string& PositiveRep) {
  const std::string text = FormatValue(FloatToStr(std::fabs(Value)), DecLen, withComma, MillionRep);
  // "br" in either argument selects brackets for negative amounts and no marker for the others. It
  // is matched in lower case only.
  if (NegativeRep == "br" || PositiveRep == "br") return Value < 0 ? "(" + text + ")" : text;
  // Trim removes the space left by an empty marker. -5 with NegativeRep "Cr" and no decimals gives
  // "5 Cr".
  return Trim(text + " " + (Value < 0 ? NegativeRep : PositiveRep));
}

std::string TGelmarEVAL::FormatAccAmount(double Value, int32_t DecLen,
                                         const std::string& withComma,
                                         const std::string& MillionRep, const std::string& MALIE,
                                         const std::string& Rep) {
  const std::string text = FormatValue(FloatToStr(std::fabs(Value)), DecLen, withComma, MillionRep);
  const std::string cls = LowerCase(Trim(MALIE));
  const std::string marker = LowerCase(Rep);
  bool marked = false;
  // Classes a and e are marked below zero, l and i above it. Zero and other classes are never
  // marked.
  if (cls == "a" || cls == "e") marked = Value < 0;
  else if (cls == "l" || cls == "i") marked = Value > 0;
  if (!marked) return text;
  // The marker is printed in lower case whatever the case of Rep. -1500 in class "a" with two
  // decimals, commas and "br" gives "(1,500.00)".
  return marker == "br" ? "(" + text + ")" : text + " " + marker;
}

std::string TGelmarEVAL::LeftPad(const std::string& S, int32_t MaxLength, char c) {
  // The signed comparison also covers a negative MaxLength, which returns S unchanged. Longer text
  // is never cut; "7" padded to 3 with '0' gives "007".
  if (static_cast<int32_t>(S.size()) >= MaxLength) return S;
  return std::string(MaxLength - S.size(), c) + S;
}

std::string TGelmarEVAL::Pad(const std::string& S, int32_t MaxLength, char c) {
  if (static_cast<int32_t>(S.size()) >= MaxLength) return S;
  return S + std::string(MaxLength - S.size(), c);
}

// Cuts toward zero: -2.7 gives -2, not -3.
double TGelmarEVAL::Getinteger(double Value) { return std::trunc(Value); }

int32_t TGelmarEVAL::GetLength(const std::string& value) {
  // Counts bytes, so a character of several bytes in UTF-8 counts more than once.
  return static_cast<int32_t>(value.size());
}

int32_t TGelmarEVAL::GetMod(int32_t Value, int32_t Divisor) {
  if (Divisor == 0) throw Exception("Division by zero");
  if (Divisor == -1) return 0;  // INT32_MIN % -1 would trap
  // The result takes the sign of Value: -7 and 3 give -1.
  return Value % Divisor;
}

double TGelmarEVAL::GetRoundOff(const std::string& ColumnName, const std::string& RowId,
                                int32_t SumTill, int32_t RoundTo) {
  int32_t n = GetRowCount(ColumnName);
  // A SumTill of 0 or less, or beyond the last row, means all rows.
  if (SumTill > 0 && SumTill < n) n = SumTill;
  double total = 0;
  int32_t lastColumnRow = 0;
  for (int32_t row = 1; row <= n; ++row) {
    // RowId names the column holding the flag; only rows flagged "t" enter the total.
    if (LowerCase(GetValue(RowId, row)) != "t") continue;
    const std::string v = GetValue(ColumnName, row);
    lastColumnRow = row;
    if (!v.empty()) total += StrToFloat(v);
  }
  // The amount is shown in the column's width and decimals, also when an
  // unflagged row's flag was the last value read.
  if (lastColumnRow > 0) GetValue(ColumnName, lastColumnRow);
  // Returns the difference to add, not the rounded total: if Rnd turns 10.4 into 10, the result is
  // -0.4.
  return Rnd(total, RoundTo) - total;
}

std::string TGelmarEVAL::GetCommaItem(const std::string& text, int32_t k) {
  // Items count from 1: item 2 of "a,b,c" is "b". A k below 1 or past the last item gives an empty
  // text, the same as an empty item.
  if (k < 1) return "";
  int32_t item = 1;
  size_t start = 0;
  while (item < k) {
    const size_t c = text.find(',', start);
    if (c == std::string::npos) return "";
    start = c + 1;
    ++item;
  }
  const size_t end = text.find(',', start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}
