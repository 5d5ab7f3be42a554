// What a step leaves behind: the record's history rows and the tasks of the
// users who must act next (with copies for their delegates).
#include "db/uIdentifier.h"
#include "platform/rtl/StrUtils.h"
#include "transaction/UGelmarEVAL.h"
#include "workflow/uWorkFlowRuntime.h"

// Writes down the result of a workflow step. WriteHistoryRows records the step itself and then the
// automatic entries queued in AutoLevel, AutoInt and AutoComments, while CreateTasks closes the
// open tasks and inserts new ones for slUser and their delegates. Both rely on members such as
// Wapplevel, LastAppLevel, WappInt and WRoles, so they must run after the level walk has settled
// them. The transaction caption and the check for the task table are cached between calls.
std::string TWorkflowRuntime::GetTransCaption(const std::string& transid) {
  if (Cached(captionRead_, transid)) return caption_;
  const auto col = Column(*Work1, "select caption from tstructs where name=" + Quote(transid));
  caption_ = col.empty() ? std::string() : col[0];
  Keep(captionRead_, transid);
  return caption_;
}

// The column order here must match the values built by HistoryValues; they are kept apart so that
// several rows can be handed to InsertRows as pairs.
std::string TWorkflowRuntime::HistoryInsertHead() const {
  return "insert into " + HistoryTable() +
         "(recordid,updusername,app_datetime,app_level,app_desc,comments)values";
}

// The time is more than information: LastActor finds the user to return to by the latest
// app_datetime.
std::string TWorkflowRuntime::HistoryValues(const std::string& comments, int level, int appdesc) {
  const std::string time = getdatatime(true);
  return "(" + Quote(Wrecordid) + "," + Quote(FUsername) + "," + Quote(time) + "," +
         IntToStr(level) + "," + IntToStr(appdesc) + "," + Quote(comments) + ")";
}

void TWorkflowRuntime::AddHistoryRow(const std::string& comments, int level, int appdesc) {
  const std::string values = HistoryValues(comments, level, appdesc);
  Exec(HistoryInsertHead() + values);
}

// Status 3 marks the row as a return, which LastActor leaves out when it looks for the last real
// action.
void TWorkflowRuntime::AddReturnHistoryRow(const std::string& comments, const std::string& /*user*/,
                                           int level) {
  AddHistoryRow(comments, level, 3);
}

// Returns and other actions are recorded at different levels: a return at PriorAppLevel + 1, as
// settled by SettleReturn, and the rest at LastAppLevel, where the user acted.
void TWorkflowRuntime::WriteHistoryRows(const std::string& comments) {
  std::string c = comments;
  if (!SameText(WAppDesc, "return")) {
    // On a mandatory level the delegators are named only if roles remain and nothing was passed
    // automatically.
    const bool forOthers = (bMndtry && !ApprovedByDelegatedUser && !DelegatedUsers.empty() &&
                            AutoLevel.Count() == 0 && !WRoles.empty()) ||
                           (!bMndtry && ProcessForDelegatedUser);
    if (forOthers) {
      const char* what = WappInt == 2   ? "Forwarded by "
                         : WappInt == 5 ? "Rejected by "
                                        : "Approved by ";
      // If ann acts for bob with the comment "ok", this gives "Approved by ann for bob ok". Trim
      // removes the trailing blank when there is no comment.
      c = Trim(what + FUsername + " for " + DelegatedUsers + " " + c);
    }
    AddHistoryRow(c, LastAppLevel, WappInt);
  } else {
    if (DelegatedTask) c = Trim("Returned by " + FUsername + " " + c);
    if (ApprovedByDelegatedUser)
      c = Trim("Returned by " + FUsername + " for " + DelegatedUsers + " " + c);
    AddReturnHistoryRow(c, FUsername, PriorAppLevel + 1);
  }
  // The three lists are read by the same index, so every automatic entry must be added to all of
  // them.
  for (int i = 0; i < AutoLevel.Count(); ++i) {
    const int level = StrToInt(AutoLevel[i]);
    const int status = StrToInt(AutoInt[i]);
    if (status == 3)
      AddReturnHistoryRow(AutoComments[i], FUsername, level);
    else
      AddHistoryRow(AutoComments[i], level, status);
  }
}

