// Distances between points, lines, segments and planes.
#include "lsSegmentDistance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

double dist(const lsVec3& a, const lsVec3& b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z)); }

// A tol of 0 asks for equality, used where the result should be an end point itself and not a
// computed one.
void expectVec(const lsVec3& e, const lsVec3& g, double tol) {
  EXPECT_NEAR(e.x, g.x, tol);
  EXPECT_NEAR(e.y, g.y, tol);
  EXPECT_NEAR(e.z, g.z, tol);
}

// Reference: closest points of two non-degenerate segments by clamping (s, t) in turn.
double referenceSegmentDistance(const lsVec3& p1, const lsVec3& q1, const lsVec3& p2, const lsVec3& q2) {
  const lsVec3 d1 = {q1.x - p1.x, q1.y - p1.y, q1.z - p1.z}, d2 = {q2.x - p2.x, q2.y - p2.y, q2.z - p2.z};
  const lsVec3 r = {p1.x - p2.x, p1.y - p2.y, p1.z - p2.z};
  auto dot = [](const lsVec3& a, const lsVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
  const double a = dot(d1, d1), e = dot(d2, d2), f = dot(d2, r), c = dot(d1, r), b = dot(d1, d2);
  // den is zero for parallel directions, up to rounding. s then starts at 0, which is good enough
  // because t is fitted to it next.
  const double den = a * e - b * b;
  double s = den > 0 ? std::clamp((b * f - c * e) / den, 0.0, 1.0) : 0.0;
  // The best t for the chosen s. If it falls outside 0 to 1, t is pinned to that end and s is
  // found again as the projection of that end point onto the first segment. Dividing by e and a is
  // why neither segment may have zero length.
  double t = (b * s + f) / e;
  if (t < 0) {
    t = 0;
    s = std::clamp(-c / a, 0.0, 1.0);
  } else if (t > 1) {
    t = 1;
    s = std::clamp((b - c) / a, 0.0, 1.0);
  }
  const lsVec3 x = {p1.x + s * d1.x, p1.y + s * d1.y, p1.z + s * d1.z};
  const lsVec3 y = {p2.x + t * d2.x, p2.y + t * d2.y, p2.z + t * d2.z};
  return dist(x, y);
}

// Distance from p to segment ab (independent of the code under test).
double pointSegment(const lsVec3& p, const lsVec3& a, const lsVec3& b) {
  const lsVec3 d = {b.x - a.x, b.y - a.y, b.z - a.z};
  // Projects p onto the line through a and b and clamps the fraction to the segment. a and b must
  // differ, or this divides zero by zero.
  const double u = std::clamp(((p.x - a.x) * d.x + (p.y - a.y) * d.y + (p.z - a.z) * d.z) / (d.x * d.x + d.y * d.y + d.z * d.z), 0.0, 1.0);
  return dist(p, {a.x + u * d.x, a.y + u * d.y, a.z + u * d.z});
}

}  // namespace

TEST(LineDistance, ParallelAndPerpendicularLines) {
  double s, t;
  bool parallel;
  EXPECT_NEAR(2.0, LineDistance({0, 0, 0}, {1, 0, 0}, {5, 2, 0}, {7, 2, 0}, s, t, parallel), 1e-15);
  EXPECT_TRUE(parallel);
  // Parallel lines have no single nearest pair, so the middle of the first edge is taken. The
  // fractions are not clamped, since these are whole lines: 5 + 2t = 0.5 gives t = -2.25.
  EXPECT_EQ(0.5, s);
  EXPECT_NEAR(-2.25, t, 1e-15);  // b's point nearest a(0.5) = (0.5, 0, 0)
  // Unit directions at a right angle, 3 apart along z.
  EXPECT_NEAR(3.0, LineDistance({0, 0, 0}, {1, 0, 0}, {2, -1, 3}, {2, 0, 3}, s, t, parallel), 1e-15);
  EXPECT_FALSE(parallel);
  // The nearest pair is (2, 0, 0) and (2, 0, 3). s = 2 is past the end of the first edge, and t =
  // 1 moves y from -1 to 0.
  EXPECT_NEAR(2.0, s, 1e-15);
  EXPECT_NEAR(1.0, t, 1e-15);
}

