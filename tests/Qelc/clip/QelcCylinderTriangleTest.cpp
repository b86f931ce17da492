// A cylinder (r 1, half height 1, at the origin) against one triangle: which kernel answers for
// a vertex, an edge, the rim points behind the plane, and what the driver leaves alone.
#include "QelcBoxTriangleKernels.h"
#include "QelcCylinderTriangle.h"
#include "support/TriangleKernelFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// ---- The kernel with neighbour edges: cylinder r 1, half height 1 unless stated ----

namespace {

constexpr double kMaxEdgeCos = 0.9999999;

struct CylTriOut : KernelOut<kQelcCylTriMaxPoints + 1> {
  CylTriOut(const CxTriangleNE& tri, double tol, double r = 1, double h = 1, int flag = 1) {
    answer = OverlapCylTri(depth, normal, offset, p, kinds, tol, r, h, tri, kMaxEdgeCos, flag, d, s);
    n = count();
    EXPECT_TRUE(inStep());
    EXPECT_LE(n, kQelcCylTriMaxPoints);
    EXPECT_EQ(7, depths[kQelcCylTriMaxPoints]);
  }
};

}  // namespace

// A floor 0.01 into the cylinder: the rim point deepest under the face first, then where the
// generators (standing) or the cap diameters (lying) pierce the face, all 0.01 deep.
TEST(OverlapCylTri, OnAFloorTheRimPointAndTheLinesPiercingTheFace) {
  struct Point {
    lsVec3 at;
    int surface;
  };
  struct Case {
    const char* what;
    lsVec3 a, b, c;  // the floor's corners
    lsVec3 normal;
    short kinds;
    std::vector<Point> points;
  } cases[] = {
      {"standing on z = -0.99", {-10, -10, -0.99}, {20, -10, -0.99}, {-10, 20, -0.99}, {0, 0, 1}, 0x0202,
       {{{-1, 0, -1}, 0}, {{1, 0, -0.99}, 1}, {{-1, 0, -0.99}, 1}, {{0, 1, -0.99}, 1}, {{0, -1, -0.99}, 1}}},
      {"lying on x = -0.99", {-0.99, -10, -10}, {-0.99, 20, -10}, {-0.99, -10, 20}, {1, 0, 0}, 0x0203,
       {{{-1, 0, 1}, 0}, {{-0.99, 0, 1}, 1}, {{-0.99, 0, -1}, 1}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const Tri floor(k.a, k.b, k.c);
    const CylTriOut out(floor.t, 0.001);
    ASSERT_TRUE(out.answer);
    EXPECT_NEAR(-0.01, out.depth, 1e-12);
    expectNear(k.normal, out.normal, 0);
    EXPECT_EQ(k.kinds, out.kinds);
    ASSERT_EQ(static_cast<int>(k.points.size()), out.n);
    for (int i = 0; i < out.n; ++i) {
      SCOPED_TRACE(i);
      expectNear(k.points[i].at, out.points[i], 1e-15);
      EXPECT_EQ(k.points[i].surface, out.surfaces[i]);
      EXPECT_NEAR(-0.01, out.depths[i], 1e-12);
    }
  }
}

TEST(OverlapCylTri, SeparatedOrBeatenByLessThanTheTolerance) {
  // In the plane z = 0 through the cylinder's middle, but beside it beyond x = 1.5: the face and
  // the axis overlap, the horizontal axis through the edge x = 1.5 separates by 0.5.
  const Tri beside({1.5, -1, 0}, {3, 0, 0}, {1.5, 1, 0});
  const CylTriOut apart(beside.t, 0.001);
  EXPECT_FALSE(apart.answer);
  EXPECT_EQ(0, apart.n);
  // Below the bottom cap by more than the tolerance.
  const Tri under({-10, -10, -1.01}, {20, -10, -1.01}, {-10, 20, -1.01});
  EXPECT_FALSE(CylTriOut(under.t, 0.001).answer);
  // Inside the tolerance but apart: no point touches.
  const Tri near({-10, -10, -1.0005}, {20, -10, -1.0005}, {-10, 20, -1.0005});
  EXPECT_FALSE(CylTriOut(near.t, 0.001).answer);
}

TEST(OverlapCylTri, ASmallTriangleInsideGivesItsCornersPushedOutAlongTheNormal) {
  // 0.1 above the centre, facing up: pushed out through the top cap, 0.9 deep.
  const Tri tiny({0, 0, 0.1}, {0.1, 0, 0.1}, {0, 0.1, 0.1});
  const CylTriOut out(tiny.t, 0.001);
  ASSERT_TRUE(out.answer);
  EXPECT_NEAR(-0.9, out.depth, 1e-12);
  expectNear({0, 0, -1}, out.normal, 0);
  ASSERT_EQ(3, out.n);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    expectNear({tiny.v[i].x, tiny.v[i].y, 1.0}, out.points[i], 1e-12);
    EXPECT_NEAR(-0.9, out.depths[i], 1e-12);
    EXPECT_EQ(0, out.surfaces[i]);
  }
}

TEST(OverlapCylTri, BehindAFaceWhoseNeighboursAllowItThePushGoesOutThroughTheFront) {
  // The plane z = 0.5 facing up, above the centre, its edges crossing the cylinder.
  Tri tri({-3, -0.5, 0.5}, {3, -0.5, 0.5}, {0, 3, 0.5});
  const CylTriOut oneSided(tri.t, 0.001);
  ASSERT_TRUE(oneSided.answer);
  EXPECT_LT(oneSided.normal.z, 0.0);  // no neighbour information: pushed back through the face
  tri.setFolds(1.0, 0.0);
  const CylTriOut out(tri.t, 0.001);
  ASSERT_TRUE(out.answer);
  expectNear({0, 0, 1}, out.normal, 0);
}

TEST(CylinderTriangleAppenders, NoneAppendsMoreThanItsStatedMost) {
  unsigned seed = 4242;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return ((seed >> 8) & 0xFFFF) / 32768.0 - 1.0;
  };
  int contacts = 0;
  for (int n = 0; n < 3000; ++n) {
    const double r = 0.3 + 0.5 * (next() + 1), h = 0.2 + 0.5 * (next() + 1);
    const lsVec3 a = {1.5 * next(), 1.5 * next(), 1.5 * next()};
    const double size = n % 3 == 0 ? 0.2 : 3.0;
    Tri tri(a, {a.x + size * next(), a.y + size * next(), a.z + size * next()},
            {a.x + size * next(), a.y + size * next(), a.z + size * next()});
    if (n % 2) tri.setFolds(next(), next());
    SCOPED_TRACE(n);
    const CylTriOut out(tri.t, 0.01, r, h, n % 4 == 0 ? 0 : 1);  // checks the most and the sentinel
    contacts += out.answer ? 1 : 0;

    PointCursors<kQelcTriCylSegmentMaxPoints> segment;
    lsVec3 crosses[3];
    for (int k = 0; k < 3; ++k) lsVec3::cross(tri.v[k], tri.v[(k + 1) % 3], crosses[k]);
    const lsVec3& N = tri.t.normal;
    const double planeOffset = N.x * a.x + N.y * a.y + N.z * a.z;
    const double an = std::atan2(next(), next());
    AddTriCylSegmentPoints(segment.p, r, h, {std::cos(an), std::sin(an), 0}, {-std::sin(an), std::cos(an), 0},
                           tri.t, crosses, planeOffset, segment.d, -1.0, N, segment.s);
    EXPECT_LE(segment.count(), kQelcTriCylSegmentMaxPoints);
    PointCursors<kQelcCylEndSegmentMaxPoints> end;
    AddCylEndSegmentPoints(end.p, a, tri.t.edges[0], r, h, 0.0, 1.0, end.d, 0.0, N, end.s);
    EXPECT_LE(end.count(), kQelcCylEndSegmentMaxPoints);
    EXPECT_TRUE(end.inStep());
  }
  EXPECT_GT(contacts, 100);
}

