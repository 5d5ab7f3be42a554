// Workflows and their tasks: the workflow, attachment, task and group-date
// tables, the print tables' keys, the workflow columns of every
// structure's primary and history tables, and the columns later releases
// added to the attachment and task tables.

#include <iterator>
#include <memory>
#include <string_view>

#include "core/uDialect.h"
#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "db/uIdentifier.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"
#include "transaction/uStructDef.h"
#include "upgrade/uUpdateMgr.h"
#include "workflow/uWorkFlow.h"

namespace {

constexpr const char* kUnit = "uUpdateMgr";

bool SecondForm(const std::string& kind) { return kind == "ms sql" || kind == "mysql"; }

// The server's clock, read on the connection itself as the version row's
// time is.
TDateTime ServerTime(TQnProvider& zyv, const std::string& kind) {
  const TDialect* d = DialectOf(kind);
  if (!d) throw Exception("The database kind \"" + kind + "\" has no server time");
  std::unique_ptr<TXDS> ds = zyv.dbm->GetXDS(nullptr);
  ds->SetSqlText(d->ServerTimeSql);
  ds->open();
  const TDateTime at = ds->fieldbyname("sdt")->AsDateTime();
  ds->close();
  return at;
}

// The names of the stored structures, as the database returns them.
std::vector<std::string> StructureNames(TQnProvider& zyv) {
  std::vector<std::string> names;
  std::unique_ptr<TXDS> ds = zyv.dbm->GetXDS(nullptr);
  ds->SetSqlText("select name from tstructs where blobno = 1");
  ds->open();
  for (; !ds->eof(); ds->next()) names.push_back(ds->fieldbyname("name")->AsString());
  ds->close();
  return names;
}

// The roles column came a release after the others: the first of the two
// steps adds the list up to it, the second the rest.
constexpr size_t RolesColumn() {
  size_t i = 0;
  while (i < std::size(kPrimaryColumns) && std::string_view(kPrimaryColumns[i].name) != "wfroles") ++i;
  return i;
}
static_assert(RolesColumn() < std::size(kPrimaryColumns), "the workflow's list has the roles column");

}  // namespace

// ---- prints -------------------------------------------------------------------------

void TupdateMgr::AlterPrintsTable() {
  const std::string kind = StepKind();
  if (OwnForms(kind)) {
    // Templates and print layouts are spread over rows by blobno: keyed on
    // both, as the store writes them, where no key is there yet.
    for (const char* table : {"prints", "printprops"}) {
      if (!HasTable(table)) {
        Trace(std::string("Skipped the key of ") + table + " : the table is missing");
        continue;
      }
      Widen(table, "name", 25, "", "");
      Widen(table, "caption", 25, "", "");
      const std::string probe =
          FillTemplate(UpgradePrimaryKeyProbeSql(kind), {{"t", QuoteLiteral(StatementDialectOf(kind), table)}});
      // The key changes no column the walk's catalogue holds.
      if (!Exists(probe)) SendKnown(std::string("alter table ") + table + " add primary key (name, blobno)");
    }
    return;
  }
  if (kind != "ms sql") {
    try {
      Send("alter table prints modify (name varchar2(25),caption varchar2(25))");
      Send("alter table printprops modify (name varchar2(25),caption varchar2(25))");
    } catch (const std::exception&) {
      // Already of that width: nothing to do.
    }
    return;
  }
  auto keyOf = [this](const std::string& table) {
    try {
      std::unique_ptr<TXDS> xx = zyv->dbm->GetXDS(nullptr);
      xx->SetSqlText(
          "SELECT OBJECT_NAME(OBJECT_ID) AS NameofConstraint FROM sys.objects WHERE type_desc LIKE "
          "'PRIMARY_KEY%' and lower(OBJECT_NAME(parent_object_id)) = '" + table + "'");
      xx->open();
      const std::string name = xx->eof() ? "" : xx->fieldbyname("NameofConstraint")->AsString();
      xx->close();
      return name;
    } catch (const std::exception&) {
      return std::string();
    }
  };
  std::string printsKey = keyOf("prints");
  std::string propsKey = keyOf("printprops");
  try {
    if (!printsKey.empty()) Send("Alter table prints Drop constraint " + printsKey);
    if (!propsKey.empty()) Send("Alter table printprops Drop Constraint " + propsKey);
  } catch (const std::exception&) {
  }
  try {
    Send("Alter table prints alter column name varchar(25) not null");
    Send("Alter table prints alter column caption varchar(25) not null");
    Send("Alter table printprops alter column name varchar(25) not null");
    Send("Alter table printprops alter column caption varchar(25) not null");
    if (propsKey.empty()) propsKey = "PK_printprops_008";
    if (printsKey.empty()) printsKey = "PK_ptints_009";
    Send("alter table printprops Add constraint " + propsKey + " Primary Key(name,blobno)");
    Send("alter table prints Add constraint " + printsKey + " Primary Key(name,blobno)");
  } catch (const std::exception& e) {
    gf().Ui.Message(kUnit, "AlterPrintsTable", e.what());
    throw;
  }
}

