// The conversions of stored data on the test servers, each on a project the
// whole upgrade has made: the product-id conversion of the structure
// definitions (and its way back), the history tables, the PDF layouts, and
// the copies of structure and iview definitions into their tables.

#include <algorithm>
#include <memory>

#include "platform/rtl/FileUtils.h"
#include "tests/upgrade/upgrade_catalogue.h"
#include "tests/upgrade/upgrade_fixture.h"
#include "upgrade/uIViewTables.h"
#include "upgrade/uStructInTable.h"

namespace {

// Each test starts from a project that a full execUpdate has been through, puts the tables it is
// about back into an old shape, and then runs just the steps it names through RunSteps. The
// fixture's connection, provider and log are shared by both runs, which is why several tests clear
// the log before they look at its statements.
class UpgradeConversions : public upgradetest::UpgradeOnServer {
 protected:
  // The sink is handed to Open as a callback because the connect itself may already show messages.
  // The full upgrade follows only if the project could be opened.
  void SetUp() override {
    // The UiSink answered from the connect on.
    const bool open = Open("upconv", [this](TDBManager& m) {
      // Only the third argument, the text, is kept. What the full upgrade in SetUp shows is
      // collected as well.
      m.gf->Ui.OnMessage = [this](const std::string&, const std::string&, const std::string& text) {
        messages.push_back(text);
      };
    });
    if (!open) return;
    TupdateMgr m(prov.get());
    m.execUpdate();
  }
  // The rows of these steps only, from scratch (the version row emptied).
  void RunSteps(const std::vector<std::string>& steps) {
    Exec("delete from qnversion");
    // A fresh manager is made for each run. KeepSteps has to narrow it before execUpdate, or the
    // whole upgrade would run again. A step that fails throws out of here, and qnversion then
    // still has the zero rows left by the delete.
    TupdateMgr m(prov.get());
    upgradetest::KeepSteps(m, steps);
    m.execUpdate();
  }
  // The quoting follows the server under test, which is the test parameter, so one insert text
  // serves both dialects.
  std::string Q(const std::string& s) const {
    return QuoteLiteral(StatementDialectOf(GetParam()), s);
  }

