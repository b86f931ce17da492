// The hinge: its equations, coordinate and friction slots, the frame of its position equations,
// and a 1 kg box 1 m out on a horizontal hinge (tests/support/HingeScene.h), locked, driven and
// stopped, stepped at 60 Hz under gravity for 2 s.
#include <Zy/ZyHinge>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "QeldBaseConstraint.h"
#include "support/HingeScene.h"
#include "support/LogCapture.h"

namespace {

using Zy::ZyConstraint;
using Zy::ZyHinge;

constexpr int kTwoSeconds = 120;

TEST(ZyHinge, EquationsAndCoordinateInTheirOrder) {
  ZyHinge hinge;
  struct Equation {
    int index;
    const char* name;
    int friction;
  };
  const std::vector<Equation> expected = {{0, "Primary axis position", 0},
                                          {1, "Secondary axis position", 1},
                                          {2, "Third axis position", 2},
                                          {4, "Secondary axis orientation", 4},
                                          {3, "Third axis orientation", 5}};
  ASSERT_EQ(hinge.getConstraintEquationCount(), 5);
  for (size_t k = 0; k < expected.size(); ++k) {
    const Zy::ConstraintEquation* e = hinge.getConstraintEquations()[k];
    EXPECT_EQ(e->getIndex(), expected[k].index);
    EXPECT_STREQ(e->getName(), expected[k].name);
    EXPECT_EQ(e->getConstraint(), &hinge);
    int slot = -1;
    EXPECT_TRUE(hinge.getConstraintEquationFrictionIndex(expected[k].index, slot));
    EXPECT_EQ(slot, expected[k].friction);
  }
  for (int other : {5, -1}) {
    int slot = 42;
    EXPECT_FALSE(hinge.getConstraintEquationFrictionIndex(other, slot));
    EXPECT_EQ(slot, 42);
  }
  ASSERT_EQ(hinge.getCoordinates().size(), 1u);
  EXPECT_STREQ(hinge.getCoordinates()[0]->getName(), "Angular");
  EXPECT_EQ(hinge.getCoordinates()[0]->getIndex(), 0);
  EXPECT_EQ(hinge.getCoordinateCount(), 1);
  EXPECT_TRUE(hinge.isAngular(0));
  EXPECT_EQ(hinge.getPartSlotCount(), 2);
  EXPECT_EQ(hinge.getPartCount(), 0);
}

// -1 (world axes), 0 and 1 are stored and survive a reset; any other value is refused.
TEST(ZyHinge, TheLinearAxisReferenceIsMinusOneZeroOrOne) {
  ZyHinge hinge;
  EXPECT_EQ(hinge.getLinearAxisReferencePartIndex(), ZyHinge::kLinearAxisWorld);
  hinge.setLinearAxisReferencePartIndex(ZyHinge::kLinearAxisPart0);
  hinge._reset();
  EXPECT_EQ(hinge.getLinearAxisReferencePartIndex(), ZyHinge::kLinearAxisPart0);
  ZyTest::LogCapture log;
  for (int bad : {2, -2}) {
    hinge.setLinearAxisReferencePartIndex(static_cast<ZyHinge::LinearAxisReferencePartIndex>(bad));
    EXPECT_EQ(hinge.getLinearAxisReferencePartIndex(), ZyHinge::kLinearAxisPart0);
    EXPECT_TRUE(log.contains("ZyHinge::setLinearAxisReferencePartIndex: index " + std::to_string(bad) +
                             " is not -1, 0 or 1 for constraint [].\n"));
  }
  hinge.setLinearAxisReferencePartIndex(ZyHinge::kLinearAxisPart1);
  EXPECT_EQ(hinge.getLinearAxisReferencePartIndex(), ZyHinge::kLinearAxisPart1);
}

// A reset clears the parts and the low-level settings, and the record stays the hinge's.
TEST(ZyHinge, AResetKeepsTheRecordBound) {
  HingeScene::Scene scene;
  ZyHinge& hinge = *scene.hinge;
  hinge.setControl(0, ZyConstraint::kLocked);
  hinge._reset();
  EXPECT_EQ(hinge.getPartCount(), 0);
  EXPECT_EQ(scene.box->getConstraintCount(), 0u);
  EXPECT_EQ(hinge.getControl(0), ZyConstraint::kFree);
  EXPECT_EQ(hinge.getQeldConstraint()->owner, &hinge);
  EXPECT_EQ(hinge.getCoordinateFriction(0)->getOwner(), &hinge);
  EXPECT_EQ(hinge.getCoordinateFriction(0)->getPartReferenceIndex(), 1);
}

// The four-argument form gives both parts the world point and axis, whatever their poses.
TEST(ZyHinge, BothPartsGetThePointAndTheAxis) {
  HingeScene::Scene scene;
  Zy::ZyTransform pose;
  pose.setRotation({0.0, 1.0, 0.0}, {-1.0, 0.0, 0.0}, {0.0, 0.0, 1.0});
  pose.setTranslation(2.0, -1.0, 0.5);
  scene.box->setTransform(pose);
  const double at[3] = {0.5, 0.5, 0.0}, axis[3] = {0.0, 0.6, 0.8};
  ZyHinge hinge(scene.anchor, scene.box, at, axis);
  double p[2][3], a[2][3], s[2][3];
  for (int i = 0; i < 2; ++i) {
    hinge.getPartAttachmentPosition(i, p[i]);
    hinge.getPartAttachmentAxes(i, a[i], s[i]);
  }
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(p[0][k], at[k], 1e-12);
    EXPECT_NEAR(p[1][k], at[k], 1e-12);
    EXPECT_NEAR(a[0][k], axis[k], 1e-12);
    EXPECT_NEAR(a[1][k], axis[k], 1e-12);
    EXPECT_NEAR(s[0][k], s[1][k], 1e-12);
  }
}

