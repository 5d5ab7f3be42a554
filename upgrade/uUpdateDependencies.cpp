/*
 * Rebuilds the field dependencies of the stored structures one at a time: the names are listed
 * first, then a definition is loaded, its old relation rows are deleted and its child elements are
 * walked once, in document order. A field is registered with the expression parser, has its SQL
 * marked, and its SQL parameters, expression names and fill source become rows and "a58" lists; a
 * fill grid only gets its SQL marked. The parser lives for one structure, so an expression sees
 * the fields registered up to its own. Rows are written as they are found, the definition once at
 * the end.
 */
#include "upgrade/uUpdateDependencies.h"

#include <algorithm>

#include "core/uDialect.h"
#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"
#include "transaction/UGelmarEVAL.h"
#include "upgrade/uStructUpgrade.h"

namespace {

constexpr const char* kUnit = "uUpdateDependencies";

// The application functions that take a field name as text, and where: the
// arguments the parser marks as used while FromDev is set.
std::vector<int> FieldArgSlots(const std::string& fname) {
  // Names are compared exactly, so a caller has to pass the lower-case spelling used here. A
  // function that is not listed gets an empty list.
  static const std::pair<const char*, std::vector<int>> kSlots[] = {
      {"total", {1}},          {"sum", {1, 3}},        {"sumtill", {1, 3}},     {"getmax", {1}},
      {"getmin", {1}},         {"getvalue", {1}},      {"getid", {1}},          {"getrow", {1}},
      {"getrowcount", {1}},    {"getold", {1}},        {"getoldid", {1}},       {"fieldchanged", {1}},
      {"setvalue", {1}},       {"getallvalues", {1}},  {"getdependency", {1}},  {"getsubtotal", {1}},
      {"getsubdelimitedstr", {1}}, {"getsourceimage", {2}},
  };
  for (const auto& [name, slots] : kSlots)
    if (fname == name) return slots;
  return {};
}

// The SQL of an "a22" or "a5": its element children one per line, else its text.
std::string SqlTextOf(IXMLNode n) {
  const std::vector<IXMLNode> lines = ChildElements(n);
  // Once there are element children, only their texts count. Two children "select a" and "from t"
  // give both lines with one CR LF between them and none at the end.
  if (lines.empty()) return n.Text();
  std::string s;
  for (size_t i = 0; i < lines.size(); ++i) s += (i ? "\r\n" : "") + lines[i].Text();
  return s;
}

// Compares whole items, with case and blanks significant. For "amt,rate" and "rate", the first
// round compares positions 0 to 3, the second 4 to 8 and matches; "rat" would not match, because
// the lengths differ.
bool InList(const std::string& commaList, const std::string& name) {
  size_t pos = 0;
  while (pos <= commaList.size()) {
    const size_t end = std::min(commaList.find(',', pos), commaList.size());
    if (commaList.compare(pos, end - pos, name) == 0) return true;
    pos = end + 1;
  }
  return false;
}

// Doubles inner quotes so that a name cannot end the literal early: O'Neil becomes 'O''Neil'.
std::string Quoted(const std::string& s) { return "'" + StringReplace(s, "'", "''", true) + "'"; }

// The user's roles as "default" for the walk, so that the store lists every
// structure; the saved roles come back on every way out.
class TAllStructures {
 public:
  // The initialiser saves the roles before the body overwrites them; saving in the body after the
  // assignment would keep "default" for good.
  explicit TAllStructures(TGeneralFunctions& g) : g_(g), saved_(g.userroles) { g.userroles = "default"; }
  ~TAllStructures() { g_.userroles = saved_; }
  TAllStructures(const TAllStructures&) = delete;
  TAllStructures& operator=(const TAllStructures&) = delete;

 private:
  TGeneralFunctions& g_;
  std::string saved_;
};

}  // namespace

TUDependencies::TUDependencies() = default;
TUDependencies::~TUDependencies() = default;

