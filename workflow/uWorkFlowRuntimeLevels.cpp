// The level at which the acting user stands and the walk forward to the
// first level at which somebody can act: levels without members pass
// automatically, a mandatory level needs all its roles, and a status action
// may make the record jump ahead.
#include "platform/rtl/StrUtils.h"
#include "transaction/UGelmarEVAL.h"
#include "workflow/uWorkFlowRuntime.h"

namespace {

// The element children of a node, in document order.
std::vector<IXMLNode> Elements(IXMLNode node) {
  std::vector<IXMLNode> out;
  // Text and comment nodes are dropped because GetUserLevel takes the position in this vector as
  // the level number. A line break between two level elements would otherwise shift every level
  // after it.
  IXMLNodeList list = node.ChildNodes();
  for (int i = 0; i < list.Count(); ++i)
    if (list[i].NodeType() == ntElement) out.push_back(list[i]);
  return out;
}

std::string ChildText(IXMLNode node, const char* name) {
  IXMLNode child = node.ChildNodes().FindNode(name);
  return child ? child.Text() : std::string();
}

// A level without an actions element allows nothing. The value must be exactly "y" in lower case,
// unlike mndtry, which is lowered before it is compared.
bool Allows(IXMLNode level, const char* action) {
  IXMLNode actions = level.ChildNodes().FindNode("actions");
  return actions && actions.Attribute(action) == "y";
}

// A whole number of days or hours; blank means 0.
int WholeNumber(const std::string& text) {
  const std::string t = Trim(text);
  return t.empty() ? 0 : StrToInt(t);
}

}  // namespace

// Levels are found here by name, so 3 looks for the element "Level3" wherever it stands. A missing
// document and a missing level both come back as an empty node, which callers test before reading
// settings.
IXMLNode TWorkflowRuntime::FindLevel(IXMLDocument doc, int n) const {
  if (!doc) return IXMLNode();
  return doc->DocumentElement().ChildNodes().FindNode("Level" + IntToStr(n));
}

// Loads one level into the members that the rest of a walk works from: WLevel, WActList, Wdays,
// Whrs, WAct and bMndtry. NextLevelStatus and the user lookups depend on these values, so this has
// to run before them for each level visited.
void TWorkflowRuntime::ReadLevelSettings(IXMLNode level) {
  WLevel = level.NodeName();
  WActList.Clear();
  for (const char* a : {"approve", "reject", "review", "return"})
    if (Allows(level, a)) WActList.Add(a);
  ReadIdentification(level);
  Wdays = WholeNumber(ChildText(level, "days"));
  Whrs = WholeNumber(ChildText(level, "hrs"));
  const std::string action = Trim(ChildText(level, "action"));
  // A level that names no action gets 4, the code also used for an approval with levels still
  // ahead.
  WAct = action.empty() ? 4 : gf().GetWFInt(action);
  bMndtry = LowerCase(ChildText(level, "mndtry")) == "y";
  // With no role to wait for, a mandatory level could never be left.
  if (bMndtry && Trim(level.Attribute("role")).empty()) bMndtry = false;
}

// Reads WActList, so the answer belongs to the level last loaded by ReadLevelSettings: 2 if that
// level allows review, otherwise 4.
int TWorkflowRuntime::NextLevelStatus() const { return WActList.IndexOf("review") >= 0 ? 2 : 4; }

// The three lists are parallel: one index describes one automatic entry. Adding to them only
// through here keeps them the same length.
void TWorkflowRuntime::AddAutoEntry(int level, const std::string& comment, int status) {
  AutoLevel.Add(IntToStr(level));
  AutoComments.Add(comment);
  AutoInt.Add(IntToStr(status));
}

