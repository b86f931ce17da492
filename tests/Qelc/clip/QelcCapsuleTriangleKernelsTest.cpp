// A capsule against one triangle: its end spheres in front of the face, a ridge edge or corner
// against its side, and the axis piercing the face when nothing else answered.
#include "QelcCapsuleTriangleKernels.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/KernelTriangle.h"

using ZyTest::expectNear;
using ZyTest::KernelResult;
using ZyTest::KernelTriangle;

namespace {

lsTransform at(lsVec3 origin) {
  lsTransform T = lsTransform::kIdentity;
  T.m[3][0] = origin.x;
  T.m[3][1] = origin.y;
  T.m[3][2] = origin.z;
  return T;
}

// Axis (row 2) along world x: rows (0,1,0), (0,0,1), (1,0,0) make a right-handed frame.
lsTransform lyingAlongX(lsVec3 origin) {
  lsTransform T = at(origin);
  const double rows[3][3] = {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) T.m[i][j] = rows[i][j];
  return T;
}

// A capsule (r 0.25, half length 0.5) placed by T on a large floor triangle at z = 0, normal +z.
struct OnFloor {
  KernelTriangle floor;
  KernelResult<8> out;
  bool touched;
  OnFloor(lsTransform T, int id, int capacity = 8)
      : floor({-10, -10, 0}, {20, -10, 0}, {-10, 20, 0}, id), out(capacity) {
    touched = CapsuleCxTriangleNEIntersect(&out.result, &floor.t, 0.25, 0.5, &T, 0.0, 0.0);
  }
};

}  // namespace

