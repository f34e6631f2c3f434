// The byte loops under a session's reading and writing and a query's word
// scan: finding and copying runs of bytes 16 (or 8) at a time. Installed
// because the session's inline write path uses it; not an interface of its
// own.
#ifndef REFCORE_BYTE_SCAN_H_
#define REFCORE_BYTE_SCAN_H_

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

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

namespace byte_scan_internal {

// Whether any byte of `word` is a line feed (exact: no false alarm).
template <typename Word>
inline bool HoldsLineFeed(Word word) {
  constexpr Word kOnes = static_cast<Word>(~Word{0}) / 0xFF;
  const Word x = word ^ (kOnes * '\n');
  return ((x - kOnes) & ~x & (kOnes * 0x80)) != 0;
}

// Copies `count` bytes, `sizeof(Word)` <= count <= 2 * sizeof(Word), as two
// overlapping words; true when none of them is a line feed.
template <typename Word>
inline bool CopyTwoWords(const char* bytes, std::size_t count, char* to) {
  Word head, tail;
  std::memcpy(&head, bytes, sizeof head);
  std::memcpy(&tail, bytes + count - sizeof tail, sizeof tail);
  std::memcpy(to, &head, sizeof head);
  std::memcpy(to + count - sizeof tail, &tail, sizeof tail);
  return !HoldsLineFeed(head) && !HoldsLineFeed(tail);
}

}  // namespace byte_scan_internal

// Copies the `count` bytes (at most 16) from `bytes` to `to` as they are and
// returns whether none of them is a line feed. Short texts are written all
// the time, so the copy takes a few overlapping words rather than a loop.
inline bool CopyShortWithoutLineFeed(const char* bytes, std::size_t count,
                                     char* to) {
  using byte_scan_internal::CopyTwoWords;
  if (count >= 8) return CopyTwoWords<std::uint64_t>(bytes, count, to);
  if (count >= 4) return CopyTwoWords<std::uint32_t>(bytes, count, to);
  bool lineFeed = false;
  for (std::size_t i = 0; i < count; ++i) {
    lineFeed |= bytes[i] == '\n';
    to[i] = bytes[i];
  }
  return !lineFeed;
}

// Copies the `count` bytes from `bytes` to `to`, each LF as CR LF, and
// returns how many bytes were written; `to` must have room for 2 * `count`.
// Text rarely holds a line feed, so 16 bytes without one are copied at once.
inline std::size_t CopyWithCrLf(const char* bytes, std::size_t count,
                                char* to) {
  const __m128i lf = _mm_set1_epi8('\n');
  auto holdsLineFeed = [&](std::size_t from) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + from));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, lf)) != 0;
  };
  std::size_t i = 0;
  char* out = to;
  auto translateUpTo = [&](std::size_t end) {
    for (; i < end; ++i) {
      if (bytes[i] == '\n') *out++ = '\r';
      *out++ = bytes[i];
    }
  };
  while (i + 16 <= count) {
    if (holdsLineFeed(i)) {
      translateUpTo(i + 16);
    } else {
      std::memcpy(out, bytes + i, 16);
      out += 16;
      i += 16;
    }
  }
  // The last 16 bytes, overlapping what was copied: without a line feed
  // among them they land where their first ones already stand.
  if (i < count && count >= 16 && !holdsLineFeed(count - 16)) {
    std::memcpy(out - (i - (count - 16)), bytes + count - 16, 16);
    return static_cast<std::size_t>(out - to) + (count - i);
  }
  translateUpTo(count);
  return static_cast<std::size_t>(out - to);
}

}  // namespace refcore

#endif  // REFCORE_BYTE_SCAN_H_
