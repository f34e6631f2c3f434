// The pool's reservation of a node and its text, inline for the record, which
// stores every value through it. Internal to refcore (not installed): it
// needs the global block's header.
#ifndef REFCORE_POOL_RESERVER_H_
#define REFCORE_POOL_RESERVER_H_

#include <cstddef>

#include "refcore/global_block.h"
#include "refcore/pool.h"

namespace refcore {

class PoolReserver {
 public:
  // GBlock::AddPair, without a call: the pool locks its block around the
  // reservation as every operation does.
  static bool AddPair(GBlock& pool, std::size_t first, std::size_t second,
                      void** firstRoom, void** secondRoom) {
    auto* address =
        static_cast<unsigned char*>(platform::LockGlobalBlock(pool.handle));
    const bool fits = address != nullptr &&
                      first <= GBlock::kMaxReservation &&
                      second <= GBlock::kMaxReservation &&
                      std::size_t{pool.used_} + first + second + 4 <=
                          pool.capacity_;
    if (fits) {
      *firstRoom = pool.Take(address, first);
      *secondRoom = pool.Take(address, second);
    }
    if (address != nullptr) platform::UnlockGlobalBlock(pool.handle);
    return fits;
  }
};

}  // namespace refcore

#endif  // REFCORE_POOL_RESERVER_H_
