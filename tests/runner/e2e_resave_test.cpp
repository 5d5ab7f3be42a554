// A scheduled action whose script saves again the records a query lists,
// through the built program, on PostgreSQL and MariaDB: records entered by
// a posting run, their computed values then made stale, are saved with the
// values computed again and their grid rows kept; a record failing
// validation ends the re-save there; a record the database refuses is
// logged and rolled back.
#include <gtest/gtest.h>

#include "db/uDBManager.h"
#include "platform/xml/XmlDom.h"
#include "store/uQnProvider.h"
#include "tests/runner/e2e_fixture.h"
#include "tests/runner/resave_fixture.h"

namespace e2e {
namespace {

using Texts = std::vector<std::string>;

class E2eResave : public RunnerTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    OpenProject(GetParam());
    if (HasFatalFailure()) return;
    for (const auto& s : resavetest::Tables(db->Pg())) Exec(s);
    Exec("create table rssrc (n integer, docno varchar(12), item varchar(12), qty numeric(12,2), rate "
         "numeric(12,2))");
    Exec("insert into rssrc values (1, 'O1', 'bolt', 2, 10), (2, 'O1', 'nut', 3, 1.5), (3, 'O2', 'pin', 4, 0.25), "
         "(4, 'O2', 'cap', 1, 5), (5, 'O3', 'rod', 1, 7)");
    {
      // Structures are stored compressed: through the provider.
      TDBManager m;
      dbmtest::ServiceRun(m, StartPath());
      ASSERT_TRUE(m.ConnectToDatabase(kProject));
      TQnProvider(&m).SetStructure("tstructs", "rsdoc", "Resaved order", LoadXMLData(resavetest::DocXml()), false);
    }
    ActionXml post("nightpost", "breakonerror=\"yes\"");
    post.Task({"sqlpost({select docno, item, qty, rate from rssrc order by n}, {rsdoc}, {docno}, {}, {})"});
    StoreAction("nightpost", post);
    ASSERT_EQ(RunAction("nightpost"), 0) << ErrorLog();
    ASSERT_EQ(Totals(), (Texts{"O1|24.50", "O2|6.00", "O3|7.00"}));

    Exec("update rsline set amount = 0");
    Exec("update rsfoot set ordtotal = 0");
    ActionXml resave("resave");
    resave.Task({"sqlresave({select 'rsdoc' as transid, rshdrid as recordid from rshdr order by docno})"});
    StoreAction("resave", resave.Do("after"));
    ForgetRun();
  }

  Texts Lines() {
    return Rows("select h.docno, l.rslinerow, l.item, l.amount from rshdr h join rsline l on l.rshdrid = h.rshdrid "
                "order by h.docno, l.rslinerow");
  }
  Texts Totals() {
    return Rows("select h.docno, f.ordtotal from rshdr h join rsfoot f on f.rshdrid = h.rshdrid order by h.docno");
  }
  static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

TEST_P(E2eResave, StaleRecordsAreSavedWithTheirValuesComputedAgain) {
  ASSERT_EQ(RunAction("resave"), 0) << ErrorLog();
  EXPECT_EQ(ErrorLog(), "");
  EXPECT_EQ(Marks(), (Texts{"after"}));
  EXPECT_EQ(Lines(), (Texts{"O1|1|bolt|20.00", "O1|2|nut|4.50", "O2|1|pin|1.00", "O2|2|cap|5.00", "O3|1|rod|7.00"}));
  EXPECT_EQ(Totals(), (Texts{"O1|24.50", "O2|6.00", "O3|7.00"}));
}

TEST_P(E2eResave, ARecordFailingValidationEndsTheResaveThere) {
  Exec("update rsline set qty = 0 where item = 'pin'");
  ASSERT_EQ(RunAction("resave"), 0) << ErrorLog();
  // The failure is the function's: the script goes on.
  EXPECT_EQ(Marks(), (Texts{"after"}));
  EXPECT_EQ(Lines(), (Texts{"O1|1|bolt|20.00", "O1|2|nut|4.50", "O2|1|pin|0.00", "O2|2|cap|0.00", "O3|1|rod|0.00"}));
  EXPECT_EQ(Totals(), (Texts{"O1|24.50", "O2|0.00", "O3|0.00"}));
  const std::string log = ErrorLog();
  EXPECT_TRUE(HasLineStartingWith(log, "\\uGelmarEval\\CallFunction - ")) << log;
  EXPECT_TRUE(Has(log, "must be above zero")) << log;
  // Refused before any transaction: the service itself logs nothing.
  EXPECT_FALSE(Has(log, "\\uDoAction\\LoadAndSave")) << log;
}

TEST_P(E2eResave, ASaveTheDatabaseRefusesIsLoggedAndRolledBack) {
  Exec("update rsline set qty = 500 where item = 'cap'");  // 2500: beyond the table's limit
  ASSERT_EQ(RunAction("resave"), 0) << ErrorLog();
  EXPECT_EQ(Marks(), (Texts{"after"}));
  // O2's first line was written before its second was refused.
  EXPECT_EQ(Lines(), (Texts{"O1|1|bolt|20.00", "O1|2|nut|4.50", "O2|1|pin|0.00", "O2|2|cap|0.00", "O3|1|rod|0.00"}));
  EXPECT_EQ(Totals(), (Texts{"O1|24.50", "O2|0.00", "O3|0.00"}));
  const std::string log = ErrorLog();
  EXPECT_TRUE(HasLineStartingWith(log, "\\uDoAction\\LoadAndSave - ")) << log;
  EXPECT_TRUE(Has(log, "rsline_amount")) << log;
}

INSTANTIATE_TEST_SUITE_P(Kinds, E2eResave, ::testing::Values("postgre", "mysql"),
                         [](const auto& info) { return info.param == "postgre" ? "PostgreSQL" : "MariaDB"; });

}  // namespace
}  // namespace e2e
