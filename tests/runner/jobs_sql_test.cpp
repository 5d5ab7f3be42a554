// The statements of the record jobs on every database kind, as the driver
// receives them: the row sources, and the failure statements with their
// values bound (a message holds commas and quotes, which a list of values
// in the statement text would cut or break). The job rows name a structure
// that is not stored, so every row fails where its engine is built; a row
// without a record id fails before.
#include <gtest/gtest.h>

#include "core/uDialect.h"
#include "db/uDBManager.h"
#include "platform/sql/fake/FakeConnection.h"
#include "runner/uDoCoreAction.h"
#include "store/uQnProvider.h"
#include "tests/db/dbmanager_fixture.h"
#include "tests/support/TestSupport.h"

namespace {

using Texts = std::vector<std::string>;

// The statements of the log that name one of the job tables, each with its
// bound values after " <- ".
Texts JobStatements(const TFakeConnection& fake) {
  Texts out;
  // Lowered first because the jobs spell the table names in mixed case, as in Zyv_BulkApproval,
  // while the names searched for are in lower case.
  for (const TFakeCall& c : fake.Log()) {
    const std::string low = LowerCase(c.Sql);
    // Any other statement a job sends, such as one of its own lookups, is left out, so the tests
    // can compare whole lists instead of searching in them.
    if (low.find("zyv_bulkapproval") == std::string::npos && low.find("qntasks") == std::string::npos &&
        low.find("repostgenmap") == std::string::npos)
      continue;
    std::string line = c.Sql;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // The first value follows " <- " and the later ones " | ", so values m and nodoc give "... <-
    // m | nodoc". A statement without bound values gets no arrow, which is how the row sources
    // appear in the expected lists.
    for (size_t i = 0; i < c.Params.size(); ++i) line += (i ? " | " : " <- ") + c.Params[i].Text;
    out.push_back(line);
  }
  return out;
}

class JobsSql : public qntest::TempStartFolder {
 protected:
  // Builds a fresh manager, provider and action engine for one database kind and can be called
  // again within a test. The old objects go in the order engine, provider, manager, because each
  // was built on a raw pointer to the next. Assigning the new manager first would destroy the old
  // one while the provider still pointed at it.
  void Use(const std::string& kind) {
    act.reset();
    prov.reset();
    mgr = std::make_unique<TDBManager>();
    fake = dbmtest::FakeConnected(*mgr, "jobsfake", kind);
    ApplyDialect(*mgr->gf, kind);
    mgr->gf->connectionname = "jobsfake";
    mgr->gf->IsService = true;
    mgr->gf->AppVars = std::make_unique<TStringList>();
    mgr->gf->DoDebug->Zyv_logfname = StartPath() + "Errorslog\\vykerrorlog.txt";
    prov = std::make_unique<TQnProvider>(mgr.get());
    act = std::make_unique<TDoCoreAction>(prov.get());
    // Two rows of a structure that is not stored: its engine fails once
    // and fails both rows.
    fake->Returns("from Zyv_BulkApproval where status = 0",
                  {FakeColumn("sname"), FakeColumn("recordid", ftFloat), FakeColumn("ActNo", ftFloat),
                   FakeColumn("PendingWith"), FakeColumn("app_level", ftFloat), FakeColumn("status", ftFloat),
                   FakeColumn("remarks")},
                  {{"nodoc", "7", "0", "mona", "1", "0", std::nullopt},
                   {"nodoc", "8", "2", "mona", "1", "0", std::nullopt},
                   {"nodoc", std::nullopt, "0", "mona", "1", "0", std::nullopt}});
    // One row with a record id and one without, so both forms of the failure statement are
    // reached.
    fake->Returns("from repostgenmap where status = 0",
                  {FakeColumn("transid"), FakeColumn("recordid", ftFloat), FakeColumn("genmapname"),
                   FakeColumn("status", ftFloat), FakeColumn("errormsg")},
                  {{"nodoc", "9", "toinv,topick", "0", std::nullopt},
                   {"nodoc", std::nullopt, "", "0", std::nullopt}});
    // Both recid and recordid are supplied although the MySQL and MS SQL statements select only
    // recid, so the same rows serve every kind. The second row has neither.
    fake->Returns("from qntasks",
                  {FakeColumn("recid", ftFloat), FakeColumn("recordid", ftFloat), FakeColumn("sname"),
                   FakeColumn("dueact", ftFloat), FakeColumn("app_level", ftFloat), FakeColumn("towhom")},
                  {{"5", "5", "nodoc", "4", "1", "mona"},
                   {std::nullopt, std::nullopt, "nodoc", "4", "1", "mona"}});
    // Drops what the set-up itself sent, so the first logged statement is the job's. The prepared
    // rows stay: the test clears the log again between jobs and still gets them.
    fake->ClearLog();
  }
  // Same order as in Use, and before the base class ends the folder that the error log path was
  // built from.
  void TearDown() override {
    act.reset();
    prov.reset();
    mgr.reset();
    qntest::TempStartFolder::TearDown();
  }
  std::unique_ptr<TDBManager> mgr;
  std::unique_ptr<TQnProvider> prov;
  std::unique_ptr<TDoCoreAction> act;
  // Null until Use has run, and replaced by each call of it.
  TFakeConnection* fake = nullptr;
};

// These texts are compared exactly, blanks included. Each ends in a blank and the builder adds "
// order by" or " and sname", so two blanks in a row are expected there.
constexpr const char* kOverDueMySql =
    "select distinct(recordid) recid,sname,dueact,app_level,towhom from qntasks where "
    "STR_TO_DATE(upddatetime,'%Y-%m-%d %H:%i:%s %p') <> dueby and status = 1 and dueby < now() ";
constexpr const char* kOverDueMsSql =
    "select distinct(recordid) recid,sname,dueact,app_level,towhom from qntasks where "
    "convert(datetime, upddatetime, 120) <> dueby and status = 1 and dueby < GETDATE() ";
// Also the text that a kind the builder does not know receives.
constexpr const char* kOverDueOracle =
    "select distinct(recordid) recid,recordid,sname,dueact,app_level,towhom from qntasks where "
    "TO_DATE(upddatetime,'dd-mm-yyyy hh24:mi:ss') <> dueby and status = 1  and dueby < sysdate ";
constexpr const char* kOverDuePostgre =
    "select distinct(recordid) recid,recordid,sname,dueact,app_level,towhom from qntasks where "
    "to_timestamp(upddatetime,'DD/MM/YYYY HH24:MI:SS') <> dueby and status = 1  and dueby < now() ";
constexpr const char* kOverDueAccess =
    "select distinct(recordid) recid,recordid,sname,dueact,app_level,towhom from qntasks where "
    "CDate(upddatetime) <> dueby and status = 1  and dueby < Now() ";

TEST_F(JobsSql, RowSourcesAndStatusStatementsOfEveryKind) {
  const std::string noId = "The job row has no record id";
  // A quote in the name is doubled for every kind. The backslash is doubled for MySQL only, where
  // it is an escape character inside a literal: O'B\x becomes 'O''B\\x' there and 'O''B\x'
  // elsewhere.
  const struct {
    const char* kind;
    const char* overdue;
    const char* quoted;  // the structure name O'B\x as the kind's literal
  } kinds[] = {
      {"postgre", kOverDuePostgre, "'O''B\\x'"}, {"mysql", kOverDueMySql, "'O''B\\\\x'"},
      {"ms sql", kOverDueMsSql, "'O''B\\x'"},    {"oracle", kOverDueOracle, "'O''B\\x'"},
      {"access", kOverDueAccess, "'O''B\\x'"},   {"unknown kind", kOverDueOracle, "'O''B\\x'"},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.kind);
    // An empty name and a name of blanks both mean every structure, so no condition on sname is
    // added.
    EXPECT_EQ(TDoCoreAction::OverDueTasksSql(k.kind, ""), std::string(k.overdue) + " order by sname,recordid");
    EXPECT_EQ(TDoCoreAction::OverDueTasksSql(k.kind, "  "), std::string(k.overdue) + " order by sname,recordid");
    EXPECT_EQ(TDoCoreAction::OverDueTasksSql(k.kind, "O'B\\x"),
              std::string(k.overdue) + " and sname =" + k.quoted + " order by sname,recordid");
    // For this kind only the statement text is checked; no job is run.
    if (std::string(k.kind) == "unknown kind") continue;

    Use(k.kind);
    act->BulkApprove();
    const Texts bulk = JobStatements(*fake);
    // One row source and one failure statement for each of the three rows. It is an assertion
    // because the indexes below rely on it.
    ASSERT_EQ(bulk.size(), 4u) << ::testing::PrintToString(bulk);
    EXPECT_EQ(bulk[0], "select * from Zyv_BulkApproval where status = 0  order by sname,recordid");
    const std::string failed = "update Zyv_BulkApproval set status=2, remarks = ?  where sname = ? and recordid=? <- ";
    ASSERT_EQ(bulk[1].substr(0, failed.size()), failed);
    // The failure text is not fixed here but taken from the first update, between the known head
    // and the tail " | nodoc | 7". The search runs from the end, so a message that holds " | "
    // itself is not cut short. If the tail were missing, the rest of the line would be taken and
    // the comparison below would fail.
    const std::string message = bulk[1].substr(failed.size(), bulk[1].rfind(" | nodoc | 7") - failed.size());
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(bulk[1], failed + message + " | nodoc | 7");
    EXPECT_EQ(bulk[2], failed + message + " | nodoc | 8") << "the second row of the structure fails with it";
    // A row without a record id is found by its other columns.
    EXPECT_EQ(bulk[3], "update Zyv_BulkApproval set status=2, remarks = ?  where sname = ? and recordid is null and "
                       "status = 0 <- " + noId + " | nodoc");

    // The log keeps growing from job to job, so it is emptied before each one.
    fake->ClearLog();
    act->ActOnOverDue("");
    // The part after " where " (7 characters with its blanks), trimmed at the end. A row without a
    // record id can only be found again by the condition that selected it plus its structure name,
    // so the expected update repeats that condition.
    const std::string condition = Trim(std::string(k.overdue).substr(std::string(k.overdue).find(" where ") + 7));
    EXPECT_EQ(JobStatements(*fake),
              (Texts{std::string(k.overdue) + " order by sname,recordid",
                     "update qntasks set status = 2, message = ? where " + condition +
                         " and sname = ? and recordid is null <- " + noId + " | nodoc"}))
        << "a failed overdue task writes no status, unless it has no record id";

    fake->ClearLog();
    act->RepostGenmap();
    // The message is the one BulkApprove wrote: a structure that is not stored must fail with the
    // same text in both jobs. The row's genmapname is not among the bound values.
    EXPECT_EQ(JobStatements(*fake),
              (Texts{"select * from repostgenmap where status = 0  order by transid,recordid",
                     "update repostgenmap set status=2, errormsg = ?  where transid = ? and recordid=? <- " + message +
                         " | nodoc | 9",
                     "update repostgenmap set status=2, errormsg = ?  where transid = ? and recordid is null and "
                     "status = 0 <- " + noId + " | nodoc"}));
  }
}

// Numbers without a word of their own, here 0, 7 and -1, fall back to "approve" instead of
// failing, so an unexpected number in a job row still gives an action name.
TEST(JobActionName, ActionNumbersBecomeTheRuntimesWords) {
  const struct {
    int no;
    const char* name;
  } cases[] = {{0, "approve"}, {1, "approve"}, {2, "review"}, {3, "return"},
               {4, "approve"}, {5, "rejected"}, {9, "orphan"}, {7, "approve"}, {-1, "approve"}};
  for (const auto& c : cases) EXPECT_EQ(TDoCoreAction::JobActionName(c.no), c.name) << c.no;
}

}  // namespace
