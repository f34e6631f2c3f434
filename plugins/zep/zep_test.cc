/*
 * Checks ZEP reading and writing against the rules that kFormat keeps. One table feeds text to the
 * reader, a second feeds field values to the writer, and two further tests write a reference and
 * read the result back. What is read is listed by field rather than by line, so "AU- X" before
 * "TI:- Y" is expected as title, then author; values of one field keep their input order. The
 * writer's rules mirror the reader's: it leaves out or reshapes values that would come back
 * changed, so a change to how lines are recognised or split usually touches both tables.
 */
#include "zep.h"

#include <gtest/gtest.h>

#include "format_test_support.h"

namespace {

using testing_support::ExpectReads;
using testing_support::ExpectWrites;
using testing_support::FieldValues;
using enum refcore::Field;

// A line counts as a tag line when its third character after any indent is a mark, so "
// ab-initio" is the unknown tag "ab" and goes to the extra fields. Without a mark, a line that
// begins with a letter ends the record and is itself dropped, while an indented line or one
// beginning with a digit continues the last tag.
TEST(ZepReadTest, Lines) {
  // Each row holds a name, the input and one value list per expected record. In a JN line the name
  // runs up to the first digit and the parts after it must come in order: "J 1994 VOL.7 PP.1"
  // lacks NO., so the scan stops with volume 7 and the pages are lost. VO is dropped when a volume
  // is already stored, but JN adds its own regardless, which is why 9 and then 5 both stay when VO
  // comes first.
  ExpectReads(zep::kFormat, {
      {"authors split on commas, underscores become commas",
       "AU: SMITH_J, JONES_K\n\n", {{{kAuthors, "SMITH,J"}, {kAuthors, "JONES,K"}}}},
      {"authors split on semicolons", "AU: Smith, J.;Jones, K.\n\n",
       {{{kAuthors, "Smith, J."}, {kAuthors, "Jones, K."}}}},
      {"underscores become commas in a semicolon list, which they do not split",
       "AU: SMITH_J;JONES_K_L;_\n\n",
       {{{kAuthors, "SMITH,J"}, {kAuthors, "JONES,K,L"}, {kAuthors, ","}}}},
      {"one author with a comma gives two values", "AU: Smith, J.\n\n",
       {{{kAuthors, "Smith"}, {kAuthors, "J."}}}},
      {"empty author between separators", "AU: A;;B\n\n",
       {{{kAuthors, "A"}, {kAuthors, ""}, {kAuthors, "B"}}}},
      {"separator at the end adds nothing", "AU: A;B;\n\n",
       {{{kAuthors, "A"}, {kAuthors, "B"}}}},
      {"tag marks", "AU- X\nTI:- Y\n\n", {{{kTitle, "Y"}, {kAuthors, "X"}}}},
      {"full journal line", "JN: J AM CHEM SOC 1994 VOL.116 NO.3 PP.1234-1240\n\n",
       {{{kJournal, "J AM CHEM SOC"}, {kDate, "1994"}, {kVolume, "116"}, {kNumber, "3"}, {kPages, "1234-1240"}}}},
      {"journal alone", "JN: J. Chem.\n\n", {{{kJournal, "J. Chem."}}}},
      {"digit in the journal name", "JN: Phys. Rev. 2\n\n",
       {{{kJournal, "Phys. Rev."}, {kDate, "2"}}}},
      {"journal scan stopping after the volume", "JN: J 1994 VOL.7 PP.1\n\n",
       {{{kJournal, "J"}, {kDate, "1994"}, {kVolume, "7"}}}},
      {"journal line beginning with a digit stores nothing", "JN: 1994\nTI: t\n\n",
       {{{kTitle, "t"}}}},
      {"leading zeros of a scanned volume go", "JN: J 1 VOL.0012 NO.1 PP.1\nVO: 0012\n\n",
       {{{kJournal, "J"}, {kDate, "1"}, {kVolume, "12"}, {kNumber, "1"}, {kPages, "1"}}}},
      {"VO line keeps its digits", "VO: 0012\n\n", {{{kVolume, "0012"}}}},
      {"volume out of range keeps its digits", "JN: J 1 VOL.99999 NO.-40000 PP.1\n\n",
       {{{kJournal, "J"}, {kDate, "1"}, {kVolume, "99999"}, {kNumber, "-40000"}, {kPages, "1"}}}},
      {"VO after a full journal line is dropped",
       "JN: J 1 VOL.5 NO.1 PP.1\nVO: 9\n\n",
       {{{kJournal, "J"}, {kDate, "1"}, {kVolume, "5"}, {kNumber, "1"}, {kPages, "1"}}}},
      {"journal line after VO adds a second volume",
       "VO: 9\nJN: J 1 VOL.5 NO.1 PP.1\n\n",
       {{{kJournal, "J"}, {kDate, "1"}, {kVolume, "9"}, {kVolume, "5"}, {kNumber, "1"}, {kPages, "1"}}}},
      {"second PY dropped", "PY: 1994\nPY: 1995\n\n", {{{kDate, "1994"}}}},
      {"keywords", "KP: a\nWA: b\nRF: c\nNA: addr\nNO: 3\nPG: 9\n\n",
       {{{kKeywords, "a"}, {kKeywords, "b"}, {kKeywords, "c"}, {kNumber, "3"}, {kPages, "9"}, {kContactAddress, "addr"}}}},
      {"lower-case and unknown tags", "au: x\nDT- ARTICLE\n\n",
       {{{kExtraFields, "au: x"}, {kExtraFields, "DT- ARTICLE"}}}},
      {"indented tag line", "   TI: x\n\n", {{{kTitle, "x"}}}},
      {"indented line with a mark is an unknown tag", "TI: t\n    ab-initio\n\n",
       {{{kTitle, "t"}, {kExtraFields, "ab-initio"}}}},
      {"ER ends the record and is dropped", "TI: a\nER\nTI: b\n",
       {{{kTitle, "a"}}, {{kTitle, "b"}}}},
      {"a letter line without a mark ends the record", "TI: a\nXYZ abc\nTI: b\n",
       {{{kTitle, "a"}}, {{kTitle, "b"}}}},
      {"blank-only line ends the record", "TI: a\n \t \nTI: b\n",
       {{{kTitle, "a"}}, {{kTitle, "b"}}}},
      {"digit line continues", "TI: a\n1994 VOL.1\n\n", {{{kTitle, "a"}, {kTitle, "1994 VOL.1"}}}},
      {"lines before the first tag", "  lead\nTI: a\n\n", {{{kTitle, "a"}, {kExtraFields, "lead"}}}},
      {"continuation after an unknown tag", "XX: x\n  more\n\n",
       {{{kExtraFields, "XX: x"}, {kExtraFields, "more"}}}},
      {"lone CR line continues", "TI: a\n\r\r\n\n", {{{kTitle, "a"}, {kTitle, "\r"}}}},
      {"empty tag text then continuation", "TI: \n  later\n\n", {{{kTitle, "later"}}}},
      {"continued authors are split again", "AU: A;B\n    C;D\n\n",
       {{{kAuthors, "A"}, {kAuthors, "B"}, {kAuthors, "C"}, {kAuthors, "D"}}}},
      {"last line without line end is kept", "TI: a\nPY: 1999",
       {{{kTitle, "a"}, {kDate, "1999"}}}},
      {"record of one unterminated tag line", "TI: a\n\nPY: 1999",
       {{{kTitle, "a"}}, {{kDate, "1999"}}}},
      {"CR LF", "TI: a\r\n\r\nTI: b\r\n", {{{kTitle, "a"}}, {{kTitle, "b"}}}},
  });
}

// Fields come out in the writer's own order, not in that of the values given, and a field without
// a tag here, such as the abstract, is skipped. A value is left out when reading would change it:
// "SMITH_J" would return as "SMITH,J", "A;B" as two authors, and "Phys. Rev. 2" as a journal and
// the date 2.
TEST(ZepWriteTest, Records) {
  // In the row of short and long names, "FEATHERSTONE,RN" has exactly 15 characters and so sits on
  // the boundary. The rejected names carry their '_', ';' or line feed at the 17th or 18th
  // character, so a check that looked only at the start of a name would let them through.
  ExpectWrites(zep::kFormat, {
      {"example",
       {{kTitle, "A title"}, {kAuthors, "Smith, J."}, {kAuthors, "Jones, K."}, {kJournal, "J. Chem."},
        {kDate, "1994"}, {kVolume, "12"}, {kPages, "100-110"}},
       "TI: A title\nAU: Smith, J.;Jones, K.\nJN: J. Chem.\nVO: 12\nPY: 1994\n"
       "PG: 100-110\nDT- ARTICLE\n\n"},
      {"empty record", {}, "DT- ARTICLE\n\n"},
      // Only the first "VO" value reads back.
      {"further values are indented",
       {{kKeywords, "a"}, {kKeywords, "b"}, {kKeywords, "c"}, {kVolume, "1"}, {kVolume, "2"}},
       "VO: 1\nDT- ARTICLE\nKP: a\n    b\n    c\n\n"},
      {"order and extras",
       {{kExtraFields, "XX: x"}, {kContactAddress, "addr"}, {kNumber, "3"}, {kAbstract, "not written"}},
       "NA: addr\nNO: 3\nDT- ARTICLE\nXX: x\n\n"},
      // Without a ';' the line would be split at its comma.
      {"one author with a comma gets a closing ';'", {{kAuthors, "Smith, J."}},
       "AU: Smith, J.;\nDT- ARTICLE\n\n"},
      {"authors that would not read back are left out",
       {{kAuthors, "A;B"}, {kAuthors, "SMITH_J"}, {kAuthors, "-x"}, {kAuthors, ""}, {kAuthors, "C"}},
       "AU: C\nDT- ARTICLE\n\n"},
      // The reader skips marks only right after the tag: behind a ';' they
      // are the author's.
      {"an author that begins with a mark follows another",
       {{kAuthors, "Smith J"}, {kAuthors, "-x"}, {kAuthors, ":y"}},
       "AU: Smith J;-x;:y\nDT- ARTICLE\n\n"},
      // Names of up to 15 characters are taken in at one look, longer ones
      // in a pass of their own; the checks are the same.
      {"short and long names alike",
       {{kAuthors, "FEATHERSTONE,RN"}, {kAuthors, "FEATHERSTONEHAUGH,RN"}, {kAuthors, "FEATHERSTONEHAUGH_RN"},
        {kAuthors, "FEATHERSTONEHAUGH;RN"}, {kAuthors, "FEATHERSTONEHAUG\nRN"}, {kAuthors, "LI,X"}},
       "AU: FEATHERSTONE,RN;FEATHERSTONEHAUGH,RN;LI,X\nDT- ARTICLE\n\n"},
      {"one long author with a comma gets a closing ';'", {{kAuthors, "Featherstonehaugh, Rowan"}},
       "AU: Featherstonehaugh, Rowan;\nDT- ARTICLE\n\n"},
      {"a further value that would read as a tag line gets a tag line",
       {{kTitle, "t"}, {kTitle, "ab-initio"}, {kTitle, "-x"}, {kTitle, "AU: y"}},
       "TI: t\nTI: ab-initio\n    -x\nTI: AU: y\nDT- ARTICLE\n\n"},
      {"a first value that begins with a mark is left out", {{kTitle, ":x"}, {kTitle, "t"}},
       "TI: t\nDT- ARTICLE\n\n"},
      {"a journal with a digit is left out", {{kJournal, "Phys. Rev. 2"}}, "DT- ARTICLE\n\n"},
      {"the document type is written once, and what follows it indented",
       {{kExtraFields, "DT- ARTICLE"}, {kExtraFields, "more"}, {kExtraFields, "1994 VOL.1"}},
       "DT- ARTICLE\n    more\n    1994 VOL.1\n\n"},
      // After "KP" an indented line would be a keyword.
      {"extras without a tag only after an extra tag line",
       {{kKeywords, "k"}, {kExtraFields, "more"}, {kExtraFields, "XX: x"}, {kExtraFields, "tail"}},
       "DT- ARTICLE\nKP: k\nXX: x\n    tail\n\n"},
      {"extra lines that would read as fields are left out",
       {{kExtraFields, "TI: x"}, {kExtraFields, "AU- y"}, {kExtraFields, "XX: z"}}, "DT- ARTICLE\nXX: z\n\n"},
  });
}

// More authors than one line holds: each line is filled to its length and
// the next one indented; the last holds one author with a comma, which gets
// its closing ';'. Every author reads back, in order.
TEST(ZepRoundTripTest, AuthorsPastOneLineReadBack) {
  refcore::Reference ref(1 << 20);
  FieldValues authors;
  // The numbers run from 1000 to 1768, always four digits, so each name takes 12 characters. The
  // first 768 names with their 767 separators make 9983 characters, and the 769th is the one that
  // moves to the second line. A change to the name's length or the count also changes the two
  // expectations below.
  for (int i = 0; i < 769; ++i) {
    authors.push_back({kAuthors, "AUTHOR" + std::to_string(1000 + i) + ",X"});
  }
  testing_support::Fill(ref, authors);
  // The text has CR LF line ends here, unlike the expected texts of the write table, which show a
  // bare line feed.
  const std::string written = testing_support::WriteOne(zep::kFormat, ref);
  std::size_t lines = 0;
  // Steps from line start to line start. The loop relies on the output ending in a line feed: the
  // last step then lands on written.size(), whereas a failed find would wrap around to 0.
  for (std::size_t at = 0; at < written.size(); at = written.find('\n', at) + 1) {
    // Counts the tagged author line and its indented continuations; "DT- ARTICLE" matches neither
    // prefix.
    if (written.compare(at, 4, "AU: ") == 0 || written.compare(at, 4, "    ") == 0) ++lines;
  }
  EXPECT_EQ(lines, 2u);
  // The full line ends without a ';' because it already holds separators. The last author stands
  // alone, and without its ';' would be read as "AUTHOR1768" and "X".
  EXPECT_NE(written.find(";AUTHOR1767,X\r\n    AUTHOR1768,X;\r\n"), std::string::npos);
  const auto back = testing_support::ReadAll(zep::kFormat, written, 1 << 20);
  // Stops the test here on a wrong count, since back[0] below needs a record to exist.
  ASSERT_EQ(back.size(), 1u);
  FieldValues expected = authors;
  // The writer adds the document type by itself, and the reader, which has no field for DT, keeps
  // the whole line as an extra.
  expected.push_back({kExtraFields, "DT- ARTICLE"});
  EXPECT_EQ(back[0], expected);
}

TEST(ZepRoundTripTest, ExampleReadsBack) {
  refcore::Reference ref;
  // Three keywords exercise the indented lines, and two volumes the one loss expected below.
  testing_support::Fill(ref, {{kTitle, "A title"}, {kAuthors, "Smith, J."}, {kAuthors, "Jones, K."},
                              {kJournal, "J. Chem."}, {kKeywords, "k1"}, {kKeywords, "k2"}, {kKeywords, "k3"},
                              {kDate, "1994"}, {kVolume, "12"}, {kVolume, "13"}, {kPages, "100-110"}});
  const auto back = testing_support::ReadAll(
      zep::kFormat, testing_support::WriteOne(zep::kFormat, ref));
  ASSERT_EQ(back.size(), 1u);
  // Volume 13 is missing because the reader keeps only the first VO value. The authors keep their
  // commas because the ';' between them makes it the line's separator.
  EXPECT_EQ(back[0], (FieldValues{{kTitle, "A title"}, {kAuthors, "Smith, J."},
                                  {kAuthors, "Jones, K."}, {kJournal, "J. Chem."},
                                  {kKeywords, "k1"}, {kKeywords, "k2"}, {kKeywords, "k3"},
                                  {kDate, "1994"}, {kVolume, "12"}, {kPages, "100-110"},
                                  {kExtraFields, "DT- ARTICLE"}}));
}

}  // namespace
