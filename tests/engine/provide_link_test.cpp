// Generated-document maps on a real server: loading of the maps, the
// targets a save posts (per document and per row), their update, delete and
// cancel with the source, the control and company fields, the approval
// gating, nested maps, the re-post selection, and the map's scripts and the
// target's event actions.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "db/uIdentifier.h"
#include "platform/sql/Sql.h"
#include "tests/engine/provide_link_fixture.h"

namespace {

using namespace pltest;

// Each test runs one source document through a real server and checks what its maps leave in the
// target tables. A test may first Store a target structure with maps or actions of its own; Open
// then loads the source with its maps into link. Header and Line fill the source, and Save, Delete
// or Cancel act on it and on the targets together. A later edit starts with Load(id), so that it
// changes the stored document instead of adding a second one. Results are read back by SQL, from
// the trace lines and from the parser variables of each loaded map.
class ProvideLink : public LinkServerTest {
 protected:
  // The index follows load order: the source's own maps first, in the order given to Open, then
  // the nested ones.
  TStoreDataRec& Rec(int i) { return *link->StoreDataList[static_cast<size_t>(i)]; }
  // Map scripts and the target's event actions share this parser, so one lookup serves both. A
  // variable that was never set reads as an empty string.
  std::string Var(int map, const std::string& name) { return Rec(map).Validate->Parser->GetVarValue(name); }
  // Matches the whole line and returns the first occurrence, or -1 when there is none. Comparing
  // two positions shows which step ran first.
  int TraceIndex(const std::string& line) const {
    auto it = std::find(trace.begin(), trace.end(), line);
    return it == trace.end() ? -1 : static_cast<int>(it - trace.begin());
  }
};

// ---- loading

TEST_P(ProvideLink, LoadsActiveMapsAndTheirNestedMapsAfterThem) {
  Store("sinv", Structure("sinv", InvoiceBody() + NoteMap()));
  Open(InvoiceMap() + PickMap() + GenMap("lowercase", "sinv", A8(""), "true") + GenMap("gone", "nosuch", A8("")) +
       GenMap("badframe", "sinv", "<a4>dcx</a4>") + GenMap("noframe", "sinv", "<a4>dc9</a4>"));
  // Six maps are passed to Open, but only toinv and topick survive. The third record is tonote,
  // which comes from the stored sinv structure.
  ASSERT_EQ(link->StoreDataList.size(), 3u);
  EXPECT_EQ(Rec(0).MapName, "toinv");
  EXPECT_EQ(Rec(0).SourceFrame, 0) << "an empty a4 is the first frame";
  EXPECT_EQ(Rec(1).MapName, "topick");
  EXPECT_EQ(Rec(1).SourceFrame, 1);
  EXPECT_EQ(Rec(2).MapName, "tonote");
  EXPECT_EQ(Rec(2).SourceMapName, "toinv");
  // Points back to record 0, the map that produces the invoice this nested map reads from.
  EXPECT_EQ(Rec(2).SourceIndex, 0);
  EXPECT_EQ(Rec(2).SourceTransId, "sinv");
  EXPECT_EQ(Rec(2).MaxRowList.Count(), 1);

  int loadLines = 0;
  // rfind with position 0 is a starts-with test, and its bool adds 0 or 1. The "lowercase" and
  // "gone" maps are dropped without such a line.
  for (const auto& t : trace) loadLines += t.rfind("LoadGenMap ", 0) == 0;
  EXPECT_EQ(loadLines, 2) << "the two bad frames; a missing target leaves no line";
  EXPECT_TRUE(Traced("Loading genmaps"));
}

TEST_P(ProvideLink, AStructureWithoutMapsPostsNothing) {
  Open("");
  Header("SO0", "1");
  Save();
  EXPECT_TRUE(Traced(">>Executing genmaps"));
  EXPECT_EQ(Count("sihdr"), 0);
  // The flag must be off once posting ends, even when there was no map to run.
  EXPECT_FALSE(gf->FillAllFields);
}

TEST_P(ProvideLink, MapsLeadingBackToAStructureOnTheirPathAreRefused) {
  struct Case {
    std::string invoiceMaps, sourceMaps, path;
  } cases[] = {
      {GenMap("back", "sord", A8(M("docno", "invno"))), InvoiceMap(), "sord -> sinv -> sord"},
      {"", GenMap("self", "SORD", A8(M("docno", "docno"))), "sord -> SORD"},
      {GenMap("tonote", "snote", A8("")), InvoiceMap(), ""},
  };
  // Names are compared without regard to case, so SORD closes the loop on sord, while the message
  // keeps the spelling of the map. An empty path marks the control case: sord to sinv to snote
  // repeats nothing and must load.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Stored before Open, because Open follows nested maps into this structure and raises the
    // cycle error itself.
    Store("sinv", Structure("sinv", InvoiceBody() + c.invoiceMaps));
    if (c.path.empty()) {
      EXPECT_NO_THROW(Open(c.sourceMaps));
      continue;
    }
    try {
      Open(c.sourceMaps);
      ADD_FAILURE() << "a cycle was loaded";
    } catch (const EGenMapCycle& e) {
      EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
    }
  }
}

