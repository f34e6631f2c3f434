// A progress line on stderr for long runs: bytes done of the total, records
// and rate, redrawn in place at most ten times a second.
#ifndef TOOLS_REFTOOL_PROGRESS_H_
#define TOOLS_REFTOOL_PROGRESS_H_

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>

namespace reftool {

class Progress {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // Inputs of at least this many bytes show progress.
  static constexpr std::uint64_t kThreshold = 1 << 20;

  // Shows progress for an input of `totalBytes` when it is large enough and
  // stderr is a terminal.
  static Progress ForInput(std::uint64_t totalBytes);

  // Draws on `out` (which stays the caller's) when `enabled`, reading the
  // time from `now`.
  Progress(bool enabled, std::uint64_t totalBytes, std::FILE* out, Clock now);

  // Reports that `bytesDone` bytes and `records` records are done; redraws
  // when a tenth of a second has passed since the last drawing.
  void Update(std::int64_t bytesDone, long records);
  // Clears the line.
  void Finish();
  // Whether Update may draw: a caller that would ask for the bytes done
  // only to report them may skip asking when it cannot.
  bool enabled() const { return enabled_; }

 private:
  bool enabled_;
  std::uint64_t total_;
  std::FILE* out_;
  Clock now_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDrawn_;
  bool drawn_ = false;
};

}  // namespace reftool

#endif  // TOOLS_REFTOOL_PROGRESS_H_
