// A box on deformable terrain: 20 × 20 m of 1 m cells, two triangles each. Dropped, it rests on
// the flat ground; the ground under it lowered by 0.3 m while it sleeps, and it woken, it rests
// in the pit; a box further away stays where it was. The elevation query reads the new ground.
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyElevation>
#include <Zy/ZyFrame>
#include <Zy/ZyLineSegIntersect>
#include <Zy/ZyPart>
#include <Zy/ZyTriangleMeshUVGrid>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "support/UVGridMesh.h"

namespace {

using Zy::ZyFrame;
using Zy::ZyPart;
using Zy::ZyTriangleMeshUVGrid;

class ZyTriangleMeshUVGridSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    universe = new Zy::ZyUniverse(2000, 10000, nullptr);
    ZyFrame::instance()->addUniverse(universe);
    terrain = new ZyTriangleMeshUVGrid();
    ZyTest::fillGrid(*terrain, 20, 20, 1.0, -10.0, -10.0);
    ASSERT_TRUE(terrain->createTerrain(0, 1, 20, 20, 2, 5, 20, 0.0, nullptr));
    ground = new ZyPart();
    ASSERT_TRUE(universe->addPart(ground));
    ground->setControl(ZyPart::kControlStatic);
    auto* cg = new Zy::ZyCollisionGeometry(terrain);
    ASSERT_TRUE(ground->addCollisionGeometry(cg));
    // Terrain pairs take the mesh row of the request table.
    EXPECT_EQ(cg->getRequestID(), 1);
  }
  void TearDown() override { ZyFrame::release(); }

  ZyPart* drop(double x, double y, double z) {
    auto* box = new ZyPart(1.0);
    Zy::ZyTransform pose;
    pose.setTranslation(x, y, z);
    box->setTransform(pose);
    EXPECT_TRUE(universe->addPart(box));
    EXPECT_TRUE(box->addCollisionGeometry(new Zy::ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0))));
    return box;
  }
  static void run(int steps) {
    for (int n = 0; n < steps; ++n) ZyFrame::instance()->step();
  }

  Zy::ZyUniverse* universe = nullptr;
  ZyTriangleMeshUVGrid* terrain = nullptr;
  ZyPart* ground = nullptr;
};

}  // namespace

TEST_F(ZyTriangleMeshUVGridSceneTest, ABoxRestsOnTheGroundAndThenInThePitDugUnderIt) {
  ASSERT_DOUBLE_EQ(ZyFrame::instance()->getTimeStep(), 1.0 / 60.0);
  ZyPart* box = drop(0.0, 0.0, 1.0);
  ZyPart* far = drop(6.0, 6.0, 1.0);
  run(120);
  EXPECT_NEAR(box->getPosition()[2], 0.5, 2e-3);
  const double farAt[3] = {far->getPosition()[0], far->getPosition()[1], far->getPosition()[2]};
  EXPECT_NEAR(farAt[2], 0.5, 2e-3);

  // Every vertex with |x|, |y| <= 2 goes down to -0.3.
  for (int t = 0; t < terrain->getTriangleCount(); ++t) {
    double* c[3];
    terrain->getTriangleVertexPointers(t, &c[0], &c[1], &c[2]);
    double h[3];
    bool moved = false;
    for (int k = 0; k < 3; ++k) {
      const bool inside = std::fabs(c[k][0]) <= 2.0 && std::fabs(c[k][1]) <= 2.0;
      h[k] = inside ? -0.3 : c[k][2];
      moved = moved || inside;
    }
    if (moved) terrain->setTriangleHeightAndNormal(t, h[0], h[1], h[2], nullptr);
  }
  terrain->deform();
  box->wakeDynamics(true);
  run(120);
  EXPECT_NEAR(box->getPosition()[2], 0.2, 2e-3);
  EXPECT_NEAR(box->getPosition()[0], 0.0, 1e-3);
  EXPECT_NEAR(box->getPosition()[1], 0.0, 1e-3);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(far->getPosition()[k], farAt[k], 1e-3);

  int t = -1;
  EXPECT_DOUBLE_EQ(terrain->getElevation(0.0, 0.0, nullptr, &t, DBL_MAX), -0.3);
  double at[3] = {0.3, -0.4, 5.0};
  double n[3];
  ZyPart* parts[1] = {ground};
  EXPECT_NEAR(Zy::ZyElevation::getObjectListPositionElevation(at, 2, parts, 1, n), -0.3, 1e-12);
  EXPECT_NEAR(n[2], 1.0, 1e-12);
}

