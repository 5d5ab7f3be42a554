/*
 * Brings stored tstruct and iview definitions into line with blank templates built in memory.
 * Execute builds a template, keeps its sections in members and runs a pass over one kind of
 * structure, then does the same for the other. Pass loads each definition, lets AlignNode drop the
 * elements its section lacks and add the missing ones, and saves only what changed. The first
 * failure stops the run; definitions saved earlier in transactions of their own stay saved.
 */
#include "upgrade/uStructUpgrade.h"

#include <vector>

#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "iview/uiViewXML.h"
#include "platform/rtl/StrUtils.h"
#include "store/uQnProvider.h"
#include "upgrade/uPropsXML.h"

namespace {

constexpr const char* kUnit = "uStructUpgrade";

// Gives a null node when the template has no such section.
IXMLNode Section(IXMLNode root, const char* name) { return root.ChildNodes().FindNode(name); }

bool HasChildNamed(IXMLNode n, const std::string& name) { return static_cast<bool>(n.ChildNodes().FindNode(name)); }

// Sets the user roles to "default" for the life of the object and puts the old ones back when it
// goes, also when an exception ends the run.
class TRolesDefault {
 public:
  explicit TRolesDefault(TGeneralFunctions& g) : g_(g), saved_(g.userroles) { g.userroles = "default"; }
  ~TRolesDefault() { g_.userroles = saved_; }
  TRolesDefault(const TRolesDefault&) = delete;
  TRolesDefault& operator=(const TRolesDefault&) = delete;

 private:
  TGeneralFunctions& g_;
  std::string saved_;
};

}  // namespace

void SaveDefinition(TQnProvider& zyv, const std::string& kind, const std::string& name, const std::string& caption,
                    IXMLDocument xml) {
  TDBManager& dbm = *zyv.dbm;
  // Joins a transaction that is already open and leaves commit and rollback to whoever began it.
  if (dbm.InTransaction()) {
    zyv.SetStructure(kind, name, caption, xml, false);
    return;
  }
  // The name in the general settings comes first; the connection's own name is used only when that
  // is empty and a connection exists.
  const std::string cn =
      !dbm.gf->connectionname.empty() || !dbm.Connection ? dbm.gf->connectionname : dbm.Connection->ConnectionName;
  // Rolled back whole at a failure.
  dbm.StartTransaction(cn, true);
  try {
    zyv.SetStructure(kind, name, caption, xml, false);
    dbm.Commit(cn);
  } catch (const std::exception&) {
    try {
      dbm.RollBack(cn);
    } catch (const std::exception&) {
      // The save's own failure is the one to report.
    }
    throw;
  }
}

TGeneralFunctions& TStructUpgrade::gf() const { return *zyv->dbm->gf; }

void TStructUpgrade::Execute() {
  TRolesDefault roles(gf());
  {
    // The builder may go at once, as the document belongs to pxml.
    TPropsXML builder;
    pxml = builder.ConstructXML();
  }
  xenode = pxml->DocumentElement();
  tsnode = Section(xenode, "tstruct");
  dcnode = Section(xenode, "dc");
  fldnode = Section(xenode, "field");
  fgnode = Section(xenode, "fillgrid");
  gennode = Section(xenode, "genmap");
  mdnode = Section(xenode, "mdmap");
  // This pass must be over before pxml is replaced below, and its failure leaves the iviews
  // untouched.
  if (!UpgradeTStruct()) throw Exception(lastError_);
  {
    TiViewXML builder;
    pxml = builder.ConstructXML();
  }
  xenode = pxml->DocumentElement();
  ivnode = Section(xenode, "iview");
  sqlnode = Section(xenode, "sql");
  qcolnode = Section(xenode, "querycol");
  colnode = Section(xenode, "column");
  paramnode = Section(xenode, "params");
  stnode = Section(xenode, "subtotals");
  if (!UpgradeIView()) throw Exception(lastError_);
  gf().Trace("Structure upgradation is over");
}

bool TStructUpgrade::UpgradeTStruct() { return Pass("tstructs"); }
bool TStructUpgrade::UpgradeIView() { return Pass("iviews"); }

