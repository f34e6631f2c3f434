/*
 * Redraws one terminal line in place, limiting its own rate so that Update can be called for every
 * record.
 */
#include "progress.h"

#include <unistd.h>

namespace reftool {

Progress Progress::ForInput(std::uint64_t totalBytes) {
  return Progress(totalBytes >= kThreshold && isatty(STDERR_FILENO) == 1,
                  totalBytes, stderr, std::chrono::steady_clock::now);
}

Progress::Progress(bool enabled, std::uint64_t totalBytes, std::FILE* out,
                   Clock now)
    : enabled_(enabled), total_(totalBytes), out_(out), now_(std::move(now)) {
  if (enabled_) start_ = now_();
}

void Progress::Update(std::int64_t bytesDone, long records) {
  if (!enabled_) return;
  const auto now = now_();
  // The first call draws at once; later ones wait for 100 ms since the last drawing.
  if (drawn_ && now - lastDrawn_ < std::chrono::milliseconds(100)) return;
  lastDrawn_ = now;
  drawn_ = true;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const double done = bytesDone < 0 ? 0.0 : static_cast<double>(bytesDone);
  const double megabyte = 1024.0 * 1024.0;
  // The carriage return goes back to the line's start, and the closing escape erases what a longer
  // earlier text left. With 3 MB done after 2 seconds the rate is 1.5 MB/s.
  std::fprintf(out_, "\r%.1f of %.1f MB, %ld records, %.1f MB/s\033[K",
               done / megabyte, static_cast<double>(total_) / megabyte, records,
               seconds > 0 ? done / megabyte / seconds : 0.0);
  std::fflush(out_);
}

void Progress::Finish() {
  if (!enabled_ || !drawn_) return;
  std::fputs("\r\033[K", out_);
  std::fflush(out_);
  // Makes a repeated Finish do nothing and lets the next Update draw at once.
  drawn_ = false;
}

}  // namespace reftool
