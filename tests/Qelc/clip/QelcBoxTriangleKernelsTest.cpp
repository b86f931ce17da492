// The edges of one box clipped against another, in the frame of the box clipped against.
#include "QelcBoxTriangleKernels.h"
#include "QelcContact.h"
#include "QelcSegmentClip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "support/LsVec3Ops.h"
#include "support/KernelTriangle.h"
#include "support/TriangleKernelFixtures.h"

namespace {

using Tri = ZyTest::KernelTriangle;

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

// ---- A box against one triangle ----

namespace {

// A large triangle in the plane z = z0, normal +z.
Tri* floorAt(double z0) { return new Tri({-10, -10, z0}, {20, -10, z0}, {-10, 20, z0}); }

// What the contact OverlapOBBTri reports, with the sentinel slot after the stated most checked.
struct BoxTriOut : KernelOut<kQelcBoxTriMaxPoints + 1> {
  BoxTriOut(const CxTriangleNE& tri, lsVec3 h, double tol) {
    answer = OverlapOBBTri(depth, normal, offset, p, d, kinds, tol, h, tri, s);
    n = count();
    EXPECT_TRUE(inStep());
    EXPECT_LE(n, kQelcBoxTriMaxPoints);
    EXPECT_EQ(7, depths[kQelcBoxTriMaxPoints]);
  }
};

void expectVec(const lsVec3& e, const lsVec3& g, double eps) {
  EXPECT_NEAR(e.x, g.x, eps);
  EXPECT_NEAR(e.y, g.y, eps);
  EXPECT_NEAR(e.z, g.z, eps);
}

const double kR2 = std::sqrt(0.5);

// A triangle edge along (1, 0, -1) 0.01 inside the box's edge (x = 1, z = 1) along y, the triangle
// leaning out away from the box along (1, 1, 1), its normal (-1, 2, -1)/√6 facing the box centre:
// the edge axis (1, 0, 1)/√2 separates least.
Tri* grazingEdge() {
  const lsVec3 q = {1 - 0.01 * kR2, 0, 1 - 0.01 * kR2};
  const lsVec3 e = {1, 0, -1};
  return new Tri({q.x + 2 * e.x, q.y, q.z + 2 * e.z}, {q.x - 2 * e.x, q.y, q.z - 2 * e.z}, {q.x + 3, q.y + 3, q.z + 3});
}

}  // namespace

TEST(OverlapOBBTri, BoxRestingOnAFloorGivesItsFourBottomCornersThroughTheFace) {
  const std::unique_ptr<Tri> floor(floorAt(-0.99));
  const BoxTriOut out(floor->t, {1, 1, 1}, 0.001);
  ASSERT_TRUE(out.answer);
  EXPECT_NEAR(-0.01, out.depth, 1e-15);
  expectVec({0, 0, 1}, out.normal, 0);
  EXPECT_EQ(0x0202, out.kinds);
  ASSERT_EQ(4, out.n);
  const lsVec3 bottom[4] = {{1, 1, -1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, -1}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    expectVec(bottom[i], out.points[i], 0);
    EXPECT_NEAR(-0.01, out.depths[i], 1e-15);
    EXPECT_EQ(0, out.surfaces[i]);
  }
}

TEST(OverlapOBBTri, FaceKindsTellWhatOfTheBoxMeetsTheFace) {
  struct Case {
    const char* what;
    lsVec3 n;  // the floor's normal, through a point 0.05 inside the box's nearest feature
    short kinds;
  } cases[] = {
      {"face", {0, 0, 1}, 0x0202},
      {"edge", {0, kR2, kR2}, 0x0201},
      {"corner", {1 / std::sqrt(3.0), 1 / std::sqrt(3.0), 1 / std::sqrt(3.0)}, 0x0200},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // The support of the unit box along -n lies at distance Σ|n_k|; the plane sits 0.05 above it.
    const double support = std::fabs(k.n.x) + std::fabs(k.n.y) + std::fabs(k.n.z);
    lsVec3 u = std::fabs(k.n.x) < 0.9 ? lsVec3{1, 0, 0} : lsVec3{0, 1, 0};
    lsVec3 a = tv::cross(k.n, u), b;
    a.normalize();
    b = tv::cross(k.n, a);
    const lsVec3 o = tv::scale(k.n, -(support - 0.05));
    const Tri tri(tv::along(tv::along(o, -20, a), -20, b), tv::along(o, 40, a), tv::along(o, 40, b));
    ASSERT_NEAR(1, tv::dot(tri.t.normal, k.n), 1e-12);
    const BoxTriOut out(tri.t, {1, 1, 1}, 0.001);
    ASSERT_TRUE(out.answer);
    EXPECT_EQ(k.kinds, out.kinds);
    EXPECT_NEAR(-0.05, out.depth, 1e-12);
  }
}

TEST(OverlapOBBTri, BoxCentreBehindTheFaceKeepsTheFaceNormalWithZeroDepths) {
  const std::unique_ptr<Tri> floor(floorAt(0.5));
  floor->setFolds(1.0, 0.0);  // flat neighbours: the edge axes along the normal are not taken
  const BoxTriOut out(floor->t, {1, 1, 1}, 0.001);
  ASSERT_TRUE(out.answer);
  EXPECT_DOUBLE_EQ(-1.5, out.depth);
  expectVec({0, 0, 1}, out.normal, 0);
  ASSERT_GT(out.n, 0);
  for (int i = 0; i < out.n; ++i) EXPECT_EQ(0.0, out.depths[i]);
}

TEST(OverlapOBBTri, AnEdgeAxisOnlyWhereTheNeighbourAllowsItAndItBeatsTheBestByTheTolerance) {
  struct Case {
    const char* what;
    double cosine, sine, tol;
    bool edge;
  } cases[] = {
      {"no neighbour information", -2.0, 0.0, 0.001, true},
      {"a ridge", 0.5, 0.866, 0.001, true},
      {"a nearly flat neighbour (sine 0.0001)", 0.9, 0.0001, 0.001, false},
      {"a valley", 0.5, -0.866, 0.001, false},
      {"beaten by less than the tolerance", -2.0, 0.0, 2.0, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const std::unique_ptr<Tri> tri(grazingEdge());
    tri->setFold(0, k.cosine, k.sine);
    const BoxTriOut out(tri->t, {1, 1, 1}, k.tol);
    ASSERT_TRUE(out.answer);
    if (k.edge) {
      EXPECT_EQ(0x0101, out.kinds);
      EXPECT_NEAR(-0.01, out.depth, 1e-12);
      expectVec({-kR2, 0, -kR2}, out.normal, 1e-12);
      // The points lie where the two edges cross, at (1, 0, 1) within the depth.
      ASSERT_GT(out.n, 0);
      double deepest = 0;
      for (int i = 0; i < out.n; ++i) {
        const lsVec3 off = tv::along(out.points[i], -1, {1, 0, 1});
        EXPECT_LT(std::sqrt(tv::dot(off, off)), 0.015);
        EXPECT_GE(out.depths[i], -0.01 - 1e-12);
        EXPECT_LE(out.depths[i], 0.0);
        deepest = std::min(deepest, out.depths[i]);
      }
      EXPECT_NEAR(-0.01, deepest, 1e-12);
    } else {
      EXPECT_NE(0x0101, out.kinds);
    }
  }
}

TEST(OverlapOBBTri, SeparatedByMoreThanTheToleranceOrTouching) {
  const lsVec3 h = {1, 1, 1};
  struct Case {
    const char* what;
    double z0, tol;
    bool contact;
  } cases[] = {
      {"a gap of 0.0005 inside the tolerance: no point touches", -1.0005, 0.001, false},
      {"a gap of 0.002 beyond it", -1.002, 0.001, false},
      {"touching, tolerance 0", -1.0, 0.0, true},
      {"negative tolerance rejects touching", -1.0, -1e-9, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const std::unique_ptr<Tri> floor(floorAt(k.z0));
    EXPECT_EQ(k.contact, BoxTriOut(floor->t, h, k.tol).answer);
  }
  // The thirteen-axis test: touching overlaps, a gap does not.
  const std::unique_ptr<Tri> touching(floorAt(-1.0)), apart(floorAt(-1.0 - 1e-9));
  EXPECT_TRUE(OverlapOBBTri(h, touching->t));
  EXPECT_FALSE(OverlapOBBTri(h, apart->t));
  // Beside the box's edge (x = 1, z = 1): the face and the box axes overlap, only the edge
  // axis (1, 0, 1)/√2 separates.
  const Tri beside({1.5, -5, 0.55}, {1.5, 5, 0.55}, {0.55, 0, 1.5});
  EXPECT_FALSE(OverlapOBBTri(h, beside.t));
  const Tri crossing({1.4, -5, 0.55}, {1.4, 5, 0.55}, {0.55, 0, 1.4});
  EXPECT_TRUE(OverlapOBBTri(h, crossing.t));
}

TEST(BoxTriangleAppenders, NoneAppendsMoreThanItsStatedMost) {
  unsigned seed = 777;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return ((seed >> 8) & 0xFFFF) / 32768.0 - 1.0;
  };
  const lsVec3 h = {1, 0.6, 0.3};
  int contacts = 0;
  for (int n = 0; n < 3000; ++n) {
    const lsVec3 a = {1.5 * next(), 1.5 * next(), 1.5 * next()};
    const double size = n % 3 == 0 ? 0.3 : 3.0;
    Tri tri(a, tv::add(a, {size * next(), size * next(), size * next()}),
            tv::add(a, {size * next(), size * next(), size * next()}));
    if (n % 2) tri.setFolds(next(), next());
    SCOPED_TRACE(n);
    const BoxTriOut out(tri.t, h, 0.01);  // checks the most and the sentinel
    contacts += out.answer ? 1 : 0;

    PointCursors<kQelcBoxEndSegmentMaxPoints> end;
    const lsVec3 dir = tri.t.edges[0];
    AddBoxEndSegmentPoints(end.p, end.d, 0, a, dir, SegmentBoxReciprocal(dir), h, 0.0, 1.0,
                           out.answer ? out.normal : tri.t.normal, end.s);
    EXPECT_LE(end.count(), kQelcBoxEndSegmentMaxPoints);
    EXPECT_TRUE(end.inStep());

    PointCursors<kQelcTriBoxSegmentMaxPoints> segment;
    const lsVec3 crosses[3] = {tv::cross(tri.v[0], tri.v[1]), tv::cross(tri.v[1], tri.v[2]),
                               tv::cross(tri.v[2], tri.v[0])};
    if (tri.t.normal.z != 0.0)
      AddTriBoxSegmentPoints(segment.p, segment.d, h, 2, 0, 1, tri.t, crosses, tv::dot(tri.t.normal, tri.v[0]),
                             segment.s, tri.t.normal, 0.0);
    EXPECT_LE(segment.count(), kQelcTriBoxSegmentMaxPoints);
  }
  EXPECT_GT(contacts, 100);  // the poses exercise the contact paths
}

TEST(AddTriBoxSegmentPoints, TheVerticalBoxEdgesPiercingATiltedTriangle) {
  // The plane z = 0.1·x through a triangle covering the box's footprint: the four vertical edges
  // (x, y) = (±1, ±1) pierce it at z = ±0.1, in the order (+,+), (+,-), (-,-), (-,+).
  const Tri tri({-5, -5, -0.5}, {15, -5, 1.5}, {-5, 15, -0.5});
  const lsVec3 h = {1, 1, 1};
  const lsVec3 crosses[3] = {tv::cross(tri.v[0], tri.v[1]), tv::cross(tri.v[1], tri.v[2]),
                             tv::cross(tri.v[2], tri.v[0])};
  const double planeOffset = tv::dot(tri.t.normal, tri.v[0]);
  PointCursors<4> out;
  // Depths measured as z - (-1) against the plane value -1 along +z.
  AddTriBoxSegmentPoints(out.p, out.d, h, 2, 0, 1, tri.t, crosses, planeOffset, out.s, {0, 0, 1}, -1.0);
  ASSERT_EQ(4, out.count());
  const lsVec3 expected[4] = {{1, 1, 0.1}, {1, -1, 0.1}, {-1, -1, -0.1}, {-1, 1, -0.1}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    expectVec(expected[i], out.points[i], 1e-14);
    EXPECT_NEAR(expected[i].z + 1, out.depths[i], 1e-14);
    EXPECT_EQ(-1, out.surfaces[i]);
  }
  // Half extent 0.05 along z: the crossings at ±0.1 lie beyond the box's edges.
  out.rewind();
  AddTriBoxSegmentPoints(out.p, out.d, {1, 1, 0.05}, 2, 0, 1, tri.t, crosses, planeOffset, out.s, {0, 0, 1}, -1.0);
  EXPECT_EQ(0, out.count());
}

TEST(AddBoxEndSegmentPoints, EntryAndExitWithTheirDepthsAlongTheNormal) {
  // An edge 0.1 under the top face z = 1, the triangle above the box (normal -z): the probes
  // upward leave the box 0.1 above the crossings.
  const lsVec3 h = {1, 1, 1};
  const lsVec3 start = {-2, 0, 0.9}, dir = {4, 0, 0};
  PointCursors<3> out;
  AddBoxEndSegmentPoints(out.p, out.d, 0, start, dir, SegmentBoxReciprocal(dir), h, 0.0, 1.0, {0, 0, -1}, out.s);
  ASSERT_EQ(2, out.count());
  expectVec({-1, 0, 0.9}, out.points[0], 1e-15);
  expectVec({1, 0, 0.9}, out.points[1], 1e-15);
  EXPECT_NEAR(-0.1 * 0.9998999834060669, out.depths[0], 1e-12);
  EXPECT_NEAR(-0.1 * 0.9998999834060669, out.depths[1], 1e-12);
  EXPECT_EQ(-1, out.surfaces[0]);
  EXPECT_EQ(0, out.surfaces[1]);
  // Entering through the top face itself: no depth at the entry, so the deepest point between is
  // searched for and found inside, deeper than the entry.
  out.rewind();
  const lsVec3 top = {0.5, 0, 1.5}, slant = {1, 0, -1.5};
  AddBoxEndSegmentPoints(out.p, out.d, 0, top, slant, SegmentBoxReciprocal(slant), h, 0.0, 1.0, {0, 0, -1}, out.s);
  ASSERT_EQ(3, out.count());
  EXPECT_EQ(0.0, out.depths[0]);  // on the top face: the probe has no room
  EXPECT_EQ(-1, out.surfaces[0]);
  EXPECT_EQ(0, out.surfaces[1]);  // the exit through x = 1
  EXPECT_LT(out.depths[2], -0.1);
  EXPECT_EQ(1, out.surfaces[2]);
}

TEST(BoxCxTriangleNEIntersect, ContactsInTheWorldWhileTheResultHasRoom) {
  // The box turned 90° about z and moved to (5, 0, 2): the floor under it at z = 1.01 gives the
  // four bottom corners in the world, 0.01 deep, normal +z, the triangle's id first.
  const lsTransform box = {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {5, 0, 2, 1}}};
  const Tri floor({-10, -10, 1.01}, {20, -10, 1.01}, {-10, 20, 1.01}, 42);
  const lsVec3 h = {1, 0.5, 1};
  QelcContact buffer[8] = {};
  QelcIntersectResult result;
  result.contacts = buffer;
  result.capacity = 8;
  CxTriangleNE tri = floor.t;
  ASSERT_TRUE(BoxCxTriangleNEIntersect(&result, &tri, &h, &box, 0.001));
  ASSERT_EQ(4, result.contactCount);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const QelcContact& c = buffer[i];
    EXPECT_NEAR(1.0, c.position.z, 1e-14);
    EXPECT_NEAR(0.5, std::fabs(c.position.x - 5), 1e-14);  // the local y half extent along world x
    EXPECT_NEAR(1.0, std::fabs(c.position.y), 1e-14);
    expectVec({0, 0, 1}, c.normal, 1e-15);
    EXPECT_NEAR(-0.01, c.separation, 1e-14);
    EXPECT_EQ(2, c.dimensions[0]);
    EXPECT_EQ(2, c.dimensions[1]);
    EXPECT_EQ(0, c.surfaceIndex);
    EXPECT_EQ(42, c.index1);
    EXPECT_EQ(0, c.index2);
  }
  expectVec({0, 0, 1}, result.normal, 1e-15);

