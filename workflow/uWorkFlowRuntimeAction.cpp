// Acting on a task: approve, reject, review and return. The action checks
// that the record still waits at the level the user acted at and that the
// user holds its task, works out the level the action completes, lets the
// workflow move on (or sends the record back), and writes the record's
// workflow columns, its history rows and the tasks.
#include "core/uDialect.h"
#include "db/uIdentifier.h"
#include "platform/rtl/StrUtils.h"
#include "transaction/UGelmarEVAL.h"
#include "workflow/uWorkFlowRuntime.h"

namespace {

// The remarks box's own prompt: a job that passes it on has no remarks.
constexpr const char* kRemarksPrompt = "Enter any remarks and click on approve/reject/review/return";

int WholeOrZero(const std::string& s) {
  const std::string t = Trim(s);
  return t.empty() ? 0 : StrToInt(t);
}

bool IsTrueText(const std::string& s) {
  const std::string l = LowerCase(s);
  return l == "t" || l == "true";
}

// The word a status shows in the texts of a level's last entry.
std::string ShownWord(const std::string& word) {
  if (word == "Approve") return "Approved";
  if (word == "Review") return "Forwarded";
  if (word == "Return") return "Returned";
  return word;
}

size_t ColumnIndex(const std::vector<std::string>& columns, const std::string& name) {
  for (size_t i = 0; i < columns.size(); ++i)
    if (columns[i] == name) return i;
  throw Exception("Field '" + name + "' not found");
}

}  // namespace

int TWorkflowRuntime::GetStatusCode(const std::string& word) {
  if (word == "approved") return 1;
  if (word == "created") return 0;
  if (word == "rejected") return 5;
  if (word == "review") return 2;
  if (word == "approve") return 4;
  if (word == "return") return 3;
  return -1;
}

bool TWorkflowRuntime::HoldsOpenTask(int applevel, const std::string& pending) {
  // A task carries the level last passed when it was written. At a
  // mandatory level whose first role has approved, the record stands at
  // that level while the other roles' tasks still carry the one before it;
  // pending roles that all belong to the next level are that level's, as
  // GetNextLevel takes them.
  std::string levels = IntToStr(applevel);
  if (!pending.empty()) {
    Checkmandatory(applevel + 1);
    const bool ofNextLevel = ContainsAllRoles(WRoles, pending);
    WRoles = pending;
    if (!ofNextLevel) levels += "," + IntToStr(applevel - 1);
  }
  std::string users = Quote(FUsername);
  for (const std::string& u : Items(DelegatedUsers))
    if (!Trim(u).empty()) users += "," + Quote(u);
  const auto tasks =
      Rows(*Work1, "select towhom, fromwhom, upddatetime, app_level from qntasks where recordid = " +
                       Wrecordid + " and sname = " + Quote(Wtransid) +
                       " and status = 1 and app_level in (" + levels + ") and towhom in (" + users +
                       ")");
  for (const auto& t : tasks)
    if (!SameText(t[0], FUsername) || !IsLapsedCopy(t[1], t[2], WholeOrZero(t[3])))
      return true;
  return false;
}

bool TWorkflowRuntime::IsLapsedCopy(const std::string& fromwhom, const std::string& written,
                                    int level) {
  // The tasks of one step share their writer, time and level; among them,
  // those of users who ever delegated to FUsername are what his was copied
  // from.
  const auto from = Column(
      *Work1, "select towhom from qntasks where recordid = " + Wrecordid +
                  " and sname = " + Quote(Wtransid) + " and app_level = " + IntToStr(level) +
                  " and fromwhom = " + Quote(fromwhom) + " and upddatetime = " + Quote(written) +
                  " and towhom in (select fromuser from QnDelegateUsers where touser = " +
                  Quote(FUsername) + ")");
  if (from.empty()) return false;
  for (const std::string& u : from)
    for (const std::string& d : Items(DelegatedUsers))
      if (SameText(u, d)) return false;
  // A member of the level gets no copy beside his own task, so his task
  // holds whatever became of the delegation.
  if (IXMLNode node = FindLevel(wfXML, level + 1))
    for (const std::string& role : Items(node.Attribute("role")))
      if (!Trim(role).empty() && InList(role, FUsergroup)) return false;
  return true;
}

