// The history table and the primary-table columns of a transaction type:
// created for real on PostgreSQL and MariaDB and read back from the
// server's catalogue; copied to another schema; and the statements of the
// kinds that only run through ODBC, on the scripted fake.

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/workflow/workflow_fixture.h"

namespace {

using wftest::Lines;
using wftest::WorkflowFakeTest;
using wftest::WorkflowServerTest;

class WorkflowTables : public WorkflowServerTest {
 protected:
  // A second schema (PostgreSQL) or database (MariaDB) beside the project's,
  // removed again with the test.
  std::string OtherSchema() {
    other_ = db->name + "_b";
    Exec(std::string(Pg() ? "create schema " : "create database ") + other_);
    return other_;
  }
  void TearDown() override {
    if (!other_.empty()) {
      try {
        Exec(std::string(Pg() ? "drop schema " + other_ + " cascade" : "drop database " + other_));
      } catch (...) {
      }
    }
    WorkflowServerTest::TearDown();
  }
  std::string other_;
};

TEST_P(WorkflowTables, CreatesTheHistoryTableAndEveryWorkflowColumnOnce) {
  Exec("create table sorder (sorderid numeric(16), wkid varchar(15))");
  EXPECT_TRUE(wf->createWorkTables("", "salesWorkflow", "sorder"));

  const Lines expected =
      Pg() ? Lines{"recordid numeric",
                   "comments character varying",
                   "updusername character varying",
                   "app_datetime character varying",
                   "app_level numeric",
                   "app_desc numeric"}
           : Lines{"recordid decimal",     "comments varchar",  "updusername varchar",
                   "app_datetime varchar", "app_level decimal", "app_desc decimal"};
  EXPECT_EQ(ColumnTypes("salesworkflow"), expected);
  // The table had wkid already: each other column is still added.
  EXPECT_EQ(ColumnsOf("sorder"),
            (Lines{"sorderid", "wkid", "app_level", "app_desc", "app_slevel", "cancelremarks", "wfroles"}));
  EXPECT_EQ(
      Value("select character_maximum_length from information_schema.columns where "
            "lower(table_name) = 'sorder' and lower(column_name) = 'wfroles' and " +
            std::string(Pg() ? "table_schema = current_schema()" : "table_schema = database()")),
      "250");

  Exec("insert into salesworkflow (recordid, comments) values (7, 'kept')");
  const std::string log = ErrorLog();
  EXPECT_TRUE(wf->createWorkTables("", "salesWorkflow", "sorder"));
  EXPECT_EQ(ColumnsOf("sorder").size(), 7u);
  EXPECT_EQ(Count("salesworkflow"), 1);
  EXPECT_EQ(ErrorLog(), log);

  // No primary table at all: only the history table.
  EXPECT_TRUE(wf->createWorkTables("", "poWorkflow", ""));
  EXPECT_EQ(ColumnsOf("poworkflow").size(), 6u);
}

TEST_P(WorkflowTables, CopiesAHistoryTableAndAnswersNoToBothQuestions) {
  const std::string b = OtherSchema();
  ASSERT_TRUE(wf->createWorkTables("", "salesWorkflow", ""));
  Exec("insert into salesworkflow (recordid, comments) values (7, 'moved')");
  const std::string old = db->name + ".";

  EXPECT_TRUE(wf->createWorkTables(old, b + ".", "salesWorkflow", "sorder"));
  EXPECT_EQ(Value("select comments from " + b + ".salesworkflow where recordid = 7"), "moved");
  EXPECT_TRUE(Traced("Do you want to drop table " + old + "salesWorkflow?"));
  EXPECT_EQ(Count("salesworkflow"), 1);

  // An existing copy stays as it is.
  Exec("delete from " + b + ".salesworkflow");
  EXPECT_FALSE(wf->createWorkTables(old, b + ".", "salesWorkflow", "sorder"));
  EXPECT_TRUE(Traced("Table " + b + ".salesWorkflow already exists. Do you want to overwrite?"));
  EXPECT_EQ(Count(b + ".salesworkflow"), 0);

  // Nothing to copy is no failure.
  EXPECT_TRUE(wf->createWorkTables(old, b + ".", "poWorkflow", ""));
}

INSTANTIATE_TEST_SUITE_P(Servers, WorkflowTables, ::testing::Values("postgre", "mysql"));

// ---- on the scripted fake --------------------------------------------------------

class WorkflowTablesFake : public WorkflowFakeTest {
 protected:
  // The statements that change the schema, in order.
  Lines Changes() const {
    Lines out;
    for (const auto& s : Sent())
      if (s.rfind("Create", 0) == 0 || s.rfind("Alter", 0) == 0 || s.rfind("create", 0) == 0 ||
          s.rfind("select * into", 0) == 0 || s.rfind("Drop", 0) == 0)
        out.push_back(s);
    return out;
  }
};

struct TKindTexts {
  const char* kind;
  const char* primaryProbe;  // the table probes as the kind writes the names
  const char* oldProbe;
  Lines created;
  const char* copy;
};

TEST_F(WorkflowTablesFake, StatementsOfTheOdbcKinds) {
  const TKindTexts cases[] = {
      {"ms sql",
       "* from [SORDER]",
       "* from [A.SALESWORKFLOW]",
       {"Create Table [SALESWORKFLOW] (recordid numeric(16), comments varchar(250),  updusername "
        "varchar(50), app_datetime varchar(25), app_level numeric(3),  app_desc numeric(1))",
        "Alter table [SORDER] add [Wkid]  VARCHAR(15)",
        "Alter table [SORDER] add [App_level]  NUMERIC(3,0)",
        "Alter table [SORDER] add [App_desc]  NUMERIC(1,0)",
        "Alter table [SORDER] add [app_slevel]  NUMERIC(3,0)",
        "Alter table [SORDER] add [cancelremarks]  VARCHAR(150)",
        "Alter table [SORDER] add [wfroles]  VARCHAR(250)"},
       "select * into b.salesWorkflow from a.salesWorkflow"},
      {"oracle",
       "* from SORDER",
       "* from A.SALESWORKFLOW",
       {"Create Table SALESWORKFLOW(recordid numeric(16), comments varchar2(250),  updusername "
        "varchar2(50), app_datetime varchar2(25), app_level numeric(3),  app_desc number(1))",
        "Alter table SORDER add Wkid  VARCHAR2(15)",
        "Alter table SORDER add App_level  NUMERIC(3,0)",
        "Alter table SORDER add App_desc  NUMERIC(1,0)",
        "Alter table SORDER add app_slevel  NUMERIC(3,0)",
        "Alter table SORDER add cancelremarks  VARCHAR2(150)",
        "Alter table SORDER add wfroles  VARCHAR2(250)"},
       "create table b.salesWorkflow as select * from a.salesWorkflow"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    Use(c.kind);
    // The primary table and the old history table exist; nothing else does.
    fake->Returns(c.primaryProbe, {FakeColumn("sorderid")}, {});
    fake->Returns(c.oldProbe, {FakeColumn("recordid")}, {});
    EXPECT_TRUE(wf->createWorkTables("", "salesWorkflow", "sorder"));
    EXPECT_EQ(Changes(), c.created);
    fake->ClearLog();
    EXPECT_TRUE(wf->createWorkTables("a.", "b.", "salesWorkflow", ""));
    EXPECT_EQ(Changes(), Lines{c.copy});
  }
}

}  // namespace
