// Who must act on a level: the active members of its roles on the day,
// narrowed by the level's identification items (the reporting-to chain,
// identity fields, a custom SQL) and changed by delegations.
#include <vector>

#include "core/uDialect.h"
#include "db/uIdentifier.h"
#include "platform/rtl/StrUtils.h"
#include "transaction/UGelmarEVAL.h"
#include "workflow/uWorkFlowRuntime.h"

namespace {

// A null date leaves that side of the period open, and both the first and the last day count as
// inside.
constexpr const char* kGroupDates =
    "((startdate is not null and :sdt >= startdate) or (startdate is null))"
    " and ((enddate is not null and :sdt <= enddate) or (enddate is null))";
constexpr const char* kDelegationDates =
    "((fromdate is not null and :sdt >= fromdate) or (fromdate is null))"
    " and ((todate is not null and :sdt <= todate) or (todate is null))";

}  // namespace

std::string TWorkflowRuntime::QuotedRoleList(const std::string& roles) const {
  // An empty list becomes an empty SQL literal so that "in (...)" stays valid syntax. Otherwise
  // "A,B" becomes two quoted values separated by a comma.
  if (roles.empty()) return "''";
  std::string out;
  for (const std::string& r : Items(roles)) out += (out.empty() ? "" : ",") + Quote(r);
  return out;
}

bool TWorkflowRuntime::CustomIdentification() const { return identifylist.IndexOf("custom") >= 0; }

// Runs the SQL text held in the variable m_workflow. The :to_role parameter is replaced wherever
// it stands, then any remaining "(:name)" is filled with the same roles. Setting CustomList tells
// Checkrole and CheckForcedLevel not to narrow the result again.
std::vector<std::vector<std::string>> TWorkflowRuntime::CustomRows(
    const std::string& quotedRoles, std::vector<std::string>& columns) {
  const std::string sql = ExpandListParams(
      StringReplace(Eval().GetVarValue("m_workflow"), ":to_role", quotedRoles), quotedRoles);
  CustomList = true;
  return Rows(*Work2, sql, &columns);
}

namespace {

// The position of a column the custom SQL must return.
size_t ColumnOf(const std::vector<std::string>& columns, const std::string& name) {
  // The comparison is exact, so the custom SQL has to deliver its column names in the case asked
  // for, which is lower case for both callers.
  for (size_t i = 0; i < columns.size(); ++i)
    if (columns[i] == name) return i;
  throw Exception("Field '" + name + "' not found");
}

}  // namespace

