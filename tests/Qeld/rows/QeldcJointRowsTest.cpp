// The joint builders' rows, one situation each: a ball and socket pulled apart, a lock of two
// frames turned against each other, a generic constraint through its owner's update, the
// hinge, prismatic, cylindrical and A1P3 with and without limits and friction.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <string>

#include "QelVector3.h"
#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldConstraintKind.h"
#include "QeldJointKinds.h"
#include "QeldJoints.h"
#include "QeldLimit.h"
#include "QeldWorld.h"
#include "QeldcJointRows.h"
#include "QeldcRowFrame.h"
#include "QeldcRowPrimitives.h"
#include "QeldsBody.h"
#include "QeldsConstraints.h"
#include "support/LogCapture.h"
#include "support/TwoBodyRowStore.h"

// The high layer's side of the generic constraint's seam, as a test double: the owner's update
// is whatever the running test puts here.
namespace {
std::function<void(Zy::ZyGenericConstraint*, QeldcGenericConstraintRows*)> gUpdate;
}
void QeldcGenericConstraintUpdate(Zy::ZyGenericConstraint* owner, QeldcGenericConstraintRows* record) {
  if (gUpdate) gUpdate(owner, record);
}

namespace {

constexpr int kLinearPosition = kQeldcRowLinearPosition | kQeldcRowWarmStart;
constexpr int kAngularPosition = kQeldcRowAngularPosition | kQeldcRowWarmStart;

// Two awake unit bodies, a at the origin and b at (2, 0, 0), a row store of 48 rows that knows
// both, and the default softness at h = 1/60. joint() makes a joint of a kind between them,
// attached at the origin with frames along the world axes.
class QeldcJointRowsTest : public ZyTest::TwoBodyRowStore {
 protected:
  void SetUp() override {
    TwoBodyRowStore::SetUp();
    QeldBodySetPosition(b, 2.0, 0.0, 0.0);
  }
  void TearDown() override {
    gUpdate = nullptr;
    TwoBodyRowStore::TearDown();
  }

  QeldBaseConstraint* joint(QeldBaseConstraint* (*create)(QeldWorld*), QeldBody* second = nullptr) {
    QeldBaseConstraint* c = create(world);
    EXPECT_NE(c, nullptr);
    QeldConstraintSetBodies(c, a, second ? second : b);
    QeldConstraintSetPosition(c, 0.0, 0.0, 0.0);
    QeldConstraintSetAxes(c, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0);
    QeldConstraintEnable(c);
    return c;
  }
  int build(QeldBaseConstraint* c) { return c->addRows(rows, &c->header, &params); }
  void enableFriction(QeldBaseConstraint* c, int record) {
    c->header.friction[record].setEnabled(true);
    c->header.friction[record].setMaxForce(5.0);
  }
  // Row k of body `slot`'s block of the first constraint pushed.
  const double* J(int slot, int k) const { return rows->blockJ[slot] + 6 * k; }
};

// Attachment 0 at (1, 0, 0) on a, attachment 1 at the origin: d = (1, 0, 0) along the world
// axes; with the linear axis reference slot 1 (frame 1 turned 90° about z) the rows run along
// that frame's axes: d·x1 = 0, d·y1 = −1, d·z1 = 0.
TEST_F(QeldcJointRowsTest, ABallAndSocketPulledApartAlongXHasErrorsAlongItsRowAxes) {
  QeldBaseConstraint* c = joint(QeldBSJointCreate);
  QeldConstraintBodySetPosition(c, 0, 1.0, 0.0, 0.0);
  ASSERT_EQ(build(c), 3);
  EXPECT_EQ(c->header.kind, kQeldKindBSJoint);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(rows->phi[k], k == 0 ? 1.0 : 0.0, 1e-15);
    EXPECT_EQ(rows->rowFlags[k], kLinearPosition);
    EXPECT_EQ(rows->lower[k], -DBL_MAX);
    EXPECT_EQ(J(0, k)[k], 1.0);
    EXPECT_EQ(J(1, k)[k], -1.0);
  }
  QeldConstraintBodySetAxes(c, 1, 0.0, 1.0, 0.0, -1.0, 0.0, 0.0);
  static_cast<QeldLinearAxisReferenceData*>(QeldConstraintGetKindData(c))->linearAxisReferenceSlot = 1;
  ASSERT_EQ(build(c), 3);
  EXPECT_NEAR(rows->phi[3], 0.0, 1e-15);
  EXPECT_NEAR(rows->phi[4], -1.0, 1e-15);
  EXPECT_NEAR(rows->phi[5], 0.0, 1e-15);
}

