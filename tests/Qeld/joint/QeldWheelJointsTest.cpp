// The car wheel's and the wheel constraint's own operations: the friction-direction callback
// that follows the wheel body, the frames, the suspension springs, stops and motors on the
// limits each operation names, the rates, the wheel table, and what each setter refuses.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "QelVector3.h"
#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "QeldConstraintKind.h"
#include "QeldContact.h"
#include "QeldJointKinds.h"
#include "QeldJoints.h"
#include "QeldLimit.h"
#include "QeldWheelJoints.h"
#include "QeldWorld.h"
#include "support/LogCapture.h"
#include "support/RefusalTable.h"

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// What both kinds have, by the kind's own names.
struct WheelKind {
  const char* name;
  int kind;
  QeldBaseConstraint* (*create)(QeldWorld*);
  void (*reset)(QeldBaseConstraint*);
  void (*setBodies)(QeldBaseConstraint*, QeldBody*, QeldBody*);
  void (*setPosition)(QeldBaseConstraint*, double, double, double);
  void (*setSteeringAxis)(QeldBaseConstraint*, double, double, double);
  void (*setHingeAxis)(QeldBaseConstraint*, double, double, double);
  void (*getSteeringAxis)(const QeldBaseConstraint*, double*);
  void (*getHingeAxis)(const QeldBaseConstraint*, double*);
  double (*steeringRate)(const QeldBaseConstraint*);
  double (*hingeRate)(const QeldBaseConstraint*);
  double (*suspensionRate)(const QeldBaseConstraint*);
};

const WheelKind kWheelKinds[] = {
    {"car wheel", kQeldKindCarWheel2, QeldCarWheel2Create, QeldCarWheel2Reset, QeldCarWheel2SetBodies,
     QeldCarWheel2SetPosition, QeldCarWheel2SetSteeringAxis, QeldCarWheel2SetHingeAxis, QeldCarWheel2GetSteeringAxis,
     QeldCarWheel2GetHingeAxis, QeldCarWheel2GetSteeringAngleRate, QeldCarWheel2GetHingeAngleRate,
     QeldCarWheel2GetSuspensionRate},
    {"wheel constraint", kQeldKindWheelConstraint, QeldWheelConstraintCreate, QeldWheelConstraintReset,
     QeldWheelConstraintSetBodies, QeldWheelConstraintSetPosition, QeldWheelConstraintSetSteeringAxis,
     QeldWheelConstraintSetHingeAxis, QeldWheelConstraintGetSteeringAxis, QeldWheelConstraintGetHingeAxis,
     QeldWheelConstraintGetSteeringAngleRate, QeldWheelConstraintGetHingeAngleRate, QeldWheelConstraintGetVerticalRate},
};

void expectVec(const double* v, double x, double y, double z, double tol = 1e-12) {
  EXPECT_NEAR(v[0], x, tol);
  EXPECT_NEAR(v[1], y, tol);
  EXPECT_NEAR(v[2], z, tol);
}

// A chassis at the origin and two wheel bodies, awake. wheel() makes a joint of the kind with
// the chassis and `first`, attached at (1, 0, 0), steering about z and spinning about y.
class QeldWheelJointsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world = QeldWorldCreate(8, 16);
    chassis = QeldBodyCreate(world);
    first = QeldBodyCreate(world);
    second = QeldBodyCreate(world);
    for (QeldBody* b : {chassis, first, second}) QeldBodyEnable(b, true);
    QeldBodySetPosition(first, 1.0, 0.0, 0.0);
    QeldBodySetPosition(second, 1.0, 0.0, 0.0);
  }
  void TearDown() override { QeldWorldDestroy(world); }

  QeldBaseConstraint* wheel(const WheelKind& k) {
    QeldBaseConstraint* c = k.create(world);
    EXPECT_NE(c, nullptr);
    k.setBodies(c, chassis, first);
    k.setPosition(c, 1.0, 0.0, 0.0);
    k.setSteeringAxis(c, 0.0, 0.0, 1.0);
    k.setHingeAxis(c, 0.0, 1.0, 0.0);
    return c;
  }
  static bool holdsCallbackOf(const QeldBody* body, QeldBaseConstraint* c) {
    return body->frictionDirectionCB == QeldBodyFrictionDirectionPerpendicularToAxisCB &&
           body->frictionDirectionData == c->header.frames[1] + 4;
  }
  static bool holdsNoCallback(const QeldBody* body) {
    return body->frictionDirectionCB == nullptr && body->frictionDirectionData == nullptr;
  }
  QeldcLimit* limit(QeldBaseConstraint* c, int i) { return QeldConstraintGetIndexedLimit(c, i); }

  QeldWorld* world = nullptr;
  QeldBody* chassis = nullptr;
  QeldBody* first = nullptr;
  QeldBody* second = nullptr;
};

// ---- The friction-direction callback ----

