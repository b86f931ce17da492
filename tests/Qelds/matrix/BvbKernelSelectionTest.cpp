#include <StdMemoryAllocator.h>
#include <ZyPlatform/CPU.h>
#include <bvbCholRRT.h>
#include <kernel_bvb_inl_rrt.h>
#include <gtest/gtest.h>

#include "support/LogCapture.h"

// Runs alone in its program: nothing has chosen a variant before.
TEST(BvbKernelSelection, ChoosesOnceByProcessorAndLogsOnce) {
  EXPECT_FALSE(kernel_bvb_inl_rrt_uses_sse());
  EXPECT_FALSE(kernel_bvb_inl_rrt_uses_avx());
  EXPECT_FALSE(kernel_bvb_inl_rrt_uses_fma());

  // Before the selection the kernels run on the scalar product instead of a null pointer.
  {
    // 8 x 8 with the envelope of block row 1 reaching block 0: A = [[4 I, B^T], [B, 4 I]].
    StdMemoryAllocator allocator;
    bvbCholRRT m;
    m.memory = &allocator;
    ASSERT_TRUE(m.allocate(8));
    for (int i = 0; i < 8; ++i) m.setElement(i, i, 4.0);
    for (int i = 0; i < 4; ++i) m.setElement(4 + i, i, 1.0);
    ASSERT_TRUE(m.factorize());
    alignas(32) double x[8] = {5, 5, 5, 5, 5, 5, 5, 5};  // A * ones
    ASSERT_TRUE(m.solve(x));
    for (double v : x) EXPECT_NEAR(v, 1.0, 1e-12);
    m.destroy();
  }

  ZyTest::LogCapture log;
  kernel_bvb_inl_rrt_initialize_fct_pointer();
  kernel_bvb_inl_rrt_initialize_fct_pointer();

  const char* expected = "QeldsInitialize: kernel_bvb_inl_rrt will not use any vectorization.";
  if (ZyPlatform::CPU::is_avx_supported()) {
    expected = "QeldsInitialize: kernel_bvb_inl_rrt will use AVX vectorization intrinsics.";
  } else if (ZyPlatform::CPU::is_sse_supported()) {
    expected = "QeldsInitialize: kernel_bvb_inl_rrt will use SSE vectorization intrinsics.";
  }
  EXPECT_EQ(log.count(expected), 1u);
  EXPECT_TRUE(log.contains(expected, Zy::kLogInfo));
  EXPECT_EQ(log.size(), 1u);
  EXPECT_EQ(kernel_bvb_inl_rrt_uses_avx(), ZyPlatform::CPU::is_avx_supported());
  EXPECT_EQ(kernel_bvb_inl_rrt_uses_sse(), ZyPlatform::CPU::is_avx_supported() || ZyPlatform::CPU::is_sse_supported());
  EXPECT_FALSE(kernel_bvb_inl_rrt_uses_fma());
}

TEST(BvbKernelSelection, ForcingAVariantTheProcessorLacksIsRefused) {
  ZyTest::LogCapture log;
  EXPECT_FALSE(kernel_bvb_inl_rrt_force_variant(7));
  EXPECT_TRUE(log.contains("kernel_bvb_inl_rrt_force_variant: variant 7 is not available on this processor.\n",
                           Zy::kLogError));
  EXPECT_TRUE(kernel_bvb_inl_rrt_force_variant(kKernelBvbScalar));
  EXPECT_FALSE(kernel_bvb_inl_rrt_uses_sse());
}
