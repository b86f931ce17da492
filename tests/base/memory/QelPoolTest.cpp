#include "support/CountingMemoryAPI.h"
#include <QelPool.h>
#include <QelPoison.h>
#include <gtest/gtest.h>
#include <support/LogCapture.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using Api = ZyTest::CountingMemoryAPI;

class QelPoolTest : public ::testing::Test {
 protected:
  // init must not rely on a cleared record
  QelPoolTest() { std::memset(&mPool, 0xCD, sizeof mPool); }
  void TearDown() override { EXPECT_EQ(Api::live, 0) << "blocks leaked"; }

  static long slotsOf(const QelPoolBlock* block, const QelPool& pool) {
    return static_cast<long>((block->end - block->first) / pool.stride);
  }
  std::vector<long> blockSizesNewestFirst() const {
    std::vector<long> sizes;
    for (const QelPoolBlock* b = mPool.block; b; b = b->next) sizes.push_back(slotsOf(b, mPool));
    return sizes;
  }

  ZyTest::CountingMemoryAPI mApi;
  QelPool mPool;
};

TEST_F(QelPoolTest, CountTwoGrowsToBlocksOfFourAndEight) {
  QelPoolInit(&mPool, 2, 16, 0);
  std::vector<void*> slots;
  for (int i = 0; i < 7; ++i) {
    slots.push_back(QelPoolGetStruct(&mPool));
    ASSERT_NE(slots.back(), nullptr);
    const std::vector<long> expected = i < 2 ? std::vector<long>{2} : i < 6 ? std::vector<long>{4, 2} : std::vector<long>{8, 4, 2};
    EXPECT_EQ(blockSizesNewestFirst(), expected) << "after get " << i + 1;
  }
  EXPECT_EQ(std::set<void*>(slots.begin(), slots.end()).size(), 7u) << "every slot distinct";
  QelPoolPutStruct(&mPool, slots[0]);
  QelPoolPutStruct(&mPool, slots[5]);
  EXPECT_EQ(QelPoolGetUsed(&mPool), 5);
  QelPoolTerm(&mPool);
}

TEST_F(QelPoolTest, ReturnedSlotsComeBackLastInFirstOut) {
  QelPoolInit(&mPool, 4, 8, 0);
  void* a = QelPoolGetStruct(&mPool);
  void* b = QelPoolGetStruct(&mPool);
  void* c = QelPoolGetStruct(&mPool);
  QelPoolPutStruct(&mPool, a);
  QelPoolPutStruct(&mPool, b);
  QelPoolPutStruct(&mPool, c);
  EXPECT_EQ(QelPoolGetStruct(&mPool), c);
  EXPECT_EQ(QelPoolGetStruct(&mPool), b);
  EXPECT_EQ(QelPoolGetStruct(&mPool), a);
  EXPECT_EQ(QelPoolGetUsed(&mPool), 3);
  QelPoolTerm(&mPool);
}

TEST_F(QelPoolTest, ResetKeepsOnlyTheNewestBlock) {
  QelPoolInit(&mPool, 2, 8, 0);
  for (int i = 0; i < 7; ++i) ASSERT_NE(QelPoolGetStruct(&mPool), nullptr);
  ASSERT_EQ(Api::live, 3);
  QelPoolPutStruct(&mPool, mPool.block->first);
  QelPoolReset(&mPool);
  EXPECT_EQ(Api::live, 1);
  EXPECT_EQ(blockSizesNewestFirst(), (std::vector<long>{8}));
  EXPECT_EQ(QelPoolGetUsed(&mPool), 0);
  // Served by bump from the first slot, not from the emptied free list.
  EXPECT_EQ(QelPoolGetStruct(&mPool), static_cast<void*>(mPool.block->first));
  // The block count kept its grown value: the next block holds 16.
  for (int i = 1; i < 9; ++i) ASSERT_NE(QelPoolGetStruct(&mPool), nullptr);
  EXPECT_EQ(blockSizesNewestFirst(), (std::vector<long>{16, 8}));
  QelPoolTerm(&mPool);
}

TEST_F(QelPoolTest, CountZeroLogsFailureWithTheDefaultName) {
  ZyTest::LogCapture log;
  QelPoolInit(&mPool, 0, 8, 0);
  EXPECT_TRUE(log.contains("Failed resizing pool (no name)\n", Zy::kLogDebug));
  EXPECT_EQ(mPool.block, nullptr);
  EXPECT_EQ(Api::live, 0);
  EXPECT_EQ(QelPoolGetStruct(&mPool), nullptr) << "a zero count can never make a block";
  QelPoolTerm(&mPool);
}

