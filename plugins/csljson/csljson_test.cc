/*
 * Tests the CSL-JSON format through the calls a host makes: open, read, write, get and set
 * position, close. ReadSession and ReadBytes turn input into records with their position and
 * status, and Convert sends input through reading and writing to compare the result as JSON. The
 * cases cover the mapping of variables to fields, malformed and oversized items, positions, pipes,
 * unique ids and output as BibTeX. Much rests on the extra lines, where a record keeps as JSON
 * what its fields cannot give back exactly. Output is looked at only after its session or writer
 * is closed, since the array's end is written last.
 */
#include "csljson.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "format_test_support.h"
#include "refcore/bibliography/reference_writer.h"
#include "refcore/status.h"
#include "refcore/streams.h"

namespace {

using nlohmann::json;
using refcore::Reference;
using refcore::Session;
using refcore::StatusCode;
using testing_support::ExpectReads;
using testing_support::FieldValues;
using testing_support::ReadAll;
using testing_support::ReadCase;

// Named only for the two fields used most; the tables give the others as bare numbers, such as 1
// for authors, 3 for the journal and 8 for the date.
constexpr int kTitleField = refcore::kTitle;
constexpr int kExtra = refcore::kExtraFields;

// Lets a unique_ptr close sessions through the format's own CloseSession, also when an ASSERT
// leaves a test early. Sessions written to are closed by hand instead, because their output must
// be complete before it is compared.
struct SessionCloser {
  void operator()(Session* session) const { refcore::exports::CloseSession(csljson::kFormat, session); }
};
using OwnedSession = std::unique_ptr<Session, SessionCloser>;

// One record read, with what the session told about it.
struct ReadResult {
  FieldValues values;
  std::int32_t position = -1;  // GETPOSITION before the READREF
  // The status of this record alone. An item cut short by a fault can have kMalformedRecord here
  // and still hold the members read before the fault.
  StatusCode status = StatusCode::kOk;
};

// Reads `session` to its end (at most 100 READREFs), the records that hold
// values and the last status met.
std::vector<ReadResult> ReadSession(Session* session, StatusCode* lastStatus = nullptr,
                                    std::uint32_t pool = Reference::kPoolCapacity) {
  std::vector<ReadResult> results;
  Reference ref(pool);
  for (int i = 0; i < 100; ++i) {
    const std::int32_t position = refcore::exports::GetPosition(session);
    const std::int16_t more = refcore::exports::ReadRef(csljson::kFormat, session, &ref);
    const StatusCode status = refcore::RecordStatus(session).code;
    // A later kOk does not reset it, so a fault in the first record is still reported after good
    // ones follow.
    if (lastStatus != nullptr && status != StatusCode::kOk) *lastStatus = status;
    // Looked at before `more`, because a malformed item returns 0 and may still have left values.
    // At the end of the input the reader has cleared the record, so nothing is added.
    if (!ref.IsEmpty()) results.push_back({testing_support::ValuesOf(ref), position, status});
    if (more == 0) break;
  }
  return results;
}

// *lastStatus is written only when a read gives something other than kOk, so the caller must set
// it to kOk beforehand.
std::vector<ReadResult> ReadBytes(const std::string& bytes, StatusCode* lastStatus = nullptr) {
  OwnedSession session(refcore::OpenMemorySession(bytes));
  return ReadSession(session.get(), lastStatus);
}

// Reads `input` and writes every record back through the plug-in, or with
// the library's writer as reftool's -t csl-json does.
enum class Writer { kPlugin, kLibrary };
// `out` is a bare pointer because its end depends on the mode: the library's writer is given it
// and closed, or the plug-in's CloseSession takes it. Either must happen before the return, or the
// array would lack its closing "]".
std::string Convert(const std::string& input, Writer writer = Writer::kPlugin) {
  std::string output;
  Session* out = refcore::OpenStringSession(&output, refcore::LineEnd::kLf);
  auto library = refcore::ReferenceWriter::ForCslJson();
  if (writer == Writer::kLibrary) library->Open(out);
  OwnedSession in(refcore::OpenMemorySession(input));
  Reference ref;
  for (int i = 0; i < 1000; ++i) {
    const std::int16_t more = refcore::exports::ReadRef(csljson::kFormat, in.get(), &ref);
    // An item without members is still written, since it reads into the extra line "{}". What this
    // skips is the cleared record at the end of the input.
    if (!ref.IsEmpty()) {
      if (writer == Writer::kLibrary) {
        library->Write(ref);
      } else {
        refcore::exports::WriteRef(csljson::kFormat, out, &ref);
      }
    }
    if (more == 0) break;
  }
  if (writer == Writer::kLibrary) {
    library->Close();
  } else {
    refcore::exports::CloseSession(csljson::kFormat, out);
  }
  return output;
}

// The input as a list of items, whatever its shape.
json Items(const std::string& text) {
  // Only the first byte tells the shapes apart, so an array must begin with "[" directly, and
  // otherwise each item must fit on one line. Empty lines are skipped, and the last line may lack
  // its line end.
  if (text.starts_with("[")) return json::parse(text);
  json items = json::array();
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) items.push_back(json::parse(text.substr(at, end - at)));
    at = end + 1;
  }
  return items;
}