// ---- posting, update, delete, cancel

TEST_P(ProvideLink, PerDocumentMapPostsOneChildAndUpdatesTheSameChild) {
  Open(InvoiceMap());
  Header("SO1", "100");
  Line(1, "pen", "2");
  Line(2, "ink", "3");
  const int64_t id = Save();
  EXPECT_EQ(Rows("select mapname, sourceid, invno, srcid from sihdr"), "toinv," + Id(id) + ",SO1," + Id(id));
  EXPECT_EQ(Rows("select item from siline order by silinerow"), "pen|ink");
  // The child's id is kept so that the second save can be shown to reuse the same row rather than
  // delete and insert.
  const std::string child = Value("select sihdrid from sihdr");
  EXPECT_EQ(Value("select count(*) from siline where sihdrid = " + child), "2");

  Load(id);
  src->SubmitValue("docno", 1, "SO1A", "", 0, 0, 0);
  // Removing row 1 (pen) moves ink up to row 1. The second save therefore writes ink into the
  // invoice's first line and has to drop the old second one.
  src->DeleteRow(2, 1);
  Save();
  EXPECT_EQ(Rows("select sihdrid, invno, srcid from sihdr"), child + ",SO1A," + Id(id));
  EXPECT_EQ(Rows("select item from siline order by silinerow"), "ink") << "the earlier second row is surplus";
  EXPECT_FALSE(gf->FillAllFields);
}

TEST_P(ProvideLink, RowWiseMapPostsOneChildPerRowAndFollowsDeletedRows) {
  Open(PickMap());
  Header("SO2", "0");
  Line(1, "a", "1");
  Line(2, "b", "2");
  Line(3, "c", "3");
  const int64_t id = Save();
  const std::vector<std::string> lines = Column("select solineid from soline order by solinerow");
  ASSERT_EQ(lines.size(), 3u);
  // A row-wise child carries the solineid of its row as sourceid, not the document's id. That is
  // how it stays tied to its line when other rows go.
  EXPECT_EQ(Rows("select sourceid, item, lineid from sphdr order by item"),
            lines[0] + ",a," + lines[0] + "|" + lines[1] + ",b," + lines[1] + "|" + lines[2] + ",c," + lines[2]);
  const std::string before = Rows("select sphdrid from sphdr where item in ('a', 'c') order by item");

  Load(id);
  src->DeleteRow(2, 2);
  // With b deleted, c has moved up to row 2, so this sets the quantity of c: its child ends at
  // 9.00 while a keeps 1.00.
  src->SubmitValue("qty", 2, "9", "", 0, 0, 0);
  Save();
  EXPECT_EQ(Rows("select sourceid, item, qty from sphdr order by item"),
            lines[0] + ",a,1.00|" + lines[2] + ",c,9.00");
  EXPECT_EQ(Rows("select sphdrid from sphdr order by item"), before) << "the remaining children are updated in place";
}

TEST_P(ProvideLink, DeletingTheSourceDeletesItsChildrenAndTheirNestedChildren) {
  Store("sinv", Structure("sinv", InvoiceBody() + NoteMap()));
  Open(InvoiceMap() + PickMap());
  Header("SO3", "5");
  Line(1, "a", "1");
  Line(2, "b", "2");
  const int64_t id = Save();
  const std::string inv = Value("select sihdrid from sihdr");
  EXPECT_EQ(Rows("select mapname, sourceid, ref, invid from snhdr"), "tonote," + inv + ",SO3," + inv)
      << "the nested target's source is the target just stored";
  // The note can only be mapped once the invoice is posted, since its sourceid is the invoice's
  // new id.
  EXPECT_LT(TraceIndex(">>Posting from sord to sinv"), TraceIndex("Mapped ref Row = 1 value = SO3 idvalue 0"));
  EXPECT_EQ(Count("sphdr"), 2);

  // Only the source's id is given, yet the removal must reach two levels down: the invoice with
  // its lines, the note made from the invoice, and one pick document per row.
  Delete(id);
  EXPECT_EQ(Count("sihdr"), 0);
  EXPECT_EQ(Count("siline"), 0);
  EXPECT_EQ(Count("snhdr"), 0);
  EXPECT_EQ(Count("sphdr"), 0);
}