// Replaces users with the distinct members of the given roles. With collectroles it also rebuilds
// WRoles from the groups that returned rows, which is how Checkrole learns which roles have
// nobody.
void TWorkflowRuntime::GetLevelUsers(const std::string& roles, TStringList& users,
                                     bool collectroles) {
  ApprovedByDelegatedUser = false;
  CustomList = false;
  users.Clear();
  // Checkrole passes WRoles itself as roles, and WRoles is cleared further down. The quoted copy
  // must therefore be made here, and roles must not be read after that point.
  const std::string quoted = QuotedRoleList(roles);
  std::vector<std::vector<std::string>> rows;
  // These positions match the select list of the standard query. A custom SQL may order its
  // columns differently, so there they are looked up by name.
  size_t userCol = 0, groupCol = 1;
  if (gf().IsAppVar("m_workflow") && CustomIdentification()) {
    std::vector<std::string> columns;
    rows = CustomRows(quoted, columns);
    userCol = ColumnOf(columns, "username");
    groupCol = ColumnOf(columns, "usergroup");
  } else {
    std::string sql =
        "Select a.username,a.usergroup from QNUSERLEVELGROUPS a, QnUsers b WHERE  a.username = "
        "b.Username and " +
        gf().SQLLower + "(b.ActFlag) = 't' and  (a.usergroup in (" + quoted + ")) and " +
        "((startdate is not null and :todate >= startdate) or (startdate is null))" +
        " and ((enddate is not null and :todate <= enddate) or (enddate is null))";
    for (int i = 0; i < identifylist.Count(); ++i) {
      const std::string item = identifylist[i];
      const std::string l = LowerCase(item);
      // These two items are not columns to compare: the reporting chain is handled by Checkrole
      // and ApplyIdentification, and the custom item selects the other branch.
      if (l == "reportingto" || l == "custom") continue;
      const std::string name = Trim(item);
      // The name becomes part of the SQL text, so it must be a plain identifier and an existing
      // column of the membership table. Other items add no condition.
      if (!IsSafeIdentifier(name) || !Qnpro->FieldFound(name, "QnUserLevelGroups")) continue;
      // Qualified: an identity field is a column of QnUsers as well.
      sql += " and a." + LowerCase(name) + "= :" + name;
    }
    rows = Rows(*Work1, sql);
  }
  if (collectroles) WRoles.clear();
  for (const auto& row : rows) {
    const std::string& user = row.at(userCol);
    const std::string& group = row.at(groupCol);
    if (users.IndexOf(user) < 0) users.Add(user);
    if (collectroles && !InList(group, WRoles)) WRoles += "," + group;
  }
  // Every group was added with a comma in front, so the first character is dropped: ",A,B" becomes
  // "A,B".
  if (collectroles && !WRoles.empty()) WRoles.erase(0, 1);
  // Clearing ChkDelegateUser makes this a one-time step: later levels of the same walk keep their
  // delegators unless the flag is set again.
  if (bMndtry && !DelegatedUsers.empty() && ChkDelegateUser) {
    RemoveDelegators(users, collectroles);
    ChkDelegateUser = false;
  }
}

// Replaces each parenthesised parameter with the whole list, whatever its name; the name is only
// traced. With the list 'A','B', "in (:grp)" becomes "in ('A','B')". An unclosed parenthesis ends
// the loop and leaves the rest of the text as it is.
std::string TWorkflowRuntime::ExpandListParams(const std::string& sql, const std::string& list) {
  std::string out = sql;
  for (size_t at; (at = out.find("(:")) != std::string::npos;) {
    const size_t close = out.find(')', at);
    if (close == std::string::npos) break;
    const std::string name = out.substr(at + 2, close - at - 2);
    const std::string with = list.empty() ? "(' ')" : "(" + list + ")";
    gf().Trace(name + " = " + with);
    out.replace(at, close - at + 1, with);
  }
  return out;
}

// Gives the distinct groups returned by the custom SQL, in row order. If the variable or the
// custom item is missing, the roles come back unchanged.
std::string TWorkflowRuntime::GetCustomRoles(const std::string& roles) {
  CustomList = false;
  const std::string quoted = QuotedRoleList(roles);
  if (!gf().IsAppVar("m_workflow") || !CustomIdentification()) return roles;
  std::vector<std::string> columns;
  const auto rows = CustomRows(quoted, columns);
  const size_t groupCol = ColumnOf(columns, "usergroup");
  std::string out;
  for (const auto& row : rows)
    if (!InList(row[groupCol], out)) out += (out.empty() ? "" : ",") + row[groupCol];
  return out;
}

