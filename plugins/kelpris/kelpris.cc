#include "kelpris.h"

#include <cstring>
#include <string>

#include "refcore/scan.h"

namespace kelpris {
namespace {

using refcore::FieldIndex;
using refcore::LineRecord;
using refcore::Reference;
using refcore::Session;

constexpr const char* kTagTable[] = {"AU", "TI", "PY", "SO",
                                     "L3", "CS", "LO", "LA"};
constexpr std::int16_t kTagCount = 8;
constexpr std::int16_t kUnknownTag = 9;

enum Tag : std::int16_t { kAU, kTI, kPY, kSO, kL3, kCS, kLO, kLA };

bool ClassifyLine(Session& in, LineRecord& record) {
  in.ReadLine(record.line);
  const char* line = record.line;
  if (line[0] == '\0' || line[0] == ' ' || line[0] == '\t') {
    return refcore::ClassifyAsContinuation(line, record);
  }
  // Any other line is a tag line, whatever its first character.
  std::size_t tagLength = 0;
  const std::int16_t tag = refcore::LookupLeadingTag(
      line, kTagTable, kTagCount, kUnknownTag, &tagLength);
  record.tag = tag;
  record.text = tag == kUnknownTag
                    ? line
                    : refcore::SkipBlanksAndTabs(line + tagLength);
  return true;
}

void StoreAuthors(std::string_view text, Reference& ref) {
  std::size_t at = 0;
  for (std::size_t end; (end = text.find(';', at)) != std::string_view::npos;
       at = end + 1) {
    ref.AddValue(1, text.substr(at, end - at));
  }
  ref.AddValue(1, text.substr(at));  // the rest, even when empty
}

// "J. Chem., 12(3), 100-110", read as "%[^,], %d ( %d ) , %s": only the
// parts it gets to are stored.
void StoreSource(std::string_view text, Reference& ref) {
  refcore::TextScanner scan(text);
  std::string_view journal, pages;
  refcore::ScannedInteger volume{}, number{};
  int count = 0;
  if (scan.RunNotIn(",", &journal)) {
    ++count;
    if (scan.Literal(",") && scan.Integer(&volume)) {
      ++count;
      scan.SkipSpace();
      if (scan.Literal("(") && scan.Integer(&number)) {
        ++count;
        scan.SkipSpace();
        if (scan.Literal(")")) {
          scan.SkipSpace();
          if (scan.Literal(",") && scan.Word(&pages)) ++count;
        }
      }
    }
  }
  if (count >= 1) ref.AddValue(3, journal);
  if (count >= 4) ref.AddValue(15, pages);
  if (count >= 2) ref.AddValue(13, volume.Printed());
  if (count >= 3) ref.AddValue(14, number.Printed());
}

void StoreValue(char* text, std::int16_t tag, Reference& ref) {
  switch (tag) {
    case kAU: StoreAuthors(text, ref); break;
    case kTI: ref.AddValue(0, text); break;
    case kPY: ref.AddValue(8, text); break;
    case kSO: StoreSource(text, ref); break;
    case kL3: ref.AddValue(16, text); break;
    case kCS: ref.AddValue(17, text); break;
    case kLO: ref.AddValue(18, text); break;
    case kLA: ref.AddValue(12, text); break;
    default: ref.AddValue(refcore::kExtraFields, text); break;
  }
}

// Values are written on one line each; only a value longer than a line goes
// on in continuation lines (five blanks in front), broken at single blanks
// that the reader's join gives back.
constexpr refcore::WrapRule kWrap = {refcore::Session::kMaxLineLength,
                                     refcore::Session::kMaxLineLength, "     ",
                                     ""};

// The document-type line that every record carries. It reads back as an
// extra value, which the writer does not write a second time.
constexpr std::string_view kDocumentType = "DT   J";

// An author is split off at ';' when read, so one that holds ';' cannot be
// written.
bool IsWritableAuthor(std::string_view author) {
  return refcore::IsWritableText(author) &&
         author.find(';') == std::string_view::npos;
}

// Whether `text` is a number that the source scan reads and prints back as
// it stands ("%d"): "12" is, "012" and "+12" are not.
bool ReadsBackAsNumber(std::string_view text) {
  refcore::TextScanner scan(text);
  refcore::ScannedInteger number;
  return scan.Integer(&number) &&
         number.digits.size() == text.size() && number.Printed() == text;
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
  const std::string_view journal = refcore::FirstText(ref, 3);
  if (!refcore::IsWritableText(journal) ||
      journal.find(',') != std::string_view::npos) {
    return;
  }
  line->append(journal);
  const std::string_view volume = refcore::FirstText(ref, 13);
  if (!ReadsBackAsNumber(volume)) return;
  line->append(", ").append(volume);
  const std::string_view number = refcore::FirstText(ref, 14);
  if (!ReadsBackAsNumber(number)) return;
  line->append("(").append(number).append(")");
  const std::string_view pages = refcore::FirstText(ref, 15);
  if (pages.empty() || HoldsScanSpace(pages)) return;
  line->append(", ").append(pages);
}

// An extra value is written as a line of its own when it is a line of this
// format that reads back as the same extra value: a two-character tag that
// is not in the table, then blanks and the value ("DT   J"). Lines of other
// formats ("L English", "0 Book") are left out.
bool IsExtraLine(const char* value) {
  std::size_t tagLength = 0;
  return value[0] != '\0' && value[1] != '\0' &&
         !refcore::IsBlankOrTab(value[0]) && !refcore::IsBlankOrTab(value[1]) &&
         (value[2] == '\0' || value[2] == ' ') &&
         refcore::LookupLeadingTag(value, kTagTable, kTagCount, kUnknownTag,
                                   &tagLength) == kUnknownTag;
}

void WriteRef(Session& out, const Reference& ref) {
  refcore::WriteEachValue(out, ref, 16, "L3   ", kWrap);
  refcore::WriteEachValue(out, ref, 0, "TI   ", kWrap);
  // Kept from record to record, so that writing needs no allocation.
  static std::string joined;
  refcore::JoinValues(ref, 1, "; ", IsWritableAuthor, &joined);
  refcore::WriteWrappedText(out, "AU   ", joined, kWrap);
  refcore::WriteEachValue(out, ref, 17, "CS   ", kWrap);
  refcore::WriteEachValue(out, ref, 18, "LO   ", kWrap);
  BuildSourceLine(ref, &joined);
  refcore::WriteWrappedText(out, "SO   ", joined, kWrap);
  out.Write(kDocumentType);
  out.Write('\n');
  refcore::WriteEachValue(out, ref, 8, "PY   ", kWrap);
  refcore::WriteEachValue(out, ref, 12, "LA   ", kWrap);
  bool documentTypePending = true;
  refcore::ForEachValue(ref, refcore::kExtraFields, [&](const char* value) {
    if (documentTypePending && value == kDocumentType) {
      documentTypePending = false;
      return;
    }
    if (IsExtraLine(value)) refcore::WriteWrappedText(out, "", value, kWrap);
  });
  out.Write('\n');
}

}  // namespace

const refcore::FormatDescriptor kFormat = {
    "Chemical Abstracts format reference database manager",
    "Chemical Abstracts",
    "CA",
    ClassifyLine,
    StoreValue,
    refcore::ContinuationRule::kJoin,
    " ",
    WriteRef,
};

}  // namespace kelpris
