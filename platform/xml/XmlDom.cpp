/*
 * Wraps pugixml trees in reference-counted handles: a handle pairs a shared document pointer with
 * a raw node pointer, so the tree lives as long as some handle or document pointer does. Each
 * document carries one extra top-level element, the holder in detached_, to which removed, cloned
 * and newly created nodes go, so pointers to them stay valid. Changes to which children a node has
 * step the document's version, and child lists compare that number to know when their remembered
 * count and position are stale. Loading parses into a separate tree first and replaces the old
 * content only on success. Writing prints the top-level nodes one by one and passes over the
 * holder.
 */
#include "platform/xml/XmlDom.h"

#include <cstdlib>
#include <cstring>
#include <pugixml.hpp>

#include "platform/rtl/Encoding.h"
#include "platform/rtl/FileUtils.h"

namespace {

// Whitespace-only text is dropped (no parse_ws_pcdata), comments and
// processing instructions are kept, the declaration and DOCTYPE are not.
constexpr unsigned kParseFlags = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_wconv_attribute |
                                 pugi::parse_eol | pugi::parse_comments | pugi::parse_pi;
// Raw output adds no indentation or line breaks, so text read back is the text that was stored.
constexpr unsigned kFormat = pugi::format_raw | pugi::format_no_declaration;
const char* const kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

pugi::xml_node Node(pugi::xml_node_struct* p) { return pugi::xml_node(p); }

std::string OutOfBounds(int index) { return "List index out of bounds (" + std::to_string(index) + ")"; }

// Callers run this before they touch the tree, so a bad name raises without leaving a half-made
// node behind.
void CheckName(const std::string& name) {
  if (!IsValidXMLName(name)) throw EXMLDocError("Invalid XML name \"" + name + "\"");
}

// pugixml hands its output over in pieces, so write appends. The target string is held by
// reference and must outlive the writer.
struct StringWriter : pugi::xml_writer {
  std::string& out;
  explicit StringWriter(std::string& o) : out(o) {}
  void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

std::string Print(pugi::xml_node n) {
  std::string out;
  StringWriter w(out);
  n.print(w, "", kFormat, pugi::encoding_utf8);
  return out;
}

// The encoding named in a leading XML declaration, lower-cased; "" when none.
std::string DeclaredEncoding(const std::string& text) {
  // Works on raw bytes before any parsing. For <?xml version="1.0" encoding='ISO-8859-1'?> the
  // result is "iso-8859-1".
  if (text.compare(0, 5, "<?xml") != 0) return "";
  size_t end = text.find("?>");
  if (end == std::string::npos) return "";
  // Cutting at the end of the declaration keeps the word "encoding" in later content from being
  // taken for the attribute.
  std::string decl = text.substr(0, end);
  size_t p = decl.find("encoding");
  if (p == std::string::npos) return "";
  p = decl.find_first_of("\"'", p);
  if (p == std::string::npos) return "";
  // Looks for the same quote character that opened the value, so both quoting styles work.
  size_t q = decl.find(decl[p], p + 1);
  if (q == std::string::npos) return "";
  std::string enc = decl.substr(p + 1, q - p - 1);
  for (char& c : enc)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return enc;
}

}  // namespace

// ---------------------------------------------------------------- names

bool IsValidXMLName(const std::string& name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    // Plain char may be signed; without the cast, bytes from 0x80 up could compare as negative and
    // non-ASCII names would be refused.
    unsigned char c = static_cast<unsigned char>(name[i]);
    // The test goes byte by byte, so every byte of a multi-byte UTF-8 character passes through the
    // 0x80 case. "a1" is accepted, "1a" fails on its first byte and "a b" on the space.
    bool start = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
    if (i == 0 ? !start : !(start || (c >= '0' && c <= '9') || c == '.' || c == '-')) return false;
  }
  return true;
}

// ---------------------------------------------------------------- IXMLNode

