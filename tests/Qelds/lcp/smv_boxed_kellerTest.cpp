#include <QeldsConstraints.h>
#include <QeldsLCP.h>
#include <smv_boxed_keller.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "support/LcpProblemSupport.h"
#include "support/LogCapture.h"

using LcpTest::BoxedProblem;
using LcpTest::Dense;
using LcpTest::Outcome;
using LcpTest::scaleOf;

namespace {

// smv_boxed_keller as an LCP function on a block matrix holding P's A.
Outcome keller(const BoxedProblem& P, double tol = 1e-9, std::vector<int> s0 = {}) {
  const int n = P.n();
  LcpTest::Block block(P.A);
  Outcome r;
  r.x.assign(n, 0.0);
  r.state = s0.empty() ? std::vector<int>(n, 0) : s0;
  std::vector<double> b = P.b, lo = P.lo, hi = P.hi;
  QeldsLCPSolverParameters p = LcpTest::defaultLcpParameters();
  p.tolerance = tol;
  r.result = smv_boxed_keller(&r.stats, &block.m, r.x.data(), b.data(), lo.data(), hi.data(), r.state.data(), &p,
                              nullptr, nullptr);
  return r;
}

}  // namespace

// A table of random problems for the block solver: SPD A = B B^T + eps I with every kind of
// bound. Up to 6 rows the answer is the one index set of the brute-force enumeration; up to 16
// rows the conditions are checked directly. Every solve here needs fewer than 15 pivots.
TEST(SmvBoxedKeller, RandomBoxedTableAgreesWithBruteForceEnumeration) {
  std::mt19937 rng(1405);
  int enumerated = 0;
  for (int n = 1; n <= 16; ++n) {
    for (int trial = 0; trial < 12; ++trial) {
      SCOPED_TRACE("n = " + std::to_string(n) + ", trial " + std::to_string(trial));
      const BoxedProblem P = LcpTest::randomBoxedProblem(n, rng);
      const Outcome r = keller(P);
      EXPECT_EQ(r.result, kLCPSolved);
      ASSERT_LT(r.stats.lcpIterations, 15) << "the table stays inside the pivot budget";
      EXPECT_LE(LcpTest::complementarityError(P, r.x), 1e-8 * scaleOf(P.b));
      if (n <= 6) {
        const auto all = LcpTest::enumerateSolutions(P);
        ASSERT_EQ(all.size(), 1u);
        EXPECT_LE(LcpTest::maxDiff(r.x, all[0], n), 1e-8 * scaleOf(all[0]));
        ++enumerated;
      }
      // The states tell where each multiplier ended: at a bound for 2 and 4.
      for (int i = 0; i < n; ++i) {
        if (r.state[i] == 2) {
          EXPECT_EQ(r.x[i], P.lo[i]) << "row " << i;
        } else if (r.state[i] == 4) {
          EXPECT_EQ(r.x[i], P.hi[i]) << "row " << i;
        }
      }
    }
  }
  EXPECT_EQ(enumerated, 72);
}

// All rows unbounded: every row starts free and no slack is violated: x = A^-1 b, no pivot.
// The iterative solvers reuse one solver object from block to block: whatever an earlier solve
// of another size left in it, smv_boxed_keller_block gives bit for bit what the checked LCP
// function gives on a fresh solver (multipliers, states and pivot counts), on the random table
// taken in a shuffled order of sizes.
TEST(SmvBoxedKeller, AReusedSolverGivesTheFreshSolversAnswersBitForBit) {
  std::mt19937 rng(77);
  std::vector<int> sizes;
  for (int n = 1; n <= 16; ++n)
    for (int trial = 0; trial < 4; ++trial) sizes.push_back(n);
  std::shuffle(sizes.begin(), sizes.end(), rng);
  smv_boxed_keller_solver reused;
  for (size_t k = 0; k < sizes.size(); ++k) {
    const int n = sizes[k];
    SCOPED_TRACE("call " + std::to_string(k) + ", n = " + std::to_string(n));
    const BoxedProblem P = LcpTest::randomBoxedProblem(n, rng);
    const Outcome fresh = keller(P);
    LcpTest::Block block(P.A);
    Outcome r;
    r.x.assign(n, 0.0);
    r.state.assign(n, 0);
    r.result = smv_boxed_keller_block(reused, &r.stats, block.m, r.x.data(), P.b.data(), P.lo.data(), P.hi.data(),
                                      r.state.data(), 1e-9);
    EXPECT_EQ(r.result, fresh.result);
    EXPECT_EQ(r.x, fresh.x);
    EXPECT_EQ(r.state, fresh.state);
    EXPECT_EQ(r.stats.lcpIterations, fresh.stats.lcpIterations);
  }
}

