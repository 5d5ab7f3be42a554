#pragma once
// Inside the Word object model: the package in memory, the character index
// of its main part and the layout estimate. Only platform/word includes it.

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

#include "platform/word/WordApp.h"

// The parts of a package: names to bytes; the XML parts that are edited are
// held parsed and written back on save.
struct TWordPackage {
  std::map<std::string, std::string> Parts;
  pugi::xml_document Document;  // word/document.xml
  std::string DocumentPart = "word/document.xml";
  // Made by DocumentsAdd and nothing pasted yet: a whole document pasted
  // into it brings its package along.
  bool Fresh = false;
  // Raised whenever the styles or theme parts are replaced.
  int PartsVersion = 0;
  // The document part's relationships (id -> target, type), read lazily.
  std::string Part(const std::string& name) const {
    auto it = Parts.find(name);
    return it == Parts.end() ? std::string() : it->second;
  }
};

// One character position of the main part.
struct TWordAtom {
  pugi::xml_node_struct* Node;  // w:t, a special element, w:p, w:tc or w:tr
  uint32_t Off = 0;             // byte offset in a w:t
  uint32_t Len = 0;             // bytes of the character in a w:t
  char Kind;                    // 'c' text, 'e' element, 'p' mark, 'a'/'b' cell end, 'r'/'s' row end
  char32_t Ch;
};

// Where each paragraph, table, row and cell lies. Items is by slot (the slot
// of a node gone keeps its span and a null node until the next compaction);
// Order holds the slots by the end of their spans, as the walk marks a node
// after its content, so that an edit shifts only the spans that end after
// its start: a fill edits near the end of what it has written.
struct TWordSpans {
  using TItem = std::pair<pugi::xml_node_struct*, std::pair<int, int>>;
  std::vector<TItem> Items;
  std::vector<uint32_t> Order;
  std::unordered_map<pugi::xml_node_struct*, size_t> At;
  size_t Holes = 0;
  // A node's own spans made again for Shift: appended in order, never
  // looked up.
  bool Fresh = false;
  void clear() {
    Items.clear();
    Order.clear();
    At.clear();
    Holes = 0;
  }
  // Called in the order of the spans' ends.
  void Set(pugi::xml_node_struct* n, std::pair<int, int> span) {
    if (Fresh) {
      Order.push_back(static_cast<uint32_t>(Items.size()));
      Items.push_back({n, span});
      return;
    }
    auto it = At.find(n);
    if (it != At.end()) {
      Items[it->second].second = span;
      return;
    }
    At.emplace(n, Items.size());
    Order.push_back(static_cast<uint32_t>(Items.size()));
    Items.push_back({n, span});
  }
  const std::pair<int, int>* Find(pugi::xml_node_struct* n) const {
    auto it = At.find(n);
    return it == At.end() ? nullptr : &Items[it->second].second;
  }
  void erase(pugi::xml_node_struct* n) {
    auto it = At.find(n);
    if (it == At.end()) return;
    Items[it->second].first = nullptr;
    At.erase(it);
    ++Holes;
  }
  // The old characters [s, e) became delta more: spans after them move, the
  // holders of the edit (the edited node's ancestors) grow, and fresh (the
  // edited node's own spans, from 0) comes in at s.
  void Shift(int s, int e, int delta, const std::vector<pugi::xml_node_struct*>& holders, const TWordSpans& fresh);
  // The same for a node whose own spans hold no other tracked node (a
  // paragraph) and that stays where it is: its slot takes the fresh span
  // (from 0) and the order holds. False, with nothing changed, when the
  // node is not at [s, e).
  bool ShiftInPlace(pugi::xml_node_struct* n, int s, int e, int delta,
                    const std::vector<pugi::xml_node_struct*>& holders, std::pair<int, int> fresh);
  // Slots in Order's order, without the holes.
  void Compact();
  // The walk both shifts share: spans ending after s move by delta, or grow
  // where a holder holds the edit, and own takes ownSpan; holes leave Order.
  // The place in Order of the first span ending after s; sorted false when
  // the ends walked are out of order.
  size_t MoveSpans(int s, int e, int delta, const std::vector<pugi::xml_node_struct*>& holders,
                   pugi::xml_node_struct* own, std::pair<int, int> ownSpan, bool& sorted);
  // Order sorted again where it must be, and the holes given back when many.
  void Settle(bool sorted);
  auto begin() {
    if (Holes) Compact();
    return Items.begin();
  }
  auto end() { return Items.end(); }
};