int TWorkflowRuntime::GetNextLevel(const std::string& Actname, const std::string& Ptabname,
                                   int lno) {
  gf().Trace("GetNextLevel begins");
  bCreatedUser = false;
  const std::string table = Schema + Ptabname;
  RequireIdentifier(table, "table");
  std::vector<std::string> columns;
  const auto rows = Rows(*Work1,
                         "select * from " + table + " where " + Ptabname + "id =" + Wrecordid,
                         &columns);
  if (rows.empty()) {
    gf().Trace("Record " + Wrecordid + " not found in " + table);
    ErrString = "Record ID not found in " + table + ".";
    return -111;
  }
  const auto& row = rows[0];
  const std::string wkid = Trim(row.at(ColumnIndex(columns, "wkid")));
  // A levels document held from a record of another workflow is not this
  // record's.
  if (wkid != Wwkid) wfXML.reset();
  Wwkid = wkid;
  gf().Trace("wkid in primary table is " + Wwkid);
  if (Wwkid.empty()) {
    ErrString = "No workflow is attached to " + Wtransid + ".";
    return -111;
  }
  const int c = WholeOrZero(row.at(ColumnIndex(columns, "app_level")));
  const int s = WholeOrZero(row.at(ColumnIndex(columns, "app_slevel")));
  const std::string P = row.at(ColumnIndex(columns, "wfroles"));
  PriorAppLevel = c - 1;
  Wapplevel = c;
  StAppLevel = s;
  WappInt = WholeOrZero(row.at(ColumnIndex(columns, "app_desc")));
  WAppDesc = gf().GetWFString(WappInt);
  WRoles = P;
  bRolesFound = HasPendingRole();

  if (c != lno || (!P.empty() && !bRolesFound)) {
    ErrString = GetLevelStatus(Wtransid, Wrecordid, c);
    if (ErrString.empty())
      ErrString = "This transaction is no longer pending at level " + IntToStr(lno) + ".";
    return -111;
  }
  gf().Trace("Applevel in primary table is " + IntToStr(c));
  if (!wfXML) LoadLevelsXML(Wwkid);
  maxlevel = GetWorkMaxLevel(Wwkid);
  // The level alone does not say who may act: anybody named in a job row
  // could otherwise approve any record waiting at a level that is not
  // mandatory.
  if (!HoldsOpenTask(c, P)) {
    ErrString = "This transaction is not pending with " + FUsername + ".";
    return -111;
  }

  int r = -111;
  if (LowerCase(Actname) == "return") {
    MoveNextLevel = true;
    if (P.empty()) {
      bMndtry = Checkmandatory(c);
      r = c - 1;
    } else if (s > 0 && c <= s && s == EnblAppLevel) {
      bMndtry = Checkmandatory(c);
      r = c;
    } else {
      Checkmandatory(c + 1);
      const bool inNext = ContainsAllRoles(WRoles, P);
      bMndtry = Checkmandatory(c - 1);
      r = inNext ? c - 1 : c - 2;
    }
  } else if (P.empty()) {
    r = c + 1;
    gf().Trace("Applevel current processing is " + IntToStr(r));
    bMndtry = Checkmandatory(r);
    MoveNextLevel = true;
  } else {
    RemoveOwnRoles();
    if (WRoles.empty()) {
      bMndtry = Checkmandatory(c + 1);
      if (WappInt == 3 && c < s) {
        r = c + 1;
        RemoveOwnRoles();
        MoveNextLevel = false;
        bCreatedUser = true;
      } else {
        r = P == WRoles ? c + 1 : c;
        MoveNextLevel = true;
      }
    } else {
      bMndtry = Checkmandatory(c + 1);
      if (ContainsAllRoles(WRoles, P)) {
        r = c + 1;
      } else {
        WRoles = P;
        r = c;
      }
      RemoveOwnRoles();
      bMndtry = true;
      MoveNextLevel = false;
    }
  }
  gf().Trace("GetNextLevel returns applevel " + IntToStr(r));
  gf().Trace("GetNextLevel rends");
  return r;
}