IXMLNode::IXMLNode() = default;

// A null node gives a nil handle without a document. Navigation methods rely on this: they pass on
// whatever pugixml found, and "not found" becomes nil by itself.
IXMLNode::IXMLNode(IXMLDocument doc, pugi::xml_node_struct* node) : doc_(std::move(doc)), node_(node) {
  if (!node_) doc_.reset();
}

// Must come before any use of doc_, which is null in a nil handle.
void IXMLNode::Check() const {
  if (!node_) throw EXMLDocError("Invalid operation on a nil XML node");
}

std::string IXMLNode::NodeName() const {
  Check();
  pugi::xml_node n = Node(node_);
  switch (n.type()) {
    case pugi::node_pcdata:
      return "#text";
    case pugi::node_cdata:
      return "#cdata-section";
    case pugi::node_comment:
      return "#comment";
    case pugi::node_document:
      return "#document";
    // Elements give their tag and processing instructions their target; pugixml keeps both as the
    // node's name.
    default:
      return n.name();
  }
}

TNodeType IXMLNode::NodeType() const {
  Check();
  switch (Node(node_).type()) {
    case pugi::node_element:
      return ntElement;
    case pugi::node_pcdata:
      return ntText;
    case pugi::node_cdata:
      return ntCData;
    case pugi::node_comment:
      return ntComment;
    case pugi::node_pi:
    case pugi::node_declaration:
      return ntProcessingInstr;
    case pugi::node_doctype:
      return ntDocType;
    case pugi::node_document:
      return ntDocument;
    default:
      return ntReserved;
  }
}

// Joins the direct text and CDATA children: <a>x<!--c-->y</a> gives "xy". An element child raises
// wherever it stands, even after text has been gathered, so mixed content never gives a partial
// result.
std::string IXMLNode::Text() const {
  Check();
  pugi::xml_node n = Node(node_);
  if (n.type() != pugi::node_element) return n.value();
  std::string out;
  for (pugi::xml_node c : n.children()) {
    if (c.type() == pugi::node_element)
      throw EXMLDocError("Element \"" + std::string(n.name()) + "\" does not contain a single text node");
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) out += c.value();
  }
  return out;
}

void IXMLNode::SetText(const std::string& value) {
  Check();
  pugi::xml_node n = Node(node_);
  // Other kinds hold their value themselves. No child is added or removed, so the version stays
  // and lists keep their positions.
  if (n.type() != pugi::node_element) {
    n.set_value(value.c_str());
    return;
  }
  pugi::xml_node first = n.first_child();
  // Rewriting a text value in place keeps a counter updated in a loop from
  // piling up detached text nodes.
  if (!value.empty() && first && first == n.last_child() && first.type() == pugi::node_pcdata) {
    // The node stays the same, so a handle to it reads the new value and child lists remain right
    // without a version step. An empty value must not come this way, since it has to leave no
    // child at all.
    first.set_value(value.c_str());
    return;
  }
  // The old children move to the holder instead of being removed, because handles may still point
  // at them.
  pugi::xml_node holder = Node(doc_->detached_);
  while (pugi::xml_node c = n.first_child()) holder.append_move(c);
  if (!value.empty()) n.append_child(pugi::node_pcdata).set_value(value.c_str());
  doc_->Changed();
}

std::string IXMLNode::NodeValue() const { return Text(); }

void IXMLNode::SetNodeValue(const std::string& value) { SetText(value); }

bool IXMLNode::IsTextElement() const {
  Check();
  pugi::xml_node n = Node(node_);
  pugi::xml_node c = n.first_child();
  return n.type() == pugi::node_element && c && c == n.last_child() &&
         (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata);
}

bool IXMLNode::HasChildNodes() const {
  Check();
  return static_cast<bool>(Node(node_).first_child());
}

IXMLNodeList IXMLNode::ChildNodes() const {
  Check();
  // Each call makes a list with nothing remembered. A loop should keep one list, or each pass
  // counts the children again.
  return IXMLNodeList(*this);
}

