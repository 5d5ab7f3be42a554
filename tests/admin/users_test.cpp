// Users, groups, memberships and role grants through the provider on
// PostgreSQL and MariaDB: one table of cases with their answers or raises
// and the rows they leave, the writes that must leave nothing behind when a
// later statement fails, and the role test's text on every kind.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/uDialect.h"
#include "tests/admin/admin_fixture.h"

namespace {

using admintest::AdminServerTest;

// Most tests here are tables of cases handed to Run, which checks the provider's answer and then
// the rows left in the database. A refusal is therefore also checked for having written nothing.
class AdminUsers : public AdminServerTest {
 protected:
  // act is a function, not a result, because the provider may be called only after the tables are
  // emptied and the setup statements have run.
  struct TCase {
    const char* what;
    std::vector<std::string> setup;
    std::function<std::string()> act;
    std::string answer;
    std::vector<std::pair<std::string, std::string>> rows;  // query, rows it must give
  };
  // Every case starts from cleaned tables and a policy without character rule, minimum length or
  // previous-password list. A case that needs another policy sets it inside its act, which runs
  // after this reset.
  void Run(const std::vector<TCase>& cases) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.what);
      Clean();
      Policy(false, 0, 0);
      for (const auto& s : c.setup) Exec(s);
      // Outcome turns an exception into "raise: " and its message, so one expected text covers
      // both ways a call can fail: by its answer or by raising.
      EXPECT_EQ(Outcome(c.act), c.answer);
      for (const auto& [sql, expected] : c.rows) EXPECT_EQ(Rows(sql), expected) << sql;
    }
  }
};

// The arguments go into the statement as they are, here and in the helpers below, so a value with
// a quote in it would break the SQL.
std::string Group(int no, const std::string& name, const std::string& roles) {
  return "insert into qnusergroups (groupno, groupname, userroles, actflag) values (" + std::to_string(no) +
         ", '" + name + "', '" + roles + "', 'T')";
}
// groupno is 1 whatever group is named, so a changed number in a result shows that an update
// looked the group up. The cases also count on build F, logintry 3 and isfirsttime T as the state
// before the call.
std::string User(const std::string& name, const std::string& pwd, const std::string& group = "sales") {
  return "insert into qnusers (username, password, usergroup, groupno, build, logintry, isfirsttime) values ('" +
         name + "', '" + pwd + "', '" + group + "', 1, 'F', 3, 'T')";
}
// No dates are set, so such a membership ends in two empty fields when read with kMembers:
// "ravi,sales,,".
std::string Member(const std::string& user, const std::string& group) {
  return "insert into qnuserlevelgroups (username, usergroup) values ('" + user + "', '" + group + "')";
}
std::string Grant(const std::string& role) {
  return "insert into qnuseraccess (rname, sname, stype, blobno) values ('" + role + "', 'sorder', 't', 1)";
}
// pwdchangedate is left null, which lets kPolicyDated tell whether the provider's write dated the
// row.
std::string PolicyRow(const std::string& user, const std::string& list) {
  return "insert into qnuserspwdpolicy (username, pwdchange, prevpwds) values ('" + user + "', 'N', '" + list +
         "')";
}

// Fields are joined by commas and rows by "|", and roles contain commas themselves:
// "1,Sales,admin,sales,F" is group 1 with the roles "admin,sales" and flag F.
const char* kGroups = "select groupno, groupname, userroles, actflag from qnusergroups order by groupno";
const char* kGrants = "select rname from qnuseraccess order by rname";
// The expected texts depend on this column order; empty places between commas are columns the
// request did not fill.
const char* kUsers =
    "select username, password, usergroup, groupno, build, tools, workflow, actflag, email, exportstruct, "
    "importstruct, manage, isfirsttime, pwdexpdays from qnusers order by username";
// Sorting by startdate within a group keeps two periods of the same group in a fixed order.
const char* kMembers =
    "select username, usergroup, startdate, enddate from qnuserlevelgroups order by usergroup, startdate";
