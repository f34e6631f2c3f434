// Sessions read and written in several threads at once, through the
// plug-ins' exports as a host calls them: every thread must get the records
// and write the bytes that one thread alone does. The project's scripts also
// build and run this test under ThreadSanitizer, which must find no race.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "refcore/format_library.h"
#include "refcore/platform.h"
#include "refcore/record.h"

namespace {

namespace fs = std::filesystem;
using refcore::FormatLibrary;
using refcore::Reference;
using refcore::ScopedSession;
using refcore::SharedRef;

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A folder of its own, removed with what it holds.
class Folder {
 public:
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "refcore-threads-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data()) != nullptr ? pattern : "";
  }
  ~Folder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  fs::path File(const std::string& name) const { return fs::path(path_) / name; }
  // A file name not given before: sessions do not truncate the files they
  // open, so each output goes to a new file.
  fs::path NewFile() { return File("out" + std::to_string(++files_)); }

 private:
  std::string path_;
  int files_ = 0;
};

// Everything a host learns from reading a file and writing its records
// back out: each record's values in field order, how many values found no
// room, and the bytes written.
struct Outcome {
  std::vector<std::vector<std::pair<int, std::string>>> records;
  std::uint64_t refused = 0;
  std::string written;
  bool operator==(const Outcome&) const = default;
};

// Reads every record of `input` through `library`, with records of
// `poolCapacity` bytes bound to the library (as a host binds them), and
// writes each to `output` through it.
Outcome ReadAndWrite(FormatLibrary& library, const fs::path& input, const fs::path& output,
                     std::uint32_t poolCapacity) {
  Outcome outcome;
  {
    ScopedSession in(library, input.c_str());
    ScopedSession out(library, output.c_str());
    if (!in || !out) return outcome;
    Reference ref(poolCapacity);
    ref.library = SharedRef<FormatLibrary>::Share(&library);
    // A copy shares the binding: one more count to take and give back.
    const Reference copy(ref);
    bool more = true;
    while (more) {
      more = library.ReadRef(in.get(), &ref);
      if (ref.IsEmpty()) continue;
      auto& values = outcome.records.emplace_back();
      for (refcore::FieldIndex field = 0; field < refcore::kFieldCount; ++field) {
        for (const refcore::ValueNode* node = ref.FirstValue(field); node != nullptr;
             node = node->Next()) {
          values.emplace_back(field, node->Text());
        }
      }
      outcome.refused += ref.RefusedValues();
      ref.WriteTo(out.get());
    }
  }
  outcome.written = ReadBytes(output);
  return outcome;
}

// Counts the messages shown, with no lock of its own: the message box calls
// it for one message at a time, whichever thread shows it.
class MessageCount {
 public:
  MessageCount() { platform::SetMessageHandler(&MessageCount::Count, this); }
  ~MessageCount() { platform::SetMessageHandler(nullptr, nullptr); }
  MessageCount(const MessageCount&) = delete;
  MessageCount& operator=(const MessageCount&) = delete;
  std::uint64_t count() const { return count_; }

 private:
  static void Count(void* self, const char*, const char*) {
    ++static_cast<MessageCount*>(self)->count_;
  }
  std::uint64_t count_ = 0;
};

// One file per plug-in: its example and every fixture of its extension,
// repeated so that the threads' reading overlaps for a good while.
fs::path MakeInput(const Folder& folder, const std::string& module, const std::string& extension) {
  const fs::path source(REFCORE_SOURCE_DIR);
  std::string bytes;
  for (const fs::path& dir : {source / "examples", source / "tests" / "data",
                              source / "tests" / "data" / "real"}) {
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.is_regular_file() && entry.path().extension() == "." + extension) {
        bytes += ReadBytes(entry.path());
        bytes += '\n';
      }
    }
  }
  const fs::path input = folder.File(module + "." + extension);
  std::ofstream out(input, std::ios::binary);
  for (int copy = 0; copy < 100; ++copy) out << bytes;
  return input;
}

struct Plugin {
  const char* module;
  const char* extension;
};
constexpr Plugin kPlugins[] = {
    {"brimm", "ref"}, {"kelpris", "ca"}, {"morvane", "med"},
    {"ris", "ris"},   {"wos", "wos"},    {"zep", "zep"},
};

// A default pool, and one so small that records lose values: the pool's
// scratch area and the message box are then in use in every thread too.
constexpr std::uint32_t kPoolCapacities[] = {Reference::kPoolCapacity, 600};

struct ThreadsCase {
  const char* name;
  // The plug-ins the threads read, one thread each; a plug-in named twice
  // has two threads.
  std::vector<int> plugins;
};

TEST(ThreadsTest, EachThreadGetsTheRecordsOfOneThreadAlone) {
  const ThreadsCase cases[] = {
      {"one plug-in, three threads", {2, 2, 2}},
      {"every plug-in, two threads each", {0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5}},
  };
  Folder folder;
  // One library per plug-in, shared by its threads, as a host keeps them.
  std::vector<std::unique_ptr<FormatLibrary>> libraries;
  std::vector<fs::path> inputs;
  for (const Plugin& plugin : kPlugins) {
    libraries.push_back(std::make_unique<FormatLibrary>(
        (std::string(REFCORE_TEST_PLUGIN_DIR) + "/" + plugin.module + ".so").c_str()));
    ASSERT_TRUE(libraries.back()->IsValid()) << plugin.module;
    inputs.push_back(MakeInput(folder, plugin.module, plugin.extension));
  }
  for (const std::uint32_t poolCapacity : kPoolCapacities) {
    MessageCount messages;
    // What one thread alone gets, plug-in by plug-in.
    std::vector<Outcome> alone;
    std::uint64_t refusedAlone = 0;
    for (std::size_t p = 0; p < std::size(kPlugins); ++p) {
      alone.push_back(ReadAndWrite(*libraries[p], inputs[p],
                                   folder.NewFile(),
                                   poolCapacity));
      ASSERT_GE(alone.back().records.size(), 100u) << kPlugins[p].module;
      refusedAlone += alone.back().refused;
    }
    EXPECT_EQ(messages.count(), refusedAlone) << "every refused value shows one message";
    if (poolCapacity < Reference::kPoolCapacity) {
      EXPECT_GT(refusedAlone, 0u);
    }

    for (const ThreadsCase& c : cases) {
      const std::uint64_t messagesBefore = messages.count();
      std::vector<Outcome> outcomes(c.plugins.size());
      std::vector<std::thread> threads;
      // The threads start together, so that their reading overlaps.
      std::atomic<bool> go{false};
      for (std::size_t t = 0; t < c.plugins.size(); ++t) {
        threads.emplace_back([&, t, output = folder.NewFile()] {
          while (!go.load()) std::this_thread::yield();
          const int p = c.plugins[t];
          outcomes[t] = ReadAndWrite(*libraries[p], inputs[p], output, poolCapacity);
        });
      }
      go = true;
      for (std::thread& thread : threads) thread.join();

      std::uint64_t refused = 0;
      for (std::size_t t = 0; t < c.plugins.size(); ++t) {
        const int p = c.plugins[t];
        EXPECT_TRUE(outcomes[t] == alone[p])
            << c.name << ", thread " << t << " (" << kPlugins[p].module << "), pool "
            << poolCapacity << ": " << outcomes[t].records.size() << " records against "
            << alone[p].records.size();
        refused += outcomes[t].refused;
      }
      EXPECT_EQ(messages.count() - messagesBefore, refused) << c.name;
    }
  }
  for (const auto& library : libraries) EXPECT_EQ(library->useCount, 1);
}

}  // namespace
