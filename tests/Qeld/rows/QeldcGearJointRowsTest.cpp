// The rows of the gear ratio, the screw joint and the differential: the Jacobian each member
// gets, the backlash dead band and position tracking of the gear ratio, the rolling correction
// of gears in contact, and a motored gear pair driving its partner at half speed.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>

#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldGearJoints.h"
#include "QeldJoints.h"
#include "QeldLimit.h"
#include "QeldcGearJointRows.h"
#include "QeldcRowFrame.h"
#include "support/LogCapture.h"
#include "support/MechanismWorld.h"

namespace {

using ZyTest::expectJacobianRow;

constexpr int kAngularLoss = kQeldcRowAngular | kQeldcRowVelocity | kQeldcRowWarmStart;

// Four bodies: gears a at the origin and b at (0, 3, 0), their references c and d behind them.
// Every attachment sits at its body's centre with the world axes (x the gear axes).
class QeldcGearJointRowsTest : public ZyTest::MechanismWorld {
 protected:
  void SetUp() override {
    MechanismWorld::SetUp();
    a = body(0.0, 0.0, 0.0);
    b = body(0.0, 3.0, 0.0);
    c = body(-1.0, 0.0, 0.0);
    d = body(-1.0, 3.0, 0.0);
  }
  QeldBaseConstraint* gear() { return joint(QeldGearRatioCreate, {a, b, c, d}); }
  QeldGearRatioData& data(QeldBaseConstraint* j) { return *static_cast<QeldGearRatioData*>(QeldConstraintGetKindData(j)); }

