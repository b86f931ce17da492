// How deeply two triangle meshes overlap along a direction: two unit cubes one above the other
// along several directions and lengths, apart along the direction or across it, the zero
// direction, bounding spheres, and refused calls.
#include "QelcTriangleMeshPenetration.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <functional>
#include <random>

#include "CxSODist.h"
#include "Qelc/distance/MeshDistanceSupport.h"

namespace {

using ZyTest::MeshModel;

lsVec3 world(const MeshModel& m, const lsVec3& p) {
  const double* T = m.T;
  return {p.x * T[0] + p.y * T[4] + p.z * T[8] + T[12], p.x * T[1] + p.y * T[5] + p.z * T[9] + T[13],
          p.x * T[2] + p.y * T[6] + p.z * T[10] + T[14]};
}
lsVec3 turn(const MeshModel& m, const lsVec3& v) {
  const double* T = m.T;
  return {v.x * T[0] + v.y * T[4] + v.z * T[8], v.x * T[1] + v.y * T[5] + v.z * T[9],
          v.x * T[2] + v.y * T[6] + v.z * T[10]};
}

class QelcTriangleMeshPenetrationTest : public ::testing::Test {
 protected:
  void SetUp() override { ZyTest::startCollisionWithMeshTypes(); }
  void TearDown() override { QelcTerm(); }