// The first extra line holds the id and type, id first whatever the input's order, and is "{}"
// when the item has neither. Then come lines for variables without a field and for those whose
// field would not give back the same JSON: the number 12 fills the volume as "12" and also leaves
// {"volume":12}, or it would be written back as a string.
TEST(CslJsonReadTest, VariablesMapToFields) {
  ExpectReads(csljson::kFormat, {
      {"a journal article",
       R"([{"id":"a1","type":"article-journal","title":"Heart rates","author":[{"family":"Smith","given":"John A."},{"family":"Doe","given":"Jane","suffix":"Jr."}],"container-title":"J Chem","issued":{"date-parts":[[2020,3,4]]},"volume":"12","issue":"3","page":"45-50","publisher":"Wiley","publisher-place":"Hoboken","abstract":"Text.","keyword":"heart, liver","language":"en","note":"A note","DOI":"10.1/x","URL":"https://x.org/1"}])",
       {{{kTitleField, "Heart rates"}, {1, "Smith, John A."}, {1, "Doe, Jane, Jr."}, {2, "Hoboken"},
         {3, "J Chem"}, {6, "heart"}, {6, "liver"}, {8, "2020-03-04"}, {9, "A note"}, {10, "Wiley"},
         {11, "Text."}, {12, "en"}, {13, "12"}, {14, "3"}, {15, "45-50"},
         {kExtra, R"({"id":"a1","type":"article-journal"})"}, {kExtra, R"({"DOI":"10.1/x"})"},
         {kExtra, R"({"URL":"https://x.org/1"})"}}}},
      {"a chapter's container is a book; a report's number is its report number",
       "{\"type\":\"chapter\",\"id\":9,\"container-title\":\"The Book\",\"editor\":[{\"literal\":\"WHO\"}],\"number\":\"7\"}\n"
       "{\"type\":\"report\",\"number\":\"TR-1\",\"issued\":{\"date-parts\":[[1999,12]]}}\n",
       {{{4, "The Book"}, {5, "{WHO}"}, {kExtra, R"({"id":9,"type":"chapter"})"}, {kExtra, R"({"number":"7"})"}},
        {{7, "TR-1"}, {8, "1999-12"}, {kExtra, R"({"type":"report"})"}}}},
      {"values a field cannot give back exactly keep their JSON as well",
       R"({"id":"n","volume":12,"title":" padded ","author":[{"family":"Berg","non-dropping-particle":"van der","given":"Jan"}],"issued":{"date-parts":[[2001]],"season":1},"keyword":"a,b"})",
       {{{1, "van der Berg, Jan"}, {6, "a,b"}, {8, "2001"}, {13, "12"},
         {kExtra, R"({"id":"n"})"}, {kExtra, R"({"volume":12})"}, {kExtra, R"({"title":" padded "})"},
         {kExtra, R"({"author":[{"family":"Berg","non-dropping-particle":"van der","given":"Jan"}]})"},
         {kExtra, R"({"issued":{"date-parts":[[2001]],"season":1}})"}}}},
      {"escapes, surrogate pairs and a raw date",
       "\xEF\xBB\xBF[ {\"title\": \"Caf\\u00e9 \\ud83d\\ude00 \\\"q\\\" a\\/b\", \"abstract\": \"one\\ntwo\",\n"
       "   \"issued\": {\"raw\": \"Spring 1999\"}, \"bad\": \"\\ud800x\"} ]\n",
       {{{kTitleField, "Caf\xC3\xA9 \xF0\x9F\x98\x80 \"q\" a/b"}, {8, "Spring 1999"}, {11, "one\ntwo"},
         {kExtra, "{}"}, {kExtra, "{\"bad\":\"\xEF\xBF\xBDx\"}"}}}},
      {"date-parts as strings of digits give the date, and keep their JSON as well",
       R"({"issued":{"date-parts":[["2017","07","07"]]}}
{"issued":{"date-parts":[["2017","July"]]}}
{"issued":{"date-parts":[["20170"]]}})",
       {{{8, "2017-07-07"}, {kExtra, "{}"}, {kExtra, R"({"issued":{"date-parts":[["2017","07","07"]]}})"}},
        {{8, "2017"}, {kExtra, "{}"}, {kExtra, R"({"issued":{"date-parts":[["2017","July"]]}})"}},
        {{kExtra, "{}"}, {kExtra, R"({"issued":{"date-parts":[["20170"]]}})"}}}},
      {"a name given twice means its last value, as JSON readers take it",
       R"({"title":"A","title":"B","type":"book","type":"x"})",
       {{{kTitleField, "B"}, {kExtra, R"({"type":"x"})"}}}},
      {"an empty array and an empty file give nothing", "[]", {}},
  });
}

// Names in the common form (objects of known string members) and in every
// other: a record's name that would not be written back as the item's
// keeps the item's list in an extra line as well.
TEST(CslJsonReadTest, NamesAreKeptExactly) {
  // The text of a name must read back as the same parts, or the whole list is kept as JSON.
  // "Smith, John, III" would come back with III as a suffix, so its list is kept; "Doe, Jane, Jr."
  // came from a real suffix and needs none. With the number 5 as family, only the given name is
  // left, and it becomes the literal "{K}". The last case matters because the session reuses one
  // item's storage: the second item must not inherit the first one's author or its volume line.
  ExpectReads(csljson::kFormat, {
      {"members in any order, a literal name, a suffix",
       R"({"author":[{"given":"Jan","family":"Berg"},{"literal":"World Health Organization"},{"family":"Doe","given":"Jane","suffix":"Jr."}]})",
       {{{1, "Berg, Jan"}, {1, "{World Health Organization}"}, {1, "Doe, Jane, Jr."}, {kExtra, "{}"}}}},
      {"a member given twice inside a name means its last value",
       R"({"editor":[{"family":"A","family":"Berg","given":"Carl"}]})",
       {{{5, "Berg, Carl"}, {kExtra, "{}"}}}},
      {"an escape inside a name",
       R"({"author":[{"family":"O\"Brien","given":"P\u00e9"}]})",
       {{{1, "O\"Brien, P\xC3\xA9"}, {kExtra, "{}"}}}},
      {"an unknown member, an empty given name, family and literal together",
       R"({"author":[{"family":"Smith","given":"J","sequence":"first"},{"family":"Lee","given":""},{"family":"X","literal":"Y"}]})",
       {{{1, "Smith, J"}, {1, "Lee"}, {1, "X"}, {kExtra, "{}"},
         {kExtra, R"({"author":[{"family":"Smith","given":"J","sequence":"first"},{"family":"Lee","given":""},{"family":"X","literal":"Y"}]})"}}}},
      {"a given name that reads back as a suffix",
       R"({"author":[{"family":"Smith","given":"John, III"}]})",
       {{{1, "Smith, John, III"}, {kExtra, "{}"},
         {kExtra, R"({"author":[{"family":"Smith","given":"John, III"}]})"}}}},
      {"a name that is no object, a part that is no string",
       R"({"author":[{"family":"Smith","given":"J"},"Doe",{"family":5,"given":"K"}]})",
       {{{1, "Smith, J"}, {1, "{K}"}, {kExtra, "{}"},
         {kExtra, R"({"author":[{"family":"Smith","given":"J"},"Doe",{"family":5,"given":"K"}]})"}}}},
      {"an empty list", R"({"author":[]})", {{{kExtra, "{}"}}}},
      {"each item's members start afresh",
       "{\"volume\":12,\"author\":[{\"family\":\"Roe\",\"given\":\"Anna\"}]}\n{\"volume\":\"7\"}\n",
       {{{1, "Roe, Anna"}, {13, "12"}, {kExtra, "{}"}, {kExtra, R"({"volume":12})"}},
        {{13, "7"}, {kExtra, "{}"}}}},
  });
}