// The rows on the world axes tell where the step leaves the two attachment points: with the
// solved velocities u', the integrator moves the separation d to d + h·(J·u' − target). a at
// (−0.3, 0.1, 0.2) turns by 0.35 rad in the step, b at (2, 0, 0) by 0.06 rad, the joint at the
// origin. Kept velocities: exact to rounding, though rates taken at the start levers miss by
// about ½·θ²·|r| = 2.4 cm. Velocities changed by h·δω = 0.002 rad: the linearisation misses by
// the square of that change times the lever, a micrometre.
TEST_F(QeldcJointRowsTest, ABallAndSocketsRowsTellWhereTheStepLeavesTheAttachmentPoints) {
  const double h = kStep;
  QeldBodySetPosition(a, -0.3, 0.1, 0.2);
  QeldBaseConstraint* c = joint(QeldBSJointCreate);
  const double v[2][6] = {{0.5, -1.0, 2.0, 6.0, -9.0, 18.0}, {0.1, 0.0, 0.0, 0.0, 3.0, -2.0}};
  QeldBody* body[2] = {a, b};
  for (int i = 0; i < 2; ++i) {
    QeldBodySetLinearVelocity(body[i], v[i][0], v[i][1], v[i][2]);
    QeldBodySetAngularVelocity(body[i], v[i][3], v[i][4], v[i][5]);
  }
  ASSERT_EQ(build(c), 3);
  double p[2][3];
  for (int i = 0; i < 2; ++i) QeldConstraintBodyGetPosition(c, i, p[i]);
  struct Case {
    const char* name;
    double change[3];  // δω of a
    double tolerance;
  } cases[] = {
      {"velocities kept", {0.0, 0.0, 0.0}, 1e-13},
      {"a's angular velocity changed", {0.072, 0.036, -0.108}, 2e-6},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    double u[2][6];
    for (int i = 0; i < 2; ++i)
      for (int e = 0; e < 6; ++e) u[i][e] = v[i][e] + (i == 0 && e >= 3 ? k.change[e - 3] : 0.0);
    double predicted[3];
    for (int r = 0; r < 3; ++r) {
      double rate = 0.0;
      for (int i = 0; i < 2; ++i)
        for (int e = 0; e < 6; ++e) rate += J(i, r)[e] * u[i][e];
      predicted[r] = p[0][r] - p[1][r] + h * (rate - rows->velocity[r]);
    }
    // The step's update on copies of the bodies.
    _QeldsBody moved[2] = {a->solverBody, b->solverBody};
    for (int i = 0; i < 2; ++i) {
      _QeldsBody* s = &moved[i];
      for (int e = 0; e < 3; ++e) {
        s->linearVelocity[e] = u[i][e];
        s->angularVelocity[e] = u[i][3 + e];
      }
      QeldsBodyIntegratePositionOnly(&s, 1, h);
    }
    double q[2][3];
    for (int i = 0; i < 2; ++i) {
      const double* T = moved[i].comTransform;
      const double* local = c->header.frames[i] + 12;
      for (int e = 0; e < 3; ++e) q[i][e] = T[12 + e] + local[0] * T[e] + local[1] * T[4 + e] + local[2] * T[8 + e];
    }
    for (int r = 0; r < 3; ++r) EXPECT_NEAR(predicted[r], q[0][r] - q[1][r], k.tolerance) << "row " << r;
  }
}

TEST_F(QeldcJointRowsTest, ABallAndSocketAppendsOneFrictionRowPerActiveRecord) {
  QeldBaseConstraint* c = joint(QeldBSJointCreate);
  enableFriction(c, 0);
  enableFriction(c, 4);
  ASSERT_EQ(build(c), 5);
  EXPECT_EQ(rows->rowFlags[3] & (kQeldcRowVelocity | kQeldcRowOwnFactors), kQeldcRowVelocity | kQeldcRowOwnFactors);
  EXPECT_EQ(rows->upper[3], 5.0);
  EXPECT_EQ(rows->rowFlags[4] & kQeldcRowAngular, static_cast<int>(kQeldcRowAngular));
  EXPECT_EQ(rows->rowFlags[3] & kQeldcRowWarmStart, 0);
}

