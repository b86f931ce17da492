// Distances to a convex mesh through the table: a sharp cube hull against a sphere, a capsule, a
// box, a cylinder and a second hull, with the pair's warm-start record and without one; overlapping
// cores; the scratch polyhedra of a new thread; refused calls.
#include "QelcConvexDistance.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>

#include "CnvScratchPolyhedra.h"
#include "QelcConvexMesh.h"
#include "QelcCore.h"
#include "QelcInteractions.h"
#include "QelcPrimitives.h"
#include "QelcRegisterInteractions.h"
#include "support/LogCapture.h"
#include "support/QelcPairTestSupport.h"

namespace {

using QelcPairTest::at;
using QelcPairTest::ShapeModel;
using QelcPairTest::turned;

QelcGeometry* cubeHull(double h, double rounding = 0.0) {
  double corners[8][3];
  for (int i = 0; i < 8; ++i) {
    corners[i][0] = (i & 1) ? h : -h;
    corners[i][1] = (i & 2) ? h : -h;
    corners[i][2] = (i & 4) ? h : -h;
  }
  return QelcConvexMeshCreateHull(corners, 8, rounding);
}

class QelcConvexDistanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QelcTerm();
    QelcInit(20, 20);
    QelcPrimitivesRegisterTypes();
    QelcConvexMeshRegisterType();
    QelcConvexMeshPrimitivesRegisterInteractions();
    QelcCapsuleConvexMeshRegisterInteraction();
    QelcConvexRegisterDistance();
  }
  void TearDown() override { QelcTerm(); }
};

struct Case {
  const char* name;
  std::function<QelcGeometry*()> shape;  // the first model
  lsVec3 centre;
  double distance;
  double point0x;  // on the first shape, on the x axis
};

// The hull at the origin is the second model; each shape given first and second, with and without
// the pair's hello.
TEST_F(QelcConvexDistanceTest, SharpCubeAgainstEachShape) {
  const Case cases[] = {
      {"sphere", [] { return QelcSphereCreate(0.25); }, {2, 0, 0}, 1.25, 1.75},
      {"upright capsule", [] { return QelcCapsuleCreate(0.25, 1.0); }, {2, 0, 0}, 1.25, 1.75},
      {"box", [] { return QelcBoxCreate(1, 1, 1); }, {3, 0, 0}, 2.0, 2.5},
      {"cylinder", [] { return QelcCylinderCreate(0.5, 1.0); }, {3, 0, 0}, 2.0, 2.5},
      {"second hull", [] { return cubeHull(0.5); }, {3, 0, 0}, 2.0, 2.5},
      {"hull rounded by 0.25", [] { return cubeHull(0.5, 0.25); }, {2, 0, 0}, 0.75, 1.25},
      {"sphere centre inside", [] { return QelcSphereCreate(0.25); }, {0.1, 0.2, 0}, -0.25, std::nan("")},
      {"sphere at the hull's origin", [] { return QelcSphereCreate(0.25); }, {0, 0, 0}, -0.25, std::nan("")},
  };
  const lsTransform origin = at({0, 0, 0});
  for (const Case& c : cases)
    for (bool given : {true, false})
      for (bool hello : {true, false}) {
        SCOPED_TRACE(std::string(c.name) + (given ? ", given first" : ", given second") +
                     (hello ? ", after hello" : ", no hello"));
        const lsTransform pose = at(c.centre);
        ShapeModel a(c.shape(), &pose, 0.0), hull(cubeHull(0.5), &origin, 0.0);
        QelcModelPair pair;
        QelcModelPairReset(&pair, given ? a.model : hull.model, given ? hull.model : a.model);
        if (hello) QelcHello(&pair);
        QelcDistanceResult r;
        std::memset(static_cast<void*>(&r), 0x5a, sizeof r);
        ASSERT_EQ(QelcDistance(&pair, &r), 1);
        if (hello) QelcGoodbye(&pair);
        // Two hulls of one size stay as given.
        const bool exchanged = pair.modelA != a.model;
        ASSERT_TRUE(!exchanged || a.geometry->typeId == kQelcGeometryConvex);
        const lsVec3& p0 = exchanged ? r.point1 : r.point0;
        const lsVec3& p1 = exchanged ? r.point0 : r.point1;
        EXPECT_NEAR(r.distance, c.distance, 1e-6);
        EXPECT_EQ(r.distanceUpperBound, r.distance);
        EXPECT_EQ(r.featureId0, -1);
        EXPECT_EQ(r.featureId1, -1);
        if (!std::isnan(c.point0x)) {
          EXPECT_NEAR(p0.x, c.point0x, 1e-6);
          EXPECT_NEAR(p1.x, 0.5, 1e-6);
        }
      }
}

