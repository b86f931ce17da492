// A cone of length 1 dropped base-down onto a plane rests on its base: its origin, a quarter of
// its length above the base, at 0.25. The cone reaches the universe through a shape of this
// test's own over the record.
#include <Zy/ZyBox>
#include <Zy/ZyPlane>

#include <algorithm>
#include <cmath>

#include "QelcPrimitives.h"
#include "support/BridgeScene.h"
#include "support/RecordShape.h"

namespace {

using Zy::ZyPart;
using ZyTest::at;

class ZyConeSceneTest : public ZyTest::BridgeScene {};

}  // namespace

// A box of the same rest height falls alongside, far enough not to touch.
TEST_F(ZyConeSceneTest, AConeDroppedBaseDownOnAPlaneRestsOnItsBase) {
  ASSERT_DOUBLE_EQ(Zy::ZyFrame::instance()->getTimeStep(), 1.0 / 60.0);
  add(new Zy::ZyPlane, at(0, 0, 0), 0.0);
  ZyPart* cone = add(new ZyTest::RecordShape(QelcConeCreatePointed(1.0, 0.5)), at(0.3, -0.2, 0.5), 1.0);
  ZyPart* box = add(new Zy::ZyBox(0.5, 0.5, 0.5), at(5.3, -0.2, 0.5), 1.0);
  double lowest = 1.0;
  for (int n = 0; n < 120; ++n) {
    step();
    // Landing at 2.2 m/s it sinks one step's travel, about 0.036, as the box does: the cone's
    // three base contacts carry the depth and nothing else.
    ASSERT_NEAR(cone->getPosition()[2], box->getPosition()[2], 1e-6) << n;
    lowest = std::fmin(lowest, cone->getPosition()[2]);
  }
  EXPECT_GT(lowest, 0.25 - 0.04);
  EXPECT_NEAR(cone->getPosition()[2], 0.25, 2e-3);
  EXPECT_NEAR(cone->getPosition()[0], 0.3, 1e-3);
  EXPECT_NEAR(cone->getPosition()[1], -0.2, 1e-3);
  const ZyPart::Vector3 v = cone->getLinearVelocity();
  EXPECT_LT(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 1e-3);
}
