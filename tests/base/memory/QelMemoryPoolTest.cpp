#include <QelMemoryPool.h>
#include <QelPoison.h>
#include <ZyPlatform/CPU.h>
#include <gtest/gtest.h>
#include <support/LogCapture.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "support/CountingMemoryAPI.h"

namespace {

using Api = ZyTest::CountingMemoryAPI;

class QelMemoryPoolTest : public ::testing::Test {
 protected:
  bool inBuffer(const void* p) const {
    auto* c = static_cast<const char*>(p);
    return c >= mBuffer && c < mBuffer + sizeof mBuffer;
  }

  ZyTest::CountingMemoryAPI mApi;
  QelMemoryPool mPool;
  alignas(64) char mBuffer[256];
};

// The pool aligns heap blocks for the AVX kernels whenever the processor could run them.
const size_t kHeapAlignment = ZyPlatform::CPU::is_avx_supported() ? 32 : 16;

TEST_F(QelMemoryPoolTest, ExtraBytesAreSizePlusAlignmentOfHeapRequests) {
  ASSERT_NE(mPool.create_aligned(100, 16, "a"), nullptr);  // no buffer: both go to the heap
  ASSERT_NE(mPool.create_aligned(50, 32, "b"), nullptr);
  EXPECT_EQ(mPool.extra_bytes_needed(), 198u);
  EXPECT_EQ(mPool.extra_bytes_needed(), 0u);
}

TEST_F(QelMemoryPoolTest, RequestFitsOnlyWhenItEndsBeforeTheBufferEnd) {
  mPool.init(mBuffer, 32);
  EXPECT_EQ(mPool.create(16, "first"), mBuffer);
  void* second = mPool.create(16, "second");  // top + 16 == end: heap
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(inBuffer(second));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(second) % kHeapAlignment, 0u);
  EXPECT_EQ(mPool.extra_bytes_needed(), 16 + kHeapAlignment);
  // create() does not enter heap mode: a smaller request still fits.
  EXPECT_EQ(mPool.create(0, "empty"), mBuffer + 16);
}

TEST_F(QelMemoryPoolTest, AlignedRequestTakesSizePlusAlignmentPlusFourRoundedTo16) {
  mPool.init(mBuffer + 4, 128);  // top deliberately off the alignment
  char* p = static_cast<char*>(mPool.create_aligned(8, 16, "x"));  // 8 + 16 + 4 = 28 -> 32 bytes
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  EXPECT_TRUE(p >= mBuffer + 4 && p + 8 <= mBuffer + 4 + 32);
  EXPECT_EQ(mPool.create(16, "next"), mBuffer + 4 + 32);
}

TEST_F(QelMemoryPoolTest, HeapModeLastsUntilCleanup) {
  mPool.init(mBuffer, 64);
  const int marksOnly = Api::live;
  void* big = mPool.create_aligned(100, 16, "big");
  EXPECT_FALSE(inBuffer(big));
  void* small = mPool.create(16, "small");  // would fit, but the pool is in heap mode
  EXPECT_FALSE(inBuffer(small));
  EXPECT_EQ(Api::live, marksOnly + 3) << "two blocks and the list of heap blocks";
  mPool.cleanup();
  EXPECT_EQ(Api::live, marksOnly + 1) << "heap blocks freed";
  EXPECT_EQ(mPool.create(16, "small"), mBuffer);
}

TEST_F(QelMemoryPoolTest, PushAndPopRestoreTheTop) {
  mPool.init(mBuffer, 256);
  mPool.pop();  // no mark: nothing happens
  EXPECT_EQ(mPool.create(16, "a"), mBuffer);
  mPool.push();
  EXPECT_EQ(mPool.create(32, "b"), mBuffer + 16);
  mPool.push();
  EXPECT_EQ(mPool.create(16, "c"), mBuffer + 48);
  mPool.pop();
  EXPECT_EQ(mPool.create(16, "d"), mBuffer + 48);
  mPool.pop();
  EXPECT_EQ(mPool.create(16, "e"), mBuffer + 16);
}