  // Nothing empties this list during a test. Comparing it with a single text therefore also proves
  // that no other message was shown since the connect.
  std::vector<std::string> messages;
};

// ---- product id ---------------------------------------------------------------------

// A definition's content: the store stamps its root with the save's data.
std::string Content(IXMLDocument doc) {
  // Only the child elements are put together, so attributes of the root stay out of the
  // comparison. For c1 below the result is the header element alone.
  std::string out;
  for (const IXMLNode& n : ChildElements(doc->DocumentElement())) out += n.XML();
  return out;
}

// One row of tstructs as plain text. The xml is written as it stands, without the store's own
// save, so it carries no stamp.
struct TDefinition {
  const char* name;
  const char* caption;
  const char* xml;
};
// The names matter: the trigger in the first test refuses c3, and the rows read back ordered by
// name are matched with indexes 0 to 2. The two-byte UTF-8 character and the quoted attribute in
// c2 show whether text survives the change to bytes and back.
const TDefinition kDefinitions[] = {
    {"c1", "Alpha", "<root><header><a1>c1</a1><a2>Alpha</a2></header></root>"},
    {"c2", "Beta", "<root><header><a1>c2</a1><a2>Beta \xc3\xa9</a2></header><f cat=\"field\"/></root>"},
    {"c3", "Gamma", "<root><header><a1>c3</a1><a2>Gamma</a2></header></root>"},
};

// The step is stopped by a trigger at one definition, run again with the trigger gone, and finally
// undone with DownGradeVersion. After each run the test also looks at the session values the step
// might have changed.
TEST_P(UpgradeConversions, TextPropsBecomeBlobsAndAStopHalfWayIsFinishedFromTheCopy) {
  // A project of before the conversion: props as text, the definitions plain.
  Exec("alter table tstructs drop column props");
  // MySQL's plain text type ends at 65,535 bytes, hence longtext there. Dropping and adding the
  // column also changes the column order, so the inserts name their columns.
  Exec(std::string("alter table tstructs add props ") + (Pg() ? "text" : "longtext"));
  for (const auto& d : kDefinitions)
    Exec(std::string("insert into tstructs (name, caption, props, blobno) values (") + Q(d.name) + ", " +
         Q(d.caption) + ", " + Q(d.xml) + ", 1)");
  // The user's own roles grant none of them.
  mgr->gf->userroles = "clerk";
  // Roles and flag get recognisable values here, so that the checks after the failed and the
  // successful run can tell whether the step left them as it found them.
  mgr->gf->dbmflag = "run";
  // The third save is refused.
  if (Pg()) {
    // PostgreSQL needs a function behind a trigger. Returning new lets c1 and c2 pass unchanged,
    // while c3 ends its statement with an error.
    Exec("create function qn_refuse3() returns trigger as $$ begin if new.name = 'c3' then "
         "raise exception 'c3 refused'; end if; return new; end $$ language plpgsql");
    // Both events are covered, so c3 is refused whether the save updates the row or inserts a new
    // one.
    Exec("create trigger qn_refuse3 before insert or update on tstructs for each row execute function qn_refuse3()");
  } else {
    // A MySQL trigger serves a single event, so two are made, told apart by the suffix of their
    // names. The sqlstate 45000 is the general one for errors raised by user code.
    for (const char* when : {"insert", "update"})
      Exec(std::string("create trigger qn_refuse3_") + when + " before " + when +
           " on tstructs for each row begin if new.name = 'c3' then signal sqlstate '45000' set "
           "message_text = 'c3 refused'; end if; end");
  }
  EXPECT_THROW(RunSteps({"prodidupdate"}), Exception);
  // The log entry joins the place, the name of the step and the message, so it also proves that
  // the failure was reported for this step.
  EXPECT_NE(ErrorLog().find("\\uUpdateMgr\\execUpdate - prodidupdate : Product ID not updated properly"),
            std::string::npos)
      << ErrorLog();
  EXPECT_EQ(messages, std::vector<std::string>{"Product ID not updated properly"});
  // No version row: the walk stopped at the failed step and did not record the project as
  // upgraded.
  EXPECT_EQ(upgradetest::Rows(*db, "select count(*) from qnversion"), std::vector<std::string>{"0"});
  // Three rows, c3 included: the copy is complete although the save of c3 was refused, and the
  // failure did not take it away. The next run needs it, since tstructs itself is only partly
  // converted by now.
  EXPECT_EQ(Rows("select count(*) from tmp_tstructs"), std::vector<std::string>{"3"});
  EXPECT_EQ(mgr->gf->userroles, "clerk");
  EXPECT_EQ(mgr->gf->dbmflag, "run");

  if (Pg()) {
    // PostgreSQL drops a trigger by name and table, MySQL by the name alone.
    Exec("drop trigger qn_refuse3 on tstructs");
  } else {
    Exec("drop trigger qn_refuse3_insert");
    Exec("drop trigger qn_refuse3_update");
  }
  // This run meets the half-converted state the failed one left; nothing is repaired by hand in
  // between except that the trigger is gone.
  ASSERT_NO_THROW(RunSteps({"prodidupdate"})) << ErrorLog();
  EXPECT_EQ(mgr->gf->userroles, "clerk");
  EXPECT_EQ(mgr->gf->dbmflag, "run");
  // The column type is read from the server's catalogue. The schema condition keeps a table of the
  // same name in another schema out of the answer.
  EXPECT_EQ(Rows(std::string("select data_type from information_schema.columns where table_name = 'tstructs' and "
                             "column_name = 'props' and ") +
                 upgradetest::SchemaCondition(*db, "table_schema")),
            std::vector<std::string>{Pg() ? "bytea" : "longblob"});
  for (const auto& d : kDefinitions) {
    SCOPED_TRACE(d.name);
    // Both sides go through the same parser and writer, so differences of notation in the source
    // text cannot fail the comparison.
    EXPECT_EQ(Content(prov->GetStructure("tstructs", d.name, "", "")), Content(LoadXMLData(d.xml)));
  }

  // Back to the copy: the definitions as they were, props as text again.
  TupdateMgr m(prov.get());
  // Here the raw column text is compared, not Content: the copy was taken from the plain rows, so
  // the props must come back exactly as inserted, without the stamp of a save.
  m.DownGradeVersion();
  EXPECT_EQ(Rows("select name, caption, props from tstructs order by name"),
            (std::vector<std::string>{std::string("c1|Alpha|") + kDefinitions[0].xml,
                                      std::string("c2|Beta|") + kDefinitions[1].xml,
                                      std::string("c3|Gamma|") + kDefinitions[2].xml}));
}

// The other starting point of the step: props is a blob already. The definitions must then be
// saved once more without a change to the table, and without a copy the downgrade has to refuse.
TEST_P(UpgradeConversions, BlobPropsAreSavedAgainAndWithoutACopyThereIsNoWayBack) {
  // Converted long ago, its copy removed since.
  Exec("drop table tmp_tstructs");
  // SetStructure writes the definition the way the store does now. The log is cleared after it, so
  // that this save is not mistaken for one by the step.
  prov->SetStructure("tstructs", "c1", "Alpha", LoadXMLData(kDefinitions[0].xml), false);
  log->ClearLog();
  ASSERT_NO_THROW(RunSteps({"prodidupdate"})) << ErrorLog();
  // The save stamps its time into the props: the way back is measured from
  // here.
  const std::string before = Rows("select props from tstructs where name = 'c1'").at(0);
  // A statement counts as a save when it names tstructs and does not begin with select. Altering
  // or creating a table counts as ddl, which would mean that the step had taken the path for text
  // columns.
  bool saved = false, ddl = false;
  for (const auto& e : log->Log()) {
    const std::string s = LowerCase(e.Sql);
    saved |= s.find("tstructs") != std::string::npos && s.rfind("select", 0) != 0;
    ddl |= s.find("alter table") != std::string::npos || s.find("create table") != std::string::npos;
  }
  EXPECT_TRUE(saved);
  EXPECT_FALSE(ddl);
  EXPECT_EQ(Content(prov->GetStructure("tstructs", "c1", "", "")), Content(LoadXMLData(kDefinitions[0].xml)));
  // The step must not make a copy on this path either. A copy of converted props would later look
  // like a way back.
  EXPECT_FALSE(prov->TableFound("tmp_tstructs"));

  TupdateMgr m(prov.get());
  m.DownGradeVersion();
  EXPECT_EQ(messages, std::vector<std::string>{"This version cannot downgrade"});
  // The raw bytes are compared, stamp included, so even a save of the same content during the
  // refused downgrade would be noticed.
  EXPECT_EQ(Rows("select props from tstructs where name = 'c1'").at(0), before);
}

// A new project's conversion copies nothing: the way back would replace the
// definitions saved since with none, so it is refused and they stay.
TEST_P(UpgradeConversions, AnEmptyCopyIsNoWayBackForDefinitionsSavedSince) {
  // With tstructs emptied the step has nothing to copy, but it still has to finish without an
  // error.
  Exec("delete from tstructs");
  ASSERT_NO_THROW(RunSteps({"prodidupdate"})) << ErrorLog();
  // The copy must exist, so that the refusal below is for its being empty and not for its absence,
  // which has another message.
  ASSERT_TRUE(prov->TableFound("tmp_tstructs"));
  // This definition is saved after the conversion and is therefore not in the copy. Replacing
  // tstructs from the copy would lose it.
  prov->SetStructure("tstructs", "c1", "Alpha", LoadXMLData(kDefinitions[0].xml), false);
  TupdateMgr m(prov.get());
  m.DownGradeVersion();
  EXPECT_EQ(messages, std::vector<std::string>{"This version cannot downgrade: the copy of the definitions is empty, "
                                               "and the definitions saved since would be lost"});
  EXPECT_EQ(Content(prov->GetStructure("tstructs", "c1", "", "")), Content(LoadXMLData(kDefinitions[0].xml)));
}

// A copy left by an earlier conversion is replaced by this one's, also when
// there is nothing to copy: the way back gives this conversion's
// definitions, never the earlier ones.
TEST_P(UpgradeConversions, AStaleCopyIsReplacedAndTheWayBackBringsNoOldDefinition) {
  // One type for both tables, so the old copy has the same kind of props column as a project from
  // before the conversion.
  const std::string text = Pg() ? "text" : "longtext";
  Exec("drop table if exists tmp_tstructs");
  Exec("create table tmp_tstructs (name varchar(15), caption varchar(50), props " + text + ", blobno numeric(3))");
  // The name gone is in the old copy only. If it turns up in tmp_tstructs or tstructs later, the
  // stale copy was used.
  Exec("insert into tmp_tstructs values ('gone', 'Removed since', '<root><header><a1>gone</a1></header></root>', 1)");
  // SetUp left props as a blob. Only a text column sends the step down the path that makes a copy.
  Exec("alter table tstructs drop column props");
  Exec("alter table tstructs add props " + text);
  const struct {
    const char* label;
    const TDefinition* kept;  // the one definition of the project, or none
  } cases[] = {{"no definitions", nullptr}, {"one definition", &kDefinitions[0]}};
  // The cases depend on their order. The first must end with tstructs empty, which its last check
  // proves, so that the insert of the second makes exactly one row.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.kept)
      Exec(std::string("insert into tstructs (name, caption, props, blobno) values (") + Q(c.kept->name) + ", " +
           Q(c.kept->caption) + ", " + Q(c.kept->xml) + ", 1)");
    ASSERT_NO_THROW(RunSteps({"prodidupdate"})) << ErrorLog();
    // The same list is expected twice, in the copy after the conversion and in tstructs after the
    // way back. For the second case it is the single row c1, Alpha and its xml, joined by bars.
    const std::vector<std::string> expected =
        c.kept ? std::vector<std::string>{std::string(c.kept->name) + "|" + c.kept->caption + "|" + c.kept->xml}
               : std::vector<std::string>{};
    EXPECT_EQ(Rows("select name, caption, props from tmp_tstructs"), expected);
    TupdateMgr m(prov.get());
    m.DownGradeVersion();
    EXPECT_EQ(Rows("select name, caption, props from tstructs"), expected);
    // Back where the case began, with the earlier copy in place again.
    Exec("delete from tmp_tstructs");
    // The rows are put into the copy table that is still there after the way back, so the next
    // conversion again meets a stale copy.
    Exec("insert into tmp_tstructs (name, caption, props, blobno) values ('gone', 'Removed since', "
         "'<root><header><a1>gone</a1></header></root>', 1)");
  }
}

