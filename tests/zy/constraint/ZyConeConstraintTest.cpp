// The cone limit: the secondary axis its axis setters choose, its half angle, and a pendulum on a
// ball and socket kicked sideways, whose swing the cone stops at the half angle.
#include <Zy/ZyBallAndSocket>
#include <Zy/ZyConeConstraint>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "QeldBody.h"
#include "support/AnchoredBoxScene.h"
#include "support/LogCapture.h"

namespace {

using AnchoredBox::Scene;
using Zy::ZyConeConstraint;

struct AxisCase {
  double axis[3];
  double primary[3];
  double secondary[3];
};

// axis × (0, 1, 0) when z > y, else axis × (0, 0, 1), normalised; a zero axis is x.
const std::vector<AxisCase> kAxisCases = {
    {{0.0, 0.0, 1.0}, {0.0, 0.0, 1.0}, {-1.0, 0.0, 0.0}},
    {{0.0, -1.0, 0.0}, {0.0, -1.0, 0.0}, {1.0, 0.0, 0.0}},
    {{1.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {0.0, -1.0, 0.0}},
    {{0.0, 0.0, -3.0}, {0.0, 0.0, -1.0}, {1.0, 0.0, 0.0}},
    {{0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {0.0, -1.0, 0.0}},
};

TEST(ZyConeConstraint, EachAxisSetterGivesItsPartThePerpendicularOfItsRule) {
  for (const AxisCase& c : kAxisCases) {
    SCOPED_TRACE(testing::Message() << "axis (" << c.axis[0] << ", " << c.axis[1] << ", " << c.axis[2] << ")");
    for (int slot = 0; slot < 2; ++slot) {
      ZyConeConstraint cone;
      double untouched[3], s[3];
      cone.getPartAttachmentAxes(1 - slot, untouched, s);
      if (slot == 0)
        cone.setAxis1(c.axis);
      else
        cone.setAxis2(c.axis);
      double p[3], q[3], other[3];
      cone.getPartAttachmentAxes(slot, p, s);
      cone.getPartAttachmentAxes(1 - slot, q, other);
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(p[k], c.primary[k], 1e-12) << "slot " << slot;
        EXPECT_NEAR(s[k], c.secondary[k], 1e-12) << "slot " << slot;
        EXPECT_EQ(q[k], untouched[k]) << "the other slot";
      }
    }
  }
}

TEST(ZyConeConstraint, TheHalfAngleIsPiNewAndAfterAReset) {
  ZyConeConstraint cone;
  EXPECT_EQ(cone.getHalfAngle(), std::numbers::pi);
  cone.setHalfAngle(0.5);
  EXPECT_EQ(cone.getHalfAngle(), 0.5);
  cone._reset();
  EXPECT_EQ(cone.getHalfAngle(), std::numbers::pi);
  cone.setHalfAngle(0.0);
  EXPECT_EQ(cone.getHalfAngle(), 0.0);
}

TEST(ZyConeConstraint, AHalfAngleOutsideZeroToPiIsRefused) {
  ZyConeConstraint cone;
  cone.setHalfAngle(0.5);
  ZyTest::LogCapture log;
  for (double bad : {-0.1, 3.2, std::numeric_limits<double>::quiet_NaN()}) {
    cone.setHalfAngle(bad);
    EXPECT_EQ(cone.getHalfAngle(), 0.5) << bad;
  }
  EXPECT_TRUE(log.contains("ZyConeConstraint::setHalfAngle: half angle -0.1 is not in [0, pi] for constraint [].\n",
                           Zy::kLogDebug));
  EXPECT_EQ(log.size(), 3u);
}

// On a cone in effect, a new half angle changes what the parts may do and wakes a sleeping box;
// a new axis does not.
TEST(ZyConeConstraint, TheHalfAngleWakesTheBoxTheAxesDoNot) {
  Scene scene(0.0, 0.0, -1.0);
  const double down[3] = {0.0, 0.0, -1.0}, x[3] = {1.0, 0.0, 0.0};
  auto* cone = scene.add(new ZyConeConstraint(scene.anchor, scene.box, down, down));
  auto awake = [&] { return QeldBodyIsEnabled(scene.box->getQeldBody()) != 0; };
  scene.box->wakeDynamics(false);
  ASSERT_FALSE(awake());
  cone->setAxis1(x);
  cone->setAxis2(x);
  EXPECT_FALSE(awake());
  cone->setHalfAngle(0.3);
  EXPECT_TRUE(awake());
}

// The constructor sets the parts and the two axes, not the points; a null axis skips its setter.
TEST(ZyConeConstraint, TheConstructorSetsTheAxesNotThePoints) {
  Scene scene(1.0, 0.0, 0.0);
  const double down[3] = {0.0, 0.0, -1.0}, x[3] = {1.0, 0.0, 0.0};
  ZyConeConstraint cone(scene.anchor, scene.box, down, x);
  ZyConeConstraint onlyOne(scene.anchor, scene.box, nullptr, x);
  double p[3], s[3], created[3], point[3];
  cone.getPartAttachmentAxes(0, p, s);
  EXPECT_NEAR(p[2], -1.0, 1e-12);
  cone.getPartAttachmentAxes(1, p, s);
  EXPECT_NEAR(p[0], 1.0, 1e-12);
  {
    ZyConeConstraint plain;
    plain.getPartAttachmentAxes(0, created, s);
  }
  onlyOne.getPartAttachmentAxes(0, p, s);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(p[k], created[k]);
  for (int i = 0; i < 2; ++i) {
    cone.getPartAttachmentPosition(i, point);
    EXPECT_EQ(std::hypot(point[0], point[1], point[2]), 0.0) << "slot " << i;
  }
}

// A 1 kg box hanging 1 m below a ball and socket, kicked sideways at 2 m/s, would swing out to
// arccos(1 − v²/(2·g·L)) = 0.65 rad; a cone of half angle 0.3 about the downward axis stops it
// there: the cone's row is made only once the arm is past the edge, so the arm leans at most one
// step's swing (2 rad/s · h = 0.033 rad) beyond 0.3 rad, and it reaches the edge.
TEST(ZyConeConstraintPhysics, TheConeStopsASwingAtItsHalfAngle) {
  Scene scene(0.0, 0.0, -1.0);
  const double origin[3] = {0.0, 0.0, 0.0}, down[3] = {0.0, 0.0, -1.0};
  auto* ball = scene.add(new Zy::ZyBallAndSocket(scene.anchor, scene.box, origin, nullptr));
  auto* cone = scene.add(new ZyConeConstraint(scene.anchor, scene.box, down, down));
  cone->setHalfAngle(0.3);
  scene.box->setLinearVelocity({2.0, 0.0, 0.0});
  double widest = 0.0, worstPoints = 0.0;
  for (int n = 0; n < 120; ++n) {
    Scene::step();
    const double* p = scene.box->getPosition();
    widest = std::max(widest, std::atan2(std::hypot(p[0], p[1]), -p[2]));
    worstPoints = std::max(worstPoints, Scene::separation(*ball));
  }
  EXPECT_LT(widest, 0.3 + 2.0 * AnchoredBox::kH);
  EXPECT_GT(widest, 0.3 - 0.01);
  EXPECT_LT(worstPoints, 1e-3);
}

}  // namespace
