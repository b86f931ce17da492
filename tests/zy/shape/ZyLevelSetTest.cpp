// The level set's CSG tree, generations, change bookkeeping, saved state and mass properties of
// an empty surface.
#include <Zy/ZyFrame>
#include <Zy/ZyLevelSetSDF>
#include <gtest/gtest.h>

#include <cstring>

#include "support/LogCapture.h"

namespace {

using Zy::ZyCoord3D;
using Zy::ZyHashGrid3D;
using Zy::ZyLevelSet;
using Zy::ZyLevelSetSDF;
using Vec3 = ZyLevelSet::Vec3;
using MicroCell = ZyHashGrid3D::MicroCell;
using CSGBoolean = ZyLevelSet::CSGBoolean;
using CSGGeometry = ZyLevelSet::CSGGeometry;

constexpr uint32_t kN[3] = {4, 4, 4};

class LevelSetTree : public ::testing::Test {
 protected:
  void TearDown() override { Zy::ZyFrame::release(); }

  // Writes v at every vertex of the macro cell at (0, 0, 0) of array id.
  void fill(size_t id, float v) {
    ZyHashGrid3D::MacroCell* m = levelSet.getGrid()->getOrCreateMacroCell(ZyCoord3D(0, 0, 0));
    const size_t count = m->vertexData[id].getCount();
    for (size_t i = 0; i < count; ++i) std::memcpy(m->vertexData[id].element(i), &v, sizeof v);
  }
  const MicroCell* cell0() { return levelSet.getGrid()->getOrCreateMacroCell(ZyCoord3D(0, 0, 0))->microCellAt(1, 1, 1); }

