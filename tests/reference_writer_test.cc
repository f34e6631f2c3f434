// One way of writing for every target: a plug-in's format, CSL-JSON and
// BibTeX, each into a session that the writer closes.
#include "refcore/bibliography/reference_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "refcore/format_library.h"
#include "refcore/streams.h"
#include "support.h"

namespace refcore {
namespace {

using nlohmann::json;
using testing_support::FieldValues;
using testing_support::MessageCapture;
using testing_support::PluginPath;
using testing_support::TestLibraryPath;

// The second record has a value that BibTeX keeps only in the note.
const std::vector<FieldValues> kRecords = {
    {{kTitle, "Heart failure in the elderly"}, {kAuthors, "Smith, J."}, {kDate, "1994"}},
    {{kTitle, "Liver enzymes"}, {kDate, "2001"}, {kOther, "printed copy"}},
};

// Writes kRecords through `writer` into a string with LF line ends;
// `lastInNote` gets LastInNote after each record.
std::string WriteAll(ReferenceWriter& writer, std::vector<FieldSet>* lastInNote = nullptr) {
  std::string text;
  writer.Open(OpenStringSession(&text, LineEnd::kLf));
  for (const FieldValues& values : kRecords) {
    Reference ref;
    testing_support::Fill(ref, values);
    writer.Write(ref);
    if (lastInNote != nullptr) lastInNote->push_back(writer.LastInNote());
  }
  EXPECT_TRUE(writer.Close());
  EXPECT_FALSE(writer.Close()) << "the session is closed once";
  return text;
}

// The titles of the records that `text` reads back as through `library`.
std::vector<std::string> TitlesReadBack(FormatLibrary& library, const std::string& text) {
  std::vector<std::string> titles;
  ScopedSession session(library, OpenMemorySession(text));
  Reference ref;
  for (bool more = true; more;) {
    more = library.ReadRef(session.get(), &ref);  // false with the last record
    if (const ValueNode* title = ref.FirstValue(kTitle)) titles.push_back(title->Text());
  }
  return titles;
}

struct Target {
  const char* name;
  std::function<std::unique_ptr<ReferenceWriter>()> make;
  // Checks what the writer wrote of kRecords.
  std::function<void(const std::string& text)> check;
  FieldSet secondInNote;  // LastInNote after the second record
};

class ReferenceWriterTest : public testing::Test {
 protected:
  std::vector<Target> Targets() {
    return {
        {"plug-in", [this] { return ReferenceWriter::ForPlugin(brimm_); },
         [this](const std::string& text) {
           EXPECT_EQ(TitlesReadBack(brimm_, text),
                     (std::vector<std::string>{"Heart failure in the elderly", "Liver enzymes"}));
         },
         {}},
        {"CSL-JSON", [] { return ReferenceWriter::ForCslJson(); },
         [](const std::string& text) {
           const json items = json::parse(text);
           ASSERT_EQ(items.size(), 2u);
           EXPECT_EQ(items[0]["id"], "ref1");
           EXPECT_EQ(items[1]["id"], "ref2");
           EXPECT_EQ(items[1]["title"], "Liver enzymes");
         },
         {}},
        {"BibTeX", [] { return ReferenceWriter::ForBibtex(); },
         [](const std::string& text) {
           EXPECT_EQ(text.find("@misc{Smith1994,\n"), 0u) << text;
           EXPECT_NE(text.find("}\n\n@misc{Anon2001,\n"), std::string::npos) << text;
         },
         FieldSet().set(kOther)},
    };
  }

  FormatLibrary brimm_{PluginPath("brimm").c_str()};
};

TEST_F(ReferenceWriterTest, EveryTargetWritesItsFileIntoTheSession) {
  for (const Target& target : Targets()) {
    SCOPED_TRACE(target.name);
    const std::unique_ptr<ReferenceWriter> writer = target.make();
    std::vector<FieldSet> lastInNote;
    const std::string text = WriteAll(*writer, &lastInNote);
    EXPECT_EQ(text.find('\r'), std::string::npos) << "LF, the session's line end";
    target.check(text);
    EXPECT_EQ(lastInNote, (std::vector<FieldSet>{{}, target.secondInNote}))
        << "each record's own fields in the note, not the file's";
    // Opened again, the writer writes a file of its own: ids and keys
    // start again.
    EXPECT_EQ(WriteAll(*writer), text);
  }
}

TEST_F(ReferenceWriterTest, AWriterDroppedWithoutCloseClosesItsSession) {
  for (const Target& target : Targets()) {
    SCOPED_TRACE(target.name);
    const std::string whole = WriteAll(*target.make());
    std::string text;
    {
      std::unique_ptr<ReferenceWriter> writer = target.make();
      writer->Open(OpenStringSession(&text, LineEnd::kLf));
      for (const FieldValues& values : kRecords) {
        Reference ref;
        testing_support::Fill(ref, values);
        writer->Write(ref);
      }
    }
    EXPECT_EQ(text, whole) << "ended and written out as by Close";
  }
}

TEST_F(ReferenceWriterTest, NoSessionWritesNothingAndCloseSaysSo) {
  for (const Target& target : Targets()) {
    SCOPED_TRACE(target.name);
    const std::unique_ptr<ReferenceWriter> writer = target.make();
    writer->Open(nullptr);
    Reference ref;
    testing_support::Fill(ref, kRecords[0]);
    writer->Write(ref);
    EXPECT_FALSE(writer->Close());
  }
}

TEST(ReferenceWriterPluginTest, APluginWithoutWriteExportsFailsAtClose) {
  MessageCapture messages;  // the missing exports' messages
  FormatLibrary partial(TestLibraryPath("partial_plugin").c_str());
  ASSERT_TRUE(partial.IsValid());
  std::string text;
  const std::unique_ptr<ReferenceWriter> writer = ReferenceWriter::ForPlugin(partial);
  writer->Open(OpenStringSession(&text));
  Reference ref;
  testing_support::Fill(ref, kRecords[0]);
  writer->Write(ref);
  // The session is closed all the same (a leak checker would see it
  // otherwise).
  EXPECT_FALSE(writer->Close());
  EXPECT_EQ(text, "");
}

}  // namespace
}  // namespace refcore
