// Copies of a few bytes without a call or a loop: a few overlapping words.
// Records and sessions copy short texts (leads, authors, numbers) all the
// time. Plain C++ on every CPU (the vector loops live in byte_runs.h).
// Part of the plug-ins' SDK.
#ifndef REFCORE_SHORT_COPY_H_
#define REFCORE_SHORT_COPY_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace refcore::short_copy {

// Whether any byte of `word` is a line feed (exact: no false alarm).
template <typename Word>
[[gnu::always_inline]] inline bool HoldsLineFeed(Word word) {
  constexpr Word kOnes = static_cast<Word>(~Word{0}) / 0xFF;
  const Word x = word ^ (kOnes * '\n');
  return ((x - kOnes) & ~x & (kOnes * 0x80)) != 0;
}

// A word with the high bit set in each byte of `word` that equals `c`, and
// no other bit (exact, unlike HoldsLineFeed's test, so it also tells where).
template <typename Word>
[[gnu::always_inline]] inline Word BytesEqualTo(Word word, char c) {
  constexpr Word kOnes = static_cast<Word>(~Word{0}) / 0xFF;
  constexpr Word kLow7 = kOnes * 0x7F;
  const Word x = word ^ (kOnes * static_cast<unsigned char>(c));
  return static_cast<Word>(~(((x & kLow7) + kLow7) | x | kLow7));
}

// Copies `count` bytes, `sizeof(Word)` <= count <= 2 * sizeof(Word), as two
// overlapping words; true when none of them is a line feed. Always inline,
// as HoldsLineFeed: a call costs more than the copy (measured on the
// writers).
template <typename Word>
[[gnu::always_inline]] inline bool CopyTwoWords(const char* bytes, std::size_t count, char* to) {
  Word head, tail;
  std::memcpy(&head, bytes, sizeof head);
  std::memcpy(&tail, bytes + count - sizeof tail, sizeof tail);
  std::memcpy(to, &head, sizeof head);
  std::memcpy(to + count - sizeof tail, &tail, sizeof tail);
  return !HoldsLineFeed(head) && !HoldsLineFeed(tail);
}

// Copies the `count` bytes (at most 16) from `bytes` to `to` as they are and
// returns whether none of them is a line feed. Short texts are written all
// the time, so the copy takes a few overlapping words rather than a loop.
// Always inline: a writer's constant lead then folds into a few stores,
// which the compiler did not always see on its own (RIS wrote every lead
// through a call).
[[gnu::always_inline]] inline bool CopyShortWithoutLineFeed(const char* bytes,
                                                            std::size_t count, char* to) {
  if (count >= 8) return CopyTwoWords<std::uint64_t>(bytes, count, to);
  if (count >= 4) return CopyTwoWords<std::uint32_t>(bytes, count, to);
  if (count == 0) return true;
  // One to three bytes (a lead such as "%T "): the first, middle and last
  // cover them all, without a loop.
  const char first = bytes[0];
  const char middle = bytes[count / 2];
  const char last = bytes[count - 1];
  to[0] = first;
  to[count / 2] = middle;
  to[count - 1] = last;
  return first != '\n' && middle != '\n' && last != '\n';
}

// Copies the `count` bytes (at most 16) from `bytes` to `to`, as
// CopyShortWithoutLineFeed does, for bytes known to hold no line feed (or
// where line feeds do not matter).
inline void CopyShort(const char* bytes, std::size_t count, char* to) {
  if (count >= 8) {
    CopyTwoWords<std::uint64_t>(bytes, count, to);
  } else if (count >= 4) {
    CopyTwoWords<std::uint32_t>(bytes, count, to);
  } else if (count > 0) {
    to[0] = bytes[0];
    to[count / 2] = bytes[count / 2];
    to[count - 1] = bytes[count - 1];
  }
}

// Copies the `count` bytes from `bytes` to `to`: up to 16 as CopyShort
// does, without a call, a longer run by memcpy. For texts that are nearly
// always short (names, numbers, leads) but may be of any length.
[[gnu::always_inline]] inline void CopyShortOrLong(const char* bytes, std::size_t count,
                                                   char* to) {
  if (count > 16) {
    std::memcpy(to, bytes, count);
  } else {
    CopyShort(bytes, count, to);
  }
}

}  // namespace refcore::short_copy

#endif  // REFCORE_SHORT_COPY_H_
