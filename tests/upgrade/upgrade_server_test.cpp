// The upgrade on the test servers, in process: an empty project database
// brought up by the steps built so far, run again without a change, run
// again from scratch (version row emptied) without DDL or changed rows, a
// failing row stopping the walk until its cause is gone, and the
// connection numbers drawn from the sequence the upgrade made.

#include <algorithm>
#include <map>

#include "engine/uImport.h"
#include "tests/upgrade/upgrade_fixture.h"

namespace {

using dbmtest::ProjectDb;

const std::string kFinished =
    "'connectinfo', 'qnerrorlog', 'qnconstraints', 'msgs2', 'qntranscontrol', 'sequence', "
    "'zyv_bulkapproval', 'repostgenmap', 'zyv_mailjobs', 'qnuserspwdpolicy', 'qnsequences', "
    "'formsize', 'fillgriddef', 'popupsizes', 'zyvselectionc', 'zyvselectionn', 'zyvselectiond', "
    "'printprms', 'structlock', 'structchanges', 'qnsites', 'recvpkts', 'qundorlog', 'qnaudit', "
    "'qnlangsource', 'inbound', 'msgservice', 'qnscheduler', 'qngraphsetting', 'qngraphcols', "
    "'pdfimage', 'qncustomviews', 'qnmessage', 'qnmessage_archive', 'qnuserprofile', "
    "'qnuserprofileimage', 'qnworkflow', 'qnattachworkflow', 'qntasks', 'qnuserlevelgroups', "
    "'qndelegateusers', 'qndelegatedtasks', 'zudivivozurar', 'qnfastlink', "
    "'publishprops', 'lviews', 'qnrelations', 'qnlanguage', 'qnpdflanguage', 'zyvcal', 'qnuseraccess', "
    "'qnpagedetail', 'images', 'zyvtreeviews', 'zyvtreeviewdetails'";

class UpgradeServer : public upgradetest::UpgradeOnServer {
 protected:
  void SetUp() override { Open("upproj"); }