// ---- history tables -----------------------------------------------------------------

TEST_P(UpgradeConversions, HistoryRowsBecomeOneChangeLogPerRecordAndAFailureKeepsTheOldTable) {
  // The conversion needs the structure po, whose frames decide whether a field's row number is
  // kept. Its history table has the structure's name followed by "history".
  prov->SetStructure("tstructs", "po", "Purchase Order",
                     LoadXMLDocument((qntest::SourceTree() / "tests/transaction/data/grid.xml").string()), false);
  // The old layout.
  Exec("create table pohistory (recordid numeric(15), username varchar(30), modifieddate varchar(30), "
       "transdeleted varchar(1), fieldname varchar(30), rowno numeric(5), delflag varchar(1), "
       "oldvalue varchar(100), newvalue varchar(100))");
  // Writes one old history row. The delflag is fixed to f, and the values go between quotes
  // without escaping, so none of them may contain a quote.
  auto row = [this](const char* id, const char* user, const char* date, const char* del, const char* field,
                    int rowno, const char* oldv, const char* newv) {
    Exec(std::string("insert into pohistory values (") + id + ", '" + user + "', '" + date + "', '" + del +
         "', '" + field + "', " + std::to_string(rowno) + ", 'f', '" + oldv + "', '" + newv + "')");
  };
  row("1", "a", "2026-01-01 10:00", "f", "vendor", 1, "v1", "v2");  // a frame without grid: row "0"
  row("1", "a", "2026-01-01 10:00", "t", "item", 2, "i1", "i2");    // a grid keeps its row
  row("1", "a", "2026-01-01 09:00", "f", "gone", 7, "g1", "g2");    // no longer defined: kept
  // A second user at another moment, which must open a new dated block in the log of record 1.
  row("1", "b", "2026-01-01 11:00", "f", "qty", 3, "1", "2");
  // An empty user and an empty old value together: both are expected to shape the log of record 2.
  row("2", "", "2026-01-02 08:00", "f", "vendor", 1, "", "w");
  row("2", "c", "2026-01-02 09:00", "f", "qty", 1, "3", "4");
  // A record of 999 modifications, one more than its new row can count,
  // stops the conversion.
  Exec(std::string("insert into pohistory select 3, 'a', ") + (Pg() ? "'d' || g" : "concat('d', seq)") +
       ", 'f', 'qty', 1, 'f', 'o', 'n' from " + (Pg() ? "generate_series(1, 999) g" : "seq_1_to_999"));
  // Record, user, date and field together give each row a fixed place, so the two reads can be
  // compared as lists.
  const auto old = Rows("select * from pohistory order by 1, 2, 3, 5");

  EXPECT_THROW(RunSteps({"updatehistorytable"}), Exception);
  // Records 1 and 2 could have been converted, yet they too are still in the old layout: the table
  // is converted as a whole or left alone.
  EXPECT_EQ(Rows("select * from pohistory order by 1, 2, 3, 5"), old);

  // With the oversized record gone the same step must succeed, which also shows that the failed
  // run left nothing in its way.
  Exec("delete from pohistory where recordid = 3");
  ASSERT_NO_THROW(RunSteps({"updatehistorytable"})) << ErrorLog();
  EXPECT_FALSE(prov->TableFound("temp__pohistory"));
  const auto rows = Rows("select recordid, modno, transdeleted, blobno from pohistory order by recordid");
  // Record 1 had four changed fields at three moments and gets modno 4, so fields are counted, not
  // moments. One t among its four rows is enough for transdeleted t. Record 2 has two changes and
  // no t.
  EXPECT_EQ(rows, (std::vector<std::string>{"1|4|t|1", "2|2|f|1"}));
  auto logs = Rows("select changedvalue from pohistory order by recordid");
  // Line ends are made plain, and one is added at the end, so that the last block of a log ends
  // like the others and the expected text can be joined from pieces.
  for (auto& l : logs) l = StringReplace(l, "\r\n", "\n") + "\n";
  ASSERT_EQ(logs.size(), 2u);
  // After the field come its row and the delflag. The vendor row 1 turns into 0. The closing f is
  // not transdeleted: item was written with t there and still ends in f.
  const std::string vendor = "<f>\nvendor,0,f\n<o>\nv1\n<n>\nv2\n";
  const std::string item = "<f>\nitem,2,f\n<o>\ni1\n<n>\ni2\n";
  // The block of 09:00 follows the one of 10:00, so the blocks are not sorted by time; the rows
  // were inserted in this order too. The field gone is in no frame any more and keeps its row 7.
  const std::string rest =
      "<d>\n2026-01-01 09:00,a\n<f>\ngone,7,f\n<o>\ng1\n<n>\ng2\n"
      "<d>\n2026-01-01 11:00,b\n<f>\nqty,3,f\n<o>\n1\n<n>\n2\n";
  // The two changes of one moment come in either order.
  const std::string head = "<d>\n2026-01-01 10:00,a\n";
  EXPECT_TRUE(logs[0] == head + vendor + item + rest || logs[0] == head + item + vendor + rest) << logs[0];
  // The first change has no user, and its block starts without a <d> line; the second, by c, has
  // one. The empty old value still takes a line of its own, between <o> and <n>.
  EXPECT_EQ(logs[1], "<f>\nvendor,0,f\n<o>\n\n<n>\nw\n<d>\n2026-01-02 09:00,c\n<f>\nqty,1,f\n<o>\n3\n<n>\n4\n");

  // Converted: passed over.
  log->ClearLog();
  ASSERT_NO_THROW(RunSteps({"updatehistorytable"}));
  // The name followed by a bracket is how a create or an insert with a column list would begin.
  // The temporary table's name ends the same way, so its creation would be caught as well.
  for (const auto& e : log->Log()) EXPECT_EQ(LowerCase(e.Sql).find("pohistory ("), std::string::npos) << e.Sql;
  EXPECT_EQ(Rows("select recordid, modno, transdeleted, blobno from pohistory order by recordid"), rows);
}

