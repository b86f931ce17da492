// The convex-convex driver and the polyhedral vertex walk: which generator each pair of shapes
// reaches (known by what the generator writes), exact touching, no room, the summed normal, the
// warm start, the distance entry; a cube sunk into a slab by 0.01 gives its four bottom corners.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "CnvConvexConvex.h"
#include "CnvPolyhedralWalk.h"
#include "QelPool.h"
#include "QelcContact.h"
#include "QelcConvexMesh.h"
#include "QelcCore.h"
#include "QelcModelPair.h"
#include "QelcPairQueries.h"
#include "QelcRequest.h"
#include "support/QelcPairTestSupport.h"

namespace {

using QelcPairTest::at;
using QelcPairTest::turned;

// A box hull of half extents (hx, hy, hz) about the origin, facet normals.
CnvPolyhedron* boxHull(double hx, double hy, double hz) {
  lsVec3 p[8];
  for (int i = 0; i < 8; ++i) p[i] = {(i & 1) ? hx : -hx, (i & 2) ? hy : -hy, (i & 4) ? hz : -hz};
  return cnvComputeHull(8, p, 1, nullptr);
}

struct Shapes {
  CnvPolyhedron* cube = boxHull(0.5, 0.5, 0.5);
  CnvPolyhedron* slab = boxHull(2.0, 2.0, 0.125);
  CnvPolyhedron* point = cnvCreatePoint(nullptr);
  CnvPolyhedron* segment = cnvCreateLineSegment(0.5);
  CnvPolyhedron* triangle;
  Shapes() {
    const double p0[3] = {-3, -3, 0}, p1[3] = {0, 3, 0}, p2[3] = {3, -3, 0}, n[3] = {0, 0, 1};
    triangle = cnvCreateTriangle(p0, p1, p2, n);
  }
  ~Shapes() {
    cnvFreeHull(cube);
    cnvFreeHull(slab);
    cnvFreeHull(point);
    cnvFreeHull(segment);
    cnvDeleteTriangle(triangle);
  }
};

class ConvexConvexDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QelcTerm();
    QelcInit(20, 20);
    QelPoolInit(&pool, 2, 64 * int(sizeof(QelcContact)), 8);
    QelcRequestInit(&request);
    // The walk's own separations, not the reduction's shares of the depth.
    request.normalizeVolume = false;
    QelcModelPairReset(&pair, nullptr, nullptr);
    QelcModelPairSetRequestPtr(&pair, &request);
    QelcIntersectResultInit(&result);
    result.contacts = contacts;
    result.capacity = 16;
    result.contactPool = &pool;
    result.pair = &pair;
  }
  void TearDown() override {
    QelPoolTerm(&pool);
    QelcTerm();
  }
  // Runs the driver on a cold record over stale counts.
  bool run(Convex a, Convex b, GjkCoherence* record = nullptr) {
    GjkCoherence cold = {};
    result.contactCount = 3;
    result.groupCount = 2;
    return ConvexConvexFn1(&result, &a, &b, 0.002, record ? record : &cold, false);
  }
  QelPool pool;
  QelcRequest request;
  QelcModelPair pair;
  QelcContact contacts[16];
  QelcIntersectResult result;
  Shapes shapes;
};

enum class Writer { Clipping, Walk };

