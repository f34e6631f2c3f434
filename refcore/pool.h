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
  // The largest capacity a pool can have: what the records' links, 32-bit
  // signed distances between places in one pool, can span.
  static constexpr std::uint32_t kMaxCapacity = 0x7FFFFFFF;

  // The largest reservation: what its 16-bit length prefix can describe.
  static constexpr std::size_t kMaxReservation = 0xFFFF;

  // Size of the scratch area that a failed Add hands out.
  static constexpr std::size_t kScratchSize = 0x10000;

  // Takes a block of `capacity` bytes from the platform. When there is no
  // memory, or `capacity` is above kMaxCapacity, the pool shows "GBlock
  // failed" and lives on without a block: it then behaves as a pool with no
  // room.
  explicit GBlock(std::uint32_t capacity);
  ~GBlock();

  GBlock(const GBlock&) = delete;
  GBlock& operator=(const GBlock&) = delete;

  // Forgets all reservations and takes a new block of the same capacity;
  // every address handed out before becomes invalid. No message when the new
  // block cannot be had.
  void Reset();

  // Reserves `n` bytes (at most kMaxReservation) and copies `n` bytes from
  // `initial` into them when it is not null. Returns the address of the
  // room, valid until Reset or destruction.
  //
  // When the room does not fit ("Can't add!" is shown), nothing in the pool
  // changes and the result is a scratch area of kScratchSize bytes outside
  // the pool: one per thread, shared by the thread's pools of this module
  // and overwritten by its next failure; callers that write what they asked
  // for (at most kScratchSize bytes) stay safe, in two threads at once too.
  // Use Holds, in the thread that called Add, to tell the two apart.
  void* Add(const void* initial, std::size_t n);
  void* Add(std::size_t n) { return Add(nullptr, n); }

  // Reserves `first` bytes and then `second` bytes, exactly as two Adds
  // would, and sets `*firstRoom` and `*secondRoom` to their rooms (valid as
  // Add's). When the two do not both fit, returns false with nothing changed
  // and no message; the caller then takes the two steps one by one.
  bool AddPair(std::size_t first, std::size_t second, void** firstRoom,
               void** secondRoom);

  // Grows the latest reservation by `n` bytes in place (a negative `n`
  // shrinks it); the bytes are not touched, and returns true. When the result
  // would pass the capacity, shrink the reservation below nothing or grow it
  // past kMaxReservation, "Can't extend!" is shown, nothing changes and the
  // result is false.
  bool Extend(std::int32_t n);

  // The address of the block's first byte, or null for a pool without block.
  unsigned char* Base() const;

  // Copies as many bytes as the prefix in front of `room` says from `room`
  // to `destination`.
  static void CopyOut(void* destination, const void* room);

  // Whether `room`, a result of Add in this thread, is room in the pool:
  // false for the scratch area that a failed Add hands out.
  static bool Holds(const void* room) { return room != scratch; }

  // How many reservations the pool has refused since it was made or Reset
  // for being longer than kMaxReservation (an Add, or an Extend past it):
  // what tells a value too long from a pool too full.
  std::uint32_t tooLongRefusals() const { return tooLong_; }

  // Size of the block in bytes, as given to the constructor.
  std::uint32_t capacity() const { return capacity_; }
  // Bytes reserved so far, prefixes included; never more than capacity().
  std::uint32_t used() const { return used_; }

  // The room of the latest reservation, or null when there is none.
  unsigned char* LastRoom() const { return last ? last + 2 : nullptr; }

 private:
  // The record's inline reservation path (pool_reserver.h, for plug-ins).
  friend class PoolReserver;
  // Sums up this layout for the plug-ins' stamp (layout_stamp.h).
  friend class LayoutFacts;

  // Holds the block locked for the duration of one operation; every
  // operation leaves the lock count as it found it. Defined where the
  // block's header is known.
  class BlockLock;

  static std::uint16_t ReadPrefix(const unsigned char* prefix) {
    return static_cast<std::uint16_t>(prefix[0] | (prefix[1] << 8));
  }
  static void WritePrefix(unsigned char* prefix, std::size_t n) {
    prefix[0] = static_cast<unsigned char>(n & 0xFF);
    prefix[1] = static_cast<unsigned char>((n >> 8) & 0xFF);
  }

  void TakeBlock();
  // Takes the next `n` bytes of the block at `base`, which the caller has
  // checked they fit, and returns their room.
  unsigned char* Take(unsigned char* base, std::size_t n) {
    unsigned char* prefix = base + used_;
    WritePrefix(prefix, n);
    used_ += static_cast<std::uint32_t>(n) + 2;
    last = prefix;
    return prefix + 2;
  }
  // Shows "Can't add!" and returns the scratch area.
  static void* Refuse();

  // Where a failed Add points its caller, so that writing the room it asked
  // for lands nowhere that matters. A failing pool has no room to lend and
  // pools belong to records, not sessions, so the thread is the only home
  // that keeps two callers' writes apart.
  alignas(16) static thread_local unsigned char scratch[kScratchSize];

  platform::GlobalHandle handle;
  std::uint32_t capacity_;
  std::uint32_t used_;
  // The latest reservation's length prefix, or null.
  unsigned char* last;
  std::uint32_t tooLong_ = 0;
};

}  // namespace refcore

#endif  // REFCORE_POOL_H_
