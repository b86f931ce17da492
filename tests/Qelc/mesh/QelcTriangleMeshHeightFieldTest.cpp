// A triangle mesh against a height field through the dispatch: the triangle numbers contacts
// carry, disabled cells, a moved and turned field, touch-only requests and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "CxRGHeightField.h"
#include "QelcHeightFieldQueryInterface.h"
#include "QelcTriangleMesh.h"
#include "QelcTriangleMeshHeightField.h"
#include "support/LogCapture.h"
#include "support/MeshFixtures.h"
#include "support/MeshPairSupport.h"
#include "support/QelcPairTestSupport.h"

namespace {

using ZyTest::MeshFixture;
using ZyTest::MeshPair;
using ZyTest::placedAt;

// 5 × 5 flat vertices at z 0, spacing 1, from the origin: 4 × 4 cells, C = 5.
struct Field {
  static constexpr int kN = 5;
  std::vector<double> heights = std::vector<double>(kN * kN, 0.0);
  bool disabled[(kN - 1) * (kN - 1)] = {};
  CxRGHeightField_* patch = CxRGHeightFieldCreate(heights.data(), nullptr, kN, kN, 1.0, 1.0, 0.0, 0.0);
  ~Field() { CxRGHeightFieldDestroy(patch); }
  QelcGeometry* make() {
    QelcHeightFieldQueryInterface* g = QelcHeightFieldQueryInterfaceCreate(
        [this](const ZyMath::Vector3T<double>&, const ZyMath::Vector3T<double>&) { return patch; });
    g->setBoundingBox({0.0, 0.0, -1.0}, {4.0, 4.0, 0.0});
    return g;
  }
};

// A small vertical triangle across z = 0 about (x, y), facing -y.
MeshFixture spikeAt(double x, double y) {
  return ZyTest::oneTriangleMesh({x - 0.1, y, -0.1}, {x + 0.1, y, -0.1}, {x, y, 0.2});
}

class QelcTriangleMeshHeightFieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZyTest::startCollisionWithMeshTypes();
    QelcHeightFieldQueryInterfaceRegisterType();
    QelcTriangleMeshHeightFieldQueryInterfaceRegisterInteraction();
  }
  void TearDown() override { QelcTerm(); }
  std::unique_ptr<MeshPair> pairOf(MeshFixture& mesh, const lsTransform& pose, const lsTransform& fieldPose) {
    return std::make_unique<MeshPair>(mesh.makeMesh(), pose, field.make(), fieldPose);
  }
  Field field;
};

}  // namespace

// A spike piercing one triangle of cell (i, j): every contact carries the mesh's triangle 0 and
// the field's triangle 2·(j·(C − 1) + i) + t, with the field's normal, up.
TEST_F(QelcTriangleMeshHeightFieldTest, ContactsCarryTheFieldsTriangleNumber) {
  struct Row {
    double x, y;  // within cell (2, 1): triangle 0 below the cell's diagonal, 1 above
    int number;
  };
  const Row rows[] = {{2.3, 1.3, 2 * (1 * 4 + 2) + 0}, {2.7, 1.8, 2 * (1 * 4 + 2) + 1}, {0.3, 3.2, 2 * (3 * 4 + 0)}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.number);
    MeshFixture spike = spikeAt(r.x, r.y);
    auto p = pairOf(spike, placedAt(0, 0, 0), placedAt(0, 0, 0));
    ASSERT_EQ(p->intersect(), 1);
    ASSERT_GT(p->result.contactCount, 0);
    for (int k = 0; k < p->result.contactCount; ++k) {
      const QelcContact& c = p->result.contacts[k];
      EXPECT_EQ(c.index1, 0);
      EXPECT_EQ(c.index2, r.number);
      EXPECT_NEAR(c.normal.z, 1.0, 1e-12);
      EXPECT_NEAR(c.separation, -0.1, 1e-12);
      EXPECT_EQ(c.surfaceIndex, -1);
    }
  }
}

