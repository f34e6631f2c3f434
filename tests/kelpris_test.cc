/*
 * Pins down how a line-tagged reference format maps to numbered fields, in both directions. A
 * two-character tag opens a value, an indented line continues it, and a blank line ends the
 * record; lines with no field of their own land in field 19. The read and write tests are tables
 * of a case name, an input and the exact result, while the last test chains writer and reader to
 * show that a second write changes nothing. The writer leaves out what the reader would take for
 * something else, so a change to one side usually needs a matching change to the other.
 */
#include "kelpris.h"

#include <gtest/gtest.h>

#include "format_test_support.h"

namespace {

using testing_support::ExpectReads;
using testing_support::ExpectWrites;
using testing_support::FieldValues;

// Expected values are listed by field number, not by line order: in "other fields" the LA line
// comes last but its field 12 comes first. Within one field the order of the lines is kept. The
// source line is scanned left to right as journal, volume, issue in parentheses and pages, and the
// scan stops at the first part that does not fit: "12()" gives volume 12 but no pages, and
// "Section A" in the volume's place leaves only the journal. Numbers lose leading zeros, so "0012"
// becomes "12".
TEST(KelprisReadTest, Lines) {
  ExpectReads(kelpris::kFormat, {
      {"authors split at semicolons only", "AU   Smith, J.; Jones, K.\n\n",
       {{{1, "Smith, J."}, {1, "Jones, K."}}}},
      {"one author keeps its comma", "AU   Smith, J.\n\n", {{{1, "Smith, J."}}}},
      {"author splits", "AU   A;\nAU   ;A\nAU   A;;B\nAU   SMITH_J\n\n",
       {{{1, "A"}, {1, ""}, {1, ""}, {1, "A"}, {1, "A"}, {1, ""}, {1, "B"},
         {1, "SMITH_J"}}}},
      {"continued author line joined before splitting",
       "AU   Smith, J.; Jones,\n     K.; Brown, L.\n\n",
       {{{1, "Smith, J."}, {1, "Jones, K."}, {1, "Brown, L."}}}},
      {"no separator needed", "TIA title\n\n", {{{0, "A title"}}}},
      {"unknown, lower-case, digit and short tags",
       "ti   x\n1234 text\nX\n\n",
       {{{19, "ti   x"}, {19, "1234 text"}, {19, "X"}}}},
      {"title over three lines", "TI   one\n   two\n\tthree\n\n",
       {{{0, "one two three"}}}},
      {"continuation after an unknown tag", "ZZ   x\n   more\n\n",
       {{{19, "ZZ   x more"}}}},
      {"lone CR line is an unknown tag", "TI   a\n\r\r\n\n",
       {{{0, "a"}, {19, "\r"}}}},
      {"unterminated last tag line is read", "TI   a\nPY   1999",
       {{{0, "a"}, {8, "1999"}}}},
      {"record of one unterminated tag line", "TI   a\n\nPY   1999",
       {{{0, "a"}}, {{8, "1999"}}}},
      {"unterminated continuation kept", "TI   a\n   b", {{{0, "a b"}}}},
      {"full source line", "SO   J. Chem., 12(3), 100-110\n\n",
       {{{3, "J. Chem."}, {13, "12"}, {14, "3"}, {15, "100-110"}}}},
      {"blanks and leading zeros", "SO   J. Chem., 0012 ( 03 ) , 5\n\n",
       {{{3, "J. Chem."}, {13, "12"}, {14, "3"}, {15, "5"}}}},
      {"section name stops the scan", "SO   Journal, Section A, 12(3), 5\n\n",
       {{{3, "Journal"}}}},
      {"written example source line", "SO   J. Chem., 12(), 100-110\n\n",
       {{{3, "J. Chem."}, {13, "12"}}}},
      {"empty written source line gives nothing", "TI   t\nSO   , (), \n\n",
       {{{0, "t"}}}},
      {"volume out of range keeps its digits", "SO   J, 99999(2), 5\n\n",
       {{{3, "J"}, {13, "99999"}, {14, "2"}, {15, "5"}}}},
      {"two PY lines", "PY   1994\nPY   1995\n\n", {{{8, "1994"}, {8, "1995"}}}},
      {"other fields", "L3   c\nCS   aff\nLO   addr\nLA   English\n\n",
       {{{12, "English"}, {16, "c"}, {17, "aff"}, {18, "addr"}}}},
      {"DT line", "DT   J\n\n", {{{19, "DT   J"}}}},
      {"continuation before the first tag", "  lead\nTI   a\n\n",
       {{{0, "a"}, {19, "lead"}}}},
      {"blank-only line ends the record", "TI   a\n \t\nTI   b\n",
       {{{0, "a"}}, {{0, "b"}}}},
      {"CR LF", "TI   a\r\n   b\r\n\r\nTI   c\r\n\r\n",
       {{{0, "a b"}}, {{0, "c"}}}},
  });
}

// The writer has a fixed line order, whatever the order of the values, and "DT   J" is there even
// for an empty record. A source part is written only if all parts before it were: volume "012"
// would read back as "12", so it is dropped, and the sound issue "3" and pages "5" go with it. One
// "DT   J" among the extra values is absorbed by the fixed line, so two of them give two lines in
// all, not three.
TEST(KelprisWriteTest, Records) {
  ExpectWrites(kelpris::kFormat, {
      // The scan reads the pages only after an issue number.
      {"example",
       {{0, "A title"}, {1, "Smith, J."}, {1, "Jones, K."}, {3, "J. Chem."},
        {8, "1994"}, {13, "12"}, {15, "100-110"}},
       "TI   A title\nAU   Smith, J.; Jones, K.\nSO   J. Chem., 12\n"
       "DT   J\nPY   1994\n\n"},
      {"empty record", {}, "DT   J\n\n"},
      {"order of the fields",
       {{19, "ZZ   x"}, {12, "eng"}, {18, "lo"}, {17, "cs"}, {16, "l3"},
        {14, "3"}, {0, "t1"}, {0, "t2"}, {6, "not written"}},
       "L3   l3\nTI   t1\nTI   t2\nCS   cs\nLO   lo\nDT   J\n"
       "LA   eng\nZZ   x\n\n"},
      {"full source line",
       {{3, "J. Chem."}, {13, "12"}, {14, "3"}, {15, "100-110"}},
       "SO   J. Chem., 12(3), 100-110\nDT   J\n\n"},
      {"source line ends before a part that would not read back",
       {{3, "J"}, {13, "012"}, {14, "3"}, {15, "5"}}, "SO   J\nDT   J\n\n"},
      {"pages with a blank", {{3, "J"}, {13, "-40000"}, {14, "2"}, {15, "5 6"}},
       "SO   J, -40000(2)\nDT   J\n\n"},
      {"a journal with a comma is left out", {{3, "Journal, Section A"}, {13, "1"}},
       "DT   J\n\n"},
      {"the document type is written once",
       {{19, "DT   J"}, {19, "DT   J"}, {19, "ZZ   x"}},
       "DT   J\nDT   J\nZZ   x\n\n"},
      {"extra lines that would read as fields or are no lines of this format are left out",
       {{19, "TI   x"}, {19, "AU   y"}, {19, "  "}, {19, "1234 text"}, {19, "L English"},
        {19, "CY  - NETHERLANDS"}, {19, "ZZ"}},
       "DT   J\nCY  - NETHERLANDS\nZZ\n\n"},
      {"authors holding ';' and empty ones are left out",
       {{1, "A; B"}, {1, ""}, {1, "C"}, {1, "D"}}, "AU   C; D\nDT   J\n\n"},
      {"empty values and values with a line end are left out",
       {{0, ""}, {0, "a\nb"}, {8, "\n"}}, "DT   J\n\n"},
  });
}

TEST(KelprisRoundTripTest, ExampleReadsBack) {
  refcore::Reference ref;
  // The issue number matters here: without it the pages would not be written and could not read
  // back.
  testing_support::Fill(ref, {{0, "A title"}, {1, "Smith, J."}, {1, "Jones, K."},
                              {3, "J. Chem."}, {8, "1994"}, {13, "12"},
                              {14, "3"}, {15, "100-110"}});
  const std::string written = testing_support::WriteOne(kelpris::kFormat, ref);
  const auto back = testing_support::ReadAll(kelpris::kFormat, written);
  // Must stop the test on failure, because back[0] is used below.
  ASSERT_EQ(back.size(), 1u);
  // The document-type line reads back as what it is, and is not written a
  // second time.
  refcore::Reference again;
  // The second record now holds "DT   J" as an extra value, which the first one did not.
  testing_support::Fill(again, back[0]);
  EXPECT_EQ(testing_support::WriteOne(kelpris::kFormat, again), written);
  // The result is the input plus that one extra value, so it cannot be compared with the input
  // itself.
  EXPECT_EQ(back[0], (FieldValues{{0, "A title"}, {1, "Smith, J."},
                                  {1, "Jones, K."}, {3, "J. Chem."},
                                  {8, "1994"}, {13, "12"}, {14, "3"},
                                  {15, "100-110"}, {19, "DT   J"}}));
}

}  // namespace
