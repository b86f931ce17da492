// The four-wide (AVX) products of the band Cholesky: the factorisation's tile products and the
// block-row product. This file alone is built with -mavx (see core/CMakeLists.txt), and its
// functions run only after the selection has found AVX on the processor. It includes no header
// with inline functions of its own, so that no AVX-built copy of one can stand in for the baseline
// copy at link time.
#include <immintrin.h>

#include "kernel_bvb_inl_rrt.h"

namespace {

// (sum of the lanes of x0, of x1, of x2, of x3).
inline __m256d laneSums(__m256d x0, __m256d x1, __m256d x2, __m256d x3) {
  const __m256d h01 = _mm256_hadd_pd(x0, x1);                       // (x0 01, x1 01, x0 23, x1 23)
  const __m256d h23 = _mm256_hadd_pd(x2, x3);                       // (x2 01, x3 01, x2 23, x3 23)
  const __m256d crossed = _mm256_permute2f128_pd(h01, h23, 0x21);  // (x0 23, x1 23, x2 01, x3 01)
  const __m256d kept = _mm256_blend_pd(h01, h23, 0xC);              // (x0 01, x1 01, x2 23, x3 23)
  return _mm256_add_pd(crossed, kept);
}

// Rows r and r + 1 of t -= sum_k a_k b_k^T, a pointing at row r of the first tile a_0. Each of the
// eight entries has its own accumulator with the lanes along the inner index: eight multiplies and
// eight adds per tile pair, and the accumulators with the rows of a_k and b_k (fourteen) stay in
// the sixteen registers.
inline void subtractTwoRows(double* t, const double* a, const double* b, int count) {
  __m256d s00 = _mm256_setzero_pd(), s01 = s00, s02 = s00, s03 = s00;
  __m256d s10 = s00, s11 = s00, s12 = s00, s13 = s00;
  for (int k = 0; k < count; ++k, a += 16, b += 16) {
    const __m256d b0 = _mm256_loadu_pd(b), b1 = _mm256_loadu_pd(b + 4);
    const __m256d b2 = _mm256_loadu_pd(b + 8), b3 = _mm256_loadu_pd(b + 12);
    const __m256d a0 = _mm256_loadu_pd(a), a1 = _mm256_loadu_pd(a + 4);
    s00 = _mm256_add_pd(s00, _mm256_mul_pd(a0, b0));
    s01 = _mm256_add_pd(s01, _mm256_mul_pd(a0, b1));
    s02 = _mm256_add_pd(s02, _mm256_mul_pd(a0, b2));
    s03 = _mm256_add_pd(s03, _mm256_mul_pd(a0, b3));
    s10 = _mm256_add_pd(s10, _mm256_mul_pd(a1, b0));
    s11 = _mm256_add_pd(s11, _mm256_mul_pd(a1, b1));
    s12 = _mm256_add_pd(s12, _mm256_mul_pd(a1, b2));
    s13 = _mm256_add_pd(s13, _mm256_mul_pd(a1, b3));
  }
  _mm256_storeu_pd(t, _mm256_sub_pd(_mm256_loadu_pd(t), laneSums(s00, s01, s02, s03)));
  _mm256_storeu_pd(t + 4, _mm256_sub_pd(_mm256_loadu_pd(t + 4), laneSums(s10, s11, s12, s13)));
}

}  // namespace

// Rows 0-1 and then rows 2-3: sixteen accumulators and the operands would not fit the sixteen
// registers, and the second pass finds the tiles of b in the first-level cache.
void kernel_bvb_inl_rrt_tile_products_avx(double* t, const double* a, const double* b, int count) {
  subtractTwoRows(t, a, b, count);
  subtractTwoRows(t + 8, a + 8, b, count);
}

// Four-wide: one load per 4-vector, one accumulator per output row, lanes added last. Loads are
// unaligned so that a vector the caller did not align cannot fault.
void kernel_bvb_inl_rrt_block_row_avx(int count, const double* tiles, const double* v, double* out) {
  __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
  for (int t = 0; t < count; ++t, tiles += 16, v += 4) {
    const __m256d x = _mm256_loadu_pd(v);
    a0 = _mm256_add_pd(a0, _mm256_mul_pd(_mm256_loadu_pd(tiles + 0), x));
    a1 = _mm256_add_pd(a1, _mm256_mul_pd(_mm256_loadu_pd(tiles + 4), x));
    a2 = _mm256_add_pd(a2, _mm256_mul_pd(_mm256_loadu_pd(tiles + 8), x));
    a3 = _mm256_add_pd(a3, _mm256_mul_pd(_mm256_loadu_pd(tiles + 12), x));
  }
  _mm256_storeu_pd(out, laneSums(a0, a1, a2, a3));
}
