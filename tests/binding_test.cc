/*
 * Checks how a FormatLibrary loads a plug-in, calls its exports and lets go of it, first with
 * small libraries made for the tests, some of them lacking something, then with the real plug-ins.
 * Trouble shows in a message at load, in a status, and in a validity flag that also falls when an
 * export is found missing at its first use. Bound records share the library through a use count,
 * which decides when it is unloaded.
 */
#include "refcore/format_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "built_formats.h"
#include "refcore/layout_stamp.h"
#include "support.h"

namespace refcore {
namespace {

using testing_support::MessageCapture;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::TestLibraryPath;

TEST(FormatLibraryTest, MissingFileGivesExactlyOneMessage) {
  // Stands before the library because the constructor itself gives the message.
  MessageCapture messages;
  const std::string name = "/nonexistent/missing.so";
  FormatLibrary library(name.c_str());
  EXPECT_FALSE(library.IsValid());
  EXPECT_EQ(messages.messages(),
            std::vector<std::string>{name + ": Library invalid"});
  EXPECT_NE(std::string(library.LoadError()).find("missing.so"), std::string::npos)
      << library.LoadError();
  const Status status = library.LibraryStatus();
  EXPECT_EQ(status.code, StatusCode::kNotAPlugin);
  // rfind with position 0 can match at the start alone, so this asks whether the message begins
  // with the text; the loader's own words after it are left open.
  EXPECT_EQ(std::string(status.message).rfind(name + ": not a format plug-in: ", 0), 0u)
      << status.message;
  EXPECT_EQ(library.GetDescription(), nullptr);
  // With nothing loaded, the calls give null, 0 or false without a plug-in seeing the null
  // arguments, and they add no second message.
  EXPECT_EQ(library.GetPosition(nullptr), 0);
  EXPECT_FALSE(library.ReadRef(nullptr, nullptr));
  EXPECT_EQ(messages.messages().size(), 1u);
}

// A file that exists but cannot be loaded gives the same message as one that is missing.
TEST(FormatLibraryTest, FileThatIsNoLibrary) {
  MessageCapture messages;
  TempDir dir;
  const std::string path = dir.Write("text.so", "not a library\n");
  FormatLibrary library(path.c_str());
  EXPECT_FALSE(library.IsValid());
  EXPECT_EQ(messages.messages(),
            std::vector<std::string>{path + ": Library invalid"});
}

TEST(FormatLibraryTest, LibraryWithoutTheExportsLoadsButTurnsInvalid) {
  FormatLibrary library(TestLibraryPath("no_exports").c_str());
  EXPECT_TRUE(library.IsValid()) << "exports are not looked up at load, "
                                    "and a library without a layout stamp is not checked";
  EXPECT_STREQ(library.LoadError(), "");
  // The first call that needs an export: it finds none, returns null and clears the flag that was
  // set a moment before.
  EXPECT_EQ(library.GetExtension(), nullptr);
  EXPECT_FALSE(library.IsValid());
}

TEST(FormatLibraryTest, MissingExportsClearValidButOthersStillWork) {
  FormatLibrary library(TestLibraryPath("partial_plugin").c_str());
  ASSERT_TRUE(library.IsValid());
  TempDir dir;
  Session* session = library.OpenSession(dir.File("f").c_str());
  ASSERT_NE(session, nullptr);
  EXPECT_TRUE(library.IsValid());

  EXPECT_TRUE(library.LibraryStatus().ok());
  // 0 is also a true position at the start of a file, so the result alone does not show the
  // missing export; the flag and the status do.
  EXPECT_EQ(library.GetPosition(session), 0);
  EXPECT_FALSE(library.IsValid());
  EXPECT_STREQ(library.GetDescription(), "Test");
  EXPECT_FALSE(library.IsValid()) << "the flag is never set again";
  // The status still names GETPOSITION after the description was fetched with success, so a later
  // call that works does not wipe it.
  const Status status = library.LibraryStatus();
  EXPECT_EQ(status.code, StatusCode::kMissingExport);
  EXPECT_EQ(status.message, TestLibraryPath("partial_plugin") + " lacks the export GETPOSITION");

  // No CLOSESESSION: the binder closes the session itself (a leak checker
  // would see it otherwise).
  library.CloseSession(session);
}

TEST(FormatLibraryTest, PluginBuiltAgainstAnotherLayoutIsRefusedAndReleased) {
  MessageCapture messages;
  const std::string path = TestLibraryPath("foreign_layout_plugin");
  FormatLibrary library(path.c_str());
  EXPECT_FALSE(library.IsValid());
  EXPECT_EQ(messages.messages(), std::vector<std::string>{path + ": Library invalid"});
  // The stamp for the next layout version is worked out here just as the foreign plug-in's is
  // expected to be. The text takes 72 characters with both stamps at eight digits, so it fits.
  char expected[96];
  std::snprintf(expected, sizeof expected,
                "built against another refcore layout (stamp %08x, expected %08x)",
                static_cast<unsigned>(LayoutStamp(kLayoutVersion + 1)),
                static_cast<unsigned>(kLayoutStamp));
  EXPECT_STREQ(library.LoadError(), expected);
  EXPECT_EQ(library.LibraryStatus().code, StatusCode::kNotAPlugin);
  EXPECT_EQ(library.LibraryStatus().message, path + ": not a format plug-in: " + expected);
  // None of its exports is called, and it is no longer loaded.
  EXPECT_EQ(library.GetDescription(), nullptr);
  // Refused before any file is touched, so the name does not matter.
  EXPECT_EQ(library.OpenSession("unused"), nullptr);
  // RTLD_NOLOAD gives a handle only for a library that is already in the process, so null shows
  // that the refused one was released.
  EXPECT_EQ(dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD), nullptr);
  EXPECT_EQ(messages.messages().size(), 1u);
}

TEST(FormatLibraryTest, DrivesAPluginThroughItsExports) {
  FormatLibrary library(TestLibraryPath("test_plugin").c_str());
  ASSERT_TRUE(library.IsValid());
  EXPECT_STREQ(library.GetDescription(), "Test");
  EXPECT_STREQ(library.GetExtension(), "TST");

  TempDir dir;
  const std::string in = dir.Write("in", "A=one\r\n\r\nA=two\r\nB=x\r\n\r\n");
  Session* session = library.OpenSession(in.c_str());
  Reference ref;
  EXPECT_EQ(library.GetPosition(session), 0);
  EXPECT_TRUE(library.ReadRef(session, &ref));
  EXPECT_STREQ(ref.FirstValue(kTitle)->Text(), "one");
  const std::int32_t second = library.GetPosition(session);
  // "A=one" is 5 bytes, and its line end and the empty line are 2 each: the second record starts
  // at 9.
  EXPECT_EQ(second, 9);
  EXPECT_TRUE(library.ReadRef(session, &ref));
  EXPECT_STREQ(ref.FirstValue(kTitle)->Text(), "two");
  // Going back to the noted position gives the second record again, this time checked by its other
  // field.
  library.SetPosition(session, second);
  EXPECT_TRUE(library.ReadRef(session, &ref));
  EXPECT_STREQ(ref.FirstValue(kAuthors)->Text(), "x");
  // The failed read at the end also empties the record, so no value of the last one is left to be
  // taken for a new one.
  EXPECT_FALSE(library.ReadRef(session, &ref));
  EXPECT_EQ(ref.IsEmpty(), 1);
  library.CloseSession(session);

  const std::string out = dir.File("out");
  session = library.OpenSession(out.c_str());
  Reference written;
  written.AddValue(kCity, "city");
  EXPECT_TRUE(library.WriteRef(session, &written));
  // "C=city" is 6 bytes, with two line ends of 2 bytes each: 10.
  EXPECT_EQ(library.GetPosition(session), 10);
  library.CloseSession(session);
  // Read after the close, which is what writes out the bytes still buffered.
  EXPECT_EQ(ReadFileBytes(out), "C=city\r\n\r\n");
  EXPECT_TRUE(library.IsValid());
}

TEST(FormatLibraryTest, BoundRecordsReadAndWriteThroughTheirLibrary) {
  // Made with new because its life is governed by the use count: the creator holds one, given up
  // by Release at the end.
  auto* library = new FormatLibrary(TestLibraryPath("test_plugin").c_str());
  TempDir dir;
  const std::string in = dir.Write("in", "A=one\n");
  Session* session = library->OpenSession(in.c_str());
  {
    Reference ref;
    // Share adds a count to the creator's, which makes 2; the end of the block destroys the record
    // and takes it back to 1.
    ref.library = SharedRef<FormatLibrary>::Share(library);
    EXPECT_EQ(ref.ReadFrom(session), session);
    EXPECT_STREQ(ref.FirstValue(kTitle)->Text(), "one");
    EXPECT_EQ(ref.ReadFrom(session), session) << "also at the end of the file";
    EXPECT_EQ(library->useCount, 2);
  }
  EXPECT_EQ(library->useCount, 1);
  // The session is closed while the library is still loaded, since closing runs the plug-in's
  // code.
  library->CloseSession(session);
  Release(library);
}

TEST(FormatLibraryTest, LibraryStaysLoadedWhileABoundRecordLives) {
  auto* library = new FormatLibrary(TestLibraryPath("test_plugin").c_str());
  auto* ref = new Reference;
  // Adopt takes over the count that exists instead of adding one, so the record is now the sole
  // owner. The copy makes it 2, and the library goes with whichever record is deleted last.
  ref->library = SharedRef<FormatLibrary>::Adopt(library);  // the creator's count
  auto* copy = new Reference(*ref);
  EXPECT_EQ(library->useCount, 2);
  delete ref;
  EXPECT_STREQ(library->GetDescription(), "Test") << "still loaded";
  EXPECT_EQ(library->useCount, 1);
  delete copy;  // releases the library; ASan reports a leak otherwise
}

// Without a library there is nothing to read through: the result is null, and the record stays
// empty.
TEST(FormatLibraryTest, RecordWithoutBindingReadsNothing) {
  Reference ref;
  EXPECT_EQ(ref.ReadFrom(nullptr), nullptr);
  EXPECT_EQ(ref.IsEmpty(), 1);
}

}  // namespace
}  // namespace refcore

