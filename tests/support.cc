/*
 * Gives the tests temporary directories, byte-exact file access, command output, text conversions
 * and a way to turn records into plain lists and back. The record helpers share one shape, a list
 * of (field, text) pairs: Fill puts such a list into a record, WriteOne turns the record into
 * bytes, ReadAll parses bytes into records, and ValuesOf lists each of them for comparison. Paths
 * come from macros set at build time. TempDir and MessageCapture tie a directory and the message
 * handler to an object's lifetime.
 */
#include "support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "refcore/platform.h"
#include "refcore/streams.h"

namespace testing_support {

TempDir::TempDir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "refcore-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so the pattern must be a writable string, and afterwards it
  // holds the real path. A failure ends the process, so a constructed TempDir has a directory.
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Deleting entries needs write and search permission on their directory, so the owner's rights
  // come back first, in case a test took them away. The error_code overloads report failures
  // without throwing filesystem_error from the destructor.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string& name,
                           const std::string& bytes) const {
  const std::string path = File(name);
  WriteFileBytes(path, bytes);
  return path;
}

std::optional<std::string> Capture(const std::string& command) {
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    out.append(buffer, got);
  }
  const int status = ::pclose(pipe);
  // pclose returns a wait status, not an exit code. A command killed by a signal or exiting with 1
  // gives nullopt, even if it had already printed something.
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

std::string TestDataFolder() { return std::string(REFCORE_SOURCE_DIR) + "/tests/data/"; }

std::vector<std::string> SampleFiles() {
  namespace fs = std::filesystem;
  std::vector<std::string> files;
  for (const fs::path& folder : {fs::path(REFCORE_SOURCE_DIR) / "examples",
                                fs::path(TestDataFolder())}) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (entry.is_regular_file()) found.push_back(entry.path().string());
    }
    // Directory iteration has no specified order. Sorting each folder by itself keeps the examples
    // ahead of the test data.
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  }
  return files;
}

std::string Latin1ToUtf8(const std::string& text) {
  std::string out;
  for (char c : text) {
    // A plain char may be negative, which would break both the comparison and the shift. Byte 0xE9
    // becomes 0xC3 0xA9: the top two bits go into the first byte, the low six into the second.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

std::string UnescapeXml(std::string text) {
  // "&amp;" must stay last: "&amp;lt;" then ends as "&lt;", where undoing it first would lead on
  // to "<". Searching from at + 1 likewise keeps a new "&" from being taken as the start of
  // another entity.
  static const std::pair<const char*, const char*> kEntities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [entity, character] : kEntities) {
    for (std::size_t at = text.find(entity); at != std::string::npos;
         at = text.find(entity, at + 1)) {
      text.replace(at, std::strlen(entity), character);
    }
  }
  return text;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  // A file that cannot be opened gives an empty string, just as an empty file does.
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

MessageCapture::MessageCapture() {
  platform::SetMessageHandler(&MessageCapture::Collect, this);
}

MessageCapture::~MessageCapture() {
  // The handler is cleared, not set back to an earlier one, so captures must not be nested.
  platform::SetMessageHandler(nullptr, nullptr);
}

void MessageCapture::Collect(void* self, const char* text,
                             const char* caption) {
  static_cast<MessageCapture*>(self)->messages_.push_back(
      std::string(caption) + ": " + text);
}

std::string PluginPath(const std::string& module) {
  return std::string(REFCORE_TEST_PLUGIN_DIR) + "/" + module + ".so";
}

std::string TestLibraryPath(const std::string& name) {
  return std::string(REFCORE_TEST_LIBRARY_DIR) + "/" + name + ".so";
}

FieldValues ValuesOf(const refcore::Reference& ref) {
  FieldValues values;
  for (refcore::FieldIndex field = 0; field < refcore::kFieldCount; ++field) {
    refcore::ForEachValue(ref, field, [&](const char* text) {
      values.emplace_back(field, text);
    });
  }
  return values;
}

std::vector<FieldValues> ReadAll(const refcore::FormatDescriptor& format,
                                 const std::string& bytes, std::uint32_t poolCapacity) {
  // In memory: the same reading as from a file (the session's buffer is
  // filled the same way), without a file for every case.
  const refcore::OwnedSession owned(refcore::OpenMemorySession(bytes));
  refcore::Session& session = *owned;
  refcore::Reference ref(poolCapacity);
  std::vector<FieldValues> records;
  bool more = true;
  // A file can hold no more records than lines; the bound keeps a broken
  // reader from spinning.
  for (std::size_t guard = 0; more && guard <= bytes.size() + 1; ++guard) {
    // The result only tells whether to go on. The record is looked at even after a 0, so a last
    // record that arrives together with the end is kept.
    more = refcore::ReadRecord(session, ref, format) != 0;
    if (!ref.IsEmpty()) records.push_back(ValuesOf(ref));
  }
  return records;
}

std::string WriteOne(const refcore::FormatDescriptor& format,
                     const refcore::Reference& ref) {
  std::string bytes;
  refcore::Session* session = refcore::OpenStringSession(&bytes);
  format.writeRef(*session, ref);
  // The session was given the address of the local string, so it is closed before that string is
  // returned.
  refcore::CloseSession(session);
  return bytes;
}

void Fill(refcore::Reference& ref, const FieldValues& values) {
  for (const auto& [field, text] : values) {
    ref.AddValue(static_cast<refcore::FieldIndex>(field), text.c_str());
  }
}

std::string Describe(const FieldValues& values) {
  std::ostringstream out;
  for (const auto& [field, text] : values) {
    out << "[" << field << "] \"" << text << "\"\n";
  }
  return out.str();
}

std::string Squeeze(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      // Blanks are dropped at the start and after another blank, so " a \t b" becomes "a b". Line
      // ends are kept as they are.
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace testing_support
