// libFuzzer target for the word search.
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::RunQuery(data, size);
  return 0;
}
