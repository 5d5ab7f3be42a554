// The user-administration editor's documents on PostgreSQL and MariaDB,
// parsed and compared as trees: roles and groups, a group's roles with their
// check marks, and one user's settings with the memberships.

#include <algorithm>
#include <string>
#include <vector>

#include "tests/admin/admin_fixture.h"

namespace {

using admintest::AdminServerTest;

class AdminDetails : public AdminServerTest {
 protected:
  void Grant(const std::string& role, const std::string& sname) {
    Exec("insert into qnuseraccess (rname, sname, stype, blobno) values ('" + role + "', '" + sname + "', 't', 1)");
  }
  void Group(const std::string& name, const std::string& roles) {
    Exec("insert into qnusergroups (groupno, groupname, userroles) values (1, '" + name + "', '" + roles + "')");
  }
  // The tree of a document, re-parsed: the same serialisation for equal
  // trees whatever produced them.
  static std::string Tree(const IXMLDocument& d) { return d ? LoadXMLData(d->XML())->XML() : "nil"; }
  static std::string Tree(const std::string& xml) { return LoadXMLData(xml)->XML(); }
  // The roles of GetUserGroupDetails come in the server's order: compared
  // as a set of role=checked pairs, with the element names counted apart.
  static std::string Marks(const IXMLDocument& d) {
    std::vector<std::string> out;
    const IXMLNodeList list = d->DocumentElement().ChildNodes();
    for (int i = 0; i < list.Count(); ++i) {
      EXPECT_EQ(list[i].NodeName(), "l" + std::to_string(i + 1));
      out.push_back(list[i].Text() + "=" + list[i].Attribute("checked"));
    }
    std::sort(out.begin(), out.end());
    std::string all;
    for (const auto& s : out) all += (all.empty() ? "" : " ") + s;
    return all;
  }
};

TEST_P(AdminDetails, RolesAndGroups) {
  EXPECT_EQ(Tree(prov->GetDetails()), Tree("<root><roles/><usergroup/></root>"));
  EXPECT_EQ(Tree(prov->GetUserGroupDetails("sales")), Tree("<root/>"));

  Grant("sales", "sorder");
  Grant("sales", "pinv");
  Grant("Admin", "sorder");
  Grant("default", "sorder");
  Grant("buyer", "pinv");
  Exec("insert into qnusergroups (groupno, groupname, userroles) values (1, 'stores', 'buyer')");
  Exec("insert into qnusergroups (groupno, groupname, userroles) values (2, 'Accounts', 'sales')");
  // Sorted case-blind, each role once.
  EXPECT_EQ(Tree(prov->GetDetails()),
            Tree("<root><roles><l1>Admin</l1><l2>buyer</l2><l3>default</l3><l4>sales</l4></roles>"
                 "<usergroup><l1>Accounts</l1><l2>stores</l2></usergroup></root>"));

  // A second spelling of default is a role of its own where the server
  // tells the two apart.
  const bool two = !CaseBlindServer();
  if (two) Grant("Default", "pinv");
  const std::string D = two ? " Default=false" : "";
  const std::string DD = two ? " Default=true" : "";
  struct Case {
    const char* group;
    const char* roles;  // null for no such group
    std::string marks;
  };
  const Case cases[] = {
      // No such group: only the role spelled exactly "default".
      {"nosuch", nullptr, "Admin=false" + D + " buyer=false default=true sales=false"},
      {"g1", "Admin,Sales", "Admin=true" + D + " buyer=false default=false sales=true"},
      {"g2", "admin,SALES", "Admin=true" + D + " buyer=false default=false sales=true"},
      // Blanks are part of a name: " admin" is no role.
      {"g3", "sales, admin", "Admin=false" + D + " buyer=false default=false sales=true"},
      {"g4", "DEFAULT", "Admin=false" + DD + " buyer=false default=true sales=false"},
      // The group is found by its name as the server compares it.
      {"G1", nullptr,
       CaseBlindServer() ? "Admin=true buyer=false default=false sales=true"
                         : "Admin=false Default=false buyer=false default=true sales=false"},
  };
  Exec("delete from qnusergroups");
  for (const Case& c : cases)
    if (c.roles) Group(c.group, c.roles);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    EXPECT_EQ(Marks(prov->GetUserGroupDetails(c.group)), c.marks);
  }
}

TEST_P(AdminDetails, UserSettingsAndMemberships) {
  KeepTrace(*gf);
  Exec("insert into qnusers (username, usergroup, build, tools, email, actflag, workflow, exportstruct, "
       "importstruct, manage, pwdexpdays) values ('Ravi', 'Sales', 'T', 'F', 'ravi@example.com', 'T', 'F', 'T', "
       "'F', 'T', 45)");
  Exec("insert into qnuserlevelgroups (username, usergroup, startdate, enddate) values "
       "('Ravi', 'sales', '2026-01-05', null)");
  Exec("insert into qnuserlevelgroups (username, usergroup, startdate, enddate) values "
       "('ghost', 'stores', '2026-03-01', '2026-03-31')");
  Exec("insert into qnuserlevelgroups (username, usergroup) values ('ghost', 'admin')");

  EXPECT_EQ(Tree(prov->GetUserDetails("Ravi")),
            Tree("<root><uname>Ravi</uname><usergroup value=\"Sales\"><row><usergroup>sales</usergroup>"
                 "<startdate>05/01/2026</startdate><enddate/></row></usergroup>"
                 "<mailid>ravi@example.com</mailid><build>T</build><tools>F</tools><act>T</act>"
                 "<workflow>F</workflow><exp>T</exp><imp>F</imp><manage>T</manage><pwdexpdays>45</pwdexpdays></root>"));
  EXPECT_TRUE(Traced("CDS Value : "));

  // A name without a user row: the defaults, and still its memberships.
  const IXMLDocument ghost = prov->GetUserDetails("ghost");
  const std::string rows[] = {
      "<row><usergroup>stores</usergroup><startdate>01/03/2026</startdate><enddate>31/03/2026</enddate></row>"
      "<row><usergroup>admin</usergroup><startdate/><enddate/></row>",
      "<row><usergroup>admin</usergroup><startdate/><enddate/></row>"
      "<row><usergroup>stores</usergroup><startdate>01/03/2026</startdate><enddate>31/03/2026</enddate></row>"};
  auto expected = [](const std::string& r) {
    return Tree("<root><uname>ghost</uname><usergroup value=\"\">" + r +
                "</usergroup><mailid/><build>F</build><tools>F</tools><act>F</act><workflow>F</workflow>"
                "<exp>F</exp><imp>F</imp><manage>F</manage><pwdexpdays>0</pwdexpdays></root>");
  };
  const std::string got = Tree(ghost);
  EXPECT_TRUE(got == expected(rows[0]) || got == expected(rows[1])) << got;
  // The name as the server compares it: "ravi" is Ravi only where case
  // is not told apart.
  if (!CaseBlindServer())
    EXPECT_EQ(Tree(prov->GetUserDetails("ravi")),
              Tree("<root><uname>ravi</uname><usergroup value=\"\"/><mailid/><build>F</build><tools>F</tools>"
                   "<act>F</act><workflow>F</workflow><exp>F</exp><imp>F</imp><manage>F</manage>"
                   "<pwdexpdays>0</pwdexpdays></root>"));
  else
    EXPECT_EQ(prov->GetUserDetails("ravi")->DocumentElement().ChildNodes().FindNode("mailid").Text(),
              "ravi@example.com");
}

INSTANTIATE_TEST_SUITE_P(Servers, AdminDetails, ::testing::Values("postgre", "mysql"));

}  // namespace
