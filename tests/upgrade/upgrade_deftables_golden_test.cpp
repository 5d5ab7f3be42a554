// The statements that make the relational definition tables on the kinds
// without a test server, on an empty project of the scripted fake: Oracle's
// words for "oracle" (and "access"), the second form for "ms sql".

#include "tests/upgrade/upgrade_fixture.h"

namespace {

class DefTablesGolden : public upgradetest::UpgradeFake, public ::testing::WithParamInterface<const char*> {};

TEST_P(DefTablesGolden, SendsTheTablesAsWritten) {
  const std::string kind = GetParam();
  Use(kind, "8.9.0.2");
  ProbesMissing();
  fake->Returns("select ", {FakeColumn("name")}, {});
  std::string got;
  {
    TupdateMgr m(prov.get());
    upgradetest::KeepSteps(m, {"createstructtables", "AlterZyvFldsTable"});
    fake->ClearLog();
    m.execUpdate();
    got += "-- the structure tables\n";
    for (const auto& s : Sent())
      if (s.find("qnversion") == std::string::npos) got += s + "\n";
    fake->ClearLog();
    m.CreateIViewTables();
    got += "-- the iview tables\n";
    for (const auto& s : Sent()) got += s + "\n";
  }
  std::string file = kind;
  std::replace(file.begin(), file.end(), ' ', '_');
  const auto path = qntest::SourceTree() / "tests" / "upgrade" / ("golden_deftables_" + file + ".txt");
  if (std::getenv("QN_WRITE_GOLDEN")) qntest::Spit(path, got);
  EXPECT_EQ(got, qntest::Slurp(path));
}

INSTANTIATE_TEST_SUITE_P(Kinds, DefTablesGolden, ::testing::Values("oracle", "ms sql", "access"),
                         [](const auto& info) {
                           std::string n = info.param;
                           n.erase(std::remove(n.begin(), n.end(), ' '), n.end());
                           return n;
                         });

}  // namespace
