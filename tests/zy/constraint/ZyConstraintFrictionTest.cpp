// Joint friction through the hinge: the six records and their look-ups, what wakes the bodies and
// what raises the proportional flag, the force of the last step, and a box held up or let fall by
// the friction about the hinge's axis.
#include <Zy/ZyConstraintFriction>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "QeldBaseConstraint.h"
#include "QeldBody.h"
#include "support/HingeScene.h"
#include "support/LogCapture.h"

namespace {

using Zy::ZyConstraintFriction;

class ZyConstraintFrictionTest : public ::testing::Test {
 protected:
  QeldBaseConstraint* record() const { return scene.hinge->getQeldConstraint(); }
  ZyConstraintFriction& slot(int k) const { return record()->header.friction[k]; }
  bool boxAwake() const { return QeldBodyIsEnabled(scene.box->getQeldBody()) != 0; }
  HingeScene::Scene scene;
};

// Off, not proportional, static scale 1 and everything else 0; the hinge's slot 3 (about its axis)
// takes its axis from part 1. All six are bound to the hinge.
TEST_F(ZyConstraintFrictionTest, ANewHingesSlotsAreOff) {
  for (int k = 0; k < 6; ++k) {
    SCOPED_TRACE("slot " + std::to_string(k));
    const ZyConstraintFriction& f = slot(k);
    EXPECT_FALSE(f.getEnabled());
    EXPECT_FALSE(f.isProportional());
    EXPECT_EQ(f.getStaticFrictionScale(), 1.0);
    EXPECT_EQ(f.getMaxForce(), 0.0);
    EXPECT_EQ(f.getLoss(), 0.0);
    EXPECT_EQ(f.getCoefficient(), 0.0);
    EXPECT_EQ(f.getPartReferenceIndex(), k == 3 ? 1 : 0);
    EXPECT_EQ(f.getOwner(), scene.hinge);
  }
  EXPECT_EQ(record()->header.frictionActive, 0);
}

// Slot axis for linear friction, axis + 3 for angular; the coordinate and the equations map onto
// theirs; an axis outside 0 to 2 is reported and gives nothing.
TEST_F(ZyConstraintFrictionTest, LookUpsFindTheirSlot) {
  Zy::ZyHinge& h = *scene.hinge;
  EXPECT_EQ(h.getFriction(1, true), &slot(1));
  EXPECT_EQ(h.getFriction(1, false), &slot(4));
  EXPECT_EQ(h.getCoordinateFriction(0), &slot(3));
  EXPECT_EQ(h.getConstraintEquationFriction(3), &slot(5));
  EXPECT_EQ(h.getConstraintEquationFriction(4), &slot(4));
  EXPECT_EQ(h.getConstraintEquationFriction(7), nullptr);
  ZyTest::LogCapture log;
  EXPECT_EQ(h.getFriction(3, true), nullptr);
  EXPECT_EQ(h.getFrictionForceLastFrame(-1, false), 0.0);
  EXPECT_EQ(log.size(), 2u);
  EXPECT_NE(log.entries()[0].text.find("ZyConstraint::setFriction: axis must be 0,1,2 for constraint []."),
            std::string::npos);
  log.clear();
  EXPECT_EQ(h.getCoordinateFrictionPivotCountLastFrame(1), 0);
  EXPECT_TRUE(log.contains("ZyConstraint::getCoordinateFrictionPivotCountLastFrame: invalid coordinate for "
                           "constraint [].\n",
                           Zy::kLogWarn));
}

// A value equal to the stored one wakes nothing; a new one wakes the box of a hinge in effect.
TEST_F(ZyConstraintFrictionTest, OnlyAChangeWakesTheBodies) {
  ZyConstraintFriction& f = slot(3);
  scene.box->wakeDynamics(false);
  f.setMaxForce(0.0);
  f.setStaticFrictionScale(1.0);
  f.setEnabled(false);
  f.setPartReferenceIndex(1);
  EXPECT_FALSE(boxAwake());
  f.setMaxForce(4.0);
  EXPECT_TRUE(boxAwake());
  scene.box->wakeDynamics(false);
  f.setNotify(false);
  f.setLoss(0.5);
  EXPECT_FALSE(boxAwake());
}

// The flag that asks the unpacking for proportional bounds is raised by making a slot proportional
// and by switching a proportional slot on or off; making a slot not proportional, or switching a
// plain slot, leaves it down (the unpacking lowers it again when no slot is enabled and
// proportional).
TEST_F(ZyConstraintFrictionTest, AProportionalSlotRaisesTheFlag) {
  const uint8_t& flag = record()->header.frictionActive;
  ZyConstraintFriction& f = slot(2);
  f.setProportional(false);
  f.setMaxForce(3.0);
  f.setCoefficient(0.4);
  f.setEnabled(true);
  EXPECT_EQ(flag, 0);
  f.setProportional(true);
  EXPECT_EQ(flag, 1);
  record()->header.frictionActive = 0;
  f.setProportional(false);  // a proportional slot made plain
  EXPECT_EQ(flag, 0);
  ZyConstraintFriction& g = slot(5);
  g.setProportional(true);  // raised though the slot is off
  EXPECT_EQ(flag, 1);
  record()->header.frictionActive = 0;
  g.setEnabled(true);
  EXPECT_EQ(flag, 1);
  record()->header.frictionActive = 0;
  g.setEnabled(false);
  EXPECT_EQ(flag, 1);
}

// Equal values wake nothing, also for the loss, the coefficient and the proportional switch; values
// without a meaning as friction are refused with the old value kept and nothing woken (+inf is the
// open bound of the maximum force, and kept).
TEST_F(ZyConstraintFrictionTest, EqualOrMeaninglessValuesWakeNothing) {
  ZyConstraintFriction& f = slot(3);
  f.setLoss(0.25);
  f.setCoefficient(0.5);
  f.setProportional(true);
  scene.box->wakeDynamics(false);
  f.setLoss(0.25);
  f.setCoefficient(0.5);
  f.setProportional(true);
  EXPECT_FALSE(boxAwake());
  ZyTest::LogCapture log;
  for (double bad : {std::nan(""), -HUGE_VAL, -1.0}) {
    f.setMaxForce(bad);
    f.setLoss(bad);
    f.setCoefficient(bad);
    f.setStaticFrictionScale(bad);
  }
  f.setLoss(HUGE_VAL);
  f.setCoefficient(HUGE_VAL);
  f.setStaticFrictionScale(HUGE_VAL);
  f.setPartReferenceIndex(-1);
  EXPECT_FALSE(boxAwake());
  EXPECT_EQ(f.getMaxForce(), 0.0);
  EXPECT_EQ(f.getLoss(), 0.25);
  EXPECT_EQ(f.getCoefficient(), 0.5);
  EXPECT_EQ(f.getStaticFrictionScale(), 1.0);
  EXPECT_EQ(f.getPartReferenceIndex(), 1);
  EXPECT_EQ(log.size(), 16u);
  EXPECT_TRUE(log.contains("ZyConstraintFriction::setLoss: -1 is not a finite value >= 0.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("ZyConstraintFriction::setPartReferenceIndex: part index -1 is negative.\n",
                           Zy::kLogDebug));
  f.setMaxForce(HUGE_VAL);
  EXPECT_EQ(f.getMaxForce(), HUGE_VAL);
  EXPECT_TRUE(boxAwake());
}

// The last step's force is the slot's row force, 0 when its bound is 0 or it made no row.
TEST_F(ZyConstraintFrictionTest, TheLastStepsForceNeedsABoundAndARow) {
  ZyConstraintFriction& f = slot(3);
  f.setRowIndex(7);
  record()->header.lambda[7] = 3.0;
  EXPECT_EQ(scene.hinge->getFrictionForceLastFrame(0, false), 0.0);
  f.setMaxForce(5.0);
  EXPECT_EQ(scene.hinge->getFrictionForceLastFrame(0, false), 3.0);
  EXPECT_EQ(scene.hinge->getCoordinateFrictionForceLastFrame(0), 3.0);
  f.setRowIndex(0);
  EXPECT_EQ(scene.hinge->getFrictionForceLastFrame(0, false), 0.0);
}

// Gravity pulls the level box about the axis with m·g·1 m = 9.80665 N·m: friction of 20 N·m about
// the axis holds it where it is, friction of 5 N·m lets it swing down.
TEST(ZyConstraintFrictionPhysics, FrictionAboutTheAxisHoldsOrLetsGoTheBox) {
  struct Case {
    double friction;
    bool holds;
  };
  for (const Case& c : {Case{20.0, true}, Case{5.0, false}}) {
    SCOPED_TRACE("friction " + std::to_string(c.friction));
    HingeScene::Scene scene;
    ZyConstraintFriction* f = scene.hinge->getCoordinateFriction(0);
    f->setEnabled(true);
    f->setMaxForce(c.friction);
    scene.step(60);
    if (c.holds) {
      EXPECT_LT(std::fabs(scene.drop()), 1e-3);
      EXPECT_NEAR(std::fabs(scene.hinge->getCoordinateFrictionForceLastFrame(0)), HingeScene::kG * HingeScene::kArm,
                  1e-3);
    } else {
      EXPECT_GT(scene.drop(), 0.5);
    }
  }
}

}  // namespace
