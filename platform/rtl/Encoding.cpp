/*
 * Converts text between UTF-8, Windows-1252 and UTF-16, all carried as bytes in std::string.
 * NextUtf8 decodes one code point and AppendUtf8 encodes one; the converters are loops around
 * them, with kHigh serving both directions of the code page. Utf8ToUtf16LE and AppendUtf16LE end
 * in WriteUtf16LE, which sends runs of ASCII through WidenAscii and decodes the rest singly.
 * Malformed UTF-8 raises nothing: each conversion substitutes a character and goes on.
 */
#include "platform/rtl/Encoding.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Code points of the bytes 0x80..0x9F; the rest of the code page equals
// Latin-1.
const char32_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The result fits one byte. U+20AC is entry 0 of kHigh and gives 0x80; a code point found nowhere
// gives "?".
int ToCp1252(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == cp) return 0x80 + i;
  return '?';
}

// Widens bytes below 0x80 into UTF-16LE at w, sixteen at a time where the
// processor allows; stops at the first other byte. Returns how many were
// widened.
size_t WidenAscii(const char* s, size_t n, char* w) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    // The mask holds the top bit of each byte, so nonzero means a non-ASCII byte somewhere in the
    // sixteen. Nothing is written for this block; the smaller steps below take its ASCII start.
    if (_mm_movemask_epi8(v) != 0) break;
    // Interleaving with zero bytes makes little-endian units: 0x41 becomes 41 00.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 2 * i), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 2 * i + 16), _mm_unpackhi_epi8(v, zero));
  }
  if (i + 8 <= n) {
    // Loads eight bytes and zeroes the upper half, so the mask speaks for those eight alone.
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + i));
    if (_mm_movemask_epi8(v) == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 2 * i), _mm_unpacklo_epi8(v, zero));
      i += 8;
    }
  }
#endif
  // Finishes the tail byte by byte, and does all the work where SSE2 is absent.
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) break;
    w[2 * i] = static_cast<char>(c);
    w[2 * i + 1] = 0;
  }
  return i;
}

}  // namespace

std::string Cp1252ToUtf8(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    const unsigned char c = static_cast<unsigned char>(ch);
    AppendUtf8(out, (c >= 0x80 && c < 0xA0) ? kHigh[c - 0x80] : c);
  }
  return out;
}

std::string Utf8ToCp1252(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  char32_t cp;
  while (i < s.size()) out += NextUtf8(s, i, cp) ? static_cast<char>(ToCp1252(cp)) : '?';
  return out;
}

// The ranges give one to four bytes, with six bits in each continuation byte: U+20AC becomes E2 82
// AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Needs i < n, as the lead byte is read unchecked.
bool NextUtf8(const char* s, size_t n, size_t& i, char32_t& cp) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  int extra;
  // The lead byte sets how many bytes follow. 0xC0 and 0xC1 are refused because they could only
  // spell values below 0x80 in two bytes, and 0xF5 upwards would pass U+10FFFF.
  if (c < 0x80) extra = 0;
  else if (c >= 0xC2 && c < 0xE0) extra = 1;
  else if ((c & 0xF0) == 0xE0) extra = 2;
  else if (c >= 0xF0 && c < 0xF5) extra = 3;
  else extra = -1;
  // Checked before any continuation byte is read, so a sequence cut off at the end stays inside
  // the buffer.
  bool ok = extra >= 0 && i + static_cast<size_t>(extra) < n;
  char32_t v = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
  for (int k = 1; ok && k <= extra; ++k) {
    const unsigned char cc = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
    if ((cc & 0xC0) != 0x80)
      ok = false;
    else
      v = (v << 6) | (cc & 0x3F);
  }
  if (!ok) {
    // Handing back the raw byte lets WriteUtf16LE map it. Moving on by just one gives the next
    // byte its own chance: after a stray E2, a following 41 still reads as "A".
    cp = c;
    ++i;
    return false;
  }
  cp = v;
  i += static_cast<size_t>(extra) + 1;
  return true;
}

bool NextUtf8(const std::string& s, size_t& i, char32_t& cp) { return NextUtf8(s.data(), s.size(), i, cp); }

bool IsValidUtf8(const std::string& s) {
  size_t i = 0;
  char32_t cp;
  while (i < s.size())
    if (!NextUtf8(s, i, cp)) return false;
  return true;
}

std::string Utf16ToUtf8(const std::string& bytes, size_t from, bool bigEndian) {
  std::string out;
  auto unit = [&](size_t i) -> char32_t {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return bigEndian ? (a << 8 | b) : (b << 8 | a);
  };
  // An odd byte at the end is ignored, since a unit needs two.
  for (size_t i = from; i + 1 < bytes.size(); i += 2) {
    char32_t cp = unit(i);
    if (cp >= 0xD800 && cp < 0xDC00 && i + 3 < bytes.size()) {
      const char32_t lo = unit(i + 2);
      if (lo >= 0xDC00 && lo < 0xE000) {
        // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The extra
        // step of i skips the low half.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        i += 2;
      }
    }
    AppendUtf8(out, cp);
  }
  return out;
}

std::string Utf8ToUtf16LE(const std::string& s) {
  std::string out;
  AppendUtf16LE(out, s);
  return out;
}

void AppendUtf16LE(std::string& out, const std::string& s) {
  const size_t start = out.size();
  // Grows to the upper bound of two bytes out per byte in, then cuts back to what was written.
  out.resize(start + s.size() * 2);
  out.resize(start + WriteUtf16LE(s.data(), s.size(), out.data() + start));
}

size_t WriteUtf16LE(const char* s, size_t n, char* out) {
  char* w = out;
  auto unit = [&w](char32_t u) {
    *w++ = static_cast<char>(u & 0xFF);
    *w++ = static_cast<char>((u >> 8) & 0xFF);
  };
  size_t i = 0;
  while (i < n) {
    const size_t plain = WidenAscii(s + i, n - i, w);
    i += plain;
    w += 2 * plain;
    // NextUtf8 must not be called at the end of the input.
    if (i == n) break;
    char32_t cp = 0;
    // On failure cp is the raw byte. 0x80 to 0x9F go through kHigh, so a lone 0x80 becomes U+20AC;
    // higher bytes already equal their code points.
    if (!NextUtf8(s, n, i, cp)) cp = (cp >= 0x80 && cp < 0xA0) ? kHigh[cp - 0x80] : cp;
    // Never more than two bytes out per byte in: a sequence gives one unit,
    // and only a four-byte one a surrogate pair.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return static_cast<size_t>(w - out);
}

std::string TextFileToUtf8(const std::string& bytes) {
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) return bytes.substr(3);
  if (bytes.rfind("\xFF\xFE", 0) == 0) return Utf16ToUtf8(bytes, 2, false);
  if (bytes.rfind("\xFE\xFF", 0) == 0) return Utf16ToUtf8(bytes, 2, true);
  // Pure ASCII passes as UTF-8 unchanged. A text ending in a lone E9 fails the test and is
  // converted, that byte becoming C3 A9.
  return IsValidUtf8(bytes) ? bytes : Cp1252ToUtf8(bytes);
}
