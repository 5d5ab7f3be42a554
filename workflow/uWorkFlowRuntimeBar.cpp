// The approval bar of a loaded record (what the loading user may do with it
// now) and its status text.
#include "core/uDialect.h"
#include "db/uIdentifier.h"
#include "platform/rtl/StrUtils.h"
#include "transaction/UGelmarEVAL.h"
#include "workflow/uWorkFlowRuntime.h"

namespace {

// Blank text reads as 0, so an unset level or status column counts as level 0 or code 0. Other
// text goes to StrToInt as it stands.
int WholeOrZero(const std::string& s) {
  const std::string t = Trim(s);
  return t.empty() ? 0 : StrToInt(t);
}

// The word a status shows in the bar's texts.
std::string ShownWord(const std::string& word) {
  // GetStatus compares the mapped words, so its test against "Approved" covers both "Approve" and
  // "Approved". A word not listed here, such as "Rejected", passes through unchanged.
  if (word == "Approve") return "Approved";
  if (word == "Review") return "Forwarded";
  if (word == "Return") return "Returned";
  return word;
}

// The caller lowers the text first and passes a lower-case head. Text shorter than the head does
// not match and raises nothing.
bool StartsWith(const std::string& lowered, const char* head) {
  return lowered.compare(0, std::char_traits<char>::length(head), head) == 0;
}

}  // namespace

