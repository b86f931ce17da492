// The band matrix keeps the tiles its rows reach, not the N x N grid: a chain of bodies gives a
// matrix of many rows and a narrow band, whose storage is block rows x band and whose factor
// solves like the dense reference.
#include <StdMemoryAllocator.h>
#include <bvbCholRRT.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/RowStoreTestSupport.h"

using LcpTest::AlignedVector;
using LcpTest::Dense;
using LcpTest::Partition;

namespace {

// Records the bytes of every aligned grid request and every request's name, and serves it.
class RecordingAllocator : public StdMemoryAllocator {
 public:
  void* create_aligned(size_t size, size_t alignment, const char* name) override {
    if (name && std::string(name).rfind("G", 0) == 0) gridBytes += size;
    names.push_back(name ? name : "");
    return StdMemoryAllocator::create_aligned(size, alignment, name);
  }
  size_t gridBytes = 0;
  std::vector<std::string> names;
};

// Bodies 0 .. nBodies-1 in a chain: constraint k holds bodies k and k+1 with three rows (a ball
// joint's), so rows of constraint k meet only those of constraints k-1 and k+1.
void pushChain(Partition& p, int nBodies) {
  const int nConstraints = nBodies - 1;
  p.prepare(nConstraints, 3 * nConstraints);
  for (int k = 0; k < nConstraints; ++k) {
    std::vector<std::vector<double>> jac(2, std::vector<double>(18, 0.0));
    for (int r = 0; r < 3; ++r) {
      jac[0][6 * r + r] = 1.0;
      jac[1][6 * r + r] = -1.0;
      jac[0][6 * r + 3 + (r + 1) % 3] = 0.5;   // a lever arm of half a unit on each side
      jac[1][6 * r + 3 + (r + 2) % 3] = -0.5;
    }
    ASSERT_TRUE(p.push({&p.bodies[k], &p.bodies[k + 1]}, jac, 3, {1e-3, 1e-3, 1e-3}));
  }
  p.fillG();
}

}  // namespace

TEST(BvbBandStorage, ChainOfManyRowsAllocatesRowsTimesBandAndSolvesLikeTheDenseMatrix) {
  const int nBodies = 100;
  Partition p(nBodies);
  pushChain(p, nBodies);
  const int n = p.rows->rowCount;  // 297 rows
  RecordingAllocator allocator;
  bvbCholRRT m;
  m.memory = &allocator;
  ASSERT_TRUE(m.allocate(n));
  ASSERT_TRUE(m.calcJinvMJT(p.rows));

  // Rows of constraint k reach back to the first row of constraint k-1: at most 5 rows, so two
  // tiles left of the diagonal.
  const int nb = m.block_rows;
  EXPECT_LE(m.band, 2);
  const size_t tileBytes = 16 * sizeof(double);
  const size_t square = tileBytes * static_cast<size_t>(nb) * nb;
  EXPECT_LE(allocator.gridBytes, tileBytes * nb * (1 + 5)) << "the diagonal at allocate, then 2B+1 tiles per block row";
  EXPECT_LT(allocator.gridBytes * 10, square) << "far below the " << square << " bytes of the N x N grid";

  const Dense A = p.denseA();
  for (int i = 0; i < n; i += 7)
    for (int j = std::max(0, i - 12); j <= i; ++j)
      ASSERT_NEAR(m.getElement(i, j), A(i, j), 1e-12) << "entry (" << i << ", " << j << ")";

  ASSERT_TRUE(m.factorize());
  std::vector<double> b(n);
  for (int i = 0; i < n; ++i) b[i] = std::sin(0.7 * i) + 0.1;
  const std::vector<double> ref = LcpTest::solve(A, b);
  AlignedVector x(m.padded_dimension);
  for (int i = 0; i < n; ++i) x[i] = b[i];
  ASSERT_TRUE(m.solve(x.get()));
  EXPECT_LE(LcpTest::maxDiff(x.head(n), ref, n), 1e-9 * LcpTest::normInf(ref));

  // A x through the factor gives b back.
  AlignedVector y(m.padded_dimension);
  ASSERT_TRUE(m.multiply(x.get(), y.get()));
  EXPECT_LE(LcpTest::maxDiff(y.head(n), b, n), 1e-9 * LcpTest::normInf(b));
  m.destroy();
}

