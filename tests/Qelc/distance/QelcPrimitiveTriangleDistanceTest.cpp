// The box, cylinder and sphere distances to one triangle: seeded triangles (obtuse ones too)
// against exact references, flat boxes and collapsed edges, a cylinder beside an edge along its
// axis, and the world adapters leaving a result alone when the triangle lies beyond it.
#include "QelcPrimitiveTriangleDistance.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>

#include "Qelc/distance/MeshDistanceSupport.h"
#include "Qelc/distance/TriangleReference.h"
#include "QelcModel.h"
#include "QelcPrimitives.h"

namespace {

using ZyTest::rlen;
using ZyTest::rsub;

struct Tri {
  lsVec3 v[3];
  CxTriangleNE ne;
  Tri(const lsVec3& a, const lsVec3& b, const lsVec3& c) : v{a, b, c} {
    QelcTriangleNEInit(&ne, &v[0], &v[1], &v[2]);
    QelcTriangleNEBuild(&ne);
  }
};

// Corners in [-2, 2]³; every third triangle obtuse: its third corner far past the first edge's end.
Tri randomTriangle(std::mt19937& rng, int i) {
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  const lsVec3 a = {u(rng), u(rng), u(rng)}, b = {u(rng), u(rng), u(rng)};
  lsVec3 c = {u(rng), u(rng), u(rng)};
  if (i % 3 == 0) c = ZyTest::radd(ZyTest::radd(b, rsub(b, a), 1.5), c, 0.2);
  return Tri(a, b, c);
}

TEST(QelcPrimitiveTriangleDistance, SphereKernelIsThePointTriangleDistanceLessTheRadius) {
  std::mt19937 rng(58);
  std::uniform_real_distribution<double> radius(0.05, 1.0);
  for (int i = 0; i < 3000; ++i) {
    Tri t = randomTriangle(rng, i);
    const double r = radius(rng);
    QelcDistanceResult res;
    ASSERT_EQ(sphereTriDist(&t.ne, &res, r), 1);
    const lsVec3 q = ZyTest::closestOnTriangle({0, 0, 0}, t.v[0], t.v[1], t.v[2]);
    ASSERT_NEAR(res.distance, rlen(q) - r, 1e-12) << i;
    EXPECT_NEAR(rlen(rsub(res.point1, q)), 0.0, 1e-12) << i;
    EXPECT_NEAR(rlen(res.point0), r, 1e-12) << i;
  }
}

TEST(QelcPrimitiveTriangleDistance, BoxKernelMatchesTheLeastOverEveryFeaturePair) {
  std::mt19937 rng(5858);
  std::uniform_real_distribution<double> half(0.05, 1.0);
  int apart = 0;
  for (int i = 0; i < 6000; ++i) {
    Tri t = randomTriangle(rng, i);
    const lsVec3 e = {half(rng), half(rng), half(rng)};
    lsVec3 bp, tp;
    double d = -1.0;
    ASSERT_EQ(boxTriDist(e, t.ne, bp, tp, d, 0.0, DBL_MAX), 1);
    const double ref = ZyTest::boxTriangleReference(e, t.v);
    ASSERT_NEAR(d, ref, 1e-4) << i;
    if (ref > 0.0) ++apart;
    // The points realise the distance, the box point on the box.
    EXPECT_NEAR(rlen(rsub(bp, tp)), d, 1e-4) << i;
    EXPECT_LE(std::fabs(bp.x), e.x + 1e-9);
    EXPECT_LE(std::fabs(bp.y), e.y + 1e-9);
    EXPECT_LE(std::fabs(bp.z), e.z + 1e-9);
    // A cutoff just above the distance rejects nothing; one below it rejects or answers above it.
    double again = -1.0;
    ASSERT_EQ(boxTriDist(e, t.ne, bp, tp, again, 0.0, d + 1e-6), 1) << i;
    EXPECT_NEAR(again, d, 1e-12) << i;
    if (d > 1e-3 && boxTriDist(e, t.ne, bp, tp, again, 0.0, 0.5 * d)) {
      EXPECT_GE(again, 0.5 * d) << i;
    }
  }
  EXPECT_GT(apart, 1000);
}

// Flat boxes and triangles whose edges collapse: finite answers equal to the reference.
TEST(QelcPrimitiveTriangleDistance, FlatBoxesAndCollapsedEdgesAreGuarded) {
  struct Row {
    lsVec3 e, a, b, c;
  };
  const Row rows[] = {
      {{0.5, 0.5, 0.0}, {-1, -1, 1}, {1, -1, 1}, {0, 1, 1.5}},       // flat box under a triangle
      {{0.0, 0.5, 0.5}, {2, 0, 0}, {2, 0, 0}, {3, 1, 0}},            // flat box, a collapsed edge
      {{0.5, 0.5, 0.5}, {2, 0.2, 0.1}, {2, 0.2, 0.1}, {2, 0.2, 0.1}},  // a point
      {{0.5, 0.5, 0.5}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}},            // a segment
      {{0.0, 0.0, 0.0}, {1, -1, 0.5}, {1, 1, 0.5}, {3, 0, 0.5}},     // a point box
  };
  for (const Row& r : rows) {
    Tri t(r.a, r.b, r.c);
    lsVec3 bp, tp;
    double d = -1.0;
    ASSERT_EQ(boxTriDist(r.e, t.ne, bp, tp, d, 0.0, DBL_MAX), 1);
    EXPECT_TRUE(std::isfinite(d));
    EXPECT_NEAR(d, ZyTest::boxTriangleReference(r.e, t.v), 1e-9);
    EXPECT_NEAR(rlen(rsub(bp, tp)), d, 1e-9);
  }
}

