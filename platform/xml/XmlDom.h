#pragma once
// The XML document object model every subsystem works on: structure and
// action definitions, settings files, XML results. It keeps the behaviour the
// system's code was written against (a reference-counted DOM) over pugixml.
//
// Rules of this layer (callers rely on each; tests/platform/xml_*.cpp checks
// them):
//
// Lifetime
//   - Documents are held by IXMLDocument (std::shared_ptr); create them with
//     NewXMLDocument, LoadXMLData or LoadXMLDocument, never on the stack.
//   - An IXMLNode is a cheap handle: a shared_ptr to its document plus the
//     pugixml node. It keeps the document alive, so a node stays usable after
//     the last IXMLDocument variable is gone. A default-constructed handle is
//     nil; every member but operator bool, IsNull and == raises EXMLDocError
//     on a nil handle.
//   - A node taken out of the tree (Delete, Remove, Clear, SetText, a replaced
//     document element, a reload) is not destroyed: it becomes a detached node
//     of its document, so handles to it stay valid and it can be added again.
//     Its memory is released with the document. Detached nodes (also those of
//     CreateNode and CloneNode) are never serialised and have no parent and no
//     siblings.
//
// Moving and copying
//   - Adding or inserting a node of the SAME document moves it (as the DOM's
//     appendChild does); the handle keeps referring to it.
//   - Adding a node of ANOTHER document deep-copies it; the handle passed in
//     still refers to the source. Add returns the index, and
//     ChildNodes()[index] is the new node.
//   - CloneNode makes a detached copy inside the same document (so it can be
//     added there and then still be changed through the same handle); into
//     another document it is copied like any foreign node.
//
// Text
//   - Text() of an element: "" when it has no children; the text of its text
//     and CDATA children (comments and processing instructions skipped) when
//     it has no element child; with an element child it raises
//     'Element "NAME" does not contain a single text node'.
//   - IsTextElement: exactly one child, and that child is text or CDATA.
//   - SetText replaces all children by one text node ("" leaves none).
//
// Lookup by name
//   - ChildNodes()[name] and ChildNode(name) return the first child element of
//     that name (exact, case-sensitive) and APPEND an empty one when there is
//     none, so it shows in XML() afterwards. FindNode never creates.
//   - Element and attribute names are validated (IsValidXMLName) wherever one
//     is created; an invalid one raises EXMLDocError 'Invalid XML name "X"'.
//   - Attributes are reached through the attribute members of an element,
//     never as nodes, so NodeType never gives ntAttribute.
//   - ParentNode is nil for top-level nodes (the document element included)
//     and for detached nodes; the document itself is reached by
//     OwnerDocument.
//
// Parsing
//   - Whitespace-only text between elements is dropped; other text is kept
//     exactly (no trimming; line ends become LF as XML requires). CDATA stays
//     CDATA, comments and processing instructions are kept. The XML
//     declaration and a DOCTYPE are read but not kept.
//   - Exactly one top-level element is required. Errors raise EXMLDocError
//     "Error parsing XML: DESCRIPTION at offset N (line L, column C)"; a failed
//     load leaves the document as it was. Text outside the document element
//     is ignored.
//   - LoadFromXML takes UTF-8 text (a BOM is skipped, an encoding in the
//     declaration is ignored). LoadFromFile also honours a UTF-16 BOM and a
//     declared encoding of "windows-1252" or "ISO-8859-1" (both read as
//     Windows-1252); anything else is read as UTF-8.
//   - Entities other than the five predefined ones and character references
//     are not expanded: "&nbsp;" stays as that text (and is written back as
//     "&amp;nbsp;").
//
// Serialisation (XML() of a node or document, and SaveToFile)
//   - Compact: no indentation, no line breaks added, no XML declaration;
//     empty elements as "<a/>"; attributes in double quotes, in their order.
//   - Text escapes & < > ("&amp;" "&lt;" "&gt;"); attribute values escape
//     & < " ("&amp;" "&lt;" "&quot;"), ">" and "'" stay; control characters
//     are written as character references. Non-ASCII UTF-8 is written as is.
//   - SaveToFile writes UTF-8 without BOM and without declaration unless
//     SetDeclaration(true) was called, which puts
//     <?xml version="1.0" encoding="UTF-8"?> in front (no line break).
//   - Files are read and written through platform/rtl/FileUtils ("\" in a
//     path becomes "/"); their failures raise its EInOutError.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include <utility>

