#pragma once
// What the import tests share: a connected service run on a project database
// of the test's own (PostgreSQL or MariaDB) and a stored structure "impdoc":
//
//   frame 1 "imphdr" (primary): code (8 characters, no duplicates, required),
//                               name (12 characters, required),
//                               qty (validated: above zero), note (optional)
//   frame 2 "impline" (grid):   item (optional), amount
//
// The table "imphdr" refuses a note "reject" (a check constraint), so a line
// that passes validation can still fail while saving. Data files and the
// result file "Results.txt" live in the test's start folder.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/uDbCall.h"
#include "engine/uImport.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "tests/store/store_fixture.h"
#include "tests/support/SourceTree.h"

// Reaches the importer's working state for the tests of its steps.
class TImportProbe {
 public:
  static void SetTarget(TImport& imp, const std::string& transtype) {
    imp.fTransType = transtype;
    imp.CreateDbCall();
    imp.StartReport();
  }
  // The value the import takes from column N of a line.
  static std::string LineValue(TImport& imp, const std::string& line, int n, bool delimited) {
    imp.NewLine(line);
    return imp.LineValue(n, delimited);
  }
};

extern char** environ;

namespace importtest {

// A golden file beside the tests, byte for byte.
inline std::string Golden(const std::string& name) {
  std::ifstream in(qntest::SourceTree() / "tests" / "engine" / name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a script of data_gen/ with Debian's python3; true when it succeeded.
inline bool RunDataGen(const std::string& name, std::vector<std::string> args) {
  const std::string script =
      (qntest::SourceTree() / "tests" / "engine" / "data_gen" / name).string();
  std::vector<std::string> all = {"/usr/bin/python3", script};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Writes sheets (JSON, see data_gen/sheets.py) as an Excel workbook: kind
// "xls" or "xlsx".
inline bool WriteSheets(const std::string& kind, const std::string& specFile, const std::string& out) {
  return RunDataGen("sheets.py", {kind, specFile, out});
}

// A field node: a12 saves it, a9 lets it be empty, a15 "True" allows
// duplicates, a14 is a validation expression.
inline std::string Fld(const std::string& name, const std::string& type, int width, int dec, bool empty,
                       bool duplicates = true, const std::string& valexpr = "") {
  return "<" + name + " cat=\"field\"><a1>" + name + "</a1><a2>" + name + "</a2><a3>" + type + "</a3><a4>" +
         std::to_string(width) + "</a4><a5>" + std::to_string(dec) +
         "</a5><a6>to be entered</a6><a12>True</a12>" + (empty ? "<a9>True</a9>" : "") + "<a15>" +
         (duplicates ? "True" : "False") + "</a15>" + (valexpr.empty() ? "" : "<a14>" + valexpr + "</a14>") +
         "<a7><a22/></a7></" + name + ">";
}
inline std::string Frame(int no, const std::string& table, bool grid) {
  const std::string n = std::to_string(no);
  // A grid may stay empty (a17).
  return "<dc" + n + " cat=\"dc\"><a3>" + n + "</a3><a5>" + table + "</a5><a6>" + (grid ? "True" : "False") +
         "</a6>" + (grid ? "<a17>True</a17>" : "") + "</dc" + n + ">";
}
inline std::string ImpXml(const std::string& transid = "impdoc") {
  return "<root><header><a1>" + transid + "</a1><a2>Import doc</a2></header>" + Frame(1, "imphdr", false) +
         Fld("code", "c", 8, 0, false, false) + Fld("name", "c", 12, 0, false) +
         Fld("qty", "n", 8, 2, false, true, "iif(qty&gt;0,{T},{qty must be above zero})") +
         Fld("note", "c", 20, 0, true) + Frame(2, "impline", true) + Fld("item", "c", 10, 0, true) +
         Fld("amount", "n", 10, 2, true) + "</root>";
}

// The tables of "impdoc" on PostgreSQL (pg) or MariaDB.
inline std::vector<std::string> ImpTables(bool pg) {
  const std::string ts = pg ? "timestamp" : "datetime";
  return {"create table imphdr (imphdrid bigint primary key, sourceid bigint, mapname varchar(30), cancel "
          "varchar(1), cancelremarks varchar(100), createdon " + ts + ", createdby varchar(30), modifiedon " + ts +
          ", username varchar(30), siteno integer, code varchar(8), name varchar(12), qty numeric(8,2), note "
          "varchar(20), constraint imphdr_note check (note is null or note <> 'reject'))",
          "create table impline (implineid bigint primary key, imphdrid bigint, implinerow integer, item "
          "varchar(10), amount numeric(10,2))",
          "drop table qnschema", "create table qnschema (transid varchar(30), schemaname varchar(30))"};
}

class ImportTest : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "h27import"; }
  void Settings(TGeneralFunctions& g) override {
    g.username = "meera";
    g.SiteNo = 3;
    g.SessionId = "h27-session";
    g.d_sessionid = "h27-dsession";
    g.connectionname = Project();
    KeepTrace(g);
  }
  void Prepare() override {
    for (const auto& s : ImpTables(db->Pg())) Exec(s);
    prov->SetStructure("tstructs", "impdoc", "Import doc", LoadXMLData(ImpXml()), false);
  }

  std::unique_ptr<TImport> NewImport(const std::vector<std::string>& map, const std::string& sep = ",") {
    auto imp = std::make_unique<TImport>(prov.get());
    imp->ReportFile = StartPath() + "Results.txt";
    imp->seperator = sep;
    for (const auto& m : map) imp->CSFList.Add(m);
    return imp;
  }
  static std::vector<std::string> HeaderMap() {
    return {"code=col_1", "name=col_2", "qty=col_3", "note=col_4"};
  }
  // Lines joined with CR LF.
  void DataFile(const std::string& name, const std::vector<std::string>& lines, const std::string& end = "\r\n") {
    std::string all;
    for (const auto& l : lines) all += l + end;
    WriteFile(name, all);
  }
  std::string Data(const std::string& name) const { return StartPath() + name; }
  // The result file, lines as written (CR LF dropped).
  std::vector<std::string> Result() const {
    std::vector<std::string> out;
    TStringList l;
    l.SetText(ReadFile("Results.txt"));
    for (int i = 0; i < l.Count(); ++i) out.push_back(l[i]);
    return out;
  }
  bool ResultHas(const std::string& line) const {
    for (const auto& l : Result())
      if (l == line) return true;
    return false;
  }


  // A stored record of "impdoc" saved through the engine; its id.
  int64_t Stored(const std::string& code, const std::string& name, const std::string& qty = "1") {
    TDbCall c;
    c.Dbm = mgr.get();
    c.qnprovider = prov.get();
    c.Settransid("impdoc");
    c.SubmitValue("code", code, "", 0, 0, 0);
    c.SubmitValue("name", name, "", 0, 0, 0);
    c.SubmitValue("qty", qty, "", 0, 0, 0);
    EXPECT_EQ(c.ValidateData(), "");
    mgr->StartTransaction(Project());
    c.SaveData();
    mgr->Commit(Project());
    return c.LastSavedId;
  }
};

}  // namespace importtest
