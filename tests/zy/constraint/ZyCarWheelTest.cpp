// The car wheel: the subscriber and fast-spin axis its wheel axis gives the wheel part, the
// suspension spring, the offsets, the power steering's equality rule, and a 1 kg wheel on a
// static chassis (tests/support/AnchoredBoxScene.h) steered to 0.3 rad at 1 rad/s, at 60 Hz.
#include <Zy/ZyCarWheel>
#include <Zy/ZyFrictionDirectionPerpendicularToAxisSub>
#include <Zy/ZyPart>
#include <ZyFoundation/ZyNumeric.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>

#include "QeldBody.h"
#include "support/AnchoredBoxScene.h"
#include "support/LogCapture.h"

namespace {

using Vector = ZyMath::Vector3T<double>;
using Zy::FrictionDirectionSubscriber;
using Zy::ZyCarWheel;
using Zy::ZyConstraint;

constexpr int kSuspension = 0;
constexpr int kSteering = 2;
constexpr double kEps = Zy::ZY_SMALL_REAL<double>::epsilon;

const double kPosition[3] = {0.0, 0.0, 0.0};
const double kSteeringAxis[3] = {0.0, 0.0, 1.0};
const double kSpinAxis[3] = {0.0, 2.0, 0.0};

// The wheel part is turned a quarter turn about z: world y is its own x, so the subscriber's
// direction must come out as (1, 0, 0), not the world axis it was given.
class WheelAxis : public ::testing::Test {
 protected:
  void SetUp() override {
    const double h = std::sqrt(0.5);
    wheel.setOrientationQuaternion(h, 0.0, 0.0, h);
  }
  Vector referenceOf(const Zy::ZyPart& part) const {
    return part.getFrictionDirectionSubscriber()->getReferenceDirection();
  }
  Zy::ZyPart chassis{1.0};
  Zy::ZyPart wheel{1.0};
};

TEST_F(WheelAxis, SlotOnesAxesGiveTheWheelPartItsSubscriberAndFastSpinAxis) {
  ZyCarWheel joint;
  joint.setPartAttachmentAxes(1, kSteeringAxis, kSpinAxis);  // slot 1 empty: nothing to install
  joint.setPart(0, &chassis);
  joint.setPart(1, &wheel);
  EXPECT_EQ(wheel.getFrictionDirectionSubscriber(), nullptr) << "setting the part installs nothing";
  joint.setPartAttachmentAxes(0, kSteeringAxis, kSpinAxis);
  EXPECT_EQ(wheel.getFrictionDirectionSubscriber(), nullptr) << "slot 0's axes install nothing";
  EXPECT_EQ(chassis.getFrictionDirectionSubscriber(), nullptr);

  joint.setPartAttachmentAxes(1, kSteeringAxis, kSpinAxis);
  const FrictionDirectionSubscriber* first = wheel.getFrictionDirectionSubscriber();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->getFrictionDirectionType(), FrictionDirectionSubscriber::kFrictionDirectionPerpendicularToAxis);
  const Vector own = referenceOf(wheel);
  EXPECT_NEAR(own[0], 1.0, 1e-12);
  EXPECT_NEAR(own[1], 0.0, 1e-12);
  EXPECT_NEAR(own[2], 0.0, 1e-12);
  EXPECT_TRUE(wheel.getFastSpinAxisEnabled());
  EXPECT_NEAR((wheel.getFastSpinAxisRelative() - own).length(), 0.0, 1e-12);
  EXPECT_EQ(wheel.getQeldBody()->frictionDirectionData, first) << "the body calls the part's subscriber";

  // Again, in the part's own frame this time: the subscriber is replaced with the new axis.
  const double ownAxis[3] = {0.0, 0.0, 3.0}, ownSteering[3] = {1.0, 0.0, 0.0};
  joint.setPartAttachmentAxesRel(1, ownSteering, ownAxis);
  EXPECT_NEAR((referenceOf(wheel) - Vector(0.0, 0.0, 1.0)).length(), 0.0, 1e-12);
  EXPECT_NEAR((wheel.getFastSpinAxisRelative() - Vector(0.0, 0.0, 1.0)).length(), 0.0, 1e-12);
  joint.setPart(1, nullptr);
  EXPECT_NE(wheel.getFrictionDirectionSubscriber(), nullptr) << "the subscriber stays with the part";
}

