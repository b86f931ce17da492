// A sphere against one triangle: the face, an edge or a corner nearest the centre, and how the
// fold across that edge turns, keeps or refuses the edge's normal.
#include "QelcSphereTriangleKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "support/KernelTriangle.h"

using ZyTest::expectNear;
using ZyTest::KernelResult;
using ZyTest::KernelTriangle;

namespace {

struct Overlap {
  bool touches;
  double sep;
  lsVec3 normal, point;
  short kinds;
};

Overlap overlap(const KernelTriangle& tri, double r, double tol = 0.0) {
  Overlap o{};
  o.point = {7, 7, 7};
  o.touches = OverlapSphereTri(o.sep, o.normal, o.point, o.kinds, tol, r, tri.t);
  return o;
}

const double kS = std::sqrt(0.5);

}  // namespace

TEST(OverlapSphereTri, ACentreOverTheFaceTouchesTheFace) {
  // Sphere r 1 at the origin, the triangle 0.9 below it.
  KernelTriangle tri({-1, -1, -0.9}, {2, -1, -0.9}, {-1, 2, -0.9});
  const Overlap o = overlap(tri, 1.0);
  EXPECT_TRUE(o.touches);
  EXPECT_NEAR(o.sep, -0.1, 1e-15);
  expectNear(o.normal, {0, 0, 1}, 0.0);
  expectNear(o.point, {0, 0, -1}, 0.0);
  EXPECT_EQ(o.kinds, 0x0203);

  // The centre behind the face is pushed out through the back.
  KernelTriangle over({-1, -1, 0.9}, {2, -1, 0.9}, {-1, 2, 0.9});
  const Overlap b = overlap(over, 1.0);
  EXPECT_TRUE(b.touches);
  EXPECT_NEAR(b.sep, -0.1, 1e-15);
  expectNear(b.normal, {0, 0, -1}, 0.0);
  expectNear(b.point, {0, 0, 1}, 0.0);
}

