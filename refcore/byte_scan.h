// Finding the first of a few byte values in a run of bytes, 16 at a time:
// the line scan of a session and the word scan of a query both reduce to it.
// Internal to refcore; not installed.
#ifndef REFCORE_BYTE_SCAN_H_
#define REFCORE_BYTE_SCAN_H_

#include <emmintrin.h>

#include <cstddef>

namespace refcore {

// The offset of the first of the `count` bytes from `bytes` that equals `a`,
// `b` or `c`, or `count` when none does. Reads none of the bytes after them.
inline std::size_t FindFirstOf(const char* bytes, std::size_t count, char a,
                               char b, char c) {
  const __m128i wantA = _mm_set1_epi8(a);
  const __m128i wantB = _mm_set1_epi8(b);
  const __m128i wantC = _mm_set1_epi8(c);
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    const int mask = _mm_movemask_epi8(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, wantA), _mm_cmpeq_epi8(chunk, wantB)),
                     _mm_cmpeq_epi8(chunk, wantC)));
    if (mask != 0) {
      return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
  }
  while (i < count && bytes[i] != a && bytes[i] != b && bytes[i] != c) ++i;
  return i;
}

// Copies the `count` bytes from `bytes` to `to` up to the first CR or LF,
// which is not copied, and returns how many were copied (`count` when there
// is none). Scanning and copying are one pass: 16 bytes are stored before
// they are tested, so bytes after the line end may land in `to` as well,
// but never past `to + count`.
inline std::size_t CopyUntilLineEnd(const char* bytes, std::size_t count,
                                    char* to) {
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), chunk);
    const int mask = _mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(chunk, cr), _mm_cmpeq_epi8(chunk, lf)));
    if (mask != 0) {
      return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
  }
  for (; i < count && bytes[i] != '\r' && bytes[i] != '\n'; ++i) to[i] = bytes[i];
  return i;
}

// The highest offset from 1 to `last` at which `bytes` holds `a` or `b`, or
// 0 when none does; reads bytes 1 to `last` only. Breaks in running text are
// a few characters apart, so the search goes back 16 bytes at a time.
inline std::size_t FindLastOf(const char* bytes, std::size_t last, char a,
                              char b) {
  const __m128i wantA = _mm_set1_epi8(a);
  const __m128i wantB = _mm_set1_epi8(b);
  for (; last >= 16; last -= 16) {
    const __m128i chunk =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + last - 15));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(chunk, wantA), _mm_cmpeq_epi8(chunk, wantB))));
    if (mask != 0) return last - 15 + (31 - static_cast<std::size_t>(__builtin_clz(mask)));
  }
  for (; last >= 1; --last) {
    if (bytes[last] == a || bytes[last] == b) return last;
  }
  return 0;
}

// Copies the `count` bytes from `bytes` to `to`, each LF as CR LF, and
// returns how many bytes were written; `to` must have room for 2 * `count`.
// Text rarely holds a line feed, so 16 bytes without one are copied at once.
inline std::size_t CopyWithCrLf(const char* bytes, std::size_t count,
                                char* to) {
  const __m128i lf = _mm_set1_epi8('\n');
  std::size_t i = 0;
  char* out = to;
  for (; i + 16 <= count; i += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, lf)) == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), chunk);
      out += 16;
      continue;
    }
    for (std::size_t j = i; j < i + 16; ++j) {
      if (bytes[j] == '\n') *out++ = '\r';
      *out++ = bytes[j];
    }
  }
  if (i < count && count >= 16) {
    // The last 16 bytes, overlapping what was copied: without a line feed
    // among them they land where their first ones already stand.
    const std::size_t overlap = i - (count - 16);
    const __m128i chunk =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + count - 16));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, lf)) == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out - overlap), chunk);
      return static_cast<std::size_t>(out - to) + (count - i);
    }
  }
  for (; i < count; ++i) {
    if (bytes[i] == '\n') *out++ = '\r';
    *out++ = bytes[i];
  }
  return static_cast<std::size_t>(out - to);
}

}  // namespace refcore

#endif  // REFCORE_BYTE_SCAN_H_
