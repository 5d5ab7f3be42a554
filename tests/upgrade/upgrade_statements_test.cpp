// What the upgrade sends on the test servers, in process: a fresh upgrade
// and a run with nothing due stay within their statement counts, the
// columns a table lacks come in one statement, and what a row's own SQL
// changes is seen by the steps after it.

#include <algorithm>

#include "tests/upgrade/upgrade_fixture.h"

namespace {

class UpgradeStatements : public upgradetest::UpgradeOnServer {
 protected:
  void SetUp() override { Open("upstmts"); }
  std::vector<std::string> Columns(const std::string& table) {
    std::vector<std::string> out;
    for (const auto& c : ColumnsOf(table, "column_name")) out.push_back(LowerCase(c));
    return out;
  }
  std::vector<std::string> AltersOf(const std::string& table) {
    std::vector<std::string> out;
    for (const auto& s : Changes())
      if (s.rfind("alter table " + table + " ", 0) == 0) out.push_back(s);
    return out;
  }
};

// Every call the driver gets after the connect is counted: statements,
// probes and transaction calls. The walk reads the tables' columns once and
// follows what its own statements change (columns dropped, widened, a key
// added); only the definitions' column, which the conversion drops and adds
// back as another type, has its table read again.
TEST_P(UpgradeStatements, AFreshUpgradeAndARunWithNothingDueStayWithinTheirCounts) {
  log->ClearLog();
  {
    TupdateMgr m(prov.get());
    ASSERT_NO_THROW(m.execUpdate()) << ErrorLog();
  }
  EXPECT_LE(log->Log().size(), 300u);
  const std::string catalogue = std::string(UpgradeCatalogueSql(GetParam(), false)).substr(0, 60);
  size_t reads = 0;
  for (const auto& e : log->Log()) reads += e.Sql.rfind(catalogue, 0) == 0;
  EXPECT_EQ(reads, 2u);
  log->ClearLog();
  {
    TupdateMgr m(prov.get());
    ASSERT_NO_THROW(m.execUpdate()) << ErrorLog();
  }
  // The version read by the manager and again by the walk.
  EXPECT_LE(log->Log().size(), 4u);
}

struct TColumnsCase {
  const char* what;
  const char* table;
  const char* before;  // the table as an older release left it
  const char* step;
  std::vector<std::string> columns;  // after the step, in order
};

const TColumnsCase kColumnsCases[] = {
    {"one guarded text of several columns", "tstructs",
     "create table tstructs (name varchar(15), caption varchar(50), props text, blobno numeric(3))",
     "AlterStructTables",
     {"name", "caption", "props", "blobno", "createdon", "importedon", "createdby", "updatedby", "importedby"}},
    {"several guarded texts of a step, one column there already", "qnusers",
     "create table qnusers (username varchar(30), webskin varchar(25))", "alterqnusertable",
     {"username", "webskin", "isfirsttime", "send"}},
    {"the store's columns", "qnusers", "create table qnusers (username varchar(30), language varchar(25))",
     "alterqnusers",
     {"username", "language", "importstruct", "language_access", "exportstruct", "qundormanager", "pwd",
      "accesscode"}},
};

TEST_P(UpgradeStatements, TheColumnsATableLacksComeInOneStatement) {
  for (const auto& c : kColumnsCases) {
    SCOPED_TRACE(c.what);
    Exec(std::string("drop table if exists ") + c.table);
    Exec(c.before);
    log->ClearLog();
    ASSERT_NO_THROW(Steps({c.step})) << ErrorLog();
    EXPECT_EQ(AltersOf(c.table).size(), 1u);
    EXPECT_EQ(Columns(c.table), c.columns);
  }
}

// The second row finds the column the first row's SQL dropped missing.
TEST_P(UpgradeStatements, WhatARowsOwnSqlChangedIsSeenByTheRowsAfterIt) {
  Exec("create table qnusers (username varchar(30))");
  TupdateMgr m(prov.get());
  m.updVerDetails->tv.clear();
  m.updVerDetails->AddRec("9.0.0.0", "alterqnusertable", "alter table qnusers drop column send");
  m.updVerDetails->AddRec("9.0.0.0", "alterqnusertable", "");
  ASSERT_NO_THROW(m.execUpdate()) << ErrorLog();
  EXPECT_EQ(Columns("qnusers"), (std::vector<std::string>{"username", "isfirsttime", "webskin", "send"}));
}

INSTANTIATE_TEST_SUITE_P(Servers, UpgradeStatements, ::testing::Values("postgre", "mysql"));

}  // namespace
