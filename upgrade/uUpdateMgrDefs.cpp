// Bookkeeping around the stored definitions: the schema register's rows of
// the project, the print-parameter, structure-lock and structure-change
// tables, the creation and import stamps of the definition tables, and the
// language table.

#include "core/uDialect.h"
#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"
#include "upgrade/uUpdateMgr.h"

namespace {

// Picks the texts spelled with varchar instead of varchar2. PostgreSQL is not listed because it
// can take the Oracle text, which Ddl translates for it. The argument must be in lower case, as
// StepKind returns it.
bool SecondForm(const std::string& kind) { return kind == "ms sql" || kind == "mysql"; }

}  // namespace

// Removes the project's rows from the schema register. The project name is lowered here and the
// column is lowered in the query, so the match ignores case.
void TupdateMgr::deletefromqnschema() {
  const std::string kind = StepKind();
  const TStatementDialect& d = StatementDialectOf(kind);
  const std::string project =
      QuoteLiteral(d, LowerCase(zyv->dbm->Connection ? zyv->dbm->Connection->ProjectName : ""));
  const std::string where = " where " + gf().SQLLower + "(schemaname) = " + project;
  // This has to come before the Exists probe, since a select on a missing table would fail and end
  // the step.
  if (!HasTable("qnschema")) {
    Trace("Skipped deletefromqnschema : the table qnschema is missing");
    return;
  }
  // Only rows that are there are deleted: a run without any sends nothing.
  if (!Exists("select transid from qnschema" + where)) return;
  // PostgreSQL and MariaDB get the second text, with the "from" they require; the other kinds get
  // the first. Both share one where clause with the probe above, so the rows tested are the rows
  // deleted.
  Ddl("delete qnschema" + where, "delete from qnschema" + where);
}

// The two tables are guarded one by one, so if printprms is there and structlock is not, only
// structlock is created. Each is keyed by its first column alone and holds at most one row per
// iview or sname.
void TupdateMgr::createprintprmstable() {
  Trace("Creating PrintPrms table");
  if (SecondForm(StepKind())) {
    Ddl("Create table printprms (iview varchar(30) primary key, prms varchar(250))");
    Ddl("create table structlock(sname varchar(20),cno varchar(4), lockedon varchar(25), primary key(sname))");
  } else {
    Ddl("Create table printprms (iview varchar2(30) primary key, prms varchar2(250))");
    Ddl("create table structlock(sname varchar2(20),cno varchar2(4), lockedon varchar2(25), primary key(sname))");
  }
}

// The table has no key, so one transid can collect many rows.
void TupdateMgr::createtableforpromotion() {
  Trace("Creating structchanges");
  Ddl(SecondForm(StepKind())
          ? "create table structchanges(transid varchar(5),username varchar(30),changedon datetime,sqltext varchar(3000))"
          : "create table structchanges(transid varchar2(5),username varchar2(30),changedon date,sqltext varchar2(3000))");
}

// An existing table only has compname brought to 50 characters; a missing one is created at that
// width. A kind outside those named here gets no table.
void TupdateMgr::CreateAlterQnLanguageTable() {
  const std::string kind = StepKind();
  if (HasTable("qnlanguage")) {
    if (kind == "ms sql") {
      Send("alter table qnlanguage alter column compname varchar(50)");
    } else if (kind == "oracle") {
      Send("alter table qnlanguage modify compname varchar2(50)");
    } else if (UpgradeColumnWidthSql(kind)) {
      // Widened only when narrower: a wider column keeps its width.
      const int width = ColumnWidth("qnlanguage", "compname");
      // A width of 30 is widened, while 50 or 75 is left alone. Zero or less gives nothing to
      // compare with, so no statement is sent.
      if (width > 0 && width < 50)
        Send(kind == "mysql" ? "alter table qnlanguage modify column compname varchar(50)"
                             : "alter table qnlanguage alter column compname type varchar(50)");
    }
    return;
  }
  if (kind == "oracle") {
    Ddl("create table qnlanguage (lngname VARCHAR2(25), sname VARCHAR2(16), fontname VARCHAR2(30), fontsize number(3), compname VARCHAR2(50), compcaption VARCHAR2(50), comphint VARCHAR2(25), dispname varchar2(75), primary key (sname,lngname,compname))");
  } else if (kind == "ms sql") {
    Ddl("create table qnlanguage (lngname varchar(25), sname varchar(15), fontname varchar(30), fontsize numeric(3), compname varchar(50), compcaption varchar(50), comphint varchar(25), primary key (sname,lngname,compname))");
  } else if (OwnForms(kind)) {
    // The readers of the language rows (menus, prints) need the display
    // name as well, which only the Oracle form carries.
    Ddl("create table qnlanguage (lngname varchar(25), sname varchar(16), fontname varchar(30), fontsize numeric(3), compname varchar(50), compcaption varchar(50), comphint varchar(25), dispname varchar(75), primary key (sname,lngname,compname))");
  }
}

// Adds the stamp columns to each definition table. Tables the project lacks are skipped by Ddl
// with a trace line, so the list may name tables from later steps.
void TupdateMgr::AlterStructTables() {
  Trace("Executing AlterStructTables");
  // The connection's kind as stored, whatever a remote login says.
  const std::string kind = zyv->dbm->Connection ? zyv->dbm->Connection->DbType : "";
  static const char* const kTables[] = {"tstructs",   "iviews",     "qnpages", "pdfprops",
                                        "lviews",     "qnprops",    "printprops", "zyvtree",
                                        "qnworkflow", "qncustomviews"};
  for (const char* table : kTables) {
    const std::string t = table;
    // lviews gets transid as a sixth column, put first in the list.
    const bool lv = t == "lviews";
    if (kind == "ms sql") {
      Ddl("alter table " + t + " add " + (lv ? "transid varchar(5)," : "") +
          "CreatedOn varchar(25), ImportedOn varchar(25), CreatedBy varchar(25), UpdatedBy varchar(25), ImportedBy varchar(25)");
    } else {
      // The list stands in parentheses for Oracle and without them for SQL Server; Ddl parses
      // both. On PostgreSQL and MariaDB it lowers the names and adds just the missing columns:
      // with createdon present, the remaining ones are sent.
      Ddl("alter table " + t + " add (" + (lv ? "transid varchar2(5)," : "") +
          "CreatedOn varchar2(25), ImportedOn varchar2(25), CreatedBy varchar2(25), UpdatedBy varchar2(25), ImportedBy varchar2(25))");
    }
  }
}