TEST(CslJsonReadTest, ShapesGiveTheSameItems) {
  const std::string array =
      "[\n  {\n    \"id\": \"a\",\n    \"title\": \"One\"\n  },\n  {\n    \"id\": \"b\",\n"
      "    \"title\": \"Two\"\n  }\n]\n";
  const std::string lines = "{\"id\":\"a\",\"title\":\"One\"}\n{\"id\":\"b\",\"title\":\"Two\"}\n";
  const std::string minified = R"([{"id":"a","title":"One"},{"id":"b","title":"Two"}])";
  const std::string crlf = "[{\"id\":\"a\",\r\n\"title\":\"One\"},\r\n{\"id\":\"b\",\"title\":\"Two\"}]";
  const auto expected = ReadAll(csljson::kFormat, lines);
  // Without this check, a reader that returned nothing for every shape would pass the comparisons
  // below.
  ASSERT_EQ(expected.size(), 2u);
  for (const std::string& input : {array, minified, crlf}) {
    EXPECT_EQ(ReadAll(csljson::kFormat, input), expected) << input;
  }
  // A single item.
  EXPECT_EQ(ReadAll(csljson::kFormat, "  {\"id\":\"a\",\"title\":\"One\"}  "),
            std::vector<FieldValues>{expected[0]});
}