// Finds the first level, in document order, that has a role in usergroups and lies beyond
// applevel. The current level counts too while only some of its roles are still pending: with
// applevel 2, level role "A,B" and roles "B", a member of B gets level 2, but with empty roles the
// search starts at level 3. Returns 0 if no level fits, and sets WappInt, bMndtry and WRoles on
// the way.
int TWorkflowRuntime::GetUserLevel(int applevel, const std::string& roles, const std::string& wkid,
                                   bool keeproles, const std::string& usergroups) {
  WappInt = 0;
  bMndtry = false;
  int result = 0;
  IXMLNode root = wfXML->DocumentElement();
  const int maxl = StrToInt(root.Attribute("maxlevel"));
  const std::vector<IXMLNode> levels = Elements(root);
  bool found = false;
  for (size_t i = 0; i < levels.size() && !found; ++i) {
    // Position, counted from 1, is what is compared with applevel, while the returned number is
    // read from the element name. The two agree only if the levels stand in order without gaps.
    const int p = static_cast<int>(i) + 1;
    IXMLNode child = levels[i];
    const std::string roleText = child.Attribute("role");
    bool qualifies = false;
    for (const std::string& r : Items(roleText))
      if (InList(r, usergroups) &&
          (p > applevel || (!roles.empty() && roles != roleText && p == applevel)))
        qualifies = true;
    if (!qualifies) continue;
    found = true;
    const std::string name = child.NodeName();
    // Skips the five letters of "Level" and takes at most two digits, so "Level12" gives 12.
    result = StrToInt(Trim(name.size() > 5 ? name.substr(5, 2) : std::string()));
    bMndtry = LowerCase(ChildText(child, "mndtry")) == "y";
    // For a mandatory level WRoles becomes the list of roles still to be waited for after this
    // user has acted: the pending roles if given, otherwise all roles of the level, less the
    // user's own.
    if (bMndtry) {
      if (!roles.empty()) {
        WRoles = roles;
      } else {
        ReadIdentification(child);
        WRoles = CustomIdentification() ? GetCustomRoles(roleText) : roleText;
      }
      RemoveOwnRoles();
    }
    const bool approve = Allows(child, "approve"), review = Allows(child, "review");
    // The final code 1 is given at the last level only when no role remains to be waited for. With
    // maxl 3 and result 3, a mandatory level with "C" left in WRoles still gives 4, and 1 once
    // WRoles is empty. Approve takes precedence over review, and a level allowing neither gives 0.
    const int onApprove = result < maxl ? 4 : (!bMndtry || WRoles.empty()) ? 1 : 4;
    WappInt = approve ? onApprove : review ? 2 : 0;
  }
  // Delegations are tried only after the user's own groups found nothing. InDelegatedSearch stops
  // the nested calls from starting a delegated search of their own.
  if (!found && !InDelegatedSearch && usergroups == FUsergroup && applevel < maxl)
    result = GetDelegatedUserLevel(applevel, roles, wkid, keeproles, usergroups);
  // With no level found, the mandatory flag and roles come from the first level, as for a record
  // nobody has handled yet.
  if (result == 0 && !levels.empty() && !keeproles) {
    IXMLNode first = levels[0];
    if (IXMLNode m = first.ChildNodes().FindNode("mndtry")) bMndtry = LowerCase(m.Text()) == "y";
    if (bMndtry) WRoles = first.Attribute("role");
  } else if (keeproles) {
    // The caller's list wins here even if a level was found and a reduced list was built above.
    WRoles = roles;
  }
  return result;
}

// Repeats GetUserLevel for each group of each user who has delegated to the acting user, and keeps
// the highest level found. ProcessForDelegatedUser records that the level was reached on someone
// else's behalf.
int TWorkflowRuntime::GetDelegatedUserLevel(int applevel, const std::string& roles,
                                            const std::string& wkid, bool keeproles,
                                            const std::string& /*usergroups*/) {
  int best = 0;
  InDelegatedSearch = true;
  try {
    for (const std::string& u : Items(GetDelegations(FUsername, "ToUser"))) {
      for (const std::string& g : GroupsOnTheDay(u)) {
        const int lvl = GetUserLevel(applevel, roles, wkid, keeproles, g);
        if (lvl > best) {
          best = lvl;
          ProcessForDelegatedUser = true;
          break;
        }
      }
    }
  } catch (...) {
    // The flag must be cleared on the failing path as well, or later searches would skip
    // delegations.
    InDelegatedSearch = false;
    throw;
  }
  InDelegatedSearch = false;
  return best;
}

// Besides the answer, this leaves the full role list of a mandatory level in WRoles. For a level
// that is missing or not mandatory WRoles ends up empty.
bool TWorkflowRuntime::Checkmandatory(int level) {
  gf().Trace("Checking mandatory for the level " + IntToStr(level));
  bool result = false;
  WRoles.clear();
  gf().Trace("Finding level Level" + IntToStr(level) + " in Checkmandatory function");
  if (IXMLNode node = FindLevel(wfXML, level)) {
    if (IXMLNode m = node.ChildNodes().FindNode("mndtry")) {
      ReadIdentification(node);
      result = LowerCase(m.Text()) == "y";
      if (result) {
        const std::string roleText = node.Attribute("role");
        WRoles = CustomIdentification() ? GetCustomRoles(roleText) : roleText;
      }
    }
  }
  gf().Trace("Checking mandatory completed");
  return result;
}