IXMLNode IXMLNode::ChildNode(const std::string& name) { return ChildNodes()[name]; }

// Reading a missing child returns "" but also adds an empty element of that name, as ChildNode
// does. Use FindNode where the tree must not change.
std::string IXMLNode::ChildValue(const std::string& name) { return ChildNode(name).Text(); }

IXMLNode IXMLNode::AddChild(const std::string& name, int index) {
  Check();
  CheckName(name);
  pugi::xml_node n = Node(node_);
  if (n.type() != pugi::node_element) throw EXMLDocError("Node \"" + NodeName() + "\" cannot have child nodes");
  pugi::xml_node added;
  // Any negative index appends, not just the default -1.
  if (index < 0) {
    added = n.append_child(name.c_str());
  } else {
    IXMLNodeList list = ChildNodes();
    // At refuses an index equal to the count, so appending is split off here. With three children,
    // 3 appends, 1 inserts before the second child and 4 raises.
    if (index == list.Count())
      added = n.append_child(name.c_str());
    else
      added = n.insert_child_before(name.c_str(), Node(list.At(index)));
  }
  doc_->Changed();
  return IXMLNode(doc_, added.internal_object());
}

void IXMLNode::AddTextChild(const std::string& name, const std::string& value) {
  Check();
  CheckName(name);
  pugi::xml_node n = Node(node_);
  if (n.type() != pugi::node_element) throw EXMLDocError("Node \"" + NodeName() + "\" cannot have child nodes");
  pugi::xml_node added = n.append_child(name.c_str());
  if (!value.empty()) added.append_child(pugi::node_pcdata).set_value(value.c_str());
  doc_->Changed();
}

IXMLNode IXMLNode::AddCopy(const IXMLNode& pattern, const std::string* const* texts, size_t count) {
  Check();
  pattern.Check();
  // Handles share the document pointer, so comparing the pointers is enough to tell whether both
  // nodes live in the same tree.
  if (pattern.doc_ != doc_) throw EXMLDocError("The pattern is not a node of this document");
  pugi::xml_node n = Node(node_);
  if (n.type() != pugi::node_element) throw EXMLDocError("Node \"" + NodeName() + "\" cannot have child nodes");
  // Within one document pugixml lets the copy point at the pattern's parsed
  // strings instead of copying them.
  pugi::xml_node added = n.append_copy(Node(pattern.node_));
  // Counts element children only; text or comments in the pattern use up no entry. With pattern
  // <r><a/><b/></r> and texts {"1", nullptr} the copy is <r><a>1</a><b/></r>.
  size_t i = 0;
  for (pugi::xml_node c = added.first_child(); c && i < count; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    // The index moves on even for a null or empty entry, which keeps later texts matched to their
    // elements.
    const std::string* t = texts[i++];
    if (t && !t->empty()) c.append_child(pugi::node_pcdata).set_value(t->c_str());
  }
  doc_->Changed();
  return IXMLNode(doc_, added.internal_object());
}

bool IXMLNode::HasAttribute(const std::string& name) const {
  Check();
  return static_cast<bool>(Node(node_).attribute(name.c_str()));
}

std::string IXMLNode::Attribute(const std::string& name) const {
  Check();
  // A missing attribute gives "", the same as an empty one; HasAttribute tells them apart.
  return Node(node_).attribute(name.c_str()).value();
}

void IXMLNode::SetAttribute(const std::string& name, const std::string& value) {
  Check();
  CheckName(name);
  pugi::xml_node n = Node(node_);
  if (n.type() != pugi::node_element) throw EXMLDocError("Node \"" + NodeName() + "\" cannot have attributes");
  pugi::xml_attribute a = n.attribute(name.c_str());
  if (!a) a = n.append_attribute(name.c_str());
  // Attributes are not part of child lists, so no version step is needed here.
  a.set_value(value.c_str());
}

