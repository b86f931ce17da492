// The rows of the joints on the attachment frames' orientations: the cone's edge, the turns that
// angular 3 and the homokinetic joint hold, limits on the universal, A2P3 and motor joints. What
// every builder pushes is one table with the positional joints' (QeldcPositionalJointRowsTest).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>

#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldJointKinds.h"
#include "QeldJointOperations.h"
#include "QeldJoints.h"
#include "QeldLimit.h"
#include "QeldWorld.h"
#include "QeldcJointRows.h"
#include "QeldcRowFrame.h"
#include "QeldsConstraints.h"
#include "support/LogCapture.h"
#include "support/TwoBodyRowStore.h"

namespace {

constexpr double kPi = std::numbers::pi;
// The type words of a limit's rows about an axis (see QeldcRowFrame.h): stop or lock 12 | 32, a
// motor velocity level 4 | 16 | 32; the first row of a limit is warm-startable (64).
constexpr int kStopOrLock = kQeldcRowAngularPosition | kQeldcRowOwnFactors;
constexpr int kMotor = kQeldcRowAngular | kQeldcRowVelocity | kQeldcRowOwnFactors;

// Bodies a at the origin and b at (2, 0, 0); a joint joins them at the origin with both frames
// along the world axes until a test turns one.
class AngularRowsTest : public ZyTest::TwoBodyRowStore {
 protected:
  void SetUp() override {
    TwoBodyRowStore::SetUp();
    QeldBodySetPosition(b, 2.0, 0.0, 0.0);
  }
  QeldBaseConstraint* joint(QeldBaseConstraint* (*create)(QeldWorld*)) {
    QeldBaseConstraint* c = create(world);
    EXPECT_NE(c, nullptr);
    QeldConstraintSetBodies(c, a, b);
    QeldConstraintSetPosition(c, 0.0, 0.0, 0.0);
    QeldConstraintSetAxes(c, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0);
    QeldConstraintEnable(c);
    return c;
  }
  int build(QeldBaseConstraint* c) { return c->addRows(rows, &c->header, &params); }
  const double* J(int slot, int k) const { return rows->blockJ[slot] + 6 * k; }
  static void friction(QeldBaseConstraint* c, int record) {
    c->header.friction[record].setEnabled(true);
    c->header.friction[record].setMaxForce(5.0);
  }
  static QeldcLimit* limit(QeldBaseConstraint* c, int i) { return QeldConstraintGetIndexedLimit(c, i); }
  static void motor(QeldcLimit* l) {
    QeldLimitSetMotor(l, 1.5, 20.0, -20.0);
    QeldLimitActivateMotor(l, 1);
  }
  // Locked at 0.15 between stops [0.1, 0.2] that the coordinate (0 here) lies beyond.
  static void lockedBeyondStop(QeldcLimit* l) {
    QeldSingleLimitSetStop(QeldLimitGetLowerLimit(l), 0.1);
    QeldSingleLimitSetStop(QeldLimitGetUpperLimit(l), 0.2);
    QeldLimitActivateLimits(l, 1);
    QeldLimitSetLock(l, 0.15, 10.0, -10.0);
    QeldLimitActivateLock(l, 1);
  }
};

// x0 = (1, 0, 0) and x1 = (q, √(1 − q²), 0). With half angle π/2 the edge is q = 0: q = 1e-9 is
// inside (no row, and the joint is dropped), q = −1e-9 outside by π/2 − acos(q) ≈ −1e-9, held at
// target 0. A negative half angle −π/4 (as the high layer may write it) measures the cone about
// −x1: x1 = −x0 is inside, x1 ⟂ x0 outside with C = −π/4 + acos(0) = π/4.
TEST_F(AngularRowsTest, TheConeRowAppearsJustOutsideTheConeWithItsAngularError) {
  struct Case {
    double halfAngle;
    double q;
    int rows;
    double phi;
  };
  const Case cases[] = {
      {kPi / 2.0, 1e-9, 0, 0.0},
      {kPi / 2.0, -1e-9, 1, kPi / 2.0 - std::acos(-1e-9)},
      {-kPi / 4.0, -1.0, 0, 0.0},
      {-kPi / 4.0, 0.0, 1, kPi / 4.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.halfAngle) + " at q = " + std::to_string(k.q));
    sizeStore(48);
    QeldBaseConstraint* c = joint(QeldConeLimitCreate);
    auto* cone = static_cast<QeldConeLimitData*>(QeldConstraintGetKindData(c));
    cone->halfAngle = k.halfAngle;
    cone->cosHalfAngle = std::cos(k.halfAngle);
    const double s = std::sqrt(1.0 - k.q * k.q);
    QeldConstraintBodySetAxes(c, 1, k.q, s, 0.0, -s, k.q, 0.0);
    ASSERT_EQ(build(c), k.rows);
    EXPECT_EQ(rows->constraintCount, k.rows);
    if (k.rows) {
      EXPECT_NEAR(rows->phi[0], k.phi, 1e-15);
      EXPECT_EQ(rows->velocity[0], 0.0);
      EXPECT_EQ(rows->lower[0], -DBL_MAX);
      EXPECT_EQ(rows->upper[0], DBL_MAX);
    }
    QeldConstraintDestroy(c);
  }
}

