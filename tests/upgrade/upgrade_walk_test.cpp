// The version walk on the scripted fake: which rows run for which project
// version, the pre-run of the product-id conversion, the bookkeeping of
// "qnversion", a failing row stopping the walk, single steps and their
// statements, and the local definition cache.

#include <filesystem>
#include <fstream>

#include "tests/upgrade/upgrade_fixture.h"

namespace {

using upgradetest::UpgradeFake;

class UpgradeWalk : public UpgradeFake {
 protected:
  // Runs the whole table with every step replaced by a record of its name.
  std::vector<std::string> Walk(const std::string& version) {
    Use("postgre", version);
    TupdateMgr m(prov.get());
    m.StepOverride = [this](const std::string& s) { steps.push_back(s); };
    m.pbtm = [this](const std::string& s) { captions.push_back(s); };
    m.pb = [this] { ++progress; };
    available = m.updateavailable;
    fake->ClearLog();
    m.execUpdate();
    return steps;
  }
  bool Wrote() const {
    for (const auto& s : Sent())
      if (s.find("insert into qnversion (verno, upgradedon) values ('9.0.0.0', '2026-03-04 05:06:07')") !=
          std::string::npos)
        return true;
    return false;
  }
  std::vector<std::string> steps, captions;
  int progress = 0;
  bool available = false;
};

struct TWalkCase {
  const char* version;   // the project's, in "qnversion" ("" none)
  size_t count;          // steps run, the pre-run included
  const char* first;     // the first step run
  const char* second;    // the second
  bool available;        // updateavailable
};

const TWalkCase kWalks[] = {
    // 7.7.9.0: the product-id conversion first, then rows 55 to 107.
    {"7.7.9.0", 1 + 53, "prodidupdate", "alterqnusertable", true},
    // Rows equal to the project's version run: row 63 is 7.8.1.8.
    {"7.8.1.8", 1 + 45, "prodidupdate", "upgradetstruct", true},
    // A project without a version row starts at the first row.
    {"", 1 + 107, "prodidupdate", "update32", true},
    // From 8.0 on there is no pre-run.
    {"8.9.0.6", 12, "AlterStructTables", "alterqundorlogtablefordbtime", true},
};

TEST_F(UpgradeWalk, RunsTheRowsDueInTableOrder) {
  for (const auto& c : kWalks) {
    SCOPED_TRACE(c.version);
    steps.clear();
    Walk(c.version);
    ASSERT_EQ(steps.size(), c.count);
    EXPECT_EQ(steps[0], c.first);
    EXPECT_EQ(steps[1], c.second);
    EXPECT_EQ(available, c.available);
    // The rows that go back in version still run in their place.
    const std::vector<std::string> tail(steps.end() - 8, steps.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"alterqnusers", "createimportdetailstables",
                                              "CreateQnfastreportstables", "AlterQnfastlink",
                                              "AddColFinalApproveInDelTasks", "Addleftfields",
                                              "CreatePublishPropstable", "CreateRunnerTables"}));
    EXPECT_TRUE(Wrote());
    TearDown();
  }
}

TEST_F(UpgradeWalk, TracesEachRowAndStepsTheProgress) {
  Walk("8.9.0.9");
  // Rows 98 to 107, the two 8.9.0.6 rows in between skipped: 1 before the walk.
  EXPECT_EQ(progress, 1 + 9);
  EXPECT_NE(std::find(trace.begin(), trace.end(), ">> Updating version 8.9.0.9"), trace.end());
  EXPECT_NE(std::find(trace.begin(), trace.end(), "Project Version No     = 8.9.0.9"), trace.end());
  EXPECT_NE(std::find(captions.begin(), captions.end(), "Executing Addleftfields"), captions.end());
  EXPECT_EQ(std::find(steps.begin(), steps.end(), "CreateQnfastreportstables"), steps.end());
}

TEST_F(UpgradeWalk, AnUpToDateProjectRunsNothingAndKeepsItsRow) {
  Walk("9.0.0.0");
  EXPECT_TRUE(steps.empty());
  EXPECT_FALSE(available);
  EXPECT_FALSE(Wrote());
  for (const auto& s : Sent()) EXPECT_EQ(s.find("qnversion ("), std::string::npos) << s;
}

TEST_F(UpgradeWalk, VersionTextsThatDoNotReadStopBeforeTheWalk) {
  Use("postgre", "seven");
  EXPECT_ANY_THROW(TupdateMgr m(prov.get()));
}

// ---- the real dispatcher -------------------------------------------------------------

class UpgradeDispatch : public UpgradeFake {};