// Old tasks are closed before any test for the end of the workflow, so a finished or rejected
// record keeps no open task from this step. DelegatedUsers is overwritten on the way, which is why
// the history, whose comments use it, has to be written first.
void TWorkflowRuntime::CreateTasks(const std::string& transid, const std::string& recordid,
                                   const std::string& ptabname, IXMLDocument doc, bool nextlevel,
                                   bool createduser) {
  RequireRecordId(recordid);
  const std::string now = getdatatime(false);
  // LastDateTime is read right after getdatatime, so the due date and the task time share one
  // reading.
  const TDateTime serverTime = LastDateTime;
  if (!doc) GetPropsXML(transid, recordid, ptabname);
  // The unit is a day: 1 day and 12 hours add 1.5. Dividing by 24.0 matters, since whole-number
  // division would turn 12 hours into 0.
  const TDateTime due = serverTime + Wdays + Whrs / 24.0;
  const std::string dueLiteral = StringReplace(gf().DbDateString, ":value", TimeText(due));

  std::string words;
  for (int i = 0; i < WActList.Count(); ++i) {
    const std::string a = LowerCase(WActList[i]);
    if (a == "approve")
      words += "approval/";
    else if (a == "review")
      words += a + "/";
  }
  // "approve" and "review" give "approval/review/", and the last slash goes. The test protects
  // pop_back, which must not be called on an empty string.
  if (!words.empty()) words.pop_back();

  std::string close = "update Qntasks set status=0 where recordid=" + recordid +
                      " and sname = " + Quote(transid) + " and status =1";
  // The level is kept because only some of its roles were covered. Only the tasks of users in
  // those roles are closed, so the others can still act.
  if (!nextlevel && LastAppLevel == Wapplevel && !createduser && WappInt != 5 &&
      !RemovedRoles.empty()) {
    TStringList list;
    GetLevelUsers(RemovedRoles, list, false);
    if (!DelegatedUsers.empty())
      list.Add(FUsername);
    else
      DelegatedUsers = GetDelegations(FUsername, "FromUser");
    // Someone still listed in slUser has to act and keeps the open task.
    for (const std::string& u : Items(DelegatedUsers))
      if (!u.empty() && slUser.IndexOf(u) < 0) list.Add(u);
    // Nobody found for the covered roles: only the acting user's own task
    // is closed, never every open task of the record.
    if (list.Count() == 0) list.Add(FUsername);
    std::string in;
    for (int i = 0; i < list.Count(); ++i) in += (i ? "," : "") + Quote(list[i]);
    close += " and towhom in (" + in + ")";
  }
  // A record made by this save has no earlier tasks to close.
  if (!newRecordStep_) Exec(close);

  const std::string caption = !TransFullCap.empty() ? TransFullCap : GetTransCaption(transid);
  const bool sameLevel = LastAppLevel == Wapplevel;
  // With maxlevel 3, moving from 2 to 3 ends the workflow once no mandatory role is left, while
  // staying at 3 does not: without a move the level must exceed 3.
  const bool ended =
      (sameLevel && Wapplevel > maxlevel && (!bMndtry || WRoles.empty())) ||
      (!sameLevel && Wapplevel >= maxlevel && (!bMndtry || WRoles.empty() || OrphanEntry)) ||
      WappInt == 1;
  // Status 5 also stops here: old tasks are closed, delegated copies are deleted and no new task
  // is made.
  if (ended || WappInt == 5) {
    Exec("delete from QnDelegatedTasks where sname = " + Quote(transid) +
         " and recordid =" + recordid);
    return;
  }
  if (!(nextlevel || createduser)) return;
  if (!Cached(tasksProbe_, "Qntasks")) {
    tasksFound_ = Qnpro->TableFound("Qntasks");
    Keep(tasksProbe_, "Qntasks");
  }
  if (!tasksFound_) return;

  // An automatically forwarded level takes precedence over Wapplevel, and the sender becomes
  // "Auto" if it differs from the level the user acted at.
  const int taskLevel = AutoforwardedLevel >= 0 ? AutoforwardedLevel : Wapplevel;
  const std::string from = taskLevel != LastAppLevel && AutoForwarded ? "Auto" : FUsername;
  std::string note = Trim(Eval().GetVarValue("wf_message"));
  if (!note.empty()) note = " (" + note + ") ";
  const std::string waiting = caption + note + " is waiting for your " + words;
  // Level -1 means the record is back before its first level, so its users are told of the return.
  // Delegates get the waiting text in either case.
  const std::string message = taskLevel == -1 ? caption + note + " has been returned" : waiting;
  const TStringList users = slUser;
  // The rows go in together once the delegates are looked up (a look-up
  // reads no task row); a failure on the way still writes the rows made
  // before it, as one insert after another did.
  std::vector<std::pair<std::string, std::string>> rows;
  try {
    for (int i = 0; i < users.Count(); ++i) {
      std::string cols, vals;
      auto extra = [&](const std::string& name, const std::string& value) {
        // The name becomes part of the statement as a column and cannot be quoted like the value,
        // so it must be a plain identifier.
        RequireIdentifier(name, "identity field");
        cols += "," + name;
        vals += "," + Quote(value);
      };
      if (!FldData.empty()) {
        // FldData runs parallel to the users; a user beyond its end gets a task without identity
        // columns.
        if (static_cast<size_t>(i) < FldData.size()) {
          const TStringList& lines = FldData[i]->FldData;
          for (int j = 0; j < lines.Count(); ++j) extra(lines.Names(j), lines.ValueFromIndex(j));
        }
      } else {
        for (int j = 0; j < slUserId->Count(); ++j) {
          const std::string name = (*slUserId)[j];
          // These two entries select users in other ways and are not written as task columns.
          if (name == "ReportingTo" || name == "Custom") continue;
          extra(name, Trim(Eval().GetVarValue(name)));
        }
      }
      // The columns are captured by reference, so a user's delegates receive the same identity
      // values as the user.
      auto insert = [&](const std::string& to, const std::string& text) {
        rows.emplace_back("insert into Qntasks(Fromwhom, Towhom, sname, recordid, status, "
                          "upddatetime, message, dueby,app_level,dueact" +
                              cols + ")" + " values",
                          "(" + Quote(from) + "," + Quote(to) + "," + Quote(transid) + "," +
                              Quote(recordid) + ",1," + Quote(now) + "," + Quote(text) + "," +
                              dueLiteral + "," + IntToStr(taskLevel) + "," + IntToStr(WAct) + vals +
                              ")");
      };
      insert(users[i], message);
      DelegatedUsers = GetDelegations(users[i], "FromUser");
      for (const std::string& d : Items(DelegatedUsers)) {
        if (Trim(d).empty() || users.IndexOf(d) >= 0) break;
        insert(d, waiting);
      }
    }
  } catch (...) {
    InsertRows(rows);
    throw;
  }
  InsertRows(rows);
}
