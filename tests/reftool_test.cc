// reftool end to end: the real program, the real plug-ins, fixture files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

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

// Runs reftool with `args`; its standard output goes to `stdoutPath` when
// given. With `asNobody`, a reftool started by root runs as user 65534.
ToolRun RunReftool(const std::vector<std::string>& args,
                   const std::string& stdoutPath = "", bool asNobody = false) {
  TempDir dir;
  const std::string out = stdoutPath.empty() ? dir.File("out") : stdoutPath;
  const std::string err = dir.File("err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> all = {REFTOOL_PATH};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int status = -1;
  if (asNobody) {
    pid = fork();
    if (pid == 0) {
      const int in = open("/dev/null", O_RDONLY);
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

  const std::string file = dir_.Write("records.tst", "A=one\n\nB=two\n");
  const ToolRun dump = RunReftool({"dump", "--plugins", folder, file});
  EXPECT_EQ(dump.status, 0) << dump.err;
  EXPECT_EQ(dump.out, "# record 1 at byte 0\nTitle:\n\tone\n\n"
                      "# record 2 at byte 7\nAuthor(s):\n\ttwo\n\n");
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

TEST_F(ReftoolTest, InputErrorsCreateNothing) {
  const std::string missing = dir_.File("missing.ref");
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {"missing input", {"dump", missing}, "missing.ref"},
      {"input is a folder", {"dump", "-f", "ref", dir_.path()}, "is a directory"},
      {"unknown extension", {"dump", dir_.Write("x.unknown", "")}, "-f"},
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
  const ToolRun run = RunReftool({"dump", file});
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_EQ(run.err,
            "Memory manager: Can't add! (" + file +
                ", record 1: values that did not fit were left out)\n"
                "reftool: " + file + ": 1 record did not fit and lost values "
                "(see above)\n");
  EXPECT_NE(run.out.find("# record 2"), std::string::npos);
}

// Every example converts to every format and back with its records and
// titles intact, to the character: long titles wrap only where the reader's
// join gives them back.
TEST_F(ReftoolTest, ExamplesConvertBetweenAllFormats) {
  const std::string examples = std::string(REFCORE_SOURCE_DIR) + "/examples/";
  for (const char* example : {"sample.ref", "sample.med", "sample.zep", "sample.ca"}) {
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
    for (const char* format : {"ref", "med", "zep", "ca"}) {
      const std::string there = dir_.File(std::string("there.") + format);
      const std::string back = dir_.File(std::string("back.") + format);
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
  const std::string fifo = dir_.File("fifo.ref");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const struct {
    const char* name;
    std::string path;
    const char* says;
  } cases[] = {
      {"empty", dir_.Write("empty.ref", ""), "empty"},
      {"NUL bytes", dir_.Write("nul.ref", std::string(1000, '\0')), "binary"},
      {"binary noise", dir_.Write("noise.ref", noise), "binary"},
      {"a pipe", fifo, "not a regular file"},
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
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("record 1: values that did not fit"), std::string::npos)
      << run.err.substr(0, 300);
}

TEST_F(ReftoolTest, PermissionsAreReported) {
  const std::string locked = dir_.Write("locked.ref", kRefer);
  chmod(locked.c_str(), 0);
  chmod(dir_.path().c_str(), 0755);
  ToolRun run = RunReftool({"dump", locked}, "", true);
  if (run.status == 99) GTEST_SKIP() << "cannot drop privileges";
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("Permission denied"), std::string::npos) << run.err;

  // A folder this user may not write into.
  run = RunReftool({"convert", refer_, dir_.File("new.ref")}, "", true);
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("cannot write"), std::string::npos) << run.err;
  struct stat info;
  EXPECT_NE(stat(dir_.File("new.ref").c_str(), &info), 0);
}

TEST_F(ReftoolTest, InputIsNeverTouched) {
  struct stat before, after;
  ASSERT_EQ(stat(refer_.c_str(), &before), 0);
  for (const char* format : {"ref", "med", "zep", "ca"}) {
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

TEST_F(ReftoolTest, EncodingIsForCslJsonOnly) {
  const ToolRun run = RunReftool({"convert", "--encoding", "latin1", refer_, dir_.File("x.ref")});
  EXPECT_EQ(run.status, 2);
  const ToolRun bad = RunReftool({"convert", "--encoding", "ebcdic", refer_, dir_.File("x.json")});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("ebcdic"), std::string::npos);
}

TEST_F(ReftoolTest, WarnsWhenTheLastLineHasNoLineEnd) {
  const std::string file = dir_.Write("open.ref", "%T a\n%A lost");
  const ToolRun run = RunReftool({"dump", file});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "# record 1 at byte 0\nTitle:\n\ta\n\n");
  EXPECT_NE(run.err.find("does not end with a line end"), std::string::npos) << run.err;
  EXPECT_EQ(RunReftool({"dump", refer_}).err, "");
}

TEST_F(ReftoolTest, HelpAndVersion) {
  for (const char* command : {"formats", "dump", "convert", "search"}) {
    const ToolRun run = RunReftool({command, "--help"});
    EXPECT_EQ(run.status, 0) << command;
    EXPECT_NE(run.out.find("usage: reftool"), std::string::npos) << command;
    EXPECT_NE(run.out.find("example"), std::string::npos) << command;
  }
  EXPECT_EQ(RunReftool({"--help"}).status, 0);
  EXPECT_EQ(RunReftool({"--version"}).out.substr(0, 8), "reftool ");
}

}  // namespace
