// Block Cholesky A = L L^T inside each block row's envelope, its substitutions and L L^T x.
// Matrix entry (i,j) is entry (i mod 4, j mod 4) of tile (i/4, j/4); l_rc below is entry r*4+c
// of a diagonal tile, whose upper triangle is never read.
#include "kernel_bvb_inl_rrt.h"

#include <ZyFoundation/ZyLog.h>
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "QelCheck.h"

namespace {

// Added to each pivot before it is inverted, so that a zero pivot gives 1e14, not a division by 0.
constexpr double kPivotPatch = 1e-14;

inline double* tileAt(double* G, unsigned long stride, int I, int J) {
  return G + (static_cast<size_t>(I) * stride + static_cast<size_t>(J)) * 16;
}
inline const double* tileAt(const double* G, unsigned long stride, int I, int J) {
  return G + (static_cast<size_t>(I) * stride + static_cast<size_t>(J)) * 16;
}

// Tile (I,J) := tile(I,J) L(J,J)^-T, row by row: each tile row solves L(J,J) x = t.
void solveTileAgainstDiagonal(double* t, const double* l, const double* d) {
  for (int r = 0; r < 4; ++r, t += 4) {
    const double x0 = t[0] * d[0];
    const double x1 = (t[1] - x0 * l[4]) * d[1];
    const double x2 = (t[2] - x0 * l[8] - x1 * l[9]) * d[2];
    const double x3 = (t[3] - x0 * l[12] - x1 * l[13] - x2 * l[14]) * d[3];
    t[0] = x0;
    t[1] = x1;
    t[2] = x2;
    t[3] = x3;
  }
}

// Dense Cholesky of the lower triangle of one diagonal tile, with the pivot patch:
//   s = a_kk - sum_{m<k} l_km^2,  l_kk = sqrt(|s|),  d_k = 1 / (l_kk + 1e-14),
//   l_rk = (a_rk - sum_{m<k} l_rm l_km) d_k  for r > k.
void factorDiagonalTile(double* a, double* d) {
  for (int k = 0; k < 4; ++k) {
    double s = a[5 * k];
    for (int m = 0; m < k; ++m) s -= a[4 * k + m] * a[4 * k + m];
    const double lkk = std::sqrt(std::fabs(s));
    a[5 * k] = lkk;
    d[k] = 1.0 / (lkk + kPivotPatch);
    for (int r = k + 1; r < 4; ++r) {
      double v = a[4 * r + k];
      for (int m = 0; m < k; ++m) v -= a[4 * r + m] * a[4 * k + m];
      a[4 * r + k] = v * d[k];
    }
  }
}

// Block rows of at most this many tiles take the tile next to the diagonal out of the block-row
// product in the solve. Measured on constraint matrices (BM_BandBvbSolve in
// bench/BandCholeskyBench.cpp): a short row waits mostly on the block solved just before, and
// taking that block from registers makes the solve 25-40 % faster; on long rows the product's own
// work hides the wait, and the extra work made the solve up to 10 % slower whenever the tiles came
// from a cache shared with busy cores.
constexpr int kNeighbourTiles = 4;

// x := L^-1 z for one diagonal tile (forward step); kept gets x too, for the next block.
inline void forwardDiagonal(const double* l, const double* d, const double* z, double* x, double* kept) {
  const double y0 = z[0] * d[0];
  const double y1 = (z[1] - y0 * l[4]) * d[1];
  const double y2 = (z[2] - y0 * l[8] - y1 * l[9]) * d[2];
  const double y3 = (z[3] - y0 * l[12] - y1 * l[13] - y2 * l[14]) * d[3];
  x[0] = kept[0] = y0;
  x[1] = kept[1] = y1;
  x[2] = kept[2] = y2;
  x[3] = kept[3] = y3;
}

// x := L^-T z for one diagonal tile (backward step); kept gets x too, for the next block.
inline void backwardDiagonal(const double* l, const double* d, const double* z, double* x, double* kept) {
  const double x3 = z[3] * d[3];
  const double x2 = (z[2] - x3 * l[14]) * d[2];
  const double x1 = (z[1] - x2 * l[9] - x3 * l[13]) * d[1];
  const double x0 = (z[0] - x1 * l[4] - x2 * l[8] - x3 * l[12]) * d[0];
  x[0] = kept[0] = x0;
  x[1] = kept[1] = x1;
  x[2] = kept[2] = x2;
  x[3] = kept[3] = x3;
}

// The block-row product of count tiles, without a call when there are none.
inline void productOrZero(kernel_bvb_inl_rrt_block_row_fn product, int count, const double* tiles, const double* v,
                          double* q) {
  if (count > 0) {
    product(count, tiles, v, q);
  } else {
    q[0] = q[1] = q[2] = q[3] = 0.0;
  }
}

// z = x - q - t p for the tile t next to the diagonal, p the block solved just before, taken from
// registers instead of reloaded from x; two-wide as the SSE product.
inline void subtractNeighbour(const double* t, const double* p, const double* x, const double* q, double* z) {
  const __m128d p01 = _mm_set_pd(p[1], p[0]);
  const __m128d p23 = _mm_set_pd(p[3], p[2]);
  const __m128d r0 = _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(t + 0), p01), _mm_mul_pd(_mm_loadu_pd(t + 2), p23));
  const __m128d r1 = _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(t + 4), p01), _mm_mul_pd(_mm_loadu_pd(t + 6), p23));
  const __m128d r2 = _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(t + 8), p01), _mm_mul_pd(_mm_loadu_pd(t + 10), p23));
  const __m128d r3 = _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(t + 12), p01), _mm_mul_pd(_mm_loadu_pd(t + 14), p23));
  const __m128d s01 = _mm_add_pd(_mm_unpacklo_pd(r0, r1), _mm_unpackhi_pd(r0, r1));
  const __m128d s23 = _mm_add_pd(_mm_unpacklo_pd(r2, r3), _mm_unpackhi_pd(r2, r3));
  _mm_storeu_pd(z, _mm_sub_pd(_mm_sub_pd(_mm_loadu_pd(x), _mm_loadu_pd(q)), s01));
  _mm_storeu_pd(z + 2, _mm_sub_pd(_mm_sub_pd(_mm_loadu_pd(x + 2), _mm_loadu_pd(q + 2)), s23));
}

}  // namespace

