/*
 * Keeps a print document's values as one flat list of entries, each known by name and row, and
 * reshapes that list before it is printed. AddToList fills it, and look-ups go through an index on
 * the lower-cased name, rebuilt when it is marked stale or the list's size has changed.
 * LoadColumnDefs reads which column groups rows and which columns blank their repeats; GroupRows
 * and BlankRepeats act on that, while WrapLongValues takes its widths from the template. Rows
 * merged away stay in the list under negative numbers until PackFieldList erases them.
 */
#include "markup/UDocObject.h"

#include <algorithm>
#include <cmath>

#include "core/uGeneralFunctions.h"
#include "core/uPaths.h"
#include "db/uDBManager.h"
#include "db/uXDS.h"
#include "platform/rtl/Encoding.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"

namespace {

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so a two-byte letter counts
// once.
int Utf8Len(const std::string& s) {
  int n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// The first n characters.
std::string Utf8Left(const std::string& s, int n) {
  if (n <= 0) return "";
  int seen = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      // The cut falls on the first byte of character n + 1, so a multi-byte character is never
      // split.
      if (seen == n) return s.substr(0, i);
      ++seen;
    }
  }
  return s;
}

bool StartsWith(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }

// An empty string gives '\0', which matches no type letter. The cast matters because tolower is
// undefined for negative char values.
char FirstLower(const std::string& s) {
  return s.empty() ? '\0' : static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
}

}  // namespace

// Constructor and destructor are defined here because the header only forward-declares TXDS, and
// the unique_ptr member needs the full type to delete it.
Tprintdocument::Tprintdocument() = default;
Tprintdocument::~Tprintdocument() {
  if (QryDocColDef) QryDocColDef->close();
}

TDBManager& Tprintdocument::Manager() const {
  // A provider takes precedence: when qnpro is set but has no manager this throws, even if dbm is
  // set.
  TDBManager* m = qnpro ? qnpro->dbm : dbm;
  if (!m) throw Exception("The print document has no database manager");
  return *m;
}

TGeneralFunctions& Tprintdocument::gf() const { return *Manager().gf; }

// ---- the field list ---------------------------------------------------------

const Tprintdocument::TRowSlot* Tprintdocument::FindSlot(const TNameIndex& n, int32_t row) {
  // A row inside the array is looked up only there, and First < 0 marks a gap no entry has filled.
  // Note keeps this valid by emptying the map of rows the array has grown to cover.
  if (row >= 0 && static_cast<size_t>(row) < n.Rows.size())
    return n.Rows[static_cast<size_t>(row)].First < 0 ? nullptr : &n.Rows[static_cast<size_t>(row)];
  auto it = n.Far.find(row);
  return it == n.Far.end() ? nullptr : &it->second;
}

// Records that the entry at pos belongs to row. Positions must arrive in list order, since the
// first call for a row fixes First and each call overwrites Last.
void Tprintdocument::Note(TNameIndex& n, int32_t row, int pos) {
  TRowSlot* slot;
  if (row >= 0 && static_cast<size_t>(row) < n.Rows.size()) {
    slot = &n.Rows[static_cast<size_t>(row)];
  } else if (row >= 0 && static_cast<size_t>(row) <= 2 * n.Rows.size() + 64) {
    // Growth is bounded so that one stray large row can't allocate a huge array: an empty array
    // accepts rows up to 64, one of 65 slots accepts rows up to 194, and anything beyond goes to
    // the map.
    n.Rows.resize(static_cast<size_t>(row) + 1);
    // Rows kept in the map until the array reached them move into it.
    for (auto it = n.Far.begin(); it != n.Far.end();) {
      if (it->first >= 0 && static_cast<size_t>(it->first) < n.Rows.size()) {
        n.Rows[static_cast<size_t>(it->first)] = it->second;
        it = n.Far.erase(it);
      } else {
        ++it;
      }
    }
    slot = &n.Rows[static_cast<size_t>(row)];
  } else {
    slot = &n.Far[row];
  }
  if (slot->First < 0) slot->First = pos;
  slot->Last = pos;
}

