#include <gtest/gtest.h>

#include <string>

#include "platform/xml/XmlDom.h"

// Rows copied from one shared pattern share its names and texts: each copy
// must still read and change as a node of its own, and the document must be
// the one AddChild and AddTextChild build.

namespace {

TEST(XmlPatternCopy, CopiesBuildWhatAddTextChildBuildsAndChangeAlone) {
  IXMLDocument viaCopy = NewXMLDocument();
  IXMLDocument viaAdd = NewXMLDocument();
  IXMLNode a = viaCopy->AddChild("data");
  IXMLNode b = viaAdd->AddChild("data");
  const std::string font = "id,Arial,8~a&b <c>\r\n  ";
  const IXMLNode pattern =
      viaCopy->SharedPattern("<row><no/><font>id,Arial,8~a&amp;b &lt;c&gt;\r\n  </font><v/></row>");
  const std::string rows[][2] = {{"1", "12.50"}, {"2", ""}, {"3", "Grüße & <€>"}};
  for (const auto& r : rows) {
    const std::string* texts[] = {&r[0], nullptr, &r[1]};
    a.AddCopy(viaCopy->SharedPattern("<row><no/><font>id,Arial,8~a&amp;b &lt;c&gt;\r\n  </font><v/></row>"),
              texts, 3);
    IXMLNode row = b.AddChild("row");
    row.AddTextChild("no", r[0]);
    row.AddChild("font").SetText(font);
    row.AddTextChild("v", r[1]);
  }
  EXPECT_EQ(viaCopy->XML(), viaAdd->XML());
  // The same fragment gives the same node; the pattern is no part of the
  // document's tree.
  EXPECT_TRUE(viaCopy->SharedPattern("<row><no/><font>id,Arial,8~a&amp;b &lt;c&gt;\r\n  </font><v/></row>") ==
              pattern);
  EXPECT_EQ(viaCopy->DocumentElement().ChildNodes().Count(), 3);

  // A shared text rewritten in one copy stays as it was in the others and
  // in the pattern; so does a name's text added to one copy.
  IXMLNode first = a.ChildNodes()[0];
  first.ChildNodes()["font"].SetText("changed");
  first.ChildNodes()["v"].SetText("9");
  EXPECT_EQ(first.XML(), "<row><no>1</no><font>changed</font><v>9</v></row>");
  EXPECT_EQ(a.ChildNodes()[1].ChildNodes()["font"].Text(), font);
  EXPECT_EQ(a.ChildNodes()[1].XML(), b.ChildNodes()[1].XML());
  EXPECT_EQ(pattern.ChildNodes()["font"].Text(), font);
  EXPECT_FALSE(pattern.ChildNodes()["v"].HasChildNodes());
}

TEST(XmlPatternCopy, RefusesWhatCannotBeAPatternOrACopy) {
  IXMLDocument doc = NewXMLDocument();
  IXMLNode root = doc->AddChild("root");
  for (const std::string& bad : {std::string("<a><b></a>"), std::string("<a/><b/>"), std::string("text"),
                                 std::string("")}) {
    EXPECT_THROW(doc->SharedPattern(bad), EXMLDocError) << bad;
  }
  IXMLDocument other = NewXMLDocument();
  const IXMLNode foreign = other->SharedPattern("<row/>");
  try {
    root.AddCopy(foreign, nullptr, 0);
    ADD_FAILURE() << "a pattern of another document was copied";
  } catch (const EXMLDocError& e) {
    EXPECT_STREQ(e.what(), "The pattern is not a node of this document");
  }
  EXPECT_EQ(doc->XML(), "<root/>");
}

}  // namespace
