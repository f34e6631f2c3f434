/*
 * Carves reservations out of one fixed block by advancing used_, with last marking the prefix of
 * the newest one. The constructor and Reset both get the block through TakeBlock, and handle 0
 * marks a pool without one. Add and Extend check a request in full before moving used_ or last, so
 * a refusal leaves earlier rooms intact.
 */
#include "refcore/pool.h"

#include <cstring>

#include "refcore/global_block.h"
#include "refcore/pool_reserver.h"

namespace refcore {
namespace {

void ShowMemoryMessage(const char* text) {
  platform::MessageBox(nullptr, text, "Memory manager", platform::MB_OK);
}

}  // namespace

class GBlock::BlockLock {
 public:
  explicit BlockLock(platform::GlobalHandle handle)
      : handle_(handle),
        address_(static_cast<unsigned char*>(platform::LockGlobalBlock(handle))) {}
  ~BlockLock() {
    if (address_ != nullptr) platform::UnlockGlobalBlock(handle_);
  }
  BlockLock(const BlockLock&) = delete;
  BlockLock& operator=(const BlockLock&) = delete;
  unsigned char* address() const { return address_; }

 private:
  platform::GlobalHandle handle_;
  unsigned char* address_;
};

GBlock::GBlock(std::uint32_t size)
    : handle(0), capacity_(size), used_(0), last(nullptr) {
  TakeBlock();
  if (handle == 0) {
    platform::MessageBox(nullptr, "GBlock failed", "jklj", platform::MB_OK);
  }
}

GBlock::~GBlock() { platform::GlobalFree(handle); }

void GBlock::TakeBlock() {
  handle = 0;
  if (capacity_ > kMaxCapacity) return;  // links could not span the block
  platform::GlobalCompact(capacity_);
  handle = platform::GlobalAlloc(platform::GMEM_FIXED, capacity_);
}

// Freeing comes first so that the platform can hand the same block straight back, as the size is
// unchanged. If none is had, handle stays 0 and later Adds are refused.
void GBlock::Reset() {
  platform::GlobalFree(handle);
  TakeBlock();
  used_ = 0;
  last = nullptr;
  tooLong_ = 0;
}

alignas(16) thread_local unsigned char GBlock::scratch[GBlock::kScratchSize];

void* GBlock::Refuse() {
  ShowMemoryMessage("Can't add!");
  return scratch;
}

// Reservations take the block's address without a lock (GlobalBlockAddress).
void* GBlock::Add(const void* initial, std::size_t n) {
  // The 2 is the prefix: with capacity 10 and used_ 0, n = 8 fits exactly and n = 9 is refused.
  auto* address = static_cast<unsigned char*>(platform::GlobalBlockAddress(handle));
  // A pool without a block has no room at all; a prefix cannot describe more
  // than 0xFFFF bytes.
  if (address == nullptr || n > kMaxReservation ||
      std::size_t{used_} + n + 2 > capacity_) {
    if (n > kMaxReservation) ++tooLong_;
    return Refuse();
  }
  unsigned char* room = Take(address, n);
  if (initial != nullptr && n > 0) std::memcpy(room, initial, n);
  return room;
}

bool GBlock::AddPair(std::size_t first, std::size_t second, void** firstRoom,
                     void** secondRoom) {
  return PoolReserver::AddPair(*this, first, second, firstRoom, secondRoom);
}

bool GBlock::Extend(std::int32_t n) {
  BlockLock lock(handle);
  // Signed 64-bit sums keep a negative n from wrapping. With length 5 and used_ 7, n = -3 gives 2
  // and 4; n = -6 would make the length -1 and is refused.
  const std::int64_t length = last ? ReadPrefix(last) : 0;
  const std::int64_t newUsed = std::int64_t{used_} + n;
  if (last == nullptr || newUsed > capacity_ || length + n < 0 ||
      length + n > static_cast<std::int64_t>(kMaxReservation)) {
    if (last != nullptr && length + n > static_cast<std::int64_t>(kMaxReservation)) {
      ++tooLong_;
    }
    ShowMemoryMessage("Can't extend!");
    return false;
  }
  WritePrefix(last, static_cast<std::size_t>(length + n));
  used_ = static_cast<std::uint32_t>(newUsed);
  return true;
}

// The lock ends with this statement; the address outlives it because blocks never move.
unsigned char* GBlock::Base() const { return BlockLock(handle).address(); }

// The room must have a prefix directly in front, which the scratch area lacks.
void GBlock::CopyOut(void* destination, const void* room) {
  const auto* bytes = static_cast<const unsigned char*>(room);
  std::memcpy(destination, bytes, ReadPrefix(bytes - 2));
}

}  // namespace refcore
