// The four-wide (AVX) factorisation of the band Cholesky against the two-wide one.
#include <StdMemoryAllocator.h>
#include <ZyPlatform/CPU.h>
#include <bvbCholRRT.h>
#include <gtest/gtest.h>
#include <kernel_bvb_inl_rrt.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "support/LcpMatrixTestSupport.h"

using LcpTest::AlignedVector;
using LcpTest::Dense;

namespace {

// The lower part of the factor (every entry i >= j, zeros outside the envelope), inv_d and the
// solution of A x = b, all computed with the given variant.
struct Factorisation {
  std::vector<double> factor, invD, x;
};

Factorisation factorWith(int variant, const Dense& A, const std::vector<double>& b) {
  EXPECT_TRUE(kernel_bvb_inl_rrt_force_variant(variant));
  StdMemoryAllocator allocator;
  bvbCholRRT m;
  m.memory = &allocator;
  Factorisation f;
  EXPECT_TRUE(m.allocate(A.n));
  m.reset_sparse_maps();
  for (int i = 0; i < A.n; ++i)
    for (int j = 0; j <= i; ++j) m.setElement(i, j, A(i, j));
  EXPECT_TRUE(m.factorize());
  for (int i = 0; i < A.n; ++i)
    for (int j = 0; j <= i; ++j) f.factor.push_back(m.getElementFactor(i, j));
  f.invD.assign(m.inv_d, m.inv_d + m.padded_dimension);
  AlignedVector x(m.padded_dimension);
  for (int i = 0; i < A.n; ++i) x[i] = b[i];
  EXPECT_TRUE(m.solve(x.get()));
  f.x = x.head(A.n);
  m.destroy();
  return f;
}

double maxAbs(const std::vector<double>& v) {
  double m = 0.0;
  for (double e : v) m = std::max(m, std::fabs(e));
  return m;
}

// max |u - v| over max |v|.
double relativeDiff(const std::vector<double>& u, const std::vector<double>& v) {
  double d = 0.0;
  for (size_t k = 0; k < v.size(); ++k) d = std::max(d, std::fabs(u[k] - v[k]));
  return d / std::max(maxAbs(v), 1e-300);
}

// A symmetric, diagonally dominant matrix whose row i reaches back a random number of columns
// (up to width): well conditioned at any size, so that two orders of addition agree closely.
Dense randomDominantEnvelope(int n, int width, std::mt19937& rng) {
  std::uniform_real_distribution<double> off(-1.0, 1.0);
  std::uniform_int_distribution<int> back(0, width);
  Dense A(n);
  std::vector<double> rowSum(n, 0.0);
  for (int i = 0; i < n; ++i) {
    for (int j = std::max(0, i - back(rng)); j < i; ++j) {
      A(i, j) = A(j, i) = off(rng);
      rowSum[i] += std::fabs(A(i, j));
      rowSum[j] += std::fabs(A(i, j));
    }
  }
  for (int i = 0; i < n; ++i) A(i, i) = 1.0 + rowSum[i];
  return A;
}

void expectVariantsAgree(const Dense& A, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> b(A.n);
  for (double& e : b) e = u(rng);
  const Factorisation wide4 = factorWith(kKernelBvbAVX, A, b);
  const Factorisation wide2 = factorWith(kKernelBvbSSE, A, b);
  EXPECT_LE(relativeDiff(wide4.factor, wide2.factor), 1e-12);
  EXPECT_LE(relativeDiff(wide4.invD, wide2.invD), 1e-12);
  EXPECT_LE(relativeDiff(wide4.x, wide2.x), 1e-12);
}

class BvbAvxFactorization : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ZyPlatform::CPU::is_avx_supported()) GTEST_SKIP() << "the processor has no AVX";
  }
  void TearDown() override { kernel_bvb_inl_rrt_force_variant(kKernelBvbScalar); }
};

}  // namespace

// Every size up to 37 (tiles partly filled by padding, envelopes of every shape) and one of 1001
// rows with long tile rows, where the four-wide products add up many tiles.
TEST_F(BvbAvxFactorization, AgreesWithTheTwoWideFactorisationOnRandomEnvelopes) {
  std::mt19937 rng(1913);
  for (int n = 1; n <= 37; ++n) {
    for (int trial = 0; trial < 3; ++trial) {
      SCOPED_TRACE("n = " + std::to_string(n) + ", trial " + std::to_string(trial));
      expectVariantsAgree(LcpTest::randomEnvelopeSpd(n, rng), rng);
    }
  }
  SCOPED_TRACE("n = 1001");
  expectVariantsAgree(randomDominantEnvelope(1001, 200, rng), rng);
}

// The kernels themselves against the plain sum, for no tile up to more than one pass of the loop:
// t -= sum_k a_k b_k^T on all 16 entries, t unchanged for a count of 0.
TEST_F(BvbAvxFactorization, TileProductsMatchThePlainSum) {
  constexpr int kMaxCount = 6;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  alignas(32) double a[16 * kMaxCount], b[16 * kMaxCount], t0[16];
  for (double& e : a) e = u(rng);
  for (double& e : b) e = u(rng);
  for (double& e : t0) e = u(rng);
  const kernel_bvb_inl_rrt_tile_products_fn variants[] = {kernel_bvb_inl_rrt_tile_products_sse2,
                                                          kernel_bvb_inl_rrt_tile_products_avx};
  for (int count = 0; count <= kMaxCount; ++count) {
    double expect[16];
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) {
        double s = 0.0;
        for (int k = 0; k < count; ++k)
          for (int m = 0; m < 4; ++m) s += a[16 * k + 4 * r + m] * b[16 * k + 4 * c + m];
        expect[4 * r + c] = t0[4 * r + c] - s;
      }
    for (int v = 0; v < 2; ++v) {
      alignas(32) double t[16];
      std::copy(t0, t0 + 16, t);
      variants[v](t, a, b, count);
      for (int e = 0; e < 16; ++e) {
        if (count == 0) {
          EXPECT_EQ(t[e], t0[e]) << "variant " << v << " entry " << e;
        } else {
          EXPECT_NEAR(t[e], expect[e], 1e-13) << "count " << count << " variant " << v << " entry " << e;
        }
      }
    }
  }
}

// The tile products go with the block-row variant: four-wide only with AVX.
TEST_F(BvbAvxFactorization, TileProductsAreChosenWithTheVariant) {
  ASSERT_TRUE(kernel_bvb_inl_rrt_force_variant(kKernelBvbAVX));
  EXPECT_EQ(kernel_bvb_inl_rrt_tile_products(), kernel_bvb_inl_rrt_tile_products_avx);
  EXPECT_EQ(kernel_bvb_inl_rrt_block_row(), kernel_bvb_inl_rrt_block_row_avx);
  EXPECT_TRUE(kernel_bvb_inl_rrt_uses_avx());
  EXPECT_FALSE(kernel_bvb_inl_rrt_uses_fma());
  for (int variant : {kKernelBvbSSE, kKernelBvbScalar}) {
    ASSERT_TRUE(kernel_bvb_inl_rrt_force_variant(variant));
    EXPECT_EQ(kernel_bvb_inl_rrt_tile_products(), kernel_bvb_inl_rrt_tile_products_sse2) << "variant " << variant;
    EXPECT_FALSE(kernel_bvb_inl_rrt_uses_avx());
  }
}
