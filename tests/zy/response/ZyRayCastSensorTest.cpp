// The ray-cast sensor: its ray grid and sizes, its field-of-view geometry, and scans over a box
// resting on a plane and over terrain (a height field, u/v-grid terrain), seen from above.
#include <Zy/ZyBox>
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyConvexMesh>
#include <Zy/ZyFrame>
#include <Zy/ZyHeightField>
#include <Zy/ZyMaterial>
#include <Zy/ZyPart>
#include <Zy/ZyPlane>
#include <Zy/ZyRayCastSensor>
#include <Zy/ZySensorIntersectHandler>
#include <Zy/ZySmartPtr>
#include <Zy/ZyTriangleMeshUVGrid>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <utility>
#include <vector>

#include "QelcConvexMesh.h"
#include "support/CountingNew.h"
#include "support/LogCapture.h"
#include "support/UVGridMesh.h"

namespace {

using Zy::ZyCollisionGeometry;
using Zy::ZyPart;
using Zy::ZyRayCastSensor;
using Zy::ZyUniverse;

TEST(RayCastSensorGrid, RaysEndOnTheFarPlane) {
  ZyRayCastSensor sensor(2.0, 0.0, 1.0, 0.5);
  ASSERT_EQ(sensor.getRayPoints().size(), 1u);
  EXPECT_EQ(sensor.getRayPoints()[0], ZyRayCastSensor::Vector3(0.0, 2.0, 0.0));

  sensor.setRayArrayDimensions(3, 1);
  ASSERT_EQ(sensor.getRayPoints().size(), 3u);
  for (int c = 0; c < 3; ++c) {
    SCOPED_TRACE(c);
    EXPECT_DOUBLE_EQ(sensor.getRayPoints()[c][0], 0.5 * (c - 1));
    EXPECT_DOUBLE_EQ(sensor.getRayPoints()[c][1], 2.0);
    EXPECT_DOUBLE_EQ(sensor.getRayPoints()[c][2], 0.0);
  }
  // Equal angles: the outer rays still reach the far plane's edges, the rows span the height.
  sensor.setRayArrayDimensions(3, 2);
  sensor.setRayDistributionType(ZyRayCastSensor::kRayDistributionEqualAngle);
  ASSERT_EQ(sensor.getResults().size(), 6u);
  EXPECT_NEAR(sensor.getRayPoints()[5][0], 0.5, 1e-12);
  EXPECT_NEAR(sensor.getRayPoints()[5][2], 0.25, 1e-12);
  EXPECT_NEAR(sensor.getRayPoints()[0][2], -0.25, 1e-12);
  EXPECT_EQ(sensor.getResults()[5].distance, DBL_MAX);
}

// Five columns on a far plane 1 m wide at 2 m: the ray at v = 0.5 ends a quarter metre out with
// equal spacing, at R tan(a / 2) with equal angles; any other distribution spaces equally.
struct DistributionCase {
  int type;
  double x, z;
};

class RayCastSensorDistribution : public ::testing::TestWithParam<DistributionCase> {};

TEST_P(RayCastSensorDistribution, TheInnerRaysFollowTheDistribution) {
  ZyRayCastSensor sensor(2.0, 0.0, 1.0, 0.5);
  sensor.setRayDistributionType(ZyRayCastSensor::kRayDistributionEqualAngle);
  sensor.setRayArrayDimensions(5, 5);
  sensor.setRayDistributionType(static_cast<ZyRayCastSensor::kRayDistribution>(GetParam().type));
  EXPECT_EQ(sensor.getRayDistributionType(), GetParam().type);
  const ZyRayCastSensor::Vector3& p = sensor.getRayPoints()[3 * 5 + 3];
  EXPECT_NEAR(p[0], GetParam().x, 1e-7);
  EXPECT_NEAR(p[2], GetParam().z, 1e-7) << "the rows span the height, 0.5 m";
  EXPECT_EQ(p[1], 2.0);
}

INSTANTIATE_TEST_SUITE_P(Types, RayCastSensorDistribution,
                         ::testing::Values(DistributionCase{0, 0.25, 0.125},
                                           DistributionCase{1, 2.0 * std::tan(0.5 * std::atan(0.25)),
                                                            2.0 * std::tan(0.5 * std::atan(0.125))},
                                           DistributionCase{2, 0.25, 0.125}));

TEST(RayCastSensorGrid, BadSizesAndCountsAreRefusedOrCorrected) {
  {
    ZyTest::LogCapture log;
    ZyRayCastSensor kept(1.0, 2.0, 1.0, 1.0);
    EXPECT_EQ(log.count("ZyRayCastSensor::ZyRayCastSensor: sizes must be finite, not negative, and the near plane "
                        "short of the range.\n"),
              1u);
    EXPECT_EQ(kept.getNearPlane(), 2.0) << "kept as given";
    EXPECT_NE(kept.getOrCreateZyGeometry(), nullptr);
    kept.scan();
    EXPECT_EQ(kept.getResults()[0].distance, DBL_MAX);
  }
  for (const double size : {0.0, std::nan("")}) {
    SCOPED_TRACE(size);
    ZyRayCastSensor flat(2.0, 0.0, size, 1.0);
    ZyTest::LogCapture log;
    EXPECT_EQ(flat.getOrCreateZyGeometry(), nullptr) << "no volume, no shape";
    EXPECT_EQ(flat.getOrCreateZyGeometry(), nullptr);
    EXPECT_EQ(flat.getSensorShape(), nullptr);
    EXPECT_EQ(log.count("ZyRayCastSensor::createZyGeometry: the sizes give no field-of-view volume.\n"), 2u);
    flat.setWidth(1.0);
    ASSERT_NE(flat.getOrCreateZyGeometry(), nullptr) << "the same geometry takes a shape once it has a volume";
    EXPECT_EQ(flat.getSensorGeometry()->getGeometry(), flat.getSensorShape());
  }

  ZyRayCastSensor sensor(2.0, 0.5, 1.0, 1.0);
  ZyTest::LogCapture log;
  EXPECT_FALSE(sensor.setRange(0.4));
  EXPECT_TRUE(log.contains("ZyRayCastSensor::setRange: near plane can't be farther than mRange. mRange left unchanged. \n"));
  EXPECT_EQ(sensor.getRange(), 2.0);
  EXPECT_FALSE(sensor.setNearPlane(3.0));
  EXPECT_TRUE(log.contains(
      "ZyRayCastSensor::setNearPlane: near plane can't be farther than mRange. mNearPlane is left unchanged. \n"));
  EXPECT_EQ(sensor.getNearPlane(), 0.5);
  EXPECT_TRUE(sensor.setRange(2.0)) << "unchanged";
  EXPECT_TRUE(sensor.setRange(3.0));
  EXPECT_EQ(sensor.getRayPoints()[0][1], 3.0);

  sensor.setRayArrayDimensions(0, 2);
  EXPECT_TRUE(
      log.contains("ZyRayCastSensor::setRayArrayDimensions: number of rays in X direction must be larger or equal to 1. \n"));
  unsigned x = 0, y = 0;
  sensor.getRayArrayDimensions(&x, &y);
  EXPECT_EQ(x, 1u);
  EXPECT_EQ(y, 2u);

  sensor.setWidth(-1.0);
  sensor.setHeight(NAN);
  sensor.setVolumeShape(7);
  EXPECT_EQ(sensor.getWidth(), 1.0);
  EXPECT_EQ(sensor.getHeight(), 1.0);
  EXPECT_EQ(sensor.getVolumeShape(), ZyRayCastSensor::kVolumePyramid);
  EXPECT_EQ(log.count("ZyRayCastSensor::setWidth: width must be finite and not negative.\n"), 1u);
  EXPECT_EQ(sensor.getRayCastedSegmentsPosition(nullptr), 0u);
}

struct VolumeCase {
  double nearPlane;
  int points;
};

class RayCastSensorVolume : public ::testing::TestWithParam<VolumeCase> {};

TEST_P(RayCastSensorVolume, APyramidOrFrustumGeometryOnTheSensorsPart) {
  ZyRayCastSensor sensor(2.0, GetParam().nearPlane, 1.0, 1.0);
  ASSERT_EQ(sensor.getSensorGeometry(), nullptr);
  Zy::ZyGeometry* shape = sensor.getOrCreateZyGeometry();
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(sensor.getOrCreateZyGeometry(), shape) << "made once";
  ASSERT_TRUE(shape->isOfExactClassType(Zy::ZyConvexMesh::getStaticClassType()));
  EXPECT_EQ(QelcConvexMeshGetVertexCount(shape->getQelcGeometry()), GetParam().points);
  ZyCollisionGeometry* cg = sensor.getSensorGeometry();
  EXPECT_STREQ(cg->getName(), "SensorCG");
  EXPECT_EQ(cg->getPart(), sensor.getPart());
  EXPECT_STREQ(sensor.getPart()->getName(), "SonarSensor");
  EXPECT_EQ(sensor.getPart()->getControl(), ZyPart::kControlAnimated);
  EXPECT_EQ(cg->getRequestID(), 2);
  ASSERT_EQ(cg->getAssignedResponseIDCount(), 1u);
  EXPECT_EQ(cg->getAssignedResponseID(0), ZyUniverse::kResponseSensorTouch);
  // From the near plane (or the origin) to the far plane, as wide and high as the field there.
  const ZyMath::BoundingBoxT<double> box = cg->getBoundingBox();
  const double lower[3] = {-0.5, GetParam().nearPlane, -0.5}, upper[3] = {0.5, 2.0, 0.5};
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(box.min[k], lower[k], 1e-6) << k;
    EXPECT_NEAR(box.max[k], upper[k], 1e-6) << k;
  }

