/*
 * Changes an XML definition through its parsed tree, so that the result still parses, and
 * separately lists copies of a text with one number replaced. MutateTree applies its edits one
 * after another to the same document, choosing elements with the caller's mutator, whose state
 * moves on with each call. NumberVariants draws nothing at random and gives the same list for the
 * same input.
 */
#include "tests/support/MutateTree.h"

#include <vector>

#include "platform/xml/XmlDom.h"

namespace qntest {

namespace {

// Lists the elements below n in document order, n itself excluded. The root is therefore never
// picked, and each picked element has a parent.
void Collect(const IXMLNode& n, std::vector<IXMLNode>& out) {
  for (const IXMLNode& c : ChildElements(n)) {
    out.push_back(c);
    Collect(c, out);
  }
}

// An element counts as within itself.
bool IsWithin(IXMLNode n, const IXMLNode& ancestor) {
  for (; n; n = n.ParentNode())
    if (n == ancestor) return true;
  return false;
}

bool IsLeaf(const IXMLNode& n) { return ChildElements(n).empty(); }

// A value blindly mutated, or only its number made an edge value: sizes and
// counts are where readers most often trust what they are given.
std::string Edited(std::string value, TMutator& m) {
  // One draw in three changes only a number; the rest may take any of the mutator's edits.
  if (m.Below(2) == 0) {
    m.ChangeNumber(value);
    return value;
  }
  return m.Mutate(value);
}

}  // namespace

std::string MutateTree(const std::string& xml, TMutator& m) {
  IXMLDocument doc = LoadXMLData(xml);
  IXMLNode root = doc->DocumentElement();
  for (size_t edits = m.Below(4, 1); edits > 0; --edits) {
    // The list is built anew for each edit, because the one before may have added, moved or
    // removed elements.
    std::vector<IXMLNode> all;
    Collect(root, all);
    if (all.empty()) break;
    IXMLNode e = all[m.Below(all.size() - 1)];
    IXMLNode other = all[m.Below(all.size() - 1)];
    // Eight equal draws: three change a text, and the other five kinds of edit get one each. A
    // draw whose condition fails still uses up its edit.
    switch (m.Below(7)) {
      case 0:
      case 1:
      case 2:
        if (IsLeaf(e)) e.SetText(Edited(e.Text(), m));
        break;
      case 3:
        e.ParentNode().ChildNodes().Insert(e.ParentNode().ChildNodes().IndexOf(e), e.CloneNode(true));
        break;
      case 4:
        e.ParentNode().ChildNodes().Remove(e);
        break;
      case 5:
        // Moving an element under itself or one of its descendants would tie the tree into a loop.
        if (!IsWithin(other, e)) other.ChildNodes().Add(e);
        break;
      case 6: {
        const std::string name = e.AttributeCount() > 0 ? e.AttributeName(static_cast<int>(m.Below(e.AttributeCount() - 1)))
                                 : other.AttributeCount() > 0 ? other.AttributeName(0)
                                                              : std::string("cat");
        // Two draws in three edit the element's own value, the third takes over the other
        // element's.
        e.SetAttribute(name, m.Below(2) ? Edited(e.Attribute(name), m) : other.Attribute(name));
        break;
      }
      default:
        if (IsLeaf(e) && IsLeaf(other)) {
          const std::string t = e.Text();
          e.SetText(other.Text());
          other.SetText(t);
        }
        break;
    }
  }
  return doc->XML();
}

std::vector<std::string> NumberVariants(const std::string& input) {
  static const char* const kEdges[] = {"0",          "-1",         "2147483647", "-2147483648",
                                       "4294967296", "99999999999999999999",  "0.5", "NaN", "1e30", "1000000"};
  std::vector<std::string> out;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // Digits that end a name ("a17", "l0") are not a number the input states.
  auto inName = [&](char c) { return digit(c) || c == '_' || ((c | 32) >= 'a' && (c | 32) <= 'z'); };
  for (size_t i = 0; i < input.size(); ++i) {
    // In "a17" the 1 is passed over for the letter before it and the 7 for the digit before it, so
    // the name yields nothing.
    if (!digit(input[i]) || (i > 0 && inName(input[i - 1]))) continue;
    size_t end = i;
    while (end < input.size() && digit(input[end])) ++end;
    // Every copy changes one place only: "w=12 h=5" gives ten copies with the 12 replaced, then
    // ten with the 5. A point ends the digits, so "1.5" counts as two numbers.
    for (const char* e : kEdges) out.push_back(input.substr(0, i) + e + input.substr(end));
  }
  return out;
}

}  // namespace qntest
