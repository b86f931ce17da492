// The Eigen variant of the Schur-complement coupler: the direct block-pivoting solver and its
// sub-problem builders on hand-checked problems, the matrices built from a row store, the Schur
// terms a primary hands its secondary, and whole coupled steps against the standard variant and
// the monolithic solve.
#include <QeldsConstraintFrames.h>
#include <QeldsConstraints.h>
#include <QeldsFrameThreadPool.h>
#include <SchurComplementCouplingEigen.h>
#include <StepperData.h>
#include <Zy/ZyFrame>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "support/RowStoreTestSupport.h"
#include "support/SchurChainSupport.h"

namespace {

constexpr double kInf = DBL_MAX;

Eigen::MatrixXd matrix(int n, std::initializer_list<double> values) {
  Eigen::MatrixXd a(n, n);
  auto v = values.begin();
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) a(i, j) = *v++;
  return a;
}

// A box LCP with its solver state seeded as a setup seeds it: sets from the states, factor of
// the free rows.
struct Lcp {
  Lcp(Eigen::MatrixXd a_, std::vector<double> b_, std::vector<double> lo_, std::vector<double> hi_,
      std::vector<int> states_)
      : a(std::move(a_)), b(std::move(b_)), lo(std::move(lo_)), hi(std::move(hi_)), states(std::move(states_)) {
    const int n = static_cast<int>(b.size());
    x.assign(n, 0.0);
    w.assign(n, 0.0);
    seed();
  }
  void seed() {
    const int n = static_cast<int>(b.size());
    data.freeVariables.setZero(n);
    data.tightVariables.setZero(n);
    data.freeCount = get_free_variables(n, states.data(), data.freeVariables.data());
    data.tightCount = get_tight_variables(n, states.data(), data.tightVariables.data());
    if (data.freeCount > 0) {
      build_subproblem_matrix(a, data.freeCount, data.freeVariables.data(), data.freeMatrix);
      data.freeFactor.compute(data.freeMatrix);
    }
  }
  int solve(int maxIterations = 50, double tolerance = 1e-9) {
    return lcp_direct_Eigen(data, a, b.data(), x.data(), w.data(), lo.data(), hi.data(), states.data(), tolerance,
                            maxIterations, INT_MAX);
  }
  double error() const {
    return lcp_solution_error(static_cast<int>(b.size()), a, x.data(), w.data(), lo.data(), hi.data());
  }

  Eigen::MatrixXd a;
  std::vector<double> b, lo, hi;
  std::vector<int> states;
  std::vector<double> x, w;
  PartitionDataEigen data;
};

