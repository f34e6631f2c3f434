#include "commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>

#include "csl_json.h"
#include "format_choice.h"
#include "loss_report.h"
#include "notices.h"
#include "output_file.h"
#include "progress.h"
#include "query_hints.h"
#include "refcore/query.h"

namespace reftool {
namespace {

using refcore::FormatLibrary;
using refcore::Reference;
using refcore::Session;

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// An input must be a readable, non-empty regular file of text before a
// session is opened on it: opening a session creates a missing file, and a
// pipe or a device would never end.
bool CheckInput(const std::string& file, std::string* error) {
  const Descriptor fd(open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat info;
  if (fd.get() < 0 || fstat(fd.get(), &info) != 0) {
    *error = file + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    *error = file + (S_ISDIR(info.st_mode) ? ": is a directory" : ": not a regular file");
    return false;
  }
  // The formats are text: a NUL byte near the start means a binary file.
  char head[1 << 16];
  const ssize_t got = read(fd.get(), head, sizeof head);
  if (got < 0) {
    *error = file + ": " + std::strerror(errno);
    return false;
  }
  if (got == 0) {
    *error = file + ": the file is empty";
    return false;
  }
  if (std::memchr(head, '\0', static_cast<std::size_t>(got)) != nullptr) {
    *error = file + ": holds binary data (NUL bytes), not references";
    return false;
  }
  // The formats never read a tag line that ends a file without a line end.
  char last = '\n';
  if (pread(fd.get(), &last, 1, info.st_size - 1) == 1 && last != '\n') {
    Warn(file + " does not end with a line end; a tag line at its very end "
         "is not read");
  }
  return true;
}

// The plug-in that -f/-t names, or the one that `file`'s extension implies.
Plugin* ChoosePlugin(PluginSet& plugins, const std::string& format,
                     const std::string& file, std::string* error) {
  Plugin* plugin = format.empty() ? plugins.ForFile(file, error)
                                  : plugins.Find(format, error);
  if (plugin != nullptr && !CheckPlugin(*plugin, error)) return nullptr;
  return plugin;
}

// Reads the non-empty records of one file through a plug-in's exports.
class RecordReader {
 public:
  RecordReader(Plugin& plugin, std::string file, MessageRouter& messages)
      : plugin_(plugin),
        library_(plugin.library()),
        file_(std::move(file)),
        messages_(messages),
        progress_(false, 0, stderr, nullptr) {}
  ~RecordReader() {
    progress_.Finish();
    if (session_ != nullptr) library_.CloseSession(session_);
  }
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  // Opens a session on the file, which CheckInput has accepted.
  bool Open(std::string* error) {
    session_ = library_.OpenSession(file_.c_str());
    if (session_ == nullptr) {
      *error = file_ + ": the plug-in could not open a session";
      return false;
    }
    struct stat info;
    if (stat(file_.c_str(), &info) == 0) {
      progress_ = Progress::ForInput(static_cast<std::uint64_t>(info.st_size));
    }
    return true;
  }

  void MoveTo(std::int32_t offset) { library_.SetPosition(session_, offset); }

  // Reads on to the next record that holds a value; false at the end.
  bool Next(Reference& ref, std::int32_t* offset) {
    while (more_) {
      *offset = library_.GetPosition(session_);
      progress_.Update(*offset, count_);
      messages_.BeginRecord();
      more_ = library_.ReadRef(session_, &ref);
      if (messages_.EndRecord(file_ + ", record " + std::to_string(count_ + 1))) {
        ++damaged_;
      }
      if (!ref.IsEmpty()) {
        ++count_;
        return true;
      }
    }
    progress_.Finish();
    return false;
  }

  // Records given by Next so far.
  long count() const { return count_; }

  // Ends the reading; an error when the plug-in turned out to lack an
  // export on the way, or when records lost values.
  int Finish() const {
    if (!library_.IsValid()) return Fail(plugin_.path() + " lacks an export");
    if (damaged_ > 0) {
      return Fail(file_ + ": " + std::to_string(damaged_) +
                  (damaged_ == 1 ? " record" : " records") +
                  " did not fit and lost values (see above)");
    }
    return kExitOk;
  }

 private:
  Plugin& plugin_;
  FormatLibrary& library_;
  std::string file_;
  MessageRouter& messages_;
  Progress progress_;
  Session* session_ = nullptr;
  bool more_ = true;
  long count_ = 0;
  long damaged_ = 0;
};

// Chooses the plug-in for `file` and opens it; null with `error` on failure.
std::unique_ptr<RecordReader> OpenReader(PluginSet& plugins,
                                         MessageRouter& messages,
                                         const std::string& format,
                                         const std::string& file,
                                         std::string* error) {
  if (!CheckInput(file, error)) return nullptr;
  Plugin* plugin = ChooseReadingPlugin(plugins, format, file, error);
  if (plugin == nullptr) return nullptr;
  auto reader = std::make_unique<RecordReader>(*plugin, file, messages);
  if (!reader->Open(error)) return nullptr;
  return reader;
}

void PrintRecord(const Reference& ref, long number, std::int32_t offset) {
  std::cout << "# record " << number << " at byte " << offset << '\n';
  ref.Dump(std::cout);
}

int FinishOutput() {
  std::cout.flush();
  if (!std::cout) return Fail("cannot write to standard output");
  return kExitOk;
}

}  // namespace

int Fail(const std::string& message) {
  std::fprintf(stderr, "reftool: %s\n", message.c_str());
  return kExitError;
}

int RunFormats(PluginSet& plugins) {
  if (plugins.plugins().empty()) {
    return Fail("no plug-ins in " + plugins.folder());
  }
  for (const auto& plugin : plugins.plugins()) {
    const std::string extension = plugin->Extension();
    if (extension.empty()) {
      std::fprintf(stderr, "reftool: %s is not a format plug-in\n",
                   plugin->path().c_str());
      continue;
    }
    std::cout << plugin->module() << '\t' << extension << '\t'
              << plugin->Description() << '\t' << plugin->path() << '\n';
  }
  return FinishOutput();
}

int RunDump(PluginSet& plugins, MessageRouter& messages,
            const Options& options) {
  const std::string& file = options.args[0];
  std::string error;
  auto reader = OpenReader(plugins, messages, options.from, file, &error);
  if (reader == nullptr) return Fail(error);

  Reference ref;
  std::int32_t offset = 0;
  if (options.at) {
    reader->MoveTo(*options.at);
    if (!reader->Next(ref, &offset)) {
      return Fail(file + ": no record at byte " + std::to_string(*options.at));
    }
    PrintRecord(ref, 1, offset);
    if (const int status = FinishOutput()) return status;
    return reader->Finish();
  }
  while (reader->Next(ref, &offset)) PrintRecord(ref, reader->count(), offset);
  if (const int status = FinishOutput()) return status;
  return reader->Finish();
}

// Whether `name` (a -t value) asks for CSL-JSON, or, without -t, `out` ends
// in ".json".
bool WantsCslJson(const std::string& to, const std::string& out) {
  std::string lower;
  for (char c : to) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!to.empty()) return lower == "csl-json" || lower == "json";
  return out.size() > 5 && out.compare(out.size() - 5, 5, ".json") == 0;
}

int RunConvertToCslJson(PluginSet& plugins, MessageRouter& messages,
                        const Options& options) {
  const std::string& in = options.args[0];
  const std::string& out = options.args[1];
  Encoding encoding = Encoding::kAuto;
  if (!options.encoding.empty() && !ParseEncoding(options.encoding, &encoding)) {
    return Fail("unknown encoding '" + options.encoding +
                "' (auto, latin1, cp1252 or utf-8)");
  }
  std::string error;
  auto reader = OpenReader(plugins, messages, options.from, in, &error);
  if (reader == nullptr) return Fail(error);
  OutputFile output(out, &error);
  if (output.temporaryPath().empty()) return Fail(error);
  std::FILE* file = std::fopen(output.temporaryPath().c_str(), "w");
  if (file == nullptr) return Fail("cannot write " + out + ": " + std::strerror(errno));
  CslJsonWriter writer(file);
  LossReport losses(ProbeCslJson(), "CSL-JSON");
  Reference ref;
  std::int32_t offset = 0;
  while (reader->Next(ref, &offset)) {
    writer.Add(CslItem(ref, "ref" + std::to_string(reader->count()), encoding));
    losses.Count(ref);
  }
  const bool written = writer.Finish();
  if (std::fclose(file) != 0 || !written) {
    return Fail("cannot write " + out + ": the output could not be written");
  }
  if (!output.Commit(&error)) return Fail(error);
  losses.Print(reader->count(), reader->count(), out);
  return reader->Finish();
}

int RunConvert(PluginSet& plugins, MessageRouter& messages,
               const Options& options) {
  const std::string& in = options.args[0];
  const std::string& out = options.args[1];
  if (WantsCslJson(options.to, out)) return RunConvertToCslJson(plugins, messages, options);
  if (!options.encoding.empty()) {
    return Fail("--encoding applies to CSL-JSON output only (-t csl-json)");
  }
  std::string error;
  Plugin* writing = ChoosePlugin(plugins, options.to, out, &error);
  if (writing == nullptr) return Fail(error);
  auto reader = OpenReader(plugins, messages, options.from, in, &error);
  if (reader == nullptr) return Fail(error);
  OutputFile output(out, &error);
  if (output.temporaryPath().empty()) return Fail(error);

  FormatLibrary& writer = writing->library();
  Session* session = writer.OpenSession(output.temporaryPath().c_str());
  if (session == nullptr) return Fail(out + ": the plug-in could not open it");
  LossReport losses(ProbePlugin(writer), writing->Description());
  Reference ref;
  std::int32_t offset = 0;
  long written = 0;
  while (reader->Next(ref, &offset)) {
    written += writer.WriteRef(session, &ref) ? 1 : 0;
    losses.Count(ref);
  }
  // WRITEREF reports nothing; a lost write shows as position -1.
  const std::int32_t end = writer.GetPosition(session);
  writer.CloseSession(session);
  if (end < 0 || !writer.IsValid()) {
    return Fail("cannot write " + out + ": the output could not be written");
  }
  // Everything that could be read is written, even when a record lost
  // values; the run still ends as a failure then.
  if (!output.Commit(&error)) return Fail(error);
  losses.Print(reader->count(), written, out);
  return reader->Finish();
}

int RunSearch(PluginSet& plugins, MessageRouter& messages,
              const Options& options) {
  const std::string& file = options.args[0];
  refcore::Query query(options.args[1].c_str());
  if (query.First() == nullptr) {
    return Fail("the query is empty: give the words to search for (see "
                "'reftool search --help')");
  }
  const std::vector<std::string> suspects = WordsLikeOperators(query);
  if (!query.IsValid()) {
    return Fail("invalid query '" + options.args[1] +
                "': words must be joined by and, or, not, with balanced "
                "parentheses, and operators need blanks around them" +
                (suspects.empty() ? std::string()
                                  : " ('" + suspects[0] + "' is taken as one word)"));
  }
  for (const std::string& word : suspects) {
    Warn("'" + word + "' is searched as one word; operators need blanks "
         "around them ('a && b', '! a')");
  }
  std::string error;
  auto reader = OpenReader(plugins, messages, options.from, file, &error);
  if (reader == nullptr) return Fail(error);

  Reference ref;
  std::int32_t offset = 0;
  long matches = 0;
  while (reader->Next(ref, &offset)) {
    if (!ref.Matches(query)) continue;
    ++matches;
    if (!options.countOnly) PrintRecord(ref, reader->count(), offset);
  }
  if (options.countOnly) std::cout << matches << '\n';
  if (const int status = FinishOutput()) return status;
  if (const int status = reader->Finish()) return status;
  return matches > 0 ? kExitOk : kExitNoMatch;
}

}  // namespace reftool