TEST(CslJsonReadTest, MalformedJsonEndsReadingWithAStatus) {
  // The NUL case gives its length, as a string built from the literal alone would end at the NUL.
  // In the nesting case the brackets balance, so depth is the only fault.
  const struct {
    const char* name;
    std::string input;
    // Counts records with status kOk. In the file that ends after "B", the second item may still
    // deliver its title, but with kMalformedRecord, so the count is 1.
    std::size_t recordsBefore;
  } cases[] = {
      {"not JSON", "TY  - JOUR\nER  - \n", 0},
      {"a file that ends inside an item", R"([{"title":"A"},{"title":"B")", 1},
      {"a file that ends inside a string", R"([{"title":"A"},{"title":"B)", 1},
      {"a missing colon", R"([{"title" "A"}])", 0},
      {"a bare word", R"([{"title":Ab}])", 0},
      {"a number without digits", R"([{"volume":-}])", 0},
      {"a line end inside a string", "[{\"title\":\"A\nB\"}]", 0},
      {"an unknown escape", R"([{"title":"\q"}])", 0},
      {"a short \\u escape", R"([{"title":"\u12"}])", 0},
      {"a trailing comma in an object", R"([{"title":"A",}])", 0},
      {"an item that is no object", R"([{"title":"A"}, 12])", 1},
      {"junk after the array", R"([{"title":"A"}] x)", 1},
      {"nesting deeper than the reader goes",
       "[{\"x\":" + std::string(1000, '[') + std::string(1000, ']') + "}]", 0},
      {"a NUL byte", std::string("[{\"title\":\"A\"},{\"title\":\"B\0\"}]", 29), 1},
  };
  for (const auto& c : cases) {
    // Taken from the session's reads rather than from the records, because a fault between items,
    // such as the "x" after the array, may leave no record to carry it.
    StatusCode status = StatusCode::kOk;
    const auto records = ReadBytes(c.input, &status);
    EXPECT_EQ(status, StatusCode::kMalformedRecord) << c.name;
    std::size_t whole = 0;
    for (const ReadResult& record : records) whole += record.status == StatusCode::kOk;
    EXPECT_EQ(whole, c.recordsBefore) << c.name;
  }
}

