/*
 * Checks the RIS reader and writer with tables of named cases that pair bytes with fields. A
 * record is a list of numbered fields and their texts: 0 is the title, 15 the pages, and 19 takes
 * lines kept whole, tag included. Read cases go from bytes to fields, write cases from fields to
 * bytes, and round trips through both, using ris::kFormat directly. The last test loads the built
 * plug-in from its file instead and works through sessions, where a position has to be taken
 * before the read it belongs to.
 */
#include "ris.h"

#include <gtest/gtest.h>

#include "format_test_support.h"
#include "refcore/format_library.h"

namespace {

using testing_support::ExpectReads;
using testing_support::ExpectWrites;
using testing_support::FieldValues;
using testing_support::ReadCase;
using testing_support::WithCrLf;

// Every case read with LF line ends and again with CR LF.
void ExpectReadsWithEitherLineEnd(const std::vector<ReadCase>& cases) {
  // The loop appends to a copy, since growing the vector being walked would invalidate its
  // iterators. The expected records stay the same, so a carriage return left on a value fails the
  // second run.
  std::vector<ReadCase> both = cases;
  for (const ReadCase& c : cases) both.push_back({c.name, WithCrLf(c.input), c.records});
  ExpectReads(ris::kFormat, both);
}

// Expected values stand in field order, not line order: CY comes late in the input, yet its "Bath"
// (field 2) precedes the journals. Pages depend on what the record already holds. SP 45 and then
// EP 50 join to "45-50"; EP 50 alone gives "-50", which fills the field, so a later SP 45 stays a
// whole line in field 19. T2 depends on the type line: a journal under JOUR, a book under CHAP.
TEST(RisReadTest, TagsMapToFields) {
  ExpectReadsWithEitherLineEnd({
      {"every tag of the table",
       "TY  - JOUR\nTI  - Title one\nT1  - Title two\nAU  - Smith, J.\nA1  - Jones, K.\n"
       "A2  - Editor, A.\nED  - Editor, B.\nJO  - J. Chem.\nJF  - Journal of Chemistry\n"
       "JA  - J Chem\nJ2  - JC\nT2  - Second title\nBT  - A book\nPY  - 1994/03/04/\n"
       "VL  - 12\nIS  - 3\nSP  - 45\nEP  - 50\nAB  - Abstract\nN2  - Notes abstract\n"
       "KW  - heart\nKW  - liver\nCY  - Bath\nPB  - Publisher\nLA  - English\n"
       "AD  - Address\nN1  - A note\nSN  - 1234-5678\nUR  - http://x.org/a\nER  - \n",
       {{{0, "Title one"}, {0, "Title two"}, {1, "Smith, J."}, {1, "Jones, K."},
         {2, "Bath"}, {3, "J. Chem."}, {3, "Journal of Chemistry"}, {3, "J Chem"},
         {3, "JC"}, {3, "Second title"}, {4, "A book"}, {5, "Editor, A."},
         {5, "Editor, B."}, {6, "heart"}, {6, "liver"}, {7, "1234-5678"},
         {8, "1994/03/04/"}, {9, "A note"}, {10, "Publisher"}, {11, "Abstract"},
         {11, "Notes abstract"}, {12, "English"}, {13, "12"}, {14, "3"}, {15, "45-50"},
         {17, "Address"}, {19, "TY  - JOUR"}, {19, "UR  - http://x.org/a"}}}},
      {"T2 of a chapter is its book", "TY  - CHAP\nTI  - Ch\nT2  - The book\nER  - \n",
       {{{0, "Ch"}, {4, "The book"}, {19, "TY  - CHAP"}}}},
      {"the first date wins, later ones stay whole lines",
       "TY  - GEN\nDA  - 2020/03/04/\nPY  - 2020\nY1  - 2019\nER  - \n",
       {{{8, "2020/03/04/"}, {19, "TY  - GEN"}, {19, "PY  - 2020"}, {19, "Y1  - 2019"}}}},
      {"an end page alone", "TY  - GEN\nEP  - 50\nER  - \n",
       {{{15, "-50"}, {19, "TY  - GEN"}}}},
      {"a start page that is a range", "TY  - GEN\nSP  - 45-50\nEP  - 52\nSP  - 9\nER  - \n",
       {{{15, "45-50"}, {19, "TY  - GEN"}, {19, "EP  - 52"}, {19, "SP  - 9"}}}},
      {"an end page before the start page", "TY  - GEN\nEP  - 50\nSP  - 45\nER  - \n",
       {{{15, "-50"}, {19, "TY  - GEN"}, {19, "SP  - 45"}}}},
      {"empty values store nothing", "TY  - GEN\nTI  -\nPY  - \nSP  -\nT2  -\nKW  - \nER  - \n",
       {{{19, "TY  - GEN"}}}},
      {"a type line without a type", "TY  -\nTI  - a\nER  -\n",
       {{{0, "a"}, {19, "TY  -"}}}},
  });
}

// The 37 passed to std::string is the byte count of its literal (10 + 15 + 1 + 2 + 9) and must
// change with it: without a count the string would end at the first NUL. The NUL-led line holds
// "ER  - " but does not count as an end line; that record ends with the file. In the literals with
// \x escapes, a hex digit right behind an escape would become part of it.
TEST(RisReadTest, RecordsAndLines) {
  ExpectReadsWithEitherLineEnd({
      {"lines outside records are skipped",
       "Record 1 of 2\nProvider: Someone\nContent: text/plain\n\nTY  - JOUR\nTI  - a\n"
       "ER  - \n\nRecord 2 of 2\nTI  - not in a record\nTY  - BOOK\nTI  - b\nER  - \n\n",
       {{{0, "a"}, {19, "TY  - JOUR"}}, {{0, "b"}, {19, "TY  - BOOK"}}}},
      {"ER without a trailing blank", "TY  - GEN\nTI  - a\nER  -\nTY  - GEN\nTI  - b\nER  -",
       {{{0, "a"}, {19, "TY  - GEN"}}, {{0, "b"}, {19, "TY  - GEN"}}}},
      {"a file that ends inside a record", "TY  - GEN\nTI  - a\nAU  - Smith",
       {{{0, "a"}, {1, "Smith"}, {19, "TY  - GEN"}}}},
      {"a byte order mark before the first line",
       "\xEF\xBB\xBFTY  - JOUR\nTI  - a\nER  - \n", {{{0, "a"}, {19, "TY  - JOUR"}}}},
      {"a byte order mark inside a record is text",
       "TY  - GEN\nTI  - a\n\xEF\xBB\xBFmore\nER  - \n",
       {{{0, "a \xEF\xBB\xBFmore"}, {19, "TY  - GEN"}}}},
      {"continuation lines join with one blank",
       "TY  - GEN\nTI  - A long\n   title that\n\tgoes on\nUR  - http://x\n  /y\nER  - \n",
       {{{0, "A long title that goes on"}, {19, "TY  - GEN"}, {19, "UR  - http://x /y"}}}},
      {"blank lines inside a record add nothing", "TY  - GEN\nTI  - a\n\n  \t\nb\nER  - \n",
       {{{0, "a b"}, {19, "TY  - GEN"}}}},
      // The last value was lost when blank lines came between it and the end
      // of the file, which a record without "ER" meets.
      {"blank lines after the last value of a file without ER",
       "TY  - GEN\nTI  - a title\n\n", {{{0, "a title"}, {19, "TY  - GEN"}}}},
      {"blank and NUL-led lines after the last value",
       std::string("TY  - GEN\nUR  - http://x\n\n \n\0\0ER  - \n", 37),
       {{{19, "TY  - GEN"}, {19, "UR  - http://x"}}}},
      {"8-bit bytes as they stand", "TY  - GEN\nTI  - Caf\xE9 \xC3\xA9t\xE9\n\x80\xFF\nER  - \n",
       {{{0, "Caf\xE9 \xC3\xA9t\xE9 \x80\xFF"}, {19, "TY  - GEN"}}}},
      {"lines that are no tag lines continue",
       "TY  - GEN\nTI  - a\nty  - b\nTi  - c\nT!  - d\nTI - e\nTI  -x\nTI  -\tf\n1A  - g\n"
       " TI  - h\nER\nER -\nER  - \n",
       {{{0, "a ty  - b Ti  - c T!  - d TI - e TI  -x TI  -\tf 1A  - g TI  - h ER ER -"},
         {19, "TY  - GEN"}}}},
      {"a type line inside a record is kept whole",
       "TY  - JOUR\nTI  - a\nTY  - BOOK\nTI  - b\nER  - \n",
       {{{0, "a"}, {0, "b"}, {19, "TY  - JOUR"}, {19, "TY  - BOOK"}}}},
      {"an empty file and one without records", "Provider: x\n\nER  - \n", {}},
      {"a record of the type line alone", "TY  - GEN\nER  - \n", {{{19, "TY  - GEN"}}}},
  });
}

// A value, then a blank line, with the end of the session's first 64 KiB
// read at every place around them: the value stays whole while the lines
// after it are read.
TEST(RisReadTest, BlankLinesAroundTheEndOfTheReadBuffer) {
  // Has to match the size of the session's first read, or the loop below sweeps a stretch where no
  // buffer ends.
  constexpr std::size_t kFirstRead = 1 << 16;
  const std::string record = "TI  - a title\n\nAU  - Smith, J.\nER  - \n";
  // The record's 38 bytes end at 65534 for the lowest offset, two short of the boundary, and begin
  // at 65538 for the highest, two past it. In between, the boundary falls at each byte of the
  // record.
  for (std::size_t before = kFirstRead - 40; before <= kFirstRead + 2; ++before) {
    // A first record of abstract lines, as long as `before` asks.
    std::string bytes = "TY  - GEN\n";
    while (bytes.size() + 1001 + 24 < before) bytes += "AB  - " + std::string(994, 'f') + "\n";
    // 24 is what surrounds the filler letters: 6 for the tag lead, 1 for the line end, 7 for the
    // ER line and 10 for the TY line of the record under test. The loop above leaves room for 1 to
    // 1001 letters, so the unsigned subtraction cannot wrap.
    bytes += "AB  - " + std::string(before - bytes.size() - 24, 'f') + "\nER  - \nTY  - GEN\n";
    // Guards the 24 above: if a literal changed without it, the sweep would shift and could pass
    // without meeting the boundary.
    ASSERT_EQ(bytes.size(), before);
    bytes += record;
    while (bytes.size() < 3 * kFirstRead) bytes += "TY  - GEN\nER  - \n";
    const auto records = testing_support::ReadAll(ris::kFormat, bytes);
    ASSERT_GE(records.size(), 2u);
    // Record 0 is the padding of abstract lines; record 1 begins with the TY line that ends the
    // padding.
    EXPECT_EQ(records[1], (FieldValues{{0, "a title"}, {1, "Smith, J."}, {19, "TY  - GEN"}}))
        << "record at byte " << before;
  }
}

// Without a usable TY line the type follows from the fields: a journal gives JOUR, a title with a
// book CHAP, a book alone BOOK, a report number RPRT, otherwise GEN. A blank journal and a book
// with a line feed cannot be written and do not count, which leaves GEN. A kept TY line wins only
// as the first extra value: THES behind a UR line gives way to JOUR, and the UR line is dropped
// too.
TEST(RisWriteTest, Records) {
  // Output follows the tag table, not the field numbers, so the editor (5) precedes the journal
  // (3); fields 16 and 18 do not appear in it. An extra PY, SP or EP line is written only when its
  // field is already filled, as it would otherwise be read into that field. A line feed drops a
  // value, while a lone carriage return stays in it.
  ExpectWrites(ris::kFormat, {
      {"every field in the order of the table",
       {{0, "A title"}, {1, "Smith, J."}, {1, "Jones, K."}, {2, "Bath"}, {3, "J. Chem."},
        {4, "A book"}, {5, "Editor, A."}, {6, "heart"}, {6, "liver"}, {7, "R-12"},
        {8, "1994/03/04/"}, {9, "A note"}, {10, "Publisher"}, {11, "Abstract"},
        {12, "English"}, {13, "12"}, {14, "3"}, {15, "45-50"}, {16, "(c) 1994"},
        {17, "Address"}, {18, "Contact"}, {19, "TY  - JOUR"}, {19, "UR  - http://x.org/a"}},
       "TY  - JOUR\nTI  - A title\nAU  - Smith, J.\nAU  - Jones, K.\nA2  - Editor, A.\n"
       "JO  - J. Chem.\nBT  - A book\nPY  - 1994/03/04/\nVL  - 12\nIS  - 3\nSP  - 45\n"
       "EP  - 50\nAB  - Abstract\nKW  - heart\nKW  - liver\nCY  - Bath\nPB  - Publisher\n"
       "LA  - English\nAD  - Address\nN1  - A note\nSN  - R-12\nUR  - http://x.org/a\n"
       "ER  - \n\n"},
      {"empty record", {}, "TY  - GEN\nER  - \n\n"},
      {"a book and a title make a chapter", {{0, "Ch"}, {4, "B"}},
       "TY  - CHAP\nTI  - Ch\nBT  - B\nER  - \n\n"},
      {"a book alone", {{4, "B"}}, "TY  - BOOK\nBT  - B\nER  - \n\n"},
      {"a report number", {{7, "TR-1"}, {0, "T"}}, "TY  - RPRT\nTI  - T\nSN  - TR-1\nER  - \n\n"},
      {"a value that cannot be written makes no type", {{3, "  "}, {4, "a\nb"}, {0, "T"}},
       "TY  - GEN\nTI  - T\nER  - \n\n"},
      {"the type kept from a RIS file comes first",
       {{3, "J"}, {19, "TY  - THES"}, {19, "UR  - u"}, {19, "TY  - BOOK"}},
       "TY  - THES\nJO  - J\nUR  - u\nER  - \n\n"},
      // It would move ahead of the values before it.
      {"a type line after other extra values is not the type",
       {{3, "J"}, {19, "UR  - u"}, {19, "TY  - THES"}},
       "TY  - JOUR\nJO  - J\nER  - \n\n"},
      // Another format's extra lines can look like RIS tag lines and mean
      // something else: PubMed's "DA" is the day the record was made, its
      // "TA" the journal's abbreviation, which RIS calls JA.
      {"only a record read from RIS has its extra lines written",
       {{3, "J"}, {8, "2006"}, {19, "PMID- 1"}, {19, "DA  - 20060220"}, {19, "TA  - J Abbr"}},
       "TY  - JOUR\nJO  - J\nJA  - J Abbr\nPY  - 2006\nER  - \n\n"},
      {"a type line without a type is not written", {{19, "TY  -"}, {0, "T"}},
       "TY  - GEN\nTI  - T\nER  - \n\n"},
      {"only the first date and pages", {{8, "1994"}, {8, "1995"}, {15, "1"}, {15, "2"}},
       "TY  - GEN\nPY  - 1994\nSP  - 1\nER  - \n\n"},
      {"pages split at the first hyphen", {{15, "e1-e5-x"}},
       "TY  - GEN\nSP  - e1\nEP  - e5-x\nER  - \n\n"},
      {"pages that would not split back go whole", {{15, "  "}, {15, "45 - 50"}},
       "TY  - GEN\nSP  - 45 - 50\nER  - \n\n"},
      {"pages without a start", {{15, "-50"}}, "TY  - GEN\nSP  - -50\nER  - \n\n"},
      {"pages without an end", {{15, "45-"}}, "TY  - GEN\nSP  - 45-\nER  - \n\n"},
      // They would read back into the fields, or end or open a record.
      {"extra lines that read back otherwise are left out",
       {{19, "TY  - GEN"}, {19, "TI  - x"}, {19, "ER  - "}, {19, "TY  - "},
        {19, "Record 1 of 2"}, {19, "ty  - x"}, {19, "XY  -"}, {19, "PY  - 1995"},
        {19, "SP  - 9"}, {19, "EP  - 9"}},
       "TY  - GEN\nXY  -\nER  - \n\n"},
      {"later dates and pages behind the first ones",
       {{8, "1994"}, {15, "45-50"}, {19, "TY  - GEN"}, {19, "PY  - 1995"}, {19, "SP  - 9"},
        {19, "EP  - 9"}},
       "TY  - GEN\nPY  - 1994\nSP  - 45\nEP  - 50\nPY  - 1995\nSP  - 9\nEP  - 9\nER  - \n\n"},
      // "EP  - 9" would join "45" to "45-9".
      {"a later end page only behind a range", {{15, "45"}, {19, "TY  - GEN"}, {19, "EP  - 9"}, {19, "SP  - 9"}},
       "TY  - GEN\nSP  - 45\nSP  - 9\nER  - \n\n"},
      {"values with line ends are left out", {{0, "a\nb"}, {11, "c\rd"}},
       "TY  - GEN\nAB  - c\rd\nER  - \n\n"},
  });
}

// A record of another format: what its extra lines say reaches the tags
// RIS has for it, authors are named "Family, Given", and a tag that names
// one thing gets each value once.
TEST(RisWriteTest, RecordsOfOtherFormats) {
  // Full names are matched to short ones by family name, in order: the first "Zhang,Y" takes
  // "Zhang, Yi" and the second "Zhang, Yu", though "Doe,J" stands between. Lacking a full name,
  // "Doe,J" becomes "Doe, J.", while "a,b;c" stays as it is. In the last case the extra lines open
  // with TY, which turns these conversions off: volume 7 is written twice and "10.1%2Fx" keeps its
  // escape.
  ExpectWrites(ris::kFormat, {
      {"a PubMed record",
       {{0, "T"}, {1, "Casbon,JA"}, {1, "de Abreu,SR"}, {1, ",Selvamani"},
        {3, "BMC Bioinformatics"}, {8, "2006 Jan 10"}, {13, "7"}, {13, "7"}, {14, "1-2"},
        {15, "10"}, {19, "PMID- 30000001"}, {19, "FAU - Casbon, James A"},
        {19, "FAU - de Abreu, Silvia R"}, {19, "FAU - Selvamani"},
        {19, "CN  - Sequence Benchmark Consortium"}, {19, "TA  - BMC Bioinformatics"},
        {19, "JT  - BMC bioinformatics"}, {19, "AID - 1471-2105-7-10 [pii]"},
        {19, "AID - 10.1186/1471-2105-7-10 [doi]"}},
       "TY  - JOUR\nTI  - T\nAU  - Casbon, James A\nAU  - de Abreu, Silvia R\n"
       "AU  - Selvamani\nAU  - Sequence Benchmark Consortium\nJO  - BMC Bioinformatics\n"
       "T2  - BMC bioinformatics\nPY  - 2006 Jan 10\nVL  - 7\nIS  - 1-2\nSP  - 10\n"
       "DO  - 10.1186/1471-2105-7-10\nER  - \n\n"},
      {"authors without a full name, and two of one family name in order",
       {{1, "Zhang,Y"}, {1, "Doe,J"}, {1, "Zhang,Y"}, {1, "Smith JP,Jr"},
        {1, "Zhou, Yujia"}, {1, "Zhou,Yujia"}, {1, "Anonymous"}, {1, "a,b;c"},
        {19, "FAU - Zhang, Yi"}, {19, "FAU - Zhang, Yu"}, {19, "FAU - Smith, John Paul Jr"}},
       "TY  - GEN\nAU  - Zhang, Yi\nAU  - Doe, J.\nAU  - Zhang, Yu\n"
       "AU  - Smith, John Paul Jr\nAU  - Zhou, Yujia\nAU  - Zhou, Yujia\nAU  - Anonymous\n"
       "AU  - a,b;c\nER  - \n\n"},
      {"a suffix the medical reader put behind a comma", {{1, "Smith JP,Jr"}},
       "TY  - GEN\nAU  - Smith, J. P., Jr\nER  - \n\n"},
      {"a full title and an abbreviation that the journal is already",
       {{3, "Gene"}, {19, "TA  - Gene"}, {19, "JT  - Gene"}},
       "TY  - JOUR\nJO  - Gene\nER  - \n\n"},
      // ERIC's source line holds no journal: the full title is the journal.
      {"a full title without a journal",
       {{0, "T"}, {14, "5-6"}, {19, "JT  - Journal of Applied Testing Technology"},
        {19, "SO  - v21 n1 p12-24 2020"}},
       "TY  - JOUR\nTI  - T\nT2  - Journal of Applied Testing Technology\nIS  - 5-6\n"
       "ER  - \n\n"},
      {"issue numbers whole, each value of a one-value tag once",
       {{2, "Bath"}, {2, "Bath"}, {12, "eng"}, {12, "eng"}, {13, "12"}, {13, "12(3)"},
        {13, "12"}, {14, "1 Pt 3"}, {14, "Suppl_1"}, {14, "1 Pt 3"}, {6, "a"}, {6, "a"}},
       "TY  - GEN\nVL  - 12\nVL  - 12(3)\nIS  - 1 Pt 3\nIS  - Suppl_1\nKW  - a\nKW  - a\n"
       "CY  - Bath\nLA  - eng\nER  - \n\n"},
      {"a DOI with percent escapes, once for its two lines",
       {{19, "LID - 10.1016/0376-8716%2876%2990010-7 [doi]"},
        {19, "AID - 10.1016/0376-8716%2876%2990010-7 [doi]"}},
       "TY  - GEN\nDO  - 10.1016/0376-8716(76)90010-7\nER  - \n\n"},
      {"a report number that is a DOI is the DOI too",
       {{7, "TR-1"}, {7, "doi:10.1000/x_y"}, {19, "DI 10.1/other"}},
       "TY  - RPRT\nSN  - TR-1\nSN  - doi:10.1000/x_y\nDO  - 10.1000/x_y\nER  - \n\n"},
      {"Web of Science lines",
       {{1, "Smith, J"}, {3, "BMC BIOINFORMATICS"}, {19, "AF Smith, John"},
        {19, "J9 BMC BIOINFORMATICS"}, {19, "JI BMC Bioinform."}, {19, "DI 10.1/x"}},
       "TY  - JOUR\nAU  - Smith, John\nJO  - BMC BIOINFORMATICS\nJA  - BMC Bioinform.\n"
       "DO  - 10.1/x\nER  - \n\n"},
      // Read from RIS: "CN" is a call number, "TA" a translated author.
      {"a record read from RIS keeps its lines and repeats as they are",
       {{1, "Casbon,JA"}, {13, "7"}, {13, "7"}, {19, "TY  - JOUR"}, {19, "CN  - QA76"},
        {19, "TA  - Doe, J."}, {19, "FAU - Casbon, James A"}, {19, "DO  - 10.1%2Fx"}},
       "TY  - JOUR\nAU  - Casbon,JA\nVL  - 7\nVL  - 7\nCN  - QA76\nTA  - Doe, J.\n"
       "DO  - 10.1%2Fx\nER  - \n\n"},
  });
}

// The limit is on the whole line: "TI  - " takes 6 characters, so 9993 more make 9999 and are
// written, while 9994 make 10000 and the value is dropped, not wrapped or cut.
TEST(RisWriteTest, ValuesLongerThanALineAreLeftOut) {
  refcore::Reference ref(1 << 16);
  // The value that is too long comes first, which also shows that dropping it does not stop the
  // one behind it.
  testing_support::Fill(ref, {{0, std::string(9994, 'x')}, {0, std::string(9993, 'y')}});
  EXPECT_EQ(testing_support::WriteOne(ris::kFormat, ref),
            WithCrLf("TY  - GEN\nTI  - " + std::string(9993, 'y') + "\nER  - \n\n"));
}

// Each case has a TY line as its first extra value. Without one the writer supplies a type, which
// would come back as a value the record never had, and repeated volumes would be written once.
TEST(RisRoundTripTest, RecordsReadBackWithTheirType) {
  // In the second record "e1-e5-x" is written as SP e1 and EP e5-x and joined again at the hyphen;
  // the extra "EP  - 9" then finds a range in place and comes back as a whole line.
  const std::vector<FieldValues> cases = {
      {{0, "A title"}, {1, "Smith, J."}, {1, "Jones, K."}, {2, "Bath"}, {3, "J. Chem."},
       {4, "A book"}, {5, "Editor, A."}, {6, "heart"}, {6, "liver"}, {7, "R-12"},
       {8, "1994/03/04/"}, {9, "A note"}, {10, "Publisher"}, {11, "Abstract"},
       {12, "English"}, {13, "12"}, {14, "3"}, {15, "45-50"}, {17, "Address"},
       {19, "TY  - CHAP"}, {19, "UR  - http://x.org/a"}, {19, "PY  - 1995"}},
      {{15, "e1-e5-x"}, {19, "TY  - ELEC"}, {19, "EP  - 9"}},
      {{15, "45 - 50"}, {19, "TY  - GEN"}},
      // Repeats, and lines that would mean something in another format's
      // record.
      {{1, "Casbon,JA"}, {3, "J"}, {3, "J"}, {13, "7"}, {13, "7"}, {13, "8"}, {14, "1"},
       {14, "1"}, {19, "TY  - JOUR"}, {19, "DO  - 10.1%2Fx"}, {19, "CN  - QA76"},
       {19, "TA  - Doe, J."}},
  };
  testing_support::ExpectRoundTrips(ris::kFormat, cases);
}

// The plug-in as a host loads it: its names, and records read again from
// remembered positions past the lines between them.
TEST(RisPluginTest, LoadsAndRereadsFromPositions) {
  refcore::FormatLibrary library(testing_support::PluginPath("ris").c_str());
  ASSERT_TRUE(library.IsValid());
  EXPECT_STREQ(library.GetDescription(), "RIS");
  EXPECT_STREQ(library.GetExtension(), "RIS");
  testing_support::TempDir dir;
  const std::string path = dir.Write(
      "two.ris", WithCrLf("Provider: x\n\nTY  - JOUR\nTI  - First\nER  - \n\nRecord 2\n"
                          "TY  - BOOK\nTI  - Second\nER  - \n"));
  refcore::Session* in = library.OpenSession(path.c_str());
  refcore::Reference ref;
  std::vector<std::int32_t> starts;
  std::vector<std::string> titles;
  for (bool more = true; more;) {
    // Taken before the read, because afterwards the position belongs to what follows the record.
    const std::int32_t at = library.GetPosition(in);
    // A zero return ends the loop, but `ref` is still examined in this round, so a record
    // delivered by the last call is not lost.
    more = library.ReadRef(in, &ref) != 0;
    // The call delivered no record, so its position must not be paired with a title.
    if (ref.IsEmpty()) continue;
    starts.push_back(at);
    titles.push_back(ref.FirstValue(refcore::kTitle)->Text());
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"First", "Second"}));
  library.CloseSession(in);
  ASSERT_EQ(starts.size(), 2u);
  // The end of the file is sticky: each record is read again in a session
  // of its own.
  for (std::size_t i : {1, 0}) {
    // The later record comes first, so it is reached without the earlier one having been read in
    // that session.
    refcore::Session* again = library.OpenSession(path.c_str());
    library.SetPosition(again, starts[i]);
    // In the second round `ref` still holds the record titled "Second"; the title check passes
    // only if this read replaces it.
    library.ReadRef(again, &ref);
    ASSERT_NE(ref.FirstValue(refcore::kTitle), nullptr);
    EXPECT_EQ(ref.FirstValue(refcore::kTitle)->Text(), titles[i]);
    library.CloseSession(again);
  }
}

}  // namespace
