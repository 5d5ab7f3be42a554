// Multi-site operation (the site list, packets sent and received), the
// service-call log in its three shapes, the login audit and the login
// limits. A later shape widens an existing table column by column.

#include "core/uDialect.h"
#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "store/uQnProvider.h"
#include "upgrade/uUpdateMgr.h"

namespace {

// Creates and extends the site list, the packet tables, the service-call log qundorlog and the
// login audit qnaudit. The log appears in three create shapes: a short one without session or
// structure, one with a six-character structname, and one with sixteen characters plus timing and
// result. Steps that meet an existing log or audit table add the later columns to it, while a
// missing table is made in the full shape at once. The texts follow StepKind, but the split
// differs: some steps set "ms sql" and "mysql" against the rest, others set "oracle" against the
// rest.
bool SecondForm(const std::string& kind) { return kind == "ms sql" || kind == "mysql"; }

}  // namespace

// Brings structname from the 6 characters of the older shape to 16. "ms sql" and "oracle" get a
// fixed statement without a width check, kinds with forms of their own go through Widen, and for
// any other kind nothing is sent. Callers check beforehand that the table exists.
void TupdateMgr::WidenStructname() {
  const std::string kind = StepKind();
  if (kind == "ms sql") {
    Send("alter table qundorlog alter column structname varchar(16)");
  } else if (kind == "oracle") {
    Send("alter table qundorlog modify(structname varchar2(16))");
  } else if (OwnForms(kind)) {
    // The two empty texts are not sent: Widen uses them only for kinds without forms of their own,
    // and this branch has just ruled those out.
    Widen("qundorlog", "structname", 16, "", "");
  }
}

void TupdateMgr::createqnsites() {
  Trace("Creating qnsites table");
  Ddl(SecondForm(StepKind()) ? "create table qnsites(sitename varchar(100),siteno numeric(3))"
                             : "create table qnsites(sitename varchar2(100),siteno number(3))");
}

// The shortest shape of the log: it has no sessionid, structname or recordid. The login limit
// needs both other columns, the count of tries per user in Qnusers and the maximum in qnprops.
void TupdateMgr::createtableforlog() {
  Trace("Creating qundorlog table");
  if (SecondForm(StepKind())) {
    Ddl("create table qundorlog(username varchar(50),calledon datetime,servicename varchar(100))");
    Ddl("alter table Qnusers add logintry numeric(2)");
    Ddl("alter table qnprops add maxlogintry numeric(2)");
  } else {
    Ddl("create table qundorlog(username varchar2(50),calledon date,servicename varchar2(100))");
    Ddl("alter table Qnusers add logintry number(2)");
    Ddl("alter table qnprops add maxlogintry number(2)");
  }
}

// Makes the log in its second shape, with structname at 6 characters, which WidenStructname later
// takes to 16. The sendpkts text comes in two versions: the one picked by kind, and ownSend,
// passed to Ddl beside it, which alone carries the status column. A column added to sendpkts
// therefore has to be considered in three texts.
void TupdateMgr::createpktsandlogtables() {
  Trace("Creating Pkts and log tables");
  const std::string kind = StepKind();
  // The store marks packets it sends again or gives up on in a status.
  const std::string ownSend =
      std::string("create table sendpkts (pktdate varchar(30), tosite numeric(5), transid varchar(5), "
                  "username varchar(50), action varchar(1), totransid varchar(5), pktid varchar(50), "
                  "recordid numeric(15), senton varchar(30), smode varchar(1), status varchar(10))") +
      UpgradeTableSuffix(kind);
  if (SecondForm(kind)) {
    Ddl("create table sendpkts(pktdate varchar(30),tosite numeric(5),transid varchar(5),username varchar(50),action varchar(1),totransid varchar(5),pktid varchar(50),recordid numeric(15),senton varchar(30),smode varchar(1))", ownSend);
    Ddl("create table recvpkts(pktdate varchar(30),fromsite numeric(5),recdon varchar(30),transid varchar(5),pktid varchar(50),recordid numeric(15),status varchar(300),smode varchar(1))");
    Ddl("create table qundorlog(sessionid varchar(30),username varchar(50),calledon datetime,structname varchar(6),recordid numeric(15),servicename varchar(50))");
    Ddl("create table qnaudit(sessionid varchar(30),username varchar(50),logintime datetime,status varchar(20),reason varchar(150),ip varchar(20),other varchar(200),logouttime datetime,primary key(sessionid))");
  } else {
    Ddl("create table sendpkts(pktdate varchar2(30),tosite number(5),transid varchar2(5),username varchar2(50),action varchar2(1),totransid varchar2(5),pktid varchar2(50),recordid number(15),senton varchar2(30),smode varchar2(1))", ownSend);
    Ddl("create table recvpkts(pktdate varchar2(30),fromsite number(5),recdon varchar2(30),transid varchar2(5),pktid varchar2(50),recordid number(15),status varchar2(300),smode varchar2(1))");
    Ddl("create table qundorlog(sessionid varchar2(30),username varchar2(50),calledon date,structname varchar2(6),recordid numeric(15),servicename varchar2(50))");
    Ddl("create table qnaudit(sessionid varchar2(30),username varchar2(50),logintime date,status varchar2(20),reason varchar2(150),ip varchar2(20),other varchar2(200),logouttime date,primary key(sessionid))");
  }
}