TEST_F(QelPoolTest, StructSizeAndStride) {
  struct Case {
    int size, align, structSize, stride;
  };
  const Case cases[] = {{1, 0, 8, 8}, {7, 0, 8, 8}, {8, 0, 8, 8}, {12, 0, 12, 12}, {12, 16, 12, 16},
                        {16, 16, 16, 16}, {20, 8, 20, 24}, {10, 6, 10, 12}};
  for (const Case& c : cases) {
    QelPoolInit(&mPool, 3, c.size, c.align);
    EXPECT_EQ(QelPoolGetStructSize(&mPool), c.structSize) << "size " << c.size << " align " << c.align;
    EXPECT_EQ(mPool.stride, c.stride) << "size " << c.size << " align " << c.align;
    char* first = static_cast<char*>(QelPoolGetStruct(&mPool));
    char* second = static_cast<char*>(QelPoolGetStruct(&mPool));
    EXPECT_EQ(second - first, c.stride);
    if (c.align) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % c.align, 0u);
    } else {
      EXPECT_EQ(first, reinterpret_cast<char*>(mPool.block) + 24) << "unaligned slots start behind the header";
    }
    QelPoolTerm(&mPool);
  }
}

TEST_F(QelPoolTest, AlignmentNotMultipleOfFourIsReportedWithTheDefaultName) {
  ZyTest::LogCapture log;
  QelPoolInit(&mPool, 4, 8, 6);
  EXPECT_EQ(log.count("QelPoolInit((no name)): Alignment must be a multiple of sizeof(unsigned int).\n"), 1u);
  // Slots at multiples of 6 still round-trip through the free list.
  void* a = QelPoolGetStruct(&mPool);
  void* b = QelPoolGetStruct(&mPool);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 6, 0u);
  QelPoolPutStruct(&mPool, a);
  QelPoolPutStruct(&mPool, b);
  EXPECT_EQ(QelPoolGetStruct(&mPool), b);
  EXPECT_EQ(QelPoolGetStruct(&mPool), a);
  QelPoolTerm(&mPool);
}

TEST_F(QelPoolTest, NameIsUsedAfterInit) {
  QelPoolInit(&mPool, 2, 8, 0);
  QelPoolSetPoolName(&mPool, "world cNodePool");
  EXPECT_STREQ(mPool.name, "world cNodePool");
  QelPoolTerm(&mPool);
}

TEST_F(QelPoolTest, ResizableGrowth) {
  // Factor 0 and increment 2: every further block holds 2 slots.
  QelPoolInitResizable(&mPool, 3, 8, 2, 0, 0.0f);
  for (int i = 0; i < 7; ++i) ASSERT_NE(QelPoolGetStruct(&mPool), nullptr);
  EXPECT_EQ(blockSizesNewestFirst(), (std::vector<long>{2, 2, 3}));
  // From now on: round(2 * 1.5) + 1 = 4.
  QelPoolSetResizable(&mPool, 1, 1.5f);
  ASSERT_NE(QelPoolGetStruct(&mPool), nullptr);
  EXPECT_EQ(blockSizesNewestFirst().front(), 4);
  QelPoolTerm(&mPool);
}