TEST(CylinderCxTriangleNEIntersect, ALyingCylinderOnAFloorInTheWorld) {
  // Axis along world x (local x → world y, local y → world z), r 0.5, half height 1, centre at
  // z 0.49: the lowest side line 0.01 into the floor z = 0.
  const lsTransform lying = {{{0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}, {0, 0, 0.49, 1}}};
  const Tri floor({-10, -10, 0}, {20, -10, 0}, {-10, 20, 0}, 31);
  QelcContact buffer[20] = {};
  QelcIntersectResult result;
  result.contacts = buffer;
  result.capacity = 20;
  CxTriangleNE tri = floor.t;
  ASSERT_TRUE(CylinderCxTriangleNEIntersect(&result, &tri, 0.5, 1.0, &lying, 0.001, kMaxEdgeCos, 1));
  ASSERT_EQ(3, result.contactCount);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const QelcContact& c = buffer[i];
    expectNear({0, 0, 1}, c.normal, 1e-15);
    EXPECT_NEAR(-0.01, c.separation, 1e-12);
    EXPECT_EQ(3, c.dimensions[0]);  // the side against the face
    EXPECT_EQ(2, c.dimensions[1]);
    EXPECT_EQ(31, c.index1);
    EXPECT_EQ(0, c.index2);
    EXPECT_NEAR(0, c.position.y, 1e-15);
    EXPECT_NEAR(1.0, std::fabs(c.position.x), 1e-15);
  }
  // The rim point lies on the cylinder (surface 0 of the kernel, 1 seen from the triangle), the
  // cap diameters' points on the floor.
  EXPECT_EQ(1, buffer[0].surfaceIndex);
  EXPECT_NEAR(-0.01, buffer[0].position.z, 1e-15);
  EXPECT_EQ(0, buffer[1].surfaceIndex);
  EXPECT_NEAR(0, buffer[1].position.z, 1e-15);
  expectNear({0, 0, 1}, result.normal, 1e-15);

  // A full result takes nothing but still hears of the touch.
  result.capacity = 3;
  std::memcpy(&buffer[3], &buffer[0], sizeof(QelcContact));
  buffer[3].separation = 99;
  EXPECT_TRUE(CylinderCxTriangleNEIntersect(&result, &tri, 0.5, 1.0, &lying, 0.001, kMaxEdgeCos, 1));
  EXPECT_EQ(3, result.contactCount);
  EXPECT_EQ(99, buffer[3].separation);
  expectNear({0, 0, 2}, result.normal, 1e-15);
}

