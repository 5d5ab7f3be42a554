// The store's ancestor link rows on a real database: written with the
// primary row of a save, removed by a delete, kept to one row per ancestor
// when a document is saved again or moves to another parent.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "platform/sql/Sql.h"
#include "tests/transaction/store_harness.h"

namespace {

using namespace storeharness;

class StoreTree : public StoreHarness {
 protected:
  void Prepare() override {
    StoreHarness::Prepare();
    Exec("alter table sdhdr add parentdoc bigint");
    // The link table is the transid followed by the tree-parent field; the
    // second tree parent names a field the document does not have, and its
    // table does not exist.
    Exec("create table sdocparentdoc (parent bigint, child bigint)");
    // The parent is chosen from the documents themselves: a source key that
    // stores the chosen record's id and shows its number.
    const std::string parent =
        "<parentdoc cat=\"field\"><a12>True</a12><a17>True</a17><a1>parentdoc</a1><a2>parentdoc</a2><a3>c</a3>"
        "<a4>10</a4><a5>0</a5><a6>from list</a6><a15>True</a15><a7><a22/><a26 table=\"sdhdr\">docno</a26></a7>"
        "</parentdoc>";
    sd = Def(DocXml("<a17>parentdoc,groupdoc</a17>", parent));
  }

  static void Parent(TStoreData& s, const std::string& name, int64_t id) {
    s.SubmitValue("parentdoc", 1, name, "", id, 0, 0);
  }
  // A new document under the named one ("" for none).
  int64_t NewDoc(const std::string& docno, const std::string& parent = "") {
    auto s = NewStore(*sd);
    Header(*s, docno, "1");
    Parent(*s, parent, parent.empty() ? 0 : ids.at(parent));
    Save(*s);
    return ids[docno] = StrToInt64(Rows("select sdhdrid from sdhdr where docno='" + docno + "'"));
  }
  std::unique_ptr<TestStore> Load(const std::string& docno) {
    auto l = NewStore(*sd);
    l->LoadTrans(ids.at(docno));
    return l;
  }
  // "ancestor>document" of every link row, by document number.
  std::set<std::string> Links() {
    std::set<std::string> out;
    auto r = db->Session().Execute(
        "select p.docno, c.docno from sdocparentdoc l, sdhdr p, sdhdr c where p.sdhdrid=l.parent and "
        "c.sdhdrid=l.child",
        {});
    for (int i = 0; r && i < r->RowCount(); ++i) out.insert(std::string(r->Value(i, 0)) + ">" + std::string(r->Value(i, 1)));
    EXPECT_EQ(Rows("select count(*) from sdocparentdoc"), std::to_string(out.size())) << "a row names no document";
    return out;
  }
  std::vector<std::string> LinkWrites() const {
    std::vector<std::string> out;
    for (const std::string& w : Writes())
      if (Pos("sdocparentdoc", LowerCase(w)) > 0) out.push_back(w);
    return out;
  }

  std::unique_ptr<TStructDef> sd;
  std::map<std::string, int64_t> ids;
};

TEST_P(StoreTree, SaveWritesTheAncestorRowsAndDeleteRemovesThem) {
  NewDoc("R");
  EXPECT_TRUE(Links().empty());
  NewDoc("A", "R");
  NewDoc("A1", "A");
  NewDoc("B", "R");
  EXPECT_EQ(Links(), (std::set<std::string>{"R>A", "A>A1", "R>A1", "R>B"}));

  auto l = Load("A1");
  log->ClearLog();
  InTransaction([&] { l->DeleteTrans(0); });
  EXPECT_EQ(LinkWrites(), std::vector<std::string>{"delete from sdocparentdoc where child=?"});
  EXPECT_EQ(ParamsOf("delete from sdocparentdoc"), std::vector<std::string>{IntToStr(ids["A1"])});
  EXPECT_EQ(Links(), (std::set<std::string>{"R>A", "R>B"}));
}

TEST_P(StoreTree, ASavedAgainOrMovedDocumentKeepsOneRowPerAncestor) {
  NewDoc("R");
  NewDoc("R2");
  NewDoc("A", "R");
  NewDoc("A1", "A");

  auto same = Load("A");
  same->SubmitValue("amount", 1, "2", "", 0, 0, 0);
  log->ClearLog();
  Save(*same);
  EXPECT_TRUE(LinkWrites().empty());
  EXPECT_EQ(Links(), (std::set<std::string>{"R>A", "A>A1", "R>A1"}));

  // The descendants move along with the document.
  auto moved = Load("A");
  Parent(*moved, "R2", ids["R2"]);
  Save(*moved);
  EXPECT_EQ(Links(), (std::set<std::string>{"R2>A", "A>A1", "R2>A1"}));

  auto root = Load("A");
  Parent(*root, "", 0);
  Save(*root);
  EXPECT_EQ(Links(), (std::set<std::string>{"A>A1"}));
}

TEST_P(StoreTree, ADocumentCannotBePlacedUnderItselfOrItsDescendant) {
  NewDoc("R");
  NewDoc("A", "R");
  for (const std::string under : {"R", "A"}) {
    auto l = Load("R");
    Parent(*l, under, ids[under]);
    EXPECT_THROW(Save(*l), ESqlError) << under;
  }
  EXPECT_EQ(Links(), (std::set<std::string>{"R>A"}));
}

INSTANTIATE_TEST_SUITE_P(Servers, StoreTree, ::testing::Values("postgre", "mysql"));

}  // namespace