const char* kPolicy = "select username, pwdchange, prevpwds from qnuserspwdpolicy order by username";
// Counts dated rows instead of reading the date, which differs with each run.
const char* kPolicyDated = "select count(*) from qnuserspwdpolicy where pwdchangedate is not null";

// Every column of the request; the memberships: one dated from a start
// only, one without a group (skipped), two periods of one group.
const char* kFullRequest =
    "<user><usergroup>SALES</usergroup><pwd>Pa ss'1</pwd><build>t</build><tools>f</tools>"
    "<workflow>t</workflow><act>t</act><mailid>ravi@example.com</mailid><exp>t</exp><imp>F</imp>"
    "<manage>f</manage><pwdexpdays>30</pwdexpdays><ug>"
    "<g><USERGROUP>sales</USERGROUP><STARTDATE>05/01/2026</STARTDATE><ENDDATE></ENDDATE></g>"
    "<g><USERGROUP></USERGROUP><STARTDATE>01/01/2026</STARTDATE></g>"
    "<g><USERGROUP>stores</USERGROUP><STARTDATE>01/03/2026</STARTDATE><ENDDATE>31/03/2026</ENDDATE></g>"
    "<g><USERGROUP>stores</USERGROUP><STARTDATE>01/06/2026</STARTDATE><ENDDATE>30/06/2026</ENDDATE></g>"
    "</ug></user>";
// Three rows from four entries, as the one without a group is skipped. The dates are read day
// first, so 05/01/2026 becomes 5 January, and an empty end date stays empty.
const char* kFullMembers =
    "ravi,sales,2026-01-05 00:00:00,|ravi,stores,2026-03-01 00:00:00,2026-03-31 00:00:00|"
    "ravi,stores,2026-06-01 00:00:00,2026-06-30 00:00:00";

// Adding a group looks for the name without regard to case, while updating leaves the comparison
// to the server, hence the two expectations chosen by CaseBlindServer. A new number is the highest
// plus 1, so after 7 and 3 comes 8 and gaps are not filled. Roles are matched as whole list items:
// "sales" is free although "salesadmin" is in use. For "a,b,c,,d" only b goes: a and c are in use,
// and d stands behind the empty part.
TEST_P(AdminUsers, GroupsAndRoles) {
  Run({
      {"a group of another letter case exists: refused as the answer, nothing inserted",
       {Group(4, "sales", "sales")},
       [&] { return prov->AddUserGroup("Sales", "admin", "x", "T"); },
       "Usergroup already exists",
       {{kGroups, "4,sales,sales,T"}}},
      {"the first group takes number 1",
       {},
       [&] { return prov->AddUserGroup("Sales", "admin,sales", "ignored", "t"); },
       "success",
       {{kGroups, "1,Sales,admin,sales,t"}}},
      {"a new group takes the highest number plus 1",
       {Group(7, "stores", "stock"), Group(3, "admin", "default")},
       [&] { return prov->AddUserGroup("O'Neil", "sales", "", "F"); },
       "success",
       {{kGroups, "3,admin,default,T|7,stores,stock,T|8,O'Neil,sales,F"}}},
      {"an update matches the group name exactly: no row changes, and that is success",
       {Group(1, "Sales", "sales")},
       [&] { return prov->UpdateUserGroup("sales", "admin", "", "F"); },
       "success",
       {{kGroups, CaseBlindServer() ? "1,Sales,admin,F" : "1,Sales,sales,T"}}},
      {"an update sets the roles and the flag",
       {Group(1, "Sales", "sales")},
       [&] { return prov->UpdateUserGroup("Sales", "admin,sales", "", "F"); },
       "success",
       {{kGroups, "1,Sales,admin,sales,F"}}},
      {"a group with members is not removed, and that is raised",
       {Group(1, "sales", "sales"), Member("ravi", "sales")},
       [&] { return prov->RemoveUserGroup("sales"); },
       "raise: Since this role has been assigned to users, it can't be deleted",
       {{kGroups, "1,sales,sales,T"}}},
      {"a removed group loses its message table",
       {Group(2, "sales", "sales"), Group(1, "stores", "stock"),
        "create table msgs1 as select * from msgs2 where 1 = 0"},
       [&] {
         // The message table is named after the group's number: sales is number 2 and owns msgs2,
         // while msgs1 belongs to stores and must stay. The removal has its own statement so that
         // it is finished before the tables are looked for.
         const std::string answer = prov->RemoveUserGroup("sales");
         return answer + (TablePresent("msgs2") ? " msgs2 kept" : " msgs2 dropped") +
                (TablePresent("msgs1") ? ", msgs1 kept" : ", msgs1 dropped");
       },
       "success msgs2 dropped, msgs1 kept",
       {{kGroups, "1,stores,stock,T"}}},
      {"a group without a message table, or without a number, goes all the same",
       {Group(9, "sales", "sales"), "insert into qnusergroups (groupname) values ('stores')"},
       [&] { return prov->RemoveUserGroup("sales") + " " + prov->RemoveUserGroup("stores"); },
       "success success",
       {{kGroups, ""}}},
      {"a role whose name only sits inside another group role is free",
       {Group(1, "sales", "admin,salesadmin"), Grant("sales"), Grant("admin")},
       [&] { return prov->RemoveRole("sales"); },
       "success",
       {{kGrants, "admin"}}},
      {"a role in use keeps its grants",
       {Group(1, "sales", "admin,salesadmin"), Grant("admin")},
       [&] { return prov->RemoveRole("admin"); },
       "Since admin assigned to User Roles, can't be deleted",
       {{kGrants, "admin"}}},
      {"two free roles both go",
       {Group(1, "sales", "c"), Grant("a"), Grant("b"), Grant("c")},
       [&] { return prov->RemoveRole("a,b"); },
       "success",
       {{kGrants, "c"}}},
      {"of a list only the free roles go, the others are named; the list ends at an empty part",
       {Group(1, "sales", "x,a"), Group(2, "stores", "c"), Grant("a"), Grant("b"), Grant("c"), Grant("d")},
       [&] { return prov->RemoveRole("a,b,c,,d"); },
       "Since a,c assigned to User Roles, can't be deleted",
       {{kGrants, "a|c|d"}}},
  });
}

