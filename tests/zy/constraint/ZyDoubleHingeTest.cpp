// The double hinge: its constructor, and a 1 kg box at 60 Hz under gravity joined to a static
// part by a double hinge whose two axes stand 1 m apart: with the distance coordinate's lock at
// that length it swings like a pendulum on a rigid link, its centre kept 1 m from the anchor's
// axis, while it turns freely about its own axis.
#include <Zy/ZyDoubleHinge>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/AnchoredBoxScene.h"
#include "support/LogCapture.h"

namespace {

using AnchoredBox::Scene;
using Zy::ZyDoubleHinge;

// Both parts get the frame, each its own point; a null vector skips its call.
TEST(ZyDoubleHinge, BothPartsGetTheFrameEachItsOwnPoint) {
  Scene scene(1.0, 0.0, 0.0);
  const double p0[3] = {0.0, 0.0, 0.0}, p1[3] = {1.0, 0.0, 0.0}, y[3] = {0.0, 1.0, 0.0}, x[3] = {1.0, 0.0, 0.0};
  ZyDoubleHinge joint(scene.anchor, scene.box, p0, p1, y, x);
  ZyTest::LogCapture log;
  ZyDoubleHinge partial(scene.anchor, scene.box, nullptr, p1, y, nullptr);
  EXPECT_EQ(log.size(), 0u);
  double p[3], a[3], s[3];
  for (int i = 0; i < 2; ++i) {
    joint.getPartAttachmentAxes(i, a, s);
    EXPECT_NEAR(a[1], 1.0, 1e-12) << "slot " << i;
    EXPECT_NEAR(s[0], 1.0, 1e-12) << "slot " << i;
    partial.getPartAttachmentAxes(i, a, s);
    EXPECT_NEAR(a[1], 1.0, 1e-12) << "slot " << i;
  }
  joint.getPartAttachmentPosition(0, p);
  EXPECT_EQ(std::hypot(p[0], p[1], p[2]), 0.0);
  joint.getPartAttachmentPosition(1, p);
  EXPECT_NEAR(std::hypot(p[0] - 1.0, p[1], p[2]), 0.0, 1e-12);
  partial.getPartAttachmentPosition(1, p);
  EXPECT_NEAR(std::hypot(p[0] - 1.0, p[1], p[2]), 0.0, 1e-12);
  EXPECT_NEAR(joint.getCoordinateCurrentPosition(0), 1.0, 1e-12);
}

// Released level with the distance locked at 1 m, the box swings down about the anchor's axis
// (y) and up the other side; its centre stays within 2 cm of 1 m from the axis (the 1.5 cm that
// rows linearised at the start of each step let a link swinging at 60 Hz drift) and in the plane
// across it, and a spin given about its own axis is left to it.
TEST(ZyDoubleHingePhysics, WithTheDistanceLockedAtTheLinksLengthItSwingsOnThatLink) {
  Scene scene(1.0, 0.0, 0.0);
  const double p0[3] = {0.0, 0.0, 0.0}, p1[3] = {1.0, 0.0, 0.0}, y[3] = {0.0, 1.0, 0.0};
  ZyDoubleHinge* joint = scene.add(new ZyDoubleHinge(scene.anchor, scene.box, p0, p1, y, nullptr));
  joint->setLockPosition(0, 1.0);
  scene.box->setAngularVelocity({0.0, 5.0, 0.0});
  double worstLength = 0.0, worstPlane = 0.0, lowest = 0.0, furthestBack = 1.0;
  for (int n = 0; n < 120; ++n) {
    Scene::step();
    const double* p = scene.box->getPosition();
    worstLength = std::max(worstLength, std::fabs(std::hypot(p[0], p[2]) - 1.0));
    worstPlane = std::max(worstPlane, std::fabs(p[1]));
    lowest = std::min(lowest, p[2]);
    furthestBack = std::min(furthestBack, p[0]);
  }
  EXPECT_LT(worstLength, 0.02);
  EXPECT_LT(worstPlane, 1e-6);
  EXPECT_LT(lowest, -0.99);
  EXPECT_LT(furthestBack, -0.5);
  EXPECT_GT(std::fabs(scene.box->getAngularVelocity()[1]), 1.0);  // its own turn is not taken away
}

}  // namespace
