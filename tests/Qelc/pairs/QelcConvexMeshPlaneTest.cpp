// A convex hull against a plane and the hull's segment cast: a cube resting face down or on one
// edge, the warm start of the deepest-vertex climb, a rounded hull, a hull above the plane; the
// segment entering, leaving and lying inside.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

#include "CxConvex.h"
#include "QelPool.h"
#include "QelcConvexMesh.h"
#include "QelcPairQueries.h"
#include "QelcPrimitives.h"
#include "support/CountingMemoryAPI.h"
#include "support/CountingNew.h"
#include "support/CountingMalloc.h"  // the collision layer's growable arrays take malloc storage
#include "support/QelcPairTestSupport.h"
#include "support/SanitizerBuild.h"

namespace {

using QelcPairTest::at;
using QelcPairTest::compose;
using QelcPairTest::expectNear;
using QelcPairTest::ShapePair;
using QelcPairTest::turned;
using QelcPairTest::wordOf;

class QelcConvexMeshPlaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QelcTerm();
    QelcInit(20, 20);
    QelPoolInit(&pool, 2, 64 * int(sizeof(QelcContact)), 8);
  }
  void TearDown() override {
    QelPoolTerm(&pool);
    QelcTerm();
  }
  QelPool pool;
};

// The cube of side 1 about the origin as a hull, rounded by radius.
QelcGeometry* cube(double radius = 0.0) {
  double corners[8][3];
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k < 3; ++k) corners[i][k] = (i >> k & 1) ? 0.5 : -0.5;
  return QelcConvexMeshCreateHull(corners, 8, radius);
}

const CnvPolyhedron* polyOf(const ShapePair& p) {
  return reinterpret_cast<const CxConvex*>(p.a.geometry)->polyhedron;
}

// The height of a world point above the plane frame G (its z axis and origin).
double heightIn(const lsTransform& G, const lsVec3& x) {
  return (x.x - G.m[3][0]) * G.m[2][0] + (x.y - G.m[3][1]) * G.m[2][1] + (x.z - G.m[3][2]) * G.m[2][2];
}

lsTransform someRigidMotion() {
  const double n = std::sqrt(14.0);
  return turned({1 / n, 2 / n, 3 / n}, 0.7, {0.3, -0.2, 1.1});
}

}  // namespace

// Face down 0.01 deep: the four bottom corners, each 0.01 under, on the hull's surface with the
// plane's normal; the same with the plane and the cube carried by one rigid motion.
TEST_F(QelcConvexMeshPlaneTest, CubeFaceDownGivesItsFourBottomCorners) {
  const lsTransform G = someRigidMotion();
  const lsTransform local = at({0.2, -0.1, 0.49});
  struct Case {
    const char* name;
    const lsTransform* plane;
    lsTransform hull;
  } cases[] = {{"plane without transform", nullptr, local}, {"moved plane", &G, compose(G, local)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShapePair p(cube(), &c.hull, QelcPlaneCreate(), c.plane);
    p.result.contactPool = &pool;
    // Separations as found, not the penetration spread by volume.
    p.request.normalizeVolume = false;
    ASSERT_EQ(p.run(QelcConvexMeshPlaneIntersect), 1);
    ASSERT_EQ(p.result.contactCount, 4);
    EXPECT_EQ(p.result.groupCount, 1);
    EXPECT_EQ(p.result.intersectReturn, 1);
    const lsTransform& plane = c.plane ? *c.plane : at({0, 0, 0});
    const lsVec3 n = {plane.m[2][0], plane.m[2][1], plane.m[2][2]};
    expectNear(p.result.normal, n, 1e-15);
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      const QelcContact& k = p.contacts[i];
      EXPECT_NEAR(k.separation, -0.01, 1e-12);
      EXPECT_NEAR(heightIn(plane, k.position), -0.01, 1e-12);
      expectNear(k.normal, n, 1e-15);
      EXPECT_EQ(k.surfaceIndex, 0);
      EXPECT_EQ(wordOf(k), 0x0002);
      EXPECT_EQ(k.index1, 0);
      const CnvPolyhedron* poly = polyOf(p);
      ASSERT_GE(k.index2, 0);
      ASSERT_LT(k.index2, poly->vertexCount);
      EXPECT_EQ(poly->vertices[k.index2].position.z, -0.5);
    }
  }
}

