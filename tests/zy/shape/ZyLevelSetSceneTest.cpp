// A box dropped on a level-set slab in a universe comes to rest on the slab's top.
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyFrame>
#include <Zy/ZyLevelSetSDF>
#include <Zy/ZyPart>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <cmath>

namespace {

using Zy::ZyFrame;
using Zy::ZyPart;
using Vec3 = Zy::ZyLevelSet::Vec3;

// Gives each test a universe registered with the ZyFrame singleton. TearDown releases that
// singleton, so no body or setting carries over to a later test, and the universe pointer must not
// be used after it.
class LevelSetScene : public ::testing::Test {
 protected:
  void SetUp() override {
    universe = new Zy::ZyUniverse(2000, 10000, nullptr);
    ZyFrame::instance()->addUniverse(universe);
  }
  void TearDown() override { ZyFrame::release(); }

  Zy::ZyUniverse* universe = nullptr;
};

TEST_F(LevelSetScene, ABoxDroppedOnASlabRestsOnItsTop) {
  ASSERT_DOUBLE_EQ(ZyFrame::instance()->getTimeStep(), 1.0 / 60.0);
  const uint32_t n[3] = {8, 8, 8};
  Zy::ZySmartPtr<Zy::ZyGeometry> slab(new Zy::ZyBox(10.0, 10.0, 1.0));
  Zy::ZyTransform below;
  // The box is centred on its origin and 1 thick, so moving it down by 0.5 puts its top at z = 0.
  below.setTranslation(Vec3(0.0, 0.0, -0.5));
  Zy::ZyLevelSetSDF* ground = Zy::ZyLevelSetSDF::createFromGeometry(slab.get(), below, 1.0f, n, 0.25, 128, Vec3());
  ASSERT_NE(ground, nullptr);
  auto* floor = new ZyPart();
  ASSERT_TRUE(universe->addPart(floor));
  floor->setControl(ZyPart::kControlStatic);
  ASSERT_TRUE(floor->addCollisionGeometry(new Zy::ZyCollisionGeometry(ground)));

  auto* cube = new ZyPart(1.0);
  cube->setPosition(0.2, -0.3, 1.0);
  ASSERT_TRUE(universe->addPart(cube));
  ASSERT_TRUE(cube->addCollisionGeometry(new Zy::ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0))));
  // 120 steps of 1/60 s make 2 s. The cube's bottom starts at 1.0 - 0.5 = 0.5 above the slab, and
  // at rest its centre is half its height, 0.5, above z = 0.
  for (int step = 0; step < 120; ++step) ZyFrame::instance()->step();
  EXPECT_NEAR(cube->getPosition()[2], 0.5, 1e-2);
  EXPECT_NEAR(cube->getPosition()[0], 0.2, 1e-2);
  EXPECT_NEAR(cube->getPosition()[1], -0.3, 1e-2);
}

}  // namespace
