// The load of a stored record: the statements of every kind, the table
// settings the primary table's columns decide, and the load's failures.

#include <gtest/gtest.h>

#include "core/uDialect.h"
#include "tests/transaction/store_harness.h"

namespace {

using namespace storeharness;

// SaveDoc writes a document through one store and the tests load it through another, so the values
// they check have come back from the tables and not from the memory of the store that saved them.
class StoreLoad : public StoreHarness {
 protected:
  // The new id is read back with an unfiltered select, so sdhdr must hold exactly one row
  // afterwards. Call it once per test; a second document would make the result a list of ids,
  // which is no number. The remarks value is submitted even without lines, so a note row is stored
  // in both cases.
  int64_t SaveDoc(TStructDef& sd, bool withLines = true) {
    auto s = NewStore(sd);
    Header(*s, "D-1", "2.50");
    if (withLines) {
      Line(*s, 1, "007", "3");
      Line(*s, 2, "nut", "4");
    }
    s->SubmitValue("remarks", 1, "first", "", 0, 0, 0);
    Save(*s);
    return StrToInt64(Rows("select sdhdrid from sdhdr"));
  }
  // A record's id as the load statement holds it: bound where bound reads
  // stay prepared, so that one plan serves every record; written in elsewhere.
  bool Bound() const { return StatementDialectOf(GetParam()).KeepsBoundReads; }
  std::string Key(const std::string& id) const { return Bound() ? "?" : id; }
};

// The statements are compared as whole texts, odd spacing included, and in the order they are
// sent: the header first, then each detail table filtered by the header's id. The grid sdline
// alone asks for its row column and an order by it.
TEST_P(StoreLoad, TheLoadStatementsOfARealServer) {
  auto sd = Def(DocXml());
  const int64_t h = SaveDoc(*sd);
  auto l = NewStore(*sd);
  // SaveDoc has sent statements of its own; they are dropped here so that the lists below hold the
  // load alone.
  log->ClearLog();
  l->LoadTrans(h);
  const std::string H = IntToStr(h);
  const std::string K = Key(H);
  const std::vector<std::string> expected = {
      "Select a.sdhdrid, a.SourceId, a.cancel, a.cancelremarks , a.CreatedOn, a.CreatedBy , a.ModifiedOn , "
      "a.UserName , a.SiteNo , a.docno, a.docdate, a.amount, a.pin from SDHDR a where a.sdhdrid = " + K,
      "Select a.sdlineid, a.item, a.qty,a.sdlinerow from SDLINE a where a.sdhdrid = " + K + " Order by sdlinerow",
      "Select a.sdnoteid, a.remarks from SDNOTE a where a.sdhdrid = " + K};
  EXPECT_EQ(Reads(" a where "), expected);
  // Where the id is bound, the statement shows a question mark and the value must arrive as the
  // single parameter. Where it is written into the text, no parameter may be sent at all.
  for (const char* table : {"from SDHDR a", "from SDLINE a", "from SDNOTE a"})
    EXPECT_EQ(ParamsOf(table), Bound() ? std::vector<std::string>{H} : std::vector<std::string>{}) << table;
  // Numbers come back in the general form, texts unchanged.
  EXPECT_EQ(l->GetFieldValue("amount", 1), "2.5");
  // Read as a number, this item would come back as 7. The amount above is numeric and was saved as
  // 2.50, hence its shorter form.
  EXPECT_EQ(l->GetFieldValue("item", 1), "007");
  EXPECT_EQ(l->RowCount(2), 2);
  // The frames list counts from 0, so index 1 is frame 2, the grid on sdline.
  EXPECT_TRUE(sd->frames[1]->HasDataRows);
  EXPECT_TRUE(l->EntryDocLoaded);
  EXPECT_EQ(l->ChildDoc, "F");
  EXPECT_TRUE(Traced(">>Loading transaction sdoc record " + H));
  // The trace lists the loaded values, but the pin's is replaced by asterisks. Both sides are
  // checked: the mask is there and the plain value is not.
  EXPECT_TRUE(Traced("pin = ****"));
  EXPECT_FALSE(Traced("pin = 4711"));
}

// With no rows to read, the load still adds a line for each detail frame to RecordIdList: frame
// number, row 1, id 0 and table name, padded to fixed columns. The header's own line comes first,
// so the two detail frames are found at indexes 1 and 2.
TEST_P(StoreLoad, AnEmptyDetailTableLoadsNothingAndAFrameWithoutValuesGetsALineWithIdZero) {
  auto sd = Def(DocXml());
  const int64_t h = SaveDoc(*sd, false);
  // SaveDoc stored a note row even without lines, so it has to be removed by hand to leave that
  // frame empty too.
  Exec("delete from sdnote");
  auto l = NewStore(*sd);
  l->LoadTrans(h);
  EXPECT_EQ(l->RowCount(2), 0);
  EXPECT_FALSE(sd->frames[1]->HasDataRows);
  // The count is asserted rather than expected, because the two checks after it index into the
  // list.
  ASSERT_EQ(l->RecordIdList.Count(), 3);
  EXPECT_EQ(l->RecordIdList[1], "2  1    0              sdline");
  EXPECT_EQ(l->RecordIdList[2], "3  1    0              sdnote");
}

// A missing header row is an error and not an empty document. The id 42 matches nothing, since no
// document was saved before the load.
TEST_P(StoreLoad, AnEmptyPrimaryTableIsImproper) {
  auto sd = Def(DocXml());
  auto l = NewStore(*sd);
  try {
    l->LoadTrans(42);
    // Reached only when the load returns normally; without this line a load that stopped failing
    // would pass the test unnoticed.
    ADD_FAILURE() << "loaded";
  } catch (const ESqlError& e) {
    EXPECT_EQ(e.Message(), "Data stored in sdhdr is improper. Cannot load transaction");
  }
}

// The bookkeeping columns, the cancel columns among them, are taken only
// where the primary table has them.
TEST_P(StoreLoad, APrimaryTableWithoutTheBookkeepingColumnsLoads) {
  // Of the bookkeeping columns only sourceid is present. The creation, change, user, site and
  // cancel columns are all left out.
  Exec("create table sdbare (sdbareid bigint primary key, sourceid bigint, docno varchar(20))");
  Exec("insert into sdbare values (7, 0, 'B-7')");
  auto sd = Def("<root><header><a1>sbare</a1></header>" + Frame(1, "sdbare", false) + Saved("docno", "c") + "</root>");
  auto l = NewStore(*sd);
  // The answer is known before any record is loaded, as it depends on the table's columns and not
  // on a row.
  EXPECT_FALSE(l->IsCancelDefined);
  log->ClearLog();
  l->LoadTrans(7);
  // SourceId stays in the list because the table has it, while the missing columns disappear
  // together with their separators.
  EXPECT_EQ(Reads("sdbare"), std::vector<std::string>{"Select a.sdbareid, a.SourceId, a.docno from SDBARE a where a.sdbareid = " + Key("7")});
  EXPECT_EQ(l->GetFieldValue("docno", 1), "B-7");

  // A new document goes in with only the columns the table has.
  auto s = NewStore(*sd);
  s->SubmitValue("docno", 1, "B-8", "", 0, 0, 0);
  log->ClearLog();
  Save(*s);
  ASSERT_EQ(Writes().size(), 1u);
  // The table has a sourceid column, but the insert does not name it for a new document; only the
  // key and the submitted field are written, both as parameters.
  EXPECT_EQ(Writes()[0], "insert into SDBARE (sdbareid,docno) values (?,?)");
}

TEST_P(StoreLoad, SubFormRowsOutOfParentOrderAreRefused) {
  Exec("create table sdsub (sdsubid bigint primary key, sdhdrid bigint, parentrecordid bigint, sdsubrow integer, batch varchar(5))");
  // The last 7 characters of the document are its closing root tag. They are cut off so that frame
  // 4 and its field can be added inside the root, and the tag is then put back.
  auto sd = Def(DocXml().substr(0, DocXml().size() - 7) + Frame(4, "sdsub", true) + Saved("batch", "c") + "</root>");
  const int64_t h = SaveDoc(*sd);
  const std::string H = IntToStr(h);
  // The save hands out the line ids, so they are looked up by row number instead of being assumed.
  const std::string l1 = Rows("select sdlineid from sdline where sdlinerow = 1");
  const std::string l2 = Rows("select sdlineid from sdline where sdlinerow = 2");
  // Rows in key order: parent rows 1, 2, 1.
  Exec("insert into sdsub values (11, " + H + ", " + l1 + ", 1, 'a')");
  Exec("insert into sdsub values (12, " + H + ", " + l2 + ", 2, 'b')");
  Exec("insert into sdsub values (13, " + H + ", " + l1 + ", 3, 'c')");
  auto l = NewStore(*sd);
  // The two lists are read in step: the same position in both names a sub-form frame and the grid
  // frame above it. They must be filled before the load for frame 4 to be treated as a sub-form.
  l->SubFrames.Add("4");
  l->SubFramesParent.Add("2");
  try {
    l->LoadTrans(h);
    ADD_FAILURE() << "loaded";
  } catch (const ESqlError& e) {
    EXPECT_EQ(e.Message(), "Improper RowOrder in Sub form, Frame No 4");
  }
  // The rows were read before they were refused, so the statement is in the log. For a sub-form it
  // also selects ParentRecordId, the column that ties a row to its grid line.
  EXPECT_EQ(Reads("sdsub").back(),
            "Select a.sdsubid, a.ParentRecordId, a.batch,a.sdsubrow from SDSUB a where a.sdhdrid = " + Key(H) +
                " Order by sdsubrow");
}

INSTANTIATE_TEST_SUITE_P(Servers, StoreLoad, ::testing::Values("postgre", "mysql"));

// The load statements of the kinds without a test server, as the scripted
// connection receives them.
class StoreLoadText : public qntest::TempStartFolder {
 protected:
  // An empty version or schema means that the kind is tried without one. The expected list holds
  // the complete statements in the order they are sent.
  struct Kind {
    const char* kind;
    const char* version;
    const char* schema;
    std::vector<std::string> expected;
  };
  // A whole manager is set up around a scripted connection, so the statements are built by the
  // same path as on a real server but are only recorded. Each call builds everything anew, so one
  // kind leaves nothing behind for the next.
  std::vector<std::string> LoadOn(const Kind& k) {
    TDBManager m;
    dbmtest::ServiceRun(m, StartPath());
    TFakeConnection* f = dbmtest::FakeConnected(m, "fk", k.kind);
    m.gf->dbase = k.kind;
    m.Connection->MsDBverno = k.version;
    TQnProvider prov(&m);
    // Without a schema the a24 element is left out altogether. With acme, the table names in the
    // statements become ACME.SDHDR and ACME.SDLINE.
    const std::string schema = *k.schema ? std::string("<a24>") + k.schema + "</a24>" : "";
    TStructDef sd(&prov, "", "", "",
                  LoadXMLData("<root><header><a1>sdoc</a1>" + schema + "</header>" + Frame(1, "sdhdr", false) +
                              Saved("docno", "c") + Saved("notes", "t") + Frame(2, "sdline", true) +
                              Saved("item", "c") + "</root>"));
    // The reply keys overlap: sdhdr is part of sdhdrid=0 and also of the column the detail
    // statement filters on. The two narrower keys are registered ahead of it. This reply has
    // columns but no rows, so the grid loads empty.
    f->Returns("sdline", {FakeColumn("sdlineid"), FakeColumn("item")}, {});
    f->Returns("sdhdrid=0", {FakeColumn("sdhdrid"), FakeColumn("cancel"), FakeColumn("cancelremarks")}, {});
    // The columns offered here decide the header statement: with no creation, change, user or site
    // column, the expected texts have only SourceId and the cancel pair. The row's id is 5, the id
    // that is loaded below.
    f->Returns("sdhdr", {FakeColumn("sdhdrid"), FakeColumn("sourceid"), FakeColumn("cancel"),
                         FakeColumn("cancelremarks"), FakeColumn("docno"), FakeColumn("notes")},
               {{std::string("5"), std::string("0"), std::string("F"), std::string(""), std::string("D-5"),
                 std::string("long")}});
    TStoreData s(&sd, "sdoc");
    s.SetPrimaryTableName("sdhdr");
    // Setting up the store and its primary table may send statements too; only what LoadTrans
    // sends is to be compared.
    f->ClearLog();
    s.LoadTrans(5);
    EXPECT_EQ(s.GetFieldValue("notes", 1), "long");
    std::vector<std::string> out;
    for (const auto& st : f->Statements()) out.push_back(Normal(st));
    return out;
  }
};

// The kinds differ in how they name a table and read a long text: access quotes the lower-case
// name and writes "as a", ms sql casts the text field and gives it back its own name, and oracle
// puts the schema in front. In all three the id 5 is written into the statement.
TEST_F(StoreLoadText, EveryKind) {
  const std::vector<Kind> kinds = {
      {"access", "", "",
       {"Select a.sdhdrid, a.SourceId, a.cancel, a.cancelremarks , a.docno, a.notes from \"sdhdr\" as a where "
        "a.sdhdrid = 5",
        "Select a.sdlineid, a.item,a.sdlinerow from \"sdline\" as a where a.sdhdrid = 5 Order by sdlinerow"}},
      {"ms sql", "Above 2012", "",
       {"Select a.sdhdrid, a.SourceId, a.cancel, a.cancelremarks , a.docno, cast(a.notes as text) as notes from "
        "SDHDR a where a.sdhdrid = 5",
        "Select a.sdlineid, a.item,a.sdlinerow from SDLINE a where a.sdhdrid = 5 Order by sdlinerow"}},
      {"oracle", "", "acme",
       {"Select a.sdhdrid, a.SourceId, a.cancel, a.cancelremarks , a.docno, a.notes from ACME.SDHDR a where "
        "a.sdhdrid = 5",
        "Select a.sdlineid, a.item,a.sdlinerow from ACME.SDLINE a where a.sdhdrid = 5 Order by sdlinerow"}},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.kind);
    EXPECT_EQ(LoadOn(k), k.expected);
  }
}

}  // namespace