// Coincident points, frame 1 turned 90° about the common z axis (x1 = y0, y1 = −x0): the
// position rows 0, 2, 4 read 0 and the orientation rows 1, 3, 5 read z0·x1 = 0, z0·y1 = 0,
// y0·x1 = 1. The lock replaces the hinge's rows, limits and friction: the store holds its six
// rows and no more, though the same two friction records give an unlocked hinge 5 + 2 rows.
TEST_F(QeldcJointRowsTest, ALockedJointDrivesItsTwoFramesTogetherWithoutFriction) {
  QeldBaseConstraint* c = joint(QeldHingeCreate);
  QeldConstraintBodySetAxes(c, 1, 0.0, 1.0, 0.0, -1.0, 0.0, 0.0);
  enableFriction(c, 0);
  enableFriction(c, 3);
  ASSERT_EQ(QeldConstraintLockConstraint(c), 1);
  ASSERT_EQ(c->addRows, QeldcAddLockJoint);
  ASSERT_EQ(build(c), 6);
  EXPECT_EQ(rows->rowCount, 6);
  EXPECT_EQ(rows->constraintCount, 1);
  const double expected[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 1.0};
  for (int k = 0; k < 6; ++k) {
    EXPECT_NEAR(rows->phi[k], expected[k], 1e-15) << k;
    EXPECT_EQ(rows->rowFlags[k], k % 2 ? kAngularPosition : kLinearPosition) << k;
  }
  EXPECT_EQ(c->header.friction[0].getRowIndex(), 0);
  EXPECT_EQ(c->header.friction[3].getRowIndex(), 0);

  QeldBaseConstraint* twin = joint(QeldHingeCreate);
  enableFriction(twin, 0);
  enableFriction(twin, 3);
  EXPECT_EQ(build(twin), 7);
  EXPECT_EQ(rows->rowCount, 13);
}

// A joint that built friction rows and is then locked leaves its records pointing at no row, so
// that after the unlock the static-friction test does not read a lock row's result.
TEST_F(QeldcJointRowsTest, LockingForgetsTheFrictionRowsOfTheLastBuild) {
  QeldBaseConstraint* c = joint(QeldHingeCreate);
  enableFriction(c, 0);
  ASSERT_EQ(build(c), 6);
  ASSERT_EQ(c->header.friction[0].getRowIndex(), 5);
  ASSERT_EQ(QeldConstraintLockConstraint(c), 1);
  ASSERT_EQ(build(c), 6);
  EXPECT_EQ(c->header.friction[0].getRowIndex(), 0);
}

// The generic constraint hands its owner the frames, levers and factors of the preamble; the
// owner's rows come first, the friction rows after them.
TEST_F(QeldcJointRowsTest, AGenericConstraintTakesTheRowsItsOwnerWritesThenFriction) {
  QeldBaseConstraint* c = joint(QeldGenericConstraintCreate);
  c->header.bodyCount = 2;
  auto* owner = reinterpret_cast<Zy::ZyGenericConstraint*>(this);
  *static_cast<Zy::ZyGenericConstraint**>(QeldConstraintGetKindData(c)) = owner;
  QeldConstraintBodySetPosition(c, 0, 0.0, 0.5, 0.0);
  int calls = 0;
  gUpdate = [&](Zy::ZyGenericConstraint* who, QeldcGenericConstraintRows* r) {
    ++calls;
    EXPECT_EQ(who, owner);
    EXPECT_EQ(r->partCount, 2);
    EXPECT_EQ(r->maxRowCount, c->header.rowCapacity);
    EXPECT_EQ(r->rowCount, 0);
    EXPECT_EQ(r->lowLevelConstraint, c);
    EXPECT_DOUBLE_EQ(r->invTimeStep, 60.0);
    EXPECT_EQ(r->factors.lambda, nullptr);
    EXPECT_EQ(r->factors.indexState, nullptr);
    EXPECT_EQ(r->attachmentFrames[2], nullptr);
    EXPECT_EQ(r->attachmentFrames[1], r->attachmentFrames[0] + 16);
    EXPECT_DOUBLE_EQ(r->attachmentFrames[0][13], 0.5);
    EXPECT_DOUBLE_EQ(r->attachmentOffsets[0][1], 0.5);
    const auto frames = reinterpret_cast<const double(*)[16]>(r->attachmentFrames[0]);
    const auto levers = reinterpret_cast<const double(*)[3]>(r->attachmentOffsets[0]);
    r->rowCount += QeldcSetSphericalConstraint(&r->factors, r->factors.J, r->rowCount, frames, levers, -1, 1);
  };
  enableFriction(c, 1);
  ASSERT_EQ(build(c), 4);
  EXPECT_EQ(calls, 1);
  EXPECT_DOUBLE_EQ(rows->phi[1], 0.5);
  EXPECT_EQ(rows->rowFlags[0], kQeldcRowLinearPosition);  // no warm start from this builder
  EXPECT_EQ(c->header.friction[1].getRowIndex(), 3);
}

