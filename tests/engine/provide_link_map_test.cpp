// The field mapping of one target, run on the loaded map over a source held
// in memory: rows and their control test, repeated target fields, grouped
// rows, fixed target rows, ids of source keys and frames, the keywords and
// constants, surplus rows of an earlier target, the pending auto-number
// dependencies, and the mapping errors.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/sql/Sql.h"
#include "tests/engine/provide_link_fixture.h"

namespace {

using namespace pltest;

// Runs MapFields by itself, with no save and no transaction. Define builds a fresh source and map,
// a test then fills the source through Header and Lines, calls MapFields and reads the target
// store. Define must come first in each round, because it replaces the source store and with it
// all values submitted before.
class ProvideLinkMap : public LinkServerTest {
 protected:
  // The source structure with one map "m" into "sinv", the map current and
  // its target empty, as the posting leaves it before the mapping.
  void Define(const std::string& elements, const std::string& extra = "") {
    // Open replaces sd, src and link, so rec and target from an earlier Define dangle until they
    // are set again below.
    Open(GenMap("m", "sinv", A8(elements) + extra));
    // A failed ASSERT_EQ only returns from Define, not from the calling test, which would go on
    // with stale or null pointers.
    ASSERT_EQ(link->StoreDataList.size(), 1u);
    rec = link->StoreDataList[0].get();
    link->SetCurrent(rec);
    // Row 1 is the row that srow="0" reads, and 900 is the id that the record id keywords give.
    link->ParentRowNo = 1;
    link->ParentPrimaryId = 900;
    target = rec->StoreData.get();
  }
  // Rows are numbered from 1. Each inner list needs all four values, item, qty, grp and ok, since
  // they are indexed without a check.
  void Lines(const std::vector<std::vector<std::string>>& rows) {
    int r = 1;
    for (const auto& l : rows) Line(r++, l[0], l[1], l[2], l[3]);
  }
  // Header values, then the grid rows as item:qty.
  std::string Target() {
    // The three header values each end in a semicolon, so an untouched target reads ";;;" and one
    // with only invno set to SO reads "SO;;;". Grid rows follow, parted by a bar.
    std::string out;
    for (const char* f : {"invno", "srcid", "total"}) out += target->GetFieldValue(f, 1) + ";";
    for (int r = 1; r <= target->RowCount(2); ++r)
      out += (r > 1 ? "|" : "") + target->GetFieldValue("item", r) + ":" + target->GetFieldValue("qty", r);
    return out;
  }
  int64_t TargetId(const std::string& field, int row) {
    PFieldRec v = target->GetFieldRec(field, row);
    // -1 tells a field row that is absent from one that is present with id 0.
    return v ? v->IdValue : -1;
  }

