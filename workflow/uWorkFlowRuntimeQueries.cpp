// Workflow queries, and the clean-up of a cancelled or deleted record.
#include <exception>

#include "core/uDialect.h"
#include "db/uIdentifier.h"
#include "platform/rtl/StrUtils.h"
#include "workflow/uWorkFlowRuntime.h"

namespace {

// The history table of a transaction type other than the bound one.
std::string HistoryTableOf(const std::string& schema, const std::string& transid,
                           const char* suffix = "workflow") {
  // A table name cannot be passed as a bound parameter, so the joined name is checked as an
  // identifier before it goes into any SQL text.
  const std::string table = schema + transid + suffix;
  RequireIdentifier(table, "table");
  return table;
}

}  // namespace

// Removes both the open tasks and the workflow history of the record. Nothing happens while the
// runtime is not active.
void TWorkflowRuntime::DeleteWFData(const std::string& Transid, const std::string& Recid) {
  if (!Active) return;
  RequireRecordId(Recid);
  gf().Trace("Deleting records from Qntasks table");
  // The values travel as one comma-separated string, with one type letter for each in the same
  // order: "cn" covers the name and the record number.
  Qnpro->ExecSQL("delete from qntasks where sname = :sn and recordid = :rid", Transid + "," + Recid,
                 "cn", false);
  gf().Trace("Deleting records from " + Transid + "Workflow table");
  Qnpro->ExecSQL("delete from " + HistoryTableOf(Schema, Transid) + " where recordid = :rid", Recid,
                 "n", false);
}

// The tasks stay in the table with status 2. GetUserPendingTasks selects status 1 only, so they
// disappear from the user's list.
void TWorkflowRuntime::UpdateCancelInQnTasks(const std::string& Transid, const std::string& Recid) {
  if (!Active) return;
  RequireRecordId(Recid);
  gf().Trace("Updating cancel detail in Qntasks table");
  Qnpro->ExecSQL("Update qntasks set status = 2 where sname = :sn and recordid = :rid",
                 Transid + "," + Recid, "cn", false);
}

// Nothing is written here; the call only raises the flag, and the result is empty in all cases.
std::string TWorkflowRuntime::SaveTrans() {
  ToBeSaved = true;
  return "";
}

// Gives one row element per open task of the user. A task handed over to others appears once for
// each of them, with that person in towhom and "T" in delg.
IXMLDocument TWorkflowRuntime::GetUserPendingTasks(const std::string& uname) {
  IXMLDocument doc = LoadXMLData("<root></root>");
  try {
    // The rows are read by position below, so the order of this select list is fixed: name,
    // record, message, caption, sender.
    const auto tasks = Rows(
        *Work2,
        "select a.sname, a.recordid,a.message,b.caption,a.fromwhom from qntasks a,tstructs b "
        "where  a.status = 1  and a.towhom= " +
            Quote(uname) + " and a.sname = b.name and b.blobno = 1");
    // Without this exit the key list would be empty, and "in ()" is not valid SQL.
    if (tasks.empty()) return doc;
    std::string keys;
    // The key joins name and record number, as in inv_12, and has to match the key expression the
    // dialect supplies for the delegation table.
    for (const auto& t : tasks) keys += (keys.empty() ? "" : ",") + Quote(t[0] + "_" + t[1]);
    std::vector<std::string> columns;
    const auto delegated =
        Rows(*Work1,
             "select * from QnDelegatedTasks where " +
                 std::string(WorkflowQueryDialectOf(DbType()).DelegatedTaskKey) + " in (" + keys +
                 ") and fromuser = " + Quote(uname) + " order by sname,recordid",
             &columns);
    // The delegation query selects all columns, so their positions are looked up by name, and a
    // missing one raises an error.
    auto col = [&](const char* name) {
      for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i] == name) return i;
      throw Exception("Field '" + std::string(name) + "' not found");
    };
    const size_t dSname = col("sname"), dRecid = col("recordid"), dUser = col("del_user");
    IXMLNode root = doc->DocumentElement();
    auto addRow = [&](const std::vector<std::string>& t, const std::string& towhom) {
      IXMLNode row = root.AddChild("row");
      row.AddChild("msg").SetNodeValue(t[2]);
      row.AddChild("sname").SetNodeValue(t[0]);
      row.AddChild("rid").SetNodeValue(t[1]);
      row.AddChild("cap").SetNodeValue(t[3]);
      row.AddChild("fromwhom").SetNodeValue(t[4]);
      row.AddChild("towhom").SetNodeValue(towhom);
      row.AddChild("delg").SetNodeValue(towhom != uname ? "T" : "F");
    };
    for (const auto& t : tasks) {
      const double rid = StrToFloat(t[1]);
      bool handedOver = false;
      for (const auto& d : delegated) {
        // Record numbers are compared as numbers because the two tables may write them
        // differently: "12" and "12.0" are the same record.
        if (d[dSname] != t[0] || StrToFloat(d[dRecid]) != rid) continue;
        handedOver = true;
        addRow(t, d[dUser]);
      }
      // The user's own row is added only if no delegation matched, so a task is never listed both
      // for the user and for a delegate.
      if (!handedOver) addRow(t, uname);
    }
  } catch (const std::exception& e) {
    // The failure is logged and then passed on, so the caller does not mistake it for an empty
    // task list.
    gf().LogError("uWorkflowRuntime", "GetUserPendingTasks", e.what());
    throw;
  }
  return doc;
}

