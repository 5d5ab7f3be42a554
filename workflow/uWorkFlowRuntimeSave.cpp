// The workflow step of a save: which attached workflow applies, whether a
// modified record goes through it again, and the step itself.
#include <algorithm>

#include "core/uDialect.h"
#include "db/uIdentifier.h"
#include "platform/rtl/StrUtils.h"
#include "transaction/UGelmarEVAL.h"
#include "workflow/uWorkFlowRuntime.h"

namespace {

// Takes a saved record through the workflow attached to its type. UpdatePrimaryTable drives the
// step: it picks the workflow, finds the acting user's level, runs the level's action, walks on
// where needed, and then writes the columns, the history and the tasks. PickWorkflow leaves its
// choice in Wwkid and drops wfXML when the workflow changes, so the levels are loaded again.
// DoWorkflowProcess answers whether the current user may act on a record as its starter; it
// depends on GetCurrentAppLevel setting StAppLevel before the start user is looked up.
bool IsTrueText(const std::string& s) {
  const std::string l = LowerCase(s);
  return l == "t" || l == "true";
}

int WholeOrZero(const std::string& s) {
  const std::string t = Trim(s);
  return t.empty() ? 0 : StrToInt(t);
}

// The order attachment rows are tried in: by workflow number ("WK" and
// digits), names of another form after them, the multi-condition row
// (without a workflow) last.
struct TAttachOrder {
  int group;
  int64_t number;
  std::string name;
};
// Numbers are compared as numbers, so WK2 comes before WK10, which a text sort would reverse. A
// bare "WK" or "WKabc" has no number and falls into group 1, sorted by name.
TAttachOrder OrderOf(const std::string& wkid) {
  if (Trim(wkid).empty()) return {2, 0, ""};
  int64_t n = 0;
  if (wkid.size() > 2 && SameText(wkid.substr(0, 2), "WK") && TryStrToInt64(wkid.substr(2), n))
    return {0, n, wkid};
  return {1, 0, wkid};
}

}  // namespace

// Both sides are lowered, so case does not matter. An unknown caption gives "", which PickWorkflow
// takes as no match.
std::string TWorkflowRuntime::GetWorkflowByCaption(const std::string& caption) {
  const auto col = Column(*Work1, "select name from qnworkflow where " + gf().SQLLower +
                                      "(caption) = " + Quote(LowerCase(caption)));
  return col.empty() ? std::string() : col[0];
}

// The first row that fits wins, so the sort order decides between several matching attachments.
// When nothing fits, false is returned and Wwkid keeps its earlier value.
bool TWorkflowRuntime::PickWorkflow(const std::string& transid) {
  const std::string key = LowerCase(transid);
  if (!Cached(attachRead_, key)) {
    attachRows_ = Rows(*Work1, "select wkid,wf_condition from QnAttachWorkflow where " + gf().SQLLower +
                                   "(transid)=" + Quote(key));
    Keep(attachRead_, key);
  }
  // A copy is sorted, leaving the cached rows as they were read.
  auto rows = attachRows_;
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    const TAttachOrder x = OrderOf(a[0]), y = OrderOf(b[0]);
    if (x.group != y.group) return x.group < y.group;
    if (x.number != y.number) return x.number < y.number;
    return x.name < y.name;
  });
  std::string chosen;
  for (const auto& row : rows) {
    const std::string wkid = Trim(row[0]);
    const std::string cond = Trim(row[1]);
    if (!wkid.empty()) {
      // A row without a condition applies at once and hides the rows after it. Otherwise the
      // evaluation must both succeed and give "T".
      if (cond.empty() || (Eval().Evaluate(cond) && UpperCase(Eval().Value) == "T")) {
        chosen = wkid;
        break;
      }
      continue;
    }
    // Only the multi-condition row: the condition texts of the other
    // attachments of the type are no part of its document.
    std::string stm;
    Qnpro->dbm->ReadMemo("wf_condition", "QnAttachWorkflow",
                         gf().SQLLower + "(transid) = :transid and (wkid is null or wkid = '')",
                         LowerCase(Ftransid), "c", stm);
    // An empty memo becomes a root without children, so no condition set is found and the row is
    // passed over.
    IXMLDocument doc = LoadXMLData(Trim(stm).empty() ? "<root></root>" : stm);
    IXMLNodeList top = doc->DocumentElement().ChildNodes();
    IXMLNode set;
    // Only the first element counts; text nodes such as line breaks between tags are skipped.
    for (int i = 0; i < top.Count() && !set; ++i)
      if (top[i].NodeType() == ntElement) set = top[i];
    if (!set) continue;
    TStringList lines;
    IXMLNodeList children = set.ChildNodes();
    for (int i = 0; i < children.Count(); ++i)
      if (children[i].NodeType() == ntElement) lines.Add(children[i].Text());
    // The evaluator is handed a list that lives only for this pass. Its former ExprSet is put back
    // on both the normal and the failing path, so it is not left pointing at a destroyed list.
    TStringList* before = Eval().ExprSet;
    try {
      Eval().EvalExps(&lines);
    } catch (...) {
      Eval().ExprSet = before;
      throw;
    }
    Eval().ExprSet = before;
    // The expressions deliver a workflow caption in this variable, while the rest of the code
    // needs the name.
    const std::string name = GetWorkflowByCaption(Eval().GetVarValue("zyvworkflow"));
    if (!name.empty()) {
      chosen = name;
      break;
    }
  }
  if (chosen.empty()) return false;
  // The levels held belong to the former workflow; UpdatePrimaryTable loads them again when wfXML
  // is empty.
  if (chosen != Wwkid) wfXML.reset();
  Wwkid = chosen;
  return true;
}