// The second wheel is turned a quarter about z, so its centre-of-mass frame is not the world's:
// the callback still reads the hinge as world y. Contacts with normals z, x and (0, 0.6, 0.8) get
// n × y = (−1, 0, 0), (0, 0, 1) and (−0.8, 0, 0)/0.8: across the hinge and in the contact plane.
TEST_F(QeldWheelJointsTest, OnlyTheNewWheelHoldsTheCallbackAndItsContactsRollAcrossTheHinge) {
  QeldBodySetQuaternion(second, std::sqrt(0.5), 0.0, 0.0, std::sqrt(0.5));
  for (const WheelKind& k : kWheelKinds) {
    SCOPED_TRACE(k.name);
    QeldBaseConstraint* c = wheel(k);
    EXPECT_TRUE(holdsCallbackOf(first, c));
    k.setBodies(c, chassis, second);
    EXPECT_TRUE(holdsNoCallback(first));
    EXPECT_TRUE(holdsCallbackOf(second, c));

    const double normals[3][3] = {{0.0, 0.0, 1.0}, {1.0, 0.0, 0.0}, {0.0, 0.6, 0.8}};
    const double expected[3][3] = {{-1.0, 0.0, 0.0}, {0.0, 0.0, 1.0}, {-1.0, 0.0, 0.0}};
    QeldContact* contacts[3];
    for (int i = 0; i < 3; ++i) {
      contacts[i] = QeldContactCreate(world);
      QeldContactSetNormal(contacts[i], normals[i][0], normals[i][1], normals[i][2]);
      if (i > 0) QeldContactSetNext(contacts[i - 1], contacts[i]);
    }
    second->frictionDirectionCB(second, contacts[0]);
    double hinge[3];
    k.getHingeAxis(c, hinge);
    expectVec(hinge, 0.0, 1.0, 0.0);
    for (int i = 0; i < 3; ++i) {
      double d[3];
      QeldContactGetDirection(contacts[i], d);
      expectVec(d, expected[i][0], expected[i][1], expected[i][2]);
      EXPECT_NEAR(QelVector3Dot(d, hinge), 0.0, 1e-12) << i;
      EXPECT_NEAR(QelVector3Dot(d, normals[i]), 0.0, 1e-12) << i;
    }
    k.setBodies(c, chassis, nullptr);
    EXPECT_TRUE(holdsNoCallback(second));
    for (QeldContact* contact : contacts) QeldContactDestroy(contact);
    QeldConstraintDestroy(c);
  }
}

// Each way the wheel body leaves the record takes the callback away, so that a record handed to
// a new joint from the pool is never read through the old wheel (a freed slot under ASan).
TEST_F(QeldWheelJointsTest, TheCallbackLeavesAWheelWhenTheRecordLetsItGo) {
  enum Then { kGone, kOnSecond, kKept };
  struct Way {
    const char* name;
    std::function<void(const WheelKind&, QeldBaseConstraint*)> leave;
    Then then;  // the record is gone, or kept with the callback on the second wheel, or kept
  };
  const Way ways[] = {
      {"reset", [](const WheelKind& k, QeldBaseConstraint* c) { k.reset(c); }, kKept},
      {"destroy", [](const WheelKind&, QeldBaseConstraint* c) { QeldConstraintDestroy(c); }, kGone},
      {"destroy of the wheel's joints",
       [&](const WheelKind&, QeldBaseConstraint*) { QeldBodyDestroyConstraints(first); }, kGone},
      {"set-body of slot 1", [&](const WheelKind&, QeldBaseConstraint* c) { QeldConstraintSetBody(c, 1, second); },
       kOnSecond},
      {"set-bodies", [&](const WheelKind&, QeldBaseConstraint* c) { QeldConstraintSetBodies(c, chassis, second); },
       kOnSecond},
  };
  for (const WheelKind& k : kWheelKinds) {
    for (const Way& way : ways) {
      SCOPED_TRACE(std::string(k.name) + ", " + way.name);
      QeldBaseConstraint* c = wheel(k);
      QeldConstraintEnable(c);
      ASSERT_TRUE(holdsCallbackOf(first, c));
      way.leave(k, c);
      EXPECT_TRUE(holdsNoCallback(first));
      // A joint made in the slot just given back writes its frames where the axis was.
      QeldBaseConstraint* reuse = QeldHingeCreate(world);
      QeldConstraintSetBodies(reuse, chassis, first);
      QeldConstraintBodySetAxes(reuse, 1, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0);
      EXPECT_TRUE(holdsNoCallback(first));
      if (way.then == kOnSecond) {
        EXPECT_TRUE(holdsCallbackOf(second, c));
      }
      if (way.then != kGone) QeldConstraintDestroy(c);
      EXPECT_TRUE(holdsNoCallback(second));
      QeldConstraintDestroy(reuse);
    }
  }
}

// A callback the wheel body got from elsewhere is not this record's to take; setting the same
// wheel again (as enabling does) leaves the record's own in place.
TEST_F(QeldWheelJointsTest, AnotherCallbackOnTheWheelStays) {
  static const double kOwnAxis[3] = {1.0, 0.0, 0.0};
  for (const WheelKind& k : kWheelKinds) {
    SCOPED_TRACE(k.name);
    QeldBaseConstraint* c = wheel(k);
    QeldConstraintEnable(c);
    QeldConstraintSetBody(c, 1, first);
    EXPECT_TRUE(holdsCallbackOf(first, c));
    QeldBodySetFrictionDirectionCB(first, QeldBodyFrictionDirectionParallelToAxisCB, const_cast<double*>(kOwnAxis));
    k.reset(c);
    EXPECT_EQ(first->frictionDirectionCB, QeldBodyFrictionDirectionParallelToAxisCB);
    EXPECT_EQ(first->frictionDirectionData, kOwnAxis);
    QeldConstraintDestroy(c);
    EXPECT_EQ(first->frictionDirectionData, kOwnAxis);
    QeldBodySetFrictionDirectionCB(first, nullptr, nullptr);
  }
}

// A disabled joint is not reached from its bodies, so destroying its wheel body leaves the joint
// pointing at the freed slot. Ending the joint then (reset, destroy) must neither read the freed
// record (ASan) nor take the callback from a body that got the slot since and carries another
// wheel's callback.
TEST_F(QeldWheelJointsTest, EndingAJointWhoseWheelBodyWasDestroyedLeavesTheSlotAlone) {
  enum End { kReset, kDestroy };
  for (const WheelKind& k : kWheelKinds) {
    for (End end : {kReset, kDestroy}) {
      SCOPED_TRACE(std::string(k.name) + (end == kReset ? ", reset" : ", destroy"));
      QeldBaseConstraint* c = wheel(k);
      QeldBody* gone = QeldBodyCreate(world);
      k.setBodies(c, chassis, gone);
      ASSERT_TRUE(holdsCallbackOf(gone, c));
      QeldBodyDestroy(gone);
      if (end == kReset) k.reset(c);
      QeldConstraintDestroy(c);

      c = wheel(k);
      gone = QeldBodyCreate(world);
      k.setBodies(c, chassis, gone);
      QeldBodyDestroy(gone);
      QeldBody* reused = QeldBodyCreate(world);
      QeldBaseConstraint* other = wheel(k);
      k.setBodies(other, chassis, reused);
      ASSERT_TRUE(holdsCallbackOf(reused, other));
      if (end == kReset) k.reset(c);
      QeldConstraintDestroy(c);
      EXPECT_TRUE(holdsCallbackOf(reused, other));
      QeldConstraintDestroy(other);
      QeldBodyDestroy(reused);
    }
  }
}

