#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "QeldBaseConstraint.h"
#include "QeldLimit.h"
#include "QeldcLimitCoordinates.h"
#include "QeldcLimitRows.h"
#include "QeldsBody.h"
#include "support/LogCapture.h"

namespace {

constexpr double kPi = 3.141592653589793;

// a = (cos θ, sin θ, 0) in the plane of b = x and c = y has the angle θ; stepping θ by 0.5 up
// to 3π/2 and back down to −3π reports every θ itself, with no jump at ±π.
TEST(QeldcLimitCoordinatesTest, TheRotationalPositionIsContinuousAcrossHalfTurns) {
  const double b[3] = {1.0, 0.0, 0.0}, c[3] = {0.0, 1.0, 0.0};
  double position = 0.0;
  auto at = [&](double theta) {
    const double a[3] = {std::cos(theta), std::sin(theta), 0.0};
    position = QeldcUpdateRotationalPosition(position, a, b, c);
    EXPECT_NEAR(position, theta, 1e-12) << theta;
  };
  for (double theta = 0.5; theta <= 1.5 * kPi; theta += 0.5) at(theta);
  at(1.5 * kPi);
  for (double theta = 1.5 * kPi; theta >= -3.0 * kPi; theta -= 0.5) at(theta);
}

TEST(QeldcLimitCoordinatesTest, ANullVectorKeepsThePreviousPosition) {
  const double v[3] = {1.0, 0.0, 0.0};
  ZyTest::LogCapture log;
  EXPECT_EQ(QeldcUpdateRotationalPosition(2.5, v, nullptr, v), 2.5);
  EXPECT_TRUE(log.contains("QeldcUpdateRotationalPosition: A vector is null.\n", Zy::kLogDebug));
}

// Frame `turned` is the world frame turned by θ about world axis k (rows are the axes):
//   e_i' = c·e_i + s·e_j,  e_j' = −s·e_i + c·e_j,  i = k + 1, j = k + 2 (mod 3).
void turnAbout(int k, double theta, double F[16]) {
  std::memset(F, 0, 16 * sizeof(double));
  for (int a = 0; a < 3; ++a) F[5 * a] = 1.0;
  F[15] = 1.0;
  const int i = (k + 1) % 3, j = (k + 2) % 3;
  const double c = std::cos(theta), s = std::sin(theta);
  F[4 * i + i] = c, F[4 * i + j] = s;
  F[4 * j + i] = -s, F[4 * j + j] = c;
}

// Body 0's frame turning about axis k of the reference frame through 3π/2 and back down to
// −3π: the limit reads every angle itself (3π/2, not −π/2), from either reference slot and
// about each axis, and the previous position trails one step behind.
TEST(QeldcLimitCoordinatesTest, TheFramesAngleIsContinuousAcrossHalfTurnsFromEitherSlot) {
  for (int slot = 0; slot < 2; ++slot) {
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(testing::Message() << "slot " << slot << " axis " << k);
      QeldcLimit l{};
      l.type = QELD_LIMIT_ANGULAR;
      l.axisIndex = k;
      l.referenceSlot = slot;
      QeldLimitReset(&l);
      double F[2][16];
      turnAbout(k, 0.0, F[1]);
      double last = 0.0;
      auto at = [&](double theta) {
        turnAbout(k, theta, F[0]);
        QeldcUpdateRotationalPosition(nullptr, &l, F);
        EXPECT_NEAR(l.position, theta, 1e-12) << theta;
        EXPECT_EQ(l.previousPosition, last);
        last = l.position;
      };
      for (double theta = 0.5; theta <= 1.5 * kPi; theta += 0.5) at(theta);
      at(1.5 * kPi);
      for (double theta = 1.5 * kPi; theta >= -3.0 * kPi; theta -= 0.5) at(theta);
    }
  }
}

// The three-vector overload unwraps against the limit's own position: a = (cos θ, sin θ, 0) in
// the plane of x and y, from 3 rad on to 3.5 rad, reads 3.5 (not 3.5 − 2π).
TEST(QeldcLimitCoordinatesTest, TheVectorAngleOfALimitIsUnwrappedAgainstItsPosition) {
  QeldcLimit l{};
  QeldLimitReset(&l);
  l.position = 3.0;
  const double a[3] = {std::cos(3.5), std::sin(3.5), 0.0}, b[3] = {1, 0, 0}, c[3] = {0, 1, 0};
  QeldcUpdateRotationalPosition(nullptr, &l, a, b, c);
  EXPECT_NEAR(l.position, 3.5, 1e-12);
  EXPECT_EQ(l.previousPosition, 3.0);
}