// ---- PDF layouts --------------------------------------------------------------------

TEST_P(UpgradeConversions, PdfLayoutsAreSortedByTopAndBoxesBecomeParentsOnce) {
  // The tops stand in the order 40, 10, 25, so sorting has to move elements. The attribute extra,
  // the child sub, the field on a box and the rows on an image are there to be dropped.
  const char* old =
      "<root><reportheader>"
      "<t1 name=\"t1\" type=\"textbox\" top=\"40\" left=\"15\" width=\"10\" height=\"5\" fontsize=\"9\" "
      "extra=\"x\"><sub/></t1>"
      "<b1 name=\"b1\" type=\"box\" top=\"10\" left=\"10\" width=\"100\" height=\"50\" linestyle=\"dash\" "
      "field=\"no\"/>"
      "<t2 name=\"t2\" type=\"textbox\" top=\"25\" left=\"10\" width=\"1\" height=\"1\"/>"
      "</reportheader><page><pageheader/><controls>"
      "<band><i1 name=\"i1\" type=\"image\" top=\"9\" left=\"1\" width=\"1\" height=\"1\" field=\"pic\" "
      "rows=\"3\"/><g1 name=\"g1\" type=\"grid\" top=\"3\" left=\"1\" width=\"1\" height=\"1\" rows=\"4\"/></band>"
      "</controls></page></root>";
  // Marked as converted but deliberately out of order, with top 9 before 1. If the step touched it
  // again, the two boxes would change places.
  const char* done =
      "<root format=\"new\"><reportheader><a name=\"a\" type=\"box\" top=\"9\" left=\"0\" width=\"1\" "
      "height=\"1\"/><b name=\"b\" type=\"box\" top=\"1\" left=\"0\" width=\"1\" height=\"1\"/></reportheader></root>";
  prov->SetStructure("pdfprops", "lay1", "lay1", LoadXMLData(old), false);
  prov->SetStructure("pdfprops", "lay2", "lay2", LoadXMLData(done), false);
  // The transid is set directly in the table, to see whether it survives when the step writes the
  // layout back.
  Exec("update pdfprops set transid = 'sales' where name = 'lay1'");
  // The time of the last update is kept along with the props, so a rewrite with equal content
  // would also show.
  const std::string kept = Rows("select props, updatedon from pdfprops where name = 'lay2'").at(0);
  // Lists the tables whose names begin with pdfprops, the table itself among them. Two names
  // therefore mean exactly one backup.
  auto backups = [this] {
    return Rows("select lower(table_name) from information_schema.tables where " +
                upgradetest::SchemaCondition(*db, "table_schema") + " and lower(table_name) like 'pdfprops%'");
  };

  // Taken before the step runs, as the start of the time span searched for the backup's name.
  const TDateTime before = Now();
  ASSERT_NO_THROW(RunSteps({"updatepdfformat"})) << ErrorLog();
  IXMLDocument x = prov->GetStructure("pdfprops", "lay1", "lay1", "");
  IXMLNode root = x->DocumentElement();
  EXPECT_EQ(root.Attribute("format"), "new");
  // The order is now 10, 25, 40. The box b1 covers 10 to 110 across and 10 to 60 down; t1, at 15
  // to 25 and 40 to 45, lies inside and gets it as parent. t2 starts at left 10, on the edge of
  // the box, and gets none.
  EXPECT_EQ(root.ChildNodes().FindNode("reportheader").XML(),
            "<reportheader>"
            "<b1 name=\"b1\" type=\"box\" top=\"10\" left=\"10\" width=\"100\" height=\"50\" linestyle=\"dash\"/>"
            "<t2 name=\"t2\" type=\"textbox\" top=\"25\" left=\"10\" width=\"1\" height=\"1\"/>"
            "<t1 name=\"t1\" type=\"textbox\" top=\"40\" left=\"15\" width=\"10\" height=\"5\" fontsize=\"9\" "
            "parent=\"b1\"/>"
            "</reportheader>");
  // Elements are sorted within their band: g1 with top 3 comes before i1 with top 9. The grid
  // keeps its rows and the image its field, while the image loses its rows.
  EXPECT_EQ(root.ChildNodes().FindNode("page").XML(),
            "<page><pageheader/><controls><band>"
            "<g1 name=\"g1\" type=\"grid\" top=\"3\" left=\"1\" width=\"1\" height=\"1\" rows=\"4\"/>"
            "<i1 name=\"i1\" type=\"image\" top=\"9\" left=\"1\" width=\"1\" height=\"1\" field=\"pic\"/>"
            "</band></controls></page>");
  EXPECT_EQ(Rows("select transid from pdfprops where name = 'lay1'"), std::vector<std::string>{"sales"});
  EXPECT_EQ(Rows("select props, updatedon from pdfprops where name = 'lay2'").at(0), kept);
  // One copy of the table as it was, named by the day and time in fixed formats.
  const auto made = backups();
  // An ASSERT, because the next line reads the second entry.
  ASSERT_EQ(made.size(), 2u) << made.size();
  // The query has no order, so the backup may be either of the two names.
  const std::string backup = made[0] == "pdfprops" ? made[1] : made[0];
  bool named = false;
  // The second in which the step named its copy is not known, so each second from two before the
  // start to one after now is tried. TDateTime counts days, so one second is 1/86400.
  for (TDateTime t = before - 2.0 / 86400; t <= Now() + 1.0 / 86400; t += 1.0 / 86400)
    named |= backup == "pdfprops" + FormatDateTime("ddmm", t) + "_" + FormatDateTime("hhnnss", t);
  EXPECT_TRUE(named) << backup;
  // The backup must hold the rows too, not only the columns.
  EXPECT_EQ(Rows("select count(*) from " + backup + " where name = 'lay1'"), std::vector<std::string>{"1"});

  // Nothing left to convert: no second copy, nothing written.
  const std::string props = Rows("select props from pdfprops where name = 'lay1'").at(0);
  ASSERT_NO_THROW(RunSteps({"updatepdfformat"})) << ErrorLog();
  // Still two: with both layouts marked as new, the step has to notice that there is nothing to do
  // before it makes a copy.
  EXPECT_EQ(backups().size(), 2u);
  EXPECT_EQ(Rows("select props from pdfprops where name = 'lay1'").at(0), props);
}

