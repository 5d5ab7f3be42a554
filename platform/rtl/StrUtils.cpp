/*
 * Trims, compares, searches, cuts and rebuilds text held in std::string. The functions with an
 * index take it 1-based and turn it into a 0-based offset after checking its range. Case-blind
 * calls rest on UpperChar, directly or through SameText, CompareText and FindText. Most functions
 * return a new string, while Delete and Insert change the one passed in. The two Utf8 functions
 * find character borders by stepping over continuation bytes.
 */
#include "platform/rtl/StrUtils.h"

#include <algorithm>

namespace {

char LowerChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
char UpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
// Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8 text
// would be trimmed as blanks.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

// from is 0-based here, and the result is a 0-based offset or npos.
size_t FindText(const std::string& s, const std::string& sub, size_t from, bool ignoreCase) {
  if (!ignoreCase) return s.find(sub, from);
  if (sub.size() > s.size()) return std::string::npos;
  // The bound keeps s[i + k] inside s for every k the inner loop tries.
  for (size_t i = from; i + sub.size() <= s.size(); ++i) {
    size_t k = 0;
    while (k < sub.size() && UpperChar(s[i + k]) == UpperChar(sub[k])) ++k;
    if (k == sub.size()) return i;
  }
  return std::string::npos;
}

}  // namespace

std::string Trim(const std::string& s) { return TrimLeft(TrimRight(s)); }

std::string TrimLeft(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  // i can equal s.size() for a text of blanks; substr accepts that and gives "".
  return s.substr(i);
}

std::string TrimRight(const std::string& s) {
  size_t n = s.size();
  while (n > 0 && IsBlank(s[n - 1])) --n;
  return s.substr(0, n);
}

std::string LowerCase(const std::string& s) {
  std::string r = s;
  for (char& c : r) c = LowerChar(c);
  return r;
}

std::string UpperCase(const std::string& s) {
  std::string r = s;
  for (char& c : r) c = UpperChar(c);
  return r;
}

bool SameText(const std::string& a, const std::string& b) {
  // Folding keeps the length, so texts of different size cannot be equal and need no comparison.
  return a.size() == b.size() && CompareText(a, b) == 0;
}

int CompareText(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Bytes compare as unsigned, which puts non-ASCII text after ASCII. "abc" against "ABD" gives
    // 67 - 68 = -1.
    int ca = static_cast<unsigned char>(UpperChar(a[i]));
    int cb = static_cast<unsigned char>(UpperChar(b[i]));
    if (ca != cb) return ca - cb;
  }
  // The sizes are cast before subtracting, as an unsigned difference would wrap instead of going
  // negative.
  return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

// No folding here: "a" against "B" gives 97 - 66 = 31, where CompareText gives -1.
int CompareStr(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int ca = static_cast<unsigned char>(a[i]);
    int cb = static_cast<unsigned char>(b[i]);
    if (ca != cb) return ca - cb;
  }
  return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

int Pos(const std::string& sub, const std::string& s) { return PosEx(sub, s, 1); }

int PosEx(const std::string& sub, const std::string& s, int offset) {
  if (sub.empty() || offset < 1 || static_cast<size_t>(offset) > s.size()) return 0;
  // PosEx("b", "abcb", 3) searches from offset 2, finds offset 3 and returns 4.
  size_t p = s.find(sub, static_cast<size_t>(offset - 1));
  return p == std::string::npos ? 0 : static_cast<int>(p) + 1;
}

std::string Copy(const std::string& s, int index, int count) {
  // Raising the index does not shorten count: Copy("abc", -1, 2) gives "ab".
  if (index < 1) index = 1;
  if (count <= 0 || static_cast<size_t>(index) > s.size()) return "";
  return s.substr(static_cast<size_t>(index - 1), static_cast<size_t>(count));
}

void Delete(std::string& s, int index, int count) {
  if (index < 1 || static_cast<size_t>(index) > s.size() || count <= 0) return;
  s.erase(static_cast<size_t>(index - 1), static_cast<size_t>(count));
}

void Insert(const std::string& sub, std::string& s, int index) {
  if (index < 1) index = 1;
  // The cap keeps insert from throwing: index 10 in "abc" becomes offset 3, the end.
  size_t at = std::min(s.size(), static_cast<size_t>(index - 1));
  s.insert(at, sub);
}

std::string StringReplace(const std::string& s, const std::string& from, const std::string& to,
                          bool replaceAll, bool ignoreCase) {
  // An empty from would match at start again and again without moving on, and the loop would not
  // end.
  if (from.empty()) return s;
  std::string r;
  size_t start = 0;
  while (true) {
    size_t p = FindText(s, from, start, ignoreCase);
    if (p == std::string::npos) break;
    r.append(s, start, p - start);
    r += to;
    // The search resumes behind the match in s, so matches do not overlap: "aa" to "b" turns "aaa"
    // into "ba".
    start = p + from.size();
    if (!replaceAll) break;
  }
  r.append(s, start, std::string::npos);
  return r;
}

