/*
 * Checks the operations that belong to single joint kinds: finding a limit by its coordinate, and
 * setting and reading angles, stiffness, distances and axes. A test creates its joint in a fresh
 * world, calls an operation, and compares the result with the fields stored in the record or with
 * what the matching getter returns. Stiffness is stored as its reciprocal, the compliance, so
 * several checks follow a value in both directions. The refusal tests first give the joint valid
 * settings, then run tables that pair a bad call with its expected message and a reader for the
 * setting that must survive.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "support/LogCapture.h"
#include "support/RefusalTable.h"
#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldConstraintKind.h"
#include "QeldJointKinds.h"
#include "QeldJointOperations.h"
#include "QeldJoints.h"
#include "QeldLimit.h"
#include "QeldWorld.h"

namespace {

// The tolerance is absolute and applies to each component, which leaves room for rounding in
// turned or normalised axes.
void expectVec(const double* v, double x, double y, double z) {
  EXPECT_NEAR(v[0], x, 1e-12);
  EXPECT_NEAR(v[1], y, 1e-12);
  EXPECT_NEAR(v[2], z, 1e-12);
}

// Gives each test its own world with two bodies. The tests do not destroy the joints they create;
// TearDown destroys the world as a whole.
class QeldJointOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world = QeldWorldCreate(4, 8);
    a = QeldBodyCreate(world);
    b = QeldBodyCreate(world);
  }
  void TearDown() override { QeldWorldDestroy(world); }

  QeldWorld* world = nullptr;
  QeldBody* a = nullptr;
  QeldBody* b = nullptr;
  // Non-finite arguments for the refusal tables. They need a check of their own: nan fails every
  // ordered comparison, so a test such as value < 0 would let it through.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
};

// Each getter gives the record of the coordinate it names.
TEST_F(QeldJointOperationsTest, LimitGettersGiveTheirCoordinate) {
  QeldBaseConstraint* a1p3 = QeldA1P3JointCreate(world);
  QeldBaseConstraint* a2p3 = QeldA2P3JointCreate(world);
  QeldBaseConstraint* cylindrical = QeldCylindricalCreate(world);
  QeldBaseConstraint* motor = QeldMotorJointCreate(world);
  // A row pairs a getter's result with the index of the same limit in the joint's list and the
  // values its record should hold: axis is compared with axisIndex, slot with referenceSlot.
  struct Case {
    QeldcLimit* limit;
    QeldBaseConstraint* joint;
    int index, type, axis, slot;
  };
  // The linear getters of A1P3 and A2P3 take an index among all limits of the joint, so the axis
  // is that index less the number of angular limits before it: index 3 of A1P3 gives axis 3 - 1 =
  // 2, index 4 of A2P3 gives 4 - 2 = 2. The cylindrical joint has the opposite order, its linear
  // limit at 0 and its angular one at 1.
  const Case cases[] = {
      {QeldA1P3JointGetRotationalLimit(a1p3), a1p3, 0, QELD_LIMIT_ANGULAR, 0, 0},
      {QeldA1P3JointGetLinearLimit(a1p3, 1), a1p3, 1, QELD_LIMIT_LINEAR, 0, 0},
      {QeldA1P3JointGetLinearLimit(a1p3, 3), a1p3, 3, QELD_LIMIT_LINEAR, 2, 0},
      {QeldA2P3JointGetRotationalLimit(a2p3, 1), a2p3, 1, QELD_LIMIT_ANGULAR, 1, 1},
      {QeldA2P3JointGetLinearLimit(a2p3, 2), a2p3, 2, QELD_LIMIT_LINEAR, 0, 0},
      {QeldA2P3JointGetLinearLimit(a2p3, 4), a2p3, 4, QELD_LIMIT_LINEAR, 2, 0},
      {QeldCylindricalGetLinearLimit(cylindrical), cylindrical, 0, QELD_LIMIT_LINEAR, 0, 0},
      {QeldCylindricalGetRotationalLimit(cylindrical), cylindrical, 1, QELD_LIMIT_ANGULAR, 0, 0},
      {QeldMotorJointGetRotationalLimit(motor), motor, 0, QELD_LIMIT_ANGULAR, 0, 0},
  };
  for (const Case& k : cases) {
    // A null limit has to stop the test, because the checks below read through the pointer.
    ASSERT_NE(k.limit, nullptr);
    // Addresses are compared, not contents: the getter has to hand out the joint's own record, so
    // that changes made through it reach the joint.
    EXPECT_EQ(k.limit, QeldConstraintGetIndexedLimit(k.joint, k.index));
    EXPECT_EQ(k.limit->type, k.type);
    EXPECT_EQ(k.limit->axisIndex, k.axis);
    EXPECT_EQ(k.limit->referenceSlot, k.slot);
  }
  // An index outside the getter's range returns null and logs the accepted range. That range is
  // counted in the joint's own indices, so for the linear limits of A2P3 it is 2 to 4, after the
  // rotations 0 and 1.
  ZyTest::LogCapture log;
  EXPECT_EQ(QeldA1P3JointGetLinearLimit(a1p3, 0), nullptr);  // the angular one
  EXPECT_EQ(QeldA2P3JointGetLinearLimit(a2p3, 5), nullptr);
  EXPECT_EQ(QeldA2P3JointGetRotationalLimit(a2p3, 2), nullptr);
  EXPECT_EQ(QeldCylindricalGetRotationalLimit(QeldBSJointCreate(world)), nullptr);  // no such limit
  EXPECT_EQ(QeldMotorJointGetRotationalLimit(nullptr), nullptr);
  EXPECT_TRUE(log.contains("QeldA1P3JointGetLinearLimit: No limit 0 here (1 to 3).\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QeldA2P3JointGetLinearLimit: No limit 5 here (2 to 4).\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QeldA2P3JointGetRotationalLimit: No limit 2 here (0 to 1).\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QeldCylindricalGetRotationalLimit: No limit 1 here (1 to 1).\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QeldMotorJointGetRotationalLimit: Constraint is null.\n", Zy::kLogDebug));
}

TEST_F(QeldJointOperationsTest, Angular3RotationIsAFlag) {
  // Rotation is off on a new joint, and the last call shows that the flag can be cleared again.
  QeldBaseConstraint* joint = QeldAngular3Create(world);
  EXPECT_EQ(QeldAngular3RotationIsEnabled(joint), 0);
  QeldAngular3EnableRotation(joint, 1);
  EXPECT_EQ(QeldAngular3RotationIsEnabled(joint), 1);
  QeldAngular3EnableRotation(joint, 0);
  EXPECT_EQ(QeldAngular3RotationIsEnabled(joint), 0);
}

// The axes of a turned body are given in world coordinates.
TEST_F(QeldJointOperationsTest, TheUniversalsAxesAreReadInTheWorld) {
  QeldBaseConstraint* joint = QeldUniversalCreate(world);
  QeldConstraintSetBodies(joint, a, b);
  // Neither body has been turned yet, so these world directions are also the directions relative
  // to the bodies.
  QeldConstraintBodySetAxis(joint, 0, 0, 0, 1);
  QeldConstraintBodySetAxis(joint, 1, 0, 1, 0);
  // A quarter turn of body 0 about x after the axes were set carries its axis from z to -y.
  QeldBodySetQuaternion(a, std::sqrt(0.5), std::sqrt(0.5), 0, 0);
  double axis[3];
  QeldUniversalGetAxis(joint, 0, axis);
  expectVec(axis, 0, -1, 0);
  // Body 1 was not turned, so its axis comes back as it was set.
  QeldUniversalGetAxis(joint, 1, axis);
  expectVec(axis, 0, 1, 0);
  ZyTest::LogCapture log;
  // Both calls are refused. The buffer still holds the answer for slot 1, and the last check shows
  // that the request for slot 2 did not overwrite it.
  QeldUniversalGetAxis(joint, 2, axis);
  QeldUniversalGetAxis(joint, 0, nullptr);
  EXPECT_TRUE(log.contains("QeldUniversalGetAxis: Slot 2 is not 0 or 1.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QeldUniversalGetAxis: Output is null.\n", Zy::kLogDebug));
  expectVec(axis, 0, 1, 0);
}

TEST_F(QeldJointOperationsTest, TheConeLimitStoresItsHalfAngleWithItsCosine) {
  QeldBaseConstraint* cone = QeldConeLimitCreate(world);
  // The cosine is a second stored field derived from the half angle, so a set has to update both.
  // The test reads the record directly to see that they stay in step.
  const auto* d = static_cast<const QeldConeLimitData*>(QeldConstraintGetKindData(cone));
  EXPECT_EQ(QeldConeLimitGetConeHalfAngle(cone), std::numbers::pi);
  // An exact comparison works here, since the cosine of the double nearest to pi rounds to -1.
  EXPECT_EQ(d->cosHalfAngle, -1.0);
  QeldConeLimitSetConeHalfAngle(cone, 0.0);
  EXPECT_EQ(QeldConeLimitGetConeHalfAngle(cone), 0.0);
  EXPECT_EQ(d->cosHalfAngle, 1.0);
  QeldConeLimitSetConeHalfAngle(cone, std::numbers::pi / 3);
  // pi / 3 is rounded in binary, so its cosine may miss 0.5 in the last digit.
  EXPECT_NEAR(d->cosHalfAngle, 0.5, 1e-15);

  EXPECT_EQ(QeldConeLimitGetStiffness(cone), DBL_MAX);  // rigid
  // The record keeps 1 / 100 = 0.01 and the getter inverts it again. Two divisions may round,
  // hence the looser comparison for the value read back.
  QeldConeLimitSetStiffness(cone, 100.0);
  EXPECT_EQ(d->compliance, 0.01);
  EXPECT_DOUBLE_EQ(QeldConeLimitGetStiffness(cone), 100.0);
  // DBL_MAX means rigid and has to be stored as a compliance of exactly 0. A plain division would
  // leave about 5.6e-309, which is tiny but not zero.
  QeldConeLimitSetStiffness(cone, DBL_MAX);
  EXPECT_EQ(d->compliance, 0.0);
  EXPECT_EQ(QeldConeLimitGetStiffness(cone), DBL_MAX);
  // Damping is not inverted: it reads back as it was given, and starts at DBL_MAX.
  EXPECT_EQ(QeldConeLimitGetDamping(cone), DBL_MAX);
  QeldConeLimitSetDamping(cone, 4.0);
  EXPECT_EQ(QeldConeLimitGetDamping(cone), 4.0);
}

TEST_F(QeldJointOperationsTest, TheDistanceIsStored) {
  QeldBaseConstraint* joint = QeldDistanceCreate(world);
  // A new joint holds a distance of zero until one is set.
  EXPECT_EQ(QeldDistanceGetDistance(joint), 0.0);
  QeldDistanceSetDistance(joint, 2.5);
  EXPECT_EQ(QeldDistanceGetDistance(joint), 2.5);
}

// The axis points from body 1 to the point; both attachments sit at body 0.
TEST_F(QeldJointOperationsTest, Linear1SetPositionAimsFromBodyOneAtThePoint) {
  QeldBaseConstraint* joint = QeldLinear1Create(world);
  QeldBodySetPosition(a, 4, 0, 0);
  QeldBodySetPosition(b, 1, 2, 3);
  QeldConstraintSetBodies(joint, a, b);
  struct Case {
    double p[3], axis[3];
  };
  // The axis is the point minus the position of body 1, normalised. In the last row (4, 6, 3) -
  // (1, 2, 3) = (3, 4, 0) has length 5 and gives (0.6, 0.8, 0). In the first row the difference is
  // zero and cannot be normalised; the x axis is expected there.
  const Case cases[] = {
      {{1, 2, 3}, {1, 0, 0}},   // at body 1: no direction
      {{1, 5, 3}, {0, 1, 0}},
      {{1, 2, -1}, {0, 0, -1}},
      {{4, 6, 3}, {0.6, 0.8, 0}},
  };
  for (const Case& k : cases) {
    QeldLinear1SetPosition(joint, k.p[0], k.p[1], k.p[2]);
    double axis[3], p[3];
    // Both slots must report the same world axis and the same attachment, the position of body 0
    // at (4, 0, 0), whatever point was aimed at.
    for (int slot = 0; slot < 2; ++slot) {
      QeldConstraintBodyGetAxis(joint, slot, axis);
      expectVec(axis, k.axis[0], k.axis[1], k.axis[2]);
      QeldConstraintBodyGetPosition(joint, slot, p);
      expectVec(p, 4, 0, 0);
    }
  }
  // Without body 1 the direction is the point itself.
  QeldConstraintSetBody(joint, 1, nullptr);
  QeldLinear1SetPosition(joint, 0, 0, 7);
  double axis[3];
  QeldConstraintBodyGetAxis(joint, 0, axis);
  expectVec(axis, 0, 0, 1);
}

TEST_F(QeldJointOperationsTest, TheSpringsSettingsAreItsLimitsLock) {
  QeldBaseConstraint* spring = QeldSpringCreate(world);
  // The spring has no separate storage for these settings: its setters write the lock fields of
  // limit 0, which are read here beside the getters.
  const QeldcLimit* l = QeldConstraintGetIndexedLimit(spring, 0);
  QeldSpringSetNaturalLength(spring, 1.5);
  QeldSpringSetStiffness(spring, 200.0);
  QeldSpringSetDamping(spring, 3.0);
  QeldSpringSetMaxSpringForce(spring, 50.0);
  EXPECT_EQ(l->lockPosition, 1.5);
  // As with the cone limit, the stiffness is held as its reciprocal: 1 / 200 = 0.005.
  EXPECT_EQ(l->lockCompliance, 1.0 / 200.0);
  EXPECT_EQ(l->lockDamping, 3.0);
  EXPECT_EQ(l->lockMaxForce, 50.0);
  EXPECT_EQ(QeldSpringGetNaturalLength(spring), 1.5);
  EXPECT_DOUBLE_EQ(QeldSpringGetStiffness(spring), 200.0);
  EXPECT_EQ(QeldSpringGetDamping(spring), 3.0);
  EXPECT_EQ(QeldSpringGetMaxSpringForce(spring), 50.0);
  // Rigid and the softest both round-trip.
  QeldSpringSetStiffness(spring, DBL_MAX);
  EXPECT_EQ(l->lockCompliance, 0.0);
  EXPECT_EQ(QeldSpringGetStiffness(spring), DBL_MAX);
  // Zero has no finite reciprocal, yet it is a valid stiffness for a spring and must read back as
  // exactly 0. The cone limit refuses the same value.
  QeldSpringSetStiffness(spring, 0.0);
  EXPECT_EQ(QeldSpringGetStiffness(spring), 0.0);
  // The length is the distance found at the last row build.
  QeldConstraintGetLimits(spring)[0].position = 1.25;
  // No step runs in this test, so the position was written by hand. The getter has to return it
  // and not the natural length of 1.5.
  EXPECT_EQ(QeldSpringGetLength(spring), 1.25);
}

// On another kind the spring's setters change nothing and its getters read 0.
TEST_F(QeldJointOperationsTest, SpringOperationsOnAHingeDoNothing) {
  QeldBaseConstraint* hinge = QeldHingeCreate(world);
  QeldcLimit* l = QeldConstraintGetIndexedLimit(hinge, 0);
  // Gives the hinge's limit a lock with values of its own, so that a setter writing to it would
  // show in the byte comparison below.
  QeldLimitSetLock(l, 0.5, -7.0, 7.0);
  const QeldcLimit before = *l;
  ZyTest::LogCapture log;
  QeldSpringSetNaturalLength(hinge, 1.0);
  QeldSpringSetStiffness(hinge, 10.0);
  QeldSpringSetDamping(hinge, 1.0);
  QeldSpringSetMaxSpringForce(hinge, 1.0);
  // The hinge's limit holds a lock too, so a getter that skipped the kind check would return
  // values from it instead of 0.
  EXPECT_EQ(QeldSpringGetNaturalLength(hinge), 0.0);
  EXPECT_EQ(QeldSpringGetStiffness(hinge), 0.0);
  EXPECT_EQ(QeldSpringGetDamping(hinge), 0.0);
  EXPECT_EQ(QeldSpringGetMaxSpringForce(hinge), 0.0);
  EXPECT_EQ(QeldSpringGetLength(hinge), 0.0);
  EXPECT_EQ(std::memcmp(&before, l, sizeof before), 0);
  EXPECT_TRUE(log.contains("QeldSpringGetMaxSpringForce: Constraint of kind 1 is not of kind 14 (Spring).\n",
                           Zy::kLogDebug));
  // Four setters and five getters were called on the wrong kind, and each logs exactly one
  // message.
  EXPECT_EQ(log.size(), 9u);
}

// Values that mean nothing to a joint's settings: one message each, the old value kept and no
// byte of the record changed.
TEST_F(QeldJointOperationsTest, ConeLimitValuesWithoutMeaningAreRefused) {
  QeldBaseConstraint* cone = QeldConeLimitCreate(world);
  // The settings differ from those of a new cone limit, so a refused call that fell back to the
  // defaults would be noticed too.
  QeldConeLimitSetConeHalfAngle(cone, 0.5);
  QeldConeLimitSetStiffness(cone, 10.0);
  QeldConeLimitSetDamping(cone, 2.0);
  QeldBaseConstraint* hinge = QeldHingeCreate(world);
  // Each reader returns the setting that its row tries to change; the hinge and null rows watch
  // the cone as well, though the call does not name it.
  auto angle = [&] { return QeldConeLimitGetConeHalfAngle(cone); };
  auto stiffness = [&] { return QeldConeLimitGetStiffness(cone); };
  auto damping = [&] { return QeldConeLimitGetDamping(cone); };
  // Infinite stiffness is refused although DBL_MAX is accepted as rigid. The value 1e-320 is
  // positive and finite, but its reciprocal of about 1e320 exceeds DBL_MAX, so it needs its own
  // check after the sign check. The angle 4 lies just above pi, about 3.14.
  const ZyTest::Refusal cases[] = {
      {"QeldConeLimitSetConeHalfAngle: Values must be finite.\n", [&] { QeldConeLimitSetConeHalfAngle(cone, nan); },
       angle},
      {"QeldConeLimitSetConeHalfAngle: Half angle -0.1 is not in [0, pi].\n",
       [&] { QeldConeLimitSetConeHalfAngle(cone, -0.1); }, angle},
      {"QeldConeLimitSetConeHalfAngle: Half angle 4 is not in [0, pi].\n",
       [&] { QeldConeLimitSetConeHalfAngle(cone, 4.0); }, angle},
      {"QeldConeLimitSetConeHalfAngle: Constraint of kind 1 is not of kind 15 (ConeLimit).\n",
       [&] { QeldConeLimitSetConeHalfAngle(hinge, 0.2); }, angle},
      {"QeldConeLimitSetConeHalfAngle: Constraint is null.\n", [&] { QeldConeLimitSetConeHalfAngle(nullptr, 0.2); },
       angle},
      {"QeldConeLimitSetStiffness: Values must be finite.\n", [&] { QeldConeLimitSetStiffness(cone, inf); },
       stiffness},
      {"QeldConeLimitSetStiffness: Stiffness must be positive.\n", [&] { QeldConeLimitSetStiffness(cone, 0.0); },
       stiffness},
      {"QeldConeLimitSetStiffness: Stiffness must be positive.\n", [&] { QeldConeLimitSetStiffness(cone, -5.0); },
       stiffness},
      {"QeldConeLimitSetStiffness: The stiffness is too small to give a finite compliance.\n",
       [&] { QeldConeLimitSetStiffness(cone, 1e-320); }, stiffness},
      {"QeldConeLimitSetDamping: Values must be finite.\n", [&] { QeldConeLimitSetDamping(cone, nan); }, damping},
      {"QeldConeLimitSetDamping: Damping must not be negative.\n", [&] { QeldConeLimitSetDamping(cone, -1.0); },
       damping},
  };
  // The size is that of this kind's whole record, so the comparison is not limited to the one
  // setting a row reads.
  ZyTest::expectRefused(cases, cone, static_cast<size_t>(QeldJointKindRecordSize(kQeldKindConeLimit)));
}

TEST_F(QeldJointOperationsTest, DistanceAndAngular3ValuesWithoutMeaningAreRefused) {
  QeldBaseConstraint* joint = QeldDistanceCreate(world);
  QeldDistanceSetDistance(joint, 1.0);
  QeldBaseConstraint* angular3 = QeldAngular3Create(world);
  auto distance = [&] { return QeldDistanceGetDistance(joint); };
  // The last row calls the setter on the Angular3 joint while the distance joint is the record
  // being watched.
  const ZyTest::Refusal cases[] = {
      {"QeldDistanceSetDistance: Values must be finite.\n", [&] { QeldDistanceSetDistance(joint, -inf); }, distance},
      {"QeldDistanceSetDistance: Distance must not be negative.\n", [&] { QeldDistanceSetDistance(joint, -0.5); },
       distance},
      {"QeldDistanceSetDistance: Constraint of kind 13 is not of kind 23 (Distance).\n",
       [&] { QeldDistanceSetDistance(angular3, 0.5); }, distance},
  };
  ZyTest::expectRefused(cases, joint, static_cast<size_t>(QeldJointKindRecordSize(kQeldKindDistance)));
  // Here the roles are swapped: the refused call goes to the distance joint, whose bytes are
  // compared, while the reader looks at the flag of the Angular3 joint.
  const ZyTest::Refusal flags[] = {
      {"QeldAngular3EnableRotation: Constraint of kind 23 is not of kind 13 (Angular3).\n",
       [&] { QeldAngular3EnableRotation(joint, 1); }, [&] { return QeldAngular3RotationIsEnabled(angular3); }},
  };
  ZyTest::expectRefused(flags, joint, static_cast<size_t>(QeldJointKindRecordSize(kQeldKindDistance)));
}

TEST_F(QeldJointOperationsTest, SpringValuesWithoutMeaningAreRefused) {
  QeldBaseConstraint* spring = QeldSpringCreate(world);
  QeldSpringSetNaturalLength(spring, 1.0);
  QeldSpringSetStiffness(spring, 100.0);
  QeldSpringSetDamping(spring, 2.0);
  QeldSpringSetMaxSpringForce(spring, 30.0);
  auto length = [&] { return QeldSpringGetNaturalLength(spring); };
  auto stiffness = [&] { return QeldSpringGetStiffness(spring); };
  auto damping = [&] { return QeldSpringGetDamping(spring); };
  auto force = [&] { return QeldSpringGetMaxSpringForce(spring); };
  // Zero stiffness is absent because a spring accepts it; only negative, non-finite and too small
  // positive values are refused. For 1e-320 the compliance would overflow to infinity.
  const ZyTest::Refusal cases[] = {
      {"QeldSpringSetNaturalLength: Values must be finite.\n", [&] { QeldSpringSetNaturalLength(spring, nan); },
       length},
      {"QeldSpringSetNaturalLength: Natural length must not be negative.\n",
       [&] { QeldSpringSetNaturalLength(spring, -1.0); }, length},
      {"QeldSpringSetStiffness: Values must be finite.\n", [&] { QeldSpringSetStiffness(spring, inf); }, stiffness},
      {"QeldSpringSetStiffness: Stiffness must not be negative.\n", [&] { QeldSpringSetStiffness(spring, -3.0); },
       stiffness},
      {"QeldSpringSetStiffness: The stiffness is too small to give a finite compliance.\n",
       [&] { QeldSpringSetStiffness(spring, 1e-320); }, stiffness},
      {"QeldSpringSetDamping: Values must be finite.\n", [&] { QeldSpringSetDamping(spring, nan); }, damping},
      {"QeldSpringSetDamping: Damping must not be negative.\n", [&] { QeldSpringSetDamping(spring, -2.0); }, damping},
      {"QeldSpringSetMaxSpringForce: Values must be finite.\n", [&] { QeldSpringSetMaxSpringForce(spring, inf); },
       force},
      {"QeldSpringSetMaxSpringForce: Maximum force must not be negative.\n",
       [&] { QeldSpringSetMaxSpringForce(spring, -1.0); }, force},
      {"QeldSpringSetMaxSpringForce: Constraint is null.\n", [&] { QeldSpringSetMaxSpringForce(nullptr, 1.0); },
       force},
  };
  ZyTest::expectRefused(cases, spring, static_cast<size_t>(QeldJointKindRecordSize(kQeldKindSpring)));
}

TEST_F(QeldJointOperationsTest, Linear1SetPositionRefusesWhatItCannotAim) {
  QeldBaseConstraint* joint = QeldLinear1Create(world);
  // Puts body 1 at the negative end of the double range, so that the distance to a finite point
  // can overflow later in this test.
  QeldBodySetPosition(b, -DBL_MAX, 0, 0);
  QeldConstraintSetBody(joint, 1, b);
  // Gives slot 1 a known axis along y, which the refused calls below must leave alone.
  QeldConstraintBodySetAxis(joint, 1, 0, 1, 0);
  // Reads the stored frame of slot 1 directly, without going through an axis getter.
  auto axisY = [&] { return joint->header.frames[1][1]; };
  // This table has to run while slot 0 is empty. Both attachments are placed at body 0, so a body
  // in slot 1 alone is not enough, whereas an empty slot 1 is allowed.
  const ZyTest::Refusal cases[] = {
      {"QeldLinear1SetPosition: Slot 0 holds no body.\n", [&] { QeldLinear1SetPosition(joint, 1, 0, 0); }, axisY},
  };
  ZyTest::expectRefused(cases, joint, static_cast<size_t>(QeldJointKindRecordSize(kQeldKindLinear1)));
  QeldConstraintSetBody(joint, 0, a);
  // In the second row each argument is finite, but DBL_MAX - (-DBL_MAX) overflows to infinity, so
  // checking the arguments alone would not catch it.
  const ZyTest::Refusal withBody[] = {
      {"QeldLinear1SetPosition: Values must be finite.\n", [&] { QeldLinear1SetPosition(joint, nan, 0, 0); }, axisY},
      {"QeldLinear1SetPosition: The direction would not be finite.\n",
       [&] { QeldLinear1SetPosition(joint, DBL_MAX, 0, 0); }, axisY},
      {"QeldLinear1SetPosition: Constraint is null.\n", [&] { QeldLinear1SetPosition(nullptr, 1, 0, 0); }, axisY},
  };
  ZyTest::expectRefused(withBody, joint, static_cast<size_t>(QeldJointKindRecordSize(kQeldKindLinear1)));
}

}  // namespace