void Tprintdocument::EnsureIndex() {
  // The size check catches entries added or erased directly. A change that keeps the size, such as
  // a sort or a new row number, is noticed only through FieldListChanged.
  if (indexValid_ && indexedCount_ == Fieldlist.size()) return;
  byName_.clear();
  for (int i = 0; i < static_cast<int>(Fieldlist.size()); ++i) {
    TNameIndex& n = byName_[LowerCase(Fieldlist[i]->Fieldname)];
    n.All.push_back(i);
    Note(n, Fieldlist[i]->rowno, i);
  }
  indexValid_ = true;
  indexedCount_ = Fieldlist.size();
}

const Tprintdocument::TRowSlot* Tprintdocument::FindEntry(const std::string& name, int32_t row) {
  EnsureIndex();
  auto it = byName_.find(LowerCase(name));
  return it == byName_.end() ? nullptr : FindSlot(it->second, row);
}

// Gives the first entry of that name and row, the same one AddToList overwrites, or -1 if there is
// none.
int Tprintdocument::IndexOfField(const std::string& name, int32_t row) {
  const TRowSlot* slot = FindEntry(name, row);
  return slot ? slot->First : -1;
}

std::string Tprintdocument::GetRowValue(const std::string& name, int32_t row) {
  const TRowSlot* slot = FindEntry(name, row);
  // With duplicates the last entry wins, unlike in IndexOfField. The upper-casing makes GroupRows
  // compare without regard to case, and a missing entry looks the same as an empty value.
  return slot ? UpperCase(Fieldlist[slot->Last]->value) : std::string();
}

// The highest row number of the name, not the number of its entries. Rows of 0 or below, which
// include removed ones, are ignored, and the result is at least 1, also for an unknown name.
int32_t Tprintdocument::FieldRowCount(const std::string& name) {
  EnsureIndex();
  auto it = byName_.find(LowerCase(name));
  if (it == byName_.end()) return 1;
  int32_t top = 0;
  const Tfieldrec* last = nullptr;
  for (int i : it->second.All) {
    const auto& e = *Fieldlist[i];
    if (e.rowno > 0) {
      last = &e;
      top = std::max(top, e.rowno);
    }
  }
  // The last live entry in list order decides: if it is singular the field counts as one row,
  // whatever the highest row number is.
  if (last && last->singular) return 1;
  return std::max<int32_t>(top, 1);
}

bool Tprintdocument::IsSingular(const std::string& name) {
  EnsureIndex();
  auto it = byName_.find(LowerCase(name));
  if (it == byName_.end()) return false;
  // Walks backwards to the last entry with a row above 0, the same entry FieldRowCount consults.
  for (auto r = it->second.All.rbegin(); r != it->second.All.rend(); ++r)
    if (Fieldlist[*r]->rowno > 0) return Fieldlist[*r]->singular;
  return false;
}

std::string Tprintdocument::FormatNumber(double v, int32_t Width, int32_t Decimals) {
  TGeneralFunctions& g = gf();
  // Fixed point of four decimals, as the stored amounts are.
  v = std::round(v * 10000.0) / 10000.0;
  std::string pattern = g.MakeFormatString(Width, Decimals);
  std::string s = pattern.empty() ? FloatToStr(v) : FormatFloat(pattern, v);
  s = g.InsertCommas(s);
  return g.LeftPad(s, Width, ' ');
}

