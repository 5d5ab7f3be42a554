/*
 * Pins down the behaviour of the XML document model, from parsing and the exact text written back
 * to node handles, child lists and cloning. Most tests load a short literal, act through IXMLNode
 * or IXMLNodeList handles, and compare the whole document's XML(), so an unwanted side effect on a
 * neighbouring node shows up too. Handles are live views: a change made through one is seen
 * through the others, and a node taken out of its tree stays usable through the handles that hold
 * it. Expected failures go through ErrorOf, which fixes the wording of the message as well as the
 * exception type.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/xml/XmlDom.h"

namespace {

// Turns an expected failure into a string that can be compared. If nothing is thrown, the
// placeholder text makes the comparison fail visibly; an exception of another type is not caught
// here and fails the test by itself.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EXMLDocError& e) {
    return e.what();
  }
  return "<no EXMLDocError>";
}

// ---------------------------------------------------------------- parsing

TEST(XmlParse, BomIsSkippedAndContentKept) {
  // The second prefix is the UTF-8 byte order mark. Both passes must give the same result, so the
  // mark may end up neither in the text nor in the output.
  for (const std::string prefix : {"", "\xEF\xBB\xBF"}) {
    IXMLDocument doc = LoadXMLData(prefix + "<?xml version=\"1.0\" encoding=\"windows-1252\"?><root a=\"1\">x</root>");
    IXMLNode root = doc->DocumentElement();
    ASSERT_TRUE(root);
    EXPECT_EQ(root.NodeName(), "root");
    EXPECT_EQ(root.Text(), "x");
    // The declaration is not kept, so it is not written back either.
    EXPECT_EQ(doc->XML(), "<root a=\"1\">x</root>");
  }
}

TEST(XmlParse, WhitespaceBetweenElementsDroppedOtherTextKept) {
  IXMLDocument doc = LoadXMLData(
      "<root>\r\n  <a>  padded  </a>\n  <b><![CDATA[ <raw> ]]></b>\n  <!-- note -->\n  <c>   </c>\n</root>");
  IXMLNode root = doc->DocumentElement();
  // The four are a, b, the comment and c. The line breaks and indents between them would otherwise
  // count as text nodes and shift these indexes.
  ASSERT_EQ(root.ChildNodes().Count(), 4);
  EXPECT_EQ(root.ChildNodes()[0].Text(), "  padded  ");
  IXMLNode b = root.ChildNodes()[1];
  EXPECT_EQ(b.ChildNodes()[0].NodeType(), ntCData);
  EXPECT_EQ(b.Text(), " <raw> ");
  EXPECT_EQ(root.ChildNodes()[2].NodeType(), ntComment);
  EXPECT_EQ(root.ChildNodes()[2].NodeValue(), " note ");
  // Text made of blanks alone is dropped even when it is the element's whole content, so c is
  // written back as an empty element. The blanks around "padded" survive because they belong to a
  // text with other characters.
  EXPECT_FALSE(root.ChildNodes()[3].HasChildNodes());
  EXPECT_EQ(doc->XML(), "<root><a>  padded  </a><b><![CDATA[ <raw> ]]></b><!-- note --><c/></root>");
}

TEST(XmlParse, BadXmlRaisesWithDescriptionAndOffset) {
  struct Case {
    std::string text, expected;
  };
  const Case cases[] = {
      {"<root><a></root>", "Error parsing XML: Start-end tags mismatch at offset 11 (line 1, column 12)"},
      {"<root>\n<a x=1/></root>", "Error parsing XML: Error parsing element attribute at offset 12 (line 2, column 6)"},
      {"", "Error parsing XML: No document element found at offset 0 (line 1, column 1)"},
      {"<a/><b/>", "Only one top level element is allowed in an XML document"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf([&] { LoadXMLData(c.text); }), c.expected) << c.text;
}

TEST(XmlParse, FailedLoadLeavesDocumentAsItWas) {
  IXMLDocument doc = LoadXMLData("<keep><x/></keep>");
  // The root is never closed, so parsing fails; the old content must not have been cleared by
  // then.
  EXPECT_THROW(doc->LoadFromXML("<broken>"), EXMLDocError);
  EXPECT_EQ(doc->XML(), "<keep><x/></keep>");
}

TEST(XmlParse, ReloadKeepsOldHandlesUsable) {
  IXMLDocument doc = LoadXMLData("<old><x>1</x></old>");
  IXMLNode x = doc->DocumentElement().ChildNodes()[0];
  doc->LoadFromXML("<new/>");
  EXPECT_EQ(doc->XML(), "<new/>");
  EXPECT_EQ(x.Text(), "1");
  // The old tree stays whole for whoever holds a handle into it: x still has its parent, and that
  // former root reports no parent, as a root in a document does too.
  EXPECT_FALSE(x.ParentNode().ParentNode());
}

// ---------------------------------------------------------------- serialisation

TEST(XmlSerialise, FixedForm) {
  // A document without a root is a valid state that serialises to an empty string rather than
  // raising.
  IXMLDocument doc = NewXMLDocument();
  EXPECT_TRUE(doc->IsEmpty());
  EXPECT_EQ(doc->XML(), "");
  IXMLNode root = doc->AddChild("root");
  EXPECT_EQ(doc->XML(), "<root/>");
  EXPECT_FALSE(doc->IsEmpty());

  root.SetAttribute("b", "2");
  root.SetAttribute("a", "x&y<z>\"q\"'s'");
  root.SetAttribute("b", "3");  // rewritten in place: order stays b, a
  root.AddChild("empty");
  root.AddChild("t").SetText("a&b<c>d\"e'f");
  root.AddChild("u").SetText("Grüße € 日本");
  // Escaping depends on the place. In an attribute the ampersand, the less-than sign and the
  // double quote are escaped; in text the greater-than sign is escaped too, and quotes stay as
  // they are. Non-ASCII characters are written directly, not as numeric references.
  EXPECT_EQ(doc->XML(),
            "<root b=\"3\" a=\"x&amp;y&lt;z>&quot;q&quot;'s'\"><empty/><t>a&amp;b&lt;c&gt;d\"e'f</t>"
            "<u>Grüße € 日本</u></root>");
  EXPECT_EQ(root.ChildNodes()[2].XML(), "<u>Grüße € 日本</u>");
}

TEST(XmlSerialise, ParsedEscapesRoundTrip) {
  // The values survive a round trip, the spelling does not: the apostrophe entity comes back as a
  // plain character, and the two numeric references as A and B.
  const std::string text = "<r v=\"&lt;&amp;&quot;&apos;\">&lt;&amp;&gt;&#65;&#x42;&nbsp;</r>";
  IXMLDocument doc = LoadXMLData(text);
  IXMLNode r = doc->DocumentElement();
  EXPECT_EQ(r.Attribute("v"), "<&\"'");
  // Unknown entities are not expanded; their "&" is escaped on output.
  EXPECT_EQ(r.Text(), "<&>AB&nbsp;");
  EXPECT_EQ(doc->XML(), "<r v=\"&lt;&amp;&quot;'\">&lt;&amp;&gt;AB&amp;nbsp;</r>");
}

// ---------------------------------------------------------------- text

TEST(XmlText, TextOfElementsByContent) {
  // One child per case: no content, one text, one CDATA section, text split by a comment, and text
  // beside an element. Text() joins the pieces around a comment, but IsTextElement() holds only
  // for a single text or CDATA child.
  IXMLDocument doc =
      LoadXMLData("<r><empty/><plain>v</plain><cd><![CDATA[c]]></cd><mix>a<!--n-->b</mix><kids>t<k/></kids></r>");
  IXMLNodeList l = doc->DocumentElement().ChildNodes();
  EXPECT_EQ(l["empty"].Text(), "");
  EXPECT_FALSE(l["empty"].IsTextElement());
  EXPECT_EQ(l["plain"].Text(), "v");
  EXPECT_TRUE(l["plain"].IsTextElement());
  EXPECT_EQ(l["cd"].Text(), "c");
  EXPECT_TRUE(l["cd"].IsTextElement());
  EXPECT_EQ(l["mix"].Text(), "ab");
  EXPECT_FALSE(l["mix"].IsTextElement());
  // A child element makes the text ambiguous, so reading it raises instead of returning just the
  // "t". NodeValue() on an element follows the same rule.
  EXPECT_EQ(ErrorOf([&] { l["kids"].Text(); }), "Element \"kids\" does not contain a single text node");
  EXPECT_EQ(ErrorOf([&] { doc->DocumentElement().NodeValue(); }), "Element \"r\" does not contain a single text node");
}

TEST(XmlText, SetTextReplacesAllChildren) {
  IXMLDocument doc = LoadXMLData("<r><a>old<b/><!--c--></a></r>");
  IXMLNode a = doc->DocumentElement().ChildNodes()[0];
  // Taken before SetText so that a handle to a child about to be removed exists.
  IXMLNode b = a.ChildNodes()[1];
  a.SetText("new");
  EXPECT_EQ(doc->XML(), "<r><a>new</a></r>");
  a.SetText("newer");
  EXPECT_EQ(a.ChildNodes().Count(), 1);
  EXPECT_EQ(a.Text(), "newer");
  // Setting an empty string leaves no text node behind, so the element is written in its short
  // form.
  a.SetText("");
  EXPECT_EQ(doc->XML(), "<r><a/></r>");
  // The removed child is detached, not destroyed.
  EXPECT_EQ(b.NodeName(), "b");
  EXPECT_FALSE(b.ParentNode());
}

// ---------------------------------------------------------------- lookup by name

TEST(XmlLookup, ReadingByNameCreatesFindDoesNot) {
  IXMLDocument doc = LoadXMLData("<r><x>1</x><x>2</x></r>");
  IXMLNode r = doc->DocumentElement();

  EXPECT_FALSE(r.ChildNodes().FindNode("y"));
  EXPECT_EQ(r.ChildNodes().IndexOf("y"), -1);
  EXPECT_EQ(doc->XML(), "<r><x>1</x><x>2</x></r>");

  EXPECT_EQ(r.ChildNodes()["x"].Text(), "1");  // the first of two
  // Reading a missing child by name has a side effect: it appends an empty y. Code that only wants
  // to know whether a child exists must use FindNode or IndexOf, which leave the document alone.
  EXPECT_EQ(r.ChildValue("y"), "");
  EXPECT_EQ(doc->XML(), "<r><x>1</x><x>2</x><y/></r>");
  EXPECT_TRUE(r.ChildNodes().FindNode("y") == r.ChildNode("y"));
  // Two x and one y: the repeated lookups of y found the element created first and added no second
  // one.
  EXPECT_EQ(r.ChildNodes().Count(), 3);

  // Exact, case-sensitive names.
  EXPECT_FALSE(r.ChildNodes().FindNode("X"));
}

TEST(XmlLookup, NameValidation) {
  struct Case {
    const char* name;
    bool valid;
  };
  // A digit or a hyphen may follow but not start a name, as "1abc" and "a1" show. Letters outside
  // ASCII are accepted, and so is a prefix with a colon.
  const Case cases[] = {{"?column?", false}, {"1abc", false},  {"a b", false},  {"", false},
                        {"-a", false},       {"a=b", false},   {"a1", true},    {"_x", true},
                        {"a.b-c", true},     {"ns:tag", true}, {"Größe", true}, {"ä", true}};
  IXMLDocument doc = LoadXMLData("<r/>");
  IXMLNode r = doc->DocumentElement();
  for (const Case& c : cases) {
    EXPECT_EQ(IsValidXMLName(c.name), c.valid) << c.name;
    if (!c.valid) {
      EXPECT_EQ(ErrorOf([&] { r.AddChild(c.name); }), std::string("Invalid XML name \"") + c.name + "\"");
      EXPECT_THROW(r.SetAttribute(c.name, "v"), EXMLDocError) << c.name;
      // Lookup by name has to validate as well, since it would create the missing element.
      EXPECT_THROW(r.ChildNodes()[std::string(c.name)], EXMLDocError) << c.name;
      EXPECT_THROW(doc->CreateNode(c.name), EXMLDocError) << c.name;
    }
  }
  // Every refused call must have left the document untouched, with no half-made child or
  // attribute.
  EXPECT_EQ(doc->XML(), "<r/>");
}

// ---------------------------------------------------------------- navigation and attributes

TEST(XmlNode, AttributesAndNavigation) {
  IXMLDocument doc = LoadXMLData("<!--top--><r><a k=\"1\" m=\"2\"/>t<b/></r>");
  IXMLNode r = doc->DocumentElement();
  IXMLNode a = r.ChildNodes().First();
  EXPECT_EQ(a.AttributeCount(), 2);
  EXPECT_EQ(a.AttributeName(1), "m");
  EXPECT_EQ(a.AttributeValue(0), "1");
  // Attribute indexes start at 0, so with two attributes index 2 is the first one out of range.
  EXPECT_EQ(ErrorOf([&] { a.AttributeName(2); }), "List index out of bounds (2)");
  EXPECT_TRUE(a.HasAttribute("k"));
  // A missing attribute reads as an empty string, the same as one set to empty; HasAttribute tells
  // them apart. Unlike a child lookup by name, this read is not expected to create anything.
  EXPECT_EQ(a.Attribute("none"), "");
  a.RemoveAttribute("k");
  EXPECT_FALSE(a.HasAttribute("k"));

  EXPECT_TRUE(a.ParentNode() == r);
  // The root's parent is a nil handle, not the document, so a walk upwards ends here.
  EXPECT_FALSE(r.ParentNode());
  EXPECT_EQ(a.NextSibling().NodeType(), ntText);
  EXPECT_EQ(a.NextSibling().NodeName(), "#text");
  EXPECT_TRUE(a.NextSibling().NextSibling() == r.ChildNodes().Last());
  EXPECT_FALSE(r.ChildNodes().Last().NextSibling());
  EXPECT_FALSE(a.PreviousSibling());
  // A comment before the root is kept and reachable as its sibling, although DocumentElement()
  // passes over it.
  EXPECT_EQ(r.PreviousSibling().NodeType(), ntComment);
  EXPECT_FALSE(r.NextSibling());  // the detached area is not a sibling
  EXPECT_TRUE(a.OwnerDocument() == doc);
}

TEST(XmlNode, NilHandle) {
  IXMLNode nil;
  EXPECT_TRUE(nil.IsNull());
  EXPECT_FALSE(nil);
  EXPECT_TRUE(nil == IXMLNode());
  // Using a nil handle raises the library's own error. Navigation returns nil at the ends of a
  // list, so callers must test a handle before going on.
  EXPECT_EQ(ErrorOf([&] { nil.NodeName(); }), "Invalid operation on a nil XML node");
  EXPECT_THROW(nil.ChildNodes(), EXMLDocError);
}

// ---------------------------------------------------------------- lifetime

TEST(XmlLifetime, NodeOutlivesDocumentVariable) {
  IXMLNode node;
  // A weak pointer watches the document without keeping it alive, so expired() shows when the last
  // real owner has gone.
  std::weak_ptr<TXMLDocument> watch;
  {
    IXMLDocument doc = LoadXMLData("<r><a>kept</a></r>");
    watch = doc;
    node = doc->DocumentElement().ChildNodes()[0];
  }
  // The document variable is out of scope; the node handle alone keeps the tree alive, and it can
  // still be changed.
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(node.Text(), "kept");
  node.ChildNode("more").SetText("1");
  EXPECT_EQ(node.OwnerDocument()->XML(), "<r><a>kept<more>1</more></a></r>");
  // Clearing the last handle must free the document; a node and a document owning each other in a
  // cycle would fail here.
  node = IXMLNode();
  EXPECT_TRUE(watch.expired());
}

TEST(XmlLifetime, DeletedNodeStaysValidAndCanBeAddedAgain) {
  IXMLDocument doc = LoadXMLData("<r><a>1</a><b/></r>");
  IXMLNodeList l = doc->DocumentElement().ChildNodes();
  IXMLNode a = l[0];
  // Delete takes the node out of the tree but does not destroy it while a handle holds it. Added
  // again below, it goes to the end, so a now follows b.
  l.Delete(0);
  EXPECT_EQ(doc->XML(), "<r><b/></r>");
  EXPECT_EQ(a.Text(), "1");
  EXPECT_FALSE(a.ParentNode());
  EXPECT_FALSE(a.NextSibling());
  l.Add(a);
  EXPECT_EQ(doc->XML(), "<r><b/><a>1</a></r>");
}

// ---------------------------------------------------------------- child lists

TEST(XmlList, IndexInsertDeleteRemove) {
  IXMLDocument doc = LoadXMLData("<r><a/><b/><c/></r>");
  IXMLNode r = doc->DocumentElement();
  IXMLNodeList l = r.ChildNodes();
  EXPECT_EQ(l.Count(), 3);
  EXPECT_EQ(l[2].NodeName(), "c");
  EXPECT_EQ(ErrorOf([&] { l[3]; }), "List index out of bounds (3)");
  EXPECT_EQ(ErrorOf([&] { l[-1]; }), "List index out of bounds (-1)");
  EXPECT_EQ(l.IndexOf("b"), 1);
  EXPECT_EQ(l.IndexOf(l[2]), 2);

  l.Insert(0, doc->CreateNode("first"));
  // An index equal to Count() is allowed for an insert and appends.
  l.Insert(l.Count(), doc->CreateNode("last"));
  // The list is now first, a, b, c, last, so index 2 puts mid between a and b.
  r.AddChild("mid", 2);
  EXPECT_EQ(doc->XML(), "<r><first/><a/><mid/><b/><c/><last/></r>");

  l.Delete("b");
  // Deleting a name that is not there does nothing, whereas an index out of range raises.
  l.Delete("nothing");
  l.Delete(0);
  EXPECT_EQ(doc->XML(), "<r><a/><mid/><c/><last/></r>");
  IXMLNode c = l.FindNode("c");
  // Remove returns the index the node had: 2 in a, mid, c, last. The second call gets -1, because
  // c is no longer in this list.
  EXPECT_EQ(l.Remove(c), 2);
  EXPECT_EQ(l.Remove(c), -1);
  EXPECT_EQ(ErrorOf([&] { l.Delete(3); }), "List index out of bounds (3)");
  EXPECT_EQ(ErrorOf([&] { r.AddChild("x", 9); }), "List index out of bounds (9)");

  l.Clear();
  EXPECT_EQ(l.Count(), 0);
  EXPECT_FALSE(l.First());
  EXPECT_FALSE(l.Last());
  EXPECT_EQ(doc->XML(), "<r/>");
}

// Guards reading by index against a remembered position: forward, after a jump back, after edits
// made through other handles, and backward.
TEST(XmlList, WalkByIndexFollowsChangesThroughOtherHandles) {
  IXMLDocument doc = NewXMLDocument();
  IXMLNode r = doc->AddChild("r");
  for (int i = 0; i < 50; ++i) r.AddChild("n").SetAttribute("i", std::to_string(i));
  IXMLNodeList l = r.ChildNodes();
  for (int i = 0; i < 50; ++i) ASSERT_EQ(l[i].Attribute("i"), std::to_string(i));
  EXPECT_EQ(l[10].Attribute("i"), "10");
  // A change made through another list must not leave this one stale.
  r.ChildNodes().Delete(5);
  r.AddChild("front", 0);
  // One deleted and one added leaves 50. Deleting 5 moved the later nodes down by one and "front"
  // moved everything up by one, so nodes 6 to 49 are back at their own index, while 0 to 4 sit at
  // 1 to 5. That is why the last loop stops at 6.
  EXPECT_EQ(l.Count(), 50);
  EXPECT_EQ(l[0].NodeName(), "front");
  EXPECT_EQ(l[10].Attribute("i"), "10");
  EXPECT_EQ(l[49].Attribute("i"), "49");
  for (int i = 49; i >= 6; --i) ASSERT_EQ(l[i].Attribute("i"), std::to_string(i));
}

TEST(XmlList, AddMovesWithinDocumentAndCopiesFromAnother) {
  IXMLDocument doc = LoadXMLData("<r><a><x/></a><b/></r>");
  IXMLNode r = doc->DocumentElement();
  IXMLNode a = r.ChildNode("a"), b = r.ChildNode("b");

  // Same document: moved, and the handle follows it.
  IXMLNode x = a.ChildNodes()[0];
  // Add returns the node's index in its new parent, here 0 because b was empty.
  EXPECT_EQ(b.ChildNodes().Add(x), 0);
  x.SetAttribute("moved", "1");
  EXPECT_EQ(doc->XML(), "<r><a/><b><x moved=\"1\"/></b></r>");
  // Moving r below its own child would cut a loop off from the document, so it is refused.
  EXPECT_THROW(b.ChildNodes().Add(r), EXMLDocError);  // into its own descendant

  // A created node can be filled after it is added.
  IXMLNode row = doc->CreateNode("row");
  // A created node belongs to the document but to no place in its tree, so it stays out of XML()
  // until it is added.
  EXPECT_FALSE(row.ParentNode());
  EXPECT_EQ(doc->XML(), "<r><a/><b><x moved=\"1\"/></b></r>");
  a.ChildNodes().Add(row);
  row.SetText("v");
  EXPECT_EQ(a.XML(), "<a><row>v</row></a>");

  // Another document: copied, the source stays where it is.
  IXMLDocument other = LoadXMLData("<o/>");
  IXMLNodeList ol = other->DocumentElement().ChildNodes();
  // After a copy, b still refers to the original; the returned index is the way to reach the new
  // node.
  int index = ol.Add(b);
  ol[index].SetAttribute("copy", "1");
  EXPECT_EQ(other->XML(), "<o><b copy=\"1\"><x moved=\"1\"/></b></o>");
  EXPECT_TRUE(b.OwnerDocument() == doc);
  EXPECT_EQ(b.XML(), "<b><x moved=\"1\"/></b>");
}

TEST(XmlList, CreateNodeKinds) {
  IXMLDocument doc = LoadXMLData("<r/>");
  IXMLNodeList l = doc->DocumentElement().ChildNodes();
  // For a text node the first argument is the content itself. CDATA and comments take theirs from
  // the third argument, and a processing instruction uses both, as target and content.
  l.Add(doc->CreateNode("t1", ntText));
  l.Add(doc->CreateNode("", ntCData, "c<d"));
  l.Add(doc->CreateNode("", ntComment, "note"));
  l.Add(doc->CreateNode("pi", ntProcessingInstr, "go"));
  EXPECT_EQ(doc->XML(), "<r>t1<![CDATA[c<d]]><!--note--><?pi go?></r>");
  EXPECT_EQ(l[1].NodeValue(), "c<d");
  EXPECT_THROW(doc->CreateNode("x", ntEntity), EXMLDocError);
}

// ---------------------------------------------------------------- clone and document element

TEST(XmlClone, DeepAndShallowIntoAnotherDocument) {
  IXMLDocument src = LoadXMLData("<r><item id=\"7\"><v>é</v></item></r>");
  IXMLNode item = src->DocumentElement().ChildNodes()[0];

  IXMLNode deep = item.CloneNode(true);
  // A shallow clone keeps the attributes and drops the children.
  IXMLNode shallow = item.CloneNode(false);
  EXPECT_FALSE(deep.ParentNode());
  // Equality of handles means the same node, not equal content.
  EXPECT_FALSE(deep == item);
  EXPECT_EQ(deep.XML(), "<item id=\"7\"><v>é</v></item>");
  EXPECT_EQ(shallow.XML(), "<item id=\"7\"/>");

  IXMLDocument dst = LoadXMLData("<d/>");
  dst->DocumentElement().ChildNodes().Add(deep);
  // The copy is independent of the source.
  item.ChildNode("v").SetText("changed");
  // ChildNode("v") found the existing v and changed it in the source only, so the tree added to
  // dst must keep the old text.
  EXPECT_EQ(dst->XML(), "<d><item id=\"7\"><v>é</v></item></d>");
  EXPECT_EQ(src->XML(), "<r><item id=\"7\"><v>changed</v></item></r>");
}

TEST(XmlDocument, DocumentElementRules) {
  IXMLDocument doc = NewXMLDocument();
  EXPECT_FALSE(doc->DocumentElement());
  doc->AddChild("root");
  // AddChild on the document never replaces a root; SetDocumentElement does.
  EXPECT_EQ(ErrorOf([&] { doc->AddChild("second"); }), "Only one top level element is allowed in an XML document");

  IXMLDocument other = LoadXMLData("<other a=\"1\"><c/></other>");
  // The element belongs to another document, so it is copied and its source keeps its root.
  doc->SetDocumentElement(other->DocumentElement());
  EXPECT_EQ(doc->XML(), "<other a=\"1\"><c/></other>");
  EXPECT_EQ(other->XML(), "<other a=\"1\"><c/></other>");

  // A node of the same document is moved up; the old root goes.
  doc->SetDocumentElement(doc->DocumentElement().ChildNodes()[0]);
  EXPECT_EQ(doc->XML(), "<c/>");
  // Setting a nil handle removes the root and brings the document back to its empty state.
  doc->SetDocumentElement(IXMLNode());
  EXPECT_TRUE(doc->IsEmpty());
  EXPECT_EQ(doc->XML(), "");
}

}  // namespace
