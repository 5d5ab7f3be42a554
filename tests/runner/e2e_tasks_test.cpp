// The host-facing tasks in a scheduled run of the program: a message sent to
// a group and a user, a message shown, an iview opened, which ends the walk,
// and the transaction forms that the roles of the run's user may open.
#include <gtest/gtest.h>

#include "tests/runner/e2e_fixture.h"

namespace e2e {
namespace {

class E2eTasks : public RunnerTest {
 protected:
  void SetUp() override {
    OpenProject();
    if (HasFatalFailure()) return;
    StoreDefinition("qnprops", "app",
                    "<root><app><appvars><who value=\"the night run\"/></appvars></app></root>");
    for (const char* row : {"'ann', 'sales', 1", "'bob', 'sales', 1", "'dan', 'admin', 2"})
      Exec(std::string("insert into qnusers (username, usergroup, groupno) values (") + row + ")");
    // Group 1's message table is the site's own; the project has group 2's.
    Exec("create table msgs1 as select * from msgs2 where 1 = 0");
  }
  // An action of the given steps, each "task|parameters"; a mark step last.
  void Store(const std::string& name, const std::vector<std::pair<std::string, std::string>>& steps) {
    std::string xml = "<root><" + name + " localnum=\"1\">";
    int n = 0;
    for (const auto& [task, params] : steps) {
      const std::string tag = "s" + std::to_string(++n);
      xml += "<" + tag + " op=\"5\" task=\"" + task + "\"><params>" + params + "</params></" + tag + ">";
    }
    const std::string tag = "s" + std::to_string(++n);
    xml += "<" + tag + " op=\"5\" task=\"scripts\"><params><expr><line>" +
           XmlEscape(ActionXml::Mark("after")) + "</line></expr></params></" + tag + ">";
    StoreDefinition("qnscheduler", name, xml + "</" + name + "></root>");
  }
};

TEST_F(E2eTasks, SendShowAndOpenAnIview) {
  Store("notify", {{"send",
                    "<groups>sales</groups><users>dan</users>"
                    "<msg><l0><a>Stock of</a><b>ink</b><c>is 'low'</c></l0></msg>"},
                   {"show message", "<lines><l0>Sent by :who today</l0></lines>"},
                   {"open iview", "<name>Stock</name><showin>popup</showin>"}});
  ASSERT_EQ(RunAction("notify"), 0) << ErrorLog();

  const std::string text = " Stock of ink is 'low'";
  EXPECT_EQ(Rows("select msgto, msgfrom, msg, msgno from msgs1 order by msgto"),
            (std::vector<std::string>{"ann|clerk|" + text + "|1", "bob|clerk|" + text + "|1"}));
  EXPECT_EQ(Rows("select msgto, msg from msgs2"), (std::vector<std::string>{"dan|" + text}));
  // Opening the iview moves the host away: the walk ends after it.
  EXPECT_TRUE(Marks().empty());

  const std::string t = Trace();
  for (const char* line : {"Executing Send Service", "Group sales", "Users dan",
                           "Message :  Stock of ink is 'low'", "Executing task send over",
                           "Executing task show message over", "n node<params><name>Stock</name><showin>popup</showin></params>",
                           "Stock,pop,", "Executing task open iview over", "Action Execution over - notify"})
    EXPECT_TRUE(HasLine(t, line)) << line << "\n" << t;
  EXPECT_TRUE(HasLineStartingWith(t, "System Date ")) << t;
  EXPECT_EQ(ErrorLog(), "");
}

// The run takes its user's roles from the user's groups that hold on the
// day: a form granted to one of them opens, one granted only to a group that
// has ended (or not begun) is refused, and a user without any role sees
// every form.
class E2eRoles : public E2eTasks, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    OpenProject(GetParam());
    if (HasFatalFailure()) return;
    for (const char* name : {"sales", "stock", "ledger"}) StoreDefinition("tstructs", name, "<root/>");
    Exec("insert into qnusergroups (groupname, userroles) values ('counter', 'sellers, clerks'), "
         "('store', 'stockers'), ('books', 'keepers')");
    Exec("insert into qnuserlevelgroups (username, usergroup, startdate, enddate) values "
         "('clerk', 'counter', null, null), ('clerk', 'store', null, '2000-01-01'), "
         "('clerk', 'books', '2999-01-01', null)");
    Exec("insert into qnuseraccess (rname, sname, stype, blobno) values ('clerks', 'sales', 't', 1), "
         "('stockers', 'stock', 't', 1), ('keepers', 'ledger', 't', 1)");
  }
  int Open(const std::string& form) {
    ForgetRun();
    Store("opener", {{"open tstruct", "<name>" + form + "</name>"}});
    return RunAction("opener");
  }
};

TEST_P(E2eRoles, TheFormsTheUsersRolesMayOpen) {
  const std::string refused = "\\uDoCoreAction\\ExecTask - User does not have access to the structure...";
  ASSERT_EQ(Open("Sales"), 0) << ErrorLog();
  EXPECT_EQ(ErrorLog(), "");
  EXPECT_TRUE(HasLine(Trace(), "User roles : sellers,clerks")) << Trace();
  EXPECT_TRUE(HasLine(Trace(), "Executing task open tstruct over")) << Trace();

  for (const char* form : {"Stock", "Ledger"}) {
    SCOPED_TRACE(form);
    EXPECT_EQ(Open(form), 1);
    EXPECT_TRUE(HasLine(ErrorLog(), refused)) << ErrorLog();
    EXPECT_TRUE(HasLine(Trace(), "Error in Executing task open tstruct")) << Trace();
  }

  Exec("delete from qnuserlevelgroups where username = 'clerk'");
  ASSERT_EQ(Open("Stock"), 0) << ErrorLog();
  EXPECT_TRUE(HasLine(Trace(), "User roles : default")) << Trace();
  EXPECT_EQ(ErrorLog(), "");
}

INSTANTIATE_TEST_SUITE_P(Kinds, E2eRoles, ::testing::Values("postgre", "mysql"),
                         [](const auto& info) { return info.param == "postgre" ? "PostgreSQL" : "MariaDB"; });

}  // namespace
}  // namespace e2e
