#include "harness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "refcore/citation_lines.h"
#include "refcore/platform.h"
#include "refcore/query.h"
#include "refcore/record.h"
#include "refcore/session.h"
#include "refcore/session_testing.h"
#include "refcore/streams.h"

namespace fuzz {
namespace {

using refcore::FieldIndex;
using refcore::Reference;
using refcore::Session;

// The pool of the records whose round trip is checked: room for every value
// of the longest input the fuzzers make, as reftool's records have. A record
// that lost values to a full pool is no record of its file.
constexpr std::uint32_t kRoundTripPool = 1 << 20;

// The records of kRoundTripPool bytes that the checks read into, kept from
// one input to the next: making one takes a megabyte (under
// AddressSanitizer a new mapping and its shadow), where Clear, which every
// READREF does first, hands the same block back. Per thread, as the tests
// may check in several.
struct RoundTripRecords {
  Reference input{kRoundTripPool};      // RunFormat's records of the input
  Reference reading{kRoundTripPool};    // ReadRecords' record
  Reference read{kRoundTripPool};       // CheckRoundTrip's record read back
  Reference readLf{kRoundTripPool};     // ... and read back from LF lines
  Reference readAgain{kRoundTripPool};  // ... and read back a second time
  Reference fields{kRoundTripPool};     // AddedExtras' record
};

RoundTripRecords& Scratch() {
  thread_local RoundTripRecords records;
  return records;
}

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

std::string Serialize(const Reference& ref) {
  std::string text;
  for (FieldIndex field = 0; field < refcore::kFieldCount; ++field) {
    refcore::ForEachValue(ref, field, [&](const char* value) {
      text += std::to_string(field);
      text += ':';
      text += value;
      text += '\n';
    });
  }
  return text;
}

struct ReadRecord {
  std::int32_t offset;
  std::string values;
  bool operator==(const ReadRecord&) const = default;
};

// Reads all records of `bytes`, as a host does; returns those that hold a
// value, with the offset each started at.
std::vector<ReadRecord> ReadAll(const refcore::FormatDescriptor& format,
                                std::string_view bytes, std::size_t lines) {
  namespace exports = refcore::exports;
  std::vector<ReadRecord> records;
  Session* session = refcore::OpenMemorySession(bytes);
  Check(session != nullptr, "open session");
  Reference ref;
  bool more = true;
  // READREFs that began within one line (CSL-JSON's items on one line).
  std::size_t withinLine = 0;
  std::int32_t lastOffset = -1;
  for (std::size_t calls = 0; more; ++calls) {
    // Every READREF that returns 1 consumes at least one line, or moves on
    // within the line it began in.
    Check(calls <= lines + 1 + withinLine, "READREF makes progress");
    const std::int32_t offset = exports::GetPosition(session);
    Check(calls == 0 || offset > lastOffset, "READREF moves on");
    if (calls > 0 && offset > lastOffset &&
        bytes.substr(static_cast<std::size_t>(lastOffset),
                     static_cast<std::size_t>(offset - lastOffset))
                .find('\n') == std::string_view::npos) {
      ++withinLine;
    }
    lastOffset = offset;
    more = exports::ReadRef(format, session, &ref) != 0;
    if (!ref.IsEmpty()) records.push_back({offset, Serialize(ref)});
  }
  exports::CloseSession(format, session);
  return records;
}

// Writes `ref` with the format's WRITEREF, as a file of its own with CR LF
// line ends, and returns the bytes.
std::string Written(const refcore::FormatDescriptor& format, const Reference& ref) {
  namespace exports = refcore::exports;
  std::string bytes;
  Session* session = refcore::OpenStringSession(&bytes);
  Check(session != nullptr, "open output");
  Check(exports::WriteRef(format, session, &ref) == 1, "WRITEREF");
  // Also writes what ends a file of the format.
  exports::CloseSession(format, session);
  return bytes;
}

// Reads every record of `bytes` with READREF; those that hold a value go to
// `records`, the last of them also to `last`.
std::vector<Values> ReadRecords(const refcore::FormatDescriptor& format,
                                std::string_view bytes, Reference& last) {
  namespace exports = refcore::exports;
  std::vector<Values> records;
  Session* session = refcore::OpenMemorySession(bytes);
  Check(session != nullptr, "open written bytes");
  Reference& ref = Scratch().reading;
  for (bool more = true; more;) {
    more = exports::ReadRef(format, session, &ref) != 0;
    if (ref.IsEmpty()) continue;
    records.push_back(ValuesOf(ref));
    last.Clear();
    for (const auto& [field, text] : records.back()) {
      last.AddValue(static_cast<FieldIndex>(field), text.c_str());
    }
  }
  exports::CloseSession(format, session);
  return records;
}

// `bytes` with each CR LF as LF.
std::string WithLfLineEnds(const std::string& bytes) {
  std::string lf;
  lf.reserve(bytes.size());
  std::size_t from = 0;
  for (std::size_t at; (at = bytes.find("\r\n", from)) != std::string::npos; from = at + 2) {
    lf.append(bytes, from, at - from);
    lf += '\n';
  }
  lf.append(bytes, from);
  return lf;
}

// What the format writes for a record without values and reads back: the
// lines it adds to every record ("DT   J"), cached per format.
const Values& FixedValues(const refcore::FormatDescriptor& format) {
  static std::map<const refcore::FormatDescriptor*, Values> cache;
  auto found = cache.find(&format);
  if (found != cache.end()) return found->second;
  Reference empty, last;
  const std::string written = Written(format, empty);
  const auto records = ReadRecords(format, written, last);
  return cache[&format] = records.empty() ? Values{} : records.front();
}

// The extra values that the format writes for `ref` beyond the ones it
// holds: those read back from `ref` written without its Extra fields, but
// with the journal title they give (`fullJournal`, or ""). A format may add
// a line that depends on the record (RIS's "TY  - JOUR" for a record with a
// journal).
std::vector<std::string> AddedExtras(const refcore::FormatDescriptor& format,
                                     const Reference& ref, const std::string& fullJournal) {
  Reference& fields = Scratch().fields;
  fields.Clear();
  Reference last;
  for (FieldIndex field = 0; field < refcore::kExtraFields; ++field) {
    refcore::ForEachValue(ref, field, [&](const char* value) { fields.AddValue(field, value); });
  }
  if (!fullJournal.empty()) fields.AddValue(refcore::kJournal, fullJournal);
  const std::string written = Written(format, fields);
  const auto records = ReadRecords(format, written, last);
  return records.empty() ? std::vector<std::string>{}
                         : ValuesIn(records.front(), refcore::kExtraFields);
}

// Takes one of each of `texts` out of `values`, where they are.
void TakeOut(const std::vector<std::string>& texts, std::vector<std::string>& values) {
  for (const std::string& text : texts) {
    const auto at = std::find(values.begin(), values.end(), text);
    if (at != values.end()) values.erase(at);
  }
}

}  // namespace

std::string MedicalAuthorReadBack(const std::string& text) {
  if (text.find(',') != std::string::npos) return text;
  std::string read = text;
  const std::size_t blank = read.rfind(' ');
  if (blank == std::string::npos) return "," + read;
  read[blank] = ',';
  return read;
}

namespace {

// The medical format's bytes without its author lines.
std::string WithoutAuthorLines(const std::string& bytes) {
  std::string kept;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t end = std::min(bytes.find('\n', at), bytes.size() - 1) + 1;
    if (bytes.compare(at, 6, "AU  - ") != 0) kept.append(bytes, at, end - at);
    at = end;
  }
  return kept;
}

// The values that a writer may give in place of a record's own, or beside
// them, where its format has a place for what the record's extra lines say
// (RIS's authors, journal titles and DOI of a record from another format):
// read from the record by the interpretation the writers share
// (refcore/citation_lines.h).
struct DerivedValues {
  // Each author followed by its full name, or by its "Family, Given";
  // then the collective authors.
  std::vector<std::string> authors;
  // The journals, then the full title and the abbreviation.
  std::vector<std::string> journals;
  std::string fullJournal;
  std::string doi;
  std::string url;
};

DerivedValues DerivedFrom(const Reference& ref) {
  DerivedValues derived;
  std::vector<std::string> lines, authors;
  refcore::ForEachValue(ref, refcore::kExtraFields, [&](const char* line) { lines.push_back(line); });
  refcore::ForEachValue(ref, refcore::kAuthors, [&](const char* author) { authors.push_back(author); });
  const std::vector<std::string_view> lineViews(lines.begin(), lines.end());
  const std::vector<std::string_view> authorViews(authors.begin(), authors.end());
  std::string reportDoi;
  refcore::ForEachValue(ref, refcore::kReportNumber, [&](const char* number) {
    if (reportDoi.empty()) reportDoi = refcore::BareDoi(number);
  });
  const refcore::CitationValues citation = refcore::ReadCitationLines(lineViews, reportDoi);
  const std::vector<std::string_view> fullNames(citation.fullNames.begin(),
                                                citation.fullNames.end());
  const std::vector<int> pairs = refcore::PairFullNames(authorViews, fullNames);
  for (std::size_t a = 0; a < authors.size(); ++a) {
    derived.authors.push_back(authors[a]);
    derived.authors.push_back(pairs[a] >= 0
                                  ? citation.fullNames[static_cast<std::size_t>(pairs[a])]
                                  : refcore::FamilyCommaGiven(authors[a]));
  }
  for (const std::string& name : citation.collectiveAuthors) derived.authors.push_back(name);
  refcore::ForEachValue(ref, refcore::kJournal,
                        [&](const char* journal) { derived.journals.push_back(journal); });
  derived.journals.push_back(citation.fullJournal);
  derived.journals.push_back(citation.journalAbbreviation);
  derived.fullJournal = citation.fullJournal;
  derived.doi = citation.doi;
  derived.url = citation.url;
  return derived;
}

}  // namespace