TEST_F(WheelAxis, TheFullConstructorInstallsThroughTheSecondSlot) {
  ZyCarWheel joint(&chassis, &wheel, kPosition, kSteeringAxis, kSpinAxis);
  EXPECT_EQ(joint.getPart(1), &wheel);
  ASSERT_NE(wheel.getFrictionDirectionSubscriber(), nullptr);
  EXPECT_NEAR((referenceOf(wheel) - Vector(1.0, 0.0, 0.0)).length(), 0.0, 1e-12);
  EXPECT_EQ(chassis.getFrictionDirectionSubscriber(), nullptr);
}

// A stiffness of 0 leaves the suspension free and is read back as the softest spring, 1/DBL_MAX;
// a positive one locks it at the reference.
TEST(ZyCarWheel, SuspensionSpring) {
  ZyCarWheel joint;
  double k = -1.0, d = -1.0, r = -1.0;
  joint.setSuspensionParams(0.0, 7.0, 0.25);
  joint.getSuspensionParams(&k, &d, &r);
  EXPECT_EQ(k, 5.562684646268003e-309);
  EXPECT_EQ(k, 1.0 / DBL_MAX);
  EXPECT_EQ(d, 7.0);
  EXPECT_EQ(r, 0.25);
  EXPECT_EQ(joint.getControl(kSuspension), ZyConstraint::kFree);

  joint.setSuspensionParams(2.0e4, 300.0, -0.1);
  joint.getSuspensionParams(&k, &d, &r);
  EXPECT_DOUBLE_EQ(k, 2.0e4);
  EXPECT_EQ(d, 300.0);
  EXPECT_EQ(joint.getControl(kSuspension), ZyConstraint::kLocked);
  EXPECT_EQ(joint.getLockPosition(kSuspension), -0.1);

  ZyTest::LogCapture log;
  joint.getSuspensionParams(nullptr, &d, &r);
  EXPECT_TRUE(log.contains("ZyCarWheel::getSuspensionParams: Output is null.\n"));
}

// The offsets are stored only; a reset clears both; a value that is not finite is refused.
TEST(ZyCarWheel, OffsetsAreStoredAndClearedByAReset) {
  ZyCarWheel joint;
  EXPECT_EQ(joint.getLongitudinalOffset(), 0.0);
  joint.setLongitudinalOffset(0.3);
  joint.setTransversalOffset(-0.2);
  {
    ZyTest::LogCapture log(Zy::kLogDebug);
    joint.setTransversalOffset(NAN);
    EXPECT_EQ(log.size(), 1u);
  }
  EXPECT_EQ(joint.getLongitudinalOffset(), 0.3);
  EXPECT_EQ(joint.getTransversalOffset(), -0.2);
  joint._reset();
  EXPECT_EQ(joint.getLongitudinalOffset(), 0.0);
  EXPECT_EQ(joint.getTransversalOffset(), 0.0);
}