// The copy's name taken by a table of the same day and second: the step
// fails, the walk stops without its version, and every layout stays as it
// was.
TEST_P(UpgradeConversions, ATakenBackupNameLeavesEveryLayoutAsItWas) {
  // A fixed moment makes the name of the backup known beforehand: 18 November, 12:27:30, gives
  // 1811_122730.
  const TDateTime at = EncodeDate(2026, 11, 18) + EncodeTime(12, 27, 30, 0);
  SetNowClock([at] { return at; });
  // The clock is shared by the whole process. The destructor gives it back even when an assertion
  // or an exception leaves the test early, so later tests do not run at the fixed time.
  struct TClockBack {
    ~TClockBack() { SetNowClock(nullptr); }
  } back;
  // With tops 40 and 5 this layout would change if it were converted, so unchanged rows really
  // mean that no conversion took place.
  const char* layout =
      "<root><reportheader><t1 name=\"t1\" type=\"textbox\" top=\"40\" left=\"15\" width=\"1\" height=\"1\"/>"
      "<t2 name=\"t2\" type=\"textbox\" top=\"5\" left=\"1\" width=\"1\" height=\"1\"/></reportheader></root>";
  for (const char* n : {"lay1", "lay2"}) prov->SetStructure("pdfprops", n, n, LoadXMLData(layout), false);
  // The table that is in the way has columns of its own. The step may neither replace it nor write
  // into it.
  Exec("create table pdfprops1811_122730 (note varchar(10))");
  const auto before = Rows("select name, props, updatedon, transid from pdfprops order by name, blobno");

  EXPECT_THROW(RunSteps({"updatepdfformat"}), Exception);
  // The message names the table in the way and says that nothing was converted, so the cause can
  // be read from the log alone.
  EXPECT_NE(ErrorLog().find("\\uUpdateMgr\\execUpdate - updatepdfformat : The table pdfprops1811_122730 exists "
                            "already: no copy of the PDF layouts could be made, none was converted"),
            std::string::npos)
      << ErrorLog();
  EXPECT_EQ(Rows("select name, props, updatedon, transid from pdfprops order by name, blobno"), before);
  EXPECT_EQ(Rows("select count(*) from qnversion"), std::vector<std::string>{"0"});
  // The table with the taken name is still readable and empty: no layouts were put into it.
  EXPECT_EQ(Rows("select count(*) from pdfprops1811_122730"), std::vector<std::string>{"0"});
}

// ---- structure definition tables ----------------------------------------------------

