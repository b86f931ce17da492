// The ray kernels of the rounded walks against hand-solved crossings, and the two facet tests on
// the unit cube's top face.
#include <gtest/gtest.h>

#include <cmath>

#include "CnvGjk.h"
#include "CnvPolyhedron.h"
#include "QelPool.h"
#include "QelcContact.h"
#include "CnvRoundedFeatures.h"
#include "support/LogCapture.h"

namespace {

struct RayCase {
  const char* name;
  lsVec3 o, D;
  bool hit;
  double t;  // checked on a hit
  int part;  // checked on a capsule or cylinder hit
};

}  // namespace

// Unit sphere: from outside along -x the entry, from the centre the exit, a miss, a zero ray, a
// crossing beyond the segment's end.
TEST(CnvRoundedFeaturesTest, SphereRayTakesTheEntryFromOutsideAndTheExitFromInside) {
  const RayCase cases[] = {
      {"entry from x = 3", {3, 0, 0}, {-4, 0, 0}, true, 0.5, 0},
      {"exit from the centre", {0, 0, 0}, {0, 0, 2}, true, 0.5, 0},
      {"passes at 1.5", {3, 1.5, 0}, {-6, 0, 0}, false, 0, 0},
      {"zero ray", {0, 0, 0}, {0, 0, 0}, false, 0, 0},
      {"too short", {3, 0, 0}, {-1, 0, 0}, false, 0, 0},
  };
  for (const RayCase& c : cases) {
    SCOPED_TRACE(c.name);
    double t = -7.0;
    EXPECT_EQ(findRaySphereIntersect01(c.o, c.D, 1.0, t), c.hit);
    if (c.hit) {
      EXPECT_NEAR(t, c.t, 1e-15);
    }
  }
}

// Capsule r 0.5 about z = ±1: side, end spheres above and below, a ray along the axis, a crossing
// of the infinite cylinder beyond the end sphere.
TEST(CnvRoundedFeaturesTest, CapsuleRayFindsTheSideOrTheEndSphereOnItsSide) {
  const RayCase cases[] = {
      {"side at z 0.5", {2, 0, 0.5}, {-3, 0, 0}, true, 0.5, 0},
      // At x = 0.5 the line reaches z 1.3; the end sphere about z = 1: x² + 0.3²... entered at
      // x = sqrt(0.25 - 0.09) = 0.4.
      {"top end sphere", {2, 0, 1.3}, {-4, 0, 0}, true, (2 - 0.4) / 4, 1},
      {"bottom end sphere", {0, 2, -1.3}, {0, -4, 0}, true, (2 - 0.4) / 4, -1},
      {"along the axis", {0, 0, 3}, {0, 0, -6}, false, 0, 0},
      {"above the end sphere", {2, 0, 1.6}, {-4, 0, 0}, false, 0, 0},
  };
  for (const RayCase& c : cases) {
    SCOPED_TRACE(c.name);
    double t = -7.0;
    int part = 9;
    EXPECT_EQ(findRayCapsuleIntersect01(c.o, c.D, 0.5, 1.0, t, part), c.hit);
    if (!c.hit) continue;
    EXPECT_NEAR(t, c.t, 1e-12);
    EXPECT_EQ(part, c.part);
  }
}

// Cylinder r 1, h 1: the cap met from above, the bottom cap met from inside moving down, the side
// met before a cap, a ray from above moving up, a ray across the slab outside the disc.
TEST(CnvRoundedFeaturesTest, CylinderRayTestsTheCapOnItsSideThenTheSide) {
  const RayCase cases[] = {
      {"top cap from above", {0.5, 0, 3}, {0, 0, -4}, true, 0.5, 1},
      {"bottom cap from inside", {0, 0.5, 0}, {0, 0, -2}, true, 0.5, -1},
      {"side before the top cap", {3, 0, 0.2}, {-4, 0, 1.2}, true, 0.5, 0},
      {"moving away above", {0, 0, 3}, {0, 0, 1}, false, 1.0, 0},
      {"beside the disc", {1.5, 0, 3}, {0, 0, -6}, false, 1.0, 0},
  };
  for (const RayCase& c : cases) {
    SCOPED_TRACE(c.name);
    double t = -7.0;
    int part = 9;
    EXPECT_EQ(findRayCylinderIntersect01(c.o, c.D, 1.0, 1.0, t, part), c.hit);
    if (!c.hit) continue;
    EXPECT_NEAR(t, c.t, 1e-12);
    EXPECT_EQ(part, c.part);
  }
}

