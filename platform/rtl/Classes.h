#pragma once
// TStringList: the ordered list of texts the system keeps its name=value
// pairs, comma texts and sorted lookups in. Comparisons are case-blind (A-Z)
// unless CaseSensitive is set.

#include <string>
#include <vector>

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList {
 public:
  // Returns the index of the new item; in a sorted list the item goes to its
  // sorted place and Duplicates decides about an equal item (dupIgnore gives
  // the index of the one already there).
  int Add(const std::string& s);
  // Raises EStringListError on a sorted list.
  void Insert(int index, const std::string& s);
  void Delete(int index);
  void Clear();
  int Count() const { return static_cast<int>(items_.size()); }

  // Inline: read on every row of a loop; the bounds failure stays out of line.
  const std::string& operator[](int index) const {
    if (static_cast<unsigned>(index) >= items_.size()) OutOfBounds(index);
    return items_[static_cast<size_t>(index)];
  }
  std::string& operator[](int index) {
    if (static_cast<unsigned>(index) >= items_.size()) OutOfBounds(index);
    return items_[static_cast<size_t>(index)];
  }
  std::string Strings(int index) const;
  // Raises EStringListError on a sorted list.
  void SetStrings(int index, const std::string& s);

  int IndexOf(const std::string& s) const;
  // Index of the first "name=..." item with that name; -1 when none.
  int IndexOfName(const std::string& name) const;
  // Text before the first NameValueSeparator ("" when there is none).
  std::string Names(int index) const;
  // Text after the first NameValueSeparator ("" when there is none).
  std::string ValueFromIndex(int index) const;
  std::string Values(const std::string& name) const;
  // An empty value deletes the entry.
  void SetValues(const std::string& name, const std::string& value);

  // Always "," and '"', whatever Delimiter, QuoteChar and StrictDelimiter say.
  std::string CommaText() const;
  void SetCommaText(const std::string& text);
  // Items that hold a blank or control character (unless StrictDelimiter),
  // the quote or the delimiter are written quoted, inner quotes doubled.
  // Reading splits at the delimiter and, unless StrictDelimiter, at blanks
  // outside quotes.
  std::string DelimitedText() const;
  void SetDelimitedText(const std::string& text);

  // Every item followed by "\r\n".
  std::string Text() const;
  // Splits at CR, LF or CRLF; a final line break adds no empty item.
  void SetText(const std::string& text);

  void SetSorted(bool value);
  void Sort();
  // Binary search in a sorted list (the first of equal items); a linear
  // search otherwise. index is where s is or would be inserted.
  bool Find(const std::string& s, int& index) const;

  // UTF-8 (a leading byte-order mark is skipped); EInOutError on failure.
  void LoadFromFile(const std::string& path);
  // UTF-8 with CRLF line ends, no byte-order mark.
  void SaveToFile(const std::string& path) const;

  void AddStrings(const TStringList& other);
  // Copies the items and the settings.
  void Assign(const TStringList& other);

  char Delimiter = ',';
  char QuoteChar = '"';
  bool StrictDelimiter = false;
  char NameValueSeparator = '=';
  // Set through SetSorted so the items are sorted when it turns on.
  bool Sorted = false;
  TDuplicates Duplicates = dupIgnore;
  bool CaseSensitive = false;

 private:
  int CompareStrings(const std::string& a, const std::string& b) const;
  void CheckIndex(int index) const;
  [[noreturn]] static void OutOfBounds(int index);
  std::string Delimited(char delimiter, char quote, bool strict) const;
  void SetDelimited(const std::string& text, char delimiter, char quote, bool strict);

  std::vector<std::string> items_;
};
