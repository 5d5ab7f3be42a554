#pragma once
// What the iview engine's tests share: definitions written as XML by small
// builders, a project database of the test's own on PostgreSQL or MariaDB
// with a statement log in front of the run's connection, and the engine
// driven in the order the runner's iview handler drives it:
//
//   Start    create, dbm, the sink, the caller's settings and parameters
//   Open     the definition by name
//   Prepare  the steps of ExecuteQuery before the statements run: columns,
//            hyperlink and pivot links, statements, parameter values,
//            primary statement
//   Heads    the selected sink's column heads
//   Run      RunQueries (ShowReport's statement step), or ExecuteQuery as a
//            whole (grid_fixture.h)
//
// The fixture's own evaluator stands for the runner's (ParentParser); the
// job's parameters are registered in the engine's parser, as the runner does.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db/uXDS.h"
#include "iview/uGelmarQuery.h"
#include "platform/rtl/StrUtils.h"
#include "platform/sql/SqlLog.h"
#include "platform/ui/StringGrid.h"
#include "store/uQnProvider.h"
#include "tests/store/store_fixture.h"
#include "transaction/UGelmarEVAL.h"

namespace iviewtest {

using Props = std::vector<std::pair<std::string, std::string>>;

// One node of a definition: element name, "cat" and its properties; a
// property whose value holds "\n" is written as lines l0, l1, ...
inline std::string Node(const std::string& name, const std::string& cat, const Props& props,
                        const std::string& attrs = "") {
  std::string s = "<" + name + " cat=\"" + cat + "\"" + attrs + ">";
  for (const auto& [k, v] : props) {
    if (v.find('\n') == std::string::npos) {
      s += "<" + k + ">" + v + "</" + k + ">";
      continue;
    }
    s += "<" + k + ">";
    size_t start = 0;
    int i = 0;
    for (;;) {
      const size_t nl = v.find('\n', start);
      s += "<l" + std::to_string(i) + ">" + v.substr(start, nl - start) + "</l" + std::to_string(i) + ">";
      ++i;
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
    s += "</" + k + ">";
  }
  return s + "</" + name + ">";
}

inline std::string Iview(const Props& extra = {}) {
  Props p{{"a0", "sales"}, {"a2", "Sales report"}};
  p.insert(p.end(), extra.begin(), extra.end());
  return Node("sales", "iview", p);
}

// A column filled by the report statement "q1".
inline std::string QueryCol(const std::string& name, const std::string& type, const Props& extra = {},
                            const std::string& attrs = "") {
  Props p{{"a1", "q1"}, {"a2", name}, {"a3", name}, {"a4", type}, {"a5", "0"}, {"a17", "80"}};
  for (const auto& e : extra) {
    bool replaced = false;
    for (auto& x : p)
      if (x.first == e.first) {
        x.second = e.second;
        replaced = true;
      }
    if (!replaced) p.push_back(e);
  }
  return Node(name, "querycol", p, attrs);
}

inline std::string Sql(const std::string& name, const std::string& kind, const std::string& text,
                       const std::string& sqlname = "q1") {
  return Node(name, "sql", {{"a1", sqlname}, {"a2", text}, {"a4", kind}});
}

inline std::string Expr(const std::string& name, const std::string& lines) {
  return Node(name, "expr", {{"a2", lines}, {"a4", "expr"}});
}

inline std::string Def(const std::string& body) { return "<root>" + body + "</root>"; }

// Statements as the tests compare them: placeholders of either kind as "?",
// line ends as blanks.
inline std::string Normal(const std::string& sql) {
  std::string out;
  for (size_t i = 0; i < sql.size(); ++i) {
    if (sql[i] == '$' && i + 1 < sql.size() && isdigit(static_cast<unsigned char>(sql[i + 1]))) {
      out += '?';
      while (i + 1 < sql.size() && isdigit(static_cast<unsigned char>(sql[i + 1]))) ++i;
    } else if (sql[i] == '\r') {
    } else {
      out += sql[i] == '\n' ? ' ' : sql[i];
    }
  }
  return TrimRight(out);
}

class IviewServerTest : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "h6iview"; }
  void Settings(TGeneralFunctions& g) override {
    g.username = "ravi";
    g.AppName = "shop";
    g.connectionname = "h6iview";
    KeepTrace(g);
  }
  // The log stands in front of the connection before the provider is made,
  // so that the provider's statements (the drops) are logged too.
  void OpenSessions() override {
    Connect(mgr);
    if (HasFatalFailure()) return;
    auto* c = mgr->Connection;
    auto logged = std::make_unique<TLoggedConnection>(std::move(c->dbx));
    log = logged.get();
    c->dbx = std::move(logged);
    gf = mgr->gf;
    Settings(*gf);
    prov = std::make_unique<TQnProvider>(mgr.get());
    Prepare();
  }
  void Prepare() override {
    caller = std::make_unique<TGelmarEVAL>(prov.get());
    captions = mgr->GetXDS(nullptr);
    captions->Setbuffered(true);
  }
  void TearDown() override {
    iv.reset();
    captions.reset();
    caller.reset();
    StoreServerTest::TearDown();
  }