TEST(OverlapSphereTri, TheFoldAcrossTheNearestEdgeSteersItsNormal) {
  // Edge 0 runs along x at y = e, the face beyond it (y > e) at height -z; the centre projects
  // outside edge 0 and is nearest its point q = (0, e, -z).
  struct Case {
    const char* name;
    double e, z, cosine, sine;
    bool touches;
    lsVec3 normal;
    short kinds;
  } cases[] = {
      // sep √0.5 - 1 throughout these four, edge normal (0, -1, 1)/√2.
      {"no neighbour: the edge's own normal", 0.5, 0.5, -2.0, 0.0, true, {0, -kS, kS}, 0x0103},
      {"flat neighbour: the face's normal", 0.5, 0.5, 1.0, 0.0, true, {0, 0, 1}, 0x0103},
      {"ridge the normal falls within: kept", 0.5, 0.5, 0.5, 0.866, true, {0, -kS, kS}, 0x0103},
      {"valley whose cone holds it: the face hides the edge", 0.5, 0.5, 0.5, -0.866, true, {0, 0, 1}, 0x0203},
      // Edge normal (0, -0.8, 0.3)/0.854, outside a cone of cosine 0.5.
      {"ridge the normal leans past: clamped to its border", 0.8, 0.3, 0.5, 0.866, true, {0, -0.866, 0.5}, 0x0103},
      {"valley the normal leans past: no contact", 0.8, 0.3, 0.5, -0.866, false, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KernelTriangle tri({-1, c.e, -c.z}, {2, c.e, -c.z}, {-1, c.e + 3, -c.z});
    tri.setFold(0, c.cosine, c.sine);
    const Overlap o = overlap(tri, 1.0);
    ASSERT_EQ(o.touches, c.touches);
    if (!c.touches) continue;
    EXPECT_NEAR(o.sep, std::hypot(c.e, c.z) - 1.0, 1e-15);
    expectNear(o.normal, c.normal, 1e-12);
    expectNear(o.point, {-c.normal.x, -c.normal.y, -c.normal.z}, 1e-12);
    EXPECT_EQ(o.kinds, c.kinds);
  }
}

TEST(OverlapSphereTri, BeyondACornerTheCornerAnswersAndTheToleranceBoundsTheSeparation) {
  // The corner (0.5, 0.5, -0.5) is nearest; the centre lies outside edges 0 and 2.
  KernelTriangle tri({0.5, 0.5, -0.5}, {3, 0.5, -0.5}, {0.5, 3, -0.5});
  const double d = std::sqrt(0.75);
  const Overlap o = overlap(tri, 1.0);
  EXPECT_TRUE(o.touches);
  EXPECT_NEAR(o.sep, d - 1.0, 1e-15);
  expectNear(o.normal, {-0.5 / d, -0.5 / d, 0.5 / d}, 1e-15);
  EXPECT_EQ(o.kinds, 0x0003);

  // A sphere just out of reach of the corner: within a tolerance of 0.2 it touches, not within 0.1.
  EXPECT_FALSE(overlap(tri, d - 0.15, 0.1).touches);
  const Overlap near = overlap(tri, d - 0.15, 0.2);
  EXPECT_TRUE(near.touches);
  EXPECT_NEAR(near.sep, 0.15, 1e-15);

  // Beyond the tolerance over the face: the face's separation and normal, no point.
  KernelTriangle below({-1, -1, -1.5}, {2, -1, -1.5}, {-1, 2, -1.5});
  const Overlap far = overlap(below, 1.0, 0.25);
  EXPECT_FALSE(far.touches);
  EXPECT_NEAR(far.sep, 0.5, 1e-15);
  expectNear(far.normal, {0, 0, 1}, 0.0);
  expectNear(far.point, {7, 7, 7}, 0.0);
}

TEST(SphereCxTriangleNEIntersect, WritesOneWorldContactWithTheTrianglesId) {
  const lsVec3 centre = {5, 6, 7};
  KernelTriangle tri({4, 5, 6.1}, {7, 5, 6.1}, {4, 8, 6.1}, 42);
  lsVec3 c = centre;
  KernelResult<2> out;
  EXPECT_TRUE(SphereCxTriangleNEIntersect(&out.result, &tri.t, 1.0, &c, 0.0));
  ASSERT_EQ(out.count(), 1);
  expectNear(out[0].position, {5, 6, 6}, 1e-14);
  expectNear(out[0].normal, {0, 0, 1}, 0.0);
  EXPECT_NEAR(out[0].separation, -0.1, 1e-14);
  EXPECT_EQ(out.kinds(0), 0x0203);
  EXPECT_EQ(out[0].surfaceIndex, 1);
  EXPECT_EQ(out[0].index1, 42);
  EXPECT_EQ(out[0].index2, 0);
  EXPECT_EQ(out[0].volume, 0.0);
  expectNear(out.result.normal, {0, 0, 1}, 0.0);
  // The caller's triangle is left as it was.
  expectNear(tri.v[0], {4, 5, 6.1}, 0.0);
  EXPECT_EQ(tri.t.id, 42);

  // A full result takes nothing and the call reports no contact.
  KernelResult<2> full(0);
  EXPECT_FALSE(SphereCxTriangleNEIntersect(&full.result, &tri.t, 1.0, &c, 0.0));
  EXPECT_TRUE(full.untouched());
  expectNear(full.result.normal, {0, 0, 0}, 0.0);
}

TEST(SphereCxTriangleNEIntersect, NeverWritesMoreThanOneContact) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1.5, 1.5);
  for (int trial = 0; trial < 2000; ++trial) {
    KernelTriangle tri({u(rng), u(rng), u(rng)}, {u(rng), u(rng), u(rng)}, {u(rng), u(rng), u(rng)});
    tri.setFolds(trial % 3 == 0 ? -2.0 : 0.5, trial % 2 ? 0.3 : -0.3);
    lsVec3 centre = {0, 0, 0};
    KernelResult<3> out(kQelcSphereTriMaxContacts + 1);
    SphereCxTriangleNEIntersect(&out.result, &tri.t, 1.0, &centre, 0.01);
    ASSERT_LE(out.count(), kQelcSphereTriMaxContacts);
  }
}