// The field moved to (10, -3, 2) and turned a quarter about x: the contacts come back in the world,
// on the field's surface with its turned normal.
TEST_F(QelcTriangleMeshHeightFieldTest, AMovedFieldGivesWorldContacts) {
  const lsTransform fieldPose = QelcPairTest::turned({1, 0, 0}, M_PI / 2, {10, -3, 2});
  MeshFixture spike = spikeAt(2.3, 1.3);
  // The spike placed with the field: the field's pose on the spike's own.
  auto p = pairOf(spike, fieldPose, fieldPose);
  ASSERT_EQ(p->intersect(), 1);
  ASSERT_GT(p->result.contactCount, 0);
  lsVec3 up;
  fieldPose.transformWithoutTranslate({0, 0, 1}, up);
  for (int k = 0; k < p->result.contactCount; ++k) {
    const QelcContact& c = p->result.contacts[k];
    EXPECT_NEAR(c.normal.x, up.x, 1e-12);
    EXPECT_NEAR(c.normal.y, up.y, 1e-12);
    EXPECT_NEAR(c.normal.z, up.z, 1e-12);
    lsVec3 local;
    fieldPose.inverseTransform(c.position, local);
    EXPECT_NEAR(local.z, 0.0, 1e-12);
    EXPECT_NEAR(local.y, 1.3, 1e-12);
  }
  EXPECT_NEAR(p->result.normal.y, up.y, 1e-12);
}

// Every cell disabled: nothing, and the contacts normal (1, 0, 0).
TEST_F(QelcTriangleMeshHeightFieldTest, AllCellsDisabledGiveNothing) {
  for (bool& d : field.disabled) d = true;
  CxRGHeightFieldSetCellsDisabledArray(field.patch, field.disabled);
  MeshFixture cube = ZyTest::cubeMesh(0.5);
  auto p = pairOf(cube, placedAt(2, 2, 0.45), placedAt(0, 0, 0));
  EXPECT_EQ(p->intersect(), 0);
  EXPECT_EQ(p->result.contactCount, 0);
  EXPECT_EQ(p->result.normal.x, 1.0);
  EXPECT_EQ(p->result.normal.y, 0.0);
  EXPECT_EQ(p->result.normal.z, 0.0);
}

// A request for no contacts: 1 at the first crossing, none kept; above the field: 0.
TEST_F(QelcTriangleMeshHeightFieldTest, TouchOnlyAnswersWithoutContacts) {
  MeshFixture cube = ZyTest::cubeMesh(0.5);
  auto p = pairOf(cube, placedAt(2, 2, 0.45), placedAt(0, 0, 0));
  p->request.contactMaxCount = 0;
  EXPECT_EQ(p->intersect(), 1);
  EXPECT_EQ(p->result.contactCount, 0);
  EXPECT_EQ(p->result.groupCount, 0);
  p->poseA = placedAt(2, 2, 0.6);
  EXPECT_EQ(p->intersect(), 0);
}

// Refused at debug level with 0, the result untouched: an unbuilt mesh, a field first.
TEST_F(QelcTriangleMeshHeightFieldTest, BadInputIsRefused) {
  MeshFixture cube = ZyTest::cubeMesh(0.5);
  QelcGeometry* unbuilt = CxTriangleMeshCreate(12, 0);
  CxTriangleMeshLinkData(unbuilt, cube.corners.data(), cube.normalArray(), cube.count());
  MeshPair p(unbuilt, placedAt(2, 2, 0.45), field.make(), placedAt(0, 0, 0));
  p.result.contactCount = 7;
  ZyTest::LogCapture log(Zy::kLogDebug);
  EXPECT_EQ(QelcTriangleMeshHeightFieldQueryInterfaceIntersect(&p.pair, &p.result), 0);
  EXPECT_TRUE(log.contains("QelcTriangleMeshHeightFieldQueryInterfaceIntersect: The mesh is unbuilt or empty.\n"));
  EXPECT_EQ(p.result.contactCount, 7);
  MeshPair reversed(field.make(), placedAt(0, 0, 0), cube.makeMesh(), placedAt(2, 2, 0.45));
  reversed.result.contactCount = 7;
  EXPECT_EQ(QelcTriangleMeshHeightFieldQueryInterfaceIntersect(&reversed.pair, &reversed.result), 0);
  EXPECT_EQ(reversed.result.contactCount, 7);
}
