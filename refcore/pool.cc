#include "refcore/pool.h"

#include <cstring>

namespace refcore {
namespace {

std::uint16_t ReadPrefix(const unsigned char* prefix) {
  return static_cast<std::uint16_t>(prefix[0] | (prefix[1] << 8));
}

void WritePrefix(unsigned char* prefix, std::uint32_t n) {
  prefix[0] = static_cast<unsigned char>(n & 0xFF);
  prefix[1] = static_cast<unsigned char>((n >> 8) & 0xFF);
}

void ShowMemoryMessage(const char* text) {
  platform::MessageBox(nullptr, text, "Memory manager", platform::MB_OK);
}

}  // namespace

// Holds the block locked for the duration of one operation; every operation
// leaves the lock count as it found it.
class BlockLock {
 public:
  explicit BlockLock(platform::GlobalHandle handle)
      : handle_(handle),
        address_(static_cast<unsigned char*>(platform::GlobalLock(handle))) {}
  ~BlockLock() {
    if (address_ != nullptr) platform::GlobalUnlock(handle_);
  }
  BlockLock(const BlockLock&) = delete;
  BlockLock& operator=(const BlockLock&) = delete;
  unsigned char* address() const { return address_; }

 private:
  platform::GlobalHandle handle_;
  unsigned char* address_;
};

GBlock::GBlock(std::uint32_t size)
    : handle(0), capacity(size), used(0), last(nullptr) {
  TakeBlock();
  if (handle == 0) {
    platform::MessageBox(nullptr, "GBlock failed", "jklj", platform::MB_OK);
  }
}

GBlock::~GBlock() { platform::GlobalFree(handle); }

void GBlock::TakeBlock() {
  platform::GlobalCompact(capacity);
  handle = platform::GlobalAlloc(platform::GMEM_FIXED, capacity);
}

void GBlock::Reset() {
  platform::GlobalFree(handle);
  TakeBlock();
  used = 0;
  last = nullptr;
}

alignas(16) unsigned char GBlock::scratch[GBlock::kScratchSize];

void* GBlock::Refuse() {
  ShowMemoryMessage("Can't add!");
  return scratch;
}

void GBlock::Extend(std::int32_t n) {
  BlockLock lock(handle);
  const std::int64_t length = last ? ReadPrefix(last) : 0;
  const std::int64_t newUsed = std::int64_t{used} + n;
  if (last == nullptr || newUsed > capacity || length + n < 0) {
    ShowMemoryMessage("Can't extend!");
    return;
  }
  WritePrefix(last, static_cast<std::uint32_t>(length + n));
  used = static_cast<std::uint32_t>(newUsed);
}

unsigned char* GBlock::Base() const { return BlockLock(handle).address(); }

void GBlock::CopyOut(void* destination, const void* room) {
  const auto* bytes = static_cast<const unsigned char*>(room);
  std::memcpy(destination, bytes, ReadPrefix(bytes - 2));
}

}  // namespace refcore
