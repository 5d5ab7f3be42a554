// The base tables of the first releases: definitions, users, groups and
// roles, connections, the built-in inbox page.

#include "core/uDialect.h"
#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "store/uQnProvider.h"
#include "upgrade/uUpdateMgr.h"

namespace {

// Who the stored inbox page names as its last editor.
constexpr const char* kInboxPage =
    "<root img=\"send.bmp\" visible=\"T\" updatedon=\"\" name=\"inbox\" caption=\"Inbox Messages\" "
    "readonly=\"Y\" updusername=\"admin\"><inboxiview paged=\"False\" align=\"none\" cat=\"cntr\" "
    "parent=\"ClientPanel\" font=\"Tahoma,8,ffff,clWindowText\" tlhw=\"13,9,308,772\" "
    "color=\"$00FAF7F1\"/><view__inbox cat=\"iview\" name=\"inbox\" parent=\"inboxiview\"/>"
    "<inboxtstruct paged=\"False\" align=\"none\" cat=\"cntr\" parent=\"ClientPanel\" "
    "font=\"Tahoma,8,ffff,clWindowText\" tlhw=\"323,9,297,773\" color=\"$00FAF7F1\"/>"
    "<relations cat=\"rel\"><r1 master=\"iinbox\" source=\"sname\" detail=\":sname\" "
    "container=\"inboxtstruct\" autorefrsh=\"true\"><p1 n=\"recordid\" v=\":recordid\"/></r1>"
    "</relations></root>";

}  // namespace

