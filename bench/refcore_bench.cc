// Import, export and search, each beside the floor measured in the same run:
// the same bytes read line by line, or written, by a plain loop. The
// "in_turns" rows take the ratio to the floor from passes in turns.
//
// REFCORE_BENCH_MB sets the size of each generated corpus (default 32).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "corpus.h"
#include "refcore/byte_runs.h"
#include "refcore/format_library.h"
#include "refcore/platform.h"
#include "refcore/query.h"
#include "refcore/streams.h"
#include "refcore/session.h"

namespace {

using refcore::FormatLibrary;
using refcore::Reference;
using refcore::Session;
using refcore::ShortText;

// The built plug-ins by their extensions in lower case ("med"), as the
// corpora are named.
const std::map<std::string, std::string>& Plugins() {
  static const std::map<std::string, std::string> plugins = [] {
    std::map<std::string, std::string> found;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(REFCORE_BENCH_PLUGIN_DIR, error)) {
      if (entry.path().extension() != ".so") continue;
      FormatLibrary library(entry.path().c_str());
      if (!library.IsValid()) continue;
      std::string extension = library.GetExtension();
      for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
      found[extension] = entry.path().string();
    }
    return found;
  }();
  return plugins;
}

// The formats measured: those of the built plug-ins that the corpus
// generator writes.
const std::vector<std::string>& Formats() {
  static const std::vector<std::string> formats = [] {
    std::vector<std::string> measured;
    for (const char* format : bench::kFormats) {
      if (Plugins().count(format) != 0) measured.push_back(format);
    }
    for (const auto& [extension, path] : Plugins()) {
      if (!bench::IsCorpusFormat(extension)) {
        std::fprintf(stderr, "refcore_bench: no corpus generator for %s\n", path.c_str());
      }
    }
    return measured;
  }();
  return formats;
}

const std::string& Folder() {
  static const std::string folder = [] {
    std::string pattern = "/tmp/refcore-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  return folder;
}

std::uint64_t FileSize(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return 0;
  std::fseek(file, 0, SEEK_END);
  const long size = std::ftell(file);
  std::fclose(file);
  return size < 0 ? 0 : static_cast<std::uint64_t>(size);
}

// The generated input of one format, made on first use.
const std::string& Corpus(const std::string& format) {
  static std::map<std::string, std::string> paths;
  auto it = paths.find(format);
  if (it != paths.end()) return it->second;
  const char* megabytes = std::getenv("REFCORE_BENCH_MB");
  const std::uint64_t bytes = (megabytes ? std::strtoull(megabytes, nullptr, 10) : 32) << 20;
  const std::string path = Folder() + "/corpus." + format;
  if (bench::WriteCorpus(format, bytes, path) < 0) std::abort();
  return paths[format] = path;
}

std::string PluginPath(const std::string& format) {
  return Plugins().at(format);
}

// Every record of a format's corpus, read once and kept for export and
// search.
const std::vector<std::unique_ptr<Reference>>& Records(const std::string& format) {
  static std::map<std::string, std::vector<std::unique_ptr<Reference>>> all;
  auto it = all.find(format);
  if (it != all.end()) return it->second;
  auto& records = all[format];
  FormatLibrary library(PluginPath(format).c_str());
  Session* session = library.OpenSession(Corpus(format).c_str());
  for (bool more = true; more;) {
    auto ref = std::make_unique<Reference>();
    more = library.ReadRef(session, ref.get());
    if (!ref->IsEmpty()) records.push_back(std::move(ref));
  }
  library.CloseSession(session);
  return records;
}

void Quiet(void*, const char*, const char*) {}

// One pass of the read floor over `path`: its lines counted by a plain
// read-and-memchr loop.
long ReadFloorOnce(const std::string& path) {
  static char buffer[1 << 16];
  const int fd = open(path.c_str(), O_RDONLY);
  long lines = 0;
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) {
    for (const char* p = buffer;
         (p = static_cast<const char*>(std::memchr(p, '\n', buffer + got - p))); ++p) {
      ++lines;
    }
  }
  close(fd);
  return lines;
}

