// What the fuzz targets do with one input, shared with the tests that replay
// the saved inputs. Each check that fails aborts, so that the fuzzer keeps
// the input.
#ifndef FUZZ_HARNESS_H_
#define FUZZ_HARNESS_H_

#include <cstddef>
#include <cstdint>

#include "refcore/frame.h"

namespace fuzz {

// Reads every record of `data` (as a file) through the format's exports as
// a host does, writes each to a second file and reads that back, and
// re-reads remembered records after SETPOSITION, which must give them again.
void RunFormat(const refcore::FormatDescriptor& format, const std::uint8_t* data,
               std::size_t size);

// Splits `data` into a query text (up to the first newline) and values (the
// other lines, spread over the fields); tokenizes, validates and matches,
// and checks every word's match against a plain byte-by-byte search.
void RunQuery(const std::uint8_t* data, std::size_t size);

}  // namespace fuzz

#endif  // FUZZ_HARNESS_H_
