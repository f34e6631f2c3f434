#include "refcore/frame.h"
#include "refcore/scan.h"
#include "refcore/session_testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <span>

#include "built_formats.h"
#include "support.h"
#include "test_format.h"

namespace refcore {
namespace {

using testing_support::Describe;
using testing_support::FieldValues;
using testing_support::ReadFileBytes;
using testing_support::TempDir;

// Results of successive ReadRecord calls on one file.
struct Step {
  int result;
  FieldValues values;
};

std::vector<Step> ReadSteps(const FormatDescriptor& format,
                            const std::string& bytes, int calls) {
  TempDir dir;
  Session session(dir.Write("f", bytes).c_str());
  Reference ref;
  std::vector<Step> steps;
  for (int i = 0; i < calls; ++i) {
    const int result = ReadRecord(session, ref, format);
    steps.push_back({result, testing_support::ValuesOf(ref)});
  }
  return steps;
}

void ExpectSteps(const std::vector<Step>& got, const std::vector<Step>& want,
                 const char* name) {
  ASSERT_EQ(got.size(), want.size()) << name;
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].result, want[i].result) << name << ", call " << i;
    EXPECT_EQ(got[i].values, want[i].values)
        << name << ", call " << i << "\n" << Describe(got[i].values);
  }
}

// A format whose records open with one tag: every line before such a line,
// tag lines and continuation lines alike, is skipped; inside a record the
// tag is an ordinary one.
TEST(ReadRecordTest, OpeningTagSkipsLinesBeforeARecord) {
  FormatDescriptor opening = test_format::kJoining;
  opening.openingTag = 0;  // "A="
  ExpectSteps(ReadSteps(opening, "B=before\n lead\nA=one\nB=two\nA=again\n\nB=skipped\n x\n"
                                 "\nA=three\n",
                        3),
              {{1, {{0, "one"}, {0, "again"}, {1, "two"}}}, {0, {{0, "three"}}}, {0, {}}},
              "opening tag");
  ExpectSteps(ReadSteps(opening, "B=no record\n\n x\n", 1), {{0, {}}}, "no opening line");
}

TEST(ReadRecordTest, ResultsAndRecordsAtTheEndOfTheFile) {
  const FieldValues first = {{0, "one"}};
  const FieldValues second = {{1, "two"}};
  const struct {
    const char* name;
    std::string bytes;
    std::vector<Step> steps;
  } cases[] = {
      {"empty file", "", {{0, {}}}},
      {"two records ending with a line end",
       "A=one\n\nB=two\n",
       {{1, first}, {0, second}, {0, {}}}},
      {"two records and a trailing empty line",
       "A=one\n\nB=two\n\n",
       {{1, first}, {1, second}, {0, {}}}},
      {"blank lines before a record are skipped",
       "\n\n   \nA=one\n",
       {{0, first}}},
      {"unterminated last line of a longer record is given to the format",
       "A=one\n\nB=two\nC=three",
       {{1, first}, {0, {{1, "two"}, {2, "three"}}}}},
      {"record that starts on the unterminated last line is read",
       "A=one\n\nB=two",
       {{1, first}, {0, second}, {0, {}}}},
      {"CR LF line ends", "A=one\r\n\r\nB=two\r\n",
       {{1, first}, {0, second}}},
      {"a lone continuation line as the whole file is read",
       " orphan", {{0, {{19, "+orphan"}}}}},
  };
  for (const auto& c : cases) {
    ExpectSteps(ReadSteps(test_format::kJoining, c.bytes,
                          static_cast<int>(c.steps.size())),
                c.steps, c.name);
    ExpectSteps(ReadSteps(test_format::kJoiningInPlace, c.bytes,
                          static_cast<int>(c.steps.size())),
                c.steps, (std::string(c.name) + ", read in place").c_str());
  }
}

