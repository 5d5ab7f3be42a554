#pragma once
// TPropsXML: the blank property template of structure definitions, built in
// memory and never stored. Its root "root" holds one section per node kind
// ("tstruct", "dc", "field", "fillgrid", "genmap", "mdmap"); each section one
// element per property code, in the editor's order (not the codes' numeric
// order), with the attributes "cap", "type", "desc" and "hide" and the
// default value as its text. The definition upgrade aligns stored
// structures with it.

#include <string>

#include "platform/xml/XmlDom.h"

class TPropsXML {
 public:
  TPropsXML() = default;  // Create: builds nothing
  virtual ~TPropsXML() = default;
  TPropsXML(const TPropsXML&) = delete;
  TPropsXML& operator=(const TPropsXML&) = delete;

  // A fresh, independent template on each call; xml keeps the last one
  // until the object goes. The document belongs to the caller.
  IXMLDocument ConstructXML();

  // Writes one property element into node: the child named code, appended
  // when missing, gets the four attributes in this order and def as text; a
  // code written again keeps its place and takes the new values.
  void WriteProp(IXMLNode node, const std::string& code, const std::string& cap, const std::string& type,
                 const std::string& desc, const std::string& def, const std::string& hide);

  IXMLDocument xml;
  IXMLNode pnode;  // the section being filled
};
