// The joints that hold part of the orientation and expose the rest with the three translations as
// coordinates (ZyAngular1Position3, ZyAngular2Position3): their constructor, and a 1 kg box at
// 60 Hz under gravity held to a static part, spun and released: what each joint leaves free stays
// free, what it holds is stopped, and with every coordinate locked the box stays where it is.
#include <Zy/ZyAngular1Position3>
#include <Zy/ZyAngular2Position3>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/AnchoredBoxScene.h"
#include "support/LogCapture.h"

namespace {

using AnchoredBox::Scene;
using Zy::ZyAngular1Position3;
using Zy::ZyAngular2Position3;
using Zy::ZyConstraint;

// Both parts get the world point and frame; a null vector skips its call, a null secondary axis
// lets the low layer choose one perpendicular to the primary.
template <typename Joint>
void constructorCase() {
  Scene scene(1.0, 0.0, 0.0);
  const double at[3] = {0.5, 0.0, 0.0}, x[3] = {1.0, 0.0, 0.0}, z[3] = {0.0, 0.0, 1.0};
  Joint joint(scene.anchor, scene.box, at, z, x);
  ZyTest::LogCapture log;
  Joint noPoint(scene.anchor, scene.box, nullptr, z, nullptr);
  Joint nothing(scene.anchor, scene.box, nullptr, nullptr, nullptr);
  EXPECT_EQ(log.size(), 0u);
  for (int i = 0; i < 2; ++i) {
    double p[3], a[3], s[3];
    joint.getPartAttachmentPosition(i, p);
    joint.getPartAttachmentAxes(i, a, s);
    EXPECT_NEAR(std::hypot(p[0] - at[0], p[1], p[2]), 0.0, 1e-12) << "slot " << i;
    EXPECT_NEAR(a[2], 1.0, 1e-12) << "slot " << i;
    EXPECT_NEAR(s[0], 1.0, 1e-12) << "slot " << i;
    noPoint.getPartAttachmentAxes(i, a, s);
    EXPECT_NEAR(a[2], 1.0, 1e-12) << "slot " << i;
    EXPECT_NEAR(a[0] * s[0] + a[1] * s[1] + a[2] * s[2], 0.0, 1e-12) << "slot " << i;
    EXPECT_EQ(nothing.getPart(i), i == 0 ? scene.anchor : scene.box);
  }
}

TEST(ZyAngular1Position3, TheConstructorGivesBothPartsThePointAndFrame) { constructorCase<ZyAngular1Position3>(); }
TEST(ZyAngular2Position3, TheConstructorGivesBothPartsThePointAndFrame) { constructorCase<ZyAngular2Position3>(); }

// All four coordinates free: the primary axes (z) are kept aligned, so of a spin (1, 2, 3) rad/s
// only the turn about z stays (within the 0.15 % that rows linearised at the start of each step
// take from it in 30 steps); the box falls freely at N·h·g.
TEST(ZyAngular1Position3Physics, FreeTheBoxTurnsOnlyAboutThePrimaryAxisAndFallsFreely) {
  Scene scene(1.0, 0.0, 0.0);
  const double origin[3] = {0.0, 0.0, 0.0}, z[3] = {0.0, 0.0, 1.0};
  scene.add(new ZyAngular1Position3(scene.anchor, scene.box, origin, z, nullptr));
  scene.box->setAngularVelocity({1.0, 2.0, 3.0});
  constexpr int kSteps = 30;
  Scene::step(kSteps);
  const auto w = scene.box->getAngularVelocity();
  EXPECT_NEAR(w[0], 0.0, 1e-4);
  EXPECT_NEAR(w[1], 0.0, 1e-4);
  EXPECT_NEAR(w[2], 3.0, 3.0 * 0.005);
  EXPECT_NEAR(scene.box->getLinearVelocity()[2], -kSteps * AnchoredBox::kH * AnchoredBox::kG, 1e-9);
}

// One relation, part 0's primary axis (x) perpendicular to part 1's secondary axis (y): only the
// turn about the third axis (z) changes it, so of a spin (1, 2, 3) rad/s the turns about x and y
// stay and the one about z goes, in one step, up to what the turning box's secondary axis sweeps
// meanwhile, of order ω_x·ω_y·h (the rows are linearised at the start of the step).
TEST(ZyAngular2Position3Physics, FreeOnlyTheTurnAboutTheThirdAxisIsHeld) {
  Scene scene(1.0, 0.0, 0.0);
  const double origin[3] = {0.0, 0.0, 0.0}, x[3] = {1.0, 0.0, 0.0}, y[3] = {0.0, 1.0, 0.0};
  scene.add(new ZyAngular2Position3(scene.anchor, scene.box, origin, x, y));
  scene.box->setAngularVelocity({1.0, 2.0, 3.0});
  Scene::step();
  const auto w = scene.box->getAngularVelocity();
  EXPECT_NEAR(w[0], 1.0, 1.0 * 0.005);
  EXPECT_NEAR(w[1], 2.0, 2.0 * 0.005);
  EXPECT_NEAR(w[2], 0.0, 1.0 * 2.0 * AnchoredBox::kH);
}

// Every coordinate locked where it is, the box 1 m out from the joint's point stays within
// 0.1 mm of its place for 2 s.
template <typename Joint>
void lockedCase() {
  Scene scene(1.0, 0.0, 0.0);
  const double origin[3] = {0.0, 0.0, 0.0}, x[3] = {1.0, 0.0, 0.0}, y[3] = {0.0, 1.0, 0.0};
  Joint* joint = scene.add(new Joint(scene.anchor, scene.box, origin, x, y));
  for (int i = 0; i < joint->getCoordinateCount(); ++i) {
    joint->setLockPosition(i, joint->getCoordinateCurrentPosition(i));
    ASSERT_TRUE(joint->setControl(i, ZyConstraint::kLocked)) << "coordinate " << i;
  }
  EXPECT_LT(scene.farthestOver(120, 1.0, 0.0, 0.0), 1e-4);
}

TEST(ZyAngular1Position3Physics, EveryCoordinateLockedHoldsTheBox) { lockedCase<ZyAngular1Position3>(); }
TEST(ZyAngular2Position3Physics, EveryCoordinateLockedHoldsTheBox) { lockedCase<ZyAngular2Position3>(); }

}  // namespace
