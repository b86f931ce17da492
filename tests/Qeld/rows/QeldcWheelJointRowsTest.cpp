// The wheel builders' rows: the fixed rows of a free wheel, the rows of a coordinate locked at a
// stop, the wheel table's interpolation and extrapolation, and wheels on a stepped world whose
// suspension springs sag by m·g/k.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "QelVector3.h"
#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldBodyFrames.h"
#include "QeldConstraintKind.h"
#include "QeldJoints.h"
#include "QeldLimit.h"
#include "QeldWheelJoints.h"
#include "QeldWorld.h"
#include "QeldcRowFrame.h"
#include "QeldcWheelJointRows.h"
#include "QeldsBody.h"
#include "QeldsConstraints.h"
#include "QeldsUsesAVX.h"
#include "support/LogCapture.h"
#include "support/TwoBodyRowStore.h"

namespace {

constexpr int kLinearPosition = kQeldcRowLinearPosition | kQeldcRowWarmStart;
constexpr int kAngularPosition = kQeldcRowAngularPosition | kQeldcRowWarmStart;

// Chassis a and wheel b at the origin, attached there, steering about z and spinning about y:
// x0 = x1 = (0, 0, 1), y0 = y1 = (0, 1, 0), z0 = z1 = x × y = (−1, 0, 0).
class QeldcWheelJointRowsTest : public ZyTest::TwoBodyRowStore {
 protected:
  // A wheel of the kind made by `create`, as the fixture describes it.
  QeldBaseConstraint* wheel(QeldBaseConstraint* (*create)(QeldWorld*)) {
    QeldBaseConstraint* c = create(world);
    QeldConstraintSetBodies(c, a, b);
    QeldConstraintSetPosition(c, 0.0, 0.0, 0.0);
    QeldConstraintSetAxes(c, 0.0, 0.0, 1.0, 0.0, 1.0, 0.0);
    QeldConstraintEnable(c);
    return c;
  }
  QeldBaseConstraint* carWheel() { return wheel(QeldCarWheel2Create); }
  QeldBaseConstraint* wheelConstraint() { return wheel(QeldWheelConstraintCreate); }
  // Into an emptied store, so that the rows and blocks read below are this build's.
  int build(QeldBaseConstraint* c) {
    sizeStore(48);
    return c->addRows(rows, &c->header, &params);
  }
  const double* J(int slot, int k) const { return rows->blockJ[slot] + 6 * k; }
  double phi(int k) const { return rows->phi[k]; }
  int type(int k) const { return rows->rowFlags[k]; }
  double lower(int k) const { return rows->lower[k]; }
  double upper(int k) const { return rows->upper[k]; }
};

void expectVec(const double* v, double x, double y, double z) {
  EXPECT_NEAR(v[0], x, 1e-15);
  EXPECT_NEAR(v[1], y, 1e-15);
  EXPECT_NEAR(v[2], z, 1e-15);
}

// The wheel body 0.1, 0.2, 0.3 off the chassis point along x, y, z: d = (−0.1, −0.2, −0.3). The
// car wheel holds the centre across the suspension, d·y0 = −0.2 and d·z0 = 0.1, and the spin axis
// across the steering axis, x0·y1 = 0; the wheel constraint only along z0, the lateral travel
// being its limit's.
TEST_F(QeldcWheelJointRowsTest, FreeWheelsWriteTheirFixedRowsOnly) {
  QeldBaseConstraint* car = carWheel();
  QeldBaseConstraint* wc = wheelConstraint();
  QeldBodySetPosition(b, 0.1, 0.2, 0.3);

  ASSERT_EQ(build(car), 3);
  const int carTypes[3] = {kLinearPosition, kLinearPosition, kAngularPosition};
  const double carErrors[3] = {-0.2, 0.1, 0.0};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(type(k), carTypes[k]) << k;
    EXPECT_NEAR(phi(k), carErrors[k], 1e-15) << k;
    EXPECT_EQ(lower(k), -DBL_MAX) << k;
    EXPECT_EQ(upper(k), DBL_MAX) << k;
  }
  expectVec(J(0, 0), 0.0, 1.0, 0.0);
  expectVec(J(1, 0), 0.0, -1.0, 0.0);
  expectVec(J(0, 2) + 3, -1.0, 0.0, 0.0);  // x0 × y1 = z × y
  expectVec(J(1, 2) + 3, 1.0, 0.0, 0.0);