void TWorkflowRuntime::WriteWorkflowColumns(const std::string& oldwkid, const std::string& ptabname,
                                            int /*oldlevel*/, int /*olddesc*/) {
  const std::string table = Schema + ptabname;
  // The start level is written only when the record first enters a workflow; later steps leave it
  // alone.
  const std::string slevel = oldwkid.empty() ? ",app_slevel=" + IntToStr(LastAppLevel) : "";
  // A step that moves onto or past the last level with no role outstanding stores 9 instead of its
  // own status. With maxlevel 3, going from 2 to 3 stores 9, while staying at 3 stores WappInt.
  // CreateTasks has a matching test for ending the workflow, so the two must change together.
  const bool runOut = LastAppLevel != Wapplevel && WappInt != 1 && Wapplevel >= maxlevel &&
                      (!bMndtry || WRoles.empty() || OrphanEntry);
  if (runOut)
    Exec("update " + table + " set wkid=" + Quote(Wwkid) + ", app_level=" + IntToStr(Wapplevel) +
         slevel + ",app_desc= 9, wfroles= " + Quote(WRoles) + " where " + ptabname +
         "id=" + Wrecordid);
  else
    Exec("update " + table + " set wkid=" + Quote(Wwkid) + ",app_level=" + IntToStr(Wapplevel) +
         ",app_desc=" + IntToStr(WappInt) + slevel + ",wfroles=" + Quote(WRoles) + " where " +
         ptabname + "id=" + Wrecordid);
}

