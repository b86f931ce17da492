#include <bvbCholRRT.h>
#include <kernel_bvb_inl_rrt.h>
#include <QeldsConstraints.h>
#include <QeldsUsesAVX.h>
#include <StdMemoryAllocator.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "support/LcpMatrixTestSupport.h"
#include "support/LogCapture.h"

using LcpTest::AlignedVector;
using LcpTest::Dense;

namespace {

// Gives out aligned blocks until its failAt-th request, which it refuses.
class FailingAllocator : public StdMemoryAllocator {
 public:
  explicit FailingAllocator(int failAt) : mFailAt(failAt) {}
  void* create_aligned(size_t size, size_t alignment, const char* name) override {
    if (++mCalls == mFailAt) return nullptr;
    return StdMemoryAllocator::create_aligned(size, alignment, name);
  }

 private:
  int mFailAt;
  int mCalls = 0;
};

// Records every aligned request (name, bytes, alignment) and serves it.
class RecordingAllocator : public StdMemoryAllocator {
 public:
  struct Request {
    std::string name;
    size_t bytes, alignment;
  };
  void* create_aligned(size_t size, size_t alignment, const char* name) override {
    requests.push_back({name ? name : "", size, alignment});
    return StdMemoryAllocator::create_aligned(size, alignment, name);
  }
  std::vector<Request> requests;
};

// Owns a bvbCholRRT on the standard allocator and gives its arrays back at the end.
struct Matrix {
  StdMemoryAllocator allocator;
  bvbCholRRT m;
  Matrix() { m.memory = &allocator; }
  ~Matrix() { m.destroy(); }
  // Loads the lower part of A entry by entry, as a user of setElement would.
  void load(const Dense& A) {
    ASSERT_TRUE(m.allocate(A.n));
    m.reset_sparse_maps();
    for (int i = 0; i < A.n; ++i)
      for (int j = 0; j <= i; ++j) m.setElement(i, j, A(i, j));
  }
  std::vector<double> solve(const std::vector<double>& b) {
    AlignedVector x(m.padded_dimension);
    for (int i = 0; i < static_cast<int>(b.size()); ++i) x[i] = b[i];
    EXPECT_TRUE(m.solve(x.get()));
    return x.head(m.padded_dimension);
  }
};

std::vector<double> randomVector(int n, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> v(n);
  for (double& x : v) x = u(rng);
  return v;
}

bool allFinite(const double* p, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(p[i])) return false;
  return true;
}

}  // namespace

// solve, multiply and every unit column against a dense reference, for every size up to 37
// (tiles partly filled by padding included) and random envelopes.
TEST(BvbCholRRT, RandomEnvelopeSpdMatricesMatchTheDenseReference) {
  std::mt19937 rng(20240607);
  for (int n = 1; n <= 37; ++n) {
    for (int trial = 0; trial < 3; ++trial) {
      SCOPED_TRACE("n = " + std::to_string(n) + ", trial " + std::to_string(trial));
      const Dense A = LcpTest::randomEnvelopeSpd(n, rng);
      Matrix M;
      M.load(A);
      ASSERT_TRUE(M.m.factorize());
      const int N = M.m.padded_dimension;
      ASSERT_EQ(N, (n + 3) / 4 * 4);

      const std::vector<double> b = randomVector(n, rng);
      const std::vector<double> ref = LcpTest::solve(A, b);
      const std::vector<double> x = M.solve(b);
      EXPECT_LE(LcpTest::maxDiff(x, ref, n), 1e-10 * LcpTest::normInf(ref));
      for (int i = n; i < N; ++i) EXPECT_EQ(x[i], 0.0) << "padding row " << i;

      AlignedVector xin(N), y(N);
      for (int i = 0; i < n; ++i) xin[i] = b[i];
      ASSERT_TRUE(M.m.multiply(xin.get(), y.get()));
      const std::vector<double> Ab = LcpTest::multiply(A, b);
      double scale = 0.0;
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) scale = std::max(scale, std::fabs(A(i, j)));
      EXPECT_LE(LcpTest::maxDiff(y.head(n), Ab, n), 1e-12 * std::max(1.0, scale * n * LcpTest::normInf(b)));

      for (int k = 0; k < n; ++k) {
        AlignedVector col(N);
        ASSERT_TRUE(M.m.solveUnit(col.get(), k));
        std::vector<double> e(n, 0.0);
        e[k] = 1.0;
        const std::vector<double> refCol = LcpTest::solve(A, e);
        EXPECT_LE(LcpTest::maxDiff(col.head(n), refCol, n), 1e-10 * LcpTest::normInf(refCol)) << "column " << k;
      }
    }
  }
}

