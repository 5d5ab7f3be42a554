#pragma once
// Reading the attributes of a pdfprops definition: every attribute is text,
// converted where it is read, and a text that does not convert stops the
// build.

#include <cmath>
#include <string>
#include <vector>

#include "platform/canvas/TextMetrics.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/xml/XmlDom.h"

namespace pdfnodes {

// An attribute the build cannot do without.
inline std::string Req(const IXMLNode& n, const char* name) {
  if (!n.HasAttribute(name))
    throw EConvertError("The PDF control \"" + n.Attribute("name") + "\" has no attribute \"" + name + "\"");
  return n.Attribute(name);
}

// Positions, sizes and counts of a definition stand on a page: a number
// beyond a million (points, rows or columns) is no layout but damage, and
// would overflow the sums the layout makes of it.
constexpr int kMaxLayoutNumber = 1000000;

// A number of the definition read from a list or a stored text.
inline int LayoutInt(const std::string& text) {
  const int v = StrToInt(text);
  if (v < -kMaxLayoutNumber || v > kMaxLayoutNumber)
    throw EConvertError("The number \"" + text + "\" of the PDF definition is beyond what a page holds");
  return v;
}

inline int Int(const IXMLNode& n, const char* name) {
  const std::string text = n.Attribute(name);
  const int v = StrToInt(text);
  if (v < -kMaxLayoutNumber || v > kMaxLayoutNumber)
    throw EConvertError("The attribute \"" + std::string(name) + "\" of \"" + n.NodeName() + "\" has the value \"" +
                        text + "\", which is beyond what a page holds");
  return v;
}

inline std::string LowerAttr(const IXMLNode& n, const char* name) { return LowerCase(n.Attribute(name)); }

// The first child element of that name, or nil; never creates one.
inline IXMLNode Child(const IXMLNode& n, const char* name) {
  if (!n) return IXMLNode();
  for (const IXMLNode& c : ChildElements(n))
    if (c.NodeName() == name) return c;
  return IXMLNode();
}

inline void CopyIfPresent(const IXMLNode& from, IXMLNode& to, const char* name) {
  if (from.HasAttribute(name)) to.SetAttribute(name, from.Attribute(name));
}

// The value of the first "name__value" pair of a result line whose name,
// lower-cased, is lname. The source name is always dropped, the flag when
// dropFlag; limited: 500 characters are read and a value cut to 100.
bool FindResultPair(const std::string& line, const std::string& lname, bool dropFlag, bool limited,
                    std::string& value);

// The face a font code of a definition stands for when it is measured.
inline std::string MeasureFontName(const std::string& code) {
  const std::string l = LowerCase(code);
  if (l == "fnfixedwidth") return "Courier New";
  if (l == "fntimesroman") return "Times New Roman";
  return "Arial";
}

// Width in screen pixels plus a quarter, the quarter rounded half to even.
inline int MeasuredWidth(const std::string& text, const std::string& face, int size) {
  TFont f;
  f.Name = face;
  f.Size = size;
  const int w = TTextMetrics::Instance().TextWidthAt(text, f, 96);
  return w + static_cast<int>(std::nearbyint(w * 0.25));
}

}  // namespace pdfnodes