void IXMLNode::RemoveAttribute(const std::string& name) {
  Check();
  Node(node_).remove_attribute(name.c_str());
}

int IXMLNode::AttributeCount() const {
  Check();
  int count = 0;
  for (pugi::xml_attribute a = Node(node_).first_attribute(); a; a = a.next_attribute()) ++count;
  return count;
}

namespace {
// Walks from the first attribute on each call. A negative index starts from an empty attribute and
// so ends in the same error as one past the end.
pugi::xml_attribute AttributeAt(pugi::xml_node n, int i) {
  pugi::xml_attribute a = i >= 0 ? n.first_attribute() : pugi::xml_attribute();
  for (int k = 0; a && k < i; ++k) a = a.next_attribute();
  if (!a) throw EXMLDocError(OutOfBounds(i));
  return a;
}
}  // namespace

std::string IXMLNode::AttributeName(int i) const {
  Check();
  return AttributeAt(Node(node_), i).name();
}

std::string IXMLNode::AttributeValue(int i) const {
  Check();
  return AttributeAt(Node(node_), i).value();
}

IXMLNode IXMLNode::ParentNode() const {
  Check();
  pugi::xml_node p = Node(node_).parent();
  // The pugixml document node and the holder are internal, so a node directly under either one
  // reports no parent. A node deeper inside a detached subtree still has its real parent.
  if (!p || p.type() == pugi::node_document || p.internal_object() == doc_->detached_) return IXMLNode();
  return IXMLNode(doc_, p.internal_object());
}

IXMLNode IXMLNode::NextSibling() const {
  Check();
  pugi::xml_node n = Node(node_);
  // Neighbours inside the holder are unrelated nodes that merely were detached too, so they must
  // not show up as siblings.
  if (n.parent().internal_object() == doc_->detached_) return IXMLNode();
  pugi::xml_node s = n.next_sibling();
  // Top-level nodes share their level with the holder; stepping over it once is enough, as there
  // is only one.
  if (s.internal_object() == doc_->detached_) s = s.next_sibling();
  return IXMLNode(doc_, s.internal_object());
}

IXMLNode IXMLNode::PreviousSibling() const {
  Check();
  pugi::xml_node n = Node(node_);
  if (n.parent().internal_object() == doc_->detached_) return IXMLNode();
  pugi::xml_node s = n.previous_sibling();
  // Mirrors NextSibling: the holder is stepped over, not returned.
  if (s.internal_object() == doc_->detached_) s = s.previous_sibling();
  return IXMLNode(doc_, s.internal_object());
}

IXMLNode IXMLNode::CloneNode(bool deep) const {
  Check();
  pugi::xml_node n = Node(node_);
  pugi::xml_node holder = Node(doc_->detached_);
  pugi::xml_node copy;
  // The shallow form matters only for elements; other kinds are copied whole in both cases.
  if (deep || n.type() != pugi::node_element) {
    copy = holder.append_copy(n);
  } else {
    copy = holder.append_child(n.name());
    for (pugi::xml_attribute a : n.attributes()) copy.append_copy(a);
  }
  if (!copy) throw EXMLDocError("Cannot clone node \"" + NodeName() + "\"");
  doc_->Changed();
  return IXMLNode(doc_, copy.internal_object());
}

std::string IXMLNode::XML() const {
  Check();
  return Print(Node(node_));
}

IXMLDocument IXMLNode::OwnerDocument() const {
  Check();
  return doc_;
}

// ---------------------------------------------------------------- IXMLNodeList

