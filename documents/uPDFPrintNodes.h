#pragma once
// Reading the attributes of a pdfprops definition: every attribute is text,
// converted where it is read, and a text that does not convert stops the
// build.

#include <string>
#include <vector>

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

inline int Int(const IXMLNode& n, const char* name) { return StrToInt(n.Attribute(name)); }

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

}  // namespace pdfnodes
