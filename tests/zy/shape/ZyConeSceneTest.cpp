// A cone of length 1 dropped base-down onto a plane rests on its base: its origin, a quarter of
// its length above the base, at 0.25. The cone reaches the universe through a shape of this
// test's own over the record.
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyFrame>
#include <Zy/ZyPart>
#include <Zy/ZyPlane>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <cmath>

#include "QelcPrimitives.h"
#include "support/RecordShape.h"

namespace {

using Zy::ZyCollisionGeometry;
using Zy::ZyFrame;
using Zy::ZyPart;
using Zy::ZyTransform;
using Zy::ZyUniverse;

}  // namespace

TEST(ZyConeSceneTest, AConeDroppedBaseDownOnAPlaneRestsOnItsBase) {
  auto* universe = new ZyUniverse(2000, 10000, nullptr);
  ZyFrame::instance()->addUniverse(universe);
  ASSERT_DOUBLE_EQ(ZyFrame::instance()->getTimeStep(), 1.0 / 60.0);
  auto* ground = new ZyPart();
  ASSERT_TRUE(universe->addPart(ground));
  ground->setControl(ZyPart::kControlStatic);
  ASSERT_TRUE(ground->addCollisionGeometry(new ZyCollisionGeometry(new Zy::ZyPlane)));
  auto* cone = new ZyPart(1.0);
  ZyTransform pose;
  pose.setTranslation(0.3, -0.2, 0.5);
  cone->setTransform(pose);
  ASSERT_TRUE(universe->addPart(cone));
  ASSERT_TRUE(cone->addCollisionGeometry(
      new ZyCollisionGeometry(new ZyTest::RecordShape(QelcConeCreatePointed(1.0, 0.5)))));
  double lowest = 1.0;
  for (int n = 0; n < 120; ++n) {
    ZyFrame::instance()->step();
    lowest = std::fmin(lowest, cone->getPosition()[2]);
  }
  EXPECT_NEAR(cone->getPosition()[2], 0.25, 2e-3);
  // Landing at 2.2 m/s it sinks about one step's travel at most, and never through.
  EXPECT_GT(lowest, 0.25 - 0.05);
  EXPECT_NEAR(cone->getPosition()[0], 0.3, 1e-3);
  EXPECT_NEAR(cone->getPosition()[1], -0.2, 1e-3);
  const ZyPart::Vector3 v = cone->getLinearVelocity();
  EXPECT_LT(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 1e-3);
  ZyFrame::release();
}
