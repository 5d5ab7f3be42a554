// The record tree on a real database: pre-order, levels and ancestor link
// rows after adds, deletes and moves, checked against a model of the tree.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "db/uDBManager.h"
#include "db/uIdentifier.h"
#include "engine/uTreeObj.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/sql/Sql.h"
#include "tests/store/store_fixture.h"

namespace {

// Runs TTreeObj against two real tables: acctree holds one row per node with its pre-order
// position and level, and acctreelink one row for each pair of ancestor and descendant. Add and
// Del change the tree inside a transaction and remember ids by name, while Shape and Links read
// both tables back as text that tests can compare. A consistent tree has exactly as many link rows
// as the sum of treelevel-1 over its nodes. The last test checks this against an in-memory model
// after a random run.
class RecordTree : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "h19tree"; }
  void Settings(TGeneralFunctions& g) override { KeepTrace(g); }
  void Prepare() override {
    Exec("create table acctree (treeid bigint primary key, parent bigint, recordid bigint, treeorder integer, "
         "treelevel integer, name varchar(40), gori varchar(1), transid varchar(10), ptable varchar(30), "
         "pfield varchar(30))");
    Exec("create table acctreelink (parent bigint, child bigint)");
    // The fixture keeps ownership of the manager and the provider; the tree holds plain pointers,
    // which a copy of it shares.
    tree.DBM = mgr.get();
    tree.zyv = prov.get();
    tree.TreeTable = "acctree";
    tree.TreeLink = "acctreelink";
  }


  // A new node with a record of its own; parent by name, "" for a root.
  int64_t Add(const std::string& name, const std::string& parent = "") {
    // Node and record get separate ids, so a mix-up of the two shows in the tests. A parent name
    // that was never added makes ids.at throw, and parent 0 makes a root.
    const int64_t id = mgr->Gen_id(mgr->Connection);
    const int64_t rec = mgr->Gen_id(mgr->Connection);
    InTransaction([&] { tree.TreeAdd(name, "i", "acc", "account", "accname", parent.empty() ? 0 : ids.at(parent), id, rec); });
    ids[name] = id;
    recs[name] = rec;
    return id;
  }
  void Del(const std::string& name) {
    // Finds the node by its record id; the zeros leave the other keys unset.
    InTransaction([&] { tree.TreeDel(0, 0, recs.at(name)); });
  }

  // name:order:level of every node, in order.
  std::string Shape() {
    std::string out;
    // Sorting by treeorder and printing it makes a gap, a duplicate or a wrong position visible in
    // the string.
    auto r = db->Session().Execute("select name,treeorder,treelevel from acctree order by treeorder", {});
    for (int i = 0; r && i < r->RowCount(); ++i)
      out += (i ? " " : "") + std::string(r->Value(i, 0)) + ":" + std::string(r->Value(i, 1)) + ":" +
             std::string(r->Value(i, 2));
    return out;
  }
  // "ancestor>node" of every link row, by name, sorted.
  std::set<std::string> Links() {
    std::set<std::string> out;
    auto r = db->Session().Execute(
        "select a.name, c.name from acctreelink l, acctree a, acctree c where a.treeid=l.parent and c.treeid=l.child",
        {});
    for (int i = 0; r && i < r->RowCount(); ++i) out.insert(std::string(r->Value(i, 0)) + ">" + std::string(r->Value(i, 1)));
    // The join drops links whose ends are missing, and the set merges duplicates. Comparing its
    // size with the raw row count catches both.
    EXPECT_EQ(Joined("select count(*) from acctreelink"), std::to_string(out.size())) << "a link row names no node";
    return out;
  }

  TTreeObj tree;
  std::map<std::string, int64_t> ids, recs;
};

