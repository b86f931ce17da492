// Separating axes of two boxes: unit boxes side by side, touching and apart, a turned box
// separated by its own axis, the sphere rejection, and the flat forms testing only their axes.
#include "ObbDisjoint.h"

#include "BVTree.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// B turned by angle about z and centred at t, in A's frame.
lsTransform pose(double angle, lsVec3 t) {
  const double c = std::cos(angle), s = std::sin(angle);
  return {{{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {t.x, t.y, t.z, 1}}};
}

}  // namespace

TEST(ObbDisjointTest, EachFormReportsTheFirstOfItsAxesThatSeparates) {
  struct Case {
    const char* name;
    lsTransform T;
    int box, rectRect, boxRect, rectBox;
  };
  const lsVec3 unit = {1, 1, 1};
  const double q = std::atan(1.0);
  const Case cases[] = {
      {"coincident", pose(0, {0, 0, 0}), 0, 0, 0, 0},
      {"touching 2 apart on x", pose(0, {2, 0, 0}), 0, 0, 0, 0},
      // A's x separates; the flat pair has no x axis to test, A flat meets B's x first.
      {"2.1 apart on x", pose(0, {2.1, 0, 0}), 1, 0, 1, 4},
      {"2.1 apart on y", pose(0, {0, 2.1, 0}), 2, 0, 2, 5},
      // Flat forms have no thickness along z: a z offset separates them at axis 3.
      {"2.1 on x and z", pose(0, {2.1, 0, 2.1}), 1, 3, 1, 3},
      {"5 apart: sphere test", pose(0, {5, 0, 0}), 16, 0, 1, 4},
      // B turned 45°: A's axes reach 1 + √2, B's own x axis sees 2.3·√2 = 3.25 > 1 + √2; with B
      // flat its x axis is not tested and A's z × B's y is the first of the remaining ones.
      {"turned, diagonal", pose(q, {2.3, 2.3, 0}), 4, 0, 14, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(obbDisjoint(c.T, unit, unit), c.box);
    EXPECT_EQ(obbDisjoint_rect_rect(c.T, unit, unit), c.rectRect);
    EXPECT_EQ(obbDisjoint_box_rect(c.T, unit, unit), c.boxRect);
    EXPECT_EQ(obbDisjoint_rect_box(c.T, unit, unit), c.rectBox);
  }
}

TEST(ObbDisjointTest, CrossedBarsAreSeparatedByTheirEdgesCrossProduct) {
  // Two bars of half extents (3, 0.1, 0.1): A along x; B along L = (0, c, s), its cross-section
  // turned 45° about L, centred at d·n with n = A_x × L = (0, −s, c). Along n, A reaches
  // 0.1·(s + c) = 0.141 and B 0.1·√2 = 0.141: apart beyond d = 0.283, and no face axis sees it.
  const double c = std::sqrt(0.5), s = c;
  const lsVec3 bars = {3, 0.1, 0.1};
  auto at = [&](double d) {
    return lsTransform{{{0, c, s, 0}, {c, -0.5, 0.5, 0}, {-c, -0.5, 0.5, 0}, {0, -s * d, c * d, 1}}};
  };
  EXPECT_EQ(obbDisjoint(at(0.5), bars, bars), 7) << "A_x × B_0";
  EXPECT_EQ(obbDisjoint(at(0.2), bars, bars), 0);
}

TEST(ObbDisjointTest, PointToRectangleDistance) {
  const CxSSR r = {{2, 1}};
  double d2 = -1;
  EXPECT_EQ(QelcSquaredDistancePointToRectangle(&r, {0, 0, 2}, d2), 0);
  EXPECT_EQ(d2, 4.0);
  EXPECT_EQ(QelcSquaredDistancePointToRectangle(&r, {-5, 5, 0}, d2), 1);
  EXPECT_EQ(d2, 25.0);
  EXPECT_EQ(QelcSquaredDistancePointToRectangle(&r, {2, -1, 0.5}, d2), 0) << "the border is inside";
  EXPECT_EQ(d2, 0.25);
}

// The sphere test bounds each axis separately: a sphere beyond a corner diagonally still passes.
TEST(ObbDisjointTest, BoxSphereTestComparesEachAxisWithHalfExtentPlusRadius) {
  CxObb box{};
  box.halfExtents[0] = 1.0;
  box.halfExtents[1] = 2.0;
  box.halfExtents[2] = 3.0;
  struct Case {
    double d[3];
    double r;
    bool expected;
  } cases[] = {
      {{1.5, 0.0, 0.0}, 0.5, true},     // touching x face
      {{1.5001, 0.0, 0.0}, 0.5, false},  // just beyond x
      {{0.0, -2.6, 0.0}, 0.5, false},   // beyond y
      {{0.0, 0.0, 3.4}, 0.5, true},     // within z
      {{1.4, 2.4, 3.4}, 0.5, true},     // beyond the corner along the diagonal, inside per axis
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Box_Sphere_Intersect(&box, c.d, c.r), c.expected) << c.d[0] << " " << c.d[1] << " " << c.d[2];
  }
}
