// The gear ratio: its torque range, modes, motion and engage rules, refusals and state; and two
// gears on hinges to a static anchor (tests/support/AnchoredBoxScene.h), gear 0 driven at
// 1 rad/s, at 60 Hz.
#include <Zy/ZyGearRatio>
#include <Zy/ZyGearRatioState>
#include <Zy/ZyHinge>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>

#include "QeldBaseConstraint.h"
#include "support/AnchoredBoxScene.h"
#include "support/LogCapture.h"

namespace {

using AnchoredBox::Scene;
using Zy::ZyGearRatio;

constexpr double kZ[3] = {0.0, 0.0, 1.0};

// Two boxes on world hinges about z, 1 m apart, gear 0's hinge motorized at 1 rad/s. The hinge's
// coordinate is the anchor's turn relative to the box, so its axis is −z to turn the box at +1
// about z.
struct GearPair {
  Scene scene{0.0, 0.0, 0.0};
  Zy::ZyPart* gear0 = scene.box;
  Zy::ZyPart* gear1 = scene.addBox(1.0, 0.0, 0.0);
  ZyGearRatio* gear = nullptr;

  explicit GearPair(double ratio) {
    const double o0[3] = {0.0, 0.0, 0.0}, o1[3] = {1.0, 0.0, 0.0}, minusZ[3] = {0.0, 0.0, -1.0};
    Zy::ZyHinge* drive = scene.add(new Zy::ZyHinge(scene.anchor, gear0, o0, minusZ));
    scene.add(new Zy::ZyHinge(scene.anchor, gear1, o1, kZ));
    drive->setControl(0, Zy::ZyConstraint::kMotorized);
    drive->setMotorDesiredVelocity(0, 1.0);
    gear = scene.add(new ZyGearRatio(gear0, gear1, ratio, kZ));
  }
  double w0() const { return gear0->getAngularVelocity()[2]; }
  double w1() const { return gear1->getAngularVelocity()[2]; }
};

TEST(ZyGearRatio, ANewGearRatioHasItsDefaults) {
  ZyGearRatio gear;
  EXPECT_EQ(gear.getPartSlotCount(), 4);
  EXPECT_EQ(gear.getGearRatio(), 1.0);
  EXPECT_EQ(gear.getMaxTorque(), DBL_MAX);
  EXPECT_EQ(gear.getMinTorque(), -DBL_MAX);
  EXPECT_EQ(gear.getDifferential(), 0.0);
  EXPECT_EQ(gear.getBacklash(), 0.0);
  EXPECT_EQ(gear.getPositionOffsetMeanLifeTime(), 0.16666666666666666);
  EXPECT_EQ(gear.getUpdateMode(), ZyGearRatio::kVelocity);
  EXPECT_TRUE(gear.getMotionAngular(0));
  EXPECT_TRUE(gear.getMotionAngular(1));
  EXPECT_FALSE(gear.getEngageMode());
}

// A bound on the wrong side of the other one swaps places with it; the pair setter orders itself.
TEST(ZyGearRatio, TheTorqueRangeStaysOrdered) {
  struct Case {
    const char* what;
    void (*set)(ZyGearRatio&);
    double min, max;
  } cases[] = {
      {"a negative maximum from the default range", [](ZyGearRatio& g) { g.setMaxTorque(-5.0); }, -DBL_MAX, -5.0},
      {"a maximum below the minimum",
       [](ZyGearRatio& g) { g.setMinMaxTorque(4.0, -2.0), g.setMaxTorque(-3.0); }, -3.0, -2.0},
      {"a minimum above the maximum",
       [](ZyGearRatio& g) { g.setMinMaxTorque(-2.0, 4.0), g.setMinTorque(6.0); }, 4.0, 6.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZyGearRatio gear;
    c.set(gear);
    EXPECT_EQ(gear.getMinTorque(), c.min);
    EXPECT_EQ(gear.getMaxTorque(), c.max);
  }
}

// Bad values and indices are refused in the method's name, negative indices included; the old
// values stay.
TEST(ZyGearRatio, BadValuesAndIndicesAreRefused) {
  ZyGearRatio gear;
  gear.setBacklash(0.1);
  gear.setPositionOffsetMeanLifeTime(0.5);
  gear.setPartReferencePosition(1, 2.0);
  ZyTest::LogCapture log;
  gear.setBacklash(-1.0);
  gear.setBacklash(NAN);
  gear.setPositionOffsetMeanLifeTime(0.0);
  gear.setPositionOffsetMeanLifeTime(NAN);
  gear.setPartReferencePosition(2, 1.0);
  gear.setPartReferencePosition(-1, 1.0);
  gear.setMotionAngular(-1, false);
  gear.setMotionAngular(2, false);
  gear.setGearRatio(NAN);
  EXPECT_EQ(gear.getPartReferencePosition(-1), 0.0);
  EXPECT_TRUE(gear.getMotionAngular(5));
  EXPECT_EQ(gear.getBacklash(), 0.1);
  EXPECT_EQ(gear.getPositionOffsetMeanLifeTime(), 0.5);
  EXPECT_EQ(gear.getPartReferencePosition(1), 2.0);
  EXPECT_EQ(gear.getGearRatio(), 1.0);
  EXPECT_TRUE(gear.getMotionAngular(0) && gear.getMotionAngular(1));
  EXPECT_EQ(log.count("ZyGearRatio::setBacklash: backlash must be larger of equal to 0.\n"), 2u);
  EXPECT_EQ(log.count("ZyGearRatio::setPositionOffsetMeanLifeTime: positionOffsetMeanLifetime must be larger than "
                      "time step.\n"),
            2u);
  EXPECT_EQ(log.count("ZyGearRatio::setPartReferencePosition: Part index must be 0 or 1.\n"), 2u);
  EXPECT_EQ(log.count("ZyGearRatio::getPartReferencePosition: Part index must be 0 or 1.\n"), 1u);
  EXPECT_EQ(log.count("ZyGearRatio::setAngular: Part index must be 0 or 1.\n"), 2u);
  EXPECT_EQ(log.count("ZyGearRatio::getMotionAngular: Part index must be 0 or 1.\n"), 1u);
  EXPECT_EQ(log.count("ZyGearRatio::setGearRatio: values must be finite for constraint [].\n"), 1u);
}

// Engaging needs two rotating gears; a gear made to translate while engaged disengages.
TEST(ZyGearRatio, TranslationAndEngageExcludeEachOther) {
  ZyGearRatio gear;
  gear.setEngageMode(true);
  ASSERT_TRUE(gear.getEngageMode());
  gear.setMotionAngular(0, false);
  EXPECT_FALSE(gear.getMotionAngular(0));
  EXPECT_FALSE(gear.getEngageMode());
  ZyTest::LogCapture log;
  gear.setEngageMode(true);
  EXPECT_FALSE(gear.getEngageMode());
  EXPECT_TRUE(log.contains("ZyGearRatio::setEngageMode: contact mode is available only if the two gears motion are "
                           "set to rotation.\n"));
  gear.setMotionAngular(0, true);
  gear.setEngageMode(true);
  EXPECT_TRUE(gear.getEngageMode());
}

// Both gears turned by the motor, then: mode 0 answers 0.0 whatever the pose; switching to mode 2
// makes the pose the zero of the error, which then grows with the ratio-weighted turn.
TEST(ZyGearRatioPhysics, ThePositionErrorByMode) {
  GearPair pair(2.0);
  pair.gear->enable(false);
  Scene::step(30);
  EXPECT_EQ(pair.gear->getPositionError(), 0.0);
  pair.gear->setUpdateMode(ZyGearRatio::kPosition);
  EXPECT_EQ(pair.gear->getUpdateMode(), ZyGearRatio::kPosition);
  EXPECT_NEAR(pair.gear->getPositionError(), 0.0, 1e-12);
  Scene::step(30);
  // Gear 0 turned 0.5 rad more, gear 1 not at all: e = 0.5 + 2·0.
  EXPECT_NEAR(pair.gear->getPositionError(), 0.5, 1e-3);
}

// ω0 + ρ·ω1 is held at the differential v, so gear 1 turns at (v − ω0)/ρ: −1/2 at v = 0 and
// −1/4 at v = 1/2, also with the drift correction of mode 1 (whose offset moves at −v, so that
// the corrected rate does not pull the gears back to where v started them).
TEST(ZyGearRatioPhysics, TheGearsTurnAtTheRatioAndTheDifferential) {
  {
    GearPair pair(2.0);
    Scene::step(60);
    EXPECT_NEAR(pair.w0(), 1.0, 1e-3);
    EXPECT_LT(std::abs(pair.w0() + 2.0 * pair.w1()), 1e-3);
  }
  for (ZyGearRatio::UpdateMode mode : {ZyGearRatio::kVelocity, ZyGearRatio::kVelocityDriftCorrection}) {
    SCOPED_TRACE(mode);
    GearPair pair(2.0);
    pair.gear->setUpdateMode(mode);
    pair.gear->setDifferential(0.5);
    Scene::step(120);
    EXPECT_NEAR(pair.w1(), -0.25, 0.005);
    if (mode == ZyGearRatio::kVelocityDriftCorrection) {
      EXPECT_NEAR(pair.gear->getPositionError(), 0.0, 1e-2);
    }
  }
}

// The state keeps the two tracked positions and the offset; a reset brings the defaults back.
TEST(ZyGearRatio, StateAndReset) {
  ZyGearRatio gear;
  gear.setPartReferencePosition(0, 0.25);
  gear.setPartReferencePosition(1, -0.5);
  gear.setDifferentialReferencePosition(1.5);
  std::unique_ptr<Zy::ZyConstraintState> saved(gear.createState());
  auto* own = dynamic_cast<Zy::ZyGearRatioState*>(saved.get());
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->partReferencePosition[0], 0.25);
  EXPECT_EQ(own->partReferencePosition[1], -0.5);
  EXPECT_EQ(own->differentialReferencePosition, 1.5);
  gear.setGearRatio(3.0);
  gear.setBacklash(0.2);
  gear._reset();
  EXPECT_EQ(gear.getGearRatio(), 1.0);
  EXPECT_EQ(gear.getBacklash(), 0.0);
  EXPECT_EQ(gear.getDifferentialReferencePosition(), 0.0);
  EXPECT_EQ(gear.getQeldConstraint()->owner, &gear);
  ASSERT_TRUE(gear.restoreState(saved.get()));
  EXPECT_EQ(gear.getPartReferencePosition(0), 0.25);
  EXPECT_EQ(gear.getPartReferencePosition(1), -0.5);
  EXPECT_EQ(gear.getDifferentialReferencePosition(), 1.5);
}

}  // namespace
