#include "wos.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "refcore/read_loop.h"
#include "refcore/value_store.h"

namespace wos {
namespace {

using refcore::FieldIndex;
using refcore::LineRecord;
using refcore::Reference;
using refcore::Session;
using refcore::StoreKind;
using enum refcore::Field;

// In the order Web of Science writes its tags, which the writer keeps (see
// kTagOrder). Tags filed under Extra fields keep their whole line ("AF
// Smith, John"), as do those marked kSource, whose store step
// (StoreDependent) needs the tag; every tag not in the table is kept whole
// in Extra fields too.
constexpr refcore::TagRule kTags[] = {
    // The type line opens a record; kept whole, so that the type is written
    // back as it came.
    {"PT", kExtraFields, StoreKind::kAppend},
    {"AU", kAuthors, StoreKind::kAuthors},
    // Full names, book authors, corporate and group authors, editors.
    {"AF", kExtraFields, StoreKind::kAppend},
    {"BA", kExtraFields, StoreKind::kAppend},
    {"BF", kExtraFields, StoreKind::kAppend},
    {"CA", kExtraFields, StoreKind::kAppend},
    {"GP", kExtraFields, StoreKind::kAppend},
    {"BE", kExtraFields, StoreKind::kAppend},
    {"TI", kTitle, StoreKind::kAppend},
    {"SO", kJournal, StoreKind::kAppend},
    {"LA", kLanguage, StoreKind::kAppend},
    {"DE", kKeywords, StoreKind::kSource},
    {"ID", kKeywords, StoreKind::kSource},
    {"AB", kAbstract, StoreKind::kAppend},
    {"C1", kAffiliation, StoreKind::kAppend},
    {"RP", kContactAddress, StoreKind::kAppend},
    // Cited references.
    {"CR", kExtraFields, StoreKind::kAppend},
    {"PU", kIssuer, StoreKind::kAppend},
    {"PI", kCity, StoreKind::kAppend},
    {"PY", kDate, StoreKind::kAppend},
    {"VL", kVolume, StoreKind::kAppend},
    {"IS", kNumber, StoreKind::kAppend},
    {"BP", kPages, StoreKind::kSource},
    {"EP", kPages, StoreKind::kSource},
    {"AR", kPages, StoreKind::kSource},
};
constexpr std::int16_t kTypeTag = refcore::TagPosition(kTags, "PT");
constexpr refcore::TagIndex<std::size(kTags)> kTagIndex(kTags);

// "TI ": the tag and a blank.
constexpr refcore::LeadShape kLeadShape = {.beforeTag = "", .tagWidth = 2, .afterTag = " "};
constexpr refcore::TagLeads<std::size(kTags)> kLeads(kTags, kLeadShape);

// A tag line as IsTagLine reads it: a capital, a capital or a digit, and
// the end or one blank that no other follows. "ER" closes a record and
// "EF" the file.
constexpr refcore::TagLineShape kTagLines = {
    .firstCharacter = refcore::TagCharacters::kCapital,
    .otherCharacters = refcore::TagCharacters::kCapitalOrDigit,
    .minTagLength = 2,
    .maxTagLength = 2,
    .markColumn = 2,
    .marks = "",
    .valueStart = refcore::ValueStart::kOneBlankOrEnd,
    .closingTags = {"ER", "EF"},
};

// The tags that hold lists: each continuation line is a value of its own.
constexpr std::string_view kListTags[] = {"AU", "AF", "BA", "BF", "CA", "GP", "BE", "C1", "CR"};

// "XX ": the value of a tag line begins after it.
constexpr std::size_t kValueOffset = 3;
constexpr std::string_view kContinuationLead = "   ";

constexpr bool IsCapital(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "XX value" or "XX": a capital, a capital or a digit, and the end or one
// blank that no other follows (the tag lines of other formats, "PT  - J"
// and "TI   A title", are none).
bool IsTagLine(const char* line) {
  return IsCapital(line[0]) && (IsCapital(line[1]) || IsDigit(line[1])) &&
         (line[2] == '\0' || (line[2] == ' ' && line[3] != ' '));
}

bool HasTag(const char* line, std::string_view tag) {
  return line[0] == tag[0] && line[1] == tag[1];
}

// What the classifier needs of each tag, looked up by its index on every
// line, with a last entry for tags not in the table.
struct TagTraits {
  // The line goes whole to its store step.
  bool wholeLine;
  // A continuation line is a value of its own.
  bool list;
};
constexpr auto kTraits = [] {
  std::array<TagTraits, std::size(kTags) + 1> traits{};
  for (std::size_t tag = 0; tag < std::size(kTags); ++tag) {
    traits[tag].wholeLine =
        kTags[tag].field == kExtraFields || kTags[tag].store == StoreKind::kSource;
    for (const std::string_view list : kListTags) {
      if (list == kTags[tag].tag) traits[tag].list = true;
    }
  }
  traits[std::size(kTags)].wholeLine = true;
  return traits;
}();

const TagTraits& TraitsOf(std::int16_t tag) {
  return kTraits[tag < 0 ? std::size(kTags) : static_cast<std::size_t>(tag)];
}

// A continuation line of list tag `tag` as a value of its own: its text, or
// for a tag kept whole the line it would be under its tag ("CR " and the
// text), made in front of the text where the line's blanks leave room.
void ClassifyAsListItem(std::int16_t tag, char* line, LineRecord& record) {
  record.tag = tag;
  if (!TraitsOf(tag).wholeLine) return;
  const char* tagText = kTags[static_cast<std::size_t>(tag)].tag;
  const std::size_t indent = static_cast<std::size_t>(record.text - line);
  if (indent >= kValueOffset) {
    char* lead = line + indent - kValueOffset;
    lead[0] = tagText[0];
    lead[1] = tagText[1];
    lead[2] = ' ';
    record.text = lead;
    record.textLength += kValueOffset;
    return;
  }
  // Fewer blanks than a tag's room (a line that is no tag line at all): the
  // line is made in the record's own buffer, cut to the longest line.
  const std::size_t length = std::min(record.textLength, Session::kMaxLineLength - kValueOffset);
  std::memmove(record.line + kValueOffset, record.text, length);
  record.line[0] = tagText[0];
  record.line[1] = tagText[1];
  record.line[2] = ' ';
  record.line[kValueOffset + length] = '\0';
  record.text = record.line;
  record.textLength = kValueOffset + length;
}

// Always inline: the record loop calls it for every line.
[[gnu::always_inline]] inline bool ClassifyLine(Session& in, LineRecord& record) {
  std::size_t length = 0;
  char* line = in.ReadLineInPlace(&length);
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
    record.text = refcore::SkipBlanksAndTabs(line, length);
    record.textLength = length - static_cast<std::size_t>(record.text - line);
    if (record.textLength > 0 && TraitsOf(record.previousTag).list) {
      ClassifyAsListItem(record.previousTag, line, record);
    }
    return true;
  }
  // "ER" closes a record and "EF" the file; both end the record they meet.
  if (line[0] == 'E' && (line[1] == 'R' || line[1] == 'F')) return false;
  std::size_t tagLength = 0;
  record.tag = kTagIndex.LookupLeading(line, &tagLength);
  const std::size_t offset =
      TraitsOf(record.tag).wholeLine ? 0 : line[2] == '\0' ? 2 : kValueOffset;
  record.text = line + offset;
  record.textLength = length - offset;
  return true;
}

// One author a line, as Web of Science writes them; an older export of
// other databases ("AU Joffe, Hadine; Hall, Janet E") puts them on one line
// separated by ';', where each is an author of its own (an empty one is
// none).
void StoreAuthors(char* value, std::size_t length, Reference& ref) {
  std::string_view text(value, length);
  while (true) {
    const std::size_t end = std::min(text.find(';'), text.size());
    const std::string_view author = refcore::TrimmedView(text.substr(0, end));
    if (!author.empty()) refcore::ValueStore::Add(ref, kAuthors, author);
    if (end == text.size()) return;
    text.remove_prefix(end + 1);
  }
}

// The keywords of a "DE" or "ID" value, separated by ';': each one trimmed,
// the empty ones left out. Shared by the reader and the writer, which must
// split alike.
template <typename Visit>
void ForEachKeyword(std::string_view value, Visit visit) {
  while (!value.empty()) {
    const std::size_t end = std::min(value.find(';'), value.size());
    const std::string_view keyword = refcore::TrimmedView(value.substr(0, end));
    if (!keyword.empty()) visit(keyword);
    value.remove_prefix(std::min(end + 1, value.size()));
  }
}

std::string_view ValueOf(std::string_view line) {
  return line.size() > kValueOffset ? refcore::TrimmedView(line.substr(kValueOffset))
                                    : std::string_view();
}

// The store step of the tags whose values depend on the record, given their
// whole line. DE gives one keyword a value. ID (Keywords Plus, index terms
// that Web of Science adds) gives its keywords as well, after the author's,
// and keeps its whole line, which tells the writer where they begin. BP and
// EP make one Pages value "BP-EP"; a start or end that finds its place
// taken stays a whole line. AR, the article number, stays a whole line and
// is the Pages of a record that has none.
void StoreDependent(std::string_view line, Reference& ref) {
  const std::string_view value = ValueOf(line);
  if (value.empty()) return;
  const char* text = line.data();
  const refcore::ValueNode* pages = ref.FirstValue(kPages);
  if (HasTag(text, "DE") || HasTag(text, "ID")) {
    if (HasTag(text, "ID")) ref.AddValue(kExtraFields, line);
    ForEachKeyword(value, [&](std::string_view keyword) { ref.AddValue(kKeywords, keyword); });
  } else if (HasTag(text, "BP")) {
    ref.AddValue(pages == nullptr ? kPages : kExtraFields, pages == nullptr ? value : line);
  } else if (HasTag(text, "EP")) {
    if (pages == nullptr) {
      ref.AddValue(kPages, "-" + std::string(value));
    } else if (std::strchr(pages->Text(), '-') == nullptr) {
      ref.AppendToLast(kPages, std::string(value).c_str(), '-');
    } else {
      ref.AddValue(kExtraFields, line);
    }
  } else {
    ref.AddValue(kExtraFields, line);
    if (pages == nullptr) ref.AddValue(kPages, value);
  }
}

void EndFile(Session& out) { out.Write("EF\n"); }

// ---- Writing ----------------------------------------------------------------

constexpr std::string_view kHeading = "FN Clarivate Analytics Web of Science\nVR 1.0\n";
constexpr std::string_view kDefaultType = "PT J\n";
constexpr std::string_view kRecordEnd = "ER\n\n";

// Values are written on one line each; only a value longer than a line goes
// on in continuation lines, broken at single blanks that the reader's join
// gives back.
constexpr refcore::WrapRule kWrap = {
    .wholeLength = Session::kMaxLineLength,
    .lastBreakOffset = Session::kMaxLineLength,
    .continuationPrefix = kContinuationLead,
    .noContinuationStart = "",
};

// Where each tag stands in a record as Web of Science writes it: the writer
// puts the record's fields between its extra lines at their places, so
// that a record read from the format is written back in its own order.
constexpr std::string_view kTagOrder[] = {
    "PT", "AU", "BA", "BE", "GP", "AF", "BF", "CA", "TI", "SO", "SE", "BS", "LA", "DT",
    "CT", "CY", "CL", "SP", "HO", "DE", "ID", "AB", "C1", "C3", "RP", "EM", "RI", "OI",
    "FU", "FP", "FX", "CR", "NR", "TC", "Z9", "U1", "U2", "PU", "PI", "PA", "SN", "EI",
    "BN", "J9", "JI", "PD", "PY", "VL", "IS", "PN", "SU", "SI", "MA", "BP", "EP", "AR",
    "DI", "DL", "D2", "EA", "PG", "WC", "WE", "SC", "GA", "PM", "OA", "HC", "HP", "DA",
    "UT"};
constexpr int kNoPlace = static_cast<int>(std::size(kTagOrder));

// The place of `tag` in kTagOrder, or kNoPlace.
constexpr int Place(std::string_view tag) {
  for (std::size_t i = 0; i < std::size(kTagOrder); ++i) {
    if (kTagOrder[i] == tag) return static_cast<int>(i);
  }
  return kNoPlace;
}

// How an extra line of a tag reads back when written.
enum class ExtraLine : std::uint8_t {
  // As itself: a tag not in the table, or one whose lines are kept whole.
  kKept,
  // Into a field: not written.
  kField,
  // As keywords and itself (ID), as pages and itself (AR), or as pages when
  // the record has none yet (BP, EP): written where the plan says.
  kIndexTerms,
  kArticleNumber,
  kStartPage,
  kEndPage,
  // It would end the record (ER, EF): not written.
  kEnd,
};

// What the writer knows of each tag, found by its two characters.
struct TagFacts {
  std::uint8_t place;
  bool list;
  ExtraLine extra;
};

// The slot of a tag (a capital, then a capital or a digit) in kFacts.
constexpr std::size_t kSecondCharacters = 36;
constexpr std::size_t TagSlot(char first, char second) {
  return static_cast<std::size_t>(first - 'A') * kSecondCharacters +
         (IsDigit(second) ? static_cast<std::size_t>(second - '0')
                          : 10 + static_cast<std::size_t>(second - 'A'));
}
constexpr auto kFacts = [] {
  std::array<TagFacts, 26 * kSecondCharacters> facts{};
  facts.fill({static_cast<std::uint8_t>(kNoPlace), false, ExtraLine::kKept});
  for (std::size_t i = 0; i < std::size(kTagOrder); ++i) {
    facts[TagSlot(kTagOrder[i][0], kTagOrder[i][1])].place = static_cast<std::uint8_t>(i);
  }
  for (std::size_t tag = 0; tag < std::size(kTags); ++tag) {
    TagFacts& entry = facts[TagSlot(kTags[tag].tag[0], kTags[tag].tag[1])];
    const std::string_view name = kTags[tag].tag;
    entry.list = kTraits[tag].list;
    entry.extra = kTags[tag].field == kExtraFields ? ExtraLine::kKept
                  : name == "ID"                   ? ExtraLine::kIndexTerms
                  : name == "AR"                   ? ExtraLine::kArticleNumber
                  : name == "BP"                   ? ExtraLine::kStartPage
                  : name == "EP"                   ? ExtraLine::kEndPage
                                                   : ExtraLine::kField;
  }
  facts[TagSlot('E', 'R')].extra = ExtraLine::kEnd;
  facts[TagSlot('E', 'F')].extra = ExtraLine::kEnd;
  return facts;
}();

// The facts of the tag that begins `line`, a tag line. Looked up once for
// every extra line written (a record cites dozens).
const TagFacts& FactsOf(const char* line) { return kFacts[TagSlot(line[0], line[1])]; }

// Writes each writable value of `field` as one item of a list: the first
// behind "XX ", the others on continuation lines. Each must fit one line,
// since a continuation line is a new item, and one that holds a character
// of `separators` (which would split it into several) is left out.
void WriteList(Session& out, const Reference& ref, refcore::FieldLead tagged,
               const char* separators) {
  std::string_view itemLead = tagged.lead;
  refcore::ForEachValue(ref, tagged.field, [&](const char* value) {
    if (std::strpbrk(value, separators) != nullptr) return;
    if (refcore::WriteTextLine(out, itemLead, value)) itemLead = kContinuationLead;
  });
}

// The places of the record's fields among the tags, in the order of
// RecordPlan::WriteField's steps.
constexpr int kFieldPlaces[] = {
    Place(kLeads.Of(kAuthors).tag),  Place(kLeads.Of(kTitle).tag),
    Place(kLeads.Of(kJournal).tag),  Place(kLeads.Of(kLanguage).tag),
    Place(kLeads.Of(kKeywords).tag), Place(kLeads.Of(kAbstract).tag),
    Place(kLeads.Of(kAffiliation).tag), Place(kLeads.Of(kContactAddress).tag),
    Place(kLeads.Of(kIssuer).tag),   Place(kLeads.Of(kCity).tag),
    Place(kLeads.Of(kDate).tag),     Place(kLeads.Of(kVolume).tag),
    Place(kLeads.Of(kNumber).tag),   Place(kLeads.Of(kPages).tag)};

// Whether the extra value `line` is written as one line as it stands.
bool FitsOneLine(const char* line) {
  return refcore::IsWritableText(line) && std::strlen(line) <= Session::kMaxLineLength;
}

// The writer's lists and its keyword line, kept in the session from record
// to record, so that writing needs no allocation.
struct WriterBuffers {
  std::vector<std::string_view> indexTerms;
  std::vector<const char*> keywords;
  std::string joined;
};

// What the writer needs to know of a record before writing it.
class RecordPlan {
 public:
  // Plans `ref`, in `buffers`, which the plan uses until it goes.
  RecordPlan(const Reference& ref, WriterBuffers& buffers) : ref_(ref), buffers_(buffers) {
    FindType();
    // The lines the plan depends on, found in one walk over the extra
    // values: the first AR line and the ID lines' keywords.
    const char* articleNumber = nullptr;
    std::vector<std::string_view>& indexTerms = buffers_.indexTerms;
    indexTerms.clear();
    for (const refcore::ValueNode* node = ref_.FirstValue(kExtraFields); node != nullptr;
         node = node->Next()) {
      const char* line = node->Text();
      if (refcore::TagOfExtraLine(kTagLines, line).empty()) continue;
      const ExtraLine kind = FactsOf(line).extra;
      if (kind == ExtraLine::kArticleNumber && articleNumber == nullptr && FitsOneLine(line)) {
        articleNumber = line;
      } else if (kind == ExtraLine::kIndexTerms && FitsOneLine(line)) {
        ForEachKeyword(ValueOf(line),
                       [&](std::string_view keyword) { indexTerms.push_back(keyword); });
      }
    }
    PlanPages(articleNumber);
    PlanKeywords(indexTerms);
  }

