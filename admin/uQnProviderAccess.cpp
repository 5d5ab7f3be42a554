// Role grants and access documents: the writers that store what a role may
// use ("qnuseraccess" rows and the access document in their "props"), and the
// readers that fill the front end's grant tree and rights editor from the
// stored definitions and documents. The store's access check reads what the
// writers store, so the document's shape is fixed: "root" with "vc" (items
// named after the definition's element, "c" d/f/b, "a" h/d) and, for a
// transaction structure, "tc" (rules "l1", "l2" ... with "a", "f", "op", "d").

#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"

namespace {

IXMLNode Find(const IXMLNode& n, const std::string& name) {
  // A null node or an empty name gives a null node, so look-ups can be chained, as in
  // Find(Find(enode, section), name), with one test at the end. Direct children are searched, not
  // deeper levels.
  return n && !name.empty() ? n.ChildNodes().FindNode(name) : IXMLNode();
}

// A missing element reads as empty text; the node read is never changed.
std::string ValueOf(const IXMLNode& n, const std::string& name) {
  const IXMLNode c = Find(n, name);
  return c ? c.Text() : std::string();
}

// The kind letter a request item's "parent" names.
std::string KindOf(const std::string& parent) {
  // Any parent other than the two structure headings, an empty one included, counts as a page.
  // "Tstructs" gives "t" and "iviews" gives "i". The result is never "l", which AddRolesOf has to
  // allow for.
  const std::string p = LowerCase(parent);
  if (p == "tstructs") return "t";
  if (p == "iviews") return "i";
  return "p";
}

// The front end lists its category headings among the items; they grant nothing.
bool IsCategoryEntry(const IXMLNode& item) {
  // A heading is recognised by its text, not by its element name, so an ordinary item whose text
  // is exactly "Pages" would be skipped as well.
  const std::string t = LowerCase(item.Text());
  return t == "tstructs" || t == "iviews" || t == "pages";
}

bool IsDefaultRole(const std::string& role) { return LowerCase(role) == "default"; }

// Both marks start as "true". LoadViewControl later turns one of them to "false" for an item the
// stored document restricts.
void Editable(IXMLNode item) {
  item.SetAttribute("view", "true");
  item.SetAttribute("enable", "true");
}

// A restricted item's mark: hidden wins over disabled.
void AddRestriction(IXMLNode vnode, const IXMLNode& item, const std::string& category) {
  // Only the exact text "false" restricts; a missing or differently written value leaves the item
  // free, and a free item adds nothing to the document. With view and enable both "false" the mark
  // is "h".
  const std::string view = item.Attribute("view"), enable = item.Attribute("enable");
  if (view != "false" && enable != "false") return;
  IXMLNode e = vnode.AddChild(item.NodeName());
  e.SetAttribute("c", category);
  e.SetAttribute("a", view == "false" ? "h" : "d");
}

// Pairs of the caption shown in the editor and the code stored in the document. Both columns must
// stay free of repeats, because TransControlOperator searches the table in either direction and
// takes the first match.
const std::pair<const char*, const char*> kOperators[] = {
    {"Less Than or Equal to", "le"}, {"Greater Than or Equal to", "ge"}, {"Not Equal to", "ne"},
    {"Equal to", "eq"},              {"Less Than", "lt"},                {"Greater Than", "gt"},
    {"Between", "btw"},              {"Not Contains", "notin"},          {"Contains", "in"},
    {"Is Empty", "isempty"}};

}  // namespace

// ---- grants -------------------------------------------------------------------------

std::string TQnProvider::TransControlOperator(const std::string& s) {
  // The translation works both ways: "Between" gives "btw" and "btw" gives "Between". The whole
  // text must match, case included, so "Equal to" is not mistaken for "Not Equal to". Unknown text
  // comes back unchanged.
  for (const auto& [caption, code] : kOperators) {
    if (s == caption) return code;
    if (s == code) return caption;
  }
  return s;
}

// The caller passes sname and stype in lower case, since only the item's side is lowered here. The
// kind is compared too: a page and a structure of the same name are separate grants.
bool TQnProvider::IsGrantListed(IXMLNode enode, const std::string& sname, const std::string& stype) {
  for (const IXMLNode& item : ChildElements(enode)) {
    if (IsCategoryEntry(item)) continue;
    if (LowerCase(item.NodeName()) == sname && KindOf(item.Attribute("parent")) == stype) return true;
  }
  return false;
}

