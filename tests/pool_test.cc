#include "refcore/pool.h"
#include "refcore/global_block.h"
#include "refcore/platform_testing.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support.h"

namespace refcore {
namespace {

using testing_support::MessageCapture;

std::uint16_t PrefixOf(const void* room) {
  const auto* bytes = static_cast<const unsigned char*>(room);
  return static_cast<std::uint16_t>(bytes[-2] | (bytes[-1] << 8));
}

// The lock count of the pool's block, read from the block's header.
int LocksOf(const GBlock& pool) {
  return (reinterpret_cast<const platform::GlobalBlockHeader*>(pool.Base()) - 1)->locks;
}

TEST(GBlockTest, FirstReservationFollowsItsPrefix) {
  GBlock pool(10000);
  EXPECT_EQ(pool.used(), 0u);
  void* room = pool.Add(80);
  EXPECT_EQ(room, pool.Base() + 2);
  EXPECT_EQ(pool.Base()[0], 80);
  EXPECT_EQ(pool.Base()[1], 0);
  EXPECT_EQ(pool.used(), 82u);
}

TEST(GBlockTest, AddCopiesExactlyTheGivenBytes) {
  GBlock pool(100);
  std::memset(pool.Base(), 'z', 100);
  auto* room = static_cast<unsigned char*>(pool.Add("abcd", 4));
  EXPECT_EQ(std::memcmp(room, "abcd", 4), 0);
  EXPECT_EQ(room[4], 'z') << "no NUL is added after the bytes";
  char out[8];
  std::memset(out, '#', sizeof out);
  GBlock::CopyOut(out, room);
  EXPECT_EQ(std::string(out, 8), "abcd####");
}

TEST(GBlockTest, ExtendGrowsTheLatestReservationInPlace) {
  GBlock pool(100);
  void* first = pool.Add(5);
  EXPECT_TRUE(pool.Extend(3));
  EXPECT_EQ(PrefixOf(first), 8);
  EXPECT_EQ(pool.used(), 10u);
  auto* second = static_cast<unsigned char*>(pool.Add(1));
  EXPECT_EQ(second, static_cast<unsigned char*>(first) + 8 + 2);
}

TEST(GBlockTest, NegativeExtendShrinks) {
  MessageCapture messages;
  GBlock pool(100);
  void* room = pool.Add(6);
  EXPECT_TRUE(pool.Extend(-2));
  EXPECT_EQ(PrefixOf(room), 4);
  EXPECT_EQ(pool.used(), 6u);
  // Shrinking below nothing would hand the room to the reservation before.
  EXPECT_FALSE(pool.Extend(-5));
  EXPECT_EQ(PrefixOf(room), 4);
  EXPECT_EQ(pool.used(), 6u);
  EXPECT_EQ(messages.messages(),
            std::vector<std::string>{"Memory manager: Can't extend!"});
}

TEST(GBlockTest, FillingExactlyToCapacityIsQuiet) {
  MessageCapture messages;
  GBlock pool(100);
  pool.Add(48);
  pool.Add(48);  // 50 + 50 bytes with prefixes
  EXPECT_EQ(pool.used(), 100u);
  EXPECT_TRUE(messages.messages().empty());

  void* room = pool.Add(0);
  EXPECT_EQ(messages.messages(),
            std::vector<std::string>{"Memory manager: Can't add!"});
  EXPECT_EQ(pool.used(), 100u);
  EXPECT_FALSE(pool.Holds(room));
}

TEST(GBlockTest, FailedAddHandsOutScratchOutsideThePool) {
  MessageCapture messages;
  GBlock pool(64);
  void* kept = pool.Add("keep", 4);
  std::vector<unsigned char> before(pool.Base(), pool.Base() + 64);
  // A caller that writes what it asked for must not touch the pool.
  auto* room = static_cast<unsigned char*>(pool.Add(1000));
  std::memset(room, 0xAB, 1000);
  EXPECT_EQ(std::vector<unsigned char>(pool.Base(), pool.Base() + 64), before);
  EXPECT_EQ(pool.used(), 6u);
  EXPECT_TRUE(pool.Holds(kept));
  EXPECT_FALSE(pool.Holds(room));

  EXPECT_FALSE(pool.Extend(100));
  EXPECT_EQ(pool.used(), 6u);
  EXPECT_EQ(PrefixOf(kept), 4);
  EXPECT_EQ(messages.messages(),
            (std::vector<std::string>{"Memory manager: Can't add!",
                                      "Memory manager: Can't extend!"}));
}

// A pair reservation leaves the pool exactly as two Adds would, or, when
// the two do not both fit, leaves it untouched and silent.
TEST(GBlockTest, AddPairIsTwoAddsOrNothing) {
  const struct {
    std::uint32_t capacity, first, second;
    bool fits;
  } cases[] = {
      {100, 8, 84, true},   // ends exactly at the end of the block
      {100, 8, 85, false},  // the first would still fit alone
      {100, 94, 0, false},
      {0xFFFF, 8, 0x10000, false},
  };
  for (const auto& c : cases) {
    MessageCapture messages;
    GBlock pair(c.capacity), single(c.capacity);
    pair.Add("ab", 2);
    single.Add("ab", 2);
    void* first = nullptr;
    void* second = nullptr;
    EXPECT_EQ(pair.AddPair(c.first, c.second, &first, &second), c.fits) << c.second;
    if (c.fits) {
      // The same offsets in both blocks.
      auto offset = [](void* room, const GBlock& pool) {
        return static_cast<unsigned char*>(room) - pool.Base();
      };
      void* singleFirst = single.Add(c.first);
      void* singleSecond = single.Add(c.second);
      EXPECT_EQ(offset(first, pair), offset(singleFirst, single));
      EXPECT_EQ(offset(second, pair), offset(singleSecond, single));
      // The rooms hold what the blocks held before (a recycled block holds
      // anything): filled alike, so that the prefixes are what is compared.
      for (void* room : {first, singleFirst}) std::memset(room, 'f', c.first);
      for (void* room : {second, singleSecond}) std::memset(room, 's', c.second);
      EXPECT_EQ(std::memcmp(pair.Base(), single.Base(), single.used()), 0);
      EXPECT_EQ(pair.LastRoom(), second);
    }
    EXPECT_EQ(pair.used(), c.fits ? single.used() : 4u);
    EXPECT_TRUE(messages.messages().empty());
    EXPECT_EQ(LocksOf(pair), 0) << "every operation unlocks what it locked";
  }
}

TEST(GBlockTest, ResetStartsAgainInANewBlock) {
  GBlock pool(100);
  pool.Add(30);
  pool.Reset();
  EXPECT_EQ(pool.used(), 0u);
  EXPECT_EQ(pool.Add(4), pool.Base() + 2);
}

TEST(GBlockTest, PoolWithoutBlockNeverWrites) {
  MessageCapture messages;
  platform::FailNextGlobalAllocs(1);
  GBlock pool(100);
  EXPECT_EQ(messages.messages(),
            std::vector<std::string>{"jklj: GBlock failed"});
  EXPECT_EQ(pool.Base(), nullptr);
  auto* room = static_cast<unsigned char*>(pool.Add("abc", 3));
  std::memset(room, 1, 3);
  pool.Extend(2);
  EXPECT_EQ(pool.used(), 0u);
  EXPECT_FALSE(pool.Holds(room));
  EXPECT_EQ(messages.messages().size(), 3u);

  // A failed Reset shows nothing; the next Reset can take a block again.
  messages.clear();
  platform::FailNextGlobalAllocs(1);
  pool.Reset();
  EXPECT_TRUE(messages.messages().empty());
  pool.Reset();
  EXPECT_NE(pool.Base(), nullptr);
}

// A pool past 64 KiB: reservations lie anywhere in it, each still behind
// its 16-bit prefix, which no reservation or extension may overflow.
TEST(GBlockTest, LargePoolKeepsEveryReservationWithinItsPrefix) {
  MessageCapture messages;
  GBlock pool(2 << 20);
  void* room = nullptr;
  for (int i = 0; i < 20; ++i) room = pool.Add(GBlock::kMaxReservation);
  EXPECT_EQ(pool.used(), 20u * (0xFFFF + 2));
  EXPECT_TRUE(pool.Holds(room));
  EXPECT_EQ(static_cast<unsigned char*>(room), pool.Base() + 19 * 0x10001 + 2);
  EXPECT_EQ(PrefixOf(room), 0xFFFF);
  EXPECT_TRUE(messages.messages().empty());

  pool.Extend(1);  // 0x10000 would read back as 0
  EXPECT_EQ(PrefixOf(room), 0xFFFF);
  EXPECT_FALSE(pool.Holds(pool.Add(GBlock::kMaxReservation + 1)));
  EXPECT_EQ(pool.used(), 20u * (0xFFFF + 2));
  EXPECT_EQ(messages.messages(),
            (std::vector<std::string>{"Memory manager: Can't extend!",
                                      "Memory manager: Can't add!"}));

  pool.Add(10);
  pool.Extend(-10);
  pool.Extend(0xFFFF);
  EXPECT_EQ(PrefixOf(pool.LastRoom()), 0xFFFF);
  EXPECT_EQ(messages.messages().size(), 2u);
}

TEST(GBlockTest, CapacityBeyondWhatLinksSpanGetsNoBlock) {
  MessageCapture messages;
  const long before = platform::LiveGlobalBlocks();
  GBlock pool(GBlock::kMaxCapacity + 1u);
  EXPECT_EQ(pool.Base(), nullptr);
  EXPECT_FALSE(pool.Holds(pool.Add(4)));
  pool.Reset();
  EXPECT_EQ(pool.Base(), nullptr);
  EXPECT_EQ(platform::LiveGlobalBlocks(), before);
  EXPECT_EQ(messages.messages(),
            (std::vector<std::string>{"jklj: GBlock failed",
                                      "Memory manager: Can't add!"}));
}

TEST(GBlockTest, DestructionReleasesTheBlock) {
  const long before = platform::LiveGlobalBlocks();
  {
    GBlock pool(100);
    pool.Reset();
    EXPECT_EQ(platform::LiveGlobalBlocks(), before + 1);
  }
  EXPECT_EQ(platform::LiveGlobalBlocks(), before);
}

}  // namespace
}  // namespace refcore