// Frame 0 turned by 0.4 rad about x against frame 1: the homokinetic joint holds that twist with
// row 3, C = 2·sin(0.2), and counts four rows; the friction rows start at row 4, over the
// orientation lock's other two rows.
TEST_F(AngularRowsTest, AHomokineticJointCountsFourRowsBeforeItsFriction) {
  QeldBaseConstraint* c = joint(QeldHomokineticCreate);
  QeldConstraintBodySetAxes(c, 0, 1.0, 0.0, 0.0, 0.0, std::cos(0.4), std::sin(0.4));
  ASSERT_EQ(build(c), 4);
  EXPECT_NEAR(rows->phi[3], 2.0 * std::sin(0.2), 1e-15);
  EXPECT_NEAR(J(0, 3)[3], std::cos(0.2), 1e-15);  // about x
  friction(c, 1);
  friction(c, 3);
  ASSERT_EQ(build(c), 6);
  EXPECT_EQ(c->header.friction[1].getRowIndex(), 4);
  EXPECT_EQ(c->header.friction[3].getRowIndex(), 5);
}

// Angular 3 turned by 0.3 rad about z: locked, its third row reads 2·sin(0.15); free about x,
// the two rows about y and z, the second reading the same.
TEST_F(AngularRowsTest, AnAngular3HoldsTheTurnOfItsFrames) {
  QeldBaseConstraint* c = joint(QeldAngular3Create);
  QeldConstraintBodySetAxes(c, 0, std::cos(0.3), std::sin(0.3), 0.0, -std::sin(0.3), std::cos(0.3), 0.0);
  ASSERT_EQ(build(c), 3);
  EXPECT_NEAR(rows->phi[2], 2.0 * std::sin(0.15), 1e-15);
  QeldAngular3EnableRotation(c, 1);
  ASSERT_EQ(build(c), 2);
  EXPECT_NEAR(rows->phi[4], 2.0 * std::sin(0.15), 1e-15);
}