  // A walk over the steps built so far and extra rows of a test.
  void Upgrade(const std::vector<std::pair<size_t, Tverupd>>& extra = {},
               const std::vector<std::string>& skip = {}) {
    TupdateMgr m(prov.get());
    upgradetest::KeepSteps(m, upgradetest::BuiltSteps(), skip);
    for (const auto& [at, row] : extra)
      m.updVerDetails->tv.insert(m.updVerDetails->tv.begin() + at, std::make_unique<Tverupd>(row));
    m.execUpdate();
  }
  // Tables and columns with order, type, width, nullability and default,
  // the keys, sequences and routines of the project.
  // Of every table, or of those named (a quoted, comma-separated list).
  std::string Catalogue(const std::string& only = "") {
    std::string where = Pg() ? "table_schema = current_schema()" : "table_schema = database()";
    if (!only.empty()) where += " and lower(table_name) in (" + only + ")";
    std::string out;
    // The column's place among the table's columns: PostgreSQL numbers a
    // column made after a drop as if the dropped one were still there.
    for (const auto& r : Rows("select table_name, column_name, row_number() over (partition by table_name "
                              "order by ordinal_position), data_type, "
                              "character_maximum_length, numeric_precision, numeric_scale, "
                              "is_nullable, column_default from information_schema.columns where " +
                              where + " order by table_name, ordinal_position"))
      out += LowerCase(r) + "\n";  // MariaDB keeps a column name's case as written
    for (const auto& r : Rows("select k.table_name, k.constraint_name, k.column_name, k.ordinal_position from "
                              "information_schema.key_column_usage k where k." + where +
                              " order by 1, 2, 4"))
      out += "key " + r + "\n";
    if (Pg())
      for (const auto& r : Rows("select sequence_name, minimum_value, maximum_value, cycle_option "
                                "from information_schema.sequences where sequence_schema = "
                                "current_schema()"))
        out += "seq " + r + "\n";
    for (const auto& r : Rows("select routine_name from information_schema.routines where "
                              "routine_schema = " + std::string(Pg() ? "current_schema()" : "database()")))
      out += "routine " + r + "\n";
    return out;
  }
  std::vector<std::string> Tables() {
    return Rows(std::string("select table_name from information_schema.tables where table_schema = ") +
                (Pg() ? "current_schema()" : "database()") + " order by 1");
  }
  // Every row of every table, sorted.
  std::string Digest() {
    std::string out;
    for (const auto& t : Tables()) {
      if (t == "qnversion") continue;  // its time is the run's
      auto rows = Rows("select * from " + t);
      std::sort(rows.begin(), rows.end());
      out += t + ":";
      for (const auto& r : rows) out += r + ";";
      out += "\n";
    }
    return out;
  }
};

TEST_P(UpgradeServer, AnEmptyProjectIsBuiltOnceAndARerunChangesNothing) {
  Upgrade();
  for (const char* t : {"qnversion", "searchdef", "tstructs", "iviews", "qnprops", "images",
                        "qnusergroups", "qnusers", "qnpages", "printprops", "prints", "zyvtree",
                        "zyvtreeviews", "zyvtreeviewdetails", "connectinfo", "connections", "lviews",
                        "msgs2", "pdfprops", "msgservice"}) {
    const auto tables = Tables();
    EXPECT_NE(std::find(tables.begin(), tables.end(), t), tables.end()) << t;
  }
  EXPECT_EQ(Rows("select verno from qnversion"), std::vector<std::string>{"9.0.0.0"});
  EXPECT_EQ(Rows("select name, blobno from qnpages"), std::vector<std::string>{"inbox|1"});
  // The inbox's contents and type, and the page order made from the pages.
  EXPECT_EQ(Rows("select name, sname, stype from qnpagedetail"), std::vector<std::string>{"inbox|inbox|i"});
  EXPECT_EQ(Rows("select pagetype from qnpages where name = 'inbox'"), std::vector<std::string>{"iinbox"});
  EXPECT_EQ(Rows("select name, blobno from qnprops"), std::vector<std::string>{"pageorder|1"});
  // The columns the later steps add to the tables of the first.
  EXPECT_EQ(Rows("select lower(column_name) from information_schema.columns where table_name = 'qnusers' and " +
                 std::string(Pg() ? "table_schema = current_schema()" : "table_schema = database()") +
                 " order by ordinal_position"),
            (std::vector<std::string>{"username", "password", "usergroup", "build", "email", "manage",
                                      "groupno", "reportingto", "pageaccess", "workflow", "isfirsttime",
                                      "webskin", "send", "actflag", "importstruct", "logintry",
                                      "language_access", "language", "exportstruct", "qundormanager", "pwd",
                                      "accesscode", "tools", "pwdexpdays", "roletype"}));
  // The roles table of the first releases is gone; the menu pages carry
  // their tree and type.
  const auto tables = Tables();
  EXPECT_EQ(std::find(tables.begin(), tables.end(), "qnroles"), tables.end());
  const auto pageColumns = Rows("select lower(column_name) from information_schema.columns where table_name = "
                                "'qnpages' and " +
                                std::string(Pg() ? "table_schema = current_schema()" : "table_schema = database()"));
  for (const char* c : {"img", "visible", "type", "parent", "ordno", "levelno", "pagetype"})
    EXPECT_NE(std::find(pageColumns.begin(), pageColumns.end(), c), pageColumns.end()) << c;
  const std::string catalogue = Catalogue();

  // Up to date: nothing is sent that changes anything.
  log->ClearLog();
  Upgrade();
  EXPECT_TRUE(Changes().empty()) << Changes().front();

  // Every step again, from scratch. The inbox iview a late row wrote after
  // the definitions were brought in line with the templates is brought in
  // line by the first such walk; after it a walk writes no DDL and no row
  // but the version's.
  db->Session().Execute("delete from qnversion", {});
  Upgrade();
  EXPECT_EQ(Catalogue(), catalogue);
  const std::string digest = Digest();
  db->Session().Execute("delete from qnversion", {});
  log->ClearLog();
  Upgrade();
  EXPECT_EQ(Changes().size(), 2u);  // the version row, deleted and written
  for (const auto& s : Changes()) EXPECT_NE(s.find("qnversion"), std::string::npos) << s;
  EXPECT_EQ(Catalogue(), catalogue);
  EXPECT_EQ(Digest(), digest);
  EXPECT_EQ(Rows("select verno from qnversion"), std::vector<std::string>{"9.0.0.0"});
}

// The lines of a catalogue that the other lacks.
std::vector<std::string> Missing(const std::string& from, const std::string& in) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < from.size()) {
    const size_t end = from.find('\n', pos);
    const std::string line = from.substr(pos, end - pos + 1);
    if (in.find(line) == std::string::npos) out.push_back(line);
    pos = end == std::string::npos ? from.size() : end + 1;
  }
  return out;
}