  ASSERT_EQ(build(wc), 2);
  EXPECT_EQ(type(0), kLinearPosition);
  EXPECT_EQ(type(1), kAngularPosition);
  EXPECT_NEAR(phi(0), 0.1, 1e-15);
  EXPECT_NEAR(phi(1), 0.0, 1e-15);
  expectVec(J(0, 0), -1.0, 0.0, 0.0);
}

// Stops at [0.1, 0.2] met from 0 (beyond the lower one), locked at 0.15: a stop row (error
// 0 − 0.1, pushing back only) and, where the builder gives one, a lock row (error −0.15 within
// ±100). Of the rotations each builder gives the lock row to the one it handles last: the car
// wheel's steering, not its spin; the wheel constraint's spin, not its steering. The linear
// coordinates always get both.
TEST_F(QeldcWheelJointRowsTest, ALockedCoordinateAtAStopGetsTheRowsItsBuilderGivesIt) {
  struct Case {
    const char* name;
    bool car;
    int limit;
    int rowsOfLimit;
  };
  const Case cases[] = {
      {"car suspension", true, 0, 2},  {"car spin", true, 1, 1},       {"car steering", true, 2, 2},
      {"wheel vertical", false, 0, 2}, {"wheel lateral", false, 1, 2}, {"wheel steering", false, 2, 1},
      {"wheel spin", false, 3, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    QeldBaseConstraint* c = k.car ? carWheel() : wheelConstraint();
    const int fixed = k.car ? 3 : 2;
    QeldcLimit* l = QeldConstraintGetIndexedLimit(c, k.limit);
    QeldSingleLimitSetStop(QeldLimitGetLowerLimit(l), 0.1);
    QeldSingleLimitSetStop(QeldLimitGetUpperLimit(l), 0.2);
    QeldLimitActivateLimits(l, 1);
    QeldLimitSetLock(l, 0.15, 100.0, -100.0);
    ASSERT_EQ(build(c), fixed + k.rowsOfLimit);
    EXPECT_EQ(l->state, QELD_LIMIT_EXCEEDED);
    EXPECT_NEAR(phi(fixed), -0.1, 1e-15);
    EXPECT_EQ(lower(fixed), 0.0);
    EXPECT_EQ(upper(fixed), DBL_MAX);
    EXPECT_EQ(type(fixed) & (kQeldcRowOwnFactors | kQeldcRowWarmStart), kQeldcRowOwnFactors | kQeldcRowWarmStart);
    EXPECT_EQ(l->driverRow, fixed + k.rowsOfLimit - 1);
    EXPECT_EQ(l->lockPosition, 0.15);
    if (k.rowsOfLimit == 2) {
      EXPECT_NEAR(phi(fixed + 1), -0.15, 1e-15);
      EXPECT_EQ(lower(fixed + 1), -100.0);
      EXPECT_EQ(upper(fixed + 1), 100.0);
      EXPECT_EQ(type(fixed + 1) & kQeldcRowWarmStart, 0);
    }
    // Each row acts along or about the coordinate's own axis.
    const bool angular = l->type == QELD_LIMIT_ANGULAR;
    const double* axis = c->header.frames[l->referenceSlot] + 4 * l->axisIndex;
    for (int e = 0; e < 3; ++e) EXPECT_NEAR(J(0, fixed)[(angular ? 3 : 0) + e], axis[e], 1e-15) << e;
    QeldConstraintDestroy(c);
  }
}

// Every coordinate locked at a stop and all six friction records on: the car wheel writes
// 3 + 2 + 1 + 2 + 6 = 14 rows, the wheel constraint 2 + 2 + 2 + 1 + 2 + 6 = 15, each within
// the rows its kind reserves and without a word in the log.
TEST_F(QeldcWheelJointRowsTest, AWheelWithEverythingOnFitsTheRowsItsKindReserves) {
  for (bool car : {true, false}) {
    SCOPED_TRACE(car ? "car wheel" : "wheel constraint");
    QeldBaseConstraint* c = car ? carWheel() : wheelConstraint();
    for (int i = 0; i < c->limitCount; ++i) {
      QeldcLimit* l = QeldConstraintGetIndexedLimit(c, i);
      QeldSingleLimitSetStop(QeldLimitGetLowerLimit(l), 0.1);
      QeldSingleLimitSetStop(QeldLimitGetUpperLimit(l), 0.2);
      QeldLimitActivateLimits(l, 1);
      QeldLimitSetLock(l, 0.15, 10.0, -10.0);
    }
    for (int r = 0; r < 6; ++r) {
      c->header.friction[r].setEnabled(true);
      c->header.friction[r].setMaxForce(1.0);
    }
    const int expected = car ? 14 : 15;
    ZyTest::LogCapture log;
    ASSERT_EQ(build(c), expected);
    EXPECT_EQ(log.size(), 0u);
    EXPECT_LE(expected, c->header.rowCapacity);
    EXPECT_EQ(c->header.friction[5].getRowIndex(), expected - 1);
    QeldConstraintDestroy(c);
  }
}

// Keys (−0.1, 0, 0.1); lateral offsets (0.03, 0, 0.01), longitudinal (0, 0, 0.02), third Euler
// angle (0, 0, 0.5). At travel s the wheel centre sits s along x0 = z, and on the interval (i, j)
// around s the table adds c = col[i] + (s − key[i])·(col[j] − col[i])/(key[j] − key[i]):
//   s = 0.2 beyond the last key, on (0, 0.1):    lateral 0.02, longitudinal 0.04, angle 1;
//   s = 0.05 inside, on (0, 0.1):                lateral 0.005, longitudinal 0.01, angle 0.25;
//   s = −0.05 inside, on (−0.1, 0):              lateral 0.015, longitudinal 0, angle 0;
//   s = −0.3 below the first key, on (−0.1, 0):  lateral 0.09, longitudinal 0, angle 0.
// The rows see the moved frame: the lateral coordinate d·y0 = −lateral, row 0 d·z0 =
// −longitudinal, row 1 x0·y1 = sin(angle); the travel itself is unchanged (d·x0 = −s).
TEST_F(QeldcWheelJointRowsTest, TheWheelTableInterpolatesAndExtendsItsEndIntervals) {
  const double keys[3] = {-0.1, 0.0, 0.1}, lateral[3] = {0.03, 0.0, 0.01}, longitudinal[3] = {0.0, 0.0, 0.02};
  const double zero[3] = {0.0, 0.0, 0.0}, angle[3] = {0.0, 0.0, 0.5};
  const double* columns[6] = {keys, lateral, longitudinal, zero, zero, angle};
  struct Case {
    double travel, lateral, longitudinal, angle;
  };
  const Case cases[] = {
      {0.2, 0.02, 0.04, 1.0}, {0.05, 0.005, 0.01, 0.25}, {-0.05, 0.015, 0.0, 0.0}, {-0.3, 0.09, 0.0, 0.0}};
  QeldBaseConstraint* c = wheelConstraint();
  QeldWheelConstraintSetWheelTable(c, 3, columns);
  for (int i = 0; i < 2; ++i) QeldLimitSetForceCalculatePosition(QeldConstraintGetIndexedLimit(c, i), 1);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.travel);
    QeldBodySetPosition(b, 0.0, 0.0, k.travel);
    ASSERT_EQ(build(c), 2);
    EXPECT_NEAR(QeldConstraintGetIndexedLimit(c, 0)->position, -k.travel, 1e-15);
    EXPECT_NEAR(QeldConstraintGetIndexedLimit(c, 1)->position, -k.lateral, 1e-15);
    EXPECT_NEAR(phi(0), -k.longitudinal, 1e-15);
    EXPECT_NEAR(phi(1), std::sin(k.angle), 1e-14);
  }
}

