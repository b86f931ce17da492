// The constraint controllers on the angle of a hinge outside any universe, whose coordinate
// reads 0.25 rad through its offset: the base's stepping, setting and clamping, each subclass's
// writes into the coordinate, and the binding to the constraint, which ends when either of them
// is deleted.
#include <gtest/gtest.h>

#include <Zy/ZyConstraintController>
#include <Zy/ZyHinge>
#include <Zy/ZyLimitMotorController>
#include <Zy/ZyLockController>
#include <Zy/ZyLockVelocityController>
#include <Zy/ZyMotorController>
#include <Zy/ZyMotorForceController>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "support/LogCapture.h"

namespace {

using Zy::ZyConstraint;
using Zy::ZyConstraintController;

constexpr double kWhere = 0.25;

// The base's arithmetic alone.
class Plain : public ZyConstraintController {
 public:
  void notifyEvent(int event, double value) override { ZyConstraintController::notifyEvent(event, value); }
};

class ZyConstraintControllerTest : public ::testing::Test {
 protected:
  void SetUp() override { hinge.setCoordinateOffset(0, kWhere); }
  Zy::ZyHinge hinge;
};

TEST_F(ZyConstraintControllerTest, EventsStepSetAndResetTheValueWithinItsRange) {
  Plain c;
  c.init(&hinge, 0.5, -1.0, 1.0, 0);
  std::vector<double> seen;
  for (int k = 0; k < 3; ++k) {
    c.notifyEvent(ZyConstraintController::kIncrease, 0.0);
    seen.push_back(c.getCurrentValue());
  }
  EXPECT_EQ(seen, (std::vector<double>{0.5, 1.0, 1.0}));
  struct Case {
    double before;
    int event;
    double value;
    double after;
  };
  const std::vector<Case> cases = {
      {0.0, 2, 10.0, 1.0}, {0.5, 3, 0.0, 0.0},  {0.5, 7, 0.0, 0.5},
      {5.0, 7, 0.0, 1.0},  {0.0, 1, 0.0, -0.5}, {-1.0, 1, 0.0, -1.0},
  };
  for (const Case& k : cases) {
    c.reset(k.before);
    c.notifyEvent(k.event, k.value);
    EXPECT_EQ(c.getCurrentValue(), k.after) << "event " << k.event << " from " << k.before;
  }
}

TEST_F(ZyConstraintControllerTest, InitStoresTheRangeOrderedAndRefusesWhatItCannotBind) {
  Plain c;
  EXPECT_EQ(c.getConstraint(), nullptr);
  c.init(&hinge, 1.0, 2.0, -2.0, 0);
  EXPECT_EQ(c.getMinimum(), -2.0);
  EXPECT_EQ(c.getMaximum(), 2.0);
  EXPECT_EQ(c.getConstraint(), &hinge);
  ZyTest::LogCapture log;
  Zy::ZyHinge other;
  c.init(&other, 1.0, -5.0, 5.0, 1);
  c.init(nullptr, 1.0, -5.0, 5.0, 0);
  c.init(&other, std::numeric_limits<double>::quiet_NaN(), -5.0, 5.0, 0);
  EXPECT_TRUE(
      log.contains("ZyConstraintController::init: coordinate 1 is not in [0, 1) for constraint [].\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("ZyConstraintController::init: Constraint is null.\n", Zy::kLogDebug));
  EXPECT_EQ(log.size(), 3u);
  EXPECT_EQ(c.getConstraint(), &hinge);
  EXPECT_EQ(c.getMaximum(), 2.0);
}

// A constraint deleted first leaves the controller unbound, and its events do nothing; a
// controller bound anew, or deleted first, leaves no callback behind on the old constraint.
TEST(ZyConstraintControllerBinding, EndsWithEitherSide) {
  auto* first = new Zy::ZyHinge();
  auto* second = new Zy::ZyHinge();
  {
    Zy::ZyLockController c;
    c.notifyEvent(ZyConstraintController::kIncrease, 0.0);  // unbound: nothing
    EXPECT_EQ(c.getCurrentValue(), 0.0);
    c.init(first, 0.1, -1.0, 1.0, 0);
    c.init(second, 0.1, -1.0, 1.0, 0);
    delete first;  // its callback was dropped by the second init
    EXPECT_EQ(c.getConstraint(), second);
  }
  delete second;  // the controller's callback went with it
  auto* hinge = new Zy::ZyHinge();
  Zy::ZyLockController c;
  c.init(hinge, 0.1, -1.0, 1.0, 0);
  delete hinge;
  EXPECT_EQ(c.getConstraint(), nullptr);
  c.notifyEvent(ZyConstraintController::kIncrease, 0.0);
  EXPECT_EQ(c.getCurrentValue(), 0.0);
}

// A controller deleted by an earlier destruction callback of its constraint takes its own
// callback off, so that it is not run on the deleted controller (AddressSanitizer tells).
TEST(ZyConstraintControllerBinding, AControllerMayBeDeletedByItsConstraintsDestruction) {
  auto* hinge = new Zy::ZyHinge();
  auto* c = new Zy::ZyLockController();
  bool deleted = false;
  hinge->registerDestructionCallback([&] {
    delete c;
    deleted = true;
  });
  c->init(hinge, 0.1, -1.0, 1.0, 0);
  delete hinge;
  EXPECT_TRUE(deleted);
}

// Each subclass's init refuses in its own name; a stop that is neither the lower nor the upper
// one is refused, and the controller stays unbound.
TEST_F(ZyConstraintControllerTest, ASubclassRefusesInItsOwnName) {
  ZyTest::LogCapture log;
  Zy::ZyLockController lock;
  lock.init(&hinge, 0.1, -1.0, 1.0, 1);
  Zy::ZyLockVelocityController velocity;
  velocity.init(nullptr, 0.1, -1.0, 1.0, 0);
  Zy::ZyMotorForceController force;
  force.init(&hinge, std::numeric_limits<double>::quiet_NaN(), -1.0, 1.0, 0);
  Zy::ZyLimitMotorController stop;
  stop.init(&hinge, 0.1, -1.0, 1.0, static_cast<ZyConstraint::LimitEnum>(2), 0);
  EXPECT_TRUE(log.contains("ZyLockController::init: coordinate 1 is not in [0, 1) for constraint [].\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("ZyLockVelocityController::init: Constraint is null.\n", Zy::kLogDebug));
  EXPECT_TRUE(
      log.contains("ZyMotorForceController::init: step nan, minimum -1.79769e+308 or maximum 1.79769e+308 is NaN.\n",
                   Zy::kLogDebug));
  EXPECT_TRUE(
      log.contains("ZyLimitMotorController::init: stop 2 is neither the lower (0) nor the upper (1) one.\n", Zy::kLogDebug));
  EXPECT_EQ(log.size(), 4u);
  for (const ZyConstraintController* c : std::vector<const ZyConstraintController*>{&lock, &velocity, &force, &stop})
    EXPECT_EQ(c->getConstraint(), nullptr);
}

// A set event without a finite value is refused in the controller's name before anything is
// read or written: the motorized coordinate keeps its control, motor and lock, the controller
// its value.
TEST_F(ZyConstraintControllerTest, ARefusedEventChangesNeitherTheValueNorTheCoordinate) {
  struct Case {
    std::unique_ptr<ZyConstraintController> controller;
    const char* name;
  };
  std::vector<Case> cases;
  cases.push_back({std::make_unique<Plain>(), "ZyConstraintController"});
  cases.push_back({std::make_unique<Zy::ZyMotorForceController>(), "ZyMotorForceController"});
  cases.push_back({std::make_unique<Zy::ZyMotorController>(), "ZyMotorController"});
  cases.push_back({std::make_unique<Zy::ZyLockController>(), "ZyLockController"});
  cases.push_back({std::make_unique<Zy::ZyLockVelocityController>(), "ZyLockVelocityController"});
  cases.push_back({std::make_unique<Zy::ZyLimitMotorController>(), "ZyLimitMotorController"});
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    hinge.setMotorParameters(0, 0.4, 100.0, 0.0);
    hinge.setLockPosition(0, 0.3);
    ASSERT_TRUE(hinge.setControl(0, ZyConstraint::kMotorized) || hinge.isMotorized(0));
    k.controller->init(&hinge, 0.5, -1.0, 1.0, 0);
    k.controller->reset(0.75);
    ZyTest::LogCapture log;
    k.controller->notifyEvent(ZyConstraintController::kSet, std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(log.contains(std::string(k.name) + "::notifyEvent: value nan of a set event is not finite.\n",
                             Zy::kLogDebug));
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(k.controller->getCurrentValue(), 0.75);
    EXPECT_EQ(hinge.getControl(0), ZyConstraint::kMotorized);
    EXPECT_EQ(hinge.getMotorDesiredVelocity(0), 0.4);
    EXPECT_EQ(hinge.getLockPosition(0), 0.3);
  }
}

TEST_F(ZyConstraintControllerTest, AMotorForceControllerDrivesWithTheForceItIsGiven) {
  Zy::ZyMotorForceController c;
  c.init(&hinge, 1.0, -2.0, 3.0, 0);
  EXPECT_EQ(c.getMinimum(), -DBL_MAX);
  EXPECT_EQ(c.getMaximum(), DBL_MAX);
  c.notifyEvent(ZyConstraintController::kSet, 5.0);
  EXPECT_EQ(hinge.getControl(0), ZyConstraint::kMotorized);
  EXPECT_EQ(hinge.getMotorMinimumForce(0), 0.0);
  EXPECT_EQ(hinge.getMotorMaximumForce(0), 5.0);
  EXPECT_EQ(hinge.getMotorDesiredVelocity(0), 3.0);
  c.notifyEvent(ZyConstraintController::kSet, -5.0);
  EXPECT_EQ(hinge.getMotorMinimumForce(0), -5.0);
  EXPECT_EQ(hinge.getMotorMaximumForce(0), 0.0);
  EXPECT_EQ(hinge.getMotorDesiredVelocity(0), -2.0);
  c.notifyEvent(ZyConstraintController::kReset, 0.0);
  EXPECT_EQ(hinge.getControl(0), ZyConstraint::kFree);
  c.setLockAtZero(true);
  c.notifyEvent(ZyConstraintController::kSet, 1.0);
  c.notifyEvent(ZyConstraintController::kSet, 0.0);
  EXPECT_EQ(hinge.getControl(0), ZyConstraint::kLocked);
  EXPECT_DOUBLE_EQ(hinge.getLockPosition(0), kWhere);
}

// Motorized at 0.4 rad/s, a decrease of one step gives −0.6, slower than a step: with
// lock-when-slow the coordinate is locked where it is.
TEST_F(ZyConstraintControllerTest, AMotorControllerLocksWhenSlowerThanAStep) {
  hinge.setMotorParameters(0, 0.4, 100.0, 0.0);
  ASSERT_TRUE(hinge.setControl(0, ZyConstraint::kMotorized));
  Zy::ZyMotorController c;
  c.init(&hinge, 1.0, -10.0, 10.0, 0);
  c.setMaximumForce(20.0);
  c.setLockWhenSlow(true);
  c.notifyEvent(ZyConstraintController::kDecrease, 0.0);
  EXPECT_DOUBLE_EQ(c.getCurrentValue(), -0.6);
  EXPECT_EQ(hinge.getControl(0), ZyConstraint::kLocked);
  EXPECT_DOUBLE_EQ(hinge.getLockPosition(0), kWhere);
  // Without it, the motor runs at the value with the controller's force.
  c.setLockWhenSlow(false);
  c.notifyEvent(ZyConstraintController::kSet, 2.5);
  EXPECT_EQ(hinge.getControl(0), ZyConstraint::kMotorized);
  EXPECT_EQ(hinge.getMotorDesiredVelocity(0), 2.5);
  EXPECT_EQ(hinge.getMotorMaximumForce(0), 20.0);
  EXPECT_EQ(hinge.getMotorMinimumForce(0), -20.0);
}

TEST_F(ZyConstraintControllerTest, ALockControllerStepsFromTheLockPosition) {
  hinge.setLockPosition(0, 0.3);
  Zy::ZyLockController c;
  c.init(&hinge, 0.1, -1.0, 1.0, 0);
  EXPECT_EQ(c.getCurrentValue(), 0.3);
  hinge.setLockPosition(0, 0.5);
  c.notifyEvent(ZyConstraintController::kIncrease, 0.0);
  EXPECT_DOUBLE_EQ(hinge.getLockPosition(0), 0.6);
  EXPECT_EQ(hinge.getControl(0), ZyConstraint::kLocked);
}

// On a free coordinate the lock starts where the coordinate is; on a locked one it stays.
TEST_F(ZyConstraintControllerTest, ALockVelocityControllerSetsTheLockPositionOnce) {
  Zy::ZyLockVelocityController c;
  c.init(&hinge, 0.5, -1.0, 1.0, 0);
  c.setLockMaximumForce(50.0);
  c.notifyEvent(ZyConstraintController::kIncrease, 0.0);
  EXPECT_EQ(hinge.getControl(0), ZyConstraint::kLocked);
  EXPECT_EQ(hinge.getLockVelocity(0), 0.5);
  EXPECT_EQ(hinge.getLockMaximumForce(0), 50.0);
  EXPECT_DOUBLE_EQ(hinge.getLockPosition(0), kWhere);
  hinge.setCoordinateOffset(0, 0.75);
  c.notifyEvent(ZyConstraintController::kIncrease, 0.0);
  EXPECT_DOUBLE_EQ(hinge.getLockPosition(0), kWhere);
}

TEST_F(ZyConstraintControllerTest, ALimitMotorControllerMovesItsStop) {
  hinge.setLimitsActive(0, true);
  Zy::ZyLimitMotorController c;
  c.init(&hinge, 0.2, -1.0, 1.0, ZyConstraint::kUpperLimit, 0);
  c.notifyEvent(ZyConstraintController::kIncrease, 0.0);
  EXPECT_DOUBLE_EQ(hinge.getLimitVelocity(0, ZyConstraint::kUpperLimit), 0.2);
  EXPECT_EQ(hinge.getLimitVelocity(0, ZyConstraint::kLowerLimit), 0.0);
}

TEST(ZyConstraintControllerClassTypes, EachControllerIsOfItsOwnIdAndTheBases) {
  std::vector<std::pair<std::unique_ptr<ZyConstraintController>, int>> all;
  all.emplace_back(std::make_unique<Zy::ZyMotorForceController>(), 409);
  all.emplace_back(std::make_unique<Zy::ZyMotorController>(), 269);
  all.emplace_back(std::make_unique<Zy::ZyLockController>(), 270);
  all.emplace_back(std::make_unique<Zy::ZyLockVelocityController>(), 271);
  all.emplace_back(std::make_unique<Zy::ZyLimitMotorController>(), 272);
  for (const auto& [c, id] : all) {
    EXPECT_EQ(c->getExactClassType(), id);
    EXPECT_TRUE(c->isOfClassType(id));
    EXPECT_TRUE(c->isOfClassType(268));
    EXPECT_FALSE(c->isOfExactClassType(268));
    EXPECT_FALSE(c->isOfClassType(267));
  }
  Plain plain;
  EXPECT_TRUE(plain.isOfClassType(268));
  EXPECT_EQ(ZyConstraintController::getIDVector(), std::vector<int>{268});
  EXPECT_EQ(Zy::ZyMotorController::getIDVector(), (std::vector<int>{269, 268}));
}

}  // namespace
