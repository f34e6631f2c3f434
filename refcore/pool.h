// GBlock: a pool of fixed size in one global memory block.
//
// Reservations lie one after the other from the block's first byte, each
// behind a 2-byte length prefix (low byte first). They are never freed one by
// one, only all together by Reset or destruction, and the latest one can grow
// in place with Extend. The block never moves, so every address handed out
// stays valid until the next Reset or the pool's destruction.
#ifndef REFCORE_POOL_H_
#define REFCORE_POOL_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "refcore/platform.h"

namespace refcore {

class GBlock {
 public:
  // The largest capacity a pool can have: reservations are addressed by
  // 16-bit offsets.
  static constexpr std::uint32_t kMaxCapacity = 0xFFFF;

  // Size of the scratch area that a failed Add hands out.
  static constexpr std::size_t kScratchSize = 0x10000;

  // Takes a block of `capacity` bytes (at most kMaxCapacity) from the
  // platform. When there is no memory the pool shows "GBlock failed" and
  // lives on without a block: it then behaves as a pool with no room.
  explicit GBlock(std::uint32_t capacity);
  ~GBlock();

  GBlock(const GBlock&) = delete;
  GBlock& operator=(const GBlock&) = delete;

  // Forgets all reservations and takes a new block of the same capacity;
  // every address handed out before becomes invalid. No message when the new
  // block cannot be had.
  void Reset();

  // Reserves `n` bytes and copies `n` bytes from `initial` into them when it
  // is not null. Returns the address of the room, valid until Reset or
  // destruction.
  //
  // When the room does not fit ("Can't add!" is shown), nothing in the pool
  // changes and the result is a scratch area of kScratchSize bytes outside
  // the pool, shared by all pools of this module and overwritten by the next
  // failure; callers that write what they asked for (at most kScratchSize
  // bytes) stay safe. Use Holds to tell the two apart.
  void* Add(const void* initial, std::size_t n) {
    // Every value takes two reservations, so the case that fits is inline.
    auto* base = static_cast<unsigned char*>(platform::GlobalLock(handle));
    if (base == nullptr || n > kMaxCapacity ||
        std::size_t{used} + n + 2 > capacity) {
      if (base != nullptr) platform::GlobalUnlock(handle);
      return Refuse();
    }
    unsigned char* prefix = base + used;
    prefix[0] = static_cast<unsigned char>(n & 0xFF);
    prefix[1] = static_cast<unsigned char>((n >> 8) & 0xFF);
    if (initial != nullptr && n > 0) std::memcpy(prefix + 2, initial, n);
    used += static_cast<std::uint32_t>(n) + 2;
    last = prefix;
    platform::GlobalUnlock(handle);
    return prefix + 2;
  }
  void* Add(std::size_t n) { return Add(nullptr, n); }

  // Reserves `first` bytes and then `second` bytes, exactly as two Adds
  // would, and sets `*firstRoom` and `*secondRoom` to their rooms (valid as
  // Add's). When the two do not both fit, returns false with nothing changed
  // and no message; the caller then takes the two steps one by one.
  bool AddPair(std::size_t first, std::size_t second, void** firstRoom,
               void** secondRoom) {
    auto* base = static_cast<unsigned char*>(platform::GlobalLock(handle));
    if (base == nullptr) return false;
    const bool fits = first <= kMaxCapacity && second <= kMaxCapacity &&
                      std::size_t{used} + first + second + 4 <= capacity;
    if (fits) {
      unsigned char* prefix = base + used;
      prefix[0] = static_cast<unsigned char>(first & 0xFF);
      prefix[1] = static_cast<unsigned char>((first >> 8) & 0xFF);
      *firstRoom = prefix + 2;
      prefix += first + 2;
      prefix[0] = static_cast<unsigned char>(second & 0xFF);
      prefix[1] = static_cast<unsigned char>((second >> 8) & 0xFF);
      *secondRoom = prefix + 2;
      used += static_cast<std::uint32_t>(first + second) + 4;
      last = prefix;
    }
    platform::GlobalUnlock(handle);
    return fits;
  }

  // Grows the latest reservation by `n` bytes in place (a negative `n`
  // shrinks it); the bytes are not touched. When the result would pass the
  // capacity, or shrink the reservation below nothing, "Can't extend!" is
  // shown and nothing changes.
  void Extend(std::int32_t n);

  // The address of the block's first byte, or null for a pool without block.
  unsigned char* Base() const;

  // Copies as many bytes as the prefix in front of `room` says from `room`
  // to `destination`.
  static void CopyOut(void* destination, const void* room);

  // Whether `room`, a result of Add, is room in the pool: false for the
  // scratch area that a failed Add hands out.
  static bool Holds(const void* room) { return room != scratch; }

  // The room of the latest reservation, or null when there is none.
  unsigned char* LastRoom() const { return last ? last + 2 : nullptr; }

 private:
  void TakeBlock();
  // Shows "Can't add!" and returns the scratch area.
  static void* Refuse();

  // Where a failed Add points its caller, so that writing the room it asked
  // for lands nowhere that matters.
  alignas(16) static unsigned char scratch[kScratchSize];

  platform::GlobalHandle handle;

 public:
  // Size of the block in bytes, as given to the constructor.
  std::uint32_t capacity;
  // Bytes reserved so far, prefixes included; never more than capacity.
  std::uint32_t used;

 private:
  // The latest reservation's length prefix, or null.
  unsigned char* last;
};

}  // namespace refcore

#endif  // REFCORE_POOL_H_