TEST(BvbCholRRT, ScalarSseAndAvxKernelsAgree) {
  const int variants[] = {kKernelBvbScalar, kKernelBvbSSE, kKernelBvbAVX};
  std::mt19937 rng(77);
  for (int n = 1; n <= 37; ++n) {
    SCOPED_TRACE("n = " + std::to_string(n));
    const Dense A = LcpTest::randomEnvelopeSpd(n, rng);
    const std::vector<double> b = randomVector(n, rng);
    std::vector<std::vector<double>> solutions, products;
    for (int v : variants) {
      if (!kernel_bvb_inl_rrt_force_variant(v)) {
        ADD_FAILURE() << "variant " << v << " is not available on this processor";
        continue;
      }
      Matrix M;
      M.load(A);
      ASSERT_TRUE(M.m.factorize());
      solutions.push_back(M.solve(b));
      AlignedVector xin(M.m.padded_dimension), y(M.m.padded_dimension);
      for (int i = 0; i < n; ++i) xin[i] = b[i];
      ASSERT_TRUE(M.m.multiply(xin.get(), y.get()));
      products.push_back(y.head(n));
    }
    for (size_t k = 1; k < solutions.size(); ++k) {
      EXPECT_LE(LcpTest::maxDiff(solutions[k], solutions[0], n), 1e-12 * LcpTest::normInf(solutions[0])) << "variant " << k;
      EXPECT_LE(LcpTest::maxDiff(products[k], products[0], n), 1e-12 * LcpTest::normInf(products[0])) << "variant " << k;
    }
  }
  kernel_bvb_inl_rrt_force_variant(kKernelBvbScalar);
}

TEST(BvbCholRRT, BlockRowProductVariantsAgreeAndAreZeroForNoTiles) {
  std::mt19937 rng(5);
  alignas(32) double tiles[5 * 16];
  alignas(32) double v[5 * 4];
  std::uniform_real_distribution<double> u(-3.0, 3.0);
  for (double& t : tiles) t = u(rng);
  for (double& x : v) x = u(rng);
  for (int count = 0; count <= 5; ++count) {
    double expect[4] = {0, 0, 0, 0};
    for (int t = 0; t < count; ++t)
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) expect[r] += tiles[16 * t + 4 * r + c] * v[4 * t + c];
    alignas(32) double out[3][4];
    kernel_bvb_inl_rrt_block_row_scalar(count, tiles, v, out[0]);
    kernel_bvb_inl_rrt_block_row_sse(count, tiles, v, out[1]);
    if (__builtin_cpu_supports("avx")) {
      kernel_bvb_inl_rrt_block_row_avx(count, tiles, v, out[2]);
    } else {
      kernel_bvb_inl_rrt_block_row_scalar(count, tiles, v, out[2]);
    }
    for (int k = 0; k < 3; ++k)
      for (int r = 0; r < 4; ++r) EXPECT_NEAR(out[k][r], expect[r], 1e-13) << "count " << count << " variant " << k;
  }
}