// Writes the columns submitted on x into the grant of where: every memo row
// of an existing grant, else a new row 1.
void TQnProvider::WriteGrantRow(const std::string& where) {
  // The key columns and values must already have been submitted on x. The row number is submitted
  // for a new row only; on an update it would give every memo row of the grant the number 1.
  if (x->FindRecord("qnuseraccess", where)) {
    x->update("qnuseraccess", where);
  } else {
    x->Submit("blobno", "1", "n");
    x->insert("qnuseraccess");
  }
}

// Makes the stored grants of one role equal to the request in two passes: grants the request no
// longer lists are deleted, then each listed item is updated or inserted. Errors are thrown to
// AddRoles, which runs this inside a transaction.
std::string TQnProvider::AddRolesOf(IXMLNode enode, const std::string& role, const std::string& act) {
  const std::string L = gf().SQLLower;
  const std::string lrole = x->Quote(LowerCase(role));
  const std::string dbType = LowerCase(dbm->Connection ? dbm->Connection->DbType : gf().dbase);

  gf().Trace("Deleting Roles");
  // The grants are read to the end and x is closed before anything is deleted, so the deletes do
  // not change a result that is still being walked.
  std::vector<std::pair<std::string, std::string>> grants;  // sname, stype
  x->close();
  x->SetSqlText("select rname,sname,stype from qnuseraccess where " + L + "(rname) = " + lrole);
  x->open();
  for (; !x->eof(); x->next()) {
    // A grant spread over memo rows comes back once per row.
    std::pair<std::string, std::string> g{x->fieldbyname("sname")->AsString(),
                                          x->fieldbyname("stype")->AsString()};
    bool seen = false;
    for (const auto& h : grants) seen = seen || h == g;
    if (!seen) grants.push_back(std::move(g));
  }
  x->close();
  auto remove = [&](const std::string& sname, const std::string& stype) {
    // The role matched as the select matched it, so no spelling of it keeps
    // a grant the request no longer lists.
    const std::string where =
        L + "(rname) =" + lrole + " and sname =" + q->Quote(sname) + " and stype = " + q->Quote(stype);
    gf().Trace("Where contition : " + where);
    q->DeleteRecord("qnuseraccess", where);
  };
  for (const auto& [sname, stype] : grants) {
    const std::string kind = LowerCase(stype);
    // A list view row has kind "l", which no request item can have, so the listing test would fail
    // for each of them. They are passed over here and go only when their structure's "t" grant
    // goes.
    if (kind == "l" || IsGrantListed(enode, LowerCase(sname), kind)) continue;
    gf().Trace("deleting record sname = " + sname + " stype=" + stype);
    remove(sname, stype);
    // A list view's restrictions go with the grant of its structure.
    if (kind == "t") remove(sname, "l");
  }
  q->close();

  gf().Trace("Adding Roles");
  for (const IXMLNode& item : ChildElements(enode)) {
    if (IsCategoryEntry(item)) continue;
    const std::string kind = KindOf(item.Attribute("parent"));
    const std::string sname = item.NodeName();
    const std::string now = gf().ConvertToDBDateTime(dbType, dbm->GetServerDateTime());
    const std::string where =
        L + "(rname) =" + lrole + " and sname =" + x->Quote(sname) + " and stype = " + x->Quote(kind);
    // These columns wait on x until WriteGrantRow writes them. The where text matches the role in
    // any case, while the update stores it in the spelling of this request.
    x->Submit("rname", role, "c");
    x->Submit("sname", sname, "c");
    x->Submit("stype", kind, "c");
    x->Submit("actflag", act, "c");
    x->Submit("updatedon", now, "c");
    WriteGrantRow(where);
    gf().Trace("Where contition : " + where);
  }
  x->close();
  return "success";
}

