#include "zep.h"

#include <cstring>
#include <iterator>
#include <string>

#include "refcore/byte_runs.h"
#include "refcore/read_loop.h"
#include "refcore/scan.h"
#include "refcore/short_copy.h"
#include "refcore/value_store.h"

namespace zep {
namespace {

using refcore::FieldIndex;
using refcore::LineRecord;
using refcore::Reference;
using refcore::Session;
using refcore::StoreKind;
using enum refcore::Field;

constexpr refcore::TagRule kTags[] = {
    {"AU", kAuthors, StoreKind::kAuthors},
    {"TI", kTitle, StoreKind::kAppend},
    {"JN", kJournal, StoreKind::kSource},
    {"KP", kKeywords, StoreKind::kAppend},
    {"WA", kKeywords, StoreKind::kAppend},
    {"RF", kKeywords, StoreKind::kAppend},
    {"NA", kContactAddress, StoreKind::kAppend},
    {"VO", kVolume, StoreKind::kFirstOnly},
    {"NO", kNumber, StoreKind::kFirstOnly},
    {"PG", kPages, StoreKind::kFirstOnly},
    {"PY", kDate, StoreKind::kFirstOnly},
};
const std::int16_t kUnknownTag = refcore::UnknownTag(kTags);
constexpr refcore::TagIndex<std::size(kTags)> kTagIndex(kTags);

// "TI: ": the tag, a colon and a blank.
constexpr refcore::LeadShape kLeadShape = {.beforeTag = "", .tagWidth = 2, .afterTag = ": "};
constexpr refcore::TagLeads<std::size(kTags)> kLeads(kTags, kLeadShape);

// A tag line as the classifier tells one: a first character that is no
// blank, any second one, then ':' or '-'.
constexpr refcore::TagLineShape kTagLines = {
    .firstCharacter = refcore::TagCharacters::kNoBlank,
    .otherCharacters = refcore::TagCharacters::kAny,
    .minTagLength = 2,
    .maxTagLength = 2,
    .markColumn = 2,
    .marks = ":-",
    .valueStart = refcore::ValueStart::kAnything,
};

bool IsAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The third character of a tag line is ':' or '-'.
bool HasTagMark(const char* line) {
  return line[0] != '\0' && line[1] != '\0' &&
         (line[2] == ':' || line[2] == '-');
}

// A line whose text (after any indent, from `text` on) is a tag line: its
// tag and value. Out of line, so that the record loop keeps the continuation
// lines' short way in registers.
[[gnu::noinline]] bool ClassifyTagLine(const char* line, std::size_t length,
                                       LineRecord& record) {
  const char* text = record.text;
  std::size_t tagLength = 0;
  record.tag = kTagIndex.LookupLeading(text, &tagLength);
  // The value follows the run of colons, hyphens, blanks and tabs.
  if (record.tag != kUnknownTag) {
    const char* value = text + tagLength;
    while (*value == ':' || *value == '-' || *value == ' ' || *value == '\t') {
      ++value;
    }
    record.text = value;
    record.textLength = length - static_cast<std::size_t>(value - line);
  }
  return true;
}

[[gnu::always_inline]] inline bool ClassifyLine(Session& in, LineRecord& record) {
  std::size_t length = 0;
  const char* line = in.ReadLineInPlace(&length);
  // "ER", "XYZ abc": a line that begins with a letter and is no tag line
  // ends the record, and is itself dropped.
  if (IsAsciiLetter(line[0]) && !HasTagMark(line)) return false;
  if (!refcore::ClassifyAsContinuation(line, length, record)) return false;
  if (!HasTagMark(record.text)) return true;
  return ClassifyTagLine(line, length, record);
}

void StoreAuthors(char* text, std::size_t length, Reference& ref) {
  char* const end = text + length;
  // "Smith_J" is "Smith,J". The new commas must never separate authors: in
  // a list cut at ';' (the usual one) they cannot, and every underscore is
  // changed at once; in one cut at ',' each author is changed as it is cut
  // off.
  const bool semicolons = std::memchr(text, ';', length) != nullptr;
  if (semicolons) {
    for (char* c = text; c != end; ++c) *c = *c == '_' ? ',' : *c;
  }
  char* author = text;
  while (true) {
    char* c = author;
    if (semicolons) {
      c = static_cast<char*>(std::memchr(author, ';', static_cast<std::size_t>(end - author)));
      if (c == nullptr) c = end;
    } else {
      while ((c += refcore::FindFirstOf(c, static_cast<std::size_t>(end - c), ',', '_', ',')) !=
                 end &&
             *c == '_') {
        *c++ = ',';
      }
    }
    refcore::ValueStore::Add(ref, kAuthors,
                             std::string_view(author, static_cast<std::size_t>(c - author)));
    if (c == end || c + 1 == end) break;
    author = c + 1;
  }
}

constexpr refcore::ScanFormat kJournalFormat("%[^0123456789] %s VOL.%d NO.%d PP.%s");

// "J AM CHEM SOC 1994 VOL.116 NO.3 PP.1234-1240", read as
// "%[^0123456789] %s VOL.%d NO.%d PP.%s": only the parts it gets to are
// stored.
void StoreJournal(std::string_view text, Reference& ref) {
  refcore::ScannedPart parts[5];
  const int count = refcore::ScanPatternOf<kJournalFormat>(text, parts).made;
  if (count >= 1) ref.AddValue(kJournal, parts[0].text);
  if (count >= 2) ref.AddValue(kDate, parts[1].text);
  if (count >= 5) ref.AddValue(kPages, parts[4].text);
  if (count >= 3) ref.AddValue(kVolume, parts[2].number.Printed());
  if (count >= 4) ref.AddValue(kNumber, parts[3].number.Printed());
}

// The document-type line that every record carries ("DT" is not in the
// table). It reads back as an extra value, which the writer does not write
// a second time.
constexpr std::string_view kDocumentType = "DT- ARTICLE";

constexpr std::string_view kIndent = "    ";

bool IsTagMark(char c) { return c == ':' || c == '-'; }

// A tag line's value begins after the run of colons, hyphens, blanks and
// tabs behind the tag, so it must not begin with one of them.
// (Whether the value can be written at all, WriteTextLine tells.)
bool FitsTagLine(const char* value) {
  return value[0] != '\0' && !IsTagMark(value[0]) &&
         !refcore::IsBlankOrTab(value[0]);
}

// An indented line whose third character (after the indent) is a mark is a
// tag line, not a further value.
bool FitsIndentedLine(const char* value) {
  return value[0] != '\0' && !refcore::IsBlankOrTab(value[0]) &&
         !(value[1] != '\0' && IsTagMark(value[2]));
}

// "TI: value", each further value indented by four blanks, or on a tag line
// of its own when it would not read back from an indented line. For fields
// whose every line adds a value; only the values for which `keep` holds
// (all when it is null). Returns whether a line was written.
bool WriteValues(Session& out, const Reference& ref, refcore::FieldLead tagged,
                 bool (*keep)(const char*) = nullptr) {
  const std::string_view lead = tagged.lead;
  bool tagWritten = false;
  refcore::ForEachValue(ref, tagged.field, [&](const char* value) {
    if (keep != nullptr && !keep(value)) return;
    if (tagWritten && FitsIndentedLine(value) &&
        refcore::WriteTextLine(out, kIndent, value)) {
      return;
    }
    if (FitsTagLine(value) && refcore::WriteTextLine(out, lead, value)) {
      tagWritten = true;
    }
  });
  return tagWritten;
}

// The reader keeps only the first "VO", "NO", "PY" and "PG" value it meets:
// further values are not written. Always inline, so that each call's
// constant lead folds into its line writes.
[[gnu::always_inline]] inline void WriteFirst(Session& out, const Reference& ref,
                                              refcore::FieldLead tagged) {
  refcore::WriteFirstWritable(ref, tagged.field, [&](const char* value) {
    return FitsTagLine(value) && refcore::WriteTextLine(out, tagged.lead, value);
  });
}

// The author `value` (which lies in a pool ending at `poolEnd`) as written,
// or an empty view when it cannot be: authors are split at ';' (or at ','
// when the line holds no ';'), and '_' reads as ','. Whether it may also
// begin a line is FitsTagLine's to say.
std::string_view WritableAuthor(const char* value, const char* poolEnd) {
  if (value[0] == '\0' || refcore::IsBlankOrTab(value[0])) return {};
  const std::size_t length = refcore::LengthWithoutAny(value, poolEnd, ';', '_', '\n');
  return length != refcore::kHoldsOneOf ? std::string_view(value, length) : std::string_view();
}

// Authors joined by ";", as many to a line as fit; a line that holds ','
// but no ';' gets a closing ';', so that it is split at ';' and not at the
// commas (a separator at the end adds nothing).
void WriteAuthors(Session& out, const Reference& ref) {
  constexpr std::string_view kLead = kLeads.Of(kAuthors).lead;
  constexpr std::size_t kRoom = Session::kMaxLineLength - kLead.size() - 1;
  // The line being joined, with room for its closing ';' and a NUL; on the
  // stack, which costs nothing to take.
  char line[kRoom + 2];
  std::size_t length = 0;
  std::size_t authors = 0;
  bool first = true;
  auto flush = [&] {
    if (authors == 0) return;
    // Authors hold no ';': a line of one author holds none.
    if (authors == 1 && std::memchr(line, ',', length) != nullptr) line[length++] = ';';
    line[length] = '\0';
    const std::string_view text(line, length);
    if (first || !FitsIndentedLine(line) || !refcore::WroteLineWithoutLineEnd(out, kIndent, text)) {
      refcore::WroteLineWithoutLineEnd(out, kLead, text);
    }
    first = false;
    length = 0;
    authors = 0;
  };
  const char* poolEnd = ref.PoolEnd();
  refcore::ForEachValue(ref, kAuthors, [&](const char* value) {
    const std::string_view author = WritableAuthor(value, poolEnd);
    if (author.empty() || author.size() > kRoom) return;
    // An author that begins with ':' or '-' would lose it at the start of
    // a line (the reader skips the marks after the tag), but not behind
    // another author's ';'.
    const bool beginsLine = FitsTagLine(value);
    if (authors == 0 && !beginsLine) return;
    if (authors != 0 && length + 1 + author.size() > kRoom) {
      if (!beginsLine) return;
      flush();
    }
    if (authors != 0) line[length++] = ';';
    refcore::short_copy::CopyShortOrLong(author.data(), author.size(), line + length);
    length += author.size();
    ++authors;
  });
  flush();
}

void WriteRef(Session& out, const Reference& ref) {
  WriteValues(out, ref, kLeads.Of(kTitle));
  WriteAuthors(out, ref);
  WriteValues(out, ref, kLeads.Of(kContactAddress));
  // The journal line is scanned up to its first digit.
  WriteValues(out, ref, kLeads.Of(kJournal), refcore::FitsBeforeFirstDigit);
  WriteFirst(out, ref, kLeads.Of(kVolume));
  WriteFirst(out, ref, kLeads.Of(kNumber));
  WriteFirst(out, ref, kLeads.Of(kDate));
  WriteFirst(out, ref, kLeads.Of(kPages));
  out.Write(kDocumentType);
  out.Write('\n');
  // Whether the last tag line written is one of a tag not in the table.
  bool afterExtraTag = !WriteValues(out, ref, kLeads.Of(kKeywords));
  // An extra value that is a tag line of a tag not in the table is written
  // as that line. Another extra value reads back as an extra value only
  // from an indented line right after such a line (the document-type line
  // is one); elsewhere it is left out, since it would end the record or
  // continue the tag before it.
  refcore::ForEachValueButFirst(ref, kExtraFields, kDocumentType, [&](const char* value) {
    if (refcore::IsExtraLine(kTagLines, kTagIndex, value)) {
      afterExtraTag = refcore::WriteTextLine(out, "", value) || afterExtraTag;
    } else if (afterExtraTag && FitsIndentedLine(value)) {
      refcore::WriteTextLine(out, kIndent, value);
    }
  });
  out.Write('\n');
}

}  // namespace

constexpr refcore::FormatDescriptor kFormat = {
    .moduleDescription = "Bath ZEP format reference database manager",
    .displayName = "BIDS ZEP",
    .extension = "ZEP",
    .classifyLine = ClassifyLine,
    .tags = kTags,
    .storeAuthors = StoreAuthors,
    .storeSource = StoreJournal,
    .continuation = refcore::ContinuationRule::kPerLine,
    .separator = "",
    .writeRef = WriteRef,
    .readRecord = refcore::ReadRecordOf<kFormat, refcore::ValueStore>,
    .tagLines = kTagLines,
};

}  // namespace zep
