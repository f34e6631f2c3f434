/*
 * Tests the brimm reader and writer from both ends, each through brimm::kFormat and the shared
 * helpers. Tables pair input bytes with the field values they must give, and field values with the
 * exact bytes they must produce. Two round trips then join the halves, one starting from values
 * and one from bytes. A value is a field number with its text; number 19 takes the lines that have
 * no field of their own, kept with their letter but without the percent sign.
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

// The value starts two characters after the percent sign's letter, so "%Tabc" gives "bc". Values
// come back in field order, not file order: the orphan line stands first in its input, yet it is
// listed after the title because 19 follows 0.
TEST(BrimmReadTest, Lines) {
  // A continuation loses its leading blanks and is joined with one blank, but a blank that ended
  // the line before stays: "one", "two " and "three" become "one two  three".
  ExpectReads(brimm::kFormat, {
      {"example", "%T A title\n%A Smith J\n%A Jones A\n%J Journal of Tests\n%D 1994\n\n",
       {{{0, "A title"}, {1, "Smith J"}, {1, "Jones A"}, {3, "Journal of Tests"}, {8, "1994"}}}},
      {"tag without value then continuation", "%T\n  continued  \n\n",
       {{{0, "continued"}}}},
      {"tag without value then blank line", "%T\n\n%A x\n\n", {{{1, "x"}}}},
      {"unknown letter keeps the letter", "%L English\n%t lower\n\n",
       {{{19, "L English"}, {19, "t lower"}}}},
      {"character after the letter is skipped", "%Tabc\n\n", {{{0, "bc"}}}},
      {"letter without value", "%Z\n\n", {{{19, "Z"}}}},
      {"percent alone", "%\n%T x\n\n", {{{0, "x"}}}},
      {"indented percent is a continuation", "%T a\n  %A b\n\n",
       {{{0, "a %A b"}}}},
      {"text before the first tag line", "  orphan line\n%T t\n\n",
       {{{0, "t"}, {19, "orphan line"}}}},
      {"continuation lines joined with one blank", "%X one\n\ttwo \n three\n\n",
       {{{11, "one two  three"}}}},
      {"X reads into Abstract", "%X abstract\n\n", {{{11, "abstract"}}}},
      {"CR LF", "%T a\r\n%A b\r\n\r\n%T c\r\n", {{{0, "a"}, {1, "b"}}, {{0, "c"}}}},
      {"lone CR stays in the value", "%T a\rb\n\n", {{{0, "a\rb"}}}},
      {"tag line at the end without line end is read", "%T a\n%A b",
       {{{0, "a"}, {1, "b"}}}},
      {"record of one unterminated tag line", "%T a\n\n%D 2020",
       {{{0, "a"}}, {{8, "2020"}}}},
      {"continuation at the end without line end is kept", "%T a\nb",
       {{{0, "a b"}}}},
      {"blank lines between records", "\n\n%T a\n\n\n\n%T b\n", {{{0, "a"}}, {{0, "b"}}}},
  });
}

// Values go out by field number whatever order they were given in: 15, 13, 14, 2 is written as C,
// V, N, P. An extra line is dropped when its letter already belongs to a field, since "%A x" would
// read back as an author.
TEST(BrimmWriteTest, Records) {
  // The blank after these 100 characters is replaced by the line end, and the reader's joining
  // blank restores it.
  const std::string s100(100, 's');
  // Lengths that push a value past one line with a single possible break: x50, a blank and y60
  // make 111 characters. Putting "%" or a second blank at that spot takes the break away, because
  // the next line would read as a tag or the two blanks would come back as one.
  const std::string a60(60, 'a'), b60(60, 'b'), x50(50, 'x'), y60(60, 'y');
  ExpectWrites(brimm::kFormat, {
      {"example",
       {{0, "A title"}, {1, "Smith J"}, {1, "Jones A"}, {3, "Journal of Tests"}, {8, "1994"}},
       "%T A title\n%A Smith J\n%A Jones A\n%J Journal of Tests\n%D 1994\n\n"},
      {"empty record", {}, "\n"},
      {"one character", {{0, "x"}}, "%T x\n\n"},
      {"empty value and value with a line end are left out",
       {{0, ""}, {1, "a\nb"}, {1, "c"}}, "%A c\n\n"},
      // Under "X" they would read back as the abstract.
      {"fields without a letter are left out",
       {{12, "English"}, {16, "c"}, {17, "a"}, {18, "d"}, {11, "abs"}},
       "%X abs\n\n"},
      {"extra values keep their letter", {{19, "L English"}, {19, "Z"}, {19, "0 Book"}},
       "%L English\n%Z\n%0 Book\n\n"},
      // "%CY  - NETHERLANDS" would read back as the City "Y  - NETHERLANDS".
      {"extra lines of other formats are left out",
       {{19, "CY  - NETHERLANDS"}, {19, "X"}, {19, "A x"}, {19, "L\tx"}, {19, "Q y"}},
       "%Q y\n\n"},
      {"field order", {{15, "1-2"}, {13, "4"}, {14, "5"}, {2, "City"}},
       "%C City\n%V 4\n%N 5\n%P 1-2\n\n"},
      {"101 characters on one line", {{0, std::string(101, 'a')}},
       "%T " + std::string(101, 'a') + "\n\n"},
      {"102 characters with a blank at offset 100",
       {{0, s100 + " t"}}, "%T " + s100 + "\nt\n\n"},
      {"a hyphen stays inside its word", {{0, a60 + "-" + b60}},
       "%T " + a60 + "-" + b60 + "\n\n"},
      {"no break in reach: the word stays whole",
       {{0, std::string(150, 'w') + " end"}},
       "%T " + std::string(150, 'w') + "\nend\n\n"},
      {"no continuation line begins with %", {{0, x50 + " %" + y60}},
       "%T " + x50 + " %" + y60 + "\n\n"},
      {"a blank next to another is no break", {{0, x50 + "  " + y60}},
       "%T " + x50 + "  " + y60 + "\n\n"},
      {"a word longer than a line is left out", {{0, std::string(9997, 'q')}}, "\n"},
      {"a long extra value breaks after its letter's blank", {{19, "U " + x50 + " " + y60}},
       "%U " + x50 + "\n" + y60 + "\n\n"},
  });
}

TEST(BrimmRoundTripTest, ReadWriteRead) {
  // 187 characters with single blanks between words, so the abstract must be broken on writing and
  // rejoined exactly on reading.
  const std::string words =
      "Gradient factor centering is a new methodology for decomposing neural "
      "networks into biased and centered subnets which are then trained in "
      "parallel, with a well-known architectural feature";
  // Listed in ascending field order, the order the reader returns, so the lists can be compared
  // directly.
  const FieldValues values = {
      {0, "A title"}, {1, "Smith J"}, {1, "Jones A"}, {3, "J"}, {8, "1994"},
      {11, words},    {13, "12"},     {19, "U ftp://example.org/x.ps"}};
  refcore::Reference ref;
  Fill(ref, values);
  const std::string written = WriteOne(brimm::kFormat, ref);
  const auto back = ReadAll(brimm::kFormat, written);
  // Must stop the test on a mismatch, as the next line indexes the first record.
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0], values) << Describe(back[0]) << written;
}

TEST(BrimmRoundTripTest, WrittenFileReadsBackByteForByte) {
  // The input already has the writer's shape: fields in order, CR LF, a blank line after each
  // record. The abstract of 90 + 1 + 20 = 111 characters is broken at its only blank.
  const std::string file =
      "%T A title\r\n%A Smith J\r\n%J Journal\r\n%D 1994\r\n\r\n"
      "%T Second\r\n%X " + std::string(90, 'x') + "\r\n" + std::string(20, 'y') +
      "\r\n\r\n";
  const auto records = ReadAll(brimm::kFormat, file);
  ASSERT_EQ(records.size(), 2u);
  std::string again;
  for (const auto& values : records) {
    refcore::Reference ref;
    Fill(ref, values);
    // Records can simply be appended, because each one carries its own closing blank line.
    again += WriteOne(brimm::kFormat, ref);
  }
  EXPECT_EQ(again, file);
}

}  // namespace
