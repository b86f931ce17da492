// The distance between a primitive and a height field: a sphere over a flat field (distance,
// cell, points), a wall beside the footprint found by the second pass, the height rejection, a
// field without enabled cells, the registration and refused calls.
#include "QelcHeightFieldDistance.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "CxRGHeightField.h"
#include "Qelc/distance/MeshDistanceSupport.h"
#include "QelcHeightFieldQueryInterface.h"
#include "QelcInteractions.h"
#include "QelcModel.h"
#include "QelcModelPair.h"
#include "QelcPrimitives.h"

namespace {

// 8 × 8 cells of 0.5 at the origin, flat at 0.
struct Field {
  static constexpr int kN = 9;
  std::vector<double> heights = std::vector<double>(kN * kN, 0.0);
  bool disabled[(kN - 1) * (kN - 1)] = {};
  CxRGHeightField_* patch = CxRGHeightFieldCreate(heights.data(), disabled, kN, kN, 0.5, 0.5, 0.0, 0.0);
  QelcGeometry* geometry = nullptr;
  QelcModel* model = nullptr;
  double T[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  Field() {
    QelcHeightFieldQueryInterface* g = QelcHeightFieldQueryInterfaceCreate(
        [this](const ZyMath::Vector3T<double>&, const ZyMath::Vector3T<double>&) { return patch; });
    g->setBoundingBox({0.0, 0.0, -1.0}, {4.0, 4.0, 3.0});
    geometry = g;
    model = QelcModelCreate(geometry);
    QelcModelSetTransformPtr(model, T);
  }
  ~Field() {
    QelcModelDestroy(model);
    QelcHeightFieldQueryInterfaceDestroy(static_cast<QelcHeightFieldQueryInterface*>(geometry));
    CxRGHeightFieldDestroy(patch);
  }
  void refresh() { CxRGHeightFieldSetParams(patch, heights.data(), disabled, kN, kN, 0.5, 0.5, 0.0, 0.0, true, 0.0); }
};

class QelcHeightFieldDistanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QelcTerm();
    QelcInit(20, 20);
    QelcSphereRegisterType();
    QelcBoxRegisterType();
    QelcCylinderRegisterType();
    QelcHeightFieldQueryInterfaceRegisterType();
    QelcPrimitiveHeightFieldQueryInterfaceRegisterDistance();
    QelcDistanceRequestInit(&request);
    sphere = QelcSphereCreate(0.25);
    sphereModel = QelcModelCreate(sphere);
    QelcModelSetTransformPtr(sphereModel, S);
  }
  void TearDown() override {
    QelcModelDestroy(sphereModel);
    QelcGeometryDestroy(sphere);
    QelcTerm();
  }
  QelcDistanceResult measure(Field& f, double x, double y, double z) {
    S[12] = x, S[13] = y, S[14] = z;
    QelcModelPair pair;
    QelcModelPairReset(&pair, sphereModel, f.model);
    QelcDistanceResult r;
    std::memset(static_cast<void*>(&r), 0x5a, sizeof r);
    EXPECT_EQ(QelcApproximateDistance(&pair, &request, &r), 1);
    return r;
  }
  QelcDistanceRequest request;
  QelcGeometry* sphere = nullptr;
  QelcModel* sphereModel = nullptr;
  double S[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

TEST_F(QelcHeightFieldDistanceTest, SphereOverAFlatFieldGivesTheGapAndItsCell) {
  Field f;
  const QelcDistanceResult r = measure(f, 2.1, 1.7, 1.0);
  EXPECT_NEAR(r.distance, 0.75, 1e-12);
  EXPECT_EQ(r.distanceUpperBound, r.distance);
  EXPECT_EQ(r.featureId0, 4);
  EXPECT_EQ(r.featureId1, 3);
  EXPECT_NEAR(r.point0.x, 2.1, 1e-12);
  EXPECT_NEAR(r.point0.z, 0.75, 1e-12);
  EXPECT_NEAR(r.point1.y, 1.7, 1e-12);
  EXPECT_NEAR(r.point1.z, 0.0, 1e-12);
}

// The vertices at x = 4 rise to 3: the slope of cells i = 7, beyond the footprint, is nearer than
// the floor beneath: |6(3 − 3.5) − 1|/√37 − 0.25.
TEST_F(QelcHeightFieldDistanceTest, SecondPassFindsAWallBesideTheFootprint) {
  Field f;
  for (int j = 0; j < Field::kN; ++j) f.heights[j * Field::kN + 8] = 3.0;
  f.refresh();
  const QelcDistanceResult r = measure(f, 3.0, 2.1, 1.0);
  EXPECT_NEAR(r.distance, 4.0 / std::sqrt(37.0) - 0.25, 1e-12);
  EXPECT_EQ(r.featureId0, 7);
  EXPECT_EQ(r.featureId1, 4);
}

// An acceptDistance above the floor's gap: a floor triangle under the footprint (0.75 or a little
// more away) is accepted and the nearer wall beside it is not looked for.
TEST_F(QelcHeightFieldDistanceTest, AcceptedFirstPassSkipsTheRing) {
  Field f;
  for (int j = 0; j < Field::kN; ++j) f.heights[j * Field::kN + 8] = 3.0;
  f.refresh();
  request.acceptDistance = 1.0;
  const QelcDistanceResult r = measure(f, 3.0, 2.1, 1.0);
  EXPECT_GE(r.distance, 0.75 - 1e-12);
  EXPECT_LE(r.distance, 1.0);
  EXPECT_LT(r.featureId0, 7);
  request.acceptDistance = 0.0;
  EXPECT_NEAR(measure(f, 3.0, 2.1, 1.0).distance, 4.0 / std::sqrt(37.0) - 0.25, 1e-12);
}

// The vertices at x = 2.5 rise to 0.49, less than one cell width above the floor: the ramp of the
// cells i = 4, just past the footprint of a sphere at x 1.7, is still nearer than the floor:
// |0.98·(1.7 − 2) − 1|/√(1 + 0.98²) − 0.25.
TEST_F(QelcHeightFieldDistanceTest, SecondPassFindsALowRampBesideTheFootprint) {
  Field f;
  for (int j = 0; j < Field::kN; ++j) f.heights[j * Field::kN + 5] = 0.49;
  f.refresh();
  const QelcDistanceResult r = measure(f, 1.7, 1.7, 1.0);
  EXPECT_NEAR(r.distance, 1.294 / std::sqrt(1.0 + 0.98 * 0.98) - 0.25, 1e-12);
  EXPECT_EQ(r.featureId0, 4);
}

TEST_F(QelcHeightFieldDistanceTest, FarAboveThePatchTheHeightRejectionAnswers) {
  Field f;
  request.maxDistance = 1.0;
  const QelcDistanceResult r = measure(f, 1.0, 1.0, 5.0);
  EXPECT_EQ(r.distance, 4.75);
  EXPECT_EQ(r.distanceUpperBound, 4.75);
  EXPECT_EQ(r.featureId0, -1);
  EXPECT_EQ(r.point0.z, 4.75);
  EXPECT_EQ(r.point1.z, 0.0);
}

TEST_F(QelcHeightFieldDistanceTest, NoEnabledCellFindsNothing) {
  Field f;
  std::fill(std::begin(f.disabled), std::end(f.disabled), true);
  f.refresh();
  const QelcDistanceResult r = measure(f, 2.0, 2.0, 1.0);
  EXPECT_EQ(r.distance, DBL_MAX);
  EXPECT_EQ(r.distanceUpperBound, DBL_MAX);
  EXPECT_EQ(r.featureId0, -1);
  EXPECT_EQ(r.featureId1, -1);
}

TEST_F(QelcHeightFieldDistanceTest, RegistersSphereBoxAndCylinderAndRefusesBadInput) {
  const int hf = QelcHeightFieldQueryInterfaceGetTypeId();
  for (int type : {QelcSphereGetTypeId(), QelcBoxGetTypeId(), QelcCylinderGetTypeId()})
    EXPECT_EQ(QelcInteractionTableGetElementPtr(type, hf)->interactions.approximateDistance,
              QelcPrimitiveHeightFieldQueryInterfaceApproximateDistance);
  Field f;
  QelcModelPair good, twoSpheres;
  QelcModelPairReset(&good, sphereModel, f.model);
  QelcModelPairReset(&twoSpheres, sphereModel, sphereModel);
  QelcDistanceResult r;
  std::memset(static_cast<void*>(&r), 0x5a, sizeof r);
  auto call = [&](QelcModelPair* p, QelcDistanceRequest* q, QelcDistanceResult* res) {
    return [=] { QelcPrimitiveHeightFieldQueryInterfaceApproximateDistance(p, q, res); };
  };
  ZyTest::expectRefusedCalls(
      {
          {"QelcPrimitiveHeightFieldQueryInterfaceApproximateDistance: Pair is null.\n", call(nullptr, &request, &r)},
          {"QelcPrimitiveHeightFieldQueryInterfaceApproximateDistance: Request is null.\n", call(&good, nullptr, &r)},
          {"QelcPrimitiveHeightFieldQueryInterfaceApproximateDistance: Result is null.\n", call(&good, &request, nullptr)},
          {"QelcPrimitiveHeightFieldQueryInterfaceApproximateDistance: The second model is not a height-field query "
           "geometry.\n",
           call(&twoSpheres, &request, &r)},
      },
      r);
  // A pose that is not finite: nothing to measure, one line.
  S[14] = NAN;
  ZyTest::LogCapture log;
  QelcPrimitiveHeightFieldQueryInterfaceApproximateDistance(&good, &request, &r);
  EXPECT_EQ(log.size(), 1u);
  EXPECT_TRUE(log.contains("QelcPrimitiveHeightFieldQueryInterfaceApproximateDistance: A pose is not finite.\n",
                           Zy::kLogDebug));
  EXPECT_EQ(r.distance, DBL_MAX);
  EXPECT_EQ(r.distanceUpperBound, DBL_MAX);
  EXPECT_EQ(r.featureId0, -1);
  EXPECT_EQ(r.featureId1, -1);
}

}  // namespace
