// reftool end to end: the real program, the real plug-ins, fixture files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "built_formats.h"
#include "signal_guard.h"
#include "support.h"

extern char** environ;

namespace {

using testing_support::ReadFileBytes;
using testing_support::TempDir;

struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

// reftool's program path and `args`, as the argument vector of a spawn; the
// vector stays valid while the object lives.
class ReftoolArguments {
 public:
  explicit ReftoolArguments(const std::vector<std::string>& args) : all_{REFTOOL_PATH} {
    all_.insert(all_.end(), args.begin(), args.end());
    for (std::string& arg : all_) argv_.push_back(arg.data());
    argv_.push_back(nullptr);
  }
  char** data() { return argv_.data(); }

 private:
  std::vector<std::string> all_;
  std::vector<char*> argv_;
};

// Runs reftool with `args`; its standard output goes to `stdoutPath` when
// given. With `asNobody`, a reftool started by root runs as user 65534. Its
// standard input is `stdinPath`.
ToolRun RunReftool(const std::vector<std::string>& args,
                   const std::string& stdoutPath = "", bool asNobody = false,
                   const std::string& stdinPath = "/dev/null") {
  TempDir dir;
  const std::string out = stdoutPath.empty() ? dir.File("out") : stdoutPath;
  const std::string err = dir.File("err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, stdinPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ReftoolArguments argv(args);
  pid_t pid = -1;
  int status = -1;
  if (asNobody) {
    pid = fork();
    if (pid == 0) {
      const int in = open(stdinPath.c_str(), O_RDONLY);
      const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      dup2(in, 0);
      dup2(o, 1);
      dup2(e, 2);
      if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
      execv(REFTOOL_PATH, argv.data());
      _exit(98);
    }
  } else if (posix_spawn(&pid, REFTOOL_PATH, &actions, nullptr, argv.data(),
                         environ) != 0) {
    pid = -1;
  }
  if (pid > 0) waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return {code, stdoutPath.empty() ? ReadFileBytes(out) : "", ReadFileBytes(err)};
}


// Runs `script` with /bin/sh after putting reftool's path in $REFTOOL;
// gives the script's exit status.
int RunShell(const std::string& script) {
  const std::string command = "REFTOOL='" + std::string(REFTOOL_PATH) + "'; " + script;
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The names in `folder`.
std::set<std::string> Listing(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// How often `word` occurs in `text`.
std::size_t Occurrences(const std::string& text, const std::string& word) {
  std::size_t count = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    ++count;
  }
  return count;
}

// A refer file of at least `bytes` bytes of distinct records, with LF line
// ends.
std::string LargeRefer(std::size_t bytes) {
  std::string text;
  for (long i = 0; text.size() < bytes; ++i) {
    const std::string n = std::to_string(i);
    text += "%T Record " + n + " on heart failure in the elderly\n%A Smith J\n%A Jones " +
            n + "\n%J Journal of Tests\n%D 1994\n%X " + std::string(300, 'a') + "\n\n";
  }
  return text;
}

const std::string kRefer =
    "%T Heart failure in the elderly\r\n%A Smith J\r\n%A Jones A\r\n"
    "%J Journal of Tests\r\n%D 1994\r\n\r\n"
    "%T Liver enzymes\r\n%A Brown K\r\n%K liver\r\n\r\n";

class ReftoolTest : public ::testing::Test {
 protected:
  TempDir dir_;
  std::string refer_ = dir_.Write("refs.ref", kRefer);
};

TEST_F(ReftoolTest, FormatsListsEachPlugin) {
  const ToolRun run = RunReftool({"formats"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("brimm\tREF\tRefer\t" +
                         testing_support::PluginPath("brimm") + "\n"),
            std::string::npos)
      << run.out;
}

TEST_F(ReftoolTest, PluginsFromAnotherFolder) {
  const std::string folder = REFCORE_TEST_LIBRARY_DIR;
  const ToolRun run = RunReftool({"--plugins", folder, "formats"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "test_plugin\tTST\tTest\t" + folder + "/test_plugin.so\n");
  // The two libraries that are no complete plug-ins are named, not listed.
  EXPECT_NE(run.err.find("no_exports.so is not a format plug-in"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("partial_plugin.so is not a format plug-in"), std::string::npos) << run.err;
  // Nor is one built against another refcore layout, though it has every
  // export and the same extension as test_plugin.
  EXPECT_NE(run.err.find(folder + "/foreign_layout_plugin.so: Library invalid"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("foreign_layout_plugin.so is not a format plug-in: built against "
                         "another refcore layout"),
            std::string::npos)
      << run.err;

  const std::string file = dir_.Write("records.tst", "A=one\n\nB=two\n");
  const ToolRun dump = RunReftool({"dump", "--plugins", folder, file});
  EXPECT_EQ(dump.status, 0) << dump.err;
  EXPECT_EQ(dump.out, "# record 1 at byte 0\nTitle:\n\tone\n\n"
                      "# record 2 at byte 7\nAuthor(s):\n\ttwo\n\n");

  // Named, it is refused with the reason.
  const ToolRun foreign =
      RunReftool({"dump", "--plugins", folder, "-f", "foreign_layout_plugin", file});
  EXPECT_EQ(foreign.status, 2);
  EXPECT_EQ(foreign.out, "");
  EXPECT_NE(foreign.err.find("cannot load the plug-in " + folder +
                             "/foreign_layout_plugin.so: built against another refcore "
                             "layout (stamp "),
            std::string::npos)
      << foreign.err;
}

TEST_F(ReftoolTest, DumpNumbersRecordsAndGivesOffsets) {
  const ToolRun run = RunReftool({"dump", refer_});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "# record 1 at byte 0\nTitle:\n\tHeart failure in the elderly\n\n"
            "Author(s):\n\tSmith J\n\tJones A\n\nJournal:\n\tJournal of Tests\n\n"
            "Date:\n\t1994\n\n"
            "# record 2 at byte 89\nTitle:\n\tLiver enzymes\n\n"
            "Author(s):\n\tBrown K\n\nKeywords:\n\tliver\n\n");
  const ToolRun at = RunReftool({"dump", "--at", "89", refer_});
  EXPECT_EQ(at.status, 0) << at.err;
  EXPECT_EQ(at.out.substr(0, at.out.find('\n')), "# record 1 at byte 89");
  EXPECT_NE(at.out.find("Liver enzymes"), std::string::npos);
}

TEST_F(ReftoolTest, ReferToReferIsByteForByte) {
  const std::string out = dir_.File("copy.ref");
  const ToolRun run = RunReftool({"convert", refer_, out});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFileBytes(out), kRefer);
}

TEST_F(ReftoolTest, ConvertReplacesALongerFileWhole) {
  const std::string out = dir_.Write("old.ref", std::string(5000, 'x'));
  const ToolRun run = RunReftool({"convert", refer_, out});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFileBytes(out), kRefer);
}

TEST_F(ReftoolTest, ConvertToAFailingDeviceIsAnError) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP();
  const ToolRun run = RunReftool({"convert", "-t", "ref", refer_, "/dev/full"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("/dev/full"), std::string::npos) << run.err;
}

// Standard output that cannot be written is an error for whatever writes
// to it, the help and the version too, and stderr says so.
TEST_F(ReftoolTest, StandardOutputOnAFullDeviceIsAnError) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP();
  const std::vector<std::string> commands = {
      "--help", "--version", "dump --help", "formats", "dump '" + refer_ + "'",
      "search '" + refer_ + "' liver",
  };
  for (const std::string& command : commands) {
    EXPECT_EQ(RunShell("\"$REFTOOL\" " + command + " >/dev/full 2>'" + dir_.File("err") + "'"), 2)
        << command;
    EXPECT_EQ(ReadFileBytes(dir_.File("err")), "reftool: cannot write to standard output\n")
        << command;
  }
}

// A write that fails midway (here the file-size limit, as a full disk
// would) fails the conversion and leaves no output, whatever the target and
// the line end: every writer writes through a session into the output,
// which remembers the first write that failed.
TEST_F(ReftoolTest, ConvertThatCannotWriteEverythingLeavesNothing) {
  std::string crlf;
  for (const char c : LargeRefer(1 << 20)) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  const std::string big = dir_.Write("big.ref", crlf);
  const struct {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"CR LF", {"convert", big, "OUT.med"}},
      {"LF", {"convert", "--lf", big, "OUT.med"}},
      {"CSL-JSON", {"convert", big, "OUT.json"}},
  };
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // Ignored, the limit makes the write fail with EFBIG rather than end the
  // process; reftool inherits both.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    const std::string out = dir_.File(args.back());
    args.back() = out;
    const std::set<std::string> before = Listing(dir_.path());
    struct rlimit small = old;
    small.rlim_cur = 64 << 10;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const ToolRun run = RunReftool(args);
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(run.status, 2) << c.name << ": " << run.err;
    // The same words whichever way: the cause, as the system tells it.
    EXPECT_NE(run.err.find("cannot write " + out + ": " + std::strerror(EFBIG)),
              std::string::npos)
        << c.name << ": " << run.err;
    EXPECT_EQ(Listing(dir_.path()), before) << c.name;
  }
  std::signal(SIGXFSZ, oldHandler);
}

// A plug-in whose GETPOSITION tells nothing still has its lost writes
// told: the output they go into tells them, and the conversion writes as
// it should otherwise.
TEST_F(ReftoolTest, PluginWithoutPositionsStillTellsALostWrite) {
  const std::string folder = std::string(REFCORE_TEST_LIBRARY_DIR) + "/unpositioned";
  std::string records;
  for (int i = 0; records.size() < (1 << 20); ++i) {
    records += "A=record " + std::to_string(i) + " " + std::string(200, 'x') + "\r\n\r\n";
  }
  const std::string in = dir_.Write("in.tst", records);
  const std::string out = dir_.File("out.tst");
  ToolRun run = RunReftool({"convert", "--plugins", folder, in, out});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFileBytes(out), records);