// NaN, infinite and negative factors mean nothing: the setter keeps the old growth and init makes
// no block. Every other growth keeps its meaning, also one that shrinks to blocks of no slots:
// then the pool hands out what its blocks held and no more. Factor 0 with a positive increment
// makes blocks of the increment.
TEST_F(QelPoolTest, GrowthIsRefusedOnlyForAFactorThatIsNotANumberAtLeastZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  constexpr int kUnbounded = -1;
  struct Case {
    int increment;
    float factor;
    const char* fault;  // null when the growth is accepted
    int slots;          // slots a pool of first count 2 hands out before null; kUnbounded: 64 and more
  } cases[] = {
      {0, nan, "is not a number >= 0", 0},   {0, -1.0f, "is not a number >= 0", 0},
      {5, -0.5f, "is not a number >= 0", 0}, {0, inf, "is not a number >= 0", 0},
      {0, -inf, "is not a number >= 0", 0},
      {0, 0.0f, nullptr, 2},                 // 2, then 0
      {0, 0.4f, nullptr, 3},                 // 2, 1, then 0
      {-1, 1.0f, nullptr, 3},                // 2, 1, then 0
      {-3, 2.0f, nullptr, 3},                // 2, 1, then -1
      {2, 0.0f, nullptr, kUnbounded},        {0, 0.5f, nullptr, kUnbounded},
      {-1, 2.0f, nullptr, kUnbounded},       {0, 1.0f, nullptr, kUnbounded},
      {0, 3.0f, nullptr, kUnbounded},
  };
  for (const Case& c : cases) {
    char text[160];
    std::snprintf(text, sizeof text, "growth factor %g with increment %d %s.\n", static_cast<double>(c.factor),
                  c.increment, c.fault ? c.fault : "");
    {
      ZyTest::LogCapture log;
      QelPoolInit(&mPool, 2, 8, 0);
      QelPoolSetResizable(&mPool, c.increment, c.factor);
      if (c.fault) {
        EXPECT_TRUE(log.contains(std::string("QelPoolSetResizable: ") + text, Zy::kLogDebug)) << text;
        EXPECT_EQ(mPool.growthFactor, 2.0f) << text;
        EXPECT_EQ(mPool.growthIncrement, 0) << text;
      } else {
        EXPECT_EQ(log.size(), 0u) << c.factor << " " << c.increment;
        EXPECT_EQ(mPool.growthFactor, c.factor);
        EXPECT_EQ(mPool.growthIncrement, c.increment);
      }
      QelPoolTerm(&mPool);
    }
    ZyTest::LogCapture log;
    QelPoolInitResizable(&mPool, 2, 8, c.increment, 0, c.factor);
    if (c.fault) {
      EXPECT_TRUE(log.contains(std::string("QelPoolInitResizable: ") + text, Zy::kLogDebug)) << text;
      EXPECT_EQ(mPool.block, nullptr) << text;
      EXPECT_EQ(QelPoolGetStruct(&mPool), nullptr) << text;
    } else {
      EXPECT_EQ(log.size(), 0u) << c.factor << " " << c.increment;
      const int gets = c.slots == kUnbounded ? 64 : c.slots;
      for (int i = 0; i < gets; ++i) ASSERT_NE(QelPoolGetStruct(&mPool), nullptr) << c.factor << " " << c.increment;
      if (c.slots != kUnbounded) {
        EXPECT_EQ(QelPoolGetStruct(&mPool), nullptr) << c.factor << " " << c.increment;
        EXPECT_EQ(QelPoolGetStruct(&mPool), nullptr) << "a pool grown to nothing stays empty";
        EXPECT_EQ(QelPoolGetUsed(&mPool), c.slots);
      }
    }
    QelPoolTerm(&mPool);
  }
}

// A growth that shrinks: blocks of 5, 2 and 1 slots, then none; the slots handed out stay
// usable and given back, they are handed out again.
TEST_F(QelPoolTest, ShrinkingGrowthHandsOutItsBlocksThenNull) {
  ZyTest::LogCapture log;
  QelPoolInitResizable(&mPool, 5, 16, 0, 0, 0.3f);
  EXPECT_EQ(log.size(), 0u);
  std::vector<void*> slots;
  for (int i = 0; i < 8; ++i) {
    slots.push_back(QelPoolGetStruct(&mPool));
    ASSERT_NE(slots.back(), nullptr) << "get " << i + 1;
    std::memset(slots.back(), i, 16);
  }
  EXPECT_EQ(blockSizesNewestFirst(), (std::vector<long>{1, 2, 5}));
  EXPECT_EQ(QelPoolGetStruct(&mPool), nullptr);
  EXPECT_EQ(QelPoolGetUsed(&mPool), 8);
  QelPoolPutStruct(&mPool, slots[3]);
  EXPECT_EQ(QelPoolGetStruct(&mPool), slots[3]);
  QelPoolTerm(&mPool);
}

TEST_F(QelPoolTest, LaterBlockFailureLeavesThePoolUsable) {
  QelPoolInit(&mPool, 2, 8, 0);
  void* a = QelPoolGetStruct(&mPool);
  void* b = QelPoolGetStruct(&mPool);
  Api::failAfter = 0;
  EXPECT_EQ(QelPoolGetStruct(&mPool), nullptr);
  EXPECT_EQ(QelPoolGetUsed(&mPool), 2);
  EXPECT_EQ(mPool.blockCount, 4) << "the grown count is kept";
  QelPoolPutStruct(&mPool, a);
  EXPECT_EQ(QelPoolGetStruct(&mPool), a);
  Api::failAfter = -1;
  void* c = QelPoolGetStruct(&mPool);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(blockSizesNewestFirst(), (std::vector<long>{8, 2})) << "the next attempt asks for a larger block";
  EXPECT_NE(c, b);
  QelPoolTerm(&mPool);
}

