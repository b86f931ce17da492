// The rows of the joints on the attachment points' positions: one table of what every builder of
// the positional and angular joints pushes, a rope slack and taut, the fixed path's targets, a
// spring hanging a body and a double hinge whose angle stops hold.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "QelVector3.h"
#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldBodyFrames.h"
#include "QeldJointKinds.h"
#include "QeldJointOperations.h"
#include "QeldJoints.h"
#include "QeldLimit.h"
#include "QeldPathUserGenericJoints.h"
#include "QeldWorld.h"
#include "QeldWorldStep.h"
#include "QeldcJointRows.h"
#include "QeldcRowFrame.h"
#include "QeldsBody.h"
#include "QeldsConstraints.h"
#include "QeldsUsesAVX.h"
#include "support/LogCapture.h"
#include "support/TwoBodyRowStore.h"

namespace {

// Row type words as the builders leave them: 10/12 linear/angular position rows, 32 own
// factors (a limit's or a spring's), 64 warm-startable, 50 a linear friction row.
constexpr int kPos = kQeldcRowLinearPosition;
constexpr int kAng = kQeldcRowAngularPosition;
constexpr int kOwn = kQeldcRowOwnFactors;
constexpr int kWarm = kQeldcRowWarmStart;
constexpr int kFriction = kQeldcRowLinear | kQeldcRowVelocity | kQeldcRowOwnFactors;
// Motor rows: velocity level with own factors, warm-startable.
constexpr int kLinearMotor = kQeldcRowLinear | kQeldcRowVelocity | kOwn | kWarm;
constexpr int kAngularMotor = kQeldcRowAngular | kQeldcRowVelocity | kOwn | kWarm;

// Body a at the origin, b at (2, 0, 0); a joint has slot 0 on a at its centre and slot 1 on b
// at the world point p1 (b's centre unless given), both frames along the world axes.
class PositionalRowsTest : public ZyTest::TwoBodyRowStore {
 protected:
  void SetUp() override {
    TwoBodyRowStore::SetUp();
    QeldBodySetPosition(b, 2.0, 0.0, 0.0);
  }

  QeldBaseConstraint* joint(QeldBaseConstraint* (*create)(QeldWorld*), const double p1[3] = kCentreOfB,
                            QeldBody* second = nullptr, bool empty = false) {
    QeldBaseConstraint* c = create(world);
    EXPECT_NE(c, nullptr);
    QeldConstraintSetBodies(c, a, empty ? nullptr : second ? second : b);
    QeldConstraintSetAxes(c, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0);
    QeldConstraintBodySetPosition(c, 0, 0.0, 0.0, 0.0);
    QeldConstraintBodySetPosition(c, 1, p1[0], p1[1], p1[2]);
    QeldConstraintEnable(c);
    return c;
  }
  int build(QeldBaseConstraint* c) { return c->addRows(rows, &c->header, &params); }
  const double* J(int slot, int k) const { return rows->blockJ[slot] + 6 * k; }
  static void frictionAlongX(QeldBaseConstraint* c) {
    c->header.friction[0].setEnabled(true);
    c->header.friction[0].setMaxForce(5.0);
  }
  static QeldcLimit* limit(QeldBaseConstraint* c, int i) { return QeldConstraintGetIndexedLimit(c, i); }
  static void motor(QeldcLimit* l) {
    QeldLimitSetMotor(l, 1.5, 20.0, -20.0);
    QeldLimitActivateMotor(l, 1);
  }
  // Stops [lower, upper] switched on.
  static void stops(QeldcLimit* l, double lower, double upper) {
    QeldSingleLimitSetStop(QeldLimitGetLowerLimit(l), lower);
    QeldSingleLimitSetStop(QeldLimitGetUpperLimit(l), upper);
    QeldLimitActivateLimits(l, 1);
  }

