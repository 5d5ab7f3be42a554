/*
 * Stores strings in one vector and builds sorted lookup, name=value access and two text formats on
 * top of it. Add and IndexOf both rely on Find, and the parsers SetDelimited and SetText clear the
 * list and hand each piece to Add, so sorting and the duplicate rule also apply to parsed input.
 * CompareStrings decides order as well as equality. While Sorted is true, items_ must already be
 * in that order, because Find then searches by halves; after CaseSensitive changes on a sorted
 * list, Sort has to run again before lookups.
 */
#include "platform/rtl/Classes.h"

#include <algorithm>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"

int TStringList::CompareStrings(const std::string& a, const std::string& b) const {
  return CaseSensitive ? CompareStr(a, b) : CompareText(a, b);
}

void TStringList::CheckIndex(int index) const {
  if (index < 0 || index >= Count())
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
}

// Duplicates matters only in a sorted list; an unsorted one appends whatever it is given.
int TStringList::Add(const std::string& s) {
  if (!Sorted) {
    items_.push_back(s);
    return Count() - 1;
  }
  int index;
  if (Find(s, index)) {
    if (Duplicates == dupIgnore) return index;
    if (Duplicates == dupError) throw EStringListError("String list does not allow duplicates");
  }
  // Find leaves index at the first item not less than s, so inserting there keeps the order: "b"
  // added to "a", "c" goes to 1. With dupAccept a new equal item lands before those already
  // present.
  items_.insert(items_.begin() + index, s);
  return index;
}

void TStringList::Insert(int index, const std::string& s) {
  if (Sorted) throw EStringListError("Operation not allowed on sorted list");
  // An index equal to Count() is allowed and appends.
  if (index < 0 || index > Count())
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  items_.insert(items_.begin() + index, s);
}

void TStringList::Delete(int index) {
  CheckIndex(index);
  items_.erase(items_.begin() + index);
}

void TStringList::Clear() { items_.clear(); }

void TStringList::OutOfBounds(int index) {
  throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
}

std::string TStringList::Strings(int index) const { return (*this)[index]; }

void TStringList::SetStrings(int index, const std::string& s) {
  if (Sorted) throw EStringListError("Operation not allowed on sorted list");
  (*this)[index] = s;
}

int TStringList::IndexOf(const std::string& s) const {
  int index;
  return Find(s, index) ? index : -1;
}

// Scans from the front even in a sorted list, since the order covers whole items and not names
// alone. Items without a separator are skipped.
int TStringList::IndexOfName(const std::string& name) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string& item = items_[static_cast<size_t>(i)];
    const size_t p = item.find(NameValueSeparator);
    if (p != std::string::npos && CompareStrings(item.substr(0, p), name) == 0) return i;
  }
  return -1;
}

std::string TStringList::Names(int index) const {
  const std::string& item = (*this)[index];
  const size_t p = item.find(NameValueSeparator);
  return p == std::string::npos ? "" : item.substr(0, p);
}

std::string TStringList::ValueFromIndex(int index) const {
  const std::string& item = (*this)[index];
  const size_t p = item.find(NameValueSeparator);
  // Only the first separator splits, so "a=b=c" has the name "a" and the value "b=c".
  return p == std::string::npos ? "" : item.substr(p + 1);
}

std::string TStringList::Values(const std::string& name) const {
  const int i = IndexOfName(name);
  return i < 0 ? "" : ValueFromIndex(i);
}

void TStringList::SetValues(const std::string& name, const std::string& value) {
  const int i = IndexOfName(name);
  if (value.empty()) {
    // Removes the first entry of that name; later ones with the same name stay.
    if (i >= 0) Delete(i);
    return;
  }
  const std::string item = name + NameValueSeparator + value;
  if (i < 0) {
    Add(item);
  } else if (Sorted) {
    // The new text may belong elsewhere in a sorted list.
    Delete(i);
    Add(item);
  } else {
    // Replacing in place keeps the entry's position in an unsorted list.
    items_[static_cast<size_t>(i)] = item;
  }
}

std::string TStringList::Delimited(char delimiter, char quote, bool strict) const {
  // A single empty item would otherwise give the same empty text as an empty list; the bare pair
  // of quotes keeps the two apart.
  if (items_.size() == 1 && items_[0].empty()) return std::string(2, quote);
  std::string out;
  for (size_t i = 0; i < items_.size(); ++i) {
    const std::string& s = items_[i];
    // Quotes whatever SetDelimited would split at or misread. Items "a b" and "c" with a comma
    // give "a b",c when not strict, as the blank would end an unquoted item.
    const bool needsQuotes = std::any_of(s.begin(), s.end(), [&](char c) {
      return c == quote || c == delimiter || c == '\0' ||
             (!strict && static_cast<unsigned char>(c) <= 32);
    });
    if (i > 0) out += delimiter;
    out += needsQuotes ? AnsiQuotedStr(s, quote) : s;
  }
  return out;
}

