/*
 * Fills a row store with constraints, builds the system matrix from it in band and dense form, and
 * compares the entries with an independent dense reference. Where pushed constraints are compared,
 * all pushes come first, then fillG, then the builds, each into a matrix already allocated to the
 * expected dimension. The filtered builds are compared with the reference restricted to the kept
 * rows. Further cases cover refused input and repeated solver steps that must not request more
 * memory.
 */
#include <QelMemoryPool.h>
#include <StdMemoryAllocator.h>
#include <bvbCholRRT.h>
#include <gtest/gtest.h>
#include <smv_matrix.h>

#include <random>
#include <string>

#include "support/RowStoreTestSupport.h"
#include "support/CountingMemoryAPI.h"
#include "support/LogCapture.h"

using LcpTest::AlignedVector;
using LcpTest::Dense;
using LcpTest::Partition;

namespace {

struct Matrix {
  // The destructor body runs before the members are destroyed, so destroy() still finds a live
  // allocator to give the arrays back to.
  StdMemoryAllocator allocator;
  bvbCholRRT m;
  Matrix() { m.memory = &allocator; }
  ~Matrix() { m.destroy(); }
};

// Scale for the comparisons: with a largest entry of 50, a factor of 1e-12 allows an error of
// 5e-11. An all-zero matrix gives 0 and so demands exact equality.
double maxAbs(const Dense& A) {
  double s = 0.0;
  for (double v : A.a) s = std::max(s, std::fabs(v));
  return s;
}

}  // namespace

// Random joints on five bodies, built into the band matrix: every entry equals the dense
// J M^-1 J^T + E, and the factor solves like the dense reference.
TEST(LCPMatrixBuild, BandMatrixEqualsDenseJinvMJT) {
  std::mt19937 rng(31);
  for (int trial = 0; trial < 12; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    Partition p(5);
    // Trial 0 has one constraint and trial 11 has twelve, with room for 6 * 12 = 72 rows.
    const int nConstraints = 1 + trial;
    p.prepare(nConstraints, 6 * nConstraints);
    p.pushRandom(nConstraints, 6, rng);
    p.fillG();
    const Dense A = p.denseA();
    const int n = A.n;

    Matrix M;
    ASSERT_TRUE(M.m.allocate(n));
    ASSERT_TRUE(M.m.calcJinvMJT(p.rows));
    // The entries must be compared before factorize, which replaces A in the tiles by its factor.
    // Both triangles are read, so the symmetric access is covered too.
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        ASSERT_NEAR(M.m.getElement(i, j), A(i, j), 1e-12 * maxAbs(A)) << "entry (" << i << ", " << j << ")";
    // Padding rows carry a unit diagonal, so their pivots are not zero: n = 6 is padded to 8, and
    // rows 6 and 7 are checked here.
    for (int i = n; i < M.m.padded_dimension; ++i) EXPECT_EQ(M.m.getElement(i, i), 1.0);

    ASSERT_TRUE(M.m.factorize());
    std::vector<double> b(n);
    for (int i = 0; i < n; ++i) b[i] = std::sin(1.0 + i);
    const std::vector<double> ref = LcpTest::solve(A, b);
    AlignedVector x(M.m.padded_dimension);
    for (int i = 0; i < n; ++i) x[i] = b[i];
    ASSERT_TRUE(M.m.solve(x.get()));
    EXPECT_LE(LcpTest::maxDiff(x.head(n), ref, n), 1e-10 * LcpTest::normInf(ref));
  }
}

TEST(LCPMatrixBuild, StoreWithoutBlocksGivesTheEpsilonDiagonal) {
  Partition p(1);
  p.prepare(1, 12);
  for (int i = 0; i < 6; ++i) p.rows->epsilon[i] = 0.5 + i;
  Matrix M;
  ASSERT_TRUE(M.m.allocate(6));
  ASSERT_TRUE(M.m.calcJinvMJT(p.rows));
  // Covers the padded 8 x 8 matrix: entry (2, 2) must be 2.5 from epsilon, entry (6, 6) the
  // padding's 1. Equality is exact because no product is added to these values.
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) EXPECT_EQ(M.m.getElement(i, j), i != j ? 0.0 : (i < 6 ? 0.5 + i : 1.0));
}