bool StartsStr(const std::string& sub, const std::string& s) {
  return s.size() >= sub.size() && s.compare(0, sub.size(), sub) == 0;
}

bool EndsStr(const std::string& sub, const std::string& s) {
  // The size test must come first, or the subtraction would wrap.
  return s.size() >= sub.size() && s.compare(s.size() - sub.size(), sub.size(), sub) == 0;
}

bool StartsText(const std::string& sub, const std::string& s) {
  return s.size() >= sub.size() && SameText(s.substr(0, sub.size()), sub);
}

bool EndsText(const std::string& sub, const std::string& s) {
  return s.size() >= sub.size() && SameText(s.substr(s.size() - sub.size()), sub);
}

bool ContainsStr(const std::string& text, const std::string& sub) {
  return text.find(sub) != std::string::npos;
}

bool ContainsText(const std::string& text, const std::string& sub) {
  // An empty sub counts as contained, unlike in Pos, which answers 0 for it.
  return FindText(text, sub, 0, true) != std::string::npos;
}

std::string QuotedStr(const std::string& s) { return AnsiQuotedStr(s, '\''); }

std::string AnsiQuotedStr(const std::string& s, char quote) {
  std::string r(1, quote);
  for (char c : s) {
    r += c;
    if (c == quote) r += c;
  }
  r += quote;
  return r;
}

std::string AnsiDequotedStr(const std::string& s, char quote) {
  if (s.empty() || s[0] != quote) return s;
  std::string r;
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i] != quote) {
      r += s[i];
    } else if (i + 1 < s.size() && s[i + 1] == quote) {
      r += quote;
      ++i;
    } else {
      // A lone quote closes the text, and whatever follows it is dropped.
      return r;
    }
  }
  // Reached only when no closing quote was found.
  return s;
}

std::string DupeString(const std::string& s, int count) {
  std::string r;
  for (int i = 0; i < count; ++i) r += s;
  return r;
}

std::string IntToHex(int64_t value, int digits) {
  static const char kHex[] = "0123456789ABCDEF";
  // As unsigned, the value is shifted with zeros coming in, so the loop ends for negative numbers
  // too.
  uint64_t v = static_cast<uint64_t>(value);
  std::string r;
  // Digits come out lowest first: 26 with four digits grows as "A1", then "A100", and is reversed
  // to "001A". The do loop gives 0 its one digit.
  do {
    r += kHex[v & 0xF];
    v >>= 4;
  } while (v != 0);
  while (static_cast<int>(r.size()) < digits) r += '0';
  std::reverse(r.begin(), r.end());
  return r;
}

std::string LeftStr(const std::string& s, int count) {
  if (count <= 0) return "";
  return s.substr(0, static_cast<size_t>(count));
}

std::string RightStr(const std::string& s, int count) {
  if (count <= 0) return "";
  size_t n = std::min(s.size(), static_cast<size_t>(count));
  return s.substr(s.size() - n);
}

// "a,,b" gives "a", "", "b", and a separator at the end adds a last empty part.
std::vector<std::string> SplitByChar(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t p = s.find(sep, start);
    if (p == std::string::npos) break;
    parts.push_back(s.substr(start, p - start));
    start = p + 1;
  }
  parts.push_back(s.substr(start));
  return parts;
}

namespace {
// UTF-8 continuation bytes have the bit pattern 10xxxxxx.
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
}  // namespace

size_t Utf8Length(const std::string& s) {
  size_t n = 0;
  for (char c : s)
    if (!IsContinuation(c)) ++n;
  return n;
}

std::string Utf8Copy(const std::string& s, int index, int count) {
  if (index < 1) index = 1;
  if (count <= 0) return "";
  // Byte offsets of the code points index and index + count.
  size_t i = 0;
  int cp = 1;
  while (i < s.size() && cp < index) {
    ++i;
    while (i < s.size() && IsContinuation(s[i])) ++i;
    ++cp;
  }
  if (i >= s.size()) return "";
  size_t j = i;
  // For index 2 and count 1 in "aéb", i is 1 and j stops at 3, behind both bytes of "é". Counting
  // k up avoids adding index and count, which could overflow.
  for (int k = 0; k < count && j < s.size(); ++k) {
    ++j;
    while (j < s.size() && IsContinuation(s[j])) ++j;
  }
  return s.substr(i, j - i);
}
