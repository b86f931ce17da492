// A triangle mesh against a convex hull: a cube sunk 0.01 into a floor placed away from the
// origin, the touch-only query, a pair its hello never greeted and bad pairs; the mesh-box safe
// time of a mesh whose box lies away from its model's origin.
#include <gtest/gtest.h>

#include "CxConvex.h"
#include "QelPool.h"
#include "QelcConvexMesh.h"
#include "QelcPrimitives.h"
#include "QelcPairQueries.h"
#include "QelcTriangleMeshPairs.h"
#include "support/LogCapture.h"
#include "support/MeshFixtures.h"
#include "support/QelcPairTestSupport.h"

namespace {

using QelcPairTest::at;
using QelcPairTest::ShapePair;

QelcGeometry* hullCube(double h) {
  double corners[8][3];
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k < 3; ++k) corners[i][k] = (i >> k & 1) ? h : -h;
  return QelcConvexMeshCreateHull(corners, 8, 0.0);
}

class QelcTriangleMeshConvexMeshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZyTest::startCollisionWithMeshTypes();
    QelcConvexMeshRegisterType();
    QelPoolInit(&pool, 2, 64 * int(sizeof(QelcContact)), 8);
  }
  void TearDown() override {
    QelPoolTerm(&pool);
    QelcTerm();
  }
  // The floor's mesh (model A, placed by meshPose) and a hull cube of half side h at cubePose.
  std::unique_ptr<ShapePair> onFloor(ZyTest::MeshFixture& floor, const lsTransform& meshPose, double h,
                                     const lsTransform& cubePose) {
    auto p = std::make_unique<ShapePair>(floor.makeMesh(), &meshPose, hullCube(h), &cubePose);
    p->result.contactPool = &pool;
    p->pair.interactionData = &record;
    return p;
  }
  QelPool pool;
  GjkCoherence record{};
};

}  // namespace

// The floor [-1, 1]² raised to z = 1; the cube of half side 0.5 reaches 0.01 below it. Normals
// from the cube toward the mesh, world positions on the floor's plane, depth 0.01.
TEST_F(QelcTriangleMeshConvexMeshTest, ACubeSunkIntoAFloorGetsWorldContactsPointingIntoTheMesh) {
  ZyTest::MeshFixture floor = ZyTest::floorMesh();
  auto p = onFloor(floor, at({0.3, -0.2, 1.0}), 0.5, at({0.3, -0.2, 1.49}));
  ASSERT_EQ(p->run(QelcTriangleMeshConvexMeshIntersect), 1);
  const QelcIntersectResult& r = p->result;
  ASSERT_GE(r.contactCount, 3);
  EXPECT_LE(r.contactCount, p->request.contactMaxCount * p->request.groupMaxCount);
  EXPECT_EQ(r.intersectReturn, 1);
  double least = 0.0;
  for (int i = 0; i < r.contactCount; ++i) {
    const QelcContact& c = r.contacts[i];
    QelcPairTest::expectNear(c.normal, {0, 0, -1}, 1e-9);
    EXPECT_NEAR(c.position.z, 1.0, 0.011) << i;
    EXPECT_LE(std::fabs(c.position.x - 0.3), 0.5 + 1e-9) << i;
    EXPECT_EQ(c.surfaceIndex, -1);
    EXPECT_TRUE(c.index1 == 0 || c.index1 == 1) << c.index1;
    EXPECT_EQ(c.index2, 0);
    least = std::min(least, c.separation);
  }
  EXPECT_NEAR(least, -0.01, 5e-4);
  QelcPairTest::expectNear(r.normal, {0, 0, -1}, 1e-9);
}