TEST(SmvBoxedKeller, UnboundedRowsGiveTheUnconstrainedSolution) {
  std::mt19937 rng(5);
  BoxedProblem P = LcpTest::randomBoxedProblem(16, rng);
  std::fill(P.lo.begin(), P.lo.end(), -DBL_MAX);
  std::fill(P.hi.begin(), P.hi.end(), DBL_MAX);
  const Outcome r = keller(P);
  EXPECT_EQ(r.result, kLCPSolved);
  EXPECT_EQ(r.stats.lcpIterations, 0);
  EXPECT_LE(LcpTest::maxDiff(r.x, LcpTest::solve(P.A, P.b), 16), 1e-9 * scaleOf(P.b));
  EXPECT_EQ(r.state, std::vector<int>(16, 0));
}

// A single contact row [0, DBL_MAX] pushed in (b < 0) stays at 0 with w = -b > 0; pulled out it
// becomes free at lambda = b / A.
TEST(SmvBoxedKeller, SingleContactRow) {
  const double g = 9.80665;
  BoxedProblem P{Dense(1), {-g}, {0.0}, {DBL_MAX}};
  P.A(0, 0) = 0.5;
  LcpTest::Block block(P.A);
  double x = 3.0, w[1];
  const double q = g;
  smv_mlcp problem(1, block.m.matrix, &q, P.lo.data(), P.hi.data(), &x, w, nullptr);
  smv_boxed_keller_solver solver(nullptr, &problem, 1e-9);
  EXPECT_EQ(solver.solve(), kLCPSolved);
  EXPECT_EQ(x, 0.0);
  EXPECT_DOUBLE_EQ(w[0], g);
  EXPECT_EQ(problem.index[0], 2);

  P.b[0] = g;
  const Outcome r = keller(P);
  EXPECT_DOUBLE_EQ(r.x[0], 19.6133);
  EXPECT_EQ(r.state[0], 0);
  EXPECT_EQ(r.stats.lcpIterations, 1);
}

// lo = hi = 0 rows keep a zero multiplier; the Keller start overwrites any incoming state.
TEST(SmvBoxedKeller, ZeroBoxGivesZeroMultiplier) {
  BoxedProblem P{Dense(3), {1.0, -2.0, 3.0}, {0.0, 0.0, -DBL_MAX}, {0.0, 0.0, DBL_MAX}};
  P.A(0, 0) = 2.0, P.A(1, 1) = 3.0, P.A(2, 2) = 4.0, P.A(0, 2) = P.A(2, 0) = 1.0;
  const Outcome r = keller(P, 1e-9, {48, 48, 16});
  EXPECT_EQ(r.x[0], 0.0);
  EXPECT_EQ(r.x[1], 0.0);
  EXPECT_DOUBLE_EQ(r.x[2], 0.75);
  EXPECT_EQ(r.state[2], 0);
  EXPECT_NE(r.state[0] & 6, 0);
}

// A diagonal problem whose 16 rows all leave their lower bound needs 16 pivots: the solve stops
// after 15 with result 0 and the iterate of that moment (15 rows free, the last at its bound).
TEST(SmvBoxedKeller, MoreThan15PivotsReturnTheIterateAfter15) {
  BoxedProblem P{Dense(16), std::vector<double>(16), std::vector<double>(16, 0.0),
                 std::vector<double>(16, DBL_MAX)};
  for (int i = 0; i < 16; ++i) P.A(i, i) = 1.0, P.b[i] = 1.0 + i;  // row 15 most violated, drives first
  const Outcome r = keller(P);
  EXPECT_EQ(r.result, kLCPSolved);
  EXPECT_EQ(r.stats.lcpIterations, 15);
  EXPECT_EQ(r.stats.lcpIterationMax, 15);
  EXPECT_EQ(r.x[0], 0.0);
  EXPECT_EQ(r.state[0], 2);
  for (int i = 1; i < 16; ++i) EXPECT_DOUBLE_EQ(r.x[i], 1.0 + i) << "row " << i;
}