// ---- workflows ----------------------------------------------------------------------

void TupdateMgr::Workflowrelated() {
  // The users are read before anything changes.
  std::vector<std::pair<std::string, std::string>> users;
  {
    std::unique_ptr<TXDS> ds = zyv->dbm->GetXDS(nullptr);
    ds->SetSqlText("select username,usergroup from Qnusers");
    ds->open();
    for (; !ds->eof(); ds->next())
      users.emplace_back(ds->fieldbyname("username")->AsString(), ds->fieldbyname("usergroup")->AsString());
    ds->close();
  }
  Trace("Creating work flow related");
  const std::string kind = StepKind();
  const bool my = kind == "mysql";
  // Definitions and conditions are spread over rows by blobno, and a
  // transaction type's multi-condition row has no workflow id: the
  // definitions are keyed with blobno, the attachments not at all. Rows
  // the workflow writes without a blobno are row 1.
  const std::string ownWorkflow =
      "create table qnworkflow (name varchar(10) not null, caption varchar(25), rname varchar(15), props " +
      UpgradeColumnType(kind, "clob") +
      ", blobno numeric(3) not null default 1, updatedon varchar(25), readonly varchar(1), updusername "
      "varchar(25), wno numeric(4), primary key (name, blobno))" + UpgradeTableSuffix(kind);
  // "condition" is a reserved word of MySQL.
  const std::string ownAttach = std::string("create table qnattachworkflow (wkid varchar(15), transid varchar(5), ") +
                                (my ? "`condition`" : "condition") + " " + UpgradeColumnType(kind, "clob") +
                                ", condtext " + UpgradeColumnType(kind, "clob") +
                                ", blobno numeric(3) default 1, updatedon varchar(25), readonly varchar(1), "
                                "updusername varchar(25))" + UpgradeTableSuffix(kind);
  bool groupsMade = false;
  if (SecondForm(kind)) {
    Ddl("create table QnWorkflow (name varchar(10),caption varchar(25),rname varchar(15),props varchar(MAX),blobno numeric(3),updatedon varchar(25),readonly varchar(1),updusername varchar(25),wno numeric(4),primary key(name,blobno))",
        ownWorkflow);
    Ddl("create table QnAttachWorkflow(wkid varchar(15),transid varchar(5),condition varchar(MAX),condtext varchar(MAX),blobno numeric(3),updatedon varchar(25),readonly varchar(1),updusername varchar(25))",
        ownAttach);
    Ddl("alter table Qnusers add ReportingTo varchar(30)");
    Ddl("create table Qntasks (Fromwhom varchar(30),Towhom varchar(30),sname varchar(10),recordid numeric(16),status numeric(2),upddatetime varchar(30),message varchar(MAX))");
    Ddl("alter table qnusergroups add roletype varchar(30)");
    if (my)
      Widen("connections", "usergroup", 250, "", "");
    else
      Send("alter table connections alter column usergroup varchar(250)");
    Ddl(my ? "alter table connections add appvars Text" : "alter table connections add appvars varchar(MAX)");
    groupsMade = Ddl("create table qnuserlevelgroups (username varchar(30), usergroup varchar(30),startdate datetime,enddate datetime)");
  } else {
    Ddl("create table QnWorkflow (name varchar2(10),caption varchar2(25),rname varchar2(15),props clob,blobno number(3),updatedon varchar2(25),readonly varchar2(1),updusername varchar2(25),wno number(4),primary key(name,blobno))",
        ownWorkflow);
    Ddl("create table QnAttachWorkflow(wkid varchar2(15),transid varchar2(5),condition clob,condtext clob,blobno number(3),updatedon varchar2(25),readonly varchar2(1),updusername varchar2(25))",
        ownAttach);
    Ddl("alter table Qnusers add ReportingTo varchar2(30)");
    Ddl("create table Qntasks (Fromwhom varchar2(30),Towhom varchar2(30),sname varchar2(10),recordid number(16),status number(2),upddatetime varchar2(30),message clob)");
    Ddl("alter table qnusergroups add roletype varchar2(30)");
    if (OwnForms(kind))
      Widen("connections", "usergroup", 250, "", "");
    else
      Send("alter table connections modify usergroup varchar2(250)");
    Ddl("alter table connections add appvars clob");
    groupsMade = Ddl("create table qnuserlevelgroups (username varchar2(30), usergroup varchar2(30),startdate date,enddate date)");
  }
  // Each user's group from the day of the upgrade; memberships dated
  // since (an end date set) are kept by a later run.
  if (!groupsMade) return;
  const std::string stored = zyv->dbm->Connection ? zyv->dbm->Connection->DbType : "";
  const std::string date = gf().ConvertToDBDateTime(stored, ServerTime(*zyv, kind));
  const TStatementDialect& d = StatementDialectOf(kind);
  for (const auto& [user, group] : users)
    Send("insert into qnuserlevelgroups(username,usergroup,startdate) values(" + QuoteLiteral(d, user) + "," +
         QuoteLiteral(d, group) + "," + QuoteLiteral(d, date) + ")");
}

