// Dependency lists in both forms, parent lists, the trace of missing
// dependents, the link nodes of hyperlinks and the dynamic-filter markers.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/transaction/structdef_support.h"

namespace {

using sdtest::Doc;
using sdtest::Field;

class ModelDeps : public sdtest::LightRun {
 protected:
  // The whole line must match, so the expected text has to repeat the spaces of a name exactly.
  bool Traced(const std::string& line) const { return std::find(trace.begin(), trace.end(), line) != trace.end(); }
};

// Renders a list as its count in brackets followed by the items joined with " | ", which makes
// both order and stray spaces visible.
std::string Items(const TListPtr& l) { return sdtest::L(l); }

TEST_F(ModelDeps, TextFormListsDependentsFramesAndTracesTheMissingOnes) {
  const std::string frames =
      "<dc1 cat=\"dc\"><a3>1</a3><a6>False</a6></dc1>";
  // The first letter of each item is its type and the rest its name. Spaces are kept in the name
  // but trimmed for the frame list, so "d 3 " gives " 3 " in one and "3" in the other. The empty
  // item ends the list, so c never becomes a dependent. Only the e and x items reach deps.
  auto sd = Load(Doc(Field("src", "<a58>d2,d 3 ,gfill1,eb,xnobody,,ec</a58>") + Field("b") + Field("c"), frames));
  pFld src = sd->GetField("src");
  EXPECT_EQ(src->DependentTypes, "ddgex");
  EXPECT_EQ(Items(src->Dependents), "[5] 2 |  3  | fill1 | b | nobody");
  EXPECT_EQ(Items(src->deps), "[2] b | nobody");  // "ec" is behind the empty item
  EXPECT_EQ(src->DepFrames, "2,3");
  EXPECT_EQ(sd->GetPopParents(2), "src");
  EXPECT_EQ(sd->GetPopParents(3), "src");
  EXPECT_EQ(sd->GetPopParents(1), "");
  // Text items are at levels 1 and up: they make no parents.
  EXPECT_EQ(sd->GetParents("b"), "");
  EXPECT_EQ(sd->ParentList->Count(), 0);
  // The missing names are looked up as fields, so the frame items are traced as well. An item that
  // is not found is still kept in the lists above.
  for (const std::string d : {"2", " 3 ", "fill1", "nobody"}) EXPECT_TRUE(Traced("Field " + d + " dependent of src is not found")) << d;
  EXPECT_FALSE(Traced("Field b dependent of src is not found"));
}

TEST_F(ModelDeps, ElementFormWalksOtherFieldsAndEndsOnACycle) {
  auto sd = sdtest::LightRun::LoadFile("deps.xml");
  // The walk follows dependents of dependents. Since a and b name each other, it must skip the
  // starting field and names already listed, or it would not end.
  EXPECT_EQ(Items(sd->GetField("a")->deps), "[5] b | #fg1 | $2 | ~lbla | c");
  EXPECT_EQ(Items(sd->GetField("b")->deps), "[5] a | c | #fg1 | $2 | ~lbla");
  // Level 0 only: a names b and the frame dc2; c reaches b only through a.
  EXPECT_EQ(sd->GetParents("b"), "a,c");
  EXPECT_EQ(sd->GetParents("dc2"), "a");
  EXPECT_EQ(sd->GetParents("a"), "pa,b,c");  // the a66 entry of a comes first
  EXPECT_EQ(sd->GetParents("e2"), "p,q");
  // An "sf" alone: frames and frame parents, no work list, no a66.
  pFld d = sd->GetField("d");
  EXPECT_EQ(d->deps, nullptr);
  EXPECT_EQ(d->DepFrames, "2, 3");
  EXPECT_EQ(sd->GetPopParents(3), "d");
  EXPECT_EQ(sd->GetParents("d"), "");
}

TEST_F(ModelDeps, GridParentsComeFromTheSameGridFrameOrAPopupFrame) {
  auto grid = sdtest::LightRun::LoadFile("grid.xml");
  EXPECT_TRUE(grid->GetField("amount")->HasGridParents);
  EXPECT_FALSE(grid->GetField("qty")->HasGridParents);
  auto pop = sdtest::LightRun::LoadFile("popgrid.xml");
  EXPECT_TRUE(pop->GetField("batch")->HasGridParents);  // frame 3 is a pop-up frame
  EXPECT_FALSE(pop->GetField("qty")->HasGridParents);   // header field, grid frame 2
}

TEST_F(ModelDeps, ParentsAreReadOnlyInAServiceRun) {
  // The setting has to be changed before the load, because parents are collected while the
  // structure is read. Both sources of parents are present here, the dependency and the a66
  // element, so either would show up.
  mgr.gf->IsService = false;
  auto sd = Load(Doc(Field("a", "<a58>eb</a58><a66>x,y</a66>") + Field("b")));
  EXPECT_EQ(sd->ParentList->Count(), 0);
}

TEST_F(ModelDeps, DynamicFilterMarkers) {
  struct Case {
    std::string sql;
    bool txtSelection, word;
    std::string fields, captions;
  };
  // Fields stand before the "~" and captions after it, with the spaces around them trimmed. A
  // marker without "~" still turns on txtSelection but leaves both lists empty. The marker name is
  // matched in any letter case, and only the Word form sets WordSearch.
  const Case cases[] = {
      {"select a from t where {dynamicfilter a,b~A} and {dynamicfilter c~C,D}", true, false, "[2] a,b | c", "[2] A | b"},
      {"select a from t where {DynamicFilterWord  code ~ Code } ", true, true, "[1] code", "[1] Code"},
      {"select a from t where {dynamicfilter nocaptions}", true, false, "[0]", "[0]"},
      {"select a from t", false, false, "-", "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    auto sd = Load(Doc(Field("p", "<a7><a22 txt=\"t\">" + c.sql + "</a22></a7>")));
    pFld p = sd->flds[0];
    EXPECT_TRUE(sd->HasPickListFlds);
    EXPECT_EQ(sd->stype, "p");
    EXPECT_EQ(p->txtSelection, c.txtSelection);
    EXPECT_EQ(p->WordSearch, c.word);
    EXPECT_EQ(Items(p->pickfields), c.fields);
    EXPECT_EQ(Items(p->pickcaptions), c.captions);
  }
}

