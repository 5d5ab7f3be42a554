// Child lookups on XML nodes, the escaping of text for XML, the name=value
// list files and the split of a path into folder and file name.

#include "core/uGeneralFunctions.h"
#include "platform/rtl/Encoding.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"

// Walks the direct children only and compares lower-cased names, so "Font" finds <FONT>. The first
// match wins; with no match the result is an empty node, which the caller has to test for.
IXMLNode TGeneralFunctions::FindNode(IXMLNode n, const std::string& name) {
  const std::string wanted = LowerCase(name);
  IXMLNodeList children = n.ChildNodes();
  const int count = children.Count();
  for (int i = 0; i < count; ++i) {
    IXMLNode child = children[i];
    if (LowerCase(child.NodeName()) == wanted) return child;
  }
  return IXMLNode();
}

// Unlike FindNode, this compares the node name and the attribute value with their letter case, and
// returns the first direct child where both agree.
IXMLNode TGeneralFunctions::SeekNode(IXMLNode N, const std::string& Name, const std::string& Attr,
                                     const std::string& Value) {
  IXMLNodeList children = N.ChildNodes();
  const int count = children.Count();
  for (int i = 0; i < count; ++i) {
    IXMLNode child = children[i];
    // A child that lacks the attribute is passed over here, so it does not match even when Value
    // is empty.
    if (child.NodeType() != ntElement || !child.HasAttribute(Attr)) continue;
    if (child.NodeName() == Name && child.Attribute(Attr) == Value) return child;
  }
  return IXMLNode();
}

IXMLNode TGeneralFunctions::SeekNode(IXMLNode N, const std::string& Name,
                                     const std::string& Value) {
  IXMLNodeList children = N.ChildNodes();
  const int count = children.Count();
  for (int i = 0; i < count; ++i) {
    IXMLNode child = children[i];
    if (child.NodeName() != Name) continue;
    // An element without text has no node value, so it never matches; one
    // holding elements is no value either, and is passed over.
    if (!child.IsTextElement()) continue;
    const std::string text = child.Text();
    // Because empty text is refused, a search for an empty Value finds nothing.
    if (!text.empty() && text == Value) return child;
  }
  return IXMLNode();
}

IXMLNode TGeneralFunctions::writenode(IXMLNode pnode, const std::string& name,
                                      const std::string& value) {
  // An existing child is overwritten rather than joined by a second one, so writing the same name
  // again replaces the value.
  IXMLNode node = pnode.ChildNodes().FindNode(name);
  if (!node) node = pnode.AddChild(name);
  node.SetText(value);
  return node;
}

std::string TGeneralFunctions::FormatXmlString(const std::string& str) {
  // The ampersand has to go first: done later, it would turn the &apos; and &quot; made below into
  // &amp;apos; and &amp;quot;.
  std::string s = FindAndReplace(str, "&", "&amp;");
  s = FindAndReplace(s, "'", "&apos;");
  return FindAndReplace(s, "\"", "&quot;");
}

// Returns the value from the first line whose name equals key, letter case ignored. Only the first
// "=" splits, so "path=a=b" gives "a=b", and nothing is trimmed. A missing file, a missing key and
// an empty value all give "".
std::string TGeneralFunctions::ReadListFile(const std::string& filename, const std::string& key) {
  if (!FileExists(filename)) return "";
  const std::string text = TextFileToUtf8(ReadFileToString(filename));
  size_t start = 0;
  // start may equal the size when the text ends in a line break; that last pass reads an empty
  // line and leaves through the break.
  while (start <= text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    const std::string line =
        text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const size_t eq = line.find('=');
    if (eq != std::string::npos && SameText(line.substr(0, eq), key)) return line.substr(eq + 1);
    if (end == std::string::npos) break;
    // CR LF counts as one line break and is stepped over whole; a lone CR or LF moves on by one.
    start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
  }
  return "";
}

std::string TGeneralFunctions::ReadFileName(const std::string& FileWithPath,
                                            std::string& pFilePath) {
  // Without a separator pFilePath keeps what the caller had in it.
  if (FileWithPath.find_first_of("\\/") == std::string::npos) return FileWithPath;
  // The last character is never the split point: "c:\docs\" names the
  // folder docs\ in c:\.
  for (int i = static_cast<int>(FileWithPath.size()) - 1; i >= 1; --i) {
    const char c = FileWithPath[static_cast<size_t>(i - 1)];
    if (c == '\\' || c == '/') {
      // i counts the characters up to and including the separator: "c:\docs\a.txt" splits at 8
      // into "c:\docs\" and "a.txt".
      pFilePath = FileWithPath.substr(0, static_cast<size_t>(i));
      return FileWithPath.substr(static_cast<size_t>(i));
    }
  }
  return "";
}
