// Loading master-detail maps: the field form node by node, the "{mdmap"
// block form in a node and in the structure's expression set, the column
// letters read from the master table, and the errors of each form.

#include <gtest/gtest.h>

#include "tests/engine/mdmap_fixture.h"

namespace {

using namespace mdmaptest;

// One map as one line: transid|schema+table|control|frame|entries|letters|flags.
std::string Dump(const TDef& d) {
  // Prefix and table are joined directly because a prefix brings its own dot, as in "name."
  // followed by "mditem".
  std::string out = d.Transid + "|" + d.CompanyName + d.Table + "|" + d.ControlField + "|" +
                    std::to_string(d.SourceFrame) + "|";
  // Each entry reads target=source:decimals, so "+qty=qty:2" adds the detail qty to the master qty
  // with two decimals. The mark before the target is the operation, and "@" marks a key.
  for (int i = 0; i < d.target.Count(); ++i)
    out += (i ? "," : "") + d.target[i] + "=" + d.source[i] + ":" + d.decs[i];
  out += "|" + d.TargetTypes + "|";
  // The flags stand in a fixed order and one that is off leaves nothing, so "TIPR" means that all
  // but Append are set.
  out += std::string(d.Append ? "A" : "") + (d.Tree ? "T" : "") + (d.InitOnDel ? "I" : "") +
         (d.PostOnApprove ? "P" : "") + (d.PostOnReject ? "R" : "");
  return out;
}

std::vector<std::string> Dumps(TMDMap& m) {
  std::vector<std::string> out;
  for (const auto& d : m.GetDefList()) out.push_back(Dump(*d));
  return out;
}

class MDMapLoad : public MapHarness {
 protected:
  // Compares only the start of a trace line, since the rest may be the server's own error text.
  bool TracedStart(const std::string& head) const {
    for (const auto& t : trace)
      if (StartsStr(head, t)) return true;
    return false;
  }
};

struct TLoadCase {
  const char* name;
  std::string maps;
  std::vector<std::string> expected;
  const char* traced;  // a trace line the load writes, or ""
};

TEST_P(MDMapLoad, NodesGiveTheMapsTheirEntriesAndLetters) {
  // Gives the block entry that names _CurrDecimal a value to pick up: "*okqty=qty,_CurrDecimal"
  // must come out with 3 decimals.
  gf->_CurrDecimal = 3;
  // Nodes with the same table, frame, key and control field share one map, and each entry keeps
  // its own decimals. Inc and Dec become "+" entries with the sources __autoinc and __autodec. The
  // operation name is case sensitive: "add" gives an entry without a mark. The letters follow the
  // entries one to one, key included, so an entry whose column cannot be probed is dropped as a
  // whole.
  const TLoadCase cases[] = {
      {"one key, four operations: one map",
       FieldMap("m1", "qty", "qty", "Add", "<a14>2</a14>") + FieldMap("m2", "cnt", "", "Inc") +
           FieldMap("m3", "hirate", "rate", "Highest") + FieldMap("m4", "lorate", "rate", "Lowest"),
       {"mddoc|mditem||2|@item=item:2,+qty=qty:2,+cnt=__autoinc:0,>hirate=rate:0,<lorate=rate:0|cnnnn|"},
       ""},
      {"another control field: another map",
       FieldMap("m1", "qty", "qty", "Add") + FieldMap("m2", "okqty", "qty", "Add", "<a11>OK</a11>"),
       {"mddoc|mditem||2|@item=item:0,+qty=qty:0|cn|", "mddoc|mditem|ok|2|@item=item:0,+okqty=qty:0|cn|"},
       ""},
      {"default key, Dec, an unknown operation name, the flags",
       FieldMap("m1", "cnt", "", "Dec",
                "<a6>DeFault</a6><a10>True</a10><a13>True</a13><a17>TRUE</a17><a18>true</a18><a14>1,0</a14>") +
           FieldMap("m2", "qty", "qty", "add", "<a6>default</a6>"),
       {"mddoc|mditem||2|@mditemid=item:10,+cnt=__autodec:10,qty=qty:0|nnn|TIPR"},
       ""},
      {"a missing detail field",
       FieldMap("m1", "qty", "nosuch", "Add"),
       {},
       "LoadDef - DetailField of MdMap does not exist"},
      {"a missing detail key field",
       FieldMap("m1", "qty", "qty", "Add", "<a7>nosuch</a7>"),
       {},
       "LoadDef - DetailSearchField of MdMap does not exist"},
      {"a missing control field",
       FieldMap("m1", "qty", "qty", "Add", "<a11>nosuch</a11>"),
       {},
       "LoadDef - ControlField of MdMap does not exist"},
      {"a master column the lookup cannot select leaves no entry without its letter",
       FieldMap("m1", "qty", "qty", "Add") + FieldMap("m2", "nocol", "qty", "Add") + FieldMap("m3", "cnt", "", "Inc"),
       {"mddoc|mditem||2|@item=item:0,+qty=qty:0,+cnt=__autoinc:0|cnn|"},
       "LoadDef - "},
      {"block form in a node",
       ExprMap("m1", {"transid=MDDOC", "sourceframe=2", "tablename=mditem", "append=True", "// a note", "@item=item",
                      "+qty=qty, 2 ", "^cnt=", "*okqty=qty,_CurrDecimal", "initondel=TRUE"},
               "<a17>true</a17>"),
       {"mddoc|mditem||2|@item=item:0,+qty=qty:2,+cnt=__autoinc:0,*okqty=qty:3|cnnn|AIP"},
       ""},
      {"a key line without \"=\" in a node",
       ExprMap("m1", {"transid=mddoc", "sourceframe=2", "tablename=mditem", " // no equals"}),
       {"mddoc|mditem||2|||"},
       "LoadDef - Improper Map definition // no equals"},
      {"a node whose lines are blank", ExprMap("m1", {" ", ""}), {}, ""},
      {"a table name that is no name never reaches a statement",
       ExprMap("m1", {"transid=mddoc", "sourceframe=2", "tablename=mditem where 1=1 --", "@item=item"}),
       {"mddoc|mditem where 1=1 --||2|@item=item:0||"},
       "LoadDef - Invalid table name"},
  };
  for (const TLoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The trace is emptied for each case so that a line left by an earlier one cannot satisfy the
    // check.
    trace.clear();
    // LoadDef receives a raw pointer to the structure, so sd is kept alive for as long as the map
    // is used.
    auto sd = Def(MapDoc(c.maps));
    auto m = Map(*sd);
    EXPECT_EQ(Dumps(*m), c.expected);
    // An empty text means that the trace is not checked, not that the load must leave it empty.
    if (*c.traced) {
      EXPECT_TRUE(TracedStart(c.traced));
    }
  }
}

TEST_P(MDMapLoad, BlocksAmongTheExpressionSetLines) {
  auto sd = Def(MapDoc(""));
  // A line in braces ends the block before it. The lines under {calc} belong to no map, {after}
  // closes the first block, and {mdmap} opens the second one with or without a name behind the
  // word.
  for (const char* line : {"{calc}", "x := 1", "{mdmap stock}", "transid=mddoc", "sourceframe=2",
                           "tablename=mdstock", "@item=item", "@wh=wh", "+qty=qty", "{after}", "{mdmap}",
                           "transid=mddoc", "tablename=mditem", "@item=item", "-qty=qty,1"})
    sd->ExprSetList->Add(line);
  auto m = Map(*sd);
  // The second block has no "sourceframe": frame 0, which no store row has.
  EXPECT_EQ(Dumps(*m), (std::vector<std::string>{"mddoc|mdstock||2|@item=item:0,@wh=wh:0,+qty=qty:0|ccn|",
                                                  "mddoc|mditem||0|@item=item:0,-qty=qty:1|cn|"}));
}

TEST_P(MDMapLoad, ErrorsOfTheExpressionSetReachTheCaller) {
  // A fault in a node is only traced, while the same kind of fault in the expression set is
  // thrown. The cases are a line without an equals sign, a block with nothing in it, and a column
  // the master table lacks.
  const struct {
    std::vector<std::string> lines;
    const char* message;  // "" when only the kind counts
  } cases[] = {
      {{"{mdmap}", "transid=mddoc", " // no equals"}, "Improper Map definition // no equals"},
      {{"{mdmap}"}, ""},
      {{"{mdmap}", "tablename=mditem", "@item=item", "+qty=qty", "+nocol=qty"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines.back());
    auto sd = Def(MapDoc(FieldMap("m1", "qty", "qty", "Add")));
    for (const auto& l : c.lines) sd->ExprSetList->Add(l);
    // The map is a local object and not made by the Map helper, because the helper would lose it
    // when LoadDef throws and the test still has to look at its contents.
    TMDMap m;
    try {
      m.LoadDef(sd.get());
      ADD_FAILURE() << "no error";
    } catch (const ESqlError& e) {
      if (*c.message) {
        EXPECT_EQ(e.Message(), c.message);
      }
    }
    // What the nodes loaded before stays.
    ASSERT_GE(m.GetDefList().Count(), 1);
    EXPECT_EQ(Dump(*m.GetDefList()[0]), "mddoc|mditem||2|@item=item:0,+qty=qty:0|cn|");
  }
}

// A master table written with its schema: without a schema registered for
// the master structure the table keeps its prefix; with one, the schema
// found becomes the map's prefix.
TEST_P(MDMapLoad, SchemaOfTheMasterTable) {
  // The connection's name serves as the schema in front of the table. The default key must still
  // come out as mditemid, built from the table name without that prefix.
  const std::string node = FieldMap("m1", "qty", "qty", "Add", "<a6>default</a6><a8>" + db->name + ".mditem</a8>");
  {
    // This first load runs while qnschema is still empty; the same node is loaded again after the
    // insert below.
    auto sd = Def(MapDoc(node));
    auto m = Map(*sd);
    ASSERT_EQ(m->GetDefList().Count(), 1);
    EXPECT_EQ(m->GetDefList()[0]->CompanyName, "");
    EXPECT_EQ(m->GetDefList()[0]->Table, db->name + ".mditem");
    EXPECT_EQ(m->GetDefList()[0]->target[0], "@mditemid");
  }
  // The row is written as 'MItem' although the node says mitem, and the schema has a space on
  // either side. The lookup must ignore the case and trim the name, which then gets its dot.
  Exec("insert into qnschema (transid, schemaname) values ('MItem', ' " + db->name + " ')");
  auto sd = Def(MapDoc(node));
  auto m = Map(*sd);
  ASSERT_EQ(m->GetDefList().Count(), 1);
  EXPECT_EQ(m->GetDefList()[0]->CompanyName, db->name + ".");
  EXPECT_EQ(m->GetDefList()[0]->Table, "mditem");
  EXPECT_EQ(m->GetDefList()[0]->TargetTypes, "nn");
}

// The engine loads maps inside its save: a probe that fails there leaves the
// caller's transaction usable.
TEST_P(MDMapLoad, AFailedProbeLeavesTheTransactionUsable) {
  // One node fails on a missing column and the other on a missing table, so both forms run into a
  // failed probe within the same transaction.
  auto sd = Def(MapDoc(FieldMap("m1", "nocol", "qty", "Add") + ExprMap("m2", {"tablename=nosuch", "@item=item"})));
  TMDMap m;
  // After a failed statement PostgreSQL refuses further ones until a rollback, to a savepoint or
  // of the whole transaction. The insert can therefore only succeed if the failed probes were
  // undone on their own.
  InTransaction([&] {
    m.LoadDef(sd.get());
    auto q = mgr->GetXDS(nullptr);
    q->SetSqlText("insert into mdhdr (mdhdrid, docno) values (7, 'after')");
    q->execsql();
  });
  EXPECT_EQ(Rows("select docno from mdhdr"), "after");
  // Confirms that a probe really failed; without this the insert would prove nothing.
  EXPECT_TRUE(TracedStart("LoadDef - "));
}

INSTANTIATE_TEST_SUITE_P(Servers, MDMapLoad, ::testing::Values("postgre", "mysql"));

}  // namespace