TEST_P(UpgradeConversions, StructuresAreCopiedIntoTheirTablesPartByPart) {
  // The definition has two faults on purpose: the map nomap lacks an element, and the fill grid
  // "Short caps" has fewer captions than map lines. The rest must be copied all the same.
  prov->SetStructure("tstructs", "inv", "Invoice",
                     LoadXMLDocument((qntest::SourceTree() / "tests/upgrade/data/struct_in_table.xml").string()),
                     false);
  // Cleared so that the inserts counted further down come from this copy alone.
  log->ClearLog();
  std::string result;
  {
    TstructInTable c(prov.get());
    result = c.saveallstruct();
  }
  // A fault does not throw here; it comes back as a text that points to the report file.
  EXPECT_EQ(result, "Error in data generation. Please refer 'dataupd.txt' file.");
  // The report fixes the order of the work: fields, frames, mdmap, GenMaps, fill grids. An error
  // line follows the part it belongs to, and the parts after it are still handled, as "No query"
  // after the faulty grid shows.
  EXPECT_EQ(ReadFile("dataupd.txt"),
            "Updating tstruct inv\n"
            " Updating Field :invno\n Updating Field :cust\n Updating Field :remarks\n"
            " Updating Field :item\n Updating Field :qty\n Updating Field :batch\n"
            "  Updating DC: dc1\n  Updating DC: dc2\n  Updating DC: dc3\n"
            "  Updating mdmap: md1\n"
            "  Updating GenMap: toledger\n  Updating GenMap: toinv\n  Updating GenMap: nomap\n"
            "Error in - nomap: Element \"a8\" not found in gm3\n"
            "  Updating Fillgrid: All caps\n  Updating Fillgrid: No caps\n  Updating Fillgrid: Short caps\n"
            "Error in - Short caps: The fill grid Short caps has no caption for its map line 2\n"
            "  Updating Fillgrid: No query\n");
  EXPECT_NE(ErrorLog().find("\\uStructInTable\\saveGenMaps - Element \"a8\" not found in gm3"), std::string::npos)
      << ErrorLog();

  // Memo texts come as the lists write them; no update for an empty one,
  // but a fill grid's query is written whenever it has one.
  EXPECT_EQ(Rows("select fname, caption, datatype, datawidth, flddecimal, modeofentry, dcname, hidden, readonly, "
                 "ordno, customdatatype, stype, fldsql from zyvflds where tstruct = 'inv' order by ordno, fname"),
            (std::vector<std::string>{"batch|Batch*|c|10|0|accept|dc3|F|F|1|<null>|s|<null>",
                                      "invno|Invoice No*|c|20|0|accept|dc1|F|F|1|<null>|s|<null>",
                                      "item|Item*|c|20|0|accept|dc2|F|F|1|<null>|s|<null>",
                                      "cust|Customer*|c|30|0|select|dc1|F|F|2|party|s|select name from cust\r\n"
                                      "where o = 'x'\r\n",
                                      "qty|Qty*|n|10|3|accept|dc2|F|F|2|<null>|s|<null>",
                                      "remarks|Remarks*|t|99999|0|accept|dc1|F|T|3|<null>|s|<null>"}));
  // The number and the flags come per frame. Only dc3 is a popup, and so it alone has a row in
  // zyvpopdc below.
  EXPECT_EQ(Rows("select dname, dcno, caption, tablename, asgrid, allowchange, popup from zyvdc order by dcno"),
            (std::vector<std::string>{"dc1|1|Invoice|inv|F|F|F", "dc2|2|Lines|invdet|T|T|F",
                                      "dc3|3|Batch|invbatch|T|F|T"}));
  // The query text of the frame keeps its two lines, each closed by CR LF, the last one too.
  EXPECT_EQ(Rows("select frameno, dcname, parent, parentfield, heading, popcond, autoshow, firmbind, keycols, "
                 "dispfield, sumformat, delimiter, addrow, autofill from zyvpopdc"),
            std::vector<std::string>{
                "3|dc3|dc2|item, qty|Batches|qty>0|t|t|item|qty|{batch}|;|t|select batch from stock\r\n"
                "where item = :item\r\n"});
  // A grid without a query still gets its row, with null for the text. The faulty "Short caps" is
  // here as well: its error concerns the detail rows, not this one.
  EXPECT_EQ(Rows("select fgname, caption, fromiview, tardc, addrows, fgsql from zyvfillgrid order by caption"),
            (std::vector<std::string>{"All caps|fgall|T|2|2|select a, b from items\r\n",
                                      "No caps|fgnone|F|2|1|select c, d from items\r\n",
                                      "No query|fgnosql|F|2|1|<null>",
                                      "Short caps|fgshort|F|2|1|select e, f from items\r\n"}));
  // Detail rows carry the element name; a short caption list ends its grid's rows.
  EXPECT_EQ(Rows("select fgname, tarfld, srcfld, caption from zyvfgdtl order by fgname, tarfld"),
            (std::vector<std::string>{"fgall|item|a|Item", "fgall|qty|b|Qty", "fgnone|item|c|<null>",
                                      "fgnone|qty|d|<null>", "fgnosql|item|g|<null>", "fgshort|item|e|It"}));
  // "true" is no flag; blank purpose lines write nothing.
  EXPECT_EQ(Rows("select mname, caption, extended, mastrans, masfld, detfld, mastable, mdappend, purpose, maptext "
                 "from zyvmdmaps"),
            std::vector<std::string>{"md1|From order|F|ord|ordno|invno|orders|T|<null>|item=item\r\nqty=qty\r\n"});
  // The memo texts of a map are looked up by its element name, the rows carry a1.
  EXPECT_EQ(Rows("select gname, caption, targettstr, active, purpose, onpost from zyvgenmaps order by gname"),
            (std::vector<std::string>{"nomap|No map|<null>|F|<null>|<null>", "toinv|To invoice|<null>|F|purpose\r\n|<null>",
                                      "toledger|To ledger|led|T|<null>|<null>"}));
  // For nomap there are no detail rows, although its head row was written before the fault was
  // met. A map line that sets nothing more than its two fields gets 0 for both rows, null for the
  // texts and F for id.
  EXPECT_EQ(Rows("select gname, tarfld, srcfld, trow, srow, control, dgroup, dtype, field, ord, id from "
                 "zyvgenmapdtl order by gname, tarfld"),
            (std::vector<std::string>{"toinv|x|y|0|0|<null>|<null>|<null>|<null>|<null>|F",
                                      "toledger|amount|qty*2|1|2|c|g|n|f|3|T",
                                      "toledger|note|remarks|0|0|<null>|<null>|<null>|<null>|<null>|F",
                                      "toledger|party|cust|0|0|<null>|<null>|<null>|<null>|<null>|F"}));
  // The pop frame's row goes in before its frame's.
  std::vector<std::string> inserts;
  // The statements are read back in the order they were sent. Only the two kinds of insert are
  // noted, since the order between them is what counts.
  for (const auto& e : log->Log()) {
    const std::string sql = LowerCase(e.Sql);
    if (sql.rfind("insert into zyvdc", 0) == 0) inserts.push_back("dc");
    if (sql.rfind("insert into zyvpopdc", 0) == 0) inserts.push_back("pop");
  }
  // One dc each for dc1 and dc2, then the pop row of dc3 followed by its own dc row.
  EXPECT_EQ(inserts, (std::vector<std::string>{"dc", "dc", "pop", "dc"}));

  // Again: one set of rows. A structure that cannot be read keeps the rows it had.
  const std::string digest = upgradetest::Digest(*db);
  // The structure bad gets two parts, the first without props and the second with two bytes that
  // are no XML, so reading it must fail.
  Exec("insert into tstructs (name, caption, blobno) values ('bad', 'Bad', 1)");
  Exec(std::string("insert into tstructs (name, caption, props, blobno) values ('bad', 'Bad', ") +
       (Pg() ? "'\\x0102'::bytea" : "x'0102'") + ", 2)");
  // A row from an imagined earlier copy. It would be gone if the old rows were deleted before the
  // definition had been read.
  Exec("insert into zyvflds (tstruct, fname) values ('bad', 'kept')");
  {
    TstructInTable c(prov.get());
    EXPECT_EQ(c.saveallstruct(), "Error in data generation. Please refer 'dataupd.txt' file.");
    // The error is in the object's own text as well as in the file checked next.
    EXPECT_NE(c.ErrMsg.find("Error in - bad: "), std::string::npos) << c.ErrMsg;
  }
  EXPECT_NE(ReadFile("dataupd.txt").find("Error in - bad: "), std::string::npos);
  // The bad structure and its marker row are taken out before the comparison, as the digest was
  // made without them.
  Exec("delete from tstructs where name = 'bad'");
  EXPECT_EQ(Rows("select fname from zyvflds where tstruct = 'bad'"), std::vector<std::string>{"kept"});
  Exec("delete from zyvflds where tstruct = 'bad'");
  // An equal digest after the second copy shows that the rows of inv were replaced and not
  // doubled.
  EXPECT_EQ(upgradetest::Digest(*db), digest);

  // In the walk a copy that missed a part fails its step.
  EXPECT_THROW(RunSteps({"createstructtables", "updatestructtables"}), Exception);
  // The step passes on the text that saveallstruct returned, so the log leads to the same report
  // file.
  EXPECT_NE(ErrorLog().find("\\uUpdateMgr\\execUpdate - updatestructtables : Error in data generation. Please "
                            "refer 'dataupd.txt' file."),
            std::string::npos)
      << ErrorLog();
}