void Tprintdocument::AddToList(int32_t FrameNo, const std::string& Fname_, const std::string& Ftype, int32_t Width,
                               int32_t Decimals, const std::string& value_, int32_t rowno, bool asgrid) {
  // One look-up by name and row; a new entry goes straight under its row.
  EnsureIndex();
  std::string lower = LowerCase(Fname_);
  auto found = byName_.find(lower);
  TNameIndex* names = found == byName_.end() ? nullptr : &found->second;
  // The slot is found before anything is inserted; an entry that already exists for this name and
  // row is overwritten in place instead of being duplicated.
  const TRowSlot* slot = names ? FindSlot(*names, rowno) : nullptr;
  Tfieldrec* e;
  int pos = -1;  // a new entry, indexed by its row once its value is in
  if (slot) {
    e = Fieldlist[slot->First].get();
  } else {
    Fieldlist.push_back(std::make_unique<Tfieldrec>());
    e = Fieldlist.back().get();
    pos = static_cast<int>(Fieldlist.size()) - 1;
    if (!names) names = &byName_[std::move(lower)];
    names->All.push_back(pos);
    // Counting the new entry as indexed spares the next look-up a full rebuild, which would
    // otherwise make filling a long list quadratic.
    indexedCount_ = Fieldlist.size();
  }
  e->FrameNo = FrameNo;
  e->Fieldname = Fname_;
  e->Fieldtype = Ftype;
  e->Width = Width;
  e->Decimals = Decimals;
  e->singular = !asgrid;
  try {
    // Only a type starting with n or N is parsed and formatted. An empty number stays empty rather
    // than becoming zero.
    if (FirstLower(Ftype) == 'n' && !value_.empty()) {
      double v = StrToFloat(gf().RemoveCommas(value_));
      e->value = FormatNumber(v, Width, Decimals);
    } else {
      e->value = value_;
    }
  } catch (...) {
    // A value that is no number leaves a new entry as far as it got: in
    // the list under row 0.
    if (pos >= 0) Note(*names, 0, pos);
    throw;
  }
  // Indexed only now, because a failed conversion must file the entry under row 0, the row it
  // still carries at that point.
  if (pos >= 0) Note(*names, rowno, pos);
  e->rowno = rowno;
}

void Tprintdocument::ClearFieldList() {
  Fieldlist.clear();
  byName_.clear();
  indexValid_ = true;
  indexedCount_ = 0;
}

void Tprintdocument::SaveList() {
  TGeneralFunctions& g = gf();
  // Building the trace lines is skipped unless a debug object exists and is active.
  if (!g.DoDebug || !g.DoDebug->Active()) return;
  g.Trace("Print Data");
  for (const auto& e : Fieldlist)
    g.Trace(e->Fieldname + "[Frame=" + IntToStr(e->FrameNo) + ",Row=" + IntToStr(e->rowno) + "] = " + e->value);
}

// ---- the preparation ----------------------------------------------------------

void Tprintdocument::SetDocTableId(int32_t id) {
  // The definitions are reloaded at once, so a manager must be reachable before the first call.
  fDocTableId = id;
  LoadColumnDefs();
}

void Tprintdocument::LoadColumnDefs() {
  if (!QryDocColDef) {
    QryDocColDef = Manager().GetXDS(nullptr);
  }
  TXDS& q = *QryDocColDef;
  q.close();
  // The id is compared as a number: converting a number column to text
  // needs a function of one database kind only.
  q.SetSqlText("SELECT * FROM DOCCOLDEF WHERE DOCTABLEID = :pDOCTABLEID");
  q.parambyname("pDOCTABLEID")->SetAsInteger(fDocTableId);
  q.open();
  SlRepeatFields.Clear();
  bool groupSeen = false, instrSeen = false;
  while (!q.eof()) {
    std::string col = q.fieldbyname("COLUMNNAME")->AsString();
    std::string kind = q.fieldbyname("COLLATETYPE")->AsString();
    // Only the first GROUP row sets the grouping column; later ones are passed over, as with
    // PRINTINSTRUCTION below.
    if (!groupSeen && UpperCase(kind) == "GROUP") {
      GroupFieldName = col;
      groupSeen = true;
    }
    if (!instrSeen && UpperCase(col) == "PRINTINSTRUCTION") {
      PrintInstruction = kind;
      instrSeen = true;
    }
    // Stored in lower case because BlankRepeats compares these names with lower-cased field names.
    if (UpperCase(Trim(kind)) == "NOREPEAT") SlRepeatFields.Add(LowerCase(col));
    q.next();
  }
  q.close();
}

// Puts the entries of one row side by side in name order, which SplitRow and MergeRows rely on.
// The index must be dropped afterwards, since positions change while the size does not.
void Tprintdocument::SortFrameRowName() {
  std::stable_sort(Fieldlist.begin(), Fieldlist.end(), [](const auto& a, const auto& b) {
    if (a->FrameNo != b->FrameNo) return a->FrameNo < b->FrameNo;
    if (a->rowno != b->rowno) return a->rowno < b->rowno;
    return a->Fieldname < b->Fieldname;
  });
  FieldListChanged();
}

void Tprintdocument::SortFrameNameRow() {
  std::stable_sort(Fieldlist.begin(), Fieldlist.end(), [](const auto& a, const auto& b) {
    if (a->FrameNo != b->FrameNo) return a->FrameNo < b->FrameNo;
    if (a->Fieldname != b->Fieldname) return a->Fieldname < b->Fieldname;
    return a->rowno < b->rowno;
  });
  FieldListChanged();
}