// Unlike malformed JSON, an item too large for the record does not end the reading: its 200,000
// character title costs values and sets a status, and the next item must still arrive whole. The
// record's default pool is used here on purpose; the position test below asks for a larger one.
TEST(CslJsonReadTest, AnItemLargerThanTheRecordGivesAStatus) {
  const std::string input = "[{\"title\":\"" + std::string(200000, 'x') + "\"},{\"title\":\"B\"}]";
  OwnedSession session(refcore::OpenMemorySession(input));
  StatusCode status = StatusCode::kOk;
  const auto records = ReadSession(session.get(), &status);
  EXPECT_NE(status, StatusCode::kOk);
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().values, (FieldValues{{kTitleField, "B"}, {kExtra, "{}"}}));
}

// Every shape, and lines longer than the session's line length, where the
// items lie across the session's line parts.
TEST(CslJsonPositionTest, PositionsAreItemStartsAndReadTheItemAgain) {
  std::string longArray = "[";
  // Items of 300 to 30,000 bytes: most lie across a part's end.
  auto title = [](int i) { return std::string(300 + 997 * i, 'a' + i % 26); };
  // Titles grow by 997 characters from 300 to 29,213, about 440,000 in one line, so items begin
  // and end at shifting places within the line parts. Neighbours use different letters, so text
  // carried over from the item before would show.
  for (int i = 0; i < 30; ++i) {
    longArray += std::string(i ? "," : "") + "{\"id\":\"i" + std::to_string(i) + "\",\"title\":\"" +
                 title(i) + "\"}";
  }
  longArray += "]";
  const std::string inputs[] = {
      longArray,
      "[\n  {\"id\": \"a\"},\n  {\"id\": \"b\"} , {\"id\": \"c\"}\n]\n",
      "{\"id\":\"a\"}\r\n{\"id\":\"b\"}\r\n\r\n{\"id\":\"c\"}",
      "\xEF\xBB\xBF{\"id\":\"a\"}",
  };
  for (const std::string& input : inputs) {
    constexpr std::uint32_t kPool = 1 << 20;
    OwnedSession session(refcore::OpenMemorySession(input));
    const auto records = ReadSession(session.get(), nullptr, kPool);
    ASSERT_FALSE(records.empty());
    if (&input == &inputs[0]) {
      ASSERT_EQ(records.size(), 30u);
      // The titles came whole, though the line was cut into parts.
      for (int i = 0; i < 30; ++i) EXPECT_TRUE(records[i].values[0].second == title(i)) << i;
    }
    // The item's "{" when it begins on the line of the item before, else
    // the start of its line, where blanks may still stand before it.
    const bool oneLine = &input == &inputs[0];
    // In the second input, "b" starts a line, so its position may be 17, two blanks before its "{"
    // at 19, while "c" follows on the same line and is found at its "{", 33. The first record is
    // passed over, because at position 0 a "[" or a byte order mark may stand before the item.
    for (const ReadResult& record : records) {
      if (record.position <= 0) continue;
      auto at = static_cast<std::size_t>(record.position);
      while (!oneLine && at < input.size() && std::isspace(static_cast<unsigned char>(input[at]))) ++at;
      ASSERT_LT(at, input.size());
      EXPECT_EQ(input[at], '{') << record.position;
    }
    // Back to each start, in reverse order: the same record.
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
      // A new session for each jump, so that nothing kept from earlier reads can help: the
      // position alone must lead to the item. The first record is included here.
      OwnedSession again(refcore::OpenMemorySession(input));
      refcore::exports::SetPosition(again.get(), it->position);
      Reference ref(kPool);
      refcore::exports::ReadRef(csljson::kFormat, again.get(), &ref);
      // (Compared whole: the long titles would flood a failure's output.)
      EXPECT_TRUE(testing_support::ValuesOf(ref) == it->values) << it->position;
    }
  }
}