// One bottom edge 0.01 under, the other 0.3 over: the edge's two corners at -0.01, and edge
// crossings on the plane between the surfaces.
TEST_F(QelcConvexMeshPlaneTest, CubeOnOneEdgeGivesItsTwoLowCornersAndCrossings) {
  const double low = -0.01, high = 0.3;
  const double s = high - low, angle = std::asin(s);
  const lsTransform tilted = turned({0, 1, 0}, angle, {0, 0, low + 0.5 * (s + std::cos(angle))});
  ShapePair p(cube(), &tilted, QelcPlaneCreate(), nullptr);
  p.result.contactPool = &pool;
  p.request.normalizeVolume = false;
  p.request.contactMaxCount = 16;
  ASSERT_EQ(p.run(QelcConvexMeshPlaneIntersect), 1);
  int corners = 0, crossings = 0;
  for (int i = 0; i < p.result.contactCount; ++i) {
    const QelcContact& k = p.contacts[i];
    if (k.surfaceIndex == 0) {
      ++corners;
      EXPECT_NEAR(k.separation, low, 1e-12);
      EXPECT_NEAR(k.position.z, low, 1e-12);
      EXPECT_EQ(wordOf(k), 0x0002);
    } else {
      ++crossings;
      EXPECT_EQ(k.surfaceIndex, -1);
      EXPECT_EQ(wordOf(k), 0x0102);
      EXPECT_NEAR(k.position.z, 0.0, 1e-12);
    }
  }
  EXPECT_EQ(corners, 2);
  EXPECT_GE(crossings, 1);
}

// Above the plane the pair answers 0 and the counts an earlier pair left are cleared.
TEST_F(QelcConvexMeshPlaneTest, CubeAboveThePlaneClearsTheCounts) {
  const lsTransform above = at({0, 0, 0.51});
  ShapePair p(cube(), &above, QelcPlaneCreate(), nullptr);
  p.result.contactPool = &pool;
  EXPECT_EQ(p.run(QelcConvexMeshPlaneIntersect), 0);
  EXPECT_EQ(p.result.contactCount, 0);
  EXPECT_EQ(p.result.groupCount, 0);
}

// A hull rounded by 0.05 reaches 0.01 under the plane with its core 0.04 above: the corners are
// contacts at -0.01 on the rounded surface. Without room for contacts the pair still touches.
TEST_F(QelcConvexMeshPlaneTest, RoundedHullTouchesWithItsRadius) {
  const lsTransform pose = at({0, 0, 0.5 + 0.04});
  ShapePair p(cube(0.05), &pose, QelcPlaneCreate(), nullptr);
  p.result.contactPool = &pool;
  p.request.normalizeVolume = false;
  ASSERT_EQ(p.run(QelcConvexMeshPlaneIntersect), 1);
  ASSERT_EQ(p.result.contactCount, 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(p.contacts[i].separation, -0.01, 1e-12);
    EXPECT_NEAR(p.contacts[i].position.z, -0.01, 1e-12);
  }
  p.request.contactMaxCount = 0;
  EXPECT_EQ(p.run(QelcConvexMeshPlaneIntersect), 1);
  EXPECT_EQ(p.result.contactCount, 0);
  EXPECT_EQ(p.result.intersectReturn, 1);
}

// With the default request the reduction spreads the depth over the corners by their volume
// shares: four equal shares of -0.01, at the same corners.
TEST_F(QelcConvexMeshPlaneTest, DefaultRequestSpreadsTheDepthOverTheFourCorners) {
  const lsTransform pose = at({0.2, -0.1, 0.49});
  ShapePair p(cube(), &pose, QelcPlaneCreate(), nullptr);
  p.result.contactPool = &pool;
  ASSERT_EQ(p.run(QelcConvexMeshPlaneIntersect), 1);
  ASSERT_EQ(p.result.contactCount, 4);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(p.contacts[i].separation, -0.0025, 1e-12);
    EXPECT_NEAR(p.contacts[i].position.z, -0.01, 1e-12);
    EXPECT_EQ(p.contacts[i].surfaceIndex, 0);
  }
}

// Once a first call has sized the walk's sets and queue, a resting hull's next calls ask neither
// the memory table nor operator new.
TEST_F(QelcConvexMeshPlaneTest, WarmedUpWalkAllocatesNothing) {
  const double angle = 0.3;
  const lsTransform tilted = turned({0, 1, 0}, angle, {0, 0, 0.5 * (std::sin(angle) + std::cos(angle)) - 0.01});
  ShapePair p(cube(), &tilted, QelcPlaneCreate(), nullptr);
  p.result.contactPool = &pool;
  GjkCoherence record = {};
  p.pair.interactionData = &record;
  ASSERT_EQ(p.run(QelcConvexMeshPlaneIntersect), 1);
  const int first = p.result.contactCount;
  ZyTest::CountingMemoryAPI memory;
  gNews = 0;
  gMallocs = 0;
  gCounting = true;
  for (int i = 0; i < 3; ++i) p.run(QelcConvexMeshPlaneIntersect);
  gCounting = false;
  EXPECT_EQ(p.result.contactCount, first);
  EXPECT_TRUE(ZyTest::CountingMemoryAPI::requests.empty());
  EXPECT_EQ(gNews, 0);
  if (!ZyTest::kSanitizerBuild) {
    EXPECT_EQ(gMallocs, 0);
  }
}

