// Closest points of two triangles: which stage answers (vertex-edge before vertex-vertex before
// edge-edge before vertex-face), crossing triangles, parallel edges, apart triangles no stage
// proves, and a thousand seeded pairs against a brute-force reference.
#include "TriTriDist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "support/CnvGjkTestSupport.h"

namespace {

using CnvGjkTest::alongBy;
using CnvGjkTest::distance;
using CnvGjkTest::dot;
using CnvGjkTest::sub;

lsVec3 cross(const lsVec3& a, const lsVec3& b) {
  lsVec3 c;
  lsVec3::cross(a, b, c);
  return c;
}
double length(const lsVec3& a) { return std::sqrt(dot(a, a)); }

struct Tri {
  lsVec3 v[3];
  lsVec3 n;
};

Tri tri(lsVec3 a, lsVec3 b, lsVec3 c) {
  Tri t = {{a, b, c}, cross(sub(b, a), sub(c, a))};
  t.n.normalize();
  return t;
}

TriTriDist query(const Tri& a, const Tri& b) {
  TriTriDist q;
  q.closestKind = TriTriDist::kNone;
  q.distance = 0.0;
  for (int k = 0; k < 3; ++k) {
    q.triangle[0].vertex[k] = &a.v[k];
    q.triangle[1].vertex[k] = &b.v[k];
  }
  q.triangle[0].normal = &a.n;
  q.triangle[1].normal = &b.n;
  return q;
}

// ---- Brute-force reference: the least of point-triangle and segment-segment distances ----

double pointSegment(const lsVec3& p, const lsVec3& a, const lsVec3& b) {
  const lsVec3 d = sub(b, a);
  const double s = std::clamp(dot(sub(p, a), d) / dot(d, d), 0.0, 1.0);
  return distance(p, alongBy(a, s, d));
}

double pointTriangle(const lsVec3& p, const Tri& t) {
  const double h = dot(sub(p, t.v[0]), t.n);
  const lsVec3 foot = alongBy(p, -h, t.n);
  bool inside = true;
  for (int m = 0; m < 3; ++m)
    if (dot(cross(sub(t.v[(m + 1) % 3], t.v[m]), sub(foot, t.v[m])), t.n) < 0.0) inside = false;
  if (inside) return std::fabs(h);
  double best = pointSegment(p, t.v[0], t.v[1]);
  best = std::min(best, pointSegment(p, t.v[1], t.v[2]));
  return std::min(best, pointSegment(p, t.v[2], t.v[0]));
}

// Golden-section search on the first segment's parameter (the distance is convex in it).
double segmentSegment(const lsVec3& a0, const lsVec3& a1, const lsVec3& b0, const lsVec3& b1) {
  auto f = [&](double s) { return pointSegment(alongBy(a0, s, sub(a1, a0)), b0, b1); };
  double lo = 0.0, hi = 1.0;
  const double g = (std::sqrt(5.0) - 1.0) / 2.0;
  for (int k = 0; k < 100; ++k) {
    const double m1 = hi - g * (hi - lo), m2 = lo + g * (hi - lo);
    if (f(m1) < f(m2)) hi = m2;
    else lo = m1;
  }
  return std::min({f(0.5 * (lo + hi)), f(0.0), f(1.0)});
}

// The segment p q passes through the triangle: its ends on two sides of the plane, the crossing
// inside.
bool pierces(const lsVec3& p, const lsVec3& q, const Tri& t) {
  const double hp = dot(sub(p, t.v[0]), t.n), hq = dot(sub(q, t.v[0]), t.n);
  if (hp * hq > 0.0) return false;
  const lsVec3 x = alongBy(p, hp / (hp - hq), sub(q, p));
  return pointTriangle(x, t) < 1e-12;
}

// For triangles that do not cross, the least of the vertex-triangle and edge-edge distances.
double reference(const Tri& a, const Tri& b) {
  for (int k = 0; k < 3; ++k)
    if (pierces(a.v[k], a.v[(k + 1) % 3], b) || pierces(b.v[k], b.v[(k + 1) % 3], a)) return 0.0;
  double best = 1e300;
  for (int k = 0; k < 3; ++k) best = std::min({best, pointTriangle(a.v[k], b), pointTriangle(b.v[k], a)});
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      best = std::min(best, segmentSegment(a.v[i], a.v[(i + 1) % 3], b.v[j], b.v[(j + 1) % 3]));
  return best;
}

}  // namespace

