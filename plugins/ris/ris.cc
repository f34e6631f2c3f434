#include "ris.h"

#include <array>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "refcore/citation_lines.h"
#include "refcore/read_loop.h"
#include "refcore/value_store.h"

namespace ris {
namespace {

using refcore::FieldIndex;
using refcore::LineRecord;
using refcore::Reference;
using refcore::Session;
using refcore::StoreKind;
using enum refcore::Field;

// In the order the writer writes the fields; a field is written under the
// first tag that names it (T2 and JA only for the full title and the
// abbreviation of a record from another format: see WriteConverted). The tags marked kSource go to a field
// that depends on what the record already holds (StoreDependent), which
// gets their whole line.
constexpr refcore::TagRule kTags[] = {
    // The type line opens a record. It is kept whole in Extra fields, so
    // that the type is written back as it came.
    {"TY", kExtraFields, StoreKind::kAppend},
    {"TI", kTitle, StoreKind::kAppend},
    {"T1", kTitle, StoreKind::kAppend},
    {"AU", kAuthors, StoreKind::kAppend},
    {"A1", kAuthors, StoreKind::kAppend},
    {"A2", kEditors, StoreKind::kAppend},
    {"ED", kEditors, StoreKind::kAppend},
    {"JO", kJournal, StoreKind::kAppend},
    {"JF", kJournal, StoreKind::kAppend},
    {"JA", kJournal, StoreKind::kAppend},
    {"J2", kJournal, StoreKind::kAppend},
    {"T2", kJournal, StoreKind::kSource},
    {"BT", kBook, StoreKind::kAppend},
    {"PY", kDate, StoreKind::kSource},
    {"Y1", kDate, StoreKind::kSource},
    {"DA", kDate, StoreKind::kSource},
    {"VL", kVolume, StoreKind::kAppend},
    {"IS", kNumber, StoreKind::kAppend},
    {"SP", kPages, StoreKind::kSource},
    {"EP", kPages, StoreKind::kSource},
    {"AB", kAbstract, StoreKind::kAppend},
    {"N2", kAbstract, StoreKind::kAppend},
    {"KW", kKeywords, StoreKind::kAppend},
    {"CY", kCity, StoreKind::kAppend},
    {"PB", kIssuer, StoreKind::kAppend},
    {"LA", kLanguage, StoreKind::kAppend},
    {"AD", kAffiliation, StoreKind::kAppend},
    {"N1", kOther, StoreKind::kAppend},
    {"SN", kReportNumber, StoreKind::kAppend},
};
constexpr std::int16_t kTypeTag = refcore::TagPosition(kTags, "TY");
constexpr std::int16_t kStartPageTag = refcore::TagPosition(kTags, "SP");
constexpr std::int16_t kEndPageTag = refcore::TagPosition(kTags, "EP");
const std::int16_t kUnknownTag = refcore::UnknownTag(kTags);
constexpr refcore::TagIndex<std::size(kTags)> kTagIndex(kTags);

// "XX  - ": the value of a tag line begins after it.
constexpr refcore::LeadShape kLeadShape = {.beforeTag = "", .tagWidth = 2, .afterTag = "  - "};
constexpr refcore::TagLeads<std::size(kTags)> kLeads(kTags, kLeadShape);
constexpr std::size_t kValueOffset = 6;
static_assert(kLeads.Of(kTitle).lead.size() == kValueOffset);
constexpr std::string_view kTypeLead = kLeads.OfTag("TY").lead;
// Not tags of the table: the line that closes a record, and the DOI, which
// a record of another format carries in an extra line and which reads back
// as one.
constexpr std::string_view kRecordEnd = "ER  - \n\n";
constexpr refcore::TagLead kDoiLead(kLeadShape, "DO");
constexpr refcore::TagLead kUrlLead(kLeadShape, "UR");

// A capital, a capital or a digit, blanks to column 4, a hyphen, and a
// blank or the end, as IsTagLine reads it; "ER" ends a record.
constexpr refcore::TagLineShape kTagLines = {
    .firstCharacter = refcore::TagCharacters::kCapital,
    .otherCharacters = refcore::TagCharacters::kCapitalOrDigit,
    .minTagLength = 2,
    .maxTagLength = 2,
    .markColumn = 4,
    .marks = "-",
    .valueStart = refcore::ValueStart::kBlankOrEnd,
    .closingTags = {"ER"},
};

bool IsCapital(char c) { return c >= 'A' && c <= 'Z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "XX  - value" or "XX  -": a capital, a capital or a digit, two blanks, a
// hyphen, and a blank or the end.
bool IsTagLine(const char* line) {
  return IsCapital(line[0]) && (IsCapital(line[1]) || IsDigit(line[1])) &&
         line[2] == ' ' && line[3] == ' ' && line[4] == '-' &&
         (line[5] == ' ' || line[5] == '\0');
}

bool HasTag(const char* line, const char* tag) {
  return line[0] == tag[0] && line[1] == tag[1];
}

// Whether the line of `tag` reaches its store step whole: the type line and
// the lines of tags not in the table are kept whole in Extra fields, and
// StoreDependent may file the line there too.
// Looked up per tag, with a last entry for tags not in the table: the
// classifier asks on every line.
constexpr auto kKeepsWholeLine = [] {
  std::array<bool, std::size(kTags) + 1> keeps{};
  for (std::size_t tag = 0; tag < std::size(kTags); ++tag) {
    keeps[tag] = kTags[tag].field == kExtraFields || kTags[tag].store == StoreKind::kSource;
  }
  keeps[std::size(kTags)] = true;
  return keeps;
}();

bool KeepsWholeLine(std::int16_t tag) { return kKeepsWholeLine[static_cast<std::size_t>(tag)]; }

// Always inline: the record loop calls it for every line, and inline it
// keeps the line and its text in registers.
[[gnu::always_inline]] inline bool ClassifyLine(Session& in, LineRecord& record) {
  std::size_t length = 0;
  const char* line = in.ReadLineInPlace(&length);
  // The read after the last line: the end of a record without "ER".
  if (in.AtEnd()) return false;
  // A UTF-8 byte order mark in front of a tag line (the file's first).
  if (length >= 3 && std::memcmp(line, "\xEF\xBB\xBF", 3) == 0 && IsTagLine(line + 3)) {
    line += 3;
    length -= 3;
  }
  if (!IsTagLine(line)) {
    // A blank line has no text, and the frame lets it add nothing.
    record.tag = refcore::kContinuation;
    record.text = refcore::SkipBlanksAndTabs(line);
    record.textLength = length - static_cast<std::size_t>(record.text - line);
    return true;
  }
  if (HasTag(line, "ER")) return false;
  std::size_t tagLength = 0;
  record.tag = kTagIndex.LookupLeading(line, &tagLength);
  const std::size_t offset =
      KeepsWholeLine(record.tag) ? 0 : line[5] == '\0' ? 5 : kValueOffset;
  record.text = line + offset;
  record.textLength = length - offset;
  return true;
}

// The record's type line ("TY  - JOUR"), or null: the first value of Extra
// fields when it is a type line that names a type and can be written. A
// record read from RIS has it there; elsewhere in Extra fields it would move
// ahead of the values before it.
const char* TypeLine(const Reference& ref) {
  const refcore::ValueNode* first = ref.FirstValue(kExtraFields);
  if (first == nullptr) return nullptr;
  const std::string_view line(first->Text());
  const bool named = line.size() > kTypeLead.size() && line.starts_with(kTypeLead) &&
                     refcore::IsWritableText(line) &&
                     line.size() <= Session::kMaxLineLength;
  return named ? first->Text() : nullptr;
}

bool IsChapter(const Reference& ref) {
  const char* type = TypeLine(ref);
  return type != nullptr &&
         refcore::TrimmedView(type + kTypeLead.size()) == "CHAP";
}

// The store step of the tags whose field depends on the record, given their
// whole line: T2 is the Book of a chapter and the Journal of anything else;
// the first PY, Y1 or DA is the Date and a later one stays a whole line in
// Extra fields; SP and EP make one Pages value "SP-EP", and a start or end
// that finds its place taken stays a whole line in Extra fields.
void StoreDependent(std::string_view line, Reference& ref) {
  const std::string_view value =
      line.size() > kValueOffset ? refcore::TrimmedView(line.substr(kValueOffset))
                                 : std::string_view();
  if (value.empty()) return;
  const char* text = line.data();
  const refcore::ValueNode* pages = ref.FirstValue(kPages);
  if (HasTag(text, "T2")) {
    ref.AddValue(IsChapter(ref) ? kBook : kJournal, value);
  } else if (HasTag(text, "SP")) {
    ref.AddValue(pages == nullptr ? kPages : kExtraFields, pages == nullptr ? value : line);
  } else if (HasTag(text, "EP")) {
    if (pages == nullptr) {
      ref.AddValue(kPages, "-" + std::string(value));
    } else if (std::strchr(pages->Text(), '-') == nullptr) {
      ref.AppendToLast(kPages, text + kValueOffset, '-');
    } else {
      ref.AddValue(kExtraFields, line);
    }
  } else {
    const bool dated = ref.FirstValue(kDate) != nullptr;
    ref.AddValue(dated ? kExtraFields : kDate, dated ? line : value);
  }
}

// ---- Writing ----------------------------------------------------------------

bool IsWritableValue(const char* value) {
  return refcore::IsWritableText(value) &&
         std::strlen(value) + kValueOffset <= Session::kMaxLineLength;
}

bool HasWritableValue(const Reference& ref, FieldIndex field) {
  for (const refcore::ValueNode* node = ref.FirstValue(field); node != nullptr;
       node = node->Next()) {
    if (IsWritableValue(node->Text())) return true;
  }
  return false;
}

// What a record of another format (one that carries no RIS type line)
// gives RIS beyond its fields: the values of its extra lines, which RIS has
// tags for (refcore::ReadCitationLines), and its authors as RIS names them.
struct Converted {
  refcore::CitationValues citation;
  // Per author of the record: the full name paired with it ("Casbon, James
  // A"), else the author as "Family, Given" ("Casbon, J. A." of
  // "Casbon,JA").
  std::vector<std::string> authors;
};

Converted ConvertedOf(const Reference& ref) {
  Converted converted;
  std::vector<std::string_view> lines, authors;
  refcore::ForEachValue(ref, kExtraFields, [&](const char* line) { lines.emplace_back(line); });
  refcore::ForEachValue(ref, kAuthors, [&](const char* author) { authors.emplace_back(author); });
  // A report number that is a DOI (refer's %R in EndNote exports) is the
  // record's DOI, as the citation outputs take it; it stays the serial
  // number too.
  std::string reportDoi;
  refcore::ForEachValue(ref, kReportNumber, [&](const char* number) {
    if (reportDoi.empty()) reportDoi = refcore::BareDoi(number);
  });
  converted.citation = refcore::ReadCitationLines(lines, reportDoi);
  const std::vector<std::string>& fullNames = converted.citation.fullNames;
  const std::vector<std::string_view> fullNameViews(fullNames.begin(), fullNames.end());
  const std::vector<int> pairs = refcore::PairFullNames(authors, fullNameViews);
  for (std::size_t a = 0; a < authors.size(); ++a) {
    converted.authors.push_back(pairs[a] >= 0 ? fullNames[static_cast<std::size_t>(pairs[a])]
                                              : refcore::FamilyCommaGiven(authors[a]));
  }
  return converted;
}

// The type of a record that carries none from a RIS file.
std::string_view DerivedType(const Reference& ref, const Converted& converted) {
  if (HasWritableValue(ref, kJournal) || IsWritableValue(converted.citation.fullJournal.c_str())) {
    return "JOUR";
  }
  if (HasWritableValue(ref, kBook)) {
    return HasWritableValue(ref, kTitle) ? "CHAP" : "BOOK";
  }
  if (HasWritableValue(ref, kReportNumber)) return "RPRT";
  return "GEN";
}

// Writes `value` behind `lead` unless `written` holds it already; adds it
// there when it was written.
void WriteOnce(Session& out, std::string_view lead, std::string_view value,
               std::vector<std::string_view>& written) {
  for (std::string_view done : written) {
    if (done == value) return;
  }
  if (refcore::WriteTextLine(out, lead, value)) written.push_back(value);
}

// Writes the values of `field` behind `lead`, each value once.
void WriteEachOnce(Session& out, const Reference& ref, FieldIndex field, std::string_view lead) {
  std::vector<std::string_view> written;
  refcore::ForEachValue(ref, field, [&](const char* value) { WriteOnce(out, lead, value, written); });
}

// Writes the values of `tagged`'s field behind its lead, each value once.
void WriteEachOnce(Session& out, const Reference& ref, refcore::FieldLead tagged) {
  WriteEachOnce(out, ref, tagged.field, tagged.lead);
}

// Always inline, so that each call's constant lead folds into its line
// writes.
[[gnu::always_inline]] inline void WriteEach(Session& out, const Reference& ref,
                                             refcore::FieldLead tagged) {
  refcore::ForEachValue(ref, tagged.field,
                        [&](const char* value) __attribute__((always_inline)) {
                          refcore::WriteTextLine(out, tagged.lead, value);
                        });
}

// Writes the first value of the date that can be written; returns it, or
// null.
const char* WriteDate(Session& out, const Reference& ref) {
  constexpr std::string_view kDateLead = kLeads.Of(kDate).lead;
  return refcore::WriteFirstWritable(ref, kDate, [&](const char* value) {
    return refcore::WriteTextLine(out, kDateLead, value);
  });
}

// "45-50" as "SP  - 45" and "EP  - 50", split at the first hyphen. Pages
// whose parts would not read back as they stand (blanks around the hyphen,
// nothing on one side) go whole on the SP line.
bool WritePages(Session& out, const char* pages) {
  constexpr std::string_view kStartLead = kLeads.OfTag("SP").lead;
  constexpr std::string_view kEndLead = kLeads.OfTag("EP").lead;
  if (!IsWritableValue(pages)) return false;
  const std::string_view all(pages);
  const std::size_t hyphen = all.find('-');
  if (hyphen != std::string_view::npos) {
    const std::string_view start = all.substr(0, hyphen);
    const std::string_view end = all.substr(hyphen + 1);
    if (!start.empty() && !end.empty() && refcore::TrimmedView(start) == start &&
        refcore::TrimmedView(end) == end) {
      return refcore::WriteTextLine(out, kStartLead, start) &&
             refcore::WriteTextLine(out, kEndLead, end);
    }
  }
  return refcore::WriteTextLine(out, kStartLead, pages);
}

// Writes the first value of the pages that can be written; returns it, or
// null.
const char* WriteFirstPages(Session& out, const Reference& ref) {
  return refcore::WriteFirstWritable(ref, kPages,
                                     [&](const char* value) { return WritePages(out, value); });
}

// The record of another format, `ref`, in RIS: its authors as RIS names
// them and its collective authors as authors too; the journal (JO), its
// full title (T2) and abbreviation (JA) each where it is not written
// already; its DOI (DO); a value of a tag that names one thing (the
// journal, book, volume, issue, place, publisher, language or serial
// number) once, where the record's format may have given it twice (the
// medical volume of its "VI" line and its source line).
void WriteConverted(Session& out, const Reference& ref) {
  const Converted converted = ConvertedOf(ref);
  const refcore::CitationValues& citation = converted.citation;
  out.Write(kTypeLead);
  out.Write(DerivedType(ref, converted));
  out.Write('\n');
  WriteEach(out, ref, kLeads.Of(kTitle));
  {
    constexpr std::string_view kAuthorLead = kLeads.Of(kAuthors).lead;
    std::size_t at = 0;
    refcore::ForEachValue(ref, kAuthors, [&](const char* author) {
      // A full name that cannot be written leaves the author's own.
      if (!refcore::WriteTextLine(out, kAuthorLead, converted.authors[at++])) {
        refcore::WriteTextLine(out, kAuthorLead, author);
      }
    });
    for (const std::string& name : citation.collectiveAuthors) {
      refcore::WriteTextLine(out, kAuthorLead, name);
    }
  }
  WriteEach(out, ref, kLeads.Of(kEditors));
  // JO, then T2: ris2xml takes the first as the journal's title and keeps
  // the other, and the RIS reader reads both into Journal in this order,
  // the record's own journal first.
  std::vector<std::string_view> journals;
  refcore::ForEachValue(ref, kJournal, [&](const char* journal) {
    WriteOnce(out, kLeads.Of(kJournal).lead, journal, journals);
  });
  if (!citation.fullJournal.empty()) {
    WriteOnce(out, kLeads.OfTag("T2").lead, citation.fullJournal, journals);
  }
  if (!citation.journalAbbreviation.empty()) {
    WriteOnce(out, kLeads.OfTag("JA").lead, citation.journalAbbreviation, journals);
  }
  WriteEachOnce(out, ref, kLeads.Of(kBook));
  WriteDate(out, ref);
  WriteEachOnce(out, ref, kLeads.Of(kVolume));
  WriteEachOnce(out, ref, kLeads.Of(kNumber));
  WriteFirstPages(out, ref);
  WriteEach(out, ref, kLeads.Of(kAbstract));
  WriteEach(out, ref, kLeads.Of(kKeywords));
  WriteEachOnce(out, ref, kLeads.Of(kCity));
  WriteEachOnce(out, ref, kLeads.Of(kIssuer));
  WriteEachOnce(out, ref, kLeads.Of(kLanguage));
  WriteEach(out, ref, kLeads.Of(kAffiliation));
  WriteEach(out, ref, kLeads.Of(kOther));
  WriteEachOnce(out, ref, kLeads.Of(kReportNumber));
  // Not a tag of the table: it reads back as an extra line, written last
  // so that a record read back writes it in the same place.
  if (!citation.doi.empty()) refcore::WriteTextLine(out, kDoiLead, citation.doi);
  if (!citation.url.empty()) refcore::WriteTextLine(out, kUrlLead, citation.url);
  // Another format's extra lines may look like RIS tag lines and mean
  // something else here (PubMed's "DA" is the day the record was made, its
  // "TA" the journal's abbreviation): only the values read above are
  // written.
  out.Write(kRecordEnd);
}

void WriteRef(Session& out, const Reference& ref) {
  const char* typeLine = TypeLine(ref);
  if (typeLine == nullptr) {
    WriteConverted(out, ref);
    return;
  }
  // A record read from RIS is written as it was read.
  refcore::WriteTextLine(out, "", typeLine);
  WriteEach(out, ref, kLeads.Of(kTitle));
  WriteEach(out, ref, kLeads.Of(kAuthors));
  WriteEach(out, ref, kLeads.Of(kEditors));
  WriteEach(out, ref, kLeads.Of(kJournal));
  WriteEach(out, ref, kLeads.Of(kBook));
  // The reader keeps the first date and the first pages; later lines of
  // their tags read back as Extra fields only behind them.
  const bool dated = WriteDate(out, ref) != nullptr;
  WriteEach(out, ref, kLeads.Of(kVolume));
  WriteEach(out, ref, kLeads.Of(kNumber));
  const char* pages = WriteFirstPages(out, ref);
  WriteEach(out, ref, kLeads.Of(kAbstract));
  WriteEach(out, ref, kLeads.Of(kKeywords));
  WriteEach(out, ref, kLeads.Of(kCity));
  WriteEach(out, ref, kLeads.Of(kIssuer));
  WriteEach(out, ref, kLeads.Of(kLanguage));
  WriteEach(out, ref, kLeads.Of(kAffiliation));
  WriteEach(out, ref, kLeads.Of(kOther));
  WriteEach(out, ref, kLeads.Of(kReportNumber));
  // Extra fields that read back as themselves: tag lines of tags not in the
  // table, and later dates and pages behind the ones written. A type line
  // in the middle (the record's own is the first extra value) would open a
  // record for other readers.
  refcore::ForEachValue(ref, kExtraFields, [&](const char* value) {
    const std::int16_t tag = refcore::ExtraLineTag(kTagLines, kTagIndex, value);
    if (tag == refcore::kNotATagLine || tag == kTypeTag) return;
    const bool readsBack =
        tag == kUnknownTag ||
        (kTags[static_cast<std::size_t>(tag)].field == kDate && dated) ||
        (tag == kStartPageTag && pages != nullptr) ||
        (tag == kEndPageTag && pages != nullptr && std::strchr(pages, '-') != nullptr);
    if (readsBack) refcore::WriteTextLine(out, "", value);
  });
  out.Write(kRecordEnd);
}

}  // namespace

constexpr refcore::FormatDescriptor kFormat = {
    .moduleDescription = "RIS format reference database manager",
    .displayName = "RIS",
    .extension = "RIS",
    .classifyLine = ClassifyLine,
    .tags = kTags,
    .storeSource = StoreDependent,
    .continuation = refcore::ContinuationRule::kJoin,
    .separator = " ",
    .openingTag = kTypeTag,
    .writeRef = WriteRef,
    .readRecord = refcore::ReadRecordOf<kFormat, refcore::ValueStore>,
    .tagLines = kTagLines,
};

}  // namespace ris
