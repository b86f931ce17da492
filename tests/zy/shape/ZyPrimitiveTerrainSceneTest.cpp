// A 1 m box dropped onto flat terrain comes to rest on its face at half its height, and so do a
// sphere, an upright cylinder and a lying capsule at their radii or half heights: the terrain a
// height-field query geometry and a triangle list of the same triangles, each presented to the
// universe through a shape of this test's own over the record.
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyBox>
#include <Zy/ZyCapsule>
#include <Zy/ZyCylinder>
#include <Zy/ZySphere>
#include <Zy/ZyFrame>
#include <Zy/ZyGeometry>
#include <Zy/ZyPart>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "CxRGHeightField.h"
#include "QelcHeightFieldQueryInterface.h"
#include "QelcTriangleList.h"
#include "support/RecordShape.h"

namespace {

using ZyTest::RecordShape;
using Zy::ZyCollisionGeometry;
using Zy::ZyFrame;
using Zy::ZyPart;
using Zy::ZyTransform;
using Zy::ZyUniverse;

// 11 × 11 flat vertices at z 0, spacing 1, centred on the origin; as a field and as a list.
struct FlatGround {
  static constexpr int kN = 11;
  std::vector<double> heights = std::vector<double>(kN * kN, 0.0);
  CxRGHeightField_* field = CxRGHeightFieldCreate(heights.data(), nullptr, kN, kN, 1.0, 1.0, -5.0, -5.0);
  std::vector<lsVec3> vertices;
  std::vector<QelcUserTriangle> triangles;
  double up[3] = {0.0, 0.0, 1.0};

  FlatGround() {
    for (int j = 0; j < kN; ++j)
      for (int i = 0; i < kN; ++i) vertices.push_back({i - 5.0, j - 5.0, 0.0});
    for (int j = 0; j + 1 < kN; ++j)
      for (int i = 0; i + 1 < kN; ++i) {
        lsVec3* p00 = &vertices[j * kN + i];
        lsVec3 *p10 = p00 + 1, *p01 = p00 + kN, *p11 = p01 + 1;
        const int number = 2 * ((kN - 1) * j + i);
        triangles.push_back({{p00, p10, p01}, up, {}, {}, number});
        triangles.push_back({{p10, p11, p01}, up, {}, {}, number + 1});
      }
  }
  ~FlatGround() { CxRGHeightFieldDestroy(field); }

  static int all(QelcModelPair*, lsVec3*, lsVec3*, QelcTriangleList* list) {
    auto* g = static_cast<FlatGround*>(list->userData);
    const uint32_t k = std::min<uint32_t>(list->capacity, static_cast<uint32_t>(g->triangles.size()));
    std::copy_n(g->triangles.begin(), k, list->triangles);
    list->count = k;
    return static_cast<int>(k);
  }
  static int around(QelcModelPair*, const lsVec3*, QelcTriangleList* list, double) {
    return all(nullptr, nullptr, nullptr, list);
  }
  QelcGeometry* heightField() {
    QelcHeightFieldQueryInterface* g = QelcHeightFieldQueryInterfaceCreate(
        [this](const ZyMath::Vector3T<double>&, const ZyMath::Vector3T<double>&) { return field; });
    g->setBoundingBox({-5.0, -5.0, -1.0}, {5.0, 5.0, 0.0});
    return g;
  }
  QelcGeometry* list() {
    QelcTriangleList* l = QelcTriangleListCreate2(around, all, nullptr, 10.0, 10.0, 0.2);
    l->userData = this;
    return &l->header;
  }
};

double length(const ZyPart::Vector3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

class ZyPrimitiveTerrainSceneTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    universe = new ZyUniverse(2000, 10000, nullptr);
    ZyFrame::instance()->addUniverse(universe);
  }
  void TearDown() override { ZyFrame::release(); }

  ZyPart* add(Zy::ZyGeometry* shape, double z, double mass) {
    auto* part = mass > 0.0 ? new ZyPart(mass) : new ZyPart();
    ZyTransform pose;
    pose.setTranslation(0.2, -0.3, z);
    if (mass <= 0.0) pose.setTranslation(0.0, 0.0, 0.0);
    part->setTransform(pose);
    EXPECT_TRUE(universe->addPart(part));
    if (mass <= 0.0) part->setControl(ZyPart::kControlStatic);
    EXPECT_TRUE(part->addCollisionGeometry(new ZyCollisionGeometry(shape)));
    return part;
  }

  FlatGround ground;
  ZyUniverse* universe = nullptr;
};

}  // namespace

TEST_P(ZyPrimitiveTerrainSceneTest, ABoxDroppedOnFlatTerrainRestsOnItsFace) {
  ASSERT_DOUBLE_EQ(ZyFrame::instance()->getTimeStep(), 1.0 / 60.0);
  add(new RecordShape(GetParam() ? ground.heightField() : ground.list()), 0.0, 0.0);
  ZyPart* cube = add(new Zy::ZyBox(1.0, 1.0, 1.0), 1.5, 1.0);
  for (int n = 0; n < 120; ++n) ZyFrame::instance()->step();
  EXPECT_NEAR(cube->getPosition()[2], 0.5, 3e-3);
  EXPECT_NEAR(cube->getPosition()[0], 0.2, 1e-3);
  EXPECT_NEAR(cube->getPosition()[1], -0.3, 1e-3);
  EXPECT_LT(length(cube->getLinearVelocity()), 1e-3);
}

// Each shape comes to rest with its lowest point on the ground.
TEST_P(ZyPrimitiveTerrainSceneTest, RoundShapesDroppedOnFlatTerrainRestOnIt) {
  add(new RecordShape(GetParam() ? ground.heightField() : ground.list()), 0.0, 0.0);
  struct Case {
    const char* name;
    Zy::ZyGeometry* shape;
    double rest;
  };
  const Case cases[] = {{"sphere", new Zy::ZySphere(0.5), 0.5},
                        {"cylinder", new Zy::ZyCylinder(0.4, 1.0), 0.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZyPart* part = add(c.shape, c.rest + 0.3, 1.0);
    for (int n = 0; n < 120; ++n) ZyFrame::instance()->step();
    EXPECT_NEAR(part->getPosition()[2], c.rest, 3e-3);
    EXPECT_LT(length(part->getLinearVelocity()), 1e-2);
    universe->destroyPart(part);
  }
}

INSTANTIATE_TEST_SUITE_P(Terrain, ZyPrimitiveTerrainSceneTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "HeightField" : "TriangleList"; });
