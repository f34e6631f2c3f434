#include "zep.h"

#include <cstring>
#include <string>

#include "refcore/scan.h"

namespace zep {
namespace {

using refcore::AddIfEmpty;
using refcore::FieldIndex;
using refcore::LineRecord;
using refcore::Reference;
using refcore::Session;

constexpr const char* kTagTable[] = {"AU", "TI", "JN", "KP", "WA", "RF",
                                     "NA", "VO", "NO", "PG", "PY"};
constexpr std::int16_t kTagCount = 11;
constexpr std::int16_t kUnknownTag = 12;

enum Tag : std::int16_t { kAU, kTI, kJN, kKP, kWA, kRF, kNA, kVO, kNO, kPG, kPY };

bool IsAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The third character of a tag line is ':' or '-'.
bool HasTagMark(const char* line) {
  return line[0] != '\0' && line[1] != '\0' &&
         (line[2] == ':' || line[2] == '-');
}

bool ClassifyLine(Session& in, LineRecord& record) {
  in.ReadLine(record.line);
  const char* line = record.line;
  // "ER", "XYZ abc": a line that begins with a letter and is no tag line
  // ends the record, and is itself dropped.
  if (IsAsciiLetter(line[0]) && !HasTagMark(line)) return false;
  if (!refcore::ClassifyAsContinuation(line, record)) return false;
  const char* text = record.text;
  if (!HasTagMark(text)) return true;
  std::size_t tagLength = 0;
  record.tag = refcore::LookupLeadingTag(text, kTagTable, kTagCount,
                                         kUnknownTag, &tagLength);
  // The value follows the run of colons, hyphens, blanks and tabs.
  if (record.tag != kUnknownTag) {
    const char* value = text + tagLength;
    while (*value == ':' || *value == '-' || *value == ' ' || *value == '\t') {
      ++value;
    }
    record.text = value;
  }
  return true;
}

void StoreAuthors(char* text, Reference& ref) {
  const std::string_view all(text);
  const char separator =
      all.find(';') != std::string_view::npos ? ';' : ',';
  std::size_t at = 0;
  do {
    const std::size_t end = std::min(all.find(separator, at), all.size());
    // "Smith_J" is "Smith,J": each piece is changed in place once it has
    // been cut off, so that the new commas never separate authors.
    for (char* c = text + at; c != text + end; ++c) *c = *c == '_' ? ',' : *c;
    ref.AddValue(1, all.substr(at, end - at));
    at = end + 1;
  } while (at < all.size());
}

// "J AM CHEM SOC 1994 VOL.116 NO.3 PP.1234-1240", read as
// "%[^0123456789] %s VOL.%d NO.%d PP.%s": only the parts it gets to are
// stored.
void StoreJournal(std::string_view text, Reference& ref) {
  refcore::TextScanner scan(text);
  std::string_view journal, date, pages;
  refcore::ScannedInteger volume{}, number{};
  int count = 0;
  if (scan.RunNotIn("0123456789", &journal)) {
    ++count;
    scan.SkipSpace();
    if (scan.Word(&date)) {
      ++count;
      scan.SkipSpace();
      if (scan.Literal("VOL.") && scan.Integer(&volume)) {
        ++count;
        scan.SkipSpace();
        if (scan.Literal("NO.") && scan.Integer(&number)) {
          ++count;
          scan.SkipSpace();
          if (scan.Literal("PP.") && scan.Word(&pages)) ++count;
        }
      }
    }
  }
  if (count >= 1) ref.AddValue(3, journal);
  if (count >= 2) ref.AddValue(8, date);
  if (count >= 5) ref.AddValue(15, pages);
  if (count >= 3) ref.AddValue(13, volume.Printed());
  if (count >= 4) ref.AddValue(14, number.Printed());
}

void StoreValue(char* text, std::int16_t tag, Reference& ref) {
  switch (tag) {
    case kAU: StoreAuthors(text, ref); break;
    case kTI: ref.AddValue(0, text); break;
    case kJN: StoreJournal(text, ref); break;
    case kKP:
    case kWA:
    case kRF: ref.AddValue(6, text); break;
    case kNA: ref.AddValue(18, text); break;
    case kVO: AddIfEmpty(ref, 13, text); break;
    case kNO: AddIfEmpty(ref, 14, text); break;
    case kPG: AddIfEmpty(ref, 15, text); break;
    case kPY: AddIfEmpty(ref, 8, text); break;
    default: ref.AddValue(refcore::kExtraFields, text); break;
  }
}

// "TI: value", the further values indented by four blanks.
void WriteTagged(Session& out, const char* lead, const Reference& ref,
                 FieldIndex field) {
  refcore::WriteValueLines(out, ref, field, lead, "    ");
}

void WriteRef(Session& out, const Reference& ref) {
  WriteTagged(out, "TI: ", ref, 0);
  refcore::WriteJoinedLine(out, "AU: ", ref, 1, ";");
  WriteTagged(out, "NA: ", ref, 18);
  WriteTagged(out, "JN: ", ref, 3);
  WriteTagged(out, "VO: ", ref, 13);
  WriteTagged(out, "NO: ", ref, 14);
  WriteTagged(out, "PY: ", ref, 8);
  WriteTagged(out, "PG: ", ref, 15);
  out.Write("DT- ARTICLE\n");
  WriteTagged(out, "KP: ", ref, 6);
  refcore::WriteValueLines(out, ref, refcore::kExtraFields);
  out.Write('\n');
}

}  // namespace

const refcore::FormatDescriptor kFormat = {
    "Bath ZEP format reference database manager",
    "BIDS ZEP",
    "ZEP",
    ClassifyLine,
    StoreValue,
    refcore::ContinuationRule::kPerLine,
    "",
    WriteRef,
};

}  // namespace zep
