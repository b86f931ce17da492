// A cylinder (r 1, half height 1, at the origin) against one triangle: which kernel answers for
// a vertex, an edge, the rim points behind the plane, and what the driver leaves alone.
#include "QelcCylinderTriangle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "support/KernelTriangle.h"

namespace {

using Tri = ZyTest::KernelTriangle;

struct Out {
  QelcContact buffer[8];
  QelcContact pristine[8];
  int count = 0;
  Out() {
    std::memset(buffer, 0x5A, sizeof buffer);
    std::memcpy(pristine, buffer, sizeof buffer);
  }
  bool untouched() const { return std::memcmp(buffer, pristine, sizeof buffer) == 0; }
  uint16_t word(int i) const { return static_cast<uint16_t>(buffer[i].dimensions[0] | (buffer[i].dimensions[1] << 8)); }
};

lsTransform identity() { return lsTransform::kIdentity; }

void expectNear(const lsVec3& a, const lsVec3& b, double eps) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

}  // namespace

TEST(IxCylinderTriangle, AVertexInsideTheTopCapPushesOutThroughIt) {
  // One corner 0.01 below the top face, 0.5 from the axis; the others far above beside it.
  Tri tri({0.5, 0, 0.99}, {2.5, 1, 1.5}, {2.5, -1, 1.5});
  ASSERT_LT(tri.t.normal.z, 0.0);
  lsTransform T = identity();
  Out out;
  EXPECT_TRUE(IxCylinderTriangle(tri.t, 1.0, 1.0, &T, out.buffer, 8, out.count, 0.0, 0.0, nullptr));
  ASSERT_EQ(out.count, 1);
  EXPECT_NEAR(out.buffer[0].separation, -0.01, 1e-12);
  expectNear(out.buffer[0].normal, {0, 0, -1}, 1e-12);
  expectNear(out.buffer[0].position, {0.5, 0, 1}, 1e-12);
  EXPECT_EQ(out.word(0), 0x0101);
  EXPECT_EQ(out.buffer[0].surfaceIndex, 0);  // moved onto the cylinder
  EXPECT_EQ(out.buffer[0].index1, 0);
  EXPECT_EQ(out.buffer[0].index2, 0);
  EXPECT_EQ(out.buffer[0].volume, 0.0);

  // Placed in the world: positions and normals go through the transform.
  lsTransform moved = identity();
  moved.m[3][0] = 10.0;
  Out world;
  EXPECT_TRUE(IxCylinderTriangle(tri.t, 1.0, 1.0, &moved, world.buffer, 8, world.count, 0.0, 0.0, nullptr));
  ASSERT_EQ(world.count, 1);
  expectNear(world.buffer[0].position, {10.5, 0, 1}, 1e-12);

  // With the count at the maximum nothing is written.
  Out full;
  full.count = 2;
  EXPECT_FALSE(IxCylinderTriangle(tri.t, 1.0, 1.0, &T, full.buffer, 2, full.count, 0.0, 0.0, nullptr));
  EXPECT_EQ(full.count, 2);
  EXPECT_TRUE(full.untouched());
}

TEST(IxCylinderTriangle, AnEdgeNearTheAxisJustInsideTheCapMakesACapContact) {
  // Flat at z 0.99, its first edge 0.1 beside the axis, the triangle on the far side of it.
  Tri up({-2, 0.1, 0.99}, {2, 0.1, 0.99}, {0, 3, 0.99});
  ASSERT_GT(up.t.normal.z, 0.0);
  lsTransform T = identity();
  Out out;
  EXPECT_TRUE(IxCylinderTriangle(up.t, 1.0, 1.0, &T, out.buffer, 8, out.count, 0.0, 0.0, nullptr));
  ASSERT_EQ(out.count, 1);
  EXPECT_NEAR(out.buffer[0].separation, -0.01, 1e-12);
  expectNear(out.buffer[0].normal, {0, 0, 1}, 1e-12);
  expectNear(out.buffer[0].position, {0, 0.1, 0.99}, 1e-12);
  EXPECT_EQ(out.buffer[0].surfaceIndex, 1);
  EXPECT_EQ(out.buffer[0].index2, 7);  // the triangle's id

  // The edge kernel alone: kept along the reference, dropped against one down the axis.
  const lsVec3 inward = {0, 1, 0}, upAxis = {0, 0, 1}, down = {0, 0, -1};
  for (const auto& [reference, added] : {std::pair{&upAxis, 1}, std::pair{&down, 0}}) {
    Out edge;
    QelcContact* cursor = edge.buffer;
    EXPECT_EQ(added, overlapEdgeCylZ(up.v[0], up.v[1], inward, 1.0, 1.0, &T, &cursor, 8, edge.count, reference));
    EXPECT_EQ(edge.count, added);
    EXPECT_EQ(cursor - edge.buffer, added);
  }
  // The same triangle facing down: its edge contact points against its normal and is dropped.
  Tri downFacing({2, 0.1, 0.99}, {-2, 0.1, 0.99}, {0, 3, 0.99});
  Out none;
  EXPECT_FALSE(IxCylinderTriangle(downFacing.t, 1.0, 1.0, &T, none.buffer, 8, none.count, 0.0, 0.0, nullptr));
  EXPECT_EQ(none.count, 0);
}

