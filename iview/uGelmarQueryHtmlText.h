#pragma once
// Texts of the HTML page: escaping of values, the code page of the file
// with character references, and character counts of UTF-8 texts.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/rtl/Encoding.h"

namespace iview::html {

// Values from the database are written as text: as markup they could carry
// script into a page.
inline void AppendEscaped(std::string& out, std::string_view s) {
  // One pass over the bytes: most values hold none of the three, and a
  // search per character set would cost a call per byte.
  const char* p = s.data();
  const char* const end = p + s.size();
  const char* run = p;
  for (; p != end; ++p) {
    const char c = *p;
    if (c != '&' && c != '<' && c != '>') continue;
    out.append(run, static_cast<size_t>(p - run));
    out += c == '&' ? std::string_view("&amp;") : c == '<' ? std::string_view("&lt;") : std::string_view("&gt;");
    run = p + 1;
  }
  out.append(run, static_cast<size_t>(end - run));
}

inline std::string Escaped(const std::string& s) {
  bool plain = true;
  for (char c : s) plain = plain && c != '&' && c != '<' && c != '>';
  if (plain) return s;
  std::string out;
  out.reserve(s.size() + 8);
  AppendEscaped(out, s);
  return out;
}

// Whether the bytes are all ASCII: 32 bytes at a time, as a row of the
// page is hundreds of plain bytes.
inline bool AllAscii(const char* p, size_t n) {
  uint64_t any = 0;
  for (; n >= 32; p += 32, n -= 32) {
    uint64_t w[4];
    std::memcpy(w, p, 32);
    any |= w[0] | w[1] | w[2] | w[3];
  }
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    any |= w;
  }
  for (; n > 0; ++p, --n) any |= static_cast<unsigned char>(*p);
  return (any & 0x8080808080808080ull) == 0;
}

// A line in Windows-1252: a character the code page cannot hold becomes a
// numeric character reference; a byte that is no UTF-8 is taken as the
// code page's character, as the UTF-16 writer takes it.
inline void AppendCp1252(std::string& out, const std::string& s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    const size_t run = i;
    // Thirty-two, then eight bytes at a time while none has its high bit
    // set: a row of the page is hundreds of plain bytes.
    while (i + 32 <= n) {
      uint64_t w[4];
      std::memcpy(w, s.data() + i, 32);
      if ((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ull) break;
      i += 32;
    }
    while (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      if (w & 0x8080808080808080ull) break;
      i += 8;
    }
    while (i < n && static_cast<unsigned char>(s[i]) < 0x80) ++i;
    out.append(s, run, i - run);
    if (i == n) break;
    const auto b = static_cast<unsigned char>(s[i]);
    const size_t from = i;
    char32_t cp = 0;
    if (!NextUtf8(s, i, cp)) {
      out += static_cast<char>(b);
      continue;
    }
    const std::string one = Utf8ToCp1252(s.substr(from, i - from));
    if (one.size() == 1 && one[0] != '?')
      out += one;
    else
      out += "&#" + std::to_string(static_cast<unsigned long>(cp)) + ";";
  }
}

// The characters of a UTF-8 text (a malformed byte counts as one).
inline int CharCount(const std::string& s) {
  int n = 0;
  size_t i = 0;
  while (i < s.size()) {
    ++n;
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t cp = 0;
    NextUtf8(s, i, cp);
  }
  return n;
}

// The break prefix of at most count characters of a UTF-8 text, as bytes:
// the whole text when it has no more characters; else the text before a
// "~" among them, the "~" taken out of the text; else the longest prefix
// ending in a blank, comma or period (count characters when there is none,
// or when only the first character is one).
inline size_t WrapPrefixBytes(std::string& s, int count) {
  if (CharCount(s) <= count) return s.size();
  size_t i = 0, lastBreak = 0;
  int k = 0, breakAt = -1;
  for (; k < count && i < s.size(); ++k) {
    const char c = s[i];
    if (c == '~') {
      s.erase(i, 1);
      return i;
    }
    if (c == ' ' || c == ',' || c == '.') {
      breakAt = k;
      lastBreak = i + 1;
    }
    if (static_cast<unsigned char>(c) < 0x80) {
      ++i;
    } else {
      char32_t cp = 0;
      NextUtf8(s, i, cp);
    }
  }
  return breakAt <= 0 ? i : lastBreak;
}

// The bytes of the first n characters.
inline size_t CharsToBytes(const std::string& s, int n) {
  size_t i = 0;
  for (int k = 0; k < n && i < s.size(); ++k) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t cp = 0;
    NextUtf8(s, i, cp);
  }
  return i;
}

// A file name of the start folder itself: no folder, no way up.
inline bool PlainFileName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
         name.find("..") == std::string::npos && name.find('\0') == std::string::npos && name.find(':') == std::string::npos;
}

}  // namespace iview::html