TEST(TriTriDistTest, TheFirstStageWhoseSlabHoldsAnswers) {
  const double r3 = std::sqrt(3.0);
  struct Case {
    const char* name;
    Tri a, b;
    int kind;
    double distance;
    lsVec3 on0, on1;
  } cases[] = {
      // Tried first, vertex-edge takes the shared vertex (an edge of the other starts there).
      {"touching at a shared vertex", tri({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), tri({0, 0, 0}, {-1, 0, 1}, {0, -1, 1}),
       TriTriDist::kVertexEdge, 0.0, {0, 0, 0}, {0, 0, 0}},
      // Tips pointing at each other: every foot on an edge falls past its ends.
      {"tip to tip", tri({0, 0, 0}, {-1, 1, 0}, {-1, -1, 0}), tri({1, 0, 0}, {2, 0, 1}, {2, 0, -1}),
       TriTriDist::kVertexVertex, 1.0, {0, 0, 0}, {1, 0, 0}},
      // Parallel, the edges crossing in projection: the crossing points, one above the other.
      {"parallel, edges crossing", tri({0, 2, 0}, {-r3, -1, 0}, {r3, -1, 0}), tri({0, -2, 1}, {r3, 1, 1}, {-r3, 1, 1}),
       TriTriDist::kEdgeEdge, 1.0, {0, 0, 0}, {0, 0, 0}},
      // Parallel, the small one over the large one's interior: its nearest vertex and the foot.
      {"parallel, one over the other", tri({-5, -5, 0}, {5, -5, 0}, {0, 5, 0}), tri({0, 0, 1}, {1, 0, 1}, {0, 1, 1}),
       TriTriDist::kVertexFace, 1.0, {0, 0, 0}, {0, 0, 1}},
      // Parallel edges 1 apart: never edge-edge, a vertex over the other edge instead.
      {"parallel edges", tri({0, 0, 0}, {2, 0, 0}, {1, 0, -1}), tri({1.5, 0, 1}, {0.5, 0, 1}, {1, 0, 2}),
       TriTriDist::kVertexEdge, 1.0, {1.5, 0, 0}, {1.5, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TriTriDist q = query(c.a, c.b);
    lsVec3 p0 = {9, 9, 9}, p1 = {9, 9, 9};
    EXPECT_NEAR(q.getMinDist(&p0, &p1), c.distance, 1e-12);
    EXPECT_EQ(q.closestKind, c.kind);
    if (c.kind == TriTriDist::kEdgeEdge) {
      // Any of the six crossings: one above the other, on both triangles' edges.
      EXPECT_NEAR(p0.x, p1.x, 1e-12);
      EXPECT_NEAR(p0.y, p1.y, 1e-12);
      EXPECT_NEAR(p1.z - p0.z, 1.0, 1e-12);
      continue;
    }
    EXPECT_NEAR(distance(p0, c.on0), 0.0, 1e-12);
    EXPECT_NEAR(distance(p1, c.on1), 0.0, 1e-12);
  }
}

TEST(TriTriDistTest, CrossingTrianglesKeepTheCallersDistanceAndPoints) {
  const Tri floor = tri({-5, -5, 0}, {5, -5, 0}, {0, 5, 0});
  const Tri pin = tri({-1, 0, -1}, {1, 0, -1}, {0, 0, 1});
  TriTriDist q = query(floor, pin);
  lsVec3 p0 = {9, 9, 9}, p1 = {9, 9, 9};
  EXPECT_EQ(q.getMinDist(&p0, &p1), 0.0);
  EXPECT_EQ(q.closestKind, TriTriDist::kNone);
  EXPECT_EQ(p0.x, 9.0);
  EXPECT_EQ(p1.x, 9.0);
  TriTriDist r = query(pin, floor);
  EXPECT_EQ(r.getMinDist(), 0.0);
}

TEST(TriTriDistTest, ParallelEdgesAndZeroLengthEdgesAreNoCandidates) {
  const Tri a = tri({0, 0, 0}, {2, 0, 0}, {1, 0, -1});
  const Tri b = tri({1.5, 0, 1}, {0.5, 0, 1}, {1, 0, 2});
  TriTriDist q = query(a, b);
  EXPECT_EQ(q.minEdgeEdge(&a.v[0], &a.v[1], &b.v[0], &b.v[1]), 0);
  Tri point = b;
  point.v[1] = point.v[0];
  TriTriDist r = query(a, point);
  EXPECT_EQ(r.minVertexEdge(0, 0, 1, 0), 0);
  // A foot up to T past an edge's end still passes.
  const Tri c = tri({-1e-5, 0, 1}, {-1, 0, 2}, {-1, 0.5, 2});
  TriTriDist s = query(a, c);
  EXPECT_EQ(s.minVertexEdge(1, 0, 0, 0), 1);
  EXPECT_NEAR(s.distance, 1.0, 1e-9);
  EXPECT_EQ(s.closest[0].x, -1e-5);
}

// The small triangle's normal turned the wrong way: no stage can prove the pair, yet the two lie
// 1 apart and the answer is that distance, not the caller's 0.
TEST(TriTriDistTest, ApartTrianglesThatNoStageProvesGetTheirLeastFeatureDistance) {
  const Tri large = tri({-5, -5, 0}, {5, -5, 0}, {0, 5, 0});
  Tri small = tri({0, 0, 1}, {1, 0, 1}, {0, 1, 1});
  Tri flipped = large;
  flipped.n = CnvGjkTest::lsv3scale(large.n, -1.0);
  TriTriDist q = query(flipped, small);
  EXPECT_EQ(q.processVertexEdge() || q.processVertexVertex() || q.processEdgeEdge() || q.processVertexFace(), 0);
  TriTriDist r = query(flipped, small);
  lsVec3 p0, p1;
  EXPECT_NEAR(r.getMinDist(&p0, &p1), 1.0, 1e-12);
  EXPECT_EQ(r.closestKind, TriTriDist::kVertexFace);
  EXPECT_NEAR(p0.z, 0.0, 1e-12);
  EXPECT_NEAR(p1.z, 1.0, 1e-12);
  EXPECT_NEAR(p0.x, p1.x, 1e-12);
}

TEST(TriTriDistTest, SeededPairsApartAgreeWithABruteForceReference) {
  std::mt19937 rng(5722);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  auto vertex = [&](double dx) { return lsVec3{u(rng) + dx, u(rng), u(rng)}; };
  int checked = 0, drawn = 0;
  while (checked < 1000) {
    ++drawn;
    const Tri a = tri(vertex(0), vertex(0), vertex(0));
    const double shift = 1.2 * u(rng);
    const Tri b = tri(vertex(shift), vertex(shift), vertex(shift));
    if (length(cross(sub(a.v[1], a.v[0]), sub(a.v[2], a.v[0]))) < 1e-3 ||
        length(cross(sub(b.v[1], b.v[0]), sub(b.v[2], b.v[0]))) < 1e-3)
      continue;
    const double expected = reference(a, b);
    if (expected < 0.1) continue;
    SCOPED_TRACE(checked);
    TriTriDist q = query(a, b);
    lsVec3 p0, p1;
    const double d = q.getMinDist(&p0, &p1);
    ASSERT_NE(q.closestKind, TriTriDist::kNone);
    ASSERT_NEAR(d, expected, 1e-3);
    // The points lie on their triangles and the distance apart.
    ASSERT_NEAR(pointTriangle(p0, a), 0.0, 1e-9);
    ASSERT_NEAR(pointTriangle(p1, b), 0.0, 1e-9);
    ASSERT_NEAR(distance(p0, p1), d, 1e-9);
    ++checked;
  }
  EXPECT_LT(drawn, 100000);
}
