// The edges of one box clipped against another, in the frame of the box clipped against.
#include "QelcBoxTriangleKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

struct Clipped {
  lsVec3 point;
  int surface;
  short kind;
};

// B turned by angle about z, centred at c, in A's frame.
lsTransform placed(double angle, lsVec3 c) {
  const double co = std::cos(angle), si = std::sin(angle);
  return {{{co, si, 0, 0}, {-si, co, 0, 0}, {0, 0, 1, 0}, {c.x, c.y, c.z, 1}}};
}

std::vector<Clipped> clip(const lsTransform& bInA, lsVec3 hA, lsVec3 hB) {
  lsVec3 points[32];
  int surfaces[32];
  short kinds[32];
  lsVec3* p = points;
  int* s = surfaces;
  short* k = kinds;
  BoxEdgeBoxIntersect(p, bInA, hA, hB, 0.001, s, k);
  const long n = p - points;
  EXPECT_EQ(n, s - surfaces);  // the three cursors move together
  EXPECT_EQ(n, k - kinds);
  std::vector<Clipped> out;
  for (long i = 0; i < n; ++i) out.push_back({points[i], surfaces[i], kinds[i]});
  return out;
}

long countOf(const std::vector<Clipped>& v, int surface, short kind) {
  return std::count_if(v.begin(), v.end(), [&](const Clipped& c) { return c.surface == surface && c.kind == kind; });
}

}  // namespace

TEST(BoxEdgeBoxIntersect, CoincidentBoxesGiveBsEightCornersOnly) {
  const auto out = clip(placed(0, {0, 0, 0}), {1, 1, 1}, {1, 1, 1});
  ASSERT_EQ(8u, out.size());
  EXPECT_EQ(8, countOf(out, 1, 0x0002));
  for (const Clipped& c : out) {
    EXPECT_EQ(1.0, std::fabs(c.point.x));
    EXPECT_EQ(1.0, std::fabs(c.point.y));
    EXPECT_EQ(1.0, std::fabs(c.point.z));
  }
}

TEST(BoxEdgeBoxIntersect, CornersInsideAndCrossingsOfTheEdgesLeavingA) {
  struct Case {
    const char* what;
    lsTransform bInA;
    long corners, crossings;
    // Along this axis every crossing lies on A's face at crossingAt, every corner at cornerAt.
    int axis;
    double crossingAt, cornerAt;
  } cases[] = {
      // B's x edges run from x = -0.5 to 1.5 and leave A through x = 1; its corners at x = -0.5 are in.
      {"shifted along x", placed(0, {0.5, 0, 0}), 4, 4, 0, 1.0, -0.5},
      // B's z edges run from z = 0.5 to 2.5: the lower corners are in, the edges leave through z = 1.
      {"raised along z", placed(0, {0, 0, 1.5}), 4, 4, 2, 1.0, 0.5},
      {"lowered along z", placed(0, {0, 0, -1.5}), 4, 4, 2, -1.0, -0.5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const auto out = clip(k.bInA, {1, 1, 1}, {1, 1, 1});
    EXPECT_EQ(k.corners + k.crossings, static_cast<long>(out.size()));
    EXPECT_EQ(k.corners, countOf(out, 1, 0x0002));
    EXPECT_EQ(k.crossings, countOf(out, -1, 0x0102));
    for (const Clipped& c : out) {
      EXPECT_DOUBLE_EQ(c.surface == -1 ? k.crossingAt : k.cornerAt, (&c.point.x)[k.axis]);
    }
  }
}

TEST(BoxEdgeBoxIntersect, TurnedBoxCrossesEveryFaceTwiceAtTopAndBottom) {
  // B turned 45° about z: its vertical edges stand at distance √2 from the axis, outside A; each
  // of its eight horizontal edges cuts a corner of A's square, entering and leaving through the
  // two faces at that corner, at √2 - 1 from the corner's edge.
  const auto out = clip(placed(M_PI / 4, {0, 0, 0}), {1, 1, 1}, {1, 1, 1});
  ASSERT_EQ(16u, out.size());
  EXPECT_EQ(16, countOf(out, -1, 0x0102));
  for (const Clipped& c : out) {
    EXPECT_DOUBLE_EQ(1.0, std::fabs(c.point.z));
    const double a = std::fabs(c.point.x), b = std::fabs(c.point.y);
    EXPECT_NEAR(1.0, std::max(a, b), 1e-15);
    EXPECT_NEAR(std::sqrt(2.0) - 1.0, std::min(a, b), 1e-15);
  }
}

TEST(BoxEdgeBoxIntersect, ApartOrEnclosing) {
  EXPECT_TRUE(clip(placed(0.3, {5, 0, 0}), {1, 1, 1}, {1, 1, 1}).empty());
  // A small B wholly inside A: its eight corners and nothing else, whatever its turn.
  const auto inside = clip(placed(0.3, {0.1, -0.2, 0.3}), {1, 1, 1}, {0.25, 0.25, 0.25});
  EXPECT_EQ(8u, inside.size());
  EXPECT_EQ(8, countOf(inside, 1, 0x0002));
  // A large B enclosing A: no corner of B inside, and no edge of B meets A.
  EXPECT_TRUE(clip(placed(0.3, {0, 0, 0}), {0.25, 0.25, 0.25}, {2, 2, 2}).empty());
}