  const std::string failed = dir_.File("failed.tst");
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 64 << 10;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  run = RunReftool({"convert", "--plugins", folder, in, failed});
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_NE(run.err.find("cannot write " + failed), std::string::npos) << run.err;
  struct stat info;
  EXPECT_NE(stat(failed.c_str(), &info), 0);
}

TEST_F(ReftoolTest, ConvertIntoAMissingFolderLeavesNothing) {
  const std::string out = dir_.File("no/such/folder/x.ref");
  const ToolRun run = RunReftool({"convert", refer_, out});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("x.ref"), std::string::npos) << run.err;
  struct stat info;
  EXPECT_NE(stat(out.c_str(), &info), 0);
}

TEST_F(ReftoolTest, ConvertToStandardOutput) {
  const std::string out = dir_.File("stdout");
  const ToolRun run = RunReftool({"convert", "-t", "REF", refer_, "/dev/stdout"}, out);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFileBytes(out), kRefer);
}

// What reftool says when no plug-in reads a file: every built format by
// its display name and module, in the order of the modules.
std::string TriedEveryFormat() {
  std::vector<std::string> names;
  for (const auto& built : testing_support::BuiltFormats()) {
    names.push_back(std::string(built.module) + "\t" + built.format->displayName + " (" +
                    built.module + ")");
  }
  std::sort(names.begin(), names.end());
  std::string tried = "tried ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) tried += i + 1 == names.size() ? " and " : ", ";
    tried += names[i].substr(names[i].find('\t') + 1);
  }
  return tried + "); name it with -f";
}

TEST_F(ReftoolTest, InputErrorsCreateNothing) {
  const std::string missing = dir_.File("missing.ref");
  const std::string tried = TriedEveryFormat();
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {"missing input", {"dump", missing}, "missing.ref"},
      {"input is a folder", {"dump", "-f", "ref", dir_.path()}, "is a directory"},
      {"unknown extension, content of no format",
       {"dump", dir_.Write("x.unknown", "Dear reader,\nno tags here.\n")},
       tried.c_str()},
      {"empty file without extension", {"dump", dir_.Write("empty", "")}, "empty"},
      {"unknown format", {"dump", "-f", "nosuch", refer_}, "nosuch"},
      {"plug-in that is a text file",
       {"dump", "-f", dir_.Write("fake.so", "text\n"), refer_}, "Library invalid"},
      {"library without the exports",
       {"dump", "-f", testing_support::TestLibraryPath("no_exports"), refer_},
       "not a format plug-in"},
      {"invalid query", {"search", refer_, "liver kidney"}, "invalid query"},
      {"unknown command", {"frobnicate"}, "unknown command"},
      {"missing operand", {"convert", refer_}, "usage"},
      {"bad offset", {"dump", "--at", "-5", refer_}, "--at"},
  };
  for (const auto& c : cases) {
    const ToolRun run = RunReftool(c.args);
    EXPECT_EQ(run.status, 2) << c.name;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.name << ": " << run.err;
    EXPECT_EQ(run.out, "") << c.name;
  }
  struct stat info;
  EXPECT_NE(stat(missing.c_str(), &info), 0) << "no session created the file";
}

TEST_F(ReftoolTest, SearchExitCodesAndCount) {
  ToolRun run = RunReftool({"search", refer_, "liver"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "# record 2 at byte 89");
  run = RunReftool({"search", "--count", refer_, "HEART or liver"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "2\n");
  run = RunReftool({"search", refer_, "kidney"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  run = RunReftool({"search", "--count", refer_, "q"});
  EXPECT_EQ(run.status, 1) << "a letter in no value matches nothing";
  EXPECT_EQ(run.out, "0\n");
}

TEST_F(ReftoolTest, OverfullRecordIsReportedOncePerRecord) {
  std::string bytes = "%T first\n";
  for (int i = 0; i < 120; ++i) bytes += "%K " + std::string(100, 'k') + "\n";
  bytes += "\n%T second\n\n";
  const std::string file = dir_.Write("big.ref", bytes);
  const std::string expectedErr =
      "Memory manager: Can't add! (" + file +
      ", record 1: values that did not fit were left out)\n"
      "reftool: warning: " + file + ": 1 record did not fit and lost values "
      "(see above); it kept the values that fit\n";
  // The plug-ins' classic record size.
  const ToolRun run = RunReftool({"--record-size", "10000", "dump", file});
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_EQ(run.err, expectedErr);
  EXPECT_NE(run.out.find("# record 2"), std::string::npos);

  // convert writes OUT with every record, the damaged one with what fit,
  // and says so by its status; search the same.
  const std::string out = dir_.Write("out.med", "old\n");
  const ToolRun convert = RunReftool({"--record-size", "10000", "convert", file, out});
  EXPECT_EQ(convert.status, 3) << convert.err;
  EXPECT_EQ(convert.err, expectedErr + "reftool: read 2 records, wrote 2 to " + out +
                             " (Morvane)\n");
  const ToolRun dumped = RunReftool({"dump", out});
  EXPECT_EQ(dumped.status, 0) << dumped.err;
  EXPECT_NE(dumped.out.find("first"), std::string::npos);
  EXPECT_NE(dumped.out.find("second"), std::string::npos);
  EXPECT_EQ(RunReftool({"--record-size", "10000", "search", file, "second"}).status, 3);
  EXPECT_EQ(RunReftool({"--record-size", "10000", "search", file, "nowhere"}).status, 3);
}

// Every example converts to every format and back with its records and
// titles intact, to the character: long titles wrap only where the reader's
// join gives them back.
TEST_F(ReftoolTest, ExamplesConvertBetweenAllFormats) {
  const std::string examples = std::string(REFCORE_SOURCE_DIR) + "/examples/";
  for (const auto& built : testing_support::BuiltFormats()) {
    const std::string example = "sample." + testing_support::LowerExtension(*built.format);
    const ToolRun original = RunReftool({"dump", examples + example});
    ASSERT_EQ(original.status, 0) << example << original.err;
    auto titles = [](const std::string& dump) {
      std::string found;
      for (std::size_t at = dump.find("Title:\n\t"); at != std::string::npos;
           at = dump.find("Title:\n\t", at + 1)) {
        found += dump.substr(at + 8, dump.find('\n', at + 8) - at - 8) + "|";
      }
      return found;
    };
    for (const auto& target : testing_support::BuiltFormats()) {
      const std::string format = testing_support::LowerExtension(*target.format);
      const std::string there = dir_.File("there." + format);
      const std::string back = dir_.File("back." + format);
      ASSERT_EQ(RunReftool({"convert", examples + example, there}).status, 0);
      ASSERT_EQ(RunReftool({"convert", there, back}).status, 0);
      const ToolRun again = RunReftool({"dump", back});
      EXPECT_EQ(again.status, 0) << example << " via " << format;
      EXPECT_EQ(titles(again.out), titles(original.out))
          << example << " via " << format;
    }
  }
}

TEST_F(ReftoolTest, BadInputsAreClearErrors) {
  std::string noise(4096, '\0');
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>(i * 7919 % 251);
  const struct {
    const char* name;
    std::string path;
    const char* says;
  } cases[] = {
      {"empty", dir_.Write("empty.ref", ""), "empty"},
      {"NUL bytes", dir_.Write("nul.ref", std::string(1000, '\0')), "binary"},
      {"binary noise", dir_.Write("noise.ref", noise), "binary"},
      {"a device that never ends", "/dev/zero", "not a regular file"},
  };
  for (const auto& c : cases) {
    for (const char* command : {"dump", "convert", "search"}) {
      std::vector<std::string> args = {command, "-f", "ref", "-t", "ref", c.path};
      if (std::string(command) != "convert") args.erase(args.begin() + 3, args.begin() + 5);
      if (std::string(command) == "convert") args.push_back(dir_.File("out.ref"));
      if (std::string(command) == "search") args.push_back("x");
      const ToolRun run = RunReftool(args);
      EXPECT_EQ(run.status, 2) << c.name << " " << command;
      EXPECT_NE(run.err.find(c.says), std::string::npos)
          << c.name << " " << command << ": " << run.err;
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1)
          << c.name << " " << command << ": " << run.err;
    }
  }
  struct stat info;
  EXPECT_NE(stat(dir_.File("out.ref").c_str(), &info), 0);
}

TEST_F(ReftoolTest, OneLineOf50MegabytesIsReportedNotFatal) {
  const std::string file = dir_.Write("long.ref", "%T " + std::string(50 << 20, 'x'));
  const ToolRun run = RunReftool({"dump", file});
  EXPECT_EQ(run.status, 3);
  EXPECT_NE(run.err.find("record 1: values that did not fit"), std::string::npos)
      << run.err.substr(0, 300);
}

TEST_F(ReftoolTest, PermissionsAreReported) {
  const std::string locked = dir_.Write("locked.ref", kRefer);
  chmod(locked.c_str(), 0);
  chmod(dir_.path().c_str(), 0755);
  ToolRun run = RunReftool({"dump", locked}, "", true);
  if (run.status == 99) GTEST_SKIP() << "cannot drop privileges";
  if (run.status == 98) {
    GTEST_SKIP() << "user nobody cannot run " << REFTOOL_PATH
                 << " (a folder above it is closed to other users)";
  }
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("Permission denied"), std::string::npos) << run.err;

  // A folder this user may not write into.
  run = RunReftool({"convert", refer_, dir_.File("new.ref")}, "", true);
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("cannot write"), std::string::npos) << run.err;
  struct stat info;
  EXPECT_NE(stat(dir_.File("new.ref").c_str(), &info), 0);

  // A file this user may not write, in a folder it may write into, is not
  // replaced either.
  const std::string open = dir_.File("open");
  ASSERT_EQ(mkdir(open.c_str(), 0777), 0);
  chmod(open.c_str(), 0777);
  const std::string readOnly = dir_.Write("open/ro.ref", "old\n");
  chmod(readOnly.c_str(), 0444);
  run = RunReftool({"convert", refer_, readOnly}, "", true);
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("cannot write " + readOnly + ": Permission denied"), std::string::npos)
      << run.err;
  EXPECT_EQ(ReadFileBytes(readOnly), "old\n");
  EXPECT_EQ(Listing(open), std::set<std::string>{"ro.ref"});
}

