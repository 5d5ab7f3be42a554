// The application properties loaded at connect: a stored "app" definition
// of "qnprops" read into the context, on PostgreSQL and MariaDB.

#include <unistd.h>

#include <atomic>
#include <functional>

#include <gtest/gtest.h>

#include "db/uDBManager.h"
#include "core/uDialect.h"
#include "tests/db/dbmanager_fixture.h"
#include "tests/support/TestSupport.h"

// Loads stored "app" definitions into a manager's context and compares the resulting fields, once
// per database kind. The fixture creates an empty qnprops table and attaches a connection record;
// a test then calls Store to replace the one row and Load to run SetDefaults through this probe.
// Results are read from the context gf, the record rec and the error log. The manager lives for a
// whole test, so a second Load in the same test starts from the values the first one left.
struct TDBManagerPropsProbe {
  static void SetDefaults(TDBManager& m) { m.SetDefaults(); }
};

namespace {


class DBManagerProps : public qntest::TempStartFolder,
                       public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    qntest::TempStartFolder::SetUp();
    kind = GetParam();
    db = std::make_unique<dbmtest::ProjectDb>(kind, false);
    // A fatal failure here skips the test body, while TearDown still runs.
    ASSERT_TRUE(db->Present()) << "run the tests through scripts/test";
    rec = dbmtest::AttachRecord(mgr, "props", kind, db->ProjectParams());
    // A marker: tests where the load stops early or fails expect this 3 to be still there.
    rec->SiteNo = 3;
    gf = mgr.gf;
    ApplyDialect(*gf, kind);
    gf->dbase = kind;
    gf->IsService = true;
    gf->StartPath = StartPath();
    gf->DoDebug->Zyv_logfname = StartPath() + "Errorslog\\vykerrorlog.txt";
    // 7 March 2025 at 18:00, since 0.75 is three quarters of a day. The time part lets a test see
    // that a date taken from it was cut to midnight.
    mgr.ServerDateTime = EncodeDate(2025, 3, 7) + 0.75;

    // The column type differs by server. Store leaves maxlogintry out, so that column is null in
    // the rows these tests load.
    Exec("create table qnprops (name varchar(15), caption varchar(50), props " +
         std::string(Pg() ? "text" : "longtext") + ", blobno numeric(3), maxlogintry numeric(2))");
  }
  void TearDown() override {
    ResetFormatSettings();  // a "." currency separator swaps the process's separators
    qntest::TempStartFolder::TearDown();
  }

  bool Pg() const { return kind == "postgre"; }
  void Exec(const std::string& sql) { rec->dbx->Execute(sql, {}); }
  // Replaces the row, so one definition is stored at a time. The text goes into a single-quoted
  // SQL literal unescaped and must not contain a single quote. The name is stored as 'App', which
  // a case-sensitive comparison with "app", as on PostgreSQL, would miss.
  void Store(const std::string& xml) {
    Exec("delete from qnprops");
    Exec("insert into qnprops (name, caption, props, blobno) values ('App', 'Application', '" + xml +
         "', 1)");
  }
  // The table stays empty: its existence is enough to set QnConstraintExist.
  void WithConstraintTable() { Exec("create table qnconstraints (constraint_name varchar(100), msg varchar(200))"); }
  void Load() { TDBManagerPropsProbe::SetDefaults(mgr); }
  std::string ErrorLog() const { return ReadFile("Errorslog/vykerrorlog.txt"); }

  std::string kind;
  // Declared before mgr, so it is destroyed after the manager that has a connection record for it.
  std::unique_ptr<dbmtest::ProjectDb> db;
  TDBManager mgr;
  // Borrowed from mgr and valid as long as it lives.
  TGeneralFunctions* gf = nullptr;
  pConnection rec = nullptr;
};

// finyred is present but empty and oraerrto is absent, so this definition also covers the
// fallbacks: the server's date for the first, 0 for the second.
const char* const kFull =
    "<root unicode=\"yes\"><props><mail><host>mail.example</host></mail>"
    "<readonlyprops readonly_fontcolor=\"clRed\" readonly_bgcolor=\"clYellow\"/>"
    "<showchngpwd>F</showchngpwd>"
    "<envvar><siteno>7</siteno><currency>INR</currency><millions>T</millions>"
    "<postauto>T</postauto><finyrst>01/04/2014</finyrst><finyred></finyred>"
    "<oraerrfrom>20000</oraerrfrom><cursep>.</cursep></envvar>"
    "<pwdsetting><maxlogintry>5</maxlogintry><pwdexpdays>90</pwdexpdays>"
    "<pwdalertdays>10</pwdalertdays><pwdminchars>8</pwdminchars><pwdprevnos>3</pwdprevnos>"
    "<ispwdalphanum>T</ispwdalphanum></pwdsetting></props><other/></root>";

