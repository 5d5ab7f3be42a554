// Small system tables other parts read and write: the error-log table,
// saved form, pop-up and fill-grid sizes, constraint messages, the
// multi-select value tables and the schema register of the structures.
// Where a table has two forms, "ms sql" and "mysql" take the second.

#include "core/uDialect.h"
#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "store/uQnProvider.h"
#include "upgrade/uUpdateMgr.h"

namespace {

bool SecondForm(const std::string& kind) { return kind == "ms sql" || kind == "mysql"; }

}  // namespace

void TupdateMgr::update7444() {}

void TupdateMgr::CreateFormSizeTable() {
  Trace("Executing CreateFormSizeTable");
  Ddl("create table formsize (username varchar2(30), formname varchar2(16), tlhw varchar2(25), primary key(username,formname))");
}

void TupdateMgr::CreateErrorLogtable() {
  const bool second = SecondForm(StepKind());
  Ddl(second ? "create table qnerrorlog (username varchar(15),eventdate datetime,sname varchar(15),actname varchar(15),errormsg varchar(250),primary key (username,eventdate))"
             : "create table qnerrorlog (username varchar2(15),eventdate date,sname varchar2(15),actname varchar2(15),errormsg varchar2(250),primary key (username,eventdate))");
}

void TupdateMgr::createfillgriddeftable() {
  Trace("Creating FillGridDef table");
  const bool second = SecondForm(StepKind());
  Ddl(second ? "create table fillgriddef (transid varchar(5),fg_name varchar(50),formsize varchar(30),colsize varchar(150))"
             : "create table fillgriddef (transid varchar2(5),fg_name varchar2(50),formsize varchar2(30),colsize varchar2(150))");
}

void TupdateMgr::createpopupsizes() {
  const bool second = SecondForm(StepKind());
  Ddl(second ? "create table popupsizes (name varchar(5),tlhw varchar(25))"
             : "create table popupsizes (name varchar2(5),tlhw varchar2(25))");
}

void TupdateMgr::createqnconstraints() {
  const std::string kind = StepKind();
  // Server constraint names reach 60 characters and are the key the
  // constraint messages are looked up by.
  Ddl(SecondForm(kind) ? "create table qnconstraints (constraint_name varchar(30) unique,msg varchar(200))"
                       : "create table qnconstraints (constraint_name varchar2(30) unique,msg varchar2(200))",
      std::string("create table qnconstraints (constraint_name varchar(60) not null primary key, msg "
                  "varchar(250))") +
          UpgradeTableSuffix(kind));
}

void TupdateMgr::CreateMultiSelectTables() {
  const bool second = SecondForm(StepKind());
  const char* statements[] = {
      second ? "create table zyvselectionc (selection varchar(25))" : "create table zyvselectionc (selection varchar2(25))",
      "create table zyvselectionn (selection numeric(5))",
      second ? "create table zyvselectiond (selection datetime)" : "create table zyvselectiond (selection date)",
  };
  for (const char* s : statements) {
    StepPb();
    Ddl(s);
  }
}

void TupdateMgr::createqnschematable() {
  const std::string kind = StepKind();
  Ddl(SecondForm(kind) ? "create table qnschema (transid varchar(5),tablename varchar(25),schemaname varchar(25))"
                       : "create table qnschema (transid varchar2(5),tablename varchar2(25),schemaname varchar2(25))");
  // One row per stored structure, written where the structure has none:
  // a second run must not double them.
  const TStatementDialect& d = StatementDialectOf(kind);
  const std::string schema = zyv->dbm->Connection ? zyv->dbm->Connection->ProjectName : "";
  std::vector<std::string> names;
  {
    std::unique_ptr<TXDS> x = zyv->dbm->GetXDS(nullptr);
    x->SetSqlText("select name from tstructs where blobno=1 and name not in (select transid from qnschema where transid is not null)");
    x->open();
    for (; !x->eof(); x->next()) names.push_back(x->fieldbyname("name")->AsString());
    x->close();
  }
  for (const std::string& name : names)
    Send("insert into qnschema(transid,schemaname) values(" + QuoteLiteral(d, name) + "," +
         QuoteLiteral(d, schema) + ")");
}
