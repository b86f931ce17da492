// The hybrid solver's split of the rows into a direct set and friction contacts, its friction
// boxes, and a contact too large for a dense block.
#include <HybridDirectIterativeConstraintSolver.h>
#include <QeldConstraintKind.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "support/LogCapture.h"
#include "support/SolverTestSupport.h"

using SolverTest::kGravity;
using SolverTest::Problem;
using SolverTest::TestRow;

namespace {

constexpr double kPi = 3.14159265358979323846;

TestRow row(SolverTest::Row6 j, double lo = -DBL_MAX, double hi = DBL_MAX, double eps = 0.0) {
  TestRow r;
  r.J = {j};
  r.lo = lo;
  r.hi = hi;
  r.eps = eps;
  return r;
}

}  // namespace

// Contacts without friction rows and a joint row: every row is direct, no contact is swept, and
// the answer is the direct solution the standard solver finds. (A box on the ground, a second
// box on it, and a spring-like bilateral row pulling the upper one sideways onto a wall.)
TEST(HybridDirectIterativeConstraintSolver, WithoutFrictionRowsEveryRowIsDirect) {
  Problem p;
  const int lower = p.addBox(1.0, 1, 1, 1);
  const int upper = p.addBox(2.0, 1, 1, 1);
  p.add({kQeldKindContact, {lower}, {row({0, 0, 1, 0, 0, 0}, 0.0)}});
  TestRow between = row({0, 0, 1, 0, 0, 0}, 0.0);
  between.J.push_back({0, 0, -1, 0, 0, 0});
  p.add({kQeldKindContact, {upper, lower}, {between}});
  p.add({kQeldKindGenericConstraint, {upper}, {row({1, 0, 0, 0, 0.5, 0}, -DBL_MAX, DBL_MAX, 0.01)}});
  p.pack();
  p.bodies[1].force[0] = 3.0;  // pushed along x into the joint row
  for (int r = 0; r < p.rows->rowCount; ++r) p.rows->rhs[r] = 0.0;
  jacobian_with_body_vector_mv(-1.0, p.rows, p.rows->blockG, offsetof(_QeldsBody, force), 1.0, p.rows->rhs);

  auto reference = SolverTest::makeSolver("std_constraint_solver");
  p.solve(*reference);
  const std::vector<double> expected = p.lambda();
  EXPECT_NEAR(expected[0], 3.0 * kGravity, 1e-9);

  HybridDirectIterativeConstraintSolver s;
  bvbCholRRT unused;  // the hybrid solver builds its own direct matrix
  p.setup(s, unused);
  EXPECT_EQ(s.nDirect, 3);
  EXPECT_EQ(s.contactCount, 0);
  EXPECT_EQ(s.solve(), kLCPSolved);
  s.cleanup();
  for (int r = 0; r < 3; ++r) EXPECT_NEAR(p.rows->lambda[r], expected[r], 1e-9) << "row " << r;
}

// Only a contact's normal row is direct; its friction rows go with the contact's own block.
TEST(HybridDirectIterativeConstraintSolver, AContactKeepsOnlyItsNormalRowDirect) {
  Problem p;
  const int box = p.addBox(1.0, 1, 1, 1);
  TestRow t1 = row({1, 0, 0, 0, 0, 0}, 0.0, 0.0), t2 = row({0, 1, 0, 0, 0, 0}, 0.0, 0.0);
  t1.ref = 1, t2.ref = 2, t1.mu = t2.mu = 0.3;
  p.add({kQeldKindGenericConstraint, {box}, {row({0, 0, 0, 1, 0, 0})}});
  p.add({kQeldKindContact, {box}, {row({0, 0, 1, 0, 0, 0}, 0.0), t1, t2}});
  p.pack();
  HybridDirectIterativeConstraintSolver s;
  bvbCholRRT unused;  // the hybrid solver builds its own direct matrix
  p.setup(s, unused);
  ASSERT_EQ(s.nDirect, 2);
  EXPECT_EQ(s.dctToFull[0], 0);
  EXPECT_EQ(s.dctToFull[1], 1);
  ASSERT_EQ(s.contactCount, 1);
  EXPECT_EQ(s.contactIdx[0], 1);
  EXPECT_EQ(s.lcp, lcp_solver_hybrid_direct);
  s.cleanup();
  EXPECT_EQ(s.dctToFull, nullptr);
  EXPECT_EQ(s.contactIdx, nullptr);
}

// The friction box of a contact whose coefficient is infinite is closed (nothing to scale by),
// with a warning; the state of the row is left as the sweep found it.
TEST(HybridDirectIterativeConstraintSolver, AnInfiniteFrictionCoefficientClosesTheBoxWithAWarning) {
  Problem p;
  const int box = p.addBox(1.0, 1, 1, 1);
  const double s20 = std::sin(20 * kPi / 180), c20 = std::cos(20 * kPi / 180);
  TestRow t1 = row({0, c20, s20, 0, 0, 0}, 0.0, 0.0);
  t1.ref = 1;
  t1.mu = std::numeric_limits<double>::infinity();
  p.add({kQeldKindContact, {box}, {row({0, -s20, c20, 0, 0, 0}, 0.0), t1}});
  p.pack();
  ZyTest::LogCapture log;
  HybridDirectIterativeConstraintSolver s;
  p.solve(s);
  EXPECT_TRUE(log.contains("Overriding a friction coefficient that was infinite\n", Zy::kLogWarn));
  EXPECT_EQ(p.rows->lower[1], 0.0);
  EXPECT_EQ(p.rows->upper[1], 0.0);
  EXPECT_EQ(p.rows->lambda[1], 0.0);
  EXPECT_NEAR(p.rows->lambda[0], kGravity * c20, 1e-9);
}

// A contact of 20 rows (its normal row and 19 boxed rows) never goes into a 16-row dense block:
// its block is a band block solved by cycle_detect_lcp_solver, so the sweep solves the whole
// contact exactly and the final direct solve keeps the normal multiplier: the answer is the
// standard solver's. The error is logged once per solver.
TEST(HybridDirectIterativeConstraintSolver, AContactOfMoreThan16RowsIsSolvedOnABandBlock) {
  Problem p;
  const int box = p.addBox(2.0, 0.5, 0.7, 0.9);
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<TestRow> rows = {row({0, 0, 1, 0.1, -0.2, 0}, 0.0, DBL_MAX, 0.01)};
  for (int k = 1; k < 20; ++k) rows.push_back(row({u(rng), u(rng), u(rng), u(rng), u(rng), u(rng)}, -2.0, 2.0, 0.05));
  p.add({kQeldKindContact, {box}, rows});
  p.pack();

  SolverTest::expectBandBlockSolve(p, "HybridDirectIterativeConstraintSolver", 1e-8);
}

// The friction right-hand side of a solver that is not set up is refused under its own name.
TEST(HybridDirectIterativeConstraintSolver, AccumulateFrictionRhsWithoutSetupIsRefusedUnderItsName) {
  HybridDirectIterativeConstraintSolver s;
  ZyTest::LogCapture log;
  s.accumulate_friction_rhs();
  EXPECT_TRUE(log.contains("HybridDirectIterativeConstraintSolver::accumulate_friction_rhs: the solver is not set up.\n",
                           Zy::kLogDebug));
  EXPECT_EQ(log.size(), 1u);
}
