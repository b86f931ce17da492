/*
 * Runs StdMemoryAllocator, and the cleared-block slot of QelMemoryAPI, on a table that counts
 * blocks. Declaring a CountingMemoryAPI first in a test routes the requests that follow through
 * it; its static members then tell how many blocks are live and which sizes were asked for.
 * Setting failAfter to 0 makes the next request fail, which is how the error paths are reached
 * without using up real memory.
 */
#include <StdMemoryAllocator.h>
#include <gtest/gtest.h>
#include <support/LogCapture.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "support/CountingMemoryAPI.h"

namespace {

using Api = ZyTest::CountingMemoryAPI;

TEST(StdMemoryAllocator, ServesEveryRequestFromTheTable) {
  ZyTest::CountingMemoryAPI api;
  StdMemoryAllocator allocator;
  void* plain = allocator.create(24, "plain");
  void* aligned = allocator.create_aligned(100, 64, "aligned");
  auto* zeroed = static_cast<unsigned char*>(allocator.create_aligned_zeroed(48, 32, "zeroed"));
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(aligned, nullptr);
  ASSERT_NE(zeroed, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 64, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(zeroed) % 32, 0u);
  for (int i = 0; i < 48; ++i) ASSERT_EQ(zeroed[i], 0);
  // One live block per request: the aligned variants must not take a helper block of their own.
  EXPECT_EQ(Api::live, 3);
  allocator.destroy(plain);
  allocator.destroy_aligned(aligned);
  allocator.destroy_aligned(zeroed);
  // Destroying null must not touch the count; a stray decrement would leave live at -1 below.
  allocator.destroy(nullptr);
  allocator.destroy_aligned(nullptr);
  EXPECT_EQ(Api::live, 0);
  EXPECT_EQ(allocator.extra_bytes_needed(), 0u);
  allocator.cleanup();
}

TEST(StdMemoryAllocator, FailuresAreLoggedWithTheBufferName) {
  ZyTest::CountingMemoryAPI api;
  ZyTest::LogCapture log;
  StdMemoryAllocator allocator;
  // Set once the allocator exists, so the refusals fall on the three create calls.
  Api::failAfter = 0;
  EXPECT_EQ(allocator.create(16, "rows"), nullptr);
  EXPECT_EQ(allocator.create_aligned(16, 16, "lambda"), nullptr);
  EXPECT_EQ(allocator.create_aligned_zeroed(16, 16, "G"), nullptr);
  EXPECT_TRUE(log.contains("StdMemoryAllocator::creaate::cannot allocate memory for buffer named rows\n", Zy::kLogError));
  EXPECT_TRUE(log.contains("StdMemoryAllocator::creaate_aligned::cannot allocate memory for buffer named lambda\n",
                           Zy::kLogError));
  EXPECT_TRUE(log.contains("StdMemoryAllocator::creaate_aligned_zeroed::cannot allocate memory for buffer named G\n",
                           Zy::kLogError));
}

// The counting table covers the cleared slot too (the world record and the solvers use it).
TEST(CountingMemoryAPI, CountsAndRefusesClearedBlocks) {
  ZyTest::CountingMemoryAPI api;
  auto* block = static_cast<unsigned char*>(QelMemoryAPI->createCleared(64));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block[63], 0);
  EXPECT_EQ(Api::live, 1);
  // The table records the size as the caller gave it, 64 bytes in a single request.
  EXPECT_EQ(Api::requests, std::vector<size_t>{64});
  QelMemoryAPI->destroy(block);
  EXPECT_EQ(Api::live, 0);
  Api::failAfter = 0;
  EXPECT_EQ(QelMemoryAPI->createCleared(64), nullptr);
  // A refused request must not count as a live block, or the leak checks built on live would
  // report blocks nobody holds.
  EXPECT_EQ(Api::live, 0);
}

}  // namespace