// A zero pivot takes the patch: L(i,i) = 0, inv_d = 1 / 1e-14 = 1e14, and nothing turns NaN.
TEST(BvbCholRRT, ZeroPivotGivesInvD1e14AndNoNaN) {
  Dense A(6);
  A(0, 0) = 0.0;  // zero first pivot, with a zero column below it
  A(1, 1) = 2.0;
  A(2, 2) = 3.0;
  A(4, 3) = A(3, 4) = 1.0;  // a zero pivot from the matrix itself: rows 3 and 4 are zero-padded
  A(5, 5) = 1.0;
  Matrix M;
  M.load(A);
  ASSERT_TRUE(M.m.factorize());
  EXPECT_DOUBLE_EQ(M.m.inv_d[0], 1e14);
  EXPECT_EQ(M.m.getDiagInv(0), 0.0);
  EXPECT_DOUBLE_EQ(M.m.inv_d[3], 1e14);  // a_33 = 0
  const int N = M.m.padded_dimension;
  EXPECT_TRUE(allFinite(M.m.inv_d, N));
  EXPECT_TRUE(allFinite(M.m.G, N * N));
  const std::vector<double> x = M.solve({0.0, 2.0, 3.0, 0.0, 0.0, 1.0});
  EXPECT_TRUE(allFinite(x.data(), N));
  EXPECT_NEAR(x[1], 1.0, 1e-12);
  EXPECT_NEAR(x[2], 1.0, 1e-12);

  Matrix Z;  // the all-zero matrix: every pivot is zero
  Z.load(Dense(3));
  ASSERT_TRUE(Z.m.factorize());
  for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(Z.m.inv_d[i], 1e14);
  const std::vector<double> z = Z.solve({1.0, 1.0, 1.0});
  EXPECT_TRUE(allFinite(z.data(), 4));
}

TEST(BvbCholRRT, PaddingRowsKeepTheirRightHandSide) {
  Dense A(5);
  for (int i = 0; i < 5; ++i) A(i, i) = 2.0;
  A(4, 0) = A(0, 4) = 0.5;
  Matrix M;
  M.load(A);
  ASSERT_TRUE(M.m.factorize());
  AlignedVector x(8);
  for (int i = 0; i < 8; ++i) x[i] = 1.0 + i;
  ASSERT_TRUE(M.m.solve(x.get()));
  // To the pivot patch: the unit pivot is inverted as 1 / (1 + 1e-14).
  for (int i = 5; i < 8; ++i) EXPECT_NEAR(x[i], 1.0 + i, 1e-13 * (1.0 + i)) << "padding row " << i;
  EXPECT_EQ(M.m.getElement(6, 6), 1.0);
}

TEST(BvbCholRRT, SetElementIgnoresZeroAndStoresOneEntryForBothOrders) {
  Matrix M;
  ASSERT_TRUE(M.m.allocate(12));
  for (int I = 0; I < 3; ++I) {
    ASSERT_EQ(M.m.min_col[I], I) << "allocate leaves an empty envelope, ready for setElement";
    ASSERT_EQ(M.m.max_col[I], I);
  }
  M.m.setElement(9, 1, 0.0);
  EXPECT_EQ(M.m.min_col[2], 2) << "a zero must not extend the envelope";
  M.m.setElement(1, 9, 4.0);
  EXPECT_EQ(M.m.min_col[2], 0);
  EXPECT_EQ(M.m.getElement(9, 1), 4.0);
  M.m.setElement(9, 1, 5.0);
  EXPECT_EQ(M.m.getElement(1, 9), 5.0);
  EXPECT_EQ(M.m.getElement(8, 5), 0.0) << "tiles newly covered by the envelope start at zero";
  M.m.getElementRef(10, 6) += 2.5;
  EXPECT_EQ(M.m.getElement(6, 10), 2.5);
}

TEST(BvbCholRRT, SecondFactorizeOnlyRebuildsTheUpperCopy) {
  std::mt19937 rng(3);
  const Dense A = LcpTest::randomEnvelopeSpd(11, rng);
  Matrix M;
  M.load(A);
  ASSERT_TRUE(M.m.factorize());
  const std::vector<double> L(M.m.G, M.m.G + 12 * 12);
  ASSERT_TRUE(M.m.factorize());
  for (int i = 0; i < 12 * 12; ++i) ASSERT_EQ(M.m.G[i], L[i]) << "entry " << i;
  const std::vector<double> b = randomVector(11, rng);
  EXPECT_LE(LcpTest::maxDiff(M.solve(b), LcpTest::solve(A, b), 11), 1e-10 * LcpTest::normInf(LcpTest::solve(A, b)));
}