// Fills slUser with those who can act on the current level, or on the next one if nextlevel is
// set. If nobody can, it moves Wapplevel on, notes an automatic entry and calls itself for the
// following level. The walk ends at a level with users, at a mandatory level with roles still
// pending after an automatic approval, or where no further level element exists.
void TWorkflowRuntime::Checkrole(IXMLDocument doc, int applevel, const std::string& returnuser,
                                 bool nextlevel) {
  gf().Trace("Checkrole starts with applevel " + IntToStr(applevel));
  slUser.Clear();
  WActList.Clear();
  CustomList = false;
  std::string pending;
  const int n = nextlevel ? Wapplevel + 1 : Wapplevel;
  gf().Trace("Finding node Level" + IntToStr(n) + " in checkrole.");
  IXMLNode level = FindLevel(doc, n);
  if (!level) return;
  ReadLevelSettings(level);
  const std::string roles = level.Attribute("role");
  gf().Trace("Roles in current level - " + roles);
  const bool reportingTo = identifylist.IndexOf("reportingto") >= 0;

  if (bMndtry) {
    if (nextlevel) WRoles = roles;
    // GetLevelUsers rewrites WRoles to the roles that really have members, so the wanted list is
    // kept first. With pending "A,B" and members only in A, WRoles becomes "A" and B is approved
    // automatically. For a custom list the roles returned by the SQL become the wanted ones.
    pending = WRoles;
    GetLevelUsers(WRoles, slUser, true);
    if (nextlevel && CustomList) pending = WRoles;
    if (!ContainsAllRoles(WRoles, pending)) {
      AutoforwardedLevel = Wapplevel;
      const int recorded = nextlevel ? Wapplevel + 1 : Wapplevel;
      if (recorded <= maxlevel)
        AutoApproveRoles(pending, Wtransid, Wrecordid, recorded, NextLevelStatus());
      // AutoApproveRoles has moved Wapplevel onto the recorded level. When no role is left to wait
      // for, AutoforwardedLevel follows it, for example from 2 to 3, and that is the value
      // compared with maxlevel further down.
      if (WRoles.empty() && Wapplevel > AutoforwardedLevel) ++AutoforwardedLevel;
    }
  } else if (reportingTo) {
    slUser.Clear();
    const std::string to = SameText(WAppDesc, "return") ? returnuser : GetReportingTo(FUsername);
    // Nobody to report to is nobody to act here.
    if (!to.empty()) slUser.Add(to);
  } else {
    GetLevelUsers(roles, slUser, false);
  }

  // The rows of a custom SQL are taken as they are; only members found by role are narrowed by the
  // identification items.
  if (!CustomList && slUser.Count() > 0 && identifylist.Count() > 0)
    ApplyIdentification(slUser, FUsername, identifylist, WAppDesc);
  if (nextlevel && !bMndtry) WRoles.clear();
  if (slUser.Count() > 0) return;
  if (AutoforwardedLevel >= 0 && !WRoles.empty()) return;

  if (!bMndtry ||
      (AutoforwardedLevel >= 0 && AutoforwardedLevel == maxlevel && !ApprovedByDelegatedUser)) {
    ++Wapplevel;
    WRoles = pending;
    OrphanEntry = true;
  }
  // A final approval already reached must not be turned back into 2 or 4.
  if (WappInt != 1) WappInt = NextLevelStatus();
  WAppDesc = gf().GetWFString(WappInt);
  RegisterStatus();

  // AutoApproveRoles has already noted its entries for a mandatory level, so a general entry is
  // not added on top of them.
  if (!(bMndtry && (AutoforwardedLevel >= 0 || Wapplevel + 1 >= maxlevel))) {
    LevelSkipped = false;
    AutoForwarded = true;
    const std::string comment = !ApprovedByDelegatedUser ? "Autoforwarded"
                                : (WAppDesc == "Approve" || WAppDesc == "Approved") ? "Approved"
                                                                                    : "Forwarded";
    AddAutoEntry(Wapplevel, comment, WappInt);
    // RunWorkflowAction raises this flag when it has carried the walk on itself or ended it with
    // an approval. It is cleared first so that an earlier jump is not mistaken for one made now.
    CalledCheckRole = false;
    RunWorkflowAction();
    if (CalledCheckRole) return;
  }
  // A level that let the record go nowhere is not visited again.
  if (Wapplevel < n) return;
  MoveNextLevel = true;
  Checkrole(doc, Wapplevel, returnuser, true);
}

