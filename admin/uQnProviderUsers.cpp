// Users, user groups, role grants and passwords: the administration
// operations the front end calls, and the editor's documents about them.
//
// Values from callers go to the server as bound parameters or literals of the
// kind; the password travels only as the parameter "password", which the
// driver layer masks in traces and messages. A stored password is compared
// here, in constant time, never in a statement.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/uDialect.h"
#include "core/uPasswordDigest.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"

namespace {

// Keeps users, groups, role grants and passwords in their tables and builds the documents the
// editor shows about them. Requests arrive as XML elements; a null element or a missing child
// passes through as empty text, so optional parts need no tests of their own. For users, look-ups
// and checks come first and the writes then run together in RunInTransaction, mostly through the
// shared data set x, which is closed after use. Password changes also touch the policy row:
// CheckPreviousPasswords prepares its list in prev_pwds and WritePolicyRow stores it.
IXMLNode Find(const IXMLNode& n, const std::string& name) {
  return n ? n.ChildNodes().FindNode(name) : IXMLNode();
}

// A missing element reads as empty text; the request is never changed.
std::string ValueOf(const IXMLNode& n, const std::string& name) {
  const IXMLNode c = Find(n, name);
  return c ? c.Text() : std::string();
}

// Empty text, such as the maximum of an empty table, counts as 0. A number with a decimal part is
// cut: "12.0" and "12.7" both give 12.
int64_t NumberOf(const std::string& text) {
  const std::string t = Trim(text);
  int64_t v = 0;
  if (t.empty()) return 0;
  if (TryStrToInt64(t, v)) return v;
  return static_cast<int64_t>(StrToFloat(t));
}

// The rule counts what a user sees as characters, not the bytes of UTF-8.
int CharCount(const std::string& s) {
  // Bytes of the form 10xxxxxx continue a character and are skipped: "né" is three bytes and
  // counts 2.
  int n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// AddUser gives this user no policy row, and UpdateUser leaves its change date alone.
bool IsAdminName(const std::string& uName) { return LowerCase(uName) == "admin"; }

constexpr const char* kGroupsInUse = "Since this role has been assigned to users, it can't be deleted";
constexpr const char* kNoGroups = "Usergroups is not assigned to this user";

}  // namespace

// What AddUser and UpdateUser take from the request element.
struct TQnProvider::TUserRequest {
  // Reads the request once, before a transaction starts. Missing elements become empty text, and
  // ug stays null when it was not sent, which the callers take as no change to the memberships.
  explicit TUserRequest(const IXMLNode& e)
      : usergroup(ValueOf(e, "usergroup")),
        pwd(ValueOf(e, "pwd")),
        build(ValueOf(e, "build")),
        tools(ValueOf(e, "tools")),
        workflow(ValueOf(e, "workflow")),
        act(ValueOf(e, "act")),
        mailid(ValueOf(e, "mailid")),
        exp(ValueOf(e, "exp")),
        imp(ValueOf(e, "imp")),
        manage(ValueOf(e, "manage")),
        pwdexpdays(ValueOf(e, "pwdexpdays")),
        ug(Find(e, "ug")) {
    if (pwdexpdays.empty()) pwdexpdays = "0";
  }
  std::string usergroup, pwd, build, tools, workflow, act, mailid, exp, imp, manage, pwdexpdays;
  IXMLNode ug;
  // An "ug" without memberships would leave the user in no group.
  void RequireMemberships() const {
    if (ug && ChildElements(ug).empty()) throw Exception(kNoGroups);
  }
};

// ---- helpers ------------------------------------------------------------------------

void TQnProvider::RunInTransaction(const std::function<void()>& body) {
  // Runs body between start and commit. The commit lies inside the try, so its failure rolls back
  // too.
  const std::string name = dbm->Connection ? dbm->Connection->ConnectionName : std::string();
  dbm->StartTransaction(name);
  try {
    body();
    dbm->Commit(name);
  } catch (...) {
    x->close();
    try {
      dbm->RollBack(name);
    } catch (...) {
      // The failure that ended the work is the one to report.
    }
    // With the inner try finished, this throws the first exception again, with its own type.
    throw;
  }
}

// An unknown group gives 0. AddUserGroup starts at 1 in an empty table, so 0 is not mistaken for a
// group it made.
int64_t TQnProvider::GroupNumberOf(const std::string& usergroup) {
  x->close();
  x->SetSqlText("select groupno from qnusergroups where " + gf().SQLLower + "(groupname) = :g");
  x->parambyname("g")->SetAsString(LowerCase(usergroup));
  x->open();
  const int64_t no = x->eof() ? 0 : NumberOf(x->fieldbyname("groupno")->AsString());
  x->close();
  return no;
}

// A user of that name in any letter case.
bool TQnProvider::UserExists(const std::string& uName) {
  x->close();
  x->SetSqlText("select username from qnusers where " + gf().SQLLower + "(username) = :u");
  x->parambyname("u")->SetAsString(LowerCase(uName));
  x->open();
  const bool found = !x->eof();
  x->close();
  return found;
}

// Trims and lowers the name, so " Anna " and "anna" reach the same row. WritePolicyRow stores the
// trimmed name to fit.
std::string TQnProvider::PolicyWhere(const std::string& uName) {
  return gf().SQLLower + "(username) = " + x->Quote(LowerCase(Trim(uName)));
}

// The user's one policy row, updated when it exists. prevpwds null: the
// stored list stays.
void TQnProvider::WritePolicyRow(const std::string& uName, const std::string& pwdchange, bool dated,
                                 const std::string* prevpwds) {
  std::unique_ptr<TXDS> p = dbm->GetXDS(nullptr);
  p->Submit("username", Trim(uName), "c");
  p->Submit("pwdchange", pwdchange, "c");
  // Without dated the field is not submitted, and an existing row keeps its date.
  if (dated) p->Submit("pwdchangedate", DateTimeToStr(dbm->ServerDateTime), "d");
  // A pointer to an empty text clears the list, which is not the same as null.
  if (prevpwds) p->Submit("prevpwds", *prevpwds, "c");
  p->AddOrEdit("qnuserspwdpolicy", PolicyWhere(uName));
  p->close();
}

// ---- groups -------------------------------------------------------------------------

std::string TQnProvider::AddUserGroup(const std::string& gName, const std::string& sRoles,
                                      const std::string& /*roletype*/, const std::string& actflag) {
  try {
    x->close();
    x->SetSqlText("select groupname from qnusergroups where " + gf().SQLLower + "(groupname) = :g");
    x->parambyname("g")->SetAsString(LowerCase(gName));
    x->open();
    const bool exists = !x->eof();
    x->close();
    if (exists) throw Exception("Usergroup already exists");
    x->SetSqlText("select max(groupno) as lastno from qnusergroups");
    x->open();
    // One above the highest number: 1, 2 and 5 give 6, and gaps stay open. An empty table gives a
    // null maximum, read as 0, so the first group is 1.
    const int64_t no = (x->eof() ? 0 : NumberOf(x->fieldbyname("lastno")->AsString())) + 1;
    x->close();
    x->SetSqlText("insert into qnusergroups (groupno,groupname,userroles,actflag) values (" +
                  IntToStr(no) + ",:g,:r,:a)");
    x->parambyname("g")->SetAsString(gName);
    x->parambyname("r")->SetAsString(sRoles);
    x->parambyname("a")->SetAsString(actflag);
    x->execsql();
    x->close();
    return "success";
  } catch (const std::exception& e) {
    x->close();
    return e.what();
  }
}

std::string TQnProvider::UpdateUserGroup(const std::string& gName, const std::string& sRoles,
                                         const std::string& /*roletype*/, const std::string& actflag) {
  // Replaces the role list as a whole. The name is matched as given, without the lowering
  // AddUserGroup uses, and a name without a row still returns "success".
  try {
    x->close();
    x->SetSqlText("update qnusergroups set userroles = :r, actflag = :a where groupname = :g");
    x->parambyname("r")->SetAsString(sRoles);
    x->parambyname("a")->SetAsString(actflag);
    x->parambyname("g")->SetAsString(gName);
    x->execsql();
    x->close();
    return "success";
  } catch (const std::exception& e) {
    x->close();
    return e.what();
  }
}

// A group still held by a user stays. Failures are thrown here, where AddUserGroup returns them as
// text.
std::string TQnProvider::RemoveUserGroup(const std::string& gName) {
  try {
    x->close();
    x->SetSqlText("select usergroup from qnuserlevelgroups where usergroup = :g");
    x->parambyname("g")->SetAsString(gName);
    x->open();
    const bool assigned = !x->eof();
    x->close();
    if (assigned) throw Exception(kGroupsInUse);
    // Read before the delete, because the table named msgs plus this number could not be found
    // afterwards. AddUserGroup may hand the highest number out again once its row is gone, so a
    // table left behind would meet a new group.
    x->SetSqlText("select groupno from qnusergroups where groupname = :g");
    x->parambyname("g")->SetAsString(gName);
    x->open();
    const std::string no = x->eof() ? std::string() : Trim(x->fieldbyname("groupno")->AsString());
    x->close();
    RunInTransaction([&] {
      x->SetSqlText("delete from qnusergroups where groupname = :g");
      x->parambyname("g")->SetAsString(gName);
      x->execsql();
      x->close();
      // Last: on kinds where a drop commits, the delete is done by then.
      if (!no.empty() && TableFound("msgs" + no)) DropTable("msgs" + no);
    });
    return "success";
  } catch (const std::exception& e) {
    x->close();
    throw Exception(e.what());
  }
}

// ---- role grants --------------------------------------------------------------------

std::string TQnProvider::RemoveRole(const std::string& rName) {
  // Roles are tried one by one. For "clerk,boss" with clerk in use, boss is removed and the answer
  // reads "Since clerk assigned to User Roles, can't be deleted". An error text from DeleteRole is
  // gathered in the same way.
  std::string inUse;
  auto gather = [&](const std::string& r) {
    const std::string res = DeleteRole(r);
    if (!res.empty()) inUse += (inUse.empty() ? "" : ",") + res;
  };
  if (rName.find(',') == std::string::npos) {
    gather(rName);
  } else {
    for (int p = 1;; ++p) {
      const std::string part = gf().GetNthString(rName, p);
      if (part.empty()) break;
      gather(part);
    }
  }
  if (inUse.empty()) return "success";
  return "Since " + inUse + " assigned to User Roles, can't be deleted";
}

// Empty means the delete ran; the role's own name means a group still holds it; other text is the
// error.
std::string TQnProvider::DeleteRole(const std::string& rName) {
  gf().Trace("Delete Role " + rName);
  try {
    const std::string dbType = dbm->Connection ? dbm->Connection->DbType : gf().dbase;
    x->close();
    x->SetSqlText("select groupname from qnusergroups where " +
                  FillTemplate(CommaWrappedColumnSql(dbType), {{"col", "userroles"}}) + " like :r");
    // The commas on both sides make whole names match: "%,sale,%" does not find ",sales,".
    x->parambyname("r")->SetAsString("%," + rName + ",%");
    x->open();
    const bool held = !x->eof();
    x->close();
    if (held) return rName;
    x->SetSqlText("delete from qnuseraccess where rname = :r");
    x->parambyname("r")->SetAsString(rName);
    x->execsql();
    x->close();
    return "";
  } catch (const std::exception& e) {
    x->close();
    return e.what();
  }
}

// ---- users --------------------------------------------------------------------------

std::string TQnProvider::AddUser(const std::string& uName, IXMLNode enode) {
  // The name check, the memberships and the group number come before the transaction, so a refusal
  // writes nothing.
  try {
    if (UserExists(uName)) throw Exception("Username already exists");
    const TUserRequest r(enode);
    r.RequireMemberships();
    const int64_t groupno = GroupNumberOf(r.usergroup);
    RunInTransaction([&] {
      x->SetSqlText(
          "insert into qnusers (username,password,usergroup,groupno,build,tools,workflow,actflag,email,"
          "exportstruct,importstruct,manage,isfirsttime,pwdexpdays) values (:username,:password,"
          ":usergroup," +
          IntToStr(groupno) +
          ",:build,:tools,:workflow,:actflag,:email,:exportstruct,:importstruct,:manage,'T',:pwdexpdays)");
      x->parambyname("username")->SetAsString(uName);
      x->parambyname("password")->SetAsString(r.pwd);
      x->parambyname("usergroup")->SetAsString(r.usergroup);
      x->parambyname("build")->SetAsString(UpperCase(r.build));
      x->parambyname("tools")->SetAsString(UpperCase(r.tools));
      x->parambyname("workflow")->SetAsString(UpperCase(r.workflow));
      x->parambyname("actflag")->SetAsString(UpperCase(r.act));
      x->parambyname("email")->SetAsString(r.mailid);
      x->parambyname("exportstruct")->SetAsString(r.exp);
      x->parambyname("importstruct")->SetAsString(r.imp);
      x->parambyname("manage")->SetAsString(r.manage);
      x->parambyname("pwdexpdays")->SetAsString(r.pwdexpdays);
      x->execsql();
      x->close();
      if (r.ug) {
        gf().Trace("Adding Userlevel groups ");
        gf().Trace("ug node : " + r.ug.XML());
        SaveUserLevelGroups(r.ug, uName);
      }
      // The policy row starts with the server's date and an empty list; passing &none and not null
      // writes that empty list.
      if (!IsAdminName(uName)) {
        const std::string none;
        WritePolicyRow(uName, "N", true, &none);
      }
    });
    return "success";
  } catch (const std::exception& e) {
    x->close();
    throw Exception(e.what());
  }
}

// Sets the user's settings, and the password when one is given. A change by an administrator skips
// the check of earlier passwords, clears logintry and marks the policy row Y.
std::string TQnProvider::UpdateUser(const std::string& uName, IXMLNode enode) {
  try {
    const TUserRequest r(enode);
    r.RequireMemberships();
    // An attribute of the request here; ChangePassword reads the same name from a child element.
    const bool byAdmin = LowerCase(enode ? enode.Attribute("changebyadmin") : "") == "yes";
    // The list changes only with a new password: an update of the other
    // settings keeps the earlier passwords as they are.
    const bool newPassword = !r.pwd.empty();
    const int prevnos = gf().pwdprevnos;
    if (!byAdmin && prevnos > 0 && newPassword && !CheckPreviousPasswords(r.pwd, uName))
      throw Exception("New password should not be same as last " + IntToStr(prevnos) + " passwords");
    // prev_pwds is filled by the check above, so it is read under the same conditions; in other
    // cases it could hold the list of an earlier call.
    const std::string list = prevnos > 0 && newPassword && !byAdmin ? prev_pwds : std::string();
    const int64_t groupno = GroupNumberOf(r.usergroup);
    RunInTransaction([&] {
      std::string set = "usergroup = :usergroup, groupno = " + IntToStr(groupno) +
                        ", build = :build, tools = :tools, email = :email";
      if (newPassword) set += ", password = :password";
      if (byAdmin) set += ", logintry = 0";
      set += ", actflag = :actflag, workflow = :workflow, exportstruct = :exportstruct, importstruct = "
             ":importstruct, manage = :manage, isfirsttime = 'F', pwdexpdays = :pwdexpdays";
      x->SetSqlText("update qnusers set " + set + " where username = :username");
      x->parambyname("usergroup")->SetAsString(r.usergroup);
      x->parambyname("build")->SetAsString(UpperCase(r.build));
      x->parambyname("tools")->SetAsString(UpperCase(r.tools));
      x->parambyname("email")->SetAsString(r.mailid);
      // Bound under the condition that put :password into the statement; the two must stay
      // together.
      if (newPassword) x->parambyname("password")->SetAsString(r.pwd);
      x->parambyname("actflag")->SetAsString(r.act);
      x->parambyname("workflow")->SetAsString(r.workflow);
      x->parambyname("exportstruct")->SetAsString(r.exp);
      x->parambyname("importstruct")->SetAsString(r.imp);
      x->parambyname("manage")->SetAsString(r.manage);
      x->parambyname("pwdexpdays")->SetAsString(r.pwdexpdays);
      x->parambyname("username")->SetAsString(uName);
      x->execsql();
      x->close();
      // The memberships sent replace the old ones. The delete shares the transaction with the
      // inserts, so a bad date in one of them brings the old rows back.
      if (r.ug) {
        x->SetSqlText("delete from qnuserlevelgroups where " + gf().SQLLower + "(username) = :u");
        x->parambyname("u")->SetAsString(LowerCase(uName));
        x->execsql();
        x->close();
        SaveUserLevelGroups(r.ug, uName);
      }
      // The last argument decides what happens to the stored list. With pwdprevnos 5, a new
      // password writes the list the check built, while an empty one passes null and leaves it;
      // with pwdprevnos 0 the empty list is written and clears it. A change by an administrator
      // leaves it.
      if (byAdmin)
        WritePolicyRow(uName, "Y", false, nullptr);
      else if (IsAdminName(uName))
        WritePolicyRow(uName, "N", false, nullptr);
      else
        WritePolicyRow(uName, "N", true, newPassword || prevnos <= 0 ? &list : nullptr);
    });
    return "success";
  } catch (const std::exception& e) {
    x->close();
    throw Exception(e.what());
  }
}

// Memberships and user go in one transaction. The name is matched as given; a failure returns its
// text.
std::string TQnProvider::RemoveUser(const std::string& uName) {
  try {
    RunInTransaction([&] {
      for (const char* table : {"qnuserlevelgroups", "qnusers"}) {
        x->SetSqlText(std::string("delete from ") + table + " where username = :u");
        x->parambyname("u")->SetAsString(uName);
        x->execsql();
        x->close();
      }
    });
    return "success";
  } catch (const std::exception& e) {
    x->close();
    return e.what();
  }
}

// Inserts one row per child element that names a group and removes nothing: clearing old rows and
// the transaction are the caller's part.
void TQnProvider::SaveUserLevelGroups(IXMLNode ug, const std::string& uName) {
  gf().Trace("Updating qnuserlevelgroups");
  gf().Trace("ug node : " + (ug ? ug.XML() : std::string()));
  const std::string dbType = dbm->Connection ? dbm->Connection->DbType : gf().dbase;
  // A date the workflow reads as open is null: an empty text is no date on
  // the servers' date columns.
  auto dateSql = [&](const std::string& text) -> std::string {
    if (text.empty()) return "null";
    // The converted date takes the place of :value in DbDateString. StrToDate throws on text that
    // is no date, which ends the caller's transaction.
    return gf().FindAndReplace(gf().DbDateString, ":value",
                               gf().ConvertToDBDateTime(LowerCase(dbType), StrToDate(text)));
  };
  for (const IXMLNode& m : ChildElements(ug)) {
    const std::string group = ValueOf(m, "USERGROUP");
    if (group.empty()) continue;
    const std::string sql = "insert into qnuserlevelgroups (USERNAME,USERGROUP,STARTDATE,ENDDATE) values (" +
                            x->Quote(uName) + "," + x->Quote(group) + "," +
                            dateSql(ValueOf(m, "STARTDATE")) + "," + dateSql(ValueOf(m, "ENDDATE")) + ")";
    gf().Trace("SQL Text : " + sql);
    x->close();
    x->SetSqlText(sql);
    x->execsql();
    x->close();
  }
}

// ---- passwords ----------------------------------------------------------------------

bool TQnProvider::CheckPreviousPasswords(const std::string& pwd, const std::string& uname) {
  // True when pwd matches none of the stored entries. The list to store next is left in prev_pwds
  // and nothing is written here; the caller passes it to WritePolicyRow.
  x->close();
  x->SetSqlText("select prevpwds from qnuserspwdpolicy where " + PolicyWhere(uname));
  x->open();
  std::string stored = x->eof() ? std::string() : x->fieldbyname("prevpwds")->AsString();
  x->close();
  std::vector<std::string> entries;
  // The walk below ends at the first empty part, so a leading comma would hide the whole list.
  const std::string list = !stored.empty() && stored[0] == ',' ? stored.substr(1) : stored;
  for (int p = 1;; ++p) {
    const std::string e = gf().GetNthString(list, p);
    if (e.empty()) break;
    entries.push_back(e);
  }
  for (const std::string& e : entries)
    if (PasswordListMatches(e, pwd)) {
      prev_pwds = stored;
      return false;
    }
  // The oldest entry stands first and makes room: with pwdprevnos 3, a,b,c and a new d become
  // b,c,d. The test for empty keeps erase off an empty list when the limit is 0.
  if (!entries.empty() && static_cast<int>(entries.size()) >= gf().pwdprevnos) entries.erase(entries.begin());
  entries.push_back(PasswordListEntry(pwd));
  prev_pwds.clear();
  for (const std::string& e : entries) prev_pwds += (prev_pwds.empty() ? "" : ",") + e;
  return true;
}

// Answers whether pwd is the stored password; the password itself is not handed out. A missing
// user reads as an empty one, so ChangePassword asks UserExists first.
bool TQnProvider::GetStoredPassword(const std::string& pwd, const std::string& uname) {
  x->close();
  x->SetSqlText("select password from qnusers where " + gf().SQLLower + "(username) = :u");
  x->parambyname("u")->SetAsString(LowerCase(uname));
  x->open();
  const std::string stored = x->eof() ? std::string() : x->fieldbyname("password")->AsString();
  x->close();
  return SamePassword(stored, pwd);
}

// An administrator's change needs the user to exist and skips the rules and the old password. The
// other path tests the rules, then the old password, then the earlier ones. These checks stand
// before the transaction, so a refusal leaves the tables untouched.
std::string TQnProvider::ChangePassword(const std::string& uname, IXMLNode enode,
                                        const std::string& FirstTime) {
  const bool byAdmin = LowerCase(ValueOf(enode, "changebyadmin")) == "yes";
  const std::string pwd = ValueOf(enode, "pwd");
  const int prevnos = gf().pwdprevnos;
  std::string list;
  if (byAdmin) {
    if (!UserExists(uname)) throw Exception("User \"" + uname + "\" does not exist");
  } else {
    // Trimmed for the rules only; the password is stored as given. With a minimum of 8, " abcdefg
    // " counts 7 and is refused.
    const std::string t = Trim(pwd);
    if (!t.empty() && gf().pwdalphanum && !gf().IsAlphaNumeric(t))
      throw Exception("Password should be Alpha Numeric");
    if (gf().pwdminchars > 0 && CharCount(t) < gf().pwdminchars)
      throw Exception("Password should be minimum " + IntToStr(gf().pwdminchars) + " characters");
    if (!UserExists(uname) || !GetStoredPassword(ValueOf(enode, "oldpwd"), uname))
      throw Exception("Incorrect old password.");
    if (prevnos > 0 && !pwd.empty()) {
      if (!CheckPreviousPasswords(pwd, uname))
        throw Exception("New password should not be same as last " + IntToStr(prevnos) + " passwords");
      list = prev_pwds;
    }
  }
  try {
    RunInTransaction([&] {
      x->SetSqlText(std::string("update qnusers set password = :password, isfirsttime = :firsttime") +
                    (byAdmin ? ", logintry = 0" : "") + " where " + gf().SQLLower + "(username) = :u");
      x->parambyname("password")->SetAsString(pwd);
      x->parambyname("firsttime")->SetAsString(FirstTime);
      x->parambyname("u")->SetAsString(LowerCase(uname));
      x->execsql();
      x->close();
      // Null keeps the stored list: for an administrator's change, and for an empty password while
      // a limit is set.
      if (byAdmin)
        WritePolicyRow(uname, "Y", false, nullptr);
      else
        WritePolicyRow(uname, "N", true, prevnos <= 0 || !pwd.empty() ? &list : nullptr);
    });
  } catch (const std::exception& e) {
    x->close();
    throw Exception(e.what());
  }
  // The wording follows FirstTime, which is also stored in isfirsttime, and not changebyadmin.
  return FirstTime == "T" ? "Password is reset" : "Password is changed successfully";
}

// ---- the editor's documents ---------------------------------------------------------

IXMLDocument TQnProvider::GetDetails() {
  IXMLDocument doc = LoadXMLData("<root></root>");
  IXMLNode root = doc->DocumentElement();
  const std::string L = gf().SQLLower;
  // Elements are numbered l1, l2 and so on in the order of the rows. There is no catch here, so
  // failures reach the caller.
  auto list = [&](const std::string& element, const std::string& sql, const std::string& column) {
    IXMLNode n = root.AddChild(element);
    x->close();
    x->SetSqlText(sql);
    x->open();
    for (int i = 1; !x->eof(); x->next(), ++i)
      n.AddChild("l" + IntToStr(i)).SetText(x->fieldbyname(column)->AsString());
    x->close();
  };
  // The group by drops the repeats; with select distinct, some servers refuse an order by on an
  // expression that is not selected.
  list("roles", "select rname from qnuseraccess group by rname order by " + L + "(rname)", "rname");
  list("usergroup", "select groupname from qnusergroups order by " + L + "(groupname)", "groupname");
  return doc;
}

// Lists the roles of qnuseraccess and ticks those the group holds. For a group that is not found,
// the role named default is ticked.
IXMLDocument TQnProvider::GetUserGroupDetails(const std::string& UserGrp) {
  IXMLDocument doc = LoadXMLData("<root></root>");
  IXMLNode root = doc->DocumentElement();
  x->close();
  x->SetSqlText("select userroles from qnusergroups where groupname = :g");
  x->parambyname("g")->SetAsString(UserGrp);
  x->open();
  const bool found = !x->eof();
  // Wrapped in commas so whole names match: "Sales,Admin" becomes ",sales,admin," and holds
  // ",admin," but not ",adm,".
  const std::string roles = found ? "," + LowerCase(x->fieldbyname("userroles")->AsString()) + "," : "";
  x->close();
  x->SetSqlText("select distinct rname from qnuseraccess");
  x->open();
  for (int i = 1; !x->eof(); x->next(), ++i) {
    const std::string r = x->fieldbyname("rname")->AsString();
    const bool checked = found ? roles.find("," + LowerCase(r) + ",") != std::string::npos : r == "default";
    IXMLNode n = root.AddChild("l" + IntToStr(i));
    n.SetText(r);
    n.SetAttribute("checked", checked ? "true" : "false");
  }
  x->close();
  return doc;
}

// A name without a row still gives a full document, with F for the flags, 0 for pwdexpdays and
// empty text for the group and the mail address.
IXMLDocument TQnProvider::GetUserDetails(const std::string& sUser) {
  IXMLDocument doc = LoadXMLData("<root></root>");
  IXMLNode root = doc->DocumentElement();
  x->close();
  x->SetSqlText(
      "select username,usergroup,build,tools,email,actflag,workflow,exportstruct,importstruct,manage,"
      "pwdexpdays from qnusers where username = :u");
  x->parambyname("u")->SetAsString(sUser);
  x->open();
  const bool found = !x->eof();
  // Reads the current row of x, so the calls have to come before x is closed.
  auto col = [&](const std::string& c, const std::string& absent) {
    return found ? x->fieldbyname(c)->AsString() : absent;
  };
  root.AddChild("uname").SetText(sUser);
  IXMLNode group = root.AddChild("usergroup");
  group.SetAttribute("value", col("usergroup", ""));
  root.AddChild("mailid").SetText(col("email", ""));
  // Element names on the left match those TUserRequest reads; the columns are named differently
  // for act, exp and imp.
  const std::pair<const char*, const char*> flags[] = {
      {"build", "build"}, {"tools", "tools"},          {"act", "actflag"},
      {"workflow", "workflow"}, {"exp", "exportstruct"}, {"imp", "importstruct"},
      {"manage", "manage"}};
  for (const auto& [element, column] : flags) root.AddChild(element).SetText(col(column, "F"));
  root.AddChild("pwdexpdays").SetText(col("pwdexpdays", "0"));
  x->close();

  std::unique_ptr<TXDS> m = dbm->GetXDS(nullptr);
  m->Setbuffered(true);
  m->SetStatement("select usergroup,startdate,enddate from qnuserlevelgroups where username = " +
                  m->Quote(sUser));
  m->open();
  const TSqlQuery* fields = m->Fields();
  for (; !m->eof(); m->next()) {
    IXMLNode row = group.AddChild("row");
    std::string last;
    for (int c = 0; c < fields->FieldCount(); ++c) {
      const std::string name = fields->FieldDef(c).Name;
      last = m->fieldbyname(name)->AsString();
      row.AddChild(name).SetText(last);
    }
    gf().Trace("CDS Value : " + last);
  }
  m->close();
  return doc;
}