// A bounded row whose slack falls without end as its multiplier grows (A = -1): nothing stops
// the step, the solve ends on the ray with its error message and the iterate before the step.
TEST(SmvBoxedKeller, RayEndsTheSolveWithAnError) {
  BoxedProblem P{Dense(1), {1.0}, {0.0}, {DBL_MAX}};
  P.A(0, 0) = -1.0;
  ZyTest::LogCapture log;
  const Outcome r = keller(P);
  EXPECT_EQ(r.result, kLCPSolved);
  EXPECT_TRUE(log.contains("Internal solver error: smv_boxed_keller: terminating on a ray\n", Zy::kLogError));
  EXPECT_EQ(r.x[0], 0.0);
}

// Two identical bilateral rows without softness make a singular block: the second row cannot be
// pivoted in. The solve stops with the iterate of that moment (the first row carries the whole
// load, the second none) and an error instead of spreading inf / NaN.
TEST(SmvBoxedKeller, SingularPivotEndsTheSolveWithAFiniteIterate) {
  smv_matrix block;
  ASSERT_TRUE(block.allocate(2));
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j <= i; ++j) block.setElement(i, j, 0.5);  // read unfactorised
  double x[2] = {7.0, 7.0}, b[2] = {9.80665, 9.80665}, lo[2] = {-DBL_MAX, -DBL_MAX}, hi[2] = {DBL_MAX, DBL_MAX};
  int state[2] = {0, 0};
  QeldsLCPSolverParameters p = LcpTest::defaultLcpParameters();
  QeldsConstraints stats{};
  ZyTest::LogCapture log;
  EXPECT_EQ(smv_boxed_keller(&stats, &block, x, b, lo, hi, state, &p, nullptr, nullptr), kLCPSolved);
  EXPECT_TRUE(log.contains("Internal solver error: smv_boxed_keller: terminating on a singular pivot\n", Zy::kLogError));
  ASSERT_TRUE(std::isfinite(x[0]) && std::isfinite(x[1]));
  EXPECT_DOUBLE_EQ(x[0], 19.6133);
  EXPECT_EQ(x[1], 0.0);
  EXPECT_EQ(stats.lcpIterations, 0);
}

// At a coarse tolerance the solve may stop while the driving row is between its bounds (after
// a blocking step, or at the pivot cap): that row is reported free. Whatever the stop, a row at
// state 2 or 4 has its multiplier exactly at that bound and a free row lies inside its box.
TEST(SmvBoxedKeller, EveryStateAgreesWithItsMultiplierAtACoarseTolerance) {
  std::mt19937 rng(2024);
  int checked = 0;
  for (int n = 2; n <= 16; ++n) {
    for (int trial = 0; trial < 300; ++trial) {
      const BoxedProblem P = LcpTest::randomBoxedProblem(n, rng);
      const Outcome r = keller(P, 0.3);
      ASSERT_EQ(r.result, kLCPSolved);
      for (int i = 0; i < n; ++i) {
        SCOPED_TRACE("n = " + std::to_string(n) + ", trial " + std::to_string(trial) + ", row " + std::to_string(i));
        const double slack = 1e-9 * std::max(1.0, std::fabs(r.x[i]));
        switch (r.state[i]) {
          case kLCPStateLower: ASSERT_EQ(r.x[i], P.lo[i]); break;
          case kLCPStateUpper: ASSERT_EQ(r.x[i], P.hi[i]); break;
          case kLCPStateFree:
            ASSERT_GE(r.x[i], P.lo[i] - slack);
            ASSERT_LE(r.x[i], P.hi[i] + slack);
            break;
          default: FAIL() << "state " << r.state[i];
        }
        ++checked;
      }
    }
  }
  EXPECT_EQ(checked, 300 * (2 + 16) * 15 / 2);
}

// A friction pyramid block (normal, two tangents with boxes [-mu N, mu N] fixed at 0.5): a pull
// inside the box sticks, one outside ends on the box.
TEST(SmvBoxedKeller, FrictionBoxSticksOrSlides) {
  BoxedProblem P{Dense(3), {1.0, 0.2, 0.0}, {0.0, -0.5, -0.5}, {DBL_MAX, 0.5, 0.5}};
  for (int i = 0; i < 3; ++i) P.A(i, i) = 1.0;
  Outcome r = keller(P);
  EXPECT_DOUBLE_EQ(r.x[0], 1.0);
  EXPECT_DOUBLE_EQ(r.x[1], 0.2);
  EXPECT_EQ(r.x[2], 0.0);
  P.b[1] = -0.8;
  r = keller(P);
  EXPECT_EQ(r.x[1], -0.5);
  EXPECT_EQ(r.state[1], 2);  // at the lower bound
}

