// This system's own row: the objects the runner's code reads and writes
// that no other step makes (the record locks, the numbering rows, the job
// tables, the password policy and a few user and page columns), in the
// shape the runner's code and the schema scripts give them. The columns
// other steps add to such a table are part of it here, so that a run
// after those steps changes nothing.

#include <string>

#include "core/uDialect.h"
#include "upgrade/uUpdateMgr.h"

void TupdateMgr::CreateRunnerTables() {
  Trace("Executing CreateRunnerTables");
  Ddl("create table qntranscontrol (username varchar(50), sessionid varchar(50), transid varchar(15), recordid numeric(20), loadedon timestamp)");
  Ddl("create table sequence (sequenceid bigint, transtype varchar(20) not null, fieldname varchar(30) not null, prefix varchar(30) not null default '', prefixfield varchar(30), activesequence varchar(1), description varchar(50), lastno bigint, noofdigits integer, primary key (transtype, fieldname, prefix))");
  AddSeqUnique();
  Ddl("create table Zyv_BulkApproval (sname varchar(10), recordid numeric(16), ActNo numeric(2), PendingWith varchar(30), app_level numeric(3), status numeric(2) default 0, remarks clob)");
  Ddl("create table repostgenmap (transid varchar(10), recordid numeric(16), genmapname varchar(250), status numeric(2) default 0, errormsg clob)");
  Ddl("create table zyv_mailjobs (jobid varchar(30) not null primary key, status numeric(1) default 0, transid varchar(15), recordid numeric(20), iviewname varchar(50), iviewparams varchar(2000), mailfrom varchar(30), mailto varchar(1000), mailcc varchar(1000), subject varchar(250), body clob, attachments varchar(1000), ERRORMESSAGE varchar(1000), senton timestamp)");
  Ddl("create table ZYV_ReportJobs (jobid varchar(30) not null primary key, iviewname varchar(50), filepath varchar(500), iviewparams varchar(2000), status numeric(1) default 0, ERRORMESSAGE varchar(250), senton timestamp)");
  Ddl("create table QnPrinting (transid varchar(15), recordid numeric(20), filename varchar(250), printfilename varchar(250), source varchar(1), filepath varchar(500), status varchar(30), enddatetime timestamp, jobname varchar(50), jobid varchar(50), paramsnamevalue varchar(2000))");
  Ddl("create table qnprintjobs (jobname varchar(50) not null primary key, iviewname varchar(50), printfilename varchar(250))");
  // Upper case, as the print documents name it: MariaDB keeps a name's case.
  const std::string doccoldef =
      "create table DOCCOLDEF (DOCTABLEID numeric(10), COLUMNNAME varchar(100), COLLATETYPE varchar(50))";
  Ddl(doccoldef, doccoldef + UpgradeTableSuffix(StepKind()));
  Ddl("create table qnuserspwdpolicy (username varchar(30), pwdchange varchar(1), pwdchangedate timestamp, prevpwds varchar(1000))");
  DdlAll({"alter table qnusers add tools varchar(1)", "alter table qnusers add pwdexpdays numeric(5)",
          "alter table qnusers add roletype varchar(30)", "alter table qnpages add intview varchar(1)"});
}
