// The level set's CSG tree, generations, change bookkeeping, saved state and mass properties of
// an empty surface.
#include <Zy/ZyFrame>
#include <Zy/ZyLevelSetSDF>
#include <Zy/ZySmartPtr>
#include <Zy/ZySphere>
#include <gtest/gtest.h>

#include <cstring>

#include "support/DumpText.h"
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

// Four micro cells along each axis, so cell indices run from 0 to 3 and vertex positions in a
// block from 0 to 4.
constexpr uint32_t kN[3] = {4, 4, 4};

// Shares one small level set among the tree, bookkeeping and mass tests. TearDown runs before the
// members are destroyed, so the frame singleton is released while levelSet still exists.
class LevelSetTree : public ::testing::Test {
 protected:
  void TearDown() override { Zy::ZyFrame::release(); }

  // Writes v at every vertex of the macro cell at (0, 0, 0) of array id.
  void fill(size_t id, float v) {
    // Repeated calls reach the same block, so the arrays of two leaves can be filled one after the
    // other and then read through one cell.
    ZyHashGrid3D::MacroCell* m = levelSet.getGrid()->getOrCreateMacroCell(ZyCoord3D(0, 0, 0));
    const size_t count = m->vertexData[id].getCount();
    // Array elements are reached as raw storage, so the float is copied in bytewise.
    for (size_t i = 0; i < count; ++i) std::memcpy(m->vertexData[id].element(i), &v, sizeof v);
  }
  // Cell (1, 1, 1) has its corners at positions 1 and 2 on each axis, away from the block's
  // borders at 0 and 4. A report on one of its vertices therefore concerns a single block.
  const MicroCell* cell0() { return levelSet.getGrid()->getOrCreateMacroCell(ZyCoord3D(0, 0, 0))->microCellAt(1, 1, 1); }

  ZyLevelSetSDF levelSet{kN, 1.0, 8, Vec3(0, 0, 0)};
};

TEST_F(LevelSetTree, GenerationsStartAtOneAndEverySettingFlushes) {
  EXPECT_EQ(levelSet.getGeneration(), 1u);
  EXPECT_EQ(levelSet.getPreviousGeneration(), 0u);
  EXPECT_DOUBLE_EQ(levelSet.getMergeVertexEpsilon(), 0.2);
  // A setter advances the generation by itself, with no update() in between, and the previous
  // generation follows one behind: 1 and 0 become 2 and 1.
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
    // Kept as a plain number so that the invalid 7 can be cast too. With a = -1 and b = -2, union
    // is min(a, b) = -2, subtraction is max(a, -b) = 2 and intersection is max(a, b) = -1. Type 7
    // falls back to union and gives -2.
    uint32_t op;
    float expected;
  } cases[] = {{0, -2.0f}, {1, 2.0f}, {2, -1.0f}, {7, -2.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    CSGGeometry* a = levelSet.createCSGGeometry();
    CSGGeometry* b = levelSet.createCSGGeometry();
    fill(a->getDataId(), -1.0f);
    fill(b->getDataId(), -2.0f);
    // A new capture for each case, so an error logged for one type cannot satisfy the check of the
    // next.
    ZyTest::LogCapture log;
    auto* node = new CSGBoolean(static_cast<ZyLevelSet::eBooleanOpType>(c.op));
    EXPECT_EQ(log.contains("ZyLevelSet::CSGBoolean::CONSTRUCTOR: given operation type is invalid.\n", Zy::kLogError),
              c.op > 2);
    EXPECT_EQ(node->getOperationType(), c.op > 2 ? ZyLevelSet::kBooleanUnion : c.op);
    ASSERT_TRUE(node->setChild(0, a));
    ASSERT_TRUE(node->setChild(1, b));
    float eight[8];
    // The two overloads, all eight corners at once and one corner by index, have to agree.
    node->traverse(cell0(), eight);
    for (float v : eight) EXPECT_EQ(v, c.expected);
    EXPECT_EQ(node->traverse(cell0(), 5u), c.expected);
    // Hands the node and its leaves to the level set, which is why nothing here deletes them. The
    // next case replaces this tree.
    levelSet.setCSGTree(node);
  }
}