pugi::xml_node_struct* IXMLNodeList::At(int index) const {
  // Count must run before the remembered position is used: it drops cacheIndex_ and cacheNode_
  // when the document has changed since they were stored.
  int count = Count();
  if (index < 0 || index >= count) throw EXMLDocError(OutOfBounds(index));
  // Start from whichever known position is nearest: first, last or the
  // position of the previous call.
  pugi::xml_node parent = Node(owner_.node_);
  pugi::xml_node n = parent.first_child();
  int at = 0;
  if (count - 1 - index < index) {
    n = parent.last_child();
    at = count - 1;
  }
  // With 10 children and index 7, the last child (9) is two steps away and beats the first. If the
  // previous call stopped at 6, that is one step away and wins. A walk by rising index thus takes
  // one step per call.
  if (cacheIndex_ >= 0 && std::abs(cacheIndex_ - index) < std::abs(at - index)) {
    n = Node(cacheNode_);
    at = cacheIndex_;
  }
  for (; at < index; ++at) n = n.next_sibling();
  for (; at > index; --at) n = n.previous_sibling();
  cacheIndex_ = index;
  cacheNode_ = n.internal_object();
  return cacheNode_;
}

int IXMLNodeList::Count() const {
  owner_.Check();
  // The version belongs to the whole document, so a change elsewhere in it also forces a recount.
  // The starting value UINT64_MAX differs from a new document's 0, which makes the first call
  // count.
  if (cacheVersion_ != owner_.doc_->version_) {
    int count = 0;
    for (pugi::xml_node c = Node(owner_.node_).first_child(); c; c = c.next_sibling()) ++count;
    cacheVersion_ = owner_.doc_->version_;
    cacheCount_ = count;
    cacheIndex_ = -1;
    cacheNode_ = nullptr;
  }
  return cacheCount_;
}

IXMLNode IXMLNodeList::operator[](int index) const { return IXMLNode(owner_.doc_, At(index)); }

IXMLNode IXMLNodeList::operator[](const std::string& name) {
  // The search comes first, so an element is added only when no child element has that name.
  IXMLNode found = FindNode(name);
  if (found) return found;
  return owner_.AddChild(name);
}

IXMLNode IXMLNodeList::FindNode(const std::string& name) const {
  owner_.Check();
  for (pugi::xml_node c = Node(owner_.node_).first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && name == c.name()) return IXMLNode(owner_.doc_, c.internal_object());
  return IXMLNode();
}

int IXMLNodeList::IndexOf(const std::string& name) const {
  owner_.Check();
  // The index runs over all child kinds, so the result fits operator[]: for the children
  // <!--c--><a/> the index of "a" is 1.
  int i = 0;
  for (pugi::xml_node c = Node(owner_.node_).first_child(); c; c = c.next_sibling(), ++i)
    if (c.type() == pugi::node_element && name == c.name()) return i;
  return -1;
}

int IXMLNodeList::IndexOf(const IXMLNode& node) const {
  owner_.Check();
  // Comparing parents first settles nil handles, nodes of other documents and nodes elsewhere in
  // the tree without a walk.
  if (!node || Node(node.node_).parent().internal_object() != owner_.node_) return -1;
  int i = 0;
  for (pugi::xml_node c = Node(owner_.node_).first_child(); c; c = c.next_sibling(), ++i)
    if (c.internal_object() == node.node_) return i;
  return -1;
}

IXMLNode IXMLNodeList::First() const {
  owner_.Check();
  return IXMLNode(owner_.doc_, Node(owner_.node_).first_child().internal_object());
}

IXMLNode IXMLNodeList::Last() const {
  owner_.Check();
  return IXMLNode(owner_.doc_, Node(owner_.node_).last_child().internal_object());
}

int IXMLNodeList::Add(const IXMLNode& node) {
  Insert(-1, node);
  // Placing steps the version, so Count is taken afresh, and the appended node is the last child.
  return Count() - 1;
}

void IXMLNodeList::Insert(int index, const IXMLNode& node) {
  owner_.Check();
  pugi::xml_node_struct* before = nullptr;
  // The target is resolved before the node moves, so index refers to the list as it was. With
  // children a, b, c, inserting a at 2 places it before c: the order becomes b, a, c, and a ends
  // at index 1.
  if (index >= 0 && index != Count()) before = At(index);
  owner_.doc_->Place(owner_.node_, before, node);
}

