/*
 * Checks that one call of the selection settles both kernels together: the tile products start as
 * the SSE2 version, and afterwards they and the block-row product are the AVX versions exactly
 * when the processor supports AVX.
 */
#include <ZyPlatform/CPU.h>
#include <gtest/gtest.h>
#include <kernel_bvb_inl_rrt.h>

// Runs alone in its program: nothing has chosen a variant before.
TEST(BvbTileProductsSelection, TheSelectionChoosesTheTileProductsWithTheBlockRowProduct) {
  EXPECT_EQ(kernel_bvb_inl_rrt_tile_products(), kernel_bvb_inl_rrt_tile_products_sse2);
  kernel_bvb_inl_rrt_initialize_fct_pointer();
  const bool avx = ZyPlatform::CPU::is_avx_supported();
  EXPECT_EQ(kernel_bvb_inl_rrt_uses_avx(), avx);
  EXPECT_EQ(kernel_bvb_inl_rrt_tile_products(),
            avx ? kernel_bvb_inl_rrt_tile_products_avx : kernel_bvb_inl_rrt_tile_products_sse2);
  EXPECT_EQ(kernel_bvb_inl_rrt_block_row() == kernel_bvb_inl_rrt_block_row_avx, avx);
  EXPECT_FALSE(kernel_bvb_inl_rrt_uses_fma());
}
