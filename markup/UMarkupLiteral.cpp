/*
 * Turns one character into a numbered tag and back. Escaped writes the code of a single byte;
 * Unescaped walks a line and leaves to Read the decision whether a brace pair is such a tag.
 */
#include "markup/UMarkupLiteral.h"

#include <cctype>

#include "platform/rtl/Encoding.h"

namespace markupliteral {

namespace {

constexpr std::string_view kHead = "{/CHAR ";

}  // namespace

std::string Escaped(char c) {
  return std::string(kHead) + std::to_string(static_cast<unsigned char>(c)) + "}";
}

bool Read(std::string_view tag, std::string& ch) {
  if (tag.size() < kHead.size() + 2 || tag.back() != '}') return false;
  for (size_t k = 0; k < kHead.size(); ++k)
    if (std::toupper(static_cast<unsigned char>(tag[k])) != kHead[k]) return false;
  const std::string_view digits = tag.substr(kHead.size(), tag.size() - kHead.size() - 1);
  // Seven digits stay below ten million, so the sum cannot overflow before the range check.
  if (digits.size() > 7) return false;
  char32_t code = 0;
  for (char d : digits) {
    if (d < '0' || d > '9') return false;
    code = code * 10 + static_cast<char32_t>(d - '0');
  }
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
  ch.clear();
  AppendUtf8(ch, code);
  return true;
}

std::string Unescaped(const std::string& line) {
  if (line.find("{/") == std::string::npos) return line;
  std::string out, ch;
  size_t i = 0;
  while (i < line.size()) {
    const size_t open = line.find('{', i);
    if (open == std::string::npos) break;
    const size_t close = line.find('}', open);
    if (close == std::string::npos) break;
    out.append(line, i, open - i);
    if (Read(std::string_view(line).substr(open, close - open + 1), ch)) {
      out += ch;
      i = close + 1;
    } else {
      // Only the brace is copied, so a tag further in is still found: "{a{/CHAR 60}" becomes
      // "{a<".
      out += '{';
      i = open + 1;
    }
  }
  out.append(line, i, std::string::npos);
  return out;
}

}  // namespace markupliteral
