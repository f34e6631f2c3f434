/*
 * Checks how a Reference keeps field values in a pool of fixed size: trimming, order within a
 * field, joining, exact byte budgets, refusal when room runs out, copying and printing. AddValue
 * and AppendToLast fill the pool, FirstValue and Next walk it field by field, and Clear starts it
 * afresh. The budgets rest on one sum: 82 bytes for an empty record, and for each added value its
 * trimmed length plus 13. A change to the pool's layout therefore breaks several of the numbers
 * below together.
 */
#include "refcore/record.h"
#include "refcore/platform_testing.h"
#include "refcore/pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "built_formats.h"
#include "refcore/format_library.h"
#include "support.h"

namespace refcore {
namespace {

using testing_support::FieldValues;
using testing_support::MessageCapture;
using testing_support::ValuesOf;
using enum refcore::Field;

// Line ends are not blanks here: "\r\nx\r" comes back unchanged, so a caller that wants them gone
// must strip them itself. A text of blanks alone gives "", not null.
TEST(TrimBlanksTest, TrimsOnlyBlanksAndTabsAtBothEnds) {
  const struct {
    const char* input;
    const char* expected;
  } cases[] = {
      {"  Smith J\t", "Smith J"},
      {"   ", ""},
      {"", ""},
      {"\t a b \t", "a b"},
      {"\r\nx\r", "\r\nx\r"},
      {"x", "x"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(TrimBlanks(c.input), c.expected) << '"' << c.input << '"';
  }
}

// 20000 characters are twice what a default record's pool holds, so trimming must not be bound by
// the record's budget.
TEST(TrimBlanksTest, KeepsLongTextsWhole) {
  const std::string text = " " + std::string(20000, 'a') + " ";
  EXPECT_EQ(std::string(TrimBlanks(text.c_str())), std::string(20000, 'a'));
}

TEST(ReferenceTest, NewAndClearedRecordsAreEmpty) {
  Reference ref;
  EXPECT_EQ(ref.IsEmpty(), 1);
  ref.AddValue(kJournal, "x");
  EXPECT_EQ(ref.IsEmpty(), 0);
  ref.Clear();
  EXPECT_EQ(ref.IsEmpty(), 1);
  for (FieldIndex field = 0; field < kFieldCount; ++field) {
    EXPECT_EQ(ref.FirstValue(field), nullptr) << field;
  }
  // Clear must give back the node and text of "x" too, down to the 82 bytes that an empty record
  // takes.
  EXPECT_EQ(ref.Pool()->used(), 82u);
}

// ValuesOf lists by field, not by time of adding: the title comes first although an author went in
// before it. Within a field the order of the calls stays.
TEST(ReferenceTest, AddValueTrimsAndKeepsOrderPerField) {
  Reference ref;
  ref.AddValue(kAuthors, "  Smith J\t");
  ref.AddValue(kTitle, "A title");
  ref.AddValue(kAuthors, "Jones A");
  ref.AddValue(kKeywords, "   ");
  EXPECT_EQ(ValuesOf(ref), (FieldValues{{kTitle, "A title"},
                                        {kAuthors, "Smith J"},
                                        {kAuthors, "Jones A"},
                                        {kKeywords, ""}}));
}

// Appending to a field starts from where its last value was left; that
// place must follow the record through Clear and through values refused for
// want of room.
TEST(ReferenceTest, ManyValuesPerFieldKeepTheirOrderAcrossClearAndRefusals) {
  MessageCapture messages;
  Reference ref;
  for (int round = 0; round < 3; ++round) {
    ref.Clear();
    FieldValues expected;
    for (int i = 0; i < 200; ++i) {
      const std::string text = std::to_string(round) + "-" + std::to_string(i);
      ref.AddValue(static_cast<FieldIndex>(i % 3), text.c_str());
      expected.push_back({static_cast<FieldIndex>(i % 3), text});
    }
    // 200 values take about 3000 bytes; a value near the room left is
    // refused, and the next ones still land at the ends of their fields.
    const std::string large(Reference::kPoolCapacity - ref.Pool()->used() - 12, 'x');
    // One byte too long: a value takes its length plus 13, and this length is the room left less
    // 12. The short "after" needs only 18 bytes and must still go in behind the refused value.
    ref.AddValue(kAuthors, large.c_str());
    ref.AddValue(kTitle, "after");
    expected.push_back({kTitle, "after"});
    // The expected values were noted in the order of adding; a stable sort by field groups them as
    // ValuesOf does and leaves the order within each field alone.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    EXPECT_EQ(ValuesOf(ref), expected) << "round " << round;
  }
  EXPECT_FALSE(messages.messages().empty());
}

// A value trimmed to nothing still gets a node with the text "", so IsEmpty asks whether a value
// was added, not whether there is text to show.
TEST(ReferenceTest, BlankValueStillCountsAsAValue) {
  Reference ref;
  ref.AddValue(kAuthors, "   ");
  EXPECT_EQ(ref.IsEmpty(), 0);
  ASSERT_NE(ref.FirstValue(kAuthors), nullptr);
  EXPECT_STREQ(ref.FirstValue(kAuthors)->Text(), "");
}

TEST(ReferenceTest, AppendToLastJoinsWithOneBlank) {
  Reference ref;
  ref.AddValue(kAbstract, "first line");
  EXPECT_STREQ(ref.AppendToLast(kAbstract, " second "), "first line second");
  EXPECT_EQ(ValuesOf(ref), (FieldValues{{kAbstract, "first line second"}}));
  // "first line" took 23 bytes and the append adds 8, which makes 31 above the base. A fresh value
  // of the same 17 characters would take 30, so an extended text is not charged like a new one.
  EXPECT_EQ(ref.Pool()->used(), 82u + 10 + 11 + 2 + 8);
}

TEST(ReferenceTest, AppendToLastOfAnOlderValueMovesItInsteadOfOverwriting) {
  Reference ref;
  ref.AddValue(kTitle, "title");
  ref.AddValue(kAuthors, "author");
  // "author" was stored after "title", so the title can't simply grow where it lies: the added
  // characters would run into the author's bytes. The joined text must still show up as the
  // title's only value.
  EXPECT_STREQ(ref.AppendToLast(kTitle, "more"), "title more");
  EXPECT_EQ(ValuesOf(ref), (FieldValues{{kTitle, "title more"}, {kAuthors, "author"}}));
}

// With no value to extend, the append acts as AddValue, trimming included.
TEST(ReferenceTest, AppendToLastOfAnEmptyFieldAddsTheText) {
  Reference ref;
  EXPECT_STREQ(ref.AppendToLast(kBook, " x "), "x");
  EXPECT_EQ(ValuesOf(ref), (FieldValues{{kBook, "x"}}));
}

TEST(ReferenceTest, FieldsOutsideTheTableAreIgnored) {
  Reference ref;
  // The table has 20 fields, so 20 is the first index past its end and -1 the last before its
  // start. Neither may touch the pool or make the record count as filled.
  EXPECT_EQ(ref.AddValue(20, "x"), nullptr);
  EXPECT_EQ(ref.AddValue(-1, "x"), nullptr);
  EXPECT_EQ(ref.FirstValue(-1), nullptr);
  EXPECT_EQ(ref.FirstValue(20), nullptr);
  EXPECT_EQ(ref.IsEmpty(), 1);
}

TEST(ReferenceTest, PoolBudgetHolds87ValuesOf100Characters) {
  MessageCapture messages;
  Reference ref;
  const std::string value(100, 'v');
  for (int i = 0; i < 87; ++i) ref.AddValue(kAbstract, value.c_str());
  EXPECT_TRUE(messages.messages().empty());
  EXPECT_EQ(ref.RefusedValues(), 0u);
  // 82 + 87 * 113 = 9913, which leaves 87 of the 10000 bytes: too few for another 113.
  EXPECT_EQ(ref.Pool()->used(), 82u + 87 * 113);

  // The 88th node still fits; its text does not. Every refused value
  // counts, while the message says each kind of failure.
  ref.AddValue(kAbstract, value.c_str());
  EXPECT_EQ(messages.messages(),
            std::vector<std::string>{"Memory manager: Can't add!"});
  EXPECT_EQ(ref.RefusedValues(), 1u);
  ref.AddValue(kAbstract, value.c_str());
  // The title has no value yet, so this append turns into an add; its refusal is the third one
  // counted.
  ref.AppendToLast(kTitle, value.c_str());
  EXPECT_EQ(ref.RefusedValues(), 3u);
  EXPECT_LE(ref.Pool()->used(), ref.Pool()->capacity());
  int count = 0;
  for (const ValueNode* node = ref.FirstValue(kAbstract); node; node = node->Next()) {
    EXPECT_EQ(std::string(node->Text()), value);
    ++count;
  }
  EXPECT_EQ(count, 87);
  ref.Clear();
  EXPECT_EQ(ref.RefusedValues(), 0u);
}

TEST(ReferenceTest, PoolFilledExactlyToCapacityIsQuiet) {
  MessageCapture messages;
  Reference ref;
  // 82 + 13 * 3 values of 10 characters + a last value filling the rest.
  for (int i = 0; i < 3; ++i) ref.AddValue(kTitle, "0123456789");
  // 10000 - 82 - 69 - 13 = 9836 characters, so the last value's final byte is also the pool's.
  // Filling up to the limit must not count as overflow.
  const std::size_t rest = 10000 - 82 - 3 * 23 - 13;
  ref.AddValue(kAbstract, std::string(rest, 'r').c_str());
  EXPECT_EQ(ref.Pool()->used(), 10000u);
  EXPECT_TRUE(messages.messages().empty());
  EXPECT_EQ(std::string(ref.FirstValue(kAbstract)->Text()).size(), rest);
}

TEST(ReferenceTest, LongestValueThatFitsIsStoredWhole) {
  Reference ref;
  const std::string value(10000 - 82 - 13, 'w');
  // Untrimmed, the text would need 9908 + 13 = 9921 bytes where 9918 are free. It fits only
  // because the blanks are dropped before room is taken.
  ref.AddValue(kAbstract, ("  " + value + "\t").c_str());
  ASSERT_NE(ref.FirstValue(kAbstract), nullptr);
  EXPECT_EQ(std::string(ref.FirstValue(kAbstract)->Text()), value);
}

TEST(ReferenceTest, ValueLargerThanAnyPoolIsRefusedSafely) {
  MessageCapture messages;
  Reference ref;
  ref.AddValue(kTitle, "kept");
  ref.AddValue(kAbstract, std::string(100000, 'x').c_str());
  EXPECT_EQ(ValuesOf(ref), (FieldValues{{kTitle, "kept"}}));
  // The report is the same as for a full pool, so its wording does not tell a text that is too
  // long from one that came too late.
  EXPECT_EQ(messages.messages(),
            std::vector<std::string>{"Memory manager: Can't add!"});
}

// A host may give a record a larger pool; the default record keeps the
// budget above, and a copy takes its source's size.
TEST(ReferenceTest, LargerPoolHoldsWhatTheDefaultCannot) {
  MessageCapture messages;
  Reference ref(1 << 20);
  EXPECT_EQ(ref.Pool()->capacity(), 1u << 20);
  EXPECT_EQ(Reference().Pool()->capacity(), Reference::kPoolCapacity);
  EXPECT_EQ(Reference(ref).Pool()->capacity(), 1u << 20);
  const std::string value(100, 'v');
  for (int round = 0; round < 2; ++round) {
    ref.Clear();
    // 250 values for each of the 20 fields, 565082 bytes with the base: far more than a 16-bit
    // offset can span. The second round shows that Clear makes the whole pool usable again.
    for (int i = 0; i < 5000; ++i) ref.AddValue(static_cast<FieldIndex>(i % 20), value.c_str());
    // The links of the first values reach across the whole filled pool.
    int count = 0;
    for (FieldIndex field = 0; field < kFieldCount; ++field) {
      for (const ValueNode* node = ref.FirstValue(field); node; node = node->Next()) {
        EXPECT_EQ(node->Text(), value);
        ++count;
      }
    }
    EXPECT_EQ(count, 5000);
    EXPECT_EQ(ref.Pool()->used(), 82u + 5000 * 113);
  }
  // The longest single value is still what a 16-bit prefix describes.
  const std::string longest(GBlock::kMaxReservation - 1, 'w');
  ASSERT_NE(ref.AddValue(kAbstract, longest.c_str()), nullptr);
  // A failed append returns the old text unchanged, not null, so the result alone does not show
  // the refusal; RefusedValues does. Over 400000 bytes are still free here, so it is the length
  // that is refused, not the room.
  EXPECT_EQ(ref.AppendToLast(kAbstract, "more"), longest);
  EXPECT_EQ(ref.AddValue(kAbstract, (longest + "w").c_str()), nullptr);
  EXPECT_EQ(ref.RefusedValues(), 2u);
  EXPECT_EQ(messages.messages(),
            (std::vector<std::string>{"Memory manager: Can't extend!",
                                      "Memory manager: Can't add!"}));
}

// The mark belongs to the record object, not to its values: emptying the record keeps it, while a
// copy starts unmarked.
TEST(ReferenceTest, MarkSurvivesClearButNotCopy) {
  Reference ref;
  EXPECT_EQ(ref.SetMarked(1), 1);
  ref.Clear();
  EXPECT_EQ(ref.IsMarked(), 1);
  Reference copy(ref);
  EXPECT_EQ(copy.IsMarked(), 0);
}

TEST(ReferenceTest, CopySharesTheBindingButNotTheValues) {
  MessageCapture messages;  // the binding below does not load
  auto* library = new FormatLibrary("/nonexistent/plugin.so");
  {
    Reference ref;
    // Adopt takes over the count that the new library starts with instead of adding one. That is
    // why the copy below brings useCount to 2, not 3.
    ref.library = SharedRef<FormatLibrary>::Adopt(library);  // the creator's count
    ref.AddValue(kTitle, "title");
    {
      Reference copy(ref);
      EXPECT_EQ(copy.library.get(), library);
      EXPECT_EQ(library->useCount, 2);
      EXPECT_EQ(copy.IsEmpty(), 1);
      EXPECT_EQ(copy.FirstValue(kTitle), nullptr);
    }
    EXPECT_EQ(library->useCount, 1);
  }
  // The last record released the library: nothing leaks (checked by ASan).
}

TEST(ReferenceTest, RecordWithoutPoolBlockStaysEmpty) {
  MessageCapture messages;
  // Only the next allocation fails, so this must stand right before the record that is to go
  // without a block; the records made later get theirs.
  platform::FailNextGlobalAllocs(1);
  Reference ref;
  EXPECT_EQ(ref.AddValue(kTitle, "x"), nullptr);
  EXPECT_EQ(ref.RefusedValues(), 1u);
  EXPECT_EQ(ref.IsEmpty(), 1);
  EXPECT_EQ(ref.FirstValue(kTitle), nullptr);
  EXPECT_EQ(ref.PoolEnd(), nullptr);
  // Every writer takes such a record as an empty one.
  for (const auto& built : testing_support::BuiltFormats()) {
    Reference empty;
    // Compares with the output of a sound empty record rather than a fixed text, since each format
    // may write something of its own for no values.
    EXPECT_EQ(testing_support::WriteOne(*built.format, ref),
              testing_support::WriteOne(*built.format, empty))
        << built.module;
  }
  ref.Clear();  // a new block: the record works again
  ref.AddValue(kTitle, "x");
  EXPECT_EQ(ValuesOf(ref), (FieldValues{{kTitle, "x"}}));
  // PoolEnd is one past the last byte of the block, so it marks a limit and is not to be read
  // through.
  EXPECT_EQ(ref.PoolEnd(),
            reinterpret_cast<const char*>(ref.Pool()->Base()) + Reference::kPoolCapacity);
}

// Fields without values get no heading, so an empty record prints nothing at all. Each value
// stands on a line of its own after a tab, and a blank line closes each field.
TEST(ReferenceTest, DumpListsFieldsWithValues) {
  Reference ref;
  std::ostringstream empty;
  ref.Dump(empty);
  EXPECT_EQ(empty.str(), "");
  ref.AddValue(kTitle, "A");
  ref.AddValue(kAuthors, "X");
  ref.AddValue(kAuthors, "Y");
  std::ostringstream out;
  ref.Dump(out);
  EXPECT_EQ(out.str(), "Title:\n\tA\n\nAuthor(s):\n\tX\n\tY\n\n");
}

}  // namespace
}  // namespace refcore
