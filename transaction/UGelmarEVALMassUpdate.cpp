// The mass change of structure definitions: the transaction in memory says
// which property to change and how, "Zyv_AppMgr" lists the nodes, and each
// changed structure is stored in a database transaction of its own once the
// owner's dependency check accepts it. "Results.txt" in the start folder
// holds the summary.

#include "transaction/UGelmarEVAL.h"

#include <utility>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "db/uXDS.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"
#include "transaction/uStoreData.h"

namespace {

// Every occurrence of what, found without regard to case.
std::string ReplaceNoCase(const std::string& s, const std::string& what, const std::string& with) {
  const std::string ls = LowerCase(s), lw = LowerCase(what);
  std::string r;
  size_t from = 0;
  for (size_t at; (at = ls.find(lw, from)) != std::string::npos; from = at + what.size())
    r += s.substr(from, at - from) + with;
  return r + s.substr(from);
}

IXMLNode ElementChild(IXMLNode node, const std::string& name) {
  IXMLNodeList kids = node.ChildNodes();
  for (int i = 0; i < kids.Count(); ++i)
    if (kids[i].NodeType() == ntElement && kids[i].NodeName() == name) return kids[i];
  return IXMLNode();
}

// Pieces of at most n characters; a character's bytes stay together.
std::vector<std::string> Pieces(const std::string& s, size_t n) {
  std::vector<std::string> r;
  size_t start = 0, chars = 0;
  for (size_t i = 0; i <= s.size(); ++i) {
    const bool boundary = i == s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
    if (!boundary) continue;
    if (chars == n || (i == s.size() && i > start)) {
      r.push_back(s.substr(start, i - start));
      start = i;
      chars = 0;
    }
    ++chars;
  }
  return r;
}

}  // namespace

struct TGelmarEVAL::TMassRun {
  TMassRun(TDBManager& d, std::string c, std::string path)
      : dbm(d), cn(std::move(c)), summaryPath(std::move(path)) {}

  // Each line reaches the file at once, so a failed call leaves what it did.
  void WriteLine(const std::string& line) {
    summary += line + "\r\n";
    WriteStringToFile(summaryPath, summary);
  }
  std::string NewValue(const std::string& old) const {
    if (!searchstr.empty()) return ReplaceNoCase(old, searchstr, replacestr);
    if (!replacestr.empty()) return replacestr;
    return old;
  }

  TDBManager& dbm;
  const std::string cn;
  const std::string summaryPath;
  std::string summary;
  std::unique_ptr<TXDS> list;  // the change list
  std::string changewhat, searchstr, replacestr, readonly, visible;
  std::string code, column;  // child element and "ZyvFlds" column; empty: none
  IXMLDocument doc;          // the structure in hand
  bool inTrans = false;      // its database transaction is open
};

void TGelmarEVAL::DoMassUpdate() {
  if (!WorkOnStoreData || !fStoreData || !zyv || !zyv->dbm) return;
  TDBManager& dbm = *zyv->dbm;
  TGeneralFunctions& g = gf();
  TMassRun run(dbm,
               !g.connectionname.empty() || !dbm.Connection ? g.connectionname
                                                            : dbm.Connection->ConnectionName,
               IncludeTrailingPathDelimiter(g.StartPath) + "Results.txt");
  WriteStringToFile(run.summaryPath, "");
  run.list = dbm.GetXDS(nullptr);
  run.list->Setbuffered(true);
  run.list->SetStatement("select * from Zyv_AppMgr order by tstruct");
  run.list->open();
  run.list->first();

  MassReadSettings(run);
  run.WriteLine("Change Management Console Update Summary");
  run.WriteLine(std::string(36, '*'));

  try {
    std::string prev;
    for (; !run.list->eof(); run.list->next()) {
      const std::string t = run.list->fieldbyname("tstruct")->AsString();
      const std::string f = LowerCase(run.list->fieldbyname("fname")->AsString());
      if (!prev.empty() && prev != t) MassSaveStructure(run, prev);
      if (t != prev) MassLoadStructure(run, t);
      prev = t;
      IXMLNode node = ElementChild(run.doc->DocumentElement(), f);
      if (!node) continue;
      std::string newValue;
      const bool haveValue = MassChangeProperty(run, node, newValue);
      MassSetFlags(run, node);
      MassUpdateFields(run, t, f, haveValue, newValue);
    }
    if (!prev.empty()) MassSaveStructure(run, prev);
  } catch (...) {
    if (run.inTrans) dbm.RollBack(run.cn);
    work.reset();
    throw;
  }
  if (OnShowReport) OnShowReport();
  work.reset();
  run.list->close();
}

void TGelmarEVAL::MassReadSettings(TMassRun& run) {
  run.changewhat = LowerCase(fStoreData->GetFieldValue("changewhat", 1));
  run.searchstr = fStoreData->GetFieldValue("searchstr", 1);
  run.replacestr = fStoreData->GetFieldValue("replacestr", 1);
  run.readonly = LowerCase(fStoreData->GetFieldValue("readonly", 1));
  run.visible = LowerCase(fStoreData->GetFieldValue("visible", 1));
  static const struct { const char* what; const char* code; const char* column; } props[] = {
      {"caption", "a2", "caption"},         {"expression", "a13", "expression"},
      {"validation", "a14", "valexpr"},     {"sql", "a22", "fldsql"},
      {"source field in genmap", "a8", "srcfld"},
      {"source field in mdmap", "a5", "srcfld"},
      {"source field in fillgrid", "a7", "srcfld"}};
  for (const auto& p : props)
    if (run.changewhat == p.what) {
      run.code = p.code;
      run.column = p.column;
    }
}

