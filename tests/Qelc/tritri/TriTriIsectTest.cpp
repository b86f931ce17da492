// Triangle against triangle: the crossing codes by how the two intervals lie, the shared vertex,
// the coplanar overlap polygons (shared edge, identical, contained, hexagon) and the capacity.
#include "TriTriIsect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

struct Tri {
  lsVec3 v[3];
  const double* p(int k) const { return &v[k].x; }
};

int yesNo(const Tri& a, const Tri& b) { return TriTriIsect(a.p(0), a.p(1), a.p(2), b.p(0), b.p(1), b.p(2)); }

int pointForm(const Tri& a, const Tri& b, std::vector<lsVec3>& out, int capacity = 6) {
  lsVec3 points[8];
  int count = -1;
  const int code = TriTriIsect(a.p(0), a.p(1), a.p(2), b.p(0), b.p(1), b.p(2), points, capacity, count);
  out.assign(points, points + std::max(count, 0));
  return code;
}

void expectNear(const lsVec3& got, const lsVec3& want) {
  EXPECT_NEAR(got.x, want.x, 1e-12);
  EXPECT_NEAR(got.y, want.y, 1e-12);
  EXPECT_NEAR(got.z, want.z, 1e-12);
}

bool contains(const std::vector<lsVec3>& set, const lsVec3& p) {
  return std::any_of(set.begin(), set.end(), [&](const lsVec3& q) {
    return std::fabs(q.x - p.x) < 1e-12 && std::fabs(q.y - p.y) < 1e-12 && std::fabs(q.z - p.z) < 1e-12;
  });
}

Tri moved(Tri t, lsVec3 d) {
  for (lsVec3& v : t.v) v = {v.x + d.x, v.y + d.y, v.z + d.z};
  return t;
}

// A large triangle in z = 0 and a small upright one piercing its interior along x from −0.5 to 0.5.
const Tri kFloor = {{{-5, -5, 0}, {5, -5, 0}, {0, 5, 0}}};
const Tri kPin = {{{-1, 0, -1}, {1, 0, -1}, {0, 0, 1}}};
// Crossing through each other's edges: in y = 0.5 the flat one spans x in [0, 1.5], the upright
// one x in [1, 2].
const Tri kFlat = {{{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}};
const Tri kUpright = {{{1, 0.5, -1}, {3, 0.5, -1}, {1, 0.5, 1}}};
// Both cut the same chord from the other: x in [0, 2] on the x axis.
const Tri kKiteXZ = {{{0, 0, 1}, {0, 0, -1}, {2, 0, 0}}};
const Tri kKiteXY = {{{0, 1, 0}, {0, -1, 0}, {2, 0, 0}}};

}  // namespace