TEST_F(QeldcJointRowsTest, AGenericConstraintWithoutRowsIsDroppedForTheStep) {
  QeldBaseConstraint* c = joint(QeldGenericConstraintCreate);
  c->header.bodyCount = 2;
  *static_cast<Zy::ZyGenericConstraint**>(QeldConstraintGetKindData(c)) =
      reinterpret_cast<Zy::ZyGenericConstraint*>(this);
  gUpdate = [](Zy::ZyGenericConstraint*, QeldcGenericConstraintRows*) {};
  EXPECT_EQ(build(c), 0);
  EXPECT_EQ(rows->constraintCount, 0);

  ZyTest::LogCapture log;
  gUpdate = [](Zy::ZyGenericConstraint*, QeldcGenericConstraintRows* r) { r->rowCount = 17; };
  EXPECT_EQ(build(c), 0);
  EXPECT_TRUE(log.contains("QeldcAddGenericConstraint: The owner wrote 17 rows, not 0..16.\n", Zy::kLogDebug));
  *static_cast<Zy::ZyGenericConstraint**>(QeldConstraintGetKindData(c)) = nullptr;
  EXPECT_EQ(build(c), 0);
  EXPECT_TRUE(log.contains("QeldcAddGenericConstraint: Owner is null.\n", Zy::kLogDebug));
  EXPECT_EQ(rows->constraintCount, 0);
}

// A free hinge: three position rows and two orientation rows, nothing else.
TEST_F(QeldcJointRowsTest, AFreeHingeWritesFiveRows) {
  QeldBaseConstraint* c = joint(QeldHingeCreate);
  ASSERT_EQ(build(c), 5);
  const int types[5] = {kLinearPosition, kLinearPosition, kLinearPosition, kAngularPosition, kAngularPosition};
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(rows->rowFlags[k], types[k]) << k;
    EXPECT_NEAR(rows->phi[k], 0.0, 1e-15) << k;
  }
  // The orientation rows act about y and z, leaving x free.
  EXPECT_NEAR(J(0, 3)[4], 1.0, 1e-15);
  EXPECT_NEAR(J(0, 4)[5], 1.0, 1e-15);
  EXPECT_EQ(J(0, 3)[3], 0.0);
  EXPECT_EQ(J(0, 4)[3], 0.0);
}

// Body b spinning fast about its x axis: the orientation rows are y0·x1 and z0·x1 (here with
// frame 1's x tilted by 0.1 rad towards y: y0·x1 = sin 0.1).
TEST_F(QeldcJointRowsTest, AHingeWithAFastSpinningBodyKeepsDotRowsOfTheSpinAxis) {
  QeldBaseConstraint* c = joint(QeldHingeCreate);
  QeldConstraintBodySetAxes(c, 1, std::cos(0.1), std::sin(0.1), 0.0, -std::sin(0.1), std::cos(0.1), 0.0);
  QeldBodySetFastSpinAxisRel(b, 1.0, 0.0, 0.0);
  ASSERT_EQ(build(c), 5);
  EXPECT_NEAR(rows->phi[3], std::sin(0.1), 1e-15);
  EXPECT_NEAR(rows->phi[4], 0.0, 1e-15);
  // Dot1 rows: J0 angular = y0 × x1 and z0 × x1.
  EXPECT_NEAR(J(0, 4)[4], std::cos(0.1), 1e-15);
}

