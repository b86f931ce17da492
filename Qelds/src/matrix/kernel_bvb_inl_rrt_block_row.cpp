// The block-row product of the band Cholesky in its three processor variants, and the one-time
// choice between them. The SSE and AVX variants carry their instruction set as a function
// attribute, so this file builds with the default flags and the AVX code only runs when chosen.
#include "kernel_bvb_inl_rrt.h"

#include <ZyFoundation/ZyLog.h>
#include <ZyPlatform/CPU.h>
#include <immintrin.h>

namespace {

// Null until the selection; the kernels then fall back to the scalar product.
kernel_bvb_inl_rrt_block_row_fn gBlockRow = nullptr;

}  // namespace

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

// Four-wide: one load per 4-vector, one accumulator per output row, lanes added last.
__attribute__((target("avx"))) void kernel_bvb_inl_rrt_block_row_avx(int count, const double* tiles,
                                                                     const double* v, double* out) {
  __m256d a0 = _mm256_setzero_pd(), a1 = _mm256_setzero_pd(), a2 = _mm256_setzero_pd(), a3 = _mm256_setzero_pd();
  for (int t = 0; t < count; ++t, tiles += 16, v += 4) {
    const __m256d x = _mm256_loadu_pd(v);
    a0 = _mm256_add_pd(a0, _mm256_mul_pd(_mm256_loadu_pd(tiles + 0), x));
    a1 = _mm256_add_pd(a1, _mm256_mul_pd(_mm256_loadu_pd(tiles + 4), x));
    a2 = _mm256_add_pd(a2, _mm256_mul_pd(_mm256_loadu_pd(tiles + 8), x));
    a3 = _mm256_add_pd(a3, _mm256_mul_pd(_mm256_loadu_pd(tiles + 12), x));
  }
  // hadd gives (r0 01, r1 01, r0 23, r1 23); the lane swap adds the two 128-bit halves.
  const __m256d s01 = _mm256_hadd_pd(a0, a1);
  const __m256d s23 = _mm256_hadd_pd(a2, a3);
  const __m256d lo = _mm256_permute2f128_pd(s01, s23, 0x20);
  const __m256d hi = _mm256_permute2f128_pd(s01, s23, 0x31);
  _mm256_storeu_pd(out, _mm256_add_pd(lo, hi));
}

kernel_bvb_inl_rrt_block_row_fn kernel_bvb_inl_rrt_block_row() {
  return gBlockRow ? gBlockRow : kernel_bvb_inl_rrt_block_row_scalar;
}

void kernel_bvb_inl_rrt_initialize_fct_pointer() {
  if (gBlockRow) return;
  if (ZyPlatform::CPU::is_avx_supported()) {
    gBlockRow = kernel_bvb_inl_rrt_block_row_avx;
    Zy::LogInfo("QeldsInitialize: kernel_bvb_inl_rrt will use AVX vectorization intrinsics.");
  } else if (ZyPlatform::CPU::is_sse_supported()) {
    gBlockRow = kernel_bvb_inl_rrt_block_row_sse;
    Zy::LogInfo("QeldsInitialize: kernel_bvb_inl_rrt will use SSE vectorization intrinsics.");
  } else {
    gBlockRow = kernel_bvb_inl_rrt_block_row_scalar;
    Zy::LogInfo("QeldsInitialize: kernel_bvb_inl_rrt will not use any vectorization.");
  }
}

bool kernel_bvb_inl_rrt_uses_sse() {
  return gBlockRow == kernel_bvb_inl_rrt_block_row_sse || gBlockRow == kernel_bvb_inl_rrt_block_row_avx;
}

bool kernel_bvb_inl_rrt_uses_avx() { return gBlockRow == kernel_bvb_inl_rrt_block_row_avx; }

bool kernel_bvb_inl_rrt_uses_fma() { return false; }

bool kernel_bvb_inl_rrt_force_variant(int variant) {
  switch (variant) {
    case kKernelBvbScalar:
      gBlockRow = kernel_bvb_inl_rrt_block_row_scalar;
      return true;
    case kKernelBvbSSE:
      if (!ZyPlatform::CPU::is_sse_supported()) break;
      gBlockRow = kernel_bvb_inl_rrt_block_row_sse;
      return true;
    case kKernelBvbAVX:
      if (!ZyPlatform::CPU::is_avx_supported()) break;
      gBlockRow = kernel_bvb_inl_rrt_block_row_avx;
      return true;
    default:
      break;
  }
  // Not misuse but a request this processor cannot serve: an error.
  Zy::LogError("%s: variant %d is not available on this processor.\n", __func__, variant);
  return false;
}
