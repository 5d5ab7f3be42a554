#pragma once
// Helpers the iview engine's row loop, totals and sinks share: properties of
// definition nodes, and the three number texts the rows are written in.

#include <cmath>
#include <cstdint>
#include <string>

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

// Data rows: fixed-point text with the column's decimals.
inline std::string FixedText(double v, int32_t decimals) {
  return FloatToStrF(v, ffFixed, 15, decimals < 0 ? 0 : decimals);
}

// Totals: the general 15-digit form.
inline std::string GeneralText(double v) { return FloatToStr(v); }

// Grouped rows and the grand-total row count in fixed point with four
// decimals, as a currency amount does.
inline int64_t ToCurr(double v) { return std::llround(v * 10000.0); }
inline std::string CurrText(int64_t c) { return FloatToStr(static_cast<double>(c) / 10000.0); }

}  // namespace iview