// The callback reads frame 1's hinge axis as a body-frame axis, while the frame lies in the
// centre-of-mass frame: a centre of mass moved off the body origin (not turned) leaves both the
// same, so the wheel's contacts still roll across the hinge. Wheel turned a quarter about x: the
// hinge y becomes world z; a contact normal x gets n × z = (0, −1, 0).
TEST_F(QeldWheelJointsTest, AShiftedCentreOfMassLeavesTheFrictionAcrossTheHinge) {
  const double s = std::sqrt(0.5);
  QeldBodySetQuaternion(second, s, s, 0.0, 0.0);
  double offset[16] = {1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.1, -0.2, 0.3, 1.0};
  QeldBodySetCenterOfMassRelativeTransform(second, offset);
  for (const WheelKind& k : kWheelKinds) {
    SCOPED_TRACE(k.name);
    QeldBaseConstraint* c = k.create(world);
    k.setBodies(c, chassis, second);
    k.setPosition(c, 1.0, 0.0, 0.0);
    k.setSteeringAxis(c, 1.0, 0.0, 0.0);
    k.setHingeAxis(c, 0.0, 0.0, 1.0);
    ASSERT_TRUE(holdsCallbackOf(second, c));
    QeldContact* contact = QeldContactCreate(world);
    QeldContactSetNormal(contact, 1.0, 0.0, 0.0);
    second->frictionDirectionCB(second, contact);
    double hinge[3], d[3];
    k.getHingeAxis(c, hinge);
    expectVec(hinge, 0.0, 0.0, 1.0);
    QeldContactGetDirection(contact, d);
    expectVec(d, 0.0, -1.0, 0.0);
    QeldContactDestroy(contact);
    QeldConstraintDestroy(c);
  }
}

// ---- Frames ----

TEST_F(QeldWheelJointsTest, AxesAreUnitInBothFramesWithTheThirdTheirCrossProduct) {
  for (const WheelKind& k : kWheelKinds) {
    SCOPED_TRACE(k.name);
    QeldBaseConstraint* c = wheel(k);
    k.setSteeringAxis(c, 0.0, 0.0, 0.0);  // no direction: the x axis
    k.setHingeAxis(c, 0.0, 0.0, 3.0);
    for (int i = 0; i < 2; ++i) {
      const double* F = c->header.frames[i];
      expectVec(F, 1.0, 0.0, 0.0);
      expectVec(F + 4, 0.0, 0.0, 1.0);
      expectVec(F + 8, 0.0, -1.0, 0.0);  // x × z
    }
    // The hinge axis as passed is the wheel's fast-spin axis.
    EXPECT_TRUE(QeldBodyIsFastSpinAxisSet(first));
    double spin[3];
    QeldBodyGetFastSpinAxis(first, spin);
    expectVec(spin, 0.0, 0.0, 1.0);
    double steering[3], hinge[3];
    k.getSteeringAxis(c, steering);
    k.getHingeAxis(c, hinge);
    expectVec(steering, 1.0, 0.0, 0.0);
    expectVec(hinge, 0.0, 0.0, 1.0);
  }
}

// Chassis at the origin, wheel at (1, 0, 0): the point (1, 2, 3) is (1, 2, 3) on the chassis and
// (0, 2, 3) on the wheel, and both frames stay rigid transforms.
TEST_F(QeldWheelJointsTest, ThePositionIsBothAttachmentPoints) {
  for (const WheelKind& k : kWheelKinds) {
    SCOPED_TRACE(k.name);
    QeldBaseConstraint* c = wheel(k);
    c->header.frames[0][15] = c->header.frames[1][15] = 0.0;
    k.setPosition(c, 1.0, 2.0, 3.0);
    expectVec(c->header.frames[0] + 12, 1.0, 2.0, 3.0);
    expectVec(c->header.frames[1] + 12, 0.0, 2.0, 3.0);
    EXPECT_EQ(c->header.frames[0][15], 1.0);
    EXPECT_EQ(c->header.frames[1][15], 1.0);
  }
}

// ---- Limits ----

