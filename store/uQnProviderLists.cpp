// Structure lists and access rights: which stored definitions a user may see,
// and the merged restrictions of the user's roles on one of them.

#include <memory>
#include <string>
#include <vector>

#include "core/uDialect.h"
#include "platform/rtl/StrUtils.h"
#include "store/uQnProvider.h"

namespace {


// The letter under which "qnuseraccess" files grants of the kind.
std::string KindLetter(const std::string& sname) {
  if (sname == "tstructs") return "t";
  if (sname == "iviews") return "i";
  if (sname == "lviews") return "l";
  return "p";
}

// The element children of a node, in order.
IXMLNode FirstElement(const IXMLNode& n) {
  const std::vector<IXMLNode> all = ChildElements(n);
  return all.empty() ? IXMLNode() : all.front();
}

IXMLNode FindElement(const IXMLNode& n, const std::string& name) {
  return n ? n.ChildNodes().FindNode(name) : IXMLNode();
}

// An unrestricted role restricts nothing: every item of the merged copy's
// first top-level element goes.
void LiftAll(const IXMLNode& m1) {
  if (!m1) return;
  for (IXMLNode item : ChildElements(m1)) m1.ChildNodes().Remove(item);
}

// A later role of a transaction structure or page merged into the copy M of
// the first: an item stays restricted only while every role restricts it,
// and what one role hides and another disables ends disabled.
void MergeInto(IXMLNode m, const IXMLNode& a) {
  if (a.Attribute("r") == "n") m.SetAttribute("r", "n");
  const IXMLNode m1 = FirstElement(m);
  if (!m1) return;
  const IXMLNode a1 = FirstElement(a);
  std::vector<IXMLNode> items = ChildElements(m1);
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    const IXMLNode other = FindElement(a1, it->NodeName());
    if (!other)
      m1.ChildNodes().Remove(*it);
    else if (other.Attribute("a") == "d")
      it->SetAttribute("a", "d");
  }
}

bool Unrestricted(const std::string& text) { return text.empty() || text == "<root></root>"; }

}  // namespace

// ---- roles --------------------------------------------------------------------------

std::vector<std::string> TQnProvider::UserRoleList() {
  std::vector<std::string> roles;
  for (int p = 1;; ++p) {
    const std::string r = Trim(gf().GetNthString(gf().userroles, p));
    if (r.empty()) break;
    roles.push_back(r);
  }
  return roles;
}

bool TQnProvider::RolesSeeEverything() {
  for (const std::string& r : UserRoleList())
    if (LowerCase(r) == "default") return true;
  return false;
}

std::string TQnProvider::InRoles(const std::vector<std::string>& roles) {
  std::string in;
  for (const std::string& r : roles) in += (in.empty() ? "" : ",") + x->Quote(r);
  return in;
}

// ---- lists --------------------------------------------------------------------------

IXMLDocument TQnProvider::StructureList(const std::string& sql) {
  IXMLDocument doc = LoadXMLData("<root></root>");
  IXMLNode root = doc->DocumentElement();
  x->close();
  x->SetSqlText(sql);
  x->open();
  for (; !x->eof(); x->next()) {
    const std::string name = x->fieldbyname("name")->AsString();
    root.AddChild(name).SetText(x->fieldbyname("caption")->AsString());
  }
  x->close();
  return doc;
}

IXMLDocument TQnProvider::GetAllStructures(const std::string& sname) {
  if (sname == "qnpages") return GetPagesTree();
  RequireName("GetAllStructures", sname, "structure table");
  const std::string L = gf().SQLLower;
  const std::string head = "select name,caption from " + sname + " where blobno=1";
  const std::string order = " order by " + L + "(caption)";
  if (RolesSeeEverything()) return StructureList(head + order);

  const std::vector<std::string> roles = UserRoleList();
  if (roles.empty()) return LoadXMLData("<root></root>");
  // Print forms carry the name of their structure in the six characters
  // after the first of their column sname.
  std::string match = " and name in (";
  if (sname == "prints")
    match = std::string(" and ") + StatementDialectOf(gf().dbase).Substring + "(sname,2,6) in (";
  return StructureList(head + match + "SELECT SNAME FROM QNUSERACCESS WHERE STYPE = " +
                       x->Quote(KindLetter(sname)) + " AND RNAME IN (" + InRoles(roles) + "))" +
                       order);
}

IXMLDocument TQnProvider::GetAllWorkFlowTStructs() {
  const std::string L = gf().SQLLower;
  if (RolesSeeEverything())
    return StructureList("select name,caption,workflow from tstructs where blobno=1 and " + L +
                         "(workflow) = 't' order by " + L + "(caption)");
  const std::vector<std::string> roles = UserRoleList();
  if (roles.empty()) return LoadXMLData("<root></root>");
  return StructureList("select name,caption from tstructs where blobno=1 and " + L +
                       "(workflow)='t' and name in (SELECT SNAME FROM QNUSERACCESS WHERE STYPE = " +
                       x->Quote("t") + " AND RNAME IN (" + InRoles(roles) + ")) order by " + L +
                       "(caption)");
}