TEST_F(ReftoolTest, InputIsNeverTouched) {
  struct stat before, after;
  ASSERT_EQ(stat(refer_.c_str(), &before), 0);
  for (const auto& built : testing_support::BuiltFormats()) {
    const std::string format = testing_support::LowerExtension(*built.format);
    EXPECT_EQ(RunReftool({"convert", "-t", format, refer_, dir_.File("o")}).status, 0);
  }
  EXPECT_EQ(RunReftool({"dump", refer_}).status, 0);
  ASSERT_EQ(stat(refer_.c_str(), &after), 0);
  EXPECT_EQ(ReadFileBytes(refer_), kRefer);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_mode, before.st_mode);
}

TEST_F(ReftoolTest, CslJsonRendersWithACitationProcessor) {
  const std::string json = dir_.File("refs.json");
  const std::string examples = std::string(REFCORE_SOURCE_DIR) + "/examples/";
  ToolRun run = RunReftool({"convert", "-t", "csl-json", examples + "sample.med", json});
  ASSERT_EQ(run.status, 0) << run.err;
  run = RunReftool({"convert", examples + "sample.zep", dir_.File("zep.json")});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string text = ReadFileBytes(dir_.File("zep.json"));
  EXPECT_NE(text.find("\"family\": \"Whitcombe\""), std::string::npos) << text;

  if (std::system("pandoc --version >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "pandoc is not installed";
  }
  const std::string doc = dir_.Write("doc.md", "---\nnocite: \"@*\"\n---\n");
  const std::string rendered = dir_.File("rendered.txt");
  const std::string command = "pandoc --citeproc -t plain --wrap=none --bibliography=" +
                              json + " " + doc + " -o " + rendered;
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string out = ReadFileBytes(rendered);
  for (const char* expected :
       {"Whitcombe, A. R., C. Okonkwo, and M. Lindqvist. 2019.",
        "Long-term outcome of heart failure in elderly patients treated with "
        "beta-blockers: a ten-year follow-up.",
        "Fairweather, T., and Y. Nakamura. 2021.",
        "Liver enzyme patterns after acetaminophen overdose.",
        "Anonymous. 2018."}) {
    EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
  }
}

// Text that is not UTF-8 is read as Windows-1252 (or as --encoding says)
// wherever the target is UTF-8; the legacy formats keep the input's bytes
// unless --encoding is given.
TEST_F(ReftoolTest, EncodingSaysHowBytesAreRead) {
  const std::string latin1 = dir_.Write("latin1.ref", "%T Caf\xE9 \x93x\x94\n%A M\xFCller, H.\n");
  const std::string utf8 = "Caf\xC3\xA9 \xE2\x80\x9Cx\xE2\x80\x9D";
  const char* note = "latin1.ref: record 1 is not UTF-8: its text was read as Windows-1252";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string says;   // in the output on success, in the error otherwise
    bool notes;         // whether stderr has the note
  } cases[] = {
      {{"--encoding", "ebcdic", refer_, "x.json"}, 2, "ebcdic", false},
      {{"--encoding", "ebcdic", refer_, "x.ref"}, 2, "ebcdic", false},
      {{"--encoding", "cp1252", latin1, "x.bib"}, 0, "title = {{" + utf8 + "}}", false},
      {{latin1, "x.bib"}, 0, "title = {{" + utf8 + "}}", true},
      {{latin1, "x.bib"}, 0, "@misc{Mullernd,", true},
      {{"--encoding", "cp1252", latin1, "x.json"}, 0, utf8, false},
      {{"--encoding", "latin1", latin1, "x.json"}, 0, "Caf\xC3\xA9 \xC2\x93x\xC2\x94", false},
      {{latin1, "x.ris"}, 0, "TI  - " + utf8, true},
      {{latin1, "x.ris"}, 0, "AU  - M\xC3\xBCller, H.", true},
      {{"--encoding", "utf-8", latin1, "x.ris"}, 0, "TI  - Caf\xEF\xBF\xBD", false},
      {{latin1, "x.wos"}, 0, "TI " + utf8, true},
      // The legacy formats: the bytes as they were, or UTF-8 on request.
      {{latin1, "x.med"}, 0, "TI  - Caf\xE9 \x93x\x94", false},
      {{"--encoding", "cp1252", latin1, "x.med"}, 0, "TI  - " + utf8, false},
      {{"--encoding", "auto", latin1, "x.ref"}, 0, "%T " + utf8, true},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"convert"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.back() = dir_.File(args.back());
    const ToolRun run = RunReftool(args);
    EXPECT_EQ(run.status, c.status) << c.args[0] << " " << c.args.back() << ": " << run.err;
    const std::string found = run.status == 0 ? ReadFileBytes(args.back()) : run.err;
    EXPECT_NE(found.find(c.says), std::string::npos) << c.says << "\n" << found;
    EXPECT_EQ(run.err.find(note) != std::string::npos, c.notes) << c.args.back() << ": " << run.err;
  }
}

// -t names the export in any case; without it, OUT's extension does, in any
// case too.
TEST_F(ReftoolTest, BibtexByNameOrExtension) {
  const struct {
    std::vector<std::string> args;  // OUT last
    const char* starts;             // OUT's first bytes
  } cases[] = {
      {{"-t", "bibtex", "out"}, "@article{Smith1994,"},
      {{"-t", "BibTeX", "out.json"}, "@article{Smith1994,"},
      {{"-t", "bib", "out.ref"}, "@article{Smith1994,"},
      {{"out.bib"}, "@article{Smith1994,"},
      {{"out.BIB"}, "@article{Smith1994,"},
      {{"out.Json"}, "[\r\n{\r\n"},
      {{"-t", "ref", "out.bib"}, "%T Heart failure"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"convert"};
    args.insert(args.end(), c.args.begin(), c.args.end() - 1);
    args.push_back(refer_);
    const std::string out = dir_.File(c.args.back());
    args.push_back(out);
    const ToolRun run = RunReftool(args);
    ASSERT_EQ(run.status, 0) << c.args.back() << ": " << run.err;
    const std::string bytes = ReadFileBytes(out);
    EXPECT_EQ(bytes.substr(0, std::strlen(c.starts)), c.starts) << c.args.back() << "\n" << bytes;
  }
  // Standard output, with the records of both inputs and one key each.
  const ToolRun both = RunReftool({"convert", "-t", "bibtex", refer_, refer_, "-"});
  EXPECT_EQ(both.status, 0) << both.err;
  for (const char* key :
       {"@article{Smith1994,", "@misc{Brownnd,", "@article{Smith1994a,", "@misc{Brownnda,"}) {
    EXPECT_NE(both.out.find(key), std::string::npos) << key << "\n" << both.out;
  }
  EXPECT_NE(both.err.find("read 4 records, wrote 4 to standard output (BibTeX)"),
            std::string::npos) << both.err;
}