// A pipe cannot move back to the next item's start: what was read past an
// item comes first in the next READREF.
TEST(CslJsonPositionTest, APipeGivesEveryItemOnce) {
  const std::string input = R"([{"id":"a"}, {"id":"b"},{"id":"c"}])";
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The input is small enough for the pipe's buffer, so writing it before anyone reads does not
  // block. The write end must then be closed, or the reader would wait for more instead of seeing
  // the end. The read end belongs to the session, through closeDescriptor.
  ASSERT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(fds[1]);
  refcore::DescriptorOptions options;
  options.closeDescriptor = true;
  OwnedSession session(refcore::OpenDescriptorSession(fds[0], options));
  const auto records = ReadSession(session.get());
  std::vector<std::string> ids;
  for (const ReadResult& record : records) ids.push_back(record.values[0].second);
  EXPECT_EQ(ids, (std::vector<std::string>{R"({"id":"a"})", R"({"id":"b"})", R"({"id":"c"})"}));
}

// Compares parsed JSON, so the order of members and the spacing may change but types and values
// may not: the volume must return as the number 12 and the id as 7. Forms that no field holds
// exactly, such as the padded title, the month 13 or the date parts given as strings, can only
// return through the extra lines.
TEST(CslJsonRoundTripTest, ItemsComeBackWithTheSameVariables) {
  const std::string inputs[] = {
      // Every mapped variable, in exact forms and in forms kept as JSON.
      R"([{"id":"a1","type":"article-journal","title":"Heart rates","author":[{"family":"Smith","given":"John A."},{"literal":"World Health Organization"},{"family":"Doe","given":"Jane","suffix":"Jr."}],"editor":[{"family":"Berg","given":"Jan","non-dropping-particle":"van der"},{"family":"Fontaine","given":"Jean","dropping-particle":"de la"}],"container-title":"J Chem","container-title-short":"J. Chem.","issued":{"date-parts":[[2020,3,4]]},"volume":12,"issue":"3","page":"45-50","publisher":"Wiley","publisher-place":"Hoboken","abstract":"One\n\nTwo","keyword":"heart, liver","language":"en","note":"A note","DOI":"10.1/x","PMID":"123","URL":"https://x.org/1","ISSN":"1234-5678","accessed":{"date-parts":[[2021,1,2]]},"custom":{"a":[1,2.5e3,true,null]}},)"
      R"({"id":7,"type":"report","number":"TR 1","title":"  spaced  ","issued":{"raw":"Spring 1999"},"keyword":"a,b, c","author":[{"family":"SMITH","given":"J"}]},)"
      R"({"type":"book","issued":{"date-parts":[["2001","2"]]},"ISBN":"978-3-16-148410-0","title":"\u0000nul"},)"
      R"({"id":"c","type":"chapter","container-title":"The Book","number":5,"issued":{"date-parts":[[2020,13]]}},)"
      R"({}])",
      // JSON Lines with ids that repeat.
      "{\"id\":\"x\",\"title\":\"A\"}\n{\"id\":\"y\",\"title\":\"B\"}\n",
  };
  for (const std::string& input : inputs) {
    const std::string output = Convert(input);
    // reftool's own writer gives the same bytes.
    EXPECT_EQ(Convert(input, Writer::kLibrary), output);
    const json written = json::parse(output);
    const json items = Items(input);
    // Checked first, since the loop indexes both lists by the same number. The empty item at the
    // end of the first input counts too.
    ASSERT_EQ(written.size(), items.size()) << output;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const json& expected = items[i];
      EXPECT_EQ(written[i], expected) << written[i].dump() << "\n" << expected.dump();
    }
  }
}