void TUDependencies::UpdateDependencies() {
  if (!Qnprovider) throw Exception("qnprovider not assigned.");
  TGeneralFunctions& g = *Qnprovider->dbm->gf;
  std::vector<std::string> names;
  {
    // The inner block ends the role change as soon as the names are collected, so definitions are
    // later read and saved under the user's own roles.
    TAllStructures all(g);
    IXMLDocument list = Qnprovider->GetAllStructures("tstructs");
    for (const IXMLNode& n : ChildElements(list->DocumentElement())) names.push_back(n.NodeName());
  }
  for (const std::string& name : names) {
    // A new parser per structure keeps the variables of one structure from being known in the
    // next. FromDev has to be set before the first expression is prepared, as it makes the parser
    // mark field names given as text.
    ExpParser = std::make_unique<TGelmarEVAL>(Qnprovider);
    ExpParser->FromDev = true;
    try {
      UpdateStructDependencies(name);
    } catch (const std::exception& e) {
      // Dropped before logging, so the member is empty when the failure leaves this method too.
      ExpParser.reset();
      g.LogError(kUnit, "UpdateDependencies", e.what());
      g.Trace("error in " + name);
      throw;
    }
    ExpParser.reset();
  }
}

void TUDependencies::UpdateStructDependencies(const std::string& name) {
  IXMLDocument xml = Qnprovider->GetStructure("tstructs", name, "", "");
  IXMLNode R = xml->DocumentElement();
  // Taken before the first change to the tree, since the comparison at the end decides from it
  // whether to save. The relation rows do not depend on that comparison: they are deleted and
  // inserted on every run.
  const std::string before = R.XML();
  DeleteRelationData(name);
  const std::vector<IXMLNode> children = ChildElements(R);
  for (size_t i = 0; i < children.size(); ++i) {
    IXMLNode C = children[i];
    const std::string cat = C.Attribute("cat");
    if (cat == "field") RegisterFieldVar(C);
    if (cat == "fillgrid") {
      UpdateFillGridParams(C);
      continue;
    }
    if (cat != "field") continue;
    // Lists of an earlier run are emptied when the walk reaches the field. Expression entries go
    // only to earlier fields, so they land in lists already emptied and are not wiped afterwards.
    IXMLNode a58 = C.ChildNode("a58");
    while (a58.HasChildNodes()) a58.ChildNodes().Delete(0);
    IXMLNode A22 = C.ChildNode("a7").ChildNode("a22");
    // The marks start from "no parameters", so a text that has lost its parameters since the last
    // run does not keep the old ones.
    A22.SetAttribute("param", "n");
    A22.SetAttribute("pcount", "0");
    const std::string sql = SqlTextOf(A22);
    if (!Trim(sql).empty()) {
      // Without parameters a stored "firesql" is respected and only a missing one becomes "True";
      // with parameters it is set to "False" whatever was there.
      if (!A22.HasAttribute("firesql")) A22.SetAttribute("firesql", "True");
      const std::vector<std::string> params = SqlParams(sql);
      if (!params.empty()) {
        A22.SetAttribute("param", "y");
        A22.SetAttribute("firesql", "False");
        std::vector<std::string> handled;
        int n = 0;
        for (const std::string& p : params) {
          IXMLNode F = FindFieldNode(p, R);
          // A parameter that names no element of the structure gets no relation and is not
          // counted, though "param" stays "y".
          if (!F) continue;
          IXMLNode S = F.ChildNode("a58").ChildNode("s");
          std::string D = Trim(S.Text());
          // A parameter may occur several times in the text but gives one row. With a, b, a, where
          // b is no field, one row is written and "pcount" becomes "1".
          if (std::find(handled.begin(), handled.end(), p) == handled.end()) {
            CreateRelation(name, name, p, C.NodeName(), "sp");
            handled.push_back(p);
            ++n;
          }
          if (!InList(D, C.NodeName())) D += (D.empty() ? "" : ",") + C.NodeName();
          S.SetText(D);
        }
        A22.SetAttribute("pcount", IntToStr(static_cast<int64_t>(n)));
      }
    }
    // The position is the index among all element children, not among fields alone; FieldPosition
    // counts the same way, so the two can be compared.
    AddExprRelations(C, R, static_cast<int>(i));
    AddFillRelation(C, R);
  }
  // One already as derived is not written again, so that a run again
  // leaves its stamps as they were.
  if (R.XML() != before) SaveDefinition(*Qnprovider, "tstructs", name, R.Attribute("caption"), xml);
}

