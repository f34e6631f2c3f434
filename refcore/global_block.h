// The header in front of every global block, and the inline lock that the
// pool takes around its operations. For refcore, its platform library and
// the plug-ins, which store values inline (installed with the SDK, not for
// hosts): a host locks a block through platform::GlobalLock.
#ifndef REFCORE_GLOBAL_BLOCK_H_
#define REFCORE_GLOBAL_BLOCK_H_

#include <cstdint>

#include "refcore/platform.h"

namespace platform {

// Every block starts with this header; the handle is the header's address and
// the caller's bytes follow it.
struct alignas(16) GlobalBlockHeader {
  std::uint32_t size;
  std::int32_t locks;
};

// GlobalLock without the call into the platform library: a pool locks its
// block around every reservation.
inline void* LockGlobalBlock(GlobalHandle handle) {
  if (handle == 0) return nullptr;
  auto* header = reinterpret_cast<GlobalBlockHeader*>(handle);
  ++header->locks;
  return header + 1;
}

// The address GlobalLock gives, without counting a lock: for the pool's
// reservations, each a short step that cannot fail midway, so that a lock
// around it would leave the count as it found it anyway. Counting it is a
// chain of writes to one place that every value would wait on.
inline void* GlobalBlockAddress(GlobalHandle handle) {
  if (handle == 0) return nullptr;
  return reinterpret_cast<GlobalBlockHeader*>(handle) + 1;
}

// GlobalUnlock, inline in the same way.
inline int UnlockGlobalBlock(GlobalHandle handle) {
  if (handle == 0) return 0;
  auto* header = reinterpret_cast<GlobalBlockHeader*>(handle);
  if (header->locks > 0) --header->locks;
  return header->locks;
}

}  // namespace platform

#endif  // REFCORE_GLOBAL_BLOCK_H_