TEST(TriTriIsectTest, CrossingCodesFollowHowTheIntervalsLie) {
  struct Case {
    const char* name;
    Tri a, b;
    int code;
    lsVec3 first, second;
  } cases[] = {
      {"first pierces the second's interior", kPin, kFloor, 2, {-0.5, 0, 0}, {0.5, 0, 0}},
      {"second pierces the first's interior", kFloor, kPin, 3, {-0.5, 0, 0}, {0.5, 0, 0}},
      {"through each other's edges", kFlat, kUpright, 4, {1.5, 0.5, 0}, {1, 0.5, 0}},
      {"the same, exchanged: still the upper end first", kUpright, kFlat, 4, {1.5, 0.5, 0}, {1, 0.5, 0}},
      {"equal intervals take the first row", kKiteXZ, kKiteXY, 2, {0, 0, 0}, {2, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(yesNo(c.a, c.b), 1);
    std::vector<lsVec3> points;
    ASSERT_EQ(pointForm(c.a, c.b, points), c.code);
    ASSERT_EQ(points.size(), 2u);
    expectNear(points[0], c.first);
    expectNear(points[1], c.second);
  }
}

TEST(TriTriIsectTest, ASharedVertexTouchesAtThatVertexAloneAndMovedApartIsNothing) {
  const Tri a = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
  const Tri b = {{{0, 0, 0}, {-1, 0, 1}, {0, -1, 1}}};
  EXPECT_EQ(yesNo(a, b), 1);
  std::vector<lsVec3> points;
  ASSERT_EQ(pointForm(a, b, points), 2);
  ASSERT_EQ(points.size(), 2u);
  expectNear(points[0], {0, 0, 0});
  expectNear(points[1], {0, 0, 0});

  const Tri apart = moved(b, {0, 0, 0.01});
  EXPECT_EQ(yesNo(a, apart), 0);
  EXPECT_EQ(pointForm(a, apart, points), 0);
  EXPECT_TRUE(points.empty());
  EXPECT_EQ(yesNo(kPin, moved(kFloor, {0, 0, 2})), 0);
}

TEST(TriTriIsectTest, CoplanarOverlapGivesItsPolygon) {
  const Tri a = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
  const Tri below = {{{1, 0, 0}, {0, 0, 0}, {0, -1, 0}}};
  const Tri inner = {{{0.1, 0.1, 0}, {0.3, 0.1, 0}, {0.1, 0.3, 0}}};
  struct Case {
    const char* name;
    Tri a, b;
    std::vector<lsVec3> polygon;  // as a set
  } cases[] = {
      {"an edge shared from opposite sides", a, below, {{0, 0, 0}, {1, 0, 0}}},
      {"identical", a, a, {a.v[0], a.v[1], a.v[2]}},
      {"the second strictly inside", a, inner, {inner.v[0], inner.v[1], inner.v[2]}},
      {"the first strictly inside", inner, a, {inner.v[0], inner.v[1], inner.v[2]}},
      {"side by side, apart", a, moved(a, {2, 0, 0}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int expected = c.polygon.empty() ? 0 : 5;
    EXPECT_EQ(yesNo(c.a, c.b), expected);
    std::vector<lsVec3> points;
    ASSERT_EQ(pointForm(c.a, c.b, points), expected);
    if (!expected) continue;
    ASSERT_EQ(points.size(), c.polygon.size());
    for (const lsVec3& p : c.polygon) EXPECT_TRUE(contains(points, p)) << p.x << " " << p.y << " " << p.z;
  }
  // A contained triangle's vertices are copied exactly, in their order.
  std::vector<lsVec3> points;
  ASSERT_EQ(pointForm(a, inner, points), 5);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(points[k].x, inner.v[k].x);
    EXPECT_EQ(points[k].y, inner.v[k].y);
  }
}

TEST(TriTriIsectTest, AStarOfTwoTrianglesOverlapsInAHexagonInFanOrderAndTheCapacityHolds) {
  const double r3 = std::sqrt(3.0);
  const Tri up = {{{0, 2, 1}, {-r3, -1, 1}, {r3, -1, 1}}};
  const Tri down = {{{0, -2, 1}, {r3, 1, 1}, {-r3, 1, 1}}};
  const std::vector<lsVec3> hexagon = {{r3 / 3, -1, 1}, {2 * r3 / 3, 0, 1}, {r3 / 3, 1, 1},
                                       {-r3 / 3, 1, 1}, {-2 * r3 / 3, 0, 1}, {-r3 / 3, -1, 1}};
  std::vector<lsVec3> points;
  ASSERT_EQ(pointForm(up, down, points), 5);
  ASSERT_EQ(points.size(), 6u);
  for (const lsVec3& p : hexagon) EXPECT_TRUE(contains(points, p)) << p.x << " " << p.y;
  // Fan around the lowest corner: the angles from the x axis rise.
  EXPECT_NEAR(points[0].y, -1.0, 1e-12);
  double last = -1.0;
  for (size_t k = 1; k < points.size(); ++k) {
    const double angle = std::atan2(points[k].y - points[0].y, points[k].x - points[0].x);
    EXPECT_GT(angle, last) << k;
    last = angle;
  }

  // Room for four: four corners of the hexagon, nothing written after them.
  lsVec3 buffer[8];
  for (lsVec3& p : buffer) p = {99, 99, 99};
  int count = -1;
  ASSERT_EQ(TriTriIsect(up.p(0), up.p(1), up.p(2), down.p(0), down.p(1), down.p(2), buffer, 4, count), 5);
  EXPECT_EQ(count, 4);
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(contains(hexagon, buffer[k])) << k;
  for (int k = 4; k < 8; ++k) EXPECT_EQ(buffer[k].x, 99.0) << k;
  // Two contained vertices with room for one.
  const Tri a = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
  const Tri inner = {{{0.1, 0.1, 0}, {0.3, 0.1, 0}, {0.1, 0.3, 0}}};
  for (lsVec3& p : buffer) p = {99, 99, 99};
  ASSERT_EQ(TriTriIsect(a.p(0), a.p(1), a.p(2), inner.p(0), inner.p(1), inner.p(2), buffer, 1, count), 5);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(buffer[1].x, 99.0);
}

TEST(TriTriIsectTest, AZeroAreaFirstTriangleGoesTheCoplanarWayAndGivesNoPoints) {
  // A segment along x in y = z = 0 across a triangle of the plane y = z: in the (x, z)
  // projection the segment crosses the triangle's edge.
  const Tri segment = {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}};
  const Tri slanted = {{{0, -1, -1}, {2, -1, -1}, {1, 1, 1}}};
  EXPECT_EQ(yesNo(segment, slanted), 5);
  std::vector<lsVec3> points;
  EXPECT_EQ(pointForm(segment, slanted, points), 0);
  EXPECT_TRUE(points.empty());
}

TEST(TriTriIsectTest, TheLineOfTwoPlanesAtAGivenCoordinate) {
  // z = 0 and x + y = 2: at x = 0.5 the line has y = 1.5.
  double N1[3] = {0, 0, 1}, N2[3] = {1, 1, 0};
  double y = -7;
  ASSERT_EQ(intersect_3d(0, 1, 2, 0.5, N1, N2, 0.0, -2.0, y), 1);
  EXPECT_DOUBLE_EQ(y, 1.5);
  // Parallel planes: nothing solved, the result untouched.
  double N3[3] = {0, 0, 2};
  EXPECT_EQ(intersect_3d(0, 1, 2, 0.5, N1, N3, 0.0, -2.0, y), 0);
  EXPECT_EQ(y, 1.5);
}