// The first block could not be had: a later get tries again instead of dereferencing no block.
TEST_F(QelPoolTest, GetAfterFailedFirstBlockRetries) {
  ZyTest::LogCapture log;
  Api::failAfter = 0;
  QelPoolInit(&mPool, 2, 8, 0);
  EXPECT_TRUE(log.contains("Failed resizing pool (no name)\n", Zy::kLogDebug));
  EXPECT_EQ(QelPoolGetStruct(&mPool), nullptr);
  Api::failAfter = -1;
  void* slot = QelPoolGetStruct(&mPool);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(blockSizesNewestFirst(), (std::vector<long>{2})) << "the first block keeps the init count";
  EXPECT_EQ(QelPoolGetUsed(&mPool), 1);
  QelPoolTerm(&mPool);
}

// count * stride beyond 32 bits must not wrap into a small block that slots run past.
TEST_F(QelPoolTest, HugeBlockIsAskedForInFullAndFailsCleanly) {
  ZyTest::LogCapture log;
  Api::failAfter = 0;  // record the request only
  QelPoolInit(&mPool, 1u << 30, 64, 0);  // 2^36 bytes: 0 in a 32-bit product
  ASSERT_EQ(Api::requests.size(), 1u);
  EXPECT_EQ(Api::requests.front(), (size_t(1) << 36) + 31);
  EXPECT_EQ(mPool.block, nullptr);
  EXPECT_TRUE(log.contains("Failed resizing pool (no name)\n", Zy::kLogDebug));
  QelPoolTerm(&mPool);
}

TEST_F(QelPoolTest, GrowthBeyondIntFailsLikeAnAllocation) {
  QelPoolInitResizable(&mPool, 2, 8, 0, 0, 2.0e9f);
  ASSERT_NE(QelPoolGetStruct(&mPool), nullptr);
  ASSERT_NE(QelPoolGetStruct(&mPool), nullptr);
  const size_t before = Api::requests.size();
  EXPECT_EQ(QelPoolGetStruct(&mPool), nullptr);
  EXPECT_EQ(Api::requests.size(), before) << "no allocation for a count that does not fit an int";
  EXPECT_EQ(QelPoolGetUsed(&mPool), 2);
  QelPoolTerm(&mPool);
}

TEST_F(QelPoolTest, NegativeSizeOrAlignmentMakesNoBlock) {
  ZyTest::LogCapture log;
  for (int size : {-1, INT_MIN}) {
    QelPoolInit(&mPool, 2, size, 0);
    EXPECT_EQ(mPool.block, nullptr);
    EXPECT_EQ(QelPoolGetStruct(&mPool), nullptr);
    QelPoolTerm(&mPool);
  }
  QelPoolInit(&mPool, 2, 8, -16);
  EXPECT_EQ(mPool.block, nullptr);
  EXPECT_EQ(QelPoolGetStruct(&mPool), nullptr);
  QelPoolTerm(&mPool);
  EXPECT_TRUE(log.contains("Failed resizing pool (no name)\n", Zy::kLogDebug));
}

TEST_F(QelPoolTest, TermForgetsEverySlot) {
  QelPoolInit(&mPool, 2, 8, 0);
  mPool.overflow = 1;
  QelPoolPutStruct(&mPool, QelPoolGetStruct(&mPool));
  QelPoolTerm(&mPool);
  EXPECT_EQ(mPool.block, nullptr);
  EXPECT_EQ(mPool.freeList, nullptr);
  EXPECT_EQ(mPool.used, 0);
  EXPECT_EQ(mPool.overflow, 0);
}

