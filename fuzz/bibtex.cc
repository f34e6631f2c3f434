// libFuzzer target for the BibTeX format: the checks every format gets
// (fuzz::RunFormat), then BibTeX's own round trip: the records of the input,
// written into one session and read back, are the same records (extra lines
// in any order: the identifiers come back first), and writing them again
// gives the same bytes; and the input as one text, escaped by the writer,
// decodes to itself.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "bibtex.h"
#include "harness.h"
#include "refcore/bibliography/bibtex.h"
#include "refcore/bibliography/bibtex_fields.h"
#include "refcore/streams.h"

namespace {

using fuzz::Values;

void Check(bool holds) {
  if (!holds) std::abort();
}

Values Sorted(Values values) {
  std::stable_sort(values.begin(), values.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  auto extras = std::find_if(values.begin(), values.end(),
                             [](const auto& v) { return v.first == refcore::kExtraFields; });
  if (extras != values.end()) std::sort(extras + 1, values.end());
  return values;
}

std::vector<Values> ReadEvery(std::string_view bytes) {
  std::vector<Values> records;
  refcore::OwnedSession session(refcore::OpenMemorySession(bytes));
  refcore::Reference ref(1 << 20);
  for (int guard = 0; guard < 100000; ++guard) {
    const bool more = refcore::exports::ReadRef(bibtex::kFormat, session.get(), &ref) != 0;
    if (!ref.IsEmpty()) records.push_back(fuzz::ValuesOf(ref));
    if (!more) break;
  }
  return records;
}

std::string WriteEvery(const std::vector<Values>& records) {
  std::string bytes;
  refcore::OwnedSession session(refcore::OpenStringSession(&bytes, refcore::LineEnd::kLf));
  for (const Values& values : records) {
    refcore::Reference ref(1 << 20);
    for (const auto& [field, text] : values) ref.AddValue(static_cast<refcore::FieldIndex>(field), text);
    refcore::exports::WriteRef(bibtex::kFormat, session.get(), &ref);
  }
  session.reset();
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::RunFormat(bibtex::kFormat, data, size);
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const std::vector<Values> records = ReadEvery(bytes);
  const std::string written = WriteEvery(records);
  const std::vector<Values> back = ReadEvery(written);
  Check(back.size() == records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    // Keys made unique come back as written; the rest as read.
    Values expected = records[i], got = back[i];
    std::erase_if(expected, [](const auto& v) { return v.second.starts_with("@"); });
    std::erase_if(got, [](const auto& v) { return v.second.starts_with("@"); });
    Check(Sorted(got) == Sorted(expected));
  }
  Check(WriteEvery(back) == written);

  // The text property, for a text a record can hold.
  std::string text(refcore::TrimmedView(bytes));
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = 'x';
  }
  Check(refcore::LatexToUtf8(refcore::BibtexExactText(text)) == text);
  return 0;
}