// Locked where it is, the level box stays within 1e-4 m of its place for 2 s.
TEST(ZyHingePhysics, ALockedHingeHoldsTheBoxWhereItIs) {
  HingeScene::Scene scene;
  scene.hinge->setLockPosition(0, scene.hinge->getCoordinateCurrentPosition(0));
  ASSERT_TRUE(scene.hinge->setControl(0, ZyConstraint::kLocked));
  double worst = 0.0;
  for (int n = 0; n < kTwoSeconds; ++n) {
    HingeScene::Scene::step();
    worst = std::max(worst, scene.displacement());
  }
  EXPECT_LT(worst, 1e-4);
}

// A motor of 1 rad/s with ±1000 N·m to spare (gravity needs 9.8) turns the box 2 rad in 2 s.
TEST(ZyHingePhysics, AMotorTurnsTheBoxAtItsSpeed) {
  HingeScene::Scene scene;
  scene.hinge->setMotorParameters(0, 1.0, 1000.0, 0.0);
  ASSERT_TRUE(scene.hinge->setControl(0, ZyConstraint::kMotorized));
  HingeScene::Scene::step(kTwoSeconds);
  EXPECT_NEAR(scene.hinge->getCoordinateCurrentPosition(0), 2.0, 0.02);
  EXPECT_NEAR(std::fabs(scene.drop()), 2.0, 0.02);
}

// Free between stops at ±0.5 rad, the box falls onto one, never goes past it by more than
// 0.01 rad and comes to rest there.
TEST(ZyHingePhysics, StopsCatchTheFallingBox) {
  HingeScene::Scene scene;
  scene.hinge->setLimitPositions(0, -0.5, 0.5);
  scene.hinge->setLimitsActive(0, true);
  double furthest = 0.0;
  for (int n = 0; n < kTwoSeconds; ++n) {
    HingeScene::Scene::step();
    furthest = std::max(furthest, std::fabs(scene.drop()));
  }
  EXPECT_LT(furthest, 0.5 + 0.01);
  EXPECT_NEAR(std::fabs(scene.drop()), 0.5, 0.01);
  EXPECT_NEAR(std::fabs(scene.hinge->getCoordinateCurrentPosition(0)), 0.5, 0.01);
  EXPECT_LT(scene.box->getAngularVelocity().length(), 0.05);
}

}  // namespace