// A stop with restitution 0.5 met at −2 rad/s (stop velocity 0): the bounce target is
// stop velocity − restitution·(velocity − stop velocity) = 1.
TEST_F(QeldcJointRowsTest, AHingeStopHitAtMinusTwoRadiansPerSecondBouncesAtOne) {
  QeldBaseConstraint* c = joint(QeldHingeCreate);
  QeldcLimit* l = QeldConstraintGetIndexedLimit(c, 0);
  QeldSingleLimitSetStop(QeldLimitGetLowerLimit(l), 0.0);
  QeldSingleLimitSetStop(QeldLimitGetUpperLimit(l), 1.0);
  QeldSingleLimitSetRestitution(QeldLimitGetLowerLimit(l), 0.5);
  QeldLimitActivateLimits(l, 1);
  QeldBodySetAngularVelocity(a, -2.0, 0.0, 0.0);
  ASSERT_EQ(build(c), 6);
  EXPECT_DOUBLE_EQ(rows->velocity[5], 1.0);
  EXPECT_EQ(rows->lower[5], 0.0);  // a stop only pushes
  EXPECT_NEAR(J(0, 5)[3], 1.0, 1e-15);
}

// Frame 0 turned by θ about the common z axis relative to frame 1: the orientation rows 2..4
// of the prismatic read (0, 0, 2·sin(θ/2)) and the position rows across the slide 0.
TEST_F(QeldcJointRowsTest, APrismaticTwistedByThetaHasTwiceTheSineOfHalfThetaOnItsZRow) {
  const double theta = 0.3;
  QeldBaseConstraint* c = joint(QeldPrismaticCreate);
  QeldConstraintBodySetAxes(c, 0, std::cos(theta), std::sin(theta), 0.0, -std::sin(theta), std::cos(theta), 0.0);
  ASSERT_EQ(build(c), 5);
  EXPECT_NEAR(rows->phi[0], 0.0, 1e-15);
  EXPECT_NEAR(rows->phi[1], 0.0, 1e-15);
  EXPECT_NEAR(rows->phi[2], 0.0, 1e-15);
  EXPECT_NEAR(rows->phi[3], 0.0, 1e-15);
  EXPECT_NEAR(rows->phi[4], 2.0 * std::sin(0.5 * theta), 1e-15);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(rows->rowFlags[k], k < 2 ? kLinearPosition : kAngularPosition) << k;
}

// A prismatic displaced by (0.2, 0.1, −0.3) from its axis: rows 0 and 1 read d·y0 and d·z0 and
// the locked slide reads its position minus the lock position, along x.
TEST_F(QeldcJointRowsTest, ALockedPrismaticAddsALockRowAlongItsAxis) {
  QeldBaseConstraint* c = joint(QeldPrismaticCreate);
  QeldConstraintBodySetPosition(c, 0, 0.2, 0.1, -0.3);
  QeldcLimit* l = QeldConstraintGetIndexedLimit(c, 0);
  QeldLimitSetLock(l, 0.05, 100.0, -100.0);
  QeldLimitActivateLock(l, 1);
  ASSERT_EQ(build(c), 6);
  EXPECT_NEAR(rows->phi[0], 0.1, 1e-15);
  EXPECT_NEAR(rows->phi[1], -0.3, 1e-15);
  EXPECT_NEAR(rows->phi[5], 0.2 - 0.05, 1e-15);
  EXPECT_EQ(J(0, 5)[0], 1.0);
  EXPECT_EQ(J(1, 5)[0], -1.0);
  EXPECT_EQ(rows->upper[5], 100.0);
  EXPECT_EQ(rows->lower[5], -100.0);
}

// Locked beyond its linear stop and motorized in rotation, with one friction record: rows 0..3,
// a stop row and a lock row along x, a motor row about x, then the friction row.
TEST_F(QeldcJointRowsTest, ACylindricalLockedAtItsStopAndMotorizedGetsEightRows) {
  QeldBaseConstraint* c = joint(QeldCylindricalCreate);
  QeldConstraintBodySetPosition(c, 0, 0.01, 0.0, 0.0);
  QeldcLimit* slide = QeldConstraintGetIndexedLimit(c, 0);
  QeldSingleLimitSetStop(QeldLimitGetLowerLimit(slide), -0.5);
  QeldSingleLimitSetStop(QeldLimitGetUpperLimit(slide), 0.0);
  QeldLimitActivateLimits(slide, 1);
  QeldLimitSetLock(slide, 0.0, 10.0, -10.0);
  QeldLimitActivateLock(slide, 1);
  QeldcLimit* turn = QeldConstraintGetIndexedLimit(c, 1);
  QeldLimitSetMotor(turn, 1.5, 20.0, -20.0);
  QeldLimitActivateMotor(turn, 1);
  enableFriction(c, 1);
  ASSERT_EQ(build(c), 8);
  for (int k : {4, 5}) {
    EXPECT_EQ(J(0, k)[0], 1.0) << k;
    EXPECT_NE(rows->rowFlags[k] & kQeldcRowOwnFactors, 0) << k;
  }
  EXPECT_EQ(rows->upper[4], 0.0);  // the upper stop only pulls back
  EXPECT_NEAR(J(0, 6)[3], 1.0, 1e-15);
  EXPECT_DOUBLE_EQ(rows->velocity[6], 1.5);
  EXPECT_EQ(rows->upper[6], 20.0);
  EXPECT_EQ(c->header.friction[1].getRowIndex(), 7);
}