struct TWordRangeState {
  TWordDocImpl* Doc = nullptr;
  int Start = 0, End = 0;
  // The range is what the last search found: the next one goes on after it.
  bool Found = false;
};

struct TWordLayout;

struct TWordDocImpl {
  TWordApp* App = nullptr;
  std::shared_ptr<TWordPackage> Pkg;
  std::string FileName;
  bool Protected = false;
  // The Version last saved, where, and the file as it was written then.
  int SavedVersion = -1;
  std::string SavedPath;
  std::pair<std::filesystem::file_time_type, uintmax_t> SavedStamp;

  // ---- the index
  std::vector<TWordAtom> Atoms;
  TWordSpans Spans;  // w:p, w:tbl, w:tr, w:tc
  bool Dirty = true;
  void Index();
  int Length() {
    Index();
    return static_cast<int>(Atoms.size());
  }
  std::pair<int, int> Span(pugi::xml_node n) {
    Index();
    const std::pair<int, int>* span = Spans.Find(n.internal_object());
    return span ? *span : std::pair<int, int>{0, 0};
  }
  pugi::xml_node Body() { return Pkg->Document.child("w:document").child("w:body"); }

  // The index of one paragraph or row made again in place: its atoms were
  // [s, e) (an inserted node: s == e; a node about to go: removed).
  void Splice(pugi::xml_node n, int s, int e, bool removed = false);
  // What Splice works in, kept from one edit to the next.
  std::vector<TWordAtom> SpliceAtoms;
  TWordSpans SpliceSpans;
  std::vector<pugi::xml_node_struct*> SpliceNodes, SpliceHolders;
  // An edit the index already shows.
  void Edited(int s, int e, int oldLen);

  // ---- live ranges
  std::vector<std::weak_ptr<TWordRangeState>> Ranges;
  std::shared_ptr<TWordRangeState> NewRange(int s, int e);
  // Old [s, e) became [s, e + delta): the ranges behind it move.
  void Moved(int s, int e, int delta, const TWordRangeState* except);

  // ---- edits (positions in the current index)
  void DeleteSpan(int s, int e);
  // Returns the number of characters inserted.
  void InsertText(int p, const std::string& text, pugi::xml_node site = {}, uint32_t siteOff = 0);
  pugi::xml_node SplitParagraph(int p);
  void Paste(int p, const TWordApp::TFragment& f);
  std::shared_ptr<TWordApp::TFragment> Copy(int s, int e);
  void Touch(pugi::xml_node n);  // forgets the measures of n and what holds it
  void Forget(pugi::xml_node n);  // forgets the measures of a removed subtree
  // Forgets the measure of a paragraph or a row; false for any other node.
  bool ForgetMeasure(pugi::xml_node n);
  int Version = 0;
  // The first place changed since the layout's last pass, and how many
  // changes came with their place (a change of formatting comes without).
  int LayoutFrom = INT_MAX;
  int LayoutEdits = 0;
  void Changed(int s, int e, int oldLen, const TWordRangeState* except = nullptr) {
    Dirty = true;
    ++Version;
    LayoutFrom = std::min(LayoutFrom, s);
    ++LayoutEdits;
    Moved(s, e, Length() - oldLen, except);
  }

  // ---- the layout estimate
  std::unique_ptr<TWordLayout> Layout;
  int Pages();
  int PageOf(int pos);
  int LinesOf(pugi::xml_node tr);  // a row's lines
  int PagesOfTable(pugi::xml_node tbl);
  // copy was just made from row as an empty row: measured as the empty
  // copies of row before it were, while row stays as it is.
  void CopiedEmpty(pugi::xml_node copy, pugi::xml_node row);

  TWordDocImpl();
  ~TWordDocImpl();
};

struct TWordApp::TFragment {
  pugi::xml_document Blocks;  // root "frag": w:p and w:tbl copies
  std::shared_ptr<TWordPackage> Source;
  bool WholeDocument = false;
};

// The start folder the application works in (the current folder when unset).
std::string WordStartFolder(const std::string& StartFolder);
// The office suite converts FileName to Format ("docx", "pdf") into OutDir
// on the start folder's profile and gives the new file's path; raises
// Exception with the suite's own reason.
std::string OfficeConvert(const std::string& StartFolder, const std::string& FileName, const std::string& Format,
                          const std::string& OutDir, std::chrono::milliseconds Timeout);

// The document part's text children that count as one character.
bool WordIsSpecial(const char* name);
[[noreturn]] void WordNoMember();