// An element beyond the reserved band widens it and keeps what was stored: the matrix then
// solves like its dense copy.
TEST(BvbBandStorage, ElementBeyondTheBandWidensItAndKeepsTheStoredTiles) {
  Partition p(40);
  pushChain(p, 40);
  const int n = p.rows->rowCount;
  StdMemoryAllocator allocator;
  bvbCholRRT m;
  m.memory = &allocator;
  ASSERT_TRUE(m.allocate(n));
  ASSERT_TRUE(m.calcJinvMJT(p.rows));
  const int before = m.band;
  Dense A = p.denseA();
  A(n - 1, 0) = A(0, n - 1) = 1e-3;  // couples the two ends of the chain
  m.setElement(n - 1, 0, 1e-3);
  EXPECT_GT(m.band, before);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j) ASSERT_NEAR(m.getElement(i, j), A(i, j), 1e-12) << "(" << i << ", " << j << ")";
  ASSERT_TRUE(m.factorize());
  std::vector<double> b(n, 1.0);
  const std::vector<double> ref = LcpTest::solve(A, b);
  AlignedVector x(m.padded_dimension);
  for (int i = 0; i < n; ++i) x[i] = b[i];
  ASSERT_TRUE(m.solve(x.get()));
  EXPECT_LE(LcpTest::maxDiff(x.head(n), ref, n), 1e-9 * LcpTest::normInf(ref));
  m.destroy();
}

// A matrix without unit cache asks for none (no "inverse" or "column_solved" request) and
// factors and solves exactly as one with it; the factorisation work and envelope known from the
// rows before the build are those of the build.
TEST(BvbBandStorage, MatrixWithoutUnitCacheSolvesAsOneWithIt) {
  const int nBodies = 60;
  Partition p(nBodies);
  pushChain(p, nBodies);
  const int n = p.rows->rowCount;
  RecordingAllocator allocator;
  bvbCholRRT cached, bare;
  cached.memory = bare.memory = &allocator;
  ASSERT_TRUE(cached.allocate(n));
  const size_t before = allocator.names.size();
  ASSERT_TRUE(bare.allocateWithoutUnitCache(n));
  for (size_t k = before; k < allocator.names.size(); ++k) {
    EXPECT_NE(allocator.names[k], "inverse");
    EXPECT_NE(allocator.names[k], "column_solved");
  }
  EXPECT_EQ(bare.inverse, nullptr);
  EXPECT_EQ(bare.column_solved, nullptr);
  ASSERT_TRUE(cached.calcJinvMJT(p.rows) && bare.calcJinvMJT(p.rows));

  std::vector<int> minCol(static_cast<size_t>(bare.block_rows));
  EXPECT_EQ(bvbCholRRT::factorWorkOf(p.rows, minCol.data()), bare.factorWork());
  for (int I = 0; I < bare.block_rows; ++I) EXPECT_EQ(minCol[static_cast<size_t>(I)], bare.min_col[I]) << "block row " << I;
  EXPECT_GT(bare.factorWork(), 0.0);
  EXPECT_EQ(bare.envelopeTiles(), cached.envelopeTiles());

  ASSERT_TRUE(cached.factorize() && bare.factorize());
  AlignedVector x(cached.padded_dimension), y(bare.padded_dimension);
  for (int i = 0; i < n; ++i) x[i] = y[i] = std::cos(0.3 * i);
  ASSERT_TRUE(cached.solve(x.get()) && bare.solve(y.get()));
  for (int i = 0; i < n; ++i) EXPECT_EQ(y[i], x[i]) << "row " << i;
  cached.destroy();
  bare.destroy();
}
