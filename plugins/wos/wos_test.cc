/*
 * Checks the Web of Science format in both directions. Cases pair input text with the field values
 * expected from it, or field values with the text expected from them; a value is a field number
 * and a string, with 0 the title, 1 the authors, 15 the pages and 19 the extra lines that keep
 * their tag. The read, write and round-trip tests work on the format descriptor itself. The last
 * test goes through the built plug-in and its sessions instead, and compares whole files byte by
 * byte, since the heading and the closing "EF" depend on the session and not on one record.
 */
#include "wos.h"

#include <gtest/gtest.h>

#include "format_test_support.h"
#include "refcore/format_library.h"

namespace {

using testing_support::ExpectReads;
using testing_support::ExpectWrites;
using testing_support::FieldValues;
using testing_support::ReadCase;
using testing_support::WithCrLf;

// What a file written from its start begins with.
const std::string kHeading = "FN Clarivate Analytics Web of Science\nVR 1.0\n";

// Every case read with LF line ends and again with CR LF.
void ExpectReadsWithEitherLineEnd(const std::vector<ReadCase>& cases) {
  // The loop runs over `cases` while `both` grows: push_back may move the elements of `both`,
  // which would leave a reference into it dangling. The expected records are the same for both
  // line ends, so a carriage return that stayed at the end of a value would fail the second half.
  std::vector<ReadCase> both = cases;
  for (const ReadCase& c : cases) both.push_back({c.name, WithCrLf(c.input), c.records});
  ExpectReads(wos::kFormat, both);
}

// A tag with a field of its own gives up its tag, while other lines land in field 19 with the tag
// in front, one value for each list item: "AF Smith, John" and "AF Doe, Jane A." come from one AF
// tag. ID does both: its terms join the keywords after those of DE, and the whole line stays in
// field 19, which is what later lets the writer tell the two kinds of keyword apart.
TEST(WosReadTest, TagsMapToFields) {
  // Pages are put together from two tags: "BP 45" and "EP 50" give "45-50", and "EP 50" alone
  // gives "-50", where the hyphen shows that the start is missing. Once the pages have an end, a
  // further BP or EP stays an extra line. "AR e123" fills empty pages and is kept as a line too,
  // so that the writer can see that the pages are an article number.
  ExpectReadsWithEitherLineEnd({
      {"every tag of a journal article",
       "PT J\nAU Smith, J\n   Doe, JA\nAF Smith, John\n   Doe, Jane A.\nTI A title that\n"
       "   goes on\nSO J CHEM\nLA English\nDT Article\nDE heart; liver\nID HEART; BLOOD\n"
       "AB An abstract.\nC1 [Smith, John] Univ A, Bath, England.\n   [Doe, Jane A.] Univ B, "
       "Rome, Italy.\nRP Smith, J (corresponding author), Univ A, Bath, England.\n"
       "CR Roe R, 1990, J CHEM, V1, P2\n   Poe P, 1991, NATURE\nPU WILEY\nPI HOBOKEN\n"
       "PA 111 RIVER ST, HOBOKEN, NJ USA\nSN 0000-0001\nJ9 J CHEM\nPD MAR 4\nPY 1994\nVL 12\n"
       "IS 3\nBP 45\nEP 50\nDI 10.1000/xyz\nUT WOS:000000000000001\nER\n",
       {{{0, "A title that goes on"}, {1, "Smith, J"}, {1, "Doe, JA"}, {2, "HOBOKEN"},
         {3, "J CHEM"}, {6, "heart"}, {6, "liver"}, {6, "HEART"}, {6, "BLOOD"}, {8, "1994"},
         {10, "WILEY"}, {11, "An abstract."}, {12, "English"}, {13, "12"}, {14, "3"},
         {15, "45-50"}, {17, "[Smith, John] Univ A, Bath, England."},
         {17, "[Doe, Jane A.] Univ B, Rome, Italy."},
         {18, "Smith, J (corresponding author), Univ A, Bath, England."}, {19, "PT J"},
         {19, "AF Smith, John"}, {19, "AF Doe, Jane A."}, {19, "DT Article"},
         {19, "ID HEART; BLOOD"}, {19, "CR Roe R, 1990, J CHEM, V1, P2"},
         {19, "CR Poe P, 1991, NATURE"}, {19, "PA 111 RIVER ST, HOBOKEN, NJ USA"},
         {19, "SN 0000-0001"}, {19, "J9 J CHEM"}, {19, "PD MAR 4"}, {19, "DI 10.1000/xyz"},
         {19, "UT WOS:000000000000001"}}}},
      {"the lists of a book", "PT B\nBA Roe, R\n   Poe, P\nBE Ito, K\n\tMoreau, J\nGP Group\n"
       "CA Consortium\n   Council\nBF Roe, Rita\nER\n",
       {{{19, "PT B"}, {19, "BA Roe, R"}, {19, "BA Poe, P"}, {19, "BE Ito, K"},
         {19, "BE Moreau, J"}, {19, "GP Group"}, {19, "CA Consortium"}, {19, "CA Council"},
         {19, "BF Roe, Rita"}}}},
      // Lists go on one item a line, wherever their continuation lines begin.
      {"list items on lines with few or many blanks", "PT J\nCR a\n b\n      c\nx d\nAU e\n f\nER\n",
       {{{1, "e"}, {1, "f"}, {19, "PT J"}, {19, "CR a"}, {19, "CR b"}, {19, "CR c"},
         {19, "CR x d"}}}},
      {"other tags join their lines with one blank",
       "PT J\nTI a  \n   b\nDE a; b\n   c; d\nEM x@y.org;\n   z@y.org\nFU Fund\n   [1]\nER\n",
       {{{0, "a b"}, {6, "a"}, {6, "b c"}, {6, "d"}, {19, "PT J"},
         {19, "EM x@y.org; z@y.org"}, {19, "FU Fund [1]"}}}},
      {"authors one a line or separated by ';'", "PT J\nAU Joffe, H; Hall, JE;; \n   Roe, R\nER\n",
       {{{1, "Joffe, H"}, {1, "Hall, JE"}, {1, "Roe, R"}, {19, "PT J"}}}},
      {"an end page alone", "PT J\nEP 50\nER\n", {{{15, "-50"}, {19, "PT J"}}}},
      {"a later start or end page stays a line",
       "PT J\nBP 45-50\nEP 52\nBP 9\nER\n",
       {{{15, "45-50"}, {19, "PT J"}, {19, "EP 52"}, {19, "BP 9"}}}},
      {"an article number is the pages of a record without them",
       "PT J\nAR e123\nAR e124\nER\n",
       {{{15, "e123"}, {19, "PT J"}, {19, "AR e123"}, {19, "AR e124"}}}},
      {"an article number after pages", "PT J\nBP 5\nEP 9\nAR 77\nER\n",
       {{{15, "5-9"}, {19, "PT J"}, {19, "AR 77"}}}},
      {"empty values store nothing", "PT J\nTI\nAU \nDE ;\nBP\nID\nC1\nER\n",
       {{{19, "PT J"}}}},
  });
}

// The outer braces of an expected result hold one list for each record, so {} means that the input
// gives no record at all. A record needs its PT line to open, but not ER to close: EF or the end
// of the input also completes it, with the values read so far.
TEST(WosReadTest, FilesAndRecords) {
  // What counts as a tag line is strict inside a record. "TI  d" has a second blank, "1A e" begins
  // with a digit and "TIx" has no blank after the tag, so all three carry on the title, whereas
  // "Z9" is a tag without a value and is kept. "FN" is a heading only outside a record; inside one
  // it is an unknown tag like "ZZ".
  ExpectReadsWithEitherLineEnd({
      {"the heading and the end of the file make no record",
       "\xEF\xBB\xBF" "FN Clarivate Analytics Web of Science\nVR 1.0\nPT J\nTI a\nER\n\n"
       "PT B\nTI b\nER\n\nEF\n",
       {{{0, "a"}, {19, "PT J"}}, {{0, "b"}, {19, "PT B"}}}},
      {"a file without heading, end or final line end", "PT J\nTI a\nER",
       {{{0, "a"}, {19, "PT J"}}}},
      {"a file that ends inside a record", "PT J\nTI a\nAU Smith", {{{0, "a"}, {1, "Smith"},
                                                                    {19, "PT J"}}}},
      // Exports are often joined into one file.
      {"exports one after the other", "FN x\nVR 1.0\nPT J\nTI a\nER\nEF\nFN x\nVR 1.0\nPT J\n"
       "TI b\nER\nEF\n",
       {{{0, "a"}, {19, "PT J"}}, {{0, "b"}, {19, "PT J"}}}},
      {"EF ends a record without ER", "PT J\nTI a\nEF\n", {{{0, "a"}, {19, "PT J"}}}},
      {"blank lines inside a record add nothing", "PT J\nTI a\n\n   \nSO b\nER\n",
       {{{0, "a"}, {3, "b"}, {19, "PT J"}}}},
      // The tag lines of the medical and Chemical Abstracts formats have
      // more blanks; no record of this format begins there.
      {"lines of look-alike formats open no record",
       "PMID- 1\nPT  - Journal Article\nTI  - a\n\nTI   b\nPY   2001\n", {}},
      {"lines that are no tag lines continue",
       "PT J\nTI a\nti b\nT! c\nTI  d\n1A e\nTIx\nER\n",
       {{{0, "a ti b T! c TI  d 1A e TIx"}, {19, "PT J"}}}},
      {"unknown tags keep their whole line, continuations joined",
       "PT J\nZZ a\n   b\nZ9\nFN inside\nER\n",
       {{{19, "PT J"}, {19, "ZZ a b"}, {19, "Z9"}, {19, "FN inside"}}}},
  });
}

// Each case is written from the start of a file, hence the heading in every expected text, and
// without "EF", which belongs to closing the session. The rule behind the cases is that a line
// goes out only if it reads back as the same value in the same field; otherwise it is left out. A
// record without a leading PT line gets "PT J".
TEST(WosWriteTest, Records) {
  // Keywords are divided by comparing their end with the ID line: with a, B, C and "ID B; C" the
  // last two match, so DE holds only "a" and reading back gives a, B, C again. With B, a and "ID
  // B" the last keyword is "a", so both go on DE and the ID line is dropped, as it would add B a
  // second time.
  ExpectWrites(wos::kFormat, {
      {"every field at its place among the extra lines",
       {{0, "A title"}, {1, "Smith, J"}, {1, "Doe, JA"}, {2, "HOBOKEN"}, {3, "J CHEM"},
        {6, "heart"}, {6, "liver"}, {8, "1994"}, {10, "WILEY"}, {11, "An abstract."},
        {12, "English"}, {13, "12"}, {14, "3"}, {15, "45-50"}, {17, "[Smith, J] Univ A."},
        {17, "[Doe, JA] Univ B."}, {18, "Smith, J (corresponding author), Univ A."},
        {19, "PT J"}, {19, "AF Smith, John"}, {19, "AF Doe, Jane A."}, {19, "DT Article"},
        {19, "CR Roe R, 1990, J CHEM"}, {19, "CR Poe P, 1991, NATURE"}, {19, "NR 2"},
        {19, "J9 J CHEM"}, {19, "PD MAR 4"}, {19, "DI 10.1000/xyz"}, {19, "UT WOS:1"}},
       kHeading +
           "PT J\nAU Smith, J\n   Doe, JA\nAF Smith, John\n   Doe, Jane A.\nTI A title\n"
           "SO J CHEM\nLA English\nDT Article\nDE heart; liver\nAB An abstract.\n"
           "C1 [Smith, J] Univ A.\n   [Doe, JA] Univ B.\n"
           "RP Smith, J (corresponding author), Univ A.\nCR Roe R, 1990, J CHEM\n"
           "   Poe P, 1991, NATURE\nNR 2\nPU WILEY\nPI HOBOKEN\nJ9 J CHEM\nPD MAR 4\nPY 1994\n"
           "VL 12\nIS 3\nBP 45\nEP 50\nDI 10.1000/xyz\nUT WOS:1\nER\n\n"},
      {"an empty record", {}, kHeading + "PT J\nER\n\n"},
      {"fields of a record from elsewhere, in their order",
       {{19, "L English"}, {15, "1-2"}, {0, "T"}, {1, "A"}},
       kHeading + "PT J\nAU A\nTI T\nBP 1\nEP 2\nER\n\n"},
      // They would read back as several, or as another list item.
      {"authors with ';' and list values with line ends are left out",
       {{1, "a; b"}, {1, "c"}, {1, "d\ne"}, {17, "x\ny"}, {17, "z"}, {0, "a\nb"}},
       kHeading + "PT J\nAU c\nC1 z\nER\n\n"},
      {"keywords with ';' are left out", {{6, "a;b"}, {6, "c"}, {6, "d"}, {6, "  "}},
       kHeading + "PT J\nDE c; d\nER\n\n"},
      {"index terms come after the author's keywords",
       {{6, "a"}, {6, "B"}, {6, "C"}, {19, "ID B; C"}},
       kHeading + "PT J\nDE a\nID B; C\nER\n\n"},
      // They would read back as keywords the record holds elsewhere.
      {"index terms that are not the last keywords are left out",
       {{6, "B"}, {6, "a"}, {19, "ID B"}}, kHeading + "PT J\nDE B; a\nER\n\n"},
      {"pages split at the first hyphen", {{15, "e1-e5-x"}},
       kHeading + "PT J\nBP e1\nEP e5-x\nER\n\n"},
      {"pages without a start", {{15, "-50"}}, kHeading + "PT J\nEP 50\nER\n\n"},
      {"pages that would not split back go whole", {{15, "45 - 50"}, {15, "9"}},
       kHeading + "PT J\nBP 45 - 50\nER\n\n"},
      {"pages that are the article number go on its line",
       {{15, "e7"}, {19, "PT J"}, {19, "BP 9"}, {19, "AR e7"}, {19, "AR e8"}},
       kHeading + "PT J\nAR e7\nAR e8\nER\n\n"},
      {"later pages and article numbers behind the pages",
       {{15, "45-50"}, {19, "PT J"}, {19, "AR e7"}, {19, "BP 9"}, {19, "EP 9"}},
       kHeading + "PT J\nBP 45\nEP 50\nAR e7\nBP 9\nEP 9\nER\n\n"},
      // "EP 9" would join "45" to "45-9"; an AR line would be the pages.
      {"page lines that would read back as pages are left out",
       {{15, "45"}, {19, "PT J"}, {19, "EP 9"}, {19, "BP 9"}},
       kHeading + "PT J\nBP 45\nBP 9\nER\n\n"},
      {"article numbers without pages are left out", {{19, "PT J"}, {19, "AR e7"}},
       kHeading + "PT J\nER\n\n"},
      {"the type comes first, later type lines are kept",
       {{0, "T"}, {19, "PT B"}, {19, "PT S"}}, kHeading + "PT B\nPT S\nTI T\nER\n\n"},
      {"a type line after other extra lines is not the type",
       {{19, "UT x"}, {19, "PT B"}}, kHeading + "PT J\nUT x\nPT B\nER\n\n"},
      // They would read back into the fields, end the record, or are lines
      // of other formats.
      {"extra lines that read back otherwise are left out",
       {{19, "PT J"}, {19, "TI x"}, {19, "AU x"}, {19, "DE x"}, {19, "PY 1"}, {19, "ER"},
        {19, "EF"}, {19, "TY  - JOUR"}, {19, "DT   J"}, {19, "L English"}, {19, "ZZ"},
        {19, "C3 a; b"}},
       kHeading + "PT J\nZZ\nC3 a; b\nER\n\n"},
      {"list lines go on continuation lines where they read back as they are",
       {{19, "CR a"}, {19, "CR b"}, {19, "NR 2"}, {19, "CR c"}, {19, "AF d"}, {19, "CR e"}},
       kHeading + "PT J\nCR a\n   b\nNR 2\nCR c\nAF d\nCR e\nER\n\n"},
      {"values with line ends are left out, a carriage return stays",
       {{0, "a\nb"}, {11, "c\rd"}}, kHeading + "PT J\nAB c\rd\nER\n\n"},
  });
}

// The longest line that goes out here has 9999 characters, the three of the tag and its blank
// included. An author of 9996 characters just fits, and one of 9997 makes 10000 and is left out,
// as is the cited reference of 9997.
TEST(WosWriteTest, ValuesLongerThanALine) {
  refcore::Reference ref(1 << 16);
  // One blank in 12001 characters is the only place where the title can be divided. The reader
  // joins title lines with one blank, so the break there loses nothing.
  const std::string longWords = std::string(6000, 'x') + " " + std::string(6000, 'y');
  testing_support::Fill(ref, {{0, longWords},
                              {1, std::string(9997, 'a')},
                              {1, std::string(9996, 'b')},
                              {19, "CR " + std::string(9997, 'c')}});
  // A title goes on over a continuation line; a list item cannot.
  EXPECT_EQ(testing_support::WriteOne(wos::kFormat, ref),
            WithCrLf(kHeading + "PT J\nAU " + std::string(9996, 'b') + "\nTI " +
                     std::string(6000, 'x') + "\n   " + std::string(6000, 'y') +
                     "\nER\n\n"));
}

// Every case holds its PT line, because the writer would add "PT J" to a record without one and
// the record would come back with a value more than it had.
TEST(WosRoundTripTest, RecordsReadBackAsTheyWere) {
  // The later cases are the narrow ones. "e7" is written once, on its AR line, and fills the pages
  // again from there. "EP 60" may follow "-50", since those pages already have an end. "ID ;"
  // holds no terms, so "x y" stays a DE keyword and the line itself is still kept.
  const std::vector<FieldValues> cases = {
      {{0, "A title"}, {1, "Smith, J"}, {2, "HOBOKEN"}, {3, "J CHEM"}, {6, "heart"},
       {6, "HEART"}, {8, "1994"}, {10, "WILEY"}, {11, "Abstract"}, {12, "English"},
       {13, "12"}, {14, "3"}, {15, "45-50"}, {17, "Address"}, {18, "Contact"}, {19, "PT B"},
       {19, "AF Smith, John"}, {19, "ID HEART"}, {19, "CR a"}, {19, "CR b"}, {19, "AR e1"},
       {19, "UT WOS:1"}},
      {{15, "e7"}, {19, "PT J"}, {19, "AR e7"}, {19, "AR e8"}},
      {{15, "-50"}, {19, "PT J"}, {19, "EP 60"}},
      {{6, "x y"}, {19, "PT J"}, {19, "ID ;"}},
  };
  testing_support::ExpectRoundTrips(wos::kFormat, cases);
}

// The plug-in as a host drives it: the heading goes before the first
// record only, and CLOSESESSION ends the file after the last one, even when
// the host moved the position back to tell whether writing went well (as
// reftool does). A session that only read adds nothing.
TEST(WosPluginTest, HeadingAndEndOfTheFile) {
  refcore::FormatLibrary library(testing_support::PluginPath("wos").c_str());
  // Stops the test here on failure, as everything below calls into the loaded plug-in.
  ASSERT_TRUE(library.IsValid());
  EXPECT_STREQ(library.GetDescription(), "Web of Science");
  EXPECT_STREQ(library.GetExtension(), "WOS");
  testing_support::TempDir dir;
  const std::string path = dir.File("out.wos");
  refcore::Reference a;
  testing_support::Fill(a, {{0, "First"}});
  refcore::Reference b;
  testing_support::Fill(b, {{0, "Second"}, {19, "PT B"}});
  refcore::Session* out = library.OpenSession(path.c_str());
  library.WriteRef(out, &a);
  library.WriteRef(out, &b);
  library.SetPosition(out, 0);
  // The position really is 0 now, so an "EF" written at the current position would overwrite the
  // heading.
  EXPECT_EQ(library.GetPosition(out), 0);
  // The file is compared only after this call, which adds the "EF" line.
  library.CloseSession(out);
  // The first record has no PT line and gets "PT J"; the second brings its own "PT B".
  const std::string written =
      WithCrLf(kHeading + "PT J\nTI First\nER\n\nPT B\nTI Second\nER\n\nEF\n");
  EXPECT_EQ(testing_support::ReadFileBytes(path), written);

  refcore::Session* in = library.OpenSession(path.c_str());
  refcore::Reference read;
  int records = 0;
  // A result of 0 ends the loop only after that call's record has been looked at, so a last record
  // delivered together with the end still counts, and an empty one does not.
  for (bool more = true; more;) {
    more = library.ReadRef(in, &read) != 0;
    records += read.IsEmpty() ? 0 : 1;
  }
  library.CloseSession(in);
  EXPECT_EQ(records, 2);
  EXPECT_EQ(testing_support::ReadFileBytes(path), written);

  // Records added at the end of a file have no heading of their own.
  refcore::Session* more = library.OpenSession(path.c_str());
  // The size of the bytes read back, carriage returns included, is the offset just behind the
  // first "EF" line.
  library.SetPosition(more, static_cast<std::int32_t>(written.size()));
  library.WriteRef(more, &a);
  library.CloseSession(more);
  // The earlier "EF" stays where it is, in the middle of the file, and the new session closes with
  // one of its own.
  EXPECT_EQ(testing_support::ReadFileBytes(path), written + WithCrLf("PT J\nTI First\nER\n\nEF\n"));
}

}  // namespace