// A single step without recursion: the level is passed if nobody can act on it or if the acting
// user is among those who can. Mandatory levels are left alone, since one user cannot stand in for
// all their roles.
void TWorkflowRuntime::CheckForcedLevel(IXMLDocument doc, int /*applevel*/, bool nextlevel) {
  slUser.Clear();
  WActList.Clear();
  IXMLNode level = FindLevel(doc, nextlevel ? Wapplevel + 1 : Wapplevel);
  if (!level) return;
  ReadLevelSettings(level);
  if (bMndtry) return;
  if (identifylist.IndexOf("reportingto") >= 0) {
    const std::string to = GetReportingTo(FUsername);
    if (!to.empty()) slUser.Add(to);
  } else {
    GetLevelUsers(level.Attribute("role"), slUser, false);
  }
  if (!CustomList && slUser.Count() > 0 && identifylist.Count() > 0)
    ApplyIdentification(slUser, FUsername, identifylist, WAppDesc);
  if (nextlevel) WRoles.clear();
  if ((slUser.Count() == 0 || slUser.IndexOf(FUsername) >= 0) && AutoforwardedLevel < 0) {
    ++Wapplevel;
    ++LastAppLevel;
    // Compared after the increment: going from level 2 to 3 with maxlevel 3 gives 1, while a level
    // that does not allow approval gives 2 wherever it stands.
    WappInt = WActList.IndexOf("approve") < 0 ? 2 : Wapplevel == maxlevel ? 1 : 4;
    WAppDesc = gf().GetWFString(WappInt);
    slUser.Clear();
  }
  RegisterStatus();
}

// Adds one automatic entry for each role in roles that is absent from WRoles, that is, each role
// without members. Wapplevel moves to level only if at least one such role exists, and Checkrole
// relies on that move.
void TWorkflowRuntime::AutoApproveRoles(const std::string& roles, const std::string& /*transid*/,
                                        const std::string& /*recordid*/, int level, int status) {
  const std::string saved = WRoles;
  // WRoles is reduced only to see whether anyone other than the user is still awaited, which
  // decides between 1 and the given status at the last level. The list is restored at the end, but
  // RemovedRoles keeps what was added.
  RemoveOwnRoles();
  for (const std::string& role : Items(roles)) {
    if (InList(role, saved)) continue;
    Wapplevel = level;
    WappInt = WRoles.empty() && level == maxlevel ? 1 : status;
    LevelSkipped = false;
    AutoForwarded = true;
    std::string comment;
    if (ApprovedByDelegatedUser)
      comment =
          (WappInt == 2 ? "Forwarded by " : "Approved by ") + FUsername + " for " + DelegatedUsers;
    else
      comment = (WappInt == 2 ? "Autoforwarded for " : "Autoapproved for ") + role + " role.";
    AddAutoEntry(level, comment, WappInt);
  }
  WRoles = saved;
}

// Runs the status action, then reads WF_AppLevel, through which the action can ask for a later
// level. Blank, or a level no further than the next one, means the normal walk goes on.
void TWorkflowRuntime::RunWorkflowAction() {
  if (WorkFlowAction) WorkFlowAction();
  if (SameText(WAppDesc, "return")) return;
  const std::string requested = Trim(Eval().GetVarValue("WF_AppLevel"));
  if (requested.empty()) return;
  const int target = StrToInt(requested);
  if (target <= Wapplevel + 1) return;
  // 100 is not a level number here but a request to finish: the record goes straight to maxlevel
  // as approved.
  if (target == 100) {
    Wapplevel = maxlevel;
    WAppDesc = "Approved";
    WappInt = 1;
    CalledCheckRole = true;
  } else {
    // Each level jumped over gets its own "Skipped" entry, and the loop stops one short of the
    // target. From level 2 with target 5, levels 3 and 4 are noted and Wapplevel ends at 4, so a
    // walk with MoveNextLevel set then looks at Level5.
    for (int l = Wapplevel + 1; l <= target - 1; ++l) {
      Wapplevel = l;
      WappInt = 2;
      WAppDesc = "Review";
      AddAutoEntry(l, "Skipped", 2);
      AutoForwarded = false;
      LevelSkipped = true;
    }
  }
  RegisterStatus();
  if (Wapplevel < maxlevel) {
    CalledCheckRole = true;
    Checkrole(wfXML, Wapplevel, "", MoveNextLevel);
  }
}