// The caller receives an open, buffered dataset and owns it. The table name and its where clause
// go into the view template as one piece, so the template must use that slot as the end of a from
// clause.
std::unique_ptr<TXDS> TWorkflowRuntime::GetViewHistoryCDS(const std::string& transid,
                                                          const std::string& recordid) {
  const std::string h =
      HistoryTableOf(Schema, transid, "WORKFLOW") + " where recordid = " + RequireRecordId(recordid);
  const std::string d =
      FillTemplate(WorkflowDialectOf(DbType()).HistoryTimeRead, {{"x", "app_datetime"}});
  std::unique_ptr<TXDS> cds = Qnpro->dbm->GetXDS(nullptr);
  cds->Setbuffered(true);
  cds->SetStatement(
      FillTemplate(WorkflowQueryDialectOf(DbType()).HistoryView, {{"h", h}, {"d", d}}));
  cds->open();
  return cds;
}

// Turns each history record into a row element with one child per column, named after the column.
// An inactive runtime gives the bare root element.
IXMLDocument TWorkflowRuntime::SendHistory(const std::string& transid,
                                           const std::string& recordid) {
  IXMLDocument doc = LoadXMLData("<root></root>");
  if (!Active) return doc;
  Work2->close();
  // The shared query object is replaced, not just refilled. The fields reference below belongs to
  // the new one, so Work2 must not be reassigned or reused inside the loop.
  Work2 = GetViewHistoryCDS(transid, recordid);
  const TFormatSettings& fs = gf().ShortDateFormat;
  IXMLNode root = doc->DocumentElement();
  const TSqlQuery& fields = *Work2->Fields();
  for (; !Work2->eof(); Work2->next()) {
    IXMLNode row = root.AddChild("row");
    IXMLNode last;
    for (int c = 0; c < fields.FieldCount(); ++c) {
      const std::string name = fields.FieldDef(c).Name;
      last = row.AddChild(name);
      // Only this column is reformatted, to the application's short date and time; the others keep
      // the text the query gives.
      if (SameText(name, "DateTime")) {
        const TDateTime dt = fields.Fields(c).AsDateTime();
        last.SetNodeValue(FormatDateTime(fs.ShortDateFormat, dt, fs) + " " +
                          FormatDateTime(fs.ShortTimeFormat, dt, fs));
      } else {
        last.SetNodeValue(fields.FieldText(c));
      }
    }
    gf().Trace("CDS Value : " + (last ? last.Text() : std::string()));
  }
  return doc;
}

// Refuses and returns false if the history holds a row with app_desc 1. Otherwise it deletes the
// history rows of the record and returns true, even if there were none.
bool TWorkflowRuntime::DeleteTransaction(const std::string& transid, const std::string& recordid) {
  const std::string table = HistoryTableOf(Schema, transid);
  RequireRecordId(recordid);
  if (!Rows(*Work1, "select * from " + table + " where recordid=" + recordid + " and app_desc=1")
           .empty())
    return false;
  Exec("delete from " + table + " where recordid=" + recordid);
  return true;
}

// Looks up the workflow attached to the transaction type, then reads its condition text. The
// identifier found stays in Wwkid, so the call changes the state of the runtime; if several
// workflows are attached, the first row counts.
IXMLDocument TWorkflowRuntime::GetConditionXML(const std::string& transid) {
  WorkQry->close();
  WorkQry->Setbuffered(true);
  const auto rows = Rows(*WorkQry,
                         "select b.transid,b.wkid,a.CAPTION from QnAttachWorkflow b, QnWorkflow "
                         "a where b.WKID=a.name and " +
                             gf().SQLLower + "(transid)=" + Quote(LowerCase(transid)));
  Wwkid = rows.empty() ? std::string() : rows[0][1];
  // A type without a workflow and a workflow with a blank condition both give an empty root
  // element, so callers need not test for a missing document.
  if (Wwkid.empty()) return LoadXMLData("<root></root>");
  std::string stm;
  // The type asked for, not the one the runtime last worked on: Wtransid
  // may still name another type's record.
  Qnpro->dbm->ReadMemo("wf_condition", "QnAttachWorkflow",
                       gf().SQLLower + "(transid)= :tid and wkid = :wkid",
                       LowerCase(transid) + "," + Wwkid, "cc", stm);
  return LoadXMLData(Trim(stm).empty() ? "<root></root>" : stm);
}

// Appends one record built from the children of tnode. A missing node or child gives an empty
// value instead of leaving the field out, so all records made from the same slUserId carry the
// same names in the same order.
void TWorkflowRuntime::AddToUserFldList(IXMLNode tnode) {
  auto rec = std::make_unique<TUserFldData>();
  for (int i = 0; i < slUserId->Count(); ++i) {
    const std::string name = (*slUserId)[i];
    // These two items steer how users are chosen and have no field value to store.
    if (name == "ReportingTo" || name == "Custom") continue;
    IXMLNode child = tnode ? tnode.ChildNodes().FindNode(name) : IXMLNode();
    rec->FldData.Add(name + "=" + (child ? child.NodeValue() : std::string()));
  }
  FldData.push_back(std::move(rec));
}
