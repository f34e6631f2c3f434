#include "harness.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "refcore/platform.h"
#include "refcore/query.h"
#include "refcore/record.h"
#include "refcore/session.h"

namespace fuzz {
namespace {

using refcore::FieldIndex;
using refcore::Reference;
using refcore::Session;

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
  }
}

void Quiet(void*, const char*, const char*) {}

// Silences the message box while one input runs (an overfull record is
// expected), and puts the previous handler back.
class QuietMessages {
 public:
  QuietMessages() {
    platform::SetMessageHandler(Quiet, nullptr, &handler_, &context_);
  }
  ~QuietMessages() { platform::SetMessageHandler(handler_, context_); }

 private:
  platform::MessageHandler handler_ = nullptr;
  void* context_ = nullptr;
};

// One scratch folder per process, for the input and output files.
const std::string& Folder() {
  static const std::string folder = [] {
    std::string pattern = "/tmp/refcore-fuzz-XXXXXX";
    Check(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    return pattern;
  }();
  return folder;
}

void WriteFile(const std::string& path, const std::uint8_t* data,
               std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  Check(file != nullptr, "open scratch file");
  if (size > 0) Check(std::fwrite(data, 1, size, file) == size, "write scratch");
  std::fclose(file);
}

std::string Serialize(const Reference& ref) {
  std::string text;
  for (FieldIndex field = 0; field < refcore::kFieldCount; ++field) {
    refcore::ForEachValue(ref, field, [&](const char* value) {
      text += std::to_string(field) + ":" + value + "\n";
    });
  }
  return text;
}

struct ReadRecord {
  std::int32_t offset;
  std::string values;
};

// Reads all records of `path`, as a host does; returns those that hold a
// value, with the offset each started at.
std::vector<ReadRecord> ReadAll(const refcore::FormatDescriptor& format,
                                const std::string& path, std::size_t lines) {
  namespace exports = refcore::exports;
  std::vector<ReadRecord> records;
  Session* session = exports::OpenSession(path.c_str());
  Check(session != nullptr, "open session");
  Reference ref;
  bool more = true;
  for (std::size_t calls = 0; more; ++calls) {
    // Every READREF that returns 1 consumes at least one line.
    Check(calls <= lines + 1, "READREF makes progress");
    const std::int32_t offset = exports::GetPosition(session);
    more = exports::ReadRef(format, session, &ref) != 0;
    if (!ref.IsEmpty()) records.push_back({offset, Serialize(ref)});
  }
  exports::CloseSession(session);
  return records;
}

}  // namespace

void RunFormat(const refcore::FormatDescriptor& format, const std::uint8_t* data,
               std::size_t size) {
  namespace exports = refcore::exports;
  QuietMessages quiet;
  const std::string input = Folder() + "/input";
  const std::string output = Folder() + "/output";
  WriteFile(input, data, size);
  unlink(output.c_str());
  std::size_t lines = 1;
  for (std::size_t i = 0; i < size; ++i) lines += data[i] == '\n' || data[i] == '\r';
  // ReadLine also splits lines longer than its limit.
  lines += size / Session::kMaxLineLength;

  const std::vector<ReadRecord> records = ReadAll(format, input, lines);

  // Write every record that was read, and read the output back.
  Session* in = exports::OpenSession(input.c_str());
  Session* out = exports::OpenSession(output.c_str());
  Reference ref;
  for (bool more = true; more;) {
    more = exports::ReadRef(format, in, &ref) != 0;
    if (!ref.IsEmpty()) Check(exports::WriteRef(format, out, &ref) == 1, "WRITEREF");
  }
  Check(exports::GetPosition(out) >= 0, "output written");
  exports::CloseSession(out);
  exports::CloseSession(in);
  std::size_t outputLines = 1;
  {
    std::FILE* file = std::fopen(output.c_str(), "rb");
    for (int c; file && (c = std::fgetc(file)) != EOF;) outputLines += c == '\n';
    if (file) std::fclose(file);
  }
  // What comes back depends on each format's rules (an empty value, or an
  // extra value of another shape, may not survive); reading it must work.
  ReadAll(format, output, 2 * outputLines + 2);

  // A record read again from its remembered offset is the same record. The
  // end of the file is sticky, so the records are visited in file order.
  Session* reread = exports::OpenSession(input.c_str());
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i % 3 != 0 && i + 1 != records.size()) continue;
    exports::SetPosition(reread, records[i].offset);
    const bool more = exports::ReadRef(format, reread, &ref) != 0;
    Check(Serialize(ref) == records[i].values, "SETPOSITION re-reads the record");
    if (!more) break;
  }
  exports::CloseSession(reread);
}

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// The plain search: the word inside one of the values, A to Z without case.
bool PlainContains(const std::vector<std::string>& values, const std::string& word) {
  for (const std::string& value : values) {
    for (std::size_t i = 0; i + word.size() <= value.size(); ++i) {
      std::size_t k = 0;
      while (k < word.size() && Lower(value[i + k]) == word[k]) ++k;
      if (k == word.size()) return true;
    }
  }
  return false;
}

}  // namespace

void RunQuery(const std::uint8_t* data, std::size_t size) {
  QuietMessages quiet;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = bytes.find('\n');
  std::string text = bytes.substr(0, newline);
  text = text.substr(0, text.find('\0'));

  Reference ref;
  std::vector<std::string> stored;
  std::size_t at = newline == std::string::npos ? bytes.size() : newline + 1;
  for (FieldIndex field = 0; at < bytes.size(); field = (field + 7) % refcore::kFieldCount) {
    const std::size_t end = std::min(bytes.find('\n', at), bytes.size());
    std::string value = bytes.substr(at, end - at);
    value = value.substr(0, value.find('\0'));
    if (ref.AddValue(field, value.c_str()) != nullptr) {
      stored.push_back(std::string(refcore::TrimmedView(value.c_str())));
    }
    at = end + 1;
  }

  refcore::Query query(text.c_str());
  const bool first = ref.Matches(query);
  Check(first == ref.Matches(query), "matching twice gives the same answer");
  if (!query.IsValid()) Check(!first, "an invalid query matches nothing");
  for (const refcore::QueryToken* token = query.First(); token != nullptr;
       token = token->Next()) {
    if (token->Kind() != refcore::QueryTokenKind::kWord) continue;
    Check(refcore::PoolContainsWord(ref, token->Text()) ==
              PlainContains(stored, token->Text()),
          "word search agrees with the plain search");
  }
  refcore::HashNoCase(text.c_str());
}

}  // namespace fuzz
