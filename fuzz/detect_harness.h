// What the detection fuzz target does with one input, shared with the test
// that replays the saved inputs.
#ifndef FUZZ_DETECT_HARNESS_H_
#define FUZZ_DETECT_HARNESS_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Loads every plug-in ("*.so") of `folder` for RunDetect; call once before
// it. The plug-ins stay loaded for the rest of the process.
void LoadDetectPlugins(const std::string& folder);

// Writes `data` to a file and detects its format as reftool does: the
// sample of the file's start, read through every plug-in's READREF. Checks
// that the answer is one of the plug-ins that explains the sample (or none),
// that it is the same twice, and the same from the bytes as from the file.
void RunDetect(const std::uint8_t* data, std::size_t size);

}  // namespace fuzz

#endif  // FUZZ_DETECT_HARNESS_H_