// A desired angle equal to the lock position (eps = 1e-12, relative unless one of them is within
// eps of 0) only locks a free steering; another one motorizes it toward the angle at the stored
// speed. The lock position starts at 0.
TEST(ZyCarWheel, PowerSteeringEqualityRule) {
  struct Case {
    const char* what;
    double lock;     // set before, on a free steering
    double desired;
    bool equal;
  };
  const Case cases[] = {
      {"absolute, at 0", 0.0, 0.5 * kEps, true},
      {"absolute, past eps", 0.0, 2.0 * kEps, false},
      {"relative, 1 + eps/2", 1.0, 1.0 + 0.5 * kEps, true},
      {"relative, 1 + 3 eps", 1.0, 1.0 + 3.0 * kEps, false},
      {"relative, -2 against 2", 2.0, -2.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZyCarWheel joint;
    joint.setLockPosition(kSteering, c.lock);
    joint.setMotorDesiredVelocity(kSteering, 0.7);
    joint.setPowerSteeringDesiredAngle(c.desired);
    EXPECT_TRUE(joint.getMotorStopAtLock(kSteering));
    EXPECT_EQ(joint.getControl(kSteering), c.equal ? ZyConstraint::kLocked : ZyConstraint::kMotorized);
    EXPECT_EQ(joint.getPowerSteeringDesiredAngle(), c.equal ? c.lock : c.desired);
    // At rest the current angle is 0: the motor turns toward the desired angle's side.
    EXPECT_EQ(joint.getMotorDesiredVelocity(kSteering), c.equal ? 0.7 : (c.desired > 0.0 ? 0.7 : -0.7));
  }
}

// An equal angle on a motorized steering keeps the controller and its velocity; the velocity's
// magnitude is kept between calls; the maximum force goes to the motor and the lock.
TEST(ZyCarWheel, PowerSteeringKeepsWhatAnEqualAngleDoesNotChange) {
  ZyCarWheel joint;
  joint.setPowerSteeringVelocity(-3.0);
  EXPECT_EQ(joint.getPowerSteeringVelocity(), 3.0);
  EXPECT_EQ(joint.getMotorDesiredVelocity(kSteering), -3.0) << "the lock (0) is not above the angle (0)";
  joint.setPowerSteeringDesiredAngle(0.4);
  EXPECT_EQ(joint.getControl(kSteering), ZyConstraint::kMotorized);
  EXPECT_EQ(joint.getMotorDesiredVelocity(kSteering), 3.0);
  joint.setPowerSteeringDesiredAngle(0.4);
  EXPECT_EQ(joint.getControl(kSteering), ZyConstraint::kMotorized);
  EXPECT_EQ(joint.getMotorDesiredVelocity(kSteering), 3.0);
  joint.setPowerSteeringDesiredAngle(-0.4);
  EXPECT_EQ(joint.getMotorDesiredVelocity(kSteering), -3.0);

  joint.setPowerSteeringParameters(2.0, 0.1, 500.0, 20.0, 40.0);
  EXPECT_EQ(joint.getPowerSteeringVelocity(), 2.0);
  EXPECT_EQ(joint.getMotorDesiredVelocity(kSteering), -2.0);
  EXPECT_EQ(joint.getPowerSteeringLoss(), 0.1);
  EXPECT_DOUBLE_EQ(joint.getPowerSteeringStiffness(), 500.0);
  EXPECT_DOUBLE_EQ(joint.getPowerSteeringDamping(), 20.0);
  EXPECT_EQ(joint.getPowerSteeringMaxForce(), 40.0);
  EXPECT_EQ(joint.getLockMaximumForce(kSteering), 40.0);

  ZyTest::LogCapture log;
  joint.setPowerSteeringDesiredAngle(NAN);
  EXPECT_TRUE(log.contains("ZyCarWheel::setPowerSteeringDesiredAngle: angle nan is not finite for constraint [].\n"));
  EXPECT_EQ(joint.getPowerSteeringDesiredAngle(), -0.4);
}

// A 1 kg wheel on a static chassis, the suspension locked rigidly, steering axis z, spin axis y:
// at 1 rad/s the steering reaches 0.3 rad in 0.3 s, switches to its lock there and holds it.
TEST(ZyCarWheel, PowerSteeringTurnsToTheDesiredAngleAndLocksThere) {
  AnchoredBox::Scene scene(0.0, 0.0, 0.0);
  auto* joint = scene.add(new ZyCarWheel(scene.anchor, scene.box, kPosition, kSteeringAxis, kSpinAxis));
  joint->setSuspensionParams(DBL_MAX, 0.0, 0.0);
  joint->setPowerSteeringVelocity(1.0);
  joint->setPowerSteeringDesiredAngle(0.3);
  EXPECT_EQ(joint->getControl(kSteering), ZyConstraint::kMotorized);
  scene.step(6);  // 0.1 s: still turning, at the motor's rate
  EXPECT_EQ(joint->getControl(kSteering), ZyConstraint::kMotorized);
  EXPECT_NEAR(joint->getPowerSteeringCurrentAngle(), 0.1, 0.02);
  scene.step(54);
  EXPECT_EQ(joint->getControl(kSteering), ZyConstraint::kLocked);
  EXPECT_NEAR(joint->getPowerSteeringCurrentAngle(), 0.3, 1e-3);
  EXPECT_NEAR(joint->getCoordinateCurrentPosition(kSuspension), 0.0, 1e-3) << "the suspension holds";
  const double* p = scene.box->getPosition();
  EXPECT_NEAR(std::hypot(p[0], p[1], p[2]), 0.0, 1e-3) << "the wheel stays on its mount";
  // Entering the universe and stepping left the wheel body calling the part's subscriber.
  ASSERT_NE(scene.box->getFrictionDirectionSubscriber(), nullptr);
  EXPECT_EQ(scene.box->getQeldBody()->frictionDirectionData, scene.box->getFrictionDirectionSubscriber());
}

}  // namespace
