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

// ---- Box pairs of two trees ----

namespace {

// Rows of a rotation by angle about the unit axis k (Rodrigues), as the images of x, y, z.
void rotationRows(lsVec3 k, double angle, double* rows) {
  const double c = std::cos(angle), s = std::sin(angle), v = 1.0 - c;
  const double m[3][3] = {{c + k.x * k.x * v, k.x * k.y * v - k.z * s, k.x * k.z * v + k.y * s},
                          {k.y * k.x * v + k.z * s, c + k.y * k.y * v, k.y * k.z * v - k.x * s},
                          {k.z * k.x * v - k.y * s, k.z * k.y * v + k.x * s, c + k.z * k.z * v}};
  // Row i is the image of axis i: column i of m.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) rows[3 * i + j] = m[j][i];
}

CxObb box(lsVec3 h, const double* rows, lsVec3 centre) {
  CxObb b{};
  b.halfExtents[0] = h.x, b.halfExtents[1] = h.y, b.halfExtents[2] = h.z;
  for (int k = 0; k < 9; ++k) b.axes[k] = rows[k];
  b.center[0] = centre.x, b.center[1] = centre.y, b.center[2] = centre.z;
  return b;
}

constexpr double kIdentityRows[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
const BVTransform kIdentityPlacement = {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}};

// Row-vector product of rows (3x3) with M's rotation, and a point through M.
void turnRows(const double* rows, const BVTransform& M, double* out) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      out[3 * i + j] = rows[3 * i] * M.rotation[j] + rows[3 * i + 1] * M.rotation[3 + j] + rows[3 * i + 2] * M.rotation[6 + j];
}
lsVec3 placePoint(lsVec3 p, const BVTransform& M) {
  return {p.x * M.rotation[0] + p.y * M.rotation[3] + p.z * M.rotation[6] + M.translation[0],
          p.x * M.rotation[1] + p.y * M.rotation[4] + p.z * M.rotation[7] + M.translation[1],
          p.x * M.rotation[2] + p.y * M.rotation[5] + p.z * M.rotation[8] + M.translation[2]};
}

struct PairCase {
  const char* name;
  lsVec3 ha, hb;
  double rowsB[9];  // B's axes in A's frame
  lsVec3 centreB;   // in A's frame
  int box, rectBox, rectRect, relative;
};

}  // namespace

TEST(ObbDisjointTest, TreeBoxPairsTestTheThirdAxesFirstWithAMarginOnEveryRadius) {
  const lsVec3 unit = {1, 1, 1};
  double turnedY[9];  // 90° about y: B's third axis along A's x
  rotationRows({0, 1, 0}, std::acos(-1.0) / 2, turnedY);
  const double c = std::sqrt(0.5), s = c;
  const double bar[9] = {0, c, s, c, -0.5, 0.5, -c, -0.5, 0.5};
  const PairCase cases[] = {
      {"face to face", unit, unit, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {2, 0, 0}, 0, 0, 0, 0},
      {"a gap within the 1e-6 margin", unit, unit, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {2 + 0.9e-6, 0, 0}, 0, 0, 0, 0},
      {"a gap past the margin: a0", unit, unit, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {2 + 1.1e-6, 0, 0}, 1, 1, 1, 1},
      // Apart on a0 and a2: the trees' order takes a2, the relative form a0.
      {"apart on x and z", unit, unit, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {2.1, 0, 2.1}, 3, 3, 3, 1},
      // b2 and a0 separate, a2 does not: b2 comes first.
      {"B's third axis along x", unit, unit,
       {turnedY[0], turnedY[1], turnedY[2], turnedY[3], turnedY[4], turnedY[5], turnedY[6], turnedY[7], turnedY[8]},
       {2.1, 0, 0}, 6, 6, 6, 1},
      // Flat forms drop A's (and B's) thickness from the radii: 1.5 apart in z is a gap then.
      {"stacked, overlapping as boxes", unit, unit, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 1.5}, 0, 3, 3, 0},
      // |D|² = 12.25 > 2·6 counts all six half extents, also in the flat forms.
      {"sphere test", unit, unit, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 3.5}, 16, 16, 16, 3},
      // Crossed bars apart only across their edges: A's x × B's first axis.
      {"crossed bars", {3, 0.1, 0.1}, {3, 0.1, 0.1}, {bar[0], bar[1], bar[2], bar[3], bar[4], bar[5], bar[6], bar[7], bar[8]},
       {0, -s * 0.5, c * 0.5}, 7, 7, 7, 7},
  };
  double rows[9];
  rotationRows({1 / std::sqrt(14.0), 2 / std::sqrt(14.0), 3 / std::sqrt(14.0)}, 0.7, rows);
  BVTransform M;
  for (int k = 0; k < 9; ++k) M.rotation[k] = rows[k];
  M.translation[0] = 4, M.translation[1] = -2, M.translation[2] = 9;
  for (const PairCase& pc : cases) {
    SCOPED_TRACE(pc.name);
    // The boxes carry the pose, the meshes sit at the origin.
    const CxObb a = box(pc.ha, kIdentityRows, {0, 0, 0});
    const CxObb b = box(pc.hb, pc.rowsB, pc.centreB);
    EXPECT_EQ(separation(a, kIdentityPlacement, b, kIdentityPlacement), pc.box);
    EXPECT_EQ(separation_rect_box(a, kIdentityPlacement, b, kIdentityPlacement), pc.rectBox);
    EXPECT_EQ(separation_rect_rect(a, kIdentityPlacement, b, kIdentityPlacement), pc.rectRect);
    // The same pair with the pose in B's mesh placement and both meshes moved by M.
    BVTransform tb;
    turnRows(pc.rowsB, M, tb.rotation);
    const lsVec3 t = placePoint(pc.centreB, M);
    tb.translation[0] = t.x, tb.translation[1] = t.y, tb.translation[2] = t.z;
    const CxObb b0 = box(pc.hb, kIdentityRows, {0, 0, 0});
    EXPECT_EQ(separation(a, M, b0, tb), pc.box);
    EXPECT_EQ(separation_rect_box(a, M, b0, tb), pc.rectBox);
    EXPECT_EQ(separation_rect_rect(a, M, b0, tb), pc.rectRect);
    // B given in A's frame, the axes in code order, no sphere test.
    BVTransform relative;
    for (int k = 0; k < 9; ++k) relative.rotation[k] = pc.rowsB[k];
    relative.translation[0] = pc.centreB.x, relative.translation[1] = pc.centreB.y, relative.translation[2] = pc.centreB.z;
    EXPECT_EQ(separation(relative, &pc.ha.x, &pc.hb.x), pc.relative);
  }
}