// Replaces the list with the parsed items. With a comma and not strict, the text a "b,c", gives
// three items: a, then b,c from inside the quotes, then an empty one for the closing comma.
void TStringList::SetDelimited(const std::string& text, char delimiter, char quote, bool strict) {
  Clear();
  const size_t n = text.size();
  auto blank = [&](size_t i) {
    return !strict && i < n && text[i] != '\0' && static_cast<unsigned char>(text[i]) <= 32;
  };
  size_t i = 0;
  while (blank(i)) ++i;
  while (i < n) {
    std::string item;
    if (text[i] == quote) {
      // Up to the closing quote, doubled quotes reading as one.
      ++i;
      // A quote that is never closed takes the rest of the text as its item.
      while (i < n) {
        if (text[i] == quote) {
          if (i + 1 < n && text[i + 1] == quote) {
            item += quote;
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += text[i++];
      }
    } else {
      const size_t start = i;
      while (i < n && text[i] != delimiter &&
             (strict || static_cast<unsigned char>(text[i]) > 32))
        ++i;
      item = text.substr(start, i - start);
    }
    Add(item);
    while (blank(i)) ++i;
    if (i < n && text[i] == delimiter) {
      // A delimiter as the very last character has an empty item after it, which the outer loop
      // would not reach because i is then n.
      if (i + 1 == n) Add("");
      ++i;
      while (blank(i)) ++i;
    }
  }
}

std::string TStringList::CommaText() const { return Delimited(',', '"', false); }
void TStringList::SetCommaText(const std::string& text) { SetDelimited(text, ',', '"', false); }
std::string TStringList::DelimitedText() const {
  return Delimited(Delimiter, QuoteChar, StrictDelimiter);
}
void TStringList::SetDelimitedText(const std::string& text) {
  SetDelimited(text, Delimiter, QuoteChar, StrictDelimiter);
}

std::string TStringList::Text() const {
  std::string out;
  for (const std::string& s : items_) {
    out += s;
    out += "\r\n";
  }
  return out;
}

// The text "a\r\n\nb\n" gives "a", "" and "b": the blank line counts, the final break does not.
void TStringList::SetText(const std::string& text) {
  Clear();
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const size_t start = i;
    while (i < n && text[i] != '\r' && text[i] != '\n') ++i;
    Add(text.substr(start, i - start));
    // Testing CR and then LF takes CRLF as one break, while LF followed by CR counts as two.
    if (i < n && text[i] == '\r') ++i;
    if (i < n && text[i] == '\n') ++i;
  }
}

void TStringList::SetSorted(bool value) {
  // Sorts before the flag goes up, so Find never halves an unordered list here. Equal items
  // already present are kept, whatever Duplicates says.
  if (value && !Sorted) Sort();
  Sorted = value;
}

void TStringList::Sort() {
  // Stable, so items that differ only in case keep their relative order when the comparison is
  // case-blind.
  std::stable_sort(items_.begin(), items_.end(),
                   [this](const std::string& a, const std::string& b) { return CompareStrings(a, b) < 0; });
}

bool TStringList::Find(const std::string& s, int& index) const {
  if (!Sorted) {
    for (int i = 0; i < Count(); ++i) {
      if (CompareStrings(items_[static_cast<size_t>(i)], s) == 0) {
        index = i;
        return true;
      }
    }
    // In an unsorted list a missing text would be appended, hence Count().
    index = Count();
    return false;
  }
  int lo = 0, hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const int c = CompareStrings(items_[static_cast<size_t>(mid)], s);
    if (c < 0) {
      lo = mid + 1;
    } else {
      // A match does not end the search; moving hi below it lets lo settle on the first equal
      // item. For "b" in "a", "b", "b", "c", mid 1 matches, mid 0 is less, and index ends at 1.
      hi = mid - 1;
      if (c == 0) found = true;
    }
  }
  index = lo;
  return found;
}

void TStringList::LoadFromFile(const std::string& path) {
  std::string data = ReadFileToString(path);
  // Left in place, the mark would become part of the first item.
  if (data.compare(0, 3, "\xEF\xBB\xBF") == 0) data.erase(0, 3);
  SetText(data);
}

void TStringList::SaveToFile(const std::string& path) const { WriteStringToFile(path, Text()); }

void TStringList::AddStrings(const TStringList& other) {
  // Add grows items_, which would invalidate the loop's iterators if both lists were the same, so
  // a copy is read instead.
  if (&other == this) {
    const TStringList copy = other;
    AddStrings(copy);
    return;
  }
  for (const std::string& s : other.items_) Add(s);
}

void TStringList::Assign(const TStringList& other) {
  if (&other != this) *this = other;
}
