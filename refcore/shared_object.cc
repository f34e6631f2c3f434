#include "refcore/shared_object.h"

namespace refcore {

void Retain(SharedObject* object) {
  if (object != nullptr) ++object->useCount;
}

void Release(SharedObject* object) {
  if (object != nullptr && --object->useCount <= 0) delete object;
}

}  // namespace refcore
