// libFuzzer target for one format; FUZZ_FORMAT names its descriptor and
// FUZZ_HEADER its header.
#include FUZZ_HEADER

#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::RunFormat(FUZZ_FORMAT, data, size);
  return 0;
}
