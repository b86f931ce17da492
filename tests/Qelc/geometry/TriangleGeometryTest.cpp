// Triangle area, the quick box rejection and the segment-triangle intersection.
#include "TriangleGeometry.h"

#include <gtest/gtest.h>

using V3 = ZyMath::Vector3T<double>;

// Both triangles are right-angled, so the areas follow from the legs: 3 * 4 / 2 = 6 for a, b, c
// and 2 * 4 / 2 = 4 for pa, pb, pc. Collinear corners must give exactly zero.
TEST(triArea, AllFormsAgree) {
  const lsVec3 a = {0, 0, 0}, b = {3, 0, 0}, c = {0, 4, 0};
  EXPECT_DOUBLE_EQ(6.0, triArea(a, b, c));
  const lsVec3* v[3] = {&a, &b, &c};
  EXPECT_DOUBLE_EQ(6.0, triArea(v));
  const double pa[3] = {1, 1, 1}, pb[3] = {1, 3, 1}, pc[3] = {1, 1, 5};
  EXPECT_DOUBLE_EQ(4.0, triArea(pa, pb, pc));
  EXPECT_EQ(0.0, triArea(a, b, lsVec3{6, 0, 0}));
}

TEST(QuickDisjointAABBTri, TouchingIsNotDisjoint) {
  const V3 min(0, 0, 0), max(1, 1, 1);
  // x = −0.5, −0.1 and 0: the vertex on the minimum face counts.
  EXPECT_FALSE(Zy::QuickDisjointAABBTri(min, max, V3(-0.5, 0.2, 0.2), V3(-0.1, 0.5, 0.5), V3(0, 0.8, 0.3)));
  // The y and z ranges overlap the box, so x alone has to reject: the largest x, -0.01, is below
  // 0.
  EXPECT_TRUE(Zy::QuickDisjointAABBTri(min, max, V3(-0.5, 0.2, 0.2), V3(-0.1, 0.5, 0.5), V3(-0.01, 0.8, 0.3)));
  // All on the minimum face.
  EXPECT_FALSE(Zy::QuickDisjointAABBTri(min, max, V3(0, 0.2, 0.2), V3(0, 0.5, 0.5), V3(0, 0.8, 0.3)));
  // Here z alone separates them, on the maximum side: the smallest z is 1.1, above 1.
  EXPECT_TRUE(Zy::QuickDisjointAABBTri(min, max, V3(0.5, 0.5, 1.1), V3(0.2, 0.1, 2), V3(0.9, 0.3, 1.5)));
  // Straddling the box on every axis: not rejected.
  EXPECT_FALSE(Zy::QuickDisjointAABBTri(min, max, V3(-1, -1, -1), V3(2, 0.5, 0.5), V3(0.5, 2, 2)));
  const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
  const double a[3] = {0.2, -0.5, 0.2}, b[3] = {0.5, -0.2, 0.5}, c[3] = {0.8, -0.01, 0.3};
  // The overload on plain arrays, separated on y with a largest value of -0.01.
  EXPECT_TRUE(Zy::QuickDisjointAABBTri(lo, hi, a, b, c));
}

TEST(TriangleLineSegment, KeepsOnlyNearerHits) {
  const V3 p0(0, 0, 0), p1(1, 0, 0), p2(0, 1, 0), n(0, 0, 1);
  const V3 start(0.2, 0.2, 0.7), end(0.2, 0.2, -0.3), delta = end - start;  // crosses z = 0 at u = 0.7
  // t goes in as the nearest hit so far and comes out as the new one, so a caller can run many
  // triangles against the same t.
  double t = 0.5, d = -1;
  V3 hit(9, 9, 9);
  // The crossing at 0.7 lies inside the triangle but beyond t = 0.5, so the call fails and must
  // leave t and hit as they were.
  EXPECT_FALSE(Zy::TriangleLineSegment(p0, p1, p2, n, start, end, delta, 2.0, &t, &hit, &d));
  EXPECT_EQ(0.5, t);
  EXPECT_EQ(9.0, hit[0]);
  const V3 start2(0.2, 0.2, 0.3), end2(0.2, 0.2, -0.7);  // u = 0.3
  // 0.3 beats 0.5, so the outputs are written. d is the fraction times the length argument: 0.3 *
  // 2.0 = 0.6.
  ASSERT_TRUE(Zy::TriangleLineSegment(p0, p1, p2, n, start2, end2, end2 - start2, 2.0, &t, &hit, &d));
  EXPECT_NEAR(0.3, t, 1e-15);
  EXPECT_NEAR(0.6, d, 1e-15);
  EXPECT_NEAR(0.2, hit[0], 1e-15);
  EXPECT_NEAR(0.0, hit[2], 1e-15);
}

TEST(TriangleLineSegment, MissesAndEdgeHitsInEveryProjection) {
  struct Case {
    V3 p0, p1, p2, n, start, end;
    bool hit;
  };
  // For the unit right triangles a point is inside while its two in-plane coordinates sum to at
  // most 1: 0.6 + 0.6 fails and 0.5 + 0.5 just passes. The long normal also points against the
  // winding of its corners, and the hit still counts.
  const Case cases[] = {
      {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.6, 0.6, 1}, {0.6, 0.6, -1}, false},  // outside
      {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.5, 0.5, 1}, {0.5, 0.5, -1}, true},   // on the hypotenuse
      {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 1}, {0, 0, -1}, true},           // at a corner
      {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 1}, {1, 0, 1}, false},           // parallel
      {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.2, 0.2, 1}, {0.2, 0.2, 0.5}, false}, // stops short
      {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {2, 0.2, 0.2}, {-2, 0.2, 0.2}, true},   // x-facing
      {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, -2, 0}, {0.3, 1, 0.3}, {0.3, -1, 0.3}, true},  // y-facing, long normal
      {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0.8, 1, 0.8}, {0.8, -1, 0.8}, false},  // y-facing, outside
  };
  int i = 0;
  for (const Case& c : cases) {
    // A start of 2.0 is above every fraction on the segment, so no case is lost to the nearer-hit
    // test.
    double t = 2.0, d = 0;
    V3 hit;
    EXPECT_EQ(c.hit, Zy::TriangleLineSegment(c.p0, c.p1, c.p2, c.n, c.start, c.end, c.end - c.start, 1.0, &t, &hit, &d))
        << "case " << i++;
  }
}