// The answer goes out through WActList, EnabledTrans and StrStatus. True means the record carries
// a workflow, not that the user may act: a rejected record also returns true. False means no
// active workflow, no such row, no wkid column or an empty wkid.
bool TWorkflowRuntime::EnableToolbar(const std::string& transid, const std::string& recordid,
                                     const std::string& ptabname) {
  EnabledTrans = true;
  // Reset before the first early return, so that expressions do not see the level and status of
  // the record loaded before.
  Eval().RegisterVar("WF_Applevel", 'n', "0");
  Eval().RegisterVar("WF_Status", 'c', "");
  if (!Active) return false;
  Wtransid = transid;
  Wrecordid = recordid;
  const std::string table = Schema + ptabname;
  RequireIdentifier(table, "table");
  std::vector<std::string> columns;
  WorkQry->Setbuffered(true);
  const auto rows = Rows(*WorkQry,
                         "select * from " + table + " where " + ptabname + "id =" + Quote(recordid),
                         &columns);
  // Gives -1 for a column the table lacks, and value() turns that into empty text, so a table
  // without app_slevel reads as start level 0.
  auto col = [&](const char* name) -> int {
    for (size_t i = 0; i < columns.size(); ++i)
      if (columns[i] == name) return static_cast<int>(i);
    return -1;
  };
  if (col("wkid") < 0 || rows.empty()) return false;
  StAppLevel = 0;
  const auto& row = rows[0];
  auto value = [&](const char* name) {
    const int at = col(name);
    return at < 0 ? std::string() : row[at];
  };
  const std::string wkid = Trim(value("wkid"));
  // UserHasNotActed takes a level below 0 as a record nobody has acted on.
  if (wkid.empty()) {
    Wapplevel = -1;
    return false;
  }
  Wapplevel = WholeOrZero(value("app_level"));
  WappInt = WholeOrZero(value("app_desc"));
  // Kept as a local, because WappInt is a member that the calls below can reach, while the later
  // tests need the code as stored in the row.
  const int recordDesc = WappInt;
  WAppDesc = gf().GetWFString(WappInt);
  Eval().RegisterVar("WF_Applevel", 'n', IntToStr(Wapplevel));
  Eval().RegisterVar("WF_Status", 'c', LowerCase(WAppDesc));
  StAppLevel = WholeOrZero(value("app_slevel"));
  const std::string wfroles = value("wfroles");
  WRoles = wfroles;

  // Code 5 is "rejected" in GetStatusCode. Such a record is locked and gets its status text only,
  // so neither the levels document nor the user's level is needed.
  if (recordDesc == 5) {
    StrStatus = GetStatus(transid, recordid);
    EnabledTrans = false;
    return true;
  }
  // A save that chose another workflow drops the held document.
  if (Wwkid != wkid || !wfXML) {
    // Wwkid is set only after the load returns. If the load throws, the old id stays and the next
    // call does not take the old document for this workflow's.
    LoadLevelsXML(wkid);
    Wwkid = wkid;
  }
  GetEditCancelRights(transid, wkid);
  // Must run before GetUserLevel, as it also fills DlgFromUserGroup. A delegate's level is looked
  // up with the groups stored at the hand-over instead of his own.
  DelegatedTask = CheckDelegatedTask(transid, StrToFloat(RequireRecordId(recordid)));
  const int e = GetUserLevel(Wapplevel, wfroles, wkid, true,
                             DelegatedTask ? DlgFromUserGroup : FUsergroup);
  EnblAppLevel = e;
  const bool below = Wapplevel < StAppLevel;
  StrStatus = GetStatus(transid, recordid);

  if (DelegatedTask) {
    if (e == 0) {
      EnabledTrans = false;
      return true;
    }
    SetDelegateActions();
  } else {
    // Below the start level with no pending roles, the level's actions are not looked up unless
    // the record was returned (code 3). With app_level 1 and app_slevel 3, a created record leaves
    // here with EnabledTrans still true.
    if (below && wfroles.empty() && recordDesc != 3) return true;
    GetLevelActions(wfXML);
  }

  // Two or more actions leave EnabledTrans true. Otherwise the edit right opens the record;
  // without it, a user below the start level is locked out (e 1, StAppLevel 2), and one at or
  // above it may edit only while UserHasNotActed holds.
  if (WActList.Count() <= 1) {
    if (e < StAppLevel || AllowEdit)
      EnabledTrans = AllowEdit;
    else
      EnabledTrans = UserHasNotActed(transid, recordid);
  }

  // Covers a mandatory start level both before and during its approval: with StAppLevel 3, the
  // record stands at 2 or 3. With roles pending, only a start level user without delegators loses
  // his actions; with none pending, the list is emptied for everyone.
  if (StAppLevel > 0 && bMndtry && (Wapplevel + 1 == StAppLevel || Wapplevel == StAppLevel)) {
    if (!WRoles.empty()) {
      slUser.Clear();
      AddStartLevelUsers(transid, recordid, slUser);
      if (slUser.IndexOf(FUsername) >= 0 && DelegatedUsers.empty()) WActList.Clear();
    } else {
      WActList.Clear();
    }
  } else if (Wapplevel + 1 == StAppLevel) {
    // slUser is shared, so it is emptied first; names left from an earlier use would count as
    // start level users. A user found in it loses all actions, unless somebody has delegated to
    // him, since he may then be acting for that person.
    slUser.Clear();
    AddStartLevelUsers(transid, recordid, slUser);
    if (slUser.IndexOf(FUsername) < 0) {
      const int at = WActList.IndexOf("Return");
      if (at >= 0) WActList.Delete(at);
    } else if (DelegatedUsers.empty()) {
      WActList.Clear();
    }
  }
  return true;
}

