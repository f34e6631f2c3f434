#include "morvane.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

#include "refcore/byte_runs.h"
#include "refcore/read_loop.h"
#include "refcore/scan.h"
#include "refcore/short_copy.h"
#include "refcore/value_store.h"

namespace morvane {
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
    {"DP", kDate, StoreKind::kFirstOnly},
    {"SO", kJournal, StoreKind::kSource},
    {"PG", kPages, StoreKind::kFirstOnly},
    {"VI", kVolume, StoreKind::kFirstOnly},
    {"MH", kKeywords, StoreKind::kAppend},
    {"AB", kAbstract, StoreKind::kAppend},
    {"LA", kLanguage, StoreKind::kAppend},
    {"AD", kContactAddress, StoreKind::kAppend},
    // The issue number, as PubMed gives it ("5", "1-2", "1 Pt 3",
    // "Suppl_1"); the source line's "12(3)" gives one only when no IP line
    // came first.
    {"IP", kNumber, StoreKind::kFirstOnly},
};
const std::int16_t kUnknownTag = refcore::UnknownTag(kTags);
constexpr refcore::TagIndex<std::size(kTags)> kTagIndex(kTags);
constexpr std::int16_t kSourceTag = refcore::TagPosition(kTags, "SO");

// "AU  - ", "PMID- ": the tag padded with blanks to four, a hyphen and a
// blank.
constexpr refcore::LeadShape kLeadShape = {.beforeTag = "", .tagWidth = 4, .afterTag = "- "};
constexpr refcore::TagLeads<std::size(kTags)> kLeads(kTags, kLeadShape);

// The tag lines an extra value is written back as: a tag of one to four
// characters (not a record number), padded with blanks to four, a hyphen
// and a blank ("CY  - NETHERLANDS", "PMID- 123", "MHDA- 2006"). The reader
// takes the whole tag: "MHDA- ..." is an extra line, "MH  - " a keyword.
// Lines of other formats are none: EndNote's "0 Book" would end the
// record, "AB   text" would become an abstract, "U URL" is no line of this
// format.
constexpr refcore::TagLineShape kTagLines = {
    .firstCharacter = refcore::TagCharacters::kNoBlankHyphenOrDigit,
    .otherCharacters = refcore::TagCharacters::kNoBlankOrHyphen,
    .minTagLength = 1,
    .maxTagLength = 4,
    .markColumn = 4,
    .marks = "-",
    .valueStart = refcore::ValueStart::kBlankOrEnd,
};

