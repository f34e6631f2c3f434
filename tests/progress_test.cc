/*
 * Checks the progress line by letting it draw into a temporary file and reading that back. A clock
 * advanced by hand makes the redraw rate independent of real time.
 */
#include "progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace reftool {
namespace {

// Reading to the end leaves the file position there, so what is written next is appended.
std::string Contents(std::FILE* file) {
  std::rewind(file);
  std::string text(1 << 16, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), file));
  return text;
}

TEST(ProgressTest, RedrawsAtMostTenTimesASecond) {
  std::FILE* out = std::tmpfile();
  auto now = std::chrono::steady_clock::time_point{};
  Progress progress(true, 10 << 20, out, [&] { return now; });
  // 1000 updates over one second, one every millisecond.
  for (int i = 0; i < 1000; ++i) {
    now += std::chrono::milliseconds(1);
    // The last update reports 999 * 10486 = 10475514 bytes, just under the total of 10485760.
    progress.Update(i * 10486, i);
  }
  const std::string text = Contents(out);
  const auto lines = std::count(text.begin(), text.end(), '\r');
  EXPECT_GE(lines, 9);
  EXPECT_LE(lines, 11);
  EXPECT_NE(text.find("of 10.0 MB"), std::string::npos) << text;
  EXPECT_NE(text.find("records"), std::string::npos);
  EXPECT_NE(text.find("MB/s"), std::string::npos);
  progress.Finish();
  // Finish may add only a return to the line's start and the terminal code that erases the rest of
  // it.
  EXPECT_EQ(Contents(out).substr(text.size()), "\r\033[K");
  std::fclose(out);
}

TEST(ProgressTest, DisabledWritesNothing) {
  std::FILE* out = std::tmpfile();
  Progress progress(false, 10 << 20, out, std::chrono::steady_clock::now);
  progress.Update(5, 1);
  progress.Finish();
  EXPECT_EQ(Contents(out), "");
  std::fclose(out);
}

}  // namespace
}  // namespace reftool