TEST(LCPMatrixBuild, MismatchedStoreIsRefused) {
  ZyTest::LogCapture log;
  Partition p(2);
  p.prepare(2, 12);
  p.push({&p.bodies[0]}, {std::vector<double>(36, 1.0)}, 6, std::vector<double>(6, 0.1));
  Matrix M;
  ASSERT_TRUE(M.m.allocate(4));
  EXPECT_FALSE(M.m.calcJinvMJT(p.rows)) << "6 rows do not fit a matrix of 4";
  EXPECT_TRUE(log.contains("bvbCholRRT::calcJinvMJT: the row store does not match the matrix dimension 4.\n"));
  // A null store is reported with the same text as a wrong row count, which is why the message is
  // expected twice below.
  EXPECT_FALSE(M.m.calcJinvMJT(nullptr));
  EXPECT_EQ(log.count("bvbCholRRT::calcJinvMJT: the row store does not match the matrix dimension 4.\n"), 2u);
  EXPECT_FALSE(M.m.calcJinvMJT_withContactFilter(p.rows, nullptr));
  EXPECT_TRUE(log.contains("bvbCholRRT::calcJinvMJT_withContactFilter: null input or a position outside the matrix.\n",
                           Zy::kLogDebug));

  // Both builds of the dense matrix, the whole store and one constraint's block.
  smv_matrix d;
  // No memory handler is set on this matrix, and allocate must still succeed; bvbCholRRT refuses
  // to allocate without one.
  ASSERT_TRUE(d.allocate(4));
  EXPECT_FALSE(d.calcJinvMJT(p.rows));
  EXPECT_FALSE(d.calcJinvMJT(nullptr, 0));
  EXPECT_FALSE(d.calcJinvMJT(p.rows, 0)) << "a constraint of 6 rows for a matrix of 4";
  EXPECT_FALSE(d.calcJinvMJT(p.rows, 1)) << "no second constraint";
  EXPECT_TRUE(log.contains("smv_matrix::calcJinvMJT: the row store does not match the matrix dimension 4.\n",
                           Zy::kLogDebug));
  // Constraint 0 exists but has 6 rows, constraint 1 does not exist; both cases share one message.
  for (int c : {0, 1})
    EXPECT_TRUE(log.contains("smv_matrix::calcJinvMJT: constraint " + std::to_string(c) +
                                 " does not exist or does not have 4 rows.\n",
                             Zy::kLogDebug));
  for (const auto& e : log.entries()) EXPECT_EQ(e.level, Zy::kLogDebug) << e.text;
}

// The variable filter keeps any subset of rows at their positions; the result is the dense
// matrix restricted to those rows.
TEST(LCPMatrixBuild, VariableFilterGivesTheSubmatrixOfTheKeptRows) {
  std::mt19937 rng(8);
  Partition p(4);
  p.prepare(6, 36);
  p.pushRandom(6, 6, rng);
  p.fillG();
  const Dense A = p.denseA();
  std::vector<int> filter(A.n, -1), kept;
  // The test reduces to i % 3 != 0, so rows 0, 3, 6 and so on are dropped wherever the constraints
  // begin. Row 1 gets position 0, row 2 position 1, row 4 position 2; kept is the inverse map.
  for (int i = 0; i < A.n; ++i)
    if ((i * 7 + 3) % 3 != 0) {
      filter[i] = static_cast<int>(kept.size());
      kept.push_back(i);
    }
  Matrix M;
  const int m = static_cast<int>(kept.size());
  ASSERT_TRUE(M.m.allocate(m));
  ASSERT_TRUE(M.m.calcJinvMJT_withVariableFilter(p.rows, filter.data()));
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j)
      ASSERT_NEAR(M.m.getElement(i, j), A(kept[i], kept[j]), 1e-12 * maxAbs(A)) << i << ", " << j;

  ZyTest::LogCapture log;
  // Valid positions end at m - 1, so m is the first one that must be refused.
  filter[kept.back()] = m;  // a position past the matrix
  EXPECT_FALSE(M.m.calcJinvMJT_withVariableFilter(p.rows, filter.data()));
  EXPECT_TRUE(log.contains("bvbCholRRT::calcJinvMJT_withVariableFilter: null input or a position outside the matrix.\n"));
}