Values ValuesOf(const Reference& ref) {
  Values values;
  for (FieldIndex field = 0; field < refcore::kFieldCount; ++field) {
    refcore::ForEachValue(ref, field, [&](const char* value) {
      values.emplace_back(field, value);
    });
  }
  return values;
}

std::vector<std::string> ValuesIn(const Values& values, int field) {
  std::vector<std::string> texts;
  for (const auto& [f, text] : values) {
    if (f == field) texts.push_back(text);
  }
  return texts;
}

bool IsSubsequence(const std::vector<std::string>& part,
                   const std::vector<std::string>& whole) {
  std::size_t at = 0;
  for (const std::string& text : part) {
    while (at < whole.size() && whole[at] != text) ++at;
    if (at == whole.size()) return false;
    ++at;
  }
  return true;
}

std::string CheckRoundTrip(const refcore::FormatDescriptor& format,
                           const Reference& ref, Values* back) {
  back->clear();
  const std::string written = Written(format, ref);
  Reference& read = Scratch().read;
  read.Clear();
  const auto records = ReadRecords(format, written, read);
  if (records.size() > 1) {
    return "one record reads back as " + std::to_string(records.size());
  }
  // A value that ends with CR is written before the CR LF line end; only
  // CR LF line ends carry it.
  if (written.find("\r\r\n") == std::string::npos) {
    Reference& readLf = Scratch().readLf;
    readLf.Clear();
    if (ReadRecords(format, WithLfLineEnds(written), readLf) != records) {
      return "the file reads differently with LF line ends";
    }
  }
  if (records.empty()) {
    Reference empty;
    if (Written(format, empty) != written) {
      return "a record that reads back as nothing wrote more than nothing";
    }
    return "";
  }
  *back = records.front();
  const Values original = ValuesOf(ref);
  const Values& fixed = FixedValues(format);
  // The medical reader turns the last blank of an author into a comma.
  const bool authorsNormalized = std::strcmp(format.extension, "MED") == 0;
  const DerivedValues derivable = DerivedFrom(ref);
  // Whether a value came back that the writer derived (DerivedValues).
  bool derived = false;
  for (FieldIndex field = 0; field < refcore::kFieldCount; ++field) {
    std::vector<std::string> got = ValuesIn(*back, field);
    TakeOut(ValuesIn(fixed, field), got);
    std::vector<std::string> had = ValuesIn(original, field);
    if (authorsNormalized && field == 1) {
      for (std::string& author : had) author = MedicalAuthorReadBack(author);
    }
    bool kept = IsSubsequence(got, had);
    if (!kept && (field == refcore::kAuthors || field == refcore::kJournal)) {
      kept = derived =
          IsSubsequence(got, field == refcore::kAuthors ? derivable.authors : derivable.journals);
    }
    if (!kept && field == refcore::kExtraFields) {
      TakeOut(AddedExtras(format, ref, derivable.fullJournal), got);
      kept = IsSubsequence(got, had);
      if (!kept && !derivable.doi.empty()) {
        // A line of the DOI in the writer's own shape.
        std::erase_if(got, [&](const std::string& line) {
          const refcore::CitationLine read =
              refcore::ReadCitationLine(line, refcore::ExtraLineSource::kOther);
          return read.kind == refcore::CitationLineKind::kDoi && read.value == derivable.doi;
        });
        kept = derived = IsSubsequence(got, had);
      }
      if (!kept && !derivable.url.empty()) {
        // A line of the URL in RIS's shape, "UR  - url".
        std::erase_if(got, [&](const std::string& line) { return line == "UR  - " + derivable.url; });
        kept = derived = IsSubsequence(got, had);
      }
    }
    if (!kept) {
      return "field " + std::to_string(field) + " reads back with a value it did not hold";
    }
  }
  std::string again = Written(format, read);
  if (authorsNormalized) {
    // "AU  - Anonymous" reads back as ",Anonymous", written "AU  -  Anonymous".
    again = WithoutAuthorLines(again);
    if (again == WithoutAuthorLines(written)) return "";
  }
  if (again != written && derived) {
    // The derived values came back in the format's own places (RIS's full
    // journal title from T2 into Journal, written back as JO): from there on
    // the record writes as it reads.
    Reference& readAgain = Scratch().readAgain;
    readAgain.Clear();
    ReadRecords(format, again, readAgain);
    if (Written(format, readAgain) != again) {
      return "writing what was read back twice gives other bytes";
    }
    return "";
  }
  if (again != written) return "writing what was read back gives other bytes";
  return "";
}