// Fills WActList with what the level offers and returns true only if the user, or somebody who
// delegated to him, belongs to the level and has an open task. On every false return the list is
// empty.
bool TWorkflowRuntime::GetLevelActions(IXMLDocument xml) {
  DelegatedUsers = GetDelegations(FUsername, "ToUser");
  WActList.Clear();
  // app_level is the level last passed, so the level waiting to act is the one after it.
  IXMLNode node = FindLevel(xml, Wapplevel + 1);
  std::string roles;
  if (!WRoles.empty()) {
    // A mandatory level that is partly approved keeps its own number while roles are pending. With
    // app_level 2 and pending role B, level 3 is taken if its roles include B, otherwise level 2.
    // At level 0 there is no lower level to go back to.
    if (node && !ContainsAllRoles(WRoles, node.Attribute("role")) && Wapplevel > 0)
      node = FindLevel(xml, Wapplevel);
    if (!node) node = FindLevel(xml, Wapplevel);
    roles = WRoles;
  } else if (node) {
    roles = node.Attribute("role");
  }
  if (!node) return false;

  const std::string levelRole = node.Attribute("role");
  std::string groups = FUsergroup;
  std::string owner = FUsername;
  const std::vector<std::string> delegators = Items(DelegatedUsers);
  size_t next = 0;
  bool mayAct = false;
  // The first pass tests the user's own groups. Each further pass tests one delegator's, until a
  // match is found or the delegators run out.
  for (;;) {
    for (const std::string& r : Items(roles))
      if (InList(r, groups)) mayAct = true;
    if (mayAct) break;
    while (next < delegators.size() && delegators[next].empty()) ++next;
    if (next >= delegators.size()) break;
    // owner follows the person whose groups are being tested, because the task query below must
    // look for that person's task and not the user's.
    owner = delegators[next++];
    groups.clear();
    for (const std::string& g : GroupsOnTheDay(owner)) {
      // Compares with the whole role attribute, so it matches a level naming a single role.
      // Pending roles and lists of roles are matched by the loop above on the next pass.
      if (g == levelRole) mayAct = true;
      groups += (groups.empty() ? "" : ",") + g;
    }
    if (mayAct) break;
  }
  if (!mayAct) return false;

  WLevel = node.NodeName();
  IXMLNode actions = node.ChildNodes().FindNode("actions");
  for (const char* a : {"approve", "reject", "review", "return"})
    if (actions && actions.Attribute(a) == "y") WActList.Add(a);
  ReadIdentification(node);
  // Belonging to the level is not enough: without an open task (status 1) for owner, the actions
  // just collected are dropped again. The level of the task is not tested here; HoldsOpenTask does
  // that when the action is carried out.
  if (!Rows(*Work1, "select towhom from Qntasks where recordid =" + Quote(Wrecordid) +
                        " and sname = " + Quote(Wtransid) + " and towhom =" + Quote(owner) +
                        " and status = 1")
           .empty())
    return true;
  WActList.Clear();
  return false;
}

// A delegate gets this fixed pair whatever the level's actions node says. Two entries also keep
// EnableToolbar from entering its edit check, so EnabledTrans stays true.
void TWorkflowRuntime::SetDelegateActions() {
  WActList.Clear();
  WActList.Add("approve");
  WActList.Add("reject");
}

// Looks for closed tasks the user sent or received up to the current level, leaving out those
// whose receiver has an open task again. If his level 1 task is closed but he holds an open one at
// level 2, with the record at 2, the closed one does not count.
bool TWorkflowRuntime::UserHasNotActed(const std::string& transid, const std::string& recordid) {
  // A record without a workflow (-1), or one just created (level 0, code 0), needs no query.
  if (Wapplevel < 0 || (Wapplevel == 0 && WappInt == 0)) return true;
  RequireRecordId(recordid);
  const std::string u = Quote(FUsername);
  const std::string level = IntToStr(Wapplevel);
  return Rows(*Work1, "select fromwhom,towhom from qntasks where recordid=" + recordid +
                          " and (towhom = " + u + " or fromwhom = " + u + ")" +
                          " and  status = 0 and sname = " + Quote(transid) +
                          " and app_level <=" + level +
                          " and towhom not in(select towhom from qntasks where recordid=" +
                          recordid + " and status =1 and app_level <=" + level +
                          " and sname=" + Quote(transid) + ")")
      .empty();
}

// Reads all columns and searches for roletype, so a qnusers table without that column means "not a
// customer" instead of a failing query. An unknown user gives false too.
bool TWorkflowRuntime::IsCustomerUser() {
  std::vector<std::string> columns;
  const auto rows =
      Rows(*Work1, "select * from qnusers where username = " + Quote(FUsername), &columns);
  if (rows.empty()) return false;
  for (size_t i = 0; i < columns.size(); ++i)
    if (columns[i] == "roletype") return LowerCase(rows[0][i]) == "customer";
  return false;
}