int TWorkflowRuntime::ProcessAction(const std::string& Actname, const std::string& Ptabname,
                                    int lno) {
  const int r = GetNextLevel(Actname, Ptabname, lno);
  if (r == -111) return -111;
  if (!wfXML) LoadLevelsXML(Wwkid);

  const std::string act = LowerCase(Actname);
  std::string word = Actname;
  if (act == "approve")
    word = r == maxlevel && WRoles.empty() ? "Approved" : "Approve";
  else if (act == "reject")
    word = "Rejected";
  const std::string lword = LowerCase(word);
  WappInt = GetStatusCode(lword);
  WAppDesc = word;
  Wapplevel = r;
  AppStatus = word;
  gf().Trace("Registering WF_Applevel as " + IntToStr(r));
  Eval().RegisterVar("WF_Applevel", 'n', IntToStr(r));
  Eval().RegisterVar("WF_Status", 'c', lword);

  const int shown = DelegatedTask && lword != "return" ? maxlevel : r;
  WFReturnUser.clear();
  LastAppLevel = Wapplevel;
  LastAppInt = WappInt;
  CalledCheckRole = false;
  RunWorkflowAction();
  if (lword == "return") {
    ReturnToUser();
  } else if (WappInt != 5 && !CalledCheckRole) {
    // A jump asked for by a status action has prepared its level already;
    // a second walk would pass on from there.
    Checkrole(wfXML, shown, WFReturnUser, MoveNextLevel);
  }
  return r;
}

void TWorkflowRuntime::UpdatePrimaryTable(const std::string& TblName) {
  const std::string table = Schema + TblName;
  RequireIdentifier(table, "table");
  std::string roles = WRoles;
  bool lastPassed = false;
  for (int i = 0; i < AutoLevel.Count(); ++i)
    if (WholeOrZero(AutoLevel[i]) == maxlevel) lastPassed = true;
  if (lastPassed && Wapplevel >= maxlevel && (!bMndtry || roles.empty() || OrphanEntry)) {
    Exec("update " + table + " set app_level=" + IntToStr(Wapplevel - 1) +
         ",app_desc= 9, wfroles= " + Quote(roles) + " where " + TblName + "id=" + Wrecordid);
    return;
  }
  if (WappInt == 5) roles.clear();
  if (WappInt == 3 && Wapplevel < StAppLevel && ActAppLevel == StAppLevel &&
      StAppLevel == EnblAppLevel)
    roles.clear();
  Exec("update " + table + " set app_level = " + IntToStr(Wapplevel) +
       ", app_desc = " + IntToStr(WappInt) + ", wfroles=" + Quote(roles) +
       " where wkid=" + Quote(Wwkid) + " and " + TblName + "id=" + Wrecordid);
}

std::string TWorkflowRuntime::GetLevelStatus(const std::string& transid,
                                             const std::string& recordid, int level) {
  RequireRecordId(recordid);
  const std::string table = Schema + transid + "workflow";
  RequireIdentifier(table, "table");
  // By the time the text stands for, not by the text: the kinds' texts do
  // not sort as times.
  const std::string when =
      FillTemplate(WorkflowDialectOf(DbType()).HistoryTimeRead, {{"x", "app_datetime"}});
  std::vector<std::string> columns;
  const auto rows = Rows(*Work1,
                         "select * from " + table + " where recordid=" + recordid +
                             " and app_level = " + IntToStr(level) + " order by " + when + " desc",
                         &columns);
  if (rows.empty()) return "";
  const auto& row = rows[0];
  AppStatus = gf().GetWFString(WholeOrZero(row.at(ColumnIndex(columns, "app_desc"))));
  const std::string word = ShownWord(AppStatus);
  const std::string comments = row.at(ColumnIndex(columns, "comments"));
  const std::string lc = LowerCase(comments);
  if (lc.compare(0, 13, "autoforwarded") == 0)
    return "This transaction has been autoforwarded by system.";
  if (lc.compare(0, 12, "autoapproved") == 0)
    return "This transaction has been autoapproved by system.";
  if (lc.compare(0, 12, "forwarded by") == 0 || lc.compare(0, 11, "approved by") == 0)
    return "This transaction has been " + lc + ".";
  return "This transaction has been " + word + " by " +
         GetUserDisplayNames(Quote(row.at(ColumnIndex(columns, "updusername")))) + " on " +
         row.at(ColumnIndex(columns, "app_datetime")) + ".";
}

