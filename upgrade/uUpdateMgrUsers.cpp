// Columns of the users, groups, access rights, menu pages, connections and
// tasks; the delegation tables and the register of the users' identity
// fields.

#include <memory>

#include "core/uDialect.h"
#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"
#include "upgrade/uUpdateMgr.h"
#include "upgrade/uUpgradeCatalogue.h"

namespace {

// Adds columns to the user, group, access, page, connection and task tables, makes the delegation
// tables and keeps the register qntempuserfields in step with the columns of qnusers. Most steps
// pick one of two texts and send it; some go by StepKind, others by the kind stored with the
// connection, so the two helpers here are not interchangeable. Two steps do more:
// updateforaddfields reads widths first, changes tables next and writes the register last, and
// AddMissingColumns compares a wanted list with the table and creates just the difference. An
// upgrade catalogue, where there is one, has to be told of columns made that way.
bool SecondForm(const std::string& kind) { return kind == "ms sql" || kind == "mysql"; }

// The kind as the connection record stores it: some steps of the 7.7
// releases chose their texts by it, whatever the remote login.
bool SecondFormStored(const TDBManager& dbm) {
  // Without a connection record the kind is empty, which matches neither name, so the first,
  // Oracle-worded form is taken.
  return SecondForm(dbm.Connection ? dbm.Connection->DbType : "");
}

}  // namespace

void TupdateMgr::alterconnectiontable() {
  const bool second = SecondForm(StepKind());
  DdlAll({"alter table connections add groupno numeric(7)",
          second ? "alter table connections add userroles varchar(250)"
                 : "alter table connections add userroles varchar2(250)"});
}

// Goes by the stored kind, whereas alterconnectiontable asks StepKind although it alters the same
// connections table. With a remote login the two can differ.
void TupdateMgr::update7760() {
  Trace("Executing upgradeQnPagesAndQnUsers");
  const bool second = SecondFormStored(*zyv->dbm);
  Ddl(second ? "alter table qnpages add category varchar(30)" : "alter table qnpages add category varchar2(30)");
  Ddl(second ? "alter table qnusers add pageaccess varchar(250)"
             : "alter table qnusers add pageaccess varchar2(250)");
  Ddl(second ? "alter table connections add pageaccess varchar(250)"
             : "alter table connections add pageaccess varchar2(250)");
}

void TupdateMgr::update7763() {
  Trace("Executing upgradeQnTasks");
  Ddl(SecondFormStored(*zyv->dbm) ? "alter table qntasks add dueby datetime" : "alter table qntasks add dueby date");
}