TEST(ReadRecordTest, ContinuationRules) {
  const std::string bytes =
      " before\n"
      "A=title\n"
      " more\n"
      "  end\n"
      "B=\n"
      " author\n"
      "C=\n"
      "\n";
  const std::vector<Step> joined = {
      {1, {{0, "title+more+end"}, {1, "+author"}, {19, "+before"}}}};
  const std::vector<Step> perLine = {
      {1, {{0, "title"}, {0, "more"}, {0, "end"}, {1, "author"}, {19, "before"}}}};
  ExpectSteps(ReadSteps(test_format::kJoining, bytes, 1), joined, "joining");
  ExpectSteps(ReadSteps(test_format::kJoiningInPlace, bytes, 1), joined,
              "joining, read in place");
  ExpectSteps(ReadSteps(test_format::kPerLine, bytes, 1), perLine, "per line");
  ExpectSteps(ReadSteps(test_format::kPerLineInPlace, bytes, 1), perLine,
              "per line, read in place");
}

// A classifier may give a text that is no part of the line (a constant);
// a store step that changes its text in place still gets one of its own,
// a copy, and the constant stays as it was. Under either rule, alone, joined
// with a continuation and beside the same author read from a line.
TEST(ReadRecordTest, ConstantTextsReachStoreStepsAsCopies) {
  const std::string bytes = "U\nB=smith\nU\n more\nA=title\nU\n\n";
  ExpectSteps(ReadSteps(test_format::kPerLineConstantAuthor, bytes, 1),
              {{1, {{0, "title"}, {1, "ANONYMOUS"}, {1, "SMITH"}, {1, "ANONYMOUS"}, {1, "MORE"},
                    {1, "ANONYMOUS"}}}},
              "per line");
  ExpectSteps(ReadSteps(test_format::kJoiningConstantAuthor, bytes, 1),
              {{1, {{0, "title"}, {1, "ANONYMOUS"}, {1, "SMITH"}, {1, "ANONYMOUS+MORE"},
                    {1, "ANONYMOUS"}}}},
              "joining");
  EXPECT_STREQ(test_format::kConstantAuthor, "anonymous");
}

// A record whose lines fall on every place around the end of the session's
// first 64 KiB read: a line read in place stays at hand (moved along)
// while the next line, which the read buffer does not hold whole, is read.
TEST(ReadRecordTest, LinesAroundTheEndOfTheReadBuffer) {
  constexpr std::size_t kFirstRead = 1 << 16;
  const std::string record = "A=alpha\n beta\n gamma\nB=delta\nC=e\n\n";
  for (std::size_t before = kFirstRead - 40; before <= kFirstRead + 2; ++before) {
    // A first record of "C=" lines as long as `before` asks.
    std::string bytes;
    while (bytes.size() + 1001 < before) bytes += "C=" + std::string(998, 'f') + "\n";
    bytes += "C=" + std::string(before - bytes.size() - 4, 'f') + "\n\n";
    ASSERT_EQ(bytes.size(), before);
    bytes += record;
    // More after it, so that the next read fills the whole buffer.
    while (bytes.size() < 3 * kFirstRead) bytes += "C=" + std::string(998, 'g') + "\n";
    const std::string name = "record at byte " + std::to_string(before);
    for (const FormatDescriptor* format :
         {&test_format::kJoining, &test_format::kJoiningInPlace}) {
      const auto steps = ReadSteps(*format, bytes, 2);
      ExpectSteps({steps[1]}, {{1, {{0, "alpha+beta+gamma"}, {1, "delta"}, {2, "e"}}}},
                  name.c_str());
    }
    for (const FormatDescriptor* format :
         {&test_format::kPerLine, &test_format::kPerLineInPlace}) {
      const auto steps = ReadSteps(*format, bytes, 2);
      ExpectSteps({steps[1]},
                  {{1, {{0, "alpha"}, {0, "beta"}, {0, "gamma"}, {1, "delta"}, {2, "e"}}}},
                  (name + ", per line").c_str());
    }
  }
}

// Every record of a file with the offset it starts at, as a host reads them.
std::vector<std::pair<std::int32_t, FieldValues>> RecordsAt(const FormatDescriptor& format,
                                                            const std::string& path) {
  Session session(path.c_str());
  Reference ref;
  std::vector<std::pair<std::int32_t, FieldValues>> records;
  for (bool more = true; more;) {
    const std::int32_t offset = session.Position();
    more = ReadRecord(session, ref, format) != 0;
    if (!ref.IsEmpty()) records.emplace_back(offset, testing_support::ValuesOf(ref));
  }
  return records;
}