void TWorkflowRuntime::ApplyIdentification(TStringList& users, const std::string& username,
                                           const TStringList& fields, const std::string& appdesc) {
  // Both ways of narrowing add one record to FldData for each user they keep, so after this reset
  // the records stand in the same order as users.
  ClearFldData();
  // One identity field with a value among the variables is enough to compare candidates against
  // the variables. Only if all are blank are candidates compared with the acting user's own row.
  for (int i = 0; i < fields.Count(); ++i)
    if (!Trim(Eval().GetVarValue(fields[i])).empty()) {
      ApplyIdentificationValues(users, username, fields, appdesc);
      return;
    }
  TStringList candidates;
  candidates.Assign(users);
  users.Clear();
  std::string plain, swapped;
  for (int i = 0; i < fields.Count(); ++i) {
    RequireIdentifier(fields[i], "identity field");
    plain += (i ? "," : "") + fields[i];
    // The swapped list selects the username where the plain one selects ReportingTo. A candidate's
    // username can then be matched against the person the acting user reports to.
    swapped += (i ? "," : "") + (fields[i] == "ReportingTo" ? std::string("username") : fields[i]);
  }
  // On a return the chain runs the other way: the candidate must report to the acting user.
  if (SameText(appdesc, "return")) std::swap(plain, swapped);
  for (int c = 0; c < candidates.Count(); ++c) {
    const std::string cand = candidates[c];
    const bool hasChain = !GetReportingTo(cand).empty();
    // The union merges equal rows, so a single row means that both users agree in all fields. If
    // the user reports to u2 in zone N, candidate u2 in zone N gives (u2,N) twice and one row
    // remains; a candidate in zone S gives two and is dropped. A candidate who reports to nobody
    // needs only some row to be kept.
    const auto rows = Rows(
        *Work1, "select " + swapped + " from Qnusers where username=" + Quote(cand) + " union " +
                    "select " + plain + " from Qnusers where username=" + Quote(username));
    if (hasChain ? rows.size() != 1 : rows.empty()) continue;
    users.Add(cand);
    auto rec = std::make_unique<TUserFldData>();
    for (int i = 0; i < fields.Count(); ++i)
      if (fields[i] != "ReportingTo") rec->FldData.Add(fields[i] + "=" + rows[0].at(i));
    FldData.push_back(std::move(rec));
  }
}

// Builds one query per candidate, adding a condition for each field, and keeps the candidate if
// any row comes back. The wording of the conditions comes from the dialect of the connected
// database.
void TWorkflowRuntime::ApplyIdentificationValues(TStringList& users, const std::string& username,
                                                 const TStringList& fields,
                                                 const std::string& appdesc) {
  const TWorkflowDialect& d = WorkflowDialectOf(DbType());
  const bool isReturn = SameText(appdesc, "return");
  TStringList candidates;
  candidates.Assign(users);
  users.Clear();
  for (int c = 0; c < candidates.Count(); ++c) {
    const std::string cand = candidates[c];
    // On a return, the user whose row is read and the user put into the chain condition change
    // places.
    const std::string rowUser = isReturn ? username : cand;
    const std::string chainUser = isReturn ? cand : username;
    std::string sql = "select * from Qnusers where username=" + Quote(rowUser);
    auto rec = std::make_unique<TUserFldData>();
    for (int j = 0; j < fields.Count(); ++j) {
      const std::string item = fields[j];
      RequireIdentifier(item, "identity field");
      const std::string v = Eval().GetVarValue(item);
      if (Trim(item) == "ReportingTo") {
        sql += FillTemplate(d.ReportingToLike, {{"item", item}, {"user", Quote(chainUser)}});
        continue;
      }
      // Without ReportingTo as the first field, a return checks the candidate's own row as well.
      // Restarting the query is possible only at the first field, before any condition has been
      // added.
      if (isReturn && j == 0) sql = "select * from Qnusers where username=" + Quote(cand);
      sql += FillTemplate(d.IdentityValueLike, {{"item", item}, {"value", Quote(v)}});
      rec->FldData.Add(item + "=" + v);
    }
    if (Rows(*Work1, sql).empty()) continue;
    users.Add(cand);
    FldData.push_back(std::move(rec));
  }
}

std::vector<std::string> TWorkflowRuntime::GroupsOnTheDay(const std::string& user) {
  return Column(*Work1, "select usergroup from qnuserlevelgroups where username = " + Quote(user) +
                            " and " + kGroupDates);
}

// An unknown user and one without a superior both give an empty string, which Checkrole and
// CheckForcedLevel treat as nobody to act.
std::string TWorkflowRuntime::GetReportingTo(const std::string& username) {
  const auto col =
      Column(*Work1, "Select reportingto from qnusers where username = " + Quote(username));
  return col.empty() ? std::string() : col[0];
}

