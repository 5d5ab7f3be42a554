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

struct TMassSettings {
  std::string changewhat, searchstr, replacestr, readonly, visible;
  std::string code, column;  // child element and "ZyvFlds" column; empty: none
};

std::string NewValue(const TMassSettings& m, const std::string& old) {
  if (!m.searchstr.empty()) return ReplaceNoCase(old, m.searchstr, m.replacestr);
  if (!m.replacestr.empty()) return m.replacestr;
  return old;
}

}  // namespace

void TGelmarEVAL::DoMassUpdate() {
  if (!WorkOnStoreData || !fStoreData || !zyv || !zyv->dbm) return;
  TDBManager& dbm = *zyv->dbm;
  TGeneralFunctions& g = gf();
  const std::string cn = !g.connectionname.empty() || !dbm.Connection
                             ? g.connectionname
                             : dbm.Connection->ConnectionName;

  std::string summary;
  const std::string summaryPath = IncludeTrailingPathDelimiter(g.StartPath) + "Results.txt";
  auto writeLine = [&](const std::string& line) {
    summary += line + "\r\n";
    WriteStringToFile(summaryPath, summary);
  };
  WriteStringToFile(summaryPath, "");

  std::unique_ptr<TXDS> list = dbm.GetXDS(nullptr);
  list->Setbuffered(true);
  list->SetStatement("select * from Zyv_AppMgr order by tstruct");
  list->open();
  list->first();

  TMassSettings m;
  m.changewhat = LowerCase(fStoreData->GetFieldValue("changewhat", 1));
  m.searchstr = fStoreData->GetFieldValue("searchstr", 1);
  m.replacestr = fStoreData->GetFieldValue("replacestr", 1);
  m.readonly = LowerCase(fStoreData->GetFieldValue("readonly", 1));
  m.visible = LowerCase(fStoreData->GetFieldValue("visible", 1));
  static const struct { const char* what; const char* code; const char* column; } props[] = {
      {"caption", "a2", "caption"},         {"expression", "a13", "expression"},
      {"validation", "a14", "valexpr"},     {"sql", "a22", "fldsql"},
      {"source field in genmap", "a8", "srcfld"},
      {"source field in mdmap", "a5", "srcfld"},
      {"source field in fillgrid", "a7", "srcfld"}};
  for (const auto& p : props)
    if (m.changewhat == p.what) {
      m.code = p.code;
      m.column = p.column;
    }

  writeLine("Change Management Console Update Summary");
  writeLine(std::string(36, '*'));

  IXMLDocument doc;
  bool inTrans = false;
  // Stores the structure when the owner's dependency check accepts it. The
  // structure's transaction always ends here: committed when the structure
  // was stored or nobody checks it (its "ZyvFlds" rows stand), rolled back
  // when it was refused.
  auto saveStep = [&](const std::string& s) {
    writeLine("Updating Tstruct : " + s);
    std::string err;
    if (OnCallStoreDependency) {
      err = OnCallStoreDependency(doc, s);
      if (err.empty()) {
        try {
          zyv->SetStructure("tstructs", s, "", doc, false);
        } catch (const std::exception& e) {
          err = e.what();
        }
      }
    }
    if (err.empty()) {
      if (inTrans) dbm.Commit(cn);
      if (OnCallStoreDependency) {
        writeLine("Tstruct : " + s + " has been updated successfully.");
        writeLine("");
      }
    } else {
      if (inTrans) dbm.RollBack(cn);
      writeLine("Error : " + err);
      writeLine("");
    }
    inTrans = false;
  };

  try {
    std::string prev;
    for (; !list->eof(); list->next()) {
      const std::string t = list->fieldbyname("tstruct")->AsString();
      const std::string f = LowerCase(list->fieldbyname("fname")->AsString());
      if (!prev.empty() && prev != t) saveStep(prev);
      if (t != prev) {
        doc = zyv->GetStructure("tstructs", t, "", "");
        if (!doc || !doc->DocumentElement()) throw Exception("Structure " + t + " not found");
        doc->DocumentElement().SetAttribute("mupd", "y");
        doc->DocumentElement().SetAttribute("mupddt",
                                            FormatDateTime(g.ShortDateFormat.ShortDateFormat,
                                                           Date(), g.ShortDateFormat));
        dbm.StartTransaction(cn);
        inTrans = true;
      }
      prev = t;
      IXMLNode node = ElementChild(doc->DocumentElement(), f);
      if (!node) continue;

      std::string newValue;
      bool haveValue = false;  // the node holds the property: its column follows
      // A node without the property keeps its definition and its column,
      // also for the list SQL, so that a search in nothing never writes an
      // empty text over the field table's copy.
      IXMLNode a7 = m.code == "a22" ? ElementChild(node, "a7") : IXMLNode();
      IXMLNode a22 = a7 ? ElementChild(a7, "a22") : IXMLNode();
      if (a22) {
        std::string old;
        IXMLNodeList lines = a22.ChildNodes();
        bool hasElements = false;
        for (int i = 0; i < lines.Count(); ++i)
          if (lines[i].NodeType() == ntElement) {
            old += (hasElements ? "\r\n" : "") + lines[i].Text();
            hasElements = true;
          }
        if (!hasElements) old = a22.Text();
        newValue = NewValue(m, Trim(old));
        a22.SetText("");
        for (const std::string& piece : Pieces(newValue, 100)) a22.AddChild("l").SetText(piece);
        haveValue = true;
      } else if (!m.code.empty() && m.code != "a22") {
        if (IXMLNode prop = ElementChild(node, m.code)) {
          newValue = NewValue(m, prop.Text());
          prop.SetText(newValue);
          haveValue = true;
        }
      }
      if (m.readonly != "n/a")
        if (IXMLNode a10 = ElementChild(node, "a10")) a10.SetText(m.readonly == "yes" ? "True" : "False");
      if (m.visible != "n/a")
        if (IXMLNode a8 = ElementChild(node, "a8")) a8.SetText(m.visible == "yes" ? "False" : "True");

      try {
        std::vector<std::pair<std::string, std::string>> sets;
        if (haveValue && m.code != "a22") sets.emplace_back(m.column, newValue);
        if (m.visible != "n/a") sets.emplace_back("hidden", m.visible == "yes" ? "F" : "T");
        if (m.readonly != "n/a") sets.emplace_back("readonly", m.readonly == "yes" ? "T" : "F");
        const std::string where = "tstruct = " + QuotedStr(t) + " and fname = " + QuotedStr(f);
        if (!sets.empty()) {
          work = dbm.GetXDS(std::move(work));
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
        if (haveValue && m.code == "a22") {
          work = dbm.GetXDS(std::move(work));
          work->WriteStream("fldSQl", "zyvflds", where, newValue);
        }
      } catch (const std::exception& e) {
        g.Trace(std::string("Error while updating ZyvFlds table. ") + e.what());
      }
    }
    if (!prev.empty()) saveStep(prev);
  } catch (...) {
    if (inTrans) dbm.RollBack(cn);
    work.reset();
    throw;
  }
  if (OnShowReport) OnShowReport();
  work.reset();
  list->close();
}
