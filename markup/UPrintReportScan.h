#pragma once
// Searches of the markup interpreter: tags and their values are a few dozen
// bytes, searched inline, not by a library call, sixteen bytes at a time,
// and what is left of a range as the sixteen, eight or four bytes that end
// it (those already passed masked off) rather than byte by byte.

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace printreport {

// The first a or b in p[from, n), or npos.
[[gnu::always_inline]] inline size_t FindEither(const char* p, size_t from, size_t n, char a, char b) {
  size_t i = from;
#if defined(__SSE2__)
  const __m128i av = _mm_set1_epi8(a), bv = _mm_set1_epi8(b);
  const auto match = [&](__m128i v) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, av), _mm_cmpeq_epi8(v, bv))));
  };
  const auto found = [](size_t at, unsigned bits) {
    return bits != 0 ? at + static_cast<size_t>(__builtin_ctz(bits)) : std::string::npos;
  };
  for (; i + 16 <= n; i += 16) {
    const unsigned bits = match(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
    if (bits != 0) return i + static_cast<size_t>(__builtin_ctz(bits));
  }
  if (i >= n) return std::string::npos;
  if (n >= 16) {
    const size_t last = n - 16;
    return found(i, match(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + last))) >> (i - last));
  }
  const size_t rest = n - i;
  if (rest >= 8) {
    const unsigned bits = match(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + i))) & 0xFFu;
    if (bits != 0) return i + static_cast<size_t>(__builtin_ctz(bits));
    const size_t last = n - 8;
    return found(last, match(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + last))) & 0xFFu);
  }
  if (rest >= 4) {
    int w = 0;
    std::memcpy(&w, p + i, 4);
    const unsigned bits = match(_mm_cvtsi32_si128(w)) & 0xFu;
    if (bits != 0) return i + static_cast<size_t>(__builtin_ctz(bits));
    const size_t last = n - 4;
    std::memcpy(&w, p + last, 4);
    return found(last, match(_mm_cvtsi32_si128(w)) & 0xFu);
  }
#endif
  for (; i < n; ++i)
    if (p[i] == a || p[i] == b) return i;
  return std::string::npos;
}

// The first c in p[from, n), or npos.
[[gnu::always_inline]] inline size_t FindChar(const char* p, size_t from, size_t n, char c) {
  return FindEither(p, from, n, c, c);
}

// The value of a tag's parameter whose "=" stands at params[eq]: up to the
// first ";" after it, else up to the first "}" after it.
[[gnu::always_inline]] inline std::string_view ValueAfter(std::string_view params, size_t eq) {
  const size_t n = params.size();
  const char* const p = params.data();
  // One pass finds the first of both; a "}" first still gives way to a
  // ";" after it.
  size_t stop = FindEither(p, eq + 1, n, ';', '}');
  if (stop == std::string_view::npos) return {};
  if (p[stop] == '}') {
    const size_t semi = FindChar(p, stop + 1, n, ';');
    if (semi != std::string_view::npos) stop = semi;
  }
  return params.substr(eq + 1, stop - eq - 1);
}

}  // namespace printreport
