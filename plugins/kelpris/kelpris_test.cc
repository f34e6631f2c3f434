/*
 * Checks the Chemical Abstracts descriptor in both directions and then end to end. Read cases pair
 * an input text with one list of field values for each record expected from it; write cases pair
 * field values with the exact text expected. The shared helpers take the descriptor and the table,
 * so the cases hold data alone. The last test chains both directions: it writes a record, reads
 * the text back and writes the result again.
 */
#include "kelpris.h"

#include <gtest/gtest.h>

#include "format_test_support.h"

namespace {

using testing_support::ExpectReads;
using testing_support::ExpectWrites;
using testing_support::FieldValues;
using enum refcore::Field;

// Expected values are listed by field, not by line: the L3, CS, LO and LA lines are expected with
// the language first. Within a field the input order stays, so two PY lines give 1994, then 1995.
TEST(KelprisReadTest, Lines) {
  // An author line with n semicolons gives n + 1 authors, empty ones included: "A;;B" gives "A",
  // "" and "B". A source line is read from the left up to the first part that does not fit: in "J.
  // Chem., 12(), 100-110" the empty issue ends the scan after volume 12, so the pages are lost. A
  // line of blanks and tabs alone ends the record, although it begins like a continuation.
  ExpectReads(kelpris::kFormat, {
      {"authors split at semicolons only", "AU   Smith, J.; Jones, K.\n\n",
       {{{kAuthors, "Smith, J."}, {kAuthors, "Jones, K."}}}},
      {"one author keeps its comma", "AU   Smith, J.\n\n", {{{kAuthors, "Smith, J."}}}},
      {"author splits", "AU   A;\nAU   ;A\nAU   A;;B\nAU   SMITH_J\n\n",
       {{{kAuthors, "A"}, {kAuthors, ""}, {kAuthors, ""}, {kAuthors, "A"}, {kAuthors, "A"}, {kAuthors, ""}, {kAuthors, "B"},
         {kAuthors, "SMITH_J"}}}},
      {"continued author line joined before splitting",
       "AU   Smith, J.; Jones,\n     K.; Brown, L.\n\n",
       {{{kAuthors, "Smith, J."}, {kAuthors, "Jones, K."}, {kAuthors, "Brown, L."}}}},
      {"no separator needed", "TIA title\n\n", {{{kTitle, "A title"}}}},
      {"unknown, lower-case, digit and short tags",
       "ti   x\n1234 text\nX\n\n",
       {{{kExtraFields, "ti   x"}, {kExtraFields, "1234 text"}, {kExtraFields, "X"}}}},
      {"title over three lines", "TI   one\n   two\n\tthree\n\n",
       {{{kTitle, "one two three"}}}},
      {"continuation after an unknown tag", "ZZ   x\n   more\n\n",
       {{{kExtraFields, "ZZ   x more"}}}},
      {"lone CR line is an unknown tag", "TI   a\n\r\r\n\n",
       {{{kTitle, "a"}, {kExtraFields, "\r"}}}},
      {"unterminated last tag line is read", "TI   a\nPY   1999",
       {{{kTitle, "a"}, {kDate, "1999"}}}},
      {"record of one unterminated tag line", "TI   a\n\nPY   1999",
       {{{kTitle, "a"}}, {{kDate, "1999"}}}},
      {"unterminated continuation kept", "TI   a\n   b", {{{kTitle, "a b"}}}},
      {"full source line", "SO   J. Chem., 12(3), 100-110\n\n",
       {{{kJournal, "J. Chem."}, {kVolume, "12"}, {kNumber, "3"}, {kPages, "100-110"}}}},
      {"blanks and leading zeros", "SO   J. Chem., 0012 ( 03 ) , 5\n\n",
       {{{kJournal, "J. Chem."}, {kVolume, "12"}, {kNumber, "3"}, {kPages, "5"}}}},
      {"section name stops the scan", "SO   Journal, Section A, 12(3), 5\n\n",
       {{{kJournal, "Journal"}}}},
      {"written example source line", "SO   J. Chem., 12(), 100-110\n\n",
       {{{kJournal, "J. Chem."}, {kVolume, "12"}}}},
      {"empty written source line gives nothing", "TI   t\nSO   , (), \n\n",
       {{{kTitle, "t"}}}},
      {"volume out of range keeps its digits", "SO   J, 99999(2), 5\n\n",
       {{{kJournal, "J"}, {kVolume, "99999"}, {kNumber, "2"}, {kPages, "5"}}}},
      {"two PY lines", "PY   1994\nPY   1995\n\n", {{{kDate, "1994"}, {kDate, "1995"}}}},
      {"other fields", "L3   c\nCS   aff\nLO   addr\nLA   English\n\n",
       {{{kLanguage, "English"}, {kCopyrightNotice, "c"}, {kAffiliation, "aff"}, {kContactAddress, "addr"}}}},
      {"DT line", "DT   J\n\n", {{{kExtraFields, "DT   J"}}}},
      {"continuation before the first tag", "  lead\nTI   a\n\n",
       {{{kTitle, "a"}, {kExtraFields, "lead"}}}},
      {"blank-only line ends the record", "TI   a\n \t\nTI   b\n",
       {{{kTitle, "a"}}, {{kTitle, "b"}}}},
      {"CR LF", "TI   a\r\n   b\r\n\r\nTI   c\r\n\r\n",
       {{{kTitle, "a b"}}, {{kTitle, "c"}}}},
  });
}

// Each expected text holds a "DT   J" line, even for a record without fields. Two such extra
// values give two lines and not three, because the writer's own line stands for one of them.
TEST(KelprisWriteTest, Records) {
  // A source line is cut at the first part that would change on reading: volume "012" would come
  // back as "12", so the issue and pages behind it go too and "SO   J" remains. A journal with a
  // comma drops the whole line, since the reader ends the journal at the first comma. An extra
  // value must also have the shape of a tag line: "1234 text" can be read as one but is not
  // written.
  ExpectWrites(kelpris::kFormat, {
      // The scan reads the pages only after an issue number.
      {"example",
       {{kTitle, "A title"}, {kAuthors, "Smith, J."}, {kAuthors, "Jones, K."}, {kJournal, "J. Chem."},
        {kDate, "1994"}, {kVolume, "12"}, {kPages, "100-110"}},
       "TI   A title\nAU   Smith, J.; Jones, K.\nSO   J. Chem., 12\n"
       "DT   J\nPY   1994\n\n"},
      {"empty record", {}, "DT   J\n\n"},
      {"order of the fields",
       {{kExtraFields, "ZZ   x"}, {kLanguage, "eng"}, {kContactAddress, "lo"}, {kAffiliation, "cs"}, {kCopyrightNotice, "l3"},
        {kNumber, "3"}, {kTitle, "t1"}, {kTitle, "t2"}, {kKeywords, "not written"}},
       "L3   l3\nTI   t1\nTI   t2\nCS   cs\nLO   lo\nDT   J\n"
       "LA   eng\nZZ   x\n\n"},
      {"full source line",
       {{kJournal, "J. Chem."}, {kVolume, "12"}, {kNumber, "3"}, {kPages, "100-110"}},
       "SO   J. Chem., 12(3), 100-110\nDT   J\n\n"},
      {"source line ends before a part that would not read back",
       {{kJournal, "J"}, {kVolume, "012"}, {kNumber, "3"}, {kPages, "5"}}, "SO   J\nDT   J\n\n"},
      {"pages with a blank", {{kJournal, "J"}, {kVolume, "-40000"}, {kNumber, "2"}, {kPages, "5 6"}},
       "SO   J, -40000(2)\nDT   J\n\n"},
      {"a journal with a comma is left out", {{kJournal, "Journal, Section A"}, {kVolume, "1"}},
       "DT   J\n\n"},
      {"the document type is written once",
       {{kExtraFields, "DT   J"}, {kExtraFields, "DT   J"}, {kExtraFields, "ZZ   x"}},
       "DT   J\nDT   J\nZZ   x\n\n"},
      {"extra lines that would read as fields or are no lines of this format are left out",
       {{kExtraFields, "TI   x"}, {kExtraFields, "AU   y"}, {kExtraFields, "  "}, {kExtraFields, "1234 text"}, {kExtraFields, "L English"},
        {kExtraFields, "CY  - NETHERLANDS"}, {kExtraFields, "ZZ"}},
       "DT   J\nCY  - NETHERLANDS\nZZ\n\n"},
      {"authors holding ';' and empty ones are left out",
       {{kAuthors, "A; B"}, {kAuthors, ""}, {kAuthors, "C"}, {kAuthors, "D"}}, "AU   C; D\nDT   J\n\n"},
      // Names of up to 15 characters are taken in at one look, longer ones
      // in a pass of their own; the checks are the same.
      {"short and long names alike",
       {{kAuthors, "Featherstone, R"}, {kAuthors, "Featherstonehaugh, R."}, {kAuthors, "Featherstonehaugh; R."},
        {kAuthors, "Featherstonehaug\nR."}, {kAuthors, "Li; X"}, {kAuthors, "Li\nX"}, {kAuthors, "   "},
        {kAuthors, "                 "}, {kAuthors, "Li, X."}},
       "AU   Featherstone, R; Featherstonehaugh, R.; Li, X.\nDT   J\n\n"},
      {"empty values and values with a line end are left out",
       {{kTitle, ""}, {kTitle, "a\nb"}, {kDate, "\n"}}, "DT   J\n\n"},
  });
}

TEST(KelprisRoundTripTest, ExampleReadsBack) {
  refcore::Reference ref;
  // The issue number has to be here: without it the pages would not be written and could not read
  // back.
  testing_support::Fill(ref, {{kTitle, "A title"}, {kAuthors, "Smith, J."}, {kAuthors, "Jones, K."},
                              {kJournal, "J. Chem."}, {kDate, "1994"}, {kVolume, "12"},
                              {kNumber, "3"}, {kPages, "100-110"}});
  const std::string written = testing_support::WriteOne(kelpris::kFormat, ref);
  const auto back = testing_support::ReadAll(kelpris::kFormat, written);
  // An assertion that ends the test, because back[0] is used below and does not exist in an empty
  // result.
  ASSERT_EQ(back.size(), 1u);
  // The document-type line reads back as what it is, and is not written a
  // second time.
  refcore::Reference again;
  testing_support::Fill(again, back[0]);
  EXPECT_EQ(testing_support::WriteOne(kelpris::kFormat, again), written);
  // "DT   J" comes back as an extra value and is listed last, though the text has it ahead of PY.
  EXPECT_EQ(back[0], (FieldValues{{kTitle, "A title"}, {kAuthors, "Smith, J."},
                                  {kAuthors, "Jones, K."}, {kJournal, "J. Chem."},
                                  {kDate, "1994"}, {kVolume, "12"}, {kNumber, "3"},
                                  {kPages, "100-110"}, {kExtraFields, "DT   J"}}));
}

}  // namespace