// Every operation of the wheel constraint acts on the limit of its coordinate (vertical 0,
// lateral 1, steering and yaw 2, hinge 3), and the car wheel's on its own (suspension 0, hinge 1,
// steering 2): a motor speed of 7, a lock at 0.25 or a spring of 300 turns up in that record only.
TEST_F(QeldWheelJointsTest, EachOperationActsOnTheLimitOfItsCoordinate) {
  struct Case {
    const char* name;
    int kind;
    int limit;
    std::function<void(QeldBaseConstraint*)> set;
    std::function<double(const QeldcLimit&)> field;
    double expected;
  };
  auto motor = [](const QeldcLimit& l) { return l.motorVelocity; };
  auto lockAt = [](const QeldcLimit& l) { return l.controlMode == QELD_LIMIT_LOCKED ? l.lockPosition : -1.0; };
  auto spring = [](const QeldcLimit& l) { return QeldLimitGetLockSpringStiffness(&l); };
  auto upper = [](const QeldcLimit& l) { return l.upper.stop; };
  auto lower = [](const QeldcLimit& l) { return l.lower.stop; };
  auto active = [](const QeldcLimit& l) { return double(l.state); };
  const int car = kQeldKindCarWheel2, wc = kQeldKindWheelConstraint;
  const Case cases[] = {
      {"car steering motor", car, 2, [](auto c) { QeldCarWheel2SetSteeringLimitedForceMotor(c, 7, 1, -1); }, motor, 7},
      {"car hinge motor", car, 1, [](auto c) { QeldCarWheel2SetHingeLimitedForceMotor(c, 7, 1, -1); }, motor, 7},
      {"car steering angle", car, 2, [](auto c) { QeldCarWheel2SetSteeringAngle(c, 0.25); }, lockAt, 0.25},
      {"car suspension", car, 0, [](auto c) { QeldCarWheel2SetSuspension(c, 300, 1, 0.25); }, spring, 300},
      {"car steering high", car, 2, [](auto c) { QeldCarWheel2SetSteeringHiLimit(c, 0.25, 1, 0); }, upper, 0.25},
      {"car steering low", car, 2, [](auto c) { QeldCarWheel2SetSteeringLoLimit(c, -0.25, 1, 0); }, lower, -0.25},
      {"car suspension high", car, 0, [](auto c) { QeldCarWheel2SetSuspensionHiLimit(c, 0.25, 1, 0); }, upper, 0.25},
      {"car suspension low", car, 0, [](auto c) { QeldCarWheel2SetSuspensionLoLimit(c, -0.25, 1, 0); }, lower, -0.25},
      {"car steering stops", car, 2, [](auto c) { QeldCarWheel2ActivateSteeringLimit(c, 1); }, active, 1},
      {"car suspension stops", car, 0, [](auto c) { QeldCarWheel2ActivateSuspensionLimit(c, 1); }, active, 1},
      {"wheel steering motor", wc, 2, [](auto c) { QeldWheelConstraintSetSteeringLimitedForceMotor(c, 7, 1, -1); },
       motor, 7},
      {"wheel hinge motor", wc, 3, [](auto c) { QeldWheelConstraintSetHingeLimitedForceMotor(c, 7, 1, -1); }, motor, 7},
      {"wheel steering angle", wc, 2, [](auto c) { QeldWheelConstraintSetSteeringAngle(c, 0.25); }, lockAt, 0.25},
      {"wheel yaw", wc, 2, [](auto c) { QeldWheelConstraintSetYaw(c, 300, 1, 0.25); }, spring, 300},
      {"wheel vertical", wc, 0, [](auto c) { QeldWheelConstraintSetVertical(c, 300, 1, 0.25); }, spring, 300},
      {"wheel lateral", wc, 1, [](auto c) { QeldWheelConstraintSetLateral(c, 300, 1, 0.25); }, spring, 300},
      {"wheel steering high", wc, 2, [](auto c) { QeldWheelConstraintSetSteeringHiLimit(c, 0.25, 1, 0); }, upper, 0.25},
      {"wheel steering low", wc, 2, [](auto c) { QeldWheelConstraintSetSteeringLoLimit(c, -0.25, 1, 0); }, lower,
       -0.25},
      {"wheel vertical high", wc, 0, [](auto c) { QeldWheelConstraintSetVerticalHiLimit(c, 0.25, 1, 0); }, upper, 0.25},
      {"wheel vertical low", wc, 0, [](auto c) { QeldWheelConstraintSetVerticalLoLimit(c, -0.25, 1, 0); }, lower,
       -0.25},
      {"wheel lateral high", wc, 1, [](auto c) { QeldWheelConstraintSetLateralHiLimit(c, 0.25, 1, 0); }, upper, 0.25},
      {"wheel lateral low", wc, 1, [](auto c) { QeldWheelConstraintSetLateralLoLimit(c, -0.25, 1, 0); }, lower, -0.25},
      {"wheel steering stops", wc, 2, [](auto c) { QeldWheelConstraintActivateSteeringLimit(c, 1); }, active, 1},
      {"wheel vertical stops", wc, 0, [](auto c) { QeldWheelConstraintActivateVerticalLimit(c, 1); }, active, 1},
      {"wheel lateral stops", wc, 1, [](auto c) { QeldWheelConstraintActivateLateralLimit(c, 1); }, active, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    QeldBaseConstraint* c = k.kind == car ? QeldCarWheel2Create(world) : QeldWheelConstraintCreate(world);
    QeldcLimit untouched;
    QeldLimitReset(&untouched);
    const double before = k.field(untouched);
    k.set(c);
    for (int i = 0; i < c->limitCount; ++i) EXPECT_EQ(k.field(*limit(c, i)), i == k.limit ? k.expected : before) << i;
    QeldConstraintDestroy(c);
  }
}

// The getters read what the setters wrote, on both kinds.
TEST_F(QeldWheelJointsTest, GettersReadTheSettersValues) {
  QeldBaseConstraint* car = wheel(kWheelKinds[0]);
  QeldCarWheel2SetSteeringLimitedForceMotor(car, 1.5, -10.0, 10.0);
  QeldCarWheel2SetHingeLimitedForceMotor(car, -3.0, 4.0, -4.0);
  QeldCarWheel2SetSuspension(car, 1000.0, 50.0, 0.1);
  QeldCarWheel2SetSuspensionHiLimit(car, 0.2, DBL_MAX, 3.0);
  QeldCarWheel2SetSuspensionLoLimit(car, -0.3, -2000.0, -1.0);  // a stop takes |k| and |d|
  EXPECT_EQ(QeldCarWheel2GetSteeringMotorDesiredVelocity(car), 1.5);
  EXPECT_EQ(QeldCarWheel2GetSteeringMotorMaxForce(car), 10.0);
  EXPECT_EQ(QeldCarWheel2GetHingeMotorDesiredVelocity(car), -3.0);
  EXPECT_EQ(QeldCarWheel2GetHingeMotorMaxForce(car), 4.0);
  EXPECT_EQ(QeldCarWheel2GetSuspensionKp(car), 1000.0);
  EXPECT_EQ(QeldCarWheel2GetSuspensionKd(car), 50.0);
  EXPECT_EQ(QeldCarWheel2GetSuspensionReference(car), 0.1);
  EXPECT_EQ(QeldCarWheel2GetSuspensionHighLimit(car), 0.2);
  EXPECT_EQ(QeldCarWheel2GetSuspensionLowLimit(car), -0.3);
  EXPECT_EQ(limit(car, 0)->upper.compliance, 0.0);
  EXPECT_EQ(limit(car, 0)->upper.damping, 3.0);
  EXPECT_DOUBLE_EQ(limit(car, 0)->lower.compliance, 1.0 / 2000.0);
  EXPECT_EQ(limit(car, 0)->lower.damping, 1.0);
  EXPECT_EQ(limit(car, 0)->lockMaxForce, DBL_MAX);
  EXPECT_EQ(limit(car, 0)->lockMinForce, -DBL_MAX);
  EXPECT_EQ(QeldCarWheel2SuspensionLimitIsActive(car), 0);
  QeldCarWheel2ActivateSuspensionLimit(car, 1);
  EXPECT_EQ(QeldCarWheel2SuspensionLimitIsActive(car), 1);
  EXPECT_EQ(QeldCarWheel2SteeringLimitIsActive(car), 0);

  QeldBaseConstraint* wc = wheel(kWheelKinds[1]);
  QeldWheelConstraintSetVertical(wc, 800.0, 40.0, -0.05);
  QeldWheelConstraintSetLateral(wc, 5000.0, 20.0, 0.01);
  QeldWheelConstraintSetVerticalHiLimit(wc, 0.15, DBL_MAX, 0.0);
  QeldWheelConstraintSetVerticalLoLimit(wc, -0.15, DBL_MAX, 0.0);
  QeldWheelConstraintSetSteeringLimitedForceMotor(wc, 0.5, 30.0, -30.0);
  QeldWheelConstraintSetHingeLimitedForceMotor(wc, 12.0, 100.0, 0.0);
  EXPECT_EQ(QeldWheelConstraintGetVerticalKp(wc), 800.0);
  EXPECT_EQ(QeldWheelConstraintGetVerticalKd(wc), 40.0);
  EXPECT_EQ(QeldWheelConstraintGetVerticalReference(wc), -0.05);
  EXPECT_EQ(QeldWheelConstraintGetVerticalHighLimit(wc), 0.15);
  EXPECT_EQ(QeldWheelConstraintGetVerticalLowLimit(wc), -0.15);
  EXPECT_EQ(QeldWheelConstraintGetLateralKp(wc), 5000.0);
  EXPECT_EQ(QeldWheelConstraintGetLateralKd(wc), 20.0);
  EXPECT_EQ(QeldWheelConstraintGetLateralReference(wc), 0.01);
  EXPECT_EQ(QeldWheelConstraintGetSteeringMotorDesiredVelocity(wc), 0.5);
  EXPECT_EQ(QeldWheelConstraintGetSteeringMotorMaxForce(wc), 30.0);
  EXPECT_EQ(QeldWheelConstraintGetHingeMotorDesiredVelocity(wc), 12.0);
  EXPECT_EQ(QeldWheelConstraintGetHingeMotorMaxForce(wc), 100.0);
  EXPECT_EQ(QeldWheelConstraintVerticalLimitIsActive(wc), 0);
  QeldWheelConstraintActivateLateralLimit(wc, 1);
  EXPECT_EQ(QeldWheelConstraintLateralLimitIsActive(wc), 1);
  QeldWheelConstraintActivateSteeringLimit(wc, 1);
  EXPECT_EQ(QeldWheelConstraintSteeringLimitIsActive(wc), 1);
}

// A suspension without stiffness is free, its reference kept and its spring the softest.
TEST_F(QeldWheelJointsTest, ASuspensionOfStiffnessZeroIsFreeAtItsReference) {
  QeldBaseConstraint* car = wheel(kWheelKinds[0]);
  QeldCarWheel2SetSuspension(car, 1000.0, 50.0, 0.1);
  EXPECT_TRUE(QeldLimitIsLocked(limit(car, 0)));
  QeldCarWheel2SetSuspension(car, 0.0, 7.0, 0.3);
  EXPECT_TRUE(QeldLimitIsFree(limit(car, 0)));
  EXPECT_EQ(limit(car, 0)->lockPosition, 0.3);
  EXPECT_EQ(limit(car, 0)->lockCompliance, DBL_MAX);
  EXPECT_EQ(QeldCarWheel2GetSuspensionKp(car), 1.0 / DBL_MAX);  // the reciprocal of the compliance
  EXPECT_EQ(QeldCarWheel2GetSuspensionKd(car), 7.0);
  // The limit's own getter answers 0 for that spring.
  EXPECT_EQ(QeldLimitGetLockSpringStiffness(limit(car, 0)), 0.0);

  // The wheel constraint's three springs read back the same way.
  QeldBaseConstraint* wc = wheel(kWheelKinds[1]);
  QeldWheelConstraintSetVertical(wc, 0.0, 1.0, 0.0);
  QeldWheelConstraintSetLateral(wc, 0.0, 1.0, 0.0);
  QeldWheelConstraintSetYaw(wc, 0.0, 1.0, 0.0);
  EXPECT_EQ(QeldWheelConstraintGetVerticalKp(wc), 1.0 / DBL_MAX);
  EXPECT_EQ(QeldWheelConstraintGetLateralKp(wc), 1.0 / DBL_MAX);
  EXPECT_EQ(QeldWheelConstraintGetYawKp(wc), 1.0 / DBL_MAX);
  QeldWheelConstraintSetVertical(wc, DBL_MAX, 1.0, 0.0);
  EXPECT_EQ(QeldWheelConstraintGetVerticalKp(wc), DBL_MAX);
}

// The steering angle is a lock at that angle; the steering lock one at the angle last measured.
// The wheel constraint's yaw spring locks the same coordinate with a spring.
TEST_F(QeldWheelJointsTest, TheSteeringAngleLocksTheSteering) {
  QeldBaseConstraint* car = wheel(kWheelKinds[0]);
  QeldCarWheel2SetSteeringAngle(car, 0.3);
  EXPECT_EQ(QeldCarWheel2GetDesiredSteeringAngle(car), 0.3);
  EXPECT_EQ(QeldCarWheel2IsSteeringLocked(car), 1);
  QeldConstraintLimitSetInternalPosition(car, 2, -0.2);
  QeldCarWheel2SetSteeringLock(car);
  EXPECT_EQ(QeldCarWheel2GetDesiredSteeringAngle(car), -0.2);

  QeldBaseConstraint* wc = wheel(kWheelKinds[1]);
  QeldWheelConstraintSetYaw(wc, 500.0, 5.0, 0.0);
  EXPECT_EQ(QeldWheelConstraintIsSteeringLocked(wc), 1);
  EXPECT_EQ(QeldWheelConstraintGetDesiredSteeringAngle(wc), 0.0);
  EXPECT_EQ(QeldWheelConstraintGetYawKp(wc), 500.0);
  EXPECT_EQ(QeldWheelConstraintGetYawKd(wc), 5.0);
  QeldConstraintLimitSetInternalPosition(wc, 2, 0.4);
  QeldWheelConstraintSetSteeringLock(wc);
  EXPECT_EQ(QeldWheelConstraintGetDesiredSteeringAngle(wc), 0.4);
}

// ---- Coordinates and rates ----

// The wheel turned 0.3 rad about the hinge y (relative to the chassis) reads 0.3 whatever the
// limit stored; the suspension height is d·x0 = 0.05 for a wheel 0.05 below its chassis point.
TEST_F(QeldWheelJointsTest, TheHingeAngleIsMeasuredAndTheHeightReported) {
  for (const WheelKind& k : kWheelKinds) {
    SCOPED_TRACE(k.name);
    QeldBaseConstraint* c = wheel(k);
    const double t = 0.3;
    QeldBodySetQuaternion(first, std::cos(t / 2), 0.0, std::sin(t / 2), 0.0);
    QeldBodySetPosition(first, 1.0, 0.0, -0.05);
    const int hinge = k.kind == kQeldKindCarWheel2 ? 1 : 3;
    QeldConstraintLimitSetInternalPosition(c, hinge, 2.0);
    const double angle =
        k.kind == kQeldKindCarWheel2 ? QeldCarWheel2GetHingeAngle(c) : QeldWheelConstraintGetHingeAngle(c);
    EXPECT_NEAR(std::fabs(angle), t, 1e-12);
    const double height =
        k.kind == kQeldKindCarWheel2 ? QeldCarWheel2GetSuspensionHeight(c) : QeldWheelConstraintGetVerticalHeight(c);
    EXPECT_NEAR(height, 0.05, 1e-12);
    QeldBodySetQuaternion(first, 1.0, 0.0, 0.0, 0.0);
    QeldBodySetPosition(first, 1.0, 0.0, 0.0);
  }
}

// Steering about z, hinge y, chassis attachment r = (1, 0, 0); chassis v = (0, 0, 1),
// ω = (0, 2, 5), wheel v = (0, 0, 0.5), ω = (0, 3, 4):
//   steering rate (ω1 − ω0)·z = 4 − 5 = −1;  hinge rate (ω1 − ω0)·y = 3 − 2 = 1;
//   suspension rate z·(V0 − V1) + W0·(r × z) = 0.5 + (0, 2, 5)·(0, −1, 0) = −1.5.
// With the chassis asleep (no solver body) the steering rate is the wheel's alone, 4, and the
// hinge rate, read from the bodies, stays 1.
TEST_F(QeldWheelJointsTest, RatesFollowTheBodiesVelocities) {
  for (const WheelKind& k : kWheelKinds) {
    SCOPED_TRACE(k.name);
    QeldBaseConstraint* c = wheel(k);
    QeldConstraintEnable(c);
    QeldBodySetLinearVelocity(chassis, 0.0, 0.0, 1.0);
    QeldBodySetAngularVelocity(chassis, 0.0, 2.0, 5.0);
    QeldBodySetLinearVelocity(first, 0.0, 0.0, 0.5);
    QeldBodySetAngularVelocity(first, 0.0, 3.0, 4.0);
    EXPECT_NEAR(k.steeringRate(c), -1.0, 1e-12);
    EXPECT_NEAR(k.hingeRate(c), 1.0, 1e-12);
    EXPECT_NEAR(k.suspensionRate(c), -1.5, 1e-12);
    QeldBodyDisable(chassis, false);
    ASSERT_EQ(c->header.solverBodies[0], nullptr);
    EXPECT_NEAR(k.steeringRate(c), 4.0, 1e-12);
    EXPECT_NEAR(k.hingeRate(c), 1.0, 1e-12);
    QeldBodyEnable(chassis, true);
    QeldConstraintDestroy(c);
  }
}

// ---- The wheel table ----

TEST_F(QeldWheelJointsTest, AWheelTableIsBorrowedAndCountZeroClearsIt) {
  QeldBaseConstraint* wc = wheel(kWheelKinds[1]);
  const double keys[3] = {-0.1, 0.0, 0.1}, zero[3] = {};
  const double* columns[6] = {keys, zero, zero, zero, zero, zero};
  QeldWheelConstraintSetWheelTable(wc, 3, columns);
  const auto* table = static_cast<const QeldWheelConstraintData*>(QeldConstraintGetKindData(wc));
  EXPECT_EQ(table->tableRowCount, 3);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(table->tableColumns[k], columns[k]) << k;
  QeldWheelConstraintSetWheelTable(wc, 0, nullptr);
  EXPECT_EQ(table->tableRowCount, 0);
  EXPECT_EQ(table->tableColumns[0], nullptr);
  // The reset gives the record back without the borrowed columns.
  QeldWheelConstraintSetWheelTable(wc, 3, columns);
  QeldWheelConstraintReset(wc);
  EXPECT_EQ(table->tableRowCount, 0);
  EXPECT_EQ(table->tableColumns[5], nullptr);
}

// ---- Refusals ----

TEST_F(QeldWheelJointsTest, CarWheelSettersRefuseValuesWithoutMeaning) {
  QeldBaseConstraint* c = wheel(kWheelKinds[0]);
  QeldBodySetPosition(chassis, -1e308, 0.0, 0.0);
  auto stop = [&](int i, bool upper) { return upper ? limit(c, i)->upper.stop : limit(c, i)->lower.stop; };
  const ZyTest::Refusal cases[] = {
      {"QeldCarWheel2SetSteeringLimitedForceMotor: Values must be finite.\n",
       [&] { QeldCarWheel2SetSteeringLimitedForceMotor(c, kNan, 1.0, -1.0); },
       [&] { return QeldCarWheel2GetSteeringMotorDesiredVelocity(c); }},
      {"QeldCarWheel2SetHingeLimitedForceMotor: Values must be finite.\n",
       [&] { QeldCarWheel2SetHingeLimitedForceMotor(c, 1.0, kInf, -1.0); },
       [&] { return QeldCarWheel2GetHingeMotorMaxForce(c); }},
      {"QeldCarWheel2SetSteeringAngle: Values must be finite.\n", [&] { QeldCarWheel2SetSteeringAngle(c, kNan); },
       [&] { return QeldCarWheel2GetDesiredSteeringAngle(c); }},
      {"QeldCarWheel2SetSteeringHiLimit: Values must be finite.\n",
       [&] { QeldCarWheel2SetSteeringHiLimit(c, kNan, 1.0, 1.0); }, [&] { return stop(2, true); }},
      {"QeldCarWheel2SetSteeringLoLimit: Values must be finite.\n",
       [&] { QeldCarWheel2SetSteeringLoLimit(c, 0.1, 1.0, -kInf); }, [&] { return stop(2, false); }},
      {"QeldCarWheel2SetSuspensionHiLimit: Values must be finite.\n",
       [&] { QeldCarWheel2SetSuspensionHiLimit(c, 0.1, kInf, 1.0); },
       [&] { return QeldCarWheel2GetSuspensionHighLimit(c); }},
      {"QeldCarWheel2SetSuspensionLoLimit: Values must be finite.\n",
       [&] { QeldCarWheel2SetSuspensionLoLimit(c, kNan, 1.0, 1.0); },
       [&] { return QeldCarWheel2GetSuspensionLowLimit(c); }},
      {"QeldCarWheel2SetSuspension: Stiffness must not be negative.\n",
       [&] { QeldCarWheel2SetSuspension(c, -1.0, 1.0, 0.0); }, [&] { return QeldCarWheel2GetSuspensionKp(c); }},
      {"QeldCarWheel2SetSuspension: The stiffness is too small to give a finite compliance.\n",
       [&] { QeldCarWheel2SetSuspension(c, std::numeric_limits<double>::denorm_min(), 1.0, 0.0); },
       [&] { return QeldCarWheel2GetSuspensionKp(c); }},
      {"QeldCarWheel2SetSuspension: Damping must not be negative.\n",
       [&] { QeldCarWheel2SetSuspension(c, 10.0, -1.0, 0.0); }, [&] { return QeldCarWheel2GetSuspensionKd(c); }},
      {"QeldCarWheel2SetSuspension: Values must be finite.\n", [&] { QeldCarWheel2SetSuspension(c, 10.0, 1.0, kNan); },
       [&] { return QeldCarWheel2GetSuspensionReference(c); }},
      {"QeldCarWheel2SetPosition: Values must be finite.\n", [&] { QeldCarWheel2SetPosition(c, 0.0, kNan, 0.0); },
       [&] { return c->header.frames[1][13]; }},
      {"QeldCarWheel2SetPosition: The point would not be finite in the body's frame.\n",
       [&] { QeldCarWheel2SetPosition(c, 1e308, 0.0, 0.0); }, [&] { return c->header.frames[1][12]; }},
      {"QeldCarWheel2SetSteeringAxis: Values must be finite.\n",
       [&] { QeldCarWheel2SetSteeringAxis(c, 0.0, kInf, 0.0); }, [&] { return c->header.frames[0][2]; }},
      {"QeldCarWheel2SetHingeAxis: Values must be finite.\n", [&] { QeldCarWheel2SetHingeAxis(c, kNan, 1.0, 0.0); },
       [&] { return c->header.frames[1][5]; }},
  };
  ZyTest::expectRefused(cases, c, static_cast<size_t>(QeldJointKindRecordSize(kQeldKindCarWheel2)));
}

// The wheel constraint's own setters and its table; the prepared table (three ascending keys)
// stays as it was after each refusal.
TEST_F(QeldWheelJointsTest, WheelConstraintSettersRefuseValuesWithoutMeaning) {
  QeldBaseConstraint* c = wheel(kWheelKinds[1]);
  const double keys[3] = {-0.1, 0.0, 0.1}, flat[3] = {0.0, 0.0, 0.0}, equal[3] = {0.0, 0.0, 0.1};
  const double descending[3] = {0.1, 0.0, -0.1}, withNan[3] = {0.0, kNan, 0.0};
  const double* good[6] = {keys, flat, flat, flat, flat, flat};
  const double* nullColumn[6] = {keys, flat, flat, nullptr, flat, flat};
  const double* equalKeys[6] = {equal, flat, flat, flat, flat, flat};
  const double* downKeys[6] = {descending, flat, flat, flat, flat, flat};
  const double* nanValue[6] = {keys, flat, flat, flat, withNan, flat};
  const auto* table = static_cast<const QeldWheelConstraintData*>(QeldConstraintGetKindData(c));
  auto rowCount = [&] { return double(table->tableRowCount); };
  const ZyTest::Refusal cases[] = {
      {"QeldWheelConstraintSetWheelTable: Row count 1 is not 0 or at least 2.\n",
       [&] { QeldWheelConstraintSetWheelTable(c, 1, good); }, rowCount},
      {"QeldWheelConstraintSetWheelTable: Row count -2 is not 0 or at least 2.\n",
       [&] { QeldWheelConstraintSetWheelTable(c, -2, good); }, rowCount},
      {"QeldWheelConstraintSetWheelTable: Column array is null.\n",
       [&] { QeldWheelConstraintSetWheelTable(c, 3, nullptr); }, rowCount},
      {"QeldWheelConstraintSetWheelTable: Column 3 is null.\n",
       [&] { QeldWheelConstraintSetWheelTable(c, 3, nullColumn); }, rowCount},
      {"QeldWheelConstraintSetWheelTable: Key 1 is not above key 0.\n",
       [&] { QeldWheelConstraintSetWheelTable(c, 3, equalKeys); }, rowCount},
      {"QeldWheelConstraintSetWheelTable: Key 1 is not above key 0.\n",
       [&] { QeldWheelConstraintSetWheelTable(c, 3, downKeys); }, rowCount},
      {"QeldWheelConstraintSetWheelTable: Column 4 holds a value that is not finite.\n",
       [&] { QeldWheelConstraintSetWheelTable(c, 3, nanValue); }, rowCount},
      {"QeldWheelConstraintSetYaw: Stiffness must not be negative.\n",
       [&] { QeldWheelConstraintSetYaw(c, -5.0, 1.0, 0.0); }, [&] { return QeldWheelConstraintGetYawKp(c); }},
      {"QeldWheelConstraintSetLateral: Damping must not be negative.\n",
       [&] { QeldWheelConstraintSetLateral(c, 5.0, -1.0, 0.0); }, [&] { return QeldWheelConstraintGetLateralKd(c); }},
      {"QeldWheelConstraintSetVertical: Values must be finite.\n",
       [&] { QeldWheelConstraintSetVertical(c, 5.0, 1.0, kInf); },
       [&] { return QeldWheelConstraintGetVerticalReference(c); }},
      {"QeldWheelConstraintSetLateralHiLimit: Values must be finite.\n",
       [&] { QeldWheelConstraintSetLateralHiLimit(c, kNan, 1.0, 0.0); }, [&] { return limit(c, 1)->upper.stop; }},
      {"QeldWheelConstraintSetVerticalLoLimit: Values must be finite.\n",
       [&] { QeldWheelConstraintSetVerticalLoLimit(c, 0.0, kNan, 0.0); },
       [&] { return limit(c, 0)->lower.compliance; }},
      {"QeldWheelConstraintSetHingeLimitedForceMotor: Values must be finite.\n",
       [&] { QeldWheelConstraintSetHingeLimitedForceMotor(c, kInf, 1.0, 0.0); },
       [&] { return QeldWheelConstraintGetHingeMotorDesiredVelocity(c); }},
      {"QeldWheelConstraintSetSteeringAngle: Values must be finite.\n",
       [&] { QeldWheelConstraintSetSteeringAngle(c, -kInf); },
       [&] { return QeldWheelConstraintGetDesiredSteeringAngle(c); }},
      {"QeldWheelConstraintSetHingeAxis: Values must be finite.\n",
       [&] { QeldWheelConstraintSetHingeAxis(c, 0.0, 0.0, kNan); }, [&] { return c->header.frames[0][6]; }},
  };
  ZyTest::expectRefused(cases, c, static_cast<size_t>(QeldJointKindRecordSize(kQeldKindWheelConstraint)),
                        [&] { QeldWheelConstraintSetWheelTable(c, 3, good); });
}

// Another kind, a null joint and a null output are refused in the operation's name; nothing of
// the other record changes.
TEST_F(QeldWheelJointsTest, OperationsRefuseOtherKindsAndNullRecords) {
  QeldBaseConstraint* hinge = QeldHingeCreate(world);
  QeldBaseConstraint* car = wheel(kWheelKinds[0]);
  QeldBaseConstraint* wc = wheel(kWheelKinds[1]);
  struct Case {
    const char* message;
    std::function<void()> call;
  };
  double out[3];
  const double* columns[6] = {};
  const Case cases[] = {
      {"QeldCarWheel2SetBodies: Constraint of kind 1 is not of kind 3 (CarWheel2).\n",
       [&] { QeldCarWheel2SetBodies(hinge, chassis, first); }},
      {"QeldCarWheel2SetSuspension: Constraint of kind 4 is not of kind 3 (CarWheel2).\n",
       [&] { QeldCarWheel2SetSuspension(wc, 1.0, 1.0, 0.0); }},
      {"QeldWheelConstraintSetYaw: Constraint of kind 3 is not of kind 4 (WheelConstraint).\n",
       [&] { QeldWheelConstraintSetYaw(car, 1.0, 1.0, 0.0); }},
      {"QeldWheelConstraintSetWheelTable: Constraint of kind 3 is not of kind 4 (WheelConstraint).\n",
       [&] { QeldWheelConstraintSetWheelTable(car, 0, columns); }},
      {"QeldWheelConstraintGetHingeAngle: Constraint is null.\n", [&] { QeldWheelConstraintGetHingeAngle(nullptr); }},
      {"QeldCarWheel2GetSuspensionRate: Constraint is null.\n", [&] { QeldCarWheel2GetSuspensionRate(nullptr); }},
      {"QeldCarWheel2GetSteeringAxis: Output is null.\n", [&] { QeldCarWheel2GetSteeringAxis(car, nullptr); }},
      {"QeldWheelConstraintGetHingeAxis: Constraint is null.\n",
       [&] { QeldWheelConstraintGetHingeAxis(nullptr, out); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    ZyTest::LogCapture log;
    k.call();
    EXPECT_TRUE(log.contains(k.message, Zy::kLogDebug));
    EXPECT_EQ(log.size(), 1u);
  }
  EXPECT_EQ(hinge->bodies[0], nullptr);
  EXPECT_TRUE(QeldLimitIsFree(limit(wc, 0)));
}

}  // namespace
