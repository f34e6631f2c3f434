// The byte loops under a session's writing, a query's word scan and the
// writers' line breaking: finding and copying runs of bytes. Each
// has a plain form, which any CPU runs; on CPUs with SSE2 a form that takes
// 16 bytes at a time replaces it where bench/refcore_bench.cc shows it
// faster on the same bytes (the `byte_runs/` rows). Internal to the library:
// not installed.
#ifndef REFCORE_BYTE_RUNS_H_
#define REFCORE_BYTE_RUNS_H_

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstddef>
#include <cstring>

namespace refcore {
namespace plain {

// The offset of the first of the `count` bytes from `bytes` that equals `a`,
// `b` or `c`, or `count` when none does. Reads none of the bytes after them.
inline std::size_t FindFirstOf(const char* bytes, std::size_t count, char a,
                               char b, char c) {
  std::size_t i = 0;
  while (i < count && bytes[i] != a && bytes[i] != b && bytes[i] != c) ++i;
  return i;
}

// The highest offset from 1 to `last` at which `bytes` holds `a` or `b`, or
// 0 when none does; reads bytes 1 to `last` only.
inline std::size_t FindLastOf(const char* bytes, std::size_t last, char a,
                              char b) {
  for (; last >= 1; --last) {
    if (bytes[last] == a || bytes[last] == b) return last;
  }
  return 0;
}

// Copies the `count` bytes from `bytes` to `to`, each LF as CR LF, and
// returns how many bytes were written; `to` must have room for 2 * `count`.
// Text rarely holds a line feed, so the runs between them go by memchr and
// memcpy.
inline std::size_t CopyWithCrLf(const char* bytes, std::size_t count,
                                char* to) {
  char* out = to;
  const char* end = bytes + count;
  while (bytes < end) {
    const void* found = std::memchr(bytes, '\n', static_cast<std::size_t>(end - bytes));
    const char* stop = found ? static_cast<const char*>(found) : end;
    std::memcpy(out, bytes, static_cast<std::size_t>(stop - bytes));
    out += stop - bytes;
    if (stop == end) break;
    *out++ = '\r';
    *out++ = '\n';
    bytes = stop + 1;
  }
  return static_cast<std::size_t>(out - to);
}

}  // namespace plain

#if defined(__SSE2__)
namespace sse2 {

// Each as its plain namesake, 16 bytes at a time.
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

}  // namespace sse2
#endif

// The forms the library uses on this CPU.
#if defined(__SSE2__)
using sse2::FindFirstOf;
using sse2::FindLastOf;
#else
using plain::FindFirstOf;
using plain::FindLastOf;
#endif
// memchr and memcpy beat a 16-byte loop here (byte_runs/crlf).
using plain::CopyWithCrLf;

}  // namespace refcore

#endif  // REFCORE_BYTE_RUNS_H_