  // The record's type line (the first extra value, when it is a writable
  // "PT" line), or null.
  const char* typeLine() const { return typeLine_; }

  // Writes every field whose place comes up to `place` and is not written
  // yet; returns whether there was one.
  bool WriteFieldsUpTo(Session& out, int place) {
    const std::size_t first = next_;
    for (; next_ < std::size(kFieldPlaces) && kFieldPlaces[next_] <= place; ++next_) {
      WriteField(out, next_);
    }
    return next_ != first;
  }

  // Whether the extra value `line`, a tag line of the format whose tag has
  // `facts`, reads back as itself when written where it stands among the
  // extra values.
  bool ReadsBackAsItself(const char* line, const TagFacts& facts) const {
    switch (facts.extra) {
      case ExtraLine::kKept: return true;
      case ExtraLine::kIndexTerms: return idLinesWritten_ && FitsOneLine(line);
      case ExtraLine::kArticleNumber: return !pages_.empty() && FitsOneLine(line);
      case ExtraLine::kStartPage: return pagesOnTheirLines_;
      case ExtraLine::kEndPage:
        return pagesOnTheirLines_ && pages_.find('-') != std::string_view::npos;
      case ExtraLine::kField:
      case ExtraLine::kEnd: return false;
    }
    return false;
  }

