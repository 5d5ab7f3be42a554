// The structure property template: its sections, their codes in editor
// order, the defaults and attributes, compared whole with a text made from
// the property tables independently of the builder.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/xml/XmlDom.h"
#include "tests/support/SourceTree.h"
#include "tests/support/TestSupport.h"
#include "upgrade/uPropsXML.h"

namespace {

// Takes the names of the direct children in document order and keeps repeats, so the size of the
// result also shows a code written twice.
std::vector<std::string> Codes(IXMLNode section) {
  std::vector<std::string> out;
  for (const IXMLNode& n : ChildElements(section)) out.push_back(n.NodeName());
  return out;
}

// Positions count from 0. A missing code gives -1, which the tests use to assert that a section
// leaves a code out.
int Position(const std::vector<std::string>& v, const std::string& s) {
  for (size_t i = 0; i < v.size(); ++i)
    if (v[i] == s) return static_cast<int>(i);
  return -1;
}

TEST(PropsTemplate, SectionsHoldTheirCodesInEditorOrder) {
  TPropsXML b;
  IXMLDocument t = b.ConstructXML();
  IXMLNode root = t->DocumentElement();
  std::vector<std::string> sections;
  std::vector<size_t> counts;
  for (const IXMLNode& s : ChildElements(root)) {
    sections.push_back(s.NodeName());
    counts.push_back(Codes(s).size());
  }
  EXPECT_EQ(sections, (std::vector<std::string>{"tstruct", "dc", "field", "fillgrid", "genmap", "mdmap"}));
  // The counts stand in the order of the section names above, so field has 42 codes and genmap 12.
  EXPECT_EQ(counts, (std::vector<size_t>{22, 22, 42, 21, 12, 18}));

  const auto ts = Codes(root.ChildNodes().FindNode("tstruct"));
  // The editor's order is not the numeric one: a59 stands directly between a25 and a26.
  EXPECT_EQ(Position(ts, "a59"), Position(ts, "a25") + 1);
  EXPECT_EQ(Position(ts, "a26"), Position(ts, "a59") + 1);
  EXPECT_EQ(Position(ts, "a3"), -1);
  const auto fl = Codes(root.ChildNodes().FindNode("field"));
  EXPECT_EQ(Position(fl, "a69"), 2);
  EXPECT_LT(Position(fl, "a64"), Position(fl, "a59"));
  EXPECT_EQ(Position(fl, "a18"), -1);
  const auto md = Codes(root.ChildNodes().FindNode("mdmap"));
  EXPECT_LT(Position(md, "a15"), Position(md, "a14"));
  EXPECT_EQ(Position(Codes(root.ChildNodes().FindNode("dc")), "a8"), -1);
}

TEST(PropsTemplate, AttributesAndDefaultsAreTheTablesLiterals) {
  TPropsXML b;
  IXMLNode root = b.ConstructXML()->DocumentElement();
  IXMLNode a1 = root.ChildNodes().FindNode("tstruct").ChildNodes().FindNode("a1");
  ASSERT_TRUE(a1);
  // Presence is checked apart from the value, because an empty desc must still be written as an
  // attribute.
  EXPECT_TRUE(a1.HasAttribute("desc"));
  EXPECT_EQ(a1.Attribute("desc"), "");
  EXPECT_EQ(a1.Text(), "TSt1");
  EXPECT_EQ(root.ChildNodes().FindNode("tstruct").ChildNodes().FindNode("a4").Text(), "");
  IXMLNode a67 = root.ChildNodes().FindNode("field").ChildNodes().FindNode("a67");
  // The leading exclamation mark is part of the stored literal and is not stripped.
  EXPECT_EQ(a67.Attribute("desc"), "!True,False");
  EXPECT_EQ(a67.Text(), "");
  IXMLNode a18 = root.ChildNodes().FindNode("fillgrid").ChildNodes().FindNode("a18");
  EXPECT_EQ(a18.Attribute("desc"),
            "!\"Add only when grid is empty\",\"Initialize grid and add\",\"Append selected rows to grid\"");
  // The default stands without the quotes that surround the same choice in desc.
  EXPECT_EQ(a18.Text(), "Add only when grid is empty");
  IXMLNode a2 = root.ChildNodes().FindNode("fillgrid").ChildNodes().FindNode("a2");
  EXPECT_EQ(a2.Attribute("type"), "select");
  EXPECT_EQ(a2.Attribute("desc"), "False");
  // The attributes stand in the order an editor reads them.
  EXPECT_EQ(a2.AttributeName(0), "cap");
  EXPECT_EQ(a2.AttributeName(3), "hide");

  // The whole tree is compared as text, so a change in order, attribute or default anywhere in the
  // template needs the golden file changed too. The added newline matches the one that ends the
  // file.
  const std::string golden = qntest::Slurp(qntest::SourceTree() / "tests" / "upgrade" / "golden_props_template.xml");
  EXPECT_EQ(root.XML() + "\n", golden);
}

TEST(PropsTemplate, EachCallBuildsAnIndependentDocument) {
  // One builder makes both documents, so anything it shared between calls would show when the
  // first is changed.
  TPropsXML b;
  IXMLDocument first = b.ConstructXML();
  IXMLDocument second = b.ConstructXML();
  // Only the first document is changed; the second must still give the default "Character".
  first->DocumentElement().ChildNodes().FindNode("field").ChildNodes().FindNode("a3").SetText("Numeric");
  EXPECT_EQ(second->DocumentElement().ChildNodes().FindNode("field").ChildNodes().FindNode("a3").Text(), "Character");

  // Writing a code again keeps its place and takes the new values.
  IXMLNode dc = second->DocumentElement().ChildNodes().FindNode("dc");
  b.WriteProp(dc, "a2", "Title", "accept", "", "x", "t");
  // The dc section starts with 22 codes, so the same count means a2 was rewritten and not added a
  // second time. Index 1 shows that it is still the second code.
  EXPECT_EQ(Codes(dc).size(), 22u);
  EXPECT_EQ(Codes(dc)[1], "a2");
  EXPECT_EQ(dc.ChildNodes().FindNode("a2").Attribute("cap"), "Title");
  EXPECT_EQ(dc.ChildNodes().FindNode("a2").Text(), "x");
}

}  // namespace
