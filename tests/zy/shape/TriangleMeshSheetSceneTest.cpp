// A deformable triangle-mesh sheet on a static part of a stepped universe: a bump moves over it
// before every step, the tree is refitted over the moved vertices' box and the shape's owners are
// updated. After each step the tree bounds the sheet, the nodes away from the bump are untouched
// and the space's box of the geometry still holds every vertex.
#include <Zy/ZyCollisionGeometry>
#include <Zy/ZyFrame>
#include <Zy/ZyPart>
#include <Zy/ZyUniverse>
#include <gtest/gtest.h>

#include <vector>

#include "../Qelc/src/space/CxSmallSort.h"
#include "QelcModel.h"
#include "QelcTriangleMesh.h"
#include "support/MeshFixtures.h"
#include "support/MeshTreeChecks.h"
#include "support/TriangleMeshShape.h"

namespace {

using Zy::ZyCollisionGeometry;
using Zy::ZyFrame;
using Zy::ZyPart;
using Zy::ZyTransform;
using Zy::ZyUniverse;

// The box the space sorts the model by: its six markers.
void spaceBox(const QelcModel* model, double lo[3], double hi[3]) {
  auto* space = static_cast<CxSmallSort*>(reinterpret_cast<CxSpace*>(model->space));
  const CxSmallSortRep* rep = space->GetRep(model->spaceIndex);
  for (int k = 0; k < 3; ++k) lo[k] = rep->markers[2 * k].value, hi[k] = rep->markers[2 * k + 1].value;
}

class TriangleMeshSheetSceneTest : public ::testing::Test {
 protected:
  // The shape reaches its collision geometry through its owner list.
  void SetUp() override {
    ZyCollisionGeometry::setAutomaticGeometryOwnerListMaintenance(true);
    universe = new ZyUniverse(2000, 10000, nullptr);
    ZyFrame::instance()->addUniverse(universe);
  }
  void TearDown() override {
    ZyFrame::release();
    ZyCollisionGeometry::setAutomaticGeometryOwnerListMaintenance(false);
  }

  ZyUniverse* universe = nullptr;
};

}  // namespace

// A 32 × 32 sheet of cells 0.25 (deformable tree) on a static part placed at (1, -2, 0.5); a bump
// 0.2 high moves 5 cm along x before each of 120 steps of 1/60 s. The space's box is compared with
// the vertices placed by the part's translation.
TEST_F(TriangleMeshSheetSceneTest, AMovingBumpKeepsTheTreeAndTheSpaceBoxAroundTheSheet) {
  ASSERT_DOUBLE_EQ(ZyFrame::instance()->getTimeStep(), 1.0 / 60.0);
  ZyTest::MeshFixture sheet = ZyTest::gridMesh(32, 32, 0.25);
  auto* shape = new ZyTest::TriangleMeshShape(sheet, 2);
  QelcGeometry* mesh = shape->getQelcGeometry();
  ASSERT_NE(mesh, nullptr);
  const double place[3] = {1.0, -2.0, 0.5};
  auto* part = new ZyPart();
  ZyTransform pose;
  pose.setTranslation(place[0], place[1], place[2]);
  part->setTransform(pose);
  ASSERT_TRUE(universe->addPart(part));
  part->setControl(ZyPart::kControlStatic);
  auto* geometry = new ZyCollisionGeometry(shape);
  ASSERT_TRUE(part->addCollisionGeometry(geometry));
  ASSERT_TRUE(shape->hasOwner(geometry));

  const ZyTest::MovingBump bump{4.0};
  const int nodes = 2 * sheet.count() - 1;
  for (int step = 0; step < 120; ++step) {
    double lo[3], hi[3];
    bump.moveTo(sheet, 1.0 + 0.05 * step, lo, hi);
    const std::vector<BVNode> before = ZyTest::nodesOf(mesh);
    QelcTriangleMeshDeformInBBox(mesh, lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]);
    shape->updateOwners();
    ZyFrame::instance()->step();

    ASSERT_EQ(ZyTest::badNodes(mesh, false), 0) << "step " << step;
    int changed = 0;
    EXPECT_GT(ZyTest::clearNodes(before, mesh, lo, hi, 1e-3, &changed), nodes / 2) << "step " << step;
    EXPECT_EQ(changed, 0) << "step " << step;
    ASSERT_NE(geometry->getQelcModel()->space, nullptr);
    double boxLo[3], boxHi[3];
    spaceBox(geometry->getQelcModel(), boxLo, boxHi);
    int outside = 0;
    for (const lsVec3& v : sheet.vertices) {
      const double p[3] = {v.x + place[0], v.y + place[1], v.z + place[2]};
      for (int k = 0; k < 3; ++k) outside += p[k] < boxLo[k] || p[k] > boxHi[k];
    }
    ASSERT_EQ(outside, 0) << "step " << step << ": space box z " << boxLo[2] << " .. " << boxHi[2];
  }
}
