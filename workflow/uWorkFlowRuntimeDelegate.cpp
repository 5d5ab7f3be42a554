// Delegated tasks: hand-overs of one record's task to another user, kept in
// "QnDelegatedTasks" one row per record and delegate.
#include <cmath>
#include <exception>
#include <memory>

#include "db/uIdentifier.h"
#include "platform/rtl/StrUtils.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStructDef.h"
#include "workflow/uWorkFlowRuntime.h"

namespace {

// A record id handed over as a number, as the whole number it stands for:
// the general float text would round ids of more than 15 digits.
std::string RecordIdText(double recordid) {
  // Refuses NaN, infinity, negatives and fractions such as 2.5 before the cast below, since
  // casting NaN or infinity to an integer is undefined.
  if (!std::isfinite(recordid) || recordid < 0 || recordid != std::floor(recordid))
    throw EConvertError("'" + FloatToStr(recordid) + "' is not a valid record id");
  return IntToStr(static_cast<int64_t>(recordid));
}

// A table of a structure: its schema name and a dot before it, when it has one.
std::string InSchema(const std::string& schema, const std::string& table) {
  // Table names are joined into the statements and cannot be bound as parameters, so the full name
  // has to pass the identifier check before anybody uses it.
  const std::string name = schema.empty() ? table : schema + "." + table;
  RequireIdentifier(name, "table");
  return name;
}

}  // namespace

// Tells whether the record was handed over to FUsername, and sets DlgTaskFinalApprove and
// DlgFromUserGroup on the way. EnableToolbar and SetAction read these after the call, so it must
// come before their use.
bool TWorkflowRuntime::CheckDelegatedTask(const std::string& transid, double recordid) {
  const auto rows =
      Rows(*Work1, "select sname, FinalApprove, uroles from QnDelegatedTasks where sname = " +
                       Quote(transid) + " and recordid = " + RecordIdText(recordid) +
                       " and delegated = 'T' and del_user=" + Quote(FUsername));
  if (rows.empty()) {
    // Both members are reset when there is no hand-over, so that values of an earlier record do
    // not carry over.
    DlgTaskFinalApprove = true;
    DlgFromUserGroup.clear();
    return false;
  }
  // Only "f" or "F" makes the delegate's approval not final; an empty value counts as final.
  // SetAction then closes the delegated task instead of creating the next tasks.
  DlgTaskFinalApprove = LowerCase(rows[0][1]) != "f";
  // The groups the delegating user held at the hand-over, as UpdateDelegatedTasks stored them.
  DlgFromUserGroup = rows[0][2];
  return true;
}

bool TWorkflowRuntime::UserExists(const std::string& username) {
  return !Rows(*Work1, "select username from qnusers where username=" + Quote(username)).empty();
}

// Ends the hand-over of a record for good: all its delegation rows go, and all its open tasks are
// closed, whoever holds them. SetAction calls this after a delegate's final action other than a
// return.
void TWorkflowRuntime::CloseDelegatedTask(const std::string& transid, const std::string& recordid) {
  RequireRecordId(recordid);
  Exec("delete from QnDelegatedTasks where sname = " + Quote(transid) + " and recordid =" +
       recordid);
  Exec("update Qntasks set status=0 where recordid=" + recordid + " and sname = " + Quote(transid) +
       " and status =1");
}

// Gives back the user himself when nobody handed him the record, so the caller needs no separate
// test. The transaction is taken from Ftransid, not from an argument.
std::string TWorkflowRuntime::GetDelegatingUser(const std::string& user,
                                                const std::string& recordid) {
  std::unique_ptr<TXDS> q = Qnpro->dbm->GetXDS(nullptr);
  q->Setbuffered(true);
  q->SetStatement(
      "select FromUser from QnDelegatedTasks where del_user = :dUser and recordid = :Recid and "
      "sname = :tid");
  // Parameters are bound by position, in the order they appear in the statement; changing the
  // statement means changing these indexes.
  q->AssignParam(0, user, "c");
  q->AssignParam(1, RequireRecordId(recordid), "n");
  q->AssignParam(2, Ftransid, "c");
  q->open();
  const std::string result = q->eof() ? user : q->fieldbyname("FromUser")->AsString();
  q->close();
  return result;
}