namespace refcore {
namespace {
using enum refcore::Field;

TEST(RealPluginsTest, EachLoadsNamesItselfAndRoundTrips) {
  // The identity texts hosts have always known these plug-ins by; every
  // plug-in gives its format's own.
  const std::map<std::string, std::pair<std::string, std::string>> known = {
      {"brimm", {"Refer", "REF"}},
      {"morvane", {"Morvane", "MED"}},
      {"zep", {"BIDS ZEP", "ZEP"}},
      {"kelpris", {"Chemical Abstracts", "CA"}},
  };
  for (const auto& built : testing_support::BuiltFormats()) {
    const char* module = built.module;
    FormatLibrary library(testing_support::PluginPath(module).c_str());
    ASSERT_TRUE(library.IsValid()) << module;
    // Checked at load, not merely let through for want of a stamp.
    const platform::LibraryHandle loaded =
        platform::LoadLibrary(testing_support::PluginPath(module).c_str());
    std::uint32_t stampSize = 0;
    const void* stamp =
        platform::FindLibraryNote(loaded, kLayoutNoteOwner, kLayoutNoteType, &stampSize);
    // Asserted before the stamp is read, so that the pointer is followed only when the note has
    // the size of a stamp.
    ASSERT_EQ(stampSize, sizeof kLayoutStamp) << module;
    EXPECT_EQ(*static_cast<const std::uint32_t*>(stamp), kLayoutStamp) << module;
    // Gives back the test's own handle; the FormatLibrary holds another, so the calls below still
    // reach the plug-in.
    platform::FreeLibrary(loaded);
    EXPECT_STREQ(library.GetDescription(), built.format->displayName);
    EXPECT_STREQ(library.GetExtension(), built.format->extension);
    // Plug-ins that are not in the table are held to their format's own texts alone.
    if (const auto identity = known.find(module); identity != known.end()) {
      EXPECT_EQ(library.GetDescription(), identity->second.first);
      EXPECT_EQ(library.GetExtension(), identity->second.second);
    }

    // A new directory for each plug-in, so that none reads records that another wrote.
    TempDir dir;
    const std::string path = dir.File("records");
    Session* out = library.OpenSession(path.c_str());
    Reference first, second;
    first.AddValue(kTitle, "First title");
    second.AddValue(kTitle, "Second title");
    EXPECT_TRUE(library.WriteRef(out, &first));
    EXPECT_TRUE(library.WriteRef(out, &second));
    EXPECT_GT(library.GetPosition(out), 0);
    // Closed through the library, so that the format can write what ends its file before the
    // records are read back.
    library.CloseSession(out);

    Session* in = library.OpenSession(path.c_str());
    Reference ref;
    library.ReadRef(in, &ref);
    // The position between the two records. The second is read on from here, then once more after
    // SetPosition, and both reads must give the same title; this also shows that a read replaces
    // what the record held.
    const std::int32_t secondAt = library.GetPosition(in);
    library.ReadRef(in, &ref);
    EXPECT_STREQ(ref.FirstValue(kTitle)->Text(), "Second title") << module;
    library.SetPosition(in, secondAt);
    library.ReadRef(in, &ref);
    EXPECT_STREQ(ref.FirstValue(kTitle)->Text(), "Second title") << module;
    library.CloseSession(in);
    EXPECT_TRUE(library.IsValid());
  }
}

}  // namespace
}  // namespace refcore