  static constexpr double kCentreOfB[3] = {2.0, 0.0, 0.0};
};

// Every builder of the positional and the angular joints (QeldcAngularJointRows.cpp) with the
// linear friction record along x switched on: the rows it pushes, in order, with their type
// words. Orientation rows are angular (12), never linear; only the linear joints mark their
// friction rows warm-startable; the fixed path and the motor joint write no friction row.
TEST_F(PositionalRowsTest, EachBuilderPushesItsRowsWithTheirTypes) {
  struct Case {
    const char* name;
    QeldBaseConstraint* (*create)(QeldWorld*);
    std::function<void(QeldBaseConstraint*)> setup;
    std::vector<int> types;
  };
  const auto none = [](QeldBaseConstraint*) {};
  const Case cases[] = {
      {"rope, taut", QeldDistanceCreate, [](QeldBaseConstraint* c) { QeldDistanceSetDistance(c, 1.0); },
       {kPos | kWarm, kFriction}},
      {"linear 1", QeldLinear1Create, none, {kPos | kWarm, kFriction | kWarm}},
      {"linear 2", QeldLinear2Create, none, {kPos | kWarm, kPos | kWarm, kFriction | kWarm}},
      {"linear 3", QeldLinear3Create, none, {kPos | kWarm, kPos | kWarm, kAng | kWarm, kFriction | kWarm}},
      {"fixed path", QeldFixedPathCreate, none, {kPos | kWarm, kPos | kWarm, kPos | kWarm}},
      {"spring", QeldSpringCreate, none, {kPos | kOwn | kWarm, kFriction}},
      {"spring locked beyond its upper stop", QeldSpringCreate,
       [](QeldBaseConstraint* c) { stops(limit(c, 0), 0.0, 1.0); },
       {kPos | kOwn | kWarm, kPos | kOwn, kFriction}},
      {"double hinge", QeldDoubleHingeCreate, none, {kPos | kOwn | kWarm, kPos | kWarm, kAng | kWarm, kAng | kWarm, kFriction}},
      {"double hinge, first angle locked beyond a stop", QeldDoubleHingeCreate,
       [](QeldBaseConstraint* c) {
         stops(limit(c, 1), 0.1, 0.2);
         QeldLimitSetLock(limit(c, 1), 0.15, 10.0, -10.0);
         QeldLimitActivateLock(limit(c, 1), 1);
       },
       {kPos | kOwn | kWarm, kPos | kWarm, kAng | kWarm, kAng | kWarm, kAng | kOwn | kWarm, kAng | kOwn, kFriction}},
      {"angular 3, locked", QeldAngular3Create, none, {kAng | kWarm, kAng | kWarm, kAng | kWarm, kFriction}},
      {"angular 3, free about x", QeldAngular3Create, [](QeldBaseConstraint* c) { QeldAngular3EnableRotation(c, 1); },
       {kAng | kWarm, kAng | kWarm, kFriction}},
      {"universal", QeldUniversalCreate, none, {kPos | kWarm, kPos | kWarm, kPos | kWarm, kAng | kWarm, kFriction}},
      {"universal, first angle motorized", QeldUniversalCreate, [](QeldBaseConstraint* c) { motor(limit(c, 0)); },
       {kPos | kWarm, kPos | kWarm, kPos | kWarm, kAng | kWarm, kAngularMotor, kFriction}},
      {"A2P3", QeldA2P3JointCreate, none, {kAng | kWarm, kFriction}},
      {"A2P3, a slide motorized", QeldA2P3JointCreate, [](QeldBaseConstraint* c) { motor(limit(c, 3)); },
       {kAng | kWarm, kLinearMotor, kFriction}},
      {"motor joint", QeldMotorJointCreate, [](QeldBaseConstraint* c) { motor(limit(c, 0)); }, {kAngularMotor}},
      {"cone limit, x1 outside", QeldConeLimitCreate,
       [](QeldBaseConstraint* c) {
         QeldConeLimitSetConeHalfAngle(c, std::numbers::pi / 4.0);
         QeldConstraintBodySetAxes(c, 1, 0.0, 1.0, 0.0, -1.0, 0.0, 0.0);
       },
       {kAng | kWarm, kFriction}},
      {"cone limit, x1 inside", QeldConeLimitCreate,
       [](QeldBaseConstraint* c) { QeldConeLimitSetConeHalfAngle(c, std::numbers::pi / 4.0); }, {kFriction}},
      {"homokinetic", QeldHomokineticCreate, none, {kPos | kWarm, kPos | kWarm, kPos | kWarm, kAng | kWarm, kFriction}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    sizeStore(48);
    QeldBaseConstraint* c = joint(k.create);
    frictionAlongX(c);
    k.setup(c);
    const int n = static_cast<int>(k.types.size());
    ASSERT_EQ(build(c), n);
    EXPECT_LE(n, c->header.rowCapacity);
    for (int r = 0; r < n; ++r) EXPECT_EQ(rows->rowFlags[r], k.types[r]) << "row " << r;
    QeldConstraintDestroy(c);
  }
}

// A rope of length L between points |d| = 2 apart: slack when longer than |d| (no row, and with
// no friction the joint is dropped), taut from its length on, rounding of the points included
// (within 1e-9·L): one row C = |d| − L that can only pull (λ ≤ 0).
TEST_F(PositionalRowsTest, ARopeAddsItsRowOnceTautAtItsLength) {
  struct Case {
    double L;
    int rows;
  };
  const Case cases[] = {{2.0, 1},        {2.0 + 1e-12, 1}, {2.0 + 1e-8, 0}, {2.5, 0},
                        {1.5, 1},        {2.0 - 1e-9, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.L);
    sizeStore(48);
    QeldBaseConstraint* c = joint(QeldDistanceCreate);
    QeldDistanceSetDistance(c, k.L);
    ASSERT_EQ(build(c), k.rows);
    EXPECT_EQ(rows->constraintCount, k.rows);
    if (k.rows) {
      EXPECT_NEAR(rows->phi[0], 2.0 - k.L, 1e-15);
      EXPECT_EQ(rows->upper[0], 0.0);
      EXPECT_EQ(rows->lower[0], -DBL_MAX);
      // d = p0 − p1 = (−2, 0, 0): the row's direction is −x on a, +x on b.
      EXPECT_EQ(J(0, 0)[0], -1.0);
      EXPECT_EQ(J(1, 0)[0], 1.0);
    }
    QeldConstraintDestroy(c);
  }
}

// Slot 1's frame turned 90° about z (x1 = y, y1 = −x), path velocities g0 = (0, 0, 2) in frame 0
// and g1 = (1, 0, 0) in frame 1: the rows run along x1, y1, z1, their targets are the world
// components of w1 − w0. With b in slot 1 w1 = g1 turned = (0, 1, 0): targets (0, 1, −2); with
// slot 1 empty g1 is taken as it is: targets (1, 0, −2).
TEST_F(PositionalRowsTest, TheFixedPathsTargetsAreTheWorldComponentsOfThePathVelocities) {
  struct Case {
    bool empty;
    double targets[3];
  };
  const Case cases[] = {{false, {0.0, 1.0, -2.0}}, {true, {1.0, 0.0, -2.0}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.empty ? "slot 1 empty" : "b in slot 1");
    sizeStore(48);
    QeldBaseConstraint* c = joint(QeldFixedPathCreate, kCentreOfB, nullptr, k.empty);
    QeldConstraintBodySetAxes(c, 1, 0.0, 1.0, 0.0, -1.0, 0.0, 0.0);
    QeldFixedPathSetVelocity(c, 0, 0.0, 0.0, 2.0);
    QeldFixedPathSetVelocity(c, 1, 1.0, 0.0, 0.0);
    ASSERT_EQ(build(c), 3);
    for (int r = 0; r < 3; ++r) EXPECT_NEAR(rows->velocity[r], k.targets[r], 1e-15) << r;
    EXPECT_NEAR(J(0, 0)[1], 1.0, 1e-15);   // row 0 along x1 = y
    EXPECT_NEAR(J(0, 1)[0], -1.0, 1e-15);  // row 1 along y1 = −x
    EXPECT_NEAR(J(0, 2)[2], 1.0, 1e-15);
    QeldConstraintDestroy(c);
  }
}

// Stiffness 0 and no stop reached: nothing drives the length, so the spring writes no distance
// row: its friction rows alone, or nothing and it is dropped for the step.
TEST_F(PositionalRowsTest, ASpringOfStiffnessZeroWritesOnlyItsFrictionRows) {
  QeldBaseConstraint* c = joint(QeldSpringCreate);
  QeldSpringSetStiffness(c, 0.0);
  EXPECT_EQ(build(c), 0);
  EXPECT_EQ(rows->constraintCount, 0);
  EXPECT_EQ(limit(c, 0)->controlMode, QELD_LIMIT_FREE);
  EXPECT_DOUBLE_EQ(QeldSpringGetLength(c), 2.0);  // measured all the same
  frictionAlongX(c);
  ASSERT_EQ(build(c), 1);
  EXPECT_EQ(rows->rowFlags[0], kFriction);
}

// Natural length 0.5 and stops [0, 1] with the points 2 apart: the upper stop row pushes the
// length back (C = 2 − 1 beyond it, λ ≤ 0), the lock row below it holds C = 2 − 0.5 with the
// lock's force range; the limit is at its stop again afterwards.
TEST_F(PositionalRowsTest, ASpringBeyondItsStopGetsAStopRowThenALockRow) {
  QeldBaseConstraint* c = joint(QeldSpringCreate);
  QeldSpringSetNaturalLength(c, 0.5);
  QeldSpringSetMaxSpringForce(c, 40.0);
  stops(limit(c, 0), 0.0, 1.0);
  ASSERT_EQ(build(c), 2);
  EXPECT_NEAR(rows->phi[0], 1.0, 1e-15);
  EXPECT_EQ(rows->upper[0], 0.0);
  EXPECT_NEAR(rows->phi[1], 1.5, 1e-15);
  EXPECT_EQ(rows->upper[1], 40.0);
  EXPECT_EQ(limit(c, 0)->state, QELD_LIMIT_EXCEEDED);
  EXPECT_EQ(limit(c, 0)->driverRow, 1);
  for (int r = 0; r < 2; ++r) EXPECT_EQ(J(0, r)[0], -1.0) << r;  // both along d/|d| = −x
}

// At their most, a spring (a stop row and a lock row) and a double hinge (its four rows and two
// rows for each angle) with all six friction records on write exactly the rows their kinds
// reserve: 8 and 14.
TEST_F(PositionalRowsTest, TheSpringAndTheDoubleHingeAtTheirMostFillTheirReservation) {
  struct Case {
    QeldBaseConstraint* (*create)(QeldWorld*);
    std::vector<int> lockedBeyondStop;
    int rows;
  };
  const Case cases[] = {{QeldSpringCreate, {0}, 8}, {QeldDoubleHingeCreate, {1, 2}, 14}};
  for (const Case& k : cases) {
    sizeStore(48);
    QeldBaseConstraint* c = joint(k.create);
    SCOPED_TRACE(QeldJointKindGetInfo(c->header.kind)->name);
    for (int i : k.lockedBeyondStop) {
      stops(limit(c, i), 0.1, 0.2);
      QeldLimitSetLock(limit(c, i), 0.15, 10.0, -10.0);
      QeldLimitActivateLock(limit(c, i), 1);
    }
    for (int r = 0; r < 6; ++r) {
      c->header.friction[r].setEnabled(true);
      c->header.friction[r].setMaxForce(5.0);
    }
    ZyTest::LogCapture log;
    ASSERT_EQ(build(c), k.rows);
    EXPECT_EQ(c->header.rowCapacity, k.rows);
    EXPECT_EQ(log.size(), 0u);
    QeldConstraintDestroy(c);
  }
}

// The link length is always a spring, its control mode free or not: with lock position 1.5,
// offset 0.25, lock velocity 0.3, forces ±50 and the lock spring k = 100, b = 2 at h = 1/60:
// C = 2 + 0.25 − 1.5, target 0.3, gamma = 1/(1 + c·b/h) = 1/2.2, epsilon = c·gamma/h².
TEST_F(PositionalRowsTest, ADoubleHingesLinkIsASpringWhateverItsControlMode) {
  QeldBaseConstraint* c = joint(QeldDoubleHingeCreate);
  QeldcLimit* link = limit(c, 0);
  QeldLimitSetLockPosition(link, 1.5);
  QeldLimitSetOffset(link, 0.25);
  QeldLimitSetLockVelocity(link, 0.3);
  QeldLimitSetLockForces(link, 50.0, -50.0);
  QeldLimitSetLockSpring(link, 100.0, 2.0);
  link->position = 7.0;
  ASSERT_EQ(link->controlMode, QELD_LIMIT_FREE);
  ASSERT_EQ(build(c), 4);
  EXPECT_NEAR(rows->phi[0], 0.75, 1e-15);
  EXPECT_DOUBLE_EQ(rows->velocity[0], 0.3);
  EXPECT_EQ(rows->lower[0], -50.0);
  EXPECT_EQ(rows->upper[0], 50.0);
  EXPECT_DOUBLE_EQ(rows->gamma[0], 1.0 / 2.2);
  EXPECT_DOUBLE_EQ(rows->epsilon[0], 0.01 / 2.2 * 3600.0);
  EXPECT_EQ(link->previousPosition, 7.0);
  EXPECT_EQ(link->position, 2.0);
  // Row 1 keeps p0 on x0's plane through p1; rows 2, 3 keep x1 parallel to x0.
  EXPECT_EQ(J(0, 1)[0], 1.0);
  EXPECT_EQ(J(0, 2)[5], -1.0);
}

// The link d = p0 − p1 = 2·(0, cos 30°, sin 30°) stands at θ = 30° about x in both frames
// (θ = atan2(d·z_s, d·y_s)), beyond the stops [−0.1, 0.2] of both angles: each stop row has
// C = θ − 0.2 > 0 and may only push back (λ ≤ 0), and its Jacobian is the rate of that same θ:
// p0 moving along x × d/|d| at unit speed turns the link by 1/|d| = 0.5 rad/s.
TEST_F(PositionalRowsTest, ADoubleHingesAngleRowsMeasureTheAngleTheirStopsCompare) {
  const double t = std::numbers::pi / 6.0;
  const double p1[3] = {0.0, -2.0 * std::cos(t), -2.0 * std::sin(t)};
  QeldBaseConstraint* c = joint(QeldDoubleHingeCreate, p1);
  QeldLimitSetLockPosition(limit(c, 0), 2.0);
  for (int i : {1, 2}) stops(limit(c, i), -0.1, 0.2);
  ASSERT_EQ(build(c), 6);
  const double turn[3] = {0.0, -std::sin(t), std::cos(t)};
  for (int i : {1, 2}) {
    SCOPED_TRACE(i);
    const int r = 3 + i;
    EXPECT_NEAR(limit(c, i)->position, t, 1e-15);
    EXPECT_EQ(limit(c, i)->state, QELD_LIMIT_EXCEEDED);
    EXPECT_NEAR(rows->phi[r], t - 0.2, 1e-15);
    EXPECT_EQ(rows->upper[r], 0.0);
    EXPECT_NEAR(QelVector3Dot(J(0, r), turn), 0.5, 1e-15);
    EXPECT_NEAR(QelVector3Dot(J(1, r), turn), -0.5, 1e-15);
  }
}

// A link whose lock spring was written with values the spring cannot take would be a rigid rod
// of length 0: the joint is dropped for the step with a message, the link's record untouched.
TEST_F(PositionalRowsTest, ADoubleHingeWithABadLinkSpringIsDropped) {
  struct Case {
    const char* name;
    double QeldcLimit::*field;
    double value;
  };
  const Case cases[] = {
      {"negative compliance", &QeldcLimit::lockCompliance, -0.01},
      {"negative damping", &QeldcLimit::lockDamping, -1.0},
      {"NaN compliance", &QeldcLimit::lockCompliance, std::nan("")},
      {"infinite lock position", &QeldcLimit::lockPosition, INFINITY},
      {"NaN offset", &QeldcLimit::offset, std::nan("")},
      {"NaN lock force", &QeldcLimit::lockMaxForce, std::nan("")},
      {"infinite lock velocity", &QeldcLimit::lockVelocity, -INFINITY},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    QeldBaseConstraint* c = joint(QeldDoubleHingeCreate);
    QeldcLimit* link = limit(c, 0);
    link->*k.field = k.value;
    link->position = 7.0;
    ZyTest::LogCapture log;
    EXPECT_EQ(build(c), 0);
    EXPECT_TRUE(log.contains("QeldcAddDoubleHinge: The link's lock spring is negative or not finite.\n",
                             Zy::kLogDebug));
    EXPECT_EQ(link->position, 7.0);
    QeldConstraintDestroy(c);
  }
}

// An angle limit whose reference slot, axis index or type is out of range measures nothing and
// writes no row, whatever its stops say, where otherwise its stop row would follow the four.
TEST_F(PositionalRowsTest, ADoubleHingesAngleLimitOnNoValidAxisWritesNoRow) {
  struct Case {
    const char* name;
    int limit;
    int32_t QeldcLimit::*field;
    int value;
    const char* message;
  };
  const Case cases[] = {
      {"slot 5", 1, &QeldcLimit::referenceSlot, 5, "angleLimitRows: Limit reference slot 5 is not 0 or 1.\n"},
      {"axis 3", 2, &QeldcLimit::axisIndex, 3, "angleLimitRows: Limit axis index 3 is not 0, 1 or 2.\n"},
      {"type 7", 1, &QeldcLimit::type, 7, "angleLimitRows: Limit type 7 is not 0, 1 or 2.\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    QeldBaseConstraint* c = joint(QeldDoubleHingeCreate);
    stops(limit(c, k.limit), 0.1, 0.2);  // θ = 0 lies below the lower stop
    ASSERT_EQ(build(c), 5);
    limit(c, k.limit)->*k.field = k.value;
    ZyTest::LogCapture log;
    EXPECT_EQ(build(c), 4);
    EXPECT_TRUE(log.contains(k.message, Zy::kLogDebug));
    QeldConstraintDestroy(c);
  }
}

// Each builder of the two families refuses, in its own name, a header of a kind it does not build.
TEST_F(PositionalRowsTest, BuildersRefuseAHeaderOfAnotherKind) {
  QeldBaseConstraint* hinge = joint(QeldHingeCreate);
  struct Case {
    QeldcAddRowsFn builder;
    const char* message;
  };
  const Case cases[] = {
      {QeldcAddDistance, "QeldcAddDistance: The header is of kind 1, not 23.\n"},
      {QeldcAddLinear1, "QeldcAddLinear1: The header is of kind 1, not 10.\n"},
      {QeldcAddLinear2, "QeldcAddLinear2: The header is of kind 1, not 11.\n"},
      {QeldcAddLinear3, "QeldcAddLinear3: The header is of kind 1, not 12.\n"},
      {QeldcAddFixedPath, "QeldcAddFixedPath: The header is of kind 1, not 6.\n"},
      {QeldcAddSpring, "QeldcAddSpring: The header is of kind 1, not 14.\n"},
      {QeldcAddDoubleHinge, "QeldcAddDoubleHinge: The header is of kind 1, not 24.\n"},
      {QeldcAddAngular3, "QeldcAddAngular3: The header is of kind 1, not 13.\n"},
      {QeldcAddUniversal, "QeldcAddUniversal: The header is of kind 1, not 8.\n"},
      {QeldcAddA2P3Joint, "QeldcAddA2P3Joint: The header is of kind 1, not 28.\n"},
      {QeldcAddMotorJoint, "QeldcAddMotorJoint: The header is of kind 1, not 29.\n"},
      {QeldcAddConeLimit, "QeldcAddConeLimit: The header is of kind 1, not 15.\n"},
      {QeldcAddHomokinetic, "QeldcAddHomokinetic: The header is of kind 1, not 9.\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    ZyTest::LogCapture log;
    EXPECT_EQ(k.builder(rows, &hinge->header, &params), 0);
    EXPECT_TRUE(log.contains(k.message, Zy::kLogDebug));
  }
  EXPECT_EQ(rows->constraintCount, 0);
}

// ---- Stepped ----

// A world with gravity (0, 0, −g), auto sleep off, and one ball of mass 1 at `at` hung from the
// world origin by a joint of the given kind (slot 0 the ball at its centre, slot 1 the world).
class HungBall : public ::testing::Test {
 protected:
  static constexpr double kG = 9.81;

  void hang(QeldBaseConstraint* (*create)(QeldWorld*), double x, double y, double z, double g = kG) {
    QeldsInitialize();
    world = QeldWorldCreate(2, 2);
    QeldWorldSetGravity(world, 0.0, 0.0, -g);
    QeldWorldSetAutoDisable(world, 0);
    ball = QeldBodyCreate(world);
    QeldsBodySetMass(&ball->solverBody, 1.0);
    double I[3][3];
    QeldMakeInertiaTensorSphere(1.0, 0.1, I);
    QeldsBodySetInertiaTensor(&ball->solverBody, &I[0][0]);
    QeldBodySetPosition(ball, x, y, z);
    QeldBodyEnable(ball, true);
    joint = create(world);
    QeldConstraintSetBodies(joint, ball, nullptr);
    QeldConstraintSetAxes(joint, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0);
    QeldConstraintBodySetPosition(joint, 0, x, y, z);
    QeldConstraintBodySetPosition(joint, 1, 0.0, 0.0, 0.0);
  }
  void TearDown() override {
    if (world) QeldWorldDestroy(world);
  }
  void run(int steps, double h = 1.0 / 60.0) {
    for (int n = 0; n < steps; ++n) {
      QeldWorldStep(world, h);
      QeldWorldIntegrate(world);
    }
  }
  const double* position() const { return ball->transform + 12; }

  QeldWorld* world = nullptr;
  QeldBody* ball = nullptr;
  QeldBaseConstraint* joint = nullptr;
};

// A ball at the world origin held there by each joint of the two families for 1 s under gravity
// along −z, set moving where the joint leaves it free: what the joint holds stays held (within
// 1e-3), what it drives is driven.
TEST_F(HungBall, EachJointHoldsWhatItConstrainsOnASteppedWorld) {
  struct Case {
    const char* name;
    QeldBaseConstraint* (*create)(QeldWorld*);
    std::function<void(QeldBaseConstraint*, QeldBody*)> setup;
    std::function<double(const QeldBody*)> error;  // what must stay near 0
  };
  const auto none = [](QeldBaseConstraint*, QeldBody*) {};
  const auto offset = [](const QeldBody* b) { return std::sqrt(QelVector3Dot(b->transform + 12, b->transform + 12)); };
  const auto height = [](const QeldBody* b) { return b->transform[14]; };
  // |R − I|: the ball has not turned.
  const auto turn = [](const QeldBody* b) {
    double e = 0.0;
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) e = std::fmax(e, std::fabs(b->transform[4 * r + k] - (r == k ? 1.0 : 0.0)));
    return e;
  };
  const Case cases[] = {
      {"universal", QeldUniversalCreate, none, offset},
      {"homokinetic", QeldHomokineticCreate, none, offset},
      {"fixed path at rest", QeldFixedPathCreate, none, offset},
      {"linear 1 across z", QeldLinear1Create,
       [](QeldBaseConstraint* j, QeldBody*) { QeldConstraintBodySetAxes(j, 1, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0); }, height},
      {"linear 2 along x", QeldLinear2Create, none, height},
      {"linear 3 along x", QeldLinear3Create, none, height},
      {"A2P3 with its slides locked", QeldA2P3JointCreate,
       [](QeldBaseConstraint* j, QeldBody*) {
         for (int i = 2; i < 5; ++i) {
           QeldLimitSetLock(QeldConstraintGetIndexedLimit(j, i), 0.0, DBL_MAX, -DBL_MAX);
           QeldLimitActivateLock(QeldConstraintGetIndexedLimit(j, i), 1);
         }
       },
       offset},
      {"angular 3 against a spin", QeldAngular3Create,
       [](QeldBaseConstraint*, QeldBody* b) { QeldBodySetAngularVelocity(b, 1.0, 2.0, 3.0); }, turn},
      {"motor joint at 1.5 rad/s", QeldMotorJointCreate,
       [](QeldBaseConstraint* j, QeldBody*) {
         QeldLimitSetMotor(QeldConstraintGetIndexedLimit(j, 0), 1.5, 1e6, -1e6);
         QeldLimitActivateMotor(QeldConstraintGetIndexedLimit(j, 0), 1);
       },
       [](const QeldBody* b) { return b->solverBody.angularVelocity[0] - 1.5; }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    hang(k.create, 0.0, 0.0, 0.0);
    k.setup(joint, ball);
    QeldConstraintEnable(joint);
    ASSERT_TRUE(QeldConstraintIsEnabled(joint));
    run(60);
    EXPECT_NEAR(k.error(ball), 0.0, 1e-3);
    QeldWorldDestroy(world);
    world = nullptr;
  }
}

// A ball spun about z at 2 rad/s turns its x axis away from the world's x axis until the cone of
// half angle π/4 about it stops the turn, within the step that crosses the edge.
TEST_F(HungBall, AConeLimitStopsTheTurnAtItsHalfAngle) {
  hang(QeldConeLimitCreate, 0.0, 0.0, 0.0, 0.0);
  QeldConeLimitSetConeHalfAngle(joint, std::numbers::pi / 4.0);
  QeldConstraintEnable(joint);
  QeldBodySetAngularVelocity(ball, 0.0, 0.0, 2.0);
  double most = 0.0;
  for (int n = 0; n < 60; ++n) {
    run(1);
    most = std::fmax(most, std::acos(std::fmin(ball->transform[0], 1.0)));
  }
  EXPECT_GT(most, std::numbers::pi / 4.0);
  EXPECT_LT(most, std::numbers::pi / 4.0 + 2.0 / 60.0);
  EXPECT_LT(std::acos(std::fmin(ball->transform[0], 1.0)), std::numbers::pi / 4.0 + 0.01);  // no longer beyond
}

// k = 1000, damping 100, rest length 1, m = 1: at rest k·(L − 1) = m·g, so L = 1 + 9.81/1000.
TEST_F(HungBall, ASpringRestsWhereItsForceCarriesTheWeight) {
  hang(QeldSpringCreate, 0.0, 0.0, -1.0);
  QeldSpringSetNaturalLength(joint, 1.0);
  QeldSpringSetStiffness(joint, 1000.0);
  QeldSpringSetDamping(joint, 100.0);
  QeldConstraintEnable(joint);
  run(600);
  EXPECT_NEAR(-position()[2], 1.00981, 1e-5);
  EXPECT_NEAR(position()[0], 0.0, 1e-12);
  EXPECT_NEAR(QeldSpringGetLength(joint), 1.00981, 1e-5);
  EXPECT_NEAR(ball->solverBody.linearVelocity[2], 0.0, 1e-6);
}

// Without gravity, a ball on a double hinge's rigid unit link along y (θ = 0 about x) sent off
// along z at 1 m/s swings the link about x at 1 rad/s; the second angle's upper stop at 0.3 rad
// catches it within the step that crosses it (restitution 0; the stop's position correction then
// sends it slowly back), and the link keeps its length.
TEST_F(HungBall, ADoubleHingesAngleStopCatchesTheLink) {
  hang(QeldDoubleHingeCreate, 0.0, 1.0, 0.0, 0.0);
  QeldLimitSetLockPosition(QeldConstraintGetIndexedLimit(joint, 0), 1.0);
  QeldcLimit* angle = QeldConstraintGetIndexedLimit(joint, 2);
  QeldSingleLimitSetStop(QeldLimitGetLowerLimit(angle), -0.3);
  QeldSingleLimitSetStop(QeldLimitGetUpperLimit(angle), 0.3);
  QeldLimitActivateLimits(angle, 1);
  QeldConstraintEnable(joint);
  QeldBodySetLinearVelocity(ball, 0.0, 0.0, 1.0);
  double most = 0.0;
  for (int n = 0; n < 120; ++n) {
    run(1);
    most = std::fmax(most, std::atan2(position()[2], position()[1]));
  }
  const double theta = std::atan2(position()[2], position()[1]);
  EXPECT_GT(most, 0.3);
  EXPECT_LT(most, 0.3 + 1.0 / 60.0);
  EXPECT_LT(theta, 0.3);
  EXPECT_GT(theta, -0.3);
  EXPECT_NEAR(std::hypot(position()[1], position()[2]), 1.0, 1e-3);
}

}  // namespace
