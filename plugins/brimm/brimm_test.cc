/*
 * Checks the Refer format in both directions and then as a round trip. The first two tests are
 * tables of named cases: one pairs input bytes with the field values they must give, the other
 * pairs field values with the exact text written. The last two feed the writer's output and the
 * reader into each other, so a value the writer folds over lines must be joined again by the
 * reader. The write cases lean on the reading rules, since a value that would read back as
 * something else is left out or kept unbroken.
 */
#include "brimm.h"

#include <gtest/gtest.h>

#include "format_test_support.h"

namespace {

using testing_support::Describe;
using testing_support::ExpectReads;
using testing_support::ExpectWrites;
using testing_support::FieldValues;
using testing_support::Fill;
using testing_support::ReadAll;
using testing_support::ReadCase;
using testing_support::WriteCase;
using testing_support::WriteOne;
using enum refcore::Field;

// Expected values stand in field order, not file order: "orphan line" comes first in its input but
// is listed after the title. The character after the tag letter is dropped whatever it is, so
// "%Tabc" gives "bc". A continuation loses its leading blanks and is joined with one blank, while
// a trailing blank stays: "two " and " three" give "two  three".
TEST(BrimmReadTest, Lines) {
  ExpectReads(brimm::kFormat, {
      {"example", "%T A title\n%A Smith J\n%A Jones A\n%J Journal of Tests\n%D 1994\n\n",
       {{{kTitle, "A title"}, {kAuthors, "Smith J"}, {kAuthors, "Jones A"}, {kJournal, "Journal of Tests"}, {kDate, "1994"}}}},
      {"tag without value then continuation", "%T\n  continued  \n\n",
       {{{kTitle, "continued"}}}},
      {"tag without value then blank line", "%T\n\n%A x\n\n", {{{kAuthors, "x"}}}},
      {"unknown letter keeps the letter", "%L English\n%t lower\n\n",
       {{{kExtraFields, "L English"}, {kExtraFields, "t lower"}}}},
      {"character after the letter is skipped", "%Tabc\n\n", {{{kTitle, "bc"}}}},
      {"letter without value", "%Z\n\n", {{{kExtraFields, "Z"}}}},
      {"percent alone", "%\n%T x\n\n", {{{kTitle, "x"}}}},
      {"indented percent is a continuation", "%T a\n  %A b\n\n",
       {{{kTitle, "a %A b"}}}},
      {"text before the first tag line", "  orphan line\n%T t\n\n",
       {{{kTitle, "t"}, {kExtraFields, "orphan line"}}}},
      {"continuation lines joined with one blank", "%X one\n\ttwo \n three\n\n",
       {{{kAbstract, "one two  three"}}}},
      {"X reads into Abstract", "%X abstract\n\n", {{{kAbstract, "abstract"}}}},
      {"CR LF", "%T a\r\n%A b\r\n\r\n%T c\r\n", {{{kTitle, "a"}, {kAuthors, "b"}}, {{kTitle, "c"}}}},
      {"lone CR stays in the value", "%T a\rb\n\n", {{{kTitle, "a\rb"}}}},
      {"tag line at the end without line end is read", "%T a\n%A b",
       {{{kTitle, "a"}, {kAuthors, "b"}}}},
      {"record of one unterminated tag line", "%T a\n\n%D 2020",
       {{{kTitle, "a"}}, {{kDate, "2020"}}}},
      {"continuation at the end without line end is kept", "%T a\nb",
       {{{kTitle, "a b"}}}},
      {"blank lines between records", "\n\n%T a\n\n\n\n%T b\n", {{{kTitle, "a"}}, {{kTitle, "b"}}}},
  });
}

TEST(BrimmWriteTest, Records) {
  // The lengths force a decision at the line limit. 50 or 60 characters on both sides of a
  // separator make 112 or 121, more than the 101 of the one-line case, so only the separator
  // decides whether the value breaks. A "%" at the start of a continuation would read as a new tag
  // line, and a break at the first of two blanks would lose the second when read back.
  const std::string s100(100, 's');
  const std::string a60(60, 'a'), b60(60, 'b'), x50(50, 'x'), y60(60, 'y');
  ExpectWrites(brimm::kFormat, {
      {"example",
       {{kTitle, "A title"}, {kAuthors, "Smith J"}, {kAuthors, "Jones A"}, {kJournal, "Journal of Tests"}, {kDate, "1994"}},
       "%T A title\n%A Smith J\n%A Jones A\n%J Journal of Tests\n%D 1994\n\n"},
      {"empty record", {}, "\n"},
      {"one character", {{kTitle, "x"}}, "%T x\n\n"},
      {"empty value and value with a line end are left out",
       {{kTitle, ""}, {kAuthors, "a\nb"}, {kAuthors, "c"}}, "%A c\n\n"},
      // Under "X" they would read back as the abstract.
      {"fields without a letter are left out",
       {{kLanguage, "English"}, {kCopyrightNotice, "c"}, {kAffiliation, "a"}, {kContactAddress, "d"}, {kAbstract, "abs"}},
       "%X abs\n\n"},
      {"extra values keep their letter", {{kExtraFields, "L English"}, {kExtraFields, "Z"}, {kExtraFields, "0 Book"}},
       "%L English\n%Z\n%0 Book\n\n"},
      // "%CY  - NETHERLANDS" would read back as the City "Y  - NETHERLANDS".
      {"extra lines of other formats are left out",
       {{kExtraFields, "CY  - NETHERLANDS"}, {kExtraFields, "X"}, {kExtraFields, "A x"}, {kExtraFields, "L\tx"}, {kExtraFields, "Q y"}},
       "%Q y\n\n"},
      {"field order", {{kPages, "1-2"}, {kVolume, "4"}, {kNumber, "5"}, {kCity, "City"}},
       "%C City\n%V 4\n%N 5\n%P 1-2\n\n"},
      {"101 characters on one line", {{kTitle, std::string(101, 'a')}},
       "%T " + std::string(101, 'a') + "\n\n"},
      {"102 characters with a blank at offset 100",
       {{kTitle, s100 + " t"}}, "%T " + s100 + "\nt\n\n"},
      {"a hyphen stays inside its word", {{kTitle, a60 + "-" + b60}},
       "%T " + a60 + "-" + b60 + "\n\n"},
      {"no break in reach: the word stays whole",
       {{kTitle, std::string(150, 'w') + " end"}},
       "%T " + std::string(150, 'w') + "\nend\n\n"},
      {"no continuation line begins with %", {{kTitle, x50 + " %" + y60}},
       "%T " + x50 + " %" + y60 + "\n\n"},
      {"a blank next to another is no break", {{kTitle, x50 + "  " + y60}},
       "%T " + x50 + "  " + y60 + "\n\n"},
      {"a word longer than a line is left out", {{kTitle, std::string(9997, 'q')}}, "\n"},
      {"a long extra value breaks after its letter's blank", {{kExtraFields, "U " + x50 + " " + y60}},
       "%U " + x50 + "\n" + y60 + "\n\n"},
  });
}

TEST(BrimmRoundTripTest, ReadWriteRead) {
  const std::string words =
      "Gradient factor centering is a new methodology for decomposing neural "
      "networks into biased and centered subnets which are then trained in "
      "parallel, with a well-known architectural feature";
  // Listed in field order, because the values read back are compared with this list as a whole.
  // The abstract is longer than 101 characters, so it passes through folding and joining.
  const FieldValues values = {
      {kTitle, "A title"}, {kAuthors, "Smith J"}, {kAuthors, "Jones A"}, {kJournal, "J"}, {kDate, "1994"},
      {kAbstract, words},    {kVolume, "12"},     {kExtraFields, "U ftp://example.org/x.ps"}};
  refcore::Reference ref;
  Fill(ref, values);
  const std::string written = WriteOne(brimm::kFormat, ref);
  const auto back = ReadAll(brimm::kFormat, written);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0], values) << Describe(back[0]) << written;
}

TEST(BrimmRoundTripTest, WrittenFileReadsBackByteForByte) {
  // Bytes can only match if the file already has the writer's own form: CR LF, its field order, a
  // blank line after each record and its line breaks. The abstract is 90 + 1 + 20 = 111 characters
  // once joined, so it must break again at its one blank.
  const std::string file =
      "%T A title\r\n%A Smith J\r\n%J Journal\r\n%D 1994\r\n\r\n"
      "%T Second\r\n%X " + std::string(90, 'x') + "\r\n" + std::string(20, 'y') +
      "\r\n\r\n";
  const auto records = ReadAll(brimm::kFormat, file);
  ASSERT_EQ(records.size(), 2u);
  // Records are written one by one and appended, which works because the format has nothing before
  // the first record or after the last.
  std::string again;
  for (const auto& values : records) {
    refcore::Reference ref;
    Fill(ref, values);
    again += WriteOne(brimm::kFormat, ref);
  }
  EXPECT_EQ(again, file);
}

}  // namespace