// A file that comes a few bytes at a time (a pipe, a slow device) ends its
// lines across reads everywhere, which moves the lines at hand in the read
// buffer: every format reads the same records, at the same offsets, from
// the examples and the test data's exports.
TEST(ReadRecordTest, FilesReadTheSameInPiecesOfAnySize) {
  namespace fs = std::filesystem;
  testing_support::MessageCapture quiet;
  std::size_t files = 0;
  for (const std::string& path : testing_support::SampleFiles()) {
    for (const auto& built : testing_support::BuiltFormats()) {
      if (fs::path(path).extension() != "." + testing_support::LowerExtension(*built.format)) {
        continue;
      }
      ++files;
      const auto whole = RecordsAt(*built.format, path);
      for (const std::size_t piece : {1, 2, 7, 100, 4093}) {
        const ScopedReadLimit limit(piece);
        EXPECT_EQ(RecordsAt(*built.format, path), whole)
            << path << " read " << piece << " bytes at a time";
      }
    }
  }
  EXPECT_GE(files, testing_support::BuiltFormats().size()) << "an example for each format";
}

TEST(ReadRecordTest, JoinedValuesAreNotCut) {
  std::string bytes = "L=start\n";
  for (int i = 0; i < 3; ++i) bytes += " " + std::string(3000, 'a' + i) + "\n";
  const auto steps = ReadSteps(test_format::kJoining, bytes, 1);
  ASSERT_EQ(steps[0].values.size(), 1u);
  EXPECT_EQ(steps[0].values[0].second.size(), 5u + 3 * 3001);
}

// The room a joined value grows to is kept from record to record, and given
// back after a value larger than the pool could ever hold: the records after
// it join as before.
TEST(ReadRecordTest, JoinedValuesAfterAHugeOne) {
  std::string huge;
  for (int i = 0; i < 30; ++i) huge += " " + std::string(3000, 'h') + "\n";
  const std::string bytes = "A=a\nL=x\n" + huge + "\nL=y\n z\n\nL=" +
                            std::string(200, 'w') + "\n " + std::string(300, 'v') + "\n";
  const auto steps = ReadSteps(test_format::kJoining, bytes, 3);
  // The huge value does not fit the record's pool; the record keeps the rest.
  EXPECT_EQ(steps[0].values, (FieldValues{{kTitle, "a"}}));
  EXPECT_EQ(steps[1].values, (FieldValues{{kAbstract, "y+z"}}));
  EXPECT_EQ(steps[2].values,
            (FieldValues{{kAbstract, std::string(200, 'w') + "+" + std::string(300, 'v')}}));
}

// What WriteWrappedText writes (with "\n" for each line end), and "false"
// when it refuses the text.
std::string Wrapped(const std::string& text, const WrapRule& rule,
                    const std::string& lead = "") {
  TempDir dir;
  const std::string path = dir.File("out");
  bool written = false;
  {
    Session session(path.c_str());
    written = WriteWrappedText(session, lead, text, rule);
  }
  std::string bytes = ReadFileBytes(path);
  std::string lf;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      continue;
    }
    lf += bytes[i];
  }
  if (!written) return lf.empty() ? "false" : "false, but wrote " + lf;
  return lf;
}