void TUDependencies::DeleteRelationData(const std::string& name) {
  // Both sides must be this structure, which leaves its relations with other structures in place.
  const std::string sql = "delete from qnrelations where mstruct = " + Quoted(name) + " and dstruct = " +
                          Quoted(name) + " and (rtype = 'ex' or rtype = 'vx' or rtype = 'sp' or rtype = 'fl')";
  try {
    Qnprovider->ExecSQL(sql, "", "", false);
  } catch (const std::exception& e) {
    Qnprovider->dbm->gf->LogError(kUnit, "DeleteRelationData", e.what());
    throw;
  }
}

bool TUDependencies::CreateRelation(const std::string& m, const std::string& d, const std::string& mf,
                                    const std::string& df, const std::string& t) {
  const std::string sql = "insert into qnrelations(mstruct,dstruct,mfield,dfield,rtype) values(" + Quoted(m) +
                          "," + Quoted(d) + "," + Quoted(mf) + "," + Quoted(df) + "," + Quoted(t) + ")";
  try {
    Qnprovider->ExecSQL(sql, "", "", false);
  } catch (const std::exception& e) {
    Qnprovider->dbm->gf->LogError(kUnit, "CreateRelation", e.what());
    throw;
  }
  return true;
}

void TUDependencies::RegisterFieldVar(IXMLNode fnode) {
  IXMLNode a3 = fnode.ChildNodes().FindNode("a3");
  if (!a3) return;
  // An empty type text yields an empty letter and registers nothing, as does a letter other than
  // C, N or D.
  const std::string t = UpperCase(a3.Text().substr(0, 1));
  const std::string name = fnode.NodeName();
  if (t == "C")
    ExpParser->RegisterVar(name, 'C', "1");
  else if (t == "N")
    ExpParser->RegisterVar(name, 'N', "197509");
  else if (t == "D")
    ExpParser->RegisterVar(name, 'D', "01/01/2002");
}

void TUDependencies::UpdateFillGridParams(IXMLNode fgnode) {
  IXMLNode A5 = fgnode.ChildNode("a5");
  // All three marks are reset first, so an empty or parameterless text returns with "n", "0" and
  // an empty list.
  A5.SetAttribute("param", "n");
  A5.SetAttribute("pcount", "0");
  A5.SetAttribute("plist", "");
  const std::string sql = SqlTextOf(A5);
  if (Trim(sql).empty()) return;
  // Keeps first occurrences in their order: b, a, b gives "pcount" 2 and "plist" "b,a". Unlike a
  // field's SQL, names count here whether or not a field matches them.
  std::vector<std::string> distinct;
  for (const std::string& p : SqlParams(sql))
    if (std::find(distinct.begin(), distinct.end(), p) == distinct.end()) distinct.push_back(p);
  if (distinct.empty()) return;
  std::string plist;
  for (const std::string& p : distinct) plist += (plist.empty() ? "" : ",") + p;
  A5.SetAttribute("param", "y");
  A5.SetAttribute("pcount", IntToStr(static_cast<int64_t>(distinct.size())));
  A5.SetAttribute("plist", plist);
}

std::vector<std::string> TUDependencies::UsedNames(const std::string& expr) {
  // The list's size before Prepare is the index the new entry will take, so it must be read first;
  // PreparedNames then looks at this expression and not at earlier ones.
  const int32_t handle = static_cast<int32_t>(ExpParser->PrepList.size());
  try {
    ExpParser->Prepare(expr);
  } catch (const std::exception&) {
    // What the scanner recorded before it stopped counts all the same.
  }
  return ExpParser->PreparedNames(handle, FieldArgSlots);
}