// Two-wide: one pair accumulator per entry of t, along the inner index, halves added last.
void kernel_bvb_inl_rrt_tile_products_sse2(double* t, const double* a, const double* b, int count) {
  __m128d acc[16];
  for (__m128d& s : acc) s = _mm_setzero_pd();
  for (int k = 0; k < count; ++k, a += 16, b += 16) {
    for (int r = 0; r < 4; ++r) {
      const __m128d ar01 = _mm_loadu_pd(a + 4 * r);
      const __m128d ar23 = _mm_loadu_pd(a + 4 * r + 2);
      for (int c = 0; c < 4; ++c) {
        const __m128d p = _mm_add_pd(_mm_mul_pd(ar01, _mm_loadu_pd(b + 4 * c)), _mm_mul_pd(ar23, _mm_loadu_pd(b + 4 * c + 2)));
        acc[4 * r + c] = _mm_add_pd(acc[4 * r + c], p);
      }
    }
  }
  for (int e = 0; e < 16; ++e) t[e] -= _mm_cvtsd_f64(_mm_add_sd(acc[e], _mm_unpackhi_pd(acc[e], acc[e])));
}

// Left-looking block-row Cholesky. For block row I and tile column J in its envelope:
//   A(I,J) -= sum_{K=max(min_col[J],min_col[I])}^{J-1} L(I,K) L(J,K)^T,
//   L(I,J) = A(I,J) L(J,J)^-T for J < I, and the diagonal tile factored in place.
// No fill outside the envelope, since L(I,K) is zero for K < min_col[I].
void kernel_bvb_inl_rrt_factorize(double* G, unsigned long stride, int nb, double* inv_d, const int* min_col) {
  QEL_REFUSE_IF(nb > 0 && (!G || !inv_d || !min_col), , "null array.\n");
  const kernel_bvb_inl_rrt_tile_products_fn subtractTileProducts = kernel_bvb_inl_rrt_tile_products();
  for (int I = 0; I < nb; ++I) {
    const int J0 = min_col[I];
    ZY_DEBUG_ASSERT(J0 >= 0 && J0 <= I, "kernel_bvb_inl_rrt_factorize: min_col[%d] = %d is out of range.\n", I, J0);
    for (int J = J0; J <= I; ++J) {
      double* t = tileAt(G, stride, I, J);
      const int K0 = std::max(min_col[J], J0);
      if (K0 < J) subtractTileProducts(t, tileAt(G, stride, I, K0), tileAt(G, stride, J, K0), J - K0);
      if (J < I) solveTileAgainstDiagonal(t, tileAt(G, stride, J, J), inv_d + 4 * J);
    }
    factorDiagonalTile(tileAt(G, stride, I, I), inv_d + 4 * I);
  }
}