TEST(WriteWrappedTextTest, BreaksOnlyAtBlanksTheJoinGivesBack) {
  const WrapRule plain = {.wholeLength = 10, .lastBreakOffset = 9};
  const WrapRule prefixed = {.wholeLength = 10,
                             .lastBreakOffset = 9,
                             .continuationPrefix = "  ",
                             .noContinuationStart = "%"};
  const WrapRule wide = {.wholeLength = 40, .lastBreakOffset = 39};
  const std::string a(30, 'a'), y(45, 'y'), tail(20, 'c');
  const struct {
    const char* name;
    const WrapRule& rule;
    std::string text;
    std::string written;
  } cases[] = {
      {"empty", plain, "", "false"},
      {"blanks only", plain, " \t ", "false"},
      {"line end inside", plain, "ab\ncd", "false"},
      {"whole", plain, "0123456789", "0123456789\n"},
      {"blank dropped", plain, "0123 56789ab", "0123\n56789ab\n"},
      {"hyphen stays in its word", plain, "0123-56789ab", "0123-56789ab\n"},
      {"two blanks are no break", plain, "0123  6789ab", "0123  6789ab\n"},
      {"blank before a tab is no break", plain, "0123 \t789ab", "0123 \t789ab\n"},
      {"prefix on continuation lines", prefixed, "0123 56789ab", "0123\n  56789ab\n"},
      {"no continuation begins with a forbidden character", prefixed,
       "0123 %6789ab cd", "0123 %6789ab\n  cd\n"},
      {"no break in reach", plain, "0123456789abc def", "0123456789abc\ndef\n"},
      {"no blank at all", plain, "0123456789abcdef", "0123456789abcdef\n"},
      {"offset 0 is never a break", plain, "x 123456789ab", "x\n123456789ab\n"},
      // Breaks further back than one 16-byte step from the end of reach.
      {"break at offset 1", wide, "x " + y, "x\n" + y + "\n"},
      {"break 22 back", wide, std::string(17, 'a') + " " + y,
       std::string(17, 'a') + "\n" + y + "\n"},
      {"last of two breaks", wide, a + " bbbbb " + tail, a + " bbbbb\n" + tail + "\n"},
      {"break on a step's first byte", wide, std::string(23, 'a') + " " + y,
       std::string(23, 'a') + "\n" + y + "\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Wrapped(c.text, c.rule), c.written) << c.name;
  }
}

TEST(WriteWrappedTextTest, NoLineExceedsTheReadLimit) {
  const WrapRule rule = {.wholeLength = 101, .lastBreakOffset = 100};
  const std::string q(9996, 'q');
  // The lead counts: "%T " and 9996 characters make a line of 9999.
  EXPECT_EQ(Wrapped(q + " " + q, rule, "%T "), "%T " + q + "\n" + q + "\n");
  EXPECT_EQ(Wrapped(q + "q " + q, rule, "%T "), "false");
  EXPECT_EQ(Wrapped(std::string(12000, 'q'), rule, "%T "), "false");
}

TEST(TagIndexTest, LeadingTagExactCaseSensitiveMatch) {
  static constexpr TagRule table[] = {{"AU", kAuthors, StoreKind::kAppend},
                                {"TI", kTitle, StoreKind::kAppend},
                                {"A", kAuthors, StoreKind::kAppend}};
  const struct {
    const char* line;
    std::int16_t tag;
    std::size_t length;
  } cases[] = {
      {"TI   x", 1, 2}, {"ti   x", 3, 2}, {"A", 2, 1}, {"", 3, 0}, {"AUTHOR", 0, 2},
  };
  constexpr TagIndex<std::size(table)> index(table);
  for (const auto& c : cases) {
    std::size_t length = 99;
    EXPECT_EQ(index.LookupLeading(c.line, &length), c.tag) << c.line;
    EXPECT_EQ(length, c.length) << c.line;
  }
}

// The index gives what the search of the table gives: the first equal
// entry, among tags that share their first characters, of any length, the
// empty one too, and none for a tag only a part of which is in the table.
TEST(TagIndexTest, AgreesWithTheSearchOfTheTable) {
  static constexpr TagRule table[] = {
      {"AU", kAuthors, StoreKind::kAppend}, {"AD", kContactAddress, StoreKind::kAppend},
      {"A", kAuthors, StoreKind::kAppend},  {"AUID", kExtraFields, StoreKind::kAppend},
      {"AU", kTitle, StoreKind::kAppend},   {"", kOther, StoreKind::kAppend},
      {"\xE9t", kDate, StoreKind::kAppend}, {"AUTHORS", kAuthors, StoreKind::kAppend}};
  constexpr TagIndex<std::size(table)> index(table);
  // The search of the table, entry by entry.
  auto search = [&](const std::string& tag) {
    for (std::size_t i = 0; i < std::size(table); ++i) {
      if (tag == table[i].tag) return static_cast<std::int16_t>(i);
    }
    return UnknownTag(table);
  };
  const std::vector<std::string> tags = {"AU", "AD", "A",  "AUID", "AUI",  "",
                                        "B",  "au", "ADX", "\xE9t", "\xE9", std::string("A\0", 2),
                                        "AUTHORS", "AUTHOR", "AUTHORSX", std::string("AU\0\0", 4)};
  for (const std::string& tag : tags) {
    EXPECT_EQ(index.Lookup(tag), search(tag)) << tag;
  }
  EXPECT_EQ(index.Lookup("AU"), 0);
  EXPECT_EQ(index.Lookup(""), 5);
  EXPECT_EQ(index.Lookup("AUI"), UnknownTag(table));
}

// A lead is the tag padded by the shape, and a table gives each field the
// lead of its first tag.
TEST(TagLeadsTest, LeadsOfTheFirstTagOfEachField) {
  static constexpr TagRule table[] = {{"AU", kAuthors, StoreKind::kAppend},
                                      {"PMID", kOther, StoreKind::kAppend},
                                      {"A", kAuthors, StoreKind::kAppend}};
  static constexpr TagLeads<std::size(table)> padded(table, {"", 4, "- "});
  static_assert(padded.Of(kAuthors).lead == "AU  - ");
  static_assert(padded.Of(kAuthors).tag == "AU");
  static_assert(padded.Of(kOther).lead == "PMID- ");
  static_assert(padded.OfTag("A").lead == "A   - ");
  static_assert(padded.OfTag("A").field == kAuthors);
  static constexpr TagLeads<std::size(table)> marked(table, {"%", 1, " "});
  static_assert(marked.Of(kAuthors).lead == "%AU ");
  EXPECT_EQ(marked.LeadOfField(kOther), "%PMID ");
  EXPECT_EQ(marked.LeadOfField(kTitle), "");
}

// Which extra values each format's writer writes back as they are (lines of
// tags not in its table), which it leaves to its own rules (lines of its
// tags) and which are no lines of the format: each shape's tag characters,
// padding, mark, value start and closing tags.
TEST(ExtraLineTagTest, EachFormatsTagLines) {
  enum Kind { kWritten, kOwnTag, kNoLine };
  const struct {
    const char* module;
    const char* value;
    Kind kind;
  } cases[] = {
      {"ris", "UR  - http://x", kWritten},
      {"ris", "UR  -", kWritten},
      {"ris", "C7  - 12", kWritten},
      {"ris", "PY  - 2001", kOwnTag},
      {"ris", "ER  - ", kNoLine},
      {"ris", "Ur  - x", kNoLine},
      {"ris", "UR  -x", kNoLine},
      {"ris", "UR - x", kNoLine},
      {"ris", "UR   x", kNoLine},
      {"wos", "Z9 12", kWritten},
      {"wos", "Z9", kWritten},
      {"wos", "CR Smith J, 2001", kOwnTag},
      {"wos", "Z9  12", kNoLine},
      {"wos", "ER", kNoLine},
      {"wos", "EF", kNoLine},
      {"wos", "PMID- 1", kNoLine},
      {"morvane", "PMID- 123", kWritten},
      {"morvane", "CY  - NETHERLANDS", kWritten},
      {"morvane", "MHDA- 2006", kWritten},
      {"morvane", "X   -", kWritten},
      {"morvane", "MH  - Humans", kOwnTag},
      {"morvane", "SO  - v21 n1", kOwnTag},
      {"morvane", "0 Book", kNoLine},
      {"morvane", "1234- x", kNoLine},
      {"morvane", "MHDAX- x", kNoLine},
      {"morvane", "AB \t - x", kNoLine},
      {"morvane", "AB   text", kNoLine},
      {"morvane", "CY  -NETHERLANDS", kNoLine},
      {"kelpris", "DT   J", kWritten},
      {"kelpris", "DT", kWritten},
      {"kelpris", "TI   A title", kOwnTag},
      {"kelpris", "L English", kNoLine},
      {"kelpris", " DT J", kNoLine},
      {"kelpris", "DT-J", kNoLine},
      {"zep", "DT- ARTICLE", kWritten},
      {"zep", "AB: text", kWritten},
      {"zep", "A : text", kWritten},
      {"zep", "TI: A title", kOwnTag},
      {"zep", " AB: text", kNoLine},
      {"zep", "after the abstract", kNoLine},
      {"zep", "AB", kNoLine},
      {"brimm", "L English", kWritten},
      {"brimm", "L", kWritten},
      {"brimm", "T A title", kOwnTag},
      {"brimm", "CY  - NETHERLANDS", kNoLine},
      {"brimm", "", kNoLine},
  };
  for (const auto& c : cases) {
    const FormatDescriptor* format = nullptr;
    for (const testing_support::BuiltFormat& built : testing_support::BuiltFormats()) {
      if (std::string_view(built.module) == c.module) format = built.format;
    }
    if (format == nullptr) continue;  // a build without the plug-in
    const std::int16_t tag = ExtraLineTag(*format, c.value);
    const Kind kind = tag == kNotATagLine               ? kNoLine
                      : tag == UnknownTag(format->tags) ? kWritten
                                                        : kOwnTag;
    EXPECT_EQ(kind, c.kind) << c.module << ": \"" << c.value << "\"";
  }
}

// A continuation line's text begins at its first character that is neither
// a blank nor a tab, however long the indentation and wherever tabs stand in
// it; a line of blanks and tabs alone is no continuation.
TEST(ClassifyAsContinuationTest, SkipsAnyIndentation) {
  const struct {
    std::string line;
    const char* text;  // null: not a continuation
  } cases[] = {
      {"x", "x"},
      {"      six blanks", "six blanks"},
      {"       seven", "seven"},
      {"        eight", "eight"},
      {"         \tnine and a tab", "nine and a tab"},
      {"\t        tab first", "tab first"},
      {std::string(16, ' ') + "sixteen", "sixteen"},
      {std::string(17, ' ') + "\t \t" + std::string(9, ' ') + "mixed", "mixed"},
      {"  x  ", "x  "},
      {"", nullptr},
      {"        ", nullptr},
      {std::string(23, ' ') + "\t", nullptr},
  };
  for (const auto& c : cases) {
    std::string line = c.line;
    LineRecord record;
    const bool continues = ClassifyAsContinuation(line.c_str(), line.size(), record);
    ASSERT_EQ(continues, c.text != nullptr) << "[" << c.line << "]";
    if (!continues) continue;
    EXPECT_EQ(record.tag, kContinuation);
    EXPECT_EQ(std::string(record.text, record.textLength), c.text) << "[" << c.line << "]";
    EXPECT_EQ(record.text[record.textLength], '\0');
  }
}

// The source-line scan the tagged formats share: sscanf's count of
// conversions, and which of them had their literal text after them read.
TEST(ScanPatternTest, CountsConversionsAndClosedRuns) {
  const struct {
    const char* text;
    const char* pattern;
    int made, closed;
    std::vector<std::string> parts;
  } cases[] = {
      {"Journal 1994 Mar 4;12(3):45-50", "%[^0123456789] %[^;]; %[^:]:%s", 4, 4,
       {"Journal ", "1994 Mar 4", "12(3)", "45-50"}},
      // No ";" after the date: the run was made but not closed.
      {"ERIC v21 n1 p12-24 2020", "%[^0123456789] %[^;]; %[^:]:%s", 2, 1,
       {"ERIC v", "21 n1 p12-24 2020"}},
      {"1994 Mar", "%[^0123456789] %s", 0, 0, {}},
      {"J AM CHEM SOC 1994 VOL.116 NO.3 PP.1234-1240",
       "%[^0123456789] %s VOL.%d NO.%d PP.%s", 5, 5,
       {"J AM CHEM SOC ", "1994", "116", "3", "1234-1240"}},
      {"J AM 1994 VOL.x", "%[^0123456789] %s VOL.%d NO.%d PP.%s", 2, 2,
       {"J AM ", "1994"}},
      {"J. Chem., 12 ( 3 ) , 100-110", "%[^,], %d ( %d ) , %s", 4, 4,
       {"J. Chem.", "12", "3", "100-110"}},
      {"-12x", "%d", 1, 1, {"-12"}},
  };
  for (const auto& c : cases) {
    ScannedPart parts[5];
    const PatternScan scan = ScanPattern(c.text, c.pattern, parts);
    EXPECT_EQ(scan.made, c.made) << c.text;
    EXPECT_EQ(scan.closed, c.closed) << c.text;
    std::vector<std::string> got;
    for (int i = 0; i < scan.made; ++i) got.emplace_back(parts[i].text);
    EXPECT_EQ(got, c.parts) << c.text;
  }
}

// The formats' patterns, as the plug-ins declare them: known when compiled.
constexpr ScanFormat kSourceLike("%[^0123456789] %[^;]; %[^:]:%s");
constexpr ScanFormat kJournalLike("%[^0123456789] %s VOL.%d NO.%d PP.%s");
constexpr ScanFormat kCommaLike("%[^,], %d ( %d ) , %s");

// A pattern known when compiled is scanned exactly as the same pattern
// taken apart when running, wherever the text stops matching it.
TEST(ScanPatternTest, CompiledPatternsScanAsRunningOnes) {
  const char* const texts[] = {
      "Journal 1994 Mar 4;12(3):45-50",
      "ERIC v21 n1 p12-24 2020",
      "1994 Mar",
      "",
      "   ",
      "J AM CHEM SOC 1994 VOL.116 NO.3 PP.1234-1240",
      "J AM CHEM SOC 1994 VOL.116 NO.3 PP.",
      "J AM 1994 VOL.x",
      "J AM 1994 VOL.-7 NO.+3 PP.1-2 extra",
      "J. Chem., 12 ( 3 ) , 100-110",
      "J. Chem., 12 ( 3 ",
      "J. Chem.,",
      "Journal\t1994\n;;:",
  };
  for (const char* text : texts) {
    const auto agree = [&](const ScanFormat& format, auto compiled) {
      ScannedPart expected[5], got[5];
      const PatternScan running = ScanPattern(text, format, expected);
      const PatternScan scanned = compiled(std::string_view(text), std::span<ScannedPart>(got));
      EXPECT_EQ(scanned.made, running.made) << text;
      EXPECT_EQ(scanned.closed, running.closed) << text;
      for (int i = 0; i < std::min(scanned.made, running.made); ++i) {
        EXPECT_EQ(got[i].text, expected[i].text) << text;
        EXPECT_EQ(got[i].number.value, expected[i].number.value) << text;
      }
    };
    agree(kSourceLike, ScanPatternOf<kSourceLike>);
    agree(kJournalLike, ScanPatternOf<kJournalLike>);
    agree(kCommaLike, ScanPatternOf<kCommaLike>);
  }
}

// A number is written anew with "%d" when it fits 16 bits; otherwise its
// digits stay as they stood.
TEST(ScanPatternTest, PrintsNumbersAsTheSourceStepsStoreThem) {
  const struct {
    const char* text;
    const char* printed;
  } cases[] = {
      {"12", "12"},         {"012", "12"},         {"+12", "12"},
      {"0", "0"},           {"00", "0"},           {"+0", "0"},
      {"-5", "-5"},         {"-012", "-12"},
      {"-0", "0"},          {"-32768", "-32768"},  {"32767", "32767"},
      {"32768", "32768"},   {"-32769", "-32769"},  {"00040000", "00040000"},
      {"99999999999999999999999", "99999999999999999999999"},
  };
  for (const auto& c : cases) {
    ScannedPart parts[1];
    ASSERT_EQ(ScanPattern(c.text, "%d", parts).made, 1) << c.text;
    EXPECT_EQ(std::string(parts[0].number.Printed().view()), c.printed) << c.text;
  }
}

}  // namespace
}  // namespace refcore
