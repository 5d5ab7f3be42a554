/*
 * Marks off blanks, sign, digits and a zero fraction by index, then has from_chars convert the
 * digits in place.
 */
#include "core/uRecordIds.h"

#include <charconv>

bool TryStrToRecordId(const std::string& s, int64_t& id) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  size_t digits = b;
  if (digits < e && (s[digits] == '-' || s[digits] == '+')) ++digits;
  size_t end = digits;
  while (end < e && s[end] >= '0' && s[end] <= '9') ++end;
  if (end == digits) return false;
  if (end < e) {
    // A bare point passes too: "12." reads as 12.
    if (s[end] != '.') return false;
    for (size_t i = end + 1; i < e; ++i)
      if (s[i] != '0') return false;
  }
  // from_chars takes no "+".
  const char* first = s.data() + (s[b] == '+' ? b + 1 : b);
  int64_t v = 0;
  const auto r = std::from_chars(first, s.data() + end, v);
  // Overflow shows up in ec, so id is assigned only after this test.
  if (r.ec != std::errc() || r.ptr != s.data() + end) return false;
  id = v;
  return true;
}