void TupdateMgr::alterqundorlogtable() {
  Trace("Altering qundorlog table");
  // An alter needs a table to act on, so a project without the log passes this step unchanged.
  if (!HasTable("qundorlog")) return;
  WidenStructname();
}

// Leads to the third shape of the log from either side: an existing table is widened and given the
// columns it lacks, a missing one is created complete. For "access" the step ends before it looks
// at the table.
void TupdateMgr::CreateAlterQundorLogTable() {
  Trace("Creating/Altering qundorlog tables");
  const std::string kind = StepKind();
  // Only "oracle" is told apart here, so kinds that are neither "ms sql" nor "mysql" also get
  // varchar and datetime, unlike in the steps that use SecondForm.
  const bool oracle = kind == "oracle";
  if (kind == "access") return;
  if (HasTable("qundorlog")) {
    WidenStructname();
    // The list serves both older shapes. The log from createpktsandlogtables already has recordid
    // and servicename and lacks timetaken and serviceresult; the one from createtableforlog lacks
    // recordid as well.
    DdlAll({"alter table qundorlog add recordid numeric(15)", "alter table qundorlog add timetaken numeric(10)",
            oracle ? "alter table qundorlog add servicename varchar2(50)" : "alter table qundorlog add servicename varchar(50)",
            oracle ? "alter table qundorlog add serviceresult varchar2(200)"
                   : "alter table qundorlog add serviceresult varchar(200)"});
    return;
  }
  // structname starts at 16 here, so no widening has to follow. The column dbtimetaken is not
  // included; alterqundorlogtablefordbtime adds it.
  Ddl(oracle ? "create table qundorlog(sessionid varchar2(30),username varchar2(50),calledon date,structname varchar2(16),recordid numeric(15),timetaken numeric(10),servicename varchar2(50),serviceresult varchar2(200))"
             : "create table qundorlog(sessionid varchar(30),username varchar(50),calledon datetime,structname varchar(16),recordid numeric(15),timetaken numeric(10),servicename varchar(50),serviceresult varchar(200))");
}

// Works as CreateAlterQundorLogTable does: nothing for "access", added columns for an existing
// table, the full shape for a missing one. The table made by createpktsandlogtables already has ip
// and other, so nologout is what it lacks.
void TupdateMgr::CreateAlterQnAuditTable() {
  Trace("Creating/Altering QnAudit tables");
  const std::string kind = StepKind();
  const bool oracle = kind == "oracle";
  if (kind == "access") return;
  if (HasTable("qnaudit")) {
    DdlAll({oracle ? "alter table qnaudit add ip varchar2(20)" : "alter table qnaudit add ip varchar(20)",
            oracle ? "alter table qnaudit add other varchar2(200)" : "alter table qnaudit add other varchar(200)"});
    // The rows logged before the flag existed read "F"; a flag set since,
    // and the second row of this step, leave them as they are.
    if (Ddl(oracle ? "alter table qnaudit add nologout varchar2(1)" : "alter table qnaudit add nologout varchar(1)"))
      Send("update qnaudit set nologout='F'");
    return;
  }
  // A table made here has no rows yet, so nologout needs no filling as it does after the alter
  // above.
  Ddl(oracle ? "create table qnaudit(sessionid varchar2(30),username varchar2(50),logintime date,status varchar2(20),reason varchar2(150),ip varchar2(20),other varchar2(200),logouttime date,nologout varchar2(1),primary key(sessionid))"
             : "create table qnaudit(sessionid varchar(30),username varchar(50),logintime datetime,status varchar(20),reason varchar(150),ip varchar(20),other varchar(200),logouttime datetime,nologout varchar(1),primary key(sessionid))");
}

// One text does for all kinds, since numeric(10) is not split by dialect. It has to follow a step
// that makes the log; without the table it does nothing.
void TupdateMgr::alterqundorlogtablefordbtime() {
  Trace("Altering qundorlog table");
  if (!HasTable("qundorlog")) return;
  Ddl("alter table qundorlog add dbtimetaken numeric(10)");
}