TEST_P(ProvideLink, CancellingTheSourceCancelsEveryChild) {
  Store("sinv", Structure("sinv", InvoiceBody() + NoteMap()));
  Open(InvoiceMap() + PickMap());
  Header("SO4", "5");
  Line(1, "a", "1");
  const int64_t id = Save();
  Cancel(id, "wrong customer");
  EXPECT_EQ(Rows("select cancel, cancelremarks from sihdr"), "T,wrong customer");
  EXPECT_EQ(Rows("select cancel, cancelremarks from snhdr"), "T,wrong customer");
  EXPECT_EQ(Rows("select cancel, cancelremarks from sphdr"), "T,wrong customer");
  EXPECT_EQ(Count("siline"), 1) << "cancelled, not deleted";
}

TEST_P(ProvideLink, RepostPostsOnlyTheNamedMaps) {
  Open(InvoiceMap() + PickMap());
  Header("SO9", "1");
  Line(1, "a", "1");
  InTransaction([&] {
    // Stores the source without running its maps. The posting comes from the explicit call below,
    // limited to the names in the comma-separated list, which is why no invoice appears.
    src->StoreTrans();
    link->GenMapsForRepost.SetCommaText("topick");
    link->Modify = true;
    EXPECT_TRUE(link->SaveLinkTransForRepost(src->LastSavedRecordId));
  });
  EXPECT_EQ(Count("sihdr"), 0);
  EXPECT_EQ(Count("sphdr"), 1);
}

// ---- control field, company field, approval gating

TEST_P(ProvideLink, ControlFieldDecidesWhetherTheChildExists) {
  Open(InvoiceMap("toinv", "<a5>ctl</a5>"));
  Header("SO5", "1", "", "f");
  const int64_t id = Save();
  EXPECT_EQ(Count("sihdr"), 0) << "never posted: held back";
  const struct {
    std::string ctl;
    // Expected children after each save, starting from none. The first t posts the child, T counts
    // as the same value and keeps it, f deletes it, a second f finds nothing to delete, and the
    // last t posts again.
    int children;
  } steps[] = {{"t", 1}, {"T", 1}, {"f", 0}, {"f", 0}, {"t", 1}};
  for (const auto& s : steps) {
    Load(id);
    src->SubmitValue("ctl", 1, s.ctl, "", 0, 0, 0);
    Save();
    EXPECT_EQ(Count("sihdr"), s.children) << "ctl " << s.ctl;
  }
  // Comes from the third step: the loaded value was T and the new one f, so the old value is
  // reported as it was saved.
  EXPECT_TRUE(Traced("Deleting transaction as controlField value is changed from T to f"));
}

TEST_P(ProvideLink, CompanyFieldMovesTheChildToTheNamedSchema) {
  const std::string a = MakeCompany(), b = MakeCompany();
  Open(InvoiceMap("toinv", "<a7>company</a7>"));
  Header("SO6", "7", a);
  Line(1, "pen", "1");
  const int64_t id = Save();
  EXPECT_EQ(Count(a + ".sihdr"), 1);
  EXPECT_EQ(Count(a + ".siline"), 1);
  EXPECT_EQ(Count("sihdr"), 0);

  // A move between schemas is a delete in the old one and a post in the new one, so header and
  // lines must both vanish from a.
  Load(id);
  src->SubmitValue("company", 1, b, "", 0, 0, 0);
  Save();
  EXPECT_EQ(Count(a + ".sihdr"), 0);
  EXPECT_EQ(Count(a + ".siline"), 0);
  EXPECT_EQ(Rows("select invno, sourceid from " + b + ".sihdr"), "SO6," + Id(id));
  EXPECT_TRUE(Traced("Company name changed from " + a + " to " + b));

  // The child must now be found in b, the schema of the last save, not in a where it was first
  // posted.
  Delete(id);
  EXPECT_EQ(Count(b + ".sihdr"), 0);
}