// The record above fits reftool's own record size, whole, and so does one
// as large as the largest of a real 2020s PubMed download.
TEST_F(ReftoolTest, RecordsLargerThanTheClassicPoolFitByDefault) {
  std::string bytes = "%T first\n";
  for (int i = 0; i < 120; ++i) bytes += "%K " + std::string(100, 'k') + "\n";
  for (int i = 0; i < 1300; ++i) bytes += "%A Author" + std::to_string(i) + " X\n";
  bytes += "%J " + std::string(9000, 'j') + "\n";
  const std::string file = dir_.Write("big.ref", bytes);
  ASSERT_GT(bytes.size(), 40000u);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"dump", file},
        std::vector<std::string>{"--record-size", "65536", "dump", file}}) {
    const ToolRun run = RunReftool(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("\tAuthor1299 X\n\nJournal:\n\t" + std::string(9000, 'j')),
              std::string::npos);
  }
  // Too small to hold a record at all, or beyond what a pool can span.
  for (const char* size : {"1023", "2147483648", "-5", "1e6", ""}) {
    const ToolRun run = RunReftool({"--record-size", size, "dump", file});
    EXPECT_EQ(run.status, 2) << size;
    EXPECT_NE(run.err.find("--record-size needs a number of bytes"), std::string::npos)
        << run.err;
  }
}

TEST_F(ReftoolTest, ReadsTheLastLineWithoutLineEndSilently) {
  const std::string file = dir_.Write("open.ref", "%T a\n%A kept");
  const ToolRun run = RunReftool({"dump", file});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "# record 1 at byte 0\nTitle:\n\ta\n\nAuthor(s):\n\tkept\n\n");
  EXPECT_EQ(run.err, "");
}

// `text` (ASCII and the few characters below) in UTF-16 with its byte order
// mark; "\x01" stands for a lone high surrogate.
std::string Utf16(const std::string& text, bool bigEndian) {
  std::vector<char16_t> units = {0xFEFF};
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "\xC3\xA9") == 0) {
      units.push_back(0x00E9);  // é
      ++i;
    } else if (text.compare(i, 4, "\xF0\x9F\x98\x80") == 0) {
      units.insert(units.end(), {0xD83D, 0xDE00});  // U+1F600, a surrogate pair
      i += 3;
    } else {
      units.push_back(text[i] == '\x01' ? 0xD83D : static_cast<unsigned char>(text[i]));
    }
  }
  std::string bytes;
  for (char16_t unit : units) {
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    bytes += bigEndian ? high : low;
    bytes += bigEndian ? low : high;
  }
  return bytes;
}

// A byte order mark says how the text is encoded: UTF-8's is skipped, UTF-16
// is decoded, from a file and from a pipe alike.
TEST_F(ReftoolTest, ByteOrderMarksTellTheEncoding) {
  const std::string text = "%T H\xC3\xA9llo \xF0\x9F\x98\x80\r\n%A Smith, J.\r\n";
  const std::string dumped = "Title:\n\tH\xC3\xA9llo \xF0\x9F\x98\x80\n\nAuthor(s):\n\tSmith, J.\n\n";
  const struct {
    const char* name;
    std::string bytes;
    std::string out;     // the dump; empty for a failure
    const char* err;     // in stderr
  } cases[] = {
      {"utf8.ref", "\xEF\xBB\xBF" + text, "# record 1 at byte 3\n" + dumped, ""},
      {"le.ref", Utf16(text, false), "# record 1 at byte 0\n" + dumped, "UTF-16LE text, read as UTF-8"},
      {"be.ref", Utf16(text, true), "# record 1 at byte 0\n" + dumped, "UTF-16BE text, read as UTF-8"},
      // A surrogate without its partner, and a last odd byte, are U+FFFD.
      {"lone.ref", Utf16("%T a\x01" "b", false) + "x",
       "# record 1 at byte 0\nTitle:\n\ta\xEF\xBF\xBD" "b\xEF\xBF\xBD\n\n", ""},
      {"mark.ref", "\xEF\xBB\xBF", "", "holds no text but its byte order mark"},
      {"mark16.ref", "\xFF\xFE", "", "holds no text but its byte order mark"},
  };
  for (const auto& c : cases) {
    const std::string file = dir_.Write(c.name, c.bytes);
    const ToolRun run = RunReftool({"dump", file});
    EXPECT_EQ(run.status, c.out.empty() ? 2 : 0) << c.name << ": " << run.err;
    EXPECT_EQ(run.out, c.out) << c.name;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << c.name << ": " << run.err;
    if (c.out.empty()) continue;
    // Read forward from a pipe: the same records (a pipe counts its bytes
    // from the first after the mark).
    const std::string piped = dir_.File(std::string(c.name) + ".out");
    EXPECT_EQ(RunShell("cat '" + file + "' | \"$REFTOOL\" dump -f ref - > '" + piped +
                       "' 2>/dev/null"),
              0)
        << c.name;
    std::string expected = c.out;
    expected.replace(0, expected.find('\n'), "# record 1 at byte 0");
    EXPECT_EQ(ReadFileBytes(piped), expected) << c.name;
  }
}

// The format a file's own extension names, by the plug-ins' display names.
std::string FormatOfExtension(const std::string& extension) {
  for (const auto& built : testing_support::BuiltFormats()) {
    if (extension == "." + testing_support::LowerExtension(*built.format)) {
      return built.format->displayName;
    }
  }
  return "";
}

// Every test data file and every example, renamed to .txt (as PubMed names
// its exports), is read in its own format and gives the records that its
// own extension gives.
TEST_F(ReftoolTest, FormatIsFoundByContent) {
  int files = 0;
  for (const std::string& original : testing_support::SampleFiles()) {
    const std::filesystem::path path(original);
    const std::string format = FormatOfExtension(path.extension().string());
    if (format.empty()) continue;
    const std::string renamed =
        dir_.Write(path.stem().string() + ".txt", ReadFileBytes(original));
    const ToolRun expected = RunReftool({"dump", "-q", original});
    const ToolRun run = RunReftool({"dump", renamed});
    EXPECT_EQ(run.status, expected.status) << original << run.err;
    EXPECT_NE(run.err.find("reading " + renamed + " as " + format + " (found by its content"),
              std::string::npos)
        << original << ": " << run.err;
    EXPECT_EQ(run.out, expected.out) << original;
    ++files;
  }
  EXPECT_GE(files, 14);
}

// A Web of Science export, whose tag lines Chemical Abstracts reads as its
// own ("AU Smith, J" and "TI A title"), is read as Web of Science: every
// author of the record, no empty record from the closing "EF", and no
// warning, since the other format files much less of it under named fields.
TEST_F(ReftoolTest, WebOfScienceIsNotReadAsItsLookAlike) {
  const std::string file = dir_.Write(
      "savedrecs.txt",
      "\xEF\xBB\xBF" "FN Clarivate Analytics Web of Science\r\nVR 1.0\r\nPT J\r\n"
      "AU Smith, J\r\n   Doe, JA\r\nTI Tidal flats\r\nSO ESTUARINE COASTAL AND SHELF SCIENCE\r\n"
      "AB Drifting sensors were released on three tidal flats in three seasons.\r\n"
      "C1 [Smith, J] Univ Bergen, Bergen, Norway.\r\nPY 2021\r\nVL 250\r\nER\r\n\r\nEF\r\n");
  const ToolRun run = RunReftool({"dump", file});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "reftool: reading " + file +
                         " as Web of Science (found by its content; -f wos chooses)\n");
  EXPECT_NE(run.out.find("Author(s):\n\tSmith, J\n\tDoe, JA\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("# record 2"), std::string::npos) << run.out;
}

// Two formats that explain a file's start equally (here one plug-in under
// two names) are both named, with the one chosen and why.
TEST_F(ReftoolTest, DetectionThatIsNoSureChoiceSaysSo) {
  const std::string folder = dir_.path() + "/plugins";
  std::filesystem::create_directory(folder);
  std::filesystem::copy_file(testing_support::PluginPath("ris"), folder + "/ris.so");
  std::filesystem::copy_file(testing_support::PluginPath("ris"), folder + "/ris-copy.so");
  std::filesystem::copy_file(testing_support::PluginPath("kelpris"), folder + "/kelpris.so");
  const std::string file =
      dir_.Write("export.txt", ReadFileBytes(std::string(REFCORE_SOURCE_DIR) + "/examples/sample.ris"));
  const ToolRun run = RunReftool({"--plugins", folder, "dump", file});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "reftool: warning: the start of " + file +
                         " fits RIS (ris-copy) and RIS (ris) almost equally; reading it as RIS, "
                         "as the first of the two, since both file the same share of it under "
                         "named fields; name the format with -f ris-copy or -f ris\n");
  EXPECT_EQ(run.out, RunReftool({"dump", "-q", "-f", "ris", file}).out);
  // Named, the format is no guess.
  EXPECT_EQ(RunReftool({"--plugins", folder, "dump", "-f", "ris", file}).err, "");
}