void IXMLNodeList::Delete(int index) { owner_.doc_->Detach(At(index)); }

void IXMLNodeList::Delete(const std::string& name) {
  IXMLNode found = FindNode(name);
  if (found) owner_.doc_->Detach(found.node_);
}

int IXMLNodeList::Remove(const IXMLNode& node) {
  // The index has to be taken first; once detached, the node is no longer a child here.
  int index = IndexOf(node);
  if (index >= 0) owner_.doc_->Detach(node.node_);
  return index;
}

void IXMLNodeList::Clear() {
  owner_.Check();
  while (pugi::xml_node c = Node(owner_.node_).first_child()) owner_.doc_->Detach(c.internal_object());
}

// ---------------------------------------------------------------- TXMLDocument

TXMLDocument::TXMLDocument() : doc_(std::make_unique<pugi::xml_document>()) { MakeHolder(); }

TXMLDocument::~TXMLDocument() = default;

// The holder is an ordinary element in the pugixml tree. Code that hides it compares its address,
// not its name, so a real element called "detached" is unaffected.
void TXMLDocument::MakeHolder() { detached_ = doc_->append_child("detached").internal_object(); }

// Const methods also hand out handles, and a handle needs a non-const document pointer. The
// document must already be owned by a shared_ptr.
IXMLDocument TXMLDocument::Self() const { return std::const_pointer_cast<TXMLDocument>(shared_from_this()); }

pugi::xml_node_struct* TXMLDocument::Place(pugi::xml_node_struct* parent, pugi::xml_node_struct* before,
                                           const IXMLNode& node) {
  if (!node) throw EXMLDocError("Cannot insert a nil XML node");
  pugi::xml_node p = Node(parent), b = Node(before), src = Node(node.node_);
  pugi::xml_node result;
  if (node.doc_.get() == this) {
    // Inserting a node before itself changes nothing, so it succeeds without a version step.
    if (b == src) return node.node_;
    result = b ? p.insert_move_before(src, b) : p.append_move(src);
  } else {
    result = b ? p.insert_copy_before(src, b) : p.append_copy(src);
  }
  // pugixml answers with an empty node when it refuses a placement, for example moving a node into
  // its own subtree.
  if (!result) throw EXMLDocError("Cannot insert node \"" + node.NodeName() + "\" here");
  Changed();
  return result.internal_object();
}

// Moves the node with its whole subtree under the holder. Its address does not change, which is
// what keeps existing handles working.
void TXMLDocument::Detach(pugi::xml_node_struct* node) {
  Node(detached_).append_move(Node(node));
  Changed();
}

IXMLNode TXMLDocument::SharedPattern(const std::string& fragment) {
  // The same node is handed out as long as the fragment is equal, so a change made through one
  // handle would show in later copies. Treat the pattern as read-only.
  if (pattern_ && fragment == patternText_) return IXMLNode(Self(), pattern_);
  pugi::xml_node holder = Node(detached_);
  // Remembers the holder's last child, so that what the parse appended can be told from nodes
  // detached earlier.
  const pugi::xml_node before = holder.last_child();
  // Parsed from a buffer the document keeps: strings that are not the
  // document's allocations, which copies may share.
  const pugi::xml_parse_result r =
      holder.append_buffer(fragment.data(), fragment.size(), pugi::parse_escapes, pugi::encoding_utf8);
  const pugi::xml_node added = holder.last_child();
  // Exactly one element must have been added: nothing new leaves the last child as it was, and
  // with two or more new nodes the one before the last is not the remembered child.
  if (!r || added == before || added.type() != pugi::node_element || added.previous_sibling() != before)
    throw EXMLDocError("Error parsing XML pattern: " + std::string(r ? "not one element" : r.description()));
  // Stored only after the checks, so a failed fragment leaves the previous pattern in use. A
  // replaced pattern stays in the holder, where handles can still reach it.
  patternText_ = fragment;
  pattern_ = added.internal_object();
  return IXMLNode(Self(), pattern_);
}