// A missing child reads as outside (the widest band): union and subtraction keep the other
// side, intersection is empty.
TEST_F(LevelSetTree, AMissingChildReadsAsOutside) {
  const float out = ZyLevelSet::kMaxDistanceFieldValue;
  struct Case {
    // The expected values follow from putting the large value out in place of the missing side.
    // Subtraction without a second child is max(-1, -out) = -1, without a first child max(out, 2)
    // = out, and intersection is max(-1, out) = out.
    uint32_t op;
    bool first, second;
    float expected;
  } cases[] = {{0, true, false, -1.0f}, {1, true, false, -1.0f}, {2, true, false, out},
               {0, false, true, -2.0f}, {1, false, true, out},   {2, false, true, out},
               {0, false, false, out}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.op << " " << c.first << c.second);
    // This node never becomes the level set's tree. Traversal needs just the cell and the leaves'
    // data ids.
    CSGBoolean node(static_cast<ZyLevelSet::eBooleanOpType>(c.op));
    if (c.first) {
      CSGGeometry* a = levelSet.createCSGGeometry();
      fill(a->getDataId(), -1.0f);
      ASSERT_TRUE(node.setChild(0, a));
    }
    if (c.second) {
      CSGGeometry* b = levelSet.createCSGGeometry();
      fill(b->getDataId(), -2.0f);
      ASSERT_TRUE(node.setChild(1, b));
    }
    float eight[8];
    node.traverse(cell0(), eight);
    for (float v : eight) EXPECT_EQ(v, c.expected);
    EXPECT_EQ(node.traverse(cell0(), 3u), c.expected);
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
  // Slot 1 is taken first, so the refusal below concerns the free slot 0: what counts is the
  // child's present parent, not whether the slot is empty.
  ASSERT_TRUE(first.setChild(1, leaf));
  ZyTest::LogCapture log;
  EXPECT_FALSE(first.setChild(0, leaf));
  EXPECT_TRUE(log.contains("CSGBoolean::setChild: given child node is already a child of this node.\n"));
  EXPECT_FALSE(second.setChild(0, leaf));
  EXPECT_TRUE(log.contains("CSGBoolean::setChild: given child node must be removed from its parent first.\n"));
  // A refused call leaves the slot as it was.
  EXPECT_EQ(second.getChild(0), nullptr);
  EXPECT_FALSE(second.setChild(0, nullptr));
  EXPECT_TRUE(log.contains("ZyLevelSet::CSGBoolean::setChild: given child node is null.\n"));
  // Removing a child detaches it without destroying it. Its parent becomes null, which is what
  // lets the other node accept it next.
  first.removeChild(1);
  EXPECT_EQ(leaf->getParent(), nullptr);
  EXPECT_TRUE(second.setChild(0, leaf));
  EXPECT_EQ(second.getChild(0), leaf);
  EXPECT_EQ(first.getChild(1), nullptr);
}

// Trees that would loop or read past the grid's arrays are refused; the caller keeps the nodes.
TEST_F(LevelSetTree, CyclesAndUnknownLeavesAreRefused) {
  auto* top = new CSGBoolean(ZyLevelSet::kBooleanUnion);
  auto* middle = new CSGBoolean(ZyLevelSet::kBooleanUnion);
  ASSERT_TRUE(top->setChild(0, middle));
  ZyTest::LogCapture log(Zy::kLogDebug);
  auto* detached = new CSGBoolean(ZyLevelSet::kBooleanUnion);
  ASSERT_TRUE(detached->setChild(1, levelSet.createCSGGeometry()));
  // A node as its own child is the shortest cycle. The next call tries a longer one, through the
  // parent link from middle to top; either would make a traversal recurse without end.
  EXPECT_FALSE(detached->setChild(0, detached));
  EXPECT_FALSE(middle->setChild(1, top)) << "top is above middle";
  EXPECT_TRUE(log.contains("ZyLevelSet::CSGBoolean::setChild: a node cannot be a child of itself or of its subtree.\n"));
  EXPECT_EQ(top->getParent(), nullptr);

  // Valid ids end at the array count minus one, so this one lies past the last array.
  const size_t unknown = levelSet.getGrid()->getVertexDataArrayCount() + 3;
  struct Case {
    const char* name;
    ZyLevelSet::CSGNode* root;
  } cases[] = {{"a leaf past the arrays", new CSGGeometry(unknown)}, {"a child as root", middle}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case because the size check below expects exactly one message from the
    // refusal.
    log.clear();
    // The first root names an array the grid lacks. The second still has top as its parent, so it
    // cannot be a root as well.
    levelSet.setCSGTree(c.root);
    EXPECT_EQ(levelSet.getCSGTree(), nullptr);
    EXPECT_EQ(log.size(), 1u);
  }
  // The refused leaf still belongs to the test and is deleted here. The other root, middle, stays
  // a child of top and must not be deleted on its own.
  delete cases[0].root;
  // The refused setChild calls above did no damage: both trees are still accepted, the second
  // taking the place of the first.
  levelSet.setCSGTree(detached);
  EXPECT_EQ(levelSet.getCSGTree(), detached);
  levelSet.setCSGTree(top);
  EXPECT_EQ(levelSet.getCSGTree(), top);
}