TEST_F(QelPoolTest, NullPoolIsRejected) {
  ZyTest::LogCapture log;
  QelPoolInit(nullptr, 2, 8, 0);
  EXPECT_EQ(QelPoolGetStruct(nullptr), nullptr);
  QelPoolPutStruct(nullptr, nullptr);
  QelPoolReset(nullptr);
  QelPoolTerm(nullptr);
  EXPECT_EQ(QelPoolGetUsed(nullptr), 0);
  EXPECT_TRUE(log.contains("QelPoolGetStruct: pool is null.\n", Zy::kLogDebug));
  QelPoolSetResizable(nullptr, 1, 2.0f);
  QelPoolSetPoolName(nullptr, "p");
  EXPECT_EQ(QelPoolGetStructSize(nullptr), 0);
  for (const char* text : {"QelPoolInitResizable: pool is null.\n", "QelPoolPutStruct: pool or struct is null.\n",
                           "QelPoolReset: pool is null.\n", "QelPoolTerm: pool is null.\n",
                           "QelPoolGetUsed: pool is null.\n", "QelPoolSetResizable: pool is null.\n",
                           "QelPoolSetPoolName: pool is null.\n", "QelPoolGetStructSize: pool is null.\n"})
    EXPECT_TRUE(log.contains(text, Zy::kLogDebug)) << text;
}

// A slot put back is poisoned in the AddressSanitizer build, its free-list link included: a
// read or a write after put is reported like a use after free.
TEST(QelPoolPoisoning, UseAfterPutIsReported) {
  if (!QEL_POISON_ENABLED) GTEST_SKIP() << "pools poison only in the AddressSanitizer build";
  for (int offset : {0, 24}) {  // the link's bytes and the slot's tail
    EXPECT_DEATH(
        {
          QelPool pool;
          QelPoolInit(&pool, 4, 32, 16);
          auto* slot = static_cast<volatile char*>(QelPoolGetStruct(&pool));
          QelPoolPutStruct(&pool, const_cast<char*>(slot));
          slot[offset] = 1;
        },
        "use-after-poison")
        << "offset " << offset;
  }
}

// A record's own mark, read after the record went back, is read without a report.
TEST(QelPoolPoisoning, AMarkInAPutSlotCanBeReadOnPurpose) {
  struct Record {
    void* link;  // where the pool keeps its free list
    int mark;
  };
  QelPool pool;
  QelPoolInit(&pool, 4, sizeof(Record), 16);
  auto* r = static_cast<Record*>(QelPoolGetStruct(&pool));
  r->mark = 42;
  QelPoolPutStruct(&pool, r);
  EXPECT_EQ(QelReadPoisoned(&r->mark), 42);
  QelPoolTerm(&pool);
}

// A memory table that writes over every block it takes back: in the AddressSanitizer build it
// finds any slot the pool left poisoned when it freed its blocks.
class ScribblingMemoryAPI {
 public:
  ScribblingMemoryAPI() : mSaved(QelMemoryAPI), mTable(*QelMemoryAPI) {
    sSizes.clear();
    mTable.create = [](size_t bytes) -> void* {
      void* p = QelMemoryAPI_create(bytes);
      if (p) sSizes[p] = bytes;
      return p;
    };
    mTable.destroy = [](void* p) {
      if (!p) return;
      std::memset(p, 0xDD, sSizes.at(p));
      sSizes.erase(p);
      QelMemoryAPI_destroy(p);
    };
    QelMemoryAPI = &mTable;
  }
  ~ScribblingMemoryAPI() { QelMemoryAPI = mSaved; }
  static size_t live() { return sSizes.size(); }

 private:
  static inline std::map<void*, size_t> sSizes;
  QelMemoryAPIStruct* mSaved;
  QelMemoryAPIStruct mTable;
};

// Slots that were put back are handed out again usable in full, by the free list and, after a
// reset, by bump; reset and term give the allocator blocks it may write over.
TEST(QelPoolPoisoning, ReusedSlotsAndFreedBlocksAreUsable) {
  ScribblingMemoryAPI memory;
  for (int align : {0, 16, 12}) {  // 12: slots that do not start on a multiple of 8
    QelPool pool;
    QelPoolInit(&pool, 2, 20, align);
    std::vector<void*> slots;
    for (int i = 0; i < 9; ++i) slots.push_back(QelPoolGetStruct(&pool));
    for (int i = 0; i < 9; i += 2) QelPoolPutStruct(&pool, slots[i]);
    for (int i = 0; i < 9; i += 2) std::memset(QelPoolGetStruct(&pool), 1, 20);
    for (void* slot : slots) QelPoolPutStruct(&pool, slot);
    QelPoolReset(&pool);  // older blocks freed; the newest one's slots come again by bump
    EXPECT_EQ(ScribblingMemoryAPI::live(), 1u) << "align " << align;
    for (int i = 0; i < 8; ++i) std::memset(QelPoolGetStruct(&pool), 2, 20);
    QelPoolTerm(&pool);
    EXPECT_EQ(ScribblingMemoryAPI::live(), 0u) << "align " << align;
  }
}

}  // namespace