// Returns true when the step was done or the runtime is inactive, and false when no workflow
// applies, the row is missing or the record is still pending. Nothing is written to the record in
// the false cases.
bool TWorkflowRuntime::UpdatePrimaryTable(const std::string& transid, const std::string& Ptabname,
                                          const std::string& recordid) {
  const bool justMade = SavedAsNew;
  const bool timeKnown = justMade && SaveTimeKnown;
  // Both flags describe one save only. They are cleared before the first exit, so even an inactive
  // runtime does not pass them on to the next save.
  SavedAsNew = false;
  SaveTimeKnown = false;
  if (!Active) return true;
  RequireRecordId(recordid);
  RequireIdentifier(Schema + Ptabname, "table");
  // An action of the step may save another record of the type through this
  // runtime: the outer step's time and state come back when that step ends.
  struct TStepScope {
    TWorkflowRuntime& r;
    bool inStep, read, made;
    TDateTime now;
    TStepScope(TWorkflowRuntime& r, bool justMade, bool timeKnown)
        : r(r), inStep(r.inSaveStep_), read(r.stepNowRead_), made(r.newRecordStep_), now(r.stepNow_) {
      r.inSaveStep_ = true;
      r.stepNowRead_ = timeKnown;
      if (timeKnown) r.stepNow_ = r.SaveServerTime;
      r.newRecordStep_ = justMade;
    }
    // As a destructor this also runs on the early returns and when an action throws.
    ~TStepScope() {
      r.inSaveStep_ = inStep;
      r.stepNowRead_ = read;
      r.newRecordStep_ = made;
      r.stepNow_ = now;
    }
  } scope(*this, justMade, timeKnown);
  ResetActionState();
  Wtransid = transid;
  Wrecordid = recordid;
  ApprovedByDelegatedUser = false;
  ChkDelegateUser = true;
  if (!PickWorkflow(transid)) return false;

  RemovedRoles.clear();
  if (!wfXML) LoadLevelsXML(Wwkid);
  maxlevel = GetWorkMaxLevel(Wwkid);
  // A row its save has just made holds no workflow column yet.
  const auto rows = justMade ? std::vector<std::vector<std::string>>{{"", "", "", "", ""}}
                             : Rows(*Work1, "select wkid,app_level,app_desc,app_slevel,wfroles from " +
                                                Schema + Ptabname + " where " + Ptabname + "id=" + recordid);
  if (rows.empty()) return false;
  const std::string oldwkid = Trim(rows[0][0]);
  const int appLevel = WholeOrZero(rows[0][1]);
  const int appDesc = WholeOrZero(rows[0][2]);
  const int appSLevel = WholeOrZero(rows[0][3]);
  const std::string wfroles = rows[0][4];

  // At the start level with roles outstanding, the search begins one lower: level 2 with start
  // level 2 gives 1, so level 2 itself can be considered again.
  const int from = appLevel == appSLevel && !wfroles.empty() ? appLevel - 1 : appLevel;
  // This must come before the pending test, which reads bMndtry and RemovedRoles. A record at
  // level 1 with start level 2 goes on; one at level 2 stops there unless mandatory roles were
  // removed.
  const int lvl = GetUserLevel(from, "", Wwkid, false, FUsergroup);
  // A record pending in its workflow is not touched by a plain save.
  if (!oldwkid.empty() && appLevel + 1 != appSLevel && !(bMndtry && !RemovedRoles.empty()))
    return false;

  const bool forced = IsTrueText(Eval().GetVarValue("Zyv_" + Wwkid + "ForceUsersAppr"));
  DelegatedUsers = GetDelegations(FUsername, "ToUser");
  WAppDesc = gf().GetWFString(WappInt);
  AppStatus = WAppDesc;
  slUser.Clear();
  Wapplevel = LastAppLevel = lvl;
  PriorAppLevel = lvl - 1;
  LastAppInt = WappInt;

  bool walk = false;
  // Taken before the action and the walk, so CreateTasks gets the flag of the user's own level
  // even if bMndtry changes on the way.
  const bool createduser = bMndtry;
  if (bMndtry) {
    // When roles were removed, the record moves on only if none is left: with one of two roles
    // covered, WRoles is not empty and the level is kept.
    MoveNextLevel = RemovedRoles.empty() ? !CustomList : WRoles.empty();
    walk = true;
  } else if (lvl < maxlevel) {
    MoveNextLevel = true;
    if (forced) {
      WappInt = 0;
      WAppDesc = "Created";
      // Starting one lower makes the walk pass through the user's own level: for level 2 it begins
      // at 1.
      Wapplevel = LastAppLevel = lvl - 1;
    }
    walk = true;
  } else if (forced) {
    MoveNextLevel = true;
    WappInt = 0;
    WAppDesc = "Created";
    // At or beyond the last level, a forced approval starts again from level 0.
    Wapplevel = LastAppLevel = 0;
    walk = true;
  }

  RegisterStatus();
  // Cleared just before the action, so the test below sees only a jump made by this action.
  CalledCheckRole = false;
  RunWorkflowAction();
  // A jump has prepared its level already; walking again would record the
  // passed levels twice.
  if (walk && !CalledCheckRole) {
    if (bMndtry || !forced)
      Checkrole(wfXML, Wapplevel, "", MoveNextLevel);
    else
      CheckForcedLevel(wfXML, Wapplevel, MoveNextLevel);
  }

  WriteWorkflowColumns(oldwkid, Ptabname, appLevel, appDesc);
  if (AutoLevel.Count() > 0) {
    // The columns already hold the real status. Resetting it only now gives the history row for
    // LastAppLevel status 0, ahead of the automatic entries.
    WappInt = 0;
    WriteHistoryRows("");
  } else {
    std::vector<std::pair<std::string, std::string>> history;
    // A record entering above level 0 also gets a level 0 row: starting at level 2 writes rows for
    // 0 and 2 together.
    if (oldwkid.empty() && Wapplevel > 0)
      history.emplace_back(HistoryInsertHead(), HistoryValues("", 0, 0));
    history.emplace_back(HistoryInsertHead(), HistoryValues("", Wapplevel, WappInt));
    InsertRows(history);
  }
  if (walk) CreateTasks(transid, recordid, Ptabname, wfXML, MoveNextLevel, createduser);
  if (IsTrueText(Eval().GetVarValue("ToSaveTrans"))) ToBeSaved = true;
  return true;
}

