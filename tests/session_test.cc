#include "refcore/session.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "support.h"

namespace refcore {
namespace {

using testing_support::ReadFileBytes;
using testing_support::TempDir;

struct Line {
  std::string text;
  bool atEnd;
  bool operator==(const Line&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Line& line) {
  return out << "{\"" << line.text << "\" (" << line.text.size() << "), "
             << (line.atEnd ? "end" : "more") << "}";
}

// Reads lines until the end-of-file condition is set.
std::vector<Line> ReadLines(const std::string& bytes) {
  TempDir dir;
  Session session(dir.Write("f", bytes).c_str());
  std::vector<Line> lines;
  static char buffer[Session::kLineBufferSize];
  while (!session.AtEnd() && lines.size() <= bytes.size() + 1) {
    session.ReadLine(buffer);
    lines.push_back({buffer, session.AtEnd()});
  }
  return lines;
}

TEST(SessionReadLineTest, TableOfFiles) {
  const std::string n9999(9999, 'a');
  const struct {
    const char* name;
    std::string bytes;
    std::vector<Line> lines;
  } cases[] = {
      {"empty file", "", {{"", true}}},
      {"LF", "ab\ncd\n", {{"ab", false}, {"cd", false}, {"", true}}},
      {"CR LF", "ab\r\ncd\r\n", {{"ab", false}, {"cd", false}, {"", true}}},
      {"last line without line end", "ab\ncd",
       {{"ab", false}, {"cd", false}, {"", true}}},
      {"empty lines", "\n\r\n", {{"", false}, {"", false}, {"", true}}},
      {"lone CR stays", "a\rb\n\r\n", {{"a\rb", false}, {"", false}, {"", true}}},
      {"CR alone on a line", "\r\n\r\r\n", {{"", false}, {"\r", false}, {"", true}}},
      {"CR at end of file", "a\r", {{"a\r", false}, {"", true}}},
      {"9999 characters", n9999 + "\n", {{n9999, false}, {"", true}}},
      {"10000 characters", n9999 + "b\n",
       {{n9999, false}, {"", false}, {"", true}}},
      {"10001 characters", n9999 + "bc\n",
       {{n9999, false}, {"c", false}, {"", true}}},
      {"10000 characters, CR LF", n9999 + "b\r\nz\r\n",
       {{n9999, false}, {"", false}, {"z", false}, {"", true}}},
      {"9999 characters then CR LF", n9999 + "\r\nz",
       {{n9999, false}, {"z", false}, {"", true}}},
      {"9999 characters without line end", n9999,
       {{n9999, false}, {"", true}}},
      {"10000 characters without line end", n9999 + "b",
       {{n9999, false}, {"", true}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadLines(c.bytes), c.lines) << c.name;
  }
}

// Lines of every length around the 16-byte steps of the line scan, with CR
// LF, LF and lone CRs at every place, against the rule spelled out plainly.
TEST(SessionReadLineTest, EveryLengthAndLineEndPlace) {
  std::string bytes;
  std::vector<Line> expected;
  for (std::size_t length = 0; length <= 50; ++length) {
    for (std::size_t cr = 0; cr <= length; ++cr) {
      std::string text;
      for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
      if (cr < length) text[cr] = '\r';  // a lone CR is a character
      // A CR at the end of the text would make its CR LF the line end.
      if (!text.empty() && text.back() == '\r') text.back() = 'z';
      bytes += text + (cr % 2 ? "\r\n" : "\n");
      expected.push_back({text, false});
    }
  }
  expected.push_back({"", true});
  EXPECT_EQ(ReadLines(bytes), expected);
}

TEST(SessionReadLineTest, CrLfSplitAcrossTheReadBuffer) {
  // The CR falls on the last byte of the first 64 KiB read.
  const std::string first(65535, 'x');
  // Six parts of 9999 characters, each losing the character after it, and
  // then the last 5535.
  const auto lines = ReadLines(first + "\r\nnext\r\n");
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[6].text, std::string(5535, 'x'))
      << "a CR LF pair is one line end";
  EXPECT_EQ(lines[7], (Line{"next", false}));
}

TEST(SessionReadLineTest, AfterTheEndBothConditionsStaySet) {
  TempDir dir;
  Session session(dir.Write("f", "a\n").c_str());
  char buffer[Session::kLineBufferSize];
  session.ReadLine(buffer);
  EXPECT_FALSE(session.AtEnd());
  session.ReadLine(buffer);
  EXPECT_TRUE(session.AtEnd());
  EXPECT_TRUE(session.Failed());
  session.ReadLine(buffer);
  EXPECT_STREQ(buffer, "");
  // Writing is dropped while a condition is set.
  session.Write("lost\n");
  EXPECT_EQ(session.Position(), 2);
}

TEST(SessionPositionTest, PositionsAreExactByteOffsets) {
  for (const std::string eol : {"\r\n", "\n"}) {
    TempDir dir;
    const std::string bytes = "one" + eol + "two" + eol + eol + "three" + eol;
    Session session(dir.Write("f", bytes).c_str());
    char buffer[Session::kLineBufferSize];
    EXPECT_EQ(session.Position(), 0);
    session.ReadLine(buffer);
    const std::int32_t afterOne = session.Position();
    EXPECT_EQ(afterOne, static_cast<std::int32_t>(3 + eol.size()));
    session.ReadLine(buffer);
    session.ReadLine(buffer);
    session.SetPosition(afterOne);
    session.ReadLine(buffer);
    EXPECT_STREQ(buffer, "two");
    session.SetPosition(-1);
    session.ReadLine(buffer);
    EXPECT_STREQ(buffer, "one");
  }
}

// Lines read in place: their text up to the first NUL byte, with its length,
// as ReadLine's copy reads it.
TEST(SessionReadLineTest, InPlaceLinesAndTheirLengths) {
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"LF and CR LF", "ab\r\ncd\n", {"ab", "cd", ""}},
      {"a NUL byte ends the text", std::string("ab\0cd\r\nef\n", 10), {"ab", "ef", ""}},
      {"a NUL byte first", std::string("\0x\n", 3), {"", ""}},
      {"last line without line end", "ab\ncd", {"ab", "cd", ""}},
      {"longer than the limit", std::string(10001, 'a') + "\n",
       {std::string(9999, 'a'), "a", ""}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    Session session(dir.Write("f", c.bytes).c_str());
    std::vector<std::string> lines;
    while (!session.AtEnd() && lines.size() < 10) {
      std::size_t length = 99;
      const char* line = session.ReadLineInPlace(&length);
      EXPECT_EQ(length, std::strlen(line)) << c.name;
      lines.emplace_back(line, length);
    }
    EXPECT_EQ(lines, c.lines) << c.name;
  }
}

// A line given in place may be changed by its reader; moving back to it
// reads the file again, not the changed bytes.
TEST(SessionPositionTest, MovingBackRereadsALineChangedInPlace) {
  TempDir dir;
  Session session(dir.Write("f", "one\ntwo\nthree\n").c_str());
  std::size_t length = 0;
  char* first = session.ReadLineInPlace(&length);
  const std::int32_t second = session.Position();
  char* line = session.ReadLineInPlace(&length);
  std::memcpy(first, "ONE", 3);
  std::memcpy(line, "TWO", 3);
  session.SetPosition(second);
  EXPECT_STREQ(session.ReadLineInPlace(&length), "two");
  session.SetPosition(0);
  EXPECT_STREQ(session.ReadLineInPlace(&length), "one");
  // Ahead of the position the read-ahead is as in the file.
  session.SetPosition(second + 4);
  EXPECT_STREQ(session.ReadLineInPlace(&length), "three");
}

TEST(SessionPositionTest, SetPositionFarAwayRereads) {
  TempDir dir;
  std::string bytes;
  for (int i = 0; i < 20000; ++i) bytes += "line " + std::to_string(i) + "\n";
  Session session(dir.Write("f", bytes).c_str());
  char buffer[Session::kLineBufferSize];
  std::int32_t position = 0;
  for (int i = 0; i < 15000; ++i) {
    if (i == 10) position = session.Position();
    session.ReadLine(buffer);
  }
  session.SetPosition(position);
  session.ReadLine(buffer);
  EXPECT_STREQ(buffer, "line 10");
}

TEST(SessionWriteTest, WritesCrLfAndNeverTruncates) {
  TempDir dir;
  const std::string path = dir.Write("f", std::string(1000, '.'));
  {
    Session session(path.c_str());
    session.Write(std::string(98, 'n'));
    session.Write("\n");
    EXPECT_EQ(session.Position(), 100);
  }
  const std::string bytes = ReadFileBytes(path);
  ASSERT_EQ(bytes.size(), 1000u);
  EXPECT_EQ(bytes.substr(0, 100), std::string(98, 'n') + "\r\n");
  EXPECT_EQ(bytes.substr(100), std::string(900, '.'));
}

TEST(SessionWriteTest, ShortAndLongWritesTranslateEveryLineEnd) {
  TempDir dir;
  const std::string path = dir.File("f");
  std::string expected;
  {
    Session session(path.c_str());
    // Enough short and long pieces to cross the write buffer many times.
    for (int i = 0; i < 20000; ++i) {
      const std::string shortText = "%T x\n" + std::to_string(i);
      const std::string longText(40 + i % 70, static_cast<char>('a' + i % 26));
      session.Write(shortText);
      session.Write('\n');
      session.Write(longText + "\n\n");
      for (const std::string& text : {shortText + "\n", longText + "\n\n"}) {
        for (char c : text) {
          if (c == '\n') expected += '\r';
          expected += c;
        }
      }
    }
    EXPECT_EQ(session.Position(), static_cast<std::int32_t>(expected.size()));
  }
  EXPECT_EQ(ReadFileBytes(path), expected);
}

// Texts of every length around the 16-byte steps of the copy, with a line
// feed at every place, in its first, middle and last 16 bytes.
TEST(SessionWriteTest, LineFeedAtEveryPlaceOfEveryLength) {
  TempDir dir;
  const std::string path = dir.File("f");
  std::string expected;
  {
    Session session(path.c_str());
    for (std::size_t length = 1; length <= 70; ++length) {
      for (std::size_t lf = 0; lf <= length; ++lf) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
        if (lf < length) text[lf] = '\n';
        session.Write(text);
        for (char c : text) {
          if (c == '\n') expected += '\r';
          expected += c;
        }
      }
    }
  }
  EXPECT_EQ(ReadFileBytes(path), expected);
}

// A filled write buffer goes out up to a page boundary of the file and
// keeps the rest: whatever the offset writing starts at and however long
// the texts (some longer than the buffer, some with line feeds), the file
// gets every byte once, in order, and the bytes around stay.
TEST(SessionWriteTest, WritesCutAtPageBoundariesLoseAndRepeatNothing) {
  const struct {
    std::int32_t start;
    std::vector<std::size_t> lengths;
  } cases[] = {
      {0, {100, 1, 4097, 33000, 70000, 3, 65536, 9999}},
      {1, {65535, 65537, 1, 40000}},
      {4095, {4096, 4096, 70000, 2, 131072}},
      {5000, {7, 20000, 20000, 20000, 20000, 5}},
      {3, {262143, 262145, 1, 300000, 4093}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string before(static_cast<std::size_t>(c.start) + 10, '.');
    const std::string path = dir.Write("f", before);
    std::string expected = before.substr(0, static_cast<std::size_t>(c.start));
    {
      Session session(path.c_str());
      session.SetPosition(c.start);
      for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < c.lengths.size(); ++i) {
          std::string text(c.lengths[i], static_cast<char>('a' + (i + round) % 26));
          if (round == 1) text[text.size() / 2] = '\n';
          if (round == 2) {
            // Lines, by WriteLine, by WriteLineFilled and, put in the
            // room that RoomFor gives, several at once (the rest taken
            // line by line when there is none).
            const std::string line = text.substr(0, std::min<std::size_t>(text.size(), 9000));
            if (i % 3 == 0) {
              session.WriteLine("%T ", line);
            } else if (i % 3 == 1) {
              session.WriteLineFilled("%T ", line.size(), [&](char* to) {
                std::memcpy(to, line.data(), line.size());
              });
            } else {
              // The second line's lead is longer than a short copy takes.
              const std::string longLead = "%T a lead past sixteen bytes: ";
              if (char* to = session.RoomFor(3 + longLead.size() + 2 * line.size() +
                                             2 * Session::kLineEndLength)) {
                to = session.PutLine(to, "%T ", line);
                session.Wrote(session.PutLine(to, longLead, line));
              } else {
                session.WriteLine("%T ", line);
                session.WriteLine(longLead, line);
              }
              expected += "%T " + line + "\r\n" + longLead;
              expected += line + "\r\n";
              continue;
            }
            expected += "%T " + line + "\r\n";
            continue;
          }
          session.Write(text);
          for (char ch : text) {
            if (ch == '\n') expected += '\r';
            expected += ch;
          }
        }
        // A position asked midway writes out everything.
        if (round == 0) {
          EXPECT_EQ(session.Position(), static_cast<std::int32_t>(expected.size())) << c.start;
        }
      }
    }
    if (expected.size() < before.size()) expected += before.substr(expected.size());
    const std::string bytes = ReadFileBytes(path);
    ASSERT_EQ(bytes.size(), expected.size()) << c.start;
    EXPECT_TRUE(bytes == expected) << c.start;
  }
}

