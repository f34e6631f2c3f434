#include "kelpris.h"

#include <cstring>
#include <iterator>
#include <string>

#include "refcore/byte_runs.h"
#include "refcore/read_loop.h"
#include "refcore/scan.h"
#include "refcore/value_store.h"

namespace kelpris {
namespace {

using refcore::LineRecord;
using refcore::Reference;
using refcore::Session;
using refcore::StoreKind;
using enum refcore::Field;

constexpr refcore::TagRule kTags[] = {
    {"AU", kAuthors, StoreKind::kAuthors},
    {"TI", kTitle, StoreKind::kAppend},
    {"PY", kDate, StoreKind::kAppend},
    {"SO", kJournal, StoreKind::kSource},
    {"L3", kCopyrightNotice, StoreKind::kAppend},
    {"CS", kAffiliation, StoreKind::kAppend},
    {"LO", kContactAddress, StoreKind::kAppend},
    {"LA", kLanguage, StoreKind::kAppend},
};
const std::int16_t kUnknownTag = refcore::UnknownTag(kTags);
constexpr refcore::TagIndex<std::size(kTags)> kTagIndex(kTags);

// "TI   ": a two-character tag, padded with blanks to five.
constexpr refcore::LeadShape kLeadShape = {.beforeTag = "", .tagWidth = 5, .afterTag = ""};
constexpr refcore::TagLeads<std::size(kTags)> kLeads(kTags, kLeadShape);

// The tag lines an extra value is written back as: a two-character tag
// without blanks, then blanks and the value ("DT   J"), or the tag alone.
// Lines of other formats ("L English", "0 Book") are none.
constexpr refcore::TagLineShape kTagLines = {
    .firstCharacter = refcore::TagCharacters::kNoBlank,
    .otherCharacters = refcore::TagCharacters::kNoBlank,
    .minTagLength = 2,
    .maxTagLength = 2,
    .markColumn = 2,
    .marks = "",
    .valueStart = refcore::ValueStart::kBlankOrEnd,
};

// Always inline: the record loop calls it for every line, and inline it
// keeps the line and its text in registers.
[[gnu::always_inline]] inline bool ClassifyLine(Session& in, LineRecord& record) {
  std::size_t length = 0;
  const char* line = in.ReadLineInPlace(&length);
  if (line[0] == '\0' || line[0] == ' ' || line[0] == '\t') {
    return refcore::ClassifyAsContinuation(line, length, record);
  }
  // Any other line is a tag line, whatever its first character.
  std::size_t tagLength = 0;
  const std::int16_t tag = kTagIndex.LookupLeading(line, &tagLength);
  record.tag = tag;
  record.text = tag == kUnknownTag
                    ? line
                    : refcore::SkipBlanksAndTabs(line + tagLength);
  record.textLength = length - static_cast<std::size_t>(record.text - line);
  return true;
}

void StoreAuthors(char* value, std::size_t length, Reference& ref) {
  const std::string_view text(value, length);
  std::size_t at = 0;
  for (std::size_t end; (end = text.find(';', at)) != std::string_view::npos;
       at = end + 1) {
    refcore::ValueStore::Add(ref, kAuthors, text.substr(at, end - at));
  }
  refcore::ValueStore::Add(ref, kAuthors, text.substr(at));  // the rest, even when empty
}

constexpr refcore::ScanFormat kSourceFormat("%[^,], %d ( %d ) , %s");
constexpr refcore::ScanFormat kNumberFormat("%d");

// "J. Chem., 12(3), 100-110", read as "%[^,], %d ( %d ) , %s": only the
// parts it gets to are stored.
void StoreSource(std::string_view text, Reference& ref) {
  refcore::ScannedPart parts[4];
  const int count = refcore::ScanPatternOf<kSourceFormat>(text, parts).made;
  if (count >= 1) ref.AddValue(kJournal, parts[0].text);
  if (count >= 4) ref.AddValue(kPages, parts[3].text);
  if (count >= 2) ref.AddValue(kVolume, parts[1].number.Printed());
  if (count >= 3) ref.AddValue(kNumber, parts[2].number.Printed());
}

// Values are written on one line each; only a value longer than a line goes
// on in continuation lines (five blanks in front), broken at single blanks
// that the reader's join gives back.
constexpr refcore::WrapRule kWrap = {
    .wholeLength = Session::kMaxLineLength,
    .lastBreakOffset = Session::kMaxLineLength,
    .continuationPrefix = "     ",
    .noContinuationStart = "",
};

// The document-type line that every record carries ("DT" is not in the
// table). It reads back as an extra value, which the writer does not write
// a second time.
constexpr std::string_view kDocumentType = "DT   J";

// Replaces `*joined` with the authors of `ref` joined by "; ". An author is
// split off at ';' when read, so one that holds ';' is left out, as is one
// that cannot be written at all (a line end, blanks alone).
void JoinAuthors(const Reference& ref, std::string* joined) {
  joined->clear();
  const char* poolEnd = ref.PoolEnd();
  refcore::ForEachValue(ref, kAuthors, [&](const char* value) {
    // The author's end, or the ';' or line end that keeps it out.
    const std::size_t length = refcore::LengthWithoutAny(value, poolEnd, ';', '\n', ';');
    if (length == refcore::kHoldsOneOf) return;
    const std::string_view author(value, length);
    // Blanks alone, the rare case, are looked for only behind a first blank.
    if ((author.empty() || refcore::IsBlankOrTab(author[0])) &&
        !refcore::IsWritableText(author)) {
      return;
    }
    if (!joined->empty()) joined->append("; ");
    joined->append(author);
  });
}

// Whether `text` is a number that the source scan reads and prints back as
// it stands ("%d"): "12" is, "012" and "+12" are not.
bool ReadsBackAsNumber(std::string_view text) {
  refcore::ScannedPart number[1];
  return refcore::ScanPatternOf<kNumberFormat>(text, number).made == 1 &&
         number[0].text.size() == text.size() &&
         number[0].number.Printed() == text;
}

bool HoldsScanSpace(std::string_view text) {
  return text.find_first_of(" \t\r\v\f\n") != std::string_view::npos;
}

// "J. Chem., 12(3), 100-110": the scan reads each part only after all
// parts before it, so the line ends at the first part that is missing or
// would not read back as it stands (a record without an issue number keeps
// its journal and volume and loses its pages). A journal that holds ','
// cannot be written at all.
// Replaces `*line` with the source line of `ref`, empty when there is none.
void BuildSourceLine(const Reference& ref, std::string* line) {
  line->clear();
  const std::string_view journal = refcore::FirstText(ref, kJournal);
  if (!refcore::IsWritableText(journal) ||
      journal.find(',') != std::string_view::npos) {
    return;
  }
  line->append(journal);
  const std::string_view volume = refcore::FirstText(ref, kVolume);
  if (!ReadsBackAsNumber(volume)) return;
  line->append(", ").append(volume);
  const std::string_view number = refcore::FirstText(ref, kNumber);
  if (!ReadsBackAsNumber(number)) return;
  line->append("(").append(number).append(")");
  const std::string_view pages = refcore::FirstText(ref, kPages);
  if (pages.empty() || HoldsScanSpace(pages)) return;
  line->append(", ").append(pages);
}

// The line the writer joins the authors, then the source, in: kept in the
// session from record to record, so that writing needs no allocation.
struct JoinedLine {
  std::string text;
};

void WriteRef(Session& out, const Reference& ref) {
  refcore::WriteEachValue(out, ref, kLeads.Of(kCopyrightNotice), kWrap);
  refcore::WriteEachValue(out, ref, kLeads.Of(kTitle), kWrap);
  std::string& joined = out.Kept<JoinedLine>().text;
  JoinAuthors(ref, &joined);
  refcore::WriteWrappedText(out, kLeads.Of(kAuthors).lead, joined, kWrap);
  refcore::WriteEachValue(out, ref, kLeads.Of(kAffiliation), kWrap);
  refcore::WriteEachValue(out, ref, kLeads.Of(kContactAddress), kWrap);
  BuildSourceLine(ref, &joined);
  refcore::WriteWrappedText(out, kLeads.Of(kJournal).lead, joined, kWrap);
  out.Write(kDocumentType);
  out.Write('\n');
  refcore::WriteEachValue(out, ref, kLeads.Of(kDate), kWrap);
  refcore::WriteEachValue(out, ref, kLeads.Of(kLanguage), kWrap);
  // Extra values that are lines of this format read back as themselves.
  refcore::ForEachValueButFirst(ref, kExtraFields, kDocumentType, [&](const char* value) {
    if (refcore::IsExtraLine(kTagLines, kTagIndex, value)) {
      refcore::WriteWrappedText(out, "", value, kWrap);
    }
  });
  out.Write('\n');
}

}  // namespace

constexpr refcore::FormatDescriptor kFormat = {
    .moduleDescription = "Chemical Abstracts format reference database manager",
    .displayName = "Chemical Abstracts",
    .extension = "CA",
    .classifyLine = ClassifyLine,
    .tags = kTags,
    .storeAuthors = StoreAuthors,
    .storeSource = StoreSource,
    .continuation = refcore::ContinuationRule::kJoin,
    .separator = " ",
    .writeRef = WriteRef,
    .readRecord = refcore::ReadRecordOf<kFormat, refcore::ValueStore>,
    .tagLines = kTagLines,
};

}  // namespace kelpris
