// The byte loops under a session's reading and writing, a query's word scan and the
// writers' line breaking: finding and copying runs of bytes. Each
// has a plain form, which any CPU runs; on CPUs with SSE2 a form that takes
// 16 bytes at a time replaces it where bench/refcore_bench.cc shows it
// faster on the same bytes (the `byte_runs/` rows), and on x86-64 CPUs that
// have AVX2 (asked when running) a form that takes 32 bytes at a time
// replaces that where the same rows show it faster again. For refcore and
// the plug-ins (installed with the SDK, not for hosts): the forms are chosen
// by the compiler's target, so the header builds for every CPU.
#ifndef REFCORE_BYTE_RUNS_H_
#define REFCORE_BYTE_RUNS_H_

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace refcore {

// What one look at the start of a NUL-terminated text tells, for texts
// that are nearly always short (an author's name): whether its NUL lies
// among its first 16 bytes and, when it does, the text's length and where
// it holds each of three bytes, as bits (bit i for byte i, none at or
// after the NUL). LookAtShortText(text, readableEnd, a, b, c) takes that
// look at `text`, which lies in a block whose bytes up to `readableEnd`
// may all be read.
struct ShortText {
  bool whole = false;
  std::uint32_t length = 0;
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  std::uint32_t c = 0;
};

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

// Writes to `stops`, in order, `base` plus the offset of each of the `count`
// bytes from `bytes` that is a line feed or a NUL, and returns how many it
// wrote: all of them, or `room` or a few more (never room + 64 or more)
// when it stops early. The last of the bytes must be a NUL. A session finds
// the ends of its buffered lines so, many lines at a time.
inline std::size_t FindLineStops(const char* bytes, std::size_t count,
                                 std::uint32_t base, std::uint32_t* stops,
                                 std::size_t room) {
  std::size_t found = 0;
  const char* last = bytes + count - 1;
  for (const char* at = bytes; found < room; ++at) {
    at = strchrnul(at, '\n');
    stops[found++] = base + static_cast<std::uint32_t>(at - bytes);
    if (at >= last) break;
  }
  return found;
}

// LookAtShortText, byte by byte; reads no byte after the NUL, nor after
// the first 16.
inline ShortText LookAtShortText(const char* text, const char* /*readableEnd*/, char a,
                                 char b, char c) {
  ShortText look;
  for (std::uint32_t i = 0; i < 16; ++i) {
    const char byte = text[i];
    if (byte == '\0') {
      look.whole = true;
      look.length = i;
      return look;
    }
    look.a |= std::uint32_t{byte == a} << i;
    look.b |= std::uint32_t{byte == b} << i;
    look.c |= std::uint32_t{byte == c} << i;
  }
  return ShortText{};
}

}  // namespace plain

// The vector forms' step after a 64-byte block's `mask` (a bit for each
// stop, bit 0 at `at`): appends its stops to `stops` from `found` on and
// returns the new count. Two are written whatever the block holds, without
// a branch that depends on where the lines end while a block holds at most
// two of them (lines are rarely shorter than 32 characters); those past
// its own are overwritten by the next block's.
[[gnu::always_inline]] inline std::size_t AppendBlockStops(std::uint64_t mask, std::uint32_t at,
                                                           std::uint32_t* stops,
                                                           std::size_t found) {
  for (int k = 0; k < 2; ++k) {
    stops[found] = at + static_cast<std::uint32_t>(mask != 0 ? __builtin_ctzll(mask) : 0);
    found += mask != 0;
    mask &= mask - 1;
  }
  for (; mask != 0; mask &= mask - 1) {
    stops[found++] = at + static_cast<std::uint32_t>(__builtin_ctzll(mask));
  }
  return found;
}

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

// The stops of 64 bytes at a time (AppendBlockStops). Reads up to 63 bytes
// after the `count` ones: the caller's buffer must have them (their values
// do not matter).
inline std::size_t FindLineStops(const char* bytes, std::size_t count,
                                 std::uint32_t base, std::uint32_t* stops,
                                 std::size_t room) {
  const __m128i lineFeed = _mm_set1_epi8('\n');
  const __m128i nul = _mm_setzero_si128();
  auto stopBits = [&](std::size_t at) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(chunk, lineFeed), _mm_cmpeq_epi8(chunk, nul)))));
  };
  std::size_t found = 0;
  for (std::size_t i = 0; i < count && found < room; i += 64) {
    std::uint64_t mask = stopBits(i) | stopBits(i + 16) << 16 | stopBits(i + 32) << 32 |
                         stopBits(i + 48) << 48;
    if (count - i < 64) mask &= ~std::uint64_t{0} >> (64 - (count - i));
    found = AppendBlockStops(mask, base + static_cast<std::uint32_t>(i), stops, found);
  }
  return found;
}