  sensor.setVolumeShape(ZyRayCastSensor::kVolumeBox);
  EXPECT_EQ(sensor.getSensorGeometry(), cg) << "the geometry stays, its shape changes";
  ASSERT_TRUE(cg->getGeometry()->isOfExactClassType(Zy::ZyBox::getStaticClassType()));
  double dims[3];
  static_cast<Zy::ZyBox*>(cg->getGeometry())->getDimensions(dims);
  EXPECT_EQ(dims[0], 1.0);
  EXPECT_EQ(dims[1], 4.0) << "reaches the range ahead";
  EXPECT_EQ(dims[2], 1.0);
}

INSTANTIATE_TEST_SUITE_P(NearPlane, RayCastSensorVolume,
                         ::testing::Values(VolumeCase{0.0, 5}, VolumeCase{0.5, 8}, VolumeCase{1.0, 8}));

// A static plane, a 1 m box resting on it (rough material) and a sensor of range 2.5 at
// (0, 0, 3) looking down, its field 0.2 wide and high.
class SensorOverABox : public ::testing::Test {
 protected:
  void SetUp() override {
    universe = new ZyUniverse(64, 1000, nullptr);
    Zy::ZyFrame::instance()->setTimeStep(1.0 / 60.0);
    Zy::ZyFrame::instance()->addUniverse(universe);
    rough->setName("rough");
    auto* ground = new ZyPart();
    universe->addPart(ground);
    ground->setControl(ZyPart::kControlStatic);
    ground->addCollisionGeometry(new ZyCollisionGeometry(new Zy::ZyPlane));
    box = addBox(0.0, 0.0, 0.5, true);
    sensor = new ZyRayCastSensor(2.5, 0.0, 0.2, 0.2);
  }
  void TearDown() override {
    delete sensor;
    Zy::ZyFrame::release();
  }

