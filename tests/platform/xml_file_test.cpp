/*
 * Writes XML documents to files in a per-test start folder and loads them back, comparing saved
 * bytes exactly and loaded content by text or by XML(). Bare names and StartPath() names reach the
 * same files. Further tests cover backslash paths, input encodings and the exception type each
 * failure raises.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/xml/XmlDom.h"
#include "tests/support/TestSupport.h"

namespace {

class XmlFile : public qntest::TempStartFolder {};

TEST_F(XmlFile, SaveAndLoadRoundTrip) {
  IXMLDocument doc = NewXMLDocument();
  IXMLNode root = doc->AddChild("root");
  root.ChildNode("trace").SetText("true");
  root.ChildNode("name").SetAttribute("v", "Müller & \"Söhne\"");
  doc->SaveToFile("qnprops.xml");
  // The expected bytes pin the escaping: & and the double quote become entities inside an
  // attribute, ü stays raw UTF-8, and no declaration is written by default.
  EXPECT_EQ(ReadFile("qnprops.xml"), "<root><trace>true</trace><name v=\"Müller &amp; &quot;Söhne&quot;\"/></root>");

  IXMLDocument back = LoadXMLDocument(StartPath() + "qnprops.xml");
  EXPECT_EQ(back->DocumentElement().ChildValue("trace"), "true");
  EXPECT_EQ(back->DocumentElement().ChildNode("name").Attribute("v"), "Müller & \"Söhne\"");

  back->SetDeclaration(true);
  back->SaveToFile("again.xml");
  EXPECT_EQ(ReadFile("again.xml"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + doc->XML());
  EXPECT_EQ(LoadXMLDocument("again.xml")->XML(), doc->XML());
}

TEST_F(XmlFile, BackslashPaths) {
  std::filesystem::create_directory(Dir() / "sub");
  LoadXMLData("<a/>")->SaveToFile("sub\\x.xml");
  EXPECT_EQ(ReadFile("sub/x.xml"), "<a/>");
  EXPECT_EQ(LoadXMLDocument(StartPath() + "sub\\x.xml")->XML(), "<a/>");
}

TEST_F(XmlFile, Encodings) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string text;
  };
  // Each text is expected in UTF-8 whatever the input encoding: in windows-1252 the bytes E9 80 93
  // become é, € and a left double quote. The UTF-16 row passes its length, 18, because its zero
  // bytes would otherwise end the string early.
  const Case cases[] = {
      {"utf-8 with BOM", "\xEF\xBB\xBF<a>\xC3\xA9</a>", "\xC3\xA9"},
      {"utf-8 declared", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xC3\xA9</a>", "\xC3\xA9"},
      {"no declaration", "<a>\xC3\xA9</a>", "\xC3\xA9"},
      {"windows-1252", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\xE9\x80\x93</a>",
       "\xC3\xA9\xE2\x82\xAC\xE2\x80\x9C"},
      {"iso-8859-1", "<?xml version='1.0' encoding='ISO-8859-1'?><a>caf\xE9</a>", "caf\xC3\xA9"},
      {"utf-16le BOM", std::string("\xFF\xFE<\0a\0>\0\xE9\0<\0/\0a\0>\0", 18), "\xC3\xA9"},
  };
  for (const Case& c : cases) {
    WriteFile("enc.xml", c.bytes);
    EXPECT_EQ(LoadXMLDocument("enc.xml")->DocumentElement().Text(), c.text) << c.what;
  }
}

TEST_F(XmlFile, Failures) {
  try {
    LoadXMLDocument("missing.xml");
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_NE(e.ErrorCode, 0);
  }
  WriteFile("bad.xml", "<a><b></a>");
  EXPECT_THROW(LoadXMLDocument("bad.xml"), EXMLDocError);
  WriteFile("empty.xml", "");
  EXPECT_THROW(LoadXMLDocument("empty.xml"), EXMLDocError);
  // Parsing from memory succeeds here, so the error can only come from the save.
  EXPECT_THROW(LoadXMLData("<a/>")->SaveToFile("no/such/folder/x.xml"), EInOutError);
}

}  // namespace