// Brings the register and the workflow columns up to date in a fixed order: read the widths, alter
// or create the register, add the workflow columns, then send the prepared updates.
void TupdateMgr::updateforaddfields() {
  Trace("Executing upgradeForAddFields");
  const std::string kind = StepKind();
  const bool second = SecondForm(kind);
  // Asked once, before the register can be created further down; the answer decides both whether
  // there is anything to gather and whether to alter or create.
  const bool existed = HasTable("qntempuserfields");

  // The widths of the registered fields that are columns of the users,
  // numbered in register order; gathered before anything changes.
  std::vector<std::string> updates;
  // The updates are only built here, not sent: they write fldtype, fldwidth and fldordno, which an
  // older register gets further down.
  if (existed) {
    std::unique_ptr<TXDS> users = zyv->dbm->GetXDS(nullptr);
    // The condition 1=2 returns no rows; the query serves only to get the column descriptions of
    // qnusers.
    users->SetSqlText("select * from qnusers where 1=2");
    users->open();
    std::unique_ptr<TXDS> fields = zyv->dbm->GetXDS(nullptr);
    fields->SetSqlText("select fldname from qntempuserfields");
    fields->open();
    const TStatementDialect& d = StatementDialectOf(kind);
    int n = 1;
    for (; !fields->eof(); fields->next()) {
      const std::string name = fields->fieldbyname("fldname")->AsString();
      // Blank names, and below them names that are no column of qnusers, are passed over without
      // using up a number. A register holding A, a blank, an unknown X and B gives A the number 1
      // and B the number 2.
      if (Trim(name).empty()) continue;
      TXField* column = users->findfield(name);
      if (!column) continue;
      updates.push_back("update qntempuserfields set fldtype = 'C', fldwidth=" + IntToStr(column->DataSize) +
                        ", fldordno=" + IntToStr(n) + " where fldname = " + QuoteLiteral(d, name));
      ++n;
    }
    fields->close();
    users->close();
  }

  // Stays false for a register created just now, which had no entries to gather from, and for one
  // that already had all three columns. Values set in an earlier run are therefore not
  // overwritten.
  bool registerChanged = false;
  if (existed) {
    registerChanged = DdlAll({second ? "alter table qntempuserfields add fldtype varchar(1)"
                                     : "alter table qntempuserfields add fldtype varchar2(1)",
                              "alter table qntempuserfields add fldwidth numeric(5,0)",
                              "alter table qntempuserfields add fldordno numeric(5,0)"}) > 0;
  } else {
    // The same table the workflow makes on first use.
    Ddl(std::string("create table qntempuserfields (") + WorkflowDialectOf(kind).UserFieldColumns + ")");
  }
  // The workflow right of each user starts as the build right, once.
  if (Ddl(second ? "alter table qnusers add workflow varchar(1)" : "alter table qnusers add workflow varchar2(1)"))
    Send("update qnusers set workflow = build");
  // Unlike the users' column, this one gets no starting value.
  Ddl(second ? "alter table tstructs add workflow varchar(1)" : "alter table tstructs add workflow varchar2(1)");
  // Must follow the alters above, which add the columns these statements write. One added column
  // out of the three is enough to send them all.
  if (registerChanged)
    for (const std::string& u : updates) Send(u);
}

// Besides "ms sql" and "mysql", every kind with forms of its own takes the plain VARCHAR and
// DATETIME text here. The other text counts its widths in bytes, which is Oracle's syntax.
void TupdateMgr::adddelegatetable() {
  Trace("Creating qndelegateusers table");
  const std::string kind = StepKind();
  if (SecondForm(kind) || OwnForms(kind))
    Ddl("CREATE TABLE QNDELEGATEUSERS(FROMUSER VARCHAR(50),TOUSER VARCHAR(50),FROMDATE DATETIME,TODATE DATETIME)");
  else
    Ddl("CREATE TABLE QNDELEGATEUSERS(FROMUSER VARCHAR2(50 BYTE),TOUSER VARCHAR2(50 BYTE),FROMDATE DATE,TODATE DATE)");
}

// The two texts differ only in the word for character columns; numeric(16) and numeric(16,0) both
// declare a whole number of sixteen digits.
void TupdateMgr::adddelegatedtaskstable() {
  Trace("Creating qndelegatedtasks table");
  if (SecondForm(StepKind()))
    Ddl("create table qnDelegatedTasks (fromuser varchar(30),sname varchar(5),recordid numeric(16),Delegated varchar(1),del_user varchar(30))");
  else
    Ddl("create table qnDelegatedTasks (fromuser varchar2(30),sname varchar2(5),recordid numeric(16,0),Delegated varchar2(1),del_user varchar2(30))");
}

void TupdateMgr::alterqntaskstable() {
  Trace("Executing alterqntaskstable");
  Ddl("alter table qntasks add app_level numeric(3)");
}

void TupdateMgr::CreateReportingTo() {
  Trace("Creating Reportingto field in qntasks table");
  Ddl(SecondForm(StepKind()) ? "alter table qntasks add reportingto varchar(30)"
                             : "alter table qntasks add reportingto varchar2(30)");
}

void TupdateMgr::alterqnusertable() {
  Trace("Executing alterqnusertable");
  const bool second = SecondFormStored(*zyv->dbm);
  // An opened type that each entry below closes with its own width: "varchar(" and "25)" make
  // varchar(25).
  const std::string text = second ? "varchar(" : "varchar2(";
  DdlAll({"alter table qnusers add isfirsttime " + text + "1)", "alter table qnusers add webskin " + text + "25)",
          "alter table qnusers add send " + text + "1)", "alter table qnpkt add pktname " + text + "50)"});
}