TEST(IxCylinderTriangle, BeyondAnEdgePlaneNothingIsTouched) {
  Tri far({5, -1, 0}, {7, 0, 0}, {5, 1, 0});
  lsTransform T = identity();
  Out out;
  EXPECT_FALSE(IxCylinderTriangle(far.t, 1.0, 1.0, &T, out.buffer, 8, out.count, 0.0, 0.0, nullptr));
  EXPECT_EQ(out.count, 0);
  EXPECT_TRUE(out.untouched());
}

// A wall in the plane x = d facing the cylinder (normal -x): both rim points nearest it project
// inside. Within r behind the plane they become two surface contacts; in front of it none, and
// the driver answers false.
TEST(IxCylinderTriangle, RimPointsBehindTheFaceAnswerOnlyWhatTheyAdd) {
  struct Case {
    double d;
    int count;
  } cases[] = {{0.5, 2}, {3.0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d);
    Tri wall({c.d, 10, -10}, {c.d, -10, -10}, {c.d, 0, 10});
    ASSERT_NEAR(wall.t.normal.x, -1.0, 1e-12);
    lsTransform T = identity();
    Out out;
    EXPECT_EQ(c.count > 0, IxCylinderTriangle(wall.t, 1.0, 1.0, &T, out.buffer, 8, out.count, 0.0, 0.0, nullptr));
    ASSERT_EQ(out.count, c.count);
    for (int i = 0; i < c.count; ++i) {
      EXPECT_NEAR(out.buffer[i].separation, c.d - 1.0, 1e-12);
      expectNear(out.buffer[i].normal, {-1, 0, 0}, 1e-12);
      EXPECT_NEAR(out.buffer[i].position.x, c.d, 1e-12);
      EXPECT_NEAR(std::fabs(out.buffer[i].position.z), 1.0, 1e-12);
      EXPECT_EQ(out.word(i), 0x0201);
      EXPECT_EQ(out.buffer[i].surfaceIndex, 1);
    }
  }
}

TEST(overlapEdgeCylZ, ADegenerateEdgeOrAFlatCylinderGivesNone) {
  lsTransform T = identity();
  const lsVec3 a = {0.1, 0, 0.5}, inward = {1, 0, 0};
  struct Case {
    const char* name;
    lsVec3 b;
    double hh;
  } cases[] = {{"zero-length edge", a, 1.0}, {"half height 0", {0.1, 1, 0.5}, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Out out;
    QelcContact* cursor = out.buffer;
    EXPECT_EQ(0, overlapEdgeCylZ(a, c.b, inward, c.hh, 1.0, &T, &cursor, 8, out.count, nullptr));
    EXPECT_EQ(out.count, 0);
    EXPECT_TRUE(out.untouched());
  }
}

TEST(overlapCircleTri3, TheEdgeCrossingNearestTheAxisInsideTheRim) {
  lsTransform T = identity();
  struct Case {
    const char* name;
    lsVec3 a, b, c;
    int added;
    double separation;
  } cases[] = {
      // The edge (0.5, 0, 0) - (0.5, 0, 2) crosses the top cap plane at 0.5 from the axis.
      {"crossing inside the rim", {0.5, 0, 0}, {0.5, 0, 2}, {3, 0, 1}, 1, -0.5},
      {"crossing on the axis is ignored", {0, 0, 0}, {0, 0, 2}, {3, 0, 1}, 0, 0},
      {"crossing outside the rim", {1.5, 0, 0}, {1.5, 0, 2}, {3, 0, 1}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tri tri(c.a, c.b, c.c);
    Out out;
    QelcContact* cursor = out.buffer;
    EXPECT_EQ(c.added, overlapCircleTri3(1.0, 1.0, &T, tri.t, &cursor, 8, out.count));
    ASSERT_EQ(out.count, c.added);
    if (c.added) {
      EXPECT_NEAR(out.buffer[0].separation, c.separation, 1e-12);
    }
  }
}
