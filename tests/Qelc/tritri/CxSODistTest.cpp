// Directional separation: a small triangle behind, in front of and beside a large one along D, a
// tilted one piercing it, two in one plane sliding within it, and the boxes' sphere bound.
#include "CxSODist.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace {

struct Pair {
  lsVec3 a[3], b[3], na, nb, d;
  CxSODistTriTri solver() const { return CxSODistTriTri(&a[0], &a[1], &a[2], &b[0], &b[1], &b[2], &na, &nb, &d); }
};

const lsVec3 kUp = {0, 0, 1};

// A large triangle 0 in z = 0 and a small parallel triangle 1 at height z, D up.
Pair parallelAt(double z, double x = 0.0) {
  return {{{-5, -5, 0}, {5, -5, 0}, {0, 5, 0}}, {{x, 0, z}, {x + 1, 0, z}, {x, 1, z}}, kUp, kUp, kUp};
}

}  // namespace

TEST(CxSODistTest, ASmallParallelTriangleBehindOrInFrontSlidesByItsGap) {
  for (double g : {0.25, -0.25}) {
    SCOPED_TRACE(g);
    // Behind along D by g: triangle 1 at z = −g.
    const Pair pair = parallelAt(-g);
    CxSODistTriTri s = pair.solver();
    ASSERT_EQ(s.process(), 1);
    EXPECT_DOUBLE_EQ(s.bestDistance, g);
    // From the second cast: triangle 1's first vertex, its image on triangle 0 g along D.
    EXPECT_EQ(s.points[1].x, 0.0);
    EXPECT_EQ(s.points[1].y, 0.0);
    EXPECT_EQ(s.points[1].z, -g);
    EXPECT_DOUBLE_EQ(s.points[0].z, s.points[1].z + g);
    EXPECT_EQ(s.points[0].x, 0.0);
  }
}

TEST(CxSODistTest, ShadowsApartNeverTouch) {
  const Pair pair = parallelAt(-1, 20);
  CxSODistTriTri s = pair.solver();
  s.points[0] = s.points[1] = {7, 7, 7};
  EXPECT_EQ(s.process(), 0);
  EXPECT_EQ(s.bestDistance, DBL_MAX);
  EXPECT_EQ(s.points[0].x, 7.0);
  EXPECT_EQ(s.points[1].z, 7.0);
}

TEST(CxSODistTest, ATiltedTrianglePiercingTheOtherMustMoveBackByItsTipsHeight) {
  lsVec3 n = {0, -1.5, 1};  // (p1 − p0) × (p2 − p0) of the tilted triangle, normalised
  n.normalize();
  const Pair pair = {{{-5, -5, 0}, {5, -5, 0}, {0, 5, 0}},
                     {{-0.5, -0.5, -1}, {0.5, -0.5, -1}, {0, 0.5, 0.5}},
                     kUp,
                     n,
                     kUp};
  CxSODistTriTri s = pair.solver();
  ASSERT_EQ(s.process(), 1);
  EXPECT_DOUBLE_EQ(s.bestDistance, -0.5);
  EXPECT_EQ(s.points[1].z, 0.5);
  EXPECT_EQ(s.points[0].z, 0.0);
}

TEST(CxSODistTest, TrianglesInOnePlaneSlideAlongDWithinIt) {
  // Triangle 1 three to the left of triangle 0, D along x: its right edge x = −2 − y meets
  // triangle 0's left edge x = 0 first at y = 0, after a slide of 2.
  const Pair pair = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{-3, 0, 0}, {-2, 0, 0}, {-3, 1, 0}}, kUp, kUp, {1, 0, 0}};
  CxSODistTriTri s = pair.solver();
  ASSERT_EQ(s.process(), 1);
  EXPECT_DOUBLE_EQ(s.bestDistance, 2.0);
  EXPECT_DOUBLE_EQ(s.points[0].x, s.points[1].x + 2.0);
  EXPECT_DOUBLE_EQ(s.points[0].y, s.points[1].y);
  // Across D the outlines never meet.
  const Pair beside = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{-3, 3, 0}, {-2, 3, 0}, {-3, 4, 0}}, kUp, kUp, {1, 0, 0}};
  CxSODistTriTri t = beside.solver();
  EXPECT_EQ(t.process(), 0);
}

TEST(CxSODistTest, BoxesAreBoundedByTheirSpheres) {
  CxObb box0{}, box1{};
  box0.halfExtents[0] = 1.0;  // sphere radius 1
  box1.halfExtents[2] = 1.0;  // sphere radius 1: R = 2
  const double r3 = std::sqrt(3.0);
  struct Case {
    const char* name;
    lsVec3 T;
    double expected;
  } cases[] = {
      {"on the line, 5 behind", {0, 0, -5}, 3.0},
      {"on the line, overlapping", {0, 0, 1}, -3.0},
      {"1 off the line", {1, 0, -5}, 5.0 - r3},
      {"more than R off the line", {2.5, 0, -5}, DBL_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BVTransform placement = {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {c.T.x, c.T.y, c.T.z}};
    EXPECT_DOUBLE_EQ(CxSODistBoxBox(box0, box1, placement, kUp), c.expected);
    lsVec3 p0 = {7, 7, 7}, p1 = {7, 7, 7};
    EXPECT_DOUBLE_EQ(CxSODistBoxBox(box0, box1, placement, kUp, &p0, &p1), c.expected);
    if (c.expected == DBL_MAX) {
      EXPECT_EQ(p0.x, 7.0);
      EXPECT_EQ(p1.x, 7.0);
      continue;
    }
    // p0 on box 0's sphere; p1 on box 1's sphere, carried onto p0 by the slide.
    EXPECT_NEAR(std::sqrt(p0.x * p0.x + p0.y * p0.y + p0.z * p0.z), 1.0, 1e-12);
    EXPECT_NEAR(p1.x, p0.x, 1e-12);
    EXPECT_NEAR(p1.z + c.expected, p0.z, 1e-12);
  }
}