// Each row's pair overlaps by 0.01 along z, A above B; what its contacts look like tells which
// generator made them: the clipping list raises its separations by 1e-4 and leaves the surface
// unset, the polyhedral walk puts every vertex contact on its vertex's surface.
TEST_F(ConvexConvexDriverTest, EachPairOfShapesReachesItsGenerator) {
  struct Row {
    const char* name;
    CnvPolyhedron* Shapes::*a;
    double radiusA, zA;
    CnvPolyhedron* Shapes::*b;
    double radiusB, zB;
    double normalZ;  // of s, from B toward A
    Writer writer;
  };
  const Row rows[] = {
      {"cube on a triangle", &Shapes::cube, 0.0, 0.49, &Shapes::triangle, 0.0, 0.0, 1.0, Writer::Clipping},
      {"triangle under a cube", &Shapes::triangle, 0.0, 0.0, &Shapes::cube, 0.0, 0.49, -1.0, Writer::Clipping},
      {"rounded cube on a slab", &Shapes::cube, 0.05, 0.54, &Shapes::slab, 0.0, -0.125, 1.0, Writer::Clipping},
      {"cube on a rounded slab", &Shapes::cube, 0.0, 0.54, &Shapes::slab, 0.05, -0.125, 1.0, Writer::Clipping},
      {"plain cube on a plain slab", &Shapes::cube, 0.0, 0.49, &Shapes::slab, 0.0, -0.125, 1.0, Writer::Walk},
  };
  lsTransform poses[2];
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    poses[0] = at({0.1, -0.2, row.zA});
    poses[1] = at({0.0, 0.0, row.zB});
    ASSERT_TRUE(run({shapes.*row.a, &poses[0], row.radiusA}, {shapes.*row.b, &poses[1], row.radiusB}));
    // The face's four corners; the clipping list forms no group.
    ASSERT_EQ(result.contactCount, 4);
    EXPECT_EQ(result.groupCount, row.writer == Writer::Walk ? 1 : 0);
    for (int i = 0; i < result.contactCount; ++i) {
      const QelcContact& c = contacts[i];
      if (row.writer == Writer::Clipping) {
        EXPECT_EQ(c.surfaceIndex, -1);
        EXPECT_NEAR(c.separation, -0.01 + 1e-4, 1e-6);
      } else {
        EXPECT_EQ(c.surfaceIndex, 0);
        EXPECT_NEAR(c.separation, -0.01, 1e-9);
      }
      EXPECT_NEAR(c.normal.z, row.normalZ, 1e-9);
    }
  }
}

// A rounded point and a rounded segment standing on the slab, 0.01 deep, reach the sphere and
// the capsule walks, not the clipping list: the sphere's one deepest point is its vertex-face
// contact at the full depth beside its ring at 0, the standing capsule's contacts all carry the end
// toward the slab.
TEST_F(ConvexConvexDriverTest, RoundedPointsAndSegmentsReachTheirWalks) {
  request.contactMaxCount = 8;  // room for the deepest point and the ring
  lsTransform poses[2] = {at({0.1, -0.2, 0.49}), at({0.0, 0.0, -0.125})};
  ASSERT_TRUE(run({shapes.point, &poses[0], 0.5}, {shapes.slab, &poses[1], 0.0}));
  ASSERT_GE(result.contactCount, 1);
  int deepest = 0;
  for (int i = 0; i < result.contactCount; ++i) {
    SCOPED_TRACE(i);
    const QelcContact& c = contacts[i];
    if (std::fabs(c.separation + 0.01) < 1e-6) {
      ++deepest;
      EXPECT_EQ(c.dimensions[0] | c.dimensions[1] << 8, 0x0203);
      EXPECT_EQ(c.surfaceIndex, 0);
    } else {
      EXPECT_EQ(c.separation, 0.0);  // the ring
      EXPECT_EQ(c.surfaceIndex, -1);
    }
  }
  EXPECT_EQ(deepest, 1);

  poses[0] = at({0.1, -0.2, 0.5 + 0.25 - 0.01});
  ASSERT_TRUE(run({shapes.segment, &poses[0], 0.25}, {shapes.slab, &poses[1], 0.0}));
  ASSERT_GE(result.contactCount, 1);
  for (int i = 0; i < result.contactCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(contacts[i].index1, -1);
    EXPECT_GE(contacts[i].separation, -0.01 - 1e-9);
    EXPECT_NEAR(contacts[i].normal.z, 1.0, 1e-9);
  }
}

// Two plain hulls meeting exactly (distance 0) do not overlap; nor do hulls a little apart.
TEST_F(ConvexConvexDriverTest, TouchingOrApartHullsAreNotOverlapping) {
  for (double z : {0.625, 0.625 + 1e-3}) {
    SCOPED_TRACE(z);
    lsTransform top = at({0.2, 0.1, z}), bottom = at({0, 0, 0});
    EXPECT_FALSE(run({shapes.cube, &top, 0.0}, {shapes.slab, &bottom, 0.0}));
    EXPECT_EQ(result.contactCount, 0);
    EXPECT_EQ(result.groupCount, 0);
  }
}

// No room, by the result's capacity or the request's max count: overlapping, no contact, no group.
TEST_F(ConvexConvexDriverTest, OverlapWithoutRoomAnswersTrueWithNothing) {
  lsTransform top = at({0, 0, 0.575}), bottom = at({0, 0, 0});
  for (int which = 0; which < 2; ++which) {
    result.capacity = which == 0 ? 0 : 16;
    request.contactMaxCount = which == 0 ? 4 : 0;
    EXPECT_TRUE(run({shapes.cube, &top, 0.0}, {shapes.slab, &bottom, 0.0}));
    EXPECT_EQ(result.contactCount, 0);
    EXPECT_EQ(result.groupCount, 0);
  }
}

