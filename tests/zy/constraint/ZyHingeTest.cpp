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

// A box that leaves the universe takes the hinge out of effect; back in, the hinge holds it again:
// it swings about the axis with its centre kept 1 m from it (within the 1.3 cm that the swinging
// hinge drifts at 60 Hz, as much as if the box had never left) instead of falling 4.9 m in the
// second.
TEST(ZyHingePhysics, AHingeHoldsAgainWhenItsBoxRejoins) {
  HingeScene::Scene scene;
  scene.universe->removePart(scene.box);
  EXPECT_EQ(QeldConstraintIsEnabled(scene.hinge->getQeldConstraint()), 0);
  scene.universe->addPart(scene.box);
  EXPECT_NE(QeldConstraintIsEnabled(scene.hinge->getQeldConstraint()), 0);
  double worst = 0.0;
  for (int n = 0; n < 60; ++n) {
    HingeScene::Scene::step();
    const double* p = scene.box->getPosition();
    worst = std::max(worst, std::fabs(std::hypot(p[0], p[2]) - HingeScene::kArm));
  }
  EXPECT_GT(scene.drop(), 0.3);
  EXPECT_LT(worst, 0.02);
}

// The position equations act along the world axes, or along part 0's or part 1's attachment
// axes. Locked at rest, the hinge carries the box's weight m·g straight up, so each position
// equation's force is m·g times the vertical component of its axis: the box's frame is turned
// 45° about the hinge's axis against the anchor's, and the forces follow the frame chosen.
TEST(ZyHingePhysics, ThePositionEquationsActAlongTheReferencePartsAxes) {
  HingeScene::Scene scene;
  ZyHinge& hinge = *scene.hinge;
  const double y[3] = {0.0, 1.0, 0.0}, turned[3] = {std::sqrt(0.5), 0.0, std::sqrt(0.5)};
  hinge.setPartAttachmentAxes(1, y, turned);
  hinge.setLockPosition(0, hinge.getCoordinateCurrentPosition(0));
  ASSERT_TRUE(hinge.setControl(0, ZyConstraint::kLocked));
  const double weight = HingeScene::kMass * HingeScene::kG;
  double vertical[3][3];  // per reference: the z component of its axes 0, 1, 2
  for (int r = -1; r <= 1; ++r) {
    SCOPED_TRACE("reference " + std::to_string(r));
    hinge.setLinearAxisReferencePartIndex(static_cast<ZyHinge::LinearAxisReferencePartIndex>(r));
    scene.box->wakeDynamics(true);  // the box at rest falls asleep, and a sleeping box is not solved
    HingeScene::Scene::step(3);
    double a[3] = {0.0, 0.0, 0.0}, b[3] = {0.0, 0.0, 0.0};
    if (r < 0) {
      vertical[0][0] = vertical[0][1] = 0.0, vertical[0][2] = 1.0;
    } else {
      hinge.getPartAttachmentAxes(r, a, b);
      vertical[r + 1][0] = a[2], vertical[r + 1][1] = b[2], vertical[r + 1][2] = a[0] * b[1] - a[1] * b[0];
    }
    for (int e = 0; e < 3; ++e)
      EXPECT_NEAR(std::fabs(hinge.getConstraintEquationForce(e)), weight * std::fabs(vertical[r + 1][e]), 1e-3)
          << "equation " << e;
  }
  EXPECT_NEAR(std::fabs(vertical[2][1]), std::sqrt(0.5), 1e-9);  // the box's turned frame
  EXPECT_NEAR(std::fabs(vertical[2][2]), std::sqrt(0.5), 1e-9);
  EXPECT_GT(std::fabs(std::fabs(vertical[1][1]) - std::fabs(vertical[2][1])), 0.1);  // the anchor's differs
  EXPECT_LT(scene.displacement(), 1e-3);
}

}  // namespace