TEST_F(QelcTriangleMeshConvexMeshTest, TouchOnlyAnswersOneWithoutContactsAndApartAnswersZero) {
  ZyTest::MeshFixture floor = ZyTest::floorMesh();
  auto p = onFloor(floor, at({0, 0, 0}), 0.5, at({0, 0, 0.49}));
  p->request.contactMaxCount = 0;
  EXPECT_EQ(p->run(QelcTriangleMeshConvexMeshIntersect), 1);
  EXPECT_EQ(p->result.contactCount, 0);
  EXPECT_EQ(p->result.groupCount, 0);
  p->request.contactMaxCount = 4;
  auto apart = onFloor(floor, at({0, 0, 0}), 0.5, at({0, 0, 0.7}));
  EXPECT_EQ(apart->run(QelcTriangleMeshConvexMeshIntersect), 0);
  EXPECT_EQ(apart->result.contactCount, 0);
}

// No coherence record, models of other types, an unbuilt mesh: refused, 0, the result as it was.
TEST_F(QelcTriangleMeshConvexMeshTest, RefusesUngreetedAndWrongPairsLeavingTheResult) {
  ZyTest::MeshFixture floor = ZyTest::floorMesh();
  auto greeted = onFloor(floor, at({0, 0, 0}), 0.5, at({0, 0, 0.49}));
  auto ungreeted = onFloor(floor, at({0, 0, 0}), 0.5, at({0, 0, 0.49}));
  ungreeted->pair.interactionData = nullptr;
  ShapePair wrong(QelcBoxCreate(1, 1, 1), nullptr, hullCube(0.5), nullptr);
  wrong.pair.interactionData = &record;
  auto unbuilt = std::make_unique<ShapePair>(QelcTriangleMeshCreate(4), nullptr, hullCube(0.5), nullptr);
  unbuilt->pair.interactionData = &record;
  struct Case {
    ShapePair* pair;
    const char* message;
  } cases[] = {
      {ungreeted.get(), "QelcTriangleMeshConvexMeshIntersect: The pair was not greeted by its hello.\n"},
      {&wrong, "QelcTriangleMeshConvexMeshIntersect: The models' geometries are not of the pair's types.\n"},
      {unbuilt.get(), "QelcTriangleMeshConvexMeshIntersect: The mesh is not built or has no triangle.\n"},
  };
  for (const Case& c : cases) {
    ZyTest::LogCapture log;
    EXPECT_EQ(c.pair->run(QelcTriangleMeshConvexMeshIntersect), 0) << c.message;
    EXPECT_EQ(log.count(c.message), 1u) << c.message;
    EXPECT_EQ(log.size(), 1u) << c.message;
    EXPECT_EQ(c.pair->result.contactCount, 3);
    EXPECT_EQ(c.pair->result.groupCount, 2);
  }
  EXPECT_EQ(greeted->run(QelcTriangleMeshConvexMeshIntersect), 1);
}

// One triangle about (10, 0, 0) in a mesh placed at the origin; a box of half side 0.5 above it
// at z 1.5 falling at 90 m/s meets it after 1/90 s of the 1/60 s step. A mesh box put at the
// model's origin would miss it.
TEST_F(QelcTriangleMeshConvexMeshTest, TheSafeTimeSweepsTheMeshBoxAboutItsOwnCentre) {
  ZyTest::MeshFixture tri = ZyTest::oneTriangleMesh({9, -1, 0}, {11, -1, 0}, {10, 1, 0});
  const lsTransform meshPose = at({0, 0, 0}), boxPose = at({10, 0, 1.5});
  ShapePair p(tri.makeMesh(), &meshPose, QelcBoxCreate(1, 1, 1), &boxPose);
  double v[3] = {0, 0, -90};
  QelcModelSetLinearVelocityPtr(p.b.model, v);
  QelcSafeTimeResult out{};
  const double dt = 1.0 / 60.0;
  ASSERT_EQ(QelcTriangleMeshBoxSafeTime(&p.pair, dt, &out), 1);
  EXPECT_EQ(out.pair, &p.pair);
  EXPECT_NEAR(out.time, 1.0 / 90.0, 1e-4);
  v[2] = -30;  // 0.5 m in the step: still 0.5 apart
  EXPECT_EQ(QelcTriangleMeshBoxSafeTime(&p.pair, dt, &out), 0);
  EXPECT_DOUBLE_EQ(out.time, dt);
}
