/*
 * Checks that morvane::kFormat turns lines of tagged bibliographic text into references and back
 * again. Reading cases give a name, the input text and one list of field number and value pairs
 * per expected reference; writing cases give a name, the pairs and the exact text. Both go through
 * table helpers from the support header. The round-trip tests chain the two directions: a
 * reference is filled, written to text, read again and compared with the values it began with.
 */
#include "morvane.h"

#include <gtest/gtest.h>

#include "format_test_support.h"

namespace {

using testing_support::ExpectReads;
using testing_support::ExpectWrites;
using testing_support::FieldValues;

// A digit line or a blank line ends a reference, and digit lines before its first tag are skipped.
// The source line is the intricate part: the journal runs up to the first digit, the date to ';',
// the volume to ':', and the pages follow. "Acta Test 1994 Mar 4;12(3):45-50" thus gives journal
// "Acta Test", date "Mar 1994" without the day, volume 12, issue 3 and pages 45-50. A part whose
// closing mark is missing is not stored, so "J 1994 Mar;12" gives a date but no volume.
TEST(MorvaneReadTest, Lines) {
  // Expected pairs are listed by ascending field number, not in input order, while repeated values
  // of one field keep their input order. Field 19 takes whole lines whose tag is unknown. A date,
  // volume or page range taken from SO makes later DP, VI or PG lines give way, but values read
  // before SO stay: DP 1999, SO 1994, DP 2000 yields 1999 and 1994. Authors are split at their
  // last blank after continuation lines are joined, hence "van der Berg,JA".
  ExpectReads(morvane::kFormat, {
      {"digit line ends a reference", "TI  - a\n1\nTI  - b\n",
       {{{0, "a"}}, {{0, "b"}}}},
      {"digit lines before a reference are skipped", "1\n22\nTI  - a\n\n",
       {{{0, "a"}}}},
      {"a tag is the whole tag", "ABSTRACT - long text\nTIA title\n\n",
       {{{19, "ABSTRACT - long text"}, {19, "TIA title"}}}},
      {"unknown tags go whole to extras", "XY  - some text\nTA  - J Test\n\n",
       {{{19, "XY  - some text"}, {19, "TA  - J Test"}}}},
      {"author comma", "AU  - Smith JA\nAU  - Anonymous\nAU  - Doe J \n\n",
       {{{1, "Smith,JA"}, {1, ",Anonymous"}, {1, "Doe J,"}}}},
      {"author continued on a second line", "AU  - van der\n      Berg JA\n\n",
       {{{1, "van der Berg,JA"}}}},
      {"full source line", "SO  - Acta Test 1994 Mar 4;12(3):45-50\n\n",
       {{{3, "Acta Test"}, {8, "Mar 1994"}, {13, "12"}, {14, "3"}, {15, "45-50"}}}},
      {"volume forms that stay", "SO  - J 1994;12 (3):5\nSO  - K 1995;12(Pt 1):6\n\n",
       {{{3, "J"}, {3, "K"}, {8, "1994"}, {8, "1995"}, {13, "12 (3)"},
         {13, "12(Pt 1)"}, {15, "5"}, {15, "6"}}}},
      {"source without digits leaves DP, VI and PG their fields",
       "SO  - Journal only\nDP  - 1999\nVI  - 4\nPG  - 7\n\n",
       {{{3, "Journal only"}, {8, "1999"}, {13, "4"}, {15, "7"}}}},
      {"DP before SO", "DP  - 1999\nSO  - J 1994;1:2\nDP  - 2000\n\n",
       {{{3, "J"}, {8, "1999"}, {8, "1994"}, {13, "1"}, {15, "2"}}}},
      {"year out of range stays", "SO  - J 99999 Mar;1:2\n\n",
       {{{3, "J"}, {8, "99999 Mar"}, {13, "1"}, {15, "2"}}}},
      {"volume out of range stays", "SO  - J 1994;70000(2):3\n\n",
       {{{3, "J"}, {8, "1994"}, {13, "70000(2)"}, {15, "3"}}}},
      {"source stopping in the date", "SO  - J 1994 Mar\n\n", {{{3, "J"}}}},
      {"source stopping in the volume", "SO  - J 1994 Mar;12\nVI  - 13\n\n",
       {{{3, "J"}, {8, "Mar 1994"}, {13, "13"}}}},
      {"tag line without hyphen", "TI title\nAU\n\n", {{{0, "title"}}}},
      {"text starts after the first hyphen", "TI  - x-y\n\n", {{{0, "x-y"}}}},
      {"other fields", "MH  - Liver\nLA  - eng\nAD  - Place\nPG  - 1-2\nVI  - 7\n\n",
       {{{6, "Liver"}, {12, "eng"}, {13, "7"}, {15, "1-2"}, {18, "Place"}}}},
      {"lone CR line is an unknown tag", "TI  - a\n\r\r\nTI  - b\n\n",
       {{{0, "a"}, {0, "b"}, {19, "\r"}}}},
      {"text before the first tag", "   lead\nTI  - a\n\n",
       {{{0, "a"}, {19, "lead"}}}},
      {"CR LF", "TI  - a\r\n      b\r\n\r\nTI  - c\r\n",
       {{{0, "a b"}}, {{0, "c"}}}},
      {"unterminated last tag line is read", "TI  - a\nAB  - b",
       {{{0, "a"}, {11, "b"}}}},
      {"record of one unterminated tag line", "TI  - a\n\nAB  - b",
       {{{0, "a"}}, {{11, "b"}}}},
      {"one-character line", "X\n\n", {{{19, "X"}}}},
  });
}

// Lines as today's exporters write them (PubMed downloads in
// ../shared/data, ERIC and Ovid exports), with the fields they must give.
TEST(MorvaneReadTest, LinesOfRealExports) {
  // Tags here may fill all four columns before the hyphen, so MHDA must not be cut to MH nor AUID
  // to AU. The ERIC source line shows the first-digit rule on foreign input: "v21 n1" leaves just
  // "v" as journal, and with no ';' the date comes from DP. Known tags without text add no value,
  // whereas unknown ones are kept as extra lines with trailing blanks removed.
  ExpectReads(morvane::kFormat, {
      // pubmed-result2.med: dates of MeSH indexing and other new tags of
      // four letters are extra lines, not keywords.
      {"MHDA is a tag of its own",
       "MH  - *Software\nMHDA- 2006/03/15 09:00\nPMC - PMC1373603\n\n",
       {{{6, "*Software"}, {19, "MHDA- 2006/03/15 09:00"},
         {19, "PMC - PMC1373603"}}}},
      {"AUID is a tag of its own",
       "AU  - Casbon JA\nAUID- ORCID: 0000-0002-1825-0097\n\n",
       {{{1, "Casbon,JA"}, {19, "AUID- ORCID: 0000-0002-1825-0097"}}}},
      {"PubMed source line",
       "VI  - 7\nDP  - 2006\nPG  - 10\nSO  - BMC Bioinformatics. 2006 Jan 10;7:10.\n\n",
       {{{3, "BMC Bioinformatics."}, {8, "2006"}, {8, "Jan 2006"}, {13, "7"},
         {13, "7"}, {15, "10"}, {15, "10."}}}},
      // medline-sample.med: articles ahead of print have no volume.
      {"source line without ';' leaves the date to DP",
       "DP  - 2016 Jan 8\nSO  - Blood. 2016 Jan 8. pii: blood-2015-07-655647.\n\n",
       {{{3, "Blood."}, {8, "2016 Jan 8"}}}},
      {"source line without volume leaves pages to PG",
       "DP  - 2016 Jan 20\nPG  - 1-8\nSO  - COPD. 2016 Jan 20:1-8.\n\n",
       {{{3, "COPD."}, {8, "2016 Jan 20"}, {15, "1-8"}}}},
      // ERIC: volume, issue and pages in the source line, the year last.
      {"ERIC source line is no PubMed one",
       "SO  - v21 n1 p12-24 2020\nDP  - 2020\n\n",
       {{{3, "v"}, {8, "2020"}}}},
      // ERIC and Ovid write authors as "Family, Given".
      {"Family, Given authors stay as they came",
       "AU  - Zhou, Yujia\nAU  - van der Berg, J A\nAU  - Smith JA\n\n",
       {{{1, "Zhou, Yujia"}, {1, "van der Berg, J A"}, {1, "Smith,JA"}}}},
      // medline-multi-abstract.med: empty tags, no final line end.
      {"empty tags and a last line without line end",
       "TI-\nBTI -    \nFAU -\nPG  -\nVI  -\nAB  - Old Abstract\nAB  - new abstract\n"
       "DP  - 2013 06 10\nCON - First Comment",
       {{{8, "2013 06 10"}, {11, "Old Abstract"}, {11, "new abstract"},
         {19, "BTI -"}, {19, "FAU -"}, {19, "CON - First Comment"}}}},
  });
}

// Output has a fixed field order that does not depend on the order of the values passed in. Each
// record opens with the digit line "1" and closes with a blank line, even when it has no fields.
// The issue, field 14, gets no line of its own. A journal containing a digit is skipped because
// the reader would cut it there: "Phys Rev 2" would come back as "Phys Rev".
TEST(MorvaneWriteTest, Records) {
  // Joined by one blank these make 50 + 1 + 24 = 75 characters, one more than the 74 that still
  // fit on a line after the six-character tag prefix.
  const std::string a50(50, 'a'), b24(24, 'b');
  // Long text breaks only at a blank, and the rest goes on behind six blanks. The 81-character
  // word with a hyphen therefore stays on one overlong line, since the reader joins continuation
  // lines with a blank and would turn a break at the hyphen into two words.
  ExpectWrites(morvane::kFormat, {
      {"example",
       {{0, "A title"}, {1, "Smith,J"}, {1, "Jones,A"}, {3, "Journal of Tests"}, {8, "1994"}},
       "1\nAU  - Smith J\nAU  - Jones A\nTI  - A title\n"
       "SO  - Journal of Tests\nDP  - 1994\n\n"},
      {"empty reference", {}, "1\n\n"},
      {"one-word author", {{1, ",Anonymous"}}, "1\nAU  -  Anonymous\n\n"},
      {"empty title and empty extra are left out", {{0, ""}, {19, ""}}, "1\n\n"},
      {"Family, Given author as it came",
       {{1, "Zhou, Yujia"}, {1, "Smith,JA"}, {1, "SMITH,J,K"}},
       "1\nAU  - Zhou, Yujia\nAU  - Smith JA\nAU  - SMITH J K\n\n"},
      {"order of the fields",
       {{11, "abs"}, {6, "mh"}, {12, "eng"}, {15, "9"}, {13, "4"}, {14, "2"},
        {19, "XY  - x"}, {18, "Dept of Tests"}},
       "1\nLA  - eng\nMH  - mh\nVI  - 4\nPG  - 9\nAB  - abs\nAD  - Dept of Tests\nXY  - x\n\n"},
      // Written twice, "2006 Jan" read back as the date "2006 Jan 2006" in
      // other readers; only the first value of each reads back.
      {"journal, date, volume and pages once each",
       {{3, "J Biol Chem"}, {8, "2006 Jan"}, {8, "Jan 2006"}, {13, "12"}, {13, "13"},
        {15, "1-2"}, {15, "1-3"}},
       "1\nSO  - J Biol Chem\nDP  - 2006 Jan\nVI  - 12\nPG  - 1-2\n\n"},
      {"a journal with a digit is left out", {{3, "Phys Rev 2"}, {3, "Nature"}},
       "1\nSO  - Nature\n\n"},
      {"74 characters on one line", {{0, std::string(74, 'a')}},
       "1\nTI  - " + std::string(74, 'a') + "\n\n"},
      {"75 characters with a blank at offset 50", {{0, a50 + " " + b24}},
       "1\nTI  - " + a50 + "\n      " + b24 + "\n\n"},
      {"a hyphen stays inside its word",
       {{11, std::string(70, 'a') + "-" + std::string(10, 'b')}},
       "1\nAB  - " + std::string(70, 'a') + "-" + std::string(10, 'b') + "\n\n"},
      // "0 Book" would end the record, "AB   abstract" would read back as
      // an abstract, the last four are no lines of this format. "MHDA" and
      // "AUID" are tags of their own, not "MH" and "AU".
      {"extra lines that would not read back as extra lines are left out",
       {{19, "0 Book"}, {19, "AB   abstract"}, {19, "MHDA- 2020"}, {19, "AUID- ORCID: 1"},
        {19, "PMID- 123"}, {19, "CY  - NETHERLANDS"}, {19, "OTO - NOTNLM"}, {19, "X   -"},
        {19, "ABSTRACT x"}, {19, "lead"}, {19, "L English"}, {19, "XY - x"}},
       "1\nMHDA- 2020\nAUID- ORCID: 1\nPMID- 123\nCY  - NETHERLANDS\nOTO - NOTNLM\n"
       "X   -\n\n"},
      {"a long extra line goes on in continuation lines",
       {{19, "XY  - " + a50 + " " + b24}},
       "1\nXY  - " + a50 + "\n      " + b24 + "\n\n"},
  });
}

TEST(MorvaneRoundTripTest, WrittenExampleReadsBack) {
  // Only values that survive both directions are used: a journal without digits, a single date,
  // volume and page range, and no issue. They stand in ascending field order, as the reading cases
  // list them.
  const FieldValues values = {{0, "A title"}, {1, "Smith,J"}, {1, "Jones,A"},
                              {3, "Journal of Tests"}, {8, "1994"}, {13, "12"},
                              {15, "45-50"}};
  refcore::Reference ref;
  testing_support::Fill(ref, values);
  // SO is written with the journal alone, so on the way back date, volume and pages have to come
  // from DP, VI and PG.
  const auto back = testing_support::ReadAll(
      morvane::kFormat, testing_support::WriteOne(morvane::kFormat, ref));
  // ASSERT leaves the test on a wrong count, so back[0] below is not reached with an empty result.
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0], values);
}

TEST(MorvaneRoundTripTest, BrokenValuesReadBackExactly) {
  const std::string a(50, 'a'), b(40, 'b');
  // All three exceed 74 characters: 91, 91 and 143. They cover a single blank where a break can
  // fall, a hyphen that must not gain a blank, and a double blank that must not shrink to one.
  // Sharing field 11 also checks that neighbouring abstracts are neither merged nor reordered.
  const FieldValues values = {{11, a + " " + b}, {11, a + "-" + b},
                              {11, a + "  " + b + " " + a}};
  refcore::Reference ref;
  testing_support::Fill(ref, values);
  const auto back = testing_support::ReadAll(
      morvane::kFormat, testing_support::WriteOne(morvane::kFormat, ref));
  ASSERT_EQ(back.size(), 1u);
  // The comparison is on the values, not the text, so it holds wherever the writer breaks its
  // lines as long as the reader restores the exact blanks.
  EXPECT_EQ(back[0], values);
}

}  // namespace