// Per-row residual of the error, each row alone in a 1 × 1 problem with diagonal d.
TEST(LcpSolutionError, ResidualPerKindOfBounds) {
  struct Case {
    const char* name;
    double d, x, w, lo, hi, r;
  };
  const Case cases[] = {
      {"both unbounded: w", 2.0, 0.3, -3.0, -kInf, kInf, 3.0},
      {"only hi, at hi, w = -1: min(1, 0)", 2.0, 1.0, -1.0, -kInf, 1.0, 0.0},
      {"only hi, 1 below, w = -5: min(5, 2)", 2.0, 0.0, -5.0, -kInf, 1.0, 2.0},
      {"only hi, w > 0 pushes past it: min(-3, 4)", 2.0, -1.0, 3.0, -kInf, 1.0, 3.0},
      {"only lo, 0.5 above, w = 3: min(3, 1)", 2.0, 0.5, 3.0, 0.0, kInf, 1.0},
      {"only lo, at lo, w = 4: min(4, 0)", 2.0, 0.0, 4.0, 0.0, kInf, 0.0},
      {"box, at lo pulled down: |min(0, 0)| + |min(2, 6)|", 3.0, -1.0, -2.0, -1.0, 1.0, 2.0},
      {"box, inside, w = 0.5: |min(0.5, 3)| + 0", 3.0, 0.0, 0.5, -1.0, 1.0, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Eigen::MatrixXd a = matrix(1, {c.d});
    EXPECT_DOUBLE_EQ(lcp_solution_error(1, a, &c.x, &c.w, &c.lo, &c.hi), c.r);
  }
  // Rows add in squares: residuals 3 and 4 give 5; no rows give 0.
  const Eigen::MatrixXd a = Eigen::MatrixXd::Identity(2, 2);
  const double x[2] = {0, 0}, w[2] = {3, -4}, lo[2] = {-kInf, -kInf}, hi[2] = {kInf, kInf};
  EXPECT_DOUBLE_EQ(lcp_solution_error(2, a, x, w, lo, hi), 5.0);
  EXPECT_EQ(lcp_solution_error(0, a, x, w, lo, hi), 0.0);
}

TEST(BuildSubproblem, MatrixPicksRowsAndColumnsAndDropsTinyEntries) {
  const Eigen::MatrixXd a = matrix(3, {4, 1e-15, 2,  //
                                       1e-15, 5, 1e-13,  //
                                       2, 1e-13, 6});
  const int indices[2] = {2, 1};
  QeldsSparseColMatrix sparse;
  build_subproblem_matrix(a, 2, indices, sparse);
  ASSERT_EQ(sparse.rows(), 2);
  ASSERT_EQ(sparse.cols(), 2);
  EXPECT_EQ(sparse.coeff(0, 0), 6.0);
  EXPECT_EQ(sparse.coeff(1, 1), 5.0);
  EXPECT_EQ(sparse.coeff(0, 1), 1e-13);
  EXPECT_EQ(sparse.nonZeros(), 4);

  const int withTiny[2] = {0, 1};
  build_subproblem_matrix(a, 2, withTiny, sparse);
  EXPECT_EQ(sparse.nonZeros(), 2);  // 1e-15 is dropped

  Eigen::MatrixXd dense;
  build_subproblem_matrix(a, 2, withTiny, dense);
  EXPECT_EQ(dense, matrix(2, {4, 1e-15, 1e-15, 5}));  // the dense form copies every entry
}

// An entry that is not a number is not a small one: it enters the free sub-matrix, so that the
// solve of that matrix fails instead of quietly solving a different one.
TEST(BuildSubproblem, MatrixKeepsEntriesThatAreNotNumbers) {
  const double nan = std::nan("");
  const Eigen::MatrixXd a = matrix(3, {4, nan, 0,  //
                                       nan, 5, 0,  //
                                       0, 0, 1});
  const int indices[3] = {0, 1, 2};
  QeldsSparseColMatrix sparse;
  build_subproblem_matrix(a, 3, indices, sparse);
  EXPECT_EQ(sparse.nonZeros(), 5);
  EXPECT_TRUE(std::isnan(sparse.coeff(0, 1)));
  EXPECT_TRUE(std::isnan(sparse.coeff(1, 0)));

  // Without the NaN the rows would solve as a diagonal system; with it the factor is no factor:
  // the solve stops at once and leaves x, w and the states as they were.
  Lcp lcp(a, {4, 5, 1}, {-kInf, -kInf, -kInf}, {kInf, kInf, kInf}, {0, 0, 0});
  lcp.x = {7, 8, 9};
  ZyTest::LogCapture log;
  EXPECT_EQ(lcp.solve(), -50);
  EXPECT_TRUE(log.contains("lcp_direct_Eigen: the factorisation of 3 free rows failed; the best iterate is kept.\n",
                           Zy::kLogDebug));
  EXPECT_EQ(lcp.x, (std::vector<double>{7, 8, 9}));
  EXPECT_EQ(lcp.states, (std::vector<int>{0, 0, 0}));
}

// Row 0 free, row 1 at its lower bound -1, row 2 at its upper bound 2:
//   out = b_0 - a_01 (-1) - a_02 (2) = 1 + 2 - 6 = -3.
TEST(BuildSubproblem, VectorMovesTightRowsAtTheirBoundsToTheRightHandSide) {
  const Eigen::MatrixXd a = matrix(3, {4, 2, 3,  //
                                       2, 5, 1,  //
                                       3, 1, 6});
  const double b[3] = {1, 10, 20}, lo[3] = {-kInf, -1, 0}, hi[3] = {kInf, 1, 2};
  const int states[3] = {0, 2, 4}, freeRows[1] = {0}, tightRows[2] = {1, 2};
  Eigen::VectorXd dense, sparse;
  build_subproblem_vector(a, 3, b, hi, lo, states, 1, freeRows, 2, tightRows, dense);
  build_subproblem_vector(QeldsSparseColMatrix(a.sparseView()), 3, b, hi, lo, states, 1, freeRows, 2, tightRows,
                          sparse);
  ASSERT_EQ(dense.size(), 1);
  EXPECT_DOUBLE_EQ(dense[0], -3.0);
  EXPECT_EQ(sparse, dense);
}

// J and J M⁻¹ land at (row, 6·slot + component), so jMinv·jᵀ + epsilon is the partition's A.
TEST(BuildJacobianMatrices, GiveTheLcpMatrixOfTheRowStore) {
  std::mt19937 rng(11);
  LcpTest::Partition p(5);
  p.prepare(8, 32);
  p.pushRandom(8, 4, rng);
  p.fillG();
  QeldsSparseRowMatrix j, jMinv;
  build_jacobian_matrices(p.rows, j, jMinv);
  const int n = p.rows->rowCount;
  ASSERT_EQ(j.rows(), n);
  ASSERT_EQ(j.cols(), 6 * p.rows->bodyCount);
  const int b = p.rows->blockCount - 1, slot = p.rows->blockBodyIndex[b], first = p.rows->blockFirstRow[b];
  EXPECT_EQ(j.coeff(first, 6 * slot + 4), p.rows->blockJ[b][4]);
  EXPECT_EQ(jMinv.coeff(first, 6 * slot + 4), p.rows->blockG[b][4]);

  Eigen::MatrixXd a = Eigen::MatrixXd(jMinv * j.transpose());
  for (int i = 0; i < n; ++i) a(i, i) += p.rows->epsilon[i];
  const LcpTest::Dense reference = p.denseA();
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) EXPECT_NEAR(a(r, c), reference(r, c), 1e-12) << r << "," << c;
}

// Rows free and unbounded: one solve of a x = b, a pivot pass without change, result 1.
// a = [4 1; 1 3], b = (1, 2): x = (1/11, 7/11).
TEST(LcpDirectEigen, AllFreeUnboundedRowsSolveOnceAndReturnOne) {
  Lcp lcp(matrix(2, {4, 1, 1, 3}), {1, 2}, {-kInf, -kInf}, {kInf, kInf}, {0, 0});
  EXPECT_EQ(lcp.solve(), 1);
  EXPECT_NEAR(lcp.x[0], 1.0 / 11.0, 1e-15);
  EXPECT_NEAR(lcp.x[1], 7.0 / 11.0, 1e-15);
  EXPECT_NEAR(lcp.w[0], 0.0, 1e-15);
  EXPECT_NEAR(lcp.w[1], 0.0, 1e-15);
  EXPECT_EQ(lcp.states, (std::vector<int>{0, 0}));
  EXPECT_EQ(lcp.data.freeCount, 2);
}

