/*
 * Checks smv_matrix against a dense reference solver for a random 16 x 16 system and against
 * hand-worked numbers for tiny ones. The working order is allocate, fill, factorize, solve;
 * multiply runs before or after factorize because it reads the entries and not the factor. Misuse
 * such as a null vector, a bad column or too large a dimension must come back as false or as a
 * debug log line, and a zero pivot must not spread infinities.
 */
#include <gtest/gtest.h>
#include <smv_matrix.h>

#include <cmath>
#include <random>

#include "support/LcpMatrixTestSupport.h"
#include "support/LogCapture.h"

using LcpTest::Dense;

namespace {

// Sets the lower triangle alone, since the matrix is symmetric and keeps one entry per pair.
// ASSERT_TRUE returns from this helper only, which therefore has to stay void.
void load(smv_matrix& m, const Dense& A) {
  ASSERT_TRUE(m.allocate(A.n));
  for (int i = 0; i < A.n; ++i)
    for (int j = 0; j <= i; ++j) m.setElement(i, j, A(i, j));
}

std::vector<double> randomVector(int n, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> v(n);
  for (double& x : v) x = u(rng);
  return v;
}

}  // namespace

// A full 16 x 16 SPD matrix: solve against the dense reference, multiply before and after
// factorize, and every starting row gives the same solution.
TEST(SmvMatrix, Spd16x16SolvesLikeTheDenseReference) {
  std::mt19937 rng(16);
  Dense A = LcpTest::randomEnvelopeSpd(16, rng);
  smv_matrix m;
  load(m, A);
  const std::vector<double> b = randomVector(16, rng);
  std::vector<double> y(16);
  ASSERT_TRUE(m.multiply(b.data(), y.data()));
  EXPECT_LE(LcpTest::maxDiff(y, LcpTest::multiply(A, b), 16), 1e-12);
  ASSERT_TRUE(m.factorize());
  ASSERT_TRUE(m.multiply(b.data(), y.data()));
  EXPECT_LE(LcpTest::maxDiff(y, LcpTest::multiply(A, b), 16), 1e-12) << "multiply reads A, not the factor";

  const std::vector<double> ref = LcpTest::solve(A, b);
  std::vector<double> x = b;
  ASSERT_TRUE(m.solve(x.data()));
  EXPECT_LE(LcpTest::maxDiff(x, ref, 16), 1e-10 * LcpTest::normInf(ref));
  for (int k = 0; k < 16; ++k) {
    std::vector<double> xs = b;
    ASSERT_TRUE(m.solveFromStartingRow(xs.data(), k));
    // Compared exactly, not within a tolerance: b has nonzero entries above row k too, so the
    // starting row must not drop them or change a single bit.
    EXPECT_EQ(xs, x) << "start row " << k;
    std::vector<double> col(16), e(16, 0.0);
    e[k] = 1.0;
    ASSERT_TRUE(m.solveUnit(col.data(), k));
    const std::vector<double> refCol = LcpTest::solve(A, e);
    EXPECT_LE(LcpTest::maxDiff(col, refCol, 16), 1e-10 * LcpTest::normInf(refCol));
  }
  EXPECT_EQ(m.inverse, m.inverse_store);
  EXPECT_EQ(m.inverse_stride, 16);
  EXPECT_EQ(m.column_solved, m.column_marks);
}

TEST(SmvMatrix, OneByOneDividesByItsEntry) {
  smv_matrix m;
  ASSERT_TRUE(m.allocate(1));
  m.setElement(0, 0, 4.0);
  ASSERT_TRUE(m.factorize());
  // getDiagInv hands back the pivot itself, 4 and not 1/4; the solve then gives 2 / 4 = 0.5.
  EXPECT_EQ(m.getDiagInv(0), 4.0);
  double x = 2.0;
  ASSERT_TRUE(m.solve(&x));
  EXPECT_EQ(x, 0.5);
}

TEST(SmvMatrix, DimensionAboveSixteenIsRefused) {
  ZyTest::LogCapture log;
  smv_matrix m;
  ASSERT_TRUE(m.allocate(3));
  // The refused size also drops the 3 x 3 matrix allocated just before: the dimension falls to 0,
  // so factorize and solve fail from here on.
  EXPECT_FALSE(m.allocate(17));
  EXPECT_TRUE(log.contains("smv_matrix::allocate: dimension 17 is outside 0 .. 16.\n", Zy::kLogDebug));
  EXPECT_EQ(m.dimension, 0);
  EXPECT_EQ(m.flags, 0);
  double x[17] = {};
  EXPECT_FALSE(m.factorize());
  EXPECT_FALSE(m.solve(x));
  EXPECT_TRUE(log.contains("smv_matrix::solve: the matrix is not allocated.\n", Zy::kLogDebug));

  double a[17 * 17] = {};
  m.factor_dense(a, 17);
  EXPECT_TRUE(log.contains("smv_matrix::factor_dense: 17 rows are above 16.\n", Zy::kLogDebug));
}

