// A 1 m cube mesh (12 triangles, mass 1, friction 0.5) dropped with its centre 1 m up comes to rest
// on its face at z 0.5 on static floors made of triangles: a two-triangle mesh (one-normal mesh-mesh mode), an
// 8 × 8 grid of 2 m cells (128 triangles, regular mode) and a flat height field of 2 m cells. A
// 320-triangle sphere of radius 0.5 dropped on a 64 × 64 grid lies still, none of its vertices
// sunk by more than 2 mm. Without friction the cube stays put on the grid.
#include <gtest/gtest.h>

#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyFrame>
#include <Zy/ZyGeometry>
#include <Zy/ZyMaterial>
#include <Zy/ZyPart>
#include <Zy/ZyUniverse>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "CxRGHeightField.h"
#include "QelcHeightFieldQueryInterface.h"
#include "support/BridgeScene.h"
#include "support/MeshFixtures.h"
#include "support/RecordShape.h"
#include "support/TriangleMeshShape.h"

namespace {

using Zy::ZyCollisionGeometry;
using Zy::ZyFrame;
using Zy::ZyPart;
using Zy::ZyTransform;
using Zy::ZyUniverse;
using ZyTest::RecordShape;
using ZyTest::at;

double length(const ZyPart::Vector3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// 9 × 9 flat vertices at z 0, spacing 2, centred on the origin.
struct FlatField {
  static constexpr int kN = 9;
  std::vector<double> heights = std::vector<double>(kN * kN, 0.0);
  CxRGHeightField_* patch = CxRGHeightFieldCreate(heights.data(), nullptr, kN, kN, 2.0, 2.0, -8.0, -8.0);
  ~FlatField() { CxRGHeightFieldDestroy(patch); }
  QelcGeometry* make() {
    QelcHeightFieldQueryInterface* g = QelcHeightFieldQueryInterfaceCreate(
        [this](const ZyMath::Vector3T<double>&, const ZyMath::Vector3T<double>&) { return patch; });
    g->setBoundingBox({-8.0, -8.0, -1.0}, {8.0, 8.0, 0.0});
    return g;
  }
};

class TriangleMeshMeshSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    universe = new ZyUniverse(2000, 10000, nullptr);
    ZyFrame::instance()->addUniverse(universe);
    rough = new Zy::ZyMaterial;
    rough->setFrictionModel(Zy::ZyMaterialBase::kFrictionAxisLinear, Zy::ZyMaterialBase::kFrictionModelScaledBox);
    rough->setFrictionCoefficient(Zy::ZyMaterialBase::kFrictionAxisLinear, 0.5);
  }
  void TearDown() override { ZyFrame::release(); }

  ZyPart* add(Zy::ZyGeometry* shape, const ZyTransform& pose, double mass, Zy::ZyMaterial* material = nullptr) {
    auto* part = mass > 0.0 ? new ZyPart(mass) : new ZyPart();
    part->setTransform(pose);
    EXPECT_TRUE(universe->addPart(part));
    if (mass <= 0.0) part->setControl(ZyPart::kControlStatic);
    EXPECT_TRUE(part->addCollisionGeometry(new ZyCollisionGeometry(shape, material ? material : rough.get())));
    return part;
  }
  void run(double seconds) {
    const int steps = int(std::lround(seconds * 60.0));
    for (int n = 0; n < steps; ++n) ZyFrame::instance()->step();
  }

  ZyUniverse* universe = nullptr;
  Zy::ZySmartPtr<Zy::ZyMaterial> rough;
};

}  // namespace