// The climb starts where the pair's record left it: a stored bottom corner stays the deepest
// (its neighbours are no deeper), while a cold record climbs from vertex 0.
TEST_F(QelcConvexMeshPlaneTest, SecondCallClimbsFromTheStoredVertex) {
  const lsTransform pose = at({0, 0, 0.49});
  ShapePair p(cube(), &pose, QelcPlaneCreate(), nullptr);
  p.result.contactPool = &pool;
  GjkCoherence record = {};
  p.pair.interactionData = &record;
  ASSERT_EQ(p.run(QelcConvexMeshPlaneIntersect), 1);
  EXPECT_EQ(record.simplex.count, 1);
  ASSERT_NE(record.simplex.lastA, nullptr);
  EXPECT_EQ(record.simplex.lastA->z, -0.5);
  const CnvPolyhedron* poly = polyOf(p);
  lsVec3* other = nullptr;
  for (int i = 0; i < poly->vertexCount; ++i)
    if (poly->vertices[i].position.z == -0.5 && &poly->vertices[i].position != record.simplex.lastA)
      other = &poly->vertices[i].position;
  ASSERT_NE(other, nullptr);
  record.simplex.lastA = other;
  ASSERT_EQ(p.run(QelcConvexMeshPlaneIntersect), 1);
  EXPECT_EQ(record.simplex.lastA, other);
  EXPECT_EQ(p.result.contactCount, 4);
}

// The cast on a cube turned about z and moved: entering from outside, leaving from inside,
// wholly inside, too short and parallel outside a facet.
TEST_F(QelcConvexMeshPlaneTest, SegmentCastHitsTheEnteringOrTheLeavingFacet) {
  const lsTransform pose = turned({0, 0, 1}, 0.5, {1, 2, 3});
  ShapePair p(cube(), &pose, QelcPlaneCreate(), nullptr);
  auto worldOf = [&](lsVec3 local) {
    lsVec3 w;
    pose.transform(local, w);
    return w;
  };
  auto dirOf = [&](lsVec3 local) {
    lsVec3 w;
    pose.transformWithoutTranslate(local, w);
    return w;
  };
  struct Case {
    const char* name;
    lsVec3 from, to;  // local
    int answer;
    lsVec3 point, normal;  // local
    double distance;
  } cases[] = {
      {"from outside", {0.1, 0.2, 2}, {0.1, 0.2, -2}, 1, {0.1, 0.2, 0.5}, {0, 0, 1}, 1.5},
      {"from inside", {0, 0.1, 0}, {2, 0.1, 0}, 1, {0.5, 0.1, 0}, {1, 0, 0}, 0.5},
      {"wholly inside", {0, 0, 0}, {0.2, 0.1, 0}, 0, {}, {}, 0},
      {"too short", {0, 0, 0.5 - 1e-9}, {0, 0, 0.5 + 1e-8 - 1e-9}, 0, {}, {}, 0},
      {"parallel outside", {0, 0.7, -2}, {0, 0.7, 2}, 0, {}, {}, 0},
      {"missing", {2, 2, 2}, {3, 2, 2}, 0, {}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lsVec3 from = worldOf(c.from), to = worldOf(c.to);
    QelcLineSegIntersectResult hit = {};
    hit.id = 17;
    ASSERT_EQ(IxConvexLineSegment(p.a.model, &from.x, &to.x, &hit, nullptr), c.answer);
    EXPECT_EQ(hit.id, 17);
    if (!c.answer) {
      EXPECT_EQ(hit.model, nullptr);
      continue;
    }
    EXPECT_EQ(hit.model, p.a.model);
    expectNear({hit.point[0], hit.point[1], hit.point[2]}, worldOf(c.point), 1e-12);
    expectNear({hit.normal[0], hit.normal[1], hit.normal[2]}, dirOf(c.normal), 1e-12);
    EXPECT_NEAR(hit.distance, c.distance, 1e-12);
  }
}
