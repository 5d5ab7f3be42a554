// What the duplicate check of a unique text field asks of the server in a
// scheduled run, counted on the wire by the pass-through peer between
// qnrunner and the real server, on PostgreSQL and MariaDB. The check reads
// lower(column), which no plain index serves, so each one reads the table:
// a mail of a stored record asks none, an imported line one.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/uDBManager.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/xml/XmlDom.h"
#include "store/uQnProvider.h"
#include "tests/engine/import_fixture.h"
#include "tests/runner/e2e_mail_fixture.h"

namespace e2e {
namespace {

// Every statement of the run goes through a counting peer from here on.
class TCounted {
 public:
  void Start(dbmtest::ProjectDb& db, const std::string& kind, const std::string& dir, const std::string& startPath) {
    events_ = dir + "/sql-events.txt";
    kind_ = kind;
    const auto& server = db.Server();
    counter_ = std::make_unique<peers::TPeer>("sql_counter.py",
                                              std::vector<std::string>{kind, server.host, server.port, events_});
    WriteStringToFile(startPath + "dovori.xml",
                      dbmtest::DovoriXml("shop", db.DbUser(), kind,
                                         server.host + ":" + std::to_string(counter_->Port()), "dbx"));
  }
  // Statements run that check a value of column "code": sent as text, or
  // executed (PostgreSQL keeps a parsed statement and runs it again, and
  // the peer writes its text with each run), or prepared (MariaDB's client
  // prepares each statement where it runs it; the peer knows no text of
  // its runs).
  size_t CodeChecks() const {
    size_t n = 0;
    for (const auto& l : Lines(ReadFileToString(events_)))
      if ((StartsStr("QUERY ", l) || StartsStr(kind_ == "postgre" ? "EXECUTE " : "PREPARE ", l)) &&
          l.find("(code) = ") != std::string::npos)
        ++n;
    return n;
  }
  void Stop() { counter_.reset(); }

 private:
  std::string events_, kind_;
  std::unique_ptr<peers::TPeer> counter_;
};

class E2eMailChecks : public MailTest {
 protected:
  void SetUp() override {
    MailTest::SetUp();
    if (HasFatalFailure()) return;
    Exec("create table uhdr (uhdrid bigint primary key, " + PrimaryColumns() + ", code varchar(12))");
    std::string unique = MailField("code", "c");
    unique.replace(unique.find("<a15>True</a15>"), 15, "<a15>False</a15>");
    StoreStructure("udoc", "<root><header><a1>udoc</a1><a2>Units</a2></header>"
                           "<dc1 cat=\"dc\"><a3>1</a3><a5>uhdr</a5><a6>False</a6></dc1>" +
                               unique + "</root>");
    Exec("insert into uhdr (uhdrid, code) values (41, 'U-41'), (42, 'U-42'), (43, 'u-41')");
    counted.Start(*db, GetParam(), Dir().string(), StartPath());
  }
  void TearDown() override {
    counted.Stop();
    MailTest::TearDown();
  }
  TCounted counted;
};

// Record 43 holds the value of 41 in other letters: the mails carry each
// record as it is stored, and the table is not read for duplicates.
TEST_P(E2eMailChecks, AMailOfAStoredRecordAsksNoDuplicateCheck) {
  StartSink();
  for (const auto& [job, rec] : std::vector<std::pair<std::string, std::string>>{{"j1", "41"}, {"j2", "42"}, {"j3", "43"}})
    AddJob({job, "udoc", rec, "", "", "to" + rec + "@shop.test", "", "Unit :code", "Code :code", ""});
  ASSERT_EQ(RunAction("bulkemail"), 0) << ErrorLog();
  EXPECT_EQ(JobRows(), (Texts{"j1|1|", "j2|1|", "j3|1|"}));
  const auto mails = Mails();
  for (const auto& [to, code] : std::vector<std::pair<std::string, std::string>>{
           {"to41@shop.test", "U-41"}, {"to42@shop.test", "U-42"}, {"to43@shop.test", "u-41"}}) {
    const peers::TSinkMail* m = MailTo(mails, to);
    ASSERT_NE(m, nullptr) << to;
    EXPECT_EQ(m->Header("Subject"), "Unit " + code);
  }
  EXPECT_EQ(counted.CodeChecks(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, E2eMailChecks, ::testing::Values(std::string("postgre"), std::string("mysql")));

class E2eImportChecks : public RunnerTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    OpenProject(GetParam());
    if (HasFatalFailure()) return;
    for (const auto& s : importtest::ImpTables(db->Pg())) Exec(s);
    TDBManager m;
    dbmtest::ServiceRun(m, StartPath());
    ASSERT_TRUE(m.ConnectToDatabase(kProject));
    TQnProvider(&m).SetStructure("tstructs", "impdoc", "Import doc", LoadXMLData(importtest::ImpXml()), false);
    StoreDefinition("qnscheduler", "imp",
                    "<root><imp localnum=\"1\"><s1 op=\"5\" task=\"scripts\"><params><expr><line>" +
                        XmlEscape("__file := {C:\\in\\units.csv}") +
                        "</line></expr></params></s1><s2 op=\"5\" task=\"csv import\"><params><name>impdoc</name>"
                        "<mapinfile>true</mapinfile></params></s2></imp></root>");
    ForgetRun();
    counted.Start(*db, GetParam(), Dir().string(), StartPath());
  }
  void TearDown() override { counted.Stop(); }
  void DataFile(const std::vector<std::string>& lines) {
    std::string all;
    for (const auto& l : lines) all += l + "\r\n";
    WriteFile("units.csv", all);
  }
  TCounted counted;
};

// Each line's code is checked once, in the validate-only pass; the third
// line repeats the first in other letters and is refused when it comes to
// be saved, after the first was.
TEST_P(E2eImportChecks, AnImportedLineAsksItsDuplicateCheckOnce) {
  DataFile({"code,name,qty", "A1,One,1", "A2,Two,2", "a1,Three,3", "A3,Four,4", "A4,Five,5"});
  ASSERT_EQ(RunAction("imp"), 0) << ErrorLog();
  EXPECT_EQ(Rows("select code from imphdr order by code"), (std::vector<std::string>{"A1", "A2", "A3", "A4"}));
  const std::string result = ReadFile("Results.txt");
  EXPECT_TRUE(HasLine(result, "Error at Transactions no : 3")) << result;
  EXPECT_TRUE(HasLine(result, "No of Records not imported : 1")) << result;
  EXPECT_EQ(counted.CodeChecks(), 6u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, E2eImportChecks, ::testing::Values(std::string("postgre"), std::string("mysql")));

}  // namespace
}  // namespace e2e