TEST_F(ReftoolTest, DetectionReadsABoundedStartAndLeavesNothingBehind) {
  const std::string med = ReadFileBytes(std::string(REFCORE_SOURCE_DIR) + "/examples/sample.med");
  std::string many;
  while (many.size() < (200 << 10)) many += med + "\n";
  const struct {
    const char* name;
    std::string bytes;
    int status;
    const char* says;
  } cases[] = {
      {"200 KB of medical records", many, 0, "as Morvane (found by its content"},
      // A sample cut inside its only line still ends: every reader gets a
      // line end.
      {"one line of 3 MB", std::string(3 << 20, 'x') + "\n", 2, "cannot tell the format"},
      {"medical records, then other lines", many + [] {
         std::string noise;
         while (noise.size() < (1 << 20)) noise += "no tag here\n\n";
         return noise;
       }(), 0, "as Morvane"},
  };
  TempDir temporary;
  const char* before = std::getenv("TMPDIR");
  const std::string saved = before != nullptr ? before : "";
  setenv("TMPDIR", temporary.path().c_str(), 1);
  for (const auto& c : cases) {
    const ToolRun run = RunReftool({"search", "--count", dir_.Write("input", c.bytes), "liver"});
    EXPECT_EQ(run.status == 2, c.status == 2) << c.name << ": " << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.name << ": " << run.err;
    EXPECT_TRUE(std::filesystem::is_empty(temporary.path())) << c.name;
  }
  if (before != nullptr) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

TEST_F(ReftoolTest, ContentDecidesForEveryCommandAndName) {
  const std::string med = ReadFileBytes(std::string(REFCORE_SOURCE_DIR) + "/examples/sample.med");
  const std::string nbib = dir_.Write("pubmed-export.nbib", med);
  const std::string bare = dir_.Write("export", med);
  const std::string out = dir_.File("out.ref");
  const struct {
    std::vector<std::string> args;
    int status;
    const char* says;
  } cases[] = {
      {{"dump", nbib}, 0, "reading " },
      {{"search", "--count", bare, "liver"}, 0, "as Morvane (found by its content; -f morvane chooses)"},
      {{"convert", nbib, out}, 0, "as Morvane"},
      {{"convert", "-t", "csl-json", bare, dir_.File("out.json")}, 0, "as Morvane"},
      // The note is silenced like any warning; errors stay.
      {{"dump", "-q", dir_.Write("noise.txt", "Dear reader,\nno tags here.\n")}, 2,
       "cannot tell the format of"},
  };
  for (const auto& c : cases) {
    const ToolRun run = RunReftool(c.args);
    EXPECT_EQ(run.status, c.status) << c.args[0] << ": " << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.args[0] << ": " << run.err;
  }
  EXPECT_EQ(RunReftool({"dump", "-q", nbib}).err, "");
  // What was found by content converts like the named format.
  EXPECT_EQ(ReadFileBytes(out),
            (RunReftool({"convert", "-q", "-f", "med", nbib, dir_.File("named.ref")}),
             ReadFileBytes(dir_.File("named.ref"))));
}

TEST_F(ReftoolTest, WarnsWhenTheNamedFormatFitsNoLine) {
  const std::string med = ReadFileBytes(std::string(REFCORE_SOURCE_DIR) + "/examples/sample.med");
  const std::string referAsMed = dir_.Write("refer.med", kRefer);
  const std::string medFile = dir_.Write("export.med", med);
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string says;  // "" for no warning at all
  } cases[] = {
      {"refer file named .med", {"dump", referAsMed},
       "no line at the start of " },
      {"refer file read with -f med", {"search", "-f", "med", refer_, "liver"},
       "is a tag line of the Morvane format, so every value would land in "
       "Extra fields; it reads as Refer (-f brimm)"},
      {"medical file read with -f zep", {"convert", "-f", "zep", medFile, dir_.File("x.ref")},
       "it reads as Morvane (-f morvane)"},
      {"text of no format with -f ref", {"dump", "-f", "ref", dir_.Write("n.txt", "just words\n")},
       "it fits none of the formats"},
      // Its tag lines have RIS's shape, but no "TY" line opens a record.
      {"medical file named .ris", {"convert", dir_.Write("export.ris", med), dir_.File("x.json")},
       "no record of the RIS format begins at the start of " + dir_.File("export.ris") +
           ", so nothing would be read; it reads as Morvane (-f morvane)"},
      {"blank lines read as RIS", {"dump", dir_.Write("blank.ris", "\n\n")}, ""},
      {"the right format", {"dump", "-f", "med", medFile}, ""},
      {"quiet", {"dump", "-q", referAsMed}, ""},
  };
  for (const auto& c : cases) {
    const ToolRun run = RunReftool(c.args);
    EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
    const std::string warning = run.err.substr(0, run.err.find('\n'));
    if (c.says.empty()) {
      EXPECT_EQ(warning.find("warning"), std::string::npos) << c.name << ": " << run.err;
    } else {
      EXPECT_NE(warning.find(std::string("reftool: warning: ")), std::string::npos) << c.name;
      EXPECT_NE(warning.find(c.says), std::string::npos) << c.name << ": " << run.err;
    }
  }
}

// "wrote N" is what a reader of the output finds: a record that holds
// nothing its target carries (here the medical format's own extra lines,
// which no other format keeps) reads back as no record, and the summary
// says which ones those were, by their numbers in their input.
TEST_F(ReftoolTest, ConvertCountsOnlyRecordsThatReadBack) {
  const std::string a = dir_.Write(
      "a.med", "PMID- 1\nPT  - Editorial\n\nPMID- 2\nTI  - A title\n\nPMID- 3\nPT  - Book\n");
  const std::string b = dir_.Write("b.med", "PMID- 4\n\nTI  - Another title\n");
  const struct {
    std::vector<std::string> inputs;
    const char* target;
    long written;
    const char* leftOut;  // the end of the line naming them, or null
  } cases[] = {
      {{a}, "out.ref", 1, "so they were left out: records 1, 3\n"},
      {{a, b}, "all.ref", 2, "so they were left out: records 1, 3 of " },
      {{b}, "one.ref", 1, "so it was left out: record 1\n"},
      {{a}, "out.zep", 3, nullptr},
      {{a}, "out.ca", 3, nullptr},
      {{a}, "out.ris", 3, nullptr},
      {{a}, "out.json", 3, nullptr},
      {{a}, "out.bib", 3, nullptr},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"convert"};
    args.insert(args.end(), c.inputs.begin(), c.inputs.end());
    const std::string out = dir_.File(c.target);
    args.push_back(out);
    const ToolRun run = RunReftool(args);
    EXPECT_EQ(run.status, 0) << c.target << ": " << run.err;
    const long read = c.inputs.size() == 1 && c.inputs[0] == b ? 2 : c.inputs.size() == 2 ? 5 : 3;
    EXPECT_NE(run.err.find("read " + std::to_string(read) + " records, wrote " +
                           std::to_string(c.written) + " to " + out),
              std::string::npos)
        << c.target << ": " << run.err;
    if (c.leftOut != nullptr) {
      EXPECT_NE(run.err.find(c.leftOut), std::string::npos) << c.target << ": " << run.err;
    } else {
      EXPECT_EQ(run.err.find("left out"), std::string::npos) << c.target << ": " << run.err;
    }
    const std::string extension = std::filesystem::path(out).extension().string();
    if (extension == ".json" || extension == ".bib") continue;
    const ToolRun dump = RunReftool({"dump", "-q", out});
    long found = 0;
    for (std::size_t at = 0; (at = dump.out.find("# record ", at)) != std::string::npos; ++at) {
      ++found;
    }
    EXPECT_EQ(found, c.written) << c.target << ": a reader of the output";
  }
  const ToolRun both = RunReftool({"convert", a, b, dir_.File("both.ref")});
  EXPECT_NE(both.err.find("records 1, 3 of " + a + "; 1 of " + b + "\n"), std::string::npos)
      << both.err;
}

