/*
 * Checks BibTeX in both directions: entry text becomes numbered field values, and field values
 * become entry text. Most tests are tables run through one loop, and the larger ones go through
 * the plugin's format descriptor. The text and name conversions are called directly, so a failure
 * there is seen apart from entry parsing. Round trips feed the reader's result to the writer and
 * read it again. The last tests follow a record's extra lines into the CSL-JSON export and the
 * citation line reader. Several tests share the sample file and rest on its number and order of
 * entries.
 */
#include "bibtex.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "format_test_support.h"
#include "refcore/bibliography/bibtex.h"
#include "refcore/bibliography/bibtex_csl.h"
#include "refcore/bibliography/bibtex_fields.h"
#include "refcore/bibliography/csl_json.h"
#include "refcore/bibliography/item.h"
#include "refcore/bibliography/reference_writer.h"
#include "refcore/citation_lines.h"
#include "refcore/frame.h"
#include "refcore/session.h"
#include "refcore/status.h"
#include "refcore/streams.h"
#include "support.h"

namespace {

using refcore::Reference;
using refcore::Session;
using testing_support::ExpectReads;
using testing_support::FieldValues;
using testing_support::ReadAll;
using testing_support::ReadCase;
using testing_support::ValuesOf;
using testing_support::WithCrLf;

// Field numbers, for the tables.
enum : int {
  // These are plain ints because records are compared as pairs of number and text. The expected
  // lists of the read tests run by ascending number, with several values of one field in the order
  // they were read. The first kExtra value is the entry's head, "@type{key}", and unmapped fields
  // follow it as "name = value".
  kTitle = 0, kAuthors = 1, kCity = 2, kJournal = 3, kBook = 4, kEditors = 5, kKeywords = 6,
  kDate = 8, kOther = 9, kIssuer = 10, kAbstract = 11, kLanguage = 12, kVolume = 13,
  kNumber = 14, kPages = 15, kExtra = 19
};

// Doubles the table: each case runs as given and again with CRLF line ends, against the same
// expected records. A carriage return that slipped into a value or a key would therefore fail the
// second run.
void ExpectReadsWithEitherLineEnd(const std::vector<ReadCase>& cases) {
  std::vector<ReadCase> both = cases;
  // The loop walks `cases`, not `both`: growing the vector being walked would invalidate its
  // iterators.
  for (const ReadCase& c : cases) both.push_back({c.name, WithCrLf(c.input), c.records});
  ExpectReads(bibtex::kFormat, both);
}

// Some rows fix an order of work. In acm # press # ", NY" the macro press is " Press" with its
// leading blank, and the result "ACM Press, NY" shows that pieces are joined before blanks are
// tidied. A quote inside braces does not end a quoted value, so "f {\"} g" is one value. A comment
// is skipped to its matching brace, so the entry inside it is not read. An "@" where a field name
// is due ends an entry that was never closed.
TEST(BibtexReadTest, EntrySyntax) {
  // The last row shows that an empty value does not claim its field: author = { and } holds no
  // name, so the second author still goes to kAuthors. Had the first one counted, "A" would be a
  // repeated field and end up as an extra line.
  ExpectReadsWithEitherLineEnd({
      {"braces, quotes, numbers and macros, any case",
       "@ARTICLE{k1,\n  TITLE = {A title},\n  Journal = \"J. Chem.\",\n  year = 1994,\n"
       "  month = MAR}\n",
       {{{kTitle, "A title"}, {kJournal, "J. Chem."}, {kDate, "1994 March"},
         {kExtra, "@article{k1}"}}}},
      {"pieces joined with #, macros of the file",
       "@string{acm = \"ACM\"}\n@STRING(press = { Press})\n"
       "@book{k, publisher = acm # press # \", NY\", title = \"a\" # {b}}\n",
       {{{kTitle, "ab"}, {kIssuer, "ACM Press, NY"}, {kExtra, "@book{k}"}}}},
      {"an undefined macro adds nothing", "@misc{k, note = nosuch # {x}}\n",
       {{{kOther, "x"}, {kExtra, "@misc{k}"}}}},
      {"parentheses as delimiters, braces and quotes inside values",
       "@misc(k, title = {a (b) {c {d}} \"e\"}, note = \"f {\"} g\")\n",
       {{{kTitle, "a (b) c d \"e\""}, {kOther, "f \" g"}, {kExtra, "@misc{k}"}}}},
      {"comments, the preamble and text between entries are skipped",
       "Text before.\n@comment{an @article{x, title={no}} inside}\n"
       "@preamble{\"\\newcommand{\\x}{}\"}\nmore text, 50 % off\n@misc{k, title={t}}\nafter\n",
       {{{kTitle, "t"}, {kExtra, "@misc{k}"}}}},
      {"values over lines, blanks made one",
       "@misc{k, title = {a\n   b\tc},\n abstract = \"x\n\ny\"}\n",
       {{{kTitle, "a b c"}, {kAbstract, "x y"}, {kExtra, "@misc{k}"}}}},
      {"two entries on a line, one over several",
       "@misc{a, title={1}} @misc{b, title={2}}\n@misc{c,\ntitle\n=\n{3}\n}\n",
       {{{kTitle, "1"}, {kExtra, "@misc{a}"}},
        {{kTitle, "2"}, {kExtra, "@misc{b}"}},
        {{kTitle, "3"}, {kExtra, "@misc{c}"}}}},
      {"an entry without fields, one without a key", "@misc{lonely}\n@misc{, title={t}}\n",
       {{{kExtra, "@misc{lonely}"}}, {{kTitle, "t"}, {kExtra, "@misc{}"}}}},
      {"a missing last comma and a missing comma between fields",
       "@misc{k, title={t} note={n}\n volume = 3,}\n",
       {{{kTitle, "t"}, {kOther, "n"}, {kVolume, "3"}, {kExtra, "@misc{k}"}}}},
      {"a missing closing brace before the next entry and at the end of the file",
       "@misc{a, title={1},\n@misc{b, title = {2}, note = {unclosed\n",
       {{{kTitle, "1"}, {kExtra, "@misc{a}"}},
        {{kTitle, "2"}, {kOther, "unclosed"}, {kExtra, "@misc{b}"}}}},
      {"empty values store nothing; a field without a value is dropped",
       "@misc{k, title = {}, note = { }, volume, year = \"\"}\n", {{{kExtra, "@misc{k}"}}}},
      {"an empty field leaves its place to the next",
       "@misc{k, author = { and }, author = {A}, title = {}, title = {T}, year = {},\n"
       " date = {2020}, publisher = {}, school = {S}}\n",
       {{{kTitle, "T"}, {kAuthors, "A"}, {kDate, "2020"}, {kIssuer, "S"}, {kExtra, "@misc{k}"}}}},
  });
}

// Each record field takes one BibTeX field, and a competing one is kept as an extra line so that
// nothing is lost. Position in the entry does not always decide: date={2020-05} comes before
// year=1999, yet the date becomes "1999 June", and a publisher wins over an institution that
// precedes it. Braces protect text from being split or changed as a range: {a, b} stays one
// keyword, and {a--b} in pages gets an en dash where 1--9 gets a hyphen.
TEST(BibtexReadTest, FieldsMapToTheRecord) {
  ExpectReads(bibtex::kFormat, {
      {"every mapped field",
       "@article{k, title={T}, author={A, B and C D}, editor={E, F}, journal={J},\n"
       "booktitle={B}, year={2001}, volume={V}, number={N}, pages={1--9}, publisher={P},\n"
       "address={C}, abstract={Ab}, keywords={x, y; z}, language={L}, note={No},\n"
       "doi={10.1/x}, isbn={I}, Eprint={e}}\n",
       {{{kTitle, "T"}, {kAuthors, "A, B"}, {kAuthors, "D, C"}, {kCity, "C"}, {kJournal, "J"},
         {kBook, "B"}, {kEditors, "E, F"}, {kKeywords, "x"}, {kKeywords, "y"},
         {kKeywords, "z"}, {kDate, "2001"}, {kOther, "No"}, {kIssuer, "P"}, {kAbstract, "Ab"},
         {kLanguage, "L"}, {kVolume, "V"}, {kNumber, "N"}, {kPages, "1-9"},
         {kExtra, "@article{k}"}, {kExtra, "doi = 10.1/x"}, {kExtra, "isbn = I"},
         {kExtra, "eprint = e"}}}},
      {"biblatex's names",
       "@article{k, journaltitle={J}, date={2020-05-17}, issue={3},\nlocation={Rome}}\n",
       {{{kCity, "Rome"}, {kJournal, "J"}, {kDate, "2020-05-17"}, {kNumber, "3"},
         {kExtra, "@article{k}"}}}},
      {"a year wins over a date, which stays", "@misc{k, date={2020-05}, month=jun, year=1999}\n",
       {{{kDate, "1999 June"}, {kExtra, "@misc{k}"}, {kExtra, "date = 2020-05"}}}},
      {"a month without a year stays", "@misc{k, month={spring}}\n",
       {{{kExtra, "@misc{k}"}, {kExtra, "month = spring"}}}},
      {"a second field of one meaning stays an extra line",
       "@misc{k, title={1}, title={2}, journal={J}, journaltitle={K}, author={A}, author={B}}\n",
       {{{kTitle, "1"}, {kAuthors, "A"}, {kJournal, "J"}, {kExtra, "@misc{k}"},
         {kExtra, "title = 2"}, {kExtra, "journaltitle = K"}, {kExtra, "author = B"}}}},
      {"the school is the issuer without a publisher",
       "@phdthesis{k, school={S}, institution={I}}\n",
       {{{kIssuer, "S"}, {kExtra, "@phdthesis{k}"}, {kExtra, "institution = I"}}}},
      {"with a publisher it stays", "@techreport{k, institution={I}, publisher={P}}\n",
       {{{kIssuer, "P"}, {kExtra, "@techreport{k}"}, {kExtra, "institution = I"}}}},
      {"pages keep what is not a hyphen run", "@misc{k, pages={e1--e9, 12---14, {a--b}}}\n",
       {{{kPages, "e1-e9, 12-14, a\u2013b"}, {kExtra, "@misc{k}"}}}},
      {"keywords in braces stay one", "@misc{k, keywords={{a, b}; c;; }}\n",
       {{{kKeywords, "a, b"}, {kKeywords, "c"}, {kExtra, "@misc{k}"}}}},
      {"bytes that are not UTF-8 are read as Latin-1",
       "@misc{k\xE9, title={Caf\xE9 \\'e}, caf\xE9={\xFF}}\n",
       {{{kTitle, "Caf\u00E9 \u00E9"}, {kExtra, "@misc{k\u00E9}"},
         {kExtra, "caf\u00E9 = \u00FF"}}}},
  });
}

// Only runs of two or three hyphens become dashes, so "----" stays. A blank after a command made
// of letters ends its name and is dropped, which is why "Stra\\ss e" gives "Straße". An unknown
// command is kept, and when its group braces go it gets "{}" so that it does not merge with what
// follows: "{\\foo}bar" becomes "\\foo{}bar". Math and an accent with no letter after it stay as
// written. Blanks at the ends shrink to one but are not trimmed here.
TEST(BibtexTextTest, LatexBecomesUtf8) {
  const struct {
    const char* latex;
    const char* text;
  } cases[] = {
      {"{\\\"u} \\\"{u} \\\"u \\\" u", "ü ü ü ü"},
      {"\\'e \\`a \\^o \\~n \\=a \\.z \\u{a} \\H{o} \\v{s} \\c{c} \\r{a} \\k{a} \\c c",
       "é à ô ñ ā ż ă ő š ç å ą ç"},
      {"{\\'\\i} \\'{\\i} \\\"{\\i}", "í í ï"},
      {"\\v{Q}", "Q\u030C"},  // no composed letter: the combining mark
      {"{\\ss} {\\o} {\\O} {\\aa} {\\AA} {\\ae} {\\AE} {\\oe} {\\OE} {\\l} {\\L} {\\i}",
       "ß ø Ø å Å æ Æ œ Œ ł Ł ı"},
      {"Stra\\ss e Stra\\ss{}e", "Straße Straße"},
      {"\\& \\% \\_ \\$ \\# \\{ \\}", "& % _ $ # { }"},
      {"\\textbackslash{} \\textasciicircum{}\\textasciitilde{}\\textbraceleft{}"
       "\\textbraceright{}",
       "\\ ^~{}"},
      {"a~b 1--2 a---b ----", "a b 1\u20132 a\u2014b ----"},
      {"{DNA} of {{E}. coli}", "DNA of E. coli"},
      {"  a \t\n\n b \x12\x7F c ", " a b c "},
      {"\\emph{x} \\textbf{y} {\\em z}", "x y z"},
      {"\\LaTeX\\ and {\\TeX}book", "LaTeX and TeXbook"},
      {"\\foo\\ rocks, $\\alpha$ and \\\\", "\\foo rocks, $\\alpha$ and \\\\"},
      {"{\\foo}bar", "\\foo{}bar"},
      {"\\", "\\"},
      {"\\'", "\\'"},
      {"{a\\'\n}", "a\\' "},
  };
  for (const auto& c : cases) EXPECT_EQ(refcore::LatexToUtf8(c.latex), c.text) << c.latex;
}

// Strings of the characters that BibTeX and LaTeX treat specially, with
// letters, blanks and UTF-8 among them.
std::string AdversarialText(std::mt19937& random) {
  // Drawing whole sequences such as "\\'e" beside a lone backslash gives both complete commands
  // and broken ones, such as a backslash just before a brace. "\xFF" is not UTF-8 and has to come
  // back as the same byte.
  static const std::vector<std::string> kPieces = {
      "{", "}", "\\", "-", "--", "~", "^", "%", "&", "$", "#", "_", "\"", "'", "`", "@",
      ",", " ", "  ", "a", "E", "and", "\\'e", "{\\\"u}", "\u00FC", "\u2013", "\u00A0", "=",
      "(", ")", "ss", "\\textbackslash", "\xFF"};
  // A length of 0 is allowed, so the empty text is tried too.
  std::uniform_int_distribution<std::size_t> length(0, 12);
  // Both bounds of the distribution are inclusive; size() without the -1 could index past the end.
  std::uniform_int_distribution<std::size_t> piece(0, kPieces.size() - 1);
  std::string text;
  for (std::size_t n = length(random); n > 0; --n) text += kPieces[piece(random)];
  // The view points into the local `text`, so it is copied into a new string before that is
  // destroyed. Trimming means that blanks at the ends are not part of what the round trip
  // promises; runs inside the text are.
  return std::string(refcore::TrimmedView(text));
}

// States the rule that ties writer and reader together: decoding must undo escaping exactly. A new
// escape in BibtexExactText or BibtexText needs its counterpart in LatexToUtf8, or some mix of
// pieces will fail here.
TEST(BibtexTextTest, WhatTheWriterEscapesReadsBack) {
  // The fixed seed repeats the same texts on each run with the same standard library, so a failure
  // can be reproduced.
  std::mt19937 random(20261218);
  for (int i = 0; i < 20000; ++i) {
    const std::string text = AdversarialText(random);
    // An assertion that stops the test: one broken escape could otherwise report thousands of
    // failures. The exact form must keep runs of blanks as well, so it is checked for each text.
    ASSERT_EQ(refcore::LatexToUtf8(refcore::BibtexExactText(text)), text)
        << "escaped as " << refcore::BibtexExactText(text);
    // The writer's escapes for every other record differ only in runs of
    // blanks, which readers take as one.
    if (text.find("  ") == std::string::npos) {
      ASSERT_EQ(refcore::LatexToUtf8(refcore::BibtexText(text)), text);
    }
  }
}

// The record's form is "family, given, suffix", while BibTeX puts the suffix in the middle: "King,
// Jr, Martin Luther" becomes "King, Martin Luther, Jr". Without a comma, the family name starts at
// the first word with a small letter, or is the last word, so "Ludwig van Beethoven" gives "van
// Beethoven, Ludwig". Outer braces in the record's form mark a name that must not be split, since
// a comma within the family name would be taken for the separator.
TEST(BibtexNameTest, NamesInTheRecordsFormAndBack) {
  const struct {
    const char* latex;
    const char* author;
  } cases[] = {
      {"Smith, John", "Smith, John"},
      {"John Smith", "Smith, John"},
      {"Ludwig van Beethoven", "van Beethoven, Ludwig"},
      {"Jan van der Berg", "van der Berg, Jan"},
      {"van der Berg, Jan", "van der Berg, Jan"},
      {"King, Jr, Martin Luther", "King, Martin Luther, Jr"},
      {"de la Cruz, Jr., Juan", "de la Cruz, Juan, Jr."},
      {"{World Health Organization}", "{World Health Organization}"},
      {"{Barnes and Noble}", "{Barnes and Noble}"},
      {"Aristotle", "Aristotle"},
      {"M{\\\"u}ller, J{\\\"o}rg", "Müller, Jörg"},
      {"Jean-Fran\\c{c}ois Dupr\\'{e}", "Dupré, Jean-François"},
      {"{\\'E}mile Zola", "Zola, Émile"},
      // A small first letter makes the first word a von word: no given name.
      {"{\\'e}tienne de Coulon", "étienne de Coulon"},
      {"Maria Lopez,", "Maria Lopez"},
      {"{de la} Fontaine, Jean", "de la Fontaine, Jean"},
      {"D.~E. Knuth", "Knuth, D. E."},
      // A family name with a comma keeps the name whole.
      {"{Smith, Inc.}, John", "{Smith, Inc., John}"},
      {"Doe, {J,R}", "{Doe, J,R}"},
      {"Doe, Jr, {J, R}", "{Doe, Jr, J, R}"},
      {"{X, Y} Smith", "{X, Y Smith}"},
      {"Garc{\\'\\,}a, Mar{\\'\\i}a", "{Garc\\\u0301,a, Mar\u00EDa}"},
  };
  for (const auto& c : cases) {
    // The way back starts from c.author, not c.latex, because different spellings share one record
    // form: "John Smith" and "Smith, John" both give "Smith, John", and the original spelling
    // cannot be recovered.
    EXPECT_EQ(refcore::BibtexAuthor(c.latex), c.author) << c.latex;
    // And back: the name written reads as the same author.
    EXPECT_EQ(refcore::BibtexAuthor(refcore::BibtexNameOfAuthor(c.author)), c.author) << c.author;
  }
  // The word "and" separates names in any letter case and next to a line break, but not inside
  // braces, so {C and D} stays one name and the list has four.
  EXPECT_EQ(refcore::BibtexAuthors("A, B AND {C and D} and\nE F aNd G"),
            (std::vector<std::string>{"A, B", "{C and D}", "F, E", "G"}));
  // The suffix moves from last place back to the middle, where BibTeX expects it.
  EXPECT_EQ(refcore::BibtexNameOfAuthor("Smith, John, Jr."), "Smith, Jr., John");
  // An "and" within a name has to be braced on writing, or reading would split it into two
  // authors.
  EXPECT_EQ(refcore::BibtexNameOfAuthor("Rock and Roll, X"), "Rock {and} Roll, X");
  // The corporate form reaches the citation writers as one literal name.
  const refcore::PersonName literal = refcore::SplitName("{World Health Organization}");
  // SplitName drops the braces: they mark the name as one unit and are not part of the text that
  // is cited.
  EXPECT_EQ(literal.literal, "World Health Organization");
  EXPECT_TRUE(literal.family.empty());
  const refcore::PersonName suffixed = refcore::SplitName("King, Martin Luther, Jr.");
  EXPECT_EQ(suffixed.family, "King");
  EXPECT_EQ(suffixed.given, "Martin Luther");
  EXPECT_EQ(suffixed.suffix, "Jr.");
}

// The sample is read from the source tree when the test runs. Its six entries, and the macros that
// some of them use, are relied on by the tests below, so a change to the file may need changes
// there.
std::string SampleBytes() {
  return testing_support::ReadFileBytes(std::string(REFCORE_SOURCE_DIR) + "/examples/sample.bib");
}

// Extra lines may come back in another order (the identifiers first).
FieldValues Sorted(FieldValues values) {
  // The sort compares field numbers alone and is stable, so the order of authors or keywords
  // within a field still counts in the comparison.
  std::stable_sort(values.begin(), values.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // kExtra is the highest number in use, so after the sort its values run to the end of the list.
  auto extras = std::find_if(values.begin(), values.end(),
                             [](const auto& v) { return v.first == kExtra; });
  // The first extra value is left in place because it is the "@type{key}" head, whose position
  // matters; only the lines after it may change order.
  if (extras != values.end()) std::sort(extras + 1, values.end());
  return values;
}

// Writes all records through one session, which matters because keys are made unique within a
// session. The result is the whole output as one string.
std::string WriteAll(const std::vector<FieldValues>& records) {
  std::string bytes;
  {
    // The inner block destroys the session before `bytes` is returned, so anything it writes on
    // closing is already in the string.
    refcore::OwnedSession session(refcore::OpenStringSession(&bytes, refcore::LineEnd::kLf));
    for (const FieldValues& values : records) {
      // A new Reference for each record keeps values of the previous one out of it.
      Reference ref;
      testing_support::Fill(ref, values);
      refcore::exports::WriteRef(bibtex::kFormat, session.get(), &ref);
    }
  }
  return bytes;
}

TEST(BibtexRoundTripTest, EveryFieldComesBack) {
  const std::vector<FieldValues> records = ReadAll(bibtex::kFormat, SampleBytes());
  // Without this count, a reader that returned no records would pass the loop below without
  // comparing anything.
  ASSERT_EQ(records.size(), 6u);
  const std::string written = WriteAll(records);
  const std::vector<FieldValues> back = ReadAll(bibtex::kFormat, written);
  // This has to stop the test, since the loop indexes `back` by the positions of `records`.
  ASSERT_EQ(back.size(), records.size()) << written;
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(Sorted(back[i]), Sorted(records[i])) << written;
  }
  // Written again, the same bytes.
  EXPECT_EQ(WriteAll(back), written);
}

// The second "same" is written as "samea", while an empty key stays empty, and the type is put in
// small letters. A date of "2001 March" is split into a year and the macro mar, but an extra line
// "month = March" is written as braced text. Titles and subtitles get double braces, which keep
// their capitals in BibTeX; "subtitlex" shows that the whole field name must match, not its
// beginning.
TEST(BibtexWriteTest, KeysAreUniqueInASessionAndEntriesKeepTheirType) {
  const std::string written = WriteAll({
      {{kTitle, "One"}, {kExtra, "@Article{same}"}, {kExtra, "eprint = 2101.00001"}},
      {{kTitle, "Two"}, {kExtra, "@book{same}"}},
      {{kTitle, "Three"}, {kExtra, "@misc{}"}, {kExtra, "month = March"}},
      {{kDate, "2001 March"}, {kExtra, "@misc{m}"}},
      // Parts of a title keep their case as the title does.
      {{kTitle, "The Library"}, {kExtra, "@software{s}"}, {kExtra, "subtitle = 2D Voronoi"},
       {kExtra, "subtitlex = Not One"}},
  });
  EXPECT_EQ(written,
            "@article{same,\n  title = {{One}},\n  eprint = {2101.00001},\n}\n\n"
            "@book{samea,\n  title = {{Two}},\n}\n\n"
            "@misc{,\n  title = {{Three}},\n  month = {March},\n}\n\n"
            "@misc{m,\n  year = {2001},\n  month = mar,\n}\n\n"
            "@software{s,\n  title = {{The Library}},\n  subtitle = {{2D Voronoi}},\n"
            "  subtitlex = {Not One},\n}\n");
  // The braces are no part of the value read back.
  const std::vector<FieldValues> back = ReadAll(bibtex::kFormat, written);
  // back[4] is used next, so a shorter result must end the test here.
  ASSERT_EQ(back.size(), 5u);
  EXPECT_NE(std::find(back[4].begin(), back[4].end(),
                      std::pair<int, std::string>{kExtra, "subtitle = 2D Voronoi"}),
            back[4].end());
}

// These records have no "@type{key}" line, so the plugin has to write them as the library's own
// writer does. The expected text is made by that writer at run time: a change in the library
// alters both sides together, and what is checked is that they agree.
TEST(BibtexWriteTest, RecordsOfOtherFormatsAsTheLibraryWritesThem) {
  const std::vector<FieldValues> records = {
      {{kTitle, "A study"}, {kAuthors, "Smith,JA"}, {kJournal, "J Chem"}, {kDate, "1994 Mar"},
       {kPages, "45-50"}, {kExtra, "FAU - Smith, John A"}, {kExtra, "AID - 10.1/x [doi]"}},
      {{kTitle, "A book"}, {kAuthors, "Smith, J."}, {kIssuer, "Wiley"}, {kDate, "1994"}},
      {{kTitle, "Untitled"}, {kExtra, "TY  - JOUR"}, {kExtra, "UR  - http://x.org"}},
  };
  std::string expected;
  {
    auto writer = refcore::ReferenceWriter::ForBibtex();
    writer->Open(refcore::OpenStringSession(&expected, refcore::LineEnd::kLf));
    for (const FieldValues& values : records) {
      Reference ref;
      testing_support::Fill(ref, values);
      writer->Write(ref);
    }
    // The writer is closed and destroyed before `expected` is compared, so the text is complete by
    // then.
    writer->Close();
  }
  EXPECT_EQ(WriteAll(records), expected);
  // The one piece of output fixed as a literal: the key is built from the family name and the
  // year. It also guards against both sides being empty and so equal.
  EXPECT_NE(expected.find("@article{Smith1994,"), std::string::npos) << expected;
}

TEST(BibtexPositionTest, SetPositionReadsAnEntryAgainWithItsMacros) {
  testing_support::TempDir dir;
  const std::string path = dir.Write("positions.bib", SampleBytes());
  refcore::OwnedSession session(new Session(path.c_str()));
  std::vector<std::int32_t> positions;
  std::vector<FieldValues> records;
  Reference ref;
  // The six entries, without reading on to the end of the file (a
  // condition that SETPOSITION keeps).
  for (int i = 0; i < 6; ++i) {
    // The position is taken before the read, so positions[i] is where reading has to start to get
    // records[i].
    positions.push_back(refcore::exports::GetPosition(session.get()));
    ASSERT_NE(refcore::exports::ReadRef(bibtex::kFormat, session.get(), &ref), 0);
    records.push_back(ValuesOf(ref));
  }
  const std::string bytes = SampleBytes();
  // Back to each, last first: the macros the session learnt still hold.
  for (std::size_t i = records.size(); i-- > 0;) {
    // The loop test compares i before lowering it, so the body sees 5 down to 0 and the unsigned
    // index never wraps inside it.
    SCOPED_TRACE(i);
    // The position is the end of the line that closed the entry before:
    // only blank lines lie between it and the entry.
    const auto from = static_cast<std::size_t>(positions[i]);
    // The first position is left out because the sample defines macros ahead of its first entry,
    // so more than blank lines may lie there.
    if (i > 0) {
      EXPECT_EQ(bytes.find_first_not_of("\n", from), bytes.find('@', from));
    }
    // Starting at a later entry skips the "@string" definitions near the top, so its macros can
    // only come from what the session remembers.
    refcore::exports::SetPosition(session.get(), positions[i]);
    refcore::exports::ReadRef(bibtex::kFormat, session.get(), &ref);
    // The same Reference is used for each read, so this also shows that reading replaces the
    // values of the entry before.
    EXPECT_EQ(ValuesOf(ref), records[i]);
  }
  // The first entry and the third use macros defined before them.
  EXPECT_NE(std::find(records[0].begin(), records[0].end(),
                      std::pair<int, std::string>{kJournal, "Journal of Molecular Biology"}),
            records[0].end());
}

TEST(BibtexReadTest, OversizedRecordsAndValuesGiveAStatus) {
  // Each of the 200 values is only about 100 characters, far below the limit for one value.
  // Together they come to over 21,000 characters of extra lines, so it is the record's total that
  // goes over.
  std::string manyFields = "@misc{k";
  for (int i = 0; i < 200; ++i) {
    manyFields += ", f" + std::to_string(i) + " = {" + std::string(100, 'c') + "}";
  }
  manyFields += "}\n";
  const struct {
    const char* name;
    std::string input;
    refcore::StatusCode code;
  } cases[] = {
      {"a value over 64 KiB", "@misc{k, title={" + std::string(70000, 'a') + "}, note={n}}\n",
       refcore::StatusCode::kValueTooLong},
      {"an unclosed value runs to the end",
       "@misc{k, title={" + std::string(3000000, 'b') + "\n", refcore::StatusCode::kValueTooLong},
      {"values over the pool", manyFields, refcore::StatusCode::kRecordOverPool},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::MessageCapture messages;
    refcore::OwnedSession session(refcore::OpenMemorySession(c.input));
    Reference ref;
    refcore::exports::ReadRef(bibtex::kFormat, session.get(), &ref);
    // The failure is reported through the session's record status, so that is what is checked
    // rather than the return value of ReadRef.
    EXPECT_EQ(session->recordStatus().code, c.code);
    // The head is stored before the fields, so even a record cut short can still be identified by
    // its type and key.
    EXPECT_STREQ(refcore::FirstText(ref, refcore::kExtraFields), "@misc{k}");
  }
}

// What the CSL-JSON export makes of a BibTeX entry: its type, key and
// fields as CSL's type, id and variables, as pandoc gives them.
TEST(BibtexCslTest, EntriesBecomeCslItems) {
  // Each row lists only the members it is about. An entry's own type field replaces the default
  // genre, as "Diploma" does for "PhD thesis" or its like, and an eprint with the archive prefix
  // arXiv becomes a URL. A field without a CSL variable, such as crossref, is added to the note
  // after "Extra fields:".
  const struct {
    const char* name;
    const char* entry;
    const char* item;  // the members that must be there, as JSON
  } cases[] = {
      {"an article",
       "@article{smith2020, author={Smith, John and {World Health Organization}}, title={T},"
       " journal={J}, year=2020, month=may, volume=3, number=4, pages={5--9}, doi={10.1/x},"
       " pmid={123}, url={https://x.org/a}, issn={1234-5678}}",
       R"({"id":"smith2020","type":"article-journal","container-title":"J","DOI":"10.1/x",
           "PMID":"123","URL":"https://x.org/a","ISSN":"1234-5678","volume":"3","issue":"4",
           "page":"5-9","issued":{"date-parts":[[2020,5]]},
           "author":[{"family":"Smith","given":"John"},{"literal":"World Health Organization"}]})"},
      {"a paper in proceedings",
       "@inproceedings{p, title={T}, booktitle={B}, organization={O}, location={L},"
       " eventtitle={E}, date={2018-06-02}}",
       R"({"id":"p","type":"paper-conference","container-title":"B","publisher":"O",
           "publisher-place":"L","event":"E","issued":{"date-parts":[[2018,6,2]]}})"},
      {"a thesis", "@phdthesis{t, title={T}, school={S}}",
       R"({"type":"thesis","genre":"PhD thesis","publisher":"S"})"},
      {"a master's thesis of a type of its own", "@mastersthesis{t, title={T}, type={Diploma}}",
       R"({"type":"thesis","genre":"Diploma"})"},
      {"a report", "@techreport{r, title={T}, institution={I}, number={TR-1}}",
       R"({"type":"report","number":"TR-1","publisher":"I"})"},
      {"a book", "@book{b, title={T}, publisher={P}, edition={2}, series={S}, isbn={123}}",
       R"({"type":"book","edition":"2","collection-title":"S","ISBN":"123","publisher":"P"})"},
      {"a chapter", "@incollection{c, title={T}, booktitle={B}, chapter={3}}",
       R"({"type":"chapter","container-title":"B","chapter-number":"3"})"},
      {"an arXiv preprint, a web page",
       "@online{o, title={T}, eprint={2101.00001}, archiveprefix={arXiv}, urldate={2020-01-02}}",
       R"({"type":"webpage","URL":"https://arxiv.org/abs/2101.00001",
           "accessed":{"date-parts":[[2020,1,2]]}})"},
      {"misc, and the note as it stands",
       "@misc{m, title={T}, note={Seen}, howpublished={Web}, crossref={x}}",
       R"({"type":"document","note":"Seen\nExtra fields: crossref = x","publisher":"Web"})"},
      {"an unknown type and no key", "@whatever{, title={T}}", R"({"type":"document"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<FieldValues> records = ReadAll(bibtex::kFormat, c.entry);
    ASSERT_EQ(records.size(), 1u);
    Reference ref;
    // The export gets a record rebuilt from the values read, so it can use only what the record
    // itself holds, nothing kept from parsing.
    testing_support::Fill(ref, records[0]);
    const nlohmann::json item =
        nlohmann::json::parse(refcore::CslJsonItem(ref, "ref1", refcore::Encoding::kAuto));
    const nlohmann::json expected = nlohmann::json::parse(c.item);
    for (const auto& [member, value] : expected.items()) {
      // A missing member is replaced by a JSON null, which makes it a reported mismatch instead of
      // an exception.
      EXPECT_EQ(item.value(member, nlohmann::json()), value) << member << " in " << item.dump();
    }
    // Unmapped fields end up in the note, so a note that the row does not expect means that some
    // field of the entry found no variable.
    EXPECT_FALSE(item.contains("note") && !expected.contains("note")) << item.dump();
  }
  EXPECT_EQ(refcore::CslTypeOfBibtexType("inbook"), "chapter");
}

