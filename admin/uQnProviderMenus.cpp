// Menu pages: the readers that answer a front end's menu requests from
// "qnpages" (headings, the nested web menu, one module, the menu filtered by
// access category, the workflow structures of a module) and the editor that
// saves one level of the menu. The readers and the editor rely on one shape
// of the table: read in "ordno" order the pages list the tree in pre-order,
// each child's "levelno" one more than its parent's, positions 1..N without
// gap. The walks derive the nesting from "levelno" alone, so the editor
// keeps that shape inside one transaction. A page stored over several rows
// shares its "ordno" on every row; walks and counts read the rows with
// "blobno" 1 and the position updates move all rows of a page.

#include <algorithm>
#include <string>
#include <vector>

#include "core/uDialect.h"
#include "core/uPaths.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"

// One page as the editor works with it. MenuRows fills it, and a column that the select leaves out
// stays empty or 0, so a caller may use only the fields its own select names.
struct TQnProvider::TMenuRow {
  std::string name, caption, parent;
  int levelno = 0;
  int ordno = 0;
};

namespace {

constexpr const char* kNoRoles = "User Roles not defined for this user";
// The request's stand-in for the top level.
constexpr const char* kTopLevel = "davodivoza";

// Tries a whole number first and then cuts a decimal down to one, so a column delivered as "2.0"
// gives 2. Empty or unreadable text gives 0, which for "levelno" means top level.
int NumberOf(const std::string& text) {
  const std::string t = Trim(text);
  int v = 0;
  if (TryStrToInt(t, v)) return v;
  double d = 0;
  if (TryStrToFloat(t, d)) return static_cast<int>(d);
  return 0;
}

// Refuses a sign, a blank inside the text and the empty string, so "-5" and "" both fail.
bool AllDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A missing element reads as empty text.
std::string ValueOf(const IXMLNode& n, const std::string& name) {
  const IXMLNode c = n ? n.ChildNodes().FindNode(name) : IXMLNode();
  return c ? c.Text() : std::string();
}

// Turns a page's "type" into the "group" value of the heading readers. A type other than h, s or
// c, including the plain page type "p", falls through to "false".
std::string GroupOf(const std::string& type) {
  if (type == "h") return "true";
  if (type == "s") return "pop";
  if (type == "c") return "child";
  return "false";
}

// What a web-menu entry opens.
std::string TargetOf(const std::string& pagetype, const std::string& props) {
  // The first letter of the page type picks the kind and the rest is the identifier, so "iabc"
  // gives "iview.aspx?ivname=abc". Anything else, "web" included, opens its "props" text. The
  // walks read "props" for "web" pages only, so other kinds get an empty target.
  if (!pagetype.empty() && pagetype[0] == 'i') return "iview.aspx?ivname=" + pagetype.substr(1);
  if (!pagetype.empty() && pagetype[0] == 't') return "tstruct.aspx?transid=" + pagetype.substr(1);
  return props;
}

// Empty text gives an empty list, not a list with one empty entry. Empty parts between or after
// commas are kept: "a,,b" gives three entries and "a," gives two.
std::vector<std::string> SplitCommas(const std::string& s) {
  std::vector<std::string> out;
  if (s.empty()) return out;
  std::string part;
  for (char c : s) {
    if (c == ',') {
      out.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  out.push_back(part);
  return out;
}

bool Listed(const std::vector<std::string>& list, const std::string& v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

std::string Joined(const std::vector<std::string>& list) {
  std::string out;
  for (const std::string& s : list) out += (out.empty() ? "" : ",") + s;
  return out;
}

// The page-access category test: an empty category, or no restriction by
// category, always passes.
bool CategoryShown(const std::vector<std::string>& cats, const std::string& pageaccess,
                   const std::string& category) {
  const std::string c = LowerCase(category);
  if (c.empty() || pageaccess.empty()) return true;
  // The comparison ignores case but does not trim, so a blank after a comma in the category list
  // becomes part of that entry.
  for (const std::string& k : cats)
    if (LowerCase(k) == c) return true;
  return false;
}

// The nesting of the two full-menu walks: the last element placed at each
// level and the page it stands for, so a row goes under the last element
// one level up.
class TLevelNest {
 public:
  explicit TLevelNest(IXMLNode root) : root_(root) {}
  // Is -1 until the first element is placed, so the first row that finds a container in strict
  // mode has level 0.
  int Current() const { return static_cast<int>(last_.size()) - 1; }
  // The container for a row, or null when the row breaks the pre-order:
  // deeper than one below the last element, or (strict) its parent is not
  // the page placed one level up. Lenient, a deeper row goes under the
  // last element.
  IXMLNode ParentFor(int level, const std::string& parent, bool strict) const {
    if (level < 0) return IXMLNode();
    if (level == 0) return root_;
    if (level - 1 <= Current()) {
      // A row that the walk left out is never passed to Placed, so its children meet another
      // page's name here, or no entry at all, and are refused instead of landing under a wrong
      // parent.
      if (strict && LowerCase(names_[level - 1]) != LowerCase(parent)) return IXMLNode();
      return last_[level - 1];
    }
    if (!strict && Current() >= 0) return last_.back();
    return IXMLNode();
  }
  // Going deeper fills the skipped levels with the last element: after a level 0 page, a row
  // placed at level 2 leaves level 1 pointing at that level 0 page, so the next level 2 row
  // becomes its sibling. Going back up cuts the deeper levels off, so no later row can land in a
  // branch that is already finished.
  void Placed(int level, IXMLNode el, const std::string& name) {
    if (level > Current()) {
      last_.resize(level + 1, last_.empty() ? el : last_.back());
      names_.resize(level + 1, names_.empty() ? name : names_.back());
    } else {
      last_.resize(level + 1);
      names_.resize(level + 1);
    }
    last_[level] = el;
    names_[level] = name;
  }

 private:
  IXMLNode root_;
  std::vector<IXMLNode> last_;
  std::vector<std::string> names_;
};

}  // namespace

// ---- shared steps --------------------------------------------------------------------

std::string TQnProvider::PageGrantClause() {
  // A condition to be appended after "and". The text of inuserroles goes straight between the
  // brackets of IN, so it has to be a ready list of quoted role names. Grants of pages carry the
  // stype "p"; those of transaction structures carry "t".
  return "name in (SELECT SNAME FROM QNUSERACCESS WHERE RNAME IN (" + gf().inuserroles +
         ") and stype = " + x->Quote("p") + " )";
}

// Runs on the shared dataset x and leaves it closed, so a caller must have finished with any
// earlier result on x and must open its own select afterwards.
std::string TQnProvider::GrantedNameList(const std::string& sql, const std::string& head) {
  x->close();
  x->SetSqlText(sql);
  x->open();
  return GrantedNameListOfOpen(head);
}

// Expects x open on its first row, with "name" and "parent" among the columns. It collects each
// page and its parent as quoted names for an IN list, reads to the end and closes x, also before
// it raises.
std::string TQnProvider::GrantedNameListOfOpen(const std::string& head) {
  if (x->eof()) {
    x->close();
    throw Exception(kNoRoles);
  }
  std::vector<std::string> names;
  auto add = [&](const std::string& v) {
    const std::string quoted = x->Quote(v);
    if (!Listed(names, quoted)) names.push_back(quoted);
  };
  for (; !x->eof(); x->next()) {
    const std::string name = x->fieldbyname("name")->AsString();
    const std::string parent = x->fieldbyname("parent")->AsString();
    // Rows directly under the requested head add only themselves. Adding the parent as well would
    // bring the head into the list, and the menu of one module would then return its own heading
    // as a row.
    if (!head.empty() && parent == head) {
      names.push_back(x->Quote(name));
    } else {
      add(name);
      add(parent);
    }
  }
  x->close();
  const std::string list = Joined(names);
  if (list.empty()) throw Exception(kNoRoles);
  return list;
}

// Repeats the select over the list until a round adds no name; the result
// of that round stays open on x.
void TQnProvider::OpenWithAncestors(const std::function<std::string(const std::string&)>& sqlFor,
                                    std::string L) {
  // The granted list reaches only one parent up. For a granted C under B under A, the list starts
  // with C and B, the first round reads B and adds A, and a later round finds nothing new. K only
  // grows and the table holds a limited number of names, so the loop ends.
  std::vector<std::string> K = SplitCommas(L);
  for (;;) {
    x->close();
    x->SetSqlText(sqlFor(L));
    x->open();
    bool added = false;
    for (; !x->eof(); x->next())
      for (const char* col : {"name", "parent"}) {
        const std::string quoted = x->Quote(x->fieldbyname(col)->AsString());
        if (!Listed(K, quoted)) {
          K.push_back(quoted);
          added = true;
        }
      }
    if (!added) {
      // The loop above has read x to its end, so it is rewound for the caller's walk.
      x->first();
      return;
    }
    L = Joined(K);
  }
}

// An older "qnpages" lacks "webenable": the first web-menu read adds it.
void TQnProvider::OpenMenuRepairing(const std::string& sql) {
  x->close();
  x->SetSqlText(sql);
  // The column is added only after a failed open and only when it is really absent. The same
  // statement is then opened again, so a failure with another cause surfaces there.
  if (x->TryOpen()) return;
  x->close();
  if (!FieldFound("webenable", "qnpages")) CreateField("qnpages", "webenable", "c", 1, 0);
  x->SetSqlText(sql);
  // Raises the server's own message when the statement still fails.
  x->open();
}

// ---- the readers ---------------------------------------------------------------------

IXMLDocument TQnProvider::MenuHeadInfo(const std::string& appname, const std::string& mname,
                                       const std::string& level) {
  // The text already holds a where clause, so each further condition starts with "and". The order
  // by "levelno" first puts every parent before its children, which the gathering of a module's
  // pages further down depends on.
  const std::string cols = "select name,caption,type,visible,img,parent from qnpages where blobno=1";
  const std::string order = " order by levelno , ordno";
  std::string sql = cols + order;
  if (!RolesSeeEverything()) {
    const std::string L = GrantedNameList(cols + " and " + PageGrantClause() + order, "");
    sql = cols + " and name in ( " + L + " )" + order;
  }
  x->close();
  x->SetSqlText(sql);
  x->open();

  std::string W;
  // The application name becomes a folder in the path, so a name with a slash, a backslash, a
  // colon or ".." is not looked up and W stays empty.
  const bool plain = !appname.empty() && appname.find_first_of("\\/:") == std::string::npos &&
                     appname.find("..") == std::string::npos;
  if (plain) {
    try {
      // A failing lookup is treated like a missing file: the menu is still answered, only with an
      // empty "wname".
      if (FileExists(DataFilePath(gf(), "Qundor/" + appname + "/home.html"))) W = "home.html";
    } catch (const std::exception&) {
      W.clear();
    }
  }

  IXMLDocument doc = LoadXMLData("<root></root>");
  IXMLNode root = doc->DocumentElement();
  std::vector<std::string> popParents;  // pages that have a child of type "s"
  for (x->first(); !x->eof(); x->next()) {
    const std::string type = x->fieldbyname("type")->AsString();
    const std::string parent = x->fieldbyname("parent")->AsString();
    // Noted before the filter below, because pages of type "s" that have a parent get no element
    // of their own here.
    if (type == "s" && !parent.empty()) popParents.push_back(parent);
    if (!parent.empty() || (type != "h" && type != "p")) continue;
    IXMLNode e = root.AddChild(x->fieldbyname("name")->AsString());
    e.SetAttribute("group", GroupOf(type));
    e.SetAttribute("img", x->fieldbyname("img")->AsString());
    e.SetAttribute("visible", x->fieldbyname("visible")->AsString());
    e.SetAttribute("parent", parent);
    e.SetAttribute("call", "");
    e.SetAttribute("wname", W);
    e.SetText(x->fieldbyname("caption")->AsString());
  }
  // Set in a second pass because children come after their parents in the result: "2" for an entry
  // with at least one child of type "s", "3" for the others. Names are compared with case.
  for (IXMLNode e : ChildElements(root)) e.SetAttribute("call", Listed(popParents, e.NodeName()) ? "2" : "3");

  // Both forms find the module by its caption, not its name, and collect page names in M. Level
  // "2" also adds each page it takes to M, so the whole branch is listed, the module included.
  // Level "3" leaves M at the module, so only its direct children are listed. For Sales with child
  // P2 and grandchild P3, "2" lists all three and "3" lists only P2. Other levels add no holder.
  if (!mname.empty() && (level == "2" || level == "3")) {
    const bool second = level == "2";
    IXMLNode holder = root.AddChild(second ? "slevel" : "tlevel");
    if (!second) gf().Trace("Level " + level);
    std::vector<std::string> M;
    for (x->first(); !x->eof(); x->next()) {
      const std::string name = x->fieldbyname("name")->AsString();
      const std::string parent = x->fieldbyname("parent")->AsString();
      const bool isModule = x->fieldbyname("caption")->AsString() == mname;
      if (isModule) M.push_back(name);
      const bool taken = second ? (isModule || Listed(M, parent)) : Listed(M, parent);
      if (!taken) continue;
      if (second && !isModule) M.push_back(name);
      IXMLNode e = holder.AddChild(name);
      e.SetAttribute("group", GroupOf(x->fieldbyname("type")->AsString()));
      e.SetAttribute("img", x->fieldbyname("img")->AsString());
      e.SetAttribute("visible", x->fieldbyname("visible")->AsString());
      e.SetAttribute("parent", parent);
      if (!second) e.SetAttribute("call", "");
      e.SetAttribute("wname", second ? W : "");
      e.SetText(x->fieldbyname("caption")->AsString());
    }
  }
  x->close();
  return doc;
}

IXMLDocument TQnProvider::MultiLevelMenuXML(const std::string& headname, const std::string& headlevel) {
  // A request that names a level is answered by the walk for one module or for the top headings;
  // the rest of this method builds the whole menu.
  if (!headlevel.empty()) return GetMultiLevelMenuInfo(headname, headlevel);
  const std::string N = gf().SqlNull;
  const bool language = !gf().Applanguage.empty();
  const bool all = RolesSeeEverything();
  const std::string cols = "select name,caption,type,visible,img,parent,levelno,props,pagetype,intview from qnpages";
  // A null "webenable" counts as "t" and so shows the page. In the next condition a null page type
  // counts as "s", because comparing null with 'stem' would drop the row.
  const std::string web = " where blobno=1 and lower(" + N + "(webenable,'t')) ='t' and ";
  const std::string notStem = "lower(" + N + "(pagetype,'s')) <> 'stem'";
  const std::string order = " order by ordno ,levelno ";
  // The join is an inner one, so a page without a matching row in qnlanguage is not returned at
  // all. The fallback to the page's own caption covers only an empty "compcaption".
  const std::string acols =
      "select a.name,a.caption,a.type,a.visible,a.img,a.parent,a.levelno,a.props,a.pagetype,b.compcaption,"
      "a.intview from qnpages a, qnlanguage b ";
  const std::string aorder = " order by a.ordno ,a.levelno ";

  std::string L;
  if (!all) {
    // Opens the grant select through the repairing call, as this is the first statement to touch
    // "webenable" for limited roles. The names are then read from the result already open on x.
    OpenMenuRepairing(cols + web + notStem + " and " + PageGrantClause() + order);
    L = GrantedNameListOfOpen("");
  }
  if (!language && all) {
    OpenMenuRepairing(cols + web + notStem + " " + order);
  } else if (!language) {
    OpenWithAncestors(
        [&](const std::string& list) {
          return cols + " where blobno=1 and " + notStem + " and name in ( " + list + " )" + order;
        },
        L);
  } else if (all) {
    OpenMenuRepairing(acols + "where a.blobno=1 and lower(" + N + "(webenable,'t')) ='t' and  lower(" + N +
                      "(a.pagetype,'s')) <> 'stem' and lower(a.name) = lower(b.compname)" + aorder);
  } else {
    OpenMenuRepairing(acols + " where a.blobno=1 and lower(" + N + "(webenable,'t')) ='t' and lower(" + N +
                      "(a.pagetype,'s')) <> 'stem' and a.name in ( " + L +
                      " ) and lower(a.name) = lower(b.compname)" + aorder);
  }

  IXMLDocument doc = LoadXMLData("<root></root>");
  IXMLNode root = doc->DocumentElement();
  TLevelNest nest(root);
  // H is the level of the outermost hidden page whose rows are being skipped, or -1 for none; M is
  // the deepest level placed, and stays -1 for an empty menu.
  int H = -1, M = -1;
  for (; !x->eof(); x->next()) {
    const std::string name = x->fieldbyname("name")->AsString();
    if (name == "inbox") continue;
    const int level = NumberOf(x->fieldbyname("levelno")->AsString());
    const std::string pagetype = x->fieldbyname("pagetype")->AsString();
    const std::string props = pagetype == "web" ? x->fieldbyname("props")->AsString() : std::string();
    std::string caption = language ? x->fieldbyname("compcaption")->AsString() : std::string();
    if (caption.empty()) caption = x->fieldbyname("caption")->AsString();
    // Has to come before the visibility test. With a page hidden at level 1, rows at levels 2 and
    // 3 are dropped, and the next row at level 1 or 0 ends the skipping and is then judged on its
    // own "visible".
    if (level <= H) H = -1;
    if (x->fieldbyname("visible")->AsString() == "F") {
      // A hidden page inside a hidden branch must not replace the outer level, or the skipping
      // would end too early.
      if (H == -1) H = level;
      continue;
    }
    if (H != -1 && level > H) continue;
    IXMLNode under = nest.ParentFor(level, x->fieldbyname("parent")->AsString(), true);
    if (!under) {
      // The row is left out of the nest too, so its own children fail the parent check and are
      // traced and skipped in turn.
      gf().Trace("Page out of order : " + name);
      continue;
    }
    IXMLNode e = under.AddChild(level == 0 ? "parent" : "child");
    nest.Placed(level, e, name);
    M = std::max(M, level);
    e.SetAttribute("target", TargetOf(pagetype, props));
    e.SetAttribute("name", caption);
    e.SetAttribute("url", props);
    e.SetAttribute("level", std::to_string(level));
    e.SetAttribute("oname", name);
    e.SetAttribute("intview", x->fieldbyname("intview")->AsString());
  }
  root.SetAttribute("max", std::to_string(M));
  x->close();
  return doc;
}

IXMLDocument TQnProvider::GetMultiLevelMenuInfo(const std::string& head, const std::string& level) {
  const std::string pageaccess = gf().pageaccess;
  const std::vector<std::string> cats = SplitCommas(pageaccess);
  gf().Trace("Page Access Category : " + pageaccess);
  // The level of the head page itself, so its direct children are at A + 1. It is not used for
  // placing rows when the head is empty.
  const int A = StrToInt(level);

  const std::string cols = "select name,caption,type,visible,img,parent,levelno,category,pagetype from qnpages where ";
  const std::string order = " order by ordno ,levelno ";
  const std::string after = "ordno > (select ordno from qnpages where name = " + x->Quote(head) + ") and blobno=1";
  std::string sql;
  // Without a head the request is for the top headings; with one it is for the rows that follow
  // the head in menu order. Limited roles first turn the same condition into a list of names. That
  // call uses x, so it has to finish before the final select is set on it.
  if (head.empty()) {
    const std::string tops = cols + "levelno = 0 and type = 'h' and blobno=1";
    sql = tops + order;
    if (!RolesSeeEverything())
      sql = cols + "blobno=1 and name in ( " + GrantedNameList(tops + " and " + PageGrantClause() + order, "") +
            " )" + order;
  } else {
    sql = cols + after + order;
    if (!RolesSeeEverything())
      sql = cols + "blobno=1 and name in ( " +
            GrantedNameList(cols + after + " and " + PageGrantClause() + order, head) + " )" + order;
  }
  x->close();
  x->SetSqlText(sql);
  x->open();

  IXMLDocument doc = LoadXMLData("<root></root>");
  IXMLNode root = doc->DocumentElement();
  // The container of each level: the element that takes the rows one level
  // deeper (a page's rows go where the page went, a heading takes its own).
  std::vector<IXMLNode> cont;
  // The level that root stands for: -1 without a head, so level 0 rows go into root, or the head's
  // own level, so its children at A + 1 do.
  const int base = head.empty() ? -1 : A;
  auto containerOf = [&](int l) -> IXMLNode {
    if (l == base) return root;
    return l >= 0 && l < static_cast<int>(cont.size()) ? cont[l] : IXMLNode();
  };
  std::vector<std::string> pageAt;  // the page of the last row at each level
  // Entries of deeper levels are not cut off when the walk comes back up. The parent check against
  // pageAt is what keeps a row from landing in the container of an earlier branch.
  auto setContainer = [&](int l, IXMLNode n, const std::string& page) {
    if (l < 0) return;
    if (static_cast<int>(cont.size()) <= l) {
      cont.resize(l + 1);
      pageAt.resize(l + 1);
    }
    cont[l] = n;
    pageAt[l] = page;
  };
  // Whether the row's parent is the page its container stands for.
  auto underItsParent = [&](int l, const std::string& parent) {
    if (l - 1 == base) return head.empty() || parent == head;
    return l >= 1 && l - 1 < static_cast<int>(pageAt.size()) && LowerCase(pageAt[l - 1]) == LowerCase(parent);
  };
  int M = 0;
  for (; !x->eof(); x->next()) {
    const std::string name = x->fieldbyname("name")->AsString();
    const int lvl = NumberOf(x->fieldbyname("levelno")->AsString());
    // The next module ends the walk, shown or not.
    if (!head.empty() && (A == 0 || A == 1) && lvl == A) break;
    const bool shown = CategoryShown(cats, pageaccess, x->fieldbyname("category")->AsString()) &&
                       x->fieldbyname("visible")->AsString() != "F" && name != "inbox";
    if (!shown) {
      // Its rows are still placed, where it would have taken them.
      setContainer(lvl, containerOf(lvl - 1), name);
      continue;
    }
    const std::string parent = x->fieldbyname("parent")->AsString();
    const std::string type = x->fieldbyname("type")->AsString();
    const std::string pagetype = x->fieldbyname("pagetype")->AsString();
    const std::string props = pagetype == "web" ? x->fieldbyname("props")->AsString() : std::string();

    IXMLNode e;
    std::string tag;
    if (head.empty()) {
      tag = lvl == 0 ? "parent" : "child";
    } else if (A == 0 || A == 1) {
      // Direct children of the head and headings further down become "parent", other deeper rows
      // "child". A row at A + 1 or above with another parent keeps an empty tag and gets no
      // element.
      if (parent == head) tag = "parent";
      else if (lvl > A + 1) tag = type == "h" ? "parent" : "child";
    }
    if (!tag.empty()) {
      IXMLNode under = containerOf(lvl - 1);
      if (!under || !underItsParent(lvl, parent)) {
        gf().Trace("Page out of order : " + name);
        // An empty container makes the rows below this page fail as well, instead of attaching
        // them to whatever stood at this level before.
        setContainer(lvl, IXMLNode(), name);
        continue;
      }
      e = under.AddChild(tag);
      // Decides whether deeper rows nest or stay flat. With a head at level 0 and a heading P at
      // level 1, a plain page Q at level 2 goes into P but hands on P as its container, so a row
      // at level 3 under Q becomes Q's neighbour inside P.
      const bool takesRows = head.empty() ? (lvl <= 1 || type == "h") : (parent == head || type == "h");
      setContainer(lvl, takesRows ? e : under, name);
    } else {
      setContainer(lvl, IXMLNode(), name);
    }
    M = std::max(M, lvl);
    if (e) {
      // A top-heading request answers with the page name as target, not with an address to open.
      e.SetAttribute("target", head.empty() ? name : TargetOf(pagetype, props));
      e.SetAttribute("name", x->fieldbyname("caption")->AsString());
    }
  }
  root.SetAttribute("max", std::to_string(M));
  x->close();
  return doc;
}

IXMLDocument TQnProvider::MultiLevelFilterMenuXML() {
  const std::string pageaccess = gf().pageaccess;
  const std::vector<std::string> cats = SplitCommas(pageaccess);
  gf().Trace("Page Access Category : " + pageaccess);
  const std::string N = gf().SqlNull;
  const std::string cols =
      "select name,caption,type,visible,img,parent,levelno,pagetype,props,category from qnpages where blobno=1";
  const std::string order = " order by ordno ,levelno ";
  const std::string notStem = " and lower(" + N + "(pagetype,'s')) <> 'stem'";
  if (RolesSeeEverything()) {
    x->close();
    x->SetSqlText(cols + order);
    x->open();
  } else {
    const std::string L = GrantedNameList(cols + notStem + " and " + PageGrantClause() + order, "");
    // The ancestor rounds bring in the headings above a granted page, which need no grant of their
    // own. The category and visibility tests in the walk still apply to them.
    OpenWithAncestors([&](const std::string& list) { return cols + notStem + " and name in ( " + list + " )" + order; },
                      L);
  }

  IXMLDocument doc = LoadXMLData("<root></root>");
  IXMLNode root = doc->DocumentElement();
  TLevelNest nest(root);
  int S = -1, M = -1;
  for (; !x->eof(); x->next()) {
    if (!CategoryShown(cats, pageaccess, x->fieldbyname("category")->AsString())) continue;
    const std::string name = x->fieldbyname("name")->AsString();
    if (name == "inbox") continue;
    gf().Trace("Name : " + name);
    const int level = NumberOf(x->fieldbyname("levelno")->AsString());
    if (x->fieldbyname("visible")->AsString() == "F") {
      if (x->fieldbyname("type")->AsString() == "h") S = level;
      continue;
    }
    if (S != -1) {
      if (level > S) continue;
      S = -1;
    }
    // Taken before the row is placed, because Placed changes it; it only chooses the trace text
    // below. With X placed at level 0 and a level 1 page passed over, a row at level 2 finds C = 0
    // and goes under X, while its "level" attribute still says 2.
    const int C = nest.Current();
    // A hidden page that is no heading leaves its rows to the element
    // placed before it.
    IXMLNode under = nest.ParentFor(level, "", false);
    // In lenient mode this happens only for a negative level, or for a deeper row before any
    // element has been placed.
    if (!under) {
      gf().Trace("Page out of order : " + name);
      continue;
    }
    if (level > C) {
      gf().Trace("Step1");
    } else if (level < C) {
      gf().Trace("Step2");
      gf().Trace("Step22");
    } else {
      gf().Trace("Step3");
    }
    IXMLNode e = under.AddChild(level == 0 ? "parent" : "child");
    nest.Placed(level, e, name);
    M = std::max(M, level);
    const std::string pagetype = x->fieldbyname("pagetype")->AsString();
    const std::string props = pagetype == "web" ? x->fieldbyname("props")->AsString() : std::string();
    e.SetAttribute("target", TargetOf(pagetype, props));
    e.SetAttribute("name", x->fieldbyname("caption")->AsString());
    e.SetAttribute("url", props);
    e.SetAttribute("level", std::to_string(level));
    e.SetAttribute("oname", name);
  }
  root.SetAttribute("max", std::to_string(M));
  x->close();
  gf().Trace("Step 4");
  return doc;
}

IXMLDocument TQnProvider::GetModuleWiseTStruct(const std::string& head) {
  const bool all = RolesSeeEverything();
  const std::string R = gf().inuserroles;
  const std::string L = gf().SQLLower;
  // Works in four selects, each fed by the one before: the pages after the head, those names read
  // back from the table, the page types that start with "t", and the structures with those
  // identifiers that have a workflow.
  std::string sql = "select name,parent,levelno from qnpages where ordno > (select ordno from qnpages where name = " +
                    x->Quote(head) + ") and blobno=1";
  if (!all) sql += " and " + PageGrantClause();
  x->close();
  x->SetSqlText(sql + " order by ordno ,levelno ");
  x->open();
  if (x->eof()) {
    x->close();
    throw Exception(kNoRoles);
  }
  std::vector<std::string> names;
  // The module ends at the next top-level row, the first one included.
  for (; !x->eof() && NumberOf(x->fieldbyname("levelno")->AsString()) != 0; x->next()) {
    const std::string name = x->fieldbyname("name")->AsString();
    const std::string parent = x->fieldbyname("parent")->AsString();
    if (parent == head) {
      names.push_back(x->Quote(name));
    } else {
      // The parent is collected too, so a page between the head and a granted page counts although
      // it has no grant itself.
      for (const std::string& v : {name, parent})
        if (!Listed(names, x->Quote(v))) names.push_back(x->Quote(v));
    }
  }
  x->close();
  // Also reached when the first row after the head is already a top-level one, as the loop above
  // then collects nothing.
  if (names.empty()) throw Exception(kNoRoles);

  x->SetSqlText("select name from qnpages where blobno=1 and name in ( " + Joined(names) + " ) order by ordno ,levelno ");
  x->open();
  names.clear();
  for (; !x->eof(); x->next()) {
    const std::string quoted = x->Quote(x->fieldbyname("name")->AsString());
    if (!Listed(names, quoted)) names.push_back(quoted);
  }
  x->close();

  IXMLDocument doc = LoadXMLData("<root></root>");
  if (names.empty()) return doc;
  const std::string substr = StatementDialectOf(gf().dbase).Substring;
  x->SetSqlText("select pagetype from qnpages where " + substr + "(pagetype,1,1) = 't'  and name in (" +
                Joined(names) + ")");
  x->open();
  std::vector<std::string> ids;
  for (; !x->eof(); x->next()) {
    // The select lets through only page types that begin with "t", so there is always a first
    // character to cut off; the rest is the structure's name.
    const std::string quoted = x->Quote(x->fieldbyname("pagetype")->AsString().substr(1));
    if (!Listed(ids, quoted)) ids.push_back(quoted);
  }
  x->close();
  // A module that opens no transaction page lists nothing.
  if (ids.empty()) return doc;
  const std::string T = Joined(ids);
  // Limited roles need a grant on the structure itself, of stype "t", besides the page grant that
  // put it on the list.
  if (all)
    x->SetSqlText("select name,caption from tstructs where blobno=1 and " + L + "(workflow) = 't' and name in ( " +
                  T + ") order by " + L + "(caption)");
  else
    x->SetSqlText("select name,caption from tstructs where blobno=1 and " + L +
                  "(workflow)='t' and name in (SELECT SNAME FROM QNUSERACCESS WHERE STYPE = " + x->Quote("t") +
                  " AND RNAME IN (" + R + ")) and name in (" + T + ")order by " + L + "(caption)");
  x->open();
  IXMLNode root = doc->DocumentElement();
  for (; !x->eof(); x->next()) {
    const std::string name = x->fieldbyname("name")->AsString();
    root.AddChild(name).SetText(x->fieldbyname("caption")->AsString() + "(" + name + ")");
  }
  x->close();
  return doc;
}

// ---- the editor ----------------------------------------------------------------------

std::vector<TQnProvider::TMenuRow> TQnProvider::MenuRows(const std::string& sql) {
  // Uses a dataset of its own, so a result open on x is not disturbed, and reads all rows before
  // it returns, so the caller can change the table while going through them.
  std::unique_ptr<TXDS> ds = dbm->GetXDS(nullptr);
  ds->SetSqlText(sql);
  ds->open();
  std::vector<TMenuRow> rows;
  auto text = [&](const char* col) {
    TXField* f = ds->findfield(col);
    return f ? f->AsString() : std::string();
  };
  for (; !ds->eof(); ds->next()) {
    TMenuRow r;
    r.name = text("name");
    r.caption = text("caption");
    r.parent = text("parent");
    r.levelno = NumberOf(text("levelno"));
    r.ordno = NumberOf(text("ordno"));
    rows.push_back(std::move(r));
  }
  ds->close();
  return rows;
}

// Closes x before and after the statement, so no reader's result on x survives a call.
void TQnProvider::RunMenuStatement(const std::string& sql) {
  x->close();
  x->SetSqlText(sql);
  x->execsql();
  x->close();
}

// Makes one level of the menu match the request. Stored children that the request does not name
// are deleted with everything below them, children without a name are added, and "move" puts the
// named ones in the order of the request. A request without children therefore empties the level,
// apart from "inbox".
void TQnProvider::AlterMenu(IXMLNode xml) {
  const std::string P = xml.Attribute("name");
  gf().Trace("parent=" + P);
  const bool top = P == kTopLevel;
  // Top-level pages are written with an empty parent, which is not null on
  // most kinds, so both forms count as top level.
  const std::string C = top ? "(parent is null or parent = '')" : "parent=" + x->Quote(P);
  const std::vector<IXMLNode> children = ChildElements(xml);

  // A child naming another parent's page would carry that page's rows into
  // this level with their old parent and level: refused before any change.
  std::vector<std::string> names;
  for (const IXMLNode& c : children) {
    const std::string n = ValueOf(c, "name");
    names.push_back(n);
    if (n.empty()) continue;
    // A name that matches no stored page passes this check, since there is no row to compare; the
    // move step later traces and skips it.
    for (const TMenuRow& r : MenuRows("select name,parent from qnpages where blobno=1 and " + gf().SQLLower +
                                      "(name) = " + x->Quote(LowerCase(n))))
      if (top ? !r.parent.empty() : LowerCase(r.parent) != LowerCase(P))
        throw Exception("The page \"" + n + "\" is not under \"" + P + "\"");
  }

  auto body = [&] {
    // Only the names of this list are used for deleting. DeleteMenuPage reads the positions afresh
    // on each call, as every deletion shifts the pages behind it.
    const std::vector<TMenuRow> stored = MenuRows("select * from qnpages where " + C + " and blobno=1 order by ordno");
    for (const TMenuRow& r : stored) {
      if (r.name == "inbox") continue;
      gf().Trace("Checking " + r.name);
      bool listed = false;
      for (const std::string& n : names) listed = listed || LowerCase(n) == LowerCase(r.name);
      if (!listed) DeleteMenuPage(r.name);
    }

    std::vector<std::string> added;
    for (size_t i = 0; i < children.size(); ++i) {
      if (!names[i].empty()) continue;
      std::string next;
      // The new page goes in front of the next named child. For A, new1, new2, B with B at 5, new1
      // takes 5 and pushes B to 6, then new2 takes 6 and pushes B to 7, which keeps the order of
      // the request. With no named child after it, the page goes to the end of the level.
      for (size_t j = i + 1; j < names.size() && next.empty(); ++j) next = names[j];
      added.push_back(AddMenuPage(P, next, ValueOf(children[i], "target"), ValueOf(children[i], "url")));
    }

    // Only the exact text "True" starts the reordering; deletions and additions are done by then
    // either way.
    if (xml.Attribute("move") != "True") return;
    const std::string sql = "select * from qnpages where " + C + " and name <> 'inbox' and blobno=1 order by ordno";
    std::vector<TMenuRow> rows = MenuRows(sql);
    // The cursor walks the stored children only; entries added above have
    // no name in the request to be matched with.
    auto skipAdded = [&](size_t k) {
      while (k < rows.size() && Listed(added, rows[k].name)) ++k;
      return k;
    };
    auto storedChild = [&](const std::string& n) {
      for (const TMenuRow& r : rows)
        if (LowerCase(r.name) == LowerCase(n) && !Listed(added, r.name)) return true;
      return false;
    };
    // Everything before the cursor k is already in the requested order, so the wanted child stands
    // at k or later and only ever has to move up, the one direction MoveMenu supports. For stored
    // A, B, C and request C, A, B, C moves to A's position, and then A and B match without a move.
    size_t k = skipAdded(0);
    for (size_t i = 0; i < children.size() && k < rows.size(); ++i) {
      const std::string& n = names[i];
      gf().Trace("Checking " + n);
      if (!storedChild(n)) {
        gf().Trace("No stored page \"" + n + "\" under \"" + P + "\" to move");
        continue;
      }
      if (LowerCase(rows[k].name) != LowerCase(n)) {
        gf().Trace("Calling movemenu for  " + n);
        MoveMenu(n, rows[k].ordno);
        gf().Trace("movemenu for  " + n + "Completed");
        // The move has shifted the positions of the other children, so the rows are read again and
        // the cursor is set on the moved page before it steps on.
        rows = MenuRows(sql);
        k = 0;
        while (k < rows.size() && LowerCase(rows[k].name) != LowerCase(n)) ++k;
      }
      k = skipAdded(k + 1);
    }
  };
  // Joins a transaction that the caller has already opened and starts one only when there is none,
  // because the position updates leave the tree broken between statements.
  if (dbm->InTransaction())
    body();
  else
    RunInTransaction(body);
  x->close();
}

void TQnProvider::DeleteMenuPage(const std::string& name) {
  gf().Trace("deleting " + name);
  const std::vector<TMenuRow> rows = MenuRows("select * from qnpages where blobno=1 order by ordno");
  size_t i = 0;
  while (i < rows.size() && LowerCase(rows[i].name) != LowerCase(name)) ++i;
  if (i == rows.size()) return;
  const int V = rows[i].levelno, S = rows[i].ordno;
  int E = S, K = 1;
  // The branch is the run of rows after the page that are deeper than it; the first row at its
  // level or above ends it. K counts the pages and E keeps the last position.
  for (size_t j = i + 1; j < rows.size() && rows[j].levelno > V; ++j, ++K) E = rows[j].ordno;
  gf().Trace("sord=" + std::to_string(S) + " eord=" + std::to_string(E) + " cnt=" + std::to_string(K));
  RunMenuStatement("delete from qnpages where ordno>=" + std::to_string(S) + " and ordno<=" + std::to_string(E));
  // Closes the gap. A page at 4 with two pages below it gives S = 4, E = 6 and K = 3, so the page
  // at 7 moves to 4. This relies on positions without gaps, where K equals E - S + 1.
  RunMenuStatement("update qnpages set ordno=ordno-" + std::to_string(K) + " where ordno>" + std::to_string(S));
}

std::string TQnProvider::AddMenuPage(std::string parent, const std::string& next, const std::string& caption,
                                     const std::string& url) {
  if (parent == kTopLevel) parent.clear();
  gf().Trace("adding " + caption + " under " + parent + " at " + next);
  const std::vector<TMenuRow> rows = MenuRows("select * from qnpages where name <> 'inbox' and blobno=1 order by ordno");
  // O is the position for the new page. A holds the level of the parent once the walk has passed
  // it, and becomes the level of the new page when the place is found.
  int O = 0, A = -1;
  if (rows.empty()) {
    O = 1;
    A = 0;
  } else {
    bool found = false;
    for (const TMenuRow& r : rows) {
      gf().Trace("posn=" + next + " level " + std::to_string(A) + " ono " + std::to_string(O) + r.name +
                 " parent=" + parent);
      // Without a following page, the first row at the parent's level or above marks the end of
      // its branch. With the parent at 1 (level 0), a child at 2 and the next heading at 3, the
      // new page gets position 3 and level 1. Until the parent is seen A is -1, which no regular
      // level matches, so top-level additions run on to the end.
      if (next.empty() && r.levelno <= A) {
        O = r.ordno;
        A = A + 1;
        found = true;
        break;
      }
      if (!next.empty() && LowerCase(r.name) == LowerCase(next)) {
        O = r.ordno;
        A = r.levelno;
        found = true;
        break;
      }
      // Comes after both tests, so the parent's own row cannot be taken for the end of its branch.
      if (UpperCase(r.name) == UpperCase(parent)) A = r.levelno;
    }
    if (!found) {
      // After the last page: positions are gapless, so that is the highest
      // position plus one whether or not "inbox" sits before it.
      if (A == -1) {
        A = 0;
      } else {
        gf().Trace(rows.back().caption + "level = " + std::to_string(A));
        A = A + 1;
      }
      O = rows.back().ordno + 1;
    }
  }
  gf().Trace("level=" + std::to_string(A) + " ordno=" + std::to_string(O));
  const int no = NextPageNo();
  // A page without an address becomes a heading, and both kinds draw from one number series. The
  // number is read before the insert, so the name is new among the names of that pattern.
  const std::string name = (url.empty() ? "Head" : "Page") + std::to_string(no);
  const std::string type = url.empty() ? "h" : "p";
  // Opens the gap before the insert; done afterwards, it would push the new page along with the
  // others.
  RunMenuStatement("update qnpages set ordno=ordno+1 where ordno>=" + std::to_string(O));
  const std::string stamp = gf().ConvertToDBDateTime(LowerCase(dbm->Connection->DbType), dbm->GetServerDateTime());
  RunMenuStatement(
      "insert into qnpages (name, caption, levelno, blobno, visible,pagetype, type, parent, ordno, updatedon, props) "
      "values (" +
      x->Quote(name) + "," + x->Quote(caption) + "," + std::to_string(A) + ",1," + x->Quote("T") + "," +
      x->Quote("web") + "," + x->Quote(type) + "," + x->Quote(parent) + "," + std::to_string(O) + "," +
      x->Quote(stamp) + "," + x->Quote(url) + ")");
  // Readers for limited roles find pages through qnuseraccess, so without these rows the new page
  // would be missing from their menus.
  GrantMenuPage(name);
  return name;
}

// Takes the highest number behind "head" or "page", whatever the case, and adds one: Head3, Page12
// and PageX give 13. Names with other text after the prefix, or a number too large for an int, are
// passed over.
int TQnProvider::NextPageNo() {
  int max = 0;
  for (const TMenuRow& r : MenuRows("select name,caption from qnpages")) {
    const std::string n = Trim(r.name);
    const std::string head = LowerCase(n.substr(0, 4));
    if (head != "head" && head != "page") continue;
    const std::string rest = Trim(n.substr(std::min<size_t>(4, n.size())));
    int v = 0;
    if (AllDigits(rest) && TryStrToInt(rest, v) && v > max) max = v;
  }
  return max + 1;
}

void TQnProvider::GrantMenuPage(const std::string& name) {
  // Roles are read by position from 1 and the first empty one ends the loop, so an empty entry in
  // the middle of the list would hide those behind it. "default" gets no row.
  for (int p = 1;; ++p) {
    const std::string role = Trim(gf().GetNthString(gf().userroles, p));
    if (role.empty()) break;
    if (LowerCase(role) == "default") continue;
    const std::string sql = "insert into qnuseraccess(rname,sname,stype,blobno) values (" + x->Quote(role) + "," +
                            x->Quote(Trim(name)) + "," + x->Quote("p") + "," + x->Quote("1") + ")";
    try {
      x->close();
      x->SetSqlText(sql);
      if (gf().RemoteLogin)
        x->open();
      else
        x->execsql();
      x->close();
      gf().Trace("Firing SQL " + sql + " <OK>");
    } catch (const std::exception& e) {
      x->close();
      gf().Trace("Firing SQL " + sql + " <error> " + e.what());
    }
  }
}

// Moves a page with its whole branch up to the given position, one page at a time. Its statements
// leave the positions inconsistent in between, so it belongs inside the transaction that AlterMenu
// provides.
void TQnProvider::MoveMenu(const std::string& name, int position) {
  const std::vector<TMenuRow> page =
      MenuRows("select ordno,levelno from qnpages where name = " + x->Quote(name) + " and blobno=1");
  if (page.empty()) return;
  const int O = page[0].ordno, V = page[0].levelno;
  gf().Trace("Parent LevelNo  " + std::to_string(V));
  gf().Trace("Parent Ordno  " + std::to_string(O));
  // Upward moves only: a target at or behind the page's present position changes nothing.
  if (position >= O) {
    gf().Trace("Not moving " + name + " to " + std::to_string(position));
    return;
  }
  const std::string Vq = x->Quote(std::to_string(V)), Oq = x->Quote(std::to_string(O));
  int E = 0;
  {
    std::unique_ptr<TXDS> ds = dbm->GetXDS(nullptr);
    // The first later position at the same level or above is where the branch ends. When there is
    // none, min gives null, which reads as 0; no page stands at 0, so that value can mean "to the
    // end of the menu".
    ds->SetSqlText("select min(ordno) mno from qnpages where (levelno <= " + Vq + ") and (ordno > " + Oq + ")");
    ds->open();
    if (!ds->eof()) E = NumberOf(ds->fieldbyname("mno")->AsString());
    ds->close();
  }
  if (E == 0) E = 100000;
  gf().Trace("Next Sible  " + std::to_string(E));
  const std::vector<TMenuRow> subtree = MenuRows("select * from qnpages where (ordno >= " + Oq + ") and (ordno < " +
                                                 x->Quote(std::to_string(E)) + ") and blobno=1  order by ordno");
  // For A, B, C, D at 1 to 4 with D below C, moving C to 1 gives C, D, A, B: first C goes to 1
  // while A and B move to 2 and 3, then D goes from 4 to 2. Each round leaves the positions behind
  // the moved page as they were, so the ones read into subtree stay valid.
  int T = position;
  for (const TMenuRow& r : subtree) {
    const std::string D = x->Quote(std::to_string(r.ordno)), Tq = x->Quote(std::to_string(T));
    // Position 0 parks all rows of the page while the others close up behind it and make room at
    // T. It works only because regular positions start at 1; the last statement of the round picks
    // the page up again by that 0.
    RunMenuStatement("update qnpages set ordno=0 where ordno=" + D);
    RunMenuStatement("update qnpages set ordno=ordno-1 where ordno >=" + D);
    RunMenuStatement("update qnpages set ordno=ordno+1 where ordno >=" + Tq);
    RunMenuStatement("update qnpages set ordno= " + Tq + " where ordno = 0");
    ++T;
  }
}
