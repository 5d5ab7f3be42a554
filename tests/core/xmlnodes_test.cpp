// Child lookups on XML nodes, XML escaping, name=value list files and the
// split of a path into folder and file name.

#include <string>

#include <gtest/gtest.h>

#include "core/uGeneralFunctions.h"
#include "tests/support/TestSupport.h"

namespace {

class XmlNodesTest : public qntest::TempStartFolder {
 protected:
  IXMLNode Root(const std::string& xml) {
    doc_ = LoadXMLData(xml);
    return doc_->DocumentElement();
  }
  TGeneralFunctions gf;
  IXMLDocument doc_;
};

TEST_F(XmlNodesTest, FindNodeComparesNamesLowerCasedAsciiOnly) {
  IXMLNode root = Root(
      "<root><a/><Fields n=\"1\"/><fields n=\"2\"/><\xC3\x84rger/><sub><deep/></sub></root>");
  const std::string before = doc_->XML();
  struct Case {
    const char* name;
    const char* n;  // attribute n of the node found; nullptr for none
  };
  const Case cases[] = {
      {"fields", "1"},        // the first of two, whatever their case
      {"FIELDS", "1"},
      {"\xC3\x84rger", ""},   // non-ASCII letters match exactly ...
      {"\xC3\xA4rger", nullptr},  // ... and are not folded
      {"deep", nullptr},      // direct children only
      {"field", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    IXMLNode found = gf.FindNode(root, c.name);
    if (c.n == nullptr) {
      EXPECT_FALSE(found) << c.name;
    } else {
      ASSERT_TRUE(found) << c.name;
      EXPECT_EQ(found.Attribute("n"), c.n) << c.name;
    }
  }
  EXPECT_FALSE(gf.FindNode(gf.FindNode(root, "a"), "a"));  // no children at all
  EXPECT_EQ(doc_->XML(), before);                          // a find never creates
}

TEST_F(XmlNodesTest, SeekNodeByAttributeMatchesNameAndValueExactly) {
  IXMLNode root = Root(
      "<N><row/><Row id=\"5\"/><row id=\"05\"/><row id=\"5 \"/>"
      "<row id=\"5\" n=\"hit\"/><row id=\"5\" n=\"later\"/><row id=\"\" n=\"empty\"/></N>");
  IXMLNode hit = gf.SeekNode(root, "row", "id", "5");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit.Attribute("n"), "hit");
  // An empty value matches only a child that has the attribute.
  IXMLNode empty = gf.SeekNode(root, "row", "id", "");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty.Attribute("n"), "empty");
  EXPECT_FALSE(gf.SeekNode(root, "row", "id", "6"));
  EXPECT_FALSE(gf.SeekNode(root, "ROW", "id", "5"));
  EXPECT_FALSE(gf.SeekNode(root, "row", "ID", "5"));
}

TEST_F(XmlNodesTest, SeekNodeByValueNeedsText) {
  IXMLNode root = Root(
      "<N><name><x/></name><name/><Name>abc</Name><name>abcd</name>"
      "<name>abc</name><name>abc</name></N>");
  IXMLNode found = gf.SeekNode(root, "name", "abc");
  ASSERT_TRUE(found);
  EXPECT_EQ(found, root.ChildNodes()[4]);
  EXPECT_FALSE(gf.SeekNode(root, "name", ""));  // an empty element has no value
  EXPECT_FALSE(gf.SeekNode(root, "name", "ABC"));
  EXPECT_FALSE(gf.SeekNode(root, "other", "abc"));
}

TEST_F(XmlNodesTest, WritenodeRewritesTheFirstOrAppends) {
  IXMLNode root = Root("<t><remarks>old</remarks><x/><remarks>keep</remarks></t>");
  IXMLNode r = gf.writenode(root, "remarks", "new & <b>");
  EXPECT_EQ(r, root.ChildNodes()[0]);
  EXPECT_EQ(doc_->XML(), "<t><remarks>new &amp; &lt;b&gt;</remarks><x/><remarks>keep</remarks></t>");

  IXMLNode other = Root("<t><a>1</a></t>");
  IXMLNode added = gf.writenode(other, "remarks", "first");
  EXPECT_EQ(added.Text(), "first");
  EXPECT_EQ(doc_->XML(), "<t><a>1</a><remarks>first</remarks></t>");
  // Text replaces whatever the element held.
  gf.writenode(other, "a", "");
  EXPECT_EQ(doc_->XML(), "<t><a/><remarks>first</remarks></t>");
}

TEST_F(XmlNodesTest, FormatXmlStringEscapesAmpersandQuotesOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"a&b'c\"d", "a&amp;b&apos;c&quot;d"},
      {"<x> \xC3\xA9", "<x> \xC3\xA9"},
      {"", ""},
      {"&amp;", "&amp;amp;"},
      {"''", "&apos;&apos;"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(gf.FormatXmlString(in), out) << in;
}

TEST_F(XmlNodesTest, ReadListFileTakesTheFirstMatchingName) {
  WriteFile("list.txt", "novalue\r\nPATH\r\n Path=blank\r\nPath=c:\\a\r\npath=c:\\b\r\nx=a=b\ny=\n");
  const std::pair<const char*, const char*> cases[] = {
      {"PATH", "c:\\a"},  // case-blind, first line wins
      {"x", "a=b"},       // everything after the first "="
      {"y", ""},
      {" Path", "blank"},  // names are not trimmed
      {"novalue", ""},     // a line without "=" never matches
      {"missing", ""},
  };
  for (const auto& [key, value] : cases)
    EXPECT_EQ(gf.ReadListFile(StartPath() + "list.txt", key), value) << key;
  EXPECT_EQ(gf.ReadListFile(StartPath() + "nofile.txt", "PATH"), "");
}

TEST_F(XmlNodesTest, ReadListFileHonoursTheByteOrderMark) {
  WriteFile("utf8.txt", "\xEF\xBB\xBFname=caf\xC3\xA9\r\n");
  EXPECT_EQ(gf.ReadListFile(StartPath() + "utf8.txt", "name"), "caf\xC3\xA9");
  // UTF-16 little endian: "k=\u00e9"
  WriteFile("utf16.txt", std::string("\xFF\xFEk\0=\0\xE9\0", 8));
  EXPECT_EQ(gf.ReadListFile(StartPath() + "utf16.txt", "k"), "\xC3\xA9");
  // Without a mark, bytes that are no UTF-8 are the 8-bit code page.
  WriteFile("ansi.txt", "k=caf\xE9 \x80\r\n");
  EXPECT_EQ(gf.ReadListFile(StartPath() + "ansi.txt", "k"), "caf\xC3\xA9 \xE2\x82\xAC");
}

TEST_F(XmlNodesTest, ReadFileNameSplitsAtTheLastSeparatorBeforeTheEnd) {
  struct Case {
    const char* path;
    const char* name;
    const char* folder;  // what pFilePath holds afterwards
  };
  const Case cases[] = {
      {"c:\\docs\\a.txt", "a.txt", "c:\\docs\\"},
      {"a.txt", "a.txt", "unchanged"},
      {"c:\\docs\\", "docs\\", "c:\\"},
      {"docs\\", "", "unchanged"},
      {"c:/x\\y/z.pdf", "z.pdf", "c:/x\\y/"},
      {"/a", "a", "/"},
      {"/", "", "unchanged"},
  };
  for (const Case& c : cases) {
    std::string folder = "unchanged";
    EXPECT_EQ(gf.ReadFileName(c.path, folder), c.name) << c.path;
    EXPECT_EQ(folder, c.folder) << c.path;
  }
}

}  // namespace
