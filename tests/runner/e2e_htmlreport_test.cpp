// The job "htmlreport" through the built program on PostgreSQL and
// MariaDB: every pending row of "ZYV_ReportJobs" becomes its iview's page,
// byte for byte the page the engine makes in the process, or ends failed
// with the engine's message; the page goes only where the run may write;
// the row's parameters reach the statements and headings of its own page
// only, multi-value ones through selection tables; and a run killed during
// a row leaves that row pending, without a page or a half one.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "platform/rtl/StrUtils.h"
#include "tests/runner/e2e_htmlreport_fixture.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using htmlfixture::Col;
using htmlfixture::Definition;
using htmlfixture::IviewNode;
using htmlfixture::ReportSql;

class E2eHtmlReport : public HtmlReportTest {};

// Every golden case in one run, an unknown iview among them: each page as
// the engine writes it in the process, each row with its status and time.
TEST_P(E2eHtmlReport, PagesEqualTheGoldensAndEveryRowEndsWithItsStatus) {
  Texts expected;
  int n = 0;
  for (const auto& c : htmlfixture::Cases()) {
    StoreCase(c);
    const std::string id = "g" + std::to_string(++n);
    AddJob(id, c.iview, "pages/new/" + c.golden + ".html");
    expected.push_back(id + "|1|");
    if (n == 1) {
      AddJob("g1x", "nosuch", "pages/new/nosuch.html");
      expected.push_back("g1x|2|The iview \"nosuch\" is not defined in iviews");
    }
  }
  const std::string before = ServerNow();
  ASSERT_EQ(RunAction("htmlreport"), 0) << ErrorLog();
  const std::string after = ServerNow();
  EXPECT_EQ(JobRows(), expected);
  EXPECT_EQ(RowsTimedOutside(before, after), Texts{});

  for (const auto& c : htmlfixture::Cases()) {
    SCOPED_TRACE(c.golden);
    const std::string golden = Golden(c.golden);
    ASSERT_FALSE(golden.empty()) << "no golden page " << c.golden;
    EXPECT_TRUE(ReadFile("pages/new/" + c.golden + ".html") == golden) << "the page differs from its golden";
    // The page state of the iview stays in the start folder.
    EXPECT_TRUE(fs::exists(Dir() / (c.iview + ".lst")));
  }
  EXPECT_FALSE(fs::exists(Dir() / "pages/new/nosuch.html"));

  // Done rows are not done again.
  fs::remove_all(Dir() / "pages");
  ForgetRun();
  ASSERT_EQ(RunAction("htmlreport"), 0) << ErrorLog();
  EXPECT_FALSE(fs::exists(Dir() / "pages"));
  EXPECT_EQ(JobRows(), expected);
}

// Where a page may go: its folder is made; without a path the caption names
// it in the start folder; a stored "\" is a folder step; outside the start
// folder and "allowedfolders" the row fails and nothing is written.
TEST_P(E2eHtmlReport, PagesGoOnlyWhereTheRunMayWrite) {
  const auto& rows = htmlfixture::Case("rows");
  StoreCase(rows);
  // A folder beside the start folder, of this test only.
  const fs::path allowed = Dir().parent_path() / (Dir().filename().string() + "_allowed");
  fs::create_directories(allowed);
  WriteFile("qnprops.xml", "<root><allowedfolders>" + allowed.string() + "</allowedfolders></root>");
  const fs::path elsewhere = Dir().parent_path() / (Dir().filename().string() + "_elsewhere");
  const std::string outside =
      "File " + (elsewhere / "page.html").string() + " is outside the folders this run may use";
  AddJob("p1", "hrows", "");
  AddJob("p2", "hrows", "sub\\win\\page.html");
  AddJob("p3", "hrows", (elsewhere / "page.html").string());
  AddJob("p4", "hrows", "../up.html");
  AddJob("p5", "hrows", (allowed / "deep" / "page.html").string());

  ASSERT_EQ(RunAction("htmlreport"), 0) << ErrorLog();
  const Texts got = JobRows();
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0], "p1|1|");
  EXPECT_EQ(got[1], "p2|1|");
  EXPECT_EQ(got[2], "p3|2|" + outside);
  EXPECT_TRUE(StartsStr("p4|2|File ", got[3]) && EndsStr(" is outside the folders this run may use", got[3]))
      << got[3];
  EXPECT_EQ(got[4], "p5|1|");

  const std::string golden = Golden("rows");
  std::smatch caption;
  ASSERT_TRUE(std::regex_search(rows.definition, caption, std::regex("<a2>([^<]*)</a2>")));
  EXPECT_TRUE(ReadFile(caption[1].str() + ".html") == golden) << caption[1];
  EXPECT_TRUE(ReadFile("sub/win/page.html") == golden);
  EXPECT_TRUE(ReadFile((allowed / "deep" / "page.html").string()) == golden);
  EXPECT_FALSE(fs::exists(elsewhere)) << "not even the folder";
  EXPECT_FALSE(fs::exists(Dir().parent_path() / "up.html"));
  std::error_code ec;
  fs::remove_all(allowed, ec);
}

