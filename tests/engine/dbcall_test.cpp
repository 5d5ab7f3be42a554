// The engine's small cases: building once per type, the caption lookup, the
// one parser shared with the validator, where submitted values go and which
// loaded rows a save keeps, the id lookups with their values bound, the
// record tree's refusals, the refused workflow type and the release order.

#include <gtest/gtest.h>

#include "db/uDBManager.h"
#include "db/uIdentifier.h"
#include "engine/uTreeObj.h"
#include "tests/engine/dbcall_fixture.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStructDef.h"
#include "transaction/uValidate.h"

namespace {

using namespace dbcalltest;

// Each case drives real TDbCall engines against a database, once per server kind. Header and Line
// submit values, ValidateData has to return an empty text before SaveData, and LastSavedId then
// names the record for later loads. Transactions are begun and ended by the test, since the engine
// leaves both to its caller. Many checks use a second engine from NewCall, so that what they see
// comes from the database and not from the saving engine's memory. The fixture's trace is shared
// by all engines of a case and serves as evidence of the SQL run and of the release order.
class DbCallCases : public DbCallTest {};

TEST_P(DbCallCases, TransidBuildsOnceAndCaptionLooksTheTypeUp) {
  auto c = NewCall();
  TStructDef* built = c->Struct.get();
  c->Settransid("dcdoc");
  EXPECT_EQ(c->Struct.get(), built) << "the same type builds nothing again";
  // An empty type is ignored: it neither clears the engine nor rebuilds it.
  c->Settransid("");
  EXPECT_EQ(c->transid(), "dcdoc");
  EXPECT_EQ(c->Struct.get(), built);

  // Another type replaces every object of the first.
  auto moved = NewCall();
  // The map objects are made first so that the change of type has something to drop; a map left
  // over would still belong to the first type.
  moved->CreateMapObjects();
  moved->Settransid("dcgen");
  EXPECT_EQ(moved->Struct->Transid, "dcgen");
  EXPECT_EQ(moved->StoreData->PrimaryTableName(), "dcgenhdr");
  EXPECT_EQ(moved->MDMap, nullptr);
  // Validate holds a plain pointer to the parser, so a new parser has to be handed to it or it
  // would point at the old one.
  EXPECT_EQ(moved->Validate->Parser, moved->Parser.get());

  // Made without NewCall, so no type is set before the caption lookup; an unknown caption leaves
  // it that way and does not throw.
  TDbCall byCaption;
  byCaption.Dbm = mgr.get();
  byCaption.qnprovider = prov.get();
  byCaption.Setcaption("No such caption");
  EXPECT_EQ(byCaption.transid(), "");
  EXPECT_EQ(byCaption.Struct, nullptr);
  byCaption.Setcaption("ENGINE DOC");
  EXPECT_EQ(byCaption.transid(), "dcdoc");
  ASSERT_NE(byCaption.Struct, nullptr);
  EXPECT_EQ(byCaption.Struct->PrimaryTable, "dchdr");
}

TEST_P(DbCallCases, TheValidatorWorksOnTheEnginesOneParser) {
  auto c = NewCall();
  ASSERT_EQ(c->Validate, c->MainValidate.get());
  EXPECT_EQ(c->Validate->Parser, c->Parser.get());
  // The validator only borrows the parser, which the engine itself releases.
  EXPECT_FALSE(c->Validate->FreeParser);
  EXPECT_EQ(c->Parser->StoreData(), c->StoreData.get());
  c->Validate->Parser->RegisterVar("seen", 'c', "yes");
  EXPECT_EQ(c->Parser->GetVarValue("seen"), "yes");
  EXPECT_EQ(c->Parser->GetVarValue("username"), "ravi");
  EXPECT_EQ(c->StoreData->UserName, "ravi");
  EXPECT_EQ(c->StoreData->siteno(), 3);
  EXPECT_GE(c->Struct->GetField("amount")->Exprn, 0);
  EXPECT_GE(c->Struct->GetField("qty")->ValExprn, 0);
  EXPECT_EQ(c->TreeObj, nullptr);
}

TEST_P(DbCallCases, SubmittedValuesGoToTheRowOfTheirCount) {
  auto c = NewCall();
  const int64_t id = SaveNew(*c, "D-1");
  auto l = NewCall();
  l->LoadData(id);
  // One entry per frame: "*" for a frame that is no grid, a number for a grid. The record's two
  // loaded lines do not count as submitted, so the grid starts at 0.
  ASSERT_EQ(l->NewMaxRows.CommaText(), "*,0,*");
  // The row is the number of times that exact name has been submitted. The second "item" goes to
  // row 2, while the first "qty" starts again at row 1. The grid's entry only rises: "qty" in row
  // 1 leaves it at 2, and the third "item" lifts it to 3. "Item" has a count of its own, so it
  // lands in row 1 and replaces "a" with "A".
  struct Step {
    const char* field;
    const char* value;
    int row;
    const char* newMaxRows;
  } steps[] = {
      {"item", "a", 1, "*,1,*"},   {"item", "b", 2, "*,2,*"}, {"qty", "7", 1, "*,2,*"},
      {"item", "c", 3, "*,3,*"},   {"qty", "8", 2, "*,3,*"},  {"docno", "D-2", 1, "*,3,*"},
      {"docno", "D-3", 1, "*,3,*"},  // a header field stays in row 1
      {"Item", "A", 1, "*,3,*"},    // counted by the exact name, found without regard to case
      // Not a field: a table's key column is stored, counted like a grid field.
      {"dclineid", "11", 1, "*,3,*"},
      {"dclineid", "12", 2, "*,3,*"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(std::string(s.field) + "=" + s.value);
    l->SubmitValue(s.field, s.value, "", 0, 0, 0);
    EXPECT_EQ(l->LastRowNo, s.row);
    EXPECT_EQ(l->NewMaxRows.CommaText(), s.newMaxRows);
  }
  TStoreData& sd = *l->StoreData;
  EXPECT_EQ(sd.GetFieldValue("item", 1), "A");
  EXPECT_EQ(sd.GetFieldValue("item", 3), "c");
  EXPECT_EQ(sd.GetFieldValue("qty", 2), "8");
  EXPECT_EQ(sd.GetFieldValue("docno", 1), "D-3");
  EXPECT_EQ(sd.GetFieldValue("dclineid", 2), "12");
  EXPECT_EQ(l->Parser->GetVarValue("docno"), "D-3");
  EXPECT_EQ(l->Parser->GetVarValue("dclineid"), "") << "an unknown name registers nothing";
  EXPECT_EQ(l->Parser->LastVarType, "");
  // Ten submissions give ten entries, repeated names included.
  EXPECT_EQ(l->fnames.Count(), 10);
  EXPECT_TRUE(Traced("pin[1]=****"));
}

TEST_P(DbCallCases, TrimExtraRowsKeepsTheSubmittedRowsOnly) {
  auto c = NewCall();
  const int64_t id = SaveNew(*c, "D-1");
  struct Case {
    int submitted;
    const char* items;
  } cases[] = {{0, ""}, {1, "bolt"}, {2, "bolt,nut"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.submitted);
    auto l = NewCall();
    l->LoadData(id);
    // Submits the first rows again with their own loaded values. With 1 submitted, "bolt" stays
    // and "nut" is trimmed; with 0, both rows go.
    for (int r = 1; r <= k.submitted; ++r) l->SubmitValue("item", l->StoreData->GetFieldValue("item", r), "", 0, 0, 0);
    l->TrimExtraRows();
    std::string items;
    for (int r = 1; r <= l->StoreData->RowCount(2); ++r)
      items += (r > 1 ? "," : "") + l->StoreData->GetFieldValue("item", r);
    EXPECT_EQ(items, k.items);
    EXPECT_EQ(l->maxrows.Count(), 0);
    EXPECT_TRUE(Traced("Frame 2 No of Rows Before =2 After = " + std::to_string(k.submitted)));
  }
  // After Clear nothing is trimmed: the next record is a new one.
  auto n = NewCall();
  n->LoadData(id);
  n->Clear();
  Line(*n, "x", "1", "1");
  n->TrimExtraRows();
  EXPECT_EQ(n->StoreData->RowCount(2), 1);
}

TEST_P(DbCallCases, TheRowChangesOfOneRecordDoNotReachTheNext) {
  auto c = NewCall();
  const int64_t first = SaveNew(*c, "D-1");
  EXPECT_EQ(c->StoreData->ins_del_rows.Count(), 0);
  SaveNew(*c, "D-2");
  EXPECT_EQ(c->StoreData->ins_del_rows.Count(), 0);
  c->LoadData(first);
  c->TrimExtraRows();  // nothing submitted: both rows go
  // The two trimmed rows of the one grid make a single entry. Clear has to drop it, or the next
  // record's save would still carry the deletions of this one.
  EXPECT_EQ(c->StoreData->subgrid_del_recid_list.Count(), 1);
  c->Clear();
  EXPECT_EQ(c->StoreData->subgrid_del_recid_list.Count(), 0);
  EXPECT_EQ(c->StoreData->ins_del_rows.Count(), 0);
}

TEST_P(DbCallCases, TheIdLookupsBindTheirValues) {
  auto c = NewCall();
  Header(*c, "O'Brien");
  Line(*c, "bolt", "1", "1");
  ASSERT_EQ(c->ValidateData(), "");
  InTransaction([&] { c->SaveData(); });
  const int64_t id = c->LastSavedId;

  auto l = NewCall();
  // Values are separated by "~", with one type letter per field. Text comes in quotes with inner
  // quotes doubled, so 'O''Brien' is looked up as O'Brien. All fields have to match: the right
  // docno with account B2 finds nothing and gives 0.
  struct Case {
    const char* fields;
    const char* values;
    const char* types;
    bool found;
  } cases[] = {
      {"docno", "'O''Brien'", "c", true},
      {"docno,acccode", "'O''Brien'~'A1'", "cc", true},
      {"docno,acccode", "'O''Brien'~'B2'", "cc", false},
      {"docno,docdate", "'O''Brien'~05/03/2024", "cd", true},
      {"docno,docdate", "'O''Brien'~06/03/2024", "cd", false},
      {"docno", "x' or '1'='1", "c", false},
      {"", "", "", false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.fields) + " " + k.values);
    EXPECT_EQ(l->GetRecordId(k.fields, k.values, k.types), k.found ? id : 0);
  }
  // Without types the value is taken as it stands, with no quotes around it and none doubled.
  EXPECT_EQ(l->GetRecordId("docno", "O'Brien"), id);
  EXPECT_EQ(l->GetRecordId("docno", "x' or '1'='1"), 0);
  EXPECT_EQ(l->GetRecordId("", "O'Brien"), 0);
  // A field name cannot be bound like a value, so one that is no plain identifier throws instead
  // of returning 0.
  EXPECT_THROW(l->GetRecordId("docno=docno or 1", "x"), EUnsafeIdentifier);
  EXPECT_THROW(l->GetRecordId("docno;x", "x", "c"), EUnsafeIdentifier);
  EXPECT_TRUE(Traced("Get Record id sql : select dchdrid from dchdr where docno=:p1 and acccode=:p2"));

  EXPECT_TRUE(l->IsRecFound(id));
  EXPECT_FALSE(l->IsRecFound(id + 1));
  EXPECT_FALSE(l->IsRecFound(0));
  EXPECT_FALSE(l->IsFound(""));
  // IsFound looks up the value last submitted for the field, so each call needs its SubmitValue
  // first.
  l->SubmitValue("docno", "O'Brien", "", 0, 0, 0);
  EXPECT_TRUE(l->IsFound("docno"));
  l->SubmitValue("acccode", "Z9", "", 0, 0, 0);
  EXPECT_FALSE(l->IsFound("acccode"));
}

// The tree variant: records are nodes of the tree "dct" under the node
// named by "treeparentid", named by the primary field docno.
class DbCallTree : public DbCallTest {
 protected:
  // The table names come from two sources: the history table from the type "dctree", the node and
  // link tables from the tree name "dct". The base has to run first, as it sets up the database
  // used here.
  void Prepare() override {
    DbCallTest::Prepare();
    const std::string memo = db->Pg() ? "text" : "longtext";
    Exec("create table dctreehistory (recordid numeric(15), modno numeric(3), transdeleted varchar(1), "
         "changedvalue " + memo + ", blobno numeric(3))");
    Exec("create table dcttree (treeid bigint, parent bigint, recordid bigint, treeorder integer, treelevel "
         "integer, name varchar(50), gori varchar(1), transid varchar(30), ptable varchar(30), pfield varchar(30))");
    Exec("create table dcttreelink (parent bigint, child bigint)");
    prov->SetStructure("tstructs", "dctree", "Engine tree",
                       LoadXMLData(DocXml(" tree=\"dct\" primaryfield=\"docno\"", "dctree",
                                          sdtest::Field("treeparentid", "<a9>True</a9>", "n"))),
                       false);
  }
  // Returns the record id, but parentNode is a tree node id; NodeOf turns the one into the other.
  // A parent of 0 makes a top node.
  int64_t Node(const std::string& name, int64_t parentNode) {
    auto c = NewCall("dctree");
    Header(*c, name);
    c->SubmitValue("treeparentid", IntToStr(parentNode), "", 0, 0, 0);
    Line(*c, "bolt", "1", "1");
    EXPECT_EQ(c->ValidateData(), "");
    InTransaction([&] { c->SaveData(); });
    return c->LastSavedId;
  }
  int64_t NodeOf(int64_t recid) {
    return StrToInt64(db->Value("select treeid from dcttree where recordid = " + Id(recid)));
  }
};

TEST_P(DbCallTree, NodesAreAddedOnceAndAParentWithChildrenIsKept) {
  auto c = NewCall("dctree");
  ASSERT_NE(c->TreeObj, nullptr);
  EXPECT_EQ(c->TreeObj->TreeTable, "dcttree");
  EXPECT_EQ(c->TreeObj->TreeLink, "dcttreelink");

  const int64_t root = Node("Root", 0);
  const int64_t child = Node("Child", NodeOf(root));
  EXPECT_EQ(Rows("select name, treelevel from dcttree order by treeorder"), "Root,1|Child,2");

  // A sibling of the same name is refused; the caller's rollback keeps nothing.
  auto dup = NewCall("dctree");
  // Differs from "Child" only in case and still counts as the same name.
  Header(*dup, "child");
  dup->SubmitValue("treeparentid", IntToStr(NodeOf(root)), "", 0, 0, 0);
  Line(*dup, "bolt", "1", "1");
  ASSERT_EQ(dup->ValidateData(), "");
  mgr->StartTransaction(Project());
  try {
    dup->SaveData();
    ADD_FAILURE() << "a duplicate sibling";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Unable to Create Node");
  }
  mgr->RollBack(Project());
  EXPECT_EQ(Count("dchdr"), 2);

  // A modified record adds no node.
  auto m = NewCall("dctree");
  m->LoadData(child);
  m->SubmitValue("remarks", "changed", "", 0, 0, 0);
  // Entry 1 is frame 2, the grid. No line is submitted here, so without this count the loaded line
  // would be taken as removed.
  m->NewMaxRows.SetStrings(1, "1");
  ASSERT_EQ(m->ValidateData(), "");
  InTransaction([&] { m->SaveData(); });
  EXPECT_EQ(Count("dcttree"), 2);

  auto d = NewCall("dctree");
  mgr->StartTransaction(Project());
  try {
    d->DeleteData(root);
    ADD_FAILURE() << "the root has a child";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Unable to delete Node. Children Exists");
  }
  mgr->RollBack(Project());
  // The child has no children of its own, so its deletion goes through and takes its node along.
  InTransaction([&] { NewCall("dctree")->DeleteData(child); });
  EXPECT_EQ(Rows("select name from dcttree"), "Root");
}

TEST_P(DbCallCases, BoundEventActionsAreReadAndNeverSkippedWithoutAnActionEngine) {
  std::string xml = DocXml("", "dcact");
  // The closing root tag is 7 characters long, so the actions land just inside it; this relies on
  // nothing following that tag.
  xml.insert(xml.size() - 7, "<actions><onload apply=\"After DBLoad\" applyon=\"dc1\"/><idle/>"
                             "<cancel apply=\"After cancel transaction\"/></actions>");
  prov->SetStructure("tstructs", "dcact", "Engine act", LoadXMLData(xml), false);
  Exec(std::string("create table dcacthistory (recordid numeric(15), modno numeric(3), transdeleted varchar(1), "
                   "changedvalue ") + (db->Pg() ? "text" : "longtext") + ", blobno numeric(3))");
  auto c = NewCall("dcact");
  // Three actions are given, but "idle" names no event to apply to and is left out.
  ASSERT_EQ(c->EventList.size(), 2u);
  EXPECT_EQ(c->EventList[0].Event, "After DBLoad");
  EXPECT_EQ(c->EventList[0].Element, "dc1");
  EXPECT_EQ(c->EventList[0].Action, "onload");
  EXPECT_EQ(c->EventList[1].Action, "cancel");
  // Unbound events run nothing; a bound one is not run silently past when
  // no action engine is registered (this program links no runner).
  EXPECT_EQ(c->ExecuteEventAction("Before save transaction", ""), "");
  // The event is bound, but to dc1, so nothing runs for another frame.
  EXPECT_EQ(c->RunEventActions("after dbload", "DC2"), "");
  const int64_t id = SaveNew(*c, "D-1");
  try {
    c->LoadData(id);
    ADD_FAILURE() << "the bound load action cannot run without an action engine";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Action engine not available");
  }
}

TEST_P(DbCallCases, DestroyReleasesInOrderAndOnlyWhatExists) {
  {
    TDbCall never;  // nothing built: nothing to release, no trace to write to
  }
  auto c = NewCall();
  // Without this call there would be no map and no provide link to release, and their two lines
  // would be missing below.
  c->CreateMapObjects();
  trace.clear();
  c.reset();
  // Validate goes before the parser it points to. TreeObj is null for this type and leaves no
  // line.
  const std::vector<std::string> expected = {
      "Freeing Store data", "Freeing DD Map",     "Freeing Provide Link", "Freeing Validate",
      "Freeing Parser",     "Freeing Maxrows",    "Freeing Fnames",       "Freeing NewMaxRows",
      "Freeing tlines",     "Freeing Struct",     "Freeing EventList",    "Freeing Workflow Obj",
      "Freeing DbCall Completed"};
  EXPECT_EQ(trace, expected);
}

// Each suite needs its own instantiation; the parameter picks the server that the fixture connects
// to.
INSTANTIATE_TEST_SUITE_P(Servers, DbCallCases, ::testing::Values("postgre", "mysql"));
INSTANTIATE_TEST_SUITE_P(Servers, DbCallTree, ::testing::Values("postgre", "mysql"));

}  // namespace