// All four coordinates locked beyond a stop (two rows each) and all six friction records on:
// 2 + 2 + 6 + 6 = 16 rows, the most a constraint writes, within the kind's reservation.
TEST_F(QeldcJointRowsTest, AnA1P3LockedAtEveryStopWithAllFrictionFillsSixteenRows) {
  QeldBaseConstraint* c = joint(QeldA1P3JointCreate);
  for (int i = 0; i < 4; ++i) {
    QeldcLimit* l = QeldConstraintGetIndexedLimit(c, i);
    QeldSingleLimitSetStop(QeldLimitGetLowerLimit(l), 0.1);
    QeldSingleLimitSetStop(QeldLimitGetUpperLimit(l), 0.2);
    QeldLimitActivateLimits(l, 1);
    QeldLimitSetLock(l, 0.15, 10.0, -10.0);
    QeldLimitActivateLock(l, 1);
  }
  for (int k = 0; k < 6; ++k) enableFriction(c, k);
  EXPECT_GE(c->header.rowCapacity, 16);
  ZyTest::LogCapture log;
  ASSERT_EQ(build(c), 16);
  EXPECT_EQ(log.size(), 0u);
  // The linear limits k act along axis k of their frame: rows 4..9 are two per axis.
  EXPECT_EQ(J(0, 2)[3], 1.0);  // the angular limit about x
  EXPECT_EQ(J(0, 4)[0], 1.0);
  EXPECT_EQ(J(0, 6)[1], 1.0);
  EXPECT_EQ(J(0, 8)[2], 1.0);
  EXPECT_EQ(c->header.friction[5].getRowIndex(), 15);
}

TEST_F(QeldcJointRowsTest, BuildersRefuseHeadersTheyCannotBuild) {
  QeldBaseConstraint* hinge = joint(QeldHingeCreate);
  QeldBaseConstraint* socket = joint(QeldBSJointCreate);
  static_cast<QeldLinearAxisReferenceData*>(QeldConstraintGetKindData(socket))->linearAxisReferenceSlot = 2;
  struct Case {
    std::function<int()> call;
    const char* message;
  };
  const Case cases[] = {
      {[&] { return QeldcAddBSJoint(rows, &hinge->header, &params); },
       "QeldcAddBSJoint: The header is of kind 1, not 0.\n"},
      {[&] { return QeldcAddPrismatic(rows, &hinge->header, &params); },
       "QeldcAddPrismatic: The header is of kind 1, not 2.\n"},
      {[&] { return QeldcAddHinge(nullptr, &hinge->header, &params); },
       "QeldcAddHinge: Row store, header or parameters is null.\n"},
      {[&] { return QeldcAddLockJoint(rows, &hinge->header, nullptr); },
       "QeldcAddLockJoint: Row store, header or parameters is null.\n"},
      {[&] {
         hinge->header.bodyCount = 1;
         const int n = QeldcAddHinge(rows, &hinge->header, &params);
         hinge->header.bodyCount = 2;
         return n;
       },
       "QeldcAddHinge: Body count 1 is below 2.\n"},
      {[&] { return QeldcAddBSJoint(rows, &socket->header, &params); },
       "QeldcAddBSJoint: Linear axis reference slot 2 is not below the body count 2.\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    ZyTest::LogCapture log;
    EXPECT_EQ(k.call(), 0);
    EXPECT_TRUE(log.contains(k.message, Zy::kLogDebug));
    EXPECT_EQ(rows->constraintCount, 0);
  }
}

}  // namespace