TEST_F(QelMemoryPoolTest, MarksGrowAtTheTenthPush) {
  mPool.init(mBuffer, 256);
  Api::requests.clear();
  for (int i = 0; i < 9; ++i) mPool.push();
  EXPECT_TRUE(Api::requests.empty());
  mPool.push();
  ASSERT_EQ(Api::requests.size(), 1u);
  EXPECT_EQ(Api::requests[0], 20 * sizeof(char*));
  for (int i = 0; i < 30; ++i) mPool.push();  // and on to 40
  for (int i = 0; i < 40; ++i) mPool.pop();
  EXPECT_EQ(mPool.create(16, "a"), mBuffer);
}

// An alignment near SIZE_MAX must not wrap the bytes needed into a small request that fits.
TEST_F(QelMemoryPoolTest, HugeAlignmentGoesToTheHeap) {
  mPool.init(mBuffer, 256);
  Api::failAfter = 0;
  EXPECT_EQ(mPool.create_aligned(16, SIZE_MAX - 8, "odd"), nullptr);
  Api::failAfter = -1;
  mPool.cleanup();
  EXPECT_EQ(mPool.create(16, "next"), mBuffer) << "nothing was taken from the buffer";
}

// Without any mark since init, cleanup rewinds to this buffer's start, not to a mark saved
// over an earlier buffer.
TEST_F(QelMemoryPoolTest, CleanupWithoutMarkRewindsToTheBufferStart) {
  alignas(16) char earlier[64];
  mPool.init(earlier, sizeof earlier);
  mPool.push();
  mPool.pop();
  mPool.init(mBuffer, 256);
  EXPECT_EQ(mPool.create(32, "a"), mBuffer);
  mPool.cleanup();
  EXPECT_EQ(mPool.create(16, "b"), mBuffer);
  // With a bottom mark, cleanup goes back to it.
  mPool.push();
  mPool.create(16, "c");
  mPool.cleanup();
  EXPECT_EQ(mPool.create(16, "d"), mBuffer + 16);
}

TEST_F(QelMemoryPoolTest, ZeroedRequestIsCleared) {
  std::memset(mBuffer, 0xAB, sizeof mBuffer);
  mPool.init(mBuffer, 256);
  auto* p = static_cast<unsigned char*>(mPool.create_aligned_zeroed(40, 16, "z"));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(p[i], 0) << i;
  EXPECT_EQ(mPool.create_aligned(0, 16, "none"), nullptr);
  EXPECT_EQ(mPool.create_aligned_zeroed(0, 16, "none"), nullptr);
}

TEST_F(QelMemoryPoolTest, UnevenSizeIsReportedAndServed) {
  ZyTest::LogCapture log;
  mPool.init(mBuffer, 256);
  EXPECT_EQ(mPool.create(20, "rows"), mBuffer);
  EXPECT_TRUE(log.contains("PoolAlloc: allocating rows of size 20. Size must be a multiple of 16 bytes (remainder = 4).\n",
                           Zy::kLogError));
  EXPECT_EQ(mPool.create(16, "next"), mBuffer + 20);
}

// Sizes above 2 GiB are reported in full, and a heap block that cannot be had comes back null.
TEST_F(QelMemoryPoolTest, LargeSizesAreNotTruncated) {
  ZyTest::LogCapture log;
  const size_t huge = (size_t(3) << 30) + 8;
  Api::failAfter = 0;
  EXPECT_EQ(mPool.create(huge, "big"), nullptr);
  Api::failAfter = -1;
  EXPECT_TRUE(log.contains(
      "PoolAlloc: allocating big of size 3221225480. Size must be a multiple of 16 bytes (remainder = 8).\n"));
  EXPECT_EQ(mPool.extra_bytes_needed(), huge + kHeapAlignment);
  Api::failAfter = 0;
  EXPECT_EQ(mPool.create_aligned_zeroed(huge, 32, "big"), nullptr);
  Api::failAfter = -1;
  EXPECT_EQ(mPool.extra_bytes_needed(), huge + 32);
}