// RoomFor gives no room where lines must take the careful way: on a
// session that is reading, that has failed, or for more than one write.
TEST(SessionWriteTest, RoomForRefusesWhatMustGoLineByLine) {
  TempDir dir;
  {
    Session reading(dir.Write("in", "line one\nline two\n").c_str());
    std::size_t length = 0;
    reading.ReadLineInPlace(&length);
    EXPECT_EQ(reading.RoomFor(10), nullptr);
    // A write ends the reading, and lines go straight to the buffer again
    // (debug builds also check there that the session's room is current).
    reading.Write("x");
    EXPECT_NE(reading.RoomFor(10), nullptr);
    reading.SetPosition(0);
    EXPECT_NE(reading.RoomFor(10), nullptr);
    reading.ReadLineInPlace(&length);
    EXPECT_EQ(reading.RoomFor(10), nullptr);
  }
  {
    Session fresh(dir.File("out").c_str());
    EXPECT_NE(fresh.RoomFor(10), nullptr);
    EXPECT_EQ(fresh.RoomFor(std::size_t{1} << 30), nullptr);
  }
  if (access("/dev/full", W_OK) == 0) {
    Session full("/dev/full");
    full.Write(std::string(1 << 20, 'x'));
    ASSERT_TRUE(full.Failed());
    EXPECT_EQ(full.RoomFor(10), nullptr);
  }
  Session none(nullptr);
  EXPECT_EQ(none.RoomFor(10), nullptr);
}