// The tables these steps finish alone, as the schema scripts make them; the
// import logs as the import engine makes them; the print tables' keys.
TEST_P(UpgradeServer, FinishedTablesEqualThoseOfTheSchemaScript) {
  Upgrade();
  // Tables their subsystems make on first use where they are missing: the
  // upgrade makes them from the same texts.
  const std::string imports = "'importdatadetails', 'importdataexceptions', 'qntempuserfields'";
  const std::string prints = "'prints', 'printprops'";
  const std::string upgraded = Catalogue(kFinished);
  const std::string upgradedImports = Catalogue(imports);
  std::string upgradedKeys;
  for (const auto& r : Rows("select table_name, column_name, ordinal_position from information_schema.key_column_usage "
                            "where lower(table_name) in (" + prints + ") and table_schema = " +
                            (Pg() ? "current_schema()" : "database()") + " order by 1, 3"))
    upgradedKeys += r + "\n";
  auto other = std::make_unique<ProjectDb>(GetParam(), true);
  std::swap(db, other);
  const std::string fromScript = Catalogue(kFinished);
  for (const char* t : {"importdatadetails", "importdataexceptions", "qntempuserfields"})
    db->Session().Execute(std::string("drop table ") + t, {});
  db->Session().Execute(TImport::DetailsTableSql(GetParam()), {});
  db->Session().Execute(TImport::ExceptionsTableSql(GetParam()), {});
  db->Session().Execute(std::string("create table qntempuserfields (") +
                            WorkflowDialectOf(GetParam()).UserFieldColumns + ")",
                        {});
  const std::string engineImports = Catalogue(imports);
  std::string scriptKeys;
  for (const auto& r : Rows("select table_name, column_name, ordinal_position from information_schema.key_column_usage "
                            "where lower(table_name) in (" + prints + ") and table_schema = " +
                            (Pg() ? "current_schema()" : "database()") + " order by 1, 3"))
    scriptKeys += r + "\n";
  std::swap(db, other);
  EXPECT_EQ(Missing(upgraded, fromScript), std::vector<std::string>{});
  EXPECT_EQ(Missing(fromScript, upgraded), std::vector<std::string>{});
  EXPECT_EQ(upgraded, fromScript);
  EXPECT_EQ(upgradedImports, engineImports);
  EXPECT_NE(upgradedImports.find("importdatadetails|mapfields"), std::string::npos) << upgradedImports;
  EXPECT_EQ(upgradedKeys, scriptKeys);
  EXPECT_EQ(upgradedKeys, "printprops|name|1\nprintprops|blobno|2\nprints|name|1\nprints|blobno|2\n");
}

// One row per structure, written where it has none; the project's own rows
// are cleared again by a later step, those of other schemas kept.
TEST_P(UpgradeServer, TheSchemaRegisterGetsOneRowPerStructure) {
  mgr->Connection->ProjectName = "shop";
  Upgrade();
  db->Session().Execute("insert into tstructs (name, caption, blobno) values ('o''x', 'x', 1)", {});
  db->Session().Execute("insert into tstructs (name, caption, blobno) values ('o''x', 'x', 2)", {});
  db->Session().Execute("insert into tstructs (name, caption, blobno) values ('sales', 's', 1)", {});
  db->Session().Execute("insert into qnschema (transid, schemaname) values ('sales', 'kept')", {});
  db->Session().Execute("insert into qnschema (transid, schemaname) values ('old', 'SHOP')", {});
  // The steps that load every structure are left out: "o'x" names no
  // definition they could read.
  const std::vector<std::string> loading = {"createappslevelcolumn", "createwfrolescolumn", "alterhistorytable",
                                            "updateprintform", "upgradetstruct", "CreatelViewTable",
                                            "UpdateDependencies", "updatepdfflagtotstructsxml"};
  std::vector<std::string> skip = loading;
  skip.push_back("deletefromqnschema");
  for (int run = 0; run < 2; ++run) {
    db->Session().Execute("delete from qnversion", {});
    Upgrade({}, skip);
  }
  EXPECT_EQ(Rows("select transid, schemaname from qnschema order by transid"),
            (std::vector<std::string>{"o'x|shop", "old|SHOP", "sales|kept"}));
  db->Session().Execute("delete from qnversion", {});
  Upgrade({}, loading);
  EXPECT_EQ(Rows("select transid, schemaname from qnschema order by transid"),
            (std::vector<std::string>{"sales|kept"}));
}

// A project of the 7.x releases: relations without a type, numbering rows
// without their digits and with short prefixes.
class UpgradeLegacy : public UpgradeServer {
 protected:
  void Legacy() {
    auto& s = db->Session();
    s.Execute("create table qnrelations (mname varchar(15), dname varchar(15))", {});
    s.Execute("insert into qnrelations values ('a', 'b')", {});
    s.Execute("insert into qnrelations values ('c', 'd')", {});
    s.Execute("create table sequence (transtype varchar(20) not null, fieldname varchar(30) not null, "
              "prefix varchar(4) not null default '', prefixfield varchar(30), lastno bigint)",
              {});
    s.Execute("insert into sequence (transtype, fieldname, prefix, lastno) values ('so', 'docno', 'A', 7)", {});
  }
};

