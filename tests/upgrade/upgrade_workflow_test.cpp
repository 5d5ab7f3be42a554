// The workflow, user, task, inbox, import and report-pack steps on the test
// servers, on projects that already hold some of what the steps make: the
// group dates written once, the identity-field widths, the workflow columns
// of every structure, the columns added one by one, tables made by others
// kept, and the built-in inbox written and replaced.

#include <filesystem>

#include "core/uCompress.h"
#include "engine/uImport.h"
#include "platform/xml/XmlDom.h"
#include "tests/upgrade/upgrade_fixture.h"
#include "workflow/uWorkFlow.h"

namespace {

class UpgradeWorkflow : public upgradetest::UpgradeOnServer {
 protected:
  void SetUp() override {
    if (!Open("upwf")) return;
    // The schema register keeps the project's name.
    mgr->Connection->ProjectName = "upwf";
  }
  // Every step again, from scratch.
  void Rerun() {
    Exec("delete from qnversion");
    Upgrade();
  }
  // name|type|width of each column, lower-cased, in column order.
  std::vector<std::string> Columns(const std::string& table) {
    std::vector<std::string> out;
    for (const auto& r : ColumnsOf(table, "column_name, data_type, coalesce(character_maximum_length, 0)"))
      out.push_back(LowerCase(r));
    return out;
  }
  std::vector<std::string> Names(const std::string& table) {
    std::vector<std::string> out;
    for (const auto& c : Columns(table)) out.push_back(c.substr(0, c.find('|')));
    return out;
  }
  std::string Text() const { return Pg() ? "character varying" : "varchar"; }
  // A stored structure whose first frame's table is ptable.
  void Structure(const std::string& name, const std::string& ptable, bool tracked,
                 const std::string& schema = "") {
    Exec("insert into tstructs (name, caption, blobno) values ('" + name + "', '" + name + "', 1)");
    // Stored compressed, as the structure store keeps them.
    mgr->WriteBlobValue("props", "tstructs", "name = '" + name + "'",
                        TCompress::CompressStream("<root><header cat=\"tstruct\"><a1>" + name + "</a1><a2>" + name + "</a2>" +
                                                  (tracked ? "<a6 track=\"t\" ausers=\"t\" aflds=\"t\"/>" : "") +
                                                  "<a24>" + schema + "</a24></header><dc1 cat=\"dc\"><a3>1</a3><a5>" +
                                                  ptable + "</a5><a6>False</a6></dc1></root>"));
  }
  // The base tables the structures are stored in, before the walk.
  void BaseTables() {
    StructuresTable();
    Steps({"update32", "update33"});
  }
};

TEST_P(UpgradeWorkflow, GroupDatesAreWrittenOnceWithTheTable) {
  BaseTables();
  for (const char* u : {"('ann', 'sales')", "('bob', 'stores')", "('cy', 'sales')"})
    Exec(std::string("insert into qnusers (username, usergroup) values ") + u);
  Upgrade();
  const auto rows = Rows("select username, usergroup, enddate from qnuserlevelgroups order by username");
  EXPECT_EQ(rows, (std::vector<std::string>{"ann|sales|<null>", "bob|stores|<null>", "cy|sales|<null>"}));
  EXPECT_EQ(Rows("select count(distinct startdate) from qnuserlevelgroups where startdate is not null"),
            std::vector<std::string>{"1"});
  // The server's day, read the way the kind writes dates.
  EXPECT_EQ(Rows("select count(*) from qnuserlevelgroups where cast(startdate as date) = current_date"),
            std::vector<std::string>{"3"});

  // A membership ended since, and a user added since, survive a re-run.
  Exec("update qnuserlevelgroups set enddate = startdate where username = 'bob'");
  Exec("insert into qnusers (username, usergroup) values ('dee', 'sales')");
  Rerun();
  EXPECT_EQ(Rows("select username from qnuserlevelgroups where enddate is not null"),
            std::vector<std::string>{"bob"});
  EXPECT_EQ(Rows("select count(*) from qnuserlevelgroups"), std::vector<std::string>{"3"});
}

TEST_P(UpgradeWorkflow, RegisteredIdentityFieldsGetTheWidthsOfTheUserColumns) {
  Exec("create table qnusers (username varchar(30), password varchar(50), usergroup varchar(30), build char(1), "
       "region varchar(20), email varchar(50))");
  Exec("insert into qnusers (username, build) values ('ann', 'T')");
  Exec("insert into qnusers (username, build) values ('bob', 'F')");
  Exec("create table qntempuserfields (fldname varchar(50))");
  for (const char* f : {"region", "nosuch", "EMAIL"})
    Exec(std::string("insert into qntempuserfields (fldname) values ('") + f + "')");
  Upgrade();
  EXPECT_EQ(Rows("select fldname, fldtype, fldwidth, fldordno from qntempuserfields order by fldname"),
            (std::vector<std::string>{"EMAIL|C|50|2", "nosuch|<null>|<null>|<null>", "region|C|20|1"}));
  // The build right, copied once into the rights that grew out of it.
  EXPECT_EQ(Rows("select username, workflow, importstruct from qnusers order by username"),
            (std::vector<std::string>{"ann|T|T", "bob|F|F"}));
  // A first walk from scratch brings the inbox iview the late row wrote in
  // line with the template; the next one writes nothing but the version.
  Rerun();
  Exec("update qnusers set workflow = 'T', importstruct = 'T' where username = 'bob'");
  Exec("update qntempuserfields set fldordno = 7 where fldname = 'region'");
  log->ClearLog();
  Rerun();
  EXPECT_EQ(Rows("select username, workflow, importstruct from qnusers order by username"),
            (std::vector<std::string>{"ann|T|T", "bob|T|T"}));
  EXPECT_EQ(Rows("select fldordno from qntempuserfields where fldname = 'region'"), std::vector<std::string>{"7"});
  EXPECT_EQ(Changes().size(), 2u) << Changes().front();
}

TEST_P(UpgradeWorkflow, EveryStructureGetsTheWorkflowColumnsItLacks) {
  BaseTables();
  // Two of the approval columns there already, the roles under another case.
  Exec("create table orders (ordersid numeric(16), wkid varchar(15), app_level numeric(3), WFRoles varchar(250))");
  // Structure names are transaction ids of up to five characters.
  Exec("create table invoice (invoiceid numeric(16))");
  Exec("create table notes (notesid numeric(16))");
  Exec("create table ordhistory (recordid numeric(16))");
  Exec("create table notehistory (recordid numeric(16))");
  Structure("ord", "orders", true);
  Structure("note", "notes", false);
  // Addressed through the project's own schema by name.
  Structure("inv", "invoice", false, db->name);
  Structure("ghost", "nosuchtable", true);
  Upgrade();
  EXPECT_EQ(Names("orders"), (std::vector<std::string>{"ordersid", "wkid", "app_level", "wfroles", "app_desc",
                                                       "app_slevel", "cancelremarks"}));
  EXPECT_EQ(Columns("orders")[6], "cancelremarks|" + Text() + "|150");
  EXPECT_EQ(Names("invoice"), (std::vector<std::string>{"invoiceid", "wkid", "app_level", "app_desc",
                                                        "app_slevel", "cancelremarks", "wfroles"}));
  bool prefixed = false, probedBare = false;
  for (const auto& e : log->Log()) {
    const std::string s = LowerCase(e.Sql);
    if (s.find("alter table " + LowerCase(db->name) + ".invoice add") != std::string::npos) prefixed = true;
    if (s.find("from " + LowerCase(db->name) + ".invoice where invoiceid=0") != std::string::npos) probedBare = true;
  }
  EXPECT_TRUE(prefixed);
  EXPECT_TRUE(probedBare);
  // The tracked structure's history gets the cancellation columns, the
  // untracked one's is left alone.
  const auto history = Columns("ordhistory");
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(history[1], "canceltrans|" + Text() + "|1");
  EXPECT_EQ(history[2], "cancelremarks|" + Text() + "|250");
  EXPECT_EQ(Names("notehistory"), std::vector<std::string>{"recordid"});

  // Again from scratch: nothing is altered (the schema register's own
  // rows come and go by the steps of their own, and the dependency step
  // writes the relations anew).
  log->ClearLog();
  Rerun();
  for (const auto& c : Changes()) {
    bool rows = false;
    for (const char* t : {"qnversion", "qnschema", "tstructs", "iviews", "qnrelations"})
      rows = rows || (c.find(t) != std::string::npos && c.rfind("alter", 0) != 0 && c.rfind("create", 0) != 0);
    if (!rows) ADD_FAILURE() << c;
  }
}

// A primary table gets the same workflow columns from the upgrade's steps
// as from attaching a workflow, as the server reports them.
TEST_P(UpgradeWorkflow, TheUpgradeAndAnAttachedWorkflowAddTheSameColumns) {
  BaseTables();
  Exec("create table orders (ordersid numeric(16))");
  Exec("create table sorder (sorderid numeric(16))");
  Structure("ord", "orders", false);
  Steps({"createappslevelcolumn", "createwfrolescolumn"});
  TWorkflow wf(prov.get());
  wf.AlterPrimaryTable("sorder");
  const std::string what = "column_name, data_type, coalesce(character_maximum_length, 0), "
                           "coalesce(numeric_precision, 0), coalesce(numeric_scale, 0)";
  auto upgraded = ColumnsOf("orders", what);
  auto attached = ColumnsOf("sorder", what);
  ASSERT_FALSE(upgraded.empty());
  ASSERT_FALSE(attached.empty());
  upgraded.erase(upgraded.begin());
  attached.erase(attached.begin());
  EXPECT_EQ(upgraded, attached);
  EXPECT_EQ(upgraded.size(), std::size(kPrimaryColumns));
}

TEST_P(UpgradeWorkflow, AStructureThatCannotBeLoadedStopsTheUpgrade) {
  BaseTables();
  Exec("insert into tstructs (name, caption, props, blobno) values ('brk', 'b', '<root', 1)");
  EXPECT_THROW(Upgrade(), Exception);
  const std::string log = ErrorLog();
  // The first step that reads every structure stops there.
  EXPECT_NE(log.find("\\uUpdateMgr\\execUpdate - updateprintform : "), std::string::npos) << log;
  EXPECT_TRUE(Rows("select verno from qnversion").empty());

  // Without the steps that rewrite definitions, the first per-structure
  // step stops with the structure's name.
  EXPECT_THROW(Upgrade({"alignmentcorrection", "updateprintform", "createpageOrder", "upgradetstruct",
                        "updateimgtable", "CreatelViewTable", "UpdateDependencies", "updatepdfflagtotstructsxml"}),
               Exception);
  EXPECT_NE(ErrorLog().find(" transid :brk"), std::string::npos) << ErrorLog();
  EXPECT_TRUE(Rows("select verno from qnversion").empty());
}

TEST_P(UpgradeWorkflow, ColumnsAreAddedOneByOneAndTablesOfOthersKept) {
  Exec("create table qnusers (username varchar(30), usergroup varchar(30), IMPORTSTRUCT varchar(1), PWD varchar(1))");
  Exec("create table qndelegatedtasks (fromuser varchar(30), finalapprove varchar(1))");
  Exec("create table qnfastlink (transid varchar(15), caption varchar(50))");
  // As an import made it before the upgrade.
  Exec(TImport::DetailsTableSql(GetParam()));
  const auto details = Columns("importdatadetails");
  Upgrade();
  const auto users = Names("qnusers");
  for (const char* c : {"language_access", "language", "exportstruct", "qundormanager", "accesscode"})
    EXPECT_EQ(std::count(users.begin(), users.end(), c), 1) << c;
  EXPECT_EQ(std::count(users.begin(), users.end(), "importstruct"), 1);
  EXPECT_EQ(std::count(users.begin(), users.end(), "pwd"), 1);
  EXPECT_EQ(Names("qndelegatedtasks").back(), "uroles");
  EXPECT_EQ(Columns("qnfastlink"), (std::vector<std::string>{"transid|" + Text() + "|15", "caption|" + Text() + "|50",
                                                             "output|" + Text() + "|50", "efont|" + Text() + "|1"}));
  EXPECT_EQ(Columns("importdatadetails"), details);
  EXPECT_FALSE(Columns("importdataexceptions").empty());
}

TEST_P(UpgradeWorkflow, TheInboxIsWrittenAsBuiltInAndReplacesAnOlderOne) {
  Upgrade();
  auto stored = [this](const std::string& table) {
    std::string props;
    for (const auto& r : Rows("select props from " + table + " where name = 'inbox' order by blobno")) props += r;
    return props;
  };
  const auto golden = [](const char* name) {
    std::string s = qntest::Slurp(qntest::SourceTree() / "tests" / "upgrade" / name);
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  };
  if (std::getenv("QN_WRITE_GOLDEN")) {
    qntest::Spit(qntest::SourceTree() / "tests" / "upgrade" / "golden_inbox_page.xml", stored("qnpages") + "\n");
    qntest::Spit(qntest::SourceTree() / "tests" / "upgrade" / "golden_inbox_iview.xml", stored("iviews") + "\n");
  }
  EXPECT_EQ(stored("qnpages"), golden("golden_inbox_page.xml"));
  EXPECT_EQ(stored("iviews"), golden("golden_inbox_iview.xml"));
  EXPECT_NE(LoadXMLData(stored("iviews")), nullptr);
  EXPECT_EQ(Rows("select caption, visible from qnpages where name = 'inbox'"), std::vector<std::string>{"Inbox|F"});
  for (const char* f : {"ap.xml", "ii.xml"}) {
    EXPECT_FALSE(std::filesystem::exists(Dir() / f)) << f;
    EXPECT_FALSE(std::filesystem::exists(f)) << f;
  }

  // An inbox of the project's own is replaced by the built-in one.
  Exec("update iviews set props = '<root/>' where name = 'inbox'");
  Exec("insert into iviews (name, caption, props, blobno) values ('inbox', 'Mine', 'x', 2)");
  Rerun();
  EXPECT_EQ(stored("iviews"), golden("golden_inbox_iview.xml"));
  EXPECT_EQ(Rows("select caption from iviews where name = 'inbox' and blobno = 1"), std::vector<std::string>{"Inbox"});
}

INSTANTIATE_TEST_SUITE_P(Servers, UpgradeWorkflow, ::testing::Values("postgre", "mysql"));

}  // namespace
