// The orientation-only joint: its rotation flag, its constructor, and a 1 kg box at 60 Hz under
// gravity held to a static part: set spinning, it stops turning at once (or, with rotation
// enabled, keeps only its spin about the primary axis) while it falls freely.
#include <Zy/ZyAngular3>
#include <gtest/gtest.h>

#include <cmath>

#include "support/AnchoredBoxScene.h"
#include "support/LogCapture.h"

namespace {

using AnchoredBox::Scene;
using Zy::ZyAngular3;

TEST(ZyAngular3, TheRotationFlagIsFalseNewAndAfterAReset) {
  ZyAngular3 joint;
  EXPECT_FALSE(joint.getRotationIsEnabled());
  joint.setRotationEnable(true);
  EXPECT_TRUE(joint.getRotationIsEnabled());
  joint._reset();
  EXPECT_FALSE(joint.getRotationIsEnabled());
  joint.setRotationEnable(true);
  joint.setRotationEnable(false);
  EXPECT_FALSE(joint.getRotationIsEnabled());
}

// Each point at its own part's origin, both frames from the one axis; a null axis skips it.
TEST(ZyAngular3, TheConstructorPutsEachPointAtItsPartsOrigin) {
  Scene scene(1.0, 2.0, 3.0);
  const double axis[3] = {0.0, 3.0, 0.0};
  ZyAngular3 joint(scene.anchor, scene.box, axis);
  double p[3], a[3], s[3];
  for (int i = 0; i < 2; ++i) {
    joint.getPartAttachmentPositionRel(i, p);
    EXPECT_EQ(std::hypot(p[0], p[1], p[2]), 0.0) << "slot " << i;
    joint.getPartAttachmentAxes(i, a, s);
    EXPECT_NEAR(a[1], 1.0, 1e-12) << "slot " << i;
  }
  ZyTest::LogCapture log;
  ZyAngular3 noAxis(scene.anchor, scene.box, nullptr);
  EXPECT_EQ(log.size(), 0u);
  EXPECT_EQ(noAxis.getPart(1), scene.box);
  noAxis.setAxis(nullptr);
  EXPECT_TRUE(log.contains("ZyAngular3::setAxis: Input is null.\n", Zy::kLogDebug));
}

// Locked orientation: a box spinning at (1, 2, 3) rad/s stops turning in its first step and
// stays as it was turned; its position is free, so it falls at N·h·g.
TEST(ZyAngular3Physics, TheOrientationIsHeldAndThePositionFree) {
  Scene scene(1.0, 0.0, 0.0);
  const double axis[3] = {0.0, 0.0, 1.0};
  scene.add(new ZyAngular3(scene.anchor, scene.box, axis));
  scene.box->setAngularVelocity({1.0, 2.0, 3.0});
  constexpr int kSteps = 30;
  Scene::step(kSteps);
  EXPECT_LT(scene.box->getAngularVelocity().length(), 1e-6);
  const double* T = scene.box->getTransformPtr();
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(T[4 * r + c], r == c ? 1.0 : 0.0, 1e-3) << r << c;
  EXPECT_NEAR(scene.box->getLinearVelocity()[2], -kSteps * AnchoredBox::kH * AnchoredBox::kG, 1e-9);
}

// With rotation enabled the primary axes are kept aligned only: the spin about z stays (the
// cube's inertia is isotropic, so nothing couples it to the others; the rows, linearised at the
// start of each step, take 0.15 % of it in 30 steps), the spin about x and y goes.
TEST(ZyAngular3Physics, WithRotationEnabledOnlyTheSpinAboutThePrimaryAxisStays) {
  Scene scene(1.0, 0.0, 0.0);
  const double axis[3] = {0.0, 0.0, 1.0};
  ZyAngular3* joint = scene.add(new ZyAngular3(scene.anchor, scene.box, axis));
  joint->setRotationEnable(true);
  scene.box->setAngularVelocity({1.0, 2.0, 3.0});
  Scene::step(30);
  const auto w = scene.box->getAngularVelocity();
  EXPECT_NEAR(w[0], 0.0, 1e-4);
  EXPECT_NEAR(w[1], 0.0, 1e-4);
  EXPECT_NEAR(w[2], 3.0, 3.0 * 0.005);
}

}  // namespace