TEST(BvbCholRRT, InverseCacheStrideIsPaddedToTwelveThenSixteen) {
  const int cases[][2] = {{1, 16}, {4, 16}, {16, 32}, {25, 48}, {28, 48}, {48, 48}, {49, 64}};
  for (const auto& c : cases) {
    Matrix M;
    ASSERT_TRUE(M.m.allocate(c[0]));
    EXPECT_EQ(M.m.inverse_stride, c[1]) << "n = " << c[0];
    EXPECT_EQ(M.m.flags, kLCPMatrixAllocated);
  }
}

// Each of the seven arrays in turn fails: the report names the dimension, the matrix refuses
// every operation that needs storage, and nothing leaks.
TEST(BvbCholRRT, FailedAllocateLeavesTheMatrixUnusable) {
  for (int failAt = 1; failAt <= 7; ++failAt) {
    ZyTest::LogCapture log;
    FailingAllocator allocator(failAt);
    bvbCholRRT m;
    m.memory = &allocator;
    EXPECT_FALSE(m.allocate(5));
    bool reported = false;
    for (const auto& e : log.entries())
      reported |= e.text.find("Qelds/src/bvbCholRRT:168") != std::string::npos &&
                  e.text.find("bvbCholRRT::allocate(5): Out of memory") != std::string::npos;
    EXPECT_TRUE(reported) << "failing request " << failAt;
    EXPECT_EQ(m.flags, 0);
    EXPECT_EQ(m.G, nullptr);
    AlignedVector x(8);
    EXPECT_FALSE(m.factorize());
    EXPECT_FALSE(m.solve(x.get()));
    EXPECT_FALSE(m.solveUnit(x.get(), 0));
    EXPECT_TRUE(log.contains("bvbCholRRT::factorize: the matrix is not allocated.\n", Zy::kLogDebug));
    EXPECT_TRUE(log.contains("bvbCholRRT::solve: the matrix is not allocated.\n", Zy::kLogDebug));
    // Element access finds no tile grid: refused, nothing written.
    m.setElement(1, 1, 2.0);
    EXPECT_EQ(m.getElement(1, 1), 0.0);
    m.getElementRef(1, 0) = 3.0;
    EXPECT_EQ(m.getDiagInv(1), 0.0);
    EXPECT_TRUE(log.contains("bvbCholRRT::setElement: the matrix has no storage (not allocated).\n", Zy::kLogDebug));
    EXPECT_TRUE(log.contains("bvbCholRRT::getElementRef: the matrix has no storage (not allocated).\n", Zy::kLogDebug));
    m.destroy();
  }
}

