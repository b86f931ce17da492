// The differential: its torque range, index refusals and third-part message; and three gears on
// hinges to a static anchor (tests/support/AnchoredBoxScene.h) at 60 Hz, whose rates sum to zero
// or, positional, to the drift correction.
#include <Zy/ZyDifferential>
#include <Zy/ZyHinge>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "QeldBaseConstraint.h"
#include "support/AnchoredBoxScene.h"
#include "support/LogCapture.h"

namespace {

using AnchoredBox::Scene;
using Zy::ZyDifferential;

constexpr const char* kThirdPart =
    "ZyDifferential::setPart: constraint  has its third part set to a part already in use by the constraint, the "
    "constraint might not work correctly.\n";

// Three boxes on world hinges about z, 1 m apart, coupled with ratios 1 and no references. A
// hinge's coordinate is the anchor's turn relative to the box, so a drive's axis is −z to turn
// its box at +rate about z.
struct ThreeGears {
  Scene scene{0.0, 0.0, 0.0};
  Zy::ZyPart* gears[3] = {scene.box, scene.addBox(1.0, 0.0, 0.0), scene.addBox(2.0, 0.0, 0.0)};
  Zy::ZyHinge* hinges[3] = {};
  ZyDifferential* diff = nullptr;

  ThreeGears() {
    const double z[3] = {0.0, 0.0, 1.0}, minusZ[3] = {0.0, 0.0, -1.0};
    for (int i = 0; i < 3; ++i) {
      const double at[3] = {static_cast<double>(i), 0.0, 0.0};
      hinges[i] = scene.add(new Zy::ZyHinge(scene.anchor, gears[i], at, minusZ));
    }
    diff = scene.add(new ZyDifferential(gears[0], gears[1], gears[2], nullptr, nullptr, nullptr, z, z, z));
  }
  void drive(int i, double rate) {
    hinges[i]->setControl(0, Zy::ZyConstraint::kMotorized);
    hinges[i]->setMotorDesiredVelocity(0, rate);
  }
  double w(int i) const { return gears[i]->getAngularVelocity()[2]; }
};

TEST(ZyDifferential, ANewDifferentialHasItsDefaults) {
  ZyDifferential diff;
  EXPECT_EQ(diff.getPartSlotCount(), 6);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(diff.getGearRatio(i), 1.0);
    EXPECT_TRUE(diff.getMotionAngular(i));
  }
  EXPECT_EQ(diff.getMaxTorque(), DBL_MAX);
  EXPECT_EQ(diff.getMinTorque(), -DBL_MAX);
  EXPECT_FALSE(diff.getPositional());
  EXPECT_EQ(diff.getDifferentialReferencePosition(), 0.0);
  EXPECT_EQ(diff.getPositionOffsetMeanLifeTime(), 0.16666666666666666);
}

// A bound on the wrong side of the other one swaps places with it: below the minimum m, t gives
// [t, m]; above the maximum M, t gives [M, t].
TEST(ZyDifferential, TheTorqueRangeStaysOrdered) {
  ZyDifferential diff;
  diff.setMinTorque(-2.0);
  diff.setMaxTorque(3.0);
  diff.setMaxTorque(-4.0);
  EXPECT_EQ(diff.getMinTorque(), -4.0);
  EXPECT_EQ(diff.getMaxTorque(), -2.0);
  diff.setMinTorque(1.0);
  EXPECT_EQ(diff.getMinTorque(), -2.0);
  EXPECT_EQ(diff.getMaxTorque(), 1.0);
}

// Indices outside 0 to 2, negative ones too, are refused: a getter answers 0 (the motion true),
// a setter leaves the old value.
TEST(ZyDifferential, GearIndicesOutsideZeroToTwoAreRefused) {
  ZyDifferential diff;
  diff.setPartReferencePosition(2, 0.5);
  ZyTest::LogCapture log;
  for (int bad : {-1, 3}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(diff.getGearRatio(bad), 0.0);
    EXPECT_TRUE(diff.getMotionAngular(bad));
    EXPECT_EQ(diff.getPartReferencePosition(bad), 0.0);
    diff.setMotionAngular(bad, false);
    diff.setPartReferencePosition(bad, 1.0);
  }
  diff.setPositionOffsetMeanLifeTime(0.0);
  diff.setGearRatios(1.0, NAN, 1.0);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(diff.getMotionAngular(i));
  EXPECT_EQ(diff.getPartReferencePosition(2), 0.5);
  EXPECT_EQ(diff.getPositionOffsetMeanLifeTime(), 0.16666666666666666);
  EXPECT_EQ(diff.getGearRatio(1), 1.0);
  EXPECT_EQ(log.count("ZyDifferential::getGearRatio: Part index must be 0, 1 or 2.\n"), 2u);
  EXPECT_EQ(log.count("ZyDifferential::getMotionAngular: Part index must be 0 , 1 or 2.\n"), 2u);
  EXPECT_EQ(log.count("ZyDifferential::setMotionAngular: Part index must be 0, 1 or 2.\n"), 2u);
  EXPECT_EQ(log.count("ZyDifferential::getPartReferencePosition: Part index must be 0, 1 or 2.\n"), 2u);
  EXPECT_EQ(log.count("ZyDifferential::setPartReferencePosition: Part index must be 0, 1 or 2.\n"), 2u);
  EXPECT_TRUE(log.contains("ZyDifferential::setPositionOffsetMeanLifeTime: positionOffsetMeanLifetime must be larger "
                           "than time step.\n"));
}