void TUDependencies::AddToList(IXMLNode master, const std::string& child, const std::string& name) {
  // Appends without looking for the name: "qty" plus "total" becomes "qty,total", and a second
  // call with "total" would add it again.
  IXMLNode n = master.ChildNode("a58").ChildNode(child);
  const std::string t = Trim(n.Text());
  n.SetText(t + (t.empty() ? "" : ",") + name);
}

void TUDependencies::AddExprRelations(IXMLNode fnode, IXMLNode root, int position) {
  TGeneralFunctions& g = *Qnprovider->dbm->gf;
  const std::string N = root.Attribute("name");
  const std::string self = fnode.NodeName();
  // Both expressions yield rows, "ex" for the first and "vx" for the second, but only the first is
  // entered in the "e" list of the field depended on.
  for (const char* code : {"a13", "a14"}) {
    const bool validation = std::string(code) == "a14";
    IXMLNode e = fnode.ChildNodes().FindNode(code);
    const std::string E = e ? e.Text() : std::string();
    if (Trim(E).empty()) continue;
    for (const std::string& raw : UsedNames(E)) {
      const std::string V = Trim(raw);
      if (V.empty()) break;
      // System variables, the field itself and names not standing before it are passed over, so a
      // relation from an expression points from an earlier field to a later one.
      if (g.IsSysVar(V) || SameText(V, self) || !IsEarlierField(V, position, root)) continue;
      CreateRelation(N, N, V, self, validation ? "vx" : "ex");
      if (validation) continue;
      if (IXMLNode F = FindFieldNode(V, root)) AddToList(F, "e", self);
    }
  }
}

void TUDependencies::AddFillRelation(IXMLNode fnode, IXMLNode root) {
  IXMLNode a7 = fnode.ChildNodes().FindNode("a7");
  // Looked up step by step with FindNode, so that a field without a fill source is left as it is.
  IXMLNode a27 = a7 ? a7.ChildNodes().FindNode("a27") : IXMLNode();
  const std::string L = a27 ? a27.Text() : std::string();
  if (Trim(L).empty()) return;
  const std::string N = root.Attribute("name");
  // The row is written even when no element carries the name; only the list entry needs one. The
  // source's position is not tested here.
  CreateRelation(N, N, L, fnode.NodeName(), "fl");
  if (IXMLNode F = FindFieldNode(L, root)) AddToList(F, "f", fnode.NodeName());
}

std::vector<std::string> TUDependencies::SqlParams(const std::string& sql) {
  // The dataset is used only for its parameter list. It is never opened here, so the SQL is not
  // run.
  std::unique_ptr<TXDS> ds = Qnprovider->dbm->GetXDS(nullptr);
  ds->Setbuffered(true);
  ds->CDS->CommandText = sql;
  std::vector<std::string> out;
  TSqlParamList& params = ds->CDS->Params();
  for (int i = 0; i < params.Count(); ++i) out.push_back(params[i].Name);
  return out;
}

IXMLNode TUDependencies::FindFieldNode(const std::string& name, IXMLNode root) {
  // Takes any element whatever its "cat", ignoring case, and the last one wins if a name occurs
  // twice.
  IXMLNode found;
  const std::string n = LowerCase(name);
  for (const IXMLNode& c : ChildElements(root))
    if (LowerCase(c.NodeName()) == n) found = c;
  return found;
}

int TUDependencies::FieldPosition(const std::string& name, IXMLNode root) {
  // Considers only elements marked "field" and returns the first match, or -1 when there is none.
  const std::string n = LowerCase(name);
  const std::vector<IXMLNode> children = ChildElements(root);
  for (size_t i = 0; i < children.size(); ++i)
    if (children[i].Attribute("cat") == "field" && LowerCase(children[i].NodeName()) == n)
      return static_cast<int>(i);
  return -1;
}

bool TUDependencies::IsEarlierField(const std::string& name, int position, IXMLNode root) {
  const int p = FieldPosition(name, root);
  // Strictly before: for a field at 3, one at 1 passes, the field itself (3) does not, and an
  // unknown name (-1) is refused separately because -1 would otherwise count as earlier.
  return p != -1 && p < position;
}