TEST_F(LevelSetTree, AVertexReportedTwiceIsLoggedAndCountedOnce) {
  ZyLevelSet::DeformationLog log;
  ASSERT_TRUE(levelSet.addDeformationLog(&log));
  const MicroCell* cell = cell0();
  // Vertex 111 of cell (1, 1, 1) sits at position (2, 2, 2), inside the block, so one block counts
  // as changed.
  levelSet.notifyDeformation(cell, MicroCell::kVertex111);
  levelSet.notifyDeformation(cell, MicroCell::kVertex111);
  EXPECT_EQ(log.entries.size(), 1u);
  EXPECT_EQ(levelSet.getChangedMacroCellCount(), 1u);
  EXPECT_TRUE(levelSet.isDeformed());
  const uint32_t before = levelSet.getGeneration();
  // Closes the current generation: the changed blocks move to the modified list, their count drops
  // to 0 and the deformed flag clears.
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
  // Vertex 111 of the last cell is at position (4, 4, 4), the corner where all eight blocks
  // created above meet, each holding its own copy.
  const MicroCell* corner = grid->getMacroCell(ZyCoord3D(0, 0, 0))->microCellAt(3, 3, 3);
  levelSet.notifyDeformation(corner, MicroCell::kVertex111);
  EXPECT_EQ(levelSet.getChangedMacroCellCount(), 8u);
  levelSet.update();
  const auto& modified = levelSet.getModifiedMacroCells();
  ASSERT_EQ(modified.size(), 8u);
  // The bits of k give the coordinates, for example k = 5 is binary 101 and stands for block (1,
  // 0, 1).
  for (size_t k = 0; k < 8; ++k)  // x, then y, then z ascending
    EXPECT_EQ(modified[k], ZyCoord3D(int(k >> 2), int((k >> 1) & 1), int(k & 1)));
  // The copy in (1, 1, 1) is its vertex 0 of micro cell (0, 0, 0).
  ZyHashGrid3D::MacroCell* far = grid->getMacroCell(ZyCoord3D(1, 1, 1));
  uint32_t stamp;
  std::memcpy(&stamp, far->vertexData[levelSet.getStampArrayId()].element(far->microCellAt(0, 0, 0)->vertexIndex[0]),
              sizeof stamp);
  // The stamp is the generation in force when the vertex was reported. It stays 2 although
  // update() has since moved on.
  EXPECT_EQ(stamp, 2u);
}

TEST_F(LevelSetTree, RestoreEmptiesTheLogsAndFlushes) {
  ZyLevelSet::DeformationLog log;
  levelSet.addDeformationLog(&log);
  levelSet.saveState();
  // Reported after the save, so the log has an entry that the restore must discard.
  levelSet.notifyDeformation(cell0(), MicroCell::kVertex000);
  const uint32_t generation = levelSet.getGeneration();
  levelSet.restoreState();
  EXPECT_TRUE(log.entries.empty());
  // The flag lets a reader of the log tell an emptied log from one in which nothing was reported.
  EXPECT_TRUE(log.reset);
  // The restore does not bring back the old generation number; it counts on from the current one.
  EXPECT_EQ(levelSet.getPreviousGeneration(), generation);
  EXPECT_EQ(levelSet.getGeneration(), generation + 1);
}

