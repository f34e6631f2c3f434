// The fuzz targets' operator new and delete: blocks of a session's size are
// kept for the next allocation of the same size.
//
// A target opens and closes several sessions (a third of a megabyte each)
// for every input. Under AddressSanitizer a block that large is a new
// mapping each time, with its page faults and its shadow; mapping and
// unmapping took more of a target's time than reading and writing the
// records. A kept block is poisoned until it is handed out again, so that
// a use after free is still caught (as a use after poison).
//
// Linked into the fuzz targets only. Blocks come from malloc and go back
// to free, so a target no longer tells delete from free or from delete[]:
// the sanitized test build still does.
#include <sanitizer/asan_interface.h>

#include <malloc.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>

namespace {

// Blocks from this size on are kept: a session's, and a few other large
// ones.
constexpr std::size_t kLargeBlock = 128 * 1024;
constexpr int kKeptBlocks = 16;

struct KeptBlock {
  void* block;
  std::size_t size;
};

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}

KeptBlock g_kept[kKeptBlocks] = {};

void* TakeKept(std::size_t size) {
  const std::lock_guard<std::mutex> lock(Lock());
  for (KeptBlock& kept : g_kept) {
    if (kept.block != nullptr && kept.size == size) {
      void* block = kept.block;
      kept.block = nullptr;
      ASAN_UNPOISON_MEMORY_REGION(block, size);
      return block;
    }
  }
  return nullptr;
}

// Whether `block`, of `size` bytes, was kept.
bool Keep(void* block, std::size_t size) {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
  // A kept block is poisoned from its first byte; a block in use is not.
  if (__asan_address_is_poisoned(block)) {
    std::fprintf(stderr, "operator delete of a block deleted before\n");
    std::abort();
  }
#endif
#endif
  const std::lock_guard<std::mutex> lock(Lock());
  for (KeptBlock& kept : g_kept) {
    if (kept.block == nullptr) {
      ASAN_POISON_MEMORY_REGION(block, size);
      kept = {block, size};
      return true;
    }
  }
  return false;
}

void* Allocate(std::size_t size) noexcept {
  if (size >= kLargeBlock) {
    if (void* block = TakeKept(size)) return block;
  }
  return std::malloc(size == 0 ? 1 : size);
}

void Release(void* block) noexcept {
  if (block == nullptr) return;
  // The size asked for: what AddressSanitizer's allocator gives here.
  const std::size_t size = malloc_usable_size(block);
  if (size >= kLargeBlock && Keep(block, size)) return;
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) {
  void* block = Allocate(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}
void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, std::size_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Release(block); }