  QeldBody* a = nullptr;
  QeldBody* b = nullptr;
  QeldBody* c = nullptr;
  QeldBody* d = nullptr;
};

// rate0 + ρ·rate1 against the references: J_a = (0, x0), J_b = (0, ρ·x1), J_c = (0, −x_m0),
// J_d = (0, −ρ·x_m1); with independent reference axes the references turn about their own x.
TEST_F(QeldcGearJointRowsTest, ARotationalGearPairDrivesEachReferenceAlongItsReferenceAxis) {
  QeldBaseConstraint* j = gear();
  QeldGearRatioSetRatio(j, 2.0);
  QeldGearRatioSetDifferential(j, 0.25);
  QeldConstraintBodySetAxes(j, 2, 0.0, 1.0, 0.0, -1.0, 0.0, 0.0);
  ASSERT_EQ(build(j), 1);
  EXPECT_EQ(rows->rowFlags[0], kAngularLoss);
  EXPECT_EQ(rows->velocity[0], 0.25);
  EXPECT_EQ(rows->lower[0], -DBL_MAX);
  EXPECT_EQ(rows->upper[0], DBL_MAX);
  expectJacobianRow(J(a, 0), {0, 0, 0, 1, 0, 0});
  expectJacobianRow(J(b, 0), {0, 0, 0, 2, 0, 0});
  expectJacobianRow(J(c, 0), {0, 0, 0, -1, 0, 0});
  expectJacobianRow(J(d, 0), {0, 0, 0, -2, 0, 0});

  QeldGearRatioUseIndependentReferenceAxes(j, 1);
  ASSERT_EQ(build(j), 1);
  expectJacobianRow(J(c, 0), {0, 0, 0, 0, -1, 0});
  expectJacobianRow(J(d, 0), {0, 0, 0, -2, 0, 0});
}

// A linear member (rack) gets its axis in the linear half and the lever term r × a in the
// angular half: gear 1 attached 1 above b's centre, r1 = (0, 0, 1), r1 × x1 = (0, 1, 0). Gear 0
// linear makes the row linear.
TEST_F(QeldcGearJointRowsTest, ALinearMemberGetsItsAxisAndTheLeverTerm) {
  QeldBaseConstraint* j = gear();
  QeldGearRatioSetRatio(j, 3.0);
  QeldConstraintBodySetPosition(j, 1, 0.0, 3.0, 1.0);
  data(j).motion[1] = 0;
  ASSERT_EQ(build(j), 1);
  expectJacobianRow(J(a, 0), {0, 0, 0, 1, 0, 0});
  expectJacobianRow(J(b, 0), {3, 0, 0, 0, 3, 0});
  EXPECT_EQ(rows->rowFlags[0], kAngularLoss);

  data(j).motion[0] = 0;
  ASSERT_EQ(build(j), 1);
  EXPECT_EQ(rows->rowFlags[1], kQeldcRowLinear | kQeldcRowVelocity | kQeldcRowWarmStart);
  expectJacobianRow(J(a, 0), {1, 0, 0, 0, 0, 0});
}

// With nothing turned the gear positions are 0, so the error e is the position offset o. Update
// mode 2 with backlash 0.01 is a position row of e less the dead band; mode 1 a velocity row
// pulled back at 1/τ; mode 0 ignores positions and backlash.
TEST_F(QeldcGearJointRowsTest, TheBacklashDropsTheRowInsideItsBandAndBoundsItOutside) {
  struct Case {
    int mode;
    double offset;
    int rowsBuilt;
    double phi, velocity, lower, upper;
    int type;
  };
  const int position = kQeldcRowAngular | kQeldcRowPosition | kQeldcRowWarmStart;
  const Case cases[] = {
      {2, 0.005, 0, 0, 0, 0, 0, 0},
      {2, -0.01, 0, 0, 0, 0, 0, 0},
      {2, 0.03, 1, 0.02, 0.5, -DBL_MAX, 0.0, position},
      {2, -0.03, 1, -0.02, 0.5, 0.0, DBL_MAX, position},
      {1, 0.06, 1, 0.0, 0.5 - 0.3, -DBL_MAX, 0.0, kAngularLoss},
      {0, 0.005, 1, 0.0, 0.5, -DBL_MAX, DBL_MAX, kAngularLoss},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << k.mode << ", e = " << k.offset);
    sizeStore(48);
    QeldBaseConstraint* j = gear();
    QeldGearRatioSetUpdateMode(j, k.mode);
    QeldGearRatioSetDifferential(j, 0.5);
    data(j).backlash = 0.01;
    data(j).positionOffset = k.offset;
    EXPECT_EQ(build(j), k.rowsBuilt);
    EXPECT_EQ(rows->constraintCount, k.rowsBuilt);
    if (k.rowsBuilt) {
      EXPECT_NEAR(rows->phi[0], k.phi, 1e-12);
      EXPECT_NEAR(rows->velocity[0], k.velocity, 1e-12);
      EXPECT_EQ(rows->lower[0], k.lower);
      EXPECT_EQ(rows->upper[0], k.upper);
      EXPECT_EQ(rows->rowFlags[0], k.type);
    }
    QeldConstraintDestroy(j);
  }
}

// Gears in contact, a at the origin and b at (0, 3, 0) with ratio 2: n = (0, −1, 0), D = 3,
// R = 3 − 2·3/3 = 1. Gear a's centre moving at (0, 0, 1): (w × n)·x0 = 1, so the target drops
// by 1/R = 1; u = (x0·w)·x0 = 0 adds nothing. The references get no Jacobian.
TEST_F(QeldcGearJointRowsTest, GearsInContactCorrectTheTargetForTheirCentresRolling) {
  QeldBaseConstraint* j = gear();
  QeldGearRatioSetRatio(j, 2.0);
  QeldGearRatioSetDifferential(j, 0.5);
  data(j).engage = 3;
  QeldBodySetLinearVelocity(a, 0.0, 0.0, 1.0);
  ASSERT_EQ(build(j), 1);
  EXPECT_NEAR(rows->velocity[0], 0.5 - 1.0, 1e-12);
  for (const QeldBody* reference : {c, d})
    if (const double* Jr = J(reference, 0)) expectJacobianRow(Jr, {0, 0, 0, 0, 0, 0});

  QeldBodySetLinearVelocity(a, 0.0, 0.0, 0.0);
  ASSERT_EQ(build(j), 1);
  EXPECT_NEAR(rows->velocity[1], 0.5, 1e-12);
}