 private:
  void FindType() {
    const refcore::ValueNode* first = ref_.FirstValue(kExtraFields);
    if (first == nullptr) return;
    const char* line = first->Text();
    if (HasTag(line, "PT") && IsTagLine(line) && refcore::IsWritableText(line) &&
        std::strlen(line) <= Session::kMaxLineLength) {
      typeLine_ = line;
    }
  }

  // The first Pages value the format can carry; it goes on the first AR
  // line instead of BP and EP when that line holds the same text (a record
  // read from the format whose article number is its pages).
  void PlanPages(const char* articleNumber) {
    refcore::WriteFirstWritable(ref_, kPages, [&](const char* value) {
      if (!refcore::IsWritableText(value) ||
          std::strlen(value) + kValueOffset > Session::kMaxLineLength) {
        return false;
      }
      pages_ = value;
      return true;
    });
    pagesOnTheirLines_ =
        !pages_.empty() && (articleNumber == nullptr || ValueOf(articleNumber) != pages_);
  }

  // The ID lines' keywords were read after the author's: when the record's
  // keywords end with them, the others go on the DE line and the ID lines
  // are written as they stand; otherwise every keyword goes on the DE line
  // and the ID lines, which would read back as keywords the record does not
  // hold there, are left out.
  void PlanKeywords(const std::vector<std::string_view>& indexTerms) {
    std::vector<const char*>& keywords = buffers_.keywords;
    keywords.clear();
    refcore::ForEachValue(ref_, kKeywords, [&](const char* value) { keywords.push_back(value); });
    authorKeywords_ = keywords.size();
    if (indexTerms.size() > keywords.size()) return;
    const std::size_t start = keywords.size() - indexTerms.size();
    for (std::size_t i = 0; i < indexTerms.size(); ++i) {
      if (indexTerms[i] != keywords[start + i]) return;
    }
    authorKeywords_ = start;
    idLinesWritten_ = true;
  }