// One row a = [2], its bound moves: each case takes two iterations, the second confirming.
TEST(LcpDirectEigen, RowsMoveBetweenFreeAndTheirBounds) {
  struct Case {
    const char* name;
    double b, lo, hi;
    int start;
    double x, w;
    int state;
  };
  const Case cases[] = {
      // free: x = -2/2 = -1 <= lo = 0 -> state 2; then x = 0, w = 0 + 2 = 2 >= 0.
      {"free row below lo goes to lo", -2.0, 0.0, kInf, 0, 0.0, 2.0, 2},
      // at lo: x = 0, w = -4 < 0 -> free; then x = 2, w = 0.
      {"row at lo pulled inward becomes free", 4.0, 0.0, kInf, 2, 2.0, 0.0, 0},
      // free: x = 3 >= hi = 1 -> state 4; then x = 1, w = 2 - 6 = -4 <= 0.
      {"free row above hi goes to hi", 6.0, -kInf, 1.0, 0, 1.0, -4.0, 4},
      // at hi: x = 1, w = 2 + 2 = 4 > 0 -> free; then x = -1, w = 0.
      {"row at hi pushed inward becomes free", -2.0, -kInf, 1.0, 4, -1.0, 0.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lcp lcp(matrix(1, {2}), {c.b}, {c.lo}, {c.hi}, {c.start});
    EXPECT_EQ(lcp.solve(), 2);
    EXPECT_DOUBLE_EQ(lcp.x[0], c.x);
    EXPECT_DOUBLE_EQ(lcp.w[0], c.w);
    EXPECT_EQ(lcp.states[0], c.state);
    EXPECT_EQ(lcp.error(), 0.0);
  }
}

// a = [1 2 0; 2 1 -2; 0 -2 1], b = (-3, 3, -3), hi = (2, inf, 0). Block pivoting alternates:
// from (4, 0, 0) rows 0 and 2 both move, to (0, 0, 4), and back. The return to (4, 0, 0) in
// iteration 1 switches to single pivots: iteration 2 moves only row 0, giving (0, 0, 0), whose
// solution x = (-15/7, -3/7, -27/7) lies inside the bounds; iteration 3 confirms it.
Lcp alternating() {
  return Lcp(matrix(3, {1, 2, 0, 2, 1, -2, 0, -2, 1}), {-3, 3, -3}, {-kInf, -kInf, -kInf}, {2, kInf, 0}, {4, 0, 0});
}

TEST(LcpDirectEigen, AlternatingSetsSwitchToSinglePivots) {
  Lcp lcp = alternating();
  EXPECT_EQ(lcp.solve(), 4);
  EXPECT_EQ(lcp.states, (std::vector<int>{0, 0, 0}));
  EXPECT_NEAR(lcp.x[0], -15.0 / 7.0, 1e-14);
  EXPECT_NEAR(lcp.x[1], -3.0 / 7.0, 1e-14);
  EXPECT_NEAR(lcp.x[2], -27.0 / 7.0, 1e-14);
  EXPECT_NEAR(lcp.error(), 0.0, 1e-14);
}

// Out of budget after the first iteration: the states it started from (its only, hence best,
// iterate) come back with its x and w, and the sets match them again.
TEST(LcpDirectEigen, OutOfBudgetPutsTheBestIterateBack) {
  Lcp lcp = alternating();
  EXPECT_EQ(lcp.solve(1), -1);
  EXPECT_EQ(lcp.states, (std::vector<int>{4, 0, 0}));
  // (4, 0, 0): x0 = 2, and [1 -2; -2 1] (x1, x2) = (3 - 4, -3) gives x1 = 7/3, x2 = 5/3.
  EXPECT_NEAR(lcp.x[0], 2.0, 1e-14);
  EXPECT_NEAR(lcp.x[1], 7.0 / 3.0, 1e-14);
  EXPECT_NEAR(lcp.x[2], 5.0 / 3.0, 1e-14);
  EXPECT_NEAR(lcp.w[0], 2.0 + 14.0 / 3.0 + 3.0, 1e-14);
  EXPECT_EQ(lcp.data.freeCount, 2);
  EXPECT_EQ(lcp.data.tightCount, 1);
  EXPECT_EQ(lcp.data.freeVariables[0], 1);
  EXPECT_EQ(lcp.data.freeFactor.info(), Eigen::Success);
  EXPECT_EQ(lcp.data.freeFactor.rows(), 2);
}

TEST(LcpDirectEigen, NoIterationsChangeNothing) {
  Lcp lcp = alternating();
  lcp.x = {7, 8, 9};
  lcp.w = {1, 2, 3};
  EXPECT_EQ(lcp.solve(0), 0);
  EXPECT_EQ(lcp.solve(-3), 0);
  EXPECT_EQ(lcp.x, (std::vector<double>{7, 8, 9}));
  EXPECT_EQ(lcp.w, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(lcp.states, (std::vector<int>{4, 0, 0}));
  EXPECT_EQ(lcp.data.freeCount, 2);
}

TEST(LcpDirectEigen, RefusesProblemsWithoutMeaning) {
  struct Case {
    const char* message;
    Eigen::MatrixXd a;
    double b0, lo0, tolerance;
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {"lcp_direct_Eigen: The matrix is 1 x 2, not square.\n", Eigen::MatrixXd::Ones(1, 2), 1.0, -kInf, 0.0},
      {"lcp_direct_Eigen: The tolerance nan is not finite and 0 or more.\n", matrix(1, {2}), 1.0, -kInf, nan},
      {"lcp_direct_Eigen: The tolerance -1 is not finite and 0 or more.\n", matrix(1, {2}), 1.0, -kInf, -1.0},
      {"lcp_direct_Eigen: The right-hand side of row 0 is not finite.\n", matrix(1, {2}), nan, -kInf, 0.0},
      {"lcp_direct_Eigen: A bound of row 0 is not a number or infinite (use -DBL_MAX, DBL_MAX).\n", matrix(1, {2}),
       1.0, -INFINITY, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    PartitionDataEigen data;
    double b = c.b0, lo = c.lo0, hi = kInf, x = 5.0, w = 6.0;
    int state = 0;
    ZyTest::LogCapture log;
    EXPECT_EQ(lcp_direct_Eigen(data, c.a, &b, &x, &w, &lo, &hi, &state, c.tolerance, 10, INT_MAX), 0);
    EXPECT_TRUE(log.contains(c.message, Zy::kLogDebug));
    EXPECT_EQ(x, 5.0);
    EXPECT_EQ(w, 6.0);
  }
}

// Four independent blocks whose block pivoting runs through cycles of 4, 5, 7 and 9 index sets:
// together 4·5·7·9 = 1260 different sets before the first repeats, so the list of visited sets
// fills (1024 entries) long before any repeat could switch to single pivots.
Lcp longCycles() {
  struct Block {
    std::vector<double> a, b, lo, hi;
    std::vector<int> states;
  };
  const Block blocks[] = {
      {{-3, 1, 1, -1}, {0, 3}, {-1, 0}, {2, kInf}, {2, 2}},
      {{1, -1, -2, -1, -2, 3, -2, 3, 3}, {2, -1, 1}, {-1, -1, 0}, {kInf, kInf, 1}, {0, 2, 0}},
      {{1, 2, 2, 2, 3, 3, 2, 3, 2}, {-3, 3, -2}, {-kInf, 0, -kInf}, {0, kInf, 2}, {0, 0, 4}},
      {{2, 0, 3, 0, -3, -3, 3, -3, 1}, {-2, -1, 3}, {-kInf, 0, -1}, {0, 2, kInf}, {0, 2, 0}},
  };
  Eigen::MatrixXd a = Eigen::MatrixXd::Zero(11, 11);
  std::vector<double> b, lo, hi;
  std::vector<int> states;
  int offset = 0;
  for (const Block& k : blocks) {
    const int m = static_cast<int>(k.b.size());
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < m; ++j) a(offset + i, offset + j) = k.a[i * m + j];
    b.insert(b.end(), k.b.begin(), k.b.end());
    lo.insert(lo.end(), k.lo.begin(), k.lo.end());
    hi.insert(hi.end(), k.hi.begin(), k.hi.end());
    states.insert(states.end(), k.states.begin(), k.states.end());
    offset += m;
  }
  return Lcp(a, b, lo, hi, states);
}

TEST(LcpDirectEigen, FullListOfVisitedSetsIsReportedOnceAsAnError) {
  const std::string full = "lcp_simple_hash_table: error in size: current item: 1023 size = 1024\n";
  {
    Lcp lcp = longCycles();
    ZyTest::LogCapture log;
    EXPECT_EQ(lcp.solve(1100), -1100);
    EXPECT_EQ(log.count(full), 1u);
    EXPECT_TRUE(log.contains(full, Zy::kLogError));
    EXPECT_TRUE(std::isfinite(lcp.error()));
  }
  {
    Lcp lcp = longCycles();  // 1023 iterations add 1023 sets to the first: the list just fills
    ZyTest::LogCapture log;
    EXPECT_EQ(lcp.solve(1023), -1023);
    EXPECT_EQ(log.count(full), 1u);
  }
  {
    Lcp lcp = longCycles();
    ZyTest::LogCapture log;
    EXPECT_EQ(lcp.solve(1022), -1022);
    EXPECT_EQ(log.count(full), 0u);
  }
}

// a = [1 1 0; 1 1 0; 0 0 1] is singular on rows {0, 1}. A factor that fails stops the solve.
TEST(LcpDirectEigen, FailedFactorStopsTheSolveWithTheBestIterate) {
  const Eigen::MatrixXd a = matrix(3, {1, 1, 0, 1, 1, 0, 0, 0, 1});
  const std::string failed = "lcp_direct_Eigen: the factorisation of 3 free rows failed; the best iterate is kept.\n";
  {
    // Failing from the start: no iterate at all, so x, w and the states stay.
    Lcp lcp(a, {1, 5, 1}, {-kInf, -kInf, -kInf}, {kInf, kInf, kInf}, {0, 0, 0});
    ASSERT_NE(lcp.data.freeFactor.info(), Eigen::Success);
    lcp.x = {7, 8, 9};
    ZyTest::LogCapture log;
    EXPECT_EQ(lcp.solve(), -50);
    EXPECT_TRUE(log.contains(failed, Zy::kLogDebug));
    EXPECT_EQ(lcp.x, (std::vector<double>{7, 8, 9}));
    EXPECT_EQ(lcp.w, (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(lcp.states, (std::vector<int>{0, 0, 0}));
  }
  {
    // Row 1 at lo = 0: x = (1, 0, 1), w = (0, 1 - 5, 0); row 1 is pulled inward and freed,
    // and the all-free factor fails. The first iterate comes back.
    Lcp lcp(a, {1, 5, 1}, {-kInf, 0, -kInf}, {kInf, kInf, kInf}, {0, 2, 0});
    ZyTest::LogCapture log;
    EXPECT_EQ(lcp.solve(), -50);
    EXPECT_TRUE(log.contains(failed, Zy::kLogDebug));
    EXPECT_EQ(lcp.states, (std::vector<int>{0, 2, 0}));
    EXPECT_EQ(lcp.x, (std::vector<double>{1, 0, 1}));
    EXPECT_EQ(lcp.w, (std::vector<double>{0, -4, 0}));
    EXPECT_EQ(lcp.data.freeCount, 2);
    EXPECT_EQ(lcp.data.freeFactor.info(), Eigen::Success);
  }
}

}  // namespace

namespace {

// One coupler of the given type for the life of the object.
struct Frames {
  explicit Frames(int type) : frames(QeldsConstraintFramesCreate(QelMemoryAPI, type)) {}
  ~Frames() { QeldsConstraintFramesDestroy(frames); }
  Frames(const Frames&) = delete;
  Frames& operator=(const Frames&) = delete;
  SchurComplementCouplingEigen* eigen() const { return dynamic_cast<SchurComplementCouplingEigen*>(frames); }
  QeldsConstraintFrames* frames;
};

struct Solve {
  std::vector<double> lambda;
  int iterations;
  bool converged;
};

Solve coupledSolve(SchurChain::Scene& scene, int type, int budget = 5) {
  Frames f(type);
  scene.step(f.frames, 0, budget);
  return {scene.lambda(f.frames), QeldsConstraintFramesGetCouplingIterationCount(f.frames),
          QeldsConstraintFramesGetCouplingConverged(f.frames)};
}

double maxDifference(const std::vector<double>& a, const std::vector<double>& b) {
  EXPECT_EQ(a.size(), b.size());
  double d = 0.0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) d = std::max(d, std::fabs(a[i] - b[i]));
  return d;
}

TEST(SchurComplementCouplingEigen, IsCouplingTypeTwo) {
  Frames f(2);
  ASSERT_NE(f.eigen(), nullptr);
  EXPECT_EQ(f.frames->type, 2);
  const std::unique_ptr<PartitionData> data(f.eigen()->_createPrimaryPartitionData());
  EXPECT_NE(dynamic_cast<PartitionDataEigen*>(data.get()), nullptr);
}

// The 4-body chain cut at the joint between boxes 1 and 2: the same multipliers as the standard
// variant and as one monolithic solve, converged within the budget.
TEST(SchurComplementCouplingEigen, ChainAgreesWithStandardAndMonolithicSolves) {
  SchurChain::Scene scene;
  SchurChain::buildChain(scene);
  const Solve eigen = coupledSolve(scene, 2);
  const Solve standard = coupledSolve(scene, 1);
  const std::vector<double> monolithic = scene.monolithicLambda();
  ASSERT_EQ(eigen.lambda.size(), 14u);
  EXPECT_TRUE(eigen.converged);
  EXPECT_LE(eigen.iterations, 5);
  EXPECT_LE(maxDifference(eigen.lambda, standard.lambda), 1e-8);
  EXPECT_LE(maxDifference(eigen.lambda, monolithic), 1e-6);
  // The ground contact carries the weight the world joint does not: it pushes up.
  EXPECT_GT(eigen.lambda[9], 0.0);
}

TEST(SchurComplementCouplingEigen, WithoutSecondaryOneIterationConverges) {
  SchurChain::Scene scene;
  SchurChain::buildChain(scene, false);
  const Solve eigen = coupledSolve(scene, 2);
  EXPECT_EQ(eigen.iterations, 1);
  EXPECT_TRUE(eigen.converged);
  EXPECT_LE(maxDifference(eigen.lambda, scene.monolithicLambda()), 1e-6);
}

// A type-2 coupler with the scene packed and set up, before its first coupling iteration.
struct Prepared {
  explicit Prepared(SchurChain::Scene& scene) : f(2) {
    scene.applyForces();
    scene.pack(f.frames);
    f.eigen()->initStepperData(false);
  }
  ~Prepared() { f.eigen()->cleanupStepperData(); }
  PartitionDataEigen* data(int slot) const {
    const int primaries = static_cast<int>(f.eigen()->primaryCount);
    return static_cast<PartitionDataEigen*>(slot < primaries ? f.eigen()->primaryPartitionData[slot]
                                                             : f.eigen()->secondaryPartitionData[slot - primaries]);
  }
  QeldsConstraints* rows(int slot) const { return QeldsConstraintFramesGetConstraints(f.frames, slot); }
  Frames f;
};

void prepare(PartitionDataEigen* d) {
  PrepareCouplingWorkUnitEigen unit;
  unit.partitionData = d;
  unit.process();
}

// The Schur term and deltab of a primary against the dense Schur complement of its row store.
void expectDenseSchur(const SchurChain::Scene& scene, const PartitionDataEigen& d, const QeldsConstraints* primary,
                      const QeldsConstraints* secondary) {
  const SchurChain::DenseSchur expected = SchurChain::denseSchur(scene, primary, secondary);
  const Eigen::MatrixXd S = d.freeCount > 0 ? Eigen::MatrixXd(d.schur)
                                            : Eigen::MatrixXd::Zero(secondary->rowCount, secondary->rowCount);
  ASSERT_EQ(S.rows(), expected.S.rows());
  ASSERT_EQ(S.cols(), expected.S.cols());
  EXPECT_LE((S - expected.S).cwiseAbs().maxCoeff(), 1e-9 * (1.0 + expected.S.cwiseAbs().maxCoeff()));
  ASSERT_EQ(d.deltab.size(), expected.deltab.size());
  EXPECT_LE((d.deltab - expected.deltab).cwiseAbs().maxCoeff(), 1e-9 * (1.0 + expected.deltab.cwiseAbs().maxCoeff()));
}

// After the setup, a primary's prepare-coupling step hands its secondary S = Kᵀ A_FF⁻¹ K and
// deltab = Kᵀ A_FF⁻¹ (b_F − A_FT λ_T) + A_sT λ_T: the dense Schur complement of its free rows.
// A next step whose sets did not change keeps K and the Schur term (the free rows and the
// interface are those of the last step) and recomputes deltab from new tight forces and a new
// right-hand side: both still equal the dense Schur complement.
TEST(SchurComplementCouplingEigen, SchurTermsEqualTheDenseSchurComplement) {
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    SchurChain::Scene scene;
    SchurChain::buildRandom(scene, rng, 3, 3, 4, 5);
    Prepared setup(scene);
    int coupled = 0, moved = 0;
    for (int p = 0; p < 3; ++p) {
      PartitionDataEigen* d = setup.data(p);
      if (!d->coupledSecondary) continue;
      ++coupled;
      prepare(d);
      QeldsConstraints* rows = setup.rows(p);
      expectDenseSchur(scene, *d, rows, setup.rows(3));

      for (int i = 0; i < rows->rowCount; ++i) {
        rows->baseRhs[i] += u(rng);
        if (rows->indexState[i] != 0) rows->lambda[i] *= 0.5 + std::fabs(u(rng));
      }
      const Eigen::VectorXd before = d->deltab;
      d->changed = false;
      prepare(d);
      SCOPED_TRACE("unchanged sets");
      expectDenseSchur(scene, *d, rows, setup.rows(3));
      if ((d->deltab - before).cwiseAbs().maxCoeff() > 1e-9) ++moved;
    }
    EXPECT_GT(coupled, 0);
    EXPECT_GT(moved, 0);
  }
}

// A row of one body along one axis: J = (e_axis, 0), free and unbounded unless given.
SchurChain::Constraint axisRow(int body, int axis, double eps, double lo = -kInf, double hi = kInf, int state = 0,
                               double lambda = 0.0) {
  SchurChain::Constraint c;
  c.kind = kQeldKindUserConstraint;
  c.bodies = {body};
  SchurChain::Row r;
  r.J.push_back({0, 0, 0, 0, 0, 0});
  r.J[0][axis] = 1.0;
  r.eps = eps;
  r.lo = lo;
  r.hi = hi;
  r.state = state;
  r.lambda = lambda;
  c.rows.push_back(r);
  return c;
}

// Primary 0 holds box 0 by two identical stiff rows along x (its free block [1/m 1/m; 1/m 1/m]
// is singular, the factor fails) and one tight row along y at -0.5; primary 1 holds box 1; the
// secondary joins the boxes. Without a factor the primary hands its secondary no Schur term
// and only the tight rows' term A_sT λ_T; the next factor that succeeds rebuilds the Schur term
// although the sets did not change.
TEST(SchurComplementCouplingEigen, FailedFreeFactorHandsOnlyTheTightTerm) {
  SchurChain::Scene scene;
  scene.addBody(2.0, 0.0, 0.0, 0.0);
  scene.addBody(1.0, 1.0, 0.0, 0.0);
  SchurChain::Partition left, right, cut;
  left.bodies = {0};
  left.constraints = {axisRow(0, 0, 0.0), axisRow(0, 0, 0.0), axisRow(0, 1, 0.1, -0.5, 0.5, 2, -0.5)};
  right.bodies = {1};
  right.constraints = {axisRow(1, 2, 0.1)};
  cut.bodies = {0, 1};
  const double face[3] = {0.5, 0.0, 0.0};
  cut.constraints = {scene.ballJoint(1, 0, face)};
  scene.partitions = {left, right, cut};
  scene.secondaryCount = 1;
  {
    Prepared setup(scene);
    PartitionDataEigen* d = setup.data(0);
    ASSERT_NE(d->coupledSecondary, nullptr);
    ASSERT_EQ(d->freeCount, 2);
    ASSERT_EQ(d->tightCount, 1);
    ZyTest::LogCapture log;
    prepare(d);
    EXPECT_TRUE(log.contains("PrepareCouplingWorkUnitEigen::_prepareNextCouplingIterationImpl: the factorisation of 2 "
                             "free rows failed; partition 0 hands its secondary only the term of its tight rows.\n",
                             Zy::kLogDebug));
    EXPECT_EQ(Eigen::MatrixXd(d->schur), Eigen::MatrixXd::Zero(3, 3));
    const QeldsConstraints* primary = setup.rows(0);
    const QeldsConstraints* secondary = setup.rows(2);
    const Eigen::VectorXd tight =
        scene.dense(secondary, true) * scene.dense(primary, false).row(2).transpose() * primary->lambda[2];
    ASSERT_EQ(d->deltab.size(), 3);
    EXPECT_GT(tight.cwiseAbs().maxCoeff(), 0.1);
    EXPECT_LE((d->deltab - tight).cwiseAbs().maxCoeff(), 1e-12);

    // The second row softened (in the store and in the matrix the factor is taken from).
    setup.rows(0)->epsilon[1] = 1.0;
    d->a(1, 1) += 1.0;
    d->changed = false;
    prepare(d);
    EXPECT_GT(Eigen::MatrixXd(d->schur).cwiseAbs().maxCoeff(), 0.1);
    expectDenseSchur(scene, *d, primary, secondary);
  }
  // The whole step leaves every multiplier finite.
  const Solve eigen = coupledSolve(scene, 2);
  ASSERT_EQ(eigen.lambda.size(), 7u);
  for (double v : eigen.lambda) EXPECT_TRUE(std::isfinite(v));
}

// The chain with three-row contacts (μ = 0.5) in its right half. A coupled setup takes their
// friction rows, whose boxes are still [−0, +0], out of the solve (state 16, λ = 0). The friction
// pass after the first coupled solve opens the boxes of the ground contact, which carries the
// weight: its rows come back and hold box 3 against its sideways push. The top contact holds
// nothing, so its rows stay out. The multipliers are the standard variant's.
TEST(SchurComplementCouplingEigen, FrictionRowsLeaveAndReenterTheCoupledSolve) {
  auto build = [](SchurChain::Scene& scene) {
    SchurChain::buildChain(scene);
    const double under[3] = {3.5, 0, -0.5}, top[3] = {2.5, 0, 0.5}, up[3] = {0, 0, 1}, down[3] = {0, 0, -1};
    scene.partitions[1].constraints[1] = scene.contact(3, -1, under, up, 3);
    scene.partitions[1].constraints[2] = scene.contact(2, -1, top, down, 3);
  };
  const int groundFriction[2] = {4, 5}, topFriction[2] = {7, 8};  // rows of primary 1
  {
    SchurChain::Scene scene;
    build(scene);
    Prepared setup(scene);
    const QeldsConstraints* rows = setup.rows(1);
    for (int r : {4, 5, 7, 8}) {
      EXPECT_EQ(rows->indexState[r], 16) << r;
      EXPECT_EQ(rows->lambda[r], 0.0) << r;
    }
  }
  SchurChain::Scene scene;
  build(scene);
  Frames eigen(2), standard(1);
  scene.step(standard.frames);
  const std::vector<double> expected = scene.lambda(standard.frames);
  scene.step(eigen.frames);
  const std::vector<double> lambda = scene.lambda(eigen.frames);
  ASSERT_EQ(lambda.size(), 18u);
  EXPECT_TRUE(QeldsConstraintFramesGetCouplingConverged(eigen.frames));
  EXPECT_LE(maxDifference(lambda, expected), 1e-6);
  const QeldsConstraints* rows = QeldsConstraintFramesGetConstraints(eigen.frames, 1);
  for (int r : groundFriction) EXPECT_EQ(rows->indexState[r] & 16, 0) << r;
  EXPECT_LT(rows->lambda[5], -1.0);  // against the 3 N push along y
  for (int r : topFriction) {
    EXPECT_EQ(rows->indexState[r], 16) << r;
    EXPECT_EQ(rows->lambda[r], 0.0) << r;
  }
}

// Each partition's error is that of its rows in the whole coupled system: w = A λ − b₀ with A
// stacked from every row store (a secondary row sees its primaries' λ and the other way round).
TEST(SchurComplementCouplingEigen, LcpErrorsAreThoseOfTheCoupledSystem) {
  std::mt19937 rng(31);
  SchurChain::Scene scene;
  SchurChain::buildRandom(scene, rng, 3, 3, 3, 4);
  Frames f(2);
  SchurComplementCouplingEigen* coupler = f.eigen();
  scene.applyForces();
  scene.pack(f.frames);
  coupler->initStepperData(false);

  std::vector<const QeldsConstraints*> stores;
  int n = 0;
  for (int p = 0; p < 4; ++p) {
    stores.push_back(QeldsConstraintFramesGetConstraints(f.frames, p));
    n += stores.back()->rowCount;
  }
  Eigen::MatrixXd G(n, 6 * scene.bodyCount()), J(n, 6 * scene.bodyCount());
  Eigen::VectorXd lambda(n), b(n), lo(n), hi(n), eps(n);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int p = 0, first = 0; p < 4; first += stores[p]->rowCount, ++p) {
    const QeldsConstraints* rows = stores[p];
    G.middleRows(first, rows->rowCount) = scene.dense(rows, true);
    J.middleRows(first, rows->rowCount) = scene.dense(rows, false);
    for (int i = 0; i < rows->rowCount; ++i) {
      rows->lambda[i] = u(rng);
      lambda[first + i] = rows->lambda[i];
      b[first + i] = rows->baseRhs[i];
      lo[first + i] = rows->lower[i];
      hi[first + i] = rows->upper[i];
      eps[first + i] = rows->epsilon[i];
    }
  }
  Eigen::MatrixXd A = G * J.transpose();
  A.diagonal() += eps;
  const Eigen::VectorXd w = A * lambda - b;

  computeLcpErrorsForAllPartitionsEigen(coupler->primaryPartitionData.data(), 3,
                                        coupler->secondaryPartitionData.data(), 1);
  for (int p = 0, first = 0; p < 4; first += stores[p]->rowCount, ++p) {
    SCOPED_TRACE(p);
    const int m = stores[p]->rowCount;
    const Eigen::MatrixXd Ap = A.block(first, first, m, m);
    const double expected = lcp_solution_error(m, Ap, lambda.data() + first, w.data() + first, lo.data() + first,
                                               hi.data() + first);
    EXPECT_GT(expected, 0.0);
    EXPECT_NEAR(stores[p]->lastLcpError, expected, 1e-10 * expected);
  }
  coupler->cleanupStepperData();
}

// Random scenes: once converged, the coupled solve is the monolithic one.
TEST(SchurComplementCouplingEigen, RandomScenesConvergeToTheMonolithicSolve) {
  int converged = 0;
  for (unsigned seed = 10; seed < 20; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    SchurChain::Scene scene;
    SchurChain::buildRandom(scene, rng, 2, 3, 3, 3);
    const Solve eigen = coupledSolve(scene, 2, 30);
    if (!eigen.converged) continue;
    ++converged;
    EXPECT_LE(maxDifference(eigen.lambda, scene.monolithicLambda()), 1e-6);
  }
  EXPECT_EQ(converged, 10);
}

// A joint whose Jacobian (scaled by 1e160) overflows the LCP matrix to inf: in the secondary the
// factor of the reduced matrix fails and that solve stops; in a primary the solve goes on with
// infinite entries. No multiplier that is not finite reaches the bodies.
TEST(SchurComplementCouplingEigen, OverflowingMatricesLeaveFiniteMultipliers) {
  struct Case {
    const char* name;
    int partition;
    bool factorFails;
  };
  for (const Case& c : {Case{"in the secondary", 2, true}, Case{"in a primary", 1, false}}) {
    SCOPED_TRACE(c.name);
    SchurChain::Scene scene;
    SchurChain::buildChain(scene);
    for (SchurChain::Row& row : scene.partitions[c.partition].constraints[0].rows)
      for (SchurChain::Row6& block : row.J)
        for (double& v : block) v *= 1e160;
    ZyTest::LogCapture log;
    const Solve eigen = coupledSolve(scene, 2);
    ASSERT_EQ(eigen.lambda.size(), 14u);
    for (double v : eigen.lambda) EXPECT_TRUE(std::isfinite(v));
    bool failed = false;
    for (const ZyTest::LogEntry& e : log.entries()) failed |= e.text.rfind("lcp_direct_Eigen: the factorisation", 0) == 0;
    EXPECT_EQ(failed, c.factorFails);
  }
}

// One unit box of mass 1 resting on a ground contact whose two friction rows (μ = 0.5) have
// scaled boxes, pushed along the contact's second tangent (y); no secondary, so the box's
// partition is an uncoupled primary solved once. The friction passes of its parameters run in
// that solve: the same multipliers and passes as the standard variant, whose LCP function runs
// them. The friction acts half a metre below the centre and turns the box about x as well
// (I = 1/6): the contact point holds for λ_t = −push / 2.5, which the box μ λ_n caps.
TEST(SchurComplementCouplingEigen, UncoupledPrimaryGetsScaledBoxFriction) {
  const double g = SchurChain::kGravity;
  const struct {
    const char* name;
    double push;
    int passes;
    uint8_t scaledBox;
    double friction;
  } cases[] = {
      {"sticking", 1.2, 1, 1, -0.48},
      {"sliding", 20.0, 1, 1, -0.5 * g},
      {"sliding, three passes (the second changes nothing)", 20.0, 3, 1, -0.5 * g},
      {"scaled boxes off", 1.2, 1, 0, 0.0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<double> lambda[3];
    int passes[3];
    for (int type : {1, 2}) {
      SchurChain::Scene scene;
      scene.addBody(1.0, 0.0, 0.0, 0.5);
      scene.push(0, 0.0, k.push, 0.0);
      const double p[3] = {0, 0, 0}, up[3] = {0, 0, 1};
      SchurChain::Partition box;
      box.bodies = {0};
      box.constraints = {scene.contact(0, -1, p, up, 3)};
      scene.partitions = {box};
      Frames f(type);
      scene.applyForces();
      scene.pack(f.frames);
      QeldsParameters* params = QeldsConstraintFramesGetParameters(f.frames, 0);
      params->lcp.scaledBoxMaxIterations = k.passes;
      params->scaledBox = k.scaledBox;
      QeldsStep(f.frames, 1);
      lambda[type] = scene.lambda(f.frames);
      passes[type] = QeldsConstraintsGetScaledBoxIterations(QeldsConstraintFramesGetConstraints(f.frames, 0));
      EXPECT_EQ(QeldsConstraintFramesGetCouplingIterationCount(f.frames), 1) << type;
    }
    EXPECT_EQ(passes[2], passes[1]);
    EXPECT_EQ(passes[2], k.scaledBox ? std::min(k.passes, 2) : 0);
    ASSERT_EQ(lambda[2].size(), 3u);
    EXPECT_LE(maxDifference(lambda[2], lambda[1]), 1e-6);
    EXPECT_NEAR(lambda[2][0], g, 1e-6);
    EXPECT_NEAR(lambda[2][1], 0.0, 1e-9);
    EXPECT_NEAR(lambda[2][2], k.friction, 1e-6);
  }
}

// The pool's threads run the units of a phase at the same time; every multiplier, the iteration
// count and the converged flag equal those of the serial step.
TEST(SchurComplementCouplingEigen, ThreadedStepEqualsSerialStep) {
  Zy::ZyFrame::instance()->setMaxThreadCount(8);
  ASSERT_NE(QeldsFrameThreadPool(), nullptr);
  for (unsigned seed : {21u, 22u, 23u}) {
    SCOPED_TRACE(seed);
    std::vector<double> lambda[2];
    int iterations[2];
    bool converged[2];
    for (int threaded : {0, 1}) {
      std::mt19937 rng(seed);
      SchurChain::Scene scene;
      SchurChain::buildRandom(scene, rng, 4, 3, 4, 6);
      Frames f(2);
      QeldsConstraintFramesSetThreaded(f.frames, threaded);
      scene.step(f.frames, 0, 20);
      lambda[threaded] = scene.lambda(f.frames);
      iterations[threaded] = QeldsConstraintFramesGetCouplingIterationCount(f.frames);
      converged[threaded] = QeldsConstraintFramesGetCouplingConverged(f.frames);
    }
    EXPECT_EQ(lambda[1], lambda[0]);
    EXPECT_EQ(iterations[1], iterations[0]);
    EXPECT_EQ(converged[1], converged[0]);
  }
  Zy::ZyFrame::release();
}

}  // namespace