TEST(AddCylEndSegmentPoints, TheDeepestPointOfAnEdgeCrossingTheSurface) {
  // The triangle above the cylinder (normal -z); the probes go up to the top cap z = 1.
  struct Case {
    const char* what;
    lsVec3 start, dir;
    int n;
    double depth;  // of the point found
  } cases[] = {
      {"across, 0.1 under the cap", {-2, 0, 0.9}, {4, 0, 0}, 1, -0.1},
      {"along the cap: nothing cut", {-0.5, 0, 1}, {1, 0, 0}, 0, 0},
      {"wholly inside: not cut", {-0.5, 0, 0}, {1, 0, 0}, 0, 0},
      {"beside", {-2, 2, 0}, {4, 0, 0}, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    PointCursors<kQelcCylEndSegmentMaxPoints + 1> out;
    AddCylEndSegmentPoints(out.p, k.start, k.dir, 1.0, 1.0, 0.0, 1.0, out.d, 0.0, {0, 0, -1}, out.s);
    ASSERT_EQ(k.n, out.count());
    EXPECT_TRUE(out.inStep());
    EXPECT_EQ(7, out.depths[kQelcCylEndSegmentMaxPoints]);
    if (k.n == 0) continue;
    EXPECT_NEAR(k.depth * 0.9998999834060669, out.depths[0], 1e-12);
    EXPECT_EQ(1, out.surfaces[0]);
    EXPECT_NEAR(0.9, out.points[0].z, 1e-15);
    EXPECT_LT(std::hypot(out.points[0].x, out.points[0].y), 1.0);
  }
  // Rising through the side at x = -1 (z = 0.5 + 1/3) towards the cap: the deepest point is where
  // it enters, 1/6 under the cap.
  PointCursors<1> slant;
  AddCylEndSegmentPoints(slant.p, {-2, 0, 0.5}, {3, 0, 1}, 1.0, 1.0, 0.0, 1.0, slant.d, 0.0, {0, 0, -1}, slant.s);
  ASSERT_EQ(1, slant.count());
  EXPECT_NEAR(-0.9998999834060669 / 6, slant.depths[0], 1e-6);
  EXPECT_NEAR(-1.0, slant.points[0].x, 1e-6);
}

// An upright cylinder r 0.5, half height 0.5 and a box h 0.5, 0.01 into a grid of 0.125 m cells:
// every contact pushes straight up, no deeper than the overlap; the deepest is the overlap. The
// cylinder centred on a vertex, in a cell and on an edge; the box with its sides off the grid
// lines (see the next test for a side near one).
TEST(CylinderCxTriangleNEIntersect, RestingOnAFineGridEveryContactPushesStraightUp) {
  const GridFloor grid(16, 1.0, 0.0);
  const lsVec3 h = {0.5, 0.5, 0.5};
  struct Pose {
    bool cylinder;
    lsVec3 centre;
  } poses[] = {{true, {0, 0, 0.49}},      {true, {0.03, 0.05, 0.49}},  {true, {0.0625, 0, 0.49}},
               {false, {0.03, 0.05, 0.49}}, {false, {0.2, -0.1, 0.49}}};
  for (const Pose& pose : poses) {
    {
      const bool cylinder = pose.cylinder;
      const lsVec3 centre = pose.centre;
      SCOPED_TRACE(testing::Message() << (cylinder ? "cylinder" : "box") << " at " << centre.x << ", " << centre.y);
      const lsTransform T = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {centre.x, centre.y, centre.z, 1}}};
      static QelcContact buffer[4096];
      QelcIntersectResult result;
      result.contacts = buffer;
      result.capacity = 4096;
      for (const CxTriangleNE& t : grid.triangles) {
        CxTriangleNE tri = t;
        if (cylinder)
          CylinderCxTriangleNEIntersect(&result, &tri, 0.5, 0.5, &T, 1e-14, kMaxEdgeCos, 1);
        else
          BoxCxTriangleNEIntersect(&result, &tri, &h, &T, 1e-14);
      }
      ASSERT_GT(result.contactCount, 3);
      double least = 0;
      for (int i = 0; i < result.contactCount; ++i) {
        SCOPED_TRACE(i);
        expectNear({0, 0, 1}, buffer[i].normal, 1e-12);
        EXPECT_GE(buffer[i].separation, -0.01 - 1e-9);
        EXPECT_LE(buffer[i].separation, 1e-14);
        least = std::min(least, buffer[i].separation);
      }
      EXPECT_NEAR(-0.01, least, 1e-9);
    }
  }
}

