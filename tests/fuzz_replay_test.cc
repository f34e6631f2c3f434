// Replays the fuzz targets' seed corpora and every saved regression input
// through the same harness, under the test build's sanitizers.
#include <gtest/gtest.h>

#include <filesystem>

#include "built_formats.h"
#include "csljson_items.h"
#include "detect_harness.h"
#include "harness.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;

// Paths of the target's entries under fuzz/corpus and fuzz/regressions, in whatever order the
// directory gives them. A folder that cannot be opened sets the error code instead of throwing, so
// a target with no regressions folder adds nothing from there.
std::vector<std::string> InputsOf(const std::string& target) {
  std::vector<std::string> files;
  for (const char* kind : {"corpus", "regressions"}) {
    const fs::path folder = fs::path(REFCORE_SOURCE_DIR) / "fuzz" / kind / target;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
      if (entry.path().filename().string()[0] != '.') {
        files.push_back(entry.path().string());
      }
    }
  }
  return files;
}

TEST(FuzzReplayTest, SavedInputsRunClean) {
  struct Target {
    std::string target;
    const refcore::FormatDescriptor* format;
  };
  // One target per format plug-in (named by its module), and the query.
  std::vector<Target> targets;
  for (const auto& built : testing_support::BuiltFormats()) {
    targets.push_back({built.module, built.format});
  }
  // The null format marks the one target that goes to RunQuery instead of RunFormat.
  targets.push_back({"query", nullptr});
  for (const auto& t : targets) {
    const auto inputs = InputsOf(t.target);
    // With no inputs the loop below would pass by running nothing, so a new format plug-in needs a
    // saved input in a folder named after its module.
    EXPECT_FALSE(inputs.empty()) << t.target;
    for (const std::string& path : inputs) {
      SCOPED_TRACE(path);
      const std::string bytes = testing_support::ReadFileBytes(path);
      const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
      if (t.format != nullptr) {
        fuzz::RunFormat(*t.format, data, bytes.size());
        // These bytes go through a second harness, chosen by module name: renaming the module and
        // its folders together would drop this call without a failure.
        if (t.target == "csljson") fuzz::RunCslJsonItems(data, bytes.size());
      } else {
        fuzz::RunQuery(data, bytes.size());
      }
    }
  }
}

TEST(FuzzReplayTest, SavedDetectionInputsRunClean) {
  fuzz::LoadDetectPlugins(REFCORE_TEST_PLUGIN_DIR);
  const auto inputs = InputsOf("detect");
  EXPECT_FALSE(inputs.empty());
  for (const std::string& path : inputs) {
    SCOPED_TRACE(path);
    const std::string bytes = testing_support::ReadFileBytes(path);
    fuzz::RunDetect(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
}

}  // namespace
