// The per-run context: its defaults, the record-id limits, the settings file
// and the lookups over its state.

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "core/uGeneralFunctions.h"
#include "tests/support/TestSupport.h"

namespace {

// FormatSettings() belongs to the process, not to one TGeneralFunctions, so a test that changes a
// separator would carry over into the tests after it; the fixture resets the settings once each
// test has ended, failed or not.
class ContextTest : public qntest::TempStartFolder {
 protected:
  void TearDown() override {
    ResetFormatSettings();
    // The override hides the base teardown, so it has to be called here, after the settings are
    // back.
    qntest::TempStartFolder::TearDown();
  }
};

TEST_F(ContextTest, FreshContextHasTheDocumentedDefaults) {
  TGeneralFunctions gf;
  EXPECT_EQ(gf.LocDecimalSeparator, ".");
  EXPECT_EQ(gf.LocThousandSeparator, ",");
  EXPECT_EQ(gf.MaxConnectNo, 9999);
  EXPECT_EQ(gf.MaxLastNo, 999999999);
  EXPECT_EQ(gf.PickListMode, plmAnywhere);
  EXPECT_EQ(gf.FormLevelPickListMode, plmAnywhere);
  EXPECT_EQ(gf.CompLevelPickListMode, plmAnywhere);
  EXPECT_EQ(gf.datemode, "8909mode");
  EXPECT_TRUE(gf.DisplayTotRows);
  EXPECT_FALSE(gf.IsService);
  EXPECT_EQ(gf.DummyDate, "01/01/1900");
  EXPECT_EQ(gf.ShortDateFormat.ShortDateFormat, "dd/mm/yyyy");
  // ASSERT rather than EXPECT: a null DoDebug has to end the test before the next line
  // dereferences it.
  ASSERT_NE(gf.DoDebug, nullptr);
  EXPECT_FALSE(gf.DoDebug->Active());
  EXPECT_EQ(gf.Zyv_logstr, "");
}

// DummyDate is a finished text built in the constructor from the separator of that moment, so
// separators must be set before the context is created; the later change to '-' does not reach it.
TEST_F(ContextTest, DummyDateTakesTheDateSeparatorAtCreation) {
  FormatSettings().DateSeparator = '.';
  TGeneralFunctions gf;
  EXPECT_EQ(gf.DummyDate, "01.01.1900");
  FormatSettings().DateSeparator = '-';
  EXPECT_EQ(gf.DummyDate, "01.01.1900");
}

// The digits add up to MaxRecid: those of the site number, the four of 9999 and those of
// MaxLastNo. Site 999 gives 3 + 4 + 8 = 15, site 12 gives 2 + 4 + 9 and site 0, which counts as
// one digit, 1 + 4 + 10. Ten nines do not fit an int32_t, hence the double.
TEST_F(ContextTest, SetConnectVariablesDerivesTheRecordIdLimits) {
  struct Case {
    int32_t maxSiteNo, len;
    double maxLastNo;
    int32_t maxRecid;
  };
  for (const Case& c : {Case{0, 1, 9999999999.0, 15}, Case{999, 3, 99999999.0, 15},
                        Case{12, 2, 999999999.0, 15}}) {
    TGeneralFunctions gf;
    gf.MaxSiteNo = c.maxSiteNo;
    // A wrong value on purpose: SetConnectVariables must overwrite it with 9999.
    gf.MaxConnectNo = 5;
    gf.SetConnectVariables();
    EXPECT_EQ(gf.LenMaxSiteNo, c.len) << c.maxSiteNo;
    EXPECT_EQ(gf.MaxLastNo, c.maxLastNo) << c.maxSiteNo;
    EXPECT_EQ(gf.MaxRecid, c.maxRecid) << c.maxSiteNo;
    EXPECT_EQ(gf.MaxConnectNo, 9999);
  }
}

// Texts match whatever their case but are not trimmed, and an unknown or empty text gives -2.
// "approved" (1) and "approve" (4) are different states, while "reject" and "rejected" share 5.
TEST_F(ContextTest, WorkflowStatusTextsAndValues) {
  TGeneralFunctions gf;
  struct Case {
    const char* text;
    int value;
  };
  for (const Case& c : {Case{"approved", 1}, Case{"Created", 0}, Case{"REJECT", 5},
                        Case{"rejected", 5}, Case{"Review", 2}, Case{"approve", 4},
                        Case{"return", 3}, Case{"ORPHAN", 9}, Case{"closed", -2},
                        Case{"", -2}, Case{" approved", -2}})
    EXPECT_EQ(gf.GetWFInt(c.text), c.value) << c.text;
  EXPECT_EQ(gf.GetWFString(9), "Orphan");
  EXPECT_EQ(gf.GetWFString(4), "Approve");
  // A number without a text gives an empty string, not an error.
  EXPECT_EQ(gf.GetWFString(6), "");
  EXPECT_EQ(gf.GetWFString(-1), "");
}

TEST_F(ContextTest, IsSysVarLooksNamesUpWithinSemicolons) {
  TGeneralFunctions gf;
  struct Case {
    const char* name;
    bool expected;
  };
  // The name must fill the whole space between two semicolons, so "user" does not match inside
  // "username". Two neighbouring names joined by their semicolon do match, since the list is
  // searched as one text.
  for (const Case& c : {Case{"username", true}, Case{"UserName", true}, Case{"WF_STATUS", true},
                        Case{" username", false}, Case{"", false}, Case{"user", false},
                        Case{"finyrst;finyred", true}, Case{"companyname", false}})
    EXPECT_EQ(gf.IsSysVar(c.name), c.expected) << c.name;
}

TEST_F(ContextTest, IsAppVarComparesNamesCaseBlind) {
  TGeneralFunctions gf;
  EXPECT_TRUE(gf.IsAppVar("anything")) << "without a variable list every name passes";
  // Creating the list ends the pass-all state: from here a name needs an entry of its own.
  gf.AppVars = std::make_unique<TStringList>();
  gf.AppVars->Add("Rate=12.5");
  gf.AppVars->Add("novalue");
  EXPECT_TRUE(gf.IsAppVar("rate"));
  EXPECT_TRUE(gf.IsAppVar("RATE"));
  EXPECT_FALSE(gf.IsAppVar("rat"));
  EXPECT_FALSE(gf.IsAppVar("novalue")) << "an entry without '=' names no variable";
}

TEST_F(ContextTest, ClearAutoGenDataKeepsTheOrderOfWhatStays) {
  TGeneralFunctions gf;
  gf.ClearAutoGenData(true);  // no list yet: nothing to do, no crash
  gf.AutoGenData = std::make_unique<TAutoGenList>();
  // The two "mod" records stand apart, at 0 and 2, so a removal that skips an element or reorders
  // the rest would show in the checks below.
  for (const char* kind : {"mod", "auto", "mod", "dep", "MOD"}) {
    auto r = std::make_unique<TAutoGenRec>();
    r->RType = kind;
    r->ParentList = std::make_unique<TStringList>();
    gf.AutoGenData->push_back(std::move(r));
  }
  gf.ClearAutoGenData(false);
  ASSERT_EQ(gf.AutoGenData->size(), 3u);
  EXPECT_EQ((*gf.AutoGenData)[0]->RType, "auto");
  EXPECT_EQ((*gf.AutoGenData)[1]->RType, "dep");
  EXPECT_EQ((*gf.AutoGenData)[2]->RType, "MOD") << "the kind is compared exactly";
  gf.ClearAutoGenData(true);
  EXPECT_TRUE(gf.AutoGenData->empty());
}

TEST_F(ContextTest, SetRegistryWritesLowerCaseNamesThatGetRegistryReadsExactly) {
  TGeneralFunctions gf;
  // SetRegistry saves qnprops.xml under StartPath, so the path must be set before the first call.
  gf.StartPath = StartPath();
  gf.QnProps = LoadXMLData("<root><other>x</other></root>");
  gf.LocalProps = gf.QnProps->DocumentElement();
  gf.SetRegistry("Trace", "true");
  // Writing folds the name to lower case but reading does not, so a caller must read with the
  // lower-case name.
  EXPECT_EQ(gf.GetRegistry("Trace"), "");
  EXPECT_EQ(gf.GetRegistry("trace"), "true");
  gf.SetRegistry("trace", "false");  // the same element is rewritten, not appended
  EXPECT_EQ(gf.GetRegistry("trace"), "false");

  // Reading the file back from disk shows that SetRegistry itself saves, and that the untouched
  // element survives.
  auto saved = LoadXMLDocument(StartPath() + "qnprops.xml");
  EXPECT_EQ(saved->DocumentElement().XML(), "<root><other>x</other><trace>false</trace></root>");
}

TEST_F(ContextTest, GetRegistryAndGlobalPropertyFailOnElementsWithChildren) {
  TGeneralFunctions gf;
  EXPECT_EQ(gf.GetRegistry("trace"), "") << "no settings loaded yet";
  EXPECT_EQ(gf.GetGlobalProperty("siteno"), "");
  gf.QnProps = LoadXMLData("<root><empty/><nested><a>1</a></nested></root>");
  gf.LocalProps = gf.QnProps->DocumentElement();
  // An empty element and a missing one both read as "", so a caller cannot tell them apart.
  EXPECT_EQ(gf.GetRegistry("empty"), "");
  EXPECT_EQ(gf.GetRegistry("missing"), "");
  try {
    gf.GetRegistry("nested");
    FAIL() << "an element with element children has no text";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Element \"nested\" does not contain a single text node");
  }
  auto app = LoadXMLData("<root><globalprops><siteno>3</siteno></globalprops></root>");
  gf.GlobalProps = app->DocumentElement().ChildNodes().FindNode("globalprops");
  EXPECT_EQ(gf.GetGlobalProperty("siteno"), "3");
  EXPECT_EQ(gf.GetGlobalProperty("SiteNo"), "") << "element names are exact";
}

TEST_F(ContextTest, IniFileBesideTheProgramRoundTrips) {
  TGeneralFunctions gf;
  // The file lands in the program's own folder, outside the temporary one; the process id keeps
  // parallel runs apart, and the test must delete it itself.
  const std::string name = "qnctx_" + std::to_string(::getpid()) + ".ini";
  EXPECT_EQ(gf.IRead(name, "Main", "Key"), "") << "a missing file reads as empty";
  gf.IWrite(name, "Main", "Key", "value 1");
  // Section and key are found whatever their case.
  EXPECT_EQ(gf.IRead(name, "MAIN", "key"), "value 1");
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
  std::filesystem::remove(exe.parent_path() / name);
}

TEST_F(ContextTest, LogErrorWritesTheFixedLineFormat) {
  TGeneralFunctions gf;
  // Backslashes in the log name act as folder separators, so the file is read back below with a
  // slash.
  gf.DoDebug->Zyv_logfname = StartPath() + "Errorslog\\vykerrorlog.txt";
  gf.LogError("uXDS", "open", "relation \"t\" does not exist");
  EXPECT_EQ(ReadFile("Errorslog/vykerrorlog.txt"),
            "\\uXDS\\open - relation \"t\" does not exist\r\n");
}

}  // namespace