// The problem record: a size above 16 is refused and leaves the problem as it was; without an
// index array the own one is used; the starting guess of reset_indices.
TEST(SmvBoxedKeller, ProblemRecord) {
  const double A[4] = {1, 0, 0, 1}, q[2] = {0, 0};
  const double lo[3] = {-DBL_MAX, -20000.0, 0.0}, hi[3] = {DBL_MAX, 5.0, 1.0};
  double x[3], w[3];
  smv_mlcp problem(2, A, q, lo, hi, x, w, nullptr);
  EXPECT_EQ(problem.index, problem.own_index);
  {
    ZyTest::LogCapture log;
    problem.reset(17, A, q, lo, hi, x, w, nullptr);
    EXPECT_TRUE(log.contains("smv_mlcp::reset: The size 17 is outside 0 .. 16.\n", Zy::kLogDebug));
  }
  EXPECT_EQ(problem.n, 2);
  int index[3] = {9, 9, 9};
  problem.reset(3, A, q, lo, hi, x, w, index);
  EXPECT_EQ(problem.index, index);
  problem.reset_indices();
  EXPECT_EQ(index[0], 0);
  EXPECT_EQ(index[1], 4);
  EXPECT_EQ(index[2], 2);

  smv_mlcp empty;
  EXPECT_EQ(empty.n, 0);
  EXPECT_EQ(empty.A, nullptr);
  EXPECT_EQ(empty.index, nullptr);
}

// A matrix that is not a block matrix, and inputs without a meaning, are refused.
TEST(SmvBoxedKeller, BadInputIsRefused) {
  Dense A(2);
  A(0, 0) = A(1, 1) = 1.0;
  LcpTest::Band band(A);
  LcpTest::Block block(A);
  QeldsLCPSolverParameters p = LcpTest::defaultLcpParameters();
  double x[2] = {5, 6}, b[2] = {1, NAN}, lo[2] = {0, 0}, hi[2] = {1, 1};
  int state[2] = {2, 2};
  {
    ZyTest::LogCapture log;
    EXPECT_EQ(smv_boxed_keller(nullptr, &band.m, x, b, lo, hi, state, &p, nullptr, nullptr), kLCPRefused);
    EXPECT_TRUE(log.contains("smv_boxed_keller: The matrix is not an smv_matrix.\n", Zy::kLogDebug));
  }
  {
    ZyTest::LogCapture log;
    EXPECT_EQ(smv_boxed_keller(nullptr, &block.m, x, b, lo, hi, state, &p, nullptr, nullptr), kLCPRefused);
    EXPECT_TRUE(log.contains("smv_boxed_keller: The right-hand side of row 1 is not finite.\n", Zy::kLogDebug));
  }
  EXPECT_EQ(x[0], 5.0);
  EXPECT_EQ(x[1], 6.0);
  EXPECT_EQ(state[0], 2);
}

namespace {

// A contact block between two bodies: rows n, t1, t2 (orthonormal) at the attachment points
// r0, r1 (from each centre of mass), body i with mass m_i and diagonal inertia I_i:
//   J_0 = [ -dᵀ  -(r0 × d)ᵀ ],  J_1 = [ dᵀ  (r1 × d)ᵀ ],  A = Σ_i J_i M_i⁻¹ J_iᵀ + eps I.
// The normal row is bounded [0, ∞), each friction row by the box ±mu N0 of a normal force N0
// (0 now and then: a box that closed); the right-hand side sometimes pulls the contact apart and
// often asks for more tangential force than the box holds.
BoxedProblem randomContactBlock(std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0), pos(0.2, 5.0), mu(0.1, 1.0);
  auto cross = [](const double* a, const double* b, double* c) {
    c[0] = a[1] * b[2] - a[2] * b[1], c[1] = a[2] * b[0] - a[0] * b[2], c[2] = a[0] * b[1] - a[1] * b[0];
  };
  auto unit = [](double* v) {
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int k = 0; k < 3; ++k) v[k] /= l;
  };
  double d[3][3] = {{u(rng), u(rng), 1.0 + u(rng) * 0.5}};
  unit(d[0]);
  double a[3] = {1.0, 0.3, -0.2};
  cross(d[0], a, d[1]);
  unit(d[1]);
  cross(d[0], d[1], d[2]);
  BoxedProblem P{Dense(3), std::vector<double>(3), std::vector<double>(3), std::vector<double>(3)};
  const int bodies = rng() % 4 == 0 ? 1 : 2;  // now and then a box on the static ground
  for (int i = 0; i < bodies; ++i) {
    const double m = pos(rng), inertia[3] = {pos(rng), pos(rng), pos(rng)};
    const double r[3] = {u(rng), u(rng), u(rng)}, sign = i == 0 ? 1.0 : -1.0;
    double row[3][6];
    for (int k = 0; k < 3; ++k) {
      double rxd[3];
      cross(r, d[k], rxd);
      for (int c = 0; c < 3; ++c) row[k][c] = sign * d[k][c], row[k][3 + c] = sign * rxd[c];
    }
    for (int p = 0; p < 3; ++p)
      for (int q = 0; q < 3; ++q) {
        double s = 0.0;
        for (int c = 0; c < 3; ++c) s += row[p][c] * row[q][c] / m + row[p][3 + c] * row[q][3 + c] / inertia[c];
        P.A(p, q) += s;
      }
  }
  for (int p = 0; p < 3; ++p) P.A(p, p) += 1e-6;
  const double n0 = rng() % 8 == 0 ? 0.0 : 3.0 * pos(rng), box = mu(rng) * n0;
  P.b = {4.0 * u(rng), 6.0 * u(rng), 6.0 * u(rng)};
  P.lo = {0.0, -box, -box};
  P.hi = {DBL_MAX, box, box};
  return P;
}