// A null vector, or null arrays handed to the kernels, is refused with a debug message.
TEST(BvbCholRRT, NullVectorsAreRefused) {
  ZyTest::LogCapture log;
  Matrix M;
  M.load(Dense(5));
  ASSERT_TRUE(M.m.factorize());
  AlignedVector y(8);
  EXPECT_FALSE(M.m.solve(nullptr));
  EXPECT_FALSE(M.m.solveUnit(nullptr, 0));
  EXPECT_FALSE(M.m.solveFromStartingRow(nullptr, 0));
  EXPECT_FALSE(M.m.multiply(nullptr, y.get()));
  EXPECT_FALSE(M.m.multiply(y.get(), nullptr));
  EXPECT_TRUE(log.contains("bvbCholRRT::solve: null vector.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("bvbCholRRT::multiply: null vector.\n", Zy::kLogDebug));
  M.m.factor_dense(nullptr, 3);
  M.m.solve_dense(nullptr, nullptr, 3);
  EXPECT_TRUE(log.contains("bvbCholRRT::factor_dense: null array.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("bvbCholRRT::solve_dense: null array.\n", Zy::kLogDebug));

  kernel_bvb_inl_rrt_factorize(nullptr, 2, 2, nullptr, nullptr);
  kernel_bvb_inl_rrt_solve(nullptr, 2, 2, nullptr, nullptr, nullptr, nullptr, 0);
  kernel_bvb_inl_rrt_multiply(nullptr, 2, 2, 8, nullptr, nullptr, nullptr, nullptr);
  kernel_bvb_inl_rrt_multiply(M.m.G, M.m.tile_stride, M.m.block_rows, -4, M.m.min_col, M.m.max_col, y.get(), y.get());
  EXPECT_TRUE(log.contains("kernel_bvb_inl_rrt_factorize: null array.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("kernel_bvb_inl_rrt_solve: null array.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("kernel_bvb_inl_rrt_multiply: null array or N = 8 below 4 x 2 blocks.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("kernel_bvb_inl_rrt_multiply: null array or N = -4 below 4 x 2 blocks.\n", Zy::kLogDebug));
}

TEST(BvbCholRRT, SolveBeforeFactorizeIsRefused) {
  ZyTest::LogCapture log;
  Matrix M;
  M.load(Dense(3));
  AlignedVector x(4);
  EXPECT_FALSE(M.m.solve(x.get()));
  EXPECT_TRUE(log.contains("bvbCholRRT::solve: the matrix is not factorized.\n", Zy::kLogDebug));
}

// Indices outside the padded matrix, a missing memory handler, a dense system larger than the
// scratch and an unallocated source are refused at debug level; nothing is written.
TEST(BvbCholRRT, IndicesAndInputsItCannotServeAreRefused) {
  Matrix M;
  M.load(Dense(5));  // N = 8
  ASSERT_TRUE(M.m.factorize());
  AlignedVector x(8);
  for (int i = 0; i < 8; ++i) x[i] = 3.0;
  ZyTest::LogCapture log;
  EXPECT_FALSE(M.m.solveUnit(x.get(), -1));
  EXPECT_FALSE(M.m.solveUnit(x.get(), 8));
  EXPECT_FALSE(M.m.solveFromStartingRow(x.get(), -1));
  EXPECT_FALSE(M.m.solveFromStartingRow(x.get(), 8));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(x[i], 3.0);
  double a[81] = {}, b[9] = {};
  M.m.solve_dense(a, b, 9);
  for (const char* text : {"bvbCholRRT::solveUnit: column -1 is outside the matrix.\n",
                           "bvbCholRRT::solveUnit: column 8 is outside the matrix.\n",
                           "bvbCholRRT::solveFromStartingRow: row -1 is outside the matrix.\n",
                           "bvbCholRRT::solveFromStartingRow: row 8 is outside the matrix.\n",
                           "bvbCholRRT::solve_dense: 9 rows do not fit the matrix's scratch.\n"})
    EXPECT_TRUE(log.contains(text, Zy::kLogDebug)) << text;

  log.clear();
  bvbCholRRT unset;
  EXPECT_FALSE(unset.allocate(4));
  EXPECT_TRUE(log.contains("bvbCholRRT::allocate: no memory handler set.\n", Zy::kLogDebug));
  M.m = unset;
  EXPECT_TRUE(log.contains("bvbCholRRT::operator=: the source matrix is not allocated.\n", Zy::kLogDebug));
  EXPECT_EQ(M.m.dimension, 5) << "the target keeps its matrix";
  EXPECT_TRUE(M.m.solve(x.get()));
}

TEST(BvbCholRRT, FactorDenseSolvesAndGuardsAZeroPivot) {
  Matrix M;
  ASSERT_TRUE(M.m.allocate(8));
  // Exact inverse check on an SPD 4x4.
  std::mt19937 rng(9);
  const Dense A = LcpTest::randomEnvelopeSpd(4, rng);
  Dense F = A;
  M.m.factor_dense(F.a.data(), 4);
  std::vector<double> b = randomVector(4, rng);
  const std::vector<double> ref = LcpTest::solve(A, b);
  M.m.solve_dense(F.a.data(), b.data(), 4);
  EXPECT_LE(LcpTest::maxDiff(b, ref, 4), 1e-12 * LcpTest::normInf(ref));

  // Rows 0 and 1 equal: D(1,1) = 0 exactly; everything after it stays finite.
  double s[9] = {1, 1, 0, 1, 1, 0, 0, 0, 2};
  M.m.factor_dense(s, 3);
  EXPECT_EQ(s[4], 0.0);
  EXPECT_TRUE(allFinite(s, 9));
  double rhs[3] = {1.0, 1.0, 4.0};
  M.m.solve_dense(s, rhs, 3);
  EXPECT_TRUE(allFinite(rhs, 3));
  EXPECT_DOUBLE_EQ(rhs[2], 2.0);
  EXPECT_DOUBLE_EQ(rhs[0] + rhs[1], 1.0) << "a solution of the consistent singular system";

  double one[1] = {4.0};
  M.m.factor_dense(one, 1);
  EXPECT_EQ(one[0], 4.0);
}

TEST(BvbCholRRT, CopyAssignmentCarriesTheFactor) {
  std::mt19937 rng(12);
  const Dense A = LcpTest::randomEnvelopeSpd(13, rng);
  Matrix M;
  M.load(A);
  ASSERT_TRUE(M.m.factorize());
  Matrix C;
  ASSERT_TRUE(C.m.allocate(2));  // another dimension: reallocated by the copy
  C.m = M.m;
  EXPECT_EQ(C.m.dimension, 13);
  EXPECT_EQ(C.m.flags, M.m.flags);
  const std::vector<double> b = randomVector(13, rng);
  EXPECT_EQ(C.solve(b), M.solve(b));
}

// A factorisation left owed is made by the first read of the factor, whichever it is, and is the
// eager one to the bit; until then the tiles still hold A.
TEST(BvbCholRRT, AnOwedFactorIsMadeByItsFirstReadAndIsTheEagerOne) {
  enum class Read { kSolve, kMultiply, kUnitColumn, kElement, kCopy, kFactorize };
  std::mt19937 rng(41);
  const Dense A = LcpTest::randomEnvelopeSpd(15, rng);
  const std::vector<double> b = randomVector(15, rng);
  Matrix eager;
  eager.load(A);
  ASSERT_TRUE(eager.m.factorize());
  const std::vector<double> x = eager.solve(b);
  for (Read read : {Read::kSolve, Read::kMultiply, Read::kUnitColumn, Read::kElement, Read::kCopy, Read::kFactorize}) {
    SCOPED_TRACE("read " + std::to_string(static_cast<int>(read)));
    Matrix owed;
    owed.load(A);
    ASSERT_TRUE(owed.m.factorizeOnFirstNeed());
    EXPECT_EQ(owed.m.flags, kLCPMatrixAllocated | kLCPMatrixFactorized | kLCPMatrixFactorOwed);
    EXPECT_EQ(owed.m.G[(3 * owed.m.tile_stride + 3) * 16 + 5], A(13, 13)) << "nothing is factorised before a read";
    AlignedVector v(16), w(16), u(16);
    for (int i = 0; i < 15; ++i) v[i] = b[i];
    Matrix copy;
    switch (read) {
      case Read::kSolve: EXPECT_EQ(owed.solve(b), x); break;
      case Read::kMultiply:
        ASSERT_TRUE(owed.m.multiply(v.get(), w.get()));
        ASSERT_TRUE(eager.m.multiply(v.get(), u.get()));
        EXPECT_EQ(w.head(16), u.head(16));
        break;
      case Read::kUnitColumn:
        ASSERT_TRUE(owed.m.solveUnit(w.get(), 6));
        ASSERT_TRUE(eager.m.solveUnit(u.get(), 6));
        EXPECT_EQ(w.head(16), u.head(16));
        break;
      case Read::kElement: EXPECT_EQ(owed.m.getElement(13, 9), eager.m.getElement(13, 9)); break;
      case Read::kCopy:
        copy.m = owed.m;
        EXPECT_EQ(copy.solve(b), x);
        break;
      case Read::kFactorize: ASSERT_TRUE(owed.m.factorize()); break;
    }
    EXPECT_EQ(owed.m.flags, kLCPMatrixAllocated | kLCPMatrixFactorized);
    EXPECT_EQ(owed.solve(b), x);
  }
}

// A new build in place (an empty envelope, then the entries of another matrix) leaves no factor,
// made or owed: the entries are not taken for a factor, nor is a factor of the old contents, and
// a solve is refused until the matrix is factorised again, which then factors the new one.
TEST(BvbCholRRT, ABuildInPlaceLeavesNoFactorMadeOrOwed) {
  std::mt19937 rng(43);
  const Dense A = LcpTest::randomEnvelopeSpd(13, rng), B = LcpTest::randomEnvelopeSpd(13, rng);
  const std::vector<double> b = randomVector(13, rng);
  Matrix fresh;
  fresh.load(B);
  ASSERT_TRUE(fresh.m.factorize());
  const std::vector<double> x = fresh.solve(b);
  for (bool owed : {false, true}) {
    SCOPED_TRACE(owed ? "owed" : "made");
    ZyTest::LogCapture log;
    Matrix M;
    M.load(A);
    ASSERT_TRUE(owed ? M.m.factorizeOnFirstNeed() : M.m.factorize());
    M.m.reset_sparse_maps();
    for (int i = 0; i < B.n; ++i)
      for (int j = 0; j <= i; ++j) M.m.setElement(i, j, B(i, j));
    EXPECT_EQ(M.m.flags, kLCPMatrixAllocated);
    AlignedVector v(M.m.padded_dimension);
    EXPECT_FALSE(M.m.solve(v.get()));
    EXPECT_TRUE(log.contains("bvbCholRRT::solve: the matrix is not factorized.\n", Zy::kLogDebug));
    ASSERT_TRUE(owed ? M.m.factorizeOnFirstNeed() : M.m.factorize());
    EXPECT_EQ(M.solve(b), x);
  }
}

// Rows 4..7 reach column block 0 through one entry: env = 4 rows x 4 = 16, zeros = 15 of the
// 16 entries left of the diagonal tile; as percentages of n^2 = 64.
TEST(BvbCholRRT, StatisticsMeasureTheEnvelope) {
  Matrix M;
  Dense A(8);
  for (int i = 0; i < 8; ++i) A(i, i) = 1.0;
  A(5, 1) = A(1, 5) = 0.25;
  M.load(A);
  QeldsConstraints store{};
  store.rowCount = 8;
  store.envelopeFill = store.envelopeZeros = -1.0;
  M.m.calcStatistics(&store);
  EXPECT_EQ(store.envelopeFill, -1.0) << "profiling off: nothing written";
  store.lcpProfiling = 1;
  M.m.calcStatistics(&store);
  EXPECT_DOUBLE_EQ(store.envelopeFill, 25.0);
  EXPECT_DOUBLE_EQ(store.envelopeZeros, 100.0 * 15.0 / 64.0);
}

TEST(BvbCholRRT, EmptyMatrixIsUsable) {
  Matrix M;
  EXPECT_TRUE(M.m.allocate(0));
  EXPECT_TRUE(M.m.factorize());
  EXPECT_EQ(M.m.padded_dimension, 0);
}

// n = 10: nb = 3, N = 12, M = 16. Every array is named, sized as documented and aligned for the
// kernel the solvers use (32 bytes with AVX, else 16). The tile grid starts as the diagonal's
// three tiles (stride 0): the builds reserve their band.
TEST(BvbCholRRT, AllocateNamesSizesAndAlignsItsArrays) {
  RecordingAllocator allocator;
  bvbCholRRT m;
  m.memory = &allocator;
  ASSERT_TRUE(m.allocate(10));
  const size_t alignment = QeldsUsesAVX() ? 32 : 16;
  const RecordingAllocator::Request expected[] = {
      {"G", 8 * 16 * 3, alignment},      {"inv_d", 8 * 12, alignment}, {"min_col", 4 * 3, alignment},
      {"max_col", 4 * 3, alignment},     {"x0", 8 * 12, alignment},    {"inverse", 8 * 16 * 16 + 64, alignment},
      {"column_solved", 4 * 12, alignment}};
  ASSERT_EQ(allocator.requests.size(), 7u);
  for (size_t k = 0; k < 7; ++k) {
    EXPECT_EQ(allocator.requests[k].name, expected[k].name);
    EXPECT_EQ(allocator.requests[k].bytes, expected[k].bytes) << expected[k].name;
    EXPECT_EQ(allocator.requests[k].alignment, expected[k].alignment) << expected[k].name;
  }
  EXPECT_EQ(reinterpret_cast<uintptr_t>(m.G) % alignment, 0u);
  EXPECT_EQ(m.block_rows, 3);
  EXPECT_EQ(m.tile_stride, 0u);
  m.destroy();
  EXPECT_EQ(m.flags, 0);
  EXPECT_EQ(m.G, nullptr);
}

// A dimension whose padded sizes would overflow is refused before any arithmetic on it, like a
// negative one; the matrix stays unusable.
TEST(BvbCholRRT, DimensionOutsideTheIndexableRangeIsRefused) {
  ZyTest::LogCapture log;
  for (int n : {-1, 0x7fffffff, (1 << 30) + 1}) {
    RecordingAllocator allocator;
    bvbCholRRT m;
    m.memory = &allocator;
    EXPECT_FALSE(m.allocate(n)) << n;
    EXPECT_TRUE(log.contains("bvbCholRRT::allocate: dimension " + std::to_string(n) + " is outside 0 .. 1073741824.\n",
                             Zy::kLogDebug));
    EXPECT_TRUE(allocator.requests.empty());
    EXPECT_EQ(m.flags, 0);
    EXPECT_FALSE(m.factorize());
  }
}

// The halves of the solve: forward then backward is the solve to the bit, and the forward solves
// z_k = L^-1 e_k (each started at its own block, one by one or all in one pass) give the inverse
// as z_i . z_j = (A^-1)_ij.
TEST(BvbCholRRT, ForwardAndBackwardHalvesGiveTheSolveAndTheInverse) {
  std::mt19937 rng(20261228);
  for (int n : {1, 6, 13, 29, 70}) {
    SCOPED_TRACE("n = " + std::to_string(n));
    const Dense A = LcpTest::randomEnvelopeSpd(n, rng);
    Matrix M;
    M.load(A);
    ASSERT_TRUE(M.m.factorize());
    const int N = M.m.padded_dimension;
    const std::vector<double> b = randomVector(n, rng);
    AlignedVector halves(N);
    for (int i = 0; i < n; ++i) halves[i] = b[i];
    ASSERT_TRUE(M.m.solveForward(halves.get(), 0));
    ASSERT_TRUE(M.m.solveBackward(halves.get()));
    const std::vector<double> x = M.solve(b);
    for (int i = 0; i < N; ++i) EXPECT_EQ(halves[i], x[i]) << "row " << i;

    std::vector<AlignedVector> z;
    for (int k = 0; k < n; ++k) {
      z.emplace_back(N);
      z[k][k] = 1.0;
      ASSERT_TRUE(M.m.solveForward(z[k].get(), k));
    }
    // All of them in one pass: the same to the bit.
    AlignedVector columns(N * n);
    std::vector<int> rows(n);
    for (int k = 0; k < n; ++k) {
      rows[k] = k;
      columns[N * k + k] = 1.0;
    }
    ASSERT_TRUE(M.m.solveForwardColumns(columns.get(), N, n, rows.data()));
    for (int k = 0; k < n; ++k)
      for (int r = 0; r < N; ++r) EXPECT_EQ(columns[N * k + r], z[k][r]) << "column " << k << ", row " << r;
    for (int j = 0; j < n; ++j) {
      std::vector<double> e(n, 0.0);
      e[j] = 1.0;
      const std::vector<double> column = LcpTest::solve(A, e);
      for (int i = 0; i < n; ++i) {
        double dot = 0.0;
        for (int r = 0; r < N; ++r) dot += z[i][r] * z[j][r];
        EXPECT_NEAR(dot, column[i], 1e-10 * LcpTest::normInf(column)) << "(" << i << ", " << j << ")";
      }
    }
  }
}
