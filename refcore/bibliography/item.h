// The record as the bibliography exports (CSL-JSON, BibTeX) read it: values
// decoded to UTF-8, names split into their parts, dates reduced to year and
// month, DOIs and PubMed identifiers found among the values, and a kind
// guessed from the fields. Each export only maps an Item to its own syntax.
#ifndef REFCORE_BIBLIOGRAPHY_ITEM_H_
#define REFCORE_BIBLIOGRAPHY_ITEM_H_

#include <array>
#include <bitset>
#include <string>
#include <string_view>
#include <vector>

#include "refcore/record.h"

namespace refcore {

// How the bytes of a value become UTF-8.
enum class Encoding {
  kAuto,     // valid UTF-8 stays; any other value is read as Windows-1252
  kLatin1,   // ISO-8859-1
  kCp1252,   // Windows-1252
  kUtf8,     // UTF-8; invalid bytes become U+FFFD
};

// The encoding named `name` ("auto", "latin1", "cp1252", "utf-8"), or false.
bool ParseEncoding(std::string_view name, Encoding* encoding);

// `bytes` as valid UTF-8.
std::string ToUtf8(std::string_view bytes, Encoding encoding);

// Whether `bytes` are valid UTF-8 (no overlong forms, surrogates or code
// points past U+10FFFF): what kAuto keeps as it is.
bool IsUtf8(std::string_view bytes);

// Whether every value of `ref` is UTF-8 (IsUtf8).
bool AllValuesUtf8(const Reference& ref);

// `text` without troff's escapes, as refer files hold them: zero-width
// marks ("\&", "\|") and font and size changes go, a special character
// ("\(:u", "\[em]") becomes its UTF-8 character where it is a common one,
// a string ("\*(xx") goes; other backslashes stay.
std::string WithoutTroffEscapes(std::string_view text);

// A person's name in its parts. Either `literal` is set (a name of one
// word, "Anonymous", or one that could not be split) and the rest is empty,
// or `family` is set and `given` and `suffix` may be.
struct PersonName {
  std::string family;   // "Smith", "van der Berg" (particles included)
  std::string given;    // "J. A.", "Nicol N."; initials spelled with dots
  std::string suffix;   // "Jr.", "III"
  std::string literal;  // the whole name, kept as one
};

// The parts of a name in the forms the readers give: "Smith,JA",
// "Smith, J.", "Zhou, Yujia", "Zhou,,Yujia", "SMITH,J", "Smith J",
// "J. Smith", "Nicol N. Schraudolph", "{World Health Organization}" (a
// name in braces is one literal name, given without them); a suffix ("Jr.", "3rd", "III") is set
// apart, troff escapes are left out, a family name in capitals gets small
// letters ("SMITH" as "Smith"), and a name of one word is a literal.
PersonName SplitName(const std::string& name);

// The parts of a full name as the medical format's "FAU" lines and Web of
// Science's "AF" lines give it, "Family, Given": split at its first comma,
// each part as it stands ("de Abreu, Silvia R", "de Hoon, M J L"), with a
// suffix at the end set apart ("Smith, John Paul Jr", "Smith, John, Jr.");
// a name without a comma, or without a family part, is a literal.
PersonName SplitFullName(const std::string& name);

// The year and month of a date ("1994", "Mar 1994", "May 20, 1998",
// "1994 Mar 4", "1992-05"); 0 for a part that is not there. A date with no
// year of four digits standing alone has year 0.
struct DateParts {
  int year = 0;
  int month = 0;  // 1 to 12
};
DateParts ParseDate(const std::string& text);

// A set of fields, by FieldIndex.
using FieldSet = std::bitset<kFieldCount>;

// What kind of work a record describes, from the fields it fills.
enum class ItemKind {
  kArticle,  // it has a journal
  kChapter,  // no journal, a book (with a title of its own, or alone)
  kReport,   // neither, and a report number
  kOther,    // none of these
};

// One record's values, ready for an export.
struct Item {
  ItemKind kind = ItemKind::kOther;
  // Per field, the values decoded to UTF-8 and trimmed, in order; empty
  // values are left out. An author paired with a full name of the extra
  // lines ("FAU - Casbon, James A" for "Casbon,JA", see
  // PairFullNames) is that full name. A report number that is a
  // DOI (refer's %R in EndNote exports) is taken out as `doi`. The extra
  // lines whose value went to a member below (ReadCitationLines),
  // or to an author, are taken out (but for a record read from BibTeX,
  // which keeps them all); the others stay.
  std::array<std::vector<std::string>, kFieldCount> values;
  std::string doi;    // "10.1186/1471-2105-7-10", percent escapes undone, or ""
  std::string pmid;   // "16403221", or ""
  std::string pmcid;  // "PMC1373603", or ""
  std::string url;    // "https://x.org/a" (BibTeX's "url", CSL-JSON's URL), or ""
  std::string fullJournal;          // "BMC bioinformatics" (JT), or ""
  std::string journalAbbreviation;  // "BMC Bioinformatics" (TA, JI), or ""
  // The authors as the exports name them: one for each value of Author(s),
  // from its full name where it has one (SplitFullName), else from the
  // value (SplitName); then the collective authors ("CN  - Sequence
  // Benchmark Consortium"), each a literal.
  std::vector<PersonName> authors;
  // Every extra line of the record, decoded as `values` are, before any was
  // taken out: for the writer of the record's own format (CSL-JSON), which
  // gives each back as it was.
  std::vector<std::string> extraLines;

  // The first value of `field`, or null.
  const std::string* First(FieldIndex field) const {
    return values[field].empty() ? nullptr : &values[field][0];
  }

  // The journal's title: the full title, else the first Journal value; ""
  // when there is neither.
  std::string JournalTitle() const;
  // The journal's abbreviation: the abbreviation of the extra lines, else
  // the first Journal value when the full title gave the title and differs
  // from it; "" when there is none.
  std::string JournalAbbreviation() const;
};

// The item of `ref`, reading its bytes in `encoding`.
Item ItemOf(const Reference& ref, Encoding encoding);

}  // namespace refcore

#endif  // REFCORE_BIBLIOGRAPHY_ITEM_H_
