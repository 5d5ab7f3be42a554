#pragma once
// TStructUpgrade: brings every stored structure and iview definition in
// line with the property templates. In each component node it drops the
// property elements the template lacks for the node's kind and adds the
// missing ones with the template's default; a definition that changes is
// saved back through the store, one already in line is not written.
//
// The walk lists every definition whatever the user's roles: it sets the
// roles to "default" and gives the saved ones back on every way out. A
// definition that cannot be read, walked or saved stops the walk: the
// error log, the trace and the UiSink get "Error in upgrading tstruct " +
// caption + "(" + name + ")." and Execute raises it.

#include <functional>
#include <string>

#include "platform/xml/XmlDom.h"

class TQnProvider;
class TGeneralFunctions;

// Saves a definition so that a failure raises whatever the run's mode: the
// store only reports a failed save of its own transaction outside a
// service, and a step that goes on after it may drop what it copied. Runs
// in a transaction of its own unless one is open; rolled back on failure.
void SaveDefinition(TQnProvider& zyv, const std::string& kind, const std::string& name, const std::string& caption,
                    IXMLDocument xml);

class TStructUpgrade {
 public:
  TStructUpgrade() = default;
  TStructUpgrade(const TStructUpgrade&) = delete;
  TStructUpgrade& operator=(const TStructUpgrade&) = delete;
  virtual ~TStructUpgrade() = default;

  void Execute();

  TQnProvider* zyv = nullptr;  // not owned; set before Execute
  std::function<void()> pb;    // stepped once per definition; optional

 private:
  bool UpgradeTStruct();
  bool UpgradeIView();
  // One pass over the definitions of kind ("tstructs" or "iviews").
  bool Pass(const std::string& kind);
  void UpgradeTStructNodes();
  void UpgradeIViewNodes();
  // Drops the children of n that section lacks, then adds those it lacks
  // with the section's defaults. Structure nodes append a new element when
  // its template position equals n's child count, iview nodes when it
  // equals the count minus one; stored definitions hold their properties
  // in the order these rules gave them.
  void AlignNode(IXMLNode n, IXMLNode section, bool tstruct, bool fromLast);
  TGeneralFunctions& gf() const;

  IXMLDocument pxml;
  IXMLDocument xml;
  IXMLNode enode, xenode;
  IXMLNode tsnode, dcnode, fldnode, fgnode, gennode, mdnode;
  IXMLNode ivnode, sqlnode, qcolnode, colnode, paramnode, stnode;
  std::string lastError_;  // the text of the failure that stopped a pass
};
