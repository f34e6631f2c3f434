/*
 * Runs format detection on one input, in memory, and aborts when the answer contradicts itself.
 * LoadDetectPlugins fills a process-wide list of plug-ins, and RunDetect passes that list to each
 * detection, so loading has to come first. A detection holds one fit per plug-in, while its best
 * and runner-up are indexes into those fits, negative when there is none.
 */
#include "detect_harness.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "format_detect.h"

namespace fuzz {
namespace {

// The loaded plug-ins; a static object releases them at exit.
struct LoadedPlugins {
  ~LoadedPlugins() {
    for (refcore::FormatLibrary* library : libraries) refcore::Release(library);
  }
  std::vector<refcore::FormatLibrary*> libraries;
};

// The static is built on the first call, and every caller gets the same vector by reference.
std::vector<refcore::FormatLibrary*>& Libraries() {
  static LoadedPlugins loaded;
  return loaded.libraries;
}

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
  }
}

bool SameAnswer(const reftool::Detection& a, const reftool::Detection& b) {
  // Sizes are compared first, so the loop can index both lists.
  if (a.best != b.best || a.runnerUp != b.runnerUp || a.fits.size() != b.fits.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.fits.size(); ++i) {
    if (a.fits[i].named != b.fits[i].named || a.fits[i].extra != b.fits[i].extra ||
        a.fits[i].Score() != b.fits[i].Score()) {
      return false;
    }
  }
  return true;
}

}  // namespace

void LoadDetectPlugins(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code error;
  // A folder that can't be opened sets `error` and gives no entries, so the check at the end
  // aborts instead of this loop throwing.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.path().extension() == ".so") files.push_back(entry.path().string());
  }
  // Directory order is unspecified; sorting gives the plug-ins the same indexes on each run.
  std::sort(files.begin(), files.end());
  if (!Libraries().empty()) return;  // loaded before
  reftool::QuietMessages quiet;
  for (const std::string& file : files) {
    // The list owns the library, which ~LoadedPlugins releases at exit.
    Libraries().push_back(new refcore::FormatLibrary(file.c_str()));
  }
  Check(!Libraries().empty(), "plug-ins found");
}

void RunDetect(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string sample = reftool::DetectionSample(bytes);
  Check(sample.size() <= reftool::kSampleLimit + 1, "the sample is bounded");
  // Sampling twice must change nothing: a cut sample may not be cut further.
  Check(reftool::DetectionSample(sample) == sample, "a sample is its own sample");
  const reftool::Detection first = reftool::DetectFormat(Libraries(), sample);
  Check(first.fits.size() == Libraries().size(), "one fit per plug-in");
  if (first.best >= 0) {
    // The range is checked before `best` is used as an index.
    Check(static_cast<std::size_t>(first.best) < first.fits.size(), "best in range");
    Check(first.fits[first.best].Explains(), "the best fit explains the sample");
    if (first.runnerUp >= 0) {
      Check(first.runnerUp != first.best && first.fits[first.runnerUp].Explains(),
            "the runner-up is another fit that explains the sample");
      // Equal scores are allowed, so a tie passes.
      Check(first.fits[first.runnerUp].Score() <= first.fits[first.best].Score(),
            "the runner-up scores no more than the best");
    }
  } else {
    Check(first.runnerUp < 0, "no runner-up without a best");
    for (const reftool::Fit& fit : first.fits) Check(!fit.Explains(), "none explains");
  }
  // A second run over the same plug-ins shows whether the first left state behind that changes the
  // answer.
  Check(SameAnswer(first, reftool::DetectFormat(Libraries(), sample)),
        "the same answer twice");
}

}  // namespace fuzz