TEST_P(ProvideLink, ACompanyMustBeAKnownPlainSchemaName) {
  MakeCompany();
  Open(InvoiceMap("toinv", "<a7>company</a7>"));
  Header("SO7", "1", "nosuchco");
  // A well-formed name that is no known company raises ESqlError. The name used further down is
  // not a plain identifier and raises EUnsafeIdentifier instead.
  EXPECT_THROW(Save(), ESqlError);
  EXPECT_EQ(Count("sohdr"), 0) << "the caller rolled back";

  Reopen();
  Header("SO7", "1", "x.sihdr where 1=1 --");
  EXPECT_THROW(Save(), EUnsafeIdentifier);
}

TEST_P(ProvideLink, ApprovalGatingHoldsBackNewChildrenAndTheirNestedMaps) {
  Store("sinv", Structure("sinv", InvoiceBody() + NoteMap()));
  const struct {
    std::string onApprove, onReject, workflow;
    bool posted;
  } cases[] = {
      {"", "", "", true},
      {"True", "", "", false},
      {"true", "", "approve", true},
      {"True", "", "reject", false},
      {"", "TRUE", "reject", true},
      {"", "True", "approve", false},
      {"True", "True", "reject", true},
      {"True", "True", "approve", true},
      {"True", "True", "", false},
  };
  // The child is posted when neither flag is set, or when the workflow value matches a flag that
  // is set. With only onReject set, "reject" posts and "approve" does not; with both set, an empty
  // workflow still holds back. Flags are read in any case. The nested note follows the invoice,
  // having no source without it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.onApprove + "/" + c.onReject + "/" + c.workflow);
    // Children left by the previous case would be counted again, so the target tables are emptied
    // before each round.
    Exec("delete from sihdr");
    Exec("delete from siline");
    Exec("delete from snhdr");
    Open(InvoiceMap("toinv", "<a17>" + c.onApprove + "</a17><a18>" + c.onReject + "</a18>"));
    link->WorkFlow = c.workflow;
    Header("SO8", "1");
    Save();
    EXPECT_EQ(Count("sihdr"), c.posted ? 1 : 0);
    EXPECT_EQ(Count("snhdr"), c.posted ? 1 : 0);
  }
}

TEST_P(ProvideLink, AnApprovedChildIsUpdatedByEveryLaterSave) {
  Open(InvoiceMap("toinv", "<a17>True</a17>"));
  Header("SO8", "1");
  link->WorkFlow = "approve";
  const int64_t id = Save();
  ASSERT_EQ(Count("sihdr"), 1);
  // The gate applies to new children only. With the workflow now empty a first posting would be
  // held back, but the existing invoice is still updated.
  link->WorkFlow = "";
  Load(id);
  src->SubmitValue("docno", 1, "SO8B", "", 0, 0, 0);
  Save();
  EXPECT_EQ(Rows("select invno from sihdr"), "SO8B");
  EXPECT_TRUE(Traced("Post on approve is true. Workflow status =  fieldlist count=3")) << "the loaded header values";
}

// ---- scripts and event actions

std::string Action(const std::string& name, const std::string& event, const std::string& task,
                   const std::string& line, const std::string& op = "5") {
  // Builds one action bound to an event through apply, with a single step. Text goes in unescaped,
  // so a line containing < or & would break the XML.
  return "<" + name + " apply=\"" + event + "\"><s op=\"" + op + "\" task=\"" + task + "\"><t><lines><l>" + line +
         "</l></lines></t></s></" + name + ">";
}

