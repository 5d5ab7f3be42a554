// The users' mailbox, its archive, and the users' profile documents and
// pictures.

#include "upgrade/uUpdateMgr.h"

void TupdateMgr::createqnmessagetable() {
  Trace("Creating qnmessage table");
  const std::string kind = StepKind();
  // The kinds with their own forms get the Oracle words, which they
  // translate into their own types.
  const bool oracle = kind == "oracle" || OwnForms(kind);
  const std::string columns =
      oracle ? "MSGID NUMBER(15), GROUPID NUMBER(15), FROMWHOM  VARCHAR2(30),TOWHOM  VARCHAR2(30),FROMSTATUS NUMBER(2),TOSTATUS NUMBER(2),UPDDATETIME  VARCHAR2(30),READSTATUS NUMBER(2),MESSAGE VARCHAR2(4000), TOWHOMS  VARCHAR2(3000))"
             : "MSGID NUMERIC(15), GROUPID NUMERIC(15), FROMWHOM  VARCHAR(30),TOWHOM  VARCHAR(30),FROMSTATUS NUMERIC(2),TOSTATUS NUMERIC(2),UPDDATETIME  VARCHAR(30),READSTATUS NUMERIC(2),MESSAGE VARCHAR(4000), TOWHOMS  VARCHAR(3000))";
  Ddl("CREATE TABLE QNMESSAGE(" + columns);
  Ddl("CREATE TABLE QNMESSAGE_ARCHIVE(" + columns);
}

void TupdateMgr::createuserprofiletables() {
  Trace("Creating User Profile  tables");
  const std::string kind = StepKind();
  if (kind == "oracle" || OwnForms(kind)) {
    Ddl("create table qnuserprofile (username varchar2(50),userprofile clob,blobno number(3))");
    Ddl("create table qnuserprofileimage(username varchar2(50),userimage blob,blobno number(3))");
    return;
  }
  Ddl("create table qnuserprofile (username varchar(50),userprofile longtext,blobno numeric(3))");
  Ddl("create table qnuserprofileimage(username varchar(50),userimage blob,blobno numeric(3))");
}
