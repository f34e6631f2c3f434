// libFuzzer target for the CSL-JSON plug-in: the checks every format takes
// (harness.h), and its own item round trip (csljson_items.h).
#include "csljson.h"
#include "csljson_items.h"
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::RunFormat(csljson::kFormat, data, size);
  fuzz::RunCslJsonItems(data, size);
  return 0;
}
