// libFuzzer target for telling a file's format by its content, through the
// built plug-ins of REFCORE_PLUGIN_DIR.
#include "detect_harness.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::LoadDetectPlugins(REFCORE_PLUGIN_DIR);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::RunDetect(data, size);
  return 0;
}