TEST(LineDistance, ParallelTestIsRelativeToTheLengths) {
  double s, t;
  bool parallel;
  // Short crossing edges (0.1 long): the product of their squared lengths is 1e-4, far below
  // an absolute threshold of 0.1, yet they are perpendicular.
  const double d = LineDistance({-0.05, 0, 0}, {0.05, 0, 0}, {0.02, -0.05, 0.01}, {0.02, 0.05, 0.01}, s, t, parallel);
  EXPECT_FALSE(parallel);
  EXPECT_NEAR(0.01, d, 1e-15);
  // -0.05 + 0.7 * 0.1 = 0.02, the x at which the second edge passes over the first.
  EXPECT_NEAR(0.7, s, 1e-14);
  EXPECT_NEAR(0.5, t, 1e-14);
  // Long edges at 1e-6 rad are parallel for all practical purposes.
  LineDistance({0, 0, 0}, {100, 0, 0}, {0, 1, 0}, {100, 1 + 1e-4, 0}, s, t, parallel);
  EXPECT_TRUE(parallel);
  // A zero-length second line does not divide by zero.
  const double p = LineDistance({0, 0, 0}, {1, 0, 0}, {0.5, 2, 0}, {0.5, 2, 0}, s, t, parallel);
  // With no direction to compare, the second line counts as parallel and its start point is used,
  // which lies 2 from the first line.
  EXPECT_TRUE(parallel);
  EXPECT_EQ(0.0, t);
  EXPECT_NEAR(2.0, p, 1e-15);
}

TEST(PointLineSegDistance, InteriorEndsAndDegenerate) {
  lsVec3 c;
  // The three calls on this segment project to 0.5, -1 and 3. The last two are clamped to 0 and 1,
  // so the end points must come back exactly.
  EXPECT_NEAR(1.0, PointLineSegDistance({0.5, 1, 0}, {0, 0, 0}, {1, 0, 0}, c), 1e-15);
  expectVec({0.5, 0, 0}, c, 1e-15);
  EXPECT_NEAR(1.0, PointLineSegDistance({-1, 0, 0}, {0, 0, 0}, {1, 0, 0}, c), 1e-15);
  expectVec({0, 0, 0}, c, 0);
  EXPECT_NEAR(2.0, PointLineSegDistance({3, 0, 0}, {0, 0, 0}, {1, 0, 0}, c), 1e-15);
  expectVec({1, 0, 0}, c, 0);
  // Both ends coincide, so the result is the plain distance to that point, the 3-4-5 triangle's 5.
  EXPECT_NEAR(5.0, PointLineSegDistance({3, 4, 0}, {0, 0, 0}, {0, 0, 0}, c), 1e-15);
  expectVec({0, 0, 0}, c, 0);
}

TEST(LineSegmentDistance, RandomSegmentsAgreeWithReference) {
  std::mt19937 rng(21);
  std::uniform_real_distribution<double> u(-1, 1);
  std::uniform_real_distribution<double> scale(0.001, 10);
  for (int n = 0; n < 2000; ++n) {
    // k sizes all four points together, from about a millimetre to ten metres if the unit is a
    // metre. The tolerances below are multiplied by it, so small segments are held to the same
    // relative accuracy as large ones.
    const double k = scale(rng);
    const lsVec3 a0 = {k * u(rng), k * u(rng), k * u(rng)}, a1 = {k * u(rng), k * u(rng), k * u(rng)};
    const lsVec3 b0 = {k * u(rng), k * u(rng), k * u(rng)}, b1 = {k * u(rng), k * u(rng), k * u(rng)};
    lsVec3 pa, pb;
    bool parallel;
    int count;
    const double d = LineSegmentDistance(a0, a1, b0, b1, pa, pb, parallel, count);
    // Stops here because count and the two points mean something else for parallel segments.
    ASSERT_FALSE(parallel);
    EXPECT_EQ(1, count);
    EXPECT_NEAR(referenceSegmentDistance(a0, a1, b0, b1), d, 1e-12 * k) << "case " << n;
    // The reference checks only the distance. This check and the two after it tie the points to
    // it: they are that far apart and each lies on its own segment, which makes them a nearest
    // pair.
    EXPECT_NEAR(d, dist(pa, pb), 1e-12 * k) << "case " << n;
    EXPECT_NEAR(0.0, pointSegment(pa, a0, a1), 1e-12 * k) << "pa on a, case " << n;
    EXPECT_NEAR(0.0, pointSegment(pb, b0, b1), 1e-12 * k) << "pb on b, case " << n;
  }
}

