// The blank property template of iview definitions: its sections and codes
// against a golden text written from the property tables, and the codes
// whose forms are easy to get wrong.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "iview/uiViewXML.h"
#include "tests/support/SourceTree.h"

namespace {

// Holds the property template that ConstructXML builds against a stored golden text, then looks
// closer at its parts. Golden supplies the expected text without its final line ends, and Prop
// flattens one code to a single string so that one comparison covers its four attributes and its
// text. The tests go from the whole document, through single codes, to the independence of two
// documents built by the same object.
std::string Golden() {
  std::ifstream in(qntest::SourceTree() / "tests" / "iview" / "golden" / "template" / "iviewprops.xml",
                   std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// code:cap|type|desc|hide|text
std::string Prop(IXMLNode section, const std::string& code) {
  IXMLNode p = section.ChildNodes().FindNode(code);
  if (!p) return "missing";
  // Empty parts keep their bars: a51 has no desc and no text, so it reads "pagesize|accept||t|".
  return p.Attribute("cap") + "|" + p.Attribute("type") + "|" + p.Attribute("desc") + "|" + p.Attribute("hide") +
         "|" + p.Text();
}

TEST(IviewTemplate, SectionsCountsAndGoldenText) {
  TiViewXML t;
  IXMLDocument doc = t.ConstructXML();
  const std::string golden = Golden();
  // A golden file that cannot be opened reads as empty text, so this stops the test before a
  // misleading comparison.
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(doc->XML(), golden);

  std::string sections;
  int total = 0;
  for (IXMLNode s = doc->DocumentElement().ChildNodes().First(); s; s = s.NextSibling()) {
    const int n = s.ChildNodes().Count();
    sections += s.NodeName() + "=" + std::to_string(n) + " ";
    total += n;
    for (IXMLNode p = s.ChildNodes().First(); p; p = p.NextSibling()) {
      // Must stop the test on a wrong count, because the next line reads attributes 0 to 3 by
      // index.
      ASSERT_EQ(p.AttributeCount(), 4) << p.NodeName();
      EXPECT_EQ(p.AttributeName(0) + p.AttributeName(1) + p.AttributeName(2) + p.AttributeName(3), "captypedeschide");
    }
  }
  // Order matters as well as size, and each section adds a trailing space, the last one too.
  EXPECT_EQ(sections, "iview=63 sql=4 querycol=27 column=26 params=15 subtotals=9 buttons=5 ");
  EXPECT_EQ(total, 149);
}

TEST(IviewTemplate, CodesWrittenTwiceAndUnusualForms) {
  TiViewXML t;
  IXMLNode root = t.ConstructXML()->DocumentElement();
  IXMLNode iview = root.ChildNodes().FindNode("iview");
  IXMLNode subtotals = root.ChildNodes().FindNode("subtotals");
  IXMLNode sql = root.ChildNodes().FindNode("sql");

  // The second write keeps the first one's place.
  IXMLNode a51 = iview.ChildNodes().FindNode("a51");
  ASSERT_TRUE(a51);
  EXPECT_EQ(a51.PreviousSibling().NodeName(), "a19");
  EXPECT_EQ(a51.NextSibling().NodeName(), "a52");
  EXPECT_EQ(Prop(iview, "a51"), "pagesize|accept||t|");
  // Index 1 is the second place, so a12 comes straight after the first code and not in numeric
  // order.
  EXPECT_EQ(subtotals.ChildNodes()[1].NodeName(), "a12");
  EXPECT_EQ(Prop(subtotals, "a12"), "LineSeperator|select|!True,False|t|False");

  EXPECT_EQ(Prop(sql, "a4"), "SqlType|Select|!ReportSQL,ParamSQL,UtilSQL,FunctionSQL,TreeSQL|f|ReportSQL");
  for (const char* code : {"b18", "b21", "b23", "b22"}) EXPECT_EQ(Prop(iview, code), "|||f|") << code;
  EXPECT_EQ(Prop(iview, "a15"), "OptionType|select|!,Query,TreeQuery,RefQuery,Report,FormReport|f|");
  EXPECT_EQ(Prop(root.ChildNodes().FindNode("params"), "a9"), "MultiSelect|select|!False|f|False");
}

TEST(IviewTemplate, EachCallBuildsAFreshDocument) {
  TiViewXML t;
  IXMLDocument first = t.ConstructXML();
  IXMLDocument second = t.ConstructXML();
  ASSERT_NE(first, second);
  EXPECT_EQ(t.xml, second);
  first->DocumentElement().ChildNodes().FindNode("sql").ChildNodes().FindNode("a1").SetText("changed");
  EXPECT_EQ(second->XML(), Golden());
  // Shows that the edit really reached the first document; otherwise the check above would prove
  // nothing.
  EXPECT_NE(first->XML(), second->XML());
}

}  // namespace