TEST_P(RecordTree, ChildrenGoAfterTheParentsLastDescendantWithTheirAncestorRows) {
  Add("R1");
  EXPECT_EQ(Shape(), "R1:1:1");
  EXPECT_TRUE(Links().empty());
  Add("R2");
  Add("A", "R1");
  Add("A1", "A");
  Add("B", "R1");
  Add("C", "R2");
  // Each insert shifts what follows: R2 starts at 2 and is pushed to 5 by A, A1 and B. B lands at
  // 4, after A1, because A's subtree must stay together.
  EXPECT_EQ(Shape(), "R1:1:1 A:2:2 A1:3:3 B:4:2 R2:5:1 C:6:2");
  EXPECT_EQ(Links(), (std::set<std::string>{"R1>A", "A>A1", "R1>A1", "R1>B", "R2>C"}));
  // Levels 1, 2, 3, 2, 1 and 2 give 0+1+2+1+0+1 = 5, the number of link rows listed above.
  EXPECT_EQ(Joined("select sum(treelevel-1) from acctree"), "5");
  EXPECT_EQ(Joined("select concat(gori, transid, ptable, pfield) from acctree where name='A1'"), "iaccaccountaccname");
  EXPECT_EQ(tree.GetPRecordid(ids["A1"]), recs["A1"]);
  // An id without a node yields 0 rather than an error.
  EXPECT_EQ(tree.GetPRecordid(4711), 0);
}

TEST_P(RecordTree, DeletingALeafClosesTheGapAndRemovesItsLinks) {
  Add("R1");
  Add("A", "R1");
  Add("A1", "A");
  Add("B", "R1");
  Add("R2");

  struct Case {
    std::string node;
    bool children;
  };
  for (const Case& c : {Case{"R1", true}, Case{"A", true}, Case{"A1", false}, Case{"B", false}, Case{"R2", false}}) {
    // Either key will do, with 0 for the one not given: here the record id, on the next line the
    // node id.
    EXPECT_EQ(tree.isChildExists(0, recs[c.node]), c.children) << c.node;
    EXPECT_EQ(tree.isChildExists(ids[c.node], 0), c.children) << c.node;
  }
  EXPECT_TRUE(Traced("Executing isChildExists"));
  // R1 has A and B directly below it and A1 one level deeper. A count of 2 shows that only direct
  // children are counted.
  EXPECT_TRUE(Traced("Cnt - 2"));

  Del("A1");
  EXPECT_EQ(Shape(), "R1:1:1 A:2:2 B:3:2 R2:4:1");
  EXPECT_EQ(Links(), (std::set<std::string>{"R1>A", "R1>B"}));
  EXPECT_FALSE(tree.isChildExists(0, recs["A"]));

  // A record that has no node: no children, and deleting it touches nothing.
  EXPECT_FALSE(tree.isChildExists(0, 999999));
  // Only the node itself goes: its children stay, which is why the engine
  // asks isChildExists first.
  Del("R1");
  // A and B keep level 2 although their parent is gone; only the order numbers close up.
  EXPECT_EQ(Shape(), "A:1:2 B:2:2 R2:3:1");
  Del("B");
  EXPECT_EQ(Shape(), "A:1:2 R2:2:1");
  // Unknown ids, given as a record here and as a node below, must leave the order numbers alone.
  InTransaction([&] { tree.TreeDel(0, 0, 999999); });
  InTransaction([&] { tree.TreeDel(123456, 0, 0); });
  EXPECT_EQ(Shape(), "A:1:2 R2:2:1");
}

