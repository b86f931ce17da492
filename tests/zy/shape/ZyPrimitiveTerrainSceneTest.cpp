// A 1 m box dropped onto flat terrain comes to rest on its face at half its height, and so do a
// sphere, an upright cylinder and an upright capsule with their lowest points on it: the terrain a
// height-field query geometry and a triangle list of the same triangles, each presented to the
// universe through a shape of this test's own over the record.
#include <Zy/ZyBox>
#include <Zy/ZyCollisionPairRequest>
#include <Zy/ZyCapsule>
#include <Zy/ZyCylinder>
#include <Zy/ZySphere>
#include <Zy/ZyFrame>
#include <Zy/ZyPart>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/TerrainScene.h"

namespace {

using Zy::ZyFrame;
using Zy::ZyPart;
using ZyTest::length;

class ZyPrimitiveTerrainSceneTest : public ZyTest::TerrainScene {};

}  // namespace

TEST_P(ZyPrimitiveTerrainSceneTest, ABoxDroppedOnFlatTerrainRestsOnItsFace) {
  ASSERT_DOUBLE_EQ(ZyFrame::instance()->getTimeStep(), 1.0 / 60.0);
  addGround();
  ZyPart* cube = add(new Zy::ZyBox(1.0, 1.0, 1.0), 1.5, 1.0);
  for (int n = 0; n < 120; ++n) ZyFrame::instance()->step();
  EXPECT_NEAR(cube->getPosition()[2], 0.5, 3e-3);
  EXPECT_NEAR(cube->getPosition()[0], 0.2, 1e-3);
  EXPECT_NEAR(cube->getPosition()[1], -0.3, 1e-3);
  EXPECT_LT(length(cube->getLinearVelocity()), 1e-3);
}

// Each shape comes to rest with its lowest point on the ground.
TEST_P(ZyPrimitiveTerrainSceneTest, RoundShapesDroppedOnFlatTerrainRestOnIt) {
  addGround();
  struct Case {
    const char* name;
    Zy::ZyGeometry* shape;
    double rest;
  };
  const Case cases[] = {{"sphere", new Zy::ZySphere(0.5), 0.5},
                        {"cylinder", new Zy::ZyCylinder(0.4, 1.0), 0.5},
                        {"capsule", new Zy::ZyCapsule(0.25, 1.0), 0.75}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZyPart* part = add(c.shape, c.rest + 0.3, 1.0);
    for (int n = 0; n < 120; ++n) ZyFrame::instance()->step();
    EXPECT_NEAR(part->getPosition()[2], c.rest, 3e-3);
    EXPECT_LT(length(part->getLinearVelocity()), 1e-2);
    universe->destroyPart(part);
  }
}

// A sphere whose pairs want one contact. On the field it gets the smooth contact, which appears
// only once the sphere has sunk by the pair's tolerance (0.002): it never comes to rest but rides
// up and down around that depth, between about 1.7 and 4.3 mm deep, and never falls through. On
// the list the triangle contact touches within the tolerance band and the sphere rests at 0.5.
TEST_P(ZyPrimitiveTerrainSceneTest, ASphereWantingOneContactRidesAtTheToleranceDepth) {
  universe->getPartPartCollisionPairRequest(0, 0)->setContactMaxCount(1);
  addGround();
  ZyPart* ball = add(new Zy::ZySphere(0.5), 0.8, 1.0);
  for (int n = 0; n < 60; ++n) ZyFrame::instance()->step();
  double lowest = 1e9, highest = -1e9;
  for (int n = 0; n < 120; ++n) {
    ZyFrame::instance()->step();
    lowest = std::min(lowest, ball->getPosition()[2]);
    highest = std::max(highest, ball->getPosition()[2]);
  }
  if (GetParam()) {
    EXPECT_GT(lowest, 0.5 - 5e-3);
    EXPECT_LT(highest, 0.5 - 1.5e-3);
  } else {
    EXPECT_NEAR(lowest, 0.5, 1e-3);
    EXPECT_NEAR(highest, 0.5, 1e-3);
    EXPECT_LT(length(ball->getLinearVelocity()), 1e-3);
  }
}

INSTANTIATE_TEST_SUITE_P(Terrain, ZyPrimitiveTerrainSceneTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "HeightField" : "TriangleList"; });