// Contacts (three rows: normal, two friction) keep only their normal row when their second row
// has no position; a joint keeps all its rows.
TEST(LCPMatrixBuild, ContactFilterKeepsNormalsOrWholeBlocks) {
  Partition p(3);
  p.prepare(3, 12);
  std::mt19937 rng(4);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  // Six Jacobian values per row, one body's share of the constraint.
  auto jac = [&](int rows) {
    std::vector<double> v(6 * rows);
    for (double& x : v) x = u(rng);
    return v;
  };
  ASSERT_TRUE(p.push({&p.bodies[0], &p.bodies[1]}, {jac(3), jac(3)}, 3, {0.1, 0.2, 0.3}, 5));  // contact
  ASSERT_TRUE(p.push({&p.bodies[1], &p.bodies[2]}, {jac(2), jac(2)}, 2, {0.4, 0.5}, 1));       // joint
  ASSERT_TRUE(p.push({&p.bodies[2]}, {jac(3)}, 3, {0.6, 0.7, 0.8}, 5));                        // contact
  p.fillG();
  const Dense A = p.denseA();
  // Rows 0 to 2 and 5 to 7 are the contacts, rows 3 and 4 the joint. Position 3 therefore stands
  // for row 5: entry (3, 1) must equal A(5, 3), coupled through the third body, while entry (3, 0)
  // equals A(5, 0), whose constraints share no body.
  const std::vector<int> filter = {0, -1, -1, 1, 2, 3, -1, -1};
  const std::vector<int> kept = {0, 3, 4, 5};
  Matrix M;
  ASSERT_TRUE(M.m.allocate(4));
  ASSERT_TRUE(M.m.calcJinvMJT_withContactFilter(p.rows, filter.data()));
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(M.m.getElement(i, j), A(kept[i], kept[j]), 1e-12 * maxAbs(A)) << i << ", " << j;
}

// The dense matrix built from the whole store equals the band matrix; built from one
// constraint it equals that constraint's diagonal block.
TEST(LCPMatrixBuild, DenseMatrixBuildsEqualTheBandMatrixAndItsDiagonalBlocks) {
  std::mt19937 rng(17);
  Partition p(4);
  p.prepare(5, 16);
  for (int c = 0; c < 5; ++c) p.pushRandom(1, 3, rng);
  p.fillG();
  const int n = p.rows->rowCount;
  ASSERT_LE(n, 16);
  Matrix M;
  ASSERT_TRUE(M.m.allocate(n));
  ASSERT_TRUE(M.m.calcJinvMJT(p.rows));

  smv_matrix whole;
  ASSERT_TRUE(whole.allocate(n));
  ASSERT_TRUE(whole.calcJinvMJT(p.rows));
  ASSERT_TRUE(whole.calcJinvMJT(p.rows)) << "a second build must not add onto the first";
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      EXPECT_NEAR(whole.getElement(i, j), M.m.getElement(i, j), 1e-12) << i << ", " << j;
      // Reads the array itself, so both stored triangles are compared whatever getElement does
      // with the index order.
      EXPECT_EQ(whole.matrix[i * n + j], whole.matrix[j * n + i]) << "exactly symmetric";
    }

  for (int c = 0; c < p.rows->constraintCount; ++c) {
    // The first block is enough to locate the constraint, as its blocks share the same rows. With
    // f = 3, block entry (1, 2) is compared with band entry (4, 5).
    const int b0 = p.rows->constraintFirstBlock[c];
    const int f = p.rows->blockFirstRow[b0], rowsOfC = p.rows->blockRows[b0];
    smv_matrix block;
    ASSERT_TRUE(block.allocate(rowsOfC));
    ASSERT_TRUE(block.calcJinvMJT(p.rows, c));
    for (int r = 0; r < rowsOfC; ++r)
      for (int s = 0; s < rowsOfC; ++s)
        EXPECT_NEAR(block.getElement(r, s), M.m.getElement(f + r, f + s), 1e-12) << "constraint " << c;
  }
}