// A table of two rows has one interval, (−0.1, 0.1), which serves every travel: lateral offsets
// (0, 0.02) and longitudinal (0, 0.04) give c = (s + 0.1)·0.1 and (s + 0.1)·0.2:
//   s = 0.2 beyond the last key: lateral 0.03, longitudinal 0.06;
//   s = 0.1 on the last key:     lateral 0.02, longitudinal 0.04;
//   s = −0.3 below the first:    lateral −0.02, longitudinal −0.04.
// The columns live on the heap, so a read past their second row shows under ASan.
TEST_F(QeldcWheelJointRowsTest, ATwoRowWheelTableExtendsItsOneInterval) {
  const std::vector<double> keys{-0.1, 0.1}, lateral{0.0, 0.02}, longitudinal{0.0, 0.04}, zero{0.0, 0.0};
  const double* columns[6] = {keys.data(), lateral.data(), longitudinal.data(), zero.data(), zero.data(), zero.data()};
  struct Case {
    double travel, lateral, longitudinal;
  };
  const Case cases[] = {{0.2, 0.03, 0.06}, {0.1, 0.02, 0.04}, {-0.3, -0.02, -0.04}};
  QeldBaseConstraint* c = wheelConstraint();
  QeldWheelConstraintSetWheelTable(c, 2, columns);
  QeldLimitSetForceCalculatePosition(QeldConstraintGetIndexedLimit(c, 1), 1);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.travel);
    QeldBodySetPosition(b, 0.0, 0.0, k.travel);
    ASSERT_EQ(build(c), 2);
    EXPECT_NEAR(QeldConstraintGetIndexedLimit(c, 1)->position, -k.lateral, 1e-15);
    EXPECT_NEAR(phi(0), -k.longitudinal, 1e-15);
  }
}