// After an overlap the summed normal is the record's separating vector, from B toward A: for a
// cube tipped onto one edge of the slab, A above B, it points up; exchanged, down.
TEST_F(ConvexConvexDriverTest, SummedNormalIsTheSeparatingVectorFromBTowardA) {
  const lsTransform tipped = turned({1, 0, 0}, M_PI / 4, {0, 0, std::sqrt(0.5) - 0.01});
  lsTransform slabPose = at({0, 0, -0.125});
  for (int swap = 0; swap < 2; ++swap) {
    SCOPED_TRACE(swap);
    GjkCoherence record = {};
    Convex cube = {shapes.cube, const_cast<lsTransform*>(&tipped), 0.0}, slab = {shapes.slab, &slabPose, 0.0};
    ASSERT_TRUE(swap ? run(slab, cube, &record) : run(cube, slab, &record));
    EXPECT_DOUBLE_EQ(result.normal.x, record.separation.x);
    EXPECT_DOUBLE_EQ(result.normal.y, record.separation.y);
    EXPECT_DOUBLE_EQ(result.normal.z, record.separation.z);
    EXPECT_NEAR(record.separation.z, swap ? -1.0 : 1.0, 1e-9);
    // The bottom edge's two corners, 0.01 deep, on the cube's surface.
    ASSERT_EQ(result.contactCount, 2);
    for (int i = 0; i < 2; ++i) {
      EXPECT_NEAR(contacts[i].separation, -0.01, 1e-9);
      EXPECT_NEAR(contacts[i].position.z, -0.01, 1e-9);
      EXPECT_EQ(contacts[i].surfaceIndex, swap ? 1 : 0);
    }
    EXPECT_NEAR(std::fabs(contacts[0].position.x - contacts[1].position.x), 1.0, 1e-9);
  }
}

// A record left by another pair of hulls far away: force, a collapsed separating vector (squared
// length 0.01), or simplex points that lie in other polyhedra than this call's (as another
// thread's scratch shapes would leave them) start afresh and give the cold answer.
TEST_F(ConvexConvexDriverTest, ForceOrCollapsedVectorRestartsTheSimplex) {
  CnvPolyhedron* big = boxHull(1.5, 1.5, 1.5);
  CnvPolyhedron* small = boxHull(0.2, 0.3, 0.1);
  lsTransform farA = at({30, 0, 0}), farB = at({25, 0.3, 0});
  GjkCoherence stale = {};
  run({big, &farA, 0.0}, {small, &farB, 0.0}, &stale);
  ASSERT_NE(stale.simplex.count, 0);

  lsTransform top = at({0.3, 0.2, 0.575}), bottom = at({0, 0, 0});
  ASSERT_TRUE(run({shapes.cube, &top, 0.0}, {shapes.slab, &bottom, 0.0}));
  const int coldCount = result.contactCount;
  EXPECT_EQ(coldCount, 4);
  for (int way = 0; way < 3; ++way) {
    SCOPED_TRACE(way);
    GjkCoherence record = stale;
    if (way == 1) record.separation = {0.1, 0.0, 0.0};
    if (way == 2) {
      EXPECT_GT(record.separation.x * record.separation.x + record.separation.y * record.separation.y, 0.5);
    }
    Convex a = {shapes.cube, &top, 0.0}, b = {shapes.slab, &bottom, 0.0};
    ASSERT_TRUE(ConvexConvexFn1(&result, &a, &b, 0.0, &record, way == 0));
    EXPECT_EQ(result.contactCount, coldCount);
    EXPECT_NEAR(record.separation.z, 1.0, 1e-9);
    // The cube's four bottom corners, each 0.05 deep.
    for (int i = 0; i < result.contactCount; ++i) {
      EXPECT_NEAR(contacts[i].separation, -0.05, 1e-9);
      EXPECT_EQ(contacts[i].surfaceIndex, 0);
    }
  }
  cnvFreeHull(big);
  cnvFreeHull(small);
}

