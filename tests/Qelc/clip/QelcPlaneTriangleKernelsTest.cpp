// A plane (z = 0 of its frame, solid below) against one triangle: the waterline of a triangle that
// crosses it, the corners of one that has sunk, and what a full result or a triangle above gets.
#include "QelcPlaneTriangleKernels.h"

#include <gtest/gtest.h>

#include <random>

#include "support/KernelTriangle.h"

using ZyTest::expectNear;
using ZyTest::KernelResult;
using ZyTest::KernelTriangle;

namespace {

// The plane placed somewhere in the world; scenes are given in its frame.
struct PlacedPlane {
  lsTransform T = ZyTest::placedFrame();
  lsVec3 world(const lsVec3& local) const {
    lsVec3 w;
    T.transform(local, w);
    return w;
  }
  lsVec3 down() const { return {-T.m[2][0], -T.m[2][1], -T.m[2][2]}; }
};

}  // namespace

TEST(PlaneCxTriangleNEIntersect, ACrossingTriangleGivesItsWaterlineAtTheLowestCornersDepth) {
  // Corner heights 0.5, -0.2, -0.3: edges 0 and 2 cross the plane, edge 1 lies below.
  PlacedPlane plane;
  KernelTriangle local({0, 0, 0.5}, {1, 0, -0.2}, {0, 1, -0.3});
  KernelTriangle tri(local, plane.T, 11);
  KernelResult<4> out;
  EXPECT_TRUE(PlaneCxTriangleNEIntersect(&out.result, &tri.t, &plane.T, 1e-14));
  ASSERT_EQ(out.count(), 2);
  expectNear(out[0].position, plane.world({5.0 / 7.0, 0, 0}), 1e-12);  // 0.5/0.7 along edge 0
  expectNear(out[1].position, plane.world({0, 0.625, 0}), 1e-12);     // 0.3/0.8 along edge 2
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(out[i].separation, -0.3, 1e-12);
    expectNear(out[i].normal, plane.down(), 1e-12);
    EXPECT_EQ(out.kinds(i), 0x0102);  // the plane's face against the triangle's edge
    EXPECT_EQ(out[i].surfaceIndex, -1);
    EXPECT_EQ(out[i].index1, 11);
    EXPECT_EQ(out[i].index2, 0);
    EXPECT_EQ(out[i].volume, 0.0);
  }
  expectNear(out.result.normal, plane.down(), 1e-12);
}

TEST(PlaneCxTriangleNEIntersect, ASunkTriangleGivesItsCornersAtTheirOwnHeights) {
  // A flat mesh resting 0.01 under the plane must still be held up: wholly below the tolerance,
  // its corners are the contacts, each as deep as it lies.
  struct Case {
    const char* name;
    double h[3];
  } cases[] = {{"flat 0.01 under", {-0.01, -0.01, -0.01}},
               {"tilted", {-0.01, -0.02, -0.03}},
               {"one corner inside the tolerance band", {0.0005, -0.02, -0.03}}};
  PlacedPlane plane;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KernelTriangle local({0, 0, c.h[0]}, {1, 0, c.h[1]}, {0, 1, c.h[2]});
    KernelTriangle tri(local, plane.T, 3);
    KernelResult<4> out;
    EXPECT_TRUE(PlaneCxTriangleNEIntersect(&out.result, &tri.t, &plane.T, 0.001));
    ASSERT_EQ(out.count(), 3);
    for (int k = 0; k < 3; ++k) {
      expectNear(out[k].position, tri.v[k], 1e-12);
      EXPECT_NEAR(out[k].separation, c.h[k], 1e-12);
      EXPECT_EQ(out.kinds(k), 0x0202);
      EXPECT_EQ(out[k].surfaceIndex, 0);  // the triangle's corner
      EXPECT_EQ(out[k].index1, 3);
    }
  }
}

TEST(PlaneCxTriangleNEIntersect, ACornerExactlyAtTheToleranceIsAPointOfItsOwn) {
  const double tol = 0.25;  // a binary fraction, so that the corner's height survives the frame
  KernelTriangle tri({0, 0, tol}, {1, 0, 0.5}, {0, 1, 0.5});
  lsTransform I = lsTransform::kIdentity;
  KernelResult<4> out;
  EXPECT_TRUE(PlaneCxTriangleNEIntersect(&out.result, &tri.t, &I, tol));
  ASSERT_EQ(out.count(), 1);
  expectNear(out[0].position, {0, 0, tol}, 0.0);
  EXPECT_EQ(out[0].separation, tol);
  EXPECT_EQ(out.kinds(0), 0x0002);
  EXPECT_EQ(out[0].surfaceIndex, 0);
}

TEST(PlaneCxTriangleNEIntersect, ATriangleAboveTheToleranceOrAFullResultGetsNothingWritten) {
  PlacedPlane plane;
  KernelTriangle above(KernelTriangle({0, 0, 0.011}, {1, 0, 0.5}, {0, 1, 0.2}), plane.T);
  KernelResult<4> out;
  EXPECT_FALSE(PlaneCxTriangleNEIntersect(&out.result, &above.t, &plane.T, 0.01));
  EXPECT_EQ(out.count(), 0);
  EXPECT_TRUE(out.untouched());
  expectNear(out.result.normal, {0, 0, 0}, 0.0);

  // A full result takes nothing, yet the triangle touches and its normal counts.
  KernelTriangle crossing(KernelTriangle({0, 0, 0.5}, {1, 0, -0.2}, {0, 1, -0.3}), plane.T);
  KernelResult<4> full(0);
  EXPECT_TRUE(PlaneCxTriangleNEIntersect(&full.result, &crossing.t, &plane.T, 0.0));
  EXPECT_EQ(full.count(), 0);
  EXPECT_TRUE(full.untouched());
  expectNear(full.result.normal, plane.down(), 1e-12);
}

TEST(OverlapPlaneTri, NeverAppendsMoreThanItsMost) {
  std::mt19937 rng(55);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int trial = 0; trial < 2000; ++trial) {
    KernelTriangle tri({u(rng), u(rng), u(rng)}, {u(rng), u(rng), u(rng)}, {u(rng), u(rng), u(rng)});
    // One slot past the most, holding a canary.
    lsVec3 points[kQelcPlaneTriMaxPoints + 1];
    int surfaces[kQelcPlaneTriMaxPoints + 1];
    points[kQelcPlaneTriMaxPoints] = {9, 9, 9};
    surfaces[kQelcPlaneTriMaxPoints] = 99;
    lsVec3* p = points;
    int* s = surfaces;
    double depth;
    lsVec3 normal;
    short kinds;
    const double tol = trial % 2 ? 0.0 : 0.2 * u(rng);
    const bool touches = OverlapPlaneTri(depth, normal, p, kinds, tol, tri.t, s);
    ASSERT_LE(p - points, kQelcPlaneTriMaxPoints);
    ASSERT_EQ(p - points, s - surfaces);
    ASSERT_EQ(surfaces[kQelcPlaneTriMaxPoints], 99);
    if (!touches) {
      ASSERT_EQ(p, points);
    }
  }
}