// A missing row gives 0 and leaves StAppLevel alone. A record without a workflow gives -1 with
// start level 0, so it counts as below its start.
int TWorkflowRuntime::GetCurrentAppLevel(const std::string& /*transid*/,
                                         const std::string& Ptabname, const std::string& recordid) {
  RequireRecordId(recordid);
  RequireIdentifier(Schema + Ptabname, "table");
  // Named columns: a primary table has many, and only these are read.
  const auto rows = Rows(*Work1, "select wkid,app_level,app_slevel from " + Schema + Ptabname +
                                     " where " + Ptabname + "id =" + Quote(recordid));
  if (rows.empty()) return 0;
  const std::string wkid = Trim(rows[0][0]);
  if (wkid.empty()) {
    StAppLevel = 0;
    return -1;
  }
  // The record's own start level, also when a levels document is held from
  // an earlier record of this runtime.
  StAppLevel = WholeOrZero(rows[0][2]);
  if (!wfXML) {
    Wwkid = wkid;
    LoadLevelsXML(Wwkid);
  }
  return WholeOrZero(rows[0][1]);
}

// The closing bracket at the end belongs to the subselect that the dialect's condition opens, so
// both must be edited together. The start level is not in the text: callers bind it as parameter
// 0.
std::string TWorkflowRuntime::StartLevelUsersSql(const std::string& transid, const std::string& recordid) {
  RequireRecordId(recordid);
  const std::string table = Schema + transid + "workflow";
  RequireIdentifier(table, "table");
  const TWorkflowDialect& d = WorkflowDialectOf(DbType());
  const std::string read = FillTemplate(d.HistoryTimeRead, {{"x", "app_datetime"}});
  const std::string cond =
      FillTemplate(d.StartLevelTimeCondition, {{"d", read}, {"table", table}, {"id", recordid}});
  return "select updusername,comments from " + table + " where recordid = " + recordid + " and " + cond + ")";
}

// Takes the first user only, whereas AddStartLevelUsers adds every row of the same query.
// StAppLevel must already belong to this record.
std::string TWorkflowRuntime::GetStartLevelUser(const std::string& transid,
                                                const std::string& recordid) {
  const std::string sql = StartLevelUsersSql(transid, recordid);
  Work1->close();
  Work1->SetStatement(sql);
  Work1->AssignParam(0, IntToStr(StAppLevel), "n");
  Work1->open();
  const std::string user = Work1->eof() ? std::string() : Work1->Fields()->FieldText(0);
  Work1->close();
  return user;
}

bool TWorkflowRuntime::DoWorkflowProcess(const std::string& transid, const std::string& tblName,
                                         const std::string& Recordid) {
  if (!Active) return false;
  // The level first: it reads the record's start level, which the start
  // user is looked up at.
  const int lvl = GetCurrentAppLevel(transid, tblName, Recordid);
  const std::string u = GetStartLevelUser(transid, Recordid);
  // The starter may act below the start level, or at it while Checkmandatory agrees.
  if (SameText(u, FUsername)) return lvl < StAppLevel || (lvl == StAppLevel && Checkmandatory(lvl));
  // Without a recorded starter anyone may act while the record is below its start, as with level
  // -1 against 0.
  return u.empty() && lvl < StAppLevel;
}