void TupdateMgr::updateqnattachworkflow() {
  Trace("updating qnattachworkflow table");
  const std::string kind = StepKind();
  const bool added = Ddl(kind == "oracle" ? "alter table qnattachworkflow add wf_condition clob"
                                          : "alter table qnattachworkflow add wf_condition varchar(MAX)");
  // The conditions are copied once, into the column just made.
  if (added)
    Send(kind == "mysql" ? "update qnattachworkflow set wf_condition = `condition`"
                         : "update qnattachworkflow set wf_condition = condition");
}

// ---- the workflow columns of every structure ---------------------------------------

void TupdateMgr::AddField(const std::string& table, const std::string& name, const std::string& letter,
                          int width) {
  zyv->CreateField(table, name, letter, width, 0);
  if (!zyv->ErrorStr.empty()) throw Exception(zyv->ErrorStr);
}

void TupdateMgr::AddPrimaryColumns(size_t from, size_t to) {
  for (const std::string& read : StructureNames(*zyv)) {
    const std::string name = Trim(read);
    try {
      TStructDef sdef(zyv, name, "", "");
      if (pb) pb();
      const std::string table = (sdef.SchemaName.empty() ? "" : sdef.SchemaName + ".") + sdef.PrimaryTable;
      const std::string key = sdef.PrimaryTable + "id";
      if (sdef.PrimaryTable.empty()) continue;
      RequireIdentifier(table, "table");
      RequireIdentifier(key, "column");
      if (!zyv->TableFound(table)) continue;
      std::unique_ptr<TXDS> probe = zyv->dbm->GetXDS(nullptr);
      probe->SetSqlText("select * from " + table + " where " + key + "=0");
      probe->open();
      std::vector<TWorkflowColumn> missing;
      for (size_t i = from; i < to; ++i)
        if (!probe->findfield(kPrimaryColumns[i].name)) missing.push_back(kPrimaryColumns[i]);
      probe->close();
      for (const TWorkflowColumn& c : missing) AddField(table, c.name, c.letter, c.width);
    } catch (const std::exception& e) {
      throw Exception(std::string(e.what()) + " transid :" + name);
    }
  }
}

