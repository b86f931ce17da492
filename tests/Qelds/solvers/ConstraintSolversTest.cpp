// The three constraint solvers on problems whose multipliers are known by hand: bodies at rest
// under gravity, so that the rows hold the weight, rhs = -J M^-1 f and A lambda = rhs.
#include <QeldConstraintKind.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "support/LogCapture.h"
#include "support/SolverTestSupport.h"

using SolverTest::TestConstraint;
using SolverTest::kGravity;
using SolverTest::Problem;
using SolverTest::TestRow;

namespace {

constexpr double kPi = 3.14159265358979323846;

class EverySolver : public ::testing::TestWithParam<std::string> {};

INSTANTIATE_TEST_SUITE_P(Solvers, EverySolver, ::testing::ValuesIn(SolverTest::builtInSolverNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// A contact's normal row holding the body up: J = [n, 0], lambda in [0, DBL_MAX).
TestRow normalRow(double nx, double ny, double nz, double eps = 0.0) {
  TestRow r;
  r.J = {{nx, ny, nz, 0, 0, 0}};
  r.lo = 0.0;
  r.eps = eps;
  return r;
}

// A box on a plane inclined by theta about x, touching it at the point under its centre of mass
// (so the contact makes no torque): normal n = (0, -sin, cos), friction directions
// t1 = (0, cos, sin) up the slope and t2 = x, Scaled Box rows whose boxes start at zero.
void addInclineContact(Problem& p, int body, double theta, double mu) {
  const double s = std::sin(theta), c = std::cos(theta);
  TestRow n = normalRow(0, -s, c);
  TestRow t1, t2;
  t1.J = {{0, c, s, 0, 0, 0}};
  t2.J = {{1, 0, 0, 0, 0, 0}};
  t1.lo = t1.hi = t2.lo = t2.hi = 0.0;
  t1.ref = 1, t2.ref = 2;
  t1.mu = t2.mu = mu;
  p.add({kQeldKindContact, {body}, {n, t1, t2}});
}

// A box of mass m on that incline, packed.
void boxOnIncline(Problem& p, double degrees, double m = 1.0, double mu = 0.5) {
  const int box = p.addBox(m, 0.4, 0.4, 0.4);
  addInclineContact(p, box, degrees * kPi / 180, mu);
  p.pack();
}

}  // namespace

TEST_P(EverySolver, OneContactRowCarriesTheWeightOfTwoKilograms) {
  Problem p;
  const int box = p.addBox(2.0, 1, 1, 1);
  p.add({kQeldKindContact, {box}, {normalRow(0, 0, 1)}});
  p.pack();
  auto solver = SolverTest::makeSolver(GetParam());
  ASSERT_NE(solver, nullptr);
  EXPECT_EQ(p.solve(*solver), kLCPSolved);
  EXPECT_NEAR(p.rows->lambda[0], 19.6133, 1e-6);  // m g
}

// Four rows at the corners of the bottom face (one constraint of four rows): J_i = [z, r_i x z]
// with r_i = (+-a, +-b, -c). The rows span only three directions, so epsilon = 1e-6 makes the
// problem regular; by symmetry each corner carries a quarter of the weight. The block solve of
// the iterative solver stops as soon as no row violates its bounds by the LCP tolerance, and two
// opposite corners alone violate the others by only about epsilon m g / 2 = 5e-6: it needs a
// tolerance below that to find the regularised split (the next test shows what it finds at the
// default).
TEST_P(EverySolver, FourCornerRowsShareTheWeightOfABoxEqually) {
  Problem p;
  const double a = 0.5, b = 0.3, c = 0.2;
  const int box = p.addBox(1.0, 2 * a, 2 * b, 2 * c);
  std::vector<TestRow> corners;
  for (const auto& r : std::vector<std::array<double, 2>>{{a, b}, {-a, b}, {-a, -b}, {a, -b}}) {
    TestRow row;
    row.J = {{0, 0, 1, r[1], -r[0], 0}};  // r x z = (r_y, -r_x, 0)
    row.lo = 0.0;
    row.eps = 1e-6;
    corners.push_back(row);
  }
  p.add({kQeldKindGenericConstraint, {box}, corners});
  p.pack();
  auto solver = SolverTest::makeSolver(GetParam());
  if (GetParam() == "itr_constraint_solver") p.params.lcp.tolerance = 1e-9;
  p.solve(*solver);
  const std::vector<double> lambda = p.lambda();
  EXPECT_NEAR(std::accumulate(lambda.begin(), lambda.end(), 0.0), 9.80665, 1e-5);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(lambda[i], 2.4516625, 1e-4) << "corner " << i;
}

// Coulomb friction with mu = 0.5: on 20 degrees (tan 20 = 0.36 < mu) the box sticks and the
// friction carries the slope's share of the weight, m g sin 20; on 40 degrees (tan 40 = 0.84)
// it slides and the friction is at its limit mu N, N = m g cos 40, once the boxes are rescaled.
TEST_P(EverySolver, BoxOnAnInclineSticksAt20DegreesAndSlidesAt40) {
  const double m = 3.0, mu = 0.5;
  struct Case {
    double degrees;
    bool sticks;
  };
  for (const Case& k : {Case{20, true}, Case{40, false}}) {
    SCOPED_TRACE(k.degrees);
    const double theta = k.degrees * kPi / 180;
    Problem p;
    boxOnIncline(p, k.degrees, m, mu);
    auto solver = SolverTest::makeSolver(GetParam());
    p.solve(*solver);
    EXPECT_EQ(p.heapBytes, 0u);  // everything came from the pool, and fitted it
    const double N = p.rows->lambda[0];
    EXPECT_NEAR(N, m * kGravity * std::cos(theta), 1e-6);
    const double friction = std::fabs(p.rows->lambda[1]);
    EXPECT_NEAR(friction, k.sticks ? m * kGravity * std::sin(theta) : mu * N, 1e-6);
    EXPECT_NEAR(p.rows->lambda[2], 0.0, 1e-12);  // nothing pushes sideways
    EXPECT_NEAR(p.rows->upper[1], mu * N, 1e-9);  // the box was rescaled from N
  }
}

// With warm starting off a solve starts from nothing, so a second solve after the same setup
// finds the same multipliers.
TEST_P(EverySolver, TwoSolvesAfterOneSetupAgree) {
  Problem p;
  boxOnIncline(p, 40);
  auto solver = SolverTest::makeSolver(GetParam());
  bvbCholRRT matrix;
  p.setup(*solver, matrix);
  solver->solve();
  const std::vector<double> first = p.lambda();
  for (int r = 1; r < 3; ++r) p.rows->lower[r] = p.rows->upper[r] = 0.0;  // the boxes as packed
  solver->solve();
  EXPECT_EQ(p.lambda(), first);
  solver->cleanup();
}

// A multiplier that comes out of the solve not finite is cleared: here a warm start from NaN,
// which the iterative solves carry through the body forces.
TEST_P(EverySolver, EndsWithOnlyFiniteMultipliers) {
  Problem p;
  boxOnIncline(p, 20);
  p.params.warmStarting = 1;
  p.rows->lambda[1] = std::nan("");
  auto solver = SolverTest::makeSolver(GetParam());
  ZyTest::LogCapture quiet;
  p.solve(*solver);
  for (int r = 0; r < p.rows->rowCount; ++r) EXPECT_TRUE(std::isfinite(p.rows->lambda[r])) << "row " << r;
}

// A setup refused for want of a pool leaves a solver that refuses to solve and writes nothing.
TEST_P(EverySolver, WithoutAPoolTheSetupIsRefused) {
  Problem p;
  const int box = p.addBox(2.0, 1, 1, 1);
  p.add({kQeldKindContact, {box}, {normalRow(0, 0, 1)}});
  p.pack();
  p.rows->lambda[0] = 7.0;
  auto solver = SolverTest::makeSolver(GetParam());
  bvbCholRRT matrix;
  ZyTest::LogCapture log;
  p.setup(*solver, matrix, /*withPool=*/false);
  EXPECT_TRUE(log.contains(GetParam() + "::setup: the parameters have no memory pool.\n", Zy::kLogDebug));
  EXPECT_EQ(solver->solve(), kLCPIterationLimit);
  EXPECT_EQ(p.rows->lambda[0], 7.0);
  solver->cleanup();
}

// Two bodies stacked on the ground: the lower contact carries both weights, the one between the
// boxes the upper weight (J = [z, 0] on the upper body and [-z, 0] on the lower one).
TEST_P(EverySolver, StackOfTwoBoxesCarriesBothWeightsBelow) {
  Problem p;
  const int lower = p.addBox(1.0, 1, 1, 1);
  const int upper = p.addBox(3.0, 1, 1, 1);
  p.add({kQeldKindContact, {lower}, {normalRow(0, 0, 1)}});
  TestRow between = normalRow(0, 0, 1);
  between.J = {{0, 0, 1, 0, 0, 0}, {0, 0, -1, 0, 0, 0}};
  p.add({kQeldKindContact, {upper, lower}, {between}});
  p.pack();
  auto solver = SolverTest::makeSolver(GetParam());
  p.params.iterativeMaxIterations = 200;
  p.params.iterativeTolerance = 1e-12;
  p.solve(*solver);
  EXPECT_NEAR(p.rows->lambda[0], 4.0 * kGravity, 1e-6);
  EXPECT_NEAR(p.rows->lambda[1], 3.0 * kGravity, 1e-6);
}