TEST_P(UpgradeLegacy, RelationTypesAndDigitsAreSetOnceAndPrefixesWidened) {
  Legacy();
  db->Session().Execute("insert into sequence (transtype, fieldname, prefix, lastno) values ('po', 'docno', 'B', 1)", {});
  Upgrade();
  EXPECT_EQ(Rows("select rtype from qnrelations"), (std::vector<std::string>{"md", "md"}));
  EXPECT_EQ(Rows("select transtype, noofdigits from sequence order by 1"),
            (std::vector<std::string>{"po|6", "so|6"}));
  EXPECT_EQ(Rows("select character_maximum_length from information_schema.columns where "
                 "table_name = 'sequence' and column_name = 'prefix' and table_schema = " +
                 std::string(Pg() ? "current_schema()" : "database()")),
            std::vector<std::string>{"30"});
  db->Session().Execute("update qnrelations set rtype = 'x' where mname = 'a'", {});
  db->Session().Execute("update sequence set noofdigits = 4 where transtype = 'so'", {});
  db->Session().Execute("delete from qnversion", {});
  Upgrade();
  EXPECT_EQ(Rows("select mname, rtype from qnrelations order by 1"), (std::vector<std::string>{"a|x", "c|md"}));
  EXPECT_EQ(Rows("select transtype, noofdigits from sequence order by 1"),
            (std::vector<std::string>{"po|6", "so|4"}));
}

TEST_P(UpgradeLegacy, NumberingRowsTheUniqueKeyRefusesStopTheWalk) {
  Legacy();
  db->Session().Execute("insert into sequence (transtype, fieldname, prefix, prefixfield, lastno) values ('so', 'docno', 'A', null, 9)", {});
  db->Session().Execute("update sequence set prefixfield = 'x'", {});
  EXPECT_THROW(Upgrade(), Exception);
  EXPECT_NE(ErrorLog().find("\\uUpdateMgr\\execUpdate - createusersequencetable : "), std::string::npos)
      << ErrorLog();
  const auto tables = Tables();
  EXPECT_EQ(std::find(tables.begin(), tables.end(), "qnconstraints"), tables.end());
  EXPECT_TRUE(Rows("select verno from qnversion").empty());

  db->Session().Execute("delete from sequence where lastno = 9", {});
  Upgrade();
  EXPECT_EQ(Rows("select verno from qnversion"), std::vector<std::string>{"9.0.0.0"});
}

TEST_P(UpgradeLegacy, ServiceLogAndAuditGrowTowardsTheirLatestShape) {
  auto& s = db->Session();
  s.Execute(std::string("create table qundorlog (username varchar(50), calledon ") +
                (Pg() ? "timestamp" : "datetime") + ", servicename varchar(100))",
            {});
  s.Execute(std::string("create table qnaudit (sessionid varchar(30) primary key, username varchar(50), "
                        "logintime ") + (Pg() ? "timestamp" : "datetime") + ", status varchar(20))",
            {});
  s.Execute("insert into qnaudit (sessionid, username) values ('s1', 'u')", {});
  s.Execute("insert into qnaudit (sessionid, username) values ('s2', 'u')", {});
  Upgrade();
  const std::string where = std::string(" and table_schema = ") + (Pg() ? "current_schema()" : "database()");
  // The first shape keeps its wide service name and gets no session or
  // structure columns; the later columns are added.
  EXPECT_EQ(Rows("select column_name, coalesce(character_maximum_length, 0) from "
                 "information_schema.columns where table_name = 'qundorlog'" + where +
                 " order by ordinal_position"),
            (std::vector<std::string>{"username|50", "calledon|0",
                                      "servicename|100", "recordid|0", "timetaken|0",
                                      "serviceresult|200", "dbtimetaken|0"}));
  EXPECT_EQ(Rows("select sessionid, nologout from qnaudit order by 1"),
            (std::vector<std::string>{"s1|F", "s2|F"}));
  s.Execute("update qnaudit set nologout = 'T' where sessionid = 's2'", {});
  s.Execute("delete from qnversion", {});
  Upgrade();
  EXPECT_EQ(Rows("select sessionid, nologout from qnaudit order by 1"),
            (std::vector<std::string>{"s1|F", "s2|T"}));
}

INSTANTIATE_TEST_SUITE_P(Servers, UpgradeLegacy, ::testing::Values("postgre", "mysql"));

