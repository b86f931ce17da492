// The distance joint: its target distance with its refusals, reset and state, and a 1 kg bob on
// a 1 m rope, stepped at 60 Hz under gravity: slack, it falls freely; taut, it swings without the
// rope stretching.
#include <gtest/gtest.h>

#include <Zy/ZyDistanceJoint>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "QeldBaseConstraint.h"
#include "support/BobScene.h"
#include "support/LogCapture.h"

namespace {

using Zy::ZyDistanceJoint;

TEST(ZyDistanceJoint, TheTargetDistanceIsSetResetAndRefusedBelowZero) {
  ZyDistanceJoint joint;
  EXPECT_EQ(joint.getDistance(), 0.0);
  joint.setDistance(2.5);
  EXPECT_EQ(joint.getDistance(), 2.5);
  {
    ZyTest::LogCapture log;
    joint.setDistance(-1.0);
    EXPECT_TRUE(
        log.contains("ZyDistanceJoint::setDistance: distance -1 must be finite and not negative for constraint [].\n",
                     Zy::kLogDebug));
    joint.setDistance(std::numeric_limits<double>::quiet_NaN());
    joint.setDistance(std::numeric_limits<double>::infinity());
    EXPECT_EQ(log.size(), 3u);
    EXPECT_EQ(joint.getDistance(), 2.5);
  }
  joint._reset();
  EXPECT_EQ(joint.getDistance(), 0.0);
  EXPECT_EQ(joint.getQeldConstraint()->owner, &joint);
}

// Saved at 3, set to 1, restored: 3 again. A base state or null leaves the distance.
TEST(ZyDistanceJoint, ItsStateKeepsTheTargetDistance) {
  ZyDistanceJoint joint;
  joint.setDistance(3.0);
  std::unique_ptr<Zy::ZyConstraintState> state(joint.createState());
  ASSERT_NE(dynamic_cast<Zy::ZyDistanceJointState*>(state.get()), nullptr);
  joint.setDistance(1.0);
  EXPECT_TRUE(joint.restoreState(state.get()));
  EXPECT_EQ(joint.getDistance(), 3.0);
  joint.setDistance(1.0);
  Zy::ZyConstraintState base;
  joint.restoreStateImpl(&base);
  joint.restoreStateImpl(nullptr);
  EXPECT_EQ(joint.getDistance(), 1.0);
}

// The three-argument form measures the distance between the parts' origins, whatever their poses.
TEST(ZyDistanceJoint, ThePartsAreJoinedAtTheirOrigins) {
  BobScene::Scene scene(0.3, -0.2, -0.7);
  auto* joint = new ZyDistanceJoint(scene.anchor, scene.bob, 1.0);
  scene.add(joint);
  double p0[3], p1[3];
  joint->getPartAttachmentPosition(0, p0);
  joint->getPartAttachmentPosition(1, p1);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(p0[k], 0.0, 1e-12);
    EXPECT_NEAR(p1[k], scene.bob->getPosition()[k], 1e-12);
  }
}

// Hung 0.5 m below the anchor on a 1 m rope, the bob falls as if free, v_z = −n·h·g after step
// n, until the rope is taut (after 0.5 m, some 19 steps); the rope catches it (the step that
// crosses 1 m at 3.1 m/s ends 1.8 cm beyond, pulled back from the next) and holds it at 1 m.
TEST(ZyDistanceJointPhysics, ASlackRopeLetsTheBobFallFreely) {
  BobScene::Scene scene(0.0, 0.0, -0.5);
  scene.add(new ZyDistanceJoint(scene.anchor, scene.bob, 1.0));
  int freeSteps = 0;
  double furthest = 0.0;
  for (int n = 1; n <= 120; ++n) {
    BobScene::Scene::step();
    furthest = std::max(furthest, scene.reach());
    if (scene.reach() >= 0.98) continue;
    ++freeSteps;
    EXPECT_NEAR(scene.bob->getLinearVelocity()[2], -n * BobScene::kStep * BobScene::kG, 1e-9) << "step " << n;
  }
  EXPECT_GE(freeSteps, 18);
  EXPECT_LT(furthest, 1.0 + 0.02);
  EXPECT_NEAR(scene.reach(), 1.0, 1e-4);
}

// Released taut at 0.3 rad from the vertical, exactly 1 m from the anchor (up to the rounding of
// cos and sin), the bob swings for 5 s with the rope never longer than 1 m + 1 mm: the rope holds
// it from the first step, where a rope taken as slack would let it fall freely for one step,
// g·h²·cos 0.3 = 2.6 mm, before catching it.
TEST(ZyDistanceJointPhysics, ATautRopeHoldsASwingingBob) {
  BobScene::Scene scene(std::sin(0.3), 0.0, -std::cos(0.3));
  scene.add(new ZyDistanceJoint(scene.anchor, scene.bob, 1.0));
  double furthest = 0.0, swing = 0.0;
  for (int n = 0; n < 300; ++n) {
    BobScene::Scene::step();
    furthest = std::max(furthest, scene.reach());
    swing = std::min(swing, scene.bob->getPosition()[0]);
  }
  EXPECT_LE(furthest, 1.0 + 1e-3);
  EXPECT_LT(swing, -0.25);  // it swung through to the other side
}

}  // namespace