TEST(SmvMatrix, NullVectorsAreRefused) {
  ZyTest::LogCapture log;
  smv_matrix m;
  Dense A(3);
  for (int i = 0; i < 3; ++i) A(i, i) = 2.0;
  load(m, A);
  ASSERT_TRUE(m.factorize());
  double y[3];
  EXPECT_FALSE(m.solve(nullptr));
  EXPECT_FALSE(m.solveUnit(nullptr, 1));
  EXPECT_FALSE(m.multiply(nullptr, y));
  EXPECT_FALSE(m.multiply(y, nullptr));
  // These three calls have their results ignored, so the log lines below are what shows the
  // refusal.
  m.factor_dense(nullptr, 3);
  m.solve_dense(nullptr, nullptr, 3);
  m.getDenseRep(nullptr);
  EXPECT_TRUE(log.contains("smv_matrix::solve: null vector.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("smv_matrix::multiply: null vector.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("smv_matrix::factor_dense: null array.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("smv_matrix::solve_dense: null array.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("LCPMatrix::getDenseRep: null vector.\n", Zy::kLogDebug));
}

TEST(SmvMatrix, ColumnOutsideTheMatrixIsRefused) {
  smv_matrix m;
  Dense A(3);
  for (int i = 0; i < 3; ++i) A(i, i) = 2.0;
  load(m, A);
  ASSERT_TRUE(m.factorize());
  // The sevens are markers: a refused solveUnit must leave the output as it was.
  double x[3] = {7.0, 7.0, 7.0};
  ZyTest::LogCapture log;
  EXPECT_FALSE(m.solveUnit(x, 3));
  EXPECT_FALSE(m.solveUnit(x, -1));
  EXPECT_TRUE(log.contains("smv_matrix::solveUnit: column 3 is outside the matrix.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("smv_matrix::solveUnit: column -1 is outside the matrix.\n", Zy::kLogDebug));
  for (double v : x) EXPECT_EQ(v, 7.0);
}

// A write through getElementRef lands in the stored (upper) entry and is what factorize sees.
TEST(SmvMatrix, WritesThroughTheReferenceReachTheFactor) {
  smv_matrix m;
  ASSERT_TRUE(m.allocate(2));
  m.setElement(0, 0, 2.0);
  m.setElement(1, 1, 2.0);
  m.getElementRef(1, 0) = 1.0;
  EXPECT_EQ(m.getElement(0, 1), 1.0);
  ASSERT_TRUE(m.factorize());
  EXPECT_EQ(m.getElementFactor(1, 0), 0.5);  // L(1,0) = 1/2
  EXPECT_EQ(m.getDiagInv(1), 1.5);           // D(1,1) = 2 - 1/2
  // With L(1,0) = 0.5 the forward step gives (3, 3 - 1.5) = (3, 1.5), dividing by D = (2, 1.5)
  // gives (1.5, 1), and the back step gives (1.5 - 0.5, 1) = (1, 1).
  double x[2] = {3.0, 3.0};
  ASSERT_TRUE(m.solve(x));
  EXPECT_DOUBLE_EQ(x[0], 1.0);
  EXPECT_DOUBLE_EQ(x[1], 1.0);
}

TEST(SmvMatrix, ZeroPivotLeavesEverythingFinite) {
  smv_matrix m;
  ASSERT_TRUE(m.allocate(3));
  m.setElement(0, 0, 1.0);
  m.setElement(1, 0, 1.0);
  m.setElement(1, 1, 1.0);
  m.setElement(2, 2, 2.0);
  // The pivot of row 1 is 1 - 1 * 1 = 0, and this entry makes row 2 depend on it, so a plain
  // division by the pivot would give an infinite factor. factorize still answers true.
  m.setElement(2, 1, 1.0);
  ASSERT_TRUE(m.factorize());
  EXPECT_EQ(m.getDiagInv(1), 0.0);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_TRUE(std::isfinite(m.getElementFactor(i, j)));
  double x[3] = {1.0, 1.0, 2.0};
  ASSERT_TRUE(m.solve(x));
  for (double v : x) EXPECT_TRUE(std::isfinite(v));
}