TEST_P(UpgradeServer, ExchangeTablesNumberTheirRowsAndKeepTheLatestOrder) {
  Upgrade();
  auto& s = db->Session();
  for (const char* name : {"a.txt", "b.txt"})
    s.Execute(std::string("insert into inbound (filename, transid) values ('") + name + "', 'so')", {});
  for (int i = 0; i < 2; ++i)
    s.Execute("insert into outbound (transid, recordid, username) values ('so', 7, 'u')", {});
  EXPECT_EQ(Rows("select inboundid, filename from inbound order by 1"),
            (std::vector<std::string>{"1|a.txt", "2|b.txt"}));
  EXPECT_EQ(Rows("select outboundid from outbound order by 1"), (std::vector<std::string>{"1", "2"}));
  const auto cols = Rows("select column_name from information_schema.columns where table_name = "
                         "'zyvexchange' and table_schema = " +
                         std::string(Pg() ? "current_schema()" : "database()") + " order by ordinal_position");
  ASSERT_EQ(cols.size(), 14u);
  EXPECT_EQ(cols[2], "wyrinout");
  EXPECT_EQ(std::vector<std::string>(cols.begin() + 10, cols.end()),
            (std::vector<std::string>{"archsuccfolder", "archfailfolder", "ordno", "cond"}));
}

TEST_P(UpgradeServer, TheTablesTakeTheLandedShape) {
  Upgrade();
  // Keys and bigint counter of the connection numbers; messages numbered
  // with 16-character structure names; definitions keyed by name and row.
  const std::string where =
      std::string(" and ") + (Pg() ? "table_schema = current_schema()" : "table_schema = database()");
  EXPECT_EQ(Rows("select column_name, data_type from information_schema.columns where table_name = "
                 "'connectinfo'" + where + " order by ordinal_position"),
            (std::vector<std::string>{Pg() ? "connectno|integer" : "connectno|int",
                                      "lastnumber|bigint",
                                      Pg() ? "lastupdated|timestamp without time zone" : "lastupdated|datetime",
                                      Pg() ? "active|character" : "active|char"}));
  EXPECT_EQ(Rows("select column_name, character_maximum_length from information_schema.columns "
                 "where table_name = 'msgs2' and column_name = 'sname'" + where),
            std::vector<std::string>{"sname|16"});
  EXPECT_EQ(Rows("select column_name from information_schema.key_column_usage where table_name = "
                 "'tstructs'" + where + " order by ordinal_position"),
            (std::vector<std::string>{"name", "blobno"}));
  if (!Pg()) {
    EXPECT_EQ(Rows("select engine, table_collation like 'utf8mb4%' from information_schema.tables "
                   "where table_name = 'qnprops'" + where),
              std::vector<std::string>{"InnoDB|1"});
  }
}

TEST_P(UpgradeServer, AFailingRowStopsTheWalkUntilItsCauseIsGone) {
  const Tverupd bad{"3.2", "Addleftfields", "update nosuchtable set a = 1"};
  EXPECT_THROW(Upgrade({{1, bad}}), Exception);
  const std::string log = ErrorLog();
  EXPECT_NE(log.find("\\uUpdateMgr\\execUpdate - Addleftfields : "), std::string::npos) << log;
  EXPECT_NE(log.find("nosuchtable"), std::string::npos) << log;
  const auto tables = Tables();
  EXPECT_NE(std::find(tables.begin(), tables.end(), "tstructs"), tables.end());
  // update33 and later did not run; the version is as it was.
  EXPECT_EQ(std::find(tables.begin(), tables.end(), "msgservice"), tables.end());
  EXPECT_TRUE(Rows("select verno from qnversion").empty());

  db->Session().Execute("create table nosuchtable (a int)", {});
  Upgrade({{1, bad}});
  EXPECT_EQ(Rows("select verno from qnversion"), std::vector<std::string>{"9.0.0.0"});
}

TEST_P(UpgradeServer, ARunAfterTheUpgradeTakesConnectionNumberOne) {
  Upgrade();
  db->WriteProjectFiles(StartPath(), "upafter", "qwerty");
  TDBManager run;
  dbmtest::ServiceRun(run, StartPath());
  ASSERT_TRUE(run.ConnectToDatabase("upafter")) << ErrorLog();
  EXPECT_EQ(run.gf->SesCount, 1);
  EXPECT_EQ(Rows("select connectno from connectinfo"), std::vector<std::string>{"1"});
}

INSTANTIATE_TEST_SUITE_P(Servers, UpgradeServer, ::testing::Values("postgre", "mysql"));

}  // namespace