// A table of zero offsets moves nothing: the rows, their Jacobians and the coordinates read as
// without a table, up to the round trip through the Euler angles, for a wheel turned and
// displaced every which way.
TEST_F(QeldcWheelJointRowsTest, AWheelTableOfZerosLeavesTheWheelFrame) {
  const double keys[2] = {-1.0, 1.0}, zero[2] = {0.0, 0.0};
  const double* columns[6] = {keys, zero, zero, zero, zero, zero};
  QeldBaseConstraint* c = wheelConstraint();
  QeldBodySetPosition(b, 0.05, -0.02, 0.1);
  QeldBodySetQuaternion(b, 0.9, 0.2, -0.3, 0.25);
  QeldBodySetQuaternion(a, 0.95, -0.1, 0.05, 0.2);
  for (int i = 0; i < 4; ++i) QeldLimitSetForceCalculatePosition(QeldConstraintGetIndexedLimit(c, i), 1);
  struct Built {
    std::vector<double> values;
  };
  auto record = [&] {
    Built r;
    EXPECT_EQ(build(c), 2);
    for (int k = 0; k < 2; ++k) {
      r.values.push_back(phi(k));
      for (int slot = 0; slot < 2; ++slot)
        for (int e = 0; e < 6; ++e) r.values.push_back(J(slot, k)[e]);
    }
    for (int i = 0; i < 4; ++i) r.values.push_back(QeldConstraintGetIndexedLimit(c, i)->position);
    return r;
  };
  const Built plain = record();
  QeldWheelConstraintSetWheelTable(c, 2, columns);
  for (int i = 0; i < 4; ++i) QeldConstraintLimitSetInternalPosition(c, i, plain.values[26 + i]);
  const Built tabled = record();
  ASSERT_EQ(plain.values.size(), tabled.values.size());
  EXPECT_GT(std::fabs(plain.values[0]), 1e-3);  // the situation is not a trivial one
  for (size_t i = 0; i < plain.values.size(); ++i) EXPECT_NEAR(tabled.values[i], plain.values[i], 1e-12) << i;
}

TEST_F(QeldcWheelJointRowsTest, BuildersRefuseHeadersTheyCannotBuild) {
  QeldBaseConstraint* car = carWheel();
  QeldBaseConstraint* wc = wheelConstraint();
  {
    ZyTest::LogCapture log;
    EXPECT_EQ(QeldcAddCarWheel2(rows, &wc->header, &params), 0);
    EXPECT_TRUE(log.contains("QeldcAddCarWheel2: The header is of kind 4, not 3.\n", Zy::kLogDebug));
  }
  {
    ZyTest::LogCapture log;
    EXPECT_EQ(QeldcAddWheelConstraint(nullptr, &wc->header, &params), 0);
    EXPECT_TRUE(log.contains("QeldcAddWheelConstraint: Row store, header or parameters is null.\n", Zy::kLogDebug));
  }
  {
    ZyTest::LogCapture log;
    car->header.bodyCount = 1;
    EXPECT_EQ(QeldcAddCarWheel2(rows, &car->header, &params), 0);
    car->header.bodyCount = 2;
    EXPECT_TRUE(log.contains("QeldcAddCarWheel2: Body count 1 is below 2.\n", Zy::kLogDebug));
  }
  EXPECT_EQ(rows->constraintCount, 0);
}

// ---- On a stepped world ----