TEST(CapsuleCxTriangleNEIntersect, AnEndInFrontOfTheFaceTouchesWithItsSphere) {
  // r 0.25, half length 0.5, an end sphere 0.01 into the floor: standing, upside down (a half turn
  // about x), lying along x with both ends down, which ends the call before the face normal counts.
  lsTransform flipped = at({1, 2, 0.74});
  const double rows[3][3] = {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) flipped.m[i][j] = rows[i][j];
  struct End {
    lsVec3 position;
    int feature;  // -1 the end at +half length, 1 the one at -half length
  };
  struct Case {
    const char* name;
    lsTransform T;
    std::vector<End> ends;
    lsVec3 contactsNormal;
  } cases[] = {{"standing", at({1, 2, 0.74}), {{{1, 2, -0.01}, 1}}, {0, 0, 1}},
               {"upside down", flipped, {{{1, 2, -0.01}, -1}}, {0, 0, 1}},
               {"lying", lyingAlongX({0, 0, 0.24}), {{{0.5, 0, -0.01}, -1}, {{-0.5, 0, -0.01}, 1}}, {0, 0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OnFloor capsule(c.T, 9);
    const KernelResult<8>& out = capsule.out;
    EXPECT_TRUE(capsule.touched);
    ASSERT_EQ(out.count(), int(c.ends.size()));
    for (int i = 0; i < out.count(); ++i) {
      expectNear(out[i].position, c.ends[i].position, 1e-14);
      EXPECT_EQ(out[i].index1, c.ends[i].feature);
      expectNear(out[i].normal, {0, 0, 1}, 1e-15);
      EXPECT_NEAR(out[i].separation, -0.01, 1e-14);
      EXPECT_EQ(out.kinds(i), 0x0203);
      EXPECT_EQ(out[i].surfaceIndex, 0);
      EXPECT_EQ(out[i].index2, 9);
    }
    expectNear(out.result.normal, c.contactsNormal, 1e-15);
  }
}

TEST(CapsuleCxTriangleNEIntersect, AnEndBehindTheFaceGivesNoEndContactButTheAxisPiercesIt) {
  // Standing through the floor: the bottom end lies 0.1 behind the face, the top far above it.
  OnFloor through(at({0.5, 0.5, 0.4}), 5);
  const KernelResult<8>& out = through.out;
  EXPECT_TRUE(through.touched);
  ASSERT_EQ(out.count(), 1);
  expectNear(out[0].position, {0.5, 0.5, 0}, 1e-14);
  expectNear(out[0].normal, {0, 0, 1}, 0.0);
  EXPECT_EQ(out[0].separation, -0.25);
  EXPECT_EQ(out.kinds(0), 0);
  EXPECT_EQ(out[0].surfaceIndex, -1);
  EXPECT_EQ(out[0].index1, 0);
  EXPECT_EQ(out[0].index2, 5);
}

TEST(CapsuleCxTriangleNEIntersect, OnlyAnEdgeWithoutNeighbourOrARidgeTouchesTheSide) {
  // Standing at the origin (r 0.25, half length 1) through a flat triangle whose edge 0 passes
  // 0.2 beside the axis, the face beyond it facing down: the side's contact at the edge's nearest
  // point, pushed back across the edge.
  struct Case {
    const char* name;
    double cosine, sine;
    int contacts;
  } cases[] = {{"no neighbour", -2.0, 0.0, 1}, {"ridge", 0.9, 0.1, 1}, {"flat neighbour", 1.0, 0.0, 0},
               {"slight ridge, under 0.01", 0.99995, 0.005, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KernelTriangle tri({0.2, -2, 0}, {0.2, 2, 0}, {3, 0, 0}, 6);
    ASSERT_LT(tri.t.normal.z, 0.0);
    tri.setFold(0, c.cosine, c.sine);
    lsTransform T = lsTransform::kIdentity;
    KernelResult<8> out;
    EXPECT_EQ(CapsuleCxTriangleNEIntersect(&out.result, &tri.t, 0.25, 1.0, &T, 0.0, 0.0), c.contacts > 0);
    ASSERT_EQ(out.count(), c.contacts);
    if (!c.contacts) continue;
    expectNear(out[0].position, {0.2, 0, 0}, 1e-14);
    expectNear(out[0].normal, {-1, 0, 0}, 1e-14);
    EXPECT_NEAR(out[0].separation, -0.05, 1e-14);
    EXPECT_EQ(out.kinds(0), 0x0101);
    EXPECT_EQ(out[0].surfaceIndex, 1);
    EXPECT_EQ(out[0].index1, 0);
    EXPECT_EQ(out[0].index2, 6);
    expectNear(out.result.normal, {0, 0, -1}, 1e-14);
  }
}

TEST(CapsuleCxTriangleNEIntersect, ACornerInsideTheSideTouchesWhereTheFaceLooksAtTheAxis) {
  // A wall in the plane x = 0.2 facing the axis, its corner 0 at 0.2 from it: that corner lies 0.05
  // inside the side. The edges through it run straight away from the axis.
  struct Case {
    const char* name;
    double cosine, sine;
    bool corner;
  } cases[] = {{"no neighbour", -2.0, 0.0, true}, {"flat neighbours", 1.0, 0.0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KernelTriangle tri({0.2, 0, 0}, {0.2, 1, 0.3}, {0.2, 1, -0.3}, 8);
    ASSERT_LT(tri.t.normal.x, 0.0);
    tri.setFolds(c.cosine, c.sine);
    lsTransform T = lsTransform::kIdentity;
    KernelResult<8> out;
    CapsuleCxTriangleNEIntersect(&out.result, &tri.t, 0.25, 1.0, &T, 0.0, 0.0);
    int corners = 0;
    for (int i = 0; i < out.count(); ++i) {
      if (out[i].surfaceIndex != 1 || out.kinds(i) != 0) continue;
      ++corners;
      expectNear(out[i].position, {0.2, 0, 0}, 1e-14);
      expectNear(out[i].normal, {-1, 0, 0}, 1e-14);
      EXPECT_NEAR(out[i].separation, -0.05, 1e-14);
      EXPECT_EQ(out[i].index1, 0);
      EXPECT_EQ(out[i].index2, 8);
    }
    EXPECT_EQ(corners, c.corner ? 1 : 0);
  }
}

TEST(CapsuleCxTriangleNEIntersect, AFullResultTakesNothingAndNoCallWritesMoreThanItsMost) {
  OnFloor full(lyingAlongX({0, 0, 0.24}), 4, 0);
  EXPECT_FALSE(full.touched);
  EXPECT_TRUE(full.out.untouched());
  expectNear(full.out.result.normal, {0, 0, 0}, 0.0);

  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-0.6, 0.6);
  for (int trial = 0; trial < 3000; ++trial) {
    KernelTriangle tri({u(rng), u(rng), u(rng)}, {u(rng), u(rng), u(rng)}, {u(rng), u(rng), u(rng)});
    tri.setFolds(trial % 2 ? -2.0 : 0.8, 0.6);
    lsTransform P = ZyTest::placedFrame({u(rng), u(rng), u(rng)});
    KernelResult<kQelcCapsuleTriMaxContacts + 2> out(kQelcCapsuleTriMaxContacts + 2);
    CapsuleCxTriangleNEIntersect(&out.result, &tri.t, 0.3, 0.4, &P, 0.02, 0.0);
    ASSERT_LE(out.count(), kQelcCapsuleTriMaxContacts);
  }
}
