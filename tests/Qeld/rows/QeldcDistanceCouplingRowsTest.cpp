// The rows of the sum of distances and the coupled distance: a rope through six bodies on a
// line, a segment bent through its mid point, the rope holding its length under load on a
// stepped world and following a length reeled in or out; two points kept level along a third
// body's axis, their offset corrected.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldDistanceCouplings.h"
#include "QeldJoints.h"
#include "QeldcGearJointRows.h"
#include "QeldcRowFrame.h"
#include "support/LogCapture.h"
#include "support/MechanismWorld.h"

namespace {

using ZyTest::expectJacobianRow;
using ZyTest::distanceBetween;

// Six bodies at x = 0, 1, ..., 5 on the x axis, a rope through their centres.
class QeldcDistanceCouplingRowsTest : public ZyTest::MechanismWorld {
 protected:
  void SetUp() override {
    MechanismWorld::SetUp();
    for (int i = 0; i < 6; ++i) rope.push_back(body(i, 0.0, 0.0));
  }
  QeldBaseConstraint* sumDistance(double L) {
    QeldBaseConstraint* c =
        joint(QeldSumDistanceCreate, {rope[0], rope[1], rope[2], rope[3], rope[4], rope[5]});
    data(c).distance = L;
    return c;
  }
  static QeldSumDistanceData& data(QeldBaseConstraint* c) {
    return *static_cast<QeldSumDistanceData*>(QeldConstraintGetKindData(c));
  }
  // S of the bodies' centres now.
  double currentLength() const {
    double S = 0.0;
    for (int i = 0; i < 5; ++i) S += distanceBetween(rope[i]->transform + 12, rope[i + 1]->transform + 12);
    return S;
  }