  ZyCollisionGeometry* addBox(double x, double y, double z, bool dynamic) {
    auto* part = dynamic ? new ZyPart(1.0) : new ZyPart();
    part->setPosition(x, y, z);
    universe->addPart(part);
    if (!dynamic) part->setControl(ZyPart::kControlStatic);
    auto* cg = new ZyCollisionGeometry(new Zy::ZyBox(1.0, 1.0, 1.0), rough.get());
    part->addCollisionGeometry(cg);
    return cg;
  }

  // Local +y down the world's -z, local z along world y.
  void placeSensor(int volume) {
    sensor->setVolumeShape(volume);
    sensor->getOrCreateZyGeometry();
    sensor->setUniverse(universe);
    Zy::ZyTransform T;
    T.setRotation(ZyRayCastSensor::Vector3(1, 0, 0), ZyRayCastSensor::Vector3(0, 0, -1),
                  ZyRayCastSensor::Vector3(0, 1, 0));
    T.setTranslation(0.0, 0.0, 3.0);
    sensor->getPart()->setTransform(T);
  }

  static void step() { Zy::ZyFrame::instance()->step(); }
  const ZyRayCastSensor::RayIntersectResult& ray(size_t i = 0) const { return sensor->getResults()[i]; }

  ZyUniverse* universe = nullptr;
  Zy::ZySmartPtr<Zy::ZyMaterial> rough = new Zy::ZyMaterial;
  ZyCollisionGeometry* box = nullptr;
  ZyRayCastSensor* sensor = nullptr;
};