std::string TWorkflowRuntime::GetUserDisplayNames(const std::string& users) {
  IXMLNode props = gf().LocalProps;
  IXMLNode node = props ? props.ChildNodes().FindNode("unamesql") : IXMLNode();
  const std::string sql = node ? Trim(node.Text()) : std::string();
  if (sql.empty()) return users;
  std::string out;
  for (const std::string& name : Column(*dWork, ExpandListParams(sql, users)))
    out += (out.empty() ? "" : ",") + name;
  return out;
}

void TWorkflowRuntime::GetEditCancelRights(const std::string& transid, const std::string& wkid) {
  const auto rows = Rows(*Work1, "select wf_cancel,wf_edit from QnAttachWorkflow where " +
                                     gf().SQLLower + "(transid) =" + Quote(LowerCase(transid)) +
                                     " and wkid = " + Quote(wkid));
  if (rows.empty()) {
    AllowCancel = AllowEdit = false;
    return;
  }
  AllowCancel = LowerCase(rows[0][0]) == "t";
  AllowEdit = LowerCase(rows[0][1]) == "t";
}

void TWorkflowRuntime::SetAction(const std::string& Actname, const std::string& Ptabname,
                                 const std::string& Transid, const std::string& Recordid,
                                 const std::string& Comments, int lno, int elno, bool DlgUsr) {
  // A job marks its row done when the text is empty: every refusal says why.
  ErrString.clear();
  if (!Active) {
    ErrString = "No workflow is attached to " + Transid + ".";
    return;
  }
  gf().Trace("Starts SetAction");
  RequireRecordId(Recordid);
  ResetActionState();
  getdatatime(false);
  DelegatedRoles.clear();
  // Roles covered by an earlier record's action must not widen this one's
  // close of the covered roles' tasks.
  RemovedRoles.clear();
  ApprovedByDelegatedUser = false;
  Wtransid = Transid;
  Wrecordid = Recordid;
  Wapplevel = lno;
  ActAppLevel = lno;
  StAppLevel = 0;

  DelegatedTask = CheckDelegatedTask(Transid, StrToFloat(Recordid));
  EnblAppLevel = elno;
  if (gf().IsService) ProcessForDelegatedUser = DlgUsr;
  DelegatedUsers = GetDelegations(FUsername, "ToUser");
  ChkDelegateUser = true;

  if (ProcessAction(Actname, Ptabname, lno) == -111) return;

  AppStatus = WAppDesc;
  const bool isReturn = LowerCase(Actname) == "return";
  const int registered = isReturn && Wapplevel < StAppLevel && !WRoles.empty() &&
                                 ActAppLevel == StAppLevel
                             ? StAppLevel
                             : Wapplevel;
  Eval().RegisterVar("WF_Applevel", 'n', IntToStr(registered));
  Eval().RegisterVar("WF_Status", 'c', LowerCase(WAppDesc));

  UpdatePrimaryTable(Ptabname);
  std::string remarks = Trim(Comments);
  if (remarks == kRemarksPrompt) remarks.clear();
  WriteHistoryRows(remarks);

  if (DelegatedTask && isReturn) {
    const std::string failed =
        UpdateDelegatedTasks(Transid, GetTransCaption(Transid), FUsername, WFReturnUser,
                             StrToFloat(Recordid), true, "t");
    // The caller rolls back on the text; committing would keep a half-moved
    // task.
    if (!failed.empty()) {
      ErrString = failed;
      return;
    }
  } else if (!DelegatedTask || !DlgTaskFinalApprove) {
    CreateTasks(Transid, Recordid, Ptabname, wfXML, MoveNextLevel, bCreatedUser);
  } else {
    CloseDelegatedTask(Transid, Recordid);
  }

  AppStatus = WAppDesc;
  GetEditCancelRights(Transid, Wwkid);
  if (IsTrueText(Eval().GetVarValue("ToSaveTrans"))) ToBeSaved = true;
  gf().Trace("SetAction end");
}
