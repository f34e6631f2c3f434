// Helpers shared by the tests: temporary files, captured messages, and the
// paths of the built plug-ins.
#ifndef TESTS_SUPPORT_H_
#define TESTS_SUPPORT_H_

#include <optional>
#include <string>
#include <vector>

#include "refcore/frame.h"
#include "refcore/record.h"

namespace testing_support {

// A fresh directory, removed with everything in it at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The path of `name` inside the directory.
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // Writes `bytes` to `name` and returns its path.
  std::string Write(const std::string& name, const std::string& bytes) const;

 private:
  std::string path_;
};

// The files the tests read as a user's files: those of examples/ and of
// tests/data/ with its subfolders, in a fixed order. Every test reads
// files of the repository only.
std::vector<std::string> SampleFiles();

// The folder of the test fixtures, with a trailing slash.
std::string TestDataFolder();

// `text` read as Latin-1 (each byte one character), as UTF-8: how the peer
// readers that take 8-bit text whole give it back.
std::string Latin1ToUtf8(const std::string& text);

// `text` with the five XML escapes undone ("&amp;" as "&"), as the
// bibutils readers write their MODS output.
std::string UnescapeXml(std::string text);

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

// The standard output of the shell command `command`, or nullopt when it
// could not run or did not exit with status 0.
std::optional<std::string> Capture(const std::string& command);

// `text` with each run of blanks and tabs made one blank and trimmed: the
// peer readers join continuation lines as they stand, the plug-ins after
// trimming them.
std::string Squeeze(const std::string& text);

// Collects every message shown through the platform's message box as
// "CAPTION: TEXT" while it lives.
class MessageCapture {
 public:
  MessageCapture();
  ~MessageCapture();
  MessageCapture(const MessageCapture&) = delete;
  MessageCapture& operator=(const MessageCapture&) = delete;

  const std::vector<std::string>& messages() const { return messages_; }
  void clear() { messages_.clear(); }

 private:
  static void Collect(void* self, const char* text, const char* caption);
  std::vector<std::string> messages_;
};

// The full path of a built plug-in, by module name ("brimm").
std::string PluginPath(const std::string& module);
// The full path of a library built only for the tests.
std::string TestLibraryPath(const std::string& name);

// One record as (field, value) pairs in field order, values in list order.
using FieldValues = std::vector<std::pair<int, std::string>>;
FieldValues ValuesOf(const refcore::Reference& ref);

// Reads every record of `bytes` (written to a temporary file) with `format`
// into a record whose pool has `poolCapacity` bytes; records that stay
// empty are left out.
std::vector<FieldValues> ReadAll(const refcore::FormatDescriptor& format,
                                 const std::string& bytes,
                                 std::uint32_t poolCapacity = refcore::Reference::kPoolCapacity);

// Writes `ref` with `format` to a temporary file and returns the file's bytes.
std::string WriteOne(const refcore::FormatDescriptor& format,
                     const refcore::Reference& ref);

// Fills a record from (field, value) pairs.
void Fill(refcore::Reference& ref, const FieldValues& values);

// Readable output for assertion failures.
std::string Describe(const FieldValues& values);

}  // namespace testing_support

#endif  // TESTS_SUPPORT_H_