  static QelcDistanceResult marked() {
    QelcDistanceResult r;
    std::memset(static_cast<void*>(&r), 0x5a, sizeof r);
    return r;
  }
};

// Two 12-triangle unit cubes, the upper one first. Sliding the lower one along D from far behind:
// along +z (any length) it first touches the upper one's bottom 0.05 before it stands where it is,
// -0.05; along -z it comes from above and must go back 1.95 (its bottom to the upper one's top);
// apart along +z by 0.25 it touches 0.25 further on: no overlap; side by side nothing meets.
TEST_F(QelcTriangleMeshPenetrationTest, TwoCubesOverlapAlongTheDirectionByTheirDepth) {
  struct Case {
    const char* name;
    lsVec3 upper;  // the first cube's centre
    double D[3];
    double expected;  // DBL_MAX: no overlap
  } cases[] = {
      {"along +z", {0, 0, 0.95}, {0, 0, 1}, -0.05},      {"along +z, length 3", {0, 0, 0.95}, {0, 0, 3}, -0.05},
      {"along -z", {0, 0, 0.95}, {0, 0, -1}, -1.95},     {"apart along z", {0, 0, 1.25}, {0, 0, 1}, DBL_MAX},
      {"side by side", {2, 0, 0.5}, {0, 0, 1}, DBL_MAX},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ZyTest::StackedCubes cubes(k.upper.z);
    cubes.upper.moveTo(k.upper.x, k.upper.y, k.upper.z);
    QelcDistanceResult r = marked();
    QelcTriangleMeshTriangleMeshPenetration(&cubes.pair, k.D, &r);
    if (k.expected == DBL_MAX) {
      EXPECT_EQ(r.distance, DBL_MAX);
      EXPECT_EQ(r.distanceUpperBound, DBL_MAX);
      EXPECT_EQ(r.featureId0, -1);
      EXPECT_EQ(r.featureId1, -1);
      continue;
    }
    EXPECT_NEAR(r.distance, k.expected, 1e-9);
    EXPECT_EQ(r.distanceUpperBound, r.distance);
    EXPECT_GE(r.featureId0, 0);
    EXPECT_LT(r.featureId0, 12);
    EXPECT_GE(r.featureId1, 0);
    EXPECT_LT(r.featureId1, 12);
    // The witnesses: point1 + distance·D̂ = point0.
    const double sign = k.D[2] > 0 ? 1.0 : -1.0;
    EXPECT_NEAR(r.point0.z - r.point1.z, sign * k.expected, 1e-9);
    EXPECT_NEAR(r.point0.x, r.point1.x, 1e-12);
    EXPECT_NEAR(r.point0.y, r.point1.y, 1e-12);
  }
}

// The deepest pair wins when the first mesh is turned: the upper cube turned 90° about z is the
// same box, and a tilted direction in the xz plane still slides the lower cube into it.
TEST_F(QelcTriangleMeshPenetrationTest, TheDeepestPairWinsWhateverThePlacement) {
  MeshModel upper(ZyTest::cubeMesh(0.5));
  MeshModel lower(ZyTest::cubeMesh(0.5));
  upper.place({0, 0, 1}, M_PI / 2, {0, 0, 0.95});
  lower.place({1, 0, 0}, M_PI, {0, 0, 0});
  QelcModelPair pair = ZyTest::meshPair(upper, lower);
  const double D[3] = {0, 0, 2};
  QelcDistanceResult r = marked();
  QelcTriangleMeshTriangleMeshPenetration(&pair, D, &r);
  EXPECT_NEAR(r.distance, -0.05, 1e-9);
  EXPECT_NEAR(r.point0.z - r.point1.z, -0.05, 1e-9);
}

// Seeded overlapping or nearly touching icospheres and soups, turned at random, along random
// directions of random length: the search answers the least directional separation over every
// triangle pair (world coordinates), or no overlap when that least one is positive.
TEST_F(QelcTriangleMeshPenetrationTest, SeededPairsFindTheLeastSeparationOverAllTrianglePairs) {
  std::mt19937 rng(121);
  std::uniform_real_distribution<double> unit(-1.0, 1.0), offset(0.5, 2.2);
  int overlapping = 0;
  for (int n = 0; n < 30; ++n) {
    SCOPED_TRACE(n);
    MeshModel a(n % 2 ? ZyTest::triangleSoupMesh(30, 0.6, rng) : ZyTest::icosphereMesh(1, 0.7));
    MeshModel b(ZyTest::icosphereMesh(1, 0.5));
    lsVec3 dir = {unit(rng), unit(rng), unit(rng)};
    dir.normalize();
    const double d = offset(rng);
    ZyTest::placeAtRandom(a, rng, {0, 0, 0});
    ZyTest::placeAtRandom(b, rng, {d * dir.x, d * dir.y, d * dir.z});
    const double D[3] = {unit(rng) * 3, unit(rng) * 3, unit(rng) * 3};
    const double length = std::sqrt(D[0] * D[0] + D[1] * D[1] + D[2] * D[2]);
    const lsVec3 unitD = {D[0] / length, D[1] / length, D[2] / length};
    double least = DBL_MAX;
    for (int i = 0; i < a.count(); ++i)
      for (int j = 0; j < b.count(); ++j) {
        lsVec3 p[6], na, nb;
        for (int c = 0; c < 3; ++c) {
          p[c] = world(a, a.fixture.vertices[a.fixture.triangles[3 * i + c]]);
          p[3 + c] = world(b, b.fixture.vertices[b.fixture.triangles[3 * j + c]]);
        }
        na = turn(a, a.fixture.normals[i]);
        nb = turn(b, b.fixture.normals[j]);
        CxSODistTriTri s(&p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &na, &nb, &unitD);
        s.process();
        least = std::min(least, s.bestDistance);
      }
    QelcModelPair pair = ZyTest::meshPair(a, b);
    QelcDistanceResult r = marked();
    QelcTriangleMeshTriangleMeshPenetration(&pair, D, &r);
    if (least > 0.0) {
      EXPECT_EQ(r.distance, DBL_MAX);
      EXPECT_EQ(r.featureId0, -1);
      continue;
    }
    ++overlapping;
    EXPECT_NEAR(r.distance, least, 1e-9);
    EXPECT_NEAR(r.point0.x - r.point1.x, r.distance * unitD.x, 1e-9);
    EXPECT_NEAR(r.point0.y - r.point1.y, r.distance * unitD.y, 1e-9);
    EXPECT_NEAR(r.point0.z - r.point1.z, r.distance * unitD.z, 1e-9);
  }
  EXPECT_GE(overlapping, 10);
}

// A zero direction slides nothing into anything: no overlap, ids -1.
TEST_F(QelcTriangleMeshPenetrationTest, AZeroDirectionReportsNoOverlap) {
  ZyTest::StackedCubes cubes(0.95);
  QelcModelPair& pair = cubes.pair;
  const double D[3] = {0, 0, 0};
  QelcDistanceResult r = marked();
  QelcTriangleMeshTriangleMeshPenetration(&pair, D, &r);
  EXPECT_EQ(r.distance, DBL_MAX);
  EXPECT_EQ(r.distanceUpperBound, DBL_MAX);
  EXPECT_EQ(r.featureId0, -1);
  EXPECT_EQ(r.featureId1, -1);
}

// The sphere-bounded form: a sphere about the overlap finds it, radius 0 or no centre searches the
// whole meshes, a sphere that misses both meshes finds nothing.
TEST_F(QelcTriangleMeshPenetrationTest, ASphereRestrictsTheSearchToWhatItMeets) {
  ZyTest::StackedCubes cubes(0.95);
  QelcModelPair& pair = cubes.pair;
  const double D[3] = {0, 0, 1};
  const double inside[3] = {0.1, 0.0, 0.475}, far[3] = {10, 0, 0};
  struct Case {
    const char* name;
    const double* centre;
    double radius;
    double expected;
  } cases[] = {
      {"about the overlap", inside, 0.2, -0.05},
      {"radius 0", far, 0.0, -0.05},
      {"no centre", nullptr, 3.0, -0.05},
      {"missing both", far, 1.0, DBL_MAX},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    QelcDistanceResult r = marked();
    QelcTriangleMeshTriangleMeshPenetrationSphereBounded(&pair, D, &r, k.centre, k.radius);
    if (k.expected == DBL_MAX) {
      EXPECT_EQ(r.distance, DBL_MAX);
      EXPECT_EQ(r.featureId0, -1);
      EXPECT_EQ(r.featureId1, -1);
    } else {
      EXPECT_NEAR(r.distance, k.expected, 1e-9);
    }
  }
}

TEST_F(QelcTriangleMeshPenetrationTest, RefusesBadPairsDirectionsAndSpheres) {
  ZyTest::StackedCubes cubes(0.95);
  QelcGeometry* box = QelcBoxCreate(1, 1, 1);
  QelcModel* boxModel = QelcModelCreate(box);
  QelcModelPair good = cubes.pair, withBox = good;
  withBox.modelA = boxModel;
  const double D[3] = {0, 0, 1}, nanD[3] = {0, std::nan(""), 1}, infC[3] = {INFINITY, 0, 0};
  QelcDistanceResult r = marked();
  ZyTest::expectRefusedCalls(
      {
          {"QelcTriangleMeshTriangleMeshPenetration: Pair is null.\n",
           [&] { QelcTriangleMeshTriangleMeshPenetration(nullptr, D, &r); }},
          {"QelcTriangleMeshTriangleMeshPenetration: A model is not a triangle mesh.\n",
           [&] { QelcTriangleMeshTriangleMeshPenetration(&withBox, D, &r); }},
          {"QelcTriangleMeshTriangleMeshPenetration: Direction is null.\n",
           [&] { QelcTriangleMeshTriangleMeshPenetration(&good, nullptr, &r); }},
          {"QelcTriangleMeshTriangleMeshPenetration: Result is null.\n",
           [&] { QelcTriangleMeshTriangleMeshPenetration(&good, D, nullptr); }},
          {"QelcTriangleMeshTriangleMeshPenetration: The direction is not finite.\n",
           [&] { QelcTriangleMeshTriangleMeshPenetration(&good, nanD, &r); }},
          {"QelcTriangleMeshTriangleMeshPenetrationSphereBounded: The centre is not finite.\n",
           [&] { QelcTriangleMeshTriangleMeshPenetrationSphereBounded(&good, D, &r, infC, 1.0); }},
          {"QelcTriangleMeshTriangleMeshPenetrationSphereBounded: The radius must be finite and not negative.\n",
           [&] { QelcTriangleMeshTriangleMeshPenetrationSphereBounded(&good, D, &r, nullptr, -1.0); }},
      },
      r);
  QelcModelDestroy(boxModel);
  QelcBoxDestroy(box);
}

}  // namespace