TEST_F(ReftoolTest, ConvertSaysWhatTheTargetLost) {
  const std::string refer = dir_.Write(
      "lossy.ref",
      "%T One\n%A Smith, J.\n%X An abstract.\n%R TR-1\n%D 1994\n%D 1995\n\n"
      "%T Two\n%X Another abstract.\n%K kidney\n\n"
      "%T Three\n%J J Tests\n\n");
  const struct {
    const char* target;
    std::vector<std::string> lines;  // each must appear on stderr
    std::vector<std::string> absent;
  } cases[] = {
      {"out.zep",
       {"reftool: read 3 records, wrote 3 to " + dir_.File("out.zep") + " (BIDS ZEP)\n",
        "reftool: 2 records lost Abstract: the BIDS ZEP format has no abstract\n",
        "reftool: 1 record lost Report number: the BIDS ZEP format has no report number\n",
        "reftool: 1 record lost all but their first Date value: the BIDS ZEP format writes only one\n"},
       {"Keywords", "Title", "Journal"}},
      {"out.ca",
       {"reftool: 1 record lost Keywords: the Chemical Abstracts format has no keywords\n"},
       {"Date"}},
      {"out.ref", {"reftool: read 3 records, wrote 3 to "}, {"lost"}},
      {"out.json", {" (CSL-JSON)\n"}, {"lost", "note"}},
      // BibTeX loses nothing; a second date has no field and goes to the
      // note, and only that record's.
      {"out.bib",
       {" (BibTeX)\n",
        "reftool: BibTeX has no field for some values, kept in the note of their entries: "
        "Date (1 record)\n"},
       {"lost", "Abstract", "Report number", "Keywords"}},
  };
  for (const auto& c : cases) {
    const ToolRun run = RunReftool({"convert", refer, dir_.File(c.target)});
    EXPECT_EQ(run.status, 0) << c.target << ": " << run.err;
    for (const std::string& line : c.lines) {
      EXPECT_NE(run.err.find(line), std::string::npos) << c.target << ": " << run.err;
    }
    for (const std::string& word : c.absent) {
      EXPECT_EQ(run.err.find(word), std::string::npos) << c.target << ": " << run.err;
    }
    const ToolRun quiet = RunReftool({"convert", "--quiet", refer, dir_.File(c.target)});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "") << c.target;
  }
  // Extra lines are kept or lost by their kind: the medical format keeps its
  // own unknown tags, never another format's lines.
  const std::string medical = dir_.Write(
      "extras.med", "TI  - One\nPMID- 1\nMHDA- 2006/03/15\n\nTI  - Two\nPMID- 2\n\n"
                    "TI  - Three\n\n");
  const struct {
    std::string in, target, says;
  } extras[] = {
      {medical, "extras.ref",
       "reftool: 2 records lost extra lines (\"PMID-\", \"MHDA-\"): the Refer format keeps "
       "only extra lines of its own kind\n"},
      {medical, "same.med", ""},
      {dir_.Write("types.ref", "%0 Book\n%T One\n%U http://x\n\n%T Two\n\n"), "types.med",
       "reftool: 1 record lost extra lines (\"0\", \"U\"): the Morvane format keeps only "
       "extra lines of its own kind\n"},
      // A RIS file's extra lines stay behind its type line; a PubMed file's
      // lines of the same shape do not go to RIS.
      // A later date stays, behind the record's first.
      {dir_.Write("extras.ris",
                  "TY  - JOUR\nTI  - One\nPY  - 2019\nDA  - 2019/04/30\nUR  - http://x\n"
                  "ER  - \n"),
       "same.ris", ""},
      {dir_.Write("lookalike.med", "TI  - One\nDA  - 20060220\n\n"), "lookalike.ris",
       "reftool: 1 record lost extra lines (\"DA\"): the RIS format keeps only extra lines of "
       "its own kind\n"},
      // Lines whose values RIS has tags for are no loss; a PMID and a
      // journal's ID are.
      {dir_.Write("pubmed.med",
                  "PMID- 1\nTI  - One\nFAU - Casbon, James A\nAU  - Casbon JA\n"
                  "CN  - A Consortium\nTA  - J Abbr\nJT  - Journal\nJID - 7706761\n"
                  "LID - 10.1/x [doi]\n\n"),
       "pubmed.ris",
       "reftool: 1 record lost extra lines (\"PMID-\", \"JID\"): the RIS format keeps only "
       "extra lines of its own kind\n"},
  };
  for (const auto& c : extras) {
    const ToolRun run = RunReftool({"convert", c.in, dir_.File(c.target)});
    EXPECT_EQ(run.status, 0) << c.target << ": " << run.err;
    if (c.says.empty()) {
      EXPECT_EQ(run.err.find("extra lines"), std::string::npos) << c.target << ": " << run.err;
    } else {
      EXPECT_NE(run.err.find(c.says), std::string::npos) << c.target << ": " << run.err;
    }
  }

  // Quiet never silences an error.
  const ToolRun missing = RunReftool({"convert", "-q", dir_.File("none.ref"), dir_.File("o.zep")});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("none.ref"), std::string::npos);
}

// A field that the target writes only beside others is counted lost for
// the records that lack them, record by record: Chemical Abstracts writes
// pages only behind a volume and an issue number, and a volume and an issue
// number only behind a journal. What the summary says matches what reads
// back.
TEST_F(ReftoolTest, ConvertCountsFieldsLostForWantOfOthers) {
  const std::string ris = dir_.Write(
      "shapes.ris",
      "TY  - JOUR\nTI  - Whole\nJO  - J Tests\nVL  - 12\nIS  - 3\nSP  - 45\nER  - \n\n"
      "TY  - JOUR\nTI  - No number\nJO  - J Tests\nVL  - 12\nSP  - 45\nER  - \n\n"
      "TY  - JOUR\nTI  - No journal\nVL  - 12\nIS  - 3\nSP  - 45\nER  - \n\n");
  const std::string out = dir_.File("shapes.ca");
  const ToolRun run = RunReftool({"convert", ris, out});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("reftool: 2 records lost Pages: the Chemical Abstracts format writes "
                         "pages only beside fields these lack\n"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("reftool: 1 record lost Volume: the Chemical Abstracts format writes "
                         "volume only beside fields these lack\n"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("reftool: 1 record lost Number: the Chemical Abstracts format writes "
                         "number only beside fields these lack\n"),
            std::string::npos)
      << run.err;
  const std::string back = RunReftool({"dump", out}).out;
  EXPECT_EQ(Occurrences(back, "Pages:"), 1u) << back;
  EXPECT_EQ(Occurrences(back, "Volume:"), 2u) << back;
  EXPECT_EQ(Occurrences(back, "Number:"), 1u) << back;
}

TEST_F(ReftoolTest, SearchExplainsItsQuery) {
  const struct {
    const char* query;
    int status;
    const char* says;  // "" when stderr stays empty
  } cases[] = {
      {"", 2, "the query is empty"},
      {"   ", 2, "the query is empty"},
      {"!liver", 1, "warning: '!liver' is searched as one word; operators need blanks"},
      {"heart&&liver", 1, "'heart&&liver' is searched as one word"},
      {"(|liver)", 1, "'|liver' is searched as one word"},
      {"heart ||liver", 2, "operators need blanks around them ('||liver' is taken as one word)"},
      {"liver &", 2, "('&' is taken as one word)"},
      {"(liver)", 0, ""},
      {"heart and not liver", 0, ""},
      {"! liver", 0, ""},
      {"(liver", 2, "operators need blanks around them"},
  };
  for (const auto& c : cases) {
    const ToolRun run = RunReftool({"search", "--count", refer_, c.query});
    EXPECT_EQ(run.status, c.status) << "'" << c.query << "': " << run.err;
    if (*c.says == '\0') {
      EXPECT_EQ(run.err, "") << "'" << c.query << "'";
    } else {
      EXPECT_NE(run.err.find(c.says), std::string::npos) << "'" << c.query << "': " << run.err;
    }
  }
  EXPECT_EQ(RunReftool({"search", "-q", refer_, "!liver"}).err, "");
  EXPECT_NE(RunReftool({"search", "--help"}).out.find("Operators need blanks around them"),
            std::string::npos);
}

// pandoc renders the CSL-JSON of every test data file, and no author comes
// out with a stray comma.
TEST_F(ReftoolTest, CslJsonOfEveryTestDataFileRenders) {
  if (std::system("pandoc --version >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "pandoc is not installed";
  }
  const std::string doc = dir_.Write("doc.md", "---\nnocite: \"@*\"\n---\n");
  for (const std::string& path : testing_support::SampleFiles()) {
    if (FormatOfExtension(std::filesystem::path(path).extension().string()).empty()) continue;
    const std::string json = dir_.File("data.json");
    const ToolRun run = RunReftool({"convert", path, json});
    EXPECT_NE(run.err.find("wrote"), std::string::npos) << path << run.err;
    const std::string text = ReadFileBytes(json);
    EXPECT_EQ(text.find("\"given\": \","), std::string::npos) << path;
    const std::string rendered = dir_.File("rendered.txt");
    const std::string command = "pandoc --citeproc -t plain --wrap=none --bibliography=" +
                                json + " " + doc + " -o " + rendered + " 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << path;
    EXPECT_FALSE(ReadFileBytes(rendered).empty()) << path;
  }
}

TEST_F(ReftoolTest, HelpAndVersion) {
  for (const char* command : {"formats", "dump", "convert", "search"}) {
    const ToolRun run = RunReftool({command, "--help"});
    EXPECT_EQ(run.status, 0) << command;
    EXPECT_NE(run.out.find("usage: reftool"), std::string::npos) << command;
    EXPECT_NE(run.out.find("example"), std::string::npos) << command;
  }
  EXPECT_EQ(RunReftool({"--help"}).status, 0);
  for (const std::vector<std::string>& help : {std::vector<std::string>{"--help"},
                                              std::vector<std::string>{"convert", "--help"}}) {
    EXPECT_NE(RunReftool(help).out.find("-t bibtex"), std::string::npos) << help.back();
  }

  EXPECT_EQ(RunReftool({"--version"}).out.substr(0, 8), "reftool ");
}

// A spawned reftool whose standard input is a pipe this object holds open.
class RunningReftool {
 public:
  RunningReftool(const std::vector<std::string>& args, const std::string& errPath) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    input_ = ends[1];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ReftoolArguments argv(args);
    if (posix_spawn(&pid_, REFTOOL_PATH, &actions, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(ends[0]);
  }
  ~RunningReftool() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
    if (input_ >= 0) close(input_);
  }

  pid_t pid() const { return pid_; }
  bool Exited() {
    int status;
    return pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_ ? (pid_ = -1, true) : false;
  }
  int Wait() {
    int status = -1;
    if (pid_ > 0) waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
};

// On a terminal, the progress line is cleared before the message about a
// record that did not fit, so that the message stands on a line of its own.
TEST_F(ReftoolTest, PoolMessageClearsTheProgressLine) {
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) {
    GTEST_SKIP() << "no pseudo-terminal";
  }
  std::string bytes = LargeRefer(3 << 20);
  bytes += "%T too large\n";
  for (int i = 0; i < 120; ++i) bytes += "%K " + std::string(100, 'k') + "\n";
  bytes += "\n" + LargeRefer(1 << 20);
  const std::string file = dir_.Write("large.ref", bytes);
  const std::string stderrPath = ptsname(terminal);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(), O_WRONLY | O_NOCTTY, 0);
  ReftoolArguments argv({"--record-size", "10000", "convert", file, dir_.File("out.med")});
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, REFTOOL_PATH, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // Read while it runs, so that it never waits on a full terminal.
  std::string shown;
  char buffer[4096];
  for (int status = 0;;) {
    const bool ended = waitpid(pid, &status, WNOHANG) == pid;
    fcntl(terminal, F_SETFL, O_NONBLOCK);
    for (ssize_t got; (got = read(terminal, buffer, sizeof buffer)) > 0;) shown.append(buffer, got);
    if (ended) {
      EXPECT_EQ(WEXITSTATUS(status), 3) << shown;
      break;
    }
    usleep(10000);
  }
  close(terminal);
  const std::size_t message = shown.find("Memory manager");
  ASSERT_NE(message, std::string::npos) << shown;
  EXPECT_NE(shown.find(" MB/s"), std::string::npos) << "no progress line: " << shown;
  EXPECT_EQ(shown.substr(message - 4, 4), "\r\033[K") << shown;
}

// Each signal, while a large file converts (and standard input, a pipe that
// stays open, waits behind it), removes the temporary output and ends the
// run as the signal does; the folder holds exactly what it held before.
TEST_F(ReftoolTest, SignalsLeaveTheFolderAsItWas) {
  const std::string big = dir_.Write("big.ref", LargeRefer(6 << 20));
  const std::string out = dir_.Write("out.med", "old contents\n");
  const std::set<std::string> before = Listing(dir_.path());
  TempDir scratch;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    RunningReftool run({"convert", "-f", "ref", big, "-", out}, scratch.File("err"));
    ASSERT_GT(run.pid(), 0);
    bool converting = false;
    while (!converting && !run.Exited()) {
      for (const std::string& name : Listing(dir_.path())) {
        if (name.find(".reftool-") != std::string::npos) converting = true;
      }
      if (!converting) usleep(1000);
    }
    ASSERT_TRUE(converting) << ReadFileBytes(scratch.File("err"));
    ASSERT_EQ(kill(run.pid(), signal), 0);
    const int status = run.Wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal)
        << strsignal(signal) << ": status " << status;
    EXPECT_EQ(Listing(dir_.path()), before) << strsignal(signal);
    EXPECT_EQ(ReadFileBytes(out), "old contents\n") << strsignal(signal);
  }
}

