// A cube hull dropped from 1 m onto flat terrain comes to rest on its face at half its height:
// the terrain a height-field query geometry and a triangle list of the same triangles, each
// presented to the universe through a shape of this test's own over the record.
#include <Zy/ZyConvexMesh>
#include <Zy/ZyFrame>
#include <Zy/ZyPart>
#include <gtest/gtest.h>

#include <cmath>

#include "support/TerrainScene.h"

namespace {

using Zy::ZyFrame;
using Zy::ZyPart;
using ZyTest::length;

class ZyConvexMeshTerrainSceneTest : public ZyTest::TerrainScene {};

}  // namespace

TEST_P(ZyConvexMeshTerrainSceneTest, ACubeHullDroppedOnFlatTerrainRestsOnItsFace) {
  ASSERT_DOUBLE_EQ(ZyFrame::instance()->getTimeStep(), 1.0 / 60.0);
  addGround();
  double corners[8][3];
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k < 3; ++k) corners[i][k] = (i >> k & 1) ? 0.5 : -0.5;
  ZyPart* cube = add(new Zy::ZyConvexMesh(corners, 8, 0.0), 1.5, 1.0);
  for (int n = 0; n < 120; ++n) ZyFrame::instance()->step();
  EXPECT_NEAR(cube->getPosition()[2], 0.5, 3e-3);
  EXPECT_NEAR(cube->getPosition()[0], 0.2, 1e-3);
  EXPECT_NEAR(cube->getPosition()[1], -0.3, 1e-3);
  EXPECT_LT(length(cube->getLinearVelocity()), 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Terrain, ZyConvexMeshTerrainSceneTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "HeightField" : "TriangleList"; });