IXMLNode TXMLDocument::DocumentElement() const {
  for (pugi::xml_node c = doc_->first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && c.internal_object() != detached_)
      return IXMLNode(Self(), c.internal_object());
  return IXMLNode();
}

void TXMLDocument::SetDocumentElement(const IXMLNode& node) {
  IXMLNode old = DocumentElement();
  if (!node) {
    if (old) Detach(old.node_);
    return;
  }
  // Needed for more than speed: Place would accept the node before itself, and the Detach below
  // would then take the document element out.
  if (node == old) return;
  if (Node(node.node_).type() != pugi::node_element) throw EXMLDocError("Only an element can be the document element");
  // Placing before the old element keeps the position among top-level comments. The old one is
  // detached afterwards, so if Place raises, the document still has it.
  Place(doc_->internal_object(), old ? old.node_ : detached_, node);
  if (old) Detach(old.node_);
}

IXMLNode TXMLDocument::AddChild(const std::string& name) {
  CheckName(name);
  if (DocumentElement()) throw EXMLDocError("Only one top level element is allowed in an XML document");
  // Inserted before the holder, and so after any top-level comments already in front of it.
  pugi::xml_node added = doc_->insert_child_before(name.c_str(), Node(detached_));
  Changed();
  return IXMLNode(Self(), added.internal_object());
}

IXMLNode TXMLDocument::CreateNode(const std::string& name, TNodeType type, const std::string& data) {
  pugi::xml_node holder = Node(detached_);
  // Lets text, CDATA and comments take their content from name when data is empty. Processing
  // instructions use data directly, since there the name is the target.
  const std::string& content = data.empty() ? name : data;
  pugi::xml_node n;
  switch (type) {
    case ntElement:
      CheckName(name);
      n = holder.append_child(name.c_str());
      break;
    case ntText:
      n = holder.append_child(pugi::node_pcdata);
      n.set_value(content.c_str());
      break;
    case ntCData:
      n = holder.append_child(pugi::node_cdata);
      n.set_value(content.c_str());
      break;
    case ntComment:
      n = holder.append_child(pugi::node_comment);
      n.set_value(content.c_str());
      break;
    case ntProcessingInstr:
      CheckName(name);
      n = holder.append_child(pugi::node_pi);
      n.set_name(name.c_str());
      n.set_value(data.c_str());
      break;
    default:
      throw EXMLDocError("Cannot create an XML node of type " + std::to_string(static_cast<int>(type)));
  }
  Changed();
  return IXMLNode(Self(), n.internal_object());
}

