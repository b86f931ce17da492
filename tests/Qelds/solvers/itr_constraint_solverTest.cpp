// The iterative solver's own behaviour: its sweep count, its warm start, what it accepts within
// the tolerance, a constraint too large for a dense block, and the friction boxes within a sweep.
#include <QeldConstraintKind.h>
#include <gtest/gtest.h>
#include <itr_constraint_solver.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <numeric>
#include <random>

#include "support/LogCapture.h"
#include "support/SolverTestSupport.h"

using SolverTest::kGravity;
using SolverTest::Problem;
using SolverTest::TestRow;

namespace {

TestRow bilateral(std::vector<SolverTest::Row6> J) {
  TestRow r;
  r.J = std::move(J);
  return r;
}

// A hanging chain of two boxes on bilateral rows: the upper one tied to the world, the lower one
// to the upper. Each row is solved exactly on its own, but the two pull on each other through
// the shared body, so Gauss-Seidel needs several sweeps. The boxed Keller solver takes no pivot
// on rows without bounds, so the store's LCP iteration count is the sweep count.
void hangingChain(Problem& p) {
  const int upper = p.addBox(1.0, 1, 1, 1);
  const int lower = p.addBox(2.0, 1, 1, 1);
  p.add({kQeldKindGenericConstraint, {upper}, {bilateral({{0, 0, 1, 0, 0, 0}})}});
  p.add({kQeldKindGenericConstraint, {lower, upper}, {bilateral({{0, 0, 1, 0, 0, 0}, {0, 0, -1, 0, 0, 0}})}});
  p.pack();
}

// One constraint of 20 random rows on the body, too large for a dense block: contact-like,
// boxed and bilateral rows in turn, each a little soft.
void twentyRowConstraint(Problem& p, int box) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<TestRow> rows;
  for (int k = 0; k < 20; ++k) {
    TestRow r;
    r.J = {{u(rng), u(rng), u(rng), u(rng), u(rng), u(rng)}};
    r.eps = 0.05;
    if (k % 3 == 0) r.lo = 0.0;               // contact-like
    if (k % 3 == 1) r.lo = -1.0, r.hi = 1.0;  // boxed
    rows.push_back(r);                        // k % 3 == 2: bilateral
  }
  p.add({kQeldKindGenericConstraint, {box}, rows});
}

}  // namespace

TEST(itr_constraint_solver, MaximumIterationsZeroMakesExactlyOneSweep) {
  struct Case {
    int maxIt;
    bool one;
  };
  for (const Case& k : {Case{0, true}, Case{50, false}}) {
    SCOPED_TRACE(k.maxIt);
    Problem p;
    hangingChain(p);
    p.params.iterativeMaxIterations = k.maxIt;
    p.params.iterativeTolerance = 1e-12;
    itr_constraint_solver s;
    p.solve(s);
    if (k.one)
      EXPECT_EQ(p.rows->lcpIterations, 1);
    else
      EXPECT_GT(p.rows->lcpIterations, 1);
    EXPECT_EQ(p.rows->lcpIterationMax, p.rows->lcpIterations);
    EXPECT_GE(p.rows->solveTime, 0.0);
  }
}

// Converged: the upper tie carries both weights, the lower one its own.
TEST(itr_constraint_solver, WarmStartedFromTheSolutionStopsAfterOneSweep) {
  Problem p;
  hangingChain(p);
  p.params.iterativeMaxIterations = 200;
  p.params.iterativeTolerance = 1e-12;
  itr_constraint_solver s;
  p.solve(s);
  EXPECT_NEAR(p.rows->lambda[0], 3.0 * kGravity, 1e-9);
  EXPECT_NEAR(p.rows->lambda[1], 2.0 * kGravity, 1e-9);

  p.rows->lcpIterations = 0;
  p.params.warmStarting = 1;
  p.params.iterativeTolerance = 1e-9;
  p.solve(s);
  EXPECT_EQ(p.rows->lcpIterations, 1);
  EXPECT_NEAR(p.rows->lambda[0], 3.0 * kGravity, 1e-9);
}

// Four corner rows of a box at the default LCP tolerance: the block solve may stop on two
// opposite corners, which is one of the statically possible answers: the weight is carried and
// no corner pair tips the box.
TEST(itr_constraint_solver, AtTheDefaultToleranceFourCornerRowsStillCarryWeightWithoutTorque) {
  Problem p;
  const double a = 0.5, b = 0.3;
  const int box = p.addBox(1.0, 2 * a, 2 * b, 0.4);
  const std::vector<std::array<double, 2>> at = {{a, b}, {-a, b}, {-a, -b}, {a, -b}};
  std::vector<TestRow> corners;
  for (const auto& r : at) {
    TestRow row;
    row.J = {{0, 0, 1, r[1], -r[0], 0}};
    row.lo = 0.0;
    row.eps = 1e-6;
    corners.push_back(row);
  }
  p.add({kQeldKindGenericConstraint, {box}, corners});
  p.pack();
  itr_constraint_solver s;
  p.solve(s);
  double sum = 0.0, tx = 0.0, ty = 0.0;
  for (int i = 0; i < 4; ++i) {
    EXPECT_GE(p.rows->lambda[i], 0.0);
    sum += p.rows->lambda[i];
    tx += p.rows->lambda[i] * at[i][1];
    ty -= p.rows->lambda[i] * at[i][0];
  }
  EXPECT_NEAR(sum, kGravity, 1e-4);
  EXPECT_NEAR(tx, 0.0, 1e-4);
  EXPECT_NEAR(ty, 0.0, 1e-4);
}