TEST(LineSegmentDistance, ParallelSegments) {
  // count is 2 for an overlap with length, 1 for a touch and 0 for a gap. With 2, pa and pb are
  // the two ends of the overlap, not a pair across the segments, so distance is not the length
  // between them: the collinear overlap has points 1 apart and distance 0. With 0, pa is on a and
  // pb on b: the offset gap runs from (1, 0, 0) to (3, 1, 0), giving the root of 4 + 1.
  struct Case {
    const char* name;
    lsVec3 a0, a1, b0, b1;
    int count;
    double distance;
    lsVec3 pa, pb;
  };
  const Case cases[] = {
      {"collinear overlap", {0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {3, 0, 0}, 2, 0.0, {1, 0, 0}, {2, 0, 0}},
      {"reversed overlap", {0, 0, 0}, {2, 0, 0}, {3, 0, 0}, {1, 0, 0}, 2, 0.0, {1, 0, 0}, {2, 0, 0}},
      {"b inside a, offset", {0, 0, 0}, {4, 0, 0}, {1, 1, 0}, {2, 1, 0}, 2, 1.0, {1, 1, 0}, {2, 1, 0}},
      {"touching", {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0}, 1, 0.0, {1, 0, 0}, {1, 0, 0}},
      // No overlap: the nearest end points and their distance, not the lines' distance.
      {"collinear gap", {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, 0, 1.0, {1, 0, 0}, {2, 0, 0}},
      {"offset gap", {0, 0, 0}, {1, 0, 0}, {4, 1, 0}, {3, 1, 0}, 0, std::sqrt(5.0), {1, 0, 0}, {3, 1, 0}},
      {"gap before a", {5, 0, 0}, {6, 0, 0}, {1, 0, 2}, {2, 0, 2}, 0, std::sqrt(13.0), {5, 0, 0}, {2, 0, 2}},
      // Millimetre edges are segments, not points.
      {"millimetre overlap", {0, 0, 0}, {0.002, 0, 0}, {0.001, 0, 0}, {0.003, 0, 0}, 2, 0.0, {0.001, 0, 0}, {0.002, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lsVec3 pa, pb;
    // Both outputs start at values no case expects, so a call that fails to set them is caught.
    bool parallel = false;
    int count = -1;
    const double d = LineSegmentDistance(c.a0, c.a1, c.b0, c.b1, pa, pb, parallel, count);
    EXPECT_TRUE(parallel);
    EXPECT_EQ(c.count, count);
    EXPECT_NEAR(c.distance, d, 1e-15);
    expectVec(c.pa, pa, 1e-15);
    expectVec(c.pb, pb, 1e-15);
  }
}

TEST(LineSegmentDistance, ShortCrossingEdgesAreNotParallel) {
  lsVec3 pa, pb;
  bool parallel;
  int count;
  // In plan the edges cross at x = 0.02, y = 0, inside both, so only the 0.01 step in z separates
  // them.
  const double d = LineSegmentDistance({-0.05, 0, 0}, {0.05, 0, 0}, {0.02, -0.05, 0.01}, {0.02, 0.05, 0.01}, pa, pb,
                                       parallel, count);
  EXPECT_FALSE(parallel);
  EXPECT_EQ(1, count);
  EXPECT_NEAR(0.01, d, 1e-15);
  expectVec({0.02, 0, 0}, pa, 1e-15);
  expectVec({0.02, 0, 0.01}, pb, 1e-15);
}

TEST(LineSegmentDistance, ZeroLengthSegmentIsAPoint) {
  lsVec3 pa, pb;
  bool parallel;
  int count;
  // A zero-length first segment is handled as a point against a segment, with one nearest pair and
  // not flagged as parallel. Its own point must come back exactly.
  EXPECT_NEAR(1.0, LineSegmentDistance({0.5, 1, 0}, {0.5, 1, 0}, {0, 0, 0}, {1, 0, 0}, pa, pb, parallel, count), 1e-15);
  EXPECT_EQ(1, count);
  EXPECT_FALSE(parallel);
  expectVec({0.5, 1, 0}, pa, 0);
  expectVec({0.5, 0, 0}, pb, 1e-15);
  // The same with the point as second segment. It lies beyond the first one's end at x = 1, so the
  // distance is 3 - 1 = 2.
  EXPECT_NEAR(2.0, LineSegmentDistance({0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {3, 0, 0}, pa, pb, parallel, count), 1e-15);
  expectVec({1, 0, 0}, pa, 0);
  expectVec({3, 0, 0}, pb, 0);
}

TEST(LineSegPlaneDistance, LowerEndAndItsProjection) {
  const double P[3] = {0, 0, 1}, n[3] = {0, 0, 1};
  const double a0[3] = {1, 2, 3}, a1[3] = {4, 5, 0.5};
  double seg[3], proj[3];
  // The distance is signed along n and belongs to the end lowest over the plane z = 1: a1 gives
  // 0.5 - 1 = -0.5. A segment that crosses the plane therefore gives a negative value, not 0. proj
  // is that end moved onto the plane.
  EXPECT_DOUBLE_EQ(-0.5, LineSegPlaneDistance(a0, a1, P, n, seg, proj));
  EXPECT_EQ(4.0, seg[0]);
  EXPECT_EQ(0.5, seg[2]);
  EXPECT_EQ(4.0, proj[0]);
  EXPECT_EQ(5.0, proj[1]);
  EXPECT_EQ(1.0, proj[2]);
  // Swapping the ends must choose the same point, so height decides and not argument order.
  EXPECT_DOUBLE_EQ(-0.5, LineSegPlaneDistance(a1, a0, P, n, seg, proj));
  EXPECT_EQ(4.0, seg[0]);
  const double b0[3] = {0, 0, 2}, b1[3] = {7, 0, 2};  // a tie takes the second end
  EXPECT_DOUBLE_EQ(1.0, LineSegPlaneDistance(b0, b1, P, n, seg, proj));
  EXPECT_EQ(7.0, seg[0]);
}