  std::vector<QeldBody*> rope;
};

// S = 5 on the straight rope: the target −v − (L − S)/τ is 0 for L = 5 and −0.6 for L = 5.1.
// Only the end bodies feel it (J0 = (−A0, 0) = (1, 0, 0), J5 = (B4, 0) = (−1, 0, 0)); the
// middle ones are pulled equally both ways. A rope only pulls: bounds [0, ∞).
TEST_F(QeldcDistanceCouplingRowsTest, ARopeThroughSixBodiesOneApartIsFiveLong) {
  QeldBaseConstraint* c = sumDistance(5.0);
  ASSERT_EQ(build(c), 1);
  EXPECT_NEAR(rows->velocity[0], 0.0, 1e-12);
  EXPECT_EQ(rows->rowFlags[0], kQeldcRowLinearLoss | kQeldcRowWarmStart);
  EXPECT_EQ(rows->lower[0], 0.0);
  EXPECT_EQ(rows->upper[0], DBL_MAX);
  expectJacobianRow(J(rope[0], 0), {1, 0, 0, 0, 0, 0});
  for (int k = 1; k < 5; ++k) expectJacobianRow(J(rope[k], 0), {0, 0, 0, 0, 0, 0});
  expectJacobianRow(J(rope[5], 0), {-1, 0, 0, 0, 0, 0});

  data(c).distance = 5.1;
  ASSERT_EQ(build(c), 1);
  EXPECT_NEAR(rows->velocity[1], -0.6, 1e-12);
}

// Segment 2 (from x = 2 to x = 3) through q2 = (2.5, 1, 0) with two strands: it counts
// 2·(|p2 − q2| + |q2 − p3|) = 4·√1.25, so S = 4 + 4·√1.25, and bodies 2 and 3 are pulled
// towards q2: J2 = B1 − 2·A2 = (−1 + 1/√1.25, 2/√1.25, 0), J3 = 2·B2 − A3 = (1 − 1/√1.25,
// 2/√1.25, 0).
TEST_F(QeldcDistanceCouplingRowsTest, ASegmentThroughItsMidPointPullsBothEndsTowardsIt) {
  const double r = std::sqrt(1.25);
  QeldBaseConstraint* c = sumDistance(4.0 + 4.0 * r);
  data(c).lineCount[2] = 2.0;
  data(c).midPointFlags[2] = 1;
  data(c).midPoints[2][0] = 2.5;
  data(c).midPoints[2][1] = 1.0;
  ASSERT_EQ(build(c), 1);
  EXPECT_NEAR(rows->velocity[0], 0.0, 1e-12);
  expectJacobianRow(J(rope[2], 0), {-1.0 + 1.0 / r, 2.0 / r, 0, 0, 0, 0});
  expectJacobianRow(J(rope[3], 0), {1.0 - 1.0 / r, 2.0 / r, 0, 0, 0, 0});
}

// An empty slot is a fixed point where its frame is: with slot 5 empty at (7, 0, 0) the last
// segment is 3 long, S = 7.
TEST_F(QeldcDistanceCouplingRowsTest, AnEmptySlotIsAFixedPoint) {
  QeldBaseConstraint* c = joint(QeldSumDistanceCreate, {rope[0], rope[1], rope[2], rope[3], rope[4], nullptr});
  QeldConstraintBodySetPosition(c, 5, 7.0, 0.0, 0.0);
  data(c).distance = 7.0;
  ASSERT_EQ(build(c), 1);
  EXPECT_NEAR(rows->velocity[0], 0.0, 1e-12);
  expectJacobianRow(J(rope[4], 0), {0, 0, 0, 0, 0, 0});
}

// The end bodies pulled apart with 10 N each and body 2 pushed sideways with 2 N: the rope
// bends and draws its ends in, its length held at L = 5 throughout.
TEST_F(QeldcDistanceCouplingRowsTest, SteppedUnderLoadTheRopeKeepsItsLength) {
  sumDistance(5.0);
  double worst = 0.0;
  for (int n = 0; n < 120; ++n) {
    QeldBodyAddForce(rope[0], -10.0, 0.0, 0.0);
    QeldBodyAddForce(rope[5], 10.0, 0.0, 0.0);
    QeldBodyAddForce(rope[2], 0.0, 2.0, 0.0);
    step();
    worst = std::fmax(worst, std::fabs(currentLength() - 5.0));
  }
  EXPECT_LT(worst, 1e-3);
  EXPECT_GT(rope[2]->transform[13], 0.1);  // the load did bend the rope
}

// The target length paid out (v > 0) or hauled in (v < 0) by the kinematic update at 0.3 m/s
// while the ends are pulled apart with 10 N: the update moves L by h·v before the rows are
// built, and the row asks Ṡ = v + (L − h·v − S)/τ, so S ends every step at L (a row measuring
// against L itself would lead it by h·v = 0.005).
TEST_F(QeldcDistanceCouplingRowsTest, SteppedTheRopeFollowsATargetLengthMovingAtItsVelocity) {
  for (double v : {0.3, -0.3}) {
    SCOPED_TRACE(v);
    for (int i = 0; i < 6; ++i) {
      QeldBodySetPosition(rope[i], i, 0.0, 0.0);
      QeldBodySetLinearVelocity(rope[i], 0.0, 0.0, 0.0);
    }
    QeldBaseConstraint* c = sumDistance(5.0);
    data(c).distanceVelocity = v;
    QeldConstraintSetNeedKinematicUpdate(c, 1);
    double worst = 0.0;
    for (int n = 0; n < 120; ++n) {
      QeldBodyAddForce(rope[0], -10.0, 0.0, 0.0);
      QeldBodyAddForce(rope[5], 10.0, 0.0, 0.0);
      step();
      worst = std::fmax(worst, std::fabs(currentLength() - data(c).distance));
    }
    EXPECT_NEAR(data(c).distance, 5.0 + 2.0 * v, 1e-12);
    EXPECT_LT(worst, 1e-6);
    QeldConstraintDestroy(c);
  }
}

// Points p1 = (0.1, 1, 1) (body b at (0.1, 1, 0), r1 = (0, 0, 1)) and p2 = (0, −1, 0) along
// x0 = (1, 0, 0) of body a: u = (0.1, 2, 1), C = u·x0 = 0.1, J_a = (0, x0 × u) = (0, (0, −1, 2)),
// J_b = (x0, r1 × x0) = (1, 0, 0, 0, 1, 0), J_c = (−x0, x0 × r2) = (−1, 0, 0, 0, 0, 0).
// Position level (10) with bit 64.
TEST_F(QeldcDistanceCouplingRowsTest, ACoupledDistanceHoldsTwoPointsLevelAlongTheAxis) {
  QeldBodySetPosition(rope[1], 0.1, 1.0, 0.0);
  QeldBodySetPosition(rope[2], 0.0, -1.0, 0.0);
  QeldBaseConstraint* c = joint(QeldCoupledDistanceCreate, {rope[0], rope[1], rope[2]});
  QeldConstraintBodySetPosition(c, 1, 0.1, 1.0, 1.0);
  QeldCoupledDistanceSetMinForce(c, -3.0);
  QeldCoupledDistanceSetMaxForce(c, 4.0);
  ASSERT_EQ(build(c), 1);
  EXPECT_NEAR(rows->phi[0], 0.1, 1e-12);
  EXPECT_EQ(rows->velocity[0], 0.0);
  EXPECT_EQ(rows->lower[0], -3.0);
  EXPECT_EQ(rows->upper[0], 4.0);
  EXPECT_EQ(rows->rowFlags[0], kQeldcRowLinearPosition | kQeldcRowWarmStart);
  expectJacobianRow(J(rope[0], 0), {0, 0, 0, 0, -1, 2});
  expectJacobianRow(J(rope[1], 0), {1, 0, 0, 0, 1, 0});
  expectJacobianRow(J(rope[2], 0), {-1, 0, 0, 0, 0, 0});
}

// Two free bodies 0.1 apart along the world's x axis (slot 0 empty): the offset is corrected
// towards 0 (a velocity-level row would only keep it at 0.1).
TEST_F(QeldcDistanceCouplingRowsTest, SteppedACoupledDistanceCorrectsItsOffset) {
  QeldBodySetPosition(rope[1], 0.1, 1.0, 0.0);
  QeldBodySetPosition(rope[2], 0.0, -1.0, 0.0);
  joint(QeldCoupledDistanceCreate, {nullptr, rope[1], rope[2]});
  for (int n = 0; n < 60; ++n) step();
  EXPECT_NEAR(rope[1]->transform[12] - rope[2]->transform[12], 0.0, 1e-4);
}

TEST_F(QeldcDistanceCouplingRowsTest, ARopeWithoutResponseTimeHasNoRow) {
  QeldBaseConstraint* c = sumDistance(5.5);
  data(c).responseTime = 0.0;
  ZyTest::LogCapture log;
  EXPECT_EQ(build(c), 0);
  EXPECT_EQ(rows->constraintCount, 0);
  EXPECT_TRUE(log.contains("QeldcAddSumDistance: Row 0 would not be finite.\n", Zy::kLogDebug));
}

}  // namespace