// The message comes once per setPart that leaves slot 0 or 1 holding slot 2's part; the
// assignment stands.
TEST(ZyDifferential, AThirdPartAlreadyInUseIsReportedOncePerSetPart) {
  Scene scene;
  Zy::ZyPart* other = scene.addBox(1.0, 0.0, 0.0);
  struct Case {
    const char* what;
    int firstSlot;     // the slot that takes the box first
    bool sameOnSlot2;  // slot 2 then takes the box too, or the other part
    unsigned messages;
  } cases[] = {
      {"slot 0 then slot 2 the same part", 0, true, 1u},
      {"slot 1 then slot 2 the same part", 1, true, 1u},
      {"slot 0 then slot 2 another part", 0, false, 0u},
      {"a reference slot holding it does not count", 3, true, 0u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZyDifferential diff;
    ZyTest::LogCapture log;
    diff.setPart(c.firstSlot, scene.box);
    diff.setPart(2, c.sameOnSlot2 ? scene.box : other);
    EXPECT_EQ(log.count(kThirdPart), c.messages);
    EXPECT_EQ(diff.getPart(2), c.sameOnSlot2 ? scene.box : other);
  }
  ZyDifferential diff;
  diff.setPart(0, scene.box);
  diff.setPart(2, scene.box);
  ZyTest::LogCapture log;
  diff.setPart(1, other);  // still slot 0 equal to slot 2
  diff.setPart(0, other);  // now slot 0 and 1 are other, slot 2 box
  EXPECT_EQ(log.count(kThirdPart), 1u);
}

// Gears 0 and 1 driven at 1 and 2 rad/s: with ratios 1 the third turns at −(1 + 2).
TEST(ZyDifferentialPhysics, TheThirdGearTurnsAgainstTheSumOfTheOthers) {
  ThreeGears g;
  g.drive(0, 1.0);
  g.drive(1, 2.0);
  Scene::step(60);
  EXPECT_NEAR(g.w(0), 1.0, 1e-3);
  EXPECT_NEAR(g.w(1), 2.0, 1e-3);
  EXPECT_NEAR(g.w(2), -3.0, 1e-3);
}

// The gears turned 0.2, 0.5 and -0.3 rad about z, positional on. After resetPositions the summed
// position is its zero, so the target rate is 0 and the gears stay at rest. Without it, the offset
// o = 0.3 and the summed turn 0.4 ask r·ω = −(0.4 + 0.3)/τ = −4.2 rad/s of the three free gears,
// which share it (−1.4 each) at the first step.
TEST(ZyDifferentialPhysics, PositionalPullsTheSummedPositionsToTheOffset) {
  for (bool reset : {true, false}) {
    SCOPED_TRACE(reset);
    ThreeGears g;
    const double turns[3] = {0.2, 0.5, -0.3};
    for (int i = 0; i < 3; ++i)
      g.gears[i]->setOrientationQuaternion(std::cos(turns[i] / 2), 0.0, 0.0, std::sin(turns[i] / 2));
    g.diff->setPositional(true);
    if (reset)
      g.diff->resetPositions();
    else
      g.diff->setDifferentialReferencePosition(0.3);
    Scene::step();
    const double sum = g.w(0) + g.w(1) + g.w(2);
    EXPECT_NEAR(sum, reset ? 0.0 : -(0.4 + 0.3) / 0.16666666666666666, 1e-6);
    if (!reset) {
      EXPECT_NEAR(g.w(0), g.w(2), 1e-9);
    }
  }
}

}  // namespace