// AddUser and UpdateUser write the user row, the memberships and the policy row. The group number
// is looked up without regard to case, so "SALES" finds group 2, "Sales", while the user row keeps
// the request's spelling; an unknown group gives 0. A missing ug leaves memberships alone, and an
// empty one is an error. Who makes the change decides the policy row: an administrator's sets
// pwdchange Y and keeps the list, the user's own sets N.
TEST_P(AdminUsers, AddUpdateAndRemoveUsers) {
  // A membership without dates. The cases hold it by reference, which works because Run finishes
  // before this function returns.
  const std::string oneMember = "<ug><g><USERGROUP>stores</USERGROUP></g></ug>";
  Run({
      {"a new user: flags upper-cased where the request says, its group number, every membership "
       "period, the policy row",
       {Group(2, "Sales", "sales")},
       [&] { return prov->AddUser("ravi", Request(kFullRequest)); },
       "success",
       {{kUsers, "ravi,Pa ss'1,SALES,2,T,F,T,T,ravi@example.com,t,F,f,T,30"},
        {kMembers, kFullMembers},
        {kPolicy, "ravi,N,"},
        {kPolicyDated, "1"}}},
      {"a user of no known group gets number 0 and pwdexpdays 0; without ug no membership",
       {},
       [&] { return prov->AddUser("mona", Request("<user><usergroup>none</usergroup><build>f</build></user>")); },
       "success",
       {{kUsers, "mona,,none,0,F,,,,,,,,T,0"}, {kMembers, ""}, {kPolicy, "mona,N,"}}},
      {"the name compared case-blind: Admin gets no policy row",
       {},
       [&] { return prov->AddUser("Admin", Request("<user>" + oneMember + "</user>")); },
       "success",
       {{"select username from qnusers", "Admin"}, {kMembers, "Admin,stores,,"}, {kPolicy, ""}}},
      {"a user name taken in another letter case",
       {User("Ravi", "x")},
       [&] { return prov->AddUser("ravi", Request("<user/>")); },
       "raise: Username already exists",
       {{"select username from qnusers", "Ravi"}}},
      {"an empty ug: raised before anything is written",
       {},
       [&] { return prov->AddUser("ravi", Request("<user><ug/></user>")); },
       "raise: Usergroups is not assigned to this user",
       {{kUsers, ""}, {kPolicy, ""}}},
      {"a membership date that is no date: raised, and no user row stays",
       {},
       [&] {
         // Dates are expected as day/month/year, so the year-first form fails. The user row must
         // not remain without its membership.
         return prov->AddUser("ravi", Request("<user><ug><g><USERGROUP>sales</USERGROUP>"
                                              "<STARTDATE>2026-01-05</STARTDATE></g></ug></user>"));
       },
       "raise: '2026-01-05' is not a valid date",
       {{kUsers, ""}, {kMembers, ""}, {kPolicy, ""}}},
      {"a group number beyond the user's column fails the write with the server's message",
       {Group(1000, "big", "sales")},
       [&] { return Outcome([&] { return prov->AddUser("ravi", Request("<user><usergroup>big</usergroup></user>")); }).substr(0, 7); },
       "raise: ",
       {{kUsers, ""}, {kPolicy, ""}}},
      {"an update: exact name for the user row, case-blind for the memberships; the password kept "
       "when none is sent",
       {Group(2, "stores", "stock"), User("ravi", "old"), Member("ravi", "sales"), Member("RAVI", "admin")},
       [&] {
         // Not all flags are treated alike: build and tools come out as "T", but workflow and act
         // stay "t" on an update, whereas AddUser stores those two in capitals as well. Both old
         // memberships, ravi's and RAVI's, make way for the single one sent.
         return prov->UpdateUser("ravi", Request("<user><usergroup>Stores</usergroup><build>t</build><tools>t</tools>"
                                                 "<workflow>t</workflow><act>t</act><exp>T</exp>" +
                                                 oneMember + "</user>"));
       },
       "success",
       {{kUsers, "ravi,old,Stores,2,T,T,t,t,,T,,,F,0"},
        {kMembers, "ravi,stores,,"},
        {"select logintry from qnusers", "3"},
        {kPolicy, "ravi,N,"}}},
      {"an update of another letter case changes no user row but replaces the memberships",
       {User("Ravi", "old"), Member("Ravi", "sales")},
       [&] { return prov->UpdateUser("ravi", Request("<user><pwd>new</pwd>" + oneMember + "</user>")); },
       "success",
       {{"select username, password, isfirsttime from qnusers", CaseBlindServer() ? "Ravi,new,F" : "Ravi,old,T"},
        {kMembers, "ravi,stores,,"}}},
      {"an update without ug keeps the memberships; a new password is written",
       {User("ravi", "old"), Member("ravi", "sales")},
       [&] { return prov->UpdateUser("ravi", Request("<user><pwd>N3w</pwd></user>")); },
       "success",
       {{"select password from qnusers", "N3w"}, {kMembers, "ravi,sales,,"}}},
      {"an empty ug on update: raised before anything is written",
       {User("ravi", "old"), Member("ravi", "sales")},
       [&] { return prov->UpdateUser("ravi", Request("<user><pwd>new</pwd><ug/></user>")); },
       "raise: Usergroups is not assigned to this user",
       {{"select password, isfirsttime from qnusers", "old,T"}, {kMembers, "ravi,sales,,"}}},
      {"an administrator's change (YES in capitals): no previous-password check, logintry 0, pwdchange Y, "
       "the list kept",
       {User("ravi", "old"), PolicyRow("ravi", "old,older")},
       [&] {
         // With a count of 2 the user's own change to "OLDER" would be refused, since "older" is
         // in the list. Setting it here shows that changebyadmin is what skips the check, and that
         // its value may be in capitals.
         Policy(false, 0, 2);
         return prov->UpdateUser("ravi", Request("<user changebyadmin=\"YES\"><pwd>OLDER</pwd></user>"));
       },
       "success",
       {{"select password, logintry from qnusers", "OLDER,0"}, {kPolicy, "ravi,Y,old,older"}}},
      {"the user's own change repeating a previous password (other case): refused, nothing written",
       {User("ravi", "old"), PolicyRow("ravi", "old,older")},
       [&] {
         // The same password and list as in the case before, now without changebyadmin. The build
         // flag sent along must stay F too, which shows that the check comes before the user row
         // is written.
         Policy(false, 0, 2);
         return prov->UpdateUser("ravi", Request("<user><pwd>OLDER</pwd><build>T</build></user>"));
       },
       "raise: New password should not be same as last 2 passwords",
       {{"select password, build, isfirsttime from qnusers", "old,F,T"}, {kPolicy, "ravi,N,old,older"}}},
      {"the user's own change without a password keeps the list whole",
       {User("ravi", "old"), PolicyRow("ravi", "a,b")},
       [&] {
         // No password is sent, so there is nothing to add to the list: "a,b" stays, yet the
         // policy row is dated and set to N.
         Policy(false, 0, 2);
         return prov->UpdateUser("ravi", Request("<user><build>t</build></user>"));
       },
       "success",
       {{"select password, build from qnusers", "old,T"}, {kPolicy, "ravi,N,a,b"}, {kPolicyDated, "1"}}},
      {"with no list kept (pwdprevnos 0) the user's own change writes an empty list",
       {User("ravi", "old"), PolicyRow("ravi", "a,b")},
       [&] { return prov->UpdateUser("ravi", Request("<user><pwd>new</pwd></user>")); },
       "success",
       {{"select password from qnusers", "new"}, {kPolicy, "ravi,N,"}}},
      {"admin's own change writes only pwdchange N",
       {User("admin", "old"), PolicyRow("admin", "a")},
       [&] {
         // For another user this policy would add the new password to the list and date the row.
         // For admin the list stays "a" and the date stays null.
         Policy(false, 0, 2);
         return prov->UpdateUser("admin", Request("<user><pwd>new</pwd></user>"));
       },
       "success",
       {{"select password from qnusers", "new"}, {kPolicy, "admin,N,a"}, {kPolicyDated, "0"}}},
      {"a removal matches the name as the server compares it and leaves the policy row",
       {User("Ravi", "y"), User("mona", "z"), Member("ravi", "sales"), Member("Ravi", "stores"),
        PolicyRow("ravi", "")},
       [&] { return prov->RemoveUser("ravi"); },
       "success",
       {{"select username from qnusers order by username", CaseBlindServer() ? "mona" : "Ravi|mona"},
        {kMembers, CaseBlindServer() ? "" : "Ravi,stores,,"},
        {kPolicy, "ravi,N,"}}},
  });
}