TEST(SessionWriteTest, CreatesAMissingFileWithMode0644) {
  TempDir dir;
  const std::string path = dir.File("new");
  const mode_t old = umask(022);
  { Session session(path.c_str()); }
  umask(old);
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  EXPECT_EQ(info.st_size, 0);
}

TEST(SessionWriteTest, ReadingThenWritingSharesThePosition) {
  TempDir dir;
  const std::string path = dir.Write("f", "abc\ndef\nghi\n");
  {
    Session session(path.c_str());
    char buffer[Session::kLineBufferSize];
    session.ReadLine(buffer);
    session.Write("XYZ");
    EXPECT_EQ(session.Position(), 7);
    session.ReadLine(buffer);
    EXPECT_STREQ(buffer, "");  // the rest of the overwritten line
    session.ReadLine(buffer);
    EXPECT_STREQ(buffer, "ghi");
  }
  EXPECT_EQ(ReadFileBytes(path), "abc\nXYZ\nghi\n");
}

// A writer's cue for a file's heading, and the end of what was written,
// wherever the position went since: reading, moving back, a pipe.
TEST(SessionWriteTest, TheStartOfTheFileAndTheEndOfWriting) {
  TempDir dir;
  const std::string path = dir.Write("f", "old line\nmore\n");
  {
    Session session(path.c_str());
    EXPECT_TRUE(session.AtFileStart());
    char buffer[Session::kLineBufferSize];
    session.ReadLine(buffer);
    EXPECT_FALSE(session.AtFileStart());
    session.SetPosition(0);
    EXPECT_TRUE(session.AtFileStart());
    // Nothing written yet: nothing to end.
    EXPECT_FALSE(session.MoveToEndOfWriting());
    session.Write("new\n");
    EXPECT_FALSE(session.AtFileStart());
    session.SetPosition(0);
    session.ReadLine(buffer);
    EXPECT_STREQ(buffer, "new");
    ASSERT_TRUE(session.MoveToEndOfWriting());
    EXPECT_EQ(session.Position(), 5);
    session.Write("end\n");
  }
  EXPECT_EQ(ReadFileBytes(path), "new\r\nend\r\nore\n");

  Session pipe("/dev/null");
  EXPECT_TRUE(pipe.AtFileStart());
  pipe.Write("x");
  EXPECT_FALSE(pipe.AtFileStart());
  EXPECT_TRUE(pipe.MoveToEndOfWriting());
}

