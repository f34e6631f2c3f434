// Test hooks of the platform layer, for the project's own tests only (not
// installed): failing allocations on purpose and counting live blocks.
#ifndef REFCORE_PLATFORM_TESTING_H_
#define REFCORE_PLATFORM_TESTING_H_

#include "refcore/platform.h"

namespace platform {

// Makes the next `count` GlobalAlloc calls fail, as when memory runs out.
REFPLATFORM_API void FailNextGlobalAllocs(int count);

// The number of global blocks allocated and not yet freed.
REFPLATFORM_API long LiveGlobalBlocks();

}  // namespace platform

#endif  // REFCORE_PLATFORM_TESTING_H_