std::string TQnProvider::AddRoles(IXMLNode enode) {
  // The added comma closes the last name: "clerk,sales," yields "clerk", "sales" and then an empty
  // item, which ends the loop. Without a request node the text is just ",", so no role is
  // processed and the answer is empty.
  const std::string roles = (enode ? enode.Attribute("role") : std::string()) + ",";
  const std::string act = enode ? enode.Attribute("act") : std::string();
  std::string result, failures;
  for (int p = 1;; ++p) {
    const std::string role = gf().GetNthString(roles, p);
    if (role.empty()) break;
    try {
      // Each role has its own transaction, and the catch sits inside the loop, so a role that
      // fails does not keep the following ones from being stored.
      RunInTransaction([&] { result = AddRolesOf(enode, role, act); });
    } catch (const std::exception& e) {
      // Columns submitted before the failure must not slip into the next role's write, and both
      // datasets have to be closed before they are used again.
      x->ClearEdit();
      x->close();
      q->close();
      gf().Trace(std::string("Error Message : ") + e.what());
      // Two failures read as "clerk: first message; sales: second message".
      failures += (failures.empty() ? "" : "; ") + role + ": " + e.what();
    }
  }
  // Every failed role is named: a later role's success must not hide an
  // earlier failure.
  return failures.empty() ? result : failures;
}

bool TQnProvider::RoleExists(const std::string& rName) {
  // The role is compared in lower case on both sides, as in AddRolesOf, so "Clerk" is found when
  // "clerk" is stored.
  x->close();
  x->SetSqlText("select distinct rname from qnuseraccess where " + gf().SQLLower +
                "(rname) = " + x->Quote(LowerCase(rName)));
  x->open();
  const bool found = !x->eof();
  x->close();
  return found;
}

// ---- access documents ---------------------------------------------------------------