// Triangles in planes z = const over a cube of half 0.5, none wholly over it: above, the gap with
// the box point right under the triangle point; through it, 0.
TEST(QelcPrimitiveTriangleDistance, FaceParallelTrianglesGiveTheGapUnderTheTrianglePoint) {
  const lsVec3 e = {0.5, 0.5, 0.5};
  struct Row {
    const char* what;
    lsVec3 a, b, c;
    double distance;
  };
  const Row rows[] = {
      {"a corner over the face", {0.2, 0.1, 1.5}, {3, 0.2, 1.5}, {0.1, 3, 1.5}, 1.0},
      {"an edge across the face", {-3, 0.2, 1.5}, {3, 0.2, 1.5}, {0, 4, 1.5}, 1.0},
      {"an edge across, below", {-3, -0.1, -2}, {0, 4, -2}, {3, -0.1, -2}, 1.5},
      {"through the box", {-3, 0.2, 0.2}, {3, 0.2, 0.2}, {0, 4, 0.2}, 0.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Tri t(r.a, r.b, r.c);
    lsVec3 bp, tp;
    double d = -1.0;
    ASSERT_EQ(boxTriDist(e, t.ne, bp, tp, d, 0.0, DBL_MAX), 1);
    EXPECT_NEAR(d, r.distance, 1e-12);
    EXPECT_NEAR(d, ZyTest::boxTriangleReference(e, t.v), 1e-12);
    EXPECT_NEAR(bp.x, tp.x, 1e-12);
    EXPECT_NEAR(bp.y, tp.y, 1e-12);
    EXPECT_NEAR(std::fabs(tp.z - bp.z), d, 1e-12);
  }
}

// The cylinder's answer is realised by its points and is no more than the distance of any
// sampled triangle point; a triangle corner inside gives 0.
TEST(QelcPrimitiveTriangleDistance, CylinderKernelFindsTheNearestTrianglePoint) {
  std::mt19937 rng(558);
  std::uniform_real_distribution<double> size(0.1, 1.0);
  for (int i = 0; i < 1500; ++i) {
    Tri t = randomTriangle(rng, i);
    const double r = size(rng), hh = size(rng), R = std::sqrt(r * r + hh * hh);
    lsVec3 tp, cp;
    double d = -1.0;
    ASSERT_EQ(cylinderTriDist(&r, &hh, &R, &t.ne, tp, cp, &d, 0.0, DBL_MAX), 1);
    EXPECT_NEAR(rlen(rsub(cp, tp)), d, 1e-7) << i;
    EXPECT_LE(cp.x * cp.x + cp.y * cp.y, r * r + 1e-9);
    EXPECT_LE(std::fabs(cp.z), hh + 1e-9);
    double sampled = DBL_MAX;
    const int n = 40;
    for (int a = 0; a <= n; ++a)
      for (int b = 0; a + b <= n; ++b) {
        const lsVec3 p = ZyTest::radd(ZyTest::radd(t.v[0], rsub(t.v[1], t.v[0]), double(a) / n),
                                      rsub(t.v[2], t.v[0]), double(b) / n);
        const double rho = std::sqrt(p.x * p.x + p.y * p.y);
        const double dr = std::fmax(rho - r, 0.0), dz = std::fmax(std::fabs(p.z) - hh, 0.0);
        sampled = std::fmin(sampled, std::sqrt(dr * dr + dz * dz));
      }
    EXPECT_LE(d, sampled + 1e-9) << i;
    // A cutoff just above the distance rejects nothing.
    double again = -1.0;
    ASSERT_EQ(cylinderTriDist(&r, &hh, &R, &t.ne, tp, cp, &again, 0.0, d + 1e-6), 1) << i;
    EXPECT_NEAR(again, d, 1e-9) << i;
  }
}

// A triangle tilted 0.01 from upright, its lowest edge level 0.005 over the rim: the cylinder's
// reach along the edge normal includes r·|m_xy| even near the axis, so a cutoff of 0.01 keeps it.
TEST(QelcPrimitiveTriangleDistance, CylinderCutoffKeepsAnEdgeJustOverTheRim) {
  const double r = 1.0, hh = 1.0, R = std::sqrt(2.0), th = 0.01;
  const lsVec3 up = {0, std::sin(th), std::cos(th)};
  const lsVec3 a = {-0.5, 1.0, 1.005}, b = {0.5, 1.0, 1.005};
  Tri t(a, b, ZyTest::radd({0, 1.0, 1.005}, up, 2.0));
  lsVec3 tp, cp;
  double d = -1.0;
  ASSERT_EQ(cylinderTriDist(&r, &hh, &R, &t.ne, tp, cp, &d, 0.0, DBL_MAX), 1);
  EXPECT_NEAR(d, 0.005, 1e-9);
  double cut = -1.0;
  ASSERT_EQ(cylinderTriDist(&r, &hh, &R, &t.ne, tp, cp, &cut, 0.0, 0.01), 1);
  EXPECT_NEAR(cut, 0.005, 1e-9);
}

TEST(QelcPrimitiveTriangleDistance, CylinderCases) {
  const double r = 0.5, hh = 1.0, R = std::sqrt(1.25);
  struct Row {
    const char* what;
    lsVec3 a, b, c;
    double distance;
  };
  const Row rows[] = {
      {"a large face under the lower cap", {-5, -5, -1.5}, {5, -5, -1.5}, {0, 5, -1.5}, 0.5},
      {"a corner inside", {0.1, 0.1, 0.2}, {3, 0, 0}, {3, 1, 0}, 0.0},
      {"an edge along the axis, ends beyond both caps", {1, 0, -3}, {1, 0, 3}, {2, 0, 0}, 0.5},
      {"a collapsed edge beside the side", {1.5, 0, 0.3}, {1.5, 0, 0.3}, {2.5, 0, 0.3}, 1.0},
      {"an edge across above the upper cap", {-2, 0.1, 1.4}, {2, 0.1, 1.4}, {0, 3, 1.4}, 0.4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Tri t(row.a, row.b, row.c);
    lsVec3 tp, cp;
    double d = -1.0;
    ASSERT_EQ(cylinderTriDist(&r, &hh, &R, &t.ne, tp, cp, &d, 0.0, DBL_MAX), 1);
    EXPECT_NEAR(d, row.distance, 1e-9);
  }
}

class QelcPrimitiveTriangleAdapters : public ::testing::Test {
 protected:
  void SetUp() override {
    QelcTerm();
    QelcInit(20, 20);
    QelcBoxRegisterType();
    QelcSphereRegisterType();
    QelcCylinderRegisterType();
  }
  void TearDown() override { QelcTerm(); }
};

// A world triangle 3 above a unit box and a cylinder placed at (10, 0, 0): a result already at 1
// stays as it was, points included; at DBL_MAX it takes the distance 2.5 and world points.
TEST_F(QelcPrimitiveTriangleAdapters, WorldAdaptersWriteOnlyADistanceThatDrops) {
  QelcGeometry* box = QelcBoxCreate(1, 1, 1);
  QelcGeometry* cyl = QelcCylinderCreate(0.5, 1.0);
  double T[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};
  for (QelcGeometry* g : {box, cyl}) {
    QelcModel* m = QelcModelCreate(g);
    QelcModelSetTransformPtr(m, T);
    const double p0[3] = {9, -1, 3}, p1[3] = {11, -1, 3}, p2[3] = {10, 1, 3};
    QelcDistanceResult res;
    res.distance = 1.0;
    res.point0 = {7, 7, 7};
    res.point1 = {8, 8, 8};
    const int found = g == box ? boxTriDist2(m, p0, p1, p2, res) : cylinderTriDist2(m, p0, p1, p2, res);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(res.distance, 1.0);
    EXPECT_EQ(res.point0.x, 7.0);
    EXPECT_EQ(res.point1.z, 8.0);
    res.distance = DBL_MAX;
    ASSERT_EQ(g == box ? boxTriDist2(m, p0, p1, p2, res) : cylinderTriDist2(m, p0, p1, p2, res), 1);
    EXPECT_NEAR(res.distance, 2.5, 1e-12);
    EXPECT_NEAR(res.point0.x, 10.0, 1.0);
    EXPECT_NEAR(res.point0.z, 0.5, 1e-12);
    EXPECT_NEAR(res.point1.z, 3.0, 1e-12);
    QelcModelDestroy(m);
  }
  QelcGeometryDestroy(box);
  QelcGeometryDestroy(cyl);
}

// A null model or corner, a model of another type, a pose or corner that is not finite: one debug
// line under the adapter's name, 0, the result as it was.
TEST_F(QelcPrimitiveTriangleAdapters, WorldAdaptersRefuseBadInput) {
  QelcGeometry* box = QelcBoxCreate(1, 1, 1);
  QelcGeometry* sphere = QelcSphereCreate(0.5);
  double T[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  double bad[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, NAN, 0, 0, 1};
  QelcModel* boxModel = QelcModelCreate(box);
  QelcModel* sphereModel = QelcModelCreate(sphere);
  QelcModel* badPose = QelcModelCreate(sphere);
  QelcModelSetTransformPtr(boxModel, T);
  QelcModelSetTransformPtr(sphereModel, T);
  QelcModelSetTransformPtr(badPose, bad);
  const double p0[3] = {2, 0, 0}, p1[3] = {3, 0, 0}, p2[3] = {2, INFINITY, 0};
  QelcDistanceResult r;
  std::memset(static_cast<void*>(&r), 0x5a, sizeof r);
  ZyTest::expectRefusedCalls(
      {
          {"boxTriDist2: Model is null.\n", [&] { EXPECT_EQ(boxTriDist2(nullptr, p0, p1, p0, r), 0); }},
          {"boxTriDist2: Vertex is null.\n", [&] { EXPECT_EQ(boxTriDist2(boxModel, p0, nullptr, p0, r), 0); }},
          {"boxTriDist2: The model's geometry is not of the kernel's type.\n",
           [&] { EXPECT_EQ(boxTriDist2(sphereModel, p0, p1, p0, r), 0); }},
          {"cylinderTriDist2: The model's geometry is not of the kernel's type.\n",
           [&] { EXPECT_EQ(cylinderTriDist2(boxModel, p0, p1, p0, r), 0); }},
          {"sphereTriDist2: A pose is not finite.\n", [&] { EXPECT_EQ(sphereTriDist2(badPose, p0, p1, p0, r), 0); }},
          {"sphereTriDist2: A vertex is not finite.\n", [&] { EXPECT_EQ(sphereTriDist2(sphereModel, p0, p1, p2, r), 0); }},
      },
      r);
  QelcModelDestroy(boxModel);
  QelcModelDestroy(sphereModel);
  QelcModelDestroy(badPose);
  QelcGeometryDestroy(box);
  QelcGeometryDestroy(sphere);
}

}  // namespace
