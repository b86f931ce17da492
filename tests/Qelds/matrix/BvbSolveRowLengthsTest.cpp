// The substitutions on envelopes whose block rows have every length from none to eight tiles, with
// each block-row variant: short rows take the tile next to the diagonal apart from the product,
// long rows take the whole row in it, and the result must invert the matrix either way, also from
// a starting row and after a row of the other kind.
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

constexpr int kN = 97;  // 25 block rows, the last one padded

// Tiles each block row reaches back, short and long in turn (fewer near the top).
constexpr int kRowTiles[] = {0, 1, 5, 2, 8, 4, 3, 6, 7, 4, 5, 1};

// A = L L^T, L diagonally dominant, block row I reaching back exactly min(I, kRowTiles[..]) tiles:
// the block's first row starts at the first column of that tile, its other rows anywhere after.
Dense envelopeWithRowLengths(std::mt19937& rng) {
  std::uniform_real_distribution<double> off(-0.5, 0.5);
  Dense L(kN);
  for (int i = 0; i < kN; ++i) {
    const int I = i / 4;
    const int firstColumn = 4 * (I - std::min(I, kRowTiles[I % std::size(kRowTiles)]));
    const int first = i % 4 == 0 ? firstColumn : std::uniform_int_distribution<int>(firstColumn, i)(rng);
    double sum = 0.0;
    for (int j = first; j < i; ++j) {
      L(i, j) = off(rng);
      sum += std::fabs(L(i, j));
    }
    L(i, i) = 1.0 + sum;
  }
  Dense A(kN);
  for (int i = 0; i < kN; ++i)
    for (int j = 0; j <= i; ++j) {
      double s = 0.0;
      for (int k = 0; k <= j; ++k) s += L(i, k) * L(j, k);
      A(i, j) = A(j, i) = s;
    }
  return A;
}

// max |A x - b| over max |A| max |x|: rounding alone keeps it near 1e-16.
double relativeResidual(const Dense& A, const double* x, const std::vector<double>& b) {
  double r = 0.0, a = 0.0, xs = 0.0;
  for (int i = 0; i < kN; ++i) {
    double s = -b[i];
    for (int j = 0; j < kN; ++j) {
      s += A(i, j) * x[j];
      a = std::max(a, std::fabs(A(i, j)));
    }
    r = std::max(r, std::fabs(s));
    xs = std::max(xs, std::fabs(x[i]));
  }
  return r / std::max(a * xs, 1e-300);
}

class BvbSolveRowLengths : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (!kernel_bvb_inl_rrt_force_variant(GetParam())) GTEST_SKIP() << "the processor lacks this variant";
  }
  void TearDown() override { kernel_bvb_inl_rrt_force_variant(kKernelBvbScalar); }
};

}  // namespace

TEST_P(BvbSolveRowLengths, SolveSolveUnitAndStartingRowInvertTheMatrix) {
  std::mt19937 rng(4130);
  const Dense A = envelopeWithRowLengths(rng);
  StdMemoryAllocator allocator;
  bvbCholRRT m;
  m.memory = &allocator;
  ASSERT_TRUE(m.allocate(kN));
  for (int i = 0; i < kN; ++i)
    for (int j = 0; j <= i; ++j) m.setElement(i, j, A(i, j));
  ASSERT_TRUE(m.factorize());
  // The envelope is the one asked for, so that both kinds of row are met.
  for (int I = 0; I < m.block_rows; ++I)
    ASSERT_EQ(I - m.min_col[I], std::min(I, kRowTiles[I % std::size(kRowTiles)])) << "block row " << I;

  const int N = m.padded_dimension;
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> b(kN);
  for (double& e : b) e = u(rng);
  AlignedVector x(N);
  for (int i = 0; i < kN; ++i) x[i] = b[i];
  ASSERT_TRUE(m.solve(x.get()));
  EXPECT_LE(relativeResidual(A, x.get(), b), 1e-13);

  for (int k = 0; k < kN; ++k) {
    SCOPED_TRACE("column " + std::to_string(k));
    AlignedVector col(N);
    ASSERT_TRUE(m.solveUnit(col.get(), k));
    std::vector<double> e(kN, 0.0);
    e[k] = 1.0;
    EXPECT_LE(relativeResidual(A, col.get(), e), 1e-13);

    // A right-hand side that is zero before row k, solved from k.
    std::vector<double> tail(kN, 0.0);
    AlignedVector y(N);
    for (int i = k; i < kN; ++i) y[i] = tail[i] = u(rng);
    ASSERT_TRUE(m.solveFromStartingRow(y.get(), k));
    EXPECT_LE(relativeResidual(A, y.get(), tail), 1e-13);
  }
  m.destroy();
}

INSTANTIATE_TEST_SUITE_P(Variants, BvbSolveRowLengths, ::testing::Values(kKernelBvbScalar, kKernelBvbSSE, kKernelBvbAVX),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == kKernelBvbScalar ? "Scalar"
                                              : info.param == kKernelBvbSSE  ? "SSE"
                                                                             : "AVX");
                         });