// Without parameters the gear ratio only tracks: gear a turned by 0.3 about x reads 0.3, and no
// row is pushed.
TEST_F(QeldcGearJointRowsTest, WithoutParametersTheGearRatioOnlyTracksItsPositions) {
  QeldBaseConstraint* j = gear();
  QeldGearRatioSetUpdateMode(j, 1);
  QeldBodySetQuaternion(a, std::cos(0.15), std::sin(0.15), 0.0, 0.0);
  ZyTest::LogCapture log;
  EXPECT_EQ(j->addRows(rows, &j->header, nullptr), 0);
  EXPECT_EQ(rows->constraintCount, 0);
  EXPECT_NEAR(data(j).position[0], 0.3, 1e-12);
  EXPECT_NEAR(data(j).position[1], 0.0, 1e-12);
  EXPECT_EQ(log.size(), 0u);
}

// The screw a and the nut b with pitch 0.5, the nut and its reference d both attached at
// (0, 4, 0): r1 = (0, 1, 0), r1 × x1 = (0, 0, −1), r3 = (1, 1, 0), r3 × x1 = (0, 0, −1).
// J_a = (0, x0), J_c = (0, −x0), J_b = (−0.5·x1, −0.5·(r1 × x1)), J_d = (0.5·x1, 0.5·(r3 × x1)).
TEST_F(QeldcGearJointRowsTest, AScrewTurnsWithItsNutsTravelTimesThePitch) {
  QeldBaseConstraint* j = joint(QeldScrewJointCreate, {a, b, c, d});
  QeldConstraintBodySetPosition(j, 1, 0.0, 4.0, 0.0);
  QeldConstraintBodySetPosition(j, 3, 0.0, 4.0, 0.0);
  QeldScrewJointSetRatio(j, 0.5);
  QeldScrewJointSetDifferential(j, -0.1);
  QeldScrewJointSetMinTorque(j, -7.0);
  QeldScrewJointSetMaxTorque(j, 7.0);
  ASSERT_EQ(build(j), 1);
  EXPECT_EQ(rows->rowFlags[0], kAngularLoss);
  EXPECT_EQ(rows->velocity[0], -0.1);
  EXPECT_EQ(rows->lower[0], -7.0);
  EXPECT_EQ(rows->upper[0], 7.0);
  expectJacobianRow(J(a, 0), {0, 0, 0, 1, 0, 0});
  expectJacobianRow(J(b, 0), {-0.5, 0, 0, 0, 0, 0.5});
  expectJacobianRow(J(c, 0), {0, 0, 0, -1, 0, 0});
  expectJacobianRow(J(d, 0), {0.5, 0, 0, 0, 0, -0.5});
}

// Three gears e, f, g against references c, d and h, ratios (1, 2, 3): J_i = ρ_i·x_i and the
// references −ρ_i·x_i. The row is angular even when every gear is linear; positional, the
// linear positions (p_i − p_{i+3})·x_i = 1, 1, −1 weigh to 1 + 2 − 3 = 0, so the offset
// o = 0.1 alone gives the target −o/τ = −0.6.
TEST_F(QeldcGearJointRowsTest, ADifferentialWeighsItsThreeGearsByTheirRatios) {
  QeldBody* e = body(5.0, 0.0, 0.0);
  QeldBody* g = body(6.0, 0.0, 0.0);
  QeldBaseConstraint* j = joint(QeldDifferentialJointCreate, {a, b, e, c, d, g});
  QeldDifferentialJointSetRatios(j, 1.0, 2.0, 3.0);
  ASSERT_EQ(build(j), 1);
  EXPECT_EQ(rows->rowFlags[0], kAngularLoss);
  EXPECT_EQ(rows->velocity[0], 0.0);
  const QeldBody* gears[3] = {a, b, e};
  const QeldBody* references[3] = {c, d, g};
  for (int i = 0; i < 3; ++i) {
    expectJacobianRow(J(gears[i], 0), {0, 0, 0, i + 1.0, 0, 0});
    expectJacobianRow(J(references[i], 0), {0, 0, 0, -(i + 1.0), 0, 0});
  }

  auto& diff = *static_cast<QeldDifferentialJointData*>(QeldConstraintGetKindData(j));
  for (int32_t& m : diff.motion) m = 0;
  diff.positional = 1;
  diff.positionOffset = 0.1;
  ASSERT_EQ(build(j), 1);
  EXPECT_EQ(rows->rowFlags[1], kAngularLoss);
  EXPECT_NEAR(rows->velocity[1], -0.6, 1e-12);
  expectJacobianRow(J(e, 0), {3, 0, 0, 0, 0, 0});
}