// The distance entry writes the one distance twice and no feature.
TEST_F(ConvexConvexDriverTest, DistanceWritesBothFieldsAndNoFeature) {
  lsTransform top = at({0.1, 0.0, 1.125}), bottom = at({0, 0, 0});
  Convex a = {shapes.cube, &top, 0.0}, b = {shapes.slab, &bottom, 0.0};
  GjkCoherence record = {};
  QelcDistanceResult d{};
  d.featureId0 = d.featureId1 = 7;
  ConvexConvexDistance(&d, &a, &b, 0.0, &record, false, nullptr, nullptr);
  EXPECT_NEAR(d.distance, 0.5, 1e-9);
  EXPECT_EQ(d.distance, d.distanceUpperBound);
  EXPECT_EQ(d.featureId0, -1);
  EXPECT_EQ(d.featureId1, -1);
  EXPECT_NEAR(d.point0.z - d.point1.z, 0.5, 1e-9);
}

// ---- Walk pieces ----

// The slab's top facet (normal +z) for the facet tests.
CnvFacet* topFacet(CnvPolyhedron* p) {
  for (int i = 0; i < p->facetCount; ++i)
    if (p->facets[i].normal.z > 0.9) return &p->facets[i];
  return nullptr;
}

TEST_F(ConvexConvexDriverTest, SegmentAgainstFacetAnswersParallelInsideOrTheEdgeCrossed) {
  CnvFacet* f = topFacet(shapes.slab);
  ASSERT_NE(f, nullptr);
  struct Row {
    lsVec3 p0, p1;
    int answer;
    int side;
  };
  const Row rows[] = {
      {{0, 0, 0.25}, {1, 0, 0.25 + 1e-15}, -2, 1},  // parallel within 1e-14
      {{0.5, 0.5, 0.3}, {0.5, 0.5, -0.3}, -1, 0},    // crossing inside
      {{0.5, 0.5, 0.3}, {0.5, 0.5, 0.2}, -2, 1},     // the line's crossing is inside, the segment above
  };
  for (const Row& r : rows) {
    lsVec3 x;
    int side = 9;
    EXPECT_EQ(IxLinesegFacetMaxEdge(f, &r.p0, &r.p1, &x, 0.0, side), r.answer);
    EXPECT_EQ(side, r.side);
  }
  // Crossing beyond x = 2: the answer is the ring edge on that side.
  lsVec3 p0 = {2.5, 0.3, 0.3}, p1 = {2.5, 0.3, -0.3}, x;
  int side = 0;
  const int edge = IxLinesegFacetMaxEdge(f, &p0, &p1, &x, 0.0, side);
  ASSERT_GE(edge, 0);
  EXPECT_NEAR(f->ring[edge].position.x, 2.0, 1e-12);
  EXPECT_NEAR(f->ring[(edge + 1) % f->vertexCount].position.x, 2.0, 1e-12);
  EXPECT_TRUE(IxPointInsideFacet(f, lsVec3{2.0, 0.0, 0.125}));
  EXPECT_FALSE(IxPointInsideFacet(f, lsVec3{2.0 + 1e-9, 0.0, 0.125}));
}

// The facet search moves from a hint on the wrong facet to the one the probe leaves through; an
// edge shorter than 1e-7 finds nothing.
TEST_F(ConvexConvexDriverTest, FacetSearchesMoveToTheCrossedFacet) {
  CnvFacet* top = topFacet(shapes.slab);
  CnvFacet* hint = nullptr;
  for (int i = 0; i < shapes.slab->facetCount; ++i)
    if (shapes.slab->facets[i].normal.x > 0.9) hint = &shapes.slab->facets[i];
  ASSERT_NE(hint, nullptr);
  lsVec3 x;
  CnvFacet* f = hint;
  ASSERT_TRUE(findSegmentFaceIntersect({-1.5, 1.0, 0.05}, {-1.5, 1.0, 0.2}, {0, 0, 1}, nullptr, &f, x));
  EXPECT_EQ(f, top);
  EXPECT_NEAR(x.z, 0.125, 1e-12);

  f = top;
  ASSERT_TRUE(findEdgeFaceIntersect({1.0, 0.0, 0.3}, {1.0, 0.0, 0.0}, &f, x));
  EXPECT_EQ(f, top);
  EXPECT_NEAR(x.z, 0.125, 1e-12);
  f = top;
  EXPECT_FALSE(findEdgeFaceIntersect({1.0, 0.0, 0.125 + 5e-8}, {1.0, 0.0, 0.125 - 4e-8}, &f, x));
}

}  // namespace
