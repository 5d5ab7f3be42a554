// Returning a task: the workflow goes back to the user who acted last
// before the current level, and the task goes to the members of that
// user's level; a level without members is passed ("Autoreturned") until a
// level with members or the start of the workflow is reached.
#include "core/uDialect.h"
#include "db/uIdentifier.h"
#include "platform/rtl/StrUtils.h"
#include "transaction/UGelmarEVAL.h"
#include "workflow/uWorkFlowRuntime.h"

namespace {

// Works out where a returned record lands and who receives it. ReturnToUser asks LastActor for the
// latest action at or below the current level, moves Wapplevel just under that level, and then
// tries GetReturnLevelUsers, going down one level for each one that yields nobody. Once a level
// has users, SettleReturn decides whether they stand or the starting users replace them. The
// outcome is left in slUser, Wapplevel, PriorAppLevel and the level fields, which the history and
// task writers read afterwards, so the return must finish before they run.
int WholeOrZero(const std::string& s) {
  const std::string t = Trim(s);
  return t.empty() ? 0 : StrToInt(t);
}

std::string ChildText(IXMLNode node, const char* name) {
  IXMLNode child = node.ChildNodes().FindNode(name);
  return child ? child.Text() : std::string();
}

}  // namespace

// The level is bound as parameter 0, so the statement needs a placeholder such as :alevel. Rows
// are copied out and Work1 is closed before returning, which lets the caller use the shared query
// again at once.
std::vector<std::vector<std::string>> TWorkflowRuntime::RowsWithLevel(const std::string& sql,
                                                                      int level) {
  Work1->close();
  Work1->SetStatement(sql);
  Work1->AssignParam(0, IntToStr(level), "n");
  Work1->open();
  std::vector<std::vector<std::string>> rows;
  const TSqlQuery& fields = *Work1->Fields();
  for (; !Work1->eof(); Work1->next()) {
    std::vector<std::string> row;
    for (int c = 0; c < fields.FieldCount(); ++c) row.push_back(fields.FieldText(c));
    rows.push_back(std::move(row));
  }
  Work1->close();
  return rows;
}

// The inner select finds the latest time among actions that are neither returns (app_desc 3) nor
// skips. Null comments are tested on their own because in SQL a comparison with null is not true
// and would drop those rows. The result holds user, comments and level in that order, or is empty.
std::vector<std::string> TWorkflowRuntime::LastActor(int level) {
  RequireRecordId(Wrecordid);
  const std::string h = Schema + Wtransid + "workflow";
  RequireIdentifier(h, "table");
  const std::string d =
      FillTemplate(WorkflowDialectOf(DbType()).HistoryTimeRead, {{"x", "app_datetime"}});
  const auto rows = RowsWithLevel(
      "select updusername,comments,app_level from " + h + " where recordid = " + Wrecordid +
          " and " + d + " in (select max(" + d + ") from " + h +
          " where app_desc <> 3 and ((comments is null) or (comments <> 'Skipped')) and "
          "app_level <= :alevel and recordid= " +
          Wrecordid + ")",
      level);
  return rows.empty() ? std::vector<std::string>() : rows[0];
}

// PriorAppLevel matters beyond this method: WriteHistoryRows records the return at PriorAppLevel +
// 1. With ActAppLevel 3 and no fall back to the start, the return row gets level 4.
void TWorkflowRuntime::SettleReturn() {
  const bool toStart =
      Wapplevel < StAppLevel &&
      (Wapplevel == -1 || StAppLevel == EnblAppLevel ||
       (StAppLevel < EnblAppLevel && ActAppLevel == StAppLevel && slUser.Count() < 2));
  if (!toStart) {
    PriorAppLevel = ActAppLevel;
    return;
  }
  // AddStartLevelUsers only appends, so the level's own users must go first.
  slUser.Clear();
  AddStartLevelUsers(Wtransid, Wrecordid, slUser);
  if (!WRoles.empty()) {
    if (ActAppLevel < StAppLevel) RemoveOwnRoles();
    PriorAppLevel =
        StAppLevel < EnblAppLevel && ActAppLevel == StAppLevel ? StAppLevel : Wapplevel;
  } else {
    PriorAppLevel = EnblAppLevel - 1;
  }
}

void TWorkflowRuntime::ReturnToUser() {
  std::vector<std::string> actor = LastActor(Wapplevel + 1);
  // Without an earlier action nothing has been changed yet, and the current level stays.
  if (actor.empty()) return;
  WFReturnUser = actor[0];
  if (DelegatedTask && !UserExists(WFReturnUser)) WFReturnUser = "admin";
  // Wapplevel is kept one below the level that acts next. If the last actor was at level 2, it
  // becomes 1, and GetReturnLevelUsers then reads level 2.
  Wapplevel = WholeOrZero(actor[2]) - 1;

  auto registerLevel = [this](int value) {
    Eval().RegisterVar("WF_Applevel", 'n', IntToStr(value));
    Eval().RegisterVar("WF_Status", 'c', LowerCase(WAppDesc));
    AppStatus = WAppDesc;
  };
  registerLevel(!WRoles.empty() && Wapplevel < StAppLevel && ActAppLevel == StAppLevel
                    ? Wapplevel + 1
                    : Wapplevel + 2);

  std::string previous = FUsername;
  bool settled = false, looked = false;
  while (!actor.empty() && Wapplevel + 1 >= StAppLevel) {
    looked = true;
    slUser.Clear();
    GetReturnLevelUsers(wfXML, WFReturnUser, previous, Wrecordid, slUser);
    // At Wapplevel -1 an empty list is accepted, because SettleReturn can then fall back to the
    // starting users.
    if (slUser.Count() == 0 && Wapplevel >= 0) {
      // Suppose Wapplevel 2 found nobody at level 3. It drops to 1, and both the registered level
      // and the "Autoreturned" entry use 1 + 2 = 3, the level just passed.
      --Wapplevel;
      registerLevel(Wapplevel + 2);
      // For a mandatory level with AutoforwardedLevel set, GetReturnLevelUsers goes through
      // AutoApproveRoles, so no entry is added here.
      if (AutoforwardedLevel < 0 || !bMndtry) {
        LevelSkipped = false;
        AutoForwarded = true;
        AddAutoEntry(Wapplevel + 2, "Autoreturned", 3);
      }
      RunWorkflowAction();
      previous = WFReturnUser;
      WFReturnUser.clear();
      // Only the name is taken from this actor; the level keeps going down by one for each pass.
      actor = LastActor(Wapplevel + 1);
      if (!actor.empty()) WFReturnUser = actor[0];
      continue;
    }
    SettleReturn();
    settled = true;
    break;
  }
  // Passed below the start level with nobody found on the way: the record
  // goes back to the users who started it rather than to nobody.
  if (looked && !settled && slUser.Count() == 0 && Wapplevel < StAppLevel) {
    AddStartLevelUsers(Wtransid, Wrecordid, slUser);
    PriorAppLevel = WRoles.empty() ? EnblAppLevel - 1 : Wapplevel;
  }
}