// "ToUser" lists those who have delegated to username; any other direction lists those username
// has delegated to. If u1 and u3 delegated to u2, then u2 with "ToUser" gives "u1,u3".
std::string TWorkflowRuntime::GetDelegations(const std::string& username,
                                             const std::string& direction) {
  const bool toUser = SameText(direction, "ToUser");
  const std::string result = toUser ? "fromuser" : "touser";
  const std::string cond = toUser ? "ToUser" : "FromUser";
  std::string out;
  for (const std::string& u :
       Column(*Work1, "select " + result + " from QnDelegateUsers where (" + cond + " = " +
                          Quote(username) + ") and " + kDelegationDates))
    out += u + ",";
  if (!out.empty()) out.pop_back();
  return out;
}

// Takes out of users those on whose behalf the acting user may act, so that they are not asked
// again. ApprovedByDelegatedUser tells the callers that this happened and changes the wording of
// the automatic entries.
void TWorkflowRuntime::RemoveDelegators(TStringList& users, bool collectroles) {
  ApprovedByDelegatedUser = false;
  std::vector<std::string> roles = Items(WRoles);
  const auto rows = Rows(
      *Work1,
      "Select username,usergroup from QNUSERLEVELGROUPS WHERE username in (select fromuser from "
      "QnDelegateUsers where touser = " +
          Quote(FUsername) +
          " and ((fromdate is not null and :sdt >= fromdate) or (fromdate is null)) " +
          " and ((todate is not null and :sdt <= todate) or (todate is null)))");
  for (const auto& row : rows) {
    const int at = users.IndexOf(row[0]);
    if (at < 0) continue;
    ApprovedByDelegatedUser = true;
    // When roles are not collected, a single delegator among the users empties the whole list.
    if (!collectroles) {
      users.Clear();
      break;
    }
    users.Delete(at);
    // Only one occurrence of the role is removed, and the loop must stop there because erase
    // invalidates the iterator.
    for (auto it = roles.begin(); it != roles.end(); ++it)
      if (*it == row[1]) {
        roles.erase(it);
        break;
      }
  }
  if (collectroles) {
    WRoles.clear();
    for (const std::string& r : roles) WRoles += (WRoles.empty() ? "" : ",") + r;
  }
}

// A role of the user's own answers at once and leaves the delegation members untouched. Otherwise
// the result tells whether anyone has delegated to the user, and the groups of those people are
// left in DelegatedRoles for RemoveOwnRoles.
bool TWorkflowRuntime::HasPendingRole() {
  if (WRoles.empty()) return false;
  for (const std::string& r : Items(WRoles))
    if (InList(r, FUsergroup)) return true;
  DelegatedUsers = GetDelegations(FUsername, "ToUser");
  bool any = false;
  DelegatedRoles.clear();
  for (const std::string& u : Items(DelegatedUsers)) {
    if (u.empty()) break;
    any = true;
    for (const std::string& g : GroupsOnTheDay(u)) DelegatedRoles += g + ",";
  }
  return any;
}

// Case does not matter: "A,B" contains "b", but not "b,C".
bool TWorkflowRuntime::ContainsAllRoles(const std::string& list, const std::string& items) {
  const std::string l = LowerCase(list);
  for (const std::string& item : Items(LowerCase(items)))
    if (!InList(item, l)) return false;
  return true;
}

void TWorkflowRuntime::RemoveOwnRoles() {
  // Once DelegatedRoles is filled, it replaces the user's own groups instead of adding to them.
  // With WRoles "A,B,C" and groups "B", WRoles becomes "A,C" and B is appended to RemovedRoles,
  // which keeps growing from call to call.
  const std::string& groups = DelegatedRoles.empty() ? FUsergroup : DelegatedRoles;
  std::string keep;
  for (const std::string& r : Items(WRoles)) {
    if (InList(r, groups)) {
      RemovedRoles += (RemovedRoles.empty() ? "" : ",") + r;
    } else {
      keep += (keep.empty() ? "" : ",") + r;
    }
  }
  WRoles = keep;
}