TEST_F(UpgradeDispatch, NamesMatchCaseBlindExceptTwo) {
  Use("postgre", "8.9.0.9");
  TupdateMgr m(prov.get());
  auto& tv = m.updVerDetails->tv;
  tv.clear();
  struct TCase {
    const char* name;
    bool stops;
  };
  // "UpdatePorderOneTime" is reached only as the table spells it (here it
  // stops at the page column the server refuses); a name that matches no
  // step does nothing.
  CatalogueHolds({{"qnpages", "name", std::nullopt}});
  fake->Fails("alter table qnpages", "refused");
  const TCase cases[] = {{"CREATEPAGEORDER", true},      {"UpdatePorderOneTime", true},
                         {"updateporderonetime", false}, {"updateIMGtable", false},
                         {"Addleftfields", false},       {"nosuchstep", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tv.clear();
    m.updVerDetails->AddRec("9.0.0.0", c.name, "");
    if (c.stops)
      EXPECT_THROW(m.execUpdate(), Exception);
    else
      EXPECT_NO_THROW(m.execUpdate());
  }
}

TEST_F(UpgradeDispatch, ARowSqlTheServerRefusesStopsTheWalk) {
  Use("postgre", "8.9.0.9");
  fake->Fails("update nosuch", "relation \"nosuch\" does not exist");
  TupdateMgr m(prov.get());
  auto& tv = m.updVerDetails->tv;
  tv.clear();
  m.updVerDetails->AddRec("9.0.0.0", "Addleftfields", "update nosuch set a = 1");
  m.updVerDetails->AddRec("9.0.0.0", "Addleftfields", "update later set a = 1");
  fake->ClearLog();
  EXPECT_THROW(m.execUpdate(), Exception);
  EXPECT_NE(ErrorLog().find("\\uUpdateMgr\\execUpdate - Addleftfields : relation \"nosuch\" does not exist"),
            std::string::npos)
      << ErrorLog();
  for (const auto& s : Sent()) {
    EXPECT_EQ(s.find("update later"), std::string::npos);
    EXPECT_EQ(s.find("qnversion ("), std::string::npos);
  }
  EXPECT_NE(std::find_if(trace.begin(), trace.end(),
                         [](const std::string& t) {
                           return t.rfind("Firing SQL :- update nosuch set a = 1 - <<error>> : ", 0) == 0;
                         }),
            trace.end());
}

// ---- golden statement lists of the kinds without a test server --------------------------

class UpgradeGolden : public UpgradeFake, public ::testing::WithParamInterface<const char*> {};

TEST_P(UpgradeGolden, SendsTheStepsAsWritten) {
  const std::string kind = GetParam();
  std::string got;
  // An empty project: every probe finds nothing, so every table is made
  // and the alters of tables the fake never reports are skipped.
  // Then a 3.2 project whose tables are there without the later columns.
  for (const bool tablesThere : {false, true}) {
    trace.clear();
    Use(kind, tablesThere ? "3.2" : "");
    if (tablesThere) fake->Returns("* from", {FakeColumn("x")}, {});
    ProbesMissing();
    // No stored row anywhere: every other query finds nothing.
    fake->Returns("select ", {FakeColumn("name")}, {});
    {
      TupdateMgr m(prov.get());
      // The page-order move saves a definition, which the empty project's
      // failing probes refuse: that stop is shown on its own below.
      upgradetest::KeepSteps(m, upgradetest::BuiltSteps(),
                             tablesThere ? std::vector<std::string>{} : std::vector<std::string>{"createpageOrder"});
      fake->ClearLog();
      m.execUpdate();
    }
    got += tablesThere ? "-- a 3.2 project\n" : "-- an empty project\n";
    for (const auto& s : Sent()) got += s + "\n";
    got += "-- trace\n";
    // The elapsed times vary from run to run.
    for (const auto& t : trace)
      if (!t.empty() && t.rfind("Time elapsed", 0) != 0) got += t + "\n";
    TearDown();
  }
  std::string file = kind;
  std::replace(file.begin(), file.end(), ' ', '_');
  const auto path = qntest::SourceTree() / "tests" / "upgrade" / ("golden_" + file + ".txt");
  if (std::getenv("QN_WRITE_GOLDEN")) qntest::Spit(path, got);
  EXPECT_EQ(got, qntest::Slurp(path));
}

INSTANTIATE_TEST_SUITE_P(Kinds, UpgradeGolden, ::testing::Values("oracle", "ms sql", "access"),
                         [](const auto& info) {
                           std::string n = info.param;
                           std::replace(n.begin(), n.end(), ' ', '_');
                           return n;
                         });

// ---- single steps on the fake ----------------------------------------------------------------

class UpgradeSteps : public UpgradeFake {
 protected:
  // Runs these rows only on a 7.0 project whose tables are all there
  // without any of the columns the steps add.
  void Run(const std::vector<std::string>& steps) {
    fake->Returns("* from", {FakeColumn("x")}, {});
    ProbesMissing();
    TupdateMgr m(prov.get());
    upgradetest::KeepSteps(m, steps);
    fake->ClearLog();
    m.execUpdate();
  }
  bool WasSent(const std::string& sql) const {
    const auto sent = Sent();
    return std::find(sent.begin(), sent.end(), sql) != sent.end();
  }
};

// Some steps of the 7.7 releases choose their texts by the connection's
// stored kind, the others by the kind of the remote login.
TEST_F(UpgradeSteps, TheRemoteLoginsKindChoosesTheTextsOfMostSteps) {
  Use("oracle", "7.0");
  mgr->gf->RemoteLogin = true;
  mgr->gf->remotedbType = "ms sql";
  Run({"update7760", "update7763", "alterqnusertable", "alterconnectiontable", "CreateReportingTo",
       "createdueactinqntasks"});
  for (const char* sql : {"alter table qnpages add category varchar2(30)", "alter table qntasks add dueby date",
                          "alter table qnusers add webskin varchar2(25)",
                          "alter table connections add userroles varchar(250)",
                          "alter table qntasks add reportingto varchar(30)",
                          "alter table qntasks add dueact numeric(1)"})
    EXPECT_TRUE(WasSent(sql)) << sql;
}

TEST_F(UpgradeSteps, PrintKeysFoundOnMsSqlAreDroppedAndMadeAgainUnderTheirNames) {
  Use("ms sql", "7.0");
  fake->Returns("parent_object_id)) = 'prints'", {FakeColumn("NameofConstraint")}, {{"PK_prints_old"}});
  Run({"AlterPrintsTable"});
  const auto sent = Sent();
  const std::vector<std::string> alters(std::find(sent.begin(), sent.end(), "Alter table prints Drop constraint PK_prints_old"),
                                        sent.end());
  EXPECT_EQ(alters, (std::vector<std::string>{
                        "Alter table prints Drop constraint PK_prints_old",
                        "Alter table prints alter column name varchar(25) not null",
                        "Alter table prints alter column caption varchar(25) not null",
                        "Alter table printprops alter column name varchar(25) not null",
                        "Alter table printprops alter column caption varchar(25) not null",
                        "alter table printprops Add constraint PK_printprops_008 Primary Key(name,blobno)",
                        "alter table prints Add constraint PK_prints_old Primary Key(name,blobno)",
                        "SELECT GETDATE()as [sdt]", "delete from qnversion",
                        "insert into qnversion (verno, upgradedon) values ('9.0.0.0', '2026-03-04 05:06:07')"}));
}

TEST_F(UpgradeSteps, ARefusedPrintKeyIsShownAndStopsTheUpgrade) {
  Use("ms sql", "7.0");
  fake->Fails("printprops alter column name", "Cannot alter the column: rows hold null");
  std::vector<std::string> shown;
  mgr->gf->Ui.OnMessage = [&](const std::string& unit, const std::string& method, const std::string& text) {
    shown.push_back(unit + "." + method + ": " + text);
  };
  EXPECT_THROW(Run({"AlterPrintsTable", "createqnmessagetable"}), Exception);
  EXPECT_EQ(shown, std::vector<std::string>{"uUpdateMgr.AlterPrintsTable: Cannot alter the column: rows hold null"});
  EXPECT_NE(ErrorLog().find("\\uUpdateMgr\\execUpdate - AlterPrintsTable : Cannot alter the column"),
            std::string::npos)
      << ErrorLog();
  for (const auto& s : Sent()) {
    EXPECT_EQ(s.find("Add constraint"), std::string::npos) << s;
    EXPECT_EQ(s.find("QNMESSAGE"), std::string::npos) << s;
    EXPECT_EQ(s.find("insert into qnversion"), std::string::npos) << s;
  }
}

TEST_F(UpgradeSteps, AColumnTheStoreFailsToAddStopsTheUpgrade) {
  Use("oracle", "7.0");
  fake->Fails("add LANGUAGE_ACCESS", "ORA-01031: insufficient privileges");
  EXPECT_THROW(Run({"alterqnusers", "CreatePublishPropstable"}), Exception);
  EXPECT_NE(ErrorLog().find("\\uUpdateMgr\\execUpdate - alterqnusers : ORA-01031: insufficient privileges"),
            std::string::npos)
      << ErrorLog();
  // The columns before it were added; none after it, no later step.
  bool first = false;
  for (const auto& s : Sent()) {
    if (s.find("add IMPORTSTRUCT") != std::string::npos) first = true;
    EXPECT_EQ(s.find("add LANGUAGE "), std::string::npos) << s;
    EXPECT_EQ(s.find("PUBLISHPROPS("), std::string::npos) << s;
  }
  EXPECT_TRUE(first);
}

// The page columns go only after every page and the page order were saved:
// a save the server refuses stops the step with the columns in place.
TEST_F(UpgradeSteps, APageOrderThatCannotBeSavedKeepsThePageColumns) {
  Use("oracle", "7.0");
  fake->Returns("select name,img,visible,caption from qnpages",
                {FakeColumn("name"), FakeColumn("img"), FakeColumn("visible"), FakeColumn("caption")},
                {{"p1", "a.bmp", "T", "One"}});
  fake->Returns("select props from qnpages", {FakeColumn("props")}, {{"<root/>"}});
  // The page is saved; the page order's table refuses it.
  fake->Fails("select * from qnprops where 1=2", "no space left");
  EXPECT_THROW(Run({"createpageOrder"}), std::exception);
  for (const auto& s : Sent()) EXPECT_EQ(s.find("DROP"), std::string::npos) << s;
  EXPECT_TRUE(WasSent("ROLLBACK")) << ::testing::PrintToString(Sent());
  EXPECT_NE(ErrorLog().find("\\uUpdateMgr\\execUpdate - createpageOrder : "), std::string::npos) << ErrorLog();
}

// On MS SQL the pictures go into a varbinary column; the old column goes
// only when every picture reads back the same from the new one.
TEST_F(UpgradeSteps, PicturesMoveIntoABinaryColumnOnlyWhenTheyReadBackWhole) {
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole);
    Use("ms sql", "7.0");
    const std::vector<TSqlColumn> cols{FakeColumn("name"), FakeColumn("blobno"), FakeColumn("img", ftMemo)};
    fake->Returns("select img from images where 1=2", {FakeColumn("img", ftMemo)}, {});
    fake->Returns("select name, blobno, img from images", cols, {{"a.bmp", "1", "GIF8"}, {"b.bmp", "1", "PNG"}});
    fake->Returns("select name, blobno, imgtmp from images",
                  {FakeColumn("name"), FakeColumn("blobno"), FakeColumn("imgtmp", ftBlob)},
                  {{"a.bmp", "1", "GIF8"}, {"b.bmp", "1", whole ? "PNG" : "PN"}});
    if (whole) {
      Run({"CreatelViewTable"});
    } else {
      EXPECT_THROW(Run({"CreatelViewTable"}), Exception);
      EXPECT_NE(ErrorLog().find("The picture b.bmp was not copied whole"), std::string::npos) << ErrorLog();
    }
    EXPECT_TRUE(WasSent("alter table images add imgtmp varbinary(MAX)"));
    EXPECT_EQ(WasSent("alter table images drop column img"), whole);
    EXPECT_EQ(WasSent("exec sp_rename 'images.imgtmp', 'img', 'COLUMN'"), whole);
    TearDown();
  }
}

// ---- the local definition cache ------------------------------------------------------------

class UpgradeCache : public UpgradeFake {};

TEST_F(UpgradeCache, EmptiesTheProjectFolderOnlyAndRefusesAPathAsName) {
  Use("postgre", "9.0.0.0");
  TupdateMgr m(prov.get());
  namespace fs = std::filesystem;
  fs::create_directories(Dir() / "Structures" / "shop" / "sub");
  WriteFile("Structures/shop/a.xml", "a");
  WriteFile("Structures/shop/sub/b.xml", "b");
  WriteFile("Structures/other.xml", "o");
  mgr->gf->AppName = "shop";
  m.DeleteLocalStructs();
  EXPECT_FALSE(fs::exists(Dir() / "Structures" / "shop" / "a.xml"));
  EXPECT_TRUE(fs::exists(Dir() / "Structures" / "shop" / "sub" / "b.xml"));
  for (const char* bad : {"..", "../Structures", "shop/sub", ""}) {
    SCOPED_TRACE(bad);
    mgr->gf->AppName = bad;
    EXPECT_THROW(m.DeleteLocalStructs(), Exception);
  }
  EXPECT_TRUE(fs::exists(Dir() / "Structures" / "other.xml"));
}

}  // namespace