TEST_F(LevelSetTree, NoSurfaceHasZeroMassProperties) {
  levelSet.setCSGTree(levelSet.createCSGGeometry());  // every value w: nothing inside
  // With a block present, the zeros come from the lack of a surface and not from an empty grid.
  levelSet.getGrid()->getOrCreateMacroCell(ZyCoord3D(0, 0, 0));
  // The outputs start at 9 so that the zeros checked below must have been written by the call.
  Vec3 com(9, 9, 9);
  double inertia[3][3];
  double volume = 9.0;
  levelSet.computeMassProperties(&com, inertia, &volume);
  EXPECT_EQ(volume, 0.0);
  EXPECT_EQ(com, Vec3(0, 0, 0));
  for (auto& row : inertia)
    for (double v : row) EXPECT_EQ(v, 0.0);
  EXPECT_EQ(levelSet.getVolume(), 0.0);
  EXPECT_EQ(levelSet.getCOM(), Vec3(0, 0, 0));
}

// Without a grid (the default constructor) every operation is refused or yields nothing.
TEST(LevelSetWithoutGrid, RefusesOrYieldsNothing) {
  {
    // The inner scope drops the smart pointers before the frame is released at the end of the
    // test.
    Zy::ZySmartPtr<ZyLevelSetSDF> empty(new ZyLevelSetSDF());
    ZyTest::LogCapture log(Zy::kLogDebug);
    EXPECT_EQ(empty->getGrid(), nullptr);
    EXPECT_EQ(empty->getTriangleList(), nullptr);
    EXPECT_EQ(empty->createCSGGeometry(), nullptr);
    Zy::ZySmartPtr<Zy::ZyGeometry> sphere(new Zy::ZySphere(1.0));
    // The result is an array id, so failure is reported as SIZE_MAX and not as 0, which is a
    // usable index.
    EXPECT_EQ(empty->generateDistanceField(sphere.get(), Zy::ZyTransform()), SIZE_MAX);
    EXPECT_EQ(empty->createCSGGeometry(sphere.get(), Zy::ZyTransform()), nullptr);
    empty->notifyDeformation(nullptr, MicroCell::kVertex000);
    empty->update();
    empty->saveState();
    empty->restoreState();
    EXPECT_EQ(empty->triangulateIntoCache(nullptr, 0, true), nullptr);
    empty->saveSDFData(0, ZyTest::tempPath("levelset_nogrid"));
    Vec3 com(1, 1, 1);
    double inertia[3][3];
    double volume = 1.0;
    empty->computeMassProperties(&com, inertia, &volume);
    EXPECT_EQ(volume, 0.0);
    // computeMassProperties writes 0 to its output but stores nothing without a grid, so the
    // getter still gives -1. A level set with a grid and no surface gives 0 instead.
    EXPECT_EQ(empty->getVolume(), -1.0) << "no record: the unset value";
    EXPECT_GE(log.size(), 7u);
  }
  // No fixture does the clean-up here, so the test releases the singleton itself.
  Zy::ZyFrame::release();
}

TEST_F(LevelSetTree, ClassTypes) {
  EXPECT_EQ(levelSet.getExactClassType(), 412);
  // 411 is matched as a base type, next to the exact type 412.
  EXPECT_TRUE(levelSet.isOfClassType(411));
  EXPECT_TRUE(levelSet.isOfClassType(Zy::ZyGeometry::getStaticClassType()));
  EXPECT_STREQ(levelSet.getClassName(), "ZyLevelSetSDF");
  EXPECT_EQ(Zy::ZyGeometry::getDefaultRequestID(&levelSet), 1);
  ZyTest::LogCapture log;
  // The clone is the same object, so a change made through one pointer shows through the other.
  EXPECT_EQ(levelSet.clone(), &levelSet);
  EXPECT_TRUE(log.contains("ZyLevelSetSDF::clone: cloning of a ZyLevelSetSDF is not implemented, it will be shared.\n"));
}

}  // namespace
