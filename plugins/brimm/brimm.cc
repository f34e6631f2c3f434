#include "brimm.h"

#include <array>
#include <iterator>

#include "refcore/read_loop.h"
#include "refcore/value_store.h"

namespace brimm {
namespace {

using refcore::FieldIndex;
using refcore::LineRecord;
using refcore::Reference;
using refcore::Session;
using refcore::StoreKind;
using enum refcore::Field;

// Language, Copyright notice, Affiliation and Contact address have no
// letter: no line reads back into them, so they are not written. Letters not
// listed here go to Extra fields with the letter kept.
constexpr refcore::TagRule kTags[] = {
    {"T", kTitle, StoreKind::kAppend},
    {"A", kAuthors, StoreKind::kAppend},
    {"C", kCity, StoreKind::kAppend},
    {"J", kJournal, StoreKind::kAppend},
    {"B", kBook, StoreKind::kAppend},
    {"E", kEditors, StoreKind::kAppend},
    {"K", kKeywords, StoreKind::kAppend},
    {"R", kReportNumber, StoreKind::kAppend},
    {"D", kDate, StoreKind::kAppend},
    {"O", kOther, StoreKind::kAppend},
    {"I", kIssuer, StoreKind::kAppend},
    {"V", kVolume, StoreKind::kAppend},
    {"N", kNumber, StoreKind::kAppend},
    {"P", kPages, StoreKind::kAppend},
    {"X", kAbstract, StoreKind::kAppend},
};
const std::int16_t kUnknownLetter = refcore::UnknownTag(kTags);
constexpr refcore::TagIndex<std::size(kTags)> kTagIndex(kTags);

// "%T ": a percent sign, the letter and a blank.
constexpr refcore::LeadShape kLeadShape = {.beforeTag = "%", .tagWidth = 1, .afterTag = " "};
constexpr refcore::TagLeads<std::size(kTags)> kLeads(kTags, kLeadShape);

// An extra value as the reader keeps the line of a letter not in the
// table: the letter, then a blank and the value ("L value"), or the letter
// alone.
constexpr refcore::TagLineShape kTagLines = {
    .firstCharacter = refcore::TagCharacters::kAny,
    .otherCharacters = refcore::TagCharacters::kAny,
    .minTagLength = 1,
    .maxTagLength = 1,
    .markColumn = 1,
    .marks = "",
    .valueStart = refcore::ValueStart::kBlankOrEnd,
};

// The refer writer writes a value of up to 101 characters on one line and
// breaks a longer one at the last single blank among its first 101
// characters, dropping that blank. A continuation line that began with "%"
// would read as a tag line.
constexpr refcore::WrapRule kWrap = {
    .wholeLength = 101,
    .lastBreakOffset = 100,
    .continuationPrefix = "",
    .noContinuationStart = "%",
};

// The tag index of every letter (kUnknownLetter for those not in the
// table): every line passes here, so it is looked up rather than searched
// for.
constexpr std::array<std::int16_t, 256> kTagOfLetter = [] {
  std::array<std::int16_t, 256> tagOf{};
  tagOf.fill(refcore::UnknownTag(kTags));
  for (std::size_t i = std::size(kTags); i-- > 0;) {
    tagOf[static_cast<unsigned char>(kTags[i].tag[0])] = static_cast<std::int16_t>(i);
  }
  return tagOf;
}();
static_assert(kTagOfLetter[0] == refcore::UnknownTag(kTags),
              "no tag is the empty letter");

// "L " for every letter L: what a line of an unknown letter alone stores.
constexpr std::array<std::array<char, 3>, 256> kLetterAlone = [] {
  std::array<std::array<char, 3>, 256> alone{};
  for (std::size_t c = 0; c < alone.size(); ++c) {
    alone[c] = {static_cast<char>(c), ' ', '\0'};
  }
  return alone;
}();

// The tag index of `letter`, or kUnknownLetter.
std::int16_t LookupLetter(char letter) {
  return kTagOfLetter[static_cast<unsigned char>(letter)];
}

// Always inline: the record loop calls it for every line, and inline it
// keeps the line and its text in registers.
[[gnu::always_inline]] inline bool ClassifyLine(Session& in, LineRecord& record) {
  std::size_t length = 0;
  char* line = in.ReadLineInPlace(&length);
  if (line[0] == '%') {
    const char letter = line[1];
    const std::int16_t tag = LookupLetter(letter);
    // The character after the letter is skipped, whatever it is.
    const bool hasValue = letter != '\0' && line[2] != '\0';
    record.tag = tag;
    record.text = hasValue ? line + 3 : "";
    record.textLength = hasValue ? length - 3 : 0;
    if (tag == kUnknownLetter && letter != '\0') {
      // An unknown letter stays in front of the value: "L value". A letter
      // alone becomes "L " from a constant text (the line holds no room for
      // the blank; the frame copies a text that is not in the line).
      if (hasValue) {
        line[2] = ' ';
        record.text = line + 1;
        record.textLength = length - 1;
      } else {
        record.text = kLetterAlone[static_cast<unsigned char>(letter)].data();
        record.textLength = 2;
      }
    }
    return true;
  }
  return refcore::ClassifyAsContinuation(line, length, record);
}

// An extra value is a line "%L value" read back (kTagLines). Other extra
// values (whole lines of other formats) would read back as something else,
// such as "CY  - NETHERLANDS" as the City "Y  - NETHERLANDS", and are left
// out.
void WriteExtra(Session& out, const char* value) {
  if (!refcore::IsExtraLine(kTagLines, kTagIndex, value)) return;
  if (value[1] == '\0') {
    refcore::WriteTextLine(out, kLeadShape.beforeTag, value);
  } else {
    // The letter's lead, as kLeadShape makes it.
    const char lead[] = {kLeadShape.beforeTag[0], value[0], kLeadShape.afterTag[0]};
    refcore::WriteWrappedText(out, std::string_view(lead, 3), value + 2, kWrap);
  }
}

// Every lead is as long: a lead of a known length is copied without a
// call.
constexpr std::size_t kLeadLength = 3;
static_assert([] {
  for (const refcore::TagRule& rule : kTags) {
    if (refcore::TagLead(kLeadShape, rule.tag).view().size() != kLeadLength) return false;
  }
  return true;
}());

void WriteRef(Session& out, const Reference& ref) {
  for (FieldIndex field = 0; field < kExtraFields; ++field) {
    const std::string_view lead = kLeads.LeadOfField(field);
    if (lead.empty()) continue;
    refcore::WriteEachValue(out, ref, field, std::string_view(lead.data(), kLeadLength), kWrap);
  }
  refcore::ForEachValue(ref, kExtraFields,
                        [&](const char* value) { WriteExtra(out, value); });
  out.Write('\n');
}

}  // namespace

// Text ahead of the first tag line has no letter; like the other formats,
// the frame files it under Extra fields.
constexpr refcore::FormatDescriptor kFormat = {
    .moduleDescription = "Unix refer-format reference database manager",
    .displayName = "Refer",
    .extension = "REF",
    .classifyLine = ClassifyLine,
    .tags = kTags,
    .continuation = refcore::ContinuationRule::kJoin,
    .separator = " ",
    .writeRef = WriteRef,
    .readRecord = refcore::ReadRecordOf<kFormat, refcore::ValueStore>,
    .tagLines = kTagLines,
};

}  // namespace brimm