  // A full result takes nothing, yet the call reports the touch and adds its normal.
  QelcContact sentinel;
  std::memset(&sentinel, 0x5A, sizeof sentinel);
  buffer[4] = sentinel;
  result.capacity = 4;
  EXPECT_TRUE(BoxCxTriangleNEIntersect(&result, &tri, &h, &box, 0.001));
  EXPECT_EQ(4, result.contactCount);
  EXPECT_EQ(0, std::memcmp(&buffer[4], &sentinel, sizeof sentinel));
  expectVec({0, 0, 2}, result.normal, 1e-15);

  // Apart: false, nothing written.
  const Tri below({-10, -10, 0.5}, {20, -10, 0.5}, {-10, 20, 0.5});
  CxTriangleNE far = below.t;
  result.capacity = 8;
  EXPECT_FALSE(BoxCxTriangleNEIntersect(&result, &far, &h, &box, 0.001));
  EXPECT_EQ(4, result.contactCount);
  expectVec({0, 0, 2}, result.normal, 1e-15);
}

TEST(BoxCxTriangleNEIntersect, AHalfMetreBoxOnATwoTriangleFloor) {
  // The floor [-2, 2]² at z = 0 split along its diagonal (a flat fold there, none on the border);
  // the box h 0.5 with its centre at z 0.49, tolerance 1e-14.
  const lsVec3 corners[4] = {{-2, -2, 0}, {2, -2, 0}, {2, 2, 0}, {-2, 2, 0}};
  Tri lower(corners[0], corners[1], corners[2], 0), upper(corners[0], corners[2], corners[3], 1);
  lower.setFold(2, 1.0, 0.0);
  upper.setFold(0, 1.0, 0.0);
  const lsVec3 h = {0.5, 0.5, 0.5};
  for (const double z : {0.49, 0.5005}) {
    SCOPED_TRACE(z);
    const lsTransform box = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, z, 1}}};
    QelcContact buffer[2 * kQelcBoxTriMaxPoints] = {};
    QelcIntersectResult result;
    result.contacts = buffer;
    result.capacity = 2 * kQelcBoxTriMaxPoints;
    int touched = 0;
    for (Tri* t : {&lower, &upper}) touched += BoxCxTriangleNEIntersect(&result, &t->t, &h, &box, 1e-14) ? 1 : 0;
    if (z > 0.5) {
      EXPECT_EQ(0, touched);  // apart by 0.0005: beyond the kernel's tolerance
      EXPECT_EQ(0, result.contactCount);
      continue;
    }
    EXPECT_EQ(2, touched);
    ASSERT_GT(result.contactCount, 0);
    double least = 0;
    for (int i = 0; i < result.contactCount; ++i) {
      SCOPED_TRACE(i);
      const QelcContact& c = buffer[i];
      expectVec({0, 0, 1}, c.normal, 1e-9);
      EXPECT_GE(c.separation, -0.01 - 1e-9);
      EXPECT_LE(c.separation, 1e-14);
      EXPECT_TRUE(c.index1 == 0 || c.index1 == 1);
      EXPECT_EQ(0, c.index2);
      least = std::min(least, c.separation);
    }
    EXPECT_NEAR(-0.01, least, 1e-9);
  }
}