// A universal whose first angle is locked beyond a stop gets a stop row and a lock row about x0
// (the second not warm-startable) and is at its stop again after the build; its second angle,
// motorized, turns about y1, the axis its record names.
TEST_F(AngularRowsTest, AUniversalsLimitsActAboutTheAxesTheyName) {
  QeldBaseConstraint* c = joint(QeldUniversalCreate);
  QeldConstraintBodySetAxes(c, 1, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0);  // y1 = z
  lockedBeyondStop(limit(c, 0));
  motor(limit(c, 1));
  ASSERT_EQ(build(c), 7);
  EXPECT_EQ(rows->rowFlags[4], kStopOrLock | kQeldcRowWarmStart);
  EXPECT_EQ(rows->rowFlags[5], kStopOrLock);
  EXPECT_EQ(J(0, 4)[3], 1.0);
  EXPECT_EQ(J(0, 5)[3], 1.0);
  EXPECT_EQ(limit(c, 0)->state, QELD_LIMIT_EXCEEDED);
  EXPECT_EQ(rows->rowFlags[6], kMotor | kQeldcRowWarmStart);
  EXPECT_NEAR(J(0, 6)[5], 1.0, 1e-15);
  EXPECT_NEAR(J(0, 6)[4], 0.0, 1e-15);
  EXPECT_DOUBLE_EQ(rows->velocity[6], 1.5);
}

// The motor joint has only its limit: free, inactive and not asked for its position it writes
// nothing and is dropped; motorized as a linear coordinate along axis 1 of slot 0 it drives a
// row along y0; as an angular one about x0.
TEST_F(AngularRowsTest, AMotorJointDrivesTheCoordinateItsLimitMeasures) {
  struct Case {
    const char* name;
    std::function<void(QeldcLimit*)> setup;
    int rows;
    int axis;  // the Jacobian entry of body 0 that reads 1
  };
  const Case cases[] = {
      {"free", [](QeldcLimit*) {}, 0, -1},
      {"angular", [](QeldcLimit* l) { motor(l); }, 1, 3},
      {"linear along y0",
       [](QeldcLimit* l) {
         l->type = QELD_LIMIT_LINEAR;
         l->axisIndex = 1;
         motor(l);
       },
       1, 1},
      // Only a linear type slides: a distance type turns about x0 and keeps its type.
      {"distance type, about x0",
       [](QeldcLimit* l) {
         l->type = QELD_LIMIT_DISTANCE;
         motor(l);
       },
       1, 3},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    sizeStore(48);
    QeldBaseConstraint* c = joint(QeldMotorJointCreate);
    friction(c, 0);
    k.setup(limit(c, 0));
    const int type = limit(c, 0)->type;
    ASSERT_EQ(build(c), k.rows);
    EXPECT_EQ(limit(c, 0)->type, type);
    EXPECT_EQ(rows->constraintCount, k.rows);
    if (k.rows) {
      EXPECT_EQ(J(0, 0)[k.axis], 1.0);
      EXPECT_DOUBLE_EQ(rows->velocity[0], 1.5);
    }
    QeldConstraintDestroy(c);
  }
}

// All five coordinates locked beyond a stop (two rows each) after the fixed row, with all six
// friction records on, would make 17 rows: the joint keeps 16, the last friction row dropped
// with a debug message. The slides act along x0, y0, z0 in turn.
TEST_F(AngularRowsTest, AnA2P3AtEveryStopWithAllFrictionKeepsSixteenRows) {
  QeldBaseConstraint* c = joint(QeldA2P3JointCreate);
  for (int i = 0; i < 5; ++i) lockedBeyondStop(limit(c, i));
  for (int r = 0; r < 6; ++r) friction(c, r);
  ZyTest::LogCapture log;
  ASSERT_EQ(build(c), 16);
  EXPECT_TRUE(log.contains("QeldcAddFriction: 1 friction rows dropped: the constraint holds 16 rows.\n", Zy::kLogDebug));
  EXPECT_EQ(J(0, 1)[3], 1.0);  // about x0
  EXPECT_EQ(J(0, 3)[4], 1.0);  // about y1
  EXPECT_EQ(J(0, 5)[0], 1.0);
  EXPECT_EQ(J(0, 7)[1], 1.0);
  EXPECT_EQ(J(0, 9)[2], 1.0);
  EXPECT_EQ(c->header.friction[4].getRowIndex(), 15);
  EXPECT_EQ(c->header.friction[5].getRowIndex(), 0);
}

}  // namespace