// Ids are compared by their text, not their type: the second "x" becomes "x-2", and the string "3"
// becomes "3-2" because the number 3 came before it. The first holder keeps its id unchanged, so 3
// stays a number. The item without an id shows up as null only through the default given to
// value().
TEST(CslJsonWriteTest, IdsAreUniqueInAFileAndTheFileIsAnArray) {
  const std::string output = Convert(
      R"([{"id":"x"},{"id":"x"},{"id":"ref3"},{"title":"no id"},{"id":3},{"id":"3"}])");
  const json written = json::parse(output);
  std::vector<json> ids;
  // An item read without an id is written without one.
  for (const json& item : written) ids.push_back(item.value("id", json()));
  EXPECT_EQ(ids, (std::vector<json>{"x", "x-2", "ref3", nullptr, 3, "3-2"}));
  EXPECT_TRUE(output.starts_with("[\n{") && output.ends_with("}\n]\n")) << output;
}

// The BibTeX entry of each item read: its type from the item's type, its
// key from the id (unique in the file), the identifiers from the extra
// lines, and no note for lines that only keep a field's exact form.
TEST(CslJsonToBibtexTest, TypesKeysAndIdentifiers) {
  // The second "a1" gets the key "a1a", blanks and braces drop out of "with space{}", and the
  // thesis, with no id, author or issue date, falls back to "Anonnd". The DOI is given as a link
  // to show that its prefix is removed.
  const std::string input =
      R"([{"id":"a1","type":"article-journal","title":"T","container-title":"J","volume":12,)"
      R"("DOI":"https://doi.org/10.1/X","URL":"https://x.org/a_b","PMID":"123","ISSN":"1234-5678"},)"
      R"({"id":"a1","type":"paper-conference","title":"P","container-title":"Proc"},)"
      R"({"id":"with space{}","type":"chapter","title":"C","container-title":"B","ISBN":"978-1"},)"
      R"({"id":7,"type":"report","number":"TR-1","publisher":"Inst"},)"
      R"({"type":"thesis","title":"Th","accessed":{"date-parts":[[2020]]}}])";
  std::string bibtex;
  auto writer = refcore::ReferenceWriter::ForBibtex();
  writer->Open(refcore::OpenStringSession(&bibtex, refcore::LineEnd::kLf));
  OwnedSession in(refcore::OpenMemorySession(input));
  for (const ReadResult& record : ReadSession(in.get())) {
    // Rebuilt from the plain values, so the BibTeX writer sees only fields and extra lines; ids,
    // types and identifiers must be recovered from those.
    Reference ref;
    testing_support::Fill(ref, record.values);
    writer->Write(ref);
  }
  writer->Close();
  for (const char* expected : {
           "@article{a1,\n", "  doi = {10.1/X},\n", "  url = {https://x.org/a_b},\n",
           "  pmid = {123},\n", "  issn = {1234-5678},\n", "  volume = {12},\n",
           "@inproceedings{a1a,\n", "  booktitle = {{Proc}},\n",
           "@incollection{withspace,\n", "  isbn = {978-1},\n",
           "@techreport{7,\n", "  number = {TR-1},\n", "  institution = {Inst},\n",
           "@phdthesis{Anonnd,\n", "accessed",
       }) {
    EXPECT_NE(bibtex.find(expected), std::string::npos) << expected << "\n" << bibtex;
  }
  // The number's own line keeps the type of "volume", which the field holds.
  EXPECT_EQ(bibtex.find("volume\":12"), std::string::npos) << bibtex;
  // The line with id and type is used for the key and entry type, and must not turn up again as
  // text in the entry.
  EXPECT_EQ(bibtex.find("\"id\""), std::string::npos) << bibtex;
}

