// Roles, users, user identity fields and delegations on PostgreSQL and
// MariaDB.

#include <gtest/gtest.h>

#include <algorithm>

#include "db/uIdentifier.h"
#include "platform/rtl/Exceptions.h"
#include "tests/workflow/workflow_fixture.h"

namespace {

using wftest::Items;
using wftest::Lines;
using wftest::WorkflowServerTest;

TStringList List(std::initializer_list<const char*> items) {
  TStringList l;
  for (const char* s : items) l.Add(s);
  return l;
}

class WorkflowUsers : public WorkflowServerTest {
 protected:
  Lines Roles() {
    std::unique_ptr<TXDS> ds = wf->GetRoles();
    Lines out;
    for (; !ds->eof(); ds->next()) out.push_back(ds->fieldbyname("rname")->AsString());
    return out;
  }
  Lines Registered() {
    return Column(
        "select concat(fldname, ':', fldtype, ':', fldwidth, ':', fldordno) from "
        "qntempuserfields order by fldordno");
  }
  void AppVars(std::initializer_list<const char*> entries) {
    gf->AppVars = std::make_unique<TStringList>();
    for (const char* e : entries) gf->AppVars->Add(e);
  }
};

TEST_P(WorkflowUsers, RolesAndUsers) {
  Exec("insert into qnusergroups (groupname) values ('stores')");
  Exec("insert into qnusergroups (groupname) values ('admin')");
  Exec("insert into qnusergroups (groupname) values ('sales')");
  EXPECT_EQ(Roles(), (Lines{"admin", "sales", "stores"}));

  Exec("alter table qnusergroups add active varchar(1)");
  Exec("update qnusergroups set active = 'T' where groupname <> 'admin'");
  EXPECT_EQ(Roles(), (Lines{"sales", "stores"}));

  Exec("insert into qnusers (username) values ('sita')");
  Exec("insert into qnusers (username) values ('ravi')");
  EXPECT_EQ(Items(*wf->LoadUsers()), (Lines{"ravi", "sita"}));
}

TEST_P(WorkflowUsers, UserIdentityList) {
  // Without the register (a project older than it), "Custom" never comes,
  // whatever the application variables hold (none at all counts as holding
  // it); registering a field makes the register again.
  Exec("drop table qntempuserfields");
  EXPECT_EQ(Items(*wf->GetUserIdentity()), (Lines{"ReportingTo"}));

  wf->AddUserFields(List({"region", "zone"}), List({"c", "c"}), List({"20", "10"}));
  // Registered twice, listed once; a blank registration is no field.
  wf->AddTempUserFields(List({"region", ""}), List({"c", "c"}), List({"20", "5"}));
  AppVars({"m_workflow=select username from qnusers"});
  Lines ids = Items(*wf->GetUserIdentity());
  ASSERT_EQ(ids.size(), 4u);
  // The fields come in the order the server returns them.
  std::sort(ids.begin() + 1, ids.end() - 1);
  EXPECT_EQ(ids, (Lines{"ReportingTo", "region", "zone", "Custom"}));

  AppVars({"other=1"});
  EXPECT_EQ(wf->GetUserIdentity()->Count(), 3);

  gf->AppVars.reset();
  Exec("alter table qnusers drop column reportingto");
  Exec("drop table qntempuserfields");
  EXPECT_EQ(wf->GetUserIdentity()->Count(), 0);
}

TEST_P(WorkflowUsers, AddUserFieldsAddsMissingColumnsAndRegistersEveryField) {
  Exec("alter table qnusers add region varchar(20)");
  wf->AddUserFields(List({"region", "zone"}), List({"character", "c"}), List({"20", "10"}));
  // region existed in QnUsers: only QnTasks gets it.
  const Lines users0 = ColumnsOf("qnusers");
  EXPECT_EQ(std::count(users0.begin(), users0.end(), "region"), 1);
  const Lines tasks = ColumnsOf("qntasks");
  EXPECT_NE(std::find(tasks.begin(), tasks.end(), "region"), tasks.end());
  EXPECT_NE(std::find(tasks.begin(), tasks.end(), "zone"), tasks.end());
  EXPECT_EQ(Registered(), (Lines{"region:c:20:0", "zone:c:10:1"}));

  // Registered again, numbered on; an empty data type adds no column.
  wf->AddUserFields(List({"region", "branch"}), List({"c", ""}), List({"20", "5"}));
  EXPECT_EQ(Registered(), (Lines{"region:c:20:0", "zone:c:10:1", "region:c:20:2", "branch::5:3"}));
  const Lines users = ColumnsOf("qnusers");
  EXPECT_EQ(std::find(users.begin(), users.end(), "branch"), users.end());

  // An empty size adds no column and fails its registration.
  EXPECT_THROW(wf->AddUserFields(List({"area"}), List({"c"}), List({""})), EConvertError);
  EXPECT_EQ(Registered().size(), 4u);
  const Lines after = ColumnsOf("qntasks");
  EXPECT_EQ(std::find(after.begin(), after.end(), "area"), after.end());

  // A size goes into the statement as a number or not at all.
  EXPECT_THROW(wf->AddTempUserFields(List({"area"}), List({"c"}), List({"5) --"})), EConvertError);
  EXPECT_EQ(Registered().size(), 4u);

  // A name that is no column name changes nothing.
  EXPECT_THROW(
      wf->AddUserFields(List({"zone", "x;drop table qnusers"}), List({"c", "c"}), List({"5", "5"})),
      EUnsafeIdentifier);
  EXPECT_EQ(Registered().size(), 4u);
}

TEST_P(WorkflowUsers, DeleteUserFieldsDropsColumnsAndRegistrations) {
  wf->AddUserFields(List({"region", "zone", "branch"}), List({"c", "c", "c"}),
                    List({"20", "10", "5"}));
  trace.clear();
  wf->DeleteUserFields(List({"region", "", "zone"}));
  EXPECT_TRUE(TracedStatement("delete from qntempuserfields where fldname in ('region','zone')"));
  for (const char* table : {"qnusers", "qntasks"}) {
    const Lines cols = ColumnsOf(table);
    EXPECT_EQ(std::find(cols.begin(), cols.end(), "region"), cols.end()) << table;
    EXPECT_EQ(std::find(cols.begin(), cols.end(), "zone"), cols.end()) << table;
    EXPECT_NE(std::find(cols.begin(), cols.end(), "branch"), cols.end()) << table;
  }
  EXPECT_EQ(Registered(), (Lines{"branch:c:5:2"}));

  wf->DeleteUserFields(TStringList());
  // Without QnUsers no registration row is deleted.
  Exec("drop table qnusers");
  wf->DeleteUserFields(List({"branch"}));
  EXPECT_EQ(Registered(), (Lines{"branch:c:5:2"}));
}

TEST_P(WorkflowUsers, Delegations) {
  EXPECT_EQ(wf->SaveDelegation("ravi", "sita", "05/01/2026", "10/01/2026"), "");
  EXPECT_EQ(wf->SaveDelegation("ravi", "gita", "07/01/2026 09:30:00", " "), "");
  EXPECT_EQ(Count("qndelegateusers where touser = 'gita' and todate is null"), 1);

  const std::string bad = wf->SaveDelegation("ravi", "hari", "05/01/2026", "31/02/2026");
  EXPECT_NE(bad, "");
  EXPECT_TRUE(Traced("error: " + bad));
  EXPECT_NE(wf->SaveDelegation("ravi", "hari", "soon", ""), "");
  EXPECT_EQ(Count("qndelegateusers"), 2);

  IXMLDocument doc = wf->LoadDelegations();
  IXMLNode root = doc->DocumentElement();
  ASSERT_EQ(root.ChildNodes().Count(), 2);
  EXPECT_EQ(root.ChildNodes()[0].NodeName(), "row1");
  EXPECT_EQ(root.ChildNodes()[0].Attribute("touser"), "gita");
  EXPECT_EQ(root.ChildNodes()[0].Attribute("fromdate"), "07/01/2026 09:30:00");
  EXPECT_EQ(root.ChildNodes()[0].Attribute("todate"), "");
  EXPECT_EQ(root.ChildNodes()[1].Attribute("fromdate"), "05/01/2026");
  EXPECT_EQ(root.ChildNodes()[1].Attribute("todate"), "10/01/2026");

  // The open-ended one goes; the other needs its end date to match.
  EXPECT_EQ(wf->RemoveDelegation("ravi", "gita", "07/01/2026 09:30:00", ""), "");
  EXPECT_EQ(wf->RemoveDelegation("ravi", "sita", "05/01/2026", ""), "");
  EXPECT_EQ(Count("qndelegateusers"), 1);
  EXPECT_EQ(wf->RemoveDelegation("ravi", "sita", "05/01/2026", "10/01/2026"), "");
  EXPECT_EQ(Count("qndelegateusers"), 0);
  EXPECT_THROW(wf->RemoveDelegation("ravi", "sita", "5 Jan", ""), EConvertError);
}

INSTANTIATE_TEST_SUITE_P(Servers, WorkflowUsers, ::testing::Values("postgre", "mysql"));

}  // namespace