TEST_F(ModelDeps, HyperlinksBecomeOneLinkNodePerFieldInValidXml) {
  IXMLDocument x = LoadXMLDocument((sdtest::DataDir() / "deps.xml").string());
  // Building a model writes link nodes into the document it is given. The document is shared by
  // both models, so the second would double the nodes if it did not replace them.
  auto first = std::make_unique<TStructDef>(prov.get(), "", "", "", x);
  // A second model on the same document replaces the field's link nodes.
  auto second = std::make_unique<TStructDef>(prov.get(), "", "", "", x);
  // Parsing the output again proves that the generated nodes are well-formed XML, which reading
  // the live tree would not show.
  IXMLDocument again = LoadXMLData(x->XML());
  IXMLNode links = again->DocumentElement().ChildNodes().FindNode("hyperlinks");
  ASSERT_TRUE(links);
  EXPECT_EQ(links.Attribute("cat"), "hyperlinks");
  std::vector<std::string> names;
  for (int i = 0; i < links.ChildNodes().Count(); ++i) names.push_back(links.ChildNodes()[i].NodeName());
  EXPECT_EQ(names, (std::vector<std::string>{"dhl__other", "dhl__link", "dhl__link2"}));
  IXMLNode link = links.ChildNodes().FindNode("dhl__link");
  EXPECT_EQ(link.XML(),
            "<dhl__link sname=\"tcust\" source=\"link\" pop=\"False\" refresh=\"False\" load=\"False\">"
            "<p1 n=\"code\" v=\":code\"/><p2 n=\"name\" v=\":cname\"/></dhl__link>");
  // The link section must remain the last child of the root, also after it has been built twice.
  EXPECT_EQ(again->DocumentElement().ChildNodes().IndexOf("hyperlinks"),
            again->DocumentElement().ChildNodes().Count() - 1);
}

TEST_F(ModelDeps, HyperlinkFlagsAndAFreshLinkNode) {
  // The link text is escaped markup holding comma-separated settings. The iview type puts "i"
  // before the target name, "Refresh=t" counts as True, and spaces before a setting are ignored.
  // Parameters are separated by "~" and end at the first empty one, so "a=1~~b=2" yields only p1.
  auto sd = Load(Doc(Field("f", "<a65><l>&lt;h&gt;Type=Iview,name=stock, Refresh=t,load=True,param=a=1~~b=2&lt;/h&gt;</l></a65>")));
  IXMLNode links = sd->XML()->DocumentElement().ChildNodes().FindNode("hyperlinks");
  ASSERT_TRUE(links);
  EXPECT_EQ(links.XML(),
            "<hyperlinks cat=\"hyperlinks\"><dhl__f sname=\"istock\" source=\"f\" pop=\"True\" refresh=\"True\" "
            "load=\"True\"><p1 n=\"a\" v=\"1\"/></dhl__f></hyperlinks>");
  // Text without a link must not leave an empty link section in the document.
  auto none = Load(Doc(Field("f", "<a65><l>no link here</l></a65>")));
  EXPECT_FALSE(none->XML()->DocumentElement().ChildNodes().FindNode("hyperlinks"));
}

TEST_F(ModelDeps, OldFieldsNameAnExistingField) {
  // A name counts when the part after "old" is an existing field, in any letter case. There is no
  // field rate, and the bare "old" has nothing left to look up, so both are left out.
  auto sd = Load(Doc(Field("qty") + Field("oldqty") + Field("OLDQTY") + Field("oldrate") + Field("old")));
  EXPECT_EQ(Items(sd->oldfields), "[2] oldqty | OLDQTY");
}

}  // namespace