void TXMLDocument::LoadBuffer(const void* data, size_t size, int encoding) {
  // Parsing goes into a separate tree, so any error raised below leaves the current content
  // untouched.
  auto fresh = std::make_unique<pugi::xml_document>();
  pugi::xml_parse_result r = fresh->load_buffer(data, size, kParseFlags, static_cast<pugi::xml_encoding>(encoding));
  if (!r) {
    const char* text = static_cast<const char*>(data);
    // Keeps the scan for the line number inside the buffer.
    size_t offset = static_cast<size_t>(r.offset) < size ? static_cast<size_t>(r.offset) : size;
    size_t line = 1, column = 1;
    for (size_t i = 0; i < offset; ++i) {
      if (text[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    throw EXMLDocError("Error parsing XML: " + std::string(r.description()) + " at offset " + std::to_string(r.offset) +
                       " (line " + std::to_string(line) + ", column " + std::to_string(column) + ")");
  }
  int elements = 0;
  for (pugi::xml_node c : fresh->children())
    if (c.type() == pugi::node_element) ++elements;
  // pugixml accepts several top-level elements, so they are counted here; a buffer without any
  // already fails as a parse error.
  if (elements > 1) throw EXMLDocError("Only one top level element is allowed in an XML document");

  pugi::xml_node holder = Node(detached_);
  // True only while the document holds nothing but its empty holder: no content was added and no
  // node was detached.
  bool pristine = !holder.first_child() && doc_->first_child() == holder && !holder.next_sibling();
  if (pristine) {
    // Nothing of the old tree can be referenced: take the parsed tree whole.
    doc_ = std::move(fresh);
    MakeHolder();
  } else {
    // Handles to the old content stay valid: it becomes detached.
    while (doc_->first_child() != holder) holder.append_move(doc_->first_child());
    while (holder.next_sibling()) holder.append_move(holder.next_sibling());
    // The holder is now the only top-level node; inserting each copy before it keeps the order of
    // the source.
    for (pugi::xml_node c : fresh->children()) doc_->insert_copy_before(c, holder);
  }
  Changed();
}

void TXMLDocument::LoadFromXML(const std::string& text) { LoadBuffer(text.data(), text.size(), pugi::encoding_utf8); }

void TXMLDocument::LoadFromFile(const std::string& path) {
  std::string bytes = ReadFileToString(path);

  auto starts = [&](const char* prefix) { return bytes.compare(0, std::strlen(prefix), prefix) == 0; };
  // A byte order mark is tested first and outranks any encoding the declaration names.
  if (starts("\xEF\xBB\xBF")) {
    LoadBuffer(bytes.data(), bytes.size(), pugi::encoding_utf8);
  } else if (starts("\xFF\xFE") || starts("\xFE\xFF")) {
    // Lets pugixml take the byte order from the mark.
    LoadBuffer(bytes.data(), bytes.size(), pugi::encoding_auto);
  } else {
    std::string enc = DeclaredEncoding(bytes);
    // Files labelled ISO-8859-1 are in practice written in the Windows code
    // page, of which Latin-1 is a subset outside 0x80..0x9F.
    if (enc == "windows-1252" || enc == "cp1252" || enc == "iso-8859-1" || enc == "iso8859-1" || enc == "latin1")
      bytes = Cp1252ToUtf8(bytes);
    // The bytes are UTF-8 by now even if the declaration still names another encoding, so the
    // encoding is passed explicitly.
    LoadBuffer(bytes.data(), bytes.size(), pugi::encoding_utf8);
  }
}

void TXMLDocument::SaveToFile(const std::string& path) const { WriteStringToFile(path, FileText()); }

std::string TXMLDocument::FileText() const { return declaration_ ? kDeclaration + XML() : XML(); }

std::string TXMLDocument::XML() const {
  std::string out;
  for (pugi::xml_node c = doc_->first_child(); c; c = c.next_sibling())
    if (c.internal_object() != detached_) out += Print(c);
  return out;
}

// Top-level comments alone do not count as content: without a document element the document is
// empty.
bool TXMLDocument::IsEmpty() const { return !DocumentElement(); }

// ---------------------------------------------------------------- factories

IXMLDocument NewXMLDocument() { return std::make_shared<TXMLDocument>(); }

IXMLDocument LoadXMLData(const std::string& text) {
  IXMLDocument doc = NewXMLDocument();
  doc->LoadFromXML(text);
  return doc;
}

IXMLDocument LoadXMLDocument(const std::string& path) {
  IXMLDocument doc = NewXMLDocument();
  doc->LoadFromFile(path);
  return doc;
}

std::vector<IXMLNode> ChildElements(const IXMLNode& n) {
  std::vector<IXMLNode> out;
  if (!n) return out;
  // One list serves the whole loop, so each index access continues from the previous position.
  const IXMLNodeList list = n.ChildNodes();
  for (int i = 0; i < list.Count(); ++i)
    if (list[i].NodeType() == ntElement) out.push_back(list[i]);
  return out;
}
