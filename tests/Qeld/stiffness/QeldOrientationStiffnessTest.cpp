// The orientation-stiffness kernels: the hand-checkable poses, their agreement with a central
// difference of the torques of the spherical lock's own rows (QeldcSetSphericalLock) at random
// poses, their thresholds, and that they only add, only into rows and columns 3–5 and 9–11.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

#include "QeldGeometricStiffness.h"
#include "QeldcRowPrimitives.h"
#include "QeldsConstraints.h"
#include "StiffnessTestSupport.h"
#include "support/LogCapture.h"

namespace {

using namespace StiffnessTest;

// The four quaternions of a lock: bodies qb, attachments qa.
struct Pose {
  Quat qb[2];
  Quat qa[2];
};

// The torques (body 0 angular, body 1 angular) of the lock's three rows at the identity target
// with weights w3, from the row primitive: f_i = J_iᵀ·w3.
std::array<double, 6> lockTorques(const Pose& p, const double w3[3]) {
  double phi[16] = {}, velocity[16] = {}, lower[16] = {}, upper[16] = {}, epsilon[16] = {}, gamma[16] = {};
  int flags[16] = {};
  double J0[96] = {}, J1[96] = {};
  double* J[2] = {J0, J1};
  QeldsInputRowFactors f{};
  f.phi = phi, f.velocity = velocity, f.lower = lower, f.upper = upper, f.epsilon = epsilon, f.gamma = gamma;
  f.rowFlags = flags;
  f.J = J;
  const void* presence[2] = {J0, J1};
  const int use[2] = {1, 1};
  const double* attachments[2] = {p.qa[0].data(), p.qa[1].data()};
  const double* bodies[2] = {p.qb[0].data(), p.qb[1].data()};
  const double zero[3] = {0.0, 0.0, 0.0};
  EXPECT_EQ(QeldcSetSphericalLock(&f, J, 0, presence, use, attachments, bodies, kIdentity.data(), zero, nullptr), 3);
  std::array<double, 6> t{};
  for (int k = 0; k < 3; ++k)
    for (int c = 0; c < 3; ++c) {
      t[c] += w3[k] * J0[6 * k + 3 + c];
      t[3 + c] += w3[k] * J1[6 * k + 3 + c];
    }
  return t;
}

// K[3 + 6i + r][3 + 6j + c] = ∂f_i[r]/∂θ_j[c] by central differences of world turns of body j.
Block differenced(const Pose& p, const double w3[3]) {
  constexpr double h = 1e-5;
  Block D{};
  for (int j = 0; j < 2; ++j)
    for (int c = 0; c < 3; ++c) {
      Pose plus = p, minus = p;
      plus.qb[j] = turned(p.qb[j], c, h);
      minus.qb[j] = turned(p.qb[j], c, -h);
      const std::array<double, 6> fp = lockTorques(plus, w3), fm = lockTorques(minus, w3);
      for (int i = 0; i < 2; ++i)
        for (int r = 0; r < 3; ++r) D[3 + 6 * i + r][3 + 6 * j + c] = (fp[3 * i + r] - fm[3 * i + r]) / (2 * h);
    }
  return D;
}

Block run3(const Pose& p, const double w[3], double fill = 0.0) {
  double K[12][12];
  for (auto& row : K)
    for (double& v : row) v = fill;
  gsOrientationStiffness3(p.qb[0].data(), p.qb[1].data(), p.qa[0].data(), p.qa[1].data(), w, K);
  return blockOf(K);
}

Block run2(const Pose& p, const double w[2], double fill = 0.0) {
  double K[12][12];
  for (auto& row : K)
    for (double& v : row) v = fill;
  gsOrientationStiffness2(p.qb[0].data(), p.qb[1].data(), p.qa[0].data(), p.qa[1].data(), w, K);
  return blockOf(K);
}

bool angular(int i) { return (i >= 3 && i <= 5) || i >= 9; }

// The identity pose: block (0, 0) = block (0, 1) = −½·skew(w3), the bottom blocks their
// negatives, each entry exactly ±1 or 0. A half-turn-ish body 1, qb1 = (3/5, 0, 0, 4/5) about z,
// with w3 = (0, 0, 2): R = qB ⊗ (0, w3) = (−8/5, 0, 0, 6/5), so block (0, 0) = 4/5·I −
// 3/5·skew(z) and block (0, 1) = −4/5·I − 3/5·skew(z).
TEST(QeldOrientationStiffness, HandCheckedPosesGiveTheirEntries) {
  const Pose identity{{kIdentity, kIdentity}, {kIdentity, kIdentity}};
  {
    SCOPED_TRACE("three rows, identity, w = (2, 0, 0)");
    const double w[3] = {2.0, 0.0, 0.0};
    expectOnly(run3(identity, w), {{4, 5, 1}, {4, 11, 1}, {11, 4, 1}, {11, 10, 1},
                                    {5, 4, -1}, {5, 10, -1}, {10, 5, -1}, {10, 11, -1}});
  }
  {
    SCOPED_TRACE("two rows, identity, w = (2, 0)");
    const double w[2] = {2.0, 0.0};
    expectOnly(run2(identity, w), {{5, 3, 1}, {5, 9, 1}, {9, 5, 1}, {9, 11, 1},
                                    {3, 5, -1}, {3, 11, -1}, {11, 3, -1}, {11, 9, -1}});
  }
  {
    SCOPED_TRACE("three rows, qb1 = (3/5, 0, 0, 4/5), w = (0, 0, 2)");
    const Pose turnedB{{kIdentity, {0.6, 0.0, 0.0, 0.8}}, {kIdentity, kIdentity}};
    const double w[3] = {0.0, 0.0, 2.0};
    const double a = 0.8, b = 0.6;
    expectOnly(run3(turnedB, w),
               {{3, 3, a},   {4, 4, a},   {5, 5, a},   {9, 9, a},   {10, 10, a}, {11, 11, a},
                {5, 11, -a}, {11, 5, -a}, {3, 9, -a},  {9, 3, -a},  {4, 10, -a}, {10, 4, -a},
                {3, 4, b},   {3, 10, b},  {10, 3, b},  {10, 9, b},  {4, 3, -b},  {4, 9, -b},
                {9, 4, -b},  {9, 10, -b}});
  }
}

// At random poses and weights each kernel is the derivative of the lock rows' torques, and it
// writes nothing outside the angular rows and columns (the block starts filled with 7).
TEST(QeldOrientationStiffness, KernelsAreTheDerivativeOfTheLockTorquesAtRandomPoses) {
  std::mt19937 rng(21);
  std::uniform_real_distribution<double> weight(-3.0, 3.0);
  for (int trial = 0; trial < 20; ++trial) {
    SCOPED_TRACE(trial);
    const Pose p{{randomUnit(rng), randomUnit(rng)}, {randomUnit(rng), randomUnit(rng)}};
    const double w[3] = {weight(rng), weight(rng), weight(rng) + 4.0};  // the sum passes the threshold
    const double w3Two[3] = {0.0, w[1], w[2]};
    const Block three = run3(p, w, 7.0), two = run2(p, w + 1, 7.0);
    const Block D3 = differenced(p, w), D2 = differenced(p, w3Two);
    for (int r = 0; r < 12; ++r)
      for (int c = 0; c < 12; ++c) {
        if (angular(r) && angular(c)) {
          EXPECT_NEAR(three[r][c], 7.0 + D3[r][c], 1e-6) << "three rows, K[" << r << "][" << c << "]";
          EXPECT_NEAR(two[r][c], 7.0 + D2[r][c], 1e-6) << "two rows, K[" << r << "][" << c << "]";
        } else {
          EXPECT_EQ(three[r][c], 7.0) << "three rows, K[" << r << "][" << c << "]";
          EXPECT_EQ(two[r][c], 7.0) << "two rows, K[" << r << "][" << c << "]";
        }
      }
  }
}

// The exit test on the sum of |w|: 0.999 adds nothing, exactly 1 adds; a second call adds the
// same again, and an attachment quaternion scaled by 2 doubles the result (no normalisation).
TEST(QeldOrientationStiffness, ThresholdAndAccumulation) {
  std::mt19937 rng(7);
  const Pose p{{randomUnit(rng), randomUnit(rng)}, {randomUnit(rng), randomUnit(rng)}};
  const Block zero{};
  const double below2[2] = {0.5, -0.499}, at2[2] = {0.5, -0.5};
  const double below3[3] = {0.4, -0.3, 0.299}, at3[3] = {0.4, -0.3, 0.3};
  EXPECT_EQ(run2(p, below2), zero);
  EXPECT_EQ(run3(p, below3), zero);
  const Block once = run2(p, at2);
  EXPECT_NE(once, zero);
  EXPECT_NE(run3(p, at3), zero);

  double K[12][12] = {};
  gsOrientationStiffness2(p.qb[0].data(), p.qb[1].data(), p.qa[0].data(), p.qa[1].data(), at2, K);
  gsOrientationStiffness2(p.qb[0].data(), p.qb[1].data(), p.qa[0].data(), p.qa[1].data(), at2, K);
  Pose scaled = p;
  for (double& v : scaled.qa[0]) v *= 2.0;
  const Block doubled = run2(scaled, at2);
  for (int r = 0; r < 12; ++r)
    for (int c = 0; c < 12; ++c) {
      EXPECT_NEAR(K[r][c], 2.0 * once[r][c], 1e-14);
      EXPECT_NEAR(doubled[r][c], 2.0 * once[r][c], 1e-14);
    }
}

// Inputs without meaning leave the block as it was, with one debug message.
TEST(QeldOrientationStiffness, NonFiniteOrMissingInputsAreRefused) {
  const double nan = std::nan("");
  const Quat q = kIdentity, bad = {nan, 0.0, 0.0, 0.0};
  const double w3[3] = {2.0, 0.0, 0.0}, w2[2] = {2.0, 0.0}, wInf[3] = {INFINITY, 0.0, 0.0};
  double K[12][12] = {};
  ZyTest::LogCapture log;
  gsOrientationStiffness3(bad.data(), q.data(), q.data(), q.data(), w3, K);
  gsOrientationStiffness3(q.data(), q.data(), q.data(), q.data(), wInf, K);
  gsOrientationStiffness2(q.data(), q.data(), bad.data(), q.data(), w2, K);
  gsOrientationStiffness2(q.data(), q.data(), q.data(), nullptr, w2, K);
  EXPECT_EQ(log.count("gsOrientationStiffness3: The stiffness would not be finite.\n"), 2u);
  EXPECT_TRUE(log.contains("gsOrientationStiffness2: The stiffness would not be finite.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("gsOrientationStiffness2: A quaternion, the weights or the block is null.\n"));
  for (auto& row : K)
    for (double v : row) EXPECT_EQ(v, 0.0);
}

}  // namespace