namespace {

using namespace storeharness;

// A source-key field shows the source record's display value; the schema
// of the source table may come from a value of the document, which must be
// a plain name and goes into the statement quoted.
class StoreLoadSourceKey : public StoreHarness {};

TEST_P(StoreLoadSourceKey, DisplayValuesOfSourceKeys) {
  // The name is built from the test database's own name, so it differs from one test database to
  // another.
  const std::string other = "xs_" + db->name;
  Exec(db->Pg() ? "create schema " + other : "create database " + other);
  Exec("create table sdcust (sdcustid bigint primary key, custname varchar(20))");
  Exec("insert into sdcust values (5, 'Home Ltd')");
  // Both tables hold key 5 with different names, so the value shown tells which of the two was
  // read.
  Exec("create table " + other + ".sdcust (sdcustid bigint primary key, custname varchar(20))");
  Exec("insert into " + other + ".sdcust values (5, 'Away Ltd')");
  Exec("alter table sdhdr add custschema varchar(80)");
  Exec("alter table sdhdr add custid bigint");
  const std::string key =
      Saved("custid", "c", "<a17>True</a17><a6>from list</a6><a7><a26 table=\"sdcust\">custname</a26><a18>custschema</a18><a22/></a7>");
  auto sd = Def(DocXml("", Saved("custschema", "c") + key));
  // Either shown or error is filled, never both: an empty error means that the load must succeed.
  struct Case {
    std::string schema, shown, error;
  };
  const std::vector<Case> cases = {
      {"", "Home Ltd", ""},
      {other, "Away Ltd", ""},
      {"x; drop table sdhdr", "", "Invalid schema name \"x; drop table sdhdr\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.schema);
    // Each case stores its header under id 9, so the row of the case before has to go first.
    Exec("delete from sdhdr");
    Exec("insert into sdhdr (sdhdrid, sourceid, docno, custschema, custid) values (9, 0, 'D-9', '" + c.schema +
         "', 5)");
    auto l = NewStore(*sd);
    try {
      l->LoadTrans(9);
      // This point is reached only after a successful load. A case that expects an error therefore
      // fails here if none was raised.
      EXPECT_EQ(c.error, "");
      EXPECT_EQ(l->GetFieldValue("custid", 1), c.shown);
      // The field's value is now the display text, while the stored key 5 is kept beside it.
      EXPECT_EQ(l->GetFieldRec("custid", 1)->IdValue, 5);
    } catch (const Exception& e) {
      // An unexpected exception in the first two cases fails here as well, since their error text
      // is empty, and the failure then prints the message.
      EXPECT_EQ(e.Message(), c.error);
    }
  }
  // The last case's schema name contains a drop of this very table. One row still in it shows that
  // the text was not run as a statement.
  EXPECT_EQ(Rows("select count(*) from sdhdr"), "1");
  // The second schema or database was created by this test, so the test also removes it. On
  // postgre the cascade is needed because sdcust is still inside.
  Exec(db->Pg() ? "drop schema " + other + " cascade" : "drop database " + other);
}

INSTANTIATE_TEST_SUITE_P(Servers, StoreLoadSourceKey, ::testing::Values("postgre", "mysql"));

}  // namespace