// A 1 kg wheel hung from the world (slot 0 empty) by its suspension spring, k = 1000 N/m with
// damping 100, under g = 9.81: it settles m·g/k = 9.81 mm below the attachment point, which the
// suspension height d·x0 reads. Its spin motor at 5 rad/s turns it about the hinge: the spin
// coordinate's rate (ω0 − ω1)·y1 is 5, so the wheel turns at −5 about y (the hinge rate
// (ω1 − ω0)·y1 reads −5).
class WheelOnWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    QeldsInitialize();
    world = QeldWorldCreate(4, 4);
    QeldWorldSetGravity(world, 0.0, 0.0, -kG);
    QeldWorldSetAutoDisable(world, 0);
    body = QeldBodyCreate(world);
    double I[3][3];
    QeldMakeInertiaTensorSphere(1.0, 0.3, I);
    QeldsBodySetMass(&body->solverBody, 1.0);
    QeldsBodySetInertiaTensor(&body->solverBody, &I[0][0]);
    QeldBodyEnable(body, true);
  }
  void TearDown() override { QeldWorldDestroy(world); }
  // A wheel of the kind on the body, hung from the world at the origin, steering about z and
  // spinning about y.
  QeldBaseConstraint* hang(QeldBaseConstraint* (*create)(QeldWorld*)) {
    QeldBaseConstraint* c = create(world);
    QeldConstraintSetBodies(c, nullptr, body);
    QeldConstraintSetPosition(c, 0.0, 0.0, 0.0);
    QeldConstraintSetAxes(c, 0.0, 0.0, 1.0, 0.0, 1.0, 0.0);
    return c;
  }
  // Steps of 1/60 s, the body pushed sideways (along y) by `push` newtons in each.
  void run(double seconds, double push = 0.0) {
    const double h = 1.0 / 60.0;
    for (int n = 0; n < static_cast<int>(seconds / h + 0.5); ++n) {
      if (push != 0.0) QeldBodyAddForce(body, 0.0, push, 0.0);
      QeldWorldStep(world, h);
      QeldWorldIntegrate(world);
    }
  }

  static constexpr double kG = 9.81;
  QeldWorld* world = nullptr;
  QeldBody* body = nullptr;
};

TEST_F(WheelOnWorld, ACarWheelSagsByWeightOverStiffnessAndSpinsAtItsMotorSpeed) {
  QeldBaseConstraint* c = hang(QeldCarWheel2Create);
  QeldCarWheel2SetSuspension(c, 1000.0, 100.0, 0.0);
  QeldCarWheel2SetSteeringAngle(c, 0.0);
  QeldCarWheel2SetHingeLimitedForceMotor(c, 5.0, 100.0, -100.0);
  QeldConstraintEnable(c);
  run(3.0);
  EXPECT_NEAR(QeldCarWheel2GetSuspensionHeight(c), 0.00981, 1e-5);
  EXPECT_NEAR(body->transform[14], -0.00981, 1e-5);
  EXPECT_NEAR(body->transform[12], 0.0, 1e-9);
  EXPECT_NEAR(body->transform[13], 0.0, 1e-9);
  EXPECT_NEAR(QeldConstraintLimitGetVelocity(c, 1), 5.0, 1e-6);
  EXPECT_NEAR(QeldCarWheel2GetHingeAngleRate(c), -5.0, 1e-6);
  EXPECT_NEAR(body->solverBody.angularVelocity[0], 0.0, 1e-6);
  EXPECT_NEAR(body->solverBody.angularVelocity[2], 0.0, 1e-6);
}

// The wheel constraint's vertical spring sags the same 9.81 mm; its lateral spring (5000 N/m)
// gives way 10/5000 = 2 mm to a sideways push of 10 N, which the lateral coordinate d·y0 reads
// as −0.002.
TEST_F(WheelOnWorld, AWheelConstraintHoldsItsWheelOnTwoSuspensionSprings) {
  QeldBaseConstraint* c = hang(QeldWheelConstraintCreate);
  QeldWheelConstraintSetVertical(c, 1000.0, 100.0, 0.0);
  QeldWheelConstraintSetLateral(c, 5000.0, 200.0, 0.0);
  QeldWheelConstraintSetYaw(c, 1e6, 1e3, 0.0);
  QeldConstraintEnable(c);
  run(3.0, 10.0);
  EXPECT_NEAR(QeldWheelConstraintGetVerticalHeight(c), 0.00981, 1e-5);
  EXPECT_NEAR(QeldConstraintGetIndexedLimit(c, 1)->position, -0.002, 1e-5);
  EXPECT_NEAR(body->transform[13], 0.002, 1e-5);
}

}  // namespace