// Keeps at most W characters, ending after the last space or comma among them, or cutting hard at
// W if there is none. For "red, green" and W = 7 the head is "red, gr" and the result "red, ",
// leaving "green". Scanning bytes is sound because neither separator occurs inside a multi-byte
// UTF-8 character.
std::string Tprintdocument::CutAtBreak(const std::string& V, int W) {
  int len = Utf8Len(V);
  if (W > len) return V;
  std::string head = Utf8Left(V, W);
  for (int p = static_cast<int>(head.size()) - 1; p >= 1; --p)
    if (head[p] == ' ' || head[p] == ',') return head.substr(0, p + 1);
  return head;
}

void Tprintdocument::WrapLongValues() {
  SortFrameRowName();
  if (!TmpRichEdit) return;
  TRichPos at{0, 0};
  while (true) {
    at = TmpRichEdit->FindText("{TABLESTART}", at);
    if (!at.Found()) break;
    if (at.Line + 1 >= TmpRichEdit->Count()) break;
    // The line after the table start is taken as the grid row whose placeholders set the column
    // widths.
    std::string grid = LowerCase(TmpRichEdit->Rows[at.Line + 1].Text);
    int32_t lastSplit = 0;
    for (size_t i = 0; i < Fieldlist.size(); ++i) {
      Tfieldrec& e = *Fieldlist[i];
      std::string n = LowerCase(e.Fieldname);
      size_t p = grid.find("{" + n);
      if (p == std::string::npos) continue;
      size_t q = grid.find('}', p);
      // The width counts the braces: {name} allows 6 characters, so "John Smith" becomes "John "
      // with "Smith" on the next row.
      int width = q == std::string::npos ? 0 : Utf8Len(grid.substr(p, q - p + 1));
      if (q == std::string::npos) continue;
      if (FirstLower(e.Fieldtype) != 'c' || width >= Utf8Len(Trim(e.value))) continue;
      // The first overflow in a row inserts a continuation row; further ones in that row reuse it.
      // SplitRow's sort leaves entries up to the current row in place, so i stays valid, and the
      // new row is visited later and split again if still too long.
      if (e.rowno != lastSplit) {
        int32_t row = e.rowno;
        SplitRow(e.FrameNo, row, e.Fieldname, width);
        lastSplit = row;
      } else {
        SplitIntoNextRow(e.Fieldname, e.rowno, width);
      }
    }
    at.Col += 1;
  }
}

void Tprintdocument::SplitRow(int32_t F, int32_t R, const std::string& N, int W) {
  std::string rest;
  for (auto& e : Fieldlist)
    if (e->FrameNo == F && e->rowno == R && e->Fieldname == N) {
      std::string kept = CutAtBreak(e->value, W);
      rest = e->value.substr(kept.size());
      e->value = kept;
    }
  // Collected before anything is appended, so the copies are not copied again. The pointers
  // survive the list's growth because each entry is its own heap object.
  std::vector<Tfieldrec*> rowEntries;
  for (auto& e : Fieldlist) {
    if (e->FrameNo != F) continue;
    if (e->rowno > R) e->rowno += 1;
    else if (e->rowno == R) rowEntries.push_back(e.get());
  }
  for (Tfieldrec* e : rowEntries) {
    auto n = std::make_unique<Tfieldrec>(*e);
    n->rowno = R + 1;
    // The continuation row has every field of the original, blank except for the one that was
    // split, so other fields have an entry to take their overflow.
    n->value = e->Fieldname == N ? rest : "";
    Fieldlist.push_back(std::move(n));
  }
  SortFrameRowName();
}

void Tprintdocument::SplitIntoNextRow(const std::string& N, int32_t R, int W) {
  std::string rest;
  for (auto& e : Fieldlist)
    if (e->rowno == R && e->Fieldname == N) {
      std::string kept = CutAtBreak(e->value, W);
      rest = e->value.substr(kept.size());
      e->value = kept;
    }
  for (auto& e : Fieldlist)
    if (e->rowno == R + 1 && e->Fieldname == N) e->value = rest;
}

