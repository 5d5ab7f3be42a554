#pragma once
// What the workflow definition tests share: a project database of the
// test's own on PostgreSQL or MariaDB with a provider on a connected service
// run and one TWorkflow on it; and a manager on the scripted fake of a kind
// for the SQL texts of the kinds that only run through ODBC.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/uDialect.h"
#include "tests/store/store_fixture.h"
#include "workflow/uWorkFlow.h"

namespace wftest {

using Lines = std::vector<std::string>;

inline Lines Items(const TStringList& l) {
  Lines out;
  for (int i = 0; i < l.Count(); ++i) out.push_back(l[i]);
  return out;
}

// The parts of a list text in sorted order: the lists follow the order in
// which the server returns rows, which no statement fixes.
inline Lines SortedParts(const std::string& text, char sep) {
  Lines out;
  size_t from = 0;
  for (size_t at; (at = text.find(sep, from)) != std::string::npos; from = at + 1)
    out.push_back(text.substr(from, at - from));
  if (!text.empty()) out.push_back(text.substr(from));
  std::sort(out.begin(), out.end());
  return out;
}

class WorkflowServerTest : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "h13wf"; }
  void Settings(TGeneralFunctions& g) override {
    g.username = "ravi";
    g.userroles = "default";
    KeepTrace(g);
  }
  void Prepare() override { wf = std::make_unique<TWorkflow>(prov.get()); }
  void TearDown() override {
    wf.reset();
    storetest::StoreServerTest::TearDown();
  }

  bool Pg() const { return GetParam() == "postgre"; }
  // A statement in the trace; the driver query's text ends its lines with CR LF.
  bool TracedStatement(const std::string& sql) const {
    for (std::string t : trace) {
      while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
      if (t == sql) return true;
    }
    return false;
  }
  std::string Value(const std::string& sql) { return db->Value(sql); }
  int Count(const std::string& sql) { return std::stoi(Value("select count(*) from " + sql)); }
  // The column names of a table of the project, lower-cased, in column order.
  std::vector<std::string> ColumnsOf(const std::string& table) {
    std::vector<std::string> out;
    for (const auto& c : Column(ColumnTypesSql(table, "column_name"))) out.push_back(LowerCase(c));
    return out;
  }
  // name + " " + the server's data type of each column, in column order.
  std::vector<std::string> ColumnTypes(const std::string& table) {
    std::vector<std::string> out;
    for (const auto& c :
         Column(ColumnTypesSql(table, "concat(lower(column_name), ' ', data_type)")))
      out.push_back(c);
    return out;
  }
  // A transaction structure without schema whose first frame's table is
  // ptable, with the workflow flag set.
  void StoreStructure(const std::string& name, const std::string& caption,
                      const std::string& ptable, const std::string& schema = "") {
    prov->SetStructure("tstructs", name, caption,
                       LoadXMLData("<root wflow=\"t\"><h cat=\"tstruct\"><a24>" + schema +
                                   "</a24></h><dc1 cat=\"dc\"><a5>" + ptable +
                                   "</a5></dc1><dc2 cat=\"dc\"><a5>other</a5></dc2></root>"),
                       false);
  }
  void AddWorkflow(const std::string& name, const std::string& caption) {
    wf->SaveWorkflow(name, caption,
                     LoadXMLData("<root maxlevel=\"1\"><Level1 role=\"a\"/></root>"));
  }

  std::unique_ptr<TWorkflow> wf;

 private:
  std::string ColumnTypesSql(const std::string& table, const std::string& what) {
    const std::string schema =
        Pg() ? "table_schema = current_schema()" : "table_schema = database()";
    return "select " + what + " from information_schema.columns where " + schema +
           " and lower(table_name) = '" + LowerCase(table) + "' order by ordinal_position";
  }
};

// A TWorkflow over a manager "connected" to the scripted fake of a kind.
class WorkflowFakeTest : public qntest::TempStartFolder {
 protected:
  void Use(const std::string& kind) {
    mgr = std::make_unique<TDBManager>();
    fake = dbmtest::FakeConnected(*mgr, "h13fake", kind);
    ApplyDialect(*mgr->gf, kind);
    mgr->gf->connectionname = "h13fake";
    mgr->gf->IsService = true;
    mgr->gf->DoDebug->Zyv_logfname = StartPath() + "Errorslog\\vykerrorlog.txt";
    mgr->gf->DoDebug->Msg = [this](const std::string& s) { trace.push_back(s); };
    prov = std::make_unique<TQnProvider>(mgr.get());
    wf = std::make_unique<TWorkflow>(prov.get());
    fake->ClearLog();
  }
  void TearDown() override {
    wf.reset();
    prov.reset();
    mgr.reset();
    qntest::TempStartFolder::TearDown();
  }
  // The statements sent, without the line ends the statement texts carry.
  std::vector<std::string> Sent() const {
    return qntest::WithoutLineEnds(fake->Statements());
  }
  std::unique_ptr<TDBManager> mgr;
  std::unique_ptr<TQnProvider> prov;
  std::unique_ptr<TWorkflow> wf;
  TFakeConnection* fake = nullptr;
  std::vector<std::string> trace;
};

}  // namespace wftest