// The look in one 16-byte load when the 16 bytes from `text` lie before
// `readableEnd` (bytes after the NUL are read then, and count for
// nothing); byte by byte otherwise.
inline ShortText LookAtShortText(const char* text, const char* readableEnd, char a, char b,
                                 char c) {
  if (readableEnd - text < 16) return plain::LookAtShortText(text, readableEnd, a, b, c);
  const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
  auto bits = [&](char byte) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(byte))));
  };
  const std::uint32_t nul = bits('\0');
  if (nul == 0) return ShortText{};
  ShortText look;
  look.whole = true;
  look.length = static_cast<std::uint32_t>(__builtin_ctz(nul));
  const std::uint32_t before = (1u << look.length) - 1;
  look.a = bits(a) & before;
  look.b = bits(b) & before;
  look.c = bits(c) & before;
  return look;
}

}  // namespace sse2
#endif

#if defined(__x86_64__)
// Whether this CPU runs the avx2 forms; asked once.
inline bool HasAvx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}

namespace avx2 {

// The stop bits of the 32 bytes at `bytes`: a bit for each line feed or NUL.
__attribute__((target("avx2"))) inline std::uint64_t LineStopBits(const char* bytes) {
  const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(
      _mm256_or_si256(_mm256_cmpeq_epi8(chunk, _mm256_set1_epi8('\n')),
                      _mm256_cmpeq_epi8(chunk, _mm256_setzero_si256()))));
}

// sse2::FindLineStops, its 64-byte blocks looked at 32 bytes at a time
// (half the compares and masks); the same reads past the bytes.
__attribute__((target("avx2"))) inline std::size_t FindLineStops(
    const char* bytes, std::size_t count, std::uint32_t base, std::uint32_t* stops,
    std::size_t room) {
  std::size_t found = 0;
  for (std::size_t i = 0; i < count && found < room; i += 64) {
    std::uint64_t mask = LineStopBits(bytes + i) | LineStopBits(bytes + i + 32) << 32;
    if (count - i < 64) mask &= ~std::uint64_t{0} >> (64 - (count - i));
    found = AppendBlockStops(mask, base + static_cast<std::uint32_t>(i), stops, found);
  }
  return found;
}

}  // namespace avx2
#endif

// The forms the library uses on this CPU.
#if defined(__SSE2__)
using sse2::FindFirstOf;
using sse2::FindLastOf;
using sse2::LookAtShortText;
#else
using plain::FindFirstOf;
using plain::FindLastOf;
using plain::LookAtShortText;
#endif

// The length of the NUL-terminated `text`, which lies in a block readable up
// to `readableEnd` (as LookAtShortText), when it holds none of `a`, `b` and
// `c`; kHoldsOneOf when it holds one. A short text takes one look, a longer
// one a pass.
constexpr std::size_t kHoldsOneOf = ~std::size_t{0};
inline std::size_t LengthWithoutAny(const char* text, const char* readableEnd, char a, char b,
                                    char c) {
  const ShortText look = LookAtShortText(text, readableEnd, a, b, c);
  if (look.whole) return (look.a | look.b | look.c) != 0 ? kHoldsOneOf : look.length;
  const char refused[] = {a, b, c, '\0'};
  const std::size_t length = std::strcspn(text, refused);
  return text[length] == '\0' ? length : kHoldsOneOf;
}

// FindLineStops in the fastest form this CPU runs.
inline std::size_t FindLineStops(const char* bytes, std::size_t count, std::uint32_t base,
                                 std::uint32_t* stops, std::size_t room) {
#if defined(__x86_64__)
  if (HasAvx2()) return avx2::FindLineStops(bytes, count, base, stops, room);
#endif
#if defined(__SSE2__)
  return sse2::FindLineStops(bytes, count, base, stops, room);
#else
  return plain::FindLineStops(bytes, count, base, stops, room);
#endif
}
// memchr and memcpy beat a 16-byte loop here (byte_runs/crlf).
using plain::CopyWithCrLf;

}  // namespace refcore

#endif  // REFCORE_BYTE_RUNS_H_
