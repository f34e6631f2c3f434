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

void WriteRef(Session& out, const Reference& ref) {
  refcore::WriteValueLines(out, ref, 16, "L3   ");
  refcore::WriteValueLines(out, ref, 0, "TI   ");
  refcore::WriteJoinedLine(out, "AU   ", ref, 1, "; ");
  refcore::WriteValueLines(out, ref, 17, "CS   ");
  refcore::WriteValueLines(out, ref, 18, "LO   ");
  // Always one line, even when its fields are empty.
  refcore::WriteFirstTexts(out, ref, "SO   ",
                           {{3, ", "}, {13, "("}, {14, "), "}, {15, "\n"}});
  out.Write("DT   J\n");
  refcore::WriteValueLines(out, ref, 8, "PY   ");
  refcore::WriteValueLines(out, ref, 12, "LA   ");
  refcore::WriteValueLines(out, ref, refcore::kExtraFields);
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