// Records of the other formats come out as reftool's CSL-JSON writes them.
TEST(CslJsonWriteTest, OtherRecordsAreWrittenAsTheLibraryWritesThem) {
  // Only equality with the library's writer is tested, so no expected text is given. The records
  // bring tagged extra lines, one with an unknown tag, and a title whose bytes are not valid
  // UTF-8, which depends on the encoding being detected alike on both sides.
  const FieldValues records[] = {
      {{0, "A title"}, {1, "Casbon,JA"}, {3, "BMC Bioinformatics"}, {8, "2006 Jan 10"},
       {19, "FAU - Casbon, James A"}, {19, "AID - 10.1186/1471-2105-7-10 [doi]"}},
      {{0, "A chapter"}, {4, "The Book"}, {7, "TR-9"}, {19, "XY  - unknown"}},
      {{0, "\xE9t\xE9 Latin-1"}},
  };
  std::string fromPlugin;
  std::string fromLibrary;
  Session* pluginOut = refcore::OpenStringSession(&fromPlugin);
  auto writer = refcore::ReferenceWriter::ForCslJson();
  writer->Open(refcore::OpenStringSession(&fromLibrary));
  for (const FieldValues& values : records) {
    Reference ref;
    testing_support::Fill(ref, values);
    refcore::exports::WriteRef(csljson::kFormat, pluginOut, &ref);
    writer->Write(ref);
  }
  refcore::exports::CloseSession(csljson::kFormat, pluginOut);
  writer->Close();
  EXPECT_EQ(fromPlugin, fromLibrary);
}

}  // namespace

namespace {

// A file the plug-in wrote reads back record by record, and from the
// second record's position again.
TEST(CslJsonWriteTest, AWrittenFileReadsBack) {
  testing_support::TempDir dir;
  const std::string path = dir.File("records.json");
  Session* out = refcore::exports::OpenSession(path.c_str());
  Reference first, second;
  first.AddValue(refcore::kTitle, "First title");
  second.AddValue(refcore::kTitle, "Second title");
  refcore::exports::WriteRef(csljson::kFormat, out, &first);
  refcore::exports::WriteRef(csljson::kFormat, out, &second);
  // Closed before the file is opened again, so that the array's end and both records are in it.
  refcore::exports::CloseSession(csljson::kFormat, out);

  OwnedSession in(refcore::exports::OpenSession(path.c_str()));
  Reference ref;
  refcore::exports::ReadRef(csljson::kFormat, in.get(), &ref);
  // Taken between the two reads, when the session stands before the second record.
  const std::int32_t secondAt = refcore::exports::GetPosition(in.get());
  refcore::exports::ReadRef(csljson::kFormat, in.get(), &ref);
  ASSERT_NE(ref.FirstValue(refcore::kTitle), nullptr) << testing_support::ReadFileBytes(path);
  EXPECT_STREQ(ref.FirstValue(refcore::kTitle)->Text(), "Second title");
  // Goes back within the same session after its last record was read, so the position must take
  // effect over whatever state that read left behind.
  refcore::exports::SetPosition(in.get(), secondAt);
  refcore::exports::ReadRef(csljson::kFormat, in.get(), &ref);
  ASSERT_NE(ref.FirstValue(refcore::kTitle), nullptr);
  EXPECT_STREQ(ref.FirstValue(refcore::kTitle)->Text(), "Second title");
}

}  // namespace