void TupdateMgr::createappslevelcolumn() {
  AddPrimaryColumns(0, RolesColumn());
  // Made by an earlier step with its names unique; this one only where
  // that is still missing. A refusal stops the upgrade, as every failing
  // statement does.
  Ddl(SecondForm(StepKind()) ? "create table qnconstraints (constraint_name varchar(30), msg varchar(200))"
                             : "create table qnconstraints (constraint_name varchar2(30), msg varchar2(200))");
}

void TupdateMgr::createwfrolescolumn() { AddPrimaryColumns(RolesColumn(), std::size(kPrimaryColumns)); }

void TupdateMgr::alterhistorytable() {
  for (const std::string& read : StructureNames(*zyv)) {
    try {
      TStructDef sdef(zyv, read, "", "");
      if (!sdef.track) continue;
      const std::string history =
          (sdef.SchemaName.empty() ? "" : sdef.SchemaName + ".") + Trim(read) + "history";
      RequireIdentifier(history, "table");
      if (!zyv->TableFound(history)) continue;
      std::unique_ptr<TXDS> probe = zyv->dbm->GetXDS(nullptr);
      probe->SetSqlText("select * from " + history + " where 1=2");
      probe->open();
      const bool trans = probe->findfield("CANCELTRANS") != nullptr;
      const bool remarks = probe->findfield("CANCELREMARKS") != nullptr;
      probe->close();
      if (!trans) AddField(history, "CANCELTRANS", "c", 1);
      if (!remarks) AddField(history, "CANCELREMARKS", "c", 250);
    } catch (const std::exception& e) {
      throw Exception(std::string(e.what()) + " transid :" + Trim(read));
    }
  }
}

// ---- later columns of the user, attachment and task tables --------------------------

void TupdateMgr::createcolumnimportstruct() {
  const std::string kind = StepKind();
  // Each user's import right starts as the build right, once.
  if (Ddl(SecondForm(kind) ? "alter table Qnusers add ImportStruct varchar(1)"
                           : "alter table Qnusers add ImportStruct varchar2(1)"))
    Send("update qnusers set ImportStruct = build");
}

void TupdateMgr::AlterAttachWorkflowTbl() {
  Trace("Altering qnattachworkflow table");
  if (SecondForm(StepKind())) {
    DdlAll({"alter table QnAttachWorkflow add wf_Cancel varchar(1)", "alter table QnAttachWorkflow add wf_Edit varchar(1)",
            "alter table QnAttachWorkflow add subtype varchar(50)"});
  } else {
    DdlAll({"alter table QnAttachWorkflow add wf_Cancel varchar2(1)",
            "alter table QnAttachWorkflow add wf_Edit varchar2(1)", "alter table QnAttachWorkflow add subtype varchar2(50)"});
  }
}

void TupdateMgr::createdueactinqntasks() {
  const std::string text = SecondForm(StepKind()) ? "alter table qntasks add dueact numeric(1)"
                                                  : "alter table qntasks add dueact number(1)";
  Trace("Creating DueAct Column in qntasks table");
  Ddl(text);
}

void TupdateMgr::AddColFinalApproveInDelTasks() {
  // Each column by itself: one that is there already does not keep the
  // other from being added.
  const bool second = SecondForm(StepKind());
  Trace("Creating FinalApprove Column in QnDelegatedtasks table");
  Ddl(second ? "alter table qndelegatedtasks add finalapprove varchar(1)"
             : "alter table qndelegatedtasks add finalapprove varchar2(1)");
  Trace("Creating uroles column in QnDelegatedtasks table");
  Ddl(second ? "alter table qndelegatedtasks add uroles varchar(100)"
             : "alter table qndelegatedtasks add uroles varchar2(100)");
}