// Each table goes through Ddl, which asks HasTable first and sends nothing when the table is
// there, so a run that stopped half-way can be repeated. The texts are in Oracle's words; for
// PostgreSQL and MariaDB, Ddl splits them at the commas outside parentheses, lowers the names and
// passes each type through UpgradeColumnType. Changing a text here does not reach a project that
// already has the table: that takes an added column in a step such as update33.
void TupdateMgr::update32() {
  Trace("Executing update32");
  // StepKind returns the kind in lower case, and a remote login's kind goes before the
  // connection's. It is needed only for the tables below that bring a second text, because Ddl
  // sends that text as it stands, without translating types.
  const std::string kind = StepKind();
  const bool my = kind == "mysql";
  // On PostgreSQL and MariaDB the first part is cut into the name transid and the type
  // varchar2(50), and the last part is rebuilt as "primary key (transid, username)".
  Ddl("create table searchdef (transid varchar2(50), username varchar(30), props clob, primary key (transid,username))");
  // The key joins name and blobno, so one name can own several rows, numbered up to 999 by the
  // numeric(3). A query by name alone may therefore return more than one row.
  Ddl("create table tstructs (name varchar2(15), caption varchar2(50), props clob, blobno numeric(3),updatedon varchar2(25),readonly varchar2(1),updusername varchar2(25),primary key (name, blobno))");
  Ddl("create table iviews (name varchar2(15), caption varchar2(50), props clob, blobno numeric(3),updatedon varchar2(25),readonly varchar2(1),updusername varchar2(25), primary key (name, blobno))");
  Ddl("create table qnprops (name varchar2(15), caption varchar2(50), props clob, blobno numeric(3),updatedon varchar2(25),readonly varchar2(1),updusername varchar2(25), primary key (name, blobno))");
  Ddl("create table images (name varchar2(50), img clob, blobno numeric(3), updatedon varchar2(50), primary key (name, blobno))");
  // The roles table of the first releases goes with release 7.5, which
  // brings the access table: a project that has it does not get it back.
  if (!HasTable("qnuseraccess"))
    Ddl("create table qnroles (rolename varchar2(50), roledesc varchar2(100), roleaccess clob, blobno numeric(3), updatedon varchar2(25), updusername varchar2(25), primary key (rolename))");
  Ddl("create table qnusergroups (groupno numeric(7), groupname varchar2(30), userroles varchar2(250))");
  Ddl("create table qnusers (username varchar2(30), password varchar2(50), usergroup varchar2(30),build char(1))");
  Ddl("create table qnpages (name varchar2(15), caption varchar2(50), props clob, blobno numeric(3), img varchar2(50), visible char(1), updatedon varchar2(25),readonly varchar2(1),updusername varchar2(25), primary key (name, blobno))");
  // Upper-case words make no difference to Ddl: it compares in lower case and creates this table
  // as printprops on PostgreSQL and MariaDB, with the extra spaces between name and type trimmed.
  Ddl("CREATE TABLE PRINTPROPS(NAME  VARCHAR2(25),CAPTION VARCHAR2(25),BLOBNO numeric(3),PROPS  CLOB,UPDATEDON VARCHAR2(25),READONLY VARCHAR2(1),UPDUSERNAME VARCHAR2(25))");
  Ddl("create table prints(NAME VARCHAR2(25),CAPTION VARCHAR2(25),SNAME VARCHAR2(15),TEMPLATE BLOB,PRINTDOCTYPE VARCHAR2(1),BLOBNO NUMBER)");
  Ddl("CREATE TABLE ZYVTREE(NAME VARCHAR2(25),CAPTION VARCHAR2(25),PROPS CLOB,BLOBNO NUMBER,UPDATEDON VARCHAR2(25),READONLY VARCHAR2(1),UPDUSERNAME VARCHAR2(25))");
  Ddl("CREATE TABLE ZYVTREEVIEWS(VNAME VARCHAR2(50),VIEWNAME VARCHAR2(50),TREENAME VARCHAR2(50),APPLYON VARCHAR2(1))");
  Ddl("CREATE TABLE ZYVTREEVIEWDETAILS(VIEWNAME VARCHAR2(50),TSTRUCT_NODE VARCHAR2(50),TREENAME VARCHAR2(50),IVIEWNAME VARCHAR2(50))");
  // The connection numbers are keyed and counted in a bigint: the database
  // layer draws and saves them so.
  Ddl("CREATE TABLE CONNECTINFO(CONNECTNO NUMBER(4),LASTUPDATED DATE,LASTNUMBER NUMBER(9),ACTIVE CHAR(1))",
      std::string("create table connectinfo (connectno integer not null primary key, lastnumber bigint "
                  "not null default 0, lastupdated ") +
          (my ? "datetime" : "timestamp") + ", active char(1))" + UpgradeTableSuffix(kind));
  // update731 creates this table too. Whichever step runs first makes it and the other then sends
  // nothing, so a column changed in one text has to be changed in the other.
  Ddl("create table connections(sessionid varchar2(50),logintime date,username varchar2(50),usergroup varchar2(30),project varchar2(50))");
  // List views are stored per user: the store keys them by user as well.
  Ddl("create table lviews (name varchar2(15), caption varchar2(50),username varchar2(30), props clob, blobno numeric(3),updatedon varchar2(25),readonly varchar2(1),updusername varchar2(25), primary key (name, blobno))",
      std::string("create table lviews (name varchar(15), caption varchar(50), username varchar(30), props ") +
          UpgradeColumnType(kind, "clob") +
          ", blobno numeric(3), updatedon varchar(25), readonly varchar(1), updusername varchar(25), primary key "
          "(name, username, blobno))" + UpgradeTableSuffix(kind));
}

