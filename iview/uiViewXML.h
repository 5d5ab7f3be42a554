#pragma once
// TiViewXML: the blank property template of iview definitions, built in
// memory and never stored. Its root "root" holds one section per node kind
// ("iview", "sql", "querycol", "column", "params", "subtotals", "buttons");
// each section one element per property code with the attributes "cap",
// "type", "desc" and "hide" and the default value as its text. The
// definition upgrade aligns stored iviews with it, and the engine's
// AddDefProps fills new nodes from it.

#include <string>

#include "platform/xml/XmlDom.h"

class TiViewXML {
 public:
  TiViewXML() = default;  // Create: builds nothing
  virtual ~TiViewXML() = default;
  TiViewXML(const TiViewXML&) = delete;
  TiViewXML& operator=(const TiViewXML&) = delete;

  // A fresh template on each call; xml keeps the last one until the object
  // goes. The document belongs to the caller.
  IXMLDocument ConstructXML();

  IXMLDocument xml;
  IXMLNode pnode;  // the section being filled

 private:
  // A code written twice keeps its first place and takes the new values.
  void WriteProp(IXMLNode node, const std::string& code, const std::string& cap, const std::string& type,
                 const std::string& desc, const std::string& def, const std::string& hide);
  void AddIviewSection();
  void AddSqlSection();
  void AddQueryColSection();
  void AddColumnSection();
  void AddParamsSection();
  void AddSubtotalsSection();
  void AddButtonsSection();
};