#include "platform/rtl/Exceptions.h"

namespace pugi {
struct xml_node_struct;
class xml_document;
}  // namespace pugi

class EXMLDocError : public Exception {
 public:
  using Exception::Exception;
};

enum TNodeType {
  ntReserved,
  ntElement,
  ntAttribute,
  ntText,
  ntCData,
  ntEntityRef,
  ntEntity,
  ntProcessingInstr,
  ntComment,
  ntDocument,
  ntDocType,
  ntDocFragment,
  ntNotation
};

class IXMLNodeList;
class TXMLDocument;
using IXMLDocument = std::shared_ptr<TXMLDocument>;

class IXMLNode {
 public:
  IXMLNode();

  explicit operator bool() const { return node_ != nullptr; }
  bool IsNull() const { return node_ == nullptr; }
  // Same underlying node (two nil handles are equal).
  bool operator==(const IXMLNode& other) const { return node_ == other.node_; }

  // Elements: the tag; text "#text", CDATA "#cdata-section", comment
  // "#comment", processing instruction its target.
  std::string NodeName() const;
  TNodeType NodeType() const;

  std::string Text() const;
  void SetText(const std::string& value);
  // Text, CDATA, comment, processing instruction: their value; elements: Text().
  std::string NodeValue() const;
  void SetNodeValue(const std::string& value);
  bool IsTextElement() const;

  bool HasChildNodes() const;
  IXMLNodeList ChildNodes() const;
  IXMLNode ChildNode(const std::string& name);
  std::string ChildValue(const std::string& name);
  // A new element appended, or inserted before the child at index (0-based,
  // over all child kinds; index == count appends).
  IXMLNode AddChild(const std::string& name, int index = -1);
  // Appends an element holding value as its text (none when value is empty):
  // AddChild(name).SetText(value) without the node handles in between.
  void AddTextChild(const std::string& name, const std::string& value);
  // Appends a deep copy of pattern, an element of this document (see
  // TXMLDocument::SharedPattern); the copy's element children, in order,
  // get texts[i] as their text, appended as AddTextChild would (nullptr or
  // an empty text: the child stays as the pattern has it).
  IXMLNode AddCopy(const IXMLNode& pattern, const std::string* const* texts, size_t count);

  bool HasAttribute(const std::string& name) const;
  std::string Attribute(const std::string& name) const;
  // Sets the value of an existing attribute in place, or appends it.
  void SetAttribute(const std::string& name, const std::string& value);
  void RemoveAttribute(const std::string& name);
  int AttributeCount() const;
  // 0-based; EXMLDocError "List index out of bounds (N)" outside the range.
  std::string AttributeName(int i) const;
  std::string AttributeValue(int i) const;

  IXMLNode ParentNode() const;
  IXMLNode NextSibling() const;
  IXMLNode PreviousSibling() const;
  // deep: with all descendants; otherwise an element keeps only its attributes.
  IXMLNode CloneNode(bool deep) const;

  std::string XML() const;
  IXMLDocument OwnerDocument() const;

 private:
  friend class IXMLNodeList;
  friend class TXMLDocument;
  IXMLNode(IXMLDocument doc, pugi::xml_node_struct* node);
  void Check() const;

  IXMLDocument doc_;
  pugi::xml_node_struct* node_ = nullptr;
};

// The children of one node in document order, all kinds (elements, text,
// CDATA, comments, processing instructions). Indexes are 0-based. The list is
// live: it reads the node each time, remembering its last position so that a
// walk by index costs no more than a walk by sibling.
class IXMLNodeList {
 public:
  int Count() const;
  // EXMLDocError "List index out of bounds (N)" when out of range.
  IXMLNode operator[](int index) const;
  // The non-const index forms keep list[0] from resolving to the by-name form
  // through a null-pointer string.
  IXMLNode operator[](int index) { return std::as_const(*this)[index]; }
  IXMLNode operator[](const std::string& name);
  IXMLNode Nodes(int index) const { return (*this)[index]; }
  IXMLNode Nodes(int index) { return std::as_const(*this)[index]; }
  IXMLNode Nodes(const std::string& name) { return (*this)[name]; }
  IXMLNode FindNode(const std::string& name) const;
  int IndexOf(const std::string& name) const;
  int IndexOf(const IXMLNode& node) const;
  IXMLNode First() const;  // nil when empty
  IXMLNode Last() const;   // nil when empty
  // Appends (moves a node of the same document, copies one of another);
  // returns the new child's index.
  int Add(const IXMLNode& node);
  // index -1 or Count() appends.
  void Insert(int index, const IXMLNode& node);
  void Delete(int index);
  // Removes the first child element of that name; nothing when there is none.
  void Delete(const std::string& name);
  // Index the node had, -1 when it is not a child of this list's node.
  int Remove(const IXMLNode& node);
  void Clear();

