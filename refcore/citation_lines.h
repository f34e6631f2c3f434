// What the extra lines of the tagged formats mean to a citation. A format
// keeps a line its record has no field for whole in Extra fields ("FAU -
// Casbon, James A", "JT  - BMC bioinformatics", "AID - 10.1186/x [doi]",
// "AF Smith, John", "DI 10.1/x"); the writers that have a place for such a
// value (reftool's CSL-JSON and BibTeX, the RIS writer) read it here, so
// that each line means the same in every output. Also: the pairing of full
// names with the record's authors, and the forms of a DOI and of an author.
#ifndef REFCORE_CITATION_LINES_H_
#define REFCORE_CITATION_LINES_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace refcore {

// `text` as a bare DOI: "10.1000/xyz" from "10.1000/xyz", "doi:10.1000/xyz",
// "https://doi.org/10.1000/xyz" (or behind any other host whose path is the
// DOI: "http://doi.acm.org/10.1000/xyz") or "10.1000/xyz [doi]", with its percent
// escapes undone ("10.1016/0376-8716%2876%2990010-7" as
// "10.1016/0376-8716(76)90010-7"); "" when `text` holds no DOI.
std::string BareDoi(std::string_view text);

// `text` with each "%XX" (two hex digits) that stands for a printable
// character other than a blank made that character; other percent signs
// stay.
std::string WithoutPercentEscapes(std::string_view text);

// What an extra line gives a citation.
enum class CitationLineKind : std::uint8_t {
  kNone,
  kDoi,                  // "AID - 10.1/x [doi]", "LID - 10.1/x [doi]",
                         // "DO  - 10.1/x", "DI 10.1/x", refer's "R 10.1/x"
  kPmid,                 // "PMID- 123", "PM 123": digits only
  kPmcid,                // "PMC - PMC123"
  kFullName,             // "FAU - Casbon, James A", "AF Smith, John"
  kCollectiveAuthor,     // "CN  - Sequence Benchmark Consortium"
  kFullJournal,          // "JT  - BMC bioinformatics"
  kJournalAbbreviation,  // "TA  - BMC Bioinformatics", "JI BMC Bioinf.",
                         // "J9 BMC BIOINF" (only without a JI line)
  kUrl,                  // BibTeX's "url = https://x.org/a", CSL-JSON's {"URL":"https://x.org/a"}
};

// One extra line, read.
struct CitationLine {
  CitationLineKind kind = CitationLineKind::kNone;
  // The DOI bare (BareDoi), any other value trimmed.
  std::string value;
  // A value taken only when no other line gives one of its kind (WoS's J9
  // abbreviation beside its JI).
  bool fallback = false;
};

// Whose tags a record's extra lines carry. A record read from RIS (its first
// extra line is its type line, "TY  - JOUR") has RIS's own there, where "CN"
// is a call number and "TA" a translated author: of those, only a DOI line
// says what it says elsewhere.
//
// A record read from BibTeX (its first extra line is its type line,
// "@article{key}") has its fields there as "name = value": "doi", "pmid",
// "pmcid", "url" and "shortjournal" give what their names say.
//
// A record read from CSL-JSON has one JSON object a line, its first the
// item's id and type ({"id":"x","type":"book"}): {"DOI":"10.1/x"},
// {"PMID":"123"}, {"PMCID":"PMC1"}, {"URL":"..."} and
// {"container-title-short":"J. Chem."} are read, with the string's escapes
// undone.
enum class ExtraLineSource : std::uint8_t { kRis, kBibtex, kCsl, kOther };

// The source of the extra lines of a record whose first one is
// `firstExtraLine` ("" for a record without any).
ExtraLineSource SourceOfExtraLines(std::string_view firstExtraLine);

// What `line`, an extra line from `source`, gives a citation. The medical
// format's lines have the tag padded to four characters, a hyphen and a
// blank ("FAU - ", "CN  - "); Web of Science's a two-character tag and one
// blank ("AF ", "JI "). A line of another shape, or without a value, gives
// nothing; so does a DOI line that holds no DOI.
CitationLine ReadCitationLine(std::string_view line, ExtraLineSource source);

// The values that a record's extra lines give a citation.
struct CitationValues {
  // The first line of each kind; a later line of the same value counts as
  // read, one of another value does not (it stays for a note).
  std::string doi;
  std::string pmid;
  std::string pmcid;
  std::string fullJournal;
  std::string journalAbbreviation;
  std::string url;
  // Every full name and collective author, in the order of the lines.
  std::vector<std::string> fullNames;
  std::vector<std::string> collectiveAuthors;
  // The line of each full name, an index into the lines read.
  std::vector<std::size_t> fullNameLines;
  // Per line, whether its value is one of the above: a full name's line
  // counts only once it is paired with an author (PairFullNames), so it is
  // false here.
  std::vector<bool> read;
};

// Reads the extra lines of one record, `lines`, in order; their source is
// told by the first of them. `doi` is a DOI that the record gives in a field
// (refer's report number): it comes before the lines' own.
CitationValues ReadCitationLines(std::span<const std::string_view> lines,
                                 std::string_view doi = {});

// The family part of a full name: the text before its comma, or the whole
// name when it has none ("Selvamani"); trimmed.
std::string_view FamilyOfFullName(std::string_view fullName);

// Whether `author`, a value of the record's Author(s) field, is the author
// whose full name has the family part `family`: the author's text before its
// comma (for ",Selvamani" the text after it) is `family`, or `family` with a
// blank and the initials behind it ("Smith JP" of "Smith JP,Jr", where the
// medical reader made the last blank a comma). Letters A to Z are compared
// without case.
bool IsAuthorOfFamily(std::string_view author, std::string_view family);

// For each of `authors` in order, the index in `fullNames` of its full
// name, or -1: the author takes the first full name not taken yet whose
// family part is its own (IsAuthorOfFamily). The medical format writes each
// full name just before its author, and some authors have none.
std::vector<int> PairFullNames(std::span<const std::string_view> authors,
                               std::span<const std::string_view> fullNames);

// `author` as "Family, Given" where it stands in the compact form of the
// tagged formats: "Casbon,JA" as "Casbon, J. A.", "Zhou,Yujia" as "Zhou,
// Yujia", ",Selvamani" as "Selvamani", "Smith JP,Jr" as "Smith, J. P., Jr".
// Every other author (one with a blank after its comma, one without a
// comma, one whose part after the comma is no suffix and holds anything but
// letters, dots, hyphens and apostrophes) is given back as it stands.
std::string FamilyCommaGiven(std::string_view author);

}  // namespace refcore

#endif  // REFCORE_CITATION_LINES_H_