// Besides returning the text, this sets AppStatus to the newest entry's word and may add to
// WActList.
std::string TWorkflowRuntime::GetStatus(const std::string& transid, const std::string& recordid) {
  RequireRecordId(recordid);
  const std::string history = Schema + transid + "workflow";
  RequireIdentifier(history, "table");
  const std::string d =
      FillTemplate(WorkflowDialectOf(DbType()).HistoryTimeRead, {{"x", "app_datetime"}});

  struct TEntry {
    std::string comments, user, word;
    int level;
    TDateTime dt;
  };
  // The history is copied out and Work1 closed before the text is built, because IsCustomerUser
  // runs its own query on Work1.
  std::vector<TEntry> entries;
  Work1->close();
  Work1->SetStatement("select comments,updusername,app_level,app_desc," + d + " as dt from " +
                      history + " where recordid=" + recordid + " order by dt desc");
  Work1->open();
  const TSqlQuery& f = *Work1->Fields();
  for (; !Work1->eof(); Work1->next())
    entries.push_back({f.FieldText(0), f.FieldText(1), gf().GetWFString(WholeOrZero(f.FieldText(3))),
                       WholeOrZero(f.FieldText(2)), f.Fields(4).AsDateTime()});
  Work1->close();

  std::string text;
  if (!entries.empty()) {
    const TEntry& newest = entries[0];
    AppStatus = newest.word;
    const std::string shown = ShownWord(newest.word);
    // A newest entry "Created" with older entries behind it means the record was saved again, so
    // it is shown as "Modified".
    const bool modified = newest.word == "Created" && entries.size() > 1;
    // A customer learns only of approval, rejection and return. Other states above level 0 give
    // this neutral text, without the names of those who acted or are pending.
    if (shown != "Approved" && shown != "Rejected" && shown != "Returned" && newest.level != 0 &&
        IsCustomerUser()) {
      WActList.Add("view comments");
      return "Under Process";
    }
    const TFormatSettings& fs = gf().ShortDateFormat;
    const std::string when = FormatDateTime(fs.ShortDateFormat, newest.dt, fs) + " " +
                             FormatDateTime(fs.ShortTimeFormat, newest.dt, fs);
    // Takes the run of entries at the newest level and stops at the first one of another level,
    // even if the same level turns up again further back.
    for (const TEntry& e : entries) {
      if (e.level != newest.level) break;
      std::string word = ShownWord(e.word);
      if (word == "Created" && modified) word = "Modified";
      // Lowered for matching only; a "forwarded by" or "approved by" comment is shown in its
      // original case.
      const std::string c = LowerCase(e.comments);
      std::string entry;
      if (StartsWith(c, "autoforwarded"))
        entry = "Autoforwarded by system on " + when;
      else if (StartsWith(c, "autoapproved"))
        entry = "Autoapproved by system on " + when;
      else if (StartsWith(c, "autoreturned"))
        entry = "Autoreturned by system on " + when;
      else if (StartsWith(c, "forwarded by") || StartsWith(c, "approved by"))
        entry = e.comments + " on " + when;
      else
        entry = word + " by " + GetUserDisplayNames(Quote(e.user)) + " on " + when;
      // Entries come newest first, so putting each in front yields oldest first. Every round
      // leaves ", " at the end: "A, B, " is trimmed to "A, B,", loses its comma and becomes "A,
      // B.".
      text = entry + ", " + text;
    }
    text = Trim(text);
    if (!text.empty()) text.pop_back();
    if (!text.empty()) text = Trim(text) + ".";
  }

  // Only active users count, so an open task of a deactivated user is not shown as pending.
  const auto pending =
      Column(*Work2, "select username as towhom from qnusers where " + gf().SQLLower +
                         "(actflag) = 't' and username in(select towhom from qntasks where "
                         "recordid =" +
                         recordid + " and sname=" + Quote(transid) +
                         " and status = 1) order by username");
  std::string names;
  for (size_t i = 0; i < pending.size() && i < 3; ++i)
    names += (i ? "," : "") + Quote(pending[i]);
  if (!names.empty()) {
    // At most three names are shown. Two pending users end the sentence with one dot; three or
    // more add two further dots. Without a unamesql setting, GetUserDisplayNames hands the quoted
    // names back as they are.
    text += " Pending with " + GetUserDisplayNames(names) + ".";
    if (pending.size() >= 3) text += "..";
  }
  return text;
}
