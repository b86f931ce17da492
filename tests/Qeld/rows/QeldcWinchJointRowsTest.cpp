// The rows of the winch and the double winch: the line row with the drum in it (measured
// against its mount about the drum's axis), the drum row at either end of the line's range
// with its bounds, the span of a double winch, and both on a
// stepped world (a falling load reeling the line out to its maximum, a pulley pulled away
// held at L/N).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "QelVector3.h"
#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldJoints.h"
#include "QeldWinchJoints.h"
#include "QeldcGearJointRows.h"
#include "QeldcRowFrame.h"
#include "QeldsBody.h"
#include "support/LogCapture.h"
#include "support/MechanismWorld.h"

namespace {

using ZyTest::expectJacobianRow;
using ZyTest::distanceBetween;

// A drum a at the origin turning about x, the line from a fixed point (0, 5, 0) (slot 2 empty)
// to the load b at (0, 2, 0): d = p1 − p2 = (0, −3, 0), ℓ = 3, u = (0, −1, 0). The drum's
// reference (slot 3) is the world. Ratio 0.5 and o set so that L = (o + pos)·ρ = 2.5.
class QeldcWinchJointRowsTest : public ZyTest::MechanismWorld {
 protected:
  void SetUp() override {
    MechanismWorld::SetUp();
    a = body(0.0, 0.0, 0.0);
    b = body(0.0, 2.0, 0.0);
  }
  QeldBaseConstraint* winch(double length = 2.5) {
    QeldBaseConstraint* w = joint(QeldWinchJointCreate, {a, b, nullptr, nullptr});
    QeldConstraintBodySetPosition(w, 2, 0.0, 5.0, 0.0);
    QeldWinchJointSetRatio(w, 0.5);
    QeldWinchJointSetDistance(w, length);
    QeldWinchJointUpdateDifferentialPosition(w);
    return w;
  }

