// The report statement of an iview through the built program on PostgreSQL
// and MariaDB, when something tries to replace it with "Zyv_primarysql": a
// job row may not give that variable at all (its row fails before anything
// of it runs, the other rows go on), and where the variable comes from the
// application variables, the replacement runs only as a read: the text is
// one SELECT or WITH without INTO or a data-changing part, and the server
// itself refuses a write made through it.
#include <unistd.h>

#include <filesystem>

#include "platform/rtl/StrUtils.h"
#include "tests/runner/e2e_htmlreport_fixture.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using htmlfixture::Col;
using htmlfixture::Definition;
using htmlfixture::IviewNode;
using htmlfixture::ReportSql;

const char* const kSingleSelect = "Zyv_primarysql must be a single select statement";

class E2ePrimarySql : public HtmlReportTest {
 protected:
  void SetUp() override {
    HtmlReportTest::SetUp();
    if (HasFatalFailure()) return;
    Exec("create table pcity (n int, city varchar(20))");
    Exec("insert into pcity values (1, 'Pune'), (2, 'Agra')");
    Exec("create table canary (name varchar(20))");
    Exec("insert into canary values ('tweet'), ('chirp')");
    Exec("insert into qnusers (username, usergroup, groupno) values ('ann', 'sales', 1)");
    StoreIview("hcity", Definition(IviewNode("hcity", "Cities") + Col("city", "c", "City", "90") +
                                   ReportSql("select city from pcity order by n")));
    // The server writes the file on this machine: a name of this test only.
    outfile = "/tmp/qn_outfile_" + std::to_string(getpid()) + "_" + Dir().filename().string() + ".txt";
    fs::remove(outfile);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove(outfile, ec);
    HtmlReportTest::TearDown();
  }

  // The three texts that wrote through the report statement: a WITH whose
  // part deletes, a SELECT INTO a new table, and a SELECT INTO a server file.
  std::vector<std::string> Attacks() const {
    return {"with x as (delete from canary returning *) select name as city from x",
            "select username as city into stolen from qnusers",
            "select username as city from qnusers into outfile '" + outfile + "'"};
  }

  // Nothing the attacks aim at has changed.
  void ExpectNothingWritten() {
    EXPECT_EQ(Rows("select name from canary order by name"), (Texts{"chirp", "tweet"}));
    EXPECT_EQ(Rows("select count(*) from information_schema.tables where lower(table_name) = 'stolen'"),
              Texts{"0"});
    EXPECT_FALSE(fs::exists(outfile)) << "the server wrote " << outfile;
  }

  // The application variable "Zyv_primarysql" of every iview of the run.
  void AppVariable(const std::string& sql) {
    StoreDefinition("qnprops", "app",
                    "<root><app><appvars><Zyv_primarysql value=\"" + XmlEscape(sql) +
                        "\"/></appvars></app></root>");
  }

  std::string outfile;
};

// Whatever its case and its text, a row's "Zyv_primarysql" fails its row
// with nothing of the row run: not the selection table of a list given
// before it, not the statement. The good rows around it write their pages.
TEST_P(E2ePrimarySql, AJobRowCannotGiveTheReportStatement) {
  AddJob("a0", "hcity", "good0.html");
  int n = 0;
  Texts expected{"a0|1|"};
  for (const std::string& attack : Attacks()) {
    for (const char* name : {"Zyv_primarysql", "ZYV_PRIMARYSQL"}) {
      const std::string id = "a" + std::to_string(++n);
      AddJob(id, "hcity", id + ".html", "picks(c)=Pune|Agra~ " + std::string(name) + "(c)=" + attack);
      expected.push_back(id + "|2|The parameter \"" + name + "\" cannot be given by a job row");
    }
  }
  AddJob("a9", "hcity", "good9.html", "other(c)=1");
  expected.push_back("a9|1|");

  ASSERT_EQ(RunAction("htmlreport"), 0) << ErrorLog();
  EXPECT_EQ(JobRows(), expected);
  ExpectNothingWritten();
  for (int i = 1; i <= n; ++i) EXPECT_FALSE(fs::exists(Dir() / ("a" + std::to_string(i) + ".html")));
  for (const char* page : {"good0.html", "good9.html"}) {
    const std::string text = ReadFile(page);
    EXPECT_NE(text.find("Pune"), std::string::npos) << page;
    EXPECT_NE(text.find("Agra"), std::string::npos) << page;
  }
  // The list before the refused name made no selection table.
  EXPECT_EQ(LowerCase(Trace()).find("picksselection"), std::string::npos);
}

// From the application variables, by value or by their lines, a
// replacement that writes is refused: by its text, or, where the text
// reads, by the server. A replacement that reads is the report.
TEST_P(E2ePrimarySql, AnApplicationVariableRunsOnlyAsARead) {
  if (Pg()) {
    Exec("create function canary_wipe() returns int language sql as $$ delete from canary; select 1 $$");
  } else {
    Exec("create function canary_wipe() returns int modifies sql data begin delete from canary; return 1; end");
  }
  struct Case {
    std::string sql;
    bool lines;         // given by the variable's expression lines
    std::string start;  // the row's status and the start of its message
  };
  std::vector<Case> cases;
  for (const std::string& attack : Attacks()) cases.push_back({attack, false, std::string("2|") + kSingleSelect});
  cases.push_back({Attacks()[0], true, std::string("2|") + kSingleSelect});
  // The text reads; the function it calls would delete, which the server refuses.
  cases.push_back({"select canary_wipe() as city", false,
                   Pg() ? "2|ERROR:  cannot execute DELETE in a read-only transaction"
                        : "2|Cannot execute statement in a READ ONLY transaction"});
  cases.push_back({"select name as city from canary order by name", true, "1|"});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    if (c.lines)
      StoreDefinition("qnprops", "app",
                      "<root><app><appvars><Zyv_primarysql><line>Zyv_primarysql := {" + XmlEscape(c.sql) +
                          "}</line></Zyv_primarysql></appvars></app></root>");
    else
      AppVariable(c.sql);
    Exec("delete from ZYV_ReportJobs");
    AddJob("v1", "hcity", "page.html");
    fs::remove(Dir() / "page.html");
    ForgetRun();
    ASSERT_EQ(RunAction("htmlreport"), 0) << ErrorLog();
    const Texts rows = JobRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(StartsStr("v1|" + c.start, rows[0])) << rows[0];
    ExpectNothingWritten();
    if (c.start == "1|") {
      const std::string page = ReadFile("page.html");
      EXPECT_NE(page.find("chirp"), std::string::npos) << page;
      EXPECT_EQ(page.find("Pune"), std::string::npos) << page;
    } else {
      EXPECT_FALSE(fs::exists(Dir() / "page.html"));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, E2ePrimarySql, ::testing::Values("postgre", "mysql"), KindName);

}  // namespace
}  // namespace e2e