// Swaps names in place, so the list keeps its length and order, and users without a hand-over for
// this record stay as they are.
void TWorkflowRuntime::ReplaceByDelegates(TStringList& list, const std::string& recordid) {
  std::string in;
  for (int i = 0; i < list.Count(); ++i) in += (i ? "," : "") + Quote(list[i]);
  // An empty list would leave "in ()", which is not valid SQL.
  if (in.empty()) in = "''";
  std::unique_ptr<TXDS> q = Qnpro->dbm->GetXDS(nullptr);
  q->Setbuffered(true);
  q->SetStatement("select del_user, fromuser from QnDelegatedTasks where FromUser in (" + in +
                  ") and recordid = :Recid and sname = :tid");
  q->AssignParam(0, RequireRecordId(recordid), "n");
  q->AssignParam(1, Ftransid, "c");
  q->open();
  for (; !q->eof(); q->next()) {
    const std::string from = q->fieldbyname("fromuser")->AsString();
    // The name is searched anew for each row, as an earlier row may have replaced it already. For
    // a name listed once with two delegates, the first row wins and the second finds nothing.
    const int at = list.IndexOf(from);
    if (at >= 0) list[at] = q->fieldbyname("del_user")->AsString();
  }
  q->close();
}

// Moves the record's open task from FromWhom to ToWhom, as a hand-over or, with Returned set, as a
// return. Returns empty text on success and the error text on failure. Nothing is rolled back
// here: statements already run stay until the caller rolls back, as SetAction leaves it to do.
std::string TWorkflowRuntime::UpdateDelegatedTasks(const std::string& sname,
                                                   const std::string& transcap,
                                                   const std::string& FromWhom,
                                                   const std::string& ToWhom, double recordid,
                                                   bool Returned, const std::string& Finalapp) {
  try {
    DlgTaskFinalApprove = LowerCase(Finalapp) == "t";
    // Taken once, so that the task row and the history row carry the same time.
    const std::string now = getdatatime(false);
    const std::string rid = RecordIdText(recordid);
    const auto def = std::make_unique<TStructDef>(Qnpro, sname, transcap, "");
    RequireIdentifier(def->PrimaryTable, "table");
    const std::string primary = InSchema(def->SchemaName, def->PrimaryTable);
    const std::string history = InSchema(def->SchemaName, sname + "workflow");

    // Read from the table, not from the members: after SetAction the record already holds its new
    // level and status. These go into the history row, while the task row takes Wapplevel.
    const auto state = Rows(*Work2, "select app_level,app_desc from " + primary + " where " +
                                        def->PrimaryTable + "id = " + rid);
    if (state.empty()) throw Exception("Record ID not found in " + primary + ".");
    // The values are joined unquoted into the insert, where empty text would break the statement.
    const std::string level = Trim(state[0][0]).empty() ? "0" : state[0][0];
    const std::string desc = Trim(state[0][1]).empty() ? "0" : state[0][1];
    // Must be asked before the delete and insert below, which change the answer.
    const bool first = Rows(*Work1, "select * from QnDelegatedTasks where recordid=" + rid).empty();

    // The delegate's identity values go into his task row.
    std::vector<std::string> names;
    for (int i = 0; i < slUserId->Count(); ++i) {
      const std::string n = (*slUserId)[i];
      if (n == "ReportingTo" || n == "Custom") continue;
      // These names become column names in the select and the insert, so each must be a plain
      // identifier.
      RequireIdentifier(n, "identity field");
      names.push_back(n);
    }
    std::string cols, vals;
    if (!names.empty()) {
      std::string list;
      for (const auto& n : names) list += (list.empty() ? "" : ",") + n;
      const auto own =
          Rows(*Work1, "select " + list + " from QnUsers where username=" + Quote(ToWhom));
      // One non-empty value is enough to use the receiver's row for all names. With own values ""
      // and "X", the first name stays empty and is not filled from the evaluator.
      bool ownValues = false;
      if (!own.empty())
        for (const auto& v : own[0]) ownValues = ownValues || !v.empty();
      for (size_t i = 0; i < names.size(); ++i) {
        std::string v;
        // FldData comes first whenever it has entries, then the receiver's own values, then the
        // evaluator's variables.
        if (!FldData.empty())
          v = FldData[0]->FldData.Values(names[i]);
        else if (ownValues)
          v = own[0][i];
        else
          v = Trim(Eval().GetVarValue(names[i]));
        // Both lists grow together, so that columns and values stay paired. Each entry starts with
        // a comma because it follows app_level in the insert.
        cols += "," + names[i];
        vals += "," + Quote(v);
      }
    }

    // Groups FromWhom holds at the server's present time; a missing start or end date leaves that
    // side open. They are stored with the hand-over, and CheckDelegatedTask reads them back as the
    // delegate's groups.
    std::string uroles;
    {
      std::unique_ptr<TXDS> q = Qnpro->dbm->GetXDS(nullptr);
      q->Setbuffered(true);
      q->SetStatement(
          "Select usergroup from QNUSERLEVELGROUPS WHERE (USERNAME =:U) and ((startdate is not "
          "null and :dt >= startdate) or (startdate is null)) and  ((enddate is not null and :dt "
          "<= enddate) or (enddate is null))");
      const std::string at = DateTimeToStr(Qnpro->dbm->ServerDateTime);
      q->AssignParam(0, FromWhom, "c");
      // The same time is bound twice, because :dt stands in the statement twice and binding is by
      // position.
      q->AssignParam(1, at, "d");
      q->AssignParam(2, at, "d");
      q->open();
      for (; !q->eof(); q->next())
        uroles += (uroles.empty() ? "" : ",") + q->fieldbyname("usergroup")->AsString();
      q->close();
    }

    const std::string message = Returned ? transcap + " has been returned by " + FromWhom
                                         : transcap + " is waiting for your Approval/Reject";
    // Must run before the insert, or it could close the new task as well. With a final approval
    // all open tasks of the record are closed; otherwise only that of FromWhom, and the others
    // keep theirs.
    std::string close = "update Qntasks set status=0 where recordid=" + rid +
                        " and sname = " + Quote(def->Transid) + " and status =1";
    if (!DlgTaskFinalApprove) close += " and towhom = " + Quote(FromWhom);
    Exec(close);
    Exec("insert into Qntasks(Fromwhom, Towhom, sname, recordid, status, upddatetime, "
         "message,app_level" +
         cols + ")" + " values(" + Quote(FromWhom) + "," + Quote(ToWhom) + "," + Quote(sname) +
         "," + rid + ",1," + Quote(now) + "," + Quote(message) + "," + IntToStr(Wapplevel) + vals +
         ")");
    // Only the first hand-over of a record is written to its history; passing it on again or
    // returning it adds no row here.
    if (!Returned && first) {
      Exec("insert into " + history +
           "(recordid, comments, updusername,app_datetime,app_level,app_desc) " + " values(" +
           rid + ", 'Delegated by administrator'," + Quote(FromWhom) + "," + Quote(now) + "," +
           level + "," + desc + ")");
      ++LastNo;
    }
    // FromWhom may himself be a delegate. A final hand-over removes the row that gave him the
    // record, so CheckDelegatedTask no longer finds him; otherwise that row stays.
    if (DlgTaskFinalApprove)
      Exec("delete from QnDelegatedTasks where sname = " + Quote(sname) + " and recordid = " + rid +
           " and del_user = " + Quote(FromWhom));
    // A return normally ends the chain, so the receiver gets a task but no delegation row. For
    // "admin" one is written on a return too. The 'T' is what CheckDelegatedTask filters on.
    if (!Returned || ToWhom == "admin")
      Exec(
          "insert into QnDelegatedTasks (fromuser,sname,recordid,delegated,del_user,FinalApprove,"
          "uroles)  values(" +
          Quote(FromWhom) + "," + Quote(sname) + "," + rid + ",'T'," + Quote(ToWhom) + "," +
          Quote(Finalapp) + "," + Quote(uroles) + ")");
    return "";
  } catch (const std::exception& e) {
    // Turned into a result instead of thrown on, so callers must test the text: SetAction puts it
    // into ErrString and stops.
    gf().LogError("uWorkflowRuntime", "UpdateDelegatedTasks", e.what());
    return e.what();
  }
}