  void StoreIview(const std::string& name, const std::string& xml) {
    prov->SetStructure("iviews", name, name, LoadXMLData(xml), false);
  }
  void StoreListView(const std::string& name, const std::string& user, const std::string& xml) {
    prov->SetStructure("lviews", name, name, user, "", LoadXMLData(xml), false);
  }

  // Steps 1 to 3 of the runner's calling order. grid null: the HTML sink
  // when html is set, else the XML sink.
  TGelmarQuery& Start(TStringGrid* grid = nullptr, bool html = false,
                      const std::map<std::string, std::string>& params = {}) {
    iv = std::make_unique<TGelmarQuery>(prov.get());
    iv->dbm = prov->dbm;
    if (html) {
      iv->ShowAsHtml = true;
      iv->htmlFilePath = StartPath() + "report.html";
    }
    iv->SetStringGrid(grid);
    iv->GetParamValue = nullptr;
    iv->SortIView = nullptr;
    iv->OnLoadtstruct = nullptr;
    iv->QnProvider = prov.get();
    iv->fontCDS = captions.get();
    iv->paramvalues = IXMLNode();
    iv->displayParamWin = false;
    iv->ParamsGiven = true;
    for (const auto& [k, v] : params) iv->parser->RegisterVar(k, 'c', v);
    iv->ParentParser = caller.get();
    iv->purpose = "";
    iv->xml = nullptr;
    return *iv;
  }
  void Open(const std::string& name) { iv->Open(name, ""); }

  void PrepareSteps() {
    iv->FillColNames();
    iv->LinkHyperlinkColumns();
    iv->FindPivotColumn();
    iv->PrepareQueries();
    iv->SetDefaultParamValues();
    iv->AssignParamValues();
    iv->ApplyPrimarySql();
  }
  void Heads() { iv->CallCreateColumns(); }
  void RunStatements() { iv->RunQueries(); }

  // The statements sent since the last ClearLog, normalised.
  std::vector<std::string> Sent() const {
    std::vector<std::string> out;
    for (const auto& e : log->Log()) out.push_back(Normal(e.Sql));
    return out;
  }
  int SentCount(const std::string& fragment) const {
    int n = 0;
    for (const auto& s : Sent())
      if (ContainsText(s, fragment)) ++n;
    return n;
  }
  using StoreServerTest::Rows;
  // Every value of the report statement's result, rows joined by "|".
  static std::string Rows(TXDS& q) {
    std::string all;
    TClientDataSet& d = *q.CDS;
    for (d.First(); !d.Eof(); d.Next()) {
      if (!all.empty()) all += "|";
      for (int c = 0; c < d.FieldCount(); ++c) all += (c ? "," : "") + d.FieldText(c);
    }
    return all;
  }

  TLoggedConnection* log = nullptr;
  std::unique_ptr<TGelmarEVAL> caller;
  std::unique_ptr<TXDS> captions;
  std::unique_ptr<TGelmarQuery> iv;
};

}  // namespace iviewtest