  // Writes the field of kFieldPlaces[step].
  void WriteField(Session& out, std::size_t step) {
    switch (step) {
      case 0: WriteAuthors(out); break;
      case 1: WriteTitle(out); break;
      case 2: WriteJournal(out); break;
      case 3: WriteLanguage(out); break;
      case 4: WriteKeywords(out); break;
      case 5: WriteAbstract(out); break;
      case 6: WriteAffiliations(out); break;
      case 7: WriteContactAddress(out); break;
      case 8: WriteIssuer(out); break;
      case 9: WriteCity(out); break;
      case 10: WriteDate(out); break;
      case 11: WriteVolume(out); break;
      case 12: WriteNumber(out); break;
      case 13: WritePages(out); break;
    }
  }

  void WriteAuthors(Session& out) { WriteList(out, ref_, kLeads.Of(kAuthors), ";"); }
  void WriteTitle(Session& out) { refcore::WriteEachValue(out, ref_, kLeads.Of(kTitle), kWrap); }
  void WriteJournal(Session& out) {
    refcore::WriteEachValue(out, ref_, kLeads.Of(kJournal), kWrap);
  }
  void WriteLanguage(Session& out) {
    refcore::WriteEachValue(out, ref_, kLeads.Of(kLanguage), kWrap);
  }
  // The author's keywords on one DE line, joined by "; "; a keyword that
  // holds ';' would read back as two, and is left out.
  void WriteKeywords(Session& out) {
    std::string& joined = buffers_.joined;
    joined.clear();
    std::size_t index = 0;
    for (const refcore::ValueNode* node = ref_.FirstValue(kKeywords);
         node != nullptr && index < authorKeywords_; node = node->Next(), ++index) {
      const std::string_view keyword = node->Text();
      if (!refcore::IsWritableText(keyword) || keyword.find(';') != std::string_view::npos) {
        continue;
      }
      if (!joined.empty()) joined += "; ";
      joined += keyword;
    }
    refcore::WriteWrappedText(out, kLeads.Of(kKeywords).lead, joined, kWrap);
  }
  void WriteAbstract(Session& out) {
    refcore::WriteEachValue(out, ref_, kLeads.Of(kAbstract), kWrap);
  }
  void WriteAffiliations(Session& out) { WriteList(out, ref_, kLeads.Of(kAffiliation), ""); }
  void WriteContactAddress(Session& out) {
    refcore::WriteEachValue(out, ref_, kLeads.Of(kContactAddress), kWrap);
  }
  void WriteIssuer(Session& out) { refcore::WriteEachValue(out, ref_, kLeads.Of(kIssuer), kWrap); }
  void WriteCity(Session& out) { refcore::WriteEachValue(out, ref_, kLeads.Of(kCity), kWrap); }
  void WriteDate(Session& out) { refcore::WriteEachValue(out, ref_, kLeads.Of(kDate), kWrap); }
  void WriteVolume(Session& out) { refcore::WriteEachValue(out, ref_, kLeads.Of(kVolume), kWrap); }
  void WriteNumber(Session& out) { refcore::WriteEachValue(out, ref_, kLeads.Of(kNumber), kWrap); }
  // "45-50" as "BP 45" and "EP 50", split at the first hyphen; "-50" as
  // "EP 50". Pages whose parts would not read back as they stand go whole
  // on the BP line.
  void WritePages(Session& out) {
    constexpr std::string_view kStartLead = kLeads.OfTag("BP").lead;
    constexpr std::string_view kEndLead = kLeads.OfTag("EP").lead;
    if (!pagesOnTheirLines_) return;
    const std::size_t hyphen = pages_.find('-');
    if (hyphen != std::string_view::npos) {
      const std::string_view start = pages_.substr(0, hyphen);
      const std::string_view end = pages_.substr(hyphen + 1);
      const bool endReadsBack = !end.empty() && refcore::TrimmedView(end) == end;
      if (start.empty() && endReadsBack) {
        out.WriteLine(kEndLead, end);
        return;
      }
      if (!start.empty() && refcore::TrimmedView(start) == start && endReadsBack) {
        out.WriteLine(kStartLead, start);
        out.WriteLine(kEndLead, end);
        return;
      }
    }
    out.WriteLine(kStartLead, pages_);
  }


