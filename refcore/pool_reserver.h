// The pool's reservation of a node and its text, inline for the record, which
// stores every value through it. For refcore and the plug-ins (installed
// with the SDK, not for hosts): it needs the global block's header.
#ifndef REFCORE_POOL_RESERVER_H_
#define REFCORE_POOL_RESERVER_H_

#include <cstddef>

#include "refcore/global_block.h"
#include "refcore/pool.h"

namespace refcore {

class PoolReserver {
 public:
  // GBlock::AddPair, without a call.
  static bool AddPair(GBlock& pool, std::size_t first, std::size_t second,
                      void** firstRoom, void** secondRoom) {
    auto* address =
        static_cast<unsigned char*>(platform::GlobalBlockAddress(pool.handle));
    if (address == nullptr || first > GBlock::kMaxReservation ||
        second > GBlock::kMaxReservation ||
        std::size_t{pool.used_} + first + second + 4 > pool.capacity_) {
      return false;
    }
    *firstRoom = pool.Take(address, first);
    *secondRoom = pool.Take(address, second);
    return true;
  }
};

}  // namespace refcore

#endif  // REFCORE_POOL_RESERVER_H_
