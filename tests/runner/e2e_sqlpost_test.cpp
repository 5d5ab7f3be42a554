// A scheduled action whose script posts an SQL result into a structure,
// through the built program: the refused row in the target's result file
// and in "importdataexceptions", the others saved; an SQL the database
// refuses fails the task with the message and the target's name.
#include <gtest/gtest.h>

#include "db/uDBManager.h"
#include "platform/xml/XmlDom.h"
#include "store/uQnProvider.h"
#include "tests/runner/e2e_fixture.h"

namespace e2e {
namespace {

std::string Field(const std::string& name, const std::string& type, int width, const std::string& extra = "") {
  return "<" + name + " cat=\"field\"><a1>" + name + "</a1><a2>" + name + "</a2><a3>" + type + "</a3><a4>" +
         std::to_string(width) + "</a4><a5>2</a5><a6>to be entered</a6><a12>True</a12>" + extra + "<a7><a22/></a7></" +
         name + ">";
}

// "posttgt": one frame "posthdr" with code and qty, qty above zero.
std::string TargetXml() {
  return "<root><header><a1>posttgt</a1><a2>Posted</a2></header><dc1 cat=\"dc\"><a3>1</a3><a5>posthdr</a5>"
         "<a6>False</a6></dc1>" +
         Field("code", "c", 8) + Field("qty", "n", 8, "<a14>iif(qty&gt;0,{T},{qty must be above zero})</a14>") +
         "</root>";
}

class E2eSqlPost : public RunnerTest {
 protected:
  void SetUp() override {
    OpenProject();
    if (HasFatalFailure()) return;
    Exec("create table posthdr (posthdrid bigint primary key, sourceid bigint, mapname varchar(30), cancel "
         "varchar(1), cancelremarks varchar(100), createdon timestamp, createdby varchar(30), modifiedon timestamp, "
         "username varchar(30), siteno integer, code varchar(8), qty numeric(8,2))");
    Exec("create table postsrc (n integer, code varchar(8), qty numeric(8,2))");
    Exec("insert into postsrc values (1, 'P1', 1), (2, 'P2', 0), (3, 'P3', 3), (4, 'P4', 4)");
    // Structures are stored compressed: through the provider.
    TDBManager m;
    dbmtest::ServiceRun(m, StartPath());
    ASSERT_TRUE(m.ConnectToDatabase(kProject));
    TQnProvider(&m).SetStructure("tstructs", "posttgt", "Posted", LoadXMLData(TargetXml()), false);
    ForgetRun();
  }
  void StorePost(const std::string& sql) {
    ActionXml action("nightpost", "breakonerror=\"yes\"");
    action.Task({"sqlpost({" + sql + "}, {posttgt}, {}, {}, {})"});
    StoreAction("nightpost", action.Do("after"));
  }
};

TEST_F(E2eSqlPost, FourRowsOneRefused) {
  StorePost("select code, qty from postsrc order by n");
  ASSERT_EQ(RunAction("nightpost"), 0) << ErrorLog();
  EXPECT_EQ(Marks(), (std::vector<std::string>{"after"}));
  EXPECT_EQ(Rows("select code, qty from posthdr order by code"),
            (std::vector<std::string>{"P1|1.00", "P3|3.00", "P4|4.00"}));
  EXPECT_EQ(Rows("select recordno, errormsg from importdataexceptions"),
            (std::vector<std::string>{"2|qty*qty must be above zero"}));
  const std::string result = ReadFile("posttgtpost.txt");
  for (const char* line : {"No of Records from SQL Result : 4", "No of Records imported : 3",
                           "No of Records not imported : 1", "Executing from SQLPost.",
                           "Error at Transactions no : 2", "Field : qty"})
    EXPECT_TRUE(HasLine(result, line)) << line << "\n" << result;
}

TEST_F(E2eSqlPost, AnSqlErrorFailsTheTaskNamingTheTarget) {
  StorePost("selec code frm postsrc");
  EXPECT_EQ(RunAction("nightpost"), 1);
  EXPECT_TRUE(Marks().empty());
  EXPECT_TRUE(Rows("select code from posthdr").empty());
  const std::string log = ErrorLog();
  EXPECT_TRUE(HasLineStartingWith(log, "\\uDoCoreAction\\SQLPost - ")) << log;
  EXPECT_TRUE(HasLineStartingWith(log, "\\uDoCoreAction\\ExecTask - @error*")) << log;
  EXPECT_TRUE(HasLineEndingWith(log, " in posttgt")) << log;
}

}  // namespace
}  // namespace e2e
