/*
 * Edits Word packages through a flat index laid over the XML tree of the main part: each
 * character, element or end mark is one atom, and positions in ranges are offsets into that list.
 * TWalker derives the atoms and the spans of paragraphs, cells, rows and tables from the tree. An
 * edit changes the tree first, then either splices the atoms of one paragraph or row or has the
 * index made again, and the live ranges move by the difference in length. Opening unpacks the
 * parts into memory, and saving writes the tree back into its part before the package is zipped.
 * Copied blocks travel in a fragment on the application, and pasting brings over the pictures,
 * styles and numbering they name.
 */
#include "platform/word/WordApp.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "platform/rtl/Exceptions.h"
#include "platform/word/WordDocument.h"
#include "platform/word/WordImpl.h"
#include "platform/rtl/FileUtils.h"

using pugi::xml_node;
namespace fs = std::filesystem;

namespace {

// DocumentsAdd binds the prefix r to this when the blank document does not, because pasted
// pictures and links carry r:embed and r:id attributes.
constexpr const char* kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// ---- text helpers --------------------------------------------------------------

char32_t DecodeAt(std::string_view s, size_t i, uint32_t& len) {
  // The lead byte alone gives the length. For E2 82 AC, E2 >> 4 is 14, so n is 3 and cp grows from
  // 2 to 0x82 to 0x20AC. A byte that leads nothing, or a sequence cut off by the end of s, counts
  // as one character of one byte, so a caller adding len to i goes on by at least one. The index i
  // must lie inside s.
  const unsigned char c = static_cast<unsigned char>(s[i]);
  int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  if (i + n > s.size()) n = 1;
  char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  len = static_cast<uint32_t>(n);
  return cp;
}

// The reverse of DecodeAt: 0x20AC comes out as E2 82 AC. A byte that DecodeAt took on its own is
// written as a character of its value, so a lone E9 becomes C3 A9.
void Encode(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Every walk of the index compares the names of the nodes it passes: inline,
// not a library call each.
inline bool Is(xml_node n, const char* name) {
  const char* a = n.name();
  for (; *name; ++a, ++name)
    if (*a != *name) return false;
  // The name has ended, so the node's name must end here too, or "w:t" would also match w:tbl. A
  // null node has an empty name and matches none of the names asked for.
  return *a == 0;
}

// The search starts with n itself, so a paragraph is its own w:p ancestor. A null node comes back
// when the root is passed without a match.
xml_node Ancestor(xml_node n, const char* name) {
  for (; n; n = n.parent())
    if (Is(n, name)) return n;
  return {};
}

// Straight into the string: a document part is written on every save.
struct TStringWriter : pugi::xml_writer {
  std::string Out;
  void write(const void* data, size_t size) override { Out.append(static_cast<const char*>(data), size); }
};

std::string ToXml(const pugi::xml_document& d) {
  TStringWriter w;
  d.save(w, "", pugi::format_raw, pugi::encoding_utf8);
  // A member of a local is not moved by a plain return, and without the move the whole part would
  // be copied.
  return std::move(w.Out);
}

// ---- the character walk ---------------------------------------------------------

struct TWalker {
  // Atoms are appended in document order, so an index here is a document position. Kinds are 'c'
  // for a character of a w:t, 'e' for an element standing for one character, 'p' for a paragraph's
  // end, 'a' and 'b' for the end of a cell, 'r' and 's' for the end of a row. A table of one cell
  // holding "Hi" gives H, i, a, b, r, s: its paragraph and cell span [0, 4), its row and the table
  // [0, 6).
  std::vector<TWordAtom>& A;
  // Null when only the atoms are wanted, as when Copy walks a paragraph outside the document.
  TWordSpans* S;

  // The end is the number of atoms so far, so this must follow the node's content and its end
  // marks. Inner nodes are marked before the ones that hold them, which hands the spans over in
  // order of rising end.
  void Mark(xml_node n, int from) {
    if (S) S->Set(n.internal_object(), {from, static_cast<int>(A.size())});
  }
  void Push(xml_node n, char kind, char32_t ch, uint32_t off = 0, uint32_t len = 0) {
    A.push_back({n.internal_object(), off, len, kind, ch});
  }
  void Run(xml_node r) {
    for (xml_node c : r.children()) {
      if (Is(c, "w:t")) {
        const std::string_view t = c.text().get();
        for (size_t i = 0; i < t.size();) {
          // Each character keeps its byte offset and length inside its own w:t, which is what
          // deleting and inserting work with. In "aé" the first atom has offset 0 and length 1,
          // the second offset 1 and length 2.
          uint32_t len;
          const char32_t cp = DecodeAt(t, i, len);
          Push(c, 'c', cp, static_cast<uint32_t>(i), len);
          i += len;
        }
      } else if (Is(c, "w:tab")) {
        Push(c, 'e', U'\t');
      } else if (Is(c, "w:br")) {
        Push(c, 'e', std::strcmp(c.attribute("w:type").value(), "page") == 0 ? U'\f' : U'\v');
      } else if (Is(c, "w:cr")) {
        Push(c, 'e', U'\v');
      } else if (Is(c, "w:drawing") || Is(c, "w:pict") || Is(c, "w:object")) {
        // A picture or object takes one position, whatever it holds inside.
        Push(c, 'e', U'\x01');
      } else if (Is(c, "w:noBreakHyphen")) {
        Push(c, 'e', U'-');
      } else if (Is(c, "w:sym")) {
        Push(c, 'e', U'\x28');
      }
    }
  }
  void Inline(xml_node p) {
    // Wrappers are looked through, so their runs count as the paragraph's own. Children of other
    // names, such as w:del, give no atoms and cannot be reached by a position.
    for (xml_node c : p.children()) {
      if (Is(c, "w:r")) {
        Run(c);
      } else if (Is(c, "w:hyperlink") || Is(c, "w:ins") || Is(c, "w:smartTag") || Is(c, "w:fldSimple") ||
                 Is(c, "w:customXml") || Is(c, "w:moveTo")) {
        Inline(c);
      } else if (Is(c, "w:sdt")) {
        Inline(c.child("w:sdtContent"));
      }
    }
  }
  void Para(xml_node p, xml_node cell) {
    const int from = static_cast<int>(A.size());
    Inline(p);
    // The last paragraph of a cell ends in two atoms, the first belonging to the paragraph and the
    // second to the cell. Both lie inside the paragraph's span, so code that wants the text alone
    // has to leave out two positions.
    if (cell) {
      Push(p, 'a', U'\r');
      Push(cell, 'b', U'\a');
    } else {
      Push(p, 'p', U'\r');
    }
    Mark(p, from);
  }
  void Blocks(xml_node container, xml_node cell) {
    // Only the last w:p directly inside the cell carries the cell's end. Paragraphs in a w:sdt or
    // w:customXml within the cell are walked without the cell and end in a plain 'p'.
    xml_node last;
    if (cell)
      for (xml_node c : container.children("w:p")) last = c;
    for (xml_node c : container.children()) {
      if (Is(c, "w:p"))
        Para(c, c == last ? cell : xml_node());
      else if (Is(c, "w:tbl"))
        Table(c);
      else if (Is(c, "w:sdt"))
        Blocks(c.child("w:sdtContent"), xml_node());
      else if (Is(c, "w:customXml"))
        Blocks(c, xml_node());
    }
  }
  void Row(xml_node tr) {
    const int rf = static_cast<int>(A.size());
    for (xml_node tc : tr.children("w:tc")) {
      const int cf = static_cast<int>(A.size());
      Blocks(tc, tc);
      Mark(tc, cf);
    }
    Push(tr, 'r', U'\r');
    Push(tr, 's', U'\a');
    Mark(tr, rf);
  }
  void Table(xml_node t) {
    const int from = static_cast<int>(A.size());
    for (xml_node tr : t.children("w:tr")) Row(tr);
    Mark(t, from);
  }
  // One paragraph or row in its place.
  void Node(xml_node n) {
    if (Is(n, "w:tr")) {
      Row(n);
      return;
    }
    // Must decide as Blocks does whether the paragraph ends its cell. Otherwise a paragraph made
    // again alone would have one end mark where the full walk gives two, and all positions after
    // it would be off by one.
    xml_node cell = n.parent();
    bool last = Is(cell, "w:tc");
    for (xml_node x = n.next_sibling(); last && x; x = x.next_sibling())
      if (Is(x, "w:p")) last = false;
    Para(n, last ? cell : xml_node());
  }
};

// The tracked nodes of a subtree: paragraphs, tables, rows and cells.
void Tracked(xml_node n, std::vector<pugi::xml_node_struct*>& out) {
  if (Is(n, "w:p") || Is(n, "w:tbl") || Is(n, "w:tr") || Is(n, "w:tc")) out.push_back(n.internal_object());
  // The walker marks nothing below a paragraph, so the search ends here, even where a text box
  // inside holds paragraphs of its own.
  if (Is(n, "w:p")) return;
  for (xml_node c : n.children())
    if (c.type() == pugi::node_element) Tracked(c, out);
}

bool IsWordChar(char32_t c) {
  // Letters beyond ASCII are taken as a block from 0xC0 up to 0x1FFF, leaving out the
  // multiplication sign 0xD7 and the division sign 0xF7.
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         (c >= 0xC0 && c != 0xD7 && c != 0xF7 && c < 0x2000);
}

// Only ASCII letters are folded, so a search that ignores case still tells é from É.
char32_t Fold(char32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// The word processor's wildcard search, the shortest match at the first
// place it starts.
struct TPattern {
  struct TTok {
    // The kinds '<' and '>' test for the start and end of a word and take up no character. The
    // others take one, except '*', which takes any number, zero included.
    char Kind;  // 'l' literal, '*', '?', '<', '>'
    char32_t Ch;
  };
  std::vector<TTok> T;
  bool Case;
  TPattern(const std::string& p, bool wildcards, bool matchCase) : Case(matchCase) {
    for (size_t i = 0; i < p.size();) {
      uint32_t len;
      char32_t c = DecodeAt(p, i, len);
      i += len;
      // A backslash makes the next character a literal, so \* looks for a star. One at the very
      // end of the pattern has nothing to escape and stands for itself, and without wildcards each
      // character is a literal.
      if (wildcards && c == '\\' && i < p.size()) {
        c = DecodeAt(p, i, len);
        i += len;
        T.push_back({'l', c});
      } else if (wildcards && (c == '*' || c == '?' || c == '<' || c == '>')) {
        T.push_back({static_cast<char>(c), 0});
      } else {
        T.push_back({'l', c});
      }
    }
  }
  // End of a match of tokens from k at position j, or -1.
  int Match(const std::u32string& s, size_t k, int j, int lo) const {
    // Each call settles one token and leaves the rest to a call with k + 1. The index lo is where
    // the text counts as beginning, so a word may start there whatever came before. For <a*b> in
    // "xab ab" the tries at 0 to 3 fail, at 4 a word starts, and the result is 6.
    if (k == T.size()) return j;
    const TTok& t = T[k];
    const int n = static_cast<int>(s.size());
    switch (t.Kind) {
      case 'l':
        if (j < n && (Case ? s[j] == t.Ch : Fold(s[j]) == Fold(t.Ch))) return Match(s, k + 1, j + 1, lo);
        return -1;
      case '?':
        return j < n ? Match(s, k + 1, j + 1, lo) : -1;
      case '<':
        if (j < n && IsWordChar(s[j]) && (j == lo || !IsWordChar(s[j - 1]))) return Match(s, k + 1, j, lo);
        return -1;
      case '>':
        if (j > lo && IsWordChar(s[j - 1]) && (j == n || !IsWordChar(s[j]))) return Match(s, k + 1, j, lo);
        return -1;
      default:  // '*'
        // The shortest stretch is tried first, so a*c in "abcbc" ends at 3 and not at 5. A star at
        // the end of a pattern therefore takes nothing.
        for (int m = j; m <= n; ++m) {
          const int r = Match(s, k + 1, m, lo);
          if (r >= 0) return r;
        }
        return -1;
    }
  }
};

// What a package may give, whatever its headers state: a template is any
// file a user stored, and a few kilobytes may unpack to gigabytes. The
// templates and collected documents of the print jobs stay far below.
constexpr size_t kMaxPartBytes = size_t{64} << 20;
// Counted over the unpacked bytes of all parts together. ReadZip takes what has been read so far
// off the limit of the next part.
constexpr size_t kMaxPackageBytes = size_t{256} << 20;
constexpr zip_int64_t kMaxParts = 10000;

struct TZipClose {
  // Discarding closes the archive without writing, which is all that an archive opened for reading
  // needs.
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct TZipFileClose {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

[[noreturn]] void Damaged(const std::string& shown) {
  throw Exception("The Word document \"" + shown + "\" is damaged or too large");
}

// One part as it unpacks, up to limit bytes, through block: the part grows
// with what really comes out, never by the size its entry states. A part
// that comes out otherwise than its entry states is damaged, as is one that
// cannot be read to its end (its check fails, it is locked, or packed in a
// way unknown here).
std::string ReadPart(zip_t* z, zip_uint64_t index, size_t limit, std::string& block, const std::string& shown) {
  zip_stat_t st;
  if (zip_stat_index(z, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_SIZE))
    Damaged(shown);
  std::unique_ptr<zip_file_t, TZipFileClose> f(zip_fopen_index(z, index, 0));
  if (!f) Damaged(shown);
  std::string data;
  for (;;) {
    // One byte past the limit tells a part at the limit from a larger one.
    const size_t room = limit - data.size() + 1;
    const zip_int64_t got = zip_fread(f.get(), block.data(), std::min(block.size(), room));
    if (got < 0) Damaged(shown);
    if (got == 0) break;
    // With a limit of 100 and 100 bytes read, room is 1: a read of 0 ends the part, a read of 1 is
    // more than 100 - 100 and is refused. Since the check comes before the append, limit -
    // data.size() cannot wrap below zero.
    if (static_cast<size_t>(got) > limit - data.size()) Damaged(shown);
    data.append(block.data(), static_cast<size_t>(got));
  }
  if (st.size != data.size()) Damaged(shown);
  return data;
}

void ReadZip(const std::string& path, TWordPackage& pkg, const std::string& shown) {
  int err = 0;
  std::unique_ptr<zip_t, TZipClose> z(zip_open(path.c_str(), ZIP_RDONLY, &err));
  if (!z) throw Exception("The Word template \"" + shown + "\" is not a Word document");
  const zip_int64_t n = zip_get_num_entries(z.get(), 0);
  if (n < 0 || n > kMaxParts) Damaged(shown);
  size_t total = 0;
  // One buffer serves all the parts, so a package of many small parts does not allocate 64 KB for
  // each.
  std::string block(size_t{64} << 10, '\0');
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* name = zip_get_name(z.get(), static_cast<zip_uint64_t>(i), 0);
    if (!name) Damaged(shown);
    // After 224 MB of parts the next may have 32 MB rather than 64. No part exceeds its limit, so
    // total stays within the package's limit and the subtraction cannot wrap.
    const size_t limit = std::min(kMaxPartBytes, kMaxPackageBytes - total);
    std::string data = ReadPart(z.get(), static_cast<zip_uint64_t>(i), limit, block, shown);
    total += data.size();
    // Of two entries with the same name the later one stays, though both have counted towards
    // total.
    pkg.Parts[name] = std::move(data);
  }
}

std::string MainPartOf(const TWordPackage& pkg) {
  pugi::xml_document rels;
  const std::string r = pkg.Part("_rels/.rels");
  if (!r.empty() && rels.load_buffer(r.data(), r.size())) {
    for (xml_node rel : rels.child("Relationships").children("Relationship")) {
      const std::string type = rel.attribute("Type").value();
      // Only the end of the type is compared, because the two flavours of the format put different
      // namespaces before the same last word.
      if (type.size() >= 14 && type.compare(type.size() - 14, 14, "officeDocument") == 0) {
        std::string t = rel.attribute("Target").value();
        // Parts are keyed by their names in the archive, which have no leading slash:
        // "/word/document.xml" becomes "word/document.xml".
        if (!t.empty() && t[0] == '/') t.erase(0, 1);
        return t;
      }
    }
  }
  return "word/document.xml";
}

// Relationships lie in a _rels folder beside the part: "word/document.xml" gives
// "word/_rels/document.xml.rels".
std::string RelsNameOf(const std::string& part) {
  const size_t slash = part.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : part.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? part : part.substr(slash + 1);
  return dir + "_rels/" + base + ".rels";
}

// Keeps the slash, so a relationship's target can be appended directly: "word/" and
// "media/image1.png". A part at the top of the package gives an empty string.
std::string Dir(const std::string& part) {
  const size_t slash = part.rfind('/');
  return slash == std::string::npos ? "" : part.substr(0, slash + 1);
}

bool ReadXml(const TWordPackage& pkg, const std::string& name, pugi::xml_document& d) {
  const std::string s = pkg.Part(name);
  // An empty part counts as unreadable, so callers treat it like XML that does not parse.
  // load_buffer parses a copy of its own, so the local string may go.
  return !s.empty() && d.load_buffer(s.data(), s.size(), pugi::parse_default, pugi::encoding_utf8);
}

// A copy of the row, placed before it, with empty cells: each keeps its
// properties and its first paragraph, with that paragraph's properties and
// its first run's. Made without copying the content that would go at once:
// a fill adds a row for every record.
xml_node CopyEmptyRow(xml_node tbl, xml_node row) {
  // Makes an element with the name and attributes of like but none of its children, ahead of
  // before or at the end of parent.
  auto shell = [](xml_node parent, xml_node like, xml_node before) {
    xml_node n = before ? parent.insert_child_before(like.name(), before) : parent.append_child(like.name());
    for (pugi::xml_attribute a : like.attributes()) n.append_copy(a);
    return n;
  };
  xml_node copy = shell(tbl, row, row);
  for (xml_node c = row.first_child(); c; c = c.next_sibling()) {
    if (!Is(c, "w:tc")) {
      copy.append_copy(c);
      continue;
    }
    xml_node tc = shell(copy, c, xml_node());
    const xml_node first = c.child("w:p");
    for (xml_node x = c.first_child(); x; x = x.next_sibling()) {
      if (Is(x, "w:tcPr")) {
        tc.append_copy(x);
      } else if (x == first) {
        xml_node p = shell(tc, x, xml_node());
        // The run is kept empty, without text, because InsertText looks for the last run of an
        // empty paragraph when the paragraph mark has no run properties. This is how a filled row
        // takes on the look of the one it was copied from.
        const xml_node keep = x.child("w:r");
        for (xml_node y = x.first_child(); y; y = y.next_sibling()) {
          if (Is(y, "w:pPr")) {
            p.append_copy(y);
          } else if (y == keep) {
            xml_node r = shell(p, y, xml_node());
            for (xml_node z = y.first_child(); z; z = z.next_sibling())
              if (Is(z, "w:rPr")) r.append_copy(z);
          }
        }
      }
    }
    // A cell gets its positions through its last paragraph, so without one it would be missing
    // from the index altogether.
    if (!first) tc.append_child("w:p");
  }
  return copy;
}

}  // namespace

[[noreturn]] void WordNoMember() { throw Exception("The requested member of the collection does not exist"); }

// ---- the index and live ranges ---------------------------------------------------

void TWordDocImpl::Index() {
  // Atoms and spans hold pointers to nodes, so a change to the tree must either go through Splice
  // or set Dirty before the index is read again. While nothing is dirty the call costs nothing.
  if (!Dirty) return;
  Atoms.clear();
  Spans.clear();
  TWalker w{Atoms, &Spans};
  w.Blocks(Body(), xml_node());
  Dirty = false;
}

// Moves the spans after [s, e) was replaced by content longer by delta. What lies behind moves
// whole, and a node holding the edit grows at its end only. With [10, 15) made 2 longer, a
// paragraph at [15, 20) goes to [17, 22) and a table at [4, 30) to [4, 32). Order must be sorted
// by end on entry, and the result is the index in it where the new content's spans belong.
size_t TWordSpans::MoveSpans(int s, int e, int delta, const std::vector<pugi::xml_node_struct*>& holders,
                             pugi::xml_node_struct* own, std::pair<int, int> ownSpan, bool& sorted) {
  auto endOf = [this](uint32_t slot) { return Items[slot].second.second; };
  // Spans that end at or before the edit's start stay as they are.
  const size_t k = static_cast<size_t>(
      std::partition_point(Order.begin(), Order.end(), [&](uint32_t slot) { return endOf(slot) <= s; }) -
      Order.begin());
  auto holds = [&](pugi::xml_node_struct* node) {
    return std::find(holders.begin(), holders.end(), node) != holders.end();
  };
  size_t w = k;
  for (size_t r = k; r < Order.size(); ++r) {
    const uint32_t slot = Order[r];
    auto& [node, span] = Items[slot];
    // A slot with a null node was erased. It drops out of Order here, since the walk passes the
    // entries behind the edit anyway.
    if (!node) continue;
    if (own && node == own)
      span = ownSpan;
    // Only a node that starts at or before the edit can hold it.
    else if (span.first > s || (span.first >= e && !holds(node)))
      span.first += delta, span.second += delta;
    else if (holds(node))
      span.second += delta;
    // Only neighbours are compared. Where moving the spans has broken the order of the ends, the
    // caller is told to sort.
    if (w > k && endOf(Order[w - 1]) > span.second) sorted = false;
    Order[w++] = slot;
  }
  Order.resize(w);
  return k;
}

void TWordSpans::Settle(bool sorted) {
  // A cell and its last paragraph share an end, and the stable sort leaves such ties in the order
  // they had.
  if (!sorted)
    std::stable_sort(Order.begin(), Order.end(),
                     [this](uint32_t a, uint32_t b) { return Items[a].second.second < Items[b].second.second; });
  // Both conditions hold back needless copying: 100 holes in 180 items are cleared out, 100 in 250
  // are left.
  if (Holes > 64 && Holes * 2 > Items.size()) Compact();
}

void TWordSpans::Shift(int s, int e, int delta, const std::vector<pugi::xml_node_struct*>& holders,
                       const TWordSpans& fresh) {
  bool sorted = true;
  const size_t k = MoveSpans(s, e, delta, holders, nullptr, {}, sorted);
  std::vector<uint32_t> added;
  added.reserve(fresh.Order.size());
  for (uint32_t f : fresh.Order) {
    // The fresh spans count from 0 and are moved to begin at s.
    const auto& [node, span] = fresh.Items[f];
    if (!node) continue;
    // The node's older entry has to go first, because emplace would leave an existing one in
    // place, pointing at the old slot.
    erase(node);
    At.emplace(node, Items.size());
    added.push_back(static_cast<uint32_t>(Items.size()));
    Items.push_back({node, {span.first + s, span.second + s}});
  }
  Order.insert(Order.begin() + static_cast<std::ptrdiff_t>(k), added.begin(), added.end());
  auto endOf = [this](uint32_t slot) { return Items[slot].second.second; };
  // Inside the old spans MoveSpans has checked the order already. What is left are the two places
  // where the added slots meet the old ones.
  for (size_t seam : {k, k + added.size()})
    if (seam > 0 && seam < Order.size() && endOf(Order[seam - 1]) > endOf(Order[seam])) sorted = false;
  Settle(sorted);
}

bool TWordSpans::ShiftInPlace(pugi::xml_node_struct* n, int s, int e, int delta,
                              const std::vector<pugi::xml_node_struct*>& holders, std::pair<int, int> fresh) {
  // Refuses, with nothing changed, unless the node is on record at exactly [s, e). Splice then
  // takes the longer way through erase and Shift.
  auto own = At.find(n);
  if (own == At.end() || Items[own->second].second != std::pair<int, int>{s, e}) return false;
  bool sorted = true;
  MoveSpans(s, e, delta, holders, n, {fresh.first + s, fresh.second + s}, sorted);
  Settle(sorted);
  return true;
}

void TWordSpans::Compact() {
  std::vector<TItem> kept;
  kept.reserve(Items.size() - std::min(Holes, Items.size()));
  // Items are laid out again in the sequence of Order, so afterwards slot i stands at place i.
  // This gives the nodes new slots, which is why At is filled anew.
  for (uint32_t slot : Order)
    if (Items[slot].first) kept.push_back(Items[slot]);
  Items = std::move(kept);
  Order.resize(Items.size());
  At.clear();
  for (size_t i = 0; i < Items.size(); ++i) {
    Order[i] = static_cast<uint32_t>(i);
    At.emplace(Items[i].first, i);
  }
  Holes = 0;
}

void TWordDocImpl::Splice(xml_node n, int s, int e, bool removed) {
  // The old atoms of n at [s, e) make way for those its subtree gives now, or for none when it is
  // being removed. The node must still hang in the tree, because its parents are read to find the
  // spans that grow. For a node just added, s equals e.
  std::vector<TWordAtom>& atoms = SpliceAtoms;
  atoms.clear();
  TWordSpans& spans = SpliceSpans;
  spans.clear();
  spans.Fresh = true;
  // A paragraph made again in place keeps its slot: no other tracked node
  // lies inside it.
  const bool para = !removed && Is(n, "w:p");
  if (!para) {
    std::vector<pugi::xml_node_struct*>& inside = SpliceNodes;
    inside.clear();
    Tracked(n, inside);
    for (auto* x : inside) Spans.erase(x);
  }
  if (!removed) {
    TWalker w{atoms, &spans};
    w.Node(n);
  }
  // For a paragraph that went from "ab" to "abcd" this is 5 - 3 = 2, the end mark counting on both
  // sides.
  const int delta = static_cast<int>(atoms.size()) - (e - s);
  std::vector<pugi::xml_node_struct*>& holders = SpliceHolders;
  holders.clear();
  for (xml_node a = n.parent(); a; a = a.parent()) holders.push_back(a.internal_object());
  // Walking one paragraph gives a single span, its own, so the last item is the one wanted.
  if (!para || !Spans.ShiftInPlace(n.internal_object(), s, e, delta, holders, spans.Items.back().second)) {
    if (para) Spans.erase(n.internal_object());
    Spans.Shift(s, e, delta, holders, spans);
  }
  // The atoms after the node move once.
  const size_t was = static_cast<size_t>(e - s);
  if (atoms.size() > was)
    Atoms.insert(Atoms.begin() + e, atoms.size() - was, TWordAtom{});
  else if (atoms.size() < was)
    Atoms.erase(Atoms.begin() + s + static_cast<std::ptrdiff_t>(atoms.size()), Atoms.begin() + e);
  // The gap has the right size by now. For [10, 13) growing to five atoms, two blank ones were put
  // in at 13 and the five are written over 10 to 14.
  std::copy(atoms.begin(), atoms.end(), Atoms.begin() + s);
}

void TWordDocImpl::Edited(int s, int e, int oldLen) {
  ++Version;
  // Several edits may come together, and the lowest start among them is kept. Atoms must hold the
  // new content already, since the move of the ranges is worked out from the present length less
  // oldLen.
  LayoutFrom = std::min(LayoutFrom, s);
  ++LayoutEdits;
  Moved(s, e, static_cast<int>(Atoms.size()) - oldLen, nullptr);
}

std::shared_ptr<TWordRangeState> TWordDocImpl::NewRange(int s, int e) {
  auto r = std::make_shared<TWordRangeState>();
  r->Doc = this;
  const int n = Length();
  // The start is clamped into the document and the end between the start and the document's end,
  // so a pair given the wrong way round makes an empty range at its start.
  r->Start = std::clamp(s, 0, n);
  r->End = std::clamp(e, r->Start, n);
  if (Ranges.size() > 64)
    Ranges.erase(std::remove_if(Ranges.begin(), Ranges.end(), [](auto& w) { return w.expired(); }), Ranges.end());
  Ranges.push_back(r);
  return r;
}

void TWordDocImpl::Moved(int s, int e, int delta, const TWordRangeState* except) {
  auto move = [&](int& x) {
    // A position at the edit's start stays, so text inserted there comes after it. After deleting
    // [10, 20), 15 falls back to 10 and 25 becomes 15. When that stretch only shrinks by 4, 12
    // stays and 18 becomes 16.
    if (x <= s) return;
    if (x < e && delta < 0) {
      x = std::max(s, std::min(x, e + delta));
      return;
    }
    x += delta;
    if (x < s) x = s;
  };
  // A fill makes a range for every cell it sets and lets it go at once:
  // the ranges gone leave the list on the way.
  size_t kept = 0;
  for (size_t i = 0; i < Ranges.size(); ++i) {
    auto r = Ranges[i].lock();
    if (!r) continue;
    // Living entries close up over the expired ones, and the resize at the end cuts off what is
    // left over.
    if (kept != i) Ranges[kept] = std::move(Ranges[i]);
    ++kept;
    if (r.get() == except) continue;
    move(r->Start);
    move(r->End);
    if (r->End < r->Start) r->End = r->Start;
  }
  Ranges.resize(kept);
}

// ---- deleting ----------------------------------------------------------------------

namespace {

// Removes the characters of the atoms given (text and special elements).
void RemoveAtoms(const std::vector<const TWordAtom*>& atoms) {
  // Characters are gathered by w:t so that each text is set once. The w:t stays even when it is
  // emptied, and SetText relies on that to put new text where the first character was. Atoms that
  // are end marks are passed over.
  std::map<pugi::xml_node_struct*, std::vector<std::pair<uint32_t, uint32_t>>> cut;
  for (const TWordAtom* a : atoms) {
    if (a->Kind == 'c') {
      cut[a->Node].push_back({a->Off, a->Len});
    } else if (a->Kind == 'e') {
      xml_node n(a->Node);
      n.parent().remove_child(n);
    }
  }
  for (auto& [node, parts] : cut) {
    xml_node t(node);
    std::string s = t.text().get();
    // The highest offset goes first, so the offsets still to come hold. Cutting 1 and 3 from
    // "abcd" gives "abc" and then "ac".
    std::sort(parts.begin(), parts.end(), [](auto& x, auto& y) { return x.first > y.first; });
    for (auto [off, len] : parts) s.erase(off, len);
    t.text().set(s.c_str());
    // The cut may leave a space at either end, which Word drops without this attribute.
    if (!t.attribute("xml:space")) t.append_attribute("xml:space") = "preserve";
  }
}

}  // namespace

void TWordDocImpl::DeleteSpan(int s, int e) {
  Index();
  const int L0 = Length();
  s = std::clamp(s, 0, L0);
  e = std::clamp(e, s, L0);
  if (s == e) return;
  {
    // Characters of one paragraph: the index is made again for it alone.
    int f = e;
    while (f > s && (Atoms[f - 1].Kind == 'a' || Atoms[f - 1].Kind == 'b')) --f;
    xml_node para;
    // Cell ends at the tail of the range were left out of f, so deleting a cell's whole range only
    // clears its text: with "Hello" at 10 the range is [10, 17) and f is 15. The quick way holds
    // while all atoms up to f are characters or elements of one paragraph. A paragraph end among
    // them yields no paragraph and leads to the general way.
    bool local = f > s;
    for (int i = s; i < f && local; ++i) {
      const TWordAtom& a = Atoms[i];
      xml_node pa = a.Kind == 'c' || a.Kind == 'e' ? Ancestor(xml_node(a.Node), "w:p") : xml_node();
      if (!pa || (para && pa != para)) local = false;
      para = pa;
    }
    if (f == s) return;
    if (local) {
      const auto span = Span(para);
      std::vector<const TWordAtom*> chars;
      for (int i = s; i < f; ++i) chars.push_back(&Atoms[i]);
      // The order matters: chars points into Atoms, which Splice rewrites, and the span had to be
      // read while the index still matched the tree.
      Touch(para);
      RemoveAtoms(chars);
      Splice(para, span.first, span.second);
      Edited(s, f, L0);
      return;
    }
  }
  // Whole tables and rows inside the span go as they are.
  std::vector<std::pair<int, int>> removed;
  std::vector<xml_node> gone;
  auto inside = [&](int a, int b) {
    for (auto& r : removed)
      if (a >= r.first && b <= r.second) return true;
    return false;
  };
  std::vector<std::pair<std::pair<int, int>, xml_node>> blocks;
  for (auto& [node, span] : Spans) {
    xml_node n(node);
    // A row or table counts only when it lies wholly in the range. One that is partly covered
    // keeps its cells and loses just the text.
    if ((Is(n, "w:tbl") || Is(n, "w:tr")) && span.first >= s && span.second <= e) blocks.push_back({span, n});
  }
  // By start, and the longer first where starts are equal, so a table comes ahead of its own first
  // row. Its rows are then found inside it and skipped, and no node is removed after its parent
  // has gone.
  std::sort(blocks.begin(), blocks.end(), [](auto& x, auto& y) {
    return x.first.first != y.first.first ? x.first.first < y.first.first : x.first.second > y.first.second;
  });
  for (auto& [span, n] : blocks) {
    if (inside(span.first, span.second)) continue;
    removed.push_back(span);
    gone.push_back(n);
  }
  std::vector<const TWordAtom*> chars;
  std::vector<xml_node> marks;
  for (int i = s; i < e; ++i) {
    if (inside(i, i + 1)) continue;
    const TWordAtom& a = Atoms[i];
    if (a.Kind == 'c' || a.Kind == 'e')
      chars.push_back(&a);
    else if (a.Kind == 'p')
      marks.push_back(xml_node(a.Node));
    else if (a.Kind == 'a' || a.Kind == 'b')
      Touch(xml_node(a.Node));
  }
  for (const TWordAtom* a : chars) Touch(xml_node(a->Node));
  RemoveAtoms(chars);
  for (xml_node n : gone) {
    xml_node parent = n.parent();
    Touch(parent);
    Forget(n);
    parent.remove_child(n);
    // A table whose last row has gone is removed too, since it would stay in the document without
    // a single position.
    if (Is(parent, "w:tbl") && !parent.child("w:tr")) {
      xml_node holder = parent.parent();
      Forget(parent);
      holder.remove_child(parent);
    }
  }
  // The last mark comes first. With p1 and p2 marked ahead of p3, p2's content goes to the front
  // of p3, then p1's goes ahead of that, so each child moves once and the text keeps its order.
  for (auto it = marks.rbegin(); it != marks.rend(); ++it) {
    xml_node p = *it;
    xml_node q = p.next_sibling();
    while (q && !Is(q, "w:p") && !Is(q, "w:tbl") && !Is(q, "w:sectPr")) q = q.next_sibling();
    // With a table or the section's properties next there is no paragraph to join, and this one
    // keeps its mark.
    if (!q || !Is(q, "w:p")) continue;
    Touch(q);
    // The mark holds the paragraph's formatting: the text before it joins
    // the next paragraph, whose mark stays.
    xml_node anchor = q.child("w:pPr");
    for (xml_node c = p.first_child(); c;) {
      xml_node next = c.next_sibling();
      if (!Is(c, "w:pPr")) {
        // The anchor moves on to the child just placed, so the children keep their order. The next
        // sibling is read beforehand because the move takes the child out of its list.
        anchor = anchor ? q.insert_move_after(c, anchor) : q.prepend_move(c);
      }
      c = next;
    }
    Forget(p);
    p.parent().remove_child(p);
  }
  // A body or a cell ends with a paragraph.
  xml_node body = Body();
  xml_node last = body.last_child();
  while (last && Is(last, "w:sectPr")) last = last.previous_sibling();
  if (!last || !Is(last, "w:p")) {
    // The section's properties have to stay the last child of the body, so the new paragraph goes
    // ahead of them.
    xml_node sect = body.child("w:sectPr");
    sect ? body.insert_child_before("w:p", sect) : body.append_child("w:p");
  }
  Changed(s, e, L0);
}

// ---- inserting ---------------------------------------------------------------------

namespace {

xml_node RunProps(xml_node r) { return r.child("w:rPr"); }

xml_node NewRunLike(xml_node parent, xml_node before, xml_node like) {
  xml_node r = before ? parent.insert_child_before("w:r", before) : parent.append_child("w:r");
  if (like) r.append_copy(like);
  return r;
}

}  // namespace

// The position made a boundary between runs: the parent and the node the
// content at p starts with (null: the end of the paragraph p lies in).
static std::pair<xml_node, xml_node> SplitAt(TWordDocImpl& d, int p) {
  d.Index();
  const int n = d.Length();
  // A position past the end is taken as the last atom. From the second mark of a cell or a row's
  // marks the loop below steps back to a paragraph's own atom, since only there is a run boundary
  // to be had.
  if (p >= n) p = n - 1;
  while (p > 0 && (d.Atoms[p].Kind == 'b' || d.Atoms[p].Kind == 'r' || d.Atoms[p].Kind == 's')) --p;
  const TWordAtom& a = d.Atoms[p];
  if (a.Kind == 'p' || a.Kind == 'a') return {xml_node(a.Node), xml_node()};
  xml_node x(a.Node);
  // With offset 2 in "Hello" this element keeps "He" and a new one behind it takes "llo". At
  // offset 0 the element starts at the position already.
  if (a.Kind == 'c' && a.Off > 0) {
    std::string s = x.text().get();
    xml_node t2 = x.parent().insert_child_after("w:t", x);
    t2.append_attribute("xml:space") = "preserve";
    t2.text().set(s.substr(a.Off).c_str());
    x.text().set(s.substr(0, a.Off).c_str());
    if (!x.attribute("xml:space")) x.append_attribute("xml:space") = "preserve";
    x = t2;
    d.Dirty = true;
  }
  xml_node r = x.parent();
  xml_node firstContent = r.first_child();
  while (firstContent && Is(firstContent, "w:rPr")) firstContent = firstContent.next_sibling();
  if (firstContent == x) return {r.parent(), r};
  // The second run takes the first one's properties and all content from x on, so nothing looks
  // different. The parent returned is the run's own and may be a w:hyperlink rather than the
  // paragraph.
  xml_node r2 = r.parent().insert_child_after("w:r", r);
  if (RunProps(r)) r2.append_copy(RunProps(r));
  for (xml_node c = x; c;) {
    xml_node next = c.next_sibling();
    r2.append_move(c);
    c = next;
  }
  // No position changes through a split, but atoms now name the wrong elements or offsets, so they
  // have to be read again before use.
  d.Dirty = true;
  return {r.parent(), r2};
}

xml_node TWordDocImpl::SplitParagraph(int p) {
  // Ends the paragraph at p. The one returned follows it, has the same properties and takes the
  // content from p on. The document grows by one position, the new end mark.
  auto [parent, anchor] = SplitAt(*this, p);
  xml_node para = Ancestor(parent, "w:p");
  Touch(para);
  xml_node q = para.parent().insert_child_after("w:p", para);
  if (xml_node ppr = para.child("w:pPr")) {
    xml_node c = q.append_copy(ppr);
    // A section break stays with the first paragraph. Copied along, it would end a section twice.
    c.remove_child("w:sectPr");
  }
  if (anchor) {
    while (anchor.parent() != para) anchor = anchor.parent();
    for (xml_node c = anchor; c;) {
      xml_node next = c.next_sibling();
      q.append_move(c);
      c = next;
    }
  }
  Dirty = true;
  return q;
}

void TWordDocImpl::InsertText(int p, const std::string& text, xml_node site, uint32_t siteOff) {
  Index();
  const int L0 = Length();
  // The cursor is the position of the next insertion and goes forward with each piece. Letters
  // gather in plain and go in together, so that a long text changes the tree once and not once per
  // letter.
  int cursor = std::clamp(p, 0, L0);
  // Plain text goes into one paragraph, whose index alone is made again.
  xml_node para;
  std::pair<int, int> paraSpan;
  // A tab or a break alone adds a run to its paragraph and no more.
  const bool inPara = text.find_first_of("\r\n") == std::string::npos &&
                      (text.size() == 1 || text.find_first_of("\t\v\f") == std::string::npos);
  if (inPara && L0 > 0) {
    if (site) {
      para = Ancestor(site, "w:p");
    } else {
      int q = std::min(cursor, L0 - 1);
      while (q > 0 && (Atoms[q].Kind == 'b' || Atoms[q].Kind == 'r' || Atoms[q].Kind == 's')) --q;
      const TWordAtom& at = Atoms[q];
      para = at.Kind == 'p' || at.Kind == 'a' ? xml_node(at.Node) : Ancestor(xml_node(at.Node), "w:p");
    }
    // Read before the first change, because Splice wants the place the paragraph had in the old
    // index.
    if (para) paraSpan = Span(para);
  }
  // The measures of para and what holds it are forgotten already.
  bool paraTouched = false;
  std::string plain;
  auto flush = [&] {
    if (plain.empty()) return;
    // A paragraph split, tab or break before this piece has left the index dirty, and the lookup
    // below needs current atoms.
    Index();
    xml_node t;
    uint32_t off = 0;
    // SetText names the element its first deleted character was in, and only the first piece goes
    // there. Later pieces find their place by the cursor.
    if (site) {
      t = site;
      off = siteOff;
      site = xml_node();
    } else {
      const int n = Length();
      int q = std::min(cursor, n - 1);
      while (q > 0 && (Atoms[q].Kind == 'b' || Atoms[q].Kind == 'r' || Atoms[q].Kind == 's')) --q;
      const TWordAtom& at = Atoms[q];
      xml_node para = at.Kind == 'p' || at.Kind == 'a' ? xml_node(at.Node) : Ancestor(xml_node(at.Node), "w:p");
      const TWordAtom* before = q > 0 ? &Atoms[q - 1] : nullptr;
      // Text joins what stands before it in the paragraph and so takes that formatting. Only at
      // the start of a paragraph does it go with what follows.
      if (before && (before->Kind == 'c' || before->Kind == 'e') && Ancestor(xml_node(before->Node), "w:p") == para) {
        if (before->Kind == 'c') {
          t = xml_node(before->Node);
          off = before->Off + before->Len;
        } else {
          xml_node r = xml_node(before->Node).parent();
          // Splitting here first cuts the element's run right behind the element, so the new run
          // can go between the two halves.
          auto [parent, anchor] = SplitAt(*this, q);
          (void)anchor;
          xml_node nr = parent == r.parent() ? r.parent().insert_child_after("w:r", r) : xml_node();
          if (!nr) nr = NewRunLike(para, xml_node(), RunProps(r));
          else if (RunProps(r)) nr.append_copy(RunProps(r));
          t = nr.append_child("w:t");
        }
      } else if (at.Kind == 'c') {
        t = xml_node(at.Node);
        off = at.Off;
      } else if (at.Kind == 'e') {
        auto [parent, anchor] = SplitAt(*this, q);
        xml_node nr = NewRunLike(parent, anchor, RunProps(anchor));
        t = nr.append_child("w:t");
      } else {
        // An empty paragraph: the run takes the mark's properties.
        xml_node like = para.child("w:pPr").child("w:rPr");
        xml_node lastRun;
        for (xml_node r : para.children("w:r")) lastRun = r;
        if (!like && lastRun) like = RunProps(lastRun);
        xml_node nr = para.append_child("w:r");
        if (like) {
          xml_node c = nr.append_copy(like);
          c.set_name("w:rPr");
        }
        t = nr.append_child("w:t");
      }
    }
    std::string s = t.text().get();
    s.insert(std::min<size_t>(off, s.size()), plain);
    t.text().set(s.c_str());
    if (!t.attribute("xml:space")) t.append_attribute("xml:space") = "preserve";
    Touch(t);
    if (para && Ancestor(t, "w:p") == para) paraTouched = true;
    Dirty = true;
    uint32_t len;
    // The cursor counts characters while plain is in bytes, so "é" moves it by one and not by two.
    for (size_t i = 0; i < plain.size(); i += len) {
      DecodeAt(plain, i, len);
      ++cursor;
    }
    plain.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      flush();
      // A carriage return and line feed together make one paragraph end.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      SplitParagraph(cursor);
      ++cursor;
    } else if (c == '\t' || c == '\v' || c == '\f') {
      flush();
      auto [parent, anchor] = SplitAt(*this, cursor);
      xml_node like;
      if (anchor && Is(anchor, "w:r")) like = RunProps(anchor);
      xml_node nr = NewRunLike(parent, anchor, like);
      if (c == '\t') {
        nr.append_child("w:tab");
      } else {
        xml_node br = nr.append_child("w:br");
        if (c == '\f') br.append_attribute("w:type") = "page";
      }
      Touch(nr);
      Dirty = true;
      ++cursor;
    } else {
      plain += c;
    }
  }
  flush();
  // On this way at most one piece went in, and the index was not made again since. Atoms therefore
  // still show the old layout that Splice expects, and after it they match the tree, so the dirty
  // flag set by the insertion can be taken back.
  if (para) {
    if (!paraTouched) Touch(para);
    Splice(para, paraSpan.first, paraSpan.second);
    Dirty = false;
    Edited(p, p, L0);
    return;
  }
  Changed(p, p, L0);
}

// ---- ranges --------------------------------------------------------------------------

namespace {
TWordDocImpl& DocOf(const std::shared_ptr<TWordRangeState>& s) {
  if (!s || !s->Doc) throw Exception("The range belongs to no document");
  return *s->Doc;
}
}  // namespace

// A range without a state reads as empty at 0, while the operations that go through DocOf raise an
// exception for it.
int TWordRange::Start() const { return s_ ? s_->Start : 0; }
int TWordRange::End() const { return s_ ? s_->End : 0; }
void TWordRange::SetStart(int v) {
  TWordDocImpl& d = DocOf(s_);
  // Found marks the range as the last hit of a search, after which the next search goes on behind
  // it. Once the range is set by hand, a search starts from its beginning again.
  s_->Found = false;
  s_->Start = std::clamp(v, 0, d.Length());
  // The end is drawn along rather than refused: [5, 8) with its start set to 10 becomes [10, 10).
  if (s_->End < s_->Start) s_->End = s_->Start;
}
void TWordRange::SetEnd(int v) {
  TWordDocImpl& d = DocOf(s_);
  s_->Found = false;
  s_->End = std::clamp(v, 0, d.Length());
  if (s_->Start > s_->End) s_->Start = s_->End;
}

std::string TWordRange::Text() const {
  TWordDocImpl& d = DocOf(s_);
  d.Index();
  std::string out;
  const int e = std::min<int>(s_->End, static_cast<int>(d.Atoms.size()));
  // End marks come out as their control characters, so a cell holding "Hi" reads as "Hi\r\a".
  for (int i = s_->Start; i < e; ++i) Encode(d.Atoms[i].Ch, out);
  return out;
}

void TWordRange::SetText(const std::string& text) {
  TWordDocImpl& d = DocOf(s_);
  s_->Found = false;
  d.Index();
  const int s = s_->Start;
  // The first character's element and offset are noted before the deletion, so the new text takes
  // the look of the text it replaces and not that of the run before. Pictures and breaks on the
  // way are passed over, and an end mark ends the search.
  xml_node site;
  uint32_t off = 0;
  for (int i = s; i < s_->End && i < static_cast<int>(d.Atoms.size()); ++i) {
    const TWordAtom& a = d.Atoms[i];
    if (a.Kind == 'c') {
      site = xml_node(a.Node);
      off = a.Off;
      break;
    }
    if (a.Kind != 'e') break;
  }
  // The site's own characters before the offset stay, so the offset holds.
  d.DeleteSpan(s, s_->End);
  const int L1 = d.Length();
  if (!text.empty()) d.InsertText(s, text, site, off);
  s_->Start = s;
  // The range ends with the new text. For a cell holding "Hi" at [10, 14), setting "abc" leaves
  // [10, 13), without the cell's end marks.
  s_->End = s + (d.Length() - L1);
}

void TWordRange::Collapse(int Direction) {
  DocOf(s_);
  s_->Found = false;
  if (Direction == wdCollapseStart)
    s_->End = s_->Start;
  else
    s_->Start = s_->End;
}

void TWordRange::InsertBefore(const std::string& text) {
  TWordDocImpl& d = DocOf(s_);
  s_->Found = false;
  const int s = s_->Start, e = s_->End, L0 = d.Length();
  d.InsertText(s, text);
  s_->Start = s;
  // Worked out from the saved end, because the insertion has already moved this range along with
  // the others, and an empty range at s would have stayed empty.
  s_->End = e + (d.Length() - L0);
}

void TWordRange::InsertAfter(const std::string& text) {
  TWordDocImpl& d = DocOf(s_);
  s_->Found = false;
  const int s = s_->Start, e = s_->End, L0 = d.Length();
  d.Index();
  // A range ending with a cell's end takes the text inside the cell.
  int at = e;
  // Two back is ahead of both end marks: in a cell at [10, 14) holding "Hi" the text goes in at
  // 12, and the range still ends with the cell.
  if (e - s >= 2 && e <= static_cast<int>(d.Atoms.size()) && d.Atoms[e - 1].Kind == 'b') at = e - 2;
  d.InsertText(at, text);
  s_->Start = s;
  s_->End = e + (d.Length() - L0);
}

void TWordRange::InsertBreak(int Type) {
  if (Type != wdPageBreak && Type != wdLineBreak) throw Exception("Only page and line breaks can be inserted");
  TWordDocImpl& d = DocOf(s_);
  s_->Found = false;
  if (s_->End > s_->Start) d.DeleteSpan(s_->Start, s_->End);
  const int s = s_->Start, L0 = d.Length();
  // InsertText turns these two characters into w:br elements, so a break takes the same way as one
  // inside a text.
  d.InsertText(s, Type == wdPageBreak ? "\f" : "\v");
  s_->Start = s;
  s_->End = s + (d.Length() - L0);
}

namespace {

// The paragraphs of [s, e), an empty range counting the paragraph it lies in.
std::vector<xml_node> ParagraphsOf(TWordDocImpl& d, int s, int e) {
  d.Index();
  std::vector<xml_node> out;
  const int n = static_cast<int>(d.Atoms.size());
  // An empty range is widened to one position, so [5, 5) looks at atom 5 and finds the paragraph
  // it belongs to.
  e = std::min(std::max(e, s + 1), n);
  for (int i = std::max(s, 0); i < e; ++i) {
    const TWordAtom& a = d.Atoms[i];
    if (a.Kind == 'r' || a.Kind == 's' || a.Kind == 'b') continue;
    xml_node p = a.Kind == 'p' || a.Kind == 'a' ? xml_node(a.Node) : Ancestor(xml_node(a.Node), "w:p");
    // A paragraph's atoms lie together, so comparing with the last one found is enough to list it
    // once.
    if (p && (out.empty() || out.back() != p)) out.push_back(p);
  }
  return out;
}

// A child of a properties element in the place the schema gives it: after
// the children named in before-list order, ahead of the rest.
xml_node PropChild(xml_node props, const char* name, std::initializer_list<const char*> ahead) {
  if (xml_node c = props.child(name)) return c;
  // With w:rStyle and w:color present, w:b lands right after w:rStyle. When none of the names in
  // ahead is there, the new element comes first.
  xml_node after;
  for (xml_node c : props.children())
    for (const char* a : ahead)
      if (Is(c, a)) after = c;
  return after ? props.insert_child_after(name, after) : props.prepend_child(name);
}

xml_node Props(xml_node n, const char* name) {
  if (xml_node c = n.child(name)) return c;
  // Properties come first in the elements this is used for: paragraph, run and cell.
  return n.prepend_child(name);
}

}  // namespace

void TWordRange::SetBold(bool Bold) {
  TWordDocImpl& d = DocOf(s_);
  const int s = s_->Start, e = s_->End;
  // The range's ends become run boundaries, so the runs inside are its own.
  SplitAt(d, e);
  d.Index();
  SplitAt(d, s);
  // The splits put new runs and texts in place of old ones, so the atoms are read again before
  // their nodes are collected. The positions s and e still hold.
  d.Index();
  std::vector<xml_node> runs, marks;
  for (int i = s; i < e && i < static_cast<int>(d.Atoms.size()); ++i) {
    const TWordAtom& a = d.Atoms[i];
    if (a.Kind == 'c' || a.Kind == 'e') {
      xml_node r = xml_node(a.Node).parent();
      if (runs.empty() || runs.back() != r) runs.push_back(r);
    } else if (a.Kind == 'p' || a.Kind == 'a') {
      marks.push_back(xml_node(a.Node));
    }
  }
  auto set = [&](xml_node rpr) {
    xml_node b = PropChild(rpr, "w:b", {"w:rStyle", "w:rFonts"});
    // The element without a value means bold. Switching off writes "0" rather than removing the
    // element, since a style could otherwise make the text bold again.
    b.remove_attribute("w:val");
    if (!Bold) b.append_attribute("w:val") = "0";
  };
  for (xml_node r : runs) {
    set(Props(r, "w:rPr"));
    d.Touch(r);
  }
  for (xml_node p : marks) {
    // The end mark has run properties of its own, and InsertText uses them for text put into an
    // empty paragraph.
    xml_node ppr = Props(p, "w:pPr");
    xml_node rpr = ppr.child("w:rPr");
    if (!rpr) {
      rpr = ppr.child("w:sectPr") ? ppr.insert_child_before("w:rPr", ppr.child("w:sectPr")) : ppr.append_child("w:rPr");
    }
    set(rpr);
    d.Touch(p);
  }
  // No text moved, so ranges and positions stay. The version alone shows Close that the document
  // differs from its file.
  ++d.Version;
}

void TWordRange::SetAlignment(int Alignment) {
  TWordDocImpl& d = DocOf(s_);
  const char* val = Alignment == wdAlignParagraphLeft     ? "left"
                    : Alignment == wdAlignParagraphCenter ? "center"
                    : Alignment == wdAlignParagraphRight  ? "right"
                                                          : "both";
  for (xml_node p : ParagraphsOf(d, s_->Start, s_->End)) {
    xml_node ppr = Props(p, "w:pPr");
    xml_node jc = ppr.child("w:jc");
    if (!jc) {
      // The names are in the order the schema has them after w:jc, so the first one present is the
      // earliest element the new one must precede.
      xml_node next;
      for (const char* later : {"w:textDirection", "w:textAlignment", "w:textboxTightWrap", "w:outlineLvl",
                                "w:divId", "w:cnfStyle", "w:rPr", "w:sectPr", "w:pPrChange"})
        if (!next) next = ppr.child(later);
      jc = next ? ppr.insert_child_before("w:jc", next) : ppr.append_child("w:jc");
    }
    jc.remove_attribute("w:val");
    jc.append_attribute("w:val") = val;
    d.Touch(p);
  }
  ++d.Version;
}

void TWordRange::SetCellWidth(double Points) {
  TWordDocImpl& d = DocOf(s_);
  // A twip is a twentieth of a point, rounded to the nearest: 72.03 points are 1440.6 and become
  // 1441.
  const int twips = static_cast<int>(Points * 20 + 0.5);
  std::vector<xml_node> cells;
  for (xml_node p : ParagraphsOf(d, s_->Start, s_->End))
    if (xml_node tc = Ancestor(p, "w:tc"); tc && (cells.empty() || cells.back() != tc)) cells.push_back(tc);
  if (cells.empty()) throw Exception("The range is not in a table cell");
  for (xml_node tc : cells) {
    xml_node w = PropChild(Props(tc, "w:tcPr"), "w:tcW", {"w:cnfStyle"});
    w.remove_attribute("w:w");
    w.remove_attribute("w:type");
    w.append_attribute("w:w") = twips;
    w.append_attribute("w:type") = "dxa";
    // The grid column under the cell, which readers lay the table out by.
    int col = 0;
    for (xml_node c = tc.previous_sibling("w:tc"); c; c = c.previous_sibling("w:tc")) ++col;
    xml_node tbl = Ancestor(tc, "w:tbl");
    int k = 0;
    for (xml_node g : tbl.child("w:tblGrid").children("w:gridCol"))
      if (k++ == col) {
        g.remove_attribute("w:w");
        g.append_attribute("w:w") = twips;
      }
    d.Touch(tbl);
  }
  ++d.Version;
}

void TWordRange::Delete() {
  TWordDocImpl& d = DocOf(s_);
  s_->Found = false;
  d.DeleteSpan(s_->Start, s_->End);
  s_->End = s_->Start;
}

void TWordRange::Select() {
  TWordDocImpl& d = DocOf(s_);
  if (d.App) d.App->SelectionRange = *this;
}

TWordTables TWordRange::Tables() const {
  TWordDocImpl& d = DocOf(s_);
  d.Index();
  std::vector<void*> t;
  // Only tables directly in the body are looked at, so one nested in a cell is not listed. An
  // empty range counts as one position.
  const int s = s_->Start, e = std::max(s_->End, s_->Start + 1);
  for (xml_node c : d.Body().children("w:tbl")) {
    auto span = d.Span(c);
    if (span.first < e && span.second > s) t.push_back(c.internal_object());
  }
  return TWordTables(&d, std::move(t));
}

TWordParagraphs TWordRange::Paragraphs() const {
  TWordDocImpl& d = DocOf(s_);
  d.Index();
  std::vector<std::pair<int, void*>> found;
  const int s = s_->Start, e = std::max(s_->End, s_->Start + 1);
  for (auto& [node, span] : d.Spans)
    if (Is(xml_node(node), "w:p") && span.first < e && span.second > s) found.push_back({span.first, node});
  // Members are numbered in document order. No two paragraphs start at the same place, because
  // each has at least its end mark.
  std::sort(found.begin(), found.end());
  std::vector<void*> p;
  for (auto& f : found) p.push_back(f.second);
  return TWordParagraphs(&d, std::move(p));
}

TWordRange TWordParagraphs::Item(int i) const {
  // Members count from 1. The span is looked up at each call, so it is right after edits
  // elsewhere, but the paragraph itself must still be in the document.
  if (i < 1 || i > Count()) WordNoMember();
  auto span = d_->Span(xml_node(static_cast<pugi::xml_node_struct*>(p_[i - 1])));
  return TWordRange(d_->NewRange(span.first, span.second));
}

void TWordRange::Copy() const {
  TWordDocImpl& d = DocOf(s_);
  if (d.App) d.App->Clipboard = d.Copy(s_->Start, s_->End);
}

void TWordRange::Cut() {
  TWordDocImpl& d = DocOf(s_);
  s_->Found = false;
  if (d.App) d.App->Clipboard = d.Copy(s_->Start, s_->End);
  d.DeleteSpan(s_->Start, s_->End);
  s_->End = s_->Start;
}

void TWordRange::Paste() {
  TWordDocImpl& d = DocOf(s_);
  s_->Found = false;
  // With nothing to paste the range keeps its content, as the deletion comes only after this test.
  if (!d.App || !d.App->Clipboard) return;
  if (s_->End > s_->Start) d.DeleteSpan(s_->Start, s_->End);
  const int s = s_->Start, L0 = d.Length();
  auto clip = d.App->Clipboard;  // the buffer may be replaced meanwhile
  d.Paste(s, *clip);
  s_->Start = s;
  s_->End = s + (d.Length() - L0);
}

// ---- find ------------------------------------------------------------------------------

bool TWordFind::Execute(const std::string& FindText, bool MatchCase, bool, bool MatchWildcards, bool, bool,
                        bool Forward, int Wrap, bool, const std::string&, int Replace) {
  TWordDocImpl& d = DocOf(s_);
  if (!Forward || Wrap != 0 || Replace != 0) throw Exception("Only a forward search without wrap or replace is supported");
  d.Index();
  const int n = d.Length();
  // A collapsed range searches on to the end of the document.
  const int from = s_->Found ? s_->End : s_->Start;
  const int to = s_->End > s_->Start && !s_->Found ? s_->End : n;
  std::u32string text;
  text.reserve(static_cast<size_t>(to - from));
  for (int i = from; i < to; ++i) text += d.Atoms[i].Ch;
  TPattern pat(FindText, MatchWildcards, MatchCase);
  if (pat.T.empty()) return false;
  for (int i = 0; i < static_cast<int>(text.size()); ++i) {
    // A pattern starting with a literal passes over most places by one comparison, without a call
    // to Match.
    if (pat.T[0].Kind == 'l' && (MatchCase ? text[i] != pat.T[0].Ch : Fold(text[i]) != Fold(pat.T[0].Ch))) continue;
    const int j = pat.Match(text, 0, i, 0);
    // Empty matches do not count, so a pattern of just a star or a word border finds nothing.
    if (j > i) {
      s_->Start = from + i;
      s_->End = from + j;
      s_->Found = true;
      return true;
    }
  }
  return false;
}

// ---- tables ----------------------------------------------------------------------------

namespace {
xml_node N(void* p) { return xml_node(static_cast<pugi::xml_node_struct*>(p)); }

xml_node NthChild(xml_node parent, const char* name, int i) {
  if (i < 1) WordNoMember();
  // A fill asks for the cells of its newest row, ever further down: the
  // names are compared inline, not by a library call per sibling.
  const auto named = [name](xml_node c) {
    const char* a = c.name();
    const char* b = name;
    for (; *b; ++a, ++b)
      if (*a != *b) return false;
    return *a == 0;
  };
  int k = 0;
  for (xml_node c = parent.first_child(); c; c = c.next_sibling())
    if (named(c) && ++k == i) return c;
  // Reached when parent has fewer than i children of that name.
  WordNoMember();
}
}  // namespace

TWordTableRef TWordTables::Item(int i) const {
  if (i < 1 || i > Count()) WordNoMember();
  return TWordTableRef(d_, t_[i - 1]);
}

int TWordRowsRef::Count() const {
  int k = 0;
  for (xml_node c : N(t_).children("w:tr")) (void)c, ++k;
  return k;
}

TWordRowRef TWordRowsRef::Item(int i) const { return TWordRowRef(d_, NthChild(N(t_), "w:tr", i).internal_object()); }

TWordRowRef TWordRowsRef::Add(const TWordRowRef& BeforeRow) {
  const int L0 = d_->Length();
  xml_node before = N(BeforeRow.n_);
  // Read before the copy goes in: the new row takes this position, and the row before which it
  // stands moves behind it.
  const int at = d_->Span(before).first;
  xml_node row = CopyEmptyRow(N(t_), before);
  d_->Touch(N(t_));
  d_->CopiedEmpty(row, before);
  // Start and end are equal, so this only inserts. A row of three empty cells adds 3 * 2 + 2 = 8
  // atoms, the table's span grows by 8 and the following rows move by as much.
  d_->Splice(row, at, at);
  d_->Edited(at, at, L0);
  return TWordRowRef(d_, row.internal_object());
}

TWordRange TWordRowRef::Range() const {
  auto span = d_->Span(N(n_));
  return TWordRange(d_->NewRange(span.first, span.second));
}

TWordRange TWordRowRef::Cell(int Column) const {
  auto span = d_->Span(NthChild(N(n_), "w:tc", Column));
  return TWordRange(d_->NewRange(span.first, span.second));
}

void TWordRowRef::Delete() {
  const int L0 = d_->Length();
  xml_node tr = N(n_);
  auto span = d_->Span(tr);
  xml_node tbl = tr.parent();
  d_->Touch(tbl);
  d_->Forget(tr);
  if (tr.next_sibling("w:tr") || tr.previous_sibling("w:tr")) {
    // The index is mended while the row is still in the table, because Splice reads the row's
    // parents and the nodes inside it.
    d_->Splice(tr, span.first, span.second, true);
    tbl.remove_child(tr);
    d_->Edited(span.first, span.second, L0);
    return;
  }
  // The last row takes its table along, as a table without rows has no place in the index.
  tbl.remove_child(tr);
  d_->Forget(tbl);
  tbl.parent().remove_child(tbl);
  d_->Changed(span.first, span.second, L0);
}

// 0 is automatic, 2 exact and 1 at least. A height given without a rule counts as 1.
int TWordRowRef::HeightRule() const {
  xml_node h = N(n_).child("w:trPr").child("w:trHeight");
  if (!h) return 0;
  const std::string rule = h.attribute("w:hRule").value();
  return rule == "exact" ? 2 : rule == "auto" ? 0 : 1;
}

int TWordTableRef::ColumnsCount() const {
  int k = 0;
  for (xml_node c : N(t_).child("w:tblGrid").children("w:gridCol")) (void)c, ++k;
  // The grid decides where there is one. Otherwise the row with the most cells gives the number.
  if (k) return k;
  for (xml_node tr : N(t_).children("w:tr")) {
    int m = 0;
    for (xml_node tc : tr.children("w:tc")) (void)tc, ++m;
    k = std::max(k, m);
  }
  return k;
}

TWordRange TWordTableRef::Cell(int Row, int Column) const {
  xml_node tc = NthChild(NthChild(N(t_), "w:tr", Row), "w:tc", Column);
  auto span = d_->Span(tc);
  return TWordRange(d_->NewRange(span.first, span.second));
}

TWordRange TWordTableRef::Range() const {
  auto span = d_->Span(N(t_));
  return TWordRange(d_->NewRange(span.first, span.second));
}

void TWordTableRef::Delete() {
  auto span = d_->Span(N(t_));
  // The range covers the table completely, so it goes as one block and not as text.
  d_->DeleteSpan(span.first, span.second);
}

TWordTableRef TWordDoc::TablesAdd(const TWordRange& Range, int NumRows, int NumColumns) {
  if (NumRows < 1 || NumColumns < 1) throw Exception("The number must be between 1 and 63");
  TWordDocImpl& d = *d_;
  if (Range.s_ && Range.s_->Doc != &d) throw Exception("The range belongs to another document");
  d.Index();
  const int L0 = d.Length();
  const int p = std::clamp(Range.Start(), 0, L0 - 1);
  const TWordAtom& a = d.Atoms[p];
  xml_node para = a.Kind == 'p' || a.Kind == 'a' ? xml_node(a.Node) : Ancestor(xml_node(a.Node), "w:p");
  if (!para || Ancestor(para, "w:tc")) throw Exception("Tables can be added only outside tables");
  // The table goes before the paragraph the position starts.
  if (d.Span(para).first < p) para = d.SplitParagraph(p);
  // Where the position lay inside a paragraph, para is by now its second half, so the table comes
  // between the two halves.
  xml_node body = para.parent();
  // The text width of the section, shared out evenly.
  xml_node sect = d.Body().child("w:sectPr");
  const int pageW = sect.child("w:pgSz").attribute("w:w").as_int(11906);
  const int left = sect.child("w:pgMar").attribute("w:left").as_int(1440);
  const int right = sect.child("w:pgMar").attribute("w:right").as_int(1440);
  // With the widths assumed when the section states none, three columns get (11906 - 1440 - 1440)
  // / 3 = 3008 each. The lower bound keeps a column at 1 when margins or a large number of columns
  // use up the page.
  const int colW = std::max(1, (pageW - left - right) / NumColumns);
  xml_node tbl = body.insert_child_before("w:tbl", para);
  xml_node pr = tbl.append_child("w:tblPr");
  xml_node tw = pr.append_child("w:tblW");
  tw.append_attribute("w:w") = 0;
  tw.append_attribute("w:type") = "auto";
  xml_node borders = pr.append_child("w:tblBorders");
  for (const char* side : {"w:top", "w:left", "w:bottom", "w:right", "w:insideH", "w:insideV"}) {
    xml_node b = borders.append_child(side);
    b.append_attribute("w:val") = "single";
    b.append_attribute("w:sz") = 4;
    b.append_attribute("w:space") = 0;
    b.append_attribute("w:color") = "auto";
  }
  xml_node grid = tbl.append_child("w:tblGrid");
  for (int c = 0; c < NumColumns; ++c) grid.append_child("w:gridCol").append_attribute("w:w") = colW;
  for (int r = 0; r < NumRows; ++r) {
    xml_node tr = tbl.append_child("w:tr");
    for (int c = 0; c < NumColumns; ++c) {
      xml_node tc = tr.append_child("w:tc");
      xml_node w = tc.append_child("w:tcPr").append_child("w:tcW");
      w.append_attribute("w:w") = colW;
      w.append_attribute("w:type") = "dxa";
      // The empty paragraph gives the cell its two end positions, and TWordTableRef::Cell needs
      // them to find it.
      tc.append_child("w:p");
    }
  }
  d.Touch(body);
  d.Dirty = true;
  d.Changed(p, p, L0);
  return TWordTableRef(&d, tbl.internal_object());
}

// ---- copy and paste --------------------------------------------------------------------

std::shared_ptr<TWordApp::TFragment> TWordDocImpl::Copy(int s, int e) {
  Index();
  auto f = std::make_shared<TWordApp::TFragment>();
  // The fragment shares the package, so a paste can still fetch pictures and styles from it after
  // the source document was closed.
  f->Source = Pkg;
  xml_node root = f->Blocks.append_child("frag");
  const int n = Length();
  // The last paragraph's end may be missing from the range and the copy still counts as whole.
  f->WholeDocument = s <= 0 && e >= n - 1;
  for (xml_node b : Body().children()) {
    const bool para = Is(b, "w:p");
    if (!para && !Is(b, "w:tbl")) continue;
    auto span = Span(b);
    if (!(span.first < std::max(e, s + 1) && span.second > s)) continue;
    if (!para) {
      // The table with only its rows inside the range: copying every row of
      // a long table to drop all but its tail cost more than the rest.
      xml_node c = root.append_child(b.name());
      for (pugi::xml_attribute a : b.attributes()) c.append_copy(a);
      for (xml_node ch : b.children()) {
        if (ch.type() == pugi::node_element && Is(ch, "w:tr")) {
          auto rs = Span(ch);
          if (!(rs.first < std::max(e, s + 1) && rs.second > s)) continue;
        }
        c.append_copy(ch);
      }
      continue;
    }
    // Only the part of the paragraph inside the range.
    xml_node c = root.append_copy(b);
    std::vector<TWordAtom> local;
    TWalker w{local, nullptr};
    w.Para(c, xml_node());
    std::vector<const TWordAtom*> cut;
    for (int i = 0; i < static_cast<int>(local.size()); ++i) {
      const int pos = span.first + i;
      if ((pos < s || pos >= e) && local[i].Kind != 'p') cut.push_back(&local[i]);
    }
    RemoveAtoms(cut);
  }
  if (f->WholeDocument)
    if (xml_node sect = Body().child("w:sectPr")) root.append_copy(sect);
  return f;
}

namespace {

struct TRels {
  pugi::xml_document D;
  xml_node Root;
  void Load(const TWordPackage& pkg, const std::string& name) {
    // A missing or unreadable part is replaced by an empty list, so callers can look up and add
    // relationships without asking whether there was one.
    if (!ReadXml(pkg, name, D) || !D.child("Relationships")) {
      D.reset();
      Root = D.append_child("Relationships");
      Root.append_attribute("xmlns") = "http://schemas.openxmlformats.org/package/2006/relationships";
    } else {
      Root = D.child("Relationships");
    }
  }
  xml_node ById(const std::string& id) {
    for (xml_node r : Root.children("Relationship"))
      if (id == r.attribute("Id").value()) return r;
    return {};
  }
  std::string FreeId() {
    for (int k = 1;; ++k) {
      const std::string id = "rId" + std::to_string(k);
      if (!ById(id)) return id;
    }
  }
};

void EnsureDefault(TWordPackage& pkg, const std::string& ext, const std::string& type) {
  pugi::xml_document ct;
  if (!ReadXml(pkg, "[Content_Types].xml", ct)) return;
  xml_node types = ct.child("Types");
  // An extension already listed keeps the type it has, even when another was asked for.
  for (xml_node d : types.children("Default"))
    if (ext == d.attribute("Extension").value()) return;
  xml_node d = types.prepend_child("Default");
  d.append_attribute("Extension") = ext.c_str();
  d.append_attribute("ContentType") = type.c_str();
  pkg.Parts["[Content_Types].xml"] = ToXml(ct);
}

void EnsureOverride(TWordPackage& pkg, const std::string& part, const std::string& type) {
  pugi::xml_document ct;
  if (!ReadXml(pkg, "[Content_Types].xml", ct)) return;
  xml_node types = ct.child("Types");
  for (xml_node o : types.children("Override"))
    if ("/" + part == o.attribute("PartName").value()) return;
  // Part names in this list start with a slash, unlike the keys of Parts.
  xml_node o = types.append_child("Override");
  o.append_attribute("PartName") = ("/" + part).c_str();
  o.append_attribute("ContentType") = type.c_str();
  pkg.Parts["[Content_Types].xml"] = ToXml(ct);
}

// Brings what the pasted blocks refer to from the source package: the parts
// of their relationships (pictures) under ids free in the target, and the
// styles and numbering they name.
void ImportResources(TWordPackage& to, const TWordPackage& from, const std::vector<xml_node>& blocks) {
  TRels src, dst;
  src.Load(from, RelsNameOf(from.DocumentPart));
  dst.Load(to, RelsNameOf(to.DocumentPart));
  bool relsChanged = false;
  // From the source's ids to those in the target, so a picture used several times gets one
  // relationship.
  std::map<std::string, std::string> renamed;
  std::function<void(xml_node)> walk = [&](xml_node n) {
    for (pugi::xml_attribute a : n.attributes()) {
      const std::string an = a.name();
      if (an != "r:embed" && an != "r:id" && an != "r:link") continue;
      const std::string id = a.value();
      auto it = renamed.find(id);
      if (it != renamed.end()) {
        a.set_value(it->second.c_str());
        continue;
      }
      xml_node rel = src.ById(id);
      if (!rel) continue;
      const std::string target = rel.attribute("Target").value();
      const std::string type = rel.attribute("Type").value();
      xml_node have = dst.ById(id);
      // The same id with the same target, type and bytes can stay as it is. This is where the
      // references end up after a new document took over the whole package.
      if (have && target == have.attribute("Target").value() && type == have.attribute("Type").value() &&
          (std::strcmp(rel.attribute("TargetMode").value(), "External") == 0 ||
           to.Part(Dir(to.DocumentPart) + target) == from.Part(Dir(from.DocumentPart) + target))) {
        renamed[id] = id;
        continue;
      }
      std::string newTarget = target;
      if (std::strcmp(rel.attribute("TargetMode").value(), "External") != 0) {
        const std::string bytes = from.Part(Dir(from.DocumentPart) + target);
        const size_t dot = target.rfind('.');
        const std::string stem = dot == std::string::npos ? target : target.substr(0, dot);
        const std::string ext = dot == std::string::npos ? "" : target.substr(dot);
        // A name taken by other content gets a number: "media/image1.png" becomes
        // "media/image1_1.png", then "_2". The search also stops at a name that holds the same
        // bytes, which is then shared.
        for (int k = 1; to.Parts.count(Dir(to.DocumentPart) + newTarget) &&
                        to.Part(Dir(to.DocumentPart) + newTarget) != bytes;
             ++k)
          newTarget = stem + "_" + std::to_string(k) + ext;
        to.Parts[Dir(to.DocumentPart) + newTarget] = bytes;
        if (!ext.empty()) {
          const std::string e = ext.substr(1);
          const std::string mime = e == "png" ? "image/png" : e == "jpeg" || e == "jpg" ? "image/jpeg"
                                   : e == "gif" ? "image/gif" : "application/octet-stream";
          EnsureDefault(to, e, mime);
        }
      }
      const std::string newId = dst.FreeId();
      xml_node r = dst.Root.append_copy(rel);
      r.attribute("Id").set_value(newId.c_str());
      r.attribute("Target").set_value(newTarget.c_str());
      relsChanged = true;
      renamed[id] = newId;
      a.set_value(newId.c_str());
    }
    for (xml_node c : n.children()) walk(c);
  };
  for (xml_node b : blocks) walk(b);
  // Has to be stored before the numbering is handled, because that step may load the relationships
  // from the package again and add to them.
  if (relsChanged) to.Parts[RelsNameOf(to.DocumentPart)] = ToXml(dst.D);

  // Styles the target lacks, with the styles they are based on.
  pugi::xml_document ss, ds;
  if (ReadXml(from, "word/styles.xml", ss) && ReadXml(to, "word/styles.xml", ds)) {
    std::set<std::string> have;
    for (xml_node s : ds.child("w:styles").children("w:style")) have.insert(s.attribute("w:styleId").value());
    bool changed = false;
    std::function<void(const std::string&)> need = [&](const std::string& id) {
      if (id.empty() || have.count(id)) return;
      for (xml_node s : ss.child("w:styles").children("w:style")) {
        if (id != s.attribute("w:styleId").value()) continue;
        // Noted before its relatives are followed, because a paragraph style and its linked
        // character style name each other and the calls would not end. A style id the target
        // already has keeps the target's definition.
        have.insert(id);
        ds.child("w:styles").append_copy(s);
        changed = true;
        need(s.child("w:basedOn").attribute("w:val").value());
        need(s.child("w:link").attribute("w:val").value());
      }
    };
    std::function<void(xml_node)> styles = [&](xml_node n) {
      if (Is(n, "w:pStyle") || Is(n, "w:rStyle") || Is(n, "w:tblStyle")) need(n.attribute("w:val").value());
      for (xml_node c : n.children()) styles(c);
    };
    for (xml_node b : blocks) styles(b);
    if (changed) {
      to.Parts["word/styles.xml"] = ToXml(ds);
      ++to.PartsVersion;
    }
  }

  // Numbering: the target takes the source's definitions under ids of its own.
  pugi::xml_document sn;
  if (!ReadXml(from, "word/numbering.xml", sn)) return;
  std::set<std::string> used;
  std::function<void(xml_node)> nums = [&](xml_node n) {
    if (Is(n, "w:numId")) used.insert(n.attribute("w:val").value());
    for (xml_node c : n.children()) nums(c);
  };
  for (xml_node b : blocks) nums(b);
  // Number 0 means no list and has no definition.
  used.erase("0");
  if (used.empty()) return;
  pugi::xml_document dn;
  if (!ReadXml(to, "word/numbering.xml", dn)) {
    dn.reset();
    // The root is copied for its namespace attributes, and its definitions are dropped again.
    dn.append_copy(sn.child("w:numbering")).remove_children();
    TRels r2;
    r2.Load(to, RelsNameOf(to.DocumentPart));
    xml_node rel = r2.Root.append_child("Relationship");
    rel.append_attribute("Id") = r2.FreeId().c_str();
    rel.append_attribute("Type") = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering";
    rel.append_attribute("Target") = "numbering.xml";
    to.Parts[RelsNameOf(to.DocumentPart)] = ToXml(r2.D);
    EnsureOverride(to, "word/numbering.xml",
                   "application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml");
  }
  xml_node droot = dn.child("w:numbering");
  // New ids go on from the highest in the target. With w:num up to 3 and w:abstractNum up to 2,
  // the first list brought in becomes w:num 4 with abstract 3.
  int maxNum = 0, maxAbs = 0;
  for (xml_node x : droot.children("w:num")) maxNum = std::max(maxNum, x.attribute("w:numId").as_int());
  for (xml_node x : droot.children("w:abstractNum")) maxAbs = std::max(maxAbs, x.attribute("w:abstractNumId").as_int());
  std::map<std::string, std::string> numMap;
  for (const std::string& id : used) {
    for (xml_node num : sn.child("w:numbering").children("w:num")) {
      if (id != num.attribute("w:numId").value()) continue;
      const std::string absId = num.child("w:abstractNumId").attribute("w:val").value();
      for (xml_node abs : sn.child("w:numbering").children("w:abstractNum")) {
        if (absId != abs.attribute("w:abstractNumId").value()) continue;
        // The schema wants the abstract definitions ahead of all w:num elements, so appending at
        // the end would be wrong once there is one.
        xml_node firstNum = droot.child("w:num");
        xml_node a2 = firstNum ? droot.insert_copy_before(abs, firstNum) : droot.append_copy(abs);
        a2.attribute("w:abstractNumId").set_value(++maxAbs);
      }
      xml_node n2 = droot.append_copy(num);
      n2.attribute("w:numId").set_value(++maxNum);
      n2.child("w:abstractNumId").attribute("w:val").set_value(maxAbs);
      numMap[id] = std::to_string(maxNum);
    }
  }
  std::function<void(xml_node)> renum = [&](xml_node n) {
    // Each reference is replaced once, after the map is complete. A new id may equal another
    // list's old one, so mapping it a second time would lead to the wrong list.
    if (Is(n, "w:numId")) {
      auto it = numMap.find(n.attribute("w:val").value());
      if (it != numMap.end()) n.attribute("w:val").set_value(it->second.c_str());
    }
    for (xml_node c : n.children()) renum(c);
  };
  for (xml_node b : blocks) renum(b);
  to.Parts["word/numbering.xml"] = ToXml(dn);
}

}  // namespace

void TWordDocImpl::Paste(int p, const TWordApp::TFragment& f) {
  Index();
  const int L0 = Length();
  // Only a new document into which nothing was pasted this way, given a whole other document,
  // takes the package over. Fresh is cleared afterwards, so later pastes bring in just what they
  // refer to.
  if (f.Source.get() != Pkg.get() && Pkg->Fresh && f.WholeDocument) {
    // The new document takes the whole package of the one pasted into it:
    // styles, theme, numbering, headers, footers, pictures and the page.
    for (auto& [name, data] : f.Source->Parts)
      if (name != f.Source->DocumentPart) Pkg->Parts[name] = data;
    Pkg->DocumentPart = f.Source->DocumentPart;
    if (xml_node sect = f.Blocks.child("frag").child("w:sectPr")) {
      xml_node body = Body();
      body.remove_child("w:sectPr");
      body.append_copy(sect);
    }
    Pkg->Fresh = false;
    ++Pkg->PartsVersion;
  }
  p = std::clamp(p, 0, L0 - 1);
  const TWordAtom& a = Atoms[p];
  xml_node para = a.Kind == 'p' || a.Kind == 'a' ? xml_node(a.Node) : Ancestor(xml_node(a.Node), "w:p");
  if (a.Kind == 'r' || a.Kind == 's' || a.Kind == 'b') {
    // Between rows: before the table's next paragraph.
    xml_node tbl = Ancestor(xml_node(a.Node), "w:tbl");
    para = tbl.next_sibling("w:p");
    if (!para) para = tbl.parent().insert_child_after("w:p", tbl);
  } else if (Span(para).first != p) {
    // The blocks go before para, so inside a paragraph the second half becomes the place to insert
    // at.
    para = SplitParagraph(p);
  }
  xml_node container = para.parent();
  std::vector<xml_node> inserted;
  xml_node lastBlock;
  for (xml_node b : f.Blocks.child("frag").children()) {
    if (!Is(b, "w:p") && !Is(b, "w:tbl")) continue;
    inserted.push_back(container.insert_copy_before(b, para));
    lastBlock = b;
  }
  // Works on the inserted copies, whose ids it rewrites. The fragment stays as it was and can be
  // pasted again.
  if (f.Source.get() != Pkg.get()) ImportResources(*Pkg, *f.Source, inserted);
  Index();
  bool empty = true;
  for (xml_node c : para.children())
    if (!Is(c, "w:pPr")) empty = false;
  // Where the blocks end with a paragraph, the empty one they were put before would be left over
  // as a blank line. After a table it stays, because a paragraph has to follow, and so does one
  // that carries a section break.
  if (empty && lastBlock && Is(lastBlock, "w:p") && !para.child("w:pPr").child("w:sectPr")) {
    Forget(para);
    container.remove_child(para);
  }
  Touch(container);
  Dirty = true;
  Changed(p, p, L0);
}

// ---- documents and the application -------------------------------------------------

TWordRange TWordDoc::Range() const { return TWordRange(d_->NewRange(0, d_->Length())); }
TWordRange TWordDoc::Range(int Start, int End) const { return TWordRange(d_->NewRange(Start, End)); }
int TWordDoc::PagesCount() const { return d_->Pages(); }

std::string TWordDoc::DocumentXml() const { return ToXml(d_->Pkg->Document); }

namespace {

struct TZipDiscard {
  // Covers the ways out by an exception, where nothing may be written.
  void operator()(zip_t* z) const { zip_discard(z); }
};

// The package written beside its target and renamed over it, so a failure
// never leaves half a document under the name. Deflated at the fastest
// level: a collected document is written again after every record, and
// XML parts shrink nearly as well that way.
void WritePackage(const TWordPackage& pkg, const std::string& FileName) {
  const std::string temp = FileName + ".tmp";
  // Removes the temporary file and gives back the exception to throw. A code passed in is worked
  // out before the call, so the removal cannot overwrite errno first.
  auto fail = [&](int code) -> EInOutError {
    std::remove(temp.c_str());
    return EInOutError("Cannot write the document " + FileName, code);
  };
  int err = 0;
  std::unique_ptr<zip_t, TZipDiscard> z(zip_open(temp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err));
  if (!z) throw fail(SystemErrorCode(errno));
  auto add = [&](const std::string& name, const std::string& data) {
    // libzip reads the buffer at zip_close; the package outlives it.
    zip_source_t* src = zip_source_buffer(z.get(), data.data(), data.size(), 0);
    const zip_int64_t at = src ? zip_file_add(z.get(), name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) : -1;
    if (at < 0) {
      // A source belongs to the archive once it was added. After a failed call it is still the
      // caller's to free.
      if (src) zip_source_free(src);
      throw fail(0);
    }
    zip_set_file_compression(z.get(), static_cast<zip_uint64_t>(at), ZIP_CM_DEFLATE, 1);
  };
  // The content types first, as readers expect.
  static const std::string noTypes;
  auto types = pkg.Parts.find("[Content_Types].xml");
  add("[Content_Types].xml", types == pkg.Parts.end() ? noTypes : types->second);
  for (auto& [name, data] : pkg.Parts)
    if (name != "[Content_Types].xml") add(name, data);
  if (zip_close(z.get()) != 0) throw fail(0);
  // A successful zip_close has freed the handle, so the pointer gives it up. After a failed one it
  // is still valid and is discarded.
  z.release();
  if (std::rename(temp.c_str(), FileName.c_str()) != 0) throw fail(SystemErrorCode(errno));
}

}  // namespace

namespace {
// What a file on disk looked like: its time and size.
std::pair<fs::file_time_type, uintmax_t> StampOf(const std::string& file) {
  std::error_code ec;
  const auto t = fs::last_write_time(file, ec);
  const auto n = fs::file_size(file, ec);
  // A file that cannot be looked at gives the default time and size 0.
  return {ec ? fs::file_time_type() : t, ec ? 0 : n};
}
std::string AbsoluteOf(const std::string& file) {
  std::error_code ec;
  // Makes a relative and an absolute way of writing the same path compare equal. Only the text is
  // treated, so links are not followed.
  return fs::absolute(file, ec).lexically_normal().string();
}
}  // namespace

void TWordDoc::SaveAs(const std::string& FileName) {
  TWordPackage& pkg = *d_->Pkg;
  // Edits live in the tree alone, and the main part's text is out of date until this line.
  pkg.Parts[pkg.DocumentPart] = ToXml(pkg.Document);
  WritePackage(pkg, FileName);
  // Set only after the package was written, so a failed save leaves the document marked as
  // changed. The stamp is taken last, from the finished file.
  d_->FileName = FileName;
  d_->SavedVersion = d_->Version;
  d_->SavedPath = AbsoluteOf(FileName);
  d_->SavedStamp = StampOf(FileName);
}

void TWordDoc::Save() {
  if (d_->FileName.empty()) throw Exception("The document has no file to be saved to");
  SaveAs(d_->FileName);
}

void TWordDoc::Protect(int Type, bool, const std::string&) {
  if (Type != wdAllowOnlyFormFields) throw Exception("Only forms protection is supported");
  TWordPackage& pkg = *d_->Pkg;
  pugi::xml_document s;
  // Without readable settings three things are needed: the part, a relationship from the main part
  // to it, and its content type.
  if (!ReadXml(pkg, "word/settings.xml", s)) {
    s.reset();
    xml_node root = s.append_child("w:settings");
    root.append_attribute("xmlns:w") = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
    TRels r;
    r.Load(pkg, RelsNameOf(pkg.DocumentPart));
    xml_node rel = r.Root.append_child("Relationship");
    rel.append_attribute("Id") = r.FreeId().c_str();
    rel.append_attribute("Type") = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings";
    rel.append_attribute("Target") = "settings.xml";
    pkg.Parts[RelsNameOf(pkg.DocumentPart)] = ToXml(r.D);
    EnsureOverride(pkg, "word/settings.xml",
                   "application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml");
  }
  xml_node root = s.child("w:settings");
  // An earlier protection is replaced, so the element occurs once.
  root.remove_child("w:documentProtection");
  xml_node p = root.prepend_child("w:documentProtection");
  p.append_attribute("w:edit") = "forms";
  p.append_attribute("w:enforcement") = "1";
  pkg.Parts["word/settings.xml"] = ToXml(s);
  d_->Protected = true;
  ++d_->Version;
}

void TWordDoc::Close() {
  // The application keeps one closed document, the last that was closed unchanged after a save.
  // SavedPath is filled by SaveAs, so a document only opened and closed is not kept.
  if (!d_->App) return;
  // A document closed as it was saved opens again from memory, while its
  // file is as it was written: a collected document is reopened after
  // every record.
  if (d_->SavedVersion == d_->Version && !d_->SavedPath.empty()) d_->App->closed_ = d_;
  auto& docs = d_->App->docs_;
  docs.erase(std::remove(docs.begin(), docs.end(), d_), docs.end());
}

TWordApp::TWordApp() = default;
TWordApp::~TWordApp() = default;

namespace {
// Compares without regard to ASCII case, so ".DOC" counts as ".doc".
bool EndsWith(const std::string& s, const std::string& e) {
  if (s.size() < e.size()) return false;
  for (size_t i = 0; i < e.size(); ++i)
    if (Fold(static_cast<unsigned char>(s[s.size() - e.size() + i])) != Fold(static_cast<unsigned char>(e[i])))
      return false;
  return true;
}
// Gives what the file has when it is shorter than n, and an empty string when it cannot be opened.
std::string Head(const std::string& path, size_t n) {
  std::ifstream in(path, std::ios::binary);
  std::string s(n, '\0');
  in.read(s.data(), static_cast<std::streamsize>(n));
  s.resize(static_cast<size_t>(in.gcount()));
  return s;
}
}  // namespace

TWordDoc TWordApp::DocumentsOpen(const std::string& FileName, bool, bool) {
  const std::string head = Head(FileName, 8);
  const bool zip = head.size() >= 4 && head.compare(0, 4, "PK\x03\x04") == 0;
  const bool ole = head == std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  // Path, time and size must all agree, so a file written by someone else in the meantime is read
  // anew. The document leaves closed_ as it joins the open ones, and being last makes it the
  // active one.
  if (auto c = closed_; c && c->SavedPath == AbsoluteOf(FileName) && c->SavedStamp == StampOf(FileName)) {
    closed_.reset();
    docs_.push_back(c);
    return TWordDoc(c);
  }
  std::string path = FileName;
  // Older files are told by their first bytes and their extension together and are converted
  // first. ReadZip then reads the converted file, while messages still show the name the caller
  // gave.
  if (!zip) {
    if (!ole || !(EndsWith(FileName, ".doc") || EndsWith(FileName, ".dot")))
      throw Exception("The Word template \"" + FileName + "\" is not a Word document");
    path = ConvertDocToDocx(StartFolder, FileName, ConvertTimeout);
  }
  auto d = std::make_shared<TWordDocImpl>();
  d->App = this;
  d->Pkg = std::make_shared<TWordPackage>();
  ReadZip(path, *d->Pkg, FileName);
  d->Pkg->DocumentPart = MainPartOf(*d->Pkg);
  const std::string main = d->Pkg->Part(d->Pkg->DocumentPart);
  // The default parsing drops text made of white space alone. The added flag keeps it where it is
  // an element's only content, so a run holding just a space between two words survives.
  if (main.empty() || !d->Pkg->Document.load_buffer(main.data(), main.size(), pugi::parse_default | pugi::parse_ws_pcdata_single, pugi::encoding_utf8) ||
      !d->Pkg->Document.child("w:document").child("w:body"))
    throw Exception("The Word template \"" + FileName + "\" is not a Word document");
  d->FileName = FileName;
  docs_.push_back(d);
  return TWordDoc(d);
}

TWordDoc TWordApp::DocumentsAdd() {
  auto d = std::make_shared<TWordDocImpl>();
  d->App = this;
  d->Pkg = std::make_shared<TWordPackage>();
  TWordDocument blank;
  for (auto& [name, data] : blank.Parts()) d->Pkg->Parts[name] = data;
  const std::string& main = d->Pkg->Parts["word/document.xml"];
  d->Pkg->Document.load_buffer(main.data(), main.size());
  xml_node body = d->Pkg->Document.child("w:document").child("w:body");
  // The new document starts with one paragraph and so has at least one position. InsertText and
  // Paste step back to the last atom and depend on there being one.
  body.insert_child_before("w:p", body.child("w:sectPr"));
  xml_node root = d->Pkg->Document.child("w:document");
  if (!root.attribute("xmlns:r")) root.append_attribute("xmlns:r") = kRelNs;
  // Lets the first paste of a whole document bring its package along.
  d->Pkg->Fresh = true;
  docs_.push_back(d);
  return TWordDoc(d);
}

int TWordApp::DocumentsCount() const { return static_cast<int>(docs_.size()); }

TWordDoc TWordApp::ActiveDocument() const {
  if (docs_.empty()) throw Exception("This command is not available because no document is open");
  // The document opened or added last is the active one.
  return TWordDoc(docs_.back());
}

TWordRange TWordApp::Selection() const { return SelectionRange; }

void TWordApp::DialogShow(int Dialog) {
  if (Dialog != wdDialogFilePrint) throw Exception("The dialog " + std::to_string(Dialog) + " is not available");
  ActiveDocument().PrintOut(false, false, 0);
}

void TWordApp::Quit(int SaveChanges) {
  // The handler runs first, while the documents are still open and can be reached from it.
  if (OnQuit) OnQuit(SaveChanges);
  closed_.reset();
  docs_.clear();
  Clipboard.reset();
  SelectionRange = TWordRange();
}

void TWordApp::ClearClipboard() { Clipboard.reset(); }
