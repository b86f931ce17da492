// The prismatic joint: its attachment setters and reset, and a 1 kg box on a prismatic to a static
// anchor (tests/support/AnchoredBoxScene.h), driven along a horizontal axis and sliding freely
// down an inclined one, stepped at 60 Hz under gravity.
#include <Zy/ZyPrismatic>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "QeldBaseConstraint.h"
#include "support/AnchoredBoxScene.h"
#include "support/LogCapture.h"

namespace {

using AnchoredBox::Scene;
using Zy::ZyConstraint;
using Zy::ZyPrismatic;

void expectVector(const double* got, const double* want, double tolerance) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], tolerance) << "component " << k;
}

// Both parts get the one world point and the same three axes, whatever their poses: the point
// first, then the axis.
TEST(ZyPrismatic, BothPartsGetThePointAndTheAxes) {
  Scene scene(2.0, -1.0, 0.5);
  Zy::ZyTransform pose;
  pose.setRotation({0.0, 1.0, 0.0}, {-1.0, 0.0, 0.0}, {0.0, 0.0, 1.0});
  pose.setTranslation(2.0, -1.0, 0.5);
  scene.box->setTransform(pose);
  const double at[3] = {0.5, 0.5, 0.0}, axis[3] = {0.0, 0.6, 0.8};
  ZyPrismatic joint(scene.anchor, scene.box, at, axis);
  EXPECT_EQ(joint.getPart(0), scene.anchor);
  EXPECT_EQ(joint.getPart(1), scene.box);
  double p[2][3], a[2][3], s[2][3];
  for (int i = 0; i < 2; ++i) {
    joint.getPartAttachmentPosition(i, p[i]);
    joint.getPartAttachmentAxes(i, a[i], s[i]);
    expectVector(p[i], at, 1e-12);
    expectVector(a[i], axis, 1e-12);
  }
  expectVector(s[1], s[0], 1e-12);
  EXPECT_NEAR(a[0][0] * s[0][0] + a[0][1] * s[0][1] + a[0][2] * s[0][2], 0.0, 1e-12);
}

// A zero axis is the x axis; a null vector is refused in the setter's name and changes nothing,
// and the four-argument form with a null point still joins the parts and sets the axis.
TEST(ZyPrismatic, ZeroAxisIsXAndNullVectorsAreRefused) {
  Scene scene;
  const double zero[3] = {0.0, 0.0, 0.0}, x[3] = {1.0, 0.0, 0.0}, z[3] = {0.0, 0.0, 1.0};
  ZyPrismatic joint(scene.anchor, scene.box, zero, z);
  joint.setAxis(zero);
  double a[3], s[3];
  for (int i = 0; i < 2; ++i) {
    joint.getPartAttachmentAxes(i, a, s);
    expectVector(a, x, 0.0);
  }
  ZyTest::LogCapture log;
  joint.setAxis(nullptr);
  joint.setAttachmentPosition(nullptr);
  EXPECT_TRUE(log.contains("ZyPrismatic::setAxis: Input is null.\n"));
  EXPECT_TRUE(log.contains("ZyPrismatic::setAttachmentPosition: Input is null.\n"));
  joint.getPartAttachmentAxes(1, a, s);
  expectVector(a, x, 0.0);

  ZyPrismatic noPoint(scene.anchor, scene.box, nullptr, z);
  EXPECT_EQ(noPoint.getPartCount(), 2);
  noPoint.getPartAttachmentAxes(1, a, s);
  expectVector(a, z, 1e-15);
}

// A reset clears the parts and the coordinate's settings, gives the coordinate's friction back to
// part 0, and the record stays the joint's.
TEST(ZyPrismatic, AResetKeepsTheRecordBound) {
  Scene scene;
  const double origin[3] = {0.0, 0.0, 0.0}, x[3] = {1.0, 0.0, 0.0};
  ZyPrismatic& joint = *scene.add(new ZyPrismatic(scene.anchor, scene.box, origin, x));
  joint.setControl(0, ZyConstraint::kLocked);
  joint.getCoordinateFriction(0)->setPartReferenceIndex(1);
  joint._reset();
  EXPECT_EQ(joint.getPartCount(), 0);
  EXPECT_EQ(scene.box->getConstraintCount(), 0u);
  EXPECT_EQ(joint.getControl(0), ZyConstraint::kFree);
  EXPECT_EQ(joint.getQeldConstraint()->owner, &joint);
  EXPECT_EQ(joint.getCoordinateFriction(0)->getOwner(), &joint);
  EXPECT_EQ(joint.getCoordinateFriction(0)->getPartReferenceIndex(), 0);
}

// Driven at 0.5 m/s with ±1000 N to spare along the horizontal x axis, the box slides 1 m in 2 s,
// held level against gravity and without turning. The coordinate measures part 0's point against
// part 1's along the axis, so a rising coordinate takes the box towards −x.
TEST(ZyPrismaticPhysics, AMotorSlidesTheBoxAtItsSpeed) {
  Scene scene;
  const double origin[3] = {0.0, 0.0, 0.0}, x[3] = {1.0, 0.0, 0.0};
  ZyPrismatic& joint = *scene.add(new ZyPrismatic(scene.anchor, scene.box, origin, x));
  joint.setMotorParameters(0, 0.5, 1000.0, 0.0);
  ASSERT_TRUE(joint.setControl(0, ZyConstraint::kMotorized));
  double off = 0.0;
  for (int n = 0; n < 120; ++n) {
    Scene::step();
    const double* p = scene.box->getPosition();
    off = std::max(off, std::hypot(p[1], p[2]));
  }
  EXPECT_NEAR(joint.getCoordinateCurrentPosition(0), 1.0, 0.01);
  EXPECT_NEAR(scene.box->getPosition()[0], -1.0, 0.01);
  EXPECT_NEAR(joint.getCoordinateVelocity(0), 0.5, 1e-3);
  EXPECT_LT(off, 1e-3);
  EXPECT_LT(scene.box->getAngularVelocity().length(), 1e-6);
}

// Free on an axis 30° below the horizontal, the box slides without friction: its speed along the
// axis after n steps is n·h·g·sin 30°, and it stays on the axis (the coordinate, part 0 against
// part 1, falls at that speed).
TEST(ZyPrismaticPhysics, TheBoxSlidesDownAnInclineAtGSinTheta) {
  Scene scene;
  const double origin[3] = {0.0, 0.0, 0.0}, down[3] = {std::sqrt(0.75), 0.0, -0.5};
  ZyPrismatic& joint = *scene.add(new ZyPrismatic(scene.anchor, scene.box, origin, down));
  constexpr int kSteps = 60;
  double off = 0.0;
  for (int n = 0; n < kSteps; ++n) {
    Scene::step();
    const double* p = scene.box->getPosition();
    const double along = p[0] * down[0] + p[2] * down[2];
    off = std::max(off, std::sqrt(std::max(0.0, p[0] * p[0] + p[1] * p[1] + p[2] * p[2] - along * along)));
  }
  const double v = kSteps * AnchoredBox::kH * AnchoredBox::kG * 0.5;
  const ZyMath::Vector3T<double> velocity = scene.box->getLinearVelocity();
  EXPECT_NEAR(velocity[0] * down[0] + velocity[2] * down[2], v, 1e-3 * v);
  EXPECT_NEAR(joint.getCoordinateVelocity(0), -v, 1e-3 * v);
  EXPECT_LT(off, 1e-3);
}

}  // namespace
