// A deterministic generator of reference files shaped like real exports, in
// each format it knows, with CR LF line ends.
#ifndef BENCH_CORPUS_H_
#define BENCH_CORPUS_H_

#include <cstdint>
#include <string>

namespace bench {

// The formats the generator writes, by their extensions.
inline constexpr const char* kFormats[] = {"ref", "med", "zep", "ca", "ris", "wos"};

// Whether `format` is one of kFormats.
bool IsCorpusFormat(const std::string& format);

// Writes records in `format` (one of kFormats) to `path` until
// the file holds at least `bytes` bytes. The same arguments always give the
// same file. Returns the number of records, or -1 when the file cannot be
// written.
long WriteCorpus(const std::string& format, std::uint64_t bytes,
                 const std::string& path);

}  // namespace bench

#endif  // BENCH_CORPUS_H_