// The unit box's top face (z = 1): its boundary and corners count as inside, a point just beyond
// an edge does not; the direction into the face from one of its edges.
TEST(CnvRoundedFeaturesTest, FacetTestsTakeTheBoundaryAndTellTheInwardDirection) {
  CnvPolyhedron* box = CnvCreateUnitBox();
  ASSERT_NE(box, nullptr);
  const CnvFacet* top = nullptr;
  for (int i = 0; i < box->facetCount; ++i)
    if (box->facets[i].normal.z > 0.5) top = &box->facets[i];
  ASSERT_NE(top, nullptr);
  const struct {
    lsVec3 p;
    bool inside;
  } points[] = {{{0, 0, 1}, true}, {{1, 0.3, 1}, true}, {{1, 1, 1}, true}, {{1 + 1e-9, 0, 1}, false},
                {{0, -1.01, 1}, false}};
  for (const auto& k : points) {
    SCOPED_TRACE(k.p.x * 10 + k.p.y);
    EXPECT_EQ(pointInsideFacetEdges(k.p, top), k.inside);
  }
  const CnvPolyhedronVertex* a = top->ring[0].vertex;
  const CnvPolyhedronVertex* b = top->ring[1].vertex;
  // Into the face from edge a-b: toward the face's centre (0, 0, 1), across the edge.
  const lsVec3 mid = {(a->position.x + b->position.x) / 2, (a->position.y + b->position.y) / 2, 1};
  const lsVec3 in = {-mid.x, -mid.y, 0};
  EXPECT_TRUE(NpointsTowardInsideFacet(in, top->vertexCount, top->ring, a, b));
  EXPECT_FALSE(NpointsTowardInsideFacet({mid.x, mid.y, 0}, top->vertexCount, top->ring, a, b));
  {
    ZyTest::LogCapture log;
    EXPECT_FALSE(NpointsTowardInsideFacet(in, 2, top->ring, top->ring[0].vertex, top->ring[1].vertex));
    EXPECT_EQ(log.size(), 1u);
  }
  cnvFreeHull(box);
}

// A sphere r 0.5 about (1, 0.8, 1), on the unit box's edge x = 1, z = 1 with the corner (1, 1, 1)
// inside it: the edge tried from each end meets the sphere at the same point (1, 0.3, 1) under two
// opposite directed ids; the mid-edge test pairs the two and finds, across each of the edge's two
// facets, the sphere's surface at that point, on both facets' boundary. Tried again, an edge
// makes nothing.
TEST(CnvRoundedFeaturesTest, AnEdgeTriedBothWaysGivesTwoContactsThatTheMidEdgeTestPairs) {
  CnvPolyhedron* box = CnvCreateUnitBox();
  ASSERT_NE(box, nullptr);
  QelPool pool;
  QelPoolInit(&pool, 1, 16 * int(sizeof(QelcContact)), 4);
  QelcIntersectResult result;
  result.contactPool = &pool;
  CnvPolyhedronVertex *a = nullptr, *b = nullptr;
  for (int i = 0; i < box->vertexCount; ++i) {
    const lsVec3& p = box->vertices[i].position;
    if (p.x > 0 && p.z > 0) (p.y > 0 ? b : a) = &box->vertices[i];
  }
  ASSERT_TRUE(a && b);
  lsTransform identity = {};
  for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0;
  Convex B = {box, &identity, 0.0};
  CnvRoundedShapeArgs sphere{CnvRoundedShape::kSphere, &B, identity, identity, 0.5, 0.0};
  sphere.tmA.m[3][0] = 1.0, sphere.tmA.m[3][1] = 0.8, sphere.tmA.m[3][2] = 1.0;
  sphere.M.thisIsFirstThenInverseSecond(identity, sphere.tmA);
  {
    QelcLocalContactInfo info(&result);
    ASSERT_GE(info.capacity, 8);
    Zy::ZySet<int> edges;
    tryAddEdgeRounded(sphere, a, b, info, edges);
    tryAddEdgeRounded(sphere, b, a, info, edges);
    tryAddEdgeRounded(sphere, a, b, info, edges);
    ASSERT_EQ(info.count, 2);
    const int ab = cnvDirectedEdgeIndex(box, a, b), ba = cnvDirectedEdgeIndex(box, b, a);
    EXPECT_EQ(cnvDirectedEdgeOppositeIndex(box, a, b), ba);
    EXPECT_EQ(info.block[0].index2, ab);
    EXPECT_EQ(info.block[1].index2, ba);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(info.block[i].dimensions[0], 3);
      EXPECT_EQ(info.block[i].dimensions[1], 1);
      EXPECT_NEAR(info.block[i].position.x, 1.0, 1e-12);
      EXPECT_NEAR(info.block[i].position.y, 0.3, 1e-12);
      EXPECT_NEAR(info.block[i].position.z, 1.0, 1e-12);
    }
    tryAddFaceFromMidEdgeRounded(sphere, info, 1e-6);
    ASSERT_EQ(info.count, 4);
    int facets[2];
    for (int i = 0; i < 2; ++i) {
      const QelcContact& c = info.block[2 + i];
      EXPECT_EQ(c.dimensions[0], 3);
      EXPECT_EQ(c.dimensions[1], 2);
      EXPECT_EQ(c.surfaceIndex, -1);
      EXPECT_NEAR(c.position.y, 0.3, 1e-12);
      facets[i] = c.index2;
    }
    // The top face (normal +z) and the side x = 1 (normal +x), in either order.
    const lsVec3 n0 = box->facets[facets[0]].normal, n1 = box->facets[facets[1]].normal;
    EXPECT_NEAR(n0.x + n1.x, 1.0, 1e-12);
    EXPECT_NEAR(n0.z + n1.z, 1.0, 1e-12);
  }
  QelPoolTerm(&pool);
  cnvFreeHull(box);
}