class SensorVolumes : public SensorOverABox, public ::testing::WithParamInterface<int> {};

TEST_P(SensorVolumes, TheRayMeetsTheBoxTopAndNothingOnceDisabled) {
  placeSensor(GetParam());
  step();
  sensor->scan();
  const ZyRayCastSensor::RayIntersectResult& r = ray();
  EXPECT_NEAR(r.distance, 2.0, 1e-3);
  EXPECT_NEAR(r.position[0], 0.0, 1e-9);
  EXPECT_NEAR(r.position[1], 0.0, 1e-9);
  EXPECT_NEAR(r.position[2], 1.0, 1e-3);
  EXPECT_NEAR(r.normal[2], 1.0, 1e-9);
  EXPECT_NEAR(r.incidence, -1.0, 1e-9);
  EXPECT_NEAR(r.direction[2], -1.0, 1e-12);
  EXPECT_EQ(r.geometry, box);
  EXPECT_EQ(r.material, box->getMaterial());
  EXPECT_NEAR(r.velocity, 0.0, 1e-3);

  sensor->disableCollisionWith(box);
  EXPECT_EQ(sensor->getCollisionRuleIDs().size(), 1u);
  step();
  sensor->scan();
  EXPECT_EQ(ray().distance, DBL_MAX);
  EXPECT_EQ(ray().geometry, nullptr);

  sensor->setUniverse(nullptr);
  EXPECT_TRUE(universe->getCollisionRules().empty()) << "the sensor's rules leave with it";
  EXPECT_EQ(sensor->getPart()->getUniverse(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(BoxAndPyramid, SensorVolumes,
                         ::testing::Values(ZyRayCastSensor::kVolumeBox, ZyRayCastSensor::kVolumePyramid));

TEST_F(SensorOverABox, AGeometryTheVolumeNeverTouchedIsNotHit) {
  placeSensor(ZyRayCastSensor::kVolumeBox);
  step();
  ZyCollisionGeometry* late = addBox(0.0, 0.0, 1.8, false);  // across the ray, after the collision phase
  sensor->scan();
  EXPECT_EQ(ray().geometry, box);
  step();
  sensor->scan();
  EXPECT_EQ(ray().geometry, late);
  EXPECT_NEAR(ray().distance, 0.7, 1e-9);
}

// Both boxes fly, the near one rising towards the sensor, the far one falling away: whichever is
// tested first, the ray reports the near one with its own rate, nothing of the far one's. Both
// creation orders are tried.
TEST_F(SensorOverABox, TheNearerHitWinsWithItsOwnVelocity) {
  box->getPart()->setPosition(10.0, 0.0, 0.5);
  placeSensor(ZyRayCastSensor::kVolumeBox);
  for (bool nearFirst : {true, false}) {
    SCOPED_TRACE(nearFirst);
    ZyCollisionGeometry* near = addBox(0.0, 0.0, nearFirst ? 2.4 : 1.2, true);
    ZyCollisionGeometry* far = addBox(0.0, 0.0, nearFirst ? 1.2 : 2.4, true);
    if (!nearFirst) std::swap(near, far);
    near->getPart()->setLinearVelocity(ZyRayCastSensor::Vector3(0.0, 0.0, 1.0));
    step();
    ASSERT_EQ(sensor->getHandler()->getOtherGeometries().size(), 2u);
    sensor->scan();
    ASSERT_EQ(ray().geometry, near);
    const double vNear = near->getPart()->getLinearVelocity()[2], vFar = far->getPart()->getLinearVelocity()[2];
    ASSERT_GT(vNear, 0.5);
    ASSERT_LT(vFar, -0.1);
    EXPECT_NEAR(ray().velocity, -vNear, 1e-9) << "the distance shrinks";

    universe->destroyPart(near->getPart());
    step();
    sensor->scan();
    ASSERT_EQ(ray().geometry, far);
    EXPECT_NEAR(ray().velocity, -far->getPart()->getLinearVelocity()[2], 1e-9) << "the distance grows";
    universe->destroyPart(far->getPart());
  }
}

// A height field is terrain: it is kept apart and answers with its own smooth normal, blended
// from its vertex normals; without vertex normals, or with ones that blend to nothing, the ray
// keeps the face normal of the hit.
TEST_F(SensorOverABox, AHeightFieldIsScannedAsTerrain) {
  universe->destroyPart(box->getPart());
  using Vector3 = ZyRayCastSensor::Vector3;
  struct Case {
    const char* name;
    bool computed;  // computeVerticesNormal, else every vertex normal set to given
    Vector3 given;
    bool remove;    // no vertex normals at all
    Vector3 normal;  // expected
  };
  const Case cases[] = {
      {"computed", true, Vector3(), false, Vector3(0.0, 0.0, 1.0)},
      {"tilted", false, Vector3(0.6, 0.0, 0.8), false, Vector3(0.6, 0.0, 0.8)},
      {"zero", false, Vector3(0.0, 0.0, 0.0), false, Vector3(0.0, 0.0, 1.0)},
      {"none", false, Vector3(), true, Vector3(0.0, 0.0, 1.0)},
  };
  placeSensor(ZyRayCastSensor::kVolumeBox);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* field = new Zy::ZyHeightField(10, 10, 1.0, 1.0, 1.0);  // flat at z 1, centred on (0.3, 0)
    if (c.computed) {
      field->computeVerticesNormal();
    } else if (c.remove) {
      field->setVerticesNormal(nullptr, true);
    } else {
      std::vector<Vector3> normals(3 * static_cast<size_t>(field->getTriangleCount()), c.given);
      field->setVerticesNormal(normals.data(), true);
    }
    auto* ground = new ZyPart();
    ground->setPosition(0.3, 0.0, 0.0);
    universe->addPart(ground);
    ground->setControl(ZyPart::kControlStatic);
    auto* cg = new ZyCollisionGeometry(field);
    ground->addCollisionGeometry(cg);
    step();
    ASSERT_EQ(sensor->getHandler()->getTerrainGeometries().size(), 1u);
    EXPECT_TRUE(sensor->getHandler()->getOtherGeometries().empty());
    sensor->scan();
    EXPECT_EQ(ray().geometry, cg);
    EXPECT_NEAR(ray().distance, 2.0, 1e-9);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(ray().normal[k], c.normal[k], 1e-9) << k;
    EXPECT_NEAR(ray().incidence, -c.normal[2], 1e-9);
    universe->destroyPart(ground);
  }
}

// U/v-grid terrain is terrain too, answering with its smooth normal. The terrain, 8 x 8 cells of
// 1 m, is flat at z 1 or a ridge z = 1.5 - 0.5 |x + 0.25| (in its own frame), whose crest edge
// has the cosine 0.6 between its faces; the ray comes down at the terrain's origin, 0.25 m beside
// the crest, onto z 1.375. The crest's corner normals are (0, 0, 1) (the mesh is symmetric under
// a half turn about them), the corners 1 m down the slope have the face normal
// f = (0.5, 0, 1) / |(0.5, 0, 1)|, so the smooth normal there is unit(0.75 (0, 0, 1) + 0.25 f);
// a hard-edge cosine above 0.6 makes the crest's corners take f. A terrain turned a quarter
// about z turns the normal with it.
TEST_F(SensorOverABox, UVGridTerrainIsScannedWithItsSmoothNormal) {
  universe->destroyPart(box->getPart());
  const double root = std::sqrt(1.25);
  const ZyRayCastSensor::Vector3 face(0.5 / root, 0.0, 1.0 / root);
  ZyRayCastSensor::Vector3 smooth = ZyRayCastSensor::Vector3(0.0, 0.0, 0.75) + face * 0.25;
  smooth.normalize();
  struct Case {
    const char* name;
    bool ridge;
    double hardEdgeCosine;
    bool turned;
    ZyRayCastSensor::Vector3 normal;  // in the terrain's frame
    double distance;
  };
  const Case cases[] = {
      {"flat", false, 0.2, false, ZyRayCastSensor::Vector3(0.0, 0.0, 1.0), 2.0},
      {"ridge", true, 0.2, false, smooth, 1.625},
      {"ridge, turned", true, 0.2, true, smooth, 1.625},
      {"ridge, hard crest", true, 0.7, false, face, 1.625},
  };
  placeSensor(ZyRayCastSensor::kVolumeBox);
  EXPECT_EQ(sensor->getUVGridHardEdgeCosine(), 0.2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* terrain = new Zy::ZyTriangleMeshUVGrid();
    ZyTest::fillGrid(*terrain, 8, 8, 1.0, -4.25, -3.63, [&](double x, double) {
      return c.ridge ? 1.5 - 0.5 * std::fabs(x + 0.25) : 1.0;
    });
    ASSERT_TRUE(terrain->createTerrain(0, 1, 8, 8, 2, 5, 20, 0.0, nullptr));
    terrain->computeVerticesNormal(0.0);
    auto* ground = new ZyPart();
    Zy::ZyTransform pose;
    if (c.turned)
      pose.setRotation(ZyRayCastSensor::Vector3(0, 1, 0), ZyRayCastSensor::Vector3(-1, 0, 0),
                       ZyRayCastSensor::Vector3(0, 0, 1));
    ground->setTransform(pose);
    universe->addPart(ground);
    ground->setControl(ZyPart::kControlStatic);
    auto* cg = new ZyCollisionGeometry(terrain);
    ground->addCollisionGeometry(cg);
    sensor->setUVGridHardEdgeCosine(c.hardEdgeCosine);
    step();
    ASSERT_EQ(sensor->getHandler()->getTerrainGeometries().size(), 1u);
    EXPECT_TRUE(sensor->getHandler()->getOtherGeometries().empty());
    sensor->scan();
    EXPECT_EQ(ray().geometry, cg);
    EXPECT_NEAR(ray().distance, c.distance, 1e-9);
    const ZyRayCastSensor::Vector3 expected = pose.transformVector(c.normal);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(ray().normal[k], expected[k], 1e-9) << k;
    EXPECT_NEAR(ray().incidence, -expected[2], 1e-9);
    universe->destroyPart(ground);
  }
}

// Once its scratch has grown, a scan of many rays over several geometries allocates nothing.
TEST_F(SensorOverABox, AWarmScanAllocatesNothing) {
  for (int i = 0; i < 3; ++i) addBox(0.3 * (i - 1), 0.0, 1.8 + 0.05 * i, true);
  sensor->setRayArrayDimensions(16, 12);
  placeSensor(ZyRayCastSensor::kVolumePyramid);
  step();
  sensor->scan();
  step();
  gNews = 0;
  gCounting = true;
  sensor->scan();
  gCounting = false;
  EXPECT_EQ(gNews, 0);
  EXPECT_NE(ray(6 * 16 + 8).geometry, nullptr);
}

TEST_F(SensorOverABox, TheHandlerForgetsAtEachStepAndWhenAGeometryLeaves) {
  placeSensor(ZyRayCastSensor::kVolumeBox);
  step();
  step();  // nobody scanned
  EXPECT_EQ(sensor->getHandler()->getOtherGeometries().size(), 1u) << "nothing piles up";
  EXPECT_TRUE(sensor->getHandler()->getTerrainGeometries().empty());
  universe->destroyPart(box->getPart());
  EXPECT_TRUE(sensor->getHandler()->getOtherGeometries().empty());
  sensor->scan();
  EXPECT_EQ(ray().distance, DBL_MAX);
}

TEST_F(SensorOverABox, SegmentsFromTheOriginToEachHitWithinTheCapacity) {
  sensor->setWidth(0.4);
  sensor->setRayArrayDimensions(3, 1);
  placeSensor(ZyRayCastSensor::kVolumeBox);
  step();
  sensor->scan();
  std::vector<double> out(18, -7.0);
  EXPECT_EQ(sensor->getRayCastedSegmentsPosition(out.data(), 12), 2u);
  EXPECT_EQ(out[12], -7.0) << "nothing past the capacity";
  // The outer rays end at x = -+0.2 on the far plane, 2.5 m down: at the top, 2 m down, -+0.16.
  const double expected[6] = {0.0, 0.0, 3.0, -0.16, 0.0, 1.0};
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(out[k], expected[k], 1e-3) << k;
  EXPECT_EQ(sensor->getRayCastedSegmentsPosition(out.data()), 3u);
  EXPECT_NEAR(out[15], 0.16, 1e-3);
}

TEST_F(SensorOverABox, WithoutGeometryOrUniverseNothingHappens) {
  ZyRayCastSensor bare;
  bare.scan();
  EXPECT_EQ(bare.getResults()[0].distance, DBL_MAX);
  EXPECT_EQ(bare.createZyGeometry(), nullptr);
  bare.setUniverse(universe);
  bare.disableCollisionWith(box);
  EXPECT_TRUE(universe->getCollisionRules().empty());
  bare.setUniverse(nullptr);

  ZyTest::LogCapture log;
  sensor->disableCollisionWith(nullptr);
  EXPECT_TRUE(log.contains("ZyRayCastSensor::disableCollisionWith: geometry is null.\n"));
}

// The sensor sinking at 1 m/s over a small block at z 1.5 and a plank that rises at 45 degrees
// from below it up past the sensor: the plank's world box holds the sensor, so its farther hit
// is found first and the block's replaces it. The distance shrinks at the sensor's speed,
// counted once.
TEST_F(SensorOverABox, TheSensorsOwnMotionCountsOnceAgainstTheNearestHit) {
  universe->destroyPart(box->getPart());
  ZyCollisionGeometry* block = addBox(0.0, 0.0, 1.4, false);
  block->setGeometry(new Zy::ZyBox(0.2, 0.2, 0.2));
  auto* plank = new ZyPart();
  universe->addPart(plank);
  plank->setControl(ZyPart::kControlStatic);
  Zy::ZyTransform T;
  const double r = std::sqrt(0.5);
  T.setRotation(ZyRayCastSensor::Vector3(r, 0, r), ZyRayCastSensor::Vector3(0, 1, 0), ZyRayCastSensor::Vector3(-r, 0, r));
  T.setTranslation(1.4, 0.0, 1.6);
  plank->setTransform(T);
  plank->addCollisionGeometry(new ZyCollisionGeometry(new Zy::ZyBox(4.2, 0.1, 0.1)));
  ASSERT_TRUE(sensor->setRange(2.8));
  placeSensor(ZyRayCastSensor::kVolumeBox);
  sensor->getPart()->setLinearVelocity(ZyRayCastSensor::Vector3(0.0, 0.0, -1.0));
  step();
  ASSERT_EQ(sensor->getHandler()->getOtherGeometries().size(), 2u);
  sensor->scan();
  ASSERT_EQ(ray().geometry, block);
  EXPECT_NEAR(ray().distance, 1.5, 1e-3);
  EXPECT_NEAR(ray().velocity, -1.0, 1e-3);
}

// Reshaped in place, then moved to a second universe: the first keeps none of its rules,
// subscriptions or part, the second gathers for it; a geometry taken off its part is forgotten.
TEST_F(SensorOverABox, ASensorMovesBetweenUniversesWhole) {
  placeSensor(ZyRayCastSensor::kVolumePyramid);
  step();
  EXPECT_TRUE(sensor->setRange(2.4));
  sensor->disableCollisionWith(box);
  step();
  sensor->scan();
  EXPECT_EQ(ray().distance, DBL_MAX);

  auto* second = new ZyUniverse(64, 1000, nullptr);
  Zy::ZyFrame::instance()->addUniverse(second);
  auto* ground = new ZyPart();
  second->addPart(ground);
  ground->setControl(ZyPart::kControlStatic);
  auto* floor = new ZyCollisionGeometry(new Zy::ZyBox(4.0, 4.0, 2.0));
  ground->addCollisionGeometry(floor);
  sensor->setUniverse(second);
  EXPECT_TRUE(universe->getCollisionRules().empty());
  EXPECT_EQ(sensor->getPart()->getUniverse(), second);
  step();
  // Beside each universe's fluid updater.
  EXPECT_EQ(universe->getExtensions().size(), 1u) << "the pre-step clearing moved along";
  EXPECT_EQ(second->getExtensions().size(), 2u);
  ASSERT_EQ(sensor->getHandler()->getOtherGeometries().size(), 1u);
  ground->removeCollisionGeometry(floor);
  EXPECT_TRUE(sensor->getHandler()->getOtherGeometries().empty());
  delete floor;
  sensor->scan();
  EXPECT_EQ(ray().distance, DBL_MAX);
  ground->addCollisionGeometry(new ZyCollisionGeometry(new Zy::ZyBox(4.0, 4.0, 2.0)));
  step();
  sensor->scan();
  EXPECT_NEAR(ray().distance, 2.0, 1e-3) << "the top at z 1, 2 m below";
}

// The universe's extensions destroyed under a sensor (its pre-step clearing among them): the
// sensor goes on, clears again once it rejoins, and ends without touching what was destroyed.
TEST_F(SensorOverABox, TheUniversesExtensionsDestroyedUnderTheSensor) {
  placeSensor(ZyRayCastSensor::kVolumeBox);
  step();
  ASSERT_EQ(universe->getExtensions().size(), 2u) << "the clearing and the fluid updater";
  universe->destroyExtensions();
  step();
  step();
  sensor->scan();
  EXPECT_EQ(ray().geometry, box);
  sensor->setUniverse(nullptr);
  sensor->setUniverse(universe);
  EXPECT_EQ(universe->getExtensions().size(), 1u) << "back with the sensor";
  step();
  step();
  EXPECT_EQ(sensor->getHandler()->getOtherGeometries().size(), 1u) << "nothing piles up";
}

// The universe destroys every part, the sensor's among them: the sensor is left without a field
// of view, scans nothing, and ends without touching the part again.
TEST_F(SensorOverABox, TheSensorsPartDestroyedByTheUniverse) {
  placeSensor(ZyRayCastSensor::kVolumeBox);
  step();
  universe->destroyParts();
  EXPECT_EQ(sensor->getPart(), nullptr);
  EXPECT_EQ(sensor->getSensorGeometry(), nullptr);
  EXPECT_EQ(sensor->getSensorShape(), nullptr);
  step();
  sensor->scan();
  EXPECT_EQ(ray().distance, DBL_MAX);
  EXPECT_TRUE(sensor->setRange(2.0));
  EXPECT_EQ(sensor->getOrCreateZyGeometry(), nullptr);
  sensor->disableCollisionWith(box);
  sensor->setUniverse(nullptr);
}

TEST_F(SensorOverABox, TheUniverseEndingFirstLeavesTheSensorWhole) {
  placeSensor(ZyRayCastSensor::kVolumeBox);
  step();
  ZyPart* part = sensor->getPart();
  Zy::ZyFrame::release();  // deletes the universe
  EXPECT_EQ(sensor->getUniverse(), nullptr);
  EXPECT_EQ(part->getUniverse(), nullptr);
  EXPECT_EQ(sensor->getSensorGeometry()->getPart(), part);
  sensor->scan();
  EXPECT_EQ(ray().distance, DBL_MAX);
}

}  // namespace