void ReadFloor(benchmark::State& state, const std::string& format) {
  const std::string& path = Corpus(format);
  long lines = 0;
  for (auto _ : state) {
    lines = ReadFloorOnce(path);
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(state.iterations() * FileSize(path));
  state.counters["lines"] = static_cast<double>(lines);
}

// For scale, not a floor: the least a reader that keeps its values can do.
// Lines are read as a session reads them (the part of a line that a read
// cut off moved to the front, the next read filling the rest), found by
// memchr as the floor finds them, and the text after each line's first six
// characters (a tag's room) copied into a pool with its NUL. What an import
// costs beyond this is its format's own rules and the record's bookkeeping.
long ReadAndStoreOnce(const std::string& path) {
  static char buffer[1 << 16];
  static char pool[1 << 16];
  const int fd = open(path.c_str(), O_RDONLY);
  std::size_t kept = 0;
  std::size_t used = 0;
  long lines = 0;
  for (ssize_t got; (got = read(fd, buffer + kept, sizeof buffer - kept)) > 0;) {
    const char* line = buffer;
    const char* end = buffer + kept + got;
    for (const char* stop; (stop = static_cast<const char*>(std::memchr(line, '\n', end - line)));
         line = stop + 1) {
      const std::size_t length = static_cast<std::size_t>(stop - line);
      const std::size_t tag = std::min<std::size_t>(length, 6);
      if (used + length + 1 > sizeof pool) used = 0;  // the next record's pool
      std::memcpy(pool + used, line + tag, length - tag);
      pool[used + length - tag] = '\0';
      used += length - tag + 1;
      ++lines;
    }
    kept = static_cast<std::size_t>(end - line);
    std::memmove(buffer, line, kept);
  }
  close(fd);
  benchmark::DoNotOptimize(pool);
  return lines;
}

// For scale, not a floor: the same file read line by line through stdio
// (fgets into a line buffer as long as the session's, 64 KiB buffer).
void StdioReadLoop(benchmark::State& state, const std::string& format) {
  const std::string& path = Corpus(format);
  static char buffer[1 << 16];
  static char line[Session::kLineBufferSize];
  long lines = 0;
  for (auto _ : state) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    std::setvbuf(file, buffer, _IOFBF, sizeof buffer);
    lines = 0;
    while (std::fgets(line, sizeof line, file) != nullptr) ++lines;
    std::fclose(file);
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(state.iterations() * FileSize(path));
}

// One import of `path` through `library` into `ref`: the records read.
long ImportOnce(FormatLibrary& library, const std::string& path, Reference& ref) {
  Session* session = library.OpenSession(path.c_str());
  long records = 0;
  for (bool more = true; more;) {
    more = library.ReadRef(session, &ref);
    records += !ref.IsEmpty();
  }
  library.CloseSession(session);
  return records;
}

void Import(benchmark::State& state, const std::string& format) {
  const std::string& path = Corpus(format);
  FormatLibrary library(PluginPath(format).c_str());
  Reference ref;
  long records = 0;
  for (auto _ : state) records = ImportOnce(library, path, ref);
  state.SetBytesProcessed(state.iterations() * FileSize(path));
  state.counters["records/s"] = benchmark::Counter(
      static_cast<double>(records * state.iterations()), benchmark::Counter::kIsRate);
}

std::string ExportPath(const std::string& format) {
  return Folder() + "/export." + format;
}

// One export of `records` through `library` into a new file at `out`;
// false when a write failed.
bool ExportOnce(FormatLibrary& library, const std::vector<std::unique_ptr<Reference>>& records,
                const std::string& out) {
  unlink(out.c_str());
  Session* session = library.OpenSession(out.c_str());
  for (const auto& ref : records) library.WriteRef(session, ref.get());
  const bool written = library.GetPosition(session) >= 0;
  library.CloseSession(session);
  return written;
}

// ExportOnce with LF line ends: a session that reftool or a host makes on
// the output's descriptor (streams.h).
bool ExportOnceWithLf(FormatLibrary& library,
                      const std::vector<std::unique_ptr<Reference>>& records,
                      const std::string& out) {
  unlink(out.c_str());
  const int fd = open(out.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  refcore::DescriptorOptions options;
  options.lineEnd = refcore::LineEnd::kLf;
  options.closeDescriptor = true;
  Session* session = refcore::OpenDescriptorSession(fd, options);
  for (const auto& ref : records) library.WriteRef(session, ref.get());
  const bool written = library.GetPosition(session) >= 0;
  library.CloseSession(session);
  return written;
}

void Export(benchmark::State& state, const std::string& format) {
  const auto& records = Records(format);
  FormatLibrary library(PluginPath(format).c_str());
  const std::string out = ExportPath(format);
  for (auto _ : state) {
    if (!ExportOnce(library, records, out)) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(state.iterations() * FileSize(out));
  state.counters["records/s"] = benchmark::Counter(
      static_cast<double>(records.size() * state.iterations()),
      benchmark::Counter::kIsRate);
}

// The bytes of the file at `path`; false when there are none.
bool ReadBytes(const std::string& path, std::string* bytes) {
  bytes->assign(FileSize(path), '\0');
  std::FILE* in = std::fopen(path.c_str(), "rb");
  const bool read = in != nullptr && !bytes->empty() &&
                    std::fread(bytes->data(), 1, bytes->size(), in) == bytes->size();
  if (in != nullptr) std::fclose(in);
  return read;
}

// The bytes the export benchmark of `format` wrote; false, with the state
// skipped, when there are none.
bool ReadExportOutput(benchmark::State& state, const std::string& format,
                      std::string* bytes) {
  if (ReadBytes(ExportPath(format), bytes)) return true;
  state.SkipWithError("run the export benchmark first");
  return false;
}

// One pass of the write floor: `bytes` written to a new file at `out` by a
// plain loop of 64 KiB writes.
void WriteFloorOnce(const std::string& bytes, const std::string& out) {
  unlink(out.c_str());
  const int fd = open(out.c_str(), O_WRONLY | O_CREAT, 0644);
  for (std::size_t at = 0; at < bytes.size(); at += 1 << 16) {
    const std::size_t n = std::min<std::size_t>(1 << 16, bytes.size() - at);
    if (write(fd, bytes.data() + at, n) != static_cast<ssize_t>(n)) std::abort();
  }
  close(fd);
}

// The export's own output, written again by a plain buffered loop.
void WriteFloor(benchmark::State& state, const std::string& format) {
  std::string bytes;
  if (!ReadExportOutput(state, format, &bytes)) return;
  const std::string out = Folder() + "/floor." + format;
  for (auto _ : state) WriteFloorOnce(bytes, out);
  state.SetBytesProcessed(state.iterations() * bytes.size());
}

// The process's CPU seconds so far (user and system, all threads), as the
// benchmark library counts CPU time.
double CpuSeconds() {
  timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The goal's ratio, taken so that a change in the machine's load between
// two rows cannot move it: each iteration times one pass of `work` and
// then one pass of `floor` over the same bytes, and the counter "ratio" is
// the median of the iterations' ratios of CPU time. (Rows timed one after
// the other, seconds apart, moved by up to a third on a shared machine.)
template <typename Work, typename Floor>
void RatioInTurns(benchmark::State& state, Work work, Floor floor) {
  std::vector<double> ratios;
  for (auto _ : state) {
    const double start = CpuSeconds();
    work();
    const double between = CpuSeconds();
    floor();
    const double end = CpuSeconds();
    ratios.push_back((between - start) / (end - between));
  }
  if (ratios.empty()) return;
  std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
  state.counters["ratio"] = ratios[ratios.size() / 2];
}

void ImportInTurns(benchmark::State& state, const std::string& format) {
  const std::string& path = Corpus(format);
  FormatLibrary library(PluginPath(format).c_str());
  Reference ref;
  RatioInTurns(
      state, [&] { benchmark::DoNotOptimize(ImportOnce(library, path, ref)); },
      [&] { benchmark::DoNotOptimize(ReadFloorOnce(path)); });
}

// For scale, not a floor: the least a writer of records can do. Every value
// of every record, in field order, copied behind a six-character tag into
// a 64 KiB buffer with a CR LF, and the buffer written as the floor writes.
// What an export costs beyond this is its format's own rules.
void WriteFromRecordsOnce(const std::vector<std::unique_ptr<Reference>>& records,
                          const std::string& out) {
  static char buffer[1 << 16];
  unlink(out.c_str());
  const int fd = open(out.c_str(), O_WRONLY | O_CREAT, 0644);
  std::size_t used = 0;
  auto flush = [&] {
    if (write(fd, buffer, used) != static_cast<ssize_t>(used)) std::abort();
    used = 0;
  };
  for (const auto& ref : records) {
    for (int field = 0; field < refcore::kFieldCount; ++field) {
      refcore::ForEachValue(*ref, static_cast<refcore::FieldIndex>(field), [&](const char* value) {
        const std::size_t length = std::strlen(value);
        if (used + length + 8 > sizeof buffer) flush();
        if (length + 8 > sizeof buffer) return;
        std::memcpy(buffer + used, "XY  - ", 6);
        std::memcpy(buffer + used + 6, value, length);
        std::memcpy(buffer + used + 6 + length, "\r\n", 2);
        used += length + 8;
      });
    }
    if (used + 2 > sizeof buffer) flush();
    std::memcpy(buffer + used, "\r\n", 2);
    used += 2;
  }
  flush();
  close(fd);
}

// The least reader beside the floor, in turns as the import.
void LeastImportInTurns(benchmark::State& state, const std::string& format) {
  const std::string& path = Corpus(format);
  RatioInTurns(
      state, [&] { benchmark::DoNotOptimize(ReadAndStoreOnce(path)); },
      [&] { benchmark::DoNotOptimize(ReadFloorOnce(path)); });
}

// The export of a format's records, or with `least` the least writer's
// pass over them, in turns with the floor writing the export's own bytes
// (one export makes them).
void WriteInTurns(benchmark::State& state, const std::string& format, bool least) {
  const auto& records = Records(format);
  FormatLibrary library(PluginPath(format).c_str());
  const std::string out = Folder() + "/turns-export." + format;
  const std::string floorOut = Folder() + "/turns-floor." + format;
  std::string bytes;
  if (!ExportOnce(library, records, out) || !ReadBytes(out, &bytes)) {
    state.SkipWithError("the export wrote nothing");
    return;
  }
  RatioInTurns(
      state,
      [&] {
        if (least) {
          WriteFromRecordsOnce(records, out);
        } else {
          ExportOnce(library, records, out);
        }
      },
      [&] { WriteFloorOnce(bytes, floorOut); });
}

// The export with LF line ends in turns with the export with CR LF, the
// plug-ins' own: "ratio" is how long LF takes beside CR LF.
void LfExportInTurns(benchmark::State& state, const std::string& format) {
  const auto& records = Records(format);
  FormatLibrary library(PluginPath(format).c_str());
  const std::string lf = Folder() + "/turns-lf." + format;
  const std::string crlf = Folder() + "/turns-crlf." + format;
  RatioInTurns(
      state, [&] { ExportOnceWithLf(library, records, lf); },
      [&] { ExportOnce(library, records, crlf); });
}

// For scale, not a floor: the export's output written again line by line
// through stdio (fwrite of each line, 64 KiB buffer).
void StdioWriteLoop(benchmark::State& state, const std::string& format) {
  std::string bytes;
  if (!ReadExportOutput(state, format, &bytes)) return;
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t end = std::min(bytes.find('\n', at), bytes.size() - 1) + 1;
    lines.push_back(std::string_view(bytes).substr(at, end - at));
    at = end;
  }
  static char buffer[1 << 16];
  const std::string out = Folder() + "/stdio." + format;
  for (auto _ : state) {
    unlink(out.c_str());
    std::FILE* file = std::fopen(out.c_str(), "wb");
    std::setvbuf(file, buffer, _IOFBF, sizeof buffer);
    for (std::string_view line : lines) std::fwrite(line.data(), 1, line.size(), file);
    if (std::fclose(file) != 0) std::abort();
  }
  state.SetBytesProcessed(state.iterations() * bytes.size());
}

void Search(benchmark::State& state) {
  std::vector<const Reference*> records;
  std::uint64_t poolBytes = 0;
  for (const std::string& format : Formats()) {
    for (const auto& ref : Records(format)) {
      records.push_back(ref.get());
      poolBytes += ref->Pool()->used();
    }
  }
  refcore::Query query("heart or liver and not kidney");
  long matches = 0;
  for (auto _ : state) {
    matches = 0;
    for (const Reference* ref : records) matches += ref->Matches(query);
    benchmark::DoNotOptimize(matches);
  }
  state.SetBytesProcessed(state.iterations() * poolBytes);
  state.counters["records/s"] = benchmark::Counter(
      static_cast<double>(records.size() * state.iterations()),
      benchmark::Counter::kIsRate);
  state.counters["matches"] = static_cast<double>(matches);
}

// Each byte loop of refcore/byte_runs.h, vector form beside plain form, over
// the same bytes: the medical corpus, taken as the session and the writers
// take it (line by line, in the pieces a writer writes, or word by word).
const std::string& CorpusBytes() {
  static const std::string bytes = [] {
    const std::string& path = Corpus("med");
    std::string all(FileSize(path), '\0');
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr || std::fread(all.data(), 1, all.size(), in) != all.size()) std::abort();
    std::fclose(in);
    return all;
  }();
  return bytes;
}

// Line by line, as a writer hands its values to the session: each line (its
// line feed too) translated to CR LF.
template <std::size_t (*Copy)(const char*, std::size_t, char*)>
void RunsCrLf(benchmark::State& state) {
  const std::string& bytes = CorpusBytes();
  static char out[2 * Session::kLineBufferSize];
  for (auto _ : state) {
    std::size_t written = 0;
    for (std::size_t at = 0; at < bytes.size();) {
      std::size_t end = bytes.find('\n', at);
      end = end == std::string::npos ? bytes.size() : end + 1;
      const std::size_t n = std::min(end - at, Session::kMaxLineLength);
      written += Copy(bytes.data() + at, n, out);
      at += n;
    }
    benchmark::DoNotOptimize(written);
  }
  state.SetBytesProcessed(state.iterations() * bytes.size());
}

// Case-folded first-letter search, as a query looks for a word: every
// occurrence of 'h' or 'H' in the corpus.
template <std::size_t (*Find)(const char*, std::size_t, char, char, char)>
void RunsFindFirst(benchmark::State& state) {
  const std::string& bytes = CorpusBytes();
  for (auto _ : state) {
    std::size_t found = 0;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
      at += Find(bytes.data() + at, bytes.size() - at, 'h', 'H', 'H');
      found += at < bytes.size();
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(state.iterations() * bytes.size());
}

// A writer breaking long lines: the last space at or before column 100 of
// each stretch of 100 bytes.
template <std::size_t (*Find)(const char*, std::size_t, char, char)>
void RunsFindLast(benchmark::State& state) {
  const std::string& bytes = CorpusBytes();
  for (auto _ : state) {
    std::size_t sum = 0;
    for (std::size_t at = 0; at + 101 <= bytes.size(); at += 100) {
      sum += Find(bytes.data() + at, 100, ' ', ' ');
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * bytes.size());
}

// A session's reading: the end of every line of the corpus, found 64 KiB
// at a time (the read buffer's size) into a table of 256 as the session
// keeps, each part's bytes ending with a NUL.
template <std::size_t (*Find)(const char*, std::size_t, std::uint32_t, std::uint32_t*,
                              std::size_t)>
void RunsLineStops(benchmark::State& state) {
  const std::string& bytes = CorpusBytes();
  constexpr std::size_t kPart = 1 << 16;
  static char part[kPart + 64];
  static std::uint32_t stops[256 + 64];
  for (auto _ : state) {
    std::size_t lines = 0;
    for (std::size_t at = 0; at < bytes.size(); at += kPart) {
      const std::size_t n = std::min(kPart, bytes.size() - at);
      std::memcpy(part, bytes.data() + at, n);
      part[n] = '\0';
      for (std::size_t from = 0; from <= n;) {
        const std::size_t found = Find(part + from, n + 1 - from, static_cast<std::uint32_t>(from),
                                       stops, 256);
        lines += found;
        from = stops[found - 1] + 1;
      }
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(state.iterations() * bytes.size());
}

// A writer looking at each author's name: every word of the corpus, each
// ended by a NUL, looked at for ',', '\n' and ' ' (a word of 16 bytes or
// more is measured by strlen, as the writer's longer way would).
template <ShortText (*Look)(const char*, const char*, char, char, char)>
void RunsShortText(benchmark::State& state) {
  static const std::string words = [] {
    std::string all = CorpusBytes();
    for (char& c : all) {
      if (c == ' ' || c == '\r' || c == '\n') c = '\0';
    }
    return all;
  }();
  const char* end = words.data() + words.size();
  for (auto _ : state) {
    std::size_t sum = 0;
    for (const char* at = words.data(); at < end;) {
      const ShortText look = Look(at, end, ',', '\n', ' ');
      const std::size_t length = look.whole ? look.length : std::strlen(at);
      sum += look.a + length;
      at += length + 1;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * words.size());
}

void RegisterByteRuns() {
  using namespace refcore;
  auto ms = benchmark::kMillisecond;
  benchmark::RegisterBenchmark("byte_runs/crlf/plain", RunsCrLf<plain::CopyWithCrLf>)->Unit(ms);
  benchmark::RegisterBenchmark("byte_runs/find_first/plain", RunsFindFirst<plain::FindFirstOf>)->Unit(ms);
  benchmark::RegisterBenchmark("byte_runs/find_last/plain", RunsFindLast<plain::FindLastOf>)->Unit(ms);
  benchmark::RegisterBenchmark("byte_runs/line_stops/plain", RunsLineStops<plain::FindLineStops>)->Unit(ms);
  benchmark::RegisterBenchmark("byte_runs/short_text/plain", RunsShortText<plain::LookAtShortText>)->Unit(ms);
#if defined(__SSE2__)
  benchmark::RegisterBenchmark("byte_runs/find_first/sse2", RunsFindFirst<sse2::FindFirstOf>)->Unit(ms);
  benchmark::RegisterBenchmark("byte_runs/find_last/sse2", RunsFindLast<sse2::FindLastOf>)->Unit(ms);
  benchmark::RegisterBenchmark("byte_runs/line_stops/sse2", RunsLineStops<sse2::FindLineStops>)->Unit(ms);
  benchmark::RegisterBenchmark("byte_runs/short_text/sse2", RunsShortText<sse2::LookAtShortText>)->Unit(ms);
#endif
#if defined(__x86_64__)
  if (HasAvx2()) {
    benchmark::RegisterBenchmark("byte_runs/line_stops/avx2", RunsLineStops<avx2::FindLineStops>)->Unit(ms);
  }
#endif
}

}  // namespace

int main(int argc, char** argv) {
  platform::SetMessageHandler(Quiet, nullptr);
  // The corpora are made before any measurement.
  for (const std::string& format : Formats()) Corpus(format);
  for (const std::string& f : Formats()) {
    benchmark::RegisterBenchmark(("floor_read/" + f).c_str(), ReadFloor, f)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("import/" + f).c_str(), Import, f)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("export/" + f).c_str(), Export, f)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("floor_write/" + f).c_str(), WriteFloor, f)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("stdio_read/" + f).c_str(), StdioReadLoop, f)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("stdio_write/" + f).c_str(), StdioWriteLoop, f)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("import_in_turns/" + f).c_str(), ImportInTurns, f)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("export_in_turns/" + f).c_str(), WriteInTurns, f, false)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("least_import_in_turns/" + f).c_str(), LeastImportInTurns, f)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("least_export_in_turns/" + f).c_str(), WriteInTurns, f, true)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("lf_export_in_turns/" + f).c_str(), LfExportInTurns, f)->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("search", Search)->Unit(benchmark::kMillisecond);
  RegisterByteRuns();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::string command = "rm -rf " + Folder();
  return std::system(command.c_str()) == 0 ? 0 : 1;
}