// Each of these writes in one transaction: a later statement that fails
// takes the earlier ones back.
TEST_P(AdminUsers, FailedWritesLeaveNothing) {
  // Each part makes a different statement fail by changing the tables, then checks that the writes
  // before it were undone.
  Exec(Group(1, "sales", "sales"));
  // The table is moved out of the way, so adding the membership cannot succeed.
  Exec("alter table qnuserlevelgroups rename to qnulg_away");
  const std::string add = Outcome([&] {
    return prov->AddUser("ravi", Request("<user><ug><g><USERGROUP>sales</USERGROUP></g></ug></user>"));
  });
  EXPECT_EQ(add.rfind("raise: ", 0), 0u) << add;
  // The table's name in the message shows that the call failed at the intended statement and not
  // earlier for some other reason.
  EXPECT_NE(add.find("qnuserlevelgroups"), std::string::npos) << add;
  EXPECT_EQ(Rows(kUsers), "");
  EXPECT_EQ(Rows(kPolicy), "");

  // The user's row is updated, then the membership insert fails.
  Exec(User("ravi", "old"));
  // A replacement table whose usergroup takes three characters: "abc" fits, while the 13
  // characters of "much too long" do not.
  Exec("create table qnuserlevelgroups (username varchar(30), usergroup varchar(3))");
  Exec(Member("ravi", "abc"));
  const std::string upd = Outcome([&] {
    return prov->UpdateUser("ravi", Request("<user><pwd>new</pwd><ug><g><USERGROUP>much too long</USERGROUP>"
                                            "</g></ug></user>"));
  });
  EXPECT_EQ(upd.rfind("raise: ", 0), 0u) << upd;
  EXPECT_EQ(Rows("select password, isfirsttime from qnusers"), "old,T");
  // The old membership is still there as well, so its replacement was undone together with the
  // password change.
  EXPECT_EQ(Rows("select username, usergroup from qnuserlevelgroups"), "ravi,abc");
  EXPECT_EQ(Rows(kPolicy), "");

  // The memberships go, then the user's row fails to go.
  Exec("drop table qnuserlevelgroups");
  // The drop has to come first, because the original table can take its name back only once the
  // replacement is gone.
  Exec("alter table qnulg_away rename to qnuserlevelgroups");
  Exec(Member("ravi", "sales"));
  Exec("alter table qnusers rename to qnusers_away");
  // Called without Outcome: RemoveUser hands a failure back as its answer, unlike AddUser and
  // UpdateUser, which raise.
  const std::string rem = prov->RemoveUser("ravi");
  EXPECT_NE(rem, "success");
  EXPECT_NE(rem.find("qnusers"), std::string::npos) << rem;
  // The membership had been deleted before the user row failed, and the rollback brings it back.
  EXPECT_EQ(Rows("select username, usergroup from qnuserlevelgroups"), "ravi,sales");
}

