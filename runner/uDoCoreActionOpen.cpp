// The tasks that ask the host to show a transaction form, an iview or a menu
// page: each appends one command entry and answers a short result text. The
// host reads the entries as JSON; the double quotes of the transaction
// form's parameter values are besides sent as "^^dq", which the host turns
// back.

#include "core/uGeneralFunctions.h"
#include "core/uJsonCommand.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "runner/uDoCoreAction.h"
#include "store/uQnProvider.h"
#include "transaction/UGelmarEVAL.h"

namespace {

// Takes off one leading colon, so ":amount" and "amount" both name the variable amount. A second
// colon would stay, and an empty text comes back empty.
std::string WithoutColon(const std::string& s) { return s.compare(0, 1, ":") == 0 ? s.substr(1) : s; }

// Builds one member on a fresh string, so that several can be joined with + and appended to
// cmdnode in a single expression.
std::string Member(const std::string& name, const std::string& value) {
  std::string member;
  AppendJsonMember(member, name, value);
  return member;
}

}  // namespace

// A null node, an absent child and an empty child all answer "", so callers cannot tell a missing
// parameter from a blank one.
std::string TDoCoreAction::ParamText(IXMLNode node, const std::string& name) {
  IXMLNode c = node ? node.ChildNodes().FindNode(name) : IXMLNode();
  return c ? c.Text() : std::string();
}

// Text and comment nodes between the parameters are skipped. Callers can therefore use the index
// in this list to decide where a separator goes. A null node gives an empty list.
std::vector<IXMLNode> TDoCoreAction::ChildElements(IXMLNode node) {
  std::vector<IXMLNode> out;
  if (!node) return out;
  IXMLNodeList list = node.ChildNodes();
  for (int i = 0; i < list.Count(); ++i)
    if (list[i].NodeType() == ntElement) out.push_back(list[i]);
  return out;
}

// Walks the role list by position from 1 and stops at the first blank entry, so a role behind a
// blank one is not seen. With the roles "sales" and "Default" the second turn answers true, as
// case does not count.
bool TDoCoreAction::RolesSeeEverything() {
  for (int p = 1;; ++p) {
    const std::string role = Trim(gf_->GetNthString(gf_->userroles, p));
    if (role.empty()) return false;
    if (LowerCase(role) == "default") return true;
  }
}

// Call this before using zyv or its dbm: it turns a null pointer into an exception that names,
// through what, the work that needed the project.
void TDoCoreAction::RequireProvider(const std::string& what) {
  if (!zyv || !zyv->dbm) throw Exception(what + " needs a connected project");
}

// Mode "open" asks for the form with the given field values; any other mode loads an existing
// record through LoadDataInAction. The answer is mode, structure and container, each followed by a
// comma, as in "open,inv,pop,"; the load path adds the record id behind them.
std::string TDoCoreAction::OpenTStruct(IXMLNode node, const std::string& mode) {
  Trace("open tstruct " + node.XML());
  const std::string sname = LowerCase(ParamText(node, "name"));
  if (!RolesSeeEverything()) {
    RequireProvider("The access test of the structure " + sname);
    tmpxml = zyv->CheckStructureAccess("tstructs", sname);
    // A null answer means access is refused. The exception leaves before any command entry is
    // written.
    if (!tmpxml) throw Exception("User does not have access to the structure...");
  }
  std::string result = mode + "," + sname + ",";
  Container = LowerCase(ParamText(node, "showin"));
  if (Container == "popup") Container = "pop";
  // Only the text "false" hides the form; a missing "visible" keeps the container. The cleared
  // container still takes its place in the answer, as in "open,inv,,".
  if (LowerCase(ParamText(node, "visible")) == "false") Container.clear();
  result += Container + ",";
  IXMLNode params = node.ChildNodes().FindNode("fieldvalues");
  Trace("Result : " + result);

  if (mode == "open") {
    createcmdnode("opentstruct", sname);
    cmdnode += Member("showin", Container);
    // Execute tests this flag after each step and ends the walk, so later steps of the action do
    // not run.
    Moved_To_Other_Page = true;
    const std::vector<IXMLNode> items = ChildElements(params);
    if (!items.empty()) {
      std::string names, values;
      for (size_t i = 0; i < items.size(); ++i) {
        const std::string var = WithoutColon(items[i].Attribute("v"));
        const std::string pname = LowerCase(WithoutColon(items[i].Attribute("n")));
        const std::string value = StringReplace(CoreParser->GetVarValue(var), "\"", "^^dq");
        // Names and values are two parallel lists matched by position: a=1 and b=2 become "a###b"
        // and "1###2". Both lines must add their separator under the same condition.
        names += (i ? "###" : "") + pname;
        values += (i ? "###" : "") + value;
      }
      cmdnode += Member("pname", names) + Member("pvalue", values);
    }
    cmdnode += "},";
    return result;
  }

  if (!LoadDataInAction) throw Exception(EventNotAssigned("loading the transaction"));
  const std::string s = LoadDataInAction(sname, params);
  Trace("After Load Data s=" + s + " t=" + sname);
  // The host has shown the record itself.
  if (s == sname) return result;
  const std::string rid = CoreParser->GetVarValue("recordid");
  Trace("v=" + rid);
  // Both an empty id and "0" count as no record. The host then gets a message instead of a load
  // command, while the answer below still carries the id as it was read.
  if (rid.empty() || rid == "0") {
    createmsgnode("Recordid not available to load the transaction.");
  } else {
    createcmdnode("loadtstruct", sname);
    cmdnode += Member("showin", Container) + Member("pname", "recordid") + Member("pvalue", rid) + "},";
  }
  return result + "recordid=" + CoreParser->GetVarValue("recordid");
}