// Besides the users, this loads the level's actions, deadline, roles and mandatory flag into
// members. CreateTasks later builds the task text and due date from them, so they must belong to
// the level that was finally chosen.
void TWorkflowRuntime::GetReturnLevelUsers(IXMLDocument xml, const std::string& returnuser,
                                           const std::string& previoususer,
                                           const std::string& recordid, TStringList& target) {
  WActList.Clear();
  CustomList = false;
  TStringList result;
  IXMLNode level = FindLevel(xml, Wapplevel + 1);
  // An unknown level gives an empty list, which ReturnToUser treats like a level without members.
  if (!level) {
    target.Clear();
    return;
  }
  WLevel = level.NodeName();
  const std::string role = level.Attribute("role");
  if (IXMLNode actions = level.ChildNodes().FindNode("actions"))
    for (const char* a : {"approve", "reject", "review", "return"})
      if (actions.Attribute(a) == "y") WActList.Add(a);
  ReadIdentification(level);
  const std::string days = Trim(ChildText(level, "days"));
  const std::string hrs = Trim(ChildText(level, "hrs"));
  Wdays = days.empty() ? 0 : StrToInt(days);
  Whrs = hrs.empty() ? 0 : StrToInt(hrs);
  const std::string action = Trim(ChildText(level, "action"));
  WAct = action.empty() ? 4 : gf().GetWFInt(action);
  // WRoles is filled for mandatory levels only; other methods test it for being empty to tell
  // whether roles are still outstanding.
  WRoles.clear();
  bMndtry = LowerCase(ChildText(level, "mndtry")) == "y";
  if (bMndtry) WRoles = role;

  if (bMndtry) {
    WRoles = GetCustomRoles(WRoles);
    // The roles as they stood before the user search are kept for comparison. If some are gone
    // afterwards, they are auto-approved with status 3 when no role remains and 4 when others do.
    const std::string copy = WRoles;
    GetLevelUsers(WRoles, result, true);
    if (!ContainsAllRoles(WRoles, copy)) {
      AutoforwardedLevel = Wapplevel;
      AutoApproveRoles(copy, Wtransid, Wrecordid, Wapplevel + 1, WRoles.empty() ? 3 : 4);
    }
  } else {
    if (identifylist.IndexOf("reportingto") < 0) {
      GetLevelUsers(role, result, false);
    } else if (Wapplevel > StAppLevel) {
      // Above the start level, the superior of whoever last acted at Wapplevel is wanted: for
      // Wapplevel 3, the users of level 4 come from the latest level 3 action that was not a
      // return.
      RequireRecordId(recordid);
      const std::string h = Schema + Wtransid + "workflow";
      RequireIdentifier(h, "table");
      const std::string d =
          FillTemplate(WorkflowDialectOf(DbType()).HistoryTimeRead, {{"x", "app_datetime"}});
      const auto rows =
          Rows(*Work1, "select updusername,comments from " + h + " where recordid = " + recordid +
                           " and " + d + " in (select max(" + d + ") from " + h +
                           " where app_desc <> 3 and app_level = " + IntToStr(Wapplevel) +
                           " and recordid= " + recordid + ")");
      if (!rows.empty()) {
        const std::string to = GetReportingTo(GetDelegatingUser(rows[0][0], recordid));
        if (!to.empty()) result.Add(to);
      }
    } else {
      result.Add(GetDelegatingUser(returnuser, recordid));
    }
    // Below the start level, a return user who belongs to the level gets the task alone instead of
    // sharing it with the other members.
    if (Wapplevel < StAppLevel && result.IndexOf(returnuser) >= 0) {
      result.Clear();
      result.Add(GetDelegatingUser(returnuser, recordid));
    }
  }
  if (!CustomList && result.Count() > 0 && identifylist.Count() > 0)
    ApplyIdentification(result, previoususer, identifylist, "return");
  // Delegates come in last, so the identification above works on the users the level itself names.
  ReplaceByDelegates(result, recordid);
  target.Assign(result);
}

void TWorkflowRuntime::AddStartLevelUsers(const std::string& transid, const std::string& recordid,
                                          TStringList& /*list*/) {
  // Always the runtime's own list: the approval bar passes it too.
  for (const auto& row : RowsWithLevel(StartLevelUsersSql(transid, recordid), StAppLevel))
    slUser.Add(row[0]);
}