  ZyLevelSetSDF levelSet{kN, 1.0, 8, Vec3(0, 0, 0)};
};

TEST_F(LevelSetTree, GenerationsStartAtOneAndEverySettingFlushes) {
  EXPECT_EQ(levelSet.getGeneration(), 1u);
  EXPECT_EQ(levelSet.getPreviousGeneration(), 0u);
  EXPECT_DOUBLE_EQ(levelSet.getMergeVertexEpsilon(), 0.2);
  levelSet.setIsoLevel(0.5);
  EXPECT_EQ(levelSet.getGeneration(), 2u);
  EXPECT_EQ(levelSet.getPreviousGeneration(), 1u);
  levelSet.setComputeMateAngles(false);
  EXPECT_EQ(levelSet.getGeneration(), 3u);
  levelSet.update();  // nothing reported since: unchanged
  EXPECT_EQ(levelSet.getGeneration(), 3u);
  EXPECT_EQ(levelSet.getPreviousGeneration(), 2u);
}

TEST_F(LevelSetTree, BooleanNodesCombineTheirChildren) {
  // a = -1, b = -2 everywhere.
  struct Case {
    uint32_t op;
    float expected;
  } cases[] = {{0, -2.0f}, {1, 2.0f}, {2, -1.0f}, {7, -2.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    CSGGeometry* a = levelSet.createCSGGeometry();
    CSGGeometry* b = levelSet.createCSGGeometry();
    fill(a->getDataId(), -1.0f);
    fill(b->getDataId(), -2.0f);
    ZyTest::LogCapture log;
    auto* node = new CSGBoolean(static_cast<ZyLevelSet::eBooleanOpType>(c.op));
    EXPECT_EQ(log.contains("ZyLevelSet::CSGBoolean::CONSTRUCTOR: given operation type is invalid.\n", Zy::kLogError),
              c.op > 2);
    EXPECT_EQ(node->getOperationType(), c.op > 2 ? ZyLevelSet::kBooleanUnion : c.op);
    ASSERT_TRUE(node->setChild(0, a));
    ASSERT_TRUE(node->setChild(1, b));
    float eight[8];
    node->traverse(cell0(), eight);
    for (float v : eight) EXPECT_EQ(v, c.expected);
    EXPECT_EQ(node->traverse(cell0(), 5u), c.expected);
    levelSet.setCSGTree(node);
  }
}

TEST_F(LevelSetTree, SetOperationTypeStoresTheType) {
  CSGBoolean node(ZyLevelSet::kBooleanUnion);
  node.setOperationType(ZyLevelSet::kBooleanIntersection);
  EXPECT_EQ(node.getOperationType(), ZyLevelSet::kBooleanIntersection);
}

TEST_F(LevelSetTree, MisplacedChildrenAreRefused) {
  CSGBoolean first(ZyLevelSet::kBooleanUnion), second(ZyLevelSet::kBooleanUnion);
  auto* leaf = new CSGGeometry(0);
  ASSERT_TRUE(first.setChild(1, leaf));
  ZyTest::LogCapture log;
  EXPECT_FALSE(first.setChild(0, leaf));
  EXPECT_TRUE(log.contains("CSGBoolean::setChild: given child node is already a child of this node.\n"));
  EXPECT_FALSE(second.setChild(0, leaf));
  EXPECT_TRUE(log.contains("CSGBoolean::setChild: given child node must be removed from its parent first.\n"));
  EXPECT_EQ(second.getChild(0), nullptr);
  EXPECT_FALSE(second.setChild(0, nullptr));
  EXPECT_TRUE(log.contains("ZyLevelSet::CSGBoolean::setChild: given child node is null.\n"));
  first.removeChild(1);
  EXPECT_EQ(leaf->getParent(), nullptr);
  EXPECT_TRUE(second.setChild(0, leaf));
  EXPECT_EQ(second.getChild(0), leaf);
  EXPECT_EQ(first.getChild(1), nullptr);
}

TEST_F(LevelSetTree, AVertexReportedTwiceIsLoggedAndCountedOnce) {
  ZyLevelSet::DeformationLog log;
  ASSERT_TRUE(levelSet.addDeformationLog(&log));
  const MicroCell* cell = cell0();
  levelSet.notifyDeformation(cell, MicroCell::kVertex111);
  levelSet.notifyDeformation(cell, MicroCell::kVertex111);
  EXPECT_EQ(log.entries.size(), 1u);
  EXPECT_EQ(levelSet.getChangedMacroCellCount(), 1u);
  EXPECT_TRUE(levelSet.isDeformed());
  const uint32_t before = levelSet.getGeneration();
  levelSet.update();
  EXPECT_EQ(levelSet.getGeneration(), before + 1);
  EXPECT_FALSE(levelSet.isDeformed());
  ASSERT_EQ(levelSet.getModifiedMacroCells().size(), 1u);
  EXPECT_EQ(levelSet.getModifiedMacroCells()[0], ZyCoord3D(0, 0, 0));
  EXPECT_EQ(levelSet.getChangedMacroCellCount(), 0u);
}

TEST_F(LevelSetTree, AMacroCornerVertexTouchesEightBlocksAndStampsEveryCopy) {
  ZyHashGrid3D* grid = levelSet.getGrid();
  for (int x = 0; x < 2; ++x)
    for (int y = 0; y < 2; ++y)
      for (int z = 0; z < 2; ++z) grid->getOrCreateMacroCell(ZyCoord3D(x, y, z));
  levelSet.flushCache();  // stamps start at 0; now generation 2
  const MicroCell* corner = grid->getMacroCell(ZyCoord3D(0, 0, 0))->microCellAt(3, 3, 3);
  levelSet.notifyDeformation(corner, MicroCell::kVertex111);
  EXPECT_EQ(levelSet.getChangedMacroCellCount(), 8u);
  levelSet.update();
  EXPECT_EQ(levelSet.getModifiedMacroCells().size(), 8u);
  // The copy in (1, 1, 1) is its vertex 0 of micro cell (0, 0, 0).
  ZyHashGrid3D::MacroCell* far = grid->getMacroCell(ZyCoord3D(1, 1, 1));
  uint32_t stamp;
  std::memcpy(&stamp, far->vertexData[levelSet.getStampArrayId()].element(far->microCellAt(0, 0, 0)->vertexIndex[0]),
              sizeof stamp);
  EXPECT_EQ(stamp, 2u);
}

TEST_F(LevelSetTree, RestoreEmptiesTheLogsAndFlushes) {
  ZyLevelSet::DeformationLog log;
  levelSet.addDeformationLog(&log);
  levelSet.saveState();
  levelSet.notifyDeformation(cell0(), MicroCell::kVertex000);
  const uint32_t generation = levelSet.getGeneration();
  levelSet.restoreState();
  EXPECT_TRUE(log.entries.empty());
  EXPECT_TRUE(log.reset);
  EXPECT_EQ(levelSet.getPreviousGeneration(), generation);
  EXPECT_EQ(levelSet.getGeneration(), generation + 1);
}

TEST_F(LevelSetTree, NoSurfaceHasZeroMassProperties) {
  levelSet.setCSGTree(levelSet.createCSGGeometry());  // every value w: nothing inside
  levelSet.getGrid()->getOrCreateMacroCell(ZyCoord3D(0, 0, 0));
  Vec3 com(9, 9, 9);
  double inertia[3][3];
  double volume = 9.0;
  levelSet.computeMassProperties(&com, inertia, &volume);
  EXPECT_EQ(volume, 0.0);
  EXPECT_EQ(com, Vec3(0, 0, 0));
  for (auto& row : inertia)
    for (double v : row) EXPECT_EQ(v, 0.0);
}

TEST_F(LevelSetTree, ClassTypes) {
  EXPECT_EQ(levelSet.getExactClassType(), 412);
  EXPECT_TRUE(levelSet.isOfClassType(411));
  EXPECT_TRUE(levelSet.isOfClassType(Zy::ZyGeometry::getStaticClassType()));
  EXPECT_STREQ(levelSet.getClassName(), "ZyLevelSetSDF");
  EXPECT_EQ(Zy::ZyGeometry::getDefaultRequestID(&levelSet), 1);
  ZyTest::LogCapture log;
  EXPECT_EQ(levelSet.clone(), &levelSet);
  EXPECT_TRUE(log.contains("ZyLevelSetSDF::clone: cloning of a ZyLevelSetSDF is not implemented, it will be shared.\n"));
}

}  // namespace
