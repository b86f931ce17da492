// A cone of length 1 dropped base-down onto a plane rests on its base: its origin, a quarter of
// its length above the base, at 0.25. The cone reaches the universe through a shape of this
// test's own over the record.
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyFrame>
#include <Zy/ZyPart>
#include <Zy/ZyPlane>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "QelcPrimitives.h"
#include "support/RecordShape.h"

namespace {

using Zy::ZyCollisionGeometry;
using Zy::ZyFrame;
using Zy::ZyPart;
using Zy::ZyTransform;
using Zy::ZyUniverse;

// Drops a part of mass 1 carrying the shape from (0.3, -0.2, 0.5) onto a static plane for two
// seconds; the origin's heights step by step, its final place and speed.
struct Drop {
  std::vector<double> heights;
  double x, y, speed;
};
Drop dropOnAPlane(Zy::ZyGeometry* shape) {
  auto* universe = new ZyUniverse(2000, 10000, nullptr);
  ZyFrame::instance()->addUniverse(universe);
  EXPECT_DOUBLE_EQ(ZyFrame::instance()->getTimeStep(), 1.0 / 60.0);
  auto* ground = new ZyPart();
  EXPECT_TRUE(universe->addPart(ground));
  ground->setControl(ZyPart::kControlStatic);
  EXPECT_TRUE(ground->addCollisionGeometry(new ZyCollisionGeometry(new Zy::ZyPlane)));
  auto* part = new ZyPart(1.0);
  ZyTransform pose;
  pose.setTranslation(0.3, -0.2, 0.5);
  part->setTransform(pose);
  EXPECT_TRUE(universe->addPart(part));
  EXPECT_TRUE(part->addCollisionGeometry(new ZyCollisionGeometry(shape)));
  Drop drop;
  for (int n = 0; n < 120; ++n) {
    ZyFrame::instance()->step();
    drop.heights.push_back(part->getPosition()[2]);
  }
  drop.x = part->getPosition()[0];
  drop.y = part->getPosition()[1];
  const ZyPart::Vector3 v = part->getLinearVelocity();
  drop.speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  ZyFrame::release();
  return drop;
}

}  // namespace

TEST(ZyConeSceneTest, AConeDroppedBaseDownOnAPlaneRestsOnItsBase) {
  const Drop cone = dropOnAPlane(new ZyTest::RecordShape(QelcConeCreatePointed(1.0, 0.5)));
  EXPECT_NEAR(cone.heights.back(), 0.25, 2e-3);
  EXPECT_NEAR(cone.x, 0.3, 1e-3);
  EXPECT_NEAR(cone.y, -0.2, 1e-3);
  EXPECT_LT(cone.speed, 1e-3);
  // Landing at 2.2 m/s it sinks one step's travel, about 0.036, as a box of the same rest height
  // does: the cone's three base contacts carry the depth and nothing else.
  const Drop box = dropOnAPlane(new Zy::ZyBox(0.5, 0.5, 0.5));
  for (size_t n = 0; n < cone.heights.size(); ++n) ASSERT_NEAR(cone.heights[n], box.heights[n], 1e-6) << n;
  EXPECT_GT(*std::min_element(cone.heights.begin(), cone.heights.end()), 0.25 - 0.04);
}