// The index a block may bring from its last solve: any of free, lower, upper, or a value that is
// none of them.
std::vector<int> randomIndex(int n, std::mt19937& rng) {
  const int kinds[5] = {0, 2, 4, 48, 16};
  std::vector<int> s(n);
  for (int& v : s) v = kinds[rng() % 5];
  return s;
}

}  // namespace

// The iterative solvers start each block from its last index and solve that index directly:
// on a table of random contact blocks (normal and two friction rows with boxes), and on the
// random boxed table of every size up to 16, from a random incoming index and from the index of
// the answer, the result is the pivoting solve's: the same multipliers to 1e-9 of their scale
// and the same states wherever a row is not at once at a bound and without slack.
TEST(SmvBoxedKeller, SolvingFromTheLastIndexGivesThePivotingSolvesAnswers) {
  std::mt19937 rng(2024);
  smv_boxed_keller_solver reused;
  int direct = 0, total = 0;
  for (int trial = 0; trial < 600; ++trial) {
    const bool contact = trial < 400;
    const BoxedProblem P = contact ? randomContactBlock(rng) : LcpTest::randomBoxedProblem(1 + trial % 16, rng);
    const int n = P.n();
    const Outcome pivoting = keller(P, 1e-12);
    for (int from = 0; from < 2; ++from) {
      SCOPED_TRACE("trial " + std::to_string(trial) + (from ? ", from the answer's index" : ", from a random index"));
      LcpTest::Block block(P.A);
      Outcome r;
      r.x.assign(n, 0.0);
      r.state = from ? pivoting.state : randomIndex(n, rng);
      r.result = smv_boxed_block_from_state(reused, &r.stats, block.m, r.x.data(), P.b.data(), P.lo.data(),
                                            P.hi.data(), r.state.data(), 1e-12);
      EXPECT_EQ(r.result, kLCPSolved);
      EXPECT_LE(LcpTest::maxDiff(r.x, pivoting.x, n), 1e-9 * scaleOf(pivoting.x));
      const std::vector<double> w = LcpTest::slack(P, r.x);
      for (int i = 0; i < n; ++i) {
        const bool atBound = std::fabs(r.x[i] - P.lo[i]) < 1e-9 || std::fabs(r.x[i] - P.hi[i]) < 1e-9;
        if (!(atBound && std::fabs(w[i]) < 1e-9)) {
          EXPECT_EQ(r.state[i], pivoting.state[i]) << "row " << i;
        }
        if (r.state[i] == 2) {
          EXPECT_EQ(r.x[i], P.lo[i]) << "row " << i;
        } else if (r.state[i] == 4) {
          EXPECT_EQ(r.x[i], P.hi[i]) << "row " << i;
        }
      }
      if (from) {
        EXPECT_EQ(r.stats.lcpIterations, 0) << "the answer's own index holds at once";
        direct += r.stats.lcpIterations == 0;
      }
      ++total;
    }
  }
  EXPECT_EQ(direct, total / 2);
}