void RunFormat(const refcore::FormatDescriptor& format, const std::uint8_t* data,
               std::size_t size) {
  namespace exports = refcore::exports;
  QuietMessages quiet;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t lines = 1;
  for (std::size_t i = 0; i < size; ++i) lines += data[i] == '\n' || data[i] == '\r';
  // ReadLine also splits lines longer than its limit.
  lines += size / Session::kMaxLineLength;
  // A BibTeX entry may begin in the line where another ended.
  for (std::size_t i = 0; i < size; ++i) lines += data[i] == '@';

  const std::vector<ReadRecord> records = ReadAll(format, input, lines);

  // The same bytes read a few at a time at a time, as from a pipe, ends its lines
  // across reads everywhere: the same records at the same offsets.
  if (size > 0) {
    const refcore::ScopedReadLimit pieces(1 + data[size / 2] % 64);
    Check(ReadAll(format, input, lines) == records, "records read in pieces are the same");
  }

  // Every record that was read writes and reads back losslessly.
  Session* in = refcore::OpenMemorySession(input);
  Check(in != nullptr, "open input");
  Reference& ref = Scratch().input;
  Values back;
  for (bool more = true; more;) {
    more = exports::ReadRef(format, in, &ref) != 0;
    if (ref.IsEmpty()) continue;
    const std::string failure = CheckRoundTrip(format, ref, &back);
    if (!failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());
    Check(failure.empty(), "a record reads back as it was written");
  }
  exports::CloseSession(format, in);

  // A record read again from its remembered offset is the same record. The
  // end of the file is sticky, so the records are visited in file order.
  // Records with the classic pool, as ReadAll read them.
  Session* reread = refcore::OpenMemorySession(input);
  Check(reread != nullptr, "open input again");
  Reference again;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i % 3 != 0 && i + 1 != records.size()) continue;
    exports::SetPosition(reread, records[i].offset);
    const bool more = exports::ReadRef(format, reread, &again) != 0;
    Check(Serialize(again) == records[i].values, "SETPOSITION re-reads the record");
    if (!more) break;
  }
  exports::CloseSession(format, reread);
}

namespace {

// The plain search is the referee, not code under test: its comparisons,
// which take a quarter of the query target's time when traced, tell the
// fuzzer nothing about the library.
#if defined(__clang__)
#define FUZZ_NOT_TRACED __attribute__((no_sanitize("coverage")))
#else
#define FUZZ_NOT_TRACED
#endif

FUZZ_NOT_TRACED char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// The plain search: the word inside one of the values, A to Z without case.
FUZZ_NOT_TRACED bool PlainContains(const std::vector<std::string>& values, const std::string& word) {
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