// Brings older tables up to the columns that update32 now creates, and adds the mail column to
// qnusers. A table that is missing is skipped with a trace line, as happens to qnroles where
// update32 left it out.
void TupdateMgr::update33() {
  // On PostgreSQL and MariaDB, DdlAll gathers the missing columns by table before sending: an
  // iviews without updatedon, readonly and updusername gets all three together. On tables fresh
  // from update32 only email is missing, so one column is added. Both spellings, "add x" and "add
  // (x)", are parsed alike.
  DdlAll({"alter table iviews add updatedon varchar2(25)", "alter table tstructs add updatedon varchar2(25)",
          "alter table qnprops add updatedon varchar2(25)", "alter table qnpages add updatedon varchar2(25)",
          "alter table qnusers add build char(1)", "alter table iviews add (readonly varchar2(1))",
          "alter table iviews add (updusername varchar2(25))", "alter table tstructs add (readonly varchar2(1))",
          "alter table tstructs add (updusername varchar2(25))", "alter table qnprops add (readonly varchar2(1))",
          "alter table qnprops add (updusername varchar2(25))", "alter table images add (updatedon varchar2(50))",
          "alter table qnusers add (email varchar2(50))", "alter table qnroles add updatedon varchar2(25)",
          "alter table qnroles add (updusername varchar2(25))"});
}

void TupdateMgr::update731() {
  Trace("Executing update731");
  // Both columns belong to qnusers, so on PostgreSQL and MariaDB they are collected into one
  // AddColumns call; a column already present drops out of it.
  DdlAll({"alter table qnusers add manage varchar2(1)", "alter table qnusers add groupno numeric(3)"});
  Ddl("create table connections (sessionid varchar2 (50), logintime date, username varchar2 (50), usergroup varchar2 (30), project varchar2(50))");
}

// The page text is pasted between single quotes in the insert, so kInboxPage must stay free of
// single quotes or the literal would end early. Both inserts reach the server through the last
// branch of Ddl, which has no guard for rows; the Exists checks are what make them repeatable.
void TupdateMgr::update733() {
  Trace("Executing update733");
  // The built-in inbox page and iview are rows of their own: written where
  // they are missing, so a second run neither doubles nor overwrites them.
  if (!Exists("select name from qnpages where name = 'inbox'"))
    Ddl(std::string("insert into qnpages (name,caption,props,blobno) values('inbox','inbox','") +
        kInboxPage + "'" + ",'1')");
  // Checked apart from the page, so a project that has only one of the two rows gets the other.
  if (!Exists("select name from iviews where name = 'inbox'"))
    Ddl("insert into iviews (name,caption,blobno) values('inbox','Inbox','1')");
  // The message task writes numbered messages with structure names of up
  // to 16 characters and record ids of 16 digits.
  const std::string kind = StepKind();
  // Ddl sends one of the two texts and never merges them, so a new column must be written into
  // both. The second is built by hand with datetime or timestamp because its types are not
  // translated.
  Ddl("create table msgs2(msgtime date, msg clob, msgfrom varchar2(30),msgto varchar2(30),sname varchar2(5),recordid numeric(15))",
      std::string("create table msgs2 (msgtime ") + (kind == "mysql" ? "datetime" : "timestamp") +
          ", msg " + UpgradeColumnType(kind, "clob") +
          ", msgfrom varchar(30), msgto varchar(30), sname varchar(16), recordid numeric(16), msgno "
          "numeric(10))" + UpgradeTableSuffix(kind));
}

void TupdateMgr::update736() {
  Trace("Executing Update736");
  Ddl("CREATE TABLE PDFPROPS(NAME VARCHAR2 (50),CAPTION  VARCHAR2(50),BLOBNO NUMERIC(2),PROPS CLOB,UPDATEDON  VARCHAR2(25),READONLY VARCHAR2(1),UPDUSERNAME VARCHAR2(25),TRANSID VARCHAR2(5))");
  // These are the same two columns that update33 adds to qnroles. Once they exist HasField finds
  // them and nothing is sent.
  DdlAll({"alter table qnroles add updatedon varchar2 (25)", "alter table qnroles add (updusername varchar2 (25))"});
}

void TupdateMgr::update741() {
  Trace("Executing Update741");
  Ddl("CREATE TABLE MSGSERVICE (USERNAME VARCHAR2 (25), SERVNO varchar2 (15), ipaddress varchar2 (15))");
}
