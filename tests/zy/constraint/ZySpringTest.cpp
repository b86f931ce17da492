// The spring: its defaults and reset, its setters' refusals, the natural length taken from the
// attachment points, its state, and a 1 kg bob on a spring of 100 N/m under gravity, stepped at
// 60 Hz, whose period is 2π·sqrt(m/k) = 0.6283 s.
#include <gtest/gtest.h>

#include <Zy/ZySpring>
#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "QeldBaseConstraint.h"
#include "support/BobScene.h"
#include "support/LogCapture.h"

namespace {

using Zy::ZySpring;

TEST(ZySpring, NewAndAfterAResetItIsRigidWithoutLengthOrDamping) {
  ZySpring spring;
  EXPECT_EQ(spring.getNaturalLength(), 0.0);
  EXPECT_EQ(spring.getStiffness(), DBL_MAX);
  EXPECT_EQ(spring.getDamping(), 0.0);
  EXPECT_EQ(spring.getConstraintEquationCount(), 0);
  EXPECT_TRUE(spring.isLocked(0));
  spring.setNaturalLength(2.0);
  spring.setStiffness(100.0);
  spring.setDamping(3.0);
  EXPECT_EQ(spring.getNaturalLength(), 2.0);
  EXPECT_NEAR(spring.getStiffness(), 100.0, 1e-12);
  EXPECT_EQ(spring.getDamping(), 3.0);
  spring._reset();
  EXPECT_EQ(spring.getNaturalLength(), 0.0);
  EXPECT_EQ(spring.getStiffness(), DBL_MAX);
  EXPECT_EQ(spring.getDamping(), 0.0);
  EXPECT_TRUE(spring.isLocked(0));
  EXPECT_EQ(spring.getQeldConstraint()->owner, &spring);
  spring.setStiffness(DBL_MAX);
  EXPECT_EQ(spring.getStiffness(), DBL_MAX);
}

// A stiffness of 0 or below would reach the solver as an infinite or negative compliance.
TEST(ZySpring, SettingsWithoutMeaningAreRefusedAndTheOldValueStays) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  ZySpring spring;
  spring.setNaturalLength(1.5);
  spring.setStiffness(50.0);
  spring.setDamping(2.0);
  struct Case {
    void (ZySpring::*set)(double);
    double value;
    const char* message;  // null: only that some message came
  };
  const std::vector<Case> cases = {
      {&ZySpring::setStiffness, 0.0, "ZySpring::setStiffness: stiffness 0 must be > 0 and finite for constraint [].\n"},
      {&ZySpring::setStiffness, -10.0,
       "ZySpring::setStiffness: stiffness -10 must be > 0 and finite for constraint [].\n"},
      {&ZySpring::setStiffness, nan, nullptr},
      {&ZySpring::setStiffness, inf, nullptr},
      {&ZySpring::setDamping, -1.0,
       "ZySpring::setDamping: damping -1 must be finite and not negative for constraint [].\n"},
      {&ZySpring::setDamping, nan, nullptr},
      {&ZySpring::setNaturalLength, -2.0,
       "ZySpring::setNaturalLength: natural length -2 must be finite and not negative for constraint [].\n"},
      {&ZySpring::setNaturalLength, inf, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ZyTest::LogCapture log;
    (spring.*c.set)(c.value);
    if (c.message)
      EXPECT_TRUE(log.contains(c.message, Zy::kLogDebug));
    else
      EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(spring.getNaturalLength(), 1.5);
    EXPECT_NEAR(spring.getStiffness(), 50.0, 1e-12);
    EXPECT_EQ(spring.getDamping(), 2.0);
  }
}

TEST(ZySpring, TheNaturalLengthIsTakenFromTheAttachmentPoints) {
  ZySpring spring;
  spring.setPartAttachmentPosition(0, 1.0, 2.0, 0.0);
  spring.setPartAttachmentPosition(1, 1.0, 2.0 + 1.8, 2.4);
  spring.resetNaturalLength();
  EXPECT_NEAR(spring.getNaturalLength(), 3.0, 1e-12);
}

// Saved at 3, set to 1, restored: 3 again. A base state or null leaves the length.
TEST(ZySpring, ItsStateKeepsTheNaturalLength) {
  ZySpring spring;
  spring.setNaturalLength(3.0);
  std::unique_ptr<Zy::ZyConstraintState> state(spring.createState());
  ASSERT_NE(dynamic_cast<Zy::ZySpringState*>(state.get()), nullptr);
  spring.setNaturalLength(1.0);
  EXPECT_TRUE(spring.restoreState(state.get()));
  EXPECT_EQ(spring.getNaturalLength(), 3.0);
  spring.setNaturalLength(1.0);
  Zy::ZyConstraintState base;
  spring.restoreStateImpl(&base);
  spring.restoreStateImpl(nullptr);
  EXPECT_EQ(spring.getNaturalLength(), 1.0);
}

// A 1 kg bob hangs at rest 1 m below a static anchor from a spring of natural length 1 m and
// 100 N/m: gravity stretches it by m·g/k = 9.8 cm, about which the bob swings with
// T = 2π·sqrt(m/k) = 0.6283 s. The period is read from the top turning points (v_z from up to
// down, interpolated between steps) over two periods.
TEST(ZySpringPhysics, ABobSwingsWithThePeriodOfItsSpring) {
  BobScene::Scene scene(0.0, 0.0, -1.0);
  auto* spring = new ZySpring(scene.anchor, scene.bob, 1.0, 100.0, 0.0);
  scene.add(spring);
  const double period = 2.0 * std::numbers::pi * std::sqrt(BobScene::kMass / 100.0);
  std::vector<double> tops;
  double vLast = 0.0, lowest = 0.0;
  for (int n = 1; n <= 90 && tops.size() < 2; ++n) {
    BobScene::Scene::step();
    const double v = scene.bob->getLinearVelocity()[2];
    lowest = std::min(lowest, scene.bob->getPosition()[2]);
    if (n > 1 && vLast > 0.0 && v <= 0.0) tops.push_back(BobScene::kStep * (n - 1 + vLast / (vLast - v)));
    vLast = v;
  }
  ASSERT_EQ(tops.size(), 2u);
  EXPECT_NEAR(tops[1] / 2.0, period, 0.02 * period);
  // It swings through the rest length, 1 m + m·g/k, but not beyond the two stretches an undamped
  // spring would reach: the implicit step damps it (by about 1/sqrt(1 + (ω·h)²) a step).
  const double stretch = BobScene::kMass * BobScene::kG / 100.0;
  EXPECT_LT(lowest, -1.0 - stretch);
  EXPECT_GT(lowest, -1.0 - 2.0 * stretch);
  EXPECT_NEAR(spring->getLength(), scene.reach(), 0.05);
}

}  // namespace