// L y = x from block startRow/4 on (the product over earlier tiles covers blocks after it),
// then L^T x = y from the last block back, using the upper copy tiles (I, I+1 .. max_col[I]).
// A row of at most kNeighbourTiles tiles leaves the tile that meets the block solved just before
// (I-1 going forward, I+1 going back) out of the chosen product and subtracts it here; longer rows
// take the whole row in the chosen product.
void kernel_bvb_inl_rrt_forward(const double* G, unsigned long stride, int nb, const double* inv_d,
                                const int* min_col, double* x, int startRow) {
  QEL_REFUSE_IF(nb > 0 && (!G || !inv_d || !min_col || !x), , "null array.\n");
  const kernel_bvb_inl_rrt_block_row_fn product = kernel_bvb_inl_rrt_block_row();
  const int B0 = std::max(startRow, 0) / 4;
  double q[4], z[4], last[4] = {};  // last: the block solved just before
  for (int I = B0; I < nb; ++I) {
    double* xI = x + 4 * I;
    const int J0 = min_col[I];
    const int count = I - J0;
    if (I == B0 || count <= 0) {
      for (int r = 0; r < 4; ++r) z[r] = xI[r];
    } else if (count <= kNeighbourTiles) {
      productOrZero(product, count - 1, tileAt(G, stride, I, J0), x + 4 * J0, q);
      subtractNeighbour(tileAt(G, stride, I, I - 1), last, xI, q, z);
    } else {
      product(count, tileAt(G, stride, I, J0), x + 4 * J0, q);
      for (int r = 0; r < 4; ++r) z[r] = xI[r] - q[r];
    }
    forwardDiagonal(tileAt(G, stride, I, I), inv_d + 4 * I, z, xI, last);
  }
}

// Block row I's tiles are read once for all the columns that have started by I: a row of the
// band fits the first-level cache, so the columns after the first take it from there.
void kernel_bvb_inl_rrt_forward_columns(const double* G, unsigned long stride, int nb, const double* inv_d,
                                        const int* min_col, double* X, size_t ldx, int columns,
                                        const int* startRows) {
  QEL_REFUSE_IF(nb > 0 && columns > 0 && (!G || !inv_d || !min_col || !X || !startRows), , "null array.\n");
  const kernel_bvb_inl_rrt_block_row_fn product = kernel_bvb_inl_rrt_block_row();
  constexpr int kChunk = 16;
  double q[4], z[4], last[kChunk][4];  // last: per column, the block solved just before
  for (int c0 = 0; c0 < columns; c0 += kChunk) {
    const int c1 = std::min(columns, c0 + kChunk);
    int first = nb;
    for (int c = c0; c < c1; ++c) first = std::min(first, std::max(startRows[c], 0) / 4);
    for (int I = first; I < nb; ++I) {
      const int J0 = min_col[I];
      const int count = I - J0;
      for (int c = c0; c < c1; ++c) {
        const int B0 = std::max(startRows[c], 0) / 4;
        if (I < B0) continue;
        double* x = X + ldx * static_cast<size_t>(c);
        double* xI = x + 4 * I;
        double* lastC = last[c - c0];
        if (I == B0 || count <= 0) {
          for (int r = 0; r < 4; ++r) z[r] = xI[r];
        } else if (count <= kNeighbourTiles) {
          productOrZero(product, count - 1, tileAt(G, stride, I, J0), x + 4 * J0, q);
          subtractNeighbour(tileAt(G, stride, I, I - 1), lastC, xI, q, z);
        } else {
          product(count, tileAt(G, stride, I, J0), x + 4 * J0, q);
          for (int r = 0; r < 4; ++r) z[r] = xI[r] - q[r];
        }
        forwardDiagonal(tileAt(G, stride, I, I), inv_d + 4 * I, z, xI, lastC);
      }
    }
  }
}