TEST(SessionFailureTest, FileThatCannotBeOpened) {
  TempDir dir;
  Session session(dir.File("missing/file").c_str());
  EXPECT_TRUE(session.Failed());
  EXPECT_FALSE(session.AtEnd());
  EXPECT_EQ(session.Position(), -1);
  session.SetPosition(5);
  EXPECT_EQ(session.Position(), -1);
  char buffer[Session::kLineBufferSize];
  session.ReadLine(buffer);
  EXPECT_STREQ(buffer, "");
  EXPECT_TRUE(session.AtEnd());
}

TEST(SessionFailureTest, DirectoryIsNotOpened) {
  TempDir dir;
  Session session(dir.path().c_str());
  EXPECT_TRUE(session.Failed());
}

// Checks, in a child process that runs as an ordinary user when the tests
// run as root, that a file which may only be read is read and not written.
TEST(SessionFailureTest, ReadOnlyFileCanBeReadAndRefusesWrites) {
  TempDir dir;
  const std::string path = dir.Write("f", "a\nb\n");
  chmod(dir.path().c_str(), 0755);
  chmod(path.c_str(), 0444);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    Session session(path.c_str());
    char buffer[Session::kLineBufferSize];
    bool ok = !session.Failed();
    session.ReadLine(buffer);
    ok = ok && std::string(buffer) == "a" && session.Position() == 2;
    session.Write("x");
    ok = ok && session.Failed() && session.Position() == -1;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot drop privileges";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFileBytes(path), "a\nb\n");
}

TEST(SessionFailureTest, FailedWriteShowsInThePosition) {
  // A file size limit makes writes to an ordinary file fail as on a full
  // disk.
  TempDir dir;
  const std::string path = dir.File("big");
  struct rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  const auto oldSignal = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 1000;
  setrlimit(RLIMIT_FSIZE, &small);
  {
    Session session(path.c_str());
    session.Write(std::string(500, 'a'));
    EXPECT_EQ(session.Position(), 500);
    session.Write(std::string(1000, 'b'));
    EXPECT_EQ(session.Position(), -1);
    EXPECT_TRUE(session.Failed());
    session.Write("dropped");
    EXPECT_EQ(session.Position(), -1);
  }
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldSignal);
}

TEST(SessionFailureTest, DeviceHasNoPositionAndFailedFlushIsKept) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  Session session("/dev/full");
  EXPECT_EQ(session.Position(), -1);
  session.Write(std::string(1 << 20, 'x'));  // more than the buffer holds
  EXPECT_TRUE(session.Failed());
}

}  // namespace
}  // namespace refcore
