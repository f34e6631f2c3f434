// The short copy under a session's inline write path. Plain C++ on every
// CPU: the vector loops under reading, writing and searching live in
// byte_runs.h, which is not installed.
#ifndef REFCORE_BYTE_SCAN_H_
#define REFCORE_BYTE_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace refcore {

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

}  // namespace refcore

#endif  // REFCORE_BYTE_SCAN_H_