TEST_P(DBManagerProps, AStoredDefinitionSetsEveryContextField) {
  WithConstraintTable();
  Store(kFull);
  // Any start value other than 1 makes the reset to 1 visible.
  gf->GlobalSerialNo = 55;
  Load();

  ASSERT_TRUE(gf->GlobalProps);
  EXPECT_EQ(gf->GlobalProps.NodeName(), "props");
  EXPECT_EQ(gf->GetGlobalProperty("showchngpwd"), "F");
  ASSERT_TRUE(gf->mailprops);
  EXPECT_EQ(gf->mailprops.XML(), "<mail><host>mail.example</host></mail>");
  EXPECT_EQ(gf->MsSql_Unicode_Char, "") << "only an ms sql database takes the prefix";
  EXPECT_EQ(gf->ReadOnly_FontColor, "clRed");
  EXPECT_EQ(gf->ReadOnly_BgColor, "clYellow");
  EXPECT_FALSE(gf->ShowChangePwd);
  EXPECT_EQ(rec->SiteNo, 7);
  EXPECT_EQ(gf->SiteNo, 7);
  EXPECT_EQ(gf->_MainCurr, "INR");
  EXPECT_TRUE(gf->Millions);
  EXPECT_EQ(gf->_Millions, "T");
  EXPECT_TRUE(gf->PostAutoGen);
  // The stored 01/04/2014 is read day first, giving 1 April and not 4 January.
  EXPECT_EQ(gf->finyrst, EncodeDate(2014, 4, 1));
  EXPECT_EQ(gf->finyred, EncodeDate(2025, 3, 7)) << "the server's date, without its time";
  EXPECT_EQ(gf->OraErrFrom, 20000);
  EXPECT_EQ(gf->OraErrTo, 0);
  // One cursep of "." reaches three settings: the currency separator, the thousand separator and
  // the decimal separator of the date format.
  EXPECT_EQ(gf->CurrencySeparator, ".");
  EXPECT_EQ(gf->LocThousandSeparator, ".");
  EXPECT_EQ(gf->ShortDateFormat.DecimalSeparator, '.');
  EXPECT_EQ(gf->pwdmaxlogintry, 5);
  EXPECT_EQ(gf->pwdexpdays, 90);
  // The element is spelt pwdalertdays, the field pwdalterdays.
  EXPECT_EQ(gf->pwdalterdays, 10);
  EXPECT_EQ(gf->pwdminchars, 8);
  EXPECT_EQ(gf->pwdprevnos, 3);
  EXPECT_TRUE(gf->pwdalphanum);
  EXPECT_EQ(gf->GlobalSerialNo, 1);
  EXPECT_TRUE(gf->QnConstraintExist);

  // The envvar elements looked up and missing are added in memory only.
  IXMLNode envvar = gf->AppXML->DocumentElement().ChildNodes().FindNode("props").ChildNodes().FindNode("envvar");
  EXPECT_TRUE(envvar.ChildNodes().FindNode("oraerrto"));
  // The three documents are separate copies.
  gf->GlobalProps.SetAttribute("changed", "1");
  gf->mailprops.ChildNodes().FindNode("host").SetText("other");
  EXPECT_EQ(gf->AppXML->XML().find("changed"), std::string::npos);
  EXPECT_NE(gf->AppXML->XML().find("mail.example"), std::string::npos);
  // The stored text has an "other" element too, but beside props and so outside this copy. A hit
  // here could come only from the host text changed above.
  EXPECT_EQ(gf->GlobalProps.XML().find("other"), std::string::npos);
}