// Returns false at the first structure that fails, with the reason in lastError_, which Execute
// then raises.
bool TStructUpgrade::Pass(const std::string& kind) {
  const bool ts = kind == "tstructs";
  IXMLDocument list = zyv->GetAllStructures(kind);
  for (const IXMLNode& item : ChildElements(list->DocumentElement())) {
    const std::string name = item.NodeName();
    const std::string caption = item.Text();
    try {
      xml = zyv->GetStructure(kind, name, "", "");
      enode = xml->DocumentElement();
      // The text before the changes is kept for comparison, so a definition that already fits its
      // template is not written again.
      const std::string before = enode.XML();
      gf().Trace((ts ? "Upgrading TStruct " : "Upgrading IView ") + caption);
      if (pb) pb();
      if (ts)
        UpgradeTStructNodes();
      else
        UpgradeIViewNodes();
      if (enode.XML() == before) continue;
      // In a transaction of its own on every kind (MS SQL's saves want
      // one): a failed save raises and stops the pass.
      SaveDefinition(*zyv, kind, name, caption, xml);
    } catch (const std::exception& e) {
      gf().LogError(kUnit, ts ? "UpgradeTStruct" : "UpgradeIView", e.what());
      lastError_ = std::string(ts ? "Error in upgrading tstruct " : "Error in upgrading iview ") + caption + "(" +
                   name + ").";
      gf().Trace(lastError_);
      gf().Ui.Message(kUnit, ts ? "UpgradeTStruct" : "UpgradeIView", lastError_);
      return false;
    }
  }
  return true;
}

// Makes the child elements of n match the section's set of codes. Children already present keep
// their text and order; a new one receives only the default text, not the template's attributes.
void TStructUpgrade::AlignNode(IXMLNode n, IXMLNode section, bool tstruct, bool fromLast) {
  // Gathered first, so that no child is removed while the children are being checked.
  std::vector<IXMLNode> drop;
  for (const IXMLNode& c : ChildElements(n))
    if (!HasChildNamed(section, c.NodeName())) drop.push_back(c);
  if (fromLast)
    for (auto it = drop.rbegin(); it != drop.rend(); ++it) n.ChildNodes().Remove(*it);
  else
    for (const IXMLNode& c : drop) n.ChildNodes().Remove(c);
  const std::vector<IXMLNode> props = ChildElements(section);
  const bool isTstruct = n.Attribute("cat") == "tstruct";
  for (size_t i = 0; i < props.size(); ++i) {
    const std::string code = props[i].NodeName();
    if (HasChildNamed(n, code)) continue;
    IXMLNode add = xml->CreateNode(code);
    // A structure made before list views existed keeps them off.
    add.SetText(tstruct && isTstruct && code == "a20" ? std::string("False") : props[i].Text());
    const int k = static_cast<int>(i);
    // At step k the k earlier codes are all present, so for a tstruct k never exceeds count. With
    // template a1, a2, a3 and a node holding a1, a3, the missing a2 has k = 1 and count = 2 and
    // goes in at index 1; with a1, a2 present, a3 has k = 2 = count and is appended.
    const int count = n.ChildNodes().Count();
    const bool append = tstruct ? k == count : count - 1 == k;
    if (append)
      n.ChildNodes().Add(add);
    else
      n.ChildNodes().Insert(k, add);
  }
}

// Picks the template section by the node's "cat" in lower case; the skip list is matched exactly.
// A kind in neither raises, so the definition is not saved half aligned.
void TStructUpgrade::UpgradeTStructNodes() {
  static const char* const kSkipped[] = {"iframes", "comps", "actions", "hyperlinks", "formcontrol", "gformat",
                                         "dtasks"};
  for (const IXMLNode& n : ChildElements(enode)) {
    const std::string cat = n.Attribute("cat");
    bool skip = false;
    for (const char* s : kSkipped) skip = skip || cat == s;
    if (skip) continue;
    const std::string lc = LowerCase(cat);
    IXMLNode s = lc == "tstruct"    ? tsnode
                 : lc == "dc"       ? dcnode
                 : lc == "field"    ? fldnode
                 : lc == "fillgrid" ? fgnode
                 : lc == "genmap"   ? gennode
                 : lc == "mdmap"    ? mdnode
                                    : IXMLNode();
    if (!s)
      throw Exception("The node \"" + n.NodeName() + "\" is of the kind \"" + cat +
                      "\", which the structure template does not know");
    AlignNode(n, s, true, false);
  }
}

// More lenient than the tstruct pass: nodes without "cat" or of an unknown kind are left as they
// are. Kinds are matched with their case.
void TStructUpgrade::UpgradeIViewNodes() {
  for (const IXMLNode& n : ChildElements(enode)) {
    if (!n.HasAttribute("cat")) continue;
    const std::string cat = n.Attribute("cat");
    IXMLNode s = cat == "iview"       ? ivnode
                 : cat == "sql"       ? sqlnode
                 : cat == "querycol"  ? qcolnode
                 : cat == "column"    ? colnode
                 : cat == "params"    ? paramnode
                 : cat == "subtotals" ? stnode
                                      : IXMLNode();
    if (!s) continue;
    AlignNode(n, s, false, true);
  }
}