std::string TQnProvider::AddViewControlDetails(IXMLNode enode, IXMLNode vnode) {
  gf().Trace("Adding ViewControlDetails");
  try {
    // Each known section gives its items a category letter, and other sections are ignored. Marks
    // are added to vnode as the walk goes, so after an error the ones already added remain there;
    // the caller has to look at the returned text, which is empty on success.
    for (const IXMLNode& section : ChildElements(enode)) {
      const std::string name = section.NodeName();
      const char* category = name == "dcs" ? "d" : name == "fields" ? "f" : name == "buttons" ? "b" : nullptr;
      if (!category) continue;
      for (const IXMLNode& item : ChildElements(section)) AddRestriction(vnode, item, category);
    }
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

// Here the buttons are direct children of enode, without a section level, and all get category
// "b". The reader of this form, LoadViewControl with "l", does not look at the category.
std::string TQnProvider::AddListViewControlDetails(IXMLNode enode, IXMLNode vnode) {
  gf().Trace("Adding ListViewControlDetails");
  try {
    for (const IXMLNode& item : ChildElements(enode)) AddRestriction(vnode, item, "b");
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

// Turns the editor's "tcexpr" rows into numbered rules under vnode. The structure's definition is
// loaded to check that the tested field exists and to take its data type. Empty text means
// success; when a row is refused, rules made from earlier rows stay in vnode.
std::string TQnProvider::AddTransControlDetails(IXMLNode enode, IXMLNode vnode, const std::string& transid) {
  gf().Trace("Adding TransControlDetails");
  try {
    const IXMLNode tcexpr = Find(enode, "tcexpr");
    // A request without rules is valid, and returning here also spares loading the definition.
    if (!tcexpr) return "";
    const IXMLDocument def = GetStructure("tstructs", transid, "", "");
    const IXMLNode root = def->DocumentElement();
    // The counter moves only when a rule is written, so skipped rows leave no gaps: if the second
    // of three rows has no expression, the others become "l1" and "l2".
    int k = 1;
    for (const IXMLNode& row : ChildElements(tcexpr)) {
      if (row.NodeName() != "row" || ValueOf(row, "expr").empty()) continue;
      const std::string view = LowerCase(ValueOf(row, "view"));
      const std::string edit = LowerCase(ValueOf(row, "edit"));
      const std::string del = LowerCase(ValueOf(row, "delete"));
      const std::string field = ValueOf(row, "selfld");
      gf().Trace("transntrol nodename " + field);
      // A rule on a field the structure does not have could never be
      // checked: the document stops before it.
      const IXMLNode fnode = Find(root, field);
      if (!fnode) return "Field \"" + field + "\" is not in \"" + transid + "\"";
      gf().Trace("transntrol nodename " + fnode.NodeName());
      // The row must hold the caption, as LoadTransControl writes it. A code given here would be
      // turned back into its caption, and the "btw" test below would then not match.
      const std::string op = TransControlOperator(ValueOf(row, "opr"));
      IXMLNode rule = vnode.AddChild("l" + IntToStr(k));
      // The strictest refusal decides, in the order view, edit, delete. View "true", edit "false"
      // and delete "true" give "v": without editing, the delete value no longer counts.
      rule.SetAttribute("a", view == "false" ? "n" : edit == "false" ? "v" : del == "false" ? "e" : "d");
      rule.SetAttribute("f", field);
      rule.SetAttribute("op", op);
      // Only the first letter of the field's data type is kept, in lower case. A field without a
      // type gives an empty attribute.
      rule.SetAttribute("d", LowerCase(ValueOf(fnode, "xml_datatype").substr(0, 1)));
      // A range keeps both bounds in one text, so 10 and 20 are stored as "10,20", which
      // LoadTransControl splits again. Other operators store their single value as it is.
      rule.SetText(op == "btw" ? ValueOf(row, "val") + "," + ValueOf(row, "bval") : ValueOf(row, "val"));
      ++k;
    }
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

// Stores the document in two steps: the grant's row is created or updated first, then the text is
// written to its "props" memo, which needs an existing row. Returns "done", or the message of the
// error.
std::string TQnProvider::SaveAccessDetails(IXMLDocument pxml, const std::string& rName,
                                           const std::string& sName, const std::string& sType) {
  gf().Trace("Saving AccessTstruct Details");
  try {
    if (!pxml) throw Exception("No access document to save");
    const std::string dbType = LowerCase(dbm->Connection ? dbm->Connection->DbType : gf().dbase);
    const std::string now = gf().ConvertToDBDateTime(dbType, dbm->GetServerDateTime());
    const std::string where = "rname =" + x->Quote(rName) + " and sname =" + x->Quote(sName) +
                              " and stype = " + x->Quote(sType);
    x->close();
    // The active flag is not submitted, so an existing grant keeps the one it has.
    x->Submit("rname", rName, "c");
    x->Submit("sname", sName, "c");
    x->Submit("stype", sType, "c");
    x->Submit("updatedon", now, "c");
    WriteGrantRow(where);
    x->close();
    // The row is looked up again before the memo is written, because WriteMemoValue addresses it
    // through the same condition.
    x->SetSqlText("select props from qnuseraccess where " + where);
    x->open();
    const bool found = !x->eof();
    x->close();
    if (found) {
      gf().Trace("before creating tstringstream");
      const std::string text = pxml->XML();
      gf().Trace("after creating tstringstream");
      dbm->WriteMemoValue("props", "qnuseraccess", where, text);
      gf().Trace("after writememo");
    }
    x->close();
    return "done";
  } catch (const std::exception& e) {
    // The submitted columns are dropped after a failure, so that they do not join the next
    // statement written through x.
    x->ClearEdit();
    x->close();
    return e.what();
  }
}

// ---- the grant tree -----------------------------------------------------------------

void TQnProvider::LoadItems(IXMLNode mNode, const std::string& sName, const std::string& sRole) {
  // The default role gets everything ticked while the tree is built. For other roles the items
  // start unticked, and LoadAccess, which needs the finished tree, ticks the granted ones.
  const bool all = IsDefaultRole(sRole);
  if (sName == "pages") {
    if (all) mNode.SetAttribute("checked", "true");
    LoadPageTree(mNode, sRole);
    return;
  }
  const IXMLDocument list = GetAllStructures(sName);
  if (all) mNode.SetAttribute("checked", "true");
  for (const IXMLNode& s : ChildElements(list->DocumentElement())) {
    IXMLNode item = mNode.AddChild(s.NodeName());
    item.SetAttribute("checked", all ? "true" : "false");
    item.SetAttribute("cap", s.Text());
  }
}

// Builds the page hierarchy in one pass over the ordered rows. A child is attached as soon as it
// is read, so its parent must come earlier in that order; changing the "order by" would change the
// tree.
void TQnProvider::LoadPageTree(IXMLNode mNode, const std::string& sRole) {
  x->close();
  x->SetSqlText(
      "select name,caption,type,visible,img,parent,levelno,pagetype from qnpages where blobno=1 and "
      "name <> 'inbox' order by ordno ,levelno ");
  x->open();
  IXMLNode top;
  for (; !x->eof(); x->next()) {
    const std::string name = x->fieldbyname("name")->AsString();
    const std::string parent = x->fieldbyname("parent")->AsString();
    const std::string level = Trim(x->fieldbyname("levelno")->AsString());
    IXMLNode item;
    // An empty level counts as 0, and the comparison is numeric, so "0" and "0.0" both start a new
    // top page.
    if (level.empty() || StrToFloat(level) == 0) {
      item = mNode.AddChild(name);
      top = item;
    } else {
      // A page whose parent is not under the latest top page stays visible
      // at the top of the tree rather than being lost.
      IXMLNode at = top ? FindPageNode(top, parent) : IXMLNode();
      // The search starts at the latest top page and runs on through its later siblings, so pages
      // placed at the top for want of a parent can themselves be found as parents.
      item = (at ? at : mNode).AddChild(name);
    }
    if (x->fieldbyname("type")->AsString() == "h") item.SetAttribute("type", "parent");
    item.SetAttribute("parent", parent);
    item.SetAttribute("checked", IsDefaultRole(sRole) ? "true" : "false");
    item.SetAttribute("cap", x->fieldbyname("caption")->AsString());
    item.SetAttribute("sname", x->fieldbyname("pagetype")->AsString());
  }
  x->close();
}

// Searches depth first: a node, then its descendants, then its next sibling. Since siblings after
// n are included, the search covers more than the subtree of n. A null start or no match gives a
// null node, and the first of several equal names wins.
IXMLNode TQnProvider::FindPageNode(IXMLNode n, const std::string& name) {
  for (IXMLNode s = n; s; s = s.NextSibling()) {
    if (s.NodeType() != ntElement) continue;
    if (s.NodeName() == name) return s;
    const IXMLNode first = s.ChildNodes().First();
    if (first) {
      const IXMLNode found = FindPageNode(first, name);
      if (found) return found;
    }
  }
  return IXMLNode();
}

// Ticks what the role has been granted in a tree that LoadItems has filled. It only adds ticks for
// granted items, so the items are expected to start as "false".
void TQnProvider::LoadAccess(IXMLNode mNode, const std::string& sRole) {
  gf().Trace("Executing LoadAccess");
  x->close();
  x->SetSqlText("select sname,stype from qnuseraccess where rname = " + x->Quote(sRole) + " order by stype");
  x->open();
  std::vector<std::pair<std::string, std::string>> grants;
  for (; !x->eof(); x->next())
    grants.emplace_back(x->fieldbyname("sname")->AsString(), x->fieldbyname("stype")->AsString());
  x->close();
  if (grants.empty()) {
    // Without any grant the three headings are set to "false" explicitly.
    for (const char* c : {"Tstructs", "Iviews", "Pages"}) mNode.ChildNode(c).SetAttribute("checked", "false");
    return;
  }
  std::string previous;
  IXMLNode category;
  for (const auto& [sname, stype] : grants) {
    // List view rows have no heading of their own in the tree and are passed over.
    const char* heading = stype == "t" ? "Tstructs" : stype == "i" ? "Iviews" : stype == "p" ? "Pages" : nullptr;
    if (!heading) continue;
    // The rows are ordered by kind, so the heading is fetched and ticked once per run of equal
    // kinds and reused for the rows that follow.
    if (stype != previous) {
      category = mNode.ChildNode(heading);
      category.SetAttribute("checked", "true");
      previous = stype;
    }
    // Pages are nested, so they need the recursive search; structures and iviews lie directly
    // under their heading. A grant whose item is no longer in the tree is ignored.
    IXMLNode item = stype == "p" ? FindPageNode(category, sname) : Find(category, sname);
    if (item) item.SetAttribute("checked", "true");
  }
}

// ---- the rights editor --------------------------------------------------------------

void TQnProvider::LoadTstructDetails(IXMLNode enode, const std::string& transid) {
  gf().Trace("Loading Tstruct Details");
  const IXMLDocument def = GetStructure("tstructs", transid, "", "");
  const IXMLNode root = def->DocumentElement();
  // The grid mark is set by a "dc" element and holds for the fields after it until the next "dc",
  // so the elements must be walked in document order.
  bool listView = false, grid = false;
  for (const IXMLNode& c : ChildElements(root)) {
    const std::string cat = c.Attribute("cat");
    if (cat == "tstruct") {
      listView = LowerCase(ValueOf(c, "a20")) == "true";
    } else if (cat == "dc") {
      IXMLNode item = enode.ChildNode("dcs").AddChild(c.NodeName());
      item.SetAttribute("cap", ValueOf(c, "a2"));
      Editable(item);
      grid = ValueOf(c, "a6") == "True";
    } else if (cat == "field") {
      IXMLNode item = enode.ChildNode("fields").AddChild(c.NodeName());
      item.SetAttribute("cap", ValueOf(c, "a2"));
      Editable(item);
      // A grid field holds many values per record: no rule can test it.
      if (!grid) enode.ChildNode("tcfld").AddChild(c.NodeName());
    }
  }
  const IXMLNode comps = Find(root, "comps");
  if (comps) LoadButtons(comps, enode.ChildNode("buttons"));
  // The list view definition is loaded only when the structure's own element switches it on.
  if (listView) LoadListViewButtons(enode, transid);
}

// Fills a section apart from the form's own buttons, because the two sets are restricted by
// separate documents, stored under kinds "l" and "t".
void TQnProvider::LoadListViewButtons(IXMLNode enode, const std::string& transid) {
  gf().Trace("Loading ListView buttons");
  const IXMLDocument def = GetStructure("lviews", transid, "", "", gf().username);
  const IXMLNode comps = Find(def->DocumentElement(), "comps");
  if (comps) LoadButtons(comps, enode.ChildNode("listviewbuttons"));
}

// Shared by structures, list views and iviews; the target decides which section is filled.
void TQnProvider::LoadButtons(IXMLNode comps, IXMLNode target) {
  gf().Trace("Loading buttons");
  for (const IXMLNode& b : ChildElements(comps)) {
    if (!b.HasAttribute("cat") || b.Attribute("cat") != "btn") continue;
    IXMLNode item = target.AddChild(b.NodeName());
    const std::string caption = b.Attribute("caption"), hint = b.Attribute("hint");
    // The caption is preferred and the hint stands in for it. When both are empty, no "cap"
    // attribute is written at all.
    if (!caption.empty())
      item.SetAttribute("cap", caption);
    else if (!hint.empty())
      item.SetAttribute("cap", hint);
    Editable(item);
  }
}

// An iview offers just its buttons for restriction, so the other sections are not filled.
void TQnProvider::LoadIviewDetails(IXMLNode enode, const std::string& ivname) {
  gf().Trace("Loading Iview Details");
  const IXMLDocument def = GetStructure("iviews", ivname, "", "");
  const IXMLNode comps = Find(def->DocumentElement(), "comps");
  if (comps) LoadButtons(comps, enode.ChildNode("buttons"));
}

// Role and name are matched in any case, but stype is compared as given, so the caller passes it
// in lower case. Empty text means either no grant or a grant without a document; callers treat
// both as unrestricted.
std::string TQnProvider::ReadAccessText(const std::string& role, const std::string& sname,
                                        const std::string& stype) {
  const std::string L = gf().SQLLower;
  const std::string where = L + "(rname)= :rname and " + L + "(sname)= :sname and stype = :stype";
  x->close();
  x->SetSqlText("select props from qnuseraccess where " + where);
  x->parambyname("rname")->SetAsString(LowerCase(role));
  x->parambyname("sname")->SetAsString(LowerCase(sname));
  x->parambyname("stype")->SetAsString(stype);
  x->open();
  const bool found = !x->eof();
  x->close();
  if (!found) return "";
  std::string text;
  // The same condition is used again, so the values are listed in the order of its placeholders:
  // role, name, kind. Each has its type letter in "ccc".
  dbm->ReadMemo("props", "qnuseraccess", where, LowerCase(role) + "," + LowerCase(sname) + "," + stype,
                "ccc", text);
  text = Trim(text);
  gf().Trace(text);
  return text;
}

// Lays the stored restrictions over the rights editor. LoadTstructDetails or LoadIviewDetails must
// have filled enode first, because view marks are applied only to items already there.
void TQnProvider::LoadAccControl(IXMLNode enode, const std::string& sName, const std::string& sRole,
                                 const std::string& sType, bool lview) {
  // The default role is shown without restrictions, whatever its rows hold.
  if (IsDefaultRole(sRole)) return;
  gf().Trace("Loading Access Control");
  const std::string kind = LowerCase(sType);
  const std::string text = ReadAccessText(sRole, sName, kind);
  if (!text.empty()) {
    const IXMLDocument doc = LoadXMLData(text);
    const IXMLNode root = doc->DocumentElement();
    const IXMLNode vc = Find(root, "vc");
    // "t" stands here for the form layout, in which the category letter selects the section, and
    // it is passed for iviews as well. Rules are read for structures only.
    if (vc) LoadViewControl(vc, enode, "t");
    const IXMLNode tc = Find(root, "tc");
    if (kind == "t" && tc) LoadTransControl(tc, enode);
  }
  // The list view's document counts also when the structure's own grant
  // restricts nothing: the next save must not lose its marks.
  if (kind == "t" && lview) {
    const std::string ltext = ReadAccessText(sRole, sName, "l");
    if (!ltext.empty()) {
      const IXMLDocument doc = LoadXMLData(ltext);
      const IXMLNode vc = Find(doc->DocumentElement(), "vc");
      if (vc) LoadViewControl(vc, enode, "l");
    }
  }
  x->close();
}

// The reverse of AddRestriction. Items not named in the document keep the "true" marks set by
// Editable.
void TQnProvider::LoadViewControl(IXMLNode vc, IXMLNode enode, const std::string& form) {
  gf().Trace("Loading ViewControl");
  for (const IXMLNode& e : ChildElements(vc)) {
    const std::string c = e.Attribute("c"), a = e.Attribute("a");
    std::string section = "listviewbuttons";
    if (form == "t") {
      gf().Trace("name " + e.NodeName() + " c=" + c + " a=" + a);
      section = c == "d" ? "dcs" : c == "f" ? "fields" : c == "b" ? "buttons" : "";
      if (section.empty()) continue;
    }
    IXMLNode item = Find(Find(enode, section), e.NodeName());
    // A mark can outlive its item when the definition changes; it is then passed over and no item
    // is created for it.
    if (!item) continue;
    // Only one attribute is changed per mark: "d" leaves view "true" and "h" leaves enable "true".
    // Passed to AddRestriction again, each combination gives the same letter.
    if (a == "d") item.SetAttribute("enable", "false");
    if (a == "h") item.SetAttribute("view", "false");
  }
}

// The reverse of AddTransControlDetails: each stored rule becomes a "row" with the element names
// that method reads, so an unchanged row is saved as the same rule.
void TQnProvider::LoadTransControl(IXMLNode tc, IXMLNode enode) {
  gf().Trace("Loading TransControl");
  IXMLNode tcexpr = enode.ChildNode("tcexpr");
  for (const IXMLNode& e : ChildElements(tc)) {
    const std::string v = e.Text(), op = e.Attribute("op"), a = e.Attribute("a"), f = e.Attribute("f");
    const std::string caption = TransControlOperator(op);
    // Only a range holds two values: any other value, commas and all, is
    // the operand itself.
    const bool range = op == "btw";
    // With "btw", the text "10,20" gives 10 and 20. With "eq", the same text stays one value,
    // "10,20", and the second bound is empty.
    const std::string val = range ? gf().GetNthString(v, 1) : v;
    const std::string bval = range ? gf().GetNthString(v, 2) : std::string();
    IXMLNode row = tcexpr.AddChild("row");
    // The readable form of the rule, for example "if qty Between 10 and 20". It must not be left
    // empty, since AddTransControlDetails skips rows without an expression.
    row.AddChild("expr").SetText(range ? "if " + f + " " + caption + " " + val + " and " + bval
                                       : "if " + f + " " + caption + " " + v);
    // Three letters for view, edit and delete, in that order: "v" gives "tff", so view is "true"
    // and the others "false". An unknown letter writes none of the three elements.
    const char* marks = a == "n" ? "fff" : a == "v" ? "tff" : a == "e" ? "ttf" : a == "d" ? "ttt" : nullptr;
    if (marks) {
      const char* names[] = {"view", "edit", "delete"};
      for (int i = 0; i < 3; ++i) row.AddChild(names[i]).SetText(marks[i] == 't' ? "true" : "false");
    }
    row.AddChild("selfld").SetText(f);
    row.AddChild("opr").SetText(caption);
    row.AddChild("val").SetText(val);
    row.AddChild("bval").SetText(bval);
  }
}
