/*
 * Checks the zep format in three steps: text to records, records to text, and a record written and
 * read again. The first two are tables whose rows hold a name, an input and the exact expected
 * result, so a new case is a new row. Values are (field, text) pairs, with fields given by number:
 * 0 comes from TI lines, 1 from AU, 3 from JN, 13 from VO, and 19 takes lines that fit no known
 * tag. The writing cases lean on the reading rules, since what the writer leaves out or rewrites
 * is mostly text the reader would take differently.
 */
#include "zep.h"

#include <gtest/gtest.h>

#include "format_test_support.h"

namespace {

using testing_support::ExpectReads;
using testing_support::ExpectWrites;
using testing_support::FieldValues;

// The rows fix how lines group into records and how some tags split their text. A blank line, ER
// or a letter line without a mark ends a record, while an indented line or one starting with a
// digit continues the last tag. Authors split on semicolons if there are any, otherwise on commas,
// which is why "Smith, J." alone gives two values.
TEST(ZepReadTest, Lines) {
  // Expected values stand in field order, not line order: "AU- X" before "TI:- Y" still lists
  // field 0 first. A JN line is scanned for year, volume, number and pages in that sequence and
  // stops at the first part that does not fit, so "J 1994 VOL.7 PP.1" yields no pages. A VO line
  // adds nothing once a volume is stored, but a JN line does not check, so only the order VO, then
  // JN gives two values in field 13.
  ExpectReads(zep::kFormat, {
      {"authors split on commas, underscores become commas",
       "AU: SMITH_J, JONES_K\n\n", {{{1, "SMITH,J"}, {1, "JONES,K"}}}},
      {"authors split on semicolons", "AU: Smith, J.;Jones, K.\n\n",
       {{{1, "Smith, J."}, {1, "Jones, K."}}}},
      {"one author with a comma gives two values", "AU: Smith, J.\n\n",
       {{{1, "Smith"}, {1, "J."}}}},
      {"empty author between separators", "AU: A;;B\n\n",
       {{{1, "A"}, {1, ""}, {1, "B"}}}},
      {"separator at the end adds nothing", "AU: A;B;\n\n",
       {{{1, "A"}, {1, "B"}}}},
      {"tag marks", "AU- X\nTI:- Y\n\n", {{{0, "Y"}, {1, "X"}}}},
      {"full journal line", "JN: J AM CHEM SOC 1994 VOL.116 NO.3 PP.1234-1240\n\n",
       {{{3, "J AM CHEM SOC"}, {8, "1994"}, {13, "116"}, {14, "3"}, {15, "1234-1240"}}}},
      {"journal alone", "JN: J. Chem.\n\n", {{{3, "J. Chem."}}}},
      {"digit in the journal name", "JN: Phys. Rev. 2\n\n",
       {{{3, "Phys. Rev."}, {8, "2"}}}},
      {"journal scan stopping after the volume", "JN: J 1994 VOL.7 PP.1\n\n",
       {{{3, "J"}, {8, "1994"}, {13, "7"}}}},
      {"journal line beginning with a digit stores nothing", "JN: 1994\nTI: t\n\n",
       {{{0, "t"}}}},
      {"leading zeros of a scanned volume go", "JN: J 1 VOL.0012 NO.1 PP.1\nVO: 0012\n\n",
       {{{3, "J"}, {8, "1"}, {13, "12"}, {14, "1"}, {15, "1"}}}},
      {"VO line keeps its digits", "VO: 0012\n\n", {{{13, "0012"}}}},
      {"volume out of range keeps its digits", "JN: J 1 VOL.99999 NO.-40000 PP.1\n\n",
       {{{3, "J"}, {8, "1"}, {13, "99999"}, {14, "-40000"}, {15, "1"}}}},
      {"VO after a full journal line is dropped",
       "JN: J 1 VOL.5 NO.1 PP.1\nVO: 9\n\n",
       {{{3, "J"}, {8, "1"}, {13, "5"}, {14, "1"}, {15, "1"}}}},
      {"journal line after VO adds a second volume",
       "VO: 9\nJN: J 1 VOL.5 NO.1 PP.1\n\n",
       {{{3, "J"}, {8, "1"}, {13, "9"}, {13, "5"}, {14, "1"}, {15, "1"}}}},
      {"second PY dropped", "PY: 1994\nPY: 1995\n\n", {{{8, "1994"}}}},
      {"keywords", "KP: a\nWA: b\nRF: c\nNA: addr\nNO: 3\nPG: 9\n\n",
       {{{6, "a"}, {6, "b"}, {6, "c"}, {14, "3"}, {15, "9"}, {18, "addr"}}}},
      {"lower-case and unknown tags", "au: x\nDT- ARTICLE\n\n",
       {{{19, "au: x"}, {19, "DT- ARTICLE"}}}},
      {"indented tag line", "   TI: x\n\n", {{{0, "x"}}}},
      {"indented line with a mark is an unknown tag", "TI: t\n    ab-initio\n\n",
       {{{0, "t"}, {19, "ab-initio"}}}},
      {"ER ends the record and is dropped", "TI: a\nER\nTI: b\n",
       {{{0, "a"}}, {{0, "b"}}}},
      {"a letter line without a mark ends the record", "TI: a\nXYZ abc\nTI: b\n",
       {{{0, "a"}}, {{0, "b"}}}},
      {"blank-only line ends the record", "TI: a\n \t \nTI: b\n",
       {{{0, "a"}}, {{0, "b"}}}},
      {"digit line continues", "TI: a\n1994 VOL.1\n\n", {{{0, "a"}, {0, "1994 VOL.1"}}}},
      {"lines before the first tag", "  lead\nTI: a\n\n", {{{0, "a"}, {19, "lead"}}}},
      {"continuation after an unknown tag", "XX: x\n  more\n\n",
       {{{19, "XX: x"}, {19, "more"}}}},
      {"lone CR line continues", "TI: a\n\r\r\n\n", {{{0, "a"}, {0, "\r"}}}},
      {"empty tag text then continuation", "TI: \n  later\n\n", {{{0, "later"}}}},
      {"continued authors are split again", "AU: A;B\n    C;D\n\n",
       {{{1, "A"}, {1, "B"}, {1, "C"}, {1, "D"}}}},
      {"last line without line end is kept", "TI: a\nPY: 1999",
       {{{0, "a"}, {8, "1999"}}}},
      {"record of one unterminated tag line", "TI: a\n\nPY: 1999",
       {{{0, "a"}}, {{8, "1999"}}}},
      {"CR LF", "TI: a\r\n\r\nTI: b\r\n", {{{0, "a"}}, {{0, "b"}}}},
  });
}

// The expected text is compared with its line order, which is not that of the field numbers: VO
// comes before PY, and field 6 follows the document type. The DT line appears even for an empty
// record.
TEST(ZepWriteTest, Records) {
  // Several rows show the writer choosing a form by how it would read back. A second title
  // "ab-initio" gets its own TI tag, because indented it would be read as an unknown tag, while
  // "-x" can stay indented. "Phys. Rev. 2" is dropped since the reader would take the 2 for a
  // year.
  ExpectWrites(zep::kFormat, {
      {"example",
       {{0, "A title"}, {1, "Smith, J."}, {1, "Jones, K."}, {3, "J. Chem."},
        {8, "1994"}, {13, "12"}, {15, "100-110"}},
       "TI: A title\nAU: Smith, J.;Jones, K.\nJN: J. Chem.\nVO: 12\nPY: 1994\n"
       "PG: 100-110\nDT- ARTICLE\n\n"},
      {"empty record", {}, "DT- ARTICLE\n\n"},
      // Only the first "VO" value reads back.
      {"further values are indented",
       {{6, "a"}, {6, "b"}, {6, "c"}, {13, "1"}, {13, "2"}},
       "VO: 1\nDT- ARTICLE\nKP: a\n    b\n    c\n\n"},
      {"order and extras",
       {{19, "XX: x"}, {18, "addr"}, {14, "3"}, {11, "not written"}},
       "NA: addr\nNO: 3\nDT- ARTICLE\nXX: x\n\n"},
      // Without a ';' the line would be split at its comma.
      {"one author with a comma gets a closing ';'", {{1, "Smith, J."}},
       "AU: Smith, J.;\nDT- ARTICLE\n\n"},
      {"authors that would not read back are left out",
       {{1, "A;B"}, {1, "SMITH_J"}, {1, "-x"}, {1, ""}, {1, "C"}},
       "AU: C\nDT- ARTICLE\n\n"},
      {"a further value that would read as a tag line gets a tag line",
       {{0, "t"}, {0, "ab-initio"}, {0, "-x"}, {0, "AU: y"}},
       "TI: t\nTI: ab-initio\n    -x\nTI: AU: y\nDT- ARTICLE\n\n"},
      {"a first value that begins with a mark is left out", {{0, ":x"}, {0, "t"}},
       "TI: t\nDT- ARTICLE\n\n"},
      {"a journal with a digit is left out", {{3, "Phys. Rev. 2"}}, "DT- ARTICLE\n\n"},
      {"the document type is written once, and what follows it indented",
       {{19, "DT- ARTICLE"}, {19, "more"}, {19, "1994 VOL.1"}},
       "DT- ARTICLE\n    more\n    1994 VOL.1\n\n"},
      // After "KP" an indented line would be a keyword.
      {"extras without a tag only after an extra tag line",
       {{6, "k"}, {19, "more"}, {19, "XX: x"}, {19, "tail"}},
       "DT- ARTICLE\nKP: k\nXX: x\n    tail\n\n"},
      {"extra lines that would read as fields are left out",
       {{19, "TI: x"}, {19, "AU- y"}, {19, "XX: z"}}, "DT- ARTICLE\nXX: z\n\n"},
  });
}

// The trip is not an identity, so the expected list differs from the input in two places: the
// second volume is lost and the document type line is gained.
TEST(ZepRoundTripTest, ExampleReadsBack) {
  refcore::Reference ref;
  // Two authors are joined by a semicolon, which keeps the comma inside each name. The three
  // values of field 6 cover a tag line followed by indented lines, and the second value of field
  // 13 is there to be dropped.
  testing_support::Fill(ref, {{0, "A title"}, {1, "Smith, J."}, {1, "Jones, K."},
                              {3, "J. Chem."}, {6, "k1"}, {6, "k2"}, {6, "k3"},
                              {8, "1994"}, {13, "12"}, {13, "13"}, {15, "100-110"}});
  const auto back = testing_support::ReadAll(
      zep::kFormat, testing_support::WriteOne(zep::kFormat, ref));
  // An ASSERT, because back[0] must not be touched when nothing was read. It also catches a record
  // split in two.
  ASSERT_EQ(back.size(), 1u);
  // "DT- ARTICLE" was never filled in: the writer adds it, and the reader, having no field for
  // that tag, files the whole line under 19.
  EXPECT_EQ(back[0], (FieldValues{{0, "A title"}, {1, "Smith, J."},
                                  {1, "Jones, K."}, {3, "J. Chem."},
                                  {6, "k1"}, {6, "k2"}, {6, "k3"},
                                  {8, "1994"}, {13, "12"}, {15, "100-110"},
                                  {19, "DT- ARTICLE"}}));
}

}  // namespace