// Two bodies' velocity blocks (linear at 0, angular at 4):
//   body 0: v = (1, 0, 0), ω = (0, 0, 2), lever (0, 1, 0): its point moves at
//           v + ω × r = (1, 0, 0) + (−2, 0, 0) = (−1, 0, 0);
//   body 1: v = (0, 3, 0.5), ω = (0, 0, 0.5).
// Along x: −1 − 0 = −1; along y: 0 − 3 = −3; about z: 2 − 0.5 = 1.5. Orbital about z at
// distance 2 along (1, 0, 0), u = v1 − v0 = (−1, 3, 0.5): (u × (1, 0, 0))/2 − ω0
// = (0, 0.25, −1.5) − (0, 0, 2) → −3.5; below 1e-7 it is 0. A slot without a block counts as at
// rest.
TEST(QeldcLimitCoordinatesTest, RelativeVelocitiesOfTheTwoBodies) {
  QeldcConstraintHeader h{};
  double block0[8] = {1, 0, 0, 0, 0, 0, 2, 0}, block1[8] = {0, 3, 0.5, 0, 0, 0, 0.5, 0};
  h.velocities[0] = block0;
  h.velocities[1] = block1;
  const double levers[2][3] = {{0, 1, 0}, {0, 0, 0}};
  const double x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
  EXPECT_DOUBLE_EQ(QeldcGetBodiesRelLinearVelocityAlong(&h, x, levers), -1.0);
  EXPECT_DOUBLE_EQ(QeldcGetBodiesRelLinearVelocityAlong(&h, y, levers), -3.0);
  EXPECT_DOUBLE_EQ(QeldcGetBodiesRelAngularVelocityAbout(&h, z), 1.5);
  EXPECT_DOUBLE_EQ(QeldcGetBodiesRelOrbitalVelocityAbout(&h, z, 2.0, x), -3.5);
  EXPECT_EQ(QeldcGetBodiesRelOrbitalVelocityAbout(&h, z, 5e-8, x), 0.0);
  h.velocities[1] = nullptr;
  EXPECT_DOUBLE_EQ(QeldcGetBodiesRelLinearVelocityAlong(&h, y, levers), 0.0);
  EXPECT_DOUBLE_EQ(QeldcGetBodiesRelAngularVelocityAbout(&h, z), 2.0);
}

// The velocity query from the bodies' centre-of-mass transforms: body 0 at the origin with its
// attachment at (0, 1, 0) (v = (1, 0, 0), ω = (0, 0, 2): the point moves at (−1, 0, 0)); body 1
// with its attachment at (0, 1, −2), moving at (0, 0, 0.5) towards it. Linear along slot 1's x:
// −1; angular about z: 2; distance (d = (0, 0, 2)): the attachments close at 0.5, so −0.5.
// Without solver bodies it is 0 and nothing is stored.
TEST(QeldcLimitCoordinatesTest, TheCurrentVelocityOfEachKindOfCoordinate) {
  QeldcConstraintHeader h{};
  h.bodyCount = 2;
  double T0[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  double T1[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -2, 1};
  for (int i = 0; i < 2; ++i) {
    turnAbout(0, 0.0, h.frames[i]);
    h.frames[i][13] = 1.0;
  }
  h.comTransforms[0] = T0;
  h.comTransforms[1] = T1;
  double block0[8] = {1, 0, 0, 0, 0, 0, 2, 0}, block1[8] = {0, 0, 0.5, 0, 0, 0, 0, 0};
  h.velocities[0] = block0;
  h.velocities[1] = block1;
  _QeldsBody body{};
  h.solverBodies[0] = &body;
  struct Case {
    int type, axis;
    double velocity;
  };
  const Case cases[] = {{QELD_LIMIT_LINEAR, 0, -1.0}, {QELD_LIMIT_ANGULAR, 2, 2.0}, {QELD_LIMIT_DISTANCE, -1, -0.5}};
  for (const Case& k : cases) {
    QeldcLimit l{};
    l.type = k.type;
    l.axisIndex = k.axis;
    l.referenceSlot = 1;
    QeldLimitReset(&l);
    EXPECT_DOUBLE_EQ(QeldcConstraintLimitGetCurrentVelocity(&h, &l), k.velocity) << k.type;
    EXPECT_DOUBLE_EQ(l.velocity, k.velocity) << k.type;
  }
  h.solverBodies[0] = nullptr;
  QeldcLimit l{};
  l.velocity = 7.0;
  EXPECT_EQ(QeldcConstraintLimitGetCurrentVelocity(&h, &l), 0.0);
  EXPECT_EQ(l.velocity, 7.0);
}

// A limit that measures nothing sensible is refused in the caller's name, its position kept.
TEST(QeldcLimitCoordinatesTest, ALimitWithoutAValidAxisIsRefused) {
  QeldcConstraintHeader h{};
  h.bodyCount = 2;
  struct Case {
    int type, axis, slot;
    const char* message;
  };
  const Case cases[] = {
      {QELD_LIMIT_LINEAR, 3, 0, "QeldcConstraintGetLimitLinearPosition: Limit axis index 3 is not 0, 1 or 2.\n"},
      {QELD_LIMIT_LINEAR, 0, -1, "QeldcConstraintGetLimitLinearPosition: Limit reference slot -1 is not 0 or 1.\n"},
      {9, 0, 0, "QeldcConstraintGetLimitLinearPosition: Limit type 9 is not 0, 1 or 2.\n"},
  };
  for (const Case& k : cases) {
    QeldcLimit l{};
    l.type = k.type;
    l.axisIndex = k.axis;
    l.referenceSlot = k.slot;
    l.position = 4.0;
    ZyTest::LogCapture log;
    EXPECT_EQ(QeldcConstraintGetLimitLinearPosition(&h, &l), 0.0);
    EXPECT_TRUE(log.contains(k.message, Zy::kLogDebug)) << k.message;
    EXPECT_EQ(l.position, 4.0);
  }
}

}  // namespace