// A signal removes every file under guard at once (the output and the
// samples made while it is written), not only the last one guarded; a
// released file stays, its slot serves again, and a guard beyond the slots
// is refused rather than taking one.
TEST(TemporaryFileGuardTest, ASignalRemovesEveryGuardedFile) {
  using reftool::SignalHold;
  using reftool::TemporaryFileGuard;
  TempDir dir;
  const std::string released = dir.Write("released", "x");
  const std::string extra = dir.Write("extra", "x");
  std::vector<std::string> guarded;
  for (int i = 0; i < TemporaryFileGuard::kSlots; ++i) {
    guarded.push_back(dir.Write("guarded" + std::to_string(i), "x"));
  }
  // The handlers are installed in a child, which the signal then ends.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    {
      const SignalHold hold;
      int releasedSlot = TemporaryFileGuard::Guard(released);
      TemporaryFileGuard::Release(&releasedSlot);
      if (releasedSlot != -1) _exit(5);
      for (const std::string& path : guarded) {
        if (TemporaryFileGuard::Guard(path) < 0) _exit(2);
      }
      if (TemporaryFileGuard::Guard(extra) != -1) _exit(3);
    }
    raise(SIGTERM);
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
  for (const std::string& path : guarded) EXPECT_FALSE(std::filesystem::exists(path)) << path;
  EXPECT_TRUE(std::filesystem::exists(released));
  EXPECT_TRUE(std::filesystem::exists(extra));
}

// OUT that is an input under another name is refused before anything is
// read;
// both files stay as they were.
TEST_F(ReftoolTest, ConvertRefusesAnOutThatIsAnInput) {
  const std::string other = dir_.Write("other.ref", "%T other");
  const std::string link = dir_.File("link.ref");
  const std::string hard = dir_.File("hard.ref");
  ASSERT_EQ(symlink(refer_.c_str(), link.c_str()), 0);
  ASSERT_EQ(::link(refer_.c_str(), hard.c_str()), 0);
  const std::set<std::string> before = Listing(dir_.path());
  struct stat original;
  ASSERT_EQ(stat(refer_.c_str(), &original), 0);
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string stdinPath;
  } cases[] = {
      {"the same name", {"convert", refer_, refer_}, "/dev/null"},
      {"OUT a symbolic link to IN", {"convert", "-t", "med", refer_, link}, "/dev/null"},
      {"IN a symbolic link to OUT", {"convert", link, refer_}, "/dev/null"},
      {"a hard link", {"convert", hard, refer_}, "/dev/null"},
      {"the second of two inputs", {"convert", other, hard, refer_}, "/dev/null"},
      {"standard input redirected from OUT",
       {"convert", "-f", "ref", "-", refer_}, refer_},
  };
  for (const auto& c : cases) {
    const ToolRun run = RunReftool(c.args, "", false, c.stdinPath);
    EXPECT_EQ(run.status, 2) << c.name;
    EXPECT_NE(run.err.find("same file as the input"), std::string::npos)
        << c.name << ": " << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.name << ": " << run.err;
    EXPECT_EQ(Listing(dir_.path()), before) << c.name;
    EXPECT_EQ(ReadFileBytes(refer_), kRefer) << c.name;
    EXPECT_EQ(ReadFileBytes(other), "%T other") << c.name;
    struct stat now;
    ASSERT_EQ(stat(refer_.c_str(), &now), 0);
    EXPECT_EQ(now.st_mtim.tv_nsec, original.st_mtim.tv_nsec) << c.name;
  }
}

