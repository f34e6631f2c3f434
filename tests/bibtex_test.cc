/*
 * Checks the BibTeX output from its smallest pieces up: escaped text, page ranges, names, citation
 * keys, whole entries, and the writer that puts entries on a session. Most tests run a table of
 * cases through one function and name the case or its input on failure. Records are given as pairs
 * of field number and value; ItemFrom makes a Reference of them and then the Item from which keys
 * and entries are built. BibtexKeys remembers the keys it has given, so it matters whether cases
 * share one. Two tests go beyond fixed text: one checks the form of entries made from random
 * values, the other lets pandoc read values back.
 */
#include "refcore/bibliography/bibtex.h"

#include "refcore/streams.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <set>

#include "support.h"

namespace refcore {
namespace {

using nlohmann::json;
using testing_support::FieldValues;

// The record is gone when this returns while the tests go on using the Item, so they rely on
// ItemOf leaving nothing in it that points into the record.
Item ItemFrom(const FieldValues& values, Encoding encoding = Encoding::kAuto) {
  refcore::Reference ref;
  testing_support::Fill(ref, values);
  return ItemOf(ref, encoding);
}

// Braces are matched from the inside: in "{{x}" the closing brace pairs with the nearer opening
// one, so the first is left alone and becomes a command. An empty group goes between neighbouring
// hyphens because LaTeX would join them into a longer dash; a single hyphen needs none. A tab, a
// line end and the byte 7F each turn into one blank.
TEST(BibtexTextTest, EscapesWhatBibtexAndLatexTreatSpecially) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"plain text, 1994.", "plain text, 1994."},
      {"50% & $5 #1 a_b", "50\\% \\& \\$5 \\#1 a\\_b"},
      {"x^2 ~y", "x\\textasciicircum{}2 \\textasciitilde{}y"},
      {"C:\\dir\\", "C:\\textbackslash{}dir\\textbackslash{}"},
      // Braces that pair up stay a pair; one alone may not unbalance the
      // value.
      {"{paired} and {nested {pair}}", "\\{paired\\} and \\{nested \\{pair\\}\\}"},
      {"a } b { c", "a \\textbraceright{} b \\textbraceleft{} c"},
      {"{{x}", "\\textbraceleft{}\\{x\\}"},
      {"}", "\\textbraceright{}"},
      // LaTeX's dashes and blanks.
      {"1--2 and 3---4 and 5-6", "1-{}-2 and 3-{}-{}-4 and 5-6"},
      {"tab\there\nline\x7F", "tab here line "},
      {"M\xC3\xBCller caf\xC3\xA9 \xE2\x80\x94", "M\xC3\xBCller caf\xC3\xA9 \xE2\x80\x94"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(BibtexText(c.text), c.expected) << c.text;
}

// Pages go the opposite way from other text: a single hyphen is doubled to make LaTeX's range
// dash, and one already doubled stays as it is. The rule looks at the hyphen alone, not at what
// surrounds it, so "-5" becomes "--5". Other special characters are still escaped, as the
// underscore in "10_a-10_c" shows.
TEST(BibtexTextTest, PagesTakeTwoHyphens) {
  const struct {
    const char* pages;
    const char* expected;
  } cases[] = {
      {"45-50", "45--50"},         {"45--50", "45--50"},
      {"123-9", "123--9"},         {"S12-S14, 20-22", "S12--S14, 20--22"},
      {"e1001", "e1001"},          {"10_a-10_c", "10\\_a--10\\_c"},
      {"-5", "--5"},               {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(BibtexPages(c.pages), c.expected) << c.pages;
}

// Each name goes through SplitName first, so a case covers the splitting and the writing together.
// Initials that run together are parted ("JA" becomes "J. A."), and a suffix moves between family
// and given name, where BibTeX looks for it. "King, Jr." has no given name and keeps a comma at
// its end, without which "Jr." would read as the given name. A name of one part is braced so that
// it is taken as a whole.
TEST(BibtexNameTest, FamilyCommaGiven) {
  // The literal for the decoded umlaut is split after \xBC because the letters b and e that follow
  // are hex digits and would be drawn into the escape.
  const struct {
    const char* name;
    const char* expected;
  } cases[] = {
      {"Smith,JA", "Smith, J. A."},
      {"SMITH,J", "Smith, J."},
      {"Nicol N. Schraudolph", "Schraudolph, Nicol N."},
      {"van der Berg JA", "van der Berg, J. A."},
      {"Taillard, E.D.", "Taillard, E. D."},
      {"Potvin,  J.-Y.", "Potvin, J.-Y."},
      {"Smith, John, Jr.", "Smith, Jr., John"},
      {"John Smith III", "Smith, III, John"},
      {"King, Jr.", "King, Jr.,"},
      {"Anonymous", "{Anonymous}"},
      {",Anonymous", "{Anonymous}"},
      // "and" in a name would split the list.
      {"Rock and Roll, Jim", "Rock {and} Roll, Jim"},
      {"Ng, And", "Ng, {And}"},
      {"Andersen, Anders", "Andersen, Anders"},
      // A given name holding a comma would read as a suffix.
      {"Smith, Anne, Beth", "Smith, {Anne, Beth}"},
      {"Gr\\(:uber, Anna", "Gr\xC3\xBC" "ber, Anna"},
      {"Smith_x, J", "Smith\\_x, J."},
  };
  // "And" is braced whatever its case, but "Andersen" is left alone: what counts is the whole
  // word.
  for (const auto& c : cases) {
    EXPECT_EQ(BibtexName(SplitName(c.name)), c.expected) << c.name;
  }
}

// A key is the family name of the first author, reduced to ASCII letters, and the year of the
// first date. The editor stands in when there is no author, "Anon" when no usable letter is left,
// and "nd" when the first date holds no year, even if a later date does. Letters with accents lose
// them, ligatures become two letters, and a long name is cut to 40 characters before the year is
// added.
TEST(BibtexKeysTest, FirstAuthorAndYear) {
  const struct {
    const char* name;
    FieldValues values;
    std::string key;
  } cases[] = {
      {"author and year", {{1, "Smith, J."}, {1, "Jones, A."}, {8, "1994 Mar 4"}}, "Smith1994"},
      {"no author: the editor", {{5, "Editor, E."}, {8, "2001"}}, "Editor2001"},
      {"no name", {{0, "T"}, {8, "2001"}}, "Anon2001"},
      {"no date", {{1, "Smith, J."}}, "Smithnd"},
      {"a date with no year", {{1, "Smith, J."}, {8, "Spring"}}, "Smithnd"},
      {"the first date", {{1, "Smith, J."}, {8, "Spring"}, {8, "1994"}}, "Smithnd"},
      {"literal", {{1, "Anonymous"}, {8, "2018"}}, "Anonymous2018"},
      {"particles", {{1, "van der Berg JA"}}, "vanderBergnd"},
      {"accents", {{1, "M\xC3\xBCller, H."}, {1, "x"}}, "Mullernd"},
      {"Latin-1 bytes", {{1, "M\xFCller, H."}}, "Mullernd"},
      {"combining mark", {{1, "Mu\\*:ller, H."}}, "Mullernd"},
      {"ligatures", {{1, "Stra\xC3\x9F" "e, A"}, {8, "1999"}}, "Strasse1999"},
      {"more Latin", {{1, "\xC3\x98re, K."}, {8, "1999"}}, "Ore1999"},
      {"extended Latin", {{1, "\xC5\x81ukasiewicz, J"}, {8, "1999"}}, "Lukasiewicz1999"},
      {"ligature", {{1, "\xC5\x92uvre, J"}}, "OEuvrend"},
      {"punctuation", {{1, "O'Brien-Smith, K."}}, "OBrienSmithnd"},
      {"no Latin letter", {{1, "\xE6\xAF\x9B\xE6\xB3\xBD\xE4\xB8\x9C"}, {8, "1949"}}, "Anon1949"},
      {"long name", {{1, std::string(60, 'x') + ", J."}}, std::string(40, 'x') + "nd"},
  };
  for (const auto& c : cases) {
    // A new BibtexKeys for each case: three of them expect "Mullernd", and a shared one would add
    // a letter to the second.
    BibtexKeys keys;
    EXPECT_EQ(keys.KeyFor(ItemFrom(c.values)), c.key) << c.name;
  }
}

// The suffixes count in letters without a zero: repeats 1 to 26 take a to z, 27 to 52 take aa to
// az, and 53 takes ba. The index into got is the number of the repeat, since got[0] is the plain
// key.
TEST(BibtexKeysTest, RepeatsGetLetters) {
  BibtexKeys keys;
  std::vector<std::string> got;
  for (int i = 0; i < 55; ++i) got.push_back(keys.KeyFor(ItemFrom({{1, "Smith, J."}, {8, "1994"}})));
  EXPECT_EQ(got[0], "Smith1994");
  EXPECT_EQ(got[1], "Smith1994a");
  EXPECT_EQ(got[26], "Smith1994z");
  EXPECT_EQ(got[27], "Smith1994aa");
  EXPECT_EQ(got[52], "Smith1994az");
  EXPECT_EQ(got[53], "Smith1994ba");
  // Another year, another name: a key of its own.
  EXPECT_EQ(keys.KeyFor(ItemFrom({{1, "Smith, J."}, {8, "1995"}})), "Smith1995");
  // The count belongs to the name and year together, so 55 uses of "Smith1994" leave this key
  // without a letter.
  EXPECT_EQ(keys.KeyFor(ItemFrom({{1, "Smyth, J."}, {8, "1994"}})), "Smyth1994");
}

// A name and a suffix may spell another name's key: "Smithnda" with no
// date is "Smithndand", the key that the 1044th repeat of "Smithnd" would
// get. Every key stays unique.
TEST(BibtexKeysTest, EveryKeyOnce) {
  BibtexKeys keys;
  std::set<std::string> seen;
  long count = 0;
  auto add = [&](const char* name) {
    const std::string key = keys.KeyFor(ItemFrom({{1, name}}));
    // insert tells whether the key was new, so a key given twice fails at the call that gave it
    // and is printed.
    EXPECT_TRUE(seen.insert(key).second) << key;
    ++count;
  };
  add("Smithnda, A.");
  // 1100 calls make 1099 repeats, enough to pass number 1044, whose suffix is "and": 1 * 676 + 14
  // * 26 + 4. The name added first already holds that key, so the count has to step over it.
  for (int i = 0; i < 1100; ++i) add("Smith, J.");
  // Here the plain key "Smithndand" is the name's own earlier one, so this call needs a suffix as
  // well.
  add("Smithnda, A.");
  EXPECT_EQ(static_cast<long>(seen.size()), count);
  EXPECT_TRUE(seen.contains("Smithndand"));
  // Suffix number 1045, which shows that the count went on after the key it had to skip.
  EXPECT_TRUE(seen.contains("Smithndane"));
}

// The entry type follows from which fields are filled, and the cases fix the order of precedence:
// a journal wins over a report number, which wins over a publisher. The type also decides where a
// value goes. In a techreport the report number takes the number field, so the issue number 3
// moves to the note; in an article it is the other way round. A book without a title of its own
// gives its name as the title.
TEST(BibtexEntryTest, TypeFromTheFields) {
  const struct {
    const char* name;
    FieldValues values;
    const char* start;  // the entry's first lines
  } cases[] = {
      {"journal", {{0, "T"}, {3, "J"}}, "@article{Anonnd,\n  title = {{T}},\n  journal = {J},\n"},
      {"book and title", {{0, "T"}, {4, "B"}},
       "@incollection{Anonnd,\n  title = {{T}},\n  booktitle = {{B}},\n"},
      {"book alone", {{4, "B"}, {10, "P"}}, "@book{Anonnd,\n  title = {{B}},\n  publisher = {P},\n"},
      {"publisher and title", {{0, "T"}, {10, "P"}, {2, "C"}},
       "@book{Anonnd,\n  title = {{T}},\n  publisher = {P},\n  address = {C},\n"},
      {"report number", {{0, "T"}, {7, "TR-9"}, {10, "Univ"}, {14, "3"}},
       "@techreport{Anonnd,\n  title = {{T}},\n  number = {TR-9},\n  institution = {Univ},\n"
       "  note = {Number: 3},\n"},
      {"report number that is a DOI", {{0, "T"}, {7, "10.1000/x_y"}},
       "@techreport{Anonnd,\n  title = {{T}},\n  doi = {10.1000/x_y},\n}\n"},
      {"title alone", {{0, "T"}}, "@misc{Anonnd,\n  title = {{T}},\n}\n"},
      {"nothing", {{19, "XY  - z"}}, "@misc{Anonnd,\n  note = {Extra fields: XY - z},\n}\n"},
      {"journal and report number", {{3, "J"}, {7, "TR-9"}, {14, "3"}},
       "@article{Anonnd,\n  journal = {J},\n  number = {3},\n  note = {Report number: TR-9},\n"},
  };
  for (const auto& c : cases) {
    const std::string text = BibtexEntryOf(ItemFrom(c.values), "Anonnd").text;
    // The comparison stops at the length of start, so a case may end wherever its point is made;
    // those that run to the closing brace fix the whole entry.
    EXPECT_EQ(text.substr(0, std::string(c.start).size()), c.start) << c.name << ":\n" << text;
  }
}

// Fields 0 to 19 each get at least one value, some get two. The first title and date have fields
// of their own and the second ones go to the note, while keywords and abstracts are joined in
// place. The book goes to the note because the journal makes this an article.
TEST(BibtexEntryTest, EveryFieldHasAPlace) {
  const BibtexEntry entry = BibtexEntryOf(
      ItemFrom({{0, "A Title: with {DNA}"}, {0, "Second title"}, {1, "Smith,JA"},
                {1, "Rock and Roll, Jim"}, {2, "Bath"}, {3, "J Tests"}, {4, "A book"},
                {5, "Editor, E."}, {6, "heart"}, {6, "liver"}, {7, "TR-1"},
                {8, "1994 Mar 4"}, {8, "1995"}, {9, "other"}, {10, "Press & Co"},
                {11, "Abstract one."}, {11, "Abstract two."}, {12, "eng"}, {13, "12"},
                {14, "3"}, {15, "45-50"}, {16, "(c) 100%"}, {17, "Univ"}, {18, "Addr"},
                {19, "PMID- 16403221"}, {19, "AID - 10.1186/1471-2105-7-10 [doi]"},
                {19, "PMC - PMC1373603"}, {19, "XY  - extra"}}),
      "Smith1994");
  // The month stands without braces because it is one of BibTeX's predefined names, not text. The
  // title has a second pair so that styles leave its capitals alone.
  EXPECT_EQ(entry.text,
            "@article{Smith1994,\n"
            "  author = {Smith, J. A. and Rock {and} Roll, Jim},\n"
            "  editor = {Editor, E.},\n"
            "  title = {{A Title: with \\{DNA\\}}},\n"
            "  journal = {J Tests},\n"
            "  year = {1994},\n"
            "  month = mar,\n"
            "  volume = {12},\n"
            "  number = {3},\n"
            "  pages = {45--50},\n"
            "  publisher = {Press \\& Co},\n"
            "  address = {Bath},\n"
            "  doi = {10.1186/1471-2105-7-10},\n"
            "  pmid = {16403221},\n"
            "  pmcid = {PMC1373603},\n"
            "  language = {eng},\n"
            "  keywords = {heart, liver},\n"
            "  abstract = {Abstract one.\n"
            "\n"
            "    Abstract two.},\n"
            "  note = {Title: Second title\n"
            "    Book: A book\n"
            "    Date: 1995\n"
            "    Report number: TR-1\n"
            "    Other: other\n"
            "    Copright notice: (c) 100\\%\n"
            "    Affiliation: Univ\n"
            "    Contact address: Addr\n"
            "    Extra fields: XY - extra},\n"
            "}\n");
  // A field counts as in the note once one of its values is there: 0 and 8 are set because of the
  // second title and the date 1995, and 19 because of the XY line, although its other lines found
  // fields of their own.
  FieldSet inNote;
  for (refcore::FieldIndex field : {0, 4, 7, 8, 9, 16, 17, 18, 19}) inNote.set(field);
  EXPECT_EQ(entry.inNote, inNote);
}

// What the extra lines of the medical format say reaches the entry's
// fields, and not the note as well.
TEST(BibtexEntryTest, ValuesOfTheExtraLines) {
  // A full name from an FAU line replaces the short author it matches; "Doe,J" has none and is
  // written from the author field, and the CN group joins the end of the list. The JT title
  // becomes the journal and the TA abbreviation the short one, unless it equals the journal, when
  // it is dropped. "J. Chem." differs from "J Chem" by its dots, which is enough to keep it in the
  // note. In the DOI, %28 and %29 are decoded, so "%2876%29" becomes "(76)".
  const struct {
    const char* name;
    FieldValues values;
    const char* entry;
  } cases[] = {
      {"a PubMed record",
       {{0, "T"}, {1, "Casbon,JA"}, {1, "de Abreu,SR"}, {1, ",Selvamani"}, {1, "Doe,J"},
        {3, "BMC Bioinformatics"}, {8, "2006 Jan 10"}, {14, "1 Pt 3"},
        {19, "PMID- 30000001"}, {19, "OWN - NLM"},
        {19, "LID - 10.1016/0376-8716%2876%2990010-7 [doi]"}, {19, "FAU - Casbon, James A"},
        {19, "FAU - de Abreu, Silvia R"}, {19, "FAU - Selvamani"},
        {19, "CN  - Sequence Benchmark Consortium"}, {19, "TA  - BMC Bioinformatics"},
        {19, "JT  - BMC bioinformatics"}},
       "@article{Casbon2006,\n"
       "  author = {Casbon, James A and de Abreu, Silvia R and {Selvamani} and Doe, J.\n"
       "    and {Sequence Benchmark Consortium}},\n"
       "  title = {{T}},\n"
       "  journal = {BMC bioinformatics},\n"
       "  shortjournal = {BMC Bioinformatics},\n"
       "  year = {2006},\n"
       "  month = jan,\n"
       "  number = {1 Pt 3},\n"
       "  doi = {10.1016/0376-8716(76)90010-7},\n"
       "  pmid = {30000001},\n"
       "  note = {Extra fields: OWN - NLM},\n"
       "}\n"},
      {"a full title alone, an issue number of its own",
       {{14, "Suppl_1"}, {19, "JT  - Journal of Applied Testing Technology"}},
       "@article{Casbon2006,\n"
       "  journal = {Journal of Applied Testing Technology},\n"
       "  number = {Suppl\\_1},\n"
       "}\n"},
      {"an abbreviation that is the journal", {{3, "Gene"}, {19, "TA  - Gene"}},
       "@article{Casbon2006,\n  journal = {Gene},\n}\n"},
      {"a journal beside the full title and the abbreviation",
       {{3, "J. Chem."}, {19, "TA  - J Chem"}, {19, "JT  - Journal of Chemistry"}},
       "@article{Casbon2006,\n"
       "  journal = {Journal of Chemistry},\n"
       "  shortjournal = {J Chem},\n"
       "  note = {Journal: J. Chem.},\n"
       "}\n"},
  };
  for (const auto& c : cases) {
    // The entry takes its key as given and does not derive it, so "Casbon2006" also heads the
    // cases that have no author.
    EXPECT_EQ(BibtexEntryOf(ItemFrom(c.values), "Casbon2006").text, c.entry) << c.name;
  }
}

// Lines are filled up to 79 characters and broken at blanks. The abstract has 40 words to wrap;
// the run of 120 letters has no blank to break at and must move to a line of its own.
TEST(BibtexEntryTest, LongValuesBreakAtBlanks) {
  std::string words;
  for (int i = 0; i < 40; ++i) words += "word" + std::to_string(i) + " ";
  const std::string unbroken(120, 'x');
  const std::string text =
      BibtexEntryOf(ItemFrom({{11, words}, {9, unbroken}}), "k").text;
  std::size_t longest = 0;
  std::string joined;
  for (std::size_t at = 0; at < text.size();) {
    // The walk relies on the entry ending in a line end: find then gives a position for each line,
    // and the last step lands on text.size().
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    // The line with the unbroken word is left out of the measure, since it has to be longer than
    // the limit.
    if (line.find(unbroken) == std::string::npos) longest = std::max(longest, line.size());
    at = end + 1;
  }
  EXPECT_LE(longest, 79u) << text;
  // A word longer than a line stays whole.
  EXPECT_NE(text.find("  note = {Other:\n    " + unbroken + "},\n"), std::string::npos) << text;
  EXPECT_NE(text.find("word0 word1"), std::string::npos);
  // words ends in a blank, so a match here also shows that nothing stands between the last word
  // and the closing brace.
  EXPECT_NE(text.find("word39},\n"), std::string::npos);
}

// The byte E9 is the same letter in both single-byte encodings, while 93 and 94 tell them apart:
// curly quotes in Windows-1252, control characters in Latin-1, where U+0093 is written as C2 93.
// The bytes are not valid UTF-8, and kAuto then gives the same result as Windows-1252.
TEST(BibtexEntryTest, ValuesAreDecodedToUtf8) {
  const struct {
    Encoding encoding;
    const char* expected;
  } cases[] = {
      {Encoding::kAuto, "  title = {{Caf\xC3\xA9 \xE2\x80\x9Cx\xE2\x80\x9D}},\n"},
      {Encoding::kLatin1, "  title = {{Caf\xC3\xA9 \xC2\x93x\xC2\x94}},\n"},
      {Encoding::kCp1252, "  title = {{Caf\xC3\xA9 \xE2\x80\x9Cx\xE2\x80\x9D}},\n"},
  };
  for (const auto& c : cases) {
    const std::string text = BibtexEntryOf(ItemFrom({{0, "Caf\xE9 \x93x\x94"}}, c.encoding), "k").text;
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
  }
}

TEST(BibtexWriterTest, EntriesWithUniqueKeysAndEmptyLinesBetween) {
  std::string text;
  refcore::Session* session = refcore::OpenStringSession(&text, refcore::LineEnd::kLf);
  BibtexWriter writer(*session);
  const Item item = ItemFrom({{1, "Smith, J."}, {8, "1994"}, {9, "x"}});
  // Add reports which fields ended up in the note; here that is the one value with no BibTeX field
  // of its own.
  EXPECT_EQ(writer.Add(item), FieldSet().set(refcore::kOther));
  // The same item again: the writer keeps its own keys, so the second entry gets "Smith1994a".
  writer.Add(item);
  // The session must be closed before text is compared, because what is still buffered reaches the
  // string at the close.
  refcore::CloseSession(session);
  EXPECT_EQ(text,
            "@misc{Smith1994,\n  author = {Smith, J.},\n  year = {1994},\n  note = {Other: x},\n}\n"
            "\n"
            "@misc{Smith1994a,\n  author = {Smith, J.},\n  year = {1994},\n  note = {Other: x},\n}\n");
}

// Whatever the values, every entry is one balanced group with a key of
// letters and digits, and no character that LaTeX treats specially stands
// unescaped: values of random bytes, BibTeX's and LaTeX's special
// characters, UTF-8 and invalid bytes, in every field.
TEST(BibtexEntryTest, AnyValuesGiveAWellFormedEntry) {
  const std::string alphabet[] = {"a", "Z", " ", "{", "}", "\\", "%", "&", "$", "#", "_", "^",
                                  "~", "-", ",", "and", "@", "\"", "\t", "\xC3\xBC", "\xFF",
                                  "\xE6\xAF\x9B", "10.1/x", "1994", "Mar", "\\(:u", ". "};
  // A fixed seed, and the remainder operator in place of a standard distribution, give the same
  // values on each run and with each standard library, so a failing round can be repeated.
  std::mt19937 random(18);
  // Kept across the rounds, so that keys repeat and those with added letters are checked too.
  BibtexKeys keys;
  for (int round = 0; round < 2000; ++round) {
    FieldValues values;
    // 0 to 11 values of 0 to 9 pieces each: a record with no value, or with empty ones, must give
    // a sound entry as well.
    const int count = static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) {
      std::string value;
      for (int length = static_cast<int>(random() % 10); length > 0; --length) {
        value += alphabet[random() % std::size(alphabet)];
      }
      values.emplace_back(static_cast<int>(random() % refcore::kFieldCount), value);
    }
    const Item item = ItemFrom(values);
    const std::string key = keys.KeyFor(item);
    const std::string text = BibtexEntryOf(item, key).text;
    ASSERT_EQ(key.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
              std::string::npos) << key;
    // The first brace opens the entry, right after its type, and the key and its comma must follow
    // at once.
    const std::size_t open = text.find('{');
    ASSERT_EQ(text.substr(open + 1, key.size() + 1), key + ",") << text;
    ASSERT_EQ(text.substr(text.size() - 2), "}\n") << text;
    int depth = 0;
    bool verbatim = false;  // in the doi field, which readers take as it stands
    for (std::size_t i = open; i < text.size(); ++i) {
      // Escaped braces are counted like bare ones, because BibTeX itself pairs braces without
      // regard to a backslash before them.
      depth += text[i] == '{' ? 1 : text[i] == '}' ? -1 : 0;
      // Depth may reach 0 only at the entry's closing brace and the line end after it: in a text
      // of 100 bytes, at bytes 98 and 99. An earlier 0 would end the entry too soon for a reader.
      ASSERT_TRUE(depth > 0 || i >= text.size() - 2) << "unbalanced at byte " << i << ":\n" << text;
      // Decided anew at each line end, by comparing the nine characters that open a doi line. At
      // the last line end i + 1 equals text.size(), which compare still accepts as an empty rest.
      if (text[i] == '\n') verbatim = text.compare(i + 1, 9, "  doi = {") == 0;
      if (verbatim) continue;
      // A special character is escaped: a backslash before it, or for
      // those that need a command, none of them left bare.
      if (std::string_view("%&$#_").find(text[i]) != std::string_view::npos) {
        // i - 1 is within the text, because the walk starts at a brace, which is not one of these
        // characters.
        ASSERT_EQ(text[i - 1], '\\') << "bare " << text[i] << " at byte " << i << ":\n" << text;
      }
      // A backslash before either of these makes an accent in LaTeX, so they must be written as
      // commands and may not appear at all.
      ASSERT_TRUE(text[i] != '^' && text[i] != '~') << text;
    }
    ASSERT_EQ(depth, 0) << text;
  }
}

// pandoc, a BibTeX reader that knows LaTeX, reads every value back as it
// was: special characters, braces, dashes, "and" in names, capitals and the
// words after a colon in titles.
TEST(BibtexEntryTest, PandocReadsEveryValueBack) {
  // The output is thrown away, so what counts is whether Capture gives a value. Without pandoc the
  // test is skipped, not failed.
  if (!testing_support::Capture("pandoc --version >/dev/null 2>&1")) {
    GTEST_SKIP() << "pandoc is not installed (apt install pandoc)";
  }
  const struct {
    FieldValues values;
    json expected;  // the CSL variables pandoc gives
  } cases[] = {
      {{{0, "DNA Repair in E. coli: a Review of 50% & more"}, {3, "J"}},
       {{"title", "DNA Repair in E. coli: a Review of 50% & more"}}},
      {{{0, "x^2 ~ y_1 $5 #3 C:\\dir {paired} 1--2 3---4"}},
       {{"title", "x^2 ~ y_1 $5 #3 C:\\dir {paired} 1--2 3---4"}}},
      {{{0, "e-health: an overview. is it? yes! (in vitro)"}},
       {{"title", "e-health: an overview. is it? yes! (in vitro)"}}},
      {{{0, "T"}, {10, "Smith & Sons {Ltd}"}, {2, "Bath_upon_Avon"}},
       {{"publisher", "Smith & Sons {Ltd}"}, {"publisher-place", "Bath_upon_Avon"}}},
      {{{0, "T"}, {9, "100% {sure}"}}, {{"note", "Other: 100% {sure}"}}},
      {{{0, "T"}, {3, "J"}, {15, "123-9"}, {13, "7(Pt 2)"}},
       {{"page", "123-9"}, {"volume", "7(Pt 2)"}}},
      {{{1, "Rock and Roll, Jim"}, {1, "Smith, John, Jr."}, {1, "Anonymous"}},
       {{"author", json::parse(R"([{"family":"Rock and Roll","given":"Jim"},
                                   {"family":"Smith","given":"John","suffix":"Jr."},
                                   {"literal":"Anonymous"}])")}}},
  };
  testing_support::TempDir dir;
  std::string file;
  int n = 0;
  // The keys k1, k2 and so on keep the entries of the one file apart.
  for (const auto& c : cases) file += BibtexEntryOf(ItemFrom(c.values), "k" + std::to_string(++n)).text;
  const std::string path = dir.Write("cases.bib", file);
  const auto out = testing_support::Capture("pandoc -f bibtex -t csljson '" + path + "'");
  ASSERT_TRUE(out.has_value()) << file;
  const json items = json::parse(*out);
  // Must hold before the loop, which pairs item i with case i by position and would otherwise
  // index past the table.
  ASSERT_EQ(items.size(), std::size(cases)) << *out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    for (const auto& [variable, value] : cases[i].expected.items()) {
      // A variable that pandoc left out comes back as null and fails the comparison with its name,
      // instead of throwing. Variables that a case does not list are not looked at.
      EXPECT_EQ(items[i].value(variable, json()), value)
          << "case " << i + 1 << ", " << variable << "\n" << file;
    }
  }
}

}  // namespace
}  // namespace refcore