// A scan of rays across the terrain: each ray hits the triangle under it, as a ray on its own
// does, whether or not its neighbour hit the same triangle.
TEST_F(ZyTriangleMeshUVGridSceneTest, ARayScanHitsWhatSingleRaysHit) {
  constexpr int kRays = 9;
  double starts[kRays][3], ends[kRays][3];
  for (int i = 0; i < kRays; ++i) {
    const double x = -3.9 + 0.21 * i, y = 0.37 + 0.05 * i;
    starts[i][0] = ends[i][0] = x;
    starts[i][1] = ends[i][1] = y;
    starts[i][2] = 5.0;
    ends[i][2] = -5.0;
  }
  Zy::ZyLineSegIntersectResult results[kRays];
  run(1);
  ASSERT_TRUE(Zy::ZyLineSegArrayIntersect(universe, starts, ends, kRays, true, results, nullptr));
  for (int i = 0; i < kRays; ++i) {
    SCOPED_TRACE(i);
    Zy::ZyLineSegIntersectResult single;
    ASSERT_TRUE(Zy::ZyLineSegIntersect(universe, ZyPart::Vector3(starts[i][0], starts[i][1], starts[i][2]),
                                       ZyPart::Vector3(ends[i][0], ends[i][1], ends[i][2]), true, &single, nullptr));
    EXPECT_EQ(results[i].primitive, single.primitive);
    EXPECT_NEAR(results[i].position[2], 0.0, 1e-12);
    EXPECT_NEAR(results[i].distance, 5.0, 1e-12);
    int t = -1;
    terrain->getElevation(starts[i][0], starts[i][1], nullptr, &t, DBL_MAX);
    EXPECT_EQ(results[i].primitive, t);
  }
}

// Enough boxes for the narrow phase to run on the frame's threads, each thread on its own slot
// of the bins: all of them come to rest on the ground.
TEST(ZyTriangleMeshUVGridThreadedScene, ManyBoxesRestOnTheGroundWithFourThreads) {
  ZyFrame::instance()->setMaxThreadCount(4);
  auto* universe = new Zy::ZyUniverse(2000, 10000, nullptr);
  ZyFrame::instance()->addUniverse(universe);
  auto* terrain = new ZyTriangleMeshUVGrid();
  ZyTest::fillGrid(*terrain, 20, 20, 1.0, -10.0, -10.0);
  ASSERT_TRUE(terrain->createTerrain(0, 1, 20, 20, 2, 5, 20, 0.0, nullptr));
  EXPECT_EQ(terrain->getZyTriangleBin()->getThreadCount(), 4);
  auto* ground = new ZyPart();
  ASSERT_TRUE(universe->addPart(ground));
  ground->setControl(ZyPart::kControlStatic);
  ASSERT_TRUE(ground->addCollisionGeometry(new Zy::ZyCollisionGeometry(terrain)));
  std::vector<ZyPart*> boxes;
  for (int k = 0; k < 16; ++k) {
    auto* box = new ZyPart(1.0);
    Zy::ZyTransform pose;
    pose.setTranslation(-7.5 + 4.0 * (k % 4) + 0.1 * k, -7.5 + 4.0 * (k / 4), 1.0);
    box->setTransform(pose);
    ASSERT_TRUE(universe->addPart(box));
    ASSERT_TRUE(box->addCollisionGeometry(new Zy::ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0))));
    boxes.push_back(box);
  }
  ZyTest::LogCapture log;
  for (int n = 0; n < 120; ++n) ZyFrame::instance()->step();
  for (ZyPart* box : boxes) EXPECT_NEAR(box->getPosition()[2], 0.5, 2e-3);
  // No query came on a slot the bins lack.
  for (const ZyTest::LogEntry& e : log.entries()) EXPECT_EQ(e.text.find("thread slot"), std::string::npos) << e.text;
  ZyFrame::release();
}
