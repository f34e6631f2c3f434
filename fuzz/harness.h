// What the fuzz targets do with one input, shared with the tests that replay
// the saved inputs. Each check that fails aborts, so that the fuzzer keeps
// the input.
#ifndef FUZZ_HARNESS_H_
#define FUZZ_HARNESS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "refcore/frame.h"

namespace fuzz {

// One record's values as (field, text) pairs, in field order and list order.
using Values = std::vector<std::pair<int, std::string>>;

// Values of `ref`, as Values.
Values ValuesOf(const refcore::Reference& ref);

// The texts of `values` that belong to `field`, in order.
std::vector<std::string> ValuesIn(const Values& values, int field);

// Whether `part` is `whole` with some texts left out, in the same order.
bool IsSubsequence(const std::vector<std::string>& part,
                   const std::vector<std::string>& whole);

// Writes `ref` with `format` (WRITEREF) and reads the output back (READREF),
// as CR LF and as LF, and checks that it reads back losslessly: at most one
// record; in each field, the values that come back are values of `ref` in
// the same field, in the same order (besides the lines the writer adds to
// every record, or to records with the same fields, which may read back as
// what they are, and the values a writer derives from what the record's
// extra lines say, as refcore/citation_lines.h reads them: an author's full
// name or "Family, Given" in its place, collective authors behind the
// authors, the journal's full title and abbreviation behind its journals,
// a line of its DOI); and writing what was read gives the same bytes again
// (where derived values came back, from the second writing on). The
// medical reader turns an author "Smith J" into "Smith,J": its authors are
// compared by count only.
// Returns "" when all holds, else what failed; `back` receives the values
// read back (none when no record came back).
std::string CheckRoundTrip(const refcore::FormatDescriptor& format,
                           const refcore::Reference& ref, Values* back);

// Reads every record of `data` (a file's bytes, from memory) through the
// format's exports as a host does, checks that each writes and reads back
// losslessly (CheckRoundTrip), and re-reads remembered records after
// SETPOSITION, which must give them again.
void RunFormat(const refcore::FormatDescriptor& format, const std::uint8_t* data,
               std::size_t size);

// Splits `data` into a query text (up to the first newline) and values (the
// other lines, spread over the fields); tokenizes, validates and matches,
// and checks every word's match against a plain byte-by-byte search.
void RunQuery(const std::uint8_t* data, std::size_t size);

// The author `text` as the medical format reads it back: the reader turns
// the last blank of a name without a comma into one ("Smith JA" as
// "Smith,JA", "Anonymous" as ",Anonymous"); a name with a comma stays.
std::string MedicalAuthorReadBack(const std::string& text);

}  // namespace fuzz

#endif  // FUZZ_HARNESS_H_
