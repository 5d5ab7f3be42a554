#include <gtest/gtest.h>

#include <string>

#include "platform/xml/XmlDom.h"

// AddTextChild is the row loop's shortcut for AddChild(name).SetText(value):
// the document it builds must be the one the two calls build.

namespace {

TEST(XmlTextChild, BuildsWhatAddChildAndSetTextBuild) {
  const std::string values[] = {"", "12.50", "a&b<c>d\"e'f", "Grüße € 日本", " lead and trail "};
  IXMLDocument viaPair = NewXMLDocument();
  IXMLDocument viaShort = NewXMLDocument();
  IXMLNode a = viaPair->AddChild("row");
  IXMLNode b = viaShort->AddChild("row");
  for (const std::string& v : values) {
    IXMLNode added = a.AddChild("c");
    if (!v.empty()) added.SetText(v);
    b.AddTextChild("c", v);
  }
  EXPECT_EQ(viaShort->XML(), viaPair->XML());
  // An empty value adds a bare element: no empty text node to trip a later
  // in-place rewrite or a child count.
  IXMLNode first = b.ChildNodes()[0];
  EXPECT_FALSE(first.HasChildNodes());
  EXPECT_EQ(b.ChildNodes().Count(), 5);
  EXPECT_EQ(b.ChildNodes()[3].Text(), "Grüße € 日本");

  // The element it made behaves like any other: its text is rewritten in place.
  IXMLNode second = b.ChildNodes()[1];
  second.SetText("7");
  EXPECT_EQ(second.XML(), "<c>7</c>");
  EXPECT_EQ(second.ChildNodes().Count(), 1);
}

TEST(XmlTextChild, RefusesWhatAddChildRefuses) {
  IXMLDocument doc = NewXMLDocument();
  IXMLNode root = doc->AddChild("root");
  root.AddChild("t").SetText("x");
  IXMLNode text = root.ChildNodes()[0].ChildNodes()[0];
  struct Case {
    IXMLNode node;
    std::string name;
    std::string expected;
  };
  const Case cases[] = {
      {root, "1bad", "Invalid XML name \"1bad\""},
      {root, "", "Invalid XML name \"\""},
      {text, "ok", "Node \"#text\" cannot have child nodes"},
      {IXMLNode(), "ok", "Invalid operation on a nil XML node"},
  };
  for (const Case& c : cases) {
    IXMLNode n = c.node;
    try {
      n.AddTextChild(c.name, "v");
      ADD_FAILURE() << "no error for " << c.name;
    } catch (const EXMLDocError& e) {
      EXPECT_EQ(e.what(), c.expected);
    }
  }
  EXPECT_EQ(doc->XML(), "<root><t>x</t></root>");  // nothing added on a refusal
}

}  // namespace
