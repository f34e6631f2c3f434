/*
 * Tests how lines that a reader kept as they stood are turned into citation data. BareDoi and
 * ReadCitationLine judge a single text or line; ReadCitationLines applies the same reading to a
 * whole record, settles which value wins and reports the lines it used. PairFullNames then matches
 * the full names found there to the authors, and FamilyCommaGiven spells out compact author names.
 * Text that does not fit gives an empty value, kNone or -1, or comes back unchanged.
 */
#include "refcore/citation_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace refcore {
namespace {

using Kind = CitationLineKind;

// The whole text must be a DOI once blanks, a "doi:" prefix, a resolver address or a closing
// "[doi]" are taken off; otherwise the result is empty. A blank inside, as in "10.1000/a b", or a
// missing slash, as in "10.1000", is enough to refuse it.
TEST(BareDoiTest, FormsAndEscapes) {
  // Percent escapes are decoded one by one: %28 and %29 become parentheses and %2F or %2f a slash,
  // while %20, %00, "%zz" and a cut-off "%4" are left as written.
  const struct {
    const char* text;
    const char* doi;
  } cases[] = {
      {"10.1186/1471-2105-7-10", "10.1186/1471-2105-7-10"},
      {" 10.1186/1471-2105-7-10 [doi]", "10.1186/1471-2105-7-10"},
      {"doi:10.1000/xyz", "10.1000/xyz"},
      {"https://doi.org/10.1000/xyz", "10.1000/xyz"},
      {"http://dx.doi.org/10.1000/xyz", "10.1000/xyz"},
      // A publisher's resolver is one too; a path that is no DOI is not.
      {"http://doi.acm.org/10.1145/1.2", "10.1145/1.2"},
      {"https://example.org/paper/10.1000/xyz", ""},
      {"https://doi.org", ""},
      {"10.1016/0376-8716%2876%2990010-7", "10.1016/0376-8716(76)90010-7"},
      {"10.1000%2Fxyz", "10.1000/xyz"},
      {"10.1000/a%2fb", "10.1000/a/b"},
      // Escapes of no printable character, or no escapes at all, stay.
      {"10.1000/a%20b%00c%zzd%", "10.1000/a%20b%00c%zzd%"},
      {"10.1000/a%4", "10.1000/a%4"},
      {"S0378-1119(15)01297-4", ""},
      {"10.1000/a b", ""},
      {"10.1000", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(BareDoi(c.text), c.doi) << c.text;
}

// The exact spacing of the tag decides which format a line belongs to. "CN  - x" is a collective
// author, but "CN   x" and "CN- x" are not read. For AID lines the closing mark counts as well:
// "10.1186/x [pii]" is refused although the value looks like a DOI.
TEST(ReadCitationLineTest, TagsAndShapes) {
  const struct {
    const char* line;
    // The same line can mean different things by source: "PMID- 16403221" is an identifier under
    // kOther and nothing under kRis.
    ExtraLineSource source;
    Kind kind;
    const char* value;
  } cases[] = {
      // The medical format.
      {"AID - 10.1186/x [doi]", ExtraLineSource::kOther, Kind::kDoi, "10.1186/x"},
      {"LID - 10.1016/0376-8716%2876%2990010-7 [doi]", ExtraLineSource::kOther, Kind::kDoi,
       "10.1016/0376-8716(76)90010-7"},
      {"AID - 1471-2105-7-10 [pii]", ExtraLineSource::kOther, Kind::kNone, ""},
      {"AID - 10.1186/x [pii]", ExtraLineSource::kOther, Kind::kNone, ""},
      {"PMID- 16403221", ExtraLineSource::kOther, Kind::kPmid, "16403221"},
      {"PMID- 12a", ExtraLineSource::kOther, Kind::kNone, ""},
      {"PMC - PMC1373603", ExtraLineSource::kOther, Kind::kPmcid, "PMC1373603"},
      {"FAU - Casbon, James A", ExtraLineSource::kOther, Kind::kFullName, "Casbon, James A"},
      {"FAU - Selvamani ", ExtraLineSource::kOther, Kind::kFullName, "Selvamani"},
      {"FAU -", ExtraLineSource::kOther, Kind::kNone, ""},
      {"FAU -   ", ExtraLineSource::kOther, Kind::kNone, ""},
      {"CN  - Sequence Benchmark Consortium", ExtraLineSource::kOther,
       Kind::kCollectiveAuthor, "Sequence Benchmark Consortium"},
      {"JT  - BMC bioinformatics", ExtraLineSource::kOther, Kind::kFullJournal,
       "BMC bioinformatics"},
      {"TA  - BMC Bioinformatics", ExtraLineSource::kOther, Kind::kJournalAbbreviation,
       "BMC Bioinformatics"},
      // Web of Science.
      {"AF Smith, John", ExtraLineSource::kOther, Kind::kFullName, "Smith, John"},
      {"CA Sequence Consortium", ExtraLineSource::kOther, Kind::kCollectiveAuthor,
       "Sequence Consortium"},
      {"JI BMC Bioinform.", ExtraLineSource::kOther, Kind::kJournalAbbreviation,
       "BMC Bioinform."},
      {"DI 10.1/x", ExtraLineSource::kOther, Kind::kDoi, "10.1/x"},
      {"PM 16403221", ExtraLineSource::kOther, Kind::kPmid, "16403221"},
      // Other formats' lines of the same tags, and other shapes.
      {"R doi:10.1/x", ExtraLineSource::kOther, Kind::kDoi, "10.1/x"},
      {"DO  - https://doi.org/10.5/a.b", ExtraLineSource::kOther, Kind::kDoi, "10.5/a.b"},
      {"CN   Chemical Abstracts shape", ExtraLineSource::kOther, Kind::kNone, ""},
      {"CN- citation index shape", ExtraLineSource::kOther, Kind::kNone, ""},
      {"AF  two blanks", ExtraLineSource::kOther, Kind::kNone, ""},
      {"JTX - x", ExtraLineSource::kOther, Kind::kNone, ""},
      {"FAU- x", ExtraLineSource::kOther, Kind::kNone, ""},
      // A record read from RIS: "CN" is its call number, "TA" a translated
      // author; its DOI line says what it says everywhere.
      {"CN  - QA76.9", ExtraLineSource::kRis, Kind::kNone, ""},
      {"TA  - Doe, J.", ExtraLineSource::kRis, Kind::kNone, ""},
      {"PMID- 16403221", ExtraLineSource::kRis, Kind::kNone, ""},
      {"DO  - 10.1%2Fx", ExtraLineSource::kRis, Kind::kDoi, "10.1/x"},
  };
  for (const auto& c : cases) {
    const CitationLine read = ReadCitationLine(c.line, c.source);
    EXPECT_EQ(read.kind, c.kind) << c.line;
    // A line of kind kNone must also have an empty value, so a refused line cannot leak its text.
    EXPECT_EQ(read.value, c.value) << c.line;
  }
  // The "TY  - " tag marks a RIS record. Any other line here, and an empty text, falls back to
  // kOther.
  EXPECT_EQ(SourceOfExtraLines("TY  - JOUR"), ExtraLineSource::kRis);
  EXPECT_EQ(SourceOfExtraLines("PMID- 1"), ExtraLineSource::kOther);
  EXPECT_EQ(SourceOfExtraLines(""), ExtraLineSource::kOther);
}

// The values of CitationValues that the cases look at, each empty unless
// named.
struct Expected {
  // A member that a case leaves out is still compared, as empty, so a value found by mistake fails
  // the case. Designated initializers must follow the order of these declarations.
  std::string doi{}, pmid{}, fullJournal{}, journalAbbreviation{};
  std::vector<std::string> fullNames{}, collectiveAuthors{};
  std::vector<std::size_t> fullNameLines{};
  // One flag for each input line. Lines with a full name stay false, because they count as used
  // only once an author takes them.
  std::vector<bool> read{};
};

// The first value of a kind wins, and a later line is marked read only if it says the same. With
// 10.1/a, 10.1/a and 10.1/b the flags are true, true, false, so the differing DOI is not silently
// lost.
TEST(ReadCitationLinesTest, FirstOfEachKindAndWhatWasRead) {
  const struct {
    const char* name;
    std::vector<std::string_view> lines;
    // Takes precedence over the lines: with 10.1/y given here, the line with 10.1/x stays unread
    // and the one with 10.1/y counts as read. Empty when no field gave one.
    std::string_view doi;  // given by a field
    Expected expected;
  } cases[] = {
      {"repeats of the same value count as read, other values do not",
       {"LID - 10.1/a [doi]", "AID - 10.1/a [doi]", "AID - 10.1/b [doi]", "JT  - Gene",
        "JT  - Other", "PMID- 1", "PMID- 1"},
       "",
       {.doi = "10.1/a", .pmid = "1", .fullJournal = "Gene",
        .read = {true, true, false, true, false, true, true}}},
      {"a DOI given by a field comes first", {"DI 10.1/x", "DI 10.1/y"}, "10.1/y",
       {.doi = "10.1/y", .read = {false, true}}},
      {"full names wait for their author; collective authors are read",
       {"FAU - Casbon, James A", "CN  - Consortium", "FAU - Selvamani", "CN  - Group"},
       "",
       {.fullNames = {"Casbon, James A", "Selvamani"},
        .collectiveAuthors = {"Consortium", "Group"},
        .fullNameLines = {0, 2},
        .read = {false, true, false, true}}},
      {"J9 only without JI", {"J9 BMC BIOINFORMATICS", "JI BMC Bioinform.", "J9 BMC X"}, "",
       {.journalAbbreviation = "BMC Bioinform.", .read = {false, true, false}}},
      {"J9 alone", {"J9 BMC BIOINFORMATICS"}, "",
       {.journalAbbreviation = "BMC BIOINFORMATICS", .read = {true}}},
      {"a RIS record", {"TY  - JOUR", "CN  - QA76", "TA  - Doe, J.", "DO  - 10.1/x"}, "",
       {.doi = "10.1/x", .read = {false, false, false, true}}},
  };
  for (const auto& c : cases) {
    // The result depends on all lines together, not just on their order: a J9 line ahead of a JI
    // line still gives way to it and is left unread.
    const CitationValues got = ReadCitationLines(c.lines, c.doi);
    const Expected& want = c.expected;
    EXPECT_EQ(got.doi, want.doi) << c.name;
    EXPECT_EQ(got.pmid, want.pmid) << c.name;
    EXPECT_EQ(got.fullJournal, want.fullJournal) << c.name;
    EXPECT_EQ(got.journalAbbreviation, want.journalAbbreviation) << c.name;
    EXPECT_EQ(got.fullNames, want.fullNames) << c.name;
    EXPECT_EQ(got.collectiveAuthors, want.collectiveAuthors) << c.name;
    EXPECT_EQ(got.fullNameLines, want.fullNameLines) << c.name;
    EXPECT_EQ(got.read, want.read) << c.name;
  }
}

// Only the family name is compared, never the initials: "Smith JPX,Jr" takes "Smith, Jo". A full
// name is used once, so three authors "Zhang,Y" with two full names give 0, 1, -1.
TEST(PairFullNamesTest, EachAuthorTakesTheNextFullNameOfItsFamily) {
  const struct {
    const char* name;
    std::vector<std::string_view> authors;
    std::vector<std::string_view> fullNames;
    // One entry for each author: the index of the full name it takes, or -1. An author without a
    // match uses nothing up, so after "Doe,J" the next author, "Ciesla,A", still finds full name
    // 1.
    std::vector<int> pairs;
  } cases[] = {
      {"PubMed's compact forms",
       {"Casbon,JA", "de Abreu,SR", ",Selvamani", "Zhou, Yujia"},
       {"Casbon, James A", "de Abreu, Silvia R", "Selvamani", "Zhou, Yujia"},
       {0, 1, 2, 3}},
      {"an author without a full name", {"Casbon,JA", "Doe,J", "Ciesla,A"},
       {"Casbon, James A", "Ciesla, Anita"}, {0, -1, 1}},
      {"two of one family, in order", {"Zhang,Y", "Zhang,Y", "Zhang,Y"},
       {"Zhang, Yi", "Zhang, Yu"}, {0, 1, -1}},
      {"a suffix behind the comma", {"Smith JP,Jr", "Smith JPX,Jr"},
       {"Smith, John Paul Jr", "Smith, Jo"}, {0, 1}},
      {"case does not count", {"SMITH, J", "o'brien,K"}, {"Smith, John", "O'Brien, Kate"}, {0, 1}},
      {"no match: another family, an empty full name, a family that only begins alike",
       {"Smithson,J", "Smith Jones,A", "Doe,J", ","},
       {"Smith, John", "", ", Anne"}, {-1, -1, -1, -1}},
      {"no full names", {"Casbon,JA"}, {}, {-1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PairFullNames(c.authors, c.fullNames), c.pairs) << c.name;
  }
}

// Capitals right behind the comma are spread into initials, "JA" becoming "J. A.", while a spelled
// name only gains a blank. With a suffix behind the comma the initials are taken from before it:
// "Smith JP,Jr" gives "Smith, J. P., Jr".
TEST(FamilyCommaGivenTest, CompactFormsSpelledOthersAsTheyStand) {
  // Texts with a second comma, a semicolon, no letters or nothing behind the comma come back
  // unchanged. So does "Zhou, Yujia", the very form "Zhou,Yujia" is turned into. The byte \xFC
  // passes through, so the text need not be UTF-8.
  const struct {
    const char* author;
    const char* expected;
  } cases[] = {
      {"Casbon,JA", "Casbon, J. A."},
      {"de Abreu,SR", "de Abreu, S. R."},
      {"Gadzinski,M", "Gadzinski, M."},
      {",Selvamani", "Selvamani"},
      {"Zhou,Yujia", "Zhou, Yujia"},
      {"O'Brien,Jean-Luc", "O'Brien, Jean-Luc"},
      {"M\xFCller,H", "M\xFCller, H."},
      {"Smith JP,Jr", "Smith, J. P., Jr"},
      {"Smith JP,3rd", "Smith, J. P., 3rd"},
      {"King,Jr.", "King, Jr."},
      // Five capitals are no initials of the medical format.
      {"Smith,ABCDE", "Smith, ABCDE"},
      // As they stand.
      {"Zhou, Yujia", "Zhou, Yujia"},
      {"Smith J", "Smith J"},
      {"Anonymous", "Anonymous"},
      {"Smith,J,Jr", "Smith,J,Jr"},
      {"a,b;c", "a,b;c"},
      {",99999", ",99999"},
      {"Smith,", "Smith,"},
      {",", ","},
  };
  for (const auto& c : cases) EXPECT_EQ(FamilyCommaGiven(c.author), c.expected) << c.author;
}

}  // namespace
}  // namespace refcore