 private:
  friend class IXMLNode;
  explicit IXMLNodeList(IXMLNode owner) : owner_(std::move(owner)) {}
  pugi::xml_node_struct* At(int index) const;
  void Invalidate() const { cacheVersion_ = UINT64_MAX; }

  IXMLNode owner_;
  mutable uint64_t cacheVersion_ = UINT64_MAX;
  mutable int cacheCount_ = 0;
  mutable int cacheIndex_ = -1;
  mutable pugi::xml_node_struct* cacheNode_ = nullptr;
};

// The element children of a node in document order (none for a null node):
// text, comments and processing instructions passed over.
std::vector<IXMLNode> ChildElements(const IXMLNode& n);

class TXMLDocument : public std::enable_shared_from_this<TXMLDocument> {
 public:
  TXMLDocument();  // use NewXMLDocument: nodes need the shared_ptr
  ~TXMLDocument();
  TXMLDocument(const TXMLDocument&) = delete;
  TXMLDocument& operator=(const TXMLDocument&) = delete;

  IXMLNode DocumentElement() const;
  // Puts node (moved from this document, copied from another) in place of
  // the document element; nil removes the document element.
  void SetDocumentElement(const IXMLNode& node);
  IXMLNode AddChild(const std::string& name);
  // Detached node of this document. ntElement: name is the tag. ntText,
  // ntCData, ntComment: the content is data, or name when data is empty (so
  // CreateNode("abc", ntText) works as well). ntProcessingInstr: name is the
  // target, data the value.
  IXMLNode CreateNode(const std::string& name, TNodeType type = ntElement, const std::string& data = "");
  // A detached element parsed from fragment (one element; entities read,
  // line ends and blanks kept) and kept with the document, the same node
  // while the fragment stays the same. Copies of it made by
  // IXMLNode::AddCopy share its names and texts rather than each holding its
  // own, as a document of many rows of the same shape wants.
  IXMLNode SharedPattern(const std::string& fragment);

  void LoadFromXML(const std::string& text);
  void LoadFromFile(const std::string& path);
  void SaveToFile(const std::string& path) const;
  // The text SaveToFile writes: XML() after the declaration when it is set.
  std::string FileText() const;
  std::string XML() const;
  bool IsEmpty() const;

  bool Declaration() const { return declaration_; }
  void SetDeclaration(bool value) { declaration_ = value; }

 private:
  friend class IXMLNode;
  friend class IXMLNodeList;
  void LoadBuffer(const void* data, size_t size, int encoding);
  void MakeHolder();
  // Puts node under parent before `before` (appends when null): moved when it
  // is of this document, deep-copied otherwise. Returns the placed node.
  pugi::xml_node_struct* Place(pugi::xml_node_struct* parent, pugi::xml_node_struct* before, const IXMLNode& node);
  void Detach(pugi::xml_node_struct* node);
  IXMLDocument Self() const;
  void Changed() { ++version_; }

  std::unique_ptr<pugi::xml_document> doc_;
  // Child of the pugixml document node that holds the detached nodes; it is
  // never serialised and never shown as a top-level node.
  pugi::xml_node_struct* detached_ = nullptr;
  std::string patternText_;
  pugi::xml_node_struct* pattern_ = nullptr;
  uint64_t version_ = 0;
  bool declaration_ = false;
};

IXMLDocument NewXMLDocument();
IXMLDocument LoadXMLData(const std::string& text);
IXMLDocument LoadXMLDocument(const std::string& path);
// XML 1.0 Name: an ASCII letter, "_", ":" or a non-ASCII character first,
// then also digits, "." and "-".
bool IsValidXMLName(const std::string& name);
