// GJK on convex polyhedra: the loop's codes, the contact and distance entries against analytic and
// brute-force closest-feature distances, the warm start, the cylinder cache slots, and the ring
// and triangle helpers.
#include "CnvGjk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "CnvGjkSubset.h"
#include "QelcCore.h"
#include "QelcPrimitives.h"
#include "support/CnvGjkTestSupport.h"

namespace {

using namespace CnvGjkTest;

// Finds the hull's own copy of a corner, because a simplex stores pointers into the vertex array
// and not coordinates. The pointer is good only while the hull lives, and it is null when no
// vertex lies within 1e-12 of q.
lsVec3* vertexAt(CnvPolyhedron* p, lsVec3 q) {
  for (int i = 0; i < p->vertexCount; ++i)
    if (distance(p->vertices[i].position, q) < 1e-12) return &p->vertices[i].position;
  return nullptr;
}

TEST(CnvGjkTest, SeparatedCubesStopOnTheFirstSeparatingAxis) {
  Hull a(cubeCorners(1.0)), b(cubeCorners(1.0));
  lsTransform ta = at({0, 0, 0}), tb = at({4, 0.3, 0});  // facing sides 2 apart along x
  Convex ca{a.p, &ta, 0.0}, cb{b.p, &tb, 0.0};

  // Facing corners as the simplex: the first support pair already separates.
  Simplex s{};
  s.count = 1;
  s.pointsA[0] = s.lastA = vertexAt(a.p, {1, 1, 1});
  s.pointsB[0] = s.lastB = vertexAt(b.p, {-1, 1, 1});
  ASSERT_NE(s.pointsA[0], nullptr);
  ASSERT_NE(s.pointsB[0], nullptr);
  SimplexCoords_ coords;
  // The coordinates are built from the simplex, one call for each hull, so they come after its
  // points are set and are rebuilt whenever SimplexInit resets it before another GjkLoop.
  SimplexCoordsInit1(&coords, &s, a.p, &ta);
  SimplexCoordsInit2(&coords, &s, b.p, &tb);
  lsVec3 pA, pB;
  double d2 = -1.0;
  EXPECT_EQ(GjkLoop(a.p, b.p, &ta, &tb, &pA, &pB, &s, &coords, nullptr, nullptr, 0.0, &d2), 3);
  EXPECT_EQ(s.count, 1) << "margin 0 and a first g <= 0: no point appended";
  // B's corner (-1, 1, 1) lands at (3, 1.3, 1) in the world. Its offset from A's corner (1, 1, 1)
  // is (2, 0.3, 0), which gives 4 + 0.09 squared.
  EXPECT_NEAR(d2, 4.09, 1e-12);

  // From a cold start the loop still ends separated.
  lsVec3 sep;
  SimplexInit(&s, nullptr, nullptr, &sep, &ca, &cb);
  SimplexCoordsInit1(&coords, &s, a.p, &ta);
  SimplexCoordsInit2(&coords, &s, b.p, &tb);
  EXPECT_EQ(GjkLoop(a.p, b.p, &ta, &tb, &pA, &pB, &s, &coords, nullptr, nullptr, 0.0, &d2), 3);

  SimplexInit(&s, nullptr, nullptr, &sep, &ca, &cb);
  bool flag = false;
  // For a pair past the margin the return value is sqrt(margin * margin + 1). With both radii 0
  // that is exactly 1, although the cubes are 2 apart, so callers must not read it as a distance.
  EXPECT_DOUBLE_EQ(GjkQel(&ca, &cb, &s, nullptr, nullptr, &sep, &flag), 1.0) << "past the margin, not the gap";
  EXPECT_NEAR(std::sqrt(dot(sep, sep)), 1.0, 1e-12);
  EXPECT_LT(sep.x, 0.0) << "from B toward A";
  EXPECT_FALSE(flag);
}

TEST(CnvGjkTest, OverlappingCubesGiveTheDepthAlongTheAxis) {
  Hull a(cubeCorners(1.0)), b(cubeCorners(1.0));
  lsTransform ta = at({0, 0, 0}), tb = at({1.8, 0.25, -0.1});
  Convex ca{a.p, &ta, 0.0}, cb{b.p, &tb, 0.0};
  Simplex s{};
  lsVec3 sep;
  SimplexInit(&s, nullptr, nullptr, &sep, &ca, &cb);
  bool flag = false;
  // The cubes reach 1 from their centres, so the overlap is 2 - 1.8 = 0.2 along x, against 1.75
  // along y and 1.9 along z. The shallowest axis wins, and penetration is reported as a negative
  // value.
  EXPECT_NEAR(GjkQel(&ca, &cb, &s, nullptr, nullptr, &sep, &flag), -0.2, 1e-9);
  EXPECT_NEAR(sep.x, -1.0, 1e-9);
  EXPECT_NEAR(sep.y, 0.0, 1e-9);
  EXPECT_NEAR(sep.z, 0.0, 1e-9);
  EXPECT_FALSE(flag);
}

// Cores 0.1 apart: within a margin of 0.2 (code 2, the core gap), past one of 0.05 (code 3, the
// value past the margin).
TEST(CnvGjkTest, RoundedCubesAnswerTheCoreGapWithinTheMargin) {
  Hull a(cubeCorners(1.0)), b(cubeCorners(1.0));
  lsTransform ta = at({0, 0, 0}), tb = at({2.1, 0.5, -0.25});
  struct Case {
    double radius;
    // The margin is the sum of both radii. Radii of 0.1 give 0.2, which covers the core gap of 2.1
    // - 2 = 0.1, and that gap comes back without the radii taken off. Radii of 0.025 give 0.05,
    // which does not cover it, so the result is sqrt(0.05 * 0.05 + 1).
    double expected;
  } cases[] = {{0.1, 0.1}, {0.025, std::sqrt(0.05 * 0.05 + 1.0)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.radius);
    Convex ca{a.p, &ta, c.radius}, cb{b.p, &tb, c.radius};
    Simplex s{};
    lsVec3 sep;
    SimplexInit(&s, nullptr, nullptr, &sep, &ca, &cb);
    bool flag = false;
    EXPECT_NEAR(GjkQel(&ca, &cb, &s, nullptr, nullptr, &sep, &flag), c.expected, 1e-9);
    if (c.radius == 0.1) {
      EXPECT_NEAR(sep.x, -1.0, 1e-9);
    }
  }
}

// Two points whose closest point lies inside their segment, at a scale where the weights sum
// below 1e-20: no subset qualifies.
TEST(CnvGjkTest, SubsetSelectionFailsOnWeightsSummingBelowTheFloor) {
  cnvgjk::Subsets subsets;
  const lsVec3 tiny[2] = {{-1e-11, 1e-11, 0}, {1e-11, 1e-11, 0}};
  // Each weight is the dot product of the other point with the edge, here 1e-11 * 2e-11 = 2e-22.
  // The two sum to 4e-22, under the floor.
  EXPECT_EQ(cnvgjk::selectSubset(tiny, 2, &subsets), -1);
  const lsVec3 unit[2] = {{-1, 1, 0}, {1, 1, 0}};
  // The result is a bit mask of the chosen points, so 3 means both. delta is indexed by that mask
  // and then by point, and its equal weights 2 and 2 put the closest point midway, at (0, 1, 0).
  EXPECT_EQ(cnvgjk::selectSubset(unit, 2, &subsets), 3);
  EXPECT_DOUBLE_EQ(subsets.delta[3][0], 2.0);
  EXPECT_DOUBLE_EQ(subsets.delta[3][1], 2.0);
}

TEST(CnvGjkTest, PointSpheresGiveTheDistanceOfTheirSurfaces) {
  Hull a(std::vector<lsVec3>{{0, 0, 0}}), b(std::vector<lsVec3>{{0, 0, 0}});
  lsTransform ta = at({1, 2, 3}), tb = at({1, 2 + 1.8, 3 + 2.4});  // centres 3 apart
  Convex ca{a.p, &ta, 1.0}, cb{b.p, &tb, 1.0};
  Simplex s{};
  lsVec3 sep, pA, pB;
  SimplexInit(&s, nullptr, nullptr, &sep, &ca, &cb);
  // Starts as true so that the check below proves the call clears it.
  bool flag = true;
  // Unlike GjkQel, this entry takes the radii off: the centres are 3 apart, less 1 + 1, which
  // leaves 1. The witnesses lie on the rounded surfaces, not at the core points.
  EXPECT_NEAR(GjkDistance(&ca, &cb, &s, nullptr, nullptr, &pA, &pB, &flag), 1.0, 1e-12);
  EXPECT_FALSE(flag);
  EXPECT_NEAR(distance(pA, {1, 2, 3}), 1.0, 1e-12);
  EXPECT_NEAR(distance(pB, {1, 3.8, 5.4}), 1.0, 1e-12);
  EXPECT_NEAR(distance(pA, pB), 1.0, 1e-12);
}

// Seeded hull pairs, turned and apart: GJK's distance against the smallest distance over every
// vertex-facet and edge-edge pair; then a warm call after a 1 mm move against a cold one.
TEST(CnvGjkTest, DistanceMatchesClosestFeaturesAndTheWarmStartAgreesWithACold) {
  std::mt19937_64 rng(51);
  double worst = 0.0, worstWarm = 0.0;
  for (int pair = 0; pair < 1000; ++pair) {
    SCOPED_TRACE(pair);
    // The factor 7 varies the two sizes against each other, each from 6 to 25 points: pair 1 gives
    // 7 and 13.
    const std::vector<lsVec3> pa = randomPoints(rng, 6 + pair % 20), pb = randomPoints(rng, 6 + (pair * 7) % 20);
    Hull a(pa), b(pb);
    ASSERT_NE(a.p, nullptr);
    ASSERT_NE(b.p, nullptr);
    lsTransform ta = randomPose(rng, {0, 0, 0});
    lsTransform tb = randomPose(rng, lsv3scale(randomUnit(rng), 2.2 + uniform(rng, 0.0, 1.0)));
    Convex ca{a.p, &ta, 0.0}, cb{b.p, &tb, 0.0};
    const double expected = bruteDistance(a.p, ta, b.p, tb);
    if (expected < 1e-3) continue;  // the hulls met: not a distance case

    Simplex warm{};
    lsVec3 sep, pA, pB;
    SimplexInit(&warm, nullptr, nullptr, &sep, &ca, &cb);
    bool flag = false;
    const double d = GjkDistance(&ca, &cb, &warm, nullptr, nullptr, &pA, &pB, &flag);
    worst = std::fmax(worst, std::fabs(d - expected));
    EXPECT_NEAR(distance(pA, pB), d, 1e-9);

    // cb holds a pointer to tb, so changing tb in place moves B for the calls below. The warm
    // simplex is deliberately not initialised again, as it must carry over what the first call
    // left in it.
    tb.m[3][0] += 1e-3;
    const double warmD = GjkDistance(&ca, &cb, &warm, nullptr, nullptr, &pA, &pB, &flag);
    Simplex cold{};
    SimplexInit(&cold, nullptr, nullptr, &sep, &ca, &cb);
    const double coldD = GjkDistance(&ca, &cb, &cold, nullptr, nullptr, &pA, &pB, &flag);
    worstWarm = std::fmax(worstWarm, std::fabs(warmD - coldD));
  }
  EXPECT_LT(worst, 1e-6);
  EXPECT_LT(worstWarm, 1e-6);
}

TEST(CnvGjkTest, CylinderCacheFillsTheFirstFreeSlotAndTheSecondFormItsStart) {
  // This test has no fixture, so it sets the library up itself and shuts it down at the end, after
  // destroying the cylinder.
  QelcTerm();
  QelcInit(20, 20);
  QelcGeometry* cylinder = QelcCylinderCreate(0.5, 2.0);
  ASSERT_NE(cylinder, nullptr);
  CnvPolyhedron* asPoly = reinterpret_cast<CnvPolyhedron*>(cylinder);
  struct Case {
    // The slot taken is the lowest one whose inUse entry is 0, so {1, 1, 0, 1} gives slot 2.
    unsigned char inUse[4];
    int slot;
  } cases[] = {{{0, 0, 0, 0}, 0}, {{1, 0, 0, 0}, 1}, {{1, 1, 0, 1}, 2}, {{1, 1, 1, 0}, 3}, {{0, 1, 1, 1}, 0}};
  // The radial part (3, 4) has length 5, so the rim point at radius 0.5 is (0.3, 0.4). The support
  // value is the dot product with the unnormalised direction, 2.5 plus the point's z.
  const lsVec3 d = {3, 4, 1};
  for (const Case& c : cases) {
    GjkLocalCoords cache = {};
    for (int k = 0; k < 4; ++k) cache.inUse[k] = c.inUse[k];
    double value = 0.0;
    const lsVec3* p = support_function(asPoly, &cache, nullptr, &value, &d);
    ASSERT_EQ(p, &cache.slots[c.slot]);
    EXPECT_NEAR(p->x, 0.3, 1e-12);
    EXPECT_NEAR(p->y, 0.4, 1e-12);
    EXPECT_NEAR(value, 0.3 * 3 + 0.4 * 4 + p->z, 1e-12);
    for (int k = 0; k < 4; ++k) {
      // The cache began zeroed, so a nonzero x in another slot would mean the call had overwritten
      // a point that may still be in use.
      if (k != c.slot) {
        EXPECT_EQ(cache.slots[k].x, 0.0);
      }
    }
  }
  GjkLocalCoords cache = {};
  double value = 0.0;
  const lsVec3* p = support_function2(asPoly, &cache, &cache.slots[2], &value, &d);
  EXPECT_EQ(p, &cache.slots[2]) << "support_function2 writes the start slot even when slot 0 is free";
  QelcGeometryDestroy(cylinder);
  QelcTerm();
}

TEST(CnvGjkTest, RingStepsWrapAndTriangleBordersCountAsInside) {
  Hull box(cubeCorners(1.0));
  CnvPolyhedronVertex* v = &box.p->vertices[0];
  // With three or more neighbours, entries 0, 1 and n - 1 are distinct, so a wrapped step cannot
  // be mistaken for a plain one.
  ASSERT_GE(v->neighbourCount, 3);
  const int n = v->neighbourCount;
  EXPECT_EQ(NextVertexInRing(box.p, v, v->neighbours[n - 1], 1), v->neighbours[0]);
  EXPECT_EQ(NextVertexInRing(box.p, v, v->neighbours[0], -1), v->neighbours[n - 1]);
  EXPECT_EQ(NextVertexInRing(box.p, v, v->neighbours[0], 1), v->neighbours[1]);
  // With no centre vertex there is no ring to step around, and the given vertex comes back
  // unchanged.
  EXPECT_EQ(NextVertexInRing(box.p, nullptr, v->neighbours[0], 1), v->neighbours[0]);

  const lsVec3 tri[3] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
  const struct {
    lsVec3 p;
    // Height above the triangle's plane does not matter, as z = 3 and z = -1 show. The slanted
    // side is x + y = 2, so (1, 1) lies on it and counts as inside, while (1.1, 1) sums to 2.1 and
    // is out.
    bool inside;
  } points[] = {{{0.5, 0.5, 3}, true}, {{1, 0, -1}, true}, {{1, 1, 0}, true}, {{1.1, 1, 0}, false}, {{-0.1, 1, 0}, false}};
  for (const auto& c : points) EXPECT_EQ(pointInsideTri(tri, &c.p), c.inside) << c.p.x << " " << c.p.y;
}

}  // namespace