  // Both pointers are borrowed: the link's StoreDataList owns rec, and rec owns the target store.
  // They last only until the next Define or Reopen.
  pStoreDataRec rec = nullptr;
  TStoreData* target = nullptr;
};

using LineRows = std::vector<std::vector<std::string>>;

TEST_P(ProvideLinkMap, MapsRowsAndHeaderValuesAsTheElementsSay) {
  // Line b has ok "f", so a control on ok leaves a and c, which move up to target rows 1 and 2
  // without a gap.
  const LineRows three = {{"a", "10", "A", "t"}, {"b", "5", "B", "f"}, {"c", "7", "A", "t"}};
  // In the grouped case the lines of group A sum to 10 + 7 = 17 in row 1; its first item is empty,
  // so y, the first text that is not, is kept. Group B makes row 2 with x and 5. In the fixed row
  // case the first two elements fail their control, so c lands in row 1 although its trow says 3.
  const struct {
    const char* name;
    std::string elements;
    LineRows lines;
    std::string expected;
  } cases[] = {
      {"a header field from a header field", M("invno", "docno"), three, "SO;;;"},
      {"grid rows that pass the control test", M("item", "item", " control=\"ok\""), three, ";;;a:|c:"},
      {"a second element continues after the first one's rows", M("item", "item") + M("item", "grp"),
       {{"a", "1", "g1", "t"}, {"b", "2", "g2", "t"}}, ";;;a:|b:|g1:|g2:"},
      {"grouped rows sum numbers and keep the first text",
       M("qty", "qty", " group=\"grp\"") + M("item", "item", " group=\"grp\""),
       {{"", "10", "A", "t"}, {"x", "5", "B", "t"}, {"y", "7", "A", "t"}}, ";;;y:17|x:5"},
      {"a fixed row after rows left out",
       M("item", "item", " trow=\"1\" srow=\"1\" control=\"ok\"") +
           M("item", "item", " trow=\"2\" srow=\"2\" control=\"ok\"") +
           M("item", "item", " trow=\"3\" srow=\"3\" control=\"ok\""),
       {{"a", "1", "", "f"}, {"b", "1", "", "f"}, {"c", "1", "", "t"}}, ";;;c:"},
      {"srow 0 reads the row being posted", M("invno", "item", " trow=\"1\" srow=\"0\""), three, "a;;;"},
      // A header element's rows follow the source field of the last element
      // of its target frame: each case below ends with one.
      {"keywords in any case", M("srcid", "PrimaryRecordId") + M("invno", "SourceRecordID") + M("total", "amount"),
       three, "sourcerecordid;900;3;"},
      {"a constant", "<invno type=\"const\" idvalue=\"5\">HELLO</invno>" + M("total", "amount"), three, "HELLO;;3;"},
      {"a frame's record id", M("qty", "solineid") + M("item", "item"), {{"a", "1", "", "t"}, {"b", "1", "", "t"}},
       ";;;a:501|b:502"},
      {"no driving source frame maps no rows", M("item", "nosuchsource"), three, ";;;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Define(c.elements);
    Header("SO", "3");
    Lines(c.lines);
    // These lines were never saved, so they get record ids by hand: 501 for row 1, 502 for row 2.
    // The case that maps solineid into qty expects just these.
    for (int r = 1; r <= static_cast<int>(c.lines.size()); ++r)
      src->RecordIdList.Add(src->RecordIdLine(2, r, 500 + r, "soline"));
    link->MapFields();
    EXPECT_EQ(Target(), c.expected);
  }
}

TEST_P(ProvideLinkMap, SourceKeysGiveTheirIds) {
  // A numeric target takes the source's id, not its display text.
  Define(M("total", "docno"));
  // Gives docno both a display text, ACME, and an id, 77, so that the result shows which of the
  // two was taken.
  src->SetFieldValue("docno", "c", "sohdr", "ACME", "", 1, 77, 0, 1, 0, true);
  link->MapFields();
  EXPECT_EQ(target->GetFieldValue("total", 1), "77");
  EXPECT_EQ(TargetId("total", 1), 0);

  // A source-key target told "id" takes a number as its id and leaves the
  // display value to the store.
  Define(M("invno", "amount", " id=\"True\""));
  // Fld builds plain fields, so the loaded target field is turned into a source key here, before
  // the mapping runs.
  rec->Struct->GetField("invno")->SourceKey = true;
  // Ids beyond a double's exact range come through whole.
  for (const auto& [text, id] : {std::pair<const char*, int64_t>{"42", 42}, {"9010000000000001", 9010000000000001},
                                 {"9010000000000001.00", 9010000000000001}}) {
    // Just above 2^53, which is 9007199254740992, a double holds only even whole numbers. The odd
    // 9010000000000001 would therefore change if it passed through one, with or without the ".00".
    SCOPED_TRACE(text);
    Header("SO", text);
    link->MapFields();
    EXPECT_EQ(target->GetFieldValue("invno", 1), "");
    EXPECT_EQ(TargetId("invno", 1), id);
  }

  // A text target that is no source key keeps the text and drops the id.
  Define(M("invno", "docno"));
  // Set again because the Define above made a new source store.
  src->SetFieldValue("docno", "c", "sohdr", "ACME", "", 1, 77, 0, 1, 0, true);
  link->MapFields();
  EXPECT_EQ(target->GetFieldValue("invno", 1), "ACME");
  EXPECT_EQ(TargetId("invno", 1), 0);
}

TEST_P(ProvideLinkMap, SurplusRowsOfAnEarlierTargetGoUnlessShownAsASubForm) {
  for (bool subForm : {false, true}) {
    SCOPED_TRACE(subForm ? "sub-form" : "grid");
    Define(M("item", "item"));
    // Four old rows meet two source lines: rows 1 and 2 are overwritten either way, and only the
    // fate of old3 and old4 differs.
    for (int r = 1; r <= 4; ++r) target->SubmitValue("item", r, "old" + std::to_string(r), "", 0, 0, 0);
    if (subForm) {
      // The sub-form case needs frame 2 listed with its parent frame 1, as well as the target's
      // transid between commas in ShowSubForm.
      target->SubFrames.Add("2");
      target->SubFramesParent.Add("1");
      link->ShowSubForm = ",sinv,";
    }
    Lines({{"a", "1", "", "t"}, {"b", "1", "", "t"}});
    link->MapFields();
    EXPECT_EQ(Target(), subForm ? ";;;a:|b:|old3:|old4:" : ";;;a:|b:");
  }
}

TEST_P(ProvideLinkMap, AnAutoGeneratedSourceValueQueuesItsDependencies) {
  Define(M("invno", "docno") + M("item", "item"));
  // The link was built on this same sd, so a change made after Define still reaches the mapping.
  sd->GetField("docno")->ModeofEntry = "autogenerate";
  pFld total = rec->Struct->GetField("total");
  total->ModeofEntry = "calculate";
  rec->Struct->GetField("invno")->deps = std::make_unique<TStringList>();
  // Of the two dependencies only total ends up as a queued record; "#fg1" adds none, which the
  // expected size of 3 confirms: the pending record, one dep and one refresh.
  rec->Struct->GetField("invno")->deps->Add("total");
  rec->Struct->GetField("invno")->deps->Add("#fg1");
  gf->PostAutoGen = true;
  gf->AutoGenData = std::make_unique<TAutoGenList>();
  // The pending record names the same transid and field as the mapped source, sord and docno, and
  // so ties the target's invno to a number still to be generated.
  auto pending = std::make_unique<TAutoGenRec>();
  pending->Transid = "sord";
  pending->FieldName = "docno";
  pending->RType = "auto";
  gf->AutoGenData->push_back(std::move(pending));
  Header("SO-0001", "1");
  Lines({{"a", "1", "", "t"}});
  link->MapFields();
  // Switched off before the assertions, because a failing ASSERT_EQ leaves the test at once.
  gf->PostAutoGen = false;

  ASSERT_EQ(gf->AutoGenData->size(), 3u);
  const TAutoGenRec& dep = *(*gf->AutoGenData)[1];
  EXPECT_EQ(dep.Transid + "," + dep.FieldName + "," + dep.RType + "," + dep.ParentTransid + "," + dep.ParentFldName +
                "," + dep.TableName + "," + std::to_string(dep.Rowno),
            "sinv,invno,dep,sord,docno,sihdr,1");
  // The records form a chain: invno of sinv waits for docno of sord, and total is refreshed from
  // invno, so the parent here is the target itself.
  const TAutoGenRec& refresh = *(*gf->AutoGenData)[2];
  EXPECT_EQ(refresh.Transid + "," + refresh.FieldName + "," + refresh.RType + "," + refresh.ParentTransid + "," +
                refresh.ParentFldName,
            "sinv,total,refresh,sinv,invno");
}

TEST_P(ProvideLinkMap, MappingErrorsStopTheMapping) {
  const struct {
    const char* name;
    std::string elements;
    // Each check runs after Define and Header, and reaches link and target through this, so it
    // sees the objects of its own case.
    std::function<void()> expectThrow;
  } cases[] = {
      {"a target field the target does not have",
       M("invno", "docno") + M("nosuch", "docno"),
       [this] {
         try {
           link->MapFields();
           ADD_FAILURE() << "no error";
         } catch (const ESqlError& e) {
           EXPECT_STREQ(e.what(), "Invalid field nosuch in link to sinv");
         }
         // An error does not undo earlier elements: invno was mapped before nosuch failed and
         // keeps its value.
         EXPECT_EQ(target->GetFieldValue("invno", 1), "SO") << "the elements before it are mapped";
       }},
      {"a constant's id that is no number", "<invno idvalue=\"x1\">C</invno>" + M("total", "amount"),
       [this] { EXPECT_THROW(link->MapFields(), EConvertError); }},
      {"a fixed row without a source row", M("invno", "docno", " trow=\"1\""),
       [this] { EXPECT_THROW(link->MapFields(), EConvertError); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Define(c.elements);
    Header("SO", "1");
    c.expectThrow();
  }
}

TEST_P(ProvideLinkMap, APopFrameReadsItsParentRowsFields) {
  // Source frame 3 is a pop grid under the lines, tied by the item.
  const std::string pop =
      "<dc3 cat=\"dc\"><a1>dc3</a1><a3>3</a3><a5>sobatch</a5><a6>True</a6><a17>True</a17>"
      "<a9 pop=\"t\"><a18>Batches</a18><a19>dc2</a19><a20>item</a20></a9></dc3>" +
      Fld("batch") + Fld("sub3_item");
  Exec("create table sobatch (sobatchid bigint primary key, sohdrid bigint, sobatchrow integer, "
       "parentrecordid bigint, batch varchar(20), sub3_item varchar(20))");
  // Define cannot serve here, since the source needs a third frame and the target is spick, so the
  // structure is stored and reopened by hand.
  Store("sord", Structure("sord", SourceBody() + pop +
                                      GenMap("m", "spick", "<a4>dc3</a4>" + A8(M("item", "item", kPosted) +
                                                                              M("qty", "qty", kPosted) +
                                                                              M("lineid", "batch", kPosted)))));
  Reopen();
  ASSERT_EQ(link->StoreDataList.size(), 1u);
  rec = link->StoreDataList[0].get();
  // The first pop grid has index 0, and its parent frame 2 comes from the "dc2" in the frame's
  // a19.
  EXPECT_EQ(rec->SourcePopIndex, 0);
  EXPECT_EQ(rec->PopParentFrameNo, 2);
  link->SetCurrent(rec);
  target = rec->StoreData.get();
  Line(1, "pen", "4");
  Line(2, "ink", "9");
  src->SubmitValue("batch", 1, "11", "", 0, 0, 0);
  src->SubmitValue("sub3_item", 1, "ink", "", 0, 0, 0);
  link->ParentRowNo = 1;
  link->MapFields();
  EXPECT_EQ(target->GetFieldValue("item", 1) + ":" + target->GetFieldValue("qty", 1) + ":" +
                target->GetFieldValue("lineid", 1),
            "ink:9:11");
}

// Every test runs once per server name; the fixture reads the name through GetParam to choose its
// SQL.
INSTANTIATE_TEST_SUITE_P(Servers, ProvideLinkMap, ::testing::Values("postgre", "mysql"));

}  // namespace