void TupdateMgr::addactiveflag() {
  Trace("Executing alterqnusertable");
  const std::string text = SecondFormStored(*zyv->dbm) ? "varchar(1)" : "varchar2(1)";
  Ddl("alter table qnusers add actflag " + text);
  Ddl("alter table qnuseraccess add actflag " + text);
  Ddl("alter table qnusergroups add actflag " + text);
  // Dropped only where it is there.
  if (HasField("qnpages", "webpage")) Send("alter table qnpages drop column webpage");
}

// Each entry reads name, type letter, width, decimals, the form AddMissingColumns splits at the
// commas; LANGUAGE,c,25,0 asks for LANGUAGE with type c, width 25 and no decimals.
void TupdateMgr::alterqnusers() {
  AddMissingColumns("qnusers", {"IMPORTSTRUCT,c,1,0", "LANGUAGE_ACCESS,c,1,0", "LANGUAGE,c,25,0",
                                "EXPORTSTRUCT,c,1,0", "QUNDORMANAGER,c,1,0", "PWD,c,1,0",
                                "ACCESSCODE,c,25,0"});
}

// Creates those of the listed columns that the table lacks, all in one CreateFields call. A
// missing table is passed over without an error. Every entry is parsed before anything is created,
// so a bad one leaves the table untouched.
void TupdateMgr::AddMissingColumns(const std::string& TableName, const std::vector<std::string>& Columns) {
  if (!HasTable(TableName)) return;
  // A name with a dot in it bypasses the catalogue; its columns are read from an empty select on
  // the table instead.
  TUpgradeCatalogue* catalogue = TableName.find('.') == std::string::npos ? Catalogue() : nullptr;
  std::unique_ptr<TXDS> ds;
  if (!catalogue) {
    ds = zyv->dbm->GetXDS(nullptr);
    ds->SetSqlText("select * from " + TableName + " where 1=2");
    ds->open();
  }
  std::vector<TQnProvider::TNewField> missing;
  for (const std::string& entry : Columns) {
    std::vector<std::string> parts;
    size_t start = 0;
    // Splits at every comma and keeps empty parts, so PWD,c,1,0 gives exactly four.
    for (;;) {
      const size_t comma = entry.find(',', start);
      parts.push_back(entry.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    // Evens each entry out to four parts: extra ones are dropped and absent ones become empty
    // text. PWD,c thus reaches the conversion below with an empty width, which is no number. The
    // conversion comes before the check for the column, so it applies even to columns that exist.
    parts.resize(4);
    // A width or decimals that is no number stops the step.
    const int width = StrToInt(parts[2]);
    const int decimals = StrToInt(parts[3]);
    const bool there = catalogue ? catalogue->HasColumn(TableName, parts[0]) : ds->findfield(parts[0]) != nullptr;
    if (!there) missing.push_back({parts[0], parts[1], width, decimals});
  }
  if (ds) ds->close();
  if (missing.empty()) return;
  // Failure is reported through ErrorStr, which is why it is read twice below: first to decide
  // what the catalogue is told, then to raise the error.
  zyv->CreateFields(TableName, missing);
  if (catalogue) {
    // The store counted its own change: the catalogue notes it itself.
    catalogue->Acknowledge();
    if (zyv->ErrorStr.empty()) {
      for (const TQnProvider::TNewField& f : missing) {
        // The declared text is taken to begin with the column name; cutting off that many
        // characters leaves the type, from which the width is read.
        const std::string column = zyv->GetJoinStr(f.FName, f.DType, f.FWidth, f.FDec);
        catalogue->ColumnAdded(TableName, f.FName, TUpgradeCatalogue::DeclaredWidth(column.substr(f.FName.size())));
      }
    } else {
      // After an error it is not known which of the columns were made, so the table is marked
      // stale instead of noting them one by one.
      catalogue->Stale(TableName);
    }
  }
  // Raised last, so that the catalogue has been brought up to date even when the step fails.
  if (!zyv->ErrorStr.empty()) throw Exception(zyv->ErrorStr);
}