// Kind data written directly with values that mean nothing gives no row.
TEST_F(QeldcGearJointRowsTest, BuildersRefuseHeadersTheyCannotBuild) {
  QeldBaseConstraint* j = gear();
  QeldBaseConstraint* screwJoint = joint(QeldScrewJointCreate, {a, b, c, d});
  struct Case {
    std::function<int()> build;
    const char* message;
  };
  const Case cases[] = {
      {[&] { return QeldcAddScrewJoint(rows, &j->header, &params); },
       "QeldcAddScrewJoint: The header is of kind 16, not 18.\n"},
      {[&] { return QeldcAddGearRatio(nullptr, &j->header, &params); },
       "QeldcAddGearRatio: Row store or header is null.\n"},
      {[&] { data(j).referenceIndex[1] = 4; const int n = build(j); data(j).referenceIndex[1] = 1; return n; },
       "QeldcAddGearRatio: Reference slot 4 is not below the body count 4.\n"},
      {[&] { data(j).ratio = std::nan(""); return build(j); }, "QeldcAddGearRatio: Row 0 would not be finite.\n"},
      {[&] { QeldGearRatioSetUpdateMode(j, 1); data(j).ratio = 1.0; data(j).positionOffsetMeanLifetime = 0.0;
             data(j).positionOffset = 1.0; return build(j); },
       "QeldcAddGearRatio: Row 0 would not be finite.\n"},
      {[&] { static_cast<QeldScrewJointData*>(QeldConstraintGetKindData(screwJoint))->translationReferenceIndex = -1;
             return build(screwJoint); },
       "QeldcAddScrewJoint: Reference slot -1 is not below the body count 4.\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    ZyTest::LogCapture log;
    EXPECT_EQ(k.build(), 0);
    EXPECT_TRUE(log.contains(k.message, Zy::kLogDebug));
    EXPECT_EQ(rows->constraintCount, 0);
  }
}

// Two gears hinged to the world about parallel x axes, gear a motored at 1 rad/s, ratio 2 with
// world references: ω_a + 2·ω_b = 0 holds ω_b at −0.5 rad/s after 1 s.
TEST_F(QeldcGearJointRowsTest, AMotoredGearTurnsItsPartnerAtMinusHalfItsSpeedForRatioTwo) {
  for (QeldBody* gearBody : {a, b}) {
    QeldBaseConstraint* hinge = joint(QeldHingeCreate, {gearBody, nullptr});
    double p[3];
    QeldBodyGetPosition(gearBody, p);
    QeldConstraintSetPosition(hinge, p[0], p[1], p[2]);
    QeldConstraintSetAxes(hinge, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0);
    if (gearBody == a) QeldLimitSetMotor(QeldConstraintGetIndexedLimit(hinge, 0), 1.0, 100.0, -100.0);
  }
  QeldBaseConstraint* j = joint(QeldGearRatioCreate, {a, b});
  QeldGearRatioSetRatio(j, 2.0);
  for (int n = 0; n < 60; ++n) step();
  double wa[3], wb[3];
  QeldBodyGetAngularVelocity(a, wa);
  QeldBodyGetAngularVelocity(b, wb);
  EXPECT_NEAR(wa[0], 1.0, 1e-3);
  EXPECT_NEAR(wb[0], -0.5, 1e-3);
  EXPECT_NEAR(wb[1], 0.0, 1e-6);
  EXPECT_NEAR(wb[2], 0.0, 1e-6);
}

}  // namespace