  QeldBody* a = nullptr;
  QeldBody* b = nullptr;
};

// In its range the line has one row: C = ℓ − L = 0.5, J_b = (u, 0), J_a = (0, ρ·x0), bounds
// [−T_max, T_min] (only pulls with the default T_min = 0), typed 10 without bit 64.
TEST_F(QeldcWinchJointRowsTest, InItsRangeTheLineIsOneDistanceRowWithTheDrumInIt) {
  QeldBaseConstraint* w = winch();
  ASSERT_EQ(build(w), 1);
  EXPECT_NEAR(rows->phi[0], 0.5, 1e-12);
  EXPECT_EQ(rows->rowFlags[0], kQeldcRowLinearPosition);
  EXPECT_EQ(rows->lower[0], -DBL_MAX);
  EXPECT_EQ(rows->upper[0], 0.0);
  expectJacobianRow(J(b, 0), {0, -1, 0, 0, 0, 0});
  expectJacobianRow(J(a, 0), {0, 0, 0, 0.5, 0, 0});
  EXPECT_NEAR(QeldWinchJointGetDistance(w), 2.5, 1e-12);
}

// At an end of the range the drum gets a row of its own (J_a = (0, x0), target 0, no type
// bits) and L is clamped and stored. T_max = 40 unless given.
TEST_F(QeldcWinchJointRowsTest, AtAnEndOfItsRangeTheDrumIsHeld) {
  struct Case {
    const char* what;
    double length, minLength, maxLength, maxTorque, minTorque;
    double storedLength, upper0, lower1, upper1;
  };
  const Case cases[] = {
      {"below the minimum", 2.5, 3.0, DBL_MAX, 40, 0, 3.0, 0.0, -40.0, 0.0},
      {"at the maximum, taut", 2.5, 0.0, 2.0, 40, 5, 2.0, 40.0, 0.0, 40.0},
      {"at the maximum, slack", 4.0, 0.0, 3.5, 40, 5, 3.5, 5.0, 0.0, 40.0},
      {"at the maximum, pushing no less than pulling", 2.5, 0.0, 2.0, 5, 40, 2.0, 40.0, 0.0, 40.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    sizeStore(48);
    QeldBaseConstraint* w = winch(k.length);
    QeldWinchJointSetMinDistance(w, k.minLength);
    QeldWinchJointSetMaxDistance(w, k.maxLength);
    QeldWinchJointSetMaxTorque(w, k.maxTorque);
    if (k.minTorque > 0.0) QeldWinchJointSetMinTorque(w, k.minTorque);
    ASSERT_EQ(build(w), 2);
    EXPECT_NEAR(QeldWinchJointGetDistance(w), k.storedLength, 1e-12);
    EXPECT_NEAR(rows->phi[0], 3.0 - k.storedLength, 1e-12);
    EXPECT_EQ(rows->lower[0], -k.maxTorque);
    EXPECT_EQ(rows->upper[0], k.upper0);
    EXPECT_EQ(rows->lower[1], k.lower1);
    EXPECT_EQ(rows->upper[1], k.upper1);
    EXPECT_EQ(rows->velocity[1], 0.0);
    EXPECT_EQ(rows->rowFlags[1], 0);
    expectJacobianRow(J(a, 1), {0, 0, 0, 1, 0, 0});
    QeldConstraintDestroy(w);
  }
}

// With the positional flag clear the drum's turn reels the line and the differential pays it
// out, as it does in positional mode: L −= ρ·(ω0·x0 − v_d)·h·κ = 2.5 − 0.5·(2 − 1)/60 =
// 2.5 − 1/120. With ratio 0 the length stays as stored and no drum row
// comes even below the minimum.
TEST_F(QeldcWinchJointRowsTest, TheDrumsTurnReelsTheLineUnlessTheRatioIsZero) {
  QeldBaseConstraint* w = winch();
  static_cast<QeldWinchJointData*>(QeldConstraintGetKindData(w))->positional = 0;
  QeldWinchJointSetDifferential(w, 1.0);
  QeldBodySetAngularVelocity(a, 2.0, 0.0, 0.0);
  ASSERT_EQ(build(w), 1);
  EXPECT_NEAR(QeldWinchJointGetDistance(w), 2.5 - 1.0 / 120.0, 1e-12);

  QeldWinchJointSetRatio(w, 0.0);
  QeldWinchJointSetMinDistance(w, 2.6);
  ASSERT_EQ(build(w), 1);
  EXPECT_NEAR(QeldWinchJointGetDistance(w), 2.5 - 1.0 / 120.0, 1e-12);
}

// The drum's reference is measured about the drum's own axis (reference index 0): drum a turning
// about x0 = z on a mount m whose slot frame is the world's (x3 = x). Drum and mount yawing
// together at 1 rad/s about z do not reel the line: the drum's part of J·v, ρ·(ω_a − ω_m)·x0, is
// 0, and the mount's row pulls about z only (J_m = (0, −ρ·x0)), never twisting it about x.
// Stepped, the line length stays at 3, the load at rest and the mount without a turn about x.
TEST_F(QeldcWinchJointRowsTest, ADrumTurningWithItsMountDoesNotReelTheLine) {
  QeldBody* mount = body(0.0, -1.0, 0.0);
  QeldBaseConstraint* w = joint(QeldWinchJointCreate, {a, b, nullptr, mount});
  QeldConstraintBodySetPosition(w, 2, 0.0, 5.0, 0.0);
  QeldConstraintBodySetAxes(w, 0, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0);
  static_cast<QeldWinchJointData*>(QeldConstraintGetKindData(w))->positional = 0;
  QeldWinchJointSetRatio(w, 0.5);
  QeldWinchJointSetDistance(w, 3.0);
  QeldBodySetAngularVelocity(a, 0.0, 0.0, 1.0);
  QeldBodySetAngularVelocity(mount, 0.0, 0.0, 1.0);
  ASSERT_EQ(build(w), 1);
  EXPECT_NEAR(QeldWinchJointGetDistance(w), 3.0, 1e-12);
  EXPECT_NEAR(rows->phi[0], 0.0, 1e-12);
  expectJacobianRow(J(a, 0), {0, 0, 0, 0, 0, 0.5});
  expectJacobianRow(J(mount, 0), {0, 0, 0, 0, 0, -0.5});

  for (int n = 0; n < 30; ++n) step();
  EXPECT_NEAR(QeldWinchJointGetDistance(w), 3.0, 1e-9);
  double v[3], wm[3];
  QeldBodyGetLinearVelocity(b, v);
  QeldBodyGetAngularVelocity(mount, wm);
  EXPECT_NEAR(std::sqrt(QelVector3Dot(v, v)), 0.0, 1e-9);
  EXPECT_NEAR(wm[0], 0.0, 1e-9);
  EXPECT_NEAR(wm[2], 1.0, 1e-9);
}

// A load of 1 kg under gravity on a line from (0, 5, 0) reeled off a free drum (hinged to the
// world about x): the line pays out from 2.5 to its maximum 3.2 and stops there; L never leaves
// [L_min, L_max] and the line ends taut at L_max.
TEST_F(QeldcWinchJointRowsTest, SteppedTheLineLengthStaysWithinItsRange) {
  QeldWorldSetGravity(world, 0.0, -9.81, 0.0);
  QeldBaseConstraint* hinge = joint(QeldHingeCreate, {a, nullptr});
  QeldConstraintSetAxes(hinge, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0);
  QeldBodySetPosition(b, 0.0, 2.5, 0.0);
  QeldBaseConstraint* w = winch(2.5);
  QeldWinchJointSetMinDistance(w, 2.0);
  QeldWinchJointSetMaxDistance(w, 3.2);
  double lowest = DBL_MAX, highest = 0.0;
  for (int n = 0; n < 180; ++n) {
    step();
    lowest = std::fmin(lowest, QeldWinchJointGetDistance(w));
    highest = std::fmax(highest, QeldWinchJointGetDistance(w));
  }
  EXPECT_GE(lowest, 2.0);
  EXPECT_LE(highest, 3.2);
  EXPECT_NEAR(QeldWinchJointGetDistance(w), 3.2, 1e-12);
  double p[3];
  QeldBodyGetPosition(b, p);
  const double top[3] = {0.0, 5.0, 0.0};
  EXPECT_NEAR(distanceBetween(p, top), 3.2, 1e-3);
}

// A double winch with the line leaving at A0 = (0, −1, 0) on a (centre at the origin) and
// A1 = (3, −1, 0) on b at (3, 0, 0), N = 2 and L = 4: C = |d| − L/N = 1, u = (−1, 0, 0),
// J_a = (u, ρ0 × u) with ρ0 = A0 − c0 = (0, −1, 0), J_b = (−u, −(ρ1 × u)), ρ1 = (0, −1, 0);
// target v_L, bounds [−F_max, −F_min]. An empty slot is the world: its lever is A_i itself.
TEST_F(QeldcWinchJointRowsTest, ADoubleWinchHoldsTheSpanBetweenItsLineAttachmentsAtLOverN) {
  QeldBodySetPosition(b, 3.0, 0.0, 0.0);
  QeldBaseConstraint* w = joint(QeldDoubleWinchJointCreate, {a, b});
  auto& data = *static_cast<QeldDoubleWinchJointData*>(QeldConstraintGetKindData(w));
  data.lineCount = 2.0;
  data.lineLength = 4.0;
  data.lineLengthVelocity = 0.3;
  data.minForce = 1.0;
  data.maxForce = 50.0;
  const double A0[3] = {0.0, -1.0, 0.0}, A1[3] = {3.0, -1.0, 0.0};
  QelVector3Copy(A0, data.lineAttachment[0]);
  QelVector3Copy(A1, data.lineAttachment[1]);
  ASSERT_EQ(build(w), 1);
  EXPECT_NEAR(rows->phi[0], 1.0, 1e-12);
  EXPECT_EQ(rows->velocity[0], 0.3);
  EXPECT_EQ(rows->lower[0], -50.0);
  EXPECT_EQ(rows->upper[0], -1.0);
  EXPECT_EQ(rows->rowFlags[0], kQeldcRowLinearPosition);
  expectJacobianRow(J(a, 0), {-1, 0, 0, 0, 0, -1});
  expectJacobianRow(J(b, 0), {1, 0, 0, 0, 0, 1});

  QeldConstraintSetBody(w, 1, nullptr);
  ASSERT_EQ(build(w), 1);
  // ρ1 = A1 = (3, −1, 0) would only show in slot 1's block, which the world has not; slot 0's
  // row is unchanged.
  expectJacobianRow(J(a, 0), {-1, 0, 0, 0, 0, -1});
  EXPECT_EQ(J(b, 0), nullptr);
}

TEST_F(QeldcWinchJointRowsTest, ADoubleWinchWithoutLinesHasNoRow) {
  QeldBaseConstraint* w = joint(QeldDoubleWinchJointCreate, {a, b});
  static_cast<QeldDoubleWinchJointData*>(QeldConstraintGetKindData(w))->lineCount = 0.0;
  ZyTest::LogCapture log;
  EXPECT_EQ(build(w), 0);
  EXPECT_EQ(rows->constraintCount, 0);
  EXPECT_TRUE(log.contains("QeldcAddDoubleWinchJoint: Line count 0 is not positive.\n", Zy::kLogDebug));
}

// A pulley fixed in the world at the origin and pulley b at (2, 0, 0) pulled away along x with
// 10 N (too heavy to turn), both about z with radius 0.5, N = 2 and L = 4: the kinematic
// update keeps the line attachments on the tangents, (0, −0.5, 0) and (2, −0.5, 0), and the
// line holds |A0 − A1| = L/N = 2 against the pull.
TEST_F(QeldcWinchJointRowsTest, SteppedADoubleWinchHoldsItsSpanAtLOverN) {
  QeldBodySetPosition(b, 2.0, 0.0, 0.0);
  const double heavy[9] = {1e12, 0, 0, 0, 1e12, 0, 0, 0, 1e12};
  QeldsBodySetInertiaTensor(&b->solverBody, heavy);
  QeldBaseConstraint* w = joint(QeldDoubleWinchJointCreate, {nullptr, b});
  QeldConstraintBodySetAxes(w, 0, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0);
  QeldConstraintBodySetAxes(w, 1, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0);
  auto& data = *static_cast<QeldDoubleWinchJointData*>(QeldConstraintGetKindData(w));
  data.radius[0] = data.radius[1] = 0.5;
  data.lineCount = 2.0;
  data.lineLength = 4.0;
  QeldConstraintSetNeedKinematicUpdate(w, 1);
  for (int n = 0; n < 120; ++n) {
    QeldBodyAddForce(b, 10.0, 0.0, 0.0);
    step();
  }
  EXPECT_NEAR(distanceBetween(data.lineAttachment[0], data.lineAttachment[1]), 2.0, 1e-4);
  EXPECT_NEAR(data.lineLength, 4.0, 1e-4);
  EXPECT_NEAR(data.lineAttachment[0][1], -0.5, 1e-6);
  double force[3];
  QeldConstraintGetForce(w, 1, force);
  EXPECT_NEAR(force[0], -10.0, 1e-6);
}

}  // namespace