// One solver step as the partition runs it: reset and refill the row store, then build, factor
// and solve the band matrix in the partition's stack pool and the per-constraint dense blocks.
// After one warm-up step, further steps ask the memory table for nothing and the pool takes
// nothing from the heap.
TEST(LCPMatrixBuild, SolverStepAllocatesNothingOnceWarmedUp) {
  // Declared first so that counting is in place before the row store and the pool take memory, and
  // ends only after both are destroyed.
  ZyTest::CountingMemoryAPI counting;
  constexpr int kBodies = 5, kConstraints = 8, kMaxRows = 6 * kConstraints;
  Partition p(kBodies, QelMemoryAPI);
  p.prepare(kConstraints, kMaxRows);
  QelMemoryPool pool;
  std::vector<unsigned char> buffer(1 << 20);
  AlignedVector x(kMaxRows), y(kMaxRows);
  bvbCholRRT band;
  band.memory = &pool;
  smv_matrix blocks[kConstraints];

  double lastSolution = 0.0;
  // A failed ASSERT leaves only this lambda; the test body goes on, and lastSolution keeps its
  // previous value.
  auto step = [&]() {
    ASSERT_TRUE(QeldsConstraintsReset(p.rows, kMaxRows, kConstraints, kBodies));
    std::mt19937 rng(99);  // the same constraints every step
    p.pushRandom(kConstraints, 6, rng);
    p.fillG();
    const int n = p.rows->rowCount;
    // The pool gets the same buffer again in each step, so arrays the matrices took from it in the
    // previous step must not be read before they are allocated anew.
    pool.init(buffer.data(), buffer.size());
    ASSERT_TRUE(band.allocate(n));
    ASSERT_TRUE(band.calcJinvMJT(p.rows));
    // Has to run before factorize, since it counts zeros of A inside the envelope and the factor
    // would overwrite them.
    band.calcStatistics(p.rows);
    ASSERT_TRUE(band.factorize());
    // x still holds the previous step's solution, so the padding rows are cleared as well. The
    // capacity of 48 is a multiple of four, so the padded dimension fits.
    for (int i = 0; i < band.padded_dimension; ++i) x[i] = i < n ? std::cos(0.3 * i) : 0.0;
    ASSERT_TRUE(band.solve(x.get()));
    ASSERT_TRUE(band.multiply(x.get(), y.get()));
    ASSERT_TRUE(band.solveUnit(band.inverse, n - 1));
    for (int c = 0; c < p.rows->constraintCount; ++c) {
      smv_matrix& block = blocks[c];
      block.memory = &pool;
      ASSERT_TRUE(block.allocate(p.rows->blockRows[p.rows->constraintFirstBlock[c]]));
      ASSERT_TRUE(block.calcJinvMJT(p.rows, c));
      ASSERT_TRUE(block.factorize());
      // The remaining entries are zero, so this solves for the first column of the block's
      // inverse.
      double rhs[16] = {1.0};
      ASSERT_TRUE(block.solve(rhs));
    }
    lastSolution = x[0];
  };

  step();
  const size_t requestsAfterWarmUp = ZyTest::CountingMemoryAPI::requests.size();
  const int liveAfterWarmUp = ZyTest::CountingMemoryAPI::live;
  const double firstSolution = lastSolution;
  for (int k = 0; k < 3; ++k) step();
  // The fixed seed gives each step the same sizes, so any new request would come from storage that
  // was not reused.
  EXPECT_EQ(ZyTest::CountingMemoryAPI::requests.size(), requestsAfterWarmUp);
  EXPECT_EQ(ZyTest::CountingMemoryAPI::live, liveAfterWarmUp);
  EXPECT_EQ(pool.extra_bytes_needed(), 0u);
  EXPECT_EQ(lastSolution, firstSolution) << "every step solves the same problem";
  // Without this, the equal counts above would also hold if nothing had been counted at all.
  EXPECT_GT(requestsAfterWarmUp, 0u) << "the row store and the pool did take memory from the counted table";
}
