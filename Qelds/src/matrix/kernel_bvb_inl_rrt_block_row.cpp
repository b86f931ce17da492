// The block-row product of the band Cholesky in its scalar and SSE variants, and the one-time
// choice of the variant with its tile products. The AVX forms live in kernel_bvb_inl_rrt_avx.cpp,
// the one file built with AVX, and run only when the processor has it.
#include "kernel_bvb_inl_rrt.h"

#include <ZyFoundation/ZyLog.h>
#include <ZyPlatform/CPU.h>
#include <emmintrin.h>

#include <atomic>

// out[r] = sum_t sum_c tile_t[r][c] v_t[c], each row's four products summed per tile.
void kernel_bvb_inl_rrt_block_row_scalar(int count, const double* tiles, const double* v, double* out) {
  double o0 = 0.0, o1 = 0.0, o2 = 0.0, o3 = 0.0;
  for (int t = 0; t < count; ++t, tiles += 16, v += 4) {
    o0 += tiles[0] * v[0] + tiles[1] * v[1] + tiles[2] * v[2] + tiles[3] * v[3];
    o1 += tiles[4] * v[0] + tiles[5] * v[1] + tiles[6] * v[2] + tiles[7] * v[3];
    o2 += tiles[8] * v[0] + tiles[9] * v[1] + tiles[10] * v[2] + tiles[11] * v[3];
    o3 += tiles[12] * v[0] + tiles[13] * v[1] + tiles[14] * v[2] + tiles[15] * v[3];
  }
  out[0] = o0;
  out[1] = o1;
  out[2] = o2;
  out[3] = o3;
}

// Two-wide: each 4-vector as two pairs, one pair accumulator per output row, halves added last.
// Loads are unaligned so that a vector the caller did not align cannot fault.
__attribute__((target("sse2"))) void kernel_bvb_inl_rrt_block_row_sse(int count, const double* tiles,
                                                                      const double* v, double* out) {
  __m128d a0 = _mm_setzero_pd(), a1 = _mm_setzero_pd(), a2 = _mm_setzero_pd(), a3 = _mm_setzero_pd();
  for (int t = 0; t < count; ++t, tiles += 16, v += 4) {
    const __m128d v01 = _mm_loadu_pd(v);
    const __m128d v23 = _mm_loadu_pd(v + 2);
    a0 = _mm_add_pd(a0, _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(tiles + 0), v01), _mm_mul_pd(_mm_loadu_pd(tiles + 2), v23)));
    a1 = _mm_add_pd(a1, _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(tiles + 4), v01), _mm_mul_pd(_mm_loadu_pd(tiles + 6), v23)));
    a2 = _mm_add_pd(a2, _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(tiles + 8), v01), _mm_mul_pd(_mm_loadu_pd(tiles + 10), v23)));
    a3 = _mm_add_pd(a3, _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(tiles + 12), v01), _mm_mul_pd(_mm_loadu_pd(tiles + 14), v23)));
  }
  // (a0.lo + a0.hi, a1.lo + a1.hi) and the same for rows 2 and 3.
  _mm_storeu_pd(out, _mm_add_pd(_mm_unpacklo_pd(a0, a1), _mm_unpackhi_pd(a0, a1)));
  _mm_storeu_pd(out + 2, _mm_add_pd(_mm_unpacklo_pd(a2, a3), _mm_unpackhi_pd(a2, a3)));
}

namespace {

// A variant's block-row product with the tile products it factors with.
struct Variant {
  kernel_bvb_inl_rrt_block_row_fn blockRow;
  kernel_bvb_inl_rrt_tile_products_fn tileProducts;
  const char* message;
};

// Indexed by KernelBvbVariant.
const Variant kVariants[] = {
    {kernel_bvb_inl_rrt_block_row_scalar, kernel_bvb_inl_rrt_tile_products_sse2,
     "QeldsInitialize: kernel_bvb_inl_rrt will not use any vectorization."},
    {kernel_bvb_inl_rrt_block_row_sse, kernel_bvb_inl_rrt_tile_products_sse2,
     "QeldsInitialize: kernel_bvb_inl_rrt will use SSE vectorization intrinsics."},
    {kernel_bvb_inl_rrt_block_row_avx, kernel_bvb_inl_rrt_tile_products_avx,
     "QeldsInitialize: kernel_bvb_inl_rrt will use AVX vectorization intrinsics."},
};

// Null until the selection; the kernels then fall back to the scalar product. Atomic so that
// concurrent first selections agree on one winner; the entries it points at are constants.
std::atomic<const Variant*> gChosen{nullptr};

// The chosen entry, for a kernel about to call through it.
const Variant* chosen() { return gChosen.load(std::memory_order_acquire); }

bool available(int variant) {
  switch (variant) {
    case kKernelBvbScalar:
      return true;
    case kKernelBvbSSE:
      return ZyPlatform::CPU::is_sse_supported();
    case kKernelBvbAVX:
      return ZyPlatform::CPU::is_avx_supported();
    default:
      return false;
  }
}

}  // namespace

kernel_bvb_inl_rrt_block_row_fn kernel_bvb_inl_rrt_block_row() {
  const Variant* v = chosen();
  return v ? v->blockRow : kernel_bvb_inl_rrt_block_row_scalar;
}

kernel_bvb_inl_rrt_tile_products_fn kernel_bvb_inl_rrt_tile_products() {
  const Variant* v = chosen();
  return v ? v->tileProducts : kernel_bvb_inl_rrt_tile_products_sse2;
}

// The first selection to store its choice wins and logs it; any other, concurrent or later,
// finds a choice and leaves it.
void kernel_bvb_inl_rrt_initialize_fct_pointer() {
  if (chosen()) return;
  int variant = kKernelBvbAVX;
  while (!available(variant)) --variant;
  const Variant* expected = nullptr;
  if (gChosen.compare_exchange_strong(expected, &kVariants[variant], std::memory_order_acq_rel,
                                      std::memory_order_acquire))
    Zy::LogInfo("%s", kVariants[variant].message);
}

bool kernel_bvb_inl_rrt_uses_sse() {
  const Variant* v = gChosen.load(std::memory_order_relaxed);
  return v && v != &kVariants[kKernelBvbScalar];
}

bool kernel_bvb_inl_rrt_uses_avx() { return gChosen.load(std::memory_order_relaxed) == &kVariants[kKernelBvbAVX]; }

bool kernel_bvb_inl_rrt_uses_fma() { return false; }

bool kernel_bvb_inl_rrt_force_variant(int variant) {
  if (available(variant)) {
    gChosen.store(&kVariants[variant], std::memory_order_release);
    return true;
  }
  // Not misuse but a request this processor cannot serve: an error.
  Zy::LogError("%s: variant %d is not available on this processor.\n", __func__, variant);
  return false;
}
