// Depth of overlapping cores by the expanding polytope, and the volume and centroid of a point
// set's hull.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "CnvGjk.h"
#include "support/CnvGjkTestSupport.h"
#include "support/LogCapture.h"

namespace {

using namespace CnvGjkTest;

// Checks three kernels: the depth of overlapping cores, the volume and centroid of a point set,
// and the outward face normal. ComputePenetration is first called directly on hand-built
// simplices, then reached through GjkQel on seeded hull pairs, where a result of zero or less is
// the negated depth and sep receives the separating direction. SimplexInit has to run before
// GjkQel, and both write through the caller's Simplex and vector, so values needed later are
// copied first. The volume tests compare ComputeConvexVolumeFromPoints with known solids and with
// a separate sum over hull facets.
TEST(CnvPenetrationTest, OnePointSimplexAnswersOneAndLeavesTheVector) {
  Hull a(cubeCorners(1.0)), b(cubeCorners(1.0));
  Convex ca{a.p, nullptr, 0.0}, cb{b.p, nullptr, 0.0};
  Simplex s{};
  lsVec3 sep;
  SimplexInit(&s, nullptr, nullptr, &sep, &ca, &cb);
  SimplexCoords_ coords{};
  // The values go in after SimplexInit, which was handed sep's address, so the check on sep.y
  // compares with exactly what ComputePenetration found on entry.
  sep = {0.25, 0.5, 0.75};
  bool flag = false;
  EXPECT_EQ(ComputePenetration(&ca, &cb, &s, nullptr, nullptr, &coords, &sep, &flag), 1.0);
  EXPECT_EQ(sep.y, 0.5);
  EXPECT_FALSE(flag);
}

// Two coincident segments along z: their difference is a segment, flat across it.
TEST(CnvPenetrationTest, CoresTouchingAlongASegmentGiveZeroAndMinusTheSearchDirection) {
  CnvPolyhedron* a = cnvCreateLineSegment(1.0);
  CnvPolyhedron* b = cnvCreateLineSegment(1.0);
  Convex ca{a, nullptr, 0.0}, cb{b, nullptr, 0.0};
  Simplex s{};
  s.count = 2;
  // Opposite ends are paired: z 1 minus z -1 gives 2, and z -1 minus z 1 gives -2. The two
  // difference points lie on either side of the origin, so the origin is inside their segment and
  // the depth is 0.
  s.pointsA[0] = &a->vertices[0].position, s.pointsB[0] = &b->vertices[1].position;
  s.pointsA[1] = &a->vertices[1].position, s.pointsB[1] = &b->vertices[0].position;
  s.lastA = s.pointsA[0], s.lastB = s.pointsB[0];
  SimplexCoords_ coords;
  // coords has no initialiser, so both calls, one for each shape, must come before
  // ComputePenetration reads it.
  SimplexCoordsInit1(&coords, &s, a, nullptr);
  SimplexCoordsInit2(&coords, &s, b, nullptr);
  lsVec3 sep = {9, 9, 9};
  bool flag = false;
  EXPECT_EQ(ComputePenetration(&ca, &cb, &s, nullptr, nullptr, &coords, &sep, &flag), 0.0);
  // d = (0, 0, 4), |d.x| = |d.y|: u = (0, -d.z, d.y)/|.| = (0, -1, 0).
  EXPECT_EQ(sep.x, 0.0);
  EXPECT_EQ(sep.y, 1.0);
  EXPECT_EQ(sep.z, 0.0);
  cnvFreeHull(a);
  cnvFreeHull(b);
}

// Seeded overlapping hulls: moving A by the depth along the separating vector leaves them just
// touching; a little less still overlaps.
TEST(CnvPenetrationTest, MovingByTheDepthAlongTheVectorSeparatesTheHulls) {
  std::mt19937_64 rng(104);
  int overlapping = 0;
  for (int pair = 0; pair < 200; ++pair) {
    SCOPED_TRACE(pair);
    Hull a(randomPoints(rng, 12)), b(randomPoints(rng, 12));
    lsTransform ta = randomPose(rng, {0, 0, 0});
    lsTransform tb = randomPose(rng, lsv3scale(randomUnit(rng), uniform(rng, 0.1, 0.6)));
    Convex ca{a.p, &ta, 0.0}, cb{b.p, &tb, 0.0};
    Simplex s{};
    lsVec3 sep;
    SimplexInit(&s, nullptr, nullptr, &sep, &ca, &cb);
    bool flag = false;
    const double r = GjkQel(&ca, &cb, &s, nullptr, nullptr, &sep, &flag);
    // Separated pairs and flagged results have no depth to check; the counter below makes sure
    // that enough pairs remain.
    if (r > 0.0 || flag) continue;
    ++overlapping;
    EXPECT_NEAR(dot(sep, sep), 1.0, 1e-12);
    const double depth = -r;
    // Gives a signed gap: the size comes from brute force, the sign from GjkQel, which counts as
    // separated only when its answer is above 0. The call writes through s, sep and flag, all
    // captured by reference.
    auto distanceAfter = [&](double move) {
      lsTransform moved = ta;
      // Row 3 of the matrix holds the translation. As sep has unit length, move is the distance
      // travelled.
      moved.m[3][0] += move * sep.x, moved.m[3][1] += move * sep.y, moved.m[3][2] += move * sep.z;
      Convex cm{a.p, &moved, 0.0};
      return bruteDistance(a.p, moved, b.p, tb) * (GjkQel(&cm, &cb, &s, nullptr, nullptr, &sep, &flag) > 0 ? 1 : -1);
    };
    // The first distanceAfter call overwrites sep, and the second must move along the same
    // direction.
    const lsVec3 keep = sep;
    // The allowed error of 2e-6 is 2% of the 1e-4 step, so a depth wrong by more than that fails
    // here.
    EXPECT_NEAR(distanceAfter(depth + 1e-4), 1e-4, 2e-6);
    sep = keep;
    EXPECT_LT(distanceAfter(depth - 1e-4), 0.0);
  }
  // Without this the test would pass even if every pair had been skipped.
  EXPECT_GT(overlapping, 100);
}

TEST(CnvPenetrationTest, UnitCubeCornersGiveVolumeOneAndTheCentreEitherWay) {
  for (bool keepOrigin : {false, true}) {
    SCOPED_TRACE(keepOrigin);
    // The corners are deliberately out of order in x, so the sorted check below can only hold if
    // the call reorders the caller's array.
    std::vector<lsVec3> p = {{1, 0, 0}, {0, 1, 1}, {0, 0, 0}, {1, 1, 1}, {0, 1, 0}, {1, 0, 1}, {0, 0, 1}, {1, 1, 0}};
    lsVec3 c = {9, 9, 9};
    EXPECT_NEAR(ComputeConvexVolumeFromPoints(p.data(), 8, &c, keepOrigin), 1.0, 1e-12);
    EXPECT_NEAR(c.x, 0.5, 1e-12);
    EXPECT_NEAR(c.y, 0.5, 1e-12);
    EXPECT_NEAR(c.z, 0.5, 1e-12);
    EXPECT_TRUE(std::is_sorted(p.begin(), p.end(), [](const lsVec3& l, const lsVec3& r) { return l.x < r.x; }));
    // With keepOrigin false the points come back relative to the centre: a coordinate 1 is stored
    // as 0.5, and 0.5 + 0.5 - 0.5 = 0.5. With true it stays 1, and 1 + 0 - 0.5 = 0.5. The centroid
    // is in the original coordinates either way.
    const double shift = keepOrigin ? 0.0 : 0.5;
    for (const lsVec3& q : p) {
      EXPECT_EQ(std::fabs(q.y + shift - 0.5), 0.5);
      EXPECT_EQ(std::fabs(q.x + shift - 0.5), 0.5);
    }
  }
}

// Qhull's hull volume (fan over the clockwise facet rings) as the reference for random clouds.
TEST(CnvPenetrationTest, VolumeAndCentroidMatchTheHullOfRandomClouds) {
  std::mt19937_64 rng(7);
  for (int cloud = 0; cloud < 30; ++cloud) {
    SCOPED_TRACE(cloud);
    std::vector<lsVec3> p = randomPoints(rng, 5 + 7 * cloud);
    // Moving the cloud off the origin exposes a centroid reported in shifted coordinates.
    for (lsVec3& q : p) q.x += 3.0, q.z -= 1.0;
    // The reference hull is built before the volume call, which reorders and shifts p.
    Hull h(p);
    ASSERT_NE(h.p, nullptr);
    double v = 0.0;
    lsVec3 c = {0, 0, 0};
    const lsVec3 o = h.p->vertices[0].position;
    for (int f = 0; f < h.p->facetCount; ++f) {
      const CnvFacet& facet = h.p->facets[f];
      for (int k = 2; k < facet.vertexCount; ++k) {
        // Corners k and k - 1 are swapped against the ring because the rings run clockwise, which
        // makes t positive. Facets that contain o add nothing, as their tetrahedra are flat.
        const lsVec3 a = sub(facet.ring[0].position, o), b = sub(facet.ring[k].position, o),
                     d = sub(facet.ring[k - 1].position, o);
        lsVec3 bd;
        lsVec3::cross(b, d, bd);
        const double t = dot(a, bd) / 6.0;
        v += t;
        // A tetrahedron with its apex at o has its centroid at (a + b + d) / 4 from o; weighting
        // by t sums the first moments.
        c = alongBy(c, t / 4.0, {a.x + b.x + d.x, a.y + b.y + d.y, a.z + b.z + d.z});
      }
    }
    c = alongBy(o, 1.0 / v, c);
    lsVec3 centroid;
    EXPECT_NEAR(ComputeConvexVolumeFromPoints(p.data(), static_cast<unsigned>(p.size()), &centroid, false), v, 1e-9);
    EXPECT_NEAR(distance(centroid, c), 0.0, 1e-9);
  }
}

TEST(CnvPenetrationTest, FewOrFlatPointsGiveATinyVolumeAndTheMean) {
  struct Case {
    std::vector<lsVec3> points;
    lsVec3 mean;
  } cases[] = {
      {{}, {0, 0, 0}},
      {{{1, 2, 3}}, {1, 2, 3}},
      {{{0, 0, 0}, {2, 0, 0}, {0, 4, 0}}, {2.0 / 3, 4.0 / 3, 0}},
      {{{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}, {0.5, 0.5, 1}}, {0.5, 0.5, 1}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.points.size());
    lsVec3 centroid = {9, 9, 9};
    // The volume is compared exactly: 1e-14 is a fixed answer for empty, single, three-point and
    // coplanar input, not a rounding residue. A count of 0 is valid input, unlike the null array
    // with count 4 further down, which gives 0.0 and a log line.
    EXPECT_EQ(ComputeConvexVolumeFromPoints(c.points.data(), static_cast<unsigned>(c.points.size()), &centroid, false),
              1e-14);
    EXPECT_NEAR(distance(centroid, c.mean), 0.0, 1e-12);
  }
  // The fifth point lies inside the tetrahedron (0.1 + 0.1 + 0.1 < 1), so it must change nothing.
  // A plain mean of the points would give 0.22 instead of 0.25.
  std::vector<lsVec3> tetra = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.1, 0.1, 0.1}};
  lsVec3 centroid;
  EXPECT_NEAR(ComputeConvexVolumeFromPoints(tetra.data(), 5, &centroid, true), 1.0 / 6.0, 1e-15);
  EXPECT_NEAR(distance(centroid, {0.25, 0.25, 0.25}), 0.0, 1e-12);

  ZyTest::LogCapture log;
  EXPECT_EQ(ComputeConvexVolumeFromPoints(nullptr, 4, &centroid, false), 0.0);
  EXPECT_TRUE(log.contains("ComputeConvexVolumeFromPoints: Points is null.\n", Zy::kLogDebug));
}

TEST(CnvPenetrationTest, FaceNormalPointsOutOfTheShape) {
  Hull box(cubeCorners(1.0));
  std::mt19937_64 rng(3);
  lsTransform t = randomPose(rng, {1, 2, 3});
  Convex shape{box.p, &t, 0.0};
  const CnvFacet& f = box.p->facets[0];
  // Swapping the outer two vertices reverses the winding and with it the sign of their cross
  // product; the normal must come out the same both times.
  for (bool reversed : {false, true}) {
    lsVec3 n = {0, 0, 0};
    const CnvPolyhedronVertex* u0 = f.ring[reversed ? 2 : 0].vertex;
    const CnvPolyhedronVertex* u2 = f.ring[reversed ? 0 : 2].vertex;
    ComputeFaceNormal(&n, 0, u0, f.ring[1].vertex, u2, &shape);
    lsVec3 expected;
    t.transformWithoutTranslate(f.normal, expected);
    EXPECT_NEAR(distance(n, expected), 0.0, 1e-12);
  }
}

}  // namespace
