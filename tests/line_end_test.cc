#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "line_end_pump.h"
#include "support.h"

namespace reftool {
namespace {

// Translates `chunks` one after another, as the pump reads them.
std::string TranslateChunks(LineEnd wanted, const std::vector<std::string>& chunks) {
  LineEndTranslator translator(wanted);
  std::string out;
  for (const std::string& chunk : chunks) {
    std::string room(2 * chunk.size() + 1, '\0');
    room.resize(translator.Translate(chunk.data(), chunk.size(), room.data()));
    out += room;
  }
  char last[1];
  out.append(last, translator.Finish(last));
  return out;
}

TEST(LineEndTranslatorTest, TranslatesAcrossChunkBoundaries) {
  const struct {
    LineEnd wanted;
    std::vector<std::string> chunks;
    std::string expected;
  } cases[] = {
      {LineEnd::kLf, {"%T a\r\n%A b\r\n"}, "%T a\n%A b\n"},
      {LineEnd::kLf, {"%T a\r", "\n%A b\r", "\n"}, "%T a\n%A b\n"},
      // A CR that no LF follows is a character of the value.
      {LineEnd::kLf, {"a\rb\r", "x\r"}, "a\rb\rx\r"},
      {LineEnd::kLf, {"a\r\r\n"}, "a\r\n"},
      {LineEnd::kCrLf, {"[\n{\n}\n]\n"}, "[\r\n{\r\n}\r\n]\r\n"},
      {LineEnd::kCrLf, {"a\r", "\nb\n"}, "a\r\nb\r\n"},
      {LineEnd::kCrLf, {"a\r\n"}, "a\r\n"},
      {LineEnd::kUnknown, {"a\r\nb\n"}, "a\r\nb\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TranslateChunks(c.wanted, c.chunks), c.expected)
        << testing::PrintToString(c.chunks);
  }
}

// Through the pipe to a file, translated to LF or (kUnknown, which the
// kernel moves from the pipe to the file) unchanged.
TEST(LineEndPumpTest, CopiesEverythingThroughThePipe) {
  for (const LineEnd lineEnd : {LineEnd::kLf, LineEnd::kUnknown}) {
    testing_support::TempDir dir;
    const std::string target = dir.File("out");
    std::FILE* out = std::fopen(target.c_str(), "w");
    ASSERT_NE(out, nullptr);
    std::string error;
    LineEndPump pump(fileno(out), lineEnd, &error);
    ASSERT_FALSE(pump.sessionPath().empty()) << error;
    // More than a pipe holds, so the writer waits on the thread.
    std::string expected;
    {
      std::FILE* in = std::fopen(pump.sessionPath().c_str(), "w");
      ASSERT_NE(in, nullptr);
      for (int i = 0; i < 200000; ++i) {
        std::fputs("%T line\r\n", in);
        expected += lineEnd == LineEnd::kLf ? "%T line\n" : "%T line\r\n";
      }
      std::fclose(in);
    }
    EXPECT_TRUE(pump.Finish(&error)) << error;
    std::fclose(out);
    EXPECT_EQ(testing_support::ReadFileBytes(target), expected);
  }
}

TEST(LineEndPumpTest, AFullDeviceIsReportedAndTheWriterNeverWaits) {
  for (const LineEnd lineEnd : {LineEnd::kCrLf, LineEnd::kUnknown}) {
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0) GTEST_SKIP() << "no /dev/full";
    std::string error;
    LineEndPump pump(full, lineEnd, &error);
    ASSERT_FALSE(pump.sessionPath().empty()) << error;
    std::FILE* in = std::fopen(pump.sessionPath().c_str(), "w");
    ASSERT_NE(in, nullptr);
    for (int i = 0; i < 200000; ++i) std::fputs("%T line\n", in);
    std::fclose(in);
    EXPECT_FALSE(pump.Finish(&error));
    EXPECT_NE(error.find("space"), std::string::npos) << error;
    close(full);
  }
}

}  // namespace
}  // namespace reftool