// A constraint of 20 rows never goes into a 16-row dense block: it is solved on a band block by
// cycle_detect_lcp_solver, which on a partition of that constraint alone is the standard solve.
// The error is logged once per solver, not once per step.
TEST(itr_constraint_solver, AConstraintOfMoreThan16RowsIsSolvedOnABandBlock) {
  Problem p;
  twentyRowConstraint(p, p.addBox(2.0, 0.5, 0.7, 0.9));
  p.pack();

  SolverTest::expectBandBlockSolve(p, "itr_constraint_solver", 1e-9);
}

// Pivot counts of a band-block constraint land on its own rows of the store: the same 20-row
// constraint (on a body of its own) behind a one-row tie counts on rows 1 .. 20 what it counts
// on rows 0 .. 19 alone. A fixed number of sweeps (tolerance 0) makes both runs the same.
TEST(itr_constraint_solver, PivotCountsOfABandBlockLandOnItsOwnRows) {
  auto counts = [&](bool behindATie) {
    Problem p;
    if (behindATie) {
      const int tied = p.addBox(1.0, 1, 1, 1);
      p.add({kQeldKindGenericConstraint, {tied}, {bilateral({{0, 0, 1, 0, 0, 0}})}});
    }
    twentyRowConstraint(p, p.addBox(2.0, 0.5, 0.7, 0.9));
    p.pack();
    EXPECT_TRUE(QeldsConstraintsPivotMonitoringInit(p.rows));
    p.params.iterativeMaxIterations = 3;
    p.params.iterativeTolerance = 0.0;
    ZyTest::LogCapture log;  // the band-block error
    itr_constraint_solver s;
    p.solve(s);
    return std::vector<int>(p.rows->pivotCounts, p.rows->pivotCounts + p.rows->rowCount);
  };
  const std::vector<int> alone = counts(false);
  ASSERT_GT(std::accumulate(alone.begin(), alone.end(), 0), 0) << "the constraint pivots";
  std::vector<int> expected = {0};
  expected.insert(expected.end(), alone.begin(), alone.end());
  EXPECT_EQ(counts(true), expected);
}

// A box hung on two identical ties without softness: the block is singular. The block solve
// stops on the singular pivot with one tie carrying the weight instead of spreading inf / NaN
// through the body forces (which the final clean-up would turn into no force at all).
TEST(itr_constraint_solver, DuplicateBilateralRowsCarryTheWeightWithFiniteMultipliers) {
  Problem p;
  const int box = p.addBox(2.0, 1, 1, 1);
  p.add({kQeldKindGenericConstraint, {box}, {bilateral({{0, 0, 1, 0, 0, 0}}), bilateral({{0, 0, 1, 0, 0, 0}})}});
  p.pack();
  ZyTest::LogCapture log;
  itr_constraint_solver s;
  p.solve(s);
  EXPECT_TRUE(log.contains("Internal solver error: smv_boxed_keller: terminating on a singular pivot\n", Zy::kLogError));
  ASSERT_TRUE(std::isfinite(p.rows->lambda[0]) && std::isfinite(p.rows->lambda[1]));
  EXPECT_NEAR(p.rows->lambda[0] + p.rows->lambda[1], 2.0 * kGravity, 1e-9);
}

// The largest iteration count: the sweep bound cannot overflow, and a problem that converges
// ends after the few sweeps it needs.
TEST(itr_constraint_solver, MaximumIterationsIntMaxEndsOnConvergence) {
  Problem p;
  hangingChain(p);
  p.params.iterativeMaxIterations = INT_MAX;
  p.params.iterativeTolerance = 1e-12;
  itr_constraint_solver s;
  p.solve(s);
  EXPECT_GT(p.rows->lcpIterations, 1);
  EXPECT_LT(p.rows->lcpIterations, 1000);
  EXPECT_NEAR(p.rows->lambda[0], 3.0 * kGravity, 1e-9);
  EXPECT_NEAR(p.rows->lambda[1], 2.0 * kGravity, 1e-9);
}

// A 1 kg box on a plane inclined by theta with a scaled-box contact (mu = 0.5, boxes starting at
// zero), one sweep from zero: the friction box is mu times the normal force of this very block
// solve, so below the friction angle (atan 0.5 = 26.6 degrees) friction holds the whole pull
// down the slope, m g sin theta, and above it gives mu m g cos theta. A box taken from the normal
// force of the sweep before (none yet) would leave the box without friction.
TEST(itr_constraint_solver, TheFrictionBoxFollowsTheNormalForceOfTheSameSolve) {
  constexpr double kPi = 3.14159265358979323846, mu = 0.5;
  for (const double degrees : {20.0, 35.0}) {
    SCOPED_TRACE(degrees);
    const double theta = degrees * kPi / 180, s = std::sin(theta), c = std::cos(theta);
    Problem p;
    const int box = p.addBox(1.0, 0.4, 0.4, 0.4);
    TestRow n, t1, t2;
    n.J = {{0, -s, c, 0, 0, 0}};
    n.lo = 0.0;
    t1.J = {{0, c, s, 0, 0, 0}};  // up the slope
    t2.J = {{1, 0, 0, 0, 0, 0}};
    t1.lo = t1.hi = t2.lo = t2.hi = 0.0;
    t1.ref = 1, t2.ref = 2;
    t1.mu = t2.mu = mu;
    p.add({kQeldKindContact, {box}, {n, t1, t2}});
    p.pack();
    p.params.iterativeMaxIterations = 0;  // one sweep
    itr_constraint_solver solver;
    p.solve(solver);
    EXPECT_NEAR(p.rows->lambda[0], kGravity * c, 1e-9);
    EXPECT_NEAR(p.rows->lambda[1], kGravity * std::min(s, mu * c), 1e-9);
    EXPECT_NEAR(p.rows->lambda[2], 0.0, 1e-9);
    EXPECT_NEAR(p.rows->upper[1], mu * kGravity * c, 1e-9);
  }
}