// Each row's parameters reach its own page only: single values as parser
// variables (statement and heading), lists through a selection table that
// holds exactly the row's values.
TEST_P(E2eHtmlReport, ParametersFillOnlyTheirOwnRowsPage) {
  Exec("create table psales (n int, branch varchar(10), item varchar(10), sdate date, amount numeric(12,2))");
  Exec("insert into psales values (1, 'North', 'Pens', '2024-03-31', 5), (2, 'North', 'Ink', '2024-04-01', 7), "
       "(3, 'South', 'Caps', '2024-04-02', 9), (4, 'North', 'Tape', '2024-05-01', 3)");
  StoreIview("hparams", Definition(IviewNode("hparams", "Branch sales", {{"b9", "Branch {branch}"}}) +
                                   Col("item", "c", "Item", "60") + Col("amount", "n", "Amount", "60", {{"a5", "2"}}) +
                                   ReportSql("select item, amount from psales where branch = :branch and sdate >= "
                                             ":fromdate order by n")));
  StoreIview("hsel", Definition(IviewNode("hsel", "Picked") + Col("selection", "c", "Item", "60") +
                                ReportSql("select selection from zyvselectionc order by selection")));
  StoreIview("hdays", Definition(IviewNode("hdays", "Days") + Col("item", "c", "Item", "60") +
                                 ReportSql("select item from psales where sdate in (select selection from "
                                           "zyvselectiond) order by n")));
  AddJob("r1", "hparams", "north.html", "fromdate(d)=01/04/2024~branch(c)=North");
  AddJob("r2", "hsel", "three.html", "items(c)=Axle|Bolt|Cog");
  AddJob("r3", "", "none.html", "branch(c)=West");
  AddJob("r4", "hsel", "two.html", "items(c)=Bolt|Cog|Bolt");
  // A part without "(" names nothing; a "~" at the end adds no part.
  AddJob("r5", "hparams", "south.html", "junk=1~ fromdate(D)=01/01/2024 ~branch(c)=South~");
  AddJob("r6", "hdays", "days.html", "days(d)=01/04/2024|02/04/2024");

  ASSERT_EQ(RunAction("htmlreport"), 0) << ErrorLog();
  EXPECT_EQ(JobRows(), (Texts{"r1|1|", "r2|1|", "r3|2|Iview name is empty", "r4|1|", "r5|1|", "r6|1|"}));
  EXPECT_FALSE(fs::exists(Dir() / "none.html"));

  const std::string north = ReadFile("north.html");
  for (const char* in : {"Branch North", "Ink", "Tape"}) EXPECT_NE(north.find(in), std::string::npos) << in;
  for (const char* out : {"Pens", "Caps", "South"}) EXPECT_EQ(north.find(out), std::string::npos) << out;
  const std::string south = ReadFile("south.html");
  for (const char* in : {"Branch South", "Caps"}) EXPECT_NE(south.find(in), std::string::npos) << in;
  for (const char* out : {"North", "Ink", "Pens", "Tape"}) EXPECT_EQ(south.find(out), std::string::npos) << out;

  const std::string three = ReadFile("three.html");
  for (const char* in : {"Axle", "Bolt", "Cog"}) EXPECT_NE(three.find(in), std::string::npos) << in;
  const std::string two = ReadFile("two.html");
  EXPECT_EQ(two.find("Axle"), std::string::npos) << "a value of an earlier row's list";
  EXPECT_NE(two.find("Bolt"), std::string::npos);
  EXPECT_NE(two.find("Cog"), std::string::npos);
  EXPECT_EQ(two.find("Bolt"), two.rfind("Bolt")) << "a value given twice is one row";
  // Dates in the run's format, kept as dates.
  const std::string days = ReadFile("days.html");
  for (const char* in : {"Ink", "Caps"}) EXPECT_NE(days.find(in), std::string::npos) << in;
  for (const char* out : {"Pens", "Tape"}) EXPECT_EQ(days.find(out), std::string::npos) << out;
}