// Covers AdminUsers alone; the role test below uses a fake connection and needs no server.
INSTANTIATE_TEST_SUITE_P(Servers, AdminUsers, ::testing::Values("postgre", "mysql"));

// ---- the role test per kind, on the scripted fake -----------------------------------

class AdminRoleText : public qntest::TempStartFolder {};

// Checks the statements DeleteRole sends for each database kind, without running them on a
// database.
TEST_F(AdminRoleText, GroupsHoldingARoleAreFoundByTheKindsTextJoin) {
  struct Case {
    const char* kind;
    const char* test;
  };
  // The expression puts a comma at both ends of the role list, so a role can be looked for as a
  // whole item: ",admin,salesadmin," contains ",admin," but not ",sales,". How texts are joined
  // differs by kind: a plus sign, CONCAT or two bars.
  const Case cases[] = {
      {"ms sql", "','+userroles+','"},
      {"mysql", "CONCAT(',',userroles,',')"},
      {"postgre", "','||userroles||','"},
      {"oracle", "','||userroles||','"},
      {"access", "','||userroles||','"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    auto mgr = std::make_unique<TDBManager>();
    TFakeConnection* fake = dbmtest::FakeConnected(*mgr, "rolefake", c.kind);
    // The dialect is set before the provider is created, so the statements are built for this
    // kind.
    ApplyDialect(*mgr->gf, c.kind);
    mgr->gf->DoDebug->Zyv_logfname = StartPath() + "Errorslog\\vykerrorlog.txt";
    // The fake answers the group query with no rows, meaning that no group holds the role; that
    // lets DeleteRole go on to delete the grants.
    fake->Returns("from qnusergroups", {FakeColumn("groupname")}, {});
    {
      TQnProvider prov(mgr.get());
      // Cleared after the provider exists, so that anything sent while it was being set up does
      // not count towards the two statements expected below.
      fake->ClearLog();
      // The quote in the name would end a text literal early if the role were written into the
      // statement. An empty answer means success here.
      EXPECT_EQ(prov.DeleteRole("o'sales"), "");
    }
    // Line ends are taken out first, so the comparison does not depend on how the statement is
    // broken into lines.
    const auto sent = qntest::WithoutLineEnds(fake->Statements());
    // Exactly two, in this order: the lookup of groups holding the role, then the delete.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], std::string("select groupname from qnusergroups where ") + c.test + " like ?");
    EXPECT_EQ(sent[1], "delete from qnuseraccess where rname = ?");
    // The role name travels as a parameter, never in the text.
    ASSERT_FALSE(fake->Log()[0].Params.empty());
  }
}

}  // namespace