// The last block row has no tile right of its diagonal, so the pass starts without a neighbour.
void kernel_bvb_inl_rrt_backward(const double* G, unsigned long stride, int nb, const double* inv_d,
                                 const int* max_col, double* x) {
  QEL_REFUSE_IF(nb > 0 && (!G || !inv_d || !max_col || !x), , "null array.\n");
  const kernel_bvb_inl_rrt_block_row_fn product = kernel_bvb_inl_rrt_block_row();
  double q[4], z[4], last[4] = {};  // last: the block solved just before
  for (int I = nb - 1; I >= 0; --I) {
    double* xI = x + 4 * I;
    const int count = max_col[I] - I;
    if (count <= 0) {
      for (int r = 0; r < 4; ++r) z[r] = xI[r];
    } else if (count <= kNeighbourTiles) {
      productOrZero(product, count - 1, tileAt(G, stride, I, I + 2), xI + 8, q);
      subtractNeighbour(tileAt(G, stride, I, I + 1), last, xI, q, z);
    } else {
      product(count, tileAt(G, stride, I, I + 1), xI + 4, q);
      for (int r = 0; r < 4; ++r) z[r] = xI[r] - q[r];
    }
    backwardDiagonal(tileAt(G, stride, I, I), inv_d + 4 * I, z, xI, last);
  }
}

void kernel_bvb_inl_rrt_solve(const double* G, unsigned long stride, int nb, const double* inv_d,
                              const int* min_col, const int* max_col, double* x, int startRow) {
  QEL_REFUSE_IF(nb > 0 && (!G || !inv_d || !min_col || !max_col || !x), , "null array.\n");
  kernel_bvb_inl_rrt_forward(G, stride, nb, inv_d, min_col, x, startRow);
  kernel_bvb_inl_rrt_backward(G, stride, nb, inv_d, max_col, x);
}

// y = L (L^T x), in place on y: the first pass forms L^T x reading only blocks >= I (still x),
// the second forms L times it reading only blocks <= I (still L^T x).
void kernel_bvb_inl_rrt_multiply(const double* G, unsigned long stride, int nb, int N, const int* min_col,
                                 const int* max_col, const double* x, double* y) {
  QEL_REFUSE_IF(N < 0 || N < 4 * nb || (N > 0 && (!x || !y)) || (nb > 0 && (!G || !min_col || !max_col)), ,
                "null array or N = %d below 4 x %d blocks.\n", N, nb);
  const kernel_bvb_inl_rrt_block_row_fn product = kernel_bvb_inl_rrt_block_row();
  std::copy(x, x + N, y);
  double q[4], z[4];
  for (int I = 0; I < nb; ++I) {
    const double* l = tileAt(G, stride, I, I);
    double* yI = y + 4 * I;
    for (int r = 0; r < 4; ++r) {
      z[r] = 0.0;
      for (int c = r; c < 4; ++c) z[r] += l[4 * c + r] * yI[c];
    }
    const int count = max_col[I] - I;
    if (count > 0) {
      product(count, tileAt(G, stride, I, I + 1), y + 4 * (I + 1), q);
      for (int r = 0; r < 4; ++r) z[r] += q[r];
    }
    for (int r = 0; r < 4; ++r) yI[r] = z[r];
  }
  for (int I = nb - 1; I >= 0; --I) {
    const double* l = tileAt(G, stride, I, I);
    double* yI = y + 4 * I;
    for (int r = 3; r >= 0; --r) {
      z[r] = 0.0;
      for (int c = 0; c <= r; ++c) z[r] += l[4 * r + c] * yI[c];
    }
    const int J0 = min_col[I];
    if (I > 0 && J0 < I) {
      product(I - J0, tileAt(G, stride, I, J0), y + 4 * J0, q);
      for (int r = 0; r < 4; ++r) z[r] += q[r];
    }
    for (int r = 0; r < 4; ++r) yI[r] = z[r];
  }
}