// A box side within the depth of a grid line: the triangle straddling it overlaps the box less
// sideways than from below, and its least-separation axis is the box's side. The fold information
// guards the edge axes only, so that triangle pushes the box back along -x by the overlap.
TEST(BoxCxTriangleNEIntersect, ASideJustPastAGridLineTakesTheSideAxisFromTheStraddlingTriangle) {
  const GridFloor grid(16, 1.0, 0.0);
  const lsVec3 h = {0.5, 0.5, 0.5};
  const lsTransform T = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0.005, 0.03, 0.49, 1}}};
  int sideways = 0;
  for (const CxTriangleNE& t : grid.triangles) {
    CxTriangleNE tri = t;
    QelcContact buffer[kQelcBoxTriMaxPoints];
    QelcIntersectResult result;
    result.contacts = buffer;
    result.capacity = kQelcBoxTriMaxPoints;
    if (!BoxCxTriangleNEIntersect(&result, &tri, &h, &T, 1e-14) || result.contactCount == 0) continue;
    if (std::fabs(buffer[0].normal.z) > 0.5) continue;
    ++sideways;
    expectVec({-1, 0, 0}, buffer[0].normal, 1e-12);  // the side x = 0.505 into the cell from 0.5
    double least = 0;
    for (int i = 0; i < result.contactCount; ++i) least = std::min(least, buffer[i].separation);
    EXPECT_NEAR(-0.005, least, 1e-12);
  }
  // The column of cells x in [0.5, 0.625] holds them all: 17 of its triangles overlap the box.
  EXPECT_EQ(17, sideways);
}
