// The one-time selection of the band Cholesky kernels when several threads make it at once.
#include <ZyPlatform/CPU.h>
#include <gtest/gtest.h>
#include <kernel_bvb_inl_rrt.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/LogCapture.h"

// Runs alone in its program: nothing has chosen a variant before. The threads start together, so
// that several find no choice yet; one choice wins, every thread sees it, and it is logged once.
TEST(BvbConcurrentSelection, ThreadsSelectingAtOnceAgreeAndLogOnce) {
  constexpr int kThreads = 8;
  ZyTest::LogCapture log;
  std::atomic<int> waiting{kThreads};
  std::vector<kernel_bvb_inl_rrt_block_row_fn> seen(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      kernel_bvb_inl_rrt_initialize_fct_pointer();
      seen[t] = kernel_bvb_inl_rrt_block_row();
    });
  }
  for (std::thread& thread : threads) thread.join();

  const bool avx = ZyPlatform::CPU::is_avx_supported();
  const char* expected = avx ? "QeldsInitialize: kernel_bvb_inl_rrt will use AVX vectorization intrinsics."
                             : "QeldsInitialize: kernel_bvb_inl_rrt will use SSE vectorization intrinsics.";
  EXPECT_EQ(log.count(expected), 1u);
  EXPECT_EQ(log.size(), 1u);
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(seen[t], avx ? kernel_bvb_inl_rrt_block_row_avx : kernel_bvb_inl_rrt_block_row_sse) << "thread " << t;
  EXPECT_EQ(kernel_bvb_inl_rrt_uses_avx(), avx);
}