// Each case stores its own props content and loads it into the same manager. Apart from the three
// fields set in the loop, values carry over from the case before, so a new case that expects a
// field to stay untouched must first give it a marker there.
TEST_P(DBManagerProps, SingleRulesOfTheProperties) {
  struct Case {
    const char* what;
    std::string props;  // the content of "props"
    std::function<void(TGeneralFunctions&, TConnection&)> check;
  };
  const Case cases[] = {
      {"lower-case f keeps the offer", "<showchngpwd>f</showchngpwd>",
       [](auto& g, auto&) { EXPECT_TRUE(g.ShowChangePwd); }},
      {"no showchngpwd", "", [](auto& g, auto&) { EXPECT_TRUE(g.ShowChangePwd); }},
      {"empty siteno", "<envvar><siteno/></envvar>",
       [](auto& g, auto& c) {
         // A blank number counts as site 1, in the record and in the context alike. Text that is
         // no number raises an error instead.
         EXPECT_EQ(c.SiteNo, 1);
         EXPECT_EQ(g.SiteNo, 1);
       }},
      {"comma cursep", "<envvar><cursep>,</cursep></envvar>",
       [](auto& g, auto&) { EXPECT_EQ(g.CurrencySeparator, "unset"); }},
      {"blank colours", "<readonlyprops readonly_fontcolor=\" \"/>",
       [](auto& g, auto&) {
         // A blank attribute and a missing one both end in the default colour.
         EXPECT_EQ(g.ReadOnly_FontColor, "clBlack");
         EXPECT_EQ(g.ReadOnly_BgColor, "clWindow");
       }},
      {"other separators, fixed places", "<envvar><finyrst>31-12.2019</finyrst></envvar>",
       [](auto& g, auto&) { EXPECT_EQ(g.finyrst, EncodeDate(2019, 12, 31)); }},
      {"lower-case t", "<envvar><millions>t</millions><postauto>x</postauto></envvar>",
       [](auto& g, auto&) {
         // Here the lower-case letter counts, unlike the "f" of showchngpwd, which is not taken as
         // "F".
         EXPECT_TRUE(g.Millions);
         EXPECT_FALSE(g.PostAutoGen);
       }},
      {"password values only where given",
       "<pwdsetting><pwdexpdays></pwdexpdays><ispwdalphanum>f</ispwdalphanum></pwdsetting>",
       [](auto& g, auto&) {
         // The empty element leaves the 44 set before the load.
         EXPECT_EQ(g.pwdexpdays, 44);
         EXPECT_TRUE(g.pwdalphanum) << "nothing here sets it back";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Store("<root><props>" + c.props + "</props></root>");
    // Markers for values a load may leave alone: a comma as cursep keeps "unset".
    gf->CurrencySeparator = "unset";
    gf->pwdexpdays = 44;
    gf->pwdalphanum = true;
    Load();
    c.check(*gf, *rec);
    EXPECT_FALSE(gf->QnConstraintExist) << "no constraint table in this schema";
  }
  // The loads succeed without the constraint table, though a line is logged under SetDefaults.
  EXPECT_NE(ErrorLog().find("\\uDBManager\\SetDefaults - "), std::string::npos) << ErrorLog();
  // The password elements are not added.
  EXPECT_EQ(gf->AppXML->XML().find("pwdminchars"), std::string::npos);
}

TEST_P(DBManagerProps, TheUnicodePrefixIsAnMsSqlSetting) {
  Store("<root unicode=\"YES\"><props/></root>");
  // Only the kind decides here; the statements still go to this server.
  rec->DbType = "ms sql";
  Load();
  EXPECT_EQ(gf->MsSql_Unicode_Char, "N");
  Store("<root unicode=\"no\"><props/></root>");
  Load();
  // The context still held "N" from the load before, so the empty value shows that "no" clears the
  // prefix.
  EXPECT_EQ(gf->MsSql_Unicode_Char, "");
  rec->DbType = "oracle";
  gf->MsSql_Unicode_Char = "kept";
  Store("<root unicode=\"yes\"><props/></root>");
  Load();
  // For another kind the field is not written at all, neither set nor cleared.
  EXPECT_EQ(gf->MsSql_Unicode_Char, "kept");
}

// Without a props element the first child of the root takes its place for GlobalProps and
// mailprops, and the load ends there.
TEST_P(DBManagerProps, ADefinitionWithoutPropsStopsBeforeTheSiteNumber) {
  // With the table present, a false QnConstraintExist can only mean that the load did not look for
  // it.
  WithConstraintTable();
  Store("<root><first><mail><host>h</host></mail></first></root>");
  gf->GlobalSerialNo = 55;
  Load();
  ASSERT_TRUE(gf->GlobalProps);
  EXPECT_EQ(gf->GlobalProps.NodeName(), "first");
  ASSERT_TRUE(gf->mailprops);
  EXPECT_EQ(gf->mailprops.NodeName(), "mail");
  EXPECT_EQ(rec->SiteNo, 3);
  EXPECT_EQ(gf->SiteNo, 0);
  EXPECT_GT(gf->GlobalSerialNo, 55) << "not reset (working datasets take numbers)";
  EXPECT_FALSE(gf->QnConstraintExist) << "the probe is not reached";
  EXPECT_EQ(gf->ReadOnly_FontColor, "");

  // No "app" row at all.
  Exec("delete from qnprops");
  // Cleared by hand, because the first load filled both and a load without a row might just leave
  // them.
  gf->GlobalProps = IXMLNode();
  gf->mailprops = IXMLNode();
  Load();
  EXPECT_EQ(gf->AppXML->XML(), "<root/>");
  EXPECT_FALSE(gf->GlobalProps);
  EXPECT_FALSE(gf->mailprops);
  EXPECT_EQ(rec->SiteNo, 3);
}

TEST_P(DBManagerProps, TextsThatDoNotConvertFailTheLoad) {
  Store("<root><props><envvar><siteno>abc</siteno></envvar></props></root>");
  EXPECT_THROW(Load(), EConvertError);
  // The conversion fails before the record is written, so the 3 from SetUp stays.
  EXPECT_EQ(rec->SiteNo, 3);
  // Day, month and year are taken from fixed places, so a one-digit day or month shifts the rest:
  // the first two characters here are "1/", which is no number.
  Store("<root><props><envvar><finyrst>1/4/2014</finyrst></envvar></props></root>");
  EXPECT_THROW(Load(), EConvertError);
  Store("<root><props>");
  EXPECT_THROW(Load(), EXMLDocError);

  // The administration mode loads nothing.
  gf->dbmflag = "bbydep";
  // The loads above may have left a document; emptied first, it shows that this load creates none.
  gf->AppXML = nullptr;
  Store(kFull);
  Load();
  EXPECT_FALSE(gf->AppXML);
}

INSTANTIATE_TEST_SUITE_P(Servers, DBManagerProps, ::testing::Values("postgre", "mysql"),
                         [](const auto& info) { return info.param; });

}  // namespace
