/*
 * Tests the way from a reference to CSL-JSON text. The helpers come first: splitting names,
 * removing troff escapes and converting bytes to UTF-8. CslItem then combines them, taking a
 * reference, an id and an encoding, and putting whatever has no CSL variable into the note. Last
 * come CslJsonWriter, which wraps items into one array on a session, and CslJsonItem, which gives
 * the text of a single item. For the writer the order is Add for each item, Finish, and then
 * CloseSession.
 */
#include "refcore/bibliography/csl_json.h"

#include "refcore/bibliography/csl_json_internal.h"

#include "refcore/streams.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "format_test_support.h"
#include "support.h"

namespace refcore {
namespace {

using nlohmann::json;

// A name ends up either as family and given, with a suffix if there is one, or as a single literal
// when it cannot be split. Trailing capitals are initials and get dots and blanks, "JA" becoming
// "J. A.", but "L.M." is kept as written. A family in capitals is recased after each apostrophe
// and hyphen too, so "O'BRIEN-SMITH" gives "O'Brien-Smith".
TEST(CslNameTest, FormsTheReadersGive) {
  // A roman numeral is a suffix when a given name stands beside it, as in "John Smith III"; in
  // "Smith IV" it is all there is, so it is read as initials. Of the two troff accents, "\(:u"
  // yields one composed letter, while "\*:" yields a combining mark placed after the "u" before
  // it.
  const struct {
    const char* name;
    // The library reads a braced list of pairs that start with a string as an object, and compares
    // objects whatever the order of their keys.
    json expected;
  } cases[] = {
      {"Smith,JA", {{"family", "Smith"}, {"given", "J. A."}}},
      {"Smith, J.", {{"family", "Smith"}, {"given", "J."}}},
      {"SMITH,J", {{"family", "Smith"}, {"given", "J."}}},
      {"Smith J", {{"family", "Smith"}, {"given", "J."}}},
      {"van der Berg JA", {{"family", "van der Berg"}, {"given", "J. A."}}},
      {"Schraudolph, Nicol N.", {{"family", "Schraudolph"}, {"given", "Nicol N."}}},
      {"Nicol N. Schraudolph", {{"family", "Schraudolph"}, {"given", "Nicol N."}}},
      {"O'BRIEN-SMITH,K", {{"family", "O'Brien-Smith"}, {"given", "K."}}},
      {",Anonymous", {{"literal", "Anonymous"}}},
      {"Anonymous", {{"literal", "Anonymous"}}},
      // "Family, Given" as ERIC and Ovid exports and refer files write it,
      // and as the medical reader may keep it.
      {"Zhou, Yujia", {{"family", "Zhou"}, {"given", "Yujia"}}},
      {"Zhou,Yujia", {{"family", "Zhou"}, {"given", "Yujia"}}},
      {"Zhou,,Yujia", {{"family", "Zhou"}, {"given", "Yujia"}}},
      {"Potvin,  J.-Y.", {{"family", "Potvin"}, {"given", "J.-Y."}}},
      {"Gambardella, L.M.", {{"family", "Gambardella"}, {"given", "L.M."}}},
      // "Given Family", refer's "%A J. Smith".
      {"J. Smith", {{"family", "Smith"}, {"given", "J."}}},
      {"Ludwig van Beethoven", {{"family", "van Beethoven"}, {"given", "Ludwig"}}},
      // Suffixes, wherever they stand.
      {"Smith, John, Jr.", {{"family", "Smith"}, {"given", "John"}, {"suffix", "Jr."}}},
      {"Smith, John Jr", {{"family", "Smith"}, {"given", "John"}, {"suffix", "Jr"}}},
      {"Smith, John, III", {{"family", "Smith"}, {"given", "John"}, {"suffix", "III"}}},
      {"John Smith Jr.", {{"family", "Smith"}, {"given", "John"}, {"suffix", "Jr."}}},
      {"Martin Luther King, Jr.",
       {{"family", "King"}, {"given", "Martin Luther"}, {"suffix", "Jr."}}},
      {"Smith JA 3rd", {{"family", "Smith"}, {"given", "J. A."}, {"suffix", "3rd"}}},
      {"Smith,JA 2nd", {{"family", "Smith"}, {"given", "J. A."}, {"suffix", "2nd"}}},
      {"John Smith III", {{"family", "Smith"}, {"given", "John"}, {"suffix", "III"}}},
      // Initials that read like a roman numeral stay initials; so do "JR"
      // and "SR", which are suffixes only in small letters or with a dot.
      {"Smith IV", {{"family", "Smith"}, {"given", "I. V."}}},
      {"de Abreu,SR", {{"family", "de Abreu"}, {"given", "S. R."}}},
      {"de Abreu SR", {{"family", "de Abreu"}, {"given", "S. R."}}},
      {"SMITH,JR", {{"family", "Smith"}, {"given", "J. R."}}},
      {"Smith JP,Jr", {{"family", "Smith"}, {"given", "J. P."}, {"suffix", "Jr"}}},
      {"Smith, John, SR.", {{"family", "Smith"}, {"given", "John"}, {"suffix", "SR."}}},
      {"Smith, John Sr", {{"family", "Smith"}, {"given", "John"}, {"suffix", "Sr"}}},
      // troff escapes of refer files.
      {"O\\&'Brien, Pat", {{"family", "O'Brien"}, {"given", "Pat"}}},
      {"Gr\\(:uber, Anna", {{"family", "Gr\xC3\xBC" "ber"}, {"given", "Anna"}}},
      {"Mu\\*:ller, H.", {{"family", "Mu\xCC\x88ller"}, {"given", "H."}}},
      {"\\fISmith\\fP, J.", {{"family", "Smith"}, {"given", "J."}}},
      // A name in braces is one name, kept whole; braces that do not hold
      // the whole name are part of it.
      {"{World Health Organization}", {{"literal", "World Health Organization"}}},
      {" {Smith, Jones and Co.} ", {{"literal", "Smith, Jones and Co."}}},
      {"{A {B} C}", {{"literal", "A {B} C"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(CslName(c.name), c.expected) << c.name;
}

// Full names ("FAU" and "AF" lines) are split at their comma and kept as
// they stand: their initials are PubMed's own.
TEST(CslNameTest, FullNamesAsTheyStand) {
  // Unlike the names above, these are neither recased nor given dots: "SMITH, JOHN" and "M J L"
  // stay. Without a comma, or with nothing before it, the name is a literal; with nothing behind
  // it, as in "Obi,", there is a family and no "given" key at all.
  const struct {
    const char* name;
    json expected;
  } cases[] = {
      {"de Abreu, Silvia R", {{"family", "de Abreu"}, {"given", "Silvia R"}}},
      {"de Hoon, M J L", {{"family", "de Hoon"}, {"given", "M J L"}}},
      {"SMITH, JOHN", {{"family", "SMITH"}, {"given", "JOHN"}}},
      {"Smith, John Paul Jr", {{"family", "Smith"}, {"given", "John Paul"}, {"suffix", "Jr"}}},
      {"Smith, John, Jr.", {{"family", "Smith"}, {"given", "John"}, {"suffix", "Jr."}}},
      {"Smith, J R", {{"family", "Smith"}, {"given", "J R"}}},
      {"Selvamani", {{"literal", "Selvamani"}}},
      {", Anne", {{"literal", "Anne"}}},
      {"Obi,", {{"family", "Obi"}}},
  };
  // CslName is handed the split name here, not the text, so the guessing rules for plain strings
  // do not touch it.
  for (const auto& c : cases) EXPECT_EQ(CslName(SplitFullName(c.name)), c.expected) << c.name;
}

// Escapes for spacing, size, font and strings vanish together with their arguments: "\s+2big"
// leaves "big" and "\f(CWcode" leaves "code". Special characters become UTF-8, "\(em" a long dash,
// and an unknown one such as "\(zz" disappears.
TEST(WithoutTroffEscapesTest, Forms) {
  // A backslash that starts no known escape is kept, so "C:\Users" survives, while a doubled one
  // becomes single. The literals double each backslash once more for C++.
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"a\\&b\\|c\\^d", "abcd"},
      {"\\s+2big\\s0 \\fBbold\\fR \\f(CWcode\\fP", "big bold code"},
      {"x\\(emy \\[en] \\(zz", "x\xE2\x80\x94y \xE2\x80\x93 "},
      {"\\*(Tr \\*[name]z", " z"},
      {"C:\\Users \\\\ \\-", "C:\\Users \\ -"},
      {"ends in \\", "ends in \\"},
      // Cut short: what follows stays.
      {"\\(x", "x"},
      {"\\[open", "[open"},
  };
  for (const auto& c : cases) EXPECT_EQ(WithoutTroffEscapes(c.text), c.expected) << c.text;
}

// Both the AID and the LID line name the same DOI, so both are used up and neither shows in the
// note. A second, different DOI is kept there instead: "DI 10.6/x" after 10.5/a.b. A report number
// in field 7 that is a DOI moves to "DOI" and leaves "TR-9" as the number.
TEST(CslItemTest, IdentifiersFromTheExtraLines) {
  const struct {
    const char* name;
    testing_support::FieldValues values;
    // Lines that fail the check, such as "PMID- 12a", must appear in the note word for word, each
    // on a line of its own with its label.
    json expected;  // the DOI, PMID and PMCID variables, and the note
  } cases[] = {
      {"medical export",
       {{19, "PMID- 16403221"}, {19, "PMC - PMC1373603"},
        {19, "AID - 1471-2105-7-10 [pii]"}, {19, "AID - 10.1186/1471-2105-7-10 [doi]"},
        {19, "LID - 10.1186/1471-2105-7-10 [doi]"}},
       {{"DOI", "10.1186/1471-2105-7-10"}, {"PMID", "16403221"}, {"PMCID", "PMC1373603"},
        {"note", "Extra fields: AID - 1471-2105-7-10 [pii]"}}},
      {"refer report number that is a DOI", {{7, "10.1000/xyz"}, {7, "TR-9"}},
       {{"DOI", "10.1000/xyz"}, {"number", "TR-9"}}},
      {"refer letter kept as an extra line", {{19, "R doi:10.1000/xyz"}},
       {{"DOI", "10.1000/xyz"}}},
      {"other tag shapes", {{19, "DO  - https://doi.org/10.5/a.b"}, {19, "DI 10.6/x"}},
       {{"DOI", "10.5/a.b"}, {"note", "Extra fields: DI 10.6/x"}}},
      {"no identifier", {{19, "AID - 10.1186/x [pii]"}, {19, "PMID- 12a"}, {19, "LID -"}},
       {{"note", "Extra fields: AID - 10.1186/x [pii]\nExtra fields: PMID- 12a\nExtra fields: LID -"}}},
  };
  for (const auto& c : cases) {
    refcore::Reference ref;
    testing_support::Fill(ref, c.values);
    const json item = CslItem(ref, "x", Encoding::kAuto);
    json found = json::object();
    for (const char* key : {"DOI", "PMID", "PMCID", "note", "number"}) {
      // The contains() test is needed because the item is const, and the library does not allow
      // operator[] with a missing key on a const object. Copying only the keys present means a
      // variable that should be unset fails the comparison if it is set.
      if (item.contains(key)) found[key] = item[key];
    }
    EXPECT_EQ(found, c.expected) << c.name;
  }
}

// What the extra lines of the medical format and of Web of Science say
// reaches the CSL variables, and not the note as well.
TEST(CslItemTest, ValuesOfTheExtraLines) {
  // An author paired with a full name takes its spelling, an unpaired one keeps its initials, like
  // "Doe,J", and collective authors follow at the end. A full name that no author takes goes to
  // the note.
  const struct {
    // For the journal, a JT line gives the title and a TA or JI line the short form; field 3 fills
    // in for what is missing. With "J. Chem.", "J Chem", TA "J Chem" and a JT line, the second
    // value repeats the short form and is dropped, while the first matches neither and becomes
    // "Journal: J. Chem.".
    const char* name;
    testing_support::FieldValues values;
    // The type follows from the journal: "article-journal" once a container title is known, even
    // one from a JT line alone, and "document" otherwise.
    json expected;  // the variables below, as far as they are set
  } cases[] = {
      {"a PubMed record",
       {{1, "Casbon,JA"}, {1, "de Abreu,SR"}, {1, ",Selvamani"}, {1, "Doe,J"},
        {3, "BMC Bioinformatics"}, {14, "1-2"}, {19, "PMID- 30000001"}, {19, "OWN - NLM"},
        {19, "LID - 10.1016/0376-8716%2876%2990010-7 [doi]"}, {19, "FAU - Casbon, James A"},
        {19, "FAU - de Abreu, Silvia R"}, {19, "FAU - Selvamani"},
        {19, "CN  - Sequence Benchmark Consortium"}, {19, "TA  - BMC Bioinformatics"},
        {19, "JT  - BMC bioinformatics"}, {19, "PMC - PMC1373603"},
        {19, "AID - 10.1016/0376-8716%2876%2990010-7 [doi]"}},
       {{"author", json::parse(R"([{"family": "Casbon", "given": "James A"},
                                   {"family": "de Abreu", "given": "Silvia R"},
                                   {"literal": "Selvamani"},
                                   {"family": "Doe", "given": "J."},
                                   {"literal": "Sequence Benchmark Consortium"}])")},
        {"type", "article-journal"},
        {"container-title", "BMC bioinformatics"},
        {"container-title-short", "BMC Bioinformatics"},
        {"issue", "1-2"},
        {"DOI", "10.1016/0376-8716(76)90010-7"},
        {"PMID", "30000001"},
        {"PMCID", "PMC1373603"},
        {"note", "Extra fields: OWN - NLM"}}},
      {"a suffix and a full name that is not paired",
       {{1, "Smith JP,Jr"}, {19, "FAU - Smith, John Paul Jr"}, {19, "FAU - Other, Ann"}},
       {{"author", json::parse(R"([{"family": "Smith", "given": "John Paul", "suffix": "Jr"}])")},
        {"type", "document"},
        {"note", "Extra fields: FAU - Other, Ann"}}},
      // ERIC: the source line holds no journal.
      {"a full title alone",
       {{14, "5-6"}, {19, "JT  - Journal of Applied Testing Technology"},
        {19, "SO  - v21 n1 p12-24 2020"}},
       {{"type", "article-journal"},
        {"container-title", "Journal of Applied Testing Technology"},
        {"issue", "5-6"},
        {"note", "Extra fields: SO  - v21 n1 p12-24 2020"}}},
      {"the journal beside the full title is its abbreviation",
       {{3, "Drug Alcohol Depend"}, {14, "Suppl_1"}, {19, "JT  - Drug and alcohol dependence"}},
       {{"type", "article-journal"},
        {"container-title", "Drug and alcohol dependence"},
        {"container-title-short", "Drug Alcohol Depend"},
        {"issue", "Suppl_1"}}},
      {"a journal that is neither title nor abbreviation goes to the note",
       {{3, "J. Chem."}, {3, "J Chem"}, {14, "1 Pt 3"}, {19, "TA  - J Chem"},
        {19, "JT  - Journal of Chemistry"}},
       {{"type", "article-journal"},
        {"container-title", "Journal of Chemistry"},
        {"container-title-short", "J Chem"},
        {"issue", "1 Pt 3"},
        {"note", "Journal: J. Chem."}}},
      {"an abbreviation without a full title", {{3, "Gene"}, {19, "TA  - Gene"}},
       {{"type", "article-journal"}, {"container-title", "Gene"},
        {"container-title-short", "Gene"}}},
      {"Web of Science",
       {{1, "Smith, J"}, {1, "Roe, R"}, {3, "BMC BIOINFORMATICS"}, {19, "AF Smith, John"},
        {19, "CA Group One"}, {19, "J9 BMC BIOINFORMATICS"}, {19, "JI BMC Bioinform."},
        {19, "DI 10.1186/s12859-019-2620-0"}, {19, "PM 31000000"}},
       {{"author", json::parse(R"([{"family": "Smith", "given": "John"},
                                   {"family": "Roe", "given": "R."},
                                   {"literal": "Group One"}])")},
        {"type", "article-journal"},
        {"container-title", "BMC BIOINFORMATICS"},
        {"container-title-short", "BMC Bioinform."},
        {"DOI", "10.1186/s12859-019-2620-0"},
        {"PMID", "31000000"},
        {"note", "Extra fields: J9 BMC BIOINFORMATICS"}}},
      // RIS's "CN" is a call number and "TA" a translated author.
      {"a record read from RIS",
       {{1, "Casbon,JA"}, {19, "TY  - JOUR"}, {19, "CN  - QA76"}, {19, "TA  - Doe, J."},
        {19, "FAU - Casbon, James A"}},
       {{"author", json::parse(R"([{"family": "Casbon", "given": "J. A."}])")},
        {"type", "document"},
        {"note", "Extra fields: TY  - JOUR\nExtra fields: CN  - QA76\n"
                 "Extra fields: TA  - Doe, J.\nExtra fields: FAU - Casbon, James A"}}},
  };
  for (const auto& c : cases) {
    refcore::Reference ref;
    testing_support::Fill(ref, c.values);
    const json item = CslItem(ref, "x", Encoding::kAuto);
    json found = json::object();
    // "id" is not in this list, so the item's id "x" plays no part in the comparison.
    for (const char* key : {"author", "type", "container-title", "container-title-short", "issue",
                            "DOI", "PMID", "PMCID", "note"}) {
      if (item.contains(key)) found[key] = item[key];
    }
    EXPECT_EQ(found, c.expected) << c.name;
  }
}

// kAuto keeps bytes that are valid UTF-8 and otherwise treats the text as Windows-1252; the named
// encodings are applied without such a check. So "\xC3\xA9" stays one letter under kAuto but
// becomes two characters, four bytes, under kLatin1. Under kUtf8 a bad byte turns into the
// replacement character EF BF BD.
TEST(ToUtf8Test, Encodings) {
  // "a\xFF" and "b" are separate literals because a hex escape takes in every hex digit that
  // follows, and "b" is one.
  const struct {
    std::string bytes;
    Encoding encoding;
    std::string expected;
  } cases[] = {
      {"caf\xC3\xA9", Encoding::kAuto, "caf\xC3\xA9"},
      {"caf\xE9", Encoding::kAuto, "caf\xC3\xA9"},
      {"caf\xC3\xA9", Encoding::kLatin1, "caf\xC3\x83\xC2\xA9"},
      {"\x80 \x93x\x94", Encoding::kCp1252, "\xE2\x82\xAC \xE2\x80\x9Cx\xE2\x80\x9D"},
      {"\x80", Encoding::kLatin1, "\xC2\x80"},
      {"a\xFF" "b", Encoding::kUtf8, "a\xEF\xBF\xBD" "b"},
      {"\xC0\xAF", Encoding::kAuto, "\xC3\x80\xC2\xAF"},  // overlong: not UTF-8
      // Not UTF-8: Windows-1252, whose quotes and euro sign Latin-1 lacks;
      // the five bytes it leaves undefined stay Latin-1's control characters.
      {"\x93x\x94 \x80\x81", Encoding::kAuto, "\xE2\x80\x9Cx\xE2\x80\x9D \xE2\x82\xAC\xC2\x81"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToUtf8(c.bytes, c.encoding), c.expected) << c.bytes;
  }
  Encoding encoding;
  // The result says whether the name is known; the encoding itself comes back through the pointer.
  EXPECT_TRUE(ParseEncoding("cp1252", &encoding));
  EXPECT_FALSE(ParseEncoding("ebcdic", &encoding));
}

// Sets every field from 0 to 19, with title and keyword twice, so that each value can be traced
// either to a variable or to the note. A new field or mapping needs its value added here.
TEST(CslItemTest, MapsEveryFieldAndLosesNothing) {
  refcore::Reference ref;
  testing_support::Fill(ref, {{0, "A title"}, {0, "Second title"}, {1, "Smith,JA"},
                              {2, "Bath"}, {3, "J Tests"}, {4, "A book"},
                              {5, "Editor, E."}, {6, "heart"}, {6, "liver"},
                              {7, "TR-1"}, {8, "1994 Mar"}, {9, "other"},
                              {10, "Press"}, {11, "Abstract."}, {12, "eng"},
                              {13, "12"}, {14, "3"}, {15, "45-50"}, {16, "(c)"},
                              {17, "Univ"}, {18, "Addr"}, {19, "XY  - extra"}});
  const json item = CslItem(ref, "ref1", Encoding::kAuto);
  EXPECT_EQ(item["id"], "ref1");
  // Decided by the journal in field 3, although a book title in field 4 and a publisher are set as
  // well.
  EXPECT_EQ(item["type"], "article-journal");
  EXPECT_EQ(item["title"], "A title");
  // An array even for a single author, with the initials spread from "JA" to "J. A.".
  EXPECT_EQ(item["author"], json::parse(R"([{"family":"Smith","given":"J. A."}])"));
  EXPECT_EQ(item["editor"][0]["family"], "Editor");
  EXPECT_EQ(item["container-title"], "J Tests");
  // Year and month are numbers inside a nested array, and "1994 Mar" gives 1994 and 3, whereas
  // volume, issue and page remain strings.
  EXPECT_EQ(item["issued"], json::parse(R"({"date-parts":[[1994,3]]})"));
  EXPECT_EQ(item["volume"], "12");
  EXPECT_EQ(item["issue"], "3");
  EXPECT_EQ(item["page"], "45-50");
  EXPECT_EQ(item["abstract"], "Abstract.");
  EXPECT_EQ(item["language"], "eng");
  // Repeated keywords are joined with a comma and a blank into one string, while a second title
  // cannot be joined and goes to the note.
  EXPECT_EQ(item["keyword"], "heart, liver");
  EXPECT_EQ(item["publisher"], "Press");
  EXPECT_EQ(item["publisher-place"], "Bath");
  EXPECT_EQ(item["number"], "TR-1");
  // Leftovers appear one to a line with their label first, in field order: 0, 4, 9, then 16 to 19.
  EXPECT_EQ(item["note"],
            "Title: Second title\nBook: A book\nOther: other\nCopright notice: (c)\n"
            "Affiliation: Univ\nContact address: Addr\nExtra fields: XY  - extra");
}

// Only year and month are taken, so "May 20, 1998" gives 1998 and 5 and the day is dropped. A date
// without a recognizable year, such as "Spring", or one run together, such as "19920922", is kept
// whole as a literal instead of being guessed at.
TEST(CslItemTest, Dates) {
  const struct {
    const char* date;
    const char* expected;
  } cases[] = {
      {"1994", R"({"date-parts":[[1994]]})"},
      {"Mar 1994", R"({"date-parts":[[1994,3]]})"},
      {"May 20, 1998", R"({"date-parts":[[1998,5]]})"},
      {"1992-05", R"({"date-parts":[[1992,5]]})"},
      {"19920922", R"({"literal":"19920922"})"},
      {"Spring", R"({"literal":"Spring"})"},
  };
  for (const auto& c : cases) {
    refcore::Reference ref;
    // Field 8 is the date; nothing else is set, so "issued" can come from this value alone.
    ref.AddValue(8, c.date);
    EXPECT_EQ(CslItem(ref, "x", Encoding::kAuto)["issued"], json::parse(c.expected))
        << c.date;
  }
}

TEST(CslJsonWriterTest, WritesOneArrayInTheSessionsLineEnd) {
  std::string empty;
  {
    refcore::Session* session = refcore::OpenStringSession(&empty, refcore::LineEnd::kLf);
    // Finish without a single Add must still give a complete, empty array and its line end.
    CslJsonWriter(*session).Finish();
    // Closed before the string is compared, as is the second session below; the session pointer is
    // not used after this.
    refcore::CloseSession(session);
  }
  EXPECT_EQ(empty, "[]\n");
  std::string text;
  // No line end is named here, and the last check of this test expects CR LF from such a session.
  refcore::Session* session = refcore::OpenStringSession(&text);
  CslJsonWriter both(*session);
  // An item with no values still has its id and the type "document", the two keys expected below.
  both.Add(Item{}, "a");
  both.Add(Item{}, "b");
  both.Finish();
  refcore::CloseSession(session);
  // Parsing the text shows that the two items are properly separated and the array is closed,
  // without fixing the layout between them.
  EXPECT_EQ(json::parse(text),
            json::parse(R"([{"id":"a","type":"document"},{"id":"b","type":"document"}])"));
  // The first line feed must be the one of the first CR LF. Text with no line end fails too:
  // find() then gives npos on the left and npos + 1, which wraps to 0, on the right.
  EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1) << "CR LF, the session's line end";
}

// A host may make an item by hand, with bytes that are not UTF-8: its text
// is still JSON, and nothing is thrown at the host.
TEST(CslJsonItemTest, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  // Built directly and not by CslItem, so no encoding is named and no conversion to UTF-8 has
  // taken place.
  Item item;
  // A lone \xE9 opens a three-byte sequence that never comes, and must turn into exactly one
  // replacement character.
  item.values[kTitle] = {"caf\xE9"};
  // SplitName has to cope with the raw byte as well; the letters after \xFC must survive, giving
  // the replacement character and then "ller".
  item.authors.push_back(SplitName("M\xFCller, J."));
  // json::parse throws on bytes that are not valid UTF-8, so getting past this line is already
  // part of the check.
  const json parsed = json::parse(CslJsonItem(item, "a"));
  EXPECT_EQ(parsed["title"], "caf\xEF\xBF\xBD");
  EXPECT_EQ(parsed["author"][0]["family"], "M\xEF\xBF\xBD" "ller");
}

}  // namespace
}  // namespace refcore