// The structure's first row: it is read, stamped as changed and gets its
// own database transaction.
void TGelmarEVAL::MassLoadStructure(TMassRun& run, const std::string& t) {
  TGeneralFunctions& g = gf();
  run.doc = zyv->GetStructure("tstructs", t, "", "");
  if (!run.doc || !run.doc->DocumentElement()) throw Exception("Structure " + t + " not found");
  run.doc->DocumentElement().SetAttribute("mupd", "y");
  run.doc->DocumentElement().SetAttribute(
      "mupddt", FormatDateTime(g.ShortDateFormat.ShortDateFormat, Date(), g.ShortDateFormat));
  run.dbm.StartTransaction(run.cn);
  run.inTrans = true;
}

// True when the node holds the property: its "ZyvFlds" column then follows.
// A node without the property keeps its definition and its column, also for
// the list SQL, so that a search in nothing never writes an empty text over
// the field table's copy.
bool TGelmarEVAL::MassChangeProperty(const TMassRun& run, IXMLNode node, std::string& newValue) {
  if (run.code == "a22") {
    IXMLNode a7 = ElementChild(node, "a7");
    IXMLNode a22 = a7 ? ElementChild(a7, "a22") : IXMLNode();
    if (!a22) return false;
    std::string old;
    IXMLNodeList lines = a22.ChildNodes();
    bool hasElements = false;
    for (int i = 0; i < lines.Count(); ++i)
      if (lines[i].NodeType() == ntElement) {
        old += (hasElements ? "\r\n" : "") + lines[i].Text();
        hasElements = true;
      }
    if (!hasElements) old = a22.Text();
    newValue = run.NewValue(Trim(old));
    a22.SetText("");
    for (const std::string& piece : Pieces(newValue, 100)) a22.AddChild("l").SetText(piece);
    return true;
  }
  if (run.code.empty()) return false;
  IXMLNode prop = ElementChild(node, run.code);
  if (!prop) return false;
  newValue = run.NewValue(prop.Text());
  prop.SetText(newValue);
  return true;
}

void TGelmarEVAL::MassSetFlags(const TMassRun& run, IXMLNode node) {
  if (run.readonly != "n/a")
    if (IXMLNode a10 = ElementChild(node, "a10"))
      a10.SetText(run.readonly == "yes" ? "True" : "False");
  if (run.visible != "n/a")
    if (IXMLNode a8 = ElementChild(node, "a8")) a8.SetText(run.visible == "yes" ? "False" : "True");
}

// Inside the structure's transaction; a failure is traced and the run goes on.
void TGelmarEVAL::MassUpdateFields(TMassRun& run, const std::string& t, const std::string& f,
                                   bool haveValue, const std::string& newValue) {
  try {
    std::vector<std::pair<std::string, std::string>> sets;
    if (haveValue && run.code != "a22") sets.emplace_back(run.column, newValue);
    if (run.visible != "n/a") sets.emplace_back("hidden", run.visible == "yes" ? "F" : "T");
    if (run.readonly != "n/a") sets.emplace_back("readonly", run.readonly == "yes" ? "T" : "F");
    const std::string where = "tstruct = " + QuotedStr(t) + " and fname = " + QuotedStr(f);
    if (!sets.empty()) {
      work = run.dbm.GetXDS(std::move(work));
      std::string sql = "update ZyvFlds set ";
      for (size_t i = 0; i < sets.size(); ++i)
        sql += (i ? ", " : "") + sets[i].first + " = :v" + std::to_string(i);
      sql += " where tstruct = :t and fname = :f";
      work->close();
      work->SetStatement(sql);
      for (size_t i = 0; i < sets.size(); ++i)
        work->AssignParam(static_cast<int>(i), sets[i].second, "c");
      work->AssignParam(static_cast<int>(sets.size()), t, "c");
      work->AssignParam(static_cast<int>(sets.size()) + 1, f, "c");
      work->execsql();
    }
    if (haveValue && run.code == "a22") {
      work = run.dbm.GetXDS(std::move(work));
      work->WriteStream("fldSQl", "zyvflds", where, newValue);
    }
  } catch (const std::exception& e) {
    gf().Trace(std::string("Error while updating ZyvFlds table. ") + e.what());
  }
}

// Stores the structure when the owner's dependency check accepts it. The
// structure's transaction always ends here: committed when the structure
// was stored or nobody checks it (its "ZyvFlds" rows stand), rolled back
// when it was refused.
void TGelmarEVAL::MassSaveStructure(TMassRun& run, const std::string& s) {
  run.WriteLine("Updating Tstruct : " + s);
  std::string err;
  if (OnCallStoreDependency) {
    err = OnCallStoreDependency(run.doc, s);
    if (err.empty()) {
      try {
        zyv->SetStructure("tstructs", s, "", run.doc, false);
      } catch (const std::exception& e) {
        err = e.what();
      }
    }
  }
  if (err.empty()) {
    if (run.inTrans) run.dbm.Commit(run.cn);
    if (OnCallStoreDependency) {
      run.WriteLine("Tstruct : " + s + " has been updated successfully.");
      run.WriteLine("");
    }
  } else {
    if (run.inTrans) run.dbm.RollBack(run.cn);
    run.WriteLine("Error : " + err);
    run.WriteLine("");
  }
  run.inTrans = false;
}