TEST_F(TriangleMeshMeshSceneTest, ACubeMeshRestsOnTriangleFloors) {
  ASSERT_DOUBLE_EQ(ZyFrame::instance()->getTimeStep(), 1.0 / 60.0);
  struct Row {
    const char* name;
    std::function<Zy::ZyGeometry*()> floor;
    ZyTransform pose;
    double x, y;  // where the cube falls
  };
  ZyTest::MeshFixture twoTriangles = ZyTest::floorMesh();
  ZyTest::MeshFixture grid = ZyTest::gridMesh(8, 8, 2.0);
  ASSERT_EQ(grid.count(), 128);
  FlatField field;
  const Row rows[] = {
      {"two-triangle floor", [&] { return new ZyTest::TriangleMeshShape(twoTriangles); }, at(0, 0, 0), 0.1, -0.2},
      {"8 x 8 grid of 2 m", [&] { return new ZyTest::TriangleMeshShape(grid); }, at(-8, -8, 0), 0.7, -0.4},
      {"flat height field of 2 m", [&] { return new RecordShape(field.make()); }, at(0, 0, 0), 0.7, -0.4},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TearDown();
    SetUp();
    ZyTest::MeshFixture cubeFixture = ZyTest::cubeMesh(0.5);
    add(r.floor(), r.pose, 0.0);
    ZyPart* cube = add(new ZyTest::TriangleMeshShape(cubeFixture), at(r.x, r.y, 1.0), 1.0);
    run(2.0);
    EXPECT_NEAR(cube->getPosition()[2], 0.5, 2e-3);
    EXPECT_NEAR(cube->getPosition()[0], r.x, 5e-3);
    EXPECT_NEAR(cube->getPosition()[1], r.y, 5e-3);
    EXPECT_LT(length(cube->getLinearVelocity()), 1e-3);
    EXPECT_LT(length(cube->getAngularVelocity()), 1e-3);
    TearDown();
    SetUp();
  }
}

TEST_F(TriangleMeshMeshSceneTest, ASphereMeshLiesStillOnAFineGrid) {
  ZyTest::MeshFixture grid = ZyTest::gridMesh(64, 64, 0.125);
  ZyTest::MeshFixture sphere = ZyTest::icosphereMesh(2, 0.5);
  ASSERT_EQ(sphere.count(), 320);
  add(new ZyTest::TriangleMeshShape(grid), at(-4, -4, 0), 0.0);
  ZyPart* ball = add(new ZyTest::TriangleMeshShape(sphere), at(0.3, 0.1, 1.0), 1.0);
  run(4.0);
  EXPECT_LT(length(ball->getLinearVelocity()), 1e-3);
  EXPECT_LT(length(ball->getAngularVelocity()), 1e-3);
  const ZyTransform pose = ball->getTransform();
  double lowest = 1e9;
  for (const lsVec3& v : sphere.vertices) {
    const ZyTransform::Vector3 w = pose.transformPoint(ZyTransform::Vector3(v.x, v.y, v.z));
    lowest = std::fmin(lowest, w[2]);
  }
  EXPECT_GT(lowest, -2e-3);
}

// Without friction nothing but the normals holds the cube: where its sides cross the grid's
// seams between coplanar triangles the contact normals must still be the floor's. It falls
// across a seam, onto a grid vertex and across a cell's diagonal.
TEST_F(TriangleMeshMeshSceneTest, AFrictionlessCubeMeshStaysPutOnAGrid) {
  const double places[][2] = {{0.7, -0.4}, {0.0, 0.0}, {0.01, 0.02}, {1.1, 0.8}};
  for (const auto& xy : places) {
    SCOPED_TRACE(testing::Message() << "at " << xy[0] << ", " << xy[1]);
    TearDown();
    SetUp();
    ZyTest::MeshFixture grid = ZyTest::gridMesh(8, 8, 2.0);
    ZyTest::MeshFixture cubeFixture = ZyTest::cubeMesh(0.5);
    Zy::ZySmartPtr<Zy::ZyMaterial> smooth = new Zy::ZyMaterial;
    add(new ZyTest::TriangleMeshShape(grid), at(-8, -8, 0), 0.0, smooth.get());
    ZyPart* cube = add(new ZyTest::TriangleMeshShape(cubeFixture), at(xy[0], xy[1], 1.0), 1.0, smooth.get());
    run(2.0);
    EXPECT_NEAR(cube->getPosition()[2], 0.5, 2e-3);
    EXPECT_NEAR(cube->getPosition()[0], xy[0], 5e-3);
    EXPECT_NEAR(cube->getPosition()[1], xy[1], 5e-3);
    EXPECT_LT(length(cube->getLinearVelocity()), 1e-3);
    EXPECT_LT(length(cube->getAngularVelocity()), 1e-3);
  }
}