TEST_P(RecordTree, DuplicateNamesAreFoundPerParentInAnyCase) {
  Add("Assets");
  Add("Cash", "Assets");
  Add("O'Brien", "Assets");
  Add("Liabilities");
  struct Case {
    std::string name, parent;
    bool dup;
  };
  // An empty parent means the root level, where Cash is free because it exists only under Assets.
  // O'Brien shows that a quote in a name does not disturb the lookup.
  const Case cases[] = {
      {"cash", "Assets", true},         {"CASH", "Assets", true},  {"Cash", "Liabilities", false},
      {"o'brien", "Assets", true},      {"Bank", "Assets", false}, {"ASSETS", "", true},
      {"Cash", "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tree.duplicate(c.name, c.parent.empty() ? 0 : ids[c.parent]), c.dup) << c.name << " under " << c.parent;
}

TEST_P(RecordTree, AParentThatIsNoNodeIsRefusedBeforeAnythingIsWritten) {
  Add("R1");
  try {
    // 777 is the missing parent; 778 and 779 would be the new node's id and its record's id.
    InTransaction([&] { tree.TreeAdd("X", "i", "acc", "account", "accname", 777, 778, 779); });
    FAIL() << "no error";
  } catch (const ESqlError& e) {
    EXPECT_EQ(e.Message(), "Unable to Create Node. Parent node 777 not found");
  }
  EXPECT_EQ(Shape(), "R1:1:1");
  EXPECT_TRUE(Links().empty());
}

TEST_P(RecordTree, TheTreeLeavesTheTransactionToItsCaller) {
  Add("R1");
  mgr->StartTransaction(Project());
  tree.TreeAdd("A", "i", "acc", "account", "accname", ids["R1"], 501, 502);
  EXPECT_TRUE(mgr->InTransaction());
  // Had TreeAdd committed on its own, A and its link would survive this rollback.
  mgr->RollBack(Project());
  EXPECT_EQ(Shape(), "R1:1:1");
  EXPECT_TRUE(Links().empty());
}

TEST_P(RecordTree, UnsafeTableNamesAreRefusedBeforeAnyStatement) {
  Add("R1");
  // The unary plus turns each captureless lambda into a plain function pointer, giving both the
  // one type that the initializer list needs.
  for (auto set : {+[](TTreeObj& t) { t.TreeTable = "acctree;delete from acctree"; },
                   +[](TTreeObj& t) { t.TreeLink = "acctreelink where 1=1 --"; }}) {
    // The bad name goes into a copy, so the fixture's own tree still works for the check at the
    // end.
    TTreeObj t = tree;
    set(t);
    EXPECT_THROW(InTransaction([&] { t.TreeAdd("A", "i", "acc", "account", "accname", ids["R1"], 601, 602); }),
                 EUnsafeIdentifier);
    EXPECT_THROW(InTransaction([&] { t.TreeDel(ids["R1"], 0, 0); }), EUnsafeIdentifier);
    EXPECT_THROW(t.FixTreeLink(), EUnsafeIdentifier);
  }
  EXPECT_EQ(Shape(), "R1:1:1");
}

TEST_P(RecordTree, FixTreeLinkRebuildsTheAncestorRows) {
  Add("R1");
  Add("A", "R1");
  Add("A1", "A");
  Add("A11", "A1");
  Add("R2");
  Add("B", "R2");
  const std::set<std::string> consistent = Links();
  // One link for A, two for A1, three for A11 and one for B.
  EXPECT_EQ(consistent.size(), 7u);

  std::string result;
  InTransaction([&] { result = tree.FixTreeLink(); });
  EXPECT_EQ(result, "Finished successfully");
  EXPECT_EQ(Links(), consistent);
  EXPECT_TRUE(Traced("Fixing Link for A11 Treelevel 4"));

  Exec("delete from acctreelink");
  // Besides the missing rows there is now one that names no node. The rebuild has to discard it as
  // well as restore the seven.
  Exec("insert into acctreelink (parent, child) values (1, 2)");
  InTransaction([&] { tree.FixTreeLink(); });
  EXPECT_EQ(Links(), consistent);
}

TEST_P(RecordTree, SortNMovesANodeWithItsSubtreeBeforeItsSibling) {
  Add("R");
  Add("A", "R");
  Add("A1", "A");
  Add("B", "R");
  Add("C", "R");
  Add("C1", "C");
  Add("C2", "C");
  Add("Z");
  const std::set<std::string> links = Links();

  // C moves with C1 and C2 as a block of three to positions 2 to 4, pushing A from 2 to 5. Levels
  // stay as they were.
  InTransaction([&] { tree.SortN("C", "A", ids["C"], ids["R"], "R", ""); });
  EXPECT_EQ(Shape(), "R:1:1 C:2:2 C1:3:3 C2:4:3 A:5:2 A1:6:3 B:7:2 Z:8:1");
  InTransaction([&] { tree.SortN("C", "B", ids["C"], ids["R"], "R", ""); });
  EXPECT_EQ(Shape(), "R:1:1 A:2:2 A1:3:3 C:4:2 C1:5:3 C2:6:3 B:7:2 Z:8:1");
  // For roots the parent id is 0 and the parent name is "Root".
  InTransaction([&] { tree.SortN("Z", "R", ids["Z"], 0, "Root", ""); });
  EXPECT_EQ(Shape(), "Z:1:1 R:2:1 A:3:2 A1:4:3 C:5:2 C1:6:3 C2:7:3 B:8:2");
  // Moves stay among siblings, so no ancestor changes and the link rows must be the same as
  // before.
  EXPECT_EQ(Links(), links);

  // A1 is a child of A and no sibling of C, so it is refused as a target position and the order
  // stays.
  EXPECT_THROW(InTransaction([&] { tree.SortN("C", "A1", ids["C"], ids["R"], "R", ""); }), ESqlError);
  EXPECT_EQ(Shape(), "Z:1:1 R:2:1 A:3:2 A1:4:3 C:5:2 C1:6:3 C2:7:3 B:8:2");
}

TEST_P(RecordTree, TreeEditRenames) {
  Add("R1");
  InTransaction([&] { tree.TreeEdit(ids["R1"], "Root's"); });
  EXPECT_EQ(Shape(), "Root's:1:1");
}

TEST_P(RecordTree, UpdateParentidWritesWhatItCanAndLogsTheRest) {
  // No parentid column: the first statement fails, the second still runs.
  Exec("create table account (accountid bigint, parentval varchar(40))");
  Exec("insert into account (accountid) values (42)");
  // PostgreSQL rejects further statements in a transaction after one fails, unless it is rolled
  // back to a savepoint. The second update can therefore succeed only if the first failure is kept
  // apart from it.
  InTransaction([&] { tree.UpdateParentid(42, 7, "account", "Assets, current"); });
  EXPECT_EQ(Joined("select parentval from account"), "Assets, current");
  EXPECT_NE(ErrorLog().find("\\uTreeObj\\UpdateParentid - "), std::string::npos);
}

// A model of the tree: children in the order they were added.
struct TModel {
  // Holds every live node; an empty parent name marks a root.
  std::map<std::string, std::string> parent;
  std::map<std::string, std::vector<std::string>> children;
  std::vector<std::string> roots;

  // The order counter is shared by reference across the whole walk, while level belongs to each
  // call. Together they give the same name:order:level text as the fixture's Shape.
  void Walk(const std::string& n, int level, int& order, std::string& out) const {
    out += (out.empty() ? "" : " ") + n + ":" + std::to_string(++order) + ":" + std::to_string(level);
    auto it = children.find(n);
    if (it != children.end())
      for (const auto& c : it->second) Walk(c, level + 1, order, out);
  }
  std::string Shape() const {
    std::string out;
    int order = 0;
    for (const auto& r : roots) Walk(r, 1, order, out);
    return out;
  }
  std::set<std::string> Links() const {
    std::set<std::string> out;
    // Climbs from each node to its root and records every ancestor on the way. The at() lookup
    // relies on each ancestor still being present, which holds because only leaves are removed.
    for (const auto& [n, p] : parent)
      for (std::string a = p; !a.empty(); a = parent.at(a)) out.insert(a + ">" + n);
    return out;
  }
};

TEST_P(RecordTree, InvariantsHoldAfterARandomSequenceOfAddsAndDeletes) {
  // The fixed seed repeats the same sequence on every run, so a failing step number can be
  // reproduced.
  std::mt19937 rng(20240517);
  TModel m;
  std::vector<std::string> nodes;
  int next = 0;
  for (int step = 0; step < 60; ++step) {
    // Below three nodes it always adds; after that about two steps in three do.
    const bool add = nodes.size() < 3 || rng() % 3 != 0;
    if (add) {
      const std::string name = "n" + std::to_string(next++);
      std::string parent;
      // About one addition in four becomes a new root.
      if (!nodes.empty() && rng() % 4 != 0) parent = nodes[rng() % nodes.size()];
      Add(name, parent);
      m.parent[name] = parent;
      (parent.empty() ? m.roots : m.children[parent]).push_back(name);
      nodes.push_back(name);
    } else {
      const std::string victim = nodes[rng() % nodes.size()];
      const bool hasChildren = !m.children[victim].empty();
      ASSERT_EQ(tree.isChildExists(0, recs[victim]), hasChildren) << "step " << step << " " << victim;
      // TreeDel would leave the children behind without a parent, which the model cannot express,
      // so such a step changes nothing.
      if (hasChildren) continue;
      Del(victim);
      // Taken before the parent entry is erased below, since that entry decides which list the
      // node is in.
      auto& siblings = m.parent[victim].empty() ? m.roots : m.children[m.parent[victim]];
      siblings.erase(std::find(siblings.begin(), siblings.end(), victim));
      m.parent.erase(victim);
      nodes.erase(std::find(nodes.begin(), nodes.end(), victim));
    }
    ASSERT_EQ(Shape(), m.Shape()) << "step " << step;
  }
  EXPECT_EQ(Links(), m.Links());
  EXPECT_EQ(Joined("select count(*) from acctreelink"), Joined("select sum(treelevel-1) from acctree"));
}

INSTANTIATE_TEST_SUITE_P(Servers, RecordTree, ::testing::Values("postgre", "mysql"));

}  // namespace
