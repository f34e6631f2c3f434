#include "morvane.h"

#include <gtest/gtest.h>

#include "format_test_support.h"

namespace {

using testing_support::ExpectReads;
using testing_support::ExpectWrites;
using testing_support::FieldValues;
using enum refcore::Field;

TEST(MorvaneReadTest, Lines) {
  ExpectReads(morvane::kFormat, {
      {"digit line ends a reference", "TI  - a\n1\nTI  - b\n",
       {{{kTitle, "a"}}, {{kTitle, "b"}}}},
      {"digit lines before a reference are skipped", "1\n22\nTI  - a\n\n",
       {{{kTitle, "a"}}}},
      {"a tag is the whole tag", "ABSTRACT - long text\nTIA title\n\n",
       {{{kExtraFields, "ABSTRACT - long text"}, {kExtraFields, "TIA title"}}}},
      {"unknown tags go whole to extras", "XY  - some text\nTA  - J Test\n\n",
       {{{kExtraFields, "XY  - some text"}, {kExtraFields, "TA  - J Test"}}}},
      {"author comma", "AU  - Smith JA\nAU  - Anonymous\nAU  - Doe J \n\n",
       {{{kAuthors, "Smith,JA"}, {kAuthors, ",Anonymous"}, {kAuthors, "Doe J,"}}}},
      // Names of 8 to 16 characters (with the blank before them) are looked
      // at as two overlapping words: blanks and commas in either, or in both.
      {"author comma at every place of a short name",
       "AU  - Tanaka N\nAU  - Ab Cdefghijklm\nAU  - Abcdefghijklmno\n"
       "AU  - Abcdefghijklmnop\nAU  - Abcdef\nAU  - Ab,cdef gh\nAU  - Abcdef gh,i\n"
       "AU  - Abcdefg h  \nAU  - Abc\tdefgh i\n\n",
       {{{kAuthors, "Tanaka,N"}, {kAuthors, "Ab,Cdefghijklm"}, {kAuthors, ",Abcdefghijklmno"},
         {kAuthors, ",Abcdefghijklmnop"}, {kAuthors, ",Abcdef"}, {kAuthors, "Ab,cdef gh"},
         {kAuthors, "Abcdef gh,i"}, {kAuthors, "Abcdefg h ,"}, {kAuthors, "Abc\tdefgh,i"}}}},
      {"author continued on a second line", "AU  - van der\n      Berg JA\n\n",
       {{{kAuthors, "van der Berg,JA"}}}},
      {"full source line", "SO  - Acta Test 1994 Mar 4;12(3):45-50\n\n",
       {{{kJournal, "Acta Test"}, {kDate, "Mar 1994"}, {kVolume, "12"}, {kNumber, "3"}, {kPages, "45-50"}}}},
      {"source line's journal loses its closing full stop",
       "SO  - Gene. 2016 Jan 15;576:466-75.\nSO  - Proc.. 2001;1:2\n\n",
       {{{kJournal, "Gene"}, {kJournal, "Proc."}, {kDate, "Jan 2016"}, {kDate, "2001"},
         {kVolume, "576"}, {kVolume, "1"}, {kPages, "466-75"}, {kPages, "2"}}}},
      // ERIC's "v21 n1 p12-24 2020", "F1000Res. 2016": a digit right after a
      // letter; "2006;7:10": nothing before the first digit.
      {"a source line that names no journal is kept whole",
       "SO  - v21 n1 p12-24 2020\nSO  - F1000Res. 2016 Jan;5:1\nSO  - 2006;7:10\n\n",
       {{{kExtraFields, "SO  - v21 n1 p12-24 2020"}, {kExtraFields, "SO  - F1000Res. 2016 Jan;5:1"},
         {kExtraFields, "SO  - 2006;7:10"}}}},
      {"a source line of blanks says nothing", "TI  - a\nSO  -   \nSO  -\n\n", {{{kTitle, "a"}}}},
      // PubMed's IP line comes before its source line and holds the issue
      // whole; the source line's "(1 Pt 3)" adds nothing then.
      {"IP is the number, before the source line's",
       "IP  - 1 Pt 3\nSO  - Gene. 2016;576(1):466-75.\nIP  - 2\n\n"
       "SO  - J 1994;12(3):5\nIP  - Suppl_1\n\n",
       {{{kJournal, "Gene"}, {kDate, "2016"}, {kVolume, "576"}, {kNumber, "1 Pt 3"}, {kPages, "466-75"}},
        {{kJournal, "J"}, {kDate, "1994"}, {kVolume, "12"}, {kNumber, "3"}, {kPages, "5"}}}},
      {"the volume beside the number an IP line gave",
       "IP  - Suppl_1\nSO  - Drug Alcohol Depend. 1976 Nov;12(Suppl_1):S1-S9.\n\n"
       "IP  - 2\nSO  - J 1994;12(Suppl_1):5\n\n",
       {{{kJournal, "Drug Alcohol Depend"}, {kDate, "Nov 1976"}, {kVolume, "12"}, {kNumber, "Suppl_1"},
         {kPages, "S1-S9"}},
        {{kJournal, "J"}, {kDate, "1994"}, {kVolume, "12(Suppl_1)"}, {kNumber, "2"}, {kPages, "5"}}}},
      {"a source part the field holds already is not stored again",
       "VI  - 7\nPG  - 10\nDP  - 2006\nSO  - BMC Bioinformatics. 2006 Jan 10;7:10\n\n",
       {{{kJournal, "BMC Bioinformatics"}, {kDate, "2006"}, {kDate, "Jan 2006"}, {kVolume, "7"},
         {kPages, "10"}}}},
      // PubMed ends a wrapped line with a blank: the lines meet at one.
      {"continuation lines meet at one blank",
       "TI  - Testing sequence alignment tools on simulated reads: a benchmark of \n"
       "      twelve aligners.\nAB  - a\t \n      b  \n        c\n\n",
       {{{kTitle, "Testing sequence alignment tools on simulated reads: a benchmark of twelve aligners."},
         {kAbstract, "a b c"}}}},
      {"volume forms that stay", "SO  - J 1994;12 (3):5\nSO  - K 1995;12(Pt 1):6\n\n",
       {{{kJournal, "J"}, {kJournal, "K"}, {kDate, "1994"}, {kDate, "1995"}, {kVolume, "12 (3)"},
         {kVolume, "12(Pt 1)"}, {kPages, "5"}, {kPages, "6"}}}},
      {"source without digits leaves DP, VI and PG their fields",
       "SO  - Journal only\nDP  - 1999\nVI  - 4\nPG  - 7\n\n",
       {{{kJournal, "Journal only"}, {kDate, "1999"}, {kVolume, "4"}, {kPages, "7"}}}},
      {"DP before SO", "DP  - 1999\nSO  - J 1994;1:2\nDP  - 2000\n\n",
       {{{kJournal, "J"}, {kDate, "1999"}, {kDate, "1994"}, {kVolume, "1"}, {kPages, "2"}}}},
      {"year out of range stays", "SO  - J 99999 Mar;1:2\n\n",
       {{{kJournal, "J"}, {kDate, "99999 Mar"}, {kVolume, "1"}, {kPages, "2"}}}},
      {"volume out of range stays", "SO  - J 1994;70000(2):3\n\n",
       {{{kJournal, "J"}, {kDate, "1994"}, {kVolume, "70000(2)"}, {kPages, "3"}}}},
      {"source stopping in the date", "SO  - J 1994 Mar\n\n", {{{kJournal, "J"}}}},
      {"source stopping in the volume", "SO  - J 1994 Mar;12\nVI  - 13\n\n",
       {{{kJournal, "J"}, {kDate, "Mar 1994"}, {kVolume, "13"}}}},
      {"tag line without hyphen", "TI title\nAU\n\n", {{{kTitle, "title"}}}},
      {"text starts after the first hyphen", "TI  - x-y\n\n", {{{kTitle, "x-y"}}}},
      {"other fields", "MH  - Liver\nLA  - eng\nAD  - Place\nPG  - 1-2\nVI  - 7\n\n",
       {{{kKeywords, "Liver"}, {kLanguage, "eng"}, {kVolume, "7"}, {kPages, "1-2"}, {kContactAddress, "Place"}}}},
      {"lone CR line is an unknown tag", "TI  - a\n\r\r\nTI  - b\n\n",
       {{{kTitle, "a"}, {kTitle, "b"}, {kExtraFields, "\r"}}}},
      {"text before the first tag", "   lead\nTI  - a\n\n",
       {{{kTitle, "a"}, {kExtraFields, "lead"}}}},
      {"CR LF", "TI  - a\r\n      b\r\n\r\nTI  - c\r\n",
       {{{kTitle, "a b"}}, {{kTitle, "c"}}}},
      {"unterminated last tag line is read", "TI  - a\nAB  - b",
       {{{kTitle, "a"}, {kAbstract, "b"}}}},
      {"record of one unterminated tag line", "TI  - a\n\nAB  - b",
       {{{kTitle, "a"}}, {{kAbstract, "b"}}}},
      {"one-character line", "X\n\n", {{{kExtraFields, "X"}}}},
      // The usual "XY  - " shape and its near misses read as the whole-tag
      // rule says.
      {"tag lines of the usual shape and near it",
       "TI  -a\nAB  - \nLA  -  eng\n-B  - x\nT-  - y\nT\t  - z\nAD  -- w\n\n",
       {{{kTitle, "a"}, {kAbstract, ""}, {kLanguage, "eng"}, {kContactAddress, "- w"}, {kExtraFields, "-B  - x"},
         {kExtraFields, "T-  - y"}, {kExtraFields, "T\t  - z"}}}},
  });
}

// Lines as today's exporters write them (PubMed downloads in
// tests/data, ERIC and Ovid exports), with the fields they must give.
TEST(MorvaneReadTest, LinesOfRealExports) {
  ExpectReads(morvane::kFormat, {
      // pubmed-result2.med: dates of MeSH indexing and other new tags of
      // four letters are extra lines, not keywords.
      {"MHDA is a tag of its own",
       "MH  - *Software\nMHDA- 2006/03/15 09:00\nPMC - PMC1373603\n\n",
       {{{kKeywords, "*Software"}, {kExtraFields, "MHDA- 2006/03/15 09:00"},
         {kExtraFields, "PMC - PMC1373603"}}}},
      {"AUID is a tag of its own",
       "AU  - Casbon JA\nAUID- ORCID: 0000-0002-1825-0097\n\n",
       {{{kAuthors, "Casbon,JA"}, {kExtraFields, "AUID- ORCID: 0000-0002-1825-0097"}}}},
      {"PubMed source line",
       "VI  - 7\nDP  - 2006\nPG  - 10\nSO  - BMC Bioinformatics. 2006 Jan 10;7:10.\n\n",
       {{{kJournal, "BMC Bioinformatics"}, {kDate, "2006"}, {kDate, "Jan 2006"}, {kVolume, "7"},
         {kPages, "10"}}}},
      // PubMed downloads: articles ahead of print have no volume.
      {"source line without ';' leaves the date to DP",
       "DP  - 2016 Jan 8\nSO  - Blood. 2016 Jan 8. pii: blood-2015-07-655647.\n\n",
       {{{kJournal, "Blood"}, {kDate, "2016 Jan 8"}}}},
      {"source line without volume leaves pages to PG",
       "DP  - 2016 Jan 20\nPG  - 1-8\nSO  - COPD. 2016 Jan 20:1-8.\n\n",
       {{{kJournal, "COPD"}, {kDate, "2016 Jan 20"}, {kPages, "1-8"}}}},
      // ERIC: volume, issue and pages in the source line, the year last;
      // the journal is in JT alone.
      {"ERIC source line is no PubMed one",
       "SO  - v21 n1 p12-24 2020\nDP  - 2020\nJT  - Journal of Applied Testing Technology\n\n",
       {{{kDate, "2020"}, {kExtraFields, "SO  - v21 n1 p12-24 2020"},
         {kExtraFields, "JT  - Journal of Applied Testing Technology"}}}},
      // ERIC and Ovid write authors as "Family, Given".
      {"Family, Given authors stay as they came",
       "AU  - Zhou, Yujia\nAU  - van der Berg, J A\nAU  - Smith JA\n\n",
       {{{kAuthors, "Zhou, Yujia"}, {kAuthors, "van der Berg, J A"}, {kAuthors, "Smith,JA"}}}},
      // medline-multi-abstract.med: empty tags, no final line end.
      {"empty tags and a last line without line end",
       "TI-\nBTI -    \nFAU -\nPG  -\nVI  -\nAB  - Old Abstract\nAB  - new abstract\n"
       "DP  - 2013 06 10\nCON - First Comment",
       {{{kDate, "2013 06 10"}, {kAbstract, "Old Abstract"}, {kAbstract, "new abstract"},
         {kExtraFields, "BTI -"}, {kExtraFields, "FAU -"}, {kExtraFields, "CON - First Comment"}}}},
  });
}

TEST(MorvaneWriteTest, Records) {
  const std::string a50(50, 'a'), b24(24, 'b');
  ExpectWrites(morvane::kFormat, {
      {"example",
       {{kTitle, "A title"}, {kAuthors, "Smith,J"}, {kAuthors, "Jones,A"}, {kJournal, "Journal of Tests"}, {kDate, "1994"}},
       "1\nAU  - Smith J\nAU  - Jones A\nTI  - A title\n"
       "SO  - Journal of Tests.\nDP  - 1994\n\n"},
      {"empty reference", {}, "1\n\n"},
      {"one-word author", {{kAuthors, ",Anonymous"}}, "1\nAU  -  Anonymous\n\n"},
      {"empty title and empty extra are left out", {{kTitle, ""}, {kExtraFields, ""}}, "1\n\n"},
      {"Family, Given author as it came",
       {{kAuthors, "Zhou, Yujia"}, {kAuthors, "Smith,JA"}, {kAuthors, "SMITH,J,K"}},
       "1\nAU  - Zhou, Yujia\nAU  - Smith JA\nAU  - SMITH,J,K\n\n"},
      // Only "Doe,J" reads back from "Doe J": with a blank behind the comma
      // or a second comma, the reader would make another name of it
      // ("Doe Jane M." as "Doe Jane,M."), so the commas stay.
      {"a comma becomes a blank only where it reads back",
       {{kAuthors, "A,B,C,D,E,F"}, {kAuthors, "Doe,J,"}, {kAuthors, "Doe,Jane M."},
        {kAuthors, "a,b c"}, {kAuthors, "Roe,R.,Jr"}, {kAuthors, "van der Berg,JA"}},
       "1\nAU  - A,B,C,D,E,F\nAU  - Doe,J,\nAU  - Doe,Jane M.\nAU  - a,b c\n"
       "AU  - Roe,R.,Jr\nAU  - van der Berg JA\n\n"},
      // Names of up to 15 characters are taken in at one look, longer ones
      // character by character.
      {"short and long names alike",
       {{kAuthors, "Lindqvist-Ek,CG"}, {kAuthors, "Lindqvist-Eke,CG"}, {kAuthors, "Featherstonehaugh,RN"},
        {kAuthors, "Featherstonehaugh,R,N"}, {kAuthors, "Featherstonehaugh, Rowan"},
        {kAuthors, "Featherstonehaugh,\nRN"}, {kAuthors, "Zhou, Y,J"}},
       "1\nAU  - Lindqvist-Ek CG\nAU  - Lindqvist-Eke CG\nAU  - Featherstonehaugh RN\n"
       "AU  - Featherstonehaugh,R,N\nAU  - Featherstonehaugh, Rowan\nAU  - Zhou, Y,J\n\n"},
      // A line end would read back as two lines; commas alone read back as
      // they stand.
      {"authors with a line end are left out",
       {{kAuthors, ","}, {kAuthors, " ,\t,"}, {kAuthors, "Doe,\nJ"}, {kAuthors, "Doe\nJ"}, {kAuthors, "Doe,J"}},
       "1\nAU  - ,\nAU  - ,\t,\nAU  - Doe J\n\n"},
      {"order of the fields",
       {{kAbstract, "abs"}, {kKeywords, "mh"}, {kLanguage, "eng"}, {kPages, "9"}, {kVolume, "4"}, {kNumber, "2"},
        {kExtraFields, "XY  - x"}, {kContactAddress, "Dept of Tests"}},
       "1\nLA  - eng\nMH  - mh\nVI  - 4\nIP  - 2\nPG  - 9\nAB  - abs\nAD  - Dept of Tests\nXY  - x\n\n"},
      // Written twice, "2006 Jan" read back as the date "2006 Jan 2006" in
      // other readers; only the first value of each reads back.
      {"journal, date, volume and pages once each",
       {{kJournal, "J Biol Chem"}, {kDate, "2006 Jan"}, {kDate, "Jan 2006"}, {kVolume, "12"}, {kVolume, "13"},
        {kPages, "1-2"}, {kPages, "1-3"}},
       "1\nSO  - J Biol Chem.\nDP  - 2006 Jan\nVI  - 12\nPG  - 1-2\n\n"},
      {"a journal with a digit is left out", {{kJournal, "Phys Rev 2"}, {kJournal, "Nature"}},
       "1\nSO  - Nature.\n\n"},
      // The reader keeps a source line that names no journal whole, and
      // takes the full stop after the journal off.
      {"source lines that read back",
       {{kJournal, "Proc."}, {kExtraFields, "SO  - v21 n1 p12-24 2020"}, {kExtraFields, "SO  - Nature 2001"},
        {kExtraFields, "IP  - 5"}, {kExtraFields, "SO  -"}},
       "1\nSO  - Proc..\nSO  - v21 n1 p12-24 2020\n\n"},
      {"74 characters on one line", {{kTitle, std::string(74, 'a')}},
       "1\nTI  - " + std::string(74, 'a') + "\n\n"},
      {"75 characters with a blank at offset 50", {{kTitle, a50 + " " + b24}},
       "1\nTI  - " + a50 + "\n      " + b24 + "\n\n"},
      {"a hyphen stays inside its word",
       {{kAbstract, std::string(70, 'a') + "-" + std::string(10, 'b')}},
       "1\nAB  - " + std::string(70, 'a') + "-" + std::string(10, 'b') + "\n\n"},
      // "0 Book" would end the record, "AB   abstract" would read back as
      // an abstract, the last four are no lines of this format. "MHDA" and
      // "AUID" are tags of their own, not "MH" and "AU".
      {"extra lines that would not read back as extra lines are left out",
       {{kExtraFields, "0 Book"}, {kExtraFields, "AB   abstract"}, {kExtraFields, "MHDA- 2020"}, {kExtraFields, "AUID- ORCID: 1"},
        {kExtraFields, "PMID- 123"}, {kExtraFields, "CY  - NETHERLANDS"}, {kExtraFields, "OTO - NOTNLM"}, {kExtraFields, "X   -"},
        {kExtraFields, "ABSTRACT x"}, {kExtraFields, "lead"}, {kExtraFields, "L English"}, {kExtraFields, "XY - x"}},
       "1\nMHDA- 2020\nAUID- ORCID: 1\nPMID- 123\nCY  - NETHERLANDS\nOTO - NOTNLM\n"
       "X   -\n\n"},
      {"a long extra line goes on in continuation lines",
       {{kExtraFields, "XY  - " + a50 + " " + b24}},
       "1\nXY  - " + a50 + "\n      " + b24 + "\n\n"},
  });
}

TEST(MorvaneRoundTripTest, WrittenExampleReadsBack) {
  const FieldValues values = {{kTitle, "A title"}, {kAuthors, "Smith,J"}, {kAuthors, "Jones,A"},
                              {kAuthors, "Doe,Jane M."}, {kJournal, "Journal of Tests"},
                              {kDate, "1994"}, {kVolume, "12"}, {kNumber, "1 Pt 3"},
                              {kPages, "45-50"}, {kExtraFields, "SO  - v21 n1 p12-24 2020"}};
  testing_support::ExpectRoundTrips(morvane::kFormat, {values});
}

TEST(MorvaneRoundTripTest, BrokenValuesReadBackExactly) {
  const std::string a(50, 'a'), b(40, 'b');
  const FieldValues values = {{kAbstract, a + " " + b}, {kAbstract, a + "-" + b},
                              {kAbstract, a + "  " + b + " " + a}, {kAbstract, a + "\t " + b + " " + a},
                              {kAbstract, a + " \t" + b + " " + a}};
  testing_support::ExpectRoundTrips(morvane::kFormat, {values});
}

}  // namespace
