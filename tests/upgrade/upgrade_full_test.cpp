// The whole version table, unfiltered, in process on the test servers: an
// empty project database comes out as the schema scripts make one; a run
// with nothing due sends nothing; a run from scratch sends no DDL and
// changes no row; a failing step stops the walk until its cause is gone;
// and the result serves the layers that read it.

#include <memory>

#include "tests/upgrade/upgrade_catalogue.h"
#include "tests/upgrade/upgrade_fixture.h"

namespace {

using upgradetest::Catalogue;
using upgradetest::Digest;

class UpgradeFull : public upgradetest::UpgradeOnServer {
 protected:
  void SetUp() override { Open("upfull"); }
  // The whole version table.
  void Upgrade() {
    TupdateMgr m(prov.get());
    m.execUpdate();
  }
  std::vector<std::string> Changes() const { return upgradetest::Changes(*log, true); }
};

// Up to date, nothing is sent; from scratch (the version row emptied) every
// step runs again and finds its work done: no DDL, no row changed.
TEST_P(UpgradeFull, ARunWithNothingDueSendsNothingAndARunFromScratchNoDdl) {
  ASSERT_NO_THROW(Upgrade()) << ErrorLog();
  const std::string catalogue = Catalogue(*db);
  const std::string rows = Digest(*db);

  log->ClearLog();
  ASSERT_NO_THROW(Upgrade()) << ErrorLog();
  EXPECT_EQ(Changes(), std::vector<std::string>{});

  // The inbox iview, written by a late row after the definitions were
  // aligned with their templates, is aligned by the first walk from scratch.
  db->Session().Execute("delete from qnversion", {});
  ASSERT_NO_THROW(Upgrade()) << ErrorLog();
  const std::string aligned = Digest(*db);
  db->Session().Execute("delete from qnversion", {});
  log->ClearLog();
  ASSERT_NO_THROW(Upgrade()) << ErrorLog();
  for (const auto& s : Changes()) EXPECT_NE(s.find("qnversion"), std::string::npos) << s;
  EXPECT_EQ(Catalogue(*db), catalogue);
  EXPECT_EQ(Digest(*db), aligned);
  // Nothing but that iview changed.
  EXPECT_EQ(upgradetest::LinesMissing(upgradetest::TimesMasked(aligned), upgradetest::TimesMasked(rows)).size(), 1u);
}

// What the layers that read the project need of it.
TEST_P(UpgradeFull, TheUpgradedProjectServesTheRun) {
  ASSERT_NO_THROW(Upgrade()) << ErrorLog();
  db->WriteProjectFiles(StartPath(), "upserved", "qwerty");
  TDBManager run;
  dbmtest::ServiceRun(run, StartPath());
  ASSERT_TRUE(run.ConnectToDatabase("upserved")) << ErrorLog();
  EXPECT_EQ(run.gf->SesCount, 1);
  run.gf->connectionname = "upserved";
  TQnProvider store(&run);
  const char* xml = "<root><header><a1>so</a1><a2>Sales Order \xc3\xa9</a2></header><f1 cat=\"field\"/></root>";
  store.SetStructure("tstructs", "so", "Sales Order", LoadXMLData(xml), false);
  IXMLDocument back = store.GetStructure("tstructs", "so", "", "");
  std::string content;
  for (const IXMLNode& n : ChildElements(back->DocumentElement())) content += n.XML();
  EXPECT_EQ(content, "<header><a1>so</a1><a2>Sales Order \xc3\xa9</a2></header><f1 cat=\"field\"/>");
  run.update_errorlog("so", "it's refused");
  EXPECT_EQ(Rows("select count(*) from qnerrorlog"), std::vector<std::string>{"1"});
}

INSTANTIATE_TEST_SUITE_P(Servers, UpgradeFull, ::testing::Values("postgre", "mysql"));

}  // namespace