// A value of up to 74 characters is written on one line; a longer one
// breaks at the last single blank among its first 75 characters, which is
// dropped (the reader joins the lines with one blank). Continuation lines
// start with six blanks.
constexpr refcore::WrapRule kWrap = {
    .wholeLength = 74,
    .lastBreakOffset = 74,
    .continuationPrefix = "      ",
    .noContinuationStart = "",
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A tag line of another shape than "XY  - value". The tag is everything in
// front of the blanks and the hyphen after it: "AU" in "AU  - ", but "MHDA"
// in "MHDA- " and "AUID" in "AUID- ", which are tags of their own.
[[gnu::noinline]] bool ClassifyOtherTagLine(const char* line, std::size_t length,
                                            LineRecord& record) {
  std::size_t tagLength = 0;
  while (line[tagLength] != '\0' && line[tagLength] != '-' &&
         !refcore::IsBlankOrTab(line[tagLength])) {
    ++tagLength;
  }
  const std::int16_t tag =
      kTagIndex.Lookup(std::string_view(line, tagLength));
  const char* text = line;
  if (tag != kUnknownTag) {
    // The value follows the first hyphen after the tag, nearly always a few
    // characters on; a tag line without one keeps everything after the tag.
    const char* hyphen = line + tagLength;
    while (*hyphen != '-' && *hyphen != '\0') ++hyphen;
    text = *hyphen == '-' ? hyphen + 1 : line + tagLength;
  }
  record.tag = tag;
  record.text = text;
  record.textLength = length - static_cast<std::size_t>(text - line);
  return true;
}

// Inline into the record loop, which then keeps the line's text in
// registers; tag lines of unusual shapes take the call above.
[[gnu::always_inline]] inline bool ClassifyLine(Session& in, LineRecord& record) {
  std::size_t length = 0;
  const char* line = in.ReadLineInPlace(&length);
  if (IsDigit(line[0])) return false;  // a record number ends a reference
  if (line[0] == ' ' || line[0] == '\t' || line[0] == '\0') {
    return refcore::ClassifyAsContinuation(line, length, record);
  }
  // Nearly every tag line is "XY  - value": its tag and value are known
  // from five characters.
  if (line[1] != '\0' && line[2] == ' ' && line[3] == ' ' && line[4] == '-' &&
      line[1] != ' ' && line[1] != '\t' && line[1] != '-' && line[0] != '-') {
    record.tag = kTagIndex.Lookup(std::string_view(line, 2));
    record.text = line + (record.tag != kUnknownTag ? 5 : 0);
    record.textLength = length - static_cast<std::size_t>(record.text - line);
    return true;
  }
  return ClassifyOtherTagLine(line, length, record);
}

// Splits a source line "Journal 1994 Mar 4;12(3):45-50" into its parts,
// as "%[^0123456789] %[^;]; %[^:]:%s" reads it: the parts not reached stay
// empty. The date and the volume count only when the ";" and the ":" that
// end them were read: "v21 n1 p12-24 2020" (ERIC) has neither, and its
// "21 n1 p12-24 2020" is no date.
struct SourceParts {
  std::string_view journal, date, volume, pages;
};

constexpr refcore::ScanFormat kSourceFormat("%[^0123456789] %[^;]; %[^:]:%s");
constexpr refcore::ScanFormat kDateFormat("%d %s");
constexpr refcore::ScanFormat kVolumeFormat("%d(%d");

SourceParts SplitSource(std::string_view text) {
  refcore::ScannedPart scanned[4];
  const refcore::PatternScan scan = refcore::ScanPatternOf<kSourceFormat>(text, scanned);
  SourceParts parts;
  if (scan.made >= 1) parts.journal = scanned[0].text;
  if (scan.closed >= 2) parts.date = scanned[1].text;
  if (scan.closed >= 3) parts.volume = scanned[2].text;
  if (scan.made >= 4) parts.pages = scanned[3].text;
  return parts;
}

// "1994 Mar 4" becomes "Mar 1994" ("%d %s" read, "%s %d" written); a date
// that does not read so, or whose year is out of the 16-bit range, stays.
// The result is built in `*rewritten`, which the caller keeps.
std::string_view RewriteDate(std::string_view date, std::string* rewritten) {
  if (date.find(' ') == std::string_view::npos) return date;
  refcore::ScannedPart scanned[2];
  if (refcore::ScanPatternOf<kDateFormat>(date, scanned).made < 2 ||
      !scanned[0].number.Fits16()) {
    return date;
  }
  rewritten->assign(scanned[1].text);
  *rewritten += ' ';
  *rewritten += scanned[0].number.Printed();
  return *rewritten;
}

// A part that is empty or blank is not stored: an empty value would keep
// the record's own "DP", "VI" and "PG" lines out. Nor is one that the
// field's first value already says (the "VI  - 7" before "...;7:10"): a
// second copy would be written twice by formats that write every value.
void AddPart(Reference& ref, FieldIndex field, std::string_view part) {
  part = refcore::TrimmedView(part);
  if (part.empty()) return;
  const refcore::ValueNode* first = ref.FirstValue(field);
  if (first != nullptr && part == first->Text()) return;
  ref.AddValue(field, part);
}

// The journal that the source line's text before its first digit names, or
// an empty view. PubMed ends it with a full stop ("BMC Bioinformatics.
// 2006 ..."), which is no part of the name; a digit that follows a letter
// with no blank between (ERIC's "v21 n1 p12-24 2020", "F1000Res. 2016")
// shows that the text is no journal, or not all of one.
std::string_view SourceJournal(std::string_view text, std::string_view journal) {
  if (journal.size() < text.size() && !journal.empty() &&
      !refcore::IsBlankOrTab(journal.back())) {
    return {};
  }
  journal = refcore::TrimmedView(journal);
  if (!journal.empty() && journal.back() == '.') journal.remove_suffix(1);
  return journal;
}

void StoreSource(std::string_view text, Reference& ref) {
  // A rewritten date or volume is short enough to lie in the string itself,
  // so that storing needs no allocation; the whole line needs one only in
  // the rare source line without a journal.
  std::string date, volume, line;
  const SourceParts parts = SplitSource(text);
  const std::string_view journal = SourceJournal(text, parts.journal);
  if (refcore::TrimmedView(journal).empty()) {
    // No journal to read: the line is kept whole, and written back so; a
    // line of blanks alone says nothing.
    if (!refcore::IsWritableText(text)) return;
    line.assign(kLeads.Of(kJournal).lead);
    line += refcore::TrimmedView(text);
    ref.AddValue(kExtraFields, line);
    return;
  }
  ref.AddValue(kJournal, journal);
  AddPart(ref, kDate, RewriteDate(parts.date, &date));
  // "12(3)" is volume 12, number 3 ("%d(%d)"); other forms stay whole. An
  // IP line read before gave the number whole ("1 Pt 3" rather than 1).
  std::string_view volumePart = parts.volume;
  if (const std::size_t open = volumePart.find('('); open != std::string_view::npos) {
    refcore::ScannedPart scanned[2];
    const refcore::ValueNode* number = ref.FirstValue(kNumber);
    if (refcore::ScanPatternOf<kVolumeFormat>(volumePart, scanned).made == 2 &&
        scanned[0].number.Fits16() && scanned[1].number.Fits16()) {
      if (number == nullptr) ref.AddValue(kNumber, scanned[1].number.Printed());
      volume = scanned[0].number.Printed();
      volumePart = volume;
    } else if (number != nullptr && open > 0 && volumePart.back() == ')' &&
               volumePart.substr(open + 1, volumePart.size() - open - 2) == number->Text()) {
      // "12(Suppl_1)" beside "IP  - Suppl_1": the number in parentheses is
      // the one the IP line gave.
      volumePart = volumePart.substr(0, open);
    }
  }
  AddPart(ref, kVolume, volumePart);
  // "466-75." ends the line ("...;576:466-75."): the full stop is no page.
  std::string_view pages = parts.pages;
  if (pages.size() > 1 && pages.back() == '.') pages.remove_suffix(1);
  AddPart(ref, kPages, pages);
}

// "Smith JA" is stored as "Smith,JA": the last blank, before any trimming,
// becomes a comma. "Zhou, Yujia" (ERIC, Ovid) already holds its comma and
// is stored as it stands.
void StoreAuthor(char* text, std::size_t length, Reference& ref) {
  using refcore::short_copy::BytesEqualTo;
  // Nearly every name with the blank before it (" Smith JA") is 8 to 16
  // characters long: two overlapping words show its commas and its last
  // blank, without a call.
  if (std::endian::native == std::endian::little && length >= 8 && length <= 16) {
    std::uint64_t head, tail;
    std::memcpy(&head, text, sizeof head);
    std::memcpy(&tail, text + length - sizeof tail, sizeof tail);
    if ((BytesEqualTo(head, ',') | BytesEqualTo(tail, ',')) == 0) {
      auto last = [](std::uint64_t marks) { return (63 - std::countl_zero(marks)) / 8; };
      // A blank in the tail is the last one; without one there, the
      // head's last blank lies before the tail.
      if (const std::uint64_t blanks = BytesEqualTo(tail, ' '); blanks != 0) {
        text[length - sizeof tail + static_cast<std::size_t>(last(blanks))] = ',';
      } else if (const std::uint64_t headBlanks = BytesEqualTo(head, ' '); headBlanks != 0) {
        text[last(headBlanks)] = ',';
      }
    }
  } else if (std::memchr(text, ',', length) == nullptr) {
    if (void* blank = memrchr(text, ' ', length)) *static_cast<char*>(blank) = ',';
  }
  refcore::ValueStore::Add(ref, kAuthors, std::string_view(text, length));
}

// Authors are written whole, "Smith,JA" as "Smith JA": the reader makes
// the last blank a comma again. Only an author with one comma and no blank
// behind it reads back so; any other author that holds a comma ("Zhou,
// Yujia", "Doe,Jane M.", "Roe,R.,Jr") is written as it stands, which the
// reader keeps as it is. An author that does not fit one line, or holds a
// line end, is left out: its line would read back as other lines; so is one
// that would be blanks alone.
void WriteAuthors(Session& out, const Reference& ref) {
  constexpr std::string_view kLead = kLeads.Of(kAuthors).lead;
  // `commas` has a bit for each comma of a short author; zero for a long
  // one, whose copy is searched for them. `asItStands`: the author holds no
  // comma, or its commas would not read back from blanks.
  auto write = [&](std::string_view author, bool asItStands,
                   std::uint32_t commas) __attribute__((always_inline)) {
    // The comma becomes a blank where something else stays on the line;
    // "," alone reads back as it stands.
    if (asItStands || ((refcore::IsBlankOrTab(author[0]) || author[0] == ',') &&
                       author.find_first_not_of(" \t,") == std::string_view::npos)) {
      refcore::WroteLineWithoutLineEnd(out, kLead, author);
      return;
    }
    if (kLead.size() + author.size() > Session::kMaxLineLength) return;
    out.WriteLineFilled(kLead, author.size(), [&](char* to) {
      if (commas != 0) {
        refcore::short_copy::CopyShort(author.data(), author.size(), to);
        for (; commas != 0; commas &= commas - 1) to[__builtin_ctz(commas)] = ' ';
      } else {
        std::memcpy(to, author.data(), author.size());
        std::replace(to, to + author.size(), ',', ' ');
      }
    });
  };
  // Names are short: most are taken in at one look at their first 16
  // bytes, which may run past a name's end but not past the pool's.
  const char* poolEnd = ref.PoolEnd();
  refcore::ForEachValue(ref, kAuthors, [&](const char* value) {
    const refcore::ShortText look = refcore::LookAtShortText(value, poolEnd, ',', '\n', ' ');
    if (look.whole) {
      if (look.b != 0) return;
      // One comma (a single bit) with every blank before it (lower bits).
      // The bit test by hand: std::has_single_bit counts the bits, a call
      // into the compiler's library for every author where the CPU's own
      // count may not be used.
      const bool oneCommaLast = look.a != 0 && (look.a & (look.a - 1)) == 0 && look.c < look.a;
      write(std::string_view(value, look.length), !oneCommaLast, look.a);
      return;
    }
    int commas = 0;
    bool blankAfterComma = false;
    std::size_t at = 0;
    for (char c; (c = value[at]) != '\0'; ++at) {
      if (c == ',') {
        ++commas;
      } else if (c == '\n') {
        return;
      } else if (c == ' ' && commas > 0) {
        blankAfterComma = true;
      }
    }
    write(std::string_view(value, at), commas != 1 || blankAfterComma, 0);
  });
}

// Whether `value` is a line of this format that reads back as the same
// extra value: a line of a tag not in the table (kTagLines), or a source
// line that names no journal ("SO  - v21 n1 p12-24 2020"), which the reader
// keeps whole.
bool IsExtraLine(const char* value) {
  const std::int16_t tag = refcore::ExtraLineTag(kTagLines, kTagIndex, value);
  if (tag == kSourceTag) {
    // The text after the hyphen.
    const std::string_view text = value + kTagLines.markColumn + 1;
    return refcore::IsWritableText(text) && SourceJournal(text, SplitSource(text).journal).empty();
  }
  return tag == kUnknownTag;
}

// The source line's text, kept in the session from record to record, so
// that writing needs no allocation.
struct SourceLineText {
  std::string text;
};

// The source line of `journal`, ended by the full stop that the reader
// takes off again (as PubMed writes it: "SO  - BMC Bioinformatics.").
void WriteSourceLine(Session& out, const char* journal) {
  std::string& text = out.Kept<SourceLineText>().text;
  text.assign(journal);
  text += '.';
  refcore::WriteWrappedText(out, kLeads.Of(kJournal).lead, text, kWrap);
}

void WriteRef(Session& out, const Reference& ref) {
  out.Write("1\n");
  WriteAuthors(out, ref);
  refcore::WriteEachValue(out, ref, kLeads.Of(kTitle), kWrap);
  refcore::WriteEachValue(out, ref, kLeads.Of(kLanguage), kWrap);
  refcore::WriteEachValue(out, ref, kLeads.Of(kKeywords), kWrap);
  // The source line carries the journal alone: the date, volume and pages
  // go once each into the lines where readers look for them, and only the
  // first value of each reads back (a later "DP", "VI" or "PG" line finds
  // its field filled). The journal is all that precedes the first digit.
  refcore::ForEachValue(ref, kJournal, [&](const char* journal) {
    if (refcore::FitsBeforeFirstDigit(journal) && refcore::IsWritableText(journal)) {
      WriteSourceLine(out, journal);
    }
  });
  refcore::WriteFirstValue(out, ref, kLeads.Of(kDate), kWrap);
  refcore::WriteFirstValue(out, ref, kLeads.Of(kVolume), kWrap);
  refcore::WriteFirstValue(out, ref, kLeads.Of(kNumber), kWrap);
  refcore::WriteFirstValue(out, ref, kLeads.Of(kPages), kWrap);
  refcore::WriteEachValue(out, ref, kLeads.Of(kAbstract), kWrap);
  // The reader takes "AD" lines into Contact address: written back, a
  // medical file keeps its affiliations through a conversion.
  refcore::WriteEachValue(out, ref, kLeads.Of(kContactAddress), kWrap);
  refcore::ForEachValue(ref, kExtraFields, [&](const char* value) {
    if (IsExtraLine(value)) refcore::WriteWrappedText(out, "", value, kWrap);
  });
  out.Write('\n');
}

}  // namespace

constexpr refcore::FormatDescriptor kFormat = {
    .moduleDescription = "Morvane format reference database manager",
    .displayName = "Morvane",
    .extension = "MED",
    .classifyLine = ClassifyLine,
    .tags = kTags,
    .storeAuthors = StoreAuthor,
    .storeSource = StoreSource,
    .continuation = refcore::ContinuationRule::kJoinAtOneSeparator,
    .separator = " ",
    .writeRef = WriteRef,
    .readRecord = refcore::ReadRecordOf<kFormat, refcore::ValueStore>,
    .tagLines = kTagLines,
};

}  // namespace morvane