TEST_F(ReftoolTest, StandardStreams) {
  const std::string examples = std::string(REFCORE_SOURCE_DIR) + "/examples/";
  const std::string med = examples + "sample.med";
  const std::string expected = dir_.File("expected.ref");
  ASSERT_EQ(RunReftool({"convert", med, expected}).status, 0);

  // Pipes both ways.
  const std::string piped = dir_.File("piped.ref");
  EXPECT_EQ(RunShell("cat '" + med + "' | { \"$REFTOOL\" convert -f med -t ref - -; echo $? >'" +
                     dir_.File("status") + "'; } | cat >'" + piped + "'"),
            0);
  EXPECT_EQ(ReadFileBytes(dir_.File("status")), "0\n");
  EXPECT_EQ(ReadFileBytes(piped), ReadFileBytes(expected));

  // Standard input redirected from a file, and /dev/stdin; standard output
  // written directly, with no temporary file beside it.
  TempDir scratch;
  scratch.Write("stdout", "");
  for (const char* name : {"-", "/dev/stdin"}) {
    const std::set<std::string> before = Listing(scratch.path());
    const ToolRun run = RunReftool({"convert", "-f", "med", "-t", "ref", name, "-"},
                                   scratch.File("stdout"), false, med);
    EXPECT_EQ(run.status, 0) << name << run.err;
    EXPECT_EQ(ReadFileBytes(scratch.File("stdout")), ReadFileBytes(expected)) << name;
    EXPECT_EQ(Listing(scratch.path()), before) << name;
  }

  // A FIFO named on the command line is read through a copy.
  const std::string fifo = dir_.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_EQ(RunShell("cat '" + med + "' >'" + fifo + "' & \"$REFTOOL\" dump -f med '" + fifo +
                     "' >'" + dir_.File("fifo.dump") + "'; s=$?; wait; exit $s"),
            0);
  EXPECT_EQ(ReadFileBytes(dir_.File("fifo.dump")), RunReftool({"dump", med}).out);

  // A reader that goes away ends the run quietly, by SIGPIPE.
  const std::string big = dir_.Write("big.ref", LargeRefer(2 << 20));
  EXPECT_EQ(RunShell("{ \"$REFTOOL\" convert -t med '" + big + "' - 2>'" + dir_.File("err") +
                     "'; echo $? >'" + dir_.File("status") + "'; } | head -c 10 >/dev/null"),
            0);
  EXPECT_EQ(ReadFileBytes(dir_.File("status")), std::to_string(128 + SIGPIPE) + "\n");
  EXPECT_EQ(ReadFileBytes(dir_.File("err")), "");
  // Where SIGPIPE is ignored, the same ends with status 2, also quietly.
  EXPECT_EQ(RunShell("trap '' PIPE; { \"$REFTOOL\" convert -t med '" + big + "' - 2>'" +
                     dir_.File("err") + "'; echo $? >'" + dir_.File("status") +
                     "'; } | head -c 10 >/dev/null"),
            0);
  EXPECT_EQ(ReadFileBytes(dir_.File("status")), "2\n");
  EXPECT_EQ(ReadFileBytes(dir_.File("err")), "");

  // A file named "-" is ./-; "-" alone stays standard input.
  dir_.Write("-", kRefer);
  EXPECT_EQ(RunShell("cd '" + dir_.path() + "' && \"$REFTOOL\" dump -f ref ./- >dash.dump"), 0);
  EXPECT_EQ(ReadFileBytes(dir_.File("dash.dump")), RunReftool({"dump", refer_}).out);

  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* says;
  } errors[] = {
      {"empty standard input", {"dump", "-f", "ref", "-"}, "standard input: is empty"},
      {"standard input without -f", {"dump", "-"}, "standard input"},
      {"standard output without -t", {"convert", refer_, "-"}, "needs -t"},
  };
  for (const auto& c : errors) {
    const ToolRun run = RunReftool(c.args);
    EXPECT_EQ(run.status, 2) << c.name;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.name << ": " << run.err;
  }
}

TEST_F(ReftoolTest, SeveralInputs) {
  const std::string medical = std::string(REFCORE_SOURCE_DIR) + "/examples/sample.med";
  const std::string fromRefer = dir_.File("a.med");
  const std::string fromMedical = dir_.File("b.med");
  ASSERT_EQ(RunReftool({"convert", refer_, fromRefer}).status, 0);
  ASSERT_EQ(RunReftool({"convert", "--crlf", medical, fromMedical}).status, 0);

  // convert: the records of all inputs, in order, each read in its format.
  const std::string both = dir_.File("both.med");
  ToolRun run = RunReftool({"convert", refer_, medical, both});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFileBytes(both), ReadFileBytes(fromRefer) + ReadFileBytes(fromMedical));

  // dump and search name the file of each record.
  run = RunReftool({"dump", refer_, medical});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("# record 2 at byte 89 of " + refer_ + "\n"), std::string::npos);
  EXPECT_NE(run.out.find("# record 1 at byte 0 of " + medical + "\n"), std::string::npos);
  run = RunReftool({"search", "--count", refer_, medical, "liver"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, refer_ + ":1\n" + medical + ":1\n");
  // Standard input's format is found by its content.
  run = RunReftool({"search", refer_, "-", "liver"}, "", false, refer_);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("of " + refer_), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("of standard input"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("reading standard input as Refer"), std::string::npos) << run.err;

  // A missing input: dump goes on with the others; convert writes nothing.
  const std::string missing = dir_.File("missing.ref");
  run = RunReftool({"dump", missing, refer_});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("missing.ref"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("Liver enzymes"), std::string::npos);
  const std::set<std::string> before = Listing(dir_.path());
  for (const auto& inputs : {std::vector<std::string>{refer_, missing},
                             std::vector<std::string>{refer_, dir_.Write("empty.ref", "")}}) {
    std::vector<std::string> args = {"convert"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    args.push_back(both);
    run = RunReftool(args);
    EXPECT_EQ(run.status, 2) << inputs.back();
    EXPECT_EQ(ReadFileBytes(both), ReadFileBytes(fromRefer) + ReadFileBytes(fromMedical));
  }
  EXPECT_EQ(Listing(dir_.path()), [&] {
    auto names = before;
    names.insert("empty.ref");
    return names;
  }());
  EXPECT_EQ(RunReftool({"dump", "--at", "0", refer_, refer_}).status, 2);
}

// OUT's line ends follow the first input's first line end, or --lf/--crlf.
TEST_F(ReftoolTest, LineEndsFollowTheInput) {
  std::string lf = kRefer;
  std::erase(lf, '\r');
  const std::string lfRefer = dir_.Write("lf.ref", lf);
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string stdinPath;
    bool crlf;
  } cases[] = {
      {"LF in", {"convert", lfRefer, "OUT.med"}, "/dev/null", false},
      {"CR LF in", {"convert", refer_, "OUT.med"}, "/dev/null", true},
      {"--crlf", {"convert", "--crlf", lfRefer, "OUT.zep"}, "/dev/null", true},
      {"--lf", {"convert", "--lf", refer_, "OUT.ca"}, "/dev/null", false},
      {"the first of two", {"convert", lfRefer, refer_, "OUT.ref"}, "/dev/null", false},
      {"standard input", {"convert", "-f", "ref", "-", "OUT.ref"}, lfRefer, false},
      {"CSL-JSON", {"convert", lfRefer, "OUT.json"}, "/dev/null", false},
      {"CSL-JSON, --crlf", {"convert", "--crlf", lfRefer, "OUT.json"}, "/dev/null", true},
      {"BibTeX", {"convert", lfRefer, "OUT.bib"}, "/dev/null", false},
      {"BibTeX, CR LF in", {"convert", refer_, "OUT.bib"}, "/dev/null", true},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    const std::string out = dir_.File(args.back());
    args.back() = out;
    const ToolRun run = RunReftool(args, "", false, c.stdinPath);
    ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
    const std::string bytes = ReadFileBytes(out);
    const auto lineFeeds = std::count(bytes.begin(), bytes.end(), '\n');
    ASSERT_GT(lineFeeds, 3) << c.name;
    EXPECT_EQ(bytes.find("\r\n") != std::string::npos, c.crlf) << c.name;
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\r'), c.crlf ? lineFeeds : 0) << c.name;
  }
  // LF in, LF out, byte for byte.
  const std::string copy = dir_.File("copy.ref");
  ASSERT_EQ(RunReftool({"convert", lfRefer, copy}).status, 0);
  EXPECT_EQ(ReadFileBytes(copy), lf);
  EXPECT_EQ(RunReftool({"convert", "--lf", "--crlf", lfRefer, copy}).status, 2);
  EXPECT_EQ(RunReftool({"dump", "--lf", lfRefer}).status, 2);
}

}  // namespace

// A CSL-JSON item that breaks off or breaks the syntax ends the reading
// with an error that says where; nothing is written.
TEST_F(ReftoolTest, MalformedJsonIsAnError) {
  const struct {
    const char* text;
    const char* says;
  } cases[] = {
      {"[{\"id\":\"a\",\"title\":\"One\"},{\"id\":\"b\",\"title\":", "record 2"},
      {"[{\"id\":\"a\",\"title\":\"One\"},{\"id\":\"b\",\"title\" \"x\"}]", "malformed"},
      {"{\"id\":\"a\",\"title\":\"One\"\n", "malformed"},
  };
  for (const auto& c : cases) {
    const std::string file = dir_.Write("bad.json", c.text);
    const ToolRun dump = RunReftool({"dump", "-f", "json", file});
    EXPECT_EQ(dump.status, 2) << c.text << ": " << dump.err;
    EXPECT_NE(dump.err.find(c.says), std::string::npos) << c.text << ": " << dump.err;
    const ToolRun convert = RunReftool({"convert", "-f", "json", file, dir_.File("out.ris")});
    EXPECT_EQ(convert.status, 2) << c.text << ": " << convert.err;
    EXPECT_FALSE(std::filesystem::exists(dir_.File("out.ris"))) << c.text;
  }
}