IXMLDocument TQnProvider::GetPagesTree() {
  const std::string cols = "select name,caption,type,visible,img,parent from qnpages where blobno=1";
  const std::string order = " order by levelno , ordno";
  std::string sql = cols + order;
  if (!RolesSeeEverything()) {
    const std::vector<std::string> roles = UserRoleList();
    if (roles.empty()) throw Exception("User Roles not defined for this user");
    x->close();
    x->SetSqlText(cols + " and name in (SELECT SNAME FROM QNUSERACCESS WHERE RNAME IN (" +
                  InRoles(roles) + ") and stype = " + x->Quote("p") + " )" + order);
    x->open();
    if (x->eof()) {
      x->close();
      throw Exception("User Roles not defined for this user");
    }
    // A granted page shows under its direct parent, so the parent is listed
    // too; the parent's own parent is not.
    std::vector<std::string> names;
    auto add = [&](const std::string& n) {
      if (n.empty()) return;
      const std::string quoted = x->Quote(n);
      for (const std::string& s : names)
        if (s == quoted) return;
      names.push_back(quoted);
    };
    for (; !x->eof(); x->next()) {
      add(x->fieldbyname("name")->AsString());
      add(x->fieldbyname("parent")->AsString());
    }
    x->close();
    std::string list;
    for (const std::string& s : names) list += (list.empty() ? "" : ",") + s;
    sql = cols + " and name in ( " + list + " )" + order;
  }

  IXMLDocument doc = LoadXMLData("<root></root>");
  IXMLNode root = doc->DocumentElement();
  x->close();
  x->SetSqlText(sql);
  x->open();
  for (; !x->eof(); x->next()) {
    IXMLNode page = root.AddChild(x->fieldbyname("name")->AsString());
    const std::string type = x->fieldbyname("type")->AsString();
    page.SetAttribute("group", type == "h" ? "true" : type == "s" ? "pop" : type == "c" ? "child" : "false");
    page.SetAttribute("img", x->fieldbyname("img")->AsString());
    page.SetAttribute("visible", x->fieldbyname("visible")->AsString());
    page.SetAttribute("parent", x->fieldbyname("parent")->AsString());
    page.SetText(x->fieldbyname("caption")->AsString());
  }
  x->close();
  return doc;
}

// ---- access rights ------------------------------------------------------------------

IXMLDocument TQnProvider::CheckStructureAccess(const std::string& sname, const std::string& name) {
  RequireName("CheckStructureAccess", sname, "structure table");
  const std::string K = KindLetter(sname);
  const std::string L = gf().SQLLower;
  const std::vector<std::string> roles = UserRoleList();
  if (roles.empty()) return nullptr;

  const std::string lname = x->Quote(LowerCase(name));
  x->close();
  x->SetSqlText("select name from " + sname +
                " where blobno=1 and name in (SELECT SNAME FROM QNUSERACCESS WHERE RNAME IN (" +
                InRoles(roles) + ") and " + L + "(sname)=" + lname + " and stype = " + x->Quote(K) +
                " )");
  x->open();
  const bool granted = !x->eof();
  x->close();
  if (!granted) return nullptr;

  std::unique_ptr<TXDS> b(dbm->GetXDS(nullptr));
  b->Setbuffered(true);
  IXMLDocument result = LoadXMLData("<root></root>");
  IXMLNode root = result->DocumentElement();
  const bool union_ = K == "i" || K == "l";
  IXMLNode merged;       // the copy of the first role's access root (t and p)
  bool liftAll = false;  // a granted role without restrictions came before it

  for (size_t i = 0; i < roles.size(); ++i) {
    const std::string P = IntToStr(static_cast<int64_t>(i + 1));
    const std::string where = L + "(rname)=" + b->Quote(LowerCase(roles[i])) + " and " + L +
                              "(sname)=" + lname + " and stype = " + b->Quote(K);
    // A role without a grant row for this structure neither grants nor
    // lifts anything, whatever the kind.
    b->close();
    b->CDS->CommandText = "select Props from qnuseraccess where " + where;
    b->open();
    const bool hasRow = !b->eof();
    b->close();
    if (!hasRow) continue;

    // The where holds the values as literals, so a name with a comma is
    // read whole.
    std::string text;
    dbm->ReadMemo("props", "qnuseraccess", where, text);
    text = Trim(text);
    gf().Trace("Reading data from stream");
    gf().Trace(text);
    if (Unrestricted(text)) {
      if (union_) continue;
      if (merged)
        LiftAll(FirstElement(merged));
      else
        liftAll = true;
      continue;
    }
    IXMLDocument role = LoadXMLData(text);
    const IXMLNode a = role->DocumentElement();
    gf().Trace("Result XML :" + root.XML());
    if (!ChildElements(root).empty() && !union_) {
      MergeInto(merged, a);
      continue;
    }
    if (ChildElements(root).empty()) gf().Trace("accxml :" + a.XML());
    IXMLNode t = root.AddChild("t" + P);
    t.ChildNodes().Add(a);
    if (!union_) {
      merged = FirstElement(t);
      if (liftAll) LiftAll(FirstElement(merged));
    }
  }

  if (union_) result = MergeRoleAccess(result);
  b.reset();
  gf().Trace("CheckStructureAccess completed2");
  return result;
}

IXMLDocument TQnProvider::MergeRoleAccess(IXMLDocument accxml) {
  IXMLDocument doc = LoadXMLData("<root></root>");
  IXMLNode root = doc->DocumentElement();
  bool first = true;
  for (IXMLNode t : ChildElements(accxml->DocumentElement())) {
    const IXMLNode access = FirstElement(t);
    if (!access) continue;
    IXMLNode u = FirstElement(root);
    if (first || !u) {
      // The first role's restrictions stand as they are.
      for (IXMLNode top : ChildElements(access)) root.ChildNodes().Add(top);
      first = false;
      continue;
    }
    for (IXMLNode top : ChildElements(access)) {
      for (IXMLNode item : ChildElements(top)) {
        IXMLNode have = FindElement(u, item.NodeName());
        if (!have)
          u.ChildNodes().Add(item);
        else if (item.Attribute("a") == "h")
          have.SetAttribute("a", "h");
      }
    }
  }
  return doc;
}
