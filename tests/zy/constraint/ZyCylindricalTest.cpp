// The cylindrical joint: its axis setter and getter, where its constructors put the points, and a
// 1 kg box at 60 Hz under gravity: on a vertical axis it falls freely along it, on a horizontal
// one with both coordinates locked it stays where it is, and motorized it slides at its speed.
#include <Zy/ZyCylindrical>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/AnchoredBoxScene.h"
#include "support/LogCapture.h"

namespace {

using AnchoredBox::Scene;
using Zy::ZyConstraint;
using Zy::ZyCylindrical;

TEST(ZyCylindrical, GetAxisGivesThePartsNormalisedPrimaryAxis) {
  Scene scene(1.0, 0.0, 0.0);
  ZyCylindrical joint;
  joint.setPart(0, scene.anchor);
  joint.setPart(1, scene.box);
  const double axis[3] = {0.0, 0.0, 2.0};
  joint.setAxis(axis);
  for (int part = 0; part < 2; ++part) {
    double a[3];
    joint.getAxis(part, a);
    EXPECT_NEAR(a[0], 0.0, 1e-15);
    EXPECT_NEAR(a[1], 0.0, 1e-15);
    EXPECT_NEAR(a[2], 1.0, 1e-15);
  }
  ZyTest::LogCapture log;
  double a[3] = {7.0, 7.0, 7.0};
  joint.getAxis(2, a);
  EXPECT_EQ(a[0], 0.0);
  EXPECT_TRUE(log.contains("ZyCylindrical::getAxis: part 2 is not 0 or 1 for constraint [].\n", Zy::kLogDebug));
  joint.setAxis(nullptr);
  EXPECT_TRUE(log.contains("ZyCylindrical::setAxis: Input is null.\n", Zy::kLogDebug));
}

// Three arguments: each point at its own part's origin. Four: both at the world point (given
// before the axis). A null vector skips its call.
TEST(ZyCylindrical, TheConstructorsPlaceThePoints) {
  Scene scene(1.0, 2.0, 3.0);
  const double axis[3] = {0.0, 1.0, 0.0}, at[3] = {0.5, 0.0, -0.5};
  ZyCylindrical own(scene.anchor, scene.box, axis);
  ZyCylindrical shared(scene.anchor, scene.box, at, axis);
  ZyCylindrical noAxis(scene.anchor, scene.box, at, nullptr);
  const double* boxAt = scene.box->getPosition();
  double p[3];
  own.getPartAttachmentPosition(0, p);
  EXPECT_EQ(std::hypot(p[0], p[1], p[2]), 0.0);
  own.getPartAttachmentPosition(1, p);
  EXPECT_NEAR(std::hypot(p[0] - boxAt[0], p[1] - boxAt[1], p[2] - boxAt[2]), 0.0, 1e-12);
  for (int i = 0; i < 2; ++i) {
    shared.getPartAttachmentPosition(i, p);
    EXPECT_NEAR(std::hypot(p[0] - at[0], p[1] - at[1], p[2] - at[2]), 0.0, 1e-12) << "slot " << i;
    noAxis.getPartAttachmentPosition(i, p);
    EXPECT_NEAR(std::hypot(p[0] - at[0], p[1] - at[1], p[2] - at[2]), 0.0, 1e-12) << "slot " << i;
    double a[3];
    shared.getAxis(i, a);
    EXPECT_NEAR(a[1], 1.0, 1e-12) << "slot " << i;
  }
}

// On a vertical axis through its centre the joint does nothing against gravity: after N steps
// the box falls at N·h·g exactly as if free (symplectic Euler), and does not leave the axis.
TEST(ZyCylindricalPhysics, AlongAVerticalAxisTheBoxFallsFreely) {
  Scene scene(1.0, 0.0, 0.0);
  const double axis[3] = {0.0, 0.0, 1.0};
  scene.add(new ZyCylindrical(scene.anchor, scene.box, scene.box->getPosition(), axis));
  scene.box->setAngularVelocity({0.0, 0.0, 2.0});
  constexpr int kSteps = 30;
  Scene::step(kSteps);
  const double* p = scene.box->getPosition();
  EXPECT_NEAR(scene.box->getLinearVelocity()[2], -kSteps * AnchoredBox::kH * AnchoredBox::kG, 1e-9);
  EXPECT_NEAR(p[0], 1.0, 1e-9);
  EXPECT_NEAR(p[1], 0.0, 1e-9);
  EXPECT_NEAR(scene.box->getAngularVelocity()[2], 2.0, 1e-9);  // the turn about the axis is free
}

// On a horizontal axis 1 m from the box's centre, gravity would turn it down about the axis and
// nothing holds it along the axis; both coordinates locked, it stays within 0.1 mm for 2 s.
TEST(ZyCylindricalPhysics, BothCoordinatesLockedHoldTheBox) {
  Scene scene(1.0, 0.0, 0.0);
  const double origin[3] = {0.0, 0.0, 0.0}, axis[3] = {0.0, 1.0, 0.0};
  ZyCylindrical* joint = scene.add(new ZyCylindrical(scene.anchor, scene.box, origin, axis));
  scene.box->setLinearVelocity({0.0, 0.0, 0.0});
  for (int i = 0; i < 2; ++i) {
    joint->setLockPosition(i, joint->getCoordinateCurrentPosition(i));
    ASSERT_TRUE(joint->setControl(i, ZyConstraint::kLocked));
  }
  EXPECT_LT(scene.farthestOver(120, 1.0, 0.0, 0.0), 1e-4);
}

// The slide motorized at 0.5 m/s (±1000 N to spare) along a horizontal axis through the box, the
// turn locked: the box moves 1.0 m along the axis in 2 s.
TEST(ZyCylindricalPhysics, AMotorSlidesTheBoxAtItsSpeed) {
  Scene scene(0.0, 0.0, 0.0);
  const double origin[3] = {0.0, 0.0, 0.0}, axis[3] = {1.0, 0.0, 0.0};
  ZyCylindrical* joint = scene.add(new ZyCylindrical(scene.anchor, scene.box, origin, axis));
  joint->setMotorParameters(0, 0.5, 1000.0, 0.0);
  ASSERT_TRUE(joint->setControl(0, ZyConstraint::kMotorized));
  joint->setLockPosition(1, joint->getCoordinateCurrentPosition(1));
  ASSERT_TRUE(joint->setControl(1, ZyConstraint::kLocked));
  Scene::step(120);
  const double* p = scene.box->getPosition();
  EXPECT_NEAR(std::fabs(p[0]), 1.0, 0.01);
  EXPECT_NEAR(std::fabs(joint->getCoordinateCurrentPosition(0)), 1.0, 0.01);
  EXPECT_NEAR(p[2], 0.0, 1e-3);
}

}  // namespace