// ---- iview definition tables --------------------------------------------------------

TEST_P(UpgradeConversions, IviewsAreCopiedIntoTheirTablesAndEveryMissingPartIsReported) {
  // Two columns share the name amt, c4 has nothing but a name, and the button stop has no
  // attributes. The flag a11 is written True but a57 true, which gives two different results in
  // iviewmain.
  const char* sales =
      "<root name=\"salesbyregion12\" caption=\"Sales\">"
      "<iview><b9>H1</b9><b10>H2</b10><b11>H3</b11><a11>True</a11><a57>true</a57><a3>inv</a3><b15>F1</b15>"
      "<b16>F2</b16></iview>"
      "<c1 cat=\"querycol\"><a2>amt</a2><a3>Amount</a3><a5>2</a5><a4>Numeric</a4><a21>False</a21><a6>x</a6>"
      "<a7>True</a7><a8>False</a8></c1>"
      "<c2 cat=\"querycol\"><a2>amt</a2><a3>Amount 2</a3><a5>3</a5><a4>Date/Time</a4><a21>True</a21><a6>y</a6>"
      "<a7>False</a7><a8>True</a8></c2>"
      "<c3 cat=\"querycol\"><a2>who</a2><a3>Who</a3><a5>0</a5><a4>Character</a4><a21>False</a21><a6></a6>"
      "<a7>False</a7><a8>False</a8></c3>"
      "<c4 cat=\"querycol\"><a2>bad</a2></c4>"
      "<s1 cat=\"subtotals\"><a1>region</a1><a4>Head</a4><a5>Foot</a5><a12>who</a12><a13>1</a13></s1>"
      "<comps><go caption=\"Go\" hint=\"Run it\"/><stop/></comps>"
      "<p1 cat=\"params\"><a0>pfrom</a0><a2>From</a2><a4>Date/Time</a4><a6 sugg=\"True\">today</a6><a10>v</a10>"
      "<a21>False</a21><a5>0</a5><a56>1</a56><a13>accept</a13><a11>fromsql</a11></p1>"
      "<p2 cat=\"params\"><a0>pto</a0><a2>To</a2><a4></a4><a6>later</a6><a10></a10><a21>True</a21><a5>2</a5>"
      "<a56></a56><a13>select</a13><a11></a11></p2>"
      "<q1 cat=\"sql\"><a1>main</a1><a4>query</a4><a2><l0>select 1</l0><l1>from x</l1></a2></q1>"
      "<q2 cat=\"expr\"><a1>calc</a1><a4>expr</a4><a2>a + b</a2></q2>"
      "</root>";
  // Complete but for the comps element, so the copy is expected to get as far as iviewmain and to
  // stop before the parameters and queries.
  const char* nocomps =
      "<root name=\"nocomps\" caption=\"No buttons\"><iview><b9/><b10/><b11/><a11/><a57/><a3/><b15/><b16/></iview>"
      "<p1 cat=\"params\"><a0>x</a0></p1><q1 cat=\"sql\"><a1>main</a1><a4>query</a4><a2>select 2</a2></q1></root>";
  // The reverse case: buttons, but no iview element to fill the main row from.
  const char* nomain =
      "<root name=\"nomain\" caption=\"No main\"><comps><b1 caption=\"B\"/></comps></root>";
  // The tables are compared whole below, so only the three iviews of this test may be there.
  Exec("delete from iviews");
  prov->SetStructure("iviews", "salesbyregion12", "Sales", LoadXMLData(sales), false);
  prov->SetStructure("iviews", "nocomps", "No buttons", LoadXMLData(nocomps), false);
  prov->SetStructure("iviews", "nomain", "No main", LoadXMLData(nomain), false);

  TupdateMgr m(prov.get());
  std::vector<std::string> captions;
  // Collects the progress captions. The one looked for below names the iview whose tables are
  // being filled.
  m.pbtm = [&captions](const std::string& c) { captions.push_back(c); };
  EXPECT_THROW(m.CreateIViewTables(), Exception);
  EXPECT_NE(std::find(captions.begin(), captions.end(), "Storing Values to salesbyregion12(IView) tables"),
            captions.end());

  // There is no row for nomain, which has no iview element. The capital matters in the flags: True
  // gives T for GRAND_TOTAL, true gives F for DISPLAY_PARAMS. Empty elements are stored as null.
  EXPECT_EQ(Rows("select INAME, CAPTION, HEADER1, HEADER2, HEADER3, GRAND_TOTAL, DISPLAY_PARAMS, LOAD_TSTRUCT, "
                 "FOOTER1, FOOTER2 from iviewmain order by INAME"),
            (std::vector<std::string>{"nocomps|No buttons|<null>|<null>|<null>|F|F|<null>|<null>|<null>",
                                      "salesbyregion12|Sales|H1|H2|H3|T|F|inv|F1|F2"}));
  // One row per column name, the later column's values.
  EXPECT_EQ(Rows("select INAME, ICAPTION, F_NAME, F_CAPTION, DECIMALS, DATATYPE, HIDDEN, EXPRESSION, "
                 "RUNNING_TOTAL, DISPLAY_TOTAL from iviewcols order by F_NAME"),
            (std::vector<std::string>{"salesbyregion12|Sales|amt|Amount 2|3|D|T|y|F|T",
                                      "salesbyregion12|Sales|who|Who|0|C|F|<null>|F|F"}));
  // The subtotal's column comes from a1, its caption from a12 and its order from a13.
  EXPECT_EQ(Rows("select INAME, KEY_COLUMN, HEADER, FOOTER, CAPTION, SUBTOTAL_ORDER from iviewsubtotals"),
            std::vector<std::string>{"salesbyregion12|region|Head|Foot|who|1"});
  // A button takes its name from its element. The missing attributes of stop become null, and
  // nomain has its button although it has no main row.
  EXPECT_EQ(Rows("select INAME, BUTTON_NAME, CAPTION, HINT, TYPE from iviewbuttons order by INAME, BUTTON_NAME"),
            (std::vector<std::string>{"nomain|b1|B|<null>|comps", "salesbyregion12|go|Go|Run it|comps",
                                      "salesbyregion12|stop|<null>|<null>|comps"}));
  // No "comps": that iview's parameters and queries are left out.
  EXPECT_EQ(Rows("select INAME, PNAME, PCAPTION, DTYPE, SUGGESTIVE, EXP, VAL_EXP, HIDDEN, DECIMALS, VALUE, MOE, "
                 "SCRIPTTEXT, BLOBNO from iviewparams order by PNAME"),
            (std::vector<std::string>{"salesbyregion12|pfrom|From|D|T|today|v|F|0|1|accept|fromsql|1",
                                      "salesbyregion12|pto|To|N|F|later|<null>|T|2|<null>|select|<null>|1"}));
  // A query split into l0 and l1 becomes one text with a line end after each line, the last
  // included; the plain text of calc gets none. The line ends are made plain before comparing.
  auto sql = Rows("select INAME, TASK, TYPE, SCRIPTTEXT, BLOBNO from iviewsql order by TASK");
  for (auto& l : sql) l = StringReplace(l, "\r\n", "\n");
  EXPECT_EQ(sql, (std::vector<std::string>{"salesbyregion12|calc|expr|a + b|1",
                                           "salesbyregion12|main|query|select 1\nfrom x\n|1"}));

  std::vector<std::string> lines;
  TStringList file;
  // The lines are sorted before the comparison, so the test does not depend on the order in which
  // the iviews are read.
  file.SetText(ReadFile("iviewtbl.txt"));
  for (int i = 0; i < file.Count(); ++i) lines.push_back(file[i]);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"Element \"a3\" not found in c4", "Element \"comps\" not found in nocomps",
                                             "Element \"iview\" not found in nomain"}));
  // The same text goes to the error log under the name of the method, besides the report file.
  EXPECT_NE(ErrorLog().find("\\uIViewTables\\UpdateIViewTables - Element \"comps\" not found in nocomps"),
            std::string::npos)
      << ErrorLog();

  // Again, with the faults gone: the tables are there, the same rows are
  // written afresh.
  Exec("delete from iviews where name <> 'salesbyregion12'");
  // Taking c4 out removes the last fault: the other two faulty iviews were deleted just before.
  prov->SetStructure("iviews", "salesbyregion12", "Sales",
                     LoadXMLData(StringReplace(sales, "<c4 cat=\"querycol\"><a2>bad</a2></c4>", "")), false);
  // The columns as the faulty run wrote them. Since c4 had added no row, the clean run must give
  // the same ones.
  const auto cols = Rows("select * from iviewcols order by F_NAME");
  log->ClearLog();
  TupdateMgr again(prov.get());
  EXPECT_NO_THROW(again.CreateIViewTables()) << ReadFile("iviewtbl.txt");
  // The tables exist from the first run, so a second create would be an error or a loss of rows.
  for (const auto& e : log->Log()) EXPECT_EQ(LowerCase(e.Sql).find("create table"), std::string::npos) << e.Sql;
  EXPECT_EQ(Rows("select * from iviewcols order by F_NAME"), cols);
  // The report is empty after a clean run, so the three lines of the run before are not carried
  // over.
  EXPECT_EQ(ReadFile("iviewtbl.txt"), "");
}

// Each test runs once per server. The name is what GetParam returns, and Q derives the quoting
// from it.
INSTANTIATE_TEST_SUITE_P(Servers, UpgradeConversions, ::testing::Values("postgre", "mysql"));

}  // namespace