// A thread's first sphere and capsule queries each record one scratch polyhedron; its later ones
// (a capsule of another length included, which it answers) record none.
TEST_F(QelcConvexDistanceTest, ANewThreadRecordsOnePointAndOneSegment) {
  const int before = QelcConvexDistancePolyhedronGC().count();
  std::thread worker([] {
    const lsTransform origin = at({0, 0, 0}), beside = at({2, 0, 0});
    // Along x at (3, 0, 0): its near end lies at 3 - half - 0.25, so each length reads its own.
    const lsTransform alongX = turned({0, 1, 0}, M_PI / 2, {3, 0, 0});
    ShapeModel hull(cubeHull(0.5), &origin, 0.0);
    for (double half : {0.5, 1.0}) {
      ShapeModel sphere(QelcSphereCreate(0.25), &beside, 0.0), capsule(QelcCapsuleCreate(0.25, 2 * half), &alongX, 0.0);
      for (QelcModel* m : {sphere.model, capsule.model}) {
        QelcModelPair pair;
        QelcModelPairReset(&pair, m, hull.model);
        QelcDistanceResult r{};
        QelcDistance(&pair, &r);
        EXPECT_NEAR(r.distance, m == sphere.model ? 1.25 : 2.25 - half, 1e-6) << "half " << half;
      }
    }
  });
  worker.join();
  EXPECT_EQ(QelcConvexDistancePolyhedronGC().count(), before + 2);
}

// Null records and models of other types are refused with the result untouched; a pose that is
// not finite gives DBL_MAX twice and ids -1 with one line.
TEST_F(QelcConvexDistanceTest, RefusedCalls) {
  const lsTransform origin = at({0, 0, 0}), beside = at({2, 0, 0});
  ShapeModel hull(cubeHull(0.5), &origin, 0.0), sphere(QelcSphereCreate(0.25), &beside, 0.0);
  QelcModelPair pair;
  QelcModelPairReset(&pair, sphere.model, hull.model);
  QelcDistanceResult r;
  std::memset(static_cast<void*>(&r), 0x5a, sizeof r);
  const QelcDistanceResult before = r;
  ZyTest::LogCapture log;
  QelcSphereConvexMeshDistance(nullptr, nullptr, &r);
  QelcSphereConvexMeshDistance(&pair, nullptr, nullptr);
  QelcBoxConvexMeshDistance(&pair, nullptr, &r);
  EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
  EXPECT_TRUE(log.contains("QelcSphereConvexMeshDistance: Pair is null.\n", Zy::kLogDebug));
  EXPECT_TRUE(log.contains("QelcSphereConvexMeshDistance: Result is null.\n", Zy::kLogDebug));
  EXPECT_TRUE(
      log.contains("QelcBoxConvexMeshDistance: The models' geometries are not of the pair's types.\n", Zy::kLogDebug));
  EXPECT_EQ(log.size(), 3u);

  sphere.transform.m[3][0] = std::numeric_limits<double>::infinity();
  ZyTest::LogCapture second;
  QelcSphereConvexMeshDistance(&pair, nullptr, &r);
  EXPECT_EQ(r.distance, DBL_MAX);
  EXPECT_EQ(r.distanceUpperBound, DBL_MAX);
  EXPECT_EQ(r.featureId0, -1);
  EXPECT_EQ(r.featureId1, -1);
  EXPECT_TRUE(second.contains("QelcSphereConvexMeshDistance: A model's transform is not finite.\n", Zy::kLogDebug));
  EXPECT_EQ(second.size(), 1u);
}

}  // namespace
