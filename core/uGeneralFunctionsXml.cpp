// Child lookups on XML nodes, the escaping of text for XML, the name=value
// list files and the split of a path into folder and file name.

#include "core/uGeneralFunctions.h"
#include "platform/rtl/Encoding.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"

namespace {

bool IsValidUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t extra;
    if (c < 0x80) extra = 0;
    else if (c >= 0xC2 && c < 0xE0) extra = 1;
    else if ((c & 0xF0) == 0xE0) extra = 2;
    else if (c >= 0xF0 && c < 0xF5) extra = 3;
    else return false;
    if (i + extra >= s.size() && extra > 0) return false;
    for (size_t k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += extra + 1;
  }
  return true;
}

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string Utf16ToUtf8(const std::string& bytes, size_t from, bool bigEndian) {
  std::string out;
  auto unit = [&](size_t i) -> uint32_t {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return bigEndian ? (a << 8 | b) : (b << 8 | a);
  };
  for (size_t i = from; i + 1 < bytes.size(); i += 2) {
    uint32_t cp = unit(i);
    if (cp >= 0xD800 && cp < 0xDC00 && i + 3 < bytes.size()) {
      const uint32_t lo = unit(i + 2);
      if (lo >= 0xDC00 && lo < 0xE000) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        i += 2;
      }
    }
    AppendUtf8(out, cp);
  }
  return out;
}

// A byte-order mark chooses the encoding. Without one the text is taken as
// UTF-8 when it is valid UTF-8 (what files written here are), else as the
// system's 8-bit code page, in which older list files were written.
std::string ListFileText(const std::string& bytes) {
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) return bytes.substr(3);
  if (bytes.rfind("\xFF\xFE", 0) == 0) return Utf16ToUtf8(bytes, 2, false);
  if (bytes.rfind("\xFE\xFF", 0) == 0) return Utf16ToUtf8(bytes, 2, true);
  return IsValidUtf8(bytes) ? bytes : Cp1252ToUtf8(bytes);
}

}  // namespace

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

IXMLNode TGeneralFunctions::SeekNode(IXMLNode N, const std::string& Name, const std::string& Attr,
                                     const std::string& Value) {
  IXMLNodeList children = N.ChildNodes();
  const int count = children.Count();
  for (int i = 0; i < count; ++i) {
    IXMLNode child = children[i];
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
    if (!text.empty() && text == Value) return child;
  }
  return IXMLNode();
}

IXMLNode TGeneralFunctions::writenode(IXMLNode pnode, const std::string& name,
                                      const std::string& value) {
  IXMLNode node = pnode.ChildNodes().FindNode(name);
  if (!node) node = pnode.AddChild(name);
  node.SetText(value);
  return node;
}

std::string TGeneralFunctions::FormatXmlString(const std::string& str) {
  std::string s = FindAndReplace(str, "&", "&amp;");
  s = FindAndReplace(s, "'", "&apos;");
  return FindAndReplace(s, "\"", "&quot;");
}

std::string TGeneralFunctions::ReadListFile(const std::string& filename, const std::string& key) {
  if (!FileExists(filename)) return "";
  const std::string text = ListFileText(ReadFileToString(filename));
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    const std::string line =
        text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const size_t eq = line.find('=');
    if (eq != std::string::npos && SameText(line.substr(0, eq), key)) return line.substr(eq + 1);
    if (end == std::string::npos) break;
    start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
  }
  return "";
}

std::string TGeneralFunctions::ReadFileName(const std::string& FileWithPath,
                                            std::string& pFilePath) {
  if (FileWithPath.find_first_of("\\/") == std::string::npos) return FileWithPath;
  // The last character is never the split point: "c:\docs\" names the
  // folder docs\ in c:\.
  for (int i = static_cast<int>(FileWithPath.size()) - 1; i >= 1; --i) {
    const char c = FileWithPath[static_cast<size_t>(i - 1)];
    if (c == '\\' || c == '/') {
      pFilePath = FileWithPath.substr(0, static_cast<size_t>(i));
      return FileWithPath.substr(static_cast<size_t>(i));
    }
  }
  return "";
}