std::string TDoCoreAction::OpenIView(IXMLNode node) {
  Trace("n node" + node.XML());
  const std::string iname = ParamText(node, "name");
  std::string result = iname + ",";
  Trace(result);
  Container = LowerCase(ParamText(node, "showin"));
  if (Container == "popup") Container = "pop";
  if (LowerCase(ParamText(node, "visible")) == "false") Container.clear();
  result += Container + ",";
  IXMLNode params = node.ChildNodes().FindNode("fieldvalues");
  Trace(result);

  Moved_To_Other_Page = true;
  createcmdnode("openiview", iname);
  cmdnode += Member("showin", Container);
  // An existing but empty "fieldvalues" still writes pname and pvalue as empty texts, whereas
  // OpenTStruct leaves both members out when there are no items.
  if (params) {
    std::string names, values;
    const std::vector<IXMLNode> items = ChildElements(params);
    for (size_t i = 0; i < items.size(); ++i) {
      names += (i ? "###" : "") + WithoutColon(items[i].Attribute("n"));
      values += (i ? "###" : "") + CoreParser->GetVarValue(WithoutColon(items[i].Attribute("v")));
    }
    cmdnode += Member("pname", names) + Member("pvalue", values);
  }
  cmdnode += "},";
  return result;
}

std::string TDoCoreAction::OpenPage(IXMLNode node, const std::string& mode) {
  Trace("n node" + node.XML());
  const std::string pagename = ParamText(node, "name");
  // A page without a name adds no command and leaves Moved_To_Other_Page as it was, so the walk
  // can go on.
  if (pagename.empty()) return "";
  std::string result = pagename + ",";
  if (!RolesSeeEverything()) {
    RequireProvider("The access test of the page " + pagename);
    if (!zyv->CheckStructureAccess("qnpages", pagename))
      throw Exception("Open/Load Page action failed since user does not have access to the page...");
  }
  // The page's structures serve the trace only; without a project there is
  // no page to read them from.
  std::string structures;
  if (zyv) {
    IXMLDocument page = zyv->GetStructure("qnpages", pagename, "", "");
    for (const IXMLNode& c : ChildElements(page ? page->DocumentElement() : IXMLNode()))
      if (c.Attribute("cat") == "tstruct") structures += c.Attribute("transid") + ",";
  }
  Trace("Structures in Page : " + structures);

  createcmdnode(mode, pagename);
  cmdnode += Member("showin", Container);
  if (IXMLNode params = node.ChildNodes().FindNode("fieldvalues")) {
    std::string names, values;
    const std::vector<IXMLNode> items = ChildElements(params);
    for (size_t i = 0; i < items.size(); ++i) {
      // Page parameters are joined with a single comma, not with the "###" that the other two
      // tasks use.
      names += (i ? "," : "") + LowerCase(WithoutColon(items[i].Attribute("n")));
      values += (i ? "," : "") + CoreParser->GetVarValue(WithoutColon(items[i].Attribute("v")));
    }
    cmdnode += Member("pname", names) + Member("pvalue", values);
  }
  cmdnode += "},";
  Moved_To_Other_Page = true;
  Trace(result);
  // Drops the comma added after the page name, so the answer is the bare name. The early return
  // for an empty name ensures there is a character to remove.
  result.pop_back();
  return result;
}
