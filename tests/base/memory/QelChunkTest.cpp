/*
 * Checks a QelChunk in its two modes: memory it allocates and enlarges itself, and memory lent by
 * the caller, which it neither grows nor frees. In both modes a request returns the same aligned
 * start as long as it fits. One that doesn't fit grows the owned block, or goes to the overflow
 * callback when the memory is the caller's, and null comes back if neither helps. The tests force
 * allocation failures through Api::failAfter and watch Api::live to see which blocks are still
 * held.
 */
#include <QelChunk.h>
#include <gtest/gtest.h>
#include <support/LogCapture.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "support/CountingMemoryAPI.h"

namespace {

using Api = ZyTest::CountingMemoryAPI;

// Every test ends with a leak check: the destructor body destroys the chunk and then expects no
// live block. Members outlive that body, so mApi still exists while the chunk is freed. Tests that
// destroy the chunk themselves also rely on a second destroy being harmless.
class QelChunkTest : public ::testing::Test {
 protected:
  QelChunkTest() { QelChunkInit(&mChunk); }
  ~QelChunkTest() override {
    QelChunkDestroy(&mChunk);
    EXPECT_EQ(Api::live, 0);
  }
  ZyTest::CountingMemoryAPI mApi;
  QelChunk mChunk;
};

bool aligned(const void* p, int a) { return reinterpret_cast<uintptr_t>(p) % static_cast<uintptr_t>(a) == 0; }

TEST_F(QelChunkTest, InitClearsEverything) {
  EXPECT_EQ(mChunk.block, nullptr);
  EXPECT_EQ(mChunk.usableSize, 0u);
  EXPECT_EQ(mChunk.selfGrowing, 0);
  EXPECT_EQ(QelChunkGetOverflowCB(&mChunk), nullptr);
  EXPECT_EQ(QelChunkGetMem(&mChunk, 8), nullptr);
  // The high-water mark records what was asked for, not what was granted: the refused request for
  // 8 bytes still counts.
  EXPECT_EQ(QelChunkGetMaxUsed(&mChunk), 8u);
}

TEST_F(QelChunkTest, SelfGrowingChunkGrowsToTheRequest) {
  QelChunkSetAuto(&mChunk, 10, 16);  // as the solvers make it
  // 10 bytes plus 16 of alignment slack, so that 10 usable bytes remain wherever the aligned start
  // falls.
  EXPECT_EQ(mChunk.blockSize, 26u);
  EXPECT_EQ(QelChunkGetAlignment(&mChunk), 16);
  void* small = QelChunkGetMem(&mChunk, 8);
  ASSERT_NE(small, nullptr);
  EXPECT_TRUE(aligned(small, 16));
  EXPECT_EQ(QelChunkGetMem(&mChunk, 10), small) << "a request that fits returns the same memory";
  EXPECT_EQ(QelChunkGetMaxUsed(&mChunk), 10u);
  char* big = static_cast<char*>(QelChunkGetMem(&mChunk, 4000));
  ASSERT_NE(big, nullptr);
  EXPECT_TRUE(aligned(big, 16));
  // Growth goes to exactly the request plus the alignment, 4000 + 16, with no doubling.
  EXPECT_EQ(mChunk.blockSize, 4016u);
  EXPECT_GE(mChunk.usableSize, 4000u);
  std::memset(big, 1, 4000);  // all of it is usable
  EXPECT_EQ(QelChunkGetMaxUsed(&mChunk), 4000u);
  // A smaller request afterwards neither shrinks the block nor lowers the high-water mark.
  EXPECT_EQ(QelChunkGetMem(&mChunk, 100), big);
  EXPECT_EQ(QelChunkGetMaxUsed(&mChunk), 4000u);
}

// A growth that fails keeps the old block: nothing leaks and the old memory stays usable.
TEST_F(QelChunkTest, FailedGrowthKeepsTheOldBlock) {
  ZyTest::LogCapture log;
  QelChunkSetAuto(&mChunk, 64, 16);
  void* before = QelChunkGetMem(&mChunk, 64);
  // A shallow copy, used only to compare pointers and sizes; the block still belongs to mChunk.
  const QelChunk saved = mChunk;
  Api::failAfter = 0;
  EXPECT_EQ(QelChunkGetMem(&mChunk, (uint64_t(5) << 30)), nullptr);
  Api::failAfter = -1;
  // The old size is the whole block, 64 + 16 = 80, while the new size is the bare request, 5 *
  // 2^30. It also shows that the size is not cut to 32 bits.
  EXPECT_TRUE(log.contains(
      "QelChunkGetMem: Could not allocate memory to resize QelChunk: old size = 80 new size = 5368709120\n",
      Zy::kLogError));
  EXPECT_EQ(mChunk.block, saved.block);
  EXPECT_EQ(mChunk.blockSize, saved.blockSize);
  EXPECT_EQ(mChunk.usableSize, saved.usableSize);
  EXPECT_EQ(QelChunkGetMem(&mChunk, 64), before);
}

// A chunk whose block could not be had offers nothing, and the next request tries again.
TEST_F(QelChunkTest, FailedSetAutoLeavesNothingUsable) {
  ZyTest::LogCapture log;
  Api::failAfter = 0;
  QelChunkSetAuto(&mChunk, 100, 16);
  Api::failAfter = -1;
  EXPECT_TRUE(log.contains("QelChunkSetAuto: Could not allocate memory for QelChunk.\n", Zy::kLogError));
  EXPECT_EQ(mChunk.block, nullptr);
  EXPECT_EQ(mChunk.usableSize, 0u);
  // The alignment and the self-growing mode survive the failed set-up, so this request can
  // allocate without another QelChunkSetAuto.
  void* p = QelChunkGetMem(&mChunk, 50);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(aligned(p, 16));
  EXPECT_GE(mChunk.usableSize, 50u);
}

TEST_F(QelChunkTest, CallerMemoryIsAlignedAndNeverGrown) {
  alignas(64) char buffer[128];
  QelChunkSetUser(&mChunk, buffer + 3, 100, 16);
  // The memory starts at offset 3 and the next multiple of 16 is offset 16, so 13 bytes are
  // skipped and 100 - 13 = 87 remain.
  EXPECT_EQ(mChunk.aligned, buffer + 16);
  EXPECT_EQ(mChunk.usableSize, 87u);
  EXPECT_EQ(QelChunkGetMem(&mChunk, 87), buffer + 16);
  EXPECT_EQ(QelChunkGetMem(&mChunk, 88), nullptr) << "no callback: null";
  EXPECT_EQ(QelChunkGetMaxUsed(&mChunk), 88u);
  EXPECT_EQ(Api::live, 0);
}

TEST_F(QelChunkTest, CallerMemorySmallerThanTheAlignmentSkipHasNoUsableBytes) {
  alignas(64) char buffer[64];
  QelChunkSetUser(&mChunk, buffer + 1, 8, 32);  // 31 bytes skipped of 8
  // The size is unsigned, so 8 - 31 would wrap to a huge value; it has to stop at 0.
  EXPECT_EQ(mChunk.usableSize, 0u);
  EXPECT_EQ(QelChunkGetMem(&mChunk, 1), nullptr);
}

// Records the sizes passed to the callback and lends the chunk 512 bytes when the request fits in
// them. Otherwise it leaves the chunk as it was, which makes QelChunkGetMem return null.
struct Overflow {
  static inline uint64_t blockSize = 0;
  static inline uint64_t wanted = 0;
  static inline int calls = 0;
  alignas(64) static inline char more[512];
  static void give(QelChunk* chunk, void*, uint64_t size, uint64_t want) {
    ++calls;
    blockSize = size;
    wanted = want;
    if (want <= sizeof more) QelChunkSetUser(chunk, more, sizeof more, 16);
  }
};

TEST_F(QelChunkTest, OverflowCallbackMayGiveMoreMemory) {
  alignas(16) char buffer[64];
  QelChunkSetUser(&mChunk, buffer, sizeof buffer, 16);
  QelChunkSetOverflowCB(&mChunk, &Overflow::give);
  EXPECT_EQ(QelChunkGetOverflowCB(&mChunk), &Overflow::give);
  EXPECT_EQ(QelChunkGetMem(&mChunk, 200), Overflow::more);
  EXPECT_EQ(Overflow::blockSize, 64u);
  // The callback is told the request plus the alignment, 200 + 16, so memory of that size is
  // enough even if its start is unaligned.
  EXPECT_EQ(Overflow::wanted, 216u);
  // Sizes above 2 GiB reach the callback whole; it gives nothing for them.
  QelChunkSetUser(&mChunk, buffer, uint64_t(3) << 30, 16);  // claimed size only; never touched
  // The callback set earlier is still in force after another QelChunkSetUser.
  EXPECT_EQ(QelChunkGetMem(&mChunk, uint64_t(5) << 30), nullptr);
  EXPECT_EQ(Overflow::blockSize, uint64_t(3) << 30);
  EXPECT_EQ(Overflow::wanted, (uint64_t(5) << 30) + 16);
}

TEST_F(QelChunkTest, SwitchingToCallerMemoryFreesTheOwnedBlock) {
  QelChunkSetAuto(&mChunk, 100, 32);
  EXPECT_EQ(Api::live, 1);
  alignas(32) char buffer[64];
  QelChunkSetUser(&mChunk, buffer, sizeof buffer, 32);
  EXPECT_EQ(Api::live, 0);
  EXPECT_EQ(mChunk.selfGrowing, 0);
  QelChunkDestroy(&mChunk);  // caller memory is not freed
  EXPECT_EQ(mChunk.block, buffer);
}

TEST_F(QelChunkTest, DestroyedChunkHandsOutNoFreedMemory) {
  QelChunkSetAuto(&mChunk, 100, 16);
  void* p = QelChunkGetMem(&mChunk, 50);
  QelChunkDestroy(&mChunk);
  EXPECT_EQ(mChunk.block, nullptr);
  EXPECT_EQ(Api::live, 0);
  void* q = QelChunkGetMem(&mChunk, 50);  // grows a fresh block instead
  // Null or a newly allocated block are both accepted; a pointer with no live block behind it is
  // not.
  EXPECT_TRUE(q == nullptr || Api::live == 1);
  (void)p;
}

TEST_F(QelChunkTest, BadArgumentsAreRejected) {
  ZyTest::LogCapture log;
  QelChunkSetAuto(&mChunk, 10, 0);
  QelChunkSetUser(&mChunk, nullptr, 10, 16);
  EXPECT_EQ(mChunk.block, nullptr);
  EXPECT_EQ(mChunk.alignment, 0);
  EXPECT_EQ(QelChunkGetMem(nullptr, 1), nullptr);
  // At least one message for each of the three refused calls.
  EXPECT_GE(log.size(), 3u);
  // Misuse of the low layer is reported at debug level; only failed allocations are errors.
  EXPECT_TRUE(log.contains("QelChunkSetAuto: needs a chunk, a positive alignment and a representable size.\n",
                           Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QelChunkSetUser: needs a chunk, memory and a positive alignment.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QelChunkGetMem: chunk is null.\n", Zy::kLogDebug));
}

TEST_F(QelChunkTest, NullChunkIsRefusedByEveryFunction) {
  ZyTest::LogCapture log;
  QelChunkInit(nullptr);
  QelChunkDestroy(nullptr);
  QelChunkSetOverflowCB(nullptr, nullptr);
  EXPECT_EQ(QelChunkGetOverflowCB(nullptr), nullptr);
  EXPECT_EQ(QelChunkGetAlignment(nullptr), 0);
  EXPECT_EQ(QelChunkGetMaxUsed(nullptr), 0u);
  for (const char* function : {"QelChunkInit", "QelChunkDestroy", "QelChunkSetOverflowCB", "QelChunkGetOverflowCB",
                               "QelChunkGetAlignment", "QelChunkGetMaxUsed"})
    EXPECT_TRUE(log.contains(std::string(function) + ": chunk is null.\n", Zy::kLogDebug)) << function;
  // Exactly one message per call, so a refused call logs nothing further.
  EXPECT_EQ(log.size(), 6u);
}

}  // namespace