void Tprintdocument::GroupRows() {
  SortFrameRowName();
  if (GroupFieldName.empty()) return;
  for (const auto& e : Fieldlist)
    if (LowerCase(e->Fieldname) == LowerCase(GroupFieldName)) {
      groupframeno = e->FrameNo;
      break;
    }
  int32_t n = FieldRowCount(GroupFieldName);
  for (int32_t i = 1; i <= n; ++i) {
    int32_t j = i + 1;
    // After a merge j stays put, because RemoveRow has moved the next row down to that number. For
    // A, B, A, row 3 merges into row 1 and n drops to 2.
    while (j <= n) {
      if (GetRowValue(GroupFieldName, i) == GetRowValue(GroupFieldName, j)) {
        MergeRows(groupframeno, i, j);
        RemoveRow(groupframeno, j);
        n = FieldRowCount(GroupFieldName);
      } else {
        ++j;
      }
    }
  }
}

// Adds the summed columns of row j into row i by pairing entries by position: the k-th entry of
// row j goes with the one k places after row i's first. Both rows must therefore hold the same
// fields in the same order.
void Tprintdocument::MergeRows(int32_t F, int32_t i, int32_t j) {
  if (sumlist.Count() == 0 && Avglist.Count() == 0) return;
  int A = -1;
  for (int x = 0; x < static_cast<int>(Fieldlist.size()); ++x)
    if (Fieldlist[x]->FrameNo == F && Fieldlist[x]->rowno == i) {
      A = x;
      break;
    }
  if (A < 0) return;
  TGeneralFunctions& g = gf();
  int k = 0;
  for (auto& e : Fieldlist) {
    if (e->FrameNo != F || e->rowno != j) continue;
    bool summed = sumlist.IndexOf(e->Fieldname) >= 0 || Avglist.IndexOf(e->Fieldname) >= 0;
    if (summed && A + k < static_cast<int>(Fieldlist.size())) {
      Tfieldrec& t = *Fieldlist[A + k];
      std::string a = g.RemoveCommas(t.value), b = g.RemoveCommas(e->value);
      double sum = StrToFloat(a.empty() ? "0" : a) + StrToFloat(b.empty() ? "0" : b);
      // A zero total prints as blank, not as 0.
      if (sum == 0) {
        t.value = "";
      } else {
        if (t.Decimals == 0) sum = std::nearbyint(sum);
        t.value = g.InsertCommas(g.FormatValue(FloatToStr(sum), t.Decimals));
      }
    }
    ++k;
  }
}

void Tprintdocument::RemoveRow(int32_t F, int32_t j) {
  for (auto& e : Fieldlist) {
    if (e->FrameNo != F) continue;
    if (e->rowno == j) {
      // Negated rather than erased, so list positions hold while GroupRows is still looping.
      e->rowno = -j;
    } else if (e->rowno > j) {
      e->rowno -= 1;
      // Fields whose names begin with "s." carry a number that follows the row, so a 4 becomes 3
      // when its row moves up.
      if (StartsWith(LowerCase(Trim(e->Fieldname)), "s.") && !Trim(e->value).empty())
        e->value = IntToStr(StrToInt(Trim(e->value)) - 1);
    }
  }
  FieldListChanged();
}

void Tprintdocument::PackFieldList() {
  Fieldlist.erase(std::remove_if(Fieldlist.begin(), Fieldlist.end(), [](const auto& e) { return e->rowno < 0; }),
                  Fieldlist.end());
  FieldListChanged();
}

void Tprintdocument::BlankRepeats() {
  if (SlRepeatFields.Count() == 0) return;
  // Brings each column's rows together in order, so a repeat directly follows the value it
  // repeats. The list is left in this order.
  SortFrameNameRow();
  std::string name, val;
  for (auto& e : Fieldlist) {
    bool norepeat = false;
    std::string lower = LowerCase(e->Fieldname);
    for (int i = 0; i < SlRepeatFields.Count(); ++i)
      if (SlRepeatFields[i] == lower) norepeat = true;
    // A blanked entry does not update val, so in a run of three equal values both the second and
    // the third are blanked.
    if (norepeat && e->value == val && e->Fieldname == name) {
      e->value = "";
    } else {
      name = e->Fieldname;
      val = e->value;
    }
  }
}