// Rows of iviews whose statements take no value, one iview twice: each
// row's iview is read afresh after the rows of the one before came in while
// they arrived, and each page is its golden.
TEST_P(E2eHtmlReport, IviewsWithoutValuesEachWriteTheirPage) {
  const auto& rows = htmlfixture::Case("rows");
  const auto& headings = htmlfixture::Case("headings");
  StoreCase(rows);
  StoreCase(headings);
  AddJob("s1", rows.iview, "s1.html");
  AddJob("s2", headings.iview, "s2.html");
  AddJob("s3", rows.iview, "s3.html");

  ASSERT_EQ(RunAction("htmlreport"), 0) << ErrorLog();
  EXPECT_EQ(JobRows(), (Texts{"s1|1|", "s2|1|", "s3|1|"}));
  EXPECT_TRUE(ReadFile("s1.html") == Golden("rows"));
  EXPECT_TRUE(ReadFile("s2.html") == Golden("headings"));
  EXPECT_TRUE(ReadFile("s3.html") == Golden("rows"));
}

// Killed while the second row's statement runs (it sleeps on PostgreSQL):
// the first row is done with its page, the second stays pending with no
// file at its path, and the next run writes only the second row's page.
class E2eHtmlReportKill : public HtmlReportTest {};

TEST_P(E2eHtmlReportKill, AKilledRunRedoesOnlyTheRowInHand) {
  const auto& rows = htmlfixture::Case("rows");
  StoreCase(rows);
  auto sleepy = [](const std::string& wait) {
    return Definition(IviewNode("hsleep", "Sleepy") + Col("city", "c", "City", "90") +
                      ReportSql("select city from hrows cross join (select pg_sleep(" + wait +
                                ")) s order by n"));
  };
  StoreIview("hsleep", sleepy("60"));
  AddJob("k1", "hrows", "pages/k1.html");
  AddJob("k2", "hsleep", "pages/k2.html");

  const pid_t pid = Start({kProject, kUser, "htmlreport", "true"});
  const std::string sleeping =
      "select count(*) from pg_stat_activity where query like '%pg_sleep(60)%' and state = 'active' and pid <> "
      "pg_backend_pid()";
  bool inHand = false;
  for (int i = 0; i < 600 && !inHand; ++i) {
    inHand = Rows(sleeping) == Texts{"1"};
    if (!inHand) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(inHand) << "the second row's statement never ran";
  kill(pid, SIGKILL);
  EXPECT_EQ(Wait(pid), 128 + SIGKILL);
  Exec("select pg_terminate_backend(pid) from pg_stat_activity where query like '%pg_sleep(60)%' and pid <> "
       "pg_backend_pid()");

  EXPECT_EQ(Rows("select jobid from ZYV_ReportJobs where senton is null"), Texts{"k2"});
  EXPECT_EQ(JobRows(), (Texts{"k1|1|", "k2|0|"}));
  EXPECT_EQ(FilesIn("pages"), Texts{"k1.html"});
  EXPECT_TRUE(ReadFile("pages/k1.html") == Golden("rows"));

  StoreIview("hsleep", sleepy("0"));
  fs::remove(Dir() / "pages/k1.html");
  ForgetRun();
  ASSERT_EQ(RunAction("htmlreport"), 0) << ErrorLog();
  EXPECT_EQ(JobRows(), (Texts{"k1|1|", "k2|1|"}));
  EXPECT_EQ(FilesIn("pages"), Texts{"k2.html"});
}

INSTANTIATE_TEST_SUITE_P(Kinds, E2eHtmlReport, ::testing::Values("postgre", "mysql"), KindName);
INSTANTIATE_TEST_SUITE_P(Kinds, E2eHtmlReportKill, ::testing::Values("postgre"), KindName);

}  // namespace
}  // namespace e2e