// A total past the address space saturates: a wrapped sum would report a small shortfall.
TEST_F(QelMemoryPoolTest, HeapBytesSaturateInsteadOfWrapping) {
  ZyTest::LogCapture log;
  Api::failAfter = 0;
  EXPECT_EQ(mPool.create_aligned(SIZE_MAX - 8, 16, "huge"), nullptr);
  Api::failAfter = -1;
  EXPECT_EQ(mPool.extra_bytes_needed(), SIZE_MAX);
  Api::failAfter = 0;
  EXPECT_EQ(mPool.heap_create_aligned(SIZE_MAX / 2 + 16, 16, "half"), nullptr);
  EXPECT_EQ(mPool.heap_create_aligned(SIZE_MAX / 2 + 16, 16, "half"), nullptr);
  Api::failAfter = -1;
  EXPECT_EQ(mPool.extra_bytes_needed(), SIZE_MAX);
}

TEST(QelMemoryPoolLifetime, DestructorFreesEverything) {
  ZyTest::CountingMemoryAPI api;
  {
    QelMemoryPool pool;
    for (int i = 0; i < 25; ++i) pool.create_aligned(64, 16, "h");
    for (int i = 0; i < 12; ++i) pool.push();
    EXPECT_GT(Api::live, 25);
  }
  EXPECT_EQ(Api::live, 0);
}

TEST(QelMemoryPoolLifetime, UsableThroughTheHandlerInterface) {
  QelMemoryPool pool;
  alignas(16) char buffer[128];
  pool.init(buffer, sizeof buffer);
  QelMemoryHandler& handler = pool;
  void* p = handler.create_aligned(16, 16, "h");
  EXPECT_TRUE(p >= static_cast<void*>(buffer) && p < static_cast<void*>(buffer + 128));
  handler.destroy_aligned(p);
  EXPECT_EQ(handler.extra_bytes_needed(), 0u);
  handler.cleanup();
}

// Memory given back by pop or cleanup is poisoned in the AddressSanitizer build: a use of it is
// reported like a use after free.
TEST(QelMemoryPoolPoisoning, UseAfterPopOrCleanupIsReported) {
  if (!QEL_POISON_ENABLED) GTEST_SKIP() << "pools poison only in the AddressSanitizer build";
  const struct {
    const char* what;
    void (*release)(QelMemoryPool&);
  } cases[] = {
      {"pop", [](QelMemoryPool& pool) { pool.pop(); }},
      {"cleanup", [](QelMemoryPool& pool) { pool.cleanup(); }},
  };
  for (const auto& c : cases) {
    EXPECT_DEATH(
        {
          alignas(16) char buffer[256];
          QelMemoryPool pool;
          pool.init(buffer, sizeof buffer);
          pool.push();
          auto* p = static_cast<volatile char*>(pool.create(64, "rows"));
          c.release(pool);
          p[40] = 1;
        },
        "use-after-poison")
        << c.what;
  }
}

// What the pool hands out again is usable in full, and the owner gets its buffer back clean
// at the next init and at destruction: in the AddressSanitizer build a stale poisoning would be
// reported here.
TEST(QelMemoryPoolPoisoning, ReusedAndReturnedMemoryIsUsable) {
  auto first = std::make_unique<char[]>(512), second = std::make_unique<char[]>(512);
  {
    QelMemoryPool pool;
    pool.init(first.get(), 512);
    for (int round = 0; round < 3; ++round) {
      pool.push();
      auto* a = static_cast<char*>(pool.create(128, "a"));
      pool.push();
      auto* b = static_cast<char*>(pool.create_aligned_zeroed(100, 32, "b"));
      ASSERT_NE(b, nullptr);
      std::memset(b, round, 100);
      pool.pop();
      std::memset(a, round, 128);
      pool.pop();
      pool.cleanup();
    }
    pool.init(second.get(), 512);
    std::memset(first.get(), 0, 512);  // the first buffer is its owner's again
    pool.push();
    std::memset(pool.create(256, "c"), 1, 256);
    pool.pop();
  }
  std::memset(second.get(), 0, 512);
}

}  // namespace
