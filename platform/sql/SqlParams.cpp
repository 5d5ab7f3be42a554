/*
 * Turns the parameters of a SQL text into placeholders in one pass from left to right, and evens
 * out line breaks. At each position the scan decides what begins there: a quoted run, comment or
 * dollar body is copied whole, so a colon inside it is never examined, while a parameter adds its
 * name to Names and its placeholder to Sql. One left unclosed runs to the end of the text and
 * raises nothing.
 */
#include "platform/sql/SqlParams.h"

namespace {

// Bytes from 0x80 up count as name characters, so a UTF-8 name is not cut inside a letter.
bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Position just after the quoted run that starts at i (s[i] is the quote);
// a doubled quote stands for itself.
size_t SkipQuoted(const std::string& s, size_t i, char quote, bool backslashEscapes) {
  const size_t n = s.size();
  ++i;
  while (i < n) {
    const char c = s[i];
    if (backslashEscapes && quote == '\'' && c == '\\') {
      // May step past the end after a final backslash; the loop then stops and n is returned.
      i += 2;
      continue;
    }
    if (c == quote) {
      if (i + 1 < n && s[i + 1] == quote) {
        i += 2;
        continue;
      }
      return i + 1;
    }
    ++i;
  }
  return n;
}

// A dollar-quote tag ("$$" or "$tag$") starting at i, or "" when there is none.
std::string DollarTag(const std::string& s, size_t i) {
  if (i > 0 && IsNameChar(s[i - 1])) return "";  // "$1" of an already numbered parameter, "a$b"
  size_t j = i + 1;
  while (j < s.size() && (IsNameChar(s[j]) && !(s[j] >= '0' && s[j] <= '9' && j == i + 1))) ++j;
  if (j < s.size() && s[j] == '$') return s.substr(i, j - i + 1);
  return "";
}

}  // namespace

TParsedSql ParseSqlParams(const std::string& sql,
                          const std::function<std::string(int)>& placeholder,
                          bool backslashEscapes) {
  TParsedSql out;
  out.Sql.reserve(sql.size());
  const size_t n = sql.size();
  size_t i = 0;
  auto copyTo = [&](size_t end) {
    out.Sql.append(sql, i, end - i);
    i = end;
  };
  while (i < n) {
    const char c = sql[i];
    if (c == '\'' || c == '"' || c == '`') {
      copyTo(SkipQuoted(sql, i, c, backslashEscapes));
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      size_t end = sql.find('\n', i);
      copyTo(end == std::string::npos ? n : end);
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      size_t end = sql.find("*/", i + 2);
      copyTo(end == std::string::npos ? n : end + 2);
    } else if (c == '$') {
      const std::string tag = DollarTag(sql, i);
      if (tag.empty()) {
        copyTo(i + 1);
      } else {
        // The search starts behind the opening tag, which would otherwise match itself.
        size_t end = sql.find(tag, i + tag.size());
        copyTo(end == std::string::npos ? n : end + tag.size());
      }
    } else if (c == ':') {
      if (i + 1 < n && (sql[i + 1] == ':' || sql[i + 1] == '=')) {
        // Both characters go together, or the second colon of "a::int" would start a parameter
        // named "int".
        copyTo(i + 2);
      } else if (i + 1 < n && IsNameChar(sql[i + 1])) {
        size_t end = i + 1;
        while (end < n && IsNameChar(sql[end])) ++end;
        // Taken before the name is added, so it is 0-based: "a=:x or b=:x" asks for placeholders 0
        // and 1.
        const int index = static_cast<int>(out.Names.size());
        out.Names.push_back(sql.substr(i + 1, end - i - 1));
        if (placeholder)
          out.Sql += placeholder(index);
        else
          out.Sql.append(sql, i, end - i);
        i = end;
      } else {
        copyTo(i + 1);
      }
    } else {
      copyTo(i + 1);
    }
  }
  return out;
}

std::string JoinedLines(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 2);
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const size_t start = i;
    while (i < n && text[i] != '\r' && text[i] != '\n') ++i;
    out.append(text, start, i - start);
    out += "\r\n";
    // CR and then LF are passed as one break: "a\r\nb" gives "a\r\nb\r\n", and an empty text stays
    // empty.
    if (i < n && text[i] == '\r') ++i;
    if (i < n && text[i] == '\n') ++i;
  }
  return out;
}
