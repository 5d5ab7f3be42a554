// The statements of the job "htmlreport" on every database kind, as the
// driver receives them, with the iview loader stood in by the test: the row
// source, one status write per row right after its page with the kind's
// current time and the values bound (a message holds quotes and may be
// longer than its column), and a status that cannot be written ending the
// job before another page is made. And the selection table of an iview's
// multi-value parameter as each kind is told to make it.
#include <gtest/gtest.h>

#include "core/uDialect.h"
#include "db/uDBManager.h"
#include "platform/sql/fake/FakeConnection.h"
#include "runner/uDoCoreAction.h"
#include "runner/uMain.h"
#include "store/uQnProvider.h"
#include "tests/db/dbmanager_fixture.h"
#include "tests/support/TestSupport.h"
#include "transaction/UGelmarEVAL.h"

namespace {

using Texts = std::vector<std::string>;

Texts ReportStatements(const TFakeConnection& fake) {
  Texts out;
  for (const TFakeCall& c : fake.Log()) {
    if (LowerCase(c.Sql).find("zyv_reportjobs") == std::string::npos) continue;
    std::string line = c.Sql;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    for (size_t i = 0; i < c.Params.size(); ++i) line += (i ? " | " : " <- ") + c.Params[i].Text;
    out.push_back(line);
  }
  return out;
}

class HtmlReportSql : public qntest::TempStartFolder {
 protected:
  void Use(const std::string& kind) {
    act.reset();
    prov.reset();
    mgr = std::make_unique<TDBManager>();
    fake = dbmtest::FakeConnected(*mgr, "reportfake", kind);
    ApplyDialect(*mgr->gf, kind);
    mgr->gf->connectionname = "reportfake";
    mgr->gf->IsService = true;
    mgr->gf->AppVars = std::make_unique<TStringList>();
    mgr->gf->DoDebug->Zyv_logfname = StartPath() + "Errorslog\\vykerrorlog.txt";
    prov = std::make_unique<TQnProvider>(mgr.get());
    act = std::make_unique<TDoCoreAction>(prov.get());
    fake->Returns("from ZYV_ReportJobs where status = 0",
                  {FakeColumn("jobid"), FakeColumn("iviewname"), FakeColumn("filepath"), FakeColumn("iviewparams"),
                   FakeColumn("status", ftFloat), FakeColumn("ERRORMESSAGE")},
                  {{"r1", "sales", "", "", "0", std::nullopt},
                   {"r2'x", "  ", "", "", "0", std::nullopt},
                   {"r3", " boom ", "", "", "0", std::nullopt},
                   {"r4", "sales", "", "", "0", std::nullopt}});
    loaded.clear();
    act->LoadIview = [this](const std::string& name, TGelmarEVAL* parent, TXDS* rows) {
      loaded.push_back(name + (parent ? " with a parent" : "") + (rows ? "" : " without its row"));
      if (name == "boom") throw Exception(kLong);
    };
    fake->ClearLog();
  }
  void TearDown() override {
    act.reset();
    prov.reset();
    mgr.reset();
    qntest::TempStartFolder::TearDown();
  }
  // 259 characters, quotes among them, two-byte ones at the cut.
  static std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  }
  const std::string kLong = "It's \"broken\" " + std::string(230, 'x') + Repeat("\xC3\xA9", 10) + " tail";
  std::unique_ptr<TDBManager> mgr;
  std::unique_ptr<TQnProvider> prov;
  std::unique_ptr<TDoCoreAction> act;
  TFakeConnection* fake = nullptr;
  Texts loaded;
};

TEST_F(HtmlReportSql, EveryRowGetsItsStatusWithTheKindsTime) {
  const struct {
    const char* kind;
    const char* now;
  } kinds[] = {{"postgre", "now()"}, {"mysql", "now()"}, {"ms sql", "getdate()"}, {"oracle", "sysdate"},
               {"access", "Now()"}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.kind);
    Use(k.kind);
    TGelmarEVAL* own = act->CoreParser;
    act->LoadHtmlReport();
    EXPECT_EQ(loaded, (Texts{"sales", "boom", "sales"}));
    EXPECT_EQ(act->CoreParser, own) << "the engine's own parser is back";
    const std::string update = std::string("update ZYV_ReportJobs set status = ?, ERRORMESSAGE = ?, senton = ") +
                               k.now + " where jobid = ? <- ";
    const std::string cut = "It's \"broken\" " + std::string(230, 'x') + Repeat("\xC3\xA9", 6);
    EXPECT_EQ(ReportStatements(*fake),
              (Texts{"select * from ZYV_ReportJobs where status = 0 order by jobid", update + "1 |  | r1",
                     update + "2 | Iview name is empty | r2'x", update + "2 | " + cut + " | r3",
                     update + "1 |  | r4"}));
  }
}

TEST_F(HtmlReportSql, AStatusThatCannotBeWrittenEndsTheJob) {
  Use("postgre");
  TGelmarEVAL* own = act->CoreParser;
  fake->Fails("update ZYV_ReportJobs", "permission denied for table zyv_reportjobs");
  EXPECT_THROW(act->LoadHtmlReport(), Exception);
  EXPECT_EQ(loaded, Texts{"sales"});
  EXPECT_EQ(act->CoreParser, own);
}

// Only Oracle knows varchar2; MS SQL and MySQL keep a time with a date.
TEST(SelectionTableSql, TheColumnTypeOfEveryKind) {
  const struct {
    const char* kind;
    const char* text;  // "c", no letter or any other
    const char* number;
    const char* date;
  } kinds[] = {
      {"oracle", "varchar2(200)", "numeric(16)", "date"}, {"ms sql", "varchar(200)", "numeric(16)", "datetime"},
      {"mysql", "varchar(200)", "numeric(16)", "datetime"}, {"postgre", "varchar(200)", "numeric(16)", "date"},
      {"access", "varchar(200)", "numeric(16)", "date"},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.kind);
    auto sql = [&](const char* type) { return SelectionTableSql(k.kind, "itemsselection7", type); };
    const std::string head = "create table itemsselection7 (selection ";
    EXPECT_EQ(sql("C"), head + k.text + " primary key)");
    EXPECT_EQ(sql(""), head + k.text + " primary key)");
    EXPECT_EQ(sql("x"), head + k.text + " primary key)");
    EXPECT_EQ(sql("n"), head + k.number + " primary key)");
    EXPECT_EQ(sql("D"), head + k.date + " primary key)");
  }
}

}  // namespace
