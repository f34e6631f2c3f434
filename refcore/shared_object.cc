#include "refcore/shared_object.h"

#include <atomic>

namespace refcore {

// The count changes atomically, so that records bound to one library may be
// made and destroyed in several threads; it stays a plain integer in the
// object, as hosts read it.
void Retain(SharedObject* object) {
  if (object != nullptr) {
    std::atomic_ref<std::int16_t>(object->useCount).fetch_add(1, std::memory_order_relaxed);
  }
}

void Release(SharedObject* object) {
  // The last holder's destruction must see every other holder's writes.
  if (object != nullptr &&
      std::atomic_ref<std::int16_t>(object->useCount).fetch_sub(1, std::memory_order_acq_rel) <=
          1) {
    delete object;
  }
}

}  // namespace refcore