// The other writers find a BibTeX record's identifiers in its extra lines.
TEST(BibtexCitationLinesTest, FieldLinesSayWhatTheirNamesSay) {
  using Kind = refcore::CitationLineKind;
  // The head line tells the source of a record's extra lines, and it must have the form of an
  // entry: an "@" followed by a blank does not count.
  EXPECT_EQ(refcore::SourceOfExtraLines("@article{k}"), refcore::ExtraLineSource::kBibtex);
  EXPECT_EQ(refcore::SourceOfExtraLines("@ note"), refcore::ExtraLineSource::kOther);
  // The name before "=" selects the kind, but the value must fit it too: "none" is no DOI and
  // "12a" no PubMed number. A DOI given as a web address is cut down to the bare identifier.
  const struct {
    const char* line;
    Kind kind;
    const char* value;
  } cases[] = {
      {"doi = https://doi.org/10.1/x", Kind::kDoi, "10.1/x"},
      {"doi = none", Kind::kNone, ""},
      {"pmid = 123", Kind::kPmid, "123"},
      {"pmid = 12a", Kind::kNone, ""},
      {"pmcid = PMC9", Kind::kPmcid, "PMC9"},
      {"url = https://x.org/a b", Kind::kUrl, "https://x.org/a b"},
      {"shortjournal = J. Chem.", Kind::kJournalAbbreviation, "J. Chem."},
      // The tagged formats' shapes mean nothing in a BibTeX record.
      {"DO  - 10.1/x", Kind::kNone, ""},
      {"isbn = 123", Kind::kNone, ""},
  };
  for (const auto& c : cases) {
    const refcore::CitationLine read =
        refcore::ReadCitationLine(c.line, refcore::ExtraLineSource::kBibtex);
    EXPECT_EQ(read.kind, c.kind) << c.line;
    // For kNone the value is not compared; the empty strings in those rows only fill the column.
    if (c.kind != Kind::kNone) {
      EXPECT_EQ(read.value, c.value) << c.line;
    }
  }
}

}  // namespace