  const Reference& ref_;
  WriterBuffers& buffers_;
  const char* typeLine_ = nullptr;
  std::size_t next_ = 0;
  std::string_view pages_;
  // The pages go on BP and EP lines, not on an AR line.
  bool pagesOnTheirLines_ = false;
  std::size_t authorKeywords_ = 0;
  bool idLinesWritten_ = false;
};

// Whether an extra value of a list tag may go on a continuation line behind
// the line written before, `before`: that one has the same tag, and the
// value reads back as "XX " and the text from its first character that is
// no blank.
bool ContinuesList(const char* line, const char* before) {
  return before != nullptr && HasTag(line, std::string_view(before, 2)) && line[2] == ' ' &&
         line[3] != '\0' && !refcore::IsBlankOrTab(line[3]);
}

void WriteRef(Session& out, const Reference& ref) {
  if (out.AtFileStart()) out.Write(kHeading);
  RecordPlan plan(ref, out.Kept<WriterBuffers>());
  if (plan.typeLine() != nullptr) {
    refcore::WriteTextLine(out, "", plan.typeLine());
  } else {
    out.Write(kDefaultType);
  }
  // Extra values that are lines of the format go where they stand, each
  // after the fields whose tags come before its own; lines of other
  // formats are left out.
  const char* listBefore = nullptr;
  refcore::ForEachValue(ref, kExtraFields, [&](const char* value) {
    if (value == plan.typeLine() || refcore::TagOfExtraLine(kTagLines, value).empty()) return;
    const TagFacts& facts = FactsOf(value);
    if (!plan.ReadsBackAsItself(value, facts)) return;
    if (facts.place != kNoPlace && plan.WriteFieldsUpTo(out, facts.place)) listBefore = nullptr;
    bool written = false;
    if (!facts.list) {
      written = refcore::WriteWrappedText(out, "", value, kWrap);
    } else if (ContinuesList(value, listBefore)) {
      written = refcore::WriteTextLine(out, kContinuationLead, value + kValueOffset);
    } else {
      written = refcore::WriteTextLine(out, "", value);
    }
    listBefore = written ? value : listBefore;
  });
  plan.WriteFieldsUpTo(out, kNoPlace);
  out.Write(kRecordEnd);
}

}  // namespace

constexpr refcore::FormatDescriptor kFormat = {
    .moduleDescription = "Web of Science format reference database manager",
    .displayName = "Web of Science",
    .extension = "WOS",
    .classifyLine = ClassifyLine,
    .tags = kTags,
    .storeAuthors = StoreAuthors,
    .storeSource = StoreDependent,
    // A wrapped line that its exporter ended with a blank meets the next at
    // one blank, as the exports' other readers join them.
    .continuation = refcore::ContinuationRule::kJoinAtOneSeparator,
    .separator = " ",
    .openingTag = kTypeTag,
    .writeRef = WriteRef,
    .readRecord = refcore::ReadRecordOf<kFormat, refcore::ValueStore>,
    .endFile = EndFile,
    .tagLines = kTagLines,
};

}  // namespace wos