TEST(OverlapCylTri, AFlatEdgeUnderTheTopCapPrefersTheCapAxis) {
  // The edge (-0.5, -0.3) to (0.5, -0.3) lies flat at z 0.9, 0.1 under the top cap, without
  // neighbour information; the triangle rises away from it above the cap. The cap axis, not the
  // tilted face, pushes the cylinder down by 0.1; the edges leaving through the cap give their
  // deepest points.
  const Tri tri({-0.5, -0.3, 0.9}, {0.5, -0.3, 0.9}, {0, 3, 1.5});
  const CylTriOut out(tri.t, 0.001);
  ASSERT_TRUE(out.answer);
  expectNear({0, 0, -1}, out.normal, 0);
  EXPECT_EQ(0, out.kinds);
  EXPECT_NEAR(-0.1, out.depth, 1e-12);
  ASSERT_EQ(2, out.n);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(-0.1, out.depths[i], 1e-4);
    EXPECT_EQ(1, out.surfaces[i]);
  }
}

TEST(OverlapCylTri, ARememberedEdgeFlatterThanTheCylinderAcceptsSwitchesTheRimPointsOffUnderTheFlag) {
  // A wall leaning away from the cylinder, its bottom edge (x 0.95, along -y) 0.05 inside the side.
  // That edge's axis beats the face but leans too far from a neighbour folded by less than the
  // cylinder's maximum edge cosine, so it is remembered, not taken.
  Tri tri({0.95, 1, 0}, {0.95, -1, 0}, {1.5, 0, 1.2});
  tri.setFold(0, 0.99999999, 0.001);
  const CylTriOut flagged(tri.t, 0.001, 1, 1, 1);
  EXPECT_FALSE(flagged.answer);
  EXPECT_EQ(0, flagged.n);
  // Without the flag the rim point along that edge is searched for: where the side is deepest
  // along the face normal, at the edge's middle.
  const CylTriOut plain(tri.t, 0.001, 1, 1, 0);
  ASSERT_TRUE(plain.answer);
  ASSERT_EQ(1, plain.n);
  EXPECT_EQ(1, plain.surfaces[0]);
  EXPECT_NEAR(0.95, plain.points[0].x, 1e-12);
  EXPECT_NEAR(0.0, plain.points[0].y, 1e-3);
  EXPECT_LT(plain.depths[0], -0.05);
}