TEST_P(ProvideLink, ScriptSectionsAndEventActionsRunAroundTheTargetsSave) {
  const std::string actions =
      "<actions>" + Action("a1", "On post genmap", "Scripts", "ev1 := onsave") +
      Action("a2", "after save transaction", "user defined task", "ev2 := recordid") +
      Action("a3", "After save transaction", "scripts", "ev3 := 1") +
      Action("a4", "Before save transaction", "save", "ev4 := 1") +
      Action("a5", "Before delete transaction", "scripts", "ev5 := onsave", "4") +
      Action("a6", "After delete transaction", "scripts", "ev6 := recordid") + "</actions>";
  Store("sinv", Structure("sinv", InvoiceBody() + actions));
  // The six lines become seven in Expr, because a script that starts without a section header gets
  // {onpostgenmap} put in front. Lines after {aftersave} wait until the target is stored, and
  // those after {afterdelete} until it is deleted.
  Open(InvoiceMap("toinv", A9({"s1 := onsave", "{aftersave}", "s2 := recordid", "s4 := onsave",
                               "{afterdelete}", "s3 := {gone}"})));
  ASSERT_EQ(Rec(0).Expr->Count(), 7);
  EXPECT_EQ((*Rec(0).Expr)[0], "{onpostgenmap}");

  int before = 0, after = 0;
  link->BeforeEventProc = [&](TValidate* v) {
    EXPECT_EQ(v, Rec(0).Validate.get());
    ++before;
  };
  link->AfterEventProc = [&] { ++after; };
  Header("SO10", "1");
  const int64_t id = Save();
  const std::string inv = Value("select sihdrid from sihdr");
  // The same name gives different values by stage: onsave is s before the target is written and f
  // in the aftersave section. There recordid already holds the new invoice's id.
  EXPECT_EQ(Var(0, "s1"), "s");
  EXPECT_EQ(Var(0, "s2"), inv);
  EXPECT_EQ(Var(0, "s4"), "f");
  EXPECT_EQ(Var(0, "ev1"), "s");
  EXPECT_EQ(Var(0, "ev2"), inv);
  EXPECT_EQ(Var(0, "ev3"), "") << "only the first binding of an event runs";
  EXPECT_EQ(Var(0, "ev4"), "") << "a step that is no script task";
  // Two calls of each hook match the two actions that took effect, ev1 and ev2.
  EXPECT_EQ(before, 2);
  EXPECT_EQ(after, 2);
  EXPECT_LT(TraceIndex("Evaluating - {onpostgenmap}"), TraceIndex(">>Validating sinv"));
  EXPECT_LT(TraceIndex(">>Writing to tables sinv"), TraceIndex("Evaluating - {aftersave}"));

  Delete(id);
  EXPECT_EQ(Var(0, "ev5"), "") << "op other than 5";
  EXPECT_EQ(Var(0, "ev6"), inv);
  // Braces mark literal text, so {gone} evaluates to the bare word.
  EXPECT_EQ(Var(0, "s3"), "gone");
}

TEST_P(ProvideLink, AFailingEventActionStopsThePostingAfterItsHooks) {
  Store("sinv", Structure("sinv", InvoiceBody() + "<actions>" +
                                      Action("a1", "Before save transaction", "scripts", "x := {@error*No stock}") +
                                      "</actions>"));
  Open(InvoiceMap());
  int after = 0;
  link->AfterEventProc = [&] { ++after; };
  Header("SO11", "1");
  EXPECT_THROW(Save(), Exception);
  // The after hook still runs when the action's script raises an error. The error then leaves
  // Save, and neither the invoice nor the source document stays in the database.
  EXPECT_EQ(after, 1);
  EXPECT_EQ(Count("sihdr"), 0);
  EXPECT_EQ(Count("sohdr"), 0);
  EXPECT_FALSE(gf->FillAllFields) << "switched off also when the posting fails";
}

TEST_P(ProvideLink, InitGridEmptiesOnlyAGridFrameOfTheTarget) {
  Open(InvoiceMap());
  TStoreDataRec& rec = Rec(0);
  // InitTargetGrid takes only a frame number and works on the current record, so that record must
  // be set first.
  link->SetCurrent(&rec);
  TStoreData& t = *rec.StoreData;
  t.SubmitValue("invno", 1, "X", "", 0, 0, 0);
  t.SubmitValue("item", 1, "a", "", 0, 0, 0);
  t.SubmitValue("item", 2, "b", "", 0, 0, 0);
  // None of these frames holds the item rows, so both rows and the header value must survive each
  // call.
  for (int frame : {0, 1, 3, -1}) {
    link->InitTargetGrid(frame);
    EXPECT_EQ(t.RowCount(2), 2) << frame;
    EXPECT_EQ(t.GetFieldValue("invno", 1), "X") << frame;
  }
  // The parser's initgrid reaches the same handler.
  ASSERT_TRUE(rec.Validate->Parser->Evaluate("initgrid(2)")) << rec.Validate->Parser->ErrorMsg;
  EXPECT_EQ(t.RowCount(2), 0);
  EXPECT_EQ(t.GetFieldValue("invno", 1), "X");
}

TEST_P(ProvideLink, AFailingFillIsLoggedAndRaisedWithItsMessage) {
  Open(InvoiceMap());
  link->SetCurrent(&Rec(0));
  try {
    // The unclosed tag makes the parse fail. OnFill has to write the message to the error log and
    // still pass the exception on to its caller.
    link->OnFill("<fill");
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_NE(ErrorLog().find("\\uProvideLink\\OnFill - " + std::string(e.what())), std::string::npos) << ErrorLog();
  }
}

// Every test above runs once per server, so its SQL must be valid on both.
INSTANTIATE_TEST_SUITE_P(Servers, ProvideLink, ::testing::Values("postgre", "mysql"));

}  // namespace
